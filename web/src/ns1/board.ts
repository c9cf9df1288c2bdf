// The geometric reader of the NS1 annex: each page's text items and ruling
// give one board ("Planche n") of the thirteen-column table; its rows, the
// marks drawn across their marker cell, their kind and what looks doubtful.
// Nothing is recognised from images: an unreadable board is kept with an
// anomaly for the manual repair.

import { segmentsOf, textItemsOf, type OperatorList, type Segment, type TextItem } from './pdfPage';

export const NS1_COLUMNS = [
  'Désignation',
  'Désignation NS1 ou autres ou ensemble de repères',
  'Repère',
  'Nombre modules (1)',
  'Code NS1',
  'Nb NS1 PFC0 (2)',
  'Nb NS1 PFC12 (3)',
  'Nb NS1 PF0',
  'Nb bouch Cod',
  'Catégorie',
  'Nb mod. libres au-dessus',
  'Appareils à forte dissipation calorifique (5)',
  'Observations',
] as const;

export type Ns1Mark = 'plus_utilise' | 'hors_talv' | 'absent_bornage' | 'npa' | 'annule';
export type Ns1Kind = 'material' | 'empty' | 'reserved' | 'incomplete' | 'excluded_incomplete';
export type Ns1CellState = 'empty' | 'zero' | 'value';

export type Ns1Row = {
  key: string;
  page: number;
  board: number;
  box: [number, number, number, number] | null;
  cells: string[];
  states: Ns1CellState[];
  raw: string[];
  marks: Ns1Mark[];
  anomalies: string[];
  kind: Ns1Kind;
  qualified: boolean;
  review_note: string;
  family: string;
  identity: string | null;
};

export type Ns1Board = { board: number; page: number; columns: number; rows: number; materials: number; excluded: number; anomalies: string[] };

export type Extraction = { rows: Ns1Row[]; boards: Ns1Board[]; expected: number; notes: string; errors: string[]; extractor: string };

export type BoardReading = { rows: Ns1Row[]; board: Ns1Board; notes: string };

const NEAR = 1.5;
const near = (a: number, b: number) => Math.abs(a - b) < NEAR;

export const COLUMN_ANOMALY = 'Treize colonnes non détectées : correction de structure nécessaire.';
/** The most boards an extraction may hold. */
export const MAX_BOARDS = 500;
export const CANCELLED = 'Analyse annulée. Le catalogue publié est inchangé.';

/** Ascending, each value kept only when no value kept before is near it. */
export function mergeNearValues(values: readonly number[]): number[] {
  const kept: number[] = [];
  for (const value of [...values].sort((a, b) => a - b)) if (!kept.some((other) => near(other, value))) kept.push(value);
  return kept;
}

const stateOf = (cell: string): Ns1CellState => (cell === '' ? 'empty' : cell === '0' ? 'zero' : 'value');

const inColumn = (item: TextItem, lines: number[], column: number) => lines[column] - 0.3 <= item.x && item.x < lines[column + 1] - 0.3;

// Top line first; on one line (2 apart at most) from left to right.
const readingOrder = (a: TextItem, b: TextItem) => (Math.abs(a.y - b.y) > 2 ? b.y - a.y : a.x - b.x);

function marksOf(segments: Segment[], lines: number[], lower: number, upper: number, cells: string[]): Ns1Mark[] {
  let rising = false;
  let falling = false;
  for (const [x1, y1, x2, y2] of segments) {
    const inside =
      Math.min(x1, x2) >= lines[2] - 1 && Math.max(x1, x2) <= lines[3] + 1 && Math.min(y1, y2) >= lower - 1 && Math.max(y1, y2) <= upper + 1;
    if (!inside || Math.abs(x2 - x1) <= 5 || Math.abs(y2 - y1) <= 3) continue;
    if ((x2 - x1) * (y2 - y1) > 0) rising = true;
    else falling = true;
  }
  const marks: Ns1Mark[] = [];
  if (rising && falling) marks.push('plus_utilise');
  else if (rising) marks.push('hors_talv');
  else if (falling) marks.push('absent_bornage');
  const joined = cells.join(' ');
  if (/(?<![\p{L}\p{N}_])NPA(?![\p{L}\p{N}_])/iu.test(joined)) marks.push('npa');
  if (/repère annulé/iu.test(joined)) marks.push('annule');
  return marks;
}

function kindOf(cells: string[], marks: Ns1Mark[]): Ns1Kind {
  if (marks.includes('annule') || cells[0] !== '' || cells[1] !== '') return 'material';
  if (cells.every((cell, index) => index === 2 || cell === '')) return 'empty';
  if (/réservé|repère 0 n.est pas utilisé/iu.test(cells[12])) return 'reserved';
  return 'incomplete';
}

