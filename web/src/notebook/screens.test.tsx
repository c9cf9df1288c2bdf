import { act, cleanup, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CahierAnswer, CahierListing } from '../api/cahierVt';
import type { Company, Project } from '../api/projects';
import { invoke } from '../api/transport';
import { CahierCard } from './CahierCard';
import { draftRecord, initialDraft, stepComplete } from './CahierCreationWizard';
import { CahierEditorPage } from './CahierEditorPage';
import { tabScreens, type TabScreenProps } from './editorTabs';
import { CahierWorkspace } from './CahierWorkspace';
import type { Fiche, Notebook } from './model';
import { trigramKey, usePointerIdentity } from './pointerIdentity';
import { newNotebook } from './words';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const person = (firstName: string, lastName: string, username = 'tech1') => ({ id: 'u1', username, firstName, lastName, role: 'technician' });

const project: Project = {
  createdBy: null,
  id: 'p1',
  name: 'Poste 77 Nord',
  number: 'CH-12',
  companyId: 'c1',
  status: 'active',
  details: { client: 'SNCF Réseau', line: 'Ligne 830000', location: 'Lille', post: 'PRCI 77', manager: 'Jean Dupont', country: 'ma', holderCompanyIds: 'c1, c2', marketNumber: ' M-44 ' },
  revision: 1,
  sheetCount: 0,
  completedCount: 0,
  cahierCount: 0,
  reserveOpen: 0,
  reserveLifted: 0,
  role: 'responsable',
  alertsExpired: 0,
  alertsSoon: 0,
  faOpen: 0,
  faTotal: 0,
};
const company = (id: string, name: string): Company => ({ id, name, logoHash: null, revision: 1, createdBy: null, deletedAt: null, projectCount: 1 });
const companies = [company('c1', 'Signaux Nord'), company('c2', 'Câbles Est')];

function notebook(patch: Partial<Notebook> = {}): Notebook {
  return { kind: 'vt', template: 'ig', ...newNotebook({ title: 'Poste 77', number: 'VT-12' }), creator: 'a1', ...patch } as unknown as Notebook;
}
const answer = (cahier: Notebook, patch: Partial<CahierAnswer> = {}): CahierAnswer => ({
  id: 'n1',
  revision: 1,
  cahier,
  permissions: { creator: true, edition: true, export: true, manager: true, trash: true },
  sync: null,
  issues: [],
  ...patch,
});

beforeEach(() => {
  window.localStorage.clear();
  native.mockImplementation(async (command: string) => (command === 'mission_list' ? NO_MISSIONS : undefined));
});
afterEach(() => {
  // The screens go before the mocks they call are reset: a late effect would call an empty mock.
  cleanup();
  native.mockReset();
  vi.restoreAllMocks();
});

describe('pointerIdentity', () => {
  it.each([
    ['Élodie', 'Martin', 'tech1', 'EMA'],
    ['José', '', 'tech1', 'J'],
    ['', '', 'tech1', 'TEC'],
  ])('gives %j %j the default trigram %s', (first, last, username, visa) => {
    const { result } = renderHook(() => usePointerIdentity(person(first, last, username), 'a1'));
    expect(result.current.visa).toBe(visa);
  });

  it('replaces a stored J-D, reads a stored text as untrusted and survives a failing storage', () => {
    window.localStorage.setItem(trigramKey('u1'), 'J-D');
    const first = renderHook(() => usePointerIdentity(person('Lucie', 'Garnier'), 'a1'));
    expect(first.result.current.visa).toBe('LGA');
    window.localStorage.setItem(trigramKey('u1'), 'AB\u0000C\u001bDEFGHIJKLMNOP');
    const second = renderHook(() => usePointerIdentity(person('Lucie', 'Garnier'), 'a1'));
    expect(second.result.current.visa).toBe('ABCDEFGHIJKL');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('refusé');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('refusé');
    });
    const third = renderHook(() => usePointerIdentity(person('Lucie', 'Garnier'), 'a1'));
    expect(third.result.current.visa).toBe('LGA');
    act(() => third.result.current.setVisa('LUG'));
    expect(third.result.current.visa).toBe('LUG');
    expect(third.result.current.stamp()).toMatchObject({ name: 'GARNIER', visa: 'LUG', signedBy: 'a1', signedName: 'Lucie GARNIER' });
  });

  it('takes the function of the cover-page party of the same name', () => {
    const cover = newNotebook({ responsible: { name: 'LUCIE GARNIER', function: 'Resp VT', date: '', visa: '' } }).header;
    const { result } = renderHook(() => usePointerIdentity(person('Lucie', 'Garnier'), 'a1', cover));
    expect(result.current.role).toBe('Resp VT');
  });
});

