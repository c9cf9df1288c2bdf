// Client of the reference library commands that the shell, the about section
// and the library page read. The page takes every view with its editing
// rights off (`consultationView`): it is a consultation page.

import { consultationView, type LibraryView } from './libraryModel';
import type { ReferenceDocument } from '../platform/rights';
import { invoke } from './transport';

// `installedVersion` is 0 while no catalogue is installed.
export type ReferenceRemoteStatus = { installedVersion: number | null; lastSuccess: string | null };

export const referenceLibraryClient = {
  remoteStatus: () => invoke<ReferenceRemoteStatus>('reference_remote_status'),
  /** The library as the native side answers it, editing rights included. */
  library: () => invoke<{ documents: ReferenceDocument[] }>('reference_library'),
  list: async (): Promise<LibraryView> => consultationView(await invoke<unknown>('reference_library')),
  keepOffline: (id: string) => invoke<null>('reference_cache_pdf', { id }),
};
