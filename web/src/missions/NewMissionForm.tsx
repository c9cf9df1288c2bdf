// The new-mission form of the "Missions" tab: the agent among the project
// team, the fiches (by group, whole or by installations), an optional slot in
// the planning and an optional instruction.

import { useMemo, useState } from 'react';
import { CheckIcon, PlusIcon } from '../components/icons';
import type { TabScreenProps } from '../notebook/editorTabs';
import type { MissionListing, ProjectTeam, Target } from '../api/missions';
import { missionsClient } from '../api/missions';
import { SlotEditor } from './MissionDialogs';
import { holdersOf, newSlot, openTargets, placeInPlanning, slotProblem } from './rules';
import { chosenTargets, ficheChoices, newMission, type FicheChoice } from './versions';

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''}`;
export const initials = (name: string) =>
  name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => word[0].toUpperCase())
    .join('');

const INSTRUCTIONS_LIMIT = 2000;

/** The number of open targets of the member's active missions. */
function heldCount(listing: MissionListing, member: string): number {
  return listing.missions.filter((listed) => listed.active && listed.mission.assignee === member).reduce((sum, listed) => sum + openTargets(listed.mission).length, 0);
}

/** "Tout cocher" applies to the fiches that may be checked whole and are shown. */
const wholeCheckable = (choice: FicheChoice) => !choice.heldBy && !choice.byInstallations;

export function NewMissionForm(props: {
  tab: TabScreenProps;
  listing: MissionListing;
  team: ProjectTeam | null;
  busy: boolean;
  run: (action: () => Promise<unknown>) => Promise<boolean>;
  preselected?: string;
}) {
  const { tab, listing, team, busy, run } = props;
  const { notebook, notebookId } = tab;
  const [open, setOpen] = useState(Boolean(props.preselected));
  const choices = useMemo(() => ficheChoices(notebook, holdersOf(listing, notebookId)), [notebook, listing, notebookId]);
  const initialWhole = () => {
    const chosen = new Set<string>();
    const first = choices.find((choice) => choice.fiche.id === props.preselected);
    if (first && wholeCheckable(first)) {
      chosen.add(first.fiche.id);
      for (const member of first.members) if (choices.find((choice) => choice.fiche.id === member && wholeCheckable(choice))) chosen.add(member);
    }
    return chosen;
  };
  const [assignee, setAssignee] = useState('');
  const [whole, setWhole] = useState<Set<string>>(initialWhole);
  const [installations, setInstallations] = useState<Map<string, Set<string>>>(new Map());
  const [splitting, setSplitting] = useState<Set<string>>(new Set());
  const [showFinished, setShowFinished] = useState(false);
  const [slot, setSlot] = useState(newSlot());
  const [instructions, setInstructions] = useState('');

  const clear = () => {
    setOpen(false);
    setAssignee('');
    setWhole(new Set());
    setInstallations(new Map());
    setSplitting(new Set());
    setSlot(newSlot());
    setInstructions('');
  };

  if (!open) {
    return (
      <button type="button" className="button button-primary mission-new" onClick={() => setOpen(true)}>
        <PlusIcon size={16} /> Nouvelle mission
      </button>
    );
  }

  const members = team?.members ?? [];
  const agent = members.find((member) => member.id === assignee);
  const shown = choices.filter((choice) => showFinished || !choice.finished || choice.heldBy || choice.fiche.id === props.preselected);
  const hiddenFinished = choices.length - shown.length;
  const targets: Target[] = chosenTargets(notebook, notebookId, whole, installations);
  const dated = slot.date !== '';
  const problem = dated ? slotProblem(slot) : undefined;
  const checkable = shown.filter(wholeCheckable);
  const allChecked = checkable.length > 0 && checkable.every((choice) => whole.has(choice.fiche.id));
  const byRows = (choice: FicheChoice) => choice.byInstallations || splitting.has(choice.fiche.id);

  const toggleWhole = (choice: FicheChoice, checked: boolean) =>
    setWhole((previous) => {
      const next = new Set(previous);
      const group = [choice.fiche.id, ...choice.members.filter((id) => choices.find((other) => other.fiche.id === id && wholeCheckable(other) && !splitting.has(id)))];
      for (const id of checked ? group : [choice.fiche.id]) {
        if (checked) next.add(id);
        else next.delete(id);
      }
      return next;
    });
  const toggleRow = (ficheId: string, rowId: string, checked: boolean) =>
    setInstallations((previous) => {
      const next = new Map(previous);
      const rows = new Set(next.get(ficheId) ?? []);
      if (checked) rows.add(rowId);
      else rows.delete(rowId);
      next.set(ficheId, rows);
      return next;
    });
  const split = (choice: FicheChoice, on: boolean) => {
    setSplitting((previous) => {
      const next = new Set(previous);
      if (on) next.add(choice.fiche.id);
      else next.delete(choice.fiche.id);
      return next;
    });
    setWhole((previous) => {
      const next = new Set(previous);
      next.delete(choice.fiche.id);
      return next;
    });
    setInstallations((previous) => {
      const next = new Map(previous);
      next.delete(choice.fiche.id);
      return next;
    });
  };

  const confirm = () =>
    run(async () => {
      await tab.flush();
      const mission = newMission({
        assignee,
        assigneeName: agent?.name ?? '',
        instructions,
        targets,
        createdBy: listing.me,
        createdByName: tab.identity.fullName || tab.identity.name,
      });
      const saved = await missionsClient.save(tab.project.id, null, mission);
      if (dated) await placeInPlanning(tab.project.id, saved.id, saved.mission, notebookId, slot);
      clear();
    });

  const holders = holdersOf(listing, notebookId);
  const countWord = targets.length === 1 ? 'fiche' : 'éléments';
  const steps = [
    { label: 'Agent', done: Boolean(agent) },
    { label: 'Fiches', done: targets.length > 0 },
    { label: 'Date', done: dated && !problem },
    { label: 'Consigne', done: instructions.trim() !== '' },
  ];

  return (
    <section className="mission-form" aria-label="Nouvelle mission">
      <header>
        <h3>Nouvelle mission</h3>
        <p className="mission-muted">Choisissez l’agent, cochez ses fiches, ajoutez une consigne si besoin.</p>
        <ol className="mission-steps">
          {steps.map((step) => (
            <li key={step.label} data-done={step.done ? '' : undefined}>
              {step.done ? <CheckIcon size={12} /> : null} {step.label}
            </li>
          ))}
        </ol>
      </header>

      <fieldset className="mission-step">
        <legend> Agent</legend>
        {members.length === 0 ? (
          <p className="mission-muted">L’équipe du chantier n’a pas encore de membre.</p>
        ) : (
          <div className="mission-agents" role="radiogroup" aria-label="Agent">
            {members.map((member) => {
              const count = heldCount(listing, member.id);
              return (
                <label key={member.id} className="mission-agent" data-chosen={member.id === assignee ? '' : undefined}>
                  <input type="radio" name="mission-agent" checked={member.id === assignee} onChange={() => setAssignee(member.id)} />
                  {member.photo ? <img src={member.photo} alt="" /> : <span className="mission-initials">{initials(member.name)}</span>}
                  <span>
                    <strong>{member.name}</strong>
                    <small>
                      {member.role === 'responsable' ? 'Responsable' : 'Agent'} · {count > 0 ? `${count} fiche${count > 1 ? 's' : ''} en cours` : 'aucune fiche en cours'}
                    </small>
                  </span>
                </label>
              );
            })}
          </div>
        )}
      </fieldset>

      <fieldset className="mission-step">
        <legend> Fiches</legend>
        <p className="mission-muted">
          {targets.length} {targets.length > 1 ? 'sélectionnées' : 'sélectionnée'}
          {checkable.length > 0 ? (
            <>
              {' · '}
              <button type="button" className="mission-link" onClick={() => setWhole(allChecked ? new Set() : new Set(checkable.map((choice) => choice.fiche.id)))}>
                {allChecked ? 'Tout décocher' : 'Tout cocher'}
              </button>
            </>
          ) : null}
        </p>
        <p className="mission-muted">Cocher une fiche principale coche aussi ses fiches associées ; décochez celles que vous gardez.</p>
        {notebook.fiches.length === 0 ? (
          <p className="mission-muted">Ce cahier n’a pas encore de fiche.</p>
        ) : shown.length === 0 ? (
          <p className="mission-muted">Toutes les fiches de ce cahier sont terminées.</p>
        ) : (
          <ul className="mission-fiches">
            {shown.map((choice) => {
              const { fiche } = choice;
              const rows = fiche.installations ?? [];
              const title = fiche.identification.trim() || 'Sans identification';
              const held = holders.get(fiche.id);
              return (
                <li key={fiche.id} data-member={choice.head ? undefined : ''}>
                  <label className="cvt-check">
                    <input
                      type="checkbox"
                      aria-label={title}
                      disabled={Boolean(choice.heldBy) || byRows(choice)}
                      checked={whole.has(fiche.id)}
                      onChange={(event) => toggleWhole(choice, event.target.checked)}
                    />
                    <span>
                      {title}
                      <small>
                        {fiche.templateTitle}
                        {fiche.kind === 'group' ? ` · ${rows.length} installation(s)` : ''}
                      </small>
                    </span>
                  </label>
                  {choice.heldBy ? (
                    <span className="mission-chip">Déjà confiée à {choice.heldBy}</span>
                  ) : choice.heldInstallations > 0 ? (
                    <span className="mission-chip">{choice.heldInstallations} installation(s) déjà confiée(s)</span>
                  ) : choice.finished ? (
                    <span className="mission-chip">Terminée</span>
                  ) : null}
                  {fiche.kind === 'group' && rows.length > 1 && !choice.heldBy && !choice.byInstallations ? (
                    <button type="button" className="mission-link" onClick={() => split(choice, !splitting.has(fiche.id))}>
                      {splitting.has(fiche.id) ? 'Confier la fiche entière' : 'Choisir des installations'}
                    </button>
                  ) : null}
                  {byRows(choice) ? (
                    <ul className="mission-rows">
                      {rows.map((row) => {
                        const holder = held?.installations.get(row.id);
                        return (
                          <li key={row.id}>
                            <label className="cvt-check">
                              <input
                                type="checkbox"
                                disabled={Boolean(holder)}
                                checked={installations.get(fiche.id)?.has(row.id) ?? false}
                                onChange={(event) => toggleRow(fiche.id, row.id, event.target.checked)}
                              />
                              <span>
                                {row.label.trim() || 'Sans nom'}
                                {holder ? <small>déjà confiée à {holder.name}</small> : null}
                              </span>
                            </label>
                          </li>
                        );
                      })}
                    </ul>
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
        {hiddenFinished > 0 && !showFinished ? (
          <p className="mission-muted">
            {plural(hiddenFinished, 'fiche')} {hiddenFinished > 1 ? 'terminées masquées' : 'terminée masquée'}.{' '}
            <button type="button" className="mission-link" onClick={() => setShowFinished(true)}>
              Les afficher pour les confier à nouveau
            </button>
          </p>
        ) : null}
        {showFinished && choices.some((choice) => choice.finished) ? (
          <p className="mission-muted">
            Les fiches terminées sont affichées.{' '}
            <button type="button" className="mission-link" onClick={() => setShowFinished(false)}>
              Les masquer
            </button>
          </p>
        ) : null}
      </fieldset>

      <fieldset className="mission-step">
        <legend>
          {' '}
          Date <small>facultative · ajoute la mission au planning</small>
        </legend>
        <SlotEditor slot={slot} onChange={setSlot} />
      </fieldset>

      <fieldset className="mission-step">
        <legend>
          {' '}
          Consigne <small>facultative</small>
        </legend>
        <textarea
          className="cvt-input"
          aria-label="Consigne"
          rows={4}
          maxLength={INSTRUCTIONS_LIMIT}
          placeholder="Ex. : poste 77, commencer par les STM du centre A"
          value={instructions}
          onChange={(event) => setInstructions(event.target.value)}
        />
      </fieldset>

      <footer className="mission-form-foot">
        <span className="mission-muted">
          {!agent
            ? 'Choisissez un agent.'
            : targets.length === 0
              ? 'Cochez au moins une fiche.'
              : `${targets.length} ${countWord} pour ${agent.name}${dated ? (problem ? ` · ${problem}` : ' · au planning') : ''}`}
        </span>
        <button type="button" className="button button-outline" onClick={clear}>
          Fermer
        </button>
        <button type="button" className="button button-primary" disabled={busy || !agent || targets.length === 0 || Boolean(problem)} onClick={() => void confirm()}>
          Confier {targets.length} {countWord}
        </button>
      </footer>
    </section>
  );
}
