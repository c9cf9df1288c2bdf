// The clocks that keep the native session in step with the person at the
// keyboard: the idle lock, which flushes the recovery drafts and locks after
// 30 minutes without pointer or key input, and the session touch, which renews the native session at most once a
// minute while the person works. A long activity (a live bench reading) holds
// the idle lock off and counts as activity.

import { useEffect, useRef } from 'react';
import type { User } from '../api/authClient';
import { authClient } from '../api/authClient';
import { errorText } from '../api/errorText';
import { flushRecoveryDrafts } from './recoveryDrafts';
import { isUpdatePause } from './updatePause';

export const IDLE_TICK_MS = 10_000;
export const IDLE_LIMIT_MS = 30 * 60_000;
export const TOUCH_INTERVAL_MS = 60_000;

// The module-wide count of long activities running (a live bench reading).
let longActivities = 0;

/**
 * The shell's long-activity guard: while a screen holds it, the idle lock
 * waits and counts as activity, and a lock or a new sign-in is refused.
 */
export const longActivity = {
  /** Counts one long activity; the release takes it away once, however often it is called. */
  raise(): () => void {
    longActivities += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      longActivities -= 1;
    };
  },
  running: (): boolean => longActivities > 0,
};

export type SessionClockActions = {
  /** Signs the user out on the front end only: the native session is already gone. */
  signOut: () => void;
  /** The native session was locked by the idle lock. */
  locked: () => void;
  /** A failure worth telling, in French. */
  report: (message: string) => void;
};

/** Runs the idle lock and the session touch while `user` is signed in; both restart when the user changes. */
export function useSessionClock(user: User | null, actions: SessionClockActions): void {
  const latest = useRef(actions);
  useEffect(() => {
    latest.current = actions;
  });

  useEffect(() => {
    if (!user) return;
    let lastActivity = Date.now();
    let lastTouch = lastActivity;
    let live = true;
    let locking = false;

    const touch = () => {
      const now = Date.now();
      lastActivity = now;
      if (now - lastTouch <= TOUCH_INTERVAL_MS) return;
      lastTouch = now;
      authClient.currentUser().catch((failure: unknown) => {
        if (live && !isUpdatePause(failure)) latest.current.signOut();
      });
    };

    const tick = () => {
      if (longActivity.running()) {
        touch();
        return;
      }
      if (locking || Date.now() - lastActivity < IDLE_LIMIT_MS) return;
      // Once locked, this clock is done: the shell signs the user out.
      locking = true;
      flushRecoveryDrafts()
        .then(() => authClient.lock())
        .then(
          () => {
            if (live) latest.current.locked();
          },
          (failure: unknown) => {
            locking = false;
            if (live && !isUpdatePause(failure)) latest.current.report(errorText(failure));
          },
        );
    };

    window.addEventListener('pointerdown', touch);
    window.addEventListener('keydown', touch);
    const timer = window.setInterval(tick, IDLE_TICK_MS);
    return () => {
      live = false;
      window.removeEventListener('pointerdown', touch);
      window.removeEventListener('keydown', touch);
      window.clearInterval(timer);
    };
  }, [user]);
}
