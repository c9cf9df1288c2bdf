import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { tabScreens, type TabScreenProps } from '../notebook/editorTabs';
import type { Notebook } from '../notebook/model';
import { EntryForm } from './EntryForm';
import type { ListedMission } from '../api/missions';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../api/transport', () => ({ invoke, InvokeError: class InvokeError extends Error {} }));
const confirmDialog = vi.hoisted(() => vi.fn());
vi.mock('../components/confirmDialog', () => ({ confirmDialog }));

// A fiche view that points the first operation of the fiche it is given.
tabScreens.fiches = ({ change, notebook }: TabScreenProps) => (
  <button type="button" onClick={() => change((copy) => void (copy.fiches[0].records = { o1: { value: notebook.fiches[0].records?.o1 ? 'NC' : 'C', name: 'M', date: '', visa: '', signedBy: 'me' } }))}>
    Pointer
  </button>
);

const notebook = { fiches: [{ id: 'f1', kind: 'unit', template: 1, templateTitle: 'F', identification: 'Carré', sections: [], records: {} }], generics: [], reserves: [] } as unknown as Notebook;
const listed = {
  id: 'm1', active: true, heldElsewhere: true, syncError: null, unsent: false,
  mission: { number: 2, assignee: 'me', assigneeName: 'Paul MARTIN', targets: [{ cahierId: 'c1', fiche: 'f1' }], state: 'attribuee', createdBy: 'b', createdByName: '', createdAt: '', updatedAt: '' },
} as ListedMission;
const tab = { notebook, notebookId: 'c1', project: { id: 'p1' } } as unknown as TabScreenProps;
const takeovers = () => invoke.mock.calls.filter(([command]) => command === 'mission_saisie_save').map(([, args]) => (args as { takeover: boolean }).takeover);

describe('the entry form', () => {
  it('asks to take over a mission held on another device at the first refused save, then keeps sending the takeover', async () => {
    vi.useFakeTimers();
    try {
      invoke.mockRejectedValueOnce({ code: 'Forbidden', message: 'Mission ouverte sur un autre appareil.' }).mockResolvedValue(null);
      confirmDialog.mockResolvedValue(true);
      render(<EntryForm tab={tab} listed={listed} target={listed.mission.targets[0]} label="Carré" canFill onBack={() => undefined} />);
      fireEvent.click(screen.getByRole('button', { name: 'Pointer' }));
      await act(() => vi.advanceTimersByTimeAsync(800));
      expect(confirmDialog).toHaveBeenCalledWith(expect.objectContaining({ title: 'Reprendre cette mission sur ce poste ?', confirm: 'Reprendre' }));
      screen.getByText('Enregistré sur ce poste');
      fireEvent.click(screen.getByRole('button', { name: 'Pointer' }));
      await act(() => vi.advanceTimersByTimeAsync(800));
      expect(takeovers()).toEqual([false, true, true]);
      expect(confirmDialog).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the change and says "Non enregistré" when the takeover is declined', async () => {
    vi.useFakeTimers();
    try {
      invoke.mockReset();
      invoke.mockRejectedValue({ code: 'Forbidden', message: 'Mission ouverte sur un autre appareil.' });
      confirmDialog.mockReset();
      confirmDialog.mockResolvedValue(false);
      render(<EntryForm tab={tab} listed={listed} target={listed.mission.targets[0]} label="Carré" canFill onBack={() => undefined} />);
      fireEvent.click(screen.getByRole('button', { name: 'Pointer' }));
      await act(() => vi.advanceTimersByTimeAsync(800));
      screen.getByText('Non enregistré');
      screen.getByText('Mission ouverte sur un autre appareil.');
      expect(takeovers()).toEqual([false]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('leaves an entry whose save is refused only once the user agrees to lose it', async () => {
    invoke.mockReset();
    invoke.mockRejectedValue({ code: 'Forbidden', message: 'Mission ouverte sur un autre appareil.' });
    confirmDialog.mockReset();
    // At each press the takeover is declined, then the question answered: stay, then leave without the entry.
    confirmDialog.mockResolvedValueOnce(false).mockResolvedValueOnce(false).mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    const onBack = vi.fn();
    render(<EntryForm tab={tab} listed={listed} target={listed.mission.targets[0]} label="Carré" canFill onBack={onBack} />);
    fireEvent.click(screen.getByRole('button', { name: 'Pointer' }));
    fireEvent.click(screen.getByRole('button', { name: 'Missions' }));
    await vi.waitFor(() => expect(confirmDialog).toHaveBeenCalledWith(expect.objectContaining({ title: 'Quitter sans enregistrer ?' })));
    await screen.findByText('Non enregistré');
    expect(onBack).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Missions' }));
    await vi.waitFor(() => expect(onBack).toHaveBeenCalledTimes(1));
    expect(takeovers()).toEqual([false, false]);
  });
});
