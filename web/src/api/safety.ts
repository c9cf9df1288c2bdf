// Client of the safety document commands, and the project team when the
// command answers.

import { invoke } from './transport';
import { printPdfOrRefuse } from '../platform/printing';
import type { SafetyDocument, TeamMember } from '../safety/model';

export type SafetyItem = { id: string; revision: number; doc: SafetyDocument };
export type SafetyList = { canEdit: boolean; items: SafetyItem[] };

/** The window event after a safety document was saved or deleted. */
export const SAFETY_CHANGED = 'corvantile-safety-changed';

export const safetyClient = {
  list: (projectId: string) => invoke<SafetyList>('safety_list', { projectId }),
  save: (projectId: string, id: string | null, expectedRevision: number, doc: SafetyDocument) =>
    invoke<SafetyItem>('safety_save', { projectId, id, expectedRevision, doc }),
  remove: (projectId: string, id: string, expectedRevision: number) => invoke<null>('safety_delete', { projectId, id, expectedRevision }),
  savePdf: (projectId: string, bytes: Uint8Array, fileName: string) => invoke<string | null>('safety_save_pdf', { projectId, pdf: bytes, fileName }),
  print: printPdfOrRefuse,
  /** The project's team members, or null when the team cannot be read (offline, refused). */
  teamMembers: async (projectId: string): Promise<TeamMember[] | null> => {
    try {
      const answer = await invoke<{ members?: Array<{ name?: unknown; state?: unknown }> }>('project_team', { projectId });
      if (!Array.isArray(answer?.members)) return null;
      return answer.members.map((member) => ({ name: typeof member.name === 'string' ? member.name : '', state: typeof member.state === 'string' ? member.state : undefined }));
    } catch {
      return null;
    }
  },
};
