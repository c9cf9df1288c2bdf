// The one road from the front end to the native side. Each host injects a
// bridge into the top frame of its own pages, `window.__CORVANTILE_BRIDGE__`,
// which alone holds the key the host requires on every call (a sub-frame has
// no bridge and cannot call). Both bridges post the call to /__invoke/<name>
// of the page's own origin (the window host's URI scheme, the browser host's
// loopback server) and give back the HTTP answer. Native events arrive as
// the window event 'corvantile-native-event' in the window host, and as the
// server-sent events of /__events in the browser host; they reach the page
// once it listens to them (`plugin:event|listen`). No screen knows which
// host it runs in.
//
// Bytes travel as bytes: a top-level argument that is a Uint8Array or an
// ArrayBuffer, a list of them, or a long array of byte values, goes in a
// binary call body (see callBody below) instead of JSON numbers, and so does
// a member that every object of a top-level list holds as a Uint8Array or an
// ArrayBuffer (`files: [{name, bytes}]`); a byte answer
// arrives as an array buffer, seen through a Uint8Array. Where the window
// host's bridge offers `invokeBytes`, a binary call goes through it instead,
// its body handed over in parts (the head, then each byte string) and its
// answer given back as status, type and bytes, outside WebKit's messages;
// a call without bytes takes it too, as a binary body of its JSON text alone,
// short bodies and answers travelling in the messages themselves.

export type NativeEvent<T = unknown> = { event: string; payload: T };
type Listener = (payload: unknown) => void;

/** A call's body as the bridges post it. */
export type CallBody = string | Uint8Array;

type Post = (command: string, body: CallBody, type: string) => Promise<Response>;

/** An answer of the window host's byte road. */
export type BytesAnswer = { status: number; type: string; body: ArrayBuffer };
/** Posts a binary call body given as parts, one after the other. */
type PostBytes = (command: string, parts: Uint8Array[]) => Promise<BytesAnswer>;

type Bridge =
  | { host: 'window'; invoke: Post; invokeBytes?: PostBytes }
  | { host: 'browser'; invoke: Post; events(): EventSource };

declare global {
  interface Window {
    __CORVANTILE_BRIDGE__?: Bridge;
  }
}

/** A refused call: either the program's own `{code, message}` or the shell's plain text. */
export class InvokeError extends Error {
  readonly code: string | null;
  constructor(message: string, code: string | null) {
    super(message);
    this.code = code;
  }
}

/**
 * The code of a call refused by the browser host's gate: the page holds the
 * secret of a program that is no longer running (it was restarted on the same
 * port with a new secret). Nothing of the call was read, so nothing is stored.
 */
export const HOST_RESTARTED = 'HostRestarted';
export const HOST_RESTARTED_TEXT =
  'Corvantile Studio a été redémarré : cet onglet ne peut plus le joindre. Ouvrez de nouveau le lien affiché à son lancement. Cette dernière action n’a pas été enregistrée ; les données enregistrées auparavant sont conservées.';

let restarted = false;
const restartWatchers = new Set<() => void>();

/** Calls `watch` once a call is refused because the program was restarted (at once if one already was); gives the function that stops watching. */
export function watchHostRestart(watch: () => void): () => void {
  if (restarted) watch();
  restartWatchers.add(watch);
  return () => {
    restartWatchers.delete(watch);
  };
}

function hostRestarted(): InvokeError {
  if (!restarted) {
    restarted = true;
    for (const watch of [...restartWatchers]) watch();
  }
  return new InvokeError(HOST_RESTARTED_TEXT, HOST_RESTARTED);
}

function toInvokeError(body: unknown): InvokeError {
  if (body && typeof body === 'object' && 'message' in body) {
    const { code, message } = body as { code?: unknown; message?: unknown };
    return new InvokeError(String(message), typeof code === 'string' ? code : null);
  }
  return new InvokeError(String(body), null);
}

function bridge(): Bridge | undefined {
  return window.__CORVANTILE_BRIDGE__;
}

export const jsonCallType = 'application/json';
export const binaryCallType = 'application/vnd.corvantile.call';

// From this length on, an array that holds only byte values travels as binary.
const byteValuesAsBinary = 1024;
const listFlag = 0x8000_0000;

function viewOf(value: unknown): Uint8Array | null {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return null;
}

