// The search of one project's private documents from the assistant's second
// tab: the source families with their commands, the batched preparation, the
// merged search over the family's sources (management passages included), the
// access check after each action, and the texts each found item shows.

import { iteDocumentsClient } from '../api/ite';
import { projectDocumentsClient } from '../api/projectDocuments';
import { projectKnowledgeClient } from '../api/projectKnowledge';
import { projectsClient } from '../api/projects';
import { errorText } from '../api/errorText';
import { proofMethodLabel } from '../geo/helpers';
import type { GeoPlan } from '../geo/model';
import { managementClient, type SearchPassage } from '../api/management';
import { INTERRUPTED as PAGES_INTERRUPTED, RECOGNITION_TOO_LONG, TOO_DENSE, TOO_MANY_TILES } from '../projectKnowledge/pagePreparation';

export type Family = 'local' | 'archives' | 'versions' | 'remote';

type Batch = { done?: boolean; remaining?: number };
type Answer = { items?: unknown[]; totalArchives?: number; indexedArchives?: number; partial?: boolean; limitations?: string[] };
type DocumentsAnswer = Answer & { examinedPages?: number; knownPages?: number; unpreparedSources?: number };

export type ChantierDocument = { documentId: string; versionId: string; indice: string | null; poste: string | null };

export type FoundItem = {
  id: string;
  documentNumber?: string | null;
  revision?: number | null;
  createdAt?: string | null;
  text?: string;
  locator?: string;
  sourceSha?: string;
  extractionSha?: string;
  page?: number;
  blockIndex?: number;
  chantierDocument?: ChantierDocument;
  privateSourceId?: string;
  geoPlanId?: string;
  geoObjectId?: string | null;
  decision?: string | null;
  versionId?: string;
  sourceKind?: string;
  artifactId?: string;
  availability: 'online' | 'local';
};

export type ItemKind = 'management' | 'private' | 'plan' | 'version' | 'archive';

export type PageCoverage = { examined: number; known: number; unpreparedSources: number };

export type SearchResult = {
  items: FoundItem[];
  totalArchives: number;
  indexedArchives: number;
  partial: boolean;
  limitations: string[];
  pageCoverage?: PageCoverage;
};

export const documentSearchCalls = {
  ...projectKnowledgeClient,
  projects: projectsClient.list,
  plan: (projectId: string, item: FoundItem) =>
    (item.availability === 'online'
      ? projectKnowledgeClient.remoteGeo(projectId, 'geo_plan', undefined, item.geoPlanId, item.sourceSha)
      : projectKnowledgeClient.geo(projectId, 'plan', undefined, item.geoPlanId, item.sourceSha)) as Promise<GeoPlan>,
  version: (projectId: string, item: FoundItem) =>
    (item.availability === 'online'
      ? projectKnowledgeClient.remote(projectId, 'version', undefined, item.versionId)
      : projectKnowledgeClient.records(projectId, 'version', undefined, item.versionId)) as Promise<FrozenVersion>,
  searchPlans: (projectId: string, query: string, online: boolean) =>
    online ? projectKnowledgeClient.remoteGeo(projectId, 'geo_search', query) : projectKnowledgeClient.geo(projectId, 'search', query),
  searchPages: projectDocumentsClient.search,
  pageProof: (projectId: string, item: FoundItem) =>
    projectDocumentsClient.proof(projectId, { sourceId: item.privateSourceId, sourceSha: item.sourceSha, extractionSha: item.extractionSha, page: item.page, blockIndex: item.blockIndex }),
  searchManagement: managementClient.search,
  managementList: managementClient.list,
  readSheet: iteDocumentsClient.read,
};

export type VersionLink = { id: string; kind: string; locator: string; record?: { fields?: Record<string, unknown> }; status?: string };

export type FrozenVersion = {
  limitations?: string[];
  links?: VersionLink[];
  pipeline?: string;
  sourceSha?: string;
  versionId?: string;
  state?: {
    authorName?: string;
    revision?: number;
    payload?: { data?: { inputs?: Record<string, unknown>; result?: unknown; title?: string; version?: { createdAt?: string; id?: string } } };
  };
};

