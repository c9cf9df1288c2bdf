import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Fiche, Notebook, Reserve } from '../notebook/model';
import { normaliseEvent } from '../api/planningEvents';
import { alreadyReported, buildEntry, mergeEntry } from './merge';
import type { ListedMission, ListedSaisie, Mission, MissionSaisie, Target } from '../api/missions';
import { displayStatus, holdersOf, missionEvents, missionProgress, placeInPlanning, slotProblem, takeOutOfPlanning, waits } from './rules';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../api/transport', () => ({ invoke }));

const CAHIER = '11111111-2222-4333-8444-555555555555';
const MISSION = 'aaaaaaaa-bbbb-4ccc-9ddd-eeeeeeeeeeee';
const AGENT = 'agent-1';

const operations = (ids: string[]) => [{ title: 'Contrôles', operations: ids.map((id) => ({ id, label: id, value: true, applicable: true, tolerance: '', added: false })) }];
const unitFiche = (id: string, records: Fiche['records'] = {}, extra: Partial<Fiche> = {}): Fiche => ({
  id, kind: 'unit', template: 1, templateTitle: 'Relais', identification: id, sections: operations(['o1', 'o2', 'o3']), records, ...extra,
});
const row = (id: string, cells: Record<string, string> = {}, signedBy?: string) => ({ id, label: `Installation ${id}`, cells, name: '', date: '', visa: '', ...(signedBy ? { signedBy } : {}) });
const generic: Fiche = { id: 'g', kind: 'generic', template: 2, templateTitle: 'Signaux', identification: '', sections: operations(['a', 'b']) };
const groupFiche = (installations: ReturnType<typeof row>[]): Fiche => ({ id: 'grp', kind: 'group', template: 2, templateTitle: 'Signaux', identification: 'Signaux', sections: [], genericId: 'g', installations });
const pointed = (value: string, signedBy = AGENT) => ({ value, name: 'Agent', date: '2026-05-04', visa: 'AG', signedBy });
const reserve = (id: string, number: number): Reserve => ({ id, number, identification: `Réserve ${id}`, observations: '', photos: [] });
const notebook = (fiches: Fiche[], reserves: Reserve[] = []) => ({ fiches, generics: [generic], reserves }) as unknown as Notebook;
const saisie = (fiche: Fiche, reserves: Reserve[] = [], installation?: string): MissionSaisie => ({
  missionId: MISSION, cahierId: CAHIER, ...(installation ? { installation } : {}), author: AGENT, authorName: 'Agent', fiche, reserves, updatedAt: '2026-05-04T10:00:00+00:00',
});

const mission = (targets: Target[], changes: Partial<Mission> = {}): Mission => ({
  number: 4, assignee: AGENT, assigneeName: 'Paul MARTIN', targets, state: 'attribuee', createdBy: 'boss', createdByName: 'Lucie GARNIER', createdAt: '', updatedAt: '', ...changes,
});
const listed = (m: Mission, changes: Partial<ListedMission> = {}): ListedMission => ({ id: MISSION, mission: m, active: true, heldElsewhere: false, syncError: null, unsent: false, ...changes });
const listedSaisie = (s: MissionSaisie): ListedSaisie => ({ id: 's1', saisie: s, late: false, digest: '', syncError: null, unsent: false });
const review = (decision: 'validee' | 'a_reprendre') => ({ by: 'boss', byName: 'Lucie', at: '', decision });
const target = (fiche: string, changes: Partial<Target> = {}): Target => ({ cahierId: CAHIER, fiche, ...changes });

