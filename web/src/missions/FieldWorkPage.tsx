// "Mon travail", the home of field mode: the missions entrusted to the user
// across his projects, with their fiches, progress, slot and status.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { cahierVtClient } from '../api/cahierVt';
import { BUSINESS_CHANGED, BUSINESS_SYNCED, projectsClient } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { errorText } from '../api/errorText';
import { AlertTriangleIcon, CalendarIcon, CheckIcon, ClipboardCheckIcon, HistoryIcon, RefreshIcon, WifiIcon, WifiOffIcon } from '../components/icons';
import type { User } from '../api/authClient';
import { pointerStamp } from '../lib/pointing';
import type { Notebook } from '../notebook/model';
import { readIdentity } from '../notebook/pointerIdentity';
import { FieldFiche, FieldMission } from './FieldScreens';
import { fieldRows, pendingSends, syncLine, type FieldRow, type ProjectWork } from './fieldWork';
import { slotText } from './labels';
import type { Target } from '../api/missions';
import { missionsClient } from '../api/missions';
import { missionEvents, sameTarget, type MissionEvent } from './rules';
import './fieldWork.css';
import { useScreenHeading } from '../components/screenFocus';

export const SYNC_NOW = 'corvantile-sync-now';
export const SYNC_FAILED = 'corvantile-sync-failed';
const SPIN_LIMIT_MS = 30_000;

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''}`;

async function loadWork(): Promise<ProjectWork[]> {
  const projects = await projectsClient.list();
  return Promise.all(
    projects.map(async (project) => {
      const [listing, notebooks] = await Promise.all([missionsClient.list(project.id), cahierVtClient.list(project.id)]);
      const active = listing.missions.filter((listed) => listed.active).map((listed) => listed.id);
      const events = active.length > 0 ? await missionEvents(project.id, active) : new Map<string, MissionEvent>();
      return { project, notebooks: notebooks.items, listing, events };
    }),
  );
}

/** "lun. 4 mai · 08:00 – 12:00", "· journée", and " · en retard" once an untouched mission's slot is past. */
const slotPast = ({ event }: MissionEvent, now: Date) => {
  const end = event.allDay ? new Date(`${event.end.slice(0, 10)}T23:59`) : new Date(event.end);
  return end.getTime() < now.getTime();
};

const WIDE = '(min-width: 800px)';
const subscribeWide = (changed: () => void) => {
  const query = window.matchMedia?.(WIDE);
  query?.addEventListener('change', changed);
  return () => query?.removeEventListener('change', changed);
};
/** Whether the screen is wide enough for the list and a screen side by side. */
const useWide = () => useSyncExternalStore(subscribeWide, () => window.matchMedia?.(WIDE).matches ?? false);

/** What "Mon travail" shows: the list, a mission of a project on one notebook, or one of its fiches. */
type FieldView = { key: string; target?: Target } | null;
/** The view of each user, kept until the application restarts. */
const views = new Map<string, FieldView>();

function RowCard({ row, now, open, onOpen }: { row: FieldRow; now: Date; open: boolean; onOpen: () => void }) {
  const { listed, progress } = row;
  const percent = progress.total > 0 ? Math.round((100 * progress.done) / progress.total) : 0;
  const late = Boolean(row.event) && listed.mission.state === 'attribuee' && slotPast(row.event!, now);
  return (
    <article className={`field-row is-${row.status.tone}${open ? ' is-open' : ''}`} aria-label={`Mission n° ${listed.mission.number}`}
      tabIndex={0}
      onClick={onOpen}
      onKeyDown={(event) => event.key === 'Enter' && onOpen()}
    >
      <header className="field-row-head">
        <span className="field-row-project">{row.projectName}</span>
        <span className={`field-chip is-${row.status.tone}`}>
          {row.status.tone === 'ok' ? <CheckIcon size={14} /> : row.status.tone === 'wait' ? <HistoryIcon size={14} /> : row.status.tone === 'redo' ? <AlertTriangleIcon size={14} /> : null}
          {row.status.label}
        </span>
      </header>
      <h3>
        {row.notebookTitle} · mission n° {listed.mission.number}
      </h3>
      <p className="field-row-count">
        {plural(row.openCount, 'fiche')} · {progress.done}/{progress.total} points
      </p>
      {row.fiches.length > 0 ? (
        <ol className="field-row-fiches">
          {row.fiches.map((fiche) => (
            <li key={fiche.position}>
              <span className="field-row-position">{fiche.position}</span>
              <span className="field-row-identification">{fiche.identification}</span>
              <span className="field-row-title">{fiche.title}</span>
            </li>
          ))}
          {row.moreFiches > 0 ? <li className="field-row-more">+ {plural(row.moreFiches, 'autre')}</li> : null}
        </ol>
      ) : null}
      {row.event ? (
        <p className={`field-row-slot${late ? ' is-late' : ''}`}>
          <CalendarIcon size={14} /> {slotText(row.event, late)}
        </p>
      ) : null}
      {listed.mission.instructions ? <p className="field-row-instructions">{listed.mission.instructions}</p> : null}
      <div className="field-progress" aria-hidden="true">
        <span style={{ width: `${percent}%` }} />
      </div>
    </article>
  );
}

/**
 * `pullIncomplete`: the last synchronisation left pages to receive;
 * `openProcedure`, given to a user with the procedures right, opens the published procedure of a fiche's code.
 */
export function FieldWorkPage(props: { online: boolean; user?: User; pullIncomplete?: boolean; openProcedure?: (code: string) => void }) {
  const { online, user, pullIncomplete = false, openProcedure } = props;
  const screenHeading = useScreenHeading();
  const [work, setWork] = useState<ProjectWork[] | null>(null);
  const userKey = user?.id ?? '';
  const [view, setViewState] = useState<FieldView>(() => views.get(userKey) ?? null);
  const wide = useWide();
  const setView = (next: FieldView) => {
    views.set(userKey, next);
    setViewState(next);
  };
  const [error, setError] = useState('');
  const [syncing, setSyncing] = useState(false);
  const [syncError, setSyncError] = useState('');
  const spinTimer = useRef<number | undefined>(undefined);

  const reload = useCallback(() => {
    loadWork().then(setWork, (failure) => {
      setError(errorText(failure));
      setWork((previous) => previous ?? []);
    });
  }, []);

  useEffect(() => {
    reload();
    const stop = (event: Event) => {
      window.clearTimeout(spinTimer.current);
      setSyncing(false);
      if (event.type === SYNC_FAILED) setSyncError(String((event as CustomEvent).detail ?? ''));
      reload();
    };
    window.addEventListener(BUSINESS_SYNCED, stop);
    window.addEventListener(SYNC_FAILED, stop);
    window.addEventListener(BUSINESS_CHANGED, reload);
    return () => {
      window.removeEventListener(BUSINESS_SYNCED, stop);
      window.removeEventListener(SYNC_FAILED, stop);
      window.removeEventListener(BUSINESS_CHANGED, reload);
      window.clearTimeout(spinTimer.current);
    };
  }, [reload]);

  const refresh = () => {
    reload();
    if (!online) return;
    setSyncError('');
    setSyncing(true);
    window.clearTimeout(spinTimer.current);
    spinTimer.current = window.setTimeout(() => setSyncing(false), SPIN_LIMIT_MS);
    window.dispatchEvent(new Event(SYNC_NOW));
  };

  const rows = work ? fieldRows(work) : [];
  const pending = work ? pendingSends(work) : 0;
  const now = new Date();
  const openRow = view && work ? rows.find((row) => row.key === view.key) : undefined;
  let missionNode: ReactNode = null;
  let ficheNode: ReactNode = null;
  let openTarget: Target | undefined;
  if (openRow && work) {
    const project = work.find((entry) => entry.project.id === openRow.projectId)!;
    const notebook = project.notebooks.find((answer) => answer.id === openRow.cahierId)!.cahier as unknown as Notebook;
    const context = { row: openRow, listing: project.listing, notebook, online };
    openTarget = view?.target && openRow.listed.mission.targets.find((candidate) => sameTarget(candidate, view.target!));
    missionNode = (
      <FieldMission context={context} openTarget={openTarget} onBack={() => setView(null)} onOpen={(chosen) => setView({ key: openRow.key, target: chosen })} onChanged={reload} />
    );
    if (openTarget) {
      const stamp = () => {
        const { visa } = user ? readIdentity(user) : { visa: '' };
        return pointerStamp({ id: project.listing.me, username: user?.username ?? '', firstName: user?.firstName ?? '', lastName: user?.lastName ?? '', visa }, new Date());
      };
      ficheNode = (
        <FieldFiche
          key={`${openRow.key}/${openTarget.fiche}/${openTarget.installation ?? ''}`}
          context={context}
          target={openTarget}
          stamp={stamp}
          openProcedure={openProcedure}
          onBack={() => setView({ key: openRow.key })}
          onSaved={reload}
        />
      );
    }
  }

  const listNode = (
    <>
      <header className="field-work-head">
        <div className="page-title">
          <h1 {...screenHeading}>
            <ClipboardCheckIcon size={22} /> Mon travail
          </h1>
          <p>{work === null ? 'Chargement…' : rows.length > 0 ? `${plural(rows.length, 'mission')} en cours` : 'Aucune mission en cours'}</p>
        </div>
        <button type="button" className="button secondary field-refresh" onClick={refresh} disabled={syncing} aria-busy={syncing}>
          <RefreshIcon size={16} className={syncing ? 'is-spinning' : undefined} /> Actualiser
        </button>
      </header>
      <p className={`field-sync${online ? '' : ' is-offline'}`}>
        {online ? <WifiIcon size={15} /> : <WifiOffIcon size={15} />} {syncLine(online, pending, pullIncomplete || syncing)}
      </p>
      {syncError ? <p className="field-sync is-failed">Synchronisation impossible : {syncError}</p> : null}
      {work !== null && rows.length === 0 ? (
        <section className="field-empty">
          <h2>Le responsable ne vous a pas encore confié de fiche.</h2>
          <p>Les missions arrivent à la prochaine synchronisation, dès que l’appareil a du réseau.</p>
        </section>
      ) : (
        <div className="field-rows">
          {rows.map((row) => (
            <RowCard key={row.key} row={row} now={now} open={row.key === openRow?.key} onOpen={() => setView({ key: row.key })} />
          ))}
        </div>
      )}
    </>
  );
  const placeholder = (
    <section className="field-placeholder">
      {rows.length > 0 ? (
        <>
          <h2>Choisissez une mission à gauche.</h2>
          <p>Ses fiches s’affichent ici ; la fiche ouverte prend ensuite cette place.</p>
        </>
      ) : (
        <h2>Aucune mission en cours.</h2>
      )}
    </section>
  );

  // Wide screens show two panes; narrow ones the deepest screen open.
  const side = ficheNode ? missionNode : listNode;
  const mainPane = ficheNode ?? missionNode ?? placeholder;
  return (
    <div className={`page field-work${wide ? ' is-split' : ''}`}>
      {wide ? (
        <div className="field-split">
          <div className="field-side">{side}</div>
          <div className="field-main">{mainPane}</div>
        </div>
      ) : (
        (ficheNode ?? missionNode ?? listNode)
      )}
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
    </div>
  );
}
