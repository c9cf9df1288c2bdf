// While a dialog of the cable screens is open, the page behind it does not
// scroll: every scrolling container of the window is held still.

import { useEffect, type KeyboardEvent } from 'react';

export function useScrollLock() {
  useEffect(() => {
    const held = [document.documentElement, ...document.querySelectorAll<HTMLElement>('main.content')];
    const before = held.map((element) => element.style.overflow);
    for (const element of held) element.style.overflow = 'hidden';
    return () => held.forEach((element, index) => (element.style.overflow = before[index]));
  }, []);
}

/** Escape closes the dialog, wherever the focus is inside it. */
export const closeOnEscape = (onClose: () => void) => (event: KeyboardEvent) => {
  if (event.key !== 'Escape') return;
  event.preventDefault();
  event.stopPropagation();
  onClose();
};
