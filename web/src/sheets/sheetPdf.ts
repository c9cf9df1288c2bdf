// Maintenance sheets drawn from their report templates into one PDF, and
// where a field of the form lands on the printed pages.

import type { jsPDF } from 'jspdf';
import { cellBoxes, drawPage, PAPER, registerFonts, type Box } from './draw';
import type { PageBox } from './ite';
import { DCV_PAGE, DCV_TYPE, isMt476, ITE_TYPE, mt476PageSize } from './sheetKinds';
import type { CellValue, LoadedImage, PageDescriptor, PictureDrawing, SheetModel } from './model';
import { addSheetPage, sheetDocument } from './pdfDocument';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { loadTemplate, TEMPLATES, type TemplateFiller } from './templates';
import { um71FocusCells } from './um71cb';
import { sheetsDocumentTitle } from '../maintenance/catalogue';
import { titledPdfBytes } from '../print/pdfInfo';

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

const isIte = (sheet: MaintenanceSheet) => sheet.typeId === ITE_TYPE;

/** Sheets of any type as one PDF: ITE sheets by the native ITE renderer, the others from their templates, joined in order. */
export async function renderMaintenancePdf(entries: SheetEntry[], options: RenderOptions = {}): Promise<Uint8Array> {
  if (!entries.some((e) => isIte(e.sheet))) return renderTemplatePdf(entries, options);
  const { iteRender, mergePdfs } = await import('./ite');
  const parts: Uint8Array[] = [];
  let pending: SheetEntry[] = [];
  const flush = async () => {
    if (pending.length) parts.push(await renderTemplatePdf(pending, options));
    pending = [];
  };
  for (const entry of entries) {
    if (!isIte(entry.sheet)) {
      pending.push(entry);
      continue;
    }
    await flush();
    parts.push(await iteRender(entry.sheet, 'pdf', entry.logo));
  }
  await flush();
  return mergePdfs(parts);
}

type Drawer = (doc: jsPDF, families: Set<string>, sheet: MaintenanceSheet, logo: LoadedImage | null, addPage: boolean) => void;

interface PlannedSheet {
  entry: SheetEntry;
  /** Model-backed pages, or a drawer of its own with its page size. */
  pages?: PlannedPage[];
  own?: { size: [number, number]; draw: Drawer };
}

async function planSheet(entry: SheetEntry): Promise<PlannedSheet> {
  const { sheet } = entry;
  if (sheet.typeId === DCV_TYPE) {
    const { drawDcv } = await import('./dcv');
    return { entry, own: { size: DCV_PAGE, draw: drawDcv } };
  }
  if (isMt476(sheet.typeId)) {
    const { drawMt476 } = await import('./mt476Pdf');
    const { w, h } = mt476PageSize(sheet.typeId);
    return { entry, own: { size: [w, h], draw: drawMt476 } };
  }
  return { entry, pages: await plan(sheet, fillerOf(sheet)!) };
}

const drawnByOwnWriter = (sheet: MaintenanceSheet) => sheet.typeId === DCV_TYPE || isMt476(sheet.typeId);

/** Sheets drawn from their templates (or their own drawers), each with its type's footer; the generic layout when one has neither. */
export async function renderTemplatePdf(entries: SheetEntry[], options: RenderOptions = {}): Promise<Uint8Array> {
  if (entries.some((e) => !fillerOf(e.sheet) && !drawnByOwnWriter(e.sheet))) {
    const { renderCataloguePdf } = await import('./cataloguePdf');
    return await renderCataloguePdf(entries, options);
  }
  const plans: PlannedSheet[] = [];
  for (const entry of entries) plans.push(await planSheet(entry));
  const firstPlan = plans.find((p) => p.own || p.pages?.length);
  const doc = sheetDocument(firstPlan?.own?.size ?? firstPlan?.pages?.[0].size ?? [PAPER[9][1], PAPER[9][0]]);
  const families = await registerFonts(doc);
  let used = false;
  for (const { entry, pages, own } of plans) {
    const firstPage = used ? doc.getNumberOfPages() + 1 : 1;
    const footer = footerText(options, entry.sheet.typeId);
    if (own) {
      // the drawer adds its own page, except on the document's first one
      own.draw(doc, families, entry.sheet, entry.logo, used);
      used = true;
    }
    for (const page of pages ?? []) {
      if (used) addSheetPage(doc, page.size);
      used = true;
      drawPlannedPage(doc, families, page, entry.logo, footer);
    }
    if (footer && firstPage <= doc.getNumberOfPages()) writeFooter(doc, families, footer, firstPage);
  }
  return titledPdfBytes(doc, sheetsDocumentTitle(entries.map((entry) => entry.sheet)));
}

function drawPlannedPage(doc: jsPDF, families: Set<string>, page: PlannedPage, logo: LoadedImage | null, footer: string) {
  drawPage(doc, families, page.model, {
    ...page.descriptor,
    ...(footer ? { reserveBottom: FOOTER_RESERVE } : {}),
    logo,
    logoSlot: (picture) => picture.src === page.slot,
  });
}

/** A sheet's pages one by one: what each page shows, as a key, and that page drawn alone as a PDF of one page, its streams left uncompressed for the preview's reader. */
export interface PagePlan {
  keys: string[];
  draw(index: number): Promise<Uint8Array>;
}

/**
 * The page plan of a sheet drawn from its template, whose pages are each the
 * same alone as in the whole document; null for the sheets drawn otherwise.
 * The keys leave the logo out: the caller tells logos apart.
 */
export async function pagePlan(entry: SheetEntry, options: RenderOptions = {}): Promise<PagePlan | null> {
  const filler = fillerOf(entry.sheet);
  if (isIte(entry.sheet) || drawnByOwnWriter(entry.sheet) || !filler) return null;
  const pages = await plan(entry.sheet, filler);
  const footer = footerText(options, entry.sheet.typeId);
  return {
    keys: pages.map((page) => JSON.stringify([page.model.source, page.descriptor, page.size, page.slot ?? null, footer])),
    async draw(index) {
      const page = pages[index];
      const doc = sheetDocument(page.size, { compress: false });
      const families = await registerFonts(doc);
      drawPlannedPage(doc, families, page, entry.logo, footer);
      if (footer) writeFooter(doc, families, footer, 1);
      return titledPdfBytes(doc, sheetsDocumentTitle([entry.sheet]));
    },
  };
}

export { pdfSafeText } from './cataloguePdf';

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

export type FocusBox = PageBox;

/** Where a field of the form lands: boxes as fractions of each page. */
export async function templateFocus(sheet: MaintenanceSheet, path: string, reserveBottom = 0): Promise<FocusBox[]> {
  if (sheet.typeId === ITE_TYPE) return (await import('./ite')).iteFocus(sheet, path);
  if (sheet.typeId === DCV_TYPE) return (await import('./dcv')).dcvFocus(sheet, path);
  if (isMt476(sheet.typeId)) return (await import('./mt476Pdf')).mt476Focus(sheet, path);
  const filler = fillerOf(sheet);
  if (filler && sheet.typeId === 'cdv-um71-cb' && path.startsWith('id:')) {
    const cells = um71FocusCells(path.slice(3));
    if (cells.length) {
      const pages = await plan(sheet, filler);
      const out: FocusBox[] = [];
      for (const { page, refs } of cells) {
        const planned = pages[page];
        if (!planned) continue;
        const [w, h] = planned.size;
        for (const box of cellBoxes(planned.model, { ...planned.descriptor, reserveBottom }, w, h, refs)) out.push({ page, x: box.x / w, y: box.y / h, w: box.w / w, h: box.h / h });
      }
      return out;
    }
  }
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
