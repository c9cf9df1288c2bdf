// The proof panel releases every source it opened: when the proof changes,
// when it closes, and when an opening finishes after the panel went away.
import { render, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { PlanProofView } from './PlanProofView';
import { openPlanSource, type Inspection } from './planSources';

vi.mock('./planSources', async (original) => ({ ...(await original<object>()), openPlanSource: vi.fn() }));
const opened = vi.mocked(openPlanSource);

const source = { id: 'pdf', name: 'plan.pdf', kind: 'pdf', size: 10, hash: 'bb' };
const proof = (page: number) => ({ sourceId: 'pdf', page, box: [10, 10, 40, 20], raw: 'V1', method: 'native', confidence: null });

describe('the proof panel’s opened sources', () => {
  it('disposes of each opened source once it is no longer shown', async () => {
    const disposals: number[] = [];
    let count = 0;
    opened.mockImplementation(async () => {
      const number = ++count;
      return { source, pages: [], ocrPages: [], dispose: async () => void disposals.push(number) } as Inspection;
    });
    const { rerender, unmount } = render(<PlanProofView projectId="p1" source={source} evidence={proof(1)} />);
    await waitFor(() => expect(count).toBe(1));
    rerender(<PlanProofView projectId="p1" source={source} evidence={proof(2)} />);
    await waitFor(() => expect(disposals).toEqual([1]));
    unmount();
    await waitFor(() => expect(disposals).toEqual([1, 2]));

    let finish: (inspection: Inspection) => void = () => {};
    opened.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    const late = render(<PlanProofView projectId="p1" source={source} evidence={proof(3)} />);
    late.unmount();
    finish({ source, pages: [], ocrPages: [], dispose: async () => void disposals.push(3) } as Inspection);
    await waitFor(() => expect(disposals).toEqual([1, 2, 3]));
  });
});
