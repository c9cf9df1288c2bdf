// The rules of the geo page's editing surface: the object list and its search,
// the display groups and their switches, the sources' coverage lines, the
// inspector's choices and texts, where new objects and shapes are placed, and
// the copies that a paste appends.

import { FORM_SHAPES, GEO_KINDS, isLineShape, KIND_LABELS, shapeOf, type GeoKind } from './catalogue';
import type { GeoView } from './GeoPlanDrawing';
import { formatKilometrePoint } from './kilometrePoint';
import { layerPresetOf, type LayerPreset } from './helpers';
import type { GeoEvidence, GeoObject, GeoPlan } from './model';

export const MANUAL_WARNING = 'Saisie manuelle à vérifier.';
export const COPY_WARNING = 'Copie à vérifier.';
export const PASTE_STEP = 40;

// Objects tab ---------------------------------------------------------------------------------

/** The objects whose label holds the typed text, both lower-cased. */
export function searchObjects(objects: readonly GeoObject[], query: string): GeoObject[] {
  const wanted = query.toLowerCase();
  if (wanted === '') return [...objects];
  return objects.filter((object) => object.label.toLowerCase().includes(wanted));
}

const pkText = (object: GeoObject) => (object.pk ? object.pk : formatKilometrePoint(object.pkMetres ?? null));

/** The second line of an object's row: kind, kilometre point and visibility. */
export function objectRowNote(object: GeoObject): string {
  const visibility = object.hidden ? ' · masqué' : object.keepVisible ? ' · toujours affiché' : '';
  return `${KIND_LABELS[object.kind] ?? object.kind} · ${pkText(object)}${visibility}`;
}

// Display tab ---------------------------------------------------------------------------------

/** The display rows: every kind but joints, which go with zones. */
export const DISPLAY_GROUPS: readonly GeoKind[] = GEO_KINDS.filter((kind) => kind !== 'joint');

export const groupKinds = (kind: string): string[] => (kind === 'zone' || kind === 'joint' ? ['zone', 'joint'] : [kind]);

export const groupCount = (plan: GeoPlan, kind: string) => {
  const kinds = groupKinds(kind);
  return plan.objects.filter((object) => kinds.includes(object.kind)).length;
};

export const countText = (count: number) => `${count} objet${count > 1 ? 's' : ''}`;

export const groupShown = (plan: Pick<GeoPlan, 'layers'>, kind: string) => kind === 'track' || groupKinds(kind).some((member) => plan.layers.includes(member));

export const groupLocked = (plan: Pick<GeoPlan, 'locked'>, kind: string) => groupKinds(kind).every((member) => plan.locked.includes(member));

/** The layers with a group shown or hidden: track, the other shown kinds, then the group when shown; no repeats. */
export function withGroupShown(layers: readonly string[], kind: string, shown: boolean): string[] {
  const kinds = groupKinds(kind);
  const others = layers.filter((layer) => layer !== 'track' && !kinds.includes(layer));
  return [...new Set(['track', ...others, ...(shown ? kinds : [])])];
}

export function withGroupLocked(locked: readonly string[], kind: string, on: boolean): string[] {
  const kinds = groupKinds(kind);
  const others = locked.filter((member) => !kinds.includes(member));
  return on ? [...others, ...kinds] : others;
}

/** The preset the shown kinds match (tracks counted as shown), else "custom". */
export const pressedPreset = (layers: readonly string[]): LayerPreset => layerPresetOf([...new Set(['track', ...layers])]);

// Sources tab --------------------------------------------------------------------------------

export type CoverageLine = { sourceId?: unknown; page?: unknown; sheet?: unknown; method?: unknown; milliseconds?: unknown };