export const FAMILIES: { id: Family; label: string; description: string; coverage: string }[] = [
  {
    id: 'local',
    label: 'Documents disponibles sur ce poste',
    description: 'Fiches, PDF et repères des plans présents sur ce poste. Les versions restent distinguées ; aucun transfert automatique.',
    coverage: 'sources locales (fiches, archives et plans comptés séparément)',
  },
  { id: 'archives', label: 'PDF archivés présents sur ce poste', description: 'Lecture hors ligne des PDF archivés présents sur ce poste.', coverage: 'fiches archivées' },
  {
    id: 'versions',
    label: 'Fiches enregistrées sur ce poste',
    description: 'Lecture hors ligne des champs des versions figées présentes sur ce poste, y compris reçues par synchronisation.',
    coverage: 'versions figées locales',
  },
  {
    id: 'remote',
    label: 'Fiches et plans partagés sur le serveur',
    description: 'Lecture en ligne des données métier déjà partagées. Aucun PDF ou champ local supplémentaire n’est envoyé.',
    coverage: 'sources synchronisées (fiches et plans comptés séparément)',
  },
];

export const MAX_QUERY = 200;
export const MAX_BATCHES = 100;
/** The longest delay a browser timer keeps. */
export const LONGEST_TIMER = 2_147_483_647;

export const EXPIRED = 'Autorisation expirée : synchronisez ce chantier.';
export const EXPIRY_REACHED = 'Autorisation locale arrivée à échéance. Synchronisez avant de consulter ce chantier.';
export const ACCESS_WITHDRAWN = 'L’accès à ce chantier a été retiré ou doit être actualisé. Les données sont conservées.';
export const WATCH_FAILED = 'Surveillance des autorisations indisponible : rechargez cette vue avant consultation.';
export const SOURCE_DONE = 'Préparation terminée pour cette source.';
export const PAUSED = 'Préparation en pause après 100 lots. Reprenez pour traiter les documents manquants.';
export const SOURCES_READY = 'Les sources sélectionnées sont prêtes pour la recherche. Aucun document n’a été téléversé.';
export const INTERRUPTED = 'Traitement interrompu après le lot en cours. Les lots terminés restent disponibles ; vous pouvez reprendre la préparation.';
export const MANAGEMENT_LIMITATION = 'Documents du chantier : texte lu par OCR Mistral, à vérifier sur le PDF d’origine.';
export const DOCUMENT_REMOVED = 'Document retiré du chantier. Relancez la recherche.';
export const OBJECT_MISSING = 'Objet absent du plan courant. Relancez la recherche.';
export const SOURCE_UNAVAILABLE = 'Source indisponible';

export const remainingText = (remaining: number) => `${remaining} documents restent à préparer. Les lots terminés sont conservés.`;

/** The preparation commands of a family, in order. */
export function preparations(family: Family): ((projectId: string) => Promise<unknown>)[] {
  const client = documentSearchCalls;
  const versions = (projectId: string) => client.records(projectId, 'prepare');
  if (family === 'local') return [versions, client.prepareArchives];
  if (family === 'archives') return [client.prepareArchives];
  if (family === 'versions') return [versions];
  return [(projectId) => client.remote(projectId, 'prepare')];
}

/**
 * Calls each preparation command until it says it is done, at most 100 times
 * each, telling every batch; false when a command paused or the run stopped.
 */
export async function prepareBatches(family: Family, projectId: string, say: (text: string) => void, current: () => boolean): Promise<boolean> {
  for (const prepare of preparations(family))
    for (let call = 1; ; call += 1) {
      const batch = ((await prepare(projectId)) ?? {}) as Batch;
      if (!current()) return false;
      if (batch.done === true) {
        say(SOURCE_DONE);
        break;
      }
      say(remainingText(Number(batch.remaining ?? 0)));
      if (call === MAX_BATCHES) {
        say(PAUSED);
        return false;
      }
    }
  return true;
}

const emptyResult = (): SearchResult => ({ items: [], totalArchives: 0, indexedArchives: 0, partial: false, limitations: [] });

