import { describe, expect, it, vi } from 'vitest';
import {
  attachTextLayer,
  indexTextContent,
  recognisedTextContent,
  recognitionKey,
  recognitionScale,
  type PageText,
  type ProvidedDocument,
  type ProvidedPage,
  type RecognisedWord,
  type Recogniser,
  type RecognitionCache,
  type Viewport,
} from './textLayer';
import type { SearchIndex } from './searchIndex';

// A page of 600 × 800 points; PDF space has y upwards, the view y downwards.
const viewport = (scale: number): Viewport => ({
  width: 600 * scale,
  height: 800 * scale,
  convertToPdfPoint: (x, y) => [x / scale, 800 - y / scale],
});

type FakePage = ProvidedPage & { streamed: number };

function fakeDocument(ownTexts: Record<number, string[] | Error>): ProvidedDocument & { pages: Map<number, FakePage> } {
  const pages = new Map<number, FakePage>();
  return {
    numPages: Object.keys(ownTexts).length,
    fingerprints: ['fp1', null],
    pages,
    // Like PDF.js, one object per page, handed out again on every request.
    async getPage(pageNumber) {
      const known = pages.get(pageNumber);
      if (known) return known;
      const own = ownTexts[pageNumber];
      const page: FakePage = {
        pageNumber,
        streamed: 0,
        getViewport: ({ scale }) => viewport(scale),
        getTextContent: () => Promise.reject(new Error('unused')),
        streamTextContent() {
          page.streamed += 1;
          return new ReadableStream({
            start(controller) {
              if (own instanceof Error) controller.error(own);
              else {
                controller.enqueue({ items: own.map((str) => ({ str, hasEOL: false })), styles: { f1: {} }, lang: 'fr' });
                controller.close();
              }
            },
          });
        },
      };
      pages.set(pageNumber, page);
      return page;
    },
  };
}

const word = (text: string, x0: number, y0: number, x1: number, y1: number, endsLine = false): RecognisedWord => ({ text, box: { x0, y0, x1, y1 }, endsLine });

function fakeRecogniser(read: (page: number) => Promise<RecognisedWord[]>) {
  const log: string[] = [];
  const recogniser: Recogniser = {
    recognise: vi.fn(async (page: ProvidedPage) => {
      log.push(`start ${page.pageNumber}`);
      const words = await read(page.pageNumber);
      log.push(`end ${page.pageNumber}`);
      return words;
    }),
    cancel: vi.fn(),
    terminate: vi.fn(),
  };
  return { recogniser, log };
}

function memoryCache(stored = new Map<string, PageText>()) {
  const cache: RecognitionCache = {
    get: async (key) => stored.get(key),
    put: async (key, content) => void stored.set(key, content),
    close: vi.fn(),
  };
  return { cache, stored };
}

const text = async (document: ProvidedDocument, page: number) => {
  const pdfPage = await document.getPage(page);
  return pdfPage.getTextContent();
};
const strings = (content: { items: unknown[] }) => content.items.map((item) => (item as { str: string }).str).join('');

const index: SearchIndex = {
  sourceSha: 'abc',
  pages: [1, 2],
  totalPages: 3,
  blocks: [
    { page: 1, text: 'Voie 1', bounds: [100, 200, 220, 230], width: 1200, height: 1600, method: 'ocr' },
    { page: 3, text: 'ailleurs', bounds: [0, 0, 10, 10], width: 1200, height: 1600, method: 'ocr' },
  ],
};

