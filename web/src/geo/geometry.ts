// Pure geometric operations on a geo plan: bounds, the kilometre point a
// connection shares with its joint, projection on a carrier, snapping, moving,
// end drags, resizing, deleting and the DCV route. Each returns new values.

import { isFramedShape, isLineShape, isTrackSideShape } from './catalogue';
import { clamp, finite, isLocked, objectVisible, type GeoObject, type GeoPlan } from './model';

export type Bounds = [number, number, number, number];

const hasEndX = (object: GeoObject) => object.kind === 'track' || object.kind === 'zone' || object.kind === 'connection' || object.shape === 'pont';
const hasEndY = (object: GeoObject) => object.kind === 'track' || object.kind === 'connection' || object.shape === 'pont';

export function objectBounds(objects: readonly GeoObject[]): Bounds {
  if (objects.length === 0) return [0, 0, 1400, 700];
  let [left, top, right, bottom] = [0, 0, 1400, 650];
  for (const object of objects) {
    left = Math.min(left, Math.min(object.x, object.x + object.dx) - 110);
    top = Math.min(top, Math.min(object.y, object.y + object.dy) - 140);
    right = Math.max(right, Math.max(object.x + object.dx, hasEndX(object) ? object.x2 : object.x) + 160);
    bottom = Math.max(bottom, Math.max(object.y + object.dy, hasEndY(object) ? object.y2 : object.y) + 150);
  }
  return [left, top, right, bottom];
}

const hasKilometrePoint = (object: GeoObject) => object.pk.trim() !== '' || object.pkMetres !== null;

/** For each connection whose kilometre point is shown at its only joint: connection id → joint id. */
export function sharedKilometrePoints(objects: readonly GeoObject[]): Map<string, string> {
  const shared = new Map<string, string>();
  for (const connection of objects) {
    if (connection.kind !== 'connection' || !hasKilometrePoint(connection)) continue;
    const joints = objects.filter((object) => object.kind === 'joint' && object.trackId === connection.id);
    if (joints.length === 1 && !hasKilometrePoint(joints[0])) shared.set(connection.id, joints[0].id);
  }
  return shared;
}

export type Projection = { x: number; y: number; ux: number; uy: number };

/** The projection of a point on a track or connection: the clamped foot and the carrier's unit direction. */
export function projectOn(carrier: GeoObject, px: number, py: number): Projection {
  const dx = carrier.x2 - carrier.x;
  const dy = carrier.y2 - carrier.y;
  const length = Math.hypot(dx, dy) || 1;
  const mostlyHorizontal = carrier.kind === 'track' && Math.abs(dx) >= Math.abs(dy);
  const raw = mostlyHorizontal ? (dx === 0 ? 0 : (px - carrier.x) / dx) : ((px - carrier.x) * dx + (py - carrier.y) * dy) / (length * length);
  const t = clamp(raw, 0, 1);
  return { x: mostlyHorizontal ? clamp(px, Math.min(carrier.x, carrier.x2), Math.max(carrier.x, carrier.x2)) : carrier.x + t * dx, y: carrier.y + t * dy, ux: dx / length, uy: dy / length };
}

const isCarrier = (object: GeoObject | undefined): object is GeoObject => object !== undefined && (object.kind === 'track' || object.kind === 'connection');

/** The projection of an object on the object named by its `trackId`, or its own point facing right. */
export function projectOnCarrier(objects: readonly GeoObject[], object: GeoObject): Projection {
  const carrier = objects.find((candidate) => candidate.id === object.trackId);
  return isCarrier(carrier) ? projectOn(carrier, object.x, object.y) : { x: object.x, y: object.y, ux: 1, uy: 0 };
}

// Snapping -----------------------------------------------------------------

export type DraggedEnd = 'start' | 'end' | 'both';
export type Snap = { shift: number; guides: number[] };

/** How far a dragged track moves to line up with another track or connection end, within `tolerance` plan units. */
export function snapTrack(objects: readonly GeoObject[], track: GeoObject, dragged: DraggedEnd, tolerance: number): Snap {
  const candidates = objects.filter((object) => object.id !== track.id && (object.kind === 'track' || object.kind === 'connection')).flatMap((object) => [object.x, object.x2]);
  const values = dragged === 'start' ? [track.x] : dragged === 'end' ? [track.x2] : [track.x, track.x2];
  let best: number | undefined;
  for (const value of values)
    for (const candidate of candidates) {
      const difference = candidate - value;
      if (Math.abs(difference) <= tolerance && (best === undefined || Math.abs(difference) < Math.abs(best))) best = difference;
    }
  const shift = best ?? 0;
  const guides = [...new Set(values.map((value) => value + shift))].filter((value) => candidates.some((candidate) => Math.abs(candidate - value) < 0.01));
  return { shift, guides };
}

/** The snapping tolerance of 8 screen pixels in plan units. */
export const SNAP_PIXELS = 8;
/** The end-drag tolerance of 14 screen pixels in plan units. */
export const END_PIXELS = 14;

