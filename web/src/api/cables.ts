// Client of the cable life sheet commands, and the records they exchange.

import { invoke } from './transport';

export type CableKind = 'paire' | 'quarte' | 'conducteur';

export type CableType = {
  id: string;
  name: string;
  kind: string;
  count: number;
  sectionMm2: number | null;
  symbol: string;
  deleted?: boolean;
};

export type CableSettings = {
  lineFrom: string;
  lineTo: string;
  station: string;
  establishment: string;
  schema: string;
  originConnection: string;
  destinationConnection: string;
  temperature: string;
  humidity: string;
  continuity: string;
  witnessPair: string;
  agent: string;
  entity: string;
};

export type Segment = { id: string; lot: string; manufacturer: string; lengthM: number | null; connection: string; added: boolean };

export type Junction = {
  id: string;
  pkKm: number | null;
  manufacturer: string;
  lot: string;
  fitter: string;
  entity: string;
  date: string;
  added: boolean;
};

/** Cell key ("3-1", "T-2") to the reading as typed. */
export type InsulationMatrix = Record<string, string>;

export type TechnicalCheck = {
  id: string;
  kind: string;
  date: string;
  temperature: string;
  humidity: string;
  continuity: string;
  witnessPair: string;
  insulationWiresMohm: number | null;
  insulationEarthMohm: number | null;
  agent: string;
  entity: string;
  observations: string;
  matrix?: InsulationMatrix;
};

export type CableEvent = { id: string; kind: string; date: string; description: string; agent: string; entity: string };

export type CableEnd = { centre: string; connection: string };

export type FicheVieCable = {
  name: string;
  posteId?: string;
  poste?: string;
  centreId?: string;
  centre?: string;
  sheetNumber: string;
  cableType: CableType | null;
  lengthM: number | null;
  track: string;
  pkKm: number | null;
  state: string;
  laidOn: string;
  schema: string;
  origin: CableEnd;
  destination: CableEnd;
  segments: Segment[];
  junctions: Junction[];
  checks: TechnicalCheck[];
  events: CableEvent[];
  observations: string;
  createdBy: string;
  createdAt: string;
  updatedBy: string;
  updatedAt: string;
  deleted?: boolean;
};

export type CableItem = {
  id: string;
  revision: number;
  cable: FicheVieCable;
  missing: string[];
  warnings: string[];
  admissibleMohm: number | null;
};

export type CableListing = {
  items: CableItem[];
  settings: CableSettings;
  types: CableType[];
  canEdit: boolean;
  canManage: boolean;
};

export type CableReview = { missing: string[]; warnings: string[]; issue: string | null };

export type CableVersion = { revision: number; savedBy: string; savedAt: string; changes: string[] };

/** The window event after a cable sheet was saved or deleted. */
export const CABLES_CHANGED = 'corvantile-cables-changed';

export const cableClient = {
  list: (projectId: string) => invoke<CableListing>('cable_list', { projectId }),
  save: (projectId: string, id: string | null, expectedRevision: number, cable: FicheVieCable) =>
    invoke<CableItem>('cable_save', { projectId, id, expectedRevision, cable }),
  review: (cable: FicheVieCable) => invoke<CableReview>('cable_review', { cable }),
  history: (projectId: string, id: string) => invoke<CableVersion[]>('cable_history', { projectId, id }),
  remove: (projectId: string, id: string, expectedRevision: number) => invoke<null>('cable_delete', { projectId, id, expectedRevision }),
  saveSettings: (projectId: string, settings: CableSettings) => invoke<CableSettings>('cable_settings_save', { projectId, settings }),
  savePdf: (projectId: string, pdf: Uint8Array, fileName: string) => invoke<string | null>('cable_save_pdf', { projectId, pdf, fileName }),
  exportPdfs: (projectId: string, files: { name: string; bytes: Uint8Array }[]) =>
    invoke<{ count: number; folder: string } | null>('cable_export_pdfs', { projectId, files }),
  saveType: (cableType: CableType) => invoke<CableType[]>('cable_type_save', { cableType }),
  removeType: (id: string) => invoke<CableType[]>('cable_type_delete', { id }),
};