function isByteValues(value: unknown): value is number[] {
  return (
    Array.isArray(value) &&
    value.every((element) => typeof element === 'number' && Number.isInteger(element) && element >= 0 && element <= 255)
  );
}

// The binary form of a top-level member: one byte string, a list of them, or
// none when the member is no bytes.
function binaryMember(value: unknown): { list: boolean; values: Uint8Array[] } | null {
  const view = viewOf(value);
  if (view) return { list: false, values: [view] };
  if (!Array.isArray(value) || value.length === 0) return null;
  if (value.length >= byteValuesAsBinary && isByteValues(value)) return { list: false, values: [Uint8Array.from(value)] };
  if (!value.some((element) => viewOf(element) !== null)) return null;
  const values: Uint8Array[] = [];
  for (const element of value) {
    const part = viewOf(element) ?? (isByteValues(element) ? Uint8Array.from(element) : null);
    if (!part) return null;
    values.push(part);
  }
  return { list: true, values };
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && viewOf(value) === null;
}

/** Names a member that every object of the list `key` holds as bytes: "files[].bytes". */
export function nestedMemberName(key: string, member: string): string {
  return `${key}[].${member}`;
}

// The members that every object of a top-level list holds as bytes, taken
// out as lists of byte strings, one per object in list order; the list
// without them, or null when no member is bytes in every object.
function nestedMembers(value: unknown): { rest: Record<string, unknown>[]; members: Map<string, Uint8Array[]> } | null {
  if (!Array.isArray(value) || value.length === 0 || !value.every(isPlainObject)) return null;
  const objects = value as Record<string, unknown>[];
  const names = Object.keys(objects[0]).filter((name) => objects.every((object) => viewOf(object[name]) !== null));
  if (names.length === 0) return null;
  const members = new Map(names.map((name) => [name, objects.map((object) => viewOf(object[name]) as Uint8Array)]));
  const rest = objects.map((object) => Object.fromEntries(Object.entries(object).filter(([name]) => !members.has(name))));
  return { rest, members };
}

// Bytes deeper inside an argument keep the JSON form of byte values.
function jsonValue(_key: string, value: unknown): unknown {
  const view = viewOf(value);
  return view ? Array.from(view) : value;
}

/** A call's arguments as JSON text, or as the parts of a binary call body. */
export type CallParts = { text: string; parts?: undefined } | { text?: undefined; parts: Uint8Array[] };

/**
 * The body of a call in parts: the JSON text of the arguments, or, when some
 * of them are bytes, the binary call body both hosts read, as its head and
 * then each byte string:
 *   u32 n, n bytes of the JSON text of the other members;
 *   u32 m, then per byte member: u32 k, k bytes of its name, u32 c (how many
 *   byte strings, the top bit set for a list), c × u32 their lengths;
 *   then the byte strings, member after member;
 * every number little-endian. A member that every object of the list `files`
 * holds as bytes is the list member "files[].bytes", one byte string per
 * object, the objects of the text without it.
 */
export function callParts(args: Record<string, unknown>): CallParts {
  const plain: Record<string, unknown> = {};
  const members: { name: Uint8Array; list: boolean; values: Uint8Array[] }[] = [];
  const encoder = new TextEncoder();
  for (const [key, value] of Object.entries(args)) {
    const binary = binaryMember(value);
    const nested = binary ? null : nestedMembers(value);
    if (binary) members.push({ name: encoder.encode(key), ...binary });
    else if (nested) {
      plain[key] = nested.rest;
      for (const [member, values] of nested.members)
        members.push({ name: encoder.encode(nestedMemberName(key, member)), list: true, values });
    } else plain[key] = value;
  }
  const text = JSON.stringify(plain, jsonValue);
  if (members.length === 0) return { text };

  const json = encoder.encode(text);
  let size = 8 + json.length;
  for (const member of members) size += 8 + member.name.length + 4 * member.values.length;
  const head = new Uint8Array(size);
  const numbers = new DataView(head.buffer);
  let at = 0;
  const number = (value: number) => {
    numbers.setUint32(at, value, true);
    at += 4;
  };
  const bytes = (value: Uint8Array) => {
    head.set(value, at);
    at += value.length;
  };
  number(json.length);
  bytes(json);
  number(members.length);
  for (const member of members) {
    number(member.name.length);
    bytes(member.name);
    number((member.list ? listFlag : 0) + member.values.length);
    for (const value of member.values) number(value.length);
  }
  return { parts: [head, ...members.flatMap((member) => member.values)] };
}

