// Opening a geo source for reading: a PDF listed page by page with a hint of
// the reading that suits it, a decoded picture, or a workbook's sheets of cells
// and pictures; the typed page list; and the workbook's cells read as a track,
// joints, zones and installations.

import { geoClient } from '../api/geo';
import { readKilometrePoint } from './kilometrePoint';
import { newGeoObject, type GeoEvidence, type GeoObject } from './model';
import { GeoRefusal } from './planChecks';
import type { GeoSourceDescriptor } from './reconstruction';
import { PIPELINES } from './readingRecords';

type PdfDocument = import('pdfjs-dist/legacy/build/pdf.mjs').PDFDocumentProxy;

export type PageEntry = { number: number; width: number; height: number; rotation: number; text: number; hint: string };
export type WorkbookCell = { sheet: string; cell: string; text: string; row: number; column: number };
export type WorkbookPicture = { path: string; data: string; anchor: string };
export type WorkbookSheet = { name: string; cells: WorkbookCell[]; images: WorkbookPicture[] };
export type Inspection = {
  source: GeoSourceDescriptor;
  pdf?: PdfDocument;
  image?: HTMLImageElement;
  sheets?: WorkbookSheet[];
  pages: PageEntry[];
  ocrPages: number[];
  dispose?: () => Promise<void>;
};

export const MAX_SOURCE_PAGES = 2000;
export const MAX_PICTURE_PIXELS = 80_000_000;
export const MAX_PICTURE_SIDE = 40_000;
export const MAX_ANALYSED_PAGES = 30;
const BASE64_SLICE = 8192;

/** The stored bytes of a source, checked against the digest it was imported with. */
export async function readSourceBytes(projectId: string, id: string, expectedSha: string): Promise<Uint8Array> {
  const answer = await geoClient.source(projectId, id, expectedSha);
  return answer instanceof Uint8Array ? answer : new Uint8Array(answer);
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += BASE64_SLICE) binary += String.fromCharCode(...bytes.subarray(at, at + BASE64_SLICE));
  return btoa(binary);
}

/** Refuses a picture too large to draw, from its measured size. */
export function checkPictureSize(width: number, height: number): void {
  if (width * height > MAX_PICTURE_PIXELS || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) throw new GeoRefusal('Image trop grande (80 millions de pixels maximum).');
}

/** A picture loaded from a URL and measured before anything draws it. */
export function decodePicture(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      try {
        checkPictureSize(image.naturalWidth, image.naturalHeight);
        resolve(image);
      } catch (error) {
        reject(error);
      }
    };
    image.onerror = () => reject(new GeoRefusal('Image illisible.'));
    image.src = url;
  });
}

/** The page numbers of a typed list such as "1, 3-5", in order of first appearance. */
export function parsePageList(text: string, pageCount: number): number[] {
  const pages: number[] = [];
  for (const part of text.split(',')) {
    const match = /^(\d+)(?:\s*-\s*(\d+))?$/.exec(part.trim());
    if (!match) throw new GeoRefusal('Pages : utilisez 1, 3-5.');
    const first = Number(match[1]);
    const last = match[2] === undefined ? first : Number(match[2]);
    if (first < 1 || last < first || last > pageCount || last - first > MAX_ANALYSED_PAGES) throw new GeoRefusal('Sélectionnez au maximum 30 pages existantes.');
    for (let page = first; page <= last; page++) if (!pages.includes(page)) pages.push(page);
    if (pages.length > MAX_ANALYSED_PAGES) throw new GeoRefusal('30 pages maximum par analyse.');
  }
  return pages;
}

export function pdfPageHint(width: number, height: number, readByOcr: boolean): string {
  if (readByOcr) return `${width > height ? 'Paysage' : 'Portrait'} · déjà lue par l’OCR des Données d’entrée`;
  if (width / height > 4) return 'Schéma panoramique — OCR par tuiles';
  return width > height ? 'Paysage / schéma possible' : 'Page portrait';
}

const pictureKinds = new Set(['png', 'jpg', 'jpeg']);

