// The arithmetic of the import preview: the opened source it shows, its
// texts, the render sizes it may use, and the zones drawn on a page.

import { MAX_REGIONS, type GeoSourceDescriptor, type Region } from './reconstruction';

export type InspectionPage = { number: number; width: number; height: number; hint?: string };
export type InspectionSheet = { name: string; cells: { cell: string; text: string }[]; images: { path: string; data: string }[] };

/** The parts of an opened PDF document (PDF.js) the preview uses. */
// Written as methods so that an opened PDF.js document (the plan sources' `Inspection`) is one.
export type PreviewPdfPage = {
  getViewport(options: { scale: number }): { width: number; height: number; transform: number[] };
  render(options: { canvasContext?: CanvasRenderingContext2D; canvas: HTMLCanvasElement | null; viewport: { width: number; height: number; transform: number[] }; transform?: number[] }): { promise: Promise<unknown>; cancel: () => void };
};
export type PreviewPdf = { getPage(number: number): Promise<PreviewPdfPage> };

/** One opened geo source as the geo page hands it to the preview. */
export type GeoInspection = {
  source: GeoSourceDescriptor;
  pages: InspectionPage[];
  pdf?: PreviewPdf;
  image?: CanvasImageSource & { width: number; height: number };
  sheets?: InspectionSheet[];
  ocrPages: number[];
  dispose?: () => unknown;
};

export const MAX_RENDER_SIDE = 16_384;
export const MAX_RENDER_PIXELS = 24_000_000;
export const MAX_THUMBNAIL_PIXELS = 50_000;
export const MAX_SHARP_SIDE = 8192;
export const THUMBNAIL_WIDTH = 160;
export const MIN_PREVIEW_ZOOM = 0.5;
export const MAX_PREVIEW_ZOOM = 16;
export const MAX_SHEET_CELLS = 300;
const MIN_ZONE = 0.001;
const MIN_RESIZED_ZONE = 0.002;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The pixels per page unit for drawing a page `width` wide on screen, within the side and area limits. */
export function renderScale(page: Pick<InspectionPage, 'width' | 'height'>, targetWidth: number, maxPixels = MAX_RENDER_PIXELS, maxSide = MAX_RENDER_SIDE): number {
  if (!(page.width > 0) || !(page.height > 0) || !(targetWidth > 0)) return 0;
  const wanted = targetWidth / page.width;
  const bySide = maxSide / Math.max(page.width, page.height);
  const byArea = Math.sqrt(maxPixels / (page.width * page.height));
  return Math.min(wanted, bySide, byArea);
}

/** The zoom that shows the whole page height in the view, within 1 to 16. */
export function fitHeightZoom(page: Pick<InspectionPage, 'width' | 'height'>, viewWidth: number, viewHeight: number): number {
  const shownHeight = ((viewWidth - 16) * page.height) / page.width;
  if (!(shownHeight > 0)) return 1;
  return clamp((viewHeight - 16) / shownHeight, 1, MAX_PREVIEW_ZOOM);
}

export const opensFittedToHeight = (page: Pick<InspectionPage, 'width' | 'height'>) => page.width > 4 * page.height;

const megabytes = (size: number) => (size / (1024 * 1024)).toLocaleString('fr-FR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });

export function inspectionSummary(inspection: GeoInspection): string {
  const count = inspection.pages.length;
  const parts = [`${count} ${inspection.sheets ? 'feuilles' : 'pages'} · ${megabytes(inspection.source.size)} Mo`];
  if (inspection.source.document) parts.push(` · Données d’entrée, indice ${inspection.source.document.indice || '?'}`);
  if (inspection.ocrPages.length > 0) parts.push(` · ${inspection.ocrPages.length} page(s) déjà lue(s) par l’OCR, reprises sans nouvelle lecture`);
  return parts.join('');
}

export function selectionStatus(sheet: boolean, included: boolean, zones: number, zoneMode: boolean): string {
  const state = sheet ? 'Feuille entière sélectionnée' : !included ? 'Page exclue de l’analyse' : zones > 0 ? `${zones} zone(s) incluse(s) · le reste de la page est exclu` : 'Page entière incluse';
  return zoneMode ? `${state} · Tracez vos rectangles sur le document.` : state;
}

// Zones ------------------------------------------------------------------------------

/** The rectangle of a drag between two page fractions, or undefined when it is too small. */
export function drawnZone(x1: number, y1: number, x2: number, y2: number): Region | undefined {
  const zone: Region = [clamp(Math.min(x1, x2), 0, 1), clamp(Math.min(y1, y2), 0, 1), clamp(Math.max(x1, x2), 0, 1), clamp(Math.max(y1, y2), 0, 1)];
  return zone[2] - zone[0] >= MIN_ZONE && zone[3] - zone[1] >= MIN_ZONE ? zone : undefined;
}

export const canAddZone = (zones: readonly Region[]) => zones.length < MAX_REGIONS;

/** The zone moved by (dx, dy) page fractions, kept inside the page. */
export function movedZone(zone: Region, dx: number, dy: number): Region {
  const [width, height] = [zone[2] - zone[0], zone[3] - zone[1]];
  const left = clamp(zone[0] + dx, 0, 1 - width);
  const top = clamp(zone[1] + dy, 0, 1 - height);
  return [left, top, left + width, top + height];
}

export type Corner = 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';

/** The zone with one corner dragged to (x, y), at least 0.002 wide and high, inside the page. */
export function resizedZone(zone: Region, corner: Corner, x: number, y: number): Region {
  let [left, top, right, bottom] = zone;
  if (corner.endsWith('left')) left = clamp(x, 0, right - MIN_RESIZED_ZONE);
  else right = clamp(x, left + MIN_RESIZED_ZONE, 1);
  if (corner.startsWith('top')) top = clamp(y, 0, bottom - MIN_RESIZED_ZONE);
  else bottom = clamp(y, top + MIN_RESIZED_ZONE, 1);
  return [left, top, right, bottom];
}

/** The zone with one side typed in percent; undefined when the text is no number or leaves no room. */
export function typedZone(zone: Region, side: 0 | 1 | 2 | 3, text: string): Region | undefined {
  const value = Number(text.trim().replace(',', '.'));
  if (text.trim() === '' || !Number.isFinite(value)) return undefined;
  const changed = [...zone] as Region;
  changed[side] = clamp(value, 0, 100) / 100;
  return changed[2] - changed[0] >= MIN_ZONE && changed[3] - changed[1] >= MIN_ZONE ? changed : undefined;
}

export const KEYBOARD_ZONE: Region = [0.1, 0.1, 0.9, 0.9];

/** The first filled cells of a sheet. */
export const filledCells = (sheet: InspectionSheet) => sheet.cells.filter((cell) => cell.text.trim() !== '').slice(0, MAX_SHEET_CELLS);
