// The texts the mission screens share: a target's label and a mission's slot.

import type { Notebook } from '../notebook/model';
import type { Target } from '../api/missions';
import type { MissionEvent } from './rules';

/** "{identification} · {installation}", or what stands for a fiche or installation gone. */
export function targetLabel(target: Target, notebook: Pick<Notebook, 'fiches'>): string {
  const fiche = notebook.fiches.find((candidate) => candidate.id === target.fiche);
  if (!fiche) return 'Fiche supprimée du cahier';
  const identification = fiche.identification.trim() || 'Sans identification';
  if (target.installation === undefined) return identification;
  const row = fiche.installations?.find((candidate) => candidate.id === target.installation);
  return row ? `${identification} · ${row.label.trim() || 'Sans nom'}` : `${identification} · installation supprimée`;
}

export function slotText({ event }: MissionEvent, late: boolean): string {
  const day = new Date(`${event.start.slice(0, 10)}T00:00`).toLocaleDateString('fr-FR', { weekday: 'short', day: 'numeric', month: 'short' });
  const hours = event.allDay ? ' · journée' : ` · ${event.start.slice(11, 16)} – ${event.end.slice(11, 16)}`;
  return `${day}${hours}${late ? ' · en retard' : ''}`;
}
