// The catalogue page with a ready symbol index: the admin's sending of the
// index symbols to the phones, the symbol's sheet opened in the reader with
// its highlight, and the page reading everything again after an installation
// made by its panel or by another screen.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { calls, serve, wait, type Handler } from '../api/nativeDouble.testing';
import { publishRights } from '../platform/rights';
import { Ns1CataloguePage } from './Ns1CataloguePage';
import { announceNs1Installed } from './ns1Refresh';
import { catalogueRow } from './rows.testing';
import type { SymbolIndex, SymbolRecord } from './symbolIndex';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const source = { designation: 'NS1-C 12', symbol: '7.954.0230', page: 14, manufacturer: '', bounds: [100, 200, 180, 214] as [number, number, number, number] };
const record = (symbol: string, file = 'mt-1'): SymbolRecord => ({ symbol, conflict: false, sources: [{ ...source, symbol, file, sha256: 'sha-mt', edition: 'A' }] });
let index: SymbolIndex;
let reading: { ready: boolean; status: string };
vi.mock('./useSymbolIndex', () => ({
  useSymbolIndex: () => ({ ...reading, fingerprint: 'f', index, retry: () => undefined }),
}));
const opened: Record<string, unknown>[] = [];
vi.mock('../references/ReferenceViewer', () => ({
  ReferenceViewer: (props: Record<string, unknown>) => {
    opened.push(props);
    return <div role="dialog" aria-label="Lecteur" />;
  },
}));

const person = (role: User['role'], references = true) =>
  ({ id: `u-${role}`, role, firstName: 'Lucie', lastName: 'Garnier', libraryRights: { procedures: true, ns1: true, references, knowledge: false } }) as unknown as User;
const rows = [
  catalogueRow('official-r1', { 1: 'NS1-C 12', 2: '1' }, {}, 'official-n-1'),
  catalogueRow('official-r2', { 1: 'NS1-R 40', 2: '2' }, {}, 'official-n-1'),
  catalogueRow('official-r3', { 1: 'NS1-T 7', 2: '3' }, {}, 'official-n-1'),
  catalogueRow('official-r4', { 1: 'NS1-K 3', 2: '4' }, {}, 'official-n-1'),
];
const library = {
  canManage: false,
  documents: [{ id: 'd-mt', number: 'MT02438', title: 'Identification', editions: [{ id: 'e', label: 'A', files: [{ id: 'mt-1', sha256: 'sha-mt', available: true }] }] }],
};
const overview = { versions: [{ id: 'official-n-1', file: 'ig-1', status: 'published', source: {} }], active: 'official-n-1', canValidate: false, families: [] };

function nativeSide(extra: Record<string, Handler> = {}) {
  serve({
    ns1_symbols_request: ({ change }) => {
      if (!change) return { revision: '3', entries: [{ version: 'n-1', rowId: 'r1', symbol: '7.954.0230' }] };
      const sent = change as { baseRevision: string; rowId: string; symbol: string };
      return { revision: String(Number(sent.baseRevision) + 1), entries: [{ version: 'n-1', rowId: sent.rowId, symbol: sent.symbol }] };
    },
    ns1_remote_check: () => ({ available: true, update: false }),
    reference_library: () => library,
    list_projects: () => [],
    list_companies: () => [],
    ns1_read: ({ action }) => {
      if (action === 'overview') return overview;
      if (action === 'requests' || action === 'exports') return [];
      if (action === 'search') return rows;
      throw new Error(`unexpected read ${String(action)}`);
    },
    ...extra,
  });
}

async function open(user: User) {
  publishRights(user);
  render(<Ns1CataloguePage user={user} active onReferences={() => undefined} />);
  await wait(200);
}
const sentChanges = () => calls('ns1_symbols_request').filter((args) => args.change);
const overviewReads = () => calls('ns1_read').filter((args) => args.action === 'overview').length;

beforeEach(() => {
  vi.clearAllMocks();
  vi.useFakeTimers({ shouldAdvanceTime: false });
  index = new Map([
    ['NS1-C12', record('7.954.0230')],
    ['NS1-R40', record('7.954.0410')],
    ['NS1-T7', record('7.954.0070')],
  ]);
  reading = { ready: true, status: 'Symboles MT02438 · 2 désignations · édition A' };
  opened.length = 0;
});
afterEach(() => {
  vi.useRealTimers();
  publishRights(null);
});

describe('the sending of the symbols to the phones', () => {
  it('sends, for an admin, only the index symbols the snapshot lacks, each on the last answer, and says how many', async () => {
    nativeSide();
    await open(person('admin'));
    expect(sentChanges()).toEqual([
      { cached: false, change: { baseRevision: '3', version: 'n-1', rowId: 'r2', symbol: '7.954.0410', previousSymbol: null } },
      { cached: false, change: { baseRevision: '4', version: 'n-1', rowId: 'r3', symbol: '7.954.0070', previousSymbol: null } },
    ]);
    expect(screen.getByText('2 symboles envoyés aux téléphones (3 matériels du catalogue au total).')).toBeInTheDocument();
    // The 30 s refresh reads the symbols again; nothing is sent again for the same version and index.
    await wait(30_000);
    expect(sentChanges()).toHaveLength(2);
  });

  it('shows where a failed sending stopped', async () => {
    nativeSide({
      ns1_symbols_request: ({ change }) => (change ? Promise.reject({ code: 'network', message: 'Service documentaire injoignable' }) : { revision: '3', entries: [] }),
    });
    await open(person('admin'));
    expect(screen.getByText('Envoi des symboles aux téléphones interrompu (0 envoyés) : Service documentaire injoignable')).toBeInTheDocument();
  });

  it('sends nothing for a technician', async () => {
    nativeSide();
    await open(person('technician'));
    expect(sentChanges()).toEqual([]);
    expect(screen.queryByText(/symboles envoyés aux téléphones/)).toBeNull();
  });
});

