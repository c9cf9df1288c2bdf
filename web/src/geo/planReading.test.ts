// The analysis run over pages written here and read through pdf.js, with the
// drawing and recognition of the web view replaced by a recording engine and
// the native commands by an in-memory cache.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import type { Inspection } from './planSources';
import {
  analysePlanPages,
  METHODS,
  NOTHING_FOUND,
  PARTIAL_READING,
  RECOGNITION_CANCELLED,
  RECOGNITION_TIMEOUT,
  regionTiles,
  RUN_CANCELLED,
  renderScale,
  TOO_MANY_TILES,
  type PageEngine,
} from './planReading';
import type { Box, Region } from './reconstruction';
import { handWrittenPdf, openTestPdf, type TestAnnotation } from './testPdf';

vi.mock('../api/transport', async (original) => ({ ...(await original<object>()), invoke: vi.fn() }));
vi.mock('../components/pdfLibrary', () => ({ loadPdfLibrary: async () => ({ pdfjs: await import('pdfjs-dist/legacy/build/pdf.mjs') }) }));

const invoked = vi.mocked(invoke);
const source = { id: 's1', name: 'plan.pdf', kind: 'pdf', size: 10, hash: 'abc' };

type Answers = { index?: unknown; documentPages?: Record<string, unknown>; drawnWords?: unknown; cacheWrite?: () => void };
let cache: Map<string, unknown>;
let answers: Answers;

beforeEach(() => {
  cache = new Map();
  answers = {};
  invoked.mockReset();
  invoked.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
    const { key, value } = (args ?? {}) as { key: string; value: unknown };
    if (command === 'geo_cache') {
      if (value === null) return cache.get(key) ?? null;
      answers.cacheWrite?.();
      cache.set(key, JSON.parse(JSON.stringify(value)));
      return null;
    }
    if (command === 'geo_index') return answers.index ?? null;
    if (command === 'geo_document_ocr') return { pages: answers.documentPages ?? {}, read: [] };
    if (command === 'geo_local_ocr') return answers.drawnWords ?? { words: [] };
    throw new Error(`unexpected ${command}`);
  });
});
afterEach(() => vi.useRealTimers());

/** A recording engine: every recognition answers the words it is given for that pass, in tile pixels. */
function fakeEngine(words: (call: number) => { text: string; box: Box; confidence?: number }[] = () => []) {
  const calls = { render: [] as { box: Box; scale: number }[], recognise: 0, terminate: 0, cancelRender: 0 };
  const engine: PageEngine = {
    render: async (_from, box, scale) => {
      calls.render.push({ box, scale });
      return { width: 10, height: 10 } as HTMLCanvasElement;
    },
    drawPicture: () => ({ width: 10, height: 10 }) as HTMLCanvasElement,
    pixels: () => null,
    putPixels: () => undefined,
    recognise: async () => {
      const words_ = words(calls.recognise++);
      return { blocks: [{ paragraphs: [{ lines: [{ words: words_.map(({ text, box, confidence = 90 }) => ({ text, confidence, bbox: { x0: box[0], y0: box[1], x1: box[2], y1: box[3] } })) }] }] }] };
    },
    paintsPictures: async () => false,
    cancelRender: () => void calls.cancelRender++,
    terminate: () => void calls.terminate++,
  };
  return { engine, calls };
}

/** Text drawn at x and y in viewport points of a page `height` high. */
const text = (x: number, y: number, words: string, height: number, size = 12) => `BT /F1 ${size} Tf ${x} ${height - y} Td (${words}) Tj ET`;
const stroke = (x: number, y: number, x2: number, y2: number, height: number) => `${x} ${height - y} m ${x2} ${height - y2} l S`;

async function inspectionOf(content: string, options: { width?: number; height?: number; pages?: number; annotations?: TestAnnotation[] } = {}, extra: Partial<Inspection> = {}): Promise<Inspection> {
  const pdf = await openTestPdf(handWrittenPdf(content, options));
  const pages = Array.from({ length: pdf.numPages }, (_, index) => ({ number: index + 1, width: options.width ?? 600, height: options.height ?? 400, rotation: 0, text: -1, hint: '' }));
  return { source, pdf: pdf as never, pages, ocrPages: [], ...extra };
}

