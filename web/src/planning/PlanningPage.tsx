// The planning page of a project: its events by week, month or agent, what
// changed since the user's last visit, the points to check, the upcoming
// list, the event dialog, and the week PDF and calendar exports.

import { useCallback, useEffect, useMemo, useState } from 'react';
import type { User } from '../api/authClient';
import { cahierVtClient } from '../api/cahierVt';
import { anomalyClient } from '../api/anomaly';
import { BUSINESS_SYNCED, projectsClient, type Project } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { confirmDialog } from '../components/confirmDialog';
import { MONTH_NAMES } from '../components/dates';
import { errorText } from '../api/errorText';
import { ArrowLeftIcon, ChevronLeftIcon, ChevronRightIcon, PlusIcon, RefreshIcon } from '../components/icons';
import { NoticeBanner } from '../components/NoticeBanner';
import {
  addDays,
  asNewCopy,
  conflicts,
  interval,
  isLeave,
  KINDS,
  mondayOf,
  newEvent,
  shiftedByDays,
  shortDate,
  startOfDay,
  timeText,
  weekNumber,
  type PlanningEvent,
} from '../api/planningEvents';
import { calendarBytes, calendarFileName } from './ical';
import { PlanningEditor, type EditorSubject, type Member, type Notebook, type Place, type SheetLink } from './PlanningEditor';
import { missionsClient } from '../api/missions';
import { planningClient, type PlanningItem, type PlanningListing } from '../api/planning';
import { AgentView, MonthView, WeekView } from './PlanningViews';
import { weekPdf, weekPdfName } from './weekPdf';
import { useScreenHeading } from '../components/screenFocus';
import { managementClient, type DocumentView } from '../api/management';
import { teamQualifications } from './qualifications';

type Mode = 'week' | 'month' | 'agent';
/** `onOpenFolder` opens another folder of the project (a notebook by its id, the anomaly sheets). */
type Props = { user: User; project: Project; onBack: () => void; onOpenFolder?: (folder: string, sheet?: string) => void; startDate?: Date };

const userName = (user: User) => `${user.firstName} ${user.lastName}`.trim();
const plural = (count: number, word: string) => `${count} ${word}${count > 1 ? 's' : ''}`;
const EXPORT_HISTORY_DAYS = 56;

function rangeOf(mode: Mode, anchor: Date): [Date, Date] {
  if (mode === 'month') {
    const first = new Date(anchor.getFullYear(), anchor.getMonth(), 1);
    const start = mondayOf(first);
    return [start, addDays(start, 42)];
  }
  const monday = mondayOf(anchor);
  return [monday, addDays(monday, 7)];
}

function inRange(item: PlanningItem, [from, to]: [Date, Date]) {
  const span = interval(item.event);
  return span !== undefined && span[0] < to.getTime() && from.getTime() < span[1];
}

