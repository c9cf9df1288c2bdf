// A PDF document for sheets: points, compressed streams, its first page's size.

import { jsPDF } from 'jspdf';

export function sheetDocument(size: [number, number]): jsPDF {
  const [w, h] = size;
  return new jsPDF({ unit: 'pt', format: [w, h], orientation: w > h ? 'landscape' : 'portrait', compress: true });
}

export function addSheetPage(doc: jsPDF, size: [number, number]) {
  const [w, h] = size;
  doc.addPage([w, h], w > h ? 'landscape' : 'portrait');
}
