// @vitest-environment node
// Benchmark of the rows of "Mon travail" for 500 missions entrusted to the
// user (10 projects, a notebook of 60 fiches each, 4 targets a mission, half
// of them planned), against sorting the same 500 missions by number, in the
// same run:
//   cd web && FIELD_BENCH=1 npx vitest run
// Goal: at most 5×.

import { expect, test } from 'vitest';
import type { CahierAnswer } from '../web/src/api/cahierVt';
import { fieldRows, type ProjectWork } from '../web/src/missions/fieldWork';
import type { ListedMission } from '../web/src/missions/missionsClient';
import { normaliseEvent } from '../web/src/planning/events';
import { unitFiche } from './maximal_notebook';
import { measure } from './medians';

const REPEAT = Number(process.env.FIELD_BENCH_REPEAT ?? 15);
const ME = 'u-9a21';

function projectWork(p: number): ProjectWork {
  const fiches = Array.from({ length: 60 }, () => unitFiche(4, 30));
  const notebook = { id: `c${p}`, revision: 1, cahier: { kind: 'vt', template: 'ig', state: 'execution', header: { title: `Poste ${p}`, number: '', indice: '' }, fiches, generics: [], reserves: [] } } as CahierAnswer;
  const missions: ListedMission[] = Array.from({ length: 50 }, (_, m) => ({
    id: `m${p}-${m}`,
    active: true,
    heldElsewhere: false,
    syncError: null,
    unsent: m % 7 === 0,
    mission: {
      number: m + 1, assignee: ME, assigneeName: 'Paul MARTIN', state: 'attribuee', createdBy: 'b', createdByName: 'Lucie', createdAt: '', updatedAt: '',
      targets: [0, 1, 2, 3].map((k) => ({ cahierId: notebook.id, fiche: fiches[(m + k * 13) % 60].id })),
    },
  }));
  const events = new Map(missions.filter((_, m) => m % 2 === 0).map((listed, m) => [listed.id, { id: listed.id, revision: 1, event: normaliseEvent({ kind: 'intervention', title: 'Mission', start: `2026-05-${String(1 + (m % 28)).padStart(2, '0')}T08:00`, end: `2026-05-${String(1 + (m % 28)).padStart(2, '0')}T12:00` }) }]));
  return { project: { id: `p${p}`, name: `Chantier ${p}` }, notebooks: [notebook], listing: { bound: true, manager: false, me: ME, missions, saisies: [] }, events };
}

test('"Mon travail" for 500 missions, against sorting them', () => {
  const work = Array.from({ length: 10 }, (_, p) => projectWork(p));
  const all = work.flatMap(({ listing }) => listing.missions);
  let rows = 0;
  measure('"Mon travail" with 500 missions', () => (rows = fieldRows(work).length), () => [...all].sort((a, b) => b.mission.number - a.mission.number || a.id.localeCompare(b.id)), REPEAT);
  expect(rows).toBe(500);
}, 600_000);
