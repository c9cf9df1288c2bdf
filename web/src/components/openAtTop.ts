// A view that opens at its top, whatever the previous one was scrolled to:
// on the desktop the content area scrolls, in field mode the whole document.

import { useLayoutEffect, useRef } from 'react';

/** The ref of the view's root; `view` names the view shown, each change of it scrolls back to the top. */
export function useOpensAtTop<T extends HTMLElement>(view: unknown) {
  const root = useRef<T>(null);
  useLayoutEffect(() => {
    for (const scroller of [root.current?.closest('main'), document.scrollingElement]) if (scroller) scroller.scrollTop = 0;
  }, [view]);
  return root;
}
