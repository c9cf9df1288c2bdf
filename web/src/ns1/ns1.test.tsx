// The NS1 text keys and questions, the manual symbols' calls, the choice of
// MT02438's source files, the symbol index hook over the library, and the
// policy and token of an import.
import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import type { User } from '../api/authClient';
import type { LibraryDocument } from '../api/libraryModel';
import { publishRights } from '../platform/rights';
import { importTokenFor, policyFromNotes, UNKNOWN_SCOPE } from './importPolicy';
import { editionOrderKey, symbolDesignationKey, symbolSourceFiles } from './symbolIndex';
import { manualSymbolFor, readManualSymbols, remoteId, saveManualSymbol } from './symbols';
import { normalizeNs1Text, ns1CodeKey, ns1DesignationKey, parseNs1Question } from './text';
import { readSymbolSources, useSymbolIndex, type SheetDocument } from './useSymbolIndex';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

describe('NS1 text keys', () => {
  it.each([
    [normalizeNs1Text, '  Relais d’aiguille à été ', "RELAIS D'AIGUILLE A ETE"],
    [ns1CodeKey, 'n.s.1 – c 12-b', 'NS1C12B'],
    [ns1CodeKey, 'ns 1-c', 'NS1C'],
    [ns1DesignationKey, ' ns1   pfco2  relais ', 'NS1 PFC02 RELAIS'],
    [ns1DesignationKey, 'PFCO', 'PFCO'],
    [symbolDesignationKey, 'n.s.1 – c 12', 'NS1-C12'],
    [symbolDesignationKey, 'N.CO. 7', 'NCO7'],
    [symbolDesignationKey, 'ＮＳ１−Ｃ', 'NS1-C'],
  ])('%o(%j) is %j', (key, text, expected) => expect(key(text)).toBe(expected));

  it.each([
    ['Quel est le symbole du relais NS1-C 12 ?', { kind: 'symbol', term: 'NS1-C 12' }],
    ['Dans le catalogue NS1, donne-moi la désignation NS1 de relais de voie !', { kind: 'reverse', term: 'DE VOIE' }],
    ["c'est quoi le numéro de symbole pour les relais NS1-R.", { kind: 'symbol', term: 'NS1-R' }],
    ['Désignation des NCO 7', { kind: 'designation', term: 'NCO 7' }],
    ['quelle est la désignation du 1.234.5678??', { kind: 'designation', term: '1.234.5678' }],
    ['Bonjour, quel temps fait-il ?', null],
    ['quel est le symbole du ', null],
  ])('reads the question %j', (question, expected) => expect(parseNs1Question(question)).toEqual(expected));
});

describe('manual symbols', () => {
  beforeEach(() => native.mockReset());
  const document = {
    revision: '7',
    entries: [null, { version: 'v1', rowId: 'r2', symbol: '1.111.1111' }, { version: 'v1', rowId: 'r1', symbol: '1.234.5678' }, { version: 'v1', rowId: 'r1', symbol: 'second' }],
    other: 'kept',
  };

  it('finds a row by its ids without "official-" and sends changes on the document\'s revision', async () => {
    expect(remoteId('official-official-x')).toBe('official-x');
    expect(remoteId('local-official-x')).toBe('local-official-x');
    expect(manualSymbolFor(document, { id: 'official-r1', version: 'official-v1' })?.symbol).toBe('1.234.5678');
    expect(manualSymbolFor(document, { id: 'r3', version: 'v1' })).toBeUndefined();
    expect(manualSymbolFor({ entries: 'none' }, { id: 'r1', version: 'v1' })).toBeUndefined();

    native.mockResolvedValue({ revision: '8', entries: [] });
    await readManualSymbols(true);
    await readManualSymbols();
    await saveManualSymbol(document, { id: 'official-r1', version: 'v1' }, '2.000.0001');
    await saveManualSymbol(document, { id: 'r9', version: 'v1' }, '2.000.0002');
    expect(native.mock.calls).toEqual([
      ['ns1_symbols_request', { change: null, cached: true }],
      ['ns1_symbols_request', { change: null, cached: false }],
      ['ns1_symbols_request', { change: { baseRevision: '7', version: 'v1', rowId: 'r1', symbol: '2.000.0001', previousSymbol: '1.234.5678' }, cached: false }],
      ['ns1_symbols_request', { change: { baseRevision: '7', version: 'v1', rowId: 'r9', symbol: '2.000.0002', previousSymbol: null }, cached: false }],
    ]);
  });
});

