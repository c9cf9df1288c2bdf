// Finding a term in the glossary, recognising a question about a term, and
// the short answer the assistant gives from the glossary before any search.

import { plainDefinition } from './richText';
import type { Glossary, GlossaryEntry } from './glossaryModel';

/** Text as the glossary compares it: accents and case dropped, "’" as "'", white space runs made one space. */
export function normaliseGlossaryText(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/gu, '')
    .replace(/’/gu, "'")
    .replace(/\s+/gu, ' ')
    .trim()
    .toLocaleLowerCase('fr');
}

// The entries of each normalised term, per glossary object.
const termIndexes = new WeakMap<Glossary, Map<string, GlossaryEntry[]>>();

function termIndex(glossary: Glossary): Map<string, GlossaryEntry[]> {
  let index = termIndexes.get(glossary);
  if (!index) {
    index = new Map();
    for (const entry of glossary.entries) {
      const key = normaliseGlossaryText(entry.term);
      const found = index.get(key);
      if (found) found.push(entry);
      else index.set(key, [entry]);
    }
    termIndexes.set(glossary, index);
  }
  return index;
}

/** The entries whose term reads as `text`, in glossary order. */
export function findTermEntries(glossary: Glossary, text: string): GlossaryEntry[] {
  return termIndex(glossary).get(normaliseGlossaryText(text)) ?? [];
}

/** The first entry of each distinct definition. */
export function distinctMeanings(entries: readonly GlossaryEntry[]): GlossaryEntry[] {
  const seen = new Set<string>();
  return entries.filter((entry) => !seen.has(entry.definition) && Boolean(seen.add(entry.definition)));
}

/** True when the term of `entry` has more than one distinct definition. */
export const hasSeveralMeanings = (glossary: Glossary, entry: GlossaryEntry) => distinctMeanings(findTermEntries(glossary, entry.term)).length > 1;

const QUESTION_STARTS = [
  'que veut dire',
  'que veut',
  'que signifie',
  /^qu'est.ce que/u,
  "c'est quoi",
  'ca veut dire quoi',
  'sa veut dire quoi',
  'definition de',
  'definition du',
  'signification de',
  'signification du',
] as const;

const QUESTION_ENDS = [' veut dire quoi', ' signifie quoi'] as const;

/** What follows `start` and white space in `text`, or undefined. */
function after(text: string, start: string | RegExp): string | undefined {
  const length = typeof start === 'string' ? (text.startsWith(start) ? start.length : -1) : (start.exec(text)?.[0].length ?? -1);
  if (length < 0 || !/^\s/u.test(text.slice(length))) return undefined;
  const rest = text.slice(length).trim();
  return rest === '' ? undefined : rest;
}

/** The term a question asks about, in its normalised form, or undefined when it is no glossary question. */
export function recogniseGlossaryQuestion(glossary: Glossary, question: string): string | undefined {
  const text = normaliseGlossaryText(question).replace(/[?!\s]+$/u, '');
  const known = (term: string) => termIndex(glossary).has(term);
  if (text !== '' && known(text)) return text;
  const asked = text.startsWith('et ') ? text.slice(3) : text;
  for (const start of QUESTION_STARTS) {
    const rest = after(asked, start);
    if (rest === undefined) continue;
    const term = rest.replace(/ zorvin$/u, '').replace(/^(?:un|une|le|la) /u, '');
    if (known(term)) return term;
  }
  for (const end of QUESTION_ENDS) {
    if (!text.endsWith(end)) continue;
    const term = text.slice(0, -end.length);
    if (term !== '' && known(term)) return term;
  }
  return undefined;
}

/** One passage of an answer: what the assistant cites and opens. */
export type GlossaryPassage = {
  citation: number;
  kind: 'glossary';
  entryId: string;
  fileId: string;
  sourceHash: string;
  version: string;
  number: string;
  page: number;
  text: string;
};

/** The answer object of the assistant, as the glossary gives it. */
export type GlossaryAnswer = {
  answer: { text: string; citations: number[] };
  model: 'glossaire';
  passages: GlossaryPassage[];
};

export const GLOSSARY_SOURCE = 'Glossaire ferroviaire';
const SEVERAL_CLOSING = 'Le contexte du document permet de choisir le sens applicable.';

/** The glossary's answer to a question on one of its terms, or null when the question is not one. */
export function answerGlossaryQuestion(glossary: Glossary, question: string): GlossaryAnswer | null {
  const term = recogniseGlossaryQuestion(glossary, question);
  if (term === undefined) return null;
  const entries = distinctMeanings(findTermEntries(glossary, term));
  const plain = entries.map((entry) => plainDefinition(entry.definition));
  const text =
    entries.length === 1
      ? `${entries[0].term} : ${plain[0]}.`
      : [`Le glossaire donne plusieurs sens pour « ${entries[0].term} » :`, ...plain.map((definition) => `• ${definition}`), SEVERAL_CLOSING].join('\n');
  return {
    answer: { text, citations: entries.map((_, index) => index + 1) },
    model: 'glossaire',
    passages: entries.map((entry, index) => ({
      citation: index + 1,
      kind: 'glossary',
      entryId: entry.id,
      fileId: `glossary:${entry.id}`,
      sourceHash: glossary.revision,
      version: glossary.revision,
      number: GLOSSARY_SOURCE,
      page: 0,
      text: `${entry.term} : ${plain[index]}`,
    })),
  };
}
