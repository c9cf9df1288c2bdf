// The editor of one anomaly sheet: its content while it is not sent, then the
// MOE's return, the closure or the cancellation. The native change rule has
// the last word on every save.

import { leaveEditors, useEditorGuard } from '../components/leaveGuard';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { anomalyClient, type AnomalySheet, type AnomalySheetView, type FaSignature } from '../api/anomaly';
import { cahierVtClient } from '../api/cahierVt';
import { projectsClient, type Project } from '../api/projects';
import { Button } from '../components/Button';
import { DatePicker } from '../components/DatePicker';
import { errorText } from '../api/errorText';
import { CloseIcon } from '../components/icons';
import { plural } from '../lib/text';
import { anomalySheetFile } from './documents';
import {
  emptyAcknowledgement,
  emptyClosure,
  emptyDecision,
  posteSuggestions,
  topUpPhotos,
  withReturn,
  type Poste,
} from './editorRules';
import { FaCombobox } from './FaCombobox';
import { projectNotebooks, reservePhotoIds } from './notebookData';
import {
  daysSince,
  dateDisplay,
  faRegister,
  faTitle,
  installationTypes,
  isFinalStatus,
  needsReminder,
  statusAfterSending,
  statusLabels,
  today,
} from './rules';
import { sendSheetDraft } from './sending';
import { useModalFocus } from '../components/modalFocus';
import { useScreenHeading } from '../components/screenFocus';

type Props = {
  project: Project;
  view: AnomalySheetView | null;
  draft: AnomalySheet | null;
  nextNumber: number;
  canManage: boolean;
  signer: FaSignature;
  onClose: () => void;
  onSaved: (view: AnomalySheetView) => void;
  reserveOpen?: boolean;
  onLiftReserve?: () => void;
};

const copy = (sheet: AnomalySheet): AnomalySheet => structuredClone(sheet);

/** The reserve's photos added to the sheet; the sheet unchanged on any failure. */
async function withReservePhotos(projectId: string, sheet: AnomalySheet): Promise<AnomalySheet> {
  if (!sheet.reserve || sheet.sent) return sheet;
  try {
    const ids = reservePhotoIds(await projectNotebooks(projectId), sheet.reserve.cahierId, sheet.reserve.reserveId);
    return ids ? { ...sheet, photos: topUpPhotos(sheet.photos, ids) } : sheet;
  } catch {
    return sheet;
  }
}

function Field({ label, id, children, wide }: { label: string; id: string; children: ReactNode; wide?: boolean }) {
  return (
    <div className={wide ? 'field is-wide' : 'field'}>
      <label htmlFor={id}>{label}</label>
      {children}
    </div>
  );
}

const STEPS = [
  { status: 'a_envoyer', label: 'À envoyer' },
  { status: 'envoyee', label: 'Envoyée' },
  { status: 'ar_moe', label: 'A/R MOE' },
  { status: 'cloturee', label: 'Clôturée' },
] as const;