describe('the mission display status', () => {
  const team = (ids: string[], offline = false) => ({ members: ids.map((id) => ({ id, name: id, role: 'agent' })), offline, pendingSync: false });
  it.each<[string, Mission, Partial<ListedMission>, ListedSaisie[], ReturnType<typeof team> | null, string]>([
    ['cancelled', mission([target('f1')], { state: 'annulee' }), { active: false }, [], null, 'annulee'],
    ['every target withdrawn or validated, though transmitted', mission([target('f1', { review: review('validee') }), target('f2', { withdrawn: { by: 'b', byName: 'B', at: '', kept: false } })], { state: 'transmise' }), {}, [], null, 'validee'],
    ['transmitted, still unsent', mission([target('f1')], { state: 'transmise' }), { unsent: true }, [], null, 'transmise'],
    ['transmitted and sent', mission([target('f1')], { state: 'transmise' }), {}, [], null, 'recue'],
    ['sent back', mission([target('f1', { review: review('a_reprendre') })]), {}, [], null, 'a_reprendre'],
    ['with an entry', mission([target('f1')]), {}, [listedSaisie(saisie(unitFiche('f1')))], null, 'en_cours'],
    ['untouched', mission([target('f1')]), {}, [], null, 'attribuee'],
    ['its agent left a known team', mission([target('f1')]), {}, [], team(['other']), 'a_reattribuer'],
    ['its agent missing from an offline team', mission([target('f1')]), {}, [], team(['other'], true), 'attribuee'],
  ])('%s', (_, m, changes, saisies, projectTeam, expected) => expect(displayStatus(listed(m, changes), saisies, projectTeam)).toBe(expected));

  it.each([
    ['a manager, a received mission of another', { manager: true, me: 'boss' }, 'recue', true],
    ['a manager, an untouched mission of another', { manager: true, me: 'boss' }, 'attribuee', false],
    ['the assignee, a mission sent back', { manager: false, me: AGENT }, 'a_reprendre', true],
    ['the assignee, a received mission', { manager: false, me: AGENT }, 'recue', false],
  ] as const)('waits for %s: %s', (_, who, status, expected) => expect(waits(listed(mission([target('f1')])), status, who)).toBe(expected));
});

describe('holders and progress', () => {
  it('records whole fiches and installations of open targets, leaving out refused inactive missions', () => {
    const missions = [
      listed(mission([target('f1'), target('grp', { installation: 'i2' }), target('f3', { review: review('validee') }), { cahierId: 'other', fiche: 'f4' }])),
      listed(mission([target('f5')]), { id: 'm2', active: false, syncError: 'Refusé' }),
    ];
    const holders = holdersOf({ missions }, CAHIER);
    expect([...holders.keys()]).toEqual(['f1', 'grp']);
    expect(holders.get('f1')?.whole?.name).toBe('Paul MARTIN');
    expect(holders.get('grp')?.installations.get('i2')?.missionId).toBe(MISSION);
  });

  it('counts a group fiche’s cells per installation and a unit fiche’s filled records, on the entry first', () => {
    const book = notebook([unitFiche('f1', { o1: pointed('C') }), groupFiche([row('i1', { a: 'C', b: '' }), row('i2', { a: 'NA', b: 'C' })])]);
    const m = listed(mission([target('f1'), target('grp', { installation: 'i2' }), target('grp', { installation: 'i1', withdrawn: { by: '', byName: '', at: '', kept: false } })]));
    expect(missionProgress(m, CAHIER, book, [])).toEqual({ done: 1 + 2, total: 3 + 2 });
    const entry = listedSaisie(saisie(unitFiche('f1', { o1: pointed('C'), o2: pointed('R1'), o3: pointed('') })));
    expect(missionProgress(m, CAHIER, book, [entry])).toEqual({ done: 2 + 2, total: 3 + 2 });
  });

  it.each([
    [{ date: '', allDay: false, from: '08:00', to: '12:00' }, 'Choisissez un jour.'],
    [{ date: '2026-05-04', allDay: false, from: '12:00', to: '12:00' }, 'L’heure de fin doit suivre l’heure de début.'],
    [{ date: '2026-05-04', allDay: false, from: '08:00', to: '' }, 'L’heure de fin doit suivre l’heure de début.'],
    [{ date: '2026-05-04', allDay: true, from: '', to: '' }, undefined],
    [{ date: '2026-05-04', allDay: false, from: '08:00', to: '08:15' }, undefined],
  ])('checks the slot %j', (slot, problem) => expect(slotProblem(slot)).toBe(problem));
});

