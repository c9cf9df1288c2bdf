import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import type { CentralStatus } from '../api/cloud';
import { invoke } from '../api/transport';
import { AppShell, type CentralSignInProps } from './AppShell';
import { CHECK_INTERVAL_MS, connectionStatus, type SyncStatus } from '../platform/connection';
import { UPDATE_PAUSE_MESSAGE } from '../platform/updatePause';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user: User = {
  id: 'c1',
  firstName: 'Camille',
  lastName: 'Moreau',
  username: 'c1',
  role: 'admin',
  libraryRights: { procedures: true, ns1: true, references: false, knowledge: false },
};

describe('connectionStatus', () => {
  const connected: CentralStatus = { offline: false, user };
  it.each<[string, boolean, CentralStatus | null, SyncStatus | null, boolean, string, string]>([
    ['local mode', false, null, null, true, 'orange', 'Mode local historique'],
    ['central mode off line', true, connected, null, false, 'orange', 'Mode hors ligne'],
    ['a re-authentication', true, { ...connected, reauthenticationRequired: true }, null, true, 'red', 'Reconnexion nécessaire'],
    ['conflicts to examine', true, connected, { conflicts: [{}] }, true, 'red', 'Synchronisation à examiner'],
    ['a blocked operation', true, connected, { operations: [{ status: 'blocked' }] }, true, 'red', 'Synchronisation à examiner'],
    ['no status yet', true, null, null, true, 'orange', 'Mode hors ligne'],
    ['operations waiting', true, connected, { operations: [{ status: 'pending' }, { status: 'pending' }] }, true, 'green', '2 opérations à synchroniser'],
    ['an incomplete pull', true, connected, { pullIncomplete: true }, true, 'green', 'Réception à poursuivre'],
    ['nothing waiting', true, connected, {}, true, 'green', 'Synchronisation manuelle disponible'],
  ])('%s', (_, central, status, sync, online, tone, footer) => {
    const result = connectionStatus(central, status, sync, online);
    expect([result.tone, result.footer]).toEqual([tone, footer]);
  });
});

describe('the central connection check', () => {
  const reasons: string[] = [];
  function CentralSignIn({ reason, onReady }: CentralSignInProps) {
    reasons.push(reason);
    return (
      <button type="button" onClick={() => onReady({ user, offline: false })}>
        Compte central prêt
      </button>
    );
  }

  let check: () => unknown;
  async function signedIn() {
    native.mockImplementation(async (command) => {
      if (command === 'bootstrap') return { mode: 'cloud', needsSetup: true, version: '1.0.3', schemaVersion: 60 };
      if (command === 'cloud_check') return check();
      if (command === 'storage_usage') return { backups: 0, cleanable: 0, items: [], total: 0 };
      if (command === 'updates_profile_ready') return { notes: '', show: false, version: '1.0.3' };
      return null;
    });
    render(<AppShell centralSignIn={(props) => <CentralSignIn {...props} />} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Compte central prêt' }));
    // The dashboard greets the user; the profile button leads to the settings.
    await screen.findByRole('heading', { level: 1, name: /^(Bonjour|Bonsoir)/ });
    fireEvent.click(screen.getByRole('button', { name: 'Ouvrir mon profil' }));
    await screen.findByRole('heading', { level: 1, name: 'Paramètres' });
  }

  async function elapse(ms: number) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  }

  const checks = () => native.mock.calls.filter(([command]) => command === 'cloud_check').length;

  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    native.mockReset();
    reasons.length = 0;
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('checks every 30 seconds and takes a changed first name without signing out', async () => {
    check = () => ({ user: { ...user, firstName: 'Alix' }, offline: false });
    await signedIn();
    expect(checks()).toBe(0);
    expect(screen.getByRole('button', { name: 'Ouvrir mon profil' })).toHaveTextContent('CM');
    await elapse(CHECK_INTERVAL_MS);
    expect(checks()).toBe(1);
    expect(await screen.findByRole('button', { name: 'Ouvrir mon profil' })).toHaveTextContent('AM');
    expect(screen.getByLabelText('Prénom')).toHaveValue('Alix');
  });

  it.each([
    ['an update pause keeps the user signed in', { code: 'UpdatePaused', message: UPDATE_PAUSE_MESSAGE }, false],
    ['any other failure signs out with it as the reason', { code: 'Session', message: 'Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées.' }, true],
  ])('%s', async (_, failure, signedOut) => {
    check = () => {
      throw failure;
    };
    await signedIn();
    await elapse(CHECK_INTERVAL_MS);
    expect(screen.queryByRole('button', { name: 'Compte central prêt' }) !== null).toBe(signedOut);
    if (signedOut) expect(reasons.at(-1)).toBe(failure.message);
  });

  it('checks with feedback on a click of the pill, and the line goes five seconds later', async () => {
    check = () => ({ user, offline: false });
    await signedIn();
    fireEvent.click(screen.getByRole('button', { name: 'Compte central connecté' }));
    expect(await screen.findByText(/^Connexion vérifiée · /)).toBeInTheDocument();
    await elapse(5_000);
    expect(screen.queryByText(/^Connexion vérifiée/)).not.toBeInTheDocument();
  });

  it('counts as online while the browser reports the network down but the central service answered', async () => {
    check = () => ({ user, offline: false });
    await signedIn();
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    await act(async () => {
      window.dispatchEvent(new Event('offline'));
    });
    await waitFor(() => expect(checks()).toBe(1));
    expect(screen.getByRole('button', { name: 'Compte central connecté' })).toBeInTheDocument();
    expect(screen.queryByText('Vous travaillez hors ligne')).not.toBeInTheDocument();
    vi.restoreAllMocks();
  });

  it('warns off line with a disabled reconnect button', async () => {
    check = () => ({ user, offline: true });
    await signedIn();
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    await act(async () => {
      window.dispatchEvent(new Event('offline'));
    });
    expect(await screen.findByText('Vous travaillez hors ligne')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Se reconnecter/ })).toBeDisabled();
    vi.restoreAllMocks();
  });
});
