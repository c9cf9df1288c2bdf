// The text layer of an opened PDF, page by page from the best source: the
// server's search index when it covers the page, else the PDF's own text when
// it holds enough characters, else a local recognition of the page's image.
// Each page is computed once; recognitions run one after another.

import type { SearchBlock, SearchIndex } from './searchIndex';

export type TextItem = {
  str: string;
  dir: 'ltr';
  transform: number[];
  width: number;
  height: number;
  fontName: string;
  hasEOL: boolean;
};

export type PageText = { items: TextItem[]; styles: Record<string, unknown>; lang: string | null };

/** What the provider needs of a viewport (PDF.js's PageViewport). */
export type Viewport = { width: number; height: number; convertToPdfPoint(x: number, y: number): number[] };

/** What the provider needs of a page (PDF.js's PDFPageProxy). */
export type ProvidedPage = {
  pageNumber: number;
  getViewport(options: { scale: number }): Viewport;
  getTextContent(options?: object): Promise<{ items: unknown[]; styles: Record<string, unknown>; lang?: string | null }>;
  streamTextContent(options?: object): ReadableStream;
};

export type ProvidedDocument = {
  numPages: number;
  fingerprints: (string | null)[];
  getPage(page: number): Promise<ProvidedPage>;
};

/** A recognised word: its text and box in canvas pixels, last of its line or not. */
export type RecognisedWord = { text: string; box: { x0: number; y0: number; x1: number; y1: number }; endsLine: boolean };

/** The local recognition engine: renders and reads one page at the given scale. */
export type Recogniser = {
  recognise(page: ProvidedPage, scale: number): Promise<RecognisedWord[]>;
  cancel(): void;
  terminate(): void;
};

/** The recognitions kept across openings, by page key. */
export type RecognitionCache = {
  get(key: string): Promise<PageText | undefined>;
  put(key: string, content: PageText): Promise<void>;
  close(): void;
};

export const OWN_TEXT_ENOUGH = 350;
const OCR_FONT = 'ocr';
const OCR_STYLES = { [OCR_FONT]: { fontFamily: 'sans-serif', ascent: 1, descent: 0, vertical: false } };
const READER_CLOSED = 'Reader closed';

export const indexProgress = (index: SearchIndex) => `Index serveur · ${index.pages.length}/${index.totalPages} pages couvertes`;
export const recognitionProgress = (page: number, count: number) => `Reconnaissance locale du texte · page ${page} sur ${count}…`;
export const recognitionKey = (fingerprint: string, page: number) => `fra-v1:${fingerprint}:${page}`;
/** The scale of a recognition: the longer side at most 2400 pixels, never above twice the page. */
export const recognitionScale = (viewport: { width: number; height: number }) => Math.min(2, 2400 / Math.max(viewport.width, viewport.height));

const ocrContent = (items: TextItem[]): PageText => ({ items, styles: OCR_STYLES, lang: 'fr' });

/** The non-blank characters of a page's own text. */
export function ownTextLength(items: unknown[]): number {
  let length = 0;
  for (const item of items) {
    const text = (item as { str?: unknown }).str;
    if (typeof text === 'string') length += text.trim().length;
  }
  return length;
}

/** One item per index block of the page, placed in PDF points through the page's viewport at scale 1. */
export function indexTextContent(blocks: SearchBlock[], viewport: Viewport): PageText {
  const items: TextItem[] = [];
  for (const block of blocks) {
    const [x0, y0, x1, y1] = block.bounds;
    // Blocks are drawn in their own space; the page's may differ (a scan's pixels).
    const sx = block.width > 0 ? viewport.width / block.width : 1;
    const sy = block.height > 0 ? viewport.height / block.height : 1;
    const h = y1 - y0;
    const point = (x: number, y: number) => viewport.convertToPdfPoint(x * sx, y * sy);
    const s = point(x0, y1);
    const c = point(x0 + h, y1);
    const l = point(x0, y0);
    items.push({
      str: `${block.text} `,
      dir: 'ltr',
      transform: [c[0] - s[0], c[1] - s[1], l[0] - s[0], l[1] - s[1], s[0], s[1]],
      width: (x1 - x0) * sx,
      height: h * sy,
      fontName: OCR_FONT,
      hasEOL: false,
    });
  }
  return ocrContent(items);
}

/** The items of recognised words, from canvas pixels at `scale` to PDF points. */
export function recognisedTextContent(words: RecognisedWord[], scale: number, viewport: Viewport): PageText {
  const items: TextItem[] = [];
  for (const { text, box, endsLine } of words) {
    if (text.trim() === '' || !(box.y1 - box.y0 > 0)) continue;
    const [x, y] = viewport.convertToPdfPoint(box.x0, box.y1);
    const size = (box.y1 - box.y0) / scale;
    items.push({
      str: endsLine ? text : `${text} `,
      dir: 'ltr',
      transform: [size, 0, 0, size, x, y],
      width: (box.x1 - box.x0) / scale,
      height: size,
      fontName: OCR_FONT,
      hasEOL: endsLine,
    });
  }
  return ocrContent(items);
}

