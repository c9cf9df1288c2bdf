// Vector primitives of a rendered geo plan, and a pen that collects them.

export type LinePrimitive = { type: 'line'; x: number; y: number; x2: number; y2: number; color: string; width: number; dash: boolean; behind: boolean };
export type RectPrimitive = { type: 'rect'; x: number; y: number; w: number; h: number; rx?: number; color: string; fill: string; width?: number; dash?: boolean };
export type PolygonPrimitive = { type: 'polygon'; points: number[]; color: string; fill: string; width?: number };
export type CirclePrimitive = { type: 'circle'; x: number; y: number; r: number; color: string; fill: string; width?: number };
export type TextPrimitive = { type: 'text'; x: number; y: number; text: string; size: number; color: string; bold: boolean; anchor?: 'middle'; rotate?: 90 | -90 };
export type Primitive = LinePrimitive | RectPrimitive | PolygonPrimitive | CirclePrimitive | TextPrimitive;

export type RenderedObject = { id: string; primitives: Primitive[] };

/** The estimated width of a text: length × size × 0.56. */
export const textWidth = (text: string, size: number) => [...text].length * size * 0.56;

type LineOptions = { width?: number; dash?: boolean; behind?: boolean };
type ShapeOptions = { width?: number; dash?: boolean; rx?: number };
type TextOptions = { bold?: boolean; anchor?: 'middle'; rotate?: 90 | -90; color?: string };

export class Pen {
  readonly primitives: Primitive[] = [];
  constructor(public color: string) {}

  line(x: number, y: number, x2: number, y2: number, options: LineOptions & { color?: string } = {}) {
    this.primitives.push({ type: 'line', x, y, x2, y2, color: options.color ?? this.color, width: options.width ?? 1.4, dash: options.dash ?? false, behind: options.behind ?? false });
  }
  rect(x: number, y: number, w: number, h: number, fill: string, options: ShapeOptions & { color?: string } = {}) {
    const rect: RectPrimitive = { type: 'rect', x, y, w, h, color: options.color ?? this.color, fill };
    if (options.rx !== undefined) rect.rx = options.rx;
    if (options.width !== undefined) rect.width = options.width;
    if (options.dash) rect.dash = true;
    this.primitives.push(rect);
  }
  polygon(points: number[], fill: string, options: { width?: number; color?: string } = {}) {
    const polygon: PolygonPrimitive = { type: 'polygon', points, color: options.color ?? this.color, fill };
    if (options.width !== undefined) polygon.width = options.width;
    this.primitives.push(polygon);
  }
  circle(x: number, y: number, r: number, fill: string, options: { width?: number; color?: string } = {}) {
    const circle: CirclePrimitive = { type: 'circle', x, y, r, color: options.color ?? this.color, fill };
    if (options.width !== undefined) circle.width = options.width;
    this.primitives.push(circle);
  }
  text(x: number, y: number, text: string, size: number, options: TextOptions = {}) {
    if (text === '') return;
    const primitive: TextPrimitive = { type: 'text', x, y, text, size, color: options.color ?? this.color, bold: options.bold ?? false };
    if (options.anchor) primitive.anchor = options.anchor;
    if (options.rotate) primitive.rotate = options.rotate;
    this.primitives.push(primitive);
  }
  /** An arrow head at (x, y) pointing along (ux, uy): two strokes `length` long, `aside` to each side. */
  arrowHead(x: number, y: number, ux: number, uy: number, length = 16, aside = 8, options: LineOptions = {}) {
    const [bx, by] = [x - ux * length, y - uy * length];
    this.line(x, y, bx - uy * aside, by + ux * aside, options);
    this.line(x, y, bx + uy * aside, by - ux * aside, options);
  }
}

/** Primitives mirrored about x = axis: lines and rectangles swap x, rotations are negated, start-anchored text shifts by its width. */
export function mirrorPrimitives(primitives: readonly Primitive[], axis: number): Primitive[] {
  const flip = (x: number) => 2 * axis - x;
  return primitives.map((primitive): Primitive => {
    switch (primitive.type) {
      case 'line':
        return { ...primitive, x: flip(primitive.x), x2: flip(primitive.x2) };
      case 'rect':
        return { ...primitive, x: flip(primitive.x + primitive.w) };
      case 'polygon':
        return { ...primitive, points: primitive.points.map((value, index) => (index % 2 === 0 ? flip(value) : value)) };
      case 'circle':
        return { ...primitive, x: flip(primitive.x) };
      case 'text': {
        const rotate = primitive.rotate ? (-primitive.rotate as 90 | -90) : undefined;
        const x = primitive.anchor === 'middle' || primitive.rotate ? flip(primitive.x) : flip(primitive.x) - textWidth(primitive.text, primitive.size);
        return { ...primitive, x, ...(rotate ? { rotate } : {}) };
      }
    }
  });
}
