import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import { UpdateCenter } from './UpdateCenter';
import { backoffMs, backupPercent, downloadPercent, releaseNoteItems, type UpdateJournal } from './updateModel';

const events = new Map<string, (payload: unknown) => void>();
vi.mock('../api/transport', async (original) => ({
  ...(await original<typeof import('../api/transport')>()),
  invoke: vi.fn(),
  listen: vi.fn(async (event: string, listener: (payload: unknown) => void) => {
    events.set(event, listener);
    return () => events.delete(event);
  }),
}));
const native = vi.mocked(invoke);

const journal = (changes: Partial<UpdateJournal> = {}): UpdateJournal => ({
  schemaVersion: 1,
  installationId: 'i',
  runningVersion: '1.0.3',
  previousVersion: null,
  targetVersion: null,
  phase: 'idle',
  notes: '',
  downloaded: 0,
  total: null,
  lastCheck: null,
  message: null,
  backup: null,
  preferences: { automaticCheck: true, automaticDownload: false, installWhenIdle: false, intervalMinutes: 60 },
  notified: [],
  deferredUntil: null,
  seen: {},
  startupValidated: true,
  ...changes,
});

describe('what the centre reads of a journal', () => {
  it.each([
    ['## 2.1.0\n- Une\n* Deux\n## 2.0.0\n- Ancienne', ['Une', 'Deux']],
    ['Intro\r\nNouveautés · 2.1\r\n• Première\r\n\r\n- Seconde', ['Première', 'Seconde']],
    ['#### 2.1.0\n- pas un titre', ['#### 2.1.0', 'pas un titre']],
    ['Corvantile Studio 1.0.3\n\n- iPhone et iPad : la connexion', ['Corvantile Studio 1.0.3', 'iPhone et iPad : la connexion']],
    ['Nouveautés - 3.0\n-sans blanc', ['-sans blanc']],
  ])('release notes %j', (text, items) => {
    expect(releaseNoteItems(text)).toEqual(items);
  });

  it.each([
    [1, 2],
    [3, 8],
    [5, 32],
    [6, 60],
    [9, 60],
  ])('after %i failures the next check waits %i minutes', (failures, minutes) => {
    expect(backoffMs(failures)).toBe(minutes * 60_000);
  });

  it('bounds the percentages', () => {
    expect(downloadPercent(journal({ downloaded: 10, total: 0 }))).toBe(0);
    expect(downloadPercent(journal({ downloaded: 150, total: 100 }))).toBe(100);
    expect(downloadPercent(journal({ downloaded: 1, total: 3 }))).toBe(33);
    expect(backupPercent({ done: 5, total: 0 })).toBeNull();
    expect(backupPercent({ done: 999, total: 1000 })).toBe(99);
  });
});

// The native side as a table of answers; each call is recorded.
function nativeSide(answers: Record<string, (args: unknown) => unknown>) {
  native.mockImplementation(async (command: string, args?: unknown) => {
    const answer = answers[command];
    if (!answer) throw new Error(`unexpected ${command}`);
    return answer(args) as never;
  });
}
const calls = () => native.mock.calls.map((call) => call[0]);

