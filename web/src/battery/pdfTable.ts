// The small tables of the battery PDFs: rows of cells with their widths,
// wrapped texts, padding, fills and grid lines, starting a new page when a
// row would pass the page's bottom.

import type { jsPDF } from 'jspdf';
import { pdfSafeText } from '../sheets/cataloguePdf';

export type Rgb = [number, number, number];

export type Cell = {
  text: string;
  bold?: boolean;
  italic?: boolean;
  colour?: Rgb;
  fill?: Rgb | null;
  align?: 'left' | 'center' | 'right';
  size?: number;
};

export type TableStyle = {
  x: number;
  widths: number[];
  size: number;
  padTop: number;
  padSide: number;
  colour: Rgb;
  lines?: { colour: Rgb; width: number } | null;
  bottom: number; // a row passing it goes to a new page
  newPageTop: number;
  onNewPage?: () => void;
};

const PT_TO_MM = 25.4 / 72;

/** Writes the rows from `y`; the y after the table. */
export function drawTable(doc: jsPDF, rows: Cell[][], y: number, style: TableStyle, keepTogether = false): number {
  const lineHeight = (size: number) => size * PT_TO_MM * 1.15;
  const layout = rows.map((row) =>
    row.map((cell, column) => {
      const size = cell.size ?? style.size;
      doc.setFont('helvetica', cell.bold ? (cell.italic ? 'bolditalic' : 'bold') : cell.italic ? 'italic' : 'normal');
      doc.setFontSize(size);
      const lines = doc.splitTextToSize(pdfSafeText(cell.text), Math.max(1, style.widths[column] - 2 * style.padSide)) as string[];
      return { lines, size };
    }),
  );
  const heights = layout.map((row) => Math.max(...row.map((cell) => cell.lines.length * lineHeight(cell.size))) + 2 * style.padTop);
  const total = heights.reduce((sum, height) => sum + height, 0);
  if (keepTogether && y + total > style.bottom) {
    doc.addPage();
    style.onNewPage?.();
    y = style.newPageTop;
  }
  rows.forEach((row, index) => {
    if (y + heights[index] > style.bottom) {
      doc.addPage();
      style.onNewPage?.();
      y = style.newPageTop;
    }
    let x = style.x;
    row.forEach((cell, column) => {
      const width = style.widths[column];
      if (cell.fill) {
        doc.setFillColor(...cell.fill);
        doc.rect(x, y, width, heights[index], 'F');
      }
      if (style.lines) {
        doc.setDrawColor(...style.lines.colour);
        doc.setLineWidth(style.lines.width);
        doc.rect(x, y, width, heights[index], 'S');
      }
      const { lines, size } = layout[index][column];
      doc.setFont('helvetica', cell.bold ? (cell.italic ? 'bolditalic' : 'bold') : cell.italic ? 'italic' : 'normal');
      doc.setFontSize(size);
      doc.setTextColor(...(cell.colour ?? style.colour));
      const align = cell.align ?? 'left';
      const tx = align === 'left' ? x + style.padSide : align === 'right' ? x + width - style.padSide : x + width / 2;
      lines.forEach((line, k) => doc.text(line, tx, y + style.padTop + lineHeight(size) * (k + 0.8), { align }));
      x += width;
    });
    y += heights[index];
  });
  return y;
}
