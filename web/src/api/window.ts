// The window host's own window and web-view calls: the zoom factor of the web
// view and the theme of the native window. Only the window host has them; in
// the browser host the page is shown by a browser that the host does not own.

import { invoke, inWindowHost } from './transport';

export type WindowTheme = 'light' | 'dark' | null;

export function setWebviewZoom(factor: number): Promise<void> {
  if (!inWindowHost()) return Promise.resolve();
  return invoke('plugin:webview|set_webview_zoom', { label: 'main', value: factor });
}

/** The native window's theme; null follows the system. */
export function setWindowTheme(theme: WindowTheme): Promise<void> {
  if (!inWindowHost()) return Promise.resolve();
  return invoke('plugin:window|set_theme', { label: 'main', value: theme });
}

/** Asks the desktop to call the user to the window, at the critical level. */
export function requestAttention(): Promise<void> {
  return invoke('plugin:window|request_user_attention', { label: 'main', value: 1 });
}
