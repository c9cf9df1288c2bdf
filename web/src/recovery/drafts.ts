// The recovery drafts' pending writes, shared by the whole front end: each
// form's draft writer keeps here the flush of its latest write until that
// write has reached the disk. The shell flushes them all before it locks the
// session, when a connection check fails and before the application exits.

import { confirmExit } from '../api/recovery';

const pendingWrites = new Map<string, () => Promise<void>>();

/** Records (or replaces) the flush of a writer's latest write. */
export function setPendingWrite(writerId: string, flush: () => Promise<void>): void {
  pendingWrites.set(writerId, flush);
}

/** The writer's latest write has reached the disk. */
export function clearPendingWrite(writerId: string): void {
  pendingWrites.delete(writerId);
}

/**
 * Awaits the flush of every pending write, one after the other, as the table
 * stands when it starts; the first failure ends it with that failure.
 */
export async function flushRecoveryDrafts(): Promise<void> {
  for (const flush of [...pendingWrites.values()]) await flush();
}

let exitRunning = false;

/** Flushes the drafts, then confirms the exit; a call while one runs returns at once. */
export async function confirmRecoveryExit(): Promise<void> {
  if (exitRunning) return;
  exitRunning = true;
  try {
    await flushRecoveryDrafts();
    await confirmExit();
  } finally {
    exitRunning = false;
  }
}
