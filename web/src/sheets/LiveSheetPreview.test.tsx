import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { LiveSheetPreview, loupeWindow, type LiveSheetPreviewProps } from './LiveSheetPreview';
import type { MaintenanceSheet } from '../api/sheetDocument';

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const fakes = vi.hoisted(() => ({
  renders: [] as { entries: unknown; options: unknown; result: Deferred<Uint8Array> }[],
  focus: vi.fn(),
  logo: vi.fn(),
  docs: [] as { bytes: Uint8Array; numPages: number; destroy: ReturnType<typeof vi.fn>; pageGate: Map<number, Deferred<void>> }[],
  // page gates of the next document loaded
  gates: new Map<number, Deferred<void>>(),
  workers: [] as unknown[],
  plan: null as { keys: string[]; draw: (index: number) => Promise<Uint8Array> } | null,
}));

vi.mock('./sheetPdf', () => ({
  renderMaintenancePdf: (entries: unknown, options: unknown) => {
    const result = deferred<Uint8Array>();
    fakes.renders.push({ entries, options, result });
    return result.promise;
  },
  pagePlan: async () => fakes.plan,
  templateFocus: fakes.focus,
  loadImageSize: async (data: string) => ({ data, width: 40, height: 20 }),
}));
vi.mock('../api/companies', () => ({ companiesClient: { logo: fakes.logo } }));
vi.mock('../components/pdfLibrary', () => ({
  PDF_RESOURCES: {},
  loadPdfLibrary: async () => ({
    pdfjs: {
      PDFWorker: class {
        constructor() {
          fakes.workers.push(this);
        }
      },
      getDocument: ({ data, worker }: { data: Uint8Array; worker: unknown }) => {
        if (worker !== fakes.workers[0]) throw new Error('a document without the shared worker');
        const doc = { bytes: data, numPages: data[0], destroy: vi.fn(async () => {}), pageGate: new Map(fakes.gates) };
        fakes.gates.clear();
        fakes.docs.push(doc);
        return {
          promise: Promise.resolve({
            numPages: doc.numPages,
            destroy: doc.destroy,
            getPage: async (n: number) => {
              await doc.pageGate.get(n)?.promise;
              return {
                getViewport: ({ scale }: { scale: number }) => ({ width: 100 * scale, height: 140 * scale }),
                render: () => ({ promise: Promise.resolve(), cancel: () => {} }),
                cleanup: () => {},
              };
            },
          }),
        };
      },
    },
  }),
}));

let urls = 0;
const revoked: string[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  fakes.renders.length = 0;
  fakes.plan = null;
  fakes.docs.length = 0;
  fakes.focus.mockReset().mockResolvedValue([]);
  fakes.logo.mockReset().mockResolvedValue('data:image/png;base64,AAAA');
  revoked.length = 0;
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ fillRect: () => {} } as never);
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done) => done(new Blob(['jpeg'])));
  URL.createObjectURL = () => `blob:page-${(urls += 1)}`;
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const sheet = (observations: string, typeId = 'dbc'): MaintenanceSheet => ({ typeId, repere: 'R 1', observations, releves: [] });
const pdf = (pages: number) => Uint8Array.from([pages, 0x25, 0x50]);

function show(props: Partial<LiveSheetPreviewProps> = {}) {
  const all: LiveSheetPreviewProps = { sheet: sheet('a'), logoHash: null, chantier: 'C-1', footer: '', ...props };
  const view = render(<LiveSheetPreview {...all} />);
  return { ...view, change: (next: Partial<LiveSheetPreviewProps>) => view.rerender(<LiveSheetPreview {...all} {...next} />) };
}

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const images = () => screen.queryAllByRole('img').map((img) => img.getAttribute('src'));

