// The least work the rules of a page's reconstruction force on any reading of
// it, each step done once and the cheapest way known here, without its
// objects: every token's text read once for all the words and posts looked
// for, every line measured once for all the kinds of line, the sorts and
// groupings the rules prescribe, each band's posts sorted once and read both
// ways, each joint's numbers and posts found in lists sorted once, each
// connection's pieces among the lines sorted by their left end. It answers
// what it found, to be checked against the objects of the reading;
// `objectsAlone` builds those objects again from their final values.

import { readGeoObject, type GeoObject } from '../web/src/geo/model';
import { sortedPositions } from '../web/src/geo/readingBoxes';
import { proofMaker, type Box, type PageLine, type PageReading, type PageToken } from '../web/src/geo/reconstruction';

export type ForcedCounts = { tracks: number; named: number; joints: number; points: number; zones: number; bounded: number; connections: number };

/** What the objects of a reading hold, as `forcedReading` counts it. */
export function countsOf(objects: readonly GeoObject[]): ForcedCounts {
  const of = (kind: string) => objects.filter((object) => object.kind === kind);
  return {
    tracks: of('track').length,
    named: of('track').filter((track) => !track.label.startsWith('Voie à identifier')).length,
    joints: of('joint').length,
    points: of('joint').filter((joint) => joint.pkMetres !== null).length,
    zones: of('zone').length,
    bounded: of('zone').filter((zone) => zone.from !== null && zone.to !== null).length,
    connections: of('connection').length,
  };
}

const isDigit = (code: number) => code >= 48 && code <= 57;
const isBullet = (code: number) => code === 35 || code === 61 || code === 0x2022 || code === 0x25aa || code === 0x25a0;

/** The value of the text from `start` where it is `fewest` to `most` digits, else −1. */
function digitsValue(text: string, start: number, fewest: number, most: number): number {
  const count = text.length - start;
  if (count < fewest || count > most) return -1;
  let value = 0;
  for (let at = start; at < text.length; at++) {
    const code = text.charCodeAt(at);
    if (!isDigit(code)) return -1;
    value = 10 * value + code - 48;
  }
  return value;
}

/** 1 to 6 digits, "+" or ",", 3 digits. */
function metreForm(text: string): boolean {
  const sign = text.length - 4;
  if (sign < 1 || sign > 6) return false;
  const code = text.charCodeAt(sign);
  if (code !== 43 && code !== 44) return false;
  for (let at = 0; at < text.length; at++) if (at !== sign && !isDigit(text.charCodeAt(at))) return false;
  return true;
}

const TRACK_NAME = /^(?:lgv|v|voie)\s*\d+[a-z]?$/i;
const ZONE_NAME = /^z\s*\d{3,8}[a-z]*$/i;
const JOINT_NAME = /^(?:jic|jes)$/i;
const LONE_NUMBER = /^(?:1|2|1A|1B|2A|2B|I|\|)$/;

/** The first place of the sorted keys whose key is at least `low`, or over it where `above`. */
function firstFrom(keys: Float64Array, low: number, above: boolean): number {
  let first = 0;
  let last = keys.length;
  while (first < last) {
    const middle = (first + last) >> 1;
    if (keys[middle] < low || (above && keys[middle] === low)) first = middle + 1;
    else last = middle;
  }
  return first;
}

/** Each token read once: its centre and size, and what its text reads as (−1 where it reads as none). */
type Facts = {
  cx: Float64Array;
  cy: Float64Array;
  high: Float64Array;
  wide: Float64Array;
  scale: Int32Array;
  triple: Int32Array;
  tenth: Int32Array;
  zones: number[];
  names: number[];
  numbers: number[];
  jointNames: number[];
  lone: number[];
  posts: number[];
};

function readTokens(tokens: readonly PageToken[]): Facts {
  const count = tokens.length;
  const facts: Facts = {
    cx: new Float64Array(count),
    cy: new Float64Array(count),
    high: new Float64Array(count),
    wide: new Float64Array(count),
    scale: new Int32Array(count).fill(-1),
    triple: new Int32Array(count).fill(-1),
    tenth: new Int32Array(count).fill(-1),
    zones: [],
    names: [],
    numbers: [],
    jointNames: [],
    lone: [],
    posts: [],
  };
  for (let at = 0; at < count; at++) {
    const box = tokens[at].box;
    facts.cx[at] = (box[0] + box[2]) / 2;
    facts.cy[at] = (box[1] + box[3]) / 2;
    facts.high[at] = box[3] - box[1];
    facts.wide[at] = box[2] - box[0];
    const text = tokens[at].text.trim();
    const first = text.charCodeAt(0);
    const letter = first | 32;
    if (isDigit(first)) {
      facts.scale[at] = digitsValue(text, 0, 1, 4);
      facts.triple[at] = digitsValue(text, 0, 2, 4);
      if (text.length === 1 && first !== 48) facts.tenth[at] = first - 48;
      if (digitsValue(text, 0, 1, 3) >= 0 || metreForm(text)) facts.numbers.push(at);
      if (text.length <= 2 && LONE_NUMBER.test(text)) facts.lone.push(at);
    } else if (isBullet(first)) {
      const second = text.charCodeAt(1);
      if (text.length === 2 && second >= 49 && second <= 57) facts.tenth[at] = second - 48;
    } else if (letter === 101) facts.triple[at] = digitsValue(text, 1, 2, 4);
    else if (letter === 122) {
      if (ZONE_NAME.test(text)) facts.zones.push(at);
    } else if (letter === 108 || letter === 118) {
      if (TRACK_NAME.test(text)) facts.names.push(at);
    } else if (letter === 106) {
      if (JOINT_NAME.test(text)) facts.jointNames.push(at);
    } else if (text.length === 1 && LONE_NUMBER.test(text)) facts.lone.push(at);
    if (facts.scale[at] >= 0 || facts.triple[at] >= 0 || facts.tenth[at] >= 0) facts.posts.push(at);
  }
  return facts;
}

