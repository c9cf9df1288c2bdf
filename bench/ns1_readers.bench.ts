// Benchmarks of the NS1 readers of reference PDFs, each against pdf.js alone
// reading the same pages in the same run:
//   cd web && NS1_BENCH=1 npx vitest run
// - extractNs1Catalogue over an annex of 40 full boards, against the text
//   content and operator list of every page (goal: at most 1.5×);
// - the symbol index of 200 identification pages, against the text content
//   of every page (goal: at most 1.5×).
// Each repetition opens the document afresh on both sides (pdf.js keeps a
// page's operator list once read). The PDFs are written by
// web/src/ns1/fixtures/make_pdfs.py. Prints the medians and their ratios.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, it, vi } from 'vitest';
import { invoke } from '../web/src/api/transport';
import { extractNs1Catalogue } from '../web/src/ns1/board';
import { readSymbolSources } from '../web/src/ns1/useSymbolIndex';
import { report } from './medians';

vi.mock('../web/src/api/transport', async (original) => ({ ...(await original<typeof import('../web/src/api/transport')>()), invoke: vi.fn() }));

const REPEAT = Number(process.env.NS1_BENCH_REPEAT ?? 5);
const folder = mkdtempSync(join(tmpdir(), 'ns1-bench-'));
execFileSync('python3', ['src/ns1/fixtures/make_pdfs.py', folder, '40', '200']);
const annex = new Uint8Array(readFileSync(join(folder, 'annex.pdf')));
const sheets = new Uint8Array(readFileSync(join(folder, 'sheets.pdf')));

async function open(bytes: Uint8Array) {
  const pdfjs = await import('../web/node_modules/pdfjs-dist/legacy/build/pdf.mjs');
  return pdfjs.getDocument({ data: bytes.slice(), standardFontDataUrl: `${process.cwd()}/node_modules/pdfjs-dist/standard_fonts/`, isEvalSupported: false }).promise;
}

async function pdfJsAlone(bytes: Uint8Array, operators: boolean) {
  const document = await open(bytes);
  for (let page = 1; page <= document.numPages; page++) {
    const pdfPage = await document.getPage(page);
    await pdfPage.getTextContent();
    if (operators) await pdfPage.getOperatorList();
  }
  await document.destroy();
}

async function compare(label: string, ours: () => Promise<unknown>, baseline: () => Promise<unknown>) {
  const times: number[] = [];
  const bases: number[] = [];
  await ours(); // warm both roads once
  await baseline();
  for (let run = 0; run < REPEAT; run++) {
    let start = performance.now();
    await baseline();
    bases.push(performance.now() - start);
    start = performance.now();
    await ours();
    times.push(performance.now() - start);
  }
  report(label, times, bases);
}

it('reads an annex of 40 boards', async () => {
  let rows = 0;
  await compare(
    'extractNs1Catalogue, 44 pages with 40 full boards / pdf.js text content and operator lists of the same pages',
    async () => {
      const document = await open(annex);
      rows = (await extractNs1Catalogue(document, () => undefined)).rows.length;
      await document.destroy();
    },
    () => pdfJsAlone(annex, true),
  );
  expect(rows).toBeGreaterThan(400);
}, 600_000);

it('indexes 200 identification pages', async () => {
  vi.mocked(invoke).mockResolvedValue(sheets);
  let size = 0;
  await compare(
    'symbol index of 200 identification pages / pdf.js text content of the same pages',
    async () => {
      size = (await readSymbolSources([{ file: { id: 'f', available: true }, edition: 'V1' }], new AbortController().signal, open)).index.size;
    },
    () => pdfJsAlone(sheets, false),
  );
  expect(size).toBe(2); // NS1-C12 (two sheets agreeing) and NCO-7
}, 600_000);
