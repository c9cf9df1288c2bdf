// "Mon travail": the shared pointing of a notebook kept through acts. Work
// shares, the operations to point, the people present, what waits to be
// sent or was refused, and the points in dispute; every change is one act
// sent through cahier_vt_act, the notebook itself is never edited here.

import { useEffect, useMemo, useRef, useState } from 'react';
import { collaborationClient } from '../../api/cahierVt';
import { BUSINESS_CHANGED, BUSINESS_SYNCED } from '../../api/projects';
import { errorText } from '../../api/errorText';
import { AlertTriangleIcon, CheckIcon, UsersIcon } from '../../components/icons';
import { missionsClient, type TeamMember } from '../../api/missions';
import type { Notebook } from '../model';
import { CahierError, CahierModal } from '../widgets';
import {
  actById,
  assignableFiches,
  assignAction,
  assignmentsOf,
  canActOn,
  COLLABORATION_REFRESH,
  covers,
  dateText,
  decideAction,
  ficheLabel,
  HISTORY_LABELS,
  pointOf,
  presenceText,
  PRESENCE_POLL_MS,
  readPeople,
  REASON_LIMIT,
  rejectedText,
  retainReserveAction,
  sameTarget,
  shareProgress,
  shownTargets,
  statementAction,
  statementRecord,
  takeOverAction,
  targetFiches,
  transmission,
  TRANSMISSION_TEXT,
  transmitAction,
  VIEW_POLL_MS,
  withdrawAction,
  type Action,
  type Assignment,
  type Person,
  type TargetRow,
  type View,
} from './collaborationModel';

export type CollaborationPanelProps = {
  id: string;
  projectId: string;
  cahier: Notebook;
  me: string;
  name: string;
  visa: string;
  manager: boolean;
  onFlush: () => Promise<void>;
  /** After every accepted act: the page marks the notebook as in shared pointing. */
  onActive: () => void;
};

const CODES: { code: string; title: string }[] = [
  { code: 'C', title: 'Conforme' },
  { code: 'NA', title: 'Non applicable' },
  { code: 'R', title: 'Réserve' },
  { code: 'NC', title: 'Non conforme' },
];

type Finding = { row: TargetRow; code: string };

