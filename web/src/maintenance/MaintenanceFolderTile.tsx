// The project's folder tile "Fiches de maintenance": its sheets and the
// postes that hold them.

import { useEffect, useState } from 'react';
import { MAINTENANCE_CHANGED, type MaintenanceItem } from '../api/maintenance';
import type { Project } from '../api/projects';
import { WrenchIcon } from '../components/icons';
import { plural } from '../lib/text';
import { maintenanceListing } from './mt476';
import { sheetsText } from './screen';

export function MaintenanceFolderTile({ project, onOpen }: { project: Project; onOpen: () => void }) {
  const [items, setItems] = useState<MaintenanceItem[] | null>(null);
  useEffect(() => {
    const load = () => maintenanceListing(project.id).then((listing) => setItems(listing.items), () => setItems(null));
    void load();
    window.addEventListener(MAINTENANCE_CHANGED, load);
    return () => window.removeEventListener(MAINTENANCE_CHANGED, load);
  }, [project.id]);
  const n = items?.length ?? 0;
  const postes = new Set((items ?? []).map((item) => item.sheet.posteId)).size;
  return (
    <button
      type="button"
      className="card folder-card"
      style={{ '--folder-tone': '#2b8a3e' } as React.CSSProperties}
      aria-label={`Fiches de maintenance : ${sheetsText(n)}`}
      onClick={onOpen}
    >
      <WrenchIcon size={28} className="folder-card-icon" />
      <span>
        <strong>Fiches de maintenance</strong>
        <span className="muted">{`${sheetsText(n)} · ${postes} ${plural(postes, 'poste')}`}</span>
      </span>
    </button>
  );
}
