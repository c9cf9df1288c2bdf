// The PDF pages of the battery sheets, drawn without templates: the SCP
// (landscape), SCP – SCPE – SCPEG, SCPE(G) 24 V and discharge-graph layouts.
// Every drawn field is handed to a register callback, so that the live
// preview finds the boxes of a field (mt476Focus).

import { jsPDF } from 'jspdf';
import { dechargeSeries, fr, hLabel, num, type DischargeSeries } from '../maintenance/mt476';
import type { PageBox } from './ite';
import type { LoadedImage } from './model';
import { BatterySheet, dateParts, displayDate, NOTA, NOTA_TITLE, readingPages, REFERENCE, SCP_NOTA_IMPORTANT, SCP_NOTES, SCPE_NOTES, SCPEG24_NOTES, titleTechnologies, TITLES, type Printed } from './mt476Sheet';
import { mt476PageSize } from './sheetKinds';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';

type Rgb = [number, number, number];

const INK: Rgb = [16, 18, 22];
const BLUE: Rgb = [24, 72, 168];
const RED: Rgb = [200, 30, 40];
const LEADER: Rgb = [120, 128, 136];
const SHADE: Rgb = [232, 235, 239];

/** Receives every drawn field: its id, its page (from 0 for the sheet's first) and its box corners. */
export type FieldRegister = (id: string, page: number, x1: number, y1: number, x2: number, y2: number) => void;

interface TextOptions {
  size?: number;
  face?: 'body' | 'head' | 'times';
  bold?: boolean;
  color?: Rgb;
  align?: 'left' | 'center' | 'right';
  strike?: boolean;
  underline?: boolean;
}

class Painter {
  page = 0;
  readonly w: number;
  readonly h: number;
  private readonly firstPage: number;

  constructor(
    readonly doc: jsPDF,
    private readonly families: Set<string>,
    readonly size: { w: number; h: number },
    private readonly register: FieldRegister | undefined,
  ) {
    this.w = size.w;
    this.h = size.h;
    this.firstPage = doc.getNumberOfPages();
  }

  private font(face: TextOptions['face'], bold: boolean) {
    const family = face === 'times' ? (this.families.has('LiberationSerif') ? 'LiberationSerif' : 'times') : face === 'head' ? (this.families.has('Liberation') ? 'Liberation' : 'helvetica') : this.families.has('Carlito') ? 'Carlito' : 'helvetica';
    this.doc.setFont(family, bold ? 'bold' : 'normal');
  }

  newPage() {
    this.doc.addPage([this.w, this.h], this.w > this.h ? 'landscape' : 'portrait');
    this.page = this.doc.getNumberOfPages() - this.firstPage;
  }

  /** Text at a baseline; the x of its end. */
  text(value: string, x: number, y: number, o: TextOptions = {}): number {
    if (!value) return x;
    const size = o.size ?? 8;
    this.font(o.face, !!o.bold);
    this.doc.setFontSize(size);
    this.doc.setTextColor(...(o.color ?? INK));
    const width = this.doc.getTextWidth(value);
    const left = o.align === 'center' ? x - width / 2 : o.align === 'right' ? x - width : x;
    this.doc.text(value, left, y);
    this.doc.setDrawColor(...(o.color ?? INK));
    this.doc.setLineWidth(0.6);
    if (o.strike) this.doc.line(left, y - size * 0.3, left + width, y - size * 0.3);
    if (o.underline) this.doc.line(left, y + 1.2, left + width, y + 1.2);
    return left + width;
  }

  /** The size, from `size` down by quarter points, at which a bold heading fits the width. */
  fitted(value: string, size: number, width: number): number {
    this.font('head', true);
    let s = size;
    this.doc.setFontSize(s);
    while (s > 6 && this.doc.getTextWidth(value) > width) {
      s -= 0.25;
      this.doc.setFontSize(s);
    }
    return s;
  }

  /** A label in which "_word" is set as a subscript of what precedes it; the x of its end. */
  label(value: string, x: number, y: number, o: TextOptions = {}): number {
    const size = o.size ?? 8;
    let at = x;
    value.split(/(_\S+)/).forEach((part) => {
      if (part.startsWith('_')) at = this.text(part.slice(1), at + 0.2, y + size * 0.22, { ...o, size: size * 0.68 });
      else at = this.text(part, at, y, o);
    });
    return at;
  }

  /** A superscript call after a word. */
  call(value: string, x: number, y: number, size = 8): number {
    return this.text(value, x + 0.5, y - size * 0.35, { size: size * 0.6 });
  }

  line(x1: number, y1: number, x2: number, y2: number, width = 0.5, color: Rgb = INK) {
    this.doc.setDrawColor(...color);
    this.doc.setLineWidth(width);
    this.doc.line(x1, y1, x2, y2);
  }

  dotted(x1: number, x2: number, y: number) {
    this.doc.setLineDashPattern([0.6, 1.4], 0);
    this.line(x1, y, x2, y, 0.5, LEADER);
    this.doc.setLineDashPattern([], 0);
  }

  rect(x: number, y: number, w: number, h: number, fill?: Rgb) {
    this.doc.setDrawColor(...INK);
    this.doc.setLineWidth(0.5);
    if (fill) {
      this.doc.setFillColor(...fill);
      this.doc.rect(x, y, w, h, 'FD');
    } else this.doc.rect(x, y, w, h);
  }

