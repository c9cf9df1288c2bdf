import { describe, expect, it } from 'vitest';
import { filteredEntries, NO_FILTER } from './glossaryFilter';
import { builtinGlossary, type Glossary } from './glossaryModel';
import { answerGlossaryQuestion, findTermEntries, normaliseGlossaryText, recogniseGlossaryQuestion } from './lookup';

const entry = (id: string, term: string, definition: string) => ({ id, term, definition });

// A few terms of every shape the lookups meet: several meanings (one of them
// repeated), an accented term, a term of two words, one in parentheses.
const glossary: Glossary = {
  revision: 'r5',
  entries: [
    entry('g-a1', 'A', 'Annulation'),
    entry('g-a2', 'A', 'Autorisé'),
    entry('g-a3', 'A', 'Annulation'),
    entry('g-a4', 'A', '**Avertissement**'),
    entry('g-sjc', 'SJC', 'Sans joint, court (circuit de voie)'),
    entry('g-sel', 'Sél', 'Sélection'),
    entry('g-s', 'S', 'Sémaphore'),
    entry('g-au', 'Au ATr', 'Autorisation de l’aiguilleur'),
    entry('g-pa', '(A)', 'Feu jaune clignotant'),
    entry('g-cdv', 'CdV', 'Circuit de voie'),
  ],
};

describe('normalising', () => {
  it.each([
    ['  Qu’est-ce   que\tla  ZÉP ', "qu'est-ce que la zep"],
    ['Sél', 'sel'],
    ['ÇA VEUT DIRE QUOI', 'ca veut dire quoi'],
  ])('%j reads as %j', (text, normalised) => {
    expect(normaliseGlossaryText(text)).toBe(normalised);
  });

  it('finds the entries of a term whatever its case and accents', () => {
    expect(findTermEntries(glossary, ' sel ').map((found) => found.id)).toEqual(['g-sel']);
    expect(findTermEntries(glossary, 'cdv').map((found) => found.id)).toEqual(['g-cdv']);
  });
});

describe('recognising a glossary question', () => {
  it.each([
    ['SJC', 'sjc'],
    ['sjc ?!', 'sjc'],
    ['Que veut dire la SJC ?', 'sjc'],
    ['et que veut dire SJC', 'sjc'],
    ['Que signifie CDV ?', 'cdv'],
    ['Que veut le S', 's'],
    ['Qu’est-ce que le CdV ?', 'cdv'],
    ["qu'est ce que SJC", 'sjc'],
    ["C'est quoi une sél zorvin ?", 'sel'],
    ['ça veut dire quoi SJC', 'sjc'],
    ['sa veut dire quoi SJC', 'sjc'],
    ['Définition de Au ATr', 'au atr'],
    ['définition du (A)', '(a)'],
    ['signification du CdV', 'cdv'],
    ['SJC veut dire quoi ?', 'sjc'],
    ['Au ATr signifie quoi', 'au atr'],
  ])('%j asks about %j', (question, term) => {
    expect(recogniseGlossaryQuestion(glossary, question)).toBe(term);
  });

  it.each([
    ['a term that is not in the glossary', 'Que veut dire ZEP ?'],
    ['a question on something else', 'Quelle est la couleur du conducteur 3 ?'],
    ['a start without white space before the term', 'que veut diresjc'],
    ['a start alone', 'que signifie'],
    ['an article without a term', 'que veut dire la'],
    ['blank text', '  ?'],
  ])('ignores %s', (_, question) => {
    expect(recogniseGlossaryQuestion(glossary, question)).toBeUndefined();
    expect(answerGlossaryQuestion(glossary, question)).toBeNull();
  });
});

describe('the glossary answer', () => {
  it('answers a term with one meaning in one sentence citing its entry', () => {
    expect(answerGlossaryQuestion(builtinGlossary(), 'que veut dire la sjc ?')).toEqual({
      answer: { text: 'SJC : Sans joint, court (circuit de voie).', citations: [1] },
      model: 'glossaire',
      passages: [
        {
          citation: 1,
          kind: 'glossary',
          entryId: 'g-274',
          fileId: 'glossary:g-274',
          sourceHash: '2026-10-01',
          version: '2026-10-01',
          number: 'Glossaire ferroviaire',
          page: 0,
          text: 'SJC : Sans joint, court (circuit de voie)',
        },
      ],
    });
  });

  it('lists each distinct meaning once, in plain text, and cites them all', () => {
    const answer = answerGlossaryQuestion(glossary, 'A')!;
    expect(answer.answer.text).toBe(
      ['Le glossaire donne plusieurs sens pour « A » :', '• Annulation', '• Autorisé', '• Avertissement', 'Le contexte du document permet de choisir le sens applicable.'].join('\n'),
    );
    expect(answer.answer.citations).toEqual([1, 2, 3]);
    expect(answer.passages.map((passage) => [passage.citation, passage.entryId, passage.text])).toEqual([
      [1, 'g-a1', 'A : Annulation'],
      [2, 'g-a2', 'A : Autorisé'],
      [3, 'g-a4', 'A : Avertissement'],
    ]);
  });
});

describe('the page filters', () => {
  const ids = (filter: Partial<typeof NO_FILTER>) => filteredEntries(glossary, { ...NO_FILTER, ...filter }).map((found) => found.id);

  it('finds an accented term without its accent and under its letter', () => {
    expect(ids({ search: 'sel' })).toEqual(['g-sel']);
    expect(ids({ letter: 'S' })).toEqual(['g-s', 'g-sel', 'g-sjc']);
  });

  it('matches every word in the term or the definition, the exact term first', () => {
    expect(ids({ search: 'circuit voie' })).toEqual(['g-cdv', 'g-sjc']);
    expect(ids({ search: 'cdv' })).toEqual(['g-cdv']);
    expect(ids({ search: 's' })[0]).toBe('g-s');
    expect(ids({ search: 'joint signal' })).toEqual([]);
  });

  it('places a term in parentheses under its first letter and keeps terms of several meanings', () => {
    expect(ids({ letter: 'A' })).toEqual(['g-pa', 'g-a1', 'g-a2', 'g-a3', 'g-a4', 'g-au']);
    expect(ids({ several: true })).toEqual(['g-a1', 'g-a2', 'g-a3', 'g-a4']);
    expect(ids({ several: true, letter: 'S' })).toEqual([]);
  });
});
