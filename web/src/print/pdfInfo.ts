// The information every PDF of the program carries: its own title and the
// program as its creator, as viewers show them in their title bar and
// pdfinfo reads them. jsPDF writes a text beyond Latin-1 there in UTF-16.

import type { jsPDF } from 'jspdf';

export const PDF_CREATOR = 'Corvantile Studio';

/** Names the document: `title` (and `subject` when given), the program as its creator. */
export function nameDocument(doc: jsPDF, title: string, subject?: string): void {
  doc.setDocumentProperties({ title: title.trim() || PDF_CREATOR, creator: PDF_CREATOR, ...(subject?.trim() ? { subject: subject.trim() } : {}) });
}

/** The document's bytes, named as `nameDocument` names it. */
export function titledPdfBytes(doc: jsPDF, title: string, subject?: string): Uint8Array {
  nameDocument(doc, title, subject);
  return new Uint8Array(doc.output('arraybuffer'));
}
