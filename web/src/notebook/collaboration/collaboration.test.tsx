import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../api/transport';
import { settleLift } from '../../lib/pointing';
import type { Fiche, Notebook } from '../model';
import { tabScreens, type TabScreenProps } from '../editorTabs';
import { CollaborationPanel } from './CollaborationPanel';
import './mount';
import {
  assignAction,
  COLLABORATION_REFRESH,
  keepingPointings,
  presenceText,
  readPeople,
  rejectedText,
  shareProgress,
  shownTargets,
  statementAction,
  transmission,
  type Act,
  type Action,
  type Assignment,
  type TargetRow,
  type View,
} from './collaborationModel';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const ME = 'aaaaaaaa-0000-4000-8000-00000000000a';
const OTHER = 'bbbbbbbb-0000-4000-8000-00000000000b';
const F1 = 'f1f1f1f1f1f1f1f1f1f1';
const F2 = 'f2f2f2f2f2f2f2f2f2f2';

let serial = 0;
function act_(type: string, data: Record<string, unknown>, patch: { actor?: string; id?: string; receivedAt?: string; late?: boolean } = {}): Act {
  serial += 1;
  return {
    event: {
      id: patch.id ?? `00000000-0000-4000-8000-${String(serial).padStart(12, '0')}`,
      cahierId: 'n1',
      actor: patch.actor ?? ME,
      actorName: patch.actor === OTHER ? 'Paul Durand' : 'Anne Martin',
      at: '2025-06-03T10:00:00Z',
      action: { type, data },
    },
    receivedAt: patch.receivedAt ?? '',
    late: patch.late ?? false,
  };
}
const target = (fiche: string, operation: string, installation = '') => ({ fiche, installation, operation });
const row = (fiche: string, operation: string, patch: Partial<TargetRow> = {}): TargetRow => ({
  applicable: true,
  definition: `def-${operation}`,
  label: operation === 'op1' ? 'Tension du câble' : 'Repérage des bornes',
  measure: false,
  sheet: fiche === F1 ? 'F1 · Carré C1' : 'F2 · Signal S2',
  target: target(fiche, operation),
  tolerance: '',
  ...patch,
});
const statement = (fiche: string, operation: string, patch: Parameters<typeof act_>[2] = {}, value = 'C') =>
  act_('statement', { target: target(fiche, operation), definition: `def-${operation}`, record: { value, name: 'X', date: '2025-06-03', visa: 'AM', measure: '' } }, patch);
const assign = (fiche: string, assignee: string, installation: string | null = null) =>
  act_('assign', { lot: { fiche, installation, assignee, assigneeName: assignee === ME ? 'Anne Martin' : 'Paul Durand' }, replaces: [] }, { actor: OTHER });

function view(patch: Partial<View> = {}): View {
  return {
    activated: true,
    assignments: [],
    enabled: true,
    events: [],
    issues: [],
    pending: 0,
    points: [],
    projected: {} as Notebook,
    rejectedEvents: [],
    reserveConflicts: [],
    targets: [row(F1, 'op1'), row(F1, 'op2'), row(F2, 'op1')],
    ...patch,
  };
}
const share = (a: Act): Assignment => ({ act: a, lot: a.event.action.data.lot as Assignment['lot'] });

