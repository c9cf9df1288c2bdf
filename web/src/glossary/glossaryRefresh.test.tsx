// The shell's glossary refresh: at once for a signed-in user, then every
// minute, silent on failure, stopped when the user leaves.
import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { calls, serve, wait } from '../api/nativeDouble.testing';
import { InvokeError } from '../api/transport';
import { glossaryStore, useGlossaryRefresh } from './glossaryStore';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const shared = { revision: '3', entries: [{ id: 'g-1', term: 'SJC', definition: 'Sans joint, court' }] };

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
});
afterEach(() => vi.useRealTimers());

it('refreshes at once and every minute while a user is signed in, failures kept silent', async () => {
  let failing = true;
  serve({
    glossary_request: () => {
      if (failing) throw new InvokeError('Session centrale absente', 'Validation');
      return shared;
    },
  });
  const before = glossaryStore.current();
  const { rerender } = renderHook(({ user }: { user: string | undefined }) => useGlossaryRefresh(user), { initialProps: { user: 'u1' as string | undefined } });
  await wait(0);
  expect(calls('glossary_request')).toEqual([{ change: null }]);
  expect(glossaryStore.current()).toBe(before);
  failing = false;
  await wait(59_999);
  expect(calls('glossary_request')).toHaveLength(1);
  await wait(1);
  expect(calls('glossary_request')).toHaveLength(2);
  expect(glossaryStore.current()).toEqual(shared);
  rerender({ user: undefined });
  await wait(120_000);
  expect(calls('glossary_request')).toHaveLength(2);
  rerender({ user: 'u2' });
  await wait(0);
  expect(calls('glossary_request')).toHaveLength(3);
});
