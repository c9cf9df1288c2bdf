// The glossary page over a small glossary: the page opened on an entry, the
// result bar and the pages of the table, the copy of a definition, and the
// editor's save, refusal and deletion through `glossary_request`.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, serve } from '../api/nativeDouble.testing';
import { InvokeError } from '../api/transport';
import type { Glossary } from './glossaryModel';
import { GlossaryPage } from './GlossaryPage';
import { glossaryStore } from './glossaryStore';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const entry = (id: string, term: string, definition: string) => ({ id, term, definition });
// 35 numbered terms after the three of interest: two pages of 30.
const glossary: Glossary = {
  revision: 'r1',
  entries: [
    entry('g-sjc', 'SJC', 'Sans joint, **court**\n- circuit de voie'),
    entry('g-a1', 'A', 'Annulation'),
    entry('g-a2', 'A', 'Autorisé'),
    ...Array.from({ length: 32 }, (_, index) => entry(`g-n${index}`, `N${String(index).padStart(2, '0')}`, `Numéro ${index}`)),
  ],
};

const resultBar = () => screen.getByRole('region', { name: 'Abréviations & désignations' });
const editor = () => screen.getByRole('dialog');

beforeEach(() => {
  glossaryStore.accept(glossary);
  vi.clearAllMocks();
});
afterEach(() => vi.useRealTimers());

describe('the glossary page', () => {
  it('opens on an entry: its term in the search, its rendered definition in the detail panel', () => {
    render(<GlossaryPage initialId="g-sjc" canEdit={false} />);
    expect(screen.getByRole('searchbox', { name: 'Rechercher dans le glossaire' })).toHaveValue('SJC');
    const detail = screen.getByRole('region', { name: 'SJC' });
    expect(within(detail).getByText('court').tagName).toBe('STRONG');
    expect(within(detail).getByRole('listitem')).toHaveTextContent('circuit de voie');
    expect(within(resultBar()).getByText('1 entrée sur 35')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Modifier' })).toBeNull();
    expect(screen.queryByRole('button', { name: /Ajouter un terme/ })).toBeNull();
  });

  it('pages the table by 30 and returns to the first page when a filter changes', () => {
    render(<GlossaryPage canEdit={false} />);
    expect(screen.getByText('35 entrées à explorer')).toBeInTheDocument();
    expect(within(resultBar()).getByText('35 entrées')).toBeInTheDocument();
    expect(within(resultBar()).getByText('1–30 / 35')).toBeInTheDocument();
    expect(within(resultBar()).getByText('Page 1 sur 2')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Page suivante' }));
    expect(within(resultBar()).getByText('31–35 / 35')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Page suivante' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'A', pressed: false }));
    expect(within(resultBar()).getByText('1–2 / 2')).toBeInTheDocument();
    expect(within(resultBar()).getAllByText('Plusieurs sens')).toHaveLength(2);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'signal' } });
    expect(screen.getByText('Aucune entrée trouvée')).toBeInTheDocument();
    expect(within(resultBar()).getByText('0 / 0')).toBeInTheDocument();
    expect(within(resultBar()).getByText('Page 1 sur 1')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Réinitialiser la recherche' }));
    expect(screen.getByRole('searchbox')).toHaveValue('');
    expect(screen.getByRole('button', { name: 'Tous' })).toHaveAttribute('aria-pressed', 'true');
    expect(within(resultBar()).getByText('35 entrées')).toBeInTheDocument();
  });

  it('copies the term and the plain definition, says "Copié" for a moment, and tells a refused copy', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new DOMException('denied', 'NotAllowedError'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<GlossaryPage initialId="g-sjc" canEdit={false} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copier la définition' })));
    expect(writeText).toHaveBeenCalledWith('SJC — Sans joint, court\n• circuit de voie');
    expect(screen.getByRole('button', { name: 'Copié' })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1800));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copier la définition' })));
    expect(screen.getByText('Copie indisponible. Vous pouvez sélectionner le texte.')).toBeInTheDocument();
  });
});

