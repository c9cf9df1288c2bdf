// The rules of the imports tab and the review panel that hold no state: the
// editions left to analyse, the continuity proposal, the comparison with the
// active publication, the row edits, the row an error points at, and the
// extraction a manual repair sends.

import type { Extraction, Ns1CellState, Ns1Row } from './board';
import type { CatalogueRow, Ns1Version } from '../api/ns1';
import { editions, files, type LibraryDocument, type LibraryEdition, type LibraryFile } from '../api/libraryModel';

export const VERSION_STATES: Record<string, string> = { draft: 'Brouillon', cancelled: 'Annulé', published: 'Publié' };

export const isIg33302 = (number: string) => /^IG\s*33302$/iu.test(number.trim());

export type SourceChoice = { document: LibraryDocument; edition: LibraryEdition; file: LibraryFile };

/** Every (edition, file) of the library's editions that have files, as the source choice lists them. */
export function sourceChoices(documents: readonly LibraryDocument[]): SourceChoice[] {
  return documents.flatMap((document) => editions(document).flatMap((edition) => files(edition).map((file) => ({ document, edition, file }))));
}

export const choiceKey = (choice: SourceChoice) => `${choice.edition.id}|${choice.file.id}`;

export const choiceLabel = ({ document, edition, file }: SourceChoice) =>
  `${document.number} · ${edition.label ?? ''} · ${file.original_name ?? ''} · ${(file.sha256 ?? '').slice(0, 8)}`;

/** The IG 33302 editions with a file no version was made from. */
export function editionsToAnalyse(documents: readonly LibraryDocument[], versions: readonly Ns1Version[]): LibraryEdition[] {
  const used = new Set(versions.map((version) => version.file));
  return documents
    .filter((document) => isIg33302(document.number))
    .flatMap((document) => editions(document).filter((edition) => files(edition).some((file) => !used.has(file.id))));
}

export const CELL_STATE_OF = (text: string): Ns1CellState => (text === '' ? 'empty' : text === '0' ? 'zero' : 'value');

/** Rows of kind material without identity whose marker is that of exactly one known row take its material, unqualified. */
export function proposeContinuity(extraction: Extraction, known: readonly CatalogueRow[]): Extraction {
  const rows = extraction.rows.map((row) => {
    if (row.kind !== 'material' || row.identity) return row;
    const same = known.filter((entry) => entry.row.cells[2] === row.cells[2]);
    if (same.length !== 1 || !same[0].material) return row;
    return { ...row, identity: same[0].material, qualified: false };
  });
  return { ...extraction, rows };
}

/** The comparison's lines: one per material row of the draft, then the withdrawals proposed. */
export function comparisonLines(extraction: Extraction, known: readonly CatalogueRow[]): string[] {
  const materials = extraction.rows.filter((row) => row.kind === 'material');
  const lines = materials.map((row) => {
    const marker = row.cells[2];
    const first = known.find((entry) => entry.row.cells[2] === marker);
    let verdict = 'Valeurs identiques — continuité à confirmer';
    if (!first) verdict = 'Ajout proposé';
    else if (JSON.stringify(first.row.cells) !== JSON.stringify(row.cells) || JSON.stringify(first.row.marks) !== JSON.stringify(row.marks))
      verdict = 'Changement à examiner';
    return `Repère ${marker} : ${verdict}`;
  });
  const drafted = new Set(materials.map((row) => row.cells[2]));
  for (const entry of known)
    if (!drafted.has(entry.row.cells[2])) lines.push(`Retrait proposé : ${entry.row.cells[2]} — contrôler la couverture avant validation`);
  return lines;
}

const COVERAGE_PREFIX = 'Chaque ligne, exclusion et signalement';
const BOARD_MESSAGE = /^Planche\s+(\d+), repère\s+(\S+?)\s*:/u;

/** The row an alert points at: the first unqualified or incomplete row for the coverage message, that board's marker otherwise. */
export function rowOfAlert(message: string, rows: readonly Ns1Row[]): number {
  if (message.startsWith(COVERAGE_PREFIX)) return rows.findIndex((row) => !row.qualified || row.kind === 'incomplete');
  const found = BOARD_MESSAGE.exec(message);
  if (!found) return -1;
  return rows.findIndex((row) => row.board === Number(found[1]) && row.cells[2] === found[2]);
}

export const needsQualifying = (row: Ns1Row) => !row.qualified || row.kind === 'incomplete';

/** The next row to qualify after `current`, else the first one; -1 when none is left. */
export function nextToQualify(rows: readonly Ns1Row[], current: number): number {
  const after = rows.findIndex((row, index) => index > current && needsQualifying(row));
  return after >= 0 ? after : rows.findIndex(needsQualifying);
}

/** The first row of the nearest lower (-1) or higher (+1) page, -1 when there is none. */
export function rowOfNearPage(rows: readonly Ns1Row[], current: number, direction: -1 | 1): number {
  const page = rows[current]?.page ?? 0;
  const pages = [...new Set(rows.map((row) => row.page))].filter((entry) => (direction < 0 ? entry < page : entry > page));
  if (pages.length === 0) return -1;
  const target = direction < 0 ? Math.max(...pages) : Math.min(...pages);
  return rows.findIndex((row) => row.page === target);
}

/** A cell edit: its state follows its text, and the row is unqualified. */
export function editCell(row: Ns1Row, column: number, text: string): Ns1Row {
  const cells = row.cells.map((cell, index) => (index === column ? text : cell));
  const states = row.states.map((state, index) => (index === column ? CELL_STATE_OF(text) : state));
  return { ...row, cells, states, qualified: false };
}

/** Qualifies every row of that board without anomaly. */
export function qualifyBoard(extraction: Extraction, board: number): Extraction {
  return { ...extraction, rows: extraction.rows.map((row) => (row.board === board && row.anomalies.length === 0 ? { ...row, qualified: true } : row)) };
}

export const MANUAL_ANOMALY = 'Transcription manuelle à contrôler';
export const UNCHECKED_STRUCTURE = 'Structure non contrôlée';

export const manualRow = (key: string): Ns1Row => ({
  key,
  page: 1,
  board: 2,
  box: null,
  cells: Array.from({ length: 13 }, () => ''),
  states: Array.from({ length: 13 }, () => 'empty' as const),
  raw: Array.from({ length: 13 }, () => ''),
  marks: [],
  anomalies: [MANUAL_ANOMALY],
  kind: 'incomplete',
  qualified: false,
  review_note: '',
  family: 'À classer',
  identity: null,
});

/** The extraction a manual repair sends: errors emptied, boards recounted, rows unqualified and justified. */
export function repairedExtraction(edited: Extraction, reason: string): Extraction {
  const rows = edited.rows.map((row) => ({
    ...row,
    qualified: false,
    review_note: reason,
    raw: row.key.startsWith('manual-') ? [...row.cells] : row.raw,
    states: row.cells.map(CELL_STATE_OF),
    anomalies: row.anomalies.filter((anomaly) => anomaly !== MANUAL_ANOMALY),
  }));
  const boards = edited.boards.map((board) => {
    const own = rows.filter((row) => row.board === board.board);
    return {
      ...board,
      rows: own.length,
      materials: own.filter((row) => row.kind === 'material').length,
      excluded: own.filter((row) => row.kind === 'empty' || row.kind === 'reserved').length,
    };
  });
  return { ...edited, rows, boards, errors: [] };
}
