import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, serve } from '../../api/nativeDouble.testing';
import { InvokeError } from '../../api/transport';
import { currentReference } from '../currentReference';
import PdfReader, { type ReaderDocument } from './PdfReader';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
vi.mock('./recognition', () => ({ tesseractRecogniser: vi.fn(), openRecognitionCache: async () => undefined }));

// A stand-in for PDF.js: the document opens or fails as the test says, and the
// viewer raises the events the real one raises.
type Listener = (detail: never) => void;
class FakeEventBus {
  private listeners = new Map<string, Listener[]>();
  dispatched: Array<[string, unknown]> = [];
  on(name: string, listener: Listener) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), listener]);
  }
  dispatch(name: string, detail: unknown) {
    this.dispatched.push([name, detail]);
    for (const listener of this.listeners.get(name) ?? []) listener(detail as never);
  }
}
const buses: FakeEventBus[] = [];
let opening: () => Promise<unknown> = async () => fakeDocument(3);
const fakePage = (pageNumber: number) => ({
  pageNumber,
  rotate: 0,
  getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale, convertToPdfPoint: (x: number, y: number) => [x, 800 - y] }),
  streamTextContent: () => new ReadableStream({ start: (c) => (c.enqueue({ items: [], styles: {} }), c.close()) }),
  getTextContent: async () => ({ items: [], styles: {} }),
  render: () => ({ promise: new Promise(() => {}), cancel: () => {} }),
});
const fakeDocument = (numPages: number) => ({ numPages, fingerprints: ['fp'], getPage: async (page: number) => fakePage(page) });

const viewers: FakeViewer[] = [];
// The pages whose own object PDF.js has not read yet when the pages are laid out.
let unreadPages: number[] = [];
const pageView = (pageNumber: number) => ({
  div: window.document.createElement('div'),
  viewport: { convertToViewportRectangle: (r: number[]) => r.map((v) => v * 2) },
  pdfPage: unreadPages.includes(pageNumber) ? null : fakePage(pageNumber),
});
class FakeViewer {
  eventBus: FakeEventBus;
  pagesCount = 0;
  private scale = 1;
  currentScaleValue = '';
  pagesRotation = 0;
  private page = 1;
  constructor(options: { eventBus: FakeEventBus }) {
    this.eventBus = options.eventBus;
    viewers.push(this);
  }
  setDocument(document: { numPages: number } | null) {
    if (!document) return;
    this.pagesCount = document.numPages;
    queueMicrotask(() => this.eventBus.dispatch('pagesinit', {}));
  }
  get pagesPromise() {
    return Promise.resolve();
  }
  get currentPageNumber() {
    return this.page;
  }
  set currentPageNumber(page: number) {
    this.page = page;
    this.eventBus.dispatch('pagechanging', { pageNumber: page });
  }
  get currentScale() {
    return this.scale;
  }
  set currentScale(scale: number) {
    this.scale = scale;
    this.eventBus.dispatch('scalechanging', { scale });
  }
  // The page views, their elements kept for the frames drawn over them.
  views = [1, 2, 3].map(pageView);
  get view() {
    return this.views[0];
  }
  getPageView(index: number) {
    return this.views[index];
  }
  scrollPageIntoView() {}
}

vi.mock('../../components/pdfLibrary', () => ({
  PDF_RESOURCES: {},
  loadPdfLibrary: async () => ({
    pdfjs: { AnnotationMode: { DISABLE: 0 }, getDocument: () => ({ promise: opening(), destroy: async () => {} }) },
    viewer: {
      EventBus: class extends FakeEventBus {
        constructor() {
          super();
          buses.push(this);
        }
      },
      PDFLinkService: class {
        externalLinkEnabled = true;
        setViewer() {}
        setDocument() {}
      },
      PDFFindController: class {},
      PDFViewer: FakeViewer,
    },
  }),
}));

const document: ReaderDocument = { id: 'official-f1', number: 'IN 00655', title: 'Entretien des circuits de voie', version: '3', sha256: 'abc', status: 'approved' };
const pdfBytes = () => new Uint8Array([37, 80, 68, 70]);

beforeEach(() => {
  buses.length = 0;
  viewers.length = 0;
  unreadPages = [];
  opening = async () => fakeDocument(3);
});
afterEach(cleanup);

