// The area "CDV ITE": the ITE workspace of the project chosen in the shell,
// kept mounted (hidden) while another area is shown, or the choice of a
// project while none is chosen. The project page's tile opens it through
// IteOpenerContext.

import { createContext, forwardRef, useEffect, useState } from 'react';
import type { User } from '../api/authClient';
import { projectsClient, type Project } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { errorText } from '../api/errorText';
import { useScreenHeading } from '../components/screenFocus';
import { IteWorkspace, type IteWorkspaceHandle } from './IteWorkspace';
import './ite.css';

/** Opens "CDV ITE" on a project; none outside the shell. */
export const IteOpenerContext = createContext<((project: Project) => void) | null>(null);

function ProjectChoice({ onChoose }: { onChoose: (project: Project) => void }) {
  const [projects, setProjects] = useState<Project[]>();
  const [error, setError] = useState('');
  const screenHeading = useScreenHeading();
  useEffect(() => {
    let live = true;
    projectsClient.list().then(
      (listed) => live && setProjects(listed),
      (failed: unknown) => live && setError(errorText(failed)),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <section className="ite-workspace">
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      <header className="ite-head">
        <p className="eyebrow">CIRCUITS DE VOIE</p>
        <h1 {...screenHeading}>Calcul ITE</h1>
        <p className="muted">Choisissez le chantier dont vous saisissez les zones.</p>
      </header>
      {projects && projects.length === 0 ? <p className="muted">Aucun chantier. Créez d’abord un chantier dans l’espace Chantiers.</p> : null}
      <div className="ite-chooser-grid" role="group" aria-label="Chantiers">
        {(projects ?? []).map((project) => (
          <button key={project.id} type="button" onClick={() => onChoose(project)}>
            <strong>{project.name}</strong>
            <span className="muted">{project.number}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

type Props = {
  user: User;
  central: boolean;
  /** Whether "CDV ITE" is the page shown. */
  active: boolean;
  project: Project | undefined;
  onProject: (project: Project | undefined) => void;
};

export const IteArea = forwardRef<IteWorkspaceHandle, Props>(function IteArea({ user, central, active, project, onProject }, ref) {
  if (!project) return active ? <ProjectChoice onChoose={onProject} /> : null;
  return (
    <div hidden={!active}>
      <IteWorkspace key={`${user.id}/${project.id}`} ref={ref} user={user} project={project} isActive={active} cloud={central} onChooseProject={() => onProject(undefined)} />
    </div>
  );
});
