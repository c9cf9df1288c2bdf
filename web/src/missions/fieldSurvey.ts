// The rules of field mode's material survey: the heading, the card texts, the
// designations remembered per NS1 symbol, and a label reading turned into a
// card with the report shown to the agent.

import { boundedField, labelFromOcr, mergeLabels, ns1DesignationFix, type LabelReading } from '../notebook/labels/labelParsers';
import type { MaterialRow, Ns1Match } from '../notebook/material/rows';
import { displayDate, materialKindLabels } from '../notebook/words';

export const DESIGNATIONS_KEY = 'terrain.designations';

export const surveyHeading = (kind: unknown, count: number) => `${materialKindLabels.find((item) => item.kind === kind)?.label ?? 'Matériels'} · ${count}`;

export const cardTitle = (row: MaterialRow) => row.function.trim() || row.designation.trim() || 'Matériel à renseigner';

export function cardDetails(row: MaterialRow): string {
  const series = `${row.seriesLetter.trim()} ${row.seriesNumber.trim()}`.trim();
  const parts = [row.function.trim() ? row.designation.trim() : '', row.symbol.trim(), row.maker.trim(), series, row.repere.trim()].filter(Boolean);
  return parts.length > 0 ? parts.join(' · ') : 'À compléter';
}

export function storedDesignations(): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(DESIGNATIONS_KEY) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter((entry): entry is [string, string] => typeof entry[1] === 'string'));
  } catch {
    return {};
  }
}

/** Remembers a designation for an 8-digit symbol; anything else is ignored. */
export function rememberDesignation(symbol: string, designation: string) {
  const kept = designation.trim();
  if (!/^\d{8}$/.test(symbol) || !kept) return;
  const stored = storedDesignations();
  stored[symbol] = kept;
  try {
    window.localStorage.setItem(DESIGNATIONS_KEY, JSON.stringify(stored));
  } catch {
    // Remembered for nothing: the agent types it again.
  }
}

export type ReadLabel = { reading: LabelReading; source?: string };
export type ReadOutcome = { card: MaterialRow | null; report: string };

/** The NS1 library's entries for a symbol and for a designation; a failure counts as none. */
export type Ns1Lookups = { bySymbol: (symbol: string) => Promise<Ns1Match[]>; byDesignation: (text: string) => Promise<Ns1Match[]> };

/** The one designation the matches agree on, with their marker when they have a single one. */
async function agreed(matches: Promise<Ns1Match[]>): Promise<{ designation: string; marker?: string } | undefined> {
  const found = await matches.catch((): Ns1Match[] => []);
  const designations = new Set(found.map((entry) => entry.designation.trim()).filter(Boolean));
  if (designations.size !== 1) return undefined;
  const markers = new Set(found.map((entry) => entry.marker).filter(Boolean));
  return { designation: [...designations][0], marker: markers.size === 1 ? [...markers][0] : undefined };
}

/**
 * A label read by the scanner written into `card`: the designation from another card with the same
 * symbol, else (online) from the NS1 library, else from the stored ones; the OCR text online for what is
 * still missing, its designation checked against the library; `ocr` answers the annotation of the label frame.
 */
export async function readIntoCard(
  card: MaterialRow,
  others: readonly MaterialRow[],
  label: ReadLabel,
  online: boolean,
  ocr: () => Promise<unknown>,
  ns1?: Ns1Lookups,
): Promise<ReadOutcome> {
  let reading = label.reading;
  const notes: string[] = [];
  let confirmed = false;
  let marker: string | undefined;
  let fromText = false;
  if (reading.symbol && !reading.designation) {
    const twin = others.find((other) => other.id !== card.id && other.symbol === reading.symbol && other.designation.trim());
    const library = !twin && online && ns1 ? await agreed(ns1.bySymbol(reading.symbol)) : undefined;
    const designation = twin?.designation.trim() ?? library?.designation ?? storedDesignations()[reading.symbol];
    if (designation) reading = { ...reading, designation };
    confirmed = Boolean(twin || library);
    marker = library?.marker;
  }
  const missing = !reading.symbol || !reading.maker || !reading.seriesNumber || !reading.manufactured || !reading.designation;
  if (missing && !online) {
    if (reading.symbol && !reading.manufactured) notes.push(' La date de fabrication se lit avec du réseau : complétez-la à la main ou rescannez plus tard.');
    if (reading.symbol && !reading.designation) notes.push(' La désignation se lit avec du réseau : complétez-la à la main.');
  } else if (missing) {
    try {
      const before = reading.designation;
      reading = mergeLabels(reading, labelFromOcr(await ocr()));
      fromText = !before && Boolean(reading.designation);
    } catch (failure) {
      notes.push(` Lecture du texte impossible : ${failure instanceof Error ? failure.message : String(failure)}`);
    }
  }
  if (fromText && reading.designation) {
    const library = ns1 ? await agreed(ns1.byDesignation(reading.designation)) : undefined;
    if (library) {
      reading = { ...reading, designation: library.designation };
      confirmed = true;
      marker = library.marker;
    } else reading = { ...reading, designation: ns1DesignationFix(reading.designation.trim()) };
  }
  if (confirmed && reading.symbol && reading.designation) rememberDesignation(reading.symbol, reading.designation);
  if (!reading.symbol && !reading.maker && !reading.seriesNumber && !reading.manufactured) {
    const report = online
      ? `Rien de lisible : rapprochez-vous de l’étiquette, bien à plat et sans reflet.${notes.join('')}`
      : 'Aucun code-barres lisible. Sans réseau, seuls les codes-barres se lisent : rapprochez-vous, ou saisissez à la main.';
    return { card: null, report };
  }
  if (!reading.designation) notes.push(' Désignation non trouvée : saisissez-la.');
  const written: MaterialRow = { ...card };
  for (const key of ['symbol', 'maker', 'seriesLetter', 'seriesNumber', 'manufactured'] as const) if (reading[key]) written[key] = boundedField(reading[key]!);
  if (!written.designation.trim() && reading.designation) written.designation = boundedField(reading.designation, 120);
  if (!written.ns1Marker && marker) written.ns1Marker = marker;
  written.scan = boundedField(reading.raw.join(' | '), 280);
  written.scanSource = label.source || 'relais';
  const summary = [
    reading.symbol ? `symbole ${reading.symbol}` : '',
    reading.maker ?? '',
    reading.seriesNumber ? `série ${`${reading.seriesLetter ?? ''} ${reading.seriesNumber}`.trim()}` : '',
    reading.manufactured ? `fabrication ${displayDate(reading.manufactured)}` : '',
  ].filter(Boolean);
  return { card: written, report: `Lu : ${summary.join(' · ')}. Vérifiez, puis complétez la fonction et le repère.${notes.join('')}` };
}
