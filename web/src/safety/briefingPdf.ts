// The safety briefing as A4 portrait pages: header, identity panel, the four
// sections of points, the attendance sheet (autotable), the footers, and the
// rules poster attached on request. Arabic is laid out right to left.

import autoTable from 'jspdf-autotable';
import { pdfSafeText as pdfText } from '../sheets/cataloguePdf';
import type { Labels } from './labels';
import { hasArabic, showDate, type Briefing, type PointKey } from './model';
import { BLUE, drawLogo, GREY, INK, LIGHT, LINE, NAVY, newDocument, ORANGE, pdfBytes, Pen, RED, registerArabic, WHITE, type LoadedLogo, type TextStyle } from './pdfKit';
import { drawRulesPoster } from './rulesPoster';

export type PageContext = { logo: LoadedLogo; projectName: string; projectNumber: string };

const MARGIN = 13;
const CONTENT_TOP = 42;
const CONTENT_END = 281;
const WIDTH = 184;
export const MIN_ATTENDANCE_ROWS = 20;
const VALUE_BLUE = [30, 90, 170] as const;

const projectLine = (page: PageContext) => [page.projectName, page.projectNumber].filter((part) => part.trim()).join('  ·  ');

function header(pen: Pen, labels: Labels, page: PageContext, date: string) {
  pen.stroke(LINE, 0.3);
  pen.rect(MARGIN, 13, WIDTH, 24, 'S');
  pen.line(59, 13, 59, 37);
  pen.line(163, 13, 163, 37);
  drawLogo(pen, page.logo, 17, 16, 38, 18);
  pen.text(labels.briefingTitle!, 111, 23, { size: 19, bold: true, color: NAVY }, 'center');
  pen.fill(ORANGE);
  pen.rect(96, 25.5, 30, 1.1);
  pen.text(projectLine(page), 111, 31.5, { size: 8.5, color: GREY }, 'center');
  pen.text(labels.date!, 180, 19, { size: 7, bold: true, color: GREY }, 'center');
  pen.text(showDate(date), 180, 25, { size: 11, bold: true, color: NAVY, kind: 'value', font: 'helvetica' }, 'center');
}