describe('work shares', () => {
  it('tells a transmission local, received, or to do again once a newer statement exists', () => {
    const mine = assign(F1, ME);
    const s1 = statement(F1, 'op1');
    const s2 = statement(F1, 'op2');
    const elsewhere = statement(F2, 'op1');
    const sent = (statements: string[], receivedAt = '', type = 'transmit') =>
      act_(type, { assignment: mine.event.id, statements, ...(type === 'take_over' ? { reason: 'r' } : {}) }, { receivedAt });
    const cases: { events: Act[]; expected: string }[] = [
      { events: [s1, elsewhere], expected: 'none' },
      { events: [s1, elsewhere, sent([s1.event.id])], expected: 'local' },
      { events: [s1, sent([s1.event.id], '2025-06-03T11:00:00Z')], expected: 'received' },
      { events: [s1, sent([s1.event.id], '2025-06-03T11:00:00Z', 'take_over')], expected: 'received' },
      // Signed again after transmitting: the transmitted list no longer matches.
      { events: [s1, sent([s1.event.id], '2025-06-03T11:00:00Z'), s2], expected: 'none' },
      // Statement order in the act does not matter.
      { events: [s1, s2, sent([s2.event.id, s1.event.id])], expected: 'local' },
    ];
    for (const { events, expected } of cases) expect(transmission(view({ events }), share(mine))).toBe(expected);
  });

  it('counts done among the applicable targets covered, without those under review', () => {
    const lot = share(assign(F1, ME)).lot;
    const points = [
      { target: target(F1, 'op1'), candidates: ['x'], retained: 'x', needsReview: false, reason: null },
      { target: target(F1, 'op2'), candidates: ['y', 'z'], retained: 'y', needsReview: true, reason: 'Deux constats' },
    ];
    expect(shareProgress(view({ points }), lot)).toEqual({ done: 1, total: 2 });
    const targets = [row(F1, 'op1'), row(F1, 'op2', { applicable: false }), row(F2, 'op1')];
    expect(shareProgress(view({ points, targets }), lot)).toEqual({ done: 1, total: 1 });
  });

  it('shows what is mine unless the others are asked for, then filters by fiche and French search', () => {
    const v = view();
    const mine = [share(assign(F2, ME))];
    const labels = (filter: Partial<Parameters<typeof shownTargets>[1]>) =>
      shownTargets(v, { showOthers: false, mine: [], fiche: '', search: '', ...filter }).map((entry) => `${entry.target.fiche === F1 ? 'F1' : 'F2'}:${entry.target.operation}`);
    expect(labels({})).toEqual([]);
    expect(labels({ mine })).toEqual(['F2:op1']);
    expect(labels({ showOthers: true })).toEqual(['F1:op1', 'F1:op2', 'F2:op1']);
    expect(labels({ showOthers: true, fiche: F1 })).toEqual(['F1:op1', 'F1:op2']);
    expect(labels({ showOthers: true, search: 'REPÉRAGE' })).toEqual(['F1:op2']);
    expect(labels({ showOthers: true, search: 'carré c1 tension' })).toEqual(['F1:op1']);
  });
});

describe('actions', () => {
  it('replaces only the assignments of the same agent, fiche and installation', () => {
    const a = assign(F1, ME);
    const b = assign(F1, ME, 'col-1');
    const c = assign(F1, OTHER);
    const v = view({ assignments: [a, b, c] });
    expect(assignAction(v, F1, null, { id: ME, name: 'Anne Martin' }).data.replaces).toEqual([a.event.id]);
    expect(assignAction(v, F1, 'col-1', { id: ME, name: 'Anne Martin' }).data.replaces).toEqual([b.event.id]);
    expect(assignAction(v, F2, null, { id: ME, name: 'Anne Martin' }).data.replaces).toEqual([]);
  });

  it('signs a statement under the signer, superseding only his own candidates', () => {
    const own = statement(F1, 'op1');
    const theirs = statement(F1, 'op1', { actor: OTHER });
    const v = view({ events: [own, theirs], points: [{ target: target(F1, 'op1'), candidates: [own.event.id, theirs.event.id], retained: null, needsReview: true, reason: '' }] });
    const moment = new Date(2025, 5, 3, 23, 30);
    const sent: Action = statementAction(v, row(F1, 'op1'), 'R', '', 'r1', { me: ME, name: 'Anne Martin', visa: 'AM' }, moment);
    expect(sent).toEqual({
      type: 'statement',
      data: {
        target: target(F1, 'op1'),
        definition: 'def-op1',
        record: { value: 'R', name: 'Anne Martin', date: '2025-06-03', visa: 'AM', measure: '', signedBy: ME, signedName: 'Anne Martin', signedAt: moment.toISOString() },
        signature: null,
        reserveId: 'r1',
        supersedes: [own.event.id],
      },
    });
  });
});

