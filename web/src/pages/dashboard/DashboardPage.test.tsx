import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../api/authClient';
import type { Project } from '../../api/projects';
import { invoke } from '../../api/transport';
import { DashboardPage } from './DashboardPage';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user: User = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role: 'technician', libraryRights: null };
const project = (name: string, status: Project['status'], extra: Partial<Project> = {}) =>
  ({ id: name, name, number: `N-${name}`, status, role: 'responsable', cahierCount: 2, reserveOpen: 1, faOpen: 3, alertsExpired: 0, details: {}, ...extra }) as Project;
const connection = { tone: 'orange' as const, label: 'Mode local historique', detail: 'Données disponibles sur cet ordinateur', footer: '' };
const actions = () => ({ onNavigate: vi.fn(), onOpenProject: vi.fn(), onOpenPlanning: vi.fn(), onOpenNotebook: vi.fn() });
type Answers = Record<string, (args: { projectId?: string }) => unknown>;
// Each command answers from its row; a command without a row fails, as a command this build does not serve.
const serve = (answers: Answers) =>
  native.mockImplementation(async (command, args) => {
    const answer = answers[command];
    if (!answer) throw new Error(`${command} indisponible`);
    return answer((args ?? {}) as { projectId?: string });
  });
const ownEvent = (id: string, start: string, end: string, title: string) => ({
  id,
  revision: 1,
  changed: false,
  sync: null,
  event: { kind: 'intervention', title, start, end, allDay: false, assignees: [{ account: 'me', name: 'Lucie Garnier' }] },
});
const pad = (n: number) => String(n).padStart(2, '0');
const day = (offset: number) => {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};

beforeEach(() => {
  native.mockReset();
});

