// DCV (vehicle fall detector) sheets: the emitters' setting bridges from the
// transmission length, the sheet drawn on its A3 landscape form (a settings
// page, then readings pages of eighteen rows), and where each field prints.

import type { jsPDF } from 'jspdf';
import {
  BRIDGE_DATE, BRIDGE_ROWS, BRIDGE_TEXT, DCV_FORM, DCV_SIZE, EQUIPMENT_COLUMNS, EQUIPMENT_ITEMS, EQUIPMENT_PARTS, EQUIPMENT_ROWS,
  HEADER, LOGO_BOX, READING_COLUMNS, READING_ROWS, type DcvFormPage,
} from './dcvForm';
import type { PageBox } from './ite';
import type { LoadedImage } from './model';
import { DCV_PAGE } from './sheetKinds';
import { byDate } from './templates';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';

export const ROWS_PER_PAGE = 18;

const BLUE: [number, number, number] = [31, 78, 160];
const RED: [number, number, number] = [192, 0, 0];
const BLACK: [number, number, number] = [0, 0, 0];
const CHECKS = new Set(['coupure1', 'coupure2', 'terre1', 'terre2', 'boutons']);
const NATURES: Record<string, string> = {
  Maintenance: 'M',
  'Maintenance corrective': 'MC',
  'Contrôle technique (KLE)': 'KLE',
  'Contrôle DPX (KLE)': 'KLE',
  'Visite de sécurité': 'VS',
};

// transmission upper limit (km) → bridges
const BRIDGES: [number, string][] = [
  [2, '1-4, 5-6, 7-8, 9-10'], [4, '1-2, 3-6, 7-8, 9-10'], [6, '1-6, 7-8, 9-10'], [8, '1-2, 3-4, 5-8, 9-10'],
  [10, '1-4, 5-8, 9-10'], [12, '1-2, 3-8, 9-10'], [14, '1-8, 9-10'], [16, '1-2, 3-4, 5-6, 7-10'], [18, '1-4, 5-6, 7-10'],
  [20, '1-2, 3-6, 7-10'], [22, '1-6, 7-10'], [24, '1-2, 3-4, 5-10'], [26, '1-4, 5-10'], [28, '1-2, 3-10'], [30, '1-10'],
];

/** Kilometres of a kilometre point "17+920" or a plain number; null when unreadable or negative. */
export function pkKm(text: string | undefined): number | null {
  const compact = (text ?? '').replace(/\s+/g, '');
  const plus = /^(\d+)\+(\d+(?:[.,]\d+)?)$/.exec(compact);
  if (plus) return Number(plus[1]) + Number(plus[2].replace(',', '.')) / 1000;
  if (!compact) return null;
  const n = Number(compact.replace(',', '.'));
  return Number.isFinite(n) && n >= 0 ? n : null;
}

/** Kilometres to the metre, French format, " km". */
export function fmtKm(km: number): string {
  return `${new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 3 }).format(Math.round(km * 1000) / 1000)} km`;
}

/** L1 (the distance from the signal box), L2 (the net's wire) and the transmission 2 × L1 + L2 / 2, in km. */
export function longueurs(sheet: MaintenanceSheet, n: 1 | 2): { l1: number | null; l2: number | null; total: number | null } {
  const id = sheet.identification ?? {};
  const here = pkKm(sheet.pk);
  const box = pkKm(id.pkPoste);
  const l1 = here !== null && box !== null ? Math.abs(here - box) : null;
  const net = (id[`dcv${n}Filet`] ?? '').trim().replace(',', '.');
  const metres = net ? Number(net) : Number.NaN;
  const l2 = Number.isFinite(metres) && metres >= 0 ? metres / 1000 : null;
  return { l1, l2, total: l1 !== null && l2 !== null ? 2 * l1 + l2 / 2 : null };
}

export const transmission = (sheet: MaintenanceSheet, n: 1 | 2) => longueurs(sheet, n).total;

/** The bridges of a transmission length; null beyond 30 km. */
export function pontsFor(km: number): string | null {
  if (km === 0) return '1-2, 3-4, 5-6, 7-8, 9-10';
  if (!(km <= 30) || km < 0) return null;
  if (km === 30) return BRIDGES[BRIDGES.length - 1][1];
  return BRIDGES.find(([limit]) => limit > km)?.[1] ?? null;
}

export function pontsCalcules(sheet: MaintenanceSheet, n: 1 | 2): string | null {
  const total = transmission(sheet, n);
  return total === null ? null : pontsFor(total);
}

/** "1-4, 5-6" printed as "1 - 4 / 5 - 6". */
export const printedBridges = (text: string) => text.split(', ').map((pair) => pair.replace('-', ' - ')).join(' / ');

const isoDate = (text: string | undefined) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text ?? '');
  return m ? `${m[3]}/${m[2]}/${m[1]}` : (text ?? '');
};

