// The recovery draft writer of one form: opened for a scope (and a form
// kind, none for ITE zones), it writes each edit as the next numbered draft,
// one write after the other, and keeps its latest write in the shared table
// of pending writes until that write is on disk. A flush sends a failed
// latest write once more, with the same sequence.

import { recoveryClient } from '../api/recovery';
import { clearPendingWrite, setPendingWrite } from '../platform/recoveryDrafts';

export interface RecoveryDraftWriter {
  /** Writes the next draft after the earlier ones; resolves once it is on disk. */
  write(inputs: Record<string, string>, sheetId: string | null, revision: number | null): Promise<void>;
  /** Resolves once every draft asked for is written (a failed latest one sent again); fails otherwise. */
  flush(): Promise<void>;
  /** The ticket, which names the writer's draft, once it is given; null before or when refused. */
  ticketId(): string | null;
}

/**
 * A writer whose ticket is asked for at once; a refused ticket makes every
 * write fail with that refusal.
 */
export function makeDraftWriter(scope: string, kind: string | null = null): RecoveryDraftWriter & { ticket: Promise<string> } {
  const ticket = recoveryClient.begin(scope, kind);
  let given: string | null = null;
  ticket.then(
    (id) => void (given = id),
    () => undefined, // surfaces in each write
  );
  const writerId = crypto.randomUUID();
  let sequence = 0;
  let latest: Promise<void> = Promise.resolve();
  let flushLatest: () => Promise<void> = () => Promise.resolve();
  return {
    ticket,
    write(inputs, sheetId, revision) {
      const number = (sequence += 1);
      const draft = { ...inputs };
      const operation = async () => {
        await recoveryClient.write(await ticket, number, sheetId, revision, draft);
        if (number === sequence) clearPendingWrite(writerId);
      };
      // Each write waits for the one before it, whatever that one's outcome.
      const written = latest.catch(() => undefined).then(operation);
      latest = written;
      flushLatest = () => written.catch(operation);
      setPendingWrite(writerId, flushLatest, ticket);
      return written;
    },
    flush: () => flushLatest(),
    ticketId: () => given,
  };
}

/** A writer once its ticket is given; fails with the refusal of the ticket. */
export async function recoveryDraftWriter(projectId: string, kind: string | null = null): Promise<RecoveryDraftWriter> {
  const writer = makeDraftWriter(projectId, kind);
  await writer.ticket;
  return writer;
}
