// "Fiche en direct": the sheet being edited, rendered as PDF shortly after
// each change and drawn page by page with PDF.js into JPEG images, with the
// edited field highlighted where it lands on the printed pages and shown
// magnified in a loupe. Only the newest render may show its pages; an
// overtaken one stops and discards its document, and the previous document
// is released a little after the new one is shown.

import { useEffect, useRef, useState } from 'react';
import { companyLogo } from '../api/companies';
import { InvokeError } from '../api/transport';
import { errorText } from '../components/errorText';
import { counted } from '../lib/text';
import type { PdfLibrary } from '../components/pdfLibrary';
import type { PageBox } from './ite';
import type { LoadedImage } from './model';
import type { MaintenanceSheet } from './sheetDocument';

export const RENDER_DELAY_MS = 180;
export const FOCUS_DELAY_MS = 80;
export const RASTER_SCALE = 1.6;
export const JPEG_QUALITY = 0.92;
export const RELEASE_DELAY_MS = 1500;
const FOOTER_RESERVE = 24;
const SCROLL_MARGIN_PX = 20;
const LOUPE_W = 340;
const LOUPE_H = 150;

export interface LiveSheetPreviewProps {
  sheet: MaintenanceSheet;
  logoHash: string | null;
  chantier?: string;
  focus?: string | null;
  footer?: string;
}

type PdfDocument = Awaited<ReturnType<PdfLibrary['pdfjs']['getDocument']>['promise']>;
type PdfWorker = InstanceType<PdfLibrary['pdfjs']['PDFWorker']>;

// One PDF.js worker for every render: starting one per document costs more than a small sheet's raster.
let worker: PdfWorker | null = null;

interface PageImage {
  url: string;
  width: number;
  height: number;
}

interface Rendered {
  doc: PdfDocument;
  pages: PageImage[];
}

type Status = { kind: 'rendering' } | { kind: 'failed'; message: string } | { kind: 'done'; pages: number };

// Logos by hash, loaded once; one that cannot be loaded is remembered as none.
const logos = new Map<string, Promise<LoadedImage | null>>();

function logoOf(hash: string | null): Promise<LoadedImage | null> {
  if (!hash) return Promise.resolve(null);
  let logo = logos.get(hash);
  if (!logo) {
    logo = companyLogo(hash)
      .then(async (data) => (await import('./sheetPdf')).loadImageSize(data))
      .catch(() => null);
    logos.set(hash, logo);
  }
  return logo;
}

function failureText(failure: unknown): string {
  if (failure instanceof InvokeError) return errorText(failure);
  if (failure instanceof Error && failure.message) return failure.message;
  return errorText(failure);
}

function release(rendered: Rendered | null) {
  if (!rendered) return;
  for (const page of rendered.pages) URL.revokeObjectURL(page.url);
  void rendered.doc.destroy();
}

async function rasterPage(doc: PdfDocument, index: number): Promise<PageImage> {
  const page = await doc.getPage(index + 1);
  const viewport = page.getViewport({ scale: RASTER_SCALE });
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Aperçu impossible : ce navigateur ne dessine pas les pages.');
  context.fillStyle = '#FFFFFF';
  context.fillRect(0, 0, canvas.width, canvas.height);
  await page.render({ canvas, canvasContext: context, viewport }).promise;
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', JPEG_QUALITY));
  canvas.width = 0;
  canvas.height = 0;
  page.cleanup();
  if (!blob) throw new Error('Aperçu impossible : la page n’a pas pu être encodée.');
  return { url: URL.createObjectURL(blob), width: viewport.width, height: viewport.height };
}

