// The arithmetic of the plan canvas: its view box (framing, focus, zoom), its
// handles, and what a drag does to the plan it started from.

import { isFormShape, isFramedShape, isLineShape } from './catalogue';
import { bridgeRoute, dragEnd, moveRouteValue, moveSelection, moveTrackSnapped, objectBounds, resizeObject } from './geometry';
import { boxSizeOf, isLocked, visibleObjects, type GeoObject, type GeoPlan } from './model';
import type { Primitive, RenderedObject } from './primitives';
import { primitiveExtent } from './render';

export type ViewBox = [number, number, number, number];

export const MIN_VIEW_WIDTH = 250;
export const MAX_VIEW_WIDTH = 12_000;
export const DRAG_THRESHOLD_PIXELS = 4;
export const SNAP_TOLERANCE_PIXELS = 8;
export const END_TOLERANCE_PIXELS = 14;

/** The visible objects' bounds widened by 30 left and right and 40 above and below. */
export function framedView(plan: GeoPlan): ViewBox {
  const [left, top, right, bottom] = objectBounds(visibleObjects(plan));
  return [left - 30, top - 40, right - left + 60, bottom - top + 80];
}

const spansItsEnds = (object: GeoObject) => object.kind === 'track' || object.kind === 'zone' || object.kind === 'connection' || object.shape === 'pont';

/** A view centred on one object, wide enough to show it with room around, at the given aspect ratio. */
export function focusedView(object: GeoObject, aspect: number): ViewBox {
  const ratio = Number.isFinite(aspect) && aspect > 0 ? aspect : 2;
  const [x1, y1, x2, y2] = spansItsEnds(object) ? [object.x, object.y, object.x2, object.y2] : [object.x, object.y, object.x + object.dx, object.y + object.dy];
  const [width, height] = [Math.abs(x2 - x1), Math.abs(y2 - y1)];
  const viewWidth = Math.max(width + 260, (height + 260) * ratio, 560);
  const viewHeight = viewWidth / ratio;
  const [cx, cy] = [(x1 + x2) / 2, (y1 + y2) / 2];
  return [cx - viewWidth / 2, cy - viewHeight / 2, viewWidth, viewHeight];
}

/** The view zoomed by a factor about a plan point, which keeps its place on the screen. */
export function zoomedView(view: ViewBox, factor: number, px: number, py: number): ViewBox {
  const width = Math.min(MAX_VIEW_WIDTH, Math.max(MIN_VIEW_WIDTH, view[2] * factor));
  const ratio = width / view[2];
  return [px - (px - view[0]) * ratio, py - (py - view[1]) * ratio, width, view[3] * ratio];
}

export const zoomText = (view: ViewBox) => `${Math.round((1700 / view[2]) * 100)} %`;

// Handles ----------------------------------------------------------------------------------------

export type Handle =
  | { type: 'end'; end: 'start' | 'end'; x: number; y: number; label: string }
  | { type: 'resize'; x: number; y: number; width: number; height: number; label: string }
  | { type: 'route'; index: number; x: number; y: number; label: string };

const twoEnded = (object: GeoObject) => object.kind === 'track' || object.kind === 'connection' || object.shape === 'pont' || isLineShape(object.shape);

function extentOf(primitives: readonly Primitive[]): [number, number, number, number] | undefined {
  const front = primitives.filter((primitive) => !(primitive.type === 'line' && primitive.behind));
  if (front.length === 0) return undefined;
  return front.map(primitiveExtent).reduce((a, b) => [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3])]);
}

