import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../api/authClient';
import type { CahierAnswer, CahierRecord } from '../../api/cahierVt';
import type { Company, Project, ProjectRecord } from '../../api/projects';
import { InvokeError, invoke } from '../../api/transport';
import { NotebookExportContext, type NotebookExport } from './notebookExport';
import { ProjectsPage } from './ProjectsPage';
import { forgetSharedRequests } from '../../maps/places';
import { RecordEditor } from './RecordEditor';
import { CentralModeContext } from '../../recovery/useRecoveredState';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user = (role: User['role']): User => ({ id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role, libraryRights: null });
const signalis: Company = { id: 'c1', name: 'Signalis Est', logoHash: null, revision: 1, createdBy: 'u1', deletedAt: null, projectCount: 1 };
const gonesse = {
  id: 'p1',
  name: 'Gonesse',
  number: 'CH-01',
  companyId: 'c1',
  status: 'active',
  details: {},
  revision: 3,
  role: 'admin',
  sheetCount: 2,
  completedCount: 1,
  cahierCount: 0,
  reserveOpen: 0,
  reserveLifted: 0,
  alertsExpired: 0,
  alertsSoon: 0,
  faOpen: 0,
  faTotal: 0,
  createdBy: 'u1',
} as Project;

type Handler = (args: Record<string, unknown>) => unknown;
function serve(handlers: Record<string, Handler>) {
  native.mockImplementation(async (command, args = {}) => {
    const handler = handlers[command];
    if (!handler) throw new InvokeError(`unexpected ${command}`, 'Validation');
    return handler(args);
  });
}
const calls = (command: string) => native.mock.calls.filter(([name]) => name === command).map(([, args]) => args);

beforeEach(() => {
  native.mockReset();
});

