import { describe, expect, it } from 'vitest';
import type { Project } from '../../api/projects';
import {
  anomalyCounts,
  byStart,
  dateLine,
  deadlineCount,
  deadlineGroups,
  expiredLabel,
  greeting,
  projectCardOrder,
  projectColour,
  projectsInProgress,
  readPosition,
  relativeDay,
  summaryLine,
  upcomingEvents,
  weekLabel,
  type WindowEvent,
} from './dashboardModel';
import type { Alert } from '../../management/model';

type Extra = Partial<Omit<WindowEvent, 'assignees'>> & { assignees?: string[] };
const event = (start: string, end: string, { assignees = ['me'], ...extra }: Extra = {}) => ({
  event: { kind: 'intervention', start, end, cancelled: false, deleted: false, ...extra, assignees: assignees.map((account) => ({ account, name: account })) },
});

describe('the seven-day window of the planning', () => {
  const today = '2026-03-30'; // a Monday; today + 7 crosses into April
  it.each<[string, { event: WindowEvent }, boolean]>([
    ['started yesterday and ends today', event('2026-03-29T08:00', '2026-03-30T10:00'), true],
    ['ended yesterday', event('2026-03-28T08:00', '2026-03-29T23:59'), false],
    ['starts on the seventh day', event('2026-04-06T07:00', '2026-04-06T12:00'), true],
    ['starts on the eighth day', event('2026-04-07T07:00', '2026-04-07T12:00'), false],
    ['all-day event of today', event('2026-03-30', '2026-03-30'), true],
    ['cancelled', event('2026-03-31T08:00', '2026-03-31T09:00', { cancelled: true }), false],
    ['deleted', event('2026-03-31T08:00', '2026-03-31T09:00', { deleted: true }), false],
  ])('an event that %s: listed %s', (_, item, listed) => {
    expect(upcomingEvents([item], today, 'me', false).length === 1).toBe(listed);
  });

  it('shows others’ events to a planning manager only, leave and absence excepted, in start order', () => {
    const others = [
      event('2026-04-02T08:00', '2026-04-02T09:00', { assignees: ['lea'] }),
      event('2026-03-31T08:00', '2026-03-31T09:00', { assignees: ['lea'], kind: 'conge' }),
      event('2026-04-01T08:00', '2026-04-01T09:00', { assignees: ['lea'], kind: 'absence' }),
      event('2026-03-31T07:00', '2026-03-31T09:00'),
    ];
    expect(upcomingEvents(others, today, 'me', false).map((entry) => entry.event.start)).toEqual(['2026-03-31T07:00']);
    const managed = upcomingEvents(others, today, 'me', true).sort(byStart);
    expect(managed.map((entry) => [entry.event.start, entry.own])).toEqual([
      ['2026-03-31T07:00', true],
      ['2026-04-02T08:00', false],
    ]);
  });

  it.each([
    ['2026-03-30', 'Aujourd’hui'],
    ['2026-03-29', 'Aujourd’hui'],
    ['2026-03-31', 'Demain'],
    ['2026-04-04', 'Dans 5 j'],
  ])('names the day %s "%s"', (day, text) => {
    expect(relativeDay(day, today)).toBe(text);
  });
});

