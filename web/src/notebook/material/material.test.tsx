import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, InvokeError } from '../../api/transport';
import { surveyFiche } from '../fiches/catalogue';
import type { Fiche, Notebook } from '../model';
import { newNotebook } from '../words';
import { applyReading, entryFromHit, lookupMarker, markerFamily, materialIssues, matchScanned, surveyFamily } from './materialRules';
import { readHits } from './ns1Resolver';
import { ReleveMateriel } from './ReleveMateriel';
import { newMaterialRow, type MaterialRow, type Ns1Match } from './rows';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const row = (id: string, patch: Partial<MaterialRow> = {}): MaterialRow => ({ ...newMaterialRow(), id, ...patch });
const entry = (patch: Partial<Ns1Match> = {}): Ns1Match => ({ marker: '12', family: 'Relais', label: 'relais de voie', designation: 'NS1 - 12', symbol: '11112222', symbolNote: '', ...patch });

describe('material rules', () => {
  it.each([
    [' 12A ', '12A'],
    ['290', '290'],
    ['1234b', '1234b'],
    ['12345', null],
    ['A12', null],
    ['12AB', null],
    ['', null],
  ])('looks up the marker %j as %j', (typed, expected) => expect(lookupMarker(typed)).toBe(expected));

  it('warns of a symbol off its marker, a series met twice and a series not of five digits', () => {
    const rows = [
      row('a', { symbol: '12345678', seriesLetter: 'X', seriesNumber: '1234', ns1Marker: '12' }),
      row('b', { symbol: '12345678', seriesLetter: 'X', seriesNumber: '1234' }),
      row('c', { symbol: '87654321', seriesLetter: 'X', seriesNumber: '1234' }),
      row('d', { symbol: '11112222', seriesNumber: '' }),
    ];
    expect(materialIssues(rows[0], rows, entry())).toEqual([
      'Symbole 12345678 ≠ symbole du repère 12 (11112222)',
      'Série X1234 déjà relevée sur une autre ligne',
      'Série : 5 chiffres attendus',
    ]);
    expect(materialIssues(rows[2], rows, undefined)).toEqual(['Série : 5 chiffres attendus']);
    expect(materialIssues(rows[3], rows, entry())).toEqual([]);
  });

  describe('matches a scanned relay by designation, else by symbol, those with the symbol first', () => {
    const entries = [
      entry({ marker: '12' }),
      entry({ marker: '13', symbol: '99990000' }),
      entry({ marker: '', symbol: '11112222' }),
      entry({ marker: '40', designation: 'NS1 - 40' }),
      entry({ marker: '50', designation: 'NS1-12.5', symbol: '' }),
      entry({ marker: '51', designation: 'NS1-1.25', symbol: '' }),
      entry({ marker: '60', designation: 'PFC024 É', symbol: '' }),
    ];
    it.each([
      ['99990000', 'ns1 - 12', ['13']],
      ['55555555', ' NS1  -  12 ', ['12', '13']],
      ['11112222', '', ['12', '40']],
      ['', 'NS1-12.5', ['50']],
      ['', 'NS1-1.25', ['51']],
      ['', 'NS1 12', []],
      ['', 'pfco24 e', ['60']],
    ])('symbol %j, designation %j: markers %j', (symbol, designation, markers) => {
      expect(matchScanned(entries, symbol, designation).map((found) => found.marker)).toEqual(markers);
    });
  });

  it('names families and reads the survey family from the title', () => {
    expect(markerFamily(entry())).toBe('Relais');
    expect(markerFamily(entry({ label: '', family: 'transfos' }))).toBe('Transfos');
    expect(markerFamily(null)).toBe('Hors catalogue');
    expect(surveyFamily({ templateTitle: 'Relevé du matériel de signalisation · DDI' })).toBe('DDI');
    expect(surveyFamily({ templateTitle: 'Relevé du matériel de signalisation ·  ' })).toBe('Relais NS1');
  });

  it('says why an entry has no symbol', () => {
    const hit = { family: '', cells: ['Relais', 'NS1 - 12', ' 12 '] };
    expect(entryFromHit(hit, '1.111.2222', false, { ready: true, status: '' })).toMatchObject({ marker: '12', family: 'Autres', symbol: '11112222', symbolNote: '' });
    expect(entryFromHit(hit, '', true, { ready: true, status: '' }).symbolNote).toBe('Symbole en conflit entre éditions MT02438 : à vérifier');
    expect(entryFromHit(hit, '1111 2222 3', false, { ready: true, status: '' }).symbolNote).toBe('Symbole non renseigné dans le catalogue');
    expect(entryFromHit(hit, '', false, { ready: false, status: 'MT02438 non disponible dans Référentiels.' }).symbolNote).toBe('MT02438 non disponible dans Référentiels.');
    expect(entryFromHit(hit, '', false, { ready: false, status: '' }).symbolNote).toBe('Symboles MT02438 en cours de lecture');
  });

  it('reads catalogue hits member by member and refuses an answer that is not a list', () => {
    expect(readHits([{ id: 'r1', version: 'v1', row: { family: 'Relais', cells: ['Relais', 'NS1 - 12', '12', 'x'] } }, { row: { cells: 'no' } }, 7])).toEqual([
      { id: 'r1', version: 'v1', family: 'Relais', cells: ['Relais', 'NS1 - 12', '12'] },
    ]);
    expect(() => readHits({ rows: [] })).toThrow();
  });
});

