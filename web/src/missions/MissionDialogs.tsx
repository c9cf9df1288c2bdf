// The dialogs of the "Missions" tab: transmission, review, withdrawal,
// scheduling, cancellation and definitive deletion, and the planning slot
// editor that the scheduling dialog and the new-mission form share.

import { useState } from 'react';
import { DatePicker } from '../components/DatePicker';
import { CahierDialogActions, CahierModal } from '../notebook/widgets';
import type { ListedSaisie, Mission, Target } from '../api/missions';
import type { Progress, Slot } from './rules';
import { slotProblem, targetKey } from './rules';
import type { Decision } from './versions';

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''}`;

export function SlotEditor({ slot, onChange }: { slot: Slot; onChange: (slot: Slot) => void }) {
  return (
    <div className="mission-slot-editor">
      <label className="cvt-field">
        <span className="cvt-field-label">Jour de la mission</span>
        <DatePicker aria-label="Jour de la mission" value={slot.date} onChange={(event) => onChange({ ...slot, date: event.target.value })} />
      </label>
      {!slot.allDay ? (
        <div className="mission-slot-times">
          <label className="cvt-field">
            <span className="cvt-field-label">Heure de début</span>
            <input className="cvt-input" type="time" step={900} value={slot.from} onChange={(event) => onChange({ ...slot, from: event.target.value })} />
          </label>
          <span aria-hidden="true">–</span>
          <label className="cvt-field">
            <span className="cvt-field-label">Heure de fin</span>
            <input className="cvt-input" type="time" step={900} value={slot.to} onChange={(event) => onChange({ ...slot, to: event.target.value })} />
          </label>
        </div>
      ) : null}
      <label className="cvt-check">
        <input type="checkbox" checked={slot.allDay} onChange={(event) => onChange({ ...slot, allDay: event.target.checked })} />
        <span> Journée entière</span>
      </label>
    </div>
  );
}

/** One open target of the dialogs: its label, progress and entry. */
export type TargetLine = { target: Target; label: string; progress: Progress; entry?: ListedSaisie };

const REASON_LIMIT = 500;

function ReasonField(props: { label: string; placeholder: string; value: string; onChange: (value: string) => void; rows?: number }) {
  return (
    <label className="cvt-field cvt-field-wide">
      <span className="cvt-field-label">{props.label}</span>
      <textarea className="cvt-input" rows={props.rows ?? 2} maxLength={REASON_LIMIT} placeholder={props.placeholder} value={props.value} onChange={(event) => props.onChange(event.target.value)} />
    </label>
  );
}

/** "Complète", "{n} point(s) non rempli(s)" or "Non commencée": what is left of a target before its transmission. */
export function transmissionRecap(line: TargetLine, incomplete: (left: number) => string): string {
  if (!line.entry) return 'Non commencée';
  const left = line.progress.total - line.progress.done;
  return left > 0 ? incomplete(left) : 'Complète';
}

export const transmissionNeedsReason = (lines: readonly TargetLine[]) => lines.some((line) => !line.entry || line.progress.done < line.progress.total);

export function TransmitDialog({ lines, busy, onTransmit, onClose }: { lines: TargetLine[]; busy: boolean; onTransmit: (motif: string) => void; onClose: () => void }) {
  const [motif, setMotif] = useState('');
  const needed = transmissionNeedsReason(lines);
  return (
    <CahierModal title="Terminer et transmettre" onClose={onClose}>
      <div className="cvt-dialog-body">
        <p>Après la transmission, vous ne modifiez plus ces fiches, sauf si le responsable vous les renvoie. Sans réseau, l’envoi part dès qu’il revient.</p>
        <ul className="mission-recap">
          {lines.map((line) => (
            <li key={targetKey(line.target)}>
              <strong>{line.label}</strong> <span className="mission-muted">{transmissionRecap(line, (left) => `${left} point(s) non rempli(s)`)}</span>
            </li>
          ))}
        </ul>
        {needed ? <ReasonField label="Tout n’est pas rempli : indiquez pourquoi" placeholder="Ex. : armoire consignée, accès impossible" value={motif} onChange={setMotif} /> : null}
      </div>
      <footer className="cvt-dialog-actions">
        <button type="button" className="button button-outline" onClick={onClose}>
          Continuer à remplir
        </button>
        <button type="button" className="button button-primary" disabled={busy || (needed && !motif.trim())} onClick={() => onTransmit(motif.trim())}>
          Transmettre
        </button>
      </footer>
    </CahierModal>
  );
}

type Choice = { returned: boolean; reason: string };

/** The label of the review's confirm button, or undefined when no target is decided. */
export function reviewConfirmLabel(validated: number, returned: number): string {
  if (returned > 0) return `Valider ${validated} et renvoyer ${returned}`;
  return validated > 1 ? 'Tout valider' : 'Valider la fiche';
}

export function ReviewDialog(props: {
  mission: Mission;
  lines: TargetLine[];
  busy: boolean;
  onReview: (decisions: Map<string, Decision>) => void;
  onView: (line: TargetLine) => void;
  onClose: () => void;
}) {
  const { mission, lines, busy } = props;
  const [choices, setChoices] = useState<Record<string, Choice>>({});
  const choiceOf = (line: TargetLine) => choices[targetKey(line.target)] ?? { returned: false, reason: '' };
  const choose = (line: TargetLine, change: Partial<Choice>) => setChoices((all) => ({ ...all, [targetKey(line.target)]: { ...choiceOf(line), ...change } }));
  const returned = lines.filter((line) => choiceOf(line).returned);
  const blankReason = returned.some((line) => !choiceOf(line).reason.trim());
  const confirm = () =>
    props.onReview(
      new Map(lines.map((line) => [targetKey(line.target), choiceOf(line).returned ? { decision: 'a_reprendre' as const, reason: choiceOf(line).reason } : { decision: 'validee' as const }])),
    );
  return (
    <CahierModal title={`Mission n° ${mission.number} · ${mission.assigneeName}`} onClose={props.onClose}>
      <div className="cvt-dialog-body">
        <p>Une fiche validée entre dans le cahier, sous la signature de l’agent. Une fiche renvoyée repart chez lui avec votre motif.</p>
        <ul className="mission-review">
          {lines.map((line) => {
            const choice = choiceOf(line);
            const reserves = line.entry?.saisie.reserves?.length ?? 0;
            return (
              <li key={targetKey(line.target)}>
                <div>
                  <strong>{line.label}</strong>
                  <span className="mission-muted">
                    {line.entry ? (line.progress.total > 0 ? `${line.progress.done}/${line.progress.total} points remplis` : 'Saisie reçue') : 'Aucune saisie reçue pour cette fiche'}
                    {reserves > 0 ? ` · ${reserves} réserve(s)` : ''}
                  </span>
                  {line.entry ? (
                    <button type="button" className="mission-link" onClick={() => props.onView(line)}>
                      Voir la saisie
                    </button>
                  ) : null}
                </div>
                <div className="mission-review-choice" role="radiogroup" aria-label={`Décision pour ${line.label}`}>
                  <label>
                    <input type="radio" checked={!choice.returned} onChange={() => choose(line, { returned: false })} /> Valider
                  </label>
                  <label>
                    <input type="radio" checked={choice.returned} onChange={() => choose(line, { returned: true })} /> Renvoyer
                  </label>
                </div>
                {choice.returned ? (
                  <textarea
                    className="cvt-input"
                    rows={2}
                    maxLength={REASON_LIMIT}
                    aria-label={`Motif du renvoi de ${line.label}`}
                    placeholder="Motif du renvoi (obligatoire)"
                    value={choice.reason}
                    onChange={(event) => choose(line, { reason: event.target.value })}
                  />
                ) : null}
              </li>
            );
          })}
        </ul>
      </div>
      <footer className="cvt-dialog-actions">
        <button type="button" className="button button-outline" onClick={props.onClose}>
          Plus tard
        </button>
        <button type="button" className="button button-primary" disabled={busy || blankReason || lines.length === 0} onClick={confirm}>
          {reviewConfirmLabel(lines.length - returned.length, returned.length)}
        </button>
      </footer>
    </CahierModal>
  );
}

export type WithdrawalChoice = { withMembers: boolean; report: boolean; reason: string };

export function WithdrawDialog(props: {
  label: string;
  agent: string;
  hasEntry: boolean;
  members: number;
  busy: boolean;
  onWithdraw: (choice: WithdrawalChoice) => void;
  onClose: () => void;
}) {
  const { label, agent, hasEntry, members, busy } = props;
  const [choice, setChoice] = useState<WithdrawalChoice>({ withMembers: false, report: true, reason: '' });
  const reporting = hasEntry || (members > 0 && choice.withMembers);
  return (
    <CahierModal title={`Retirer « ${label} » à ${agent} ?`} onClose={props.onClose}>
      <div className="cvt-dialog-body">
        <p>La fiche redevient libre : vous pourrez la remplir vous-même ou la confier à quelqu’un d’autre. {agent} ne pourra plus la remplir.</p>
        {members > 0 ? (
          <label className="cvt-check">
            <input type="checkbox" checked={choice.withMembers} onChange={(event) => setChoice({ ...choice, withMembers: event.target.checked })} />
            <span>
              Retirer aussi ses {plural(members, 'fiche')} {members > 1 ? 'associées' : 'associée'}
              <small>Sinon {agent} les garde.</small>
            </span>
          </label>
        ) : null}
        {reporting ? (
          <label className="cvt-check">
            <input type="checkbox" checked={choice.report} onChange={(event) => setChoice({ ...choice, report: event.target.checked })} />
            <span>
              Reporter dans le cahier ce qu’il a déjà saisi
              <small>Sinon sa saisie reste dans l’historique de la mission, sans entrer dans le cahier.</small>
            </span>
          </label>
        ) : (
          <p className="mission-muted">Aucune saisie reçue de {agent} pour cette fiche. S’il a travaillé hors ligne, sa saisie arrivera plus tard et vous sera proposée.</p>
        )}
        <ReasonField
          label={hasEntry ? 'Motif' : 'Motif (facultatif)'}
          placeholder="Ex. : agent absent, fiche reprise par le responsable"
          value={choice.reason}
          onChange={(reason) => setChoice({ ...choice, reason })}
        />
      </div>
      <footer className="cvt-dialog-actions">
        <button type="button" className="button button-outline" onClick={props.onClose}>
          Laisser
        </button>
        <button type="button" className="button button-danger" disabled={busy || (hasEntry && !choice.reason.trim())} onClick={() => props.onWithdraw({ ...choice, report: reporting && choice.report })}>
          Retirer la fiche
        </button>
      </footer>
    </CahierModal>
  );
}

export function ScheduleDialog(props: { mission: Mission; initial: Slot; existing: boolean; busy: boolean; onPlace: (slot: Slot) => void; onTakeOut: () => void; onClose: () => void }) {
  const { mission, existing, busy } = props;
  const [slot, setSlot] = useState(props.initial);
  const problem = slotProblem(slot);
  return (
    <CahierModal title={`${existing ? 'Modifier le créneau' : 'Planifier'} · mission n° ${mission.number}`} onClose={props.onClose}>
      <div className="cvt-dialog-body">
        <p>Le créneau apparaît au planning du chantier pour {mission.assigneeName}, comme une intervention.</p>
        <SlotEditor slot={slot} onChange={setSlot} />
        {problem ? <p className="mission-muted">{problem}</p> : null}
      </div>
      <footer className="cvt-dialog-actions">
        {existing ? (
          <button type="button" className="button button-outline" disabled={busy} onClick={props.onTakeOut}>
            Retirer du planning
          </button>
        ) : null}
        <button type="button" className="button button-outline" onClick={props.onClose}>
          Laisser
        </button>
        <button type="button" className="button button-primary" disabled={busy || Boolean(problem)} onClick={() => props.onPlace(slot)}>
          {existing ? 'Enregistrer' : 'Ajouter au planning'}
        </button>
      </footer>
    </CahierModal>
  );
}

/** The cancel and definitive deletion dialogs: a title, a text and two buttons. */
export function MissionConfirm(props: { title: string; text: string; keep: string; confirm: string; busy: boolean; onConfirm: () => void; onClose: () => void }) {
  return (
    <CahierModal title={props.title} onClose={props.onClose}>
      <div className="cvt-dialog-body">
        <p>{props.text}</p>
      </div>
      <CahierDialogActions cancelLabel={props.keep} confirmLabel={props.confirm} danger onCancel={props.onClose} onConfirm={props.busy ? undefined : props.onConfirm} />
    </CahierModal>
  );
}

export const cancelTexts = (mission: Mission) => ({
  title: `Annuler la mission n° ${mission.number} ?`,
  text: `Les fiches de ${mission.assigneeName} sont libérées. Ce qu’il a déjà saisi est conservé dans l’historique de la mission, sans entrer dans le cahier ; vous pourrez le reporter ensuite.`,
  keep: 'Laisser',
  confirm: 'Annuler la mission',
});

export const purgeTexts = (mission: Mission) => ({
  title: `Supprimer définitivement la mission n° ${mission.number} ?`,
  text: `La mission disparaît de ce poste, du serveur et des appareils de ${mission.assigneeName}, avec ce qu’il avait saisi sans que ce soit reporté dans le cahier. Ce qui est déjà dans le cahier y reste. Cette suppression ne peut pas être annulée.`,
  keep: 'Garder',
  confirm: 'Supprimer définitivement',
});