describe('creation wizard', () => {
  const user = { firstName: 'Lucie', lastName: 'Garnier' };

  it('drafts the cover page from the project and proposes the market template for "ma"', () => {
    const draft = initialDraft('vt', user, project, companies, 'a1');
    expect(draft.template).toBe('marche');
    expect(draft.header).toMatchObject({ chantier: 'Poste 77 Nord', uo: 'SNCF Réseau', line: 'Ligne 830000', location: 'Lille - PRCI 77', establishment: 'Signaux Nord' });
    expect(draft.header.preparation.name).toBe('LUCIE GARNIER');
    expect(draft.header.responsible).toMatchObject({ name: 'JEAN DUPONT', function: 'Responsable VT' });
    expect(draft.holders.map((holder) => holder.name)).toEqual(['Signaux Nord', 'Câbles Est']);
    expect(initialDraft('vt', user, { ...project, details: { country: 'FR' } }, companies, 'a1').template).toBe('ig');
  });

  it('creates a controls notebook of the market template in phase 2.1, its holders as establishment', () => {
    const draft = { ...initialDraft('controles', user, project, companies, 'a1'), phase: '2.2' as const, manager: 'a2' };
    draft.header = { ...draft.header, title: 'Campagne 76', number: 'K-3' };
    const record = draftRecord('controles', draft, 'a1') as unknown as Notebook;
    expect(record).toMatchObject({ kind: 'controles', template: 'marche', responsible: 'a2', aideMemoire: [] });
    expect(record.header).toMatchObject({ phase: '2.1', market: 'M-44', zone: 'poste', establishment: 'Signaux Nord / Câbles Est', establishmentId: 'c1', logoHash: null });
    expect(record.header.holders).toEqual([
      { companyId: 'c1', name: 'Signaux Nord', logoHash: null },
      { companyId: 'c2', name: 'Câbles Est', logoHash: null },
    ]);
  });

  it('sends the user as manager as null and pre-fills the aide-mémoire of the five-piece template', () => {
    const draft = { ...initialDraft('vt', user, project, companies, 'a1'), template: 'ig' as const };
    const record = draftRecord('vt', draft, 'a1') as unknown as Notebook;
    expect(record.responsible).toBeNull();
    expect('kind' in record).toBe(false);
    expect(record.aideMemoire).toHaveLength(23);
    expect(record.aideMemoire[0].id).toMatch(/^[0-9a-f]{20}$/);
  });

  it.each([
    [0, { title: 'Poste 77', number: 'VT-1' }, 'ig', true],
    [0, { title: ' ', number: 'VT-1' }, 'ig', false],
    [0, { title: 'Poste 77', number: 'VT-1', establishment: ' ' }, 'ig', false],
    [1, { chantier: '  ' }, 'ig', false],
    [2, { title: '' }, 'ig', true],
  ])('step %i with %j on the %s template is complete: %s', (step, header, template, complete) => {
    const draft = { ...initialDraft('vt', user, project, companies, 'a1'), template: template as 'ig' };
    draft.header = { ...draft.header, ...header };
    expect(stepComplete(step, draft)).toBe(complete);
  });

  it('needs at least one holder on the market template', () => {
    const draft = { ...initialDraft('vt', user, project, companies, 'a1'), holders: [] };
    draft.header = { ...draft.header, title: 'Poste 77', number: 'VT-1' };
    expect(stepComplete(0, draft)).toBe(false);
  });
});

