// Field mode's mission screen, fiche screen and reserve sheet: the agent
// points his fiches point by point on a phone, records reserves and
// transmits; every entry goes through `mission_saisie_save`.

import { useEffect, useState } from 'react';
import { updateNs1Once } from '../ns1/ns1Refresh';
import { surveyFamily } from '../notebook/material/materialRules';
import { materialOf } from '../notebook/material/rows';
import { confirmDialog } from '../components/confirmDialog';
import { errorText } from '../api/errorText';
import { AlertTriangleIcon, ArrowLeftIcon, CalendarIcon, CheckIcon } from '../components/icons';
import { givePointing, pointCell, takeBackPointing, typeMeasure, type InstallationRow, type Stamp } from '../lib/pointing';
import { catalogueOf } from '../notebook/fiches/catalogue';
import { operationsOf, type Fiche, type Notebook, type Operation, type Reserve } from '../notebook/model';
import { newShortId } from '../notebook/words';
import { ReservePhotos } from '../notebook/reserves/ReservePhotos';
import { workingCopy } from './EntryForm';
import { FieldSurvey } from './FieldSurvey';
import { mayLeave, useEntrySaver } from './entrySaver';
import { fieldStatus, ficheTitle, type FieldRow } from './fieldWork';
import { buildEntry } from './merge';
import { transmissionNeedsReason, transmissionRecap, type TargetLine } from './MissionDialogs';
import { missionsClient, type ListedMission, type MissionListing, type Target } from '../api/missions';
import { slotText, targetLabel } from './labels';
import { markedNumber, PROVISIONAL_BASE, reserveLabel } from './reserveMarks';
import { entryOf, isOpen, isValidated, openTargets, targetKey, targetProgress, toRework } from './rules';

export const FIELD_SAVE_DELAY_MS = 600;

/** The missions taken over on this device since the application started. */
export const takenOver = new Set<string>();

const CODES = [
  ['C', 'Conforme'],
  ['NA', 'Non applicable'],
  ['R', 'Réserve'],
  ['NC', 'Non conforme'],
] as const;

export type FieldContext = { row: FieldRow; listing: MissionListing; notebook: Notebook; online: boolean };

const fillable = (listed: ListedMission) => listed.active && listed.mission.state === 'attribuee' && (!listed.heldElsewhere || takenOver.has(listed.id));

function targetState(target: Target, listed: ListedMission, notebook: Notebook, listing: MissionListing): string {
  if (target.withdrawn) return 'Retirée';
  if (isValidated(target)) return 'Validée';
  if (listed.mission.state === 'transmise') return listed.unsent ? 'Envoi en attente' : 'Transmise';
  if (target.review) return 'À reprendre';
  const progress = targetProgress(target, notebook, entryOf(listing.saisies, listed.id, target));
  return progress.total > 0 && progress.done === progress.total ? 'Complète' : 'À faire';
}

