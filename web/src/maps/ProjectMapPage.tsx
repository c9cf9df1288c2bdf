// The project map page "Carte du chantier": the project's features over the
// IGN background, their list and detail card, the draft form of a manager,
// directions through Google Maps, and the import and purge dialogs.

import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import type maplibregl from 'maplibre-gl';
import { BUSINESS_SYNCED } from '../api/projects';
import { ChevronLeftIcon, CloseIcon, TrashIcon } from '../components/icons';
import type { FolderPageProps } from '../pages/projects/folderProps';
import { KmlImportDialog } from './KmlImportDialog';
import { mapClient, type FeatureKind, type MapEntry, type MapFeature, type Point } from '../api/maps';
import { boundsOf, draftMarkers, drawShown, useMapCanvas, type MapClick } from './mapCanvas';
import {
  KINDS,
  LIST_LIMIT,
  NAME_LIMIT,
  NOTES_LIMIT,
  SAVE_FAILED,
  TYPED_POINT,
  copyFeature,
  countLine,
  counted,
  directionsLink,
  editingAllowed,
  emptyFeature,
  failureText,
  importedLayers,
  kindLabel,
  layerOf,
  matchingEntries,
  notesShown,
  pointBounds,
  syncLabel,
  withClickedPoint,
} from './mapModel';
import { PurgeDialog } from './PurgeDialog';
import './projectMap.css';