  /** A typed value in its box: bold heading face, shrunk by quarter points down to 4.2 pt until it fits. */
  field(id: string, x1: number, y1: number, x2: number, y2: number, value: string, o: { outside?: boolean; shaded?: boolean; align?: 'left' | 'center'; size?: number } = {}) {
    this.register?.(id, this.page, x1, y1, x2, y2);
    if (o.shaded) {
      this.doc.setFillColor(...SHADE);
      this.doc.rect(x1 + 0.4, y1 + 0.4, x2 - x1 - 0.8, y2 - y1 - 0.8, 'F');
    }
    const text = value.trim();
    if (!text) return;
    this.font('head', true);
    let size = o.size ?? Math.min(9, (y2 - y1) * 0.8);
    this.doc.setFontSize(size);
    while (size > 4.2 && this.doc.getTextWidth(text) > x2 - x1 - 2) {
      size -= 0.25;
      this.doc.setFontSize(size);
    }
    this.doc.setTextColor(...(o.outside ? RED : BLUE));
    const y = (y1 + y2) / 2 + size * 0.35;
    if (o.align === 'left') this.doc.text(text, x1 + 1, y);
    else this.doc.text(text, (x1 + x2) / 2, y, { align: 'center' });
  }

  /** A label followed by a dotted leader holding a field; the x after it. */
  labelled(label: string, id: string, x: number, y: number, width: number, value: string, size = 8): number {
    const end = this.label(label, x, y, { size });
    this.dotted(end + 2, x + width, y + 1);
    this.field(id, end + 2, y - size, x + width, y + 2, value, { align: 'left' });
    return x + width;
  }

  /** A date as three underlined fields, day, month and year, separated by "/". */
  date(id: string, x: number, y: number, value: string): number {
    const parts = dateParts(value);
    const widths = [16, 16, 26];
    let at = x;
    parts.forEach((part, i) => {
      this.line(at, y + 1, at + widths[i], y + 1, 0.4, LEADER);
      this.field(id, at, y - 8, at + widths[i], y + 2, part);
      at += widths[i];
      if (i < 2) at = this.text('/', at + 1, y, { size: 8 }) + 1;
    });
    return at;
  }

  logo(logo: LoadedImage | null, x: number, y: number, w: number, h: number) {
    if (!logo) return;
    const scale = Math.min(w / logo.width, h / logo.height);
    const format = logo.data.startsWith('data:image/png') ? 'PNG' : 'JPEG';
    try {
      this.doc.addImage(logo.data, format, x, y, logo.width * scale, logo.height * scale);
    } catch {
      // a logo the PDF library cannot read is left out
    }
  }
}

const itemPath = (reading: SheetReading | undefined, itemId: string | undefined, key: string) => `i:${reading?.id ?? ''}:${itemId ?? ''}:${key}`;

function printedField(p: Painter, id: string, x1: number, y1: number, x2: number, y2: number, value: Printed) {
  p.field(id, x1, y1, x2, y2, value.text, { outside: value.outside, shaded: value.shaded });
}

// ------------------------------------------------------------ shared blocks

/** Logo, title lines, line, location mention, allocation, UP code and geographic class; the y below. */
function portraitHeader(p: Painter, b: BatterySheet, logo: LoadedImage | null, titles: string[]): number {
  p.logo(logo, 28, 22, 112, 56);
  let y = 40;
  // the titles stand right of the logo, shrunk until they fit
  const centre = (150 + p.w - 36) / 2;
  titles.forEach((title, i) => {
    const size = p.fitted(title, i === 0 ? 15 : 14, p.w - 36 - 150);
    p.text(title, centre, y, { size, bold: true, face: 'head', align: 'center' });
    y += 18;
  });
  if (b.layout === 'scpe') {
    const techs = titleTechnologies(b.battery);
    let x = centre - 95;
    techs.forEach((tech, i) => {
      x = p.text(tech.text, x, y, { size: 14, bold: true, face: 'head', strike: tech.struck });
      x = p.call('(1)', x, y, 14);
      if (i > 0) x = p.call('(2)', x + 1, y, 14);
      if (i < 2) x = p.text(' – ', x, y, { size: 14, bold: true, face: 'head' });
    });
    y += 18;
  } else if (b.layout === 'decharges') {
    p.doc.setFontSize(14);
    p.call('(2)', centre + p.doc.getTextWidth(titles[1]) / 2, y - 18, 14);
  }
  y += 10;
  const x = 36;
  const right = p.w - 36;
  const start = p.text('Ligne de :', x, y, { size: 9, bold: true });
  if (b.layout === 'decharges') {
    p.dotted(start + 3, right, y + 1);
    p.field('h:ligne', start + 3, y - 9, right, y + 2, b.sheet.ligne ?? '', { align: 'left' });
  } else {
    const [from, to] = splitLine(b.sheet.ligne ?? '');
    const mid = (start + right) / 2;
    p.dotted(start + 3, mid - 8, y + 1);
    p.field('h:ligne', start + 3, y - 9, mid - 8, y + 2, from, { align: 'left' });
    p.text('à', mid - 2, y, { size: 9 });
    p.dotted(mid + 8, right, y + 1);
    p.field('h:ligne', mid + 8, y - 9, right, y + 2, to, { align: 'left' });
  }
  y += 16;
  y = locationLine(p, b, x, y, right, '(1)');
  let end = p.text('Affectation', x, y, { size: 9, bold: true });
  end = p.call('(3)', end, y, 9);
  end = p.text(' :', end, y, { size: 9, bold: true });
  p.dotted(end + 3, right, y + 1);
  p.field('id:affectation', end + 3, y - 9, right, y + 2, b.ident('affectation'), { align: 'left' });
  y += 16;
  p.labelled('Code UP :', 'id:codeUp', x, y, 200, b.ident('codeUp'), 9);
  const classX = p.text('Classement géographique', 300, y, { size: 9, bold: true }) + 6;
  const cote = b.ident('cote').replace(/\s+/g, '');
  for (let i = 0; i < 3; i += 1) {
    p.rect(classX + i * 17, y - 12, 17, 17);
    p.field('id:cote', classX + i * 17, y - 12, classX + (i + 1) * 17, y + 5, cote[i] ?? '');
  }
  return y + 18;
}

