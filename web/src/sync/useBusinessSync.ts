// The synchronisation status control's behaviour: the status read every 5 s,
// the automatic runs with their back-off, the manual run, the resolution of
// a conflict and the reconciliation after a server restoration.

import { useCallback, useEffect, useRef, useState } from 'react';
import { BUSINESS_CHANGED, BUSINESS_SYNCED } from '../api/projects';
import { syncClient, type BusinessSyncStatus, type SyncConflict } from '../api/sync';
import { errorText } from '../api/errorText';
import { runFlushActions } from '../lib/flushActions';
import { SYNC_FAILED, SYNC_NOW } from '../missions/FieldWorkPage';

export const COLLABORATION_REFRESH = 'corvantile-collaboration-refresh';
export const CHECK_EVERY_MS = 5_000;
const IDLE_RUN_AFTER_MS = 60_000;

export type { BusinessSyncStatus, SyncConflict };

export type BusinessSyncInputs = {
  /** Saves what the shell holds unsaved before a run or a resolution. */
  prepare?: () => Promise<void>;
  onStatus?: (status: BusinessSyncStatus) => void;
  onFailure?: (failed: boolean) => void;
  automatic: boolean;
  online: boolean;
};

/** The wait after the n-th failure in a row: 10 s, 20, 40, 80, 160, then 300 s. */
export const retryDelay = (failures: number): number => Math.min(300_000, 5_000 * 2 ** Math.min(failures, 6));

export const MESSAGES = {
  partial: 'Réception partielle enregistrée. La synchronisation automatique poursuivra la réception.',
  incomplete:
    'Synchronisation incomplète : certaines modifications attendent un envoi précédent ou demandent une vérification. Vos saisies restent enregistrées ; consulte le détail ci-dessous.',
  done: 'Projets, fiches et plans synchronisés. Les versions historiques sont conservées.',
  resolved: 'Votre choix est enregistré. Il sera envoyé lors de la synchronisation ; les versions précédentes restent conservées.',
  reconciled:
    'Réconciliation préparée : les opérations originales seront rejouées sans modifier leurs identifiants. Les conflits éventuels restent à comparer.',
};

const EMPTY: BusinessSyncStatus = { operations: [], conflicts: [], reconciliationRequired: 0 };

function runMessage(status: BusinessSyncStatus): string {
  if (status.pullIncomplete) return MESSAGES.partial;
  if (status.operations.length > 0) return MESSAGES.incomplete;
  return MESSAGES.done;
}

function readable(answer: Partial<BusinessSyncStatus> | null | undefined): BusinessSyncStatus {
  return {
    operations: Array.isArray(answer?.operations) ? answer.operations : [],
    conflicts: Array.isArray(answer?.conflicts) ? answer.conflicts : [],
    reconciliationRequired: typeof answer?.reconciliationRequired === 'number' ? answer.reconciliationRequired : 0,
    pullIncomplete: answer?.pullIncomplete === true,
  };
}

const sameFields = (one: object, other: object): boolean => {
  const keys = Object.keys(one);
  return keys.length === Object.keys(other).length && keys.every((key) => Object.is((one as Record<string, unknown>)[key], (other as Record<string, unknown>)[key]));
};
const sameItems = <T extends object>(one: T[], other: T[]): boolean => one.length === other.length && one.every((item, index) => sameFields(item, other[index]));

// The status read, holding the lists already kept where they read the same:
// a status read that finds nothing new does not draw the lists again.
function sameListsKept(before: BusinessSyncStatus, read: BusinessSyncStatus): BusinessSyncStatus {
  return {
    ...read,
    operations: sameItems(before.operations, read.operations) ? before.operations : read.operations,
    conflicts: sameItems(before.conflicts, read.conflicts) ? before.conflicts : read.conflicts,
  };
}

