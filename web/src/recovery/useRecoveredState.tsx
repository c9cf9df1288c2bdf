// A form's state protected on the workstation: in central mode every change
// is written as a recovery draft at once ("payload", the state as JSON), and
// the recovery card offers the newest draft an earlier session left, or the
// deletion of those drafts. Outside central mode it is a plain state.

import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';

import { recoveryClient, type RecoveryDraft } from '../api/recovery';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { CloseIcon, HistoryIcon, RestartIcon, TrashIcon } from '../components/icons';
import { makeDraftWriter, type RecoveryDraftWriter } from './draftWriter';
import { flushRecoveryDrafts, pendingDraftIds } from '../platform/recoveryDrafts';

import './recovery.css';

/** True when the front end's mode is "cloud" (given by the shell). */
export const CentralModeContext = createContext(false);

export const MESSAGES = {
  protecting: 'Protection de la saisie en cours…',
  protectedHere: 'Saisie protégée sur cet appareil',
  protectFailed: 'Protection échouée — ne fermez pas l’application : ',
  restoreFailed: 'Restauration refusée, les saisies sont conservées : ',
  deleteFailed: 'Suppression impossible : ',
  restored: 'Saisie restaurée ; saisie précédente conservée sur cet appareil',
  deleted: 'Anciennes saisies protégées supprimées de cet appareil.',
} as const;

const TOAST_MS = 5_000;

type Tone = 'warning' | 'success' | 'error';
type Feedback = { text: string; tone: Tone } | null;
type Update<T> = T | ((latest: T) => T);

const dateOf = (at: string) => new Date(at).toLocaleDateString('fr-FR');
const timeOf = (at: string) => new Date(at).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });

