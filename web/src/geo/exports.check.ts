// Writes the SVG and PDF exports of fixture plans for the outside checks
// (checks/geo_exports.py): every symbol family, an actual-size A4 plan of
// 10,000 × 600 units with "œ" and "€" in its names, and a plan named with "→".

import { mkdirSync, writeFileSync } from 'node:fs';
import { GEO_FAMILIES, GeoShapeCatalogue } from './catalogue';
import { geoPlanPdf, geoPlanSvg } from './exports';
import { newGeoObject, newGeoPlan, type GeoObject, type GeoPlan } from './model';

const OUT = process.env.GEO_EXPORTS!;
const PROJECT = 'Chantier de la Cœur-Défense';

const plan = (name: string, objects: GeoObject[]): GeoPlan => ({ ...newGeoPlan('3c1a2d4e-0000-4000-8000-000000000001', 'Anne Martin'), name, objects, updatedAt: '2026-03-04T10:00:00Z' });

function write(name: string, document: GeoPlan, paper: 'A3' | 'A4' = 'A3', actualSize = false) {
  writeFileSync(`${OUT}/${name}.svg`, geoPlanSvg(document, PROJECT));
  const pdf = geoPlanPdf(document, PROJECT, { paper, actualSize });
  if ('error' in pdf) writeFileSync(`${OUT}/${name}.refused.txt`, pdf.error);
  else writeFileSync(`${OUT}/${name}.pdf`, pdf.bytes);
}

/** One track per family with each of its entries, plus the kinds drawn without a shape. */
function familyObjects(entries: readonly ({ kind: string } | { shape: string })[], y: number): GeoObject[] {
  const track = newGeoObject('track', 'V1', { x: 0, y, x2: 260 * entries.length + 200, y2: y, pk: '12+000', pkMetres: 12000, direction: 'right' });
  const second = newGeoObject('track', 'V2', { x: 0, y: y + 60, x2: 260 * entries.length + 200, y2: y + 60, direction: 'banalisee', directionText: 'IPCS' });
  const objects: GeoObject[] = [track, second];
  entries.forEach((entry, index) => {
    const x = 150 + index * 260;
    const pk = { pk: `12+${String(100 + index).padStart(3, '0')}`, pkMetres: 12100 + index };
    if ('kind' in entry) {
      if (entry.kind === 'joint') objects.push(newGeoObject('joint', 'JIC', { trackId: track.id, x, y, ...pk, emission: 'impair', jointStyle: 'cut' }), newGeoObject('joint', 'J', { trackId: track.id, x: x + 60, y, emission: 'pair', emissionGrey: [true, false] }));
      else if (entry.kind === 'connection') objects.push(newGeoObject('connection', 'Aiguille 12', { from: track.id, to: second.id, x, y, x2: x + 160, y2: y + 60, breaks: [0.5], ...pk }));
      else objects.push(newGeoObject(entry.kind as GeoObject['kind'], entry.kind === 'annotation' ? 'z1303A' : 'Centre Sud', { trackId: track.id, x, y: y - 70, ...pk }));
      return;
    }
    const shape = GeoShapeCatalogue.get(entry.shape)!;
    const free = shape.kind === 'annotation' || shape.kind === 'centre' || shape.id === 'pont';
    objects.push(newGeoObject(shape.kind, shape.label, { shape: shape.id, trackId: free ? null : track.id, x, y: free ? y - 110 : y - 60, x2: x + 120, y2: y + 60, ...pk, ...(shape.id === 'forme-fleche' || shape.id === 'forme-ligne' ? { x2: x + 120, y2: y - 150 } : {}) }));
  });
  return objects;
}

const recognised = (y: number): GeoObject[] => {
  const track = newGeoObject('track', 'V1', { x: 0, y, x2: 1400, y2: y });
  const evidence = [{ sourceId: 's', method: 'geometry', box: [0, 10, 4, 14] }, { sourceId: 's', box: [0, 2, 4, 6] }];
  return [
    track,
    newGeoObject('signal', 'Signal 1234', { trackId: track.id, x: 200, y: y - 95, pk: '3+210', pkMetres: 3210, symbol: { type: 'signal', side: -1, offsetX: -45, icon: { shape: 'triangle', direction: 'left', mark: 'M-Nf' } } }),
    newGeoObject('signal', 'Signal 1236', { trackId: track.id, x: 420, y: y + 95, symbol: { type: 'signal', side: 1, offsetX: 45, strokes: [[0.5, 0, 0, 0.5], [0, 0.5, 0.5, 1], [0.5, 1, 1, 0.5], [1, 0.5, 0.5, 0]] } }),
    newGeoObject('signal', 'DATZD', { trackId: track.id, x: 640, y: y - 90, symbol: { type: 'datzd', side: -1 } }),
    newGeoObject('dcv', 'DCV 2', { trackId: track.id, x: 840, y: y - 70, symbol: { type: 'dcv', side: -1 } }),
    newGeoObject('bsp', 'BSP 7', { trackId: track.id, x: 1040, y, evidence }),
    newGeoObject('signal', 'Feu 12', { trackId: track.id, x: 1240, y: y - 90, evidence: [{ sourceId: 's', pipeline: 'geo-telv-1' }] }),
  ];
};

it('writes the exports of every family, of a wide actual-size plan and of a plan the PDF cannot name', () => {
  mkdirSync(OUT, { recursive: true });
  const families = GEO_FAMILIES.map((family, index) => ({ name: family.name, objects: familyObjects(family.entries, 260 + index * 420) }));
  const outside = familyObjects(['tableau-P', 'tableau-ZR', 'tiv-distance', 'tiv-rappel'].map((shape) => ({ shape })), 260 + families.length * 420);
  families.forEach((family, index) => writeFileSync(`${OUT}/family-${String(index + 1).padStart(2, '0')}.svg`, geoPlanSvg(plan(family.name, family.objects), PROJECT)));
  writeFileSync(`${OUT}/family-16.svg`, geoPlanSvg(plan('Hors familles', outside), PROJECT));
  writeFileSync(`${OUT}/family-17.svg`, geoPlanSvg(plan('Objets reconnus', recognised(300)), PROJECT));
  write('families', plan('Toutes les familles', [...families.flatMap((family) => family.objects), ...outside, ...recognised(260 + 17 * 420)]));

  const wide = [newGeoObject('track', 'Voie œ €', { x: 0, y: 100, x2: 9900, y2: 100 }), newGeoObject('track', '', { x: 0, y: 540, x2: 40, y2: 540 })];
  write('wide', plan('Situation œuvre € Nord', wide), 'A4', true);

  write('arrow', plan('Voie 1 → Voie 2', [newGeoObject('track', 'V1', { x: 0, y: 100, x2: 1000, y2: 100 })]));
}, 60_000);