/** Each line measured once, by the kinds the rules look for. */
type Kinds = { horizontal: number[]; verticals: number[]; arrows: number[]; obliques: number[]; crossing: number[]; sloped: number[] };

function measureLines(lines: readonly PageLine[]): Kinds {
  const kinds: Kinds = { horizontal: [], verticals: [], arrows: [], obliques: [], crossing: [], sloped: [] };
  for (let at = 0; at < lines.length; at++) {
    const line = lines[at];
    const dx = Math.abs(line.x2 - line.x);
    const dy = Math.abs(line.y2 - line.y);
    if (dy < 1 && dx > 20) kinds.horizontal.push(at);
    if (dx < 2 && dy >= 8 && dy <= 60) kinds.verticals.push(at);
    if (dx >= 5 && dx <= 30 && dy >= 3 && dy <= 18) kinds.arrows.push(at);
    if (dx >= 12) {
      const slope = dy / dx;
      if (slope >= 0.05 && slope <= 4) kinds.obliques.push(at);
      if (dy >= 12) kinds.crossing.push(at);
    }
    if (dx !== 0) kinds.sloped.push(at);
  }
  return kinds;
}

/** The lone numbers with an arrow head beside them, where the page has few enough of both. */
function arrowHeads(lines: readonly PageLine[], facts: Facts, arrows: readonly number[]): number {
  const lone = facts.lone;
  if (lone.length === 0 || lone.length > 200 || arrows.length === 0 || arrows.length > 10_000) return 0;
  let named = 0;
  const ends: number[] = [];
  for (let index = 0; index < lone.length; index++) {
    const x = facts.cx[lone[index]];
    const y = facts.cy[lone[index]];
    ends.length = 0;
    for (let at = 0; at < arrows.length; at++) {
      const line = lines[arrows[at]];
      if (Math.abs(line.x - x) <= 45 && Math.abs(line.y - y) <= 30) ends.push(line.x, line.y, Math.sign(line.x2 - line.x), Math.sign(line.y2 - line.y));
      if (Math.abs(line.x2 - x) <= 45 && Math.abs(line.y2 - y) <= 30) ends.push(line.x2, line.y2, Math.sign(line.x - line.x2), Math.sign(line.y - line.y2));
    }
    let headed = false;
    for (let a = 0; a < ends.length && !headed; a += 4)
      for (let b = a + 4; b < ends.length && !headed; b += 4)
        headed = Math.abs(ends[a] - ends[b]) <= 2 && Math.abs(ends[a + 1] - ends[b + 1]) <= 2 && ends[a + 2] === ends[b + 2] && ends[a + 2] !== 0 && ends[a + 3] === -ends[b + 3] && ends[a + 3] !== 0;
    if (headed) named++;
  }
  return named;
}

type Segment = { x: number; x2: number; y: number; length: number };