describe('the symbol in its source', () => {
  const detailOf = async (designation: string) => {
    const row = within(screen.getByRole('table')).getByText(designation).closest('tr') as HTMLElement;
    await act(async () => fireEvent.click(within(row).getByRole('button', { name: 'Détail' })));
    return screen.getByRole('dialog', { name: designation });
  };

  it('opens the reader on the sheet where the symbol was read, at its page, its bounds framed on that file', async () => {
    nativeSide();
    await open(person('technician'));
    const detail = await detailOf('NS1-C 12');
    expect(detail).toHaveTextContent('MT02438 · édition A · page PDF 14');
    await act(async () => fireEvent.click(within(detail).getByRole('button', { name: 'Voir le symbole du relais dans la source' })));
    expect(opened.at(-1)).toMatchObject({
      pdf: { id: 'mt-1', number: 'MT02438', sha256: 'sha-mt' },
      initialPage: 14,
      initialPdfHighlight: { sha256: 'sha-mt', bounds: [100, 200, 180, 214] },
    });
  });

  it('says the edition is missing when the symbol’s file left the library', async () => {
    index = new Map([['NS1-C12', record('7.954.0230', 'gone')]]);
    nativeSide();
    await open(person('technician'));
    const detail = await detailOf('NS1-C 12');
    fireEvent.click(within(detail).getByRole('button', { name: 'Voir le symbole du relais dans la source' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Édition source introuvable');
    expect(opened).toHaveLength(0);
  });

  it('offers no symbol source without an index symbol', async () => {
    nativeSide();
    await open(person('technician'));
    const detail = await detailOf('NS1-K 3');
    expect(within(detail).queryByRole('button', { name: 'Voir le symbole du relais dans la source' })).toBeNull();
  });
});

describe('the symbol line of a row without index or manual symbol', () => {
  const conflict: SymbolRecord = { symbol: null, conflict: true, sources: [{ ...source, designation: 'NS1-K 3', file: 'mt-1', sha256: 'sha-mt', edition: 'A' }] };
  it.each<[string, { ready: boolean; status: string }, boolean, boolean, string, string]>([
    ['a conflict', { ready: true, status: '' }, true, true, 'À vérifier', 'Correspondances contradictoires — à vérifier'],
    ['a ready index, with the reference right', { ready: true, status: '' }, false, true, 'Non renseigné', 'Aucune correspondance trouvée dans MT02438'],
    ['a ready index, without it', { ready: true, status: '' }, false, false, 'Symbole non publié', 'Symbole non publié dans le catalogue'],
    ['an index still read', { ready: false, status: 'Lecture des symboles MT02438…' }, false, true, 'Source non vérifiée', 'Lecture des symboles MT02438…'],
  ])('%s: the table keeps its short text, the detail says it whole', async (_case, state, conflicting, references, short, whole) => {
    reading = state;
    if (conflicting) index = new Map([...index, ['NS1-K3', conflict]]);
    nativeSide();
    await open(person('technician', references));
    const table = screen.getByRole('table');
    const column = within(table).getAllByRole('columnheader').findIndex((head) => head.textContent?.startsWith('Symbole'));
    const row = within(table).getByText('NS1-K 3').closest('tr') as HTMLTableRowElement;
    expect(row.cells[column]).toHaveTextContent(new RegExp(`^${short}$`));
    await act(async () => fireEvent.click(within(row).getByRole('button', { name: 'Détail' })));
    const detail = screen.getByRole('dialog', { name: 'NS1-K 3' });
    expect(within(detail).getByText('Symbole', { selector: 'dt' }).nextElementSibling).toHaveTextContent(new RegExp(`^${whole}$`));
  });
});

describe('the installations followed by the page', () => {
  it('reads everything again after its panel installs a catalogue, and after another screen does', async () => {
    nativeSide({
      ns1_remote_check: () => ({ available: true, update: true }),
      reference_remote_sync: () => ({ referencesIncluded: true }),
    });
    await open(person('technician'));
    const panel = screen.getByRole('region', { name: 'Mise à jour du catalogue NS1' });
    expect(panel).toHaveTextContent('Une nouvelle version du catalogue NS1 est disponible');
    const before = overviewReads();
    await act(async () => fireEvent.click(within(panel).getByRole('button', { name: 'Mettre à jour le catalogue NS1' })));
    await wait(0);
    expect(overviewReads()).toBe(before + 1);
    act(() => announceNs1Installed());
    await wait(0);
    expect(overviewReads()).toBe(before + 2);
  });

  it('hides the panel while a request is open', async () => {
    nativeSide();
    await open(person('technician'));
    fireEvent.click(screen.getByRole('button', { name: 'Commande de relais' }));
    expect(screen.queryByRole('region', { name: 'Mise à jour du catalogue NS1' })).toBeNull();
  });
});