const progressLog = () => {
  const texts: string[] = [];
  return { texts, progress: (textShown: string) => void texts.push(textShown) };
};

const analyse = (inspection: Inspection, pages: number[], engine: PageEngine, options: { signal?: AbortSignal; regions?: Record<number, Region[]>; progress?: (text: string) => void } = {}) =>
  analysePlanPages('p1', inspection, pages, 'Axe A', [0, 0, 1, 1], options.signal ?? new AbortController().signal, options.progress ?? (() => undefined), options.regions, engine);

// A portrait page: two tracks labelled V1 and V2; the written text lies in the upper tile only.
const PORTRAIT = { width: 595, height: 842 };
const TRACKS = [stroke(40, 200, 560, 200, 842), stroke(40, 320, 560, 320, 842), text(10, 204, 'V1', 842), text(10, 324, 'V2', 842)].join('\n');

describe('tiles and render scales', () => {
  it.each([
    ['a portrait page at 2.5', [0, 0, 595, 842] as Box, 2.5, [[0, 0, 595, 680], [0, 640, 595, 842]]],
    ['a region smaller than a tile', [100, 100, 300, 200] as Box, 2.5, [[100, 100, 300, 200]]],
    ['a panoramic strip at 4', [0, 0, 900, 100] as Box, 4, [[0, 0, 425, 100], [400, 0, 825, 100], [800, 0, 900, 100]]],
  ])('cuts %s', (_case, box, scale, tiles) => {
    expect(regionTiles(box, scale)).toEqual(tiles);
  });

  it.each([
    [595, 842, false, 2.5],
    [6000, 1000, false, 4],
    [5000, 1000, false, 2.5],
    [2000, 1000, true, 1.5],
    [8000, 1000, true, 0.5],
  ])('renders a %d × %d page (picture %s) at %d', (width, height, picture, scale) => {
    expect(renderScale(width, height, picture)).toBe(scale);
  });
});

describe('the checks before a run', () => {
  it.each([
    ['an aborted signal', [1], undefined, true, 'Analyse annulée.'],
    ['31 pages', Array.from({ length: 31 }, (_, index) => index + 1), undefined, false, 'Sélectionnez entre 1 et 30 pages.'],
    ['page 0', [0], undefined, false, 'Sélectionnez entre 1 et 30 pages.'],
    ['a page beyond the document', [2], undefined, false, 'Page inexistante.'],
    ['13 regions', [1], { 1: Array.from({ length: 13 }, () => [0, 0, 1, 1] as Region) }, false, 'Sélectionnez de 1 à 12 zones par page.'],
    ['a flat region', [1], { 1: [[0.2, 0.2, 0.6, 0.2] as Region] }, false, 'Zone invalide : tracez un rectangle à l’intérieur de la page.'],
  ])('refuses %s before any work', async (_case, pages, regions, aborted, message) => {
    const inspection = await inspectionOf(TRACKS, PORTRAIT);
    const controller = new AbortController();
    if (aborted) controller.abort();
    const { engine, calls } = fakeEngine();
    await expect(analyse(inspection, pages, engine, { signal: controller.signal, regions })).rejects.toThrow(message);
    expect(invoked).not.toHaveBeenCalled();
    expect(calls.render).toEqual([]);
  });
});

