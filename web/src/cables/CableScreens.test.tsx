import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CableItem, CableListing, CableType, FicheVieCable, InsulationMatrix } from '../api/cables';
import type { ProjectRecord } from '../api/projects';
import { InvokeError, invoke } from '../api/transport';
import { CableDiagram } from './CableDiagram';
import { CableSheetEditor, segmentsMatch } from './CableSheetEditor';
import { CableSheetsPage } from './CableSheetsPage';
import { defaultCableSettings, newCableSheet, newSegment } from './cableModel';
import { InsulationMatrixDialog, pasteBlock, travel } from './InsulationMatrixDialog';
import { matrixCells } from './cableModel';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

type Handler = (args: Record<string, unknown>) => unknown;
function serve(handlers: Record<string, Handler>) {
  native.mockImplementation(async (command, args = {}) => {
    const handler = handlers[command];
    if (!handler) throw new InvokeError(`unexpected ${command}`, 'Validation');
    return handler(args);
  });
}
const calls = (command: string) => native.mock.calls.filter(([name]) => name === command).map(([, args]) => args);

const project = { id: 'p1', number: 'CH-01', name: 'Gonesse', status: 'active' as const, details: {}, companyId: null };
const record = (id: string, kind: ProjectRecord['kind'], fields: Record<string, string>, parentId: string | null = null): ProjectRecord => ({
  id,
  projectId: 'p1',
  kind,
  parentId,
  equipmentId: null,
  revision: 1,
  fields,
});
const centres = JSON.stringify([{ id: 'c1', n: 'CE4' }]);
const records = [
  record('b10', 'site', { name: 'Base dix', order: '10' }),
  record('b2', 'site', { name: 'Base deux', order: '2' }),
  record('bx', 'site', { name: 'Base sans ordre' }),
  record('p10', 'installation', { name: 'P10', centres }, 'b2'),
  record('p20', 'installation', { name: 'P20' }, 'b10'),
  record('p30', 'installation', { name: 'P30' }, 'bx'),
];
const quarte: CableType = { id: 't1', name: 'SYT 4 quartes', kind: 'quarte', count: 4, sectionMm2: 0.9, symbol: 'Q4' };
const item = (id: string, cable: Partial<FicheVieCable>, missing: string[] = [], warnings: string[] = []): CableItem => ({
  id,
  revision: 1,
  cable: { ...newCableSheet(defaultCableSettings()), ...cable },
  missing,
  warnings,
  admissibleMohm: null,
});
const listing = (items: CableItem[]): CableListing => ({ items, settings: defaultCableSettings(), types: [quarte], canEdit: true, canManage: true });

beforeEach(() => {
  native.mockReset();
  localStorage.clear();
  // jsdom lays nothing out.
  Element.prototype.scrollIntoView = () => undefined;
});