/** The briefing's PDF; `labels` holds every text it cannot do without (see labelsFor). */
export async function briefingPdf(briefing: Briefing, labels: Labels, page: PageContext): Promise<Uint8Array> {
  const rtl = briefing.lang === 'ar';
  const doc = newDocument('portrait', 'a4', `${labels.briefingTitle} ${showDate(briefing.date)}`);
  const arabic = rtl || documentHoldsArabic(briefing);
  if (arabic) await registerArabic(doc);
  const pen = new Pen(doc, rtl, arabic);
  const colon = rtl ? ':' : ' :';
  let y = CONTENT_TOP;
  header(pen, labels, page, briefing.date);

  const room = (height: number) => {
    if (y + height <= CONTENT_END) return;
    doc.addPage();
    header(pen, labels, page, briefing.date);
    y = CONTENT_TOP;
  };

  // Identity panel: two rows of three cells.
  const panelHeight = rtl ? 23 : 21;
  pen.fill(LIGHT);
  pen.rect(MARGIN, y, WIDTH, panelHeight);
  const named = briefing.participants.filter((participant) => participant.nom.trim()).length;
  const cells: Array<[string, string]> = [
    [labels.realisePar!, briefing.realisePar],
    [labels.role!, briefing.role],
    [labels.dateHeure!, [showDate(briefing.date), briefing.heure.replace(':', 'h')].filter(Boolean).join(labels.at)],
    [labels.chantier!, briefing.chantier],
    [labels.numero!, briefing.numeroProjet],
    [labels.participants!, String(named)],
  ];
  cells.forEach(([label, value], index) => {
    const x = MARGIN + 3 + (index % 3) * 61.3;
    const top = y + (index < 3 ? 0 : panelHeight / 2);
    pen.text(rtl ? label : label.toUpperCase(), x, top + 4.2, { size: 6.5, bold: true, color: GREY });
    const shown = cellValue(pen, value.trim() || '—', 57);
    const style: TextStyle = { size: shown.size, kind: 'value', color: NAVY };
    if (shown.lines.length === 1) pen.text(shown.lines[0], x, top + 8.8, style);
    else shown.lines.forEach((line, k) => pen.text(line, x, top + 7.1 + k * 2.7, style));
  });
  y += panelHeight + 4;

  const band = (title: string) => {
    room(7.4 + 8);
    pen.fill(NAVY);
    pen.rect(MARGIN, y, WIDTH, 7.4);
    pen.fill(ORANGE);
    pen.rect(MARGIN, y, 1.6, 7.4);
    pen.text(rtl ? title : title.toUpperCase(), MARGIN + 4, y + 5.1, { size: 9.5, bold: true, color: WHITE });
    y += 7.4 + 2.5;
  };

  const labelStyle: TextStyle = { size: 9.5, bold: true, color: INK };
  const valueStyle: TextStyle = { size: 10, kind: 'value', color: VALUE_BLUE };

  /** Draws the point at (x, top) in `width`; its height. */
  const point = (key: PointKey, x: number, top: number, width: number, value: string | null, options: { color?: typeof RED; draw?: boolean } = {}) => {
    const draw = options.draw ?? true;
    const on = key === 'typeChantier' ? briefing.items[key].on || Boolean(briefing.typeChantier) : briefing.items[key].on;
    const textX = x + 5.5;
    const avail = width - 5.5;
    // A label the table does not give is a line to write it on by hand.
    const written = labels[key]?.trim();
    const labelLines = written ? pen.wrap(`${written}${value !== null ? colon : ''}`, avail, labelStyle) : [];
    const lh = pen.lineHeight(9.5);
    const vh = pen.lineHeight(10);
    let valueLines: string[] = [];
    let inline = false;
    if (value) {
      const after = avail - pen.measure(labelLines[0], labelStyle) - 2;
      inline = labelLines.length === 1 && pen.measure(value, valueStyle) <= after;
      valueLines = inline ? [value] : pen.wrap(value, avail, valueStyle);
    }
    const height = Math.max(4.6, Math.max(labelLines.length, 1) * lh + (inline ? 0 : valueLines.length * vh)) + 1.6;
    if (!draw) return height;
    if (on) {
      pen.fill(ORANGE);
      pen.rect(x, top, 3.6, 3.6, 'F', 0.6);
      pen.stroke(WHITE, 0.5);
      doc.lines([[0.8, 0.9], [1.6, -2]], pen.x(x + 0.8), top + 1.9, [rtl ? -1 : 1, 1], 'S');
    } else {
      pen.fill(WHITE);
      pen.stroke(GREY, 0.25);
      pen.rect(x, top, 3.6, 3.6, 'FD', 0.6);
    }
    if (!written) handLine(pen, textX, top + 3.4, avail);
    labelLines.forEach((line, k) => pen.text(line, textX, top + 3 + k * lh, { ...labelStyle, color: options.color ?? INK }));
    if (inline) pen.text(value!, textX + pen.measure(labelLines[0], labelStyle) + 2, top + 3, valueStyle);
    else valueLines.forEach((line, k) => pen.text(line, textX, top + 3 + labelLines.length * lh + k * vh, valueStyle));
    return height;
  };

  const row = (key: PointKey, value: string | null, options?: { color?: typeof RED }) => {
    const height = point(key, 15, y, 180, value, { ...options, draw: false });
    room(height);
    y += point(key, 15, y, 180, value, options);
  };
  const pair = (left: PointKey, leftValue: string, right: PointKey, rightValue: string) => {
    const height = Math.max(point(left, 15, y, 87, leftValue, { draw: false }), point(right, 108, y, 87, rightValue, { draw: false }));
    room(height);
    point(left, 15, y, 87, leftValue);
    point(right, 108, y, 87, rightValue);
    y += height;
  };
  const value = (key: PointKey) => briefing.items[key].value.trim();

  // Local conditions
  band(labels.sLocal!);
  row('ligne', value('ligne'));
  pair('regime', value('regime'), 'vitesse', value('vitesse') ? `${value('vitesse')} km/h` : '');
  row('planVoies', value('planVoies'));
  row('zoneDangereuse', value('zoneDangereuse'));
  pair('tension', value('tension'), 'tensionAutre', value('tensionAutre'));
  for (const key of ['dco', 'prs', 'telAlarme', 'autres'] as const) row(key, value(key));
  // Worksite
  band(labels.sChantier!);
  row('nature', value('nature'));
  row('voiesPk', value('voiesPk'));
  // Lookout part
  band(labels.sAsp!);
  if (!briefing.asp) {
    room(6);
    pen.text(labels.sansObjet!, 15, y + 3.5, { size: 9.5, italic: !rtl, color: GREY });
    y += 6;
  } else {
    row('delai', value('delai'));
    const typeHeight = point('typeChantier', 15, y, 180, null, { draw: false }) + 1;
    room(typeHeight);
    point('typeChantier', 15, y, 180, null);
    let bx = 20.5 + pen.measure(labels.typeChantier!, labelStyle) + 6;
    for (const type of ['fixe', 'mobile', 'itinerant'] as const) {
      const chosen = briefing.typeChantier === type;
      pen.stroke(GREY, 0.25);
      pen.fill(chosen ? ORANGE : WHITE);
      pen.rect(bx, y, 3.4, 3.4, 'FD', 0.4);
      pen.text(labels[type]!, bx + 4.6, y + 3, { size: 9.5, bold: chosen, color: INK });
      bx += 4.6 + pen.measure(labels[type]!, { size: 9.5, bold: true }) + 6;
    }
    y += typeHeight;
    for (const key of ['outillage', 'annonce', 'garage'] as const) row(key, value(key));
    row('ruleAnnonce', null, { color: RED });
    row('ruleOrdre', null, { color: RED });
  }
  // Safety reminders
  band(labels.sRappels!);
  for (const key of ['epi', 'sst', 'protections'] as const) row(key, value(key));
  row('regles', reglesValue(briefing, labels));
  row('emargement', null);
  row('reformulation', value('reformulation'));

  attendance(pen, briefing, labels, page);

  // Footers of the briefing and attendance pages.
  const pages = doc.getNumberOfPages();
  for (let n = 1; n <= pages; n += 1) {
    doc.setPage(n);
    pen.stroke(LINE, 0.3);
    pen.line(MARGIN, 286, 197, 286);
    pen.text(projectLine(page), MARGIN, 290, { size: 7, color: GREY });
    pen.text(labels.generated!, 197, 290, { size: 7, color: GREY }, 'right');
    // The numbers apart from the label, so that they read left to right in Arabic too.
    const numbers = `${n}/${pages}`;
    const label = labels.page!;
    const labelWidth = pen.measure(label, { size: 7 }) + 1.2;
    const total = labelWidth + pen.measure(numbers, { size: 7 });
    pen.text(label, 180 - total / 2, 32.5, { size: 7, color: GREY });
    pen.text(numbers, 180 - total / 2 + labelWidth, 32.5, { size: 7, color: GREY });
  }
  if (briefing.joindreRegles) {
    doc.addPage();
    const marked = briefing.items.regles.on ? new Set(briefing.regles) : new Set<number>();
    await drawRulesPoster(pen, labels, { ...page, marked, date: briefing.date });
  }
  return pdfBytes(doc);
}

