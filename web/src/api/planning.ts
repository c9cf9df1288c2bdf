// The planning client: the only way the screens reach the planning commands.
// Every event read is normalised, so the screens never meet a missing member.

import { invoke } from './transport';
import { normaliseEvent, type PlanningEvent } from './planningEvents';

export type SyncStatus = 'pending' | 'accepted' | 'conflict' | 'blocked' | 'quarantined' | 'rejected' | 'superseded';

export type PlanningItem = { changed: boolean; event: PlanningEvent; id: string; revision: number; sync: SyncStatus | null };

export type PlanningListing = {
  canManage: boolean;
  items: PlanningItem[];
  me: string;
  role: 'agent' | 'responsable' | 'admin';
  seenAt: string | null;
};

const readItem = (item: PlanningItem): PlanningItem => ({ ...item, event: normaliseEvent(item.event) });

export const planningClient = {
  list: (projectId: string) =>
    invoke<PlanningListing>('planning_list', { projectId }).then((listing) => ({ ...listing, items: listing.items.map(readItem) })),
  /** New events go with id null and revision 0; existing ones with their id and listed revision. */
  save: (projectId: string, id: string | null, expectedRevision: number, event: PlanningEvent, missionId?: string) =>
    invoke<PlanningItem>('planning_save', { projectId, id, expectedRevision, event, ...(missionId ? { missionId } : {}) }).then(readItem),
  seen: (projectId: string) => invoke<null>('planning_seen', { projectId }).then(() => undefined),
  saveFile: (projectId: string, bytes: Uint8Array, fileName: string) => invoke<string | null>('planning_save_file', { projectId, bytes, fileName }),
};
