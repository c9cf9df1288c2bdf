// The catalogue page against a double of the native side: the search delay,
// the request saved 700 ms after the last change, the duplicate question,
// a failed save and its copy, the opening on a row of an older version, the
// imports tab's presence, the request's recovery drafts and the manual
// symbol form.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { calls, serve, wait, type Handler } from '../api/nativeDouble.testing';
import { invoke } from '../api/transport';
import { CentralModeContext, MESSAGES } from '../recovery/useRecoveredState';
import { publishRights } from '../platform/rights';
import { newLine, newNs1Request } from './catalogue';
import type { Ns1Request } from '../api/ns1';
import { Ns1CataloguePage, ROW_CHANGED } from './Ns1CataloguePage';
import { catalogueRow } from './rows.testing';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const person = (role: User['role'], references = false) =>
  ({ id: `u-${role}`, role, firstName: 'Lucie', lastName: 'Garnier', libraryRights: { procedures: true, ns1: true, references, knowledge: false } }) as unknown as User;

const catalogueRowOf = (id: string, marker: string, ns1: string, version = 'v2') => catalogueRow(id, { 0: `Relais ${marker}`, 1: ns1, 2: marker, 4: `C-${marker}` }, {}, version);

const rows = [catalogueRowOf('r1', '1', 'NS1-C 12'), catalogueRowOf('r2', '2', 'NS1-R 40')];
const overview = { versions: [{ id: 'v2', file: 'f2', status: 'published', source: {} }], active: 'v2', canValidate: true, families: ['Relais'] };

let saved: Ns1Request[];
function nativeSide(extra: Record<string, Handler> = {}) {
  saved = [];
  serve({
    ns1_symbols_request: () => ({ revision: '3', entries: [] }),
    ns1_remote_check: () => ({ available: true, update: false }),
    reference_library: () => ({ documents: [], canManage: true }),
    list_projects: () => [],
    list_companies: () => [],
    ns1_read: ({ action, data }) => {
      const asked = data as Record<string, unknown>;
      if (action === 'overview') return overview;
      if (action === 'requests' || action === 'exports') return [];
      if (action === 'rows') return rows.filter((row) => (asked.ids as string[]).includes(row.id));
      if (action === 'search') return rows.filter((row) => row.row.cells.join(' ').toLowerCase().includes(String(asked.query).toLowerCase()));
      throw new Error(`unexpected read ${String(action)}`);
    },
    ns1_change: ({ action, data }) => {
      if (action !== 'save_request') throw new Error('unexpected change');
      const request = data as Ns1Request;
      const answer = { ...request, id: request.id || 'q1', revision: request.revision + 1 };
      saved.push(answer);
      return answer;
    },
    ...extra,
  });
}

async function open(user: User, props: Partial<Parameters<typeof Ns1CataloguePage>[0]> = {}) {
  publishRights(user);
  render(<Ns1CataloguePage user={user} active onReferences={() => undefined} {...props} />);
  await wait(200);
}

const table = () => screen.getByRole('table');
const rowOf = (text: string) => within(table()).getByText(text).closest('tr') as HTMLElement;

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
afterEach(() => {
  vi.useRealTimers();
  publishRights(null);
});

