// @vitest-environment node
// Benchmark of merging an agent's entry into the maximal notebook: the entry
// of its largest fiche (40 × 120 operations, every record the agent's and new
// to the notebook, with 50 provisional reserves), against structuredClone of
// the notebook, in the same run:
//   cd web && MISSION_BENCH=1 npx vitest run
// Goal: at most 3×.

import { expect, test } from 'vitest';
import { mergeEntry } from '../web/src/missions/merge';
import type { MissionSaisie } from '../web/src/missions/missionsClient';
import { maximalNotebook, unitFiche } from './maximal_notebook';
import { measure } from './medians';

const REPEAT = Number(process.env.MISSION_BENCH_REPEAT ?? 9);

test('merging an entry into the maximal notebook, against a deep copy of it', () => {
  const notebook = maximalNotebook();
  const target = notebook.fiches[0];
  const agent = 'u-9a21';
  const entryFiche = unitFiche(40, 120);
  entryFiche.id = target.id;
  for (const record of Object.values(entryFiche.records ?? {})) record.signedBy = agent;
  target.records = {};
  const reserves = Array.from({ length: 50 }, (_, k) => ({ id: `agent-${k}`, number: 9001 + k, identification: `Réserve de l’agent ${k}`, observations: '', photos: [] }));
  const saisie: MissionSaisie = { missionId: 'm', cahierId: 'c', author: agent, authorName: 'Paul MARTIN', fiche: entryFiche, reserves, updatedAt: '' };
  let applied = 0;
  measure('entry merge into the maximal notebook', () => (applied = mergeEntry(notebook, saisie).applied), () => structuredClone(notebook), REPEAT);
  expect(applied).toBe(Object.keys(entryFiche.records ?? {}).length);
}, 600_000);
