import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { HScroll } from './HScroll';
import { PointingTip } from './PointingTip';

/** Gives the scrolling box its layout, as the browser would, and has it measured again. */
function layOut(widths: { scroll: number; visible: number; offset: number }) {
  const region = screen.getByRole('region', { name: 'Tableau' });
  Object.defineProperties(region, {
    scrollWidth: { value: widths.scroll, configurable: true },
    clientWidth: { value: widths.visible, configurable: true },
    scrollLeft: { value: widths.offset, configurable: true },
  });
  fireEvent.scroll(region);
}

const percent = (value: string) => Number.parseFloat(value);

describe('the horizontal scroller', () => {
  beforeEach(() => {
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        disconnect() {}
      },
    );
  });

  it.each([
    // scroll width, visible width, offset → thumb width and offset (percent), the buttons' state
    [900, 600, 0, 66.667, 0, { previous: false, next: true }],
    [900, 600, 300, 66.667, 33.333, { previous: true, next: false }],
    [900, 600, 150, 66.667, 16.667, { previous: true, next: true }],
    [10000, 100, 4950, 12, 44, { previous: true, next: true }],
  ])('a %i-pixel table in %i pixels scrolled by %i shows a thumb %s percent wide at %s percent', (scroll, visible, offset, width, left, enabled) => {
    const { container } = render(
      <HScroll label="Tableau">
        <table />
      </HScroll>,
    );
    layOut({ scroll, visible, offset });
    const thumb = container.querySelector<HTMLElement>('.cvf-hscroll-thumb')!;
    expect(percent(thumb.style.width)).toBeCloseTo(width, 2);
    expect(percent(thumb.style.left)).toBeCloseTo(left, 2);
    expect(screen.getByRole('button', { name: 'Colonnes précédentes (Tableau)' })).toHaveProperty('disabled', !enabled.previous);
    expect(screen.getByRole('button', { name: 'Colonnes suivantes (Tableau)' })).toHaveProperty('disabled', !enabled.next);
    expect(screen.getByRole('region', { name: 'Tableau' })).toHaveAttribute('tabindex', '0');
  });

  it('shows neither track nor buttons when everything is in view', () => {
    const { container } = render(
      <HScroll label="Tableau">
        <table />
      </HScroll>,
    );
    layOut({ scroll: 600, visible: 600, offset: 0 });
    expect(container.querySelector('.cvf-hscroll-thumb')).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it.each([
    [true, '120px', '90px'],
    [false, '120px', ''],
  ])('passes the widths of the columns that stay in view (actions column: %s)', (actions, left, right) => {
    const { container } = render(
      <HScroll label="Tableau">
        <table className="cvt-hscroll-sticky" data-actions={actions ? '' : undefined}>
          <thead>
            <tr>
              <th>Repère</th>
              <th>Désignation</th>
              <th>Actions</th>
            </tr>
          </thead>
        </table>
      </HScroll>,
    );
    const widths: Record<string, number> = { Repère: 120, Désignation: 300, Actions: 90 };
    for (const cell of container.querySelectorAll('th')) cell.getBoundingClientRect = () => ({ width: widths[cell.textContent!] }) as DOMRect;
    layOut({ scroll: 900, visible: 600, offset: 0 });
    const frame = container.firstElementChild as HTMLElement;
    expect(frame.style.getPropertyValue('--sticky-left')).toBe(left);
    expect(frame.style.getPropertyValue('--sticky-right')).toBe(right);
  });
});

describe('the pointing card', () => {
  it.each([
    // content's left and width → the card's left and its arrow's offset in it (a 200-pixel card, a 1280-pixel window)
    [400, 40, 320, 100],
    [1200, 40, 1072, 148],
    [0, 20, 8, 2],
  ])('over content at %i, %i pixels wide, sits at %i with its arrow at %i', (boxLeft, boxWidth, cardLeft, arrow) => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1280);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains('cvf-tip')) return { width: 200, height: 60 } as DOMRect;
      return { top: 300, bottom: 320, left: boxLeft, width: boxWidth } as DOMRect;
    });
    render(
      <PointingTip signature={{ signedName: 'Hugo Roy' }}>
        <button type="button">OK</button>
      </PointingTip>,
    );
    fireEvent.mouseEnter(screen.getByRole('button', { name: 'OK' }).parentElement!);
    const card = screen.getByRole('tooltip');
    expect(card.style.left).toBe(`${cardLeft}px`);
    expect(card.querySelector<HTMLElement>('.cvf-tip-arrow')!.style.left).toBe(`${arrow}px`);
    vi.restoreAllMocks();
  });
});