/** The horizontal lines by height in rows, each row at its weighted height and by x joined across gaps of 30, then the segments within 3 in height and 30 across merged. */
function trackSegments(lines: readonly PageLine[], horizontal: readonly number[]): Segment[] {
  const heights = new Float64Array(horizontal.length);
  for (let at = 0; at < horizontal.length; at++) heights[at] = (lines[horizontal[at]].y + lines[horizontal[at]].y2) / 2;
  const byHeight = sortedPositions(horizontal.length, (at) => heights[at]).positions;
  const segments: Segment[] = [];
  for (let start = 0; start < byHeight.length; ) {
    const firstY = heights[byHeight[start]];
    let end = start;
    let total = 0;
    let weighted = 0;
    for (; end < byHeight.length && heights[byHeight[end]] - firstY <= 3; end++) {
      const line = lines[horizontal[byHeight[end]]];
      const length = Math.abs(line.x2 - line.x);
      total += length;
      weighted += length * heights[byHeight[end]];
    }
    const y = weighted / total;
    const row = byHeight.subarray(start, end);
    const byX = sortedPositions(row.length, (at) => Math.min(lines[horizontal[row[at]]].x, lines[horizontal[row[at]]].x2)).positions;
    let current: Segment | undefined;
    for (let at = 0; at < byX.length; at++) {
      const line = lines[horizontal[row[byX[at]]]];
      const x = Math.min(line.x, line.x2);
      const x2 = Math.max(line.x, line.x2);
      if (current !== undefined && x <= current.x2 + 30) {
        current.x2 = Math.max(current.x2, x2);
        current.length += x2 - x;
      } else {
        current = { x, x2, y, length: x2 - x };
        segments.push(current);
      }
    }
    start = end;
  }
  const merged: Segment[] = [];
  for (let index = 0; index < segments.length; index++) {
    const segment = segments[index];
    let into: Segment | undefined;
    for (let at = merged.length - 1; at >= 0 && into === undefined && segment.y - merged[at].y <= 3; at--)
      if (segment.x <= merged[at].x2 + 30 && merged[at].x <= segment.x2 + 30) into = merged[at];
    if (into === undefined) merged.push({ x: segment.x, x2: segment.x2, y: segment.y, length: segment.length });
    else {
      const weight = into.length + segment.length;
      into.y = (into.y * into.length + segment.y * segment.length) / weight;
      into.x = Math.min(into.x, segment.x);
      into.x2 = Math.max(into.x2, segment.x2);
      into.length = weight;
    }
  }
  return merged;
}

/** Whether a zone name lies along the segment, or a track name beside one of its ends. */
function namedSegment(segment: Segment, facts: Facts): boolean {
  const { cx, cy, high, zones, names } = facts;
  for (let at = 0; at < zones.length; at++) {
    const token = zones[at];
    if (cx[token] >= segment.x - 30 && cx[token] <= segment.x2 + 30 && Math.abs(cy[token] - segment.y) <= Math.max(20, 2 * high[token])) return true;
  }
  for (let at = 0; at < names.length; at++) {
    const token = names[at];
    if (Math.min(Math.abs(cx[token] - segment.x), Math.abs(cx[token] - segment.x2)) <= 150 && Math.abs(cy[token] - segment.y) <= Math.max(20, 2 * high[token])) return true;
  }
  return false;
}

/** The candidate nearest in height that spans the token within `reach`, if within 45: from the nearest level outwards. */
function ownerOf(candidates: readonly Segment[], levels: Float64Array, x: number, y: number, reach: number): number {
  let below = firstFrom(levels, y, false) - 1;
  let above = below + 1;
  while (below >= 0 || above < levels.length) {
    const take = above >= levels.length || (below >= 0 && y - levels[below] <= levels[above] - y) ? below-- : above++;
    if (Math.abs(levels[take] - y) > 45) return -1;
    if (x >= candidates[take].x - reach && x <= candidates[take].x2 + reach) return take;
  }
  return -1;
}

/** The marks found, each kept once. */
type Marks = { tokens: number[]; metres: number[]; seen: Set<number> };

function addMark(marks: Marks, token: number, metres: number, kilometre: boolean) {
  const key = (2 * token + (kilometre ? 1 : 0)) * 1e8 + metres;
  if (marks.seen.has(key)) return;
  marks.seen.add(key);
  marks.tokens.push(token);
  marks.metres.push(metres);
}

/** One reading direction of a band: its posts in x order (`way` 1) or against it (−1). */
type Way = { members: readonly number[]; order: Int32Array; way: number };

const nth = (band: Way, at: number) => band.members[band.order[band.way === 1 ? at : band.order.length - 1 - at]];

/** The scales of a band read one way, their kilometres added to `kilometres` (token, metres). */
function scales(band: Way, facts: Facts, marks: Marks, kilometres: number[]) {
  const { cx, cy, high, scale } = facts;
  const count = band.order.length;
  const run = new Int32Array(11);
  starts: for (let at = 0; at < count; at++) {
    const start = nth(band, at);
    const v = scale[start];
    if (v < 10) continue;
    const tolerance = Math.max(5, high[start]);
    run[0] = start;
    let found = 1;
    for (let next = at + 1; next < count && found < 11; next++) {
      const token = nth(band, next);
      if (scale[token] < 0 || Math.abs(cy[token] - cy[start]) > tolerance) continue;
      if (scale[token] !== (found === 10 ? v + 1 : found)) continue starts;
      run[found++] = token;
    }
    if (found < 11) continue;
    let least = Infinity;
    let most = -Infinity;
    for (let step = 1; step < 11; step++) {
      const gap = band.way * (cx[run[step]] - cx[run[step - 1]]);
      least = Math.min(least, gap);
      most = Math.max(most, gap);
    }
    if (least <= 0 || most > 3 * least) continue;
    for (let step = 0; step < 11; step++) addMark(marks, run[step], step === 10 ? (v + 1) * 1000 : v * 1000 + 100 * step, step === 0 || step === 10);
    kilometres.push(run[0], v * 1000, run[10], (v + 1) * 1000);
  }
}

