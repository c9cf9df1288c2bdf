// The rules of the NS1 catalogue page that hold no state: the symbol search,
// the table's columns, texts and order, a new request and its lines.

import type { Ns1Mark } from './board';
import type { CatalogueRow, Ns1Line, Ns1Request } from '../api/ns1';
import { symbolDesignationKey, type SymbolIndex, type SymbolRecord } from './symbolIndex';
import { manualSymbolFor, type ManualSymbolEntry, type SymbolsDocument } from './symbols';

export const MAX_QUANTITY = 100000;
export const PAGE_ROWS = 100;
export const SYMBOL_COLUMN = 13;

/** Short titles of the table head, by column index; 13 is the symbol. */
export const TABLE_TITLES = [
  'Désignation',
  'Désignation NS1',
  'Repère',
  'Modules',
  'Code NS1',
  'PFC0 (2)',
  'PFC12 (3)',
  'PF0',
  'Bouchons',
  'Catégorie',
  'Modules libres',
  'Forte dissipation (5)',
  'Observations',
  'Symbole',
] as const;

/** The order columns are always shown in, and those shown at first. */
export const COLUMN_ORDER = [2, 0, 1, 13, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12] as const;
export const DEFAULT_COLUMNS: readonly number[] = [2, 0, 1, 13, 4, 3];

export const HORS_TALV_LABEL = 'Hors réseau national : interconnexion avec le RER d’un opérateur urbain';

export const NS1_MARK_LABELS: Record<Ns1Mark, string> = {
  absent_bornage: 'Absent du catalogue de bornage informatique',
  plus_utilise: 'Matériel plus utilisé',
  annule: 'Repère annulé',
  npa: 'Mention NPA',
  hors_talv: HORS_TALV_LABEL,
};

export const NS1_STATE_LABELS: Record<string, string> = {
  value: 'Valeur source',
  zero: 'Zéro explicite',
  empty: 'Cellule vide',
  uncertain: 'Lecture incertaine',
  not_applicable: 'Sans application — source justifiée',
};

export const NOT_SET = 'Non renseigné';

/** The digits of a symbol query (1 to 8 digits among dots and white space), else undefined. */
export function symbolQueryDigits(text: string): string | undefined {
  const trimmed = text.trim();
  if (!trimmed || !/^[\d.\s]+$/u.test(trimmed)) return undefined;
  const digits = trimmed.replace(/[.\s]/gu, '');
  return digits.length >= 1 && digits.length <= 8 ? digits : undefined;
}

/** The list shown: the hits, completed with the rows whose 8-digit symbol holds the queried digits. */
export function filterSymbolHits(
  text: string,
  field: string,
  hits: readonly CatalogueRow[],
  allRows: readonly CatalogueRow[],
  symbolOf: (row: CatalogueRow) => string | undefined,
): CatalogueRow[] {
  if (field === 'code') return [...hits];
  const digits = symbolQueryDigits(text);
  if (digits === undefined) {
    if (field !== 'symbol') return [...hits];
    return text.trim() ? [] : [...allRows];
  }
  const shown = field === 'symbol' ? [] : [...hits];
  const seen = new Set(shown.map((row) => row.id));
  for (const row of allRows) {
    if (seen.has(row.id)) continue;
    const symbol = (symbolOf(row) ?? '').replace(/[.\s]/gu, '');
    if (/^\d{8}$/u.test(symbol) && symbol.includes(digits)) {
      seen.add(row.id);
      shown.push(row);
    }
  }
  return shown;
}

/** What the page knows of a row's symbol: the index record (by NS1 designation) and the manual entry. */
export type SymbolFacts = { record: SymbolRecord | undefined; manual: ManualSymbolEntry | undefined };

export function symbolFacts(row: CatalogueRow, index: SymbolIndex, manual: SymbolsDocument | null): SymbolFacts {
  return { record: index.get(symbolDesignationKey(row.row.cells[1] ?? '')), manual: manualSymbolFor(manual, row) };
}

/** The symbol searched on: the index symbol unless it is a conflict, else the manual one. */
export function searchedSymbol({ record, manual }: SymbolFacts): string | undefined {
  if (record && !record.conflict && record.symbol) return record.symbol;
  if (record?.conflict) return undefined;
  return manual?.symbol;
}