describe('the list page', () => {
  const items = [
    item('a', { name: 'C-A', posteId: 'p10', poste: 'P10', centreId: 'c1', centre: 'CE4' }),
    item('b', { name: 'C-B', posteId: 'p10', poste: 'P10', centreId: 'gone', centre: 'Ancien' }, ['le type'], ['écart']),
    item('c', { name: 'C-C', posteId: 'deleted', poste: 'Vieux' }, [], ['écart']),
    item('d', { name: 'C-D', posteId: 'p20', poste: 'P20' }),
  ];

  it('groups by base in order, places sheets under their centre or poste, and keeps orphans apart', async () => {
    serve({ cable_list: () => listing(items), list_project_records: () => records });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    await screen.findByRole('button', { name: 'Tout déplier' });
    // The cables and the project's records come by two calls, in either order.
    await waitFor(() =>
      expect(screen.getAllByRole('heading', { level: 2 }).map((heading) => heading.textContent)).toEqual(['Base deux', 'Base dix', 'Base sans ordre', 'Câbles sans poste']),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Tout déplier' }));
    const p10 = screen.getByRole('button', { name: 'P10' }).closest('article') as HTMLElement;
    expect(within(p10).getByText('2 câbles · 1 centre')).toBeInTheDocument();
    // The sheet whose centre left the poste stays directly under the poste, before the centres.
    const rows = within(p10).getAllByRole('button', { name: /C-/ }).map((row) => row.textContent);
    expect(rows[0]).toContain('C-B');
    expect(within(screen.getByRole('button', { name: 'CE4' }).closest('.fvc-centre') as HTMLElement).getByText('C-A')).toBeInTheDocument();
    expect(within(screen.getByRole('region', { name: 'Câbles sans poste' })).getByText('C-C')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('fvc-folds:p1') ?? '{}')).toMatchObject({ 'p:p10': true, 'c:p10:c1': true, 'p:none': true });
    expect(screen.getByRole('button', { name: 'Tout replier' })).toBeInTheDocument();
  });

  it('counts statuses for the filter, disables empty ones and opens every match while searching', async () => {
    serve({ cable_list: () => listing(items), list_project_records: () => records });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    const filters = await screen.findByRole('group', { name: 'Filtrer par état' });
    expect(within(filters).getAllByRole('button').map((button) => button.textContent)).toEqual(['Tous 4', 'À compléter 1', 'Avec réserves 1', 'Conformes 2']);
    fireEvent.change(screen.getByLabelText('Rechercher un câble'), { target: { value: 'ce4' } });
    expect(screen.getByText('C-A')).toBeVisible();
    expect(screen.getByText('C-D')).not.toBeVisible();
    expect(screen.getByRole('button', { name: 'P10' })).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Tout déplier' })).toBeNull();
    fireEvent.change(screen.getByLabelText('Rechercher un câble'), { target: { value: 'zzz' } });
    expect(screen.getByText('Aucun câble pour « zzz ».')).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Rechercher un câble'), { target: { value: '' } });
    // The stored folding is back: every section closed.
    expect(screen.queryByText('C-A')).toBeNull();
  });

  it('tells a project with bases but no poste to create one', async () => {
    const open = vi.fn();
    serve({ cable_list: () => listing([]), list_project_records: () => [records[0]] });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={open} />);
    await screen.findByText('Aucun poste sur ce chantier : créez d’abord un poste dans Données d’entrée.');
    fireEvent.click(screen.getByRole('button', { name: 'Ouvrir les Données d’entrée' }));
    expect(open).toHaveBeenCalled();
  });
});

describe('the sheet workflow', () => {
  it('reviews after a pause, drops a late answer, saves a new sheet and guards the way out', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const answers: ((value: unknown) => void)[] = [];
    serve({
      cable_list: () => listing([]),
      list_project_records: () => records,
      cable_review: () => new Promise((resolve) => answers.push(resolve)),
      cable_save: ({ cable }) => ({ id: 'n1', revision: 1, cable, missing: ['le type', 'la longueur'], warnings: [], admissibleMohm: null }),
    });
    const back = vi.fn();
    render(<CableSheetsPage project={project} onBack={back} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Ajouter un câble à P20' }));
    const name = screen.getByLabelText('Identification du câble *');
    fireEvent.change(name, { target: { value: 'C1' } });
    await act(() => vi.advanceTimersByTimeAsync(300));
    fireEvent.change(name, { target: { value: 'C12' } });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(calls('cable_review')).toHaveLength(2);
    await act(async () => answers[1]({ missing: ['la longueur'], warnings: [], issue: null }));
    await act(async () => answers[0]({ missing: ['a', 'b', 'c'], warnings: [], issue: 'ancienne réponse' }));
    expect(screen.getByText('1 à saisir')).toBeInTheDocument();
    expect(screen.queryByText(/Ancienne réponse/)).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: /^Gonesse/ }));
    const leave = screen.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
    expect(within(leave).getByRole('button', { name: 'Continuer la saisie' })).toHaveFocus();
    fireEvent.click(within(leave).getByRole('button', { name: 'Continuer la saisie' }));
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await screen.findByText('Câble « C12 » enregistré — 2 élément(s) encore à saisir.');
    expect(calls('cable_save')[0]).toMatchObject({ projectId: 'p1', id: null, expectedRevision: 0 });
    expect(screen.getByRole('button', { name: 'Enregistrer' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: /^Gonesse/ }));
    expect(back).toHaveBeenCalled();
    vi.useRealTimers();
  });

  it('deletes a saved sheet through its dialog and tells the window', async () => {
    const changed = vi.fn();
    window.addEventListener('corvantile-cables-changed', changed);
    serve({
      cable_list: () => listing([item('a', { name: 'C-A', posteId: 'p20', poste: 'P20' })]),
      list_project_records: () => records,
      cable_review: () => ({ missing: [], warnings: [], issue: null }),
      cable_delete: () => null,
    });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'P20' }));
    fireEvent.click(screen.getByText('C-A'));
    expect(screen.getByText('Fiche complète')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Supprimer le câble « C-A » ?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Supprimer' }));
    await screen.findByText('Câble « C-A » supprimé.');
    expect(calls('cable_delete')[0]).toEqual({ projectId: 'p1', id: 'a', expectedRevision: 1 });
    await waitFor(() => expect(changed).toHaveBeenCalled());
    window.removeEventListener('corvantile-cables-changed', changed);
  });
});

