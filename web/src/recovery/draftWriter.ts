// The recovery draft writer of one form: opened for a project (and a form
// kind, none for ITE zones), it writes each edit as the next numbered draft,
// one write after the other, and keeps its latest write in the shared table
// of pending writes until that write is on disk.

import { beginRecovery, writeRecovery } from '../api/recovery';
import { served } from '../api/served';
import { clearPendingWrite, setPendingWrite } from './drafts';

const COMMANDS = ['cloud_recovery_begin', 'cloud_recovery_write', 'cloud_recovery_list'];

/** Whether the native side serves the drafts: a form writes none otherwise. */
export const recoveryServed = (): boolean => COMMANDS.every(served);

export interface RecoveryDraftWriter {
  /** Writes the next draft after the earlier ones; resolves once it is on disk. */
  write(inputs: Record<string, string>, sheetId: string | null, revision: number | null): Promise<void>;
  /** Resolves once every draft asked for is written; fails when the latest one failed. */
  flush(): Promise<void>;
}

let writers = 0;

export async function recoveryDraftWriter(projectId: string, kind: string | null = null): Promise<RecoveryDraftWriter> {
  const ticket = await beginRecovery(projectId, kind);
  const writerId = `draft-writer-${(writers += 1)}`;
  let sequence = 0;
  let latest: Promise<void> = Promise.resolve();
  const flush = () => latest;
  return {
    write(inputs, sheetId, revision) {
      const number = (sequence += 1);
      const draft = { ...inputs };
      // Each write waits for the one before it, whatever that one's outcome.
      const written = latest.catch(() => undefined).then(async () => {
        await writeRecovery(ticket, number, sheetId, revision, draft);
      });
      latest = written;
      setPendingWrite(writerId, flush);
      written.then(
        () => {
          if (number === sequence) clearPendingWrite(writerId);
        },
        () => undefined,
      );
      return written;
    },
    flush,
  };
}
