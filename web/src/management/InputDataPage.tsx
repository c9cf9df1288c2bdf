// The input data of a project: for every poste, grouped under its base, its
// PT, DEX and PVI (the last two per centre), imported with their indice, read
// into their collection and inspected from one page.

import { Fragment, useCallback, useEffect, useRef, useState } from 'react';
import type { User } from '../api/authClient';
import { dialogClient } from '../api/dialog';
import { BUSINESS_SYNCED, projectsClient, type Project, type ProjectRecord } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { ArrowLeftIcon } from '../components/icons';
import { counted, plural } from '../lib/text';
import type { Centre } from '../lib/centres';
import { RecordEditor } from '../pages/projects/RecordEditor';
import { emptyRecord, projectArea } from '../pages/projects/projectArea';
import { mapsLink } from '../maps/places';
import { useMapsOpening } from '../maps/useMapsOpening';
import { useProjectRecordsChanged } from '../platform/projectLoading';
import { ManagementDialogs, type Management } from './managementState';
import { Modal } from './ManagementDialogs';
import { managementClient, type CollectionProgress, type DocumentView } from '../api/management';
import {
  collectionOf,
  countedSlots,
  dateText,
  extractOf,
  FILE_FILTERS,
  indiceFromName,
  isPdf,
  lastVersion,
  needsReading,
  PHASE_TEXTS,
  rows,
  slotsOf,
  text,
  UNREAD_INDICE,
  type Slot,
} from './model';

const fileName = (path: string) => path.split(/[\\/]/u).pop() ?? path;

/** Bases by name, numbers compared as numbers. */
const byName = (left: ProjectRecord, right: ProjectRecord) => (left.fields.name ?? '').localeCompare(right.fields.name ?? '', 'fr', { numeric: true });

const orderOf = (poste: ProjectRecord) => (/^-?\d+$/u.test(poste.fields.order ?? '') ? Number(poste.fields.order) : undefined);

/** Postes by their whole-number order (others after), then by name. */
export function postesInOrder(postes: readonly ProjectRecord[]): ProjectRecord[] {
  return [...postes].sort((left, right) => {
    const a = orderOf(left);
    const b = orderOf(right);
    if (a !== undefined && b !== undefined && a !== b) return a - b;
    if (a !== undefined && b === undefined) return -1;
    if (a === undefined && b !== undefined) return 1;
    return byName(left, right);
  });
}

/** The records to save when a poste of a group moves by one place: those whose order differs from their new position. */
export function movedRecords(group: readonly ProjectRecord[], index: number, step: -1 | 1): ProjectRecord[] {
  const target = index + step;
  if (target < 0 || target >= group.length) return [];
  const next = [...group];
  [next[index], next[target]] = [next[target], next[index]];
  return next.filter((poste, position) => poste.fields.order !== String(position)).map((poste) => ({ ...poste, fields: { ...poste.fields, order: String(next.indexOf(poste)) } }));
}

function useRecords(projectId: string) {
  const [records, setRecords] = useState<ProjectRecord[]>();
  const [error, setError] = useState('');
  const load = useCallback(
    () =>
      projectsClient
        .records(projectId)
        .then((answer) => setRecords(answer))
        .catch((failure: unknown) => setError(errorText(failure))),
    [projectId],
  );
  useEffect(() => {
    void load();
    const onSynced = () => void load();
    window.addEventListener(BUSINESS_SYNCED, onSynced);
    return () => window.removeEventListener(BUSINESS_SYNCED, onSynced);
  }, [load]);
  useProjectRecordsChanged(projectId, useCallback(() => void load(), [load]));
  return { records, error, setError, load };
}

const postesOf = (records: readonly ProjectRecord[]) => records.filter((record) => record.kind === 'installation' && record.id);

function summary(records: readonly ProjectRecord[], items: readonly DocumentView[]) {
  const slots = postesOf(records).flatMap((poste) => countedSlots(poste, items));
  const filled = slots.filter((slot) => slot.view);
  const anomalies = filled.some((slot) => (collectionOf(lastVersion(slot.view!.document))?.anomalies.length ?? 0) > 0);
  return { postes: postesOf(records).length, empty: slots.length - filled.length, filled: filled.length, anomalies };
}

