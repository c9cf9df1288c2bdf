// The sheet's PDF with what it prints beside the sheet: the logo (the
// sheet's, else the default one, as PNG; left out when unreadable), the
// project, and per equipment its frequency, message, LF and measuring points.

import { companiesClient } from '../api/companies';
import { type Company, type Project } from '../api/projects';
import { imageFromDataUrl } from '../battery/documents';
import type { PdfLogo } from '../battery/curvePdf';
import { familyOf, referenceRows, sameInstallation, type Reference, type ReferenceRow, type WorkSheet } from './model';
import { sheetPdf, type SheetPdfContext } from './sheetPdf';

/** The default printed logo: the project's, else its company's. */
export function defaultLogo(project: Project, companies: readonly Company[]): { hash: string; label: string } | null {
  if (project.details.logoHash) return { hash: project.details.logoHash, label: 'Logo du chantier' };
  const company = companies.find((entry) => entry.id === project.companyId);
  return company?.logoHash ? { hash: company.logoHash, label: company.name } : null;
}

/** The logos a sheet may print: the project's, then every company's not deleted, without duplicates. */
export function offeredLogos(project: Project, companies: readonly Company[]): Array<{ hash: string; name: string }> {
  const logos: Array<{ hash: string; name: string }> = project.details.logoHash ? [{ hash: project.details.logoHash, name: 'Logo du chantier' }] : [];
  for (const company of companies)
    if (company.logoHash && !company.deletedAt && !logos.some((logo) => logo.hash === company.logoHash)) logos.push({ hash: company.logoHash, name: company.name });
  return logos;
}

async function pngLogo(hash: string | null): Promise<PdfLogo | null> {
  if (!hash) return null;
  try {
    const image = await imageFromDataUrl(await companiesClient.logo(hash));
    if (!image) return null;
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    if (!context) return null;
    const element = new Image();
    element.src = image.dataUrl;
    await element.decode();
    context.drawImage(element, 0, 0);
    return { dataUrl: canvas.toDataURL('image/png'), width: image.width, height: image.height };
  } catch {
    return null;
  }
}

/** The reference row a sheet's equipment `name` prints from: of its installation first. */
function rowOf(rows: readonly ReferenceRow[], name: string, poste: string): ReferenceRow | undefined {
  return rows.find((row) => row.zone === name && sameInstallation(row.poste, poste)) ?? rows.find((row) => row.zone === name);
}

export function printedBeside(sheet: WorkSheet, reference: Reference | null | undefined): Pick<SheetPdfContext, 'after' | 'lf' | 'points'> {
  const family = familyOf(sheet.type);
  const rows = referenceRows(reference, family.id);
  const after: SheetPdfContext['after'] = {};
  const lf: SheetPdfContext['lf'] = {};
  const points: SheetPdfContext['points'] = {};
  for (const name of sheet.cdvs ?? []) {
    const row = rowOf(rows, name, sheet.poste);
    if (!row) continue;
    if (family.id === 'cdv' && row.frequence?.trim()) after[name] = row.frequence.trim();
    if (family.id === 'bsp' && row.message?.trim()) after[name] = `message ${row.message.trim()}`;
    if (family.id === 'cdv' && (row.lfEmission?.trim() || row.lfReception?.trim())) lf[name] = `E ${row.lfEmission?.trim() ?? ''} · R ${row.lfReception?.trim() ?? ''}`;
    if (family.id === 'bsp' && row.points) {
      const filled = Object.entries(row.points).filter(([, terminals]) => terminals?.plus?.trim() || terminals?.moins?.trim());
      if (filled.length) points[name] = Object.fromEntries(filled);
    }
  }
  return { after, lf, points };
}

export async function workSheetPdf(sheet: WorkSheet, reference: Reference | null | undefined, project: Project, companies: readonly Company[]): Promise<Uint8Array> {
  const logo = await pngLogo(sheet.logoHash || defaultLogo(project, companies)?.hash || null);
  return sheetPdf(sheet, { logo, projectName: project.name, projectNumber: project.number, ...printedBeside(sheet, reference) });
}

