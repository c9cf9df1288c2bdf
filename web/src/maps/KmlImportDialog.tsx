// The import dialog: a My Maps link or a KML / KMZ file, its layers to choose,
// the features already on the map left out, then one save at a time and the
// GPS positions of the project's installations filled from the imported postes.

import { useEffect, useMemo, useState } from 'react';
import { dialogClient } from '../api/dialog';
import { projectsClient, type Project, type ProjectRecord } from '../api/projects';
import { FileIcon } from '../components/icons';
import {
  EMPTY_KML,
  IMPORT_LABELS,
  elements,
  firstChoice,
  importCounts,
  installationLinks,
  keptFeatures,
  positionText,
  readKml,
  type KmlMap,
  type LayerChoice,
  type PointKind,
} from './kml';
import { mapClient, type MapEntry } from '../api/maps';
import { LinkIcon, MapPinIcon, Spinner } from './mapIcons';
import { MapDialog, Progress } from './MapDialog';
import { MapError, counted, failureText, plural } from './mapModel';

const IMPORT_FAILED = 'Import impossible.';
const POINT_KINDS: readonly PointKind[] = ['poste', 'acces', 'signal', 'repere'];

type Props = { project: Project; entries: readonly MapEntry[]; onImported: (saved: MapEntry[]) => void; onClose: () => void };

