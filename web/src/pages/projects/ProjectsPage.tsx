// The page "Chantiers": the list of projects with its search and status
// filter, the project detail and the project form. The ITE screens show it
// to choose a project: opening or creating one then chooses it.

import { useCallback, useContext, useEffect, useRef, useState } from 'react';
import type { User } from '../../api/authClient';
import { companiesClient } from '../../api/companies';
import { BUSINESS_SYNCED, projectsClient, type Company, type Project, type ProjectInput } from '../../api/projects';
import { AlertBanner } from '../../components/AlertBanner';
import { Button } from '../../components/Button';
import { errorText } from '../../api/errorText';
import { ArrowRightIcon, PlusIcon, SearchIcon } from '../../components/icons';
import { LogoImage } from '../../companies/LogoImage';
import { ProjectDetail } from './ProjectDetail';
import { PROJECT_FOLDERS } from './projectFolders';
import { ProjectForm } from './ProjectForm';
import {
  companyName,
  filterProjects,
  newProjectInput,
  projectInput,
  projectPlace,
  reservesText,
  STATUS_FILTERS,
  STATUS_LABELS,
  type StatusFilter,
} from './projectRules';
import { plural } from '../../lib/text';
import { NOT_FOUND, type ProjectFocus } from '../../platform/navigation';
import { useScreenHeading } from '../../components/screenFocus';
import { CentralModeContext } from '../../recovery/useRecoveredState';
import { useOpensAtTop } from '../../components/openAtTop';

// `adding`: the team's proposal form opens at once, right after the project was generated.
type View = { kind: 'list' } | { kind: 'detail'; id: string; adding?: boolean } | { kind: 'folder'; id: string; folder: string; sheet?: string } | { kind: 'form'; input: ProjectInput };

function ProjectCard({ project, companies, onOpen }: { project: Project; companies: Company[]; onOpen: () => void }) {
  const company = companies.find((entry) => entry.id === project.companyId);
  const reserves = project.reserveLifted + project.reserveOpen;
  return (
    <article className="card project-card" aria-label={project.name}>
      <header className="project-card-head">
        <LogoImage hash={project.details.logoHash || company?.logoHash} label={project.name} size={44} />
        <span className="status-chip" data-status={project.status}>
          {STATUS_LABELS[project.status]}
        </span>
      </header>
      <p className="project-card-tags">
        <span className="project-number">{project.number}</span>
        {project.role === 'agent' ? <span className="tag">Agent VT</span> : null}
        {project.alertsExpired > 0 ? (
          <span className="tag is-danger" title="Habilitations ou outillage périmés">
            {project.alertsExpired}
            {plural(project.alertsExpired, ' périmé')}
          </span>
        ) : null}
        {project.alertsSoon > 0 ? (
          <span className="tag is-warning" title="Échéance dans moins de 30 jours">
            {project.alertsSoon} à J-30
          </span>
        ) : null}
      </p>
      <h2>{project.name}</h2>
      <p className="muted">{companyName(companies, project.companyId) ?? 'Entreprise non renseignée'}</p>
      <p className="muted">{projectPlace(project) || 'Localisation à préciser'}</p>
      <dl className="project-counters">
        <div>
          <dt>Maintenance</dt>
          <dd>{project.sheetCount}</dd>
        </div>
        <div>
          <dt>Cahiers VT / Contrôles</dt>
          <dd>{project.cahierCount ?? '—'}</dd>
        </div>
        <div title={`Fiches d’anomalie : ${project.faOpen} en cours sur ${project.faTotal}`}>
          <dt>FA en cours</dt>
          <dd>{project.faOpen}</dd>
        </div>
      </dl>
      <div className="reserves">
        <span className="reserves-label">
          Réserves <span className="muted">{reservesText(project.reserveLifted, project.reserveOpen)}</span>
        </span>
        <span className="reserves-bar" aria-hidden="true">
          {reserves > 0 ? <span style={{ width: `${(project.reserveLifted / reserves) * 100}%` }} /> : null}
        </span>
      </div>
      <Button type="button" variant="outline" onClick={onOpen}>
        Ouvrir le dossier <ArrowRightIcon size={16} />
      </Button>
    </article>
  );
}