/** One source's answer added to the result; its limitations kept once when it has archives or is partial. */
export function mergeAnswer(result: SearchResult, answer: unknown, availability: FoundItem['availability']): SearchResult {
  const given = (answer ?? {}) as Answer;
  const total = Number(given.totalArchives ?? 0);
  const partial = given.partial === true;
  const items = (Array.isArray(given.items) ? given.items : []).map((item) => ({ ...(item as object), availability }) as FoundItem);
  const limitations =
    total > 0 || partial
      ? [...result.limitations, ...(given.limitations ?? []).filter((text, index, all) => !result.limitations.includes(text) && all.indexOf(text) === index)]
      : result.limitations;
  return {
    ...result,
    items: [...result.items, ...items],
    totalArchives: result.totalArchives + total,
    indexedArchives: result.indexedArchives + Number(given.indexedArchives ?? 0),
    partial: result.partial || partial,
    limitations,
  };
}

/** A management passage as a found item of kind management document. */
export function managementItem(passage: SearchPassage): FoundItem {
  return {
    id: `doc:${passage.id}`,
    page: passage.page,
    chantierDocument: { documentId: passage.documentId, versionId: passage.versionId, indice: passage.indice, poste: passage.poste },
    text: passage.text,
    documentNumber: passage.title,
    revision: passage.revision,
    createdAt: passage.uploadedAt,
    sourceSha: passage.sourceSha,
    extractionSha: passage.extractionSha,
    locator: `page ${passage.page}`,
    availability: 'local',
  };
}

/** The family's sources asked in order and merged into one result; an abandoned search asks nothing more. */
export async function searchFamily(family: Family, projectId: string, query: string, current: () => boolean): Promise<SearchResult> {
  const client = documentSearchCalls;
  const availability = family === 'remote' ? 'online' : 'local';
  const asked: (() => Promise<unknown>)[] =
    family === 'local'
      ? [() => client.records(projectId, 'search', query), () => client.searchArchives(projectId, query)]
      : family === 'archives'
        ? [() => client.searchArchives(projectId, query)]
        : family === 'versions'
          ? [() => client.records(projectId, 'search', query)]
          : [() => client.remote(projectId, 'search', query)];
  let result = emptyResult();
  for (const ask of asked) {
    result = mergeAnswer(result, await ask(), availability);
    if (!current()) return result;
  }
  if (family === 'local' || family === 'remote') result = mergeAnswer(result, await client.searchPlans(projectId, query, family === 'remote'), availability);
  if (family !== 'local' || !current()) return result;
  const pages = ((await client.searchPages(projectId, query)) ?? {}) as DocumentsAnswer;
  if (!current()) return result;
  result = mergeAnswer(result, pages, availability);
  result.pageCoverage = { examined: Number(pages.examinedPages ?? 0), known: Number(pages.knownPages ?? 0), unpreparedSources: Number(pages.unpreparedSources ?? 0) };
  const passages = await client.searchManagement(projectId, query).then(
    (answer) => (Array.isArray(answer?.items) ? answer.items : []),
    () => [],
  );
  if (passages.length > 0) {
    result.items = [...result.items, ...passages.map(managementItem)];
    if (!result.limitations.includes(MANAGEMENT_LIMITATION)) result.limitations = [...result.limitations, MANAGEMENT_LIMITATION];
  }
  return result;
}

/**
 * The project's access after an action: the milliseconds it has left (null
 * without expiry); an expiry already reached refuses.
 */
export async function accessLeft(projectId: string, now: () => number = Date.now): Promise<number | null> {
  const { expiresAt } = await documentSearchCalls.access(projectId);
  if (expiresAt === null || expiresAt === undefined) return null;
  const left = expiresAt * 1000 - now();
  if (left <= 0) throw new Error(EXPIRED);
  return Math.min(left, LONGEST_TIMER);
}

export function itemKind(item: FoundItem): ItemKind {
  if (item.chantierDocument) return 'management';
  if (item.privateSourceId) return 'private';
  if (item.geoPlanId) return 'plan';
  if (item.versionId) return 'version';
  return 'archive';
}

const REVIEW: Record<string, string> = { pending: 'À revoir', accepted: 'Accepté dans le plan', rejected: 'Rejeté', deferred: 'Différé' };
const PLAN_STATE: Record<string, string> = { pending: 'À revoir', accepted: 'Accepté', rejected: 'Rejeté', deferred: 'Différé' };

/** The decision of a found plan mark as its review line says it. */
export const reviewText = (decision: string | null | undefined) => REVIEW[decision ?? ''] ?? 'État inconnu';
/** The decision of a mark in an opened plan. */
export const planStateText = (decision: string | null | undefined) => PLAN_STATE[decision ?? ''] ?? 'État inconnu';

