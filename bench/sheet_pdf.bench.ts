// @vitest-environment node
// Benchmark of drawing sheet models as PDF, against baselines in the same
// run: the same document with its fonts and blank pages, written out; and the
// plain library drawing the same cells (the drawing's jsPDF calls recorded
// once and played again on a new document), which is the floor the drawing
// library sets. The BSP sheet's cost per page is set against the « annonce »'s,
// and its size against the same calls written with their numbers to the
// hundredth of a point.
//   cd web && SHEET_BENCH=1 npx vitest run
// Prints the medians of the repetitions: time, and the size of the PDF.

import type { jsPDF } from 'jspdf';
import { resolve } from 'node:path';
import { folderModels } from '../web/build-tools/sheetModels';
import { drawPage, registerFonts } from '../web/src/sheets/draw';
import type { PageDescriptor, SheetModel } from '../web/src/sheets/model';
import { modelPages } from '../web/src/sheets/modelPages';
import { addSheetPage, sheetDocument } from '../web/src/sheets/pdfDocument';
import { fontFetch } from '../web/src/sheets/testFonts';

const REPEAT = Number(process.env.SHEET_BENCH_REPEAT ?? 9);
const TEMPLATES = resolve(process.cwd(), 'templates/xlsx');

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

type Pages = { descriptor: PageDescriptor; size: [number, number] }[];

async function render(model: SheetModel, pages: Pages, draw: boolean) {
  const doc = sheetDocument(pages[0].size);
  const families = await registerFonts(doc);
  pages.forEach((page, i) => {
    if (i > 0) addSheetPage(doc, page.size);
    if (draw) drawPage(doc, families, model, { ...page.descriptor, logo: null, logoSlot: () => false });
  });
  return doc.output('arraybuffer').byteLength;
}

// The document's drawing calls; the queries (text widths, page sizes) are not recorded.
const DRAWING_CALLS = new Set([
  'setFont', 'setFontSize', 'setTextColor', 'setDrawColor', 'setFillColor', 'setLineWidth', 'setLineDashPattern', 'setLineCap',
  'setLineJoin', 'line', 'rect', 'text', 'moveTo', 'lineTo', 'curveTo', 'close', 'fill', 'stroke', 'fillStroke', 'clip',
  'discardPath', 'saveGraphicsState', 'restoreGraphicsState', 'ellipse', 'roundedRect', 'triangle', 'addImage', 'setPage',
  'setCurrentTransformationMatrix', 'setGState',
]);
type Call = [string, unknown[]];

/** The drawing calls the pages make, in order; a call of a new page is [`addPage`, size]. */
async function record(model: SheetModel, pages: Pages): Promise<Call[]> {
  const doc = sheetDocument(pages[0].size);
  const families = await registerFonts(doc);
  const calls: Call[] = [];
  const recorder = new Proxy(doc, {
    get(target, name, receiver) {
      const value = Reflect.get(target, name, receiver);
      if (typeof name !== 'string' || !DRAWING_CALLS.has(name) || typeof value !== 'function') return value;
      return (...args: unknown[]) => {
        calls.push([name, args]);
        return value.apply(target, args);
      };
    },
  });
  pages.forEach((page, i) => {
    if (i > 0) {
      calls.push(['addPage', [page.size]]);
      addSheetPage(doc, page.size);
    }
    drawPage(recorder, families, model, { ...page.descriptor, logo: null, logoSlot: () => false });
  });
  return calls;
}

/** The recorded calls played on a new document; its size. */
async function replay(calls: Call[], pages: Pages, make: (size: [number, number]) => jsPDF = sheetDocument) {
  const doc = make(pages[0].size);
  await registerFonts(doc);
  const target = doc as unknown as Record<string, (...args: unknown[]) => unknown>;
  for (const [name, args] of calls) {
    if (name === 'addPage') addSheetPage(doc, args[0] as [number, number]);
    else target[name](...args);
  }
  return doc.output('arraybuffer').byteLength;
}

interface Figures {
  pages: number;
  drawn: number;
  floor: number;
  size: number;
}

async function measure(label: string, model: SheetModel, pages: Pages): Promise<Figures> {
  const calls = await record(model, pages);
  const times: number[] = [];
  const baseline: number[] = [];
  const floors: number[] = [];
  let size = 0;
  let blank = 0;
  for (let i = 0; i < REPEAT; i += 1) {
    let t = performance.now();
    blank = await render(model, pages, false);
    baseline.push(performance.now() - t);
    t = performance.now();
    size = await render(model, pages, true);
    times.push(performance.now() - t);
    t = performance.now();
    await replay(calls, pages);
    floors.push(performance.now() - t);
  }
  const drawn = median(times);
  const base = median(baseline);
  const floor = median(floors);
  console.log(
    `${label}: ${pages.length} pages, ${drawn.toFixed(1)} ms (baseline ${base.toFixed(1)} ms, drawing ${(drawn - base).toFixed(1)} ms; ` +
      `the library alone drawing the same calls ${floor.toFixed(1)} ms, ratio ${(drawn / floor).toFixed(2)}), ` +
      `${(size / 1024).toFixed(0)} KiB (baseline ${(blank / 1024).toFixed(0)} KiB); median of ${REPEAT}`,
  );
  return { pages: pages.length, drawn, floor, size };
}