describe('ISO weeks and the header', () => {
  it.each([
    [new Date(2026, 0, 1), 'S01'], // a Thursday
    [new Date(2027, 0, 1), 'S53'], // a Friday of the last week of 2026
    [new Date(2024, 11, 30), 'S01'], // a Monday in the first week of 2025
    [new Date(2026, 2, 30), 'S14'],
    [new Date(2026, 9, 25, 12), 'S43'], // the Sunday the clocks go back
  ])('%s is in week %s', (date, week) => {
    expect(weekLabel(date)).toBe(week);
  });

  it('writes the long French date with its week on two digits', () => {
    expect(dateLine(new Date(2026, 0, 5, 9))).toBe('Lundi 5 janvier 2026 · S02');
  });

  it.each([
    [9, 'Lucie', 'Bonjour Lucie'],
    [17, ' Lucie ', 'Bonjour Lucie'],
    [18, 'Lucie', 'Bonsoir Lucie'],
    [10, 'lucie@exemple.fr', 'Bonjour'],
    [10, '  ', 'Bonjour'],
  ])('at %sh greets "%s" with "%s"', (hour, firstName, text) => {
    expect(greeting(new Date(2026, 2, 30, hour), firstName)).toBe(text);
  });

  it.each([
    [{ eventsToday: 0, expired: 0, toSend: 0, missions: 0 }, 'Rien d’urgent : bonne journée sur les voies.'],
    [{ eventsToday: 1, expired: 1, toSend: 0, missions: 1 }, '1 événement aujourd’hui · 1 échéance dépassée · 1 mission à traiter'],
    [{ eventsToday: 2, expired: 3, toSend: 4, missions: 2 }, '2 événements aujourd’hui · 3 échéances dépassées · 4 FA à envoyer · 2 missions à traiter'],
  ])('sums up %j', (counts, text) => {
    expect(summaryLine(counts)).toBe(text);
  });
});

describe('anomaly sheets', () => {
  const today = '2026-03-30';
  type Sheet = Parameters<typeof anomalyCounts>[0][number];
  const signature = (date: string) => ({ name: 'L. Garnier', function: 'RVT', date });
  const sheet = (status: Sheet['status'], extra: Partial<Sheet> = {}): Sheet => ({ status, blocking: false, acknowledged: null, sent: null, ...extra });

  it.each<[string, Sheet, number]>([
    ['sent 15 days ago', sheet('envoyee', { sent: signature('2026-03-15') }), 0],
    ['sent 16 days ago', sheet('envoyee', { sent: signature('2026-03-14') }), 1],
    ['sent a month ago and acknowledged', sheet('envoyee', { sent: signature('2026-02-28'), acknowledged: signature('2026-03-02') }), 0],
    ['acknowledged by the contractor', sheet('ar_moe', { sent: signature('2026-02-28') }), 0],
    ['sent with an unreadable date', sheet('envoyee', { sent: signature('') }), 0],
  ])('a sheet %s is to remind %s times', (_, item, toRemind) => {
    expect(anomalyCounts([item], today).toRemind).toBe(toRemind);
  });

  it('counts open, to send and blocking sheets; closed and cancelled ones are not open', () => {
    const sheets: Sheet[] = [
      sheet('a_envoyer', { blocking: true }),
      sheet('a_envoyer'),
      sheet('envoyee', { blocking: true, sent: signature('2026-03-28') }),
      sheet('ar_moe', { acknowledged: signature('2026-03-29') }),
      sheet('cloturee', { blocking: true }),
      sheet('annulee'),
    ];
    expect(anomalyCounts(sheets, today)).toEqual({ open: 4, toSend: 2, blocking: 2, toRemind: 0 });
  });
});

