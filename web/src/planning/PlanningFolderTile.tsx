// The project's folder tile "Planning": the events to come.

import { useEffect, useState } from 'react';
import { BUSINESS_SYNCED } from '../api/projects';
import { CalendarIcon } from '../components/icons';
import type { FolderTileProps } from '../pages/projects/folderProps';
import { interval } from '../api/planningEvents';
import { planningClient } from '../api/planning';

export function PlanningFolderTile({ project, onOpen }: FolderTileProps) {
  const [coming, setComing] = useState<number | null>(null);
  useEffect(() => {
    let current = true;
    const load = () =>
      planningClient
        .list(project.id)
        .then(({ items }) => {
          const now = Date.now();
          if (current) setComing(items.filter((item) => !item.event.cancelled && (interval(item.event)?.[1] ?? 0) > now).length);
        })
        .catch(() => current && setComing(null));
    void load();
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => {
      current = false;
      window.removeEventListener(BUSINESS_SYNCED, load);
    };
  }, [project.id]);
  const count = coming ?? 0;
  return (
    <button type="button" className="card folder-card" aria-label={`Planning : ${count} événement(s) à venir`} onClick={onOpen}>
      <CalendarIcon size={28} />
      <span>
        <strong>Planning</strong>
        <span className="muted">
          {count} {count > 1 ? 'événements à venir' : 'événement à venir'}
        </span>
      </span>
    </button>
  );
}
