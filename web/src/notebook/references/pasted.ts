// Rows pasted from a spreadsheet, their dates, and the parsers of the
// piece 1 import from the execution drawings (directory page and footers).

/** Lines split on CR LF or LF, cells on tabs and trimmed; lines with no content dropped. */
export function parsePastedRows(text: string): string[][] {
  return text
    .split(/\r?\n/)
    .map((line) => line.split('\t').map((cell) => cell.trim()))
    .filter((cells) => cells.some((cell) => cell !== ''));
}

const pad = (value: number) => String(value).padStart(2, '0');

/** "%Y-%m-%d" of a date in the calendar, else the empty text. */
function calendarDate(year: number, month: number, day: number): string {
  const moment = new Date(Date.UTC(year, month - 1, day));
  if (moment.getUTCFullYear() !== year || moment.getUTCMonth() !== month - 1 || moment.getUTCDate() !== day) return '';
  return `${String(year).padStart(4, '0')}-${pad(month)}-${pad(day)}`;
}

/** A pasted date as "%Y-%m-%d": day/month/year with "/", "." or "-", or already ISO; a date not in the calendar gives the empty text. */
export function pastedDate(text: string): string {
  const trimmed = text.trim();
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(trimmed);
  if (iso) return calendarDate(Number(iso[1]), Number(iso[2]), Number(iso[3])) === trimmed ? trimmed : '';
  const written = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{2,4})$/.exec(trimmed);
  if (!written) return '';
  const year = written[3].length === 2 ? 2000 + Number(written[3]) : Number(written[3]);
  return calendarDate(year, Number(written[2]), Number(written[1]));
}

/** The first d/m/yyyy anywhere in the text, when it is a calendar date. */
export function parseSlashDate(text: string): string {
  const found = /(\d{1,2})\/(\d{1,2})\/(\d{4})/.exec(text);
  return found ? calendarDate(Number(found[3]), Number(found[2]), Number(found[1])) : '';
}

export type E00Line = { designation: string; document: string; folio: string };

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** The directory's lines whose number carries a folio, the first of each folio. */
export function parseE00Lines(lines: unknown): E00Line[] {
  if (!Array.isArray(lines)) return [];
  const taken = new Set<string>();
  const found: E00Line[] = [];
  for (const entry of lines) {
    if (!entry || typeof entry !== 'object') continue;
    const { numero, designation } = entry as { numero?: unknown; designation?: unknown };
    if (typeof numero !== 'string') continue;
    const match = /^(V\d{2}\.\d{2}\.\d{3}\.\d{3})\s*(E\d{2,3}(?:-\d+)?)$/i.exec(collapse(numero));
    if (!match) continue;
    const folio = match[2].toUpperCase();
    if (taken.has(folio)) continue;
    taken.add(folio);
    found.push({ designation: typeof designation === 'string' ? designation.trim() : '', document: `${match[1]} ${folio}`, folio });
  }
  return found;
}

/** The sheet code of a footer ("E00002-BORD" gives "E00002"), else the empty text. */
export function footerCode(code: string): string {
  const match = /^(E[\d-]{3,9}?)-?BORD/i.exec(code.replace(/\s+/g, ''));
  return match ? match[1].toUpperCase() : '';
}

export type FooterLine = { page: number; code: string; date: string };

/** The first footer whose code belongs to the folio. */
export function findFooter(folio: string, footers: readonly FooterLine[]): FooterLine | undefined {
  const match = /^E(\d{2,3})(?:-(\d+))?$/.exec(folio);
  if (!match) return undefined;
  const [, digits, suffix] = match;
  const padded = digits.padStart(5, '0');
  const accepted = suffix
    ? [`E${padded}-${suffix}`, `E${(digits + suffix).padStart(5, '0')}`, `E${padded}${suffix}`, folio]
    : [`E${padded}`, `E${digits}000`];
  return footers.find((line) => accepted.includes(footerCode(line.code)));
}

/** Digits only lose their leading zeros; any other text is trimmed. */
export function normaliseIndex(text: string): string {
  const trimmed = text.trim();
  return /^\d+$/.test(trimmed) ? String(Number.parseInt(trimmed, 10)) : trimmed;
}
