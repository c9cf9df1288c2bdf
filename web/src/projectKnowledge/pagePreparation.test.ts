import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

import { invoke } from '../api/transport';
import type { Box, PageToken } from '../geo/reconstruction';
import {
  DONE,
  DONE_PARTIAL,
  INTERRUPTED,
  RECOGNITION_TOO_LONG,
  RUN_LIMIT,
  TOO_DENSE,
  TOO_MANY_TILES,
  preparePrivateDocumentPages,
  splitBlockText,
  type LoadedSource,
  type PreparationTools,
} from './pagePreparation';
import type { PrivateDocumentPage as PreparedPage, PrivateDocumentSource } from '../api/projectDocuments';

const PROJECT = 'chantier-1';
const SHA = 'a'.repeat(64);
const REFUSAL = 'Source privée modifiée, inaccessible ou extraction incompatible. Relancez la préparation.';

type Word = { text: string; confidence: number; bbox: { x0: number; y0: number; x1: number; y1: number } };
type Recognition = { blocks: { paragraphs: { lines: { words: Word[] }[] }[] }[] };
const word = (text: string, [x0, y0, x1, y1]: Box, confidence = 90): Word => ({ text, confidence, bbox: { x0, y0, x1, y1 } });
const recognition = (...lines: Word[][]): Recognition => ({ blocks: [{ paragraphs: [{ lines: lines.map((words) => ({ words })) }] }] });
const NOTHING = recognition();

/** The native command as it answers: an inventory made of the pages saved so far, a save that keeps the page. */
class NativeDouble {
  readonly saved: PreparedPage[] = [];
  refuseSave = false;
  partial = false;
  constructor(private readonly sources: { id: string; name: string; kind: string }[]) {}

  prepared(id: string) {
    return this.saved.filter((page) => page.sourceId === id);
  }
  /** Keeps the page in place of its earlier version; pages numbered past its page count go. */
  store(page: PreparedPage) {
    const gone = (other: PreparedPage) => other.sourceId === page.sourceId && (other.page === page.page || other.page > page.totalPages);
    this.saved.splice(0, this.saved.length, ...this.saved.filter((other) => !gone(other)), page);
  }
  answer = async (command: string, args: Record<string, unknown> = {}) => {
    expect(command).toBe('project_knowledge_documents');
    expect(args.projectId).toBe(PROJECT);
    if (args.action === 'inventory') {
      expect(args.input).toBeNull();
      let mixed = false;
      const sources: PrivateDocumentSource[] = this.sources.map((source) => {
        const pages = this.prepared(source.id);
        // Pages that disagree on the page count are listed unprepared, the inventory partial.
        const unprepared = new Set(pages.map((page) => page.totalPages)).size > 1;
        mixed ||= unprepared;
        return {
          ...source,
          hash: SHA,
          size: 100,
          preparedPages: unprepared ? [] : [...new Set(pages.map((page) => page.page))].sort((a, b) => a - b),
          totalPages: unprepared ? null : (pages[0]?.totalPages ?? null),
        };
      });
      return { partial: this.partial || mixed, pipeline: 'private-document-pages-1', sources };
    }
    expect(args.action).toBe('save');
    if (this.refuseSave) throw new Error(REFUSAL);
    this.store(args.input as PreparedPage);
    return { extractionSha: 'b'.repeat(64), saved: true };
  };
}

type FakePage = { width: number; height: number; native?: PageToken[] };

