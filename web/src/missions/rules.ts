// The mission rules every mission screen shares: target keys and states, the
// display status and the waiting rule, who holds which fiche, progress, the
// planning slot and the planning calls that place a mission.

import type { Fiche } from '../notebook/model';
import { operationsOf } from '../notebook/model';
import { planningClient } from '../api/planning';
import { cancelledMissionEvent, missionEvent, missionEventId, type PlanningEvent } from '../api/planningEvents';
import type { ListedMission, Mission, MissionListing, ListedSaisie, ProjectTeam, Target } from '../api/missions';

/** A team whose members may be trusted to say who left it. */
export const teamKnown = (team: ProjectTeam | null | undefined): team is ProjectTeam => Boolean(team) && !team!.offline && !team!.pendingSync;

/** "{fiche}/{installation}", the installation empty for a whole fiche. */
export const targetKey = (target: Pick<Target, 'fiche' | 'installation'>) => `${target.fiche}/${target.installation ?? ''}`;

export const sameTarget = (a: Pick<Target, 'cahierId' | 'fiche' | 'installation'>, b: Pick<Target, 'cahierId' | 'fiche' | 'installation'>) =>
  a.cahierId === b.cahierId && targetKey(a) === targetKey(b);

/** The listed entry of a mission's target. */
export const entryOf = (saisies: readonly ListedSaisie[], missionId: string, target: Target): ListedSaisie | undefined =>
  saisies.find(({ saisie }) => saisie.missionId === missionId && sameTarget({ ...saisie, fiche: saisie.fiche.id }, target));

export const isValidated = (target: Target) => target.review?.decision === 'validee';
export const isOpen = (target: Target) => !target.withdrawn && !isValidated(target);
export const toRework = (target: Target, mission: Mission) => !target.withdrawn && target.review?.decision === 'a_reprendre' && mission.state !== 'transmise';
export const reworked = (target: Target, mission: Mission) => !target.withdrawn && target.review?.decision === 'a_reprendre' && mission.state === 'transmise';

export const openTargets = (mission: Mission): Target[] => (mission.state === 'annulee' ? [] : mission.targets.filter(isOpen));

export type DisplayStatus = 'attribuee' | 'en_cours' | 'a_reprendre' | 'transmise' | 'recue' | 'validee' | 'annulee' | 'a_reattribuer';

export const statusLabels: Readonly<Record<DisplayStatus, string>> = {
  attribuee: 'Attribuée',
  en_cours: 'En cours',
  a_reprendre: 'À reprendre',
  transmise: 'Transmise · envoi en attente',
  recue: 'Reçue · à valider',
  validee: 'Validée',
  annulee: 'Annulée',
  a_reattribuer: 'À réattribuer',
};

export function displayStatus(listed: ListedMission, saisies: readonly ListedSaisie[], team?: ProjectTeam | null): DisplayStatus {
  const { mission } = listed;
  if (listed.active && teamKnown(team) && !team.members.some((member) => member.id === mission.assignee)) return 'a_reattribuer';
  if (mission.state === 'annulee') return 'annulee';
  if (openTargets(mission).length === 0) return 'validee';
  if (mission.state === 'transmise') return listed.unsent ? 'transmise' : 'recue';
  const live = mission.targets.filter((target) => !target.withdrawn);
  if (live.some((target) => target.review?.decision === 'a_reprendre')) return 'a_reprendre';
  if (mission.targets.some((target) => entryOf(saisies, listed.id, target))) return 'en_cours';
  return 'attribuee';
}

/** Whether the mission waits for the user ("À traiter"). */
export function waits(listed: ListedMission, status: DisplayStatus, listing: Pick<MissionListing, 'manager' | 'me'>): boolean {
  if (!listed.active) return false;
  const assignee = listed.mission.assignee === listing.me;
  if (listing.manager && !assignee && (status === 'recue' || status === 'a_reattribuer')) return true;
  return assignee && (status === 'attribuee' || status === 'en_cours' || status === 'a_reprendre');
}

export type Holder = { name: string; assignee: string; missionId: string };
/** Who holds each fiche of a notebook: the whole fiche, or some of its installations. */
export type Holders = Map<string, { whole?: Holder; installations: Map<string, Holder> }>;

export function holdersOf(listing: Pick<MissionListing, 'missions'>, cahierId: string): Holders {
  const holders: Holders = new Map();
  for (const { id, mission, active, syncError } of listing.missions) {
    if (syncError && !active) continue;
    const holder = { name: mission.assigneeName, assignee: mission.assignee, missionId: id };
    for (const target of openTargets(mission)) {
      if (target.cahierId !== cahierId) continue;
      const entry = holders.get(target.fiche) ?? { installations: new Map<string, Holder>() };
      if (target.installation === undefined) entry.whole = holder;
      else entry.installations.set(target.installation, holder);
      holders.set(target.fiche, entry);
    }
  }
  return holders;
}

export type Progress = { done: number; total: number };

const filled = (value: unknown) => typeof value === 'string' && value.trim() !== '';

