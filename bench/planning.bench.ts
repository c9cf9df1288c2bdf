// @vitest-environment node
// Benchmarks of the planning screens, each against a baseline in the same run:
//   cd web && PLANNING_BENCH=1 npx vitest run
// - the iCalendar text of 5,000 events against JSON.stringify of them (goal:
//   at most 3×);
// - the month view of 5,000 events, rendered to markup, against sorting them
//   by start (goal: at most 5×), and against the same chip texts laid out in
//   plain markup from each event's span read once (goal: at most 2×);
// - the month view of 20,000 events against 5,000 (goal: linear, at most 4.4×).
// Prints the medians of the repetitions and their ratios.

import { measure } from './medians';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { addDays, interval, isLeave, mondayOf, normaliseEvent } from '../web/src/planning/events';
import { calendarText } from '../web/src/planning/ical';
import type { PlanningItem } from '../web/src/planning/planningClient';
import { MonthView } from '../web/src/planning/PlanningViews';

const REPEAT = Number(process.env.PLANNING_BENCH_REPEAT ?? 9);
const COUNT = 5_000;
const GROWTH = 4;

// Events spread over December 2026, two agents each, a place and two lines of notes.
const planningItems = (count: number): PlanningItem[] => Array.from({ length: count }, (_, k) => {
  const day = String((k % 31) + 1).padStart(2, '0');
  const hour = String(6 + (k % 12)).padStart(2, '0');
  return {
    id: `00000000-0000-4000-8000-${String(k).padStart(12, '0')}`,
    revision: 1 + (k % 3),
    changed: k % 50 === 0,
    sync: null,
    event: normaliseEvent({
      kind: k % 9 === 0 ? 'conge' : 'intervention',
      allDay: k % 9 === 0,
      title: `Vérification des circuits de voie, poste ${k}; équipe « nord »`,
      start: k % 9 === 0 ? `2026-12-${day}` : `2026-12-${day}T${hour}:00`,
      end: k % 9 === 0 ? `2026-12-${day}` : `2026-12-${day}T${hour}:45`,
      location: 'Poste 12 · Versailles',
      assignees: [
        { account: 'a-1', name: 'Anne Martin' },
        { account: 'a-2', name: 'Paul Durand' },
      ],
      notes: 'Accès par le portail nord\nGilet obligatoire',
    }),
  };
});
const items = planningItems(COUNT);
const month = new Date(2026, 11, 1);

// Each event's span read once, the events of each of the 42 days picked and
// their first three titles written as plain markup: the texts of the view
// without its weeks, buttons, flags and times.
function plainMonthTexts(events: PlanningItem[]): number {
  const ordered = events
    .map((item) => ({ item, span: interval(item.event) }))
    .filter((entry): entry is { item: PlanningItem; span: [number, number] } => entry.span !== undefined)
    .sort((a, b) => Number(isLeave(b.item.event.kind)) - Number(isLeave(a.item.event.kind)) || a.span[0] - b.span[0]);
  const first = mondayOf(month);
  const days = Array.from({ length: 42 }, (_, k) => {
    const from = addDays(first, k).getTime();
    const to = addDays(first, k + 1).getTime();
    const listed = ordered.filter(({ span }) => span[0] < to && from < span[1]);
    return createElement('div', { key: k }, ...listed.slice(0, 3).map(({ item }) => createElement('span', { key: item.id }, item.event.title)));
  });
  return renderToStaticMarkup(createElement('div', null, ...days)).length;
}

it('writes the calendar and renders the month', () => {
  const scope = { projectNumber: 'CH-2026-07', projectName: 'Ligne N – Versailles', now: new Date() };
  measure(
    `calendar of ${COUNT} events / JSON.stringify`,
    () => calendarText(items, scope).length,
    () => JSON.stringify(items).length,
    REPEAT,
  );
  const props = { items, issues: new Map(), canManage: true, now: new Date(2026, 11, 18), month, onOpen: () => undefined, onCreate: () => undefined, onOpenWeek: () => undefined };
  const monthView = (events: PlanningItem[]) => () => renderToStaticMarkup(createElement(MonthView, { ...props, items: events })).length;
  measure(
    `month view of ${COUNT} events / sorting them by start`,
    monthView(items),
    () => [...items].sort((a, b) => (interval(a.event)?.[0] ?? 0) - (interval(b.event)?.[0] ?? 0)).length,
    REPEAT,
  );
  measure(`month view of ${COUNT} events / the same texts in plain markup`, monthView(items), () => plainMonthTexts(items), REPEAT);
  measure(`month view of ${COUNT * GROWTH} events / of ${COUNT} (growth)`, monthView(planningItems(COUNT * GROWTH)), monthView(items), REPEAT);
});
