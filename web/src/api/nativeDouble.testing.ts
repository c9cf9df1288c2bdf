// Test support: the native side of one case, for a test file that mocks
// `invoke` of './transport':
//   vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
import { act } from '@testing-library/react';
import { vi } from 'vitest';
import { invoke } from './transport';

export type Handler = (args: Record<string, unknown>) => unknown;

/** Answers each command with its handler; any other command fails. */
export function serve(handlers: Record<string, Handler>) {
  vi.mocked(invoke).mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
    const handler = handlers[command];
    if (!handler) throw new Error(`unexpected ${command}`);
    return handler(args);
  });
}

/** The arguments of each call of `command`, in order. */
export const calls = (command: string) =>
  vi
    .mocked(invoke)
    .mock.calls.filter(([name]) => name === command)
    .map(([, args]) => args as Record<string, unknown>);

/** Advances the fake clock by `ms`, running what falls due. */
export const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
