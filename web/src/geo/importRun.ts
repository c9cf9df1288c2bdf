// Generating a situation from the project's documents: the input documents
// offered from the management folder, the checks before an analysis, and the
// run that reads each source in turn, merges its proposals and saves one
// revision per source so that an interruption keeps what was finished.

import type { ProjectRecord } from '../api/projects';
import { ANALYSIS_CATEGORIES, geoProposalFamily, type AnalysisCategory } from './catalogue';
import { geoDateText, geoOcrStatus, GeoAnalysisInterruptedError } from './helpers';
import type { GeoObject, GeoPlan } from './model';
import { GeoRefusal } from './planChecks';
import { parsePageList, type Inspection } from './planSources';
import { analysePlanPages } from './planReading';
import { geoProposalSummary, mergeGeoProposals, zonesToLabels } from './proposals';
import { checkGeoRegions, WHOLE_PAGE, type Region } from './reconstruction';
import { centresOf } from './situations';

/** The plan reading of one opened source. */
export type AnalysePlanPages = typeof analysePlanPages;

// Input documents ---------------------------------------------------------------------------

export const INPUT_SECTIONS = [
  { code: '200.PT', label: 'PT', title: 'Plan technique' },
  { code: '200.DEX', label: 'DEX', title: 'Documents d’exécution' },
  { code: '200.PVI', label: 'PVI', title: 'Procès-verbaux d’implantation' },
] as const;

export type ManagementVersion = {
  id: string;
  name: string;
  kind: string;
  indice?: string | null;
  date?: string | null;
  hash: string;
  textHash?: string | null;
  extract?: { collection?: { pages?: unknown; zones?: unknown } | null } | null;
};
export type ManagementItem = {
  id: string;
  document: { section: string; archived?: boolean; versions: ManagementVersion[]; group?: string | null; centre?: string | null; title: string };
};

export type OfferedDocument = {
  id: string;
  section: (typeof INPUT_SECTIONS)[number];
  title: string;
  version: ManagementVersion;
  versionLine: string;
  reading: string;
  refusal: string | null;
};
export type OfferedGroup = { key: string; name: string; count: string; own: boolean; documents: OfferedDocument[] };

const ANALYSABLE = new Set(['pdf', 'png', 'jpg', 'jpeg']);
export const NOT_ANALYSABLE = 'Format non analysable (PDF ou image attendu)';

const pageCount = (pages: unknown) => (Array.isArray(pages) ? pages.length : typeof pages === 'number' && Number.isFinite(pages) ? pages : 0);
const holdsSome = (zones: unknown) => (Array.isArray(zones) ? zones.length > 0 : typeof zones === 'object' && zones !== null && Object.keys(zones).length > 0);

export function readingState(version: ManagementVersion): string {
  const collection = version.extract?.collection;
  return geoOcrStatus({
    batchPages: collection ? pageCount(collection.pages) : null,
    withZones: collection ? holdsSome(collection.zones) : false,
    hasText: typeof version.textHash === 'string' && version.textHash !== '',
  }).text;
}

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The title without a leading section label and dash; the section's title when nothing is left. */
export function documentTitle(title: string, section: (typeof INPUT_SECTIONS)[number]): string {
  const rest = title.replace(new RegExp(`^\\s*${escaped(section.label)}\\s*[—–-]\\s*`, 'u'), '').trim();
  return rest === '' ? section.title : rest;
}

const siteName = (records: readonly ProjectRecord[], group: string | null | undefined) => {
  if (!group) return 'Sans poste';
  const name = records.find((record) => record.id === group)?.fields.name;
  return typeof name === 'string' && name.trim() !== '' ? name : 'Poste';
};

/** The input documents a situation may be generated from, grouped by site, the situation's site first. */
export function offeredInputDocuments(items: readonly ManagementItem[], plan: GeoPlan, records: readonly ProjectRecord[]): OfferedGroup[] {
  const site = plan.siteId ?? null;
  const ownCentre = plan.centre !== '' && centresOf(records, site).some((centre) => centre.name === plan.centre);
  const groups = new Map<string, OfferedGroup>();
  for (const item of items) {
    const { document } = item;
    const section = INPUT_SECTIONS.find((entry) => entry.code === document.section);
    const version = document.versions?.at(-1);
    if (!section || document.archived === true || !version) continue;
    const group = document.group ?? null;
    if (ownCentre && group === site && document.centre && document.centre !== plan.centre) continue;
    const key = group ?? '';
    if (!groups.has(key)) groups.set(key, { key, name: siteName(records, group), count: '', own: group !== null && group === site, documents: [] });
    const dated = version.date ? ` · ${geoDateText(version.date)}` : '';
    groups.get(key)!.documents.push({
      id: item.id,
      section,
      title: documentTitle(document.title, section),
      version,
      versionLine: `${version.name} · Indice ${version.indice || '?'}${dated}`,
      reading: readingState(version),
      refusal: ANALYSABLE.has(version.kind.toLowerCase()) ? null : NOT_ANALYSABLE,
    });
  }
  const order = (document: OfferedDocument) => INPUT_SECTIONS.indexOf(document.section);
  return [...groups.values()]
    .map((group) => ({ ...group, count: `${group.documents.length} document${group.documents.length > 1 ? 's' : ''}`, documents: group.documents.sort((a, b) => order(a) - order(b)) }))
    .sort((a, b) => Number(b.own) - Number(a.own));
}

