// The text rules of the anomaly sheet PDFs: what the standard font can draw,
// and the file name of a sheet's PDF.

import type { AnomalySheet } from '../api/anomaly';
import { faTitle } from './rules';

const KEPT_BEYOND_LATIN1 = new Set([0x0152, 0x0153, 0x2013, 0x2014, 0x2018, 0x2019, 0x201a, 0x201c, 0x201d, 0x201e, 0x2022, 0x2026, 0x20ac]);

/**
 * The text with the measure signs written as the other sheets write them (Ω as "Ohm", ≥ ">=", ≤ "<=", → "->", the
 * minus sign "-"), and every other UTF-16 unit the standard font cannot draw replaced by "?".
 */
export function pdfSafeText(text: string | null | undefined): string {
  if (text === null || text === undefined) return '';
  const replaced = text
    .replace(/[Ω\u2126]/g, 'Ohm')
    .replace(/≥/g, '>=')
    .replace(/≤/g, '<=')
    .replace(/→/g, '->')
    .replace(/[\u2010-\u2012\u2212]/g, '-')
    .replace(/[\u00a0\u202f]/g, ' ');
  let out = '';
  for (let k = 0; k < replaced.length; k += 1) {
    const unit = replaced.charCodeAt(k);
    const kept = unit === 0x0a || unit === 0x09 || (unit >= 0x20 && unit <= 0xff) || KEPT_BEYOND_LATIN1.has(unit);
    out += kept ? replaced[k] : '?';
  }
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