/** The line's two ends, split at the first "à" between blanks. */
function lineParts(line: string | undefined): [string, string] {
  const text = line ?? '';
  const m = /\s+à\s+/i.exec(text);
  return m ? [text.slice(0, m.index).trim(), text.slice(m.index + m[0].length).trim()] : [text.trim(), ''];
}

interface Writer {
  doc: jsPDF;
  sans: string;
  serif: string;
}

function drawForm({ doc, sans, serif }: Writer, page: DcvFormPage) {
  for (const [x, y, w, h, grey] of page.rects) {
    const c = Math.round(grey * 255);
    doc.setFillColor(c, c, c);
    doc.rect(x, y, w, h, 'F');
  }
  doc.setTextColor(0, 0, 0);
  for (const [x, y, size, face, bold, text, angle] of page.texts) {
    doc.setFont(face === 't' ? serif : sans, bold ? 'bold' : 'normal');
    doc.setFontSize(size);
    doc.text(text, x, y, angle ? { angle } : undefined);
  }
  if (page.image) doc.addImage(page.image.data, 'JPEG', page.image.x, page.image.y, page.image.w, page.image.h);
}

/** A value centred in its box, shrunk by half points down to 5 until it fits. */
function writeIn({ doc, sans }: Writer, value: string, x1: number, x2: number, y1: number, y2: number, color: [number, number, number], size: number, bold = true) {
  if (!value) return;
  doc.setFont(sans, bold ? 'bold' : 'normal');
  let s = size;
  doc.setFontSize(s);
  while (s > 5 && doc.getTextWidth(value) > x2 - x1 - 4) {
    s -= 0.5;
    doc.setFontSize(s);
  }
  doc.setTextColor(...color);
  doc.text(value, (x1 + x2) / 2, (y1 + y2) / 2 + s * 0.35, { align: 'center' });
}

/** The logo scaled into the logo box, centred, 5 points inside each edge. */
function drawLogo(doc: jsPDF, logo: LoadedImage) {
  const scale = Math.min((LOGO_BOX.w - 10) / logo.width, (LOGO_BOX.h - 10) / logo.height);
  const w = logo.width * scale;
  const h = logo.height * scale;
  const format = logo.data.startsWith('data:image/png') ? 'PNG' : 'JPEG';
  doc.addImage(logo.data, format, LOGO_BOX.x + (LOGO_BOX.w - w) / 2, LOGO_BOX.y + (LOGO_BOX.h - h) / 2, w, h);
}

function readingValue(reading: SheetReading, key: string): string {
  if (key === 'date') return isoDate(reading.date);
  if (key === 'nature') return NATURES[reading.nature] ?? reading.nature ?? '';
  if (key === 'agent') return reading.agent ?? '';
  const value = reading.values?.[key] ?? '';
  return CHECKS.has(key) ? (value === '1' ? 'X' : '') : value;
}

/** Draws the sheet: its settings page (a new A3 landscape page first when asked), then its readings pages. */
export function drawDcv(doc: jsPDF, families: Set<string>, sheet: MaintenanceSheet, logo: LoadedImage | null, addPage: boolean): void {
  const w: Writer = { doc, sans: families.has('Liberation') ? 'Liberation' : 'helvetica', serif: families.has('LiberationSerif') ? 'LiberationSerif' : 'times' };
  const id = sheet.identification ?? {};
  if (addPage) doc.addPage(DCV_PAGE, 'landscape');
  const settings = DCV_FORM.pages[0];
  drawForm(w, settings);
  const shownLogo = logo ?? settings.logo;
  if (shownLogo) drawLogo(doc, shownLogo);

  const [from, to] = lineParts(sheet.ligne);
  const [y1, y2] = HEADER.y;
  writeIn(w, from, ...HEADER.ligne, y1, y2, BLUE, 12);
  writeIn(w, to, ...HEADER.ligneA, y1, y2, BLUE, 12);
  writeIn(w, sheet.poste ?? '', ...HEADER.poste, y1, y2, BLUE, 12);
  writeIn(w, sheet.repere ?? '', ...HEADER.repere, y1, y2, BLUE, 12);
  writeIn(w, id.centre ?? '', ...HEADER.centre, y1, y2, BLUE, 12);
  const struck = id.posteCai === 'Poste' ? [713.4, 738.7] : id.posteCai === 'CAI' ? [654.3, 692.1] : null;
  if (struck) {
    doc.setDrawColor(0, 0, 0);
    doc.setLineWidth(1);
    doc.line(struck[0], 101, struck[1], 101);
  }

  for (const n of [1, 2] as const) {
    for (let k = 1; k <= 3; k += 1) {
      const row = (n - 1) * 3 + (k - 1);
      const [top, bottom] = [BRIDGE_ROWS[row], BRIDGE_ROWS[row + 1]];
      writeIn(w, isoDate(id[`ponts${n}Date${k}`]), ...BRIDGE_DATE, top, bottom, BLUE, 10);
      const entered = (id[`ponts${n}Val${k}`] ?? '').trim();
      const computed = k === 1 && !entered ? pontsCalcules(sheet, n) : null;
      writeIn(w, entered || (computed ? printedBridges(computed) : ''), ...BRIDGE_TEXT, top, bottom, BLUE, 12);
    }
    const [x1, x2] = EQUIPMENT_COLUMNS[n - 1];
    for (const part of EQUIPMENT_PARTS) {
      const rows = EQUIPMENT_ROWS[part];
      EQUIPMENT_ITEMS.forEach((item, k) => writeIn(w, id[`dcv${n}${part}${item}`] ?? '', x1, x2, rows[k], rows[k + 1], BLUE, 9.5));
    }
  }

  const readings = byDate(sheet.releves);
  const pages = Math.max(1, Math.ceil(readings.length / ROWS_PER_PAGE));
  for (let p = 0; p < pages; p += 1) {
    doc.addPage(DCV_PAGE, 'landscape');
    drawForm(w, DCV_FORM.pages[1]);
    readings.slice(p * ROWS_PER_PAGE, (p + 1) * ROWS_PER_PAGE).forEach((reading, r) => {
      const color = p === 0 && r === 0 ? RED : BLACK;
      for (const [key, x1, x2] of READING_COLUMNS) {
        const small = key === 'agent' || key === 'nature';
        writeIn(w, readingValue(reading, key), x1, x2, READING_ROWS[r], READING_ROWS[r + 1], color, small ? 9.5 : 10, key !== 'agent');
      }
    });
    if (!readings.length) {
      const [, x1, x2] = READING_COLUMNS.find(([key]) => key === 'nature')!;
      writeIn(w, 'Étalonnage', x1, x2, READING_ROWS[0], READING_ROWS[1], BLACK, 10, false);
    }
  }
}

