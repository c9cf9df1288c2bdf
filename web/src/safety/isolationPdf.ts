// The isolation tracking sheet in A4 or A3 landscape: drawn on the A4
// layout, every length (fonts included) multiplied by 420/297 for A3.

import type { PageContext } from './briefingPdf';
import { showDate, type Isolation } from './model';
import { drawLogo, GREY, INK, LIGHT, LINE, NAVY, BLUE, newDocument, ORANGE, pdfBytes, Pen, TEAL, WHITE, type Rgb, type TextStyle } from './pdfKit';

const MARGIN = 8;
const RIGHT_COLUMN = 66;
const GAP = 5;
const BOTTOM = 10;
const ROW = 5.6;
export const A3_SCALE = 420 / 297;

/** Draws `text` with Ω and ≥ in the Symbol font. */
function symbolText(pen: Pen, text: string, x: number, y: number, style: TextStyle, align: 'left' | 'center' | 'right' = 'left') {
  const parts = text.split(/([Ω≥])/).filter(Boolean);
  const asDrawn = parts.map((part) => (part === 'Ω' ? { text: 'W', style: { ...style, font: 'symbol' as const, bold: false } } : part === '≥' ? { text: '\u00b3', style: { ...style, font: 'symbol' as const, bold: false } } : { text: part, style }));
  const widths = asDrawn.map((part) => pen.measure(part.text, part.style));
  const total = widths.reduce((a, b) => a + b, 0);
  let left = align === 'left' ? x : align === 'right' ? x - total : x - total / 2;
  asDrawn.forEach((part, k) => {
    pen.text(part.text, left, y, part.style);
    left += widths[k];
  });
}

