// The PDF preview embedded in screens: pages in a scrolling area, with zoom,
// page, print and search controls. The preview remembers its page and scale
// for its whole life, across changes of its bytes; callers that want a fresh
// view for another document give it a new key. Each change of bytes cancels
// the load in progress, so a slow document never replaces a newer one.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { cleanupPrintPages } from '../print/printPdf';
import { ChevronDownIcon, ChevronUpIcon, PrinterIcon, SearchIcon } from './icons';
import { createViewer, followFind, openPdf, releaseViewer, type EventBusInstance, type FindMatches, type LinkServiceInstance, type ViewerInstance } from './pdfViewerSetup';

export type PdfScale = number | 'page-width' | 'page-fit' | 'page-actual' | 'auto';

export type InlinePdfViewerProps = {
  bytes: Uint8Array | readonly number[];
  initialScale?: PdfScale;
  /** Prints the bytes: the native print of the platform layer. */
  print: (bytes: Uint8Array | readonly number[]) => Promise<void>;
};

const LOAD_FAILED = 'Impossible d’afficher ce PDF. Actualisez l’aperçu.';
const PRINT_FAILED = 'Impossible de préparer l’impression du PDF.';


export function InlinePdfViewer({ bytes, initialScale = 'page-width', print: printBytes }: InlinePdfViewerProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const pagesRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const remembered = useRef<{ page: number; scale: PdfScale }>({ page: 1, scale: initialScale });
  const live = useRef<{ viewer: ViewerInstance; eventBus: EventBusInstance } | null>(null);
  // Whether this viewer has printed: its print pages go when it closes.
  const printed = useRef(false);
  useEffect(
    () => () => {
      if (printed.current) cleanupPrintPages();
    },
    [],
  );

  const [ready, setReady] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [printError, setPrintError] = useState('');
  const [page, setPage] = useState(1);
  const [pageCount, setPageCount] = useState(0);
  const [scale, setScale] = useState(1);
  const [query, setQuery] = useState('');
  const [searching, setSearching] = useState(false);
  const [matches, setMatches] = useState<FindMatches>({ current: 0, total: 0 });

  useEffect(() => {
    let cancelled = false;
    const abort = new AbortController();
    let viewer: ViewerInstance | undefined;
    let linkService: LinkServiceInstance | undefined;
    let task: { destroy(): Promise<void> } | undefined;
    setLoadError('');
    setReady(false);

    void (async () => {
      try {
        const { loadPdfLibrary, PDF_RESOURCES } = await import('./pdfLibrary');
        const library = await loadPdfLibrary();
        if (cancelled || !scrollRef.current || !pagesRef.current) return;

        const created = createViewer(library, scrollRef.current, pagesRef.current, abort.signal);
        const { eventBus } = created;
        viewer = created.viewer;
        linkService = created.linkService;
        const shown = viewer;
        let laidOut = false;

        eventBus.on('pagesinit', () => {
          if (cancelled) return;
          shown.currentScaleValue = String(remembered.current.scale);
          shown.currentPageNumber = Math.min(remembered.current.page, shown.pagesCount);
          laidOut = true;
          remembered.current.page = shown.currentPageNumber;
          live.current = { viewer: shown, eventBus };
          setPageCount(shown.pagesCount);
          setPage(shown.currentPageNumber);
          setScale(shown.currentScale);
          setReady(true);
        });
        eventBus.on('pagechanging', ({ pageNumber }: { pageNumber: number }) => {
          if (cancelled || !laidOut) return;
          remembered.current.page = pageNumber;
          setPage(pageNumber);
        });
        eventBus.on('scalechanging', ({ scale: next, presetValue }: { scale: number; presetValue?: PdfScale }) => {
          if (cancelled || !laidOut) return;
          remembered.current.scale = presetValue ?? next;
          setScale(next);
        });
        followFind(eventBus, () => cancelled, setMatches, setSearching);

        // The caller keeps its bytes for printing.
        const loading = openPdf(library, PDF_RESOURCES, bytes);
        task = loading;
        const document = await loading.promise;
        if (cancelled) return;
        viewer.setDocument(document);
        linkService.setDocument(document, null);
      } catch (error) {
        if (cancelled) return;
        console.error('PDF viewer', error);
        setLoadError(LOAD_FAILED);
      }
    })();

    return () => {
      cancelled = true;
      abort.abort();
      live.current = null;
      releaseViewer(viewer, linkService, task);
    };
  }, [bytes]);

  const search = (type: '' | 'again', text: string, findPrevious = false) => {
    const current = live.current;
    if (!current) return;
    if (text.trim()) setSearching(true);
    current.eventBus.dispatch('find', {
      source: null,
      type,
      query: text,
      caseSensitive: false,
      entireWord: false,
      highlightAll: true,
      findPrevious,
      matchDiacritics: false,
    });
  };

  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    if (query.trim()) search('again', query, event.shiftKey);
  };

  const onPreviewKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'f') {
      event.preventDefault();
      searchRef.current?.focus();
    }
  };

  const print = () => {
    setPrintError('');
    printed.current = true;
    printBytes(bytes).catch(() => setPrintError(PRINT_FAILED));
  };

  const blank = query.trim() === '';
  const status = blank ? '' : searching ? 'Recherche…' : matches.total > 0 ? `${matches.current} / ${matches.total}` : 'Aucun résultat';

  return (
    <div className="pdf-preview" onKeyDown={onPreviewKeyDown}>
      <div className="pdf-toolbar">
        <div className="pdf-toolbar-group">
          <button type="button" className="pdf-tool" aria-label="Zoom moins" disabled={!ready} onClick={() => live.current?.viewer.decreaseScale()}>
            −
          </button>
          <input className="pdf-zoom" aria-label="Zoom du PDF" readOnly value={ready ? `${Math.round(scale * 100)} %` : '—'} />
          <button type="button" className="pdf-tool" aria-label="Zoom plus" disabled={!ready} onClick={() => live.current?.viewer.increaseScale()}>
            +
          </button>
          <button
            type="button"
            className="pdf-tool is-text"
            disabled={!ready}
            onClick={() => {
              if (live.current) live.current.viewer.currentScaleValue = 'page-width';
            }}
          >
            Adapter à la largeur
          </button>
        </div>
        <div className="pdf-toolbar-group">
          <button
            type="button"
            className="pdf-tool is-text"
            disabled={!ready || page <= 1}
            onClick={() => {
              if (live.current) live.current.viewer.currentPageNumber = page - 1;
            }}
          >
            Précédente
          </button>
          <span className="pdf-page">{ready ? `Page ${page} / ${pageCount}` : 'Page — / —'}</span>
          <button
            type="button"
            className="pdf-tool is-text"
            disabled={!ready || page >= pageCount}
            onClick={() => {
              if (live.current) live.current.viewer.currentPageNumber = page + 1;
            }}
          >
            Suivante
          </button>
        </div>
        <div className="pdf-toolbar-group">
          <button type="button" className="pdf-tool is-text" disabled={!ready} onClick={print}>
            <PrinterIcon size={16} />
            Imprimer le PDF
          </button>
        </div>
        <div className="pdf-toolbar-group pdf-search">
          <input
            ref={searchRef}
            type="search"
            aria-label="Rechercher"
            placeholder="Rechercher"
            value={query}
            disabled={!ready}
            onChange={(event) => {
              const text = event.target.value;
              setQuery(text);
              setMatches({ current: 0, total: 0 });
              setSearching(false);
              search('', text);
            }}
            onKeyDown={onSearchKeyDown}
          />
          <button type="button" className="pdf-tool" aria-label="Rechercher" disabled={!ready || blank} onClick={() => search('again', query)}>
            <SearchIcon size={16} />
          </button>
          <button
            type="button"
            className="pdf-tool"
            aria-label="Résultat précédent"
            disabled={!ready || matches.total === 0}
            onClick={() => search('again', query, true)}
          >
            <ChevronUpIcon size={16} />
          </button>
          <button
            type="button"
            className="pdf-tool"
            aria-label="Résultat suivant"
            disabled={!ready || matches.total === 0}
            onClick={() => search('again', query)}
          >
            <ChevronDownIcon size={16} />
          </button>
          <span className="pdf-search-status" role="status">
            {status}
          </span>
        </div>
      </div>
      {loadError ? (
        <p className="notice is-error" role="alert">
          {loadError}
        </p>
      ) : null}
      {printError ? (
        <p className="notice is-error" role="alert">
          {printError}
        </p>
      ) : null}
      <div className="pdf-stage">
        <div ref={scrollRef} className="pdf-scroll" role="region" tabIndex={0} aria-label="Pages de la fiche PDF">
          <div ref={pagesRef} className="pdfViewer" />
        </div>
      </div>
    </div>
  );
}
