// The project's folder tile "Fiches d’anomalie": the open sheets of both
// registers, and a dot when one of them is blocking.

import type { Project } from '../api/projects';
import { AlertTriangleIcon } from '../components/icons';
import { faCounts } from './rules';
import { useFaListing } from './useFaListing';

export function AnomalyFolderTile({ project, onOpen }: { project: Project; onOpen: () => void }) {
  const { listing } = useFaListing(project.id);
  const counts = listing ? faCounts(listing.items) : undefined;
  return (
    <button
      type="button"
      className="card folder-card"
      style={{ '--folder-tone': '#d6336c' } as React.CSSProperties}
      aria-label={counts ? `Fiches d’anomalie : ${counts.open} en cours` : 'Fiches d’anomalie'}
      onClick={onOpen}
    >
      <AlertTriangleIcon size={28} className="folder-card-icon" />
      <span>
        <strong>Fiches d’anomalie</strong>
        <span className="muted">FA VT et FA contrôles, numérotées à part</span>
      </span>
      {counts ? (
        <span className="folder-card-count">
          {counts.open}
          {counts.blocking ? <span className="folder-card-dot" role="img" aria-label={`${counts.blocking} bloquante(s)`} /> : null}
        </span>
      ) : null}
    </button>
  );
}
