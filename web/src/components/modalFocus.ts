// What every modal dialog does while it is open: the focus moves into it,
// Tab and Shift+Tab cycle inside it, the page behind it is inert, Escape
// closes it from anywhere inside it, and on closing the focus goes back to
// the element that opened it, else to the screen's heading. Dialogs stack:
// only the one opened last acts.

import { useCallback, useRef, type RefObject } from 'react';

export type ModalFocusOptions = {
  /** The control that takes the focus on opening; else the first field, else the first button. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** The dialog's element itself takes the focus on opening (a viewer whose keys are its own). */
  focusDialog?: boolean;
  /** What Escape does (as the dialog's cancel or close control would); none: Escape does nothing. */
  onEscape?: (() => void) | null;
  /** Where the focus goes back on closing; by default the element that had it before the dialog. */
  opener?: Element | null;
};

type HeldDialog = { dialog: HTMLElement; options: () => ModalFocusOptions; opener: Element | null; inerted: HTMLElement[]; refusal: Element | null };

const held: HeldDialog[] = [];
const inertHolds = new Map<HTMLElement, number>();
// The last focus move: a dialog whose own field took the focus as it mounted
// learns its opener from it.
let lastFocusMove: { from: Element | null; to: Element | null } = { from: null, to: null };

/** Marks an element that stays usable above every modal (the shared notices). */
export const ABOVE_MODALS = 'data-above-modals';

/** Marks the main heading of a screen (see screenFocus.ts). */
export const HEADING = 'data-screen-heading';

/** The main heading of the screen on show: the last one mounted that can take the focus. */
export function screenHeading(): HTMLElement | null {
  const headings = Array.from(document.querySelectorAll<HTMLElement>(`[${HEADING}]`)).filter((heading) => !heading.closest('[inert]'));
  return headings.at(-1) ?? null;
}

const FOCUSABLE = [
  'a[href]',
  'button',
  'input:not([type="hidden"])',
  'select',
  'textarea',
  'summary',
  'iframe',
  '[contenteditable=""]',
  '[contenteditable="true"]',
  '[tabindex]',
].join(',');
export const FIELD = 'input:not([type="hidden"]), select, textarea';

function takesTab(element: HTMLElement): boolean {
  if (element.tabIndex < 0 || (element as HTMLButtonElement).disabled) return false;
  if (element.closest('[hidden], [inert], fieldset[disabled]')) return false;
  if (typeof element.checkVisibility === 'function' && !element.checkVisibility({ visibilityProperty: true })) return false;
  if (element instanceof HTMLInputElement && element.type === 'radio' && element.name && !element.checked) {
    // Tab reaches a group of radios once, at its checked one when it has one.
    const group = element.form?.elements.namedItem(element.name) ?? element.ownerDocument.getElementsByName(element.name);
    const radios = 'length' in group ? Array.from(group as ArrayLike<Element>) : [group];
    if (radios.some((radio) => radio instanceof HTMLInputElement && radio.checked)) return false;
  }
  return true;
}

/** The elements of `container` that Tab reaches, in document order. */
export function tabbables(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(takesTab);
}

function focusIn(element: HTMLElement | null | undefined): boolean {
  if (!element || !element.isConnected || element.closest('[inert]')) return false;
  element.focus();
  return element.ownerDocument.activeElement === element;
}

/** True while a dialog holds the focus. */
export const modalHeld = () => held.length > 0;

function holdInert(element: HTMLElement) {
  const count = inertHolds.get(element) ?? 0;
  if (count === 0 && element.hasAttribute('inert')) return false;
  inertHolds.set(element, count + 1);
  element.setAttribute('inert', '');
  return true;
}

function releaseInert(element: HTMLElement) {
  const count = (inertHolds.get(element) ?? 1) - 1;
  if (count > 0) {
    inertHolds.set(element, count);
    return;
  }
  inertHolds.delete(element);
  element.removeAttribute('inert');
}

/** Every sibling of the dialog and of each of its ancestors up to the body: the page behind it. */
function pageBehind(dialog: HTMLElement): HTMLElement[] {
  const behind: HTMLElement[] = [];
  for (let node: HTMLElement | null = dialog; node && node !== document.body; node = node.parentElement) {
    for (const sibling of Array.from(node.parentElement?.children ?? [])) {
      if (sibling !== node && sibling instanceof HTMLElement && !sibling.hasAttribute(ABOVE_MODALS)) behind.push(sibling);
    }
  }
  return behind;
}

function focusDialogItself(dialog: HTMLElement) {
  if (!dialog.hasAttribute('tabindex')) dialog.tabIndex = -1;
  dialog.focus();
}

function focusFirst(dialog: HTMLElement, initial?: HTMLElement | null) {
  const inside = tabbables(dialog);
  const target = initial ?? inside.find((element) => element.matches(FIELD)) ?? inside.find((element) => element.matches('button')) ?? inside[0];
  if (!focusIn(target)) focusDialogItself(dialog);
}

const top = () => held.at(-1);

/**
 * After a change inside the dialog: a refusal that appeared takes the focus
 * unless a field has it (the one the refusal names, or the one being typed
 * in); a focus lost to the body (a pressed button now disabled) comes back.
 */