/** The state, its setter and the recovery card (nothing outside central mode). */
export function useRecoveredState<T>(initial: T, kind: string, scope: string): [T, (update: Update<T>) => void, ReactNode] {
  const central = useContext(CentralModeContext);
  const [state, setState] = useState<T>(initial);
  const latest = useRef<T>(initial);
  const writer = useRef<RecoveryDraftWriter | null>(null);
  const [feedback, setFeedback] = useState<Feedback>(null);
  const [drafts, setDrafts] = useState<RecoveryDraft[]>([]);
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [toast, setToast] = useState('');

  useEffect(() => {
    if (!central) return;
    let live = true;
    const made = makeDraftWriter(scope, kind);
    writer.current = made;
    recoveryClient.list(scope, kind).then(
      (found) => {
        if (!live) return;
        setDrafts(found);
        setConfirming(false);
      },
      (failure: unknown) => {
        if (live) setFeedback({ text: errorText(failure), tone: 'error' });
      },
    );
    return () => {
      live = false;
      if (writer.current === made) writer.current = null;
    };
  }, [central, kind, scope]);

  useEffect(() => {
    if (!toast) return;
    const timer = window.setTimeout(() => setToast(''), TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [toast]);

  const protect = useCallback(
    (through: RecoveryDraftWriter, value: T) =>
      through.write({ projectId: scope, payload: JSON.stringify(value) }, null, null),
    [scope],
  );

  const update = useCallback(
    (next: Update<T>) => {
      const value = typeof next === 'function' ? (next as (latest: T) => T)(latest.current) : next;
      latest.current = value;
      const current = writer.current;
      if (central && current && value !== undefined) {
        setFeedback({ text: MESSAGES.protecting, tone: 'warning' });
        protect(current, value).then(
          () => setFeedback({ text: MESSAGES.protectedHere, tone: 'success' }),
          (failure: unknown) => setFeedback({ text: MESSAGES.protectFailed + errorText(failure), tone: 'error' }),
        );
      }
      setState(value);
    },
    [central, protect],
  );

  if (!central) return [state, update, null];

  const newest = drafts[0];
  const resume = async () => {
    try {
      const restored = JSON.parse(newest.inputs.payload ?? '') as T;
      await flushRecoveryDrafts();
      const fresh = makeDraftWriter(scope, kind);
      await protect(fresh, restored);
      writer.current = fresh;
      latest.current = restored;
      setState(restored);
      setDrafts([]);
      setFeedback(null);
      setToast(MESSAGES.restored);
    } catch (failure) {
      setFeedback({ text: MESSAGES.restoreFailed + errorText(failure), tone: 'error' });
    }
  };
  const erase = async () => {
    setDeleting(true);
    try {
      // A full folder fails the flush, and only a deletion frees it: the deletion goes on, sparing the
      // drafts whose writes are still pending, and the writes are sent again once it is done.
      const flushed = await flushRecoveryDrafts().then(
        () => true,
        () => false,
      );
      const pending = await pendingDraftIds();
      await recoveryClient.delete(scope, kind, drafts.map((draft) => draft.id).filter((id) => !pending.has(id)));
      setDrafts(drafts.filter((draft) => pending.has(draft.id)));
      setConfirming(false);
      setFeedback(null);
      setToast(MESSAGES.deleted);
      if (!flushed)
        await flushRecoveryDrafts().then(
          () => setFeedback({ text: MESSAGES.protectedHere, tone: 'success' }),
          (failure: unknown) => setFeedback({ text: MESSAGES.protectFailed + errorText(failure), tone: 'error' }),
        );
    } catch (failure) {
      setFeedback({ text: MESSAGES.deleteFailed + errorText(failure), tone: 'error' });
    } finally {
      setDeleting(false);
    }
  };

  const card = (
    <div className="form-recovery">
      {toast && (
        <div className="connection-feedback connection-feedback--dismiss" data-tone="success" role="status">
          <span>{toast}</span>
          <button type="button" aria-label="Fermer le message" onClick={() => setToast('')}>
            ×
          </button>
        </div>
      )}
      {feedback && (
        <p className={`cloud-feedback cloud-feedback--${feedback.tone}`} role={feedback.tone === 'error' ? 'alert' : 'status'}>
          {feedback.text}
        </p>
      )}
      {newest && !confirming && (
        <div className="form-recovery-card">
          <HistoryIcon size={18} />
          <div className="form-recovery-text">
            <strong>Saisie protégée disponible</strong>
            <span>
              Enregistrée sur cet appareil le {dateOf(newest.recordedAt)} à {timeOf(newest.recordedAt)}
              {drafts.length > 1 && ` · ${drafts.length} saisies conservées`}
            </span>
          </div>
          <Button
            type="button"
            variant="outline"
            className="form-recovery-resume"
            disabled={deleting}
            aria-label={`Reprendre la dernière saisie protégée (${dateOf(newest.recordedAt)} ${timeOf(newest.recordedAt)})`}
            onClick={() => void resume()}
          >
            <RestartIcon size={15} /> Reprendre
          </Button>
          <Button
            type="button"
            variant="ghost"
            className="form-recovery-dismiss"
            disabled={deleting}
            aria-label="Supprimer les saisies protégées"
            title="Supprimer les saisies protégées"
            onClick={() => setConfirming(true)}
          >
            <TrashIcon size={15} />
          </Button>
        </div>
      )}
      {newest && confirming && (
        <div className="form-recovery-card form-recovery-confirm" role="alertdialog" aria-label="Supprimer les saisies protégées ?">
          <div className="form-recovery-text">
            <strong>Supprimer les anciennes saisies protégées ?</strong>
            <span>Elles n’existent que sur cet appareil. Le formulaire en cours et les chantiers enregistrés sont conservés.</span>
          </div>
          <Button type="button" variant="outline" onClick={() => setConfirming(false)}>
            <CloseIcon size={15} /> Annuler
          </Button>
          <Button type="button" disabled={deleting} onClick={() => void erase()}>
            {deleting ? 'Suppression…' : 'Supprimer définitivement'}
          </Button>
        </div>
      )}
    </div>
  );
  return [state, update, card];
}
