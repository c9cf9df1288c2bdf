// Words and strokes out of pages: a PDF written here read through pdf.js, then
// OCR results, documentary payloads, deduplication and picture pixels.
import { describe, expect, it, vi } from 'vitest';
import { dedupeTokens, documentaryTokens, ocrWords, pageAutocadText, pageReads, pageVectorLines, pageWrittenText, type PageViewport, type PlanPdfPage } from './pageExtraction';
import { cleanPixelsForSecondPass, obliqueLinesOfPixels } from './pictureStrokes';
import type { PageToken } from './reconstruction';
import { handWrittenPdf, openTestPdf } from './testPdf';
import { vectorLinesFromOperators } from './vectorLines';

vi.mock('../components/pdfLibrary', () => ({ loadPdfLibrary: async () => ({ pdfjs: await import('pdfjs-dist/legacy/build/pdf.mjs') }) }));

const PLAN = [
  '100 100 m 200 100 l 200 200 l 100 200 l h S', // closed square: four lines
  '300 100 m 350 100 l 350 150 l h f', // filled only
  'q /Clear gs 400 300 m 500 300 l S Q', // invisible stroke
  '400 320 m 500 320 l S', // opacity back to 1 after the restore
  'q 1 0 0 1 50 0 cm 0 50 m 0 80 l S Q', // moved by the matrix
  '10 300 m 20 300 30 300 60 300 c S', // a straight line drawn as a curve
  '10 250 m 10 280 60 280 60 250 c S', // a real arc
  'BT /F1 12 Tf 100 50 Td (V1) Tj ET',
].join('\n');

async function planPage() {
  const document = await openTestPdf(
    handWrittenPdf(PLAN, {
      annotations: [
        { title: 'AutoCAD SHX Text', contents: '  K   12 ', rect: [340, 40, 300, 20] },
        { title: 'Autre', contents: 'ignoré', rect: [0, 0, 10, 10] },
        { title: 'AutoCAD SHX Text', contents: '   ', rect: [0, 0, 10, 10] },
      ],
    }),
  );
  return { document, page: (await document.getPage(1)) as unknown as PlanPdfPage };
}

const rounded = (lines: { x: number; y: number; x2: number; y2: number }[]) => lines.map(({ x, y, x2, y2 }) => [x, y, x2, y2].map((value) => Math.round(value * 10) / 10));

describe('the strokes and text of a PDF page', () => {
  it('reads stroked segments only, through the matrix stack and stroke opacity, straight curves as chords', async () => {
    const { document, page } = await planPage();
    expect(rounded(await pageVectorLines(page))).toEqual([
      [100, 300, 200, 300],
      [200, 300, 200, 200],
      [200, 200, 100, 200],
      [100, 200, 100, 300],
      [400, 80, 500, 80],
      [50, 350, 50, 320],
      [10, 100, 60, 100],
    ]);
    expect(await pageVectorLines(page, 2)).toHaveLength(4); // the square comes in one operation
    await document.destroy();
  });

  it.each([
    ['a wider walk that stopped early, then a narrower one', [7, 4, 5, 2]],
    ['narrow walks first, then wider ones and the default', [2, 4, 6, undefined, 5]],
    ['the default, then a limit the whole page fits under', [undefined, 100, 3]],
  ])('reads the strokes once per limit needed, each as its own walk would: %s', async (_case, limits) => {
    const { document, page } = await planPage();
    const reads = pageReads(page);
    for (const limit of limits) expect(await reads.lines(limit)).toEqual(await pageVectorLines(page, limit));
    expect(await reads.written()).toEqual(await pageWrittenText(page));
    expect(await reads.autocad()).toBe(await reads.autocad());
    await document.destroy();
  });

  it('reads written text and AutoCAD annotations in viewport points', async () => {
    const { document, page } = await planPage();
    const [written] = await pageWrittenText(page);
    expect(written).toMatchObject({ text: 'V1', method: 'native', confidence: null });
    expect(written.box[0]).toBeCloseTo(100);
    expect(written.box[3]).toBeCloseTo(350, 0);
    expect(await pageAutocadText(page)).toEqual([{ text: 'K 12', box: [300, 360, 340, 380], method: 'native', confidence: null }]);
    await document.destroy();
  });
});

describe('operator walks over outside lists', () => {
  const ops = { save: 10, restore: 11, transform: 12, setGState: 9, constructPath: 91, stroke: 20 };
  const util = { transform: (m: number[], n: number[]) => [m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1], m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]] as never };
  const viewport = { transform: [1, 0, 0, 1, 0, 0] };
  it.each([
    ['a truncated line command', [0, 1, 1, 1, 5]],
    ['an unknown command', [0, 1, 1, 9, 1, 1, 1, 5, 5]],
    ['non-finite coordinates', [0, 1, 1, 1, Number.NaN, 5]],
  ])('ends the path at %s', (_, path) => {
    expect(vectorLinesFromOperators({ fnArray: [91], argsArray: [[20, [path]]] }, viewport, ops, util)).toEqual([]);
  });

  it('stops a dense list just past its limit and survives ill-formed arguments', () => {
    const fnArray = [12, 9, 91, 11, ...Array(1000).fill(91)];
    const argsArray = ['junk', [null], [20, 'junk'], null, ...Array(1000).fill([20, [[0, 0, 0, 1, 5, 5, 1, 9, 9]]])];
    expect(vectorLinesFromOperators({ fnArray, argsArray }, viewport, ops, util, 100)).toHaveLength(102);
  });
});

const viewport: PageViewport = { width: 200, height: 100, transform: [1, 0, 0, -1, 0, 100], convertToViewportPoint: (x, y) => [x, 100 - y] };

