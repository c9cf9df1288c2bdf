import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import type { Project } from '../api/projects';
import { invoke } from '../api/transport';
import { PlanningPage } from './PlanningPage';
import { MonthView } from './PlanningViews';
import type { PlanningListing } from '../api/planning';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user: User = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role: 'reader', libraryRights: null };
const project = { id: 'p1', name: 'Massy', number: 'CH-12', companyId: null, status: 'active', details: {} } as unknown as Project;
const today = new Date();
const day = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;

function answer(listing: Partial<PlanningListing>, team?: unknown, folder?: unknown) {
  const calls: string[] = [];
  native.mockImplementation(async (command: string) => {
    calls.push(command);
    if (command === 'planning_list')
      return {
        canManage: false,
        me: 'u1',
        role: 'agent',
        seenAt: null,
        items: [{ id: 'e1', revision: 2, changed: true, sync: null, event: { kind: 'reunion', title: 'Réunion de chantier', start: `${day}T14:00`, end: `${day}T15:00`, createdBy: 'x', createdAt: 'y' } }],
        ...listing,
      };
    if (command === 'planning_seen') return null;
    if (command === 'project_team' && team) return team;
    if (command === 'management_list' && folder) return folder;
    if (command === 'list_project_records')
      return [
        { id: 'site-1', kind: 'site', parentId: null, fields: { name: 'Base de Vémars', commune: 'Vémars', position: '49.06,2.56' } },
        { id: 'poste-1', kind: 'installation', parentId: 'site-1', fields: { name: 'Poste 12', commune: 'Versailles' } },
      ];
    if (command === 'cahier_vt_list') return { items: [{ id: 'nb-1', cahier: { header: { title: 'Cahier du poste 12' } } }] };
    if (command === 'fa_list') return { items: [{ id: 'fa-1', revision: 1, fa: { number: 7, subject: 'Lampe', status: 'ouverte' } }], reprises: [] };
    if (command === 'maps_open') return null;
    throw new Error('not served');
  });
  return calls;
}

