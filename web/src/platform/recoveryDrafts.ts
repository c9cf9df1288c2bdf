// The recovery drafts' pending writes, shared by the whole front end: each
// form's draft writer keeps here the flush of its latest write until that
// write has reached the disk. The shell flushes them all before it locks the
// session, when a connection check fails, when a project access is withdrawn
// and before the application exits. A draft whose write is pending is never
// deleted: its ticket would go with it, and the write could never land.

import { recoveryClient } from '../api/recovery';

type PendingWrite = { flush: () => Promise<void>; ticket?: Promise<string> };
const pendingWrites = new Map<string, PendingWrite>();

/** Records (or replaces) the flush of a writer's latest write, and the ticket its draft is filed under. */
export function setPendingWrite(writerId: string, flush: () => Promise<void>, ticket?: Promise<string>): void {
  pendingWrites.set(writerId, { flush, ticket });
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
  for (const { flush } of [...pendingWrites.values()]) await flush();
}

/** The identifiers of the drafts whose latest write has not reached the disk (a refused ticket has none). */
export async function pendingDraftIds(): Promise<Set<string>> {
  const tickets = await Promise.allSettled([...pendingWrites.values()].flatMap(({ ticket }) => (ticket ? [ticket] : [])));
  return new Set(tickets.flatMap((ticket) => (ticket.status === 'fulfilled' ? [ticket.value] : [])));
}

let exitRunning = false;

/** Flushes the drafts, then confirms the exit; a call while one runs returns at once. */
export async function confirmRecoveryExit(): Promise<void> {
  if (exitRunning) return;
  exitRunning = true;
  try {
    await flushRecoveryDrafts();
    await recoveryClient.confirmExit();
  } finally {
    exitRunning = false;
  }
}
