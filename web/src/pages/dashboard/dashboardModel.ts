// The dashboard's computations: the seven-day window of the planning, the
// day and week texts, the greeting and the summary line, the anomaly sheet
// counts with their 15-day reminder, the deadline groups and their texts,
// the positions of the bases, and the order and colours of the projects.

import type { AnomalySheet } from '../../api/anomaly';
import type { Project } from '../../api/projects';
import type { PlanningEvent } from '../../api/planningEvents';
import { dateToValue, isoWeek, localDate, longDate, valueToDate } from '../../components/dates';
import { counted, plural } from '../../lib/text';
import { alertGroups, byUrgency, type Alert, type AlertGroup, type AlertKind } from '../../management/model';
import { isOpen } from '../projects/projectRules';

/** The eight project colours (dashboard.css, `data-colour`) follow the project's place in the list. */
export const PROJECT_COLOURS = 8;

export const projectColour = (index: number) => index % PROJECT_COLOURS;

export const shortName = (project: Pick<Project, 'name' | 'number'>) => project.name || project.number;

export const badge = (project: Pick<Project, 'name' | 'number'>) => shortName(project).slice(0, 2).toUpperCase();

/** The projects the dashboard shows: those in preparation or in progress, as listed. */
export const projectsInProgress = (projects: readonly Project[]) => projects.filter((project) => isOpen(project.status));

const collator = new Intl.Collator('fr');

/** "Mes chantiers": active projects first, then by name in French order. */
export function projectCardOrder<T extends Pick<Project, 'status' | 'name'>>(projects: readonly T[]): T[] {
  return [...projects].sort((a, b) => Number(b.status === 'active') - Number(a.status === 'active') || collator.compare(a.name, b.name));
}

/** The local calendar day of a date and time text (its first ten characters). */
export const dayOf = (text: string) => text.slice(0, 10);

export function addDays(day: string, count: number): string {
  const date = valueToDate(day)!;
  return dateToValue(localDate(date.getFullYear(), date.getMonth() + 1, date.getDate() + count));
}

export const weekLabel = (date: Date) => `S${String(isoWeek(date)).padStart(2, '0')}`;

/** The header's date line: the long French date, then the ISO week. */
export function dateLine(now: Date): string {
  const text = longDate(now);
  return `${text.charAt(0).toUpperCase()}${text.slice(1)} · ${weekLabel(now)}`;
}

export function greeting(now: Date, firstName: string): string {
  const hello = now.getHours() >= 18 ? 'Bonsoir' : 'Bonjour';
  const name = firstName.trim();
  return name && !name.includes('@') ? `${hello} ${name}` : hello;
}

/** "Aujourd’hui" for today or earlier, "Demain", else "Dans N j". */
export function relativeDay(day: string, today: string): string {
  if (day <= today) return 'Aujourd’hui';
  if (day === addDays(today, 1)) return 'Demain';
  const days = Math.round((valueToDate(day)!.getTime() - valueToDate(today)!.getTime()) / 86_400_000);
  return `Dans ${days} j`;
}

/** What the window reads of a planning event. */
export type WindowEvent = Pick<PlanningEvent, 'kind' | 'start' | 'end' | 'assignees' | 'cancelled' | 'deleted'>;

const LEAVE_KINDS = new Set(['conge', 'absence']);

/**
 * The events of the seven-day window the user sees: not deleted or cancelled,
 * ending today or later and starting no later than today + 7 days; the
 * user's own, and for a planning manager the others except leave.
 */
export function upcomingEvents<T extends { event: WindowEvent }>(items: readonly T[], today: string, me: string, canManage: boolean): (T & { own: boolean })[] {
  const last = addDays(today, 7);
  return items
    .filter(({ event }) => !event.deleted && !event.cancelled && dayOf(event.end) >= today && dayOf(event.start) <= last)
    .map((item) => ({ ...item, own: item.event.assignees.some((assignee) => assignee.account === me) }))
    .filter(({ event, own }) => own || (canManage && !LEAVE_KINDS.has(event.kind)));
}

/** Start text ascending; equal starts keep their order. */
export const byStart = (a: { event: WindowEvent }, b: { event: WindowEvent }) => (a.event.start < b.event.start ? -1 : a.event.start > b.event.start ? 1 : 0);

