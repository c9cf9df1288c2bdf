// The rules of the scanning dialog, apart from its camera: which reading it
// keeps, which row it targets, what it checks against that row and what it
// hands back when saving.

import { hasReading, type MaterialRow, type Ns1Match } from '../material/rows';
import { designationKey, mergeLabels, READING_FIELDS, type LabelReading } from './labelParsers';

export type Support = 'relais' | 'carton';

export const RECEIVED = 'Lecture reçue — vérifiez puis enregistrez.';
export const OTHER_LABEL = 'Autre étiquette ou valeur différente : enregistrez ou effacez la lecture actuelle avant de continuer.';
export const DUPLICATE_CODE = 'Code déjà lu — doublon ignoré.';

const set = (value: string | undefined) => value !== undefined && value !== '';

/** The reading kept after a new one arrives, the status to show (null: unchanged) and whether to beep. */
export function acceptReading(current: LabelReading, incoming: LabelReading): { reading: LabelReading; status: string | null; accepted: boolean } {
  if (READING_FIELDS.some((key) => set(current[key]) && set(incoming[key]) && current[key] !== incoming[key]))
    return { reading: current, status: OTHER_LABEL, accepted: false };
  if (!READING_FIELDS.some((key) => set(incoming[key]) && !set(current[key])))
    return { reading: current, status: set(incoming.symbol) || set(incoming.manufactured) ? DUPLICATE_CODE : null, accepted: false };
  const merged = mergeLabels(current, incoming);
  return { reading: { ...merged, raw: [...new Set(merged.raw)] }, status: RECEIVED, accepted: true };
}

/** Where the dialog starts: the row given, or for "next" the first row without a reading, else the first row. */
export function startingRow(rows: readonly MaterialRow[], start: string): string | null {
  if (start !== 'next') return rows.some((row) => row.id === start) ? start : null;
  return (rows.find((row) => !hasReading(row)) ?? rows[0])?.id ?? null;
}

/** After saving a row: the first other row without a reading, none when there is none. */
export const rowAfter = (rows: readonly MaterialRow[], saved: string) => rows.find((row) => row.id !== saved && !hasReading(row))?.id ?? null;

export function supportOf(reading: LabelReading, chosen: Support | null): Support {
  if (chosen) return chosen;
  return reading.source === 'carton' || reading.raw.some((text) => /^\d{6}$/.test(text)) ? 'carton' : 'relais';
}

export const isComplete = (reading: LabelReading) => set(reading.symbol) && set(reading.maker) && set(reading.seriesNumber) && set(reading.manufactured);

/** The catalogue entry the reading is expected to be: the row's marker entry, else the only match. */
export function expectedEntry(row: MaterialRow | undefined, markerEntries: ReadonlyMap<string, Ns1Match | null>, matches: readonly Ns1Match[]): Ns1Match | undefined {
  const marker = (row?.ns1Marker ?? '').trim();
  if (marker) return markerEntries.get(marker) ?? undefined;
  return matches.length === 1 ? matches[0] : undefined;
}

export type RowChecks = {
  expectedSymbol: string;
  symbolMismatch: boolean;
  designationMismatch: boolean;
  /** The other row already holding this series and symbol. */
  duplicate: MaterialRow | undefined;
  /** The rows still to read whose symbol, or marker entry's symbol, is the one read. */
  candidates: MaterialRow[];
};

export function rowChecks(
  reading: LabelReading,
  row: MaterialRow | undefined,
  rows: readonly MaterialRow[],
  entry: Ns1Match | undefined,
  markerEntries: ReadonlyMap<string, Ns1Match | null>,
): RowChecks {
  const expectedSymbol = entry?.symbol || row?.symbol || '';
  const symbol = reading.symbol ?? '';
  const symbolMismatch = symbol !== '' && expectedSymbol !== '' && symbol !== expectedSymbol;
  const read = reading.designation ?? '';
  const designationMismatch = read !== '' && (row?.designation ?? '') !== '' && designationKey(read) !== designationKey(row!.designation);
  const others = rows.filter((other) => other.id !== row?.id);
  const duplicate =
    set(reading.seriesNumber) && symbol !== ''
      ? others.find((other) => other.seriesLetter === (reading.seriesLetter ?? '') && other.seriesNumber === reading.seriesNumber && other.symbol === symbol)
      : undefined;
  const markerSymbol = (other: MaterialRow) => markerEntries.get((other.ns1Marker ?? '').trim())?.symbol ?? '';
  const candidates = symbol === '' ? [] : others.filter((other) => !hasReading(other) && (other.symbol === symbol || markerSymbol(other) === symbol));
  return { expectedSymbol, symbolMismatch, designationMismatch, duplicate, candidates };
}

/** The reserve declared with a mismatching reading. */
export const mismatchReserve = (row: MaterialRow, symbol: string, expected: string) =>
  `Relevé matériel ${row.function.trim() || (row.ns1Marker ?? '').trim()} : symbole lu ${symbol} ≠ symbole attendu ${expected}`;

/** The line of a row in the list "Relais concerné". */
export const rowChoiceLabel = (row: MaterialRow) =>
  `${hasReading(row) ? '✓ ' : ''}${row.function.trim() || row.designation.trim() || 'Ligne sans fonction'}${(row.ns1Marker ?? '').trim() ? ` · ${row.ns1Marker!.trim()}` : ''}`;
