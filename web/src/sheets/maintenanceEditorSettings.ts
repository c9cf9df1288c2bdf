// What the maintenance editor remembers in the web view's local storage (the
// last agent name, whether the preview is shown) and the filter of its
// kilometre-point inputs.

const AGENT_KEY = 'corvantile.maintenance.agent';
const PREVIEW_KEY = 'corvantile.maintenance.preview';

function stored(key: string): string | null | undefined {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return undefined;
  }
}

function store(key: string, value: string) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // a storage that cannot be written keeps the previous choice
  }
}

/** The last agent name entered, or an empty text. */
export const rememberedAgent = (): string => stored(AGENT_KEY) ?? '';

/** Remembers an agent name, trimmed; a blank name changes nothing. */
export function rememberAgent(name: string) {
  if (name.trim()) store(AGENT_KEY, name.trim());
}

/** Whether the preview is shown: yes unless it was switched off, and yes when the storage cannot be read. */
export const previewShown = (): boolean => stored(PREVIEW_KEY) !== '';

export const rememberPreview = (shown: boolean) => store(PREVIEW_KEY, shown ? '1' : '');

/** A kilometre point as typed: digits, ".", "," and "-" only, the first "+" read as "," when asked and no separator is there yet. */
export function kilometrePointInput(text: string, plusAsComma = false): string {
  const read = plusAsComma && !/[.,]/.test(text) ? text.replace('+', ',') : text;
  return read.replace(/[^\d.,-]/g, '');
}