describe('the projects page', () => {
  it('offers a reader no creation, no change and no deletion', async () => {
    serve({ list_projects: () => [gonesse], list_companies: () => [signalis], list_project_records: () => [] });
    render(<ProjectsPage user={user('reader')} />);
    fireEvent.click(await screen.findByRole('button', { name: /Ouvrir le dossier/ }));
    await screen.findByRole('heading', { name: 'Gonesse' });
    expect(screen.queryByRole('button', { name: /Créer un chantier/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Modifier le chantier' })).toBeNull();
    expect(screen.queryByRole('button', { name: /Supprimer le chantier/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Ajouter une base/ })).toBeNull();
  });

  it.each([
    ['alone', false, 0],
    ['with a central account', true, 1],
  ])('working %s, brings the shared companies in %d time(s) beside the list; a refusal changes nothing', async (_, central, times) => {
    serve({ list_projects: () => [gonesse], list_companies: () => [signalis] });
    render(
      <CentralModeContext.Provider value={central}>
        <ProjectsPage user={user('admin')} />
      </CentralModeContext.Provider>,
    );
    await screen.findByRole('button', { name: /Ouvrir le dossier/ });
    expect(calls('cloud_sync_companies')).toHaveLength(times);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('refuses a name of spaces before any call, then creates the project with a company made in the editor', async () => {
    const companies = [signalis];
    serve({
      list_projects: () => [],
      list_companies: () => companies,
      save_company: (args) => {
        const saved = { ...signalis, id: 'c2', name: String(args.name) };
        companies.push(saved);
        return saved;
      },
      save_project: () => 'p9',
    });
    render(<ProjectsPage user={user('technician')} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Créer mon premier chantier' }));
    fireEvent.change(screen.getByLabelText('Nom du projet *'), { target: { value: '   ' } });
    fireEvent.change(screen.getByLabelText('Numéro / référence du projet *'), { target: { value: 'CH-09' } });
    fireEvent.click(screen.getByRole('button', { name: 'Générer le chantier' }));
    expect(await screen.findByText('Renseignez le nom et le numéro du projet.')).toBeInTheDocument();
    expect(calls('save_project')).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: 'Ajouter une entreprise' }));
    const editor = screen.getByRole('dialog', { name: 'Ajouter une entreprise' });
    fireEvent.click(within(editor).getByRole('button', { name: 'Enregistrer l’entreprise' }));
    expect(await screen.findByText('Renseignez le nom de l’entreprise.')).toBeInTheDocument();
    expect(calls('save_company')).toEqual([]);
    fireEvent.change(within(editor).getByLabelText('Nom de l’entreprise'), { target: { value: ' Voies Nord ' } });
    fireEvent.click(within(editor).getByRole('button', { name: 'Enregistrer l’entreprise' }));
    await waitFor(() => expect(screen.getByLabelText('Entreprise du chantier')).toHaveValue('c2'));

    fireEvent.change(screen.getByLabelText('Nom du projet *'), { target: { value: 'Vémars' } });
    fireEvent.click(screen.getByRole('button', { name: 'Générer le chantier' }));
    await waitFor(() => expect(calls('save_project')).toHaveLength(1));
    expect(calls('save_company')[0]).toEqual({ id: null, revision: null, name: ' Voies Nord ', logoHash: null });
    expect(calls('save_project')[0]).toEqual({
      input: { id: null, revision: null, name: 'Vémars', number: 'CH-09', companyId: 'c2', status: 'preparation', details: {} },
    });
  });
});

describe('a company saved from the project form', () => {
  it('becomes the project’s company in place of the chosen one, and is offered in its list', async () => {
    const companies = [signalis];
    serve({
      list_projects: () => [gonesse],
      list_companies: () => companies,
      list_project_records: () => [],
      save_company: (args) => {
        const saved = { ...signalis, id: 'c2', name: String(args.name) };
        companies.push(saved);
        return saved;
      },
      save_project: () => 'p1',
    });
    render(<ProjectsPage user={user('admin')} />);
    fireEvent.click(await screen.findByRole('button', { name: /Ouvrir le dossier/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Modifier le chantier' }));
    expect(screen.getByLabelText('Entreprise du chantier')).toHaveValue('c1');
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter une entreprise' }));
    const editor = screen.getByRole('dialog', { name: 'Ajouter une entreprise' });
    fireEvent.change(within(editor).getByLabelText('Nom de l’entreprise'), { target: { value: 'Voies Nord' } });
    fireEvent.click(within(editor).getByRole('button', { name: 'Enregistrer l’entreprise' }));
    await waitFor(() => expect(screen.getByLabelText('Entreprise du chantier')).toHaveValue('c2'));
    expect(within(screen.getByLabelText('Entreprise du chantier')).getAllByRole('option').map((option) => option.textContent)).toContain('Voies Nord');
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le chantier' }));
    await waitFor(() => expect(calls('save_project')).toHaveLength(1));
    expect(calls('save_project')[0]).toMatchObject({ input: { companyId: 'c2' } });
  });
});

describe('the older ITE sheets on the project detail', () => {
  it('reloads the projects as well as the sheets after an attachment', async () => {
    let legacy = [{ id: 's9', title: 'Z7 ancienne', revision: 2, updatedAt: '2025-01-01T00:00:00Z' }];
    serve({
      list_projects: () => [gonesse],
      list_companies: () => [signalis],
      list_project_records: () => [],
      list_ite_sheets: () => legacy,
      attach_ite_sheet: () => ((legacy = []), null),
    });
    render(<ProjectsPage user={user('admin')} />);
    fireEvent.click(await screen.findByRole('button', { name: /Ouvrir le dossier/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Rattacher à ce chantier' }));
    await waitFor(() => expect(calls('list_projects')).toHaveLength(2));
    expect(calls('list_ite_sheets').filter((args) => args?.projectId === null)).toHaveLength(2);
    expect(screen.getByRole('heading', { name: 'Gonesse' })).toBeInTheDocument();
  });
});

describe('the deletion dialog', () => {
  async function openDialog(deletion: Handler) {
    serve({
      list_projects: () => [gonesse],
      list_companies: () => [signalis],
      list_project_records: () => [],
      project_delete_summary: () => ({ cahiers: 0, cahiersClosed: 0, documents: 0, plans: 0, sheets: 2, sources: 0 }),
      delete_project: deletion,
    });
    render(<ProjectsPage user={user('admin')} />);
    fireEvent.click(await screen.findByRole('button', { name: /Ouvrir le dossier/ }));
    fireEvent.click(await screen.findByRole('button', { name: /Supprimer le chantier/ }));
    const dialog = screen.getByRole('dialog', { name: 'Supprimer définitivement ce chantier ?' });
    await within(dialog).findByText(/^Sur ce poste : 2 fiches/);
    return dialog;
  }

  it('needs the number exactly, shows a refusal for a retry, and holds against Escape while it runs', async () => {
    let finish: () => void = () => undefined;
    let attempt = 0;
    const dialog = await openDialog(() => {
      attempt += 1;
      if (attempt === 1) throw new InvokeError('Le chantier a changé ou le numéro saisi est incorrect. Actualisez la liste.', 'Session');
      return new Promise((resolve) => (finish = () => resolve(null)));
    });
    const field = within(dialog).getByLabelText('Saisissez le numéro du chantier pour confirmer.');
    expect(field).toHaveFocus();
    const submit = within(dialog).getByRole('button', { name: 'Supprimer définitivement' });
    fireEvent.change(field, { target: { value: 'CH-01 ' } });
    expect(submit).toBeDisabled();
    fireEvent.change(field, { target: { value: 'CH-01' } });
    expect(within(dialog).getByText('Numéro confirmé')).toBeInTheDocument();
    fireEvent.click(submit);
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Le chantier a changé ou le numéro saisi est incorrect.');

    fireEvent.click(submit);
    await within(dialog).findByRole('button', { name: 'Suppression…' });
    fireEvent.keyDown(field, { key: 'Escape' });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Supprimer définitivement ce chantier ?' })).toBeInTheDocument();
    expect(calls('delete_project')).toEqual([
      { id: 'p1', revision: 3, confirmation: 'CH-01' },
      { id: 'p1', revision: 3, confirmation: 'CH-01' },
    ]);
    const synced = vi.fn();
    window.addEventListener('corvantile-business-synced', synced);
    await act(async () => finish());
    await screen.findByRole('heading', { level: 1, name: 'Chantiers' });
    window.removeEventListener('corvantile-business-synced', synced);
    expect(synced).toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows the summary failure and still deletes; Escape closes it when idle, wherever the focus is', async () => {
    serve({
      list_projects: () => [gonesse],
      list_companies: () => [signalis],
      list_project_records: () => [],
      project_delete_summary: () => {
        throw new InvokeError('indisponible', 'Storage');
      },
    });
    render(<ProjectsPage user={user('admin')} />);
    fireEvent.click(await screen.findByRole('button', { name: /Ouvrir le dossier/ }));
    fireEvent.click(await screen.findByRole('button', { name: /Supprimer le chantier/ }));
    const dialog = screen.getByRole('dialog');
    await within(dialog).findByText('Le récapitulatif est indisponible. Fermez puis rouvrez cette fenêtre pour réessayer.');
    // Where the focus falls when a pressed button is disabled: the page itself.
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('the copies offered before a deletion', () => {
  const notebook = (id: string, cahier: Partial<CahierRecord>, header: Partial<CahierRecord['header']> = {}): CahierAnswer => ({
    id,
    revision: 1,
    cahier: { kind: 'vt', template: 'ig', state: 'execution', ...cahier, header: { title: '', number: '', indice: '', ...header } },
  });
  const listing = {
    canCreate: true,
    me: 'u1',
    people: [],
    role: 'admin',
    items: [
      notebook('n1', { template: 'marche', state: 'closed' }, { title: 'Poste 77', number: ' VT-12 ', indice: ' 2 ' }),
      notebook('n2', { kind: 'controles' }, { title: 'Campagne 76', number: 'K-3', indice: ' ' }),
    ],
    trash: [notebook('n3', { state: 'archived' }, { title: 'Ancien poste', number: 'VT-9', indice: '0' })],
  };
  const summary = () => ({ cahiers: 3, cahiersClosed: 1, documents: 0, plans: 0, sheets: 0, sources: 0 });

  async function dialogWith(list: Handler, exportNotebook: NotebookExport | null, deletion: Handler = () => null) {
    serve({
      list_projects: () => [gonesse],
      list_companies: () => [signalis],
      list_project_records: () => [],
      project_delete_summary: summary,
      cahier_vt_list: list,
      delete_project: deletion,
    });
    render(
      <NotebookExportContext.Provider value={exportNotebook}>
        <ProjectsPage user={user('admin')} />
      </NotebookExportContext.Provider>,
    );
    fireEvent.click(await screen.findByRole('button', { name: /Ouvrir le dossier/ }));
    fireEvent.click(await screen.findByRole('button', { name: /Supprimer le chantier/ }));
    const dialog = screen.getByRole('dialog', { name: 'Supprimer définitivement ce chantier ?' });
    await within(dialog).findByText(/^Sur ce poste : 3 cahiers, dont 1 clôturé · 0 fiche/);
    return dialog;
  }

  it('lists the notebooks in use then the trash, each with its reference and closed mark', async () => {
    const dialog = await dialogWith(() => listing, vi.fn());
    const section = await within(dialog).findByRole('region', { name: 'Conserver une trace' });
    expect(within(section).getByText('Enregistrez chaque cahier complet avant la suppression : il ne pourra plus être récupéré ensuite.')).toBeInTheDocument();
    const rows = within(section).getAllByRole('listitem');
    expect(rows.map((row) => [row.querySelector('strong')?.textContent, row.querySelector('.muted')?.textContent])).toEqual([
      ['Cahier VT Poste 77', 'VT-12-2 · Marché Maroc'],
      ['Cahier de contrôles Campagne 76', 'K-3'],
      ['Cahier VT Ancien poste', 'VT-9-0 · corbeille'],
    ]);
    expect(rows.map((row) => within(row).queryByText('Clôturé') !== null)).toEqual([true, false, true]);
    expect(calls('cahier_vt_list')).toEqual([{ projectId: 'p1' }]);
  });

  it('runs one export at a time, shows its failure below the list, and locks while the deletion runs', async () => {
    let finish: (failure?: Error) => void = () => undefined;
    const exportNotebook = vi.fn<NotebookExport>(
      () => new Promise<string | null>((resolve, reject) => (finish = (failure) => (failure ? reject(failure) : resolve('PDF enregistré : /srv/ancien poste.pdf')))),
    );
    let deleted: () => void = () => undefined;
    const dialog = await dialogWith(() => listing, exportNotebook, () => new Promise((resolve) => (deleted = () => resolve(null))));
    const section = await within(dialog).findByRole('region', { name: 'Conserver une trace' });
    const buttons = () => within(section).getAllByRole('button');
    expect(buttons().map((button) => button.textContent)).toEqual(['PDF', 'Excel', 'PDF', 'Excel', 'PDF', 'Excel']);

    fireEvent.click(within(section).getByRole('button', { name: 'Excel : Cahier de contrôles Campagne 76' }));
    expect(buttons().map((button) => button.textContent)).toEqual(['PDF', 'Excel', 'PDF', '…', 'PDF', 'Excel']);
    expect(buttons().every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    expect(exportNotebook).toHaveBeenCalledWith(listing.items[1], expect.objectContaining({ id: 'p1', number: 'CH-01' }), 'all', 'excel');
    await act(async () => finish(new InvokeError('Enregistrement annulé : le fichier est ouvert ailleurs.', 'Storage')));
    expect(within(section).getByRole('alert')).toHaveTextContent('Enregistrement annulé : le fichier est ouvert ailleurs.');
    expect(buttons().some((button) => (button as HTMLButtonElement).disabled)).toBe(false);

    fireEvent.click(within(section).getByRole('button', { name: 'PDF : Cahier VT Ancien poste' }));
    expect(exportNotebook).toHaveBeenLastCalledWith(listing.trash[0], expect.anything(), 'all', 'save');
    await act(async () => finish());
    expect(within(section).queryByRole('alert')).toBeNull();
    expect(within(section).getByRole('status')).toHaveTextContent('PDF enregistré : /srv/ancien poste.pdf');

    fireEvent.change(within(dialog).getByLabelText('Saisissez le numéro du chantier pour confirmer.'), { target: { value: 'CH-01' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Supprimer définitivement' }));
    await within(dialog).findByRole('button', { name: 'Suppression…' });
    expect(buttons().every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    expect(exportNotebook).toHaveBeenCalledTimes(2);
    await act(async () => deleted());
  });

  it.each([
    ['the project has no notebook', () => ({ ...listing, items: [], trash: [] }), true],
    ['the list is refused', () => Promise.reject(new InvokeError('Chantier non autorisé.', 'Forbidden')), true],
    ['no export is offered', () => listing, false],
  ])('shows no section when %s', async (_case, list, withExport) => {
    const dialog = await dialogWith(list, withExport ? vi.fn() : null);
    await waitFor(() => expect(calls('cahier_vt_list')).toHaveLength(withExport ? 1 : 0));
    expect(within(dialog).queryByRole('region', { name: 'Conserver une trace' })).toBeNull();
    expect(within(dialog).queryByRole('alert')).toBeNull();
  });
});

describe('the project team on the project screens', () => {
  const team = { role: 'responsable', members: [{ id: 'a1', name: 'Léa Roux', role: 'agent', state: 'active' }], requests: [], offline: false };
  const region = (name: string) => screen.findByRole('region', { name });

  it('opens the proposal form at once on a project just generated, and not on one opened from the list', async () => {
    const list = [gonesse];
    serve({
      list_projects: () => list,
      list_companies: () => [signalis],
      list_project_records: () => [],
      project_team: () => team,
      save_project: () => {
        list.push({ ...gonesse, id: 'p2', name: 'Vémars', number: 'CH-02' });
        return 'p2';
      },
    });
    render(<ProjectsPage user={user('technician')} />);
    fireEvent.click(await screen.findByRole('button', { name: /Ouvrir le dossier/ }));
    const opened = await region('Équipe VT');
    await within(opened).findByText('Léa Roux');
    expect(within(opened).getByRole('button', { name: /Ajouter un agent VT/ })).toBeInTheDocument();
    expect(within(opened).queryByText('Proposer un agent VT')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Tous les chantiers' }));
    fireEvent.click(await screen.findByRole('button', { name: /Créer un chantier/ }));
    fireEvent.change(screen.getByLabelText('Nom du projet *'), { target: { value: 'Vémars' } });
    fireEvent.change(screen.getByLabelText('Numéro / référence du projet *'), { target: { value: 'CH-02' } });
    fireEvent.click(screen.getByRole('button', { name: 'Générer le chantier' }));
    await screen.findByRole('heading', { level: 1, name: 'Vémars' });
    const generated = await region('Équipe VT');
    expect(within(generated).getByText('Proposer un agent VT')).toBeInTheDocument();
    expect(within(generated).queryByRole('button', { name: /Ajouter un agent VT/ })).toBeNull();
    expect(calls('project_team')).toContainEqual({ projectId: 'p2' });
  });

  it('shows the team of the project being changed as « Agents VT », and no team while creating', async () => {
    serve({ list_projects: () => [gonesse], list_companies: () => [signalis], list_project_records: () => [], project_team: () => team });
    render(<ProjectsPage user={user('technician')} />);
    fireEvent.click(await screen.findByRole('button', { name: /Ouvrir le dossier/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Modifier le chantier' }));
    const embedded = await region('Agents VT');
    await within(embedded).findByText('Léa Roux');
    expect(embedded).not.toHaveClass('card');
    expect(calls('project_team')).toContainEqual({ projectId: 'p1' });

    fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Tous les chantiers' }));
    fireEvent.click(await screen.findByRole('button', { name: /Créer un chantier/ }));
    await screen.findByRole('heading', { name: 'Créer un chantier' });
    expect(screen.queryByRole('region', { name: 'Agents VT' })).toBeNull();
    expect(screen.getByText(/Une fois le chantier généré, vous proposerez vos agents VT/)).toBeInTheDocument();
  });
});

describe('the choice of a project for ITE', () => {
  it('retitles the list, and chooses the project opened or created instead of opening its detail', async () => {
    const list = [gonesse];
    serve({
      list_projects: () => list,
      list_companies: () => [signalis],
      save_project: () => {
        list.push({ ...gonesse, id: 'p2', name: 'Vémars', number: 'CH-02' });
        return 'p2';
      },
    });
    const chosen = vi.fn();
    render(<ProjectsPage user={user('technician')} onChooseForIte={chosen} />);
    expect(screen.getByRole('heading', { level: 1, name: 'Choisir un chantier pour ITE' })).toBeInTheDocument();
    expect(screen.getByText('Chaque zone ITE appartient à un chantier. Créez un projet ou ouvrez un chantier existant.')).toBeInTheDocument();
    expect(screen.queryByRole('heading', { level: 1, name: 'Chantiers' })).toBeNull();
    fireEvent.click(await screen.findByRole('button', { name: /Ouvrir le dossier/ }));
    expect(chosen).toHaveBeenLastCalledWith(gonesse);
    expect(screen.queryByRole('button', { name: 'Tous les chantiers' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: /Créer un chantier/ }));
    fireEvent.change(screen.getByLabelText('Nom du projet *'), { target: { value: 'Vémars' } });
    fireEvent.change(screen.getByLabelText('Numéro / référence du projet *'), { target: { value: 'CH-02' } });
    fireEvent.click(screen.getByRole('button', { name: 'Générer le chantier' }));
    await waitFor(() => expect(chosen).toHaveBeenCalledTimes(2));
    expect(chosen).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'p2', number: 'CH-02' }));
    expect(screen.getByRole('heading', { level: 1, name: 'Choisir un chantier pour ITE' })).toBeInTheDocument();
  });
});

describe('the site and installation editor', () => {
  const site: ProjectRecord = { id: 's1', projectId: 'p1', kind: 'site', parentId: null, equipmentId: null, revision: 1, fields: { name: 'Base de Vémars' } };
  const post: ProjectRecord = { id: 'i1', projectId: 'p1', kind: 'installation', parentId: 's1', equipmentId: null, revision: 2, fields: { name: 'Poste 13', type: 'PRCI' } };

  it('filters the kilometre point as typed, keeps a fifth type, and keeps the editor open on a refusal', async () => {
    serve({
      save_project_record: () => {
        throw new InvokeError('Cet élément a changé. Rechargez-le.', 'Validation');
      },
    });
    const saved = vi.fn();
    render(<RecordEditor record={post} records={[site, post]} onSaved={saved} onClose={() => undefined} />);
    expect(screen.getByRole('button', { name: 'PRCI' })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.change(screen.getByLabelText('PK'), { target: { value: '13 + 700 m' } });
    expect(screen.getByLabelText('PK')).toHaveValue('13+700');
    fireEvent.click(screen.getByRole('button', { name: /Ajouter un centre/ }));
    fireEvent.change(screen.getByLabelText('Nom du centre'), { target: { value: 'LGV KM Centre 456' } });
    fireEvent.change(screen.getByLabelText('Base de rattachement'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Cet élément a changé. Rechargez-le.');
    expect(saved).not.toHaveBeenCalled();
    expect(screen.getByLabelText('PK')).not.toBeDisabled();
    const [sent] = calls('save_project_record') as { input: ProjectRecord }[];
    expect(sent.input).toMatchObject({ id: 'i1', parentId: null, equipmentId: null, revision: 2, fields: { name: 'Poste 13', type: 'PRCI', pk: '13+700' } });
    expect(JSON.parse(sent.input.fields.centres)).toEqual([{ id: expect.stringMatching(/^[0-9a-f-]{8}$/), n: 'LGV KM Centre 456', pk: '', de: '', a: '' }]);
  });

  it('saves the chosen suggestion as the base’s address and position', async () => {
    forgetSharedRequests();
    serve({
      maps_embed_key: () => 'clé',
      maps_autocomplete: () => ({ items: [{ placeId: 'g1', text: 'Gare de Vémars, France', main: 'Gare de Vémars', secondary: 'France' }] }),
      maps_place: () => ({ address: 'Place de la Gare, 95470 Vémars', lat: 49.0687, lng: 2.5661 }),
      save_project_record: () => null,
    });
    const saved = vi.fn();
    render(<RecordEditor record={site} records={[site]} area={{ code: 'FR', name: 'France' }} onSaved={saved} onClose={() => undefined} />);
    fireEvent.change(screen.getByRole('combobox', { name: 'Adresse' }), { target: { value: 'Gare de Vé' } });
    fireEvent.click(await screen.findByText('Gare de Vémars'));
    await screen.findByText('localisée');
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(saved).toHaveBeenCalled());
    const [sent] = calls('save_project_record') as { input: ProjectRecord }[];
    expect(sent.input.fields).toMatchObject({ name: 'Base de Vémars', location: 'Place de la Gare, 95470 Vémars', position: '49.068700,2.566100' });
  });

  it.each([
    ['the commune in the area', { commune: ' Moussy ' }, { position: '48.1,2.1', location: 'Rue de la Gare' }, 'q=Moussy%2C%20France&zoom=14'],
    ['else the site’s position', {}, { position: '48.1,2.1', location: 'Rue de la Gare' }, 'q=48.1%2C2.1&zoom=14'],
    ['else the site’s address', {}, { location: 'Rue de la Gare' }, 'q=Rue%20de%20la%20Gare&zoom=14'],
    ['else the area alone', {}, {}, 'q=France&zoom=5'],
  ])('looks for an unplaced post at %s', async (_, postFields, siteFields, query) => {
    forgetSharedRequests();
    serve({ maps_embed_key: () => 'clé' });
    const base = { ...site, fields: { ...site.fields, ...siteFields } };
    render(<RecordEditor record={{ ...post, fields: { ...post.fields, ...postFields } }} records={[base, post]} area={{ code: 'FR', name: 'France' }} onSaved={() => undefined} onClose={() => undefined} />);
    const frame = await screen.findByTitle(/^Carte — /);
    expect(frame.getAttribute('src')).toContain(`&${query}&`);
  });
});
