// The iCalendar file of the planning: floating local times, escaped texts,
// lines folded at 75 bytes, an alarm 12 hours before each live event.

import { addDays, isLeave, kindOf, parseMoment, twoDigits as pad, type PlanningEvent } from './events';

const encoder = new TextEncoder();

/** A text value: backslash first, then ";", "," and every line break. */
export const escapeText = (text: string) =>
  text.replace(/\\/g, '\\\\').replace(/;/g, '\\;').replace(/,/g, '\\,').replace(/\r?\n/g, '\\n');

/** A content line cut between characters: at most 75 bytes first, 74 after, joined by CR LF and one space. */
export function foldLine(line: string): string {
  if (encoder.encode(line).length <= 75) return line;
  const pieces: string[] = [];
  let piece = '';
  let bytes = 0;
  for (const character of line) {
    const size = encoder.encode(character).length;
    const limit = pieces.length === 0 ? 75 : 74;
    if (bytes + size > limit) {
      pieces.push(piece);
      piece = '';
      bytes = 0;
    }
    piece += character;
    bytes += size;
  }
  pieces.push(piece);
  return pieces.join('\r\n ');
}

const dateForm = (date: Date) => `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}`;
const localForm = (date: Date) => `${dateForm(date)}T${pad(date.getHours())}${pad(date.getMinutes())}00`;
const utcForm = (date: Date) =>
  `${date.getUTCFullYear()}${pad(date.getUTCMonth() + 1)}${pad(date.getUTCDate())}T${pad(date.getUTCHours())}${pad(date.getUTCMinutes())}${pad(date.getUTCSeconds())}Z`;

export type CalendarEvent = { id: string; revision: number; event: PlanningEvent };
export type CalendarScope = { projectNumber: string; projectName: string; agentName?: string; now: Date };

/** The lines of an event's description: project, agents, preparation, notes (each only when filled). */
export function describedLines(event: PlanningEvent, scope: Pick<CalendarScope, 'projectNumber' | 'projectName'>): string[] {
  const lines = [[scope.projectNumber, scope.projectName].filter(Boolean).join(' · ')];
  if (event.assignees.length > 0) lines.push(`Agents : ${event.assignees.map((a) => a.name).join(', ')}`);
  if (event.authorization.trim()) lines.push(`Autorisation : ${event.authorization}`);
  if (event.contact.trim()) lines.push(`Contact : ${event.contact}`);
  if (event.equipment.trim()) lines.push(`Matériel : ${event.equipment}`);
  if (event.notes.trim()) lines.push(event.notes);
  return lines;
}

/** The calendar text of `events` (deleted ones left out). */
export function calendarText(events: readonly CalendarEvent[], scope: CalendarScope): string {
  const lines = [
    'BEGIN:VCALENDAR',
    'VERSION:2.0',
    'PRODID:-//Corvantile Studio//Planning//FR',
    'CALSCALE:GREGORIAN',
    'METHOD:PUBLISH',
    `X-WR-CALNAME:${escapeText(`Planning ${scope.projectNumber} · ${scope.agentName ?? 'équipe'}`)}`,
  ];
  const stamp = utcForm(scope.now);
  for (const { id, revision, event } of events) {
    if (event.deleted) continue;
    const kind = kindOf(event.kind);
    lines.push('BEGIN:VEVENT', `UID:${id}@corvantile-studio`, `DTSTAMP:${stamp}`, `SEQUENCE:${revision}`);
    if (event.allDay) {
      const first = parseMoment(event.start.slice(0, 10));
      const last = parseMoment(event.end.slice(0, 10));
      if (first) lines.push(`DTSTART;VALUE=DATE:${dateForm(first)}`);
      if (last) lines.push(`DTEND;VALUE=DATE:${dateForm(addDays(last, 1))}`);
    } else {
      const start = parseMoment(event.start);
      const end = parseMoment(event.end);
      if (start) lines.push(`DTSTART:${localForm(start)}`);
      if (end) lines.push(`DTEND:${localForm(end)}`);
    }
    lines.push(`SUMMARY:${escapeText(isLeave(event.kind) ? event.title : `${event.title} · ${kind.label}`)}`);
    if (event.location.trim()) lines.push(`LOCATION:${escapeText(event.location)}`);
    lines.push(`DESCRIPTION:${escapeText(describedLines(event, scope).join('\n'))}`, `CATEGORIES:${escapeText(kind.label)}`);
    if (event.cancelled) lines.push('STATUS:CANCELLED');
    else if (!isLeave(event.kind)) lines.push('BEGIN:VALARM', 'ACTION:DISPLAY', `DESCRIPTION:${escapeText(event.title)}`, 'TRIGGER:-PT12H', 'END:VALARM');
    lines.push('END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return lines.map(foldLine).join('\r\n') + '\r\n';
}

export const calendarBytes = (events: readonly CalendarEvent[], scope: CalendarScope) => encoder.encode(calendarText(events, scope));

/** "Planning P-12 équipe.ics" or with the agent's name. */
export const calendarFileName = (projectNumber: string, agentName?: string) => `Planning ${projectNumber} ${agentName ?? 'équipe'}.ics`;
