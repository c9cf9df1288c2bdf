// The notice "Installation en service": an A4 landscape poster on yellow
// hatching, its warning signs, and up to four persons to ask before any work.

import { showDate, type Notice } from './model';
import type { PageContext } from './briefingPdf';
import { drawLogo, GREY, INK, NAVY, newDocument, pdfBytes, Pen, RED, WHITE, YELLOW, type Rgb } from './pdfKit';

const BLACK: Rgb = [17, 17, 17];

function warningTriangle(pen: Pen, x: number, y: number, size: number, fill: Rgb) {
  pen.fill(fill);
  pen.stroke(BLACK, 1.2);
  pen.doc.triangle(x + size / 2, y, x + size, y + size * 0.88, x, y + size * 0.88, 'FD');
}

/** A dotted line to fill in by hand. */
function dotted(pen: Pen, x: number, y: number, w: number) {
  pen.stroke(GREY, 0.3);
  pen.doc.setLineDashPattern([0.6, 1.2], 0);
  pen.line(x, y, x + w, y);
  pen.doc.setLineDashPattern([], 0);
}

export async function noticePdf(notice: Notice, page: PageContext): Promise<Uint8Array> {
  const doc = newDocument('landscape', 'a4', 'Installation en service');
  const pen = new Pen(doc, false, false);
  pen.fill(YELLOW);
  pen.rect(0, 0, 297, 210);
  pen.stroke(BLACK, 5);
  for (let x = -210; x < 297 + 210; x += 14) doc.line(x, 0, x + 210, 210);
  pen.fill(WHITE);
  pen.rect(9, 9, 279, 192);
  drawLogo(pen, page.logo, 17, 15, 48, 18);
  pen.text(`AFFICHÉ LE ${showDate(notice.date)}`, 280, 19, { size: 8, bold: true, color: INK }, 'right');
  pen.text(page.projectName, 280, 23.5, { size: 8, color: GREY }, 'right');

  // The two signs and the title.
  warningTriangle(pen, 30, 36, 40, YELLOW);
  doc.setFillColor(BLACK[0], BLACK[1], BLACK[2]);
  doc.lines([[-7, 13], [6, 0], [-5, 12], [13, -16], [-6, 0], [5, -9]], 52, 47, [1, 1], 'F', true);
  warningTriangle(pen, 227, 36, 40, RED);
  pen.text('!', 247, 68, { size: 40, bold: true, color: WHITE }, 'center');
  pen.text('INSTALLATION', 148.5, 54, { size: 40, bold: true, color: NAVY }, 'center');
  pen.text('EN SERVICE', 148.5, 70, { size: 40, bold: true, color: RED }, 'center');
  pen.text(notice.installation.trim(), 148.5, 80, { size: 13, bold: true, color: INK }, 'center');

  pen.fill(NAVY);
  pen.rect(17, 86, 263, 13);
  pen.text('NE PAS INTERVENIR SANS AVOIR L’AUTORISATION PRÉALABLE DE :', 148.5, 94.6, { size: 15, bold: true, color: WHITE }, 'center');

  // The contact cards.
  const contacts = notice.contacts.slice(0, 4);
  const gap = 6;
  const width = (263 - gap * (contacts.length - 1)) / contacts.length;
  const smaller = contacts.length > 2 ? 3 : 0;
  contacts.forEach((contact, index) => {
    const x = 17 + index * (width + gap);
    const y = 104;
    pen.stroke([204, 212, 221], 0.5);
    pen.fill(WHITE);
    pen.rect(x, y, width, 83, 'FD', 3);
    const field = (label: string, value: string, size: number, top: number, color: Rgb) => {
      pen.text(label, x + 6, top, { size: 8, bold: true, color: GREY });
      const text = value.trim();
      if (!text) return dotted(pen, x + 6, top + 11, width - 12);
      const lines = pen.wrap(text, width - 12, { size, bold: true });
      lines.slice(0, 2).forEach((line, k) => pen.text(line, x + 6, top + 8 + k * pen.lineHeight(size), { size, bold: true, color }));
    };
    field('NOM', contact.nom, 15 - smaller, y + 10, NAVY);
    field('FONCTION', contact.fonction, 12 - smaller, y + 36, INK);
    field('TÉLÉPHONE', contact.telephone, 17 - smaller, y + 60, RED);
  });

  pen.text(notice.mention.trim(), 148.5, 194.5, { size: 8.5, bold: true, color: INK }, 'center');
  pen.text('Généré avec Corvantile Studio', 284, 198.5, { size: 6.5, color: GREY }, 'right');
  return pdfBytes(doc);
}
