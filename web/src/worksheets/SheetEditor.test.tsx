import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Project } from '../api/projects';
import { invoke } from '../api/transport';
import { runFlushActions } from '../lib/flushActions';
import { newSheet, type WorkSheet } from './model';
import { SheetEditor } from './SheetEditor';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
vi.mock('../platform/printing', () => ({ printPdfOrRefuse: vi.fn(async () => undefined) }));
const native = vi.mocked(invoke);

const project = { id: 'p', name: 'Ligne N', number: 'CH-7', status: 'active', companyId: null, details: {} } as unknown as Project;
const sheet: WorkSheet = newSheet({ typeId: 'dcv', poste: 'SEI 76', centre: '', voie: '', rows: [{ id: 'r', zone: 'DCV1' }], author: 'Lucie Garnier', uuid: () => 'u', date: '2026-05-14' });

function open(editable: boolean, doc = sheet) {
  return render(<SheetEditor project={project} companies={[]} editable={editable} stations={[]} reference={null} agentsKnown={[]} opened={{ id: 's', revision: 3, doc }} onClose={() => undefined} />);
}

afterEach(() => native.mockReset());

describe('the sheet editor', () => {
  it('makes a chip of every agent typed or pasted with separators, line breaks included', async () => {
    native.mockImplementation(async (command, args) => (command === 'work_sheet_save' ? { id: 's', revision: 4, doc: (args as { doc: WorkSheet }).doc } : null));
    const { container } = open(true);
    fireEvent.click(screen.getByRole('tab', { name: 'Identification' }));
    const agents = screen.getByLabelText('Agent(s)');
    const chips = () => [...container.querySelectorAll('.worksheet-chips .tag')].map((chip) => chip.textContent);
    fireEvent.change(agents, { target: { value: 'Dupont, Martin' } });
    expect(chips()).toEqual(['DUPONT', 'MARTIN']);
    expect(agents).toHaveValue('');
    fireEvent.paste(agents, { clipboardData: { getData: () => 'Petit\nLe Gall\n' } });
    expect(chips()).toEqual(['DUPONT', 'MARTIN', 'PETIT', 'LE GALL']);
    await runFlushActions();
    expect(native).toHaveBeenCalledWith('work_sheet_save', expect.objectContaining({ doc: expect.objectContaining({ agents: 'DUPONT, MARTIN, PETIT, LE GALL' }) }));
  });

  it('saves a changed sheet before a synchronisation run, and refuses while a save is under way', async () => {
    let finish: (value: unknown) => void = () => undefined;
    native.mockImplementation((command, args) =>
      command === 'work_sheet_save' ? new Promise((resolve) => (finish = () => resolve({ id: 's', revision: 4, doc: (args as { doc: WorkSheet }).doc }))) : Promise.resolve(null),
    );
    const view = open(true);
    await runFlushActions();
    expect(native).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('tab', { name: 'Identification' }));
    fireEvent.change(screen.getByLabelText('Référence'), { target: { value: 'FT-12' } });
    const flushed = runFlushActions();
    await expect(runFlushActions()).rejects.toThrow('Attendez la fin de l’enregistrement de la fiche de travail.');
    expect(native).toHaveBeenCalledWith('work_sheet_save', { projectId: 'p', id: 's', expectedRevision: 3, doc: expect.objectContaining({ reference: 'FT-12' }) });
    await act(async () => finish(null));
    await flushed;
    await screen.findByText('Fiche de travail enregistrée.');
    view.unmount();
    native.mockClear();
    await runFlushActions();
    expect(native).not.toHaveBeenCalled();
  });

  it('marks a stored sheet without values printed once, and never for a read-only user', async () => {
    native.mockImplementation(async (command, args) => (command === 'work_sheet_save' ? { id: 's', revision: 4, doc: (args as { doc: WorkSheet }).doc } : null));
    const view = open(true);
    fireEvent.click(screen.getByRole('button', { name: 'Imprimer' }));
    await screen.findByText('Au terrain');
    const saves = native.mock.calls.filter(([command]) => command === 'work_sheet_save');
    expect(saves).toHaveLength(1);
    expect((saves[0][1] as { doc: WorkSheet }).doc.imprimeeLe).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    fireEvent.click(screen.getByRole('button', { name: 'Imprimer' }));
    await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Imprimer' })).toBeEnabled());
    expect(native.mock.calls.filter(([command]) => command === 'work_sheet_save')).toHaveLength(1);
    view.unmount();

    native.mockClear();
    open(false);
    screen.getByText('Consultation seule : le chantier n’est pas modifiable avec ce compte.');
    fireEvent.click(screen.getByRole('button', { name: 'Imprimer' }));
    await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Imprimer' })).toBeEnabled());
    expect(native.mock.calls.filter(([command]) => command === 'work_sheet_save')).toHaveLength(0);
  });

  it('lists the out-of-range values with the anomaly sheet raised for them', () => {
    const doc = { ...sheet, plages: { DCV1: { iso: { min: '10' } } }, valeurs: { 'DCV1|iso|DCV-1': '8', 'DCV1|coupure|DCV-2': 'ko' }, anomalies: { 'DCV1|iso|DCV-1': 12 } };
    open(true, doc);
    screen.getByRole('tab', { name: 'Relevés (2)' });
    screen.getByText(/Isolement ST\/terre DCV-1 :/);
    expect(screen.getByText(/Isolement ST\/terre DCV-1 :/).textContent).toBe('Isolement ST/terre DCV-1 : 8 (plage ≥ 10) · FA VT n°12');
    expect(screen.getByText(/Essai de coupure DCV-2 :/).textContent).toBe('Essai de coupure DCV-2 : ko (plage OK)');
  });
});
