// The frames the reader draws over its initial page: the cited passage (from
// the search index's block space) and a symbol of the NS1 catalogue (in PDF
// user space). Both are placed in the page's current view.

import { locatePassage, finiteBounds, type SearchBlock } from './searchIndex';
import type { Viewport } from './textLayer';

export type PdfHighlight = { sha256: string; bounds: readonly number[] };

/** What a frame needs of PDF.js's page view. */
export type FramedPageView = {
  div: HTMLElement;
  viewport: { convertToViewportRectangle(rectangle: number[]): number[] };
  pdfPage: { getViewport(options: { scale: number }): Viewport };
};

const PASSAGE_CLASS = 'zorvin-citation-zone';
const SYMBOL_CLASS = 'pdf-source-highlight';

function place(view: FramedPageView, className: string, label: string, pdfRectangle: number[], style: Partial<CSSStyleDeclaration>) {
  const [a, b, c, d] = view.viewport.convertToViewportRectangle(pdfRectangle);
  const frame = document.createElement('div');
  frame.className = className;
  frame.setAttribute('aria-label', label);
  frame.setAttribute('role', 'note');
  Object.assign(frame.style, {
    position: 'absolute',
    left: `${Math.min(a, c)}px`,
    top: `${Math.min(b, d)}px`,
    width: `${Math.abs(c - a)}px`,
    height: `${Math.abs(d - b)}px`,
    pointerEvents: 'none',
    zIndex: '5',
    boxSizing: 'border-box',
    ...style,
  });
  view.div.append(frame);
}

const removeFrames = (view: FramedPageView, className: string) => view.div.querySelectorAll(`.${className}`).forEach((frame) => frame.remove());

/** Frames the cited passage; false when it cannot be located for sure. */
export function drawPassageFrame(
  view: FramedPageView,
  blocks: SearchBlock[],
  page: number,
  bounds: readonly number[],
  citedText?: string,
  citedMethod?: string,
): boolean {
  removeFrames(view, PASSAGE_CLASS);
  const located = locatePassage(blocks, page, bounds, citedText, citedMethod);
  if (!located) return false;
  const natural = view.pdfPage.getViewport({ scale: 1 });
  const [x0, y0, x1, y1] = located.bounds;
  const sx = natural.width / located.width;
  const sy = natural.height / located.height;
  const [px0, py0] = natural.convertToPdfPoint(x0 * sx, y0 * sy);
  const [px1, py1] = natural.convertToPdfPoint(x1 * sx, y1 * sy);
  place(view, PASSAGE_CLASS, 'Zone du passage cité', [px0, py0, px1, py1], {
    border: '2px solid #e9a62c',
    background: 'rgba(233,166,44,.15)',
  });
  return true;
}

/** Frames a symbol given in PDF user space; nothing for non-finite or empty bounds. */
export function drawSymbolFrame(view: FramedPageView, bounds: readonly number[]) {
  removeFrames(view, SYMBOL_CLASS);
  if (!finiteBounds(bounds) || bounds[2] === bounds[0] || bounds[3] === bounds[1]) return;
  place(view, SYMBOL_CLASS, 'Symbole du relais sélectionné', [...bounds], {
    border: '3px solid #d98b00',
    borderRadius: '3px',
    background: 'rgba(255, 191, 71, .18)',
  });
}
