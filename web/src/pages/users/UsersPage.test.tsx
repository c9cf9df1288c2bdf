import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Account } from '../../api/authClient';
import { invoke } from '../../api/transport';
import { IdentitySection } from '../settings/IdentitySection';
import { IDENTIFIER_REFUSAL, UsersPage } from './UsersPage';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const account = (id: string, role: Account['role'], extra: Partial<Account> = {}): Account => ({
  id,
  firstName: 'Julien',
  lastName: 'Bernard',
  username: `u${id}`,
  role,
  email: '',
  phone: '',
  ...extra,
});

function sent(command: string) {
  return native.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
}

function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

function fillAccount(username: string, password: string, confirm = password) {
  fill('Prénom *', 'Julien');
  fill('Nom *', 'Bernard');
  fill('Identifiant *', username);
  fill('Mot de passe *', password);
  fill('Confirmer le mot de passe *', confirm);
}

beforeEach(() => {
  native.mockReset();
});

describe('UsersPage', () => {
  it.each([
    [[], '0 utilisateurs'],
    [[account('1', 'admin')], '1 utilisateur'],
    [[account('1', 'admin'), account('2', 'reader', { email: 'j.b@exemple.fr' })], '2 utilisateurs'],
  ])('lists %j under the heading %s', async (accounts, heading) => {
    native.mockResolvedValue(accounts);
    render(<UsersPage />);
    expect(await screen.findByRole('heading', { name: heading })).toBeInTheDocument();
    await waitFor(() => expect(screen.getAllByRole('row')).toHaveLength(accounts.length + 1));
  });

  it('shows a role label, and a dash for empty contacts', async () => {
    native.mockResolvedValue([account('1', 'reader', { phone: '+33612345678' }), { ...account('2', 'admin'), role: 'chef' }]);
    render(<UsersPage />);
    await waitFor(() => expect(screen.getAllByRole('row')).toHaveLength(3));
    const cells = (index: number) => Array.from(screen.getAllByRole('row')[index].querySelectorAll('td')).map((cell) => cell.textContent);
    expect(cells(1)).toEqual(['Julien Bernard', 'u1', 'Lecteur', '—', '+33612345678']);
    expect(cells(2)[2]).toBe('');
  });

  it('refuses different passwords without a call', async () => {
    native.mockResolvedValue([]);
    render(<UsersPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Créer un utilisateur' }));
    fillAccount('jbernard', 'une phrase de passe', 'une autre phrase');
    fireEvent.submit(screen.getByRole('form', { name: 'Nouvel utilisateur' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Les mots de passe ne correspondent pas.');
    expect(sent('create_user')).toEqual([]);
  });

  it('checks in French before anything is sent: the missing fields, then the characters of the identifier', async () => {
    native.mockResolvedValue([]);
    render(<UsersPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Créer un utilisateur' }));
    const form = screen.getByRole('form', { name: 'Nouvel utilisateur' });
    expect(form).toHaveAttribute('novalidate');
    fireEvent.submit(form);
    expect(await screen.findByRole('alert')).toHaveTextContent('Veuillez renseigner « Prénom * ».');
    expect(screen.getByLabelText('Prénom *')).toHaveFocus();
    const marked = ['Prénom *', 'Nom *', 'Identifiant *', 'E-mail', 'Mot de passe *', 'Confirmer le mot de passe *'].map((label) =>
      screen.getByLabelText(label).getAttribute('aria-invalid'),
    );
    expect(marked).toEqual(['true', 'true', 'true', null, 'true', 'true']);

    fillAccount('j.bérnard', 'une phrase de passe');
    fireEvent.submit(form);
    expect(await screen.findByRole('alert')).toHaveTextContent(IDENTIFIER_REFUSAL);
    expect(screen.getByLabelText('Identifiant *')).toHaveFocus();
    expect(screen.getByLabelText('Identifiant *')).toHaveAccessibleDescription('Lettres sans accent, chiffres, point, tiret et tiret bas ; de 3 à 64 caractères.');
    expect(sent('create_user')).toEqual([]);
  });

  it('creates an account as typed, says so, reloads the list and keeps the last role chosen', async () => {
    let listed: Account[] = [];
    native.mockImplementation(async (command, args) => {
      if (command === 'list_users') return listed;
      if (command === 'create_user') {
        const { input } = args as { input: Account };
        listed = [{ ...input, id: 'n', username: input.username.toLowerCase() }];
        return null;
      }
      return null;
    });
    render(<UsersPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Créer un utilisateur' }));
    fill('Prénom *', 'Inès');
    fill('Nom *', 'Petit');
    fill('Identifiant *', 'IPetit');
    fill('Rôle *', 'reader');
    fill('Mot de passe *', 'une phrase de passe');
    fill('Confirmer le mot de passe *', 'une phrase de passe');
    fireEvent.submit(screen.getByRole('form', { name: 'Nouvel utilisateur' }));
    expect(await screen.findByRole('status')).toHaveTextContent('Compte « IPetit » créé. L’utilisateur peut se connecter sur cette installation.');
    expect(sent('create_user')).toEqual([
      { input: { firstName: 'Inès', lastName: 'Petit', username: 'IPetit', password: 'une phrase de passe', email: '', phone: '', role: 'reader' } },
    ]);
    expect(await screen.findByText('ipetit')).toBeInTheDocument();
    expect(screen.queryByRole('form', { name: 'Nouvel utilisateur' })).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Créer un utilisateur' }));
    expect(screen.getByLabelText('Rôle *')).toHaveValue('reader');
    expect(screen.getByLabelText('Prénom *')).toHaveValue('');
  });

  it('keeps what was typed when the creation is refused', async () => {
    native.mockImplementation(async (command) => {
      if (command === 'create_user') throw { code: 'Validation', message: 'Cet identifiant est déjà utilisé.' };
      return [];
    });
    render(<UsersPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Créer un utilisateur' }));
    fillAccount('jbernard', 'une phrase de passe');
    fireEvent.submit(screen.getByRole('form', { name: 'Nouvel utilisateur' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Cet identifiant est déjà utilisé.');
    expect(screen.getByLabelText('Identifiant *')).toHaveValue('jbernard');
    expect(screen.getByRole('button', { name: 'Créer le compte' })).toBeEnabled();
  });

  it('shows the refusal of the list and 0 utilisateurs', async () => {
    native.mockRejectedValue({ code: 'Forbidden', message: 'Cette action est réservée aux administrateurs.' });
    render(<UsersPage />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Cette action est réservée aux administrateurs.');
    expect(screen.getByRole('heading', { name: '0 utilisateurs' })).toBeInTheDocument();
  });
});

describe('IdentitySection', () => {
  const central = 'Pour modifier ces informations, ouvrez l’administration centrale';
  const local = 'Ces informations sont gérées par votre administrateur. Contactez-le pour les faire corriger.';
  it.each([
    ['admin', true, central],
    ['admin', false, local],
    ['technician', true, local],
    ['reader', false, local],
  ] as const)('a %s with central %s reads the right note', (role, isCentral, note) => {
    render(<IdentitySection user={{ id: 'u', firstName: '', lastName: 'Petit', username: 'ip', role, libraryRights: null }} central={isCentral} />);
    expect(screen.getByText(new RegExp(`^${note}`))).toBeInTheDocument();
    expect(screen.getByLabelText('Prénom')).toBeDisabled();
    expect(screen.getByLabelText('Prénom')).toHaveAttribute('placeholder', 'Non renseigné');
  });
});
