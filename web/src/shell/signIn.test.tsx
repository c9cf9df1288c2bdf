import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Bootstrap, User } from '../api/authClient';
import { invoke } from '../api/transport';
import { AppShell, BENCH_LOCK_MESSAGE } from './AppShell';
import { longActivity } from '../platform/sessionClock';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const LOGIN_REFUSED = 'Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de réessayer.';
const admin: User = { id: 'u1', firstName: 'Camille', lastName: 'Moreau', username: 'cmoreau', role: 'admin', libraryRights: null };
const facts = (needsSetup: boolean): Bootstrap => ({ mode: 'legacy-migration', needsSetup, version: '1.0.3', schemaVersion: 60 });

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

/** A native side answering from a table; a thrown object is a refusal. */
function nativeSide(table: Record<string, Answer>) {
  native.mockImplementation(async (command, args = {}) => {
    const answer = table[command];
    return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : (answer ?? null);
  });
}

function refuse(code: string, message: string) {
  return () => {
    throw { code, message };
  };
}

function sent(command: string) {
  return native.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
}

async function fill(label: string, value: string) {
  const field = screen.getByLabelText(label, { selector: 'input' });
  fireEvent.change(field, { target: { value } });
}

const submitButton = () => screen.getByRole('button', { name: /Créer mon espace|Se connecter|Veuillez patienter/ });