/** The size of the same calls with every number written to the hundredth. */
async function neededSize(model: SheetModel, pages: Pages): Promise<number> {
  const [w, h] = pages[0].size;
  const { jsPDF: Pdf } = await import('jspdf');
  const { sheetDocumentOptions } = await import('../web/src/sheets/pdfDocument');
  const hundredth = (size: [number, number]) =>
    new Pdf({ ...sheetDocumentOptions(), floatPrecision: 2, unit: 'pt', format: size, orientation: w > h ? 'landscape' : 'portrait' });
  return replay(await record(model, pages), pages, hundredth);
}

// The BSP reading lines: 15 on the first page, 37 on each further page.
const LINE = ['A', 'I', 'K', 'M', 'O', 'Q', 'T', 'W', 'Z', 'AC', 'AF', 'AI', 'AL', 'AO', 'AR', 'AU', 'AX', 'BA', 'BD', 'BG', 'CH', 'CJ', 'CL', 'CN', 'CP'];

function bspPages(lines: number): { descriptor: PageDescriptor; size: [number, number] }[] {
  const size: [number, number] = [841.89, 1190.55];
  const line = (n: number, row: number, values: Record<string, string>, colors: Record<string, string>) => {
    LINE.forEach((col, k) => {
      const ref = `${col}${row}`;
      values[ref] = k === 0 ? `${String(1 + (n % 28)).padStart(2, '0')}/03/2024` : k < 5 ? (k === 1 ? 'X' : '') : k < 19 ? (100 + ((n * 7 + k) % 90) / 10).toFixed(1) : k === 19 ? 'RAS, boucle contrôlée' : k === 20 ? 'X' : k === 24 ? 'J. Martin' : '';
      colors[ref] = n === 0 ? 'FF0000' : '000000';
    });
  };
  const heading = (h: number, values: Record<string, string>) => Object.assign(values, { [`H${h}`]: 'BSP 12', [`AB${h}`]: '123+456', [`AU${h}`]: 'V1', [`BN${h}`]: 'Poste de Saint-Rambert' });
  const first: PageDescriptor = { sheet: 'MODELE', rows: [1, 66], values: heading(2, {}), colors: {}, plainMerges: ['U2', 'AN2'], anchorBorderColor: 'A6A6A6' };
  let n = 0;
  for (; n < Math.min(15, lines); n += 1) line(n, 49 + n, first.values as Record<string, string>, first.colors!);
  const pages = [{ descriptor: first, size }];
  do {
    const page: PageDescriptor = { sheet: 'MODELE', rows: [67, 117], values: heading(68, {}), colors: {}, plainMerges: ['U68', 'AN68'], anchorBorderColor: 'A6A6A6' };
    line(0, 77, page.values as Record<string, string>, page.colors!);
    for (let row = 78; row <= 113 && n < lines; row += 1, n += 1) line(n, row, page.values as Record<string, string>, page.colors!);
    pages.push({ descriptor: page, size });
  } while (n < lines);
  return pages;
}

it('draws the largest models', async () => {
  vi.stubGlobal('fetch', fontFetch());
  const generation: number[] = [];
  let models = folderModels(TEMPLATES);
  for (let i = 0; i < 5; i += 1) {
    const t = performance.now();
    models = folderModels(TEMPLATES);
    generation.push(performance.now() - t);
  }
  const json = [...models.values()].reduce((sum, m) => sum + JSON.stringify(m).length, 0);
  console.log(`generating the 15 models: ${median(generation).toFixed(0)} ms, ${(json / 1024).toFixed(0)} KiB of JSON; median of 5`);
  const annonce = models.get('annonce')!;
  const plain = await measure('annonce (139 × 18)', annonce, modelPages(annonce));
  const bsp = models.get('bsp')!;
  const bspPagesOf200 = bspPages(200);
  const sheet = await measure('BSP, 200 reading lines', bsp, bspPagesOf200);
  const perPage = sheet.drawn / sheet.pages;
  const plainPerPage = plain.drawn / plain.pages;
  console.log(
    `BSP per page ${perPage.toFixed(1)} ms against the « annonce »'s ${plainPerPage.toFixed(1)} ms: ratio ${(perPage / plainPerPage).toFixed(2)} (goal 3); ` +
      `the library alone: ${(sheet.floor / sheet.pages).toFixed(1)} ms against ${(plain.floor / plain.pages).toFixed(1)} ms, ratio ${(sheet.floor / sheet.pages / (plain.floor / plain.pages)).toFixed(2)}`,
  );
  const needed = await neededSize(bsp, bspPagesOf200);
  console.log(
    `BSP size ${(sheet.size / 1024).toFixed(0)} KiB against ${(needed / 1024).toFixed(0)} KiB for the same calls with numbers to the hundredth: ratio ${(sheet.size / needed).toFixed(2)} (goal 2)`,
  );
}, 900_000);
