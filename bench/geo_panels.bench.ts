// @vitest-environment node
// Benchmark of the geo page's editing panels, against a baseline in the same run:
//   cd web && GEO_PANELS_BENCH=1 npx vitest run
// the object list filtered over 10,000 objects and a paste of 1,000 copied
// objects with their references remapped, each against a structured clone of
// the plan. Prints medians and ratios (goals ≤ 3 and ≤ 5).

import { pastedCopies, searchObjects } from '../web/src/geo/editing';
import { newGeoObject, newGeoPlan, type GeoObject, type GeoPlan } from '../web/src/geo/model';
import { measure } from './medians';

const REPEAT = Number(process.env.GEO_BENCH_REPEAT ?? 9);

/** A plan of `count` objects: one track in ten, the others joints hung on them with proofs. */
function planOf(count: number): GeoPlan {
  const objects: GeoObject[] = [];
  for (let index = 0; index < count; index += 1) {
    if (index % 10 === 0) objects.push(newGeoObject('track', `V${index / 10 + 1}`, { x: 0, y: index * 14, x2: 1400, y2: index * 14 }));
    else
      objects.push(
        newGeoObject('joint', `JIC ${index}`, {
          trackId: objects[index - (index % 10)].id,
          x: index % 1400,
          y: (index - (index % 10)) * 14,
          pk: `12+${String(index % 1000).padStart(3, '0')}`,
          evidence: [{ sourceId: 's', page: 1, raw: `JIC ${index}`, box: [1, 2, 3, 4] }],
        }),
      );
  }
  return { ...newGeoPlan('p1', 'Anne Martin'), objects };
}

it('filters and pastes on large plans', () => {
  const plan = planOf(10_000);
  const [filter, clone] = measure('object list filtered over 10,000 objects against a structured clone', () => searchObjects(plan.objects, 'jic 99'), () => structuredClone(plan), REPEAT);
  console.log(`filter against clone ${(filter / clone).toFixed(2)} (goal ≤ 3)`);
  const copied = plan.objects.slice(0, 1000);
  const [paste, base] = measure('paste of 1,000 copied objects against a structured clone', () => pastedCopies(plan, copied, 1), () => structuredClone(plan), REPEAT);
  console.log(`paste against clone ${(paste / base).toFixed(2)} (goal ≤ 5)`);
}, 300_000);
