// Drawing of the printed cable sheet's pages into a jsPDF document: the
// cover by fixed steps, the form pages from their templates with the text
// fitting, the character substitution, the insulation grid and the junction
// band. Lengths in millimetres from the top-left corner, sizes in points.

import type { jsPDF } from 'jspdf';
import { GRID_POSITIONS, type PageTemplate, type TemplateCell } from './cablePdfTemplates';

export type PdfImage = { data: string; width: number; height: number };

export type PageValues = {
  text: Record<string, string>;
  images: Record<string, PdfImage>;
  strike: string[];
  gridSize?: number;
  matrix: Record<string, string>;
  band?: { junctions: number };
};

type Rgb = readonly [number, number, number];
const COVER_TEXT: Rgb = [24, 32, 40];
const COVER_LABEL: Rgb = [108, 117, 125];
const COVER_RULE: Rgb = [206, 211, 216];
const COVER_PANEL: Rgb = [246, 247, 248];
const COVER_ACCENT: Rgb = [140, 30, 60];
const GRID_GREY: Rgb = [225, 228, 231];

const PT = 0.3528;
const OMEGA = 'Ω';
const OMEGA_ADVANCE = 0.768 * PT;
const DOTTED_KEYS = new Set(['lenKm.neuf', 'lenKm.en_service', 'ri.neuf', 'ri.en_service']);
const KEPT_BEYOND_LATIN1 = new Set([0x152, 0x153, 0x2013, 0x2014, 0x2018, 0x2019, 0x201a, 0x201c, 0x201d, 0x201e, 0x2022, 0x2026, 0x20ac, 0x3a9]);

/** What the standard fonts can show: the Ohm sign as Ω, other hyphens and spaces plain, anything else "?". */
export function substituteCharacters(text: string): string {
  let result = '';
  for (const character of text.replace(/\u2126/gu, OMEGA).replace(/[\u2010-\u2012]/gu, '-').replace(/[\u00a0\u202f]/gu, ' ')) {
    const code = character.codePointAt(0) ?? 0;
    result += character === '\n' || (code >= 0x20 && code <= 0xff) || KEPT_BEYOND_LATIN1.has(code) ? character : '?';
  }
  return result;
}

const fontStyle = (style = '') => (style.includes('b') && style.includes('i') ? 'bolditalic' : style.includes('b') ? 'bold' : style.includes('i') ? 'italic' : 'normal');

/** Width of a line at the current font and the given size, each Ω counted as the Symbol letter's advance. */
function lineWidth(doc: jsPDF, line: string, size: number): number {
  const pieces = line.split(OMEGA);
  let width = (pieces.length - 1) * size * OMEGA_ADVANCE;
  for (const piece of pieces) if (piece) width += doc.getTextWidth(piece);
  return width;
}

function drawLine(doc: jsPDF, line: string, x: number, y: number, size: number, face: string) {
  const pieces = line.split(OMEGA);
  let at = x;
  pieces.forEach((piece, index) => {
    if (index > 0) {
      doc.setFont('symbol', 'normal');
      doc.text('W', at, y);
      doc.setFont('helvetica', face);
      at += size * OMEGA_ADVANCE;
    }
    if (!piece) return;
    doc.text(piece, at, y);
    if (index < pieces.length - 1) at += doc.getTextWidth(piece);
  });
}

type Box = Pick<TemplateCell, 'x' | 'y' | 'w' | 'h' | 'a' | 'v'>;

/** Draws a text inside a cell, lowering its size down to the smallest and cutting it with "…" so that it never spills. */
export function fitText(doc: jsPDF, text: string, cell: Box, style: string | undefined, startSize: number, offset = 0, smallest = 6) {
  const lines = substituteCharacters(text).split('\n');
  const available = cell.w - offset - 1.2;
  const face = fontStyle(style);
  doc.setFont('helvetica', face);
  let size = startSize;
  doc.setFontSize(size);
  let widths = lines.map((line) => lineWidth(doc, line, size));
  while (size > smallest && Math.max(...widths) > available) {
    size -= 0.5;
    doc.setFontSize(size);
    widths = lines.map((line) => lineWidth(doc, line, size));
  }
  const fitted = lines.map((line, index) => {
    if (widths[index] <= available) return line;
    const characters = [...line];
    let kept = characters.length;
    while (kept > 1 && lineWidth(doc, characters.slice(0, kept).join(''), size) > available) kept -= 1;
    if (kept === characters.length) return line;
    const cut = characters.slice(0, kept - 1).join('') + '…';
    widths[index] = lineWidth(doc, cut, size);
    return cut;
  });
  const pitch = size * PT * 1.18;
  const cap = size * PT * 0.72;
  let baseline = cell.v === 'c' ? cell.y + (cell.h - cap - pitch * (fitted.length - 1)) / 2 + cap : cell.y + 0.6 + size * PT * 0.82;
  fitted.forEach((line, index) => {
    const width = widths[index];
    const x = cell.a === 'c' ? cell.x + offset + (cell.w - offset - width) / 2 : cell.a === 'r' ? cell.x + cell.w - 0.6 - width : cell.x + offset + 0.6;
    drawLine(doc, line, x, baseline, size, face);
    if (style?.includes('u')) {
      const under = baseline + size * PT * 0.13;
      doc.setLineWidth(0.2);
      doc.line(x, under, x + width, under);
    }
    baseline += pitch;
  });
}

