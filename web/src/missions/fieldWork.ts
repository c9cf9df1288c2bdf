// The rows of "Mon travail": one per project, mission and notebook entrusted
// to the user, with its field status, progress, first fiches and slot.

import type { CahierAnswer } from '../api/cahierVt';
import type { Fiche, Notebook } from '../notebook/model';
import { shownTemplateNumber } from '../notebook/words';
import { displayStatus, ficheProgress, missionProgress, openTargets, type DisplayStatus, type FicheProgress, type MissionEvent, type Progress, type TargetCounting } from './rules';
import type { ListedMission, MissionListing } from '../api/missions';

export type FieldTone = 'todo' | 'redo' | 'wait' | 'ok' | 'off';

const FIELD_STATUSES: Readonly<Record<Exclude<DisplayStatus, 'a_reattribuer'>, { label: string; tone: FieldTone }>> = {
  attribuee: { label: 'À faire', tone: 'todo' },
  en_cours: { label: 'En cours', tone: 'todo' },
  a_reprendre: { label: 'À reprendre', tone: 'redo' },
  transmise: { label: 'Envoi en attente', tone: 'wait' },
  recue: { label: 'Transmise', tone: 'ok' },
  validee: { label: 'Validée', tone: 'ok' },
  annulee: { label: 'Annulée', tone: 'off' },
};

export type FieldStatus = { label: string; tone: FieldTone };

export function fieldStatus(listed: ListedMission, listing: MissionListing): FieldStatus {
  if (listed.syncError) return { label: 'Refusée', tone: 'redo' };
  const status = displayStatus(listed, listing.saisies);
  return status === 'a_reattribuer' ? FIELD_STATUSES.attribuee : FIELD_STATUSES[status];
}

/** "F39 · Relevé du matériel · Relais NS1", "F100 · Regroupement", "F12 · Signal". */
export function ficheTitle(fiche: Pick<Fiche, 'kind' | 'template' | 'templateTitle'>): string {
  if (fiche.kind === 'releve') {
    const at = fiche.templateTitle.indexOf(' · ');
    return `F39 · Relevé du matériel · ${at < 0 ? 'Relais NS1' : fiche.templateTitle.slice(at + 3)}`;
  }
  if (fiche.kind === 'group') return 'F100 · Regroupement';
  return `F${shownTemplateNumber(fiche.template)} · ${fiche.templateTitle}`;
}

export type ProjectWork = { project: { id: string; name: string }; notebooks: CahierAnswer[]; listing: MissionListing; events: Map<string, MissionEvent> };

export type FieldRow = {
  key: string;
  projectId: string;
  projectName: string;
  cahierId: string;
  notebookTitle: string;
  listed: ListedMission;
  status: FieldStatus;
  openCount: number;
  progress: Progress;
  fiches: { position: number; identification: string; title: string }[];
  moreFiches: number;
  event?: MissionEvent;
};

// Each fiche's progress counted once, by fiche and installation (one memo a notebook).
function progressMemo(): FicheProgress {
  const counted = new Map<Fiche, Map<string | undefined, Progress>>();
  return (fiche, generics, installation) => {
    let byInstallation = counted.get(fiche);
    if (!byInstallation) counted.set(fiche, (byInstallation = new Map()));
    let progress = byInstallation.get(installation);
    if (!progress) byInstallation.set(installation, (progress = ficheProgress(fiche, generics, installation)));
    return progress;
  };
}

// The places of a notebook's fiches, by id.
function positionsOf(notebook: Notebook): Map<string, number[]> {
  const positions = new Map<string, number[]>();
  notebook.fiches.forEach((fiche, index) => {
    const known = positions.get(fiche.id);
    if (known) known.push(index);
    else positions.set(fiche.id, [index]);
  });
  return positions;
}

function groupedBy<T>(items: readonly T[], key: (item: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const group = groups.get(key(item));
    if (group) group.push(item);
    else groups.set(key(item), [item]);
  }
  return groups;
}

export function fieldRows(work: readonly ProjectWork[]): FieldRow[] {
  const rows: FieldRow[] = [];
  for (const { project, notebooks, listing, events } of work) {
    const byId = new Map(notebooks.map((answer) => [answer.id, answer.cahier as Notebook]));
    const indexed = new Map<Notebook, { places: Map<string, number[]>; counting: TargetCounting }>();
    // A mission's status and progress read only its own entries.
    const saisiesOf = groupedBy(listing.saisies, ({ saisie }) => saisie.missionId);
    for (const listed of listing.missions) {
      if (listed.mission.assignee !== listing.me || !(listed.active || listed.syncError)) continue;
      const own: MissionListing = { ...listing, saisies: saisiesOf.get(listed.id) ?? [] };
      const cahiers = [...new Set(listed.mission.targets.map((target) => target.cahierId))];
      for (const cahierId of cahiers) {
        const notebook = byId.get(cahierId);
        if (!notebook) continue;
        const open = openTargets(listed.mission).filter((target) => target.cahierId === cahierId);
        let known = indexed.get(notebook);
        if (!known) {
          const places = positionsOf(notebook);
          const ficheOf = (id: string) => {
            const first = places.get(id)?.[0];
            return first === undefined ? undefined : notebook.fiches[first];
          };
          const counting: TargetCounting = { ficheOf, progressOf: progressMemo() };
          indexed.set(notebook, (known = { places, counting }));
        }
        const { places, counting } = known;
        // The open fiches in notebook order, each placed as it comes (a mission holds few).
        const indices: number[] = [];
        for (const id of new Set(open.map((target) => target.fiche)))
          for (const place of places.get(id) ?? []) {
            let at = indices.length;
            for (; at > 0 && indices[at - 1] > place; at -= 1) indices[at] = indices[at - 1];
            indices[at] = place;
          }
        rows.push({
          key: `${project.id}/${listed.id}/${cahierId}`,
          projectId: project.id,
          projectName: project.name,
          cahierId,
          notebookTitle: notebook.header?.title?.trim() || 'Cahier',
          listed,
          status: fieldStatus(listed, own),
          openCount: open.length,
          progress: missionProgress(listed, cahierId, notebook, own.saisies, counting),
          fiches: indices.slice(0, 3).map((place) => {
            const fiche = notebook.fiches[place];
            return { position: place + 1, identification: fiche.identification.trim() || 'Sans identification', title: ficheTitle(fiche) };
          }),
          moreFiches: Math.max(0, indices.length - 3),
          event: events.get(listed.id),
        });
      }
    }
  }
  // Planned rows first, by start; the others keep their order.
  const planned = rows.filter((row) => row.event).sort((a, b) => (a.event!.event.start < b.event!.event.start ? -1 : a.event!.event.start > b.event!.event.start ? 1 : 0));
  return [...planned, ...rows.filter((row) => !row.event)];
}

/** Unsent entries and missions of every project. */
export const pendingSends = (work: readonly ProjectWork[]) =>
  work.reduce((sum, { listing }) => sum + listing.saisies.filter((entry) => entry.unsent).length + listing.missions.filter((listed) => listed.unsent).length, 0);

/** The synchronisation line of the field screens. */
export function syncLine(online: boolean, pending: number, receiving: boolean): string {
  const sends = (n: number, word: string) => `${n} envoi${n > 1 ? 's' : ''} ${word}`;
  if (!online) return pending > 0 ? `Hors ligne — ${sends(pending, 'en attente')}` : 'Hors ligne';
  if (pending > 0) return sends(pending, 'en cours');
  return receiving ? 'Réception en attente' : 'À jour';
}