function splitLine(line: string): [string, string] {
  const m = /\s+à\s+/.exec(line);
  return m ? [line.slice(0, m.index).trim(), line.slice(m.index + m[0].length).trim()] : [line.trim(), ''];
}

/** The location entries, every one but the chosen one struck through, then " :" and the name. */
function locationLine(p: Painter, b: BatterySheet, x: number, y: number, right: number, call: string): number {
  const location = b.location;
  let at = x;
  location.list.forEach((entry, i) => {
    at = p.text(entry, at, y, { size: 9, bold: true, strike: i !== location.index });
    at = p.call(call, at, y, 9);
    if (i < location.list.length - 1) at = p.text(' – ', at, y, { size: 9 });
  });
  at = p.text(' :', at, y, { size: 9, bold: true });
  p.dotted(at + 3, right, y + 1);
  p.field('id:lieuNom', at + 3, y - 9, right, y + 2, location.name, { align: 'left' });
  return y + 16;
}

/** The rectifier and battery characteristics of the portrait layouts; the y below. */
function characteristics(p: Painter, b: BatterySheet, y: number, withFloating: boolean, withDensity: boolean): number {
  const x = 36;
  const right = p.w - 36;
  p.text('Caractéristiques', x, y + 18, { size: 10, bold: true, face: 'head' });
  p.text('{', x + 86, y + 24, { size: 34, face: 'times' });
  const col = x + 104;
  p.labelled('Du redresseur :', 'id:redresseur', col, y, 230, b.ident('redresseur'));
  p.date('id:redresseurMes', p.text('mis en service le :', col + 240, y, { size: 8 }) + 4, y, b.ident('redresseurMes'));
  y += 14;
  p.text('De la batterie', col, y, { size: 8, bold: true });
  y += 13;
  p.labelled('Nombre d’éléments :', 'id:nbElements', col, y, 120, b.ident('nbElements'));
  p.labelled('type :', 'id:type', col + 128, y, 150, b.ident('type'));
  const end = p.labelled('capacité :', 'id:capacite', col + 286, y, 80, b.ident('capacite'));
  p.text('Ah', end + 2, y, { size: 8 });
  y += 13;
  p.date('id:batterieMes', p.text('MES le :', col, y, { size: 8 }) + 4, y, b.ident('batterieMes'));
  if (withFloating) p.labelled('Valeur pratique de la tension de floating :', 'id:floating', col + 140, y, right - col - 140, b.ident('floating'));
  y += 13;
  const scrap = b.sheet.typeId === 'batterie-scpeg-24v' ? 'Date de mise au rebut (revalorisation) :' : 'Date prévisionnelle de mise au rebut (revalorisation) :';
  p.date('id:rebut', p.text(scrap, col, y, { size: 8, bold: true }) + 4, y, b.battery.rebut ?? '');
  y += 13;
  if (withDensity) {
    let at = p.text('Densité nominale constructeur', col, y, { size: 8 });
    at = p.call('(4)', at, y);
    at = p.text(' : 1,', at, y, { size: 8 });
    p.dotted(at + 2, at + 40, y + 1);
    p.field('id:densite', at + 2, y - 8, at + 40, y + 2, b.ident('densite').replace(/^1[.,]/, ''), { align: 'left' });
    const window = b.noDensity ? undefined : b.battery.densite;
    for (const [i, [name, value]] of ([['Mini', window?.min], ['Maxi', window?.max]] as const).entries()) {
      const x0 = col + 160 + i * 110;
      let e = p.text(name, x0, y, { size: 8 });
      e = p.call('(5)', e, y);
      e = p.text(' :', e, y, { size: 8 });
      p.dotted(e + 2, x0 + 90, y + 1);
      p.field(`id:densite`, e + 2, y - 8, x0 + 90, y + 2, value !== undefined ? fr(value, 3) : '');
    }
    y += 13;
  }
  return y + 8;
}

function notes(p: Painter, lines: string[], y: number, x = 36, size = 7): number {
  for (const line of lines) {
    p.text(line, x, y, { size });
    y += size + 2;
  }
  return y;
}

function nota(p: Painter, y: number): number {
  p.text(NOTA_TITLE, 36, y, { size: 8, bold: true, underline: true });
  return notes(p, NOTA, y + 10, 36, 7);
}

const reference = (p: Painter, text: string) => p.text(text, p.w - 36, p.h - 18, { size: 7, align: 'right' });

// ------------------------------------------------------------ SCP – SCPE – SCPEG

