// The deletion dialog's summary line.

import type { DeleteSummary } from '../../api/projects';
import { plural } from './projectRules';

export const SUMMARY_LOADING = 'Calcul des éléments présents sur ce poste…';
export const SUMMARY_FAILED = 'Le récapitulatif est indisponible. Fermez puis rouvrez cette fenêtre pour réessayer.';

export function summaryLine(summary: DeleteSummary): string {
  let line = 'Sur ce poste : ';
  if (summary.cahiers > 0) {
    line += `${summary.cahiers}${plural(summary.cahiers, ' cahier')}`;
    if (summary.cahiersClosed > 0) line += `, dont ${summary.cahiersClosed}${plural(summary.cahiersClosed, ' clôturé')}`;
    line += ' · ';
  }
  line += `${summary.sheets} fiches · ${summary.documents} documents générés · ${summary.plans} plans · ${summary.sources} sources de plans.`;
  return `${line} Les données présentes uniquement sur le serveur ou sur un autre poste ne sont pas comprises dans ces chiffres et seront également supprimées.`;
}

/** The confirmation must be the number exactly: same characters, same case, nothing trimmed. */
export const confirmed = (typed: string, number: string) => typed === number;
