// What the project map page shows of its features: kinds, labels, colours,
// synchronisation labels, the list's filtering and the imported layers.

import type { ProjectStatus } from '../api/projects';
import { InvokeError } from '../api/transport';
import type { FeatureKind, MapEntry, MapFeature, Point, SyncStatus } from '../api/maps';

export const KINDS: readonly { kind: FeatureKind; label: string; colour: string }[] = [
  { kind: 'repere', label: 'Repère', colour: '#087f86' },
  { kind: 'poste', label: 'Poste', colour: '#3366ad' },
  { kind: 'signal', label: 'Signal', colour: '#b72c45' },
  { kind: 'acces', label: 'Accès', colour: '#247a42' },
  { kind: 'zone', label: 'Zone de travaux', colour: '#b46b13' },
];

export const kindLabel = (kind: string) => KINDS.find((entry) => entry.kind === kind)?.label ?? kind;
export const kindColour = (kind: string) => KINDS.find((entry) => entry.kind === kind)?.colour ?? '#087f86';

const SYNC_LABELS: Partial<Record<SyncStatus, string>> = {
  pending: 'À synchroniser',
  blocked: 'En attente',
  conflict: 'Conflit à résoudre',
  quarantined: 'Droits retirés · copie conservée',
  rejected: 'Synchronisation refusée',
};

export const syncLabel = (status: SyncStatus | null) => (status ? SYNC_LABELS[status] : undefined);

export const NAME_LIMIT = 150;
export const NOTES_LIMIT = 4000;
export const ZONE_MOST_POINTS = 200;
export const LIST_LIMIT = 300;
export const TYPED_POINT: Point = [2.5, 46.6];

/** How many points a draft of `kind` needs at least and may hold at most. */
export const pointBounds = (kind: FeatureKind) => (kind === 'zone' ? { least: 3, most: ZONE_MOST_POINTS } : { least: 1, most: 1 });

export const editingAllowed = (canManage: boolean, status: ProjectStatus) => canManage && (status === 'preparation' || status === 'active');

export const emptyFeature = (kind: FeatureKind): MapFeature => ({
  kind,
  title: '',
  notes: '',
  coordinates: [],
  deleted: false,
  createdBy: '',
  createdAt: '',
  updatedBy: '',
  updatedAt: '',
});

export const copyFeature = (feature: MapFeature): MapFeature => ({ ...feature, coordinates: feature.coordinates.map(([lng, lat]) => [lng, lat]) });

/** A draft after a click at `point`: a zone gains a vertex (200 at most), another kind moves its point. */
export function withClickedPoint(draft: MapFeature, point: Point): MapFeature {
  if (draft.kind !== 'zone') return { ...draft, coordinates: [point] };
  return { ...draft, coordinates: [...draft.coordinates, point].slice(0, ZONE_MOST_POINTS) };
}

export const LAYER_LINE_PREFIX = 'Calque My Maps : ';
const LAYER_LINE = /^Calque My Maps : (.+)$/;

/** The imported layer named by the notes' layer line, if any. */
export function layerOf(notes: string): string | undefined {
  for (const line of notes.split('\n')) {
    const match = LAYER_LINE.exec(line);
    if (match) return match[1].trim();
  }
  return undefined;
}

/** The notes as the detail card shows them: without the layer line, trimmed. */
export const notesShown = (notes: string) =>
  notes
    .split('\n')
    .filter((line) => !LAYER_LINE.test(line))
    .join('\n')
    .trim();

/** Entries of the kind filter whose name or notes contain the search (lower case, accents kept). */
export function matchingEntries(entries: readonly MapEntry[], kind: FeatureKind | '', search: string): MapEntry[] {
  const wanted = search.trim().toLowerCase();
  return entries.filter(
    ({ event }) =>
      (!kind || event.kind === kind) && (!wanted || event.title.toLowerCase().includes(wanted) || event.notes.toLowerCase().includes(wanted)),
  );
}

/** `word` with the plural "s" from 2. */
export const plural = (count: number, word: string) => `${word}${count > 1 ? 's' : ''}`;

export const counted = (count: number, singular: string, pluralForm = `${singular}s`) => `${count} ${count > 1 ? pluralForm : singular}`;

export function countLine(matching: number): string {
  return counted(matching, 'élément') + (matching > LIST_LIMIT ? ' · 300 premiers affichés' : '');
}

export type ImportedLayer = { name: string; entries: MapEntry[] };

/** The listed entries grouped by the layer of their notes, sorted by name in French. */
export function importedLayers(entries: readonly MapEntry[]): ImportedLayer[] {
  const layers = new Map<string, MapEntry[]>();
  for (const entry of entries) {
    const name = layerOf(entry.event.notes);
    if (name !== undefined) layers.set(name, [...(layers.get(name) ?? []), entry]);
  }
  const collator = new Intl.Collator('fr');
  return [...layers].map(([name, grouped]) => ({ name, entries: grouped })).sort((a, b) => collator.compare(a.name, b.name));
}

/** The Google Maps directions link to a point, its numbers in their shortest form. */
export const directionsLink = (webOrigin: string, [lng, lat]: Point) => `${webOrigin}/maps/dir/?api=1&destination=${String(lat)},${String(lng)}`;

/** An error whose text the page or a dialog words itself. */
export class MapError extends Error {}

/**
 * The text of a failed operation: the page's or dialog's own message, a text
 * rejection, or the native side's own refusal; else `fallback`.
 */
export function failureText(refusal: unknown, fallback: string): string {
  if (typeof refusal === 'string') return refusal;
  if (refusal instanceof MapError) return refusal.message;
  if (refusal instanceof InvokeError && refusal.code !== null) return refusal.message;
  return fallback;
}

export const SAVE_FAILED = 'Impossible d’enregistrer. Vos modifications restent affichées.';
