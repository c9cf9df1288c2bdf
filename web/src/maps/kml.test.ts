// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { ProjectRecord } from '../api/projects';
import type { MapFeature, Point } from '../api/maps';
import { emptyFeature, importedLayers, layerOf } from './mapModel';
import { automaticKind, firstChoice, importCounts, installationLinks, keptFeatures, positionText, posteCode, readKml, reduceRing } from './kml';

const kml = (body: string) => `<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document><name> Chantier  Nord </name>${body}</Document></kml>`;
const point = (name: string, coordinates: string, extra = '') => `<Placemark>${name ? `<name>${name}</name>` : ''}${extra}<Point><coordinates>${coordinates}</coordinates></Point></Placemark>`;
const folder = (name: string, body: string) => `<Folder><name>${name}</name>${body}</Folder>`;
const ring = (points: Point[]) => points.map(([lng, lat]) => `${lng},${lat},0`).join(' ');
const polygon = (name: string, points: Point[]) =>
  `<Placemark><name>${name}</name><Polygon><outerBoundaryIs><LinearRing><coordinates>${ring(points)}</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>`;
const line = '<Placemark><name>Trajet</name><LineString><coordinates>2,46 2.1,46.1</coordinates></LineString></Placemark>';
const feature = (title: string, coordinates: Point[], kind: MapFeature['kind'] = 'poste'): MapFeature => ({ ...emptyFeature(kind), title, coordinates });

describe('reading a KML map', () => {
  it('gives one layer per folder name, itineraries unticked, lines counted', () => {
    const map = readKml(
      kml(
        folder('Postes', point('Poste PRCI-12', '2.35,48.85,35')) +
          folder('Accès chantier', point('Arbre', '2.36,48.86')) +
          folder('Postes', point('PRS 4', '2.37,48.87')) +
          folder('Itinéraire 1', line),
      ),
    );
    expect(map.name).toBe('Chantier Nord');
    expect(map.layers.map(({ name, items, lines }) => [name, items.length, lines])).toEqual([
      ['Postes', 2, 0],
      ['Accès chantier', 1, 0],
      ['Itinéraire 1', 0, 1],
    ]);
    expect(map.layers.map(firstChoice).map((choice) => choice.imported)).toEqual([true, true, false]);
    expect(map.layers[0].items[0]).toEqual({ zone: false, title: 'Poste PRCI-12', notes: 'Calque My Maps : Postes', points: [[2.35, 48.85]] });
  });

  it.each([
    ['not XML', 'ceci <n’est pas'],
    ['another root', '<svg xmlns="http://www.w3.org/2000/svg"/>'],
  ])('refuses %s', (_, text) => expect(() => readKml(text)).toThrow('Fichier KML illisible.'));

  it('keeps valid tuples only and reduces rings to 200 points', () => {
    const big: Point[] = Array.from({ length: 1000 }, (_, index) => [2 + Math.cos(index / 159) / 100, 46 + Math.sin(index / 159) / 100]);
    const map = readKml(
      kml(
        polygon('', [...big, big[0]]) +
          polygon('Trop petite', [[2, 46], [2.1, 46]]) +
          point('Haut', '2,86') +
          point('', 'abc,46 2.5,46.5,120') +
          point('Hors plage', '181,46'),
      ),
    );
    const [zone, repere] = map.layers[0].items;
    expect(map.layers[0].items).toHaveLength(2);
    expect(map.layers[0].lines).toBe(0);
    expect([zone.zone, zone.title, zone.points.length]).toEqual([true, 'Zone', 200]);
    expect(zone.points[1]).toEqual(big[5]);
    expect([repere.title, repere.points]).toEqual(['Repère', [[2.5, 46.5]]]);
    expect(reduceRing([[1, 1], [2, 2], [3, 1], [1, 1]])).toEqual([[1, 1], [2, 2], [3, 1]]);
  });

  it('reads descriptions as text only and cuts names and notes', () => {
    const description = '<description><![CDATA[Accès <b>piéton</b><br/>Clé  au <img src=x onerror="alert(1)">poste<BR>]]></description>';
    const data = '<ExtendedData><Data name="PK"><value> 45+300 </value></Data><Data name="description"><value>x</value></Data><Data name="vide"><value/></Data></ExtendedData>';
    const long = `<description>${'é'.repeat(4100)}</description>`;
    const map = readKml(kml(point('N'.repeat(160), '2,46', description + data) + point('Long', '2,46', long)));
    const [first, second] = map.layers[0].items;
    expect(first.title).toHaveLength(150);
    expect(first.notes).toBe('Accès piéton\nClé au poste\nPK : 45+300\nCalque My Maps : Chantier Nord');
    expect(second.notes).toHaveLength(4000);
    expect(layerOf(second.notes)).toBeUndefined();
  });
});

