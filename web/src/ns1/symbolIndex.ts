// The reference symbols of NS1 materials, read from the identification
// sheets of MT02438 ("IDENTIFICATION DES APPAREILS"): each sheet's
// designation, symbol and manufacturer, gathered into an index by
// designation key where editions or sheets that disagree leave no symbol.

import { editions, files, isArchived, metadata, text, type LibraryDocument, type LibraryFile } from '../api/libraryModel';
import type { TextItem } from './pdfPage';

export type IdentificationEntry = { designation: string; symbol: string; page: number; manufacturer: string; bounds: [number, number, number, number] };
/** An entry where it was read: the file's id and SHA-256, the edition's label. */
export type SymbolSource = IdentificationEntry & { file: string; sha256: string; edition: string };
export type SymbolRecord = { symbol: string | null; conflict: boolean; sources: SymbolSource[] };
export type SymbolIndex = ReadonlyMap<string, SymbolRecord>;

/** The index while nothing is read. */
export const EMPTY_SYMBOL_INDEX: SymbolIndex = new Map();

/** NFKC, upper case, dashes as "-", no white space, "N.S.1" as "NS1" and "N.CO." as "NCO" at the start. */
export function symbolDesignationKey(designation: string): string {
  return designation
    .normalize('NFKC')
    .toUpperCase()
    .replace(/[\u2010-\u2014\u2212]/g, '-')
    .replace(/\s/g, '')
    .replace(/^N\.?S\.?1/, 'NS1')
    .replace(/^N\.?CO\.?/, 'NCO');
}

/** The texts from left to right, a space where the gap to the previous item is wider than a narrow space. */
export function joinTextItems(items: readonly TextItem[]): string {
  const sorted = [...items].sort((a, b) => a.x - b.x);
  let joined = '';
  sorted.forEach((item, index) => {
    const previous = sorted[index - 1];
    if (previous && item.x - (previous.x + previous.width) > Math.max(1.5, 0.2 * item.height)) joined += ' ';
    joined += item.text;
  });
  return joined.trim();
}

const SHEET = /IDENTIFICATION\s+DES\s+APPAREILS/i;
const DESIGNATION_LABEL = /^D[EÉ]SIGNATION(?:\s|$)/iu;
const DESIGNATION = /^N[.\s]*(?:S[.\s]*1|CO)[-\s.]/i;
const SYMBOL = /^\d\.\d{3}\.\d{4}$/;

/** The identification entries of one page; none when the page is no identification sheet. */
export function readIdentificationSheet(items: readonly TextItem[], page: number): IdentificationEntry[] {
  if (!items.some((item) => SHEET.test(item.text))) return [];
  const labelled = (test: (label: string) => boolean) => items.filter((item) => test(item.text.trim()));
  const designations = labelled((label) => DESIGNATION_LABEL.test(label));
  const symbols = labelled((label) => label.toUpperCase() === 'SYMBOLE');
  const manufacturers = labelled((label) => label.toUpperCase() === 'CONSTRUCTEUR');
  const valueItems = (label: TextItem) =>
    items.filter((item) => item.text.trim() !== '' && item.x >= label.x + label.width + 3 && Math.abs(item.y - label.y) < Math.max(3, 0.35 * label.height));
  // The closest label below `above` by less than `reach`.
  const closestBelow = (labels: TextItem[], above: TextItem, reach: number) =>
    labels.filter((label) => label.y < above.y && above.y - label.y < reach).reduce<TextItem | undefined>((best, label) => (!best || label.y > best.y ? label : best), undefined);

  const entries: IdentificationEntry[] = [];
  for (const label of designations) {
    const symbolLabel = closestBelow(symbols, label, 80);
    if (!symbolLabel) continue;
    const designation = joinTextItems(valueItems(label))
      .replace(/(?:\s*(?:\(\d+\)|[\uf069ⓘ]))+$/u, '')
      .trim();
    const symbolItems = valueItems(symbolLabel);
    const symbol = joinTextItems(symbolItems).replace(/\s/g, '');
    if (!DESIGNATION.test(designation) || !SYMBOL.test(symbol)) continue;
    const manufacturerLabel = closestBelow(manufacturers, symbolLabel, 55);
    const bounds: [number, number, number, number] = [
      Math.min(...symbolItems.map((item) => item.x)) - 3,
      Math.min(...symbolItems.map((item) => item.y - 0.25 * item.height)) - 2,
      Math.max(...symbolItems.map((item) => item.x + item.width)) + 3,
      Math.max(...symbolItems.map((item) => item.y + item.height)) + 2,
    ];
    entries.push({ designation, symbol, page, manufacturer: manufacturerLabel ? joinTextItems(valueItems(manufacturerLabel)) : '', bounds });
  }
  return entries;
}

export type ReadSymbolFile = { file: string; sha256: string; edition: string; entries: IdentificationEntry[] };

/** Every entry by designation key, in reading order; sources that disagree leave the symbol null. */
export function buildSymbolIndex(read: readonly ReadSymbolFile[]): Map<string, SymbolRecord> {
  const index = new Map<string, SymbolRecord>();
  for (const { file, sha256, edition, entries } of read)
    for (const entry of entries) {
      const key = symbolDesignationKey(entry.designation);
      let record = index.get(key);
      if (!record) index.set(key, (record = { symbol: entry.symbol, conflict: false, sources: [] }));
      record.sources.push({ ...entry, file, sha256, edition });
      if (record.symbol !== entry.symbol) {
        record.symbol = null;
        record.conflict = true;
      }
    }
  return index;
}

type Edition = ReturnType<typeof editions>[number];

function editionTime(values: Record<string, unknown>): number {
  const written = text(values.versionDate) || text(values.editionDate);
  const french = /^(\d{2})[/-](\d{2})[/-](\d{4})$/.exec(written.trim());
  const time = french ? Date.UTC(Number(french[3]), Number(french[2]) - 1, Number(french[1])) : Date.parse(written);
  return Number.isFinite(time) && time > 0 ? time : 0;
}

/** The date in milliseconds on 15 digits, ":", the label with each run of digits on 8: compared as text. */
export function editionOrderKey(edition: Edition): string {
  const label = text(edition.label).replace(/\d+/g, (digits) => digits.padStart(8, '0'));
  return `${String(editionTime(metadata(edition))).padStart(15, '0')}:${label}`;
}

export type SymbolSourceFile = { file: LibraryFile; edition: string };

const MT02438 = /^MT0?2438$/i;

/** The files of the latest edition in force of MT02438 in the library, by file id. */
export function symbolSourceFiles(documents: readonly LibraryDocument[]): SymbolSourceFile[] {
  const kept = documents.filter((document) => !isArchived(document) && !document.withdrawn && MT02438.test(text(document.number).replace(/\s/g, '')));
  const keptIds = new Set(kept.map((document) => document.id));
  const candidates = kept.filter((document) => !(document.officialId && keptIds.has(document.officialId))).flatMap(editions);
  if (candidates.length === 0) return [];
  const keys = candidates.map(editionOrderKey);
  const latest = keys.reduce((best, key) => (key > best ? key : best));
  const sources = candidates
    .filter((edition, index) => keys[index] === latest && !/abrog|retir|annul/i.test(text(metadata(edition).sourceState)))
    .flatMap((edition) => files(edition).map((file) => ({ file, edition: text(edition.label) })));
  return sources.sort((a, b) => (a.file.id < b.file.id ? -1 : a.file.id > b.file.id ? 1 : 0));
}
