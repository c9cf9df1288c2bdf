import { describe, expect, it, vi } from 'vitest';
import type { Ns1Overview } from '../api/ns1';
import type { SymbolIndex } from '../ns1/symbolIndex';
import { greetingAnswer, memoAnswer, ns1Answer, procedureAnswer, type Ns1Reader, type ProcedureSearch } from './localAnswers';

describe('greeting answer', () => {
  it.each([
    ['Bonjour', 'Bonjour ! Je suis Z.O.R.V.I.N'],
    ['  salut !', 'Bonjour ! Je suis Z.O.R.V.I.N'],
    ['En français ça ?', 'Souhaitez-vous la traduction du nom Z.O.R.V.I.N'],
    ['Que veut dire Z.O.R.V.I.N ?', 'Z.O.R.V.I.N est le nom'],
    ['Ça veut dire quoi ?', 'Z.O.R.V.I.N est le nom'],
    ['Qui es-tu ?', 'Z.O.R.V.I.N est le nom'],
  ])('answers %j', (question, start) => {
    const answer = greetingAnswer(question);
    expect(answer?.model).toBe('accueil');
    expect(answer?.answer.text.startsWith(start)).toBe(true);
  });

  it('gives the role except when the meaning is asked in French', () => {
    expect(greetingAnswer('qui es tu')?.answer.text).toContain('assistant documentaire ferroviaire');
    expect(greetingAnswer('qui es tu en français')?.answer.text).not.toContain('assistant documentaire ferroviaire');
  });

  it.each(['Bonjour Zorvin', 'bonjour, quelle est la désignation du relais ?', 'ça'])('leaves %j to the other answers', (question) => {
    expect(greetingAnswer(question)).toBeNull();
  });
});

describe('cable-colour memo answer', () => {
  it.each([
    ['ZUG-S 12p : couleur du conducteur 10 ?', 'answered', 'ZUG-S 12p — Épanouissement câbles\nPaire 5 · Conducteur 10 : Bleu'],
    ['Quels nombres de paires existent pour un ZPGU ?', 'clarification_required', 'ZPGU : variantes disponibles 1p, 2p, 4p, 7p, 14p, 21p, 28p, 56p. Précisez le nombre de paires pour consulter les couleurs.'],
    [
      'épanouissement complet du ZUT-S 2 paires',
      'answered',
      'ZUT-S 2p — Épanouissement câbles\nPaire 1 · Conducteur 1 : Incolore\nPaire 1 · Conducteur 2 : Noir\nPaire 2 · Conducteur 3 : Jaune\nPaire 2 · Conducteur 4 : Bleu',
    ],
    ['ZUG-S ou ZPAU 6p ?', 'clarification_required', 'Précisez un seul type de câble : ZUG-S, ZPAU.'],
    ['code couleur des câbles', 'clarification_required', 'Précisez un seul type de câble : ZUG-S, ZUT-S, ZPGU, ZPFU, ZPAU.'],
    ['ZUG-S 6p et 12p', 'clarification_required', 'Précisez une seule variante ZUG-S : 1p, 3p, 6p, 12p, 28p.'],
    ['Z UT S 4p conducteur 1', 'clarification_required', 'ZUT-S 4p n’est pas présent dans le mémo. Variantes disponibles : 2p, 6p, 12p.'],
    ['ZUG-S 6p conducteur 2 et paire 3', 'clarification_required', 'Précisez un seul conducteur ou une seule paire par question.'],
    ['ZUG-S 6p', 'clarification_required', 'Précisez un conducteur, une paire, une couleur ou demandez l’épanouissement complet du ZUG-S 6p.'],
    ['ZUG-S 3p paire n°2', 'answered', 'ZUG-S 3p — Épanouissement câbles\nPaire 2 · Conducteur 3 : Blanc\nPaire 2 · Conducteur 4 : Bleu'],
    ['ZUG-S 6p conducteurs marron', 'answered', 'ZUG-S 6p — Épanouissement câbles\nPaire 4 · Conducteur 8 : Marron'],
    ['ZPFU 1p conducteur 5', 'clarification_required', 'Aucune correspondance dans le mémo pour ZPFU 1p (2 conducteurs).'],
    ['ZUG–S 1p conducteur 2', 'answered', 'ZUG-S 1p — Épanouissement câbles\nPaire 1 · Conducteur 2 : Noir'],
  ])('answers %j', (question, status, text) => {
    const answer = memoAnswer(question);
    expect(answer).toMatchObject({ model: 'memo-local-v1', answer: { status, text, citations: [] }, passages: [], memoSource: { id: 'cable-expansion', title: 'Épanouissement câbles' } });
  });

  it.each(['Que signifie CDV ?', 'couleur du signal carré', 'zugs12p'])('is not the memo for %j', (question) => {
    expect(memoAnswer(question)).toBeNull();
  });
});

