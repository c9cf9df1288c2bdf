// The modal PDF reader: a reference of the library (its verified bytes, its
// search index and the external reader) or a PDF another screen holds. Pages
// scroll vertically beside their thumbnails; find, zoom, rotation and a text
// layer for scanned pages (textLayer.ts) work on every PDF.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { authClient } from '../../api/authClient';
import { InvokeError } from '../../api/transport';
import { AlertBanner } from '../../components/AlertBanner';
import { ChevronDownIcon, ChevronLeftIcon, ChevronRightIcon, ChevronUpIcon, CloseIcon, SearchIcon } from '../../components/icons';
import { errorText } from '../../api/errorText';
import { useModalFocus } from '../../components/modalFocus';
import { createViewer, followFind, openPdf, releaseViewer, type EventBusInstance, type LinkServiceInstance, type ViewerInstance } from '../../components/pdfViewerSetup';
import { setCurrentReference } from '../currentReference';
import { findStatus, parseZoom, ZOOM_REFUSED, zoomIn, zoomOut, MAX_ZOOM, MIN_ZOOM, type FindResult } from './controls';
import { drawPassageFrame, drawSymbolFrame, type FramedPageView, type PdfHighlight } from './frames';
import { openRecognitionCache, tesseractRecogniser } from './recognition';
import type { SearchIndex } from './searchIndex';
import { attachTextLayer, type ProvidedDocument } from './textLayer';
import { Thumbnails, type ThumbnailDocument } from './Thumbnails';
import './pdfReader.css';

export type ReaderDocument = { id: string; number: string; title: string; version: string; sha256: string; status: string };
export type ReaderFile = { key: string; title: string; subtitle: string; load: () => Promise<Uint8Array> };

export type PdfReaderProps = ({ document: ReaderDocument; file?: never } | { file: ReaderFile; document?: never }) & {
  initialPage?: number;
  initialQuery?: string;
  initialBounds?: readonly number[];
  initialCitationText?: string;
  initialCitationMethod?: string;
  initialPdfHighlight?: PdfHighlight;
  onClose: () => void;
};

const TEXT_INCOMPLETE = 'Lecture du texte incomplète : certains résultats peuvent manquer. Fermez puis rouvrez ce PDF.';
const EDITION_NOTICE = 'Localisation précise indisponible pour cette édition ; page source affichée.';

type Live = { viewer: ViewerInstance; eventBus: EventBusInstance };

const failureSuffix = (isDocument: boolean) => (isDocument ? 'Essayez le lecteur externe.' : 'Téléchargez-le pour l’ouvrir avec un autre lecteur.');

function openingFailure(error: unknown, suffix: string): string {
  if (error instanceof Error && error.name === 'PasswordException') return `Ce PDF est protégé par mot de passe. ${suffix}`;
  if (error instanceof InvokeError && error.code !== null) return error.message;
  return `Impossible de lire ce PDF dans l’application. ${suffix}`;
}

