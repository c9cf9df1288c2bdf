// The project's folder card "Décharges batterie": its tests and recordings.

import { useEffect, useState } from 'react';
import { BATTERY_TESTS_CHANGED, batteryTestsClient } from '../api/batteryTests';
import { BUSINESS_SYNCED } from '../api/projects';
import { GaugeIcon } from '../components/icons';

export function BatteryFolderCard({ projectId, onOpen }: { projectId: string; onOpen: () => void }) {
  const [counts, setCounts] = useState<{ tests: number; recordings: number } | null>(null);
  useEffect(() => {
    let current = true;
    const load = () =>
      batteryTestsClient
        .list(projectId)
        .then(({ items }) => {
          const recordings = items.reduce((sum, item) => sum + (Array.isArray(item.doc.enregistrements) ? item.doc.enregistrements.length : 0), 0);
          if (current) setCounts({ tests: items.length, recordings });
        })
        .catch(() => current && setCounts(null));
    void load();
    window.addEventListener(BATTERY_TESTS_CHANGED, load);
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => {
      current = false;
      window.removeEventListener(BATTERY_TESTS_CHANGED, load);
      window.removeEventListener(BUSINESS_SYNCED, load);
    };
  }, [projectId]);
  const tests = counts?.tests ?? 0;
  const recordings = counts?.recordings ?? 0;
  return (
    <button type="button" className="card folder-card" aria-label={`Décharges batterie : ${tests} essai(s)`} onClick={onOpen}>
      <GaugeIcon size={28} />
      <span>
        <strong>Décharges batterie</strong>
        <span className="muted">
          {tests} {tests > 1 ? 'essais' : 'essai'} · {recordings} {recordings > 1 ? 'enregistrements' : 'enregistrement'}
        </span>
      </span>
    </button>
  );
}