export function useBusinessSync(inputs: BusinessSyncInputs) {
  const [status, setStatus] = useState<BusinessSyncStatus>(EMPTY);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [message, setMessage] = useState('');
  const latest = useRef(inputs);
  latest.current = inputs;
  const kept = useRef(EMPTY);
  const shown = useRef(false);
  const working = useRef(false);
  const checking = useRef(false);
  const failures = useRef(0);
  const nextAttempt = useRef(0);
  const lastSuccess = useRef(0);

  const keep = useCallback((answer: Partial<BusinessSyncStatus>) => {
    const read = sameListsKept(kept.current, readable(answer));
    if (!shown.current) return read;
    kept.current = read;
    setStatus(read);
    latest.current.onStatus?.(read);
    return read;
  }, []);

  const readStatus = useCallback(async () => keep(await syncClient.status()), [keep]);

  const begin = () => {
    working.current = true;
    setBusy(true);
    setError('');
  };
  const end = () => {
    working.current = false;
    setBusy(false);
  };

  const run = useCallback(
    async (manual: boolean) => {
      if (working.current) return;
      if (!manual && !(latest.current.automatic && latest.current.online)) return;
      begin();
      setMessage('');
      try {
        await latest.current.prepare?.();
        await runFlushActions();
        if (!shown.current || (!manual && !latest.current.automatic)) return;
        const answer = await syncClient.run();
        failures.current = 0;
        nextAttempt.current = 0;
        latest.current.onFailure?.(false);
        lastSuccess.current = Date.now();
        if (shown.current) {
          const read = keep(answer);
          if (manual) setMessage(runMessage(read));
          window.dispatchEvent(new Event(BUSINESS_SYNCED));
        }
      } catch (failure) {
        const text = errorText(failure);
        failures.current += 1;
        latest.current.onFailure?.(true);
        nextAttempt.current = Date.now() + retryDelay(failures.current);
        window.dispatchEvent(new CustomEvent(SYNC_FAILED, { detail: text }));
        if (shown.current) {
          setError(text);
          readStatus().catch(() => undefined);
        }
      } finally {
        end();
      }
    },
    [keep, readStatus],
  );

  const check = useCallback(async () => {
    if (checking.current || working.current || !shown.current) return;
    checking.current = true;
    try {
      await readStatus().catch(() => undefined);
      const { automatic, online } = latest.current;
      const now = Date.now();
      if (!shown.current || !automatic || !online || now < nextAttempt.current || kept.current.reconciliationRequired !== 0) return;
      if (kept.current.operations.some((operation) => operation.status === 'pending') || now - lastSuccess.current >= IDLE_RUN_AFTER_MS) void run(false);
    } finally {
      checking.current = false;
    }
  }, [readStatus, run]);

  useEffect(() => {
    shown.current = true;
    void check();
    const timer = window.setInterval(() => void check(), CHECK_EVERY_MS);
    const cleared = () => {
      nextAttempt.current = 0;
      lastSuccess.current = 0;
    };
    const onOnline = () => {
      cleared();
      void check();
    };
    const onCheck = () => void check();
    const onRefresh = () => {
      lastSuccess.current = 0;
      void check();
    };
    const onNow = () => {
      cleared();
      void run(true);
    };
    window.addEventListener('online', onOnline);
    window.addEventListener('focus', onCheck);
    window.addEventListener(BUSINESS_CHANGED, onCheck);
    window.addEventListener(COLLABORATION_REFRESH, onRefresh);
    window.addEventListener(SYNC_NOW, onNow);
    return () => {
      shown.current = false;
      window.clearInterval(timer);
      window.removeEventListener('online', onOnline);
      window.removeEventListener('focus', onCheck);
      window.removeEventListener(BUSINESS_CHANGED, onCheck);
      window.removeEventListener(COLLABORATION_REFRESH, onRefresh);
      window.removeEventListener(SYNC_NOW, onNow);
    };
  }, [check, run]);

  const wasOnline = useRef(inputs.online);
  useEffect(() => {
    if (inputs.online && !wasOnline.current) {
      nextAttempt.current = 0;
      lastSuccess.current = 0;
      window.dispatchEvent(new Event(BUSINESS_CHANGED));
    }
    wasOnline.current = inputs.online;
  }, [inputs.online]);

  const resolve = useCallback(
    async (conflict: SyncConflict, choice: 'local' | 'remote') => {
      if (working.current) return;
      begin();
      try {
        await latest.current.prepare?.();
        await syncClient.resolve(conflict.operationId, choice, conflict.remote?.revision ?? 0);
        await readStatus();
        window.dispatchEvent(new Event(BUSINESS_SYNCED));
        setMessage(MESSAGES.resolved);
      } catch (failure) {
        setError(errorText(failure));
      } finally {
        end();
      }
    },
    [readStatus],
  );

  const reconcile = useCallback(async () => {
    if (working.current) return;
    begin();
    try {
      await syncClient.reconcile();
      await readStatus();
      setMessage(MESSAGES.reconciled);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      end();
    }
  }, [readStatus]);

  /** The trigger's click: the feedback cleared and the status read, its failure shown. */
  const open = useCallback(() => {
    setMessage('');
    setError('');
    readStatus().catch((failure: unknown) => setError(errorText(failure)));
  }, [readStatus]);

  return { status, busy, error, message, run: () => void run(true), resolve, reconcile, open };
}
