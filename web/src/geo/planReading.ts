// The analysis run of plan pages: each selected page and region read as
// cheaply as possible (the library's index, the documentary words, the PDF's
// text and paths, then tiled text recognition whose tiles are cached), the two
// line-diagram readers tried before the generic recognition, and the coverage
// and warnings of the run. Nothing is written but cache entries.

import { geoClient, type LibraryIndex } from '../api/geo';
import { ocrWorker } from '../components/ocrWorker';
import { assembleCantonDiagram, readCantonDiagramPage, splitBulletRuns, type CantonReading, MAX_DIAGRAM_LINES } from './cantonDiagram';
import { recognisePlanPage } from './genericRecognition';
import type { GeoObject } from './model';
import { dedupeTokens, documentaryTokens, ocrWords, pageReads, type PageReads, type PageViewport, type PlanPdfPage } from './pageExtraction';
import { cleanPixelsForSecondPass, obliqueLinesOfPixels, type MutablePixels } from './pictureStrokes';
import { cropCacheKey, markReusedDocumentaryText, readDrawnWords, tileCacheKey, type DrawnWord } from './planAnalysis';
import { GeoRefusal } from './planChecks';
import { decodePicture, recogniseWorkbookSheet, type Inspection } from './planSources';
import { geoProposalSummary, shiftedDown, stackBelowObjects } from './proposals';
import { centreX, centreY, finiteBox, finiteLine, passing } from './readingBoxes';
import type { AnalysisResult, CoverageEntry } from './readingRecords';
import { checkGeoRegions, clipReadingToRegion, rasterStrokes, readTracksAndBoundaries, type Box, type PageLine, type PageReading, type PageToken, type Region } from './reconstruction';
import { assembleTickDiagram, readTickDiagramPage, type TickReading } from './tickDiagram';

export const RUN_CANCELLED = 'Analyse annulée. Les tuiles terminées restent disponibles pour la reprise.';
export const RECOGNITION_CANCELLED = 'Analyse annulée. Reprise disponible depuis les tuiles terminées.';
export const RECOGNITION_TIMEOUT = 'Délai OCR dépassé (90 s par tuile).';
export const TOO_MANY_TILES = 'Zone trop grande : sélectionnez une zone plus petite (160 tuiles maximum).';
export const NOTHING_FOUND = 'Aucun objet reconnu dans cette sélection. Essayez une autre page ou une zone plus précise.';
export const PARTIAL_READING = 'Reconnaissance partielle : toutes les propositions demandent une revue. Les zones non sélectionnées ne sont pas analysées.';
export const MAX_RUN_TILES = 160;
export const RECOGNITION_MILLISECONDS = 90_000;

export const METHODS = {
  sheetWithPictures: 'cellules + OCR images',
  sheet: 'cellules',
  cantonWritten: 'schéma TELV : texte AutoCAD + traits du PDF, sans OCR',
  cantonDrawn: 'schéma TELV : traits du PDF + OCR du poste',
  tickWithCantons: 'schéma TELV au texte dessiné : traits du PDF + OCR du poste',
  tick: 'schéma QORN : traits du PDF + OCR du poste',
  genericReused: 'texte natif + OCR des Données d’entrée (repris) + géométrie',
  generic: 'texte natif + OCR local + géométrie',
} as const;

type Mode = '7' | '8' | '11';
type RecognitionResult = Parameters<typeof ocrWords>[0];
type PdfPage = PlanPdfPage & { cleanup?: () => unknown };
/** What a tile or crop is drawn from: a PDF page or a picture (page points are its pixels). */
export type Drawable = { page: PdfPage } | { picture: CanvasImageSource };

/** The drawing and recognition the run needs from the web view; the tests give their own. */
export type PageEngine = {
  /** A canvas of `box` (page points) at `scale` on white, with `margin` pixels of white around. */
  render: (from: Drawable, box: Box, scale: number, margin: number) => Promise<HTMLCanvasElement>;
  /** The whole picture on a canvas at `scale`. */
  drawPicture: (picture: CanvasImageSource, width: number, height: number, scale: number) => HTMLCanvasElement;
  pixels: (canvas: HTMLCanvasElement) => MutablePixels | null;
  putPixels: (canvas: HTMLCanvasElement, pixels: MutablePixels) => void;
  /** Recognition of a canvas drawn at `dotsPerInch` (72 a page point). */
  recognise: (canvas: HTMLCanvasElement, mode: Mode, digitsOnly: boolean, dotsPerInch: number) => Promise<RecognitionResult>;
  /** Whether a PDF page paints a picture (image, inline image or image mask). */
  paintsPictures: (page: PdfPage) => Promise<boolean>;
  cancelRender: () => void;
  terminate: () => void;
};

