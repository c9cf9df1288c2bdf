// Benchmark of the synchronisation dialog, run with SYNC_BENCH=1 npx vitest run:
// the first render of 10,000 listed operations against as many plain rows,
// and the comparison of a conflict between two 16 MiB notebook payloads
// against JSON.parse of the same payloads; medians of 5 in the same run.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import { BusinessSyncControl } from './BusinessSyncControl';
import type { BusinessSyncStatus } from './useBusinessSync';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);
const environment = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function timed(work: () => Promise<void>, rounds = 5): Promise<number> {
  const spent: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const start = performance.now();
    await work();
    spent.push(performance.now() - start);
    cleanup();
  }
  return median(spent);
}

async function openedWith(status: BusinessSyncStatus) {
  native.mockImplementation(async () => status as never);
  render(<BusinessSyncControl automatic={false} online />);
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Synchronisation projets et fiches' }));
  });
}

// A notebook of about 16 MiB: 64 records of 4,960 measures and their fields.
function notebookText(variant: string): string {
  const records = Array.from({ length: 64 }, (_, index) => ({
    id: `record-${index}`,
    titre: `Relevé ${index} ${variant}`,
    zone: `Zone ${index % 7}`,
    points: Array.from({ length: 4_960 }, (_, point) => ({ t: point * 10, u: 48.123456 + point / 1000, i: 12.5 + (index % 3), note: `${variant}${point}` })),
  }));
  return JSON.stringify({ kind: 'cahier_vt', data: { title: `Cahier ${variant}`, doc: { titre: 'Essais', enregistrements: records } } });
}

afterEach(() => {
  cleanup();
  native.mockReset();
});

describe.runIf(environment.SYNC_BENCH === '1')('synchronisation dialog benchmark', () => {
  it('times 10,000 operations and a 16 MiB conflict against their baselines', async () => {
    const operations = Array.from({ length: 10_000 }, (_, index) => ({
      operationId: `00000000-0000-4000-8000-${String(index).padStart(12, '0')}`,
      kind: 'planning_event',
      status: index % 2 ? 'pending' : 'blocked',
      receipt: null,
    }));
    const listed = await timed(() => openedWith({ operations, conflicts: [], reconciliationRequired: 0 }));
    const plain = await timed(async () => {
      await act(async () => {
        render(
          <ul>
            {operations.map((operation) => (
              <li key={operation.operationId}>
                {operation.kind} : {operation.status}
              </li>
            ))}
          </ul>,
        );
      });
    });

    const local = notebookText('a');
    const remote = notebookText('b');
    const parsed = await timed(async () => {
      expect(JSON.parse(local)).toBeTruthy();
      expect(JSON.parse(remote)).toBeTruthy();
    });
    const compared = await timed(() =>
      openedWith({
        operations: [],
        conflicts: [{ operationId: 'op', local: { payload: JSON.parse(local) }, remote: { revision: 2, authorName: 'Bruno', payload: JSON.parse(remote) } }],
        reconciliationRequired: 0,
      }),
    );
    console.log(
      JSON.stringify({
        operationsMs: Math.round(listed),
        plainRowsMs: Math.round(plain),
        operationsRatio: +(listed / plain).toFixed(2),
        conflictMs: Math.round(compared),
        parseMs: Math.round(parsed),
        conflictRatio: +(compared / parsed).toFixed(2),
        payloadBytes: local.length,
      }),
    );
  }, 600_000);
});
