import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import type { CompanyConflict } from '../api/companies';
import type { Company } from '../api/projects';
import { InvokeError, invoke } from '../api/transport';
import { CompaniesPage } from './CompaniesPage';
import { conflictText, keptProjects, syncFailureText } from './companyTexts';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user = (role: User['role']): User => ({ id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role, libraryRights: null });
const company = (id: string, name: string, extra: Partial<Company> = {}): Company => ({
  id,
  name,
  logoHash: null,
  revision: 1,
  createdBy: 'u1',
  deletedAt: null,
  projectCount: 0,
  ...extra,
});

type Handler = (args: Record<string, unknown>) => unknown;
function serve(handlers: Record<string, Handler>) {
  native.mockImplementation(async (command, args = {}) => {
    const handler = handlers[command];
    if (!handler) throw new InvokeError(`unexpected ${command}`, 'Validation');
    return handler(args);
  });
}
const calls = (command: string) => native.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
const refused = (message: string) => {
  throw new InvokeError(message, 'Session');
};

beforeEach(() => {
  native.mockReset();
});

describe('the texts of the companies page', () => {
  it.each([
    ['« A » : modifiée. Les autres entreprises sont synchronisées.', 'Entreprise non synchronisée : « A » : modifiée. Les autres entreprises sont synchronisées.', true],
    ['Serveur indisponible...', 'Synchronisation impossible : Serveur indisponible. Les entreprises enregistrées localement restent disponibles.', false],
    ['Session centrale requise', 'Synchronisation impossible : Session centrale requise. Les entreprises enregistrées localement restent disponibles.', false],
  ])('words the failure %s', (message, text, namesCompanies) => {
    expect(syncFailureText(message)).toEqual({ text, namesCompanies });
  });

  it.each<[CompanyConflict, string]>([
    [{ id: 'a', name: 'ACME', remoteName: 'ACME', remoteDeleted: true }, 'Elle a été supprimée sur le serveur.'],
    [{ id: 'a', name: 'ACME', remoteName: 'ACME', remoteDeleted: false }, 'Son logo diffère sur le serveur.'],
    [{ id: 'a', name: 'ACME', remoteName: 'Acme SA', remoteDeleted: false }, 'Sur le serveur, elle s’appelle « Acme SA ».'],
  ])('says what differs for %o', (conflict, difference) => {
    expect(conflictText(conflict)).toBe(`${difference} Choisissez la version à garder ; les autres entreprises sont à jour.`);
  });

  it.each([
    [0, 'Aucun chantier ne lui est associé.'],
    [1, 'Le chantier déjà associé restera conservé.'],
    [2, 'Les 2 chantiers déjà associés resteront conservés.'],
  ])('says what a deletion keeps of %d project(s)', (count, text) => {
    expect(keptProjects(count)).toBe(text);
  });
});

