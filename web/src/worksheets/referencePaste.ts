// Rows pasted from a spreadsheet into the reference: the text split into
// cells (bounded before it is read), the header and sub-header read into
// columns, each line read into a row, and the rows merged into those shown.

import { FAMILIES, normaliseNumber, quantity, sameInstallation, type FamilyId, type QuantityId, type Ranges, type Reference, type ReferenceRow } from './model';

/** The reference record holds at most 921,600 bytes: a longer paste cannot fit in it. */
export const PASTE_MAX_CHARS = 921_600;
export const PASTE_MAX_LINES = 20_000;
export const PASTE_MAX_CELL = 200;

export type PastedField = 'poste' | 'voie' | 'frequence' | 'lfEmission' | 'lfReception' | 'pkDebut' | 'pkFin' | 'message';
export type PastedRow = { zone: string; fields: Partial<Record<PastedField, string>>; plages: Ranges };
export type PasteResult = { rows: PastedRow[]; error?: undefined } | { rows?: undefined; error: string };

type Column = { kind: 'name' } | { kind: 'field'; field: PastedField } | { kind: 'bound'; quantity: QuantityId; bound: 'min' | 'max' } | null;

const FULL_FIELDS: Record<FamilyId, PastedField[]> = {
  cdv: ['poste', 'voie', 'frequence', 'lfEmission', 'lfReception', 'pkDebut', 'pkFin'],
  bsp: ['poste', 'message'],
  dcv: ['poste'],
};

const HEADER_WORDS = ['zone', 'cdv', 'bsp', 'dcv', 'nom', 'freq', 'fréq', 'uem', 'uve', 'uvr', 'ur1r2', 'icc', 'voie', 'poste', 'pk', 'lf', 'ua', 'ub', 'utb', 'isol'];
const NAME_WORDS = new Set(['zone', 'cdv', 'nom', 'bsp', 'dcv']);

/** Header text as compared: without accents, lower case, white space collapsed. */
const plain = (text: string) =>
  text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/\s+/g, ' ')
    .trim();

const STRICT_NUMBER = /^-?\d[\d\s\u00A0\u202F]*(?:[.,]\d+)?$/;
const isNumber = (cell: string) => STRICT_NUMBER.test(cell);
const NUMBER_RUN = /-?\d[\d\s\u00A0\u202F]*(?:[.,]\d+)?/;

const PLAIN_NUMBER = /^-?\d+(?:[.,]\d+)?$/;

/** The number a bound cell holds, as the inputs keep it, or '' when it holds none. */
function boundText(cell: string): string {
  // Most cells are plain numbers already: only their decimal point changes.
  if (PLAIN_NUMBER.test(cell)) return cell.replace('.', ',');
  const run = NUMBER_RUN.exec(cell);
  return run ? normaliseNumber(run[0]) : '';
}

/** The pasted text as trimmed cells, empty lines dropped; an error when it is too large to read. */
export function pastedCells(text: string): string[][] | string {
  if (text.length > PASTE_MAX_CHARS) return `Texte collé trop volumineux : au plus ${PASTE_MAX_CHARS.toLocaleString('fr-FR')} caractères à la fois.`;
  const lines: string[][] = [];
  for (const line of text.replace(/\r/g, '').split('\n')) {
    const cells = line.split('\t').map((cell) => cell.trim().slice(0, PASTE_MAX_CELL));
    if (!cells.some(Boolean)) continue;
    if (lines.length === PASTE_MAX_LINES) return `Trop de lignes collées : au plus ${PASTE_MAX_LINES.toLocaleString('fr-FR')} à la fois.`;
    lines.push(cells);
  }
  return lines;
}

// A header names columns and holds no number; a data line whose first cell
// starts like a header word ("BSP.NF7603") is therefore still read as data.
const isHeader = (cells: readonly string[]) =>
  cells.some((cell) => HEADER_WORDS.some((word) => cell.toLowerCase().startsWith(word)) || /^ir\b/i.test(cell)) && !cells.some(isNumber);
const isSubHeader = (cells: readonly string[]) => cells.every((cell) => cell === '' || /^(min|max)$/i.test(cell));

function headerColumn(text: string, family: FamilyId): Column {
  const t = plain(text);
  if (NAME_WORDS.has(t.split(' ')[0])) return { kind: 'name' };
  if (t.includes('message')) return { kind: 'field', field: 'message' };
  if (t.startsWith('poste')) return { kind: 'field', field: 'poste' };
  if (t.startsWith('voie')) return { kind: 'field', field: 'voie' };
  if (t.startsWith('freq')) return { kind: 'field', field: 'frequence' };
  const lf = t.indexOf('lf');
  if (lf >= 0) return { kind: 'field', field: /rec/.test(t.slice(lf + 2)) ? 'lfReception' : 'lfEmission' };
  const pk = t.indexOf('pk');
  if (pk >= 0) return { kind: 'field', field: /fin|sortie/.test(t.slice(pk + 2)) ? 'pkFin' : 'pkDebut' };
  const compact = t.replace(/ /g, '');
  const named = FAMILIES[family].ranged.find((id) => compact.startsWith(plain(quantity(id).label).replace(/ /g, '')));
  return named ? { kind: 'bound', quantity: named, bound: t.includes('max') ? 'max' : 'min' } : null;
}