export function InputDataTile({ project, items, onOpen }: { project: Project; items: DocumentView[]; onOpen: () => void }) {
  const { records } = useRecords(project.id);
  const counts = summary(records ?? [], items);
  return (
    <button type="button" className="management-tile" onClick={onOpen} aria-label={`Données d’entrée : ${counted(counts.postes, 'poste')}`}>
      <strong>Données d’entrée</strong>
      <span className="muted">{counted(counts.postes, 'poste')}</span>
      <span className="row">
        <span className={counts.empty > 0 ? 'management-warning' : 'muted'}>{counts.empty} à importer</span>
        {counts.anomalies ? <span className="management-dot" aria-label="Écarts" /> : null}
        <span>{counted(counts.filled, 'importé')}</span>
      </span>
    </button>
  );
}

type PageProps = { user: User; project: Project; management: Management; onBack: () => void };

export function InputDataPage({ project, management, onBack }: PageProps) {
  const { listing, manager, busy, error, setError, reload, run } = management;
  const { records, error: recordsError, setError: setRecordsError, load } = useRecords(project.id);
  const [progress, setProgress] = useState<Record<string, CollectionProgress>>({});
  // The documents whose reading this page started and still waits for.
  const [reading, setReading] = useState<ReadonlySet<string>>(new Set());
  const [openDetail, setOpenDetail] = useState<string>();
  const [editing, setEditing] = useState<ProjectRecord>();
  const [moving, setMoving] = useState(false);
  const shown = useRef(true);
  const items = listing?.items ?? [];
  const bound = Boolean(listing?.ocr);

  // The readings this page saw end: an event of theirs that arrives after the answer is late, not news.
  const ended = useRef(new Set<string>());

  useEffect(() => {
    shown.current = true;
    let stop: (() => void) | undefined;
    void managementClient
      .onCollection((payload) => {
        if (!ended.current.has(payload.id)) setProgress((current) => ({ ...current, [payload.id]: payload }));
      })
      .then((unlisten) => {
        if (shown.current) stop = unlisten;
        else unlisten();
      });
    return () => {
      shown.current = false;
      stop?.();
    };
  }, []);

  const readingDone = (id: string) => {
    ended.current.add(id);
    setProgress((current) => {
      const { [id]: _, ...rest } = current;
      return rest;
    });
    setReading((current) => new Set([...current].filter((entry) => entry !== id)));
  };

  /** Reads the last version: the collection for a PDF, the OCR for an image. */
  const read = async (view: DocumentView) => {
    const last = lastVersion(view.document);
    if (!last) return;
    ended.current.delete(view.id);
    setReading((current) => new Set([...current, view.id]));
    try {
      if (isPdf(last)) await managementClient.collection(view.id, last.id);
      else await managementClient.ocr(view.id, last.id);
    } finally {
      if (shown.current) readingDone(view.id);
    }
  };

  const importInto = async (poste: ProjectRecord, slot: Slot) => {
    const path = await dialogClient.openFile({ filters: FILE_FILTERS });
    if (!path) return;
    await run(slot.view?.id ?? `${poste.id}-${slot.section.code}-${slot.centre?.id ?? ''}`, async () => {
      const view = await managementClient.importFile(project.id, slot.section.code, path, {
        indice: indiceFromName(fileName(path)) || UNREAD_INDICE,
        group: poste.id ?? undefined,
        documentId: slot.view?.id,
        ...(slot.view || !slot.centre ? {} : { centre: slot.centre.id, title: `${slot.section.label} — ${poste.fields.name ?? ''} · ${slot.centre.name}` }),
      });
      await reload();
      if (!slot.view && shown.current) setOpenDetail(view.id);
      if (bound) await read(view);
    });
  };

  const move = async (group: ProjectRecord[], index: number, step: -1 | 1) => {
    setMoving(true);
    try {
      for (const record of movedRecords(group, index, step)) await projectsClient.saveRecord(record);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      await load();
      setMoving(false);
    }
  };

  const sites = (records ?? []).filter((record) => record.kind === 'site').sort(byName);
  const postes = postesOf(records ?? []);
  const counts = summary(records ?? [], items);
  const groups = [
    ...sites.map((site) => ({ key: site.id ?? '', site, title: site.fields.name ?? '', postes: postesInOrder(postes.filter((poste) => poste.parentId === site.id)) })),
    {
      key: '',
      site: undefined,
      title: sites.length > 0 ? 'Postes sans base' : 'Postes',
      postes: postesInOrder(postes.filter((poste) => !sites.some((site) => site.id === poste.parentId))),
    },
  ].filter((group) => group.site || group.postes.length > 0);
  const headLine = [project.number, counted(sites.length, 'base'), counted(postes.length, 'poste')];
  if (records && listing && postes.length > 0) headLine.push(counts.empty > 0 ? `${counted(counts.empty, 'document')} à importer` : 'PT, DEX et PVI complets');
  const loaded = records !== undefined && listing !== undefined;

  const cellProps = { project, management, progress, reading, bound, onImport: importInto, onRead: (view: DocumentView) => run(view.id, () => read(view)), onToggle: (id: string) => setOpenDetail(openDetail === id ? undefined : id) };
  return (
    <section className="card management-card input-data" aria-labelledby="input-data-title">
      <Button type="button" variant="ghost" className="management-back" onClick={onBack}>
        <ArrowLeftIcon size={16} /> {project.name}
      </Button>
      <div className="card-header">
        <div>
          <h2 id="input-data-title">Données d’entrée</h2>
          <p className="muted">{headLine.join(' · ')}</p>
        </div>
        {manager ? (
          <div className="row">
            <Button type="button" variant="outline" className="is-small" onClick={() => setEditing(emptyRecord(project.id, 'site'))}>
              Ajouter une base
            </Button>
            <Button type="button" variant="outline" className="is-small" onClick={() => setEditing({ ...emptyRecord(project.id, 'installation'), parentId: sites.length === 1 ? sites[0].id : null })}>
              Créer un poste
            </Button>
          </div>
        ) : null}
      </div>
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      {recordsError ? <AlertBanner message={recordsError} onClose={() => setRecordsError('')} /> : null}
      {!loaded ? <p className="muted">Chargement des données d’entrée…</p> : null}
      {loaded && sites.length === 0 && postes.length === 0 ? (
        <p className="muted">
          Aucun poste. Ajoutez la ou les bases du chantier (bureaux, base vie), puis les postes qu’elles gèrent (« Poste SEI 13 » à Moussy…) ; pour chaque poste, importez son PT, son DEX et son PVI en renseignant l’indice.
        </p>
      ) : null}
      {loaded
        ? groups.map((group) => (
            <div key={group.key || 'others'} className="input-data-group">
              <div className="row">
                <h3>{group.title}</h3>
                {group.site ? <PlaceLink position={group.site.fields.position} place={group.site.fields.location} directions text={[group.site.fields.location, group.site.fields.contact, group.site.fields.station, group.site.fields.line].filter(Boolean).join(' · ')} /> : null}
                {group.site && manager ? (
                  <Button type="button" variant="ghost" className="is-small" onClick={() => setEditing(group.site)}>
                    Modifier la base
                  </Button>
                ) : null}
              </div>
              {group.postes.length === 0 ? (
                <p className="muted">Aucun poste rattaché à cette base.</p>
              ) : (
                <table className="management-table input-data-table">
                  <thead>
                    <tr>
                      <th>Poste</th>
                      <th>Plan technique</th>
                      <th>Documents d’exécution</th>
                      <th>Procès-verbaux d’implantation</th>
                    </tr>
                  </thead>
                  <tbody>
                    {group.postes.map((poste, index) => {
                      const { poste: own, centres } = slotsOf(poste, items);
                      const characteristics = [poste.fields.type, poste.fields.line ? `Ligne ${poste.fields.line}` : '', poste.fields.track ? `Voie ${poste.fields.track}` : '', poste.fields.pk ? `PK ${poste.fields.pk}` : ''].filter(Boolean);
                      return (
                        <Fragment key={poste.id}>
                          <tr aria-label={poste.fields.name}>
                            <th scope="row">
                              <strong>{poste.fields.name}</strong> <PlaceLink position={poste.fields.position} place={poste.fields.commune} text={poste.fields.commune ?? ''} />
                              <div className="muted">{characteristics.length > 0 ? characteristics.join(' · ') : 'Caractéristiques à compléter'}</div>
                              {manager ? (
                                <div className="row">
                                  <Button type="button" variant="ghost" className="is-small" onClick={() => setEditing(poste)}>
                                    Modifier le poste
                                  </Button>
                                  {group.postes.length > 1 && !moving ? (
                                    <>
                                      <Button type="button" variant="ghost" className="is-small" disabled={index === 0} onClick={() => void move(group.postes, index, -1)}>
                                        Monter le poste
                                      </Button>
                                      <Button type="button" variant="ghost" className="is-small" disabled={index === group.postes.length - 1} onClick={() => void move(group.postes, index, 1)}>
                                        Descendre le poste
                                      </Button>
                                    </>
                                  ) : null}
                                </div>
                              ) : null}
                            </th>
                            {own.map((slot) =>
                              slot.section.code !== '200.PT' && centres.length > 0 && !slot.view ? (
                                <td key={slot.section.code} className="muted">
                                  Par centre
                                </td>
                              ) : (
                                <SlotCell key={slot.section.code} poste={poste} slot={slot} open={openDetail} {...cellProps} />
                              ),
                            )}
                          </tr>
                          {centres.map(({ centre, slots }) => (
                            <tr key={centre.id} className="input-data-centre" aria-label={`${poste.fields.name} · ${centre.name}`}>
                              <th scope="row">
                                {centre.name} <span className="muted">{centreLine(centre)}</span>
                              </th>
                              <td className="muted">PT commun</td>
                              {slots.map((slot) => (
                                <SlotCell key={slot.section.code} poste={poste} slot={slot} open={openDetail} {...cellProps} />
                              ))}
                            </tr>
                          ))}
                          {[...own, ...centres.flatMap((entry) => entry.slots)]
                            .filter((slot) => slot.view && slot.view.id === openDetail)
                            .map((slot) => (
                              <tr key={`detail-${slot.view!.id}`} className="input-data-detail">
                                <td colSpan={4}>
                                  <SlotDetail poste={poste} slot={slot} {...cellProps} busy={busy} />
                                </td>
                              </tr>
                            ))}
                        </Fragment>
                      );
                    })}
                  </tbody>
                </table>
              )}
            </div>
          ))
        : null}
      {editing ? (
        <RecordEditor
          record={editing}
          records={records ?? []}
          area={projectArea(project)}
          onClose={() => setEditing(undefined)}
          onSaved={() => {
            setEditing(undefined);
            void load();
          }}
        />
      ) : null}
      <ManagementDialogs project={project} management={management} />
    </section>
  );
}