/** Opens a source for reading; `listPages` false skips the page list and the documentary OCR question. */
export async function openPlanSource(projectId: string, source: GeoSourceDescriptor, listPages = true): Promise<Inspection> {
  if (source.kind === 'xlsx') {
    const parts = await geoClient.workbook(projectId, source.id, source.hash);
    const sheets = readWorkbookSheets(parts);
    const pages = sheets.map((sheet, index) => ({
      number: index + 1,
      width: 0,
      height: 0,
      rotation: 0,
      text: sheet.cells.length,
      hint: `${sheet.name} · ${sheet.cells.length} cellules · ${sheet.images.length} image(s)`,
    }));
    return { source, sheets, pages, ocrPages: [] };
  }
  if (source.kind !== 'pdf' && !pictureKinds.has(source.kind)) throw new GeoRefusal('Type de source non pris en charge.');
  const bytes = await readSourceBytes(projectId, source.id, source.hash);
  if (source.kind === 'pdf') return openPdf(projectId, source, bytes, listPages);
  const image = await decodePicture(`data:image/${source.kind === 'png' ? 'png' : 'jpeg'};base64,${bytesToBase64(bytes)}`);
  return { source, image, pages: [{ number: 1, width: image.naturalWidth, height: image.naturalHeight, rotation: 0, text: 0, hint: 'Image — reconnaissance locale' }], ocrPages: [] };
}

async function openPdf(projectId: string, source: GeoSourceDescriptor, bytes: Uint8Array, listPages: boolean): Promise<Inspection> {
  const { loadPdfLibrary, PDF_RESOURCES } = await import('../components/pdfLibrary');
  const { pdfjs } = await loadPdfLibrary();
  const loading = pdfjs.getDocument({ data: bytes, ...PDF_RESOURCES });
  const dispose = () => loading.destroy();
  try {
    const pdf = await loading.promise;
    if (pdf.numPages > MAX_SOURCE_PAGES) throw new GeoRefusal('Document limité à 2 000 pages.');
    const ocrPages = listPages && source.document ? await documentaryPagesRead(projectId, source.document) : [];
    const pages: PageEntry[] = [];
    for (let number = 1; listPages && number <= pdf.numPages; number++) {
      const page = await pdf.getPage(number);
      const viewport = page.getViewport({ scale: 1 });
      const [width, height] = [Math.round(viewport.width), Math.round(viewport.height)];
      pages.push({ number, width, height, rotation: page.rotate, text: -1, hint: pdfPageHint(width, height, ocrPages.includes(number)) });
      page.cleanup();
    }
    return { source, pdf, pages, ocrPages, dispose };
  } catch (error) {
    await dispose();
    throw error;
  }
}

/** The pages the documentary OCR already read; any failure counts as none. */
async function documentaryPagesRead(projectId: string, document: NonNullable<GeoSourceDescriptor['document']>): Promise<number[]> {
  try {
    const reply = await geoClient.documentOcr(projectId, document.id, document.versionId, null);
    return Array.isArray(reply?.read) ? reply.read.filter((page): page is number => Number.isInteger(page)) : [];
  } catch {
    return [];
  }
}

// Workbooks ----------------------------------------------------------------------------

function parseWorkbookXml(text: string): Document {
  if (/<!DOCTYPE|<!ENTITY/i.test(text)) throw new GeoRefusal('Entités XML interdites.');
  const document = new DOMParser().parseFromString(text, 'application/xml');
  if (document.getElementsByTagName('parsererror').length > 0) throw new GeoRefusal('XML du classeur invalide.');
  return document;
}

const elements = (root: Document | Element, localName: string) => Array.from(root.getElementsByTagNameNS('*', localName));
const relationshipId = (element: Element) => Array.from(element.attributes).find((attribute) => attribute.localName === 'id' || attribute.localName === 'embed')?.value ?? '';
const textsOf = (root: Element) => elements(root, 't').map((node) => node.textContent ?? '').join('');

/** A relationship target resolved against a folder; a leading "/" starts from the package root. */
export function resolvePartName(folder: string, target: string): string {
  const segments = target.startsWith('/') ? [] : folder.split('/').filter(Boolean);
  for (const segment of target.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') segments.pop();
    else segments.push(segment);
  }
  return segments.join('/');
}