describe('merging an entry into the notebook', () => {
  it('adds the agent’s new lines, keeps the notebook’s other values and counts what it skipped', () => {
    const book = notebook([unitFiche('f1', { o1: pointed('NA', 'boss'), o2: pointed('C') })]);
    const entry = saisie(unitFiche('f1', { o1: pointed('C'), o2: pointed('C'), o3: pointed('C'), x: pointed('C', 'someone') }));
    const { notebook: merged, applied, skipped } = mergeEntry(book, entry);
    expect({ applied, skipped }).toEqual({ applied: 1, skipped: 1 });
    expect(merged.fiches[0].records?.o1.value).toBe('NA');
    expect(merged.fiches[0].records?.o3.value).toBe('C');
    expect(merged.fiches[0].records?.x).toBeUndefined();
    expect(book.fiches[0].records?.o3).toBeUndefined();
  });

  it('numbers new reserves after the notebook’s, reuses a known one and rewrites the marks', () => {
    const book = notebook([unitFiche('f1')], [reserve('old', 3), reserve('known', 7)]);
    const entry = saisie(unitFiche('f1', { o1: pointed('R9001'), o2: pointed(' r9002 '), o3: pointed('R9003') }), [
      { ...reserve('new-a', 9001), lift: { date: '', name: '', function: '', visa: '', observations: '', signedBy: '', signedName: '', signedAt: '' } },
      reserve('known', 9002),
      reserve('new-b', 9003),
    ]);
    const { notebook: merged } = mergeEntry(book, entry);
    expect(merged.reserves.map((r) => [r.id, r.number])).toEqual([['old', 3], ['known', 7], ['new-a', 8], ['new-b', 9]]);
    expect(merged.reserves[2].lift).toBeUndefined();
    expect(Object.values(merged.fiches[0].records ?? {}).map((r) => r.value)).toEqual(['R8', 'R7', 'R9']);
    expect(alreadyReported(merged, entry)).toBe(true);
    expect(alreadyReported(book, entry)).toBe(false);
  });

  it('fills an empty installation row of the target only, keeping its label, and skips a missing or differing one', () => {
    const book = notebook([groupFiche([row('i1'), row('i2', { a: 'NA' }, 'boss')])]);
    const entryFiche = groupFiche([{ ...row('i1', { a: 'C', b: 'R9001' }, AGENT), label: 'renamed' }, row('i2', { a: 'C' }, AGENT), row('gone', { a: 'C' }, AGENT)]);
    const whole = mergeEntry(book, saisie(entryFiche, [reserve('r', 9001)]));
    expect({ applied: whole.applied, skipped: whole.skipped }).toEqual({ applied: 2, skipped: 2 });
    expect(whole.notebook.fiches[0].installations?.[0]).toMatchObject({ label: 'Installation i1', cells: { a: 'C', b: 'R1' }, signedBy: AGENT });
    const one = mergeEntry(book, saisie(entryFiche, [], 'i2'));
    expect({ applied: one.applied, skipped: one.skipped }).toEqual({ applied: 0, skipped: 1 });
  });

  it('copies observations, done date and materials of a whole-fiche entry only where the notebook has none', () => {
    const material = [{ id: 'm1', designation: 'Relais NS1' }];
    const book = notebook([unitFiche('f1', {}, { observations: '  ', doneDate: '2026-05-01', material: [] })]);
    const entry = saisie(unitFiche('f1', {}, { observations: 'RAS', doneDate: '2026-05-04', material, materialKind: 'new' }));
    const merged = mergeEntry(book, entry).notebook.fiches[0];
    expect([merged.observations, merged.doneDate, merged.material, merged.materialKind]).toEqual(['RAS', '2026-05-01', material, 'new']);
  });

  it('skips an entry whose fiche left the notebook', () => {
    const book = notebook([unitFiche('f1')]);
    expect(mergeEntry(book, saisie(unitFiche('f2', { o1: pointed('C') })))).toEqual({ notebook: book, applied: 0, skipped: 1 });
  });
});

