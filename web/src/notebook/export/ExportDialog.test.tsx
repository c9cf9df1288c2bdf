import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Notebook } from '../model';
import { newNotebook } from '../words';
import { ExportDialog } from './ExportDialog';

function notebook(template: 'ig' | 'marche', reserves = 0, open = 0): Notebook {
  const lifted = { date: '2025-06-01', name: 'X', function: '', visa: '', observations: '', signedBy: '', signedName: '', signedAt: '' };
  return {
    ...newNotebook({ title: 'Poste', number: '1' }),
    kind: 'vt',
    template,
    reserves: Array.from({ length: reserves }, (_, k) => ({ id: `r${k}`, number: k + 1, identification: '', observations: '', photos: [], lift: k < open ? null : lifted })),
  } as unknown as Notebook;
}

describe('ExportDialog', () => {
  it('counts open reserves, wraps the arrow keys and hands the chosen scope over', async () => {
    const run = vi.fn().mockResolvedValue(undefined);
    const close = vi.fn();
    render(<ExportDialog notebook={notebook('ig', 12, 3)} export={run} onClose={close} />);
    expect(screen.getByRole('dialog', { name: 'Exporter le cahier VT' })).toBeTruthy();
    expect(screen.getByText('· 3 ouvertes')).toBeTruthy();
    expect(screen.getAllByRole('radio')).toHaveLength(8);
    const all = screen.getByRole('radio', { name: /Cahier complet/ });
    fireEvent.keyDown(all, { key: 'ArrowUp' });
    expect(screen.getByRole('radio', { name: /^F ?Fiches/ }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getByRole('radio', { name: /^F ?Fiches/ }).tabIndex).toBe(0);
    expect(all.tabIndex).toBe(-1);
    fireEvent.keyDown(all, { key: 'ArrowRight' });
    fireEvent.keyDown(all, { key: 'ArrowRight' });
    expect(screen.getByText('Page de garde', { selector: 'p' })).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: /Pièce 5/ }));
    expect(screen.getByText('Pièce 5 · 12 réserves')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Enregistrer le PDF/ }));
    expect(screen.getByRole('button', { name: /Préparation…/ })).toBeTruthy();
    expect((screen.getByRole('button', { name: /Imprimer/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(run).toHaveBeenCalledWith({ scope: 'reserves' }, 'save');
    await waitFor(() => expect(close).toHaveBeenCalled());
  });

  it('offers the market template its three pieces, and closes after a failed export', async () => {
    const close = vi.fn();
    render(<ExportDialog notebook={notebook('marche')} export={() => Promise.reject(new Error('refus'))} onClose={close} />);
    expect(screen.getAllByRole('radio').map((radio) => radio.querySelector('strong')?.textContent)).toEqual([
      'Cahier complet',
      'Page de garde',
      'Pièce 1',
      'Pièce 2',
      'Pièce 3',
      'Fiches',
    ]);
    fireEvent.click(screen.getByRole('button', { name: /Excel/ }));
    await waitFor(() => expect(close).toHaveBeenCalled());
  });
});
