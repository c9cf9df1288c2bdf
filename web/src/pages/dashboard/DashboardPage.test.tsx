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
    render(<DashboardPage user={user} connection={connection} onConnection={() => undefined} onNavigate={() => undefined} onOpenProject={open} />);
    expect(screen.getByText('Préparation de votre journée…')).toBeInTheDocument();
    expect(await screen.findByText('2 chantiers en cours')).toBeInTheDocument();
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
  });
});
