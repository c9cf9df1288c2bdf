import { describe, expect, it, vi } from 'vitest';
import { InvokeError } from '../api/transport';
import { buildDiscussion, ContextError, questionCounter, questionTooLong, type ListedReference, type Turn } from './conversation';
import { Aborted, openingOf, searchSources, singleRun, type OpeningCalls, type SourceCalls } from './sources';

const reference = (id: string, extra: Partial<ListedReference> = {}): ListedReference => ({
  id,
  number: 'IN 100',
  title: 'Entretien',
  version: 'A',
  sha256: 'a'.repeat(64),
  published: true,
  pages: 3,
  ...extra,
});
const EMPTY = { documents: [], turns: [] };

describe('discussion context', () => {
  const turn = (id: number, extra: Partial<Turn> = {}): Turn => ({
    id,
    question: `q${id}`,
    status: 'complete',
    attempt: 'x',
    scope: '',
    scopeEpoch: 1,
    response: { answer: { text: `réponse ${id}`, citations: [] }, passages: [], model: 'central' },
    ...extra,
  });

  it('keeps the last 6 turns of the scope epoch, complete, not greetings, answers cut to 800 bytes', () => {
    const turns = [
      turn(1),
      turn(2),
      turn(3, { scopeEpoch: 0 }),
      turn(4, { response: { answer: { text: 'Bonjour', citations: [] }, passages: [], model: 'accueil' } }),
      turn(5, { status: 'error' }),
      turn(6, { response: { answer: { text: 'é'.repeat(500), citations: [] }, passages: [] } }),
      turn(7),
      turn(8),
    ];
    const { turns: sent, documents } = buildDiscussion({ kind: 'all', selection: [] }, null, turns, 1);
    expect(documents).toEqual([]);
    expect(sent.map((entry) => entry.question)).toEqual(['q6', 'q7', 'q8']);
    expect(sent[0].answer).toBe('é'.repeat(400));
  });

  it('sends the selected official references without their prefix', () => {
    const context = buildDiscussion({ kind: 'selection', selection: [reference('official-f-1')] }, null, [], 0);
    expect(context.documents).toEqual([{ fileId: 'f-1', sourceHash: 'a'.repeat(64), version: 'A' }]);
  });

  it.each([
    [{ kind: 'opened' as const, selection: [] }, null, 'Aucun référentiel ouvert pendant cette session.'],
    [{ kind: 'selection' as const, selection: [] }, null, 'Sélectionnez au moins un référentiel.'],
    [{ kind: 'opened' as const, selection: [] }, reference('local-1'), 'Seuls les référentiels publiés autorisés peuvent être envoyés au moteur central.'],
    [{ kind: 'selection' as const, selection: [reference('official-2', { published: false })] }, null, 'Seuls les référentiels publiés autorisés peuvent être envoyés au moteur central.'],
  ])('refuses a scope without a usable reference (%#)', (scope, opened, message) => {
    expect(() => buildDiscussion(scope, opened, [], 0)).toThrow(new ContextError(message));
  });

  it('counts a question in characters and in bytes', () => {
    const accented = 'é'.repeat(150);
    expect(questionTooLong(accented)).toBe(true);
    expect(questionCounter(accented)).toBe('');
    const long = 'é'.repeat(160);
    expect(questionCounter(long)).toBe(
      '160/200 caractères — Question trop longue pour le service : raccourcissez-la avant l’envoi (les caractères accentués comptent davantage).',
    );
    expect(questionCounter('a'.repeat(170))).toBe('170/200 caractères');
    expect(questionTooLong(` ${'a'.repeat(199)} `)).toBe(true);
    expect(questionTooLong(`${'a'.repeat(198)}  `.trim())).toBe(false);
  });
});

