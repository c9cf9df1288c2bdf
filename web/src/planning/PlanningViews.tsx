// The three views of the planning page: the week grid (all-day bars, timed
// pieces packed in lanes, drag to move or resize), the month of six weeks
// and the week by agent.

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { WEEKDAY_HEADS } from '../components/dates';
import {
  addDays,
  DAY_MS,
  dayLabel,
  interval,
  isLeave,
  kindOf,
  mondayOf,
  plannedHours,
  shortDate,
  startOfDay,
  toLocalText,
  twoDigits,
  weekNumber,
  type Issue,
  type PlanningEvent,
} from '../api/planningEvents';
import type { Member } from './PlanningEditor';
import type { PlanningItem } from '../api/planning';

export const HOUR_PX = 46;
const MINUTE_PX = HOUR_PX / 60;
const BAR_PX = 26;
export const OPENING_SCROLL = 268;

export type ViewProps = {
  items: PlanningItem[];
  issues: ReadonlyMap<string, Issue[]>;
  canManage: boolean;
  now: Date;
  onOpen: (item: PlanningItem) => void;
  onCreate: (at: Date, assignee?: Member) => void;
};

const clock = (date: Date) => `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;

// An event in a day cell (`day`: its start time, or "… " when it began the day before) or a bar.
function Chip({ item, issues, day, onOpen }: { item: PlanningItem; issues?: Issue[]; day?: Date; onOpen: (item: PlanningItem) => void }) {
  const { event } = item;
  const kind = kindOf(event.kind);
  const span = interval(event);
  const time = !day || event.allDay || !span ? '' : span[0] < day.getTime() ? '… ' : `${clock(new Date(span[0]))} `;
  return (
    <button
      type="button"
      className="planning-chip"
      data-cancelled={event.cancelled || undefined}
      data-leave={isLeave(event.kind) || undefined}
      style={{ ['--kind' as string]: kind.colour }}
      title={`${event.title} · ${kind.label}`}
      onClick={(click) => {
        click.stopPropagation();
        onOpen(item);
      }}
      onDoubleClick={(click) => click.stopPropagation()}
    >
      {issues?.length ? (
        <span className="planning-flag" aria-label="À vérifier">
          !
        </span>
      ) : null}
      <span className="planning-chip-text">
        {time}
        {event.title || kind.label}
      </span>
      {item.changed ? <span className="planning-changed">Modifié</span> : null}
    </button>
  );
}

/** Leave first, then by start. */
type Spanned = { item: PlanningItem; span: [number, number] };

/** The items whose dates read, each with its span read once: leave first, then by start. */
function inDayOrder(items: PlanningItem[]): Spanned[] {
  const spanned = items.flatMap((item) => {
    const span = interval(item.event);
    return span ? [{ item, span }] : [];
  });
  return spanned.sort((a, b) => Number(isLeave(b.item.event.kind)) - Number(isLeave(a.item.event.kind)) || a.span[0] - b.span[0]);
}

/** The items over `day`, in the order of `ordered` (a stable sort keeps it for every day). */
const onDay = (ordered: Spanned[], day: Date) => {
  const from = day.getTime();
  const to = addDays(day, 1).getTime();
  return ordered.filter(({ span }) => span[0] < to && from < span[1]).map(({ item }) => item);
};

type Piece = { item: PlanningItem; day: number; start: number; end: number; before: boolean; after: boolean; lane: number; lanes: number };

/** The timed pieces of each day, packed into lanes; minutes from the day's midnight. */
export function dayPieces(items: PlanningItem[], monday: Date): Piece[] {
  const pieces: Piece[] = [];
  for (let day = 0; day < 7; day += 1) {
    const from = addDays(monday, day).getTime();
    const to = addDays(monday, day + 1).getTime();
    const today = items
      .filter((item) => !item.event.allDay)
      .map((item) => ({ item, span: interval(item.event) }))
      .filter((entry): entry is { item: PlanningItem; span: [number, number] } => entry.span !== undefined && entry.span[0] < to && from < entry.span[1])
      .map(({ item, span }) => ({
        item,
        day,
        start: (Math.max(span[0], from) - from) / 60_000,
        end: (Math.min(span[1], to) - from) / 60_000,
        before: span[0] < from,
        after: span[1] > to,
        lane: 0,
        lanes: 1,
      }))
      .sort((a, b) => a.start - b.start || b.end - b.start - (a.end - a.start));
    // Clusters of overlapping pieces share the width; each piece takes the lowest free lane.
    let cluster: Piece[] = [];
    let clusterEnd = -1;
    const close = () => {
      const lanes = Math.max(1, ...cluster.map((piece) => piece.lane + 1));
      for (const piece of cluster) piece.lanes = lanes;
      cluster = [];
    };
    for (const piece of today) {
      if (piece.start >= clusterEnd) close();
      const taken = new Set(cluster.filter((other) => other.end > piece.start).map((other) => other.lane));
      let lane = 0;
      while (taken.has(lane)) lane += 1;
      piece.lane = lane;
      cluster.push(piece);
      clusterEnd = Math.max(clusterEnd, piece.end);
      pieces.push(piece);
    }
    close();
  }
  return pieces;
}

type Drag = { item: PlanningItem; mode: 'move' | 'resize'; x: number; y: number; dx: number; dy: number; active: boolean };

export function WeekView({ monday, onMove, ...props }: ViewProps & { monday: Date; onMove: (item: PlanningItem, event: PlanningEvent, resized: boolean) => void }) {
  const { items, issues, canManage, now, onOpen, onCreate } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const columns = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = OPENING_SCROLL;
  }, []);
  const days = Array.from({ length: 7 }, (_, k) => addDays(monday, k));
  const weekEnd = addDays(monday, 7).getTime();
  const bars = items
    .filter((item) => item.event.allDay)
    .map((item) => ({ item, span: interval(item.event) }))
    .filter((entry): entry is { item: PlanningItem; span: [number, number] } => entry.span !== undefined && entry.span[0] < weekEnd && monday.getTime() < entry.span[1])
    .sort((a, b) => a.span[0] - b.span[0] || b.span[1] - b.span[0] - (a.span[1] - a.span[0]));
  const pieces = dayPieces(items, monday);
  const columnWidth = () => (columns.current ? columns.current.getBoundingClientRect().width / 7 : 1);
  const snapped = (current: Drag) => ({ days: Math.round(current.dx / columnWidth()), minutes: Math.round(current.dy / MINUTE_PX / 15) * 15 });

  const moved = (current: Drag): PlanningEvent => {
    const span = interval(current.item.event)!;
    const { days: dayShift, minutes } = snapped(current);
    if (current.mode === 'resize') {
      const end = Math.max(span[0] + 15 * 60_000, span[1] + minutes * 60_000);
      return { ...current.item.event, end: toLocalText(new Date(end)) };
    }
    const start = addDays(new Date(span[0] + minutes * 60_000), dayShift);
    return { ...current.item.event, start: toLocalText(start), end: toLocalText(new Date(start.getTime() + span[1] - span[0])) };
  };
  const begin = (pointer: ReactPointerEvent, item: PlanningItem, mode: Drag['mode']) => {
    pointer.stopPropagation();
    if (!canManage || item.event.cancelled) return;
    (pointer.target as HTMLElement).setPointerCapture?.(pointer.pointerId);
    setDrag({ item, mode, x: pointer.clientX, y: pointer.clientY, dx: 0, dy: 0, active: false });
  };
  const follow = (pointer: ReactPointerEvent) => {
    if (!drag) return;
    const dx = pointer.clientX - drag.x;
    const dy = pointer.clientY - drag.y;
    setDrag({ ...drag, dx, dy, active: drag.active || Math.hypot(dx, dy) > 4 });
  };
  const finish = (item: PlanningItem) => {
    const current = drag;
    setDrag(null);
    if (!current || !current.active) return onOpen(item);
    const { days: dayShift, minutes } = snapped(current);
    if (dayShift !== 0 || minutes !== 0) onMove(item, moved(current), current.mode === 'resize');
  };

  const nowDay = days.findIndex((day) => day.getTime() === startOfDay(now).getTime());
  return (
    <div className="planning-week">
      <div className="planning-week-head">
        <span />
        {days.map((day, k) => (
          <span key={k} className="planning-day-head" data-today={k === nowDay || undefined}>
            <strong>{WEEKDAY_HEADS[k]}</strong> {day.getDate()}
          </span>
        ))}
      </div>
      {bars.length > 0 ? (
        <div className="planning-bars" style={{ gridTemplateRows: `repeat(${bars.length}, ${BAR_PX}px)` }}>
          {bars.map(({ item, span }, row) => {
            const first = Math.max(0, Math.round((startOfDay(new Date(span[0])).getTime() - monday.getTime()) / DAY_MS));
            const last = Math.min(7, Math.round((Math.min(span[1], weekEnd) - monday.getTime()) / DAY_MS));
            return (
              <div key={item.id} className="planning-bar" style={{ gridRow: row + 1, gridColumn: `${first + 2} / ${last + 2}` }}>
                <Chip item={item} issues={issues.get(item.id)} onOpen={onOpen} />
              </div>
            );
          })}
        </div>
      ) : null}
      <div className="planning-scroller" ref={scroller}>
        <div className="planning-grid" style={{ height: 24 * HOUR_PX }}>
          <div className="planning-hours" aria-hidden="true">
            {Array.from({ length: 24 }, (_, hour) => (
              <span key={hour} style={{ top: hour * HOUR_PX }}>
                {twoDigits(hour)}:00
              </span>
            ))}
          </div>
          <div className="planning-columns" ref={columns} onPointerMove={follow}>
            {days.map((day, k) => (
              <div
                key={k}
                className="planning-column"
                data-today={k === nowDay || undefined}
                aria-label={dayLabel(day)}
                onClick={(click) => {
                  if (!canManage) return;
                  const top = click.clientY - (click.currentTarget as HTMLElement).getBoundingClientRect().top;
                  const minutes = Math.floor(top / MINUTE_PX / 30) * 30;
                  onCreate(new Date(day.getTime() + minutes * 60_000));
                }}
              >
                {k === nowDay ? <span className="planning-now" style={{ top: (now.getHours() * 60 + now.getMinutes()) * MINUTE_PX }} aria-label="Maintenant" /> : null}
              </div>
            ))}
            {pieces.map((piece) => {
              const dragging = drag?.active && drag.item.id === piece.item.id ? drag : null;
              const shift = dragging ? snapped(dragging) : { days: 0, minutes: 0 };
              const top = piece.start * MINUTE_PX + (dragging?.mode === 'move' ? shift.minutes * MINUTE_PX : 0);
              const height = Math.max(22, (piece.end - piece.start + (dragging?.mode === 'resize' ? shift.minutes : 0)) * MINUTE_PX);
              const kind = kindOf(piece.item.event.kind);
              const span = interval(piece.item.event)!;
              return (
                <div
                  key={`${piece.item.id}-${piece.day}`}
                  className="planning-piece"
                  data-cancelled={piece.item.event.cancelled || undefined}
                  data-dragging={dragging ? '' : undefined}
                  data-continues={piece.before || piece.after || undefined}
                  style={{
                    ['--kind' as string]: kind.colour,
                    top,
                    height,
                    left: `calc(${((piece.day + (dragging?.mode === 'move' ? shift.days : 0)) / 7) * 100}% + ${(piece.lane / piece.lanes) * (100 / 7)}% )`,
                    width: `calc(${100 / 7 / piece.lanes}% - 4px)`,
                  }}
                  role="button"
                  tabIndex={0}
                  aria-label={`${piece.item.event.title} · ${kind.label}`}
                  onKeyDown={(key) => key.key === 'Enter' && onOpen(piece.item)}
                  onClick={(click) => click.stopPropagation()}
                  onPointerDown={(pointer) => (canManage && !piece.item.event.cancelled ? begin(pointer, piece.item, 'move') : undefined)}
                  onPointerUp={(pointer) => {
                    pointer.stopPropagation();
                    finish(piece.item);
                  }}
                >
                  {issues.get(piece.item.id)?.length ? (
                    <span className="planning-flag" aria-label="À vérifier">
                      !
                    </span>
                  ) : null}
                  <strong>{piece.item.event.title || kind.label}</strong>
                  <span className="planning-piece-time">
                    {piece.before ? '… ' : ''}
                    {clock(new Date(Math.max(span[0], days[piece.day].getTime())))} – {clock(new Date(Math.min(span[1], addDays(days[piece.day], 1).getTime())))}
                    {piece.after ? ' …' : ''}
                  </span>
                  {piece.item.event.location ? <span className="planning-piece-place">{piece.item.event.location}</span> : null}
                  {piece.item.changed ? <span className="planning-changed">Modifié</span> : null}
                  {canManage && !piece.item.event.cancelled && !piece.after ? (
                    <span className="planning-resize" aria-hidden="true" onPointerDown={(pointer) => begin(pointer, piece.item, 'resize')} />
                  ) : null}
                </div>
              );
            })}
          </div>
        </div>
      </div>
    </div>
  );
}

export function MonthView({ month, onOpenWeek, ...props }: ViewProps & { month: Date; onOpenWeek: (monday: Date) => void }) {
  const { items, issues, canManage, now, onOpen, onCreate } = props;
  // Six weeks from the Monday of the month's first day, whatever day of the month is given.
  const first = mondayOf(new Date(month.getFullYear(), month.getMonth(), 1));
  const today = startOfDay(now).getTime();
  const ordered = inDayOrder(items);
  return (
    <div className="planning-month">
      <div className="planning-month-head">
        <span />
        {WEEKDAY_HEADS.map((head) => (
          <span key={head}>{head}</span>
        ))}
      </div>
      {Array.from({ length: 6 }, (_, week) => {
        const monday = addDays(first, week * 7);
        return (
          <div key={week} className="planning-month-week">
            <button type="button" className="planning-week-number" aria-label={`Semaine ${weekNumber(monday)}`} onClick={() => onOpenWeek(monday)}>
              S{twoDigits(weekNumber(monday))}
            </button>
            {Array.from({ length: 7 }, (_, k) => {
              const day = addDays(monday, k);
              const listed = onDay(ordered, day);
              return (
                <div
                  key={k}
                  className="planning-month-day"
                  data-outside={day.getMonth() !== month.getMonth() || undefined}
                  data-today={day.getTime() === today || undefined}
                  onDoubleClick={() => canManage && listed.length === 0 && onCreate(new Date(day.getTime() + 8 * 3_600_000))}
                >
                  <button type="button" className="planning-day-number" aria-label={dayLabel(day)} onClick={() => onOpenWeek(monday)}>
                    {day.getDate()}
                  </button>
                  {listed.slice(0, 3).map((item) => (
                    <Chip key={item.id} item={item} issues={issues.get(item.id)} day={day} onOpen={onOpen} />
                  ))}
                  {listed.length > 3 ? (
                    <button type="button" className="planning-more" onClick={() => onOpenWeek(monday)}>
                      + {listed.length - 3} {listed.length - 3 > 1 ? 'autres' : 'autre'}
                    </button>
                  ) : null}
                </div>
              );
            })}
          </div>
        );
      })}
    </div>
  );
}

const hoursText = (hours: number) => (hours > 0 ? `${(Math.round(hours * 10) / 10).toLocaleString('fr-FR')} h prévues` : 'rien de prévu');

export function AgentView({ monday, members, filtered, ...props }: ViewProps & { monday: Date; members: Member[]; filtered: boolean }) {
  const { items, issues, canManage, onOpen, onCreate } = props;
  const days = Array.from({ length: 7 }, (_, k) => addDays(monday, k));
  const inWeek = items.filter((item) => {
    const span = interval(item.event);
    return span !== undefined && span[0] < addDays(monday, 7).getTime() && monday.getTime() < span[1];
  });
  const unassigned = inWeek.filter((item) => item.event.assignees.length === 0);
  const rows: { member?: Member; label: string; items: PlanningItem[] }[] = members.map((member) => ({
    member,
    label: member.name,
    items: inWeek.filter((item) => item.event.assignees.some((a) => a.account === member.id)),
  }));
  if (!filtered && unassigned.length > 0) rows.push({ label: 'Non affecté', items: unassigned });
  const orderedRows = rows.map((row) => ({ ...row, ordered: inDayOrder(row.items) }));
  return (
    <div className="planning-agents" role="table" aria-label="Planning par agent">
      <div className="planning-agents-row planning-agents-head" role="row">
        <span role="columnheader">Agent</span>
        {days.map((day, k) => (
          <span key={k} role="columnheader">
            {shortDate(day)}
          </span>
        ))}
      </div>
      {rows.length === 0 ? <p className="muted planning-agents-empty">Aucun membre dans l’équipe VT du chantier.</p> : null}
      {orderedRows.map((row) => (
        <div key={row.member?.id ?? 'unassigned'} className="planning-agents-row" role="row">
          <span className="planning-agent-head" role="rowheader">
            <strong>{row.label}</strong>
            {row.member ? (
              <span className="muted">
                {hoursText(
                  plannedHours(
                    row.items.map((item) => item.event),
                    row.member.id,
                    monday,
                  ),
                )}
              </span>
            ) : null}
          </span>
          {days.map((day, k) => {
            const listed = onDay(row.ordered, day);
            return (
              <div
                key={k}
                role="cell"
                className="planning-agent-cell"
                data-leave={listed.some((item) => isLeave(item.event.kind) && !item.event.cancelled) || undefined}
                onDoubleClick={() => canManage && listed.length === 0 && row.member && onCreate(new Date(day.getTime() + 8 * 3_600_000), row.member)}
              >
                {listed.map((item) => (
                  <Chip key={item.id} item={item} issues={issues.get(item.id)} day={day} onOpen={onOpen} />
                ))}
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}
