// The shapes drawn over a photo, kept in the photo's own pixels: their boxes,
// paths, hit testing, moves and resizes, the history of 100 steps, and the
// export that burns them into a JPEG under the photo record's limit.

import { encodeJpeg, PHOTO_LIMIT, PhotoError } from './photoPreparation';

export type Point = { x: number; y: number };
export type Box = { x: number; y: number; w: number; h: number };

export type PenShape = { kind: 'pen'; color: string; width: number; points: Point[] };
export type TwoPointShape = { kind: 'arrow' | 'line' | 'rect' | 'ellipse'; color: string; width: number; a: Point; b: Point };
export type TextShape = { kind: 'text'; color: string; size: number; at: Point; text: string };
export type Shape = PenShape | TwoPointShape | TextShape;

export type Tool = 'select' | 'pen' | 'arrow' | 'line' | 'rect' | 'ellipse' | 'text' | 'eraser';
export type DrawingTool = Exclude<Tool, 'select' | 'text' | 'eraser'>;

export const TOOLS: { tool: Tool; label: string; key: string }[] = [
  { tool: 'select', label: 'Sélectionner : déplacer, redimensionner', key: 'V' },
  { tool: 'pen', label: 'Trait à main levée', key: 'P' },
  { tool: 'arrow', label: 'Flèche', key: 'F' },
  { tool: 'line', label: 'Ligne', key: 'L' },
  { tool: 'rect', label: 'Cadre', key: 'C' },
  { tool: 'ellipse', label: 'Cercle ou ellipse', key: 'E' },
  { tool: 'text', label: 'Texte', key: 'T' },
  { tool: 'eraser', label: 'Gomme : touchez un élément pour le supprimer', key: 'G' },
];

export const COLORS = [
  { value: '#e5322d', label: 'Rouge' },
  { value: '#f5b301', label: 'Jaune' },
  { value: '#1f9d55', label: 'Vert' },
  { value: '#1e6fd9', label: 'Bleu' },
  { value: '#ffffff', label: 'Blanc' },
  { value: '#111111', label: 'Noir' },
];
export const WIDTHS = [
  { value: 3, label: 'Fin' },
  { value: 6, label: 'Moyen' },
  { value: 11, label: 'Épais' },
];
export const TEXT_SIZES = [
  { value: 18, label: 'Petit' },
  { value: 28, label: 'Moyen' },
  { value: 40, label: 'Grand' },
  { value: 56, label: 'Très grand' },
];

/** The drawing unit of a photo: its larger side over 1000. */
export const unitOf = (width: number, height: number) => Math.max(width, height) / 1000;

/** Width of a line of text at a font size in pixels. */
export type Measure = (line: string, fontPixels: number) => number;

export const fontOf = (pixels: number) => `700 ${pixels}px system-ui, -apple-system, "Segoe UI", sans-serif`;

/** A measure backed by a 2D context. */
export function contextMeasure(context: CanvasRenderingContext2D): Measure {
  return (line, pixels) => {
    context.font = fontOf(pixels);
    return context.measureText(line).width;
  };
}