describe('presence and refused acts', () => {
  it('reads only well-typed people', () => {
    const good = { accountId: 'a2', name: 'Paul Durand', target: target(F1, 'op1'), reserved: true };
    const answer = {
      people: [good, { ...good, accountId: 7 }, { ...good, reserved: 'yes' }, { ...good, target: { fiche: F1 } }, { accountId: 'a3', name: 'Léa Roux', target: null, reserved: false }, null, 'x'],
    };
    expect(readPeople(answer)).toEqual([good, { accountId: 'a3', name: 'Léa Roux', target: null, reserved: false }]);
    for (const odd of [null, 'people', { people: 'x' }, { other: [] }, []]) expect(readPeople(odd)).toEqual([]);
  });

  it('names the sheet a person points at, or a fiche not listed, or the notebook', () => {
    const v = view();
    const person = (t: ReturnType<typeof target> | null, reserved: boolean) => presenceText(v, { accountId: 'a', name: 'Paul', target: t, reserved });
    expect(person(target(F1, 'op2'), true)).toBe('Paul · F1 · Carré C1 · saisit un pointage');
    expect(person(target(F1, 'gone'), false)).toBe('Paul · une fiche');
    expect(person(null, false)).toBe('Paul · consulte le cahier');
  });

  it('tells what a refused act was and why a stale one was refused', () => {
    const refused = { ...statement(F1, 'op1', {}, 'NC'), rejectionCode: 'vt_snapshot_changed' };
    (refused.event.action.data.record as { measure: string }).measure = '12 V';
    expect(rejectedText(refused)).toMatch(/^Anne Martin · .+ · NC · 12 V · Le contenu ou la date technique ne correspondait pas à la copie serveur\./);
    expect(rejectedText({ ...act_('start', {}), rejectionCode: null })).toMatch(/ · Tentative d’activation du travail partagé$/);
    expect(rejectedText({ ...act_('reserve_change', {}), rejectionCode: 'vt_closed' })).toMatch(/ · Modification du cahier$/);
  });
});

describe('a reserve edit in a notebook kept through acts', () => {
  it('lifts the reserve but leaves the fiches’ pointings as they were', () => {
    const fiche = {
      id: F1,
      kind: 'group',
      records: { op1: { value: 'R5', name: 'A', date: '2025-06-01', visa: 'AM' } },
      installations: [{ id: 'c1', label: 'Col 1', cells: { op1: 'R5', op2: 'C' }, name: 'A', date: '2025-06-01', visa: 'AM' }],
    } as unknown as Fiche;
    const copy = { fiches: [fiche], reserves: [{ id: 'r5', number: 5, lift: null }] } as unknown as Notebook;
    const before = structuredClone(copy.fiches);
    keepingPointings((notebook) => {
      notebook.reserves[0].lift = { date: '2025-06-04' } as Notebook['reserves'][0]['lift'];
      notebook.fiches = settleLift(notebook.fiches, 5, { name: 'B', date: '2025-06-04', visa: 'BD', signedBy: 'b', signedName: 'B', signedAt: 't' } as never);
      notebook.fiches[0].installations![0].label = 'Colonne 1';
    })(copy);
    expect(copy.reserves[0].lift).toEqual({ date: '2025-06-04' });
    expect(copy.fiches[0].records).toEqual(before[0].records);
    expect(copy.fiches[0].installations![0]).toEqual({ ...before[0].installations![0], label: 'Colonne 1' });
  });
});