describe('CahierCard', () => {
  it('shows 7 of 9 operations pointed as 78 % and the open blocking reserves', () => {
    const ops = Array.from({ length: 9 }, (_, k) => ({ id: `o${k}`, label: '', value: false, applicable: true, tolerance: '', added: false }));
    const fiche = { id: 'f', kind: 'unit', template: 1, templateTitle: '', identification: '', sections: [{ title: '', operations: ops }], records: Object.fromEntries(ops.slice(0, 7).map((op) => [op.id, { value: 'C', name: '', date: '', visa: '' }])) } as Fiche;
    const reserves = [
      { id: 'r1', number: 1, identification: '', observations: '', blocking: true, photos: [] },
      { id: 'r2', number: 2, identification: '', observations: '', photos: [] },
    ];
    render(<CahierCard answer={answer(notebook({ fiches: [fiche], reserves }))} onOpen={vi.fn()} />);
    expect(screen.getByRole('progressbar', { name: 'Pointage 78 %' })).toBeInTheDocument();
    expect(screen.getByText('1 bloquante · 2 ouvertes')).toBeInTheDocument();
    expect(screen.getByText('1 fiche')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Ouvrir le cahier Poste 77' })).toBeInTheDocument();
  });
});

function listing(patch: Partial<CahierListing> = {}): CahierListing {
  return { canCreate: true, items: [], me: 'a1', people: [{ id: 'a1', name: 'Lucie Garnier' }], role: 'responsable', trash: [], ...patch };
}

// The editor page also asks for the project's missions (its "Missions" tab).
const NO_MISSIONS = { bound: false, manager: true, me: 'a1', missions: [], saisies: [] };

function nativeAnswers(answers: Record<string, unknown>) {
  native.mockImplementation(async (command: string) => {
    if (!(command in answers)) throw new Error(`unexpected ${command}`);
    return answers[command];
  });
}

describe('CahierWorkspace', () => {
  it('hides the creation from a reader and offers the trash back with its days left', async () => {
    const trashed = answer(notebook({ trashedAt: '2026-01-01T00:00:00+00:00' }), { daysLeft: 1 });
    nativeAnswers({ list_projects: [project], list_companies: companies, cahier_vt_list: listing({ trash: [trashed] }), company_logo: 'data:,', cahier_vt_restore: trashed });
    render(<CahierWorkspace user={{ ...person('Lucie', 'Garnier'), role: 'reader' }} initialProjectId="p1" />);
    expect(await screen.findByText('Aucun cahier sur ce chantier')).toBeInTheDocument();
    expect(screen.getByText('Le responsable du chantier crée les cahiers.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Nouveau cahier/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Corbeille \(1\)/ }));
    expect(screen.getByText('VT-12-0 · encore 1 jour pour restaurer')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /Restaurer/ }));
    await vi.waitFor(() => expect(native).toHaveBeenCalledWith('cahier_vt_restore', { id: 'n1', expectedRevision: 1 }));
  });

  it('offers « Nouveau cahier » while the listing loads, and withdraws it once the listing refuses a VT agent', async () => {
    let answerListing: (value: unknown) => void = () => {};
    native.mockImplementation(async (command: string) => {
      if (command === 'cahier_vt_list') return new Promise((resolve) => (answerListing = resolve));
      return ({ list_projects: [project], list_companies: companies, company_logo: 'data:,' } as Record<string, unknown>)[command];
    });
    render(<CahierWorkspace user={person('Hugo', 'Petit')} initialProjectId="p1" />);
    expect(await screen.findByRole('heading', { name: project.name })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Nouveau cahier/ })).toBeInTheDocument();
    answerListing(listing({ canCreate: false, role: 'agent', items: [answer(notebook({ state: 'execution' }))] }));
    expect(await screen.findByText('Agent VT')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Nouveau cahier/ })).toBeNull();
  });

  it('searches the projects by name, number and line', async () => {
    nativeAnswers({ list_projects: [project, { ...project, id: 'p2', name: 'Gare Sud', number: 'CH-99', details: {} }], list_companies: companies, company_logo: 'data:,' });
    render(<CahierWorkspace user={person('Lucie', 'Garnier')} />);
    expect(await screen.findByText('Gare Sud')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox', { name: 'Rechercher un chantier' }), { target: { value: '830000' } });
    expect(screen.queryByText('Gare Sud')).toBeNull();
    expect(screen.getByText('Poste 77 Nord')).toBeInTheDocument();
  });
});