export const OPEN_LABEL: Record<ItemKind, string> = {
  management: 'Ouvrir le document à cette page',
  private: 'Ouvrir la page et le passage',
  plan: 'Consulter le repère et ses preuves',
  version: 'Consulter la version et ses liaisons',
  archive: 'Ouvrir la fiche archivée',
};

/** What follows the document number in an item's heading. */
export function headingDetail(item: FoundItem): string {
  const kind = itemKind(item);
  if (kind === 'management') {
    const indice = item.chantierDocument?.indice;
    return `${indice ? `indice ${indice} · ` : ''}page ${item.page ?? ''}`;
  }
  if (kind === 'private') return `page ${item.page ?? ''}`;
  return `révision ${item.revision ?? ''}`;
}

/** The line that tells an item's kind and where its version is kept. */
export function kindLine(item: FoundItem): string {
  const kind = itemKind(item);
  const poste = item.chantierDocument?.poste;
  const base = {
    management: `Document du chantier${poste ? ` · ${poste}` : ''} · texte OCR à vérifier`,
    private: 'Page privée · extraction à vérifier',
    plan: 'Repère de plan géographique',
    version: 'Données de fiche · PDF non fourni par cette source',
    archive: 'Archive PDF locale',
  }[kind];
  return `${base} · ${item.availability === 'online' ? 'Version partagée sur le serveur' : 'Version conservée localement'}`;
}

/** A stored time in the workstation's local format; a text that is not a time is shown as it is. */
export function localTime(text: string | null | undefined): string {
  const time = new Date(text ?? '');
  return Number.isNaN(time.getTime()) ? (text ?? '') : time.toLocaleString('fr-FR');
}

/** The line that tells when the item's version was kept and whether it is read online. */
export function availabilityLine(item: FoundItem): string {
  const where = item.availability === 'online' ? 'En ligne' : 'Disponible sur ce poste';
  return itemKind(item) === 'private' ? where : `Version enregistrée le ${localTime(item.createdAt)} · ${where}`;
}

export function sourceHashLabel(item: FoundItem): string {
  const kind = itemKind(item);
  return `Empreinte ${kind === 'plan' ? 'du plan géographique' : kind === 'version' ? 'des données de la version' : 'PDF'} : ${item.sourceSha ?? ''}`;
}

/** The result's coverage line. */
export function coverageLine(result: SearchResult, family: Family): string {
  const label = FAMILIES.find((entry) => entry.id === family)!.coverage;
  return `${result.indexedArchives} / ${result.totalArchives} dernières ${label} indexées · ${result.partial ? 'Résultats ou index partiels' : 'Index disponible pour ce périmètre'}`;
}

export const pageCoverageLine = ({ examined, known, unpreparedSources }: PageCoverage) =>
  `Pages privées examinées : ${examined} / ${known} pages connues · ${unpreparedSources} document(s) dont le nombre de pages reste à préparer.`;

/** A proof of a plan mark in its selector: source, place, method. */
export function proofLabel(plan: GeoPlan, evidence: GeoPlan['objects'][number]['evidence'][number]): string {
  const source = plan.sources.find((entry) => entry.id === evidence.sourceId);
  const place = typeof evidence.sheet === 'string' ? `${evidence.sheet} · ${evidence.cell ?? ''}` : `page ${evidence.page ?? 1}`;
  return [source?.name ?? SOURCE_UNAVAILABLE, place, evidence.method ? proofMethodLabel(evidence.method) : ''].filter(Boolean).join(' · ');
}

/** The name a version link shows for its record. */
export function linkName(link: VersionLink): string {
  const fields = link.record?.fields ?? {};
  const name = fields.name ?? fields.label ?? fields.nom;
  return typeof name === 'string' && name ? name : link.id;
}

const PANEL_TEXTS = new Set([EXPIRED, DOCUMENT_REMOVED, OBJECT_MISSING, SOURCE_UNAVAILABLE, TOO_DENSE, TOO_MANY_TILES, RECOGNITION_TOO_LONG, PAGES_INTERRUPTED]);

/** A refusal of this panel or of the page preparation in its own words; any other failure as the screens word it. */
export function failureText(failure: unknown): string {
  return failure instanceof Error && PANEL_TEXTS.has(failure.message) ? failure.message : errorText(failure);
}