const file = (id: string, available = true) => ({ id, sha256: `sha-${id}`, available });
const edition = (id: string, label: string, metadata: Record<string, unknown>, files = [file(`f-${id}`)]) => ({ id, label, metadata_json: metadata, files });
const mt02438 = (id: string, editions: ReturnType<typeof edition>[], patch: Partial<LibraryDocument> = {}): LibraryDocument => ({ id, number: 'MT 02438', editions, ...patch });

describe('the source files of the symbol index', () => {
  it('orders editions by date, then label with digit runs compared as numbers', () => {
    expect(editionOrderKey(edition('a', 'Version 2', { versionDate: '03/02/2024' }))).toBe(`${String(Date.UTC(2024, 1, 3)).padStart(15, '0')}:Version 00000002`);
    expect(editionOrderKey(edition('a', 'V10', { editionDate: '2024-02-03' }))).toBe(`${String(Date.UTC(2024, 1, 3)).padStart(15, '0')}:V00000010`);
    expect(editionOrderKey(edition('a', '', { versionDate: 'bientôt' }))).toBe('000000000000000:');
    expect(editionOrderKey(edition('a', 'V9', {})) < editionOrderKey(edition('b', 'V10', {}))).toBe(true);
  });

  it('takes every file of the latest editions in force, drops local copies, withdrawn and other documents', () => {
    const documents: LibraryDocument[] = [
      mt02438('official-1', [edition('e1', 'V1', { versionDate: '01-01-2020' }), edition('e2', 'V2', { versionDate: '01/01/2023' }, [file('z'), file('b')])]),
      mt02438('local-1', [edition('e3', 'V9', { versionDate: '01/01/2030' })], { officialId: 'official-1' }),
      mt02438('other', [edition('e4', 'V2', { versionDate: '01/01/2023' }, [file('a')]), edition('e5', 'V2', { versionDate: '01/01/2023', sourceState: 'Abrogée' })]),
      mt02438('old', [edition('e6', 'V9', { versionDate: '01/01/2031' })], { archived: 1 }),
      { id: 'x', number: 'MT 2439', editions: [edition('e7', 'V1', { versionDate: '01/01/2040' })] },
    ];
    expect(symbolSourceFiles(documents).map((source) => [source.file.id, source.edition])).toEqual([
      ['a', 'V2'],
      ['b', 'V2'],
      ['z', 'V2'],
    ]);
    expect(symbolSourceFiles([mt02438('w', [edition('e', 'V1', {})], { withdrawn: true })])).toEqual([]);
  });
});

