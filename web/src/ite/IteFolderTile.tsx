// The project's folder tile "CDV ITE": its count of zones; it opens the
// shell's ITE workspace on the project.

import { useContext, useEffect, useState } from 'react';
import { iteClient } from '../api/ite';
import { BUSINESS_SYNCED, type Project } from '../api/projects';
import { GaugeIcon } from '../components/icons';
import { counted } from '../lib/text';
import { IteOpenerContext } from './IteArea';

export function IteFolderTile({ project }: { project: Project }) {
  const open = useContext(IteOpenerContext);
  const [zones, setZones] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    const load = () =>
      iteClient.list(project.id).then(
        (listed) => live && setZones(listed.length),
        () => live && setZones(null),
      );
    void load();
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => {
      live = false;
      window.removeEventListener(BUSINESS_SYNCED, load);
    };
  }, [project.id]);
  if (!open) return null;
  const count = counted(zones ?? 0, 'zone');
  return (
    <button
      type="button"
      className="card folder-card"
      style={{ '--folder-tone': '#5f3dc4' } as React.CSSProperties}
      aria-label={`CDV ITE : ${count}`}
      onClick={() => open(project)}
    >
      <GaugeIcon size={28} className="folder-card-icon" />
      <span>
        <strong>CDV ITE</strong>
        <span className="muted">Calcul et réglage des circuits de voie ITE</span>
      </span>
      <span className="folder-card-count">{zones ?? 0}</span>
    </button>
  );
}
