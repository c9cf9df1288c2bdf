// The stroked straight segments of a PDF page's operator list, in viewport
// points. Loaded on demand: only the plan readers need it.

import { matrixOf, numbers as numberList, type Matrix } from '../ns1/pdfPage';
import type { PageLine } from './reconstruction';

export type OperatorList = { fnArray: ArrayLike<number>; argsArray: ArrayLike<unknown> };
/** The operation codes read here; painting codes a PDF.js build does not define stay absent. */
export type StrokeOps = {
  save: number;
  restore: number;
  transform: number;
  setGState: number;
  constructPath: number;
  stroke: number;
  closeStroke?: number;
  fillStroke?: number;
  eoFillStroke?: number;
  closeFillStroke?: number;
  closeEOFillStroke?: number;
};
export type MatrixUtil = { transform: (m1: Matrix, m2: Matrix) => Matrix };

export const DEFAULT_LINE_LIMIT = 100_000;

const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];
const MOVE_TO = 0;
const LINE_TO = 1;
const CURVE_TO = 2;
const QUADRATIC_CURVE_TO = 3;
const CLOSE_PATH = 4;
/** How far a control point may stray from the chord for a curve to count as drawn straight. */
const STRAIGHT_TOLERANCE = 0.2;

/** A curve from `from` to `to` is straight when every control point lies on the chord and projects inside it. */
function drawnStraight(from: [number, number], to: [number, number], controls: [number, number][]): boolean {
  const [dx, dy] = [to[0] - from[0], to[1] - from[1]];
  const squared = dx * dx + dy * dy;
  if (!(squared > 0)) return false;
  const length = Math.sqrt(squared);
  return controls.every(([x, y]) => {
    const [px, py] = [x - from[0], y - from[1]];
    const projection = px * dx + py * dy;
    return Math.abs(px * dy - py * dx) / length <= STRAIGHT_TOLERANCE && projection >= 0 && projection <= squared + 0.1;
  });
}

function pathLines(path: ArrayLike<number>, matrix: Matrix, out: PageLine[]) {
  const [a, b, c, d, e, f] = matrix;
  let currentX = 0;
  let currentY = 0;
  let startX = 0;
  let startY = 0;
  for (let at = 0; at < path.length; ) {
    const command = path[at];
    if (command === CLOSE_PATH) {
      out.push({ x: currentX, y: currentY, x2: startX, y2: startY });
      currentX = startX;
      currentY = startY;
      at += 1;
      continue;
    }
    const points = command === MOVE_TO || command === LINE_TO ? 1 : command === CURVE_TO ? 3 : command === QUADRATIC_CURVE_TO ? 2 : 0;
    if (points === 0 || at + 2 * points >= path.length) return;
    const last = at + 2 * points - 1;
    const x = a * path[last] + c * path[last + 1] + e;
    const y = b * path[last] + d * path[last + 1] + f;
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    if (command === MOVE_TO) {
      startX = x;
      startY = y;
    } else if (command === LINE_TO) out.push({ x: currentX, y: currentY, x2: x, y2: y });
    else {
      const controls: [number, number][] = [];
      for (let point = 0; point < points - 1; point++) {
        const [px, py] = [path[at + 1 + 2 * point], path[at + 2 + 2 * point]];
        controls.push([a * px + c * py + e, b * px + d * py + f]);
      }
      if (controls.every(([cx, cy]) => Number.isFinite(cx) && Number.isFinite(cy)) && drawnStraight([currentX, currentY], [x, y], controls)) out.push({ x: currentX, y: currentY, x2: x, y2: y });
    }
    currentX = x;
    currentY = y;
    at += 1 + 2 * points;
  }
}

/** The stroked segments of an operator list in viewport points, stopping once more than `limit` were collected. */
export function vectorLinesFromOperators(list: OperatorList, viewport: { transform: readonly number[] }, ops: StrokeOps, util: MatrixUtil, limit = DEFAULT_LINE_LIMIT): PageLine[] {
  const stroking = new Set(
    [ops.stroke, ops.closeStroke, ops.fillStroke, ops.eoFillStroke, ops.closeFillStroke, ops.closeEOFillStroke].filter((code): code is number => typeof code === 'number'),
  );
  const view = matrixOf(viewport.transform) ?? IDENTITY;
  const lines: PageLine[] = [];
  const stack: { matrix: Matrix; opacity: number }[] = [];
  let matrix = IDENTITY;
  let opacity = 1;
  let device: Matrix | null = null;
  const count = Math.min(list.fnArray.length, list.argsArray.length);
  for (let index = 0; index < count; index++) {
    const code = list.fnArray[index];
    const args = list.argsArray[index];
    if (code === ops.save) stack.push({ matrix, opacity });
    else if (code === ops.restore) {
      ({ matrix, opacity } = stack.pop() ?? { matrix: IDENTITY, opacity: 1 });
      device = null;
    } else if (code === ops.transform) {
      const next = matrixOf(args);
      if (next) [matrix, device] = [util.transform(matrix, next), null];
    } else if (code === ops.setGState) opacity = strokeOpacityOf(args) ?? opacity;
    else if (code === ops.constructPath && Array.isArray(args) && stroking.has(args[0] as number) && opacity > 0) {
      const data = args[1];
      const path = numberList(Array.isArray(data) ? data[0] : data);
      if (path) pathLines(path, (device ??= util.transform(view, matrix)), lines);
    }
    if (lines.length > limit) break;
  }
  return lines;
}

/** The "CA" entry of a graphics state operation, whose one argument is its list of [key, value] pairs. */
function strokeOpacityOf(args: unknown): number | null {
  const entries = Array.isArray(args) && Array.isArray(args[0]) ? (args[0] as unknown[]) : [];
  for (const entry of entries) {
    if (Array.isArray(entry) && entry[0] === 'CA' && typeof entry[1] === 'number' && Number.isFinite(entry[1])) return entry[1];
  }
  return null;
}
