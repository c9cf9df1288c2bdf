// The workstation's display preferences, kept in the web page's storage of
// this workstation only (theme, reduced motion, display scale), and the
// page-wide behaviours installed once at start: the context-menu policy, the
// modal tracking and the RegExp.escape shim.

import { windowClient } from '../api/window';

export type Theme = 'system' | 'light' | 'dark';
export type EffectiveTheme = 'light' | 'dark';

export const THEME_KEY = 'theme';
export const REDUCED_MOTION_KEY = 'reduced-motion';
export const DISPLAY_SCALE_KEY = 'corvantile.display-scale';
export const FIELD_MODE_KEY = 'corvantile-terrain';

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A preference that cannot be stored still applies for this page.
  }
}

export function storedTheme(): Theme {
  const stored = readStored(THEME_KEY);
  return stored === 'light' || stored === 'dark' ? stored : 'system';
}

export function storedReducedMotion(): boolean {
  return readStored(REDUCED_MOTION_KEY) === 'true';
}

const DARK_SCHEME = '(prefers-color-scheme: dark)';

export function effectiveTheme(theme: Theme): EffectiveTheme {
  if (theme !== 'system') return theme;
  return window.matchMedia?.(DARK_SCHEME).matches ? 'dark' : 'light';
}

let pendingThemeFrame: number | undefined;

/** Recolours the page in one step: transitions are off until the next frame. */
function paintTheme(theme: EffectiveTheme): void {
  const root = document.documentElement;
  if (pendingThemeFrame !== undefined) window.cancelAnimationFrame(pendingThemeFrame);
  root.setAttribute('data-theme-switching', 'true');
  root.setAttribute('data-theme', theme);
  root.style.colorScheme = theme;
  void root.offsetHeight;
  pendingThemeFrame = window.requestAnimationFrame(() => {
    pendingThemeFrame = undefined;
    root.removeAttribute('data-theme-switching');
  });
}

/** Applies and stores a chosen theme, and follows the system while "system" is chosen; returns the stop function. */
export function applyTheme(theme: Theme): () => void {
  paintTheme(effectiveTheme(theme));
  windowClient.setTheme(theme === 'system' ? null : theme).catch(() => undefined);
  writeStored(THEME_KEY, theme);
  if (theme !== 'system' || !window.matchMedia) return () => undefined;
  const query = window.matchMedia(DARK_SCHEME);
  const follow = () => paintTheme(effectiveTheme('system'));
  query.addEventListener('change', follow);
  return () => query.removeEventListener('change', follow);
}

/** The top bar's theme button: light from dark, dark from anything else. */
export function nextTheme(theme: Theme): Theme {
  return theme === 'dark' ? 'light' : 'dark';
}

export function applyReducedMotion(reduced: boolean): void {
  const text = reduced ? 'true' : 'false';
  writeStored(REDUCED_MOTION_KEY, text);
  document.documentElement.setAttribute('data-reduced-motion', text);
}

export const DISPLAY_SCALES = [80, 90, 100, 110, 125] as const;
export type DisplayScale = (typeof DISPLAY_SCALES)[number];

function isDisplayScale(value: number): value is DisplayScale {
  return (DISPLAY_SCALES as readonly number[]).includes(value);
}

export function storedDisplayScale(): DisplayScale {
  const stored = readStored(DISPLAY_SCALE_KEY);
  const value = stored === null || stored.trim() === '' ? Number.NaN : Number(stored);
  return isDisplayScale(value) ? value : 100;
}

export async function applyDisplayScale(scale: number): Promise<void> {
  if (!isDisplayScale(scale)) throw new Error('Taille d’affichage invalide');
  await windowClient.setZoom(scale / 100);
}

/** Applies and stores a scale; when storing fails the previous scale comes back and the failure is passed on. */
export async function setDisplayScale(scale: DisplayScale): Promise<void> {
  const previous = storedDisplayScale();
  await applyDisplayScale(scale);
  try {
    window.localStorage.setItem(DISPLAY_SCALE_KEY, String(scale));
  } catch (failure) {
    await applyDisplayScale(previous);
    throw failure;
  }
}

/** Field mode, decided once per page: the address, the stored flag, then the device. */
export function detectFieldMode(): boolean {
  if (new URLSearchParams(window.location.search).get('terrain') === '1') return true;
  if (readStored(FIELD_MODE_KEY) === '1') return true;
  const agent = navigator.userAgent;
  if (/iPhone|iPad|iPod|Android/i.test(agent)) return true;
  return /Macintosh/i.test(agent) && navigator.maxTouchPoints > 1;
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const field = target.closest('input, textarea, select, [contenteditable]');
  if (!field) return false;
  if (!field.hasAttribute('contenteditable')) return true;
  const editable = field.getAttribute('contenteditable');
  return editable === '' || editable === 'true';
}

/** The system's context menu opens only over editable fields or a text selection. */
export function installContextMenuPolicy(): void {
  document.addEventListener('contextmenu', (event) => {
    if (event.defaultPrevented) return;
    if (isEditable(event.target)) return;
    if ((window.getSelection()?.toString() ?? '').trim() !== '') return;
    event.preventDefault();
  });
}

function isVisible(element: Element): boolean {
  if (!(element instanceof HTMLElement)) return true;
  if (element.hidden || element.closest('[hidden]')) return false;
  const style = window.getComputedStyle(element);
  return style.display !== 'none' && style.visibility !== 'hidden';
}

export function modalOpen(): boolean {
  const modals = document.querySelectorAll('[aria-modal="true"], .mg-modal, dialog[open]');
  return Array.from(modals).some(isVisible);
}

/** Keeps the root's class `modal-open` while a modal is shown, checked at most once a frame. */
export function installModalTracking(): void {
  const root = document.documentElement;
  let frame: number | undefined;
  const update = () => {
    frame = undefined;
    root.classList.toggle('modal-open', modalOpen());
  };
  update();
  new MutationObserver(() => {
    if (frame === undefined) frame = window.requestAnimationFrame(update);
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-modal', 'hidden', 'open', 'class'] });
}

/** RegExp.escape where the platform lacks it: every character as a \uXXXX escape. */
export function installRegExpEscape(): void {
  const constructor = RegExp as unknown as { escape?: (text: string) => string };
  if (typeof constructor.escape === 'function') return;
  constructor.escape = (text: unknown) => {
    if (typeof text !== 'string') throw new TypeError('Expected a string');
    return Array.from({ length: text.length }, (_, index) => `\\u${text.charCodeAt(index).toString(16).padStart(4, '0')}`).join('');
  };
}