export function LiveSheetPreview({ sheet, logoHash, chantier, focus, footer = '' }: LiveSheetPreviewProps) {
  const renderKey = `${JSON.stringify(sheet)}${logoHash ?? ''}${footer}`;
  const [status, setStatus] = useState<Status>({ kind: 'rendering' });
  const [pages, setPages] = useState<PageImage[]>([]);
  const [boxes, setBoxes] = useState<PageBox[]>([]);
  const [expanded, setExpanded] = useState(false);
  const [shownDoc, setShownDoc] = useState<PdfDocument | null>(null);
  const latest = useRef(0);
  const shown = useRef<Rendered | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const pageRefs = useRef<(HTMLDivElement | null)[]>([]);
  const current = useRef({ sheet, footer, chantier });
  current.current = { sheet, footer, chantier };

  // Render 180 ms after the last change of the sheet, its logo, its footer or the project.
  useEffect(() => {
    const ticket = ++latest.current;
    const timer = window.setTimeout(() => {
      const { sheet: target, footer: text, chantier: project } = current.current;
      const stale = () => ticket !== latest.current;
      setStatus({ kind: 'rendering' });
      void (async () => {
        let rendered: Rendered | null = null;
        try {
          const logo = await logoOf(logoHash);
          const { renderMaintenancePdf } = await import('./sheetPdf');
          const footers = text.trim() ? { [target.typeId]: text } : {};
          const bytes = await renderMaintenancePdf([{ sheet: target, logo }], { chantier: project, footers });
          if (stale()) return;
          const { loadPdfLibrary, PDF_RESOURCES } = await import('../components/pdfLibrary');
          const { pdfjs } = await loadPdfLibrary();
          if (stale()) return;
          worker ??= new pdfjs.PDFWorker();
          // glyphs drawn as paths: a font face registered in the page for every document adds to what WebKit keeps over many edits
          const doc = await pdfjs.getDocument({ data: bytes, ...PDF_RESOURCES, isEvalSupported: false, disableFontFace: true, worker }).promise;
          rendered = { doc, pages: [] };
          for (let index = 0; index < doc.numPages; index += 1) {
            const image = await rasterPage(doc, index);
            rendered.pages.push(image);
            if (stale()) throw new Error('overtaken');
            if (index === 0) {
              // the first page shows as soon as it is drawn; the old document goes a little later
              const previous = shown.current;
              shown.current = rendered;
              window.setTimeout(() => release(previous), RELEASE_DELAY_MS);
              setShownDoc(doc);
            }
            setPages([...rendered.pages]);
          }
          setStatus({ kind: 'done', pages: doc.numPages });
        } catch (failure) {
          if (rendered && rendered !== shown.current) release(rendered);
          if (stale()) return;
          setStatus({ kind: 'failed', message: failureText(failure) });
        }
      })();
    }, RENDER_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [renderKey, chantier, logoHash]);

  // Free the shown document when the preview goes away.
  useEffect(
    () => () => {
      latest.current += 1;
      release(shown.current);
      shown.current = null;
    },
    [],
  );

  // Frame the focused field 80 ms after it or the sheet changes.
  useEffect(() => {
    if (!focus) {
      setBoxes([]);
      return undefined;
    }
    let cancelled = false;
    const timer = window.setTimeout(() => {
      const { sheet: target, footer: text } = current.current;
      void (async () => {
        try {
          const { templateFocus } = await import('./sheetPdf');
          const found = await templateFocus(target, focus, text.trim() ? FOOTER_RESERVE : 0);
          if (!cancelled) setBoxes(found);
        } catch {
          if (!cancelled) setBoxes([]);
        }
      })();
    }, FOCUS_DELAY_MS);
    return () => {
      cancelled = true;
      window.clearTimeout(timer);
    };
  }, [focus, renderKey]);

  // Bring the first highlight into view when it sits at the edge or outside.
  const first = boxes.find((box) => box.page < pages.length);
  useEffect(() => {
    const area = scrollRef.current;
    const page = first ? pageRefs.current[first.page] : null;
    if (!area || !page || !first) return;
    const top = page.offsetTop + first.y * page.clientHeight;
    const bottom = top + first.h * page.clientHeight;
    const visibleTop = area.scrollTop;
    const visibleBottom = visibleTop + area.clientHeight;
    if (top - visibleTop < SCROLL_MARGIN_PX || visibleBottom - bottom < SCROLL_MARGIN_PX) {
      area.scrollTo?.({ top: Math.max(0, top - area.clientHeight / 3), behavior: 'smooth' });
    }
  }, [first, pages.length]);

  const state =
    status.kind === 'rendering'
      ? 'Mise à jour…'
      : status.kind === 'failed'
        ? 'Rendu indisponible'
        : `À jour · ${counted(status.pages, 'page')}`;

  return (
    <section className={`live-sheet${expanded ? ' live-sheet-expanded' : ''}`} aria-label="Fiche en direct">
      <header className="live-sheet-header">
        <h2>Fiche en direct</h2>
        <span className={`live-sheet-state live-sheet-${status.kind}`} role="status">
          {status.kind === 'rendering' ? <span className="live-sheet-spinner" aria-hidden="true" /> : null}
          {state}
        </span>
        <button type="button" className="live-sheet-toggle" onClick={() => setExpanded((v) => !v)}>
          {expanded ? 'Réduire la fiche en direct' : 'Agrandir la fiche en direct'}
        </button>
      </header>
      {status.kind === 'failed' ? <p className="live-sheet-error">{status.message}</p> : null}
      {first && shownDoc ? <LiveSheetLoupe doc={shownDoc} box={first} /> : null}
      <div className="live-sheet-pages" ref={scrollRef}>
        {pages.map((page, index) => (
          <div
            className="live-sheet-page"
            key={page.url}
            ref={(el) => {
              pageRefs.current[index] = el;
            }}
            style={{ aspectRatio: `${page.width} / ${page.height}` }}
          >
            <img src={page.url} alt={`Page ${index + 1}`} draggable={false} />
            {boxes
              .filter((box) => box.page === index)
              .map((box, k) => (
                <span
                  className="live-sheet-highlight"
                  data-testid="live-sheet-highlight"
                  key={k}
                  style={{ left: `${box.x * 100}%`, top: `${box.y * 100}%`, width: `${box.w * 100}%`, height: `${box.h * 100}%` }}
                />
              ))}
          </div>
        ))}
      </div>
    </section>
  );
}

/**
 * The part of the page that shows the box, and the page width it is shown
 * at, in a view of LOUPE_W × LOUPE_H pixels.
 */
export function loupeWindow(box: PageBox, pageW: number, pageH: number): { width: number; left: number; top: number } {
  const heightAsWidth = box.h * (pageH / pageW) * (LOUPE_W / LOUPE_H);
  const part = Math.min(1, Math.max(0.16, 1.6 * box.w, 2.2 * heightAsWidth));
  const width = LOUPE_W / part;
  const height = (width * pageH) / pageW;
  const clamp = (v: number, max: number) => Math.max(0, Math.min(v, Math.max(0, max)));
  return {
    width,
    left: clamp((box.x + box.w / 2) * width - LOUPE_W / 2, width - LOUPE_W),
    top: clamp((box.y + box.h / 2) * height - LOUPE_H / 2, height - LOUPE_H),
  };
}

/** The first box of the focused field, magnified and drawn again from the PDF at twice the screen's pixel density or more. */
export function LiveSheetLoupe({ doc, box }: { doc: PdfDocument; box: PageBox }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    let cancelled = false;
    let task: { cancel(): void } | null = null;
    void (async () => {
      try {
        const page = await doc.getPage(box.page + 1);
        const canvas = canvasRef.current;
        if (cancelled || !canvas) return;
        const base = page.getViewport({ scale: 1 });
        const { width, left, top } = loupeWindow(box, base.width, base.height);
        const ratio = 2 * Math.max(1, window.devicePixelRatio || 1);
        const viewport = page.getViewport({ scale: (width / base.width) * ratio });
        canvas.width = LOUPE_W * ratio;
        canvas.height = LOUPE_H * ratio;
        const context = canvas.getContext('2d');
        if (!context) return;
        context.fillStyle = '#FFFFFF';
        context.fillRect(0, 0, canvas.width, canvas.height);
        const render = page.render({ canvas, canvasContext: context, viewport, transform: [1, 0, 0, 1, -left * ratio, -top * ratio] });
        task = render;
        await render.promise;
      } catch {
        // a loupe that cannot be drawn stays blank
      }
    })();
    return () => {
      cancelled = true;
      task?.cancel();
    };
  }, [doc, box.page, box.x, box.y, box.w, box.h]);
  return <canvas className="live-sheet-loupe" ref={canvasRef} style={{ width: LOUPE_W, height: LOUPE_H }} aria-hidden="true" />;
}