const imageFormat = (image: PdfImage) => (image.data.startsWith('data:image/png') ? 'PNG' : 'JPEG');

/** Draws a picture centred in a rectangle, 0.8 mm inside each edge. */
export function fitImage(doc: jsPDF, image: PdfImage, box: Pick<TemplateCell, 'x' | 'y' | 'w' | 'h'>) {
  const scale = Math.min((box.w - 1.6) / image.width, (box.h - 1.6) / image.height);
  const width = image.width * scale;
  const height = image.height * scale;
  doc.addImage(image.data, imageFormat(image), box.x + (box.w - width) / 2, box.y + (box.h - height) / 2, width, height);
}

function drawBorders(doc: jsPDF, cell: TemplateCell) {
  const bits = cell.b ?? 0;
  const { x, y, w, h } = cell;
  if (bits & 1) doc.line(x, y, x, y + h);
  if (bits & 2) doc.line(x + w, y, x + w, y + h);
  if (bits & 4) doc.line(x, y, x + w, y);
  if (bits & 8) doc.line(x, y + h, x + w, y + h);
}

const fill = (doc: jsPDF, colour: Rgb) => doc.setFillColor(colour[0], colour[1], colour[2]);
const ink = (doc: jsPDF, colour: Rgb) => {
  doc.setTextColor(colour[0], colour[1], colour[2]);
  doc.setDrawColor(colour[0], colour[1], colour[2]);
};

function drawInsulationGrid(doc: jsPDF, template: PageTemplate, values: PageValues) {
  const size = values.gridSize ?? 0;
  const byKey = new Map(template.cells.filter((cell) => cell.k?.startsWith('grid.')).map((cell) => [cell.k, cell]));
  const positions: { row: number; column: number; box: Box }[] = [];
  for (let row = 2; row <= GRID_POSITIONS; row++) {
    const rowCell = byKey.get(`grid.v.${row}`);
    for (let column = 1; column < row && rowCell; column++) {
      const columnCell = byKey.get(`grid.h.${column}`);
      if (columnCell) positions.push({ row, column, box: { x: columnCell.x, y: rowCell.y, w: columnCell.w, h: rowCell.h, a: 'c', v: 'c' } });
    }
  }
  // Fills first, so that no grey covers a neighbour's edge.
  fill(doc, GRID_GREY);
  for (const { row, column, box } of positions) if (row > size || column > size) doc.rect(box.x, box.y, box.w, box.h, 'F');
  for (const { box } of positions) {
    doc.line(box.x + box.w, box.y, box.x + box.w, box.y + box.h);
    doc.line(box.x, box.y, box.x + box.w, box.y);
  }
  for (const { row, column, box } of positions) {
    const reading = values.matrix[`${row}-${column}`];
    if (reading) fitText(doc, reading, box, undefined, 6.5, 0, 4);
  }
  // Text drawing sets the fill colour: the grey again.
  fill(doc, GRID_GREY);
  for (let column = size + 1; column <= GRID_POSITIONS; column++) {
    const earth = byKey.get(`grid.t.${column}`);
    if (earth) doc.rect(earth.x, earth.y, earth.w, earth.h, 'F');
  }
}