describe('rights and the way out', () => {
  it('shows a reader the sheet read-only, with no add, save or delete', async () => {
    serve({
      cable_list: () => ({ ...listing([item('a', { name: 'C-A', posteId: 'p20', poste: 'P20' })]), canEdit: false, canManage: false }),
      list_project_records: () => records,
      cable_review: () => ({ missing: [], warnings: [], issue: null }),
    });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'P20' }));
    expect(screen.queryByRole('button', { name: /Ajouter un câble/ })).toBeNull();
    fireEvent.click(screen.getByText('C-A'));
    expect(screen.getByLabelText('Identification du câble *')).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Tronçon' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Enregistrer' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Supprimer' })).toBeNull();
  });

  it('cancels a saved sheet back to its base, and names what blocks a save before leaving', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    serve({
      cable_list: () => listing([item('a', { name: 'C-A', posteId: 'p20', poste: 'P20' })]),
      list_project_records: () => records,
      cable_review: ({ cable }) => ({ missing: [], warnings: [], issue: (cable as FicheVieCable).track === 'x' ? 'voie invalide' : null }),
    });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'P20' }));
    fireEvent.click(screen.getByText('C-A'));
    fireEvent.change(screen.getByLabelText('Voie'), { target: { value: 'x' } });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(screen.getByText('Voie invalide.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Enregistrer' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Retour à la liste' }));
    const leave = screen.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
    expect(within(leave).getByText('Enregistrement impossible : voie invalide.')).toBeInTheDocument();
    expect(within(leave).getByRole('button', { name: 'Enregistrer' })).toBeDisabled();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    expect(screen.getByLabelText('Voie')).toHaveValue('');
    expect(screen.getByText('Enregistré')).toBeInTheDocument();
    // Unchanged again: leaving does not ask.
    fireEvent.click(screen.getByRole('button', { name: 'Retour à la liste' }));
    expect(screen.getByLabelText('Rechercher un câble')).toBeInTheDocument();
    vi.useRealTimers();
  });

  it('closes the success notice 10 s after its text was set', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    serve({
      cable_list: () => listing([item('a', { name: 'C-A', posteId: 'p20', poste: 'P20' })]),
      list_project_records: () => records,
      cable_review: () => ({ missing: [], warnings: [], issue: null }),
      cable_save: ({ cable }) => ({ id: 'a', revision: 2, cable, missing: [], warnings: [], admissibleMohm: null }),
    });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'P20' }));
    fireEvent.click(screen.getByText('C-A'));
    fireEvent.change(screen.getByLabelText('Voie'), { target: { value: '2' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await screen.findByText('Câble « C-A » enregistré : fiche complète.');
    await act(() => vi.advanceTimersByTimeAsync(9_000));
    expect(screen.getByText('Câble « C-A » enregistré : fiche complète.')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1_100));
    expect(screen.queryByText('Câble « C-A » enregistré : fiche complète.')).toBeNull();
    vi.useRealTimers();
  });
});

function EditorHarness({ start }: { start: FicheVieCable }) {
  const [sheet, setSheet] = useState(start);
  return <CableSheetEditor sheet={sheet} onChange={setSheet} types={[quarte]} settings={defaultCableSettings()} readOnly={false} marked={null} centres={[]} />;
}