describe('the symbol index over the library', () => {
  const user = (references: boolean) => ({ role: 'technician', libraryRights: { procedures: true, ns1: true, references, knowledge: false } }) as unknown as User;
  const sheetPage = (designation: string, symbol: string) => ({
    getTextContent: async () => ({
      items: [
        ['IDENTIFICATION DES APPAREILS', 0, 800, 100],
        ['Désignation', 0, 700, 50],
        [designation, 60, 700, 40],
        ['SYMBOLE', 0, 650, 40],
        [symbol, 60, 650, 40],
      ].map(([str, x, y, width]) => ({ str, transform: [1, 0, 0, 1, x, y], width, height: 9 })),
    }),
  });
  const opened = (pages: ReturnType<typeof sheetPage>[], destroyed: string[], name: string): SheetDocument => ({
    numPages: pages.length,
    getPage: async (page) => pages[page - 1],
    destroy: async () => void destroyed.push(name),
  });

  beforeEach(() => {
    native.mockReset();
    native.mockImplementation(async (command, args) => (command === 'read_reference_pdf' ? new Uint8Array([String(args?.id).charCodeAt(0)]) : null));
  });

  it('reports the reserved or missing reference without reading anything', () => {
    publishRights(user(false));
    const withoutRight = renderHook(() => useSymbolIndex([mt02438('d', [edition('e', 'V1', {})])]));
    expect(withoutRight.result.current).toMatchObject({ ready: true, status: 'Symboles publiés du catalogue · MT02438 : référentiel réservé.', fingerprint: 'false:[]' });
    withoutRight.unmount();
    publishRights(user(true));
    const missing = renderHook(() => useSymbolIndex([]));
    expect(missing.result.current).toMatchObject({ ready: false, status: 'MT02438 non disponible dans Référentiels.', fingerprint: 'true:[]' });
    expect(native).not.toHaveBeenCalled();
  });

  it('reads every source file, releases each document, and tells a file without sheets or not downloaded', async () => {
    const destroyed: string[] = [];
    const documents = { a: opened([sheetPage('NS1-C 12', '1.234.5678')], destroyed, 'a'), b: opened([sheetPage('NS1-C12', '1.234.5678'), sheetPage('NS1-R 1', '2.222.2222')], destroyed, 'b') };
    const open = async (bytes: Uint8Array) => (String.fromCharCode(bytes[0]) === 'a' ? documents.a : documents.b);
    const sources = [
      { file: file('a'), edition: 'V2' },
      { file: file('b'), edition: 'V3' },
    ];
    const read = await readSymbolSources(sources, new AbortController().signal, open);
    expect(read.status).toBe('Symboles MT02438 · 2 désignations · édition V2, V3');
    expect(read.index.get('NS1-C12')).toMatchObject({ symbol: '1.234.5678', conflict: false });
    expect(destroyed).toEqual(['a', 'b']);

    const noSheet = opened([{ getTextContent: async () => ({ items: [] }) }], destroyed, 'c');
    expect(await readSymbolSources([sources[0], { file: file('c'), edition: 'V2' }], new AbortController().signal, async (bytes) => (bytes[0] === 97 ? documents.a : noSheet))).toMatchObject({
      ready: false,
      status: 'MT02438 : aucune fiche d’identification lisible dans un des fichiers. Vérifiez le PDF source.',
    });
    await expect(readSymbolSources([{ file: file('a', false), edition: 'V2' }], new AbortController().signal, open)).rejects.toThrow(
      'La dernière édition de MT02438 doit être téléchargée dans Référentiels.',
    );
    const cancelled = new AbortController();
    cancelled.abort();
    await expect(readSymbolSources(sources, cancelled.signal, open)).rejects.toThrow('Lecture annulée');
  });

  it('fingerprints the sources and reports a failed reading with its reason', async () => {
    publishRights(user(true));
    const library = [mt02438('d', [edition('e', 'V1', {}, [file('a', false)])])];
    const { result } = renderHook(() => useSymbolIndex(library));
    expect(result.current.fingerprint).toBe('true:[["a","sha-a",false,"V1"]]');
    await waitFor(() => expect(result.current.status).toBe('Lecture MT02438 impossible : La dernière édition de MT02438 doit être téléchargée dans Référentiels.'));
    expect(result.current.ready).toBe(false);
    act(() => result.current.retry());
    await waitFor(() => expect(result.current.status).toMatch(/^Lecture MT02438 impossible/));
  });
});

describe('the import of an annex reading', () => {
  it.each([
    [
      "Copie remise à l'entreprise ACME jusqu’à 31/12/2027.",
      { organization: 'ACME', expires: '2027-12-31', external_forbidden: false, provenance: 'Mentions de la planche de légende, copie source' },
    ],
    ["entreprise ACME jusqu'à31/12/2027, communication interdites", { organization: 'ACME', expires: '2027-12-31', external_forbidden: true }],
    ['Copie scannée sans mention', { organization: 'Typée', expires: '', external_forbidden: true, provenance: 'saisie' }],
  ])('reads the policy of %j', (notes, expected) => expect(policyFromNotes(notes, { organization: ' Typée ', provenance: 'saisie' })).toMatchObject(expected));

  it('refuses a copy whose organisation is unknown and keeps one token per file', () => {
    expect(() => policyFromNotes('rien', { organization: ' ', provenance: '' })).toThrow(UNKNOWN_SCOPE);
    const first = importTokenFor(null, 'f1', () => 't1');
    expect(importTokenFor(first, 'f1', () => 't2')).toEqual({ file: 'f1', token: 't1' });
    expect(importTokenFor(first, 'f2', () => 't3')).toEqual({ file: 'f2', token: 't3' });
  });
});
