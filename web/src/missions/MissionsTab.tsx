// The "Missions" tab of a notebook page: the missions touching the notebook,
// ranked waiting first, with their status, progress, slot and targets; the
// new-mission form, the dialogs of each step and the agent's entry form.

import { useCallback, useMemo, useState } from 'react';
import { AlertBanner } from '../components/AlertBanner';
import { errorText } from '../api/errorText';
import { CalendarIcon } from '../components/icons';
import type { TabScreenProps } from '../notebook/editorTabs';
import type { Notebook } from '../notebook/model';
import { blockHeads } from '../notebook/fiches/blocks';
import { EntryForm } from './EntryForm';
import { alreadyReported, mergeEntry } from './merge';
import { cancelTexts, MissionConfirm, purgeTexts, ReviewDialog, ScheduleDialog, TransmitDialog, WithdrawDialog, type TargetLine, type WithdrawalChoice } from './MissionDialogs';
import { missionsClient, type ListedMission, type ListedSaisie, type Mission, type MissionListing, type ProjectTeam, type Target } from '../api/missions';
import { initials, NewMissionForm } from './NewMissionForm';
import { slotText, targetLabel } from './labels';
import {
  displayStatus,
  entryOf,
  isOpen,
  isValidated,
  missionEvents,
  missionProgress,
  newSlot,
  openTargets,
  placeInPlanning,
  reworked,
  sameTarget,
  slotOfEvent,
  statusLabels,
  takeOutOfPlanning,
  targetKey,
  targetProgress,
  waits,
  type DisplayStatus,
  type MissionEvent,
} from './rules';
import { cancelled, newAssociated, reviewed, withdrawn, withTargets, type Decision } from './versions';
import { useBusinessReload } from './businessEvents';
import './missions.css';

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''}`;
const shortMoment = (moment: string) =>
  new Date(moment).toLocaleString('fr-FR', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });

type Ranked = { listed: ListedMission; status: DisplayStatus; waiting: boolean };
type Filter = 'all' | 'waiting' | 'active' | 'done';
const FILTERS: { id: Filter; label: string; keep: (item: Ranked) => boolean }[] = [
  { id: 'all', label: 'Toutes', keep: () => true },
  { id: 'waiting', label: 'À traiter', keep: (item) => item.waiting },
  { id: 'active', label: 'En cours', keep: (item) => item.listed.active },
  { id: 'done', label: 'Terminées', keep: (item) => !item.listed.active },
];

function targetChip(target: Target, listed: ListedMission): string {
  if (target.withdrawn) return 'Retirée';
  if (isValidated(target)) return 'Validée';
  if (reworked(target, listed.mission)) return 'Reprise · à valider';
  if (target.review) return 'À reprendre';
  return 'Confiée';
}

/** What the user may do on the tab, computed once per render. */
type Abilities = { manager: boolean; me: string; editable: boolean };

type Dialog =
  | { kind: 'transmit' | 'review' | 'schedule' | 'cancel' | 'purge'; missionId: string }
  | { kind: 'withdraw'; missionId: string; target: Target };

type Opened = { missionId: string; target: Target };

type CardActions = {
  busy: boolean;
  open: (dialog: Dialog) => void;
  fill: (opened: Opened) => void;
  report: (saisies: ListedSaisie[]) => void;
  acknowledge: (listed: ListedMission) => void;
  discard: (listed: ListedMission) => void;
  addAssociated: (listed: ListedMission, fiches: string[]) => void;
};

function MissionCard(props: {
  item: Ranked;
  listing: MissionListing;
  notebook: Notebook;
  notebookId: string;
  event?: MissionEvent;
  open: boolean;
  onToggle: () => void;
  can: Abilities;
  actions: CardActions;
}) {
  const { item, listing, notebook, notebookId, event, open, onToggle, can, actions } = props;
  const { listed, status } = item;
  const { mission } = listed;
  const here = mission.targets.filter((target) => target.cahierId === notebookId);
  const live = here.filter((target) => !target.withdrawn);
  const progress = missionProgress(listed, notebookId, notebook, listing.saisies);
  const percent = progress.total > 0 ? Math.round((100 * progress.done) / progress.total) : 0;
  const late = Boolean(event) && listed.active && status === 'attribuee' && new Date(event!.event.allDay ? `${event!.event.end.slice(0, 10)}T23:59` : event!.event.end) < new Date();
  const assignee = mission.assignee === can.me;
  const schedules = can.manager && listed.active && can.editable;
  const offers = can.manager && can.editable && listed.active && mission.state === 'attribuee' ? newAssociated(mission, listed.id, notebookId, notebook, listing) : [];
  const chip = event ? (
    <>
      <CalendarIcon size={14} /> {slotText(event, late)}
    </>
  ) : schedules ? (
    <>
      <CalendarIcon size={14} /> Planifier
    </>
  ) : null;
  return (
    <article className={`mission-card${item.waiting ? ' is-waiting' : ''}`} aria-label={`Mission n° ${mission.number}`}>
      <div className="mission-card-top">
        <button type="button" className="mission-card-head" aria-expanded={open} onClick={onToggle}>
          <span className="mission-initials" aria-hidden="true">
            {initials(mission.assigneeName)}
          </span>
          <span className="mission-card-title">
            <strong>
              Mission n° {mission.number} · {mission.assigneeName}
            </strong>
            <span className="mission-muted">
              Confiée par {mission.createdByName} le {shortMoment(mission.createdAt)}
              {mission.transmission ? ` · transmise le ${shortMoment(mission.transmission.at)}` : ''}
            </span>
          </span>
          <span className="mission-card-progress">
            <span>
              {plural(live.length, 'fiche')}
              {progress.total > 0 ? ` · ${progress.done}/${progress.total}` : ''}
            </span>
            <span className="mission-bar" aria-hidden="true">
              <span style={{ width: `${percent}%` }} />
            </span>
          </span>
          <span className="mission-card-side">
            <span className={`mission-status is-${status}`}>{statusLabels[status]}</span>
            {chip && !schedules ? <span className={`mission-slot${late ? ' is-late' : ''}`}>{chip}</span> : null}
          </span>
        </button>
        <div className="mission-card-actions">
          {chip && schedules ? (
            <button
              type="button"
              className={`mission-slot mission-slot-button${late ? ' is-late' : ''}`}
              title={event ? 'Modifier le créneau au planning' : 'Ajouter cette mission au planning'}
              disabled={actions.busy}
              onClick={() => actions.open({ kind: 'schedule', missionId: listed.id })}
            >
              {chip}
            </button>
          ) : null}
          {assignee && listed.active && mission.state === 'attribuee' && can.editable ? (
            <button type="button" className="button button-primary" disabled={actions.busy} onClick={() => actions.open({ kind: 'transmit', missionId: listed.id })}>
              Terminer et transmettre
            </button>
          ) : null}
          {can.manager && listed.active && mission.state === 'transmise' && !listed.unsent && can.editable ? (
            <button type="button" className="button button-primary" disabled={actions.busy} onClick={() => actions.open({ kind: 'review', missionId: listed.id })}>
              Valider ou renvoyer
            </button>
          ) : null}
          {can.manager && listed.active && can.editable ? (
            <button type="button" className="button button-outline" disabled={actions.busy} onClick={() => actions.open({ kind: 'cancel', missionId: listed.id })}>
              Annuler la mission
            </button>
          ) : null}
          {can.manager && mission.state === 'annulee' && !listed.syncError ? (
            <button type="button" className="button button-danger" disabled={actions.busy} onClick={() => actions.open({ kind: 'purge', missionId: listed.id })}>
              Supprimer définitivement la mission
            </button>
          ) : null}
        </div>
      </div>
      {open ? (
        <div className="mission-card-body">
          {mission.instructions ? <p>Consigne : {mission.instructions}</p> : null}
          {mission.transmission?.motif ? <p>Motif de l’agent : {mission.transmission.motif}</p> : null}
          {status === 'a_reattribuer' && can.manager ? (
            <p className="mission-alert">
              {mission.assigneeName} ne fait plus partie de l’équipe du chantier. Ce que le serveur a reçu de lui est conservé. Annulez la mission pour
              libérer ses fiches, puis confiez-les à quelqu’un d’autre.
            </p>
          ) : null}
          {listed.syncError ? (
            <p className="mission-alert">
              Refusé par le serveur : {listed.syncError}{' '}
              {can.manager && !listed.active ? (
                <button type="button" className="mission-link" disabled={actions.busy} onClick={() => actions.discard(listed)}>
                  Retirer de la liste
                </button>
              ) : listed.active ? (
                <button type="button" className="mission-link" disabled={actions.busy} onClick={() => actions.acknowledge(listed)}>
                  Compris
                </button>
              ) : null}
            </p>
          ) : null}
          {listed.unsent ? <p className="mission-muted">Envoi au serveur en attente du réseau.</p> : null}
          {offers.map((offer) => (
            <p key={offer.head.id} className="cvt-banner" data-tone="info">
              {plural(offer.fiches.length, 'nouvelle')} {offer.fiches.length > 1 ? 'fiches associées' : 'fiche associée'} à {offer.head.identification.trim() || 'Sans identification'} :{' '}
              {offer.fiches.map((fiche) => fiche.templateTitle).join(', ')}.{' '}
              <button
                type="button"
                className="mission-link"
                disabled={actions.busy}
                onClick={() =>
                  actions.addAssociated(
                    listed,
                    offer.fiches.map((fiche) => fiche.id),
                  )
                }
              >
                Ajouter à la mission
              </button>
            </p>
          ))}
          <ul className="mission-targets">
            {here.map((target) => {
              const entry = entryOf(listing.saisies, listed.id, target);
              const fiche = notebook.fiches.find((candidate) => candidate.id === target.fiche);
              const points = targetProgress(target, notebook, entry);
              const fillable = assignee && isOpen(target) && listed.active && mission.state === 'attribuee' && can.editable && Boolean(fiche);
              const reportable =
                can.manager &&
                can.editable &&
                entry &&
                fiche &&
                (isValidated(target) || (target.withdrawn && (target.withdrawn.kept || entry.late))) &&
                !alreadyReported(notebook, entry.saisie);
              return (
                <li key={targetKey(target)}>
                  <div>
                    <strong>{targetLabel(target, notebook)}</strong>
                    <span className="mission-muted">
                      {fiche?.templateTitle ?? ''}
                      {points.total > 0 ? ` · ${points.done}/${points.total} points` : ''}
                      {entry?.unsent ? ' · saisie non encore envoyée' : ''}
                    </span>
                    {target.review?.decision === 'a_reprendre' && !target.withdrawn ? (
                      <span className="mission-muted">
                        {reworked(target, mission) ? 'Reprise après renvoi' : 'À reprendre'}
                        {target.review.reason ? ` — ${target.review.reason} (${target.review.byName})` : ''}
                      </span>
                    ) : null}
                    {target.withdrawn ? (
                      <span className="mission-muted">
                        Retirée par {target.withdrawn.byName}
                        {target.withdrawn.reason ? ` — ${target.withdrawn.reason}` : ''}
                        {entry?.late ? ' · saisie de l’agent arrivée après le retrait' : ''}
                      </span>
                    ) : null}
                    {entry?.syncError ? <span className="mission-alert">Saisie refusée par le serveur : {entry.syncError}</span> : null}
                  </div>
                  <div className="mission-target-side">
                    <span className="mission-chip">{targetChip(target, listed)}</span>
                    {fillable ? (
                      <button type="button" className="button button-primary" disabled={actions.busy} onClick={() => actions.fill({ missionId: listed.id, target })}>
                        Remplir
                      </button>
                    ) : entry && fiche ? (
                      <button type="button" className="button button-outline" onClick={() => actions.fill({ missionId: listed.id, target })}>
                        Voir la saisie
                      </button>
                    ) : null}
                    {reportable ? (
                      <button type="button" className="button button-outline" disabled={actions.busy} onClick={() => actions.report([entry])}>
                        Reporter dans le cahier
                      </button>
                    ) : null}
                    {can.manager && can.editable && isOpen(target) && mission.state !== 'annulee' ? (
                      <button type="button" className="button button-outline" disabled={actions.busy} onClick={() => actions.open({ kind: 'withdraw', missionId: listed.id, target })}>
                        Retirer
                      </button>
                    ) : null}
                  </div>
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
    </article>
  );
}

/** The associated fiches of a whole head fiche target that are open targets of the same mission. */
function associatedTargets(mission: Mission, target: Target, notebook: Pick<Notebook, 'fiches'>): Target[] {
  if (target.installation !== undefined) return [];
  const heads = blockHeads(notebook.fiches);
  const position = notebook.fiches.findIndex((fiche) => fiche.id === target.fiche);
  if (position < 0 || heads[position] !== null) return [];
  const members = new Set(notebook.fiches.filter((_fiche, at) => heads[at] === position).map((fiche) => fiche.id));
  return mission.targets.filter((other) => other.cahierId === target.cahierId && members.has(other.fiche) && isOpen(other));
}

export function MissionsTab(tab: TabScreenProps) {
  const { notebook, notebookId, project, rights, identity } = tab;
  const [listing, setListing] = useState<MissionListing | null>(null);
  const [team, setTeam] = useState<ProjectTeam | null>(null);
  const [events, setEvents] = useState<Map<string, MissionEvent>>(new Map());
  const [error, setError] = useState('');
  const [filter, setFilter] = useState<Filter>('all');
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<Record<string, boolean>>({});
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [opened, setOpened] = useState<Opened | null>(null);

  const reload = useCallback(() => {
    missionsClient.list(project.id).then(
      async (answer) => {
        setListing(answer);
        const touching = answer.missions.filter((listed) => listed.mission.targets.some((target) => target.cahierId === notebookId));
        setEvents(await missionEvents(project.id, touching.map((listed) => listed.id)));
      },
      (failure) => setError(errorText(failure)),
    );
    missionsClient.team(project.id).then(setTeam);
  }, [project.id, notebookId]);

  useBusinessReload(reload);

  const ranked = useMemo<Ranked[]>(() => {
    if (!listing) return [];
    return listing.missions
      .filter((listed) => listed.mission.targets.some((target) => target.cahierId === notebookId))
      .map((listed) => {
        const status = displayStatus(listed, listing.saisies, team);
        return { listed, status, waiting: waits(listed, status, listing) };
      })
      .sort((a, b) => {
        const rank = (item: Ranked) => (item.waiting ? 0 : item.listed.active ? 1 : 2);
        return rank(a) - rank(b) || b.listed.mission.number - a.listed.mission.number;
      });
  }, [listing, team, notebookId]);

  if (!listing) {
    return (
      <section className="missions-tab">
        <p className="mission-muted">Chargement des missions…</p>
        {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      </section>
    );
  }

  const can: Abilities = { manager: listing.manager, me: listing.me, editable: rights.writable && rights.editableState };
  const signer = { by: listing.me, byName: identity.fullName || identity.name };
  const find = (missionId: string) => listing.missions.find((listed) => listed.id === missionId);

  /** Runs an action busy; on success the listing reloads, on failure its message fills the banner. */
  const run = async (action: () => Promise<unknown>): Promise<boolean> => {
    setBusy(true);
    setError('');
    try {
      await action();
      reload();
      return true;
    } catch (failure) {
      setError(errorText(failure));
      return false;
    } finally {
      setBusy(false);
    }
  };

  /** Merges a batch of entries into the notebook, saves it and tells what was skipped. */
  const report = async (saisies: readonly ListedSaisie[]) => {
    let merged = notebook;
    let skipped = 0;
    for (const { saisie } of saisies) {
      const result = mergeEntry(merged, saisie);
      merged = result.notebook;
      skipped += result.skipped;
    }
    tab.change((copy) => {
      copy.fiches = merged.fiches;
      copy.reserves = merged.reserves;
    });
    await tab.flush();
    return skipped;
  };
  const skippedNotice = (skipped: number) => {
    if (skipped > 0) setError(`${skipped} pointage(s) de l’agent n’ont pas été reportés : la fiche contenait déjà une autre valeur sur ces lignes. Rien n’a été remplacé.`);
  };
  /** Saves a new version, then reports the entries of `reported` targets. */
  const saveThenReport = (listed: ListedMission, next: Mission, reported: (target: Target) => boolean) =>
    run(async () => {
      await tab.flush();
      await missionsClient.save(project.id, listed.id, next);
      const batch = next.targets.filter((target) => target.cahierId === notebookId && reported(target)).flatMap((target) => entryOf(listing.saisies, listed.id, target) ?? []);
      skippedNotice(batch.length > 0 ? await report(batch) : 0);
    }).then((done) => done && setDialog(null));

  const actions: CardActions = {
    busy,
    open: (next) => {
      setError('');
      setDialog(next);
    },
    fill: setOpened,
    report: (saisies) => void run(async () => skippedNotice(await report(saisies))),
    acknowledge: (listed) => void run(() => missionsClient.acknowledge(project.id, listed.id)),
    discard: (listed) => void run(() => missionsClient.discard(project.id, listed.id)),
    addAssociated: (listed, fiches) =>
      void run(async () => {
        await tab.flush();
        await missionsClient.save(project.id, listed.id, withTargets(listed.mission, notebookId, fiches));
      }),
  };

  const openedMission = opened ? find(opened.missionId) : undefined;
  if (opened && openedMission) {
    const target = openedMission.mission.targets.find((candidate) => sameTarget(candidate, opened.target)) ?? opened.target;
    const canFill = openedMission.mission.assignee === listing.me && can.editable && openedMission.mission.state === 'attribuee' && isOpen(target) && openedMission.active;
    return (
      <EntryForm
        tab={tab}
        listed={openedMission}
        target={target}
        label={targetLabel(target, notebook)}
        entry={entryOf(listing.saisies, openedMission.id, target)}
        canFill={canFill}
        onBack={() => {
          setOpened(null);
          reload();
        }}
      />
    );
  }

  const lines = (listed: ListedMission): TargetLine[] =>
    openTargets(listed.mission)
      .filter((target) => target.cahierId === notebookId)
      .map((target) => {
        const entry = entryOf(listing.saisies, listed.id, target);
        return { target, label: targetLabel(target, notebook), progress: targetProgress(target, notebook, entry), entry };
      });

  const activeCount = ranked.filter((item) => item.listed.active).length;
  const wanted = query.trim().toLowerCase();
  const shown = ranked
    .filter(FILTERS.find((entry) => entry.id === filter)!.keep)
    .filter((item) => {
      if (ranked.length <= 6 || !wanted) return true;
      const { mission } = item.listed;
      const labels = mission.targets.filter((target) => target.cahierId === notebookId).map((target) => targetLabel(target, notebook));
      return `${mission.number} ${mission.assigneeName} ${labels.join(' ')}`.toLowerCase().includes(wanted);
    });
  const defaultOpen = (item: Ranked) => item.waiting || (item.listed.active && activeCount <= 3) || Boolean(item.listed.syncError);
  const current = dialog ? find(dialog.missionId) : undefined;

  return (
    <section className="missions-tab" aria-label="Missions">
      <header className="missions-head">
        <span className="eyebrow">Travail terrain</span>
        <h2>Missions</h2>
        <p className="mission-muted">
          {listing.manager
            ? 'Confiez des fiches à un agent. Tant qu’une fiche lui est confiée, lui seul la remplit ; son travail entre dans le cahier quand vous la validez.'
            : 'Les fiches qui vous sont confiées. Remplissez-les, puis transmettez : le responsable valide ou vous les renvoie.'}
        </p>
      </header>
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      {!listing.bound ? <p className="cvt-banner" data-tone="info">Les missions demandent un poste relié au serveur et une équipe de chantier.</p> : null}
      {listing.manager && can.editable && listing.bound ? <NewMissionForm tab={tab} listing={listing} team={team} busy={busy} run={run} preselected={tab.missionFocus?.ficheId} /> : null}
      {ranked.length > 3 ? (
        <div className="mission-filters" role="group" aria-label="Filtrer les missions">
          {FILTERS.map((entry) => {
            const count = ranked.filter(entry.keep).length;
            if (entry.id !== 'all' && count === 0) return null;
            return (
              <button key={entry.id} type="button" className="mission-filter" aria-pressed={filter === entry.id} onClick={() => setFilter(entry.id)}>
                {entry.label} <span>{count}</span>
              </button>
            );
          })}
        </div>
      ) : null}
      {ranked.length > 6 ? (
        <input className="cvt-input mission-search" type="search" placeholder="Agent, numéro, fiche…" aria-label="Rechercher une mission" value={query} onChange={(event) => setQuery(event.target.value)} />
      ) : null}
      {ranked.length === 0 ? (
        <div className="mission-empty">
          <h3>Aucune mission sur ce cahier</h3>
          <p className="mission-muted">{listing.manager ? 'Choisissez un agent et les fiches à lui confier.' : 'Le responsable ne vous a pas encore confié de fiche de ce cahier.'}</p>
        </div>
      ) : shown.length === 0 ? (
        <p className="mission-muted">Aucune mission ne correspond.</p>
      ) : (
        <div className="mission-list">
          {shown.map((item) => (
            <MissionCard
              key={item.listed.id}
              item={item}
              listing={listing}
              notebook={notebook}
              notebookId={notebookId}
              event={events.get(item.listed.id)}
              open={chosen[item.listed.id] ?? defaultOpen(item)}
              onToggle={() => setChosen((previous) => ({ ...previous, [item.listed.id]: !(previous[item.listed.id] ?? defaultOpen(item)) }))}
              can={can}
              actions={actions}
            />
          ))}
        </div>
      )}
      {current && dialog?.kind === 'transmit' ? (
        <TransmitDialog
          lines={lines(current)}
          busy={busy}
          onClose={() => setDialog(null)}
          onTransmit={(motif) =>
            void run(async () => {
              await tab.flush();
              await missionsClient.transmit(project.id, current.id, motif);
            }).then((done) => done && setDialog(null))
          }
        />
      ) : null}
      {current && dialog?.kind === 'review' ? (
        <ReviewDialog
          mission={current.mission}
          lines={lines(current)}
          busy={busy}
          onClose={() => setDialog(null)}
          onView={(line) => {
            setDialog(null);
            setOpened({ missionId: current.id, target: line.target });
          }}
          onReview={(decisions: Map<string, Decision>) =>
            void saveThenReport(current, reviewed(current.mission, decisions, targetKey, signer), (target) => decisions.get(targetKey(target))?.decision === 'validee')
          }
        />
      ) : null}
      {current && dialog?.kind === 'withdraw'
        ? (() => {
            const target = dialog.target;
            const members = associatedTargets(current.mission, target, notebook);
            const hasEntry = (candidate: Target) => Boolean(entryOf(listing.saisies, current.id, candidate));
            return (
              <WithdrawDialog
                label={targetLabel(target, notebook)}
                agent={current.mission.assigneeName}
                hasEntry={hasEntry(target)}
                members={members.length}
                busy={busy}
                onClose={() => setDialog(null)}
                onWithdraw={(choice: WithdrawalChoice) => {
                  const chosenTargets = choice.withMembers ? [target, ...members] : [target];
                  const kept = (candidate: Target) => choice.report && hasEntry(candidate);
                  const next = withdrawn(current.mission, chosenTargets, signer, choice.reason, kept);
                  void saveThenReport(current, next, (candidate) => chosenTargets.some((other) => sameTarget(other, candidate)) && kept(candidate));
                }}
              />
            );
          })()
        : null}
      {current && dialog?.kind === 'schedule'
        ? (() => {
            const existing = events.get(current.id);
            return (
              <ScheduleDialog
                mission={current.mission}
                initial={existing ? slotOfEvent(existing.event) : newSlot()}
                existing={Boolean(existing)}
                busy={busy}
                onClose={() => setDialog(null)}
                onPlace={(slot) => void run(() => placeInPlanning(project.id, current.id, current.mission, notebookId, slot, existing)).then((done) => done && setDialog(null))}
                onTakeOut={() => void run(() => takeOutOfPlanning(project.id, existing)).then((done) => done && setDialog(null))}
              />
            );
          })()
        : null}
      {current && dialog?.kind === 'cancel' ? (
        <MissionConfirm
          {...cancelTexts(current.mission)}
          busy={busy}
          onClose={() => setDialog(null)}
          onConfirm={() =>
            void run(async () => {
              await tab.flush();
              await missionsClient.save(project.id, current.id, cancelled(current.mission));
              await takeOutOfPlanning(project.id, events.get(current.id));
            }).then((done) => done && setDialog(null))
          }
        />
      ) : null}
      {current && dialog?.kind === 'purge' ? (
        <MissionConfirm
          {...purgeTexts(current.mission)}
          busy={busy}
          onClose={() => setDialog(null)}
          onConfirm={() =>
            void run(async () => {
              await missionsClient.purge(current.id);
              await takeOutOfPlanning(project.id, events.get(current.id)).catch(() => undefined);
            }).then((done) => done && setDialog(null))
          }
        />
      ) : null}
    </section>
  );
}
