// Client of the project and record commands. Each method returns the
// command's promise unchanged: its result, or the refusal that errorText turns
// into French.

import { invoke } from './transport';

export type { Company } from './companies';

export type ProjectStatus = 'preparation' | 'active' | 'completed' | 'archived';

export type Details = Record<string, string>;

/** One project as `list_projects` answers it, with its counters. */
export type Project = {
  createdBy: string | null;
  id: string;
  name: string;
  number: string;
  companyId: string | null;
  status: ProjectStatus;
  details: Details;
  revision: number;
  sheetCount: number;
  completedCount: number;
  cahierCount: number;
  reserveOpen: number;
  reserveLifted: number;
  role: 'agent' | 'responsable' | 'admin';
  alertsExpired: number;
  alertsSoon: number;
  faOpen: number;
  faTotal: number;
};

export type ProjectInput = {
  id: string | null;
  revision: number | null;
  name: string;
  number: string;
  companyId: string | null;
  status: ProjectStatus;
  details: Details;
};


export type RecordKind = 'site' | 'installation';

/** A site or an installation of a project. */
export type ProjectRecord = {
  id: string | null;
  projectId: string;
  kind: RecordKind;
  parentId: string | null;
  equipmentId: string | null;
  revision: number | null;
  fields: Details;
};

export type DeleteSummary = {
  cahiers: number;
  cahiersClosed: number;
  documents: number;
  plans: number;
  sheets: number;
  sources: number;
};

export const projectsClient = {
  deleteSummary: (id: string) => invoke<DeleteSummary>('project_delete_summary', { id }),
  delete: (id: string, revision: number, confirmation: string) => invoke<null>('delete_project', { id, revision, confirmation }),
  list: () => invoke<Project[]>('list_projects'),
  save: (input: ProjectInput) => invoke<string>('save_project', { input }),
  records: (projectId: string) => invoke<ProjectRecord[]>('list_project_records', { projectId }),
  saveRecord: (input: ProjectRecord) => invoke<string>('save_project_record', { input }),
  team: (projectId: string) => invoke<TeamReply>('project_team', { projectId }),
  teamCandidates: (projectId: string, query: string) => invoke<{ items: TeamCandidate[] }>('project_team_candidates', { projectId, query }),
  teamRequest: (projectId: string, proposal: TeamProposal) =>
    invoke<unknown>('project_team_request', {
      projectId,
      accountId: proposal.accountId ?? null,
      email: proposal.email ?? null,
      displayName: proposal.displayName ?? null,
      note: proposal.note ?? null,
    }),
  teamCancel: (projectId: string, id: string) => invoke<null>('project_team_cancel', { projectId, id }),
};

/** One person of a project's team, as the central service gives it. */
export interface TeamMember {
  id: string;
  name: string;
  role: string;
  state: string;
  photo?: string | null;
}

/** One request to add an agent. */
export interface TeamRequest {
  id: string;
  name: string;
  email?: string | null;
  accountId?: string | null;
  status: string;
}

/** The reply of project_team. */
export interface TeamReply {
  role: string;
  members: TeamMember[];
  requests: TeamRequest[];
  offline?: boolean;
  pendingSync?: boolean;
}

export interface TeamCandidate {
  id: string;
  name: string;
  pending: boolean;
}

export interface TeamProposal {
  accountId?: string;
  email?: string;
  displayName?: string;
  note?: string;
}

/** The window event after which the business lists are read again. */
export const BUSINESS_SYNCED = 'corvantile-business-synced';
/** The window event after a local change of the business records, with the same effect. */
export const BUSINESS_CHANGED = 'corvantile-business-changed';
/** The window event after a base or poste of a project was saved here; its detail is the project's id. */
export const PROJECT_RECORDS_CHANGED = 'corvantile-project-records-changed';