const boxOfPoints = (points: readonly Point[]): Box => {
  const xs = points.map((point) => point.x);
  const ys = points.map((point) => point.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
};

export function textBox(shape: TextShape, u: number, measure: Measure): Box {
  const pixels = Math.round(shape.size * u);
  const lines = shape.text.split('\n');
  const lineHeight = shape.size * u * 1.2;
  return { x: shape.at.x, y: shape.at.y, w: Math.max(...lines.map((line) => measure(line, pixels))), h: lineHeight * lines.length };
}

export function shapeBox(shape: Shape, u: number, measure: Measure): Box {
  if (shape.kind === 'pen') return boxOfPoints(shape.points);
  if (shape.kind === 'text') return textBox(shape, u, measure);
  return boxOfPoints([shape.a, shape.b]);
}

export const arrowHead = (width: number, u: number) => Math.max(width * u * 4.2, 14 * u);

function headPoints(shape: TwoPointShape, u: number): [Point, Point] {
  const h = arrowHead(shape.width, u);
  const angle = Math.atan2(shape.b.y - shape.a.y, shape.b.x - shape.a.x);
  const side = (turn: number) => ({ x: shape.b.x - h * Math.cos(angle + turn), y: shape.b.y - h * Math.sin(angle + turn) });
  return [side(-Math.PI / 7), side(Math.PI / 7)];
}

/** Traces the path of a stroked shape on the context. */
export function tracePath(context: CanvasRenderingContext2D, shape: PenShape | TwoPointShape, u: number) {
  context.beginPath();
  if (shape.kind === 'pen') {
    const points = shape.points;
    context.moveTo(points[0].x, points[0].y);
    if (points.length === 1) context.lineTo(points[0].x + 0.01, points[0].y);
    for (let index = 1; index < points.length - 1; index += 1) {
      const next = points[index + 1];
      context.quadraticCurveTo(points[index].x, points[index].y, (points[index].x + next.x) / 2, (points[index].y + next.y) / 2);
    }
    if (points.length > 1) context.lineTo(points[points.length - 1].x, points[points.length - 1].y);
    return;
  }
  const { a, b } = shape;
  if (shape.kind === 'rect') {
    context.rect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
  } else if (shape.kind === 'ellipse') {
    context.ellipse((a.x + b.x) / 2, (a.y + b.y) / 2, Math.max(0.5, Math.abs(b.x - a.x) / 2), Math.max(0.5, Math.abs(b.y - a.y) / 2), 0, 0, Math.PI * 2);
  } else {
    context.moveTo(a.x, a.y);
    context.lineTo(b.x, b.y);
    if (shape.kind === 'arrow') {
      const [left, right] = headPoints(shape, u);
      context.moveTo(left.x, left.y);
      context.lineTo(b.x, b.y);
      context.lineTo(right.x, right.y);
    }
  }
}

const haloColor = (color: string) => (color === '#ffffff' || color === '#f5b301' ? 'rgb(0 0 0 / 70%)' : 'rgb(255 255 255 / 85%)');

/** Draws one shape in photo pixels; `blurScale` converts shadow blurs when the context is scaled. */
export function drawShape(context: CanvasRenderingContext2D, shape: Shape, u: number, blurScale = 1) {
  context.save();
  context.lineCap = 'round';
  context.lineJoin = 'round';
  if (shape.kind === 'text') {
    const pixels = Math.round(shape.size * u);
    const lineHeight = shape.size * u * 1.2;
    context.font = fontOf(pixels);
    context.textBaseline = 'top';
    context.lineWidth = Math.max(2, shape.size * u * 0.16);
    shape.text.split('\n').forEach((line, index) => {
      const y = shape.at.y + index * lineHeight;
      context.strokeStyle = haloColor(shape.color);
      context.strokeText(line, shape.at.x, y);
      context.fillStyle = shape.color;
      context.fillText(line, shape.at.x, y);
    });
  } else {
    context.strokeStyle = shape.color;
    context.lineWidth = shape.width * u;
    context.shadowColor = 'rgb(0 0 0 / 35%)';
    context.shadowBlur = shape.width * u * 0.8 * blurScale;
    tracePath(context, shape, u);
    context.stroke();
  }
  context.restore();
}

// ---- Hit testing ----

const distanceToSegment = (p: Point, a: Point, b: Point) => {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length = dx * dx + dy * dy;
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
};

const nearPolyline = (p: Point, points: readonly Point[], reach: number) =>
  points.length === 1 ? Math.hypot(p.x - points[0].x, p.y - points[0].y) <= reach : points.slice(1).some((point, index) => distanceToSegment(p, points[index], point) <= reach);

export const insideBox = (p: Point, box: Box, grow = 0) =>
  p.x >= box.x - grow && p.x <= box.x + box.w + grow && p.y >= box.y - grow && p.y <= box.y + box.h + grow;

/** Whether a point lies on the shape's stroke widened by `tolerance` (or inside, for texts and, with `areas`, frames and ellipses). */
export function hitShape(shape: Shape, p: Point, tolerance: number, areas: boolean, u: number, measure: Measure): boolean {
  if (shape.kind === 'text') return insideBox(p, textBox(shape, u, measure), tolerance);
  const reach = (shape.width * u) / 2 + tolerance;
  if (shape.kind === 'pen') return nearPolyline(p, shape.points, reach);
  const { a, b } = shape;
  if (shape.kind === 'line') return distanceToSegment(p, a, b) <= reach;
  if (shape.kind === 'arrow') {
    const [left, right] = headPoints(shape, u);
    return nearPolyline(p, [a, b], reach) || nearPolyline(p, [left, b, right], reach);
  }
  const box = boxOfPoints([a, b]);
  if (shape.kind === 'rect') {
    const corners = [
      { x: box.x, y: box.y },
      { x: box.x + box.w, y: box.y },
      { x: box.x + box.w, y: box.y + box.h },
      { x: box.x, y: box.y + box.h },
    ];
    return (areas && insideBox(p, box)) || nearPolyline(p, [...corners, corners[0]], reach);
  }
  const rx = Math.max(0.5, box.w / 2);
  const ry = Math.max(0.5, box.h / 2);
  const radial = Math.hypot((p.x - (box.x + rx)) / rx, (p.y - (box.y + ry)) / ry);
  return (areas && radial <= 1) || Math.abs(radial - 1) * Math.min(rx, ry) <= reach;
}

/** The index of the topmost shape hit, or null. */
export function topmostHit(shapes: readonly Shape[], p: Point, tolerance: number, areas: boolean, u: number, measure: Measure, kind?: Shape['kind']): number | null {
  for (let index = shapes.length - 1; index >= 0; index -= 1) {
    if ((kind === undefined || shapes[index].kind === kind) && hitShape(shapes[index], p, tolerance, areas, u, measure)) return index;
  }
  return null;
}

// ---- Selection, handles, moves and resizes ----

export type Handle = 'a' | 'b' | 'nw' | 'ne' | 'sw' | 'se';

/** The selection margin with e, the photo pixels of one screen pixel. */
export const selectionMargin = (shape: Shape, u: number, e: number) => (shape.kind === 'text' ? 4 * e : (shape.width * u) / 2 + 3 * e);

export function handlesOf(shape: Shape, u: number, e: number, measure: Measure): { handle: Handle; at: Point }[] {
  if (shape.kind === 'arrow' || shape.kind === 'line') {
    return [
      { handle: 'a', at: shape.a },
      { handle: 'b', at: shape.b },
    ];
  }
  const box = shapeBox(shape, u, measure);
  const m = selectionMargin(shape, u, e);
  return [
    { handle: 'nw', at: { x: box.x - m, y: box.y - m } },
    { handle: 'ne', at: { x: box.x + box.w + m, y: box.y - m } },
    { handle: 'sw', at: { x: box.x - m, y: box.y + box.h + m } },
    { handle: 'se', at: { x: box.x + box.w + m, y: box.y + box.h + m } },
  ];
}

export const handleCursor: Record<Handle, string> = { a: 'grab', b: 'grab', nw: 'nwse-resize', se: 'nwse-resize', ne: 'nesw-resize', sw: 'nesw-resize' };

const shift = (p: Point, dx: number, dy: number) => ({ x: p.x + dx, y: p.y + dy });

export function movedShape(shape: Shape, dx: number, dy: number): Shape {
  if (shape.kind === 'pen') return { ...shape, points: shape.points.map((point) => shift(point, dx, dy)) };
  if (shape.kind === 'text') return { ...shape, at: shift(shape.at, dx, dy) };
  return { ...shape, a: shift(shape.a, dx, dy), b: shift(shape.b, dx, dy) };
}

const sign = (value: number) => (value < 0 ? -1 : 1);

/** The end of a square drag from `fixed` towards `pointer`: side max(|dx|, |dy|), a zero offset counting as positive. */
export function squared(fixed: Point, pointer: Point): Point {
  const dx = pointer.x - fixed.x;
  const dy = pointer.y - fixed.y;
  const side = Math.max(Math.abs(dx), Math.abs(dy));
  return { x: fixed.x + sign(dx) * side, y: fixed.y + sign(dy) * side };
}

/** The corner of a box that a handle drags, and the opposite corner that stays. */
function corners(box: Box, handle: Handle): { moving: Point; fixed: Point } {
  const west = handle === 'nw' || handle === 'sw';
  const north = handle === 'nw' || handle === 'ne';
  const left = box.x;
  const right = box.x + box.w;
  const top = box.y;
  const bottom = box.y + box.h;
  return { moving: { x: west ? left : right, y: north ? top : bottom }, fixed: { x: west ? right : left, y: north ? bottom : top } };
}

export const TEXT_SCALE_MIN = 0.25;
export const TEXT_SCALE_MAX = 8;

/** The shape resized from its start version and start box, the handle dragged to `pointer`. */
export function resizedShape(start: Shape, box: Box, handle: Handle, pointer: Point, square: boolean): Shape {
  if (start.kind === 'arrow' || start.kind === 'line') return handle === 'a' ? { ...start, a: pointer } : { ...start, b: pointer };
  const { moving, fixed } = corners(box, handle);
  const dx = pointer.x - fixed.x;
  const dy = pointer.y - fixed.y;
  if (start.kind === 'pen') {
    const startX = moving.x - fixed.x;
    const startY = moving.y - fixed.y;
    let sx = Math.abs(startX) < 1 ? 1 : dx / startX;
    let sy = Math.abs(startY) < 1 ? 1 : dy / startY;
    if (square) {
      const larger = Math.max(Math.abs(sx), Math.abs(sy));
      sx = sign(sx) * larger;
      sy = sign(sy) * larger;
    }
    return { ...start, points: start.points.map((point) => ({ x: fixed.x + (point.x - fixed.x) * sx, y: fixed.y + (point.y - fixed.y) * sy })) };
  }
  if (start.kind !== 'text') return { ...start, a: fixed, b: square ? squared(fixed, pointer) : pointer };
  const k = Math.min(TEXT_SCALE_MAX, Math.max(TEXT_SCALE_MIN, Math.max(Math.abs(dx) / Math.max(1, box.w), Math.abs(dy) / Math.max(1, box.h))));
  const w = box.w * k;
  const h = box.h * k;
  const west = handle === 'nw' || handle === 'sw';
  const north = handle === 'nw' || handle === 'ne';
  return { ...start, size: start.size * k, at: { x: west ? fixed.x - w : fixed.x, y: north ? fixed.y - h : fixed.y } };
}

/** Whether a shape just drawn is kept: two-point shapes need their ends 6 × u apart. */
export const keptDrawing = (shape: Shape, u: number) =>
  shape.kind === 'pen' || shape.kind === 'text' || Math.hypot(shape.b.x - shape.a.x, shape.b.y - shape.a.y) >= 6 * u;

// ---- History ----

export const HISTORY_STEPS = 100;

export type History = { past: Shape[][]; present: Shape[]; future: Shape[][] };

export const emptyHistory = (): History => ({ past: [], present: [], future: [] });

/** A new step: the present goes onto the past (the last 100 kept), the future is emptied. */
export const pushStep = (history: History, next: Shape[]): History => ({
  past: [...history.past, history.present].slice(-HISTORY_STEPS),
  present: next,
  future: [],
});

/** A later change of the step under way. */
export const amendStep = (history: History, next: Shape[]): History => ({ ...history, present: next });

export function undo(history: History): History {
  if (history.past.length === 0) return history;
  return { past: history.past.slice(0, -1), present: history.past[history.past.length - 1], future: [history.present, ...history.future] };
}

export function redo(history: History): History {
  if (history.future.length === 0) return history;
  return { past: [...history.past, history.present], present: history.future[0], future: history.future.slice(1) };
}

// ---- Export ----

export const ANNOTATED_TARGET = 300 * 1024;
const ANNOTATED_QUALITIES = [0.86, 0.8, 0.75];
const ANNOTATED_LAST_QUALITY = 0.7;
const ANNOTATED_ATTEMPTS = 8;
export const ANNOTATED_TOO_HEAVY = 'La photo annotée reste trop lourde après compression.';

/** The canvas size of an export attempt: never enlarged, at most `limit` on the larger side. */
export function exportSize(width: number, height: number, limit: number) {
  const scale = limit / Math.max(width, height);
  return { scale, width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The JPEG of the picture with its shapes burnt in: at most 8 encodings, the smallest kept, refused above 593 920 bytes. */
export async function renderAnnotated(picture: CanvasImageSource, width: number, height: number, shapes: readonly Shape[]): Promise<Uint8Array> {
  const u = unitOf(width, height);
  let limit = Math.min(2048, Math.max(width, height));
  let best: Blob | null = null;
  for (let attempt = 0; attempt < ANNOTATED_ATTEMPTS; attempt += 1) {
    const size = exportSize(width, height, limit);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) break;
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(picture, 0, 0, size.width, size.height);
    context.scale(size.scale, size.scale);
    for (const shape of shapes) drawShape(context, shape, u, size.scale);
    const result = await encodeJpeg(canvas, ANNOTATED_QUALITIES[attempt] ?? ANNOTATED_LAST_QUALITY);
    if (result && (!best || result.size < best.size)) best = result;
    if (result && result.size <= ANNOTATED_TARGET) break;
    if (attempt >= 3) limit = Math.round(limit * 0.8);
  }
  if (!best || best.size > PHOTO_LIMIT) throw new PhotoError(ANNOTATED_TOO_HEAVY);
  return new Uint8Array(await best.arrayBuffer());
}
