// The source PDF of a procedure: loaded once from its bytes, drawn page by
// page in the source viewer and cut into the source figures of the reader.

import { useEffect, useRef, useState } from 'react';
import { ChevronLeftIcon, ChevronRightIcon } from '../components/icons';
import { loadPdfLibrary, PDF_RESOURCES } from '../components/pdfLibrary';

type PdfDocument = Awaited<ReturnType<Awaited<ReturnType<typeof loadPdfLibrary>>['pdfjs']['getDocument']>['promise']>;
export type SourcePdf = { document?: PdfDocument; error?: string };

const UNREADABLE = 'PDF illisible';

const failureText = (failure: unknown) => (failure instanceof Error && failure.message ? failure.message : UNREADABLE);

/** The PDF read from `bytes`, or the loader's refusal. */
export function useSourcePdf(bytes: Uint8Array | undefined): SourcePdf {
  const [state, setState] = useState<SourcePdf>({});
  useEffect(() => {
    setState({});
    if (!bytes) return;
    let live = true;
    let destroy: (() => void) | undefined;
    void (async () => {
      try {
        const { pdfjs } = await loadPdfLibrary();
        // The worker takes its copy: the bytes the desk keeps stay whole.
        const task = pdfjs.getDocument({ data: bytes.slice(), ...PDF_RESOURCES });
        destroy = () => void task.destroy();
        const document = await task.promise;
        if (live) setState({ document });
      } catch (failure) {
        if (live) setState({ error: failureText(failure) });
      }
    })();
    return () => {
      live = false;
      destroy?.();
    };
  }, [bytes]);
  return state;
}

type PageView = { width: number; height: number };

/**
 * Draws `pageNumber` of `pdf` at `scale` into an off-screen canvas, then into
 * `target`, cut to `bounds` (fractions of the page from its top-left corner).
 */
export async function drawPage(
  pdf: PdfDocument,
  pageNumber: number,
  scale: number,
  target: HTMLCanvasElement,
  bounds: [number, number, number, number] = [0, 0, 1, 1],
  annotations = true,
): Promise<PageView> {
  const page = await pdf.getPage(pageNumber);
  const viewport = page.getViewport({ scale });
  const [x1, y1, x2, y2] = bounds;
  const width = Math.ceil(viewport.width * (x2 - x1));
  const height = Math.ceil(viewport.height * (y2 - y1));
  const scratch = document.createElement('canvas');
  scratch.width = width;
  scratch.height = height;
  const context = scratch.getContext('2d');
  if (!context) throw new Error(UNREADABLE);
  await page.render({
    canvas: scratch,
    canvasContext: context,
    viewport,
    transform: [1, 0, 0, 1, -viewport.width * x1, -viewport.height * y1],
    annotationMode: annotations ? 1 : 0,
  }).promise;
  target.width = width;
  target.height = height;
  target.getContext('2d')?.drawImage(scratch, 0, 0);
  return { width, height };
}

const ZOOMS = [0.75, 1, 1.5, 2, 3];

type ViewerProps = { pdf: SourcePdf; page: number; onPage: (page: number) => void; pageCount?: number };

export function SourcePdfViewer({ pdf, page, onPage, pageCount }: ViewerProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [zoom, setZoom] = useState(1);
  const [renderError, setRenderError] = useState('');
  const pages = pdf.document?.numPages ?? 0;
  const shown = Math.min(Math.max(1, page), Math.max(1, pages));

  useEffect(() => {
    if (!pdf.document || !canvas.current) return;
    let live = true;
    setRenderError('');
    drawPage(pdf.document, shown, zoom, canvas.current).catch((failure: unknown) => {
      if (live) setRenderError(failureText(failure));
    });
    return () => {
      live = false;
    };
  }, [pdf.document, shown, zoom]);

  if (pdf.error) return <p className="procedure-source-error" role="alert">{pdf.error}</p>;
  return (
    <section className="procedure-source-viewer" aria-label="PDF source">
      <div className="procedure-source-toolbar">
        <button type="button" className="button button-ghost is-small" aria-label="Page précédente" disabled={shown <= 1} onClick={() => onPage(shown - 1)}>
          <ChevronLeftIcon size={16} />
        </button>
        <span>
          Page {shown} / {pageCount ?? pages}
        </span>
        <button type="button" className="button button-ghost is-small" aria-label="Page suivante" disabled={shown >= pages} onClick={() => onPage(shown + 1)}>
          <ChevronRightIcon size={16} />
        </button>
        <label className="procedure-zoom">
          Zoom
          <select value={zoom} onChange={(event) => setZoom(Number(event.target.value))}>
            {ZOOMS.map((value) => (
              <option key={value} value={value}>
                {Math.round(value * 100)}%
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="procedure-source-page">
        {renderError ? <p role="alert">{renderError}</p> : <canvas ref={canvas} aria-label={`Page ${shown} — PDF source`} />}
      </div>
    </section>
  );
}