describe('the glossary editor', () => {
  it('saves an edited definition on the revision it started from and shows the entry saved', async () => {
    const saved = entry('g-sjc', 'SJC', 'Sans joint, court');
    serve({ glossary_request: () => ({ revision: 'r2', entries: [saved, ...glossary.entries.slice(1)] }) });
    render(<GlossaryPage initialId="g-sjc" canEdit />);
    fireEvent.click(screen.getByRole('button', { name: 'Modifier' }));
    fireEvent.change(within(editor()).getByLabelText('Sigle ou terme'), { target: { value: '  SJC ' } });
    fireEvent.change(within(editor()).getByLabelText('Définition'), { target: { value: 'Sans joint, court' } });
    await act(async () => fireEvent.click(within(editor()).getByRole('button', { name: 'Enregistrer' })));
    expect(calls('glossary_request')).toEqual([{ change: { action: 'save', entry: saved, baseRevision: 'r1' } }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent('Définition enregistrée. Le glossaire est à jour.');
    expect(screen.getByRole('searchbox')).toHaveValue('SJC');
    expect(within(screen.getByRole('region', { name: 'SJC' })).getByText('Sans joint, court')).toBeInTheDocument();
  });

  it('keeps the entry in the editor and tells the refusal when the glossary changed meanwhile', async () => {
    const conflict = 'Le glossaire a changé. Actualisez puis reprenez votre modification.';
    serve({
      glossary_request: () => {
        throw new InvokeError(conflict, 'Validation');
      },
    });
    render(<GlossaryPage initialId="g-a1" canEdit />);
    fireEvent.click(screen.getByRole('button', { name: 'Modifier' }));
    fireEvent.change(within(editor()).getByLabelText('Définition'), { target: { value: 'Annulation de l’itinéraire' } });
    await act(async () => fireEvent.click(within(editor()).getByRole('button', { name: 'Enregistrer' })));
    expect(within(editor()).getByRole('alert')).toHaveTextContent(conflict);
    expect(within(editor()).getByLabelText('Définition')).toHaveValue('Annulation de l’itinéraire');
    expect(within(editor()).getByRole('button', { name: 'Enregistrer' })).toBeEnabled();
    expect(glossaryStore.current()).toEqual(glossary);
  });

  it('asks before a deletion and sends the whole entry', async () => {
    serve({ glossary_request: () => ({ revision: 'r2', entries: glossary.entries.slice(1) }) });
    render(<GlossaryPage initialId="g-sjc" canEdit />);
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    expect(within(editor()).getByRole('heading')).toHaveTextContent('Supprimer « SJC » ?');
    expect(within(editor()).getByText('Cette entrée sera retirée du glossaire partagé.')).toBeInTheDocument();
    await act(async () => fireEvent.click(within(editor()).getByRole('button', { name: 'Confirmer la suppression' })));
    expect(calls('glossary_request')).toEqual([{ change: { action: 'delete', entry: glossary.entries[0], baseRevision: 'r1' } }]);
    expect(screen.getByRole('status')).toHaveTextContent('Entrée supprimée du glossaire.');
    expect(screen.queryByRole('region', { name: 'SJC' })).toBeNull();
  });

  it('toggles a mark with Ctrl and its key on the selection, which stays on the marked text', () => {
    render(<GlossaryPage initialId="g-a1" canEdit />);
    fireEvent.click(screen.getByRole('button', { name: 'Modifier' }));
    const field = within(editor()).getByLabelText<HTMLTextAreaElement>('Définition');
    field.setSelectionRange(0, 4);
    fireEvent.keyDown(field, { key: 'i', ctrlKey: true });
    expect(field).toHaveValue('*Annu*lation');
    expect([field.selectionStart, field.selectionEnd]).toEqual([1, 5]);
    fireEvent.keyDown(field, { key: 'B', metaKey: true });
    expect(field).toHaveValue('***Annu***lation');
    fireEvent.keyDown(field, { key: 'b', ctrlKey: true, altKey: true });
    fireEvent.keyDown(field, { key: 'i', ctrlKey: true });
    expect(field).toHaveValue('**Annu**lation');
    fireEvent.click(within(editor()).getByRole('button', { name: 'Liste à puces' }));
    expect(field).toHaveValue('- **Annu**lation');
  });

  it('refuses to save an empty term or definition, and disables the editor while a request runs', async () => {
    let answer: (value: unknown) => void = () => undefined;
    serve({ glossary_request: () => new Promise((resolve) => (answer = resolve)) });
    render(<GlossaryPage canEdit />);
    fireEvent.click(screen.getByRole('button', { name: /Ajouter un terme/ }));
    const save = within(editor()).getByRole('button', { name: 'Enregistrer' });
    expect(save).toBeDisabled();
    fireEvent.change(within(editor()).getByLabelText('Sigle ou terme'), { target: { value: 'ZEP' } });
    fireEvent.change(within(editor()).getByLabelText('Définition'), { target: { value: '   ' } });
    expect(save).toBeDisabled();
    fireEvent.change(within(editor()).getByLabelText('Définition'), { target: { value: 'Zone élémentaire de protection' } });
    fireEvent.click(save);
    // A new entry first reads the glossary again.
    expect(calls('glossary_request')).toEqual([{ change: null }]);
    expect(within(editor()).getByRole('button', { name: 'Enregistrement…' })).toBeDisabled();
    expect(within(editor()).getByLabelText('Sigle ou terme')).toBeDisabled();
    expect(screen.getByRole('button', { name: /Actualiser/, hidden: true })).toBeDisabled();
    await act(async () => answer(glossary));
  });
});
