import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notebook } from '../notebook/model';
import type { TabScreenProps } from '../notebook/editorTabs';
import type { ListedMission, ListedSaisie, MissionListing, Target } from '../api/missions';
import { targetLabel } from './labels';
import { MissionsTab } from './MissionsTab';
import { missionEventId } from '../api/planningEvents';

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

  it('opens the new mission on the fiche the fiche view entrusts, with only that fiche ticked', async () => {
    serve({ bound: true, manager: true, me: 'boss', saisies: [], missions: [] });
    render(<MissionsTab {...props} missionFocus={{ ficheId: 'f1', serial: 1 }} />);
    const entrusted = await screen.findByRole('checkbox', { name: /Carré C 201/ });
    expect(entrusted).toBeChecked();
    expect(screen.getAllByRole('checkbox').filter((box) => (box as HTMLInputElement).checked)).toEqual([entrusted]);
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

  it('leaves out the members taken off the project: their mission is to reassign and the new-mission form does not offer them', async () => {
    const members = [
      { id: 'gone', name: 'Agent 9', role: 'agent', state: 'removed' },
      { id: 'x', name: 'Xavier Roux', role: 'agent', state: 'active' },
    ];
    serve({ bound: true, manager: true, me: 'boss', saisies: [], missions: [mission(9, 'gone', [target('f1')])] }, { members, offline: false, pendingSync: false });
    render(<MissionsTab {...props} />);
    await screen.findByText('À réattribuer');
    fireEvent.click(screen.getByRole('button', { name: 'Nouvelle mission' }));
    const agents = await screen.findByRole('radiogroup', { name: 'Agent' });
    expect(within(agents).getAllByRole('radio').map((radio) => radio.closest('label')?.querySelector('strong')?.textContent)).toEqual(['Xavier Roux']);
  });

  it.each([
    [target('f1'), 'Carré C 201'],
    [target('f2'), 'Sans identification'],
    [target('g', { installation: 'i1' }), 'Signaux · S 12'],
    [target('g', { installation: 'gone' }), 'Signaux · installation supprimée'],
    [target('nope'), 'Fiche supprimée du cahier'],
  ])('labels the target %j %j', (given, label) => expect(targetLabel(given, notebook)).toBe(label));
});