export default function PdfReader(props: PdfReaderProps) {
  const { initialPage = 1, initialQuery = '', initialBounds, initialCitationText, initialCitationMethod, initialPdfHighlight, onClose } = props;
  const isDocument = props.document !== undefined;
  // A file is read as a document named by its key, title and subtitle.
  const shown: ReaderDocument = props.document ?? { id: props.file.key, number: props.file.title, title: props.file.subtitle, version: '', sha256: '', status: '' };
  const fileLoad = props.file?.load;

  const closeRef = useRef<HTMLButtonElement>(null);
  const dialog = useModalFocus<HTMLDivElement>({ onEscape: onClose, initialFocus: closeRef });
  const scrollRef = useRef<HTMLDivElement>(null);
  const pagesRef = useRef<HTMLDivElement>(null);
  const findRef = useRef<HTMLInputElement>(null);
  const live = useRef<Live | null>(null);
  const interacted = useRef(false);

  const [pageCount, setPageCount] = useState(0);
  const [loaded, setLoaded] = useState<ThumbnailDocument>();
  const [page, setPage] = useState(1);
  const [pageText, setPageText] = useState('1');
  const [scale, setScale] = useState(1);
  const [zoomText, setZoomText] = useState('100');
  const [rotation, setRotation] = useState(0);
  const [laidOut, setLaidOut] = useState(false);
  const [textProgress, setTextProgress] = useState('');
  const [incomplete, setIncomplete] = useState(false);
  const [findText, setFindText] = useState(initialQuery.trim().normalize('NFC'));
  const [findResult, setFindResult] = useState<FindResult>({ current: 0, total: 0 });
  const [findPending, setFindPending] = useState(false);
  const [notice, setNotice] = useState('');
  const [error, setError] = useState('');
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    const before = window.document.body.style.overflow;
    window.document.body.style.overflow = 'hidden';
    return () => {
      window.document.body.style.overflow = before;
    };
  }, []);

  const passageKey = initialBounds ? JSON.stringify([initialBounds, initialCitationText, initialCitationMethod]) : '';
  const highlightKey = initialPdfHighlight ? JSON.stringify(initialPdfHighlight) : '';
  useEffect(() => {
    let cancelled = false;
    const abort = new AbortController();
    let viewer: ViewerInstance | undefined;
    let linkService: LinkServiceInstance | undefined;
    let task: { destroy(): Promise<void> } | undefined;
    let stopText: (() => void) | undefined;
    interacted.current = false;
    setLoaded(undefined);
    setPageCount(0);
    setLaidOut(false);
    setFailed(false);
    setNotice('');
    setTextProgress('');
    setIncomplete(false);
    setRotation(0);
    const suffix = failureSuffix(isDocument);
    const digest = shown.sha256;

    void (async () => {
      try {
        const loadIndex = isDocument
          ? authClient.referenceSearchBlocks<SearchIndex | null>(shown.id).catch(() => null)
          : Promise.resolve(null);
        const [bytes, library, index] = await Promise.all([
          isDocument ? authClient.referencePdf<Uint8Array>(shown.id) : fileLoad!(),
          import('../../components/pdfLibrary').then(async ({ loadPdfLibrary, PDF_RESOURCES }) => ({ ...(await loadPdfLibrary()), PDF_RESOURCES })),
          loadIndex,
        ]);
        if (cancelled || !scrollRef.current || !pagesRef.current) return;
        const sameEdition = index !== null && index.sourceSha === digest;
        if (initialBounds && !sameEdition) setNotice(EDITION_NOTICE);

        const created = createViewer(library, scrollRef.current, pagesRef.current, abort.signal);
        const { eventBus } = created;
        viewer = created.viewer;
        linkService = created.linkService;
        const reader = viewer;
        let initial = 1;
        const frames = () => {
          const view = reader.getPageView(initial - 1) as FramedPageView | undefined;
          // A page view holds its page (null before) once PDF.js has read it: its rendering draws the frames then.
          if (!view?.div || !view.pdfPage) return;
          if (initialBounds && sameEdition) {
            if (!drawPassageFrame(view, index.blocks, initial, initialBounds, initialCitationText, initialCitationMethod)) {
              setNotice('Localisation précise indisponible pour cette extraction ; page source affichée.');
            }
          }
          if (initialPdfHighlight) {
            if (initialPdfHighlight.sha256 !== digest) setNotice('Le document a changé ; rouvrez le symbole depuis le catalogue actualisé.');
            else drawSymbolFrame(view, initialPdfHighlight.bounds);
          }
        };

        eventBus.on('pagesinit', () => {
          if (cancelled) return;
          // The scale's change draws the frames already: on the initial page.
          initial = Math.min(Math.max(1, Math.trunc(initialPage)), reader.pagesCount);
          reader.currentScale = 1;
          reader.currentPageNumber = initial;
          live.current = { viewer: reader, eventBus };
          setPage(initial);
          setPageText(String(initial));
          setLaidOut(true);
          if (initialQuery.trim()) dispatchFind(eventBus, '', initialQuery.trim().normalize('NFC'));
        });
        eventBus.on('pagesloaded', () => {
          if (cancelled || initialQuery.trim() || interacted.current) return;
          reader.scrollPageIntoView({ pageNumber: initial });
        });
        eventBus.on('pagechanging', ({ pageNumber }: { pageNumber: number }) => {
          if (cancelled) return;
          setPage(pageNumber);
          setPageText(String(pageNumber));
          frames();
        });
        eventBus.on('scalechanging', ({ scale: next }: { scale: number }) => {
          if (cancelled) return;
          setScale(next);
          setZoomText(String(Math.round(next * 100)));
          frames();
        });
        eventBus.on('rotationchanging', () => {
          if (!cancelled) frames();
        });
        eventBus.on('pagerendered', ({ source, pageNumber, error: failure }: { source: { div: HTMLElement }; pageNumber: number; error?: unknown }) => {
          if (cancelled) return;
          source.div.setAttribute('aria-label', `Page ${pageNumber} du document ${shown.number}`);
          source.div.setAttribute('role', 'img');
          if (failure) setError(`Impossible d’afficher cette page. ${suffix}`);
          if (pageNumber === initial) frames();
        });
        followFind(eventBus, () => cancelled, setFindResult, setFindPending);

        const loading = openPdf(library, library.PDF_RESOURCES, bytes);
        task = loading;
        const pdf = await loading.promise;
        if (cancelled) return;
        stopText = attachTextLayer(pdf as unknown as ProvidedDocument, {
          progress: (message) => !cancelled && setTextProgress(message),
          incomplete: () => !cancelled && setIncomplete(true),
          index: sameEdition ? index : null,
          recogniser: tesseractRecogniser,
          cache: openRecognitionCache,
        });
        setPageCount(pdf.numPages);
        setLoaded(pdf as unknown as ThumbnailDocument);
        viewer.setDocument(pdf);
        linkService.setDocument(pdf, null);
        if (isDocument) setCurrentReference({ id: shown.id, number: shown.number, title: shown.title, version: shown.version, sha256: shown.sha256 });
      } catch (failure) {
        if (cancelled) return;
        // A refusal of the native side is the user's to read; anything else is a fault to trace.
        if (!(failure instanceof InvokeError)) console.error('PDF reader', failure);
        setFailed(true);
        setError(openingFailure(failure, suffix));
      }
    })();

    return () => {
      cancelled = true;
      stopText?.();
      abort.abort();
      live.current = null;
      releaseViewer(viewer, linkService, task);
    };
    // The inputs that name what is shown; the callbacks and texts follow them.
  }, [shown.id, shown.number, shown.sha256, fileLoad, initialPage, initialQuery, passageKey, highlightKey]);

  const showPage = (target: number) => {
    if (live.current && target >= 1 && target <= pageCount) live.current.viewer.currentPageNumber = target;
  };

  const applyScale = (percent: number) => {
    if (live.current) live.current.viewer.currentScale = percent / 100;
  };

  const leaveZoom = () => {
    const percent = parseZoom(zoomText);
    if (percent === undefined) {
      setZoomText(String(Math.round(scale * 100)));
      setError(ZOOM_REFUSED);
      return;
    }
    applyScale(percent);
    setZoomText(String(Math.round(percent)));
  };

  const leavePage = () => {
    const typed = pageText.trim();
    const target = /^\d+$/u.test(typed) ? Number(typed) : NaN;
    if (target >= 1 && target <= pageCount) showPage(target);
    else setPageText(String(page));
  };

  const find = (text: string) => {
    setFindText(text);
    const query = text.trim().normalize('NFC');
    if (!live.current) return;
    if (query === '') {
      live.current.eventBus.dispatch('findbarclose', { source: null });
      setFindResult({ current: 0, total: 0 });
      setFindPending(false);
      return;
    }
    setFindPending(true);
    dispatchFind(live.current.eventBus, '', query);
  };

  const findAgain = (previous: boolean) => {
    const query = findText.trim().normalize('NFC');
    if (live.current && query) dispatchFind(live.current.eventBus, 'again', query, previous);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    interacted.current = true;
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'f') {
      event.preventDefault();
      findRef.current?.focus();
      findRef.current?.select();
    }
  };

  const openExternal = () => {
    authClient.openReference(shown.id).catch((failure: unknown) => setError(errorText(failure)));
  };

  const ready = pageCount > 0;
  const percent = Math.round(scale * 100);
  const findBlank = findText.trim() === '';
  const stepDisabled = !laidOut || findBlank || findPending || findResult.total === 0;
  const status = failed
    ? isDocument
      ? 'Prévisualisation indisponible. Le lecteur externe reste accessible.'
      : 'Prévisualisation indisponible. Le téléchargement reste possible.'
    : laidOut
      ? `Page ${page} sur ${pageCount} · Défilement vertical · Copie locale vérifiée`
      : 'Ouverture du PDF… Téléchargement si nécessaire.';
  const secondStatus = textProgress || (incomplete ? TEXT_INCOMPLETE : '');

  return (
    <div className="pdf-reader-overlay">
      <div
        ref={dialog}
        className="pdf-reader"
        role="dialog"
        aria-modal="true"
        aria-label={`Lecteur PDF ${shown.number}`}
        onKeyDown={onKeyDown}
        onWheel={() => (interacted.current = true)}
        onPointerDown={() => (interacted.current = true)}
      >
        <header className="pdf-reader-header">
          <div className="pdf-reader-heading">
            <h2>{isDocument ? `${shown.number} · version ${shown.version}` : shown.number}</h2>
            {shown.title ? <p className="pdf-reader-title">{shown.title}</p> : null}
            {notice ? <p className="pdf-reader-notice">{notice}</p> : null}
            {shown.status === 'withdrawn' ? <p className="pdf-reader-withdrawn">Retiré du catalogue courant — copie historique conservée.</p> : null}
          </div>
          <button ref={closeRef} type="button" className="icon-button" aria-label="Fermer le lecteur PDF" title="Fermer le lecteur PDF" onClick={onClose}>
            <CloseIcon size={18} />
          </button>
        </header>
        <div className="pdf-reader-toolbar">
          <div className="pdf-toolbar-group" role="group" aria-label="Navigation des pages">
            <label className="pdf-reader-page">
              Page
              <input
                className="pdf-reader-number"
                aria-label="Page du PDF"
                inputMode="numeric"
                value={pageText}
                disabled={!ready}
                onChange={(event) => setPageText(event.target.value)}
                onBlur={leavePage}
                onKeyDown={leaveOnEnter}
              />
              sur {ready ? pageCount : '…'}
            </label>
            <button type="button" className="pdf-tool" aria-label="Page précédente" title="Page précédente" disabled={!ready || page <= 1} onClick={() => showPage(page - 1)}>
              <ChevronLeftIcon size={16} />
            </button>
            <button type="button" className="pdf-tool" aria-label="Page suivante" title="Page suivante" disabled={!ready || page >= pageCount} onClick={() => showPage(page + 1)}>
              <ChevronRightIcon size={16} />
            </button>
          </div>
          <button
            type="button"
            className="pdf-tool is-text"
            disabled={!laidOut}
            onClick={() => {
              if (!live.current) return;
              const next = (rotation + 90) % 360;
              const current = page;
              live.current.viewer.pagesRotation = next;
              live.current.viewer.currentPageNumber = current;
              setRotation(next);
            }}
          >
            Tourner le PDF de 90 degrés
          </button>
          <div className="pdf-toolbar-group" role="group" aria-label="Zoom">
            <button type="button" className="pdf-tool" aria-label="Réduire le zoom" title="Réduire le zoom" disabled={!laidOut || percent <= MIN_ZOOM} onClick={() => applyScale(zoomOut(percent))}>
              −
            </button>
            <input
              className="pdf-reader-number"
              aria-label="Zoom du PDF (%)"
              inputMode="decimal"
              value={zoomText}
              disabled={!laidOut}
              onChange={(event) => setZoomText(event.target.value)}
              onBlur={leaveZoom}
              onKeyDown={leaveOnEnter}
            />
            <span>%</span>
            <button type="button" className="pdf-tool" aria-label="Agrandir le zoom" title="Agrandir le zoom" disabled={!laidOut || percent >= MAX_ZOOM} onClick={() => applyScale(zoomIn(percent))}>
              +
            </button>
          </div>
          <button
            type="button"
            className="pdf-tool is-text"
            disabled={!laidOut}
            onClick={() => {
              if (live.current) live.current.viewer.currentScaleValue = 'page-width';
            }}
          >
            Adapter à la largeur
          </button>
          {isDocument ? (
            <button type="button" className="pdf-tool is-text" onClick={openExternal}>
              Lecteur externe
            </button>
          ) : null}
          <div className="pdf-toolbar-group pdf-reader-find">
            <SearchIcon size={16} />
            <input
              ref={findRef}
              type="search"
              aria-label="Rechercher dans le PDF"
              placeholder="Rechercher un mot dans le PDF…"
              autoCorrect="off"
              autoCapitalize="off"
              spellCheck={false}
              value={findText}
              disabled={!laidOut}
              onChange={(event) => find(event.target.value)}
              onKeyDown={(event) => {
                if (event.key !== 'Enter') return;
                event.preventDefault();
                findAgain(event.shiftKey);
              }}
            />
            <span className="pdf-search-status" role="status" aria-label="Résultats de recherche">
              {findStatus(findText, findPending, findResult, incomplete)}
            </span>
            <button type="button" className="pdf-tool" aria-label="Occurrence précédente" title="Occurrence précédente" disabled={stepDisabled} onClick={() => findAgain(true)}>
              <ChevronUpIcon size={16} />
            </button>
            <button type="button" className="pdf-tool" aria-label="Occurrence suivante" title="Occurrence suivante" disabled={stepDisabled} onClick={() => findAgain(false)}>
              <ChevronDownIcon size={16} />
            </button>
            {findText ? (
              <button type="button" className="pdf-tool" aria-label="Effacer la recherche" title="Effacer la recherche" onClick={() => find('')}>
                <CloseIcon size={14} />
              </button>
            ) : null}
          </div>
        </div>
        <p className="pdf-reader-status" role="status">
          {status}
        </p>
        {secondStatus ? <p className="pdf-reader-status is-secondary">{secondStatus}</p> : null}
        <div className="pdf-reader-body">
          <Thumbnails document={loaded} pageCount={pageCount} current={page} rotation={rotation} onShow={showPage} />
          <div className="pdf-reader-stage">
            <div ref={scrollRef} className="pdf-reader-pages" role="region" aria-label="Document PDF" tabIndex={0}>
              <div ref={pagesRef} className="pdfViewer" />
            </div>
          </div>
        </div>
      </div>
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
    </div>
  );
}

const leaveOnEnter = (event: KeyboardEvent<HTMLInputElement>) => event.key === 'Enter' && event.currentTarget.blur();

function dispatchFind(eventBus: EventBusInstance, type: '' | 'again', query: string, findPrevious = false) {
  eventBus.dispatch('find', {
    source: null,
    type,
    query,
    caseSensitive: false,
    entireWord: false,
    highlightAll: true,
    findPrevious,
    matchDiacritics: false,
  });
}
