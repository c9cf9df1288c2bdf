// The agent's entry form of one target: the notebook's fiche view over a
// working copy (the target's fiche, from the entry when there is one, with
// the entry's reserves), saved 800 ms after the last change as the entry of
// `mission_saisie_save`; the provisional reserves with their photos.

import { useRef } from 'react';
import { confirmDialog } from '../components/confirmDialog';
import { ArrowLeftIcon } from '../components/icons';
import { tabScreens, type EditorRights, type TabScreenProps } from '../notebook/editorTabs';
import type { Fiche, Notebook, Reserve } from '../notebook/model';
import { ReservePhotos } from '../notebook/reserves/ReservePhotos';
import { mayLeave, useEntrySaver } from './entrySaver';
import { buildEntry } from './merge';
import type { ListedMission, ListedSaisie, Target } from '../api/missions';
import { missionsClient } from '../api/missions';
import { PROVISIONAL_BASE, reserveLabel } from './reserveMarks';
import { isOpen, reworked, toRework } from './rules';

export const ENTRY_SAVE_DELAY_MS = 800;

/** The working copy: the notebook with only the target's fiche (one installation of it for an installation target) and the entry's reserves added. */
export function workingCopy(notebook: Notebook, target: Target, entry?: ListedSaisie): Notebook | null {
  const source = entry?.saisie.fiche ?? notebook.fiches.find((fiche) => fiche.id === target.fiche);
  if (!source) return null;
  const fiche: Fiche = structuredClone(source);
  if (target.installation !== undefined) fiche.installations = (fiche.installations ?? []).filter((row) => row.id === target.installation);
  const known = new Set(notebook.reserves.map((reserve) => reserve.id));
  const added = (entry?.saisie.reserves ?? []).filter((reserve) => !known.has(reserve.id));
  return { ...notebook, fiches: [fiche], reserves: [...notebook.reserves, ...structuredClone(added)] };
}

/** The working copy's fiche with its other installations put back, as the entry holds it. */
function fullFiche(edited: Fiche, source: Fiche | undefined, target: Target): Fiche {
  if (target.installation === undefined || !source) return edited;
  const row = edited.installations?.find((candidate) => candidate.id === target.installation);
  return { ...edited, installations: (source.installations ?? []).map((candidate) => (candidate.id === target.installation && row ? row : candidate)) };
}

const readOnlyRights: EditorRights = {
  writable: false,
  editableState: false,
  configure: false,
  point: false,
  lift: false,
  reopen: false,
  manage: false,
  creator: false,
  addFiche: false,
  export: false,
  purge: false,
};

