// What the page and the editor do with a sheet's PDF: save it where the user
// chooses or print it, then mark a saved sheet without values as printed.

import type { Company, Project } from '../api/projects';
import type { Station } from '../platform/projectLoading';
import { WORK_SHEETS_CHANGED, workSheetsClient, type WorkSheetSaved } from '../api/worksheets';
import { printPdfOrRefuse } from '../platform/printing';
import { workSheetPdf } from './documents';
import { pdfFileName, referenceRows, sameInstallation, statistics, today, type Reference, type WorkSheet } from './model';

export type OpenSheet = { id: string | null; revision: number; doc: WorkSheet };

type Output = { action: 'save' | 'print'; sheet: OpenSheet; project: Project; companies: readonly Company[]; reference: Reference | null; editable: boolean };

/** Saves or prints the sheet's PDF; the notice to show and the sheet as marked printed, if it was. */
export async function outputSheet({ action, sheet, project, companies, reference, editable }: Output): Promise<{ notice?: string; marked?: WorkSheetSaved }> {
  const bytes = await workSheetPdf(sheet.doc, reference, project, companies);
  let notice: string | undefined;
  if (action === 'save') {
    const path = await workSheetsClient.saveFile(project.id, bytes, pdfFileName(sheet.doc, project.name));
    if (!path) return {};
    notice = `PDF enregistré : ${path}`;
  } else await printPdfOrRefuse(bytes);
  if (!sheet.id || !editable || sheet.doc.imprimeeLe || statistics(sheet.doc).entered > 0) return { notice };
  const marked = await workSheetsClient.save(project.id, sheet.id, sheet.revision, { ...sheet.doc, imprimeeLe: today() });
  window.dispatchEvent(new Event(WORK_SHEETS_CHANGED));
  return { notice, marked };
}

const collator = new Intl.Collator('fr', { numeric: true, sensitivity: 'base' });

/** The installations offered: the project's, with every installation of the reference, in French order. */
export function installations(stations: readonly Station[], reference: Reference | null): string[] {
  const names = stations.map((station) => station.name);
  for (const family of ['cdv', 'bsp', 'dcv'] as const)
    for (const row of referenceRows(reference, family)) {
      const name = row.poste?.trim();
      if (name && !names.some((known) => sameInstallation(known, name))) names.push(name);
    }
  return names.sort(collator.compare);
}

export const centresOf = (stations: readonly Station[], poste: string) => stations.find((station) => sameInstallation(station.name, poste))?.centres ?? [];