/** The meaning of each column of a header line (and of its sub-header line). */
function headerColumns(header: readonly string[], sub: readonly string[] | null, family: FamilyId): Column[] {
  const columns: Column[] = [];
  let previous: QuantityId | null = null;
  header.forEach((text, index) => {
    const below = (sub?.[index] ?? '').toLowerCase() as 'min' | 'max' | '';
    const bare = text.trim().toLowerCase();
    let column: Column;
    if (bare === 'min' || bare === 'max') column = previous ? { kind: 'bound', quantity: previous, bound: bare } : null;
    else if (bare === '') column = sub && below && previous ? { kind: 'bound', quantity: previous, bound: below } : null;
    else {
      column = headerColumn(text, family);
      if (column?.kind === 'bound' && below) column = { ...column, bound: below };
    }
    if (column?.kind === 'bound') previous = column.quantity;
    else if (column) previous = null;
    // A min-only quantity has no high threshold to read.
    columns.push(column?.kind === 'bound' && column.bound === 'max' && quantity(column.quantity).minOnly ? null : column);
  });
  return columns;
}

/** The bound columns in family order: the min, and the max unless the quantity has only a low threshold. */
const boundColumns = (family: FamilyId): Column[] =>
  FAMILIES[family].ranged.flatMap((id): Column[] =>
    quantity(id).minOnly ? [{ kind: 'bound', quantity: id, bound: 'min' }] : [{ kind: 'bound', quantity: id, bound: 'min' }, { kind: 'bound', quantity: id, bound: 'max' }],
  );

function readLine(cells: readonly string[], columns: readonly Column[]): PastedRow {
  const row: PastedRow = { zone: '', fields: {}, plages: {} };
  for (let index = 0; index < cells.length; index += 1) {
    const cell = cells[index];
    const column = columns[index];
    if (!column || cell === '') continue;
    if (column.kind === 'name') row.zone = row.zone || cell;
    else if (column.kind === 'field') row.fields[column.field] = cell;
    else {
      const value = boundText(cell);
      if (value) (row.plages[column.quantity] ??= {})[column.bound] = value;
    }
  }
  return row;
}

/** Reads pasted spreadsheet rows for `family`. */
export function parsePaste(text: string, family: FamilyId): PasteResult {
  const lines = pastedCells(text);
  if (typeof lines === 'string') return { error: lines };
  if (lines.length === 0) return { error: 'Rien à coller.' };
  const name = FAMILIES[family].column;
  let body = lines;
  let columnsOf: (cells: readonly string[]) => readonly Column[];
  if (isHeader(lines[0])) {
    const sub = lines.length > 1 && isSubHeader(lines[1]) ? lines[1] : null;
    const columns = headerColumns(lines[0], sub, family);
    if (!columns.some((column) => column?.kind === 'name')) return { error: `Colonne « ${name} » introuvable dans l’en-tête collé.` };
    body = lines.slice(sub ? 2 : 1);
    columnsOf = () => columns;
  } else {
    const bounds = boundColumns(family);
    const short: Column[] = [{ kind: 'name' }, ...bounds];
    const full: Column[] = [{ kind: 'name' }, ...FULL_FIELDS[family].map((field): Column => ({ kind: 'field', field })), ...bounds];
    columnsOf = (cells) => (cells.filter(Boolean).length <= short.length && cells.slice(1).every((cell) => cell === '' || isNumber(cell)) ? short : full);
  }
  const rows = body.map((cells) => readLine(cells, columnsOf(cells))).filter((row) => row.zone !== '' && row.zone !== '0');
  if (rows.length === 0) return { error: `Aucune ligne reconnue (première colonne : ${name.toLowerCase()}).` };
  return { rows };
}

export type Place = { poste: string; centre: string };

const isShownAt = (row: ReferenceRow, place: Place) =>
  (!row.poste?.trim() || sameInstallation(row.poste, place.poste)) && (!place.centre || (row.centre ?? '') === place.centre);

/** The rows of `family` shown for the chosen place. */
export const shownAt = (rows: readonly ReferenceRow[], place: Place) => rows.filter((row) => isShownAt(row, place));

const withoutPoste = ({ poste: _poste, ...fields }: PastedRow['fields']) => fields;

/** The reference with the pasted rows merged into those shown at `place`, and the counts. */
export function mergePasted(reference: Reference, family: FamilyId, pasted: readonly PastedRow[], place: Place, uuid: () => string) {
  const key = FAMILIES[family].rows;
  const rows = [...reference[key]];
  // The first shown row of each name, by its index in the whole list.
  const byName = new Map<string, number>();
  let lastShown: ReferenceRow | undefined;
  rows.forEach((row, index) => {
    if (!isShownAt(row, place)) return;
    lastShown = row;
    if (!byName.has(row.zone)) byName.set(row.zone, index);
  });
  const track = family === 'cdv' ? lastShown?.voie ?? '' : undefined;
  let added = 0;
  let completed = 0;
  for (const entry of pasted) {
    const zone = entry.zone.replace(/^z(?=\d)/i, '');
    // The row keeps its installation: a pasted "Poste" column would take it off the place it was pasted at.
    const fields = entry.fields.poste === undefined ? entry.fields : withoutPoste(entry.fields);
    const index = byName.get(zone);
    if (index !== undefined) {
      const row = rows[index];
      const plages: Ranges = { ...row.plages };
      for (const [id, range] of Object.entries(entry.plages)) plages[id] = { ...plages[id], ...range };
      rows[index] = { ...row, ...fields, plages };
      completed += 1;
    } else {
      byName.set(zone, rows.length);
      rows.push({ id: uuid(), zone, poste: place.poste, centre: place.centre, ...(track !== undefined ? { voie: track } : {}), ...fields, plages: entry.plages });
      added += 1;
    }
  }
  const notice = `${added} ${FAMILIES[family].label} ajouté(s), ${completed} complété(s) sur ${place.poste} — vérifiez puis enregistrez.`;
  return { reference: { ...reference, [key]: rows }, added, completed, notice };
}
