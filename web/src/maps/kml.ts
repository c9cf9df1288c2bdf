// Reading a KML map (a Google My Maps export) into layers of points and zones,
// and turning the chosen layers into map features: automatic kinds, features
// already on the map, links to the project's installations.

import type { ProjectRecord } from '../api/projects';
import { readPosition } from '../pages/dashboard/dashboardModel';
import type { FeatureKind, MapFeature, Point } from '../api/maps';
import { LAYER_LINE_PREFIX, MapError, NAME_LIMIT, NOTES_LIMIT, ZONE_MOST_POINTS, counted, emptyFeature } from './mapModel';

export const UNREADABLE_KML = 'Fichier KML illisible.';
export const EMPTY_KML = 'Aucun point ni zone dans cette carte.';

export type KmlItem = { zone: boolean; title: string; notes: string; points: Point[] };
export type KmlLayer = { name: string; items: KmlItem[]; lines: number };
export type KmlMap = { name: string; layers: KmlLayer[] };

const collapsed = (text: string | null | undefined) => (text ?? '').replace(/\s+/g, ' ').trim();

/** `text` cut to `most` UTF-16 units, never inside a surrogate pair. */
function cut(text: string, most: number): string {
  if (text.length <= most) return text;
  const end = /[\uD800-\uDBFF]/.test(text[most - 1]) ? most - 1 : most;
  return text.slice(0, end);
}

function firstChild(element: Element, name: string): Element | null {
  for (let child = element.firstElementChild; child; child = child.nextElementSibling) if (child.localName === name) return child;
  return null;
}
const childText = (element: Element, name: string) => firstChild(element, name)?.textContent ?? '';
const descendants = (element: Element, name: string) => [...element.getElementsByTagNameNS('*', name)];

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const decimal = (part: string) => (part === '' ? 0 : DECIMAL.test(part) ? Number(part) : Number.NaN);

/** The valid (longitude, latitude) tuples of a `coordinates` text, altitudes dropped. */
export function readPoints(text: string): Point[] {
  const points: Point[] = [];
  for (const tuple of text.trim().split(/\s+/)) {
    const numbers = tuple.split(',').map(decimal);
    if (numbers.length < 2) continue;
    const [lng, lat] = numbers;
    if (Number.isFinite(lng) && Number.isFinite(lat) && Math.abs(lng) <= 180 && Math.abs(lat) <= 85) points.push([lng, lat]);
  }
  return points;
}

/** A ring without its closing point, reduced to 200 evenly picked points. */
export function reduceRing(points: Point[]): Point[] {
  const [first, last] = [points[0], points[points.length - 1]];
  const open = points.length >= 2 && first[0] === last[0] && first[1] === last[1] ? points.slice(0, -1) : points;
  if (open.length <= ZONE_MOST_POINTS) return open;
  return Array.from({ length: ZONE_MOST_POINTS }, (_, rank) => open[Math.floor((rank * open.length) / ZONE_MOST_POINTS)]);
}

// One inert document (a DOMParser's: no scripts run, nothing loads) whose
// body reads every description of a map as HTML; making one per placemark
// costs far more than the reading.
let inertBody: HTMLElement | null = null;

/** A description's text: read as HTML in the inert document, one collapsed line per line. */
function descriptionText(description: string): string {
  if (!description.trim()) return '';
  inertBody ??= new DOMParser().parseFromString('', 'text/html').body;
  inertBody.innerHTML = description.replace(/<br\s*\/?>/gi, '\n');
  const text = inertBody.textContent ?? '';
  inertBody.replaceChildren();
  return text
    .split('\n')
    .map(collapsed)
    .filter(Boolean)
    .join('\n');
}

function placemarkNotes(placemark: Element, layer: string): string {
  const lines: string[] = [];
  const description = descriptionText(childText(placemark, 'description'));
  if (description) lines.push(description);
  for (const data of descendants(placemark, 'Data')) {
    const name = data.getAttribute('name') ?? '';
    const value = collapsed(childText(data, 'value'));
    if (name && value && name !== 'description') lines.push(`${name} : ${value}`);
  }
  lines.push(LAYER_LINE_PREFIX + layer);
  return cut(lines.join('\n'), NOTES_LIMIT);
}

