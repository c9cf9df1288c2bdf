// The page frame shared by the notebook PDF exports (A4 portrait, mm): the
// colours, what the standard font can draw, the header box, the footer, the
// table style, the reserve mark in tables and an image fitted in a cell.

import type { jsPDF } from 'jspdf';
import type { CellHookData, UserOptions } from 'jspdf-autotable';
import { isReserveMark } from '../missions/reserveMarks';
import { wordingFor } from './words';

export type Rgb = [number, number, number];
export const INK: Rgb = [32, 55, 68];
export const LINES: Rgb = [120, 136, 146];
export const HEADER_FILL: Rgb = [236, 242, 245];
export const FOOTER_INK: Rgb = [115, 130, 142];

/** An image ready to draw: a data URL and its natural size. */
export type FrameImage = { data: string; width: number; height: number };
export type FrameAssets = { logo?: FrameImage | null };

/** What the header reads of a notebook. */
export type FrameNotebook = {
  kind?: unknown;
  header: { establishment?: string; number?: string; indice?: string; uo?: string; editionDate?: string };
};

const SUBSTITUTES: Readonly<Record<string, string>> = { '≤': '<=', '≥': '>=', Ω: 'Ohm' };
// Windows-1252 characters above U+00FF, which the standard font draws.
const WINDOWS_1252_EXTRA = new Set('ŒœŠšŸŽžƒˆ˜–—‘’‚“”„†‡•…‰‹›€™');

/** The text as the standard font can draw it; anything else becomes "?". */
export function cleanText(text: string | null | undefined): string {
  let out = '';
  for (const character of (text ?? '').replace(/[\u2010-\u2012]/g, '-').replace(/[\u00a0\u202f]/g, ' ')) {
    const unit = character.codePointAt(0) ?? 0;
    if (SUBSTITUTES[character] !== undefined) out += SUBSTITUTES[character];
    else if (unit === 0x0a || unit === 0x09 || (unit >= 0x20 && unit <= 0xff) || WINDOWS_1252_EXTRA.has(character)) out += character;
    else out += '?';
  }
  return out;
}

const MARGIN = 12;
const LOGO_CELL = 30;
const DIVIDER_X = 42;
const TEXT_X = 45;
const TITLE_Y = 18.5;

/** "12/05/2026" from "2026-05-12"; other texts unchanged. */
const dayMonthYear = (day: string) => {
  const found = /^(\d{4})-(\d{2})-(\d{2})/.exec(day);
  return found ? `${found[3]}/${found[2]}/${found[1]}` : day;
};

export const notebookNumber = ({ number = '', indice = '' }: FrameNotebook['header']) => (indice.trim() ? `${number}-${indice}` : number);