describe('the generic reading of a page', () => {
  it('recognises nothing and stores nothing when every tile holds written words', async () => {
    const inspection = await inspectionOf([TRACKS, text(300, 780, 'Page 1', 842)].join('\n'), PORTRAIT);
    const { engine, calls } = fakeEngine();
    const result = await analyse(inspection, [1], engine);
    expect(calls.render).toEqual([]);
    expect(cache.size).toBe(0);
    expect(result.objects.filter((object) => object.kind === 'track').map((object) => object.label)).toEqual(['V1', 'V2']);
    expect(result.objects.every((object) => object.decision === 'pending')).toBe(true);
    expect(result.coverage).toEqual([expect.objectContaining({ sourceId: 's1', page: 1, region: [0, 0, 1, 1], method: METHODS.generic, count: result.objects.length })]);
    expect(result.warnings.at(-1)).toBe(PARTIAL_READING);
  });

  it('recognises an empty tile twice, caches it under its key and adds its words away from the written ones', async () => {
    const inspection = await inspectionOf(TRACKS, PORTRAIT);
    // Tile pixels at scale 2.5: the first pass reads a zone name at page point (200, 700), the second a repeat of it.
    const { engine, calls } = fakeEngine((call) => (call === 0 ? [{ text: 'z1303A', box: [500, 150, 560, 175] }] : [{ text: 'z1303A', box: [502, 151, 561, 176] }]));
    const log = progressLog();
    await analyse(inspection, [1], engine, { progress: log.progress });
    expect(calls.render).toEqual([{ box: [0, 640, 595, 842], scale: 2.5 }]);
    expect(calls.recognise).toBe(2);
    const key = JSON.stringify(['geo-5', 'abc', 1, '', [0, 640, 595, 842], 2.5]);
    expect([...cache.keys()]).toEqual([key]);
    expect((cache.get(key) as { tokens: { text: string; box: Box }[] }).tokens.map((token) => [token.text, token.box[0], token.box[1]])).toEqual([
      ['z1303A', 200, 700],
      ['z1303A', 200.8, 700.4],
    ]);
    expect(log.texts).toContain('plan.pdf · page 1 · zone 2/2');
  });

  it('reads back a damaged tile entry without what is not a word or a finite stroke', async () => {
    const inspection = await inspectionOf(TRACKS, PORTRAIT);
    const word = (text: unknown, box: unknown, more = {}) => ({ text, box, method: 'ocr', confidence: 90, ...more });
    cache.set(JSON.stringify(['geo-5', 'abc', 1, '', [0, 640, 595, 842], 2.5]), {
      tokens: [word('z1303A', [200, 752, 260, 762], { method: 'pinceau', confidence: 'sûr' }), word('z1304A', [420, 752, 480, 762], { raw: 'lu ailleurs', reused: true }), word(5, [300, 752, 320, 762]), word('z9991', [300, 752, 360]), word('z9992', [300, 752, '360', 762]), null, 'z9993'],
      lines: [{ x: 40, y: 760, x2: 560, y2: 760 }, { x: 40, y: 780, x2: Infinity, y2: 780 }, { x: '40', y: 790, x2: 560, y2: 790 }, null, 'trait', { x: 40, y: Number.NaN, x2: 560, y2: 800 }],
    });
    const { engine, calls } = fakeEngine();
    const result = await analyse(inspection, [1], engine);
    expect(calls.render).toEqual([]);
    const tracks = result.objects.filter((object) => object.kind === 'track');
    expect(tracks.map((object) => [object.label, object.evidence[0].box])).toEqual([
      ['V1', [40, 200, 560, 200]],
      ['V2', [40, 320, 560, 320]],
      ['Voie à identifier 3', [40, 760, 560, 760]],
    ]);
    const zone = result.objects.find((object) => object.label === 'z1303A')!;
    expect(zone.evidence.map((proof) => [proof.method, proof.confidence])).toEqual([['ocr', null]]);
    // Members a stored word never has are not read back.
    const other = result.objects.find((object) => object.label === 'z1304A')!;
    expect(other.evidence.map((proof) => [proof.raw, proof.pipeline, proof.confidence])).toEqual([['z1304A', 'geo-5', 90]]);
    expect(result.objects.some((object) => /z999/.test(object.label))).toBe(false);
  });

  it('resumes an aborted run from the finished tiles', async () => {
    const inspection = await inspectionOf(stroke(40, 200, 560, 200, 1684), { width: 595, height: 1684 });
    const controller = new AbortController();
    const first = fakeEngine();
    const hanging = first.engine.recognise;
    first.engine.recognise = async (canvas, mode, digits, dotsPerInch) => {
      // The third tile's recognition never ends: the run is cancelled while it waits.
      if (first.calls.recognise >= 4) {
        first.calls.recognise++;
        queueMicrotask(() => controller.abort());
        return new Promise(() => undefined);
      }
      return hanging(canvas, mode, digits, dotsPerInch);
    };
    await expect(analyse(inspection, [1], first.engine, { signal: controller.signal })).rejects.toThrow(RECOGNITION_CANCELLED);
    expect(first.calls.terminate).toBeGreaterThan(0);
    expect(first.calls.cancelRender).toBe(1);
    expect(cache.size).toBe(2);

    const second = fakeEngine();
    await analyse(inspection, [1], second.engine);
    expect(second.calls.render.map((call) => call.box)).toEqual([[0, 1280, 595, 1684]]);
    expect(cache.size).toBe(3);
  });

  it('says the run was cancelled when the abort ends a render in the renderer’s own words', async () => {
    const controller = new AbortController();
    const { engine, calls } = fakeEngine();
    engine.render = () =>
      new Promise((_, reject) => {
        engine.cancelRender = () => reject(new Error('Rendering cancelled, page 1'));
        controller.abort();
      });
    await expect(analyse(await inspectionOf(TRACKS, PORTRAIT), [1], engine, { signal: controller.signal })).rejects.toThrow(RUN_CANCELLED);
    expect(calls.terminate).toBeGreaterThan(0);
  });

  it('fails at the first uncached tile when the account cannot write the cache', async () => {
    answers.cacheWrite = () => {
      throw new Error('Le compte lecteur est en consultation seule.');
    };
    const { engine, calls } = fakeEngine();
    await expect(analyse(await inspectionOf(TRACKS, PORTRAIT), [1], engine)).rejects.toThrow('Le compte lecteur est en consultation seule.');
    expect(calls.render).toHaveLength(1);
    expect(calls.terminate).toBe(1);
  });

  it('stops a run beyond 160 tiles before rendering the page that passes the cap', async () => {
    // 5,000 points square at 2.5: 8 × 8 tiles a page; the third page passes 160.
    const inspection = await inspectionOf('', { width: 5000, height: 5000, pages: 3 });
    const { engine, calls } = fakeEngine();
    await expect(analyse(inspection, [1, 2, 3], engine)).rejects.toThrow(TOO_MANY_TILES);
    expect(calls.render).toHaveLength(128);
  });

  it('reads a page covered by the library index from it and tiles the next one', async () => {
    const inspection = await inspectionOf(stroke(40, 200, 560, 200, 400), { width: 600, height: 400, pages: 2 });
    answers.index = { sourceSha: 'abc', pages: [1], blocks: [{ page: 1, text: 'V1', bounds: [10, 196, 24, 206], method: 'ocr', confidence: 88 }, { page: 2, text: 'autre', bounds: [10, 10, 30, 20] }] };
    const { engine, calls } = fakeEngine();
    const log = progressLog();
    const result = await analyse(inspection, [1, 2], engine, { progress: log.progress });
    expect(log.texts).toContain('plan.pdf · page 1 · index serveur vérifié');
    expect(log.texts).not.toContain('plan.pdf · page 2 · index serveur vérifié');
    expect(calls.render).toEqual([{ box: [0, 0, 600, 400], scale: 2.5 }]);
    const track = result.objects.find((object) => object.kind === 'track' && object.evidence[0]?.page === 1);
    expect(track?.label).toBe('V1');
  });

  it('ignores an index built for other bytes', async () => {
    answers.index = { sourceSha: 'other', pages: [1], blocks: [{ page: 1, text: 'V1', bounds: [10, 196, 24, 206] }] };
    const { engine, calls } = fakeEngine();
    await analyse(await inspectionOf(stroke(40, 200, 560, 200, 400)), [1], engine);
    expect(calls.render).toHaveLength(1);
  });

  it('reuses documentary words: their tiles only give strokes, their objects say where the words came from', async () => {
    const inspection = await inspectionOf(stroke(40, 200, 560, 200, 842), PORTRAIT, { source: { ...source, document: { id: 'd1', versionId: 'v1', indice: 'B' } }, ocrPages: [1] });
    answers.documentPages = { '1': { width: 595, height: 842, blocks: [{ bounds: [10, 195, 26, 207], text: 'V1' }] } };
    const { engine, calls } = fakeEngine();
    const result = await analyse(inspection, [1], engine);
    expect(invoked).toHaveBeenCalledWith('geo_document_ocr', { projectId: 'p1', documentId: 'd1', versionId: 'v1', pages: [1] });
    expect(calls.recognise).toBe(0);
    expect([...cache.keys()]).toEqual([JSON.stringify(['geo-5-geometrie', 'abc', 1, '', [0, 640, 595, 842], 2.5])]);
    const track = result.objects.find((object) => object.kind === 'track')!;
    expect(track.warnings.some((warning) => warning.startsWith('À vérifier : « V1 » repris de l’OCR des Données d’entrée ( indice B, page 1, zone 10, 195'))).toBe(true);
    expect(result.coverage[0].method).toBe(METHODS.genericReused);
  });

  it('keeps a region: words outside it are not read and coverage names the region', async () => {
    const inspection = await inspectionOf(TRACKS, PORTRAIT);
    const { engine } = fakeEngine();
    const result = await analyse(inspection, [1], engine, { regions: { 1: [[0, 0.3, 1, 0.5]] } });
    expect(result.objects.filter((object) => object.kind === 'track').map((object) => object.label)).toEqual(['V2']);
    expect(result.coverage[0].region).toEqual([0, 0.3, 1, 0.5]);
  });

  it('answers three warnings when nothing is found', async () => {
    const { engine } = fakeEngine();
    const result = await analyse(await inspectionOf(text(100, 100, 'Cartouche', 400)), [1], engine);
    expect(result.objects).toEqual([]);
    expect(result.warnings).toEqual([NOTHING_FOUND, 'Aucun objet reconnu dans cette sélection.', PARTIAL_READING]);
  });
});

