import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, InvokeError } from './transport';

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  delete window.__CORVANTILE_BRIDGE__;
});

type Reply = { ok: boolean; body: unknown; bytes?: boolean };
type WindowInvoke = (command: string, args: Record<string, unknown>) => Promise<Reply>;
type BrowserInvoke = (command: string, args: Record<string, unknown>) => Promise<Response>;

const windowSide = () => vi.fn<WindowInvoke>();
const browserSide = () => vi.fn<BrowserInvoke>();

function windowBridge(invoke: WindowInvoke) {
  window.__CORVANTILE_BRIDGE__ = { host: 'window', invoke };
}

function browserBridge(invoke: BrowserInvoke, events: () => EventSource = vi.fn<() => EventSource>()) {
  window.__CORVANTILE_BRIDGE__ = { host: 'browser', invoke, events };
}

describe('invoke', () => {
  it('goes through the window host bridge', async () => {
    const post = windowSide().mockResolvedValue({ ok: true, body: { value: 1 } });
    windowBridge(post);
    await expect(invoke('bootstrap', { a: 1 })).resolves.toEqual({ value: 1 });
    expect(post).toHaveBeenCalledWith('bootstrap', { a: 1 });
  });

  it('turns byte answers of the window host into a Uint8Array', async () => {
    windowBridge(windowSide().mockResolvedValue({ ok: true, body: [1, 2, 255], bytes: true }));
    await expect(invoke('photo')).resolves.toEqual(Uint8Array.from([1, 2, 255]));
  });

  it.each([
    [{ code: 'Validation', message: 'Nom invalide.' }, 'Nom invalide.', 'Validation'],
    ['Command nope not found', 'Command nope not found', null],
  ])('rejects with the refusal %j', async (body, message, code) => {
    windowBridge(windowSide().mockResolvedValue({ ok: false, body }));
    const error = await invoke('x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(InvokeError);
    expect((error as InvokeError).message).toBe(message);
    expect((error as InvokeError).code).toBe(code);
  });

  it.each([
    [new Response('{"ok":1}', { status: 200, headers: { 'Content-Type': 'application/json' } }), { ok: 1 }],
    [
      new Response(Uint8Array.from([0, 9]), { status: 200, headers: { 'Content-Type': 'application/octet-stream' } }),
      Uint8Array.from([0, 9]),
    ],
  ])('reads the browser host answer by its type', async (response, expected) => {
    const post = browserSide().mockResolvedValue(response);
    browserBridge(post);
    await expect(invoke('a', { b: 2 })).resolves.toEqual(expected);
    expect(post).toHaveBeenCalledWith('a', { b: 2 });
  });

  it.each([
    [new Response('Command nope not found', { status: 400, headers: { 'Content-Type': 'text/plain' } }), null],
    [
      new Response('{"code":"Storage","message":"Base indisponible."}', {
        status: 400,
        headers: { 'Content-Type': 'application/json' },
      }),
      'Storage',
    ],
  ])('rejects with the browser host refusal', async (response, code) => {
    browserBridge(browserSide().mockResolvedValue(response));
    const error = (await invoke('nope').catch((e: unknown) => e)) as InvokeError;
    expect(error).toBeInstanceOf(InvokeError);
    expect(error.code).toBe(code);
  });

  it('rejects without calling when the frame has no bridge', async () => {
    const fetchMock = vi.spyOn(globalThis, 'fetch');
    const error = await invoke('bootstrap').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(InvokeError);
    expect((error as InvokeError).code).toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('listen', () => {
  // The module connects once: each case takes a fresh copy of it.
  async function freshTransport() {
    vi.resetModules();
    return import('./transport');
  }

  it('registers with the host, delivers the window events and unregisters', async () => {
    const post = windowSide().mockImplementation(async (command) => ({
      ok: true,
      body: command === 'plugin:event|listen' ? 7 : null,
    }));
    windowBridge(post);
    const { listen } = await freshTransport();
    const seen: unknown[] = [];
    const stop = await listen('projects:changed', (payload) => seen.push(payload));
    expect(post).toHaveBeenCalledWith('plugin:event|listen', { event: 'projects:changed' });
    dispatch('projects:changed', { id: 'p1' });
    dispatch('other', 1);
    stop();
    expect(post).toHaveBeenLastCalledWith('plugin:event|unlisten', { event: 'projects:changed', eventId: 7 });
    dispatch('projects:changed', { id: 'p2' });
    expect(seen).toEqual([{ id: 'p1' }]);
  });

  const dispatch = (event: string, payload: unknown) =>
    window.dispatchEvent(new CustomEvent('corvantile-native-event', { detail: { event, payload } }));

  it('rejects when the host refuses the subscription, and delivers nothing then', async () => {
    windowBridge(windowSide().mockResolvedValue({ ok: false, body: 'Command plugin:event|listen not allowed by ACL' }));
    const { listen, InvokeError: FreshInvokeError } = await freshTransport();
    const seen: unknown[] = [];
    await expect(listen('a', (payload) => seen.push(payload))).rejects.toBeInstanceOf(FreshInvokeError);
    dispatch('a', 1);
    expect(seen).toEqual([]);
  });

  it('delivers an event sent between the registration and its answer', async () => {
    // The host sends the event as soon as it has registered, before its answer arrives.
    windowBridge(
      windowSide().mockImplementation(async () => {
        dispatch('cloud-recovery-before-exit', null);
        return { ok: true, body: 3 };
      }),
    );
    const { listen } = await freshTransport();
    const seen: unknown[] = [];
    await listen('cloud-recovery-before-exit', (payload) => seen.push(payload));
    expect(seen).toEqual([null]);
  });

  it('opens the browser host event stream once, before registering, and delivers its messages', async () => {
    type FakeSource = {
      onmessage: ((message: { data: string }) => void) | null;
      onopen: (() => void) | null;
      onerror: (() => void) | null;
    };
    const opened: FakeSource[] = [];
    const events = vi.fn(() => {
      const source: FakeSource = { onmessage: null, onopen: null, onerror: null };
      opened.push(source);
      queueMicrotask(() => source.onopen?.());
      return source as unknown as EventSource;
    });
    const post = browserSide().mockImplementation(
      async () => new Response('1', { status: 200, headers: { 'Content-Type': 'application/json' } }),
    );
    browserBridge(post, events);
    const { listen } = await freshTransport();
    const seen: unknown[] = [];
    await listen('a', (payload) => seen.push(payload));
    await listen('b', (payload) => seen.push(payload));
    expect(events).toHaveBeenCalledTimes(1);
    opened[0].onmessage!({ data: '{"event":"b","payload":[1,2]}' });
    expect(seen).toEqual([[1, 2]]);
  });
});