// Moving ---------------------------------------------------------------------

const movable = (plan: GeoPlan, object: GeoObject) => !isLocked(plan, object) && object.pinned !== true;

const shiftRoute = (route: number[] | undefined, dx: number, dy: number) => (Array.isArray(route) ? route.map((value, index) => value + (index % 2 === 0 ? dx : dy)) : route);

const shifted = (object: GeoObject, dx: number, dy: number): GeoObject => ({
  ...object,
  x: object.x + dx,
  y: object.y + dy,
  x2: object.x2 + dx,
  y2: object.y2 + dy,
  ...(object.route ? { route: shiftRoute(object.route, dx, dy) } : {}),
});

/** The line's height at x for a track or connection. */
function lineYAt(line: GeoObject, x: number): number {
  const width = line.x2 - line.x;
  if (width === 0) return line.y;
  return line.y + ((x - line.x) / width) * (line.y2 - line.y);
}

/** Moves a selection by (dx, dy); in label-only mode only the selected objects' label offsets change. */
export function moveSelection(plan: GeoPlan, selected: ReadonlySet<string>, dx: number, dy: number, labelOnly = false): GeoPlan {
  const moving = new Set(labelOnly ? [] : plan.objects.filter((object) => selected.has(object.id) && object.kind === 'track' && movable(plan, object)).map((object) => object.id));
  let objects = plan.objects.map((object) => {
    if (selected.has(object.id)) {
      if (!movable(plan, object)) return object;
      return labelOnly ? { ...object, dx: object.dx + dx, dy: object.dy + dy } : shifted(object, dx, dy);
    }
    if (object.trackId !== null && moving.has(object.trackId) && movable(plan, object)) return shifted(object, dx, dy);
    if (object.kind === 'connection' && object.pinned !== true) {
      const start = object.from !== null && moving.has(object.from);
      const end = object.to !== null && moving.has(object.to);
      if (start || end)
        return { ...object, ...(start ? { x: object.x + dx, y: object.y + dy } : {}), ...(end ? { x2: object.x2 + dx, y2: object.y2 + dy } : {}) };
    }
    return object;
  });
  if (labelOnly) return { ...plan, objects };
  const carriers = () => objects.filter((object) => object.kind === 'track' || object.kind === 'connection');
  objects = objects.map((object) => {
    if (!selected.has(object.id) || object.pinned === true || isLocked(plan, object)) return object;
    if (object.kind === 'joint') {
      let best: { carrier: GeoObject; foot: Projection; distance: number } | undefined;
      for (const carrier of carriers()) {
        const foot = projectOn(carrier, object.x, object.y);
        const distance = Math.hypot(foot.x - object.x, foot.y - object.y);
        if (best === undefined || distance < best.distance) best = { carrier, foot, distance };
      }
      if (!best) return object;
      return { ...object, trackId: best.carrier.id, x: best.foot.x, y: best.foot.y, x2: best.foot.x, y2: best.foot.y };
    }
    if (isTrackSideShape(object.shape)) {
      const at = object.x + object.dx;
      let best: { carrier: GeoObject; y: number } | undefined;
      for (const carrier of carriers()) {
        if (at < Math.min(carrier.x, carrier.x2) - 5 || at > Math.max(carrier.x, carrier.x2) + 5) continue;
        const y = lineYAt(carrier, at);
        if (best === undefined || Math.abs(y - object.y) < Math.abs(best.y - object.y)) best = { carrier, y };
      }
      if (!best) return object;
      return { ...object, trackId: best.carrier.id, y: best.y, y2: best.y };
    }
    return object;
  });
  return { ...plan, objects };
}

/** Moves a whole track, snapped to the other tracks' ends, with the objects it carries. */
export function moveTrackSnapped(plan: GeoPlan, selected: ReadonlySet<string>, track: GeoObject, dx: number, dy: number, tolerance: number): { plan: GeoPlan; guides: number[] } {
  const snap = snapTrack(plan.objects, { ...track, x: track.x + dx, x2: track.x2 + dx }, 'both', tolerance);
  return { plan: moveSelection(plan, selected, dx + snap.shift, dy), guides: snap.guides };
}

// Dragging one end -------------------------------------------------------------

const hasTwoEnds = (object: GeoObject) => object.kind === 'track' || object.kind === 'connection' || object.shape === 'pont' || isLineShape(object.shape);