function relationshipsOf(parts: Readonly<Record<string, string>>, partName: string): Map<string, string> {
  const slash = partName.lastIndexOf('/');
  const folder = slash < 0 ? '' : partName.slice(0, slash);
  const text = parts[`${folder ? `${folder}/` : ''}_rels/${partName.slice(slash + 1)}.rels`];
  const targets = new Map<string, string>();
  if (text === undefined) return targets;
  for (const relationship of elements(parseWorkbookXml(text), 'Relationship')) {
    if (relationship.getAttribute('TargetMode') === 'External') continue;
    targets.set(relationship.getAttribute('Id') ?? '', resolvePartName(folder, relationship.getAttribute('Target') ?? ''));
  }
  return targets;
}

/** "AA7" → column 27, row 7; null for anything else. */
export function cellPosition(reference: string): { row: number; column: number } | null {
  const match = /^([A-Z]{1,3})(\d{1,7})$/.exec(reference);
  if (!match) return null;
  const column = [...match[1]].reduce((sum, letter) => sum * 26 + letter.charCodeAt(0) - 64, 0);
  return { row: Number(match[2]), column };
}

/** The sheets of a workbook's parts: cells with text and embedded pictures. */
export function readWorkbookSheets(parts: Readonly<Record<string, string>>): WorkbookSheet[] {
  const workbookPart = 'xl/workbook.xml';
  const workbook = parseWorkbookXml(parts[workbookPart] ?? '');
  const shared = parts['xl/sharedStrings.xml'] === undefined ? [] : elements(parseWorkbookXml(parts['xl/sharedStrings.xml']), 'si').map(textsOf);
  const workbookTargets = relationshipsOf(parts, workbookPart);
  return elements(workbook, 'sheet').map((sheetElement) => {
    const name = sheetElement.getAttribute('name') ?? 'Feuille';
    const partName = workbookTargets.get(relationshipId(sheetElement));
    if (partName === undefined || parts[partName] === undefined) throw new GeoRefusal('Feuille du classeur introuvable.');
    const sheet = parseWorkbookXml(parts[partName]);
    const cells: WorkbookCell[] = [];
    for (const cell of elements(sheet, 'c')) {
      const reference = cell.getAttribute('r') ?? '';
      const position = cellPosition(reference);
      const value = elements(cell, 'v')[0]?.textContent ?? '';
      const type = cell.getAttribute('t');
      const text = type === 's' ? (shared[Number(value)] ?? '') : type === 'inlineStr' ? textsOf(cell) : value;
      if (position && text.trim() !== '') cells.push({ sheet: name, cell: reference, text, ...position });
    }
    const sheetTargets = relationshipsOf(parts, partName);
    const images: WorkbookPicture[] = [];
    for (const drawingElement of elements(sheet, 'drawing')) {
      const drawingName = sheetTargets.get(relationshipId(drawingElement));
      if (drawingName === undefined || parts[drawingName] === undefined) continue;
      const drawing = parseWorkbookXml(parts[drawingName]);
      const drawingTargets = relationshipsOf(parts, drawingName);
      for (const anchor of ['twoCellAnchor', 'oneCellAnchor', 'absoluteAnchor'].flatMap((local) => elements(drawing, local)))
        for (const blip of elements(anchor, 'blip')) {
          const path = drawingTargets.get(relationshipId(blip));
          if (path === undefined || parts[path] === undefined || !/\.(?:png|jpe?g)$/i.test(path)) continue;
          images.push({ path, data: `data:image/${/\.png$/i.test(path) ? 'png' : 'jpeg'};base64,${parts[path]}`, anchor: elements(anchor, 'from')[0]?.textContent ?? '' });
        }
    }
    return { name, cells, images };
  });
}

/** The proof of one workbook cell. */
export function cellEvidence(source: GeoSourceDescriptor, cell: WorkbookCell): GeoEvidence {
  return { sourceId: source.id, page: 1, sheet: cell.sheet, cell: cell.cell, box: [cell.column, cell.row, cell.column + 1, cell.row + 1], raw: cell.text, method: 'cell', confidence: null, pipeline: PIPELINES.workbook };
}

const TRACK_NAME = /^V\d+[A-Z]*$/i;
const ZONE_MENTION = /(z\d+[a-z]*)\s*\([^)]*\)\s*PK\s*(\d+[,+.]\d{3})/i;
const INSTALLATION_CELL = /^(?:(?:BSP|ACCT|ECCT)[.\s]|DCV\s*\d)/i;
const HALF_COLUMN = 10;

