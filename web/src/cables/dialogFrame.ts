// What every dialog of the cable screens does while it is open: the page
// behind it does not scroll, and Escape closes it wherever the focus is
// (a button that became disabled leaves the focus on the page's body).

import { useEffect, useRef } from 'react';

export function useDialogFrame(onClose: () => void) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const held = [document.documentElement, ...document.querySelectorAll<HTMLElement>('main.content')];
    const before = held.map((element) => element.style.overflow);
    for (const element of held) element.style.overflow = 'hidden';
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      close.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      held.forEach((element, index) => (element.style.overflow = before[index]));
    };
  }, []);
}
