// Geometry helpers of the symbol recognisers: closed triangles, diamonds and
// loops among a page's strokes, the leader from a symbol to a rail, the
// outline around a label and the filled point beside one. Every search is
// capped.

import type { GeoObject } from './model';
import type { Box, PageLine, PageToken } from './reconstruction';
import { orderedBox } from './readingRecords';

type Point = [number, number];

const near = (a: Point, b: Point, distance: number) => Math.hypot(a[0] - b[0], a[1] - b[1]) <= distance;
const startOf = (line: PageLine): Point => [line.x, line.y];
const endOf = (line: PageLine): Point => [line.x2, line.y2];
const spanX = (line: PageLine) => Math.abs(line.x2 - line.x);
const spanY = (line: PageLine) => Math.abs(line.y2 - line.y);
const lengthOf = (line: PageLine) => Math.hypot(line.x2 - line.x, line.y2 - line.y);
export const boxOfLines = (lines: readonly PageLine[]): Box => [
  Math.min(...lines.flatMap((line) => [line.x, line.x2])),
  Math.min(...lines.flatMap((line) => [line.y, line.y2])),
  Math.max(...lines.flatMap((line) => [line.x, line.x2])),
  Math.max(...lines.flatMap((line) => [line.y, line.y2])),
];
const finiteLine = (line: PageLine) => [line.x, line.y, line.x2, line.y2].every((value) => Number.isFinite(value) && Math.abs(value) < 1e9);
const sameBox = (a: Box, b: Box, tolerance: number) => a.every((value, index) => Math.abs(value - b[index]) <= tolerance);

/** Boxes kept once: a box within `tolerance` of a kept one in every coordinate is left out. Kept boxes are filed by their top-left corner. */
function distinctBoxes(tolerance: number) {
  const kept: Box[] = [];
  const cells = new Map<number, Box[]>();
  const cell = (x: number, y: number) => Math.floor(x / tolerance) * 16_777_216 + Math.floor(y / tolerance);
  return {
    kept,
    /** Keeps the box unless a kept one is within the tolerance; answers whether it was kept. */
    add(box: Box): boolean {
      const [column, row] = [Math.floor(box[0] / tolerance), Math.floor(box[1] / tolerance)];
      for (let dx = -1; dx <= 1; dx++)
        for (let dy = -1; dy <= 1; dy++) if ((cells.get((column + dx) * 16_777_216 + row + dy) ?? []).some((other) => sameBox(other, box, tolerance))) return false;
      kept.push(box);
      const key = cell(box[0], box[1]);
      (cells.get(key) ?? cells.set(key, []).get(key)!).push(box);
      return true;
    },
  };
}

/** Boxes of triangles drawn as a vertical base and two slanted sides meeting at an apex level with its middle. */
export function findTriangleOutlines(lines: readonly PageLine[]): Box[] {
  const cells = new Map<number, { end: Point; far: Point }[]>();
  const cellKey = (x: number, y: number) => Math.trunc(x) * 16_777_216 + Math.trunc(y);
  for (const line of lines) {
    if (!(spanX(line) >= 8 && spanX(line) <= 45 && spanY(line) >= 5 && spanY(line) <= 30) || !finiteLine(line)) continue;
    for (const [end, far] of [
      [startOf(line), endOf(line)],
      [endOf(line), startOf(line)],
    ]) {
      const key = cellKey(...end);
      (cells.get(key) ?? cells.set(key, []).get(key)!).push({ end, far });
    }
  }
  const farEndsAt = (point: Point): Point[] => {
    const found: Point[] = [];
    for (let dx = -1; dx <= 1; dx++)
      for (let dy = -1; dy <= 1; dy++) for (const side of cells.get(cellKey(point[0] + dx, point[1] + dy)) ?? []) if (near(side.end, point, 1)) found.push(side.far);
    return found;
  };
  const boxes = distinctBoxes(1);
  for (const line of lines) {
    if (!(Math.abs(line.x - line.x2) < 0.3 && spanY(line) >= 14 && spanY(line) <= 50)) continue;
    const middle = (line.y + line.y2) / 2;
    const others = farEndsAt(endOf(line));
    for (const apex of farEndsAt(startOf(line))) {
      if (Math.abs(apex[1] - middle) > 1 || !others.some((other) => near(other, apex, 1))) continue;
      boxes.add(orderedBox(line.x, line.y, apex[0], line.y2));
    }
  }
  return boxes.kept;
}

