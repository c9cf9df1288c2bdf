import { describe, expect, it, vi } from 'vitest';
import { InvokeError } from '../api/transport';
import builtin from './builtinGlossary.json';
import { builtinGlossary, checkedGlossary, GLOSSARY_INVALID, type Glossary } from './glossaryModel';
import { createGlossaryStore, ENTRY_EXISTS, GLOSSARY_STORAGE_KEY, glossaryFailureText, UPDATE_FAILED } from './glossaryStore';

const entry = (id: string, term: string, definition: string) => ({ id, term, definition });
const held: Glossary = { schema: 1, revision: '7', entries: [entry('g-1', 'SJC', 'Sans joint, court (circuit de voie)')] };

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: vi.fn((key: string, value: string) => void items.set(key, value)),
  };
}

/** A request whose answers the test gives one by one, in the order the calls were made. */
function pendingRequests() {
  const calls: { change: unknown; answer: (value: unknown) => void; refuse: (failure: unknown) => void }[] = [];
  const request = (change: unknown) =>
    new Promise<unknown>((resolve, reject) => {
      calls.push({ change, answer: resolve, refuse: reject });
    });
  return { calls, request };
}

describe('the glossary check', () => {
  const many = Array.from({ length: 10_001 }, (_, index) => entry(`e${index}`, `T${index}`, 'd'));
  it.each([
    ['no object', ['revision']],
    ['a revision that is not text', { revision: 7, entries: [] }],
    ['entries that are no list', { revision: '1', entries: {} }],
    ['10 001 entries', { revision: '1', entries: many }],
    ['an entry without a definition', { revision: '1', entries: [entry('a', 'A', 'x'), entry('b', 'B', '')] }],
    ['an entry without an id', { revision: '1', entries: [{ term: 'A', definition: 'x' }] }],
    ['a term that is not text', { revision: '1', entries: [{ id: 'a', term: 5, definition: 'x' }] }],
  ])('refuses %s', (_, value) => {
    expect(() => checkedGlossary(value)).toThrow(GLOSSARY_INVALID);
  });

  it('keeps 10 000 entries, the schema when it is a number, and only the three members of each entry', () => {
    const answer = { schema: 2, revision: '9', entries: [...many.slice(0, 9_999), { ...entry('x', 'X', 'y'), note: 'dropped' }], extra: true };
    const glossary = checkedGlossary(answer);
    expect(glossary.entries).toHaveLength(10_000);
    expect(glossary.entries.at(-1)).toEqual(entry('x', 'X', 'y'));
    expect(glossary).not.toHaveProperty('extra');
    expect(glossary.schema).toBe(2);
    expect(checkedGlossary({ schema: '2', revision: '9', entries: [] })).not.toHaveProperty('schema');
  });
});

describe('the built-in copy', () => {
  it('lists every term of the shipped list with ids g-002 to g-350 without gaps, in order', () => {
    expect(builtin.schema).toBe(1);
    expect(builtin.revision).toBe('2026-10-01');
    builtin.entries.forEach((item, index) => expect(item.id).toBe(`g-${String(index + 2).padStart(3, '0')}`));
    expect(builtin.entries.at(-1)).toEqual(entry('g-350', 'ZEP', 'Zone élémentaire de protection'));
  });

  it('offers only the entries that have a definition, each one valid', () => {
    const glossary = builtinGlossary();
    expect(() => checkedGlossary(glossary)).not.toThrow();
    expect(glossary.entries.filter((item) => item.term === 'A').map((item) => item.definition)).toEqual(['Annulation', 'Autorisé', 'Avertissement']);
    expect(glossary.entries.find((item) => item.term === '(A)')?.id).toBe('g-002');
    expect(glossary.entries.some((item) => item.term === 'D')).toBe(false);
  });
});

