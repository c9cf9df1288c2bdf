// The project's folder tile "Sécurité": its briefings and its other documents.

import { useCallback, useState } from 'react';
import { ShieldIcon } from '../components/icons';
import { useReloadOn } from '../platform/projectLoading';
import type { FolderTileProps } from '../pages/projects/folderProps';
import { SAFETY_CHANGED, safetyClient } from '../api/safety';

export function SafetyFolderTile({ project, onOpen }: FolderTileProps) {
  const [counts, setCounts] = useState({ briefings: 0, others: 0 });
  const load = useCallback(() => {
    safetyClient
      .list(project.id)
      .then(({ items }) => {
        const briefings = items.filter((item) => item.doc.kind === 'briefing').length;
        setCounts({ briefings, others: items.length - briefings });
      })
      .catch(() => setCounts({ briefings: 0, others: 0 }));
  }, [project.id]);
  useReloadOn(load, [SAFETY_CHANGED]);
  const facts = [
    `${counts.briefings} ${counts.briefings > 1 ? 'briefings' : 'briefing'}`,
    `${counts.others} ${counts.others > 1 ? 'fiches et affiches' : 'fiche ou affiche'}`,
  ];
  return (
    <button type="button" className="card folder-card" aria-label={`Sécurité : ${facts.join(', ')}`} onClick={onOpen}>
      <ShieldIcon size={28} />
      <span>
        <strong>Sécurité</strong>
        <span className="muted">{facts.join(' · ')}</span>
      </span>
    </button>
  );
}
