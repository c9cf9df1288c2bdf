// The push registration loop of field mode: the mobile shell's push token
// handed to the central service once per signed-in user, tried again every
// 5 s and after each synchronisation until one call succeeded. Without a
// mobile shell (a desktop in field mode) one push_start call ends it.

import { BUSINESS_SYNCED } from '../api/projects';
import { syncClient } from '../api/sync';

/** What a mobile shell injects into the web view. */
export type InjectedPush = { token: () => string | null | undefined; askPermission: () => unknown };

declare global {
  interface Window {
    CorvantilePush?: InjectedPush;
  }
}

export const PUSH_RETRY_MS = 5_000;

/** Starts the loop; the returned clean-up stops it. */
export function startPushRegistration(): () => void {
  let done = false;
  let busy = false;
  const injected = () => window.CorvantilePush;

  const attempt = () => {
    if (done || busy) return;
    const push = injected();
    let call: Promise<unknown>;
    if (push) {
      const token = push.token();
      if (!token) return;
      call = syncClient.registerPush(token);
    } else {
      call = syncClient.startPush();
    }
    busy = true;
    call.then(
      () => {
        done = true;
      },
      () => undefined, // tried again at the next tick or synchronisation
    ).finally(() => {
      busy = false;
    });
  };

  injected()?.askPermission();
  attempt();
  const timer = window.setInterval(() => {
    if (done) window.clearInterval(timer);
    else attempt();
  }, PUSH_RETRY_MS);
  window.addEventListener(BUSINESS_SYNCED, attempt);
  return () => {
    window.clearInterval(timer);
    window.removeEventListener(BUSINESS_SYNCED, attempt);
  };
}
