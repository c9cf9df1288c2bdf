// The viewer's zoom field and steps, and the texts of its find status.

export const MIN_ZOOM = 25;
export const MAX_ZOOM = 300;
const ZOOM_STEP = 25;
export const ZOOM_REFUSED = 'Saisissez un zoom compris entre 25 et 300 %.';

/** The percentage typed (comma or point, optional "%"), or nothing when it is not one within 25–300. */
export function parseZoom(text: string): number | undefined {
  const match = /^\s*(\d+(?:[.,]\d+)?)\s*%?\s*$/u.exec(text);
  if (!match) return undefined;
  const value = Number(match[1].replace(',', '.'));
  return value >= MIN_ZOOM && value <= MAX_ZOOM ? value : undefined;
}

/** The next multiple of 25 % above the current percentage, at most 300. */
export const zoomIn = (percent: number) => Math.min(MAX_ZOOM, (Math.floor(Math.round(percent) / ZOOM_STEP) + 1) * ZOOM_STEP);

/** The previous multiple of 25 % below the current percentage, at least 25. */
export const zoomOut = (percent: number) => Math.max(MIN_ZOOM, (Math.ceil(Math.round(percent) / ZOOM_STEP) - 1) * ZOOM_STEP);

export type FindResult = { current: number; total: number };

export function findStatus(text: string, pending: boolean, result: FindResult, incomplete: boolean): string {
  if (text.trim() === '') return '⌘ / Ctrl + F';
  if (pending) return 'Recherche…';
  if (result.total > 0) return `${result.current} / ${result.total} occurrence(s)`;
  return incomplete ? 'Recherche incomplète' : 'Aucun résultat';
}