describe('pictures', () => {
  const picture = { naturalWidth: 1200, naturalHeight: 800 } as HTMLImageElement;
  const pictureInspection = (): Inspection => ({ source: { ...source, kind: 'png' }, image: picture, pages: [{ number: 1, width: 1200, height: 800, rotation: 0, text: 0, hint: '' }], ocrPages: [] });

  it('tiles a picture at its own scale, pictures never skipped, and never asks the PDF commands', async () => {
    const { engine, calls } = fakeEngine();
    await analyse(pictureInspection(), [1], engine);
    expect(calls.render).toEqual([
      { box: [0, 0, 1200 * 0 + 1700 / 1.5, 800], scale: 1.5 },
      { box: [1700 / 1.5 - 100 / 1.5, 0, 1200, 800], scale: 1.5 },
    ]);
    expect(invoked.mock.calls.map(([command]) => command).every((command) => command === 'geo_cache')).toBe(true);
  });

  it('gives up on a recognition after 90 seconds and ends the worker', async () => {
    vi.useFakeTimers();
    const { engine, calls } = fakeEngine();
    engine.recognise = () => new Promise(() => undefined);
    const run = analyse(pictureInspection(), [1], engine);
    const failed = expect(run).rejects.toThrow(RECOGNITION_TIMEOUT);
    await vi.advanceTimersByTimeAsync(90_000);
    await failed;
    expect(calls.terminate).toBe(2);
    expect(cache.size).toBe(0);
  });
});

