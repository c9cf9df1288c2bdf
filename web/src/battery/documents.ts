// The battery PDFs with their logo: the test's, else the project company's;
// an unreadable logo is left out.

import { companiesClient } from '../api/companies';
import { type Company, type Project } from '../api/projects';
import { printPdf } from '../platform/printing';
import { PRINT_FAILED } from '../print/printPdf';
import { curvePdf, type PdfLogo } from './curvePdf';
import { dossierPdf } from './dossierPdf';
import type { Recording } from './recording';
import { stationLine, testTitle, type BatteryTest } from './testDocument';

/** A data URL as an image with its natural size (each at least 1); none when it does not load. */
export function imageFromDataUrl(dataUrl: string): Promise<PdfLogo | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve({ dataUrl, width: Math.max(1, image.naturalWidth), height: Math.max(1, image.naturalHeight) });
    image.onerror = () => resolve(null);
    image.src = dataUrl;
  });
}

export const companyLogoHash = (project: Project, companies: readonly Company[]) =>
  project.details.logoHash || companies.find((company) => company.id === project.companyId)?.logoHash || null;

async function logoOf(test: BatteryTest, project: Project, companies: readonly Company[]): Promise<PdfLogo | null> {
  const hash = test.logoHash || companyLogoHash(project, companies);
  if (!hash) return null;
  try {
    return await imageFromDataUrl(await companiesClient.logo(hash));
  } catch {
    return null;
  }
}

export async function testDossier(test: BatteryTest, project: Project, companies: readonly Company[]): Promise<Uint8Array> {
  return dossierPdf({ test, projectName: project.name, projectNumber: project.number, logo: await logoOf(test, project, companies) });
}

export async function testCurves(test: BatteryTest, recordings: Recording[], project: Project, companies: readonly Company[]): Promise<Uint8Array> {
  return curvePdf({
    recordings,
    logo: await logoOf(test, project, companies),
    projectName: project.name,
    projectNumber: project.number,
    stationLine: stationLine(test),
    title: testTitle(test),
    table: test.tableau,
    intervalMinutes: test.intervalle,
  });
}

/** Prints the test's dossier through the shell's printing; a failure is handed to `onError`. */
export async function printDossier(test: BatteryTest, project: Project, companies: readonly Company[], onError: (text: string) => void): Promise<void> {
  try {
    await printPdf(await testDossier(test, project, companies));
  } catch {
    onError(PRINT_FAILED);
  }
}