describe('the catalogue page', () => {
  it('searches 180 ms after the last keystroke, and saves a request 700 ms after its last change, once', async () => {
    nativeSide();
    await open(person('technician'));
    expect(screen.getByText('2 résultats')).toBeInTheDocument();
    const searches = calls('ns1_read').filter((args) => args.action === 'search').length;
    fireEvent.change(screen.getByLabelText('Rechercher un matériel'), { target: { value: 'NS1-R' } });
    await wait(100);
    fireEvent.change(screen.getByLabelText('Rechercher un matériel'), { target: { value: 'NS1-R 40' } });
    await wait(179);
    expect(calls('ns1_read').filter((args) => args.action === 'search')).toHaveLength(searches);
    await wait(1);
    expect(screen.getByText('1 résultats')).toBeInTheDocument();

    fireEvent.click(within(rowOf('NS1-R 40')).getByRole('button', { name: 'Ajouter' }));
    expect(screen.getByRole('heading', { level: 1, name: 'Demande de matériel NS1' })).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Poste / SEI'), { target: { value: 'P' } });
    await wait(600);
    fireEvent.change(screen.getByLabelText('Poste / SEI'), { target: { value: 'PRS' } });
    await wait(699);
    expect(saved).toHaveLength(0);
    await wait(1);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ post: 'PRS', lines: [{ row_id: 'r2', quantity: 1 }] });
    expect(screen.getByText('Enregistré localement')).toBeInTheDocument();
    await wait(2000);
    expect(saved).toHaveLength(1);
  });

  it('asks before adding a row twice, and refuses a sum above 100 000', async () => {
    nativeSide();
    await open(person('technician'));
    fireEvent.click(within(rowOf('NS1-C 12')).getByRole('button', { name: 'Ajouter' }));
    fireEvent.change(screen.getByLabelText('Quantité à ajouter'), { target: { value: '99999' } });
    fireEvent.click(within(rowOf('NS1-C 12')).getByRole('button', { name: 'Ajouter' }));
    const question = screen.getByRole('alertdialog');
    expect(question).toHaveTextContent('Le repère 1 figure déjà dans cette édition, sans affectation. Ajouter 99999 pièce(s) à sa quantité ?');
    fireEvent.click(within(question).getByRole('button', { name: 'Augmenter la quantité' }));
    expect(screen.getByLabelText('Quantité (pièces)')).toHaveValue(100000);
    fireEvent.click(within(rowOf('NS1-C 12')).getByRole('button', { name: 'Ajouter' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Augmenter la quantité' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Quantité maximale dépassée');
    fireEvent.click(within(rowOf('NS1-C 12')).getByRole('button', { name: 'Ajouter' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Garder une ligne séparée' }));
    expect(screen.getByText('2 ligne(s) sélectionnée(s)')).toBeInTheDocument();
  });

  it('keeps a refused request on screen and makes it a new one on request', async () => {
    const conflict = { code: 'validation', message: 'Conflit de demande : données conservées, rechargez avant d’enregistrer' };
    nativeSide({ ns1_change: () => Promise.reject(conflict) });
    await open(person('technician'));
    fireEvent.click(within(rowOf('NS1-C 12')).getByRole('button', { name: 'Ajouter' }));
    fireEvent.change(screen.getByLabelText('Référence'), { target: { value: 'NS1-A' } });
    await wait(700);
    expect(screen.getByText('Échec : brouillon conservé à l’écran')).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent(conflict.message);
    fireEvent.click(screen.getByRole('button', { name: 'Conserver mes modifications dans une nouvelle demande' }));
    await wait(0);
    expect(screen.getByLabelText('Référence')).toHaveValue('NS1-A-copie');
  });

  it('refuses to open on a row of an older version', async () => {
    rows.push(catalogueRowOf('old', '9', 'NS1-Z 1', 'v1'));
    try {
      nativeSide();
      await open(person('technician'), { focusRow: { id: 'old', at: 1 } });
      expect(screen.getByRole('alert')).toHaveTextContent(ROW_CHANGED);
    } finally {
      rows.pop();
    }
  });

  it('shows a stored row that lacks its marks and anomalies as one without any, in the table and its detail', async () => {
    const { marks: _marks, anomalies: _anomalies, ...lacking } = catalogueRowOf('odd', '7', 'NS1-X 3').row;
    rows.push({ ...catalogueRowOf('odd', '7', 'NS1-X 3'), row: lacking as never });
    try {
      nativeSide();
      await open(person('technician'));
      const odd = rowOf('NS1-X 3');
      expect(within(odd).getByText('—')).toBeInTheDocument();
      fireEvent.click(within(odd).getByRole('button', { name: 'Détail' }));
      expect(within(screen.getByRole('dialog')).getAllByText(/NS1-X 3/u).length).toBeGreaterThan(0);
    } finally {
      rows.pop();
    }
  });

  it.each([
    ['an admin whose library may be managed', person('admin'), true, true],
    ['an admin whose library may not be managed', person('admin'), false, false],
    ['a technician', person('technician'), true, false],
  ])('offers "Imports et versions" to %s: %s', async (_, user, canManage, offered) => {
    nativeSide({ reference_library: () => ({ documents: [], canManage }) });
    await open({ ...user, libraryRights: { procedures: true, ns1: true, references: true, knowledge: false } } as User);
    expect(screen.queryByRole('tab', { name: 'Imports et versions' }) !== null).toBe(offered);
  });

  it('hides "Ajouter" and "Commande de relais" from a reader', async () => {
    nativeSide();
    await open(person('reader'));
    expect(within(table()).queryAllByRole('button', { name: 'Ajouter' })).toHaveLength(0);
    expect(screen.queryByRole('button', { name: 'Commande de relais' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Référentiel réservé' })).toBeDisabled();
  });
});

describe('the request’s recovery drafts', () => {
  const recovery = (older: unknown[] = []) => ({
    cloud_recovery_begin: () => 'ticket-1',
    cloud_recovery_list: () => older,
    cloud_recovery_write: () => null,
  });
  const writes = () => calls('cloud_recovery_write').map((args): [unknown, Record<string, string>] => [args.sequence, args.inputs as Record<string, string>]);
  const show = async (central: boolean) => {
    publishRights(person('technician'));
    render(
      <CentralModeContext.Provider value={central}>
        <Ns1CataloguePage user={person('technician')} active onReferences={() => undefined} />
      </CentralModeContext.Provider>,
    );
    await wait(200);
  };
  beforeEach(() => {
    vi.mocked(invoke).mockClear();
  });

  it('in central mode writes nothing before a request is open, then every change as a "material-request" draft', async () => {
    nativeSide(recovery());
    await show(true);
    expect(calls('cloud_recovery_begin')).toEqual([{ projectId: 'material-request', kind: 'ns1' }]);
    expect(calls('cloud_recovery_list')).toEqual([{ projectId: 'material-request', kind: 'ns1' }]);
    expect(writes()).toEqual([]);

    fireEvent.click(within(rowOf('NS1-C 12')).getByRole('button', { name: 'Ajouter' }));
    fireEvent.change(screen.getByLabelText('Poste / SEI'), { target: { value: 'PRS' } });
    await wait(0);
    expect(screen.getByText(MESSAGES.protectedHere)).toBeInTheDocument();
    const sent = writes();
    expect(sent.map(([sequence, inputs]) => [sequence, inputs.projectId])).toEqual([
      [1, 'material-request'],
      [2, 'material-request'],
    ]);
    expect(JSON.parse(sent[1][1].payload)).toMatchObject({ post: 'PRS', lines: [{ row_id: 'r1', quantity: 1 }] });

    // The saved answer is written too; the closed request is the undefined state again and writes nothing.
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer et fermer' }));
    await wait(0);
    expect(screen.queryByLabelText('Poste / SEI')).toBeNull();
    expect(writes().map(([, inputs]) => (JSON.parse(inputs.payload) as Ns1Request).id)).toEqual(['', '', 'q1']);
  });

  it('outside central mode asks for no ticket and writes no draft', async () => {
    nativeSide(recovery());
    await show(false);
    fireEvent.click(within(rowOf('NS1-C 12')).getByRole('button', { name: 'Ajouter' }));
    fireEvent.change(screen.getByLabelText('Poste / SEI'), { target: { value: 'PRS' } });
    await wait(0);
    expect(vi.mocked(invoke).mock.calls.filter(([command]) => command.startsWith('cloud_recovery'))).toEqual([]);
    expect(document.querySelector('.form-recovery')).toBeNull();
  });

  it('resumes the newest draft as the open request, which is then saved as usual', async () => {
    const draft = { ...newNs1Request(person('technician')), post: 'PRS', reference: 'NS1-R', lines: [newLine('r2', 4)] };
    const older = { id: 'd-1', projectId: 'material-request', kind: 'ns1', sheetId: null, revision: null, sequence: 3, inputs: { projectId: 'material-request', payload: JSON.stringify(draft) }, recordedAt: '2026-03-04T08:05:00+00:00' };
    nativeSide(recovery([older]));
    await show(true);
    expect(screen.queryByLabelText('Poste / SEI')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /^Reprendre la dernière saisie protégée/ }));
    await wait(0);
    expect(screen.getByText(MESSAGES.restored)).toBeInTheDocument();
    expect(screen.getByLabelText('Poste / SEI')).toHaveValue('PRS');
    expect(screen.getByLabelText('Référence')).toHaveValue('NS1-R');
    await wait(700);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ post: 'PRS', reference: 'NS1-R', lines: [{ row_id: 'r2', quantity: 4 }] });
  });
});

describe('the manual symbol form', () => {
  it('refuses seven digits and sends the symbol as typed', async () => {
    nativeSide({
      reference_library: () => ({ documents: [], canManage: true }),
      ns1_symbols_request: ({ change }) => (change ? { revision: '4', entries: [{ version: 'v2', rowId: 'r1', symbol: (change as { symbol: string }).symbol }] } : { revision: '3', entries: [] }),
    });
    const admin = { ...person('admin'), libraryRights: { procedures: true, ns1: true, references: false, knowledge: false } } as User;
    await open(admin);
    await act(async () => {
      fireEvent.click(within(rowOf('NS1-C 12')).getByRole('button', { name: 'Renseigner' }));
    });
    const dialog = screen.getByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Numéro de symbole'), { target: { value: '7.954.023' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer le symbole' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Saisissez les huit chiffres du numéro de symbole.');
    fireEvent.change(within(dialog).getByLabelText('Numéro de symbole'), { target: { value: '7.954.0230' } });
    await act(async () => {
      fireEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer le symbole' }));
    });
    expect(calls('ns1_symbols_request').at(-1)).toMatchObject({ change: { baseRevision: '3', rowId: 'r1', symbol: '7.954.0230', previousSymbol: null } });
    expect(within(rowOf('NS1-C 12')).getByText('7.954.0230')).toBeInTheDocument();
  });
});