describe('the editor', () => {
  it.each([
    [995, 1000, true],
    [994, 1000, false],
    [101, 100, true],
    [102, 100, false],
  ])('segments of %i m for %i m match: %s', (total, length, expected) => expect(segmentsMatch(total, length)).toBe(expected));

  it('keeps the previous value for a kilometre point that does not read and clears it when blank', () => {
    render(<EditorHarness start={{ ...newCableSheet(defaultCableSettings()), pkKm: 12.5 }} />);
    const field = screen.getByLabelText('PK d’origine');
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '12+' } });
    expect(field).toHaveAttribute('aria-invalid', 'true');
    fireEvent.blur(field);
    expect(field).toHaveValue('12+500');
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.blur(field);
    expect(field).toHaveValue('');
  });

  it('places the missing junction boxes and shows a type gone from the catalogue', () => {
    const start = { ...newCableSheet(defaultCableSettings()), pkKm: 100, cableType: { ...quarte, id: 'old', name: 'Ancien' }, segments: [250, 300, 200].map((lengthM) => ({ ...newSegment(), lengthM })) };
    render(<EditorHarness start={start} />);
    expect(screen.getByRole('option', { name: 'Ancien (hors catalogue)' })).toBeInTheDocument();
    expect(screen.getByText('3 tronçons : 2 boîte(s) de jonction à saisir.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Placer les BJ' }));
    expect(screen.getByLabelText('PK de la BJ 1')).toHaveValue('100+250');
    expect(screen.getByLabelText('PK de la BJ 2')).toHaveValue('100+550');
    expect(screen.queryByRole('button', { name: 'Placer les BJ' })).toBeNull();
  });
});

function MatrixHarness({ size, admissible }: { size: number; admissible?: number }) {
  const [matrix, setMatrix] = useState<InsulationMatrix>({});
  return <InsulationMatrixDialog size={size} elementWord="paires" matrix={matrix} admissible={admissible} readOnly={false} onChange={setMatrix} onClose={() => undefined} />;
}