/** Boxes of diamonds drawn as four consecutive 45° strokes closing on their start. */
export function findDiamondOutlines(lines: readonly PageLine[]): Box[] {
  const boxes = distinctBoxes(1);
  for (let index = 0; index + 3 < lines.length; index++) {
    const run = lines.slice(index, index + 4);
    const chained = run.every((line, at) => near(endOf(line), startOf(run[(at + 1) % 4]), 1));
    if (!chained || !run.every((line) => Math.abs(spanX(line) - spanY(line)) < 1)) continue;
    const box = boxOfLines(run);
    const [width, height] = [box[2] - box[0], box[3] - box[1]];
    if (width < 12 || width > 50 || height < 12 || height > 50 || Math.abs(width - height) > 0.2 * height) continue;
    boxes.add(box);
  }
  return boxes.kept;
}

const INDEX_CELL = 64;
/** Positions of the lines in their list, by 64-point cell of their start. */
type LineIndex = Map<number, number[]>;
const lineIndexes = new WeakMap<readonly PageLine[], LineIndex>();
const cellNumber = (column: number, row: number) => column * 1_048_576 + row;

/** The lines of a page that start inside a box, in drawing order, through an index of start points built once per list. */
export function linesStartingIn(lines: readonly PageLine[], box: Box): PageLine[] {
  const starts = (line: PageLine) => line.x >= box[0] && line.x <= box[2] && line.y >= box[1] && line.y <= box[3];
  let index = lineIndexes.get(lines);
  if (!index) {
    index = new Map();
    lines.forEach((line, position) => {
      if (!Number.isFinite(line.x) || !Number.isFinite(line.y)) return;
      const key = cellNumber(Math.floor(line.x / INDEX_CELL), Math.floor(line.y / INDEX_CELL));
      const cell = index!.get(key);
      if (cell) cell.push(position);
      else index!.set(key, [position]);
    });
    lineIndexes.set(lines, index);
  }
  const [left, top, right, bottom] = box.map((value) => Math.floor(value / INDEX_CELL));
  if (!box.every(Number.isFinite) || (right - left + 1) * (bottom - top + 1) > index.size) return lines.filter(starts);
  const positions: number[] = [];
  for (let column = left; column <= right; column++)
    for (let row = top; row <= bottom; row++) for (const position of index.get(cellNumber(column, row)) ?? []) if (starts(lines[position])) positions.push(position);
  return positions.sort((a, b) => a - b).map((position) => lines[position]);
}

export type RailFinding = { track: GeoObject; x: number; path: PageLine[] };

export const MAX_LEADER_STROKES = 80;
/** How far a leader may wander from the symbol, and how short a leader stroke may be. */
const LEADER_REACH = 150;
const LEADER_MIN_LENGTH = 4;
const JOIN = 0.7;

export const trackLineOf = (track: GeoObject): Box | null => {
  const box = track.evidence[0]?.box;
  return Array.isArray(box) && box.length === 4 && box.every(Number.isFinite) ? (orderedBox(box[0], box[1], box[2], box[3]) as Box) : null;
};

/** The one track that horizontal and vertical strokes lead to from `start`; null when none, several, or the search hit its cap. */
export function traceToRail(start: Point, lines: readonly PageLine[], tracks: readonly GeoObject[]): RailFinding | null {
  const axisStrokes = linesStartingIn(lines, [start[0] - LEADER_REACH, start[1] - LEADER_REACH, start[0] + LEADER_REACH, start[1] + LEADER_REACH]).filter(
    (line) => (spanY(line) < 0.3 || spanX(line) < 0.3) && lengthOf(line) >= LEADER_MIN_LENGTH && near(startOf(line), start, LEADER_REACH) && near(endOf(line), start, LEADER_REACH),
  );
  const reached = new Set<PageLine>();
  const path: PageLine[] = [];
  const findings: RailFinding[] = [];
  const queue: Point[] = [start];
  while (queue.length > 0 && reached.size < MAX_LEADER_STROKES) {
    const [px, py] = queue.shift()!;
    for (const stroke of axisStrokes) {
      if (reached.has(stroke) || reached.size >= MAX_LEADER_STROKES) continue;
      if (px < Math.min(stroke.x, stroke.x2) - JOIN || px > Math.max(stroke.x, stroke.x2) + JOIN || py < Math.min(stroke.y, stroke.y2) - JOIN || py > Math.max(stroke.y, stroke.y2) + JOIN) continue;
      reached.add(stroke);
      path.push(stroke);
      const vertical = spanX(stroke) < 0.3;
      const rail = vertical
        ? tracks.find((track) => {
            const line = trackLineOf(track);
            return line && stroke.x >= line[0] - JOIN && stroke.x <= line[2] + JOIN && line[1] >= Math.min(stroke.y, stroke.y2) - JOIN && line[1] <= Math.max(stroke.y, stroke.y2) + JOIN;
          })
        : undefined;
      if (rail) findings.push({ track: rail, x: stroke.x, path: [...path] });
      else queue.push(startOf(stroke), endOf(stroke));
    }
  }
  if (queue.length > 0 || reached.size >= MAX_LEADER_STROKES) return null;
  const distinct = findings.filter((finding, index) => !findings.slice(0, index).some((other) => other.track === finding.track && Math.abs(other.x - finding.x) <= 1));
  return distinct.length === 1 ? distinct[0] : null;
}

