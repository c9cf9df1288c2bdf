// The information every PDF of the program carries: its own title and the
// program as its creator, as viewers show them in their title bar and
// pdfinfo reads them.

import type { jsPDF } from 'jspdf';

export const PDF_CREATOR = 'Corvantile Studio';

/**
 * A text as a PDF text string for a writer that puts each character's code as
 * one byte: itself when every character fits in one byte, else UTF-16BE
 * behind its byte order mark, each byte as one character.
 */
export function pdfTextString(text: string): string {
  if (![...text].some((character) => character.codePointAt(0)! > 0xff)) return text;
  let bytes = '\u00fe\u00ff';
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    bytes += String.fromCharCode(unit >> 8, unit & 0xff);
  }
  return bytes;
}

/** Names the document: `title` (and `subject` when given), the program as its creator. */
export function nameDocument(doc: jsPDF, title: string, subject?: string): void {
  doc.setDocumentProperties({
    title: pdfTextString(title.trim() || PDF_CREATOR),
    creator: PDF_CREATOR,
    ...(subject?.trim() ? { subject: pdfTextString(subject.trim()) } : {}),
  });
}

/** The document's bytes, named as `nameDocument` names it. */
export function titledPdfBytes(doc: jsPDF, title: string, subject?: string): Uint8Array {
  nameDocument(doc, title, subject);
  return new Uint8Array(doc.output('arraybuffer'));
}