export function FieldMission(props: { context: FieldContext; openTarget?: Target; onBack: () => void; onOpen: (target: Target) => void; onChanged: () => void }) {
  const { context, onBack, onOpen, onChanged } = props;
  const { row, listing, notebook, online } = context;
  const { listed } = row;
  const { mission } = listed;
  const [error, setError] = useState('');
  const [transmitting, setTransmitting] = useState(false);
  const [motif, setMotif] = useState('');
  const [, setTaken] = useState(0);
  const here = mission.targets.filter((target) => target.cahierId === row.cahierId);
  const pending = here.filter((target) => entryOf(listing.saisies, listed.id, target)?.unsent).length + (listed.unsent ? 1 : 0);
  const status = fieldStatus(listed, listing);
  const lines: TargetLine[] = openTargets(mission)
    .filter((target) => target.cahierId === row.cahierId)
    .map((target) => {
      const entry = entryOf(listing.saisies, listed.id, target);
      return { target, label: targetLabel(target, notebook), progress: targetProgress(target, notebook, entry), entry };
    });
  const needed = transmissionNeedsReason(lines);

  const takeOver = async () => {
    const confirmed = await confirmDialog({ title: 'Reprendre cette mission sur cet appareil ?', message: 'Les saisies non envoyées de l’autre appareil seront refusées.', confirm: 'Reprendre' });
    if (!confirmed) return;
    takenOver.add(listed.id);
    setTaken((n) => n + 1);
  };
  const acknowledge = () =>
    missionsClient.acknowledge(row.projectId, listed.id).then(
      () => window.dispatchEvent(new Event('corvantile-business-changed')),
      (failure) => setError(errorText(failure)),
    );
  const transmit = () =>
    missionsClient.transmit(row.projectId, listed.id, motif.trim()).then(
      () => {
        setTransmitting(false);
        onChanged();
      },
      (failure) => setError(errorText(failure)),
    );

  return (
    <section className="field-screen" aria-label={`Mission n° ${mission.number}`}>
      <header className="field-screen-head">
        <button type="button" className="button button-outline field-back" data-terrain-back="" onClick={onBack}>
          <ArrowLeftIcon size={16} /> Retour à mon travail
        </button>
        <span className="mission-muted">
          {row.projectName} · {row.notebookTitle}
        </span>
        <h2>Mission n° {mission.number}</h2>
        {row.event ? (
          <span className="field-row-slot">
            <CalendarIcon size={14} /> {slotText(row.event, false)}
          </span>
        ) : null}
        <span className={`field-chip is-${status.tone}`}>{status.label}</span>
      </header>
      <p className="field-sync">{online ? (pending > 0 ? `${pending} envoi${pending > 1 ? 's' : ''} en cours` : 'À jour') : pending > 0 ? `Hors ligne — ${pending} envoi${pending > 1 ? 's' : ''} en attente` : 'Hors ligne'}</p>
      {error ? <p className="mission-alert">{error}</p> : null}
      {listed.syncError ? (
        <p className="mission-alert">
          <AlertTriangleIcon size={14} /> Refusé par le serveur : {listed.syncError}{' '}
          {listed.active ? (
            <button type="button" className="mission-link" onClick={() => void acknowledge()}>
              Compris
            </button>
          ) : null}
        </p>
      ) : null}
      {listed.heldElsewhere && !takenOver.has(listed.id) && listed.active && mission.state === 'attribuee' ? (
        <div className="cvt-banner" data-tone="warning">
          <strong> Ouverte sur un autre appareil</strong>
          <p>Vous la lisez seulement ici. Si vous la reprenez sur cet appareil, les saisies que l’autre n’a pas encore envoyées seront refusées.</p>
          <button type="button" className="button button-outline" onClick={() => void takeOver()}>
            Reprendre sur cet appareil
          </button>
        </div>
      ) : null}
      {mission.instructions ? (
        <div className="field-instructions">
          <strong>Consigne</strong>
          <p>{mission.instructions}</p>
        </div>
      ) : null}
      {mission.state === 'transmise' ? (
        listed.unsent ? (
          <div className="cvt-banner" data-tone="info">
            <strong> Transmission en attente de réseau</strong>
            <p>Elle partira toute seule dès que l’appareil aura du réseau. Rien n’est perdu.</p>
          </div>
        ) : (
          <div className="cvt-banner" data-tone="success">
            <strong> Transmise au responsable</strong>
            <p>Tout est bien arrivé. Il lui reste à valider : vous ne modifiez plus ces fiches, sauf s’il vous en renvoie une.</p>
          </div>
        )
      ) : null}
      <ul className="field-targets">
        {here.map((target) => {
          const entry = entryOf(listing.saisies, listed.id, target);
          const fiche = notebook.fiches.find((candidate) => candidate.id === target.fiche);
          const progress = targetProgress(target, notebook, entry);
          const state = targetState(target, listed, notebook, listing);
          const full = ['Complète', 'Validée', 'Transmise', 'Envoi en attente'].includes(state);
          const percent = progress.total > 0 ? Math.round((100 * progress.done) / progress.total) : 0;
          const body = (
            <>
              <strong>{targetLabel(target, notebook)}</strong>
              <span className="mission-muted">
                {fiche?.templateTitle ?? ''}
                {progress.total > 0 ? ` · ${progress.done}/${progress.total} points` : ''}
                {entry?.unsent ? ' · à envoyer' : ''}
              </span>
              {toRework(target, mission) ? <span className="mission-alert">À reprendre — {target.review?.reason}</span> : null}
              {target.withdrawn ? (
                <span className="mission-muted">
                  Retirée par {target.withdrawn.byName}
                  {target.withdrawn.reason ? ` — ${target.withdrawn.reason}` : ''}
                </span>
              ) : null}
              {entry?.syncError ? <span className="mission-alert">Saisie refusée : {entry.syncError}</span> : null}
              <span className={`field-progress${full ? ' is-full' : ''}`} aria-hidden="true">
                <span style={{ width: `${full ? 100 : percent}%` }} />
              </span>
              <span className="mission-chip">{state}</span>
            </>
          );
          return (
            <li key={targetKey(target)}>
              {fiche && !target.withdrawn ? (
                <button type="button" className="field-target" aria-current={props.openTarget && targetKey(props.openTarget) === targetKey(target) ? 'true' : undefined} onClick={() => onOpen(target)}>
                  {body}
                </button>
              ) : (
                <div className="field-target">{body}</div>
              )}
            </li>
          );
        })}
      </ul>
      {mission.state === 'attribuee' && fillable(listed) ? (
        <button type="button" className="button button-primary field-bottom" onClick={() => setTransmitting(true)}>
          <CheckIcon size={16} /> Terminer et transmettre
        </button>
      ) : null}
      {transmitting ? (
        <div className="field-sheet" role="dialog" aria-label="Terminer et transmettre">
          <h3>Terminer et transmettre</h3>
          <p>Après la transmission, vous ne modifiez plus ces fiches, sauf si le responsable vous les renvoie. Sans réseau, l’envoi part dès qu’il revient.</p>
          <ul className="mission-recap">
            {lines.map((line) => (
              <li key={targetKey(line.target)}>
                <strong>{line.label}</strong> <span className="mission-muted">{transmissionRecap(line, (left) => `${left} point(s) à faire`)}</span>
              </li>
            ))}
          </ul>
          {needed ? (
            <label className="cvt-field cvt-field-wide">
              <span className="cvt-field-label">Tout n’est pas rempli : indiquez pourquoi</span>
              <textarea className="cvt-input" rows={2} maxLength={500} placeholder="Ex. : armoire consignée, accès impossible" value={motif} onChange={(event) => setMotif(event.target.value)} />
            </label>
          ) : null}
          <div className="field-sheet-actions">
            <button type="button" className="button button-outline" data-terrain-back="" onClick={() => setTransmitting(false)}>
              Continuer à remplir
            </button>
            <button type="button" className="button button-primary" disabled={needed && !motif.trim()} onClick={() => void transmit()}>
              Transmettre
            </button>
          </div>
        </div>
      ) : null}
    </section>
  );
}

