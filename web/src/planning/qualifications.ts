// The qualifications of a project's team, read from the habilitation sheets
// of its management folder (section "105.00") for the planning's checks.

import { searchFolded } from '../lib/text';
import type { DocumentView } from '../api/management';
import { extractOf, rows, text } from '../management/model';
import type { Qualification } from '../api/planningEvents';

const HABILITATION_SECTION = '105.00';

/** A name as people are matched by: its words without accents, in lower case, sorted. */
export const nameKey = (name: string) =>
  searchFolded(name)
    .split(/[\s.-]+/u)
    .filter(Boolean)
    .sort()
    .join(' ');

/**
 * The qualifications of each member of `team`, by account id: every sheet not
 * archived that names a person, matched by account id, else by name.
 */
export function teamQualifications(documents: readonly DocumentView[], team: readonly { id: string; name: string }[]): Map<string, Qualification[]> {
  const byName = new Map(team.map((member) => [nameKey(member.name), member.id]));
  const accounts = new Set(team.map((member) => member.id));
  const found = new Map<string, Qualification[]>();
  for (const { document } of documents) {
    const person = document.person;
    if (document.section !== HABILITATION_SECTION || document.archived || !person) continue;
    const account = person.accountId && accounts.has(person.accountId) ? person.accountId : byName.get(nameKey(person.name));
    if (!account) continue;
    const extract = extractOf(document);
    const held = [
      ...rows(extract.habilitations).map((row) => ({ label: text(row.libelle) || 'Habilitation', until: text(row.finValidite) })),
      ...rows(extract.electriques).map((row) => ({ label: `Électrique ${text(row.symbole).trim()}`, until: text(row.finValidite) })),
    ];
    found.set(account, [...(found.get(account) ?? []), ...held]);
  }
  return found;
}
