// Property runs of the three plan readers over random words and strokes, many
// of them shaped like what the readers look for: each answers objects with
// finite coordinates within ±100,000 and known kinds, or nothing.
import { describe, expect, it } from 'vitest';
import { GEO_KINDS } from './catalogue';
import { assembleCantonDiagram, readCantonDiagramPage, splitBulletRuns } from './cantonDiagram';
import { recognisePlanPage } from './genericRecognition';
import type { GeoObject } from './model';
import { GeoRefusal } from './planChecks';
import type { PageLine, PageToken } from './reconstruction';
import { assembleTickDiagram, readTickDiagramPage, splitWords } from './tickDiagram';

function random(seed: number) {
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const int = (limit: number) => Math.floor(next() * limit);
  const pick = <T,>(values: readonly T[]): T => values[int(values.length)];
  return { next, int, pick };
}

const TEXTS = [
  'z', '1203', 'z1203', '21204', 'V1', 'Voie 2', 'LGV 1', 'PK', 'Kilomètre', '12,345', '12+345', '123', '124', '•125', '5', '7', '1', '45', '1203a', '1204aV',
  'Cm Pt', 'V1T', 'V2 T', '401,2', 'Km 401,234', 'Lcanton = 1500 m', 'z123456A', '654321B', "Zone d'action du Centre-Poste 3", 'zone d’action de KM Centre 9',
  'PRo (4012)', '401,500 (RESERVE)', '(RESERVE)', 'Ag 123456', 'Viaduc X', 'Détecteur sismique 2', 'LGV KM Centre 4', 'Km : 401,300', 'Poste 2 - type PAI',
  'Acs 3 Km : 401,450', 'SEI', 'poste', 'km', 'BSP 12', 'DCV 3', 'M123', 'DATZD', 'LG V1', 'LG V2', '|', '[z1204]', '', '   ', '•', '123.4', '•401 • 5',
];

function reading(seed: number) {
  const rng = random(seed);
  const width = rng.pick([600, 1000, 3000, 0.5, 1e6]);
  const height = rng.pick([300, 400, 842, 1, 1e5]);
  // Readings reach the readers clipped to the page; what is not a number is theirs to leave out.
  const coordinate = (size: number) => rng.pick([rng.next() * size, rng.next() * size, rng.next() * size, size, Number.NaN, Infinity, 0]);
  const tokens: PageToken[] = Array.from({ length: rng.int(120) }, () => {
    const [x, y] = [coordinate(width), coordinate(height)];
    return { text: rng.pick(TEXTS), box: [x, y, x + rng.next() * 60, y + rng.pick([4, 8, 12, -3])], method: rng.pick(['native', 'ocr'] as const), confidence: rng.pick([null, 40, 95]) };
  });
  const rows = Array.from({ length: 3 }, () => rng.next() * height);
  const lines: PageLine[] = Array.from({ length: rng.int(200) }, () => {
    const y = rng.next() < 0.4 ? rng.pick(rows) : coordinate(height);
    const x = coordinate(width);
    return rng.pick([
      { x, y, x2: x + rng.next() * width, y2: y },
      { x, y, x2: x, y2: y + rng.pick([4, 8, 26, -8]) },
      { x, y, x2: coordinate(width), y2: coordinate(height) },
    ]);
  });
  return { width, height, tokens, lines };
}

const kinds = new Set<string>(GEO_KINDS);
const coordinates = (object: GeoObject) => [object.x, object.y, object.x2, object.y2, object.dx, object.dy];

function expectSound(objects: readonly GeoObject[]) {
  for (const object of objects) {
    expect(kinds.has(object.kind), object.kind).toBe(true);
    expect(object.decision).toBe('pending');
    for (const value of coordinates(object)) expect(Number.isFinite(value) && Math.abs(value) <= 100_000, JSON.stringify(coordinates(object))).toBe(true);
  }
}

const source = { id: 's', name: 'plan.pdf', kind: 'pdf', size: 1, hash: 'h' };
const RUNS = 300;

describe('fuzz_plan_readers', () => {
  it('the generic reading answers sound objects or the density refusal', () => {
    for (let seed = 1; seed <= RUNS; seed++) {
      const page = reading(seed);
      try {
        expectSound(recognisePlanPage(source, 1, page, 'A'));
      } catch (error) {
        if (!(error instanceof GeoRefusal)) throw error;
      }
    }
  });

  it('the canton diagram reading answers sound objects or null', () => {
    for (let seed = 1; seed <= RUNS; seed++) {
      const page = reading(seed);
      const found = readCantonDiagramPage(splitBulletRuns(page.tokens), page.lines, page.width);
      if (found) expectSound(assembleCantonDiagram(source, [{ page: 1, reading: found }], 'A'));
    }
  });

  it('the tick diagram reading answers sound objects or null', () => {
    for (let seed = 1; seed <= RUNS; seed++) {
      const page = reading(seed);
      const found = readTickDiagramPage(splitWords(page.tokens), page.lines, page.width, page.height);
      if (found) expectSound(assembleTickDiagram(source, [{ page: 1, reading: found }], 'A'));
    }
  });
});
