// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readCallBody } from './callBodyReader.testing';
import { errorText } from './errorText';
import {
  binaryCallType,
  callBody,
  callParts,
  type BytesAnswer,
  type CallBody,
  HOST_RESTARTED,
  HOST_RESTARTED_TEXT,
  invoke,
  InvokeError,
  jsonCallType,
  nestedMemberName,
  watchHostRestart,
} from './transport';

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  delete window.__CORVANTILE_BRIDGE__;
});

type Post = (command: string, body: CallBody, type: string) => Promise<Response>;

const side = () => vi.fn<Post>();
const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

function windowBridge(invoke: Post) {
  window.__CORVANTILE_BRIDGE__ = { host: 'window', invoke };
}

function browserBridge(invoke: Post, events: () => EventSource = vi.fn<() => EventSource>()) {
  window.__CORVANTILE_BRIDGE__ = { host: 'browser', invoke, events };
}

describe('invoke', () => {
  it.each([['window'], ['browser']])('posts through the %s host bridge and reads the answer by its type', async (host) => {
    const post = side()
      .mockResolvedValueOnce(json({ value: 1 }))
      .mockResolvedValueOnce(
        new Response(Uint8Array.from([0, 9, 255]), { status: 200, headers: { 'Content-Type': 'application/octet-stream' } }),
      );
    if (host === 'window') windowBridge(post);
    else browserBridge(post);
    await expect(invoke('bootstrap', { a: 1 })).resolves.toEqual({ value: 1 });
    expect(post).toHaveBeenCalledWith('bootstrap', '{"a":1}', jsonCallType);
    const bytes = await invoke('read_reference_pdf', { id: 'r' });
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(bytes).toEqual(Uint8Array.from([0, 9, 255]));
  });

  it.each([
    [new Response('Command nope not found', { status: 400, headers: { 'Content-Type': 'text/plain' } }), 'Command nope not found', null],
    [json({ code: 'Storage', message: 'Base indisponible.' }, 400), 'Base indisponible.', 'Storage'],
  ])('rejects with the refusal %#', async (response, message, code) => {
    browserBridge(side().mockResolvedValue(response));
    const error = (await invoke('nope').catch((e: unknown) => e)) as InvokeError;
    expect(error).toBeInstanceOf(InvokeError);
    expect(error.message).toBe(message);
    expect(error.code).toBe(code);
  });

  it('takes the window host byte road for every call, and reads its answers by their type', async () => {
    const post = side().mockResolvedValue(json({ value: 1 }));
    const encoded = (text: string) => new TextEncoder().encode(text).buffer;
    const postBytes = vi
      .fn<(command: string, parts: Uint8Array[]) => Promise<BytesAnswer>>()
      .mockResolvedValueOnce({ status: 200, type: 'application/json', body: encoded('{"value":1}') })
      .mockResolvedValueOnce({ status: 200, type: 'application/octet-stream', body: Uint8Array.from([0, 9, 255]).buffer })
      .mockResolvedValueOnce({ status: 200, type: 'application/json', body: encoded('"abc"') })
      .mockResolvedValueOnce({ status: 400, type: 'text/plain; charset=utf-8', body: encoded('Command x refused') })
      .mockResolvedValueOnce({ status: 400, type: 'application/json', body: encoded('{"code":"Storage","message":"Base indisponible."}') });
    window.__CORVANTILE_BRIDGE__ = { host: 'window', invoke: post, invokeBytes: postBytes };

    // A call without bytes: a binary body of its JSON text alone.
    await expect(invoke('bootstrap', { a: 1 })).resolves.toEqual({ value: 1 });
    expect(postBytes.mock.calls[0]).toEqual(['bootstrap', [Uint8Array.from([7, 0, 0, 0, ...new TextEncoder().encode('{"a":1}'), 0, 0, 0, 0])]]);
    const args = { id: 'x', parts: [Uint8Array.from([1, 2]), new Uint8Array(0)], pdf: Uint8Array.from([7]) };
    await expect(invoke('maintenance_merge_pdfs', args)).resolves.toEqual(Uint8Array.from([0, 9, 255]));
    // The parts, one after the other, are the body the scheme road would post.
    const [command, parts] = postBytes.mock.calls[1];
    expect(command).toBe('maintenance_merge_pdfs');
    const joined = Uint8Array.from(parts.flatMap((part) => Array.from(part)));
    expect(joined).toEqual(callBody(args).body);
    expect(parts.slice(1)).toEqual([Uint8Array.from([1, 2]), new Uint8Array(0), Uint8Array.from([7])]);
    await expect(invoke('fa_save_pdf', { pdf: Uint8Array.from([1]) })).resolves.toBe('abc');
    await expect(invoke('fa_save_pdf', { pdf: Uint8Array.from([1]) })).rejects.toEqual(new InvokeError('Command x refused', null));
    const refusal = (await invoke('fa_save_pdf', { pdf: Uint8Array.from([1]) }).catch((e: unknown) => e)) as InvokeError;
    expect([refusal.message, refusal.code]).toEqual(['Base indisponible.', 'Storage']);
    expect(post).not.toHaveBeenCalled();
  });

  it('rejects without calling when the frame has no bridge', async () => {
    const fetchMock = vi.spyOn(globalThis, 'fetch');
    const error = await invoke('bootstrap').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(InvokeError);
    expect((error as InvokeError).code).toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('a call refused at the browser host’s gate', () => {
  // What the gate answers a page whose secret is not the running program's.
  const gatePage = () =>
    new Response('<!doctype html><title>Accès refusé</title><h1>Accès refusé</h1>', { status: 403, headers: { 'Content-Type': 'text/html; charset=utf-8' } });

  it('says in French that the program was restarted, tells the watchers once, and takes no refusal of the program for it', async () => {
    const watcher = vi.fn();
    const stop = watchHostRestart(watcher);
    const post = side()
      .mockResolvedValueOnce(json({ code: 'Forbidden', message: 'Chantier non autorisé.' }, 403))
      .mockImplementation(async () => gatePage());
    browserBridge(post);
    await expect(invoke('project_knowledge_access', { projectId: 'p1' })).rejects.toMatchObject({ code: 'Forbidden' });
    expect(watcher).not.toHaveBeenCalled();

    const refused = await invoke('save_work_sheet', { doc: { creneau: 'nuit' } }).catch((failure: unknown) => failure);
    expect(refused).toBeInstanceOf(InvokeError);
    expect(refused).toMatchObject({ code: HOST_RESTARTED, message: HOST_RESTARTED_TEXT });
    expect(errorText(refused)).toBe(HOST_RESTARTED_TEXT);
    await expect(invoke('list_projects')).rejects.toMatchObject({ code: HOST_RESTARTED });
    expect(watcher).toHaveBeenCalledOnce();
    stop();

    const late = vi.fn();
    watchHostRestart(late)();
    expect(late).toHaveBeenCalledOnce();
  });
});

describe('callBody', () => {
  const long = Array.from({ length: 1024 }, (_, i) => i & 255);
  it.each([
    ['no bytes', { id: 'x', n: [1, 2] }, false],
    ['a Uint8Array', { id: 'x', bytes: Uint8Array.from([1, 2, 255]) }, true],
    ['an ArrayBuffer', { pdf: Uint8Array.from([7]).buffer }, true],
    ['an empty byte string', { bytes: new Uint8Array(0) }, true],
    ['a view on part of a buffer', { bytes: Uint8Array.from([9, 1, 2, 9]).subarray(1, 3) }, true],
    ['a list of byte strings', { parts: [Uint8Array.from([1]), new Uint8Array(0), [2, 3]] }, true],
    ['a long array of byte values', { bytes: long }, true],
    ['a long array that is no bytes', { values: [...long, 256] }, false],
    ['bytes inside a record', { record: { logo: Uint8Array.from([4, 5]) } }, false],
    [
      'a byte member of every object of a list',
      { files: [{ name: 'a.pdf', bytes: Uint8Array.from([1, 2]) }, { bytes: new Uint8Array(0).buffer, name: 'b' }] },
      true,
    ],
    ['a byte member that some objects of a list lack', { files: [{ name: 'a', bytes: Uint8Array.from([1]) }, { name: 'b' }] }, false],
    ['a list that is not all objects', { files: [{ bytes: Uint8Array.from([1]) }, 'b'] }, false],
  ])('carries %s', (_name, args, binary) => {
    const { body, type } = callBody(args);
    expect(type).toBe(binary ? binaryCallType : jsonCallType);
    // What the host reads is the same call: byte strings as bytes, the rest as JSON.
    const expected = JSON.parse(
      JSON.stringify(args, (_key, value: unknown) =>
        value instanceof Uint8Array ? Array.from(value) : value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value,
      ),
    ) as Record<string, unknown>;
    const read = JSON.parse(
      JSON.stringify(readCallBody(body, type), (_key, value: unknown) => (value instanceof Uint8Array ? Array.from(value) : value)),
    ) as Record<string, unknown>;
    expect(read).toEqual(expected);
  });

  it('keeps the bytes of a view, not its whole buffer, and the member order of the rest', () => {
    const { body, type } = callBody({ a: 1, bytes: Uint8Array.from([9, 1, 2, 9]).subarray(1, 3), z: 'é' });
    const read = readCallBody(body, type);
    expect(read.bytes).toEqual(Uint8Array.from([1, 2]));
    expect(Object.keys(read)).toEqual(['a', 'z', 'bytes']);
  });
});

describe('callParts', () => {
  it('takes each byte member of the objects of a list out of the text, one byte string per object', () => {
    const first = Uint8Array.from([1, 2, 3]);
    const second = Uint8Array.from([9]);
    const call = callParts({
      projectId: 'p',
      files: [
        { name: 'a.pdf', bytes: first, logo: Uint8Array.from([7]) },
        { name: 'b.pdf', bytes: second.buffer, logo: new Uint8Array(0) },
      ],
    });
    expect(call.parts).toBeDefined();
    const [head, ...strings] = call.parts ?? [];
    const text = new TextDecoder().decode(head.subarray(4, 4 + new DataView(head.buffer).getUint32(0, true)));
    expect(JSON.parse(text)).toEqual({ projectId: 'p', files: [{ name: 'a.pdf' }, { name: 'b.pdf' }] });
    expect(new TextDecoder().decode(head)).toContain(nestedMemberName('files', 'bytes'));
    expect(strings).toEqual([first, second, Uint8Array.from([7]), new Uint8Array(0)]);
  });
});

describe('listen', () => {
  // The module connects once: each case takes a fresh copy of it.
  async function freshTransport() {
    vi.resetModules();
    return import('./transport');
  }

  it('registers with the host, delivers the window events and unregisters', async () => {
    const post = side().mockImplementation(async (command) => json(command === 'plugin:event|listen' ? 7 : null));
    windowBridge(post);
    const { listen } = await freshTransport();
    const seen: unknown[] = [];
    const stop = await listen('projects:changed', (payload) => seen.push(payload));
    expect(post).toHaveBeenCalledWith('plugin:event|listen', '{"event":"projects:changed"}', jsonCallType);
    dispatch('projects:changed', { id: 'p1' });
    dispatch('other', 1);
    stop();
    expect(post).toHaveBeenLastCalledWith('plugin:event|unlisten', '{"event":"projects:changed","eventId":7}', jsonCallType);
    dispatch('projects:changed', { id: 'p2' });
    expect(seen).toEqual([{ id: 'p1' }]);
  });

  const dispatch = (event: string, payload: unknown) =>
    window.dispatchEvent(new CustomEvent('corvantile-native-event', { detail: { event, payload } }));

  it('rejects when the host refuses the subscription, and delivers nothing then', async () => {
    windowBridge(
      side().mockResolvedValue(
        new Response('Command plugin:event|listen not allowed by ACL', { status: 400, headers: { 'Content-Type': 'text/plain' } }),
      ),
    );
    const { listen, InvokeError: FreshInvokeError } = await freshTransport();
    const seen: unknown[] = [];
    await expect(listen('a', (payload) => seen.push(payload))).rejects.toBeInstanceOf(FreshInvokeError);
    dispatch('a', 1);
    expect(seen).toEqual([]);
  });

  it('delivers an event sent between the registration and its answer', async () => {
    // The host sends the event as soon as it has registered, before its answer arrives.
    windowBridge(
      side().mockImplementation(async () => {
        dispatch('cloud-recovery-before-exit', null);
        return json(3);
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
    const post = side().mockImplementation(async () => json(1));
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
