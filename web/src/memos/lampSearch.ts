// The search of the lamp memo: every word of the query in a table's title
// and intro shows the whole table, else only the rows holding every word.

import { searchFolded } from '../lib/text';
import { LAMP_TABLES, type LampTable } from './lampData';

export const queryWords = (query: string) => searchFolded(query).split(/\s+/u).filter(Boolean);

export function filterLampTables(query: string, tables: readonly LampTable[] = LAMP_TABLES): LampTable[] {
  const words = queryWords(query);
  if (words.length === 0) return [...tables];
  const holdsAll = (text: string) => {
    const folded = searchFolded(text);
    return words.every((word) => folded.includes(word));
  };
  return tables.flatMap((table) => {
    if (holdsAll(`${table.title} ${table.intro ?? ''}`)) return [table];
    const rows = table.rows.filter((row) => holdsAll(row.join(' ')));
    return rows.length > 0 ? [{ ...table, rows }] : [];
  });
}

/** A table's label in the table of contents: its title without a final parenthesised part. */
export const lampTableLabel = (table: LampTable) => table.title.replace(/\s*\([^()]*\)$/u, '');
