// The drawing data of a sheet's PDF, gathered from the project, its company
// and its notebooks: the logo, the photos and the sender's visa. Whatever
// fails to load is left out.

import type { CahierAnswer } from '../api/cahierVt';
import type { AnomalySheet } from '../api/anomaly';
import { projectsClient, type Company, type Project } from '../api/projects';
import { notebookPhoto, notebookSignatures, projectNotebooks } from './notebookData';
import { anomalySheetPdf, type PdfImage, type SheetDrawingData } from './pdf';
import { anomalySheetPdfName } from './pdfText';

/** A data URL as an image with its natural size; none when it does not decode. */
export function imageOf(data: string): Promise<PdfImage | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve({ data, width: Math.max(1, image.naturalWidth), height: Math.max(1, image.naturalHeight) });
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

async function logoOf(project: Project, companies: readonly Company[]): Promise<PdfImage | null> {
  const hash = companies.find((company) => company.id === project.companyId)?.logoHash || project.details.logoHash;
  if (!hash) return null;
  try {
    return await imageOf(await projectsClient.logo(hash));
  } catch {
    return null;
  }
}

async function photosOf(sheet: AnomalySheet): Promise<SheetDrawingData['photos']> {
  const suffix = sheet.reserve ? ` — réserve R${sheet.reserve.reserveNumber}` : '';
  const loaded = await Promise.all(
    sheet.photos.map(async (id, k) => {
      try {
        const data = await notebookPhoto(id);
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
  companies: readonly Company[],
  sheet: AnomalySheet,
  { withPhotos = true } = {},
): Promise<SheetDrawingData> {
  const [logo, photos, sentVisa] = await Promise.all([logoOf(project, companies), withPhotos ? photosOf(sheet) : [], visaOf(project, sheet)]);
  return { logo, photos, chantier: projectLine(project), sentVisa };
}

/** A sheet's PDF and its file name. */
export async function anomalySheetFile(project: Project, companies: readonly Company[], sheet: AnomalySheet) {
  return { bytes: anomalySheetPdf(sheet, await sheetDrawingData(project, companies, sheet)), name: anomalySheetPdfName(sheet, project.number) };
}
