// The reference library as the consultation page reads it: the view of
// `reference_library` with its editing rights forced off, the notice list's
// filters, the display rules of values, and the PDF descriptor the viewer
// takes. Every member that comes from stored rows or outside catalogues may be
// missing or of another type; the readers here tolerate that.

import { referenceKey, sameReference } from '../platform/rights';

export type LibraryFile = {
  id: string;
  original_name?: string | null;
  sha256?: string | null;
  pages?: number | null;
  kind?: string | null;
  version?: string | null;
  version_date?: string | null;
  category?: string | null;
  notes?: string | null;
  number?: string | null;
  title?: string | null;
  available?: boolean;
};

export type LibraryValidation = { decision?: string | null; edition_revision?: number | null; document_revision?: number | null };

export type LibraryEdition = {
  id: string;
  label?: string | null;
  revision?: number | null;
  metadata_json?: unknown;
  files?: LibraryFile[] | null;
  adminImported?: boolean;
  validations?: LibraryValidation[] | null;
};

export type LibraryCategory = { id: string; name?: string | null; parent_id?: string | null };

export type LibraryDocument = {
  id: string;
  number: string;
  title?: string | null;
  user_index?: string | null;
  aliases_json?: unknown;
  archived?: number | boolean | null;
  withdrawn?: boolean;
  origin?: string | null;
  publicationState?: string | null;
  officialId?: string | null;
  revision?: number | null;
  editions?: LibraryEdition[] | null;
  categories?: LibraryCategory[] | null;
};

export type LibraryRelation = {
  id: string;
  source_id: string;
  target_id: string;
  edition_id?: string | null;
  target_edition_id?: string | null;
  kind?: string | null;
};

export type HistoryEntry = {
  id: string;
  document_id?: string | null;
  operation?: string | null;
  actor?: string | null;
  created_at?: string | null;
  before_json?: unknown;
  after_json?: unknown;
};

export type Usage = {
  id?: string;
  edition_id?: string | null;
  snapshot_json?: unknown;
  sheet_title?: string | null;
  purpose?: string | null;
  paragraph?: string | null;
  rule_key?: string | null;
  engine_version?: string | null;
  version_id?: string | null;
  artifact_id?: string | null;
};

export type LibraryView = {
  documents: LibraryDocument[];
  categories: LibraryCategory[];
  relations: LibraryRelation[];
  history: HistoryEntry[];
  usages: Usage[];
  ruleUsages: Usage[];
  versionUsages: Usage[];
  publishedUsages: Usage[];
  canManage: false;
  canPublish: false;
  canValidate: false;
};

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
/** The entries of a list that are objects with a text `id`. */
const identified = <T extends { id: string }>(value: unknown): T[] =>
  list<T>(value).filter((entry) => typeof entry === 'object' && entry !== null && typeof entry.id === 'string');

/** The page's reading of an answer: lists where lists are expected, and no editing right whatever was answered. */
export function consultationView(answer: unknown): LibraryView {
  const view = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  return {
    documents: identified<LibraryDocument>(view.documents).map((document) => ({ ...document, number: text(document.number) })),
    categories: identified(view.categories),
    relations: identified(view.relations),
    history: identified(view.history),
    usages: list(view.usages),
    ruleUsages: list(view.ruleUsages),
    versionUsages: list(view.versionUsages),
    publishedUsages: list(view.publishedUsages),
    canManage: false,
    canPublish: false,
    canValidate: false,
  };
}

// ------------------------------------------------------------ readers

export const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function aliases(document: LibraryDocument): string[] {
  return list<unknown>(document.aliases_json).filter((alias): alias is string => typeof alias === 'string');
}

export const editions = (document: LibraryDocument): LibraryEdition[] => identified(document.editions);
export const files = (edition: LibraryEdition | undefined): LibraryFile[] => (edition ? identified(edition.files) : []);
export const lastEdition = (document: LibraryDocument): LibraryEdition | undefined => editions(document).at(-1);