type PageProps = { user: User; focus?: ProjectFocus; onChooseForIte?: (project: Project) => void };

// The input data of a project ("donnees") stands on its detail; every other panel is a folder.
const DETAIL_PANEL = 'donnees';

function focusedView(focus: ProjectFocus | undefined): View {
  if (!focus) return { kind: 'list' };
  if (focus.panel && focus.panel !== DETAIL_PANEL) return { kind: 'folder', id: focus.projectId, folder: focus.panel };
  return { kind: 'detail', id: focus.projectId };
}

export function ProjectsPage({ user, focus, onChooseForIte }: PageProps) {
  const screenHeading = useScreenHeading();
  const [projects, setProjects] = useState<Project[]>();
  const [companies, setCompanies] = useState<Company[]>([]);
  const [error, setError] = useState('');
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<StatusFilter>('open');
  const [view, setView] = useState<View>(() => focusedView(focus));
  const shown = useRef(true);
  const reader = user.role === 'reader';
  const central = useContext(CentralModeContext);
  // Each view opens at its top: the project generated at the end of a long form shows its name.
  const top = useOpensAtTop<HTMLDivElement>(view.kind === 'list' || view.kind === 'form' ? view.kind : `${view.kind}:${view.id}:${view.kind === 'folder' ? view.folder : ''}`);

  const loadCompanies = useCallback(async () => {
    const answer = await companiesClient.list();
    if (shown.current) setCompanies(answer);
    return answer;
  }, []);

  const load = useCallback(async () => {
    try {
      const [projectList, companyList] = await Promise.all([projectsClient.list(), companiesClient.list()]);
      if (!shown.current) return undefined;
      setProjects(projectList);
      setCompanies(companyList);
      return projectList;
    } catch (failure) {
      if (shown.current) setError(errorText(failure));
      return undefined;
    }
  }, []);

  const open = (project: Project) => (onChooseForIte ? onChooseForIte(project) : setView({ kind: 'detail', id: project.id }));

  useEffect(() => {
    shown.current = true;
    void load();
    // With a central account the shared companies are brought in beside, then read again; a failure changes
    // nothing. A workstation working alone has nobody to share them with.
    if (central)
      companiesClient.sync()
        .then(loadCompanies)
        .catch(() => undefined);
    const reload = () => void load();
    window.addEventListener(BUSINESS_SYNCED, reload);
    return () => {
      shown.current = false;
      window.removeEventListener(BUSINESS_SYNCED, reload);
    };
  }, [load, loadCompanies, central]);

  // A focus on a project or panel that is gone opens what remains, and says so.
  const focusChecked = useRef(false);
  useEffect(() => {
    if (!focus || !projects || focusChecked.current) return;
    focusChecked.current = true;
    if (!projects.some((project) => project.id === focus.projectId)) {
      setView({ kind: 'list' });
      setError(NOT_FOUND);
    } else if (focus.panel && focus.panel !== DETAIL_PANEL && !PROJECT_FOLDERS.some((folder) => folder.key === focus.panel && folder.Page)) {
      setView({ kind: 'detail', id: focus.projectId });
      setError(NOT_FOUND);
    }
  }, [focus, projects]);

  const banner = error ? <AlertBanner message={error} onClose={() => setError('')} /> : null;

  if (view.kind === 'form') {
    return (
      <div className="page projects-page" ref={top}>
        {banner}
        <ProjectForm
          user={user}
          initial={view.input}
          project={projects?.find((project) => project.id === view.input.id)}
          companies={companies}
          onCompaniesChanged={loadCompanies}
          onCancel={() => setView(view.input.id ? { kind: 'detail', id: view.input.id } : { kind: 'list' })}
          onSaved={(id) => {
            void load().then((list) => {
              if (!shown.current) return;
              const saved = list?.find((project) => project.id === id);
              if (saved && onChooseForIte) {
                setView({ kind: 'list' });
                onChooseForIte(saved);
              } else setView({ kind: 'detail', id, adding: view.input.id === null });
            });
          }}
        />
      </div>
    );
  }

  const opened = view.kind === 'detail' ? projects?.find((project) => project.id === view.id) : undefined;
  if (opened) {
    return (
      <div className="page projects-page" ref={top}>
        {banner}
        <ProjectDetail
          user={user}
          project={opened}
          companies={companies}
          startAdding={view.kind === 'detail' && view.adding === true}
          onBack={() => setView({ kind: 'list' })}
          onEdit={() => setView({ kind: 'form', input: projectInput(opened) })}
          onDeleted={() => {
            setProjects((current) => current?.filter((project) => project.id !== opened.id));
            setView({ kind: 'list' });
            window.dispatchEvent(new Event(BUSINESS_SYNCED));
          }}
          onProjectsChanged={() => void load()}
          onOpenFolder={(folder) => setView({ kind: 'folder', id: opened.id, folder })}
        />
      </div>
    );
  }

  // A folder opened from another one names its sheet; else the navigation's focus holds when it names this folder.
  const folderFocus = (folderView: View, projectId: string) => {
    if (folderView.kind !== 'folder') return undefined;
    if (folderView.sheet) return { sheet: folderView.sheet };
    return focus?.projectId === projectId && focus.panel === folderView.folder ? focus : undefined;
  };
  const folderProject = view.kind === 'folder' ? projects?.find((project) => project.id === view.id) : undefined;
  const FolderPage = view.kind === 'folder' ? PROJECT_FOLDERS.find((folder) => folder.key === view.folder)?.Page : undefined;
  if (folderProject && FolderPage) {
    return (
      <div className="page projects-page" ref={top}>
        {banner}
        <FolderPage
          user={user}
          project={folderProject}
          companies={companies}
          focus={folderFocus(view, folderProject.id)}
          onBack={() => setView({ kind: 'detail', id: folderProject.id })}
          onOpenFolder={(folder, sheet) => setView({ kind: 'folder', id: folderProject.id, folder, sheet })}
        />
      </div>
    );
  }

  const listed = projects ? filterProjects(projects, companies, search, filter) : [];
  return (
    <div className="page projects-page" ref={top}>
      {banner}
      <header className="page-header">
        <div className="page-title">
          <span className="eyebrow">ESPACE MÉTIER</span>
          {onChooseForIte ? (
            <>
              <h1 {...screenHeading}>Choisir un chantier pour ITE</h1>
              <p>Chaque zone ITE appartient à un chantier. Créez un projet ou ouvrez un chantier existant.</p>
            </>
          ) : (
            <>
              <h1 {...screenHeading}>Chantiers</h1>
              <p>Projets, entreprises, installations et fiches réunis dans un dossier.</p>
            </>
          )}
        </div>
        {!reader ? (
          <Button type="button" onClick={() => setView({ kind: 'form', input: newProjectInput() })}>
            <PlusIcon size={16} /> Créer un chantier
          </Button>
        ) : null}
      </header>
      {projects === undefined ? (
        <p className="muted">{error ? '' : 'Chargement des chantiers…'}</p>
      ) : projects.length === 0 ? (
        <div className="card empty-state first-project">
          <h2>Votre premier chantier</h2>
          <p>Définissez le projet et son entreprise</p>
          {!reader ? (
            <Button type="button" onClick={() => setView({ kind: 'form', input: newProjectInput() })}>
              Créer mon premier chantier
            </Button>
          ) : null}
        </div>
      ) : (
        <>
          <div className="project-filters">
            <div className="field">
              <label htmlFor="project-search">Rechercher un chantier</label>
              <span className="input-with-icon">
                <SearchIcon size={16} />
                <input
                  id="project-search"
                  type="search"
                  placeholder="Nom, numéro, entreprise, ligne…"
                  value={search}
                  onChange={(event) => setSearch(event.target.value)}
                />
              </span>
            </div>
            <div className="field">
              <label htmlFor="project-filter">Statut</label>
              <select id="project-filter" value={filter} onChange={(event) => setFilter(event.target.value as StatusFilter)}>
                {STATUS_FILTERS.map((option) => (
                  <option key={option.value} value={option.value}>
                    {option.label}
                  </option>
                ))}
              </select>
            </div>
          </div>
          {listed.length === 0 ? <p className="muted">Aucun chantier ne correspond à la recherche.</p> : null}
          <div className="project-grid">
            {listed.map((project) => (
              <ProjectCard key={project.id} project={project} companies={companies} onOpen={() => open(project)} />
            ))}
          </div>
        </>
      )}
    </div>
  );
}
