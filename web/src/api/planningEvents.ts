// The planning event as the screens hold it, its kinds, dates and texts, the
// conflict check, repetitions and a mission's event. An all-day event holds
// YYYY-MM-DD dates (its end is the last day, included); a timed one local
// times YYYY-MM-DDTHH:MM without a time zone.

import { dateToValue, isoWeek, localDate, longDate } from '../components/dates';

export type Assignee = { account: string; name: string };

export type PlanningEvent = {
  kind: string;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  baseId: string | null;
  posteId: string | null;
  location: string;
  assignees: Assignee[];
  cahierId: string | null;
  faIds: string[];
  notes: string;
  equipment: string;
  authorization: string;
  contact: string;
  cancelled: boolean;
  cancelReason: string;
  deleted: boolean;
  createdBy: string;
  createdAt: string;
  updatedBy: string;
  updatedAt: string;
};

export type Kind = { id: string; label: string; colour: string; leave: boolean };

export const KINDS: readonly Kind[] = [
  { id: 'intervention', label: 'Intervention VT', colour: '#0f8a7a', leave: false },
  { id: 'essai', label: 'Essai', colour: '#2f6fd1', leave: false },
  { id: 'reunion', label: 'Réunion', colour: '#7a4fd1', leave: false },
  { id: 'formation', label: 'Formation', colour: '#c47a12', leave: false },
  { id: 'conge', label: 'Congé', colour: '#64748b', leave: true },
  { id: 'absence', label: 'Absence', colour: '#9f1239', leave: true },
];

/** The kind's row; a kind outside the table is shown as the first row. */
export const kindOf = (id: string): Kind => KINDS.find((kind) => kind.id === id) ?? KINDS[0];
export const isLeave = (kind: string) => kind === 'conge' || kind === 'absence';
const QUALIFIED_KINDS = new Set(['intervention', 'essai', 'astreinte']);

const DEFAULTS: PlanningEvent = {
  kind: 'intervention',
  title: '',
  start: '',
  end: '',
  allDay: false,
  baseId: null,
  posteId: null,
  location: '',
  assignees: [],
  cahierId: null,
  faIds: [],
  notes: '',
  equipment: '',
  authorization: '',
  contact: '',
  cancelled: false,
  cancelReason: '',
  deleted: false,
  createdBy: '',
  createdAt: '',
  updatedBy: '',
  updatedAt: '',
};

/** Every missing member takes its default; a missing end is the start. */
export function normaliseEvent(raw: Partial<PlanningEvent>): PlanningEvent {
  const event = { ...DEFAULTS, ...raw };
  for (const key of Object.keys(DEFAULTS) as (keyof PlanningEvent)[]) if (event[key] === undefined) (event as Record<string, unknown>)[key] = DEFAULTS[key];
  if (raw.end === undefined) event.end = event.start;
  return event;
}

const pad = (n: number) => String(n).padStart(2, '0');
export const DAY_MS = 86_400_000;

/** YYYY-MM-DDTHH:MM of a local moment. */
export const toLocalText = (date: Date) => `${dateToValue(date)}T${pad(date.getHours())}:${pad(date.getMinutes())}`;

/** The local moment of YYYY-MM-DD or YYYY-MM-DDTHH:MM; none for anything else or a day that does not exist. */
export function parseMoment(text: string): Date | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/.exec(text);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = localDate(year, month, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return undefined;
  if (match[4] !== undefined) {
    const [hours, minutes] = [Number(match[4]), Number(match[5])];
    if (hours > 23 || minutes > 59) return undefined;
    date.setHours(hours, minutes);
  }
  return date;
}

export const startOfDay = (date: Date) => localDate(date.getFullYear(), date.getMonth() + 1, date.getDate());
export const addDays = (date: Date, days: number) => {
  const moved = new Date(date);
  moved.setDate(moved.getDate() + days);
  return moved;
};
/** The Monday of the week holding `date`, at midnight. */
export const mondayOf = (date: Date) => addDays(startOfDay(date), -((date.getDay() + 6) % 7));

/** [start, end) in local milliseconds; none when a date does not read. */
export function interval(event: Pick<PlanningEvent, 'start' | 'end' | 'allDay'>): [number, number] | undefined {
  const start = parseMoment(event.allDay ? event.start.slice(0, 10) : event.start);
  const end = parseMoment(event.allDay ? event.end.slice(0, 10) : event.end);
  if (!start || !end) return undefined;
  return event.allDay ? [startOfDay(start).getTime(), addDays(startOfDay(end), 1).getTime()] : [start.getTime(), end.getTime()];
}

export const overlaps = (a: [number, number], b: [number, number]) => a[0] < b[1] && b[0] < a[1];

const WEEKDAYS_SHORT = ['dim.', 'lun.', 'mar.', 'mer.', 'jeu.', 'ven.', 'sam.'];
const MONTHS_SHORT = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];
const clock = (date: Date) => `${pad(date.getHours())}:${pad(date.getMinutes())}`;
export const shortDate = (date: Date) => `${WEEKDAYS_SHORT[date.getDay()]} ${date.getDate()} ${MONTHS_SHORT[date.getMonth()]}`;
/** "lundi 14 décembre" without the year. */
export const dayLabel = (date: Date) => longDate(date).replace(/ \d+$/, '');

