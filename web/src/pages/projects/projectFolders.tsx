// The project page's folder grid: one tile per kind of document kept for the
// project, each opening its own page. A kind joins the grid with one entry of
// PROJECT_FOLDERS; its tile loads its own counts and its page comes back to
// the project through onBack. A kind without a page opens an area of the
// shell from its tile.

import type { ComponentType } from 'react';
import type { Project } from '../../api/projects';
import { valueToDate } from '../../components/dates';
import { AnomalyFolderTile } from '../../anomaly/AnomalyFolderTile';
import { AnomalySheetPage } from '../../anomaly/AnomalySheetPage';
import { BatteryFolderCard } from '../../battery/BatteryFolderCard';
import { BatteryTestsPage } from '../../battery/BatteryTestsPage';
import { MaintenanceFolderTile } from '../../maintenance/MaintenanceFolderTile';
import { MaintenancePage } from '../../maintenance/MaintenancePage';
import { NotebookFolderPage, NotebookFolderTile } from '../../notebook/NotebookFolderTile';
import { WorkSheetsFolderCard } from '../../worksheets/WorkSheetsFolderCard';
import { WorkSheetsPage } from '../../worksheets/WorkSheetsPage';
import { PlanningFolderTile } from '../../planning/PlanningFolderTile';
import { PlanningPage } from '../../planning/PlanningPage';
import { CableSheetsPage } from '../../cables/CableSheetsPage';
import { CableSheetsTile } from '../../cables/CableSheetsTile';
import { IteFolderTile } from '../../ite/IteFolderTile';
import { SafetyFolderTile } from '../../safety/SafetyFolderTile';
import { SafetyPage } from '../../safety/SafetyPage';
import { LazyProjectMapPage, ProjectMapCard } from '../../maps/ProjectMapCard';
import type { FolderPageProps, FolderTileProps } from './folderProps';

export type ProjectFolder = { key: string; Tile: ComponentType<FolderTileProps>; Page?: ComponentType<FolderPageProps> };

export const PROJECT_FOLDERS: readonly ProjectFolder[] = [
  { key: 'notebooks', Tile: NotebookFolderTile, Page: NotebookFolderPage },
  { key: 'anomalies', Tile: AnomalyFolderTile, Page: AnomalySheetPage },
  { key: 'maintenance', Tile: MaintenanceFolderTile, Page: (props) => <MaintenancePage {...props} openSheetId={props.focus?.sheet} /> },
  { key: 'battery', Tile: ({ project, onOpen }) => <BatteryFolderCard projectId={project.id} onOpen={onOpen} />, Page: BatteryTestsPage },
  { key: 'worksheets', Tile: ({ project, onOpen }) => <WorkSheetsFolderCard projectId={project.id} onOpen={onOpen} />, Page: WorkSheetsPage },
  { key: 'planning', Tile: PlanningFolderTile, Page: (props) => <PlanningPage {...props} startDate={valueToDate(props.focus?.date)} /> },
  { key: 'safety', Tile: SafetyFolderTile, Page: SafetyPage },
  // The input data ("Bases et postes") is on the project view.
  { key: 'cables', Tile: CableSheetsTile, Page: ({ project, onBack }) => <CableSheetsPage project={project} onBack={onBack} onOpenInputData={onBack} /> },
  { key: 'ite', Tile: IteFolderTile },
  { key: 'map', Tile: ProjectMapCard, Page: LazyProjectMapPage },
];

export function FolderGrid({ project, onOpen }: { project: Project; onOpen: (folder: string) => void }) {
  return (
    <div className="folder-cards" role="group" aria-label="Dossiers du chantier">
      {PROJECT_FOLDERS.map(({ key, Tile }) => (
        <Tile key={key} project={project} onOpen={() => onOpen(key)} />
      ))}
    </div>
  );
}
