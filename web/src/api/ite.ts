// Client of the ITE commands: the sheets of the ITE workspace and the
// document commands used outside it.

import { iteCalculationClient, type IteCalculation } from './iteCalculation';
import { invoke } from './transport';

/** The inputs of one zone: field key to text. */
export type IteInputs = Record<string, string>;

/** One stored zone. */
export interface IteSheet {
  projectId?: string | null;
  completedAt?: string | null;
  id: string;
  title: string;
  inputs: IteInputs;
  result: IteCalculation;
  revision: number;
  updatedAt: string;
}

/** One entry of a project's zone list, the most recently updated first. */
export interface IteSummary {
  completedAt?: string | null;
  id: string;
  title: string;
  revision: number;
  updatedAt: string;
}

/** One immutable version of a zone. */
export interface IteVersion {
  version: number;
  inputs: IteInputs;
  result: IteCalculation;
  createdAt: string;
  author: string;
}

export type IteExportScope = 'zone' | 'project';
export type IteExportFormat = 'xlsx' | 'pdf';

/** The maintenance workbook written for a zone, and whether Excel opened it. */
export interface IteMaintenanceExport {
  path: string;
  opened: boolean;
}

export const iteClient = {
  calculate: (inputs: IteInputs) => iteCalculationClient.calculate(inputs),
  list: (projectId: string | null = null) => invoke<IteSummary[]>('list_ite_sheets', { projectId }),
  get: (id: string) => invoke<IteSheet>('get_ite_sheet', { id }),
  save: (id: string | null, revision: number | null, inputs: IteInputs, snapshot = false) =>
    invoke<IteSheet>('save_ite_sheet', { id, revision, inputs, snapshot }),
  versions: (id: string) => invoke<IteVersion[]>('ite_versions', { id }),
  complete: (id: string, revision: number, completed: boolean) => invoke<IteSheet>('set_ite_completed', { id, revision, completed }),
  delete: (projectId: string, id: string, revision: number) => invoke<null>('delete_ite_sheet', { projectId, id, revision }),
  reset: (projectId: string) => invoke<number>('reset_ite_project', { projectId }),
  deleteVersion: (projectId: string, id: string, version: number) => invoke<null>('delete_ite_version', { projectId, id, version }),
  attach: (id: string, revision: number, projectId: string) => invoke<null>('attach_ite_sheet', { id, revision, projectId }),
  openMaintenance: (inputs: IteInputs, sheetId: string | null, version: number | null) =>
    invoke<IteMaintenanceExport>('open_ite_maintenance', { inputs, sheetId, version }),
  exportFile: (projectId: string, scope: IteExportScope, format: IteExportFormat, inputs: IteInputs, sheetId: string | null, version: number | null) =>
    invoke<{ path: string; zoneCount: number } | null>('export_ite', { projectId, scope, format, inputs, sheetId, version }),
};

/** One published revision of a zone's maintenance sheet, archived as it was validated. */
export interface IteArtifact {
  id: string;
  revision: number;
  sourceRevision: number;
  documentNumber: string;
  templateVersion: string;
  sha256: string;
  createdAt: string;
}

/** The maintenance sheet of a draft or a version, as PDF bytes. */
export interface ItePreview {
  bytes: Uint8Array | number[];
  key: string;
  generatedMs: number;
  cached: boolean;
}

export const iteDocumentsClient = {
  list: (projectId: string, sheetId: string | null) => invoke<IteArtifact[]>('list_ite_documents', { projectId, sheetId }),
  read: (id: string) => invoke<Uint8Array>('read_ite_document', { id }),
  publish: (sheetId: string, revision: number) => invoke<IteArtifact>('publish_ite_document', { sheetId, revision }),
  preview: (sheetId: string, version: number | null) => invoke<ItePreview>('preview_ite_document', { sheetId, version }),
  exportPdf: (sheetId: string | null, version: number | null, artifactId: string | null, openAfter: boolean) =>
    invoke<string | null>('export_ite_document', { sheetId, version, artifactId, openAfter }),
  /**
   * Hands PDF bytes to the native print dialog, which renders the document's
   * pages itself; resolves once the dialog is queued (platform/printing.ts
   * lays the pages out in the page as well).
   */
  print: (bytes: Uint8Array) => invoke<null>('print_ite', { bytes }),
  /** One ITE maintenance sheet as a workbook or a PDF document, written by the native ITE renderer. */
  maintenanceRender: (values: IteValues, format: 'pdf' | 'xlsx', logo: IteLogo | null) => invoke<Uint8Array>('maintenance_ite_render', { ...values, format, logo }),
  /** The boxes [page, x, y, w, h] of a field on the pages of the ITE maintenance PDF. */
  maintenanceFocus: (values: IteValues, focus: string) => invoke<number[][]>('maintenance_ite_focus', { ...values, focus }),
  /** PDF documents joined into one, in order. */
  mergePdfs: (parts: Uint8Array[]) => invoke<Uint8Array>('maintenance_merge_pdfs', { parts: parts.map((part) => Array.from(part)) }),
};

/** A logo as the native ITE writers take it: JPEG bytes and the pixel size. */
export type IteLogo = { jpeg: number[]; width: number; height: number };

/** The values of one ITE zone: the identification, then each reading as a text map. */
export type IteValues = { identification: Record<string, string>; releves: Record<string, string>[] };

