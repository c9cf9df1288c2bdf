import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { benchFrame, emit, resetLiveClient } from '../api/batteryLive.testing';
import type { Project } from '../api/projects';
import { AUTOSAVE_DELAY_MS, BatteryEditor, LIVE_SAVE_EVERY_MS, LOCAL_ONLY_SAVED, withLiveRecording } from './BatteryEditor';
import type { Recording } from './recording';
import { newTest, type BatteryTest } from './testDocument';

const tests = vi.hoisted(() => ({ list: vi.fn(), save: vi.fn(), remove: vi.fn(), saveFile: vi.fn() }));
vi.mock('../api/batteryLive', async () => ({ batteryLiveClient: (await import('../api/batteryLive.testing')).liveClient }));
vi.mock('../api/batteryTests', () => ({ batteryTestsClient: tests, BATTERY_TESTS_CHANGED: 'corvantile-battery-tests-changed' }));

const project = { id: 'p1', name: 'Ligne N', number: 'CH-1', status: 'active', companyId: null, details: {} } as unknown as Project;
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const savesLocalOnly = () => tests.save.mock.calls.map((call) => call[4]);

beforeEach(() => {
  vi.useFakeTimers();
  resetLiveClient();
  let revision = 0;
  tests.save.mockImplementation((_project: string, id: string | null, _revision: number, doc: BatteryTest) =>
    Promise.resolve({ id: id ?? 't1', revision: (revision += 1), doc: JSON.parse(JSON.stringify(doc)) }),
  );
});

afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('BatteryEditor during a live reading', () => {
  it('saves local only every 120 s while the reading runs, then normally 1.5 s after it ends', async () => {
    const doc = newTest({ station: 'P12', userName: 'Lucie GARNIER', date: '2026-05-14' }, () => 'x');
    render(<BatteryEditor project={project} companies={[]} editable stations={[]} opened={{ id: null, revision: 0, doc }} onClose={() => undefined} />);
    await advance(AUTOSAVE_DELAY_MS);
    expect(savesLocalOnly()).toEqual([false]);

    fireEvent.click(screen.getByRole('button', { name: 'Brancher' }));
    await advance(0);
    screen.getByText('Liaison série /dev/ttyUSB0 · 2400 bauds');
    emit('frame', { frame: benchFrame('2'), at: Date.now() });
    await advance(LIVE_SAVE_EVERY_MS / 2);
    emit('frame', { frame: benchFrame('2'), at: Date.now() });
    await advance(LIVE_SAVE_EVERY_MS / 2);
    expect(savesLocalOnly()).toEqual([false, true]);
    screen.getByText(LOCAL_ONLY_SAVED);
    // Unchanged since: no save at the next period.
    await advance(LIVE_SAVE_EVERY_MS);
    expect(savesLocalOnly()).toEqual([false, true]);

    // The manual save is local only too.
    emit('frame', { frame: benchFrame('2'), at: Date.now() });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await advance(0);
    expect(savesLocalOnly()).toEqual([false, true, true]);

    emit('frame', { frame: benchFrame('3'), at: Date.now() });
    await advance(AUTOSAVE_DELAY_MS);
    expect(savesLocalOnly()).toEqual([false, true, true, false]);
    screen.getByText('Essai de décharge enregistré.');
    const stored = tests.save.mock.calls.at(-1)?.[3] as BatteryTest;
    expect(stored.enregistrements).toHaveLength(1);
    expect(stored.enregistrements[0].points).toHaveLength(3);
    expect(stored.principal).toBe(stored.enregistrements[0].id);
  });
});

describe('BatteryEditor outside the bench tab', () => {
  it('shows the status line, and the whole panel with the modal when a close is asked', async () => {
    const doc = newTest({ station: 'P12', userName: 'Lucie GARNIER', date: '2026-05-14' }, () => 'x');
    render(<BatteryEditor project={project} companies={[]} editable stations={[]} opened={{ id: null, revision: 0, doc }} onClose={() => undefined} />);
    await advance(AUTOSAVE_DELAY_MS);
    fireEvent.click(screen.getByRole('button', { name: 'Brancher' }));
    await advance(0);
    fireEvent.click(screen.getByRole('tab', { name: 'Cartouche' }));
    screen.getByText('Banc lu en direct sur /dev/ttyUSB0 · en attente de la décharge');
    emit('frame', { frame: benchFrame('2'), at: Date.now() });
    screen.getByText('Banc lu en direct sur /dev/ttyUSB0 · 1 mesures enregistrées');
    emit('close', null);
    screen.getByRole('heading', { name: 'Banc en direct' });
    screen.getByRole('alertdialog', { name: 'Décharge en cours de lecture' });
    expect(screen.queryByText(/^Banc lu en direct sur/)).toBeNull();
  });
});

describe('withLiveRecording', () => {
  const recording = (id: string, points = 1) => ({ id, points: Array.from({ length: points }, (_, k) => [k, 50, 100, 0]) }) as unknown as Recording;
  const test = (ids: string[]) => ({ enregistrements: ids.map((id) => recording(id)), principal: ids[0] ?? null }) as unknown as BatteryTest;

  it('replaces a known recording in place and keeps the retained one', () => {
    const changed = withLiveRecording(test(['a', 'b', 'c']), recording('b', 5));
    expect(changed.enregistrements.map((entry) => [entry.id, entry.points.length])).toEqual([['a', 1], ['b', 5], ['c', 1]]);
    expect(changed.principal).toBe('a');
  });

  it('adds a new recording at the end, keeps the last ten and retains it', () => {
    const full = test(Array.from({ length: 10 }, (_, k) => `r${k}`));
    const changed = withLiveRecording(full, recording('live'));
    expect(changed.enregistrements.map((entry) => entry.id)).toEqual([...Array.from({ length: 9 }, (_, k) => `r${k + 1}`), 'live']);
    expect(changed.principal).toBe('live');
  });
});
