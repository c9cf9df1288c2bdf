import { fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notebook } from '../notebook/model';
import type { TabScreenProps } from '../notebook/editorTabs';
import type { ListedMission, MissionListing, Target } from './missionsClient';
import { MissionsTab, targetLabel } from './MissionsTab';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../api/transport', () => ({ invoke }));

const CAHIER = 'c1';
const fiche = (id: string, identification: string, installations: { id: string; label: string }[] = []) =>
  ({ id, kind: installations.length ? 'group' : 'unit', template: 12, templateTitle: 'Signal', identification, sections: [], records: {}, installations: installations.map((row) => ({ ...row, cells: {}, name: '', date: '', visa: '' })) });
const notebook = { fiches: [fiche('f1', 'Carré C 201'), fiche('f2', ''), fiche('g', 'Signaux', [{ id: 'i1', label: 'S 12' }])], generics: [], reserves: [] } as unknown as Notebook;
const mission = (number: number, assignee: string, targets: Target[], changes: Partial<ListedMission> = {}): ListedMission => ({
  id: `m${number}`, active: true, heldElsewhere: false, syncError: null, unsent: false,
  mission: { number, assignee, assigneeName: assignee === 'me' ? 'Paul MARTIN' : `Agent ${number}`, targets, state: 'attribuee', createdBy: 'boss', createdByName: 'Lucie GARNIER', createdAt: '2026-05-04T07:00:00Z', updatedAt: '' },
  ...changes,
});
const target = (ficheId: string, changes: Partial<Target> = {}): Target => ({ cahierId: CAHIER, fiche: ficheId, ...changes });

function serve(listing: MissionListing, team?: unknown) {
  invoke.mockImplementation(async (command: string) => {
    if (command === 'mission_list') return listing;
    if (command === 'project_team') {
      if (team === undefined) throw new Error('project_team non servi');
      return team;
    }
    if (command === 'planning_list') return { items: [], canManage: true, me: 'boss', role: 'responsable', seenAt: null };
    throw new Error(command);
  });
}
const rights = { writable: true, editableState: true, configure: true, point: true, lift: true, reopen: true, manage: true, creator: true, addFiche: true, export: true, purge: true };
const identity = { name: 'GARNIER', fullName: 'Lucie GARNIER', visa: 'LGA', role: '', actorId: 'boss', stamp: () => ({ name: 'GARNIER', date: '2026-05-04', visa: 'LGA' }) };
const props = { notebook, notebookId: CAHIER, project: { id: 'p1' }, rights, identity, change: vi.fn(), flush: vi.fn(async () => undefined) } as unknown as TabScreenProps;
const cards = () => screen.getAllByRole('article').map((card) => card.getAttribute('aria-label'));

describe('the Missions tab', () => {
  beforeEach(() => {
    invoke.mockReset();
  });

  it('ranks waiting missions first, then active ones, then the others, highest number first', async () => {
    const received = { state: 'transmise' as const };
    serve({
      bound: true, manager: true, me: 'boss', saisies: [],
      missions: [
        mission(1, 'a', [target('f1')]),
        mission(2, 'a', [target('f1')], { active: false, mission: { ...mission(2, 'a', [target('f1')]).mission, state: 'annulee' } }),
        mission(3, 'a', [target('f2')], { mission: { ...mission(3, 'a', [target('f2')]).mission, ...received } }),
        mission(4, 'a', [target('f1')]),
        mission(5, 'a', [{ cahierId: 'other', fiche: 'x' }]),
      ],
    });
    render(<MissionsTab {...props} />);
    await screen.findByText('Mission n° 3 · Agent 3');
    expect(cards()).toEqual(['Mission n° 3', 'Mission n° 4', 'Mission n° 1', 'Mission n° 2']);
    expect(screen.getByText('Reçue · à valider')).toBeInTheDocument();
    expect(screen.queryByText('Les missions demandent un poste relié au serveur et une équipe de chantier.')).toBeNull();
    const filters = within(screen.getByRole('group', { name: 'Filtrer les missions' }));
    expect(filters.getAllByRole('button').map((button) => button.textContent)).toEqual(['Toutes 4', 'À traiter 1', 'En cours 3', 'Terminées 1']);
    fireEvent.click(filters.getByRole('button', { name: /Terminées/ }));
    expect(cards()).toEqual(['Mission n° 2']);
    expect(screen.queryByPlaceholderText('Agent, numéro, fiche…')).toBeNull();
  });

  it('searches beyond six missions by number, agent and target labels', async () => {
    serve({ bound: false, manager: false, me: 'me', saisies: [], missions: Array.from({ length: 7 }, (_, k) => mission(k + 1, k === 2 ? 'me' : 'a', [target(k === 2 ? 'g' : 'f1', k === 2 ? { installation: 'i1' } : {})])) });
    render(<MissionsTab {...props} />);
    await screen.findByText('Les missions demandent un poste relié au serveur et une équipe de chantier.');
    screen.getByText('Les fiches qui vous sont confiées. Remplissez-les, puis transmettez : le responsable valide ou vous les renvoie.');
    const search = screen.getByPlaceholderText('Agent, numéro, fiche…');
    fireEvent.change(search, { target: { value: '  s 12 ' } });
    expect(cards()).toEqual(['Mission n° 3']);
    fireEvent.change(search, { target: { value: 'introuvable' } });
    screen.getByText('Aucune mission ne correspond.');
  });

  it('marks a mission whose agent left a known team, and says when no mission touches the notebook', async () => {
    serve({ bound: true, manager: true, me: 'boss', saisies: [], missions: [mission(9, 'gone', [target('f1')])] }, { members: [{ id: 'x', name: 'X', role: 'agent' }], offline: false, pendingSync: false });
    const { unmount } = render(<MissionsTab {...props} />);
    await screen.findByText('À réattribuer');
    screen.getByText(/Agent 9 ne fait plus partie de l’équipe du chantier\./);
    unmount();
    serve({ bound: true, manager: true, me: 'boss', saisies: [], missions: [] });
    render(<MissionsTab {...props} />);
    await screen.findByText('Aucune mission sur ce cahier');
    screen.getByText('Choisissez un agent et les fiches à lui confier.');
  });

  it.each([
    [target('f1'), 'Carré C 201'],
    [target('f2'), 'Sans identification'],
    [target('g', { installation: 'i1' }), 'Signaux · S 12'],
    [target('g', { installation: 'gone' }), 'Signaux · installation supprimée'],
    [target('nope'), 'Fiche supprimée du cahier'],
  ])('labels the target %j %j', (given, label) => expect(targetLabel(given, notebook)).toBe(label));
});
