import { describe, expect, it, vi } from 'vitest';
import {
  addRow,
  clampQuantity,
  copyRequest,
  filterSymbolHits,
  increaseLine,
  manualSymbolDigits,
  newNs1Request,
  nextSort,
  pageCount,
  signalText,
  sortRows,
  symbolCellText,
  symbolQueryDigits,
  QUANTITY_EXCEEDED,
  QUANTITY_REQUIRED,
} from './catalogue';
import type { CatalogueRow, Ns1Request } from '../api/ns1';
import { canonicalText, RequestSaver, SAVE_FAILED, SAVED } from './requestSaver';
import { catalogueRow } from './rows.testing';

const row = catalogueRow;

describe('the symbol search', () => {
  it.each([
    ['7 954', '7954'],
    ['7.954.0230', '79540230'],
    ['  12 ', '12'],
    ['123456789', undefined],
    ['7954a', undefined],
    ['', undefined],
    [' . ', undefined],
  ])('reads %j as the digits %j', (text, digits) => {
    expect(symbolQueryDigits(text)).toBe(digits);
  });

  const symbols: Record<string, string> = { a: '7.954.0230', b: '1.795.4000', c: '7.954.023', d: '' };
  const all = ['a', 'b', 'c', 'd'].map((id) => row(id));
  const symbolOf = (entry: CatalogueRow) => symbols[entry.id];
  const ids = (rows: CatalogueRow[]) => rows.map((entry) => entry.id);

  it.each([
    ['digits in all fields: the hits, then the 8-digit symbols holding them, once each', '7 954', '', ['d', 'a'], ['d', 'a', 'b']],
    ['the symbol field with digits: only the symbol rows', '7954', 'symbol', [], ['a', 'b']],
    ['the symbol field blank: every row', '  ', 'symbol', [], ['a', 'b', 'c', 'd']],
    ['the symbol field with words: nothing', 'relais', 'symbol', [], []],
    ['the code field: the hits alone, even for digits', '7954', 'code', ['c'], ['c']],
    ['words in all fields: the hits', 'relais', '', ['b'], ['b']],
  ])('%s', (_, text, field, hits, shown) => {
    expect(ids(filterSymbolHits(text, field, hits.map((id) => row(id)), all, symbolOf))).toEqual(shown);
  });
});