/** A place's text, opening Google Maps (or its directions) when the place has a position or an address. */
function PlaceLink({ position, place, text: shown, directions = false }: { position?: string; place?: string; text: string; directions?: boolean }) {
  const maps = useMapsOpening();
  if (!shown) return null;
  if (!mapsLink(position, place, directions)) return <span className="muted">{shown}</span>;
  return (
    <>
      <button type="button" className="link-button" title={directions ? 'Itinéraire Google Maps' : 'Ouvrir dans Google Maps'} onClick={() => maps.open(position, place, directions)}>
        {shown}
      </button>
      {maps.refusal}
    </>
  );
}

const centreLine = (centre: Centre) => [centre.pk ? `PK ${centre.pk}` : 'PK à compléter', centre.from && centre.to ? `${centre.from} → ${centre.to}` : ''].filter(Boolean).join(' · ');

type CellProps = {
  project: Project;
  management: Management;
  poste: ProjectRecord;
  slot: Slot;
  progress: Record<string, CollectionProgress>;
  reading: ReadonlySet<string>;
  bound: boolean;
  open?: string;
  onImport: (poste: ProjectRecord, slot: Slot) => Promise<void>;
  onToggle: (id: string) => void;
  onRead: (view: DocumentView) => Promise<void>;
};

const readIndice = (view: DocumentView) => text(extractOf(view.document).indice).trim().toUpperCase();

