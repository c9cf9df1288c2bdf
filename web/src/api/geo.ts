// Client of the commands the geo page calls: situations, their deletion and
// export, the project's access check and the recovery drafts' deletion.

import { invoke } from './transport';
import type { GeoPlan } from '../geo/model';
import type { RecoveryEntry } from '../geo/situations';

export const geoClient = {
  list: (projectId: string) => invoke<GeoPlan[]>('geo_list', { projectId }),
  save: (plan: GeoPlan) => invoke<GeoPlan>('geo_save', { plan, operationId: crypto.randomUUID() }),
  delete: (plan: GeoPlan) =>
    invoke<unknown>('geo_delete', { projectId: plan.projectId, id: plan.id, expectedRevision: plan.revision, expectedName: plan.name, operationId: crypto.randomUUID() }),
  export: (projectId: string, path: string, bytes: Uint8Array) => invoke<null>('geo_export', { projectId, path, bytes }),
  access: (projectId: string) => invoke<{ expiresAt: number | null }>('project_knowledge_access', { projectId }),
  recoveryList: (projectId: string) => invoke<RecoveryEntry[]>('cloud_recovery_list', { projectId, kind: 'geo' }),
  recoveryDelete: (projectId: string, ids: string[]) => invoke<null>('cloud_recovery_delete', { projectId, kind: 'geo', ids }),
};

/** The window event after which the page reads its situations again; the page dispatches it too. */
export const GEO_REFRESH = 'corvantile-geo-refresh';
