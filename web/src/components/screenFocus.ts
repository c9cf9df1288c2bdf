// The focus on a screen change: the new screen's main heading takes it, so
// the next Tab enters the screen instead of starting again at the top.

import { useCallback } from 'react';
import { FIELD, HEADING, modalHeld } from './modalFocus';

function takeFocus(heading: HTMLElement) {
  if (modalHeld()) return;
  const active = document.activeElement;
  // A field of the new screen that took the focus as it mounted keeps it.
  if (active instanceof HTMLElement && active.matches(FIELD) && active.closest('main') && heading.closest('main')?.contains(active)) return;
  heading.focus({ preventScroll: true });
}

/** The props of a screen's main heading: focusable from code only, and focused as it mounts. */
export function useScreenHeading() {
  const ref = useCallback((heading: HTMLElement | null) => {
    if (heading) takeFocus(heading);
  }, []);
  return { ref, tabIndex: -1, [HEADING]: '' } as const;
}