describe('the insulation matrix', () => {
  it('writes a pasted block inside the triangle only', () => {
    const cell = matrixCells(8).find((entry) => entry.key === '2-1')!;
    expect(Object.keys(pasteBlock({}, 8, cell, '1\t2\t3\r\n4\t5\t6\n7\t8\t9\n')).sort()).toEqual(['2-1', '3-1', '3-2', '4-1', '4-2', '4-3']);
    const last = matrixCells(224).find((entry) => entry.key === '224-1')!;
    expect(Object.keys(pasteBlock({}, 224, last, Array.from({ length: 3 }, () => Array(300).fill('9').join('\t')).join('\n')))).toHaveLength(223 + 224);
  });

  it('travels down to earth and not above it', () => {
    const cells = matrixCells(4);
    const at = (key: string) => cells.find((cell) => cell.key === key)!;
    expect(travel(4, at('4-1'), 'ArrowDown', false)).toBe('T-1');
    expect(travel(4, at('T-4'), 'ArrowUp', false)).toBeUndefined();
    expect(travel(4, at('2-1'), 'Enter', true)).toBeUndefined();
    expect(travel(4, at('3-2'), 'ArrowRight', false)).toBe('4-1');
  });

  it('counts, marks low and over-range readings, fills empty cells and clears', () => {
    render(<MatrixHarness size={2} admissible={5} />);
    fireEvent.change(screen.getByLabelText('Isolement 2/1'), { target: { value: '4,9' } });
    fireEvent.change(screen.getByLabelText('Isolement 1/terre'), { target: { value: '> 4' } });
    expect(screen.getByLabelText('Isolement 2/1')).toHaveAttribute('data-state', 'low');
    expect(screen.getByLabelText('Isolement 1/terre')).toHaveAttribute('data-state', 'over');
    expect(screen.getByRole('status')).toHaveTextContent('2 / 3 mesures · Mini entre paires : 4,9 MΩ · Mini vers la terre : 4 MΩ · Admissible : 5 MΩ · 1 sous l’admissible');
    fireEvent.change(screen.getByLabelText('Valeur des cases vides'), { target: { value: '> 2000' } });
    fireEvent.click(screen.getByRole('button', { name: 'Remplir' }));
    expect(screen.getByLabelText('Isolement 2/terre')).toHaveValue('> 2000');
    expect(screen.getByRole('button', { name: 'Remplir' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Tout effacer' }));
    expect(screen.getByRole('status')).toHaveTextContent(/^0 \/ 3 mesures · Admissible : 5 MΩ$/);
  });
});

it('draws a sheet without segments as one segment, and a missing box as "BJ ?"', () => {
  const { container, rerender } = render(<CableDiagram sheet={newCableSheet(defaultCableSettings())} complete={false} onPick={() => undefined} />);
  expect(container.querySelectorAll('.fvc-diagram-line')).toHaveLength(1);
  expect(container.querySelectorAll('.fvc-diagram-box')).toHaveLength(0);
  const sheet = { ...newCableSheet(defaultCableSettings()), name: 'C1', segments: [newSegment(), newSegment(), newSegment()], junctions: [{ ...newCableSheet(defaultCableSettings()), id: 'j1', pkKm: 1.2, manufacturer: '', lot: '', fitter: '', entity: '', date: '', added: false }] } as FicheVieCable;
  rerender(<CableDiagram sheet={sheet} complete={false} onPick={() => undefined} />);
  expect(screen.getByRole('img', { name: 'Schéma du câble C1 : 3 tronçon(s), 1 boîte(s) de jonction' })).toBeInTheDocument();
  expect([...container.querySelectorAll('.fvc-diagram-box text')].map((text) => text.textContent)).toEqual(['BJ 1', '1+200', 'BJ ?']);
});

describe('the settings, catalogue, history and export panels', () => {
  const sheet = item('a', { name: 'C-A', posteId: 'p10', poste: 'P10' }, ['le type']);
  beforeEach(() => localStorage.setItem('fvc-folds:p1', JSON.stringify({ 'p:p10': true })));

  it('proposes the project poste as station and saves the settings with their notice', async () => {
    serve({
      cable_list: () => listing([sheet]),
      list_list_project_records: () => records,
      cable_settings_save: ({ settings }) => settings,
    });
    render(<CableSheetsPage project={{ ...project, details: { post: 'Poste 12', location: 'Gonesse' } }} onBack={() => undefined} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Réglages du chantier' }));
    const dialog = screen.getByRole('dialog', { name: 'Réglages câbles du chantier' });
    expect(within(dialog).getByLabelText('Gare, poste ou PN')).toHaveProperty('value', 'Poste 12');
    fireEvent.change(within(dialog).getByLabelText('Ligne de'), { target: { value: 'Quimper' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    await screen.findByText('Réglages câbles du chantier enregistrés : ils s’appliquent aux nouveaux câbles.');
    expect(calls('cable_settings_save')[0]).toMatchObject({ projectId: 'p1', settings: { station: 'Poste 12', lineFrom: 'Quimper' } });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText(/CH-01 · Ligne de Quimper · 1 câble/)).toBeTruthy();
  });

  it('keeps the settings draft open and shows a refusal in the alert line', async () => {
    serve({
      cable_list: () => listing([sheet]),
      list_project_records: () => records,
      cable_settings_save: () => {
        throw new InvokeError('Réglages câbles invalides : texte trop long.', 'Validation');
      },
    });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Réglages du chantier' }));
    fireEvent.change(screen.getByLabelText('Entité'), { target: { value: 'VELMOR' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    expect((await screen.findByRole('alert')).textContent).toContain('Réglages câbles invalides : texte trop long.');
    expect(screen.getByLabelText('Entité')).toHaveProperty('value', 'VELMOR');
  });

  it('edits the catalogue, keeping the table as it was on a refusal', async () => {
    let refuse = true;
    serve({
      cable_list: () => listing([sheet]),
      list_project_records: () => records,
      cable_type_save: ({ cableType }) => {
        if (refuse) throw new InvokeError('Le type « syt 4 quartes » existe déjà.', 'Validation');
        return [quarte, { ...(cableType as CableType), id: 't2' }];
      },
    });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Types de câble' }));
    const dialog = screen.getByRole('dialog', { name: 'Types de câble' });
    expect(within(dialog).getByRole('cell', { name: '0,9 mm²' })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Ajouter un type' }));
    const add = within(dialog).getByRole('button', { name: 'Ajouter' });
    expect(add).toHaveProperty('disabled', true);
    fireEvent.change(within(dialog).getByLabelText('Nom'), { target: { value: 'syt 4 quartes' } });
    fireEvent.change(within(dialog).getByLabelText('Nombre'), { target: { value: '-3' } });
    expect(within(dialog).getByLabelText('Nombre')).toHaveProperty('value', '0');
    expect(add).toHaveProperty('disabled', true);
    fireEvent.change(within(dialog).getByLabelText('Nombre'), { target: { value: '60.7' } });
    fireEvent.change(within(dialog).getByLabelText('Section (mm²)'), { target: { value: '1,5' } });
    fireEvent.click(add);
    await within(dialog).findByText('Le type « syt 4 quartes » existe déjà.');
    expect(within(dialog).getAllByRole('row')).toHaveLength(2);
    expect(calls('cable_type_save')[0]).toMatchObject({ cableType: { count: 60, sectionMm2: 1.5, kind: 'paire' } });
    refuse = false;
    fireEvent.click(add);
    await within(dialog).findByRole('cell', { name: '1,5 mm²' });
    expect(within(dialog).queryByText(/existe déjà/)).toBeNull();
    expect(within(dialog).getByRole('button', { name: 'Ajouter un type' })).toBeTruthy();
  });

  it('loads the history on the first unfold, retrying after a failure', async () => {
    let fail = true;
    serve({
      cable_list: () => listing([sheet]),
      list_project_records: () => records,
      cable_review: () => ({ missing: ['le type'], warnings: [], issue: null }),
      cable_history: () => {
        if (fail) throw new InvokeError('Historique illisible.', 'Validation');
        return [
          { revision: 2, savedBy: '', savedAt: '2026-05-14T08:30:00Z', changes: [] },
          { revision: 1, savedBy: 'Lucie GARNIER', savedAt: '2026-05-13T08:30:00Z', changes: ['Fiche créée'] },
        ];
      },
    });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: /C-A/ }));
    const fold = screen.getByRole('button', { name: 'Historique de la fiche' });
    fireEvent.click(fold);
    expect(screen.getByText('Chargement…')).toBeTruthy();
    await screen.findByText('Historique illisible.');
    fail = false;
    fireEvent.click(fold);
    fireEvent.click(fold);
    await screen.findByText('Enregistrée sans changement');
    const panel = within(fold.closest('section') as HTMLElement);
    expect(panel.getByText('—')).toBeTruthy();
    expect(screen.getByText(/· version 2$/)).toBeTruthy();
    expect(screen.getByText('Fiche créée')).toBeTruthy();
    fireEvent.click(fold);
    fireEvent.click(fold);
    expect(calls('cable_history')).toHaveLength(2);
  });

  it('offers "Ce câble" only for a saved unchanged sheet, and disables an empty export', async () => {
    serve({
      cable_list: () => listing([sheet]),
      list_project_records: () => records,
      cable_review: () => ({ missing: ['le type'], warnings: [], issue: null }),
    });
    render(<CableSheetsPage project={project} onBack={() => undefined} onOpenInputData={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: /C-A/ }));
    fireEvent.change(screen.getByLabelText('Voie', { exact: true }), { target: { value: '2' } });
    fireEvent.click(screen.getByRole('button', { name: 'Fiches PDF' }));
    const dialog = screen.getByRole('dialog', { name: 'Fiches PDF' });
    expect(within(dialog).queryByText('Ce câble')).toBeNull();
    expect(within(dialog).getByRole('radio', { name: /Tous les câbles du chantier/ })).toHaveProperty('checked', true);
    expect(within(dialog).getByText('Seulement les fiches complètes (1 câble à compléter)')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Enregistrer 0 PDF' })).toHaveProperty('disabled', true);
    fireEvent.click(within(dialog).getByRole('checkbox', { name: /Seulement les fiches complètes/ }));
    expect(within(dialog).getByRole('button', { name: 'Enregistrer 1 PDF' })).toHaveProperty('disabled', false);
    for (const name of ['Page de garde', 'Fiche d’isolement', 'Fiche de vie']) fireEvent.click(within(dialog).getByRole('checkbox', { name: new RegExp(name) }));
    expect(within(dialog).getByRole('button', { name: 'Enregistrer 1 PDF' })).toHaveProperty('disabled', true);
  });
});