describe('building the entry to save', () => {
  it('keeps only the marked new reserves, numbered provisionally, and rewrites their marks', () => {
    const notebookReserves = [reserve('n1', 11)];
    const working = {
      fiches: [unitFiche('f1', { o1: pointed('R12'), o2: pointed('R9004'), o3: pointed('R11') })],
      reserves: [...notebookReserves, reserve('new12', 12), reserve('prov', 9004), reserve('unmarked', 13)],
    };
    const { fiche, reserves } = buildEntry(working, notebookReserves, 'f1');
    expect(reserves.map((r) => [r.id, r.number])).toEqual([['new12', 9005], ['prov', 9004]]);
    expect(Object.values(fiche.records ?? {}).map((r) => r.value)).toEqual(['R9005', 'R9004', 'R11']);
    expect(working.reserves[1].number).toBe(12);
  });

  it('sends a lone new reserve as 9001, marked in an installation cell', () => {
    const working = { fiches: [groupFiche([row('i1', { a: 'R3' })])], reserves: [reserve('new', 3)] };
    const { fiche, reserves } = buildEntry(working, [], 'grp');
    expect(reserves.map((r) => r.number)).toEqual([9001]);
    expect(fiche.installations?.[0].cells.a).toBe('R9001');
  });
});

describe('the planning calls', () => {
  const eventId = 'aaaaaaaa-bbbb-8ccc-9ddd-eeeeeeeeeeee';
  beforeEach(() => {
    invoke.mockReset();
  });

  it('keeps the live event of each mission, under an id that keeps its 36 characters', async () => {
    invoke.mockResolvedValueOnce({ items: [{ id: eventId, revision: 2, changed: false, sync: null, event: normaliseEvent({ kind: 'intervention', title: 'Mission n° 4', start: '2026-05-04T08:00', end: '2026-05-04T12:00' }) }], canManage: true, me: 'boss', role: 'responsable', seenAt: null });
    const events = await missionEvents('p', [MISSION, 'bbbbbbbb-bbbb-4ccc-9ddd-eeeeeeeeeeee']);
    expect([...events.keys()]).toEqual([MISSION]);
    expect(eventId).toHaveLength(36);
    invoke.mockRejectedValueOnce(new Error('hors ligne'));
    expect((await missionEvents('p', [MISSION])).size).toBe(0);
  });

  it('places a new mission as an intervention holding its instructions, moves and cancels an existing one', async () => {
    invoke.mockImplementation(async (_command: string, args: { event: unknown }) => ({ id: eventId, revision: 1, changed: false, sync: null, event: args.event }));
    const m = mission([target('f1')], { instructions: 'Poste 77' });
    await placeInPlanning('p', MISSION, m, CAHIER, { date: '2026-05-04', allDay: false, from: '08:00', to: '10:30' });
    const [command, created] = invoke.mock.calls[0];
    expect(command).toBe('planning_save');
    expect(created).toMatchObject({ id: null, expectedRevision: 0, missionId: MISSION });
    expect(created.event).toMatchObject({ kind: 'intervention', title: 'Mission n° 4', notes: 'Poste 77', start: '2026-05-04T08:00', end: '2026-05-04T10:30', allDay: false, cahierId: CAHIER, assignees: [{ account: AGENT, name: 'Paul MARTIN' }] });

    const existing = { id: eventId, revision: 3, event: { ...created.event, notes: 'modifiée', cancelled: false } };
    await placeInPlanning('p', MISSION, m, CAHIER, { date: '2026-05-06', allDay: true, from: '', to: '' }, existing);
    expect(invoke.mock.calls[1][1]).toMatchObject({ id: eventId, expectedRevision: 3, event: { notes: 'modifiée', start: '2026-05-06', end: '2026-05-06', allDay: true } });
    expect(invoke.mock.calls[1][1]).not.toHaveProperty('missionId');

    await takeOutOfPlanning('p', existing);
    expect(invoke.mock.calls[2][1]).toMatchObject({ id: eventId, event: { cancelled: true, cancelReason: 'Mission annulée' } });
    expect(await takeOutOfPlanning('p', { ...existing, event: { ...existing.event, cancelled: true } })).toBeUndefined();
    expect(invoke).toHaveBeenCalledTimes(3);
  });
});
