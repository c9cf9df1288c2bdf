// Client of the official library's remote commands: its status and
// synchronisation, the tokens, and the publication of a new edition.

import { invoke } from './transport';

export type RemoteProgress = { label: string; done: number; total: number };

export type RemoteStatus = {
  installedVersion: number;
  maxVersion: number;
  lastSuccess: string | null;
  expiresAt: string | null;
  clockWarning: boolean;
  identityConflicts: string[];
  authority: string;
  running: boolean;
  progress: RemoteProgress;
  pendingOperation: string | null;
  submittedOperation: string | null;
};

export type Withdrawal = { documentId: string; reason: string };

export type Publication = {
  operationId: string;
  baseVersion: number;
  bytes: number;
  added: string[];
  editions: string[];
  metadata: string[];
  withdrawals: Withdrawal[];
  ns1Changed: boolean;
  ns1Rows?: number;
};

export type CredentialRight = 'read' | 'publish';

export const officialLibraryClient = {
  status: () => invoke<RemoteStatus>('reference_remote_status'),
  sync: () => invoke<{ referencesIncluded: boolean }>('reference_remote_sync'),
  cancel: () => invoke<null>('reference_remote_cancel'),
  saveToken: (right: CredentialRight, value: string | null) => invoke<null>('reference_remote_credentials', { right, value }),
  prepare: () => invoke<Publication>('reference_remote_prepare'),
  review: (operationId: string) => invoke<Publication>('reference_remote_review', { operationId }),
  submit: (operationId: string) => invoke<unknown>('reference_remote_submit', { operationId }),
  cleanup: () => invoke<unknown>('reference_remote_cleanup'),
  openReview: (operationId?: string) => invoke<null>('open_document_review_admin', operationId === undefined ? undefined : { operationId }),
};