export function ProjectMapPage({ project, onBack }: Pick<FolderPageProps, 'project' | 'onBack'>) {
  const [entries, setEntries] = useState<MapEntry[]>([]);
  const [canManage, setCanManage] = useState(false);
  const [draft, setDraft] = useState<MapFeature | null>(null);
  const [changing, setChanging] = useState<MapEntry | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [filter, setFilter] = useState<FeatureKind | ''>('');
  const [search, setSearch] = useState('');
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const [importing, setImporting] = useState(false);
  const [purging, setPurging] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState<MapEntry | null>(null);
  const fitted = useRef(false);
  const area = useRef<HTMLDivElement>(null);

  const editing = editingAllowed(canManage, project.status);
  const selected = entries.find((entry) => entry.id === selectedId) ?? null;

  useEffect(() => {
    let current = true;
    const load = () =>
      mapClient.list(project.id).then(
        (listing) => {
          if (!current) return;
          setEntries(listing.items);
          setCanManage(listing.canManage);
        },
        (refusal: unknown) => current && setError(failureText(refusal, SAVE_FAILED)),
      );
    void load();
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => {
      current = false;
      window.removeEventListener(BUSINESS_SYNCED, load);
    };
  }, [project.id]);

  const flyTo = useRef<(points: Point[]) => void>(() => undefined);
  const onMapClick = useCallback(
    ({ point, entryId }: MapClick) => {
      if (saving) return;
      if (draft) setDraft(withClickedPoint(draft, point));
      else if (entryId) setSelectedId(entryId);
    },
    [draft, saving],
  );
  const { map, ready, unavailable } = useMapCanvas(area, { onClick: onMapClick });
  flyTo.current = (points) => {
    const bounds = boundsOf(points);
    if (map.current && bounds) map.current.fitBounds(bounds, { padding: 70, maxZoom: 17, duration: 350 });
  };

  const markers = useRef<maplibregl.Marker[]>([]);
  useEffect(() => {
    const shownMap = map.current;
    if (!ready || !shownMap) return;
    if (!fitted.current && entries.length > 0) {
      const bounds = boundsOf(entries.flatMap(({ event }) => event.coordinates));
      if (bounds) shownMap.fitBounds(bounds, { padding: 60, maxZoom: 17, animate: false });
      fitted.current = true;
    }
    const shown = entries.filter((entry) => (!filter || entry.event.kind === filter) && entry.id !== changing?.id);
    drawShown(
      shownMap,
      shown
        .filter(({ event }) => event.kind !== 'zone' && event.coordinates.length > 0)
        .map(({ id, event }) => ({ id, kind: event.kind, title: event.title, selected: id === selectedId, point: event.coordinates[0] })),
      [...shown.map(({ id, event }) => ({ id, event })), ...(draft ? [{ id: 'draft', event: draft }] : [])]
        .filter(({ event }) => event.kind === 'zone' && event.coordinates.length >= 3)
        .map(({ id, event }) => ({ id, points: event.coordinates })),
    );
    for (const marker of markers.current) marker.remove();
    markers.current = draft ? draftMarkers(shownMap, draft) : [];
  }, [map, ready, entries, filter, draft, changing, selectedId]);

  const startDraft = (kind: FeatureKind) => {
    setDraft(emptyFeature(kind));
    setChanging(null);
    setError('');
  };
  const cancelDraft = () => {
    setDraft(null);
    setChanging(null);
    setError('');
  };

  const write = async (feature: MapFeature, replaced: MapEntry | null) => {
    setSaving(true);
    setError('');
    try {
      const saved = await mapClient.save(project.id, replaced?.id ?? null, replaced?.revision ?? 0, feature);
      setEntries((current) => [...current.filter((entry) => entry.id !== saved.id), ...(feature.deleted ? [] : [saved])]);
      setDraft(null);
      setChanging(null);
      setConfirmingDelete(null);
      setSelectedId(feature.deleted ? null : saved.id);
    } catch (refusal) {
      setError(failureText(refusal, SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };

  const submitDraft = (event: FormEvent) => {
    event.preventDefault();
    if (draft) void write(draft, changing);
  };

  const openDirections = (feature: MapFeature) => {
    const first = feature.coordinates[0];
    if (first) mapClient.open(directionsLink(__MAPS_WEB_ORIGIN__, first)).catch((refusal: unknown) => setError(failureText(refusal, SAVE_FAILED)));
  };

  const matching = useMemo(() => matchingEntries(entries, filter, search), [entries, filter, search]);
  const layers = useMemo(() => importedLayers(entries), [entries]);
  const busy = draft !== null || saving;

  return (
    <div className="project-map-page">
      <button type="button" className="project-map-back" onClick={onBack} disabled={busy}>
        <ChevronLeftIcon size={16} /> {project.name}
      </button>
      <header className="project-map-header">
        <h1>Carte du chantier</h1>
        <p className="muted">Repères, postes, signaux, accès et zones de travaux</p>
      </header>
      {error ? (
        <p className="project-map-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="project-map-toolbar" role="toolbar" aria-label="Outils de la carte">
        <label className="project-map-filter">
          Afficher{' '}
          <select value={filter} onChange={(event) => setFilter(event.target.value as FeatureKind | '')}>
            <option value="">Tous les éléments</option>
            {KINDS.map(({ kind, label }) => (
              <option key={kind} value={kind}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {editing ? (
          <>
            <button type="button" className="project-map-import" disabled={busy} onClick={() => setImporting(true)}>
              Importer une carte My Maps / KML
            </button>
            {layers.length > 0 ? (
              <button type="button" className="project-map-purge" disabled={busy} onClick={() => setPurging(true)}>
                <TrashIcon size={16} /> Supprimer un import
              </button>
            ) : null}
            {KINDS.map(({ kind, label }) => (
              <button type="button" key={kind} disabled={busy} onClick={() => startDraft(kind)}>
                + {label}
              </button>
            ))}
          </>
        ) : null}
      </div>
      <div className="project-map-area">
        <div className="project-map-canvas" ref={area} role="region" aria-label="Carte IGN du chantier" inert={saving || undefined} />
        <aside className="project-map-panel">
          {unavailable ? <p className="project-map-notice">Fond IGN inaccessible. Les éléments enregistrés restent disponibles dans la liste.</p> : null}
          {draft ? (
            <DraftForm draft={draft} changing={changing !== null} saving={saving} onChange={setDraft} onCancel={cancelDraft} onSubmit={submitDraft} />
          ) : (
            <>
              {selected ? (
                <DetailCard
                  entry={selected}
                  editing={editing}
                  saving={saving}
                  confirming={confirmingDelete?.id === selected.id}
                  onClose={() => {
                    setSelectedId(null);
                    setConfirmingDelete(null);
                  }}
                  onDirections={() => openDirections(selected.event)}
                  onChange={() => {
                    setDraft(copyFeature(selected.event));
                    setChanging(selected);
                    setConfirmingDelete(null);
                  }}
                  onDelete={() => setConfirmingDelete(selected)}
                  onCancelDelete={() => setConfirmingDelete(null)}
                  onConfirmDelete={() => void write({ ...copyFeature(selected.event), deleted: true }, selected)}
                />
              ) : null}
              <input
                type="search"
                className="project-map-search"
                placeholder="Rechercher un poste, un PK…"
                aria-label="Rechercher un élément"
                value={search}
                onChange={(event) => setSearch(event.target.value)}
              />
              <p className="project-map-count">{countLine(matching.length)}</p>
              <ul className="project-map-list">
                {matching.slice(0, LIST_LIMIT).map((entry) => {
                  const sync = syncLabel(entry.sync);
                  return (
                    <li key={entry.id}>
                      <button
                        type="button"
                        aria-pressed={entry.id === selectedId}
                        onClick={() => {
                          setSelectedId(entry.id);
                          flyTo.current(entry.event.coordinates);
                        }}
                      >
                        <strong>{entry.event.title}</strong>
                        <span className="muted">
                          {kindLabel(entry.event.kind)}
                          {sync ? ` · ${sync}` : ''}
                        </span>
                      </button>
                    </li>
                  );
                })}
              </ul>
            </>
          )}
        </aside>
      </div>
      {importing ? (
        <KmlImportDialog
          project={project}
          entries={entries}
          onImported={(saved) => {
            setEntries((current) => [...current, ...saved]);
            fitted.current = false;
          }}
          onClose={() => setImporting(false)}
        />
      ) : null}
      {purging ? (
        <PurgeDialog
          project={project}
          layers={layers}
          onDeleted={(ids) => {
            const gone = new Set(ids);
            setEntries((current) => current.filter((entry) => !gone.has(entry.id)));
            setSelectedId((current) => (current && gone.has(current) ? null : current));
          }}
          onClose={() => setPurging(false)}
        />
      ) : null}
    </div>
  );
}

type DraftFormProps = {
  draft: MapFeature;
  changing: boolean;
  saving: boolean;
  onChange: (draft: MapFeature) => void;
  onCancel: () => void;
  onSubmit: (event: FormEvent) => void;
};

function DraftForm({ draft, changing, saving, onChange, onCancel, onSubmit }: DraftFormProps) {
  const { least, most } = pointBounds(draft.kind);
  const setPoint = (index: number, point: Point) => onChange({ ...draft, coordinates: draft.coordinates.map((old, at) => (at === index ? point : old)) });
  return (
    <form className="project-map-form" onSubmit={onSubmit} aria-label={`${changing ? 'Modifier' : 'Ajouter'} · ${kindLabel(draft.kind)}`}>
      <fieldset disabled={saving}>
        <h2>
          {changing ? 'Modifier' : 'Ajouter'} · {kindLabel(draft.kind)}
        </h2>
        <p className="muted">
          {draft.kind === 'zone' ? 'Cliquez sur les sommets de la zone, puis enregistrez (3 points minimum).' : 'Cliquez sur la carte pour placer cet élément.'}
        </p>
        <label>
          Nom
          <input required maxLength={NAME_LIMIT} value={draft.title} onChange={(event) => onChange({ ...draft, title: event.target.value })} />
        </label>
        <label>
          Notes
          <textarea maxLength={NOTES_LIMIT} rows={3} value={draft.notes} onChange={(event) => onChange({ ...draft, notes: event.target.value })} />
        </label>
        <p className="project-map-points">{counted(draft.coordinates.length, 'point')}</p>
        {draft.coordinates.map(([lng, lat], index) => (
          <div className="project-map-point" key={index}>
            <NumberField label="Latitude" name={`Latitude ${index + 1}`} bound={85} value={lat} onValue={(value) => setPoint(index, [lng, value])} />
            <NumberField label="Longitude" name={`Longitude ${index + 1}`} bound={180} value={lng} onValue={(value) => setPoint(index, [value, lat])} />
          </div>
        ))}
        <div className="project-map-actions">
          <button type="button" disabled={saving || draft.coordinates.length >= most} onClick={() => onChange({ ...draft, coordinates: [...draft.coordinates, TYPED_POINT] })}>
            Saisir des coordonnées
          </button>
          {draft.coordinates.length > 0 ? (
            <button type="button" onClick={() => onChange({ ...draft, coordinates: draft.coordinates.slice(0, -1) })}>
              Retirer le dernier point
            </button>
          ) : null}
        </div>
        <div className="project-map-actions">
          <button type="button" onClick={onCancel}>
            Annuler
          </button>
          <button type="submit" className="project-map-submit" disabled={saving || draft.coordinates.length < least}>
            {saving ? 'Enregistrement…' : 'Enregistrer'}
          </button>
        </div>
      </fieldset>
    </form>
  );
}

type NumberFieldProps = { label: string; name: string; bound: number; value: number; onValue: (value: number) => void };

/** A coordinate field that keeps what is being typed until it reads as a number. */
function NumberField({ label, name, bound, value, onValue }: NumberFieldProps) {
  const [text, setText] = useState(Number.isFinite(value) ? String(value) : '');
  useEffect(() => {
    setText((current) => (Number(current) === value && current !== '' ? current : Number.isFinite(value) ? String(value) : current));
  }, [value]);
  return (
    <label>
      {label}
      <input
        type="number"
        step="any"
        min={-bound}
        max={bound}
        required
        aria-label={name}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          onValue(event.target.value === '' ? Number.NaN : Number(event.target.value));
        }}
      />
    </label>
  );
}

type DetailCardProps = {
  entry: MapEntry;
  editing: boolean;
  saving: boolean;
  confirming: boolean;
  onClose: () => void;
  onDirections: () => void;
  onChange: () => void;
  onDelete: () => void;
  onCancelDelete: () => void;
  onConfirmDelete: () => void;
};

function DetailCard({ entry, editing, saving, confirming, onClose, onDirections, onChange, onDelete, onCancelDelete, onConfirmDelete }: DetailCardProps) {
  const { event } = entry;
  const layer = layerOf(event.notes);
  const notes = notesShown(event.notes);
  return (
    <section className="project-map-detail" aria-label={`Fiche : ${event.title}`}>
      <div className="project-map-detail-head">
        <span className="muted">
          {kindLabel(event.kind)}
          {layer ? ` · ${layer}` : ''}
        </span>
        <button type="button" className="project-map-close" aria-label="Fermer la fiche" onClick={onClose}>
          <CloseIcon size={16} />
        </button>
      </div>
      <h2>{event.title}</h2>
      {notes ? <p className="project-map-notes">{notes}</p> : null}
      <div className="project-map-actions">
        <button type="button" onClick={onDirections}>
          Itinéraire Google Maps{event.kind === 'zone' ? ' (premier sommet)' : ''}
        </button>
        {editing ? (
          <>
            <button type="button" onClick={onChange}>
              Modifier
            </button>
            <button type="button" onClick={onDelete}>
              Supprimer
            </button>
          </>
        ) : null}
      </div>
      {confirming ? (
        <div className="project-map-confirm" role="alert">
          <p>Supprimer cet élément de la carte et des postes après synchronisation ?</p>
          <div className="project-map-actions">
            <button type="button" disabled={saving} onClick={onCancelDelete}>
              Annuler
            </button>
            <button type="button" className="project-map-danger" disabled={saving} onClick={onConfirmDelete}>
              Confirmer la suppression
            </button>
          </div>
        </div>
      ) : null}
    </section>
  );
}