export const alreadyListedText = 'Ce document est déjà dans la liste des sources.';

export function documentTakenText(pagesRead: number): string {
  return pagesRead > 0
    ? `Document repris des Données d’entrée : ${pagesRead} page(s) déjà lue(s) par l’OCR, sans nouvelle lecture. Sélectionnez les pages à analyser.`
    : 'Document repris des Données d’entrée. Aucune page lue avec ses zones : l’analyse lira les pages choisies sur ce poste.';
}

// The analysis run -----------------------------------------------------------------------

export type SourceChoice = { inspection: Inspection; pages: string; zones: Record<number, Region[]> };
export type WorkItem = { inspection: Inspection; pages: number[]; zones: Record<number, Region[]> };

/** The families ticked, with joints added when zone names are searched. */
export function searchedFamilies(ticked: ReadonlySet<AnalysisCategory>): Set<AnalysisCategory> {
  const families = new Set(ticked);
  if (families.has('zone')) families.add('joint');
  return families;
}

export const ALL_FAMILIES = (): Set<AnalysisCategory> => new Set(ANALYSIS_CATEGORIES.map((entry) => entry.value));

/** The sources to read with their checked pages and zones, or the refusal of the choice. */
export function analysisWork(choices: readonly SourceChoice[], ticked: ReadonlySet<AnalysisCategory>): WorkItem[] {
  const work = choices
    .filter((choice) => choice.pages.trim() !== '')
    .map((choice) => {
      const pages = parsePageList(choice.pages, choice.inspection.pages.length);
      return { inspection: choice.inspection, pages, zones: checkGeoRegions(pages, choice.zones) };
    });
  if (work.length === 0) throw new GeoRefusal('Sélectionnez au moins une page ou une feuille à analyser.');
  if (ticked.size === 0) throw new GeoRefusal('Sélectionnez au moins une catégorie d’objets à rechercher.');
  return work;
}

export type RunCounts = { documents: number; pages: number; proposals: number; added: number; found: GeoObject[] };

export type RunContext = {
  projectId: string;
  plan: GeoPlan;
  axis: string;
  families: ReadonlySet<AnalysisCategory>;
  signal: AbortSignal;
  analyse: AnalysePlanPages;
  /** Saves a revision; answers the saved plan (null when nothing needed saving). */
  save: (plan: GeoPlan) => Promise<GeoPlan | null>;
  progress: (text: string, done: number, total: number) => void;
  /** False once the page is gone: the run stops. */
  alive: () => boolean;
};

export const CANCELLED = 'Analyse annulée.';

const withoutRepeats = (texts: readonly string[]) => [...new Set(texts)];

/** Reads each source in turn and saves one revision per source; an interruption keeps what was saved. */
export async function runAnalysis(work: readonly WorkItem[], context: RunContext): Promise<{ plan: GeoPlan; counts: RunCounts }> {
  const counts: RunCounts = { documents: 0, pages: 0, proposals: 0, added: 0, found: [] };
  let plan = context.plan;
  const before = plan.objects.length;
  context.progress('Préparation de l’analyse…', 0, work.length);
  try {
    for (const item of work) {
      if (context.signal.aborted) throw new GeoRefusal(CANCELLED);
      const result = await context.analyse(context.projectId, item.inspection, item.pages, context.axis, WHOLE_PAGE, context.signal, context.progress, item.zones);
      if (context.signal.aborted) throw new GeoRefusal(CANCELLED);
      if (!context.alive()) return { plan, counts };
      const kept = result.objects.filter((object) => {
        const family = geoProposalFamily(object);
        return family === undefined || context.families.has(family);
      });
      const source = item.inspection.source;
      const merged = mergeGeoProposals(plan, zonesToLabels(kept));
      const next: GeoPlan = {
        ...merged,
        sources: [...merged.sources.filter((entry) => entry.id !== source.id), { ...source }],
        coverage: [...merged.coverage, ...result.coverage],
        warnings: withoutRepeats([...merged.warnings, ...result.warnings]),
      };
      plan = (await context.save(next)) ?? next;
      counts.documents += 1;
      counts.pages += item.pages.length;
      counts.proposals += kept.length;
      counts.found.push(...kept);
    }
  } catch (failure) {
    throw new GeoAnalysisInterruptedError(failure, counts.documents);
  } finally {
    counts.added = plan.objects.length - before;
  }
  return { plan, counts };
}

export function runStatus(counts: RunCounts): string {
  return `${counts.pages} page(s)/feuille(s) analysée(s) · ${counts.proposals} proposition(s) reconnue(s) · ${counts.added} nouvel(aux) objet(s) enregistré(s). ${geoProposalSummary(counts.found)}`;
}

export const NOTHING_RECOGNISED =
  'Aucun objet reconnu dans la sélection. Vos sources sont conservées : vérifiez les pages et les zones ci-dessous, puis relancez l’analyse. Aucun objet existant n’a été supprimé.';

/** The plan reading the page offers. */
export const planReading: AnalysePlanPages = analysePlanPages;