export type SymbolContext = { ready: boolean; referencesRight: boolean };

/** Why a row shows no symbol: a conflict of the index, no entry in a ready index (with or without the reference right), an index not ready. */
type MissingSymbol = 'conflict' | 'absent' | 'unpublished' | 'unread';

/** The row's symbol (the index's, else the manual one), or why there is none. */
function symbolOf({ record, manual }: SymbolFacts, context: SymbolContext): { symbol: string } | { missing: MissingSymbol } {
  if (record?.symbol && !record.conflict) return { symbol: record.symbol };
  if (!record?.conflict && manual?.symbol) return { symbol: manual.symbol };
  if (record?.conflict) return { missing: 'conflict' };
  if (!context.ready) return { missing: 'unread' };
  return { missing: context.referencesRight ? 'absent' : 'unpublished' };
}

const COLUMN_MISSING: Record<MissingSymbol, string> = { conflict: 'À vérifier', absent: NOT_SET, unpublished: 'Symbole non publié', unread: 'Source non vérifiée' };
const DETAIL_MISSING: Record<Exclude<MissingSymbol, 'unread'>, string> = {
  conflict: 'Correspondances contradictoires — à vérifier',
  absent: 'Aucune correspondance trouvée dans MT02438',
  unpublished: 'Symbole non publié dans le catalogue',
};

/** The symbol column's text, and whether it is a plain value (else shown muted). */
export function symbolCellText(facts: SymbolFacts, context: SymbolContext): { text: string; value: boolean } {
  const shown = symbolOf(facts, context);
  return 'symbol' in shown ? { text: shown.symbol, value: true } : { text: COLUMN_MISSING[shown.missing], value: false };
}

/** The detail's symbol line: the symbol, or why there is none in full, the index's status line while it is not ready. */
export function symbolDetailText(facts: SymbolFacts, context: SymbolContext & { status: string }): string {
  const shown = symbolOf(facts, context);
  if ('symbol' in shown) return shown.symbol;
  return shown.missing === 'unread' ? context.status : DETAIL_MISSING[shown.missing];
}

/** The text shown in a column: the row's cell, or the symbol text for column 13. */
export function columnText(row: CatalogueRow, column: number, symbolText: (row: CatalogueRow) => string): string {
  return column === SYMBOL_COLUMN ? symbolText(row) : (row.row.cells[column] ?? '');
}

/** A row's marks; a stored row without the list has none. */
export const rowMarks = (row: CatalogueRow): readonly Ns1Mark[] => (Array.isArray(row.row.marks) ? row.row.marks : []);

/** A row's anomalies; a stored row without the list has none. */
export const rowAnomalies = (row: CatalogueRow): readonly string[] => (Array.isArray(row.row.anomalies) ? row.row.anomalies : []);

/** The marks' labels (an unknown mark by its code), joined by `separator`. */
export const markLabels = (row: CatalogueRow, separator: string) =>
  rowMarks(row)
    .map((mark) => NS1_MARK_LABELS[mark] ?? mark)
    .join(separator);

/** The "Signalements" text: the marks' labels, then " · À clarifier" with anomalies. */
export function signalText(row: CatalogueRow): string {
  const base = rowMarks(row).length > 0 ? markLabels(row, ' · ') : '—';
  return rowAnomalies(row).length > 0 ? `${base} · À clarifier` : base;
}

const FRENCH = new Intl.Collator('fr', { numeric: true });

export type Sort = { column: number; descending: boolean };

// A whole number written without sign or leading zero, in fewer digits than a double holds exactly.
const PLAIN_NUMBER = /^(?:0|[1-9]\d{0,14})$/;

/** The rows ordered by the text of the sort column, compared in French with numeric ordering. */
export function sortRows(rows: readonly CatalogueRow[], sort: Sort | null, text: (row: CatalogueRow, column: number) => string): CatalogueRow[] {
  if (!sort) return [...rows];
  const keyed = rows.map((row) => {
    const key = text(row, sort.column);
    return { row, key, number: PLAIN_NUMBER.test(key) ? Number(key) : Number.NaN };
  });
  const sign = sort.descending ? -1 : 1;
  // Two plain numbers compare by value, as the numeric collator orders them; any other pair goes to the collator.
  keyed.sort((a, b) => sign * (Number.isNaN(a.number) || Number.isNaN(b.number) ? FRENCH.compare(a.key, b.key) : a.number - b.number));
  return keyed.map((entry) => entry.row);
}