/** The one token of `value` on the line of `of`, further than `after` by over 30 one way (any where `after` is −1), else −1. */
function aloneOnLine(byValue: Map<number, number[]>, facts: Facts, way: number, of: number, value: number, after: number): number {
  const list = byValue.get(value);
  if (list === undefined) return -1;
  let found = -1;
  for (let at = 0; at < list.length; at++) {
    const token = list[at];
    if (Math.abs(facts.cy[token] - facts.cy[of]) > 2 || (after >= 0 && !(way * (facts.cx[token] - facts.cx[after]) > 30))) continue;
    if (found >= 0) return -1;
    found = token;
  }
  return found;
}

/** The triples k, k + 1, k + 2 of a band read one way. */
function triples(byValue: Map<number, number[]>, facts: Facts, way: number, marks: Marks, kilometres: number[]) {
  byValue.forEach((firsts, k) => {
    for (let at = 0; at < firsts.length; at++) {
      const first = firsts[at];
      if (aloneOnLine(byValue, facts, way, first, k, -1) < 0) continue;
      const second = aloneOnLine(byValue, facts, way, first, k + 1, first);
      const third = second < 0 ? -1 : aloneOnLine(byValue, facts, way, first, k + 2, second);
      if (third < 0) continue;
      addMark(marks, first, k * 1000, true);
      addMark(marks, second, (k + 1) * 1000, true);
      addMark(marks, third, (k + 2) * 1000, true);
      kilometres.push(first, k * 1000, second, (k + 1) * 1000, third, (k + 2) * 1000);
    }
  });
}

/** The hectometre digits of a band read one way, between two of its kilometres 1000 apart on one line. */
function hectometres(band: Way, facts: Facts, kilometres: readonly number[], marks: Marks) {
  const { cx, cy, tenth } = facts;
  const way = band.way;
  const digits: number[] = [];
  for (let at = 0; at < kilometres.length; at += 2) {
    const first = kilometres[at];
    let second = -1;
    for (let other = 0; other < kilometres.length; other += 2) {
      const token = kilometres[other];
      if (way * (cx[token] - cx[first]) > 0 && Math.abs(cy[token] - cy[first]) <= 9 && (second < 0 || way * (cx[token] - cx[kilometres[second]]) < 0)) second = other;
    }
    if (second < 0 || kilometres[second + 1] - kilometres[at + 1] !== 1000) continue;
    const last = kilometres[second];
    digits.length = 0;
    for (let place = 0; place < band.order.length; place++) {
      const token = nth(band, place);
      if (tenth[token] < 1 || !(way * (cx[token] - cx[first]) > 0 && way * (cx[last] - cx[token]) > 0) || Math.abs(cy[token] - cy[first]) > 9) continue;
      let repeated = false;
      for (let kept = 0; kept < digits.length && !repeated; kept++) repeated = tenth[digits[kept]] === tenth[token] && Math.abs(cx[digits[kept]] - cx[token]) <= 12;
      if (!repeated) digits.push(token);
    }
    let rising = digits.length >= 3;
    for (let place = 1; place < digits.length && rising; place++) rising = tenth[digits[place]] > tenth[digits[place - 1]];
    if (rising) for (let place = 0; place < digits.length; place++) addMark(marks, digits[place], kilometres[at + 1] + 100 * tenth[digits[place]], false);
  }
}

/** The posts of each band between consecutive levels (the whole page where there is one level), each band sorted once and read both ways. */
function bandMarks(facts: Facts, levels: Float64Array): Marks {
  const { cx, cy, posts, triple } = facts;
  const inBands = levels.length >= 2;
  const bands: number[][] = [];
  if (!inBands) bands.push(posts);
  else {
    for (let band = 1; band < levels.length; band++) bands.push([]);
    for (let at = 0; at < posts.length; at++) {
      const token = posts[at];
      for (let band = Math.max(0, firstFrom(levels, cy[token], false) - 1); band < bands.length && levels[band] <= cy[token]; band++) if (cy[token] <= levels[band + 1]) bands[band].push(token);
    }
  }
  const marks: Marks = { tokens: [], metres: [], seen: new Set() };
  const kilometres: number[] = [];
  for (let band = 0; band < bands.length; band++) {
    const members = bands[band];
    const order = sortedPositions(members.length, (at) => cx[members[at]]).positions;
    const byValue = new Map<number, number[]>();
    if (inBands)
      for (let at = 0; at < members.length; at++) {
        const token = members[at];
        if (triple[token] < 0) continue;
        const list = byValue.get(triple[token]);
        if (list) list.push(token);
        else byValue.set(triple[token], [token]);
      }
    for (let way = 1; way >= -1; way -= 2) {
      const read: Way = { members, order, way };
      kilometres.length = 0;
      scales(read, facts, marks, kilometres);
      if (inBands) triples(byValue, facts, way, marks, kilometres);
      hectometres(read, facts, kilometres, marks);
    }
  }
  return marks;
}