beforeEach(() => {
  native.mockReset();
  events.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the automatic check', () => {
  it('checks at mounting, then not before the interval and its random delay have passed', async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    nativeSide({ updates_status: () => journal(), updates_check: () => journal({ phase: 'up_to_date' }) });
    render(<UpdateCenter />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(calls()).toEqual(['updates_status', 'updates_check']);
    await act(() => vi.advanceTimersByTimeAsync(60 * 60_000 + 14_000));
    expect(calls().filter((name) => name === 'updates_check')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(calls().filter((name) => name === 'updates_check')).toHaveLength(2);
  });

  it('backs off after failures and never checks while a package is ready', async () => {
    vi.useFakeTimers();
    let failing = true;
    let current = journal();
    nativeSide({
      updates_status: () => {
        if (failing) throw { code: 'Validation', message: 'hors ligne' };
        return current;
      },
      updates_check: () => (current = journal({ phase: 'ready', targetVersion: '2.0.0' })),
    });
    render(<UpdateCenter />);
    await act(() => vi.advanceTimersByTimeAsync(5_000)); // three failed polls: 8 minutes of wait
    failing = false;
    await act(() => vi.advanceTimersByTimeAsync(7 * 60_000));
    expect(calls()).not.toContain('updates_check');
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(calls().filter((name) => name === 'updates_check')).toHaveLength(1);
    expect(screen.queryByRole('alert')).toBeNull();
    // Ready now: later polls do not check again, however long it waits.
    await act(() => vi.advanceTimersByTimeAsync(3 * 60 * 60_000));
    expect(calls().filter((name) => name === 'updates_check')).toHaveLength(1);
  });
});

describe('the installation', () => {
  const open = async () => {
    fireEvent.click(await screen.findByRole('button', { name: 'Mises à jour : 1 nouvelle version disponible' }));
    return screen.getByRole('dialog', { name: 'Centre de mise à jour' });
  };

  it('downloads, runs beforeInstall, then installs, and follows the backup', async () => {
    const order: string[] = [];
    const offered = journal({ phase: 'available', targetVersion: '2.0.0', preferences: { ...journal().preferences, automaticCheck: false } });
    nativeSide({
      updates_status: () => offered,
      updates_download: () => (order.push('download'), { ...offered, phase: 'ready' }),
      updates_install: () => (order.push('install'), null),
    });
    render(<UpdateCenter beforeInstall={async () => void order.push('beforeInstall')} />);
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Installer la mise à jour' }));
    await waitFor(() => expect(order).toEqual(['download', 'beforeInstall', 'install']));
    expect(native).toHaveBeenCalledWith('updates_install', { confirmed: true });
    act(() => events.get('updates:backup-progress')?.({ done: 5, total: 0 }));
    act(() => events.get('updates:status')?.({ ...offered, phase: 'backing_up' }));
    expect(screen.getByText('1 / 3')).toBeTruthy();
    act(() => events.get('updates:backup-progress')?.({ done: 40, total: 100 }));
    expect(screen.getByText('40 % · 1 / 3')).toBeTruthy();
    act(() => events.get('updates:status')?.({ ...offered, phase: 'installing' }));
    expect(screen.getByText('2 / 3')).toBeTruthy();
  });

  it('keeps the restarting journal of an event over an answer asked before it', async () => {
    const installing = journal({ phase: 'installing', targetVersion: '2.0.0', preferences: { ...journal().preferences, automaticCheck: false } });
    let answer: (journal: UpdateJournal) => void = () => undefined;
    let asked = 0;
    nativeSide({ updates_status: () => (asked++ === 0 ? installing : new Promise((resolve) => (answer = resolve))) });
    render(<UpdateCenter />);
    fireEvent.click(await screen.findByRole('button', { name: 'Mises à jour' }));
    const title = () => document.querySelector('.update-state-title strong')?.textContent;
    await waitFor(() => expect(title()).toBe('Installation en cours…'));
    act(() => void window.dispatchEvent(new Event('focus'))); // a poll now, its answer held back
    await waitFor(() => expect(asked).toBe(2));
    act(() => events.get('updates:status')?.({ ...installing, phase: 'restarting' }));
    expect(title()).toBe('Redémarrage de l’application…');
    await act(async () => answer(installing));
    expect(title()).toBe('Redémarrage de l’application…');
  });

  it.each([
    ['a download that does not end ready', async () => undefined, 'available', 'Le téléchargement n’est pas terminé. Réessayez l’installation.'],
    [
      'a bench reading',
      async () => Promise.reject({ code: 'Validation', message: 'Lecture du banc en cours : installez la mise à jour une fois la lecture arrêtée.' }),
      'ready',
      'Lecture du banc en cours : installez la mise à jour une fois la lecture arrêtée.',
    ],
  ])('stops before installing on %s', async (_, beforeInstall, downloadedPhase, message) => {
    const offered = journal({ phase: 'available', targetVersion: '2.0.0', preferences: { ...journal().preferences, automaticCheck: false } });
    nativeSide({ updates_status: () => offered, updates_download: () => ({ ...offered, phase: downloadedPhase }), updates_install: () => null });
    render(<UpdateCenter beforeInstall={beforeInstall} />);
    await open();
    const before = calls().filter((name) => name === 'updates_status').length;
    fireEvent.click(screen.getByRole('button', { name: 'Installer la mise à jour' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain(message));
    expect(calls()).toContain('updates_download');
    expect(calls()).not.toContain('updates_install');
    expect(calls().filter((name) => name === 'updates_status').length).toBeGreaterThan(before);
  });
});

describe('the release notes after an upgrade', () => {
  it('opens by itself, and closing acknowledges the notes; a failed acknowledgement keeps it open', async () => {
    let refuse = true;
    nativeSide({
      updates_status: () => journal({ phase: 'startup_validated', preferences: { ...journal().preferences, automaticCheck: false } }),
      updates_profile_ready: (args) => {
        if (!(args as { seen: boolean }).seen) return { notes: '## 2.0.0\n- Nouvelle carte', show: true, version: '2.0.0' };
        if (refuse) throw { code: 'Validation', message: 'Journal de mise à jour non enregistré' };
        return { notes: '', show: false, version: '2.0.0' };
      },
    });
    render(<UpdateCenter profileReady />);
    const dialog = await screen.findByRole('dialog', { name: 'Nouveautés 2.0.0' });
    expect(dialog.textContent).toContain('Nouvelle carte');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('Journal de mise à jour non enregistré'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    refuse = false;
    fireEvent.click(screen.getAllByRole('button', { name: 'Fermer' })[0]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(native).toHaveBeenCalledWith('updates_profile_ready', { seen: true });
  });
});