describe('deadline groups', () => {
  const alert = (person: string, kind: Alert['kind'], date: string, level: Alert['level']): Alert => ({ documentId: 'd', section: '105.00', person, kind, label: '', date, level });

  it('groups each project’s alerts per person and kind; expired groups first, then by earliest date across projects', () => {
    const groups = deadlineGroups([
      {
        projectId: 'p1',
        alerts: [
          alert('Hugo', 'outillage', '2026-04-20', 'soon'),
          alert('Hugo', 'habilitation', '2026-04-02', 'soon'),
          alert('Léa', 'habilitation', '2026-04-25', 'soon'),
          alert('Léa', 'habilitation', '2026-03-01', 'expired'),
          alert('Hugo', 'outillage', '2026-04-10', 'soon'),
        ],
      },
      // The same person and kind on another project is another group.
      { projectId: 'p2', alerts: [alert('Hugo', 'outillage', '2026-03-20', 'expired'), alert('Léa', 'habilitation', '2026-03-31', 'soon')] },
    ]);
    expect(groups).toEqual([
      { projectId: 'p1', person: 'Léa', kind: 'habilitation', expired: 1, soon: 1, earliest: '2026-03-01' },
      { projectId: 'p2', person: 'Hugo', kind: 'outillage', expired: 1, soon: 0, earliest: '2026-03-20' },
      { projectId: 'p2', person: 'Léa', kind: 'habilitation', expired: 0, soon: 1, earliest: '2026-03-31' },
      { projectId: 'p1', person: 'Hugo', kind: 'habilitation', expired: 0, soon: 1, earliest: '2026-04-02' },
      { projectId: 'p1', person: 'Hugo', kind: 'outillage', expired: 0, soon: 2, earliest: '2026-04-10' },
    ]);
  });

  it.each<[Alert['kind'], number, number, string]>([
    ['habilitation', 1, 3, '1 habilitation périmée'],
    ['habilitation', 2, 0, '2 habilitations périmées'],
    ['outillage', 1, 0, '1 outillage périmé'],
    ['outillage', 3, 1, '3 outillages périmés'],
    ['habilitation', 0, 2, '2 habilitations à renouveler'],
    ['outillage', 0, 1, '1 outillage à renouveler'],
  ])('a %s group with %i expired and %i soon due reads "%s"', (kind, expired, soon, text) => {
    expect(deadlineCount({ kind, expired, soon })).toBe(text);
  });

  const group = (kind: Alert['kind'], expired: number) => ({ kind, expired });
  it.each<[string, number, { kind: Alert['kind']; expired: number }[] | undefined, string]>([
    ['nothing expired', 0, [group('habilitation', 0)], 'Périmés'],
    ['both kinds expired', 3, [group('habilitation', 1), group('outillage', 2)], 'Habilitations et outillages périmés'],
    ['tools only', 2, [group('outillage', 2), group('habilitation', 0)], 'Outillages périmés'],
    ['one tool', 1, [group('outillage', 1)], 'Outillage périmé'],
    ['qualifications only', 2, [group('habilitation', 1), group('habilitation', 1)], 'Habilitations périmées'],
    ['one qualification', 1, [group('habilitation', 1), group('outillage', 0)], 'Habilitation périmée'],
    ['groups not loaded', 2, undefined, 'Échéances dépassées'],
    ['groups that no longer hold the expired items', 1, [group('outillage', 0)], 'Échéances dépassées'],
  ])('the expired counter with %s reads "%s"', (_, count, groups, label) => {
    expect(expiredLabel(count, groups)).toBe(label);
  });
});

describe('positions of the bases', () => {
  it.each([
    ['48.85, 2.35', { lat: 48.85, lng: 2.35 }],
    [' -33.9 ,-151.2 ', { lat: -33.9, lng: -151.2 }],
    ['48,2', { lat: 48, lng: 2 }],
    ['90, 180', { lat: 90, lng: 180 }],
    ['148.85, 2.35', undefined],
    ['91, 2', undefined],
    ['48.85, 181', undefined],
    ['48.85 2.35', undefined],
    ['', undefined],
  ])('reads "%s" as %j', (text, position) => {
    expect(readPosition(text)).toEqual(position);
  });
});

describe('projects of the dashboard', () => {
  const project = (name: string, status: Project['status']) => ({ id: name, name, number: '', status }) as Project;

  it('keeps the projects in progress, and orders the cards active first, then by name in French', () => {
    const listed = [project('Zèbre', 'active'), project('écluse', 'preparation'), project('Archive', 'archived'), project('Abbeville', 'active'), project('Fin', 'completed'), project('Eu', 'preparation')];
    const shown = projectsInProgress(listed);
    expect(shown.map((entry) => entry.name)).toEqual(['Zèbre', 'écluse', 'Abbeville', 'Eu']);
    expect(projectCardOrder(shown).map((entry) => entry.name)).toEqual(['Abbeville', 'Zèbre', 'écluse', 'Eu']);
    expect([projectColour(0), projectColour(8), projectColour(9)]).toEqual([0, 0, 1]);
  });
});
