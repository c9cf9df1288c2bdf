// What the NS1 readers take from a PDF page: its text items by origin and the
// straight segments of its painted paths, in PDF user space (y upwards).

import type { PdfLibrary } from '../components/pdfLibrary';

export type TextItem = { text: string; x: number; y: number; width: number; height: number };
/** [x1, y1, x2, y2] */
export type Segment = [number, number, number, number];
export type Matrix = [number, number, number, number, number, number];

type PdfJs = PdfLibrary['pdfjs'];
type Operators = Pick<PdfJs['OPS'], 'save' | 'restore' | 'transform' | 'constructPath' | 'clip' | 'eoClip' | 'endPath'>;
export type OperatorList = { fnArray: ArrayLike<number>; argsArray: ArrayLike<unknown> };

const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];
const MOVE_TO = 0;
const LINE_TO = 1;
const CURVE_TO = 2;
const QUADRATIC_CURVE_TO = 3;
const CLOSE_PATH = 4;

/** `current` followed by `next`, as the PDF operator cm composes them. */
export function multiply([a, b, c, d, e, f]: Matrix, [a2, b2, c2, d2, e2, f2]: Matrix): Matrix {
  return [a * a2 + c * b2, b * a2 + d * b2, a * c2 + c * d2, b * c2 + d * d2, a * e2 + c * f2 + e, b * e2 + d * f2 + f];
}

/** A plain or typed array of numbers, else null. */
export const numbers = (value: unknown): ArrayLike<number> | null =>
  Array.isArray(value) || (ArrayBuffer.isView(value) && !(value instanceof DataView)) ? (value as ArrayLike<number>) : null;

/** The six finite numbers of a transformation matrix, else null. */
export function matrixOf(value: unknown): Matrix | null {
  const list = numbers(value);
  if (!list || list.length < 6) return null;
  const matrix = Array.from({ length: 6 }, (_, index) => Number(list[index])) as Matrix;
  return matrix.every(Number.isFinite) ? matrix : null;
}

/** The segments of one path's drawing commands under `matrix`; curves make none, an unknown command ends the walk. */
function pathSegments(path: ArrayLike<number>, matrix: Matrix, out: Segment[]) {
  const [a, b, c, d, e, f] = matrix;
  const map = (x: number, y: number): [number, number] => [a * x + c * y + e, b * x + d * y + f];
  let current: [number, number] = [0, 0];
  let start: [number, number] = [0, 0];
  for (let at = 0; at < path.length; ) {
    const command = path[at];
    if (command === MOVE_TO || command === LINE_TO) {
      if (at + 2 >= path.length) return;
      const point = map(path[at + 1], path[at + 2]);
      if (command === LINE_TO) out.push([current[0], current[1], point[0], point[1]]);
      else start = point;
      current = point;
      at += 3;
    } else if (command === CURVE_TO) at += 7;
    else if (command === QUADRATIC_CURVE_TO) at += 5;
    else if (command === CLOSE_PATH) {
      out.push([current[0], current[1], start[0], start[1]]);
      current = start;
      at += 1;
    } else return;
  }
}

/** The straight segments of the painted paths of an operator list, in user space. */
export function segmentsOf(list: OperatorList, ops: Operators): Segment[] {
  const segments: Segment[] = [];
  const stack: Matrix[] = [];
  let matrix = IDENTITY;
  for (let index = 0; index < list.fnArray.length; index++) {
    const code = list.fnArray[index];
    const args = list.argsArray[index];
    if (code === ops.save) stack.push(matrix);
    else if (code === ops.restore) matrix = stack.pop() ?? IDENTITY;
    else if (code === ops.transform) {
      const next = matrixOf(args);
      if (next) matrix = multiply(matrix, next);
    } else if (code === ops.constructPath && Array.isArray(args)) {
      const [painting, data] = args as [unknown, unknown];
      if (painting === ops.clip || painting === ops.eoClip || painting === ops.endPath) continue;
      const path = Array.isArray(data) ? numbers(data[0]) : null;
      if (path) pathSegments(path, matrix, segments);
    }
  }
  return segments;
}

type TextContent = { items: ArrayLike<unknown> };

/** The items of a page's text content that carry a string, by the origin of their transformation. */
export function textItemsOf(content: TextContent): TextItem[] {
  const items: TextItem[] = [];
  for (let index = 0; index < content.items.length; index++) {
    const item = content.items[index] as { str?: unknown; transform?: unknown; width?: unknown; height?: unknown } | null;
    if (!item || typeof item.str !== 'string') continue;
    const transform = numbers(item.transform);
    const x = Number(transform?.[4]);
    const y = Number(transform?.[5]);
    const width = Number(item.width);
    const height = Number(item.height);
    if (![x, y, width, height].every(Number.isFinite)) continue;
    items.push({ text: item.str, x, y, width, height });
  }
  return items;
}
