import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { InvokeError, invoke, listen } from '../api/transport';
import { clearPendingWrite, setPendingWrite } from '../platform/recoveryDrafts';
import { ACCESS_EVENT, AppShell, EXIT_EVENT, type CentralSignInProps } from './AppShell';

vi.mock('../api/transport', async (original) => ({
  ...(await original<typeof import('../api/transport')>()),
  invoke: vi.fn(),
  listen: vi.fn(),
}));
const native = vi.mocked(invoke);
const subscribe = vi.mocked(listen);

const CentralSignIn = ({ reason }: CentralSignInProps) => <p>{reason}</p>;

function start(mode: string) {
  native.mockImplementation(async (command) =>
    command === 'bootstrap' ? { mode, needsSetup: mode !== 'cloud', version: '1.0.3', schemaVersion: 60 } : null,
  );
  render(<AppShell centralSignIn={(props) => <CentralSignIn {...props} />} />);
}

async function listener<T = void>(name: string): Promise<(payload: T) => void> {
  await vi.waitFor(() => expect(subscribe).toHaveBeenCalledWith(name, expect.any(Function)));
  // The update centre of the sign-in screen listens too.
  return subscribe.mock.calls.find(([event]) => event === name)![1] as (payload: T) => void;
}
const exitListener = () => listener(EXIT_EVENT);

afterEach(() => {
  clearPendingWrite('form');
  native.mockReset();
  subscribe.mockReset();
});

describe('the exit handshake of central mode', () => {
  it('confirms the exit once the drafts are written', async () => {
    subscribe.mockResolvedValue(() => undefined);
    start('cloud');
    const beforeExit = await exitListener();
    const written = vi.fn(async () => undefined);
    setPendingWrite('form', written);
    await act(async () => beforeExit());
    await vi.waitFor(() => expect(native).toHaveBeenCalledWith('cloud_recovery_confirm_exit'));
    expect(written).toHaveBeenCalledOnce();
  });

  it('keeps the window open with the reason when a draft cannot be written', async () => {
    subscribe.mockResolvedValue(() => undefined);
    start('cloud');
    const beforeExit = await exitListener();
    setPendingWrite('form', () => Promise.reject(new InvokeError('Espace disque insuffisant.', 'Storage')));
    await act(async () => beforeExit());
    await screen.findByText(
      'Fermeture suspendue : la saisie reste en mémoire. Réessayez après avoir rétabli le stockage. Espace disque insuffisant.',
    );
    expect(native).not.toHaveBeenCalledWith('cloud_recovery_confirm_exit');
  });

  it('says so when the protection cannot be set up', async () => {
    subscribe.mockRejectedValue(new InvokeError('Événement indisponible.', 'Storage'));
    start('cloud');
    await screen.findByText('Protection de fermeture indisponible : Événement indisponible.');
  });

  it('is not set up in local mode', async () => {
    start('legacy-migration');
    await screen.findByRole('heading', { name: 'Bienvenue à bord.' });
    expect(subscribe).not.toHaveBeenCalled();
  });
});

describe('a withdrawn project access in central mode', () => {
  type Change = { refreshRequired?: boolean; deniedProjectIds?: string[] };
  it.each<[string, Change, boolean]>([
    ['a denied project flushes the drafts', { deniedProjectIds: ['p-1'] }, true],
    ['a refresh of every access flushes the drafts', { refreshRequired: true }, true],
    ['a change that withdraws nothing flushes nothing', { deniedProjectIds: [] }, false],
  ])('%s', async (_what, change, flushes) => {
    subscribe.mockResolvedValue(() => undefined);
    start('cloud');
    const accessChanged = await listener<Change>(ACCESS_EVENT);
    const written = vi.fn(async () => undefined);
    setPendingWrite('form', written);
    await act(async () => accessChanged(change));
    expect(written).toHaveBeenCalledTimes(flushes ? 1 : 0);
  });

  it('says the drafts are to be saved again when the flush fails', async () => {
    subscribe.mockResolvedValue(() => undefined);
    start('cloud');
    const accessChanged = await listener<Change>(ACCESS_EVENT);
    setPendingWrite('form', () => Promise.reject(new InvokeError('Espace de récupération plein. Conservez les brouillons avant de poursuivre.', 'Session')));
    await act(async () => accessChanged({ deniedProjectIds: ['p-1'] }));
    await screen.findByText('Sauvegarde des saisies à réessayer : Espace de récupération plein. Conservez les brouillons avant de poursuivre.');
  });
});