/** A row of posts: its mean height, and its posts' centres and metres by x. */
type Row = { mean: number; xs: Float64Array; metres: Float64Array };

/** The posts within 60 in height of `y` in rows 15 high from the lowest. */
function postRows(heights: { positions: Int32Array; keys: Float64Array }, marks: Marks, cx: Float64Array, y: number): Row[] {
  const rows: Row[] = [];
  const keys = heights.keys;
  for (let at = firstFrom(keys, y - 60, false); at < keys.length && keys[at] <= y + 60; ) {
    let end = at;
    let sum = 0;
    while (end < keys.length && keys[end] <= y + 60 && keys[end] - keys[at] <= 15) sum += keys[end++];
    const members = heights.positions.subarray(at, end);
    const order = sortedPositions(members.length, (place) => cx[marks.tokens[members[place]]]);
    const metres = new Float64Array(members.length);
    for (let place = 0; place < members.length; place++) metres[place] = marks.metres[members[order.positions[place]]];
    rows.push({ mean: sum / (end - at), xs: order.keys, metres });
    at = end;
  }
  return rows;
}

/** Whether the single number near a joint at (bx, by) completes a kilometre point from the nearest row of posts. */
function pointFromRows(rows: readonly Row[], text: string, bx: number, by: number): boolean {
  let nearest = -1;
  let first = Infinity;
  let second = Infinity;
  for (let row = 0; row < rows.length; row++) {
    const split = firstFrom(rows[row].xs, bx, true);
    if (split === 0 || split === rows[row].xs.length) continue;
    const distance = Math.abs(rows[row].mean - by);
    if (distance < first) {
      second = first;
      first = distance;
      nearest = row;
    } else second = Math.min(second, distance);
  }
  if (nearest < 0 || second - first < 5) return false;
  const row = rows[nearest];
  const split = firstFrom(row.xs, bx, true);
  const g = Math.min(row.metres[split - 1], row.metres[split]);
  const G = Math.max(row.metres[split - 1], row.metres[split]);
  const v = Number(text);
  const base = text.length <= 2 ? g : Math.floor(g / 1000) * 1000;
  if (v === 0 && Math.abs(row.xs[split] - bx) <= 16) return false;
  return (G - g === 100 || (G - g === 1000 && text.length === 3)) && base + v >= g && base + v < G;
}

type TrackFinds = { joints: number; points: number; zones: number; bounded: number };

