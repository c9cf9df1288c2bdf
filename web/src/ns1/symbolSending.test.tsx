import { act, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, serve } from '../api/nativeDouble.testing';
import { invoke, InvokeError } from '../api/transport';
import type { Ns1Hit } from '../notebook/material/ns1Resolver';
import type { SymbolIndex, SymbolRecord } from './symbolIndex';
import { symbolsToSend, useSymbolSending, type SymbolSendingInputs } from './symbolSending';
import type { SymbolsDocument } from './symbols';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const record = (symbol: string | null, conflict = false): SymbolRecord => ({ symbol, conflict, sources: [] });
// Keyed as the index keys designations: compatibility form, capitals, one hyphen, no space, "NS1" and "NCO" prefixes.
const index: SymbolIndex = new Map([
  ['NS1-C14', record('1.234.5678')],
  ['NCO-T2', record('8765 4321')],
  ['NS1-D3', record(null, true)],
  ['NS1-E4', record('1.234.567')],
  ['NS1-F5', record('A1234567')],
]);
const hit = (id: string, code: string, version = 'official-n-1'): Ns1Hit => ({ id, version, family: 'Relais', cells: ['Relais', code, ''] });
const rows = [
  hit('official-r1', 'N.S.1 – C 14'),
  hit('official-r2', 'ｎ.co.‐t2'.toUpperCase()),
  hit('official-r3', 'NS1-D3'),
  hit('official-r4', 'NS1-E4'),
  hit('official-r5', 'NS1-F5'),
  hit('official-r6', 'NS1-Z9'),
];

describe('the symbols to send', () => {
  it('keeps the codes with one clear 8-digit symbol, whatever their writing', () => {
    const { kept, toSend } = symbolsToSend(rows, index, { revision: '0', entries: [] });
    expect(kept).toBe(2);
    expect(toSend.map(({ row, symbol }) => [row.id, symbol])).toEqual([
      ['official-r1', '1.234.5678'],
      ['official-r2', '8765 4321'],
    ]);
  });

  it('leaves out a symbol the snapshot already holds for the same version and row, ids read without "official-"', () => {
    const snapshot: SymbolsDocument = {
      revision: '4',
      entries: [
        { version: 'n-1', rowId: 'r1', symbol: '1.234.5678' },
        { version: 'n-1', rowId: 'r2', symbol: '0000 0000' },
        { version: 'n-2', rowId: 'r1', symbol: 'old' },
        'not an entry',
      ],
    };
    expect(symbolsToSend(rows, index, snapshot).toSend.map(({ row }) => row.id)).toEqual(['official-r2']);
    // Each row against its own version, whatever the order of the versions.
    const mixed = [
      hit('official-r1', 'NS1-C14'),
      hit('r1', 'NS1-C14', 'n-2'),
      hit('official-r2', 'NCO-T2'),
      hit('official-r1', 'NS1-C14', 'official-n-2'),
      hit('official-r1', 'NS1-C14', 'n-3'),
    ];
    expect(symbolsToSend(mixed, index, snapshot).toSend.map(({ row }) => `${row.version}/${row.id}`)).toEqual([
      'n-2/r1',
      'official-n-1/official-r2',
      'official-n-2/official-r1',
      'n-3/official-r1',
    ]);
  });

  it.each([
    ['the first of two entries of a row holding its symbol', ['1.234.5678', '0000 0000'], []],
    ['the first of two entries of a row holding another', ['0000 0000', '1.234.5678'], ['official-r1']],
  ])('compares the row with %s', (_case, symbols, sent) => {
    const snapshot: SymbolsDocument = { revision: '5', entries: [...symbols.map((symbol) => ({ version: 'n-1', rowId: 'r1', symbol })), { version: 'n-1', rowId: 'r2', symbol: '8765 4321' }] };
    expect(symbolsToSend(rows, index, snapshot).toSend.map(({ row }) => row.id)).toEqual(sent);
  });
});

function Sender(props: SymbolSendingInputs) {
  return <output role="status">{useSymbolSending(props)}</output>;
}