export type WordProvider = () => Promise<PageToken[] | null>;

const toTokens = (words: readonly DrawnWord[]): PageToken[] => words.map((word) => ({ text: word.text, box: [...word.box] as Box, method: 'ocr', confidence: null }));
const horizontalLong = (lines: readonly PageLine[], width: number) => lines.filter((line) => Math.abs(line.y - line.y2) < 0.5 && Math.abs(line.x2 - line.x) > 0.05 * width).length;
const inPoints = (region: Region, width: number, height: number): Box => [region[0] * width, region[1] * height, region[2] * width, region[3] * height];
const within = (box: Box, x: number, y: number) => x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
const cornerIn = (token: PageToken, box: Box) => within(box, token.box[0], token.box[1]);
const centreIn = (token: PageToken, box: Box) => within(box, centreX(token.box), centreY(token.box));

/** The canton diagram of a page limited to a region, or null; without a provider only AutoCAD text is read. */
export async function readCantonDiagram(page: PdfPage, region: Region, provider?: WordProvider, reads: PageReads = pageReads(page)): Promise<CantonReading | null> {
  const viewport = page.getViewport({ scale: 1 });
  let tokens = await reads.autocad();
  let lines: PageLine[] | null = null;
  let ocr = false;
  if (tokens.length < 50) {
    if (!provider) return null;
    lines = await reads.lines(MAX_DIAGRAM_LINES);
    if (horizontalLong(lines, viewport.width) < 2) return null;
    const words = await provider();
    if (!words || words.length === 0) return null;
    tokens = splitBulletRuns(words);
    ocr = true;
  }
  const reading = readCantonDiagramPage([...tokens, ...(await reads.written())], lines ?? (await reads.lines()), viewport.width);
  if (!reading) return null;
  const box = inPoints(region, viewport.width, viewport.height);
  const anchors = [...reading.anchors].sort((a, b) => a.pk - b.pk);
  return {
    ...reading,
    ocr,
    items: reading.items.filter((item) => item.tokens.some((token) => centreIn(token, box))),
    cantons: reading.cantons.filter((canton) => {
      const anchor = anchors.find((entry) => entry.pk >= canton.from);
      return !anchor || (anchor.x >= box[0] && anchor.x <= box[2]);
    }),
  };
}

/** The tick diagram of a page limited to a region, or null; its canton items join as installations. */
export async function readTickDiagram(page: PdfPage, region: Region, provider: WordProvider, reads: PageReads = pageReads(page)): Promise<TickReading | null> {
  const viewport = page.getViewport({ scale: 1 });
  const lines = await reads.lines(MAX_DIAGRAM_LINES);
  if (horizontalLong(lines, viewport.width) < 2) return null;
  const words = await provider();
  if (!words || words.length === 0) return null;
  const box = inPoints(region, viewport.width, viewport.height);
  // The page reading answers null without a track pair in the region.
  const reading = readTickDiagramPage(words, lines, viewport.width, viewport.height, box);
  if (!reading) return null;
  const cantons = readCantonDiagramPage(splitBulletRuns(words), lines, viewport.width);
  if (cantons && reading.joints.length === 0) return null;
  const installations = (cantons?.items ?? [])
    .filter((item) => item.kind !== 'zone')
    .map((item) => ({ kind: 'installation' as const, label: item.label, pk: item.pk, x: item.x, side: item.side === 'V2' ? ('V2' as const) : ('V1' as const), tokens: item.tokens }));
  const inX = (x: number) => x >= box[0] && x <= box[2];
  return {
    ...reading,
    joints: reading.joints.filter((joint) => inX(joint.x)),
    zones: reading.zones.filter((zone) => centreIn(zone.token, box)),
    crossovers: reading.crossovers.filter((crossover) => inX(crossover.v1.x) && inX(crossover.v2.x)),
    items: [...reading.items, ...installations].filter((item) => item.tokens.some((token) => centreIn(token, box))),
    telv: cantons !== null,
  };
}

// The browser's engine ------------------------------------------------------------------

