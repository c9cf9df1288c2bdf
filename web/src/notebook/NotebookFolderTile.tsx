// The project's folder tile "Cahiers VT / Contrôles" and the page it opens:
// the notebook workspace on that project, whose back link returns to it. A
// fiche's FDM link opens the maintenance list on its sheet; the workspace
// stays underneath, so coming back finds the fiche as it was left.

import { useMemo, useState } from 'react';
import type { FolderPageProps, FolderTileProps } from '../pages/projects/folderProps';
import { MaintenanceOpenerContext } from '../maintenance/LineControls';
import { MaintenancePage } from '../maintenance/MaintenancePage';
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

export function NotebookFolderPage({ user, project, companies, focus, onBack }: FolderPageProps) {
  const [sheet, setSheet] = useState<string | null>(null);
  const opener = useMemo(() => ({ project, openSheet: setSheet }), [project]);
  return (
    <>
      {sheet ? <MaintenancePage user={user} project={project} companies={companies} openSheetId={sheet} onBack={() => setSheet(null)} /> : null}
      <div hidden={sheet !== null}>
        <MaintenanceOpenerContext.Provider value={opener}>
          <CahierWorkspace user={user} initialProjectId={project.id} initialNotebookId={focus?.sheet} exit={{ label: 'Retour au chantier', go: onBack }} />
        </MaintenanceOpenerContext.Provider>
      </div>
    </>
  );
}