describe('words of recognition and of documentary payloads', () => {
  it('places recognised words by the tile offset and scale', () => {
    const result = { blocks: [{ paragraphs: [{ lines: [{ words: [{ text: 'V2', confidence: 91, bbox: { x0: 20, y0: 40, x1: 60, y1: 60 } }, { text: 'x', bbox: { x0: Number.NaN, y0: 0, x1: 1, y1: 1 } }] }] }] }] };
    expect(ocrWords(result, 100, 10, 2)).toEqual([{ text: 'V2', box: [110, 30, 130, 40], method: 'ocr', confidence: 91 }]);
  });

  it('shares a block between its cleaned lines and words by characters', () => {
    const payload = { width: 400, height: 200, blocks: [{ bounds: [0, 0, 140, 20], text: '## V1 **3**\n---\nzone | 12' }] };
    const tokens = documentaryTokens(payload, viewport);
    expect(tokens.map((token) => [token.text, ...token.box])).toEqual([
      ['V1', 0, 0, 35, 5],
      ['3', 52.5, 0, 70, 5],
      ['zone', 0, 5, 40, 10],
      ['12', 50, 5, 70, 10],
    ]);
    expect(tokens.every((token) => token.reused && token.method === 'ocr' && token.confidence === null)).toBe(true);
  });

  it('maps tiles into their rectangle and skips what cannot be placed', () => {
    const tile = (rect: unknown, bounds: unknown, extra = {}) => ({ width: 10, height: 10, rect, blocks: [{ bounds, text: 'A' }], ...extra });
    const tokens = documentaryTokens({ tiles: [tile([100, 100, 200, 50], [0, 0, 10, 10]), tile([0, 0, 1, 1], [5, 5, 5, 9]), tile(null, [0, 0, 1, 1], { width: 0 }), tile(null, [0, 0, Infinity, 1]), null] }, viewport);
    expect(tokens.map((token) => token.box)).toEqual([[100, 0, 200, 50]]);
  });

  it('reads at most 5,000 blocks of a piece', () => {
    const blocks = Array.from({ length: 5002 }, () => ({ bounds: [0, 0, 1, 1], text: 'a' }));
    expect(documentaryTokens({ width: 1, height: 1, blocks }, viewport)).toHaveLength(5000);
  });
});

describe('deduplication of tokens', () => {
  const token = (text: string, x: number, y: number, width: number, confidence: number | null = null): PageToken => ({ text, box: [x, y, x + width, y + 10], method: 'ocr', confidence });
  it.each([
    ['a longer prefix reading replaces the shorter', [token('Pos', 100, 50, 20), token('Poste', 102, 52, 30)], ['Poste']],
    ['the shorter reading is dropped', [token('Poste', 100, 50, 30), token('pos', 102, 52, 20)], ['Poste']],
    ['a surer equal reading replaces', [token('V1', 100, 50, 10, 60), token('V1', 103, 50, 10, 90)], ['V1:90']],
    ['a missing confidence counts as 100', [token('V1', 100, 50, 10), token('V1', 103, 50, 10, 99)], ['V1:null']],
    ['8 points apart is not a duplicate', [token('V1', 100, 50, 10), token('V1', 108, 50, 10)], ['V1:null', 'V1:null']],
    ['a prefix that does not overlap is kept', [token('Pos', 100, 50, 2), token('Poste', 103, 50, 30)], ['Pos', 'Poste']],
    ['neighbours across a grid cell are found', [token('V1', 15.9, 15.9, 10), token('V1', 16.1, 16.1, 10)], ['V1:null']],
  ])('%s', (_, tokens, expected) => {
    const kept = dedupeTokens(tokens).map((entry) => (expected[0].includes(':') ? `${entry.text}:${entry.confidence}` : entry.text));
    expect(kept).toEqual(expected);
  });
});

function pixels(width: number, height: number, paintAt: (x: number, y: number) => [number, number, number] | null) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const colour = paintAt(x, y) ?? [255, 255, 255];
      data.set([...colour, 255], (y * width + x) * 4);
    }
  return { width, height, data };
}

describe('picture pixels', () => {
  it('finds one oblique stroke and leaves a horizontal one out', () => {
    const onStroke = (x: number, y: number) => x >= 50 && x <= 250 && Math.abs(y - (50 + 1.5 * (x - 50))) <= 1.5;
    const picture = pixels(400, 400, (x, y) => (onStroke(x, y) || (y === 380 && x > 20) ? [0, 0, 0] : null));
    const [line, ...others] = obliqueLinesOfPixels(picture, 2, 10, 0);
    expect(others).toEqual([]);
    expect(line.x).toBeGreaterThan(10 + 24);
    expect(line.x).toBeLessThan(10 + 27);
    expect(line.x2).toBeGreaterThan(10 + 123);
    expect((line.y2 - line.y) / (line.x2 - line.x)).toBeCloseTo(1.5, 1);
  });

  it('turns light text on a blue band dark and erases long rules', () => {
    const picture = pixels(120, 60, (x, y) => {
      if (y >= 5 && y <= 30 && x >= 10 && x <= 100) return x === 50 && y === 20 ? [255, 255, 255] : [20, 80, 200];
      if (y === 50) return [0, 0, 0];
      if (y === 55 && x < 30) return [0, 0, 0];
      return null;
    });
    cleanPixelsForSecondPass(picture);
    const at = (x: number, y: number) => picture.data[(y * 120 + x) * 4];
    expect([at(50, 20), at(51, 20), at(60, 50), at(10, 55)]).toEqual([0, 255, 255, 0]);
  });
});
