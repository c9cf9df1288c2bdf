// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetNs1Refresh, ns1RefreshWithin, subscribeNs1Installed, updateNs1Once } from './ns1Refresh';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../api/transport', () => ({ invoke }));
const commands = () => invoke.mock.calls.map(([command]) => command);

beforeEach(() => {
  invoke.mockReset();
  forgetNs1Refresh();
});
afterEach(() => vi.useRealTimers());

describe('the background NS1 refresh', () => {
  it('runs once per page load when an update waits, and again after a failure of either step', async () => {
    const follower = vi.fn();
    const unsubscribe = subscribeNs1Installed(follower);
    invoke.mockRejectedValueOnce(new Error('Commande inconnue'));
    await updateNs1Once();
    invoke.mockResolvedValueOnce({ available: true, update: true }).mockRejectedValueOnce({ code: 'Validation', message: 'Réservé à l’application mobile' });
    await updateNs1Once();
    invoke.mockResolvedValueOnce({ available: true, update: true }).mockResolvedValueOnce(null);
    await updateNs1Once();
    await updateNs1Once();
    expect(commands()).toEqual(['ns1_remote_check', 'ns1_remote_check', 'ns1_catalogue_sync', 'ns1_remote_check', 'ns1_catalogue_sync']);
    expect(follower).toHaveBeenCalledTimes(1);
    unsubscribe();
  });

  it('asks for nothing more than the check when no update waits, and shares one run between callers', async () => {
    invoke.mockResolvedValue({ available: true, update: false });
    await Promise.all([updateNs1Once(), updateNs1Once()]);
    expect(commands()).toEqual(['ns1_remote_check']);
  });

  it('lets a scanned symbol wait 4 s at most for a refresh that hangs', async () => {
    vi.useFakeTimers();
    invoke.mockReturnValue(new Promise(() => undefined));
    let waited = false;
    void ns1RefreshWithin(4_000).then(() => (waited = true));
    await vi.advanceTimersByTimeAsync(3_999);
    expect(waited).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(waited).toBe(true);
  });
});
