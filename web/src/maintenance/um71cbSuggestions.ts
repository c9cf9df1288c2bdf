// The NS1 catalogue codes offered as types of the UM 71 CB appliances: the
// catalogue read once per session, the rows matching each appliance, and
// their order by the track circuit's frequency.

import { ns1Client, type CatalogueRow } from '../api/ns1';

/** Per appliance, what its designation or code looks like in the catalogue ("." for any one character). */
const PATTERNS: Record<string, RegExp> = {
  emetteur: /^N\.CO-EM-(?!TVM)/iu,
  recepteur: /^N\.CO-RE-/iu,
  tadEm: /transformateur d.adaptation|\bTAd\b/iu,
  svaEm: /\bself\b.*(?:voie|accord)|\bSVa\b/iu,
  baEm: /bloc d.accord/iu,
  citEm: /\bCIT\b|condensateur d.isolement/iu,
  bia: /\bBIA\b|boîte d.interface/iu,
  brb: /\bBRB\b|bloc récepteur à boîte/iu,
  sjbBer: /CV-SJB/iu,
  sjbShr: /shunt résonnant|\bShR\b/iu,
  sjbRk: /\bRK\b|résistance de réglage/iu,
};
PATTERNS.tadJi = PATTERNS.tadEm;
PATTERNS.sjbTad = PATTERNS.tadEm;
PATTERNS.svaRec = PATTERNS.svaEm;
PATTERNS.baJi = PATTERNS.baEm;
PATTERNS.citRec = PATTERNS.citEm;
PATTERNS.sjbBia = PATTERNS.bia;

const FREQUENCY_SUFFIX: Record<string, string> = { '1700': 'V1.F1', '2300': 'V1.F2', '2000': 'V2.F1', '2600': 'V2.F2' };

/** The catalogue codes for an appliance: the frequency's codes first, then the others; plain codes before "-MOD-" ones. */
export function catalogueTypes(rows: readonly (readonly string[])[], key: string, frequency: string): string[] {
  const pattern = PATTERNS[key];
  if (!pattern) return [];
  const suffix = FREQUENCY_SUFFIX[frequency.trim()];
  const codes = rows.filter((cells) => cells.slice(0, 2).some((cell) => pattern.test(cell))).map((cells) => (cells[1] ?? '').trim());
  const rank = (code: string) => (suffix && code.toUpperCase().endsWith(suffix.toUpperCase()) ? 0 : 2) + (code.toUpperCase().includes('-MOD-') ? 1 : 0);
  return [...new Set(codes.filter(Boolean))].map((code, index) => ({ code, index })).sort((a, b) => rank(a.code) - rank(b.code) || a.index - b.index).map(({ code }) => code);
}

/** The catalogue codes, then the remembered types, each once. */
export const applianceTypes = (catalogue: readonly string[], remembered: readonly string[]) => [...new Set([...catalogue, ...remembered])];

let catalogue: Promise<string[][]> | null = null;

/** The cells of the NS1 catalogue rows, read once per session; none when the catalogue cannot be read. */
export function catalogueCells(): Promise<string[][]> {
  catalogue ??= ns1Client.read<CatalogueRow[]>('search', { query: '', field: '', family: '' }).then(
    (rows) => (Array.isArray(rows) ? rows.map((entry) => (Array.isArray(entry?.row?.cells) ? entry.row.cells.map((cell) => (typeof cell === 'string' ? cell : '')) : [])) : []),
    () => [],
  );
  return catalogue;
}

