import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../api/authClient';
import type { Project } from '../../api/projects';
import { invoke } from '../../api/transport';
import { DashboardPage } from './DashboardPage';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user: User = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role: 'technician', libraryRights: null };
const project = (name: string, status: Project['status'], extra: Partial<Project> = {}) =>
  ({ id: name, name, number: `N-${name}`, status, role: 'responsable', cahierCount: 2, reserveOpen: 1, faOpen: 3, alertsExpired: 0, details: {}, ...extra }) as Project;
const connection = { tone: 'orange' as const, label: 'Mode local historique', detail: 'Données disponibles sur cet ordinateur', footer: '' };

beforeEach(() => {
  native.mockReset();
});

describe('the dashboard', () => {
  it('shows only the projects in progress, active first, and reads them again after a synchronisation', async () => {
    let listed = [project('Zèbre', 'preparation'), project('Moussy', 'completed'), project('Roissy', 'archived'), project('Gonesse', 'active', { alertsExpired: 2 })];
    native.mockImplementation(async () => listed);
    const open = vi.fn();
    render(<DashboardPage user={user} central connection={connection} onConnection={() => undefined} onNavigate={() => undefined} onOpenProject={open} />);
    expect(screen.getByText('Préparation de votre journée…')).toBeInTheDocument();
    expect(await screen.findByText('2 chantiers en cours')).toBeInTheDocument();
    // The expired items of the projects in progress; the day's other counts are not known yet.
    expect(screen.getByText('2 échéances dépassées')).toBeInTheDocument();
    expect(screen.getAllByRole('article').map((card) => card.getAttribute('aria-label'))).toEqual(['Gonesse', 'Zèbre']);
    const gonesse = screen.getByRole('article', { name: 'Gonesse' });
    expect(within(gonesse).getByText('Responsable VT', { exact: false })).toBeInTheDocument();
    expect(within(gonesse).getByText('Échéances dépassées')).toBeInTheDocument();
    expect(within(screen.getByRole('article', { name: 'Zèbre' })).getByText('Périmés')).toBeInTheDocument();
    fireEvent.click(within(gonesse).getByRole('button', { name: /Ouvrir/ }));
    expect(open).toHaveBeenCalledWith('Gonesse');

    listed = [project('Moussy', 'active')];
    await act(async () => {
      window.dispatchEvent(new Event('corvantile-business-synced'));
    });
    expect(await screen.findByText('1 chantier en cours')).toBeInTheDocument();
    expect(screen.getAllByRole('article').map((card) => card.getAttribute('aria-label'))).toEqual(['Moussy']);
    expect(native.mock.calls.map(([command]) => command)).toEqual(['list_projects', 'list_projects']);
    expect(screen.queryByText('2 échéances dépassées')).not.toBeInTheDocument();
    expect(screen.queryByText(/Rien d’urgent/)).not.toBeInTheDocument();
  });

  it.each<[User['role'], boolean, Project['role'], string | undefined]>([
    ['reader', false, 'responsable', 'Lecteur'],
    ['technician', false, 'responsable', 'Technicien'],
    ['admin', false, 'responsable', 'Administrateur'],
    ['technician', true, 'agent', 'Agent VT'],
    ['technician', true, 'responsable', 'Responsable VT'],
    ['admin', true, 'admin', undefined],
  ])('a %s (central %s, standing %s) reads %s on the tile', async (role, central, standing, shown) => {
    native.mockResolvedValue([project('Gonesse', 'active', { role: standing })]);
    render(
      <DashboardPage user={{ ...user, role }} central={central} connection={connection} onConnection={() => undefined} onNavigate={() => undefined} onOpenProject={() => undefined} />,
    );
    const tile = await screen.findByRole('article', { name: 'Gonesse' });
    expect(within(tile).getByText(/^N-Gonesse/).textContent).toBe(shown ? `N-Gonesse · ${shown}` : 'N-Gonesse');
  });
});