describe('the PDF reader', () => {
  it('opens a document at its initial page with its query, records it as current, and lays out its controls', async () => {
    serve({ read_reference_pdf: pdfBytes, reference_search_blocks: () => null });
    render(<PdfReader document={document} initialPage={9} initialQuery="  Carré " onClose={() => {}} />);
    expect(screen.getByRole('dialog', { name: 'Lecteur PDF IN 00655' })).toBeInTheDocument();
    expect(screen.getByText('IN 00655 · version 3')).toBeInTheDocument();
    expect(screen.getByText('Ouverture du PDF… Téléchargement si nécessaire.')).toBeInTheDocument();
    expect(screen.getByText(/^Page\s*sur …$/)).toBeInTheDocument();
    expect(screen.getByRole('searchbox', { name: 'Rechercher dans le PDF' })).toBeDisabled();
    expect(await screen.findByText('Page 3 sur 3 · Défilement vertical · Copie locale vérifiée')).toBeInTheDocument();
    const finds = buses[0].dispatched.filter(([name]) => name === 'find').map(([, detail]) => detail);
    expect(finds).toEqual([expect.objectContaining({ query: 'Carré', type: '', caseSensitive: false, matchDiacritics: false, entireWord: false, highlightAll: true })]);
    expect(currentReference()).toEqual({ id: 'official-f1', number: 'IN 00655', title: 'Entretien des circuits de voie', version: '3', sha256: 'abc' });
    expect(calls('reference_search_blocks')).toEqual([{ fileId: 'official-f1' }]);
    expect(screen.getByRole('button', { name: 'Page suivante' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Lecteur externe' })).toBeInTheDocument();
  });

  it.each([
    ['a password-protected PDF', () => Object.assign(new Error('x'), { name: 'PasswordException' }), 'Ce PDF est protégé par mot de passe. Essayez le lecteur externe.'],
    ['an unreadable PDF', () => new Error('Invalid PDF structure'), 'Impossible de lire ce PDF dans l’application. Essayez le lecteur externe.'],
  ])('says so for %s, and the external reader stays', async (_, failure, text) => {
    serve({ read_reference_pdf: pdfBytes, reference_search_blocks: () => null });
    opening = () => Promise.reject(failure());
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<PdfReader document={document} onClose={() => {}} />);
    expect((await screen.findByRole('alert')).textContent).toContain(text);
    expect(screen.getByText('Prévisualisation indisponible. Le lecteur externe reste accessible.')).toBeInTheDocument();
  });

  it('shows a refused read as the command words it, and a file failure with the download suffix', async () => {
    serve({
      read_reference_pdf: () => {
        throw new InvokeError('Mettez à jour le catalogue avant de télécharger ce PDF.', 'Validation');
      },
      reference_search_blocks: () => {
        throw new InvokeError('Index illisible', 'Storage');
      },
    });
    const { unmount } = render(<PdfReader document={document} onClose={() => {}} />);
    expect((await screen.findByRole('alert')).textContent).toContain('Mettez à jour le catalogue avant de télécharger ce PDF.');
    unmount();
    opening = () => Promise.reject(new Error('bad'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<PdfReader file={{ key: 'fiche', title: 'Fiche 12', subtitle: 'aperçu avant impression', load: async () => pdfBytes() }} onClose={() => {}} />);
    expect((await screen.findByRole('alert')).textContent).toContain('Impossible de lire ce PDF dans l’application. Téléchargez-le pour l’ouvrir avec un autre lecteur.');
    expect(screen.getByText('Prévisualisation indisponible. Le téléchargement reste possible.')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Fiche 12' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Lecteur externe' })).toBeNull();
  });

  it('refuses a zoom out of range or not a number, and steps by 25 within 25–300', async () => {
    serve({ read_reference_pdf: pdfBytes, reference_search_blocks: () => null });
    render(<PdfReader document={document} onClose={() => {}} />);
    const zoom = screen.getByRole('textbox', { name: 'Zoom du PDF (%)' });
    await waitFor(() => expect(zoom).toBeEnabled());
    for (const typed of ['301', '1e2', 'abc']) {
      fireEvent.change(zoom, { target: { value: typed } });
      fireEvent.blur(zoom);
      expect(zoom).toHaveValue('100');
      expect((await screen.findByRole('alert')).textContent).toContain('Saisissez un zoom compris entre 25 et 300 %.');
      fireEvent.click(screen.getByRole('button', { name: 'Fermer la notification' }));
    }
    fireEvent.change(zoom, { target: { value: '300' } });
    fireEvent.blur(zoom);
    expect(zoom).toHaveValue('300');
  });

  it('tells of a passage on another edition, a moved symbol, and a withdrawn document', async () => {
    serve({ read_reference_pdf: pdfBytes, reference_search_blocks: () => ({ sourceSha: 'other', pages: [], totalPages: 3, blocks: [] }) });
    const { unmount } = render(<PdfReader document={{ ...document, status: 'withdrawn' }} initialBounds={[0, 0, 1, 1]} onClose={() => {}} />);
    expect(await screen.findByText('Localisation précise indisponible pour cette édition ; page source affichée.')).toBeInTheDocument();
    expect(screen.getByText('Retiré du catalogue courant — copie historique conservée.')).toBeInTheDocument();
    unmount();
    const moved = render(<PdfReader document={document} initialPdfHighlight={{ sha256: 'old', bounds: [1, 1, 5, 5] }} onClose={() => {}} />);
    await screen.findByText('Page 1 sur 3 · Défilement vertical · Copie locale vérifiée');
    expect(await screen.findByText('Le document a changé ; rouvrez le symbole depuis le catalogue actualisé.')).toBeInTheDocument();
    expect(viewers.at(-1)!.view.div.querySelector('.pdf-source-highlight')).toBeNull();
    moved.unmount();
    render(<PdfReader document={document} initialPdfHighlight={{ sha256: 'abc', bounds: [10, 20, 30, 60] }} onClose={() => {}} />);
    await screen.findByText('Page 1 sur 3 · Défilement vertical · Copie locale vérifiée');
    act(() => buses.at(-1)!.dispatch('scalechanging', { scale: 1.5 }));
    const frames = viewers.at(-1)!.view.div.querySelectorAll<HTMLElement>('.pdf-source-highlight');
    expect(frames).toHaveLength(1);
    expect(frames[0].getAttribute('aria-label')).toBe('Symbole du relais sélectionné');
    expect([frames[0].style.left, frames[0].style.top, frames[0].style.width, frames[0].style.height]).toEqual(['20px', '40px', '40px', '80px']);
    expect(frames[0].style.border).toBe('3px solid rgb(217, 139, 0)');
  });

  it('frames a passage cited on a later page once PDF.js has read that page, and tells nothing of the first', async () => {
    const block = { page: 2, text: 'Le signal C123 protège l’aiguille 4.', bounds: [100, 100, 300, 130], width: 600, height: 800, method: 'ocr' };
    serve({ read_reference_pdf: pdfBytes, reference_search_blocks: () => ({ sourceSha: 'abc', pages: [1, 2, 3], totalPages: 3, blocks: [block] }) });
    unreadPages = [2];
    render(<PdfReader document={document} initialPage={2} initialBounds={block.bounds} initialCitationText={block.text} initialCitationMethod="ocr" onClose={() => {}} />);
    await screen.findByText('Page 2 sur 3 · Défilement vertical · Copie locale vérifiée');
    const [first, second] = viewers.at(-1)!.views;
    expect(second.div.querySelector('.zorvin-citation-zone')).toBeNull();
    second.pdfPage = fakePage(2);
    act(() => buses.at(-1)!.dispatch('pagerendered', { source: second, pageNumber: 2 }));
    const frames = second.div.querySelectorAll<HTMLElement>('.zorvin-citation-zone');
    expect(frames).toHaveLength(1);
    expect([frames[0].style.left, frames[0].style.top, frames[0].style.width, frames[0].style.height]).toEqual(['200px', '1340px', '400px', '60px']);
    expect(first.div.querySelector('.zorvin-citation-zone')).toBeNull();
    expect(screen.queryByText(/^Localisation précise indisponible/)).toBeNull();
  });

  it('focuses the close button, keeps Ctrl+F for its find field, closes on Escape and gives the scroll bar back', async () => {
    serve({ read_reference_pdf: pdfBytes, reference_search_blocks: () => null });
    const onClose = vi.fn();
    render(<PdfReader document={document} onClose={onClose} />);
    expect(screen.getByRole('button', { name: 'Fermer le lecteur PDF' })).toHaveFocus();
    expect(window.document.body.style.overflow).toBe('hidden');
    const find = screen.getByRole('searchbox', { name: 'Rechercher dans le PDF' });
    await waitFor(() => expect(find).toBeEnabled());
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'f', ctrlKey: true });
    expect(find).toHaveFocus();
    fireEvent.keyDown(find, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();
    expect(window.document.body.style.overflow).toBe('');
  });
});