function drawScpe(p: Painter, b: BatterySheet, logo: LoadedImage | null) {
  const pages = readingPages(b.sheet);
  const items = b.items.slice(0, 64);
  pages.forEach((readings, page) => {
    if (page > 0) p.newPage();
    let y = 36;
    if (page === 0) {
      y = portraitHeader(p, b, logo, TITLES.scpe);
      y = characteristics(p, b, y, true, true);
    }
    const x0 = 36;
    const labelW = 46;
    const colW = (p.w - 72 - labelW) / 6;
    const block = (k: number) => x0 + labelW + k * colW;
    const general: [string, string][] = [['Date :', 'date'], ['U_secteur :', 'usecteur'], ['U_batt :', 'ubatt'], ['I_util :', 'iutil']];
    for (const [title, key] of general) {
      p.label(title, x0, y, { size: 7.5, bold: true });
      for (let k = 0; k < 6; k += 1) {
        const r = readings[k];
        p.dotted(block(k) + 3, block(k) + colW - 3, y + 1);
        const id = key === 'date' ? `rf:${r?.id ?? ''}:date` : `r:${r?.id ?? ''}:${key}`;
        p.field(id, block(k) + 3, y - 8, block(k) + colW - 3, y + 2, r ? (key === 'date' ? displayDate(r.date) : b.general(r, key)) : '');
      }
      y += 12;
    }
    p.call('(6)', p.text('Observation', x0, y, { size: 7, bold: true }), y, 7);
    for (let k = 0; k < 6; k += 1) {
      const r = readings[k];
      p.rect(block(k), y - 8, colW, 44);
      const lines = (r?.observations ?? '').trim() ? p.doc.setFontSize(6).splitTextToSize(r!.observations.trim(), colW - 4).slice(0, 5) : [];
      p.field(`rf:${r?.id ?? ''}:observations`, block(k), y - 8, block(k) + colW, y + 36, '');
      lines.forEach((line: string, i: number) => p.text(line, block(k) + 2, y + i * 8, { size: 6, color: BLUE, face: 'head', bold: true }));
    }
    y += 46;
    p.text('Nom :', x0, y, { size: 7.5, bold: true });
    for (let k = 0; k < 6; k += 1) {
      p.dotted(block(k) + 3, block(k) + colW - 3, y + 1);
      p.field(`rf:${readings[k]?.id ?? ''}:agent`, block(k) + 3, y - 8, block(k) + colW - 3, y + 2, readings[k]?.agent ?? '');
    }
    y += 6;
    const rows = Math.max(page === 0 ? 24 : 40, items.length);
    const notesHeight = page === 0 ? 7 * 9 + 10 : 2 * 9 + 48;
    const rowH = Math.min(page === 0 ? 11 : 13, (p.h - 30 - notesHeight - y - 12) / rows);
    p.rect(x0, y, labelW, 12, [241, 243, 246]);
    const head = p.text('N° Elément', x0 + 2, y + 8.5, { size: 6.5, bold: true });
    p.call('(7)', head, y + 8.5, 6.5);
    for (let k = 0; k < 6; k += 1) {
      p.rect(block(k), y, colW / 2, 12, [241, 243, 246]);
      p.rect(block(k) + colW / 2, y, colW / 2, 12, [241, 243, 246]);
      p.text('U', block(k) + colW / 4, y + 8.5, { size: 7, bold: true, align: 'center' });
      p.text('d', block(k) + (3 * colW) / 4, y + 8.5, { size: 7, bold: true, align: 'center' });
    }
    y += 12;
    for (let e = 0; e < rows; e += 1) {
      const item = items[e];
      p.rect(x0, y, labelW, rowH);
      p.text(item ? item.label : String(e + 1), x0 + labelW / 2, y + rowH * 0.75, { size: Math.min(7, rowH * 0.75), align: 'center' });
      if (item) p.field(`it:${item.id}:label`, x0, y, x0 + labelW, y + rowH, '');
      for (let k = 0; k < 6; k += 1) {
        const r = readings[k];
        for (const [j, key] of (['u', 'd'] as const).entries()) {
          const x = block(k) + (j * colW) / 2;
          const value = b.item(r, item?.id, key);
          p.rect(x, y, colW / 2, rowH, value.shaded ? SHADE : undefined);
          printedField(p, itemPath(r, item?.id, key), x, y, x + colW / 2, y + rowH, { ...value, shaded: false });
        }
      }
      y += rowH;
    }
    y += 10;
    y = notes(p, page === 0 ? SCPE_NOTES : SCPE_NOTES.slice(5), y);
    if (page > 0) nota(p, y + 6);
    reference(p, REFERENCE.scpe);
  });
}

// ------------------------------------------------------------ SCPE(G) 24 V