describe('LiveSheetPreview rendering', () => {
  it('renders 180 ms after the last edit, with the logo of its hash and the footer of the sheet’s own type', async () => {
    const view = show({ logoHash: 'h1', footer: 'Chantier & cie' });
    await wait(100);
    view.change({ sheet: sheet('ab'), logoHash: 'h1', footer: 'Chantier & cie' });
    await wait(179);
    expect(fakes.renders).toHaveLength(0);
    await wait(1);
    expect(fakes.renders).toHaveLength(1);
    expect(fakes.renders[0].entries).toEqual([{ sheet: sheet('ab'), logo: { data: 'data:image/png;base64,AAAA', width: 40, height: 20 } }]);
    expect(fakes.renders[0].options).toEqual({ chantier: 'C-1', footers: { dbc: 'Chantier & cie' } });
    expect(screen.getByRole('status')).toHaveTextContent('Mise à jour…');
    fakes.renders[0].result.resolve(pdf(2));
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('À jour · 2 pages');
    expect(images()).toHaveLength(2);
    // a second edit: the logo comes from the cache, a blank footer prints nothing
    view.change({ sheet: sheet('abc'), logoHash: 'h1', footer: '   ' });
    await wait(180);
    expect(fakes.logo).toHaveBeenCalledTimes(1);
    expect(fakes.renders[1].options).toEqual({ chantier: 'C-1', footers: {} });
  });

  it('remembers a logo that cannot be loaded as no logo', async () => {
    fakes.logo.mockRejectedValue(new Error('absent'));
    const view = show({ logoHash: 'gone' });
    await wait(180);
    expect((fakes.renders[0].entries as { logo: unknown }[])[0].logo).toBeNull();
    view.change({ sheet: sheet('b'), logoHash: 'gone' });
    await wait(180);
    expect(fakes.logo).toHaveBeenCalledTimes(1);
  });

  it('shows the first page as soon as it is drawn, then the others, with the page count', async () => {
    show();
    await wait(180);
    const gate = deferred<void>();
    fakes.gates.set(2, gate);
    fakes.renders[0].result.resolve(pdf(3));
    await settle();
    expect(images().length).toBeGreaterThanOrEqual(1);
    expect(screen.getByRole('status')).toHaveTextContent('Mise à jour…');
    gate.resolve();
    await settle();
    expect(images()).toHaveLength(3);
    expect(screen.getByRole('status')).toHaveTextContent('À jour · 3 pages');
  });

  it('discards a render overtaken by a newer one and releases the previous document 1.5 s after the new one shows', async () => {
    const view = show();
    await wait(180);
    fakes.renders[0].result.resolve(pdf(1));
    await settle();
    const firstImages = images();
    expect(firstImages).toHaveLength(1);
    view.change({ sheet: sheet('second') });
    await wait(180);
    view.change({ sheet: sheet('third') });
    await wait(180);
    expect(fakes.renders).toHaveLength(3);
    // the newest finishes first and shows
    fakes.renders[2].result.resolve(pdf(1));
    await settle();
    const thirdImages = images();
    expect(thirdImages).not.toEqual(firstImages);
    expect(fakes.docs[0].destroy).not.toHaveBeenCalled();
    await wait(1499);
    expect(fakes.docs[0].destroy).not.toHaveBeenCalled();
    await wait(1);
    expect(fakes.docs[0].destroy).toHaveBeenCalled();
    expect(revoked).toEqual(firstImages);
    // every document was loaded by the one worker, which outlives them
    expect(fakes.workers).toHaveLength(1);
    // the overtaken render ends late: nothing of it is shown or kept
    fakes.renders[1].result.resolve(pdf(2));
    await settle();
    expect(images()).toEqual(thirdImages);
    expect(fakes.docs).toHaveLength(2);
    expect(screen.getByRole('status')).toHaveTextContent('À jour · 1 page');
  });

  it('stops an overtaken render between its pages and frees what it drew with its document', async () => {
    const view = show();
    await wait(180);
    const gate = deferred<void>();
    fakes.gates.set(2, gate);
    fakes.renders[0].result.resolve(pdf(2));
    await settle();
    expect(images()).toHaveLength(1);
    view.change({ sheet: sheet('newer') });
    await wait(180);
    gate.resolve();
    await settle();
    // the page drawn after it was overtaken is never shown; it goes with its document
    expect(images()).toHaveLength(1);
    fakes.renders[1].result.resolve(pdf(1));
    await settle();
    expect(images()).toHaveLength(1);
    await wait(1500);
    expect(fakes.docs[0].destroy).toHaveBeenCalled();
    expect(revoked).toHaveLength(2);
  });

  it('says "Rendu indisponible" with the renderer’s message, and enlarges or reduces the panel', async () => {
    show();
    await wait(180);
    fakes.renders[0].result.reject(new Error('Feuille MODELE absente du gabarit bsp'));
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('Rendu indisponible');
    expect(screen.getByText('Feuille MODELE absente du gabarit bsp')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Agrandir la fiche en direct' }));
    expect(screen.getByRole('region', { name: 'Fiche en direct' })).toHaveClass('live-sheet-expanded');
    fireEvent.click(screen.getByRole('button', { name: 'Réduire la fiche en direct' }));
    expect(screen.getByRole('region', { name: 'Fiche en direct' })).not.toHaveClass('live-sheet-expanded');
  });
});

describe('LiveSheetPreview page by page', () => {
  // a plan whose pages show the given contents; each drawing waits for its gate when one is set
  function planOf(contents: string[], gates: Map<number, Deferred<void>> = new Map()) {
    const draw = vi.fn(async (index: number) => {
      await gates.get(index)?.promise;
      return pdf(1);
    });
    fakes.plan = { keys: contents, draw };
    return draw;
  }
  const drawnOrder = (draw: ReturnType<typeof planOf>) => draw.mock.calls.map(([index]) => index);

  it('draws again only the pages whose content changed, keeps the others’ images and releases the replaced one later', async () => {
    const firstDraw = planOf(['a', 'b', 'c']);
    const view = show();
    await wait(180);
    await settle();
    expect(drawnOrder(firstDraw)).toEqual([0, 1, 2]);
    const before = images();
    expect(before).toHaveLength(3);
    expect(screen.getByRole('status')).toHaveTextContent('À jour · 3 pages');
    const secondDraw = planOf(['a', 'B', 'c']);
    view.change({ sheet: sheet('b') });
    await wait(180);
    await settle();
    expect(drawnOrder(secondDraw)).toEqual([1]);
    const after = images();
    expect(after[0]).toBe(before[0]);
    expect(after[1]).not.toBe(before[1]);
    expect(after[2]).toBe(before[2]);
    // the whole-document renderer is not asked at all
    expect(fakes.renders).toHaveLength(0);
    expect(revoked).toEqual([]);
    await wait(1500);
    expect(revoked).toEqual([before[1]]);
    expect(fakes.docs.filter((doc) => doc.destroy.mock.calls.length > 0)).toHaveLength(1);
  });

  it('draws the focused field’s page first, the others keeping their place until drawn', async () => {
    fakes.focus.mockResolvedValue([{ page: 2, x: 0.1, y: 0.1, w: 0.1, h: 0.1 }]);
    const gate = deferred<void>();
    const draw = planOf(['a', 'b', 'c'], new Map([[0, gate]]));
    show({ focus: 'rf:r1:agent' });
    await wait(180);
    await settle();
    expect(drawnOrder(draw)).toEqual([2, 0]);
    expect(screen.getAllByRole('img').map((img) => img.getAttribute('alt'))).toEqual(['Page 3']);
    expect(screen.getByTestId('live-sheet-highlight').closest('.live-sheet-page')!.querySelector('img')).toHaveAttribute('alt', 'Page 3');
    gate.resolve();
    await settle();
    expect(drawnOrder(draw)).toEqual([2, 0, 1]);
    expect(screen.getAllByRole('img').map((img) => img.getAttribute('alt'))).toEqual(['Page 1', 'Page 2', 'Page 3']);
  });

  it('stops a drawing overtaken by a newer edit after its current page, which is never shown', async () => {
    const gate = deferred<void>();
    const staleDraw = planOf(['a', 'b', 'c'], new Map([[1, gate]]));
    const view = show();
    await wait(180);
    await settle();
    const [overtaken] = images();
    expect(images()).toHaveLength(1);
    const newDraw = planOf(['x', 'y', 'z']);
    view.change({ sheet: sheet('newer') });
    await wait(180);
    await settle();
    const newest = images();
    expect(drawnOrder(newDraw)).toEqual([0, 1, 2]);
    gate.resolve();
    await settle();
    // the page being drawn when the edit came is neither loaded nor shown, and nothing after it is drawn
    expect(drawnOrder(staleDraw)).toEqual([0, 1]);
    expect(fakes.docs).toHaveLength(4);
    expect(images()).toEqual(newest);
    await wait(1500);
    expect(revoked).toEqual([overtaken]);
    expect(fakes.docs[0].destroy).toHaveBeenCalled();
  });
});

describe('LiveSheetPreview focus', () => {
  async function shownWithPages(props: Partial<LiveSheetPreviewProps>) {
    const view = show(props);
    await wait(180);
    fakes.renders[0].result.resolve(pdf(2));
    await settle();
    return view;
  }

  it('frames the field 80 ms after the focus changes, keeping room for a footer that is not blank', async () => {
    fakes.focus.mockResolvedValue([{ page: 1, x: 0.25, y: 0.5, w: 0.1, h: 0.02 }]);
    const view = await shownWithPages({ footer: 'Pied' });
    fakes.focus.mockClear();
    view.change({ footer: 'Pied', focus: 'rf:r1:agent' });
    await wait(79);
    expect(fakes.focus).not.toHaveBeenCalled();
    await wait(1);
    expect(fakes.focus).toHaveBeenCalledWith(sheet('a'), 'rf:r1:agent', 24);
    const [box] = screen.getAllByTestId('live-sheet-highlight');
    expect(box.style.left).toBe('25%');
    expect(box.style.top).toBe('50%');
    expect(box.closest('.live-sheet-page')!.querySelector('img')).toHaveAttribute('alt', 'Page 2');
    view.change({ footer: ' ', focus: 'h:pk' });
    await wait(80);
    expect(fakes.focus).toHaveBeenLastCalledWith(expect.anything(), 'h:pk', 0);
  });

  it('shows no highlight when the focus cannot be computed or is cleared', async () => {
    fakes.focus.mockResolvedValue([{ page: 0, x: 0.1, y: 0.1, w: 0.1, h: 0.1 }]);
    const view = await shownWithPages({ focus: 'h:pk' });
    await wait(80);
    expect(screen.getAllByTestId('live-sheet-highlight')).toHaveLength(1);
    fakes.focus.mockRejectedValue(new Error('Référence invalide'));
    view.change({ focus: 'id:x' });
    await wait(80);
    expect(screen.queryAllByTestId('live-sheet-highlight')).toHaveLength(0);
    fakes.focus.mockResolvedValue([{ page: 0, x: 0.1, y: 0.1, w: 0.1, h: 0.1 }]);
    view.change({ focus: 'h:pk' });
    await wait(80);
    view.change({ focus: null });
    await wait(80);
    expect(screen.queryAllByTestId('live-sheet-highlight')).toHaveLength(0);
  });

  it.each([
    ['below the visible part', 0.5, 400],
    ['at the visible top', 0.005, 0],
    ['well inside the visible part', 0.1, null],
  ])('scrolls smoothly to a third of the view for a highlight %s', async (_, y, expected) => {
    const scrolls: ScrollToOptions[] = [];
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get() { return this.classList.contains('live-sheet-pages') ? 300 : 1000; } });
    HTMLElement.prototype.scrollTo = function scrollTo(options: ScrollToOptions) {
      scrolls.push(options);
    } as never;
    try {
      fakes.focus.mockResolvedValue([{ page: 0, x: 0.1, y, w: 0.1, h: 0.05 }]);
      await shownWithPages({ focus: 'h:pk' });
      await wait(80);
      expect(scrolls).toEqual(expected === null ? [] : [{ top: expected, behavior: 'smooth' }]);
    } finally {
      delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
    }
  });
});

