// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PHOTO_KEPT, PHOTO_REMOVED, PHOTO_RETRY_MS, PHOTO_SYNCED, PHOTO_SYNCING, photoSync, usePhotoSync } from './photoSync';
import { invoke } from '../api/transport';

// A hash that settles in microtasks, so that fake timers alone drive the runs.
vi.mock('./profilePhoto', async (original) => ({
  ...(await original<typeof import('./profilePhoto')>()),
  sha256Hex: async (text: string) => `hash:${text}`,
}));
vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const PHOTO = 'data:image/jpeg;base64,UEhPVE8=';

function deferred() {
  let resolve!: () => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<void>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  native.mockReset();
});
afterEach(() => vi.useRealTimers());

describe('one run of the photo synchronisation', () => {
  it.each<[string, string, string | null, string[], string | null, string]>([
    ['a photo already sent', PHOTO, `hash:${PHOTO}`, [], `hash:${PHOTO}`, PHOTO_SYNCED],
    ['a photo awaiting its sending', PHOTO, 'pending', [PHOTO], `hash:${PHOTO}`, PHOTO_SYNCED],
    ['a photo never sent', PHOTO, null, [PHOTO], `hash:${PHOTO}`, PHOTO_SYNCED],
    ['a removal awaiting its sending', '', 'pending', [''], 'hash:', PHOTO_REMOVED],
    ['no photo and no state', '', null, [], null, ''],
  ])('with %s', async (_, photo, state, sent, stateAfter, status) => {
    if (state !== null) localStorage.setItem('corvantile-photo-sync:u1', state);
    const save = vi.fn(async () => null);
    const statuses: string[] = [];
    photoSync('u1', photo, (text) => statuses.push(text), save).run();
    await vi.advanceTimersByTimeAsync(0);
    expect(save.mock.calls).toEqual(sent.map((text) => ['u1', text]));
    expect(localStorage.getItem('corvantile-photo-sync:u1')).toBe(stateAfter);
    expect(statuses.at(-1) ?? '').toBe(status);
    if (sent.length > 0) expect(statuses).toEqual([PHOTO_SYNCING, status]);
  });

  it('after a failure says the photo stays here and tries again 60 s later, not sooner', async () => {
    const save = vi.fn().mockRejectedValueOnce({ code: 'Session', message: 'Photo non transmise au serveur.' }).mockResolvedValue(null);
    const statuses: string[] = [];
    photoSync('u1', PHOTO, (text) => statuses.push(text), save).run();
    await vi.advanceTimersByTimeAsync(0);
    expect(statuses).toEqual([PHOTO_SYNCING, PHOTO_KEPT]);
    expect(localStorage.getItem('corvantile-photo-sync:u1')).toBeNull();
    await vi.advanceTimersByTimeAsync(PHOTO_RETRY_MS - 1);
    expect(save).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledTimes(2);
    expect(statuses.at(-1)).toBe(PHOTO_SYNCED);
    expect(localStorage.getItem('corvantile-photo-sync:u1')).toBe(`hash:${PHOTO}`);
  });

  it('never overlaps itself: a run asked for while one is in progress is dropped', async () => {
    const sending = deferred();
    const save = vi.fn(() => sending.promise);
    const sync = photoSync('u1', PHOTO, () => undefined, save);
    sync.run();
    await vi.advanceTimersByTimeAsync(0);
    sync.run();
    sync.run();
    sending.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it('chains the sends of one account, in order, and lets another account go at once', async () => {
    const first = deferred();
    const calls: string[] = [];
    const save = vi.fn(async (account: string, photo: string) => {
      calls.push(`${account}:${photo}`);
      if (photo === 'data:image/jpeg;base64,AQ==') await first.promise;
    });
    photoSync('u1', 'data:image/jpeg;base64,AQ==', () => undefined, save).run();
    photoSync('u1', 'data:image/jpeg;base64,Ag==', () => undefined, save).run();
    photoSync('u2', 'data:image/jpeg;base64,Aw==', () => undefined, save).run();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['u1:data:image/jpeg;base64,AQ==', 'u2:data:image/jpeg;base64,Aw==']);
    first.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.at(-1)).toBe('u1:data:image/jpeg;base64,Ag==');
    expect(localStorage.getItem('corvantile-photo-sync:u1')).toBe('hash:data:image/jpeg;base64,Ag==');
  });

  it('once stopped, cancels its retry and reports nothing more', async () => {
    const save = vi.fn().mockRejectedValue(new TypeError('Failed to fetch'));
    const statuses: string[] = [];
    const sync = photoSync('u1', PHOTO, (text) => statuses.push(text), save);
    sync.run();
    await vi.advanceTimersByTimeAsync(0);
    sync.stop();
    await vi.advanceTimersByTimeAsync(PHOTO_RETRY_MS * 3);
    expect(save).toHaveBeenCalledTimes(1);
    expect(statuses).toEqual([PHOTO_SYNCING, PHOTO_KEPT]);
  });
});

describe('usePhotoSync', () => {
  it('in local mode (no account) stays empty and never calls the native side', async () => {
    localStorage.setItem('corvantile-photo-sync:u1', 'pending');
    const { result } = renderHook(() => usePhotoSync(undefined, PHOTO));
    await settle();
    window.dispatchEvent(new Event('online'));
    await settle();
    expect(result.current).toBe('');
    expect(native).not.toHaveBeenCalled();
  });

  it('sends through cloud_save_photo and, when the network comes back, tries again at once', async () => {
    native.mockRejectedValueOnce(new TypeError('Failed to fetch')).mockResolvedValue(null);
    localStorage.setItem('corvantile-photo-sync:u1', 'pending');
    const { result } = renderHook(() => usePhotoSync('u1', PHOTO));
    await settle();
    expect(result.current).toBe(PHOTO_KEPT);
    expect(native).toHaveBeenCalledWith('cloud_save_photo', { accountId: 'u1', photo: PHOTO });
    window.dispatchEvent(new Event('online'));
    await settle();
    expect(native).toHaveBeenCalledTimes(2);
    expect(result.current).toBe(PHOTO_SYNCED);
    // The retry set by the failure found nothing left to send.
    await act(() => vi.advanceTimersByTimeAsync(PHOTO_RETRY_MS));
    expect(native).toHaveBeenCalledTimes(2);
  });

  it('a new photo cancels the retry of the old one and is sent in its place', async () => {
    native.mockRejectedValueOnce(new TypeError('Failed to fetch')).mockResolvedValue(null);
    localStorage.setItem('corvantile-photo-sync:u1', 'pending');
    const { result, rerender } = renderHook(({ photo }) => usePhotoSync('u1', photo), { initialProps: { photo: PHOTO } });
    await settle();
    rerender({ photo: '' });
    await settle();
    expect(result.current).toBe(PHOTO_REMOVED);
    await act(() => vi.advanceTimersByTimeAsync(PHOTO_RETRY_MS * 2));
    expect(native.mock.calls.map((call) => (call[1] as { photo: string }).photo)).toEqual([PHOTO, '']);
  });
});