function drawScpeg24(p: Painter, b: BatterySheet, logo: LoadedImage | null) {
  readingPages(b.sheet).forEach((readings, page) => {
    if (page > 0) p.newPage();
    let y = 36;
    if (page === 0) {
      y = portraitHeader(p, b, logo, TITLES.scpeg24);
      y = characteristics(p, b, y, true, false);
    }
    const x0 = 36;
    const labelW = 70;
    const colW = (p.w - 72 - labelW) / 5;
    const rowH = page === 0 ? 9.5 : 12.5;
    for (let k = 0; k < 2; k += 1) {
      const r = readings[k];
      p.labelled('Date :', `rf:${r?.id ?? ''}:date`, x0, y, 160, r ? displayDate(r.date) : '');
      p.labelled('Nom de l’agent :', `rf:${r?.id ?? ''}:agent`, x0 + 180, y, p.w - 72 - 180, r?.agent ?? '');
      y += 12;
      [['U_secteur :', 'usecteur'], ['U_batt :', 'ubatt'], ['I_util :', 'iutil']].forEach(([title, key], i) => p.labelled(title, `r:${r?.id ?? ''}:${key}`, x0 + i * 176, y, 160, b.general(r, key)));
      y += 8;
      p.rect(x0, y, labelW, 22, [241, 243, 246]);
      const end = p.text('Observation', x0 + 2, y + 13, { size: 7, bold: true });
      p.call('(3)', end, y + 13, 7);
      for (let n = 1; n <= 5; n += 1) {
        const x = x0 + labelW + (n - 1) * colW;
        p.rect(x, y, colW, 22);
        const observation = b.general(r, `obs${n}`) || (n === 1 ? (r?.observations ?? '').trim() : '');
        p.field(b.general(r, `obs${n}`) || n > 1 ? `r:${r?.id ?? ''}:obs${n}` : `rf:${r?.id ?? ''}:observations`, x, y, x + colW, y + 22, observation, { size: 7 });
      }
      y += 22;
      p.rect(x0, y, labelW, 12, [241, 243, 246]);
      for (let n = 1; n <= 5; n += 1) {
        const x = x0 + labelW + (n - 1) * colW;
        p.rect(x, y, colW, 12, [241, 243, 246]);
        p.text(`Branche ${n}`, x + colW / 2, y + 8.5, { size: 7, bold: true, align: 'center' });
      }
      y += 12;
      p.rect(x0, y, labelW, 11, [241, 243, 246]);
      const head = p.text('Éléments', x0 + 2, y + 8, { size: 7, bold: true });
      p.call('(4)', head, y + 8, 7);
      for (let n = 1; n <= 5; n += 1) {
        const x = x0 + labelW + (n - 1) * colW;
        p.rect(x, y, colW, 11, [241, 243, 246]);
        p.text('U', x + colW / 2, y + 8, { size: 7, bold: true, align: 'center' });
      }
      y += 11;
      for (let e = 0; e < 12; e += 1) {
        const item = b.items[e];
        p.rect(x0, y, labelW, rowH);
        p.text(item ? item.label : String(e + 1), x0 + labelW / 2, y + rowH * 0.75, { size: 7, align: 'center' });
        for (let n = 1; n <= 5; n += 1) {
          const x = x0 + labelW + (n - 1) * colW;
          p.rect(x, y, colW, rowH);
          printedField(p, itemPath(r, item?.id, `b${n}`), x, y, x + colW, y + rowH, b.item(r, item?.id, `b${n}`));
        }
        y += rowH;
      }
      p.rect(x0, y, labelW, rowH, [241, 243, 246]);
      p.text('Moyenne', x0 + labelW / 2, y + rowH * 0.75, { size: 7, bold: true, align: 'center' });
      const context = r ? b.context(r) : {};
      for (let n = 1; n <= 5; n += 1) {
        const x = x0 + labelW + (n - 1) * colW;
        p.rect(x, y, colW, rowH);
        const mean = num(context[`@b${n}`]);
        if (mean !== undefined) p.text(fr(mean), x + colW / 2, y + rowH * 0.75, { size: 7, bold: true, align: 'center' });
      }
      y += rowH + 12;
    }
    y = notes(p, SCPEG24_NOTES, y);
    nota(p, y + 4);
    reference(p, REFERENCE.scpeg24);
  });
}

// ------------------------------------------------------------ SCP (landscape)

const SCP_SUB_ROWS: [string, string, string][] = [['U', '0’', 'u0'], ['D', '', 'd0'], ['U', '15’', 'u15'], ['U', '30’', 'u30'], ['D', '', 'd30']];