const [PAGE_W, PAGE_H] = DCV_SIZE;
const box = (page: number, x1: number, x2: number, y1: number, y2: number): PageBox => ({
  page,
  x: x1 / PAGE_W,
  y: y1 / PAGE_H,
  w: (x2 - x1) / PAGE_W,
  h: (y2 - y1) / PAGE_H,
});
const HEADER_BOX: [number, number] = [92.5, 110.5];
const bridgeBox = (n: number, k: number, [x1, x2]: [number, number]) => box(0, x1, x2, BRIDGE_ROWS[(n - 1) * 3 + k - 1], BRIDGE_ROWS[(n - 1) * 3 + k]);

/** Where a field of the sheet prints, as fractions of the page. */
export function dcvFocus(sheet: MaintenanceSheet, path: string): PageBox[] {
  const [kind, ...rest] = path.split(':');
  const header = (slot: [number, number]) => box(0, slot[0], slot[1], ...HEADER_BOX);
  if (kind === 'h' && rest.length === 1) {
    if (rest[0] === 'ligne') return [header(HEADER.ligne), header(HEADER.ligneA)];
    if (rest[0] === 'poste' || rest[0] === 'repere') return [header(HEADER[rest[0]])];
    if (rest[0] === 'pk') return [bridgeBox(1, 1, BRIDGE_TEXT), bridgeBox(2, 1, BRIDGE_TEXT)];
    return [];
  }
  if (kind === 'id' && rest.length === 1) {
    const key = rest[0];
    if (key === 'pkPoste') return [bridgeBox(1, 1, BRIDGE_TEXT), bridgeBox(2, 1, BRIDGE_TEXT)];
    if (key === 'centre') return [header(HEADER.centre)];
    if (key === 'posteCai') return [box(0, 653.3, 739.7, ...HEADER_BOX)];
    const bridge = /^ponts([12])(Date|Val)([123])$/.exec(key);
    if (bridge) return [bridgeBox(Number(bridge[1]), Number(bridge[3]), bridge[2] === 'Date' ? BRIDGE_DATE : BRIDGE_TEXT)];
    const net = /^dcv([12])Filet$/.exec(key);
    if (net) return [bridgeBox(Number(net[1]), 1, BRIDGE_TEXT)];
    const equipment = /^dcv([12])(em|rec|rel)(Constructeur|Serie|Fab|Mes)$/.exec(key);
    if (equipment) {
      const [x1, x2] = EQUIPMENT_COLUMNS[Number(equipment[1]) - 1];
      const rows = EQUIPMENT_ROWS[equipment[2] as (typeof EQUIPMENT_PARTS)[number]];
      const k = EQUIPMENT_ITEMS.indexOf(equipment[3] as (typeof EQUIPMENT_ITEMS)[number]);
      return [box(0, x1, x2, rows[k], rows[k + 1])];
    }
    return [];
  }
  if ((kind === 'r' || kind === 'rf') && rest.length === 2) {
    const index = byDate(sheet.releves).findIndex((r) => r.id === rest[0]);
    const column = READING_COLUMNS.find(([key]) => key === rest[1]);
    if (index < 0 || !column) return [];
    const row = index % ROWS_PER_PAGE;
    return [box(1 + Math.floor(index / ROWS_PER_PAGE), column[1], column[2], READING_ROWS[row], READING_ROWS[row + 1])];
  }
  return [];
}
