// The project page's list of the ITE zones kept without a project by an
// update, each of which a user who may edit the open project attaches to it.

import { useCallback, useEffect, useState } from 'react';
import type { User } from '../api/authClient';
import { iteClient, type IteSummary } from '../api/ite';
import { BUSINESS_SYNCED, type Project } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { mayAttachIte } from './rights';

type Props = {
  user: User;
  project: Project;
  /** After an attachment, once the sheets are reloaded: the projects are to be reloaded too. */
  onAttached: () => void;
};

export function LegacySheets({ user, project, onAttached }: Props) {
  const [sheets, setSheets] = useState<IteSummary[]>([]);
  const [attaching, setAttaching] = useState<string | null>(null);
  const [error, setError] = useState('');
  const load = useCallback(() => iteClient.list(null).then(setSheets, (failed: unknown) => setError(errorText(failed))), []);
  useEffect(() => {
    void load();
    const reload = () => void load();
    window.addEventListener(BUSINESS_SYNCED, reload);
    return () => window.removeEventListener(BUSINESS_SYNCED, reload);
  }, [load]);

  const attach = async (sheet: IteSummary) => {
    setAttaching(sheet.id);
    try {
      await iteClient.attach(sheet.id, sheet.revision, project.id);
      await load();
      onAttached();
    } catch (failed) {
      setError(errorText(failed));
    } finally {
      setAttaching(null);
    }
  };

  if (sheets.length === 0) return error ? <AlertBanner message={error} onClose={() => setError('')} /> : null;
  const writable = mayAttachIte(user, project);
  return (
    <section className="card ite-legacy" aria-labelledby="ite-legacy-title">
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      <div>
        <h2 id="ite-legacy-title">Fiches ITE antérieures à rattacher</h2>
        <p className="muted">Ces fiches ont été conservées lors de la mise à jour. Choisissez celles qui appartiennent à ce chantier.</p>
      </div>
      <ul>
        {sheets.map((sheet) => (
          <li key={sheet.id}>
            <span>{sheet.title}</span>
            {writable ? (
              <Button type="button" variant="outline" disabled={attaching !== null} onClick={() => void attach(sheet)}>
                Rattacher à ce chantier
              </Button>
            ) : null}
          </li>
        ))}
      </ul>
    </section>
  );
}
