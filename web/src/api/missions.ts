// The missions client: the only way the screens reach the mission commands,
// and the records those commands answer.

import { invoke } from './transport';
import type { Fiche, Reserve } from '../notebook/model';

export type MissionState = 'attribuee' | 'transmise' | 'a_reprendre' | 'validee' | 'annulee';

export type Withdrawal = { by: string; byName: string; at: string; kept: boolean; reason?: string };
export type Review = { by: string; byName: string; at: string; decision: 'validee' | 'a_reprendre'; reason?: string };

export type Target = { cahierId: string; fiche: string; installation?: string; withdrawn?: Withdrawal; review?: Review };

export type Transmission = { at: string; saisies: { entityId: string; digest: string }[]; motif?: string };

export type Mission = {
  number: number;
  assignee: string;
  assigneeName: string;
  instructions?: string;
  targets: Target[];
  state: MissionState;
  transmission?: Transmission;
  createdBy: string;
  createdByName: string;
  createdAt: string;
  updatedAt: string;
};

export type MissionSaisie = {
  missionId: string;
  cahierId: string;
  installation?: string;
  author: string;
  authorName: string;
  fiche: Fiche;
  reserves?: Reserve[];
  updatedAt: string;
  device?: string;
  claim?: number;
  late?: boolean;
};

export type ListedMission = { id: string; mission: Mission; active: boolean; heldElsewhere: boolean; syncError: string | null; unsent: boolean };
export type ListedSaisie = { id: string; saisie: MissionSaisie; late: boolean; digest: string; syncError: string | null; unsent: boolean };

export type MissionListing = { bound: boolean; manager: boolean; me: string; missions: ListedMission[]; saisies: ListedSaisie[] };

export type SavedMission = { id: string; mission: Mission };

export type SaisieToSave = { missionId: string; cahierId: string; installation?: string; fiche: Fiche; reserves: Reserve[]; takeover?: boolean };


export type TeamMember = { id: string; name: string; role: string; photo?: string; state?: string };
export type ProjectTeam = { members: TeamMember[]; offline: boolean; pendingSync: boolean };

const UNKNOWN_TEAM: ProjectTeam = { members: [], offline: true, pendingSync: false };

export const missionsClient = {
  list: (projectId: string) => invoke<MissionListing>('mission_list', { projectId }),
  save: (projectId: string, id: string | null, mission: Mission) => invoke<SavedMission>('mission_save', { projectId, id, mission }),
  transmit: (projectId: string, id: string, motif: string) => invoke<SavedMission>('mission_transmit', { projectId, id, motif }),
  saveSaisie: (projectId: string, saisie: SaisieToSave) =>
    invoke<unknown>('mission_saisie_save', {
      projectId,
      missionId: saisie.missionId,
      cahierId: saisie.cahierId,
      installation: saisie.installation ?? null,
      fiche: saisie.fiche,
      reserves: saisie.reserves,
      takeover: saisie.takeover ?? false,
    }),
  acknowledge: (projectId: string, id: string) => invoke<null>('mission_acknowledge', { projectId, id }),
  discard: (projectId: string, id: string) => invoke<null>('mission_discard', { projectId, id }),
  purge: (id: string) => invoke<unknown>('mission_purge', { id }),
  /** The project's team without the members taken off it; a team that cannot be read is an unknown one, with no member. */
  team: async (projectId: string): Promise<ProjectTeam> => {
    try {
      const answer = await invoke<Partial<ProjectTeam>>('project_team', { projectId });
      const members = (answer.members ?? []).filter((member) => member.state !== 'removed');
      return { members, offline: Boolean(answer.offline), pendingSync: Boolean(answer.pendingSync) };
    } catch {
      return UNKNOWN_TEAM;
    }
  },
};