// A canton diagram in AutoCAD text: kilometre posts 401 to 403 on the row at y 200 between tracks at 180 and 260, a limit at x 300.
const autocad = (contents: string, [x0, y0, x1, y1]: Box, height = 400): TestAnnotation => ({ title: 'AutoCAD SHX Text', contents, rect: [x0, height - y1, x1, height - y0] });
const CANTON_NOTES = [
  autocad('401', [100, 200, 115, 208]),
  ...Array.from({ length: 9 }, (_, at) => autocad(String(at + 1), [150 + 50 * at, 200, 155 + 50 * at, 208])),
  autocad('402', [600, 200, 615, 208]),
  autocad('403', [850, 201, 865, 209]),
  autocad('Cm Pt', [300, 150, 320, 158]),
  autocad('V1T', [302, 159, 318, 165]),
  autocad('401,4', [300, 140, 320, 148]),
  ...Array.from({ length: 40 }, (_, at) => autocad('Cartouche', [20 * at, 380, 20 * at + 15, 388])),
];
const CANTON_LINES = [stroke(50, 180, 950, 180, 400), stroke(50, 260, 950, 260, 400)].join('\n');

describe('the line-diagram readers in the run', () => {
  it('takes a canton diagram in AutoCAD text without asking for the device’s words', async () => {
    const inspection = await inspectionOf(CANTON_LINES, { width: 1000, height: 400, annotations: CANTON_NOTES });
    const { engine, calls } = fakeEngine();
    const result = await analyse(inspection, [1], engine);
    expect(invoked.mock.calls.map(([command]) => command)).not.toContain('geo_local_ocr');
    expect(calls.render).toEqual([]);
    expect(result.coverage).toEqual([expect.objectContaining({ method: METHODS.cantonWritten, count: 1 })]);
    expect(result.objects.some((object) => object.kind === 'joint' && object.pkMetres === 401_420 && object.evidence.every((proof) => proof.pipeline === 'geo-telv-1'))).toBe(true);
  });

  it('leaves the canton items outside the region out', async () => {
    const inspection = await inspectionOf(CANTON_LINES, { width: 1000, height: 400, annotations: CANTON_NOTES });
    const { engine } = fakeEngine();
    const result = await analyse(inspection, [1], engine, { regions: { 1: [[0.5, 0, 1, 1]] } });
    expect(result.coverage).toEqual([expect.objectContaining({ method: METHODS.cantonWritten, count: 0 })]);
  });

  it('asks the device’s words once for a drawn page and falls back to the generic reading when they read nothing', async () => {
    const inspection = await inspectionOf(CANTON_LINES, { width: 1000, height: 400 });
    answers.drawnWords = { words: [] };
    const { engine } = fakeEngine();
    const log = progressLog();
    const result = await analyse(inspection, [1], engine, { progress: log.progress });
    expect(invoked.mock.calls.filter(([command]) => command === 'geo_local_ocr')).toEqual([['geo_local_ocr', { projectId: 'p1', id: 's1', expectedSha: 'abc', page: 1 }]]);
    expect(log.texts).toContain('plan.pdf · page 1 · lecture du texte par l’OCR du poste');
    expect(result.coverage[0].method).toBe(METHODS.generic);
  });

  it('reads a canton diagram from the device’s words when its text is drawn', async () => {
    const inspection = await inspectionOf(CANTON_LINES, { width: 1000, height: 400 });
    const words = CANTON_NOTES.slice(0, 15).map((note) => ({ text: note.contents, box: [note.rect[0], 400 - note.rect[3], note.rect[2], 400 - note.rect[1]] }));
    answers.drawnWords = { words };
    const { engine } = fakeEngine();
    const result = await analyse(inspection, [1], engine);
    expect(result.coverage).toEqual([expect.objectContaining({ method: METHODS.cantonDrawn, count: 1 })]);
  });
});

