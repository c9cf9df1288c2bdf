import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import type { CentralStatus } from '../api/cloud';
import { invoke } from '../api/transport';
import { AppShell } from './AppShell';
import { forgetAutomaticRestoreForTests, RECONNECT_MESSAGE, restoreFailure } from './centralSignIn';
import { CentralSignInScreen } from './CentralSignInScreen';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user: User = { id: 'p1', firstName: 'Anne', lastName: 'Martin', username: 'p1', role: 'technician', libraryRights: null };
const north = { id: 'o1', name: 'Atelier Nord' };
const south = { id: 'o2', name: 'Chantier Sud-Est' };
const principal = (organizations = [north]) => ({ id: 'p1', displayName: 'Anne Martin', role: 'TECHNICIAN', organizations });

type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer>;

function answer(command: string, args?: Record<string, unknown>) {
  const handler = answers[command];
  return handler ? handler(args) : null;
}

const calls = (command: string) => native.mock.calls.filter(([name]) => name === command);
const refusal = (message: string) => () => Promise.reject({ code: 'Session', message });

function show(props: Partial<{ intent: 'resume' | 'reconnect'; reason: string }> = {}) {
  const onReady = vi.fn();
  const view = render(<CentralSignInScreen intent={props.intent ?? 'resume'} reason={props.reason ?? ''} onReady={onReady} />);
  return { onReady, ...view };
}

const button = (name: string | RegExp) => screen.findByRole('button', { name });
const buttonNames = () =>
  within(screen.getByRole('region', { name: /Connexion à Corvantile Studio|Choisissez votre espace/ }))
    .getAllByRole('button')
    .map((element) => element.textContent?.trim());

beforeEach(() => {
  localStorage.clear();
  forgetAutomaticRestoreForTests();
  native.mockReset();
  native.mockImplementation(async (command, args) => answer(command, args as Record<string, unknown> | undefined));
  answers = {
    cloud_device_unlock: () => false,
    cloud_known_account: () => null,
    // The workspace's update centre asks once for the release-notes prompt.
    updates_profile_ready: () => ({ notes: '', show: false, version: '1.0.3' }),
  };
});
afterEach(() => vi.useRealTimers());

describe('a failed restore', () => {
  it.each([
    ['the device revoked by the administrator (the words are apart)', 'Cet appareil a été révoqué par l’administrateur : ses données ont été effacées.', true],
    ['a session refused by the platform', 'Accès révoqué ou session refusée par la plateforme.', true],
    ['a refused authorisation', 'Autorisation refusée', true],
    ['a session to authenticate again', 'La session centrale doit être réauthentifiée.', true],
    ['capital letters', 'SESSION RÉVOQUÉE', true],
    ['a revoked device', 'Appareil révoqué. Les données restent conservées.', false],
    ['the vault of the profile', 'Coffre du profil indisponible', false],
    ['a keychain that refuses', 'Le trousseau a refusé la lecture', false],
    ['a restore already running', 'Connexion déjà en cours', false],
  ])('%s', (_, text, reconnect) => {
    expect(restoreFailure(text)).toEqual({ reconnect, message: reconnect ? RECONNECT_MESSAGE : text });
  });
});

