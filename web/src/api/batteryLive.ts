// Client of the discharge bench's serial link: its ports, the live reading
// and its events, and the autosave of the recording it builds.

import { invoke, listen } from './transport';

export type BenchPort = { name: string; label: string; usb: boolean };

export type LiveStarted = { port: string; capture: string; awake: boolean };

export type LiveFrameEvent = { frame: string; at: number };

export type LiveClosedEvent = { error: string | null };

export const LIVE_FRAME = 'battery-live:frame';
export const LIVE_CLOSED = 'battery-live:closed';
export const LIVE_CLOSE_REQUESTED = 'battery-live:close-requested';

export const batteryLiveClient = {
  ports: () => invoke<BenchPort[]>('battery_ports'),
  start: (port: string) => invoke<LiveStarted>('battery_live_start', { port }),
  /** The raw capture's path, or null when nothing was read. */
  stop: () => invoke<string | null>('battery_live_stop'),
  quit: () => invoke<null>('battery_live_quit'),
  /** The path of the saved text file. */
  autosave: (name: string, content: string) => invoke<string>('battery_live_autosave', { name, content }),
  onFrame: (listener: (event: LiveFrameEvent) => void) => listen<LiveFrameEvent>(LIVE_FRAME, listener),
  onClosed: (listener: (event: LiveClosedEvent) => void) => listen<LiveClosedEvent>(LIVE_CLOSED, listener),
  onCloseRequested: (listener: () => void) => listen<null>(LIVE_CLOSE_REQUESTED, listener),
};