export type TextLayerOptions = {
  /** Shows a progress message; an empty text clears it. */
  progress(message: string): void;
  /** Called when some page's text cannot be read. */
  incomplete(): void;
  /** The search index, only when it was built from this very PDF. */
  index?: SearchIndex | null;
  /** Made on the first recognition. */
  recogniser(): Recogniser;
  /** Opened on the first recognition; a failure leaves recognition uncached. */
  cache(): Promise<RecognitionCache | undefined>;
};

type OwnText = { items: unknown[]; styles: Record<string, unknown>; lang: string | null };

/** The whole of a page's own text stream (what PDF.js's one-shot reading does). */
async function readStream(stream: ReadableStream): Promise<OwnText> {
  const reader = stream.getReader();
  const text: OwnText = { items: [], styles: {}, lang: null };
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return text;
    const chunk = value as { items: unknown[]; styles: Record<string, unknown>; lang?: string | null };
    text.items.push(...chunk.items);
    Object.assign(text.styles, chunk.styles);
    text.lang ??= chunk.lang ?? null;
  }
}

/** Replaces the document's page access so each page's text comes from the rule above; returns the stop function. */
export function attachTextLayer(document: ProvidedDocument, options: TextLayerOptions): () => void {
  let stopped = false;
  let recogniser: Recogniser | undefined;
  let cache: Promise<RecognitionCache | undefined> | undefined;
  let queue: Promise<unknown> = Promise.resolve();
  const texts = new Map<number, Promise<PageText>>();
  const indexed = new Set(options.index?.pages ?? []);
  const fingerprint = document.fingerprints[0] ?? '';
  const openCache = () => (cache ??= options.cache().catch(() => undefined));

  const recognise = async (page: ProvidedPage): Promise<PageText> => {
    if (stopped) throw new Error(READER_CLOSED);
    const key = recognitionKey(fingerprint, page.pageNumber);
    const store = await openCache();
    const cached = await store?.get(key).catch(() => undefined);
    if (cached) return cached;
    if (stopped) throw new Error(READER_CLOSED);
    options.progress(recognitionProgress(page.pageNumber, document.numPages));
    recogniser ??= options.recogniser();
    const natural = page.getViewport({ scale: 1 });
    const scale = recognitionScale(natural);
    const words = await recogniser.recognise(page, scale);
    if (stopped) throw new Error(READER_CLOSED);
    const content = recognisedTextContent(words, scale, page.getViewport({ scale }));
    if (content.items.length > 0) await store?.put(key, content).catch(() => undefined);
    if (!stopped) options.progress('');
    return content;
  };

  const compute = async (page: ProvidedPage, ownText: () => Promise<OwnText>) => {
    let own;
    try {
      own = await ownText();
    } catch (error) {
      if (!stopped) options.incomplete();
      throw error;
    }
    const ownContent = own as PageText;
    if (options.index && indexed.has(page.pageNumber)) {
      options.progress(indexProgress(options.index));
      const blocks = options.index.blocks.filter((block) => block.page === page.pageNumber);
      return indexTextContent(blocks, page.getViewport({ scale: 1 }));
    }
    if (stopped || ownTextLength(own.items) >= OWN_TEXT_ENOUGH) return ownContent;
    const recognition = queue.then(() => recognise(page));
    queue = recognition.catch(() => undefined);
    try {
      return await recognition;
    } catch {
      if (!stopped) options.incomplete();
      return ownContent;
    }
  };

  const getPage = document.getPage.bind(document);
  // PDF.js hands out one object per page, again on every request: it is rewired once.
  const wired = new WeakSet<ProvidedPage>();
  document.getPage = async (pageNumber: number) => {
    const page = await getPage(pageNumber);
    if (wired.has(page)) return page;
    wired.add(page);
    // PDF.js's one-shot reading goes through the stream replaced below: read the original one.
    const ownStream = page.streamTextContent.bind(page);
    const textOf = () => {
      let text = texts.get(pageNumber);
      if (!text) {
        text = compute(page, () => readStream(ownStream({ disableNormalization: true })));
        texts.set(pageNumber, text);
      }
      return text;
    };
    page.getTextContent = () => textOf();
    page.streamTextContent = () => {
      let pending: Promise<PageText> | undefined;
      return new ReadableStream({
        async pull(controller) {
          pending ??= textOf();
          try {
            controller.enqueue(await pending);
            controller.close();
          } catch (error) {
            controller.error(error);
          }
        },
      });
    };
    return page;
  };

  return () => {
    if (stopped) return;
    stopped = true;
    recogniser?.cancel();
    recogniser?.terminate();
    void cache?.then((store) => store?.close());
  };
}