function drawJunctionBand(doc: jsPDF, cell: TemplateCell, junctions: number) {
  const boxes = Math.min(9, Math.max(1, junctions));
  const axis = cell.y + 9;
  const leftX = cell.x + 14;
  const rightX = cell.x + cell.w - 36;
  for (const postX of [leftX, rightX]) {
    doc.rect(postX, axis - 5.5, 22, 11);
    doc.setFont('helvetica', 'bold');
    doc.setFontSize(8);
    doc.text('POSTE /', postX + 11, axis - 1, { align: 'center' });
    doc.text('CENTRE', postX + 11, axis + 2.6, { align: 'center' });
  }
  doc.text('PK + Dm', leftX - 1, axis + 1, { align: 'right' });
  doc.text('PK + Dm', rightX + 22 + 1, axis + 1);
  doc.line(leftX + 22, axis, rightX, axis);
  const spacing = (rightX - leftX - 22) / (boxes + 1);
  for (let index = 0; index <= boxes; index++) {
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(8);
    doc.text(`(${index + 1})`, leftX + 22 + spacing * (index + 0.5), axis - 2.5, { align: 'center' });
    if (index === boxes) break;
    const boxX = leftX + 22 + spacing * (index + 1);
    fill(doc, [0, 0, 0]);
    doc.rect(boxX - 2.6, axis - 1.6, 5.2, 3.2, 'F');
    doc.setFont('helvetica', 'bold');
    doc.text(`BJ ${index + 1}`, boxX, axis - 3, { align: 'center' });
  }
  doc.setFont('helvetica', 'normal');
  doc.setFontSize(7);
  doc.text('(1) Date inscrite sur la gaine extérieure du câble sous la forme année / mois', cell.x + 1, cell.y + cell.h - 6);
  doc.text('(2) STI, ES, RLE ou autres dispositifs', cell.x + 1, cell.y + cell.h - 2.6);
  doc.text('0.018.6760 - Fiche de vie câble - Juin 2017', cell.x + cell.w - 1, cell.y + cell.h - 2.6, { align: 'right' });
}

/** Draws one form page from its template and value set on the current page. */
export function drawFormPage(doc: jsPDF, template: PageTemplate, values: PageValues, logo: PdfImage | undefined) {
  ink(doc, [0, 0, 0]);
  doc.setLineWidth(0.2);
  if (values.gridSize !== undefined) drawInsulationGrid(doc, template, values);
  const struck = new Set(values.strike);
  for (const cell of template.cells) {
    drawBorders(doc, cell);
    const key = cell.k;
    if (key === 'band') {
      drawJunctionBand(doc, cell, values.band?.junctions ?? 0);
      continue;
    }
    if (key === 'logo') {
      if (logo) fitImage(doc, logo, cell);
      continue;
    }
    const image = key ? values.images[key] : undefined;
    if (image) {
      fitImage(doc, image, cell);
      continue;
    }
    const sized = cell.fs === undefined ? { ...cell, fs: 9, a: 'c' as const, v: 'c' as const } : cell;
    const size = sized.fs ?? 9;
    const keyText = key ? (values.text[key] ?? '') : '';
    if (cell.p !== undefined) {
      fitText(doc, cell.p, { ...sized, a: undefined }, cell.s, size);
      if (keyText) {
        doc.setFont('helvetica', fontStyle(cell.s));
        doc.setFontSize(size);
        const offset = lineWidth(doc, substituteCharacters(cell.p), size) + 0.6;
        fitText(doc, keyText, { ...sized, a: undefined }, 'b', size, offset);
      }
    } else {
      const text = keyText ? keyText + (cell.u ?? '') : (cell.t ?? (key && DOTTED_KEYS.has(key) ? '.......' : ''));
      if (text) {
        const style = keyText && cell.t === undefined ? (cell.s ?? 'b') : cell.s;
        fitText(doc, text, sized, style, size, 0, key?.startsWith('grid.') ? 4 : 6);
      }
    }
    if (key && struck.has(key)) {
      doc.setFont('helvetica', fontStyle(cell.s));
      doc.setFontSize(size);
      const width = Math.min(cell.w, lineWidth(doc, substituteCharacters(cell.t ?? ''), size) + 1.2);
      doc.setLineWidth(0.5);
      doc.line(cell.x, cell.y + cell.h / 2, cell.x + width, cell.y + cell.h / 2);
      doc.setLineWidth(0.2);
    }
  }
}

// Cover page.

type Anchor = 'left' | 'center' | 'right';

function coverLabel(doc: jsPDF, text: string, x: number, y: number, anchor: Anchor = 'left') {
  const upper = text.toUpperCase();
  doc.setFont('helvetica', 'bold');
  doc.setFontSize(7.5);
  ink(doc, COVER_LABEL);
  const width = doc.getTextWidth(upper) + 0.6 * (upper.length - 1);
  const left = anchor === 'left' ? x : anchor === 'center' ? x - width / 2 : x - width;
  doc.text(upper, left, y, { charSpace: 0.6 });
}

function coverValue(doc: jsPDF, text: string, x: number, y: number, size: number, within: number, options: { bold?: boolean; anchor?: Anchor; colour?: Rgb } = {}) {
  doc.setFont('helvetica', options.bold ? 'bold' : 'normal');
  let current = size;
  doc.setFontSize(current);
  while (current > 7 && doc.getTextWidth(text) > within) {
    current -= 0.5;
    doc.setFontSize(current);
  }
  ink(doc, options.colour ?? COVER_TEXT);
  doc.text(text, x, y, { align: options.anchor ?? 'left' });
}

