// @vitest-environment node
// Benchmarks of the reading of source pages, each against a baseline in the
// same run:
//   cd web && GEO_RECONSTRUCT_BENCH=1 npx vitest run
// - the reconstruction of a page of 10,000 lines and 5,000 tokens (40 tracks
//   with 60 joints each and their metre numbers, branches, zone names,
//   scales, other words) against sorting its lines
//   (goal: at most 5×);
// - the stroke detection on a 24-megapixel picture against one pass over its
//   pixels (goal: at most 2×).
// Prints the medians of the repetitions and their ratios, and for the first
// two floors of any reading that answers the same objects: building them
// alone, and the least work its rules force on this page, then building them.
// The reconstruction against the second floor (goal: at most 2×) is timed
// from one bundle of both, after 10 untimed runs of each, medians of 61.

import { runInThisContext } from 'node:vm';
import { rasterStrokes, readTracksAndBoundaries, type PageLine, type PageReading, type PageToken } from '../web/src/geo/reconstruction';
import type * as Bundled from './geo_reconstruct.bundle';
import { countsOf, forcedReading, objectsAlone } from './geo_reconstruct.floor';
import { measure } from './medians';
import { pageScript } from './pageScript';

const REPEAT = Number(process.env.GEO_RECONSTRUCT_BENCH_REPEAT ?? 7);
const WARM_UPS = 10;
const WARM_REPEAT = 61;

function page(): PageReading {
  const lines: PageLine[] = [];
  const tokens: PageToken[] = [];
  const token = (text: string, x: number, y: number): PageToken => ({ text, box: [x - 3 * text.length, y - 4, x + 3 * text.length, y + 4], method: 'native', confidence: null });
  const tracks = 40;
  for (let track = 0; track < tracks; track++) {
    const y = 100 + track * 120;
    for (let piece = 0; piece < 40; piece++) lines.push({ x: piece * 200, y, x2: piece * 200 + 190, y2: y });
    for (let tick = 0; tick < 60; tick++) {
      const x = 50 + tick * 130;
      lines.push({ x, y: y - 10, x2: x, y2: y + 10 }, { x: x + 6, y: y - 10, x2: x + 6, y2: y + 10 });
      tokens.push(token(String(100 + ((tick * 377 + track * 91) % 900)), x + 3, y + 20));
    }
    for (let branch = 0; branch < 10 && track + 1 < tracks; branch++) lines.push({ x: 300 + branch * 700, y, x2: 400 + branch * 700, y2: y + 120 });
    for (let zone = 0; zone < 20; zone++) tokens.push(token(`z${1300 + zone}A`, 100 + zone * 390, y - 10));
    tokens.push(token(`V${track + 1}`, -40, y));
    const scale = ['12', '1', '2', '3', '4', '5', '6', '7', '8', '9', '13'];
    scale.forEach((text, index) => tokens.push(token(text, 200 + index * 60, y + 60)));
  }
  while (lines.length < 10_000) lines.push({ x: (lines.length * 37) % 8000, y: (lines.length * 53) % 5000, x2: ((lines.length * 37) % 8000) + 4, y2: ((lines.length * 53) % 5000) + 9 });
  while (tokens.length < 5000) tokens.push(token(`T${tokens.length}`, (tokens.length * 71) % 8000, (tokens.length * 29) % 5000));
  return { width: 8000, height: 5000, lines: lines.slice(0, 10_000), tokens: tokens.slice(0, 5000) };
}

function picture(width: number, height: number) {
  const data = new Uint8ClampedArray(width * height * 4).fill(255);
  const dark = (x: number, y: number) => data.set([20, 20, 20, 255], 4 * (y * width + x));
  for (let row = 200; row < height; row += 400) for (let x = 100; x < width - 100; x++) for (let thickness = 0; thickness < 3; thickness++) dark(x, row + thickness);
  for (let column = 150; column < width; column += 300) for (let row = 180; row < height - 60; row += 400) for (let y = row; y < row + 40; y++) dark(column, y);
  return { width, height, data };
}

it('reads a page and the strokes of a picture', async () => {
  const reading = page();
  const source = { id: 'bench', name: 'plan.pdf', kind: 'pdf', size: 0, hash: '' };
  measure(
    `page of ${reading.lines.length} lines and ${reading.tokens.length} tokens, reconstructed / lines sorted`,
    () => readTracksAndBoundaries(source, 1, reading, 'Ligne', undefined, undefined),
    () => [...reading.lines].sort((a, b) => a.y - b.y || a.x - b.x),
    REPEAT,
  );
  const objects = readTracksAndBoundaries(source, 1, reading, 'Ligne', undefined, undefined);
  measure(
    `page of ${reading.lines.length} lines and ${reading.tokens.length} tokens, its ${objects.length} objects built alone (the floor) / lines sorted`,
    () => objectsAlone(objects),
    () => [...reading.lines].sort((a, b) => a.y - b.y || a.x - b.x),
    REPEAT,
  );
  // The forced steps must reach what the reading answers, or they would time less than any reading must do.
  expect(forcedReading(reading)).toEqual(countsOf(objects));
  measure(
    `page of ${reading.lines.length} lines and ${reading.tokens.length} tokens, the steps its rules force done once each and its ${objects.length} objects built (the floor) / lines sorted`,
    () => [forcedReading(reading), objectsAlone(objects)],
    () => [...reading.lines].sort((a, b) => a.y - b.y || a.x - b.x),
    REPEAT,
  );
  // The goal's comparison: both sides from one script bundled as the program ships it (under vitest's module
  // transform every call across the reading's modules goes through an accessor, which the floor's one file mostly
  // avoids), and warmed alike (cold, the first runs time the JIT compiling the reading's many functions).
  const bundled = runInThisContext(`${await pageScript(new URL('./geo_reconstruct.bundle.ts', import.meta.url), 'geoReconstructBench')}; geoReconstructBench`) as typeof Bundled;
  const bundledObjects = bundled.readTracksAndBoundaries(source, 1, reading, 'Ligne', undefined, undefined);
  expect(countsOf(bundledObjects)).toEqual(countsOf(objects));
  measure(
    `page of ${reading.lines.length} lines and ${reading.tokens.length} tokens, bundled: reconstructed / the steps its rules force and its objects built (the floor)`,
    () => bundled.readTracksAndBoundaries(source, 1, reading, 'Ligne', undefined, undefined),
    () => [bundled.forcedReading(reading), bundled.objectsAlone(bundledObjects)],
    WARM_REPEAT,
    WARM_UPS,
  );
  const pixels = picture(6000, 4000);
  measure(
    'picture of 24 megapixels, strokes found / one pass over its pixels',
    () => rasterStrokes(pixels, 1, 0, 0),
    () => {
      let count = 0;
      for (let at = 0; at < pixels.data.length; at += 4) if (pixels.data[at + 3] > 180 && pixels.data[at] + pixels.data[at + 1] + pixels.data[at + 2] < 450) count++;
      return count;
    },
    3,
  );
});