function SlotCell({ management, poste, slot, progress, reading: readings, bound, onImport, onToggle, open }: CellProps) {
  const { manager, busy } = management;
  if (!slot.view)
    return (
      <td>
        {manager ? (
          <Button type="button" variant="outline" className="is-small" disabled={busy !== undefined} onClick={() => void onImport(poste, slot)}>
            Importer le {slot.section.label}
          </Button>
        ) : (
          <span className="muted">Pas encore de {slot.section.label}</span>
        )}
      </td>
    );
  const view = slot.view;
  const last = lastVersion(view.document)!;
  const result = collectionOf(last);
  const running = progress[view.id];
  const reading = running !== undefined || readings.has(view.id);
  const read = readIndice(view);
  return (
    <td>
      <button type="button" className="input-data-cell" aria-expanded={open === view.id} onClick={() => onToggle(view.id)}>
        <strong>Ind. {last.indice === UNREAD_INDICE ? '…' : last.indice}</strong>
        <span className="muted">{dateText(last.date)}</span>
        <span>{text(extractOf(view.document).reference) || last.name}</span>
        <span className="row">
          {reading ? <span className="tag">{running && running.total > 0 ? `${running.done}/${running.total}` : 'Lecture'}</span> : null}
          {!reading && bound && needsReading(last) ? <span className="tag">À lire</span> : null}
          {read && read !== last.indice ? <span className="tag">Indice ?</span> : null}
          {result && result.anomalies.length > 0 ? <span className="tag is-warning">{result.anomalies.length}</span> : null}
        </span>
      </button>
    </td>
  );
}

