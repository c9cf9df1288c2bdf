import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { invoke, listen } from '../api/transport';
import { currentReference, setCurrentReference } from '../references/currentReference';
import { ACCESS_EVENT, AppShell, type CentralSignInProps } from './AppShell';

vi.mock('../api/transport', async (original) => ({
  ...(await original<typeof import('../api/transport')>()),
  invoke: vi.fn(),
  listen: vi.fn(),
}));
// The screens as the shell drives them: what each was handed, and the actions it offers.
vi.mock('../pages/dashboard/DashboardPage', () => ({
  DashboardPage: ({ onOpenNotebook }: { onOpenNotebook: (projectId: string, notebookId?: string) => void }) => (
    <section>
      <h1>Bonjour Camille</h1>
      <button type="button" onClick={() => onOpenNotebook('p-1', 'n-1')}>
        Ouvrir le cahier
      </button>
    </section>
  ),
}));
vi.mock('../notebook/CahierWorkspace', () => ({
  CahierWorkspace: ({ initialProjectId }: { initialProjectId?: string }) => <h1>Cahiers du chantier {initialProjectId ?? 'aucun'}</h1>,
}));
vi.mock('../assistant/AssistantPage', () => ({
  AssistantPage: ({ active, onOpenNs1 }: { active: boolean; onOpenNs1: (id: string) => void }) =>
    active ? (
      <button type="button" onClick={() => onOpenNs1('row-7')}>
        Voir la ligne NS1
      </button>
    ) : null,
}));
vi.mock('../ns1/Ns1CataloguePage', () => ({
  Ns1CataloguePage: ({ active, focusRow }: { active: boolean; focusRow?: { id: string } }) =>
    active ? <h1>Catalogue NS1 · {focusRow ? `ligne ${focusRow.id}` : 'aucune ligne'}</h1> : null,
}));
const native = vi.mocked(invoke);
const subscribe = vi.mocked(listen);

const admin: User = { id: 'u-admin', firstName: 'Camille', lastName: 'Moreau', username: 'cmoreau', role: 'admin', libraryRights: null };

afterEach(() => {
  native.mockReset();
  subscribe.mockReset();
});

function answer(mode: string, more: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  subscribe.mockResolvedValue(() => undefined);
  native.mockImplementation(async (command, args) => {
    if (more[command]) return more[command]((args ?? {}) as Record<string, unknown>);
    if (command === 'bootstrap') return { mode, needsSetup: false, version: '1.0.3', schemaVersion: 60 };
    if (command === 'login') return admin;
    if (command === 'list_projects') return [];
    if (command === 'updates_profile_ready') return { show: false };
    return null;
  });
}

async function signInLocally() {
  await screen.findByText('Heureux de vous retrouver.');
  fireEvent.change(screen.getByLabelText('Identifiant'), { target: { value: admin.username } });
  fireEvent.change(screen.getByLabelText('Mot de passe', { selector: 'input' }), { target: { value: 'une phrase' } });
  fireEvent.click(screen.getByRole('button', { name: /Se connecter/ }));
  await screen.findByRole('heading', { level: 1, name: 'Bonjour Camille' });
}

const sidebar = (page: string) => within(screen.getByRole('navigation', { name: 'Navigation principale' })).getByRole('button', { name: page });
const lock = async () => {
  fireEvent.click(screen.getByRole('button', { name: 'Verrouiller la session' }));
  await screen.findByText('Heureux de vous retrouver.');
};

describe('what a session leaves to the next one', () => {
  it('forgets the reference being read when the user signs out', async () => {
    answer('legacy-migration');
    render(<AppShell />);
    await signInLocally();
    setCurrentReference({ id: 'ref-1', number: 'IN 00655', title: 'Notice', version: 'V3', sha256: 'a'.repeat(64) });
    await lock();
    expect(currentReference()).toBeNull();
  });

  it('opens the NS1 catalogue of a new session on no row', async () => {
    answer('legacy-migration');
    render(<AppShell />);
    await signInLocally();
    fireEvent.click(sidebar('Z.O.R.V.I.N'));
    fireEvent.click(await screen.findByRole('button', { name: 'Voir la ligne NS1' }));
    expect(await screen.findByRole('heading', { name: 'Catalogue NS1 · ligne row-7' })).toBeInTheDocument();
    await lock();
    await signInLocally();
    fireEvent.click(sidebar('Catalogue NS1'));
    expect(await screen.findByRole('heading', { name: 'Catalogue NS1 · aucune ligne' })).toBeInTheDocument();
  });
});

describe('a changed project access and the open notebooks project', () => {
  type Change = { refreshRequired?: boolean; deniedProjectIds?: string[] };
  const CentralSignIn = ({ onReady }: CentralSignInProps) => (
    <button type="button" onClick={() => onReady({ user: admin, offline: false })}>
      Entrer
    </button>
  );

  it.each<[string, Change, 'granted' | 'refused' | null, string]>([
    ['a denied project is closed without a probe', { deniedProjectIds: ['p-1'] }, null, 'aucun'],
    ['a refresh of every access closes it', { refreshRequired: true }, null, 'aucun'],
    ['another denied project leaves it open, unprobed', { deniedProjectIds: ['p-2'] }, null, 'p-1'],
    ['a change naming no project probes it and keeps it when granted', {}, 'granted', 'p-1'],
    ['a change naming no project closes it when the probe is refused', {}, 'refused', 'aucun'],
  ])('%s', async (_, change, probe, shown) => {
    const probed = vi.fn(() => (probe === 'refused' ? Promise.reject({ code: 'Forbidden', message: 'Chantier non autorisé' }) : { expiresAt: null }));
    answer('cloud', { project_knowledge_access: probed });
    render(<AppShell centralSignIn={(props) => <CentralSignIn {...props} />} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Entrer' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Ouvrir le cahier' }));
    await screen.findByRole('heading', { name: 'Cahiers du chantier p-1' });
    await waitFor(() => expect(subscribe).toHaveBeenCalledWith(ACCESS_EVENT, expect.any(Function)));
    const accessChanged = subscribe.mock.calls.find(([event]) => event === ACCESS_EVENT)![1] as (payload: Change) => void;
    await act(async () => accessChanged(change));
    expect(await screen.findByRole('heading', { name: `Cahiers du chantier ${shown}` })).toBeInTheDocument();
    expect(probed.mock.calls).toEqual(probe ? [[{ projectId: 'p-1' }]] : []);
  });
});
