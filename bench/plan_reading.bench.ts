// @vitest-environment node
// Benchmarks of the plan reading, each against a baseline in the same run:
//   cd web && PLAN_READING_BENCH=1 npx vitest run
// - the generic recognition of a page of 20,000 tokens and 100,000 lines
//   against sorting them (goal: at most 8×);
// - the canton and tick diagram readers on 600,000 lines against one pass
//   over the lines (goal: at most 4×);
// - a second run over a page of 160 cached tiles against reading its 160
//   cache entries (goal: at most 1.5×), with the floor of that run beside it:
//   reading the entries and recognising the page they make once, which every
//   run does (the recognition of a page is not cached, its tiles are), and
//   the same with the page's own text and strokes read again from the PDF and
//   joined to the entries just read, as every run does.
// Prints the medians of the repetitions and their ratios.

import { invoke } from '../web/src/api/transport';
import { readCantonDiagramPage } from '../web/src/geo/cantonDiagram';
import { recognisePlanPage } from '../web/src/geo/genericRecognition';
import { analysePlanPages, type PageEngine } from '../web/src/geo/planReading';
import type { Inspection } from '../web/src/geo/planSources';
import type { Box, PageLine, PageToken } from '../web/src/geo/reconstruction';
import { dedupeTokens, pageAutocadText, pageVectorLines, pageWrittenText } from '../web/src/geo/pageExtraction';
import { handWrittenPdf, openTestPdf } from '../web/src/geo/testPdf';
import { readTickDiagramPage } from '../web/src/geo/tickDiagram';
import { measure, report } from './medians';

vi.mock('../web/src/api/transport', async (original) => ({ ...(await original<typeof import('../web/src/api/transport')>()), invoke: vi.fn() }));
vi.mock('../web/src/components/pdfLibrary', () => ({ loadPdfLibrary: async () => ({ pdfjs: await import('pdfjs-dist/legacy/build/pdf.mjs') }) }));

const REPEAT = Number(process.env.PLAN_READING_BENCH_REPEAT ?? 5);

// The legacy PDF.js build and its worker replace Array.prototype.push, JSON.parse and JSON.stringify with script
// versions where this Node lacks a detail (a length error, JSON.rawJSON); the product's web views (Chromium,
// WebKitGTK) keep their own, so the benchmark puts them back once both are loaded.
const NATIVE = { push: Array.prototype.push, parse: JSON.parse, stringify: JSON.stringify };
beforeAll(async () => {
  await import('pdfjs-dist/legacy/build/pdf.mjs');
  await import('pdfjs-dist/legacy/build/pdf.worker.mjs');
  Object.assign(Array.prototype, { push: NATIVE.push });
  Object.assign(JSON, { parse: NATIVE.parse, stringify: NATIVE.stringify });
});
const source = { id: 'bench', name: 'plan.pdf', kind: 'pdf', size: 0, hash: 'bench' };
const token = (text: string, x: number, y: number): PageToken => ({ text, box: [x, y, x + 6 * text.length, y + 8], method: 'native', confidence: null });

function genericPage() {
  const lines: PageLine[] = [];
  const tokens: PageToken[] = [];
  for (let track = 0; track < 40; track++) {
    const y = 100 + track * 120;
    lines.push({ x: 0, y, x2: 8000, y2: y });
    tokens.push(token(`V${track + 1}`, -40, y - 4));
    for (let zone = 0; zone < 20; zone++) tokens.push(token(`z${1300 + zone}A`, 100 + zone * 390, y - 14));
  }
  while (lines.length < 100_000) lines.push({ x: (lines.length * 37) % 8000, y: (lines.length * 53) % 5000, x2: ((lines.length * 37) % 8000) + 4, y2: ((lines.length * 53) % 5000) + 9 });
  while (tokens.length < 20_000) tokens.push(token(`T${tokens.length}`, (tokens.length * 71) % 8000, (tokens.length * 29) % 5000));
  return { width: 8000, height: 5000, lines, tokens };
}

function diagramPage() {
  const width = 20_000;
  const lines: PageLine[] = [
    { x: 50, y: 180, x2: width - 50, y2: 180 },
    { x: 50, y: 260, x2: width - 50, y2: 260 },
  ];
  const tokens: PageToken[] = [];
  for (let post = 0; post < 40; post++) {
    const x = 100 + post * 480;
    tokens.push(token(String(401 + post), x, 215));
    for (let hecto = 1; hecto <= 9; hecto++) tokens.push(token(String(hecto), x + hecto * 48, 215));
    lines.push({ x: x + 20, y: 170, x2: x + 20, y2: 190 }, { x: x + 26, y: 170, x2: x + 26, y2: 190 });
  }
  while (lines.length < 600_000) lines.push({ x: (lines.length * 37) % width, y: 300 + ((lines.length * 53) % 600), x2: ((lines.length * 37) % width) + 3, y2: 300 + ((lines.length * 53) % 600) + 7 });
  return { width, height: 1000, lines, tokens };
}