describe('a tick diagram with drawn digits', () => {
  // Tracks at y 200 and 230, a joint's two ticks on the upper one at x 295; the posts and the joint's digits are drawn,
  // so only the device's words carry them.
  const TICKS = [stroke(50, 200, 950, 200, 400), stroke(50, 230, 950, 230, 400), stroke(293.5, 196, 293.5, 204, 400), stroke(296.5, 196, 296.5, 204, 400)].join('\n');
  const drawn = (text: string, x: number, y: number) => ({ text, box: [x, y - 4, x + 10, y + 4] });
  const WORDS = [drawn('•123', 100, 215), ...Array.from({ length: 9 }, (_, at) => drawn(String(at + 1), 150 + 50 * at, 215)), drawn('124 •', 600, 215), drawn('45', 290, 192)];

  it('reads the joint from the device’s words, limited to the region', async () => {
    const inspection = await inspectionOf(TICKS, { width: 1000, height: 400 });
    answers.drawnWords = { words: WORDS };
    const { engine, calls } = fakeEngine();
    const whole = await analyse(inspection, [1], engine);
    expect(calls.render).toEqual([]);
    expect(whole.coverage).toEqual([expect.objectContaining({ method: METHODS.tick, count: 1 })]);
    const joint = whole.objects.find((object) => object.kind === 'joint')!;
    expect(joint).toMatchObject({ pkMetres: 123_345, decision: 'pending' });
    expect(joint.evidence.every((proof) => proof.pipeline === 'geo-qorn-1')).toBe(true);
    expect(invoked.mock.calls.filter(([command]) => command === 'geo_local_ocr')).toHaveLength(1);

    const right = await analyse(inspection, [1], engine, { regions: { 1: [[0.4, 0, 1, 1]] } });
    expect(right.coverage).toEqual([expect.objectContaining({ method: METHODS.tick, count: 0 })]);
  });
});

