import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { SessionList } from '../../api/cloud';
import { invoke } from '../../api/transport';
import { placeText, sessionView } from './securityModel';
import { SecurityPage } from './SecurityPage';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const CURRENT = 'dev-1:sid-a';

// This workstation's session, two others, and one revoked that must not show.
function answer(revoked: string[] = []): SessionList {
  const sessions = [
    { id: 'dev-2:old', deviceId: 'dev-2', createdAt: '2026-02-01T08:00:00Z', revokedAt: null, countryCode: 'DE', ipAddress: '10.0.0.2' },
    { id: CURRENT, deviceId: 'dev-1', createdAt: '2026-01-01T09:30:00Z', revokedAt: null, countryCode: 'FR', ipAddress: '127.0.0.1' },
    { id: 'dev-3:gone', deviceId: 'dev-3', createdAt: '2026-03-05T07:00:00Z', revokedAt: '2026-03-06T07:00:00Z', countryCode: 'FR' },
    { id: 'dev 9/new', deviceId: 'dev-9', createdAt: '2026-03-01T16:45:00Z', revokedAt: null, countryCode: 'fr', ipAddress: '' },
  ];
  return {
    current: CURRENT,
    sessions: sessions.filter((session) => !revoked.includes(session.id)),
    devices: [
      { id: 'dev-1', label: 'Poste atelier' },
      { id: 'dev-2', label: 'Tablette terrain' },
    ],
  };
}

// The native side as the double plays it: each revocation is remembered.
function centralSide(refuse: string[] = []) {
  const revoked: string[] = [];
  native.mockImplementation(async (command, args) => {
    if (command !== 'cloud_sessions') throw new Error(`unexpected ${command}`);
    const { revoke } = args as { revoke: string | null };
    if (revoke !== null) {
      if (refuse.includes(revoke))
        throw { code: 'Session', message: 'La plateforme n’a pas autorisé la déconnexion. Actualisez la liste puis réessayez.' };
      revoked.push(revoke);
    }
    return answer(revoked);
  });
  return revoked;
}

const revokeCalls = () => native.mock.calls.map((call) => (call[1] as { revoke: string | null }).revoke);
const rows = () => within(screen.getByRole('list')).getAllByRole('listitem');
const figure = (label: string) => screen.getByText(label, { selector: '.security-figure span' }).nextSibling?.textContent;

beforeEach(() => {
  native.mockReset();
});

describe('the sessions of the account', () => {
  it('lists the active sessions, this one first, then the newest; revoked ones are neither listed nor counted', () => {
    const view = sessionView(answer());
    expect(view.active.map((session) => session.id)).toEqual([CURRENT, 'dev 9/new', 'dev-2:old']);
    expect(view.others.map((session) => session.id)).toEqual(['dev 9/new', 'dev-2:old']);
  });

  it.each([
    ['sessions that are not a list', { current: CURRENT, sessions: { error: 'x' }, devices: null }],
    ['entries without an id', { current: CURRENT, sessions: [null, 3, { deviceId: 'd' }], devices: [] }],
  ])('reads %s as no session', (_, list) => {
    expect(sessionView(list as SessionList).active).toEqual([]);
  });

  it.each([
    ['FR', 'France (FR)'],
    ['DE', 'Allemagne (DE)'],
    ['fr', 'Pays non renseigné'],
    ['FRA', 'Pays non renseigné'],
    [null, 'Pays non renseigné'],
  ])('names the place of %s as %s', (code, text) => {
    expect(placeText(code)).toBe(text);
  });

  it('shows the code alone when no French name is known', () => {
    expect(placeText('QX', () => undefined)).toBe('QX');
  });
});

