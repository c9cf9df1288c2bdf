import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InlinePdfViewer } from './InlinePdfViewer';

// A stand-in for PDF.js: documents load when the test says so, and the viewer
// raises the events the real one raises.
type Listener = (detail: never) => void;
class FakeEventBus {
  private listeners = new Map<string, Listener[]>();
  on(name: string, listener: Listener) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), listener]);
  }
  dispatch(name: string, detail: unknown) {
    for (const listener of this.listeners.get(name) ?? []) listener(detail as never);
  }
}

type FakeDocument = { numPages: number; name: string };
const viewers: FakeViewer[] = [];
// The pages a viewer goes on fetching after its first page: fetched at once unless a test holds them.
let heldPages: { promise: Promise<void>; resolve: () => void } | null = null;
function holdPages() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  heldPages = { promise, resolve };
}
class FakeViewer {
  eventBus: FakeEventBus;
  options: Record<string, unknown>;
  document: FakeDocument | null = null;
  private pages: Promise<void> = Promise.resolve();
  pagesCount = 0;
  currentScale = 1;
  private page = 1;
  constructor(options: { eventBus: FakeEventBus } & Record<string, unknown>) {
    this.options = options;
    this.eventBus = options.eventBus;
    viewers.push(this);
  }
  setDocument(document: FakeDocument | null) {
    this.document = document;
    if (!document) return;
    this.pages = heldPages?.promise ?? Promise.resolve();
    this.pagesCount = document.numPages;
    // The real viewer reports page 1 before the pages are laid out.
    this.currentPageNumber = 1;
    queueMicrotask(() => this.eventBus.dispatch('pagesinit', {}));
  }
  get pagesPromise() {
    return this.document ? this.pages : null;
  }
  set currentScaleValue(value: string) {
    const preset = Number.isNaN(Number(value));
    this.currentScale = preset ? 1.25 : Number(value);
    this.eventBus.dispatch('scalechanging', { scale: this.currentScale, presetValue: preset ? value : undefined });
  }
  get currentPageNumber() {
    return this.page;
  }
  set currentPageNumber(page: number) {
    this.page = page;
    this.eventBus.dispatch('pagechanging', { pageNumber: page });
  }
  increaseScale() {
    this.currentScale += 0.25;
    this.eventBus.dispatch('scalechanging', { scale: this.currentScale });
  }
  decreaseScale() {
    this.currentScale -= 0.25;
    this.eventBus.dispatch('scalechanging', { scale: this.currentScale });
  }
}

const finds: Array<Record<string, unknown>> = [];
const linkServices: Array<{ externalLinkEnabled: boolean; setDocument: ReturnType<typeof vi.fn> }> = [];
type Task = { data: Uint8Array; options: Record<string, unknown>; resolve: (d: FakeDocument) => void; reject: (e: unknown) => void; destroy: ReturnType<typeof vi.fn> };
const tasks: Task[] = [];

const printing = vi.hoisted(() => ({ printPdf: vi.fn(), cleanupPrintPages: vi.fn() }));
vi.mock('../print/printPdf', () => printing);

vi.mock('./pdfLibrary', () => ({
  PDF_RESOURCES: { cMapUrl: '/pdfjs/cmaps/', cMapPacked: true, standardFontDataUrl: '/pdfjs/standard_fonts/', wasmUrl: '/pdfjs/wasm/', iccUrl: '/pdfjs/iccs/' },
  loadPdfLibrary: async () => ({
    pdfjs: {
      AnnotationMode: { DISABLE: 0 },
      getDocument: (options: { data: Uint8Array } & Record<string, unknown>) => {
        let resolve!: Task['resolve'];
        let reject!: Task['reject'];
        const promise = new Promise<FakeDocument>((yes, no) => {
          resolve = yes;
          reject = no;
        });
        const task = { data: options.data, options, resolve, reject, destroy: vi.fn(async () => {}) };
        tasks.push(task);
        return { promise, destroy: task.destroy };
      },
    },
    viewer: {
      EventBus: FakeEventBus,
      PDFViewer: FakeViewer,
      PDFLinkService: class {
        externalLinkEnabled = true;
        setDocument = vi.fn();
        setViewer() {}
        constructor() {
          linkServices.push(this);
        }
      },
      PDFFindController: class {
        constructor({ eventBus }: { eventBus: FakeEventBus }) {
          eventBus.on('find', (detail: never) => finds.push(detail));
        }
      },
    },
  }),
}));

