import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { conflicts, draftProblems, missionEventId, normaliseEvent, occurrences, plannedHours, timeText, type PlanningEvent, type Qualification } from '../api/planningEvents';
import { calendarText, escapeText, foldLine } from './ical';
import { hoursOnDay, weekPdf } from './weekPdf';
import { pdfInformation } from '../print/testPdfInfo';

const paul = { account: 'a-paul', name: 'Paul Durand' };
const event = (change: Partial<PlanningEvent>) => normaliseEvent({ title: 'Visite', start: '2026-12-14T08:00', end: '2026-12-14T12:00', assignees: [paul], ...change });
const scope = { projectNumber: 'CH-7', projectName: 'Ligne N', now: new Date(Date.UTC(2026, 11, 18, 9, 30, 5)) };
const utf8 = new TextEncoder();

describe('the calendar file', () => {
  it('escapes backslashes first, then semicolons, commas and line breaks, never colons', () => {
    expect(escapeText('a\\b;c,d:e\r\nf\ng')).toBe('a\\\\b\\;c\\,d:e\\nf\\ng');
    expect(escapeText('a\rb\u2028c\u2029d')).toBe('a\\nb\\nc\\nd');
  });

  it('gives a reader no line of its own from a title with a bare CR or a Unicode line separator', () => {
    const title = 'Visite\rATTENDEE:mailto:x@evil.example\u2028END:VEVENT\u2029BEGIN:VEVENT';
    const text = calendarText([{ id: 'e1', revision: 1, event: event({ title }) }], scope);
    // python3's icalendar, as a calendar program reads the file.
    const read = execFileSync('/usr/bin/python3', ['-c', [
      'import sys, icalendar',
      'calendar = icalendar.Calendar.from_ical(sys.stdin.buffer.read())',
      'events = calendar.walk("VEVENT")',
      'print(len(events), events[0].get("ATTENDEE"), str(events[0]["SUMMARY"]).replace("\\n", "|"))',
    ].join('\n')], { input: text }).toString().trim();
    expect(read).toBe('1 None Visite|ATTENDEE:mailto:x@evil.example|END:VEVENT|BEGIN:VEVENT · Intervention VT');
  });

  it('folds a line after 75 bytes, the pieces after at most 74, never inside a letter', () => {
    const ascii = `SUMMARY:${'x'.repeat(100)}`;
    const folded = foldLine(ascii).split('\r\n');
    expect(folded.map((piece) => utf8.encode(piece).length)).toEqual([75, 34]);
    expect(folded[1].startsWith(' ')).toBe(true);
    const accented = foldLine(`SUMMARY:${'é'.repeat(60)}`).split('\r\n');
    expect(accented.every((piece) => utf8.encode(piece).length <= 75)).toBe(true);
    expect(accented.join('').replace(/^SUMMARY:| /g, '')).toBe('é'.repeat(60));
    expect(foldLine('x'.repeat(75))).toBe('x'.repeat(75));
    const emoji = foldLine(`SUMMARY:${'😀'.repeat(30)}`).split('\r\n');
    expect(emoji.map((piece) => utf8.encode(piece).length)).toEqual([72, 1 + 14 * 4]);
    expect(emoji.join('').replace(/^SUMMARY:| /g, '')).toBe('😀'.repeat(30));
  });

  it('writes floating times, all-day ends on the next day, alarms only for live non-leave events', () => {
    const text = calendarText(
      [
        { id: 'e1', revision: 3, event: event({ location: 'Salle B, étage 2; porte 4', notes: 'Ligne 1\nLigne 2' }) },
        { id: 'e2', revision: 1, event: event({ kind: 'conge', title: 'Congé', allDay: true, start: '2026-12-18', end: '2026-12-18' }) },
        { id: 'e3', revision: 2, event: event({ cancelled: true, cancelReason: 'Report' }) },
        { id: 'e4', revision: 1, event: event({ deleted: true }) },
      ],
      scope,
    );
    const lines = text.split('\r\n');
    expect(lines.at(-1)).toBe('');
    expect(lines.slice(0, 6)).toEqual(['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Corvantile Studio//Planning//FR', 'CALSCALE:GREGORIAN', 'METHOD:PUBLISH', 'X-WR-CALNAME:Planning CH-7 · équipe']);
    expect(lines).toContain('UID:e1@corvantile-studio');
    expect(lines).toContain('DTSTAMP:20261218T093005Z');
    expect(lines).toContain('SEQUENCE:3');
    expect(lines).toContain('DTSTART:20261214T080000');
    expect(lines).toContain('SUMMARY:Visite · Intervention VT');
    expect(lines).toContain('LOCATION:Salle B\\, étage 2\\; porte 4');
    expect(lines).toContain('DESCRIPTION:CH-7 · Ligne N\\nAgents : Paul Durand\\nLigne 1\\nLigne 2');
    expect(lines).toContain('DTSTART;VALUE=DATE:20261218');
    expect(lines).toContain('DTEND;VALUE=DATE:20261219');
    expect(lines).toContain('SUMMARY:Congé');
    expect(lines).not.toContain('UID:e4@corvantile-studio');
    const alarms = text.split('BEGIN:VEVENT').slice(1).map((block) => block.includes('BEGIN:VALARM'));
    expect(alarms).toEqual([true, false, false]);
    expect(text.split('BEGIN:VEVENT')[3]).toContain('STATUS:CANCELLED');
  });
});

