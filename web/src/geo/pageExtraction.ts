// Words and strokes out of a page: a PDF page's stroked paths, written text
// and AutoCAD text annotations, the words of a text recognition or of a
// documentary OCR payload, and the oblique strokes of a picture. Every walk
// over outside content is bounded.

import type { PdfLibrary } from '../components/pdfLibrary';
import { textItemBox, type Box, type PageLine, type PageToken } from './reconstruction';
import { orderedBox } from './readingRecords';
import type { OperatorList } from './vectorLines';

export type PageViewport = { width: number; height: number; transform: number[]; convertToViewportPoint: (x: number, y: number) => number[] };
export type PlanPdfPage = {
  getViewport: (options: { scale: number }) => PageViewport;
  getOperatorList: (options?: { annotationMode?: number }) => Promise<OperatorList>;
  streamTextContent: () => ReadableStream<{ items: unknown[] }>;
  getAnnotations: () => Promise<unknown[]>;
};

export const AUTOCAD_TEXT_TITLE = 'AutoCAD SHX Text';
export const MAX_PAYLOAD_BLOCKS = 5000;

const finiteNumbers = (value: unknown, count: number): number[] | null =>
  Array.isArray(value) && value.length >= count && value.slice(0, count).every((entry) => typeof entry === 'number' && Number.isFinite(entry)) ? value.slice(0, count) : null;

let lineModules: Promise<[PdfLibrary['pdfjs'], typeof import('./vectorLines')]> | null = null;
/** PDF.js and the vector module, loaded once; a failed load is tried again next time. */
function loadLineModules() {
  lineModules ??= Promise.all([import('../components/pdfLibrary').then(({ loadPdfLibrary }) => loadPdfLibrary()).then(({ pdfjs }) => pdfjs), import('./vectorLines')]).catch((failure: unknown) => {
    lineModules = null;
    throw failure;
  });
  return lineModules;
}

/** The stroked segments of a PDF page at scale 1, annotations left out. */
export async function pageVectorLines(page: PlanPdfPage, limit?: number): Promise<PageLine[]> {
  const [pdfjs, { vectorLinesFromOperators }] = await loadLineModules();
  const operators = await page.getOperatorList({ annotationMode: pdfjs.AnnotationMode.DISABLE });
  return vectorLinesFromOperators(operators, page.getViewport({ scale: 1 }), pdfjs.OPS, pdfjs.Util as never, limit);
}

/** A PDF page's strokes, written text and AutoCAD text, each read once for the readers of one area. */
export type PageReads = { lines: (limit?: number) => Promise<PageLine[]>; written: () => Promise<PageToken[]>; autocad: () => Promise<PageToken[]> };

export function pageReads(page: PlanPdfPage): PageReads {
  const walks: { limit: number; lines: Promise<PageLine[]> }[] = [];
  let written: Promise<PageToken[]> | undefined;
  let autocad: Promise<PageToken[]> | undefined;
  return {
    async lines(limit) {
      const wanted = limit ?? (await loadLineModules())[1].DEFAULT_LINE_LIMIT;
      // A walk stops once past its limit: one that kept no more than `wanted` segments never stopped under `wanted` either.
      for (const walk of walks) {
        if (walk.limit < wanted) continue;
        const lines = await walk.lines;
        if (walk.limit === wanted || lines.length <= wanted) return lines;
      }
      const lines = pageVectorLines(page, wanted);
      walks.push({ limit: wanted, lines });
      return lines;
    },
    written: () => (written ??= pageWrittenText(page)),
    autocad: () => (autocad ??= pageAutocadText(page)),
  };
}

/** The tokens of a PDF page's written text, boxes in viewport points. */
export async function pageWrittenText(page: PlanPdfPage): Promise<PageToken[]> {
  const viewport = page.getViewport({ scale: 1 });
  const tokens: PageToken[] = [];
  const reader = page.streamTextContent().getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    for (const item of value?.items ?? []) {
      const { str, width, height, transform } = (item ?? {}) as { str?: unknown; width?: unknown; height?: unknown; transform?: unknown };
      const matrix = finiteNumbers(transform, 6);
      if (typeof str !== 'string' || str.trim() === '' || !matrix || typeof width !== 'number' || typeof height !== 'number') continue;
      const box = textItemBox({ width, height, transform: matrix }, viewport.transform);
      if (box.every(Number.isFinite)) tokens.push({ text: str, box, method: 'native', confidence: null });
    }
  }
  return tokens;
}

