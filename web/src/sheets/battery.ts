// The writers of the MT476 battery sheets, whose PDF pages and workbooks are
// drawn without sheet-model templates. They are not part of this build yet:
// asking for a page or a workbook fails with a message the maintenance
// screens show, and a field of such a sheet has no box on the preview.

import type { jsPDF } from 'jspdf';
import type { LoadedImage } from './model';
import type { MaintenanceSheet } from './sheetDocument';
import type { PageBox } from './ite';

const UNAVAILABLE = 'Le rendu des fiches de batterie n’est pas disponible dans cette version.';

export function drawMt476(_doc: jsPDF, _families: Set<string>, _sheet: MaintenanceSheet, _logo: LoadedImage | null, _addPage: boolean): void {
  throw new Error(UNAVAILABLE);
}

export function mt476Focus(_sheet: MaintenanceSheet, _path: string): PageBox[] {
  return [];
}

export async function exportMt476Xlsx(_sheet: MaintenanceSheet, _logo: LoadedImage | null): Promise<Uint8Array> {
  throw new Error(UNAVAILABLE);
}
