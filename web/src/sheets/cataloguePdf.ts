// The generic layout of maintenance sheets, drawn from the sheet type
// catalogue in A4 landscape: a header band, the identification, items and
// readings tables, the notes, and a footer line on every page.

import { jsPDF } from 'jspdf';
import { displayDate, type MaintenanceSheet, type SheetReading } from '../api/sheetDocument';
import { maintenanceType, sheetsDocumentTitle, sheetTitle } from '../maintenance/catalogue';
import { fieldLimits, isOutOfLimits, limitText } from '../maintenance/checks';
import type { FieldDef as Measure, SheetType as MaintenanceType } from '../maintenance/fields';
import type { LoadedImage } from './model';
import { registerFonts } from './draw';
import { sheetDocumentOptions } from './pdfDocument';
import { titledPdfBytes } from '../print/pdfInfo';

type Rgb = [number, number, number];

const TEXT: Rgb = [28, 45, 55];
const HEADER_FILL: Rgb = [232, 239, 242];
const GROUP_FILL: Rgb = [214, 226, 231];
const SECONDARY: Rgb = [130, 145, 153];
const ALERT: Rgb = [192, 38, 58];
const MARGIN = 10;
const PAGE_W = 297;
const PAGE_H = 210;
const PT = 25.4 / 72;

export interface CatalogueEntry {
  sheet: MaintenanceSheet;
  logo: LoadedImage | null;
}

// The sans-serif family of each document: Liberation Sans once embedded.
const sansOf = new WeakMap<jsPDF, string>();

function setSans(doc: jsPDF, style: string) {
  doc.setFont(sansOf.get(doc) ?? 'helvetica', style);
}

/** Text that the standard PDF fonts can show. */
export function pdfSafeText(text: string | null | undefined): string {
  if (text === null || text === undefined) return '';
  const replaced = text
    .replace(/[Ω\u2126]/g, 'Ohm')
    .replace(/≥/g, '>=')
    .replace(/≤/g, '<=')
    .replace(/→/g, '->')
    .replace(/[\u2212\u2010-\u2013]/g, '-')
    .replace(/[\u00A0\u202F]/g, ' ');
  let out = '';
  for (const ch of replaced) {
    const code = ch.codePointAt(0)!;
    out += ch === '\n' || ch === '\t' || (code >= 0x20 && code <= 0xff) || 'Œœ—‘’‚“”„•…€'.includes(ch) ? ch : '?';
  }
  return out;
}

interface Cell {
  text: string;
  bold?: boolean;
  italic?: boolean;
  fill?: Rgb;
  color?: Rgb;
  align?: 'left' | 'center';
  span?: number;
}

interface TableStyle {
  size: number;
  padding: number;
}

/** Rows of cells over column widths, wrapped, going on to new pages below a 32 mm top margin. */
function drawTable(doc: jsPDF, top: number, widths: number[], rows: Cell[][], style: TableStyle): number {
  let y = top;
  const lineH = style.size * PT * 1.15;
  for (const row of rows) {
    const placed: { cell: Cell; x: number; w: number; lines: string[] }[] = [];
    let x = MARGIN;
    let column = 0;
    for (const cell of row) {
      const span = cell.span ?? 1;
      const w = widths.slice(column, column + span).reduce((a, b) => a + b, 0);
      setSans(doc, cell.bold ? (cell.italic ? 'bolditalic' : 'bold') : cell.italic ? 'italic' : 'normal');
      doc.setFontSize(style.size);
      const lines = doc.splitTextToSize(pdfSafeText(cell.text), Math.max(1, w - 2 * style.padding)) as string[];
      placed.push({ cell, x, w, lines });
      x += w;
      column += span;
    }
    const h = Math.max(1, ...placed.map((p) => p.lines.length)) * lineH + 2 * style.padding;
    if (y + h > PAGE_H - MARGIN && y > 32) {
      doc.addPage('a4', 'landscape');
      y = 32;
    }
    for (const { cell, x: cx, w, lines } of placed) {
      doc.setDrawColor(...SECONDARY);
      doc.setLineWidth(0.2);
      if (cell.fill) doc.setFillColor(...cell.fill);
      doc.rect(cx, y, w, h, cell.fill ? 'FD' : 'S');
      setSans(doc, cell.bold ? (cell.italic ? 'bolditalic' : 'bold') : cell.italic ? 'italic' : 'normal');
      doc.setFontSize(style.size);
      doc.setTextColor(...(cell.color ?? TEXT));
      lines.forEach((line, k) => {
        const ty = y + style.padding + lineH * (k + 0.8);
        if (cell.align === 'center') doc.text(line, cx + w / 2, ty, { align: 'center' });
        else doc.text(line, cx + style.padding, ty);
      });
    }
    y += h;
  }
  return y;
}

