// The project card "Carte du chantier" and the map page, loaded on demand.

import { lazy, Suspense } from 'react';
import type { FolderPageProps, FolderTileProps } from '../pages/projects/folderProps';
import { MapPinIcon } from './mapIcons';

const ProjectMapPage = lazy(() => import('./ProjectMapPage').then(({ ProjectMapPage: Page }) => ({ default: Page })));

export function ProjectMapCard({ onOpen }: FolderTileProps) {
  return (
    <section className="card folder-card project-map-card" aria-labelledby="project-map-card-title">
      <MapPinIcon size={28} />
      <span>
        <strong id="project-map-card-title">Carte du chantier</strong>
        <span className="muted">Repères, postes, signaux, accès et zones de travaux sur fond IGN.</span>
      </span>
      <button type="button" className="button button-outline" onClick={onOpen}>
        Ouvrir la carte
      </button>
    </section>
  );
}

export function LazyProjectMapPage({ project, onBack }: FolderPageProps) {
  return (
    <Suspense fallback={<p className="muted">Chargement de la carte…</p>}>
      <ProjectMapPage project={project} onBack={onBack} />
    </Suspense>
  );
}