export function metadata(edition: LibraryEdition | undefined): Record<string, unknown> {
  const value = edition?.metadata_json;
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export const isOfficial = (document: LibraryDocument) => document.origin === 'official';
export const isArchived = (document: LibraryDocument) => document.archived === 1 || document.archived === true;
export const officialFile = (file: LibraryFile) => file.id.startsWith('official-');
/** A file that can be read: kept here, or official and fetched on opening. */
export const readable = (file: LibraryFile) => file.available === true || officialFile(file);

/** The document whose number or one of whose aliases is `code`. */
export function findByCode(documents: LibraryDocument[], code: string): LibraryDocument | undefined {
  return documents.find((document) => [document.number, ...aliases(document)].some((name) => sameReference(name, code)));
}

// ------------------------------------------------------------ display rules

const isoDate = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Oui, Non, the text itself (AAAA-MM-JJ shown JJ/MM/AAAA), or "Non renseigné". */
export function displayValue(value: unknown): string {
  if (value === true) return 'Oui';
  if (value === false) return 'Non';
  if (typeof value === 'string' && value !== '') {
    const date = isoDate.exec(value);
    return date ? `${date[3]}/${date[2]}/${date[1]}` : value;
  }
  return 'Non renseigné';
}

/** A time stamp in French local form, or the text as it came when it is no time. */
export function displayTime(value: unknown): string {
  const stamp = text(value);
  const time = Date.parse(stamp);
  if (Number.isNaN(time)) return stamp;
  return new Date(time).toLocaleString('fr-FR', { dateStyle: 'short', timeStyle: 'short' });
}

/** The first of the members that is set (a non-blank text or a boolean), displayed; else the empty text. */
export function firstSet(values: Record<string, unknown>, ...members: string[]): string {
  for (const member of members) {
    const value = values[member];
    if ((typeof value === 'string' && value.trim() !== '') || typeof value === 'boolean') return displayValue(value);
  }
  return '';
}

export const HISTORY_LABELS: Record<string, string> = {
  document: 'Notice enregistrée',
  deleteDocument: 'Référentiel supprimé',
  importPdf: 'PDF importé par l’administrateur',
  edition: 'Édition enregistrée',
  archive: 'Archivage / restauration',
  category: 'Classement enregistré',
  deleteCategory: 'Classement supprimé',
  classify: 'Rattachements modifiés',
  relation: 'Lien ajouté',
  declareAssociated: 'Document associé déclaré',
  document_declared: 'Document déclaré',
  unlink: 'Lien retiré',
  validate: 'Validation interne',
  grantValidation: 'Habilitation de validation',
  usage: 'Usage déclaré',
  removeUsage: 'Usage retiré du brouillon',
  ruleUsage: 'Source de règle déclarée',
  deleteEdition: 'Import inutilisé supprimé',
  file_attached: 'Fichier associé',
};

export const historyLabel = (operation: unknown) => HISTORY_LABELS[text(operation)] ?? text(operation);

export const RELATION_LABELS: Record<string, string> = {
  associated: 'Document associé',
  completes: 'Complète',
  amends: 'Modifie / rectifie',
  replaces: 'Remplace',
  repeals: 'Abroge',
};

export const APPROVAL_LABELS: Record<string, string> = {
  pending_review: 'À vérifier',
  approved: 'Validé par l’administrateur',
  rejected: 'Validation refusée',
};

/** The edition's approval: imported here with a PDF, else its newest decision when made on the current revisions. */
export function approvalState(document: LibraryDocument, edition: LibraryEdition): string {
  if (edition.adminImported === true) return 'approved';
  const newest = list<LibraryValidation | null>(edition.validations)[0];
  if (typeof newest === 'object' && newest !== null && newest.edition_revision === edition.revision && newest.document_revision === document.revision) {
    const decision = text(newest.decision);
    if (decision in APPROVAL_LABELS) return decision;
  }
  return 'pending_review';
}

/** The metadata of a conserved reference, in the order shown. */
export const CONSERVED_METADATA: readonly [string, string][] = [
  ['observations', 'Observations'],
  ['nature', 'Nature documentaire'],
  ['catalogVersion', 'Version catalogue'],
  ['coverVersion', 'Version sur la couverture'],
  ['abrogatory', 'Rectificatif abrogatoire'],
  ['abrogatoryRaw', 'Rectificatif abrogatoire — libellé source'],
  ['versionDate', 'Date de version (valeur source)'],
  ['editionDate', 'Date d’édition (valeur source)'],
  ['sourceState', 'État selon la source'],
  ['applicationRaw', 'Application (libellé source)'],
  ['applicationMode', 'Mode d’application'],
  ['applicationDate', 'Date d’application'],
  ['sourceReference', 'Référentiel source'],
  ['operatingSafety', 'Sécurité de l’exploitation'],
  ['operatingSafetyRaw', 'Sécurité de l’exploitation — libellé source'],
  ['transferable', 'Cessibilité'],
  ['transferableRaw', 'Cessibilité — libellé source'],
  ['provenance', 'Provenance des métadonnées'],
  ['consultedAt', 'Date de consultation de la source'],
  ['notes', 'Notes'],
];

/** A usage's snapshot: its `reference` member when present, else the value itself. */
export function conservedReference(snapshot: unknown): {
  number: string;
  title: string;
  label: string;
  metadata: Record<string, unknown>;
  files: { name: string; sha256: string }[];
} {
  const record = (value: unknown) => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {});
  const outer = record(snapshot);
  const reference = 'reference' in outer ? record(outer.reference) : outer;
  const document = record(reference.document);
  const edition = record(reference.edition);
  return {
    number: text(document.number),
    title: text(document.title),
    label: text(edition.label),
    metadata: record(edition.metadata_json),
    files: list<unknown>(reference.files).map((file) => ({ name: text(record(file).original_name), sha256: text(record(file).sha256) })),
  };
}

