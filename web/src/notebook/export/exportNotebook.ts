// The one routine that turns a notebook into a file or a print job: the
// review check of shared pointing, the footer, the logo and the reserve
// photos, the document built on this workstation, then saved through the
// native commands or printed.

import { cahierVtClient, collaborationClient, type CahierAnswer } from '../../api/cahierVt';
import { projectsClient, type Project } from '../../api/projects';
import { dataUrlBytes } from '../../sheets/png';
import type { Notebook } from '../model';
import { cahierWords, fullNumber, notebookTemplate } from '../words';
import type { ExportScope } from './content';
import { notebookPdf, type PdfImage } from './notebookPdf';
import { notebookWorkbook, type SheetImage } from './notebookSheets';

export type ExportMode = 'print' | 'excel' | 'save';

export const REVIEW_PENDING = 'Export impossible : des pointages restent à vérifier dans Mon travail.';
export const MARKET_UNAVAILABLE = 'L’export d’un cahier au modèle marché n’est pas encore disponible sur ce poste.';

/** " - fiche {n}" for one fiche, " - {scope}" for one piece, nothing for the whole notebook. */
export function fileNameSuffix(notebook: Notebook, scope: ExportScope): string {
  if (typeof scope === 'object') return ` - fiche ${(notebook.fiches ?? []).findIndex((fiche) => fiche.id === scope.fiche) + 1}`;
  return scope === 'all' ? '' : ` - ${scope}`;
}

/** "{cahier} {title} - {full number}{suffix}.{extension}", the characters files refuse turned into "_". */
export function exportFileName(notebook: Notebook, scope: ExportScope, extension: 'pdf' | 'xlsx'): string {
  const name = `${cahierWords(notebook).cahier} ${notebook.header.title} - ${fullNumber(notebook.header)}${fileNameSuffix(notebook, scope)}.${extension}`;
  return name.replace(/[\\/:*?"<>|]/g, '_');
}

/** The vocabulary footer for a French project, else "{project name} · {full number}". */
export function exportFooter(notebook: Notebook, project: Pick<Project, 'name' | 'details'>): string {
  const country = String((project.details as { country?: unknown } | undefined)?.country ?? '').trim().toUpperCase();
  if (!country || country === 'FR') return cahierWords(notebook).footer;
  return `${project.name} · ${fullNumber(notebook.header)}`;
}

/** An image data URL with its pixel size, or null when it does not decode. */
export function loadImage(data: string | null | undefined): Promise<PdfImage | null> {
  if (!data || !data.startsWith('data:image/')) return Promise.resolve(null);
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image.naturalWidth > 0 ? { data, width: image.naturalWidth, height: image.naturalHeight } : null);
    image.onerror = () => resolve(null);
    image.src = data;
  });
}

const quietly = async <T>(work: () => Promise<T>): Promise<T | null> => {
  try {
    return await work();
  } catch {
    return null;
  }
};

type Point = { needsReview?: boolean };

export type Box = { x: number; y: number; width: number; height: number };

/**
 * The inked area of RGBA pixels (alpha above 24, one colour below 235),
 * widened by 4 % of its larger side plus 2 pixels and kept inside the image;
 * null when nothing is inked.
 */
export function inkedBox(pixels: Uint8ClampedArray, width: number, height: number): Box | null {
  let [left, top, right, bottom] = [width, height, -1, -1];
  for (let y = 0; y < height; y += 1)
    for (let x = 0; x < width; x += 1) {
      const at = (y * width + x) * 4;
      if (pixels[at + 3] <= 24 || (pixels[at] >= 235 && pixels[at + 1] >= 235 && pixels[at + 2] >= 235)) continue;
      left = Math.min(left, x);
      right = Math.max(right, x);
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    }
  if (right < 0) return null;
  const margin = Math.round(0.04 * Math.max(right - left + 1, bottom - top + 1)) + 2;
  const x = Math.max(0, left - margin);
  const y = Math.max(0, top - margin);
  return { x, y, width: Math.min(width, right + margin + 1) - x, height: Math.min(height, bottom + margin + 1) - y };
}

const trimmed = new Map<string, Promise<string>>();

/** A signature cut to its inked area as a PNG data URL; unchanged when it has no ink or does not decode. Remembered per image. */
export function trimSignature(data: string): Promise<string> {
  let result = trimmed.get(data);
  if (!result) {
    result = (async () => {
      const element = new Image();
      element.src = data;
      await element.decode();
      const [width, height] = [element.naturalWidth, element.naturalHeight];
      const canvas = document.createElement('canvas');
      [canvas.width, canvas.height] = [width, height];
      const context = canvas.getContext('2d');
      if (!context || width === 0) return data;
      context.drawImage(element, 0, 0);
      const box = inkedBox(context.getImageData(0, 0, width, height).data, width, height);
      if (!box) return data;
      const cut = document.createElement('canvas');
      [cut.width, cut.height] = [box.width, box.height];
      cut.getContext('2d')?.drawImage(canvas, box.x, box.y, box.width, box.height, 0, 0, box.width, box.height);
      return cut.toDataURL('image/png');
    })().catch(() => data);
    trimmed.set(data, result);
  }
  return result;
}

async function withTrimmedSignatures(notebook: Notebook): Promise<Notebook> {
  if (!notebook.signatures) return notebook;
  const entries = await Promise.all(Object.entries(notebook.signatures).map(async ([visa, data]) => [visa, await trimSignature(data)] as const));
  return { ...notebook, signatures: Object.fromEntries(entries) };
}

function sheetImage(image: PdfImage | null): SheetImage | null {
  if (!image) return null;
  const data = dataUrlBytes(image.data);
  if (!data) return null;
  return { data, ext: image.data.startsWith('data:image/png') ? 'png' : 'jpeg', width: image.width, height: image.height };
}

export async function exportNotebook(
  entry: Pick<CahierAnswer, 'id' | 'collaboration'>,
  notebook: Notebook,
  project: Pick<Project, 'name' | 'details'>,
  options: { scope: ExportScope },
  mode: ExportMode,
): Promise<void> {
  let content = notebook;
  if (entry.collaboration) {
    const view = await collaborationClient.get(entry.id);
    const closed = notebook.state === 'closed' || notebook.state === 'archived';
    const points = ((closed ? view.exportPoints : view.points) ?? []) as Point[];
    if (points.some((point) => point.needsReview)) throw new Error(REVIEW_PENDING);
    content = view.projected as Notebook;
  }
  if (notebookTemplate(content) === 'marche') throw new Error(MARKET_UNAVAILABLE);
  const footer = exportFooter(notebook, project);
  const hash = content.header.logoHash;
  const logo = hash ? await loadImage(await quietly(() => projectsClient.logo(hash))) : null;
  if (mode === 'excel') {
    const bytes = notebookWorkbook(content, { scope: options.scope, logo: sheetImage(logo), footer });
    await cahierVtClient.saveExcel(entry.id, bytes, exportFileName(notebook, options.scope, 'xlsx'));
    return;
  }
  const photos = new Map<string, PdfImage>();
  for (const reserve of content.reserves ?? [])
    for (const photo of reserve.photos ?? []) {
      const image = await loadImage(await quietly(() => cahierVtClient.photo(photo.id)));
      if (image) photos.set(photo.id, image);
    }
  const bytes = notebookPdf(await withTrimmedSignatures(content), { scope: options.scope, logo, photos, footer });
  if (mode === 'print') await cahierVtClient.print(bytes);
  else await cahierVtClient.savePdf(entry.id, bytes, exportFileName(notebook, options.scope, 'pdf'));
}
