import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { publishRights } from '../platform/rights';
import type { Catalogue, CatalogueItem, OpenedEntry, ProcedureDocument } from '../api/procedures';
import { forgetDeskMemory, readingKey } from './deskModel';
import { ProceduresPage } from './ProceduresPage';

const native = vi.hoisted(() => ({ handlers: {} as Record<string, (args: Record<string, unknown>) => unknown>, listeners: new Map<string, (payload: unknown) => void>(), calls: [] as string[] }));
vi.mock('../api/transport', async (original) => ({
  ...(await original<typeof import('../api/transport')>()),
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    native.calls.push(command);
    const handler = native.handlers[command];
    if (!handler) throw new Error(`unexpected ${command}`);
    return handler(args);
  },
  listen: async (event: string, listener: (payload: unknown) => void) => {
    native.listeners.set(event, listener);
    return () => native.listeners.delete(event);
  },
}));

const failWith = (message: string) => async () => {
  const { InvokeError } = await import('../api/transport');
  throw new InvokeError(message, 'Validation');
};

const doc = (reference: string, version = 'A', extra: Partial<ProcedureDocument> = {}): ProcedureDocument => ({
  procedureId: `p-${reference}`,
  revisionId: `r-${reference}`,
  reference,
  title: `Vérifications techniques – Procédure ${reference}`,
  version,
  owner: 'Maintenance',
  family: 'Signaux',
  effectiveAt: '2026-01-15T00:00:00Z',
  rightsVerified: true,
  sections: [{ id: 's', title: 'Préparation', blocks: [{ id: 'b1', kind: 'check', text: `Contrôle de ${reference}` }] }],
  ...extra,
});
const item = (reference: string, version = 'A', extra: Partial<CatalogueItem> = {}): CatalogueItem => ({
  id: `r-${reference}`,
  sha256: 'a'.repeat(64),
  state: 'published',
  available: false,
  pinned: false,
  document: { ...doc(reference, version), sections: [] },
  ...extra,
});
const catalogue = (items: CatalogueItem[], checkedAt: string | null = '2026-12-01T08:00:00Z'): Catalogue => ({ checkedAt, items });
const opened = (reference: string, version = 'A', extra: Partial<OpenedEntry> = {}): OpenedEntry => ({
  id: `r-${reference}`,
  document: doc(reference, version),
  pinned: false,
  state: 'published',
  ...extra,
});

const user = (references: boolean): User => ({
  id: 'u1',
  firstName: 'Anne',
  lastName: 'Martin',
  username: 'amartin',
  role: 'technician',
  libraryRights: { procedures: true, ns1: true, references, knowledge: false },
});

beforeEach(() => {
  forgetDeskMemory();
  localStorage.clear();
  native.calls.length = 0;
  native.handlers = {};
  act(() => publishRights(user(false)));
});
afterEach(() => act(() => publishRights(null)));

const rows = () => screen.queryAllByRole('button', { name: /^INS-/ }).map((row) => row.querySelector('.procedure-row-reference')!.textContent);

