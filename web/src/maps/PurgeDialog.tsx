// The purge dialog: the imported layers to remove, a confirmation, then one
// deletion at a time through the save command.

import { useState } from 'react';
import type { Project } from '../api/projects';
import { mapClient } from '../api/maps';
import { LayersIcon, Spinner } from './mapIcons';
import { MapDialog, Progress } from './MapDialog';
import { SAVE_FAILED, copyFeature, failureText, plural, type ImportedLayer } from './mapModel';


type Props = { project: Project; layers: readonly ImportedLayer[]; onDeleted: (ids: string[]) => void; onClose: () => void };

export function PurgeDialog({ project, layers, onDeleted, onClose }: Props) {
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [confirming, setConfirming] = useState(false);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [error, setError] = useState('');
  const busy = progress !== null && !error;
  const chosen = layers.filter((layer) => ticked.has(layer.name)).flatMap((layer) => layer.entries);
  const count = chosen.length;

  const purge = async () => {
    const deleted: string[] = [];
    setError('');
    setProgress({ done: 0, total: count });
    try {
      for (const entry of chosen) {
        await mapClient.save(project.id, entry.id, entry.revision, { ...copyFeature(entry.event), deleted: true });
        deleted.push(entry.id);
        setProgress({ done: deleted.length, total: count });
      }
    } catch (refusal) {
      onDeleted(deleted);
      setError(`${failureText(refusal, SAVE_FAILED)} ${deleted.length} ${plural(deleted.length, 'élément')} ${plural(deleted.length, 'supprimé')} avant l’arrêt.`);
      return;
    }
    onDeleted(deleted);
    onClose();
  };

  return (
    <MapDialog
      tone="purge"
      icon={<LayersIcon size={22} />}
      title="Supprimer un import"
      line="Cochez les calques importés à retirer de la carte."
      busy={busy}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="project-map-danger" disabled={busy || count === 0} onClick={() => (confirming ? void purge() : setConfirming(true))}>
            {busy ? (
              <>
                <Spinner /> Suppression…
              </>
            ) : confirming ? (
              'Confirmer la suppression'
            ) : (
              `Supprimer ${count > 0 ? `${count} ` : ''}${plural(count, 'élément')}`
            )}
          </button>
        </>
      }
    >
      <fieldset disabled={busy} className="project-map-dialog-fields">
        <table className="project-map-table">
          <thead>
            <tr>
              <th aria-label="Supprimer" />
              <th>Calque importé</th>
              <th>Éléments</th>
            </tr>
          </thead>
          <tbody>
            {layers.map((layer) => (
              <tr key={layer.name}>
                <td>
                  <input
                    type="checkbox"
                    aria-label={`Supprimer le calque ${layer.name}`}
                    checked={ticked.has(layer.name)}
                    onChange={(event) => {
                      const next = new Set(ticked);
                      if (event.target.checked) next.add(layer.name);
                      else next.delete(layer.name);
                      setTicked(next);
                      setConfirming(false);
                    }}
                  />
                </td>
                <td>{layer.name}</td>
                <td>{layer.entries.length}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {confirming && count > 0 ? (
          <p className="project-map-confirm" role="alert">
            {count} {plural(count, 'élément')} {count > 1 ? 'seront retirés' : 'sera retiré'} de la carte pour toute l’équipe après synchronisation. Les postes des Données
            d’entrée ne sont pas touchés.
          </p>
        ) : null}
        {progress ? <Progress done={progress.done} total={progress.total} text={`${progress.done} / ${progress.total} supprimés`} /> : null}
        {error ? (
          <p className="project-map-dialog-error" role="alert">
            {error}
          </p>
        ) : null}
      </fieldset>
    </MapDialog>
  );
}
