// A PDF document for sheets: points, compressed streams, its first page's size,
// and only the fonts it uses, embedded as subsets.

import { jsPDF, type jsPDFOptions } from 'jspdf';
import { installSubsetFonts } from './fontSubset';

installSubsetFonts();

/** The options every sheet document shares: compressed, only the fonts it draws with. */
export function sheetDocumentOptions(): jsPDFOptions {
  return { compress: true, putOnlyUsedFonts: true };
}

/** A sheet document whose first page has the size; `compress: false` leaves its streams as written, for a reader in the program. */
export function sheetDocument(size: [number, number], { compress = true }: { compress?: boolean } = {}): jsPDF {
  const [w, h] = size;
  return new jsPDF({ ...sheetDocumentOptions(), compress, unit: 'pt', format: [w, h], orientation: w > h ? 'landscape' : 'portrait' });
}

export function addSheetPage(doc: jsPDF, size: [number, number]) {
  const [w, h] = size;
  doc.addPage([w, h], w > h ? 'landscape' : 'portrait');
}
