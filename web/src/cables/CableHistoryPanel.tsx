// The saved versions of one sheet, newest first, loaded on the first unfold.

import { useState } from 'react';
import { cableClient, type CableVersion } from '../api/cables';
import { errorText } from '../api/errorText';
import { ChevronDownIcon, ChevronRightIcon } from '../components/icons';

const savedAtFormat = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'short', timeStyle: 'short' });

const savedAtText = (text: string) => {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : savedAtFormat.format(date);
};

export function CableHistoryPanel({ projectId, sheetId }: { projectId: string; sheetId: string }) {
  const [open, setOpen] = useState(false);
  const [versions, setVersions] = useState<CableVersion[]>();
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');

  const toggle = () => {
    setOpen(!open);
    if (versions || loading) return;
    setLoading(true);
    setError('');
    cableClient.history(projectId, sheetId).then(
      (answer) => setVersions(answer),
      (failure: unknown) => setError(errorText(failure)),
    ).finally(() => setLoading(false));
  };

  return (
    <section className="card fvc-history">
      <button type="button" className="fvc-fold" aria-expanded={open} onClick={toggle}>
        {open ? <ChevronDownIcon size={16} /> : <ChevronRightIcon size={16} />}
        <strong>Historique de la fiche</strong>
      </button>
      {open ? (
        loading ? (
          <p className="muted">Chargement…</p>
        ) : error ? (
          <p className="notice is-error" role="alert">
            {error}
          </p>
        ) : (
          <ol className="fvc-versions">
            {(versions ?? []).map((version) => (
              <li key={version.revision}>
                <p>
                  <strong>{version.savedBy || '—'}</strong>{' '}
                  <span className="muted">
                    {savedAtText(version.savedAt)} · version {version.revision}
                  </span>
                </p>
                {version.changes.length > 0 ? (
                  <ul>
                    {version.changes.map((change, index) => (
                      <li key={index}>{change}</li>
                    ))}
                  </ul>
                ) : (
                  <p className="muted">Enregistrée sans changement</p>
                )}
              </li>
            ))}
          </ol>
        )
      ) : null}
    </section>
  );
}
