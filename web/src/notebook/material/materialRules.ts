// The rules of the material survey screen: its columns, the family of a row,
// the warnings under a row, the catalogue entries a scanned relay matches,
// and the applying of a label reading to a row.

import { nextReserveNumber } from '../fiches/blocks';
import { boundedField, symbolCode, type LabelReading } from '../labels/labelParsers';
import { ns1DesignationKey } from '../../ns1/text';
import type { Support } from '../labels/scanRules';
import type { Notebook } from '../model';
import { newShortId } from '../words';
import type { MaterialRow, Ns1Match } from './rows';

export type MaterialColumn = { key: keyof MaterialRow & string; heading: string; hint: string; width: number | null; input: 'text' | 'date' };

export const materialColumns: readonly MaterialColumn[] = [
  { key: 'designation', heading: 'Désignation / Type', hint: '', width: 150, input: 'text' },
  { key: 'symbol', heading: 'Symbole', hint: '8 car. num', width: 96, input: 'text' },
  { key: 'maker', heading: 'Constructeur', hint: '4 car. alpha', width: 76, input: 'text' },
  { key: 'seriesLetter', heading: 'Série lettre', hint: '3 car. alpha', width: 60, input: 'text' },
  { key: 'seriesNumber', heading: 'Série n°', hint: '5 car. num', width: 76, input: 'text' },
  { key: 'manufactured', heading: 'Fabrication', hint: '', width: null, input: 'date' },
  { key: 'functionDate', heading: 'Mise en fonction', hint: '', width: null, input: 'date' },
  { key: 'function', heading: 'Fonction', hint: '50 car. maxi', width: 140, input: 'text' },
  { key: 'line', heading: 'Ligne', hint: '', width: 70, input: 'text' },
  { key: 'pk', heading: 'PK', hint: '', width: 80, input: 'text' },
  { key: 'repere', heading: 'Repère', hint: 'installation', width: 190, input: 'text' },
];

/** The family of a survey fiche: its title after the first " · ", else "Relais NS1". */
export function surveyFamily(fiche: { templateTitle: string }): string {
  const at = fiche.templateTitle.indexOf(' · ');
  return (at < 0 ? '' : fiche.templateTitle.slice(at + 3).trim()) || 'Relais NS1';
}

export const FREE_ENTRY = 'Saisie libre';
export const OUT_OF_CATALOGUE = 'Hors catalogue';

/** A marker worth looking up: one to four digits and at most one letter. */
export function lookupMarker(text: string): string | null {
  const marker = text.trim();
  return /^\d{1,4}[A-Za-z]?$/.test(marker) ? marker : null;
}

export function markerFamily(entry: Ns1Match | null | undefined): string {
  if (!entry) return OUT_OF_CATALOGUE;
  const word = (entry.label.trim() || entry.family.trim()).split(/\s+/)[0] ?? '';
  return word.charAt(0).toUpperCase() + word.slice(1);
}

/** The family a row is filtered by. */
export const rowFamily = (row: MaterialRow, entries: ReadonlyMap<string, Ns1Match | null>) =>
  (row.ns1Marker ?? '').trim() ? markerFamily(entries.get(row.ns1Marker!.trim())) : FREE_ENTRY;

export function materialIssues(row: MaterialRow, rows: readonly MaterialRow[], entry: Ns1Match | null | undefined): string[] {
  const issues: string[] = [];
  if (entry?.symbol && row.symbol && entry.symbol !== row.symbol) issues.push(`Symbole ${row.symbol} ≠ symbole du repère ${row.ns1Marker ?? ''} (${entry.symbol})`);
  if (row.seriesNumber) {
    const twin = rows.some((other) => other.id !== row.id && other.seriesLetter === row.seriesLetter && other.seriesNumber === row.seriesNumber && other.symbol === row.symbol);
    if (twin) issues.push(`Série ${row.seriesLetter}${row.seriesNumber} déjà relevée sur une autre ligne`);
    if (!/^\d{5}$/.test(row.seriesNumber)) issues.push('Série : 5 chiffres attendus');
  }
  return issues;
}

/**
 * The catalogue entries a scanned relay may be: by designation when one was read (compared as the symbol index
 * keys them, so that "NS1-12.5" is not "NS1-1.25"), else by symbol; those with the symbol first.
 */
export function matchScanned(entries: readonly Ns1Match[], symbol: string, designation: string): Ns1Match[] {
  const key = ns1DesignationKey(designation);
  const candidates = entries.filter((entry) => entry.marker !== '' && (designation ? ns1DesignationKey(entry.designation) === key : entry.symbol === symbol));
  const withSymbol = candidates.filter((entry) => entry.symbol === symbol);
  return withSymbol.length > 0 ? withSymbol : candidates;
}

/** An entry from a catalogue search hit with the symbol found for its designation (conflict: the editions disagree). */
export function entryFromHit(hit: { family: string; cells: string[] }, found: string, conflict: boolean, index: { ready: boolean; status: string }): Ns1Match {
  const symbol = symbolCode(found);
  let symbolNote = '';
  if (!symbol) {
    if (conflict) symbolNote = 'Symbole en conflit entre éditions MT02438 : à vérifier';
    else if (index.ready) symbolNote = 'Symbole non renseigné dans le catalogue';
    else symbolNote = index.status || 'Symboles MT02438 en cours de lecture';
  }
  return {
    marker: (hit.cells[2] ?? '').trim(),
    family: hit.family || 'Autres',
    label: hit.cells[0] ?? '',
    designation: hit.cells[1] ?? '',
    symbol,
    symbolNote,
  };
}

export type AppliedReading = { reading: LabelReading; support: Support };

/** A reading saved on a row of the fiche at `ficheIndex` in the notebook copy, with its reserve when one is given. */
export function applyReading(copy: Notebook, ficheIndex: number, rowId: string, { reading, support }: AppliedReading, reserve: string | null, entry: Ns1Match | undefined) {
  const rows = copy.fiches[ficheIndex]?.material as MaterialRow[] | undefined;
  const row = rows?.find((candidate) => candidate.id === rowId);
  if (!row) return;
  if (entry) {
    if (!(row.ns1Marker ?? '')) row.ns1Marker = entry.marker;
    if (!row.designation) row.designation = boundedField(entry.designation);
  }
  for (const key of ['symbol', 'maker', 'seriesLetter', 'seriesNumber', 'manufactured'] as const) {
    const value = reading[key];
    if (value) row[key] = boundedField(value);
  }
  row.scan = boundedField(reading.raw.join(' | '), 280);
  row.scanSource = support;
  if (reserve)
    copy.reserves.push({
      id: newShortId(),
      number: nextReserveNumber(copy),
      identification: boundedField(reserve),
      observations: 'Relevé du matériel (fiche 39)',
      blocking: null,
      lift: null,
      photos: [],
    });
}
