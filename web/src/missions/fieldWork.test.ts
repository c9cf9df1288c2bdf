import { describe, expect, it } from 'vitest';
import type { CahierAnswer } from '../api/cahierVt';
import type { Fiche } from '../notebook/model';
import { normaliseEvent } from '../planning/events';
import { ficheTitle, fieldRows, pendingSends, syncLine, type ProjectWork } from './fieldWork';
import type { ListedMission, Mission, MissionListing, Target } from './missionsClient';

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
