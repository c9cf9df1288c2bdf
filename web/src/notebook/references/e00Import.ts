// What the piece 1 import makes of the OCR answers: the directory page's
// documents, the footer lines of the drawing sheets, and the candidates to
// review. The answers are untrusted: only the fields listed here are read,
// each checked for its type.

import { findFooter, normaliseIndex, parseE00Lines, parseSlashDate, type E00Line, type FooterLine } from './pasted';

export type E00Candidate = {
  designation: string;
  document: string;
  folio: string;
  editionDate: string;
  index: string;
  /** Page of the PDF where its date was read, null when none was. */
  page: number | null;
  keep: boolean;
};

/** Footers are read this many pages at a time. */
export const FOOTER_BATCH = 28;

type Annotation = Record<string, unknown>;

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown) => (typeof value === 'string' ? value : '');
const collapse = (value: string) => value.replace(/\s+/g, ' ').trim();

/** The annotation of the first result, an object; an empty one otherwise. */
export function annotationOf(answer: unknown): Annotation {
  const results = isObject(answer) ? answer.results : undefined;
  const first = Array.isArray(results) ? results[0] : undefined;
  return isObject(first) && isObject(first.annotation) ? first.annotation : {};
}

export type DirectoryReading = { own: E00Line | null; lines: E00Line[]; index: string; date: string };

/** The directory page's own document (when its number reads as an E00) and the documents it lists. */
export function readDirectory(annotation: Annotation): DirectoryReading {
  const lines = parseE00Lines(Array.isArray(annotation.lines) ? annotation.lines : annotation.lignes);
  const number = /^(V\d{2}\.\d{2}\.\d{3}\.\d{3})\s*(E00)$/i.exec(collapse(text(annotation.numero)));
  const own = number ? { designation: 'Répertoire des bordereaux', document: `${number[1]} E00`, folio: 'E00' } : null;
  return {
    own,
    // The directory listing itself is the one E00.
    lines: own ? lines.filter((line) => line.folio !== 'E00') : lines,
    index: normaliseIndex(text(annotation.indice)),
    date: text(annotation.date),
  };
}

const printable = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

/** The footer lines of one mosaic: entries of `lignes` whose page reads as a number other than 0. */
export function readFooters(annotation: Annotation): FooterLine[] {
  if (!Array.isArray(annotation.lignes)) return [];
  const found: FooterLine[] = [];
  for (const entry of annotation.lignes) {
    if (!isObject(entry)) continue;
    const page = Number(printable(entry.page).replace(/\D/g, ''));
    if (!Number.isSafeInteger(page) || page === 0) continue;
    found.push({ page, code: printable(entry.code), date: printable(entry.date) });
  }
  return found;
}

/** Pages 1 to `total` as runs of FOOTER_BATCH pages: [first, last] each. */
export function footerBatches(total: number): [number, number][] {
  const batches: [number, number][] = [];
  for (let first = 1; first <= total; first += FOOTER_BATCH) batches.push([first, Math.min(total, first + FOOTER_BATCH - 1)]);
  return batches;
}

const sameDocument = (value: string) => collapse(value).toLowerCase();

/**
 * The candidates, the directory first: each with the directory's index, the
 * date and page of its footer (the directory: its own footer's date, else the
 * date it prints, and the page chosen), kept unless piece 1 already has the
 * document.
 */
export function e00Candidates(
  directory: DirectoryReading,
  footers: readonly FooterLine[],
  existing: readonly { document: string }[],
  directoryPage: number,
): E00Candidate[] {
  const present = new Set(existing.map((row) => sameDocument(row.document)));
  const keep = (line: E00Line) => !present.has(sameDocument(line.document));
  const found: E00Candidate[] = [];
  if (directory.own) {
    const editionDate = parseSlashDate(findFooter('E00', footers)?.date ?? '') || parseSlashDate(directory.date);
    found.push({ ...directory.own, index: directory.index, editionDate, page: directoryPage, keep: keep(directory.own) });
  }
  for (const line of directory.lines) {
    const footer = findFooter(line.folio, footers);
    found.push({ ...line, index: directory.index, editionDate: parseSlashDate(footer?.date ?? ''), page: footer?.page ?? null, keep: keep(line) });
  }
  return found;
}