function notebookWith(material: MaterialRow[], reserves: number[] = []): Notebook {
  const fiche = surveyFiche('Poste 12');
  fiche.material = material;
  const record = newNotebook({ title: 'Poste 12' }) as unknown as Notebook;
  return {
    ...record,
    fiches: [fiche],
    reserves: reserves.map((number) => ({ id: `r${number}`, number, identification: '', observations: '', photos: [] })),
  } as Notebook;
}

describe('applying a label reading', () => {
  it('fills the row, keeps what the catalogue cannot overwrite, cuts the reading and appends the reserve above the highest number', () => {
    const copy = notebookWith([row('a', { designation: 'Déjà là' })], [1, 2, 5]);
    const raw = ['12345678 ABCD X12345', 'é'.repeat(300)];
    applyReading(copy, 0, 'a', { reading: { symbol: '12345678', maker: 'ABCD', seriesLetter: 'X', seriesNumber: '12345', raw }, support: 'carton' }, 'Relevé matériel K1 : …', entry());
    const saved = copy.fiches[0].material as MaterialRow[];
    expect(saved[0]).toMatchObject({ ns1Marker: '12', designation: 'Déjà là', symbol: '12345678', maker: 'ABCD', seriesNumber: '12345', scanSource: 'carton', manufactured: '' });
    expect([...saved[0].scan!].length).toBeLessThanOrEqual(280);
    expect(new TextEncoder().encode(saved[0].scan).length).toBeLessThanOrEqual(300);
    expect(copy.reserves.at(-1)).toMatchObject({ number: 6, identification: 'Relevé matériel K1 : …', observations: 'Relevé du matériel (fiche 39)', blocking: null, lift: null });
  });
});

function Harness({ initial, point = true }: { initial: Notebook; point?: boolean }) {
  const [notebook, setNotebook] = useState(initial);
  const update = (apply: (copy: Notebook) => void) =>
    setNotebook((before) => {
      const copy = structuredClone(before);
      apply(copy);
      return copy;
    });
  return (
    <>
      <ReleveMateriel fiche={notebook.fiches[0] as Fiche} ficheIndex={0} update={update} permissions={{ configure: true, point }} projectId="p1" />
      <output data-testid="rows">{JSON.stringify(notebook.fiches[0].material)}</output>
      <output data-testid="kind">{String(notebook.fiches[0].materialKind)}</output>
    </>
  );
}

const storedRows = () => JSON.parse(screen.getByTestId('rows').textContent ?? '[]') as MaterialRow[];
const notServed = (command: string) => Promise.reject(new InvokeError(`Command ${command} not found`, null));

