// The rules of the procedure desk that need no screen: collections and
// families, display titles and labels, the catalogue search, the quick-open
// palette's candidates, the reading memory in web storage and the catalogue
// remembered across visits.

import type { Catalogue, CatalogueItem, ProcedureDocument } from '../api/procedures';

export type CollectionId = 'vt' | 'kl';
export type Collection = { id: CollectionId; title: string; hint: string };

export const COLLECTIONS: readonly Collection[] = [
  { id: 'vt', title: 'Vérifications techniques', hint: 'Modes opératoires de VT' },
  { id: 'kl', title: 'Contrôles', hint: 'Modes opératoires de contrôle (KL)' },
];

export function collectionOf(document: ProcedureDocument): CollectionId {
  return document.reference.toUpperCase().startsWith('INS-4') ? 'kl' : 'vt';
}

export function collectionTitle(id: CollectionId): string {
  return COLLECTIONS.find((collection) => collection.id === id)!.title;
}

export const OTHER_FAMILY = 'Autres';

export function familyOf(document: ProcedureDocument): string {
  return document.family?.trim() || OTHER_FAMILY;
}

const LEADING_COLLECTION = /^\s*(?:vérifications techniques|contrôles)\s*[–-]\s*/iu;

export function displayTitle(document: ProcedureDocument): string {
  return document.title.replace(LEADING_COLLECTION, '');
}

export function stateLabel(state: string): string {
  if (state === 'withdrawn') return 'Retiré';
  if (state === 'superseded') return 'Remplacé';
  return 'Publié';
}

export const frenchCollator = new Intl.Collator('fr', { numeric: true });

export function sortedByReference(items: readonly CatalogueItem[]): CatalogueItem[] {
  return [...items].sort((a, b) => frenchCollator.compare(a.document.reference, b.document.reference));
}

function blockTexts(document: ProcedureDocument): string[] {
  return (document.sections ?? []).flatMap((section) => section.blocks.map((block) => block.text ?? ''));
}

export function itemSearchText(document: ProcedureDocument): string {
  return [document.reference, document.title, document.family ?? '', ...blockTexts(document)].join(' ').toLowerCase();
}

export type BrowserView = {
  /** Per collection: its items, its matches (all items without a search). */
  tiles: { collection: Collection; count: number; matches: number }[];
  /** The families of the selected collection, French order, with their counts. */
  families: { family: string; count: number }[];
  /** The family still selected (undefined when it is no longer among the collection's). */
  family?: string;
  groups: { family: string; items: CatalogueItem[] }[];
  shownCount: number;
  totalMatches: number;
  searching: boolean;
};

type Prepared = { item: CatalogueItem; collection: CollectionId; family: string; text: string };

// The sorted catalogue with each item's collection, family and search text,
// made once per catalogue: a keystroke only filters.
const preparedCatalogues = new WeakMap<readonly CatalogueItem[], Prepared[]>();

function prepared(items: readonly CatalogueItem[]): Prepared[] {
  let entries = preparedCatalogues.get(items);
  if (!entries) {
    entries = sortedByReference(items).map((item) => ({
      item,
      collection: collectionOf(item.document),
      family: familyOf(item.document),
      text: itemSearchText(item.document),
    }));
    preparedCatalogues.set(items, entries);
  }
  return entries;
}

export function browserView(items: readonly CatalogueItem[], collection: CollectionId, family: string | undefined, search: string): BrowserView {
  const wanted = search.trim().toLowerCase();
  const searching = wanted !== '';
  const entries = prepared(items);
  const counts = new Map<CollectionId, { count: number; matches: number }>(COLLECTIONS.map((entry) => [entry.id, { count: 0, matches: 0 }]));
  const familyCounts = new Map<string, number>();
  const shownInCollection: Prepared[] = [];
  let totalMatches = 0;
  for (const entry of entries) {
    const tile = counts.get(entry.collection)!;
    tile.count += 1;
    if (entry.collection === collection) familyCounts.set(entry.family, (familyCounts.get(entry.family) ?? 0) + 1);
    if (searching && !entry.text.includes(wanted)) continue;
    tile.matches += 1;
    totalMatches += 1;
    if (entry.collection === collection) shownInCollection.push(entry);
  }
  const families = [...familyCounts.entries()]
    .map(([name, count]) => ({ family: name, count }))
    .sort((a, b) => frenchCollator.compare(a.family, b.family));
  const chosen = family !== undefined && familyCounts.has(family) ? family : undefined;
  const groups = new Map<string, CatalogueItem[]>();
  let shownCount = 0;
  for (const entry of shownInCollection) {
    if (chosen !== undefined && entry.family !== chosen) continue;
    const group = groups.get(entry.family);
    if (group) group.push(entry.item);
    else groups.set(entry.family, [entry.item]);
    shownCount += 1;
  }
  return {
    tiles: COLLECTIONS.map((entry) => ({ collection: entry, ...counts.get(entry.id)! })),
    families,
    family: chosen,
    groups: [...groups.entries()].sort(([a], [b]) => frenchCollator.compare(a, b)).map(([name, members]) => ({ family: name, items: members })),
    shownCount,
    totalMatches,
    searching,
  };
}

