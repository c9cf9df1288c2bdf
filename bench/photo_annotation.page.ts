// The page side of the photo benchmarks, bundled and run in headless
// Chromium by photo_annotation.bench.ts: each function times our code and its
// baseline alternately in the page and answers both lists of milliseconds.

import { drawShape, exportSize, renderAnnotated, unitOf, type Shape } from '../web/src/notebook/reserves/annotation';
import { compressPhoto, encodeJpeg } from '../web/src/notebook/reserves/photoPreparation';

export type Timings = { ours: number[]; bases: number[]; bytes: number };

const WIDTH = 4000;
const HEIGHT = 3000;

// A steady pseudo-random series, so every run draws the same picture and shapes.
function series(seed: number) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

/** A detailed 4000 × 3000 JPEG photo, like a site photo that needs compression. */
export async function detailedPhoto(): Promise<File> {
  const random = series(7);
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const context = canvas.getContext('2d')!;
  context.fillStyle = 'rgb(90 120 150)';
  context.fillRect(0, 0, WIDTH, HEIGHT);
  for (let k = 0; k < 4000; k += 1) {
    context.fillStyle = `rgb(${Math.floor(random() * 256)} ${Math.floor(random() * 256)} ${Math.floor(random() * 256)})`;
    context.fillRect(random() * WIDTH, random() * HEIGHT, 10 + random() * 110, 10 + random() * 110);
  }
  const blob = await encodeJpeg(canvas, 0.95);
  return new File([blob!], 'IMG_0412.JPG', { type: 'image/jpeg' });
}

async function timed(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

/** `compressPhoto` against one decoding, drawing at 2048 pixels and JPEG encoding of the same file. */
export async function compression(repeat: number): Promise<Timings> {
  const file = await detailedPhoto();
  const timings: Timings = { ours: [], bases: [], bytes: 0 };
  for (let k = 0; k < repeat; k += 1) {
    timings.bases.push(
      await timed(async () => {
        const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
        const canvas = document.createElement('canvas');
        canvas.width = 2048;
        canvas.height = 1536;
        canvas.getContext('2d')!.drawImage(bitmap, 0, 0, 2048, 1536);
        await encodeJpeg(canvas, 0.85);
        bitmap.close();
      }),
    );
    timings.ours.push(await timed(async () => void (timings.bytes = (await compressPhoto(file)).length)));
  }
  return timings;
}

/** 500 shapes of every kind spread over the photo, in photo pixels. */
function shapes(count: number): Shape[] {
  const random = series(11);
  const colors = ['#e5322d', '#f5b301', '#1f9d55', '#1e6fd9', '#ffffff', '#111111'];
  const point = () => ({ x: random() * WIDTH, y: random() * HEIGHT });
  return Array.from({ length: count }, (_, k): Shape => {
    const color = colors[k % colors.length];
    const width = [3, 6, 11][k % 3];
    switch (k % 6) {
      case 0: {
        const start = point();
        return { kind: 'pen', color, width, points: Array.from({ length: 40 }, (_, p) => ({ x: start.x + p * 12, y: start.y + Math.sin(p / 3) * 40 })) };
      }
      case 5:
        return { kind: 'text', color, size: [18, 28, 40, 56][k % 4], at: point(), text: 'Câble dénudé\nà reprendre' };
      default:
        return { kind: (['arrow', 'line', 'rect', 'ellipse'] as const)[(k % 6) - 1], color, width, a: point(), b: point() };
    }
  });
}

/** `renderAnnotated` of 500 shapes against drawing the picture and the same shapes once at the export size. */
export async function annotation(repeat: number): Promise<Timings> {
  const picture = await createImageBitmap(await detailedPhoto());
  const drawn = shapes(500);
  const u = unitOf(WIDTH, HEIGHT);
  const size = exportSize(WIDTH, HEIGHT, 2048);
  const timings: Timings = { ours: [], bases: [], bytes: 0 };
  for (let k = 0; k < repeat; k += 1) {
    timings.bases.push(
      await timed(async () => {
        const canvas = document.createElement('canvas');
        canvas.width = size.width;
        canvas.height = size.height;
        const context = canvas.getContext('2d')!;
        context.drawImage(picture, 0, 0, size.width, size.height);
        context.scale(size.scale, size.scale);
        for (const shape of drawn) drawShape(context, shape, u, size.scale);
        // Reading a pixel makes the drawing happen now rather than at the next frame.
        context.getImageData(0, 0, 1, 1);
      }),
    );
    timings.ours.push(await timed(async () => void (timings.bytes = (await renderAnnotated(picture, WIDTH, HEIGHT, drawn)).length)));
  }
  return timings;
}
