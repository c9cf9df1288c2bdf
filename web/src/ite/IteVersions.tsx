// "Versions conservées": the kept versions of the current zone, each opened
// read-only; on a workstation working alone a user who may write can delete one.

import type { IteVersion } from '../api/ite';
import { Button } from '../components/Button';

export const shortDateTime = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'short', timeStyle: 'short' });

export const frenchDateTime = (value: string) => {
  const moment = new Date(value);
  return Number.isNaN(moment.getTime()) ? value : shortDateTime.format(moment);
};

type Props = {
  versions: IteVersion[];
  viewed: number | null;
  cloud: boolean;
  mayDelete: boolean;
  onView: (version: IteVersion) => void;
  onDelete: (version: IteVersion) => void;
  onBack: () => void;
};

export function IteVersions({ versions, viewed, cloud, mayDelete, onView, onDelete, onBack }: Props) {
  return (
    <section className="ite-versions no-print" aria-label="Versions conservées">
      <h2>Versions conservées</h2>
      <p className="muted">Chaque version garde ses saisies, ses résultats et la version du moteur utilisée.</p>
      {cloud ? <p className="muted">Les versions synchronisées et les branches locales sont conservées. Créez une nouvelle version pour apporter une correction.</p> : null}
      {versions.length === 0 ? (
        <p>Aucune version enregistrée.</p>
      ) : (
        <ul>
          {versions.map((entry) => (
            <li key={entry.version}>
              <Button type="button" variant={viewed === entry.version ? 'default' : 'outline'} onClick={() => onView(entry)}>
                Version {entry.version} · {frenchDateTime(entry.createdAt)} · {entry.author}
              </Button>
              {mayDelete ? (
                <Button type="button" variant="ghost" className="is-danger" onClick={() => onDelete(entry)}>
                  Supprimer la version {entry.version}
                </Button>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      <Button type="button" variant="outline" onClick={onBack}>
        Revenir au brouillon
      </Button>
    </section>
  );
}
