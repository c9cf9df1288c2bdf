// Client of the recovery commands: the drafts a form writes while the user
// types, the exit confirmation that the shell calls, and the profile's
// recovery key exported to a .cvkey file and restored from one.

import { invoke } from './transport';

/** One recovery draft kept on the workstation. */
export interface RecoveryDraft {
  id: string;
  projectId: string;
  kind: string | null;
  sheetId: string | null;
  revision: number | null;
  sequence: number;
  inputs: Record<string, string>;
  recordedAt: string;
}

export const recoveryClient = {
  /** Confirms a close or quit that the native side holds back for the recovery drafts. */
  confirmExit: () => invoke<null>('cloud_recovery_confirm_exit'),
  /** Opens the drafts of a project (and a form kind); answers the ticket the writes carry. */
  begin: (projectId: string, kind: string | null) => invoke<string>('cloud_recovery_begin', { projectId, kind }),
  /** Writes draft number `sequence` of a ticket. */
  write: (ticket: string, sequence: number, sheetId: string | null, revision: number | null, inputs: Record<string, string>) =>
    invoke<null>('cloud_recovery_write', { ticket, sequence, sheetId, revision, inputs }),
  /** The drafts kept for a project (and a form kind). */
  list: (projectId: string, kind: string | null = null) => invoke<RecoveryDraft[]>('cloud_recovery_list', { projectId, kind }),
  /** Deletes drafts of earlier sessions of a form (kind "ns1", "geo", "project" or "company", "" for kind none). */
  delete: (projectId: string, kind: string, ids: string[]) => invoke<null>('cloud_recovery_delete', { projectId, kind, ids }),
  /** Writes the key sealed under `phrase` to a file the user chooses; false when the dialog was cancelled. */
  exportKey: (phrase: string) => invoke<boolean>('cloud_key_export', { phrase }),
  /** Puts the key of a file the user chooses back into the keychain; false when the dialog was cancelled. */
  restoreKey: (phrase: string) => invoke<boolean>('cloud_key_restore', { phrase }),
};