const seconds = (milliseconds: number) => (milliseconds / 1000).toLocaleString('fr-FR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });

/** "Feuil1 · cellules · 1,2 s" or "Page 3 · texte du PDF · 0,4 s". */
export function coverageText(entry: CoverageLine): string {
  const where = typeof entry.sheet === 'string' && entry.sheet !== '' ? entry.sheet : `Page ${String(entry.page ?? '?')}`;
  const duration = typeof entry.milliseconds === 'number' && Number.isFinite(entry.milliseconds) ? entry.milliseconds : 0;
  return `${where} · ${String(entry.method ?? '')} · ${seconds(duration)} s`;
}

export const coverageOf = (plan: GeoPlan, sourceId: string) =>
  plan.coverage.filter((entry): entry is CoverageLine => typeof entry === 'object' && entry !== null && (entry as CoverageLine).sourceId === sourceId);

export const hashText = (hash: string) => `SHA256 ${hash.slice(0, 16)}…`;

export const SHARED_SOURCES = 'Partage activé : les sources seront synchronisées avec les membres autorisés du chantier.';
export const PRIVATE_SOURCES = 'Sources privées conservées sur cet appareil. Aucun envoi sans activation explicite du partage.';

// Inspector ----------------------------------------------------------------------------------

export type Choice = { value: string; text: string };

/** A reference's option: the label, then " · " and the kilometre point when there is one. */
export const referenceText = (object: GeoObject) => (object.pk ? `${object.label} · ${object.pk}` : object.label);

/** Whether the track selector also offers connections ("Voie ou aiguille"). */
export const carriedByRail = (object: GeoObject, onRail: (shape: string | undefined) => boolean) => object.kind === 'joint' || onRail(object.shape);

export function trackChoices(plan: GeoPlan, object: GeoObject, withConnections: boolean): Choice[] {
  const choices: Choice[] = [{ value: '', text: 'Non établie / sans objet' }];
  for (const candidate of plan.objects) {
    if (candidate.id === object.id) continue;
    if (candidate.kind === 'track') choices.push({ value: candidate.id, text: candidate.label });
  }
  if (withConnections)
    for (const candidate of plan.objects)
      if (candidate.kind === 'connection' && candidate.id !== object.id)
        choices.push({ value: candidate.id, text: candidate.label === 'Aiguille' ? candidate.label : `Aiguille ${candidate.label}` });
  return choices;
}

/** A zone's boundaries: the joints on the zone's track (as typed); a connection's ports: every track and joint. */
export function limitChoices(plan: GeoPlan, object: GeoObject, typedTrack: string): Choice[] {
  const choices: Choice[] = [{ value: '', text: 'À confirmer' }];
  for (const candidate of plan.objects) {
    if (candidate.id === object.id) continue;
    const offered =
      object.kind === 'zone' ? candidate.kind === 'joint' && (candidate.trackId ?? '') === typedTrack : candidate.kind === 'track' || candidate.kind === 'joint';
    if (offered) choices.push({ value: candidate.id, text: referenceText(candidate) });
  }
  return choices;
}

const evidencePlace = (evidence: GeoEvidence) => (typeof evidence.sheet === 'string' ? evidence.sheet : `Page ${evidence.page ?? '?'}`);

/** "2. Page 3 · PK 18+733 …" — a proof in the evidence selector. */
export function evidenceText(evidence: GeoEvidence, index: number): string {
  const cell = typeof evidence.cell === 'string' && evidence.cell !== '' ? ` ${evidence.cell}` : '';
  return `${index + 1}. ${evidencePlace(evidence)}${cell} · ${[...(evidence.raw ?? '')].slice(0, 35).join('')}`;
}

/** "Lu page 3 · PK à confirmer…": where the first proof was read and the first warning worth saying. */
export function reviewText(object: GeoObject): string | null {
  const first = object.evidence[0];
  if (!first) return null;
  const place = typeof first.sheet === 'string' ? `feuille ${first.sheet}` : `page ${first.page ?? '?'}`;
  const warning = object.warnings.find((text) => !text.startsWith('À vérifier : lu sur') && !text.startsWith('Saisie manuelle'));
  return `Lu ${place}${warning ? ` · ${warning}` : ''}`;
}

export const TEXT_SCALE_LIMITS = [0.7, 2.5] as const;

/** The text scale one step of 0.1 up or down, rounded to one decimal, within 0.7–2.5. */
export function steppedTextScale(current: number | undefined, change: 1 | -1): number {
  const next = Math.round(((current ?? 1) + change * 0.1) * 10) / 10;
  return Math.min(TEXT_SCALE_LIMITS[1], Math.max(TEXT_SCALE_LIMITS[0], next));
}

/** A joint counts as insulated when its label begins with the word "JIC" or its style is `cut`. */
export const insulatedJoint = (object: GeoObject) => object.jointStyle === 'cut' || /^jic(?![\p{L}\p{N}_])/iu.test(object.label);

export const FREE_COLOUR = /^#[0-9a-fA-F]{6}$/;

/** The object with the listed members set, a member given undefined removed. */
export function patchObject(object: GeoObject, patch: Partial<GeoObject>): GeoObject {
  const result: Record<string, unknown> = { ...object };
  for (const [member, value] of Object.entries(patch)) {
    if (value === undefined) delete result[member];
    else result[member] = value;
  }
  return result as GeoObject;
}

// Placement ----------------------------------------------------------------------------------

export type Point = { x: number; y: number };
export const DEFAULT_CENTRE: Point = { x: 600, y: 220 };

export const placementCentre = (view: GeoView | null): Point => (view ? { x: view.x + view.width / 2, y: view.y + view.height / 2 } : DEFAULT_CENTRE);

/** The height of a track's line, prolonged, at x. */
export function trackHeightAt(track: GeoObject, x: number): number {
  const width = track.x2 - track.x || 1;
  return track.y + ((x - track.x) / width) * (track.y2 - track.y);
}

export function nearestTrack(objects: readonly GeoObject[], centre: Point): GeoObject | undefined {
  let best: GeoObject | undefined;
  let distance = Infinity;
  for (const object of objects) {
    if (object.kind !== 'track') continue;
    const gap = Math.abs(trackHeightAt(object, centre.x) - centre.y);
    if (gap < distance) [best, distance] = [object, gap];
  }
  return best;
}

type Shaped = Omit<GeoObject, 'id'>;

function base(kind: GeoKind, label: string, axis: string, at: Partial<GeoObject>): Shaped {
  return {
    kind,
    label,
    trackId: null,
    axis,
    pk: '',
    pkMetres: null,
    x: 0,
    y: 0,
    x2: 0,
    y2: 0,
    dx: 0,
    dy: 0,
    hidden: false,
    decision: 'pending',
    evidence: [],
    warnings: [MANUAL_WARNING],
    from: null,
    to: null,
    installationId: null,
    ...at,
  };
}

const point = (x: number, y: number) => ({ x, y, x2: x, y2: y });

/** A new object of a kind placed around the centre of the view. */
export function placedObject(plan: GeoPlan, kind: GeoKind, centre: Point, axis: string): GeoObject {
  const tracks = plan.objects.filter((object) => object.kind === 'track');
  const carrier = nearestTrack(plan.objects, centre);
  const trackHeight = carrier ? trackHeightAt(carrier, centre.x) : centre.y;
  let at: Partial<GeoObject>;
  if (kind === 'track') {
    if (tracks.length === 0) at = { x: centre.x - 600, y: centre.y, x2: centre.x + 600, y2: centre.y };
    else {
      const lowest = tracks.reduce((low, track) => (Math.max(track.y, track.y2) > Math.max(low.y, low.y2) ? track : low));
      const lines = plan.objects.filter((object) => object.kind === 'track' || object.kind === 'connection');
      const y = Math.max(...lines.flatMap((line) => [line.y, line.y2])) + 160;
      at = { x: lowest.x, y, x2: lowest.x2, y2: y };
    }
  } else if (kind === 'connection') at = { x: centre.x - 200, y: centre.y - 145, x2: centre.x + 200, y2: centre.y + 145 };
  else if (kind === 'joint') at = point(centre.x, trackHeight);
  else at = point(centre.x, centre.y);
  const label = kind === 'track' ? `V${tracks.length + 1}` : kind === 'connection' ? 'Aiguille' : KIND_LABELS[kind];
  const trackId = kind === 'track' || kind === 'connection' ? null : (carrier?.id ?? null);
  return { id: crypto.randomUUID(), ...base(kind, label, axis, { ...at, trackId }) };
}

const FREELY_PLACED = new Set<string>(['pont', 'destination', 'batiment-voyageurs', 'quai', 'poste', 'centre-pk', 'vitesse-deux-sens', ...FORM_SHAPES]);

/** A new shape of the catalogue placed around the centre of the view; undefined for an unknown shape. */
export function placedShape(plan: GeoPlan, shape: string, centre: Point, axis: string): GeoObject | undefined {
  const entry = shapeOf(shape);
  if (!entry) return undefined;
  const ends = plan.objects.filter((object) => object.kind === 'track').flatMap((track) => [track.y, track.y2]);
  const [highest, lowest] = ends.length > 0 ? [Math.min(...ends), Math.max(...ends)] : [centre.y, centre.y];
  const carrier = nearestTrack(plan.objects, centre);
  const trackHeight = carrier ? trackHeightAt(carrier, centre.x) : centre.y;
  const free = FREELY_PLACED.has(shape);
  const height = shape.startsWith('point-info') ? trackHeight + 20 : free || Math.abs(centre.y - trackHeight) >= 60 ? centre.y : trackHeight - 90;
  const at =
    shape === 'pont'
      ? { x: centre.x, y: highest - 120, x2: centre.x + 160, y2: lowest + 120 }
      : isLineShape(shape)
        ? { x: centre.x, y: height, x2: centre.x + 160, y2: height }
        : point(centre.x, height);
  return { id: crypto.randomUUID(), ...base(entry.kind, entry.label, axis, { ...at, shape, trackId: free ? null : (carrier?.id ?? null) }) };
}

// Copy and paste ---------------------------------------------------------------------------

/** The copies a paste appends: new identities, shifted by 40 × the counter, no proof, pending, references remapped. */
export function pastedCopies(plan: GeoPlan, copied: readonly GeoObject[], counter: number): GeoObject[] {
  const offset = PASTE_STEP * counter;
  const renamed = new Map(copied.map((object) => [object.id, crypto.randomUUID()]));
  const present = new Set(plan.objects.map((object) => object.id));
  const remap = (reference: string | null) => (reference === null ? null : (renamed.get(reference) ?? (present.has(reference) ? reference : null)));
  return copied.map((object) => {
    const { pinned: _pinned, ...rest } = structuredClone(object);
    return {
      ...rest,
      id: renamed.get(object.id)!,
      x: object.x + offset,
      y: object.y + offset,
      x2: object.x2 + offset,
      y2: object.y2 + offset,
      ...(Array.isArray(object.route) ? { route: object.route.map((value) => value + offset) } : {}),
      evidence: [],
      decision: 'pending',
      warnings: [COPY_WARNING],
      trackId: remap(object.trackId),
      from: remap(object.from),
      to: remap(object.to),
    };
  });
}
