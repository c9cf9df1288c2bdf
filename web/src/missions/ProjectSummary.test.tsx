import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CahierAnswer } from '../api/cahierVt';
import type { ListedMission, MissionListing } from '../api/missions';
import { ProjectMissionSummary, summaryLines } from './ProjectSummary';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../api/transport', () => ({ invoke }));

const fiche = (id: string) => ({ id, kind: 'unit', template: 1, templateTitle: 'F', identification: id, sections: [{ title: '', operations: [{ id: 'o', label: 'x' }] }], records: {} });
const notebooks = [
  { id: 'c1', cahier: { header: { title: 'Poste 77' }, fiches: [fiche('a'), fiche('b')], generics: [], reserves: [] } },
  { id: 'c2', cahier: { header: { title: '' }, fiches: [fiche('z')], generics: [], reserves: [] } },
] as unknown as CahierAnswer[];
const listed = (number: number, targets: [string, string][], changes: Partial<ListedMission> = {}, state = 'attribuee'): ListedMission =>
  ({
    id: `m${number}`, active: true, heldElsewhere: false, syncError: null, unsent: false,
    mission: { number, assignee: 'agent', assigneeName: `Agent ${number}`, targets: targets.map(([cahierId, fiche]) => ({ cahierId, fiche })), state, createdBy: 'boss', createdByName: '', createdAt: '', updatedAt: '' },
    ...changes,
  }) as ListedMission;

describe('the project mission summary', () => {
  beforeEach(() => invoke.mockReset());

  it('gives one line per notebook of each mission in progress, waiting ones first', () => {
    const listing: MissionListing = {
      bound: true, manager: true, me: 'boss', saisies: [],
      missions: [
        listed(1, [['c1', 'a'], ['c2', 'z']]),
        listed(2, [['c1', 'b']], {}, 'transmise'),
        listed(3, [['c1', 'a']], { active: false }, 'annulee'),
        listed(4, [['c1', 'a']], { active: false, syncError: 'Refusé' }, 'annulee'),
      ],
    };
    expect(summaryLines(listing, notebooks).map((line) => [line.listed.mission.number, line.title, line.open, line.status, line.waiting])).toEqual([
      [4, 'Poste 77', 0, 'annulee', true],
      [2, 'Poste 77', 1, 'recue', true],
      [1, 'Poste 77', 1, 'attribuee', false],
      [1, 'Cahier', 1, 'attribuee', false],
    ]);
  });

  it('shows nothing unbound, filters and folds a long list, and opens the notebook of a line', async () => {
    invoke.mockResolvedValueOnce({ bound: false, manager: true, me: 'boss', saisies: [], missions: [listed(1, [['c1', 'a']])] });
    const { container, unmount } = render(<ProjectMissionSummary projectId="p" notebooks={notebooks} onOpen={() => undefined} />);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalled());
    expect(container.textContent).toBe('');
    unmount();
    const missions = Array.from({ length: 7 }, (_, k) => listed(k + 1, [['c1', 'a']], {}, k < 2 ? 'transmise' : 'attribuee'));
    invoke.mockResolvedValue({ bound: true, manager: true, me: 'boss', saisies: [], missions });
    const onOpen = vi.fn();
    render(<ProjectMissionSummary projectId="p" notebooks={notebooks} onOpen={onOpen} />);
    await screen.findByText('Missions en cours');
    expect(screen.getAllByRole('listitem')).toHaveLength(5);
    expect(screen.getAllByRole('button', { pressed: false }).map((button) => button.textContent)).toEqual(['À traiter 2', 'À valider 2', 'Attribuées 5']);
    fireEvent.click(screen.getByRole('button', { name: 'Afficher les 2 autres' }));
    expect(screen.getAllByRole('listitem')).toHaveLength(7);
    fireEvent.change(screen.getByPlaceholderText('Agent, numéro, cahier…'), { target: { value: 'agent 6' } });
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: /n° 6/ }));
    expect(onOpen).toHaveBeenCalledWith('c1');
  });
});
