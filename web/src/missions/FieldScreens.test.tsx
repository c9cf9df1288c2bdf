import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notebook } from '../notebook/model';
import { FieldFiche, takenOver, type FieldContext } from './FieldScreens';
import type { ListedMission, MissionListing } from '../api/missions';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke }));

const stamp = () => ({ name: 'MARTIN', date: '2026-05-04', visa: 'PMA', signedBy: 'me', signedName: 'Paul MARTIN', signedAt: '2026-05-04T08:00:00Z' });
const generic = { id: 'gen', kind: 'generic', template: 12, templateTitle: 'Signal', identification: '', sections: [{ title: '', operations: [{ id: 'o1', label: 'Feux', value: false, applicable: true, tolerance: '' }] }], records: {} };
const group = { id: 'g', kind: 'group', genericId: 'gen', template: 100, templateTitle: 'Regroupement', identification: 'Signaux', sections: [], records: {}, installations: [{ id: 'i1', label: 'S 12', cells: {}, name: '', date: '', visa: '' }, { id: 'i2', label: 'S 14', cells: {}, name: '', date: '', visa: '' }] };
const notebook = { fiches: [group], generics: [generic], reserves: [] } as unknown as Notebook;
const listed = (heldElsewhere: boolean): ListedMission => ({
  id: 'm1', active: true, heldElsewhere, syncError: null, unsent: false,
  mission: { number: 5, assignee: 'me', assigneeName: 'Paul MARTIN', targets: [{ cahierId: 'c1', fiche: 'g', installation: 'i2' }], state: 'attribuee', createdBy: 'boss', createdByName: '', createdAt: '', updatedAt: '' },
});
const context = (held: boolean): FieldContext => {
  const mission = listed(held);
  const listing: MissionListing = { bound: true, manager: false, me: 'me', missions: [mission], saisies: [] };
  return { row: { key: 'k', projectId: 'p1', projectName: 'P', cahierId: 'c1', notebookTitle: 'N', listed: mission, status: { label: 'À faire', tone: 'todo' }, openCount: 1, progress: { done: 0, total: 1 }, fiches: [], moreFiches: 0 }, listing, notebook, online: true };
};
const saves = () => invoke.mock.calls.filter(([command]) => command === 'mission_saisie_save').map(([, args]) => args);

