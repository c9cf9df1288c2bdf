import { fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../api/authClient';
import { invoke } from '../../api/transport';
import { connectionStatus } from '../../platform/connection';
import { CentralPasswordSettings } from './CentralPasswordSettings';
import { SettingsPage, type SettingsProps } from './SettingsPage';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const OPENED = 'La page sécurisée a été ouverte dans votre navigateur. L’ouverture seule ne change pas votre mot de passe.';

beforeEach(() => {
  native.mockReset();
});

describe('the central password card', () => {
  it('opens the security page once however often it is clicked meanwhile, then says what it did', async () => {
    let opened!: () => void;
    native.mockImplementation(() => new Promise((resolve) => (opened = () => resolve(null))));
    render(<CentralPasswordSettings />);
    fireEvent.click(screen.getByRole('button', { name: 'Changer mon mot de passe' }));
    fireEvent.click(screen.getByRole('button', { name: 'Ouverture…' }));
    expect(native).toHaveBeenCalledTimes(1);
    expect(native).toHaveBeenCalledWith('cloud_password_settings');
    opened();
    expect(await screen.findByRole('status')).toHaveTextContent(OPENED);
    expect(screen.getByRole('button', { name: 'Changer mon mot de passe' })).toBeInTheDocument();
  });

  it('shows a refusal below the button', async () => {
    native.mockRejectedValue({ code: 'Session', message: 'Connectez-vous à votre compte central' });
    render(<CentralPasswordSettings />);
    fireEvent.click(screen.getByRole('button', { name: 'Changer mon mot de passe' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Connectez-vous à votre compte central');
  });
});

describe('the settings page in central mode', () => {
  const user: User = { id: 'acc-1', firstName: 'Claire', lastName: 'Morel', username: 'acc-1', role: 'technician', libraryRights: null };

  function settings(role: string | undefined) {
    native.mockImplementation(async (command) => (command === 'storage_usage' ? { backups: 0, cleanable: 0, items: [], total: 0 } : null));
    const status = { offline: false, principal: { displayName: 'Claire Morel (Corvantile)', role } };
    const props: SettingsProps = {
      user,
      photo: '',
      photoStatus: 'Photo synchronisée avec votre compte.',
      onPhoto: () => undefined,
      central: true,
      centralStatus: status,
      connection: connectionStatus(true, status, null, true),
      version: '1.0.3',
      fieldMode: false,
      theme: 'system',
      onTheme: () => undefined,
      reducedMotion: false,
      onReducedMotion: () => undefined,
    };
    return render(<SettingsPage {...props} />);
  }

  it.each([
    ['PLATFORM_ADMIN', 'Administrateur plateforme'],
    ['TECHNICIAN', 'Technicien'],
    ['technician', 'Rôle central non disponible'],
    [undefined, 'Rôle central non disponible'],
  ])('shows the central role %s as %s under the display name', (role, label) => {
    settings(role);
    const session = within(screen.getByRole('region', { name: 'Session' }));
    expect(session.getByText('Claire Morel (Corvantile)')).toBeInTheDocument();
    expect(session.getByText(label)).toBeInTheDocument();
  });

  it('starts with the photo section and offers the central password card instead of the local form', () => {
    const { container } = settings('TECHNICIAN');
    const sections = Array.from(container.querySelectorAll('section.settings-section'));
    expect(sections[0]).toHaveAccessibleName('Votre photo de profil');
    expect(within(sections[0] as HTMLElement).getByRole('status')).toHaveTextContent('Photo synchronisée avec votre compte.');
    expect(screen.getByRole('region', { name: 'Mot de passe' })).toBeInTheDocument();
    expect(screen.queryByLabelText('Mot de passe actuel')).not.toBeInTheDocument();
  });
});
