import { invoke } from '../api/transport';
import { recoveryDraftWriter } from './draftWriter';
import { flushRecoveryDrafts } from '../platform/recoveryDrafts';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

afterEach(() => native.mockReset());

describe('the recovery draft writer', () => {
  it('writes the drafts in order, numbered from 1, and the shell waits for the latest', async () => {
    const written: unknown[] = [];
    const finish: (() => void)[] = [];
    native.mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
      if (command === 'cloud_recovery_begin') return 'ticket-7';
      await new Promise<void>((resolve) => finish.push(resolve));
      written.push([args.ticket, args.sequence, args.sheetId, args.revision, (args.inputs as Record<string, string>).zone]);
      return null;
    });
    const writer = await recoveryDraftWriter('p1');
    expect(native).toHaveBeenCalledWith('cloud_recovery_begin', { projectId: 'p1', kind: null });
    const inputs = { zone: 'Z1' };
    const first = writer.write(inputs, null, null);
    inputs.zone = 'changed after the call';
    const second = writer.write({ zone: 'Z12' }, 's1', 3);
    let flushed = false;
    const shell = flushRecoveryDrafts().then(() => (flushed = true));
    await vi.waitFor(() => expect(finish).toHaveLength(1));
    finish[0]();
    await first;
    await vi.waitFor(() => expect(finish).toHaveLength(2));
    expect(flushed).toBe(false);
    finish[1]();
    await Promise.all([second, shell]);
    expect(written).toEqual([
      ['ticket-7', 1, null, null, 'Z1'],
      ['ticket-7', 2, 's1', 3, 'Z12'],
    ]);
  });

  it('goes on after a failed draft, and its flush fails while the latest draft is not written', async () => {
    let refuse = true;
    native.mockImplementation(async (command: string) => {
      if (command === 'cloud_recovery_begin') return 'ticket-8';
      if (refuse) throw new Error('Stockage chiffré inaccessible ou altéré.');
      return null;
    });
    const writer = await recoveryDraftWriter('p1');
    await expect(writer.write({ zone: 'Z1' }, null, null)).rejects.toThrow('Stockage chiffré');
    await expect(flushRecoveryDrafts()).rejects.toThrow('Stockage chiffré');
    refuse = false;
    await writer.write({ zone: 'Z2' }, null, null);
    await expect(writer.flush()).resolves.toBeUndefined();
    await expect(flushRecoveryDrafts()).resolves.toBeUndefined();
  });
});