export function AnomalySheetEditor({ project, view, draft, nextNumber, canManage, signer, onClose, onSaved, reserveOpen, onLiftReserve }: Props) {
  const screenHeading = useScreenHeading();
  const [saved, setSaved] = useState<AnomalySheetView | null>(view);
  const [working, setWorking] = useState<AnomalySheet>(() => copy(view?.fa ?? draft!));
  const [acknowledged, setAcknowledged] = useState<FaSignature>(() => view?.fa.acknowledged ?? emptyAcknowledgement());
  const [decision, setDecision] = useState(() => view?.fa.decision ?? emptyDecision());
  const [closure, setClosure] = useState(() => view?.fa.closure ?? emptyClosure(signer));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [note, setNote] = useState('');
  const [postes, setPostes] = useState<Poste[]>([]);
  const [images, setImages] = useState<Record<string, string>>({});
  const [cancelling, setCancelling] = useState(false);
  const [closing, setClosing] = useState(false);
  const [pendingSent, setPendingSent] = useState<AnomalySheet | null>(null);
  const opened = useRef(false);
  // The entries as last stored (or as opened): anything else is unsaved.
  const [stored, setStored] = useState(() => entriesText(working, acknowledged, decision));

  const savedSheet = saved?.fa ?? null;
  const sent = Boolean(savedSheet?.sent);
  const final = savedSheet ? isFinalStatus(savedSheet.status) : false;
  const contentEditable = canManage && !sent && !final && !busy;
  const returnEditable = canManage && sent && !final && !busy;
  const status = savedSheet?.status ?? 'a_envoyer';
  const register = faRegister(working);
  const title = faTitle({ origin: working.origin, number: working.number || nextNumber });
  const complete = Boolean(working.subject.trim() && working.poste.trim());

  const set = <K extends keyof AnomalySheet>(key: K, value: AnomalySheet[K]) => setWorking((current) => ({ ...current, [key]: value }));

  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    const start = working;
    if (canManage && !start.sent && !(savedSheet && isFinalStatus(savedSheet.status)))
      void withReservePhotos(project.id, start).then((topped) => {
        const added = topped.photos.length - start.photos.length;
        if (added <= 0) return;
        setWorking((current) => ({ ...current, photos: topUpPhotos(current.photos, topped.photos) }));
        setNote(`${added} nouvelle(s) photo(s) de la réserve ajoutée(s) à la FA.`);
      });
    projectsClient
      .records(project.id)
      .then((records) => {
        const found = posteSuggestions(records);
        setPostes(found);
        if (found.length === 1 && !start.sent)
          setWorking((current) => (current.poste.trim() ? current : { ...current, poste: found[0].name }));
      })
      .catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    for (const id of working.photos) {
      if (images[id] !== undefined) continue;
      cahierVtClient.photo(id)
        .then((data) => setImages((current) => ({ ...current, [id]: data ?? '' })))
        .catch(() => setImages((current) => ({ ...current, [id]: '' })));
    }
  }, [working.photos, images]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !pendingSent && !closing && !event.defaultPrevented) leaveEditors(onClose);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose, pendingSent, closing]);

  const save = async (sheet: AnomalySheet): Promise<AnomalySheetView | null> => {
    setBusy(true);
    setError('');
    setNote('');
    try {
      const answer = await anomalyClient.save(project.id, saved?.id ?? null, saved?.revision ?? 0, sheet);
      setSaved(answer);
      setWorking(copy(answer.fa));
      setAcknowledged(answer.fa.acknowledged ?? emptyAcknowledgement());
      setDecision(answer.fa.decision ?? emptyDecision());
      setClosure(answer.fa.closure ?? emptyClosure(signer));
      setStored(entriesText(copy(answer.fa), answer.fa.acknowledged ?? emptyAcknowledgement(), answer.fa.decision ?? emptyDecision()));
      onSaved(answer);
      return answer;
    } catch (failure) {
      setError(errorText(failure));
      return null;
    } finally {
      setBusy(false);
    }
  };

  // A call that saves nothing: busy meanwhile, its refusal on the error line.
  const attempt = async (work: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const sendToMoe = async () => {
    const topped = await withReservePhotos(project.id, working);
    let target = saved;
    if (!target || JSON.stringify(target.fa) !== JSON.stringify(topped)) target = await save(topped);
    const view = target;
    if (view) await attempt(async () => setPendingSent(await sendSheetDraft(project, view, signer)));
  };
  const remind = async () => {
    const view = saved;
    if (view) await attempt(async () => void (await sendSheetDraft(project, view, signer)));
  };
  const confirmSent = async () => {
    if (!pendingSent) return;
    if (await save({ ...pendingSent, status: statusAfterSending(pendingSent) })) setPendingSent(null);
  };
  const saveReturn = () => void save(withReturn(working, { acknowledged, decision }));
  const leaveEditor = useEditorGuard({
    unsaved: canManage && entriesText(working, acknowledged, decision) !== stored,
    message: 'Les modifications de cette fiche seront perdues.',
    save: contentEditable ? () => save(working) : returnEditable ? () => save(withReturn(working, { acknowledged, decision })) : undefined,
  });
  const leave = () => leaveEditor(onClose);
  const askClosing = () => {
    if (!closure.observation.trim() || !closure.signature.date) setError('Pour clôturer : observation et date de clôture.');
    else {
      setError('');
      setClosing(true);
    }
  };
  const close = async () => {
    setClosing(false);
    const signature = { ...closure.signature, name: closure.signature.name.trim() || signer.name, function: closure.signature.function || signer.function };
    await save({ ...withReturn(working, { acknowledged, decision }), status: 'cloturee', closure: { ...closure, signature } });
  };
  const confirmCancel = async () => {
    if (!working.cancelReason.trim()) {
      setError('Indiquez le motif d’annulation.');
      return;
    }
    if (await save({ ...working, status: 'annulee' })) setCancelling(false);
  };
  const savePdf = async () => {
    const view = saved;
    if (!view) return;
    await attempt(async () => {
      const file = await anomalySheetFile(project, view.fa);
      const path = await anomalyClient.savePdf(view.id, file.bytes, file.name);
      if (path) setNote(`PDF enregistré : ${path}`);
    });
  };

  const reserve = working.reserve;
  const headLine = [project.number, working.poste, working.installationName].filter((part) => part.trim()).join(' · ') + (reserve ? ` · réserve R${reserve.reserveNumber}` : '');
  const centres = postes.find((poste) => poste.name === working.poste.trim())?.centres ?? [];
  const stepIndex = STEPS.findIndex((step) => step.status === status);
  // Every step shows its date once set, even after the status: a reprise closed before it is sent shows its closure date.
  const stepDates = [savedSheet?.createdAt.slice(0, 10), savedSheet?.sent?.date, savedSheet?.acknowledged?.date, savedSheet?.closure?.signature.date];
  const reminderDays = savedSheet && needsReminder(savedSheet) ? daysSince(savedSheet.sent?.date) : undefined;
  const photoCount = working.photos.length;
  const closingDialog = useModalFocus({ onEscape: () => setClosing(false) });
  const sentDialog = useModalFocus({ onEscape: busy ? null : () => setPendingSent(null) });

  return (
    <div className="anomaly-editor stack" role="dialog" aria-modal="false" aria-labelledby="fa-editor-title">
      <header className="card fa-editor-header">
        <span className="fa-badge">{title}</span>
        <div className="fa-editor-heading">
          <h1 {...screenHeading} id="fa-editor-title">{working.subject.trim() || 'Nouvelle fiche d’anomalie'}</h1>
          <p className="muted">{headLine}</p>
        </div>
        <span className="fa-status" data-status={status}>
          {statusLabels[status]}
        </span>
        {working.blocking ? <span className="fa-pill is-blocking">Bloquante</span> : null}
        <button type="button" className="icon-button" aria-label="Fermer" onClick={leave}>
          <CloseIcon size={18} />
        </button>
      </header>

      {status !== 'annulee' ? (
        <ol className="fa-steps">
          {STEPS.map((step, k) => (
            <li key={step.status} className={k < stepIndex ? 'is-done' : k === stepIndex ? 'is-current' : undefined} aria-current={k === stepIndex ? 'step' : undefined}>
              <span className="fa-step-number">{k + 1}</span>
              <span>
                <strong>{step.label}</strong>
                {stepDates[k] ? <span className="muted"> {dateDisplay(stepDates[k])}</span> : null}
              </span>
            </li>
          ))}
        </ol>
      ) : null}

      {note ? <p className="notice is-success" role="status">{note}</p> : null}
      {reminderDays !== undefined ? <p className="notice is-warning">{`Sans accusé de réception de la MOE depuis ${reminderDays} jours : pensez à relancer.`}</p> : null}
      {status === 'annulee' ? <p className="notice is-warning">{`FA annulée : ${savedSheet?.cancelReason ?? ''}`}</p> : null}
      {status === 'cloturee' && reserve && reserveOpen !== false ? (
        <p className="notice is-info">
          {'FA clôturée. '}
          {onLiftReserve ? `La réserve R${reserve.reserveNumber} est encore ouverte dans le cahier.` : `Pensez à lever la réserve R${reserve.reserveNumber} du ${reserve.cahierTitle ?? 'cahier'}.`}
          {onLiftReserve && reserveOpen ? (
            <Button type="button" variant="outline" className="is-small" onClick={onLiftReserve}>
              {`Lever la réserve R${reserve.reserveNumber}`}
            </Button>
          ) : null}
        </p>
      ) : null}

      <section className="card fa-section" aria-labelledby="fa-anomaly">
        <h2 id="fa-anomaly">Anomalie</h2>
        <fieldset disabled={!contentEditable} className="fa-fields">
          <Field label="Objet *" id="fa-subject" wide>
            <input id="fa-subject" maxLength={600} placeholder="Rack batteries non-raccordé à la terre" value={working.subject} onChange={(event) => set('subject', event.target.value)} />
          </Field>
          <Field label="Description" id="fa-description" wide>
            <textarea id="fa-description" rows={5} maxLength={8000} placeholder="Constat précis : où, quoi, depuis quand…" value={working.description} onChange={(event) => set('description', event.target.value)} />
          </Field>
          <Field label="Propositions éventuelles" id="fa-proposals" wide>
            <textarea id="fa-proposals" rows={3} maxLength={8000} placeholder="Procéder au raccordement des racks batteries à la terre" value={working.proposals} onChange={(event) => set('proposals', event.target.value)} />
          </Field>
          <label className="switch is-wide">
            <input type="checkbox" checked={working.blocking} onChange={(event) => set('blocking', event.target.checked)} />
            <span>
              {`FA bloquante pour l’avancement des ${register === 'controles' ? 'contrôles' : 'VT'}`}
              <span className="muted fa-below">À activer si l’anomalie empêche de poursuivre les vérifications.</span>
            </span>
          </label>
        </fieldset>
        {photoCount ? (
          <div className="fa-photos">
            <h3>{`Photos de la réserve · ${photoCount}`}</h3>
            <ul>
              {working.photos.map((id, k) => (
                <li key={id}>
                  {images[id] ? <img src={images[id]} alt={`Photo ${k + 1}`} /> : <span className="fa-photo-missing">{`Photo ${k + 1}`}</span>}
                  {contentEditable ? (
                    <button type="button" className="icon-button" aria-label="Retirer la photo de la FA" onClick={() => set('photos', working.photos.filter((photo) => photo !== id))}>
                      <CloseIcon size={14} />
                    </button>
                  ) : null}
                </li>
              ))}
            </ul>
          </div>
        ) : null}
      </section>

      <section className="card fa-section" aria-labelledby="fa-identification">
        <h2 id="fa-identification">Identification</h2>
        <fieldset disabled={!contentEditable} className="fa-fields">
          <Field label="Poste *" id="fa-poste">
            <FaCombobox id="fa-poste" maxLength={300} value={working.poste} options={postes.map((poste) => poste.name)} placeholder={postes[0]?.name ?? 'SEI 13'} onChange={(value) => set('poste', value)} disabled={!contentEditable} />
          </Field>
          <Field label="Centre" id="fa-centre">
            <FaCombobox id="fa-centre" maxLength={300} value={working.centre} options={centres} placeholder={centres[0] ?? 'CENTRE A'} onChange={(value) => set('centre', value)} disabled={!contentEditable} />
          </Field>
          <Field label="Installation concernée" id="fa-installation">
            <FaCombobox id="fa-installation" maxLength={300} value={working.installation} options={installationTypes} placeholder="Châssis, Baies alimentations…" onChange={(value) => set('installation', value)} disabled={!contentEditable} />
          </Field>
          <Field label="Nom de l’installation" id="fa-installation-name">
            <input id="fa-installation-name" maxLength={300} placeholder="ALIZET, A0/A2…" value={working.installationName} onChange={(event) => set('installationName', event.target.value)} />
          </Field>
          <Field label="Documents de référence" id="fa-reference-docs">
            <input id="fa-reference-docs" maxLength={600} placeholder="E268 Folio 05" value={working.referenceDocs} onChange={(event) => set('referenceDocs', event.target.value)} />
          </Field>
          <Field label="Indice" id="fa-indice">
            <input id="fa-indice" maxLength={40} placeholder="0" value={working.indice} onChange={(event) => set('indice', event.target.value)} />
          </Field>
          <Field label="Origine" id="fa-origin">
            <select id="fa-origin" value={working.origin} onChange={(event) => set('origin', event.target.value)}>
              {(register === 'controles' ? ['Contrôles'] : ['VT', 'Essais']).map((origin) => (
                <option key={origin}>{origin}</option>
              ))}
            </select>
          </Field>
          <Field label="Lettre de commande n°" id="fa-order-number">
            <input id="fa-order-number" maxLength={300} placeholder="—" value={working.orderNumber} onChange={(event) => set('orderNumber', event.target.value)} />
          </Field>
        </fieldset>
      </section>

      {sent && savedSheet?.sent ? (
        <section className="card fa-section" aria-labelledby="fa-return">
          <h2 id="fa-return">Retour MOE</h2>
          <p className="muted">{`Adressée à la MOE par ${savedSheet.sent.name} (${savedSheet.sent.function}) le ${dateDisplay(savedSheet.sent.date)}.`}</p>
          <fieldset disabled={!returnEditable} className="fa-fields">
            <Field label="A/R MOE — nom" id="fa-ack-name">
              <input id="fa-ack-name" maxLength={300} value={acknowledged.name} onChange={(event) => setAcknowledged({ ...acknowledged, name: event.target.value })} />
            </Field>
            <Field label="Fonction" id="fa-ack-function">
              <input id="fa-ack-function" maxLength={300} value={acknowledged.function} onChange={(event) => setAcknowledged({ ...acknowledged, function: event.target.value })} />
            </Field>
            <Field label="Date" id="fa-ack-date">
              <DatePicker id="fa-ack-date" aria-label="Date de l’accusé de réception" disabled={!returnEditable} value={acknowledged.date} onChange={(event) => setAcknowledged({ ...acknowledged, date: event.target.value })} />
            </Field>
            <div className="field">
              <span className="field-label">Accord études nécessaire ?</span>
              <div className="row" role="group" aria-label="Accord études nécessaire ?">
                {([true, false] as const).map((answer) => (
                  <button
                    key={String(answer)}
                    type="button"
                    className="fa-toggle"
                    aria-pressed={decision.studyRequired === answer}
                    onClick={() => setDecision({ ...decision, studyRequired: decision.studyRequired === answer ? null : answer })}
                  >
                    {answer ? 'Oui' : 'Non'}
                  </button>
                ))}
              </div>
            </div>
            <Field label="Date de l’accord" id="fa-study-date">
              <DatePicker id="fa-study-date" aria-label="Date de l’accord" disabled={!returnEditable} value={decision.studyDate} onChange={(event) => setDecision({ ...decision, studyDate: event.target.value })} />
            </Field>
            <Field label="Accord par" id="fa-study-by">
              <input id="fa-study-by" maxLength={300} value={decision.studyBy} onChange={(event) => setDecision({ ...decision, studyBy: event.target.value })} />
            </Field>
            <Field label="Observations" id="fa-observations" wide>
              <textarea id="fa-observations" rows={2} maxLength={8000} value={decision.observations} onChange={(event) => setDecision({ ...decision, observations: event.target.value })} />
            </Field>
            <Field label="Décision MOE" id="fa-decision" wide>
              <textarea id="fa-decision" rows={2} maxLength={8000} placeholder="Faire la mise à jour des DEX comme proposé" value={decision.decision} onChange={(event) => setDecision({ ...decision, decision: event.target.value })} />
            </Field>
          </fieldset>
        </section>
      ) : null}

      {sent && status !== 'annulee' ? (
        <section className="card fa-section" aria-labelledby="fa-closure">
          <h2 id="fa-closure">Clôture</h2>
          <fieldset disabled={!returnEditable} className="fa-fields">
            <Field label="Observation" id="fa-closure-observation">
              <input id="fa-closure-observation" maxLength={300} placeholder="FAIT, Repris VT, RC schéma fait…" value={closure.observation} onChange={(event) => setClosure({ ...closure, observation: event.target.value })} />
            </Field>
            <Field label="Date de clôture" id="fa-closure-date">
              <DatePicker
                id="fa-closure-date"
                aria-label="Date de clôture"
                disabled={!returnEditable}
                value={closure.signature.date}
                onChange={(event) => setClosure({ ...closure, signature: { ...closure.signature, date: event.target.value } })}
              />
            </Field>
          </fieldset>
        </section>
      ) : null}

      {cancelling ? (
        <section className="card fa-section" aria-labelledby="fa-cancel">
          <h2 id="fa-cancel">Annulation</h2>
          <Field label="Motif *" id="fa-cancel-reason" wide>
            <input id="fa-cancel-reason" maxLength={8000} placeholder="Doublon de la FA n°38…" value={working.cancelReason} onChange={(event) => set('cancelReason', event.target.value)} autoFocus />
          </Field>
        </section>
      ) : null}

      {error ? (
        <p className="notice is-error" role="alert">
          {error}
        </p>
      ) : null}
      {canManage ? (
        <div className="fa-actions row">
          {!final ? (
            cancelling ? (
              <Button type="button" variant="outline" className="is-danger" disabled={busy} onClick={() => void confirmCancel()}>
                Confirmer l’annulation
              </Button>
            ) : (
              <Button type="button" variant="ghost" disabled={busy} onClick={() => setCancelling(true)}>
                Annuler la FA
              </Button>
            )
          ) : null}
          <span className="fa-actions-gap" />
          {saved ? (
            <Button type="button" variant="outline" disabled={busy} onClick={() => void savePdf()}>
              PDF
            </Button>
          ) : null}
          {contentEditable || (canManage && !sent && !final && busy) ? (
            <>
              <Button type="button" variant="outline" disabled={busy || !complete} onClick={() => void save(working)}>
                Enregistrer
              </Button>
              <Button type="button" disabled={busy || !complete} onClick={() => void sendToMoe()}>
                Envoyer à la MOE
              </Button>
            </>
          ) : null}
          {returnEditable && savedSheet && needsReminder(savedSheet) ? (
            <Button type="button" variant="outline" disabled={busy} onClick={() => void remind()}>
              Relancer
            </Button>
          ) : null}
          {returnEditable ? (
            <>
              <Button type="button" variant="outline" disabled={busy} onClick={saveReturn}>
                Enregistrer le retour MOE
              </Button>
              <Button type="button" disabled={busy} onClick={askClosing}>
                Clôturer
              </Button>
            </>
          ) : null}
        </div>
      ) : saved ? (
        <div className="fa-actions row">
          <span className="fa-actions-gap" />
          <Button type="button" variant="outline" disabled={busy} onClick={() => void savePdf()}>
            PDF
          </Button>
        </div>
      ) : null}

      {closing ? (
        <div className="modal-overlay">
          <div ref={closingDialog} className="modal" role="alertdialog" aria-modal="true" aria-labelledby="fa-closing-title">
            <h2 id="fa-closing-title">{`Clôturer la ${title} ?`}</h2>
            <p>La clôture est définitive : la FA ne pourra plus être rouverte ni modifiée.</p>
            {reserve ? (
              <p>
                {onLiftReserve
                  ? `Ensuite, tu pourras lever la réserve R${reserve.reserveNumber} directement.`
                  : `La réserve R${reserve.reserveNumber} du ${reserve.cahierTitle ?? 'cahier'} restera à lever dans le cahier.`}
              </p>
            ) : null}
            <div className="row is-end">
              <Button type="button" variant="outline" onClick={() => setClosing(false)}>
                Annuler
              </Button>
              <Button type="button" onClick={() => void close()}>
                Clôturer définitivement
              </Button>
            </div>
          </div>
        </div>
      ) : null}

      {pendingSent ? (
        <div className="modal-overlay">
          <div ref={sentDialog} className="modal" role="alertdialog" aria-modal="true" aria-labelledby="fa-sent-title">
            <h2 id="fa-sent-title">Brouillon ouvert dans ta messagerie</h2>
            <p>{`Destinataires MOE et PDF de la ${faTitle(pendingSent)}${pendingSent.photos.length ? ` (${pendingSent.photos.length} ${plural(pendingSent.photos.length, 'photo')} en annexe)` : ''}.`}</p>
            <p>{`Relis le mail et envoie-le depuis ta messagerie, puis confirme ici : la FA passera « Envoyée » le ${dateDisplay(today())}, au nom de ${pendingSent.sent?.name ?? ''}.`}</p>
            {error ? (
              <p className="notice is-error" role="alert">
                {error}
              </p>
            ) : null}
            <div className="row is-end">
              <Button type="button" variant="outline" disabled={busy} onClick={() => setPendingSent(null)}>
                Pas encore envoyé
              </Button>
              <Button type="button" disabled={busy} onClick={() => void confirmSent()}>
                Le mail est parti
              </Button>
            </div>
          </div>
        </div>
      ) : null}
    </div>
  );
}

/** The sheet's entries as one text, to tell whether they differ from the stored ones. */
function entriesText(sheet: AnomalySheet, acknowledged: FaSignature, decision: unknown): string {
  return JSON.stringify({ sheet, acknowledged, decision });
}
