import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { LibraryRights, User } from '../api/authClient';
import { invoke } from '../api/transport';
import { openMemo } from '../memos/memoLinks';
import { AppShell } from './AppShell';
import { pageLabel, pageOffered, quickNavigationRows, shownPage, type Page, type Viewer } from '../platform/navigation';
import { documentaryRights, openReferencePreview, pageAllowed, requestProcedure } from '../platform/rights';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const person = (role: User['role'], libraryRights: LibraryRights | null = null): User => ({
  id: `id-${role}`,
  firstName: 'Camille',
  lastName: 'Moreau',
  username: role,
  role,
  libraryRights,
});
const viewer = (user: User, central = false): Viewer => ({ user, central, rights: documentaryRights(user) });
const ALL: LibraryRights = { procedures: true, ns1: true, references: true, knowledge: true };
const NONE: LibraryRights = { procedures: false, ns1: false, references: false, knowledge: false };

describe('who may open which page', () => {
  it.each<[string, Viewer, Page[], Page[]]>([
    ['a local administrator', viewer(person('admin')), ['Utilisateurs', 'Historique', 'Sauvegardes', 'Entreprises'], []],
    ['a central administrator', viewer(person('admin', ALL), true), ['Entreprises'], ['Utilisateurs', 'Historique', 'Sauvegardes']],
    ['a central technician', viewer(person('technician', ALL), true), [], ['Utilisateurs', 'Historique', 'Sauvegardes', 'Entreprises']],
    ['a local technician', viewer(person('technician')), [], ['Utilisateurs', 'Historique', 'Sauvegardes', 'Entreprises']],
    ['a local reader', viewer(person('reader')), [], ['Utilisateurs', 'Historique', 'Sauvegardes', 'Entreprises']],
  ])('%s', (_, who, admitted, refused) => {
    for (const page of admitted) expect(pageOffered(page, who), page).toBe(true);
    for (const page of refused) expect(pageOffered(page, who), page).toBe(false);
    for (const page of ['Aide', 'Paramètres', 'Tableau de bord', 'Chantiers'] as Page[]) expect(pageOffered(page, who), page).toBe(true);
    expect(quickNavigationRows('entre', who)).toEqual(admitted.includes('Entreprises') ? ['Entreprises'] : []);
  });

  it.each<[string, User | null, LibraryRights]>([
    ['an administrator without library rights has all four', person('admin'), ALL],
    ['a technician without them has procedures and NS1', person('technician'), { ...NONE, procedures: true, ns1: true }],
    ['a reader without them has procedures and NS1', person('reader'), { ...NONE, procedures: true, ns1: true }],
    ['library rights are taken as they are, whatever the role', person('admin', { ...NONE, references: true }), { ...NONE, references: true }],
    ['nobody signed in has none', null, NONE],
  ])('%s', (_, user, rights) => {
    expect(documentaryRights(user)).toEqual(rights);
  });

  it.each<[Page, keyof LibraryRights | null]>([
    ['Z.O.R.V.I.N', 'knowledge'],
    ['Référentiels', 'references'],
    ['Catalogue NS1', 'ns1'],
    ['Modes opératoires', 'procedures'],
    ['Paramètres', null],
    ['Glossaire', null],
  ])('%s needs the right %s', (page, right) => {
    expect(pageAllowed(page, ALL)).toBe(true);
    expect(pageAllowed(page, NONE)).toBe(right === null);
    if (right) expect(pageAllowed(page, { ...NONE, [right]: true })).toBe(true);
  });

  it.each<[string, Page, boolean, Page]>([
    ['a page the rights refuse', 'Référentiels', false, 'Tableau de bord'],
    ['a field page in field mode', 'Paramètres', true, 'Paramètres'],
    ['a desktop page in field mode', 'Chantiers', true, 'Mon travail'],
    ['a page with its screen', 'Aide', false, 'Aide'],
    ['the tools in field mode', 'Outils', true, 'Outils'],
  ])('corrects %s before drawing', (_, page, fieldMode, drawn) => {
    expect(shownPage(page, viewer(person('technician')), fieldMode)).toBe(drawn);
  });

  it('compares the quick navigation query in lower case with its accents', () => {
    expect(pageLabel('Cahiers VT')).toBe('Cahiers VT / Contrôles');
    const admin = viewer(person('admin'));
    expect(quickNavigationRows('PARAM', admin)).toEqual(['Paramètres']);
    expect(quickNavigationRows('parametres', admin)).toEqual([]);
    expect(quickNavigationRows('', viewer(person('technician')))).toEqual(['Mémos', 'Tableau de bord', 'Chantiers', 'Outils', 'Situations géographiques', 'Cahiers VT', 'CDV ITE', 'Catalogue NS1', 'Glossaire', 'Modes opératoires', 'Aide', 'Sécurité', 'Paramètres']);
    expect(quickNavigationRows('cahiers', admin)).toEqual(['Cahiers VT']);
    expect(quickNavigationRows('controles', admin)).toEqual([]);
  });
});

