import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CahierAnswer } from '../../api/cahierVt';
import type { Project, ProjectRecord } from '../../api/projects';
import { invoke } from '../../api/transport';
import type { DocumentVersion, DocumentView, ManagementListing } from '../../api/management';
import type { ListedMission, Mission, MissionListing } from '../../api/missions';
import { missionEventId, normaliseEvent, type PlanningEvent } from '../../api/planningEvents';
import type { PlanningListing } from '../../api/planning';
import { buildDashboard, notebookPointing, readProject, type ProjectAnswers } from './dashboardData';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const now = new Date(2026, 2, 30, 10, 0); // Monday 30 March 2026, 10:00
const project = (id: string, extra: Partial<Project> = {}) => ({ id, name: id, number: `N-${id}`, status: 'active', cahierCount: 1, faOpen: 0, alertsExpired: 0, alertsSoon: 0, ...extra }) as Project;
const planning = (items: [string, Partial<PlanningEvent>][], me = 'me', canManage = true): PlanningListing => ({
  canManage,
  me,
  role: 'responsable',
  seenAt: null,
  items: items.map(([id, event]) => ({ id, revision: 1, changed: false, sync: null, event: normaliseEvent(event) })),
});
const record = (id: string, kind: ProjectRecord['kind'], fields: Record<string, string>, parentId: string | null = null): ProjectRecord => ({
  id,
  projectId: 'p',
  kind,
  parentId,
  equipmentId: null,
  revision: 1,
  fields,
});

describe('the planning of the seven days', () => {
  const records = [record('s1', 'site', { name: 'Base de Massy' }), record('i1', 'installation', { name: 'PRS Massy', commune: 'Massy' }, 's1'), record('i2', 'installation', { name: '' }, 's1')];
  it.each<[string, Partial<PlanningEvent>, string]>([
    ['its own location first', { location: '  Quai 2  ', posteId: 'i1' }, 'Quai 2'],
    ['else its installation and commune', { posteId: 'i1' }, 'PRS Massy · Massy'],
    ['else the installation’s site', { posteId: 'i2' }, 'Base de Massy'],
    ['else the site it names', { baseId: 's1' }, 'Base de Massy'],
    ['an installation that is gone gives no place', { posteId: 'gone' }, ''],
  ])('an event takes %s', (_, event, place) => {
    const answers: ProjectAnswers[] = [{ project: project('p'), records, planning: planning([['e', { start: '2026-03-31T08:00', end: '2026-03-31T12:00', assignees: [{ account: 'me', name: 'Moi' }], ...event }]]) }];
    expect(buildDashboard(answers, now).upcoming.map((entry) => entry.place)).toEqual([place]);
  });

  // The directions lead to a position (the installation's, else the site's) or else to an address.
  const placed = [
    record('s1', 'site', { name: 'Base de Massy', position: '48.73,2.27', location: 'Massy, avenue Carnot' }),
    record('s2', 'site', { name: 'Base sans position', location: 'Palaiseau' }),
    record('i1', 'installation', { name: 'PRS Massy', commune: 'Massy', position: '48.72,2.26' }, 's1'),
    record('i2', 'installation', { name: 'Poste 3' }, 's1'),
    record('i3', 'installation', { name: 'Poste 4' }, 's2'),
  ];
  it.each<[string, Partial<PlanningEvent>, string | undefined, string]>([
    ['the installation’s position and commune', { posteId: 'i1', location: 'Quai 2' }, '48.72,2.26', 'Massy'],
    ['the parent site’s position and location', { posteId: 'i2' }, '48.73,2.27', 'Massy, avenue Carnot'],
    ['the named site over the installation’s parent', { posteId: 'i3', baseId: 's1' }, '48.73,2.27', 'Massy, avenue Carnot'],
    ['no position but the site’s location', { posteId: 'i3' }, undefined, 'Palaiseau'],
    ['the event’s own location without records', { location: 'Gare de Juvisy' }, undefined, 'Gare de Juvisy'],
    ['nothing at all', {}, undefined, ''],
  ])('an event’s directions take %s', (_, event, position, address) => {
    const answers: ProjectAnswers[] = [
      { project: project('p'), records: placed, planning: planning([['e', { start: '2026-03-31T08:00', end: '2026-03-31T12:00', assignees: [{ account: 'me', name: 'Moi' }], ...event }]]) },
    ];
    const [entry] = buildDashboard(answers, now).upcoming;
    expect([entry.position, entry.address]).toEqual([position, address]);
  });

  it('merges the projects’ events in start order and counts the user’s own events of today', () => {
    const answers: ProjectAnswers[] = [
      { project: project('a'), planning: planning([['a1', { start: '2026-04-02T08:00', end: '2026-04-02T09:00', assignees: [{ account: 'me', name: 'Moi' }] }]]) },
      {
        project: project('b'),
        planning: planning([
          ['b1', { start: '2026-03-29T08:00', end: '2026-03-30T18:00', assignees: [{ account: 'me', name: 'Moi' }] }],
          ['b2', { start: '2026-03-30T14:00', end: '2026-03-30T16:00', assignees: [{ account: 'lea', name: 'Léa' }] }],
        ]),
      },
    ];
    const data = buildDashboard(answers, now);
    expect(data.upcoming.map((entry) => [entry.id, entry.own])).toEqual([
      ['b1', true],
      ['b2', false],
      ['a1', true],
    ]);
    expect(data.summary.eventsToday).toBe(1);
  });
});

