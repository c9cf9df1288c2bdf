import { describe, expect, it } from 'vitest';
import type { CahierAnswer } from '../api/cahierVt';
import type { Fiche } from '../notebook/model';
import { normaliseEvent } from '../api/planningEvents';
import { ficheTitle, fieldRows, fieldStatus, pendingSends, syncLine, type FieldRow, type ProjectWork } from './fieldWork';
import type { ListedMission, ListedSaisie, Mission, MissionListing, Target } from '../api/missions';
import { missionProgress, openTargets } from './rules';

const ME = 'agent-1';
const fiche = (id: string, identification = id): Fiche => ({
  id, kind: 'unit', template: 12, templateTitle: 'Signal', identification, sections: [{ title: 'S', operations: [{ id: 'o1', label: 'o1', value: false, applicable: true, tolerance: '', added: false }] }], records: {},
});
const answer = (id: string, title: string, fiches: Fiche[]): CahierAnswer => ({ id, revision: 1, cahier: { kind: 'vt', template: 'ig', state: 'execution', header: { title, number: '', indice: '' }, fiches, generics: [], reserves: [] } });
const mission = (number: number, targets: Target[], changes: Partial<Mission> = {}): Mission => ({
  number, assignee: ME, assigneeName: 'Paul', targets, state: 'attribuee', createdBy: 'boss', createdByName: 'Lucie', createdAt: '', updatedAt: '', ...changes,
});
const listed = (id: string, m: Mission, changes: Partial<ListedMission> = {}): ListedMission => ({ id, mission: m, active: true, heldElsewhere: false, syncError: null, unsent: false, ...changes });
const event = (start: string) => ({ id: 'e', revision: 1, event: normaliseEvent({ kind: 'intervention', title: 'Mission', start, end: start }) });

describe('the rows of "Mon travail"', () => {
  const fiches = ['f1', 'f2', 'f3', 'f4', 'f5'].map((id) => fiche(id, id === 'f2' ? ' ' : `Carré ${id}`));
  const targets = (cahierId: string, ids: string[]) => ids.map((id) => ({ cahierId, fiche: id }));
  const listing = (missions: ListedMission[]): MissionListing => ({ bound: true, manager: false, me: ME, missions, saisies: [] });
  const work: ProjectWork[] = [
    {
      project: { id: 'p1', name: 'PRS Massy' },
      notebooks: [answer('c1', 'Poste 77', fiches), answer('c2', '', [fiche('g1')])],
      listing: listing([
        listed('m1', mission(1, [...targets('c1', ['f5', 'f1', 'f2', 'f4']), ...targets('c2', ['g1']), ...targets('gone', ['x'])]), { unsent: true }),
        listed('m2', mission(2, targets('c1', ['f3'])), { active: false, syncError: 'Refusé' }),
        listed('m3', mission(3, targets('c1', ['f3']), { assignee: 'other' })),
        listed('m4', mission(4, targets('c1', ['f3'])), { active: false }),
      ]),
      events: new Map(),
    },
    {
      project: { id: 'p2', name: 'Bercy' },
      notebooks: [answer('c3', 'Bercy', [fiche('h1')])],
      listing: listing([listed('m5', mission(5, targets('c3', ['h1']))), listed('m6', mission(6, targets('c3', ['h1'])))]),
      events: new Map([['m6', event('2026-05-04T08:00')], ['m5', event('2026-05-02')]]),
    },
  ];

  it('gives one row per own active or refused mission and notebook of the project, planned ones first by start', () => {
    const rows = fieldRows(work);
    expect(rows.map((row) => [row.listed.id, row.cahierId])).toEqual([['m5', 'c3'], ['m6', 'c3'], ['m1', 'c1'], ['m1', 'c2'], ['m2', 'c1']]);
    const first = rows[2];
    expect([first.notebookTitle, first.openCount, first.moreFiches, rows[3].notebookTitle]).toEqual(['Poste 77', 4, 1, 'Cahier']);
    expect(first.fiches).toEqual([
      { position: 1, identification: 'Carré f1', title: 'F12 · Signal' },
      { position: 2, identification: 'Sans identification', title: 'F12 · Signal' },
      { position: 4, identification: 'Carré f4', title: 'F12 · Signal' },
    ]);
    expect(rows[4].status).toEqual({ label: 'Refusée', tone: 'redo' });
    expect(first.status).toEqual({ label: 'À faire', tone: 'todo' });
    expect(pendingSends(work)).toBe(1);
  });

  it.each([
    [{ kind: 'releve', template: 39, templateTitle: 'Relevé du matériel · Relais PN' }, 'F39 · Relevé du matériel · Relais PN'],
    [{ kind: 'releve', template: 39, templateTitle: 'Relevé du matériel' }, 'F39 · Relevé du matériel · Relais NS1'],
    [{ kind: 'group', template: 100, templateTitle: 'Regroupements' }, 'F100 · Regroupement'],
    [{ kind: 'unit', template: 7, templateTitle: 'Aiguille' }, 'F7 · Aiguille'],
  ] as const)('titles a fiche %j', (given, title) => expect(ficheTitle(given)).toBe(title));

  it.each([
    [true, 0, false, 'À jour'],
    [true, 0, true, 'Réception en attente'],
    [true, 2, true, '2 envois en cours'],
    [false, 0, false, 'Hors ligne'],
    [false, 1, false, 'Hors ligne — 1 envoi en attente'],
  ])('reads the synchronisation line online %s, %i pending, receiving %s', (online, pending, receiving, line) => expect(syncLine(online, pending, receiving)).toBe(line));
});