// ------------------------------------------------------------ the notice list

export type Scope = 'all' | 'withdrawn';

/**
 * The documents offered in their place: drafts of an official document never
 * by themselves, but instead of it when the draft is the selected one.
 */
export function mergedDocuments(documents: LibraryDocument[], selectedId: string | undefined): LibraryDocument[] {
  const officialIds = new Set(documents.filter(isOfficial).map((document) => document.id));
  const selectedDraft = documents.find((document) => document.id === selectedId && document.officialId && officialIds.has(document.officialId));
  const shown: LibraryDocument[] = [];
  for (const document of documents) {
    if (!isOfficial(document) && document.officialId && officialIds.has(document.officialId)) continue;
    shown.push(selectedDraft && selectedDraft.officialId === document.id ? selectedDraft : document);
  }
  return shown;
}

/** The local draft of an official document, when the view holds one. */
export function draftOf(documents: LibraryDocument[], official: LibraryDocument): LibraryDocument | undefined {
  if (!isOfficial(official)) return undefined;
  return documents.find((document) => !isOfficial(document) && document.officialId === official.id);
}

export const MAX_SEARCH = 200;

/**
 * The number, title, user index and aliases hold the search text, in French
 * lower case; or the number or an alias holds it as a code (so "in00655"
 * finds IN 00655).
 */
export function matchesSearch(document: LibraryDocument, search: string): boolean {
  const wanted = search.trim().toLocaleLowerCase('fr');
  if (wanted === '') return true;
  const names = [document.number, ...aliases(document)];
  const haystack = [document.number, text(document.title), text(document.user_index), ...aliases(document)].join(' ').toLocaleLowerCase('fr');
  if (haystack.includes(wanted)) return true;
  const code = referenceKey(wanted);
  return code !== '' && names.some((name) => referenceKey(name).includes(code));
}

/** Each category with all its descendants, through `parent_id`. */
export function categorySets(categories: LibraryCategory[]): Map<string, Set<string>> {
  const sets = new Map<string, Set<string>>();
  for (const category of categories) {
    const members = new Set([category.id]);
    for (let grown = true; grown; ) {
      grown = false;
      for (const other of categories) {
        if (!members.has(other.id) && other.parent_id && members.has(other.parent_id)) {
          members.add(other.id);
          grown = true;
        }
      }
    }
    sets.set(category.id, members);
  }
  return sets;
}

/** The names from the root down, joined with " › "; the walk up stops at a missing or already seen parent. */
export function categoryPath(categories: LibraryCategory[], id: string): string {
  const byId = new Map(categories.map((category) => [category.id, category]));
  const names: string[] = [];
  const seen = new Set<string>();
  for (let current = byId.get(id); current && !seen.has(current.id); current = current.parent_id ? byId.get(current.parent_id) : undefined) {
    seen.add(current.id);
    names.unshift(text(current.name));
  }
  return names.join(' › ');
}

const filedUnder = (document: LibraryDocument, members: Set<string>) => identified<LibraryCategory>(document.categories).some((category) => members.has(category.id));

export const hasAvailableFile = (document: LibraryDocument) => editions(document).some((edition) => files(edition).some((file) => file.available === true));

export type Filters = { scope: Scope; search: string; offline: boolean; categoryId?: string; selectedId?: string };

export type Chip = { id: string; name: string; count: number; path: string };

export type NoticeList = { searched: LibraryDocument[]; chips: Chip[]; documents: LibraryDocument[] };

const collator = new Intl.Collator('fr');