/** Progress of a fiche, or of one installation of a group fiche. */
export function ficheProgress(fiche: Fiche, generics: readonly Fiche[], installation?: string): Progress {
  if (fiche.kind === 'group') {
    const generic = generics.find((candidate) => candidate.id === fiche.genericId);
    const operations = generic ? operationsOf(generic) : [];
    const rows = (fiche.installations ?? []).filter((row) => installation === undefined || row.id === installation);
    const done = rows.reduce((sum, row) => sum + operations.filter((operation) => filled(row.cells?.[operation.id])).length, 0);
    return { done, total: operations.length * rows.length };
  }
  let done = 0;
  for (const key in fiche.records ?? {}) if (filled(fiche.records![key]?.value)) done += 1;
  const total = (fiche.sections ?? []).reduce((sum, section) => sum + section.operations.length, 0);
  return { done, total };
}

type NotebookFiches = { fiches: readonly Fiche[]; generics: readonly Fiche[] };

/** How the progress of a fiche is counted: ficheProgress, or a memo of it. */
export type FicheProgress = (fiche: Fiche, generics: readonly Fiche[], installation?: string) => Progress;

/** How a target's progress is counted on a notebook: its fiche found there (the first of its id), then counted. */
export type TargetCounting = { ficheOf: (id: string) => Fiche | undefined; progressOf: FicheProgress };

const scanning = (notebook: NotebookFiches): TargetCounting => ({ ficheOf: (id) => notebook.fiches.find((candidate) => candidate.id === id), progressOf: ficheProgress });

/** Progress of a target: on the agent's entry when there is one, else on the notebook's fiche. */
export function targetProgress(target: Target, notebook: NotebookFiches, entry?: ListedSaisie, counting: TargetCounting = scanning(notebook)): Progress {
  const fiche = entry?.saisie.fiche ?? counting.ficheOf(target.fiche);
  return fiche ? counting.progressOf(fiche, notebook.generics, target.installation) : { done: 0, total: 0 };
}

/** A mission's progress over its targets on the notebook that are not withdrawn. */
export function missionProgress(listed: ListedMission, cahierId: string, notebook: NotebookFiches, saisies: readonly ListedSaisie[], counting: TargetCounting = scanning(notebook)): Progress {
  let done = 0;
  let total = 0;
  for (const target of listed.mission.targets) {
    if (target.cahierId !== cahierId || target.withdrawn) continue;
    const part = targetProgress(target, notebook, entryOf(saisies, listed.id, target), counting);
    done += part.done;
    total += part.total;
  }
  return { done, total };
}

export type Slot = { date: string; allDay: boolean; from: string; to: string };

export const newSlot = (): Slot => ({ date: '', allDay: false, from: '08:00', to: '12:00' });

/** The slot's first problem, or undefined. */
export function slotProblem(slot: Slot): string | undefined {
  if (!slot.date) return 'Choisissez un jour.';
  if (!slot.allDay && (!slot.from || !slot.to || slot.to <= slot.from)) return 'L’heure de fin doit suivre l’heure de début.';
  return undefined;
}

/** The slot an event gives, "08:00" and "12:00" standing for missing times. */
export function slotOfEvent(event: PlanningEvent): Slot {
  const time = (moment: string, fallback: string) => /T(\d{2}:\d{2})/.exec(moment)?.[1] ?? fallback;
  return { date: event.start.slice(0, 10), allDay: event.allDay, from: time(event.start, '08:00'), to: time(event.end, '12:00') };
}

export type MissionEvent = { id: string; revision: number; event: PlanningEvent };

/** The live planning events of missions, by mission id; a failing list gives none. */
export async function missionEvents(projectId: string, missionIds: readonly string[]): Promise<Map<string, MissionEvent>> {
  const events = new Map<string, MissionEvent>();
  try {
    const { items } = await planningClient.list(projectId);
    for (const missionId of missionIds) {
      const item = items.find((candidate) => candidate.id === missionEventId(missionId));
      if (item && !item.event.deleted && !item.event.cancelled) events.set(missionId, { id: item.id, revision: item.revision, event: item.event });
    }
  } catch {
    // No planning chips.
  }
  return events;
}

/** Places or moves a mission in the planning. */
export async function placeInPlanning(projectId: string, missionId: string, mission: Mission, cahierId: string | null, slot: Slot, existing?: MissionEvent, now = new Date()) {
  const base = existing?.event ?? { ...missionEvent({ ...mission, cahierId }, now), notes: mission.instructions ?? '' };
  const event: PlanningEvent = {
    ...base,
    title: `Mission n° ${mission.number}`,
    start: slot.allDay ? slot.date : `${slot.date}T${slot.from}`,
    end: slot.allDay ? slot.date : `${slot.date}T${slot.to}`,
    allDay: slot.allDay,
    assignees: [{ account: mission.assignee, name: mission.assigneeName }],
    cahierId,
    cancelled: false,
    cancelReason: '',
  };
  return existing ? planningClient.save(projectId, existing.id, existing.revision, event) : planningClient.save(projectId, null, 0, event, missionId);
}

/** Takes a mission out of the planning: its live event cancelled. */
export async function takeOutOfPlanning(projectId: string, existing: MissionEvent | undefined) {
  if (!existing || existing.event.cancelled || existing.event.deleted) return undefined;
  return planningClient.save(projectId, existing.id, existing.revision, cancelledMissionEvent(existing.event));
}