/** One annex board from a page's items and segments; undefined for a page that is no annex board. */
export function readNs1Board(items: readonly TextItem[], segments: readonly Segment[], page: number): BoardReading | undefined {
  const joined = items.map((item) => item.text).join(' ');
  const planche = /Planche\s+(\d+)/i.exec(joined);
  if (!planche || !/Annexe\s+1(?![\p{L}\p{N}_])/iu.test(joined) || !/Code NS1/i.test(joined)) return undefined;
  const board: Ns1Board = { board: Number(planche[1]), page, columns: 0, rows: 0, materials: 0, excluded: 0, anomalies: [] };
  if (board.board === 1) return { rows: [], board, notes: joined };

  const header = items.find((item) => item.text.trim() === 'Code NS1');
  if (!header) return undefined;
  const headerY = header.y;

  const lines = mergeNearValues(
    segments
      .filter(([x1, y1, x2, y2]) => near(x1, x2) && Math.abs(y1 - y2) > 40 && Math.min(y1, y2) < headerY && Math.max(y1, y2) > headerY)
      .map(([x1]) => x1),
  );
  board.columns = Math.max(0, lines.length - 1);
  if (lines.length !== 14) {
    board.anomalies.push(COLUMN_ANOMALY);
    return { rows: [], board, notes: '' };
  }

  const horizontal = segments.filter(([, y1, , y2]) => near(y1, y2));
  const rowLines = mergeNearValues(
    horizontal.filter(([x1, y1, x2]) => Math.min(x1, x2) <= lines[2] + 1 && Math.max(x1, x2) >= lines[3] - 1 && y1 < headerY).map(([, y1]) => y1),
  ).reverse();

  const rows: Ns1Row[] = [];
  for (let index = 0; index + 1 < rowLines.length; index++) {
    const upper = rowLines[index];
    const lower = rowLines[index + 1];
    if (upper - lower < 3) continue;
    const inRow = items.filter((item) => lower - 0.2 <= item.y && item.y < upper - 0.2);
    const cells = NS1_COLUMNS.map((_, column) =>
      inRow
        .filter((item) => inColumn(item, lines, column))
        .sort(readingOrder)
        .map((item) => item.text)
        .join(' ')
        .trim(),
    );
    if (!/^\d+$/.test(cells[2])) continue;
    const marks = marksOf(segments as Segment[], lines, lower, upper, cells);
    const kind = kindOf(cells, marks);
    const anomalies: string[] = [];
    if (kind === 'incomplete') anomalies.push('Valeurs isolées sans désignation');
    if (/^\d{2}\/\d{2}\/\d{4}$/.test(cells[4])) anomalies.push('Code imprimé sous forme de date : anomalie source à qualifier');
    cells.forEach((cell, column) => {
      if (cell !== '') return;
      const textAbove = items.some((item) => inColumn(item, lines, column) && item.y >= upper - 0.2 && item.y < headerY);
      const closed = horizontal.some(
        ([x1, y1, x2, y2]) => near(y1, upper) && near(y2, upper) && Math.min(x1, x2) <= lines[column] + 1 && Math.max(x1, x2) >= lines[column + 1] - 1,
      );
      if (textAbove && !closed) anomalies.push(`Cellule fusionnée possible : ${NS1_COLUMNS[column]}`);
    });
    rows.push({
      key: `${board.board}:${cells[2]}`,
      page,
      board: board.board,
      box: [lines[0], lower, lines[13], upper],
      cells,
      states: cells.map(stateOf),
      raw: [...cells],
      marks,
      anomalies,
      kind,
      qualified: false,
      review_note: '',
      family: /relais/i.test(cells[0]) ? 'Relais' : 'À classer',
      identity: null,
    });
  }
  board.rows = rows.length;
  board.materials = rows.filter((row) => row.kind === 'material').length;
  board.excluded = rows.filter((row) => row.kind === 'empty' || row.kind === 'reserved').length;
  if (rows.length === 0) board.anomalies.push('Aucune ligne repérée');
  return { rows, board, notes: '' };
}

/** The part of an open pdf.js document the reader uses. */
export type Ns1PdfDocument = {
  numPages: number;
  getPage(page: number): Promise<{ getTextContent(): Promise<{ items: ArrayLike<unknown> }>; getOperatorList(): Promise<OperatorList> }>;
};

/** Every page of the document read as annex boards, with the coverage errors of the whole. */
export async function extractNs1Catalogue(document: Ns1PdfDocument, onPage: (page: number) => void, signal?: AbortSignal): Promise<Extraction> {
  const { OPS } = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const extraction: Extraction = { rows: [], boards: [], expected: 0, notes: '', errors: [], extractor: 'ns1-geometry-1' };
  for (let page = 1; page <= document.numPages; page++) {
    if (signal?.aborted) throw new Error(CANCELLED);
    onPage(page);
    const pdfPage = await document.getPage(page);
    const items = textItemsOf(await pdfPage.getTextContent());
    if (!items.some((item) => /Planche\s+\d+/i.test(item.text))) continue;
    const segments = segmentsOf(await pdfPage.getOperatorList(), OPS);
    const reading = readNs1Board(items, segments, page);
    if (!reading) continue;
    extraction.rows.push(...reading.rows);
    extraction.boards.push(reading.board);
    extraction.notes += reading.notes;
  }
  const announced = /planches\s+1\s+à\s+(\d+)/iu.exec(extraction.notes);
  extraction.expected = announced ? Number(announced[1]) : 0;
  if (!announced) extraction.errors.push('Nombre de planches attendu non établi depuis la légende.');
  const counts = new Map<number, number>();
  for (const { board } of extraction.boards) counts.set(board, (counts.get(board) ?? 0) + 1);
  // A version holds at most MAX_BOARDS boards: numbers past it are not listed one by one.
  for (let number = 1; number <= Math.min(extraction.expected, MAX_BOARDS); number++)
    if (counts.get(number) !== 1) extraction.errors.push(`Planche ${number} absente ou dupliquée`);
  if (extraction.boards.some((board) => board.anomalies.length > 0)) extraction.errors.push('Structure de tableau à contrôler');
  if (extraction.notes === '') extraction.errors.push('Légende non détectée');
  return extraction;
}