/** Canvases, PDF.js rendering and one text-recognition engine, started on first use. */
export function browserPageEngine(): PageEngine {
  const ocr = ocrWorker();
  let rendering: { cancel: () => void } | null = null;
  const whiteCanvas = (width: number, height: number) => {
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.ceil(width));
    canvas.height = Math.max(1, Math.ceil(height));
    const context = canvas.getContext('2d', { willReadFrequently: true })!;
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    return canvas;
  };
  return {
    async render(from, box, scale, margin) {
      const [width, height] = [(box[2] - box[0]) * scale, (box[3] - box[1]) * scale];
      const canvas = whiteCanvas(width + 2 * margin, height + 2 * margin);
      const context = canvas.getContext('2d')!;
      try {
        if ('picture' in from) context.drawImage(from.picture, box[0], box[1], box[2] - box[0], box[3] - box[1], margin, margin, width, height);
        else {
          const { loadPdfLibrary } = await import('../components/pdfLibrary');
          const { pdfjs } = await loadPdfLibrary();
          const page = from.page as unknown as import('pdfjs-dist/legacy/build/pdf.mjs').PDFPageProxy;
          const task = page.render({
            canvas,
            canvasContext: context,
            viewport: page.getViewport({ scale }),
            transform: [1, 0, 0, 1, margin - box[0] * scale, margin - box[1] * scale],
            annotationMode: pdfjs.AnnotationMode.DISABLE,
            background: '#ffffff',
          } as never);
          rendering = task;
          await task.promise;
        }
        return canvas;
      } catch (failure) {
        canvas.width = 0;
        canvas.height = 0;
        throw failure;
      } finally {
        rendering = null;
      }
    },
    drawPicture(picture, width, height, scale) {
      const canvas = whiteCanvas(width * scale, height * scale);
      canvas.getContext('2d')!.drawImage(picture, 0, 0, canvas.width, canvas.height);
      return canvas;
    },
    pixels: (canvas) => canvas.getContext('2d', { willReadFrequently: true })?.getImageData(0, 0, canvas.width, canvas.height) ?? null,
    putPixels: (canvas, pixels) => canvas.getContext('2d')!.putImageData(pixels as ImageData, 0, 0),
    async recognise(canvas, mode, digitsOnly, dotsPerInch) {
      // The resolution given, the engine does not estimate it (and log it as an error).
      const { data } = await ocr.recognise(canvas, { tessedit_pageseg_mode: mode as never, tessedit_char_whitelist: digitsOnly ? '0123456789' : '', user_defined_dpi: String(dotsPerInch) });
      return data as unknown as RecognitionResult;
    },
    async paintsPictures(page) {
      const { loadPdfLibrary } = await import('../components/pdfLibrary');
      const { pdfjs } = await loadPdfLibrary();
      const { fnArray } = await page.getOperatorList({ annotationMode: pdfjs.AnnotationMode.DISABLE });
      const painting = new Set<number>([pdfjs.OPS.paintImageXObject, pdfjs.OPS.paintInlineImageXObject, pdfjs.OPS.paintImageMaskXObject]);
      return Array.prototype.some.call(fnArray, (operation: number) => painting.has(operation));
    },
    cancelRender: () => rendering?.cancel(),
    terminate: () => ocr.terminate(),
  };
}

// The run --------------------------------------------------------------------------------

type Progress = (text: string, done: number, total: number) => void;
type IndexBlock = { page?: unknown; text?: unknown; bounds?: unknown; method?: unknown; confidence?: unknown };
type TileEntry = { tokens: PageToken[]; lines: PageLine[] };

const released = (canvas: HTMLCanvasElement) => {
  canvas.width = 0;
  canvas.height = 0;
};

/** A cached value read back as tokens and lines, whatever was stored. */
function tileEntry(value: unknown): TileEntry | null {
  if (typeof value !== 'object' || value === null) return null;
  const { tokens, lines } = value as { tokens?: unknown; lines?: unknown };
  if (!Array.isArray(tokens) || !Array.isArray(lines)) return null;
  // Entries as written hold finite strokes only: their array is kept as it is.
  return { tokens: storedTokens(tokens), lines: passing(lines, finiteLine) as PageLine[] };
}

const STORED_TOKEN_MEMBERS = ['text', 'box', 'method', 'confidence'];