/** The sort after a click on a column's head. */
export function nextSort(sort: Sort | null, column: number): Sort {
  return sort?.column === column ? { column, descending: !sort.descending } : { column, descending: false };
}

export const pageCount = (rows: number) => Math.max(1, Math.ceil(rows / PAGE_ROWS));

/** The quantity to add as typed: decimals cut, kept within 1 to 100,000, anything else 1. */
export function clampQuantity(typed: string | number): number {
  const value = typeof typed === 'number' ? typed : Number(typed);
  if (!Number.isFinite(value)) return 1;
  const whole = Math.trunc(value);
  if (whole < 1) return 1;
  return Math.min(whole, MAX_QUANTITY);
}

const localDate = (now: Date) =>
  `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;

export function newNs1Request(user: { firstName: string; lastName: string }, now = new Date()): Ns1Request {
  return {
    id: '',
    revision: 0,
    reference: `NS1-${localDate(now)}`,
    project_id: null,
    company_id: null,
    project: '',
    company: '',
    author: `${user.firstName} ${user.lastName}`,
    post: '',
    recipient: '',
    delivery: '',
    comment: '',
    organization: '',
    usage_context: 'unknown',
    lines: [],
    columns: [0, 1, 2, 3],
    landscape: false,
  };
}

export const newLine = (rowId: string, quantity: number): Ns1Line => ({
  row_id: rowId,
  quantity,
  destination: '',
  note: '',
  supply_reference: '',
  supply_source: '',
});

/** The request made into a new one: id empty, revision 0, reference followed by "-copie". */
export const copyRequest = (request: Ns1Request): Ns1Request => ({ ...request, id: '', revision: 0, reference: `${request.reference}-copie` });

export const QUANTITY_REQUIRED = 'Quantité entière de 1 à 100 000 requise';
export const QUANTITY_EXCEEDED = 'Quantité maximale dépassée';

/**
 * What adding a row does: refuse a quantity, replace a line's row, ask about
 * an unassigned line of the same row, or append a line (to a new request).
 */
export type Addition =
  | { kind: 'refused'; message: string }
  | { kind: 'done'; request: Ns1Request }
  | { kind: 'ask'; lineIndex: number };

export function addRow(request: Ns1Request | null, rowId: string, quantity: number, replacing: number | null, fresh: () => Ns1Request): Addition {
  if (!Number.isInteger(quantity) || quantity < 1 || quantity > MAX_QUANTITY) return { kind: 'refused', message: QUANTITY_REQUIRED };
  const base = request ?? fresh();
  if (replacing !== null && replacing < base.lines.length) {
    const lines = base.lines.map((line, index) => (index === replacing ? { ...line, row_id: rowId } : line));
    return { kind: 'done', request: { ...base, lines } };
  }
  const existing = base.lines.findIndex((line) => line.row_id === rowId && line.destination === '');
  if (existing >= 0) return { kind: 'ask', lineIndex: existing };
  return { kind: 'done', request: { ...base, lines: [...base.lines, newLine(rowId, quantity)] } };
}

/** The answer "Augmenter la quantité" to the duplicate question. */
export function increaseLine(request: Ns1Request, lineIndex: number, quantity: number): Addition {
  const line = request.lines[lineIndex];
  if (!line || line.quantity + quantity > MAX_QUANTITY) return { kind: 'refused', message: QUANTITY_EXCEEDED };
  const lines = request.lines.map((entry, index) => (index === lineIndex ? { ...entry, quantity: entry.quantity + quantity } : entry));
  return { kind: 'done', request: { ...request, lines } };
}

/** A manual symbol typed by hand: its eight digits without spaces and dots, else undefined. */
export function manualSymbolDigits(typed: string): string | undefined {
  const digits = typed.replace(/[\s.]/gu, '');
  return /^\d{8}$/u.test(digits) ? digits : undefined;
}

export const MANUAL_SYMBOL_REFUSED = 'Saisissez les huit chiffres du numéro de symbole.';