describe('workbooks', () => {
  const cell = (sheet: string, reference: string, text: string, row: number, column: number) => ({ sheet, cell: reference, text, row, column });
  const sheet = (name: string) => ({ name, images: [], cells: [cell(name, 'A1', 'V1', 1, 1), cell(name, 'A3', 'z1203 (V1) PK 401,250', 3, 1), cell(name, 'K3', 'z1204 (V1) PK 401,250', 3, 11)] });

  it('reads each chosen sheet from its cells, a later sheet’s track 270 units lower', async () => {
    const inspection: Inspection = { source: { ...source, kind: 'xlsx' }, sheets: [sheet('Plan A'), sheet('Plan B')], pages: [1, 2].map((number) => ({ number, width: 0, height: 0, rotation: 0, text: 3, hint: '' })), ocrPages: [] };
    const { engine, calls } = fakeEngine();
    const result = await analyse(inspection, [2, 1], engine);
    expect(result.objects.filter((object) => object.kind === 'track').map((object) => [object.evidence[0].sheet, object.y])).toEqual([
      ['Plan B', 220],
      ['Plan A', 490],
    ]);
    expect(result.coverage.map((entry) => [entry.page, entry.sheet, entry.method, entry.count])).toEqual([
      [2, 'Plan B', METHODS.sheet, 3],
      [1, 'Plan A', METHODS.sheet, 3],
    ]);
    expect(calls.render).toEqual([]);
    expect(invoked).not.toHaveBeenCalled();
  });
});

describe('panoramic pages', () => {
  // 3,000 × 500 points: tracks V1 at y 200 and V2 at 300, a small written number between them, a zone name read as 21303 above.
  const PANORAMA = [stroke(40, 200, 2960, 200, 500), stroke(40, 300, 2960, 300, 500), text(10, 204, 'V1', 500), text(10, 304, 'V2', 500), text(1000, 255, '12', 500), text(1500, 190, '21303', 500)].join('\n');
  const answer = (text: string, confidence: number) => ({ blocks: [{ paragraphs: [{ lines: [{ words: [{ text, confidence, bbox: { x0: 0, y0: 0, x1: 30, y1: 25 } }] }] }] }] });

  it('crops the small number between the tracks once, digits only, and caches what it read', async () => {
    const inspection = await inspectionOf(PANORAMA, { width: 3000, height: 500 });
    const { engine } = fakeEngine();
    engine.recognise = async (_canvas, mode, digits) => (digits && mode === '7' ? answer('123', 90) : { blocks: [] });
    await analyse(inspection, [1], engine);
    const crops = [...cache.keys()].filter((key) => key.startsWith('["geo-crop-4"'));
    expect(crops.map((key) => JSON.parse(key))).toEqual([['geo-crop-4', 'abc', 1, [999, expect.any(Number), expect.any(Number), expect.any(Number)], '7', true, null]]);
    expect((cache.get(crops[0]) as { text: string }[]).map((token) => token.text)).toEqual(['123']);
  });

  it.each([
    ['z1303', true],
    ['21303', false],
  ])('reads a zone name again from its crop: %s gives a zone %s', async (read, zone) => {
    const inspection = await inspectionOf(PANORAMA, { width: 3000, height: 500 });
    const { engine } = fakeEngine();
    engine.recognise = async (_canvas, mode, digits) => (!digits && mode === '8' ? answer(read, 70) : { blocks: [] });
    const result = await analyse(inspection, [1], engine);
    expect([...cache.keys()].filter((key) => key.startsWith('["geo-crop-3"')).map((key) => JSON.parse(key)[4])).toEqual(['8']);
    expect(result.objects.some((object) => object.kind === 'zone' && object.label === 'z1303')).toBe(zone);
  });
});