/** The time text of an event, as the lists, the editor and the PDF show it. */
export function timeText(event: Pick<PlanningEvent, 'start' | 'end' | 'allDay'>): string {
  const span = interval(event);
  if (!span) return 'Dates à renseigner';
  const start = new Date(span[0]);
  const end = new Date(span[1]);
  if (event.allDay) {
    const days = Math.round((startOfDay(end).getTime() - startOfDay(start).getTime()) / DAY_MS);
    if (days <= 1) return `${dayLabel(start)} · journée`;
    return `${shortDate(start)} → ${shortDate(addDays(end, -1))} (${days} j)`;
  }
  const nextMidnight = addDays(startOfDay(start), 1).getTime();
  if (startOfDay(start).getTime() === startOfDay(end).getTime() || end.getTime() === nextMidnight)
    return `${dayLabel(start)} · ${clock(start)} – ${clock(end)}`;
  return `${shortDate(start)} ${clock(start)} → ${shortDate(end)} ${clock(end)}`;
}

export type IssueKind = 'leave' | 'double' | 'habilitation' | 'unqualified';
export type Issue = { kind: IssueKind; account: string; text: string };
/** A member's qualification: its label and its last valid day (YYYY-MM-DD, or "" for none). */
export type Qualification = { label: string; until: string };

type Checked = { id: string; event: PlanningEvent };

/**
 * The issues of each event, by id: double bookings and leave of its agents,
 * and, when `qualifications` are known (by account), the qualifications
 * missing or expiring for the kinds that need them.
 */
export function conflicts(items: readonly Checked[], qualifications?: ReadonlyMap<string, Qualification[]>): Map<string, Issue[]> {
  const live = items
    .filter(({ event }) => !event.cancelled && !event.deleted)
    .map((item) => ({ ...item, span: interval(item.event) }))
    .filter((item): item is Checked & { span: [number, number] } => item.span !== undefined);
  const byAccount = new Map<string, typeof live>();
  for (const item of live)
    for (const assignee of item.event.assignees) {
      const list = byAccount.get(assignee.account) ?? [];
      list.push(item);
      byAccount.set(assignee.account, list);
    }
  const found = new Map<string, Issue[]>();
  const add = (id: string, issue: Issue) => found.set(id, [...(found.get(id) ?? []), issue]);
  for (const item of live) {
    if (isLeave(item.event.kind)) continue;
    for (const assignee of item.event.assignees) {
      for (const other of byAccount.get(assignee.account) ?? []) {
        if (other.id === item.id || !overlaps(item.span, other.span)) continue;
        if (isLeave(other.event.kind)) add(item.id, { kind: 'leave', account: assignee.account, text: `${assignee.name} est en congé / absence (${other.event.title})` });
        else add(item.id, { kind: 'double', account: assignee.account, text: `${assignee.name} est déjà affecté : ${other.event.title} · ${timeText(other.event)}` });
      }
      if (!qualifications || !QUALIFIED_KINDS.has(item.event.kind)) continue;
      const held = qualifications.get(assignee.account) ?? [];
      if (held.length === 0) {
        add(item.id, { kind: 'unqualified', account: assignee.account, text: `${assignee.name} : aucune habilitation enregistrée dans le dossier Qualité` });
        continue;
      }
      const firstDay = dateToValue(new Date(item.span[0]));
      const lastDay = dateToValue(new Date(item.span[1] - 60_000));
      for (const qualification of held) {
        if (!/^\d{4}-\d{2}-\d{2}$/.test(qualification.until) || !parseMoment(qualification.until) || qualification.until >= lastDay) continue;
        const dayMonth = `${qualification.until.slice(8, 10)}/${qualification.until.slice(5, 7)}`;
        const detail = qualification.until < firstDay ? `${qualification.label} périmée depuis le ${dayMonth}` : `${qualification.label} expire le ${dayMonth}, pendant l’événement`;
        add(item.id, { kind: 'habilitation', account: assignee.account, text: `${assignee.name} : ${detail}` });
      }
    }
  }
  return found;
}

/** A new event of `kind` at `at` for `minutes` (a leave: that whole day, titled after its kind). */
export function newEvent(kind: string, at: Date, minutes = 240): PlanningEvent {
  if (isLeave(kind)) {
    const day = dateToValue(at);
    return normaliseEvent({ kind, allDay: true, start: day, end: day, title: kindOf(kind).label });
  }
  return normaliseEvent({ kind, start: toLocalText(at), end: toLocalText(new Date(at.getTime() + minutes * 60_000)) });
}

/** The event moved by whole days (a copy keeps its times). */
export function shiftedByDays(event: PlanningEvent, days: number): PlanningEvent {
  const move = (text: string) => {
    const moment = parseMoment(text);
    if (!moment) return text;
    const moved = addDays(moment, days);
    return event.allDay ? dateToValue(moved) : toLocalText(moved);
  };
  return { ...event, start: move(event.start), end: move(event.end) };
}