describe('the dashboard', () => {
  it('shows only the projects in progress, active first, and reads them again after a synchronisation', async () => {
    let listed = [project('Zèbre', 'preparation'), project('Moussy', 'completed'), project('Roissy', 'archived'), project('Gonesse', 'active', { alertsExpired: 2 })];
    serve({ list_projects: () => listed });
    const act_ = actions();
    render(<DashboardPage user={user} central connection={connection} onConnection={() => undefined} {...act_} />);
    expect(screen.getByText('Préparation de votre journée…')).toBeInTheDocument();
    expect(await screen.findByText('2 chantiers en cours')).toBeInTheDocument();
    // The expired items of the projects in progress; the planning and the rest failed: no data, no broken card.
    expect(screen.getByText('2 échéances dépassées')).toBeInTheDocument();
    expect(screen.getByText('Rien de prévu cette semaine.')).toBeInTheDocument();
    expect(screen.getAllByRole('article').map((card) => card.getAttribute('aria-label'))).toEqual(['Gonesse', 'Zèbre']);
    const gonesse = screen.getByRole('article', { name: 'Gonesse' });
    expect(within(gonesse).getByText('Responsable VT', { exact: false })).toBeInTheDocument();
    expect(within(gonesse).getByText('Échéances dépassées')).toBeInTheDocument();
    expect(within(screen.getByRole('article', { name: 'Zèbre' })).getByText('Périmés')).toBeInTheDocument();
    fireEvent.click(within(gonesse).getByRole('button', { name: /Ouvrir/ }));
    expect(act_.onOpenProject).toHaveBeenCalledWith('Gonesse');

    listed = [project('Moussy', 'active')];
    await act(async () => {
      window.dispatchEvent(new Event('corvantile-business-synced'));
    });
    expect(await screen.findByText('1 chantier en cours')).toBeInTheDocument();
    expect(screen.getAllByRole('article').map((card) => card.getAttribute('aria-label'))).toEqual(['Moussy']);
    expect(native.mock.calls.filter(([command]) => command === 'list_projects')).toHaveLength(2);
    expect(screen.queryByText('2 échéances dépassées')).not.toBeInTheDocument();
    expect(screen.getByText('Rien d’urgent : bonne journée sur les voies.')).toBeInTheDocument();
  });

  it.each<[User['role'], boolean, Project['role'], string | undefined]>([
    ['reader', false, 'responsable', 'Lecteur'],
    ['technician', false, 'responsable', 'Technicien'],
    ['admin', false, 'responsable', 'Administrateur'],
    ['technician', true, 'agent', 'Agent VT'],
    ['technician', true, 'responsable', 'Responsable VT'],
    ['admin', true, 'admin', undefined],
  ])('a %s (central %s, standing %s) reads %s on the tile', async (role, central, standing, shown) => {
    serve({ list_projects: () => [project('Gonesse', 'active', { role: standing })] });
    render(<DashboardPage user={{ ...user, role }} central={central} connection={connection} onConnection={() => undefined} {...actions()} />);
    const tile = await screen.findByRole('article', { name: 'Gonesse' });
    expect(within(tile).getByText(/^N-Gonesse/).textContent).toBe(shown ? `N-Gonesse · ${shown}` : 'N-Gonesse');
  });

  it('draws the week, the missions, the open sheets and the notebooks of a project, each opening its screen with its focus', async () => {
    const unit = { id: 'f1', kind: 'unit', sections: [{ title: '', operations: [{ id: 'a' }, { id: 'b' }] }], records: { a: { value: 'OK' } } };
    const notebook = { id: 'c1', revision: 1, cahier: { kind: 'vt', template: 'ig', state: 'execution', header: { title: 'Poste 77', number: 'CVT-77', indice: '' }, updatedAt: '2026-03-01', generics: [], fiches: [unit] } };
    const sheet = (status: string, blocking: boolean) => ({ id: status, revision: 1, sync: null, fa: { status, blocking } });
    serve({
      list_projects: () => [project('Massy', 'active', { faOpen: 2, cahierCount: 1 }), project('Orly', 'active', { cahierCount: 0, faOpen: 0 })],
      planning_list: ({ projectId }) => ({
        me: 'me',
        canManage: true,
        items: projectId === 'Massy' ? [ownEvent('e2', `${day(2)}T08:00`, `${day(2)}T12:00`, 'Essais PRS'), ownEvent('e1', `${day(0)}T07:30`, `${day(0)}T09:00`, 'Visite de chantier')] : [],
      }),
      list_project_records: () => [],
      fa_list: () => ({ items: [sheet('a_envoyer', true), sheet('envoyee', false), sheet('cloturee', false)], reprises: [] }),
      cahier_vt_list: () => ({ items: [notebook], trash: [], people: [], me: 'me', canCreate: true, role: 'responsable' }),
      mission_list: () => ({
        bound: true,
        manager: false,
        me: 'me',
        saisies: [],
        missions: [{ id: 'm1', active: true, heldElsewhere: false, syncError: null, unsent: false, mission: { number: 4, assignee: 'me', assigneeName: 'Lucie Garnier', state: 'attribuee', targets: [{ cahierId: 'c1', fiche: 'f1' }], updatedAt: '2026-03-01' } }],
      }),
    });
    const act_ = actions();
    render(<DashboardPage user={user} central connection={connection} onConnection={() => undefined} {...act_} />);

    expect(await screen.findByText('1 événement aujourd’hui · 1 FA à envoyer · 1 mission à traiter')).toBeInTheDocument();
    const week = screen.getByRole('region', { name: 'À venir' });
    expect(within(week).getByText('7 prochains jours · 2 événements')).toBeInTheDocument();
    expect(within(week).getAllByText(/Visite de chantier|Essais PRS/).map((title) => title.textContent)).toEqual(['Visite de chantier', 'Essais PRS']);
    fireEvent.click(within(week).getByText('Essais PRS'));
    expect(act_.onOpenPlanning).toHaveBeenCalledWith('Massy', day(2));

    const massy = screen.getByRole('article', { name: 'Massy' });
    expect(within(massy).getByText('50 %')).toBeInTheDocument();
    expect(within(massy).getByText('Aujourd’hui')).toBeInTheDocument();
    expect(within(screen.getByRole('article', { name: 'Orly' })).getByText('Rien de prévu cette semaine')).toBeInTheDocument();
    fireEvent.click(within(massy).getByRole('button', { name: 'Planning' }));
    expect(act_.onOpenPlanning).toHaveBeenLastCalledWith('Massy', day(0));
    fireEvent.click(within(massy).getByRole('button', { name: 'Cahiers VT' }));
    expect(act_.onOpenNotebook).toHaveBeenLastCalledWith('Massy');

    const missions = screen.getByRole('region', { name: 'Missions' });
    expect(within(missions).getByText('1 à traiter')).toBeInTheDocument();
    fireEvent.click(within(missions).getByText('Mission n° 4 · moi'));
    expect(act_.onOpenNotebook).toHaveBeenLastCalledWith('Massy', 'c1');

    const sheets = screen.getByRole('region', { name: 'Fiches d’anomalie' });
    expect(within(sheets).getByText('2 FA en cours')).toBeInTheDocument();
    expect(within(sheets).getByText('1 à envoyer')).toBeInTheDocument();
    expect(within(sheets).getByText('1 bloquante')).toBeInTheDocument();
    fireEvent.click(within(sheets).getByText('Massy'));
    expect(act_.onOpenProject).toHaveBeenLastCalledWith('Massy', 'anomalies');

    // One notebook: the quick access opens it at once.
    fireEvent.click(screen.getByRole('button', { name: /Reprendre un cahier · 1 en cours/ }));
    expect(act_.onOpenNotebook).toHaveBeenLastCalledWith('Massy', 'c1');
    // Without expired or soon-due items the management documents are not read, and there is nothing to renew.
    expect(native.mock.calls.map(([command]) => command)).not.toContain('management_list');
    expect(screen.queryByRole('region', { name: 'Échéances' })).not.toBeInTheDocument();
    expect(screen.queryByText('Tout est à jour')).not.toBeInTheDocument();
  });

  it('lists the qualifications and tools due, names the expired ones on the project card, and leads to an event', async () => {
    const person = (name: string) => ({ name });
    const documents = [
      { id: 'h', revision: 1, sync: null, document: { section: '105.00', title: 'Habilitations', person: person('Léa Martin'), archived: false, versions: [{ extract: { habilitations: [{ libelle: 'H0V', finValidite: '2020-05-04' }, { libelle: 'B0', finValidite: day(10) }] } }] } },
      { id: 't', revision: 1, sync: null, document: { section: '105.01', title: 'Outillage', person: person('Hugo Petit'), archived: false, versions: [{ extract: { appareils: [{ designation: 'Multimètre', dateValidite: day(20) }] } }] } },
    ];
    const essais = ownEvent('e1', `${day(1)}T08:00`, `${day(1)}T12:00`, 'Essais PRS');
    const placed = { ...essais, event: { ...essais.event, posteId: 'i1' } };
    serve({
      list_projects: () => [project('Massy', 'active', { faOpen: 0, cahierCount: 0, alertsExpired: 1, alertsSoon: 2 }), project('Orly', 'active', { faOpen: 0, cahierCount: 0, alertsExpired: 2 })],
      planning_list: ({ projectId }) => ({ me: 'me', canManage: true, items: projectId === 'Massy' ? [placed, ownEvent('e2', `${day(2)}T08:00`, `${day(2)}T09:00`, 'Réunion')] : [] }),
      list_project_records: ({ projectId }) => (projectId === 'Massy' ? [{ id: 'i1', projectId, kind: 'installation', parentId: null, fields: { name: 'PRS Massy', position: '48.73, 2.27' } }] : []),
      // Orly's documents cannot be read: its card falls back on its counter.
      management_list: ({ projectId }) => {
        if (projectId !== 'Massy') throw new Error('refusé');
        return { items: documents, me: 'me', role: 'responsable', canManage: true, ocr: false };
      },
      maps_open: () => {
        throw { code: 'Validation', message: 'Ouverture de Google Maps impossible.' };
      },
    });
    render(<DashboardPage user={user} central connection={connection} onConnection={() => undefined} {...actions()} />);

    expect(await screen.findByText('3 échéances dépassées')).toBeInTheDocument();
    const due = screen.getByRole('region', { name: 'Échéances' });
    expect(within(due).getByText('Habilitations et outillage')).toBeInTheDocument();
    expect(within(due).getAllByRole('listitem').map((row) => row.textContent)).toEqual([
      '1 habilitation périmée' + 'Léa Martin · N-Massy · depuis le 04/05/2020',
      '1 outillage à renouveler' + `Hugo Petit · N-Massy · le ${day(20).split('-').reverse().join('/')}`,
    ]);
    const massy = screen.getByRole('article', { name: 'Massy' });
    expect(within(massy).getByText('Habilitation périmée')).toBeInTheDocument();
    expect(within(massy).getByText('1 habilitation périmée · Léa Martin')).toBeInTheDocument();
    expect(within(massy).queryByText(/voir le Management du chantier/)).not.toBeInTheDocument();
    const orly = screen.getByRole('article', { name: 'Orly' });
    expect(within(orly).getByText('Échéances dépassées')).toBeInTheDocument();
    expect(within(orly).getByText('Habilitations ou outillage périmés (voir le Management du chantier)')).toBeInTheDocument();
    expect(screen.queryByText('Tout est à jour')).not.toBeInTheDocument();

    // Only the event with a place has its directions button; the opener's refusal is shown with the link to open by hand.
    const week = screen.getByRole('region', { name: 'À venir' });
    const [withPlace, withoutPlace] = within(week).getAllByRole('listitem');
    expect(within(withoutPlace).queryByRole('button', { name: 'Itinéraire' })).not.toBeInTheDocument();
    fireEvent.click(within(withPlace).getByRole('button', { name: 'Itinéraire' }));
    expect(native).toHaveBeenLastCalledWith('maps_open', { url: expect.stringMatching(/\/maps\/dir\/\?api=1&destination=48\.73%2C2\.27$/) });
    expect(await screen.findByText(/^Ouverture de Google Maps impossible\. Aucun navigateur n’a pu être ouvert .* copiez ce lien dans votre navigateur : https:\/\/.*destination=48\.73%2C2\.27$/)).toBeInTheDocument();
  });

  it.each<[string, User['libraryRights'], string[]]>([
    ['with the knowledge right', { procedures: true, ns1: true, references: false, knowledge: true }, ['Z.O.R.V.I.N', 'Cahiers', 'Chantiers', 'Mémos']],
    ['without it', { procedures: true, ns1: true, references: true, knowledge: false }, ['Cahiers', 'Chantiers', 'Mémos']],
  ])('offers the quick access tiles in order %s, each opening its page', async (_case, libraryRights, tiles) => {
    serve({ list_projects: () => [] });
    const act_ = actions();
    render(<DashboardPage user={{ ...user, libraryRights }} central connection={connection} onConnection={() => undefined} {...act_} />);
    await screen.findByText('Aucun chantier en cours');
    const quick = within(screen.getByRole('region', { name: 'Accès rapides' }));
    expect(quick.getAllByRole('button').map((tile) => tile.querySelector('strong')?.textContent)).toEqual(tiles);
    fireEvent.click(quick.getByRole('button', { name: /Mes chantiers/ }));
    fireEvent.click(quick.getByRole('button', { name: /Mémos techniques/ }));
    if (libraryRights?.knowledge) fireEvent.click(quick.getByRole('button', { name: /Poser une question/ }));
    expect(act_.onNavigate.mock.calls.map(([page]) => page)).toEqual(libraryRights?.knowledge ? ['Chantiers', 'Mémos', 'Z.O.R.V.I.N'] : ['Chantiers', 'Mémos']);
  });

  it('says all is up to date when no document is due and no sheet is open', async () => {
    serve({
      list_projects: () => [project('Massy', 'active', { faOpen: 0, cahierCount: 0, alertsSoon: 1 })],
      // The counter announced an item that the documents no longer hold.
      management_list: () => ({ items: [], me: 'me', role: 'responsable', canManage: true, ocr: false }),
    });
    render(<DashboardPage user={user} central connection={connection} onConnection={() => undefined} {...actions()} />);
    expect(await screen.findByText('Tout est à jour')).toBeInTheDocument();
    expect(screen.getByText('Aucune habilitation ni aucun outillage périmé, aucune FA en attente.')).toBeInTheDocument();
  });
});