describe('the field fiche screen', () => {
  beforeEach(() => {
    invoke.mockReset();
    invoke.mockResolvedValue(null);
    takenOver.clear();
  });

  it('writes a new reserve into the installation cell of the target, then drops it when the point is cleared', async () => {
    vi.useFakeTimers();
    try {
      render(<FieldFiche context={context(false)} target={{ cahierId: 'c1', fiche: 'g', installation: 'i2' }} stamp={stamp} onBack={() => undefined} onSaved={() => undefined} />);
      fireEvent.click(within(screen.getByRole('group', { name: 'Pointage 1' })).getByRole('button', { name: 'R' }));
      const sheet = within(screen.getByRole('dialog', { name: 'Réserve' }));
      sheet.getByText('S 14 — Feux');
      fireEvent.change(sheet.getByPlaceholderText('Ex. : fil dénudé au bornier 12'), { target: { value: ' câble coupé ' } });
      fireEvent.click(sheet.getByRole('button', { name: 'Créer la réserve' }));
      await act(() => vi.advanceTimersByTimeAsync(600));
      const [first] = saves() as { installation: string; fiche: { installations: { id: string; cells: Record<string, string> }[] }; reserves: { number: number; identification: string }[]; takeover: boolean }[];
      expect(first.installation).toBe('i2');
      expect(first.fiche.installations.map((row) => [row.id, row.cells])).toEqual([['i1', {}], ['i2', { o1: 'R9001' }]]);
      expect(first.reserves.map((reserve) => [reserve.number, reserve.identification])).toEqual([[9001, 'câble coupé']]);
      expect(first.takeover).toBe(false);
      fireEvent.click(within(screen.getByRole('group', { name: 'Pointage 1' })).getByRole('button', { name: 'R ?' }));
      fireEvent.click(within(screen.getByRole('dialog', { name: 'Réserve R ?' })).getByRole('button', { name: 'Retirer la réserve de ce point' }));
      await act(() => vi.advanceTimersByTimeAsync(600));
      const second = saves()[1] as { fiche: { installations: { cells: Record<string, string> }[] }; reserves: unknown[] };
      expect(second.fiche.installations[1].cells).toEqual({});
      expect(second.reserves).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the fiche open with its refusal when the save is refused and the user stays, and leaves once a later press saves the entry', async () => {
    const refusal = 'Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont conservées.';
    invoke.mockImplementation((command: string) => (command === 'mission_saisie_save' && saves().length === 1 ? Promise.reject({ code: 'Forbidden', message: refusal }) : Promise.resolve(null)));
    const onBack = vi.fn();
    render(<FieldFiche context={context(false)} target={{ cahierId: 'c1', fiche: 'g', installation: 'i2' }} stamp={stamp} onBack={onBack} onSaved={() => undefined} />);
    fireEvent.click(within(screen.getByRole('group', { name: 'Pointage 1' })).getByRole('button', { name: 'C' }));
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer et revenir' }));
    const question = await screen.findByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
    fireEvent.click(within(question).getByRole('button', { name: 'Annuler' }));
    await vi.waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    screen.getByText(refusal);
    screen.getByText('Non enregistré');
    expect(onBack).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer et revenir' }));
    await vi.waitFor(() => expect(onBack).toHaveBeenCalledTimes(1));
    const [, sent] = saves() as { fiche: { installations: { cells: Record<string, string> }[] } }[];
    expect(sent.fiche.installations[1].cells).toEqual({ o1: 'C' });
  });

  it('offers the procedure of a control fiche to a user who may open it, and saves the fiche before opening it', async () => {
    const unit = { id: 'u', kind: 'unit', template: 901, templateTitle: 'Déroulage des câbles en extérieur', identification: '', sections: [{ title: '', operations: [{ id: 'o1', label: 'Câble', value: false, applicable: true, tolerance: '' }] }], records: {} };
    const controls = { ...context(false), notebook: { kind: 'controles', fiches: [unit], generics: [], reserves: [] } as unknown as Notebook };
    const target = { cahierId: 'c1', fiche: 'u' };
    const { unmount } = render(<FieldFiche context={controls} target={target} stamp={stamp} onBack={() => undefined} onSaved={() => undefined} />);
    expect(screen.queryByRole('button', { name: 'Ouvrir le mode opératoire' })).toBeNull();
    unmount();
    const openProcedure = vi.fn();
    render(<FieldFiche context={controls} target={target} stamp={stamp} openProcedure={openProcedure} onBack={() => undefined} onSaved={() => undefined} />);
    fireEvent.click(within(screen.getByRole('group', { name: 'Pointage 1' })).getByRole('button', { name: 'C' }));
    const button = screen.getByRole('button', { name: 'Ouvrir le mode opératoire' });
    expect(button).toHaveAttribute('title', 'Mode opératoire INS-408.1');
    fireEvent.click(button);
    await vi.waitFor(() => expect(openProcedure).toHaveBeenCalledWith('INS-408.1'));
    expect(saves()).toHaveLength(1);
  });

  it('stays read-only while the mission is held on another device, and sends the takeover once taken over', async () => {
    const { unmount } = render(<FieldFiche context={context(true)} target={{ cahierId: 'c1', fiche: 'g', installation: 'i2' }} stamp={stamp} onBack={() => undefined} onSaved={() => undefined} />);
    screen.getByText(/Cette mission est ouverte sur un autre de vos appareils\./);
    expect(within(screen.getByRole('group', { name: 'Pointage 1' })).getByRole('button', { name: 'C' })).toBeDisabled();
    unmount();
    takenOver.add('m1');
    render(<FieldFiche context={context(true)} target={{ cahierId: 'c1', fiche: 'g', installation: 'i2' }} stamp={stamp} onBack={() => undefined} onSaved={() => undefined} />);
    fireEvent.click(within(screen.getByRole('group', { name: 'Pointage 1' })).getByRole('button', { name: 'C' }));
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer et revenir' }));
    await vi.waitFor(() => expect(saves()).toHaveLength(1));
    expect((saves()[0] as { takeover: boolean }).takeover).toBe(true);
  });
});
