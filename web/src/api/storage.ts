// Client of the storage commands: how much room the application takes on this
// workstation, and the clean-up of its old backups.

import { invoke } from './transport';

export type StorageItem = { bytes: number; cleanable: number; hint: string; id: string; label: string };

/** The measure; `freed` only in the answer of a clean-up. */
export type StorageUsage = { backups: number; cleanable: number; freed?: number; items: StorageItem[]; total: number };

export const storageClient = {
  usage: () => invoke<StorageUsage>('storage_usage'),
  clean: () => invoke<StorageUsage>('storage_clean'),
};