/** Draws the header box at the top of the current page; the y where the content starts. */
export function pageHeader(doc: jsPDF, notebook: FrameNotebook, title: string, rightText: string, assets: FrameAssets = {}, subtitle?: string): number {
  const width = doc.internal.pageSize.getWidth();
  const height = subtitle ? 30 : 24;
  const header = notebook.header;
  doc.setDrawColor(...LINES).setLineWidth(0.3);
  doc.rect(MARGIN, MARGIN, width - 2 * MARGIN, height);
  doc.setTextColor(...INK);

  const logo = assets.logo;
  const establishment = (header.establishment ?? '').trim();
  if (logo && logo.width > 0 && logo.height > 0) {
    const scale = Math.min(24 / logo.width, (height - 6) / logo.height);
    const drawnWidth = logo.width * scale;
    const drawnHeight = logo.height * scale;
    try {
      doc.addImage(logo.data, MARGIN + (LOGO_CELL - drawnWidth) / 2, MARGIN + (height - drawnHeight) / 2, drawnWidth, drawnHeight);
    } catch {
      // An unreadable logo leaves its cell empty.
    }
  } else if (establishment) {
    doc.setFont('helvetica', 'bold').setFontSize(9);
    const lines = (doc.splitTextToSize(cleanText(establishment), 26) as string[]).slice(0, 3);
    const middle = MARGIN + height / 2;
    lines.forEach((line, k) => doc.text(line, 27, middle + (k - (lines.length - 1) / 2) * 3.6, { align: 'center', baseline: 'middle' }));
  }
  doc.line(DIVIDER_X, MARGIN, DIVIDER_X, MARGIN + height);

  doc.setFont('helvetica', 'bold').setFontSize(12);
  doc.text(cleanText(title), TEXT_X, TITLE_Y);
  doc.setFontSize(10);
  doc.text(cleanText(rightText), width - 15, TITLE_Y, { align: 'right' });

  doc.setFontSize(8.5);
  let y = TITLE_Y;
  if (subtitle) {
    y += 6;
    doc.setFont('helvetica', 'bold');
    doc.text(cleanText(subtitle), TEXT_X, y);
  }
  doc.line(DIVIDER_X, y + 3, width - MARGIN, y + 3);

  const secondColumn = DIVIDER_X + (width - 54) * 0.45;
  // Each value wraps within its own column, so a long one never runs over its neighbour.
  const pair = (label: string, value: string, x: number, at: number, right: number) => {
    doc.setFont('helvetica', 'bold');
    const labelText = cleanText(label);
    doc.text(labelText, x, at);
    const valueX = x + doc.getTextWidth(labelText) + 1.5;
    doc.setFont('helvetica', 'normal');
    doc.text(doc.splitTextToSize(cleanText(value), Math.max(1, right - 2 - valueX)) as string[], valueX, at);
  };
  const kindName = wordingFor(notebook.kind === 'controles' ? 'controles' : 'vt').cahierOf;
  pair('Etablissement :', establishment, TEXT_X, y + 8.5, secondColumn);
  pair(`${kindName} n° :`, notebookNumber(header), secondColumn, y + 8.5, width - MARGIN);
  pair('UO :', header.uo ?? '', TEXT_X, y + 14, secondColumn);
  pair('Edition du :', dayMonthYear(header.editionDate ?? ''), secondColumn, y + 14, width - MARGIN);
  doc.setFont('helvetica', 'normal');
  return MARGIN + height + 5;
}

/** Writes the footer text and "Page n / total" on every page. */
export function pageFooter(doc: jsPDF, footerText: string): void {
  const width = doc.internal.pageSize.getWidth();
  const height = doc.internal.pageSize.getHeight();
  const total = doc.getNumberOfPages();
  for (let page = 1; page <= total; page += 1) {
    doc.setPage(page);
    doc.setFont('helvetica', 'normal').setFontSize(7.5).setTextColor(...FOOTER_INK);
    doc.text(cleanText(footerText), MARGIN, height - 6);
    doc.text(`Page ${page} / ${total}`, width - MARGIN, height - 6, { align: 'right' });
  }
  doc.setTextColor(...INK);
}

/** The autotable defaults of the notebook exports. */
export function tableStyle(): Pick<UserOptions, 'theme' | 'styles' | 'headStyles' | 'margin'> {
  return {
    theme: 'grid',
    styles: { font: 'helvetica', fontSize: 8, cellPadding: 1.4, lineColor: LINES, lineWidth: 0.2, textColor: INK, valign: 'middle', overflow: 'linebreak' },
    headStyles: { fillColor: HEADER_FILL, fontStyle: 'bold', halign: 'center', textColor: INK },
    margin: { left: MARGIN, right: MARGIN, bottom: 14 },
  };
}

/** "R" for a reserve mark, else the value itself. */
export const tableMark = <T>(value: T): T | 'R' => (isReserveMark(value) ? 'R' : value);

/** Draws the image centred in the cell, within the padding and at most `maxHeight` high. */
export function cellImage(data: CellHookData, image: string, padding: number, maxHeight: number): void {
  const doc = data.doc as jsPDF;
  let ratio = 3;
  try {
    const properties = doc.getImageProperties(image);
    if (properties.width > 0 && properties.height > 0) ratio = properties.width / properties.height;
  } catch {
    // Unreadable: the default ratio.
  }
  const { cell } = data;
  const availableWidth = Math.max(1, cell.width - 2 * padding);
  const availableHeight = Math.max(1, Math.min(maxHeight, cell.height - 2 * padding));
  const drawnWidth = Math.min(availableWidth, availableHeight * ratio);
  const drawnHeight = drawnWidth / ratio;
  try {
    doc.addImage(image, cell.x + (cell.width - drawnWidth) / 2, cell.y + (cell.height - drawnHeight) / 2, drawnWidth, drawnHeight);
  } catch {
    // An image the PDF library cannot read is left out.
  }
}
