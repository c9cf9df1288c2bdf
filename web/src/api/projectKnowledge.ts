// Client of the project knowledge commands a project's private search uses:
// the access check, the archived ITE sheets' index, the frozen versions'
// fields, the marks of the geo plans, and the same read online from the
// central service. Absent values go as null.

import { invoke } from './transport';

type RecordAction = 'prepare' | 'search' | 'version';

const nullable = <T>(value: T | undefined) => value ?? null;

export const projectKnowledgeClient = {
  access: (projectId: string) => invoke<{ expiresAt: number | null }>('project_knowledge_access', { projectId }),
  prepareArchives: (projectId: string) => invoke<unknown>('project_knowledge_prepare', { projectId }),
  searchArchives: (projectId: string, query: string) => invoke<unknown>('project_knowledge_search', { projectId, query }),
  records: (projectId: string, action: RecordAction, query?: string, versionId?: string) =>
    invoke<unknown>('project_knowledge_records', { projectId, action, query: nullable(query), versionId: nullable(versionId) }),
  geo: (projectId: string, action: 'search' | 'plan', query?: string, planId?: string, expectedSha?: string) =>
    invoke<unknown>('project_knowledge_geo', { projectId, action, query: nullable(query), planId: nullable(planId), expectedSha: nullable(expectedSha) }),
  remote: (projectId: string, action: RecordAction, query?: string, versionId?: string) =>
    invoke<unknown>('project_knowledge_remote', { projectId, action, query: nullable(query), versionId: nullable(versionId) }),
  remoteGeo: (projectId: string, action: 'geo_search' | 'geo_plan', query?: string, planId?: string, expectedSha?: string) =>
    invoke<unknown>('project_knowledge_remote', { projectId, action, query: nullable(query), planId: nullable(planId), expectedSha: nullable(expectedSha) }),
};
