// Client of the work sheet commands.

import { invoke } from './transport';
import type { Reference, SignedScan, WorkSheet } from '../worksheets/model';

export type WorkSheetItem = { id: string; revision: number; doc: WorkSheet };
export type WorkSheetList = { canEdit: boolean; items: WorkSheetItem[]; consignes: { id: string; revision: number; doc: Reference } | null };
export type WorkSheetSaved = { id: string; revision: number; doc: WorkSheet };

/** The window event after a work sheet or the reference was saved or deleted. */
export const WORK_SHEETS_CHANGED = 'corvantile-work-sheets-changed';

export const workSheetsClient = {
  list: (projectId: string) => invoke<WorkSheetList>('work_sheet_list', { projectId }),
  save: (projectId: string, id: string | null, expectedRevision: number, doc: WorkSheet | Reference) =>
    invoke<WorkSheetSaved>('work_sheet_save', { projectId, id, expectedRevision, doc }),
  remove: (projectId: string, id: string, expectedRevision: number) => invoke<null>('work_sheet_delete', { projectId, id, expectedRevision }),
  saveFile: (projectId: string, bytes: Uint8Array, fileNameHint: string) => invoke<string | null>('work_sheet_save_file', { projectId, bytes, fileNameHint }),
  scanImport: (projectId: string, name: string, bytes: Uint8Array) => invoke<SignedScan>('work_sheet_scan_import', { projectId, name, bytes }),
  scanFile: (projectId: string, sourceId: string) => invoke<{ mime: string; data: string }>('work_sheet_scan_file', { projectId, sourceId }),
};