describe('text layer items', () => {
  it('places an index block in PDF points, scaled from its own space to the page', () => {
    const { items } = indexTextContent(index.blocks.slice(0, 1), viewport(1));
    // Half-size space: x0 100 → 50 pt, y1 230 → 115 pt from the top → 685 pt; height 30 → 15 pt.
    expect(items).toEqual([
      { str: 'Voie 1 ', dir: 'ltr', transform: [15, 0, 0, 15, 50, 685], width: 60, height: 15, fontName: 'ocr', hasEOL: false },
    ]);
  });

  it('turns recognised words into items, skipping blank words and flat boxes', () => {
    const scale = 2;
    const content = recognisedTextContent(
      [word('Signal', 200, 100, 320, 140), word(' ', 330, 100, 340, 140), word('plat', 350, 120, 400, 120), word('carré', 360, 100, 460, 140, true)],
      scale,
      viewport(scale),
    );
    expect(content.items).toEqual([
      { str: 'Signal ', dir: 'ltr', transform: [20, 0, 0, 20, 100, 730], width: 60, height: 20, fontName: 'ocr', hasEOL: false },
      { str: 'carré', dir: 'ltr', transform: [20, 0, 0, 20, 180, 730], width: 50, height: 20, fontName: 'ocr', hasEOL: true },
    ]);
    expect(content.styles).toEqual({ ocr: { fontFamily: 'sans-serif', ascent: 1, descent: 0, vertical: false } });
    expect(content.lang).toBe('fr');
  });

  it('renders a recognition at most 2400 pixels long and at most twice the page', () => {
    expect(recognitionScale({ width: 600, height: 800 })).toBe(2);
    expect(recognitionScale({ width: 2400, height: 1200 })).toBe(1);
    expect(recognitionKey('fp1', 4)).toBe('fra-v1:fp1:4');
  });
});