/** One track's joints (its crossing strokes by x, paired), each with its kilometre point, and its zones between them. */
function trackJoints(
  reading: PageReading,
  facts: Facts,
  track: number,
  candidates: readonly Segment[],
  verticals: readonly number[],
  tops: { positions: Int32Array; keys: Float64Array },
  numberHeights: { positions: Int32Array; keys: Float64Array },
  markHeights: { positions: Int32Array; keys: Float64Array },
  marks: Marks,
  named: readonly number[],
  finds: TrackFinds,
) {
  const { lines, tokens } = reading;
  const { cx, cy, wide, numbers } = facts;
  const left = candidates[track].x;
  const right = candidates[track].x2;
  const y = candidates[track].y;
  const crossing: number[] = [];
  const xs: number[] = [];
  for (let at = firstFrom(tops.keys, y - 57, false); at < tops.keys.length && tops.keys[at] < y - 3; at++) {
    const line = lines[verticals[tops.positions[at]]];
    const x = (line.x + line.x2) / 2;
    if (Math.max(line.y, line.y2) > y + 3 && x >= left && x <= right) {
      crossing.push(verticals[tops.positions[at]]);
      xs.push(x);
    }
  }
  const byX = sortedPositions(crossing.length, (at) => xs[at]).positions;
  const strokeX: number[] = [];
  const strokeTop: number[] = [];
  const strokeBottom: number[] = [];
  for (let at = 0; at < byX.length; at++) {
    const line = lines[crossing[byX[at]]];
    const x = xs[byX[at]];
    const top = Math.min(line.y, line.y2);
    const bottom = Math.max(line.y, line.y2);
    let repeated = false;
    for (let before = strokeX.length - 1; before >= 0 && x - strokeX[before] <= 1.5 && !repeated; before--) repeated = Math.abs(strokeTop[before] - top) <= 2 && Math.abs(strokeBottom[before] - bottom) <= 2;
    if (repeated) continue;
    strokeX.push(x);
    strokeTop.push(top);
    strokeBottom.push(bottom);
  }
  let apart = Infinity;
  for (let other = 0; other < candidates.length; other++) if (other !== track) apart = Math.min(apart, Math.abs(candidates[other].y - y));
  const tolerance = Math.min(30, 0.6 * apart);
  // The numbers within reach of the track's joints, by x.
  const near: number[] = [];
  for (let at = firstFrom(numberHeights.keys, y - tolerance - 30, false); at < numberHeights.keys.length && numberHeights.keys[at] <= y + tolerance + 30; at++) near.push(numbers[numberHeights.positions[at]]);
  const columns = sortedPositions(near.length, (at) => cx[near[at]]);
  let reach = 16;
  for (let at = 0; at < near.length; at++) reach = Math.max(reach, wide[near[at]] / 2);
  const rowsAt = new Map<number, Row[]>();
  const joints: number[] = [];
  for (let at = 0; at + 1 < strokeX.length; at++) {
    const gap = strokeX[at + 1] - strokeX[at];
    if (gap < 2 || gap > 12 || Math.abs(strokeTop[at] - strokeTop[at + 1]) > 4 || Math.abs(strokeBottom[at] - strokeBottom[at + 1]) > 4) continue;
    const bx = (strokeX[at] + strokeX[at + 1]) / 2;
    const by = (Math.min(strokeTop[at], strokeTop[at + 1]) + Math.max(strokeBottom[at], strokeBottom[at + 1])) / 2;
    at++;
    joints.push(bx);
    let found = -1;
    let count = 0;
    for (let place = firstFrom(columns.keys, bx - reach, false); place < columns.keys.length && columns.keys[place] <= bx + reach; place++) {
      const token = near[columns.positions[place]];
      if (Math.abs(cy[token] - by) <= tolerance && Math.abs(cx[token] - bx) <= Math.max(16, wide[token] / 2)) {
        count++;
        found = token;
      }
    }
    if (count !== 1 || (tokens[found].method === 'ocr' && tokens[found].confidence !== null && tokens[found].confidence! < 85)) continue;
    const text = tokens[found].text.trim();
    if (metreForm(text)) {
      finds.points++;
      continue;
    }
    let rows = rowsAt.get(by);
    if (rows === undefined) {
      rows = postRows(markHeights, marks, cx, by);
      rowsAt.set(by, rows);
    }
    if (pointFromRows(rows, text, bx, by)) finds.points++;
  }
  finds.joints += joints.length;
  // Its zones: each name between the joints either side of it, unless another name lies there too.
  const zoneOrder = sortedPositions(named.length, (at) => cx[named[at]]).positions;
  const jointKeys = Float64Array.from(joints);
  for (let at = 0; at < named.length; at++) {
    finds.zones++;
    const x = cx[named[zoneOrder[at]]];
    const after = firstFrom(jointKeys, x, true);
    const before = firstFrom(jointKeys, x, false) - 1;
    if (before < 0 || after >= jointKeys.length) continue;
    const shared = (at > 0 && cx[named[zoneOrder[at - 1]]] > jointKeys[before]) || (at + 1 < named.length && cx[named[zoneOrder[at + 1]]] < jointKeys[after]);
    if (!shared) finds.bounded++;
  }
}

const oriented = (line: PageLine): PageLine => (line.x <= line.x2 ? { x: line.x, y: line.y, x2: line.x2, y2: line.y2 } : { x: line.x2, y: line.y2, x2: line.x, y2: line.y });
const distanceTo = (line: PageLine, x: number, y: number) => {
  const dx = line.x2 - line.x;
  const dy = line.y2 - line.y;
  return Math.abs(dy * (x - line.x) - dx * (y - line.y)) / Math.sqrt(dx * dx + dy * dy);
};

/** The short strokes that may cut a line, found on the first gap to check: most pages have none. */
type Ticks = { lines: readonly PageLine[]; found?: PageLine[] };

function crossedByTicks(ticks: Ticks, along: PageLine, x: number, y: number): boolean {
  ticks.found ??= ticks.lines.filter((stroke) => {
    const length = Math.sqrt((stroke.x2 - stroke.x) ** 2 + (stroke.y2 - stroke.y) ** 2);
    return length >= 4 && length <= 20;
  });
  const length = Math.sqrt((along.x2 - along.x) ** 2 + (along.y2 - along.y) ** 2);
  const nx = -(along.y2 - along.y) / length;
  const ny = (along.x2 - along.x) / length;
  let crossings = 0;
  for (let at = 0; at < ticks.found.length; at++) {
    const stroke = ticks.found[at];
    const sx = stroke.x2 - stroke.x;
    const sy = stroke.y2 - stroke.y;
    const mx = (stroke.x + stroke.x2) / 2 - x;
    const my = (stroke.y + stroke.y2) / 2 - y;
    if (mx * mx + my * my <= 196 && Math.abs(sx * nx + sy * ny) > 0.8 * Math.sqrt(sx * sx + sy * sy)) crossings++;
  }
  return crossings >= 2;
}