function drawCatalogueHeader(doc: jsPDF, type: MaintenanceType, sheet: MaintenanceSheet, logo: LoadedImage | null) {
  const left = MARGIN;
  const right = PAGE_W - MARGIN;
  doc.setDrawColor(...SECONDARY);
  doc.setLineWidth(0.3);
  doc.rect(left, 10, right - left, 18);
  doc.line(left + 50, 10, left + 50, 28);
  doc.line(right - 48, 10, right - 48, 28);
  if (logo) {
    const fit = Math.min(34 / logo.width, 12 / logo.height);
    const w = logo.width * fit;
    const h = logo.height * fit;
    try {
      doc.addImage(logo.data, 'PNG', left + (40 - w) / 2, 10 + (18 - h) / 2, w, h);
    } catch {
      // a logo that does not decode is left out
    }
  }
  doc.setTextColor(...TEXT);
  setSans(doc, 'bold');
  doc.setFontSize(12.5);
  const middle = right - 48 - (left + 50);
  const title = doc.splitTextToSize(pdfSafeText((type.titre ?? type.label).toUpperCase()), middle - 8) as string[];
  doc.text(title, left + 50 + middle / 2, 19 - 2.5 * (title.length - 1), { align: 'center' });
  setSans(doc, 'normal');
  doc.setFontSize(8.5);
  const lines = [type.symbole ? `Sy : ${type.symbole}` : '', type.referentiel ?? '', sheetTitle(sheet)].filter(Boolean).map(pdfSafeText);
  doc.text(lines, right - 24, 19 - 1.8 * (lines.length - 1), { align: 'center' });
}

const labelWithUnit = (label: string, unit?: string) => (unit ? `${label} (${unit})` : label);

function measureValue(measure: Measure, value: string | undefined): Cell {
  const text = measure.kind === 'check' ? (value === '1' ? 'X' : '') : value ?? '';
  const out = isOutOfLimits(measure, value);
  return { text, align: 'center', ...(out ? { bold: true, color: ALERT } : {}) };
}

/** A group row (when some measure has a group) above the measure labels. */
function measureHeads(first: Cell[], measures: Measure[], last: Cell[]): Cell[][] {
  const labels: Cell[] = [...first, ...measures.map((m) => ({ text: labelWithUnit(m.label, m.unit), bold: true, fill: HEADER_FILL })), ...last];
  if (!measures.some((m) => m.group)) return [labels];
  const groups: Cell[] = first.map(() => ({ text: '', fill: HEADER_FILL }));
  for (let i = 0; i < measures.length; ) {
    let j = i;
    while (j + 1 < measures.length && measures[j + 1].group === measures[i].group) j += 1;
    const name = measures[i].group ?? '';
    groups.push({ text: name, bold: true, align: 'center', fill: name ? GROUP_FILL : HEADER_FILL, span: j - i + 1 });
    i = j + 1;
  }
  groups.push(...last.map(() => ({ text: '', fill: HEADER_FILL })));
  return [groups, labels];
}

function limitsRow(first: number, measures: Measure[], last: number): Cell[][] {
  if (!measures.some((m) => limitText(fieldLimits(m)))) return [];
  const cells: Cell[] = [{ text: 'Limites', italic: true, color: SECONDARY }];
  for (let k = 1; k < first; k += 1) cells.push({ text: '' });
  cells.push(...measures.map((m) => ({ text: limitText(fieldLimits(m)), italic: true, color: SECONDARY, align: 'center' as const })));
  for (let k = 0; k < last; k += 1) cells.push({ text: '' });
  return [cells];
}