type Point = { operation: Operation; row?: InstallationRow };

/** The value of a point: the record's, or the installation cell's. */
const valueOf = (fiche: Fiche, point: Point) => (point.row ? (point.row.cells?.[point.operation.id] ?? '') : (fiche.records?.[point.operation.id]?.value ?? ''));

/** The provisional reserves that no point of the fiche cites any more. */
function dropUncited(copy: Notebook, ficheId: string) {
  const fiche = copy.fiches.find((candidate) => candidate.id === ficheId);
  if (!fiche) return;
  const cited = new Set(
    [...Object.values(fiche.records ?? {}).map((record) => record.value), ...(fiche.installations ?? []).flatMap((row) => Object.values(row.cells ?? {}))].map(markedNumber),
  );
  copy.reserves = copy.reserves.filter((reserve) => reserve.number <= PROVISIONAL_BASE || cited.has(reserve.number));
}

/** `openProcedure`: opens the published procedure of a code; absent for a user without the procedures right. */
export function FieldFiche(props: {
  context: FieldContext;
  target: Target;
  stamp: () => Stamp;
  openProcedure?: (code: string) => void;
  onBack: () => void;
  onSaved: () => void;
}) {
  const { context, target, stamp } = props;
  const { row, listing, notebook, online } = context;
  const { listed } = row;
  const entry = entryOf(listing.saisies, listed.id, target);
  const source = entry?.saisie.fiche ?? notebook.fiches.find((fiche) => fiche.id === target.fiche);
  const canFill = isOpen(target) && fillable(listed);
  const send = async (copy: Notebook) => {
    const edited = copy.fiches[0];
    const fiche = target.installation === undefined || !source ? edited : { ...edited, installations: (source.installations ?? []).map((candidate) => edited.installations?.find((row) => row.id === candidate.id) ?? candidate) };
    const built = buildEntry({ fiches: [fiche], reserves: copy.reserves }, notebook.reserves, target.fiche);
    await missionsClient.saveSaisie(row.projectId, { missionId: listed.id, cahierId: target.cahierId, installation: target.installation, ...built, takeover: takenOver.has(listed.id) });
    props.onSaved();
  };
  const saver = useEntrySaver(workingCopy(notebook, target, entry), send, FIELD_SAVE_DELAY_MS);
  const [tab, setTab] = useState(0);
  const relaySurvey = source?.kind === 'releve' && surveyFamily(source) === 'Relais NS1';
  useEffect(() => {
    if (canFill && online && relaySurvey) void updateNs1Once();
  }, [canFill, online, relaySurvey]);
  const [sheet, setSheet] = useState<Point | null>(null);
  const working = saver.working;
  const fiche = working?.fiches[0];
  if (!working || !fiche) return <p className="mission-muted">Fiche supprimée du cahier</p>;

  const generic = fiche.kind === 'group' ? notebook.generics.find((candidate) => candidate.id === fiche.genericId) : undefined;
  const operations = operationsOf(generic ?? fiche);
  const rows = fiche.kind === 'group' ? (fiche.installations ?? []) : [];
  const rowAt = rows[Math.min(tab, Math.max(0, rows.length - 1))];
  const filled = (point: Point) => valueOf(fiche, point) !== '';
  const points = operations.map((operation) => ({ operation, row: rowAt }));
  const done = points.filter(filled).length;
  const signedElsewhere = (point: Point) => {
    const signer = point.row ? point.row.signedBy : fiche.records?.[point.operation.id]?.signedBy;
    return Boolean(signer) && signer !== listing.me && filled(point);
  };
  const firstOpen = points.find((point) => point.operation.applicable !== false && !filled(point) && !signedElsewhere(point));

  /** Writes a point (null clears it), after `edit` of the copy, stamped; provisional reserves no point cites go. */
  const write = (point: Point, value: string | null, edit?: (copy: Notebook) => void) =>
    saver.change((copy) => {
      edit?.(copy);
      const target = copy.fiches[0];
      if (point.row) {
        target.installations = (target.installations ?? []).map((candidate) => (candidate.id === point.row!.id ? pointCell(candidate, point.operation.id, value, stamp()) : candidate));
      } else if (value === null) {
        target.records = takeBackPointing(target.records ?? {}, point.operation.id);
      } else {
        target.records = givePointing(target.records ?? {}, point.operation.id, value, stamp());
      }
      dropUncited(copy, target.id);
    });
  const press = (point: Point, code: string) => {
    const current = valueOf(fiche, point);
    const pressed = markedNumber(current) !== undefined ? 'R' : current;
    if (code === 'R') setSheet(point);
    else write(point, pressed === code ? null : code);
  };

  const readOnly = !canFill
    ? target.withdrawn
      ? 'Cette fiche vous a été retirée.'
      : isValidated(target)
        ? 'Cette fiche est validée.'
        : listed.mission.state === 'transmise'
          ? 'La mission est transmise.'
          : listed.heldElsewhere
            ? 'Cette mission est ouverte sur un autre de vos appareils. Reprenez-la depuis l’écran de la mission pour la remplir ici.'
            : ''
    : '';
  const saveLine = { failed: ' Non enregistré', dirty: ' Enregistrement…', saving: ' Enregistrement…', saved: online ? ' Enregistré' : ' Hors ligne — enregistré sur l’appareil', idle: '' }[saver.state];
  const leave = async () => {
    if (await mayLeave(saver)) props.onBack();
  };
  const procedure = catalogueOf(notebook).fiches.find((entry) => entry.number === fiche.template)?.procedure;
  const openProcedure = props.openProcedure;
  const readProcedure = async () => {
    if (procedure && openProcedure && (await mayLeave(saver))) openProcedure(procedure);
  };
  const cited = (point: Point) => {
    const number = markedNumber(valueOf(fiche, point));
    return number === undefined ? undefined : working.reserves.find((reserve) => reserve.number === number);
  };
  let counter = 0;

  return (
    <section className="field-screen" aria-label={`Fiche ${targetLabel(target, notebook)}`}>
      <header className="field-screen-head">
        <button type="button" className="button button-outline field-back" data-terrain-back="" onClick={() => void leave()}>
          <ArrowLeftIcon size={16} /> Retour à la mission
        </button>
        <h2>
          Mission n° {listed.mission.number} · {fiche.templateTitle}
        </h2>
        <span className="mission-muted">
          {targetLabel(target, notebook)} · {ficheTitle(fiche)}
        </span>
        <span className={`field-chip${done === operations.length && operations.length > 0 ? ' is-ok' : ''}`}>
          {fiche.kind === 'releve' ? materialOf(fiche).length : `${done}/${operations.length}`}
        </span>
        {procedure && openProcedure ? (
          <button type="button" className="button button-outline field-procedure" title={`Mode opératoire ${procedure}`} onClick={() => void readProcedure()}>
            Ouvrir le mode opératoire
          </button>
        ) : null}
      </header>
      {canFill && saveLine ? <p className="field-sync">{saveLine}</p> : null}
      {saver.error ? <p className="mission-alert">{saver.error}</p> : null}
      {readOnly ? (
        <p className="cvt-banner" data-tone="info">
          <strong> Lecture seule</strong> {readOnly}
        </p>
      ) : null}
      {toRework(target, listed.mission) ? (
        <p className="cvt-banner" data-tone="warning">
           À reprendre — {target.review?.reason} ({target.review?.byName})
        </p>
      ) : null}
      {rows.length > 1 ? (
        <div className="field-tabs" role="tablist" aria-label="Installations">
          {rows.map((candidate, index) => (
            <button key={candidate.id} type="button" role="tab" aria-selected={index === tab} onClick={() => setTab(index)}>
              {candidate.label.trim() || 'Sans nom'} {operations.filter((operation) => (candidate.cells?.[operation.id] ?? '') !== '').length}/{operations.length}
            </button>
          ))}
        </div>
      ) : null}
      {fiche.kind === 'releve' ? <FieldSurvey fiche={fiche} canFill={canFill} online={online} projectId={row.projectId} change={saver.change} /> : null}
      <ol className="field-points">
        {points.map((point) => {
          counter += 1;
          const value = valueOf(fiche, point);
          const locked = !canFill || signedElsewhere(point);
          const reserve = cited(point);
          return (
            <li key={point.operation.id} className={point === firstOpen ? 'is-next' : undefined} aria-label={`${counter}. ${point.operation.label}`}>
              <span className="field-point-label">
                {counter}. {point.operation.label}
              </span>
              {point.operation.tolerance ? <span className="mission-muted">Tolérance : {point.operation.tolerance}</span> : null}
              {point.operation.applicable === false ? (
                <span className="mission-muted">Non applicable (rayée à la préparation)</span>
              ) : (
                <>
                  {point.operation.value && !point.row ? (
                    <input
                      className="cvt-input"
                      aria-label="Valeur relevée"
                      placeholder="Valeur relevée"
                      disabled={locked}
                      value={fiche.records?.[point.operation.id]?.measure ?? ''}
                      onChange={(event) =>
                        saver.change((copy) => {
                          copy.fiches[0].records = typeMeasure(copy.fiches[0].records ?? {}, point.operation.id, event.target.value, stamp());
                        })
                      }
                    />
                  ) : null}
                  <div className="field-codes" role="group" aria-label={`Pointage ${counter}`}>
                    {CODES.map(([code, title]) => {
                      const pressed = code === 'R' ? markedNumber(value) !== undefined : value === code;
                      return (
                        <button key={code} type="button" title={title} aria-pressed={pressed} disabled={locked} onClick={() => press(point, code)}>
                          {code === 'R' && reserve ? reserveLabel(reserve.number) : code}
                        </button>
                      );
                    })}
                  </div>
                  {signedElsewhere(point) ? <span className="mission-muted"> Déjà pointé par un autre agent</span> : null}
                  {reserve ? (
                    <div className="field-point-reserve">
                      <span>
                        {reserveLabel(reserve.number)} · {reserve.identification.trim() || 'Sans identification'}
                        {reserve.blocking === true ? ' · Bloquant' : reserve.blocking === false ? ' · Non bloquant' : ''}
                      </span>
                      <ReservePhotos
                        cahierId={target.cahierId}
                        reserveId={reserve.id}
                        photos={reserve.photos ?? []}
                        editable={!locked && reserve.number > PROVISIONAL_BASE}
                        onBeforeAdd={saver.save}
                        onAdded={(photo) => saver.change((copy) => void (copy.reserves.find((item) => item.id === reserve.id)!.photos = [...(reserve.photos ?? []), photo]))}
                        onAnnotated={(replaced, photo) =>
                          saver.change((copy) => void (copy.reserves.find((item) => item.id === reserve.id)!.photos = reserve.photos.map((item) => (item.id === replaced ? photo : item))))
                        }
                        onRemove={(id) => saver.change((copy) => void (copy.reserves.find((item) => item.id === reserve.id)!.photos = reserve.photos.filter((item) => item.id !== id)))}
                      />
                    </div>
                  ) : null}
                </>
              )}
            </li>
          );
        })}
      </ol>
      {target.installation === undefined && fiche.kind !== 'releve' ? (
        <label className="cvt-field cvt-field-wide">
          <span className="cvt-field-label">Observations</span>
          <textarea
            className="cvt-input"
            rows={3}
            disabled={!canFill}
            placeholder="Remarques, écarts qui subsistent…"
            value={String(fiche.observations ?? '')}
            onChange={(event) => saver.change((copy) => void (copy.fiches[0].observations = event.target.value))}
          />
        </label>
      ) : null}
      <button type="button" className="button button-primary field-bottom" onClick={() => void leave()}>
        {canFill ? ' Enregistrer et revenir' : ' Revenir'}
      </button>
      {sheet ? (
        <ReserveSheet
          point={sheet}
          notebook={working}
          reserve={cited(sheet)}
          onClose={() => setSheet(null)}
          onWrite={(value, edit) => {
            setSheet(null);
            write(sheet, value, edit);
          }}
          onEdit={(edit) => {
            setSheet(null);
            saver.change(edit);
          }}
        />
      ) : null}
    </section>
  );
}

