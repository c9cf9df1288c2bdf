// Full screen of the geo editor: in the desktop shell the application window
// itself, in a browser the editor element. While it lasts the rest of the page
// is inert and does not scroll, and focus sits on the editor's control.

import { useCallback, useEffect, useRef, useState } from 'react';
import { InvokeError, inWindowHost } from '../api/transport';
import { windowClient } from '../api/window';
import { errorText } from '../api/errorText';

/** Marks the control that takes focus in full screen. */
export const FULL_SCREEN_CONTROL = 'data-geo-full-screen-control';
const WINDOW_CHECK_DELAY = 120;

const failureText = (error: unknown) => (error instanceof InvokeError ? errorText(error) : 'le navigateur a refusé la demande.');

export type FullScreenController = { fullscreen: boolean; transitioning: boolean; enter: () => Promise<void>; exit: () => Promise<void>; toggle: () => Promise<void> };

type Isolation = { restore: () => void };

/** Makes every sibling of the element and of its ancestors inert, stops the page scrolling and focuses the control. */
function isolate(element: HTMLElement): Isolation {
  const changed: { node: HTMLElement; inert: boolean }[] = [];
  for (let node: HTMLElement | null = element; node && node !== document.body; node = node.parentElement) {
    const parent: HTMLElement | null = node.parentElement;
    if (!parent) break;
    for (const sibling of Array.from(parent.children))
      if (sibling !== node && sibling instanceof HTMLElement) {
        changed.push({ node: sibling, inert: sibling.hasAttribute('inert') });
        sibling.setAttribute('inert', '');
      }
  }
  const overflow = { html: document.documentElement.style.overflow, body: document.body.style.overflow };
  document.documentElement.style.overflow = 'hidden';
  document.body.style.overflow = 'hidden';
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  element.querySelector<HTMLElement>(`[${FULL_SCREEN_CONTROL}]`)?.focus();
  return {
    restore: () => {
      for (const { node, inert } of changed) if (!inert) node.removeAttribute('inert');
      document.documentElement.style.overflow = overflow.html;
      document.body.style.overflow = overflow.body;
      if (focused?.isConnected && !focused.closest('[inert]')) focused.focus();
    },
  };
}

export function useGeoFullScreen(element: HTMLElement | null, onError: (message: string) => void): FullScreenController {
  const [fullscreen, setFullscreen] = useState(false);
  const [transitioning, setTransitioning] = useState(false);
  const busy = useRef(false);
  const switchedWindow = useRef(false);
  const isolation = useRef<Isolation | null>(null);
  const mode = useRef<'window' | 'element' | null>(null);
  const errorRef = useRef(onError);
  errorRef.current = onError;

  const settle = useCallback((target: HTMLElement | null, on: boolean, how: 'window' | 'element' | null) => {
    isolation.current?.restore();
    isolation.current = on && target ? isolate(target) : null;
    mode.current = on ? how : null;
    if (!on) switchedWindow.current = false;
    setFullscreen(on);
  }, []);

  const run = useCallback(async (work: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setTransitioning(true);
    try {
      await work();
    } finally {
      busy.current = false;
      setTransitioning(false);
    }
  }, []);

  const enter = useCallback(
    () =>
      run(async () => {
        if (mode.current) return;
        if (!element) return errorRef.current('L’éditeur n’est pas encore disponible pour le plein écran.');
        try {
          if (inWindowHost()) {
            await windowClient.setFullScreen(true);
            switchedWindow.current = true;
            settle(element, true, 'window');
            return;
          }
          if (!document.fullscreenEnabled || typeof element.requestFullscreen !== 'function') return errorRef.current('Le plein écran n’est pas disponible dans cet environnement.');
          await element.requestFullscreen();
          settle(element, true, 'element');
        } catch (error) {
          errorRef.current(`Plein écran indisponible : ${failureText(error)}`);
        }
      }),
    [element, run, settle],
  );

  const leave = useCallback(async () => {
    if (mode.current === 'window' && switchedWindow.current) await windowClient.setFullScreen(false);
    else if (mode.current === 'element' && document.fullscreenElement) await document.exitFullscreen();
    settle(null, false, null);
  }, [settle]);

  const exit = useCallback(
    () =>
      run(async () => {
        if (!mode.current) return;
        try {
          await leave();
        } catch (error) {
          errorRef.current(`Impossible de quitter le plein écran : ${failureText(error)}`);
        }
      }),
    [leave, run],
  );

  const toggle = useCallback(() => (mode.current ? exit() : enter()), [enter, exit]);

  // The window may leave full screen by itself (a desktop key), the browser on Escape.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        if (mode.current !== 'window') return;
        windowClient.isFullScreen()
          .then((still) => {
            if (!still && mode.current === 'window') settle(null, false, null);
          })
          .catch(() => undefined);
      }, WINDOW_CHECK_DELAY);
    };
    const onChange = () => {
      if (mode.current === 'element' && document.fullscreenElement !== element) settle(null, false, null);
    };
    window.addEventListener('resize', onResize);
    document.addEventListener('fullscreenchange', onChange);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('resize', onResize);
      document.removeEventListener('fullscreenchange', onChange);
    };
  }, [element, settle]);

  // Unmounting the editor leaves full screen.
  useEffect(
    () => () => {
      if (mode.current) leave().catch(() => undefined);
    },
    [leave],
  );

  return { fullscreen, transitioning, enter, exit, toggle };
}