function drawCataloguePage(doc: jsPDF, entry: CatalogueEntry) {
  const { sheet, logo } = entry;
  const type = maintenanceType(sheet.typeId);
  if (!type) return;
  drawCatalogueHeader(doc, type, sheet, logo);
  const width = PAGE_W - 2 * MARGIN;
  const base: TableStyle = { size: 7.5, padding: 1.2 };
  const headCell = (text: string): Cell => ({ text, bold: true, fill: HEADER_FILL });
  // identification: three label/value pairs a row
  const pairs: [string, string][] = [['Ligne', sheet.ligne ?? ''], ['Poste', sheet.poste ?? '']];
  if (type.repere) pairs.push([type.repere.label, sheet.repere ?? '']);
  pairs.push(['Voie', sheet.voie ?? ''], ['PK', sheet.pk ?? '']);
  for (const field of type.identification) {
    const value = sheet.identification?.[field.key] ?? '';
    pairs.push([labelWithUnit(field.label, field.unit), field.kind === 'date' ? displayDate(value) : value]);
  }
  const third = width / 3;
  const pairWidths = [third * 0.42, third * 0.58, third * 0.42, third * 0.58, third * 0.42, third * 0.58];
  const idRows: Cell[][] = [];
  for (let i = 0; i < pairs.length; i += 3) {
    const row: Cell[] = [];
    for (let k = 0; k < 3; k += 1) {
      const pair = pairs[i + k];
      row.push(pair ? headCell(pair[0]) : { text: '' }, { text: pair ? pair[1] : '' });
    }
    idRows.push(row);
  }
  let y = drawTable(doc, 31, pairWidths, idRows, base);
  // items
  const items = sheet.items ?? [];
  if (type.items && type.items.fields.length && items.length) {
    const fields = type.items.fields;
    const widths = Array(fields.length + 1).fill(width / (fields.length + 1));
    const rows: Cell[][] = [[headCell(type.items.label), ...fields.map((f) => headCell(labelWithUnit(f.label, f.unit)))]];
    for (const item of items) rows.push([{ text: item.label }, ...fields.map((f) => ({ text: item.fields?.[f.key] ?? '' }))]);
    y = drawTable(doc, y + 3, widths, rows, base);
  }
  // readings
  const readings = [...(sheet.releves ?? [])].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const general = type.releve.general;
  const perItem = type.releve.item ?? [];
  if (perItem.length) {
    const widths = Array(perItem.length + 1).fill(width / (perItem.length + 1));
    const tables: (SheetReading | null)[] = readings.length ? readings : [null];
    for (const reading of tables) {
      const head = [
        `Date : ${reading ? displayDate(reading.date) : ''}`,
        `Nature : ${reading?.nature ?? ''}`,
        ...general.map((m) => `${labelWithUnit(m.label, m.unit)} : ${measureValue(m, reading?.values?.[m.key]).text}`),
        `Nom : ${reading?.agent ?? ''}`,
      ].join('     ');
      const rows: Cell[][] = [[{ text: head, fill: GROUP_FILL, span: perItem.length + 1 }]];
      rows.push(...measureHeads([headCell(type.items?.label ?? '')], perItem, []));
      rows.push(...limitsRow(1, perItem, 0));
      const itemRows = items.length ? items : [null];
      for (const item of itemRows) {
        rows.push([{ text: item?.label ?? '' }, ...perItem.map((m) => (item && reading ? measureValue(m, reading.items?.[item.id]?.[m.key]) : { text: '' }))]);
      }
      if (reading?.observations?.trim()) rows.push([{ text: `Observations : ${reading.observations}`, span: perItem.length + 1 }]);
      y = drawTable(doc, y + 3, widths, rows, base);
    }
  } else {
    const small = general.length > 16;
    const style: TableStyle = small ? { size: 6, padding: 0.8 } : base;
    const count = general.length + 4;
    const widths = Array(count).fill(width / count);
    const rows: Cell[][] = measureHeads([headCell('Date'), headCell('Nature')], general, [headCell('Observations'), headCell('Nom et visa')]);
    rows.push(...limitsRow(2, general, 2));
    if (readings.length) {
      for (const r of readings) {
        rows.push([{ text: displayDate(r.date) }, { text: r.nature ?? '' }, ...general.map((m) => measureValue(m, r.values?.[m.key])), { text: r.observations ?? '' }, { text: r.agent ?? '' }]);
      }
    } else {
      for (let k = 0; k < 6; k += 1) rows.push(Array.from({ length: count }, () => ({ text: '' })));
    }
    y = drawTable(doc, y + 3, widths, rows, style);
  }
  // notes
  setSans(doc, 'normal');
  doc.setFontSize(7.5);
  doc.setTextColor(...TEXT);
  const notes = [...(type.notes ?? []), `Observations : ${sheet.observations ?? ''}`].flatMap((note) => doc.splitTextToSize(pdfSafeText(note), width) as string[]);
  let top = y + 2;
  if (top + notes.length * 3.4 > PAGE_H - 16) {
    doc.addPage('a4', 'landscape');
    top = 10;
  }
  notes.forEach((line, k) => doc.text(line, MARGIN, top + 3.4 * (k + 1)));
}

function stampPageFooters(doc: jsPDF, chantier?: string) {
  const count = doc.getNumberOfPages();
  for (let page = 1; page <= count; page += 1) {
    doc.setPage(page);
    setSans(doc, 'normal');
    doc.setFontSize(7);
    doc.setTextColor(...SECONDARY);
    doc.text(pdfSafeText(chantier ? `Corvantile Studio · ${chantier}` : 'Corvantile Studio'), MARGIN, PAGE_H - 5);
    doc.text(`Page ${page} / ${count}`, PAGE_W - MARGIN, PAGE_H - 5, { align: 'right' });
  }
}

/** Every sheet in the generic layout; a sheet of an unknown type draws nothing. */
export async function renderCataloguePdf(entries: CatalogueEntry[], options: { chantier?: string } = {}): Promise<Uint8Array> {
  const doc = new jsPDF({ ...sheetDocumentOptions(), unit: 'mm', format: 'a4', orientation: 'landscape' });
  if ((await registerFonts(doc)).has('Liberation')) sansOf.set(doc, 'Liberation');
  let used = false;
  for (const entry of entries) {
    if (!maintenanceType(entry.sheet.typeId)) continue;
    if (used) doc.addPage('a4', 'landscape');
    used = true;
    drawCataloguePage(doc, entry);
  }
  stampPageFooters(doc, options.chantier);
  return titledPdfBytes(doc, sheetsDocumentTitle(entries.map((entry) => entry.sheet)), options.chantier);
}