function drawScp(p: Painter, b: BatterySheet, logo: LoadedImage | null) {
  const x0 = 20;
  const widths = [40, 45, 40, 44, 13, 14, ...Array(12).fill(40.5), 41];
  widths.push(p.w - 2 * x0 - widths.reduce((a, w) => a + w, 0));
  const xs = widths.reduce<number[]>((acc, w) => [...acc, acc[acc.length - 1] + w], [x0]);
  readingPages(b.sheet).forEach((readings, page) => {
    if (page > 0) p.newPage();
    let y = 30;
    if (page === 0) {
      p.logo(logo, x0, 14, 112, 52);
      p.text(TITLES.scp[0], p.w / 2, 32, { size: 15, bold: true, face: 'head', align: 'center' });
      const end = p.text(TITLES.scp[1], p.w / 2, 50, { size: 13, bold: true, face: 'head', align: 'center' });
      p.call('(1)', end, 50, 13);
      y = 76;
      p.labelled('Région de :', 'id:region', x0, y, 200, b.ident('region'), 9);
      locationLine(p, b, x0 + 220, y, p.w - x0, '(2)');
      y += 15;
      let at = p.text('Affectation', x0, y, { size: 9, bold: true });
      at = p.call('(3)', at, y, 9);
      at = p.text(' :', at, y, { size: 9, bold: true });
      p.dotted(at + 3, 440, y + 1);
      p.field('id:affectation', at + 3, y - 9, 440, y + 2, b.ident('affectation'), { align: 'left' });
      p.labelled('Code UP :', 'id:codeUp', 460, y, 130, b.ident('codeUp'), 9);
      const classX = p.text('Classement géographique', 610, y, { size: 9, bold: true }) + 6;
      const cote = b.ident('cote').replace(/\s+/g, '');
      for (let i = 0; i < 3; i += 1) {
        p.rect(classX + i * 17, y - 12, 17, 17);
        p.field('id:cote', classX + i * 17, y - 12, classX + (i + 1) * 17, y + 5, cote[i] ?? '');
      }
      y += 16;
      p.labelled('Redresseur :', 'id:redresseur', x0, y, 250, b.ident('redresseur'));
      p.date('id:redresseurMes', p.text('mis en service le :', x0 + 262, y, { size: 8 }) + 4, y, b.ident('redresseurMes'));
      p.labelled('Batterie : nombre d’éléments :', 'id:nbElements', x0 + 440, y, 160, b.ident('nbElements'));
      p.labelled('type :', 'id:type', x0 + 610, y, p.w - 2 * x0 - 610, b.ident('type'));
      y += 13;
      const capEnd = p.labelled('capacité :', 'id:capacite', x0, y, 110, b.ident('capacite'));
      p.text('Ah', capEnd + 2, y, { size: 8 });
      let d = p.text('Densité nominale constructeur', x0 + 140, y, { size: 8 });
      d = p.call('(4)', d, y);
      d = p.text(' : 1,', d, y, { size: 8 });
      p.dotted(d + 2, d + 40, y + 1);
      p.field('id:densite', d + 2, y - 8, d + 40, y + 2, b.ident('densite').replace(/^1[.,]/, ''), { align: 'left' });
      p.date('id:batterieMes', p.text('mise en service le :', x0 + 340, y, { size: 8 }) + 4, y, b.ident('batterieMes'));
      p.date('id:rebut', p.text('Date prévisionnelle de mise au rebut (revalorisation)', x0 + 520, y, { size: 8, bold: true }) + 4, y, b.battery.rebut ?? '');
      y += 10;
    }
    const headH = 34;
    const shade: [number, number, number] = [241, 243, 246];
    const heads = ['Date', 'Tension aux bornes de la batterie (V)', 'Tension du secteur (V)', 'Intensité normale dans l’utilisation (A)'];
    heads.forEach((title, i) => {
      p.rect(xs[i], y, widths[i], headH, shade);
      const lines = p.doc.setFontSize(6).splitTextToSize(title, widths[i] - 3) as string[];
      lines.forEach((line, j) => p.text(line, xs[i] + widths[i] / 2, y + 8 + j * 7, { size: 6, bold: true, align: 'center' }));
    });
    p.rect(xs[4], y, widths[4] + widths[5], headH, shade);
    p.rect(xs[6], y, 12 * 40.5, headH / 2, shade);
    p.text('Tensions (U) et densités relatives (D) des éléments ou monoblocs en partant du pôle  +', xs[6] + 6 * 40.5, y + 11, { size: 7, bold: true, align: 'center' });
    for (let e = 0; e < 12; e += 1) {
      p.rect(xs[6 + e], y + headH / 2, 40.5, headH / 2, shade);
      p.text(String(e + 1), xs[6 + e] + 20.25, y + headH - 5, { size: 7, bold: true, align: 'center' });
    }
    for (const [i, title] of [[18, 'Nom et visa de l’agent effectuant les mesures'], [19, 'Observations']] as const) {
      p.rect(xs[i], y, widths[i], headH, shade);
      (p.doc.setFontSize(6).splitTextToSize(title, widths[i] - 3) as string[]).forEach((line, j) => p.text(line, xs[i] + widths[i] / 2, y + 8 + j * 7, { size: 6, bold: true, align: 'center' }));
    }
    y += headH;
    const perPage = page === 0 ? 5 : 6;
    const subH = page === 0 ? 9.6 : 10.5;
    for (let k = 0; k < perPage; k += 1) {
      const r = readings[k];
      const top = y;
      SCP_SUB_ROWS.forEach(([ud, instant, key], sub) => {
        const at = top + sub * subH;
        p.rect(xs[4], at, widths[4], subH);
        p.rect(xs[5], at, widths[5], subH);
        p.text(ud, xs[4] + widths[4] / 2, at + subH * 0.75, { size: 6.5, align: 'center' });
        p.text(instant, xs[5] + widths[5] / 2, at + subH * 0.75, { size: 5.5, align: 'center' });
        for (let e = 0; e < 12; e += 1) {
          const value = b.item(r, b.items[e]?.id, key);
          p.rect(xs[6 + e], at, 40.5, subH, value.shaded ? SHADE : undefined);
          printedField(p, itemPath(r, b.items[e]?.id, key), xs[6 + e], at, xs[6 + e] + 40.5, at + subH, { ...value, shaded: false });
        }
      });
      const block = subH * 5;
      for (const [i, id, value] of [
        [0, `rf:${r?.id ?? ''}:date`, r ? displayDate(r.date) : ''],
        [1, `r:${r?.id ?? ''}:ubat`, b.general(r, 'ubat')],
        [2, `r:${r?.id ?? ''}:usecteur`, b.general(r, 'usecteur')],
        [3, `r:${r?.id ?? ''}:iutil`, b.general(r, 'iutil')],
        [18, `rf:${r?.id ?? ''}:agent`, r?.agent ?? ''],
      ] as const) {
        p.rect(xs[i], top, widths[i], block);
        p.field(id, xs[i], top, xs[i] + widths[i], top + block, value);
      }
      p.rect(xs[19], top, widths[19], block);
      p.field(`rf:${r?.id ?? ''}:observations`, xs[19], top, xs[19] + widths[19], top + block, '');
      const lines = (r?.observations ?? '').trim() ? (p.doc.setFontSize(6).splitTextToSize(r!.observations.trim(), widths[19] - 4) as string[]).slice(0, 5) : [];
      lines.forEach((line, j) => p.text(line, xs[19] + 2, top + 7 + j * 8, { size: 6, color: BLUE, face: 'head', bold: true }));
      y += block;
    }
    y += 10;
    if (page === 0) notes(p, SCP_NOTES, y, x0, 7);
    else {
      p.text('NOTA :', x0, y, { size: 8, bold: true });
      p.text(NOTA[0], x0 + 34, y, { size: 7 });
      p.text(`${NOTA[1]} ${NOTA[2]}`, x0 + 34, y + 9, { size: 6.2 });
      y += 24;
      const kinds: [string, string[]][] = [['2SCPXXX', ['1', '2', '…', '12']], ['6SCPXXX', ['1', '2', '3', '4']], ['12SCPXXX', ['1', '2']], ['8SCPXXX', ['1']]];
      kinds.forEach(([name, numbers], i) => {
        const x = x0 + i * 200;
        p.text(name, x, y, { size: 7, bold: true });
        p.text('+', x, y + 14, { size: 8, bold: true });
        numbers.forEach((n, j) => {
          p.rect(x + 10 + j * 24, y + 5, 20, 12);
          p.text(n, x + 20 + j * 24, y + 14, { size: 7, align: 'center' });
        });
      });
      y += 34;
      const end = p.text('Nota important', x0, y, { size: 7.5, bold: true, underline: true });
      p.text(SCP_NOTA_IMPORTANT, end, y, { size: 7.5 });
    }
    reference(p, REFERENCE.scp);
  });
}

