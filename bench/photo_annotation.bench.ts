// @vitest-environment node
// Benchmarks of the reserve photos in headless Chromium, each against a
// baseline in the same page and run:
//   cd web && PHOTO_BENCH=1 npx vitest run
// - `compressPhoto` of a detailed 4000 × 3000 JPEG (several attempts at
//   falling qualities and sizes) against one decoding, drawing at 2048 pixels
//   and JPEG encoding of the same file. Goal: at most 8×.
// - `renderAnnotated` of 500 shapes over that photo (encodings until the
//   JPEG fits) against drawing the photo and the 500 shapes once at the
//   export size. Goal: at most 10×.
// bench/photo_annotation.page.ts is bundled by Vite and run in the page.
// Prints the medians of the repetitions and their ratios.

import { it } from 'vitest';
import { launchChromium, removeScratch } from '../web/e2e/host.mjs';
import { report } from './medians';
import { pageScript } from './pageScript';
import type { Timings } from './photo_annotation.page';

const REPEAT = Number(process.env.PHOTO_BENCH_REPEAT ?? 7);

it('prepares and annotates reserve photos in Chromium', async () => {
  const script = await pageScript(new URL('./photo_annotation.page.ts', import.meta.url), 'photoBench');
  const browser = await launchChromium();
  try {
    const page = browser.pages()[0] ?? (await browser.newPage());
    await page.setContent('<!doctype html><html><body></body></html>');
    await page.addScriptTag({ content: script });
    const run = (name: 'compression' | 'annotation') =>
      page.evaluate(([which, repeat]) => (window as unknown as Record<string, Record<string, (n: number) => Promise<Timings>>>).photoBench[which](repeat), [name, REPEAT] as const);
    const compression = await run('compression');
    report(`compressPhoto of a 4000 × 3000 photo (${compression.bytes} bytes) against one canvas JPEG encoding`, compression.ours, compression.bases);
    const annotation = await run('annotation');
    report(`renderAnnotated of 500 shapes (${annotation.bytes} bytes) against drawing them once`, annotation.ours, annotation.bases);
  } finally {
    await browser.close();
    removeScratch();
  }
}, 600_000);