describe('NS1 catalogue answer', () => {
  const published = (revision = 1): Ns1Overview => ({
    versions: [{ id: 'v2', edition: 'E', file: '', sha: '', revision, extractionRevision: 1, status: 'published', created: '', policy: null, source: null }],
    active: 'v2',
    canValidate: false,
    families: [],
  });
  const row = (id: string, designation: string, code: string, mark: string, version = 'v2', states = ['value', 'value', 'value']) => ({
    id,
    version,
    row: { cells: [designation, code, mark], states },
  });
  const reader = (rows: unknown[], extra: Partial<Ns1Reader> = {}): Ns1Reader => ({
    overview: vi.fn(async () => published()),
    rows: async () => rows,
    catalogueSymbols: async () => new Map(),
    manualSymbols: async () => null,
    ...extra,
  });

  it.each([
    ['Quelle est la désignation du relais NS1-C 24 ?', [row('r1', 'Relais PFCO5 temporisé', 'N.S.1 C24', 'K1')], 'Dans le catalogue NS1, la désignation de N.S.1 C24 est « Relais PFCO5 temporisé ».'],
    ['Désignation NS1 de relais pfc05 temporisé', [row('r1', 'PFCO5  Temporisé', 'NS1-C24', 'K1')], 'Dans le catalogue NS1, la désignation NS1 de PFCO5  Temporisé est « NS1-C24 ».'],
    [
      'désignation de NS1 C24',
      [row('r1', 'Relais A', 'NS1 C24', 'K1'), row('r2', 'Relais B', 'NS1-C24', 'K2'), row('r3', 'Autre', 'NS1-C24', 'K3', 'v1')],
      'Le catalogue NS1 contient plusieurs désignations pour NS1 C24 :\n• Repère K1 : Relais A\n• Repère K2 : Relais B\nPrécisez le repère souhaité ou consultez les fiches.',
    ],
    [
      'désignation de NS1 C24',
      [row('r1', 'Relais A', 'NS1 C24', 'K1'), row('r2', '', 'NS1-C24', 'K2', 'v2', ['empty', 'value', 'value'])],
      'La désignation de NS1 C24 n’est pas entièrement renseignée dans le catalogue NS1. Consultez les fiches.',
    ],
  ])('answers %j from the active version only', async (question, rows, text) => {
    const answer = await ns1Answer(question, reader(rows));
    expect(answer?.answer.text).toBe(text);
    expect(answer?.model).toBe('catalogue-ns1');
    expect(answer?.ns1Sources?.every((source) => source.version === 'v2')).toBe(true);
  });

  const index = (records: [string, string | null, boolean, string[]][]): SymbolIndex =>
    new Map(
      records.map(([key, symbol, conflict, designations]) => [
        key,
        { symbol, conflict, sources: designations.map((designation) => ({ designation, symbol: symbol ?? '', page: 1, manufacturer: '', bounds: [0, 0, 1, 1] as [number, number, number, number], file: 'f', sha256: 's', edition: '2021' })) },
      ]),
    );

  it.each([
    [index([['NS1C24', 'Q6', false, ['NS1 C24']]]), null, 'Le symbole de NS1 C24 est Q6 (source : MT02438, édition 2021).'],
    [index([['NS1C24', null, true, ['NS1-C24']]]), null, 'Plusieurs symboles correspondent à NS1 C24. Consultez les fiches et leurs sources pour les distinguer.'],
    [new Map(), { entries: [{ version: 'v2', rowId: 'r1', symbol: 'Q7' }] }, 'Le symbole renseigné pour NS1 C24 est Q7 (complément administrateur du catalogue NS1).'],
  ])('answers the symbol from the sheets first, then from the administrators (%#)', async (symbols, manual, text) => {
    const answer = await ns1Answer('Quel est le symbole du relais NS1 C24 ?', reader([row('official-r1', 'Relais', 'NS1 C24', 'K1', 'official-v2')], {
      overview: async () => ({ ...published(), versions: [{ ...published().versions[0], id: 'official-v2' }], active: 'official-v2' }),
      catalogueSymbols: async () => symbols,
      manualSymbols: async () => manual,
    }));
    expect(answer?.answer.text).toBe(text);
  });

  it('gives nothing for a row without any symbol', async () => {
    expect(await ns1Answer('symbole de NS1 C24', reader([row('r1', 'Relais', 'NS1 C24', 'K1')]))).toBeNull();
  });

  it('gives nothing when the catalogue changes between the reads', async () => {
    const overview = vi.fn<() => Promise<Ns1Overview>>().mockResolvedValueOnce(published(1)).mockResolvedValueOnce(published(2));
    expect(await ns1Answer('désignation de NS1 C24', reader([row('r1', 'Relais A', 'NS1 C24', 'K1')], { overview }))).toBeNull();
  });

  it('gives nothing without a published active version, or for another question', async () => {
    const draft = { ...published(), versions: [{ ...published().versions[0], status: 'draft' }] };
    expect(await ns1Answer('désignation de NS1 C24', reader([row('r1', 'Relais A', 'NS1 C24', 'K1')], { overview: async () => draft }))).toBeNull();
    expect(await ns1Answer('Que signifie CDV ?', reader([]))).toBeNull();
  });
});