describe('text layer provider', () => {
  const own349 = ['x'.repeat(300), `  ${'y'.repeat(49)}  `];
  const own350 = ['x'.repeat(300), 'y'.repeat(50)];

  it('takes the index for its pages (even without blocks), the own text from 350 characters, else a recognition', async () => {
    const document = fakeDocument({ 1: [], 2: ['natif'], 3: own350, 4: own349 });
    const { recogniser } = fakeRecogniser(async () => [word('reconnu', 0, 0, 10, 10, true)]);
    const progress: string[] = [];
    attachTextLayer(document, { progress: (m) => progress.push(m), incomplete: vi.fn(), index, recogniser: () => recogniser, cache: async () => undefined });
    expect(strings(await text(document, 1))).toBe('Voie 1 ');
    expect(strings(await text(document, 2))).toBe('');
    expect(strings(await text(document, 3))).toBe(own350.join(''));
    expect(strings(await text(document, 4))).toBe('reconnu');
    expect(recogniser.recognise).toHaveBeenCalledTimes(1);
    expect(progress).toEqual([
      'Index serveur · 2/3 pages couvertes',
      'Index serveur · 2/3 pages couvertes',
      'Reconnaissance locale du texte · page 4 sur 4…',
      '',
    ]);
  });

  it('computes a page once for both the streamed and the one-shot reading', async () => {
    const document = fakeDocument({ 1: own350 });
    attachTextLayer(document, { progress: vi.fn(), incomplete: vi.fn(), recogniser: () => fakeRecogniser(async () => []).recogniser, cache: async () => undefined });
    const page = await document.getPage(1);
    const reader = page.streamTextContent().getReader();
    const streamed = await reader.read();
    expect(strings(streamed.value)).toBe(own350.join(''));
    expect((await reader.read()).done).toBe(true);
    await page.getTextContent();
    const again = await document.getPage(1);
    expect(strings(await again.getTextContent())).toBe(own350.join(''));
    expect(document.pages.get(1)!.streamed).toBe(1);
  });

  it('recognises one page at a time, a failure reporting the page and not blocking the next', async () => {
    const document = fakeDocument({ 1: [], 2: ['peu'], 3: [] });
    const releases: Array<() => void> = [];
    const { recogniser, log } = fakeRecogniser(
      (page) =>
        new Promise((resolve, reject) => {
          releases.push(() => (page === 2 ? reject(new Error('moteur')) : resolve([word(`p${page}`, 0, 0, 5, 5, true)])));
        }),
    );
    const incomplete = vi.fn();
    attachTextLayer(document, { progress: vi.fn(), incomplete, recogniser: () => recogniser, cache: async () => undefined });
    const texts = [1, 2, 3].map((page) => text(document, page));
    await vi.waitFor(() => expect(log).toEqual(['start 1']));
    releases[0]();
    await vi.waitFor(() => expect(log).toEqual(['start 1', 'end 1', 'start 2']));
    releases[1]();
    await vi.waitFor(() => expect(log).toEqual(['start 1', 'end 1', 'start 2', 'start 3']));
    releases[2]();
    const [first, second, third] = await Promise.all(texts);
    expect([strings(first), strings(second), strings(third)]).toEqual(['p1', 'peu', 'p3']);
    expect(incomplete).toHaveBeenCalledTimes(1);
  });

  it('reuses the cache without a progress message, and stores only pages with items', async () => {
    const { cache, stored } = memoryCache();
    const first = fakeDocument({ 1: [], 2: [] });
    const { recogniser } = fakeRecogniser(async (page) => (page === 1 ? [word('gardé', 0, 0, 8, 8, true)] : []));
    attachTextLayer(first, { progress: vi.fn(), incomplete: vi.fn(), recogniser: () => recogniser, cache: async () => cache });
    await text(first, 1);
    await text(first, 2);
    expect([...stored.keys()]).toEqual(['fra-v1:fp1:1']);

    const again = fakeDocument({ 1: [] });
    const progress = vi.fn();
    const second = fakeRecogniser(async () => []);
    attachTextLayer(again, { progress, incomplete: vi.fn(), recogniser: () => second.recogniser, cache: async () => cache });
    expect(strings(await text(again, 1))).toBe('gardé');
    expect(progress).not.toHaveBeenCalled();
    expect(second.recogniser.recognise).not.toHaveBeenCalled();
  });

  it('recognises without a cache when the database fails', async () => {
    const document = fakeDocument({ 1: [] });
    const broken: RecognitionCache = { get: () => Promise.reject(new Error('idb')), put: () => Promise.reject(new Error('idb')), close: vi.fn() };
    const { recogniser } = fakeRecogniser(async () => [word('lu', 0, 0, 4, 4, true)]);
    attachTextLayer(document, { progress: vi.fn(), incomplete: vi.fn(), recogniser: () => recogniser, cache: async () => broken });
    expect(strings(await text(document, 1))).toBe('lu');
    const unopened = fakeDocument({ 1: [] });
    attachTextLayer(unopened, { progress: vi.fn(), incomplete: vi.fn(), recogniser: () => recogniser, cache: () => Promise.reject(new Error('idb')) });
    expect(strings(await text(unopened, 1))).toBe('lu');
  });

  it('reports an unreadable own text as incomplete and fails that page', async () => {
    const document = fakeDocument({ 1: new Error('flux') });
    const incomplete = vi.fn();
    attachTextLayer(document, { progress: vi.fn(), incomplete, recogniser: () => fakeRecogniser(async () => []).recogniser, cache: async () => undefined });
    await expect(text(document, 1)).rejects.toThrow('flux');
    expect(incomplete).toHaveBeenCalledTimes(1);
  });

  it('stops: the worker ends, the cache closes, late work reports nothing and queued pages keep their own text', async () => {
    const { cache } = memoryCache();
    const document = fakeDocument({ 1: [], 2: ['reste'] });
    let release!: () => void;
    const { recogniser } = fakeRecogniser(() => new Promise((resolve) => (release = () => resolve([word('tard', 0, 0, 5, 5, true)]))));
    const progress = vi.fn();
    const incomplete = vi.fn();
    const stop = attachTextLayer(document, { progress, incomplete, recogniser: () => recogniser, cache: async () => cache });
    const first = text(document, 1);
    const second = text(document, 2);
    await vi.waitFor(() => expect(recogniser.recognise).toHaveBeenCalledTimes(1));
    stop();
    release();
    expect(strings(await first)).toBe('');
    expect(strings(await second)).toBe('reste');
    expect(recogniser.cancel).toHaveBeenCalled();
    expect(recogniser.terminate).toHaveBeenCalled();
    await vi.waitFor(() => expect(cache.close).toHaveBeenCalled());
    expect(incomplete).not.toHaveBeenCalled();
    expect(progress).toHaveBeenCalledTimes(1);
  });
});
