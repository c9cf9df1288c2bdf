// Benchmark of the NS1 catalogue table holding 10,001 hits: its first render
// then one sort by a column, against as many plain rows sorted by
// Intl.Collator and their first page drawn as a plain table, in the same run:
//   cd web && NS1_TABLE_BENCH=1 npx vitest run
// Goal: at most 2×.

// bench/ has no packages of its own: the front end's, by path (the same modules its sources load).
import { act, cleanup, fireEvent, render } from '../web/node_modules/@testing-library/react';
import { createElement as h } from '../web/node_modules/react';
import { it } from 'vitest';
import type { CatalogueRow } from '../web/src/ns1/ns1Client';
import { catalogueRow } from '../web/src/ns1/rows.testing';
import { Ns1Table, type SymbolCell } from '../web/src/ns1/Ns1Table';
import { median } from './medians';

const REPEAT = Number(process.env.NS1_TABLE_REPEAT ?? 7);
const COUNT = 10_001;

const rows = Array.from({ length: COUNT }, (_, n) =>
  catalogueRow(`r${n}`, { 0: `Relais ${(n * 7919) % COUNT}`, 1: `NS1-C ${(n * 104729) % COUNT}`, 2: String((n * 31) % COUNT), 3: '2', 4: `C-${n}`, 5: '1' }, { marks: n % 10 === 0 ? ['npa'] : [] }),
);
const symbol: SymbolCell = { text: 'Source non vérifiée', value: false };
const symbolCell = () => symbol;

const COLLATOR = new Intl.Collator('fr', { numeric: true });

function PlainTable({ items }: { items: CatalogueRow[] }) {
  const sorted = [...items].sort((a, b) => COLLATOR.compare(a.row.cells[2], b.row.cells[2]));
  return h(
    'table',
    null,
    h(
      'tbody',
      null,
      sorted.slice(0, 100).map((row) =>
        h(
          'tr',
          { key: row.id },
          [2, 0, 1, 4, 3].map((column) => h('td', { key: column }, row.row.cells[column])),
          h('td', null, 'Source non vérifiée'),
          h('td', null, h('button', { type: 'button' }, 'Détail'), h('button', { type: 'button' }, 'Ajouter')),
        ),
      ),
    ),
  );
}

async function timed(work: () => Promise<void> | void): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

it('renders and sorts the table of 10,001 hits', { timeout: 600_000 }, async () => {
  const ours: number[] = [];
  const bases: number[] = [];
  for (let i = 0; i < REPEAT; i += 1) {
    bases.push(await timed(() => void render(h(PlainTable, { items: rows }))));
    cleanup();
    ours.push(
      await timed(async () => {
        render(h(Ns1Table, { rows, symbolCell, mayAdd: true, onDetail: () => undefined, onAdd: () => undefined }));
        await act(async () => {
          // A plain query: the accessibility-tree lookup of getByRole would dominate the figure.
          fireEvent.click(document.querySelector('th[title="Repère"] button') as Element);
        });
      }),
    );
    cleanup();
  }
  const [a, b] = [median(ours), median(bases)];
  console.log(`NS1 table, 10,001 hits, first render and one sort: ${a.toFixed(1)} ms against ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}; median of ${REPEAT}`);
});
