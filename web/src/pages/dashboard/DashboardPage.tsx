// The home screen "Tableau de bord": the day's header with the clock, the
// quick access, the seven-day planning, the projects in progress, the
// missions waiting, the qualifications and tools due, the open anomaly
// sheets, the weather with its safety briefing, and the notebook picker.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { User } from '../../api/authClient';
import { BUSINESS_SYNCED, type Project } from '../../api/projects';
import { dateToValue, valueToDisplay } from '../../components/dates';
import { errorText } from '../../api/errorText';
import { ArrowRightIcon, BookIcon, CalendarIcon, ClipboardCheckIcon, CpuIcon, FileIcon } from '../../components/icons';
import { Avatar } from '../settings/Avatar';
import type { ConnectionStatus } from '../../platform/connection';
import type { Page } from '../../platform/navigation';
import { documentaryRights } from '../../platform/rights';
import { counted } from '../../lib/text';
import { statusLabels } from '../../missions/rules';
import { mapsLink } from '../../maps/places';
import { useMapsOpening } from '../../maps/useMapsOpening';
import { kindOf as eventKind, timeText } from '../../api/planningEvents';
import { STATUS_LABELS } from '../projects/projectRules';
import { roleLabel } from '../users/roles';
import { buildDashboard, readDashboard, type DashboardData, type MissionEntry, type NotebookEntry, type UpcomingEntry } from './dashboardData';
import {
  badge,
  dateLine,
  dayOf,
  deadlineCount,
  expiredLabel,
  greeting,
  projectCardOrder,
  projectColour,
  relativeDay,
  shortName,
  summaryLine,
  weekLabel,
  type DeadlineGroup,
} from './dashboardModel';
import { DashboardWeather } from './DashboardWeather';
import { NotebookPicker } from './NotebookPicker';
import './dashboard.css';
import { useScreenHeading } from '../../components/screenFocus';

/** What the shell hands the dashboard to open another screen with its focus. */
export type DashboardActions = {
  onNavigate: (page: Page) => void;
  onOpenProject: (id: string, panel?: string) => void;
  onOpenPlanning: (id: string, date: string) => void;
  onOpenNotebook: (projectId: string, notebookId?: string) => void;
};

type Props = DashboardActions & {
  user: User;
  /** The workstation works with the central account: the project role is the account's standing in the project team. */
  central: boolean;
  connection: ConnectionStatus;
  onConnection: () => void;
};

function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(new Date()), 1000);
    return () => window.clearInterval(timer);
  }, []);
  return now;
}

function Clock({ now }: { now: Date }) {
  const hand = (turns: number, length: number, width: number) => {
    const angle = turns * 2 * Math.PI;
    return <line x1="50" y1="50" x2={50 + length * Math.sin(angle)} y2={50 - length * Math.cos(angle)} strokeWidth={width} strokeLinecap="round" />;
  };
  const seconds = now.getSeconds();
  const minutes = now.getMinutes() + seconds / 60;
  const hours = (now.getHours() % 12) + minutes / 60;
  const digits = [now.getHours(), now.getMinutes(), seconds].map((value) => String(value).padStart(2, '0')).join(':');
  return (
    <div className="dashboard-clock">
      <svg viewBox="0 0 100 100" aria-hidden="true">
        <circle cx="50" cy="50" r="46" className="clock-face" />
        <g className="clock-hands">
          {hand(hours / 12, 26, 5)}
          {hand(minutes / 60, 36, 3.5)}
        </g>
        <g className="clock-seconds">{hand(seconds / 60, 40, 1.5)}</g>
      </svg>
      <div>
        <strong className="clock-digits">{digits}</strong>
        <span className="muted">heure locale</span>
      </div>
    </div>
  );
}

const ROLE_LABELS: Partial<Record<Project['role'], string>> = { responsable: 'Responsable VT', agent: 'Agent VT' };

// In local mode there is no project team: every account stands as "responsable", so the account's own role is shown.
const shownRole = (project: Project, user: User, central: boolean) => (central ? ROLE_LABELS[project.role] : roleLabel(user.role));

