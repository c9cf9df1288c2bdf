// What the drawing of one object reads: the object, its plan's objects and
// layers, the pen, its anchor, kilometre point and the track it sits on.

import { projectOn } from './geometry';
import type { GeoObject } from './model';
import type { Pen } from './primitives';

export type DrawContext = {
  object: GeoObject;
  objects: readonly GeoObject[];
  layers: readonly string[];
  pen: Pen;
  scale: number;
  ax: number;
  ay: number;
  kp: string;
  carrier: GeoObject | undefined;
  mentions: boolean;
};

// The height of the carrying track at x, when the object sits on one.
export function trackYAt(context: DrawContext, x: number): number | undefined {
  const carrier = context.carrier;
  if (!carrier) return undefined;
  return projectOn(carrier, x, context.object.y).y;
}
