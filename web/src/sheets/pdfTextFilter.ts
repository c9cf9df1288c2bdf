// Texts made printable with the PDF standard fonts (their WinAnsi characters).

const KEPT_EXTRA = new Set(['Œ', 'œ', '–', '—', '‘', '’', '‚', '“', '”', '„', '•', '…', '€']);

export function pdfTextFilter(text: string): string {
  const replaced = text
    .replace(/Ω/g, 'Ohm')
    .replace(/≥/g, '>=')
    .replace(/≤/g, '<=')
    .replace(/→/g, '->')
    .replace(/[\u2212\u2011\u2013]/g, '-')
    .replace(/[\u00A0\u202F\u2007]/g, ' ');
  let out = '';
  for (const character of replaced) {
    const code = character.codePointAt(0) ?? 0;
    const printable = character === '\n' || character === '\t' || (code >= 0x20 && code <= 0xff) || KEPT_EXTRA.has(character);
    out += printable ? character : '?';
  }
  return out;
}
