// The page side of the KML import benchmark, bundled and run in headless
// Chromium by kml_import.bench.ts: times DOMParser's parse of the text and our
// reading with the duplicate test alternately, and answers both lists of
// milliseconds.

import { firstChoice, keptFeatures, readKml } from '../web/src/maps/kml';
import type { MapFeature } from '../web/src/maps/mapClient';
import { emptyFeature } from '../web/src/maps/mapModel';

export type Timings = { ours: number[]; bases: number[]; mebibytes: number; kept: number };

const PLACEMARKS = 50_000;
const LISTED = 10_000;
const lng = (index: number) => 2 + (index % 500) * 0.001;
const lat = (index: number) => 48 + Math.floor(index / 500) * 0.001;

/** Just under 20 MiB (the loading bound) of ten folders of postes, each with a description and a datum. */
function bigKml(): string {
  const notes = 'Accès par le portail nord, clé au local technique. '.repeat(3);
  const parts: string[] = ['<?xml version="1.0" encoding="UTF-8"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>Ligne</name>'];
  for (let folder = 0; folder < 10; folder += 1) {
    parts.push(`<Folder><name>Calque ${folder}</name>`);
    for (let index = folder * (PLACEMARKS / 10); index < (folder + 1) * (PLACEMARKS / 10); index += 1)
      parts.push(
        `<Placemark><name>Poste PRCI ${index}</name><description><![CDATA[${notes}<br>n° ${index}]]></description>` +
          `<ExtendedData><Data name="PK"><value>${index}+300</value></Data></ExtendedData>` +
          `<Point><coordinates>${lng(index)},${lat(index)},0</coordinates></Point></Placemark>`,
      );
    parts.push('</Folder>');
  }
  parts.push('</Document></kml>');
  return parts.join('\n');
}

// Every fifth placemark is already on the map.
const listed: MapFeature[] = Array.from({ length: LISTED }, (_, index) => ({ ...emptyFeature('poste'), title: `Poste PRCI ${index * 5}`, coordinates: [[lng(index * 5), lat(index * 5)]] }));

export function importing(repeat: number): Timings {
  const text = bigKml();
  const timings: Timings = { ours: [], bases: [], mebibytes: text.length / 1_048_576, kept: 0 };
  for (let round = 0; round < repeat; round += 1) {
    let start = performance.now();
    new DOMParser().parseFromString(text, 'application/xml');
    timings.bases.push(performance.now() - start);
    start = performance.now();
    const map = readKml(text);
    timings.kept = keptFeatures(map, map.layers.map(firstChoice), listed).features.length;
    timings.ours.push(performance.now() - start);
  }
  return timings;
}
