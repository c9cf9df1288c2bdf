// @vitest-environment jsdom
// Benchmark of the map page's KML import: reading a KML text of about 20 MiB
// and 50,000 placemarks into layers, then choosing the features to import
// with the duplicate test against 10,000 listed features, against parsing the
// same text with DOMParser alone (goal: at most 3 times).
//   cd web && KML_BENCH=1 npx vitest run
// Prints the medians of the repetitions.

import { it } from 'vitest';
import { firstChoice, keptFeatures, readKml } from '../web/src/maps/kml';
import type { MapFeature } from '../web/src/maps/mapClient';
import { emptyFeature } from '../web/src/maps/mapModel';

const REPEAT = Number(process.env.KML_BENCH_REPEAT ?? 5);
const PLACEMARKS = 50_000;
const LISTED = 10_000;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const lng = (index: number) => 2 + (index % 500) * 0.001;
const lat = (index: number) => 48 + Math.floor(index / 500) * 0.001;

function bigKml(): string {
  const notes = 'Accès par le portail nord, clé au local technique. '.repeat(5);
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

const listed: MapFeature[] = Array.from({ length: LISTED }, (_, index) => ({ ...emptyFeature('poste'), title: `Poste PRCI ${index * 5}`, coordinates: [[lng(index * 5), lat(index * 5)]] }));

it('reads a 20 MiB KML and tests its duplicates against DOMParser alone', () => {
  const text = bigKml();
  const baseline: number[] = [];
  const reading: number[] = [];
  let kept = 0;
  for (let round = 0; round < REPEAT; round += 1) {
    let start = performance.now();
    new DOMParser().parseFromString(text, 'application/xml');
    baseline.push(performance.now() - start);
    start = performance.now();
    const map = readKml(text);
    kept = keptFeatures(map, map.layers.map(firstChoice), listed).features.length;
    reading.push(performance.now() - start);
  }
  const [base, read] = [median(baseline), median(reading)];
  console.log(
    `KML of ${(text.length / 1048576).toFixed(1)} MiB, ${PLACEMARKS} placemarks, ${LISTED} listed (${kept} kept): ` +
      `DOMParser ${base.toFixed(0)} ms, reading and duplicates ${read.toFixed(0)} ms: ${(read / base).toFixed(2)}× (medians of ${REPEAT})`,
  );
}, 1_800_000);