type Colours = ReadonlyMap<string, number>;
type Names = ReadonlyMap<string, Project>;


type CardProps = {
  project: Project;
  role: string | undefined;
  colour: number;
  progress: { pointed: number; total: number } | undefined;
  next: UpcomingEntry | undefined;
  /** The project's deadline groups; none when they could not be read. */
  deadlines: DeadlineGroup[] | undefined;
  today: string;
  actions: DashboardActions;
};

function ProjectCard({ project, role, colour, progress, next, deadlines, today, actions }: CardProps) {
  const expired = (deadlines ?? []).filter((group) => group.expired > 0);
  return (
    <article className="dashboard-project" data-colour={colour} aria-label={project.name}>
      <header>
        <span className="project-badge">{badge(project)}</span>
        <div>
          <h3>{project.name || project.number}</h3>
          <p className="muted">
            {[project.number !== project.name ? project.number : '', role ?? ''].filter(Boolean).join(' · ')}
          </p>
        </div>
        <span className="status-chip" data-status={project.status}>
          {STATUS_LABELS[project.status]}
        </span>
      </header>
      {progress && progress.total > 0 ? (
        <div className="dashboard-progress">
          <span>Avancement VT</span>
          <strong>{Math.round((100 * progress.pointed) / progress.total)} %</strong>
          <progress className="dashboard-progress-bar" value={progress.pointed} max={progress.total} aria-hidden="true" />
        </div>
      ) : null}
      <dl className="project-counters">
        <div>
          <dt>Cahiers</dt>
          <dd>{project.cahierCount ?? '—'}</dd>
        </div>
        <div>
          <dt>Réserves</dt>
          <dd>{project.reserveOpen}</dd>
        </div>
        <div>
          <dt>FA en cours</dt>
          <dd>{project.faOpen}</dd>
        </div>
        <div>
          <dt>{expiredLabel(project.alertsExpired, deadlines)}</dt>
          <dd>{project.alertsExpired}</dd>
        </div>
      </dl>
      {project.alertsExpired > 0 && !deadlines ? <p className="dashboard-warning">Habilitations ou outillage périmés (voir le Management du chantier)</p> : null}
      {expired.length > 0 ? (
        <ul className="dashboard-warning dashboard-expired">
          {expired.map((group) => (
            <li key={`${group.kind}/${group.person}`}>
              {deadlineCount(group)} · {group.person}
            </li>
          ))}
        </ul>
      ) : null}
      <p className="dashboard-next">
        <CalendarIcon size={14} />
        {next ? (
          <span>
            <strong>{relativeDay(dayOf(next.event.start), today)}</strong> · {next.event.title || eventKind(next.event.kind).label}
          </span>
        ) : (
          <span className="muted">Rien de prévu cette semaine</span>
        )}
      </p>
      <footer>
        <button type="button" className="button button-ghost is-small" onClick={() => actions.onOpenPlanning(project.id, today)}>
          Planning
        </button>
        <button type="button" className="button button-ghost is-small" onClick={() => actions.onOpenNotebook(project.id)}>
          Cahiers VT
        </button>
        <button type="button" className="button button-outline is-small" onClick={() => actions.onOpenProject(project.id)}>
          Ouvrir <ArrowRightIcon size={14} />
        </button>
      </footer>
    </article>
  );
}

const WEEKDAYS = ['dim.', 'lun.', 'mar.', 'mer.', 'jeu.', 'ven.', 'sam.'];
const MONTHS = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];

function eventTime(event: UpcomingEntry['event']): string {
  if (event.allDay) return 'Journée';
  const clock = (text: string) => text.slice(11, 16);
  return [clock(event.start), clock(event.end)].filter(Boolean).join(' – ');
}

// The events are drawn a step at a time: the next step comes when the end of the list scrolls into view, or on its button.
const EVENT_STEP = 60;