describe('CahierEditorPage', () => {
  const props = { actorId: 'a2', project, companies, people: [], onBack: vi.fn(), onChanged: vi.fn(), onReplaced: vi.fn() };

  it('gives a VT agent the agent banner, no lifecycle button and the menu note', () => {
    const agentAnswer = answer(notebook({ state: 'execution' }), { permissions: { creator: false, edition: false, export: false, manager: false, trash: false } });
    render(<CahierEditorPage {...props} user={person('Paul', 'Martin')} answer={agentAnswer} />);
    expect(screen.getByText(/Agent VT : vous ajoutez et remplissez vos fiches/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Clôturer le cahier/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Autres actions/ }));
    const menu = screen.getByRole('menu', { name: 'Autres actions' });
    expect(within(menu).queryAllByRole('menuitem')).toHaveLength(0);
    expect(menu).toHaveTextContent('Agent VT : suppression, clôture, édition suivante et export sont réservés au responsable des VT.');
  });

  it('offers a manager the definitive deletion until the notebook is closed, with what it erases, then leaves the notebook', async () => {
    const purged: unknown[] = [];
    native.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
      if (command === 'mission_list') return NO_MISSIONS;
      if (command === 'cahier_vt_purge_summary') throw { code: 'Storage', message: 'Stockage indisponible' };
      if (command === 'cahier_vt_purge') return void purged.push(args);
      return undefined;
    });
    const onReplaced = vi.fn();
    const withReserves = notebook({ state: 'execution', reserves: [{}, {}] as Notebook['reserves'] });
    const manager = { creator: false, edition: true, export: false, manager: true, trash: false };
    const page = render(<CahierEditorPage {...props} onReplaced={onReplaced} user={person('Lucie', 'Garnier')} answer={answer(withReserves, { permissions: manager })} />);
    fireEvent.click(screen.getByRole('button', { name: /Autres actions/ }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Supprimer définitivement/ }));
    const dialog = screen.getByRole('dialog', { name: 'Supprimer définitivement ce cahier VT ?' });
    // The count failed: the working copy's reserves, no photo, no sheet.
    expect(await within(dialog).findByText('2 réserves')).toBeInTheDocument();
    expect(within(dialog).getByText('0 photo')).toBeInTheDocument();
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Numéro du cahier' }), { target: { value: 'VT-12-0' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Supprimer définitivement' }));
    await vi.waitFor(() => expect(onReplaced).toHaveBeenCalledWith(null));
    expect(purged).toEqual([{ id: 'n1', confirmation: 'VT-12-0' }]);
    page.unmount();

    render(<CahierEditorPage {...props} user={person('Lucie', 'Garnier')} answer={answer(notebook({ state: 'closed' }), { permissions: manager })} />);
    fireEvent.click(screen.getByRole('button', { name: /Autres actions/ }));
    const menu = screen.getByRole('menu', { name: 'Autres actions' });
    expect(within(menu).queryByRole('menuitem', { name: /Supprimer définitivement/ })).toBeNull();
    expect(menu).toHaveTextContent('Seul le créateur du cahier peut le supprimer.');
  });

  it('refuses a trigram that another account signed with in this notebook', () => {
    const signed = { value: 'C', name: 'DURAND', date: '2026-01-02', visa: 'PDU', signedBy: 'a9', signedName: 'Pierre DURAND', signedAt: '' };
    const fiche = { id: 'f', kind: 'unit', template: 1, templateTitle: '', identification: '', sections: [], records: { o1: signed } } as Fiche;
    render(<CahierEditorPage {...props} user={person('Paul', 'Martin')} answer={answer(notebook({ state: 'execution', fiches: [fiche] }))} />);
    fireEvent.change(screen.getByRole('textbox', { name: 'Mon trigramme' }), { target: { value: 'pdu' } });
    expect(screen.getByRole('alert')).toHaveTextContent('Ce trigramme est déjà utilisé par un autre agent de ce cahier.');
    expect(window.localStorage.getItem(trigramKey('u1'))).toBeNull();
    fireEvent.change(screen.getByRole('textbox', { name: 'Mon trigramme' }), { target: { value: 'pma' } });
    expect(window.localStorage.getItem(trigramKey('u1'))).toBe('PMA');
  });

  it('validates the preparation at once, keeping a visa already written', async () => {
    const saved = vi.fn();
    native.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
      if (command === 'mission_list') return NO_MISSIONS;
      if (command !== 'cahier_vt_save') throw new Error(command);
      const cahier = args!.cahier as Notebook;
      saved(cahier);
      return answer(cahier, { revision: 2 });
    });
    const cahier = notebook();
    cahier.header.preparation = { name: 'MARC', function: '', date: '', visa: 'MAR' };
    render(<CahierEditorPage {...props} actorId="a1" user={person('Lucie', 'Garnier')} answer={answer(cahier)} />);
    fireEvent.click(screen.getByRole('button', { name: /Valider la préparation/ }));
    fireEvent.click(screen.getByRole('button', { name: /Valider et passer au pointage/ }));
    await vi.waitFor(() => expect(saved).toHaveBeenCalled());
    expect(saved.mock.calls[0][0].state).toBe('execution');
    expect(saved.mock.calls[0][0].header.preparation).toMatchObject({ visa: 'MAR', name: 'MARC' });
    expect(saved.mock.calls[0][0].header.preparation.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(await screen.findByRole('button', { name: /Clôturer le cahier/ })).toBeInTheDocument();
  });

  it('lets a manager on a bound workstation entrust a fiche from its view, which opens the Missions tab on it', async () => {
    const entrusted: Array<string | undefined> = [];
    const { fiches, missions } = tabScreens;
    tabScreens.fiches = ({ entrustFiche }: TabScreenProps) =>
      entrustFiche ? (
        <button type="button" onClick={() => entrustFiche('f1')}>
          Confier
        </button>
      ) : (
        <p>Rien à confier</p>
      );
    tabScreens.missions = ({ missionFocus }: TabScreenProps) => {
      entrusted.push(missionFocus?.ficheId);
      return <p>Onglet des missions</p>;
    };
    try {
      const fiche = { id: 'f1', kind: 'unit', template: 1, templateTitle: '', identification: '', sections: [], records: {} } as Fiche;
      const opened = answer(notebook({ state: 'execution', fiches: [fiche] }));
      const unbound = render(<CahierEditorPage {...props} actorId="a1" user={person('Lucie', 'Garnier')} answer={opened} />);
      expect(await screen.findByText('Rien à confier')).toBeInTheDocument();
      unbound.unmount();

      native.mockImplementation(async (command: string) => (command === 'mission_list' ? { ...NO_MISSIONS, bound: true } : undefined));
      render(<CahierEditorPage {...props} actorId="a1" user={person('Lucie', 'Garnier')} answer={opened} />);
      fireEvent.click(await screen.findByRole('button', { name: 'Confier' }));
      expect(await screen.findByText('Onglet des missions')).toBeInTheDocument();
      expect(entrusted.at(-1)).toBe('f1');
    } finally {
      Object.assign(tabScreens, { fiches, missions });
    }
  });

  it('saves before leaving, and stays with the banner when that save fails', async () => {
    tabScreens.cover = ({ change }: TabScreenProps) => (
      <button type="button" onClick={() => change((copy) => void (copy.header.title = 'Poste 78'))}>
        Changer le titre
      </button>
    );
    try {
      const onBack = vi.fn();
      let saves = 0;
      native.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
        if (command === 'mission_list') return NO_MISSIONS;
        if (command !== 'cahier_vt_save') return undefined;
        saves += 1;
        if (saves === 1) throw { code: 'Validation', message: 'Le cahier a été modifié ailleurs : rechargez-le.' };
        return answer(args!.cahier as Notebook, { revision: 2 });
      });
      render(<CahierEditorPage {...props} actorId="a1" user={person('Lucie', 'Garnier')} answer={answer(notebook())} onBack={onBack} />);
      expect(screen.getByRole('navigation', { name: 'Pièces du cahier' })).toHaveTextContent('Page de garde');
      fireEvent.click(screen.getByRole('button', { name: 'Changer le titre' }));
      expect(screen.getByRole('status')).toHaveTextContent('Modifications en cours…');
      fireEvent.click(screen.getByRole('button', { name: /Cahiers du chantier/ }));
      expect(await screen.findByText('Le cahier a été modifié ailleurs : rechargez-le.')).toBeInTheDocument();
      expect(onBack).not.toHaveBeenCalled();
      fireEvent.click(screen.getByRole('button', { name: /Cahiers du chantier/ }));
      await vi.waitFor(() => expect(onBack).toHaveBeenCalled());
      expect(native).toHaveBeenLastCalledWith('cahier_vt_save', expect.objectContaining({ expectedRevision: 1, seenActs: null }));
      expect((native.mock.lastCall![1] as { cahier: Notebook }).cahier.header.title).toBe('Poste 78');
    } finally {
      delete tabScreens.cover;
    }
  });
});