describe('the missions to handle', () => {
  const mission = (extra: Partial<Mission> = {}): Mission => ({
    number: 1,
    assignee: 'me',
    assigneeName: 'Moi',
    targets: [{ cahierId: 'c1', fiche: 'f1' }],
    state: 'attribuee',
    createdBy: 'boss',
    createdByName: 'Chef',
    createdAt: '2026-03-01T08:00:00Z',
    updatedAt: '2026-03-20T08:00:00Z',
    ...extra,
  });
  // Mission ids are UUIDs: the planning slot's id has an 8 as fifteenth character.
  const id = (n: number) => `0000000${n}-0000-4000-8000-000000000000`;
  const listed = (n: number, extra: Partial<Mission> = {}, active = true): ListedMission => ({ id: id(n), mission: mission({ number: n, ...extra }), active, heldElsewhere: false, syncError: null, unsent: false });
  const listing = (missions: ListedMission[], manager: boolean): MissionListing => ({ bound: true, manager, me: 'me', missions, saisies: [] });

  it('keeps the active missions of the user, or all of them for the manager, handled first then latest activity first', () => {
    const missions = [
      listed(1, { updatedAt: '2026-03-10T08:00:00Z' }),
      listed(2, { assignee: 'lea', assigneeName: 'Léa' }),
      listed(3, { assignee: 'lea', assigneeName: 'Léa', state: 'transmise', transmission: { at: '2026-03-29T08:00:00Z', saisies: [] } }),
      listed(4, { updatedAt: '2026-03-25T08:00:00Z' }, false),
      listed(5, { targets: [{ cahierId: 'c1', fiche: 'f1', review: { by: 'boss', byName: 'Chef', at: '', decision: 'validee' } }] }),
    ];
    const agent = buildDashboard([{ project: project('p'), missions: listing(missions, false) }], now);
    expect(agent.missions.map((entry) => [entry.number, entry.agent, entry.handle])).toEqual([
      [1, 'moi', true],
      [5, 'moi', false],
    ]);
    const manager = buildDashboard([{ project: project('p'), missions: listing(missions, true) }], now);
    expect(manager.missions.map((entry) => [entry.number, entry.status, entry.handle])).toEqual([
      [3, 'recue', true],
      [1, 'attribuee', true],
      [2, 'attribuee', false],
      [5, 'validee', false],
    ]);
    expect(manager.summary.missions).toBe(2);
    expect(manager.missions.find((entry) => entry.number === 1)?.sheets).toBe(1);
    expect(manager.missions.find((entry) => entry.number === 5)?.sheets).toBe(0);
  });

  it.each<[string, Partial<PlanningEvent>, Mission['state'], boolean]>([
    ['a slot that ended an hour ago', { start: '2026-03-30T07:00', end: '2026-03-30T09:00' }, 'attribuee', true],
    ['a slot that ends in an hour', { start: '2026-03-30T07:00', end: '2026-03-30T11:00' }, 'attribuee', false],
    ['an all-day slot of today (it ends at 23:59)', { start: '2026-03-30', end: '2026-03-30', allDay: true }, 'attribuee', false],
    ['an all-day slot of yesterday', { start: '2026-03-29', end: '2026-03-29', allDay: true }, 'attribuee', true],
    ['a past slot of a transmitted mission', { start: '2026-03-29T07:00', end: '2026-03-29T09:00' }, 'transmise', false],
  ])('%s of a mission %s: late %s', (_, slot, state, late) => {
    const answers: ProjectAnswers[] = [{ project: project('p'), planning: planning([[missionEventId(id(1)), slot]]), missions: listing([listed(1, { state })], false) }];
    const [entry] = buildDashboard(answers, now).missions;
    expect(entry.slot?.start).toBe(slot.start);
    expect(entry.late).toBe(late);
  });
});

