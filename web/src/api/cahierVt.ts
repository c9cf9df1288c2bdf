// Client of the notebook commands. Each method returns the command's promise
// unchanged: its result, or the refusal that errorText turns into French.

import { printPdf } from '../platform/printing';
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

/** What a purge would delete with the notebook. */
export type PurgeSummary = { reserves: number; photos: number; fiches: number };

export const cahierVtClient = {
  list: (projectId: string) => invoke<CahierListing>('cahier_vt_list', { projectId }),
  create: (projectId: string, cahier: CahierRecord) => invoke<CahierAnswer>('cahier_vt_create', { projectId, cahier }),
  /** `seenActs`: the act ids of the answer the page edited, or null when it knew none. */
  save: (id: string, expectedRevision: number, cahier: CahierRecord, seenActs: string[] | null) =>
    invoke<CahierAnswer>('cahier_vt_save', { id, expectedRevision, cahier, seenActs: seenActs && seenActs.length > 0 ? seenActs : null }),
  /** `confirmation`: the notebook number as the user typed it; the native side compares it. */
  trash: (id: string, expectedRevision: number, confirmation: string) =>
    invoke<CahierAnswer>('cahier_vt_trash', { id, expectedRevision, confirmation }),
  purge: (id: string, confirmation: string) => invoke<null>('cahier_vt_purge', { id, confirmation }),
  purgeSummary: (id: string) => invoke<PurgeSummary>('cahier_vt_purge_summary', { id }),
  restore: (id: string, expectedRevision: number) => invoke<CahierAnswer>('cahier_vt_restore', { id, expectedRevision }),
  newEdition: (id: string) => invoke<CahierAnswer>('cahier_vt_new_edition', { id }),
  history: (id: string) => invoke<unknown[]>('cahier_vt_history', { id }),
  savePdf: (cahierId: string, bytes: Uint8Array, fileName: string) => invoke<string | null>('cahier_vt_save_pdf', { cahierId, bytes, fileName }),
  saveExcel: (cahierId: string, bytes: Uint8Array, fileName: string) =>
    invoke<string | null>('cahier_vt_save_excel', { cahierId, bytes, fileName }),
  photoAdd: (cahierId: string, reserveId: string, name: string, mime: string, bytes: Uint8Array) =>
    invoke<{ id: string; name: string }>('cahier_vt_photo_add', { cahierId, reserveId, name, mime, bytes }),
  /** The photo as a data URL, or null when this workstation no longer holds it. */
  photo: (id: string) => invoke<string | null>('cahier_vt_photo', { id }),
  ocr: (projectId: string, kind: string, image: Record<string, unknown>) => invoke<unknown>('cahier_vt_ocr', { projectId, kind, image }),
  print: (bytes: Uint8Array) => printPdf(bytes),
};

/** The shared pointing of a notebook: its acts, view and presence. */
export const collaborationClient = {
  get: (id: string) => invoke<CollaborationView>('cahier_vt_collaboration', { id }),
  act: (id: string, action: Record<string, unknown>) => invoke<CollaborationView>('cahier_vt_act', { id, action }),
  presence: (id: string, target: Record<string, unknown> | null, reserve: boolean) =>
    invoke<unknown>('cahier_vt_presence', { id, target, reserve }),
};

/** The parts of the collaboration view the editor page reads: the notebook with every act folded in. */
export type CollaborationView = { projected: CahierRecord; [member: string]: unknown };
