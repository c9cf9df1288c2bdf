import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InvokeError, invoke } from '../api/transport';
import { addFlushAction } from '../lib/flushActions';
import { BusinessSyncControl } from './BusinessSyncControl';
import { differences, shownValue } from './diff';
import { operationHint } from './labels';
import { startPushRegistration } from './pushRegistration';
import { MESSAGES, type BusinessSyncStatus } from './useBusinessSync';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const refusal = (message: string) => new InvokeError(message, 'Session');
const pending = { operationId: 'op-1', kind: 'planning_event', status: 'pending', receipt: null };

function serve(handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: { command: string; at: number; args: Record<string, unknown> }[] = [];
  native.mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, at: Date.now(), args });
    const handler = handlers[command];
    if (!handler) throw new Error(`unexpected ${command}`);
    return handler(args) as never;
  });
  return calls;
}

const status = (partial: Partial<BusinessSyncStatus> = {}): BusinessSyncStatus => ({ operations: [], conflicts: [], reconciliationRequired: 0, ...partial });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  native.mockReset();
});

// Automatic runs: the clock starts well after the epoch, as a real one does.
const START = 1_000_000;

describe('automatic runs', () => {
  beforeEach(() => vi.useFakeTimers({ now: START }));

  it('backs off 10, 20, 40, 80, 160 then 300 s after failures in a row', async () => {
    const failures: boolean[] = [];
    const calls = serve({
      business_sync_status: () => status({ operations: [pending] }),
      business_sync_run: () => {
        throw refusal('Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.');
      },
    });
    const failed: string[] = [];
    const onFailed = (event: Event) => failed.push(String((event as CustomEvent).detail));
    window.addEventListener('corvantile-sync-failed', onFailed);
    render(<BusinessSyncControl automatic online onFailure={(value) => failures.push(value)} />);
    await act(() => vi.advanceTimersByTimeAsync(1_000_000));
    window.removeEventListener('corvantile-sync-failed', onFailed);
    const runs = calls.filter((call) => call.command === 'business_sync_run').map((call) => call.at);
    const waits = runs.slice(1, 8).map((at, index) => (at - runs[index]) / 1000);
    expect(waits).toEqual([10, 20, 40, 80, 160, 300, 300]);
    expect(failures.every(Boolean)).toBe(true);
    expect(failed[0]).toBe('Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.');
    expect(screen.getByRole('button', { name: 'Synchronisation projets et fiches' })).toHaveTextContent('Synchronisation à reprendre · 1');
  });

  it('runs for a pending operation, after 60 s idle, and never while a reconciliation waits', async () => {
    let answer = status();
    const calls = serve({ business_sync_status: () => answer, business_sync_run: () => ({ ...answer, pullIncomplete: false }) });
    const { unmount } = render(<BusinessSyncControl automatic online />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    const runs = () => calls.filter((call) => call.command === 'business_sync_run').map((call) => call.at - START);
    expect(runs()).toEqual([0]); // last success 0: the first check runs
    await act(() => vi.advanceTimersByTimeAsync(59_000));
    expect(runs()).toEqual([0]);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(runs()).toEqual([0, 60_000]);
    answer = status({ operations: [pending] });
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(runs()).toEqual([0, 60_000, 65_000]);
    answer = status({ operations: [pending], reconciliationRequired: 1 });
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(runs()).toHaveLength(3);
    unmount();
  });

  it('back online, the back-off is forgotten and corvantile-business-changed starts a run at once', async () => {
    const calls = serve({
      business_sync_status: () => status({ operations: [pending] }),
      business_sync_run: () => {
        throw refusal('Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.');
      },
    });
    const changed = vi.fn();
    window.addEventListener('corvantile-business-changed', changed);
    const { rerender } = render(<BusinessSyncControl automatic online />);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    rerender(<BusinessSyncControl automatic online={false} />);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    rerender(<BusinessSyncControl automatic online />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    window.removeEventListener('corvantile-business-changed', changed);
    expect(changed).toHaveBeenCalledTimes(1);
    const runs = calls.filter((call) => call.command === 'business_sync_run').map((call) => call.at - START);
    expect(runs).toEqual([0, 2_000]);
  });

  it('starts nothing by itself offline or when automatic runs are not allowed, but the event asks for a manual run', async () => {
    const calls = serve({ business_sync_status: () => status({ operations: [pending] }), business_sync_run: () => status() });
    render(<BusinessSyncControl automatic={false} online={false} />);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(calls.some((call) => call.command === 'business_sync_run')).toBe(false);
    await act(async () => {
      window.dispatchEvent(new Event('corvantile-sync-now'));
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(calls.filter((call) => call.command === 'business_sync_run')).toHaveLength(1);
  });
});

describe('manual runs and the dialog', () => {
  const open = async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Synchronisation projets et fiches' }));
    return screen.findByRole('dialog');
  };

  it.each([
    ['a partial pull', status({ pullIncomplete: true }), MESSAGES.partial, 'cloud-feedback--warning'],
    ['listed operations', status({ operations: [pending] }), MESSAGES.incomplete, 'cloud-feedback--warning'],
    ['nothing left', status(), MESSAGES.done, 'cloud-feedback--success'],
  ])('after %s says so', async (_case, answer, message, tone) => {
    serve({ business_sync_status: () => status(), business_sync_run: () => answer });
    render(<BusinessSyncControl automatic={false} online />);
    const dialog = await open();
    expect(within(dialog).getByRole('button', { name: 'Synchroniser maintenant' })).toHaveFocus();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Synchroniser maintenant' }));
    expect(await within(dialog).findByText(message)).toHaveClass('cloud-feedback', tone);
  });

  it('a failing flush hook stops the run before the native side, with its message', async () => {
    const calls = serve({ business_sync_status: () => status() });
    const remove = addFlushAction(async () => {
      throw new InvokeError('Attendez la fin de l’enregistrement de la fiche de travail.', 'Validation');
    });
    render(<BusinessSyncControl automatic={false} online />);
    const dialog = await open();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Synchroniser maintenant' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Attendez la fin de l’enregistrement de la fiche de travail.');
    remove();
    expect(calls.some((call) => call.command === 'business_sync_run')).toBe(false);
  });

  it('compares a conflict, keeps the synchronised version, and reconciles after a restoration', async () => {
    const conflict = {
      operationId: 'op-9',
      local: { payload: { data: { title: '<b>Visite</b> du poste', notes: 'mienne', doc: { enregistrements: [{ points: [1, 2, 3] }] } } } },
      remote: { revision: 4, authorName: 'Bruno', payload: { data: { title: '<b>Visite</b> du poste', notes: 'sienne', doc: { enregistrements: [{ points: [1, 2] }] } } } },
    };
    let answer = status({ conflicts: [conflict], operations: [{ ...pending, status: 'conflict', operationId: 'op-9' }], reconciliationRequired: 1 });
    const calls = serve({
      business_sync_status: () => answer,
      business_sync_resolve: () => {
        answer = status({ reconciliationRequired: 1 });
        return null;
      },
      business_sync_reconcile: () => {
        answer = status();
        return null;
      },
    });
    const synced = vi.fn();
    window.addEventListener('corvantile-business-synced', synced);
    render(<BusinessSyncControl automatic={false} online />);
    const dialog = await open();
    const section = (await within(dialog).findByText('<b>Visite</b> du poste')).closest('section')!;
    expect(section.querySelector('b')).toBeNull();
    expect(within(section).getByText(/enregistrée par Bruno\./)).toBeInTheDocument();
    const rows = within(section).getAllByRole('row').map((row) => [...row.children].map((cell) => cell.textContent));
    expect(rows).toEqual([
      ['Information', 'Sur cet appareil', 'Version synchronisée'],
      ['Notes', 'mienne', 'sienne'],
      ['Dossier · Enregistrements · n° 1 · Mesures', '3 mesures (série complète)', '2 mesures (série complète)'],
    ]);
    fireEvent.click(within(section).getByRole('button', { name: 'Garder la version synchronisée' }));
    expect(await within(dialog).findByText(MESSAGES.resolved)).toBeInTheDocument();
    expect(calls.find((call) => call.command === 'business_sync_resolve')?.args).toEqual({ operationId: 'op-9', choice: 'remote', remoteRevision: 4 });
    expect(synced).toHaveBeenCalledTimes(1);
    window.removeEventListener('corvantile-business-synced', synced);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Préparer la réconciliation après restauration' }));
    expect(await within(dialog).findByText(MESSAGES.reconciled)).toBeInTheDocument();
    expect(within(dialog).queryByText('Réconciliation nécessaire')).toBeNull();
  });

  it('shows technical-only differences folded with both choices, and no choice without a remote state', async () => {
    const technical = {
      operationId: 'op-t',
      local: { payload: { data: { name: 'Câble C1', fileHash: 'aa', version: 2 } } },
      remote: { revision: 2, authorName: '', payload: { data: { name: 'Câble C1', fileHash: 'bb', version: 3 } } },
    };
    const lost = { operationId: 'op-l', local: { payload: { data: {} } }, remote: null };
    serve({ business_sync_status: () => status({ conflicts: [technical, lost] }) });
    render(<BusinessSyncControl automatic={false} online />);
    const dialog = await open();
    const first = (await within(dialog).findByText('Câble C1')).closest('section')!;
    expect(within(first).getByText(/données techniques du document diffèrent/)).toBeInTheDocument();
    expect(within(first).getByText(/un membre de l’équipe\./)).toBeInTheDocument();
    expect(within(first).getByText('Détails techniques : 2 différence(s)').closest('details')).not.toHaveAttribute('open');
    expect(within(first).getAllByRole('button')).toHaveLength(2);
    const second = within(dialog).getByText('Document à vérifier').closest('section')!;
    expect(within(second).getByText(/La version synchronisée n’est pas disponible/)).toBeInTheDocument();
    expect(within(second).queryByRole('button')).toBeNull();
  });

  it('shows a document the service lost whole against no version, and keeps it on revision 0', async () => {
    const lost = { operationId: 'op-a', local: { payload: { data: { title: 'Visite', notes: 'mienne' } } }, remote: null, reason: 'remote_absent' };
    const calls = serve({ business_sync_status: () => status({ conflicts: [lost] }), business_sync_resolve: () => null });
    render(<BusinessSyncControl automatic={false} online />);
    const dialog = await open();
    const section = (await within(dialog).findByRole('heading', { name: 'Visite' })).closest('section')!;
    expect(within(section).getByText(/ne détient plus aucune version de ce document/)).toBeInTheDocument();
    expect(within(section).queryByText(/n’est pas disponible/)).toBeNull();
    const rows = within(section).getAllByRole('row').map((row) => [...row.children].map((cell) => cell.textContent));
    expect(rows).toEqual([
      ['Information', 'Sur cet appareil', 'Version synchronisée'],
      ['Document / titre', 'Visite', 'Absent'],
      ['Notes', 'mienne', 'Absent'],
    ]);
    expect(within(section).getByRole('button', { name: 'Retirer de cet appareil' })).toBeEnabled();
    fireEvent.click(within(section).getByRole('button', { name: 'Garder ma version' }));
    expect(await within(dialog).findByText(MESSAGES.resolved)).toBeInTheDocument();
    expect(calls.find((call) => call.command === 'business_sync_resolve')?.args).toEqual({ operationId: 'op-a', choice: 'local', remoteRevision: 0 });
  });
});

describe('the kept operations', () => {
  const blocked = { operationId: 'op-2', kind: 'cable_type', status: 'blocked', receipt: null };
  const lines = (dialog: HTMLElement) =>
    [...dialog.querySelectorAll('.business-sync-operations li')].map((line) => [line.firstChild?.textContent, line.querySelector('small')?.textContent]);

  it('lists each operation and unfolds its technical reference on demand', async () => {
    serve({ business_sync_status: () => status({ operations: [pending, blocked] }) });
    render(<BusinessSyncControl automatic={false} online />);
    fireEvent.click(screen.getByRole('button', { name: 'Synchronisation projets et fiches' }));
    const dialog = await screen.findByRole('dialog');
    await within(dialog).findByText('État des opérations conservées');
    expect(lines(dialog)).toEqual([
      ['Événement du planning : En attente', 'En attente'],
      ['Type de câble (catalogue) : Attend une opération précédente', 'Cette saisie attend l’envoi d’une modification précédente. Elle reste enregistrée sur cet appareil.'],
    ]);
    const [first, second] = within(dialog).getAllByRole('button', { name: 'Référence technique' });
    expect(dialog.querySelector('code')).toBeNull();
    fireEvent.click(second);
    expect(second).toHaveAttribute('aria-expanded', 'true');
    expect(first).toHaveAttribute('aria-expanded', 'false');
    expect([...dialog.querySelectorAll('code')].map((code) => code.textContent)).toEqual(['op-2']);
    fireEvent.click(second);
    expect(dialog.querySelector('code')).toBeNull();
  });

  it.each([
    ['a status', [{ ...pending, status: 'rejected' }, blocked], ['Événement du planning : Refusée par le serveur', 'Refusée par le serveur']],
    ['a receipt only', [{ ...pending, receipt: '{"code":"source_incomplete"}' }, blocked], ['Événement du planning : En attente', expect.stringMatching(/^Le fichier doit être renvoyé/)]],
    ['one more operation', [{ ...pending }, blocked, { ...pending, operationId: 'op-3' }], ['Événement du planning : En attente', 'En attente']],
  ])('a status read that changes %s shows it, the unfolded reference kept', async (_case, changed, firstLine) => {
    let answer = status({ operations: [pending, blocked] });
    serve({ business_sync_status: () => answer });
    render(<BusinessSyncControl automatic={false} online />);
    fireEvent.click(screen.getByRole('button', { name: 'Synchronisation projets et fiches' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.click((await within(dialog).findAllByRole('button', { name: 'Référence technique' }))[1]);
    // The same operations read again, as new objects: nothing changes.
    answer = status({ operations: [{ ...pending }, { ...blocked }] });
    await act(async () => window.dispatchEvent(new Event('focus')));
    answer = status({ operations: changed });
    await act(async () => window.dispatchEvent(new Event('focus')));
    await vi.waitFor(() => expect(lines(dialog)).toHaveLength(changed.length));
    await vi.waitFor(() => expect(lines(dialog)[0]).toEqual(firstLine));
    expect([...dialog.querySelectorAll('code')].map((code) => code.textContent)).toEqual(['op-2']);
  });
});

describe('the comparison and the hints', () => {
  it('words each kind of value', () => {
    const stamp = '2026-03-01T08:00:00Z';
    const cases: [boolean, unknown, string | RegExp][] = [
      [false, undefined, 'Absent'],
      [true, null, 'Non renseigné'],
      [true, '', 'Vide'],
      [true, true, 'Oui'],
      [true, false, 'Non'],
      [true, stamp, new RegExp(`^01/03/2026 \\d{2}:00:00 \\(${stamp}\\)$`)],
      [true, '2026-13-45Tnope', '2026-13-45Tnope'],
      [true, Array(12345).fill(0), '12 345 mesures (série complète)'],
      [true, 12.5, '12.5'],
      [true, { a: 1 }, '{"a":1}'],
    ];
    for (const [present, value, expected] of cases) expect(shownValue(present, value).replace(/\u202f/g, ' ')).toMatch(expected);
  });

  it('lists local paths first, then remote-only ones, with empty containers as leaves', () => {
    const found = differences({ data: { b: 1, list: [], same: 'x' } }, { data: { same: 'x', list: [0], extra: {} } });
    expect(found.map((difference) => [difference.path.join('.'), difference.local, difference.remote])).toEqual([
      ['b', '1', 'Absent'],
      ['list', '0 mesures (série complète)', 'Absent'],
      ['list.0', 'Absent', '0'],
      ['extra', 'Absent', '{}'],
    ]);
    expect(differences(undefined, { data: null })).toEqual([]);
  });

  it.each([
    [{ repairHint: 'Réparé ici.', receipt: '{"code":"cable_deleted"}', status: 'rejected' }, 'Réparé ici.'],
    [{ receipt: '{"code":"cable_deleted"}', status: 'rejected' }, /supprimée par le responsable VT/],
    [{ receipt: 'pas du json', status: 'rejected' }, 'Refusée par le serveur'],
    [{ receipt: '{"code":"constructor"}', status: 'quarantined' }, 'Droits retirés — conservée sur cet appareil'],
    [{ receipt: null, status: 'blocked' }, /attend l’envoi d’une modification précédente/],
    [{ receipt: null, status: 'odd' }, 'odd'],
  ])('hint of %j', (fields, expected) => {
    expect(operationHint({ operationId: 'x', kind: 'k', ...fields })).toMatch(expected);
  });
});

describe('push registration', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => delete window.CorvantilePush);

  it('waits for a token, registers once, and is quiet after a success', async () => {
    let token: string | undefined;
    const askPermission = vi.fn();
    window.CorvantilePush = { token: () => token, askPermission };
    let refuse = true;
    const calls = serve({
      push_register: () => {
        if (refuse) throw refusal('non lié');
        return null;
      },
    });
    const stop = startPushRegistration();
    expect(askPermission).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toHaveLength(0);
    token = 't'.repeat(40);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(calls.map((call) => [call.at, call.args])).toEqual([[15_000, { platform: 'android', token }]]);
    refuse = false;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(calls).toHaveLength(2);
    window.dispatchEvent(new Event('corvantile-business-synced'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toHaveLength(2);
    stop();
  });

  it('calls push_start once without a mobile shell, and stops listening when cleaned up', async () => {
    const calls = serve({ push_start: () => null });
    const stop = startPushRegistration();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls.map((call) => call.command)).toEqual(['push_start']);
    stop();
    const again = serve({ push_start: () => null });
    window.dispatchEvent(new Event('corvantile-business-synced'));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(again).toHaveLength(0);
  });
});
