// The work sheets page over a reference holding an equipment row without a
// name, as an older reference may: the reference editor refuses to save it
// and names the row, the new-sheet dialog does not offer it, and the counts
// say the equipment a sheet holds.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { calls, serve } from '../api/nativeDouble.testing';
import type { Project } from '../api/projects';
import { invoke } from '../api/transport';
import type { Reference, ReferenceRow, WorkSheet } from './model';
import { newSheet } from './model';
import { WorkSheetsPage } from './WorkSheetsPage';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const user: User = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role: 'admin', libraryRights: null };
const project = { id: 'p1', name: 'Poste de Massy', number: 'CH-12', companyId: null, status: 'active', details: { post: 'SEI 13' } } as unknown as Project;
const row = (id: string, zone: string, extra: Partial<ReferenceRow> = {}): ReferenceRow => ({ id, zone, poste: 'SEI 13', voie: '1', ...extra });
const reference = (rows: Partial<Reference>): Reference => ({ docType: 'consignes', cdvs: [], bsps: [], dcvs: [], ...rows });

function open(consignes: Reference, items: WorkSheet[] = []) {
  serve({
    work_sheet_list: () => ({ canEdit: true, items: items.map((doc, index) => ({ id: `s${index}`, revision: 1, doc })), consignes: { id: 'ref', revision: 3, doc: consignes } }),
    list_project_records: () => [],
    work_sheet_save: ({ doc }) => ({ id: 'ref', revision: 4, doc }),
  });
  render(<WorkSheetsPage user={user} project={project} companies={[]} onBack={() => undefined} />);
}

beforeEach(() => {
  vi.mocked(invoke).mockReset();
});

describe('an equipment row without a name', () => {
  it('opens in the reference editor, which refuses to save it and shows the row, then saves it once named', async () => {
    open(reference({ cdvs: [row('c1', '7603')], dcvs: [row('d1', 'DCV1'), row('d2', ' ')] }));
    fireEvent.click(await screen.findByRole('button', { name: /^Référentiel/ }));
    fireEvent.change(screen.getByLabelText('Fréquence, 7603'), { target: { value: '2300' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));

    expect(await screen.findByRole('alert')).toHaveTextContent('DCV du poste SEI 13, ligne 2 : renseignez son nom avant d’enregistrer le référentiel.');
    expect(calls('work_sheet_save')).toEqual([]);
    expect(screen.getByRole('tab', { name: /^DCV/ })).toHaveAttribute('aria-selected', 'true');
    const names = screen.getAllByLabelText(/^Nom,/);
    expect(names.map((input) => input.getAttribute('aria-invalid'))).toEqual([null, 'true']);
    await waitFor(() => expect(names[1]).toHaveFocus());

    fireEvent.change(names[1], { target: { value: 'DCV2' } });
    expect(names[1]).not.toHaveAttribute('aria-invalid');
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await screen.findByText('Référentiel enregistré.');
    const saved = calls('work_sheet_save')[0];
    expect(saved).toMatchObject({ id: 'ref', expectedRevision: 3 });
    expect((saved.doc as Reference).dcvs.map((entry) => entry.zone)).toEqual(['DCV1', 'DCV2']);
    expect((saved.doc as Reference).cdvs[0].frequence).toBe('2300');
  });

  it('is offered unticked and not selectable by the new-sheet dialog, whose counts are those of the sheet it creates', async () => {
    open(reference({ cdvs: [row('c1', '7603', { pkDebut: '20,1', pkFin: '20,9' }), row('c2', '')] }));
    fireEvent.click(await screen.findByRole('button', { name: 'Nouvelle fiche' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Nouvelle fiche de travail' }));
    const [named, nameless] = dialog.getAllByRole('checkbox');
    expect(named).toBeChecked();
    expect(nameless).not.toBeChecked();
    expect(nameless).toBeDisabled();
    expect(nameless).toHaveAccessibleDescription('Sans zone : nommez ce CDV dans le référentiel pour le relever.');
    expect(dialog.getByText('1 / 1 CDV · ordre du référentiel')).toBeInTheDocument();
    expect(dialog.getByText('Relevé CDV voie · SEI 13 · 1 CDV')).toBeInTheDocument();
    // Unticking every row leaves nothing to create.
    fireEvent.click(dialog.getByRole('button', { name: 'Tout décocher' }));
    expect(dialog.getByText('0 / 1 CDV · ordre du référentiel')).toBeInTheDocument();
    expect(dialog.getByRole('button', { name: 'Créer la fiche' })).toBeDisabled();
    fireEvent.click(dialog.getByRole('button', { name: 'Tout cocher' }));
    expect(nameless).not.toBeChecked();

    fireEvent.click(dialog.getByRole('button', { name: 'Créer la fiche' }));
    fireEvent.click(await screen.findByRole('tab', { name: 'Relevés' }));
    expect(screen.getAllByRole('tab', { name: /^z7603/ })).toHaveLength(1);
    expect(screen.getByRole('heading', { name: 'CDV 7603' })).toBeInTheDocument();
  });

  it('counts in the list only the named equipment of a sheet it left', async () => {
    const nameless = row('d1', '');
    const sheet = newSheet({ typeId: 'dcv', poste: 'SEI 13', centre: '', voie: '', rows: [nameless, row('d2', 'DCV2')], author: 'Lucie Garnier', uuid: () => 'u', date: '2026-05-14' });
    open(reference({ dcvs: [nameless] }), [sheet]);
    expect(await screen.findByText('SEI 13 · 1 DCV')).toBeInTheDocument();
  });
});