function MoreEvents({ rest, onMore }: { rest: number; onMore: () => void }) {
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const element = button.current;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => entries.some((entry) => entry.isIntersecting) && onMore());
    observer.observe(element);
    return () => observer.disconnect();
  }, [onMore]);
  return (
    <button ref={button} type="button" className="button button-ghost is-small dashboard-more" onClick={onMore}>
      Afficher {counted(Math.min(rest, EVENT_STEP), 'événement suivant', 'événements suivants')}
    </button>
  );
}

function UpcomingCard({ data, colours, names, today, onOpen }: { data: DashboardData | undefined; colours: Colours; names: Names; today: string; onOpen: (entry: UpcomingEntry) => void }) {
  const [filter, setFilter] = useState<string>();
  const maps = useMapsOpening();
  const [limit, setLimit] = useState(EVENT_STEP);
  const more = useCallback(() => setLimit((current) => current + EVENT_STEP), []);
  const choose = (projectId: string | undefined) => {
    setFilter(projectId);
    setLimit(EVENT_STEP);
  };
  const upcoming = data?.upcoming ?? [];
  const projects = (data?.projects ?? []).map((project) => ({ project, count: upcoming.filter((entry) => entry.projectId === project.id).length })).filter((row) => row.count > 0);
  const shown = upcoming.filter((entry) => !filter || entry.projectId === filter);
  return (
    <section className="card dashboard-card dashboard-upcoming" aria-labelledby="dashboard-upcoming-title">
      <header className="dashboard-card-head">
        <h2 id="dashboard-upcoming-title">À venir</h2>
        <span className="muted">7 prochains jours{data ? ` · ${counted(upcoming.length, 'événement')}` : ''}</span>
      </header>
      {projects.length > 1 ? (
        <div className="dashboard-filters" role="group" aria-label="Chantiers du planning">
          <button type="button" aria-pressed={!filter} onClick={() => choose(undefined)}>
            Tous les chantiers <span className="cvt-count">{upcoming.length}</span>
          </button>
          {projects.map(({ project, count }) => (
            <button key={project.id} type="button" aria-pressed={filter === project.id} data-colour={colours.get(project.id)} onClick={() => choose(project.id)}>
              {shortName(project)} <span className="cvt-count">{count}</span>
            </button>
          ))}
        </div>
      ) : null}
      {!data ? (
        <p className="muted">Chargement du planning…</p>
      ) : shown.length === 0 ? (
        <div className="dashboard-empty">
          <strong>Rien de prévu cette semaine.</strong>
          <p className="muted">Les interventions, réunions et essais du planning des chantiers apparaîtront ici.</p>
        </div>
      ) : (
        <ul className="dashboard-events">
          {shown.slice(0, limit).map((entry) => {
            const date = new Date(`${dayOf(entry.event.start)}T12:00`);
            const project = names.get(entry.projectId);
            const kind = eventKind(entry.event.kind).label;
            const directions = mapsLink(entry.position, entry.address, true) !== undefined;
            return (
              <li key={`${entry.projectId}/${entry.id}`} className="dashboard-event-row">
                <button type="button" className="dashboard-event" data-colour={colours.get(entry.projectId)} title={timeText(entry.event)} onClick={() => onOpen(entry)}>
                  <span className="dashboard-date-tile" aria-hidden="true">
                    <small>{WEEKDAYS[date.getDay()]}</small>
                    <strong>{date.getDate()}</strong>
                    <small>{MONTHS[date.getMonth()]}</small>
                  </span>
                  <span className="dashboard-event-text">
                    <span className="dashboard-project-name">{project ? shortName(project) : ''}</span>
                    <strong>{entry.event.title || kind}</strong>
                    <span className="muted">{[kind, entry.place, entry.own ? '' : entry.event.assignees.map((assignee) => assignee.name).join(', ')].filter(Boolean).join(' · ')}</span>
                  </span>
                  <span className="dashboard-event-when">
                    <strong>{eventTime(entry.event)}</strong>
                    <span>{relativeDay(dayOf(entry.event.start), today)}</span>
                    <span className="muted">{weekLabel(date)}</span>
                  </span>
                </button>
                {directions ? (
                  <button type="button" className="button button-ghost is-small dashboard-directions" title="Itinéraire Google Maps" onClick={() => maps.open(entry.position, entry.address, true)}>
                    Itinéraire
                  </button>
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
      {shown.length > limit ? <MoreEvents rest={shown.length - limit} onMore={more} /> : null}
      {maps.refusal}
    </section>
  );
}

function missionChip(mission: MissionEntry): string {
  if (mission.late) return 'En retard';
  if (mission.status === 'recue') return 'À valider';
  if (mission.status === 'transmise') return 'Transmise';
  return statusLabels[mission.status];
}

const SHOWN_MISSIONS = 5;

function MissionsCard({ missions, names, onOpen }: { missions: MissionEntry[]; names: Names; onOpen: (mission: MissionEntry) => void }) {
  const handled = missions.filter((mission) => mission.handle).length;
  const others = missions.length - SHOWN_MISSIONS;
  return (
    <section className="card dashboard-card" aria-labelledby="dashboard-missions-title">
      <header className="dashboard-card-head">
        <h2 id="dashboard-missions-title">Missions</h2>
        <span className="muted">{handled > 0 ? `${handled} à traiter` : `${missions.length} en cours`}</span>
      </header>
      <ul className="dashboard-rows">
        {missions.slice(0, SHOWN_MISSIONS).map((mission) => (
          <li key={`${mission.projectId}/${mission.id}`}>
            <button type="button" onClick={() => onOpen(mission)}>
              <span>
                <strong>
                  Mission n° {mission.number} · {mission.agent}
                </strong>
                <span className="muted">
                  {[names.get(mission.projectId)?.name, counted(mission.sheets, 'fiche'), mission.slot ? timeText(mission.slot) : ''].filter(Boolean).join(' · ')}
                </span>
              </span>
              <span className="tag" data-tone={mission.late ? 'danger' : mission.handle ? 'warning' : undefined}>
                {missionChip(mission)}
              </span>
            </button>
          </li>
        ))}
      </ul>
      {others > 0 ? <p className="muted">et {counted(others, 'autre')}</p> : null}
    </section>
  );
}

const SHOWN_DEADLINES = 5;

function DeadlinesCard({ deadlines, names }: { deadlines: DeadlineGroup[]; names: Names }) {
  return (
    <section className="card dashboard-card" aria-labelledby="dashboard-deadlines-title">
      <header className="dashboard-card-head">
        <h2 id="dashboard-deadlines-title">Échéances</h2>
        <span className="muted">Habilitations et outillage</span>
      </header>
      <ul className="dashboard-rows">
        {deadlines.slice(0, SHOWN_DEADLINES).map((group) => {
          const project = names.get(group.projectId);
          return (
            <li key={`${group.projectId}/${group.kind}/${group.person}`} className="dashboard-deadline" data-tone={group.expired > 0 ? 'danger' : 'warning'}>
              <strong>{deadlineCount(group)}</strong>
              <span className="muted">
                {[group.person, project ? project.number || project.name : '', `${group.expired > 0 ? 'depuis le ' : 'le '}${valueToDisplay(group.earliest)}`].filter(Boolean).join(' · ')}
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function AnomalyCard({ data, names, onOpen }: { data: DashboardData; names: Names; onOpen: (projectId: string) => void }) {
  return (
    <section className="card dashboard-card" aria-labelledby="dashboard-fa-title">
      <header className="dashboard-card-head">
        <h2 id="dashboard-fa-title">Fiches d’anomalie</h2>
        <span className="muted">En cours</span>
      </header>
      <ul className="dashboard-rows">
        {data.fa.map(({ projectId, counts }) => (
          <li key={projectId}>
            <button type="button" onClick={() => onOpen(projectId)}>
              <span>
                <strong>{names.get(projectId)?.name}</strong>
                <span className="muted">{counts.open} FA en cours</span>
              </span>
              <span className="dashboard-chips">
                {counts.toSend ? <span className="tag" data-tone="warning">{counts.toSend} à envoyer</span> : null}
                {counts.blocking ? <span className="tag" data-tone="danger">{counted(counts.blocking, 'bloquante')}</span> : null}
                {counts.toRemind ? <span className="tag">{counts.toRemind} à relancer</span> : null}
              </span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** The header's date, greeting and clock: the only part drawn again every second. */
function DayHeading({ firstName, summary }: { firstName: string; summary: string }) {
  const screenHeading = useScreenHeading();
  const now = useNow();
  return (
    <>
      <div className="dashboard-greeting">
        <span className="eyebrow">{dateLine(now)}</span>
        <h1 {...screenHeading}>{greeting(now, firstName)}</h1>
        <p className="muted" aria-live="polite">
          {summary}
        </p>
      </div>
      <Clock now={now} />
    </>
  );
}

/** What the cards read besides the lists: colours and names by project, and each project's pointing. */
function projectIndex(data: DashboardData | undefined) {
  const projects = data?.projects ?? [];
  const progress = new Map<string, { pointed: number; total: number }>();
  for (const entry of data?.cahiers ?? []) {
    const sum = progress.get(entry.projectId) ?? { pointed: 0, total: 0 };
    progress.set(entry.projectId, { pointed: sum.pointed + entry.pointed, total: sum.total + entry.total });
  }
  const next = new Map<string, UpcomingEntry>();
  for (const entry of data?.upcoming ?? []) if (!next.has(entry.projectId)) next.set(entry.projectId, entry);
  const deadlines = new Map<string, DeadlineGroup[]>();
  for (const group of data?.deadlines ?? []) deadlines.set(group.projectId, [...(deadlines.get(group.projectId) ?? []), group]);
  return {
    colours: new Map(projects.map((project, index) => [project.id, projectColour(index)])),
    names: new Map(projects.map((project) => [project.id, project])),
    progress,
    next,
    deadlines,
  };
}

export function DashboardPage({ user, central, connection, onConnection, ...actions }: Props) {
  const [data, setData] = useState<DashboardData>();
  const [error, setError] = useState('');
  const [picking, setPicking] = useState(false);
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    const load = () =>
      readDashboard()
        .then((answers) => {
          if (!shown.current) return;
          setData(buildDashboard(answers, new Date()));
          setError('');
        })
        .catch((failure: unknown) => shown.current && setError(errorText(failure)));
    void load();
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => {
      shown.current = false;
      window.removeEventListener(BUSINESS_SYNCED, load);
    };
  }, []);

  const projects = data?.projects;
  const today = dateToValue(new Date());
  const { colours, names, progress, next, deadlines } = useMemo(() => projectIndex(data), [data]);
  const summary = data === undefined ? 'Préparation de votre journée…' : summaryLine(data.summary);
  const cahiers = data?.cahiers ?? [];
  const openNotebook = (entry: NotebookEntry) => actions.onOpenNotebook(entry.projectId, entry.answer.id);
  const resume = () => {
    if (cahiers.length === 1) openNotebook(cahiers[0]);
    else if (cahiers.length > 1) setPicking(true);
    else actions.onNavigate('Cahiers VT');
  };
  const allClear = data !== undefined && data.fa.length === 0 && data.deadlines.length === 0 && data.deadlinesUnread.size === 0;

  return (
    <div className="page dashboard-page">
      <header className="dashboard-header card">
        <DayHeading firstName={user.firstName} summary={summary} />
        <div className="dashboard-header-actions">
          <button type="button" className="connection-pill" data-tone={connection.tone} title={connection.detail} onClick={onConnection}>
            <span className="status-dot" data-tone={connection.tone} aria-hidden="true" />
            <span>
              <strong>{connection.label}</strong>
              <span className="muted"> {connection.detail}</span>
            </span>
          </button>
          <button type="button" className="avatar-button" aria-label="Paramètres" title="Paramètres" onClick={() => actions.onNavigate('Paramètres')}>
            <Avatar user={user} />
          </button>
        </div>
      </header>
      {error ? (
        <p className="notice is-error" role="alert">
          {error}
        </p>
      ) : null}
      <section className="dashboard-quick" aria-labelledby="dashboard-quick-title">
        <h2 id="dashboard-quick-title" className="section-title">
          Accès rapides
        </h2>
        <div className="quick-tiles">
          {documentaryRights(user).knowledge ? (
            <button type="button" className="quick-tile" onClick={() => actions.onNavigate('Z.O.R.V.I.N')}>
              <CpuIcon size={20} />
              <span>
                <strong>Z.O.R.V.I.N</strong>
                <span className="muted">Poser une question</span>
              </span>
            </button>
          ) : null}
          <button type="button" className="quick-tile" onClick={resume}>
            <ClipboardCheckIcon size={20} />
            <span>
              <strong>Cahiers</strong>
              <span className="muted">{cahiers.length > 0 ? `Reprendre un cahier · ${cahiers.length} en cours` : 'VT et contrôles'}</span>
            </span>
          </button>
          <button type="button" className="quick-tile" onClick={() => actions.onNavigate('Chantiers')}>
            <FileIcon size={20} />
            <span>
              <strong>Chantiers</strong>
              <span className="muted">Mes chantiers</span>
            </span>
          </button>
          <button type="button" className="quick-tile" onClick={() => actions.onNavigate('Mémos')}>
            <BookIcon size={20} />
            <span>
              <strong>Mémos</strong>
              <span className="muted">Mémos techniques</span>
            </span>
          </button>
        </div>
      </section>
      <div className="dashboard-columns">
        <div className="dashboard-main">
          <UpcomingCard data={data} colours={colours} names={names} today={today} onOpen={(entry) => actions.onOpenPlanning(entry.projectId, dayOf(entry.event.start))} />
          <section className="dashboard-projects" aria-labelledby="dashboard-projects-title">
            <h2 id="dashboard-projects-title" className="section-title">
              Mes chantiers {projects ? <span className="muted">{counted(projects.length, 'chantier en cours', 'chantiers en cours')}</span> : null}
            </h2>
            {projects === undefined ? (
              <p className="muted">{error ? '' : 'Chargement des chantiers…'}</p>
            ) : projects.length === 0 ? (
              <div className="card empty-state">
                <strong>Aucun chantier en cours</strong>
                <button type="button" className="button button-primary" onClick={() => actions.onNavigate('Chantiers')}>
                  Mes chantiers
                </button>
              </div>
            ) : (
              <div className="dashboard-project-grid">
                {projectCardOrder(projects).map((project) => (
                  <ProjectCard
                    key={project.id}
                    project={project}
                    role={shownRole(project, user, central)}
                    colour={colours.get(project.id)!}
                    progress={progress.get(project.id)}
                    next={next.get(project.id)}
                    deadlines={data?.deadlinesUnread.has(project.id) ? undefined : (deadlines.get(project.id) ?? [])}
                    today={today}
                    actions={actions}
                  />
                ))}
              </div>
            )}
          </section>
        </div>
        <aside className="dashboard-side" aria-label="Suivi">
          <DashboardWeather bases={data?.bases ?? []} />
          {data && data.missions.length > 0 ? (
            <MissionsCard
              missions={data.missions}
              names={names}
              onOpen={(mission) => (mission.cahierId ? actions.onOpenNotebook(mission.projectId, mission.cahierId) : actions.onOpenNotebook(mission.projectId))}
            />
          ) : null}
          {data && data.deadlines.length > 0 ? <DeadlinesCard deadlines={data.deadlines} names={names} /> : null}
          {data && data.fa.length > 0 ? <AnomalyCard data={data} names={names} onOpen={(projectId) => actions.onOpenProject(projectId, 'anomalies')} /> : null}
          {allClear ? (
            <section className="card dashboard-card dashboard-clear">
              <strong>Tout est à jour</strong>
              <p className="muted">Aucune habilitation ni aucun outillage périmé, aucune FA en attente.</p>
            </section>
          ) : null}
        </aside>
      </div>
      {picking ? <NotebookPicker notebooks={cahiers} names={names} onOpen={openNotebook} onClose={() => setPicking(false)} /> : null}
    </div>
  );
}
