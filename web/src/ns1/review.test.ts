import { describe, expect, it } from 'vitest';
import type { Extraction, Ns1Row } from './board';
import type { CatalogueRow, Ns1Version } from '../api/ns1';
import {
  comparisonLines,
  editCell,
  editionsToAnalyse,
  isIg33302,
  manualRow,
  MANUAL_ANOMALY,
  nextToQualify,
  proposeContinuity,
  qualifyBoard,
  repairedExtraction,
  rowOfAlert,
  rowOfNearPage,
} from './review';
import type { LibraryDocument } from '../api/libraryModel';

const draftRow = (board: number, marker: string, extra: Partial<Ns1Row> = {}): Ns1Row => ({
  ...manualRow(`${board}:${marker}`),
  board,
  page: board,
  cells: Array.from({ length: 13 }, (_, index) => (index === 2 ? marker : index === 0 ? `Relais ${marker}` : '')),
  states: Array.from({ length: 13 }, (_, index) => (index === 2 || index === 0 ? 'value' : 'empty')),
  anomalies: [],
  kind: 'material',
  ...extra,
});
const known = (marker: string, material: string, cells?: string[]): CatalogueRow => ({
  id: `row-${material}`,
  version: 'active',
  material,
  row: draftRow(2, marker, cells ? { cells } : {}),
});
const extraction = (rows: Ns1Row[]): Extraction => ({ rows, boards: [], expected: 3, notes: '', errors: [], extractor: 'ns1-geometry-1' });

describe('the imports tab', () => {
  it.each([
    ['IG 33302', true],
    ['ig33302', true],
    [' IG   33302 ', true],
    ['IG 333020', false],
    ['MT 02438', false],
  ])('takes %j for IG 33302: %s', (number, expected) => expect(isIg33302(number)).toBe(expected));

  it('announces the IG 33302 editions that hold a file no version was made from', () => {
    const documents: LibraryDocument[] = [
      { id: 'd1', number: 'IG 33302', editions: [{ id: 'e1', label: '2024', files: [{ id: 'f1' }] }, { id: 'e2', label: '2025', files: [{ id: 'f2' }] }, { id: 'e3', label: 'vide', files: [] }] },
      { id: 'd2', number: 'MT 02438', editions: [{ id: 'e4', label: '3', files: [{ id: 'f4' }] }] },
    ];
    const versions = [{ id: 'v1', file: 'f1' } as Ns1Version];
    expect(editionsToAnalyse(documents, versions).map((edition) => edition.label)).toEqual(['2025']);
  });
});

