// The update centre: the "Mises à jour" button and its dialog "Centre de mise
// à jour". While mounted it polls the journal every 2 s, runs the automatic
// checks at the chosen interval (backing off after failures), follows the
// download, the backup and the installation, shows the release notes (also
// as a prompt after an upgrade) and the two preferences, and offers check,
// defer and install.

import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { listen } from '../api/transport';
import { updatesClient } from '../api/updates';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { AlertTriangleIcon, ArrowRightIcon, CheckIcon, CloseIcon, RefreshIcon, ShieldIcon } from '../components/icons';
import { useModalFocus } from '../components/modalFocus';
import { backoffMs, backupPercent, checkAllowed, downloadPercent, isOffered, isRunning, nextCheckAt, phaseOf, phaseText, releaseNoteItems, toneOf, type ReleaseNotesPrompt, type UpdateJournal, type UpdatePreferences } from './updateModel';
import './updates.css';

const POLL_MS = 2_000;
const INTERVALS = [
  [60, '1 heure'],
  [1440, '1 jour'],
  [10080, '1 semaine'],
] as const;

type Props = {
  /** Run just before the installation; an error stops it. */
  beforeInstall?: () => Promise<void>;
  /** True asks once for the release-notes prompt of this data profile. */
  profileReady?: boolean;
};

