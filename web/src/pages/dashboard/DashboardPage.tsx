// The home screen "Tableau de bord": the day's header with the clock, the
// quick access and the projects in progress with their counters. The cards
// of the planning, missions, deadlines, anomaly sheets, notebooks and weather
// read commands that this build does not serve yet; they are not drawn.

import { useEffect, useRef, useState } from 'react';
import type { User } from '../../api/authClient';
import { BUSINESS_SYNCED, projectsClient, type Project } from '../../api/projects';
import { errorText } from '../../components/errorText';
import { ArrowRightIcon, FileIcon } from '../../components/icons';
import { Avatar } from '../../shell/Avatar';
import type { ConnectionStatus } from '../../shell/connection';
import type { Page } from '../../shell/navigation';
import { counted } from '../../lib/text';
import { STATUS_LABELS } from '../projects/projectRules';
import { roleLabel } from '../users/roles';
import { badge, dateLine, greeting, knownSummaryCounts, projectCardOrder, projectColour, projectsInProgress, summaryLine } from './dashboardModel';

type Props = {
  user: User;
  /** The workstation works with the central account: the project role is the account's standing in the project team. */
  central: boolean;
  connection: ConnectionStatus;
  onConnection: () => void;
  onNavigate: (page: Page) => void;
  onOpenProject: (id: string) => void;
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

function ProjectCard({ project, role, colour, onOpen }: { project: Project; role: string | undefined; colour: string; onOpen: () => void }) {
  return (
    <article className="dashboard-project" style={{ '--project-colour': colour } as React.CSSProperties} aria-label={project.name}>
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
      <dl className="project-counters">
        <div>
          <dt>Cahiers</dt>
          <dd>{project.cahierCount}</dd>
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
          <dt>{project.alertsExpired > 0 ? 'Échéances dépassées' : 'Périmés'}</dt>
          <dd>{project.alertsExpired}</dd>
        </div>
      </dl>
      {project.alertsExpired > 0 ? <p className="dashboard-warning">Habilitations ou outillages périmés (voir le Management du chantier)</p> : null}
      <footer>
        <button type="button" className="button button-outline is-small" onClick={onOpen}>
          Ouvrir <ArrowRightIcon size={14} />
        </button>
      </footer>
    </article>
  );
}

export function DashboardPage({ user, central, connection, onConnection, onNavigate, onOpenProject }: Props) {
  const now = useNow();
  const [projects, setProjects] = useState<Project[]>();
  const [error, setError] = useState('');
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    const load = () =>
      projectsClient
        .list()
        .then((answer) => {
          if (!shown.current) return;
          setProjects(projectsInProgress(answer));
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

  const colours = new Map((projects ?? []).map((project, index) => [project.id, projectColour(index)]));
  const summary = projects === undefined ? 'Préparation de votre journée…' : summaryLine(knownSummaryCounts(projects));

  return (
    <div className="page dashboard-page">
      <header className="dashboard-header card">
        <div className="dashboard-greeting">
          <span className="eyebrow">{dateLine(now)}</span>
          <h1>{greeting(now, user.firstName)}</h1>
          <p className="muted" aria-live="polite">
            {summary}
          </p>
        </div>
        <Clock now={now} />
        <div className="dashboard-header-actions">
          <button type="button" className="connection-pill" data-tone={connection.tone} title={connection.detail} onClick={onConnection}>
            <span className="status-dot" data-tone={connection.tone} aria-hidden="true" />
            <span>
              <strong>{connection.label}</strong>
              <span className="muted"> {connection.detail}</span>
            </span>
          </button>
          <button type="button" className="avatar-button" aria-label="Paramètres" title="Paramètres" onClick={() => onNavigate('Paramètres')}>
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
          <button type="button" className="quick-tile" onClick={() => onNavigate('Chantiers')}>
            <FileIcon size={20} />
            <span>
              <strong>Chantiers</strong>
              <span className="muted">Mes chantiers</span>
            </span>
          </button>
        </div>
      </section>
      <section className="dashboard-projects" aria-labelledby="dashboard-projects-title">
        <h2 id="dashboard-projects-title" className="section-title">
          Mes chantiers{' '}
          {projects ? (
            <span className="muted">
              {counted(projects.length, 'chantier en cours', 'chantiers en cours')}
            </span>
          ) : null}
        </h2>
        {projects === undefined ? (
          <p className="muted">{error ? '' : 'Chargement des chantiers…'}</p>
        ) : projects.length === 0 ? (
          <div className="card empty-state">
            <strong>Aucun chantier en cours</strong>
            <button type="button" className="button button-primary" onClick={() => onNavigate('Chantiers')}>
              Mes chantiers
            </button>
          </div>
        ) : (
          <div className="dashboard-project-grid">
            {projectCardOrder(projects).map((project) => (
              <ProjectCard key={project.id} project={project} role={shownRole(project, user, central)} colour={colours.get(project.id)!} onOpen={() => onOpenProject(project.id)} />
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