describe('loupeWindow', () => {
  // an A4 portrait page: 595 × 842 points
  it.each([
    ['a small box magnifies no part narrower than 0.16 of the page', { page: 0, x: 0.5, y: 0.5, w: 0.01, h: 0.005 }, 340 / 0.16],
    ['a wide box fills the view at 1.6 × its width', { page: 0, x: 0.2, y: 0.5, w: 0.3, h: 0.01 }, 340 / 0.48],
    ['a tall box fills the view at 2.2 × its height', { page: 0, x: 0.2, y: 0.5, w: 0.1, h: 0.05 }, 340 / (2.2 * 0.05 * (842 / 595) * (340 / 150))],
    ['a box wider than the page is shown at the view’s width', { page: 0, x: 0, y: 0.5, w: 0.9, h: 0.01 }, 340],
  ])('%s', (_, box, width) => {
    expect(loupeWindow(box, 595, 842).width).toBeCloseTo(width, 6);
  });

  it('centres the view on the box and keeps it inside the page', () => {
    const middle = loupeWindow({ page: 0, x: 0.45, y: 0.45, w: 0.1, h: 0.02 }, 595, 842);
    expect(middle.left + 170).toBeCloseTo(0.5 * middle.width, 6);
    expect(middle.top + 75).toBeCloseTo(0.46 * middle.width * (842 / 595), 6);
    const corner = loupeWindow({ page: 0, x: 0.95, y: 0.97, w: 0.04, h: 0.02 }, 595, 842);
    expect(corner.left).toBeCloseTo(corner.width - 340, 6);
    expect(corner.top).toBeCloseTo((corner.width * 842) / 595 - 150, 6);
    expect(loupeWindow({ page: 0, x: 0, y: 0, w: 0.04, h: 0.02 }, 595, 842)).toMatchObject({ left: 0, top: 0 });
  });
});