/** A copy saved as a new event: no identity yet. */
export const asNewCopy = (event: PlanningEvent): PlanningEvent => ({ ...event, createdBy: '', createdAt: '', updatedBy: '', updatedAt: '' });

export type Repetition = 'none' | 'weekdays' | 'daily' | 'weekly';
export const REPETITIONS: readonly { id: Repetition; label: string }[] = [
  { id: 'none', label: 'Ne pas répéter' },
  { id: 'weekdays', label: 'Chaque jour ouvré (lun. → ven.)' },
  { id: 'daily', label: 'Chaque jour' },
  { id: 'weekly', label: 'Chaque semaine' },
];
export const MAX_OCCURRENCES = 60;

/** The day offsets of the occurrences: the first day, then each matching day up to `until` (inclusive), at most 60. */
export function occurrences(start: string, repetition: Repetition, until: string): number[] {
  const first = parseMoment(start.slice(0, 10));
  const last = parseMoment(until);
  if (repetition === 'none' || !first || !last) return [0];
  const offsets = [0];
  for (let day = 1; offsets.length < MAX_OCCURRENCES; day += 1) {
    const date = addDays(first, day);
    if (date.getTime() > last.getTime()) break;
    const weekday = date.getDay();
    if (repetition === 'daily' || (repetition === 'weekdays' && weekday >= 1 && weekday <= 5) || (repetition === 'weekly' && weekday === first.getDay()))
      offsets.push(day);
  }
  return offsets;
}

/** The hours of the member's timed, live, non-leave events inside [weekStart, weekStart + 7 days). */
export function plannedHours(events: readonly PlanningEvent[], account: string, weekStart: Date): number {
  const from = weekStart.getTime();
  const to = addDays(weekStart, 7).getTime();
  let total = 0;
  for (const event of events) {
    if (event.allDay || event.cancelled || isLeave(event.kind) || !event.assignees.some((a) => a.account === account)) continue;
    const span = interval(event);
    if (span) total += Math.max(0, Math.min(span[1], to) - Math.max(span[0], from));
  }
  return total / 3_600_000;
}

/** The event id of a mission: its id with the character at index 14 made "8". */
export const missionEventId = (missionId: string) => `${missionId.toLowerCase().slice(0, 14)}8${missionId.toLowerCase().slice(15)}`;

/** The event that puts a mission in the planning: its number, its agent, its notebook. */
export function missionEvent(mission: { number: number; assignee: string; assigneeName: string; cahierId: string | null }, at: Date): PlanningEvent {
  return {
    ...newEvent('intervention', at),
    title: `Mission n° ${mission.number}`,
    assignees: [{ account: mission.assignee, name: mission.assigneeName }],
    cahierId: mission.cahierId,
  };
}

/** A mission withdrawn from the planning: its event cancelled. */
export const cancelledMissionEvent = (event: PlanningEvent): PlanningEvent => ({ ...event, cancelled: true, cancelReason: 'Mission annulée' });

/** ISO week number of a date. */
export const weekNumber = (date: Date) => isoWeek(date);
export const twoDigits = pad;

export type DraftField = 'title' | 'start' | 'end' | 'until' | 'agents';
const MAX_SPAN_MS = 5_356_800_000;

/** The editor's checks, in the order of the form: field → message. */
export function draftProblems(draft: PlanningEvent, repetition: Repetition, until: string): Partial<Record<DraftField, string>> {
  const problems: Partial<Record<DraftField, string>> = {};
  if (!draft.title.trim()) problems.title = 'Renseignez l’intitulé de l’événement.';
  const start = parseMoment(draft.allDay ? draft.start.slice(0, 10) : draft.start) ?? parseMoment(draft.start.slice(0, 10));
  const end = parseMoment(draft.allDay ? draft.end.slice(0, 10) : draft.end) ?? parseMoment(draft.end.slice(0, 10));
  if (!start) problems.start = 'Renseignez la date de début.';
  if (!end) problems.end = 'Renseignez la date de fin.';
  const span = interval(draft);
  if (start && end && span) {
    if (span[1] <= span[0]) problems.end = 'La fin doit être après le début.';
    else if (span[1] - span[0] > MAX_SPAN_MS) problems.end = 'Un événement dure 62 jours au plus.';
  }
  if (repetition !== 'none' && (!parseMoment(until) || until < draft.start.slice(0, 10))) problems.until = 'La date « jusqu’au » doit suivre le début.';
  if (draft.assignees.length === 0)
    problems.agents = isLeave(draft.kind) ? 'Choisissez l’agent concerné par ce congé ou cette absence.' : 'Affectez au moins un agent à l’événement.';
  return problems;
}

/** "Un champ à compléter avant d’enregistrer." or "3 champs à compléter avant d’enregistrer." */
export const problemsSummary = (count: number) =>
  count === 1 ? 'Un champ à compléter avant d’enregistrer.' : `${count} champs à compléter avant d’enregistrer.`;
