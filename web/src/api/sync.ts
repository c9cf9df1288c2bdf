// Client of the business synchronisation and push commands of field mode.

import type { BusinessSyncStatus } from '../sync/useBusinessSync';
import { invoke } from './transport';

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