type Severity = 'blocking' | 'minor' | 'unknown';
const blockingOf = (severity: Severity) => (severity === 'blocking' ? true : severity === 'minor' ? false : undefined);
const severityOf = (reserve?: Reserve): Severity => (reserve?.blocking === true ? 'blocking' : reserve?.blocking === false ? 'minor' : 'unknown');

/** What the agent sees of a reserve: its text and its severity. */
function Finding(props: { label: string; placeholder?: string; text: string; onText: (text: string) => void; severity: Severity; onSeverity: (severity: Severity) => void }) {
  return (
    <>
      <label className="cvt-field cvt-field-wide">
        <span className="cvt-field-label">{props.label}</span>
        <textarea className="cvt-input" rows={3} maxLength={2000} placeholder={props.placeholder} value={props.text} onChange={(event) => props.onText(event.target.value)} />
      </label>
      <SeverityChoice value={props.severity} onChange={props.onSeverity} />
    </>
  );
}

function SeverityChoice({ value, onChange }: { value: Severity; onChange: (value: Severity) => void }) {
  return (
    <div className="field-severity" role="radiogroup" aria-label="Gravité">
      {(
        [
          ['blocking', 'Bloquant'],
          ['minor', 'Non bloquant'],
          ['unknown', 'À qualifier'],
        ] as const
      ).map(([id, label]) => (
        <label key={id}>
          <input type="radio" checked={value === id} onChange={() => onChange(id)} /> {label}
        </label>
      ))}
    </div>
  );
}