/** Whether a value read back is already a token as this code stores it: its members alone, in their order, each valid. */
function storedAsWritten(value: Record<string, unknown>, method: unknown, confidence: unknown): boolean {
  if (!(method === 'native' || method === 'cell' || method === 'ocr') || !(confidence === null || (typeof confidence === 'number' && Number.isFinite(confidence)))) return false;
  let member = 0;
  for (const name in value) if (name !== STORED_TOKEN_MEMBERS[member++]) return false;
  return member === STORED_TOKEN_MEMBERS.length;
}

function storedTokens(values: readonly unknown[]): PageToken[] {
  const tokens: PageToken[] = [];
  for (const value of values) {
    const { text, box, method, confidence } = (value ?? {}) as Record<string, unknown>;
    if (typeof text !== 'string' || !finiteBox(box)) continue;
    // Values read back are the run's own: one as written is kept rather than copied (a page reads thousands).
    if (storedAsWritten(value as Record<string, unknown>, method, confidence)) tokens.push(value as PageToken);
    else tokens.push({ text, box: [box[0], box[1], box[2], box[3]], method: method === 'native' || method === 'cell' ? method : 'ocr', confidence: typeof confidence === 'number' && Number.isFinite(confidence) ? confidence : null });
  }
  return tokens;
}

/** The tile boxes over a region, row by row, each clipped to it. */
export function regionTiles(box: Box, scale: number): Box[] {
  const side = 1700 / scale;
  const step = side - 100 / scale;
  const starts = (from: number, to: number) => {
    const list = [from];
    while (list[list.length - 1] + side < to) list.push(list[list.length - 1] + step);
    return list;
  };
  const tiles: Box[] = [];
  for (const y of starts(box[1], box[3])) for (const x of starts(box[0], box[2])) tiles.push([x, y, Math.min(x + side, box[2]), Math.min(y + side, box[3])]);
  return tiles;
}

/** The render scale of a page: 4 for panoramic PDF pages, 2.5 for others, at most 1.5 for pictures. */
export function renderScale(width: number, height: number, picture: boolean): number {
  if (picture) return Math.min(1.5, 4000 / Math.max(width, height));
  return width / height > 5 ? 4 : 2.5;
}

class PlanRun {
  tiles = 0;
  readonly reusedPages = new Set<number>();
  index: LibraryIndex | null = null;
  documentPages: Record<string, unknown> = {};
  region: Region = [0, 0, 1, 1];

  constructor(
    readonly projectId: string,
    readonly inspection: Inspection,
    readonly signal: AbortSignal,
    readonly progress: Progress,
    readonly engine: PageEngine,
  ) {}

  get source() {
    return this.inspection.source;
  }

  check() {
    if (this.signal.aborted) throw new GeoRefusal(RUN_CANCELLED);
  }

  async cached(key: string): Promise<unknown> {
    return (await geoClient.cache(this.projectId, key, null)) ?? null;
  }

  async store(key: string, value: unknown) {
    await geoClient.cache(this.projectId, key, value);
  }

