// "Fiche en direct": the sheet being edited, rendered as PDF shortly after
// each change and drawn page by page with PDF.js into JPEG images, with the
// edited field highlighted where it lands on the printed pages and shown
// magnified in a loupe. A sheet drawn from its template is drawn a page at a
// time: a page whose content is unchanged keeps its image, and the changed
// ones are drawn with the edited field's page first. Only the newest render
// may show its pages; an overtaken one stops between pages, and an image no
// longer shown is released a little later.

import { useEffect, useRef, useState } from 'react';
import { companiesClient } from '../api/companies';
import { InvokeError } from '../api/transport';
import { errorText } from '../api/errorText';
import { counted } from '../lib/text';
import type { PdfLibrary } from '../components/pdfLibrary';
import type { PageBox } from './ite';
import type { LoadedImage } from './model';
import type { MaintenanceSheet } from '../api/sheetDocument';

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
  /** What the page shows when it was drawn alone, else null. */
  key: string | null;
  doc: PdfDocument;
  /** The page's number in its document. */
  number: number;
}

type Status = { kind: 'rendering' } | { kind: 'failed'; message: string } | { kind: 'done'; pages: number };

// Logos by hash, loaded once; one that cannot be loaded is remembered as none.
const logos = new Map<string, Promise<LoadedImage | null>>();

