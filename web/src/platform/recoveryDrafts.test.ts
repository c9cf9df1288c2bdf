import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import { clearPendingWrite, confirmRecoveryExit, flushRecoveryDrafts, pendingDraftIds, setPendingWrite } from './recoveryDrafts';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const writers = ['a', 'b', 'c'];
afterEach(() => {
  for (const writer of writers) clearPendingWrite(writer);
  native.mockReset();
});

describe('flushing the recovery drafts', () => {
  it('awaits the pending writes one after the other, in the order they were recorded', async () => {
    const order: string[] = [];
    let finishFirst!: () => void;
    setPendingWrite('a', () => new Promise<void>((resolve) => (finishFirst = () => (order.push('a'), resolve()))));
    setPendingWrite('b', async () => void order.push('b'));
    const flushed = flushRecoveryDrafts();
    await Promise.resolve();
    expect(order).toEqual([]);
    finishFirst();
    await flushed;
    expect(order).toEqual(['a', 'b']);
  });

  it('stops at the first failure, and a cleared writer is not flushed', async () => {
    const later = vi.fn(async () => undefined);
    const cleared = vi.fn(async () => undefined);
    setPendingWrite('c', cleared);
    clearPendingWrite('c');
    setPendingWrite('a', () => Promise.reject(new Error('Dossier des brouillons plein.')));
    setPendingWrite('b', later);
    await expect(flushRecoveryDrafts()).rejects.toThrow('Dossier des brouillons plein.');
    expect(later).not.toHaveBeenCalled();
    expect(cleared).not.toHaveBeenCalled();
  });

  it('names the drafts of the pending writes, leaving out a refused ticket and a cleared writer', async () => {
    const refused = Promise.reject(new Error('Chantier non autorisé.'));
    setPendingWrite('a', async () => undefined, Promise.resolve('d-a'));
    setPendingWrite('b', async () => undefined, refused);
    setPendingWrite('c', async () => undefined, Promise.resolve('d-c'));
    clearPendingWrite('c');
    expect(await pendingDraftIds()).toEqual(new Set(['d-a']));
  });
});

describe('confirming the exit', () => {
  it('flushes, then confirms once however many requests arrive while it runs', async () => {
    const steps: string[] = [];
    let finishWrite!: () => void;
    setPendingWrite('a', () => new Promise<void>((resolve) => (finishWrite = () => (steps.push('flush'), resolve()))));
    native.mockImplementation(async (command) => void steps.push(command));
    const first = confirmRecoveryExit();
    await confirmRecoveryExit();
    finishWrite();
    await first;
    expect(steps).toEqual(['flush', 'cloud_recovery_confirm_exit']);
  });

  it('does not confirm after a failed flush, and the next request tries again', async () => {
    let attempts = 0;
    setPendingWrite('a', async () => {
      attempts += 1;
      if (attempts === 1) throw new Error('Mise à jour en préparation.');
    });
    native.mockResolvedValue(null);
    await expect(confirmRecoveryExit()).rejects.toThrow('Mise à jour en préparation.');
    expect(native).not.toHaveBeenCalled();
    await confirmRecoveryExit();
    expect(native).toHaveBeenCalledWith('cloud_recovery_confirm_exit');
  });
});
