// The review panel against a double of the native side: a refusal about a
// board's marker leads to that row, and a publication refused after a
// successful save keeps the saved revision and says so.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, serve } from '../api/nativeDouble.testing';
import type { Extraction } from './board';
import type { Ns1Version } from '../api/ns1';
import { Ns1Review } from './Ns1Review';
import { manualRow } from './review';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const row = (board: number, marker: string) => ({
  ...manualRow(`${board}:${marker}`),
  board,
  page: board,
  kind: 'material' as const,
  anomalies: [],
  cells: Array.from({ length: 13 }, (_, index) => (index === 2 ? marker : index === 0 ? `Relais ${marker}` : '')),
});
const extraction: Extraction = { rows: [row(2, '1'), row(2, '2'), row(3, '7')], boards: [], expected: 3, notes: 'Légende', errors: [], extractor: 'ns1-geometry-1' };
const version = { id: 'v2', file: 'f1', status: 'draft', policy: { organization: 'ACME' }, source: {} } as unknown as Ns1Version;

function panel(onReload = vi.fn(async () => undefined)) {
  render(
    <Ns1Review
      review={{ version, extraction, revision: 4, activeExtraction: extraction, activePolicy: null }}
      known={[]}
      canValidate
      onClose={() => undefined}
      onReload={onReload}
      onRepaired={() => undefined}
    />,
  );
  return onReload;
}

describe('the review panel', () => {
  beforeEach(() => {
    vi.clearAllMocks();
    // jsdom lays nothing out.
    Element.prototype.scrollIntoView = vi.fn();
  });

  it('turns a refusal about a board and a marker into a link that selects that row', async () => {
    serve({ ns1_change: () => Promise.reject({ code: 'validation', message: 'Planche 3, repère 7 : cellule illisible' }), read_reference_pdf: () => Promise.reject(new Error('no pdf')) });
    panel();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le contrôle' })));
    expect(screen.getByText('Enregistrement non effectué. Vos modifications restent dans cette fenêtre.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Planche 3, repère 7 : cellule illisible — Aller au repère 7 (page 3) →' }));
    expect(screen.getByLabelText('Ligne à contrôler')).toHaveValue('2');
    expect(screen.getByLabelText('Ligne à contrôler')).toHaveFocus();
  });

  it('keeps the saved revision when the publication is refused', async () => {
    serve({
      ns1_change: ({ action }) => (action === 'review' ? { revision: 5 } : Promise.reject({ code: 'validation', message: 'Contrôle du comparatif requis' })),
      read_reference_pdf: () => Promise.reject(new Error('no pdf')),
    });
    const reload = panel();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Enregistrer et publier' })));
    expect(calls('ns1_change').map((args) => [args.action, (args.data as { revision: number }).revision])).toEqual([
      ['review', 4],
      ['publish', 5],
    ]);
    expect((calls('ns1_change')[1].data as { comparisonReviewed: boolean }).comparisonReviewed).toBe(false);
    // The source PDF's own refusal may show beside it, as soon as its reader has loaded.
    expect(screen.getAllByRole('alert').map((alert) => alert.textContent)).toContain('Contrôle du comparatif requis');
    expect(screen.getByText('Publication non effectuée. Si l’enregistrement a réussi, le contrôle reste conservé.')).toBeInTheDocument();
    expect(reload).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le contrôle' })));
    expect((calls('ns1_change')[2].data as { revision: number }).revision).toBe(5);
  });
});
