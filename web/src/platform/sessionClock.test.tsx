import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { invoke } from '../api/transport';
import { clearPendingWrite, setPendingWrite } from './recoveryDrafts';
import { IDLE_LIMIT_MS, IDLE_TICK_MS, longActivity, useSessionClock } from './sessionClock';
import { UPDATE_PAUSE_MESSAGE } from './updatePause';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user: User = { id: 'u1', firstName: 'Camille', lastName: 'Moreau', username: 'cmoreau', role: 'admin', libraryRights: null };
const MINUTE = 60_000;

function calls(command: string): number {
  return native.mock.calls.filter(([name]) => name === command).length;
}

function start() {
  const actions = { signOut: vi.fn(), locked: vi.fn(), report: vi.fn() };
  const hook = renderHook(({ who }) => useSessionClock(who, actions), { initialProps: { who: user as User | null } });
  return { actions, hook };
}

/** Advances the fake clock by steps, pressing a key every `inputEvery` ms when given. */
async function elapse(ms: number, inputEvery?: number) {
  const step = inputEvery ?? IDLE_TICK_MS;
  for (let done = 0; done < ms; done += step) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(Math.min(step, ms - done));
    });
    if (inputEvery) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  native.mockReset();
  native.mockResolvedValue(null);
});
afterEach(() => {
  vi.useRealTimers();
});

describe('idle lock', () => {
  it('locks between 30 minutes and 30 minutes 10 seconds after the last input', async () => {
    const { actions } = start();
    window.dispatchEvent(new PointerEvent('pointerdown'));
    await elapse(IDLE_LIMIT_MS - 1);
    expect(calls('lock_session')).toBe(0);
    await elapse(IDLE_TICK_MS + 1);
    expect(calls('lock_session')).toBe(1);
    expect(actions.locked).toHaveBeenCalledTimes(1);
  });

  it('never locks someone who types for 40 minutes, and touches the session at most once a minute', async () => {
    const { actions } = start();
    await elapse(40 * MINUTE, 7_000);
    expect(calls('lock_session')).toBe(0);
    expect(actions.locked).not.toHaveBeenCalled();
    const touches = calls('current_user');
    expect(touches).toBeGreaterThanOrEqual(35);
    expect(touches).toBeLessThanOrEqual(40);
  });

  it('holds off during a two-hour bench reading and touches the session about every 70 seconds', async () => {
    const release = longActivity.raise();
    try {
      start();
      await elapse(120 * MINUTE);
      expect(calls('lock_session')).toBe(0);
      // Each touch happens at the first 10-second tick after 60 seconds have passed.
      expect(calls('current_user')).toBe(Math.floor((120 * MINUTE) / 70_000));
    } finally {
      release();
    }
  });

  it.each([
    ['an update pause', { code: 'UpdatePaused', message: UPDATE_PAUSE_MESSAGE }, undefined],
    ['the pause told as a validation', { code: 'Validation', message: UPDATE_PAUSE_MESSAGE }, undefined],
    ['any other failure', { code: 'Storage', message: 'Session indisponible' }, 'Session indisponible'],
  ])('after %s of lock_session the user stays and the next tick tries again', async (_, failure, reported) => {
    native.mockImplementation(async (command) => {
      if (command === 'lock_session') throw failure;
      return null;
    });
    const { actions } = start();
    await elapse(IDLE_LIMIT_MS + IDLE_TICK_MS);
    expect(actions.locked).not.toHaveBeenCalled();
    if (reported) expect(actions.report).toHaveBeenCalledWith(reported);
    else expect(actions.report).not.toHaveBeenCalled();
    const tried = calls('lock_session');
    await elapse(IDLE_TICK_MS);
    expect(calls('lock_session')).toBe(tried + 1);
  });

  it('asks for the lock only once the recovery drafts are written', async () => {
    let written = false;
    setPendingWrite('form', async () => {
      if (!written) throw { code: 'Storage', message: 'Brouillon non enregistré.' };
    });
    try {
      const { actions } = start();
      await elapse(IDLE_LIMIT_MS + IDLE_TICK_MS);
      expect(calls('lock_session')).toBe(0);
      expect(actions.report).toHaveBeenCalledWith('Brouillon non enregistré.');
      written = true;
      await elapse(IDLE_TICK_MS);
      expect(calls('lock_session')).toBe(1);
      expect(actions.locked).toHaveBeenCalledTimes(1);
    } finally {
      clearPendingWrite('form');
    }
  });

  it('stops with the sign-out and starts afresh for the next user', async () => {
    const { hook } = start();
    await elapse(20 * MINUTE);
    hook.rerender({ who: null });
    await elapse(20 * MINUTE);
    expect(calls('lock_session')).toBe(0);
    hook.rerender({ who: { ...user } });
    await elapse(20 * MINUTE);
    expect(calls('lock_session')).toBe(0);
    await elapse(10 * MINUTE + IDLE_TICK_MS);
    expect(calls('lock_session')).toBe(1);
  });
});

describe('session touch', () => {
  it.each([
    ['the native session ended', { code: 'Session', message: 'Session verrouillée. Connectez-vous pour continuer.' }, true],
    ['an update pause', { code: 'UpdatePaused', message: UPDATE_PAUSE_MESSAGE }, false],
  ])('a failed touch because %s signs out: %s', async (_, failure, signedOut) => {
    native.mockImplementation(async (command) => {
      if (command === 'current_user') throw failure;
      return null;
    });
    const { actions } = start();
    await elapse(MINUTE + 1);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(calls('current_user')).toBe(1);
    expect(actions.signOut).toHaveBeenCalledTimes(signedOut ? 1 : 0);
  });

  it('sends nothing for input within the first minute', async () => {
    start();
    await elapse(50_000, 5_000);
    expect(calls('current_user')).toBe(0);
  });
});

describe('bench-reading counter', () => {
  it('counts a reading released twice only once', () => {
    const first = longActivity.raise();
    const second = longActivity.raise();
    first();
    first();
    expect(longActivity.running()).toBe(true);
    second();
    expect(longActivity.running()).toBe(false);
  });
});