describe('the table', () => {
  it('sorts in French with numeric ordering, both ways, the head toggling the direction', () => {
    const rows = ['10', '9', 'Écrou', 'etrier', '2'].map((marker, index) => row(String(index), { 2: marker }));
    const text = (entry: CatalogueRow, column: number) => entry.row.cells[column];
    const first = nextSort(null, 2);
    expect(sortRows(rows, first, text).map((entry) => entry.row.cells[2])).toEqual(['2', '9', '10', 'Écrou', 'etrier']);
    const second = nextSort(first, 2);
    expect(second).toEqual({ column: 2, descending: true });
    expect(sortRows(rows, second, text).map((entry) => entry.row.cells[2])).toEqual(['etrier', 'Écrou', '10', '9', '2']);
    expect(nextSort(second, 0)).toEqual({ column: 0, descending: false });
    expect(sortRows(rows, null, text)).toEqual(rows);
  });

  it('orders plain numbers among other texts exactly as the French numeric collator does', () => {
    const markers = ['10', '9', '0', '2', '007', '7', '07', '00', '1e3', '-3', '3.5', ' 4', '4 ', 'Relais 2', 'Relais 10', '999999999999999', '1000000000000000', '12345678901234567891', '12345678901234567890', '', '٣', '²', 'Écrou', '2b', '10'];
    const rows = markers.map((marker, index) => row(String(index), { 2: marker }));
    const text = (entry: CatalogueRow, column: number) => entry.row.cells[column];
    const collator = new Intl.Collator('fr', { numeric: true });
    for (const descending of [false, true]) {
      const expected = [...rows].sort((a, b) => (descending ? -1 : 1) * collator.compare(a.row.cells[2], b.row.cells[2]));
      expect(sortRows(rows, { column: 2, descending }, text).map((entry) => entry.id)).toEqual(expected.map((entry) => entry.id));
    }
  });

  it.each([
    [0, 1],
    [100, 1],
    [101, 2],
    [10001, 101],
  ])('counts %i rows as %i pages', (rows, pages) => expect(pageCount(rows)).toBe(pages));

  const record = (symbol: string | null, conflict = false) => ({ symbol, conflict, sources: [] });
  const manual = { version: 'v1', rowId: 'a', symbol: '12345678' };
  it.each([
    ['the index symbol first', { record: record('7.954.0230'), manual }, true, true, '7.954.0230'],
    ['the manual symbol without index entry', { record: undefined, manual }, true, true, '12345678'],
    ['a conflict even with a manual symbol', { record: record(null, true), manual }, true, true, 'À vérifier'],
    ['nothing, index ready, reference right', { record: undefined, manual: undefined }, true, true, 'Non renseigné'],
    ['nothing, index ready, no reference right', { record: undefined, manual: undefined }, true, false, 'Symbole non publié'],
    ['nothing, index not ready', { record: undefined, manual: undefined }, false, true, 'Source non vérifiée'],
  ])('shows in the symbol column %s', (_, facts, ready, referencesRight, text) => {
    expect(symbolCellText(facts, { ready, referencesRight }).text).toBe(text);
  });

  it('names the marks, keeps an unknown code and flags anomalies', () => {
    expect(signalText(row('a'))).toBe('—');
    expect(signalText(row('a', {}, { marks: ['npa', 'inconnu' as never], anomalies: ['x'] }))).toBe('Mention NPA · inconnu · À clarifier');
    expect(signalText(row('a', {}, { marks: undefined, anomalies: undefined } as never))).toBe('—');
    expect(signalText(row('a', {}, { marks: undefined, anomalies: ['x'] } as never))).toBe('— · À clarifier');
  });
});

const user = { firstName: 'Lucie', lastName: 'Garnier' };

describe('a request and its lines', () => {
  it('starts with the reference of the local date and the four columns', () => {
    const request = newNs1Request(user, new Date(2026, 0, 5, 23, 30));
    expect(request).toMatchObject({ id: '', revision: 0, reference: 'NS1-2026-01-05', author: 'Lucie Garnier', usage_context: 'unknown', lines: [], columns: [0, 1, 2, 3], landscape: false });
    expect(copyRequest({ ...request, id: 'r1', revision: 4 })).toMatchObject({ id: '', revision: 0, reference: 'NS1-2026-01-05-copie' });
  });

  it.each([
    ['0', 1],
    ['-3', 1],
    ['2.7', 2],
    ['abc', 1],
    ['250000', 100000],
  ])('takes the quantity to add %j as %i', (typed, quantity) => expect(clampQuantity(typed)).toBe(quantity));

  const fresh = () => newNs1Request(user, new Date(2026, 0, 5));

  it('appends to a new request, asks about an unassigned duplicate, and caps the sum', () => {
    const first = addRow(null, 'a', 99999, null, fresh);
    expect(first.kind).toBe('done');
    const request = (first as { request: Ns1Request }).request;
    expect(request.lines).toEqual([{ row_id: 'a', quantity: 99999, destination: '', note: '', supply_reference: '', supply_source: '' }]);
    expect(addRow(request, 'a', 2, null, fresh)).toEqual({ kind: 'ask', lineIndex: 0 });
    expect(increaseLine(request, 0, 2)).toEqual({ kind: 'refused', message: QUANTITY_EXCEEDED });
    expect((increaseLine(request, 0, 1) as { request: Ns1Request }).request.lines[0].quantity).toBe(100000);
    const assigned = { ...request, lines: [{ ...request.lines[0], destination: 'Poste 2' }] };
    expect((addRow(assigned, 'a', 2, null, fresh) as { request: Ns1Request }).request.lines).toHaveLength(2);
  });

  it('replaces the row of the line being replaced, and refuses a quantity out of range', () => {
    const request = { ...fresh(), lines: [{ row_id: 'old', quantity: 3, destination: '', note: 'n', supply_reference: '', supply_source: '' }] };
    const replaced = addRow(request, 'new', 1, 0, fresh) as { request: Ns1Request };
    expect(replaced.request.lines).toEqual([{ ...request.lines[0], row_id: 'new' }]);
    for (const quantity of [0, 100001, 2.5]) expect(addRow(request, 'x', quantity, null, fresh)).toEqual({ kind: 'refused', message: QUANTITY_REQUIRED });
  });

  it.each([
    ['7.954.0230', '79540230'],
    ['7 954 0230', '79540230'],
    ['7.954.023', undefined],
    ['7.954.02300', undefined],
    ['7a954023', undefined],
  ])('reads the manual symbol %j as %j', (typed, digits) => expect(manualSymbolDigits(typed)).toBe(digits));
});

