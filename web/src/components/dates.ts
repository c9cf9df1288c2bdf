// The date arithmetic of the date field. Dates travel between screens and
// commands as YYYY-MM-DD texts (the empty text meaning no date) and are shown
// as DD/MM/YYYY. Everything here works on local calendar dates.

export const MONTH_NAMES = [
  'janvier', 'février', 'mars', 'avril', 'mai', 'juin',
  'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre',
] as const;

export const WEEKDAY_HEADS = ['Lu', 'Ma', 'Me', 'Je', 'Ve', 'Sa', 'Di'] as const;

// Sunday first, as Date.getDay() counts.
const WEEKDAY_NAMES = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'] as const;

const VALUE_FORM = /^(\d{4})-(\d{2})-(\d{2})$/;
const DAY_MONTH_YEAR = /^(\d{1,2})[/.\- ](\d{1,2})[/.\- ](\d{4}|\d{2})$/;
const EIGHT_DIGITS = /^(\d{2})(\d{2})(\d{4})$/;

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The local date of year, month (1-12) and day; years below 100 stay as they are. */
export function localDate(year: number, month: number, day: number): Date {
  const date = new Date(2000, month - 1, day);
  date.setFullYear(year, month - 1, day);
  return date;
}

export function dateToValue(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The local date of a YYYY-MM-DD text, or none for any other text. */
export function valueToDate(value: string | undefined): Date | undefined {
  const match = value === undefined ? null : VALUE_FORM.exec(value);
  return match ? localDate(Number(match[1]), Number(match[2]), Number(match[3])) : undefined;
}

export function valueToDisplay(value: string): string {
  const match = VALUE_FORM.exec(value);
  return match ? `${match[3]}/${match[2]}/${match[1]}` : value;
}

/** The value of a real calendar day, or none when the numbers name no such day. */
function calendarValue(year: number, month: number, day: number): string | undefined {
  const date = localDate(year, month, day);
  return date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day ? dateToValue(date) : undefined;
}

/**
 * Reads a typed date: YYYY-MM-DD, D/M/YY(YY) with "/", ".", "-" or a space
 * between the parts, or DDMMYYYY. Gives the value ("" for an empty text), or
 * none when the text names no real day.
 */
export function parseTypedDate(typed: string): string | undefined {
  const text = typed.trim();
  if (text === '') return '';
  const iso = VALUE_FORM.exec(text);
  if (iso) return calendarValue(Number(iso[1]), Number(iso[2]), Number(iso[3]));
  const parts = DAY_MONTH_YEAR.exec(text) ?? EIGHT_DIGITS.exec(text);
  if (!parts) return undefined;
  const year = parts[3].length === 2 ? 2000 + Number(parts[3]) : Number(parts[3]);
  return calendarValue(year, Number(parts[2]), Number(parts[1]));
}

/** Bounds are inclusive YYYY-MM-DD texts, compared as texts. */
export function isWithinBounds(value: string, min?: string, max?: string): boolean {
  return (!min || value >= min) && (!max || value <= max);
}

/** ISO 8601 week number: weeks start on Monday, week 1 holds the year's first Thursday. */
export function isoWeek(date: Date): number {
  const day = Date.UTC(date.getFullYear(), date.getMonth(), date.getDate());
  const weekday = (date.getDay() + 6) % 7; // Monday 0 … Sunday 6
  const thursday = new Date(day + (3 - weekday) * 86_400_000);
  const firstOfYear = Date.UTC(thursday.getUTCFullYear(), 0, 1);
  return Math.floor((thursday.getTime() - firstOfYear) / 86_400_000 / 7) + 1;
}

export function firstOfMonth(date: Date): Date {
  return localDate(date.getFullYear(), date.getMonth() + 1, 1);
}

export function addMonths(month: Date, count: number): Date {
  return localDate(month.getFullYear(), month.getMonth() + 1 + count, 1);
}

/** Six weeks of seven days, starting on the Monday on or before the first of the month. */
export function monthGrid(month: Date): Date[][] {
  const year = month.getFullYear();
  const monthIndex = month.getMonth();
  const lead = (localDate(year, monthIndex + 1, 1).getDay() + 6) % 7;
  return Array.from({ length: 6 }, (_, week) =>
    Array.from({ length: 7 }, (_, weekday) => localDate(year, monthIndex + 1, 1 - lead + week * 7 + weekday)),
  );
}

export function dayName(date: Date): string {
  return `${date.getDate()} ${MONTH_NAMES[date.getMonth()]} ${date.getFullYear()}`;
}

export function longDate(date: Date): string {
  return `${WEEKDAY_NAMES[date.getDay()]} ${dayName(date)}`;
}

export const PANEL_WIDTH = 340;
export const PANEL_DEFAULT_HEIGHT = 380;

type FieldBox = { top: number; bottom: number; left: number };

/**
 * Where the calendar panel goes: below the field when it fits there or does not
 * fit above either, otherwise above; kept 8 px inside the window's sides.
 */
export function panelPlacement(field: FieldBox, panelHeight: number, viewport: { width: number; height: number }) {
  const room = { below: viewport.height - field.bottom, above: field.top };
  const fits = (space: number) => space >= panelHeight + 12;
  // Room on neither side: the roomier one, and the panel shifted over the field rather than past the window.
  const below = fits(room.below) || (!fits(room.above) && room.below >= room.above);
  const wanted = below ? field.bottom + 6 : field.top - panelHeight - 6;
  const top = Math.max(6, Math.min(wanted, viewport.height - panelHeight - 6));
  const left = Math.max(8, Math.min(field.left, viewport.width - PANEL_WIDTH - 8));
  return { top, left };
}
