// A safety document's PDF with what it prints beside the document: the logo
// (the document's, else the project company's, else the project's), the
// project, the label table of its language and, in Arabic, the fonts.

import { companiesClient } from '../api/companies';
import { type Company, type Project } from '../api/projects';
import { imageFromDataUrl } from '../battery/documents';
import { briefingPdf } from './briefingPdf';
import { safetyClient } from '../api/safety';
import { labelsFor, LABEL_TABLES, type Labels } from './labels';
import { isolationPdf } from './isolationPdf';
import { pdfFileName, rulesFileName, type Lang, type SafetyDocument } from './model';
import { noticePdf } from './noticePdf';
import type { LoadedLogo } from './pdfKit';
import { rulesPosterPdf } from './rulesPoster';

/** The logo printed when a document names none: the project company's, else the project's own. */
export function defaultLogo(project: Project, companies: readonly Company[]): { hash: string; label: string } | null {
  const company = companies.find((entry) => entry.id === project.companyId);
  if (company?.logoHash) return { hash: company.logoHash, label: company.name };
  return project.details.logoHash ? { hash: project.details.logoHash, label: 'Logo du chantier' } : null;
}

/** What the picker offers: every company logo and the project's ("Logo du chantier"). */
export function offeredLogos(project: Project, companies: readonly Company[]): Array<{ hash: string; name: string }> {
  const logos: Array<{ hash: string; name: string }> = [];
  for (const company of companies) if (company.logoHash && !company.deletedAt && !logos.some((logo) => logo.hash === company.logoHash)) logos.push({ hash: company.logoHash, name: company.name });
  if (project.details.logoHash && !logos.some((logo) => logo.hash === project.details.logoHash)) logos.push({ hash: project.details.logoHash, name: 'Logo du chantier' });
  return logos;
}

async function loadLogo(hash: string | null): Promise<LoadedLogo> {
  if (!hash) return null;
  try {
    return await imageFromDataUrl(await companiesClient.logo(hash));
  } catch {
    return null;
  }
}

export type PrintContext = { project: Project; companies: readonly Company[]; tables?: Readonly<Record<Lang, Labels>> };

export async function documentPdf(doc: SafetyDocument, { project, companies, tables = LABEL_TABLES }: PrintContext): Promise<Uint8Array> {
  const logo = await loadLogo(doc.logoHash ?? defaultLogo(project, companies)?.hash ?? null);
  const page = { logo, projectName: project.name, projectNumber: project.number };
  if (doc.kind === 'briefing') return briefingPdf(doc, labelsFor(doc.lang ?? 'fr', { briefing: doc }, tables), page);
  if (doc.kind === 'ies') return noticePdf(doc, page);
  return isolationPdf(doc, page);
}

export async function rulesPdf(lang: Lang, { project, companies, tables = LABEL_TABLES }: PrintContext): Promise<Uint8Array> {
  const logo = await loadLogo(defaultLogo(project, companies)?.hash ?? null);
  return rulesPosterPdf(lang, labelsFor(lang, 'poster', tables), { logo, projectName: project.name, projectNumber: project.number });
}

export const documentFileName = (doc: SafetyDocument, project: Project) => pdfFileName(doc, project.name);
export const rulesPdfName = (lang: Lang, project: Project) => rulesFileName(project.name, lang);

/** Saves or prints the bytes `make` gives; the notice to show, if any. */
export async function outputPdf(action: 'save' | 'print', projectId: string, make: () => Promise<Uint8Array>, fileName: string): Promise<string | undefined> {
  const bytes = await make();
  if (action === 'print') {
    await safetyClient.print(bytes);
    return undefined;
  }
  const path = await safetyClient.savePdf(projectId, bytes, fileName);
  return path ? `PDF enregistré : ${path}` : undefined;
}
