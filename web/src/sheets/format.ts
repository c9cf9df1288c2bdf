// How a cell value of a sheet model is shown: numbers and dates by the
// cell's number format, written the French way.

import type { CellValue, Run, Style } from './model';

const FRENCH_MONTHS = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];
const DAY_MS = 86_400_000;
const EXCEL_EPOCH = Date.UTC(1899, 11, 30);

export interface Shown {
  value: string | Run[];
  numeric: boolean;
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** A date (UTC) written by a date format. */
export function formatDate(date: Date, fmt: string): string {
  const code = fmt.replace(/[\\"]/g, '').split(';')[0];
  const d = date.getUTCDate();
  const m = date.getUTCMonth() + 1;
  const y = date.getUTCFullYear();
  if (/^m+[/.-]y+$/i.test(code.trim())) return `${pad(m)}/${y}`;
  if (/mmm/i.test(code)) return `${FRENCH_MONTHS[m - 1]} ${y}`;
  const shortYear = /(^|[^y])yy([^y]|$)/i.test(code);
  return `${pad(d)}/${pad(m)}/${shortYear ? pad(y % 100) : y}`;
}

export function excelDay(day: number): Date {
  return new Date(EXCEL_EPOCH + Math.round(day * DAY_MS));
}

/** A number written by the first section of a number format. */
export function formatNumber(value: number, fmt: string): string {
  let code = (fmt ?? '').split(';')[0];
  let unit = '';
  let factor = 1;
  const quoted = /"([^"]*)"\s*$/.exec(code);
  const escaped = /\\(.)\s*$/.exec(code);
  if (quoted) {
    unit = quoted[1];
    code = code.slice(0, quoted.index);
  } else if (escaped) {
    unit = escaped[1];
    code = code.slice(0, escaped.index);
  }
  if (/%\s*$/.test(code)) {
    factor *= 100;
    unit = ` %${unit}`;
    code = code.replace(/%\s*$/, '');
  }
  const lastPlaceholder = Math.max(code.lastIndexOf('0'), code.lastIndexOf('#'), code.lastIndexOf('?'));
  if (lastPlaceholder >= 0) {
    const trailingCommas = /^,*/.exec(code.slice(lastPlaceholder + 1))![0].length;
    factor /= 1000 ** trailingCommas;
  }
  const n = value * factor;
  const decimals = /0[.,](0+)/.exec(code);
  const text = decimals ? n.toFixed(decimals[1].length) : String(n);
  return text.replace('.', ',') + unit;
}

const DECIMAL = /^-?(0|[1-9]\d*)([.,]\d+)?$/;
const DAY_MONTH_YEAR = /^(\d{2})\/(\d{2})\/(\d{4})$/;

/** The display of a cell value under its style, or nothing for no value. */
export function shownValue(value: CellValue | undefined, style: Style | undefined): Shown | null {
  if (value === undefined || value === null) return null;
  if (Array.isArray(value)) return { value, numeric: false };
  const fmt = style?.fmt ?? '';
  if (typeof value === 'number') {
    if (style?.date) return { value: formatDate(excelDay(value), fmt), numeric: true };
    return { value: formatNumber(value, fmt), numeric: true };
  }
  if (style?.date) {
    const m = DAY_MONTH_YEAR.exec(value);
    if (m) return { value: formatDate(new Date(Date.UTC(Number(m[3]), Number(m[2]) - 1, Number(m[1]))), fmt), numeric: false };
    return { value, numeric: false };
  }
  if ((fmt.includes('0.0') || fmt.includes('0,0') || fmt.includes('"')) && DECIMAL.test(value)) {
    return { value: formatNumber(Number(value.replace(',', '.')), fmt), numeric: true };
  }
  return { value, numeric: false };
}
