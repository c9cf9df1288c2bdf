// What every dialog of the cable screens does while it is open: the page
// behind it does not scroll, and the dialog holds the focus (useModalFocus),
// Escape closing it; answers the ref of the dialog's element.

import { useEffect, type RefObject } from 'react';
import { useModalFocus } from '../components/modalFocus';

export function useDialogFrame(onClose: () => void, initialFocus?: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const held = [document.documentElement, ...document.querySelectorAll<HTMLElement>('main.content')];
    const before = held.map((element) => element.style.overflow);
    for (const element of held) element.style.overflow = 'hidden';
    return () => held.forEach((element, index) => (element.style.overflow = before[index]));
  }, []);
  return useModalFocus({ onEscape: onClose, initialFocus });
}