// ------------------------------------------------------------ discharge graphs

interface Graph {
  x: number;
  y: number;
  w: number;
  h: number;
}

function timeAxis(p: Painter, g: Graph, series: DischargeSeries): number {
  const step = series.duree <= 8 ? 1 : Math.ceil(series.duree / 8);
  const span = step * 8;
  for (let k = 0; k <= 32; k += 1) {
    const x = g.x + (k / 32) * g.w;
    p.line(x, g.y + g.h, x, g.y + g.h + (k % 4 === 0 ? 4 : 2), 0.4);
    if (k % 4 === 0) {
      p.line(x, g.y, x, g.y + g.h, 0.3, [200, 204, 210]);
      p.text(`${(k / 4) * step}h`, x, g.y + g.h + 11, { size: 6.5, align: 'center' });
    }
  }
  return span;
}

function polyline(p: Painter, points: [number, number][], color: Rgb) {
  for (let k = 1; k < points.length; k += 1) p.line(points[k - 1][0], points[k - 1][1], points[k][0], points[k][1], 1.2, color);
  for (const [x, y] of points) {
    p.doc.setFillColor(...color);
    p.doc.circle(x, y, 1.4, 'F');
  }
}

function voltageGraph(p: Painter, g: Graph, series: DischargeSeries) {
  p.rect(g.x, g.y, g.w, g.h);
  const span = timeAxis(p, g, series);
  const volts = series.points.flatMap((pt) => (pt.u !== undefined ? [pt.u] : []));
  const low = volts.length ? Math.min(...volts) : 21;
  const high = volts.length ? Math.max(...volts) : 28;
  let base = 21;
  let step = 1;
  if (low < 20.5 || high > 28.5) {
    step = Math.max(1, Math.ceil((high - low + 1) / 7));
    base = Math.floor(low - step / 2);
  }
  for (let k = 0; k < 8; k += 1) {
    const y = g.y + g.h - (k / 7) * g.h;
    p.line(g.x, y, g.x + g.w, y, 0.3, [200, 204, 210]);
    p.text(`${base + k * step} V`, g.x - 4, y + 2, { size: 6.5, align: 'right' });
  }
  const top = base + 7 * step;
  const at = (t: number, v: number): [number, number] => [g.x + (t / span) * g.w, g.y + g.h - ((v - base) / (top - base)) * g.h];
  polyline(p, series.points.filter((pt) => pt.u !== undefined).map((pt) => at(pt.t, pt.u!)), BLUE);
}

function ampHourGraph(p: Painter, g: Graph, series: DischargeSeries) {
  p.rect(g.x, g.y, g.w, g.h);
  const span = timeAxis(p, g, series);
  const highest = Math.max(0, ...series.points.flatMap((pt) => (pt.ah !== undefined ? [pt.ah] : [])));
  const c = series.capacite;
  const top = c ? Math.max(c / 2, highest) : 1.1 * Math.max(1, highest);
  const y = (ah: number) => g.y + g.h - (ah / top) * g.h;
  if (c && top === c / 2) {
    for (const d of [2, 4, 8, 16]) {
      p.line(g.x, y(c / d), g.x + g.w, y(c / d), 0.3, [200, 204, 210]);
      p.text(`C/${d}`, g.x - 4, y(c / d) + 1, { size: 7, bold: true, align: 'right' });
      p.text(fr(c / d, 0), g.x - 4, y(c / d) + 7, { size: 5, align: 'right' });
    }
  } else {
    for (let k = 0; k <= 8; k += 1) {
      p.line(g.x, y((k / 8) * top), g.x + g.w, y((k / 8) * top), 0.3, [200, 204, 210]);
      p.text(fr((k / 8) * top, 0), g.x - 4, y((k / 8) * top) + 2, { size: 6.5, align: 'right' });
    }
  }
  const pts = series.points.filter((pt) => pt.ah !== undefined);
  const at = (t: number, ah: number): [number, number] => [g.x + (t / span) * g.w, y(ah)];
  const line = pts.map((pt) => at(pt.t, pt.ah!));
  if (pts.length && pts[0].t > 0) line.unshift(at(0, 0));
  polyline(p, line, [194, 65, 12]);
  for (const pt of pts) {
    if (pt.t <= 0 || !Number.isInteger(Math.round(pt.t * 1e6) / 1e6)) continue;
    const [px, py] = at(pt.t, pt.ah!);
    p.doc.setLineDashPattern([2, 2], 0);
    p.line(px, py, px, g.y + g.h, 0.4, LEADER);
    p.line(g.x, py, px, py, 0.4, LEADER);
    p.doc.setLineDashPattern([], 0);
    p.text(fr(pt.ah!, 0), px + 2, py - 2, { size: 6 });
  }
}