describe('CollaborationPanel', () => {
  const notebook = {
    state: 'execution',
    fiches: [{ id: F1, kind: 'unit', identification: 'Carré C1', templateTitle: 'Signal', sections: [] }],
    reserves: [
      { id: 'r5', number: 5, identification: 'Câble', lift: null },
      { id: 'r6', number: 6, identification: 'Levée', lift: { date: 'x' } },
    ],
  } as unknown as Notebook;
  let current: View;
  let acts: { id: string; action: Action }[];
  let presence: () => unknown;
  let flushed: number;
  let activeCalls: number;

  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    current = view({ assignments: [assign(F1, ME)], events: [] });
    acts = [];
    flushed = 0;
    activeCalls = 0;
    presence = () => ({ people: [{ accountId: 'a2', name: 'Paul Durand', target: target(F1, 'op1'), reserved: true }] });
    native.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
      if (command === 'cahier_vt_collaboration') return current;
      if (command === 'cahier_vt_presence') return presence();
      if (command === 'project_team') throw new Error('non servi');
      if (command === 'cahier_vt_act') {
        acts.push({ id: args!.id as string, action: args!.action as Action });
        return current;
      }
      return undefined;
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    native.mockReset();
  });

  const open = async (manager = false) => {
    render(<CollaborationPanel id="n1" projectId="p1" cahier={notebook} me={ME} name="Anne Martin" visa="AM" manager={manager} onFlush={async () => void (flushed += 1)} onActive={() => void (activeCalls += 1)} />);
    await screen.findByText('CAHIER VT · MON TRAVAIL');
  };

  it('signs an R finding only once an open reserve is chosen, flushing first, and warns of a colleague entering it', async () => {
    const changed = vi.fn();
    window.addEventListener('corvantile-business-changed', changed);
    await open();
    expect(await screen.findByText('Paul Durand · F1 · Carré C1 · saisit un pointage')).toBeTruthy();
    expect(screen.getByText('Présence en ligne')).toBeTruthy();
    const firstRow = screen.getByText('Tension du câble').closest('tr')!;
    fireEvent.click(within(firstRow).getByTitle('Réserve'));
    const dialog = screen.getByRole('dialog', { name: 'Signer mon constat' });
    expect(within(dialog).getByText(/Un collègue saisit cette opération/)).toBeTruthy();
    const signButton = within(dialog).getByText('Signer et enregistrer sur cet appareil') as HTMLButtonElement;
    expect(signButton.disabled).toBe(true);
    const choice = within(dialog).getByRole('combobox') as HTMLSelectElement;
    expect([...choice.options].map((option) => option.text)).toEqual(['Choisir une réserve ouverte', 'R5 · Câble']);
    fireEvent.change(choice, { target: { value: 'r5' } });
    await act(async () => void fireEvent.click(signButton));
    expect(flushed).toBe(1);
    expect(acts).toHaveLength(1);
    expect(acts[0].action.type).toBe('statement');
    expect(acts[0].action.data.reserveId).toBe('r5');
    expect(activeCalls).toBe(1);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    window.removeEventListener('corvantile-business-changed', changed);
  });

  it('keeps the finding open with the refusal when the act is refused', async () => {
    await open();
    native.mockImplementation(async (command: string) => {
      if (command === 'cahier_vt_act') throw Object.assign(new Error('refus'), { code: 'Validation' });
      if (command === 'cahier_vt_collaboration') return current;
      return { people: [] };
    });
    fireEvent.click(within(screen.getByText('Tension du câble').closest('tr')!).getByTitle('Conforme'));
    const dialog = screen.getByRole('dialog');
    await act(async () => void fireEvent.click(within(dialog).getByText('Signer et enregistrer sur cet appareil')));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).not.toBe('');
    expect(activeCalls).toBe(0);
  });

  it('is the editor’s work tab, which hands it the page’s marking of shared pointing as what follows an accepted act', async () => {
    const WorkTab = tabScreens.work!;
    const markShared = vi.fn();
    const tab = {
      notebook,
      notebookId: 'n1',
      project: { id: 'p1' },
      identity: { actorId: ME, name: 'Anne Martin', visa: 'AM' },
      rights: { manage: false },
      flush: async () => undefined,
      markShared,
    } as unknown as TabScreenProps;
    render(<WorkTab {...tab} />);
    await screen.findByText('CAHIER VT · MON TRAVAIL');
    fireEvent.click(within(screen.getByText('Tension du câble').closest('tr')!).getByTitle('Conforme'));
    await act(async () => void fireEvent.click(within(screen.getByRole('dialog')).getByText('Signer et enregistrer sur cet appareil')));
    expect(acts).toHaveLength(1);
    expect(markShared).toHaveBeenCalledTimes(1);
  });

  it('disables every code before the activation is confirmed, and hides presence on failure', async () => {
    current = view({ activated: false, assignments: [assign(F1, ME)] });
    presence = () => {
      throw new Error('Présence indisponible');
    };
    const refreshed = vi.fn();
    window.addEventListener(COLLABORATION_REFRESH, refreshed);
    await open();
    expect(await screen.findByText(/^Activation enregistrée\./)).toBeTruthy();
    expect(screen.getByText('Présence indisponible · vos saisies restent enregistrées sur cet appareil')).toBeTruthy();
    for (const button of screen.getAllByTitle('Conforme')) expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(refreshed).not.toHaveBeenCalled();
    window.removeEventListener(COLLABORATION_REFRESH, refreshed);
  });

  it('shows only the withdrawal text when the view is not enabled', async () => {
    current = view({ enabled: false, assignments: [assign(F1, ME)] });
    await open(true);
    expect(await screen.findByText(/^Le mode travail partagé a été retiré\./)).toBeTruthy();
    expect(screen.queryByRole('table')).toBeNull();
    expect(screen.queryByText(/Points à vérifier/)).toBeNull();
    expect(screen.queryByText('Présence en ligne')).toBeNull();
  });

  it('lets a manager retain only a candidate of the current definition, set them all aside, and settle a reserve conflict', async () => {
    const stale = statement(F1, 'op1', { actor: OTHER });
    (stale.event.action.data as { definition: string }).definition = 'def-old';
    const fresh = statement(F1, 'op1', { actor: OTHER, late: true });
    const earlier = act_('decide', { target: target(F1, 'op1'), candidates: [], retained: null, definition: null, replaces: [], reason: 'r' });
    const headA = act_('reserve_change', { reserve: { id: 'r5', identification: 'Câble', observations: 'Desserré' }, parents: [], deleted: false, reason: '' }, { actor: OTHER });
    const headB = act_('reserve_change', { reserve: { id: 'r5', identification: 'Câble' }, parents: [], deleted: true, reason: '' });
    current = view({
      events: [stale, fresh, earlier, headA, headB],
      points: [{ target: target(F1, 'op1'), candidates: [stale.event.id, fresh.event.id], retained: null, needsReview: true, reason: 'Définition modifiée' }],
      reserveConflicts: [{ id: 'r5', heads: [headA, headB] }],
    });
    await open(true);
    const retain = await screen.findAllByRole('button', { name: 'Retenir ce constat' });
    const aside = screen.getByRole('button', { name: 'Écarter ces propositions en conservant leur historique' }) as HTMLButtonElement;
    expect(aside.disabled).toBe(true);
    fireEvent.change(screen.getByRole('textbox', { name: 'Motif de la décision ou du retrait' }), { target: { value: 'Contrôle refait' } });
    // One statement of an older definition, one received after closure: neither can be retained.
    expect(retain.map((button) => (button as HTMLButtonElement).disabled)).toEqual([true, true]);
    await act(async () => void fireEvent.click(aside));
    expect(acts[0].action).toEqual({
      type: 'decide',
      data: { target: target(F1, 'op1'), candidates: [stale.event.id, fresh.event.id], retained: null, definition: 'def-op1', replaces: [earlier.event.id], reason: 'Contrôle refait' },
    });
    expect(screen.getByText('Paul Durand · Câble · Desserré')).toBeTruthy();
    expect(screen.getByText('Anne Martin · Suppression demandée')).toBeTruthy();
    await act(async () => void fireEvent.click(screen.getAllByRole('button', { name: 'Retenir cette proposition' })[1]));
    expect(acts[1].action).toEqual({
      type: 'reserve_change',
      data: { reserve: { id: 'r5', identification: 'Câble' }, parents: [headA.event.id, headB.event.id], deleted: true, reason: 'Contrôle refait' },
    });
  });

  it('lists the acts the server refused, folded', async () => {
    current = view({ rejectedEvents: [{ ...statement(F1, 'op1', {}, 'NC'), rejectionCode: 'vt_closed' }] });
    await open();
    const card = (await screen.findByText('Saisies non acceptées par le serveur')).closest('div')!;
    expect(within(card).getByText('Consulter les saisies conservées')).toBeTruthy();
    expect(within(card).getByText(/^Anne Martin · .+ · NC ·$/)).toBeTruthy();
  });

  it('asks for the view every 4 s and presence every 6 s, one presence call at a time, and stops when left', async () => {
    let answer: (value: unknown) => void = () => undefined;
    presence = () => new Promise((resolve) => (answer = resolve));
    const { unmount } = render(<CollaborationPanel id="n1" projectId="p1" cahier={notebook} me={ME} name="A" visa="AM" manager={false} onFlush={async () => undefined} onActive={() => undefined} />);
    const count = (command: string) => native.mock.calls.filter(([name]) => name === command).length;
    await act(async () => void (await vi.advanceTimersByTimeAsync(12500)));
    expect(count('cahier_vt_collaboration')).toBe(4);
    expect(count('cahier_vt_presence')).toBe(1);
    await act(async () => answer({ people: [] }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(6000)));
    expect(count('cahier_vt_presence')).toBe(2);
    unmount();
    const before = native.mock.calls.length;
    await vi.advanceTimersByTimeAsync(20000);
    expect(native.mock.calls.length).toBe(before);
  });
});