function logoOf(hash: string | null): Promise<LoadedImage | null> {
  if (!hash) return Promise.resolve(null);
  let logo = logos.get(hash);
  if (!logo) {
    logo = companiesClient.logo(hash)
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

/** Releases the images, and the documents left without any image. */
function releaseImages(alive: Set<PageImage>, images: PageImage[]) {
  for (const image of images) {
    alive.delete(image);
    URL.revokeObjectURL(image.url);
  }
  const kept = new Set([...alive].map((image) => image.doc));
  for (const doc of new Set(images.map((image) => image.doc))) if (!kept.has(doc)) void doc.destroy();
}

async function rasterPage(doc: PdfDocument, number: number): Promise<{ url: string; width: number; height: number }> {
  const page = await doc.getPage(number);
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
  const [pages, setPages] = useState<(PageImage | null)[]>([]);
  const [boxes, setBoxes] = useState<PageBox[]>([]);
  const [expanded, setExpanded] = useState(false);
  const latest = useRef(0);
  // every page image not yet released, those shown, and those the newest render is about to show
  const alive = useRef(new Set<PageImage>());
  const shown = useRef<(PageImage | null)[]>([]);
  const claimed = useRef(new Set<PageImage>());
  // the page of the focused field, drawn first
  const focusPage = useRef<number | null>(null);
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
      const release = (images: PageImage[]) => releaseImages(alive.current, images);
      // images that left the view, or were never shown, go a little later unless shown or claimed again by then
      const retire = (images: PageImage[]) =>
        window.setTimeout(() => release(images.filter((image) => alive.current.has(image) && !shown.current.includes(image) && !claimed.current.has(image))), RELEASE_DELAY_MS);
      const open = async (bytes: Uint8Array): Promise<PdfDocument | null> => {
        const { loadPdfLibrary, PDF_RESOURCES } = await import('../components/pdfLibrary');
        const { pdfjs } = await loadPdfLibrary();
        if (stale()) return null;
        worker ??= new pdfjs.PDFWorker();
        // glyphs drawn as paths: a font face registered in the page for every document adds to what WebKit keeps over many edits
        return pdfjs.getDocument({ data: bytes, ...PDF_RESOURCES, isEvalSupported: false, disableFontFace: true, worker }).promise;
      };
      const draw = async (doc: PdfDocument, number: number, key: string | null): Promise<PageImage> => {
        try {
          const image = { ...(await rasterPage(doc, number)), key, doc, number };
          alive.current.add(image);
          return image;
        } catch (failure) {
          if (![...alive.current].some((image) => image.doc === doc)) void doc.destroy();
          throw failure;
        }
      };
      setStatus({ kind: 'rendering' });
      void (async () => {
        try {
          const logo = await logoOf(logoHash);
          const { pagePlan, renderMaintenancePdf } = await import('./sheetPdf');
          const footers = text.trim() ? { [target.typeId]: text } : {};
          const entries = [{ sheet: target, logo }];
          const plan = await pagePlan(entries[0], { chantier: project, footers });
          if (stale()) return;
          let keys: (string | null)[];
          let drawPage: (index: number) => Promise<PageImage | null>;
          if (plan) {
            keys = plan.keys.map((key) => `${logoHash ?? ''}|${key}`);
            drawPage = async (index) => {
              const bytes = await plan.draw(index);
              const doc = stale() ? null : await open(bytes);
              return doc && draw(doc, 1, keys[index]);
            };
          } else {
            const bytes = await renderMaintenancePdf(entries, { chantier: project, footers });
            if (stale()) return;
            const doc = await open(bytes);
            if (!doc) return;
            keys = Array.from({ length: doc.numPages }, () => null);
            drawPage = (index) => draw(doc, index + 1, null);
          }
          // the pages already drawn as they are now keep their images
          const next: (PageImage | null)[] = keys.map(() => null);
          retire([...claimed.current]);
          claimed.current = new Set();
          for (const image of alive.current) {
            const index = image.key === null ? -1 : keys.findIndex((key, k) => key === image.key && !next[k]);
            if (index < 0) continue;
            next[index] = image;
            claimed.current.add(image);
          }
          const order = keys.map((_, index) => index).filter((index) => !next[index]);
          const focused = order.indexOf(focusPage.current ?? -1);
          if (focused > 0) order.unshift(...order.splice(focused, 1));
          // a page not drawn yet shows its previous image meanwhile
          const show = () => {
            const before = shown.current;
            shown.current = next.map((image, index) => image ?? before[index] ?? null);
            setPages(shown.current);
            retire(before.filter((image): image is PageImage => image !== null && !shown.current.includes(image)));
          };
          for (const index of order) {
            const image = await drawPage(index);
            if (image && stale()) retire([image]);
            if (!image || stale()) return;
            next[index] = image;
            claimed.current.add(image);
            show();
          }
          show();
          setStatus({ kind: 'done', pages: keys.length });
        } catch (failure) {
          if (stale()) return;
          setStatus({ kind: 'failed', message: failureText(failure) });
        }
      })();
    }, RENDER_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [renderKey, chantier, logoHash]);

  // Free every page image when the preview goes away.
  useEffect(
    () => () => {
      latest.current += 1;
      releaseImages(alive.current, [...alive.current]);
      shown.current = [];
    },
    [],
  );

  // Frame the focused field 80 ms after it or the sheet changes.
  useEffect(() => {
    if (!focus) {
      focusPage.current = null;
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
          if (cancelled) return;
          focusPage.current = found[0]?.page ?? null;
          setBoxes(found);
        } catch {
          if (cancelled) return;
          focusPage.current = null;
          setBoxes([]);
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

  const focusImage = first ? pages[first.page] : null;
  const drawnPage = pages.find((page) => page !== null);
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
      {first && focusImage ? <LiveSheetLoupe doc={focusImage.doc} number={focusImage.number} box={first} /> : null}
      <div className="live-sheet-pages" ref={scrollRef}>
        {pages.map((page, index) => {
          // a page not drawn yet holds its place at the size of a drawn one
          const size = page ?? drawnPage;
          return (
            <div
              className="live-sheet-page"
              key={page?.url ?? `pending-${index}`}
              ref={(el) => {
                pageRefs.current[index] = el;
              }}
              style={size ? { aspectRatio: `${size.width} / ${size.height}` } : undefined}
            >
              {page ? <img src={page.url} alt={`Page ${index + 1}`} draggable={false} /> : null}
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
          );
        })}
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
export function LiveSheetLoupe({ doc, number, box }: { doc: PdfDocument; number: number; box: PageBox }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    let cancelled = false;
    let task: { cancel(): void } | null = null;
    void (async () => {
      try {
        const page = await doc.getPage(number);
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
  }, [doc, number, box.x, box.y, box.w, box.h]);
  return <canvas className="live-sheet-loupe" ref={canvasRef} style={{ width: LOUPE_W, height: LOUPE_H }} aria-hidden="true" />;
}
