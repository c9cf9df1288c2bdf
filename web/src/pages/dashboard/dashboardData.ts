// The dashboard's data: what it reads for each project in progress, and the
// card lists it builds from those answers as a whole at every load. A call
// that fails counts as no data for its project.

import { anomalyClient, type FaListing } from '../../api/anomaly';
import { cahierVtClient, type CahierAnswer, type CahierListing } from '../../api/cahierVt';
import { projectsClient, type Project, type ProjectRecord } from '../../api/projects';
import { dateToValue } from '../../components/dates';
import { materialOf } from '../../notebook/material/rows';
import { ficheProgress, type Fiche } from '../../notebook/model';
import { managementClient, type ManagementListing } from '../../api/management';
import { alerts, type Alert } from '../../management/model';
import { missionsClient, type MissionListing } from '../../api/missions';
import { displayStatus, isOpen as targetOpen, waits, type DisplayStatus } from '../../missions/rules';
import { missionEventId, parseMoment, type PlanningEvent } from '../../api/planningEvents';
import { planningClient, type PlanningListing } from '../../api/planning';
import {
  anomalyCounts,
  byStart,
  coversToday,
  dayOf,
  deadlineGroups,
  projectsInProgress,
  readPosition,
  upcomingEvents,
  type AnomalyCounts,
  type DeadlineGroup,
  type SummaryCounts,
} from './dashboardModel';

/** The answers of one project's commands; a member is absent when its call was not made or failed. */
export type ProjectAnswers = {
  project: Project;
  planning?: PlanningListing;
  records?: ProjectRecord[];
  fa?: FaListing;
  management?: ManagementListing;
  notebooks?: CahierListing;
  missions?: MissionListing;
};

const quietly = <T>(call: () => Promise<T>): Promise<T | undefined> => call().catch(() => undefined);

/** Whether the project's counters say it has expired or soon-due qualifications or tools. */
const hasDeadlines = (project: Project) => project.alertsExpired > 0 || project.alertsSoon > 0;

/** The calls of one project, in parallel; the anomaly sheets, management documents, notebooks and missions only when its counters say there are some. */
export async function readProject(project: Project): Promise<ProjectAnswers> {
  const hasNotebooks = project.cahierCount !== 0;
  const [planning, records, fa, management, notebooks, missions] = await Promise.all([
    quietly(() => planningClient.list(project.id)),
    quietly(() => projectsClient.records(project.id)),
    project.faOpen > 0 ? quietly(() => anomalyClient.list(project.id)) : undefined,
    hasDeadlines(project) ? quietly(() => managementClient.list(project.id)) : undefined,
    hasNotebooks ? quietly(() => cahierVtClient.list(project.id)) : undefined,
    hasNotebooks ? quietly(() => missionsClient.list(project.id)) : undefined,
  ]);
  return { project, planning, records, fa, management, notebooks, missions };
}

/** `list_projects`, then every project in progress read in parallel. */
export async function readDashboard(): Promise<ProjectAnswers[]> {
  const projects = projectsInProgress(await projectsClient.list());
  return Promise.all(projects.map(readProject));
}

export type UpcomingEntry = {
  projectId: string;
  id: string;
  event: PlanningEvent;
  own: boolean;
  /** The installation's position, else the site's. */
  position?: string;
  /** The installation's commune, else the site's location, else the event's location. */
  address: string;
  place: string;
};

export type MissionEntry = {
  projectId: string;
  id: string;
  number: number;
  /** "moi", or the agent's name. */
  agent: string;
  status: DisplayStatus;
  /** Targets neither withdrawn nor validated. */
  sheets: number;
  slot?: PlanningEvent;
  late: boolean;
  handle: boolean;
  activity: string;
  /** The notebook of its first target. */
  cahierId?: string;
};

export type NotebookEntry = { projectId: string; answer: CahierAnswer; pointed: number; total: number; modified: string };

export type AnomalyEntry = { projectId: string; counts: AnomalyCounts };

/** A site or installation with a valid position: a place the weather card offers. */
export type BaseEntry = { id: string; label: string; lat: number; lng: number };

export type DashboardData = {
  projects: Project[];
  bases: BaseEntry[];
  upcoming: UpcomingEntry[];
  missions: MissionEntry[];
  fa: AnomalyEntry[];
  deadlines: DeadlineGroup[];
  /** The projects whose counters announce deadlines that could not be read. */
  deadlinesUnread: ReadonlySet<string>;
  cahiers: NotebookEntry[];
  summary: SummaryCounts;
};

const recordOf = (records: readonly ProjectRecord[], id: string | null | undefined, kind: ProjectRecord['kind']) =>
  id ? records.find((record) => record.id === id && record.kind === kind) : undefined;

/**
 * Where an event takes place: its installation and its site (named, or else the installation's parent); the
 * position and address its directions lead to; and its place text: its own location, else its installation's
 * name and commune, else its site's name.
 */
function placeOf(event: PlanningEvent, records: readonly ProjectRecord[]): Pick<UpcomingEntry, 'position' | 'address' | 'place'> {
  const installation = recordOf(records, event.posteId, 'installation');
  const site = recordOf(records, event.baseId, 'site') ?? recordOf(records, installation?.parentId, 'site');
  const position = installation?.fields.position || site?.fields.position || undefined;
  const address = installation?.fields.commune || site?.fields.location || event.location;
  const place = event.location.trim() || [installation?.fields.name, installation?.fields.commune].filter(Boolean).join(' · ') || site?.fields.name || '';
  return { position, address, place };
}

