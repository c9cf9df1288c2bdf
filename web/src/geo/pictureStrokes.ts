// Pixel work on a picture drawn on a canvas: its oblique strokes, and the
// cleaning applied between the two recognition passes of a tile.

import type { PageLine, PixelSource } from './reconstruction';

export type MutablePixels = { width: number; height: number; data: { [index: number]: number; length: number } };

export const MAX_OBLIQUE_LINES = 60;

function darkTest(pixels: PixelSource) {
  const { width, height, data } = pixels;
  return (x: number, y: number) => {
    const [px, py] = [Math.round(x), Math.round(y)];
    if (px < 0 || py < 0 || px >= width || py >= height) return false;
    const at = (py * width + px) * 4;
    const [r, g, b, a] = [data[at], data[at + 1], data[at + 2], data[at + 3]];
    return r + g + b < 550 && Math.abs(r - g) < 35 && a > 150;
  };
}

type Run = { x0: number; y0: number; x1: number; y1: number };

/** The runs along y = round(s × x + 2 × bucket), each ending after more than 4 misses in a row. */
function runsAlong(dark: (x: number, y: number) => boolean, width: number, slope: number, bucket: number): Run[] {
  const runs: Run[] = [];
  let run: Run | null = null;
  let misses = 0;
  for (let x = 0; x < width; x += 2) {
    const y = Math.round(slope * x + 2 * bucket);
    if (dark(x, y - 1) || dark(x, y) || dark(x, y + 1)) {
      if (run) [run.x1, run.y1] = [x, y];
      else run = { x0: x, y0: y, x1: x, y1: y };
      misses = 0;
    } else if (run && ++misses > 4) {
      runs.push(run);
      run = null;
      misses = 0;
    }
  }
  if (run) runs.push(run);
  return runs;
}

const slopeOf = (line: PageLine) => (line.y2 - line.y) / (line.x2 - line.x || 1e-9);

/** At most 60 oblique strokes of a picture drawn at `scale`, in page points. */
export function obliqueLinesOfPixels(pixels: PixelSource, scale: number, offsetX = 0, offsetY = 0): PageLine[] {
  const { width, height } = pixels;
  if (!(width > 2 && height > 2 && scale > 0)) return [];
  const dark = darkTest(pixels);
  const candidates: [number, number][] = [];
  for (let y = 1; y <= height - 2; y += 2)
    for (let x = 1; x <= width - 2; x += 2) if (dark(x, y) && !(dark(x - 4, y) && dark(x + 4, y))) candidates.push([x, y]);
  const minimumX = Math.max(45, 0.025 * width);
  const minimumY = Math.max(60, 0.16 * height);
  const near = 45 / scale;
  const found: PageLine[] = [];
  for (let k = -110; k <= 110; k++) {
    const slope = k * 0.02;
    if (Math.abs(slope) < 0.3) continue;
    const votes = new Map<number, number>();
    for (const [x, y] of candidates) {
      const bucket = Math.round((y - slope * x) / 2);
      votes.set(bucket, (votes.get(bucket) ?? 0) + 1);
    }
    const fullest = [...votes].filter(([, count]) => count >= 30).sort((a, b) => b[1] - a[1]).slice(0, 3);
    for (const [bucket] of fullest)
      for (const run of runsAlong(dark, width, slope, bucket)) {
        if (!(run.x1 - run.x0 > minimumX && Math.abs(run.y1 - run.y0) > minimumY)) continue;
        const line = { x: run.x0 / scale + offsetX, y: run.y0 / scale + offsetY, x2: run.x1 / scale + offsetX, y2: run.y1 / scale + offsetY };
        if (found.some((kept) => Math.abs(kept.x - line.x) <= near && Math.abs(kept.y - line.y) <= near && Math.abs(kept.x2 - line.x2) <= near)) continue;
        found.push(line);
      }
  }
  return mergeObliqueLines(found, scale).slice(0, MAX_OBLIQUE_LINES);
}