describe('kinds and poste codes', () => {
  it.each([
    ['Poste PRCI-12', 'Divers', 'poste'],
    ['PK 45+300', 'Divers', 'acces'],
    ['Portail 3', 'Divers', 'acces'],
    ['PN12', 'Divers', 'acces'],
    ['Carré C12', 'Divers', 'signal'],
    ['Sémaphore 5', 'Divers', 'signal'],
    ['Arbre', 'Accès chantier', 'acces'],
    ['Arbre', 'PSP', 'poste'],
    ['Arbre', 'Signalisation', 'signal'],
    ['Arbre', 'Divers', 'repere'],
    ['Reposte', 'Divers', 'repere'],
  ] as const)('%s in %s is %s', (title, layer, kind) => expect(automaticKind(title, layer)).toBe(kind));

  it.each([
    ['Poste PRCI-12', 'PRCI 12'],
    ['sei+ 3b', 'SEI+ 3B'],
    ['PRS4', 'PRS 4'],
    ['Poste 12', undefined],
    ['XPRCI 12', undefined],
  ])('%s gives %s', (text, code) => expect(posteCode(text)).toBe(code));
});

describe('features kept from the chosen layers', () => {
  const near: Point = [2.35, 48.85];
  const metresNorth = (metres: number): Point => [near[0], near[1] + metres / 111_320];

  it('counts namesakes within 10 m as present, and a repeated placemark once', () => {
    const map = readKml(
      kml(folder('Postes', point('POSTE prci-12', `${metresNorth(9).join(',')}`) + point('Poste B', `${metresNorth(11).join(',')}`) + point('Poste C', '2,46') + point('Poste C', '2,46'))),
    );
    const listed = [feature('Poste PRCI-12', [near]), feature('Poste B', [near])];
    const kept = keptFeatures(map, map.layers.map(firstChoice), listed);
    expect(kept.features.map((entry) => entry.title)).toEqual(['Poste B', 'Poste C']);
    expect(kept.present).toBe(2);
    expect(importCounts(kept).map(({ text }) => text)).toEqual(['2 postes', '2 déjà sur la carte']);
  });

  it('uses the chosen kind for points, zone for zones, and words the counts', () => {
    const map = readKml(kml(folder('A', point('Un', '2,46') + point('Deux', '2.1,46') + polygon('Z', [[2, 46], [2.1, 46], [2, 46.1]])) + folder('B', point('PK 1', '3,46'))));
    const kept = keptFeatures(map, [{ imported: true, kind: 'signal' }, { imported: true, kind: 'auto' }], []);
    expect(kept.features.map((entry) => entry.kind)).toEqual(['signal', 'signal', 'zone', 'acces']);
    expect(importCounts(kept).map(({ text }) => text)).toEqual(['1 accès', '2 signals', '1 zone']);
    expect(keptFeatures(map, [{ imported: false, kind: 'auto' }, { imported: true, kind: 'auto' }], []).features).toHaveLength(1);
  });

  it('links installations without a valid position to the first poste of their code', () => {
    const record = (name: string, position = ''): ProjectRecord => ({ id: name, projectId: 'p', kind: 'installation', parentId: null, equipmentId: null, revision: 1, fields: { name, position } });
    const kept = [feature('Poste PRCI-12', [[2.5, 46.25]]), feature('Repère PRS 1', [[1, 1]], 'repere')];
    const listed = [feature('PRS-1', [[3, 45]])];
    const links = installationLinks([record('PRCI 12'), record('PRS1'), record('PRCI 12 bis', '48.1,2.2'), record('Local')], kept, listed);
    expect(links.map(({ installation, featureTitle }) => [installation.id, featureTitle])).toEqual([
      ['PRCI 12', 'Poste PRCI-12'],
      ['PRS1', 'PRS-1'],
    ]);
    expect(positionText(links[0].point)).toBe('46.250000, 2.500000');
  });
});

it('groups listed entries by their layer line, in French order', () => {
  const entry = (id: string, notes: string) => ({ id, revision: 1, sync: null, event: { ...feature(id, [[1, 1]]), notes } });
  const layers = importedLayers([entry('a', 'x\nCalque My Maps : Zèbre'), entry('b', 'Calque My Maps : Écluse '), entry('c', 'rien'), entry('d', 'Calque My Maps : Zèbre')]);
  expect(layers.map(({ name, entries }) => [name, entries.map(({ id }) => id)])).toEqual([
    ['Écluse', ['b']],
    ['Zèbre', ['a', 'd']],
  ]);
});
