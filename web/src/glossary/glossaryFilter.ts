// The glossary page's search, letter and "Plusieurs sens" filters, and the
// order of what they keep.

import type { Glossary, GlossaryEntry } from './glossaryModel';
import { hasSeveralMeanings, normaliseGlossaryText } from './lookup';

export type GlossaryFilter = { search: string; letter: string | null; several: boolean };

export const NO_FILTER: GlossaryFilter = { search: '', letter: null, several: false };

const termOrder = new Intl.Collator('fr', { sensitivity: 'base' });

/** The entries the filter keeps: those whose term reads as the search first, then by term in French order. */
export function filteredEntries(glossary: Glossary, { search, letter, several }: GlossaryFilter): GlossaryEntry[] {
  const wanted = normaliseGlossaryText(search);
  const words = wanted.split(' ').filter(Boolean);
  const kept = glossary.entries.filter((entry) => {
    const term = normaliseGlossaryText(entry.term);
    if (letter && !term.replace(/^[^a-z]+/u, '').startsWith(letter.toLowerCase())) return false;
    if (several && !hasSeveralMeanings(glossary, entry)) return false;
    const haystack = `${term} ${normaliseGlossaryText(entry.definition)}`;
    return words.every((word) => haystack.includes(word));
  });
  const exact = (entry: GlossaryEntry) => (wanted !== '' && normaliseGlossaryText(entry.term) === wanted ? 0 : 1);
  return kept.sort((a, b) => exact(a) - exact(b) || termOrder.compare(a.term, b.term));
}