describe('the deadlines of the management documents', () => {
  let n = 0;
  const view = (section: string, person: string, extract: Record<string, unknown>, archived = false): DocumentView => ({
    id: `d${(n += 1)}`,
    revision: 1,
    sync: null,
    document: { section, title: `Fiche ${person}`, person: { name: person }, archived, createdBy: '', createdAt: '', versions: [{ extract } as DocumentVersion] },
  });
  const listing = (items: DocumentView[]): ManagementListing => ({ items, me: 'me', role: 'responsable', canManage: true, ocr: false });

  it('reduces the people documents to expired and soon-due items, grouped and counted in the summary', () => {
    const items = [
      view('105.00', 'Léa Martin', {
        // Expired yesterday; due within 30 days; due in 31 days (not listed); suspended since last week (expired).
        habilitations: [
          { libelle: 'H0V', finValidite: '2026-03-29' },
          { libelle: 'B0', finValidite: '2026-04-29' },
          { libelle: 'HE', finValidite: '2026-04-30' },
          { libelle: 'S', finValidite: '2027-01-01', suspension: '2026-03-23' },
        ],
        electriques: [{ symbole: 'B1V', finValidite: '2026-04-15' }],
      }),
      view('105.01', 'Léa Martin', { appareils: [{ designation: 'Clé dynamométrique', dateValidite: '2026-04-10' }] }),
      view('105.01', 'Hugo Petit', { appareils: [{ designation: 'Multimètre', dateValidite: '2026-03-30' }] }),
      view('105.00', 'Ancien', { habilitations: [{ libelle: 'H0V', finValidite: '2020-01-01' }] }, true),
      view('105.02', 'NOG', { habilitations: [{ libelle: 'H0V', finValidite: '2020-01-01' }] }),
    ];
    const data = buildDashboard([{ project: project('p', { alertsExpired: 2, alertsSoon: 4 }), management: listing(items) }], now);
    expect(data.deadlines).toEqual([
      { projectId: 'p', person: 'Léa Martin', kind: 'habilitation', expired: 2, soon: 2, earliest: '2026-03-23' },
      // Due today is not yet expired.
      { projectId: 'p', person: 'Hugo Petit', kind: 'outillage', expired: 0, soon: 1, earliest: '2026-03-30' },
      { projectId: 'p', person: 'Léa Martin', kind: 'outillage', expired: 0, soon: 1, earliest: '2026-04-10' },
    ]);
    expect(data.deadlinesUnread.size).toBe(0);
    expect(data.summary.expired).toBe(2);
  });

  it('counts a project whose documents could not be read by its own counter, and remembers it', () => {
    const data = buildDashboard(
      [
        { project: project('read', { alertsExpired: 5 }), management: listing([view('105.01', 'Hugo', { appareils: [{ dateValidite: '2026-03-01' }] })]) },
        { project: project('failed', { alertsExpired: 3 }) },
        { project: project('quiet') },
      ],
      now,
    );
    expect(data.deadlines.map((group) => [group.projectId, group.expired])).toEqual([['read', 1]]);
    expect([...data.deadlinesUnread]).toEqual(['failed']);
    expect(data.summary.expired).toBe(4);
  });
});

