import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Project, TeamReply } from '../api/projects';
import { invoke } from '../api/transport';
import { initialsOf, ProjectTeamPanel, teamSnapshots } from './ProjectTeamPanel';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

afterEach(() => {
  native.mockReset();
  teamSnapshots.clear();
  vi.useRealTimers();
});

const project = { id: 'p1' } as Project;
const handled = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `h${i}`, name: `Agent ${i}`, status: 'approved' }));
const team = (over: Partial<TeamReply>): TeamReply => ({
  role: 'responsable',
  members: [{ id: 'm1', name: 'Léa Roux', role: 'responsable', state: 'active' }],
  requests: [],
  offline: false,
  ...over,
});

function answer(reply: TeamReply, candidates: unknown[] = []) {
  const calls: [string, unknown][] = [];
  native.mockImplementation(async (command: string, args?: unknown) => {
    calls.push([command, args]);
    if (command === 'project_team') return reply;
    if (command === 'project_team_candidates') return { items: candidates };
    return null;
  });
  return calls;
}

describe('the team panel', () => {
  it.each([
    ['Léa Roux', 'LR'],
    ['  jean   paul  sartre ', 'JP'],
    ['', '?'],
  ])('initials of %j', (name, initials) => expect(initialsOf(name)).toBe(initials));

  it('shows a manager the pending requests and five handled ones', async () => {
    answer(team({ requests: [{ id: 'r1', name: 'Marc', email: 'm@x.fr', status: 'pending' }, ...handled(6)] }));
    render(<ProjectTeamPanel project={project} />);
    expect(await screen.findByText('Vous êtes responsable VT sur ce chantier.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Ajouter un agent VT/ })).toBeInTheDocument();
    expect(screen.getByText(/invitation par e-mail/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Annuler la demande pour Marc' })).toBeInTheDocument();
    expect(document.querySelectorAll('.project-team-history li')).toHaveLength(5);
  });

  it('shows an agent the members only, and an offline team no add button even when adding', async () => {
    answer(team({ role: 'agent', requests: [{ id: 'r1', name: 'Marc', status: 'pending' }] }));
    const { unmount } = render(<ProjectTeamPanel project={project} />);
    expect(await screen.findByText('Les ajouts d’agents sont proposés par le responsable VT puis validés par l’administrateur.')).toBeInTheDocument();
    expect(screen.queryByText('Demandes en attente')).toBeNull();
    expect(screen.queryByRole('button', { name: /Ajouter/ })).toBeNull();
    unmount();

    answer(team({ offline: true, members: [] }));
    render(<ProjectTeamPanel project={project} startAdding />);
    await vi.waitFor(() => expect(native).toHaveBeenCalled());
    await screen.findByText('Vous êtes responsable VT sur ce chantier.');
    expect(screen.queryByText('Aucun membre synchronisé pour l’instant.')).toBeNull();
    expect(screen.queryByText('Proposer un agent VT')).toBeNull();
  });

  it('searches once, 250 ms after the last key, and never for one character', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const calls = answer(team({}), [{ id: 'acc-7', name: 'Marc Dupont', pending: false }]);
    render(<ProjectTeamPanel project={project} startAdding />);
    const field = await screen.findByLabelText('Rechercher un technicien');
    fireEvent.change(field, { target: { value: ' M ' } });
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(screen.queryByText(/Aucun technicien trouvé/)).toBeNull();
    for (const text of ['Ma', 'Mar', 'Marc']) fireEvent.change(field, { target: { value: text } });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(calls.filter(([command]) => command === 'project_team_candidates')).toEqual([['project_team_candidates', { projectId: 'p1', query: 'Marc' }]]);
    fireEvent.click(await screen.findByRole('button', { name: 'Proposer' }));
    await vi.waitFor(() =>
      expect(calls).toContainEqual(['project_team_request', { projectId: 'p1', accountId: 'acc-7', email: null, displayName: null, note: '' }]),
    );
  });
});