/** The value of the point `regles`: yes, and the numbers of the rules ticked. */
export function reglesValue(briefing: Briefing, labels: Labels): string {
  if (!briefing.items.regles.on) return '';
  const numbers = [...new Set(briefing.regles)].sort((a, b) => a - b).map((index) => index + 1);
  return numbers.length ? `${labels.yes} – ${labels.ruleNo}${numbers.join(briefing.lang === 'ar' ? '، ' : ', ')}` : labels.yes!;
}

function documentHoldsArabic(briefing: Briefing): boolean {
  const texts = [briefing.realisePar, briefing.role, briefing.chantier, briefing.numeroProjet, ...Object.values(briefing.items).map((point) => point.value), ...briefing.participants.flatMap((p) => [p.nom, p.entite])];
  return texts.some(hasArabic);
}

const CELL_SIZE = 10.5;
const CELL_LEAST = 7.5;

/**
 * An identity cell's value in `width`: on one line at 10.5 pt, smaller down to
 * 7.5 pt, else on two lines at 7.5 pt, the second cut with "…" only when even
 * two lines cannot hold it.
 */
function cellValue(pen: Pen, text: string, width: number): { lines: string[]; size: number } {
  const base = { kind: 'value' as const, color: NAVY };
  const size = pen.fitSize(text, width, base, CELL_SIZE, CELL_LEAST, 0.5);
  const style = { ...base, size };
  if (pen.measure(text, style) <= width) return { lines: [text], size };
  const [first, ...rest] = pen.wrap(text, width, style);
  let second = rest.join(' ');
  if (pen.measure(second, style) > width) {
    while (second.length > 1 && pen.measure(`${second}…`, style) > width) second = second.slice(0, -1);
    second = `${second.trimEnd()}…`;
  }
  return { lines: second ? [first, second] : [first], size };
}