describe('the notebooks’ pointing', () => {
  const generic = { id: 'g', kind: 'generic', sections: [{ title: '', operations: [{ id: 'o1' }, { id: 'o2' }] }] };
  const notebook = (fiches: unknown[], updatedAt = ''): CahierAnswer =>
    ({ id: `c${updatedAt}`, revision: 1, cahier: { kind: 'vt', template: 'ig', state: 'execution', header: { title: 'Poste 77', number: '77', indice: '' }, updatedAt, generics: [generic], fiches } }) as CahierAnswer;

  it('counts unit operations, group cells and material records', () => {
    const unit = { id: 'u', kind: 'unit', sections: [{ title: '', operations: [{ id: 'a' }, { id: 'b' }, { id: 'c' }] }], records: { a: { value: 'OK' }, b: { value: ' ' } } };
    const group = { id: 'gr', kind: 'group', genericId: 'g', installations: [{ id: 'r1', cells: { o1: 'OK', o2: 'OK' } }, { id: 'r2', cells: { o1: '' } }] };
    const surveyed = { id: 'm', kind: 'releve', sections: [], material: [{ id: 'x' }] };
    const empty = { id: 'e', kind: 'releve', sections: [] };
    expect(notebookPointing(notebook([unit]))).toEqual({ pointed: 1, total: 3 });
    expect(notebookPointing(notebook([group]))).toEqual({ pointed: 2, total: 4 });
    expect(notebookPointing(notebook([surveyed, empty]))).toEqual({ pointed: 1, total: 2 });
    expect(notebookPointing(notebook([unit, group, surveyed, empty]))).toEqual({ pointed: 4, total: 9 });
  });

  it('lists the notebooks in use, most recently changed first, the trash left out', () => {
    const listing = { canCreate: true, me: 'me', people: [], role: 'responsable' as const, items: [notebook([], '2026-03-01T08:00:00Z'), notebook([], '2026-03-20T08:00:00Z')], trash: [notebook([], '2026-03-29T08:00:00Z')] };
    expect(buildDashboard([{ project: project('p'), notebooks: listing }], now).cahiers.map((entry) => entry.modified)).toEqual(['2026-03-20T08:00:00Z', '2026-03-01T08:00:00Z']);
  });
});

describe('reading a project', () => {
  beforeEach(() => {
    native.mockReset();
  });

  it.each<[string, Partial<Project>, string[]]>([
    ['with notebooks and open sheets', { cahierCount: 2, faOpen: 1 }, ['planning_list', 'list_project_records', 'fa_list', 'cahier_vt_list', 'mission_list']],
    ['without notebooks or open sheets', { cahierCount: 0, faOpen: 0 }, ['planning_list', 'list_project_records']],
    ['with expired items', { cahierCount: 0, alertsExpired: 1 }, ['planning_list', 'list_project_records', 'management_list']],
    ['with soon-due items', { cahierCount: 0, alertsSoon: 2 }, ['planning_list', 'list_project_records', 'management_list']],
    ['whose notebook count is not known', { cahierCount: null as unknown as number }, ['planning_list', 'list_project_records', 'cahier_vt_list', 'mission_list']],
  ])('calls only what a project %s may hold', async (_, counters, calls) => {
    native.mockResolvedValue({ items: [], reprises: [], missions: [], saisies: [], trash: [] });
    await readProject(project('p', counters));
    expect(native.mock.calls.map(([command]) => command)).toEqual(calls);
  });

  it('takes a failed call as no data for that project, and builds the rest', async () => {
    native.mockImplementation(async (command) => {
      if (command === 'planning_list') throw new Error('refusé');
      if (command === 'fa_list') return { items: [{ id: 'f', revision: 1, sync: null, fa: { status: 'a_envoyer', blocking: true } }], reprises: [] };
      if (command === 'list_project_records') return [];
      throw new Error(`hors ligne ${command}`);
    });
    const answers = await readProject(project('p', { faOpen: 1 }));
    expect(answers.planning).toBeUndefined();
    expect(answers.notebooks).toBeUndefined();
    const data = buildDashboard([answers], now);
    expect(data.upcoming).toEqual([]);
    expect(data.fa).toEqual([{ projectId: 'p', counts: { open: 1, toSend: 1, blocking: 1, toRemind: 0 } }]);
    expect(data.summary).toEqual({ eventsToday: 0, expired: 0, toSend: 1, missions: 0 });
  });
});

describe('the bases of the weather card', () => {
  it('offers the sites and installations with a readable position, labelled with the project’s number or name', () => {
    const answers: ProjectAnswers[] = [
      {
        project: project('A'),
        records: [
          record('s1', 'site', { name: 'Base de Vémars', position: '49.068700,2.566100' }),
          record('s2', 'site', { name: 'Base sans position', position: '' }),
          record('i1', 'installation', { name: 'Poste 13', position: '48.99, 2.56' }, 's1'),
          record('i2', 'installation', { name: 'Poste hors plage', position: '91,2' }, 's1'),
        ],
      },
      { project: project('B', { number: '' }), records: [record('s3', 'site', { name: 'Base de Lyon', position: '45.75,4.85' })] },
    ];
    expect(buildDashboard(answers, now).bases).toEqual([
      { id: 'A/s1', label: 'Base de Vémars · N-A', lat: 49.0687, lng: 2.5661 },
      { id: 'A/i1', label: 'Poste 13 · N-A', lat: 48.99, lng: 2.56 },
      { id: 'B/s3', label: 'Base de Lyon · B', lat: 45.75, lng: 4.85 },
    ]);
  });
});
