// Client of the notebook commands. Each method returns the command's promise
// unchanged: its result, or the refusal that errorText turns into French.

import { invoke } from './transport';

export type CahierKind = 'vt' | 'controles';
export type CahierState = 'preparation' | 'execution' | 'closed' | 'archived';

/**
 * The parts of a notebook record that the screens outside the notebook pages
 * read; a record sent back to the native side is the whole record as it was
 * answered, with its other members untouched.
 */
export type CahierRecord = {
  kind: CahierKind;
  template: 'ig' | 'marche';
  state: CahierState;
  trashedAt?: string | null;
  header: { title: string; number: string; indice: string };
  [member: string]: unknown;
};

/** What the account may do with one notebook. */
export type CahierPermissions = { creator: boolean; edition: boolean; export: boolean; manager: boolean; trash: boolean };

/** One notebook as the notebook commands answer it. */
export type CahierAnswer = {
  id: string;
  revision: number;
  cahier: CahierRecord;
  collaboration?: boolean;
  collaborationEvents?: string[];
  daysLeft?: number | null;
  issues?: string[];
  permissions?: CahierPermissions;
  sync?: string | null;
};

/** A project's notebooks: those in use, then the caller's trash. */
export type CahierListing = {
  canCreate: boolean;
  items: CahierAnswer[];
  me: string;
  people: { id: string; name: string }[];
  role: 'agent' | 'responsable' | 'admin';
  trash: CahierAnswer[];
};

export const cahierVtClient = {
  list: (projectId: string) => invoke<CahierListing>('cahier_vt_list', { projectId }),
  create: (projectId: string, cahier: CahierRecord) => invoke<CahierAnswer>('cahier_vt_create', { projectId, cahier }),
  /** `seenActs`: the act ids of the answer the page edited, or null when it knew none. */
  save: (id: string, expectedRevision: number, cahier: CahierRecord, seenActs: string[] | null) =>
    invoke<CahierAnswer>('cahier_vt_save', { id, expectedRevision, cahier, seenActs }),
};
