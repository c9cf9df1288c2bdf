// The geo plan document and its objects, the constructors of new ones, the
// layers, and the readers of presentation members that came from elsewhere.

import { GEO_KINDS, type GeoKind } from './catalogue';

export type GeoDecision = 'pending' | 'accepted' | 'rejected' | 'deferred';

export type GeoEvidence = {
  sourceId: string;
  page?: number;
  sheet?: string;
  cell?: string;
  image?: string;
  box?: number[];
  raw?: string;
  method?: string;
  confidence?: number | null;
  pipeline?: string;
};

export type GeoSymbol = { type: 'signal' | 'datzd' | 'dcv'; side?: number; offsetX?: number; icon?: unknown; strokes?: unknown };

export type GeoObject = {
  id: string;
  kind: GeoKind;
  label: string;
  trackId: string | null;
  axis: string;
  pk: string;
  pkMetres: number | null;
  x: number;
  y: number;
  x2: number;
  y2: number;
  dx: number;
  dy: number;
  hidden: boolean;
  decision: GeoDecision;
  evidence: GeoEvidence[];
  warnings: string[];
  from: string | null;
  to: string | null;
  installationId: string | null;
  shape?: string;
  symbol?: GeoSymbol;
  route?: number[];
  breaks?: number[];
  jointStyle?: 'cross' | 'cut';
  direction?: 'right' | 'left' | 'banalisee' | 'unique';
  directionText?: string;
  emission?: 'impair' | 'pair';
  emissionSwap?: boolean;
  emissionGrey?: [boolean, boolean];
  mount?: 'potence' | 'portique' | 'fleche';
  vertical?: boolean;
  posteType?: 'PRS' | 'PAI' | 'SEI' | 'CAI';
  lit?: boolean;
  mirror?: boolean;
  color?: string;
  fill?: string;
  dash?: boolean;
  strokeWidth?: number;
  textScale?: number;
  boxSize?: [number, number];
  pinned?: boolean;
  keepVisible?: boolean;
};

export type GeoPlan = {
  schema: 1;
  id: string;
  projectId: string;
  siteId: string | null;
  centre: string;
  name: string;
  revision: number;
  archived: boolean;
  shared?: boolean;
  deleted?: boolean;
  deletedAt?: string;
  deletedBy?: string;
  objects: GeoObject[];
  sources: { id: string; name: string; kind: string; size: number; hash: string; [member: string]: unknown }[];
  coverage: unknown[];
  warnings: string[];
  layers: string[];
  locked: string[];
  author: string;
  updatedAt: string;
};

// Identifiers ------------------------------------------------------------------

const IDS_PER_BATCH = 256;
const HEX_DIGITS = new TextEncoder().encode('0123456789abcdef');
const DASH = 45;
const randomBytes = new Uint8Array(16 * IDS_PER_BATCH);
const idText = new Uint8Array(36 * IDS_PER_BATCH);
let batchIds = '';
let nextId = IDS_PER_BATCH;

/** Random (version 4) UUIDs in the form of `crypto.randomUUID`, written 256 at a time from the browser's random bytes: a read page makes thousands of objects. */
export function newId(): string {
  if (nextId === IDS_PER_BATCH) {
    crypto.getRandomValues(randomBytes);
    for (let id = 0, text = 0; id < IDS_PER_BATCH; id++)
      for (let byte = 0; byte < 16; byte++) {
        if (byte === 4 || byte === 6 || byte === 8 || byte === 10) idText[text++] = DASH;
        const random = randomBytes[16 * id + byte];
        // The version (4) and the variant (10xx) bits.
        const value = byte === 6 ? (random & 0x0f) | 0x40 : byte === 8 ? (random & 0x3f) | 0x80 : random;
        idText[text++] = HEX_DIGITS[value >> 4];
        idText[text++] = HEX_DIGITS[value & 15];
      }
    batchIds = new TextDecoder().decode(idText);
    nextId = 0;
  }
  const at = 36 * nextId++;
  return batchIds.slice(at, at + 36);
}

export function newGeoPlan(projectId: string, author: string): GeoPlan {
  return {
    schema: 1,
    id: newId(),
    projectId,
    siteId: null,
    centre: '',
    name: 'Nouvelle situation géographique',
    revision: 0,
    archived: false,
    objects: [],
    sources: [],
    coverage: [],
    warnings: [],
    layers: [...GEO_KINDS],
    locked: [],
    author,
    updatedAt: new Date().toISOString(),
  };
}