/** The parts of a binary call body that holds the JSON text alone, no byte member. */
export function textParts(text: string): Uint8Array[] {
  const json = new TextEncoder().encode(text);
  const body = new Uint8Array(8 + json.length);
  const numbers = new DataView(body.buffer);
  numbers.setUint32(0, json.length, true);
  body.set(json, 4);
  numbers.setUint32(4 + json.length, 0, true);
  return [body];
}

/** The body of a call as one piece, with its content type. */
export function callBody(args: Record<string, unknown>): { body: CallBody; type: string } {
  const call = callParts(args);
  if (call.parts === undefined) return { body: call.text, type: jsonCallType };
  const body = new Uint8Array(call.parts.reduce((size, part) => size + part.length, 0));
  let at = 0;
  for (const part of call.parts) {
    body.set(part, at);
    at += part.length;
  }
  return { body, type: binaryCallType };
}

/** True inside the window host, whose web view and window the page may drive. */
export function inWindowHost(): boolean {
  return bridge()?.host === 'window';
}

const octetStream = 'application/octet-stream';

function settled(ok: boolean, body: unknown): unknown {
  if (!ok) throw toInvokeError(body);
  return body;
}

// The gate answers every refusal with its HTML page « Accès refusé »; the program's own refusals are JSON or text.
const refusedAtGate = (status: number, type: string) => status === 403 && type.startsWith('text/html');

async function answerOf(response: Response): Promise<unknown> {
  const type = response.headers.get('Content-Type') ?? '';
  if (refusedAtGate(response.status, type)) throw hostRestarted();
  const body: unknown = type.startsWith(jsonCallType)
    ? await response.json()
    : type.startsWith(octetStream)
      ? new Uint8Array(await response.arrayBuffer())
      : await response.text();
  return settled(response.ok, body);
}

function bytesAnswerOf({ status, type, body }: BytesAnswer): unknown {
  if (type.startsWith(octetStream)) return settled(status >= 200 && status < 300, new Uint8Array(body));
  const text = new TextDecoder().decode(body);
  return settled(status >= 200 && status < 300, type.startsWith(jsonCallType) ? JSON.parse(text) : text);
}

/** Calls a native command by name with one object of camelCase arguments. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = bridge();
  if (!host) throw new InvokeError('No host bridge in this frame', null);
  if (host.host === 'window' && host.invokeBytes) {
    // Every call takes the byte road: a short one is one message each way, cheaper than a fetch of the scheme.
    const call = callParts(args);
    return bytesAnswerOf(await host.invokeBytes(command, call.parts ?? textParts(call.text))) as T;
  }
  const { body, type } = callBody(args);
  return (await answerOf(await host.invoke(command, body, type))) as T;
}

const listeners = new Map<string, Set<Listener>>();
let connection: Promise<void> | null = null;

function deliver(event: NativeEvent): void {
  for (const listener of listeners.get(event.event) ?? []) listener(event.payload);
}

// Connects once; resolves when events can arrive (the browser host's stream
// is open, or has failed and is retrying on its own).
function connectEvents(host: Bridge): Promise<void> {
  if (connection) return connection;
  if (host.host === 'window') {
    window.addEventListener('corvantile-native-event', (e) => deliver((e as CustomEvent<NativeEvent>).detail));
    connection = Promise.resolve();
    return connection;
  }
  connection = new Promise((resolve) => {
    const source = host.events();
    source.onmessage = (message) => deliver(JSON.parse(message.data) as NativeEvent);
    source.onopen = () => resolve();
    source.onerror = () => resolve();
  });
  return connection;
}

/**
 * Subscribes to an event pushed by the native side. Resolves, once the host
 * has registered the subscription, to the unsubscribe function; rejects when
 * it cannot be registered.
 */
export async function listen<T>(event: string, listener: (payload: T) => void): Promise<() => void> {
  const host = bridge();
  if (host) await connectEvents(host);
  // In the set before the host registers it: an event may arrive before the registration's answer.
  const set = listeners.get(event) ?? new Set<Listener>();
  set.add(listener as Listener);
  listeners.set(event, set);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event });
  } catch (failure) {
    set.delete(listener as Listener);
    throw failure;
  }
  return () => {
    set.delete(listener as Listener);
    void invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}
