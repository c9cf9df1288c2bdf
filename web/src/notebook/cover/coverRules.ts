// The cover page's building blocks: parties from the company directory, the
// holders and what they set, the zone and phase wordings, the banner and the
// initials of a signatory.

import type { Company } from '../../api/projects';
import type { CoverPage, NotebookKind, Party } from '../words';

export const partyFromCompany = (company: Pick<Company, 'id' | 'name' | 'logoHash'>): Party => ({
  companyId: company.id,
  name: company.name,
  logoHash: company.logoHash ?? null,
});

/** The cover page with its holders, the establishment drawn from them and no single logo. */
export function withHolders(cover: CoverPage, holders: Party[]): CoverPage {
  return {
    ...cover,
    holders,
    establishmentId: holders[0]?.companyId ?? null,
    establishment: holders.map((holder) => holder.name).join(' / '),
    logoHash: null,
  };
}

export const zoneLabels: readonly [string, string][] = [
  ['poste', 'Poste'],
  ['campagne', 'Campagne'],
];
export const phaseLabels: readonly [string, string][] = [
  ['2.1', '2.1 — Hors tension'],
  ['2.2', '2.2 — Sous tension'],
];

export const headerBanner = (kind: NotebookKind) =>
  `CAHIER DE ${kind === 'controles' ? 'CONTRÔLES' : 'VÉRIFICATIONS TECHNIQUES'} — DOMAINE SIGNALISATION`;

export function initials(name: string): string {
  const letters = name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => word.charAt(0).toUpperCase())
    .join('');
  return letters || '?';
}

/** Companies not deleted, plus those already chosen even if deleted since. */
export function selectableCompanies(companies: readonly Company[], chosen: readonly (string | null | undefined)[]): Company[] {
  const kept = new Set(chosen.filter(Boolean));
  return companies.filter((company) => !company.deletedAt || kept.has(company.id)).sort((a, b) => a.name.localeCompare(b.name, 'fr'));
}

/**
 * What the establishment list shows: the chosen company, else the company
 * whose name the establishment text is; the empty first choice reads the
 * establishment text, which choosing it leaves as it is.
 */
export function establishmentChoice(header: { establishmentId?: string | null; establishment: string }, establishments: readonly Company[]) {
  const named = header.establishment.trim().toLocaleLowerCase('fr');
  const chosen =
    establishments.find((company) => company.id === header.establishmentId) ??
    establishments.find((company) => named !== '' && company.name.trim().toLocaleLowerCase('fr') === named);
  return { value: chosen?.id ?? '', emptyLabel: header.establishment || 'Choisir…' };
}

export const FREE_ENTRY = '__libre__';