describe('source search', () => {
  const hit = (fileId: string, page: number, extra: Record<string, unknown> = {}) => ({
    fileId,
    page,
    text: `texte ${fileId} ${page}`,
    block: { bounds: [1, 2, 3, 4], method: 'ocr' },
    coverage: { sourceSha: 'a'.repeat(64), pages: [1, 2] },
    ...extra,
  });
  const calls = (extra: Partial<SourceCalls> = {}): SourceCalls => ({
    zorvinSearch: async () => {
      throw new InvokeError('Recherche centrale indisponible', 'Validation');
    },
    localSearch: async () => ({ results: [] }),
    reference: async (id) => reference(id),
    ...extra,
  });

  it('reads the central passages and their heading', async () => {
    const found = await searchSources(' signal ', new AbortController().signal, EMPTY, calls({
      zorvinSearch: async (query) => {
        expect(query).toBe('signal');
        return {
          version: '12',
          mode: 'hybrid',
          coverage: { pagesIndexed: 10, pagesTotal: 20, embeddedPassages: 5, passages: 8, partial: true },
          passages: [{ number: 'IN 1', version: 'B', proof: { fileId: 'f-1', sourceSha: 'b'.repeat(64), page: 4, bounds: [0, 0, 5, 5], text: 'Le signal', method: 'native' } }],
        };
      },
    }));
    expect(found.message).toBe(
      'Corpus central 12 · recherche hybride · 20 passages au maximum. 10 / 20 pages indexées ; 5 / 8 passages encodés. Couverture partielle. Passages à vérifier dans leur contexte.',
    );
    expect(found.passages).toEqual([{ fileId: 'f-1', number: 'IN 1', version: 'B', sourceHash: 'b'.repeat(64), page: 4, box: [0, 0, 5, 5], text: 'Le signal', method: 'native', remote: true }]);
  });

  it('falls back on the local indexes, keeping covered pages of published editions among the first 8 results', async () => {
    const reference_ = vi.fn<SourceCalls['reference']>(async (id) => reference(id, id === 'official-retired' ? { published: false } : {}));
    const results = [
      hit('official-a', 1),
      hit('official-a', 3),
      hit('official-retired', 1),
      hit('official-a', 2, { coverage: { sourceSha: 'c'.repeat(64), pages: [2] } }),
      hit('official-a', 2, { block: undefined }),
      hit('official-b', 2, { text: 'x'.repeat(4100) }),
      hit('official-c', 1),
      hit('official-c', 2),
      hit('official-d', 1),
    ];
    const found = await searchSources('signal', new AbortController().signal, EMPTY, calls({ localSearch: async () => ({ results }), reference: reference_ }));
    expect(found.message).toBe('Recherche centrale indisponible. Repli sur les seuls index locaux autorisés. Passages à vérifier dans leur contexte.');
    expect(found.passages.map((passage) => [passage.fileId, passage.page, passage.remote])).toEqual([
      ['official-a', 1, false],
      ['official-b', 2, false],
      ['official-c', 1, false],
      ['official-c', 2, false],
    ]);
    expect(found.passages[1].text).toHaveLength(4000);
    expect(reference_.mock.calls.map(([id, remote]) => [id, remote])).toEqual([
      ['official-a', false],
      ['official-retired', false],
      ['official-b', false],
      ['official-c', false],
    ]);
  });

  it('answers a memo question without searching, unless the context holds something', async () => {
    const zorvinSearch = vi.fn(async () => ({ passages: [] }));
    const memo = await searchSources('ZUG-S 12p : couleur du conducteur 10 ?', new AbortController().signal, EMPTY, calls({ zorvinSearch }));
    expect(memo).toEqual({ message: 'ZUG-S 12p — Épanouissement câbles\nPaire 5 · Conducteur 10 : Bleu', passages: [] });
    expect(zorvinSearch).not.toHaveBeenCalled();
    await searchSources('ZUG-S 12p', new AbortController().signal, { documents: [], turns: [{ question: 'q', answer: 'a' }] }, calls({ zorvinSearch }));
    expect(zorvinSearch).toHaveBeenCalledOnce();
  });

  it('says when nothing is found, and stops once aborted', async () => {
    const none = await searchSources('x', new AbortController().signal, EMPTY, calls());
    expect(none.message).toBe('Recherche centrale indisponible. Repli sur les seuls index locaux autorisés. Aucun passage trouvé. Précisez votre recherche ou actualisez les référentiels.');
    const controller = new AbortController();
    const localSearch = vi.fn(async () => ({ results: [hit('official-a', 1)] }));
    const stopped = searchSources('x', controller.signal, EMPTY, calls({ localSearch, zorvinSearch: async () => (controller.abort(), Promise.reject(new Error('x'))) }));
    await expect(stopped).rejects.toBeInstanceOf(Aborted);
    expect(localSearch).not.toHaveBeenCalled();
  });
});

