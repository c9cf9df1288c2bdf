// The project's folder tile "Fiches de vie câbles": complete sheets, sheets
// to complete and the total.

import type { CSSProperties } from 'react';
import type { Project } from '../api/projects';
import { useCableListing } from './useCableListing';

export function CableSheetsTile({ project, onOpen }: { project: Pick<Project, 'id'>; onOpen: () => void }) {
  const { listing } = useCableListing(project.id);
  const items = listing?.items ?? [];
  const total = items.length;
  const todo = items.filter((item) => item.missing.length > 0).length;
  const complete = total - todo;
  return (
    <button
      type="button"
      className="card folder-card cable-tile"
      style={{ '--tile-tone': '#6f42c1' } as CSSProperties}
      aria-label={`Fiches de vie câbles : ${total} câble(s), ${todo} à compléter`}
      onClick={onOpen}
    >
      <CableIcon />
      <span>
        <strong>Fiches de vie câbles</strong>
        <span className="muted">
          {complete} {complete > 1 ? 'complètes' : 'complète'} · {todo} à compléter
          {todo > 0 ? <span className="cable-tile-dot" role="img" aria-label={`${todo} à compléter`} /> : null}
        </span>
        <span className="muted">{total} au total</span>
      </span>
    </button>
  );
}

/** A cable drawn as a line between two boxes. */
export function CableIcon({ size = 28 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
      <rect x="2" y="9" width="5" height="6" rx="1" />
      <rect x="17" y="9" width="5" height="6" rx="1" />
      <path d="M7 12c3 0 3-4 5-4s2 8 5 4" />
    </svg>
  );
}
