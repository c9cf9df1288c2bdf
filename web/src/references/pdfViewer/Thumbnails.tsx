// The reader's column of page thumbnails: each is drawn, 220 px wide, once it
// comes within 250 px of the column's visible part; the current page's
// thumbnail is marked and kept in view.

import { useEffect, useRef, useState } from 'react';

const THUMBNAIL_WIDTH = 220;
const LAZY_MARGIN = '250px';

type ThumbnailViewport = { width: number; height: number };
type ThumbnailPage = {
  rotate: number;
  getViewport(options: { scale: number; rotation?: number }): ThumbnailViewport;
  render(parameters: { canvas: HTMLCanvasElement; viewport: ThumbnailViewport }): { promise: Promise<void>; cancel(): void };
};
export type ThumbnailDocument = { getPage(page: number): Promise<ThumbnailPage> };

type Props = { document?: ThumbnailDocument; pageCount: number; current: number; rotation: number; onShow: (page: number) => void };

export function Thumbnails({ document, pageCount, current, rotation, onShow }: Props) {
  const column = useRef<HTMLDivElement>(null);
  const pages = Array.from({ length: pageCount }, (_, index) => index + 1);
  return (
    <div ref={column} className="pdf-reader-thumbnails" role="region" aria-label="Vignettes des pages">
      {document
        ? pages.map((page) => (
            <Thumbnail key={page} document={document} page={page} current={page === current} rotation={rotation} column={column} onShow={onShow} />
          ))
        : null}
    </div>
  );
}

type ThumbnailProps = {
  document: ThumbnailDocument;
  page: number;
  current: boolean;
  rotation: number;
  column: React.RefObject<HTMLDivElement | null>;
  onShow: (page: number) => void;
};

function Thumbnail({ document, page, current, rotation, column, onShow }: ThumbnailProps) {
  const button = useRef<HTMLButtonElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [near, setNear] = useState(false);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    const element = button.current;
    if (!element || near) return;
    if (typeof IntersectionObserver === 'undefined') {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver((entries) => entries.some((entry) => entry.isIntersecting) && setNear(true), {
      root: column.current,
      rootMargin: LAZY_MARGIN,
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [near, column]);

  useEffect(() => {
    if (!near || !canvas.current) return;
    let cancelled = false;
    let task: { cancel(): void } | undefined;
    const target = canvas.current;
    setFailed(false);
    document
      .getPage(page)
      .then((pdfPage) => {
        if (cancelled) return;
        const turned = (pdfPage.rotate + rotation) % 360;
        const natural = pdfPage.getViewport({ scale: 1, rotation: turned });
        const viewport = pdfPage.getViewport({ scale: THUMBNAIL_WIDTH / natural.width, rotation: turned });
        target.width = Math.ceil(viewport.width);
        target.height = Math.ceil(viewport.height);
        const rendering = pdfPage.render({ canvas: target, viewport });
        task = rendering;
        return rendering.promise;
      })
      .catch((error: unknown) => {
        if (!cancelled && (error as { name?: string })?.name !== 'RenderingCancelledException') setFailed(true);
      });
    return () => {
      cancelled = true;
      task?.cancel();
    };
  }, [near, document, page, rotation]);

  useEffect(() => {
    if (current) button.current?.scrollIntoView?.({ block: 'nearest' });
  }, [current]);

  return (
    <button
      ref={button}
      type="button"
      className={`pdf-reader-thumbnail${current ? ' is-current' : ''}`}
      aria-label={`Afficher la page ${page}`}
      aria-current={current ? 'page' : undefined}
      onClick={() => onShow(page)}
    >
      <canvas ref={canvas} aria-hidden="true" />
      <span>{failed ? `Page ${page} · aperçu indisponible` : `Page ${page}`}</span>
    </button>
  );
}