  /** The words of a canvas in page points, raced against the abort signal and 90 seconds. */
  async recogniseCanvas(canvas: HTMLCanvasElement, offsetX: number, offsetY: number, scale: number, mode: Mode = '11', digitsOnly = false): Promise<PageToken[]> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let onAbort: (() => void) | undefined;
    try {
      const result = await Promise.race([
        this.engine.recognise(canvas, mode, digitsOnly, Math.round(72 * scale)),
        new Promise<never>((_, reject) => {
          onAbort = () => reject(new GeoRefusal(RECOGNITION_CANCELLED));
          if (this.signal.aborted) onAbort();
          this.signal.addEventListener('abort', onAbort);
        }),
        new Promise<never>((_, reject) => {
          timer = setTimeout(() => {
            this.engine.terminate();
            reject(new GeoRefusal(RECOGNITION_TIMEOUT));
          }, RECOGNITION_MILLISECONDS);
        }),
      ]);
      return ocrWords(result, offsetX, offsetY, scale);
    } finally {
      clearTimeout(timer);
      if (onAbort) this.signal.removeEventListener('abort', onAbort);
    }
  }

  /** The words of a small box, read once and cached. */
  async readCrop(from: Drawable, pageNumber: number, box: Box, mode: Mode, digitsOnly: boolean, forcedScale?: number): Promise<PageToken[]> {
    const [width, height] = [box[2] - box[0], box[3] - box[1]];
    if (!(width > 0 && height > 0)) return [];
    this.check();
    const scale = Math.min(forcedScale ?? (mode === '7' ? 2.5 : 6), 4096 / Math.max(width, height), Math.sqrt(4_000_000 / (width * height)));
    const key = cropCacheKey(this.source, pageNumber, box, mode, digitsOnly, forcedScale);
    const found = await this.cached(key);
    if (Array.isArray(found)) return storedTokens(found);
    const margin = digitsOnly ? 20 : 0;
    const canvas = await this.engine.render(from, box, scale, margin);
    try {
      const words = await this.recogniseCanvas(canvas, box[0] - margin / scale, box[1] - margin / scale, scale, mode, digitsOnly);
      await this.store(key, words);
      return words;
    } finally {
      released(canvas);
    }
  }

  indexBlocks(pageNumber: number): IndexBlock[] | null {
    const index = this.index;
    if (!index || index.sourceSha !== this.source.hash || !Array.isArray(index.pages) || !index.pages.includes(pageNumber)) return null;
    return Array.isArray(index.blocks) ? (index.blocks as IndexBlock[]).filter((block) => block?.page === pageNumber) : [];
  }

  /** The words and strokes of the current region of a page or picture. */
  async readPageContent(pageNumber: number, page: PdfPage | null, picture: HTMLImageElement | null, picturePath?: string, label?: string, reads = page ? pageReads(page) : null): Promise<PageReading> {
    const viewport: PageViewport | null = page ? page.getViewport({ scale: 1 }) : null;
    const width = viewport ? viewport.width : (picture?.naturalWidth ?? 0);
    const height = viewport ? viewport.height : (picture?.naturalHeight ?? 0);
    const box = inPoints(this.region, width, height);
    const name = this.source.name;
    const pageName = `page ${pageNumber}`;
    // The page's own strokes are shared with the diagram readers: added to, they are copied.
    let lines: PageLine[] = reads ? await reads.lines() : [];
    let tokens: PageToken[] = reads ? [...(await reads.written()), ...(await reads.autocad())] : [];
    const blocks = page ? this.indexBlocks(pageNumber) : null;
    if (blocks) {
      this.progress(`${name} · ${pageName} · index serveur vérifié`, 1, 1);
      tokens = blocks.flatMap((block) => {
        if (typeof block.text !== 'string' || !finiteBox(block.bounds)) return [];
        const token: PageToken = {
          text: block.text,
          box: [...block.bounds] as Box,
          method: typeof block.method === 'string' && /ocr/i.test(block.method) ? 'ocr' : 'native',
          confidence: typeof block.confidence === 'number' && Number.isFinite(block.confidence) ? block.confidence : null,
        };
        return cornerIn(token, box) ? [token] : [];
      });
      return clipReadingToRegion({ width, height, lines, tokens }, this.region);
    }
    const documentary = viewport ? documentaryTokens(this.documentPages[String(pageNumber)], viewport) : [];
    if (documentary.length > 0) {
      this.reusedPages.add(pageNumber);
      this.progress(`${name} · ${pageName} · texte OCR des Données d’entrée réutilisé`, 1, 1);
      tokens = [...tokens, ...documentary.filter((word) => !tokens.some((token) => near(token, word)))];
    }
    if (picture) {
      const scale = Math.min(1, 1800 / width, Math.sqrt(4_000_000 / (width * height)));
      const canvas = this.engine.drawPicture(picture, width, height, scale);
      const pixels = this.engine.pixels(canvas);
      if (pixels) lines = [...lines, ...obliqueLinesOfPixels(pixels, scale)];
      released(canvas);
    }
    const pictures = picture ? true : await this.engine.paintsPictures(page!);
    const scale = renderScale(width, height, picture !== null);
    const tiles = regionTiles(box, scale);
    this.tiles += tiles.length;
    if (this.tiles > MAX_RUN_TILES) throw new GeoRefusal(TOO_MANY_TILES);
    const written = tokens;
    const from: Drawable = picture ? { picture } : { page: page! };
    const withWords = documentary.length > 0;
    const found: PageToken[] = [];
    const tileLines: PageLine[][] = [];
    for (const [index, tile] of tiles.entries()) {
      this.check();
      this.progress(`${name} · ${label ?? pageName} · zone ${index + 1}/${tiles.length}`, index, tiles.length);
      const inTile = written.filter((token) => cornerIn(token, tile));
      if (!pictures && inTile.some((token) => /[\p{L}\p{N}]/u.test(token.text))) continue;
      const entry = await this.tileContent(from, pageNumber, picturePath, tile, scale, withWords);
      for (const word of entry.tokens) if (!inTile.some((token) => near(token, word))) found.push(word);
      tileLines.push(entry.lines);
    }
    const allLines = lines.concat(...tileLines);
    tokens = dedupeTokens([...written, ...found]);
    if (page && width / height > 5 && !withWords) tokens = await this.refinePanoramic(from, pageNumber, { width, height, lines: allLines, tokens }, box);
    return clipReadingToRegion({ width, height, lines: allLines, tokens: tokens.filter((token) => cornerIn(token, box)) }, this.region);
  }

  /** The small digits, zone names and post numbers of a panoramic page read again from crops of their boxes. */
  async refinePanoramic(from: Drawable, pageNumber: number, reading: PageReading, region: Box): Promise<PageToken[]> {
    let tokens = reading.tokens;
    const objects = readTracksAndBoundaries(this.source, pageNumber, reading, '');
    const trackLines = objects.filter((object) => object.kind === 'track').map((track) => track.evidence[0]?.box?.[1] ?? NaN).filter(Number.isFinite).sort((a, b) => a - b);
    const joints = objects.filter((object) => object.kind === 'joint').flatMap((joint) => (finiteBox(joint.evidence[0]?.box) ? [joint.evidence[0].box as Box] : []));
    const crop = (box: Box): Box => [Math.max(region[0], box[0] - 1), Math.max(region[1], box[1] - 1), Math.min(region[2], box[2] + 1), Math.min(region[3], box[3] + 1)];
    const read = (box: Box, mode: Mode, digits: boolean, scale?: number) => this.readCrop(from, pageNumber, crop(box), mode, digits, scale);
    const height = (token: PageToken) => token.box[3] - token.box[1];
    const replace = (old: PageToken, fresh: PageToken) => (tokens = tokens.map((token) => (token === old ? fresh : token)));
    const sure = (word: PageToken, pattern: RegExp, confidence: number) => pattern.test(word.text) && (word.confidence ?? 0) >= confidence;
    if (trackLines.length === 2) {
      const between = (token: PageToken) => token.box[1] > trackLines[0] && token.box[3] < trackLines[1];
      for (const token of tokens.filter((entry) => between(entry) && height(entry) >= 9 && height(entry) <= 15 && entry.box[2] - entry.box[0] < 35).slice(0, 60)) {
        const h = height(token);
        const box: Box = token.box[2] - token.box[0] > 1.7 * h ? [token.box[0] + h, token.box[1], token.box[2], token.box[3]] : token.box;
        const found = (await read(box, '7', true)).find((word) => sure(word, /^\d{2,3}$/, 85));
        if (found) tokens = [...tokens.filter((entry) => !(Math.abs(entry.box[0] - token.box[0]) <= 2 && Math.abs(entry.box[1] - token.box[1]) <= 2)), found];
      }
      for (const token of tokens.filter((entry) => between(entry) && height(entry) >= 6 && height(entry) <= 9 && /^(?:=|[#=e•▪■][\d/]?)$/u.test(entry.text)).slice(0, 80)) {
        const box: Box = [token.box[2] - 0.7 * height(token), token.box[1], token.box[2], token.box[3]];
        const line = await read(box, '7', true);
        const found = (await read(box, '8', true, 6)).find((word) => sure(word, /^[1-9]$/, 60) && line.some((other) => other.text === word.text));
        if (found) replace(token, found);
      }
    }
    const nearJoint = (token: PageToken) => joints.some((joint) => Math.abs(centreX(token.box) - centreX(joint)) <= 18 && Math.abs(centreY(token.box) - centreY(joint)) <= 14);
    for (const token of tokens.filter((entry) => /^[\d.,|]+$/.test(entry.text) && height(entry) >= 6 && height(entry) <= 10 && nearJoint(entry)).slice(0, 100)) {
      const [first, second] = [await read(token.box, '7', true, 2.5), await read(token.box, '7', true, 4)];
      const results = [...first, ...second];
      if (!first.some((word) => second.some((other) => other.text === word.text))) results.push(...(await read(token.box, '7', true, 3)));
      const confident = results.filter((word) => (word.confidence ?? 0) >= 85);
      const found = confident.find((word) => /^\d{2,3}$/.test(word.text) && results.filter((other) => other.text === word.text).length >= 2);
      if (found && confident.every((word) => word.text === found.text)) replace(token, found);
    }
    for (const token of tokens.filter((entry) => /^[z2]\d{4}[a-z]*$/i.test(entry.text)).slice(0, 100)) {
      const found = (await read(token.box, '8', false)).find((word) => /^z\d{3,8}[a-z]*$/i.test(word.text));
      if (found) tokens = [...tokens, found];
    }
    for (const token of tokens.filter((entry) => /^poste$/i.test(entry.text)).slice(0, 10)) {
      const h = height(token);
      const row = tokens.filter((entry) => Math.abs(entry.box[1] - token.box[1]) <= h && entry.box[0] >= token.box[0] && entry.box[0] <= token.box[0] + 15 * h);
      if (!row.some((entry) => /^sei$/i.test(entry.text))) continue;
      const union: Box = [Math.min(...row.map((entry) => entry.box[0])), Math.min(...row.map((entry) => entry.box[1])), Math.max(...row.map((entry) => entry.box[2])), Math.max(...row.map((entry) => entry.box[3]))];
      const words = await read(union, '7', false);
      const joined = words.findIndex((word) => /^poste\d+$/i.test(word.text));
      const apart = words.findIndex((word, index) => /^poste$/i.test(word.text) && /^\d+$/.test(words[index + 1]?.text ?? ''));
      if (joined < 0 && apart < 0) continue;
      const area = crop(union);
      const results = words.flatMap((word) => {
        const match = /^(poste)(\d+)$/i.exec(word.text);
        if (!match) return [word];
        const cut = word.box[0] + ((word.box[2] - word.box[0]) * 5) / (5 + match[2].length);
        return [
          { ...word, text: match[1], box: [word.box[0], word.box[1], cut, word.box[3]] as Box },
          { ...word, text: match[2], box: [cut, word.box[1], word.box[2], word.box[3]] as Box },
        ];
      });
      tokens = [...tokens.filter((entry) => !(entry.box[0] >= area[0] && entry.box[1] >= area[1] && entry.box[2] <= area[2] && entry.box[3] <= area[3])), ...results];
    }
    return tokens;
  }

  async tileContent(from: Drawable, pageNumber: number, picturePath: string | undefined, tile: Box, scale: number, withWords: boolean): Promise<TileEntry> {
    const key = tileCacheKey(this.source, pageNumber, picturePath, tile, scale, withWords);
    const stored = tileEntry(await this.cached(key));
    if (stored) return stored;
    const canvas = await this.engine.render(from, tile, scale, 0);
    try {
      const pixels = this.engine.pixels(canvas);
      const lines = pixels ? rasterStrokes(pixels, scale, tile[0], tile[1]) : [];
      let tokens: PageToken[] = [];
      if (!withWords) {
        const first = await this.recogniseCanvas(canvas, tile[0], tile[1], scale);
        if (pixels) {
          cleanPixelsForSecondPass(pixels);
          this.engine.putPixels(canvas, pixels);
        }
        this.check();
        tokens = [...first, ...(await this.recogniseCanvas(canvas, tile[0], tile[1], scale))];
      }
      const entry = { tokens, lines };
      await this.store(key, entry);
      return entry;
    } finally {
      released(canvas);
    }
  }
}

const near = (a: PageToken, b: PageToken) => Math.abs(a.box[0] - b.box[0]) < 8 && Math.abs(a.box[1] - b.box[1]) < 8;

/** Reads the chosen pages and regions of an opened source into pending proposals with their coverage and warnings. */
export async function analysePlanPages(
  projectId: string,
  inspection: Inspection,
  pages: number[],
  axis: string,
  region: Region,
  signal: AbortSignal,
  progress: Progress,
  regions?: Record<number, Region[]>,
  engine: PageEngine = browserPageEngine(),
): Promise<AnalysisResult> {
  if (signal.aborted) throw new GeoRefusal('Analyse annulée.');
  const chosen = checkGeoRegions(pages, regions ?? Object.fromEntries(pages.map((page) => [page, [region]])));
  if (pages.some((page) => page > inspection.pages.length)) throw new GeoRefusal('Page inexistante.');
  const run = new PlanRun(projectId, inspection, signal, progress, engine);
  const { source } = inspection;
  const onAbort = () => {
    engine.cancelRender();
    engine.terminate();
  };
  signal.addEventListener('abort', onAbort);
  try {
    if (inspection.pdf) {
      run.index = await geoClient.index(projectId, source.id);
      const asked = pages.filter((page) => inspection.ocrPages.includes(page));
      if (source.document && asked.length > 0) {
        const reply = await geoClient.documentOcr(projectId, source.document.id, source.document.versionId, asked);
        run.documentPages = typeof reply?.pages === 'object' && reply.pages !== null ? (reply.pages as Record<string, unknown>) : {};
      }
    }
    let objects: GeoObject[] = [];
    const coverage: CoverageEntry[] = [];
    const cantons: { page: number; reading: CantonReading }[] = [];
    const ticks: { page: number; reading: TickReading }[] = [];
    for (const pageNumber of pages) {
      for (const area of chosen[pageNumber]) {
        run.check();
        run.region = area;
        const started = performance.now();
        const cover = (method: string, count: number, sheet?: string) =>
          coverage.push({ sourceId: source.id, page: pageNumber, ...(sheet ? { sheet } : {}), region: [...area] as Region, method, count, milliseconds: Math.round(performance.now() - started) });
        if (inspection.sheets) {
          const sheet = inspection.sheets[pageNumber - 1];
          const trackCount = objects.filter((object) => object.kind === 'track').length;
          objects.push(...recogniseWorkbookSheet(source, [sheet], axis).map((object) => shiftedDown(object, 270 * trackCount)));
          for (const image of sheet.images) {
            run.check();
            const picture = await decodePicture(image.data);
            const reading = await run.readPageContent(pageNumber, null, picture, image.path, sheet.name);
            objects.push(...recognisePlanPage(source, pageNumber, reading, axis, image.path, sheet.name));
          }
          cover(sheet.images.length > 0 ? METHODS.sheetWithPictures : METHODS.sheet, sheet.cells.length, sheet.name);
          progress(`${source.name} · ${sheet.name}`, 1, 1);
          continue;
        }
        const page: PdfPage | null = inspection.pdf ? ((await inspection.pdf.getPage(pageNumber)) as unknown as PdfPage) : null;
        try {
          let words: Promise<PageToken[] | null> | null = null;
          const provider: WordProvider = () =>
            (words ??= readDrawnWords(projectId, source, pageNumber, progress).then((drawn) => (drawn ? toTokens(drawn) : null)));
          const reads = page ? pageReads(page) : null;
          if (page && reads) {
            const written = await readCantonDiagram(page, area, undefined, reads);
            if (written) {
              cantons.push({ page: pageNumber, reading: written });
              cover(METHODS.cantonWritten, written.items.length);
              continue;
            }
            run.check();
            const tick = await readTickDiagram(page, area, provider, reads);
            if (tick) {
              ticks.push({ page: pageNumber, reading: tick });
              cover(tick.telv ? METHODS.tickWithCantons : METHODS.tick, tick.joints.length + tick.zones.length + tick.crossovers.length + tick.items.length);
              continue;
            }
            run.check();
            const drawn = await readCantonDiagram(page, area, provider, reads);
            if (drawn) {
              cantons.push({ page: pageNumber, reading: drawn });
              cover(METHODS.cantonDrawn, drawn.items.length);
              continue;
            }
          }
          const reading = await run.readPageContent(pageNumber, page, page ? null : (inspection.image ?? null), undefined, undefined, reads);
          let found = recognisePlanPage(source, pageNumber, reading, axis);
          if (run.reusedPages.has(pageNumber)) found = markReusedDocumentaryText(found, source.document);
          objects = [...objects, ...stackBelowObjects(objects, found)];
          cover(run.reusedPages.has(pageNumber) ? METHODS.genericReused : METHODS.generic, found.length);
        } finally {
          page?.cleanup?.();
          progress(`${source.name} · page ${pageNumber}`, 1, 1);
        }
      }
    }
    if (cantons.length > 0) objects.push(...assembleCantonDiagram(source, cantons, axis));
    if (ticks.length > 0) objects.push(...assembleTickDiagram(source, ticks, axis));
    const warnings = [...(objects.length === 0 ? [NOTHING_FOUND] : []), geoProposalSummary(objects), PARTIAL_READING];
    return { objects, coverage, warnings };
  } catch (failure) {
    // A render cancelled or a worker ended by the abort fails in its own words: the run says it was cancelled.
    if (signal.aborted && !(failure instanceof GeoRefusal)) throw new GeoRefusal(RUN_CANCELLED);
    throw failure;
  } finally {
    signal.removeEventListener('abort', onAbort);
    engine.terminate();
  }
}