export function EntryForm(props: {
  tab: TabScreenProps;
  listed: ListedMission;
  target: Target;
  label: string;
  entry?: ListedSaisie;
  canFill: boolean;
  onBack: () => void;
}) {
  const { tab, listed, target, label, entry, canFill } = props;
  const { mission } = listed;
  const takeover = useRef(false);
  const source = entry?.saisie.fiche ?? tab.notebook.fiches.find((fiche) => fiche.id === target.fiche);

  const send = async (copy: Notebook) => {
    const built = buildEntry({ fiches: [fullFiche(copy.fiches[0], source, target)], reserves: copy.reserves }, tab.notebook.reserves, target.fiche);
    const saisie = { missionId: listed.id, cahierId: target.cahierId, installation: target.installation, ...built };
    try {
      await missionsClient.saveSaisie(tab.project.id, { ...saisie, takeover: takeover.current });
    } catch (failure) {
      if (!listed.heldElsewhere || takeover.current) throw failure;
      const taken = await confirmDialog({
        title: 'Reprendre cette mission sur ce poste ?',
        message: 'Elle est ouverte sur un autre de vos appareils. Les saisies non envoyées de l’autre appareil seront refusées.',
        confirm: 'Reprendre',
      });
      if (!taken) throw failure;
      takeover.current = true;
      await missionsClient.saveSaisie(tab.project.id, { ...saisie, takeover: true });
    }
  };
  const saver = useEntrySaver(workingCopy(tab.notebook, target, entry), send, ENTRY_SAVE_DELAY_MS);
  const { working, state, error, save } = saver;
  const change = (apply: (copy: Notebook) => void) => {
    if (canFill) saver.change(apply);
  };

  const back = async () => {
    if (await mayLeave(saver)) props.onBack();
  };

  const editReserve = (reserveId: string, edit: (reserve: Reserve) => void) =>
    change((copy) => {
      const reserve = copy.reserves.find((candidate) => candidate.id === reserveId);
      if (reserve) edit(reserve);
    });

  const FicheView = tabScreens.fiches;
  const rights: EditorRights = canFill ? { ...readOnlyRights, writable: true, editableState: true, point: true } : readOnlyRights;
  const notebookReserves = new Set(tab.notebook.reserves.map((reserve) => reserve.id));
  // Reserves made in this form keep the fiche view's number until the entry renumbers them above 9000.
  const provisional = (working?.reserves ?? []).filter((reserve) => !notebookReserves.has(reserve.id));
  const review = target.review?.decision === 'a_reprendre' && (toRework(target, mission) || reworked(target, mission)) ? target.review : undefined;
  const status = { idle: '', dirty: 'Modifications en cours', saving: 'Enregistrement…', failed: 'Non enregistré', saved: 'Enregistré sur ce poste' }[state];

  return (
    <section className="mission-entry" aria-label={`Saisie ${label}`}>
      <header className="mission-entry-bar">
        <button type="button" className="button button-outline" onClick={() => void back()}>
          <ArrowLeftIcon size={16} /> Missions
        </button>
        <div>
          <strong>
            {label} · mission n° {mission.number}
          </strong>
          <span className="mission-muted">
            {canFill ? 'Votre saisie est enregistrée à part : elle entrera dans le cahier quand le responsable validera la fiche.' : `Saisie de ${mission.assigneeName} — lecture seule.`}
          </span>
        </div>
        {canFill && status ? (
          <span className="mission-save-state" role="status">
            {status}
          </span>
        ) : null}
      </header>
      {error ? <p className="mission-alert">{error}</p> : null}
      {review && isOpen(target) ? (
        <p className="cvt-banner" data-tone="warning">
          {mission.state === 'transmise' ? 'Reprise après renvoi' : 'À reprendre'}
          {review.reason ? ` — ${review.reason} (${review.byName})` : ''}
        </p>
      ) : null}
      {mission.instructions ? <p className="cvt-banner" data-tone="info">Consigne : {mission.instructions}</p> : null}
      {working && FicheView ? <FicheView {...tab} notebook={working} change={change} rights={rights} /> : <p className="mission-muted">Fiche supprimée du cahier</p>}
      {provisional.length > 0 ? (
        <section className="mission-entry-reserves" aria-label="Réserves de la saisie">
          <h3>{canFill ? 'Réserves de cette saisie' : `Réserves de ${mission.assigneeName}`}</h3>
          <ul>
            {provisional.map((reserve) => (
              <li key={reserve.id}>
                <strong>{reserveLabel(Math.max(reserve.number, PROVISIONAL_BASE + 1))}</strong> {reserve.identification.trim() || 'Sans identification'}
                {reserve.blocking === true ? ' · Bloquant' : reserve.blocking === false ? ' · Non bloquant' : ''}
                <ReservePhotos
                  cahierId={target.cahierId}
                  reserveId={reserve.id}
                  photos={reserve.photos ?? []}
                  editable={canFill}
                  onBeforeAdd={save}
                  onAdded={(photo) => editReserve(reserve.id, (edited) => void (edited.photos = [...(edited.photos ?? []), photo]))}
                  onAnnotated={(replaced, photo) => editReserve(reserve.id, (edited) => void (edited.photos = edited.photos.map((item) => (item.id === replaced ? photo : item))))}
                  onRemove={(id) => editReserve(reserve.id, (edited) => void (edited.photos = edited.photos.filter((item) => item.id !== id)))}
                />
              </li>
            ))}
          </ul>
          <p className="mission-muted">Le numéro définitif est attribué à la validation de la fiche.</p>
        </section>
      ) : null}
    </section>
  );
}
