// @vitest-environment node
// Benchmarks of the battery bench files and curves, each against a baseline
// in the same run:
//   cd web && BATTERY_BENCH=1 npx vitest run
// - reading a bench file of 8,388,608 bytes against decoding and splitting
//   its lines alone (goal: at most 3×);
// - drawing the chart of 10 recordings × 50,000 points on a context that only
//   takes the calls (the drawing code's own work, no rasterising) against
//   one pass over the points (goal: at most 4×).
// Prints the medians of the repetitions and their ratios.

import { readBenchBytes, decodeBenchBytes, MAX_BENCH_FILE_BYTES } from '../web/src/battery/benchFile';
import { drawChart } from '../web/src/battery/chart';
import type { Point, Recording } from '../web/src/battery/recording';
import { measure } from './medians';

const REPEAT = Number(process.env.BATTERY_BENCH_REPEAT ?? 9);

function benchFile(): Uint8Array {
  const lines = ['BANC2 V3.1 48V 200A 52.30V 42.00V 100.0A 36000s 1s 14/05/2026_08:30:00', 'REM1 Courbe client: Réseau', 'REM2 Testeur: Éloïse', 'REM3 Remarque: essai'];
  let size = lines.join('\r\n').length;
  for (let t = 0; size < MAX_BENCH_FILE_BYTES - 40; t += 1) {
    const line = `${t} ${(52.3 - t / 5000).toFixed(2)} ${(100 + (t % 7) / 10).toFixed(1)} ${(t / 36).toFixed(1)}`;
    lines.push(line);
    size += line.length + 2;
  }
  const bytes = new TextEncoder().encode(lines.join('\r\n'));
  return bytes.subarray(0, Math.min(bytes.length, MAX_BENCH_FILE_BYTES));
}

function recordings(): Recording[] {
  return Array.from({ length: 10 }, (_, r) => {
    const points: Point[] = Array.from({ length: 50_000 }, (_, k) => [k * 2, 52 - k / 5000 - r / 10, 100 + r, (k * 2 * (100 + r)) / 3600]);
    return { id: `r${r}`, fichier: `decharge_${r}.txt`, banc: 'BANC', version: '', gammeV: 48, gammeI: 200, vDebut: 52, vMin: 42, iDecharge: 100, dureeMax: null, pas: 2, debut: '', client: '', testeur: '', remarque: '', points, ignorees: 0 };
  });
}

// A 2D context that takes the calls and keeps nothing.
function idleContext(): CanvasRenderingContext2D {
  const ignore = () => undefined;
  return new Proxy({} as CanvasRenderingContext2D, {
    get: (_, key) => (key === 'measureText' ? (text: string) => ({ width: text.length * 6 }) : ignore),
    set: () => true,
  });
}

it('reads bench files and draws the chart', () => {
  const bytes = benchFile();
  measure(
    `bench file of ${bytes.length} bytes, read / decoded and split`,
    () => readBenchBytes('gros.txt', bytes, () => 'r'),
    () => decodeBenchBytes(bytes).split(/\r\n|\r|\n/).length,
    REPEAT,
  );
  const drawn = recordings();
  const context = idleContext();
  measure(
    'chart of 10 × 50,000 points / one pass over the points',
    () => drawChart(context, drawn, { width: 900, height: 400, scale: 1, series: ['U', 'I', 'C'], cursor: 50_000 }),
    () => {
      let sum = 0;
      for (const recording of drawn) for (const point of recording.points) sum += point[1] + point[2] + point[3];
      return sum;
    },
    REPEAT,
  );
});
