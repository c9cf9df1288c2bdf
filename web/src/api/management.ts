// The management client: the only way the screens reach the management
// folder's commands and the progress of collection readings.

import { invoke, listen } from './transport';

export type Person = { accountId?: string | null; name: string };

export type DocumentVersion = {
  id: string;
  sourceId: string;
  hash: string;
  name: string;
  kind: string;
  size: number;
  indice: string;
  date: string;
  uploadedBy: string;
  uploadedByName: string;
  uploadedAt: string;
  textSourceId?: string | null;
  textHash?: string | null;
  extract?: Extract | null;
};

/** Fields read from a document; every key optional, whatever the OCR or the user wrote. */
export type Extract = Record<string, unknown>;

export type ManagementDocument = {
  section: string;
  title: string;
  person?: Person | null;
  archived: boolean;
  group?: string | null;
  centre?: string | null;
  createdBy: string;
  createdAt: string;
  versions: DocumentVersion[];
  deleted?: boolean;
};

export type DocumentView = { document: ManagementDocument; id: string; revision: number; sync: string | null };

export type ManagementListing = { items: DocumentView[]; me: string; role: 'agent' | 'responsable' | 'admin'; canManage: boolean; ocr: boolean };

export type ImportOptions = { documentId?: string; title?: string; person?: Person; group?: string; centre?: string; indice?: string; date?: string };

/** One passage of the full-text search over the documents' OCR text. */
export type SearchPassage = {
  id: string;
  documentId: string;
  versionId: string;
  page: number;
  title: string;
  section: string;
  poste: string | null;
  indice: string | null;
  revision: number;
  uploadedAt: string;
  sourceSha: string;
  extractionSha: string;
  snippet: string;
  text: string;
};

/** The payload of the event "management-collection". */
export type CollectionProgress = { done: number; id: string; phase: string; total: number };

export const COLLECTION_EVENT = 'management-collection';

export const managementClient = {
  list: (projectId: string) => invoke<ManagementListing>('management_list', { projectId }),
  importFile: (projectId: string, sectionCode: string, path: string, options: ImportOptions = {}) =>
    invoke<DocumentView>('management_import', {
      projectId,
      sectionCode,
      path,
      documentId: options.documentId ?? null,
      title: options.title ?? null,
      person: options.person ?? null,
      group: options.group ?? null,
      centre: options.centre ?? null,
      indice: options.indice ?? null,
      date: options.date ? options.date : null,
    }),
  save: (id: string, expectedRevision: number, document: ManagementDocument) => invoke<DocumentView>('management_save', { id, expectedRevision, document }),
  file: (projectId: string, hash: string) => invoke<{ mime: string; data: string }>('management_file', { projectId, hash }),
  ocr: (id: string, versionId: string) => invoke<DocumentView>('management_ocr', { id, versionId }),
  collection: (id: string, versionId: string) => invoke<unknown>('management_collection', { id, versionId }),
  cancelCollection: (id: string) => invoke<unknown>('management_collection_cancel', { id }),
  remove: (id: string, expectedRevision: number) => invoke<null>('management_delete', { id, expectedRevision }),
  search: (projectId: string, query: string) => invoke<{ items?: SearchPassage[] }>('management_search', { projectId, query }),
  download: (projectId: string, hash: string, fileName: string) => invoke<unknown>('management_download', { projectId, hash, fileName }),
  onCollection: (listener: (progress: CollectionProgress) => void) => listen<CollectionProgress>(COLLECTION_EVENT, listener),
};

/** The bytes of a Base64 text. */
export function base64Bytes(data: string): Uint8Array {
  const text = atob(data);
  const bytes = new Uint8Array(text.length);
  for (let index = 0; index < text.length; index += 1) bytes[index] = text.charCodeAt(index);
  return bytes;
}