describe('the Sécurité page', () => {
  it('loads once with revoke null and shows the sessions with their device, date, place and address', async () => {
    centralSide();
    render(<SecurityPage central onLock={() => undefined} />);
    expect(screen.getByText('Chargement des sessions enregistrées…')).toBeInTheDocument();
    expect(await screen.findByText('3 sessions actuellement autorisées.')).toBeInTheDocument();
    expect(native).toHaveBeenCalledTimes(1);
    expect(native).toHaveBeenCalledWith('cloud_sessions', { revoke: null });
    expect(figure('Sessions actives')).toBe('3');
    expect(figure('Autres sessions')).toBe('2');
    expect(figure('Dernière vérification')).toMatch(/^\d\d:\d\d$/);
    expect(screen.getByText('Disponible')).toBeInTheDocument();

    const [own, newest, oldest] = rows();
    expect(own).toHaveTextContent('Poste atelier');
    expect(own).toHaveTextContent('Cette session');
    expect(own).toHaveTextContent('Ouverte le 1 janv. 2026, 10:30');
    expect(own).toHaveTextContent('Emplacement France (FR)');
    expect(own).toHaveTextContent('IP 127.0.0.1');
    expect(within(own).getByRole('button', { name: 'Verrouiller' })).toBeInTheDocument();
    expect(newest).toHaveTextContent('Appareil Corvantile');
    expect(newest).toHaveTextContent('Pays non renseigné');
    expect(newest).toHaveTextContent('IP non renseignée');
    expect(newest).not.toHaveTextContent('Cette session');
    expect(oldest).toHaveTextContent('Tablette terrain');
    expect(oldest).toHaveTextContent('Allemagne (DE)');
  });

  it('revokes one session after its confirmation, and shows the list it answers', async () => {
    const revoked = centralSide();
    render(<SecurityPage central onLock={() => undefined} />);
    await screen.findByText('3 sessions actuellement autorisées.');
    fireEvent.click(within(rows()[2]).getByRole('button', { name: 'Déconnecter' }));
    const confirmation = screen.getByRole('group', { name: 'Retirer l’accès central de cette session ?' });
    expect(confirmation).toHaveTextContent('L’appareil devra se réauthentifier pour reprendre les échanges avec la plateforme.');
    fireEvent.click(within(confirmation).getByRole('button', { name: 'Confirmer la déconnexion' }));
    expect(await screen.findByText('2 sessions actuellement autorisées.')).toBeInTheDocument();
    expect(revoked).toEqual(['dev-2:old']);
    expect(revokeCalls()).toEqual([null, 'dev-2:old']);
    expect(screen.queryByRole('group', { name: /Retirer l’accès central/ })).not.toBeInTheDocument();
  });

  it('"Annuler" closes the confirmation without a call', async () => {
    centralSide();
    render(<SecurityPage central onLock={() => undefined} />);
    await screen.findByText('3 sessions actuellement autorisées.');
    fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Déconnecter' }));
    fireEvent.click(within(screen.getByRole('group')).getByRole('button', { name: 'Annuler' }));
    expect(screen.queryByRole('group')).not.toBeInTheDocument();
    expect(native).toHaveBeenCalledTimes(1);
  });

  it('"Déconnecter les autres" revokes each other session in turn, then reloads', async () => {
    centralSide();
    render(<SecurityPage central onLock={() => undefined} />);
    await screen.findByText('3 sessions actuellement autorisées.');
    fireEvent.click(screen.getByRole('button', { name: 'Déconnecter les autres' }));
    const confirmation = screen.getByRole('group', { name: 'Déconnecter toutes les autres sessions ?' });
    expect(confirmation).toHaveTextContent('La session utilisée sur cet ordinateur restera active.');
    fireEvent.click(within(confirmation).getByRole('button', { name: 'Confirmer' }));
    expect(await screen.findByText('1 session actuellement autorisée.')).toBeInTheDocument();
    expect(revokeCalls()).toEqual([null, 'dev 9/new', 'dev-2:old', null]);
    // Nothing left to clean: the bulk action goes.
    expect(screen.queryByText('Nettoyage rapide')).not.toBeInTheDocument();
    expect(figure('Autres sessions')).toBe('0');
  });

  it('stops the bulk revocation at the first failure and shows its message', async () => {
    centralSide(['dev 9/new']);
    render(<SecurityPage central onLock={() => undefined} />);
    await screen.findByText('3 sessions actuellement autorisées.');
    fireEvent.click(screen.getByRole('button', { name: 'Déconnecter les autres' }));
    fireEvent.click(screen.getByRole('button', { name: 'Confirmer' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'La plateforme n’a pas autorisé la déconnexion. Actualisez la liste puis réessayez.',
    );
    expect(revokeCalls()).toEqual([null, 'dev 9/new']);
    expect(screen.getByRole('group', { name: 'Déconnecter toutes les autres sessions ?' })).toBeInTheDocument();
  });

  it('locks through the shell, from the current row and from the local protection', async () => {
    centralSide();
    const onLock = vi.fn();
    render(<SecurityPage central onLock={onLock} />);
    await screen.findByText('3 sessions actuellement autorisées.');
    fireEvent.click(within(rows()[0]).getByRole('button', { name: 'Verrouiller' }));
    fireEvent.click(screen.getByRole('button', { name: 'Verrouiller maintenant' }));
    expect(onLock).toHaveBeenCalledTimes(2);
    expect(native).toHaveBeenCalledTimes(1);
  });

  it('"Actualiser" asks again and shows "Actualisation…" meanwhile', async () => {
    centralSide();
    render(<SecurityPage central onLock={() => undefined} />);
    await screen.findByText('3 sessions actuellement autorisées.');
    let release!: () => void;
    native.mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve(answer(['dev-2:old'])))));
    fireEvent.click(screen.getByRole('button', { name: 'Actualiser' }));
    expect(screen.getByRole('button', { name: 'Actualisation…' })).toBeDisabled();
    release();
    expect(await screen.findByText('2 sessions actuellement autorisées.')).toBeInTheDocument();
    expect(revokeCalls()).toEqual([null, null]);
  });

  it('with no active session says so', async () => {
    native.mockResolvedValue({ current: CURRENT, sessions: [{ id: CURRENT, revokedAt: '2026-01-02T00:00:00Z' }], devices: [] });
    render(<SecurityPage central onLock={() => undefined} />);
    expect(await screen.findByText('Aucune session active')).toBeInTheDocument();
    expect(screen.getByText('0 session actuellement autorisée.')).toBeInTheDocument();
    expect(screen.queryByText('Nettoyage rapide')).not.toBeInTheDocument();
  });

  it('shows a refused load in its alert and keeps the figures empty', async () => {
    native.mockRejectedValue({ code: 'Session', message: 'Impossible de consulter les sessions. Reconnectez-vous au compte central.' });
    render(<SecurityPage central onLock={() => undefined} />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Impossible de consulter les sessions. Reconnectez-vous au compte central.');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Actualiser' })).toBeEnabled());
    expect(figure('Sessions actives')).toBe('—');
  });

  it('outside central mode asks nothing and offers only the local protection', () => {
    const onLock = vi.fn();
    render(<SecurityPage central={false} onLock={onLock} />);
    expect(native).not.toHaveBeenCalled();
    expect(screen.getByText('Hors connexion')).toBeInTheDocument();
    expect(screen.getByText('Compte central indisponible')).toBeInTheDocument();
    expect(screen.getByText('Connexion centrale nécessaire pour consulter vos sessions.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Actualiser' })).toBeDisabled();
    expect(figure('Dernière vérification')).toBe('—');
    fireEvent.click(screen.getByRole('button', { name: 'Verrouiller maintenant' }));
    expect(onLock).toHaveBeenCalledTimes(1);
  });
});