/** The lower right corner and the size the resize handle stands for, when the object has one. */
function resizeCorner(object: GeoObject, primitives: readonly Primitive[]): { x: number; y: number; width: number; height: number } | undefined {
  if (object.kind === 'track' || object.kind === 'connection' || object.kind === 'joint' || isLineShape(object.shape) || object.shape === 'forme-texte') return undefined;
  const [ax, ay] = [object.x + object.dx, object.y + object.dy];
  if (object.shape !== undefined && !isFramedShape(object.shape)) {
    const extent = extentOf(primitives);
    return extent && { x: extent[2], y: extent[3], width: extent[2] - extent[0], height: extent[3] - extent[1] };
  }
  if (isFormShape(object.shape)) {
    const wide = object.shape === 'forme-rectangle' || object.shape === 'forme-ellipse';
    let [width, height] = boxSizeOf(object) ?? (wide ? [160, 100] : [100, 100]);
    if (object.shape === 'forme-carre' || object.shape === 'forme-cercle') width = height = Math.max(width, height);
    return { x: ax + width / 2, y: ay + height / 2, width, height };
  }
  for (const primitive of primitives) {
    if (primitive.type === 'rect') return { x: primitive.x + primitive.w, y: primitive.y + primitive.h, width: primitive.w, height: primitive.h };
    if (primitive.type === 'polygon') {
      const points = Array.from({ length: primitive.points.length / 2 }, (_, index) => [primitive.points[2 * index], primitive.points[2 * index + 1]]);
      const [left, top, right, bottom] = primitiveExtent(primitive);
      const lowest = [...points].sort((a, b) => b[1] - a[1]);
      const corner = lowest[1] ?? lowest[0];
      return { x: corner[0], y: corner[1], width: right - left, height: bottom - top };
    }
  }
  return undefined;
}

/** The handles of the selection: none in read-only or pan mode, for several objects, or for a locked or pinned object. */
export function handlesOf(plan: GeoPlan, rendered: readonly RenderedObject[], selected: readonly string[], hidden: boolean): Handle[] {
  if (hidden || selected.length !== 1) return [];
  const object = plan.objects.find((candidate) => candidate.id === selected[0]);
  if (!object || isLocked(plan, object) || object.pinned === true) return [];
  const handles: Handle[] = [];
  if (twoEnded(object))
    handles.push({ type: 'end', end: 'start', x: object.x, y: object.y, label: 'Extrémité de début' }, { type: 'end', end: 'end', x: object.x2, y: object.y2, label: 'Extrémité de fin' });
  const corner = resizeCorner(object, rendered.find((entry) => entry.id === object.id)?.primitives ?? []);
  if (corner) handles.push({ type: 'resize', ...corner, label: 'Agrandir ou réduire le cadre' });
  if (object.shape === 'pont') {
    const route = bridgeRoute(object);
    route.forEach((value, index) => {
      if (index % 2 === 1) handles.push({ type: 'route', index, x: (route[index - 1] + route[index + 1]) / 2, y: value, label: 'Monter ou descendre ce passage entre les voies' });
      else {
        const before = index === 0 ? object.y : route[index - 1];
        const after = index === route.length - 1 ? object.y2 : route[index + 1];
        handles.push({ type: 'route', index, x: value, y: (before + after) / 2, label: 'Déplacer cette traversée de voie' });
      }
    });
  }
  return handles;
}

// Drags ----------------------------------------------------------------------------------------

export type DragTarget = { type: 'selection'; ids: string[]; labels: boolean } | { type: 'end'; id: string; end: 'start' | 'end' } | { type: 'resize'; id: string; width: number; height: number } | { type: 'route'; id: string; index: number };

/** The plan a drag by (dx, dy) plan units makes of the plan it started from, with the guides to show. */
export function draggedPlan(start: GeoPlan, target: DragTarget, dx: number, dy: number, unitsPerPixel: number): { plan: GeoPlan; guides: number[] } {
  switch (target.type) {
    case 'route':
      return { plan: moveRouteValue(start, target.id, target.index, dx, dy), guides: [] };
    case 'resize':
      return { plan: resizeObject(start, target.id, target.width + 2 * dx, target.height + dy, target.width, target.height), guides: [] };
    case 'end':
      return { plan: dragEnd(start, target.id, target.end, dx, dy, END_TOLERANCE_PIXELS * unitsPerPixel), guides: [] };
    case 'selection': {
      const ids = new Set(target.ids);
      if (!target.labels && target.ids.length === 1) {
        const single = start.objects.find((object) => object.id === target.ids[0]);
        if (single?.kind === 'track' && !isLocked(start, single) && single.pinned !== true) return moveTrackSnapped(start, ids, single, dx, dy, SNAP_TOLERANCE_PIXELS * unitsPerPixel);
      }
      return { plan: moveSelection(start, ids, dx, dy, target.labels), guides: [] };
    }
  }
}
