// A horizontally scrolling box for wide tables, with a track showing what is
// in view and buttons that move by columns when the content is wider than the box.

import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { ChevronLeftIcon, ChevronRightIcon } from '../../components/icons';

/** One click's scroll: seven tenths of the visible width, 240 pixels at least. */
export const scrollStep = (visible: number) => Math.max(240, 0.7 * visible);

/** The thumb's width and offset in percent of the track, for a position from 0 to 1 and the visible share of the content. */
export function thumbPlace(position: number, share: number) {
  const width = Math.max(12, share * 100);
  return { width, left: position * (100 - width) };
}

type Measure = { left: boolean; right: boolean; position: number; share: number; stickyLeft?: number; stickyRight?: number };

/** The widths of the columns that stay in view: a sticky table's first header cell, and its last one when it has an actions column. */
function stickyWidths(box: HTMLElement) {
  const table = box.querySelector<HTMLTableElement>('table.cvt-hscroll-sticky');
  const cells = table?.tHead?.rows[0]?.cells;
  if (!table || !cells?.length) return {};
  const width = (cell: HTMLTableCellElement) => cell.getBoundingClientRect().width;
  return { stickyLeft: width(cells[0]), stickyRight: table.hasAttribute('data-actions') ? width(cells[cells.length - 1]) : undefined };
}

export function HScroll({ label, children }: { label: string; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [seen, setSeen] = useState<Measure>({ left: false, right: false, position: 0, share: 1 });

  const measure = useCallback(() => {
    const element = box.current;
    if (!element) return;
    const room = element.scrollWidth - element.clientWidth;
    setSeen({
      left: element.scrollLeft > 2,
      right: room - element.scrollLeft > 2,
      position: room > 0 ? element.scrollLeft / room : 0,
      share: element.scrollWidth > 0 ? element.clientWidth / element.scrollWidth : 1,
      ...stickyWidths(element),
    });
  }, []);

  useEffect(() => {
    const element = box.current;
    if (!element) return;
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    if (element.firstElementChild) observer.observe(element.firstElementChild);
    return () => observer.disconnect();
  }, [measure]);

  const scroll = (direction: -1 | 1) => box.current?.scrollBy({ left: direction * scrollStep(box.current.clientWidth), behavior: 'smooth' });
  const scrolls = seen.left || seen.right;
  const thumb = thumbPlace(seen.position, seen.share);
  const sticky = {
    ...(seen.stickyLeft !== undefined ? { '--sticky-left': `${seen.stickyLeft}px` } : {}),
    ...(seen.stickyRight !== undefined ? { '--sticky-right': `${seen.stickyRight}px` } : {}),
  } as CSSProperties;
  return (
    <div className="cvf-hscroll" style={sticky}>
      {scrolls ? (
        <div className="cvf-hscroll-nav">
          <button type="button" className="icon-button" aria-label={`Colonnes précédentes (${label})`} disabled={!seen.left} onClick={() => scroll(-1)}>
            <ChevronLeftIcon size={16} />
          </button>
          <button type="button" className="icon-button" aria-label={`Colonnes suivantes (${label})`} disabled={!seen.right} onClick={() => scroll(1)}>
            <ChevronRightIcon size={16} />
          </button>
        </div>
      ) : null}
      {scrolls ? (
        <div className="cvf-hscroll-track" aria-hidden="true">
          <span className="cvf-hscroll-thumb" style={{ width: `${thumb.width}%`, left: `${thumb.left}%` }} />
        </div>
      ) : null}
      <div ref={box} className="cvf-hscroll-box" role="region" aria-label={label} tabIndex={scrolls ? 0 : undefined} onScroll={measure}>
        {children}
      </div>
    </div>
  );
}