/** The obliques between the tracks by x, each continuing an earlier one where it may: those continued, extended. */
function continuedObliques(lines: readonly PageLine[], obliques: readonly number[], top: number, bottom: number, ticks: Ticks): PageLine[] {
  const kept: PageLine[] = [];
  for (let at = 0; at < obliques.length; at++) {
    const line = lines[obliques[at]];
    if (Math.min(line.y, line.y2) >= top - 3 && Math.max(line.y, line.y2) <= bottom + 3) kept.push(oriented(line));
  }
  const order = sortedPositions(kept.length, (at) => kept[at].x).positions;
  const open: PageLine[] = [];
  const continued: PageLine[] = [];
  for (let at = 0; at < Math.min(order.length, 5000); at++) {
    const line = kept[order[at]];
    const slope = (line.y2 - line.y) / (line.x2 - line.x);
    let still = 0;
    for (let index = 0; index < open.length; index++) if (line.x <= open[index].x2 + 20) open[still++] = open[index];
    open.length = still;
    let earlier: PageLine | undefined;
    for (let index = 0; index < open.length && earlier === undefined; index++) {
      const other = open[index];
      const otherSlope = (other.y2 - other.y) / (other.x2 - other.x);
      if (Math.sign(otherSlope) !== Math.sign(slope) || Math.abs(otherSlope - slope) >= 0.15 || line.x > other.x2 + 20 || line.x < other.x - 2) continue;
      if (distanceTo(other, line.x, line.y) > 3 || distanceTo(other, line.x2, line.y2) > 3) continue;
      const gx = line.x - other.x2;
      const gy = line.y - other.y2;
      if (gx * gx + gy * gy <= 9 || line.x <= other.x2 || crossedByTicks(ticks, other, (line.x + other.x2) / 2, (line.y + other.y2) / 2)) earlier = other;
    }
    if (earlier === undefined) open.push(line);
    else if (line.x2 > earlier.x2) {
      if (!continued.includes(earlier)) continued.push(earlier);
      earlier.x2 = line.x2;
      earlier.y2 = line.y2;
    }
  }
  return continued;
}

/** The one candidate whose x range (within 2) and height (within 3) hold the point, else −1. */
function trackAt(candidates: readonly Segment[], levels: Float64Array, x: number, y: number): number {
  let touching = -1;
  for (let at = firstFrom(levels, y - 3, false); at < levels.length && levels[at] <= y + 3; at++) {
    if (x < candidates[at].x - 2 || x > candidates[at].x2 + 2) continue;
    if (touching >= 0) return -1;
    touching = at;
  }
  return touching;
}

/** The connections: every line, and every oblique continued, whose ends touch two tracks, once; each one's collinear pieces and the cut gaps between them. */
function connectionCount(lines: readonly PageLine[], kinds: Kinds, candidates: readonly Segment[], levels: Float64Array): number {
  let top = Infinity;
  let bottom = -Infinity;
  for (let at = 0; at < levels.length; at++) {
    top = Math.min(top, levels[at]);
    bottom = Math.max(bottom, levels[at]);
  }
  const ticks: Ticks = { lines };
  const drawn: PageLine[] = [];
  for (let at = 0; at < kinds.crossing.length; at++) drawn.push(oriented(lines[kinds.crossing[at]]));
  const continued = continuedObliques(lines, kinds.obliques, top, bottom, ticks);
  for (let at = 0; at < continued.length; at++) drawn.push(continued[at]);
  const sloped = kinds.sloped;
  const lefts = sortedPositions(sloped.length, (at) => Math.min(lines[sloped[at]].x, lines[sloped[at]].x2));
  const taken = new Map<number, PageLine[]>();
  const pieces: PageLine[] = [];
  let connections = 0;
  for (let index = 0; index < drawn.length; index++) {
    const line = drawn[index];
    if (line.x2 - line.x < 12 || Math.abs(line.y2 - line.y) < 12) continue;
    const first = trackAt(candidates, levels, line.x, line.y);
    const second = trackAt(candidates, levels, line.x2, line.y2);
    if (first < 0 || second < 0 || first === second) continue;
    let repeated = false;
    for (let column = Math.floor(line.x / 3) - 1; column <= Math.floor(line.x / 3) + 1 && !repeated; column++)
      for (let row = Math.floor(line.y / 3) - 1; row <= Math.floor(line.y / 3) + 1 && !repeated; row++) {
        const others = taken.get(column * 1e6 + row);
        for (let at = 0; others !== undefined && at < others.length && !repeated; at++) {
          const other = others[at];
          repeated = (other.x - line.x) ** 2 + (other.y - line.y) ** 2 <= 9 && (other.x2 - line.x2) ** 2 + (other.y2 - line.y2) ** 2 <= 9;
        }
      }
    if (repeated) continue;
    const key = Math.floor(line.x / 3) * 1e6 + Math.floor(line.y / 3);
    const list = taken.get(key);
    if (list) list.push(line);
    else taken.set(key, [line]);
    connections++;
    pieces.length = 0;
    for (let at = firstFrom(lefts.keys, line.x - 1, false); at < lefts.keys.length && lefts.keys[at] <= line.x2 + 1; at++) {
      const piece = lines[sloped[lefts.positions[at]]];
      if (Math.max(piece.x, piece.x2) <= line.x2 + 1 && distanceTo(line, piece.x, piece.y) <= 1 && distanceTo(line, piece.x2, piece.y2) <= 1) pieces.push(oriented(piece));
    }
    const order = sortedPositions(pieces.length, (at) => pieces[at].x).positions;
    for (let at = 1; at < order.length; at++) {
      const before = pieces[order[at - 1]];
      const after = pieces[order[at]];
      const gap = Math.sqrt((after.x - before.x2) ** 2 + (after.y - before.y2) ** 2);
      if (after.x > before.x2 && gap > 2 && gap < 20) crossedByTicks(ticks, line, (before.x2 + after.x) / 2, (before.y2 + after.y) / 2);
    }
  }
  return connections;
}