describe('the actions of the Missions tab', () => {
  beforeEach(() => {
    invoke.mockReset();
  });
  // f1 has one operation; the agent pointed it "C" where the notebook already holds "NC".
  const pointed = { ...fiche('f1', 'Carré C 201'), sections: [{ title: '', operations: [{ id: 'o1', label: 'Serrage' }] }] };
  const withLine = { ...notebook, fiches: [{ ...pointed, records: { o1: { value: 'NC', name: 'GARNIER', date: '', visa: '', signedBy: 'boss' } } }, ...notebook.fiches.slice(1)] } as unknown as Notebook;
  const saisie = (ficheId: string): ListedSaisie => ({
    id: `s-${ficheId}`, late: false, digest: 'd', syncError: null, unsent: false,
    saisie: { missionId: 'm4', cahierId: CAHIER, author: 'a', authorName: 'Agent 4', updatedAt: '', fiche: { ...pointed, id: ficheId, records: { o1: { value: 'C', name: 'MARTIN', date: '', visa: '', signedBy: 'a' } } }, reserves: [] },
  }) as unknown as ListedSaisie;
  const saved = () => invoke.mock.calls.filter(([command]) => command === 'mission_save').map(([, args]) => args);

  function serveActions(listing: MissionListing, planning: unknown[] = []) {
    invoke.mockImplementation(async (command: string, args: { mission?: unknown; id?: string; event?: unknown }) => {
      if (command === 'mission_list') return listing;
      if (command === 'project_team') throw new Error('project_team non servi');
      if (command === 'planning_list') return { items: planning, canManage: true, me: 'boss', role: 'responsable', seenAt: null };
      if (command === 'mission_save') return { id: 'm4', mission: args.mission };
      if (command === 'planning_save') return { id: args.id, revision: 4, event: args.event };
      throw new Error(command);
    });
  }

  it('validates a received target, merges the entry and reports the pointing it could not replace', async () => {
    const received = mission(4, 'a', [target('f1')], { mission: { ...mission(4, 'a', [target('f1')]).mission, state: 'transmise', transmission: { at: '2026-05-04T17:00:00Z', saisies: [] } } });
    serveActions({ bound: true, manager: true, me: 'boss', missions: [received], saisies: [saisie('f1')] });
    const change = vi.fn();
    render(<MissionsTab {...props} notebook={withLine} change={change} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Valider ou renvoyer' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Mission n° 4 · Agent 4' }));
    dialog.getByText('1/1 points remplis');
    fireEvent.click(dialog.getByRole('button', { name: 'Valider la fiche' }));
    await screen.findByText('1 pointage(s) de l’agent n’ont pas été reportés : la fiche contenait déjà une autre valeur sur ces lignes. Rien n’a été remplacé.');
    const [sent] = saved() as { mission: { state: string; targets: Target[] } }[];
    expect(sent.mission.state).toBe('transmise');
    expect(sent.mission.targets[0].review).toMatchObject({ by: 'boss', byName: 'Lucie GARNIER', decision: 'validee' });
    expect(change).toHaveBeenCalledTimes(1);
    const copy = structuredClone(withLine);
    change.mock.calls[0][0](copy);
    expect(copy.fiches[0].records).toEqual(withLine.fiches[0].records);
  });

  it('sends a target back only with its reason, and hides the review while the transmission is unsent', async () => {
    const received = mission(4, 'a', [target('f1'), target('f2')], { mission: { ...mission(4, 'a', [target('f1'), target('f2')]).mission, state: 'transmise' } });
    serveActions({ bound: true, manager: true, me: 'boss', missions: [received], saisies: [] });
    const { unmount } = render(<MissionsTab {...props} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Valider ou renvoyer' }));
    const dialog = within(screen.getByRole('dialog'));
    expect(dialog.getAllByText('Aucune saisie reçue pour cette fiche')).toHaveLength(2);
    dialog.getByRole('button', { name: 'Tout valider' });
    fireEvent.click(within(dialog.getByRole('radiogroup', { name: 'Décision pour Sans identification' })).getByLabelText('Renvoyer'));
    const confirm = dialog.getByRole('button', { name: 'Valider 1 et renvoyer 1' });
    expect(confirm).toBeDisabled();
    fireEvent.change(dialog.getByPlaceholderText('Motif du renvoi (obligatoire)'), { target: { value: 'Photo floue' } });
    fireEvent.click(confirm);
    await waitFor(() => expect(saved()).toHaveLength(1));
    const [sent] = saved() as { mission: { state: string; transmission?: unknown; targets: Target[] } }[];
    expect(sent.mission.state).toBe('attribuee');
    expect(sent.mission.transmission).toBeUndefined();
    expect(sent.mission.targets.map((t) => t.review?.decision)).toEqual(['validee', 'a_reprendre']);
    unmount();
    serveActions({ bound: true, manager: true, me: 'boss', missions: [{ ...received, unsent: true }], saisies: [] });
    render(<MissionsTab {...props} />);
    await screen.findByText('Transmise · envoi en attente');
    expect(screen.queryByRole('button', { name: 'Valider ou renvoyer' })).toBeNull();
  });

  it('asks why before transmitting a mission with a target not started', async () => {
    serveActions({ bound: true, manager: false, me: 'a', missions: [mission(4, 'a', [target('f1'), target('f2')])], saisies: [saisie('f1')] });
    render(<MissionsTab {...props} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Terminer et transmettre' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Terminer et transmettre' }));
    dialog.getByText('Non commencée');
    const transmit = dialog.getByRole('button', { name: 'Transmettre' });
    expect(transmit).toBeDisabled();
    fireEvent.change(dialog.getByPlaceholderText('Ex. : armoire consignée, accès impossible'), { target: { value: ' accès impossible ' } });
    invoke.mockImplementationOnce(async () => ({ id: 'm4' }));
    fireEvent.click(transmit);
    await waitFor(() => expect(invoke).toHaveBeenCalledWith('mission_transmit', { projectId: 'p1', id: 'm4', motif: 'accès impossible' }));
  });

  it('withdraws a target with an entry only with a reason, keeping the entry for the notebook', async () => {
    serveActions({ bound: true, manager: true, me: 'boss', missions: [mission(4, 'a', [target('f1'), target('f2')])], saisies: [saisie('f1')] });
    const change = vi.fn();
    render(<MissionsTab {...props} notebook={withLine} change={change} />);
    fireEvent.click((await screen.findAllByRole('button', { name: 'Retirer' }))[0]);
    const dialog = within(screen.getByRole('dialog', { name: 'Retirer « Carré C 201 » à Agent 4 ?' }));
    expect(dialog.getByRole('checkbox', { name: /Reporter dans le cahier ce qu’il a déjà saisi/ })).toBeChecked();
    const confirm = dialog.getByRole('button', { name: 'Retirer la fiche' });
    expect(confirm).toBeDisabled();
    fireEvent.change(dialog.getByPlaceholderText('Ex. : agent absent, fiche reprise par le responsable'), { target: { value: 'agent absent' } });
    fireEvent.click(confirm);
    await waitFor(() => expect(change).toHaveBeenCalledTimes(1));
    const [sent] = saved() as { mission: { targets: Target[] } }[];
    expect(sent.mission.targets.map((t) => t.withdrawn && { kept: t.withdrawn.kept, reason: t.withdrawn.reason })).toEqual([{ kept: true, reason: 'agent absent' }, undefined]);
  });

  it('cancels a mission and takes its live event out of the planning', async () => {
    const event = { kind: 'intervention', title: 'Mission n° 4', start: '2026-05-06T08:00', end: '2026-05-06T12:00', allDay: false, cancelled: false, deleted: false, cancelReason: '', assignees: [] };
    serveActions({ bound: true, manager: true, me: 'boss', missions: [mission(4, 'a', [target('f1')])], saisies: [] }, [{ id: missionEventId('m4'), revision: 3, event }]);
    render(<MissionsTab {...props} />);
    await screen.findByTitle('Modifier le créneau au planning');
    fireEvent.click(screen.getByRole('button', { name: 'Annuler la mission' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Annuler la mission n° 4 ?' }));
    fireEvent.click(dialog.getByRole('button', { name: 'Annuler la mission' }));
    await waitFor(() => expect(invoke).toHaveBeenCalledWith('planning_save', expect.objectContaining({ id: missionEventId('m4'), expectedRevision: 3 })));
    expect((saved()[0] as { mission: { state: string } }).mission.state).toBe('annulee');
    const planned = invoke.mock.calls.find(([command]) => command === 'planning_save')![1] as { event: { cancelled: boolean; cancelReason: string } };
    expect(planned.event).toMatchObject({ cancelled: true, cancelReason: 'Mission annulée' });
  });
});