describe('the workspace navigation', () => {
  async function signIn(user: User, storage: Record<string, string> = {}, answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
    localStorage.clear();
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    native.mockReset();
    native.mockImplementation(async (command, args) => {
      if (answers[command]) return answers[command]((args ?? {}) as Record<string, unknown>);
      if (command === 'bootstrap') return { mode: 'legacy-migration', needsSetup: false, version: '1.0.3', schemaVersion: 60 };
      if (command === 'login') return user;
      if (command === 'storage_usage') return { backups: 0, cleanable: 0, items: [], total: 0 };
      if (command === 'list_users' || command === 'audit_history' || command === 'list_projects') return [];
      return null;
    });
    const shell = render(<AppShell />);
    await screen.findByText('Heureux de vous retrouver.');
    fireEvent.change(screen.getByLabelText('Identifiant'), { target: { value: user.username } });
    fireEvent.change(screen.getByLabelText('Mot de passe', { selector: 'input' }), { target: { value: 'une phrase' } });
    fireEvent.click(screen.getByRole('button', { name: /Se connecter/ }));
    // The dashboard greets the user; field mode lands on "Mon travail".
    await screen.findByRole('heading', { level: 1, name: /^(Bonjour|Bonsoir|Mon travail)/ });
    return shell;
  }

  const sidebarEntries = () =>
    within(screen.getByRole('navigation', { name: 'Navigation principale' }))
      .getAllByRole('button')
      .map((entry) => entry.textContent);

  it.each<[User['role'], string[]]>([
    ['admin', ['Z.O.R.V.I.N', 'Tableau de bord', 'Chantiers', 'Entreprises', 'Référentiels', 'Catalogue NS1', 'Glossaire', 'Mémos', 'Modes opératoires', 'Outils', 'Utilisateurs', 'Historique', 'Sauvegardes', 'Aide', 'Sécurité', 'Paramètres']],
    ['technician', ['Tableau de bord', 'Chantiers', 'Catalogue NS1', 'Glossaire', 'Mémos', 'Modes opératoires', 'Outils', 'Aide', 'Sécurité', 'Paramètres']],
    ['reader', ['Tableau de bord', 'Chantiers', 'Catalogue NS1', 'Glossaire', 'Mémos', 'Modes opératoires', 'Outils', 'Aide', 'Sécurité', 'Paramètres']],
  ])('lists for a local %s only the pages it may open', async (role, entries) => {
    await signIn(person(role));
    expect(sidebarEntries()).toEqual(entries);
  });

  it('opens "Entreprises" from the workspace group for an administrator', async () => {
    await signIn(person('admin'), {}, { list_companies: () => [] });
    const workspace = within(screen.getByRole('group', { name: 'ESPACE DE TRAVAIL' }));
    fireEvent.click(workspace.getByRole('button', { name: 'Entreprises' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Entreprises' })).toBeInTheDocument();
    expect(await screen.findByText('Votre répertoire est vide')).toBeInTheDocument();
  });

  it('opens the tools page from the library group and from the field navigation', async () => {
    const desktop = await signIn(person('reader'));
    const library = within(screen.getByRole('group', { name: 'BIBLIOTHÈQUE' }));
    fireEvent.click(library.getByRole('button', { name: 'Outils' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Outils' })).toBeInTheDocument();
    desktop.unmount();

    await signIn(person('technician'), { 'corvantile-terrain': '1' });
    const field = within(screen.getByRole('navigation', { name: 'Navigation terrain' }));
    fireEvent.pointerDown(field.getByRole('button', { name: 'Outils' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Outils' })).toBeInTheDocument();
    expect(field.getByRole('button', { name: 'Outils' })).toHaveAttribute('aria-current', 'page');
  });

  it('opens the memos from the field navigation, and one memo when another screen names it', async () => {
    await signIn(person('technician'), { 'corvantile-terrain': '1' });
    const field = within(screen.getByRole('navigation', { name: 'Navigation terrain' }));
    fireEvent.pointerDown(field.getByRole('button', { name: 'Mémos' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Mémos' })).toBeInTheDocument();

    act(() => openMemo('lampes'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Lampes de signalisation' })).toBeInTheDocument();
    act(() => openMemo('coupures'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Coupures bipolaires' })).toBeInTheDocument();
    // an unknown memo opens the list
    act(() => openMemo('inconnu'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Mémos' })).toBeInTheDocument();
  });

  it('opens "Modes opératoires" on the newest published item a procedure link names, or says it is missing', async () => {
    const item = (id: string, version: string, effectiveAt: string, state = 'published') => ({
      id,
      sha256: 'a'.repeat(64),
      state,
      available: true,
      pinned: false,
      document: { procedureId: 'p', reference: 'INS 313', title: 'Crocodiles', version, family: 'Signaux', effectiveAt, sections: [] },
    });
    const items = [item('old', 'A', '2025-01-01T00:00:00Z'), item('new', 'B', '2026-01-01T00:00:00Z'), item('gone', 'C', '2027-01-01T00:00:00Z', 'withdrawn')];
    const opened = vi.fn((args: Record<string, unknown>) => ({ id: args.revisionId, document: items[1].document, pinned: false, state: 'published' }));
    await signIn(person('technician'), {}, {
      procedure_catalog: () => ({ checkedAt: null, items }),
      procedure_sync: () => ({ checkedAt: null, items }),
      procedure_open: opened,
    });
    act(() => void requestProcedure('ins-313'));
    expect(await screen.findByText('INS 313 · VERSION B')).toBeInTheDocument();
    expect(opened).toHaveBeenCalledWith({ revisionId: 'new' });
    act(() => void requestProcedure('INS-999'));
    expect(await screen.findByText('INS-999 n’est pas disponible dans votre bibliothèque')).toBeInTheDocument();
  });

  it('previews a reference code for a holder of the right, and hands an unknown code to "Référentiels"', async () => {
    const pdf = { id: 'official-f', original_name: 'in00655.pdf', sha256: 'c'.repeat(64), pages: 1, kind: 'document', available: true };
    const library = () => ({
      documents: [{ id: 'official-d', number: 'IN 00655', title: 'Notice', origin: 'official', editions: [{ id: 'official-e', label: '2', files: [pdf] }] }],
    });
    // The first code goes at the first change of the page once the rights
    // admit it, the instant a user's click on a code could come.
    const sent = vi.fn();
    const sender = new MutationObserver(() => openReferencePreview('in00655'));
    const stop = () => {
      sent();
      sender.disconnect();
    };
    window.addEventListener('corvantile:reference', stop, { once: true });
    sender.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
    await signIn(person('admin'), {}, { reference_library: library, read_reference_pdf: () => new Uint8Array([37, 80, 68, 70]) });
    expect(sent).toHaveBeenCalledOnce();
    // The reader is a module of its own, loaded on its first opening: slower than a render on a busy machine.
    expect(await screen.findByRole('dialog', { name: 'Lecteur PDF IN 00655' }, { timeout: 20_000 })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Fermer le lecteur PDF' }));
    act(() => openReferencePreview('NG 12'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Référentiels' })).toBeInTheDocument();
    expect(await screen.findByText('Le référentiel NG 12 n’est pas dans la bibliothèque.')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('opens no preview for a user without the references right', async () => {
    await signIn(person('technician'));
    act(() => {
      window.dispatchEvent(new CustomEvent('corvantile:reference', { detail: 'IN 00655' }));
    });
    await act(() => Promise.resolve());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(vi.mocked(invoke).mock.calls.some(([command]) => command === 'reference_library')).toBe(false);
  });

  it('opens the quick navigation with Ctrl+K and goes to the chosen page', async () => {
    await signIn(person('admin'));
    // The shell listens once its first page's effects have run: the key is sent until the dialog opens.
    const dialog = await waitFor(() => {
      fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
      return screen.getByRole('dialog', { name: 'Navigation rapide' });
    });
    expect(within(dialog).getByLabelText('Rechercher une page')).toHaveFocus();
    fireEvent.change(within(dialog).getByLabelText('Rechercher une page'), { target: { value: 'hist' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Historique' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Historique' })).toBeInTheDocument();
    expect(screen.queryByRole('dialog', { name: 'Navigation rapide' })).not.toBeInTheDocument();
  });

  it.each([
    ['the stored flag', { 'corvantile-terrain': '1' }, true],
    ['another stored value', { 'corvantile-terrain': 'true' }, false],
    ['no stored flag', {}, false],
  ])('field mode from %s survives a reload', async (_, storage, field) => {
    const first = await signIn(person('technician'), storage);
    const onField = () => document.querySelector('.app-frame')?.getAttribute('data-terrain') === 'true';
    expect(onField()).toBe(field);
    expect(screen.queryByRole('navigation', { name: 'Navigation principale' }) === null).toBe(field);
    first.unmount();
    await signIn(person('technician'), storage);
    expect(onField()).toBe(field);
    expect(localStorage.getItem('corvantile-terrain')).toBe(storage['corvantile-terrain' as keyof typeof storage] ?? null);
  });

  it('opens "Sauvegardes" on its placeholder page, whose button leads back to the dashboard', async () => {
    await signIn(person('admin'));
    fireEvent.click(within(screen.getByRole('group', { name: 'GESTION' })).getByRole('button', { name: 'Sauvegardes' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Sauvegardes' })).toBeInTheDocument();
    expect(screen.getByText('Fonctionnalité en préparation')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Retour au tableau de bord' }));
    expect(await screen.findByRole('heading', { level: 1, name: /^(Bonjour|Bonsoir)/ })).toBeInTheDocument();
  });

  describe('the dashboard opens the screens with their focus', () => {
    const massy = { id: 'p1', name: 'Massy', number: 'CH-12', status: 'active', role: 'responsable', cahierCount: 0, faOpen: 0, reserveOpen: 0, reserveLifted: 0, alertsExpired: 0, alertsSoon: 0, sheetCount: 0, details: {}, companyId: null };
    const listing = { items: [], trash: [], people: [], me: 'me', canCreate: true, role: 'responsable' };
    const answers = (projects: unknown[]) => ({
      list_projects: () => projects,
      list_companies: () => [],
      planning_list: () => ({ items: [], me: 'me', canManage: true, role: 'responsable', seenAt: null }),
      list_project_records: () => [],
      cahier_vt_list: () => listing,
      list_ite_sheets: () => [],
      mission_list: () => ({ bound: true, manager: true, me: 'me', missions: [], saisies: [] }),
      project_team: () => ({ members: [], requests: [] }),
    });

    it('opens the project’s notebooks, whose way back leads to the project', async () => {
      await signIn(person('technician'), {}, answers([massy]));
      const card = await screen.findByRole('article', { name: 'Massy' });
      fireEvent.click(within(card).getByRole('button', { name: 'Cahiers VT' }));
      expect(await screen.findByRole('heading', { level: 1, name: 'Massy' })).toBeInTheDocument();
      expect(screen.getByText('CAHIERS VT / CONTRÔLES · CH-12')).toBeInTheDocument();
      fireEvent.click(screen.getByRole('button', { name: 'Retour au chantier' }));
      expect(await screen.findByRole('button', { name: 'Tous les chantiers' })).toBeInTheDocument();
      expect(screen.getByRole('heading', { level: 1, name: 'Massy' })).toBeInTheDocument();
      expect(document.querySelector('.topbar-trail strong')?.textContent).toBe('Chantiers');
    });

    it('opens the planning of the project on the asked date', async () => {
      await signIn(person('technician'), {}, answers([massy]));
      fireEvent.click(within(await screen.findByRole('article', { name: 'Massy' })).getByRole('button', { name: 'Planning' }));
      expect(await screen.findByRole('heading', { level: 1, name: 'Planning' })).toBeInTheDocument();
    });

    it('says so when the project is gone by the time its page opens', async () => {
      let listed = [massy];
      await signIn(person('technician'), {}, { ...answers([]), list_projects: () => listed });
      const card = await screen.findByRole('article', { name: 'Massy' });
      listed = [];
      fireEvent.click(within(card).getByRole('button', { name: /Ouvrir/ }));
      expect(await screen.findByText('Élément introuvable : il a peut-être été supprimé.')).toBeInTheDocument();
      expect(screen.getByRole('heading', { level: 1, name: 'Chantiers' })).toBeInTheDocument();
    });

    it('opens the notebook list of the project, and says so, when the notebook is gone', async () => {
      const notebook = { id: 'c1', revision: 1, cahier: { kind: 'vt', template: 'ig', state: 'execution', header: { title: 'Poste 77', number: '77', indice: '' }, fiches: [], generics: [] } };
      let items = [notebook];
      await signIn(person('technician'), {}, { ...answers([{ ...massy, cahierCount: 1 }]), cahier_vt_list: () => ({ ...listing, items }) });
      const resume = await screen.findByRole('button', { name: /Reprendre un cahier · 1 en cours/ });
      items = [];
      fireEvent.click(resume);
      expect(await screen.findByText('Élément introuvable : il a peut-être été supprimé.')).toBeInTheDocument();
      expect(screen.getByRole('heading', { level: 2, name: 'Aucun cahier sur ce chantier' })).toBeInTheDocument();
    });
  });
});
