// Text and size helpers shared by several screens.

/** The form of a word for a count, the French way: 0 and 1 take the singular. */
export const plural = (count: number, singular: string, pluralForm = `${singular}s`) => (count >= 2 ? pluralForm : singular);

/** A count and its word: "0 fiche", "1 fiche", "2 fiches". */
export const counted = (count: number, singular: string, pluralForm?: string) => `${count} ${plural(count, singular, pluralForm)}`;

function utf8Length(codePoint: number): number {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

/** The longest prefix of whole code points whose UTF-8 form fits in maxBytes. */
export function truncateUtf8(text: string, maxBytes: number): string {
  let bytes = 0;
  let end = 0;
  for (const character of text) {
    bytes += utf8Length(character.codePointAt(0)!);
    if (bytes > maxBytes) break;
    end += character.length;
  }
  return text.slice(0, end);
}

/** A typed number as French print shows it: each decimal point between two digits becomes a comma ("2.28 V" gives "2,28 V"). */
export const decimalComma = (text: string) => text.replace(/(\d)\.(?=\d)/gu, '$1,');

const KIB = 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * 1024 * 1024;

/** A size in French units: whole Ko (at least 1), whole Mo, or Go with at most one decimal. */
export function formatByteSize(bytes: number): string {
  if (bytes < MIB) return `${Math.max(1, Math.round(bytes / KIB))} Ko`;
  if (bytes < GIB) return `${Math.round(bytes / MIB)} Mo`;
  return `${String(Math.round((bytes / GIB) * 10) / 10).replace('.', ',')} Go`;
}

/** Text as searches compare it: canonical decomposition, combining marks U+0300–U+036F removed, lower case, trimmed. */
export const searchFolded = (text: string) =>
  text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/gu, '')
    .toLowerCase()
    .trim();
