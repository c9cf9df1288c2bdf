// The work sheet printed for the agents: A3 landscape in millimetres, standard
// Helvetica, a header with the logo and the identification, a strip of fields
// to fill on site, the equipment with their frozen ranges and the values
// already entered, and a footer for observations and signatures.

import { jsPDF } from 'jspdf';
import { fitted, type PdfLogo } from '../battery/curvePdf';
import { pdfSafeText } from '../sheets/cataloguePdf';
import {
  cdvZone,
  familyOf,
  quantity,
  rangeOf,
  shownRange,
  showDate,
  sheetType,
  valueKey,
  valueState,
  zoneLabel,
  type Joint,
  type Position,
  type QuantityId,
  type ValueState,
  type WorkSheet,
} from './model';
import { titledPdfBytes } from '../print/pdfInfo';

type Rgb = [number, number, number];
const INK: Rgb = [17, 24, 32];
const MUTED: Rgb = [90, 100, 110];
const BAND: Rgb = [29, 53, 87];
const HEADER_FILL: Rgb = [236, 241, 247];
const GREY_FILL: Rgb = [246, 246, 246];
const GRID: Rgb = [120, 120, 120];
const OUT: Rgb = [192, 38, 58];
const OK: Rgb = [22, 116, 63];
const EMISSION: { text: Rgb; fill: Rgb } = { text: [168, 92, 14], fill: [252, 240, 225] };
const RECEPTION: { text: Rgb; fill: Rgb } = { text: [35, 86, 156], fill: [227, 237, 250] };
const POINT_BAND: Rgb = [236, 242, 250];

const LEFT = 12;
const WIDTH = 396;
const BODY_TOP = 47;
const BODY_BOTTOM = 254;
const JOINTS_PER_PAGE = 6;
const ROWS_PER_PAGE = 14;

export type SheetPdfContext = {
  logo: PdfLogo | null;
  projectName: string;
  projectNumber: string;
  /** Per equipment name, the text printed after it (frequency, message). */
  after: Record<string, string>;
  /** Per CDV name on a station sheet, its LF points. */
  lf: Record<string, string>;
  /** Per BSP name, the measuring points with a + or − filled. */
  points: Record<string, Record<string, { plus?: string; moins?: string }>>;
};

const valueColour = (state: ValueState): Rgb => (state === 'out' ? OUT : state === 'ok' ? OK : INK);

