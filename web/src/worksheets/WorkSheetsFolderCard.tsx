// The project's folder card "Fiches de travail": its sheets, those at the
// field and those out of tolerance.

import { useEffect, useState } from 'react';
import { BUSINESS_SYNCED } from '../api/projects';
import { ClipboardCheckIcon } from '../components/icons';
import { WORK_SHEETS_CHANGED, workSheetsClient } from '../api/worksheets';
import { sheetStatus } from './model';

export function WorkSheetsFolderCard({ projectId, onOpen }: { projectId: string; onOpen: () => void }) {
  const [counts, setCounts] = useState({ sheets: 0, field: 0, out: 0 });
  useEffect(() => {
    let current = true;
    const load = () =>
      workSheetsClient
        .list(projectId)
        .then(({ items }) => {
          const statuses = items.map((item) => sheetStatus(item.doc));
          if (current) setCounts({ sheets: items.length, field: statuses.filter((s) => s === 'terrain').length, out: statuses.filter((s) => s === 'hors').length });
        })
        .catch(() => current && setCounts({ sheets: 0, field: 0, out: 0 }));
    void load();
    window.addEventListener(WORK_SHEETS_CHANGED, load);
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => {
      current = false;
      window.removeEventListener(WORK_SHEETS_CHANGED, load);
      window.removeEventListener(BUSINESS_SYNCED, load);
    };
  }, [projectId]);
  const facts = [
    `${counts.sheets} ${counts.sheets > 1 ? 'fiches' : 'fiche'}`,
    counts.field ? `${counts.field} au terrain` : '',
    counts.out ? `${counts.out} hors tolérance` : '',
  ].filter(Boolean);
  return (
    <button type="button" className="card folder-card" aria-label={`Fiches de travail : ${facts.join(', ')}`} onClick={onOpen}>
      <ClipboardCheckIcon size={28} />
      <span>
        <strong>Fiches de travail</strong>
        <span className="muted">{facts.join(' · ')}</span>
      </span>
    </button>
  );
}