export async function isolationPdf(sheet: Isolation, page: PageContext): Promise<Uint8Array> {
  const k = sheet.format === 'A3' ? A3_SCALE : 1;
  const doc = newDocument('landscape', sheet.format === 'A3' ? 'a3' : 'a4', 'Feuille de suivi de l\'isolement');
  const pen = new Pen(doc, false, false);
  const W = 297;
  const H = 210;
  // Every drawing call below takes A4 lengths.
  const s = (v: number) => v * k;
  const rect = (x: number, y: number, w: number, h: number, fill: Rgb | null, stroke: Rgb | null = null, radius = 0) => {
    if (fill) pen.fill(fill);
    if (stroke) pen.stroke(stroke, s(0.25));
    pen.rect(s(x), s(y), s(w), s(h), fill && stroke ? 'FD' : fill ? 'F' : 'S', s(radius));
  };
  const text = (value: string, x: number, y: number, style: TextStyle, align: 'left' | 'center' | 'right' = 'left') => symbolText(pen, value, s(x), s(y), { ...style, size: s(style.size) }, align);
  const wrap = (value: string, width: number, style: TextStyle) => pen.wrap(value, s(width), { ...style, size: s(style.size) });
  // the line height of an A4 size, as an A4 length
  const lh = (size: number) => pen.lineHeight(size);
  const line = (x1: number, y1: number, x2: number, y2: number, color: Rgb = LINE, width = 0.25) => {
    pen.stroke(color, s(width));
    pen.line(s(x1), s(y1), s(x2), s(y2));
  };
  const post = sheet.poste.trim();

  // Band
  rect(MARGIN, MARGIN, W - 2 * MARGIN, 22, NAVY);
  pen.fill(BLUE);
  doc.triangle(s(200), s(MARGIN), s(W - MARGIN), s(MARGIN), s(W - MARGIN), s(MARGIN + 22), 'F');
  doc.triangle(s(200), s(MARGIN), s(W - MARGIN), s(MARGIN + 22), s(185), s(MARGIN + 22), 'F');
  rect(MARGIN, MARGIN + 22, W - 2 * MARGIN, 0.9, TEAL);
  rect(11, 11, 40, 16, WHITE, null, 1.5);
  pen.fill(WHITE);
  drawLogo(pen, page.logo, s(12), s(12), s(38), s(14));
  text('FEUILLE DE SUIVI DE L’ISOLEMENT', 56, 19, { size: 17, bold: true, color: WHITE });
  text('Centres et postes  ·  valeurs en MΩ  ·  à compléter au début et à la fin de chaque journée de travail', 56, 25.5, { size: 7.5, color: [200, 214, 230] });
  rect(W - MARGIN - 58, 11, 55, 16, TEAL, null, 1.5);
  text('CENTRE OU POSTE', W - MARGIN - 30.5, 16, { size: 6.5, bold: true, color: WHITE }, 'center');
  text(post || 'N° ______', W - MARGIN - 30.5, 23.5, { size: 11, bold: true, color: WHITE }, 'center');

  const left = MARGIN;
  const leftWidth = W - 2 * MARGIN - RIGHT_COLUMN - GAP;
  const right = left + leftWidth + GAP;
  let y = MARGIN + 22 + 4;

  // Warning box
  rect(left, y, leftWidth, 13, [255, 244, 204], [255, 196, 0], 1.5);
  text('ATTENTION', left + 3, y + 5, { size: 9, bold: true, color: [160, 90, 0] });
  wrap(
    'L’isolement des circuits en service se mesure au début et à la fin de chaque journée de travail, et se compare à la valeur inscrite sur la feuille d’isolement.',
    leftWidth - 30,
    { size: 7.5 },
  ).forEach((row, n) => text(row, left + 25, y + 5 + n * lh(7.5), { size: 7.5, color: INK }));
  y += 16;

  // Index boxes
  text('COULEURS DES INDICES OU PHASE PROVISOIRE', left, y + 3, { size: 8, bold: true, color: NAVY });
  y += 5;
  const boxWidth = (leftWidth - 3 * 3) / 4;
  sheet.indices.slice(0, 8).forEach((index, n) => {
    const x = left + (n % 4) * (boxWidth + 3);
    const top = y + Math.floor(n / 4) * 13.5;
    const provisional = /provisoire/i.test(index);
    rect(x, top, boxWidth, 12, WHITE, LINE, 1);
    wrap(index, boxWidth * 0.45, { size: 7, bold: true }).slice(0, 3).forEach((row, r) => text(row, x + 2, top + 4 + r * lh(7), { size: 7, bold: true, color: INK }));
    const column = boxWidth * 0.25;
    const heads = provisional ? ['PROV POSE', 'PROV DÉPOSE'] : ['POSE', 'DÉPOSE'];
    heads.forEach((head, c) => {
      const cx = x + boxWidth * 0.5 + c * column;
      line(cx, top, cx, top + 12);
      text(head, cx + column / 2, top + 3.2, { size: provisional ? 4.2 : 4.8, bold: true, color: provisional ? ORANGE : GREY }, 'center');
    });
  });
  y += 2 * 13.5 + 2;

  // Measurement table
  const batteries = sheet.batteries.slice(0, 6);
  const dateWidth = 20;
  const nameWidth = 46;
  const signWidth = 40;
  const cellWidth = (leftWidth - dateWidth - nameWidth - signWidth) / Math.max(1, batteries.length);
  const cellX = (n: number) => left + dateWidth + nameWidth + n * cellWidth;
  const signX = left + leftWidth - signWidth;
  const tableTop = y;
  rect(left, y, leftWidth, 12, NAVY);
  text('DATE', left + dateWidth / 2, y + 7.3, { size: 7, bold: true, color: WHITE }, 'center');
  text('BATTERIES', left + dateWidth + nameWidth / 2, y + 7.3, { size: 7, bold: true, color: WHITE }, 'center');
  text('VALEURS DE L’ISOLEMENT EN MΩ', cellX(0) + (cellWidth * batteries.length) / 2, y + 4.3, { size: 7, bold: true, color: WHITE }, 'center');
  text('NOM ET SIGNATURE', signX + signWidth / 2, y + 7.3, { size: 7, bold: true, color: WHITE }, 'center');
  batteries.forEach((battery, n) => text(battery.label.trim(), cellX(n) + cellWidth / 2, y + 10.2, { size: 7, bold: true, color: WHITE }, 'center'));
  line(cellX(0), y + 6, cellX(0) + cellWidth * batteries.length, y + 6, WHITE);
  y += 12;
  const infoRow = (label: string, values: string[], crossEmpty: boolean) => {
    rect(left, y, leftWidth, 7, LIGHT, LINE);
    wrap(label, dateWidth + nameWidth - 4, { size: 5.6, bold: true }).slice(0, 2).forEach((row, r) => text(row, left + 2, y + 3 + r * lh(5.6), { size: 5.6, bold: true, color: NAVY }));
    values.forEach((value, n) => {
      if (value.trim()) text(value.trim(), cellX(n) + cellWidth / 2, y + 4.6, { size: 7.5, kind: 'value', color: INK }, 'center');
      else if (crossEmpty) line(cellX(n) + 1.5, y + 5.8, cellX(n) + cellWidth - 1.5, y + 1.2, GREY, 0.3);
    });
    y += 7;
  };
  infoRow('EMPLACEMENT DES MESURES', batteries.map((battery) => battery.emplacement), false);
  infoRow('MOYENNE DES 5 DERNIERS RELEVÉS MAINTENANCE', batteries.map((battery) => battery.moyenne), true);
  const pairsTop = y;
  const pairs = Math.max(1, Math.floor((H - BOTTOM - y) / (2 * ROW)));
  for (let p = 0; p < pairs; p += 1) {
    if (p % 2 === 1) rect(left, y, leftWidth, 2 * ROW, [246, 248, 251]);
    text('Relevé avant travaux', left + dateWidth + 2, y + 3.9, { size: 6.5, color: INK });
    text('Relevé après travaux', left + dateWidth + 2, y + ROW + 3.9, { size: 6.5, color: INK });
    line(left + dateWidth, y + ROW, signX, y + ROW);
    line(left, y + 2 * ROW, left + leftWidth, y + 2 * ROW, [170, 180, 192]);
    y += 2 * ROW;
  }
  // Column lines (the date column's stops at the two rows of batteries) and frame
  line(left + dateWidth, tableTop, left + dateWidth, tableTop + 12);
  line(left + dateWidth, pairsTop, left + dateWidth, y);
  for (const x of [left + dateWidth + nameWidth, signX]) line(x, tableTop, x, y);
  for (const x of batteries.map((_, n) => cellX(n)).slice(1)) line(x, tableTop + 6, x, y);
  rect(left, tableTop, leftWidth, y - tableTop, null, [120, 132, 146]);

  // Right column: persons to call
  let ry = MARGIN + 22 + 4;
  rect(right, ry, RIGHT_COLUMN, 11, TEAL, null, 1.5);
  text('PERSONNES À PRÉVENIR', right + RIGHT_COLUMN / 2, ry + 4.6, { size: 7.5, bold: true, color: WHITE }, 'center');
  text('EN CAS DE DÉFAUT D’ISOLEMENT', right + RIGHT_COLUMN / 2, ry + 8.6, { size: 6.5, bold: true, color: WHITE }, 'center');
  ry += 12.5;
  for (const contact of sheet.contacts.slice(0, 3)) {
    rect(right, ry, RIGHT_COLUMN, 14, WHITE, LINE, 1);
    text((contact.fonction.trim() || 'Contact').toUpperCase(), right + 3, ry + 4, { size: 6.5, bold: true, color: TEAL });
    if (contact.nom.trim()) text(contact.nom.trim(), right + 3, ry + 8.4, { size: 8.5, bold: true, color: INK });
    else {
      pen.doc.setLineDashPattern([s(0.6), s(1.2)], 0);
      line(right + 3, ry + 8.6, right + RIGHT_COLUMN - 3, ry + 8.6, GREY);
      pen.doc.setLineDashPattern([], 0);
    }
    text(`Tél. ${contact.telephone.trim() || '__ __ __ __ __'}`, right + 3, ry + 12.3, { size: 7, color: INK });
    ry += 15.5;
  }

  // The three panels, scaled down until they end above the bottom margin.
  const panels: Array<{ title: string; rows: Array<[string, string]> }> = [
    { title: 'AVANT LA MISE EN SERVICE', rows: [['L’agent VT mesure l’isolement après avoir coupé le DDI ou le MSDI et note la valeur de chaque installation raccordée.', '']] },
    {
      title: 'LA PLUS ÉLEVÉE POSSIBLE',
      rows: [
        ['Installations neuves :', ''],
        ['Alimentations 24 ou 8 V Poste', '> 10 MΩ'],
        ['Alimentations 24 ou 8 V Ligne', '> 2,5 MΩ'],
        ['Installations provisoires : Au moins 10 fois les valeurs limites minimales de l’isolement.', ''],
        ['Installations modifiées : De l’ordre de la valeur moyenne des 5 derniers relevés d’isolement.', ''],
      ],
    },
    {
      title: 'VALEURS LIMITES D’ISOLEMENT',
      rows: [
        ['Circuits intérieurs à coupure unipolaire', '> 0,1 MΩ'],
        ['Circuits extérieurs à coupure bipolaire', '> 0,05 MΩ'],
        ['Si cohabitation de circuits : 0,1 MΩ', ''],
        ['Alimentations 220/380 V sans traçabilité obligatoire (NF C 15-100)', '≥ 0,5 MΩ'],
      ],
    },
  ];
  const layout = (scale: number, draw: boolean) => {
    let py = Math.max(ry + 1, tableTop);
    for (const panel of panels) {
      const size = 6.3 * scale;
      const rows = panel.rows.map(([label, limit]) => ({ lines: wrap(label, RIGHT_COLUMN - (limit ? 22 : 6), { size }), limit }));
      const height = 5.5 * scale + rows.reduce((sum, row) => sum + row.lines.length * lh(size), 0) + 2 * scale;
      if (draw) {
        rect(right, py, RIGHT_COLUMN, height, LIGHT, LINE, 1);
        text(panel.title, right + 3, py + 4 * scale, { size: 7 * scale, bold: true, color: NAVY });
        let ty = py + 5.5 * scale + lh(size) * 0.8;
        for (const row of rows) {
          row.lines.forEach((rowLine, n) => text(rowLine, right + 3, ty + n * lh(size), { size, color: INK }));
          if (row.limit) text(row.limit, right + RIGHT_COLUMN - 3, ty, { size, bold: true, color: TEAL }, 'right');
          ty += row.lines.length * lh(size);
        }
      }
      py += height + 2;
    }
    return py;
  };
  let scale = 1;
  while (scale > 0.6 && layout(scale, false) > H - BOTTOM) scale -= 0.04;
  layout(scale, true);

  // Footer
  const footerLeft = `${[page.projectName, page.projectNumber, post].filter((part) => part.trim()).join(' · ')} · édité le ${showDate(sheet.date)}`;
  text(footerLeft, MARGIN, H - 4, { size: 6.5, color: GREY });
  text(`Généré avec Corvantile Studio · ${sheet.format} paysage`, W - MARGIN, H - 4, { size: 6.5, color: GREY }, 'right');
  return pdfBytes(doc);
}