// The rows as they were built before the per-notebook indexes: a scan of the
// notebook's fiches and of every entry for each mission.
function rowsByScanning(work: readonly ProjectWork[]): FieldRow[] {
  const rows: FieldRow[] = [];
  for (const { project, notebooks, listing, events } of work) {
    const byId = new Map(notebooks.map((answer) => [answer.id, answer.cahier as CahierAnswer['cahier'] & { fiches: Fiche[] }]));
    for (const listed of listing.missions) {
      if (listed.mission.assignee !== listing.me || !(listed.active || listed.syncError)) continue;
      for (const cahierId of [...new Set(listed.mission.targets.map((target) => target.cahierId))]) {
        const notebook = byId.get(cahierId);
        if (!notebook) continue;
        const open = openTargets(listed.mission).filter((target) => target.cahierId === cahierId);
        const openFiches = new Set(open.map((target) => target.fiche));
        const positioned: { fiche: Fiche; index: number }[] = [];
        notebook.fiches.forEach((fiche, index) => openFiches.has(fiche.id) && positioned.push({ fiche, index }));
        rows.push({
          key: `${project.id}/${listed.id}/${cahierId}`, projectId: project.id, projectName: project.name, cahierId,
          notebookTitle: notebook.header?.title?.trim() || 'Cahier', listed, status: fieldStatus(listed, listing), openCount: open.length,
          progress: missionProgress(listed, cahierId, notebook as never, listing.saisies),
          fiches: positioned.slice(0, 3).map(({ fiche, index }) => ({ position: index + 1, identification: fiche.identification.trim() || 'Sans identification', title: ficheTitle(fiche) })),
          moreFiches: Math.max(0, positioned.length - 3), event: events.get(listed.id),
        });
      }
    }
  }
  const planned = rows.filter((row) => row.event).sort((a, b) => (a.event!.event.start < b.event!.event.start ? -1 : a.event!.event.start > b.event!.event.start ? 1 : 0));
  return [...planned, ...rows.filter((row) => !row.event)];
}

describe('the rows of "Mon travail" against a scan of every fiche and entry', () => {
  // Fiches with filled and empty points, one id twice in a notebook, a group
  // fiche whose installations are targeted apart, entries of several missions.
  const pointed = (id: string, filled: number): Fiche => ({
    ...fiche(id),
    sections: [{ title: 'S', operations: ['o1', 'o2', 'o3'].map((o) => ({ id: o, label: o, value: false, applicable: true, tolerance: '', added: false })) }],
    records: Object.fromEntries(['o1', 'o2', 'o3'].slice(0, filled).map((o) => [o, { value: 'C' }])) as Fiche['records'],
  });
  const generic: Fiche = { ...pointed('gen', 0), kind: 'generic' };
  const group: Fiche = {
    ...fiche('grp'), kind: 'group', template: 100, templateTitle: 'Regroupements', sections: [], genericId: 'gen',
    installations: [{ id: 'i1', cells: { o1: 'C', o2: 'C' } }, { id: 'i2', cells: { o3: ' ' } }] as unknown as Fiche['installations'],
  };
  const notebookFiches = [pointed('a', 1), pointed('b', 3), group, pointed('a', 2), pointed('c', 0), pointed('d', 2), pointed('e', 1)];
  const cahier: CahierAnswer = { id: 'n1', revision: 1, cahier: { ...answer('n1', 'Poste 12', notebookFiches).cahier, generics: [generic] } };
  const entry = (id: string, missionId: string, target: Target, filled: number): ListedSaisie => ({
    id, late: false, digest: '', syncError: null, unsent: false,
    saisie: { missionId, cahierId: target.cahierId, installation: target.installation, author: ME, authorName: 'Paul', fiche: pointed(target.fiche, filled), updatedAt: '' },
  });
  const on = (fiche: string, installation?: string): Target => ({ cahierId: 'n1', fiche, ...(installation ? { installation } : {}) });
  const missions = [
    listed('m1', mission(1, [on('a'), on('b'), on('grp', 'i1'), on('c'), on('d'), on('e')])),
    listed('m2', mission(2, [on('b'), on('grp', 'i2'), { ...on('c'), withdrawn: { at: '', by: '', byName: '' } as Target['withdrawn'] }])),
    listed('m3', mission(3, [on('a'), on('d'), { ...on('e'), review: { decision: 'validee' } as Target['review'] }, { cahierId: 'absent', fiche: 'x' }])),
    listed('m4', mission(4, [on('grp', 'i1'), on('b')], { state: 'annulee' })),
  ];
  const saisies = [entry('s1', 'm2', on('b'), 1), entry('s2', 'm1', on('a'), 3), entry('s3', 'm1', on('a'), 0), entry('s4', 'm3', on('d'), 1)];
  const work: ProjectWork[] = [{ project: { id: 'p', name: 'PRS' }, notebooks: [cahier], listing: { bound: true, manager: false, me: ME, missions, saisies }, events: new Map([['m3', event('2026-05-02')]]) }];

  it('gives the same rows, statuses, progress and first fiches', () => {
    const rows = fieldRows(work);
    expect(rows).toEqual(rowsByScanning(work));
    expect(rows.map((row) => [row.listed.id, row.progress])).toEqual([['m3', { done: 3, total: 9 }], ['m1', { done: 11, total: 18 }], ['m2', { done: 1, total: 6 }], ['m4', { done: 5, total: 6 }]]);
  });
});
