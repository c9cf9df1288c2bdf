// The window host's own window and web-view calls: the zoom factor of the web
// view, the theme, attention and full screen of the native window. Only the
// window host has zoom and theme; in the browser host the page is shown by a
// browser that the host does not own.

import { invoke, inWindowHost } from './transport';

export type WindowTheme = 'light' | 'dark' | null;

export const windowClient = {
  setZoom: (factor: number): Promise<void> =>
    inWindowHost() ? invoke('plugin:webview|set_webview_zoom', { label: 'main', value: factor }) : Promise.resolve(),
  /** The native window's theme; null follows the system. */
  setTheme: (theme: WindowTheme): Promise<void> =>
    inWindowHost() ? invoke('plugin:window|set_theme', { label: 'main', value: theme }) : Promise.resolve(),
  /** Asks the desktop to call the user to the window, at the critical level. */
  requestAttention: () => invoke<void>('plugin:window|request_user_attention', { label: 'main', value: 1 }),
  setFullScreen: (value: boolean) => invoke<null>('plugin:window|set_fullscreen', { label: 'main', value }),
  isFullScreen: () => invoke<boolean>('plugin:window|is_fullscreen', { label: 'main' }),
};
