// @vitest-environment node
// Benchmark of the geo plan rendering and exports, against baselines in the
// same run:
//   cd web && GEO_BENCH=1 npx vitest run
// rendering plans of 1,000 and 10,000 objects (the most a plan may hold)
// against a structured clone of the same plan, and the PDF of 100 actual-size
// A4 pages against the SVG of the same plan. Prints medians and ratios.

import { GeoShapeCatalogue } from '../web/src/geo/catalogue';
import { geoPlanPdf, geoPlanSvg } from '../web/src/geo/exports';
import { newGeoObject, newGeoPlan, type GeoObject, type GeoPlan } from '../web/src/geo/model';
import { renderGeoPlan } from '../web/src/geo/render';
import { measure } from './medians';

const REPEAT = Number(process.env.GEO_BENCH_REPEAT ?? 9);
const SHAPES = [...GeoShapeCatalogue.values()];

/** A plan of `count` objects: one track in ten, the others joints and symbols spread along the tracks over `width` × `height`. */
function planOf(count: number, width: number, height: number): GeoPlan {
  const tracks = Math.max(1, Math.floor(count / 10));
  const objects: GeoObject[] = [];
  for (let index = 0; index < tracks; index += 1) {
    const y = 100 + ((index * 140) % (height - 200));
    const x = ((index * 1400) % Math.max(1, width - 1400));
    objects.push(newGeoObject('track', `V${index + 1}`, { x, y, x2: x + 1400, y2: y, pk: '12+000', pkMetres: 12000, direction: index % 2 ? 'right' : 'banalisee' }));
  }
  for (let index = tracks; index < count; index += 1) {
    const track = objects[index % tracks];
    const x = track.x + 40 + ((index * 37) % 1320);
    const pk = { pk: `12+${String(index % 1000).padStart(3, '0')}`, pkMetres: 12000 + (index % 1000) };
    if (index % 4 === 0) objects.push(newGeoObject('joint', 'JIC', { trackId: track.id, x, y: track.y, jointStyle: 'cut', emission: 'impair', ...pk }));
    else {
      const shape = SHAPES[index % SHAPES.length];
      objects.push(newGeoObject(shape.kind, shape.label, { shape: shape.id, trackId: track.id, x, y: track.y - 60, x2: x + 80, y2: track.y + 60, ...pk }));
    }
  }
  return { ...newGeoPlan('3c1a2d4e-0000-4000-8000-000000000001', 'Anne Martin'), name: 'Banc de rendu', objects };
}

it('renders and exports large plans', () => {
  const smallPlan = planOf(1000, 8000, 3000);
  const [small] = measure('render 1,000 objects against a structured clone', () => renderGeoPlan(smallPlan), () => structuredClone(smallPlan), REPEAT);
  const largePlan = planOf(10_000, 40_000, 12_000);
  const [large, clone] = measure('render 10,000 objects against a structured clone', () => renderGeoPlan(largePlan), () => structuredClone(largePlan), REPEAT);
  console.log(`10,000 against 1,000 objects: ratio ${(large / small).toFixed(2)} (goal ≤ 11); render against clone ${(large / clone).toFixed(2)} (goal ≤ 20)`);

  // 10 columns × 10 rows of A4 pages at 0.7 point a unit.
  const paged = planOf(3000, 11_000, 6_300);
  const result = geoPlanPdf(paged, 'Chantier', { paper: 'A4', actualSize: true });
  if ('error' in result) throw new Error(result.error);
  const pages = (new TextDecoder('latin1').decode(result.bytes).match(/\/Count (\d+)/) ?? [])[1];
  console.log(`PDF of ${pages} actual-size A4 pages, ${(result.bytes.length / 1048576).toFixed(1)} MiB`);
  measure('PDF of 100 pages against the SVG of the same plan (goal ≤ 3)', () => geoPlanPdf(paged, 'Chantier', { paper: 'A4', actualSize: true }), () => geoPlanSvg(paged, 'Chantier'), REPEAT);
}, 900_000);