export function newGeoObject(kind: GeoKind, label: string, overrides: Partial<GeoObject> = {}): GeoObject {
  return {
    id: newId(),
    kind,
    label,
    trackId: null,
    axis: '',
    pk: '',
    pkMetres: null,
    x: 100,
    y: 180,
    x2: 1200,
    y2: 180,
    dx: 0,
    dy: 0,
    hidden: false,
    decision: 'pending',
    evidence: [],
    warnings: [],
    from: null,
    to: null,
    installationId: null,
    ...overrides,
  };
}

/** Where a read object lies and what it rests on: the members a page reading gives each of its objects. */
export type ReadPlacing = { trackId: string | null; axis: string; pk: string; pkMetres: number | null; x: number; y: number; x2: number; y2: number; from: string | null; to: string | null };

/**
 * The object `newGeoObject` makes with these members, in its order of members, without its defaults made only to
 * be replaced or an object of members spread into it: a reading makes thousands.
 */
export function readGeoObject(kind: GeoKind, label: string, placing: ReadPlacing, evidence: GeoEvidence[], warnings: string[]): GeoObject {
  return {
    id: newId(),
    kind,
    label,
    trackId: placing.trackId,
    axis: placing.axis,
    pk: placing.pk,
    pkMetres: placing.pkMetres,
    x: placing.x,
    y: placing.y,
    x2: placing.x2,
    y2: placing.y2,
    dx: 0,
    dy: 0,
    hidden: false,
    decision: 'pending',
    evidence,
    warnings,
    from: placing.from,
    to: placing.to,
    installationId: null,
  };
}

// Layers -------------------------------------------------------------------

/** The layers of a kind: zones and joints always go together. */
const layerPair = (kind: string): string[] => (kind === 'zone' || kind === 'joint' ? ['zone', 'joint'] : [kind]);

export const kindVisible = (layers: readonly string[], kind: string) => kind === 'track' || layers.includes(kind);

export function toggleLayer(layers: readonly string[], kind: string, on: boolean): string[] {
  const pair = layerPair(kind);
  const kept = layers.filter((layer) => !pair.includes(layer));
  const result = on ? [...kept, ...pair] : kept;
  return result.includes('track') ? result : ['track', ...result];
}

export const objectVisible = (plan: Pick<GeoPlan, 'layers'>, object: GeoObject) =>
  !object.hidden && object.decision !== 'rejected' && (kindVisible(plan.layers, object.kind) || object.keepVisible === true);

export const visibleObjects = (plan: GeoPlan) => plan.objects.filter((object) => objectVisible(plan, object));

export const isLocked = (plan: Pick<GeoPlan, 'locked'>, object: GeoObject) => plan.locked.includes(object.kind);

// Presentation members: plans come from other workstations, and the native
// rule does not read these, so each is taken only when it has its form.

export const finite = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
export const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

const COLOUR = /^#[0-9a-fA-F]{6}$/;
export const colourOr = (value: unknown, fallback: string): string => (typeof value === 'string' && COLOUR.test(value) ? value : fallback);
export const optionalColour = (value: unknown): string | undefined => (typeof value === 'string' && COLOUR.test(value) ? value : undefined);

export const textScaleOf = (object: GeoObject) => clamp(finite(object.textScale, 1), 0.6, 3);

/** The frame size, when it is a pair of finite numbers, clamped to 20–2000 × 16–1200. */
export function boxSizeOf(object: GeoObject): [number, number] | undefined {
  const size = object.boxSize as unknown;
  if (!Array.isArray(size) || size.length !== 2 || !size.every((value) => typeof value === 'number' && Number.isFinite(value))) return undefined;
  return [clamp(size[0], 20, 2000), clamp(size[1], 16, 1200)];
}

export const directionTextOf = (object: GeoObject) => (typeof object.directionText === 'string' ? [...object.directionText].slice(0, 40).join('') : '');

export const breaksOf = (object: GeoObject): number[] =>
  Array.isArray(object.breaks) ? object.breaks.filter((value): value is number => typeof value === 'number' && value > 0 && value < 1) : [];

const isRecord = (value: unknown) => typeof value === 'object' && value !== null && !Array.isArray(value);

/** A plan object as drawn: every coordinate finite (0 in place of anything else), `shape` a text, `symbol` an object. */
export const withFiniteCoordinates = (object: GeoObject): GeoObject => ({
  ...object,
  shape: typeof object.shape === 'string' ? object.shape : undefined,
  symbol: isRecord(object.symbol) ? object.symbol : undefined,
  x: finite(object.x, 0),
  y: finite(object.y, 0),
  x2: finite(object.x2, 0),
  y2: finite(object.y2, 0),
  dx: finite(object.dx, 0),
  dy: finite(object.dy, 0),
});