export function UpdateCenter({ beforeInstall = async () => undefined, profileReady = false }: Props) {
  const [journal, setJournal] = useState<UpdateJournal | null>(null);
  const [prompt, setPrompt] = useState<ReleaseNotesPrompt | null>(null);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [backup, setBackup] = useState<number | null>(null);
  const operating = useRef(false);
  const mounted = useRef(true);
  const schedule = useRef({ nextCheck: 0, failures: 0, polling: false, timer: 0 });

  const show = useCallback((answer: UpdateJournal) => {
    if (mounted.current) setJournal(answer);
  }, []);

  // The journal asked for; shown unless a status event came while it was asked, the event being the newer
  // (an answer of the installing phase must not follow the restarting one on screen).
  const statusEvents = useRef(0);
  const askStatus = useCallback(async () => {
    const eventsBefore = statusEvents.current;
    const answer = await updatesClient.status();
    if (statusEvents.current === eventsBefore) show(answer);
    return answer;
  }, [show]);

  // Polls the journal; checks when due (the poll and check algorithm).
  const poll = useCallback(async () => {
    const state = schedule.current;
    if (state.polling || !mounted.current) return;
    state.polling = true;
    window.clearTimeout(state.timer);
    try {
      const answer = await askStatus();
      const now = Date.now();
      if (answer.preferences.automaticCheck && now >= state.nextCheck && !operating.current && checkAllowed(answer.phase)) {
        state.nextCheck = nextCheckAt(now, answer.preferences.intervalMinutes);
        show(await updatesClient.check());
        state.failures = 0;
      }
    } catch {
      state.failures += 1;
      state.nextCheck = Date.now() + backoffMs(state.failures);
    } finally {
      state.polling = false;
      if (mounted.current) state.timer = window.setTimeout(() => void poll(), POLL_MS);
    }
  }, [askStatus, show]);

  useEffect(() => {
    mounted.current = true;
    const state = schedule.current;
    void poll();
    const now = () => {
      window.clearTimeout(state.timer);
      void poll();
    };
    window.addEventListener('focus', now);
    window.addEventListener('online', now);
    const stops: (() => void)[] = [];
    const subscribe = <T,>(event: string, listener: (payload: T) => void) =>
      listen<T>(event, listener).then(
        (stop) => (mounted.current ? stops.push(stop) : stop()),
        () => undefined,
      );
    void subscribe<UpdateJournal>('updates:status', (payload) => {
      statusEvents.current += 1;
      show(payload);
      if (payload.phase !== 'backing_up' && mounted.current) setBackup(null);
    });
    void subscribe<{ done: number; total: number }>('updates:backup-progress', (payload) => {
      const percent = backupPercent(payload);
      if (percent !== null && mounted.current) setBackup(percent);
    });
    return () => {
      mounted.current = false;
      window.clearTimeout(state.timer);
      window.removeEventListener('focus', now);
      window.removeEventListener('online', now);
      stops.forEach((stop) => stop());
    };
  }, [poll, show]);

  useEffect(() => {
    if (!profileReady) return;
    updatesClient.profileReady(false).then(
      (answer) => {
        if (!mounted.current || !answer.show) return;
        setPrompt(answer);
        setOpen(true);
      },
      () => undefined,
    );
  }, [profileReady]);

  const act = async (work: () => Promise<void>) => {
    if (operating.current) return;
    operating.current = true;
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
      await askStatus().catch(() => undefined);
    } finally {
      operating.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const install = () =>
    act(async () => {
      if (phaseOf(journal) !== 'ready') {
        const downloaded = await updatesClient.download();
        show(downloaded);
        if (downloaded.phase !== 'ready') throw { code: 'Validation', message: 'Le téléchargement n’est pas terminé. Réessayez l’installation.' };
      }
      await beforeInstall();
      setBackup(null);
      setJournal((current) => (current ? { ...current, phase: 'backing_up', message: null } : current));
      await updatesClient.install();
    });

  const change = async (preferences: Partial<UpdatePreferences>) => {
    if (busy || !journal) return;
    setBusy(true);
    setError('');
    try {
      show(await updatesClient.preferences({ ...journal.preferences, ...preferences }));
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const close = async () => {
    if (busy) return;
    if (prompt) {
      try {
        await updatesClient.profileReady(true);
      } catch (failure) {
        setError(errorText(failure));
        return;
      }
      setPrompt(null);
    }
    setOpen(false);
  };

  const phase = phaseOf(journal);
  const offered = isOffered(journal);
  return (
    <>
      <button
        type="button"
        className={`update-trigger${offered ? ' update-trigger--available' : ''}`}
        aria-label={offered ? 'Mises à jour : 1 nouvelle version disponible' : 'Mises à jour'}
        onClick={() => setOpen(true)}
      >
        <PhaseIcon phase={phase} />
        <span>Mises à jour</span>
        {offered ? (
          <span className="update-count" aria-hidden="true">
            1
          </span>
        ) : null}
      </button>
      {open ? (
        <UpdateDialog
          journal={journal}
          prompt={prompt}
          busy={busy}
          error={error}
          backup={backup}
          onClose={() => void close()}
          onCheck={() => void act(async () => show(await updatesClient.check()))}
          onDefer={() => void act(async () => show(await updatesClient.defer()))}
          onInstall={() => void install()}
          onPreferences={(preferences) => void change(preferences)}
        />
      ) : null}
    </>
  );
}

function PhaseIcon({ phase }: { phase: string }) {
  if (isRunning(phase)) return <RefreshIcon size={16} className="update-spinning" />;
  if (phase === 'available' || phase === 'ready') return <ArrowRightIcon size={16} className="update-download" />;
  if (phase === 'recoverable_error') return <AlertTriangleIcon size={16} />;
  return <CheckIcon size={16} />;
}

type DialogProps = {
  journal: UpdateJournal | null;
  prompt: ReleaseNotesPrompt | null;
  busy: boolean;
  error: string;
  backup: number | null;
  onClose: () => void;
  onCheck: () => void;
  onDefer: () => void;
  onInstall: () => void;
  onPreferences: (preferences: Partial<UpdatePreferences>) => void;
};

const STEPS = ['Sauvegarde', 'Installation', 'Redémarrage automatique'];
const STEP_OF: Record<string, number> = { backing_up: 0, installing: 1, restarting: 2 };

function UpdateDialog({ journal, prompt, busy, error, backup, onClose, onCheck, onDefer, onInstall, onPreferences }: DialogProps) {
  const dialog = useModalFocus({ onEscape: onClose, focusDialog: true });
  const phase = phaseOf(journal);
  const running = isRunning(phase);
  const offered = isOffered(journal);
  const { title, description } = phaseText(phase);
  const step = STEP_OF[phase];
  const notesText = offered ? journal?.notes : (prompt?.notes ?? journal?.notes);
  const notes = notesText ? releaseNoteItems(notesText) : [];
  const notesVersion = journal?.targetVersion ?? prompt?.version ?? journal?.runningVersion;
  const alert = error || journal?.message || '';
  // At the body, out of the top bar whose backdrop blur would hold the fixed overlay.
  return createPortal(
    <div className="modal-overlay">
      <div ref={dialog} className="modal update-dialog" role="dialog" aria-modal="true" aria-labelledby="update-dialog-title">
        <header className="update-head">
          <div>
            <span className="eyebrow">Corvantile Studio</span>
            <h2 id="update-dialog-title">{prompt && !offered ? `Nouveautés ${prompt.version}` : 'Centre de mise à jour'}</h2>
          </div>
          <button type="button" className="icon-button" aria-label="Fermer" disabled={busy} onClick={onClose}>
            <CloseIcon size={16} />
          </button>
        </header>

        <section className={`update-state update-state--${toneOf(journal)}`}>
          <span className="eyebrow">{running ? 'OPÉRATION EN COURS' : offered ? 'MISE À JOUR DISPONIBLE' : 'ÉTAT DU LOGICIEL'}</span>
          <div className="update-state-title">
            <strong>{journal ? title : 'Chargement…'}</strong>
            <span className="badge">{running ? 'EN COURS' : phase === 'up_to_date' ? 'À JOUR' : offered ? 'DISPONIBLE' : 'ACTIF'}</span>
          </div>
          <p>{journal ? description : 'Lecture de l’état du service…'}</p>
          <p className="update-versions">
            <span>Version installée</span> <strong>{journal?.runningVersion ?? '…'}</strong>
            {journal?.targetVersion ? (
              <>
                {' → '}
                <span>Nouvelle version</span> <strong>{journal.targetVersion}</strong>
              </>
            ) : null}
          </p>
        </section>

        {step !== undefined ? (
          <section className="update-progress" aria-label="Progression de l’installation">
            <p>
              <strong>{title}</strong>{' '}
              <span>
                {step === 0 && backup !== null ? `${backup} % · ` : ''}
                {step + 1} / 3
              </span>
            </p>
            <ol>
              {STEPS.map((name, index) => (
                <li key={name} data-state={index < step ? 'done' : index === step ? 'active' : 'todo'}>
                  {name}
                  {index === 0 && step === 0 && backup !== null ? <span className="update-step-fill" style={{ width: `${backup}%` }} /> : null}
                </li>
              ))}
            </ol>
          </section>
        ) : null}

        {phase === 'downloading' ? (
          <section className="update-download-progress">
            <p>
              Téléchargement <span>{journal?.total ? `${downloadPercent(journal)} %` : '…'}</span>
            </p>
            <progress value={journal?.downloaded ?? 0} max={journal?.total || undefined} />
          </section>
        ) : null}

        {notes.length > 0 ? (
          <section className="update-notes">
            <span className="eyebrow">NOTES DE VERSION</span>
            <strong>{notesVersion}</strong>
            <ul>
              {notes.map((line, index) => (
                <li key={index}>{line}</li>
              ))}
            </ul>
          </section>
        ) : null}

        {alert ? (
          <div className="notice is-error update-alert" role="alert">
            <span aria-hidden="true">!</span>
            <div>
              <strong>Une attention est requise</strong>
              <p>{alert}</p>
            </div>
          </div>
        ) : null}

        <div className="update-reassurance">
          <ShieldIcon size={16} />
          <div>
            <strong>Mise à jour sécurisée</strong>
            <p>Votre travail est enregistré et une sauvegarde locale est créée avant l’installation.</p>
          </div>
        </div>

        {journal ? (
          <fieldset className="update-preferences" disabled={busy}>
            <span className="eyebrow">PRÉFÉRENCES</span>
            <strong>Gestion automatique</strong>
            <label className="update-preference">
              <span>
                <strong>Vérifier automatiquement</strong>
                <small>Rechercher les nouvelles versions en arrière-plan.</small>
              </span>
              <input
                type="checkbox"
                role="switch"
                checked={journal.preferences.automaticCheck}
                onChange={(event) => onPreferences({ automaticCheck: event.target.checked })}
              />
            </label>
            <label className="update-preference">
              <span>
                <strong>Fréquence de vérification</strong>
                <small>Choisissez la fréquence de recherche.</small>
              </span>
              <select value={journal.preferences.intervalMinutes} onChange={(event) => onPreferences({ intervalMinutes: Number(event.target.value) })}>
                {INTERVALS.map(([minutes, label]) => (
                  <option key={minutes} value={minutes}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
          </fieldset>
        ) : null}

        <footer className="update-foot">
          <span>
            <ShieldIcon size={14} /> Canal sécurisé
          </span>
          <div className="row is-end">
            {offered ? (
              <Button type="button" variant="outline" disabled={busy} onClick={onDefer}>
                Reporter 24 h
              </Button>
            ) : null}
            <Button type="button" variant="outline" disabled={busy || running} onClick={onCheck}>
              <RefreshIcon size={14} /> Vérifier
            </Button>
            {offered ? (
              <Button type="button" disabled={busy || running} onClick={onInstall}>
                {running ? title : 'Installer la mise à jour'}
              </Button>
            ) : null}
            <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
              <CloseIcon size={14} /> Fermer
            </Button>
          </div>
        </footer>
      </div>
    </div>,
    document.body,
  );
}