export function KmlImportDialog({ project, entries, onImported, onClose }: Props) {
  const [installations, setInstallations] = useState<ProjectRecord[]>([]);
  const [link, setLink] = useState('');
  const [loading, setLoading] = useState(false);
  const [map, setMap] = useState<(KmlMap & { source: string }) | null>(null);
  const [choices, setChoices] = useState<LayerChoice[]>([]);
  const [fillPositions, setFillPositions] = useState(true);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [error, setError] = useState('');

  useEffect(() => {
    let current = true;
    projectsClient.records(project.id).then(
      (records) => current && setInstallations(records.filter((record) => record.kind === 'installation' && record.id)),
      () => current && setInstallations([]),
    );
    return () => {
      current = false;
    };
  }, [project.id]);

  const listed = useMemo(() => entries.map((entry) => entry.event), [entries]);
  const kept = useMemo(() => (map ? keptFeatures(map, choices, listed) : { features: [], present: 0, lines: 0 }), [map, choices, listed]);
  const links = useMemo(() => installationLinks(installations, kept.features, listed), [installations, kept, listed]);
  const busy = progress !== null && !error;

  const load = async (source: string) => {
    setLoading(true);
    setError('');
    try {
      const loaded = await mapClient.loadKml(source);
      const read = readKml(loaded.kml);
      if (!read.layers.some((layer) => layer.items.length > 0)) throw new MapError(EMPTY_KML);
      setMap({ ...read, source: loaded.source });
      setChoices(read.layers.map(firstChoice));
    } catch (refusal) {
      setError(failureText(refusal, IMPORT_FAILED));
    } finally {
      setLoading(false);
    }
  };

  const chooseFile = async () => {
    try {
      const path = await dialogClient.openFile({ multiple: false, filters: [{ name: 'Carte KML / KMZ', extensions: ['kml', 'kmz'] }] });
      if (path) await load(path);
    } catch (refusal) {
      setError(failureText(refusal, IMPORT_FAILED));
    }
  };

  const runImport = async () => {
    const features = kept.features;
    const saved: MapEntry[] = [];
    setError('');
    setProgress({ done: 0, total: features.length });
    try {
      for (const feature of features) {
        saved.push(await mapClient.save(project.id, null, 0, feature));
        if (saved.length % 10 === 0 || saved.length === features.length) setProgress({ done: saved.length, total: features.length });
      }
      if (fillPositions)
        for (const { installation, point } of links)
          await projectsClient.saveRecord({ ...installation, fields: { ...installation.fields, position: positionText(point) } });
    } catch (refusal) {
      onImported(saved);
      setProgress(null);
      const text = failureText(refusal, IMPORT_FAILED);
      setError(saved.length > 0 ? `${text} — ${saved.length} ${plural(saved.length, 'élément')} ${plural(saved.length, 'importé')} avant l’erreur.` : text);
      return;
    }
    onImported(saved);
    onClose();
  };

  const setChoice = (index: number, change: Partial<LayerChoice>) => setChoices((current) => current.map((choice, at) => (at === index ? { ...choice, ...change } : choice)));
  const importable = kept.features.length > 0 || (fillPositions && links.length > 0);

  return (
    <MapDialog
      tone="import"
      icon={<MapPinIcon size={22} />}
      title="Importer une carte Google My Maps"
      line="Postes, accès et repères deviennent des points de l’app, disponibles hors ligne."
      busy={busy}
      onClose={onClose}
      footer={
        <>
          {map ? (
            <button type="button" className="project-map-submit" disabled={busy || !importable} onClick={() => void runImport()}>
              {busy ? (
                <>
                  <Spinner /> Import en cours…
                </>
              ) : (
                `Importer ${elements(kept.features.length)}`
              )}
            </button>
          ) : null}
        </>
      }
    >
      <fieldset disabled={busy} className="project-map-dialog-fields">
        {map ? (
          <>
            <div className="project-map-summary">
              <div>
                <strong>{map.name}</strong>
                <span className="muted">{map.source}</span>
              </div>
              {progress === null ? (
                <button
                  type="button"
                  onClick={() => {
                    setMap(null);
                    setError('');
                  }}
                >
                  Changer de carte
                </button>
              ) : null}
            </div>
            <table className="project-map-table">
              <thead>
                <tr>
                  <th aria-label="Importer" />
                  <th>Calque</th>
                  <th>Points</th>
                  <th>Type</th>
                </tr>
              </thead>
              <tbody>
                {map.layers.map((layer, index) => {
                  const choice = choices[index];
                  const zones = layer.items.filter((item) => item.zone).length;
                  return (
                    <tr key={layer.name} className={choice.imported ? undefined : 'project-map-dimmed'}>
                      <td>
                        <input
                          type="checkbox"
                          aria-label={`Importer le calque ${layer.name}`}
                          checked={choice.imported}
                          disabled={layer.items.length === 0}
                          onChange={(event) => setChoice(index, { imported: event.target.checked })}
                        />
                      </td>
                      <td>
                        {layer.name}
                        {layer.lines > 0 ? (
                          <span className="muted">
                            {counted(layer.lines, 'tracé')} {plural(layer.lines, 'non importé')}
                          </span>
                        ) : null}
                      </td>
                      <td>
                        {layer.items.length - zones}
                        {zones > 0 ? <span className="muted">+ {counted(zones, 'zone')}</span> : null}
                      </td>
                      <td>
                        <select
                          aria-label={`Type des points de ${layer.name}`}
                          value={choice.kind}
                          disabled={!choice.imported}
                          onChange={(event) => setChoice(index, { kind: event.target.value as LayerChoice['kind'] })}
                        >
                          <option value="auto">Automatique</option>
                          {POINT_KINDS.map((kind) => (
                            <option key={kind} value={kind}>
                              {IMPORT_LABELS[kind]}
                            </option>
                          ))}
                        </select>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
            <p className="project-map-chips">
              {importCounts(kept).map(({ kind, text }) => (
                <span key={kind} className={`project-map-chip project-map-chip-${kind}`}>
                  {text}
                </span>
              ))}
            </p>
            {links.length > 0 ? (
              <label className="project-map-links">
                <input type="checkbox" checked={fillPositions} onChange={(event) => setFillPositions(event.target.checked)} />
                <span>
                  Renseigner la position GPS de {counted(links.length, 'poste')} de Données d’entrée
                  <span className="muted">{links.map(({ installation, featureTitle }) => `${installation.fields.name ?? ''} ← ${featureTitle}`).join(' · ')}</span>
                </span>
              </label>
            ) : null}
            {progress ? <Progress done={progress.done} total={progress.total} text={`Import ${progress.done} / ${progress.total}…`} /> : null}
          </>
        ) : (
          <>
            <label className="project-map-link-field">
              <span>
                <LinkIcon size={16} /> Lien de la carte (carte My Maps partagée, par exemple celle du gestionnaire du réseau)
              </span>
              <span className="project-map-link-row">
                <input
                  aria-label="Lien Google My Maps"
                  placeholder="https://www.google.com/maps/d/embed?mid=…"
                  value={link}
                  onChange={(event) => setLink(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' && link.trim() && !loading) {
                      event.preventDefault();
                      void load(link.trim());
                    }
                  }}
                />
                <button type="button" disabled={loading || !link.trim()} onClick={() => void load(link.trim())}>
                  {loading ? <Spinner /> : null} Charger
                </button>
              </span>
            </label>
            <p className="project-map-separator">ou</p>
            <button type="button" className="project-map-file" disabled={loading} onClick={() => void chooseFile()}>
              <FileIcon size={18} /> Choisir un fichier KML / KMZ
            </button>
            <p className="muted">My Maps → ⋮ → Exporter au format KML/KMZ</p>
            <p className="muted">La carte doit être partagée « Tous les utilisateurs disposant du lien ». Le lien d’intégration, de partage ou d’édition convient.</p>
          </>
        )}
        {error ? (
          <p className="project-map-dialog-error" role="alert">
            {error}
          </p>
        ) : null}
      </fieldset>
    </MapDialog>
  );
}