function mergeObliqueLines(lines: readonly PageLine[], scale: number): PageLine[] {
  const merged: PageLine[] = [];
  for (const line of [...lines].sort((a, b) => b.x2 - b.x - (a.x2 - a.x))) {
    const slope = slopeOf(line);
    const host = merged.find((kept) => {
      const keptSlope = slopeOf(kept);
      const passes = Math.abs(kept.y + keptSlope * (line.x - kept.x) - line.y) <= 18 / scale;
      const gap = Math.max(line.x - kept.x2, kept.x - line.x2);
      return Math.abs(keptSlope - slope) < 0.12 && passes && gap <= 100 / scale;
    });
    if (!host) {
      merged.push({ ...line });
      continue;
    }
    if (line.x < host.x) [host.x, host.y] = [line.x, line.y];
    if (line.x2 > host.x2) [host.x2, host.y2] = [line.x2, line.y2];
  }
  return merged;
}

const brightness = (data: MutablePixels['data'], at: number) => data[at] + data[at + 1] + data[at + 2];

function paint(data: MutablePixels['data'], at: number, value: number) {
  data[at] = data[at + 1] = data[at + 2] = value;
}

/** Light text on blue bands turned dark on white, then long rules and track lines erased. */
export function cleanPixelsForSecondPass(pixels: MutablePixels): void {
  const { width, height, data } = pixels;
  const blue = (at: number) => data[at + 2] > data[at] + 45 && data[at + 1] > data[at] + 35;
  const areas: { x0: number; x1: number; top: number; bottom: number }[] = [];
  for (let y = 0; y < height; y += 3) {
    for (let x = 0; x < width; ) {
      if (!blue((y * width + x) * 4)) {
        x++;
        continue;
      }
      const start = x;
      while (x < width && blue((y * width + x) * 4)) x++;
      if (x - start < 40) continue;
      const area = areas.find((candidate) => y - candidate.bottom <= 6 && start <= candidate.x1 && x - 1 >= candidate.x0);
      if (area) {
        [area.x0, area.x1, area.bottom] = [Math.min(area.x0, start), Math.max(area.x1, x - 1), y];
      } else areas.push({ x0: start, x1: x - 1, top: y, bottom: y });
    }
  }
  for (const area of areas) {
    if (area.bottom - area.top <= 20) continue;
    for (let y = area.top; y <= area.bottom; y++)
      for (let x = area.x0; x <= area.x1; x++) {
        const at = (y * width + x) * 4;
        paint(data, at, brightness(data, at) > 650 ? 0 : 255);
      }
  }
  const dark = (x: number, y: number) => brightness(data, (y * width + x) * 4) < 540;
  const erased: number[] = [];
  const collect = (count: number, length: number, at: (line: number, step: number) => [number, number]) => {
    for (let line = 0; line < count; line++) {
      let start = 0;
      for (let step = 0; step <= length; step++) {
        if (step < length && dark(...at(line, step))) continue;
        if (step - start > 55) for (let inside = start; inside < step; inside++) erased.push(...at(line, inside));
        start = step + 1;
      }
    }
  };
  collect(height, width, (y, x) => [x, y]);
  collect(width, height, (x, y) => [x, y]);
  for (let index = 0; index < erased.length; index += 2) paint(data, (erased[index + 1] * width + erased[index]) * 4, 255);
}

const canvasPixels = (canvas: HTMLCanvasElement) => canvas.getContext('2d', { willReadFrequently: true })?.getImageData(0, 0, canvas.width, canvas.height) ?? null;

/** `obliqueLinesOfPixels` over a canvas. */
export function pictureObliqueLines(canvas: HTMLCanvasElement, scale: number, offsetX = 0, offsetY = 0): PageLine[] {
  const pixels = canvasPixels(canvas);
  return pixels ? obliqueLinesOfPixels(pixels, scale, offsetX, offsetY) : [];
}

/** `cleanPixelsForSecondPass` over a canvas, written back in place. */
export function cleanForSecondPass(canvas: HTMLCanvasElement): void {
  const pixels = canvasPixels(canvas);
  if (!pixels) return;
  cleanPixelsForSecondPass(pixels);
  canvas.getContext('2d')!.putImageData(pixels, 0, 0);
}