/** The reserve sheet of a point: a new reserve, an open one cited, or the cited one edited or taken off. */
function ReserveSheet(props: {
  point: Point;
  notebook: Notebook;
  reserve?: Reserve;
  onClose: () => void;
  onWrite: (value: string | null, edit?: (copy: Notebook) => void) => void;
  onEdit: (edit: (copy: Notebook) => void) => void;
}) {
  const { point, notebook, reserve } = props;
  const [text, setText] = useState(reserve?.identification ?? '');
  const [severity, setSeverity] = useState<Severity>(severityOf(reserve));
  const label = point.row ? `${point.row.label.trim() || 'Sans nom'} — ${point.operation.label}` : point.operation.label;
  const provisional = reserve !== undefined && reserve.number > PROVISIONAL_BASE;
  const open = notebook.reserves.filter((candidate) => !candidate.lift);
  const create = () => {
    const number = Math.max(PROVISIONAL_BASE, ...notebook.reserves.map((candidate) => candidate.number)) + 1;
    const blocking = blockingOf(severity);
    const made: Reserve = { id: newShortId(), number, identification: text.trim(), observations: '', ...(blocking === undefined ? {} : { blocking }), photos: [] };
    props.onWrite(`R${number}`, (copy) => void copy.reserves.push(made));
  };
  return (
    <div className="field-sheet" role="dialog" aria-label={reserve ? `Réserve ${reserveLabel(reserve.number)}` : 'Réserve'}>
      <h3>{reserve ? `Réserve ${reserveLabel(reserve.number)}` : 'Réserve'}</h3>
      <p className="mission-muted">{label}</p>
      {!reserve ? (
        <>
          <Finding label="Nouvelle réserve : ce que vous constatez" placeholder="Ex. : fil dénudé au bornier 12" text={text} onText={setText} severity={severity} onSeverity={setSeverity} />
          <div className="field-sheet-actions">
            <button type="button" className="button button-outline" data-terrain-back="" onClick={props.onClose}>
              Annuler
            </button>
            <button type="button" className="button button-primary" disabled={!text.trim()} onClick={create}>
              Créer la réserve
            </button>
          </div>
          {open.length > 0 ? (
            <>
              <h4>Ou citer une réserve ouverte</h4>
              <ul className="field-cite">
                {open.map((candidate) => (
                  <li key={candidate.id}>
                    <button type="button" className="mission-link" onClick={() => props.onWrite(`R${candidate.number}`)}>
                      {reserveLabel(candidate.number)} · {candidate.identification.trim() || 'Sans identification'}
                    </button>
                  </li>
                ))}
              </ul>
            </>
          ) : null}
        </>
      ) : provisional ? (
        <>
          <Finding label="Ce que vous constatez" text={text} onText={setText} severity={severity} onSeverity={setSeverity} />
          <div className="field-sheet-actions">
            <button type="button" className="button button-outline" data-terrain-back="" onClick={props.onClose}>
              Fermer
            </button>
            <button
              type="button"
              className="button button-primary"
              onClick={() =>
                props.onEdit((copy) => {
                  const edited = copy.reserves.find((candidate) => candidate.id === reserve.id);
                  if (!edited) return;
                  edited.identification = text.trim();
                  const blocking = blockingOf(severity);
                  if (blocking === undefined) delete edited.blocking;
                  else edited.blocking = blocking;
                })
              }
            >
              Enregistrer
            </button>
          </div>
        </>
      ) : (
        <>
          <p>{reserve.identification}</p>
          <div className="field-sheet-actions">
            <button type="button" className="button button-outline" data-terrain-back="" onClick={props.onClose}>
              Fermer
            </button>
          </div>
        </>
      )}
      {reserve ? (
        <>
          <button type="button" className="mission-link" onClick={() => props.onWrite(null)}>
            Retirer la réserve de ce point
          </button>
          {provisional ? <p className="mission-muted">Retirée du dernier point qui la cite, la réserve et ses photos sont supprimées.</p> : null}
        </>
      ) : null}
    </div>
  );
}