export function sheetPdf(sheet: WorkSheet, context: SheetPdfContext): Uint8Array {
  const doc = new jsPDF({ unit: 'mm', format: 'a3', orientation: 'landscape', compress: true });
  const type = sheetType(sheet.type);
  const family = familyOf(sheet.type);
  let fontKey = '';
  const font = (size: number, bold = false, colour: Rgb = INK) => {
    doc.setFont('helvetica', bold ? 'bold' : 'normal');
    doc.setFontSize(size);
    doc.setTextColor(...colour);
    fontKey = `${size}${bold ? 'b' : 'n'}`;
  };
  // The same text cut in the same font to the same width recurs on every row.
  const cuts = new Map<string, string>();
  /** The text cut to its first line that fits `width`. */
  const fit = (text: string, width: number) => {
    const key = `${fontKey} ${width} ${text}`;
    let cut = cuts.get(key);
    if (cut === undefined) {
      cut = (doc.splitTextToSize(pdfSafeText(text), Math.max(1, width)) as string[])[0] ?? '';
      cuts.set(key, cut);
    }
    return cut;
  };
  const write = (text: string, x: number, y: number, width?: number, align: 'left' | 'center' | 'right' = 'left') =>
    doc.text(width ? fit(text, width) : pdfSafeText(text), x, y, { align });
  const frame = (x: number, y: number, w: number, h: number, fill?: Rgb) => {
    doc.setDrawColor(...GRID);
    doc.setLineWidth(0.25);
    if (fill) doc.setFillColor(...fill);
    doc.rect(x, y, w, h, fill ? 'FD' : 'S');
  };
  const line = (x1: number, y1: number, x2: number, y2: number, colour: Rgb = GRID, width = 0.25) => {
    doc.setDrawColor(...colour);
    doc.setLineWidth(width);
    doc.line(x1, y1, x2, y2);
  };
  const box = (x: number, y: number) => {
    doc.setDrawColor(...INK);
    doc.setLineWidth(0.25);
    doc.rect(x, y, 3, 3, 'S');
  };
  /** Tick boxes with their texts from `x`, closer in 8 bold when they do not fit `width`. */
  const boxes = (labels: string[], x: number, y: number, width: number) => {
    font(9.5, true);
    const wide = labels.reduce((sum, label) => sum + 4 + doc.getTextWidth(pdfSafeText(label)), 0) + 6 * (labels.length - 1);
    const gap = wide > width ? 3 : 6;
    if (wide > width) font(8, true);
    let at = x;
    for (const label of labels) {
      box(at, y - 2.6);
      write(label, at + 4, y);
      at += 4 + doc.getTextWidth(pdfSafeText(label)) + gap;
    }
  };

  const pages = type.id === 'cdv-voie' ? Math.max(1, Math.ceil((sheet.joints ?? []).length / JOINTS_PER_PAGE)) : Math.max(1, Math.ceil((sheet.cdvs ?? []).length / ROWS_PER_PAGE));

  const header = () => {
    frame(LEFT, 12, WIDTH, 20);
    line(60, 12, 60, 32);
    line(316, 12, 316, 32);
    if (context.logo) {
      const [w, h] = fitted(context.logo.width, context.logo.height, 40, 14);
      doc.addImage(context.logo.dataUrl, 'PNG', 16 + (40 - w) / 2, 15 + (14 - h) / 2, w, h);
    }
    font(15, true);
    write(type.printedTitle.toLocaleUpperCase('fr-FR'), 66, 19, 246);
    const slot = (sheet.nuit ?? '').trim();
    const place = [sheet.poste, sheet.centre, sheet.voie?.trim() ? `Voie ${sheet.voie.trim()}` : '', slot ? (/^\d+$/.test(slot) ? `Créneau ${slot}` : slot) : '']
      .map((part) => (part ?? '').trim())
      .filter(Boolean)
      .join(' · ');
    font(10, false, MUTED);
    write([place, context.projectName].filter(Boolean).join('  ·  '), 66, 26.5, 246);
    const facts: Array<[string, string]> = [
      ['Référence', sheet.reference],
      ['Indice', sheet.indice],
      ['Établie par', sheet.etabliPar],
      ['Chantier', context.projectNumber],
    ];
    facts.forEach(([label, value], index) => {
      const y = 15.6 + index * 4.3;
      font(8.5, false, MUTED);
      write(label, 320, y);
      font(8.5, true);
      write((value ?? '').trim() || '—', 346, y, 58);
    });
    const cdvSheet = family.id === 'cdv';
    const cells: Array<[string, string | string[]]> = [
      ['Date', sheet.date ? showDate(sheet.date) : '____ / ____ / ________'],
      ['Météo', sheet.meteo?.trim() || ['Sec', 'Humide', 'Pluie']],
      ['Agent(s)', sheet.agents ?? ''],
      ['Appareil de mesure', sheet.appareil ?? ''],
      cdvSheet ? ['Shunt d’essai', sheet.shunt?.trim() ? sheet.shunt.trim().replace(/Ω/g, 'ohm') : ['0,15 ohm', '0,25 ohm', '0,50 ohm']] : ['Visa équipe', ''],
      ['Heure début / fin', ''],
    ];
    cells.forEach(([label, value], index) => {
      const x = LEFT + index * 66;
      frame(x, 32, 66, 11);
      font(7.5, false, MUTED);
      write(label, x + 2, 34.8);
      if (Array.isArray(value)) boxes(value, x + 2, 39.6, 62);
      else {
        font(9.5, true);
        write(value, x + 2, 39.6, 62);
      }
    });
  };

  const footer = (page: number) => {
    frame(LEFT, 258, WIDTH, 22);
    line(210, 258, 210, 280);
    line(309, 258, 309, 280);
    font(8.5, true);
    write('Observations :', 14, 262);
    write('Agent VT — nom, visa :', 212, 262);
    write('Responsable VT — contrôle au retour :', 311, 262);
    if (page === 1 && sheet.observations?.trim()) {
      font(8.5);
      const lines = (doc.splitTextToSize(pdfSafeText(sheet.observations.trim()), 194) as string[]).slice(0, 4);
      doc.text(lines, 14, 266);
    }
    font(7.5, false, MUTED);
    write('Plages min/max : référentiel du chantier. Hors plage : le noter en observations.', LEFT, 283.5);
    write(`Page ${page} / ${pages}`, LEFT + WIDTH, 283.5, undefined, 'right');
  };

  const valueOf = (zone: string, id: QuantityId, position: string) => {
    const value = (sheet.valeurs?.[valueKey(zone, id, position)] ?? '').trim();
    return { value, state: valueState(id, value, rangeOf(sheet, zone, id)) };
  };
  const labelWithUnit = (id: QuantityId) => {
    const q = quantity(id);
    return q.check ? q.label : `${q.label} (${q.unit})`;
  };

  // One joint block of a track sheet.
  const jointBlock = (joint: Joint, x: number, y: number, w: number, h: number) => {
    const sideName = (name: string) => (name ? `${cdvZone(name)}${context.after[name] ? ` (${context.after[name]})` : ''}` : '—');
    frame(x, y, w, 7, BAND);
    font(10, true, [255, 255, 255]);
    write(`Joint PK ${joint.pk?.trim() || '______'}`, x + 2, y + 4.9);
    font(8.5, true, [255, 255, 255]);
    write([sideName(joint.gauche), sideName(joint.droite)].join('  |  '), x + w - 2, y + 4.9, w / 2, 'right');
    const sens = 15;
    const half = (w - sens) / 2;
    const rowH = Math.min(6.6, (h - 30) / 6);
    const sides = [joint.gauche, joint.droite];
    sides.forEach((name, side) => {
      const hx = x + sens + side * half;
      frame(hx, y + 7, half, 5, name ? HEADER_FILL : GREY_FILL);
      font(8.5, true, name ? INK : MUTED);
      write(name ? `Côté ${cdvZone(name)}` : 'Côté hors relevé', hx + 2, y + 10.6, half - 4);
      const inner = half - 5.5;
      const columns = [0.34, 0.17, 0.17, 0.32].map((share) => share * inner);
      let cx = hx + 5.5;
      frame(hx, y + 12, half, 5, HEADER_FILL);
      font(7, true, MUTED);
      ['MESURE', 'MIN', 'MAX', 'VALEUR'].forEach((title, index) => {
        write(title, cx + columns[index] / 2, y + 15.6, undefined, 'center');
        cx += columns[index];
      });
    });
    frame(x, y + 7, sens, 10, HEADER_FILL);
    (['impair', 'pair'] as const).forEach((position, group) => {
      const gy = y + 17 + group * 3 * rowH;
      frame(x, gy, sens, 3 * rowH, GREY_FILL);
      font(7.5, true, MUTED);
      write('Sens', x + sens / 2, gy + 1.5 * rowH - 0.8, undefined, 'center');
      write(position, x + sens / 2, gy + 1.5 * rowH + 2.6, undefined, 'center');
      sides.forEach((name, side) => {
        const emits = (side === 0) === (position === 'impair');
        const colours = emits ? EMISSION : RECEPTION;
        const ids: QuantityId[] = emits ? ['uve', 'uetad', 'u0'] : ['uvr', 'urtad', 'icc'];
        const hx = x + sens + side * half;
        const inner = half - 5.5;
        const columns = [0.34, 0.17, 0.17, 0.32].map((share) => share * inner);
        frame(hx, gy, 5.5, 3 * rowH, colours.fill);
        font(5.5, true, colours.text);
        const strip = emits ? 'ÉMISSION' : 'RÉCEPTION';
        doc.text(strip, hx + 3.9, gy + 1.5 * rowH + doc.getTextWidth(strip) / 2, { angle: 90 });
        ids.forEach((id, row) => {
          const ry = gy + row * rowH;
          const range = shownRange(id, name ? rangeOf(sheet, name, id) : undefined);
          const { value, state } = name ? valueOf(name, id, position) : { value: '', state: 'empty' as ValueState };
          const texts = [labelWithUnit(id), range.min || '—', range.max || '—', value];
          let cx = hx + 5.5;
          texts.forEach((text, index) => {
            frame(cx, ry, columns[index], rowH, name ? undefined : GREY_FILL);
            if (name) {
              if (index === 3) font(9.5, true, valueColour(state));
              else font(8, index === 0, index === 0 ? INK : MUTED);
              const centred = index > 0;
              write(text, centred ? cx + columns[index] / 2 : cx + 1.5, ry + rowH / 2 + 1.2, columns[index] - 2, centred ? 'center' : 'left');
            } else line(cx, ry + rowH, cx + columns[index], ry, GRID, 0.2);
            cx += columns[index];
          });
        });
      });
    });
    const end = y + 17 + 6 * rowH;
    sides.forEach((_, side) => {
      const hx = x + sens + side * half;
      frame(hx, end, half, Math.max(5, Math.min(8, y + h - end)));
      font(7.5, false, MUTED);
      write('Relevé matériel :', hx + 2, end + 3.6);
    });
    frame(x, end, sens, Math.max(5, Math.min(8, y + h - end)), GREY_FILL);
  };

  const trackBody = (joints: Joint[]) => {
    const h = (BODY_BOTTOM - BODY_TOP - 10) / 3;
    const w = 195.5;
    joints.forEach((joint, index) => {
      const column = index % 2;
      const row = Math.floor(index / 2);
      jointBlock(joint, column === 0 ? LEFT : 212.5, BODY_TOP + row * (h + 5), w, h);
    });
  };

  // The columns of the other types: every position with its quantities.
  const groups: Array<{ position: Position; quantities: QuantityId[] }> = [];
  for (const section of type.sections)
    for (const position of section.positions) {
      const group = groups.find((entry) => entry.position.id === position.id);
      if (group) group.quantities.push(...section.quantities);
      else groups.push({ position, quantities: [...section.quantities] });
    }
  const columnCount = groups.reduce((sum, group) => sum + group.quantities.length, 0);
  const withPoints = family.id === 'bsp' && (sheet.cdvs ?? []).some((name) => Object.keys(context.points[name] ?? {}).length > 0);

  const tableBody = (names: string[]) => {
    const first = 34;
    const cw = 362 / Math.max(1, columnCount);
    frame(LEFT, BODY_TOP, WIDTH, 6, BAND);
    font(9, true, [255, 255, 255]);
    write(family.label, LEFT + 2, BODY_TOP + 4.2);
    let gx = LEFT + first;
    for (const group of groups) {
      write(group.position.label, gx + (cw * group.quantities.length) / 2, BODY_TOP + 4.2, cw * group.quantities.length - 2, 'center');
      gx += cw * group.quantities.length;
    }
    frame(LEFT, BODY_TOP + 6, WIDTH, 6, HEADER_FILL);
    font(7, true, MUTED);
    const firstHeader = type.id === 'cdv-poste' ? 'Fréquence · LF' : family.id === 'cdv' ? 'Fréquence' : family.id === 'bsp' ? 'N° message' : '';
    write(firstHeader, LEFT + 2, BODY_TOP + 10.2, first - 4);
    let hx = LEFT + first;
    for (const group of groups)
      for (const id of group.quantities) {
        write(labelWithUnit(id), hx + cw / 2, BODY_TOP + 10.2, cw - 1.5, 'center');
        hx += cw;
      }
    const top = BODY_TOP + 12;
    const rowH = withPoints ? Math.min(19, (BODY_BOTTOM - 59) / Math.max(names.length, 9)) : Math.min(13, (BODY_BOTTOM - 59) / ROWS_PER_PAGE);
    names.forEach((name, row) => {
      const ry = top + row * rowH;
      frame(LEFT, ry, first, rowH);
      font(10, true);
      write(zoneLabel(name, family.id), LEFT + 2, ry + 4.6, first - 4);
      font(7, false, MUTED);
      if (context.after[name]) write(context.after[name], LEFT + 2, ry + 8, first - 4);
      if (type.id === 'cdv-poste' && context.lf[name]) write(context.lf[name], LEFT + 2, ry + 11, first - 4);
      let cx = LEFT + first;
      for (const group of groups) {
        const points = context.points[name]?.[group.position.id];
        const groupX = cx;
        for (const id of group.quantities) {
          frame(cx, ry, cw, rowH);
          const range = shownRange(id, rangeOf(sheet, name, id));
          font(6.5, false, MUTED);
          if (range.min) write(`min ${range.min}`, cx + 1, ry + 2.8, cw / 2);
          if (range.max) write(`max ${range.max}`, cx + cw - 1, ry + 2.8, cw / 2, 'right');
          const { value, state } = valueOf(name, id, group.position.id);
          const middle = ry + Math.min(rowH, 13) / 2 + 2.2;
          if (value) {
            font(10, true, valueColour(state));
            write(value, cx + cw / 2, middle, cw - 2, 'center');
          } else if (quantity(id).check) {
            font(7, true);
            box(cx + cw / 2 - 9, middle - 2.6);
            write('OK', cx + cw / 2 - 5.5, middle);
            box(cx + cw / 2 + 1, middle - 2.6);
            write('NOK', cx + cw / 2 + 4.5, middle);
          }
          cx += cw;
        }
        if (withPoints && points && (points.plus?.trim() || points.moins?.trim())) {
          const by = ry + rowH - 5;
          const bw = cx - groupX;
          doc.setFillColor(...POINT_BAND);
          doc.rect(groupX + 0.2, by, bw - 0.4, 4.8, 'F');
          const terminal = (text: string, sign: '+' | '-', at: number) => {
            doc.setFillColor(...(sign === '+' ? OUT : INK));
            doc.circle(at + 1.5, by + 2.4, 1.5, 'F');
            doc.setDrawColor(255, 255, 255);
            doc.setLineWidth(0.35);
            doc.line(at + 0.8, by + 2.4, at + 2.2, by + 2.4);
            if (sign === '+') doc.line(at + 1.5, by + 1.7, at + 1.5, by + 3.1);
            font(6.5, true);
            write(text, at + 3.6, by + 3.4, bw / 2 - 5);
          };
          if (points.plus?.trim()) terminal(points.plus.trim(), '+', groupX + 1);
          if (points.moins?.trim()) terminal(points.moins.trim(), '-', groupX + bw / 2);
        }
        line(cx, BODY_TOP, cx, top + names.length * rowH, INK, 0.5);
      }
    });
  };

  for (let page = 1; page <= pages; page += 1) {
    if (page > 1) doc.addPage('a3', 'landscape');
    header();
    if (type.id === 'cdv-voie') trackBody((sheet.joints ?? []).slice((page - 1) * JOINTS_PER_PAGE, page * JOINTS_PER_PAGE));
    else tableBody((sheet.cdvs ?? []).slice((page - 1) * ROWS_PER_PAGE, page * ROWS_PER_PAGE));
    footer(page);
  }
  return titledPdfBytes(doc, [type.printedTitle, sheet.reference?.trim()].filter(Boolean).join(' '), context.projectName);
}