/** Drags end 1 ('start') or end 2 ('end') of a two-ended object; connection ends snap to tracks within `tolerance`. */
export function dragEnd(plan: GeoPlan, id: string, end: 'start' | 'end', dx: number, dy: number, tolerance: number): GeoPlan {
  const object = plan.objects.find((candidate) => candidate.id === id);
  if (!object || !hasTwoEnds(object) || !movable(plan, object)) return plan;
  const [px, py] = end === 'start' ? [object.x, object.y] : [object.x2, object.y2];
  let nx = px + dx;
  let ny = object.kind === 'track' ? py : py + dy;
  let attached: string | null | undefined;
  if (object.kind === 'connection') {
    attached = null;
    let bestDistance = Infinity;
    for (const other of plan.objects) {
      if (other.id === id || (other.kind !== 'track' && other.kind !== 'connection') || !objectVisible(plan, other)) continue;
      for (const [ex, ey] of [
        [other.x, other.y],
        [other.x2, other.y2],
      ]) {
        const distance = Math.hypot(ex - nx, ey - ny);
        if (distance <= tolerance && distance < bestDistance) {
          bestDistance = distance;
          [nx, ny] = [ex, ey];
          attached = other.kind === 'track' ? other.id : null;
        }
      }
      if (other.kind === 'track' && nx >= Math.min(other.x, other.x2) && nx <= Math.max(other.x, other.x2)) {
        const lineY = lineYAt(other, nx);
        const distance = Math.abs(lineY - ny);
        if (distance <= tolerance && distance < bestDistance) {
          bestDistance = distance;
          ny = lineY;
          attached = other.id;
        }
      }
    }
  } else if (object.kind === 'track') {
    ny = py;
  }
  const changed: GeoObject =
    end === 'start'
      ? { ...object, x: nx, y: ny, ...(attached !== undefined ? { from: attached } : {}) }
      : { ...object, x2: nx, y2: ny, ...(attached !== undefined ? { to: attached } : {}) };
  return { ...plan, objects: plan.objects.map((candidate) => (candidate.id === id ? changed : candidate)) };
}

// Resizing ---------------------------------------------------------------------

/** Resizes a symbol: pictograms change their text scale, framed symbols and forms their frame. */
export function resizeObject(plan: GeoPlan, id: string, width: number, height: number, initialWidth: number, initialHeight: number): GeoPlan {
  return {
    ...plan,
    objects: plan.objects.map((object) => {
      if (object.id !== id || isLocked(plan, object)) return object;
      if (isFramedShape(object.shape)) {
        return { ...object, boxSize: [Math.round(clamp(width, 20, 2000)), Math.round(clamp(height, 16, 1200))] };
      }
      const factor = Math.max(width / (initialWidth || 1), height / (initialHeight || 1));
      const scale = Math.round(clamp(finite(object.textScale, 1) * factor, 0.6, 3) * 100) / 100;
      const { boxSize: _dropped, ...rest } = object;
      return { ...rest, textScale: scale };
    }),
  };
}

// Deleting ---------------------------------------------------------------------

/** The plan without the listed objects of unlocked kinds; references to them become null. */
export function removeGeoObjects(plan: GeoPlan, ids: readonly string[]): GeoPlan {
  const removed = new Set(plan.objects.filter((object) => ids.includes(object.id) && !isLocked(plan, object)).map((object) => object.id));
  if (removed.size === 0) return plan;
  const cleared = (reference: string | null) => (reference !== null && removed.has(reference) ? null : reference);
  return {
    ...plan,
    objects: plan.objects
      .filter((object) => !removed.has(object.id))
      .map((object) =>
        [object.trackId, object.from, object.to].some((reference) => reference !== null && removed.has(reference))
          ? { ...object, trackId: cleared(object.trackId), from: cleared(object.from), to: cleared(object.to) }
          : object,
      ),
  };
}

// DCV route --------------------------------------------------------------------

/** The route of a "pont": the stored one when it is an odd list of at least 3 finite numbers, else [x, (y + y2) / 2, x2]. */
export function bridgeRoute(object: GeoObject): number[] {
  const route = object.route as unknown;
  if (Array.isArray(route) && route.length >= 3 && route.length % 2 === 1 && route.every((value) => typeof value === 'number' && Number.isFinite(value))) return route as number[];
  return [object.x, (object.y + object.y2) / 2, object.x2];
}

/** The route with one step added (+1) or the last one removed (−1). */
export function geoBridgeRoute(object: GeoObject, change: 1 | -1): number[] {
  const route = bridgeRoute(object);
  if (change === 1) {
    const previousY = route.length >= 3 ? route[route.length - 2] : object.y;
    return [...route, (previousY + object.y2) / 2, route[route.length - 1] + 60];
  }
  return route.length > 3 ? route.slice(0, -2) : route;
}

/** Moves route value `index` by (dx, dy): odd positions take dy, even ones dx. */
export function moveRouteValue(plan: GeoPlan, id: string, index: number, dx: number, dy: number): GeoPlan {
  return {
    ...plan,
    objects: plan.objects.map((object) => {
      if (object.id !== id || !movable(plan, object)) return object;
      const route = bridgeRoute(object);
      if (!Number.isInteger(index) || index < 0 || index >= route.length) return object;
      return { ...object, route: route.map((value, at) => (at === index ? value + (at % 2 === 0 ? dx : dy) : value)) };
    }),
  };
}
