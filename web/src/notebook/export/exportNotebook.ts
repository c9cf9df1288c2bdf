// The one routine that turns a notebook into a file or a print job: the
// review check of shared pointing, the footer, the logo and the reserve
// photos, the document built on this workstation, then saved through the
// native commands or printed.

import { cahierVtClient, collaborationClient, type CahierAnswer } from '../../api/cahierVt';
import { companiesClient } from '../../api/companies';
import { type Project } from '../../api/projects';
import { dataUrlBytes } from '../../sheets/png';
import type { Notebook } from '../model';
import { cahierWords, fullNumber, notebookTemplate } from '../words';
import type { ExportScope } from './content';
import { marketPdf, type MarketParties } from './marketPdf';
import { marketWorkbook } from './marketSheets';
import { notebookPdf, type JournalEntry, type PdfImage } from './notebookPdf';
import { notebookWorkbook, type SheetImage } from './notebookSheets';

export type ExportMode = 'print' | 'excel' | 'save';

export const REVIEW_PENDING = 'Export impossible : des pointages restent à vérifier dans Mon travail.';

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

type Point = { needsReview?: boolean; retained?: string | null };
type Target = { fiche: string; installation: string; operation: string };
type Statement = { target: Target; record: JournalEntry['record']; signature?: string | null; inheritedColumnSignature?: boolean };
type ViewEvent = { event?: { id?: string; action?: { type?: string; data?: Statement } } };
type ViewTarget = { target: Target; sheet?: string; label?: string };

const sameTarget = (a: Target, b: Target) => a.fiche === b.fiche && a.installation === b.installation && a.operation === b.operation;

/** The retained statements of the points, in the view's event order, each with where it was made. */
export function traceabilityJournal(view: Record<string, unknown>, points: Point[]): JournalEntry[] {
  const retained = new Set(points.map((point) => point.retained).filter((id): id is string => typeof id === 'string'));
  const targets = (view.targets ?? []) as ViewTarget[];
  return ((view.events ?? []) as ViewEvent[]).flatMap(({ event }) => {
    const statement = event?.action?.data;
    if (event?.action?.type !== 'statement' || !event.id || !retained.has(event.id) || !statement) return [];
    const place = targets.find((candidate) => sameTarget(candidate.target, statement.target));
    return [
      {
        fiche: statement.target.fiche,
        location: place?.sheet || statement.target.fiche,
        operation: place?.label || statement.target.operation,
        operationId: statement.target.operation,
        record: statement.record ?? {},
        signature: statement.signature ?? null,
        inherited: statement.inheritedColumnSignature === true,
      },
    ];
  });
}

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

const loadLogo = async (hash: string | null | undefined) => (hash ? loadImage(await quietly(() => companiesClient.logo(hash))) : null);

/** The client's logo and the holders' logos of a market notebook, those that load, in order. */
async function marketLogos(notebook: Notebook): Promise<MarketParties> {
  const holders = await Promise.all((notebook.header.holders ?? []).map((holder) => loadLogo(holder.logoHash)));
  return { client: await loadLogo(notebook.header.client?.logoHash), holders: holders.filter((logo): logo is PdfImage => logo !== null) };
}

/** What the user is told once a file is written; nothing for a print or a cancelled dialog. */
export function savedNotice(mode: ExportMode, path: string | null): string | null {
  if (!path || mode === 'print') return null;
  return mode === 'excel' ? `Classeur Excel enregistré : ${path}` : `PDF enregistré : ${path}`;
}

/** Builds and saves or prints the notebook; answers the notice of the file written, if any. */
export async function exportNotebook(
  entry: Pick<CahierAnswer, 'id' | 'collaboration'>,
  notebook: Notebook,
  project: Pick<Project, 'name' | 'details'>,
  options: { scope: ExportScope },
  mode: ExportMode,
): Promise<string | null> {
  let content = notebook;
  let journal: JournalEntry[] | undefined;
  if (entry.collaboration) {
    const view = await collaborationClient.get(entry.id);
    const closed = notebook.state === 'closed' || notebook.state === 'archived';
    const points = ((closed ? view.exportPoints : view.points) ?? []) as Point[];
    if (points.some((point) => point.needsReview)) throw new Error(REVIEW_PENDING);
    content = view.projected as Notebook;
    journal = traceabilityJournal(view, points);
  }
  const market = notebookTemplate(content) === 'marche';
  const parties = market ? await marketLogos(content) : null;
  const footer = exportFooter(notebook, project);
  const logo = market ? null : await loadLogo(content.header.logoHash);
  const { scope } = options;
  if (mode === 'excel') {
    const bytes = parties
      ? marketWorkbook(content, { scope, parties: { client: sheetImage(parties.client), holders: parties.holders.flatMap((holder) => sheetImage(holder) ?? []) } })
      : notebookWorkbook(content, { scope, logo: sheetImage(logo), footer });
    return savedNotice(mode, await cahierVtClient.saveExcel(entry.id, bytes, exportFileName(notebook, scope, 'xlsx')));
  }
  const photos = new Map<string, PdfImage>();
  if (!market)
    for (const reserve of content.reserves ?? [])
      for (const photo of reserve.photos ?? []) {
        const image = await loadImage(await quietly(() => cahierVtClient.photo(photo.id)));
        if (image) photos.set(photo.id, image);
      }
  const signed = await withTrimmedSignatures(content);
  const trimmedJournal = journal && (await Promise.all(journal.map(async (item) => ({ ...item, signature: item.signature && (await trimSignature(item.signature)) }))));
  const bytes = parties ? marketPdf(signed, { scope, parties }) : notebookPdf(signed, { scope, logo, photos, footer, journal: trimmedJournal });
  if (mode === 'print') {
    await cahierVtClient.print(bytes);
    return null;
  }
  return savedNotice(mode, await cahierVtClient.savePdf(entry.id, bytes, exportFileName(notebook, scope, 'pdf')));
}
