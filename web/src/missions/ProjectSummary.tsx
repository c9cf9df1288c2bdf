// The project mission summary above a project's notebooks: one line per
// (mission, notebook) of the missions in progress, waiting ones first; a
// click opens the notebook. "Mon travail" for an agent, "Missions en cours"
// for a manager.

import { useCallback, useState } from 'react';
import type { CahierAnswer } from '../api/cahierVt';
import type { Notebook } from '../notebook/model';
import { missionsClient, type ListedMission, type MissionListing } from '../api/missions';
import { displayStatus, missionProgress, openTargets, statusLabels, waits, type DisplayStatus, type Progress } from './rules';
import { useBusinessReload } from './businessEvents';
import './missions.css';

export type SummaryLine = {
  listed: ListedMission;
  cahierId: string;
  title: string;
  open: number;
  progress: Progress;
  status: DisplayStatus;
  waiting: boolean;
};

/** The lines of the summary, waiting first, then by mission number, highest first. */
export function summaryLines(listing: MissionListing, notebooks: readonly Pick<CahierAnswer, 'id' | 'cahier'>[]): SummaryLine[] {
  const lines: SummaryLine[] = [];
  for (const listed of listing.missions) {
    if (!listed.active && !listed.syncError) continue;
    const status = displayStatus(listed, listing.saisies);
    const waiting = Boolean(listed.syncError) || waits(listed, status, listing);
    for (const { id, cahier } of notebooks) {
      if (!listed.mission.targets.some((target) => target.cahierId === id)) continue;
      const notebook = cahier as unknown as Notebook;
      lines.push({
        listed,
        cahierId: id,
        title: notebook.header?.title?.trim() || 'Cahier',
        open: openTargets(listed.mission).filter((target) => target.cahierId === id).length,
        progress: missionProgress(listed, id, notebook, listing.saisies),
        status,
        waiting,
      });
    }
  }
  return lines.sort((a, b) => Number(b.waiting) - Number(a.waiting) || b.listed.mission.number - a.listed.mission.number);
}

type Filter = 'all' | 'waiting' | 'recue' | 'en_cours' | 'attribuee';
const FILTERS: { id: Filter; label: string; keep: (line: SummaryLine) => boolean }[] = [
  { id: 'all', label: 'Toutes', keep: () => true },
  { id: 'waiting', label: 'À traiter', keep: (line) => line.waiting },
  { id: 'recue', label: 'À valider', keep: (line) => line.status === 'recue' },
  { id: 'en_cours', label: 'En cours', keep: (line) => line.status === 'en_cours' },
  { id: 'attribuee', label: 'Attribuées', keep: (line) => line.status === 'attribuee' },
];
const SHOWN_AT_FIRST = 5;

export function ProjectMissionSummary({ projectId, notebooks, onOpen }: { projectId: string; notebooks: readonly CahierAnswer[]; onOpen: (cahierId: string) => void }) {
  const [listing, setListing] = useState<MissionListing | null>(null);
  const [filter, setFilter] = useState<Filter>('all');
  const [query, setQuery] = useState('');
  const [expanded, setExpanded] = useState(false);

  const reload = useCallback(() => {
    missionsClient.list(projectId).then(setListing, () => setListing(null));
  }, [projectId]);
  useBusinessReload(reload);

  if (!listing?.bound) return null;
  const lines = summaryLines(listing, notebooks);
  if (lines.length === 0) return null;

  const counted = FILTERS.map((entry) => ({ ...entry, count: lines.filter(entry.keep).length }));
  const filtering = lines.length > 3 && counted.filter((entry) => entry.id !== 'all' && entry.count > 0).length > 1;
  const searching = lines.length > 5;
  const wanted = query.trim().toLowerCase();
  const kept = lines
    .filter(filtering ? FILTERS.find((entry) => entry.id === filter)!.keep : () => true)
    .filter((line) => !searching || !wanted || `${line.listed.mission.number} ${line.listed.mission.assigneeName} ${line.title}`.toLowerCase().includes(wanted));
  const limited = !wanted && !expanded;
  const shown = limited ? kept.slice(0, SHOWN_AT_FIRST) : kept;

  return (
    <section className="mission-summary" aria-label={listing.manager ? 'Missions en cours' : 'Mon travail'}>
      <h2>{listing.manager ? 'Missions en cours' : 'Mon travail'}</h2>
      {filtering ? (
        <div className="mission-filters" role="group" aria-label="Filtrer les missions">
          {counted.map((entry) =>
            entry.id !== 'all' && entry.count === 0 ? null : (
              <button key={entry.id} type="button" className="mission-filter" aria-pressed={filter === entry.id} onClick={() => setFilter(entry.id)}>
                {entry.label} <span>{entry.count}</span>
              </button>
            ),
          )}
        </div>
      ) : null}
      {searching ? (
        <input className="cvt-input mission-search" type="search" placeholder="Agent, numéro, cahier…" aria-label="Rechercher une mission" value={query} onChange={(event) => setQuery(event.target.value)} />
      ) : null}
      {kept.length === 0 ? (
        <p className="mission-muted">Aucune mission ne correspond.</p>
      ) : (
        <ul className="mission-summary-lines">
          {shown.map((line) => {
            const { mission } = line.listed;
            const percent = line.progress.total > 0 ? Math.round((100 * line.progress.done) / line.progress.total) : 0;
            return (
              <li key={`${line.listed.id}/${line.cahierId}`}>
                <button type="button" className={line.waiting ? 'is-waiting' : undefined} onClick={() => onOpen(line.cahierId)}>
                  <span className="mission-summary-number">n° {mission.number}</span>
                  <span className="mission-summary-main">
                    <strong>{listing.manager ? mission.assigneeName : line.title}</strong>
                    <span className="mission-muted">
                      {listing.manager ? `${line.title} · ` : ''}
                      {line.open} fiche{line.open > 1 ? 's' : ''}
                      {mission.instructions ? ` · ${mission.instructions}` : ''}
                    </span>
                  </span>
                  <span className="mission-card-progress">
                    <span>{line.progress.total > 0 ? `${line.progress.done}/${line.progress.total}` : '—'}</span>
                    <span className="mission-bar" aria-hidden="true">
                      <span style={{ width: `${percent}%` }} />
                    </span>
                  </span>
                  <span className={`mission-status is-${line.status}`}>{line.listed.syncError ? 'Refusée par le serveur' : statusLabels[line.status]}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {!wanted && kept.length > SHOWN_AT_FIRST ? (
        <button type="button" className="mission-link" onClick={() => setExpanded(!expanded)}>
          {expanded ? 'Réduire la liste' : `Afficher les ${kept.length - SHOWN_AT_FIRST} autres`}
        </button>
      ) : null}
    </section>
  );
}
