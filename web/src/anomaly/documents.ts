// The drawing data of a sheet's PDF, gathered from the project, its company
// and its notebooks: the logo, the photos and the sender's visa. Whatever
// fails to load is left out.

import { cahierVtClient, type CahierAnswer } from '../api/cahierVt';
import type { AnomalySheet } from '../api/anomaly';
import { companiesClient } from '../api/companies';
import { type Project } from '../api/projects';
import { notebookSignatures, projectNotebooks } from './notebookData';
import { anomalySheetPdf, sheetFontFiles, type PdfImage, type SheetDrawingData } from './pdf';
import { anomalySheetPdfName } from './pdfText';

const DRAWN_AS_IS = /^data:image\/(png|jpeg|jpg);/;

/**
 * A data URL as an image the PDF can hold, with its natural size: PNG and
 * JPEG as they are, any other picture the browser decodes (WebP…) turned into
 * a JPEG; none when it does not decode.
 */
export function imageOf(data: string): Promise<PdfImage | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => {
      const width = Math.max(1, image.naturalWidth);
      const height = Math.max(1, image.naturalHeight);
      if (DRAWN_AS_IS.test(data)) return resolve({ data, width, height });
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      if (!context) return resolve(null);
      context.drawImage(image, 0, 0);
      resolve({ data: canvas.toDataURL('image/jpeg', 0.92), width, height });
    };
    image.onerror = () => resolve(null);
    image.src = data;
  });
}

const lettersOnly = (text: string) =>
  text
    .normalize('NFD')
    .replace(/[^A-Za-z]/g, '')
    .toUpperCase();

/** The notebook visa code of a name: first letter of the first word and two of the rest, else three of the first. */
export function visaCode(name: string): string {
  const [first = '', ...rest] = name.trim().split(/\s+/);
  const head = lettersOnly(first);
  const code = head.slice(0, 1) + lettersOnly(rest.join(' ')).slice(0, 2);
  return code || head.slice(0, 3);
}

export const projectLine = (project: Project) => `${project.number} · ${project.name}`;

async function logoOf(project: Project): Promise<PdfImage | null> {
  try {
    const companies = project.companyId ? await companiesClient.list() : [];
    const hash = companies.find((company) => company.id === project.companyId)?.logoHash || project.details.logoHash;
    return hash ? await imageOf(await companiesClient.logo(hash)) : null;
  } catch {
    return null;
  }
}

async function photosOf(sheet: AnomalySheet): Promise<SheetDrawingData['photos']> {
  const suffix = sheet.reserve ? ` — réserve R${sheet.reserve.reserveNumber}` : '';
  const loaded = await Promise.all(
    sheet.photos.map(async (id, k) => {
      try {
        const data = await cahierVtClient.photo(id);
        const image = data ? await imageOf(data) : null;
        return image ? { name: `Photo ${k + 1}${suffix}`, image } : null;
      } catch {
        return null;
      }
    }),
  );
  return loaded.filter((photo) => photo !== null);
}

/** The notebook signature for the visa code, the sheet's own notebook first. */
export function visaSignature(notebooks: readonly CahierAnswer[], code: string, cahierId: string | undefined): string | null {
  const ordered = [...notebooks.filter((entry) => entry.id === cahierId), ...notebooks.filter((entry) => entry.id !== cahierId)];
  for (const notebook of ordered) {
    const signature = notebookSignatures(notebook)[code];
    if (typeof signature === 'string' && signature.startsWith('data:image/')) return signature;
  }
  return null;
}

async function visaOf(project: Project, sheet: AnomalySheet): Promise<SheetDrawingData['sentVisa']> {
  if (!sheet.sent) return null;
  const code = visaCode(sheet.sent.name);
  if (!code) return null;
  try {
    const signature = visaSignature(await projectNotebooks(project.id), code, sheet.reserve?.cahierId);
    return { text: code, image: signature ? await imageOf(signature) : null };
  } catch {
    return { text: code, image: null };
  }
}

export async function sheetDrawingData(
  project: Project,
  sheet: AnomalySheet,
  { withPhotos = true } = {},
): Promise<SheetDrawingData> {
  const [logo, photos, sentVisa, fonts] = await Promise.all([logoOf(project), withPhotos ? photosOf(sheet) : [], visaOf(project, sheet), sheetFontFiles()]);
  return { logo, photos, chantier: projectLine(project), sentVisa, fonts };
}

/** A sheet's PDF and its file name. */
export async function anomalySheetFile(project: Project, sheet: AnomalySheet) {
  return { bytes: anomalySheetPdf(sheet, await sheetDrawingData(project, sheet)), name: anomalySheetPdfName(sheet, project.number) };
}
