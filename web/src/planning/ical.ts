// The iCalendar file of the planning: floating local times, escaped texts,
// lines folded at 75 bytes, an alarm 12 hours before each live event.

import { addDays, isLeave, kindOf, parseMoment, twoDigits as pad, type PlanningEvent } from '../api/planningEvents';

const encoder = new TextEncoder();

/** A text value: backslash first, then ";", "," and every line break (a bare
 * CR and the Unicode line and paragraph separators too, which a reader may take
 * for the end of a content line). */
const ESCAPES: Record<string, string> = { '\\': '\\\\', ';': '\\;', ',': '\\,', '\n': '\\n', '\r\n': '\\n', '\r': '\\n', '\u2028': '\\n', '\u2029': '\\n' };
export const escapeText = (text: string) => text.replace(/\r\n|[\\;,\n\r\u2028\u2029]/g, (found) => ESCAPES[found]);

// The UTF-8 length of one code point.
const utf8Length = (codePoint: number) => (codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4);

/** A content line cut between characters: at most 75 bytes first, 74 after, joined by CR LF and one space. */
export function foldLine(line: string): string {
  if (line.length * 3 <= 75 || utf8Bytes(line) <= 75) return line;
  const pieces: string[] = [];
  let start = 0;
  let bytes = 0;
  for (let at = 0; at < line.length; ) {
    const codePoint = line.codePointAt(at)!;
    const size = utf8Length(codePoint);
    if (bytes + size > (pieces.length === 0 ? 75 : 74)) {
      pieces.push(line.slice(start, at));
      start = at;
      bytes = 0;
    }
    bytes += size;
    at += codePoint > 0xffff ? 2 : 1;
  }
  pieces.push(line.slice(start));
  return pieces.join('\r\n ');
}

// The UTF-8 length of a text, a surrogate pair counting 4.
function utf8Bytes(text: string): number {
  let bytes = 0;
  for (let at = 0; at < text.length; at += 1) {
    const unit = text.charCodeAt(at);
    bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : unit >= 0xd800 && unit < 0xdc00 ? 4 : unit >= 0xdc00 && unit < 0xe000 ? 0 : 3;
  }
  return bytes;
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
const TIMED = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/;

// YYYYMMDDTHHMM00 of a valid local time, without building a date.
function floatingTime(text: string): string | undefined {
  const match = TIMED.exec(text);
  if (!match) return undefined;
  const [year, month, day, hours, minutes] = match.slice(1).map(Number);
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  const days = month === 2 && leap ? 29 : MONTH_DAYS[month - 1];
  if (days === undefined || day < 1 || day > days || hours > 23 || minutes > 59) return undefined;
  return `${match[1]}${match[2]}${match[3]}T${match[4]}${match[5]}00`;
}

const dateForm = (date: Date) => `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}`;
const utcForm = (date: Date) =>
  `${date.getUTCFullYear()}${pad(date.getUTCMonth() + 1)}${pad(date.getUTCDate())}T${pad(date.getUTCHours())}${pad(date.getUTCMinutes())}${pad(date.getUTCSeconds())}Z`;

export type CalendarEvent = { id: string; revision: number; event: PlanningEvent };
export type CalendarScope = { projectNumber: string; projectName: string; agentName?: string; now: Date };

/** The lines of an event's description: the project line, agents, preparation, notes (each only when filled). */
export function describedLines(event: PlanningEvent, project: string): string[] {
  const lines = [project];
  if (event.assignees.length > 0) lines.push(`Agents : ${event.assignees.map((a) => a.name).join(', ')}`);
  if (event.authorization.trim()) lines.push(`Autorisation : ${event.authorization}`);
  if (event.contact.trim()) lines.push(`Contact : ${event.contact}`);
  if (event.equipment.trim()) lines.push(`Matériel : ${event.equipment}`);
  if (event.notes.trim()) lines.push(event.notes);
  return lines;
}

const ALARM_END = 'TRIGGER:-PT12H\r\nEND:VALARM\r\n';

/** The calendar text of `events` (deleted ones left out), every line folded and ended by CR LF. */
export function calendarText(events: readonly CalendarEvent[], scope: CalendarScope): string {
  let text = 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Corvantile Studio//Planning//FR\r\nCALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\n';
  const add = (line: string) => {
    text += foldLine(line) + '\r\n';
  };
  add(`X-WR-CALNAME:${escapeText(`Planning ${scope.projectNumber} · ${scope.agentName ?? 'équipe'}`)}`);
  const stamp = `DTSTAMP:${utcForm(scope.now)}\r\n`;
  const project = [scope.projectNumber, scope.projectName].filter(Boolean).join(' · ');
  for (const { id, revision, event } of events) {
    if (event.deleted) continue;
    const kind = kindOf(event.kind);
    text += 'BEGIN:VEVENT\r\n';
    add(`UID:${id}@corvantile-studio`);
    text += `${stamp}SEQUENCE:${revision}\r\n`;
    if (event.allDay) {
      const first = parseMoment(event.start.slice(0, 10));
      const last = parseMoment(event.end.slice(0, 10));
      if (first) text += `DTSTART;VALUE=DATE:${dateForm(first)}\r\n`;
      if (last) text += `DTEND;VALUE=DATE:${dateForm(addDays(last, 1))}\r\n`;
    } else {
      const start = floatingTime(event.start);
      const end = floatingTime(event.end);
      if (start) text += `DTSTART:${start}\r\n`;
      if (end) text += `DTEND:${end}\r\n`;
    }
    add(`SUMMARY:${escapeText(isLeave(event.kind) ? event.title : `${event.title} · ${kind.label}`)}`);
    if (event.location.trim()) add(`LOCATION:${escapeText(event.location)}`);
    add(`DESCRIPTION:${escapeText(describedLines(event, project).join('\n'))}`);
    add(`CATEGORIES:${escapeText(kind.label)}`);
    if (event.cancelled) text += 'STATUS:CANCELLED\r\n';
    else if (!isLeave(event.kind)) {
      text += 'BEGIN:VALARM\r\nACTION:DISPLAY\r\n';
      add(`DESCRIPTION:${escapeText(event.title)}`);
      text += ALARM_END;
    }
    text += 'END:VEVENT\r\n';
  }
  return text + 'END:VCALENDAR\r\n';
}

export const calendarBytes = (events: readonly CalendarEvent[], scope: CalendarScope) => encoder.encode(calendarText(events, scope));

/** "Planning P-12 équipe.ics" or with the agent's name. */
export const calendarFileName = (projectNumber: string, agentName?: string) => `Planning ${projectNumber} ${agentName ?? 'équipe'}.ics`;