describe('the page shown', () => {
  it('shows the cached catalogue, then synchronises and says it is verified', async () => {
    native.handlers = {
      procedure_catalog: () => catalogue([item('INS-313')], null),
      procedure_sync: () => catalogue([item('INS-313'), item('INS-402')]),
    };
    render(<ProceduresPage userId="u1" />);
    await screen.findByText('Catalogue vérifié lors de cette actualisation.');
    expect(native.calls).toEqual(['procedure_catalog', 'procedure_sync']);
    expect(screen.getByText(/^Catalogue signé · dernière vérification serveur : 01\/12\/2026/)).toBeInTheDocument();
    expect(screen.getByText('Publiés').parentElement).toHaveTextContent('2 Publiés');
  });

  it('does not synchronise again within 15 minutes, and says the copy is local only', async () => {
    native.handlers = { procedure_catalog: () => catalogue([item('INS-313')]), procedure_sync: () => catalogue([item('INS-313')]) };
    const first = render(<ProceduresPage userId="u1" />);
    await screen.findByText('Catalogue vérifié lors de cette actualisation.');
    first.unmount();
    native.calls.length = 0;
    render(<ProceduresPage userId="u1" />);
    await screen.findByText('Validité actuelle inconnue : copie locale uniquement.');
    await act(async () => undefined);
    expect(native.calls).toEqual(['procedure_catalog']);
  });

  it('never starts from another user’s remembered catalogue', async () => {
    native.handlers = { procedure_catalog: () => catalogue([item('INS-313')]), procedure_sync: () => catalogue([item('INS-313')]) };
    const first = render(<ProceduresPage userId="u1" />);
    await screen.findByText('Catalogue vérifié lors de cette actualisation.');
    first.unmount();
    let answer: (value: Catalogue) => void = () => undefined;
    native.handlers.procedure_catalog = () => new Promise<Catalogue>((resolve) => (answer = resolve));
    render(<ProceduresPage userId="u2" />);
    expect(rows()).toEqual([]);
    expect(screen.getByText('Aucun mode opératoire dans le catalogue')).toBeInTheDocument();
    await act(async () => answer(catalogue([])));
  });

  it('shows the failed synchronisation only when the entry is missing from the catalogue', async () => {
    native.handlers = { procedure_catalog: () => catalogue([item('INS-313')]), procedure_sync: failWith('Ce mode opératoire n’est pas disponible hors ligne') };
    const silent = render(<ProceduresPage userId="u1" />);
    await waitFor(() => expect(native.calls).toContain('procedure_sync'));
    await act(async () => undefined);
    expect(screen.queryByRole('alert')).toBeNull();
    silent.unmount();
    forgetDeskMemory();
    render(<ProceduresPage userId="u1" entry={{ revisionId: 'r-INS-999' }} />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Ce mode opératoire n’est pas disponible hors ligne');
    expect(rows()).toEqual(['INS-313']);
  });

  it('keeps the catalogue on screen when "Actualiser les versions" fails, and shows a warning when it succeeds', async () => {
    native.handlers = { procedure_catalog: () => catalogue([item('INS-313')]), procedure_sync: () => catalogue([item('INS-313')]) };
    render(<ProceduresPage userId="u1" />);
    await screen.findByText('Catalogue vérifié lors de cette actualisation.');
    native.handlers.procedure_sync = failWith('Réseau indisponible');
    fireEvent.click(screen.getByRole('button', { name: 'Actualiser les versions' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Réseau indisponible');
    expect(screen.getByText('Validité actuelle inconnue : copie locale uniquement.')).toBeInTheDocument();
    expect(rows()).toEqual(['INS-313']);
    native.handlers.procedure_sync = () => ({ ...catalogue([item('INS-313')]), warning: '1 mode opératoire n’a pas pu être rafraîchi.' });
    fireEvent.click(screen.getByRole('button', { name: 'Actualiser les versions' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('1 mode opératoire n’a pas pu être rafraîchi.');
    expect(screen.getByText('Catalogue vérifié lors de cette actualisation.')).toBeInTheDocument();
  });
});

describe('opening a procedure', () => {
  it('drives the gauge from the download events of that revision, then marks the row and forgets the update badge', async () => {
    localStorage.setItem(readingKey('u1'), JSON.stringify({ 'p-INS-313': 'A' }));
    let answer: (value: OpenedEntry) => void = () => undefined;
    native.handlers = {
      procedure_catalog: () => catalogue([item('INS-313', 'B')]),
      procedure_sync: () => catalogue([item('INS-313', 'B')]),
      procedure_open: () => new Promise<OpenedEntry>((resolve) => (answer = resolve)),
    };
    render(<ProceduresPage userId="u1" />);
    await screen.findByText('Catalogue vérifié lors de cette actualisation.');
    const row = screen.getByRole('button', { name: /^INS-313/ });
    expect(within(row).getByText('Mis à jour')).toBeInTheDocument();
    fireEvent.click(row);
    expect(await within(row).findByText('Téléchargement…')).toBeInTheDocument();
    act(() => native.listeners.get('procedures:download')!({ revisionId: 'r-OTHER', done: 1, total: 2 }));
    expect(within(row).getByText('Téléchargement…')).toBeInTheDocument();
    act(() => native.listeners.get('procedures:download')!({ revisionId: 'r-INS-313', done: 1, total: 3 }));
    expect(within(row).getByText('Téléchargement · 33 %')).toBeInTheDocument();
    await act(async () => answer(opened('INS-313', 'B', { pinned: true })));
    expect(await screen.findByText('INS-313 · VERSION B')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem(readingKey('u1'))!)).toEqual({ 'p-INS-313': 'B' });
    fireEvent.click(screen.getByRole('button', { name: /Catalogue/ }));
    const again = screen.getByRole('button', { name: /^INS-313/ });
    expect(within(again).getByText('Épinglé hors ligne')).toBeInTheDocument();
    expect(within(again).queryByText('Mis à jour')).toBeNull();
  });

  it('pins and unpins through the banner, and shows the reserved source without the references right', async () => {
    const source = { sha256: 'b'.repeat(64), pages: 2 };
    const withFigure = opened('INS-313', 'A', {
      document: { ...doc('INS-313'), source, sections: [{ id: 's', title: 'S', blocks: [{ id: 'f', kind: 'diagram', text: 'Figure 1', source: { page: 2 } }] }] },
    });
    native.handlers = {
      procedure_catalog: () => catalogue([item('INS-313')]),
      procedure_sync: () => catalogue([item('INS-313')]),
      procedure_open: () => withFigure,
      procedure_pin: (args) => ({ ...withFigure, pinned: args.pinned }),
    };
    render(<ProceduresPage userId="u1" entry={{ revisionId: 'r-INS-313' }} />);
    await screen.findByText('INS-313 · VERSION A');
    expect(screen.getByText('PDF source réservé : les figures qui dépendent de ce PDF nécessitent l’accès aux référentiels.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^PDF source · page/ })).toBeNull();
    expect(screen.getByText('Charger le PDF source pour afficher cette figure.')).toBeInTheDocument();
    expect(native.calls).not.toContain('procedure_source');
    fireEvent.click(screen.getByRole('button', { name: 'Garder hors ligne' }));
    expect(await screen.findByText('Conservé hors ligne')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Retirer l’épingle hors ligne' }));
    expect(await screen.findByText('Disponible hors ligne pendant 3 jours après la dernière ouverture')).toBeInTheDocument();
  });

  it('loads no source PDF and offers no source button once the source was purged', async () => {
    act(() => publishRights(user(true)));
    const purged = opened('INS-313', 'A', {
      sourceDeleted: true,
      document: { ...doc('INS-313'), source: { sha256: 'b'.repeat(64), pages: 2 }, sections: [{ id: 's', title: 'S', blocks: [{ id: 'f', kind: 'diagram', text: 'Figure 1', source: { page: 1 } }] }] },
    });
    native.handlers = { procedure_catalog: () => catalogue([item('INS-313')]), procedure_sync: () => catalogue([item('INS-313')]), procedure_open: () => purged };
    render(<ProceduresPage userId="u1" entry={{ revisionId: 'r-INS-313' }} />);
    await screen.findByText('INS-313 · VERSION A');
    await act(async () => undefined);
    expect(native.calls).not.toContain('procedure_source');
    expect(screen.queryByRole('button', { name: /^PDF source · page/ })).toBeNull();
  });
});

/** The palette's field, the shortcut pressed again until the page listens for it. */
const openPalette = (shortcut: { key: string; ctrlKey?: boolean; metaKey?: boolean }) =>
  waitFor(() => {
    const field = screen.queryByRole('textbox', { name: 'Aller à un mode opératoire' });
    if (field) return field;
    fireEvent.keyDown(window, shortcut);
    throw new Error('palette not open yet');
  });

describe('keys of the page', () => {
  it('opens the palette with Ctrl+K, lists INS-313 first for "ins 313", moves with the arrows and opens with Enter', async () => {
    native.handlers = {
      procedure_catalog: () => catalogue([item('INS-1313'), item('INS-313-2'), item('INS-313')]),
      procedure_sync: () => catalogue([item('INS-1313'), item('INS-313-2'), item('INS-313')]),
      procedure_open: (args) => opened(String(args.revisionId).slice(2)),
    };
    render(<ProceduresPage userId="u1" />);
    await screen.findByText('Catalogue vérifié lors de cette actualisation.');
    const field = await openPalette({ key: 'K', ctrlKey: true });
    fireEvent.change(field, { target: { value: 'ins 313' } });
    const options = () => within(screen.getByRole('listbox')).getAllByRole('option');
    expect(options().map((option) => option.querySelector('strong')!.textContent)).toEqual(['INS-313', 'INS-313-2']);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(options()[1]).toHaveAttribute('aria-selected', 'true');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await screen.findByText('INS-313-2 · VERSION A')).toBeInTheDocument();
    expect(screen.queryByRole('textbox', { name: 'Aller à un mode opératoire' })).toBeNull();
  });

  it('says when nothing matches, and Escape closes the palette', async () => {
    native.handlers = { procedure_catalog: () => catalogue([item('INS-313')]), procedure_sync: () => catalogue([item('INS-313')]) };
    render(<ProceduresPage userId="u1" />);
    await screen.findByText('Catalogue vérifié lors de cette actualisation.');
    const field = await openPalette({ key: 'k', metaKey: true });
    fireEvent.change(field, { target: { value: 'KVB' } });
    expect(screen.getByText('Aucun mode opératoire pour « KVB ».')).toBeInTheDocument();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('swallows Ctrl+P and Cmd+P', async () => {
    native.handlers = { procedure_catalog: () => catalogue([]), procedure_sync: () => catalogue([]) };
    render(<ProceduresPage userId="u1" />);
    await act(async () => undefined);
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
      const event = new KeyboardEvent('keydown', { key: 'p', cancelable: true, ...modifier });
      window.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
  });
});