/** The line under the tiles, or nothing. */
export function resultLine(view: BrowserView, collection: CollectionId): string | undefined {
  const title = collectionTitle(collection);
  if (view.searching) {
    if (view.totalMatches === 0) return 'Aucun mode opératoire ne correspond à cette recherche.';
    if (view.shownCount === 0) return `Aucun résultat ici : les tuiles indiquent où se trouvent les ${view.totalMatches} résultats.`;
    const family = view.family ? ` · ${view.family}` : '';
    const noun = view.shownCount > 1 ? 'résultats' : 'résultat';
    return `${view.shownCount} ${noun} dans ${title.toLowerCase()}${family} — ${view.totalMatches} au total`;
  }
  const tile = view.tiles.find((entry) => entry.collection.id === collection);
  if (tile && tile.count === 0) return 'Aucun mode opératoire publié dans cette collection pour le moment.';
  return undefined;
}

export const PALETTE_LIMIT = 8;

export function paletteQuery(text: string): string {
  return text.trim().toLowerCase().replace(/^ins[- ]?/u, 'ins-');
}

export function paletteCandidates(items: readonly CatalogueItem[], text: string): CatalogueItem[] {
  const query = paletteQuery(text);
  const sorted = sortedByReference(items);
  const matching = sorted.filter((item) =>
    [item.document.reference, item.document.title, item.document.family ?? ''].join(' ').toLowerCase().includes(query),
  );
  const first = matching.filter((item) => item.document.reference.toLowerCase().startsWith(query));
  const rest = matching.filter((item) => !item.document.reference.toLowerCase().startsWith(query));
  return [...first, ...rest].slice(0, PALETTE_LIMIT);
}

// Reading memory: per user, the version last opened of each procedure.
export type ReadingMemory = Record<string, string>;

export const readingKey = (userId: string) => `cvs.procedures.read.${userId}`;

export function readReadingMemory(userId: string): ReadingMemory {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(readingKey(userId)) ?? '{}');
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter((entry): entry is [string, string] => typeof entry[1] === 'string'));
  } catch {
    return {};
  }
}

export function rememberReading(userId: string, document: ProcedureDocument): ReadingMemory {
  const memory = { ...readReadingMemory(userId), [document.procedureId]: String(document.version) };
  try {
    window.localStorage.setItem(readingKey(userId), JSON.stringify(memory));
  } catch {
    // Unwritable storage: the badge simply stays.
  }
  return memory;
}

export function updatedSinceRead(memory: ReadingMemory, document: ProcedureDocument): boolean {
  const read = memory[document.procedureId];
  return read !== undefined && read !== String(document.version);
}

// The catalogue kept for as long as the front end runs, for one user.
export const SYNC_FRESH_MS = 900_000;
const EMPTY: Catalogue = { checkedAt: null, items: [] };
let remembered: { userId: string; catalogue: Catalogue; syncedAt: number } | null = null;

export function rememberedCatalogue(userId: string): Catalogue {
  return remembered?.userId === userId ? remembered.catalogue : EMPTY;
}

export function lastSync(userId: string): number {
  return remembered?.userId === userId ? remembered.syncedAt : 0;
}

export function rememberCatalogue(userId: string, catalogue: Catalogue, syncedAt?: number): void {
  remembered = { userId, catalogue, syncedAt: syncedAt ?? lastSync(userId) };
}

/** Synchronise at the page's start unless the entry is known and the last synchronisation is recent. */
export function syncNeeded(catalogue: Catalogue, entryRevision: string | undefined, syncedAt: number, now: number): boolean {
  const entryKnown = entryRevision === undefined || catalogue.items.some((item) => item.id === entryRevision);
  return !(entryKnown && syncedAt > 0 && now - syncedAt < SYNC_FRESH_MS);
}

// The selection kept across visits.
export const browsing: { collection: CollectionId; family?: string; search: string } = { collection: 'vt', search: '' };

export function forgetDeskMemory(): void {
  remembered = null;
  browsing.collection = 'vt';
  browsing.family = undefined;
  browsing.search = '';
}

export function publishedCount(items: readonly CatalogueItem[]): number {
  return items.filter((item) => item.state !== 'withdrawn' && item.state !== 'superseded').length;
}
