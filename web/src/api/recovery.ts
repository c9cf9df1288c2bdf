// Client of the recovery commands: the drafts a form writes while the user
// types, and the exit confirmation that the shell calls.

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

/** Confirms a close or quit that the native side holds back for the recovery drafts. */
export const confirmExit = () => invoke<null>('cloud_recovery_confirm_exit');

/** Opens the drafts of a project (and a form kind); answers the ticket the writes carry. */
export const beginRecovery = (projectId: string, kind: string | null) => invoke<string>('cloud_recovery_begin', { projectId, kind });

/** Writes draft number `sequence` of a ticket. */
export const writeRecovery = (ticket: string, sequence: number, sheetId: string | null, revision: number | null, inputs: Record<string, string>) =>
  invoke<null>('cloud_recovery_write', { ticket, sequence, sheetId, revision, inputs });

/** The drafts kept for a project (and a form kind). */
export const listRecovery = (projectId: string, kind: string | null = null) => invoke<RecoveryDraft[]>('cloud_recovery_list', { projectId, kind });

/** Deletes drafts of earlier sessions of a form (kind "ns1", "geo", "project" or "company", "" for kind none). */
export const deleteRecovery = (projectId: string, kind: string, ids: string[]) => invoke<null>('cloud_recovery_delete', { projectId, kind, ids });