/** A unit sheet counts its pointed operations, a group sheet its cells; any other counts 1 of 1 once it holds material. */
function sheetProgress(fiche: Fiche, generics: readonly Fiche[]): [number, number] {
  if (fiche.kind === 'unit' || fiche.kind === 'group') return ficheProgress(fiche, generics);
  return [materialOf(fiche).length > 0 ? 1 : 0, 1];
}

export function notebookPointing(answer: CahierAnswer): { pointed: number; total: number } {
  const cahier = answer.cahier as { fiches?: Fiche[]; generics?: Fiche[] };
  let pointed = 0;
  let total = 0;
  for (const fiche of cahier.fiches ?? []) {
    const [p, t] = sheetProgress(fiche, cahier.generics ?? []);
    pointed += p;
    total += t;
  }
  return { pointed, total };
}

/** The end of a slot as a moment: an all-day slot ends at 23:59 of its last day. */
function slotEnd(slot: PlanningEvent): Date | undefined {
  return parseMoment(slot.allDay ? `${dayOf(slot.end)}T23:59` : slot.end);
}

function missionsOf(answers: ProjectAnswers, now: Date): MissionEntry[] {
  const listing = answers.missions;
  if (!listing) return [];
  const events = new Map((answers.planning?.items ?? []).map((item) => [item.id, item.event]));
  return listing.missions
    .filter((listed) => listed.active && (listing.manager || listed.mission.assignee === listing.me))
    .map((listed) => {
      const { mission } = listed;
      const status = displayStatus(listed, listing.saisies);
      const slot = events.get(missionEventId(listed.id));
      const end = slot && slotEnd(slot);
      return {
        projectId: answers.project.id,
        id: listed.id,
        number: mission.number,
        agent: mission.assignee === listing.me ? 'moi' : mission.assigneeName,
        status,
        sheets: mission.targets.filter(targetOpen).length,
        slot,
        late: mission.state === 'attribuee' && end !== undefined && end.getTime() < now.getTime(),
        handle: waits(listed, status, listing),
        activity: mission.transmission?.at ?? mission.updatedAt,
        cahierId: mission.targets[0]?.cahierId,
      };
    });
}

const later = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

/** The card lists of the dashboard, built from the answers of its projects (in `list_projects` order). */
export function buildDashboard(answers: readonly ProjectAnswers[], now: Date): DashboardData {
  const today = dateToValue(now);
  const upcoming: UpcomingEntry[] = [];
  const missions: MissionEntry[] = [];
  const fa: AnomalyEntry[] = [];
  const cahiers: NotebookEntry[] = [];
  const bases: BaseEntry[] = [];
  const alerted: { projectId: string; alerts: Alert[] }[] = [];
  const deadlinesUnread = new Set<string>();
  for (const entry of answers) {
    const projectId = entry.project.id;
    for (const record of entry.records ?? []) {
      const position = readPosition(record.fields.position);
      if (position && (record.kind === 'site' || record.kind === 'installation'))
        bases.push({ id: `${projectId}/${record.id ?? ''}`, label: `${record.fields.name ?? ''} · ${entry.project.number || entry.project.name}`, ...position });
    }
    if (entry.planning) {
      const records = entry.records ?? [];
      for (const item of upcomingEvents(entry.planning.items, today, entry.planning.me, entry.planning.canManage))
        upcoming.push({ projectId, id: item.id, event: item.event, own: item.own, ...placeOf(item.event, records) });
    }
    missions.push(...missionsOf(entry, now));
    if (entry.fa) {
      const counts = anomalyCounts(
        entry.fa.items.map((view) => view.fa),
        today,
      );
      if (counts.open > 0) fa.push({ projectId, counts });
    }
    if (entry.management) alerted.push({ projectId, alerts: alerts(entry.management.items, now) });
    else if (hasDeadlines(entry.project)) deadlinesUnread.add(projectId);
    for (const answer of entry.notebooks?.items ?? [])
      cahiers.push({ projectId, answer, ...notebookPointing(answer), modified: String(answer.cahier.updatedAt ?? '') });
  }
  upcoming.sort(byStart);
  missions.sort((a, b) => Number(b.handle) - Number(a.handle) || later(a.activity, b.activity));
  cahiers.sort((a, b) => later(a.modified, b.modified));
  const deadlines = deadlineGroups(alerted);
  const unreadExpired = answers.filter((entry) => deadlinesUnread.has(entry.project.id)).reduce((total, entry) => total + entry.project.alertsExpired, 0);
  return {
    projects: answers.map((entry) => entry.project),
    bases,
    upcoming,
    missions,
    fa,
    deadlines,
    deadlinesUnread,
    cahiers,
    summary: {
      eventsToday: upcoming.filter((item) => item.own && coversToday(item.event, today)).length,
      expired: deadlines.reduce((total, group) => total + group.expired, unreadExpired),
      toSend: fa.reduce((total, entry) => total + entry.counts.toSend, 0),
      missions: missions.filter((mission) => mission.handle).length,
    },
  };
}
