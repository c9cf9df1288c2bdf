// Sends the signed-in user's profile photo to the central account whenever it
// differs from the last one sent, and says where it stands. A failed send is
// tried again a minute later and whenever the browser reports the network
// back. Sends of one account are chained in one module-wide queue, so two
// changes reach the server in order and never at the same time.

import { useEffect, useState } from 'react';
import { cloudClient } from '../api/cloud';
import { photoSyncState, sha256Hex, writePhotoSyncState } from './profilePhoto';

export const PHOTO_RETRY_MS = 60_000;

export const PHOTO_SYNCED = 'Photo synchronisée avec votre compte.';
export const PHOTO_REMOVED = 'Photo retirée du compte.';
export const PHOTO_SYNCING = 'Synchronisation automatique de la photo…';
export const PHOTO_KEPT = 'Photo conservée sur cet ordinateur. La synchronisation sera retentée automatiquement.';

type Save = (accountId: string, photo: string) => Promise<unknown>;

const queues = new Map<string, Promise<unknown>>();

// Runs `task` once every send queued before it for the same account has ended.
function queued(accountId: string, task: () => Promise<void>): Promise<void> {
  const result = (queues.get(accountId) ?? Promise.resolve()).then(task);
  const tail = result.catch(() => undefined);
  queues.set(accountId, tail);
  void tail.then(() => {
    if (queues.get(accountId) === tail) queues.delete(accountId);
  });
  return result;
}

export type PhotoSync = {
  /** Starts a run now, unless one is in progress. */
  run: () => void;
  /** Cancels the pending retry; later results are ignored. */
  stop: () => void;
};

/** The synchronisation of one account's photo as it stands; each change of account or photo makes a new one. */
export function photoSync(accountId: string, photo: string, report: (status: string) => void, save: Save = cloudClient.savePhoto): PhotoSync {
  let stopped = false;
  let running = false;
  let retry: ReturnType<typeof setTimeout> | undefined;

  const say = (status: string) => {
    if (!stopped) report(status);
  };

  const once = async () => {
    const state = photoSyncState(accountId);
    if (!photo && state === null) return;
    const hash = await sha256Hex(photo);
    if (stopped) return;
    if (hash === state) {
      say(PHOTO_SYNCED);
      return;
    }
    say(PHOTO_SYNCING);
    await queued(accountId, async () => {
      if (stopped) return;
      await save(accountId, photo);
      writePhotoSyncState(accountId, hash);
    });
    if (stopped) return;
    say(photo ? PHOTO_SYNCED : PHOTO_REMOVED);
  };

  const run = () => {
    if (stopped || running) return;
    running = true;
    clearTimeout(retry);
    retry = undefined;
    once()
      .catch(() => {
        if (stopped) return;
        say(PHOTO_KEPT);
        retry = setTimeout(run, PHOTO_RETRY_MS);
      })
      .finally(() => {
        running = false;
      });
  };

  return {
    run,
    stop: () => {
      stopped = true;
      clearTimeout(retry);
    },
  };
}

/**
 * The photo synchronisation status of the shell: runs for an account in
 * central mode, at once, at each change of the account or the photo and on
 * each "online" event; without an account nothing runs and the status is empty.
 */
export function usePhotoSync(accountId: string | undefined, photo: string): string {
  const [status, setStatus] = useState('');
  useEffect(() => {
    if (!accountId) return;
    const sync = photoSync(accountId, photo, setStatus);
    sync.run();
    window.addEventListener('online', sync.run);
    return () => {
      window.removeEventListener('online', sync.run);
      sync.stop();
    };
  }, [accountId, photo]);
  return accountId ? status : '';
}