type Mention = { cell: WorkbookCell; label: string; kilometre: string };

/** The track, joints, zones and installations that a workbook's cells name, sheet by sheet. */
export function recogniseWorkbookSheet(source: GeoSourceDescriptor, sheets: readonly WorkbookSheet[], axis: string): GeoObject[] {
  const objects: GeoObject[] = [];
  let tracks = 0;
  let installations = 0;
  for (const sheet of sheets) {
    const proof = (cell: WorkbookCell) => cellEvidence(source, cell);
    const trackCell = sheet.cells.find((cell) => TRACK_NAME.test(cell.text.trim()));
    const mentions: Mention[] = sheet.cells.flatMap((cell) => {
      const match = ZONE_MENTION.exec(cell.text);
      return match ? [{ cell, label: match[1], kilometre: match[2] }] : [];
    });
    if (mentions.length > 0) {
      const y = 220 + 270 * tracks++;
      const track = newGeoObject('track', trackCell ? trackCell.text.trim() : sheet.name, {
        axis,
        x: 100,
        y,
        x2: 1500,
        y2: y,
        evidence: [proof(trackCell ?? mentions[0].cell)],
        warnings: ['Voie extraite de la feuille ; rattachement à confirmer.'],
      });
      const groups = new Map<string, Mention[]>();
      for (const mention of mentions) {
        const key = `${mention.cell.row}:${mention.cell.column < HALF_COLUMN ? 'gauche' : 'droite'}`;
        (groups.get(key) ?? groups.set(key, []).get(key)!).push(mention);
      }
      const joints = [...groups.values()].map((group, index) => {
        const x = 180 + 150 * index;
        return newGeoObject('joint', group.map((mention) => mention.label).join(' / '), {
          axis,
          trackId: track.id,
          x,
          y,
          x2: x,
          y2: y,
          pk: group[0].kilometre,
          pkMetres: readKilometrePoint(group[0].kilometre).metres,
          evidence: group.map((mention) => proof(mention.cell)),
          warnings: [group.length === 1 ? 'Une seule zone identifiée à cette limite.' : 'Limite commune proposée depuis les cellules adjacentes.'],
        });
      });
      const zones: GeoObject[] = [];
      const labels = [...new Map(mentions.map((mention) => [mention.label.toLowerCase(), mention])).values()];
      for (const { label, cell: firstCell } of labels) {
        const prefix = `${label.toLowerCase()} `;
        const limits = joints.filter((joint) => joint.evidence.some((entry) => (entry.raw ?? '').toLowerCase().startsWith(prefix)));
        if (limits.length === 0) continue;
        const single = limits.length === 1;
        const [x, x2] = single ? (firstCell.column === 1 || firstCell.column === HALF_COLUMN ? [limits[0].x - 110, limits[0].x] : [limits[0].x, limits[0].x + 110]) : [limits[0].x, limits[limits.length - 1].x];
        zones.push(
          newGeoObject('zone', label, {
            axis,
            trackId: track.id,
            x,
            y,
            x2,
            y2: y,
            ...(single ? {} : { from: limits[0].id, to: limits[limits.length - 1].id }),
            evidence: mentions.filter((mention) => mention.label.toLowerCase() === label.toLowerCase()).map((mention) => proof(mention.cell)),
            warnings: single ? ['Limite extérieure non établie.'] : [],
          }),
        );
      }
      track.x2 = Math.max(1500, ...joints.map((joint) => joint.x + 150));
      objects.push(track, ...joints, ...zones);
    }
    const perimeter = sheet.cells.filter((cell) => cell.row <= 2 && /SEI|CAI/i.test(cell.text)).map((cell) => `Périmètre de feuille : ${cell.text}`);
    for (const cell of sheet.cells) {
      const text = cell.text.trim();
      if (!INSTALLATION_CELL.test(text)) continue;
      objects.push(
        newGeoObject(/^DCV/i.test(text) ? 'dcv' : 'bsp', text, {
          axis,
          x: 160 + 165 * (installations++ % 8),
          y: 100,
          evidence: [proof(cell)],
          warnings: ['PK et voie non établis par cette cellule.', ...perimeter],
        }),
      );
    }
  }
  return objects;
}