export function PlanningPage({ user, project, onBack, onOpenFolder, startDate }: Props) {
  const screenHeading = useScreenHeading();
  const [listing, setListing] = useState<PlanningListing>();
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [mode, setMode] = useState<Mode>(startDate ? 'week' : 'month');
  const [anchor, setAnchor] = useState(() => startOfDay(startDate ?? new Date()));
  const [filter, setFilter] = useState('');
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [editing, setEditing] = useState<EditorSubject | null>(null);
  const [now, setNow] = useState(() => new Date());
  const [places, setPlaces] = useState<{ sites: Place[]; installations: Place[] }>({ sites: [], installations: [] });
  const [notebooks, setNotebooks] = useState<Notebook[]>([]);
  const [sheets, setSheets] = useState<SheetLink[]>([]);
  const [members, setMembers] = useState<Member[]>([]);
  const [habilitationSheets, setHabilitationSheets] = useState<DocumentView[]>();

  const load = useCallback(
    () =>
      planningClient
        .list(project.id)
        .then((answer) => {
          setListing(answer);
          return planningClient.seen(project.id).catch(() => undefined);
        })
        .catch((failure: unknown) => setError(errorText(failure))),
    [project.id],
  );
  useEffect(() => {
    void load();
    window.addEventListener(BUSINESS_SYNCED, load);
    const clock = window.setInterval(() => setNow(new Date()), 60_000);
    return () => {
      window.removeEventListener(BUSINESS_SYNCED, load);
      window.clearInterval(clock);
    };
  }, [load]);
  useEffect(() => {
    let current = true;
    projectsClient
      .records(project.id)
      .then((records) => {
        const place = (kind: string) =>
          records
            .filter((record) => record.kind === kind && record.id)
            .map((record) => ({
                id: record.id!,
                name: record.fields.name ?? '',
                commune: record.fields.commune ?? '',
                position: record.fields.position ?? '',
                parentId: record.parentId,
              }));
        if (current) setPlaces({ sites: place('site'), installations: place('installation') });
      })
      .catch(() => undefined);
    void missionsClient.team(project.id)
      .then((team) => {
        if (current) setMembers(team.members.map((member) => ({ id: member.id, name: member.name, manager: member.role === 'responsable' })));
        return managementClient.list(project.id);
      })
      .then((folder) => current && setHabilitationSheets(folder.items))
      .catch(() => undefined);
    cahierVtClient
      .list(project.id)
      .then((answer) => {
        if (!current) return;
        setNotebooks(answer.items.map((entry) => ({ id: entry.id, title: entry.cahier.header?.title || entry.cahier.header?.number || 'Cahier VT' })));
      })
      .catch(() => undefined);
    anomalyClient
      .list(project.id)
      .then((answer) => {
        if (!current) return;
        setSheets(
          answer.items
            .map((view) => ({ id: view.id, number: view.fa.number, subject: view.fa.subject, open: view.fa.status !== 'cloturee' && view.fa.status !== 'annulee' }))
            .sort((a, b) => b.number - a.number),
        );
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [project.id]);

  const canManage = listing?.canManage ?? false;
  const me = listing?.me ?? '';
  // A workstation alone has no project team: the signed-in user is its one member.
  const team: Member[] = useMemo(
    () => (members.length > 0 ? members : listing && listing.me === user.id ? [{ id: user.id, name: userName(user), manager: listing.canManage }] : []),
    [members, listing, user],
  );
  const memberName = team.find((member) => member.id === filter)?.name;
  const items = useMemo(
    () => (listing?.items ?? []).filter((item) => !hidden.has(item.event.kind) && (!filter || item.event.assignees.some((a) => a.account === filter))),
    [listing, hidden, filter],
  );
  const qualifications = useMemo(() => (habilitationSheets ? teamQualifications(habilitationSheets, team) : undefined), [habilitationSheets, team]);
  const issues = useMemo(() => conflicts(listing?.items ?? [], qualifications), [listing, qualifications]);
  const range = rangeOf(mode, anchor);
  const shownRange: [Date, Date] = mode === 'month' ? [new Date(anchor.getFullYear(), anchor.getMonth(), 1), new Date(anchor.getFullYear(), anchor.getMonth() + 1, 1)] : range;
  const shown = items.filter((item) => inRange(item, shownRange));
  // The month grid's days of the months around it list their events too.
  const gridItems = mode === 'month' ? items.filter((item) => inRange(item, range)) : shown;
  const changedCount = (listing?.items ?? []).filter((item) => item.changed).length;
  const flagged = shown.filter((item) => (issues.get(item.id) ?? []).length > 0);
  const monday = mondayOf(anchor);
  const week = weekNumber(monday);
  const copyable = shown.filter((item) => {
    const span = interval(item.event);
    return !item.event.cancelled && !isLeave(item.event.kind) && span !== undefined && span[0] >= monday.getTime() && span[0] < addDays(monday, 7).getTime();
  });
  const upcoming = items
    .filter((item) => !item.event.cancelled && (interval(item.event)?.[1] ?? 0) > now.getTime())
    .sort((a, b) => (interval(a.event)?.[0] ?? 0) - (interval(b.event)?.[0] ?? 0))
    .slice(0, 8);

  const step = (direction: number) =>
    setAnchor((current) => (mode === 'month' ? new Date(current.getFullYear(), current.getMonth() + direction, 1) : addDays(current, 7 * direction)));
  const openNew = (at: Date, kind = 'intervention', assignee?: Member) => {
    const member = assignee ?? team.find((entry) => entry.id === filter);
    const event = newEvent(kind, at);
    setEditing({ id: null, revision: 0, event: member ? { ...event, assignees: [{ account: member.id, name: member.name }] } : event });
  };
  const newEventDay = () => {
    const today = startOfDay(now);
    const day = today >= shownRange[0] && today < shownRange[1] ? today : shownRange[0];
    return new Date(day.getTime() + 8 * 3_600_000);
  };
  const saved = (message: string) => {
    setNotice(message);
    void load();
  };

  const saveDrafts = async (events: PlanningEvent[]) => {
    if (!editing) return;
    let count = 0;
    try {
      for (const event of events) {
        await planningClient.save(project.id, editing.id, editing.revision, event);
        count += 1;
      }
    } catch (failure) {
      if (count > 0) void load();
      throw failure;
    }
    setEditing(null);
    saved(count > 1 ? `${count} événements enregistrés.` : 'Événement enregistré.');
  };
  const changeOpened = async (event: PlanningEvent, message: string) => {
    if (!editing?.id) return;
    await planningClient.save(project.id, editing.id, editing.revision, event);
    setEditing(null);
    saved(message);
  };
  const move = (item: PlanningItem, event: PlanningEvent, resized: boolean) => {
    planningClient
      .save(project.id, item.id, item.revision, event)
      .then(() => saved(`« ${event.title} » ${resized ? 'se termine maintenant' : 'est déplacé'} : ${timeText(event)}.`))
      .catch((failure: unknown) => setError(errorText(failure)));
  };
  const copyWeek = async () => {
    const next = weekNumber(addDays(monday, 7));
    const sure = await confirmDialog({
      title: 'Copier la semaine',
      message: `Copier les ${copyable.length} événements de la semaine ${week} sur la semaine ${next} (mêmes jours, mêmes horaires, mêmes agents) ? Les congés et absences ne sont pas copiés.`,
      confirm: 'Copier la semaine',
    });
    if (!sure) return;
    let copied = 0;
    try {
      for (const item of copyable) {
        await planningClient.save(project.id, null, 0, asNewCopy(shiftedByDays(item.event, 7)));
        copied += 1;
      }
      setAnchor(addDays(monday, 7));
      saved(`${plural(copied, 'événement')} ${copied > 1 ? 'copiés' : 'copié'} sur la semaine ${next}.`);
    } catch (failure) {
      setError(errorText(failure));
      void load();
    }
  };
  const exportPdf = async () => {
    try {
      const weekItems = items.filter((item) => inRange(item, [monday, addDays(monday, 7)]));
      const bytes = weekPdf(weekItems, issues, { projectNumber: project.number, projectName: project.name, agentName: memberName, monday, now: new Date() });
      const path = await planningClient.saveFile(project.id, bytes, weekPdfName(project.number, week, memberName));
      if (path) setNotice(`PDF enregistré : ${path}`);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const exportCalendar = async () => {
    try {
      const since = addDays(mondayOf(now), -EXPORT_HISTORY_DAYS).getTime();
      const kept = items.filter((item) => (interval(item.event)?.[1] ?? 0) > since);
      const bytes = calendarBytes(kept, { projectNumber: project.number, projectName: project.name, agentName: memberName, now: new Date() });
      const path = await planningClient.saveFile(project.id, bytes, calendarFileName(project.number, memberName));
      if (path) setNotice(`Agenda enregistré : ${path}. Ouvrez-le sur le téléphone ou dans Calendrier / Outlook pour l’importer.`);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const rangeLabel =
    mode === 'month'
      ? `${MONTH_NAMES[anchor.getMonth()]} ${anchor.getFullYear()}`
      : `S${String(week).padStart(2, '0')} · ${MONTH_NAMES[monday.getMonth()]} ${monday.getFullYear()} · ${shortDate(monday)} → ${shortDate(addDays(monday, 6))}`;
  const viewProps = {
    items: shown,
    issues,
    canManage,
    now,
    onOpen: (item: PlanningItem) => setEditing({ id: item.id, revision: item.revision, event: item.event, changed: item.changed }),
    onCreate: (at: Date, assignee?: Member) => openNew(at, 'intervention', assignee),
  };

  return (
    <div className="planning-page stack">
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      {notice ? <NoticeBanner message={notice} onDone={() => setNotice('')} /> : null}
      <div className="detail-toolbar">
        <Button type="button" variant="ghost" onClick={onBack}>
          <ArrowLeftIcon size={16} /> {project.name}
        </Button>
      </div>
      <header className="page-header planning-header">
        <div className="page-title">
          <h1 {...screenHeading}>Planning</h1>
          <p>
            {project.number}
            {changedCount > 0 ? ` · ${plural(changedCount, 'modification')} depuis votre dernière visite` : ''}
          </p>
        </div>
        {canManage ? (
          <span className="row">
            <Button type="button" variant="outline" onClick={() => openNew(startOfDay(now), 'conge')}>
              Congé / absence
            </Button>
            <Button type="button" onClick={() => openNew(newEventDay())}>
              <PlusIcon size={16} /> Nouvel événement
            </Button>
          </span>
        ) : null}
      </header>
      <div className="card planning-toolbar" role="toolbar" aria-label="Affichage du planning">
        <span className="row">
          <Button type="button" variant="ghost" aria-label={mode === 'month' ? 'Mois précédent' : 'Semaine précédente'} title={mode === 'month' ? 'Mois précédent' : 'Semaine précédente'} onClick={() => step(-1)}>
            <ChevronLeftIcon size={18} />
          </Button>
          <Button type="button" variant="outline" onClick={() => setAnchor(startOfDay(new Date()))}>
            Aujourd’hui
          </Button>
          <Button type="button" variant="ghost" aria-label={mode === 'month' ? 'Mois suivant' : 'Semaine suivante'} title={mode === 'month' ? 'Mois suivant' : 'Semaine suivante'} onClick={() => step(1)}>
            <ChevronRightIcon size={18} />
          </Button>
          <strong className="planning-range">{rangeLabel}</strong>
        </span>
        <span className="row">
          <span className="planning-modes" role="group" aria-label="Vue">
            {(
              [
                ['week', 'Semaine'],
                ['month', 'Mois'],
                ['agent', 'Par agent'],
              ] as const
            ).map(([id, label]) => (
              <button key={id} type="button" aria-pressed={mode === id} onClick={() => setMode(id)}>
                {label}
              </button>
            ))}
          </span>
          <select aria-label="Agent" className="planning-filter" value={filter} onChange={(event) => setFilter(event.target.value)}>
            <option value="">Toute l’équipe</option>
            {team.some((member) => member.id === me) ? <option value={me}>Mon planning</option> : null}
            {team
              .filter((member) => member.id !== me)
              .map((member) => (
                <option key={member.id} value={member.id}>
                  {member.name}
                </option>
              ))}
          </select>
          <Button type="button" variant="outline" onClick={() => void exportPdf()}>
            PDF
          </Button>
          <Button type="button" variant="outline" onClick={() => void exportCalendar()}>
            Agenda
          </Button>
          {canManage && mode !== 'month' ? (
            <Button type="button" variant="outline" disabled={copyable.length === 0} onClick={() => void copyWeek()}>
              Copier la semaine
            </Button>
          ) : null}
          <Button type="button" variant="ghost" onClick={() => void load()}>
            <RefreshIcon size={16} /> Recharger
          </Button>
        </span>
      </div>
      <div className="planning-legend" role="group" aria-label="Types d’événement">
        {KINDS.map((kind) => (
          <button
            key={kind.id}
            type="button"
            aria-pressed={!hidden.has(kind.id)}
            style={{ ['--kind' as string]: kind.colour }}
            onClick={() =>
              setHidden((current) => {
                const next = new Set(current);
                if (next.has(kind.id)) next.delete(kind.id);
                else next.add(kind.id);
                return next;
              })
            }
          >
            {kind.label}
          </button>
        ))}
      </div>
      {flagged.length > 0 ? (
        <section className="card planning-points" aria-labelledby="planning-points-title">
          <h2 id="planning-points-title">
            {plural(flagged.length, 'point')} à vérifier {mode === 'month' ? 'ce mois-ci' : 'cette semaine'}
          </h2>
          <ul>
            {flagged.slice(0, 8).map((item) => (
              <li key={item.id}>
                <button type="button" className="planning-point" onClick={() => viewProps.onOpen(item)}>
                  {item.event.title} · {timeText(item.event)} — {(issues.get(item.id) ?? []).map((issue) => issue.text).join(' ; ')}
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <div className="planning-body">
        <section className="card planning-view" aria-label="Planning">
          {listing === undefined && !error ? <p className="muted">Chargement du planning…</p> : null}
          {listing && mode === 'week' ? <WeekView key={monday.getTime()} monday={monday} onMove={move} {...viewProps} /> : null}
          {listing && mode === 'month' ? (
            <MonthView
              month={anchor}
              onOpenWeek={(day) => {
                setAnchor(day);
                setMode('week');
              }}
              {...viewProps}
              items={gridItems}
            />
          ) : null}
          {listing && mode === 'agent' ? <AgentView monday={monday} members={team.filter((member) => !filter || member.id === filter)} filtered={Boolean(filter)} {...viewProps} /> : null}
        </section>
        <aside className="card planning-upcoming" aria-labelledby="planning-upcoming-title">
          <h2 id="planning-upcoming-title">{filter && filter === me ? 'Mes prochains rendez-vous' : 'Prochains événements'}</h2>
          {upcoming.length === 0 ? (
            <p className="muted">Rien de prévu prochainement{filter ? ' pour cet agent' : ''}.</p>
          ) : (
            <ul>
              {upcoming.map((item) => (
                <li key={item.id}>
                  <button type="button" className="planning-upcoming-item" style={{ ['--kind' as string]: KINDS.find((k) => k.id === item.event.kind)?.colour ?? KINDS[0].colour }} onClick={() => viewProps.onOpen(item)}>
                    <strong>{item.event.title}</strong>
                    <span className="muted">{timeText(item.event)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </aside>
      </div>
      {editing ? (
        <PlanningEditor
          key={`${editing.id ?? 'new'}-${editing.event.start}`}
          subject={editing}
          readOnly={!canManage || editing.event.deleted}
          team={team}
          sites={places.sites}
          installations={places.installations}
          notebooks={notebooks}
          sheets={sheets}
          others={(listing?.items ?? []).map((item) => ({ id: item.id, event: item.event }))}
          qualifications={qualifications}
          onOpenNotebook={onOpenFolder && ((id) => onOpenFolder('notebooks', id))}
          onOpenSheets={onOpenFolder && (() => onOpenFolder('anomalies'))}
          onSave={saveDrafts}
          onChange={changeOpened}
          onDuplicate={(event) => setEditing({ id: null, revision: 0, event: asNewCopy({ ...shiftedByDays(event, 1), cancelled: false, cancelReason: '' }) })}
          onClose={() => setEditing(null)}
        />
      ) : null}
    </div>
  );
}
