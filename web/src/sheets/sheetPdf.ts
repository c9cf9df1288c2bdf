// Maintenance sheets drawn from their report templates into one PDF, and
// where a field of the form lands on the printed pages.

import type { jsPDF } from 'jspdf';
import { cellBoxes, drawPage, PAPER, registerFonts, type Box } from './draw';
import type { CellValue, LoadedImage, PageDescriptor, PictureDrawing, SheetModel } from './model';
import { addSheetPage, sheetDocument } from './pdfDocument';
import type { MaintenanceSheet } from './sheetDocument';
import { loadTemplate, TEMPLATES, type TemplateFiller } from './templates';

export interface SheetEntry {
  sheet: MaintenanceSheet;
  logo: LoadedImage | null;
}

export interface RenderOptions {
  chantier?: string;
  footers?: Record<string, string>;
}

export const fieldMarker = 'QZXJWV';

const FOOTER_RESERVE = 24;

/** The filler of a sheet's type: lamp sheets of a DATZD light use the same filler. */
export function fillerOf(sheet: MaintenanceSheet): TemplateFiller | undefined {
  return TEMPLATES[sheet.typeId];
}

function firstPicture(model: SheetModel): PictureDrawing | undefined {
  for (const sheet of model.sheets) {
    for (const d of sheet.drawings) if (d.k === 'img') return d;
  }
  return undefined;
}

interface PlannedPage {
  model: SheetModel;
  descriptor: PageDescriptor;
  size: [number, number];
  slot?: string;
}

function pageSize(model: SheetModel, descriptor: PageDescriptor): [number, number] {
  const ws = model.sheets.find((s) => s.name === descriptor.sheet);
  if (!ws) throw new Error(`Feuille ${descriptor.sheet} absente du gabarit ${model.source}`);
  const [w, h] = PAPER[ws.page.paper] ?? PAPER[9];
  return ws.page.orientation === 'landscape' ? [h, w] : [w, h];
}

async function plan(sheet: MaintenanceSheet, filler: TemplateFiller): Promise<PlannedPage[]> {
  const own = await loadTemplate(typeof filler.file === 'string' ? filler.file : filler.file(sheet));
  const ownSlot = filler.logoSrc ?? firstPicture(own)?.src;
  const out: PlannedPage[] = [];
  for (const descriptor of filler.pages(sheet, own)) {
    const model = descriptor.template ? await loadTemplate(descriptor.template) : own;
    const slot = descriptor.template ? firstPicture(model)?.src : ownSlot;
    out.push({ model, descriptor, size: pageSize(model, descriptor), slot });
  }
  return out;
}

function footerText(options: RenderOptions, typeId: string): string {
  return (options.footers?.[typeId] ?? '').trim();
}

function writeFooter(doc: jsPDF, families: Set<string>, text: string, from: number) {
  const font = families.has('Carlito') ? 'Carlito' : 'helvetica';
  for (let page = from; page <= doc.getNumberOfPages(); page += 1) {
    doc.setPage(page);
    doc.setFont(font, 'normal');
    doc.setFontSize(11);
    doc.setTextColor(56, 118, 29);
    doc.text(text, 28, doc.internal.pageSize.getHeight() - 12);
  }
}

/** Sheets of model-backed types, each page drawn from its template. */
export async function renderTemplatePdf(entries: SheetEntry[], options: RenderOptions = {}): Promise<Uint8Array> {
  const plans: { entry: SheetEntry; pages: PlannedPage[] }[] = [];
  for (const entry of entries) {
    const filler = fillerOf(entry.sheet);
    if (!filler) throw new Error(`Type de fiche sans modèle : ${entry.sheet.typeId}`);
    plans.push({ entry, pages: await plan(entry.sheet, filler) });
  }
  const first = plans.find((p) => p.pages.length)?.pages[0];
  const doc = sheetDocument(first?.size ?? [PAPER[9][1], PAPER[9][0]]);
  const families = await registerFonts(doc);
  let used = false;
  for (const { entry, pages } of plans) {
    const firstPage = used ? doc.getNumberOfPages() + 1 : 1;
    const footer = footerText(options, entry.sheet.typeId);
    for (const page of pages) {
      if (used) addSheetPage(doc, page.size);
      used = true;
      drawPage(doc, families, page.model, {
        ...page.descriptor,
        ...(footer ? { reserveBottom: FOOTER_RESERVE } : {}),
        logo: entry.logo,
        logoSlot: (picture) => picture.src === page.slot,
      });
    }
    if (footer && pages.length) writeFooter(doc, families, footer, firstPage);
  }
  return new Uint8Array(doc.output('arraybuffer'));
}

// ------------------------------------------------------------- safe texts

const SAFE_EXTRAS = 'Œœ—‘’‚“”„•…€';