/** An event covering today. */
export const coversToday = (event: WindowEvent, today: string) => dayOf(event.start) <= today && dayOf(event.end) >= today;

export type AnomalyCounts = { open: number; toSend: number; blocking: number; toRemind: number };

const OPEN_SHEETS = new Set(['a_envoyer', 'envoyee', 'ar_moe']);
const REMIND_AFTER_DAYS = 15;

/** Open, to send, blocking, and to remind: sent, not acknowledged, more than 15 days before today. */
export function anomalyCounts(sheets: readonly Pick<AnomalySheet, 'status' | 'blocking' | 'acknowledged' | 'sent'>[], today: string): AnomalyCounts {
  const open = sheets.filter((sheet) => OPEN_SHEETS.has(sheet.status));
  const remindBefore = addDays(today, -REMIND_AFTER_DAYS);
  return {
    open: open.length,
    toSend: open.filter((sheet) => sheet.status === 'a_envoyer').length,
    blocking: open.filter((sheet) => sheet.blocking).length,
    toRemind: open.filter((sheet) => sheet.status === 'envoyee' && !sheet.acknowledged && sheet.sent !== null && valueToDate(dayOf(sheet.sent.date)) !== undefined && dayOf(sheet.sent.date) < remindBefore)
      .length,
  };
}

export type DeadlineGroup = AlertGroup & { projectId: string };

/** Each project's alerts grouped per person and kind; expired groups first, then by earliest date. */
export function deadlineGroups(projects: readonly { projectId: string; alerts: readonly Alert[] }[]): DeadlineGroup[] {
  return projects.flatMap(({ projectId, alerts }) => alertGroups(alerts).map((group) => ({ projectId, ...group }))).sort(byUrgency);
}

const KIND_WORDS: Record<AlertKind, { one: string; many: string; expired: string; expiredMany: string }> = {
  habilitation: { one: 'habilitation', many: 'habilitations', expired: 'périmée', expiredMany: 'périmées' },
  outillage: { one: 'outillage', many: 'outillages', expired: 'périmé', expiredMany: 'périmés' },
};

/** "2 habilitations périmées" for a group with expired items, else "1 outillage à renouveler". */
export function deadlineCount({ kind, expired, soon }: Pick<DeadlineGroup, 'kind' | 'expired' | 'soon'>): string {
  const words = KIND_WORDS[kind];
  if (expired > 0) return `${counted(expired, words.one, words.many)} ${plural(expired, words.expired, words.expiredMany)}`;
  return `${counted(soon, words.one, words.many)} à renouveler`;
}

/** The project card's expired counter label, after the kinds of its expired groups (none when they are not loaded). */
export function expiredLabel(count: number, groups: readonly Pick<DeadlineGroup, 'kind' | 'expired'>[] | undefined): string {
  if (count === 0) return 'Périmés';
  const kinds = new Set((groups ?? []).filter((group) => group.expired > 0).map((group) => group.kind));
  if (kinds.size > 1) return 'Habilitations et outillages périmés';
  if (kinds.has('outillage')) return plural(count, 'Outillage périmé', 'Outillages périmés');
  if (kinds.has('habilitation')) return plural(count, 'Habilitation périmée', 'Habilitations périmées');
  return 'Échéances dépassées';
}

/** A position "lat, lng" in decimal degrees: the maps widgets' own reader. */
export { parseLatLng as readPosition } from '../../maps/places';

export type SummaryCounts = { eventsToday: number; expired: number; toSend: number; missions: number };

/** The header's summary of the day, or "Rien d’urgent" when every count is zero. */
export function summaryLine({ eventsToday, expired, toSend, missions }: SummaryCounts): string {
  const parts = [
    eventsToday && counted(eventsToday, 'événement aujourd’hui', 'événements aujourd’hui'),
    expired && counted(expired, 'échéance dépassée', 'échéances dépassées'),
    toSend && `${toSend} FA à envoyer`,
    missions && `${counted(missions, 'mission')} à traiter`,
  ].filter(Boolean);
  return parts.length ? parts.join(' · ') : 'Rien d’urgent : bonne journée sur les voies.';
}
