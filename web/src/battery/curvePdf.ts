// The curve document: A4 portrait, the curves of the shown recordings with
// the summary of the first, and optionally a table of its values.

import { jsPDF } from 'jspdf';
import { pdfSafeText } from '../sheets/cataloguePdf';
import { chartImage } from './chart';
import { clock } from './displays';
import { drawTable, type Rgb } from './pdfTable';
import { END_LABELS, summarize, type Point, type Recording } from './recording';
import { inHalves, summaryRows } from './summaryRows';
import { titledPdfBytes } from '../print/pdfInfo';

export type PdfLogo = { dataUrl: string; width: number; height: number };

export type CurveDocument = {
  recordings: Recording[];
  logo: PdfLogo | null;
  projectName: string;
  projectNumber: string;
  stationLine: string;
  title: string;
  table: boolean;
  intervalMinutes: number;
};

const TEXT: Rgb = [28, 45, 55];
const MUTED: Rgb = [95, 111, 124];
const STRIPE: Rgb = [243, 246, 250];
const GREEN: Rgb = [31, 157, 85];

/** The points of the values table: all for an interval of 0, else the last, the multiples and each first of an interval. */
export function tablePoints(points: readonly Point[], intervalMinutes: number): Point[] {
  if (intervalMinutes <= 0) return [...points];
  const interval = intervalMinutes * 60;
  return points.filter((point, k) => {
    if (k === points.length - 1 || point[0] % interval === 0) return true;
    return k > 0 && Math.floor(point[0] / interval) !== Math.floor(points[k - 1][0] / interval);
  });
}

/** Fits a logo of `width` × `height` into a box; the drawn size. */
export function fitted(width: number, height: number, boxWidth: number, boxHeight: number): [number, number] {
  const ratio = Math.min(boxWidth / width, boxHeight / height);
  return [width * ratio, height * ratio];
}

export function curvePdf(input: CurveDocument): Uint8Array {
  const first = input.recordings[0];
  const doc = new jsPDF({ unit: 'mm', format: 'a4', orientation: 'portrait', compress: true });
  const text = (value: string, x: number, y: number, options?: Parameters<jsPDF['text']>[3]) => doc.text(pdfSafeText(value), x, y, options);

  let titleX = 12;
  if (input.logo) {
    const [w, h] = fitted(input.logo.width, input.logo.height, 34, 16);
    doc.addImage(input.logo.dataUrl, 12, 10 + (16 - h) / 2, w, h);
    titleX = 52;
  }
  doc.setFont('helvetica', 'bold');
  doc.setFontSize(15);
  doc.setTextColor(...TEXT);
  text('Courbe de décharge batterie', titleX, 16);
  doc.setFont('helvetica', 'normal');
  doc.setFontSize(9);
  doc.setTextColor(...MUTED);
  text([input.title, input.stationLine].filter(Boolean).join(' · '), titleX, 21.5);
  text([input.projectName, input.projectNumber].filter(Boolean).join(' · '), titleX, 26);
  doc.setFontSize(8);
  text(input.recordings.length > 1 ? `${input.recordings.length} enregistrements superposés` : first.fichier, 198, 16, { align: 'right' });
  doc.setDrawColor(...GREEN);
  doc.setLineWidth(0.8);
  doc.line(12, 30, 198, 30);

  const rows = summaryRows(first, summarize(first), END_LABELS[summarize(first).fin]);
  for (const [label, value] of [['Courbe client', first.client], ['Testeur', first.testeur], ['Remarque', first.remarque]] as const)
    if (value) rows.push([label, value]);
  const halves = inHalves(rows);
  let y = drawTable(
    doc,
    halves.map((row, k) => {
      const fill = k % 2 === 1 ? STRIPE : null;
      return [
        { text: row[0], colour: MUTED, fill },
        { text: row[1], bold: true, fill },
        { text: row[2], colour: MUTED, fill },
        { text: row[3], bold: true, fill },
      ];
    }),
    34,
    { x: 12, widths: [52, 41, 52, 41], size: 8.4, padTop: 1.1, padSide: 2, colour: TEXT, bottom: 285, newPageTop: 14 },
  );

  y += 5;
  const height = Math.min(150, 297 - y - 16);
  const image = chartImage(input.recordings, 2400, Math.round((2400 * height) / 186));
  if (image) doc.addImage(image, 'PNG', 12, y, 186, height);
  if (input.recordings.length > 1) {
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(7.5);
    doc.setTextColor(...MUTED);
    text('Tension en trait plein, intensité en tirets, capacité en pointillés ; en-tête : premier enregistrement.', 12, y + height + 4);
  }

  if (input.table) {
    doc.addPage();
    doc.setFont('helvetica', 'bold');
    doc.setFontSize(11);
    doc.setTextColor(...TEXT);
    text(`Tableau des valeurs${input.intervalMinutes ? ` — une mesure toutes les ${input.intervalMinutes} min` : ''}`, 12, 16);
    const head = { fill: [232, 239, 242] as Rgb, bold: true };
    const values = tablePoints(first.points, input.intervalMinutes).map((point, k) => {
      const fill = k % 2 === 1 ? STRIPE : null;
      return [
        { text: clock(point[0]), fill },
        { text: point[1].toFixed(2), fill, align: 'right' as const },
        { text: point[2].toFixed(1), fill, align: 'right' as const },
        { text: point[3].toFixed(1), fill, align: 'right' as const },
      ];
    });
    drawTable(
      doc,
      [[{ text: 'Temps', ...head }, { text: 'Tension (V)', ...head, align: 'right' }, { text: 'Courant (A)', ...head, align: 'right' }, { text: 'Capacité (Ah)', ...head, align: 'right' }], ...values],
      20,
      { x: 12, widths: [46.5, 46.5, 46.5, 46.5], size: 8, padTop: 1, padSide: 2, colour: TEXT, bottom: 284, newPageTop: 14 },
    );
  }

  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page += 1) {
    doc.setPage(page);
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(7.5);
    doc.setTextColor(...MUTED);
    text(`${input.projectName} · ${first.fichier}`, 12, 290);
    text(`${page} / ${pages}`, 198, 290, { align: 'right' });
  }
  return titledPdfBytes(doc, ['Courbe de décharge batterie', input.title].filter(Boolean).join(' · '), [input.projectName, input.projectNumber].filter(Boolean).join(' · '));
}
