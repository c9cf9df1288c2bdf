// The deletion dialog's summary line, its confirmation, and the notebooks it
// offers to copy first.

import type { CahierAnswer, CahierListing, CahierRecord } from '../../api/cahierVt';
import type { DeleteSummary } from '../../api/projects';
import { counted, plural } from '../../lib/text';

export const SUMMARY_LOADING = 'Calcul des éléments présents sur ce poste…';
export const SUMMARY_FAILED = 'Le récapitulatif est indisponible. Fermez puis rouvrez cette fenêtre pour réessayer.';

export function summaryLine(summary: DeleteSummary): string {
  let line = 'Sur ce poste : ';
  if (summary.cahiers > 0) {
    line += `${summary.cahiers}${plural(summary.cahiers, ' cahier')}`;
    if (summary.cahiersClosed > 0) line += `, dont ${summary.cahiersClosed}${plural(summary.cahiersClosed, ' clôturé')}`;
    line += ' · ';
  }
  line += `${counted(summary.sheets, 'fiche')} · ${counted(summary.documents, 'document généré', 'documents générés')} · ${counted(summary.plans, 'plan')} · ${counted(summary.sources, 'source de plans', 'sources de plans')}.`;
  return `${line} Les données présentes uniquement sur le serveur ou sur un autre poste ne sont pas comprises dans ces chiffres et seront également supprimées.`;
}

/** The confirmation must be the number exactly: same characters, same case, nothing trimmed. */
export const confirmed = (typed: string, number: string) => typed === number;

/** A notebook offered for a copy before the deletion, with where it stands. */
export type KeptNotebook = { notebook: CahierAnswer; trashed: boolean };

/** The notebooks in use, then those of the trash. */
export const keptNotebooks = (listing: CahierListing): KeptNotebook[] => [
  ...listing.items.map((notebook) => ({ notebook, trashed: false })),
  ...listing.trash.map((notebook) => ({ notebook, trashed: true })),
];

export const notebookKindLabel = (cahier: CahierRecord) => (cahier.kind === 'controles' ? 'Cahier de contrôles' : 'Cahier VT');

/** The printed number (with its index when there is one), the market template and the trash. */
export function notebookReference({ notebook, trashed }: KeptNotebook): string {
  const { number, indice } = notebook.cahier.header;
  let reference = indice.trim() ? `${number.trim()}-${indice.trim()}` : number.trim();
  if (notebook.cahier.template === 'marche') reference += ' · Marché Maroc';
  if (trashed) reference += ' · corbeille';
  return reference;
}

export const notebookClosed = (cahier: CahierRecord) => cahier.state === 'closed' || cahier.state === 'archived';
