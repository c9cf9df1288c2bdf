// A horizontally scrolling box for wide tables, with buttons that move by
// columns when the content is wider than the box.

import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { ChevronLeftIcon, ChevronRightIcon } from '../../components/icons';

/** One click's scroll: seven tenths of the visible width, 240 pixels at least. */
export const scrollStep = (visible: number) => Math.max(240, 0.7 * visible);

export function HScroll({ label, children }: { label: string; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [ends, setEnds] = useState({ left: false, right: false });

  const measure = useCallback(() => {
    const element = box.current;
    if (!element) return;
    const room = element.scrollWidth - element.clientWidth;
    setEnds({ left: element.scrollLeft > 2, right: room - element.scrollLeft > 2 });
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
  const scrolls = ends.left || ends.right;
  return (
    <div className="cvf-hscroll">
      {scrolls ? (
        <div className="cvf-hscroll-nav">
          <button type="button" className="icon-button" aria-label={`Colonnes précédentes (${label})`} disabled={!ends.left} onClick={() => scroll(-1)}>
            <ChevronLeftIcon size={16} />
          </button>
          <button type="button" className="icon-button" aria-label={`Colonnes suivantes (${label})`} disabled={!ends.right} onClick={() => scroll(1)}>
            <ChevronRightIcon size={16} />
          </button>
        </div>
      ) : null}
      <div ref={box} className="cvf-hscroll-box" role="region" aria-label={label} tabIndex={scrolls ? 0 : undefined} onScroll={measure}>
        {children}
      </div>
    </div>
  );
}