it('recognises a dense page and reads line diagrams', () => {
  const page = genericPage();
  measure(
    `page of ${page.tokens.length} tokens and ${page.lines.length} lines, recognised / sorted`,
    () => recognisePlanPage(source, 1, page, 'Ligne'),
    () => [[...page.lines].sort((a, b) => a.y - b.y || a.x - b.x), [...page.tokens].sort((a, b) => a.box[1] - b.box[1] || a.box[0] - b.box[0])],
    REPEAT,
  );
  const diagram = diagramPage();
  const onePass = () => diagram.lines.reduce((count, line) => count + (Math.abs(line.y - line.y2) < 0.5 ? 1 : 0), 0);
  measure(`canton diagram of ${diagram.lines.length} lines / one pass`, () => readCantonDiagramPage(diagram.tokens, diagram.lines, diagram.width), onePass, REPEAT);
  measure(`tick diagram of ${diagram.lines.length} lines / one pass`, () => readTickDiagramPage(diagram.tokens, diagram.lines, diagram.width, diagram.height), onePass, REPEAT);
});

it('runs again over a page of 160 cached tiles', async () => {
  // 10,280 × 6,440 points at scale 2.5: 16 × 10 tiles of 680 points stepping by 640.
  const pdf = await openTestPdf(handWrittenPdf('10 10 m 10000 10 l S', { width: 10_280, height: 6440 }));
  const inspection: Inspection = { source, pdf: pdf as never, pages: [{ number: 1, width: 10_280, height: 6440, rotation: 0, text: -1, hint: '' }], ocrPages: [] };
  const entry = JSON.stringify({
    tokens: Array.from({ length: 40 }, (_, at) => ({ text: `mot${at}`, box: [at * 10, 5, at * 10 + 8, 13] as Box, method: 'ocr', confidence: 80 })),
    lines: Array.from({ length: 80 }, (_, at) => ({ x: at, y: 3, x2: at + 40, y2: 3 })),
  });
  const cache = new Map<string, string>();
  vi.mocked(invoke).mockImplementation(async (command: string, args?: Record<string, unknown>) => {
    if (command !== 'geo_cache') return null;
    const { key, value } = args as { key: string; value: unknown };
    if (value !== null) cache.set(key, entry);
    const text = cache.get(key);
    return text === undefined ? null : JSON.parse(text);
  });
  const engine: PageEngine = {
    render: async () => ({ width: 1, height: 1 }) as HTMLCanvasElement,
    drawPicture: () => ({ width: 1, height: 1 }) as HTMLCanvasElement,
    pixels: () => null,
    putPixels: () => undefined,
    recognise: async () => ({ blocks: [] }),
    paintsPictures: async () => false,
    cancelRender: () => undefined,
    terminate: () => undefined,
  };
  const run = () => analysePlanPages('p', inspection, [1], 'Ligne', [0, 0, 1, 1], new AbortController().signal, () => undefined, undefined, engine);
  await run();
  if (cache.size !== 160) throw new Error(`expected 160 tiles, cached ${cache.size}`);
  const keys = [...cache.keys()];
  const stored = JSON.parse(entry) as { tokens: PageToken[]; lines: PageLine[] };
  const pdfPage = (await pdf.getPage(1)) as never as Parameters<typeof pageVectorLines>[0] & { cleanup: () => void };
  const pageLines = await pageVectorLines(pdfPage);
  const page = { width: 10_280, height: 6440, tokens: dedupeTokens(keys.flatMap(() => stored.tokens)), lines: [...pageLines, ...keys.flatMap(() => stored.lines)] };
  const times: number[] = [];
  const bases: number[] = [];
  const floors: number[] = [];
  const assembled: number[] = [];
  for (let i = 0; i < REPEAT; i++) {
    let t = performance.now();
    for (const key of keys) await invoke('geo_cache', { projectId: 'p', key, value: null });
    bases.push(performance.now() - t);
    t = performance.now();
    await run();
    times.push(performance.now() - t);
    t = performance.now();
    for (const key of keys) await invoke('geo_cache', { projectId: 'p', key, value: null });
    recognisePlanPage(source, 1, page, 'Ligne');
    floors.push(performance.now() - t);
    pdfPage.cleanup();
    t = performance.now();
    const [ownLines, written, autocad] = [await pageVectorLines(pdfPage), await pageWrittenText(pdfPage), await pageAutocadText(pdfPage)];
    const entries: { tokens: PageToken[]; lines: PageLine[] }[] = [];
    for (const key of keys) entries.push(await invoke('geo_cache', { projectId: 'p', key, value: null }));
    const words = dedupeTokens([...written, ...autocad, ...entries.flatMap((read) => read.tokens)]);
    recognisePlanPage(source, 1, { width: 10_280, height: 6440, tokens: words, lines: ownLines.concat(...entries.map((read) => read.lines)) }, 'Ligne');
    assembled.push(performance.now() - t);
  }
  report('second run over 160 cached tiles / reading the 160 entries', times, bases);
  report('floor: the 160 entries read and their page recognised once / reading the 160 entries', floors, bases);
  report('floor with the page read from the PDF again and made of the entries read (words deduplicated), recognised once / reading the 160 entries', assembled, bases);
});