/** Steps 1 to 5: the base list, offline filter, scope, search, then the chips and the chosen category. */
export function noticeList(view: LibraryView, filters: Filters): NoticeList {
  let documents = filters.scope === 'all' ? mergedDocuments(view.documents, filters.selectedId) : view.documents;
  if (filters.offline) documents = documents.filter(hasAvailableFile);
  documents =
    filters.scope === 'all'
      ? documents.filter((document) => document.id === filters.selectedId || isOfficial(document) || document.publicationState !== 'published')
      : documents.filter((document) => document.withdrawn === true);
  const searched = documents.filter((document) => matchesSearch(document, filters.search));
  const sets = categorySets(view.categories);
  const chips = view.categories
    .map((category) => ({
      id: category.id,
      name: text(category.name),
      count: searched.filter((document) => filedUnder(document, sets.get(category.id)!)).length,
      path: categoryPath(view.categories, category.id),
    }))
    .filter((chip) => chip.count > 0 || chip.id === filters.categoryId)
    .sort((a, b) => collator.compare(a.name, b.name));
  const chosen = filters.categoryId ? sets.get(filters.categoryId) : undefined;
  return { searched, chips, documents: chosen ? searched.filter((document) => filedUnder(document, chosen)) : searched };
}

export const PAGE_SIZES = [8, 10, 20, 50, 100] as const;

export function pageSlice<T>(items: T[], page: number, size: number): { page: number; pages: number; items: T[]; first: number; last: number } {
  const pages = Math.max(1, Math.ceil(items.length / size));
  const current = Math.min(Math.max(1, page), pages);
  const start = (current - 1) * size;
  const shown = items.slice(start, start + size);
  return { page: current, pages, items: shown, first: shown.length ? start + 1 : 0, last: start + shown.length };
}

// ------------------------------------------------------------ rows

export function stateText(document: LibraryDocument): string {
  if (isOfficial(document)) return 'Officiel';
  if (document.publicationState === 'published') return 'Publié';
  if (document.publicationState === 'modified') return 'Modifications non publiées';
  return 'Brouillon — non publié';
}

/** The row's file: the first file of the newest edition that has files. */
export function rowFile(document: LibraryDocument): LibraryFile | undefined {
  const withFiles = editions(document).filter((edition) => files(edition).length > 0);
  return files(withFiles.at(-1))[0];
}

export function availabilityText(document: LibraryDocument): string {
  const file = rowFile(document);
  let shown: string;
  if (file?.available === true) shown = 'Disponible hors ligne';
  else if (file && isOfficial(document)) shown = hasAvailableFile(document) ? 'Nouvelle édition à télécharger' : 'À télécharger à l’ouverture';
  else shown = 'PDF manquant';
  if (isArchived(document)) shown += ' · Archivé';
  if (document.withdrawn === true) shown += ' · Retiré du catalogue courant';
  return shown;
}

// ------------------------------------------------------------ the viewer

export type PdfDescriptor = {
  id: string;
  number: string;
  title: string;
  version: string;
  versionDate: string;
  kind: string;
  category: string;
  pages: number | null;
  sha256: string;
  originalName: string;
  notes: string;
  status: 'withdrawn' | 'approved' | 'pending_review';
};

export function descriptor(file: LibraryFile, document?: LibraryDocument, edition?: LibraryEdition): PdfDescriptor {
  return {
    id: file.id,
    number: document ? document.number : text(file.number),
    title: document ? text(document.title) : text(file.title),
    version: edition ? text(edition.label) : text(file.version),
    versionDate: text(file.version_date),
    kind: text(file.kind),
    category: text(file.category),
    pages: typeof file.pages === 'number' ? file.pages : null,
    sha256: text(file.sha256),
    originalName: text(file.original_name),
    notes: text(file.notes),
    status: document?.withdrawn === true ? 'withdrawn' : edition?.adminImported === true ? 'approved' : 'pending_review',
  };
}

/** What the preview of `code` opens: the last edition's first readable document file, else its first readable file. */
export function previewTarget(documents: LibraryDocument[], code: string): PdfDescriptor | undefined {
  const document = findByCode(documents, code);
  if (!document) return undefined;
  const edition = lastEdition(document);
  const candidates = files(edition).filter(readable);
  const file = candidates.find((candidate) => candidate.kind === 'document') ?? candidates[0];
  return file ? descriptor(file, document, edition) : undefined;
}

/** IG 33302, with white space allowed between IG and the digits, in any case. */
export const isNs1Source = (number: string) => /^IG\s*33302$/iu.test(number.trim());