function ProgressBlock({ view, running }: { view: DocumentView; running?: CollectionProgress }) {
  const phase = running ? (PHASE_TEXTS[running.phase] ?? running.phase) : 'Lecture OCR en cours';
  const [cancelRefused, setCancelRefused] = useState('');
  return (
    <div className="input-data-progress" role="status">
      {cancelRefused ? <AlertBanner message={cancelRefused} onClose={() => setCancelRefused('')} /> : null}
      <span className="spinner" aria-hidden="true" />
      <span>
        {phase}…{running && running.total > 1 ? ` ${running.done} / ${running.total}` : ''}
      </span>
      {running && running.total > 1 ? (
        <span className="management-bar">
          <span style={{ width: `${Math.min(1, running.done / running.total) * 100}%` }} />
        </span>
      ) : null}
      <p className="muted">{running ? 'Les pages déjà lues sont gardées : une lecture arrêtée reprend là où elle s’est arrêtée.' : 'Veuillez patienter : numéro, date et indice sont lus dans le cartouche.'}</p>
      {!running || (running.phase !== 'inventaire' && running.phase !== 'termine') ? (
        <Button type="button" variant="outline" className="is-small" onClick={() => void managementClient.cancelCollection(view.id).catch((failure: unknown) => setCancelRefused(errorText(failure)))}>
          Arrêter
        </Button>
      ) : null}
    </div>
  );
}

function slipsRange(slips: Record<string, unknown>[]): string {
  const shownSuffix = (suffix: string) => (/^\p{L}/u.test(suffix) ? suffix : `- ${suffix}`);
  return [slips[0], slips.at(-1)].map((slip) => shownSuffix(text(slip?.suffixe))).join(' à ');
}

