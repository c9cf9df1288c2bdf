// Benchmark of the symbol sending's plan over 20,000 catalogue rows (every
// code in the symbol index, half of them already in the phones' snapshot),
// against normalising the 20,000 codes once, in the same run:
//   cd web && SYMBOL_BENCH=1 npx vitest run
// Goal: at most 1.5×. Prints the medians and their ratio, then the floor: the
// look-ups any plan makes, each code's key in the index and each row in a
// ready map of the snapshot, with the same normalisation, timed alone.

import { expect, it } from 'vitest';
import type { Ns1Hit } from '../web/src/notebook/material/ns1Resolver';
import { symbolDesignationKey, type SymbolRecord } from '../web/src/ns1/symbolIndex';
import { symbolsToSend } from '../web/src/ns1/symbolSending';
import { measure } from './medians';

const ROWS = 20_000;
const REPEAT = Number(process.env.SYMBOL_BENCH_REPEAT ?? 21);
const code = (n: number) => `N.S.1 – C ${n}`;
const symbol = (n: number) => `1.${String(n % 1000).padStart(3, '0')}.${String(n).padStart(4, '0').slice(-4)}`;
const rows: Ns1Hit[] = Array.from({ length: ROWS }, (_, n) => ({ id: `official-r${n}`, version: 'official-n-1', family: 'Relais', cells: ['Relais', code(n), ''] }));
const index = new Map<string, SymbolRecord>(rows.map((row, n) => [symbolDesignationKey(row.cells[1]), { symbol: symbol(n), conflict: false, sources: [] }]));
const snapshot = { revision: '1', entries: rows.filter((_, n) => n % 2 === 0).map((row, n) => ({ version: 'n-1', rowId: row.id.slice('official-'.length), symbol: symbol(n * 2) })) };

it('plans the sending of 20,000 rows', () => {
  let planned = 0;
  let keys = 0;
  measure(
    'symbolsToSend, 20,000 rows and a snapshot of 10,000 / normalising the 20,000 codes once',
    () => (planned = symbolsToSend(rows, index, snapshot).toSend.length),
    () => (keys = rows.map((row) => symbolDesignationKey(row.cells[1])).length),
    REPEAT,
  );
  const snapshotRows = new Map(snapshot.entries.map((entry) => [entry.rowId, entry.symbol]));
  let found = 0;
  measure(
    'floor: normalising, the index look-up and the snapshot look-up of each row / normalising the 20,000 codes once',
    () => {
      const codes = rows.map((row) => symbolDesignationKey(row.cells[1]));
      found = 0;
      rows.forEach((row, at) => {
        if (index.get(codes[at]) && snapshotRows.get(row.id.slice('official-'.length))) found += 1;
      });
    },
    () => (keys = rows.map((row) => symbolDesignationKey(row.cells[1])).length),
    REPEAT,
  );
  expect(planned).toBe(ROWS / 2);
  expect(found).toBe(ROWS / 2);
  expect(keys).toBe(ROWS);
});