/** The placemark's item, 'line' for a line alone, or nothing. */
function readPlacemark(placemark: Element, layer: string): KmlItem | 'line' | undefined {
  const title = cut(collapsed(childText(placemark, 'name')), NAME_LIMIT);
  const polygon = descendants(placemark, 'Polygon')[0];
  if (polygon) {
    const outer = descendants(polygon, 'outerBoundaryIs')[0] ?? polygon;
    const ring = reduceRing(readPoints(descendants(outer, 'coordinates')[0]?.textContent ?? ''));
    return ring.length >= 3 ? { zone: true, title: title || 'Zone', notes: placemarkNotes(placemark, layer), points: ring } : undefined;
  }
  const point = descendants(placemark, 'Point')[0];
  if (point) {
    const first = readPoints(descendants(point, 'coordinates')[0]?.textContent ?? '')[0];
    return first ? { zone: false, title: title || 'Repère', notes: placemarkNotes(placemark, layer), points: [first] } : undefined;
  }
  return descendants(placemark, 'LineString').length > 0 ? 'line' : undefined;
}

/** The map of a KML text; an unreadable text throws "Fichier KML illisible.". */
export function readKml(text: string): KmlMap {
  const document = new DOMParser().parseFromString(text, 'application/xml');
  const root = document.documentElement;
  if (!root || root.localName !== 'kml' || document.getElementsByTagName('parsererror').length > 0) throw new MapError(UNREADABLE_KML);
  const container = descendants(root, 'Document')[0] ?? root;
  const name = collapsed(childText(container, 'name')) || 'Carte importée';
  const layers = new Map<string, KmlLayer>();
  const folderNames = new Map<Element, string>();
  const folderName = (folder: Element) => {
    let known = folderNames.get(folder);
    if (known === undefined) folderNames.set(folder, (known = collapsed(childText(folder, 'name'))));
    return known;
  };
  for (const placemark of descendants(container, 'Placemark')) {
    let folder: Element | null = placemark.parentElement;
    while (folder && folder !== container && folder.localName !== 'Folder') folder = folder.parentElement;
    const layerName = (folder && folder !== container ? folderName(folder) : '') || name;
    const layer = layers.get(layerName) ?? { name: layerName, items: [], lines: 0 };
    layers.set(layerName, layer);
    const read = readPlacemark(placemark, layerName);
    if (read === 'line') layer.lines += 1;
    else if (read) layer.items.push(read);
  }
  return { name, layers: [...layers.values()].filter((layer) => layer.items.length > 0 || layer.lines > 0) };
}

const folded = (text: string) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

const POSTE_CODE = /\b(PRCI|PRS|PSP|PAI|PIPC|SEI\+?|CAI|PAR|PRG|PMV|PIG|PCD)\s*-?\s*(\d+[A-Z]?)\b/i;

/** The poste code of a text ("PRCI 12" for "Poste PRCI-12"), or none. */
export function posteCode(text: string): string | undefined {
  const match = POSTE_CODE.exec(text);
  return match ? `${match[1].toUpperCase()} ${match[2].toUpperCase()}` : undefined;
}

export type PointKind = Exclude<FeatureKind, 'zone'>;

/** The kind of a point item chosen by its title, else by its layer's name. */
export function automaticKind(title: string, layer: string): PointKind {
  const name = folded(title);
  if (posteCode(title) || /\bposte\b/.test(name)) return 'poste';
  if (/^\s*(pk|ce)\b|\bacces\b|\bportail\b|\bchemin\b|\bpn\s*\d/.test(name)) return 'acces';
  if (/\bsignal\b|\bcarre\b|\bsemaphore\b/.test(name)) return 'signal';
  const layerName = folded(layer);
  if (/\bacces\b/.test(layerName)) return 'acces';
  if (/\bposte|prci|psp|prs\b/.test(layerName)) return 'poste';
  if (/\bsignal/.test(layerName)) return 'signal';
  return 'repere';
}

const METRES_PER_DEGREE = 111_320;
export const SAME_PLACE_METRES = 10;

/** Distance in metres of two nearby points. */
export function distance([lng1, lat1]: Point, [lng2, lat2]: Point): number {
  const east = (lng2 - lng1) * METRES_PER_DEGREE * Math.cos((((lat1 + lat2) / 2) * Math.PI) / 180);
  const north = (lat2 - lat1) * METRES_PER_DEGREE;
  return Math.hypot(east, north);
}

// Features by name, point count and a band of latitude wider than the 10 m of
// the test, so that each candidate meets only its few namesakes close by.
const BAND_DEGREES = 0.001;
const band = (lat: number) => Math.floor(lat / BAND_DEGREES);

export class SameFeatures {
  private readonly byKey = new Map<string, Point[]>();