describe('the review', () => {
  it('proposes continuity only for a material without identity whose marker one active row holds', () => {
    const rows = [
      draftRow(2, '1'),
      draftRow(2, '2', { identity: 'kept' }),
      draftRow(2, '3'),
      draftRow(2, '4'),
      draftRow(2, '5', { kind: 'empty', qualified: true }),
      draftRow(2, '6', { qualified: true }),
    ];
    const active = [known('1', 'm1'), known('2', 'm2'), known('3', 'm3a'), known('3', 'm3b'), known('5', 'm5'), known('6', 'm6')];
    const proposed = proposeContinuity(extraction(rows), active).rows;
    expect(proposed.map((entry) => entry.identity)).toEqual(['m1', 'kept', null, null, null, 'm6']);
    expect(proposed[5].qualified).toBe(false);
    expect(proposed[4].qualified).toBe(true);
  });

  it('compares each material row by marker and proposes the withdrawal of the others', () => {
    const same = draftRow(2, '1');
    const changed = draftRow(2, '2', { cells: draftRow(2, '2').cells.map((cell, index) => (index === 4 ? 'NS1-9' : cell)) });
    const rows = [same, changed, draftRow(2, '3'), draftRow(2, '9', { kind: 'empty' })];
    const active = [known('1', 'm1'), known('2', 'm2'), known('7', 'm7')];
    expect(comparisonLines(extraction(rows), active)).toEqual([
      'Repère 1 : Valeurs identiques — continuité à confirmer',
      'Repère 2 : Changement à examiner',
      'Repère 3 : Ajout proposé',
      'Retrait proposé : 7 — contrôler la couverture avant validation',
    ]);
  });

  const rows = [draftRow(2, '1', { qualified: true }), draftRow(2, '2', { qualified: true, kind: 'incomplete' }), draftRow(3, '1'), draftRow(4, '1', { qualified: true })];

  it.each([
    ['Chaque ligne, exclusion et signalement doit être qualifié', 1],
    ['Planche 3, repère 1 : cellule à contrôler', 2],
    ['Planche 5, repère 1 : inconnue', -1],
    ['Empreinte source différente', -1],
  ])('points the alert %j at row %i', (message, index) => expect(rowOfAlert(message, rows)).toBe(index));

  it('walks to the next row to qualify and to the nearest pages', () => {
    expect(nextToQualify(rows, 1)).toBe(2);
    expect(nextToQualify(rows, 2)).toBe(1);
    expect(nextToQualify(rows.filter((entry) => entry.qualified && entry.kind !== 'incomplete'), 0)).toBe(-1);
    expect(rowOfNearPage(rows, 0, 1)).toBe(2);
    expect(rowOfNearPage(rows, 3, 1)).toBe(-1);
    expect(rowOfNearPage(rows, 3, -1)).toBe(2);
    expect(rowOfNearPage(rows, 0, -1)).toBe(-1);
  });

  it.each([
    ['', 'empty'],
    ['0', 'zero'],
    ['00', 'value'],
    ['12', 'value'],
  ])('an edited cell %j takes the state %s and unqualifies the row', (text, state) => {
    const edited = editCell(draftRow(2, '1', { qualified: true }), 5, text);
    expect(edited.states[5]).toBe(state);
    expect(edited.cells[5]).toBe(text);
    expect(edited.qualified).toBe(false);
  });

  it('qualifies the rows of one board that have no anomaly', () => {
    const board = [draftRow(2, '1'), draftRow(2, '2', { anomalies: ['Valeurs isolées sans désignation'] }), draftRow(3, '1')];
    expect(qualifyBoard(extraction(board), 2).rows.map((entry) => entry.qualified)).toEqual([true, false, false]);
  });
});

describe('the manual repair', () => {
  it('sends errors emptied, boards recounted, rows justified and unqualified, manual rows with their cells as raw values', () => {
    const manual = { ...manualRow('manual-1'), cells: manualRow('x').cells.map((_, index) => (index === 2 ? '12' : index === 0 ? 'Relais' : '')), kind: 'material' as const };
    const read = draftRow(2, '1', { qualified: true, raw: ['lu'], anomalies: [MANUAL_ANOMALY, 'Autre'], cells: draftRow(2, '1').cells.map((cell, index) => (index === 5 ? '0' : cell)) });
    const edited: Extraction = {
      ...extraction([read, manual, draftRow(2, '3', { kind: 'reserved' })]),
      boards: [{ board: 2, page: 2, columns: 13, rows: 0, materials: 0, excluded: 0, anomalies: [] }],
      errors: ['Légende non détectée'],
    };
    const sent = repairedExtraction(edited, 'Transcription depuis la copie papier');
    expect(sent.errors).toEqual([]);
    expect(sent.boards[0]).toMatchObject({ rows: 3, materials: 2, excluded: 1 });
    expect(sent.rows.every((entry) => !entry.qualified && entry.review_note === 'Transcription depuis la copie papier')).toBe(true);
    expect(sent.rows[0].raw).toEqual(['lu']);
    expect(sent.rows[0].anomalies).toEqual(['Autre']);
    expect(sent.rows[0].states[5]).toBe('zero');
    expect(sent.rows[1].raw).toEqual(manual.cells);
    expect(sent.rows[1].anomalies).toEqual([]);
    expect(edited.rows[0].qualified).toBe(true);
  });
});
