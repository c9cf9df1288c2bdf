// A stand-in for the bench link's client in the front end's tests: its
// commands are mocks, its events are handed to the test's `emit`.
//   vi.mock('../api/batteryLive', async () => ({ batteryLiveClient: (await import('../api/batteryLive.testing')).liveClient }));

import { act } from '@testing-library/react';
import { vi } from 'vitest';

type Listener = (payload: never) => void;
const listeners = new Map<string, Listener>();
const subscribe = (name: string) => (listener: Listener) => {
  listeners.set(name, listener);
  return Promise.resolve(() => listeners.delete(name));
};

export const CAPTURE = '/données/decharges/capture_banc_20260514_08h30m00s.bin';
export const AUTOSAVED = '/données/decharges/decharge_20260514_08h30m00s.txt';

export const liveClient = {
  ports: vi.fn(),
  start: vi.fn(),
  stop: vi.fn(),
  quit: vi.fn(),
  autosave: vi.fn(),
  onFrame: vi.fn(),
  onClosed: vi.fn(),
  onCloseRequested: vi.fn(),
};

/** The answers of a USB bench on /dev/ttyUSB0 after a serial port without USB. */
export function resetLiveClient(): void {
  listeners.clear();
  liveClient.ports.mockResolvedValue([
    { name: '/dev/ttyS0', label: '', usb: false },
    { name: '/dev/ttyUSB0', label: 'FTDI · FT232R USB UART', usb: true },
  ]);
  liveClient.start.mockResolvedValue({ port: '/dev/ttyUSB0', capture: CAPTURE, awake: true });
  liveClient.stop.mockResolvedValue(CAPTURE);
  liveClient.quit.mockResolvedValue(null);
  liveClient.autosave.mockResolvedValue(AUTOSAVED);
  liveClient.onFrame.mockImplementation(subscribe('frame'));
  liveClient.onClosed.mockImplementation(subscribe('closed'));
  liveClient.onCloseRequested.mockImplementation(subscribe('close'));
}

/** Pushes an event: "frame", "closed" or "close" (the close request). */
export const emit = (name: 'frame' | 'closed' | 'close', payload: unknown) => act(() => listeners.get(name)?.(payload as never));

/** A frame at 100 A, `volts` V and 5 Ah on the bench: state digit, 9 h 59 max, 42.0 V min. */
export const benchFrame = (state: string, volts = 52.1) => `${state}00000010009590420000${String(Math.round(volts * 10)).padStart(4, '0')}000000050X`;
