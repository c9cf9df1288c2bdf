// Client of the commands the geo page calls: situations, their deletion and
// export, the project's access check, the recovery drafts' deletion, and the
// plan sources: their import, bytes, recognition and reading cache.

import type { GeoPlan } from '../geo/model';
import type { RecoveryEntry } from '../geo/situations';
import type { GeoSourceDescriptor } from './projectDocuments';
import { invoke } from './transport';

/** The documentary search index of a source, as stored. */
export type LibraryIndex = { sourceSha?: unknown; pages?: unknown; blocks?: unknown };

export const geoClient = {
  list: (projectId: string) => invoke<GeoPlan[]>('geo_list', { projectId }),
  save: (plan: GeoPlan) => invoke<GeoPlan>('geo_save', { plan, operationId: crypto.randomUUID() }),
  delete: (plan: GeoPlan) =>
    invoke<unknown>('geo_delete', { projectId: plan.projectId, id: plan.id, expectedRevision: plan.revision, expectedName: plan.name, operationId: crypto.randomUUID() }),
  export: (projectId: string, path: string, bytes: Uint8Array) => invoke<null>('geo_export', { projectId, path, bytes }),
  access: (projectId: string) => invoke<{ expiresAt: number | null }>('project_knowledge_access', { projectId }),
  recoveryList: (projectId: string) => invoke<RecoveryEntry[]>('cloud_recovery_list', { projectId, kind: 'geo' }),
  recoveryDelete: (projectId: string, ids: string[]) => invoke<null>('cloud_recovery_delete', { projectId, kind: 'geo', ids }),
  importFile: (projectId: string, path: string) => invoke<GeoSourceDescriptor>('geo_import', { projectId, path }),
  importDocument: (projectId: string, documentId: string, versionId: string) =>
    invoke<GeoSourceDescriptor>('geo_import_document', { projectId, documentId, versionId }),
  /** The stored bytes of a source, checked against the digest it was imported with. */
  source: (projectId: string, id: string, expectedSha: string) => invoke<Uint8Array | ArrayBuffer>('geo_source', { projectId, id, expectedSha }),
  workbook: (projectId: string, id: string, expectedSha: string) => invoke<Record<string, string>>('geo_xlsx', { projectId, id, expectedSha }),
  localOcr: (projectId: string, id: string, expectedSha: string, page: number) =>
    invoke<{ words?: unknown }>('geo_local_ocr', { projectId, id, expectedSha, page }),
  /** `pages` null asks which pages the documentary OCR read already (`read`); a list asks for their words (`pages`). */
  documentOcr: (projectId: string, documentId: string | undefined, versionId: string | undefined, pages: number[] | null) =>
    invoke<{ read?: unknown; pages?: unknown }>('geo_document_ocr', { projectId, documentId, versionId, pages }),
  index: (projectId: string, id: string) => invoke<LibraryIndex | null>('geo_index', { projectId, id }),
  /** The cached value of `key`, or null; `value` not null stores it. */
  cache: (projectId: string, key: string, value: unknown) => invoke<unknown>('geo_cache', { projectId, key, value }),
};

/** The window event after which the page reads its situations again; the page dispatches it too. */
export const GEO_REFRESH = 'corvantile-geo-refresh';