describe('the companies page', () => {
  it('synchronises on opening, shows each conflict and settles it by the choice made', async () => {
    let conflicts: CompanyConflict[] = [
      { id: 'a', name: 'Alpha', remoteName: 'Alpha SA', remoteDeleted: false },
      { id: 'b', name: 'Bêta', remoteName: 'Bêta', remoteDeleted: true },
    ];
    serve({
      list_companies: () => [company('a', 'Alpha'), company('b', 'Bêta')],
      cloud_sync_companies: () => 0,
      cloud_company_conflicts: () => conflicts,
      cloud_company_resolve: ({ id }) => {
        conflicts = conflicts.filter((conflict) => conflict.id !== id);
        return null;
      },
    });
    render(<CompaniesPage user={user('admin')} central />);
    const alpha = await screen.findByText('« Alpha » a changé sur cet ordinateur et sur le serveur');
    expect(screen.getByText('« Bêta » a changé sur cet ordinateur et sur le serveur')).toBeTruthy();
    expect(calls('cloud_sync_companies')).toHaveLength(1);

    const banner = alpha.closest('[role="alert"]') as HTMLElement;
    fireEvent.click(within(banner).getByRole('button', { name: 'Garder la mienne' }));
    await waitFor(() => expect(screen.queryByText('« Alpha » a changé sur cet ordinateur et sur le serveur')).toBeNull());
    expect(calls('cloud_company_resolve')).toEqual([{ id: 'a', keep: 'local' }]);
    expect(calls('cloud_sync_companies')).toHaveLength(2);
    expect(screen.getByText('« Bêta » a changé sur cet ordinateur et sur le serveur')).toBeTruthy();
  });

  it('reloads the directory after a failure that names companies, and says so', async () => {
    let listed = 0;
    serve({
      list_companies: () => {
        listed += 1;
        return [company('a', listed > 1 ? 'Alpha reçue' : 'Alpha')];
      },
      cloud_sync_companies: () => refused('« Alpha » : modifiée sur cet ordinateur et sur le serveur. Choisissez la version à garder.'),
      cloud_company_conflicts: () => refused('hors service'),
    });
    render(<CompaniesPage user={user('admin')} central />);
    expect(await screen.findByText('Entreprise non synchronisée : « Alpha » : modifiée sur cet ordinateur et sur le serveur. Choisissez la version à garder.')).toBeTruthy();
    expect(await screen.findByText('Alpha reçue')).toBeTruthy();
  });

  it('keeps the local directory when the synchronisation cannot run', async () => {
    serve({
      list_companies: () => [company('a', 'Alpha')],
      cloud_sync_companies: () => refused('Synchronisation des entreprises déjà en cours'),
      cloud_company_conflicts: () => [],
    });
    render(<CompaniesPage user={user('admin')} central />);
    expect(
      await screen.findByText('Synchronisation impossible : Synchronisation des entreprises déjà en cours. Les entreprises enregistrées localement restent disponibles.'),
    ).toBeTruthy();
    expect(screen.getByText('Alpha')).toBeTruthy();
    expect(calls('list_companies')).toHaveLength(1);
  });

  it('neither synchronises nor offers the import in local mode', async () => {
    serve({ list_companies: () => [company('a', 'Alpha')] });
    render(<CompaniesPage user={user('admin')} central={false} />);
    await screen.findByText('Alpha');
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(calls('cloud_sync_companies')).toHaveLength(0);
    expect(screen.queryByText('Importer une ancienne installation')).toBeNull();
  });

  it.each([
    [3, '3 entreprises récupérées.'],
    [1, '1 entreprise récupérée.'],
    [0, '0 entreprise récupérée.'],
  ])('imports a former installation (%i) and synchronises after', async (count, notice) => {
    serve({
      list_companies: () => [company('a', 'Alpha')],
      cloud_sync_companies: () => 0,
      cloud_company_conflicts: () => [],
      cloud_recover_companies: () => count,
    });
    render(<CompaniesPage user={user('admin')} central />);
    fireEvent.click(await screen.findByText('Importer une ancienne installation'));
    await waitFor(() => expect(calls('cloud_sync_companies')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Récupérer les entreprises' }));
    expect(await screen.findByText(notice)).toBeTruthy();
    expect(screen.getByText('Opération réussie')).toBeTruthy();
    expect(calls('cloud_sync_companies')).toHaveLength(2);
  });

  it('filters the live companies by name and creator, with a card per company', async () => {
    serve({
      list_companies: () => [
        company('a', 'Électricité Nord', { projectCount: 2 }),
        company('b', 'Signalis', { createdBy: 'other', projectCount: 1 }),
        company('c', 'Ancienne', { deletedAt: 't' }),
      ],
    });
    render(<CompaniesPage user={user('technician')} central={false} />);
    const first = (await screen.findByText('Électricité Nord')).closest('li') as HTMLElement;
    expect(within(first).getByText('Ajoutée par vous')).toBeTruthy();
    expect(within(first).getByText('2 chantiers')).toBeTruthy();
    const second = screen.getByText('Signalis').closest('li') as HTMLElement;
    expect(within(second).getByText('Répertoire partagé')).toBeTruthy();
    expect(within(second).getByText('1 chantier')).toBeTruthy();
    expect(within(second).queryByRole('button', { name: 'Modifier' })).toBeNull();
    expect(screen.queryByText('Ancienne')).toBeNull();

    fireEvent.change(screen.getByLabelText('Rechercher une entreprise'), { target: { value: '  ÉLEC ' } });
    expect(screen.queryByText('Signalis')).toBeNull();
    expect(screen.getByText('Électricité Nord')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Rechercher une entreprise'), { target: { value: 'signalis' } });
    fireEvent.change(screen.getByLabelText('Afficher'), { target: { value: 'mine' } });
    expect(screen.getByText('Aucun résultat')).toBeTruthy();
  });

  it('removes a company once confirmed, then synchronises', async () => {
    let removed = false;
    serve({
      list_companies: () => (removed ? [] : [company('a', 'Alpha', { projectCount: 3, revision: 4 })]),
      cloud_sync_companies: () => 0,
      cloud_company_conflicts: () => [],
      delete_company: () => {
        removed = true;
        return null;
      },
    });
    render(<CompaniesPage user={user('admin')} central />);
    fireEvent.click(await screen.findByRole('button', { name: 'Supprimer' }));
    expect(screen.getByText('Retirer « Alpha » du répertoire ?')).toBeTruthy();
    expect(screen.getByText(/Les 3 chantiers déjà associés resteront conservés/)).toBeTruthy();
    await waitFor(() => expect(calls('cloud_sync_companies')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Confirmer la suppression' }));
    expect(await screen.findByText('« Alpha » a été retirée du répertoire. Les chantiers existants sont conservés.')).toBeTruthy();
    expect(calls('delete_company')).toEqual([{ id: 'a', revision: 4 }]);
    expect(screen.getByText('Votre répertoire est vide')).toBeTruthy();
    await waitFor(() => expect(calls('cloud_sync_companies')).toHaveLength(2));
  });
});
