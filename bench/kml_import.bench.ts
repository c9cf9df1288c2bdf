// @vitest-environment node
// Benchmark of the map page's KML import in headless Chromium: reading a KML
// text of just under 20 MiB and 50,000 placemarks into layers, then choosing the
// features to import with the duplicate test against 10,000 listed features,
// against parsing the same text with DOMParser alone. Goal: at most 3×.
//   cd web && KML_BENCH=1 npx vitest run
// bench/kml_import.page.ts is bundled by Vite and run in the page.
// Prints the medians of the repetitions and their ratio.

import { it } from 'vitest';
import { launchChromium, removeScratch } from '../web/e2e/host.mjs';
import type { Timings } from './kml_import.page';
import { report } from './medians';
import { pageScript } from './pageScript';

const REPEAT = Number(process.env.KML_BENCH_REPEAT ?? 7);

it('reads a 20 MiB KML and tests its duplicates against DOMParser alone', async () => {
  const script = await pageScript(new URL('./kml_import.page.ts', import.meta.url), 'kmlBench');
  const browser = await launchChromium();
  try {
    const page = browser.pages()[0] ?? (await browser.newPage());
    await page.setContent('<!doctype html><html><body></body></html>');
    await page.addScriptTag({ content: script });
    const timings = await page.evaluate(
      (repeat) => (window as unknown as Record<string, Record<string, (n: number) => Timings>>).kmlBench.importing(repeat),
      REPEAT,
    );
    report(`reading ${timings.mebibytes.toFixed(1)} MiB of KML, 50,000 placemarks, duplicates against 10,000 listed (${timings.kept} kept), against DOMParser alone`, timings.ours, timings.bases);
  } finally {
    await browser.close();
    removeScratch();
  }
}, 900_000);
