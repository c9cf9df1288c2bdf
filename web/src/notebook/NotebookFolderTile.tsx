// The project's folder tile "Cahiers VT / Contrôles" and the page it opens:
// the notebook workspace on that project, whose back link returns to it.

import type { FolderPageProps, FolderTileProps } from '../pages/projects/projectFolders';
import { ClipboardCheckIcon } from '../components/icons';
import { CahierWorkspace } from './CahierWorkspace';
import { counted } from './model';

export function NotebookFolderTile({ project, onOpen }: FolderTileProps) {
  return (
    <button
      type="button"
      className="card folder-card"
      style={{ '--folder-tone': '#0b7a75' } as React.CSSProperties}
      aria-label={`Cahiers VT / Contrôles : ${counted(project.cahierCount, 'cahier', 'cahiers')}`}
      onClick={onOpen}
    >
      <ClipboardCheckIcon size={28} className="folder-card-icon" />
      <span>
        <strong>Cahiers VT / Contrôles</strong>
        <span className="muted">Un cahier par poste, campagne ou sous-chantier</span>
      </span>
      <span className="folder-card-count">{project.cahierCount}</span>
    </button>
  );
}

export function NotebookFolderPage({ user, project, onBack }: FolderPageProps) {
  return <CahierWorkspace user={user} initialProjectId={project.id} exit={{ label: 'Retour au chantier', go: onBack }} />;
}