/** A labelled choice whose first entry, `none`, stands for no choice (the empty value). */
function Choice({ label, none, value, options, onChange }: { label: string; none: string; value: string; options: { value: string; label: string }[]; onChange: (value: string) => void }) {
  return (
    <label className="cvt-field">
      <span className="cvt-field-label">{label}</span>
      <select value={value} onChange={(event) => onChange(event.target.value)}>
        <option value="">{none}</option>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function CollaborationPanel({ id, projectId, cahier, me, name, visa, manager, onFlush, onActive }: CollaborationPanelProps) {
  const [view, setView] = useState<View | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [members, setMembers] = useState<TeamMember[]>([]);
  const [showOthers, setShowOthers] = useState(manager);
  const [assignFiche, setAssignFiche] = useState('');
  const [assignInstallation, setAssignInstallation] = useState('');
  const [assignAgent, setAssignAgent] = useState('');
  const [finding, setFinding] = useState<Finding | null>(null);
  const [measure, setMeasure] = useState('');
  const [reserveId, setReserveId] = useState('');
  const [people, setPeople] = useState<Person[]>([]);
  const [present, setPresent] = useState(false);
  const [reason, setReason] = useState('');
  const [ficheFilter, setFicheFilter] = useState('');
  const [search, setSearch] = useState('');

  // The view: on opening, every four seconds and after each synchronisation.
  useEffect(() => {
    let live = true;
    const load = () =>
      collaborationClient.get(id).then(
        (next) => live && setView(next as unknown as View),
        (failure) => live && setError(errorText(failure)),
      );
    void load();
    const timer = window.setInterval(load, VIEW_POLL_MS);
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => {
      live = false;
      window.clearInterval(timer);
      window.removeEventListener(BUSINESS_SYNCED, load);
    };
  }, [id]);

  useEffect(() => {
    let live = true;
    void missionsClient.team(projectId).then((team) => live && setMembers(team.members));
    return () => {
      live = false;
    };
  }, [projectId]);

  // Presence: again at once whenever the point being entered changes; one call at a time.
  const editedTarget = finding ? finding.row.target : null;
  const editedKey = editedTarget ? JSON.stringify(editedTarget) : '';
  const inFlight = useRef(false);
  useEffect(() => {
    let live = true;
    const target = editedKey ? (JSON.parse(editedKey) as Record<string, unknown>) : null;
    const tell = () => {
      if (inFlight.current) return;
      inFlight.current = true;
      collaborationClient
        .presence(id, target, target !== null)
        .then(
          (answer) => {
            if (!live) return;
            setPeople(readPeople(answer));
            setPresent(true);
            window.dispatchEvent(new Event(COLLABORATION_REFRESH));
          },
          () => {
            if (!live) return;
            setPeople([]);
            setPresent(false);
          },
        )
        .finally(() => {
          inFlight.current = false;
        });
    };
    tell();
    const timer = window.setInterval(tell, PRESENCE_POLL_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [id, editedKey]);

  const send = async (action: Action) => {
    setBusy(true);
    setError('');
    try {
      try {
        await onFlush();
      } catch (failure) {
        setError(errorText(failure));
        return;
      }
      try {
        const next = (await collaborationClient.act(id, action)) as unknown as View;
        setView(next);
        onActive();
        setFinding(null);
        window.dispatchEvent(new Event(BUSINESS_CHANGED));
      } catch (failure) {
        setError(errorText(failure));
      }
    } finally {
      setBusy(false);
    }
  };

  const assignments = useMemo(() => (view ? assignmentsOf(view) : []), [view]);
  const mine = assignments.filter((share) => share.lot.assignee === me);

  if (!view) {
    return (
      <section className="cvc-panel" aria-label="Travail partagé">
        <p className="cvt-muted">Chargement du travail partagé…</p>
        <CahierError message={error} />
      </section>
    );
  }

  const canAct = canActOn(view, cahier.state, busy);
  const reasonGiven = reason.trim() !== '';
  const shares = manager ? assignments : mine;
  const rows = shownTargets(view, { showOthers, mine, fiche: ficheFilter, search });
  const reviews = view.points.filter((point) => point.needsReview);
  const assignable = assignableFiches(cahier);
  const chosenFiche = assignable.find((fiche) => fiche.id === assignFiche);
  const openReserves = (cahier.reserves ?? []).filter((reserve) => !reserve.lift);
  const presentOn = (row: TargetRow) => people.filter((person) => person.target && sameTarget(person.target, row.target));
  const rowOf = (target: TargetRow['target']) => view.targets.find((row) => sameTarget(row.target, target));

  const assign = () => {
    const member = members.find((candidate) => candidate.id === assignAgent);
    if (!member) return;
    void send(assignAction(view, assignFiche, assignInstallation || null, member));
  };

  const openFinding = (row: TargetRow, code: string) => {
    setFinding({ row, code });
    setMeasure('');
    setReserveId('');
  };

  const sign = () => {
    if (!finding) return;
    void send(statementAction(view, finding.row, finding.code, measure, finding.code === 'R' ? reserveId : null, { me, name, visa }));
  };

  const shareCard = (share: Assignment) => {
    const fiche = cahier.fiches.find((candidate) => candidate.id === share.lot.fiche);
    const { done, total } = shareProgress(view, share.lot);
    const sent = transmission(view, share);
    const own = share.lot.assignee === me;
    return (
      <li key={share.act.event.id} className="cvc-share">
        <strong>{share.lot.assigneeName}</strong>
        <span>
          {fiche ? ficheLabel(fiche) : share.lot.fiche} · {done}/{total} · {TRANSMISSION_TEXT[sent]}
        </span>
        {own ? (
          <button type="button" className="button button-primary is-small" disabled={!canAct || sent !== 'none'} onClick={() => void send(transmitAction(view, share))}>
            <CheckIcon size={14} /> Terminer et transmettre
          </button>
        ) : manager ? (
          <button type="button" className="button button-outline is-small" disabled={!canAct || !reasonGiven} onClick={() => void send(takeOverAction(view, share, reason))}>
            Reprendre les saisies reçues
          </button>
        ) : null}
      </li>
    );
  };

  const retainedCell = (row: TargetRow) => {
    const point = pointOf(view, row.target);
    if (point?.needsReview) return <span className="cvc-review">À vérifier</span>;
    const act = actById(view, point?.retained);
    if (!act || act.event.action.type !== 'statement') return '—';
    const record = statementRecord(act);
    return (
      <>
        <strong>
          {record.value} {record.measure ?? ''}
        </strong>
        <small>
          {record.signedName ?? ''} · {record.visa} · {dateText(record.signedAt ?? '')}
        </small>
      </>
    );
  };

  return (
    <section className="cvc-panel" aria-labelledby="cvc-title">
      <header className="cvc-head">
        <p className="cvt-eyebrow">CAHIER VT · MON TRAVAIL</p>
        <h2 id="cvc-title">
          <UsersIcon size={20} /> Travail partagé
        </h2>
        <p className="cvt-muted">Retrouve tes lots, saisis tes constats et transmets ton travail. Chaque contrôle garde son auteur et son visa.</p>
        {view.enabled ? (
          <p className="cvc-status" role="status" data-tone={view.pending > 0 ? 'wait' : 'ok'}>
            {view.pending > 0 ? `${view.pending} saisie(s) enregistrée(s) sur cet appareil · envoi en attente` : 'Saisies reçues par le serveur'}
          </p>
        ) : null}
      </header>

      {view.enabled ? (
        <>
          <div className="cvc-counters">
            <div>
              <span>Mes lots</span>
              <strong>{mine.length}</strong>
              <small>fiches ou installations attribuées</small>
            </div>
            <div>
              <span>Points à vérifier</span>
              <strong>{reviews.length}</strong>
              <small>décisions du responsable</small>
            </div>
            <div>
              <span>Envoi en attente</span>
              <strong>{view.pending}</strong>
              <small>saisies conservées sur cet appareil</small>
            </div>
          </div>
          <div className="cvc-presence" data-available={present ? '' : undefined}>
            <strong>{present ? 'Présence en ligne' : 'Présence indisponible · vos saisies restent enregistrées sur cet appareil'}</strong>
            {people.length > 0 ? (
              <ul>
                {people.map((person) => (
                  <li key={person.accountId}>{presenceText(view, person)}</li>
                ))}
              </ul>
            ) : null}
          </div>
        </>
      ) : null}

      <CahierError message={error} />

      {view.rejectedEvents.length > 0 ? (
        <div className="cvc-rejected" role="alert">
          <strong>Saisies non acceptées par le serveur</strong>
          <p>
            Elles restent conservées sur cet appareil. Le motif est indiqué ci-dessous. Une tentative d’activation refusée n’est pas un constat signé ; elle n’est
            pas comptée comme reçue.
          </p>
          <details>
            <summary>Consulter les saisies conservées</summary>
            <ul>
              {view.rejectedEvents.map((act) => (
                <li key={act.event.id}>{rejectedText(act)}</li>
              ))}
            </ul>
          </details>
        </div>
      ) : null}

      {!view.enabled ? (
        <p className="cvt-banner">Le mode travail partagé a été retiré. Saisissez directement vos pointages dans les fiches de VT.</p>
      ) : (
        <>
          {!view.activated ? (
            <p className="cvt-banner">Activation enregistrée. Connectez-vous et synchronisez pour recevoir la confirmation du serveur avant de commencer.</p>
          ) : null}

          {manager && members.length > 0 ? (
            <div className="cvc-card">
              <h3>Attribuer le travail</h3>
              <p className="cvt-muted">1. Fiche · 2. Périmètre · 3. Membre de l’équipe</p>
              <div className="cvc-assign">
                <Choice
                  label="Fiche"
                  none="Choisir une fiche"
                  value={assignFiche}
                  options={assignable.map((fiche) => ({ value: fiche.id, label: ficheLabel(fiche) }))}
                  onChange={(value) => {
                    setAssignFiche(value);
                    setAssignInstallation('');
                  }}
                />
                <Choice
                  label="Installation"
                  none="Toute la fiche"
                  value={assignInstallation}
                  options={(chosenFiche?.installations ?? []).map((row) => ({ value: row.id, label: row.label }))}
                  onChange={setAssignInstallation}
                />
                <Choice label="Agent" none="Choisir un membre" value={assignAgent} options={members.map((member) => ({ value: member.id, label: member.name }))} onChange={setAssignAgent} />
                <button type="button" className="button button-primary" disabled={!canAct || !assignFiche || !assignAgent} onClick={assign}>
                  Attribuer
                </button>
              </div>
            </div>
          ) : null}

          {shares.length > 0 ? <ul className="cvc-shares">{shares.map(shareCard)}</ul> : null}

          <div className="cvc-work-head">
            <h3>Mon travail</h3>
            <label className="cvt-check">
              <input type="checkbox" checked={showOthers} onChange={(event) => setShowOthers(event.target.checked)} /> Afficher aussi les autres fiches
            </label>
          </div>
          <div className="cvc-filters">
            <Choice
              label="Fiche à afficher"
              none="Toutes les fiches"
              value={ficheFilter}
              options={targetFiches(view).map((entry) => ({ value: entry.fiche, label: entry.sheet }))}
              onChange={setFicheFilter}
            />
            <label className="cvt-field">
              <span className="cvt-field-label">Rechercher une opération</span>
              <input type="search" placeholder="Tension, repérage…" value={search} onChange={(event) => setSearch(event.target.value)} />
            </label>
            <span className="cvc-count">{rows.length} opération(s)</span>
          </div>

          {rows.length === 0 ? (
            <p className="cvt-empty">
              {search || ficheFilter
                ? 'Aucune opération ne correspond à ces filtres.'
                : 'Aucun lot affiché. Le responsable peut attribuer une fiche ; coche « Afficher aussi les autres fiches » pour apporter ton aide.'}
            </p>
          ) : (
            <div className="cvc-table-frame">
              <table className="cvc-table">
                <thead>
                  <tr>
                    <th scope="col">Fiche / installation</th>
                    <th scope="col">Opération</th>
                    <th scope="col">Pointage retenu</th>
                    <th scope="col">Saisir mon constat</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => {
                    const here = presentOn(row);
                    const other = assignments.find((share) => share.lot.assignee !== me && covers(share.lot, row.target));
                    return (
                      <tr key={JSON.stringify(row.target)} data-present={here.length > 0 ? '' : undefined}>
                        <td>
                          <span>{row.sheet}</span>
                          {here.map((person) => (
                            <small key={person.accountId} className="cvc-here">
                              {person.name} · {person.reserved ? 'saisie en cours' : 'consulte ce point'}
                            </small>
                          ))}
                          {other ? <small>Attribuée à {other.lot.assigneeName}</small> : null}
                        </td>
                        <td>
                          <span>{row.label}</span>
                          {row.tolerance ? <small>Tolérance : {row.tolerance}</small> : null}
                        </td>
                        <td>{retainedCell(row)}</td>
                        <td>
                          {row.applicable ? (
                            <div className="cvc-codes">
                              {CODES.map(({ code, title }) => (
                                <button key={code} type="button" className="button button-outline is-small" title={title} disabled={!canAct} onClick={() => openFinding(row, code)}>
                                  {code}
                                </button>
                              ))}
                            </div>
                          ) : (
                            'Non applicable'
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
          )}

          <div className="cvc-card">
            <h3>
              <AlertTriangleIcon size={18} /> Points à vérifier
            </h3>
            <label className="cvt-field">
              <span className="cvt-field-label">Motif de la décision ou du retrait</span>
              <textarea rows={2} maxLength={REASON_LIMIT} placeholder="Expliquez votre vérification" value={reason} onChange={(event) => setReason(event.target.value.slice(0, REASON_LIMIT))} />
            </label>
            {reviews.map((point) => {
              const row = rowOf(point.target);
              return (
                <div key={JSON.stringify(point.target)} className="cvc-review-card">
                  <strong>{row ? row.label : 'Opération retirée du cahier'}</strong>
                  {point.reason ? <p className="cvt-muted">{point.reason}</p> : null}
                  <ul>
                    {point.candidates.map((candidate) => {
                      const act = actById(view, candidate);
                      if (!act || act.event.action.type !== 'statement') return null;
                      const record = statementRecord(act);
                      const current = act.event.action.data.definition === row?.definition;
                      return (
                        <li key={candidate}>
                          <span>
                            {act.event.actorName || 'Auteur historique non renseigné'} · {record.value} {record.measure ?? ''}
                          </span>
                          <small>
                            {dateText(act.event.at)} · Visa {record.visa || 'non renseigné'}
                            {act.late ? ' · reçu après clôture' : ''}
                          </small>
                          {manager ? (
                            <button
                              type="button"
                              className="button button-outline is-small"
                              disabled={busy || !reasonGiven || act.late || !current}
                              onClick={() => void send(decideAction(view, point, candidate, reason))}
                            >
                              Retenir ce constat
                            </button>
                          ) : null}
                          {act.event.actor === me && !act.late ? (
                            <button type="button" className="button button-ghost is-small" disabled={busy || !reasonGiven} onClick={() => void send(withdrawAction(candidate, reason))}>
                              Retirer ma proposition
                            </button>
                          ) : null}
                        </li>
                      );
                    })}
                  </ul>
                  {manager ? (
                    <button type="button" className="button button-outline is-small" disabled={busy || !reasonGiven} onClick={() => void send(decideAction(view, point, null, reason))}>
                      Écarter ces propositions en conservant leur historique
                    </button>
                  ) : null}
                </div>
              );
            })}
            {view.reserveConflicts.map((conflict) => (
              <div key={conflict.id} className="cvc-review-card">
                <strong>Réserve modifiée sur plusieurs appareils</strong>
                <p className="cvt-muted">Chaque proposition reste conservée. Le responsable choisit après vérification.</p>
                <ul>
                  {conflict.heads
                    .filter((head) => head.event.action.type === 'reserve_change')
                    .map((head) => {
                      const data = head.event.action.data as { deleted?: boolean; reserve?: { identification?: string; observations?: string } };
                      return (
                        <li key={head.event.id}>
                          <span>
                            {head.event.actorName} · {data.deleted ? 'Suppression demandée' : `${data.reserve?.identification ?? ''} · ${data.reserve?.observations ?? ''}`}
                          </span>
                          {manager ? (
                            <button
                              type="button"
                              className="button button-outline is-small"
                              disabled={busy || !reasonGiven}
                              onClick={() => void send(retainReserveAction(conflict, head, reason))}
                            >
                              Retenir cette proposition
                            </button>
                          ) : null}
                        </li>
                      );
                    })}
                </ul>
              </div>
            ))}
            {reviews.length === 0 ? (
              <p className="cvc-agreed">
                <CheckIcon size={16} /> Aucun point en désaccord.
              </p>
            ) : null}
          </div>

          <details className="cvc-history">
            <summary>Historique conservé ({view.events.length} actes)</summary>
            <ul>
              {view.events.map((act) => (
                <li key={act.event.id}>
                  {act.event.actorName} · {dateText(act.event.at)} · {HISTORY_LABELS[act.event.action.type] ?? act.event.action.type}
                </li>
              ))}
            </ul>
          </details>
        </>
      )}

      {finding ? (
        <CahierModal title="Signer mon constat" onClose={() => setFinding(null)}>
          <div className="cvt-dialog-body cvc-finding">
            <p>
              <strong>
                {finding.row.sheet} · {finding.row.label}
              </strong>
            </p>
            {presentOn(finding.row).some((person) => person.reserved) ? (
              <p className="cvt-warning" role="alert">
                <AlertTriangleIcon size={16} />
                Un collègue saisit cette opération. Si vous signez également, les deux constats seront conservés et le responsable vérifiera le point.
              </p>
            ) : null}
            <p>
              Code : {finding.code} · signé par {name}, visa {visa}
            </p>
            {finding.row.measure ? (
              <label className="cvt-field">
                <span className="cvt-field-label">Valeur relevée</span>
                <input value={measure} onChange={(event) => setMeasure(event.target.value)} />
              </label>
            ) : null}
            {finding.code === 'R' ? (
              <Choice
                label="Réserve"
                none="Choisir une réserve ouverte"
                value={reserveId}
                options={openReserves.map((reserve) => ({ value: reserve.id, label: `R${reserve.number} · ${reserve.identification}` }))}
                onChange={setReserveId}
              />
            ) : null}
            <CahierError message={error} />
          </div>
          <footer className="cvt-dialog-actions">
            <button type="button" className="button button-outline" onClick={() => setFinding(null)}>
              Annuler
            </button>
            <button type="button" className="button button-primary" disabled={busy || (finding.code === 'R' && !reserveId)} onClick={sign}>
              Signer et enregistrer sur cet appareil
            </button>
          </footer>
        </CahierModal>
      ) : null}
    </section>
  );
}
