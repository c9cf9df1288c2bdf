// Benchmarks of the cable screens in jsdom, each against a baseline in the
// same run:
//   cd web && CABLES_BENCH=1 npx vitest run --pool=forks --execArgv=--expose-gc
// (with the collector exposed, each timed step starts after a collection, so
// that the garbage of the drawing before it is not timed with it)
// - the insulation matrix dialog at 224 conductors (25,200 cells): opening,
//   one keystroke and a full paste, against as many plain controlled inputs
//   doing the same (goal: at most 1.5×);
// - the list page with 2,000 cables: one search keystroke, against a plain
//   list of the names filtered by the same text (goal: at most 2×).
// Prints the medians of the repetitions and their ratios.

/** @jsxRuntime classic */
// Bare imports do not resolve from bench/: the front end's own packages are
// named by path, and JSX is written with React.createElement.
import { act, cleanup, fireEvent, render } from '../web/node_modules/@testing-library/react';
import React, { useState } from '../web/node_modules/react';
import type { CableItem } from '../web/src/api/cables';
import { defaultCableSettings, matrixCells, newCableSheet } from '../web/src/cables/cableModel';
import { groupSheets, postesByBase } from '../web/src/cables/cableList';
import { InsulationMatrixDialog } from '../web/src/cables/InsulationMatrixDialog';
import { SheetList } from '../web/src/cables/CableSheetsPage';
import { median } from './medians';

const REPEAT = Number(process.env.CABLES_BENCH_REPEAT ?? 5);
const SIZE = 224;
const cells = matrixCells(SIZE);

/** Times `run` after `prepare` (not timed) for ours and the baseline, interleaved. */
function measure(label: string, goal: number, ours: { prepare?: () => void; run: () => void }, baseline: { prepare?: () => void; run: () => void }) {
  const times: number[] = [];
  const bases: number[] = [];
  for (let i = 0; i < REPEAT; i += 1) {
    for (const [side, into] of [
      [baseline, bases],
      [ours, times],
    ] as const) {
      side.prepare?.();
      (globalThis as { gc?: () => void }).gc?.();
      const start = performance.now();
      act(() => side.run());
      into.push(performance.now() - start);
      cleanup();
    }
  }
  const [a, b] = [median(times), median(bases)];
  console.log(`${label}: ${a.toFixed(1)} ms against ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)} (goal ≤ ${goal}); median of ${REPEAT}`);
}

function Dialog() {
  const [matrix, setMatrix] = useState<Record<string, string>>({});
  return <InsulationMatrixDialog size={SIZE} elementWord="conducteurs" matrix={matrix} admissible={5} readOnly={false} onChange={setMatrix} onClose={() => undefined} />;
}

/** The baseline: the same number of controlled inputs in one grid, held in one map. */
function PlainInputs() {
  const [values, setValues] = useState<Record<string, string>>({});
  return (
    <div style={{ display: 'grid' }}>
      {cells.map((cell) => (
        <input
          key={cell.key}
          aria-label={cell.key}
          value={values[cell.key] ?? ''}
          onChange={(event) => setValues({ ...values, [cell.key]: event.target.value })}
          onPaste={(event) => {
            event.preventDefault();
            setValues(Object.fromEntries(cells.map((entry) => [entry.key, '1500'])));
          }}
        />
      ))}
    </div>
  );
}

const block = Array.from({ length: SIZE }, () => Array(SIZE).fill('1500').join('\t')).join('\n');

it('matrix dialog at 224 conductors', () => {
  const field = (label: string) => document.querySelector<HTMLInputElement>(`[aria-label="${label}"]`)!;
  measure('open the 25,200 cells', 1.5, { run: () => void render(<Dialog />) }, { run: () => void render(<PlainInputs />) });
  measure(
    'one keystroke',
    1.5,
    { prepare: () => void render(<Dialog />), run: () => void fireEvent.change(field('Isolement 120/7'), { target: { value: '4' } }) },
    { prepare: () => void render(<PlainInputs />), run: () => void fireEvent.change(field('120-7'), { target: { value: '4' } }) },
  );
  const paste = (target: HTMLInputElement) => {
    const event = new Event('paste', { bubbles: true, cancelable: true }) as Event & { clipboardData: { getData: () => string } };
    event.clipboardData = { getData: () => block };
    target.dispatchEvent(event);
  };
  measure(
    'paste a block over every cell',
    1.5,
    { prepare: () => void render(<Dialog />), run: () => paste(field('Isolement 2/1')) },
    { prepare: () => void render(<PlainInputs />), run: () => paste(field('2-1')) },
  );
}, 600_000);

const POSTES = 40;
const records = Array.from({ length: POSTES }, (_, index) => ({
  id: `p${index}`,
  projectId: 'p',
  kind: 'installation' as const,
  parentId: null,
  equipmentId: null,
  revision: 1,
  fields: { name: `Poste ${index}`, centres: JSON.stringify([{ id: 'c1', n: `CE${index}.1` }, { id: 'c2', n: `CE${index}.2` }]) },
}));
const items: CableItem[] = Array.from({ length: 2000 }, (_, index) => ({
  id: `cable-${index}`,
  revision: 1,
  cable: { ...newCableSheet(defaultCableSettings(), { id: `p${index % POSTES}`, name: `Poste ${index % POSTES}` }, { id: `c${1 + (index % 2)}`, name: 'CE' }), name: `C-${index}` },
  missing: index % 3 === 0 ? ['le type'] : [],
  warnings: index % 5 === 0 ? ['écart'] : [],
  admissibleMohm: null,
}));
const postes = postesByBase(records);
const allOpen = Object.fromEntries(groupSheets(items, postes).flatMap((group) => group.blocks.flatMap((block) => [`p:${block.poste.id}`, ...block.poste.centres.map((centre) => `c:${block.poste.id}:${centre.id}`)])).map((key) => [key, true]));

const ignore = () => undefined;

function Page() {
  const [search, setSearch] = useState('');
  return (
    <SheetList
      items={items}
      postes={postes}
      search={search}
      onSearch={setSearch}
      filter="all"
      onFilter={ignore}
      folds={allOpen}
      onFolds={ignore}
      canEdit
      onOpen={ignore}
      onStart={ignore}
      onOpenInputData={ignore}
    />
  );
}

/** The baseline: the names in one list, filtered by the typed text. */
function PlainList() {
  const [search, setSearch] = useState('');
  return (
    <div>
      <input aria-label="Rechercher un câble" value={search} onChange={(event) => setSearch(event.target.value)} />
      <ul>
        {items
          .filter((item) => item.cable.name.toLowerCase().includes(search.trim().toLowerCase()))
          .map((item) => (
            <li key={item.id}>
              <button type="button">{item.cable.name}</button>
            </li>
          ))}
      </ul>
    </div>
  );
}

it('list page with 2,000 cables', () => {
  const search = () => document.querySelector<HTMLInputElement>('[aria-label="Rechercher un câble"]')!;
  measure(
    'one search keystroke',
    2,
    { prepare: () => void render(<Page />), run: () => void fireEvent.change(search(), { target: { value: '1' } }) },
    { prepare: () => void render(<PlainList />), run: () => void fireEvent.change(search(), { target: { value: '1' } }) },
  );
}, 600_000);