function drawDecharges(p: Painter, b: BatterySheet, logo: LoadedImage | null, curveBoxes: Map<string, [number, number, number, number, number]>) {
  readingPages(b.sheet).forEach(([reading], page) => {
    if (page > 0) p.newPage();
    let y = portraitHeader(p, b, logo, TITLES.decharges);
    const series = reading ? dechargeSeries(b.sheet, reading) : dechargeSeries(b.sheet, { id: '', date: '', nature: '', agent: '', observations: '', values: {}, items: {} });
    const when = reading ? `Essai du ${displayDate(reading.date)}${reading.nature.trim() ? ` · ${reading.nature.trim()}` : ''}${reading.agent.trim() ? ` · ${reading.agent.trim()}` : ''}` : 'Essai du';
    p.text(when, 36, y, { size: 9, bold: true, color: reading ? BLUE : INK });
    if (reading) p.field(`rf:${reading.id}:date`, 36, y - 9, 300, y + 2, '');
    y += 20;
    p.text('GRAPHIQUE DE LA TENSION BATTERIE EN DÉCHARGE', p.w / 2, y, { size: 9, bold: true, face: 'head', align: 'center' });
    p.text('U batterie', 36, y + 10, { size: 7, bold: true });
    const voltage: Graph = { x: 70, y: y + 14, w: p.w - 106, h: 200 };
    voltageGraph(p, voltage, series);
    y = voltage.y + voltage.h + 28;
    p.text('GRAPHIQUE DU TAUX DE DÉCHARGE BATTERIE EN AMPÈRES HEURES CUMULÉS', p.w / 2, y, { size: 9, bold: true, face: 'head', align: 'center' });
    p.text('Débit batterie en', 36, y + 10, { size: 7, bold: true });
    p.text('Ah cumulés', 36, y + 18, { size: 7, bold: true });
    const ah: Graph = { x: 70, y: y + 24, w: p.w - 106, h: 200 };
    ampHourGraph(p, ah, series);
    if (reading) curveBoxes.set(reading.id, [p.page, voltage.x, voltage.y, ah.x + ah.w, ah.y + ah.h]);
    y = ah.y + ah.h + 24;
    const end = p.labelled('Capacité « C » totale de la batterie :', 'id:capacite', 36, y, 260, b.ident('capacite'), 8.5);
    p.text('Ah', end + 3, y, { size: 8.5 });
    y += 16;
    const amps = (n: number | undefined) => (n === undefined ? '……' : Number.isInteger(n) ? String(n) : fr(n, 1));
    p.text(`Intensité variable pendant la décharge de ${amps(series.iMin)} A à ${amps(series.iMax)} A`, 36, y, { size: 8.5 });
    y += 12;
    p.text('(1) : Rayer la mention inutile', 36, y, { size: 7 });
    y += 12;
    if (series.stop) p.text(`Arrêt de l’essai : un élément à ${fr(series.stop.umin!, 3)} V (< 1,875 V) à ${hLabel(series.stop.t)}`, 36, y, { size: 8.5, bold: true, color: [194, 65, 12] });
  });
}

/** Draws the battery sheet into the document, adding its first page when asked. */
export function drawMt476(doc: jsPDF, families: Set<string>, sheet: MaintenanceSheet, logo: LoadedImage | null, addPage: boolean, register?: FieldRegister): void {
  const b = new BatterySheet(sheet);
  const size = mt476PageSize(b.sheet.typeId);
  if (addPage) doc.addPage([size.w, size.h], size.w > size.h ? 'landscape' : 'portrait');
  const p = new Painter(doc, families, size, register);
  if (b.layout === 'scpe') drawScpe(p, b, logo);
  else if (b.layout === 'scpeg24') drawScpeg24(p, b, logo);
  else if (b.layout === 'decharges') {
    const curves = new Map<string, [number, number, number, number, number]>();
    drawDecharges(p, b, logo, curves);
    for (const [readingId, [page, x1, y1, x2, y2]] of curves) register?.(`curve:${readingId}`, page, x1, y1, x2, y2);
  } else drawScp(p, b, logo);
}

/** The boxes of a field on the drawn sheet, as fractions of its page. */
export function mt476Focus(sheet: MaintenanceSheet, path: string): PageBox[] {
  const size = mt476PageSize(sheet.typeId);
  const doc = new jsPDF({ unit: 'pt', format: [size.w, size.h], orientation: size.w > size.h ? 'landscape' : 'portrait' });
  const boxes = new Map<string, PageBox[]>();
  drawMt476(doc, new Set(), sheet, null, false, (id, page, x1, y1, x2, y2) => {
    if (!boxes.has(id)) boxes.set(id, []);
    boxes.get(id)!.push({ page, x: x1 / size.w, y: y1 / size.h, w: (x2 - x1) / size.w, h: (y2 - y1) / size.h });
  });
  const found = boxes.get(path);
  if (found) return found;
  const [kind, readingId] = path.split(':');
  if (sheet.typeId === 'decharges' && (kind === 'r' || kind === 'rf' || kind === 'i')) return boxes.get(`curve:${readingId}`) ?? [];
  return [];
}