function emptyMark(doc: jsPDF, x: number, y: number, length: number) {
  ink(doc, COVER_RULE);
  doc.setLineWidth(0.3);
  doc.setLineDashPattern([0.6, 0.9], 0);
  doc.line(x, y, x + length, y);
  doc.setLineDashPattern([], 0);
}

/** Draws the cover of the sheet's folder on the right half of the current A3 page. */
export function drawCoverPage(doc: jsPDF, given: Record<string, string>, logo: PdfImage | undefined) {
  const value = (key: string) => (given[key] ?? '').trim();
  ink(doc, COVER_RULE);
  doc.setLineWidth(0.2);
  doc.line(210, 0, 210, 7);
  doc.line(210, 290, 210, 297);
  doc.setLineWidth(0.35);
  doc.rect(224, 14, 182, 269);
  fill(doc, COVER_ACCENT);
  doc.rect(224, 14, 182, 2.2, 'F');
  if (logo) {
    const scale = Math.min(48 / logo.width, 18 / logo.height);
    const height = logo.height * scale;
    doc.addImage(logo.data, imageFormat(logo), 234, 22 + (18 - height) / 2, logo.width * scale, height);
  }
  coverLabel(doc, 'Dossier de vie câble', 396, 28, 'right');
  coverValue(doc, 'Fiche 0.018.6760', 396, 34, 8.5, 162, { anchor: 'right', colour: COVER_LABEL });
  if (value('sheetNumber')) coverValue(doc, `N° ${value('sheetNumber')}`, 396, 40, 9, 162, { bold: true, anchor: 'right' });
  ink(doc, COVER_RULE);
  doc.setLineWidth(0.3);
  doc.line(234, 48, 396, 48);

  coverLabel(doc, 'Ligne', 315, 78, 'center');
  const lineFrom = value('lineFrom');
  const lineTo = value('lineTo');
  if (lineFrom || lineTo) {
    coverValue(doc, lineFrom || '…', 315, 92, 20, 152, { bold: true, anchor: 'center' });
    coverValue(doc, lineTo || '…', 315, 112, 20, 152, { bold: true, anchor: 'center' });
  } else {
    emptyMark(doc, 265, 92, 100);
    emptyMark(doc, 265, 112, 100);
  }
  coverValue(doc, 'à', 315, 101, 11, 152, { anchor: 'center', colour: COVER_LABEL });

  coverLabel(doc, 'Gare', 315, 130, 'center');
  if (value('station')) coverValue(doc, value('station'), 315, 141, 16, 152, { bold: true, anchor: 'center' });
  else emptyMark(doc, 275, 141, 80);

  ink(doc, COVER_RULE);
  fill(doc, COVER_PANEL);
  doc.setLineWidth(0.3);
  doc.roundedRect(234, 158, 162, 98, 3, 3, 'FD');
  fill(doc, COVER_ACCENT);
  doc.rect(234, 164, 1.4, 22, 'F');

  coverLabel(doc, 'Câble', 242, 169);
  coverValue(doc, value('name') || '—', 242, 182, 26, 136, { bold: true });
  const section = value('section');
  const typeName = value('typeName');
  const typeLine = [typeName, section && !typeName.includes(section.replace(/ mm²$/u, '')) ? section : ''].filter(Boolean).join(' · ');
  coverValue(doc, typeLine || 'Type à compléter', 242, 190, 11, 136, { colour: typeLine ? COVER_TEXT : COVER_LABEL });

  const length = value('length');
  const fields: [string, string][] = [
    ['Origine', value('origin')],
    ['Destination', value('destination')],
    ['PK', value('pk')],
    ['Voie', value('track')],
    ['Longueur', length ? `${length} m` : ''],
    ['Posé le', value('laidOn')],
    ['Schéma', value('schema')],
    ['Établissement', value('establishment')],
  ];
  fields.forEach(([label, text], index) => {
    const x = 242 + (index % 2) * 77;
    const y = 204 + Math.floor(index / 2) * 13;
    coverLabel(doc, label, x, y);
    if (text) coverValue(doc, text, x, y + 6, 10.5, 71, { bold: true });
    else emptyMark(doc, x, y + 6, 65);
  });

  ink(doc, COVER_RULE);
  doc.setLineWidth(0.3);
  doc.line(234, 267, 396, 267);
  doc.setFont('helvetica', 'normal');
  doc.setFontSize(7.5);
  ink(doc, COVER_LABEL);
  doc.text('Isolement des câbles (IG.SF 51119-2) · Fiche de vie câble 0.018.6760', 234, 274);
  if (value('name')) doc.text(`Câble ${value('name')}`, 396, 274, { align: 'right' });
  ink(doc, [0, 0, 0]);
}
