// The printed forms of maintenance sheets: each distinct logo fetched once,
// the PDF of several sheets with the project title and footers, and the
// workbook files of one sheet.

import type { MaintenanceItem, MaintenanceSettings, NamedFile } from '../api/maintenance';
import { companiesClient } from '../api/companies';
import { type Project } from '../api/projects';
import type { LoadedImage } from '../sheets/model';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { projectTitle } from './screen';

export const sheetLogoHash = (sheet: MaintenanceSheet, settings: MaintenanceSettings): string | null =>
  (typeof sheet.logoHash === 'string' && sheet.logoHash) || (typeof settings.logoHash === 'string' && settings.logoHash) || null;

async function logosOf(hashes: (string | null)[]): Promise<Map<string, LoadedImage | null>> {
  const { loadImageSize } = await import('../sheets/sheetPdf');
  const logos = new Map<string, LoadedImage | null>();
  for (const hash of new Set(hashes)) {
    if (!hash) continue;
    logos.set(hash, await companiesClient.logo(hash).then(loadImageSize, () => null));
  }
  return logos;
}

const footersOf = (settings: MaintenanceSettings) => (settings.footers && typeof settings.footers === 'object' ? settings.footers : {});

export async function sheetsPdf(sheets: readonly MaintenanceSheet[], settings: MaintenanceSettings, project: Project): Promise<Uint8Array> {
  const hashes = sheets.map((sheet) => sheetLogoHash(sheet, settings));
  const logos = await logosOf(hashes);
  const { renderMaintenancePdf } = await import('../sheets/sheetPdf');
  return renderMaintenancePdf(
    sheets.map((sheet, index) => ({ sheet, logo: (hashes[index] && logos.get(hashes[index])) || null })),
    { chantier: projectTitle(project), footers: footersOf(settings) },
  );
}

export const itemsPdf = (items: readonly MaintenanceItem[], settings: MaintenanceSettings, project: Project) =>
  sheetsPdf(
    items.map((item) => item.sheet),
    settings,
    project,
  );

/** The workbook files of one sheet, named "<poste> - <title>" + each file's suffix. */
export async function sheetWorkbooks(sheet: MaintenanceSheet, baseName: string, settings: MaintenanceSettings): Promise<NamedFile[]> {
  const hash = sheetLogoHash(sheet, settings);
  const logo = hash ? ((await logosOf([hash])).get(hash) ?? null) : null;
  const { exportMaintenanceXlsx } = await import('../sheets/xlsxFiller');
  const files = await exportMaintenanceXlsx(sheet, logo, footersOf(settings));
  return files.map((file) => ({ name: `${baseName}${file.suffix}`, bytes: file.bytes }));
}