describe('procedure answer', () => {
  const item = { reference: 'MO 12', version: '3', text: 'Couper le disjoncteur.', graphConditions: ['Uniquement si A', 'B'], revisionId: 'rev', blockId: 'b1' };

  it('falls back on the local search when the signed search fails or finds nothing', async () => {
    for (const remote of [() => Promise.reject(new Error('hors ligne')), async () => ({ items: [] })]) {
      const search = vi.fn<ProcedureSearch>(async (command) => (command === 'procedure_remote_search' ? remote() : { checkedAt: null, items: [item] }));
      const answer = await procedureAnswer('disjoncteur', search);
      expect(answer?.model).toBe('modes-operatoires-sources');
      expect(answer?.answer.text).toBe(
        'Extraits de modes opératoires publiés, issus de la recherche signée ou du catalogue local (dernière vérification : inconnue). La validité actuelle reste à vérifier. Ces extraits ne constituent ni une validation de mesure ni une autorisation d’intervention.\n\n[1] MO 12 · version 3\nUniquement si A · B\nCouper le disjoncteur.',
      );
      expect(answer?.procedureSources).toEqual([item]);
    }
  });

  it('takes the synthesis with citations, with the documentary notice', async () => {
    const search: ProcedureSearch = async () => ({ items: [item], synthesis: { model: 'synthese-mo', answer: { text: 'Couper [1].', citations: [1] } } });
    expect(await procedureAnswer('disjoncteur', search)).toMatchObject({
      model: 'synthese-mo',
      answer: { text: 'Couper [1].\n\nAssistance documentaire : vérifier les sources et leur contexte. Cette synthèse ne valide aucune mesure ni intervention.', citations: [1] },
    });
  });

  it('gives nothing when both searches fail or find nothing', async () => {
    expect(await procedureAnswer('x', () => Promise.reject(new Error('refus')))).toBeNull();
    expect(await procedureAnswer('x', async () => ({ items: [] }))).toBeNull();
  });
});