describe('the glossary store', () => {
  it('starts from the kept copy, or from the built-in copy when the kept one is missing, unreadable or refused', () => {
    const request = vi.fn();
    expect(createGlossaryStore(() => memoryStorage({ [GLOSSARY_STORAGE_KEY]: JSON.stringify(held) }), request).current()).toEqual(held);
    for (const kept of [undefined, '{"revision":', JSON.stringify({ revision: '3', entries: [entry('a', 'A', '')] })]) {
      const storage = memoryStorage(kept === undefined ? {} : { [GLOSSARY_STORAGE_KEY]: kept });
      expect(createGlossaryStore(() => storage, request).current()).toEqual(builtinGlossary());
    }
    expect(createGlossaryStore(() => undefined, request).current()).toEqual(builtinGlossary());
  });

  it('keeps and announces an accepted glossary, and leaves the current one in place after a refusal', () => {
    const storage = memoryStorage();
    const store = createGlossaryStore(() => storage, vi.fn());
    const told = vi.fn();
    store.subscribe(told);
    store.accept(held);
    expect(store.current()).toEqual(held);
    expect(JSON.parse(storage.items.get(GLOSSARY_STORAGE_KEY)!)).toEqual(held);
    expect(told).toHaveBeenCalledTimes(1);
    expect(() => store.accept({ revision: '8', entries: [entry('a', 'A', '')] })).toThrow(GLOSSARY_INVALID);
    expect(store.current()).toEqual(held);
    expect(told).toHaveBeenCalledTimes(1);
  });

  it('accepts a glossary when the storage refuses to keep it', () => {
    const storage = memoryStorage();
    storage.setItem.mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const store = createGlossaryStore(() => storage, vi.fn());
    expect(store.accept(held)).toEqual(held);
    expect(store.current()).toEqual(held);
  });

  it('drops the answer of a refresh when an edit was accepted while it ran', async () => {
    const { calls, request } = pendingRequests();
    const store = createGlossaryStore(() => memoryStorage(), request);
    const refreshing = store.refresh();
    const edited = { revision: '8', entries: [entry('g-1', 'SJC', 'Édité')] };
    const saving = store.submit({ action: 'save', entry: edited.entries[0], baseRevision: '7', isNew: false });
    expect(calls.map((call) => call.change)).toEqual([null, { action: 'save', entry: edited.entries[0], baseRevision: '7' }]);
    calls[1].answer(edited);
    await saving;
    calls[0].answer(held);
    expect(await refreshing).toEqual(edited);
    expect(store.current()).toEqual(edited);
  });

  it('refreshes before saving a new entry: a known id is refused unsent, else the refreshed revision is the base', async () => {
    const { calls, request } = pendingRequests();
    const store = createGlossaryStore(() => memoryStorage(), request);
    const known = store.submit({ action: 'save', entry: entry('g-1', 'SJC', 'Autre'), baseRevision: '1', isNew: true });
    calls[0].answer(held);
    await expect(known).rejects.toThrow(ENTRY_EXISTS);
    expect(calls).toHaveLength(1);

    const fresh = entry('new-id', 'ZEP', 'Zone élémentaire de protection');
    const saving = store.submit({ action: 'save', entry: fresh, baseRevision: '1', isNew: true });
    calls[1].answer({ ...held, revision: '9' });
    await vi.waitFor(() => expect(calls).toHaveLength(3));
    expect(calls[2].change).toEqual({ action: 'save', entry: fresh, baseRevision: '9' });
    calls[2].answer({ revision: '10', entries: [...held.entries, fresh] });
    expect((await saving).revision).toBe('10');
  });

  it('keeps the glossary when the service refuses an edit', async () => {
    const { calls, request } = pendingRequests();
    const store = createGlossaryStore(() => memoryStorage(), request);
    store.accept(held);
    const conflict = new InvokeError('Le glossaire a changé. Actualisez puis reprenez votre modification.', 'Validation');
    const saving = store.submit({ action: 'delete', entry: held.entries[0], baseRevision: '6', isNew: false });
    calls[0].refuse(conflict);
    await expect(saving).rejects.toBe(conflict);
    expect(store.current()).toEqual(held);
  });
});

describe('the failure text', () => {
  it.each([
    ['a refusal of the program', new InvokeError('Glossaire central indisponible. Réessayez avec une connexion.', 'Validation'), 'Glossaire central indisponible. Réessayez avec une connexion.'],
    ['a blank refusal', new InvokeError('  ', 'Validation'), UPDATE_FAILED],
    ['a refusal of the shell without a code', new InvokeError('Bad Gateway', null), UPDATE_FAILED],
    ['an engine error', new TypeError('Failed to fetch'), UPDATE_FAILED],
    ['the glossary check', (() => { try { checkedGlossary(null); } catch (failure) { return failure; } })(), GLOSSARY_INVALID],
    ['a plain message object', { message: 'Session modifiée' }, 'Session modifiée'],
    ['nothing', undefined, UPDATE_FAILED],
  ])('shows %s', (_, failure, text) => {
    expect(glossaryFailureText(failure)).toBe(text);
  });
});
