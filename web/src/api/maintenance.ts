// Client of the maintenance sheet commands and of their file exports.

import { printPdf } from '../platform/printing';
import type { MaintenanceSheet } from './sheetDocument';
import { invoke } from './transport';

export interface MaintenanceItem {
  id: string;
  revision: number;
  sheet: MaintenanceSheet;
}

export interface MaintenanceSettings {
  logoHash?: string | null;
  footers?: Record<string, string>;
  [member: string]: unknown;
}

export interface MaintenanceListing {
  items: MaintenanceItem[];
  settings: MaintenanceSettings;
  me: string;
  role: 'agent' | 'responsable' | 'admin';
  canEdit: boolean;
}

export interface MaintenanceRevision {
  revision: number;
  savedBy: string;
  savedAt: string;
  [member: string]: unknown;
}

export interface NamedFile {
  name: string;
  bytes: Uint8Array;
}

/** The window event after a maintenance sheet was saved, deleted or generated. */
export const MAINTENANCE_CHANGED = 'corvantile-maintenance-changed';

export const maintenanceClient = {
  list: (projectId: string) => invoke<MaintenanceListing>('maintenance_list', { projectId }),
  save: (projectId: string, id: string | null, expectedRevision: number, sheet: MaintenanceSheet) =>
    invoke<MaintenanceItem>('maintenance_save', { projectId, id, expectedRevision, sheet }),
  remove: (projectId: string, id: string, expectedRevision: number) => invoke<unknown>('maintenance_delete', { projectId, id, expectedRevision }),
  history: (projectId: string, id: string) => invoke<MaintenanceRevision[]>('maintenance_history', { projectId, id }),
  saveSettings: (projectId: string, settings: MaintenanceSettings) => invoke<unknown>('maintenance_settings_save', { projectId, settings }),
  print: (pdf: Uint8Array) => printPdf(pdf),
  saveXlsx: (projectId: string, files: NamedFile[]) => invoke<string | null>('maintenance_save_xlsx', { projectId, files }),
  savePdf: (projectId: string, pdf: Uint8Array, fileName: string) => invoke<string | null>('maintenance_save_pdf', { projectId, pdf, fileName }),
  exportPdfs: (projectId: string, files: NamedFile[]) =>
    invoke<{ count: number; folder: string } | null>('maintenance_export_pdfs', { projectId, files }),
};