/** The text annotations AutoCAD leaves in exported PDFs, as tokens in viewport points. */
export async function pageAutocadText(page: PlanPdfPage): Promise<PageToken[]> {
  const viewport = page.getViewport({ scale: 1 });
  const tokens: PageToken[] = [];
  for (const annotation of await page.getAnnotations()) {
    const { titleObj, title, contentsObj, contents, rect } = (annotation ?? {}) as Record<string, unknown>;
    const titleText = (titleObj as { str?: unknown } | undefined)?.str ?? title;
    const contentText = (contentsObj as { str?: unknown } | undefined)?.str ?? contents;
    const corners = finiteNumbers(rect, 4);
    if (titleText !== AUTOCAD_TEXT_TITLE || typeof contentText !== 'string' || !corners) continue;
    const text = contentText.replace(/\s+/g, ' ').trim();
    if (!text) continue;
    const [x0, y0] = viewport.convertToViewportPoint(corners[0], corners[1]);
    const [x1, y1] = viewport.convertToViewportPoint(corners[2], corners[3]);
    tokens.push({ text, box: orderedBox(x0, y0, x1, y1), method: 'native', confidence: null });
  }
  return tokens;
}

type RecognisedWord = { text?: unknown; confidence?: unknown; bbox?: { x0?: unknown; y0?: unknown; x1?: unknown; y1?: unknown } };
type RecognitionResult = { blocks?: { paragraphs?: { lines?: { words?: RecognisedWord[] }[] }[] }[] | null };

/** The words of a text recognition result as tokens in page points. */
export function ocrWords(result: RecognitionResult, offsetX: number, offsetY: number, scale: number): PageToken[] {
  const tokens: PageToken[] = [];
  for (const block of result.blocks ?? [])
    for (const paragraph of block.paragraphs ?? [])
      for (const line of paragraph.lines ?? [])
        for (const word of line.words ?? []) {
          const bounds = finiteNumbers([word.bbox?.x0, word.bbox?.y0, word.bbox?.x1, word.bbox?.y1], 4);
          if (typeof word.text !== 'string' || !bounds) continue;
          const [x0, y0, x1, y1] = bounds.map((value, index) => (index % 2 === 0 ? offsetX : offsetY) + value / scale);
          const confidence = typeof word.confidence === 'number' && Number.isFinite(word.confidence) ? Math.max(0, Math.min(100, word.confidence)) : 0;
          tokens.push({ text: word.text, box: orderedBox(x0, y0, x1, y1), method: 'ocr', confidence });
        }
  return tokens;
}

