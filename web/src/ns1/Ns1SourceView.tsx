// A catalogue row's page of the reference PDF, drawn into a canvas at the
// zoom asked (a share of the view's width), with the row's box highlighted.

import { useEffect, useRef, useState } from 'react';
import { authClient } from '../api/authClient';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { loadPdfLibrary, PDF_RESOURCES } from '../components/pdfLibrary';
import type { Ns1Row } from './board';
import { ErrorNotice } from './fields';

export const MAX_CANVAS_PIXELS = 32_000_000;
export const MIN_ZOOM = 50;
export const MAX_ZOOM = 300;
const ZOOM_STEP = 25;

/** The render scale: the view's width at the zoom, capped so the canvas holds at most about 32 million pixels. */
export function renderScale(viewWidth: number, zoom: number, pageWidth: number, pageHeight: number, pixelRatio: number): number {
  const wanted = ((viewWidth * zoom) / 100 / pageWidth) * pixelRatio;
  return Math.min(wanted, Math.sqrt(MAX_CANVAS_PIXELS / (pageWidth * pageHeight)));
}

type PdfDocument = Awaited<ReturnType<Awaited<ReturnType<typeof loadPdfLibrary>>['pdfjs']['getDocument']>['promise']>;

type Props = { file: string; row: Ns1Row; scrollToRow?: boolean };

export function Ns1SourceView({ file, row, scrollToRow = false }: Props) {
  const view = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [document, setDocument] = useState<PdfDocument>();
  const [error, setError] = useState('');
  const [zoom, setZoom] = useState(100);
  const [width, setWidth] = useState(0);
  const marker = row.cells[2] ?? '';

  useEffect(() => {
    let opened: PdfDocument | undefined;
    let gone = false;
    setDocument(undefined);
    setError('');
    (async () => {
      const { pdfjs } = await loadPdfLibrary();
      const bytes = await authClient.referencePdf<Uint8Array>(file);
      opened = await pdfjs.getDocument({ data: bytes, ...PDF_RESOURCES }).promise;
      if (gone) void opened.destroy();
      else setDocument(opened);
    })().catch((failure: unknown) => !gone && setError(errorText(failure)));
    return () => {
      gone = true;
      void opened?.destroy();
    };
  }, [file]);

  useEffect(() => {
    const element = view.current;
    if (!element) return undefined;
    const measure = () => setWidth(element.clientWidth);
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(measure);
    observer?.observe(element);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, []);

  useEffect(() => {
    const target = canvas.current;
    if (!document || !target || width <= 0) return undefined;
    let task: { cancel(): void; promise: Promise<void> } | undefined;
    let gone = false;
    (async () => {
      const page = await document.getPage(row.page);
      const base = page.getViewport({ scale: 1 });
      const scale = renderScale(width, zoom, base.width, base.height, window.devicePixelRatio || 1);
      const viewport = page.getViewport({ scale });
      if (gone) return;
      target.width = Math.floor(viewport.width);
      target.height = Math.floor(viewport.height);
      target.style.width = `${(width * zoom) / 100}px`;
      const context = target.getContext('2d');
      if (!context) return;
      task = page.render({ canvasContext: context, viewport, canvas: target });
      await task.promise;
      if (gone || !row.box) return;
      const [x1, y1] = viewport.convertToViewportPoint(row.box[0], row.box[1]);
      const [x2, y2] = viewport.convertToViewportPoint(row.box[2], row.box[3]);
      const [left, top, right, bottom] = [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
      context.fillStyle = 'rgba(255,180,0,.25)';
      context.fillRect(left, top, right - left, bottom - top);
      context.strokeStyle = '#de8a00';
      context.lineWidth = 2;
      context.strokeRect(left, top, right - left, bottom - top);
      const element = view.current;
      if (scrollToRow && element) {
        const ratio = target.clientWidth / target.width;
        element.scrollTop = ((top + bottom) / 2) * ratio - element.clientHeight / 2;
        element.scrollLeft = ((left + right) / 2) * ratio - element.clientWidth / 2;
      }
    })().catch((failure: unknown) => {
      if (!gone && !(failure instanceof Error && failure.name === 'RenderingCancelledException')) setError(errorText(failure));
    });
    return () => {
      gone = true;
      task?.cancel();
    };
  }, [document, row, zoom, width, scrollToRow]);

  return (
    <div className="ns1-source">
      <div className="row is-between ns1-source-bar">
        <span>
          Annexe 1 · Planche {row.board} · Page PDF {row.page}
          {row.box ? '' : ' · Zone de ligne non renseignée'}
        </span>
        <span className="row">
          <Button type="button" variant="outline" aria-label="Réduire" onClick={() => setZoom((value) => Math.max(MIN_ZOOM, value - ZOOM_STEP))}>
            −
          </Button>
          <span>{zoom} %</span>
          <Button type="button" variant="outline" aria-label="Agrandir" onClick={() => setZoom((value) => Math.min(MAX_ZOOM, value + ZOOM_STEP))}>
            +
          </Button>
          <Button type="button" variant="outline" onClick={() => setZoom(100)}>
            Adapter à la largeur
          </Button>
        </span>
      </div>
      <ErrorNotice message={error} />
      <div ref={view} className="ns1-source-view">
        <canvas ref={canvas} aria-label={`Source du repère ${marker}`} data-page={row.page} data-marker={marker} />
      </div>
    </div>
  );
}
