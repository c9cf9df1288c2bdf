// Client of the reference library commands that the shell, the about section
// and the library page read. The page takes every view with its editing
// rights off (`consultationView`): it is a consultation page.

import { consultationView, type LibraryView } from './libraryModel';
import type { ReferenceDocument } from '../platform/rights';
import { invoke } from './transport';

// `installedVersion` is 0 while no catalogue is installed.
export type ReferenceRemoteStatus = { installedVersion: number | null; lastSuccess: string | null };

export const referenceRemoteStatus = () => invoke<ReferenceRemoteStatus>('reference_remote_status');
export const referenceLibrary = () => invoke<{ documents: ReferenceDocument[] }>('reference_library');

export const referenceLibraryClient = {
  list: async (): Promise<LibraryView> => consultationView(await invoke<unknown>('reference_library')),
  keepOffline: (id: string) => invoke<null>('reference_cache_pdf', { id }),
};
