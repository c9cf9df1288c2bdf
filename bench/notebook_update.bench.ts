// @vitest-environment node
// Benchmark of one change of the maximal notebook on the editor page: the
// page's update (a deep copy with the change applied) and the save argument
// it builds for `cahier_vt_save`, against structuredClone plus JSON.stringify
// of the same record, in the same run:
//   cd web && NOTEBOOK_BENCH=1 npx vitest run
// The maximal notebook is the one of bench/notebook_generator.hpp: 600 fiches
// (one of 40 × 120 pointed operations, a group of 200 × 120 cells, a survey
// of 1,000 rows, 597 of 4 × 30), 150 generics, 600 reserves, 300 references
// and aide-mémoire lines, 60 signatures of 40,000 characters. Goal: at most 2×.

import type { CahierAnswer } from '../web/src/api/cahierVt';
import { callParts } from '../web/src/api/transport';
import { NotebookSaver } from '../web/src/notebook/saver';
import { maximalNotebook } from './maximal_notebook';

const REPEAT = Number(process.env.NOTEBOOK_BENCH_REPEAT ?? 9);

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

test('one change of the maximal notebook through the page, against a deep copy and its JSON', () => {
  const notebook = maximalNotebook();
  const answer: CahierAnswer = { id: 'n1', revision: 7, cahier: notebook };
  const saver = new NotebookSaver(answer, () => new Promise(() => undefined), () => undefined);
  let size = 0;
  const ours: number[] = [];
  const bases: number[] = [];
  for (let i = 0; i < REPEAT; i += 1) {
    let t = performance.now();
    const copy = structuredClone(notebook);
    copy.fiches[0].identification = `Carré C ${i}`;
    size = JSON.stringify(copy).length;
    bases.push(performance.now() - t);

    t = performance.now();
    saver.change((draft) => void (draft.fiches[0].identification = `Carré C ${i}`));
    const { working, revision } = saver.current();
    const call = callParts({ id: answer.id, expectedRevision: revision, cahier: working, seenActs: null });
    ours.push(performance.now() - t);
    expect(call.text?.length).toBeGreaterThan(size);
  }
  saver.close();
  const [a, b] = [median(ours), median(bases)];
  console.log(`notebook change (${(size / 1e6).toFixed(1)} MB): ${a.toFixed(1)} ms against ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}; median of ${REPEAT}`);
}, 600_000);
