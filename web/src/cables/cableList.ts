// The list of a project's cable sheets: their status, the postes of the
// input data grouped by base, the sheets placed under their poste and
// centre, the search and status filter, and the folded sections kept in web
// storage per project.

import type { CableItem } from '../api/cables';
import type { ProjectRecord } from '../api/projects';
import { readCentres, type Centre } from '../lib/centres';

export type SheetStatus = 'ok' | 'reserve' | 'todo';
export type StatusFilter = 'all' | SheetStatus;

export const sheetStatus = (item: Pick<CableItem, 'missing' | 'warnings'>): SheetStatus =>
  item.missing.length > 0 ? 'todo' : item.warnings.length > 0 ? 'reserve' : 'ok';

export const STATUS_TEXTS: Record<SheetStatus, { one: string; filter: string; badge: string; badges: string }> = {
  ok: { one: 'Conforme', filter: 'Conformes', badge: 'conforme', badges: 'conformes' },
  reserve: { one: 'Réserves', filter: 'Avec réserves', badge: 'réserve', badges: 'réserves' },
  todo: { one: 'À compléter', filter: 'À compléter', badge: 'à compléter', badges: 'à compléter' },
};

export const FILTERS: readonly StatusFilter[] = ['all', 'todo', 'reserve', 'ok'];
export const BADGE_ORDER: readonly SheetStatus[] = ['ok', 'reserve', 'todo'];

export const cableStateText = (state: string) => (state === 'neuf' ? 'En attente' : 'En service');

export type Poste = { id: string; name: string; centres: Centre[] };
export type PosteGroup = { label: string; postes: Poste[] };
export type PostesByBase = { baseCount: number; groups: PosteGroup[]; postes: Poste[] };

const collator = new Intl.Collator('fr', { numeric: true });

function recordOrder(a: ProjectRecord, b: ProjectRecord): number {
  const rank = (record: ProjectRecord) => (/^\d+$/.test(record.fields.order ?? '') ? Number(record.fields.order) : Number.POSITIVE_INFINITY);
  const byRank = rank(a) - rank(b);
  if (byRank !== 0 && !Number.isNaN(byRank)) return byRank;
  return collator.compare(a.fields.name ?? '', b.fields.name ?? '');
}

export function postesByBase(records: readonly ProjectRecord[]): PostesByBase {
  const bases = records.filter((record) => record.kind === 'site' && record.id).sort(recordOrder);
  const installations = records.filter((record) => record.kind === 'installation' && record.id).sort(recordOrder);
  const poste = (record: ProjectRecord): Poste => ({
    id: record.id as string,
    name: record.fields.name?.trim() || 'Poste sans nom',
    centres: readCentres(record.fields.centres),
  });
  const baseIds = new Set(bases.map((base) => base.id));
  const groups: PosteGroup[] = [
    ...bases.map((base) => ({ label: base.fields.name?.trim() || 'Base', postes: installations.filter((entry) => entry.parentId === base.id).map(poste) })),
    { label: 'Sans base', postes: installations.filter((entry) => !entry.parentId || !baseIds.has(entry.parentId)).map(poste) },
  ].filter((group) => group.postes.length > 0);
  return { baseCount: bases.length, groups, postes: groups.flatMap((group) => group.postes) };
}

export const NO_POSTE_ID = 'none';

export type CentreBlock = { centre: Centre; items: CableItem[] };
export type PosteBlock = { poste: Poste; real: boolean; loose: CableItem[]; centres: CentreBlock[]; all: CableItem[] };
export type SheetGroup = { label: string; blocks: PosteBlock[] };

function posteBlock(poste: Poste, real: boolean, items: CableItem[]): PosteBlock {
  const centreIds = new Set(poste.centres.map((centre) => centre.id));
  return {
    poste,
    real,
    loose: items.filter((item) => !item.cable.centreId || !centreIds.has(item.cable.centreId)),
    centres: poste.centres.map((centre) => ({ centre, items: items.filter((item) => item.cable.centreId === centre.id) })),
    all: items,
  };
}

/** The sheets under their poste and centre, with a last group for sheets without a known poste. */
export function groupSheets(items: readonly CableItem[], postes: PostesByBase): SheetGroup[] {
  const groups: SheetGroup[] = postes.groups.map((group) => ({
    label: group.label,
    blocks: group.postes.map((poste) => posteBlock(poste, true, items.filter((item) => item.cable.posteId === poste.id))),
  }));
  const known = new Set(postes.postes.map((poste) => poste.id));
  const orphans = items.filter((item) => !item.cable.posteId || !known.has(item.cable.posteId));
  if (orphans.length > 0)
    groups.push({ label: 'Câbles sans poste', blocks: [posteBlock({ id: NO_POSTE_ID, name: 'Sans poste', centres: [] }, false, orphans)] });
  return groups;
}

export function matchesSearch(item: CableItem, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  const { cable } = item;
  return [cable.name, cable.poste, cable.centre, cable.origin.centre, cable.destination.centre, cable.cableType?.name, cable.sheetNumber].some((text) =>
    (text ?? '').toLowerCase().includes(needle),
  );
}

export const isVisible = (item: CableItem, search: string, filter: StatusFilter) =>
  matchesSearch(item, search) && (filter === 'all' || sheetStatus(item) === filter);

export function statusCounts(items: readonly CableItem[]): Record<StatusFilter, number> {
  const counts: Record<StatusFilter, number> = { all: items.length, todo: 0, reserve: 0, ok: 0 };
  for (const item of items) counts[sheetStatus(item)]++;
  return counts;
}

export function emptyResultText(search: string, filter: StatusFilter): string {
  const label = filter === 'all' ? 'Tous' : STATUS_TEXTS[filter].filter;
  if (search.trim()) return `Aucun câble pour « ${search.trim()} »${filter === 'all' ? '' : ` (${label.toLowerCase()})`}.`;
  return `Aucun câble dans « ${label} ».`;
}

export type CableFolds = Record<string, boolean>;

export const posteKey = (posteId: string) => `p:${posteId}`;
export const centreKey = (posteId: string, centreId: string) => `c:${posteId}:${centreId}`;
const foldsKey = (projectId: string) => `fvc-folds:${projectId}`;

export function readFolds(projectId: string): CableFolds {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(foldsKey(projectId)) ?? '');
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter((entry): entry is [string, boolean] => typeof entry[1] === 'boolean'));
  } catch {
    return {};
  }
}

export function writeFolds(projectId: string, folds: CableFolds) {
  try {
    window.localStorage.setItem(foldsKey(projectId), JSON.stringify(folds));
  } catch {
    // Storage refused: the folding still changes for this visit.
  }
}

/** Every section key: each poste, followed by its centres. */
export const sectionKeys = (groups: readonly SheetGroup[]) =>
  groups.flatMap((group) => group.blocks.flatMap((block) => [posteKey(block.poste.id), ...block.poste.centres.map((centre) => centreKey(block.poste.id, centre.id))]));