/** The forced steps of a page's reading, answering what they found. */
export function forcedReading(reading: PageReading): ForcedCounts {
  const { lines, tokens } = reading;
  const facts = readTokens(tokens);
  const kinds = measureLines(lines);
  const arrowNamed = arrowHeads(lines, facts, kinds.arrows);
  // Tracks: long merged segments with a name, at most 50 in order of height; the names and zones they own.
  const minimum = Math.max(80, 0.12 * reading.width);
  const segments = trackSegments(lines, kinds.horizontal);
  const candidates: Segment[] = [];
  for (let at = 0; at < segments.length && candidates.length < 50; at++) if (segments[at].x2 - segments[at].x > minimum && namedSegment(segments[at], facts)) candidates.push(segments[at]);
  if (candidates.length === 0) return { tracks: 0, named: 0, joints: 0, points: 0, zones: 0, bounded: 0, connections: 0 };
  const levels = new Float64Array(candidates.length);
  for (let at = 0; at < candidates.length; at++) levels[at] = candidates[at].y;
  const trackZones: number[][] = [];
  const trackNames: string[][] = [];
  for (let at = 0; at < candidates.length; at++) {
    trackZones.push([]);
    trackNames.push([]);
  }
  for (let at = 0; at < facts.zones.length; at++) {
    const token = facts.zones[at];
    const track = ownerOf(candidates, levels, facts.cx[token], facts.cy[token], 30);
    if (track >= 0) trackZones[track].push(token);
  }
  for (let at = 0; at < facts.names.length; at++) {
    const token = facts.names[at];
    const track = ownerOf(candidates, levels, facts.cx[token], facts.cy[token], 150);
    if (track >= 0) trackNames[track].push(tokens[token].text.trim().toUpperCase().replace(/\s+/g, '').replace(/^VOIE/, 'V'));
  }
  let named = arrowNamed;
  for (let at = 0; at < trackNames.length; at++) if (trackNames[at].length > 0 && trackNames[at].every((name) => name === trackNames[at][0])) named++;
  const marks = bandMarks(facts, levels);
  const markCentres = new Float64Array(marks.tokens.length);
  for (let at = 0; at < marks.tokens.length; at++) markCentres[at] = facts.cy[marks.tokens[at]];
  const markHeights = sortedPositions(marks.tokens.length, (at) => markCentres[at]);
  const numberHeights = sortedPositions(facts.numbers.length, (at) => facts.cy[facts.numbers[at]]);
  const verticals = kinds.verticals;
  const tops = sortedPositions(verticals.length, (at) => Math.min(lines[verticals[at]].y, lines[verticals[at]].y2));
  const finds: TrackFinds = { joints: 0, points: 0, zones: 0, bounded: 0 };
  for (let track = 0; track < candidates.length; track++) trackJoints(reading, facts, track, candidates, verticals, tops, numberHeights, markHeights, marks, trackZones[track], finds);
  return { tracks: candidates.length, named, joints: finds.joints, points: finds.points, zones: finds.zones, bounded: finds.bounded, connections: connectionCount(lines, kinds, candidates, levels) };
}

/** The objects built again from their final values, evidence included, and nothing else, as cheaply as the reading can. */
export function objectsAlone(objects: readonly GeoObject[]) {
  const proof = proofMaker({ id: 'bench', name: 'plan.pdf', kind: 'pdf', size: 0, hash: '' }, 1);
  return objects.map((object) => {
    const placing = { trackId: object.trackId, axis: object.axis, pk: object.pk, pkMetres: object.pkMetres, x: object.x, y: object.y, x2: object.x2, y2: object.y2, from: object.from, to: object.to };
    const evidence = object.evidence.map((entry) => proof.geometry(entry.box as Box, entry.raw ?? ''));
    const made = readGeoObject(object.kind, object.label, placing, evidence, object.warnings.slice());
    if (object.breaks) made.breaks = object.breaks.slice();
    return made;
  });
}
