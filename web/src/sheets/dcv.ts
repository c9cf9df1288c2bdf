// The drawer of DCV (vehicle fall detector) sheets, on an A3 landscape page.
// It is not part of this build yet: asking for a page fails with a message
// the maintenance screens show, and a field has no box on the preview.

import type { jsPDF } from 'jspdf';
import type { LoadedImage } from './model';
import type { MaintenanceSheet } from './sheetDocument';
import type { PageBox } from './ite';

export function drawDcv(_doc: jsPDF, _families: Set<string>, _sheet: MaintenanceSheet, _logo: LoadedImage | null, _addPage: boolean): void {
  throw new Error('Le rendu des fiches DCV n’est pas disponible dans cette version.');
}

export function dcvFocus(_sheet: MaintenanceSheet, _path: string): PageBox[] {
  return [];
}
