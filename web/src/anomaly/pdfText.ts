// The text rules of the anomaly sheet PDFs: what their font can draw,
// and the file name of a sheet's PDF.

import type { AnomalySheet } from '../api/anomaly';
import { faTitle } from './rules';

const KEPT_BEYOND_LATIN1 = new Set([0x0152, 0x0153, 0x2013, 0x2014, 0x2018, 0x2019, 0x201a, 0x201c, 0x201d, 0x201e, 0x2022, 0x2026, 0x20ac]);

const standardFontDraws = (code: number) => code === 0x0a || code === 0x09 || (code >= 0x20 && code <= 0xff) || KEPT_BEYOND_LATIN1.has(code);

/**
 * The text as a font draws it. With an embedded font (`draws` says which characters it has a glyph for), every
 * character it has is kept. With the standard font, the measure signs are written as the other sheets write them (Ω
 * as "Ohm", ≥ ">=", ≤ "<=", → "->", the minus sign "-"). Either way the no-break spaces become spaces and every other
 * character is replaced by "?".
 */
export function pdfSafeText(text: string | null | undefined, draws?: (code: number) => boolean): string {
  if (text === null || text === undefined) return '';
  const spaced = text.replace(/[\u00a0\u202f]/g, ' ');
  const replaced = draws
    ? spaced
    : spaced
        .replace(/[Ω\u2126]/g, 'Ohm')
        .replace(/≥/g, '>=')
        .replace(/≤/g, '<=')
        .replace(/→/g, '->')
        .replace(/[\u2010-\u2012\u2212]/g, '-');
  const drawn = draws ? (code: number) => code === 0x0a || code === 0x09 || draws(code) : standardFontDraws;
  let out = '';
  for (const ch of replaced) out += drawn(ch.codePointAt(0)!) ? ch : '?';
  return out;
}

const MAX_NAME = 120;

/** "FA VT n°12 1234 SEI 13 Rack batteries….pdf": title, project number, poste and subject. */
export function anomalySheetPdfName(sheet: Pick<AnomalySheet, 'origin' | 'number' | 'poste' | 'subject'>, projectNumber: string): string {
  const joined = [faTitle(sheet), projectNumber, sheet.poste, sheet.subject].join(' ');
  const cleaned = joined
    .replace(/[^\p{L}\p{N} °_.-]/gu, ' ')
    .replace(/\s+/gu, ' ')
    .trim();
  return `${Array.from(cleaned).slice(0, MAX_NAME).join('')}.pdf`;
}
