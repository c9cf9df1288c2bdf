// The comparison of a conflict's two versions: both payloads' data flattened
// to leaves under their paths, the paths whose values differ, each value
// worded for the table.

import { pathLabel, technicalPath } from './labels';

export type Difference = { path: string[]; label: string; local: string; remote: string; technical: boolean };

type Leaves = Map<string, { path: string[]; value: unknown }>;

const isContainer = (value: unknown): value is Record<string, unknown> | unknown[] => typeof value === 'object' && value !== null;

// A measure series ("doc", "enregistrements", n, "points") stays one leaf.
const wholeSeries = (path: string[]): boolean =>
  path.length === 4 && path[0] === 'doc' && path[1] === 'enregistrements' && /^\d+$/.test(path[2]) && path[3] === 'points';

function flatten(value: unknown): Leaves {
  const leaves: Leaves = new Map();
  // Iterative walk: a deep payload does not exhaust the call stack.
  const stack: { path: string[]; value: unknown }[] = [{ path: [], value }];
  const ordered: { path: string[]; value: unknown }[] = [];
  while (stack.length > 0) {
    const item = stack.pop()!;
    const entries = isContainer(item.value) ? Object.entries(item.value) : [];
    if (item.path.length > 0 && (entries.length === 0 || wholeSeries(item.path))) {
      ordered.push(item);
      continue;
    }
    for (let index = entries.length - 1; index >= 0; index--) stack.push({ path: [...item.path, entries[index][0]], value: entries[index][1] });
  }
  for (const leaf of ordered) leaves.set(leaf.path.join('.'), leaf);
  return leaves;
}

function dataOf(payload: unknown): unknown {
  if (!isContainer(payload) || Array.isArray(payload)) return {};
  const { data } = payload as { data?: unknown };
  return data === undefined || data === null ? {} : data;
}

const groupedDigits = new Intl.NumberFormat('fr-FR');
const localDateTime = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'short', timeStyle: 'medium' });

export function shownValue(present: boolean, value: unknown): string {
  if (!present) return 'Absent';
  if (value === null) return 'Non renseigné';
  if (value === '') return 'Vide';
  if (typeof value === 'boolean') return value ? 'Oui' : 'Non';
  if (typeof value === 'string') {
    if (/^\d{4}-\d{2}-\d{2}T/.test(value)) {
      const time = new Date(value);
      if (!Number.isNaN(time.getTime())) return `${localDateTime.format(time)} (${value})`;
    }
    return value;
  }
  if (Array.isArray(value)) return `${groupedDigits.format(value.length)} mesures (série complète)`;
  return JSON.stringify(value);
}

/** The differing leaves of the two payloads' data: the local paths in order, then those only remote. */
export function differences(localPayload: unknown, remotePayload: unknown): Difference[] {
  const local = flatten(dataOf(localPayload));
  const remote = flatten(dataOf(remotePayload));
  const keys = [...local.keys(), ...[...remote.keys()].filter((key) => !local.has(key))];
  const found: Difference[] = [];
  for (const key of keys) {
    const mine = local.get(key);
    const theirs = remote.get(key);
    if (JSON.stringify(mine?.value) === JSON.stringify(theirs?.value) && (mine === undefined) === (theirs === undefined)) continue;
    const path = (mine ?? theirs)!.path;
    found.push({
      path,
      label: pathLabel(path),
      local: shownValue(mine !== undefined, mine?.value),
      remote: shownValue(theirs !== undefined, theirs?.value),
      technical: technicalPath(path),
    });
  }
  return found;
}