/** A loader of PDFs of given pages (or images), an engine that answers each tile from a list, and their traces. */
function fakeTools(files: Record<string, FakePage[] | { image: [number, number] }>, recognitions: (Recognition | Promise<Recognition>)[] = []) {
  const trace = { rendered: [] as { box: Box; scale: number }[], recognised: 0, disposed: [] as string[], terminated: 0, cancelled: 0, cleaned: 0 };
  const engine = {
    render: vi.fn(async (_from: unknown, box: Box, scale: number) => {
      trace.rendered.push({ box, scale });
      return { width: Math.ceil((box[2] - box[0]) * scale), height: Math.ceil((box[3] - box[1]) * scale) } as HTMLCanvasElement;
    }),
    recognise: vi.fn(async () => {
      const next = recognitions[trace.recognised++];
      return (next ?? NOTHING) as never;
    }),
    cancelRender: vi.fn(() => void trace.cancelled++),
    terminate: vi.fn(() => void trace.terminated++),
  };
  const tools: PreparationTools = {
    open: async (_project, source) => {
      const file = files[source.id];
      const dispose = async () => void trace.disposed.push(source.id);
      if (!Array.isArray(file)) return { image: { naturalWidth: file.image[0], naturalHeight: file.image[1] } as never, dispose };
      const pdf: LoadedSource['pdf'] = {
        numPages: file.length,
        getPage: async (number) =>
          ({
            getViewport: ({ scale }: { scale: number }) => ({ width: file[number - 1].width * scale, height: file[number - 1].height * scale }),
            native: file[number - 1].native ?? [],
            cleanup: () => void trace.cleaned++,
          }) as never,
      };
      return { pdf, dispose };
    },
    engine: () => engine,
    nativeText: async (page) => (page as unknown as { native: PageToken[] }).native,
  };
  return { tools, trace, engine };
}

const pages = (count: number, page: FakePage = { width: 100, height: 100 }) => Array.from({ length: count }, () => page);
const native = (text: string, box: Box): PageToken => ({ text, box, method: 'native', confidence: null });

let native$: NativeDouble;
const run = (tools: PreparationTools, signal = new AbortController().signal, progress: string[] = []) =>
  preparePrivateDocumentPages(PROJECT, signal, (text) => progress.push(text), tools);

beforeEach(() => {
  native$ = new NativeDouble([{ id: 'plan-a', name: 'Plan A.pdf', kind: 'pdf' }]);
  vi.mocked(invoke).mockImplementation(native$.answer as never);
});
afterEach(() => {
  vi.useRealTimers();
});

describe('splitBlockText', () => {
  it.each([
    ['blank', '  \n ', []],
    ['trimmed', '  Signal C12  ', ['Signal C12']],
    ['exactly 1800 bytes', 'a'.repeat(1800), ['a'.repeat(1800)]],
    ['one byte over', 'a'.repeat(1801), ['a'.repeat(1800), 'a']],
    ['two-byte characters', 'é'.repeat(901), ['é'.repeat(900), 'é']],
    ['a four-byte character is never cut', 'a'.repeat(1798) + '😀b', ['a'.repeat(1798), '😀b']],
  ])('%s', (_what, text, expected) => {
    expect(splitBlockText(text)).toEqual(expected);
  });
});

