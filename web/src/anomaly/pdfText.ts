// The file name of an anomaly sheet's PDF.

import type { AnomalySheet } from '../api/anomaly';
import { faTitle } from './rules';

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