const catalogue = rows.map((row) => ({ id: row.id, version: row.version, row: { cells: row.cells, family: row.family } }));
const inputs = (extra: Partial<SymbolSendingInputs> = {}): SymbolSendingInputs => ({
  enabled: true,
  version: 'official-n-1',
  index,
  snapshot: { revision: '3', entries: [] },
  onSnapshot: () => undefined,
  ...extra,
});

beforeEach(() => {
  vi.mocked(invoke).mockReset();
});

describe('the symbol sending', () => {
  it('sends each missing symbol on the last answer, shows its progress and end, hands the page the last snapshot', async () => {
    let revision = 3;
    const pending: (() => void)[] = [];
    serve({
      ns1_read: () => catalogue,
      ns1_symbols_request: () => new Promise((resolve) => pending.push(() => resolve({ revision: String(++revision), entries: [] }))),
    });
    const onSnapshot = vi.fn();
    render(<Sender {...inputs({ onSnapshot })} />);
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    expect(screen.getByRole('status')).toHaveTextContent('Symboles envoyés aux téléphones : 0 sur 2…');
    await act(async () => pending[0]());
    expect(screen.getByRole('status')).toHaveTextContent('Symboles envoyés aux téléphones : 1 sur 2…');
    await act(async () => pending[1]());
    expect(screen.getByRole('status')).toHaveTextContent('2 symboles envoyés aux téléphones (2 matériels du catalogue au total).');
    expect(calls('ns1_read')).toEqual([{ action: 'search', data: { query: '', field: '', family: '' } }]);
    expect(calls('ns1_symbols_request')).toEqual([
      { cached: false, change: { baseRevision: '3', version: 'n-1', rowId: 'r1', symbol: '1.234.5678', previousSymbol: null } },
      { cached: false, change: { baseRevision: '4', version: 'n-1', rowId: 'r2', symbol: '8765 4321', previousSymbol: null } },
    ]);
    expect(onSnapshot).toHaveBeenCalledExactlyOnceWith({ revision: '5', entries: [] });
  });

  it('runs once per active version and index size, not while disabled or without a version', async () => {
    serve({ ns1_read: () => catalogue, ns1_symbols_request: () => ({ revision: '9', entries: [] }) });
    const { rerender } = render(<Sender {...inputs({ enabled: false })} />);
    rerender(<Sender {...inputs({ version: null })} />);
    expect(calls('ns1_read')).toHaveLength(0);
    rerender(<Sender {...inputs()} />);
    await vi.waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('2 symboles envoyés'));
    rerender(<Sender {...inputs({ snapshot: { revision: '9', entries: [] } })} />);
    await act(async () => undefined);
    expect(calls('ns1_read')).toHaveLength(1);
    rerender(<Sender {...inputs({ version: 'official-n-2' })} />);
    await vi.waitFor(() => expect(calls('ns1_read')).toHaveLength(2));
  });

  it('says how many were sent when a send fails, and stops before the next send once closed', async () => {
    let sends = 0;
    serve({
      ns1_read: () => catalogue,
      ns1_symbols_request: () => {
        sends += 1;
        if (sends === 2) throw new InvokeError('Révision de base périmée', 'Validation');
        return { revision: '4', entries: [] };
      },
    });
    const { unmount } = render(<Sender {...inputs()} />);
    await vi.waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('Envoi des symboles aux téléphones interrompu (1 envoyés) : Révision de base périmée'));
    unmount();
    vi.mocked(invoke).mockReset();
    let release: () => void = () => undefined;
    serve({ ns1_read: () => new Promise((resolve) => (release = () => resolve(catalogue))), ns1_symbols_request: () => ({ revision: '4', entries: [] }) });
    const closing = render(<Sender {...inputs()} />);
    await vi.waitFor(() => expect(calls('ns1_read')).toHaveLength(1));
    closing.unmount();
    await act(async () => release());
    expect(calls('ns1_symbols_request')).toHaveLength(0);
  });
});
