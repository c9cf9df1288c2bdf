// The connection state of the workspace: the status that the pill, the sidebar
// foot, the footer and the about section show, and, in central mode, the
// connection check that keeps the central status current.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { User } from '../api/authClient';
import { cloudClient, type CentralStatus } from '../api/cloud';
import { errorText } from '../api/errorText';
import { counted } from '../lib/text';
import { flushRecoveryDrafts } from './recoveryDrafts';
import { documentaryRights, sameRights } from './rights';
import { isUpdatePause } from './updatePause';

export type SyncStatus = {
  operations?: { status: string }[];
  conflicts?: unknown[] | number;
  /** The server restorations not yet acknowledged. */
  reconciliationRequired?: number;
  pullIncomplete?: boolean;
};

export type Tone = 'green' | 'orange' | 'red';
export type ConnectionStatus = { tone: Tone; label: string; detail: string; footer: string };

const FLUSH_FAILED = 'Saisie conservée en mémoire, sauvegarde à réessayer : ';

const TROUBLED_OPERATIONS = new Set(['blocked', 'quarantined', 'rejected', 'conflict']);

function hasConflicts(sync: SyncStatus): boolean {
  const { conflicts } = sync;
  return Array.isArray(conflicts) ? conflicts.length > 0 : typeof conflicts === 'number' && conflicts > 0;
}

export function connectionStatus(
  central: boolean,
  status: CentralStatus | null,
  sync: SyncStatus | null,
  online: boolean,
  syncFailed = false,
): ConnectionStatus {
  if (!central) {
    return { tone: 'orange', label: 'Mode local historique', detail: 'Données disponibles sur cet ordinateur', footer: 'Mode local historique' };
  }
  if (!online) {
    return {
      tone: 'orange',
      label: 'Mode hors ligne',
      detail: 'Connexion réseau interrompue · saisies locales conservées',
      footer: 'Mode hors ligne',
    };
  }
  if (status?.reauthenticationRequired) {
    return { tone: 'red', label: 'Action requise', detail: 'Reconnectez-vous au compte central', footer: 'Reconnexion nécessaire' };
  }
  if (
    sync &&
    (hasConflicts(sync) || (sync.reconciliationRequired ?? 0) > 0 || (sync.operations ?? []).some((operation) => TROUBLED_OPERATIONS.has(operation.status)))
  ) {
    return {
      tone: 'red',
      label: 'Action requise',
      detail: 'Synchronisation à examiner · saisies locales conservées',
      footer: 'Synchronisation à examiner',
    };
  }
  if (!status || status.offline) {
    return { tone: 'orange', label: 'Mode hors ligne', detail: 'Données locales disponibles', footer: 'Mode hors ligne' };
  }
  const waiting = (sync?.operations ?? []).filter((operation) => operation.status === 'pending').length;
  const footer = syncFailed
    ? 'Synchronisation à reprendre'
    : waiting > 0
      ? `${counted(waiting, 'opération')} à synchroniser`
      : sync?.pullIncomplete
        ? 'Réception à poursuivre'
        : 'Synchronisation manuelle disponible';
  return { tone: 'green', label: 'Compte central connecté', detail: 'Services centraux disponibles', footer };
}

export function centralRoleLabel(role: string | undefined): string {
  if (role === 'PLATFORM_ADMIN') return 'Administrateur plateforme';
  if (role === 'TECHNICIAN') return 'Technicien';
  return 'Rôle central non disponible';
}

/** True when the central answer tells something new about the signed-in user. */
export function userChanged(signedIn: User, reported: User): boolean {
  return (
    reported.firstName !== signedIn.firstName ||
    reported.lastName !== signedIn.lastName ||
    reported.role !== signedIn.role ||
    !sameRights(documentaryRights(reported), documentaryRights(signedIn))
  );
}

export const CHECK_INTERVAL_MS = 30_000;
export const FEEDBACK_DISMISS_MS = 5_000;

const timeFormat = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit', second: '2-digit' });

export type ConnectionCheckActions = {
  status: (status: CentralStatus) => void;
  replaceUser: (user: User) => void;
  /** The check failed: sign out, with the failure as the reason the central sign-in shows. */
  signOut: (reason: string) => void;
  /** A message for the shell, such as a failed flush of the recovery drafts; it replaces the reason. */
  report: (message: string) => void;
};

export type ConnectionCheck = {
  running: boolean;
  feedback: string;
  dismissFeedback: () => void;
  check: (withFeedback: boolean) => void;
};

/** The central connection check: every 30 s while signed in, and on demand. Does nothing outside central mode. */
export function useConnectionCheck(central: boolean, user: User | null, actions: ConnectionCheckActions): ConnectionCheck {
  const [running, setRunning] = useState(false);
  const [feedback, setFeedback] = useState('');
  const latest = useRef({ user, actions });
  const inFlight = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    latest.current = { user, actions };
  });
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const check = useCallback(
    (withFeedback: boolean) => {
      if (!central || !latest.current.user || inFlight.current || !mounted.current) return;
      inFlight.current = true;
      setRunning(true);
      if (withFeedback) setFeedback('Vérification de la connexion en cours…');
      cloudClient.check()
        .then((status) => {
          if (!mounted.current) return;
          latest.current.actions.status(status);
          const signedIn = latest.current.user;
          if (signedIn && status.user && status.user.id === signedIn.id && userChanged(signedIn, status.user)) {
            latest.current.actions.replaceUser(status.user);
          }
          if (withFeedback) {
            const outcome = status.reauthenticationRequired ? 'Reconnexion nécessaire' : status.offline ? 'Serveur inaccessible' : 'Connexion vérifiée';
            setFeedback(`${outcome} · ${timeFormat.format(new Date())}`);
          }
        })
        .catch((failure: unknown) => {
          if (!mounted.current || isUpdatePause(failure)) return;
          const { actions } = latest.current;
          flushRecoveryDrafts().catch((flushFailure: unknown) => actions.report(FLUSH_FAILED + errorText(flushFailure)));
          actions.signOut(errorText(failure));
        })
        .finally(() => {
          inFlight.current = false;
          if (mounted.current) setRunning(false);
        });
    },
    [central],
  );

  const userId = user?.id;
  useEffect(() => {
    if (!central || !userId) return;
    const timer = window.setInterval(() => check(false), CHECK_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [central, userId, check]);

  useEffect(() => {
    if (running || !feedback) return;
    const timer = window.setTimeout(() => setFeedback(''), FEEDBACK_DISMISS_MS);
    return () => window.clearTimeout(timer);
  }, [running, feedback]);

  return { running, feedback, dismissFeedback: () => setFeedback(''), check };
}