describe('the planning page', () => {
  beforeEach(() => {
    native.mockReset();
  });

  it('lists, then records the visit, and shows a reader the event read-only', async () => {
    const calls = answer({});
    render(<PlanningPage user={user} project={project} onBack={() => undefined} />);
    await screen.findByText('CH-12 · 1 modification depuis votre dernière visite');
    await waitFor(() => expect(calls.filter((call) => call.startsWith('planning_'))).toEqual(['planning_list', 'planning_seen']));
    expect(screen.queryByRole('button', { name: 'Nouvel événement' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Congé / absence' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Copier la semaine' })).toBeNull();
    fireEvent.click(screen.getAllByRole('button', { name: /Réunion de chantier/ })[0]);
    const dialog = await screen.findByRole('dialog', { name: 'Réunion de chantier' });
    expect(within(dialog).getByText('Aucun agent affecté')).toBeInTheDocument();
    expect(within(dialog).queryByRole('button', { name: 'Enregistrer' })).toBeNull();
    expect(within(dialog).queryByRole('button', { name: 'Retirer' })).toBeNull();
  });

  it('on a bound workstation without team, says so in the dialog and refuses to save', async () => {
    answer({ canManage: true, me: 'central-account', role: 'responsable', items: [] });
    render(<PlanningPage user={{ ...user, role: 'technician' }} project={project} onBack={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Nouvel événement' }));
    const dialog = await screen.findByRole('dialog', { name: 'Nouvel événement' });
    expect(within(dialog).getByText(/^Aucun membre dans l’équipe VT du chantier/)).toBeInTheDocument();
    fireEvent.change(within(dialog).getByLabelText('Intitulé *'), { target: { value: 'Visite' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    expect(await within(dialog).findByText('Affectez au moins un agent à l’événement.')).toBeInTheDocument();
    expect(within(dialog).getByText('Un champ à compléter avant d’enregistrer.')).toBeInTheDocument();
    expect(native.mock.calls.some(([command]) => command === 'planning_save')).toBe(false);
  });
});

describe('the planning page in month view', () => {
  beforeEach(() => {
    native.mockReset();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2027, 0, 1, 10, 0));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("lists the events of the grid's days before the month, not those before the grid", async () => {
    const event = (id: string, title: string, date: string) => ({ id, revision: 1, changed: false, sync: null, event: { kind: 'reunion', title, start: `${date}T14:00`, end: `${date}T15:00`, createdBy: 'x', createdAt: 'y' } });
    answer({ items: [event('e1', 'Réunion du 31', '2026-12-31'), event('e2', 'Réunion du 27', '2026-12-27'), event('e3', 'Réunion du 4', '2027-01-04')] as unknown as PlanningListing['items'] });
    const { container } = render(<PlanningPage user={user} project={project} onBack={() => undefined} />);
    await screen.findByText('janvier 2027');
    const chips = (label: string) => {
      const cell = [...container.querySelectorAll('.planning-month-day')].find((day) => day.querySelector(`[aria-label="${label}"]`));
      return [...cell!.querySelectorAll('.planning-chip-text')].map((chip) => chip.textContent);
    };
    await waitFor(() => expect(chips('lundi 4 janvier')).toEqual(['14:00 Réunion du 4']));
    expect(chips('jeudi 31 décembre')).toEqual(['14:00 Réunion du 31']);
    expect(screen.queryByText(/Réunion du 27/)).toBeNull();
  });
});

describe('the read-only view of an event', () => {
  beforeEach(() => {
    native.mockReset();
  });

  it('opens the linked notebook, the anomaly sheets and the itinerary to the site of a poste without position', async () => {
    const linked = { kind: 'intervention', title: 'Essais du poste 12', start: `${day}T08:00`, end: `${day}T12:00`, baseId: 'site-1', posteId: 'poste-1', cahierId: 'nb-1', faIds: ['fa-1'], createdBy: 'x', createdAt: 'y' };
    answer({ items: [{ id: 'e1', revision: 1, changed: false, sync: null, event: linked }] as unknown as PlanningListing['items'] });
    const opened = vi.fn();
    render(<PlanningPage user={user} project={project} onBack={() => undefined} onOpenFolder={opened} />);
    fireEvent.click((await screen.findAllByRole('button', { name: /Essais du poste 12/ }))[0]);
    const dialog = await screen.findByRole('dialog', { name: 'Essais du poste 12' });
    fireEvent.click(await within(dialog).findByRole('button', { name: 'Ouvrir' }));
    expect(opened).toHaveBeenLastCalledWith('notebooks', 'nb-1');
    fireEvent.click(await within(dialog).findByRole('button', { name: 'Ouvrir les FA' }));
    expect(opened).toHaveBeenLastCalledWith('anomalies');
    fireEvent.click(await within(dialog).findByRole('button', { name: 'Itinéraire Google Maps' }));
    await waitFor(() => expect(native.mock.calls.filter(([command]) => command === 'maps_open').map(([, args]) => String((args as { url: string }).url))).toEqual([expect.stringContaining('destination=49.06%2C2.56')]));
  });
});

describe('the planning page on a bound workstation with a project team', () => {
  beforeEach(() => {
    native.mockReset();
  });

  it('offers the team members as agents and in the filter, without the one taken off the project', async () => {
    const members = [
      { id: 'central-account', name: 'Anne Martin', role: 'responsable', state: 'active' },
      { id: 'acc-karim', name: 'Karim Haddad', role: 'agent', state: 'active' },
      { id: 'acc-marc', name: 'Marc Petit', role: 'agent', state: 'removed' },
    ];
    answer({ canManage: true, me: 'central-account', role: 'responsable', items: [] }, { role: 'responsable', members, requests: [], offline: false });
    render(<PlanningPage user={{ ...user, role: 'technician' }} project={project} onBack={() => undefined} />);
    const filter = await screen.findByRole('combobox', { name: 'Agent' });
    await waitFor(() => expect(within(filter).getAllByRole('option').map((option) => option.textContent)).toEqual(['Toute l’équipe', 'Mon planning', 'Karim Haddad']));
    fireEvent.click(screen.getByRole('button', { name: 'Nouvel événement' }));
    const dialog = await screen.findByRole('dialog', { name: 'Nouvel événement' });
    expect(within(dialog).queryByText(/^Aucun membre dans l’équipe VT du chantier/)).toBeNull();
    expect(within(dialog).getByText('Karim Haddad')).toBeInTheDocument();
    expect(within(dialog).queryByText('Marc Petit')).toBeNull();
  });

  it('checks the interventions against the habilitation sheets of the management folder', async () => {
    const members = [
      { id: 'central-account', name: 'Anne Martin', role: 'responsable', state: 'active' },
      { id: 'acc-karim', name: 'Karim Haddad', role: 'agent', state: 'active' },
    ];
    const sheet = (person: unknown, extract: unknown, archived = false) => ({
      id: `d-${JSON.stringify(person)}`,
      revision: 1,
      sync: null,
      document: { section: '105.00', title: 'Habilitations', person, archived, createdBy: 'x', createdAt: 'y', versions: [{ id: 'v1', extract }] },
    });
    const event = (id: string, kind: string, account: string, name: string, hours = ['08:00', '12:00']) => ({
      id,
      revision: 1,
      changed: false,
      sync: null,
      event: { kind, title: `${kind} ${name}`, start: `${day}T${hours[0]}`, end: `${day}T${hours[1]}`, assignees: [{ account, name }], createdBy: 'x', createdAt: 'y' },
    });
    answer(
      { canManage: true, me: 'central-account', role: 'responsable', items: [event('e1', 'intervention', 'acc-karim', 'Karim Haddad'), event('e2', 'intervention', 'central-account', 'Anne Martin'), event('e3', 'reunion', 'central-account', 'Anne Martin', ['14:00', '15:00'])] as unknown as PlanningListing['items'] },
      { role: 'responsable', members, requests: [], offline: false },
      {
        items: [
          // Karim's sheet names him without his account, in another order and case.
          sheet({ name: 'HADDAD karim' }, { habilitations: [{ libelle: 'H0V', finValidite: '2001-03-04' }], electriques: [{ symbole: ' B1V ', finValidite: '' }] }),
          sheet({ accountId: 'central-account', name: 'Anne Martin' }, { habilitations: [{ libelle: 'S1', finValidite: '2001-01-01' }] }, true),
        ],
      },
    );
    render(<PlanningPage user={{ ...user, role: 'technician' }} project={project} onBack={() => undefined} />);
    const panel = await screen.findByRole('region', { name: '2 points à vérifier ce mois-ci' });
    // An empty validity date never expires; Anne's only sheet is archived; a meeting needs no qualification.
    expect(within(panel).getByText(/Karim Haddad : H0V périmée depuis le 04\/03$/)).toBeInTheDocument();
    expect(within(panel).getByText(/Anne Martin : aucune habilitation enregistrée dans le dossier Qualité$/)).toBeInTheDocument();
  });
});

describe('the month view', () => {
  it.each([
    ['its first day', new Date(2026, 11, 1)],
    ['a day past its second week', new Date(2026, 11, 19, 15, 30)],
    ['its last day', new Date(2026, 11, 31)],
  ])('given %s, shows the whole month from the Monday of its first week', (_, month) => {
    render(<MonthView month={month} items={[]} issues={new Map()} canManage={false} now={month} onOpen={() => undefined} onCreate={() => undefined} onOpenWeek={() => undefined} />);
    const days = screen.getAllByRole('button', { name: /^(lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche)/i }).map((day) => day.textContent);
    expect(days).toHaveLength(42);
    expect(days.slice(0, 3)).toEqual(['30', '1', '2']);
    expect(days.indexOf('31', 2)).toBe(31);
  });

  // Leave first, then by start; equal starts keep the planning's order; an
  // event over several days shows on each; one whose dates do not read, nowhere.
  const event = (id: string, kind: string, title: string, start: string, end: string) => ({
    id,
    revision: 1,
    changed: false,
    sync: null,
    event: { kind, title, start, end, allDay: !start.includes('T'), cancelled: false, location: '', assignees: [], notes: '', createdBy: 'x', createdAt: 'y' },
  });
  const items = [
    event('a', 'intervention', 'Visite', '2026-12-02T10:00', '2026-12-02T11:00'),
    event('b', 'reunion', 'Réunion', '2026-12-02T08:00', '2026-12-02T09:00'),
    event('c', 'conge', 'Congé', '2026-12-01', '2026-12-03'),
    event('d', 'intervention', 'Même heure', '2026-12-02T08:00', '2026-12-02T08:30'),
    event('e', 'intervention', 'Nuit', '2026-12-02T22:00', '2026-12-03T06:00'),
    event('f', 'intervention', 'Illisible', '2026-12-02T07:00', '2026-12-02T25:00'),
    event('g', 'absence', 'Absence', '2026-12-03', '2026-12-03'),
  ] as unknown as PlanningListing['items'];
  it.each([
    ['mardi 1 décembre', ['Congé'], null],
    ['mercredi 2 décembre', ['Congé', '08:00 Réunion', '08:00 Même heure'], '+ 2 autres'],
    ['jeudi 3 décembre', ['Congé', 'Absence', '… Nuit'], null],
    ['vendredi 4 décembre', [], null],
  ])('on %s lists its events in order', (label, chips, more) => {
    const { container } = render(<MonthView month={new Date(2026, 11, 1)} items={items} issues={new Map()} canManage={false} now={new Date(2026, 11, 1)} onOpen={() => undefined} onCreate={() => undefined} onOpenWeek={() => undefined} />);
    const cell = [...container.querySelectorAll('.planning-month-day')].find((day) => day.querySelector(`[aria-label="${label}"]`));
    expect([...cell!.querySelectorAll('.planning-chip-text')].map((chip) => chip.textContent)).toEqual(chips);
    expect(cell!.querySelector('.planning-more')?.textContent ?? null).toBe(more);
  });
});