beforeEach(() => {
  heldPages = null;
  viewers.length = 0;
  tasks.length = 0;
  finds.length = 0;
  linkServices.length = 0;
});

afterEach(() => {
  cleanup();
  delete window.__CORVANTILE_BRIDGE__;
  vi.restoreAllMocks();
});

const pdf = (seed: number) => Uint8Array.from([0x25, 0x50, 0x44, 0x46, seed]);

async function loaded(count: number, name = 'doc', index?: number) {
  const pick = () => tasks[index ?? tasks.length - 1];
  await waitFor(() => expect(pick()).toBeDefined());
  await act(async () => pick().resolve({ numPages: count, name }));
}

const button = (name: string) => screen.getByRole('button', { name });

describe('InlinePdfViewer', () => {
  it('keeps its controls disabled until the pages are laid out, then shows page, count and zoom', async () => {
    const bytes = pdf(1);
    render(<InlinePdfViewer bytes={bytes} print={printing.printPdf} />);
    for (const name of ['Zoom moins', 'Zoom plus', 'Adapter à la largeur', 'Imprimer le PDF', 'Résultat suivant']) expect(button(name)).toBeDisabled();
    expect(screen.getByRole('textbox', { name: 'Zoom du PDF' })).toHaveValue('—');

    await loaded(3);
    await waitFor(() => expect(button('Imprimer le PDF')).toBeEnabled());
    expect(screen.getByText('Page 1 / 3')).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'Zoom du PDF' })).toHaveValue('125 %');
    expect(button('Précédente')).toBeDisabled();

    const [task] = tasks;
    expect(task.options).toMatchObject({ cMapUrl: '/pdfjs/cmaps/', standardFontDataUrl: '/pdfjs/standard_fonts/', wasmUrl: '/pdfjs/wasm/', iccUrl: '/pdfjs/iccs/' });
    expect(task.data).toEqual(bytes);
    expect(task.data).not.toBe(bytes);
    expect(viewers[0].options).toMatchObject({ annotationMode: 0, textLayerMode: 1, maxCanvasPixels: 16_000_000 });
    expect(linkServices[0].externalLinkEnabled).toBe(false);
    expect(screen.getByRole('region', { name: 'Pages de la fiche PDF' })).toHaveAttribute('tabindex', '0');

    fireEvent.click(button('Zoom plus'));
    expect(screen.getByRole('textbox', { name: 'Zoom du PDF' })).toHaveValue('150 %');
    fireEvent.click(button('Suivante'));
    fireEvent.click(button('Suivante'));
    expect(screen.getByText('Page 3 / 3')).toBeInTheDocument();
    expect(button('Suivante')).toBeDisabled();
  });

  it('shows only the newest document, at the remembered page and scale clamped to its page count', async () => {
    const { rerender } = render(<InlinePdfViewer bytes={pdf(1)} print={printing.printPdf} initialScale={1} />);
    await loaded(5, 'first');
    await waitFor(() => expect(button('Suivante')).toBeEnabled());
    for (let i = 0; i < 3; i += 1) fireEvent.click(button('Suivante'));
    fireEvent.click(button('Zoom plus'));
    expect(screen.getByText('Page 4 / 5')).toBeInTheDocument();

    rerender(<InlinePdfViewer bytes={pdf(2)} print={printing.printPdf} initialScale={1} />);
    await waitFor(() => expect(tasks).toHaveLength(2));
    expect(tasks[0].destroy).toHaveBeenCalled();
    expect(viewers[0].document).toBeNull();
    expect(button('Imprimer le PDF')).toBeDisabled();

    rerender(<InlinePdfViewer bytes={pdf(3)} print={printing.printPdf} initialScale={1} />);
    await waitFor(() => expect(tasks).toHaveLength(3));
    expect(tasks[1].destroy).toHaveBeenCalled();

    await loaded(2, 'third', 2);
    await act(async () => tasks[1].resolve({ numPages: 9, name: 'second, late' }));
    await waitFor(() => expect(screen.getByText('Page 2 / 2')).toBeInTheDocument());
    expect(viewers.map((viewer) => viewer.document?.name ?? null)).toEqual([null, null, 'third']);
    expect(screen.getByRole('textbox', { name: 'Zoom du PDF' })).toHaveValue('125 %');
  });

  it('detaches and closes a document only once the viewer has fetched the pages it asked for', async () => {
    holdPages();
    const { unmount } = render(<InlinePdfViewer bytes={pdf(1)} print={printing.printPdf} />);
    await loaded(4);
    await waitFor(() => expect(button('Imprimer le PDF')).toBeEnabled());

    unmount();
    await act(async () => {});
    expect(viewers[0].document).not.toBeNull();
    expect(tasks[0].destroy).not.toHaveBeenCalled();

    await act(async () => heldPages?.resolve());
    await waitFor(() => expect(tasks[0].destroy).toHaveBeenCalled());
    expect(viewers[0].document).toBeNull();
  });

  it('reports a document that cannot be opened inside the preview', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<InlinePdfViewer bytes={pdf(1)} print={printing.printPdf} />);
    await waitFor(() => expect(tasks).toHaveLength(1));
    const failure = new Error('Invalid PDF structure.');
    await act(async () => tasks[0].reject(failure));
    expect(await screen.findByRole('alert')).toHaveTextContent('Impossible d’afficher ce PDF. Actualisez l’aperçu.');
    expect(logged).toHaveBeenCalledWith('PDF viewer', failure);
    expect(button('Imprimer le PDF')).toBeDisabled();
  });

  it('searches ignoring case and parts of words, with its status line', async () => {
    render(<InlinePdfViewer bytes={pdf(1)} print={printing.printPdf} />);
    await loaded(2);
    const field = await screen.findByRole('searchbox', { name: 'Rechercher' });
    await waitFor(() => expect(field).toBeEnabled());
    const status = screen.getByRole('status');
    expect(status).toHaveTextContent('');

    fireEvent.change(field, { target: { value: 'Signal' } });
    expect(finds.at(-1)).toMatchObject({ type: '', query: 'Signal', caseSensitive: false, entireWord: false, highlightAll: true, findPrevious: false });
    expect(status).toHaveTextContent('Recherche…');
    const bus = viewers[0].eventBus;
    act(() => bus.dispatch('updatefindcontrolstate', { state: 0, matchesCount: { current: 1, total: 3 } }));
    expect(status).toHaveTextContent('1 / 3');
    expect(button('Résultat suivant')).toBeEnabled();

    fireEvent.keyDown(field, { key: 'Enter' });
    expect(finds.at(-1)).toMatchObject({ type: 'again', findPrevious: false });
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    expect(finds.at(-1)).toMatchObject({ type: 'again', findPrevious: true });
    fireEvent.click(button('Résultat précédent'));
    expect(finds.at(-1)).toMatchObject({ type: 'again', findPrevious: true });

    fireEvent.change(field, { target: { value: 'Signalx' } });
    act(() => bus.dispatch('updatefindcontrolstate', { state: 1, matchesCount: { current: 0, total: 0 } }));
    expect(status).toHaveTextContent('Aucun résultat');
    expect(button('Résultat suivant')).toBeDisabled();

    fireEvent.change(field, { target: { value: '  ' } });
    expect(status).toHaveTextContent('');
    expect(screen.getAllByRole('button', { name: 'Rechercher' })[0]).toBeDisabled();
  });

  it('takes Ctrl+F to its own search field', async () => {
    render(<InlinePdfViewer bytes={pdf(1)} print={printing.printPdf} />);
    await loaded(1);
    const field = await screen.findByRole('searchbox', { name: 'Rechercher' });
    await waitFor(() => expect(field).toBeEnabled());
    const pages = screen.getByRole('region', { name: 'Pages de la fiche PDF' });
    pages.focus();
    const event = fireEvent.keyDown(pages, { key: 'f', ctrlKey: true });
    expect(event).toBe(false);
    expect(field).toHaveFocus();
  });

  it('prints the same bytes, says so when printing fails, and takes its print pages away when it closes', async () => {
    printing.printPdf.mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('PDF d’impression invalide.'));
    const view = render(<InlinePdfViewer bytes={pdf(7)} print={printing.printPdf} />);
    await loaded(1);
    await waitFor(() => expect(button('Imprimer le PDF')).toBeEnabled());
    fireEvent.click(button('Imprimer le PDF'));
    await waitFor(() => expect(printing.printPdf).toHaveBeenCalledWith(Uint8Array.from([0x25, 0x50, 0x44, 0x46, 7])));
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(button('Imprimer le PDF'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Impossible de préparer l’impression du PDF.');
    expect(printing.cleanupPrintPages).not.toHaveBeenCalled();
    view.unmount();
    expect(printing.cleanupPrintPages).toHaveBeenCalledTimes(1);
  });
});