/** Text that the standard PDF fonts can show. */
export function pdfSafeText(text: string | null | undefined): string {
  if (text === null || text === undefined) return '';
  const replaced = text
    .replace(/Ω/g, 'Ohm')
    .replace(/≥/g, '>=')
    .replace(/≤/g, '<=')
    .replace(/→/g, '->')
    .replace(/[\u2212\u2011\u2013]/g, '-')
    .replace(/[\u00A0\u202F]/g, ' ');
  let out = '';
  for (const ch of replaced) {
    const code = ch.codePointAt(0)!;
    out += ch === '\n' || ch === '\t' || (code >= 0x20 && code <= 0xff) || SAFE_EXTRAS.includes(ch) ? ch : '?';
  }
  return out;
}

// ------------------------------------------------------------ field focus

/** A deep copy of the sheet with the field of the path replaced by the marker, or null. */
export function markField(sheet: MaintenanceSheet, path: string): MaintenanceSheet | null {
  const copy: MaintenanceSheet = JSON.parse(JSON.stringify(sheet));
  const [kind, ...rest] = path.split(':');
  const reading = (id: string) => copy.releves?.find((r) => r.id === id);
  switch (kind) {
    case 'h': {
      const key = rest[0] as 'ligne' | 'voie' | 'pk' | 'repere' | 'poste';
      if (!['ligne', 'voie', 'pk', 'repere', 'poste'].includes(key) || rest.length !== 1) return null;
      copy[key] = fieldMarker;
      return copy;
    }
    case 'id':
      if (rest.length !== 1) return null;
      copy.identification = { ...(copy.identification ?? {}), [rest[0]]: fieldMarker };
      return copy;
    case 'r': {
      const r = reading(rest[0]);
      if (!r || rest.length !== 2) return null;
      r.values = { ...(r.values ?? {}), [rest[1]]: fieldMarker };
      return copy;
    }
    case 'rf': {
      const r = reading(rest[0]);
      const field = rest[1];
      if (!r || rest.length !== 2) return null;
      if (field === 'date') r.date = `${r.date ?? ''}${fieldMarker}`;
      else if (field === 'agent' || field === 'observations' || field === 'nature') r[field] = fieldMarker;
      else return null;
      return copy;
    }
    case 'i': {
      const r = reading(rest[0]);
      if (!r || rest.length !== 3 || !copy.items?.some((item) => item.id === rest[1])) return null;
      r.items = { ...(r.items ?? {}), [rest[1]]: { ...(r.items?.[rest[1]] ?? {}), [rest[2]]: fieldMarker } };
      return copy;
    }
    case 'it': {
      const item = copy.items?.find((it) => it.id === rest[0]);
      if (!item || rest.length !== 2) return null;
      if (rest[1] === 'label') item.label = fieldMarker;
      else item.fields = { ...(item.fields ?? {}), [rest[1]]: fieldMarker };
      return copy;
    }
    default:
      return null;
  }
}

function plainText(value: CellValue | undefined): string {
  if (value === undefined) return '';
  if (Array.isArray(value)) return value.map((r) => r.t).join('');
  return String(value);
}

export interface FocusBox {
  page: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Where a field of the form lands: boxes as fractions of each page. */
export async function templateFocus(sheet: MaintenanceSheet, path: string, reserveBottom = 0): Promise<FocusBox[]> {
  const filler = fillerOf(sheet);
  const marked = markField(sheet, path);
  if (!filler || !marked) return [];
  const markedPages = await plan(marked, filler);
  const plainPages = path.endsWith('nature') ? await plan(sheet, filler) : [];
  const out: FocusBox[] = [];
  markedPages.forEach((page, index) => {
    const values = page.descriptor.values ?? {};
    let refs = Object.entries(values)
      .filter(([, v]) => plainText(v).toUpperCase().includes(fieldMarker))
      .map(([ref]) => ref);
    if (refs.length === 0 && path.endsWith('nature')) {
      const before = plainPages[index]?.descriptor.values ?? {};
      refs = [...new Set([...Object.keys(values), ...Object.keys(before)])].filter((ref) => plainText(values[ref]) !== plainText(before[ref]));
    }
    if (refs.length === 0) return;
    const [w, h] = page.size;
    const boxes: Box[] = cellBoxes(page.model, { ...page.descriptor, reserveBottom }, w, h, refs);
    for (const box of boxes) out.push({ page: index, x: box.x / w, y: box.y / h, w: box.w / w, h: box.h / h });
  });
  return out;
}

/** A data URL's picture with its natural size (1 when unknown), or null when it does not decode. */
export function loadImageSize(data: string): Promise<LoadedImage | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve({ data, width: image.naturalWidth || 1, height: image.naturalHeight || 1 });
    image.onerror = () => resolve(null);
    image.src = data;
  });
}