describe('source opening', () => {
  const passage = { fileId: 'f-1', version: 'A', sourceHash: 'a'.repeat(64), page: 2, bounds: [10, 20, 30, 40], text: 'Le signal', method: 'native' };
  const setup = (readings: (ListedReference | Error)[], extra: Partial<OpeningCalls> = {}) => {
    const said: string[] = [];
    const calls: OpeningCalls = {
      reference: vi.fn(async () => {
        const next = readings.shift()!;
        if (next instanceof Error) throw next;
        return next;
      }),
      sync: vi.fn(async () => null),
      say: (message) => said.push(message),
      current: () => true,
      ...extra,
    };
    return { calls, said };
  };

  it('opens the matching edition at once', async () => {
    const { calls, said } = setup([reference('official-f-1')]);
    expect(await openingOf(passage, true, calls)).toMatchObject({ page: 2, bounds: [10, 20, 30, 40], located: true, reference: { id: 'official-f-1' } });
    expect(calls.sync).not.toHaveBeenCalled();
    expect(said).toEqual(['', '']);
  });

  it('synchronises the library once for a remote passage not yet known, then opens it', async () => {
    const { calls, said } = setup([new InvokeError('Source non synchronisée. Mettez à jour la bibliothèque officielle, puis réessayez.', 'Storage'), reference('official-f-1')]);
    expect(await openingOf(passage, true, calls)).toMatchObject({ page: 2 });
    expect(calls.sync).toHaveBeenCalledOnce();
    expect(vi.mocked(calls.reference).mock.calls).toEqual([
      ['f-1', true],
      ['f-1', true],
    ]);
    expect(said).toContain('Actualisation du catalogue pour ouvrir la source…');
  });

  it.each([
    [[reference('official-f-1', { pages: 1 })], passage, 'Page source invalide.'],
    [[reference('official-f-1')], { ...passage, page: 2.5 }, 'Page source invalide.'],
    [[reference('official-f-1', { sha256: 'b'.repeat(64) }), reference('official-f-1', { sha256: 'b'.repeat(64) })], passage, 'Cette édition a changé ou a été retirée. Actualisez les sources avant de l’ouvrir.'],
    [[new InvokeError('Référence historique introuvable.', 'Validation'), new InvokeError('Référence historique introuvable.', 'Validation')], passage, 'Référence introuvable.'],
  ])('refuses what it cannot open (%#)', async (readings, shown, message) => {
    const { calls } = setup(readings as (ListedReference | Error)[]);
    await expect(openingOf(shown, true, calls)).rejects.toThrow(message);
  });

  it('passes on any other refusal of a local opening without synchronising', async () => {
    const { calls } = setup([new InvokeError('Source non synchronisée.', 'Storage')]);
    await expect(openingOf(passage, false, calls)).rejects.toThrow('Source non synchronisée.');
    expect(calls.sync).not.toHaveBeenCalled();
  });

  it('opens the page without bounds and says so', async () => {
    const { calls, said } = setup([reference('official-f-1')]);
    expect(await openingOf({ ...passage, bounds: [0, 0, 0, 0] }, false, calls)).toMatchObject({ located: false });
    expect(said.at(-1)).toBe('Localisation précise indisponible ; ouverture de la page source.');
  });

  it('does nothing more once the page moved on', async () => {
    let current = true;
    const { calls } = setup([reference('official-f-1', { sha256: 'b'.repeat(64) })], { current: () => current, sync: vi.fn(async () => (current = false)) });
    expect(await openingOf(passage, true, calls)).toBeNull();
    expect(calls.reference).toHaveBeenCalledOnce();
  });

  it('runs one synchronisation for openings that wait together', async () => {
    let finish: () => void = () => undefined;
    const run = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const sync = singleRun(run);
    const both = Promise.all([sync(), sync()]);
    finish();
    await both;
    expect(run).toHaveBeenCalledOnce();
    const again = sync();
    finish();
    await again;
    expect(run).toHaveBeenCalledTimes(2);
  });
});
