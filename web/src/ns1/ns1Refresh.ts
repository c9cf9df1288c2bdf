// The NS1 catalogue's updates as the front end learns of them: the background
// refresh that field mode starts (one shared run per page load, kept once it
// succeeded, forgotten on failure), and the installations that the update
// panel makes, which other screens follow to read the catalogue again.

import { useSyncExternalStore } from 'react';
import { ns1Client } from '../api/ns1';

let installations = 0;
const listeners = new Set<() => void>();

/** Tells every follower that a new NS1 catalogue was installed. */
export function announceNs1Installed(): void {
  installations += 1;
  for (const listener of [...listeners]) listener();
}

/** Runs `listener` after each installation; answers its removal. */
export function subscribeNs1Installed(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The number of installations made since the page loaded: a screen reloads its catalogue when it changes. */
export function useNs1Installations(): number {
  return useSyncExternalStore(subscribeNs1Installed, () => installations);
}

let sharedRun: Promise<void> | null = null;

/** Checks for an NS1 update and asks for it once per page load; a failure, never shown, allows a later try. */
export function updateNs1Once(): Promise<void> {
  sharedRun ??= (async () => {
    const check = await ns1Client.check();
    if (check?.available && check.update) {
      await ns1Client.syncCatalogue();
      announceNs1Installed();
    }
  })().catch(() => {
    sharedRun = null;
  });
  return sharedRun;
}

/** Waits for the running refresh (started when none is), at most `limitMs`. */
export function ns1RefreshWithin(limitMs: number): Promise<void> {
  let timer = 0;
  const limit = new Promise<void>((resolve) => (timer = window.setTimeout(resolve, limitMs)));
  return Promise.race([updateNs1Once(), limit]).finally(() => window.clearTimeout(timer));
}

/** Forgets the shared run (tests start each from a fresh page load). */
export function forgetNs1Refresh(): void {
  sharedRun = null;
}