describe('the survey screen', () => {
  beforeEach(() => {
    native.mockReset();
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        disconnect() {}
      },
    );
  });

  it('shows unresolved markers when the catalogue is not there, and the series check', async () => {
    native.mockImplementation(async (command: string) => notServed(command));
    render(<Harness initial={notebookWith([])} />);
    expect(screen.getByText('Ajoutez une ligne et saisissez le repère NS1 : désignation et symbole viennent du catalogue.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Scanner les étiquettes' })).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter un matériel' }));
    fireEvent.click(screen.getByRole('radio', { name: 'Matériels déposés' }));
    expect(screen.getByTestId('kind').textContent).toBe('removed');
    const marker = screen.getByRole('textbox', { name: 'Repère NS1' });
    fireEvent.change(marker, { target: { value: '12A ' } });
    await act(async () => void fireEvent.blur(marker));
    expect(storedRows()[0].ns1Marker).toBe('12A');
    expect(native).toHaveBeenCalledWith('ns1_read', { action: 'search', data: { query: '12A', field: '', family: '' } });
    expect(await screen.findByText('Inconnu')).toBeTruthy();
    fireEvent.change(screen.getByRole('textbox', { name: 'Série n°' }), { target: { value: '1234' } });
    expect(screen.getByText('Série : 5 chiffres attendus')).toBeTruthy();
    expect(screen.getByText(/^Point géographique .* MT02438 non disponible dans Référentiels\.$|référentiel réservé\.$/)).toBeTruthy();
    expect(screen.getByText('1 matériel(s) · 0 étiquette(s) relevée(s)')).toBeTruthy();
  });

  it('takes designation and symbol from a resolved marker, keeps a read symbol, and filters by family', async () => {
    native.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
      if (command !== 'ns1_read') return notServed(command);
      const query = (args?.data as { query: string }).query;
      return query === '290' ? [{ id: 'r', version: 'v', row: { family: 'Relais', cells: ['Relais de voie', 'NS1 - 290', '290'] } }] : [];
    });
    const initial = notebookWith([row('a', { function: 'KA', symbol: '12345678', scan: '12345678 ABCD X12345' }), row('b', { function: 'KB' })]);
    render(<Harness initial={initial} />);
    const marker = screen.getByRole('textbox', { name: 'Repère NS1 KA' });
    fireEvent.change(marker, { target: { value: '290' } });
    await act(async () => void fireEvent.blur(marker));
    expect(storedRows()[0]).toMatchObject({ ns1Marker: '290', designation: 'NS1 - 290', symbol: '12345678' });
    // Without the library right the index is ready and empty: the catalogue has no symbol for this designation.
    expect(screen.getByText('Symbole ?').getAttribute('title')).toBe('Symbole non renseigné dans le catalogue');
    const filter = screen.getByRole('group', { name: 'Filtrer par type de matériel' });
    fireEvent.click(within(filter).getByRole('checkbox', { name: 'Saisie libre (1)' }));
    expect(screen.queryByRole('textbox', { name: 'Repère NS1 KB' })).toBeNull();
    expect(screen.getByText('2 matériel(s) · 1 étiquette(s) relevée(s)')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Scanner l’étiquette KA' })).toBeTruthy();
  });

  it('hides the NS1 columns and scanning outside relay surveys, and edits nothing without the right', () => {
    native.mockImplementation(async (command: string) => notServed(command));
    const initial = notebookWith([row('a', { function: 'KA', seriesNumber: '1234' })]);
    initial.fiches[0].templateTitle = 'Relevé du matériel de signalisation · DDI';
    render(<Harness initial={initial} point={false} />);
    expect(screen.queryByRole('textbox', { name: /Repère NS1/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Scanner/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Ajouter un matériel' })).toBeNull();
    expect(screen.getByRole('textbox', { name: 'Désignation / Type KA' })).toHaveProperty('disabled', true);
    expect(screen.getByText('Série : 5 chiffres attendus').closest('tr')?.className).toBe('cvm-issue-row');
  });
});