describe('dates and texts', () => {
  it('cuts a night shift at midnight in the week PDF', () => {
    const night = event({ start: '2026-12-15T22:00', end: '2026-12-16T02:00' });
    expect(hoursOnDay(night, new Date(2026, 11, 15).getTime())).toBe('22:00 – 24:00');
    expect(hoursOnDay(night, new Date(2026, 11, 16).getTime())).toBe('00:00 – 02:00');
    expect(hoursOnDay(event({ allDay: true, start: '2026-12-15', end: '2026-12-15' }), new Date(2026, 11, 15).getTime())).toBe('Journée');
    const pdf = weekPdf([{ id: 'e1', event: night }], new Map(), { ...scope, agentName: 'Paul Durand', monday: new Date(2026, 11, 14) });
    expect(pdfInformation(pdf)).toEqual({ title: 'Planning CH-7 semaine 51 Paul Durand', creator: 'Corvantile Studio' });
    expect(timeText(night)).toBe('mar. 15 déc. 22:00 → mer. 16 déc. 02:00');
    expect(timeText(event({ end: '2026-12-15T00:00' }))).toBe('lundi 14 décembre · 08:00 – 00:00');
    expect(timeText(event({ allDay: true, start: '2026-12-14', end: '2026-12-16' }))).toBe('lun. 14 déc. → mer. 16 déc. (3 j)');
  });

  it('repeats on weekdays, every day or every week, at most 60 times', () => {
    expect(occurrences('2026-12-14T08:00', 'daily', '2026-12-20')).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(occurrences('2026-12-14T08:00', 'weekdays', '2026-12-20')).toEqual([0, 1, 2, 3, 4]);
    expect(occurrences('2026-12-14T08:00', 'weekly', '2027-01-04')).toEqual([0, 7, 14, 21]);
    expect(occurrences('2026-12-14T08:00', 'daily', '2027-03-14')).toHaveLength(60);
    expect(occurrences('2026-12-14T08:00', 'none', '2027-03-14')).toEqual([0]);
  });

  it('sums the planned hours of timed live events inside the week', () => {
    const monday = new Date(2026, 11, 14);
    const events = [
      event({}),
      event({ start: '2026-12-20T22:00', end: '2026-12-21T02:00' }),
      event({ cancelled: true }),
      event({ kind: 'conge', allDay: true, start: '2026-12-15', end: '2026-12-15' }),
      event({ assignees: [] }),
    ];
    expect(plannedHours(events, paul.account, monday)).toBe(6);
  });

  it('derives the event id of a mission', () => {
    expect(missionEventId('6F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0')).toBe('6f1e2d3c-4b5a-8968-8776-a5b4c3d2e1f0');
  });
});

describe('the editor checks', () => {
  it('names each field to complete', () => {
    expect(draftProblems(event({ title: ' ', assignees: [] }), 'none', '')).toEqual({
      title: 'Renseignez l’intitulé de l’événement.',
      agents: 'Affectez au moins un agent à l’événement.',
    });
    expect(draftProblems(event({ kind: 'absence', assignees: [] }), 'none', '').agents).toBe('Choisissez l’agent concerné par ce congé ou cette absence.');
    expect(draftProblems(event({ start: '', end: '2026-13-01T08:00' }), 'none', '')).toEqual({ start: 'Renseignez la date de début.', end: 'Renseignez la date de fin.' });
    expect(draftProblems(event({ end: '2026-12-14T08:00' }), 'none', '').end).toBe('La fin doit être après le début.');
    expect(draftProblems(event({ end: '2027-02-15T08:01' }), 'none', '').end).toBe('Un événement dure 62 jours au plus.');
    expect(draftProblems(event({}), 'daily', '2026-12-13').until).toBe('La date « jusqu’au » doit suivre le début.');
    expect(draftProblems(event({}), 'daily', '2026-12-14')).toEqual({});
  });
});

describe('the conflict check', () => {
  const items = (list: PlanningEvent[]) => list.map((entry, k) => ({ id: `e${k}`, event: entry }));

  it('flags double bookings and leave, never on cancelled events', () => {
    const found = conflicts(
      items([
        event({}),
        event({ title: 'Essai', start: '2026-12-14T11:00', end: '2026-12-14T13:00' }),
        event({ kind: 'conge', title: 'Congé', allDay: true, start: '2026-12-14', end: '2026-12-14' }),
        event({ title: 'Annulé', cancelled: true }),
      ]),
    );
    expect(found.get('e0')?.map((issue) => issue.text)).toEqual([
      'Paul Durand est déjà affecté : Essai · lundi 14 décembre · 11:00 – 13:00',
      'Paul Durand est en congé / absence (Congé)',
    ]);
    expect(found.get('e2')).toBeUndefined();
    expect(found.get('e3')).toBeUndefined();
  });

  it('flags missing and expiring qualifications for the kinds that need them', () => {
    const qualified = (list: Qualification[]) => new Map([[paul.account, list]]);
    const texts = (entry: PlanningEvent, list: Qualification[]) => conflicts(items([entry]), qualified(list)).get('e0')?.map((issue) => issue.text);
    expect(texts(event({}), [])).toEqual(['Paul Durand : aucune habilitation enregistrée dans le dossier Qualité']);
    expect(texts(event({}), [{ label: 'H0B0', until: '2026-12-01' }])).toEqual(['Paul Durand : H0B0 périmée depuis le 01/12']);
    expect(texts(event({ allDay: true, start: '2026-12-14', end: '2026-12-16' }), [{ label: 'Électrique B1V', until: '2026-12-15' }])).toEqual([
      'Paul Durand : Électrique B1V expire le 15/12, pendant l’événement',
    ]);
    expect(texts(event({}), [{ label: 'H0B0', until: '' }])).toBeUndefined();
    expect(texts(event({ kind: 'reunion' }), [])).toBeUndefined();
  });
});