describe('the central sign-in screen', () => {
  it('without a known account offers the sign-in first, then the stored session', async () => {
    show();
    await button('Continuer avec ma session enregistrée');
    expect(buttonNames()).toEqual(['Se connecter', 'Continuer avec ma session enregistrée']);
    expect(screen.queryByText('Compte connu sur cet appareil')).not.toBeInTheDocument();
    expect(screen.getByRole('img', { name: 'Corvantile Studio' })).toBeInTheDocument();
  });

  it('with a known account and no device unlock offers the manual restore first and runs nothing by itself', async () => {
    answers.cloud_known_account = () => ({ displayName: 'Anne Martin' });
    answers.cloud_restore = () => ({ user, offline: false, principal: principal() });
    const { onReady } = show();
    const restore = await button('Continuer avec ce compte');
    expect(screen.getByText('Compte connu sur cet appareil')).toBeInTheDocument();
    expect(screen.getByText('Anne Martin')).toBeInTheDocument();
    expect(buttonNames()).toEqual(['Continuer avec ce compte', 'Se connecter avec un autre compte']);
    expect(restore).toHaveClass('button-primary');
    expect(restore).toBeEnabled();
    expect(calls('cloud_restore')).toHaveLength(0);
    fireEvent.click(restore);
    await waitFor(() => expect(onReady).toHaveBeenCalledWith(expect.objectContaining({ user })));
  });

  it('with a device unlock restores by itself once per page load, and not when the shell gives a reason', async () => {
    answers.cloud_device_unlock = () => true;
    answers.cloud_known_account = () => ({ displayName: 'Anne Martin' });
    answers.cloud_restore = refusal('Connexion déjà en cours');
    const first = show();
    await button('Déverrouiller');
    await waitFor(() => expect(calls('cloud_restore')).toHaveLength(1));
    first.unmount();
    show();
    await button('Déverrouiller');
    expect(calls('cloud_restore')).toHaveLength(1);

    forgetAutomaticRestoreForTests();
    show({ reason: 'Session centrale requise' });
    await screen.findAllByRole('button', { name: 'Déverrouiller' });
    expect(calls('cloud_restore')).toHaveLength(1);
  });

  it('turns a refused session into the reconnection mode, whose button opens the sign-in', async () => {
    answers.cloud_known_account = () => ({ displayName: 'Anne Martin' });
    answers.cloud_restore = refusal('Accès révoqué ou session refusée par la plateforme.');
    answers.cloud_login = () => ({ offline: false, principal: principal() });
    show();
    fireEvent.click(await button('Continuer avec ce compte'));
    expect(await screen.findByText(RECONNECT_MESSAGE)).toBeInTheDocument();
    expect(screen.getByText(/Votre session centrale doit être renouvelée\./)).toBeInTheDocument();
    fireEvent.click(await button('Se reconnecter au compte central'));
    expect(await screen.findByRole('heading', { name: 'Choisissez votre espace' })).toBeInTheDocument();
    expect(calls('cloud_restore')).toHaveLength(1);
    expect(calls('cloud_login')).toHaveLength(1);
  });

  it('shows a revoked device unchanged and stays out of the reconnection mode', async () => {
    answers.cloud_restore = refusal('Appareil révoqué. Les données restent conservées.');
    show();
    fireEvent.click(await button('Continuer avec ma session enregistrée'));
    expect(await screen.findByText('Appareil révoqué. Les données restent conservées.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Continuer avec ma session enregistrée' })).toBeEnabled();
  });

  it('starts the sign-in when the restore answers that one is required', async () => {
    answers.cloud_restore = () => ({ offline: true, loginRequired: true, principal: null });
    answers.cloud_login = () => ({ user, offline: false, principal: principal() });
    const { onReady } = show();
    fireEvent.click(await button('Continuer avec ma session enregistrée'));
    await waitFor(() => expect(onReady).toHaveBeenCalledWith(expect.objectContaining({ user })));
    expect(calls('cloud_login')).toHaveLength(1);
  });

  it('in the reconnection intent the restore button signs in at once', async () => {
    answers.cloud_login = () => ({ offline: false, principal: principal() });
    show({ intent: 'reconnect' });
    fireEvent.click(await button('Se reconnecter au compte central'));
    await screen.findByRole('heading', { name: 'Choisissez votre espace' });
    expect(calls('cloud_restore')).toHaveLength(0);
  });

  it.each<[string, CentralStatus, string | null]>([
    ['the only organisation', { offline: false, principal: principal([north]) }, 'o1'],
    ['the current organisation among several', { offline: true, organization: 'o2', principal: principal([north, south]) }, 'o2'],
    ['none among several', { offline: false, organization: 'o3', principal: principal([north, south]) }, null],
  ])('preselects %s', async (_, pending, chosen) => {
    answers.cloud_login = () => pending;
    answers.cloud_select_organization = (args) => ({ user, offline: false, organization: args?.organization, principal: pending.principal });
    const { onReady } = show();
    fireEvent.click(await button('Se connecter'));
    const open = await button('Ouvrir mon espace');
    expect(screen.getByText(pending.offline ? 'Hors ligne' : 'En ligne')).toBeInTheDocument();
    if (!chosen) {
      expect(open).toBeDisabled();
      fireEvent.change(screen.getByRole('combobox', { name: 'Organisation' }), { target: { value: 'o1' } });
    }
    expect(open).toBeEnabled();
    fireEvent.click(open);
    await waitFor(() => expect(onReady).toHaveBeenCalled());
    expect(calls('cloud_select_organization').map(([, args]) => args)).toEqual([{ organization: chosen ?? 'o1' }]);
  });

  it('takes down the missing-key refusal once the key is restored from the recovery dialog', async () => {
    const missingKey = 'Clé du profil absente. Récupération requise ; aucun remplacement automatique.';
    answers.cloud_login = () => ({ offline: false, principal: principal([north]) });
    answers.cloud_select_organization = refusal(missingKey);
    answers.cloud_key_restore = () => true;
    show();
    fireEvent.click(await button('Se connecter'));
    fireEvent.click(await button('Ouvrir mon espace'));
    expect(await screen.findByText(missingKey)).toBeInTheDocument();

    fireEvent.click(await button('Restaurer une clé de profil'));
    fireEvent.change(screen.getByLabelText('Phrase de récupération'), { target: { value: 'une phrase longue et personnelle' } });
    fireEvent.click(screen.getByRole('button', { name: 'Choisir le fichier .cvkey' }));
    expect(await screen.findByText('Clé restaurée. Fermez cette fenêtre puis ouvrez votre espace.')).toBeInTheDocument();
    expect(screen.queryByText(missingKey)).not.toBeInTheDocument();
  });

  it('shows the one organisation by name, and a principal without one gets no open button', async () => {
    answers.cloud_login = () => ({ offline: false, principal: principal([north]) });
    const one = show();
    fireEvent.click(await button('Se connecter'));
    expect(await screen.findByText('Atelier Nord')).toBeInTheDocument();
    expect(screen.queryByRole('combobox')).not.toBeInTheDocument();
    one.unmount();

    answers.cloud_login = () => ({ offline: false, principal: principal([]) });
    show();
    fireEvent.click(await button('Se connecter'));
    expect(await screen.findByText('Aucune organisation affectée')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Ouvrir mon espace/ })).not.toBeInTheDocument();
  });

  it('shows the progress while signing in, and "Annuler" cancels it', async () => {
    let fail: (reason: unknown) => void = () => undefined;
    answers.cloud_login = () => new Promise((_, reject) => (fail = reject));
    answers.cloud_cancel = () => {
      fail({ code: 'Session', message: 'Connexion annulée ou expirée' });
      return null;
    };
    show();
    fireEvent.click(await button('Se connecter'));
    expect(await screen.findByText('Connexion sécurisée en cours')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Connexion en cours…' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Continuer avec ma session enregistrée' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    expect(await screen.findByText('Connexion annulée ou expirée')).toBeInTheDocument();
    expect(calls('cloud_cancel')).toHaveLength(1);
    expect(screen.queryByText('Connexion sécurisée en cours')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Se connecter' })).toBeEnabled();
  });

  it('says so when "Annuler" is refused, the sign-in still running', async () => {
    answers.cloud_login = () => new Promise(() => undefined);
    answers.cloud_cancel = () => Promise.reject({ code: 'Storage', message: 'Annulation impossible : réessayez.' });
    show();
    fireEvent.click(await button('Se connecter'));
    fireEvent.click(await screen.findByRole('button', { name: 'Annuler' }));
    expect(await screen.findByText('Annulation impossible : réessayez.')).toBeInTheDocument();
    expect(screen.getByText('Connexion sécurisée en cours')).toBeInTheDocument();
  });

  it.each<[string, unknown, string | null]>([
    ['its failure', { error: 'Connexion refusée par le fournisseur' }, 'Connexion refusée par le fournisseur'],
    ['a failure without text', {}, 'Connexion impossible'],
    ['its view with a user', { view: { user, offline: false, principal: principal() } }, null],
  ])('takes up a sign-in left running, with %s', async (_, resumed, message) => {
    answers.cloud_login_resume = () => resumed;
    const { onReady } = show();
    if (message) expect(await screen.findByText(message)).toBeInTheDocument();
    else await waitFor(() => expect(onReady).toHaveBeenCalledWith(expect.objectContaining({ user })));
  });

  it('shows the reason until it is closed, and an action failure in its place', async () => {
    answers.cloud_restore = refusal('Coffre du profil indisponible');
    show({ reason: 'Session centrale requise' });
    expect(await screen.findByText('Session centrale requise')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Fermer la notification' }));
    expect(screen.queryByText('Session centrale requise')).not.toBeInTheDocument();
    fireEvent.click(await button('Continuer avec ma session enregistrée'));
    expect(await screen.findByText('Coffre du profil indisponible')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Fermer la notification' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('shows the pending account with the local photo first, else the initial of its name', async () => {
    localStorage.setItem('corvantile-photo:p1', 'data:image/jpeg;base64,AAAA');
    answers.cloud_login = () => ({ offline: false, principal: { ...principal(), photo: 'data:image/jpeg;base64,BBBB' } });
    const withPhoto = show();
    fireEvent.click(await button('Se connecter'));
    await screen.findByText('Compte connecté');
    expect(withPhoto.container.querySelector('img.central-avatar')).toHaveAttribute('src', 'data:image/jpeg;base64,AAAA');
    withPhoto.unmount();

    localStorage.clear();
    answers.cloud_login = () => ({ offline: false, principal: { ...principal(), displayName: 'élodie Brun' } });
    const initial = show();
    fireEvent.click(await button('Se connecter'));
    await screen.findByText('Compte connecté');
    expect(initial.container.querySelector('.central-avatar')).toHaveTextContent(/^É$/);
  });
});

describe('the shell in central mode', () => {
  beforeEach(() => {
    answers.bootstrap = () => ({ mode: 'cloud', needsSetup: false, version: '1.0.3', schemaVersion: 60 });
    answers.storage_usage = () => ({ backups: 0, cleanable: 0, items: [], total: 0 });
  });

  const shell = () => render(<AppShell centralSignIn={(props) => <CentralSignInScreen {...props} />} />);

  it('opens the dashboard once the organisation is chosen', async () => {
    answers.cloud_login = () => ({ offline: false, principal: principal() });
    answers.cloud_select_organization = () => ({ user, offline: false, principal: principal() });
    shell();
    fireEvent.click(await button('Se connecter'));
    fireEvent.click(await button('Ouvrir mon espace'));
    expect(await screen.findByRole('heading', { level: 1, name: /^(Bonjour|Bonsoir) Anne/ })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Compte central connecté' })).toBeInTheDocument();
  });

  it('sends a click of the status pill to the reconnection while the session must be renewed', async () => {
    answers.cloud_known_account = () => ({ displayName: 'Anne Martin' });
    answers.cloud_restore = () => ({ user, offline: false, reauthenticationRequired: true, principal: principal() });
    shell();
    fireEvent.click(await button('Continuer avec ce compte'));
    const pill = await button('Action requise');
    await act(async () => {
      fireEvent.click(pill);
    });
    expect(await button('Se reconnecter au compte central')).toBeInTheDocument();
    expect(calls('lock_session')).toHaveLength(1);
    expect(calls('cloud_check')).toHaveLength(0);
  });
});
