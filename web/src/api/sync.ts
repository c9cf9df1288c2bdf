// Client of the business synchronisation and push commands of field mode.

import type { SyncOperation } from '../sync/labels';
import { invoke } from './transport';

export type SyncConflict = {
  operationId: string;
  local?: { payload?: unknown } | null;
  remote?: { payload?: unknown; revision?: number; authorName?: string | null } | null;
  /** "remote_absent" when the service holds no version of the entity any more. */
  reason?: string;
};

export type BusinessSyncStatus = {
  operations: SyncOperation[];
  conflicts: SyncConflict[];
  reconciliationRequired: number;
  pullIncomplete?: boolean;
};

export const syncClient = {
  status: () => invoke<BusinessSyncStatus>('business_sync_status'),
  run: () => invoke<BusinessSyncStatus>('business_sync_run'),
  resolve: (operationId: string, choice: 'local' | 'remote', remoteRevision: number) =>
    invoke<unknown>('business_sync_resolve', { operationId, choice, remoteRevision }),
  reconcile: () => invoke<unknown>('business_sync_reconcile'),
  /** Hands the mobile shell's push token to the central service. */
  registerPush: (token: string) => invoke<unknown>('push_register', { platform: 'android', token }),
  /** Ends the push registration where no mobile shell gives a token. */
  startPush: () => invoke<unknown>('push_start'),
};
