// @vitest-environment node
// Benchmark of the rows of "Mon travail" for 500 missions entrusted to the
// user (10 projects, a notebook of 60 fiches each, 4 targets a mission, half
// of them planned), and for 2,000 (40 projects), in the same run:
//   cd web && FIELD_BENCH=1 npx vitest run
// Its floor is what any answer needs: the progress of every targeted fiche,
// its records counted once, and the missions sorted. Goals: at most 1.5× the
// floor; ×4 the missions at most 4.4× the time.

import { expect, test } from 'vitest';
import type { CahierAnswer } from '../web/src/api/cahierVt';
import type { Fiche } from '../web/src/notebook/model';
import { fieldRows, type ProjectWork } from '../web/src/missions/fieldWork';
import type { ListedMission } from '../web/src/missions/missionsClient';
import { ficheProgress } from '../web/src/missions/rules';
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

// Every targeted fiche's records counted once, and the missions sorted.
function floor(work: readonly ProjectWork[]) {
  let done = 0;
  for (const { notebooks, listing } of work) {
    const fiches = new Map(notebooks.flatMap(({ cahier }) => (cahier.fiches as Fiche[]).map((fiche) => [fiche.id, fiche] as const)));
    const counted = new Set<string>();
    for (const { mission } of listing.missions)
      for (const { fiche } of mission.targets)
        if (!counted.has(fiche)) {
          counted.add(fiche);
          done += ficheProgress(fiches.get(fiche)!, []).done;
        }
  }
  const sorted = work.flatMap(({ listing }) => listing.missions).sort((a, b) => b.mission.number - a.mission.number || a.id.localeCompare(b.id));
  return done + sorted.length;
}

test('"Mon travail" for 500 and 2,000 missions, against its floor', () => {
  const times = [10, 40].map((projects) => {
    const work = Array.from({ length: projects }, (_, p) => projectWork(p));
    let rows = 0;
    const [ours] = measure(`"Mon travail" with ${projects * 50} missions, against its floor`, () => (rows = fieldRows(work).length), () => floor(work), REPEAT);
    expect(rows).toBe(projects * 50);
    return ours;
  });
  console.log(`growth from 500 to 2,000 missions: ${(times[1] / times[0]).toFixed(2)}`);
}, 600_000);