export const MAX_OUTLINE_STEPS = 2000;

/** The 4 to 6 strokes of a closed outline drawn around a label, or null. */
export function closedOutlineAround(label: PageToken, lines: readonly PageLine[]): PageLine[] | null {
  const [x0, y0, x1, y1] = label.box;
  const h = y1 - y0;
  if (!(h > 0)) return null;
  const area: Box = [x0 - 1.5 * h, y0 - h, x1 + 1.5 * h, y1 + h];
  const within = (point: Point) => point[0] >= area[0] && point[0] <= area[2] && point[1] >= area[1] && point[1] <= area[3];
  const candidates = lines.filter((line) => within(startOf(line)) && within(endOf(line)) && lengthOf(line) >= 0.6 * h);
  let steps = 0;
  const accepted = (chain: PageLine[]) => {
    const box = boxOfLines(chain);
    return box[0] <= x0 + 1 && box[2] >= x1 - 1 && box[1] < y0 && box[3] > y1;
  };
  // Chains hold strokes oriented the way they are walked.
  const search = (chain: PageLine[], used: Set<PageLine>): PageLine[] | null => {
    if (++steps > MAX_OUTLINE_STEPS) return null;
    const last = chain[chain.length - 1];
    if (chain.length >= 4 && near(endOf(last), startOf(chain[0]), JOIN) && accepted(chain)) return chain;
    if (chain.length >= 6) return null;
    for (const next of candidates) {
      if (used.has(next) || steps > MAX_OUTLINE_STEPS) continue;
      const oriented = near(endOf(last), startOf(next), JOIN) ? next : near(endOf(last), endOf(next), JOIN) ? { x: next.x2, y: next.y2, x2: next.x, y2: next.y } : null;
      if (!oriented) continue;
      used.add(next);
      const found = search([...chain, oriented], used);
      used.delete(next);
      if (found) return found;
    }
    return null;
  };
  for (const first of candidates) {
    if (steps > MAX_OUTLINE_STEPS) return null;
    const found = search([first], new Set([first]));
    if (found) return found;
  }
  return null;
}

/** The hatch strokes of the one filled point drawn left of a label, or null. */
export function filledPointBeside(label: PageToken, lines: readonly PageLine[]): PageLine[] | null {
  const [x0, y0, , y1] = label.box;
  const h = y1 - y0;
  if (!(h > 0)) return null;
  const cy = (y0 + y1) / 2;
  const hatches = lines.filter((line) => {
    const [left, right] = [Math.min(line.x, line.x2), Math.max(line.x, line.x2)];
    return Math.abs(line.y - line.y2) < 0.15 && Math.abs(line.y - cy) <= h && right < x0 && x0 - left < 6 * h && spanX(line) >= 0.3 * h && spanX(line) <= 1.8 * h;
  });
  const groups: PageLine[][] = [];
  const centre = (line: PageLine) => (line.x + line.x2) / 2;
  for (const hatch of hatches) {
    const group = groups.find((members) => Math.abs(centre(members[0]) - centre(hatch)) <= 0.6);
    if (group) group.push(hatch);
    else groups.push([hatch]);
  }
  const points = groups.filter((group) => {
    if (group.length < 5) return false;
    const box = boxOfLines(group);
    const [width, height] = [box[2] - box[0], box[3] - box[1]];
    return height >= 0.6 * h && height <= 1.8 * h && width / height >= 0.7 && width / height <= 1.5 && Math.abs((box[1] + box[3]) / 2 - cy) <= 0.5 * h;
  });
  return points.length === 1 ? points[0] : null;
}

export type Loop = { box: Box; lines: PageLine[] };
export const MAX_LOOP_FOLLOWERS = 79;
const LOOP_JOIN = 0.25;
/** Two loops whose boxes agree within this in every coordinate are one loop drawn twice. */
const LOOP_REPEAT = 0.3;

/** Closed chains of at least 4 consecutive strokes, each starting where the previous ended. */
export function closedLoops(lines: readonly PageLine[]): Loop[] {
  const loops: Loop[] = [];
  const boxes = distinctBoxes(LOOP_REPEAT);
  for (let first = 0; first < lines.length; first++) {
    for (let last = first + 1; last < lines.length && last <= first + MAX_LOOP_FOLLOWERS; last++) {
      if (!near(startOf(lines[last]), endOf(lines[last - 1]), LOOP_JOIN)) break;
      if (last - first + 1 >= 4 && near(endOf(lines[last]), startOf(lines[first]), LOOP_JOIN)) {
        const members = lines.slice(first, last + 1);
        const box = boxOfLines(members);
        if (boxes.add(box)) loops.push({ box, lines: members });
        first = last;
        break;
      }
    }
  }
  return loops;
}