  private static key(feature: MapFeature, latitudeBand: number) {
    return `${feature.title.toLowerCase()}\u0000${feature.coordinates.length}\u0000${latitudeBand}`;
  }

  add(feature: MapFeature) {
    const first = feature.coordinates[0];
    if (!first) return;
    const key = SameFeatures.key(feature, band(first[1]));
    const points = this.byKey.get(key);
    if (points) points.push(first);
    else this.byKey.set(key, [first]);
  }

  /** Whether a feature of the same name and point count lies less than 10 m from `feature`. */
  has(feature: MapFeature): boolean {
    const first = feature.coordinates[0];
    if (!first) return false;
    const here = band(first[1]);
    for (const near of [here - 1, here, here + 1])
      for (const point of this.byKey.get(SameFeatures.key(feature, near)) ?? []) if (distance(point, first) < SAME_PLACE_METRES) return true;
    return false;
  }
}

export type LayerChoice = { imported: boolean; kind: PointKind | 'auto' };

/** The first choice of each layer: imported unless empty or an itinerary, kinds automatic. */
export const firstChoice = (layer: KmlLayer): LayerChoice => ({ imported: layer.items.length > 0 && !/^itin[ée]raire\b/i.test(layer.name), kind: 'auto' });

export type KeptFeatures = { features: MapFeature[]; present: number; lines: number };

/** The features to import from the chosen layers, leaving out those already on the map or kept before. */
export function keptFeatures(map: KmlMap, choices: readonly LayerChoice[], listed: readonly MapFeature[]): KeptFeatures {
  const same = new SameFeatures();
  for (const feature of listed) same.add(feature);
  const kept: KeptFeatures = { features: [], present: 0, lines: 0 };
  map.layers.forEach((layer, index) => {
    const choice = choices[index];
    if (!choice?.imported) return;
    kept.lines += layer.lines;
    for (const item of layer.items) {
      const kind: FeatureKind = item.zone ? 'zone' : choice.kind === 'auto' ? automaticKind(item.title, layer.name) : choice.kind;
      const feature: MapFeature = { ...emptyFeature(kind), title: item.title, notes: item.notes, coordinates: item.points };
      if (same.has(feature)) kept.present += 1;
      else {
        kept.features.push(feature);
        same.add(feature);
      }
    }
  });
  return kept;
}

export const IMPORT_LABELS: Record<FeatureKind, string> = { poste: 'Poste', acces: 'Accès', signal: 'Signal', repere: 'Repère', zone: 'Zone' };
export const COUNT_ORDER: readonly FeatureKind[] = ['poste', 'acces', 'signal', 'repere', 'zone'];

/** The counts of the kept features by kind ("3 postes", "2 accès"), then those already present. */
export function importCounts({ features, present }: KeptFeatures): { kind: FeatureKind | 'present'; text: string }[] {
  const counts = COUNT_ORDER.map((kind) => {
    const count = features.filter((feature) => feature.kind === kind).length;
    const label = IMPORT_LABELS[kind].toLowerCase();
    return { kind, count, text: `${count} ${label}${count > 1 && kind !== 'acces' ? 's' : ''}` };
  }).filter(({ count }) => count > 0);
  const shown: { kind: FeatureKind | 'present'; text: string }[] = counts.map(({ kind, text }) => ({ kind, text }));
  if (present > 0) shown.push({ kind: 'present', text: `${present} déjà sur la carte` });
  return shown;
}

export type InstallationLink = { installation: ProjectRecord; featureTitle: string; point: Point };

/** Installations without a valid position linked to the first poste of the same code. */
export function installationLinks(installations: readonly ProjectRecord[], kept: readonly MapFeature[], listed: readonly MapFeature[]): InstallationLink[] {
  const postes = [...kept, ...listed].filter((feature) => feature.kind === 'poste' && feature.coordinates.length > 0);
  const links: InstallationLink[] = [];
  for (const installation of installations) {
    if (readPosition(installation.fields.position)) continue;
    const code = posteCode(installation.fields.name ?? '');
    const poste = code ? postes.find((feature) => posteCode(feature.title) === code) : undefined;
    if (poste) links.push({ installation, featureTitle: poste.title, point: poste.coordinates[0] });
  }
  return links;
}

/** An installation's position as the import writes it: "lat, lng", 6 decimals each. */
export const positionText = ([lng, lat]: Point) => `${lat.toFixed(6)}, ${lng.toFixed(6)}`;

export const elements = (count: number) => counted(count, 'élément');
