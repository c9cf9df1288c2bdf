// The one road from the front end to the native side. Each host injects a
// bridge into the top frame of its own pages, `window.__CORVANTILE_BRIDGE__`,
// which alone holds the key the host requires on every call (a sub-frame has
// no bridge and cannot call). The window host's bridge posts to a
// script-message handler with reply, and native events arrive as the window
// event 'corvantile-native-event'; the browser host's bridge posts to
// /__invoke/<name> and opens the server-sent events of /__events. Events
// reach the page once it listens to them (`plugin:event|listen`). No screen
// knows which host it runs in.

export type NativeEvent<T = unknown> = { event: string; payload: T };
type Listener = (payload: unknown) => void;

type WindowReply = { ok: boolean; body: unknown; bytes?: boolean };

type Bridge =
  | { host: 'window'; invoke(command: string, args: Record<string, unknown>): Promise<WindowReply> }
  | { host: 'browser'; invoke(command: string, args: Record<string, unknown>): Promise<Response>; events(): EventSource };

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

/** True inside the window host, whose web view and window the page may drive. */
export function inWindowHost(): boolean {
  return bridge()?.host === 'window';
}

async function browserAnswer(response: Response): Promise<unknown> {
  const type = response.headers.get('Content-Type') ?? '';
  const body: unknown = type.startsWith('application/json')
    ? await response.json()
    : type.startsWith('application/octet-stream')
      ? new Uint8Array(await response.arrayBuffer())
      : await response.text();
  if (!response.ok) throw toInvokeError(body);
  return body;
}

function windowAnswer(reply: WindowReply): unknown {
  if (!reply.ok) throw toInvokeError(reply.body);
  return reply.bytes ? Uint8Array.from(reply.body as number[]) : reply.body;
}

/** Calls a native command by name with one object of camelCase arguments. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = bridge();
  if (!host) throw new InvokeError('No host bridge in this frame', null);
  if (host.host === 'window') return windowAnswer(await host.invoke(command, args)) as T;
  return (await browserAnswer(await host.invoke(command, args))) as T;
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