describe('preparePrivateDocumentPages', () => {
  it('prepares only the missing pages and saves each with the command', async () => {
    native$.store({ sourceId: 'plan-a', sourceSha: SHA, page: 1, totalPages: 3, width: 100, height: 100, blocks: [], partial: true });
    native$.store({ sourceId: 'plan-a', sourceSha: SHA, page: 3, totalPages: 3, width: 100, height: 100, blocks: [], partial: true });
    const { tools, trace } = fakeTools({ 'plan-a': pages(3, { width: 595, height: 842, native: [native('Voie 1', [10, 20, 50, 30])] }) });
    const progress: string[] = [];
    expect(await run(tools, undefined, progress)).toEqual({ partial: false, message: DONE });
    expect(progress).toEqual(['Plan A.pdf · page 2/3 · lecture locale']);
    expect(native$.saved.at(-1)).toEqual({
      sourceId: 'plan-a',
      sourceSha: SHA,
      page: 2,
      totalPages: 3,
      width: 595,
      height: 842,
      blocks: [{ text: 'Voie 1', bounds: [10, 20, 50, 30], method: 'native', confidence: null }],
      partial: false,
    });
    // 595 × 842 points at scale 2: 1190 × 1684 pixels, one column and two rows of tiles.
    expect(trace.rendered).toEqual([
      { box: [0, 0, 595, 800], scale: 2 },
      { box: [0, 750, 595, 842], scale: 2 },
    ]);
    expect(trace.disposed).toEqual(['plan-a']);
    expect(trace.terminated).toBeGreaterThan(0);
  });

  it('prepares a source again in full when its page count changed', async () => {
    native$.store({ sourceId: 'plan-a', sourceSha: SHA, page: 1, totalPages: 1, width: 100, height: 100, blocks: [], partial: true });
    const { tools } = fakeTools({ 'plan-a': pages(2) });
    await run(tools);
    expect(native$.saved.map((page) => [page.page, page.totalPages])).toEqual([
      [1, 2],
      [2, 2],
    ]);
  });

  it('prepares again whole a source whose stored pages disagree on the page count', async () => {
    native$.store({ sourceId: 'plan-a', sourceSha: SHA, page: 1, totalPages: 2, width: 100, height: 100, blocks: [], partial: true });
    native$.store({ sourceId: 'plan-a', sourceSha: SHA, page: 2, totalPages: 2, width: 100, height: 100, blocks: [], partial: true });
    native$.store({ sourceId: 'plan-a', sourceSha: SHA, page: 3, totalPages: 3, width: 100, height: 100, blocks: [], partial: true });
    const { tools } = fakeTools({ 'plan-a': pages(2) });
    expect(await run(tools)).toEqual({ partial: true, message: DONE_PARTIAL });
    expect(native$.saved.map((page) => [page.page, page.totalPages])).toEqual([
      [1, 2],
      [2, 2],
    ]);
    const next = fakeTools({ 'plan-a': pages(2) });
    expect(await run(next.tools)).toEqual({ partial: false, message: DONE });
    expect(next.trace.rendered).toEqual([]);
  });

  it('saves 64 new pages a run and the rest in the next run', async () => {
    const { tools } = fakeTools({ 'plan-a': pages(70) });
    expect(await run(tools)).toEqual({ partial: true, message: RUN_LIMIT });
    expect(native$.saved).toHaveLength(64);
    const next = fakeTools({ 'plan-a': pages(70) });
    expect(await run(next.tools)).toEqual({ partial: false, message: DONE });
    expect(native$.saved).toHaveLength(70);
    expect(next.trace.rendered).toHaveLength(6);
  });

  it('keeps a line unless the same text is already at the same place', async () => {
    // 1000 × 100 points: two tiles across at scale 2 (0 and 1500 pixels).
    const { tools } = fakeTools(
      { 'plan-a': [{ width: 1000, height: 100, native: [native('Signal C12', [10, 10, 60, 20])] }] },
      [
        recognition(
          [word('Signal', [30, 25, 80, 40], 95), word('C12', [90, 25, 120, 40], 71)],
          [word('Voie', [30, 100, 70, 120]), word('  ', [75, 100, 80, 120]), word('2', [80, 100, 90, 120], 60)],
        ),
        recognition([word('Signal', [20, 20, 60, 40]), word('C12', [70, 20, 90, 40])], [word('Quai', [400, 0, 600, 300])]),
      ],
    );
    await run(tools);
    expect(native$.saved[0].blocks).toEqual([
      { text: 'Signal C12', bounds: [10, 10, 60, 20], method: 'native', confidence: null },
      { text: 'Voie 2', bounds: [15, 50, 45, 60], method: 'ocr', confidence: 60 },
      { text: 'Signal C12', bounds: [760, 10, 795, 20], method: 'ocr', confidence: 90 },
      { text: 'Quai', bounds: [950, 0, 1000, 100], method: 'ocr', confidence: 90 },
    ]);
  });

  it('saves a page without any text with no block, marked partial', async () => {
    const { tools } = fakeTools({ 'plan-a': pages(1) });
    await run(tools);
    expect(native$.saved[0]).toMatchObject({ blocks: [], partial: true });
  });

  it('reads an image as one page of its pixels at scale 1', async () => {
    native$ = new NativeDouble([{ id: 'photo', name: 'Photo.jpg', kind: 'jpg' }]);
    vi.mocked(invoke).mockImplementation(native$.answer as never);
    const { tools, trace } = fakeTools({ photo: { image: [1600, 900] } }, [recognition([word('Armoire', [1510, 10, 1590, 40], 80)])]);
    await run(tools);
    expect(trace.rendered.map(({ box }) => box)).toEqual([
      [0, 0, 1600, 900],
      [1500, 0, 1600, 900],
    ]);
    expect(native$.saved).toEqual([
      {
        sourceId: 'photo',
        sourceSha: SHA,
        page: 1,
        totalPages: 1,
        width: 1600,
        height: 900,
        blocks: [{ text: 'Armoire', bounds: [1510, 10, 1590, 40], method: 'ocr', confidence: 80 }],
        partial: false,
      },
    ]);
  });

  it('says when the inventory was partial', async () => {
    native$.partial = true;
    const { tools } = fakeTools({ 'plan-a': pages(1) });
    expect(await run(tools)).toEqual({ partial: true, message: DONE_PARTIAL });
  });

  it.each([
    ['a page of more than 160 tiles', [{ width: 100, height: 100 }, { width: 14_000, height: 10_000 }], TOO_MANY_TILES],
    ['a page of more than 5000 blocks', [{ width: 100, height: 100 }, { width: 100, height: 100, native: Array.from({ length: 5001 }, (_, index) => native(`mot ${index}`, [0, 0, 10, 10])) }], TOO_DENSE],
  ])('stops at %s and keeps the pages saved before', async (_what, file, message) => {
    const { tools, trace } = fakeTools({ 'plan-a': file });
    await expect(run(tools)).rejects.toThrow(message);
    expect(native$.saved.map((page) => page.page)).toEqual([1]);
    expect(trace.disposed).toEqual(['plan-a']);
  });

  it('ends the run with the refusal of a save', async () => {
    native$.refuseSave = true;
    const { tools, trace } = fakeTools({ 'plan-a': pages(2) });
    await expect(run(tools)).rejects.toThrow(REFUSAL);
    expect(trace.rendered).toHaveLength(1);
    expect(trace.disposed).toEqual(['plan-a']);
  });

  it('stops a recognition that takes more than 90 seconds', async () => {
    vi.useFakeTimers();
    let pending!: () => void;
    const started = new Promise<void>((resolve) => (pending = resolve));
    const { tools, trace, engine } = fakeTools({ 'plan-a': pages(1) });
    engine.recognise.mockImplementationOnce(() => {
      pending();
      return new Promise(() => undefined);
    });
    const running = run(tools);
    const outcome = expect(running).rejects.toThrow(RECOGNITION_TOO_LONG);
    await started;
    await vi.advanceTimersByTimeAsync(89_999);
    expect(trace.terminated).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
    expect(trace.terminated).toBeGreaterThan(0);
    expect(native$.saved).toEqual([]);
  });

  it('is interrupted by its abort signal, pending recognition included, and keeps the finished pages', async () => {
    const controller = new AbortController();
    let pending!: () => void;
    const started = new Promise<void>((resolve) => (pending = resolve));
    const { tools, trace, engine } = fakeTools({ 'plan-a': pages(3) });
    engine.recognise.mockImplementationOnce(async () => NOTHING as never).mockImplementationOnce(() => {
      pending();
      return new Promise(() => undefined);
    });
    const running = run(tools, controller.signal);
    await started;
    controller.abort();
    await expect(running).rejects.toThrow(INTERRUPTED);
    expect(native$.saved.map((page) => page.page)).toEqual([1]);
    expect(trace.cancelled).toBeGreaterThan(0);
    expect(trace.terminated).toBeGreaterThan(0);
    expect(trace.disposed).toEqual(['plan-a']);
  });
});