function keepFocusInside(entry: HeldDialog) {
  if (top() !== entry) return;
  const { dialog } = entry;
  const active = document.activeElement;
  const refusal = dialog.querySelector<HTMLElement>('[role="alert"]');
  const lost = lostFocus() || (active instanceof HTMLElement && dialog.contains(active) && !takesTab(active) && active !== dialog && active.tabIndex >= 0);
  if (refusal && refusal !== entry.refusal) {
    entry.refusal = refusal;
    if (lost || !(active instanceof HTMLElement && active.matches(FIELD) && dialog.contains(active))) {
      if (!refusal.hasAttribute('tabindex')) refusal.tabIndex = -1;
      if (focusIn(refusal)) return;
    }
  }
  if (!refusal) entry.refusal = null;
  if (lost) focusDialogItself(dialog); // the next Tab enters it, Escape still answers

}

function onFocusIn(event: FocusEvent) {
  lastFocusMove = { from: event.relatedTarget instanceof Element ? event.relatedTarget : null, to: event.target instanceof Element ? event.target : null };
}

function lostFocus(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

function onKeyDown(event: KeyboardEvent) {
  const current = top();
  if (!current || event.defaultPrevented) return;
  const { dialog } = current;
  const active = document.activeElement;
  const inside = active instanceof Node && dialog.contains(active);
  if (!inside && !lostFocus()) return; // a popover of the dialog's own (a date panel) keeps its keys
  if (event.key === 'Escape') {
    const escape = current.options().onEscape;
    if (!escape) return;
    event.preventDefault();
    escape();
    return;
  }
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
  const order = tabbables(dialog);
  if (order.length === 0) {
    event.preventDefault();
    return;
  }
  const backwards = event.shiftKey;
  const here = inside ? (active as Node) : null;
  const further = here
    ? order.filter((element) => {
        if (element === here) return false;
        const position = here.compareDocumentPosition(element);
        return backwards ? position & Node.DOCUMENT_POSITION_PRECEDING && !(position & Node.DOCUMENT_POSITION_CONTAINS) : position & Node.DOCUMENT_POSITION_FOLLOWING;
      })
    : [];
  if (further.length > 0) return; // the browser's own move stays inside
  event.preventDefault();
  focusIn(backwards ? order.at(-1) : order[0]);
}

// An Enter that closes a dialog on its keydown must not also press the
// opener it gave the focus back to: the browser presses a button on keypress.
let enterDown = false;
let swallowEnter = false;
function onKeyTrack(event: KeyboardEvent) {
  if (event.key !== 'Enter') return;
  if (event.type === 'keydown') enterDown = true;
  else if (event.type === 'keypress' && swallowEnter) event.preventDefault();
  else if (event.type === 'keyup') enterDown = swallowEnter = false;
}

let listening = false;
function listen() {
  if (listening) return;
  listening = true;
  document.addEventListener('focusin', onFocusIn, true);
  document.addEventListener('keydown', onKeyDown);
  for (const type of ['keydown', 'keypress', 'keyup'] as const) window.addEventListener(type, onKeyTrack, true);
}
if (typeof document !== 'undefined') listen();

/**
 * Holds the focus in `dialog` until the answered function is called: see the
 * head of this file. `options` may be a function, read at each use.
 */
export function holdModalFocus(dialog: HTMLElement, options: ModalFocusOptions | (() => ModalFocusOptions) = {}): () => void {
  listen();
  const read = typeof options === 'function' ? options : () => options;
  const { opener: given, initialFocus, focusDialog } = read();
  const active = document.activeElement;
  const openedFromInside = active instanceof Node && dialog.contains(active);
  const opener = given !== undefined ? given : openedFromInside ? (lastFocusMove.to === active ? lastFocusMove.from : null) : active;
  const entry: HeldDialog = { dialog, options: read, opener: opener === document.body ? null : opener, inerted: [], refusal: dialog.querySelector('[role="alert"]') };
  entry.inerted = pageBehind(dialog).filter(holdInert);
  held.push(entry);
  if (!openedFromInside || initialFocus?.current || focusDialog) focusFirst(dialog, focusDialog ? dialog : initialFocus?.current);
  const changes = new MutationObserver(() => keepFocusInside(entry));
  changes.observe(dialog, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled'] });

  let released = false;
  return () => {
    if (released) return;
    released = true;
    changes.disconnect();
    const wasTop = top() === entry;
    const focusWasInside = dialog.contains(document.activeElement) || lostFocus();
    held.splice(held.indexOf(entry), 1);
    entry.inerted.forEach(releaseInert);
    if (!wasTop || !focusWasInside) return;
    swallowEnter = enterDown;
    if (entry.opener instanceof HTMLElement && focusIn(entry.opener)) return;
    const below = top();
    if (below) focusFirst(below.dialog);
    else focusIn(screenHeading());
  };
}

/**
 * The ref to put on a modal dialog's element (the one with `aria-modal`):
 * holdModalFocus from its mounting to its removal. The options are read at
 * each use, so an Escape that does nothing while busy is `onEscape: busy ? null : close`.
 */
export function useModalFocus<T extends HTMLElement = HTMLElement>(options: ModalFocusOptions = {}): (element: T | null) => void {
  const latest = useRef(options);
  latest.current = options;
  const release = useRef<(() => void) | null>(null);
  return useCallback((element: T | null) => {
    release.current?.();
    release.current = null;
    if (element) release.current = holdModalFocus(element, () => latest.current);
  }, []);
}
