// The "Missions" tab of a notebook page: the missions touching the notebook,
// ranked waiting first, with their status, progress, slot and targets.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { BUSINESS_SYNCED } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { errorText } from '../components/errorText';
import { CalendarIcon } from '../components/icons';
import type { TabScreenProps } from '../notebook/editorTabs';
import { BUSINESS_CHANGED } from '../notebook/CahierEditorPage';
import type { Notebook } from '../notebook/model';
import { missionsClient, projectTeam, type ListedMission, type MissionListing, type ProjectTeam, type Target } from './missionsClient';
import { slotText } from './FieldWorkPage';
import {
  displayStatus,
  entryOf,
  isValidated,
  missionEvents,
  missionProgress,
  reworked,
  statusLabels,
  targetProgress,
  waits,
  type DisplayStatus,
  type MissionEvent,
} from './rules';
import './missions.css';

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''}`;
const initials = (name: string) =>
  name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => word[0].toUpperCase())
    .join('');
const shortMoment = (moment: string) =>
  new Date(moment).toLocaleString('fr-FR', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });

/** "{identification} · {installation}", or what stands for a fiche or installation gone. */
export function targetLabel(target: Target, notebook: Pick<Notebook, 'fiches'>): string {
  const fiche = notebook.fiches.find((candidate) => candidate.id === target.fiche);
  if (!fiche) return 'Fiche supprimée du cahier';
  const identification = fiche.identification.trim() || 'Sans identification';
  if (target.installation === undefined) return identification;
  const row = fiche.installations?.find((candidate) => candidate.id === target.installation);
  return row ? `${identification} · ${row.label.trim() || 'Sans nom'}` : `${identification} · installation supprimée`;
}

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

function MissionCard(props: {
  item: Ranked;
  listing: MissionListing;
  notebook: Notebook;
  notebookId: string;
  event?: MissionEvent;
  open: boolean;
  onToggle: () => void;
}) {
  const { item, listing, notebook, notebookId, event, open, onToggle } = props;
  const { listed, status } = item;
  const { mission } = listed;
  const here = mission.targets.filter((target) => target.cahierId === notebookId);
  const live = here.filter((target) => !target.withdrawn);
  const progress = missionProgress(listed, notebookId, notebook, listing.saisies);
  const percent = progress.total > 0 ? Math.round((100 * progress.done) / progress.total) : 0;
  const late = Boolean(event) && listed.active && status === 'attribuee' && new Date(event!.event.allDay ? `${event!.event.end.slice(0, 10)}T23:59` : event!.event.end) < new Date();
  return (
    <article className={`mission-card${item.waiting ? ' is-waiting' : ''}`} aria-label={`Mission n° ${mission.number}`}>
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
          {event ? (
            <span className={`mission-slot${late ? ' is-late' : ''}`}>
              <CalendarIcon size={14} /> {slotText(event, late)}
            </span>
          ) : null}
        </span>
      </button>
      {open ? (
        <div className="mission-card-body">
          {mission.instructions ? <p>Consigne : {mission.instructions}</p> : null}
          {mission.transmission?.motif ? <p>Motif de l’agent : {mission.transmission.motif}</p> : null}
          {status === 'a_reattribuer' && listing.manager ? (
            <p className="mission-alert">
              {mission.assigneeName} ne fait plus partie de l’équipe du chantier. Ce que le serveur a reçu de lui est conservé. Annulez la mission pour
              libérer ses fiches, puis confiez-les à quelqu’un d’autre.
            </p>
          ) : null}
          {listed.syncError ? <p className="mission-alert">Refusé par le serveur : {listed.syncError}</p> : null}
          {listed.unsent ? <p className="mission-muted">Envoi au serveur en attente du réseau.</p> : null}
          <ul className="mission-targets">
            {here.map((target) => {
              const entry = entryOf(listing.saisies, listed.id, target);
              const fiche = notebook.fiches.find((candidate) => candidate.id === target.fiche);
              const points = targetProgress(target, notebook, entry);
              return (
                <li key={`${target.fiche}/${target.installation ?? ''}`}>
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
                  <span className="mission-chip">{targetChip(target, listed)}</span>
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
    </article>
  );
}

export function MissionsTab({ notebook, notebookId, project }: TabScreenProps) {
  const [listing, setListing] = useState<MissionListing | null>(null);
  const [team, setTeam] = useState<ProjectTeam | null>(null);
  const [events, setEvents] = useState<Map<string, MissionEvent>>(new Map());
  const [error, setError] = useState('');
  const [filter, setFilter] = useState<Filter>('all');
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<Record<string, boolean>>({});

  const reload = useCallback(() => {
    missionsClient.list(project.id).then(
      async (answer) => {
        setListing(answer);
        const touching = answer.missions.filter((listed) => listed.mission.targets.some((target) => target.cahierId === notebookId));
        setEvents(await missionEvents(project.id, touching.map((listed) => listed.id)));
      },
      (failure) => setError(errorText(failure)),
    );
    projectTeam(project.id).then(setTeam);
  }, [project.id, notebookId]);

  useEffect(() => {
    reload();
    window.addEventListener(BUSINESS_SYNCED, reload);
    window.addEventListener(BUSINESS_CHANGED, reload);
    return () => {
      window.removeEventListener(BUSINESS_SYNCED, reload);
      window.removeEventListener(BUSINESS_CHANGED, reload);
    };
  }, [reload]);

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
      {!listing.bound ? <p className="cvt-banner" data-tone="info">Les missions demandent un poste relié au serveur et une équipe de chantier.</p> : null}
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
            />
          ))}
        </div>
      )}
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
    </section>
  );
}
