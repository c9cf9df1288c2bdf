// Benchmarks of the PDF reader's text layer, each against a baseline in the
// same run:
//   cd web && PDF_VIEWER_BENCH=1 npx vitest run
// - a page's text content from an index holding 100,000 blocks, all on that
//   page, against copying those blocks (goal: at most 2×);
// - the passage locator on that page with a 2,000-byte citation found by its
//   text, against normalising the page's blocks once (goal: at most 3×).
// Prints the medians and their ratios.

import { expect, it } from 'vitest';
import { comparable, locatePassage, type SearchBlock, type SearchIndex } from '../web/src/references/pdfViewer/searchIndex';
import { attachTextLayer, type ProvidedDocument, type ProvidedPage } from '../web/src/references/pdfViewer/textLayer';
import { report } from './medians';

const REPEAT = Number(process.env.PDF_VIEWER_BENCH_REPEAT ?? 7);
const BLOCKS = 100_000;
const words = ['voie', 'signal', 'carré', 'aiguillage', 'relais', 'circuit', 'poste', 'manœuvre', 'contrôle', 'isolement'];
const blocks: SearchBlock[] = Array.from({ length: BLOCKS }, (_, index) => {
  const row = index % 2000;
  const text = `${words[index % words.length]} ${words[(index * 7) % words.length]} n°${index}`;
  return { page: 1, text, bounds: [10 + (index % 50) * 20, row * 0.7, 28 + (index % 50) * 20, row * 0.7 + 0.6], width: 1200, height: 1600, method: 'ocr' };
});
const index: SearchIndex = { sourceSha: 'abc', pages: [1], totalPages: 1, blocks };

const page: ProvidedPage = {
  pageNumber: 1,
  getViewport: ({ scale }) => ({ width: 600 * scale, height: 800 * scale, convertToPdfPoint: (x, y) => [x / scale, 800 - y / scale] }),
  getTextContent: async () => ({ items: [], styles: {} }),
  streamTextContent: () => new ReadableStream({ start: (controller) => (controller.enqueue({ items: [], styles: {} }), controller.close()) }),
};

async function indexedText() {
  const document: ProvidedDocument = { numPages: 1, fingerprints: ['fp'], getPage: async () => ({ ...page }) };
  attachTextLayer(document, { progress: () => {}, incomplete: () => {}, index, recogniser: () => ({ recognise: async () => [], cancel() {}, terminate() {} }), cache: async () => undefined });
  return (await document.getPage(1)).getTextContent();
}

async function timed(run: () => unknown) {
  const start = performance.now();
  await run();
  return performance.now() - start;
}

it('reads a page of 100,000 index blocks', async () => {
  const times: number[] = [];
  const bases: number[] = [];
  let items = 0;
  for (let run = 0; run < REPEAT; run += 1) {
    bases.push(await timed(() => blocks.map((block) => ({ ...block, bounds: [...block.bounds] }))));
    times.push(await timed(async () => (items = (await indexedText()).items.length)));
  }
  const [, base] = report('text content of a page from an index of 100,000 blocks / copying the blocks', times, bases);
  expect(items).toBe(BLOCKS);
  expect(base).toBeGreaterThan(0);
}, 600_000);

it('locates a 2,000-byte citation on that page', () => {
  const first = 40_000;
  let cited = '';
  for (let at = first; cited.length < 2000; at += 1) cited += `${cited ? ' ' : ''}${comparable(blocks[at].text)}`;
  const times: number[] = [];
  const bases: number[] = [];
  let found;
  for (let run = 0; run < REPEAT; run += 1) {
    let start = performance.now();
    blocks.map((block) => comparable(block.text));
    bases.push(performance.now() - start);
    start = performance.now();
    found = locatePassage(blocks, 1, [-1, -1, 0, 0], cited, 'ocr');
    times.push(performance.now() - start);
  }
  report('passage locator with a 2,000-byte citation / normalising the blocks once', times, bases);
  expect(found).toBeDefined();
}, 600_000);