/** The attendance sheet from a new page: one row per participant named or with an entity, at least 20. */
function attendance(pen: Pen, briefing: Briefing, labels: Labels, page: PageContext) {
  const doc = pen.doc;
  doc.addPage();
  header(pen, labels, page, briefing.date);
  const rtl = pen.rtl;
  const listed = briefing.participants.filter((participant) => participant.nom.trim() || participant.entite.trim());
  const body = listed.map((participant) => [participant.nom.trim(), participant.entite.trim(), '', '']);
  while (body.length < MIN_ATTENDANCE_ROWS) body.push(['', '', '', '']);
  const heads = [labels.nom!, labels.entite!, labels.accueil!, (briefing.asp ? labels.departAsp : labels.depart)!];
  const order = (cells: string[]) => (rtl ? [...cells].reverse() : cells);
  const widths = order(['56', '52', '38', '38']).map(Number);
  // Cells with Arabic are drawn by the pen, in runs; the table keeps their room.
  const drawn = new Map<string, string>();
  autoTable(doc, {
    startY: CONTENT_TOP,
    margin: { left: MARGIN, right: MARGIN, top: 44, bottom: 16 },
    theme: 'grid',
    head: [[{ content: labels.tableTitle!, colSpan: 4, styles: { fillColor: [NAVY[0], NAVY[1], NAVY[2]], halign: 'center' } }], order(heads)],
    body: body.map(order),
    columnStyles: Object.fromEntries(widths.map((width, k) => [k, { cellWidth: width }])),
    styles: { minCellHeight: 9.6, valign: 'middle', lineColor: [LINE[0], LINE[1], LINE[2]], lineWidth: 0.2, textColor: [INK[0], INK[1], INK[2]], halign: rtl ? 'right' : 'left' },
    headStyles: { fillColor: [BLUE[0], BLUE[1], BLUE[2]], textColor: [255, 255, 255], fontStyle: 'bold', font: 'helvetica', fontSize: 9, minCellHeight: 8 },
    bodyStyles: { font: 'courier', fontSize: 10 },
    alternateRowStyles: { fillColor: [249, 251, 253] },
    didParseCell: (data) => {
      const text = data.cell.text.join(' ');
      if (pen.arabicFont && hasArabic(text)) {
        drawn.set(`${data.section}:${data.row.index}:${data.column.index}`, text);
        data.cell.text = [''];
      } else data.cell.text = data.cell.text.map((line) => pdfText(line));
    },
    didDrawCell: (data) => {
      const text = drawn.get(`${data.section}:${data.row.index}:${data.column.index}`);
      if (!text) return;
      const style: TextStyle = data.section === 'head' ? { size: 9, bold: true, color: WHITE } : { size: 10, kind: 'value', color: INK };
      const cell = data.cell;
      const middle = cell.y + cell.height / 2 + 1.4;
      // The pen mirrors x: give it the cell's left-to-right position.
      const left = pen.x(cell.x, cell.width);
      if (data.section === 'head' && data.row.index === 0) pen.text(text, left + cell.width / 2, middle, style, 'center');
      else pen.text(text, left + 2, middle, style, 'left');
    },
  });
  const finalY = (doc as unknown as { lastAutoTable: { finalY: number } }).lastAutoTable.finalY;
  const top = Math.min(finalY + 4, 270);
  pen.fill(ORANGE);
  pen.rect(MARGIN, top, 24, 1.1);
  const attest = labels.attest?.trim();
  if (attest) {
    const lines = pen.wrap(attest, 157, { size: 8, color: GREY });
    lines.forEach((line, k) => pen.text(line, MARGIN, top + 5 + k * pen.lineHeight(8), { size: 8, color: GREY }));
  } else for (let k = 0; k < ATTEST_HAND_LINES; k += 1) handLine(pen, MARGIN, top + 7 + k * 6, 157);
}

const ATTEST_HAND_LINES = 2;

/** A ruled blank line of `width` at (x, y), to write a text on by hand. */
function handLine(pen: Pen, x: number, y: number, width: number) {
  pen.stroke(GREY, 0.25);
  pen.line(x, y, x + width, y);
}