beforeEach(() => {
  native.mockReset();
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('first launch', () => {
  async function firstLaunch() {
    nativeSide({ bootstrap: facts(true), create_admin: admin, lock_session: null, login: admin });
    render(<AppShell />);
    await screen.findByText('Bienvenue à bord.');
    await fill('Prénom', 'Camille');
    await fill('Nom', 'Moreau');
    await fill('Identifiant', ' CMoreau ');
  }

  it.each([
    ['an 11-character password', 'onze-signes', 'onze-signes', 'Le champ « Mot de passe » doit contenir au moins 12 caractères.'],
    ['a different confirmation', 'une phrase de passe', 'une autre phrase', 'Les mots de passe ne correspondent pas.'],
    ['an empty confirmation', 'une phrase de passe', '', 'Veuillez renseigner « Confirmer le mot de passe ».'],
  ])('refuses %s before any command', async (_, password, confirmation, message) => {
    await firstLaunch();
    await fill('Mot de passe', password);
    await fill('Confirmer le mot de passe', confirmation);
    fireEvent.click(submitButton());
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(sent('create_admin')).toEqual([]);
  });

  it('creates the administrator with the values as typed, opens the workspace, and a later lock shows the ordinary sign-in', async () => {
    await firstLaunch();
    await fill('Mot de passe', 'douze signes');
    await fill('Confirmer le mot de passe', 'douze signes');
    fireEvent.click(submitButton());
    await screen.findByRole('navigation', { name: 'Navigation principale' });
    expect(sent('create_admin')).toEqual([{ input: { firstName: 'Camille', lastName: 'Moreau', username: ' CMoreau ', password: 'douze signes' } }]);

    fireEvent.click(screen.getByRole('button', { name: 'Verrouiller la session' }));
    expect(await screen.findByText('Heureux de vous retrouver.')).toBeInTheDocument();
    expect(sent('lock_session')).toHaveLength(1);
    expect(screen.queryByLabelText('Prénom')).not.toBeInTheDocument();
  });

  it('reveals the password and its confirmation together', async () => {
    await firstLaunch();
    const password = screen.getByLabelText('Mot de passe', { selector: 'input' });
    const confirmation = screen.getByLabelText('Confirmer le mot de passe', { selector: 'input' });
    fireEvent.click(screen.getByRole('button', { name: 'Afficher le mot de passe' }));
    expect([password.getAttribute('type'), confirmation.getAttribute('type')]).toEqual(['text', 'text']);
    fireEvent.click(screen.getByRole('button', { name: 'Masquer le mot de passe' }));
    expect([password.getAttribute('type'), confirmation.getAttribute('type')]).toEqual(['password', 'password']);
  });
});

describe('sign-in', () => {
  it.each([
    ['an unknown name or a wrong password', refuse('Authentication', LOGIN_REFUSED), LOGIN_REFUSED],
    ['the central account', refuse('Session', 'Commande locale historique indisponible dans le parcours central.'), 'Commande locale historique indisponible dans le parcours central.'],
    ['an unreachable native side', () => Promise.reject('Command login not allowed by ACL'), 'Impossible de joindre le service local.'],
  ])('shows the refusal for %s and keeps the typed values', async (_, login, message) => {
    nativeSide({ bootstrap: facts(false), login });
    render(<AppShell />);
    await screen.findByText('Heureux de vous retrouver.');
    await fill('Identifiant', 'cmoreau');
    await fill('Mot de passe', 'mauvais');
    fireEvent.click(submitButton());
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(screen.getByLabelText('Identifiant')).toHaveValue('cmoreau');
    expect(submitButton()).toBeEnabled();
  });

  it('shows the lockout message on the fifth wrong password and after, even with the right one', async () => {
    let failures = 0;
    nativeSide({
      bootstrap: facts(false),
      login: ({ password }: Record<string, unknown>) => {
        if (failures >= 5 || password !== 'la bonne phrase') {
          failures += 1;
          throw { code: 'Authentication', message: LOGIN_REFUSED };
        }
        return admin;
      },
    });
    render(<AppShell />);
    await screen.findByText('Heureux de vous retrouver.');
    await fill('Identifiant', 'cmoreau');
    for (const password of ['a', 'b', 'c', 'd', 'e', 'la bonne phrase']) {
      await fill('Mot de passe', password);
      fireEvent.click(submitButton());
      await waitFor(() => expect(sent('login')).toHaveLength(['a', 'b', 'c', 'd', 'e', 'la bonne phrase'].indexOf(password) + 1));
      expect(await screen.findByRole('alert')).toHaveTextContent(LOGIN_REFUSED);
    }
    expect(screen.queryByRole('navigation', { name: 'Navigation principale' })).not.toBeInTheDocument();
  });

  it('names the password field alone when Caps Lock is on', async () => {
    nativeSide({ bootstrap: facts(false) });
    render(<AppShell />);
    await screen.findByText('Heureux de vous retrouver.');
    // The hint follows the window from an effect that a loaded machine may run
    // after the form shows: the key goes again until it is heard.
    await waitFor(() => {
      fireEvent.keyDown(window, { key: 'A', modifierCapsLock: true });
      expect(screen.getByText('Verrouillage majuscules activé')).toBeInTheDocument();
    });
    await fill('Identifiant', 'cmoreau');
    fireEvent.click(submitButton());
    expect(await screen.findByRole('alert')).toHaveTextContent('Veuillez renseigner « Mot de passe ».');
  });

  it('shows the bootstrap failure with "Réessayer", which reloads the page', async () => {
    nativeSide({ bootstrap: refuse('Storage', 'Service local indisponible') });
    const reload = vi.fn();
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload });
    render(<AppShell />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Service local indisponible');
    fireEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    expect(reload).toHaveBeenCalled();
    vi.restoreAllMocks();
  });
});

describe('lock and password change', () => {
  async function signedIn() {
    nativeSide({ bootstrap: facts(false), login: admin, lock_session: null, change_password: null, storage_usage: { backups: 0, cleanable: 0, items: [], total: 0 } });
    render(<AppShell />);
    await screen.findByText('Heureux de vous retrouver.');
    await fill('Identifiant', 'cmoreau');
    await fill('Mot de passe', 'la bonne phrase');
    fireEvent.click(submitButton());
    await screen.findByRole('navigation', { name: 'Navigation principale' });
    // The password form is on the settings, behind the profile button.
    fireEvent.click(screen.getByRole('button', { name: 'Ouvrir mon profil' }));
    await screen.findByRole('heading', { level: 1, name: 'Paramètres' });
  }

  it('keeps the user signed in while a bench reading runs', async () => {
    await signedIn();
    const release = longActivity.raise();
    try {
      fireEvent.click(screen.getByRole('button', { name: 'Verrouiller la session' }));
      expect(await screen.findByText(BENCH_LOCK_MESSAGE)).toBeInTheDocument();
      expect(sent('lock_session')).toEqual([]);
      expect(screen.getByRole('navigation', { name: 'Navigation principale' })).toBeInTheDocument();
    } finally {
      release();
    }
  });

  it('keeps the user signed in when the lock fails', async () => {
    await signedIn();
    nativeSide({ lock_session: refuse('Storage', 'Session indisponible') });
    fireEvent.click(screen.getByRole('button', { name: 'Verrouiller la session' }));
    expect(await screen.findByText('Session indisponible')).toBeInTheDocument();
    expect(screen.getByRole('navigation', { name: 'Navigation principale' })).toBeInTheDocument();
  });

  it.each([
    ['a success', null, 'Mot de passe modifié. Utilisez le nouveau à la prochaine connexion.', ''],
    ['a wrong current password', refuse('Authentication', 'Mot de passe actuel incorrect. Après cinq échecs, attendez cinq minutes.'), 'Mot de passe actuel incorrect. Après cinq échecs, attendez cinq minutes.', 'ancienne phrase'],
    ['a locked account', refuse('Authentication', 'Compte temporairement bloqué. Réessayez après cinq minutes.'), 'Compte temporairement bloqué. Réessayez après cinq minutes.', 'ancienne phrase'],
  ])('changes the password: %s', async (_, answer, message, kept) => {
    await signedIn();
    nativeSide({ change_password: answer });
    const card = screen.getByRole('region', { name: 'Changer mon mot de passe' });
    await fill('Mot de passe actuel', 'ancienne phrase');
    await fill('Nouveau mot de passe', 'nouvelle phrase');
    await fill('Confirmer le nouveau mot de passe', 'nouvelle phrase');
    fireEvent.click(within(card).getByRole('button', { name: 'Modifier mon mot de passe' }));
    expect(await within(card).findByText(message)).toBeInTheDocument();
    expect(sent('change_password')).toEqual([{ currentPassword: 'ancienne phrase', newPassword: 'nouvelle phrase' }]);
    expect(within(card).getByLabelText('Mot de passe actuel')).toHaveValue(kept);
    expect(screen.getByRole('navigation', { name: 'Navigation principale' })).toBeInTheDocument();
  });

  it('refuses different new passwords without a call', async () => {
    await signedIn();
    const card = screen.getByRole('region', { name: 'Changer mon mot de passe' });
    await fill('Mot de passe actuel', 'ancienne phrase');
    await fill('Nouveau mot de passe', 'nouvelle phrase');
    await fill('Confirmer le nouveau mot de passe', 'nouvelle phrasE');
    fireEvent.click(within(card).getByRole('button', { name: 'Modifier mon mot de passe' }));
    expect(await within(card).findByRole('alert')).toHaveTextContent('Les nouveaux mots de passe ne correspondent pas.');
    expect(sent('change_password')).toEqual([]);
  });

  it('locks after 30 idle minutes and shows the sign-in', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await signedIn();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30 * 60_000 + 10_000);
    });
    expect(await screen.findByText('Heureux de vous retrouver.')).toBeInTheDocument();
    expect(sent('lock_session')).toHaveLength(1);
  });
});
