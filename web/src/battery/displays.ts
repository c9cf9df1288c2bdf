// The number and duration displays of the battery screens and documents.

const formats = new Map<number, Intl.NumberFormat>();

/** A number in the French locale with `decimals` fixed decimals; "—" when missing. */
export function frNumber(value: number | null | undefined, decimals: number): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  let format = formats.get(decimals);
  if (!format) {
    format = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
    formats.set(decimals, format);
  }
  return format.format(value);
}

/** The French format without any space between the digit groups. */
export const frCompact = (value: number, decimals = 0) => frNumber(value, decimals).replace(/\s/g, '');

const two = (value: number) => String(value).padStart(2, '0');

/** 3907 s as 01h05mn07s; "—" when missing. */
export function longDuration(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '—';
  const whole = Math.max(0, Math.round(seconds));
  return `${two(Math.floor(whole / 3600))}h${two(Math.floor((whole % 3600) / 60))}mn${two(whole % 60)}s`;
}

/** "{m} min" under an hour, else "{h} h" and the two-digit minutes followed by " min" when not 0. */
export function shortDuration(seconds: number): string {
  const minutes = Math.round(Math.max(0, seconds) / 60);
  if (minutes < 60) return `${minutes} min`;
  const rest = minutes % 60;
  return `${Math.floor(minutes / 60)} h${rest ? ` ${two(rest)} min` : ''}`;
}

/** HH:MM:SS of a number of seconds. */
export function clock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${two(Math.floor(whole / 3600))}:${two(Math.floor((whole % 3600) / 60))}:${two(whole % 60)}`;
}

/** The first number of a free text: optional minus, digits, optional comma or point and digits. */
export function numberIn(text: string | null | undefined): number | null {
  const match = /-?\d+(?:[.,]\d+)?/.exec(text ?? '');
  return match ? Number(match[0].replace(',', '.')) : null;
}