describe('the saves of the open request', () => {
  const base = { ...newNs1Request(user, new Date(2026, 0, 5)), lines: [] };

  function saverWith(send: (request: Ns1Request) => Promise<Ns1Request>) {
    let open: Ns1Request | null = base;
    const statuses: string[] = [];
    const saver = new RequestSaver({ open: () => open, replace: (next) => (open = next), status: (text) => statuses.push(text), send });
    return { saver, statuses, open: () => open, set: (next: Ns1Request | null) => (open = next) };
  }

  it('sends once, then not again while nothing changed, whatever the answer’s key order', async () => {
    const send = vi.fn(async (request: Ns1Request) => Object.fromEntries(Object.entries({ ...request, id: 'r1', revision: 1 }).reverse()) as Ns1Request);
    const { saver, statuses, open } = saverWith(send);
    await saver.save();
    await saver.save();
    expect(send).toHaveBeenCalledTimes(1);
    expect(open()).toMatchObject({ id: 'r1', revision: 1 });
    expect(statuses).toEqual(['Enregistrement…', SAVED]);
    expect(saver.unsaved()).toBe(false);
    expect(canonicalText({ b: 1, a: [{ d: 1, c: 2 }] })).toBe(canonicalText({ a: [{ c: 2, d: 1 }], b: 1 }));
  });

  it('runs saves one after the other; an answer reaching a request typed on meanwhile gives it only the id and revision', async () => {
    const pending: { request: Ns1Request; resolve: (answer: Ns1Request) => void }[] = [];
    const send = vi.fn((request: Ns1Request) => new Promise<Ns1Request>((resolve) => pending.push({ request, resolve })));
    const { saver, open, set } = saverWith(send);
    const first = saver.save();
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    set({ ...base, post: 'PRS' });
    const second = saver.save();
    await Promise.resolve();
    expect(send).toHaveBeenCalledTimes(1);
    pending[0].resolve({ ...pending[0].request, id: 'r1', revision: 1 });
    await first;
    expect(open()).toMatchObject({ id: 'r1', revision: 1, post: 'PRS' });
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    expect(pending[1].request).toMatchObject({ id: 'r1', revision: 1, post: 'PRS' });
    pending[1].resolve({ ...pending[1].request, revision: 2 });
    await second;
    expect(open()).toMatchObject({ revision: 2 });
  });

  it('keeps the request on screen when a save fails, says so, and refuses with no request open', async () => {
    const refusal = { code: 'validation', message: 'Conflit de demande : données conservées, rechargez avant d’enregistrer' };
    const { saver, statuses, open, set } = saverWith(async () => Promise.reject(refusal));
    set({ ...base, post: 'PRS' });
    await expect(saver.save()).rejects.toBe(refusal);
    expect(open()).toMatchObject({ post: 'PRS' });
    expect(statuses.at(-1)).toBe(SAVE_FAILED);
    expect(saver.unsaved()).toBe(true);
    set(null);
    await expect(saver.save()).rejects.toEqual({ message: 'Aucune demande' });
  });
});