function SlotDetail({ management, poste, slot, progress, reading: readings, bound, onImport, onRead, busy }: CellProps & { busy?: string }) {
  const { manager, setDialog } = management;
  const [slipsOpen, setSlipsOpen] = useState(false);
  const [versionsOpen, setVersionsOpen] = useState(false);
  const [inventory, setInventory] = useState(false);
  const view = slot.view!;
  const { document } = view;
  const last = lastVersion(document)!;
  const extract = extractOf(document);
  const result = collectionOf(last);
  const running = progress[view.id];
  const reading = running !== undefined || readings.has(view.id);
  const slips = rows(extract.bordereaux);
  const read = readIndice(view);
  const title = [slot.section.title, slot.centre?.name].filter(Boolean).join(' · ');
  const readingLabel = !isPdf(last) ? 'Lire par OCR (pas encore lu)' : result ? 'Relancer la lecture (pages déjà lues gardées)' : 'Lire toute la collection par OCR (pages déjà lues gardées)';
  return (
    <div className="input-data-slot" aria-label={`Détail ${title}`}>
      <h4>{title}</h4>
      <p>
        <span title={last.indice === UNREAD_INDICE ? 'Indice en cours de lecture par l’OCR' : 'Indice du document'}>Ind. {last.indice === UNREAD_INDICE ? '…' : last.indice}</span> · {last.name}
      </p>
      {reading ? (
        <ProgressBlock view={view} running={running} />
      ) : (
        <>
          <dl className="input-data-facts">
            <dt>N° du document</dt>
            <dd>{text(extract.reference) || 'À renseigner'}</dd>
            <dt>Date</dt>
            <dd>{dateText(last.date)}</dd>
            <dt>Indice</dt>
            <dd>{last.indice === UNREAD_INDICE ? '—' : last.indice || '—'}</dd>
          </dl>
          {slips.length > 1 ? (
            <div>
              <Button type="button" variant="ghost" className="is-small" aria-expanded={slipsOpen} onClick={() => setSlipsOpen(!slipsOpen)}>
                {slips.length} bordereaux · {slipsRange(slips)}
              </Button>
              {slipsOpen ? (
                <table className="management-table">
                  <thead>
                    <tr>
                      <th>Bordereau</th>
                      <th>Date</th>
                      <th>Indice</th>
                    </tr>
                  </thead>
                  <tbody>
                    {slips.map((slip, index) => (
                      <tr key={index}>
                        <td>{text(slip.suffixe)}</td>
                        <td>{dateText(text(slip.date))}</td>
                        <td>{text(slip.indice)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              ) : null}
            </div>
          ) : null}
          {result ? (
            <Button type="button" variant="outline" className="is-small" onClick={() => setInventory(true)}>
              {inventorySummary(result.raw, slips.length, result.anomalies.length)}
            </Button>
          ) : null}
          {read && read !== last.indice ? <p className="notice">Indice lu sur le document : {read}</p> : null}
        </>
      )}
      <div className="management-actions">
        <Button type="button" variant="ghost" className="is-small" onClick={() => setDialog({ kind: 'preview', title: document.title, version: last })}>
          Aperçu
        </Button>
        {document.versions.length > 1 ? (
          <Button type="button" variant="ghost" className="is-small" aria-expanded={versionsOpen} onClick={() => setVersionsOpen(!versionsOpen)}>
            Indices précédents
          </Button>
        ) : null}
        {manager ? (
          <>
            {bound && needsReading(last) && !reading ? (
              <Button type="button" variant="ghost" className="is-small" disabled={busy !== undefined} onClick={() => void onRead(view)}>
                {readingLabel}
              </Button>
            ) : null}
            <Button type="button" variant="ghost" className="is-small" disabled={busy !== undefined} onClick={() => setDialog({ kind: 'correct', view, section: { code: document.section, label: slot.section.label, kind: 'document' } })}>
              Corriger
            </Button>
            <Button type="button" variant="ghost" className="is-small" disabled={busy !== undefined} onClick={() => void onImport(poste, slot)}>
              Nouvel indice
            </Button>
            <Button type="button" variant="ghost" className="is-small is-danger" disabled={busy !== undefined} onClick={() => setDialog({ kind: 'delete', view, sectionLabel: slot.section.label })}>
              Supprimer définitivement
            </Button>
          </>
        ) : null}
      </div>
      {versionsOpen ? (
        <ol className="management-versions">
          {[...document.versions].reverse().map((version) => (
            <li key={version.id}>
              {version.indice || '—'} · {version.name} · {dateText(version.date)} · {version.uploadedByName}
            </li>
          ))}
        </ol>
      ) : null}
      {inventory && result ? (
        <InventoryDialog
          title={title}
          summary={inventorySummary(result.raw, slips.length, result.anomalies.length).replace(/^Inventaire · /u, '')}
          raw={result.raw}
          anomalies={result.anomalies}
          onPage={(page) => setDialog({ kind: 'preview', title: document.title, version: last, page })}
          onClose={() => setInventory(false)}
        />
      ) : null}
    </div>
  );
}

const arrayOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function inventorySummary(raw: Record<string, unknown>, slips: number, anomalies: number): string {
  const pages = typeof raw.pages === 'number' ? raw.pages : 0;
  const gardes = rows(raw.gardes);
  const documents = gardes.filter((garde) => garde.nature === 'document').length;
  const folios = rows(raw.folios).reduce((count, entry) => count + arrayOf(entry.pages).length, 0);
  const families = raw.familles && typeof raw.familles === 'object' ? (raw.familles as Record<string, unknown>) : {};
  const bsp = typeof families.bspCount === 'number' && families.bspCount > 0 ? ` · ${families.bspCount} BSP` : '';
  return `Inventaire · ${pages} p. · ${slips} bord. · ${documents} doc. · ${counted(folios, 'folio')}${bsp} · ${counted(anomalies, 'écart')}`;
}

const NATURES = [
  { key: '', label: 'Tout' },
  { key: 'repertoire', label: 'Répertoire' },
  { key: 'bordereau', label: 'Bordereau' },
  { key: 'document', label: 'Document' },
];

function InventoryDialog({ title, summary, raw, anomalies, onPage, onClose }: { title: string; summary: string; raw: Record<string, unknown>; anomalies: string[]; onPage: (page: number) => void; onClose: () => void }) {
  const [nature, setNature] = useState('');
  const gardes = rows(raw.gardes).filter((garde) => !nature || garde.nature === nature);
  const facts: [string, string][] = [
    ['Codification', text(raw.codification)],
    ['Opération', text(raw.operation)],
    ['Ligne', text(raw.ligne) !== text(raw.operation) ? text(raw.ligne) : ''],
    ['Installation', text(raw.installation)],
    ['N° du dossier', text(raw.dossier)],
  ];
  const zones = raw.zones;
  const noZones = zones === false || zones === null || (Array.isArray(zones) && zones.length === 0);
  return (
    <Modal label="Inventaire de la collection" onEscape={onClose} wide>
      <h2>Inventaire de la collection</h2>
      <p className="muted">{title}</p>
      <p>{summary}</p>
      <dl className="input-data-facts">
        {facts
          .filter(([, value]) => value)
          .map(([label, value]) => (
            <Fragment key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </Fragment>
          ))}
      </dl>
      {noZones ? <p className="notice">Texte lu sans zones localisées : la position des repères sur les plans n’est pas disponible.</p> : null}
      {anomalies.length > 0 ? (
        <div>
          <h3>
            {anomalies.length} {plural(anomalies.length, 'écart')} à vérifier
          </h3>
          <ul>
            {anomalies.map((anomaly, index) => (
              <li key={index}>{anomaly}</li>
            ))}
          </ul>
        </div>
      ) : null}
      <div className="management-tabs" role="tablist" aria-label="Nature">
        {NATURES.map((entry) => (
          <button key={entry.key} type="button" role="tab" aria-selected={nature === entry.key} onClick={() => setNature(entry.key)}>
            {entry.label}
          </button>
        ))}
      </div>
      {gardes.map((garde, index) => {
        const pages = arrayOf(garde.pages).filter((page): page is number => typeof page === 'number');
        return (
          <div key={index} className="input-data-garde">
            <p>
              <strong>{text(garde.code)}</strong> {text(garde.titre)} <span className="muted">{text(garde.nature)}</span>
              {text(garde.indice) ? ` · ind. ${text(garde.indice)}` : ''} {text(garde.date) ? dateText(text(garde.date)) : ''}
              {pages[0] ? (
                <Button type="button" variant="ghost" className="is-small" onClick={() => onPage(pages[0])}>
                  Page {pages[0]}
                </Button>
              ) : null}
            </p>
            {rows(garde.lignes).length > 0 ? (
              <table className="management-table">
                <thead>
                  <tr>
                    <th>{garde.nature === 'document' ? 'Folio' : 'N°'}</th>
                    <th>Désignation</th>
                    <th>Indice</th>
                    <th>Page</th>
                  </tr>
                </thead>
                <tbody>
                  {rows(garde.lignes).map((line, at) => (
                    <tr key={at}>
                      <td>{text(line.code)}</td>
                      <td>{text(line.designation)}</td>
                      <td>{text(line.marque)}</td>
                      <td>
                        {typeof line.page === 'number' ? (
                          <Button type="button" variant="ghost" className="is-small" onClick={() => onPage(line.page as number)}>
                            {line.page}
                          </Button>
                        ) : (
                          '—'
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            ) : null}
          </div>
        );
      })}
      <div className="row is-end">
        <Button type="button" variant="outline" onClick={onClose}>
          Fermer
        </Button>
      </div>
    </Modal>
  );
}