/** One line of a documentary block cleaned of its Markdown marks; empty when nothing is left. */
export function cleanDocumentaryLine(line: string): string {
  const text = line
    .replace(/\|/g, ' ')
    .replace(/\*\*|__|`|\$/g, '')
    .replace(/^\s*(?:#{1,6}|[-*•>])\s+/u, '');
  return /^[\s:-]*$/.test(text) ? '' : text.trim();
}

/** The words of a documentary OCR payload (one piece or its `tiles`), placed in viewport points. */
export function documentaryTokens(payload: unknown, viewport: PageViewport): PageToken[] {
  const record = (payload ?? {}) as { tiles?: unknown };
  const pieces = Array.isArray(record.tiles) ? record.tiles : [payload];
  const tokens: PageToken[] = [];
  for (const piece of pieces) {
    const { width, height, rect, blocks } = (piece ?? {}) as { width?: unknown; height?: unknown; rect?: unknown; blocks?: unknown };
    if (!(typeof width === 'number' && width > 0 && Number.isFinite(width)) || !(typeof height === 'number' && height > 0 && Number.isFinite(height))) continue;
    const corners = finiteNumbers(rect, 4);
    const target = corners
      ? orderedBox(...(viewport.convertToViewportPoint(corners[0], corners[1]) as [number, number]), ...(viewport.convertToViewportPoint(corners[2], corners[3]) as [number, number]))
      : ([0, 0, viewport.width, viewport.height] as Box);
    const scaleX = (target[2] - target[0]) / width;
    const scaleY = (target[3] - target[1]) / height;
    for (const block of Array.isArray(blocks) ? blocks.slice(0, MAX_PAYLOAD_BLOCKS) : []) {
      const { bounds, text } = (block ?? {}) as { bounds?: unknown; text?: unknown };
      const area = finiteNumbers(bounds, 4);
      if (!area || !(area[2] > area[0]) || !(area[3] > area[1]) || typeof text !== 'string') continue;
      const [x0, y0, x1, y1] = [target[0] + area[0] * scaleX, target[1] + area[1] * scaleY, target[0] + area[2] * scaleX, target[1] + area[3] * scaleY];
      const lines = text.split(/\r?\n/).map(cleanDocumentaryLine).filter(Boolean);
      const lineHeight = (y1 - y0) / Math.max(1, lines.length);
      lines.forEach((line, row) => {
        const words = line.split(/\s+/).filter(Boolean);
        const characters = words.reduce((sum, word) => sum + [...word].length, 0) + words.length - 1;
        const characterWidth = (x1 - x0) / characters;
        let before = 0;
        for (const word of words) {
          const length = [...word].length;
          const top = y0 + row * lineHeight;
          tokens.push({ text: word, box: [x0 + before * characterWidth, top, x0 + (before + length) * characterWidth, top + lineHeight], method: 'ocr', confidence: null, reused: true });
          before += length + 1;
        }
      });
    }
  }
  return tokens;
}

const DUPLICATE_DISTANCE = 8;

function duplicates(kept: PageToken, token: PageToken): boolean {
  if (!(Math.abs(kept.box[0] - token.box[0]) < DUPLICATE_DISTANCE && Math.abs(kept.box[1] - token.box[1]) < DUPLICATE_DISTANCE)) return false;
  if (kept.text === token.text) return true;
  const [a, b] = [kept.text.toLowerCase(), token.text.toLowerCase()];
  return (a.startsWith(b) || b.startsWith(a)) && Math.min(kept.box[2], token.box[2]) > Math.max(kept.box[0], token.box[0]);
}

const confidenceOf = (token: PageToken) => token.confidence ?? 100;

/** The tokens without the words read twice; of two readings the longer text, or the surer one, is kept. */
export function dedupeTokens(tokens: readonly PageToken[]): PageToken[] {
  const kept: PageToken[] = [];
  // Positions of kept tokens by 8-point cell of their top-left corner: duplicates lie in the 3 × 3 cells around.
  const cells = new Map<number, number[]>();
  const cellOf = (x: number, y: number) => Math.floor(x / DUPLICATE_DISTANCE) * 4_194_304 + Math.floor(y / DUPLICATE_DISTANCE);
  const file = (position: number) => {
    const key = cellOf(kept[position].box[0], kept[position].box[1]);
    const cell = cells.get(key);
    if (cell) cell.push(position);
    else cells.set(key, [position]);
  };
  const unfile = (position: number) => {
    const cell = cells.get(cellOf(kept[position].box[0], kept[position].box[1]))!;
    cell.splice(cell.indexOf(position), 1);
  };
  for (const token of tokens) {
    const [x, y, x1, y1] = token.box;
    if (!(Math.abs(x) <= 1e9 && Math.abs(y) <= 1e9 && Number.isFinite(x1) && Number.isFinite(y1))) continue;
    const [column, row] = [Math.floor(x / DUPLICATE_DISTANCE), Math.floor(y / DUPLICATE_DISTANCE)];
    let match = -1;
    for (let dx = -1; dx <= 1; dx++)
      for (let dy = -1; dy <= 1; dy++) {
        const cell = cells.get((column + dx) * 4_194_304 + row + dy);
        if (cell) for (const position of cell) if ((match < 0 || position < match) && duplicates(kept[position], token)) match = position;
      }
    if (match < 0) {
      kept.push(token);
      file(kept.length - 1);
      continue;
    }
    const current = kept[match];
    if (token.text.length > current.text.length || (token.text.length === current.text.length && confidenceOf(token) > confidenceOf(current))) {
      unfile(match);
      kept[match] = token;
      file(match);
    }
  }
  return kept;
}
