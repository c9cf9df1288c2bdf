// Candidate plan objects read from one source page: tracks from long
// horizontal strokes tied to a zone or track name, joints from pairs of
// crossing ticks with their kilometre points, zones between joints and branch
// connections between tracks. Every loop over page content is bounded.

import type { GeoSourceDescriptor } from '../api/projectDocuments';
import { OCR_INPUT_PIPELINE } from './catalogue';
import { formatKilometrePoint, readKilometrePoint } from './kilometrePoint';
import { readGeoObject, type GeoEvidence, type GeoObject } from './model';
import { GeoRefusal } from './planChecks';
import { addToCell, boxHeight, boxWidth, centreX, centreY, finiteBox, finiteContent, firstAtLeast, itemsNear, itemsWithin, newCells, reversedOrder, sortedBy, sortedPositions, type Box, type Cells, type PageToken, type SortedPositions } from './readingBoxes';

export type { Box, PageToken } from './readingBoxes';
export type { GeoSourceDescriptor };
export type PageLine = { x: number; y: number; x2: number; y2: number };
export type PageReading = { width: number; height: number; lines: PageLine[]; tokens: PageToken[] };
export type KilometreMark = { kind: 'kilometre' | 'hectometre'; metres: number; box: Box; evidence: GeoEvidence };
export type KilometrePointResult = { metres: number | null; evidence: GeoEvidence[]; warnings: string[] };
/** Builds the evidence of a token, or of an observed geometry with its French description (its box kept, not copied, where `owned`: made for it alone). */
export type ProofMaker = { token: (token: PageToken) => GeoEvidence; geometry: (box: Box, description: string, owned?: boolean) => GeoEvidence };

export const GEO_PIPELINE = 'geo-5';
export const MAX_CANDIDATE_TRACKS = 50;
export const MAX_OBLIQUE_SEGMENTS = 5000;
export const MAX_ARROW_STROKES = 10_000;
export const MAX_NUMBER_TOKENS = 200;
export const MAX_RASTER_LINES = 10_000;
export const RECENT_RUNS = 16;

const PK_WARNING = 'PK à confirmer : repères ou complément métrique ambigus/incomplets.';
const TRACK_WARNING = 'Voie et sens de circulation à confirmer sur la source.';
const JOINT_WARNING = 'JES/JIC : nature à vérifier dans le référentiel applicable.';
const ZONE_WARNING = 'Proposition de zone : revue humaine obligatoire.';
const ZONE_LIMITS_WARNING = 'Limites non démontrées : ne pas déduire une continuité ou une branche d’aiguillage.';
const CONNECTION_WARNING =
  'Raccordement géométrique candidat uniquement : vérifier les aiguilles, ports et coupures JIC. La continuité de voie reste à vérifier sur le plan source.';

/** The evidence builder of one page of one source. */
export function proofMaker(source: GeoSourceDescriptor, page: number, imagePath?: string, sheet?: string): ProofMaker {
  // Built member by member: an object spread followed by more members is many times slower, and pages give thousands.
  const evidence = (box: readonly number[], owned: boolean, raw: string, method: string, confidence: number | null, pipeline: string): GeoEvidence => {
    const made: GeoEvidence = { sourceId: source.id, page };
    if (imagePath) made.image = imagePath;
    if (sheet) made.sheet = sheet;
    made.box = owned ? (box as number[]) : box.slice();
    made.raw = raw;
    made.method = method;
    made.confidence = confidence;
    made.pipeline = pipeline;
    return made;
  };
  return {
    token: (token) => evidence(token.box, false, token.raw ?? token.text, token.method, token.confidence, token.reused ? OCR_INPUT_PIPELINE : GEO_PIPELINE),
    geometry: (box, description, owned = false) => evidence(box, owned, description, 'geometry', null, GEO_PIPELINE),
  };
}

// Track names ------------------------------------------------------------------

/** "V1" for "V 1" or "Voie 1", "LGV2" for "LGV 2"; null for anything else. */
export function trackNameFromLabel(text: string): string | null {
  const trimmed = text.trim();
  // Both forms start with "l" or "v" in either case (the case-blind patterns match no other letter to them): most
  // words of a page are set aside without a match.
  const first = trimmed.charCodeAt(0) | 32;
  if (first !== 108 && first !== 118) return null;
  const lgv = /^lgv\s*(\d+[a-z]?)$/i.exec(trimmed);
  if (lgv) return `LGV${lgv[1]}`;
  const track = /^(?:v|voie)\s*(\d+[a-z]?)$/i.exec(trimmed);
  return track ? `V${track[1]}` : null;
}

const LONE_NUMBER = /^(?:1|2|1A|1B|2A|2B)$/;
const loneNumber = (text: string) => {
  const trimmed = text.trim();
  const read = trimmed === 'I' || trimmed === '|' ? '1' : trimmed;
  return read.length <= 2 && LONE_NUMBER.test(read) ? read : null;
};

type ArrowEnd = { x: number; y: number; leavesX: number; leavesY: number };

/** The lone numbers of the page that an arrow head drawn beside them turns into track names. */
function arrowHeadNames(reading: PageReading): Map<PageToken, string> {
  const named = new Map<PageToken, string>();
  const numbers = reading.tokens.filter((token) => loneNumber(token.text) !== null);
  if (numbers.length === 0 || numbers.length > MAX_NUMBER_TOKENS) return named;
  const strokes = reading.lines.filter((line) => {
    const width = Math.abs(line.x2 - line.x);
    const height = Math.abs(line.y2 - line.y);
    return width >= 5 && width <= 30 && height >= 3 && height <= 18;
  });
  if (strokes.length > MAX_ARROW_STROKES) return named;
  const ends: ArrowEnd[] = strokes.flatMap((line) => [
    { x: line.x, y: line.y, leavesX: Math.sign(line.x2 - line.x), leavesY: Math.sign(line.y2 - line.y) },
    { x: line.x2, y: line.y2, leavesX: Math.sign(line.x - line.x2), leavesY: Math.sign(line.y - line.y2) },
  ]);
  for (const token of numbers) {
    const [cx, cy] = [centreX(token.box), centreY(token.box)];
    const near = ends.filter((end) => Math.abs(end.x - cx) <= 45 && Math.abs(end.y - cy) <= 30);
    const headed = near.some((end, index) =>
      near.some((other, otherIndex) => otherIndex > index && Math.abs(end.x - other.x) <= 2 && Math.abs(end.y - other.y) <= 2 && end.leavesX === other.leavesX && end.leavesX !== 0 && end.leavesY === -other.leavesY && end.leavesY !== 0),
    );
    if (headed) named.set(token, `V${loneNumber(token.text)}`);
  }
  return named;
}

// Tracks -----------------------------------------------------------------------

type Segment = { x: number; x2: number; y: number; length: number };

/** Long horizontal strokes joined into rows and merged across small gaps. */
function horizontalSegments(lines: readonly PageLine[]): Segment[] {
  // Sorted with no comparison called back, as those below: the heights and ends are never NaN.
  const horizontal = sortedBy(
    lines.filter((line) => Math.abs(line.y2 - line.y) < 1 && Math.abs(line.x2 - line.x) > 20).map((line) => ({ x: Math.min(line.x, line.x2), x2: Math.max(line.x, line.x2), y: (line.y + line.y2) / 2 })),
    (line) => line.y,
  );
  const rows: { firstY: number; members: typeof horizontal }[] = [];
  for (const line of horizontal) {
    let joined: (typeof rows)[number] | undefined;
    for (let index = rows.length - 1; index >= 0 && rows[index].firstY >= line.y - 3; index--) joined = rows[index];
    if (joined) joined.members.push(line);
    else rows.push({ firstY: line.y, members: [line] });
  }
  const segments: Segment[] = [];
  for (const row of rows) {
    const total = row.members.reduce((sum, line) => sum + (line.x2 - line.x), 0);
    const y = row.members.reduce((sum, line) => sum + line.y * (line.x2 - line.x), 0) / total;
    const members = sortedBy(row.members, (line) => line.x);
    let current: Segment | undefined;
    for (const line of members) {
      if (current && line.x <= current.x2 + 30) {
        current.x2 = Math.max(current.x2, line.x2);
        current.length += line.x2 - line.x;
      } else {
        current = { x: line.x, x2: line.x2, y, length: line.x2 - line.x };
        segments.push(current);
      }
    }
  }
  return mergeNearSegments(segments);
}

/** Merges segments within 3 in height that overlap or come within 30 of each other, until none do. */
function mergeNearSegments(input: Segment[]): Segment[] {
  let segments = [...input].sort((a, b) => a.y - b.y);
  for (let changed = true; changed; ) {
    changed = false;
    const kept: Segment[] = [];
    const used = new Array<boolean>(segments.length).fill(false);
    for (let index = 0; index < segments.length; index++) {
      if (used[index]) continue;
      const merged = { ...segments[index] };
      for (let other = index + 1; other < segments.length && segments[other].y - segments[index].y <= 3; other++) {
        const candidate = segments[other];
        if (used[other] || Math.abs(candidate.y - merged.y) > 3) continue;
        if (candidate.x > merged.x2 + 30 || merged.x > candidate.x2 + 30) continue;
        const weight = merged.length + candidate.length;
        merged.y = (merged.y * merged.length + candidate.y * candidate.length) / weight;
        merged.x = Math.min(merged.x, candidate.x);
        merged.x2 = Math.max(merged.x2, candidate.x2);
        merged.length = weight;
        used[other] = true;
        changed = true;
      }
      kept.push(merged);
    }
    segments = kept.sort((a, b) => a.y - b.y);
  }
  return segments;
}

const ZONE_NAME = /^z\s*\d{3,8}[a-z]*$/i;
/** A zone name: "z" in either case first, then the pattern. */
const isZoneName = (text: string) => (text.charCodeAt(0) | 32) === 122 && ZONE_NAME.test(text);

type Candidate = Segment & { names: PageToken[]; zones: PageToken[]; arrowNamed: PageToken[] };

const tokenNear = (segment: Segment, token: PageToken, reach: number, vertical: number) => {
  const cx = centreX(token.box);
  return cx >= segment.x - reach && cx <= segment.x2 + reach && Math.abs(centreY(token.box) - segment.y) <= vertical;
};

/** The candidate track the token belongs to: within reach and nearest in height among those spanning it. */
function ownerOf(candidates: readonly Candidate[], token: PageToken, reach: number): Candidate | undefined {
  const cx = centreX(token.box);
  const cy = centreY(token.box);
  let best: Candidate | undefined;
  let nearest = Infinity;
  for (let at = 0; at < candidates.length; at++) {
    const candidate = candidates[at];
    if (!(cx >= candidate.x - reach && cx <= candidate.x2 + reach)) continue;
    const distance = Math.abs(cy - candidate.y);
    if (best === undefined || distance < nearest) {
      best = candidate;
      nearest = distance;
    }
  }
  return best && nearest <= 45 ? best : undefined;
}

/** The words of a page its reading looks for, each list in the page's order, found in one pass over its tokens. */
type PageWords = { zones: PageToken[]; names: PageToken[]; numbers: PageToken[]; jointNames: PageToken[] };

function pageWords(tokens: readonly PageToken[], trackName: (token: PageToken) => string | null): PageWords {
  const words: PageWords = { zones: [], names: [], numbers: [], jointNames: [] };
  for (let at = 0; at < tokens.length; at++) {
    const token = tokens[at];
    const text = token.text.trim();
    if (isZoneName(text)) words.zones.push(token);
    if (trackName(token) !== null) words.names.push(token);
    if (isKilometreCandidate(text)) words.numbers.push(token);
    if (isJointName(text)) words.jointNames.push(token);
  }
  return words;
}

function candidateTracks(reading: PageReading, { zones, names }: PageWords): Candidate[] {
  const minimum = Math.max(80, 0.12 * reading.width);
  const vertical = (token: PageToken) => Math.max(20, 2 * boxHeight(token.box));
  // The zone names by height, for those within the reach of a segment's (the widest reach, and 1 for rounding).
  const zoneHeights = sortedPositions(zones.length, (at) => centreY(zones[at].box));
  const zoneReach = zones.reduce((widest, token) => Math.max(widest, vertical(token)), 0) + 1;
  const candidates: Candidate[] = horizontalSegments(reading.lines)
    .filter((segment) => segment.x2 - segment.x > minimum)
    .filter(
      (segment) =>
        itemsWithin(zones, zoneHeights, segment.y - zoneReach, segment.y + zoneReach).some((token) => tokenNear(segment, token, 30, vertical(token))) ||
        names.some((token) => {
          const cx = centreX(token.box);
          return Math.min(Math.abs(cx - segment.x), Math.abs(cx - segment.x2)) <= 150 && Math.abs(centreY(token.box) - segment.y) <= vertical(token);
        }),
    )
    .slice(0, MAX_CANDIDATE_TRACKS)
    .map((segment) => ({ x: segment.x, x2: segment.x2, y: segment.y, length: segment.length, names: [], zones: [], arrowNamed: [] }));
  for (const token of zones) ownerOf(candidates, token, 30)?.zones.push(token);
  for (const token of names) ownerOf(candidates, token, 150)?.names.push(token);
  return candidates;
}

// Kilometre marks ------------------------------------------------------------------

/** What a token's text reads as a post, read once for both directions: a scale number, a number of a triple, a hectometre digit (null where it is none). */
type PostReading = { token: PageToken; scale: number | null; triple: number | null; hectometre: number | null };

/** A hectometre digit's bullet: "#", "=", "•", "▪" or "■". */
const hectometreBullet = (code: number) => code === 35 || code === 61 || code === 0x2022 || code === 0x25aa || code === 0x25a0;

/** The first characters a post's text may start with: a digit, "e" or "E", or a hectometre's bullet. */
const postStart = (code: number) => (code >= 48 && code <= 57) || code === 101 || code === 69 || hectometreBullet(code);

/** The number the text reads from `start` to its end where it is `fewest` to `most` digits 0 to 9, else null. */
function digitsFrom(text: string, start: number, fewest: number, most: number): number | null {
  const count = text.length - start;
  if (count < fewest || count > most) return null;
  let value = 0;
  for (let at = start; at < text.length; at++) {
    const code = text.charCodeAt(at);
    if (code < 48 || code > 57) return null;
    value = 10 * value + (code - 48);
  }
  return value;
}

/** The post reading of a token, or null where its text reads as none (most words of a page): a scale number of 1 to 4 digits, a triple's of 2 to 4 after an optional "e", a hectometre digit 1 to 9 after an optional bullet. */
function postReading(token: PageToken): PostReading | null {
  const text = token.text.trim();
  const first = text.charCodeAt(0);
  if (!postStart(first)) return null;
  // Read by character: a page has thousands of tokens, and three patterns matched on each allocate their matches.
  const scale = digitsFrom(text, 0, 1, 4);
  const triple = digitsFrom(text, first === 101 || first === 69 ? 1 : 0, 2, 4);
  const last = text.charCodeAt(text.length - 1);
  const hectometre = last >= 49 && last <= 57 && (text.length === 1 || (text.length === 2 && hectometreBullet(first))) ? last - 48 : null;
  return scale === null && triple === null && hectometre === null ? null : { token, scale, triple, hectometre };
}

/** A token as placed for one reading direction: its centre and box, mirrored or not. */
type Placed = { token: PageToken; cx: number; cy: number; height: number; post: PostReading };

/** The scales among the placed tokens, `byX` in order of their centres (ties in their order). */
function scaleMarks(byX: readonly Placed[], proof: ProofMaker): KilometreMark[] {
  const numbers = byX.filter((item) => item.post.scale !== null);
  const marks: KilometreMark[] = [];
  // Most numbers start no scale: the walk from each is a plain loop, left at the first number out of step.
  starts: for (let index = 0; index < numbers.length; index++) {
    const start = numbers[index];
    const v = start.post.scale!;
    if (v < 10) continue;
    const tolerance = Math.max(5, start.height);
    // The first 11 numbers on its line must read v, 1, 2, … 9, v + 1: the walk stops at the first that does not.
    let run: Placed[] | undefined;
    for (let next = index + 1, found = 1; next < numbers.length && found < 11; next++)
      if (Math.abs(numbers[next].cy - start.cy) <= tolerance) {
        if (numbers[next].post.scale !== (found === 10 ? v + 1 : found)) continue starts;
        (run ??= [start]).push(numbers[next]);
        found++;
      }
    if (run === undefined || run.length < 11) continue;
    const gaps = run.slice(1).map((item, at) => item.cx - run[at].cx);
    if (gaps.some((gap) => gap <= 0) || Math.max(...gaps) > 3 * Math.min(...gaps)) continue;
    run.forEach((item, at) =>
      marks.push({
        kind: at === 0 || at === 10 ? 'kilometre' : 'hectometre',
        metres: at === 10 ? (v + 1) * 1000 : v * 1000 + 100 * at,
        box: item.token.box,
        evidence: proof.token(item.token),
      }),
    );
  }
  return marks;
}

/** The positions of the posts by the number of a triple they read, in their order: the same for both directions. */
function triplePositions(posts: readonly PostReading[]): Map<number, number[]> {
  const byValue = new Map<number, number[]>();
  for (let at = 0; at < posts.length; at++) {
    const value = posts[at].triple;
    if (value === null) continue;
    const list = byValue.get(value);
    if (list) list.push(at);
    else byValue.set(value, [at]);
  }
  return byValue;
}

function tripleMarks(placed: readonly Placed[], byValue: ReadonlyMap<number, readonly number[]>, proof: ProofMaker): KilometreMark[] {
  const marks: KilometreMark[] = [];
  /** The one token of `value` on the line of `of` (right of `rightOf` by over 30), else undefined. */
  const aloneOnLine = (of: Placed, value: number, rightOf?: Placed) => {
    let found: Placed | undefined;
    const items = byValue.get(value);
    if (items === undefined) return undefined;
    for (let at = 0; at < items.length; at++) {
      const item = placed[items[at]];
      if (Math.abs(item.cy - of.cy) > 2 || (rightOf !== undefined && !(item.cx > rightOf.cx + 30))) continue;
      if (found) return undefined;
      found = item;
    }
    return found;
  };
  const kilometre = (item: Placed, value: number) => marks.push({ kind: 'kilometre', metres: value * 1000, box: item.token.box, evidence: proof.token(item.token) });
  byValue.forEach((firsts, k) => {
    for (let at = 0; at < firsts.length; at++) {
      const first = placed[firsts[at]];
      if (aloneOnLine(first, k) === undefined) continue;
      const second = aloneOnLine(first, k + 1, first);
      if (second === undefined) continue;
      const third = aloneOnLine(first, k + 2, second);
      if (third === undefined) continue;
      kilometre(first, k);
      kilometre(second, k + 1);
      kilometre(third, k + 2);
    }
  });
  return marks;
}

/** The hectometre digits between consecutive kilometres of a line, `byX` in order of their centres (ties in their order). */
function hectometresBetween(byX: readonly Placed[], kilometres: readonly (KilometreMark & { cx: number; cy: number })[], proof: ProofMaker): KilometreMark[] {
  const marks: KilometreMark[] = [];
  if (kilometres.length < 2) return marks;
  const digitTokens = byX.filter((item) => item.post.hectometre !== null);
  const sorted = sortedBy(kilometres, (mark) => mark.cx);
  sorted.forEach((first, at) => {
    // The next post on its line: the ones before it in this order lie left of it or level with it.
    let second: (typeof sorted)[number] | undefined;
    for (let next = at + 1; next < sorted.length && second === undefined; next++) if (sorted[next].cx > first.cx && Math.abs(sorted[next].cy - first.cy) <= 9) second = sorted[next];
    if (!second || second.metres - first.metres !== 1000) return;
    const digits: (Placed & { digit: number })[] = [];
    let low = 0;
    let high = digitTokens.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (digitTokens[middle].cx < first.cx) low = middle + 1;
      else high = middle;
    }
    for (let near = low; near < digitTokens.length && digitTokens[near].cx <= second.cx; near++) {
      const item = digitTokens[near];
      if (!(item.cx > first.cx && item.cx < second.cx && Math.abs(item.cy - first.cy) <= 9)) continue;
      const digit = item.post.hectometre!;
      if (digits.some((kept) => kept.digit === digit && Math.abs(kept.cx - item.cx) <= 12)) continue;
      digits.push({ token: item.token, cx: item.cx, cy: item.cy, height: item.height, post: item.post, digit });
    }
    if (digits.length < 3 || digits.some((item, at) => at > 0 && item.digit <= digits[at - 1].digit)) return;
    for (const item of digits) marks.push({ kind: 'hectometre', metres: first.metres + item.digit * 100, box: item.token.box, evidence: proof.token(item.token) });
  });
  return marks;
}

/** The marks of the placed tokens read one way: mirrored about `right`, or as they lie where it is null; `byX` holds them in order of their centres, `triples` their positions by the number of a triple where those are read. */
function marksOneWay(placed: readonly Placed[], byX: readonly Placed[], triples: ReadonlyMap<number, readonly number[]> | null, proof: ProofMaker, right: number | null): KilometreMark[] {
  const found = scaleMarks(byX, proof);
  if (triples) appendAll(found, tripleMarks(placed, triples, proof));
  const kilometres: (KilometreMark & { cx: number; cy: number })[] = [];
  for (let at = 0; at < found.length; at++) {
    const mark = found[at];
    if (mark.kind === 'kilometre')
      kilometres.push({ kind: mark.kind, metres: mark.metres, box: mark.box, evidence: mark.evidence, cx: right === null ? centreX(mark.box) : right - centreX(mark.box), cy: centreY(mark.box) });
  }
  return appendAll(found, hectometresBetween(byX, kilometres, proof));
}

/** Appends the items to the list, answering it: pages give thousands of marks, and spread copies allocate each time. */
function appendAll<Item>(list: Item[], items: readonly Item[]): Item[] {
  for (let at = 0; at < items.length; at++) list.push(items[at]);
  return list;
}

/** The tokens of one set that read as posts, and the right edge of the set (0 at least), about which it is mirrored. */
type PostSet = { posts: PostReading[]; right: number };

/** The marks of one set of tokens, read left to right and right to left. */
function postsOf({ posts: inside, right }: PostSet, proof: ProofMaker, inBand: boolean): KilometreMark[] {
  const count = inside.length;
  if (count === 0) return [];
  const placed = new Array<Placed>(count);
  for (let at = 0; at < count; at++) {
    const post = inside[at];
    const box = post.token.box;
    placed[at] = { token: post.token, cx: centreX(box), cy: centreY(box), height: boxHeight(box), post };
  }
  // Sorted once: mirrored, the order runs backwards.
  const order = sortedPositions(count, (at) => placed[at].cx).positions;
  const byX = new Array<Placed>(count);
  for (let at = 0; at < count; at++) byX[at] = placed[order[at]];
  const triples = inBand ? triplePositions(inside) : null;
  const marks = marksOneWay(placed, byX, triples, proof, null);
  // The same tokens mirrored, for the second reading: the first keeps none of them, so they are moved, not copied.
  for (let at = 0; at < count; at++) placed[at].cx = right - placed[at].cx;
  const mirroredOrder = reversedOrder(order, (at) => placed[at].cx);
  for (let at = 0; at < count; at++) byX[at] = placed[mirroredOrder[at]];
  return appendAll(marks, marksOneWay(placed, byX, triples, proof, right));
}

/** The marks less those of the same kind, metres and box (by its numbers) as an earlier one. */
function uniqueMarks(marks: readonly KilometreMark[]): KilometreMark[] {
  const seen = { kilometre: new Map<number, Box[]>(), hectometre: new Map<number, Box[]>() };
  return marks.filter((mark) => {
    const boxes = seen[mark.kind].get(mark.metres);
    if (!boxes) {
      seen[mark.kind].set(mark.metres, [mark.box]);
      return true;
    }
    for (let at = 0; at < boxes.length; at++) {
      const box = boxes[at];
      if (box[0] === mark.box[0] && box[1] === mark.box[1] && box[2] === mark.box[2] && box[3] === mark.box[3]) return false;
    }
    boxes.push(mark.box);
    return true;
  });
}

/** The kilometre and hectometre posts among the tokens, read left to right and right to left, optionally within a vertical band. */
export function readPostSeries(tokens: readonly PageToken[], proof: ProofMaker, band?: [number, number]): KilometreMark[] {
  const finite = tokens.filter((token) => finiteBox(token.box));
  const inside = band ? finite.filter((token) => centreY(token.box) >= band[0] && centreY(token.box) <= band[1]) : finite;
  const set: PostSet = { posts: [], right: 0 };
  for (const token of inside) addToPostSet(set, token, postReading(token));
  return uniqueMarks(postsOf(set, proof, band !== undefined));
}

/** Adds a token to a set: its right edge always, its reading where it has one. */
function addToPostSet(set: PostSet, token: PageToken, reading: PostReading | null) {
  set.right = Math.max(set.right, token.box[2]);
  if (reading) set.posts.push(reading);
}

/** The posts of each band between consecutive levels (sorted upwards), as `readPostSeries` reads each band, repeats removed. */
export function readPostSeriesBetween(tokens: readonly PageToken[], proof: ProofMaker, levels: readonly number[]): KilometreMark[] {
  const bands: PostSet[] = levels.slice(1).map(() => ({ posts: [], right: 0 }));
  for (let at = 0; at < tokens.length; at++) {
    const token = tokens[at];
    if (!finiteBox(token.box)) continue;
    let read: PostReading | null | undefined;
    const cy = centreY(token.box);
    let low = 0;
    let high = bands.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (levels[middle + 1] < cy) low = middle + 1;
      else high = middle;
    }
    for (let band = low; band < bands.length && levels[band] <= cy; band++) addToPostSet(bands[band], token, read === undefined ? (read = postReading(token)) : read);
  }
  const marks: KilometreMark[] = [];
  for (let band = 0; band < bands.length; band++) appendAll(marks, postsOf(bands[band], proof, true));
  return uniqueMarks(marks);
}

// Kilometre point of a position ----------------------------------------------------------

const KILOMETRE_CANDIDATE = /^(?:\d{1,3}|\d{1,6}[+,]\d{3})$/;
/** A number that may be a kilometre point: a digit first (most words of a page are not), then the pattern. */
const isKilometreCandidate = (text: string) => {
  const first = text.charCodeAt(0);
  return first >= 48 && first <= 57 && KILOMETRE_CANDIDATE.test(text);
};

/** The posts within 60 in height of `y`, in rows 15 high from the lowest. */
function postRows(marks: readonly KilometreMark[], y: number): KilometreMark[][] {
  const near = marks.filter((mark) => Math.abs(centreY(mark.box) - y) <= 60).sort((a, b) => centreY(a.box) - centreY(b.box));
  const rows: KilometreMark[][] = [];
  for (let at = 0; at < near.length; at++) {
    const mark = near[at];
    let row: KilometreMark[] | undefined;
    for (let index = 0; index < rows.length && row === undefined; index++) if (Math.abs(centreY(rows[index][0].box) - centreY(mark.box)) <= 15) row = rows[index];
    if (row) row.push(mark);
    else rows.push([mark]);
  }
  return rows;
}

/** The answer at a point not read: the numbers near it as evidence, and the warning. */
const unreadPoint = (candidates: readonly PageToken[], proof: ProofMaker): KilometrePointResult => ({ metres: null, evidence: candidates.map(proof.token), warnings: [PK_WARNING] });

/** Whether the token is a number that may be the kilometre point at (bx, by): within `tolerance` in height, and 16 or half its width across. */
const numberNear = (token: PageToken, bx: number, by: number, tolerance: number) =>
  Math.abs(centreY(token.box) - by) <= tolerance && Math.abs(centreX(token.box) - bx) <= Math.max(16, boxWidth(token.box) / 2) && isKilometreCandidate(token.text.trim());

/** The kilometre point read at a box: a single nearby number, taken whole or completed from the nearest row of posts (`rows`: those of `marks` at its height). */
export function kilometrePointAt(
  box: Box,
  tokens: readonly PageToken[],
  marks: readonly KilometreMark[],
  proof: ProofMaker,
  tolerance = 30,
  rows: readonly KilometreMark[][] = postRows(marks, centreY(box)),
): KilometrePointResult {
  const bx = centreX(box);
  const by = centreY(box);
  // Counted first: most points have one number, and only the others give theirs as evidence.
  let count = 0;
  let candidate: PageToken | undefined;
  for (let at = 0; at < tokens.length; at++)
    if (numberNear(tokens[at], bx, by, tolerance)) {
      count++;
      candidate ??= tokens[at];
    }
  if (candidate === undefined || count !== 1) return unreadPoint(count === 0 ? [] : tokens.filter((token) => numberNear(token, bx, by, tolerance)), proof);
  const posts: PointPosts = [undefined, undefined];
  const metres = pointOfNumber(candidate, bx, by, rows, posts);
  if (metres === null) return unreadPoint([candidate], proof);
  const evidence = new Array<GeoEvidence>(postCount(posts) + 1);
  for (let at = 0; at < evidence.length - 1; at++) evidence[at] = posts[at]!.evidence;
  evidence[evidence.length - 1] = proof.token(candidate);
  return { metres, evidence, warnings: [] };
}

/** The posts a point was completed from (left, then right), none where it was taken whole. */
type PointPosts = [KilometreMark | undefined, KilometreMark | undefined];

/** How many of the posts are evidence: none, or the two, once where they give the same. */
const postCount = (posts: PointPosts) => (posts[0] === undefined ? 0 : posts[0].evidence === posts[1]!.evidence ? 1 : 2);

/**
 * The metres the one number near (bx, by) reads, taken whole or completed from the nearest row of posts, or null where
 * it reads none; the posts completing it are left in `posts`. No object is made: a page reads thousands of points,
 * and most read none.
 */
function pointOfNumber(candidate: PageToken, bx: number, by: number, rows: readonly KilometreMark[][], posts: PointPosts): number | null {
  // Plain assignments and loops, no array destructuring: a page reads thousands of points, mostly before its code is optimised.
  posts[0] = undefined;
  posts[1] = undefined;
  if (candidate.method === 'ocr' && candidate.confidence !== null && candidate.confidence < 85) return null;
  const text = candidate.text.trim();
  if (/[+,]/.test(text)) {
    const reading = readKilometrePoint(text);
    return reading.state === 'exact' ? reading.metres : null;
  }
  // The nearest row in height with posts on both sides (the first of equals), clear of the next nearest by 5; its
  // nearest post on each side (the first of equals).
  let row: readonly KilometreMark[] | undefined;
  let nearest = Infinity;
  let next = Infinity;
  for (let at = 0; at < rows.length; at++) {
    const members = rows[at];
    let sum = 0;
    let left = false;
    let right = false;
    for (let member = 0; member < members.length; member++) {
      const mark = members[member];
      sum += centreY(mark.box);
      if (centreX(mark.box) <= bx) left = true;
      else right = true;
    }
    if (!left || !right) continue;
    const distance = Math.abs(sum / members.length - by);
    if (row === undefined || distance < nearest) {
      if (row !== undefined) next = nearest;
      row = members;
      nearest = distance;
    } else next = Math.min(next, distance);
  }
  if (row === undefined || next - nearest < 5) return null;
  // The row has posts on both sides: both are found.
  let left = row[0];
  let right = row[0];
  let hasLeft = false;
  let hasRight = false;
  for (let member = 0; member < row.length; member++) {
    const mark = row[member];
    const x = centreX(mark.box);
    if (x <= bx) {
      if (!hasLeft || x > centreX(left.box)) {
        left = mark;
        hasLeft = true;
      }
    } else if (!hasRight || x < centreX(right.box)) {
      right = mark;
      hasRight = true;
    }
  }
  const apart = Math.abs(left.metres - right.metres);
  if ((apart !== 100 && apart !== 1000) || Math.abs(centreY(left.box) - centreY(right.box)) > 15) return null;
  const g = Math.min(left.metres, right.metres);
  const G = Math.max(left.metres, right.metres);
  const v = Number(text);
  const base = text.length <= 2 ? g : Math.floor(g / 1000) * 1000;
  if ((apart === 1000 && text.length !== 3) || (v === 0 && Math.abs(centreX(right.box) - bx) <= 16) || base + v < g || base + v >= G) return null;
  posts[0] = left;
  posts[1] = right;
  return base + v;
}

/** "JIC" or "JES" in any case. */
const isJointName = (text: string) => text.length === 3 && (text.charCodeAt(0) | 32) === 106 && /^(?:jic|jes)$/i.test(text);

// Joints and zones -------------------------------------------------------------------------

type Stroke = { x: number; top: number; bottom: number };
type Joint = { x: number; object: GeoObject };

/** The short vertical strokes of the page (under 2 wide, 8 to 60 high), in its order. */
function verticalStrokes(lines: readonly PageLine[]): Stroke[] {
  const strokes: Stroke[] = [];
  for (let at = 0; at < lines.length; at++) {
    const line = lines[at];
    if (!(Math.abs(line.x2 - line.x) < 2)) continue;
    const top = Math.min(line.y, line.y2);
    const bottom = Math.max(line.y, line.y2);
    if (bottom - top >= 8 && bottom - top <= 60) strokes.push({ x: (line.x + line.x2) / 2, top, bottom });
  }
  return strokes;
}

/** The strokes that cross the track by more than 3 on each side within its x range, in x order (ties in their order), duplicates removed. */
function crossingStrokes(verticals: readonly Stroke[], track: Candidate): Stroke[] {
  const crossing: Stroke[] = [];
  for (let at = 0; at < verticals.length; at++) {
    const stroke = verticals[at];
    if (stroke.top < track.y - 3 && stroke.bottom > track.y + 3 && stroke.x >= track.x && stroke.x <= track.x2) crossing.push(stroke);
  }
  // Sorted once they are few: those of one track only.
  const strokes = sortedBy(crossing, (stroke) => stroke.x);
  const kept: Stroke[] = [];
  for (let index = 0; index < strokes.length; index++) {
    const stroke = strokes[index];
    let repeated = false;
    for (let before = index - 1; before >= 0 && stroke.x - strokes[before].x <= 1.5 && !repeated; before--)
      repeated = Math.abs(strokes[before].top - stroke.top) <= 2 && Math.abs(strokes[before].bottom - stroke.bottom) <= 2;
    if (!repeated) kept.push(stroke);
  }
  return kept;
}

// Connections ----------------------------------------------------------------------------------

type Oblique = { x: number; y: number; x2: number; y2: number };

const slopeOf = (line: Oblique) => (line.y2 - line.y) / (line.x2 - line.x);
/** The distance of a point to the infinite line through `line` of that length. */
const distanceAlong = (line: Oblique, length: number, x: number, y: number) => Math.abs((line.y2 - line.y) * (x - line.x) - (line.x2 - line.x) * (y - line.y)) / length;
const lengthOf = (line: Oblique) => Math.hypot(line.x2 - line.x, line.y2 - line.y) || 1;

/** The short strokes (4 to 20 long) that may mark a cut across a line, by the cell of 14 × 14 holding their middle. */
function shortStrokes(lines: readonly PageLine[]): Cells<PageLine> {
  const ticks = newCells<PageLine>(14);
  for (const stroke of lines) {
    const length = Math.hypot(stroke.x2 - stroke.x, stroke.y2 - stroke.y);
    if (length >= 4 && length <= 20) addToCell(ticks, (stroke.x + stroke.x2) / 2, (stroke.y + stroke.y2) / 2, stroke);
  }
  return ticks;
}

/** Whether at least two short strokes cross the point nearly at right angles to the line. */
function crossedByTicks(ticks: () => Cells<PageLine>, line: Oblique, x: number, y: number): boolean {
  const length = Math.hypot(line.x2 - line.x, line.y2 - line.y) || 1;
  const nx = -(line.y2 - line.y) / length;
  const ny = (line.x2 - line.x) / length;
  let count = 0;
  const near = itemsNear(ticks(), x, y, 14);
  for (let at = 0; at < near.length; at++) {
    const stroke = near[at];
    const mx = (stroke.x + stroke.x2) / 2;
    const my = (stroke.y + stroke.y2) / 2;
    if (Math.abs(mx - x) > 14 || Math.abs(my - y) > 14 || Math.hypot(mx - x, my - y) > 14) continue;
    const sx = stroke.x2 - stroke.x;
    const sy = stroke.y2 - stroke.y;
    const strokeLength = Math.hypot(sx, sy);
    if (Math.abs(sx * nx + sy * ny) > 0.8 * strokeLength && ++count >= 2) return true;
  }
  return false;
}

function continuedObliques(lines: readonly PageLine[], ticks: () => Cells<PageLine>, top: number, bottom: number): Oblique[] {
  const obliques = sortedBy(
    lines
      .filter((line) => {
        // The width first: most lines of a page are too narrow, and need no slope worked out.
        if (!(Math.abs(line.x2 - line.x) >= 12)) return false;
        const slope = Math.abs(slopeOf(line));
        return slope >= 0.05 && slope <= 4 && Math.min(line.y, line.y2) >= top - 3 && Math.max(line.y, line.y2) <= bottom + 3;
      })
      .map((line): Oblique => (line.x <= line.x2 ? { x: line.x, y: line.y, x2: line.x2, y2: line.y2 } : { x: line.x2, y: line.y2, x2: line.x, y2: line.y })),
    (line) => line.x,
  ).slice(0, MAX_OBLIQUE_SEGMENTS);
  const kept: Oblique[] = [];
  // The kept lines a later one may still continue: it starts right of them all, so one ended over 20 before it never will.
  const open: Oblique[] = [];
  // Their slopes and lengths, kept beside them: each is compared with every later line it may reach.
  const openSlopes = new Float64Array(obliques.length);
  const openLengths = new Float64Array(obliques.length);
  /** Whether `line` continues the open line at `index`: the same slope, along it and past its end by a gap closed or cut by ticks. */
  const continues = (index: number, line: Oblique, slope: number) => {
    const candidate = open[index];
    const candidateSlope = openSlopes[index];
    if (Math.sign(candidateSlope) !== Math.sign(slope) || Math.abs(candidateSlope - slope) >= 0.15) return false;
    if (line.x > candidate.x2 + 20 || line.x < candidate.x - 2) return false;
    const length = openLengths[index];
    if (distanceAlong(candidate, length, line.x, line.y) > 3 || distanceAlong(candidate, length, line.x2, line.y2) > 3) return false;
    const gap = Math.hypot(line.x - candidate.x2, line.y - candidate.y2);
    return gap <= 3 || line.x <= candidate.x2 || crossedByTicks(ticks, candidate, (line.x + candidate.x2) / 2, (line.y + candidate.y2) / 2);
  };
  for (let at = 0; at < obliques.length; at++) {
    const line = obliques[at];
    let still = 0;
    for (let index = 0; index < open.length; index++)
      if (line.x <= open[index].x2 + 20) {
        openSlopes[still] = openSlopes[index];
        openLengths[still] = openLengths[index];
        open[still++] = open[index];
      }
    open.length = still;
    const slope = slopeOf(line);
    let earlier = -1;
    for (let index = 0; index < open.length && earlier < 0; index++) if (continues(index, line, slope)) earlier = index;
    if (earlier < 0) {
      kept.push(line);
      openSlopes[open.length] = slope;
      openLengths[open.length] = lengthOf(line);
      open.push(line);
    } else if (line.x2 > open[earlier].x2) {
      const extended = open[earlier];
      extended.x2 = line.x2;
      extended.y2 = line.y2;
      openSlopes[earlier] = slopeOf(extended);
      openLengths[earlier] = lengthOf(extended);
    }
  }
  return kept;
}

/** Page lines by their left end, for the lookups of one x range. */
type LinesByLeft = { lines: readonly PageLine[]; lefts: SortedPositions };

/** The lines that are not vertical (a piece of a connection never is), by their left end. */
function slopedByLeft(all: readonly PageLine[]): LinesByLeft {
  const lines = all.filter((line) => line.x2 !== line.x);
  return { lines, lefts: sortedPositions(lines.length, (at) => Math.min(lines[at].x, lines[at].x2)) };
}

function breaksOfConnection(index: LinesByLeft, ticks: () => Cells<PageLine>, connection: Oblique): number[] {
  const width = connection.x2 - connection.x;
  const length = lengthOf(connection);
  // The lines lying wholly between the ends, by their left end, that lie along the connection, left end first.
  const left = connection.x - 1;
  const right = connection.x2 + 1;
  const pieces: Oblique[] = [];
  for (let at = firstAtLeast(index.lefts, left); at < index.lefts.keys.length && index.lefts.keys[at] <= right; at++) {
    const line = index.lines[index.lefts.positions[at]];
    if (Math.max(line.x, line.x2) > right || distanceAlong(connection, length, line.x, line.y) > 1 || distanceAlong(connection, length, line.x2, line.y2) > 1) continue;
    pieces.push(line.x <= line.x2 ? line : { x: line.x2, y: line.y2, x2: line.x, y2: line.y });
  }
  pieces.sort((a, b) => a.x - b.x);
  const breaks: number[] = [];
  for (let index = 1; index < pieces.length; index++) {
    const before = pieces[index - 1];
    const after = pieces[index];
    const gap = Math.hypot(after.x - before.x2, after.y - before.y2);
    if (after.x <= before.x2 || gap <= 2 || gap >= 20) continue;
    const mx = (before.x2 + after.x) / 2;
    const my = (before.y2 + after.y) / 2;
    if (crossedByTicks(ticks, connection, mx, my)) breaks.push((mx - connection.x) / width);
  }
  return breaks;
}

// The reconstruction --------------------------------------------------------------------------------

/** Candidate tracks, joints, zones and connections of one page, in plan units, each `pending`. */
export function readTracksAndBoundaries(source: GeoSourceDescriptor, page: number, reading: PageReading, axis: string, imagePath?: string, sheet?: string): GeoObject[] {
  if (!(reading.width > 0) || !(reading.height > 0) || !Number.isFinite(reading.width) || !Number.isFinite(reading.height)) return [];
  // Lines and tokens that are not finite numbers would only disorder the sorts the searches rely on.
  reading = { ...reading, ...finiteContent(reading.tokens, reading.lines) };
  const proof = proofMaker(source, page, imagePath, sheet);
  const planX = (x: number) => 100 + x * (1400 / reading.width);
  const arrowNames = arrowHeadNames(reading);
  const trackName = (token: PageToken) => trackNameFromLabel(token.text) ?? (arrowNames.size === 0 ? null : (arrowNames.get(token) ?? null));
  const words = pageWords(reading.tokens, trackName);
  const candidates = candidateTracks(reading, words);
  if (candidates.length === 0) return [];
  const trackY = (index: number) => 220 + 260 * index;
  const marks = candidates.length < 2 ? readPostSeries(reading.tokens, proof) : readPostSeriesBetween(reading.tokens, proof, candidates.map((candidate) => candidate.y));
  const markHeights = sortedPositions(marks.length, (at) => centreY(marks[at].box));
  const numbers = words.numbers;
  const numberHeights = sortedPositions(numbers.length, (at) => centreY(numbers[at].box));
  const verticals = verticalStrokes(reading.lines);
  const verticalTops = sortedPositions(verticals.length, (at) => verticals[at].top);
  const jointNames = words.jointNames;
  const objects: GeoObject[] = [];
  const tracks = candidates.map((candidate, index) => {
    const distinct = [...new Set(candidate.names.map((token) => trackName(token)!))];
    const label = distinct.length === 1 ? distinct[0] : `Voie à identifier ${index + 1}`;
    const evidence = [
      proof.geometry([candidate.x, candidate.y, candidate.x2, candidate.y], 'Ligne de voie candidate', true),
      ...candidate.names.map(proof.token),
      ...candidate.names
        .filter((token) => arrowNames.has(token))
        .map((token) => proof.geometry([centreX(token.box) - 45, centreY(token.box) - 30, centreX(token.box) + 45, centreY(token.box) + 30], 'Nom numérique associé à une pointe de flèche observée', true)),
    ];
    const placing = { trackId: null, axis, pk: '', pkMetres: null, x: planX(candidate.x), y: trackY(index), x2: planX(candidate.x2), y2: trackY(index), from: null, to: null };
    return readGeoObject('track', label, placing, evidence, [TRACK_WARNING]);
  });
  candidates.forEach((candidate, index) => {
    const track = tracks[index];
    // The height to the nearest other track.
    let apart = Infinity;
    for (let other = 0; other < candidates.length; other++) if (candidates[other] !== candidate) apart = Math.min(apart, Math.abs(candidates[other].y - candidate.y));
    const tolerance = apart === Infinity ? 30 : Math.min(30, 0.6 * apart);
    const strokes = crossingStrokes(itemsWithin(verticals, verticalTops, candidate.y - 61, candidate.y - 3), candidate);
    // Joints sit on the track: only the numbers within reach of its height can be their kilometre points.
    const reach = tolerance + 60;
    const nearNumbers = itemsWithin(numbers, numberHeights, candidate.y - reach - 1, candidate.y + reach + 1).filter((token) => Math.abs(centreY(token.box) - candidate.y) <= reach);
    const nearMarks = itemsWithin(marks, markHeights, candidate.y - reach - 1, candidate.y + reach + 1).filter((mark) => Math.abs(centreY(mark.box) - candidate.y) <= reach);
    // A joint's number lies within 16 of it, or within half its own width.
    const numberColumns = sortedPositions(nearNumbers.length, (at) => centreX(nearNumbers[at].box));
    const numberReach = nearNumbers.reduce((widest, token) => Math.max(widest, boxWidth(token.box) / 2), 16) + 1;
    const nearNames = jointNames.filter((token) => Math.abs(centreY(token.box) - candidate.y) <= 45);
    // The joints of a track mostly share one height, and so their rows of posts.
    const rowsAt = new Map<number, KilometreMark[][]>();
    const postRowsAt = (y: number) => rowsAt.get(y) ?? rowsAt.set(y, postRows(nearMarks, y)).get(y)!;
    const near: NearTrack = { numbers: nearNumbers, columns: numberColumns, reach: numberReach, marks: nearMarks, names: nearNames, rows: postRowsAt, tolerance };
    const joints = trackJoints(strokes, track, near, planX, proof, axis);
    objects.push(track);
    for (let at = 0; at < joints.length; at++) objects.push(joints[at].object);
    pushZones(objects, candidate, track, joints, planX, proof, axis);
  });
  objects.push(...connections(reading, candidates, tracks, planX, proof, axis));
  return objects;
}

/** What lies near one track for its joints: the numbers within reach (and by column, within `reach` of a joint), the posts, the joint names and the rows of posts at a height. */
type NearTrack = { numbers: PageToken[]; columns: SortedPositions; reach: number; marks: KilometreMark[]; names: PageToken[]; rows: (y: number) => KilometreMark[][]; tolerance: number };

/** The joints of a track: pairs of strokes 2 to 12 apart crossing it, each with the kilometre point read at it. */
function trackJoints(strokes: readonly Stroke[], track: GeoObject, near: NearTrack, planX: (x: number) => number, proof: ProofMaker, axis: string): Joint[] {
  const joints: Joint[] = [];
  const posts: PointPosts = [undefined, undefined];
  const columns = near.columns;
  for (let at = 0; at < strokes.length - 1; at++) {
    const a = strokes[at];
    const b = strokes[at + 1];
    const apart = b.x - a.x;
    if (apart < 2 || apart > 12 || Math.abs(a.top - b.top) > 4 || Math.abs(a.bottom - b.bottom) > 4) continue;
    at++;
    const box: Box = [a.x, Math.min(a.top, b.top), b.x, Math.max(a.bottom, b.bottom)];
    const bx = centreX(box);
    const by = centreY(box);
    // The numbers near it, as `kilometrePointAt` reads them, counted in the track's list by column, none copied.
    const first = firstAtLeast(columns, bx - near.reach);
    let end = first;
    let count = 0;
    let candidate: PageToken | undefined;
    for (; end < columns.keys.length && columns.keys[end] <= bx + near.reach; end++)
      if (numberNear(near.numbers[columns.positions[end]], bx, by, near.tolerance)) {
        count++;
        candidate = near.numbers[columns.positions[end]];
      }
    const metres = count === 1 ? pointOfNumber(candidate!, bx, by, near.rows(by), posts) : null;
    const names = near.names.length === 0 ? near.names : near.names.filter((token) => Math.abs(centreX(token.box) - bx) <= Math.max(12, boxWidth(token.box)));
    const read = metres !== null ? postCount(posts) + 1 : count;
    // Made at their length: the geometry, the point's evidence, the joint's name.
    const evidence = new Array<GeoEvidence>(1 + read + (names.length === 1 ? 1 : 0));
    evidence[0] = proof.geometry(box, 'Deux traits traversant la voie : JES candidat', true);
    if (metres !== null) {
      for (let post = 0; post < read - 1; post++) evidence[1 + post] = posts[post]!.evidence;
      evidence[read] = proof.token(candidate!);
    } else if (count === 1) evidence[1] = proof.token(candidate!);
    else if (count > 1) {
      // Several: given in the track's order, as the column order is not.
      const found = new Int32Array(count);
      for (let place = first, kept = 0; place < end; place++) if (numberNear(near.numbers[columns.positions[place]], bx, by, near.tolerance)) found[kept++] = columns.positions[place];
      found.sort();
      for (let at = 0; at < count; at++) evidence[1 + at] = proof.token(near.numbers[found[at]]);
    }
    if (names.length === 1) evidence[evidence.length - 1] = proof.token(names[0]);
    const x = planX(bx);
    joints.push({
      x: bx,
      object: readGeoObject(
        'joint',
        names.length === 1 ? `${names[0].text.trim().toUpperCase()} candidat` : 'Frontière à confirmer',
        { trackId: track.id, axis, pk: metres !== null ? formatKilometrePoint(metres) : '', pkMetres: metres, x, y: track.y, x2: x, y2: track.y, from: null, to: null },
        evidence,
        metres !== null ? [JOINT_WARNING] : [JOINT_WARNING, PK_WARNING],
      ),
    });
  }
  return joints;
}

/** Pushes the zone of each zone name of a track: between the joints either side of it, or 65 plan units either side of it. */
function pushZones(objects: GeoObject[], candidate: Candidate, track: GeoObject, joints: readonly Joint[], planX: (x: number) => number, proof: ProofMaker, axis: string) {
  const zones = candidate.zones;
  for (let index = 0; index < zones.length; index++) {
    const token = zones[index];
    const cx = centreX(token.box);
    let left: Joint | undefined;
    for (let at = joints.length - 1; at >= 0 && left === undefined; at--) if (joints[at].x < cx) left = joints[at];
    let right: Joint | undefined;
    for (let at = 0; at < joints.length && right === undefined; at++) if (joints[at].x > cx) right = joints[at];
    const from = left?.x ?? -Infinity;
    const to = right?.x ?? Infinity;
    let shared = false;
    for (let other = 0; other < zones.length && !shared; other++) shared = zones[other] !== token && centreX(zones[other].box) > from && centreX(zones[other].box) < to;
    const nameX = planX(cx);
    const x = left ? left.object.x : Math.max(track.x, nameX - 65);
    const x2 = right ? right.object.x : Math.min(track.x2, nameX + 65);
    const limited = left !== undefined && right !== undefined && !shared;
    const named = proof.token(token);
    const evidence = left && right ? [named, left.object.evidence[0], right.object.evidence[0]] : left ? [named, left.object.evidence[0]] : right ? [named, right.object.evidence[0]] : [named];
    const placing = { trackId: track.id, axis, pk: '', pkMetres: null, x, y: track.y, x2, y2: track.y, from: shared ? null : (left?.object.id ?? null), to: shared ? null : (right?.object.id ?? null) };
    objects.push(readGeoObject('zone', token.text.trim(), placing, evidence, limited ? [ZONE_WARNING] : [ZONE_WARNING, ZONE_LIMITS_WARNING]));
  }
}

function connections(reading: PageReading, candidates: readonly Candidate[], tracks: readonly GeoObject[], planX: (x: number) => number, proof: ProofMaker, axis: string): GeoObject[] {
  const top = Math.min(...candidates.map((candidate) => candidate.y));
  const bottom = Math.max(...candidates.map((candidate) => candidate.y));
  const trackAt = (x: number, y: number) => {
    let touching: number | undefined;
    for (let index = 0; index < candidates.length; index++) {
      const candidate = candidates[index];
      if (x < candidate.x - 2 || x > candidate.x2 + 2 || Math.abs(y - candidate.y) > 3) continue;
      if (touching !== undefined) return undefined;
      touching = index;
    }
    return touching;
  };
  // Built on the first gap to check: most pages have none.
  let cutMarks: Cells<PageLine> | undefined;
  const ticks = () => (cutMarks ??= shortStrokes(reading.lines));
  let byLeft: LinesByLeft | undefined;
  const found: GeoObject[] = [];
  // The lines taken, by the cell of 3 × 3 holding their start: a line within 3 of one at both ends is the same.
  const taken = newCells<Oblique>(3);
  const takenNear = (line: Oblique) =>
    itemsNear(taken, line.x, line.y, 3).some((other) => Math.hypot(other.x - line.x, other.y - line.y) <= 3 && Math.hypot(other.x2 - line.x2, other.y2 - line.y2) <= 3);
  // The page's lines, then the obliques continued across gaps.
  const drawnLines = [reading.lines, continuedObliques(reading.lines, ticks, top, bottom)];
  for (let list = 0; list < drawnLines.length; list++)
    for (let at = 0; at < drawnLines[list].length; at++) {
      const drawn = drawnLines[list][at];
      if (Math.abs(drawn.x2 - drawn.x) < 12 || Math.abs(drawn.y2 - drawn.y) < 12) continue;
      const line: Oblique = drawn.x <= drawn.x2 ? drawn : { x: drawn.x2, y: drawn.y2, x2: drawn.x, y2: drawn.y };
      const first = trackAt(line.x, line.y);
      const second = trackAt(line.x2, line.y2);
      if (first === undefined || second === undefined || first === second || takenNear(line)) continue;
      addToCell(taken, line.x, line.y, line);
      const box: Box = [line.x, Math.min(line.y, line.y2), line.x2, Math.max(line.y, line.y2)];
      const placing = { trackId: null, axis, pk: '', pkMetres: null, x: planX(line.x), y: tracks[first].y, x2: planX(line.x2), y2: tracks[second].y, from: tracks[first].id, to: tracks[second].id };
      const connection = readGeoObject('connection', 'Branchement à vérifier', placing, [proof.geometry(box, 'Trait oblique dont les deux extrémités touchent deux voies distinctes', true)], [CONNECTION_WARNING]);
      // After the members of every object, as `newGeoObject` places a member it has no default for.
      connection.breaks = breaksOfConnection((byLeft ??= slopedByLeft(reading.lines)), ticks, line);
      found.push(connection);
    }
  return found;
}

// Selection, cropping and page readings -----------------------------------------------------------------

export type Region = [number, number, number, number];
export const WHOLE_PAGE: Region = [0, 0, 1, 1];
export const MAX_SELECTED_PAGES = 30;
export const MAX_REGIONS = 12;

/** The regions of each selected page, the whole page where none are drawn; throws the French refusal otherwise. */
export function checkGeoRegions(pages: readonly number[], regions: Readonly<Record<number, readonly Region[] | undefined>>): Record<number, Region[]> {
  if (pages.length < 1 || pages.length > MAX_SELECTED_PAGES || !pages.every((page) => Number.isInteger(page) && page >= 1)) throw new GeoRefusal('Sélectionnez entre 1 et 30 pages.');
  const checked: Record<number, Region[]> = {};
  for (const page of pages) {
    const drawn = regions[page] ?? [];
    const list = drawn.length === 0 ? [WHOLE_PAGE] : drawn;
    if (list.length > MAX_REGIONS) throw new GeoRefusal('Sélectionnez de 1 à 12 zones par page.');
    for (const region of list) {
      const valid =
        Array.isArray(region) &&
        region.length === 4 &&
        region.every((value) => typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= 1) &&
        region[2] - region[0] >= 0.001 &&
        region[3] - region[1] >= 0.001;
      if (!valid) throw new GeoRefusal('Zone invalide : tracez un rectangle à l’intérieur de la page.');
    }
    checked[page] = list.map((region) => [...region] as Region);
  }
  return checked;
}

/** The part of a segment inside a rectangle (parametric clipping), or undefined when none is. */
function clipLine(line: PageLine, left: number, top: number, right: number, bottom: number): PageLine | undefined {
  const dx = line.x2 - line.x;
  const dy = line.y2 - line.y;
  let low = 0;
  let high = 1;
  // The four edges as (p, q) pairs, flat: a page of many thousand lines is clipped on every analysis.
  const edges = [-dx, line.x - left, dx, right - line.x, -dy, line.y - top, dy, bottom - line.y];
  for (let at = 0; at < 8; at += 2) {
    const p = edges[at];
    const q = edges[at + 1];
    if (p === 0) {
      if (q < 0) return undefined;
      continue;
    }
    const t = q / p;
    if (p < 0) low = Math.max(low, t);
    else high = Math.min(high, t);
    if (low > high) return undefined;
  }
  const x = line.x + low * dx;
  const y = line.y + low * dy;
  const x2 = line.x + high * dx;
  const y2 = line.y + high * dy;
  // A line the region leaves as it was is kept, not copied: most lines of a page are.
  if (Object.is(x, line.x) && Object.is(y, line.y) && Object.is(x2, line.x2) && Object.is(y2, line.y2)) return line;
  return { x, y, x2, y2 };
}

function clippedLines(lines: readonly PageLine[], left: number, top: number, right: number, bottom: number): PageLine[] {
  const kept: PageLine[] = [];
  for (const line of lines) {
    const clipped = clipLine(line, left, top, right, bottom);
    if (clipped) kept.push(clipped);
  }
  return kept;
}

/** The reading kept to one region: tokens wholly inside it, lines clipped to it. */
export function clipReadingToRegion(reading: PageReading, region: Region): PageReading {
  const [left, top, right, bottom] = [region[0] * reading.width, region[1] * reading.height, region[2] * reading.width, region[3] * reading.height];
  const inside = (x: number, y: number) => x >= left && x <= right && y >= top && y <= bottom;
  return {
    ...reading,
    tokens: reading.tokens.filter((token) => inside(token.box[0], token.box[1]) && inside(token.box[2], token.box[3])),
    lines: clippedLines(reading.lines, left, top, right, bottom),
  };
}

export type PixelSource = { width: number; height: number; data: ArrayLike<number> };

/** The dark pixels (alpha over 180, red + green + blue under 450) as one byte each, the first and last dark column of each row (−1 for none), and the horizontal runs of at least `minimum`, in one pass. */
function darkMaskAndRows(pixels: PixelSource, minimum: number): { mask: Uint8Array; firstDark: Int32Array; lastDark: Int32Array; rows: Piece[] } {
  const { data, width, height } = pixels;
  const mask = new Uint8Array(width * height);
  const firstDark = new Int32Array(height).fill(-1);
  const lastDark = new Int32Array(height).fill(-1);
  const rows: Piece[] = [];
  for (let row = 0, pixel = 0; row < height; row++) {
    let start = -1;
    for (let column = 0; column < width; column++, pixel++) {
      const at = 4 * pixel;
      if (data[at + 3] > 180 && data[at] + data[at + 1] + data[at + 2] < 450) {
        mask[pixel] = 1;
        if (firstDark[row] < 0) firstDark[row] = column;
        lastDark[row] = column;
        if (start < 0) start = column;
      } else if (start >= 0) {
        if (column - start >= minimum) rows.push({ outer: row, start, end: column - 1 });
        start = -1;
      }
    }
    if (start >= 0 && width - start >= minimum) rows.push({ outer: row, start, end: width - 1 });
  }
  return { mask, firstDark, lastDark, rows };
}

/** A run of dark pixels in row or column `outer`, from `start` to `end` along it. */
type Piece = { outer: number; start: number; end: number };

/** The vertical runs, found row by row (the pixels in memory order), in column order: each row visits only its dark span and the columns still open. */
function columnPieces(dark: { mask: Uint8Array; firstDark: Int32Array; lastDark: Int32Array }, width: number, height: number, minimum: number, maximum: number): Piece[] {
  const { mask, firstDark, lastDark } = dark;
  const pieces: Piece[] = [];
  const opened = new Int32Array(width).fill(-1);
  let open = new Int32Array(width);
  let stillOpen = new Int32Array(width);
  let openCount = 0;
  const close = (column: number, row: number) => {
    const length = row - opened[column];
    if (length >= minimum && length <= maximum) pieces.push({ outer: column, start: opened[column], end: row - 1 });
    opened[column] = -1;
  };
  for (let row = 0; row < height; row++) {
    const base = row * width;
    let kept = 0;
    for (let at = 0; at < openCount; at++) {
      const column = open[at];
      if (mask[base + column] === 1) stillOpen[kept++] = column;
      else close(column, row);
    }
    [open, stillOpen, openCount] = [stillOpen, open, kept];
    for (let column = firstDark[row]; column >= 0 && column <= lastDark[row]; column++)
      if (mask[base + column] === 1 && opened[column] < 0) {
        opened[column] = row;
        open[openCount++] = column;
      }
  }
  for (let at = 0; at < openCount; at++) close(open[at], height);
  return pieces.sort((a, b) => a.outer - b.outer || a.start - b.start);
}

type Run = { start: number; end: number; first: number; last: number };

/** Pieces in order of row (or column) joined into runs: a piece continues one of the last 16 runs it matches within 3 rows. */
function joinPieces(pieces: readonly Piece[]): Run[] {
  const finished: Run[] = [];
  let recent: Run[] = [];
  let row = -Infinity;
  for (const piece of pieces) {
    if (piece.outer !== row) {
      row = piece.outer;
      const stale = recent.filter((run) => row - run.last > 3);
      if (stale.length > 0) {
        finished.push(...stale);
        recent = recent.filter((run) => row - run.last <= 3);
      }
    }
    const continued = recent.slice(-RECENT_RUNS).find((run) => Math.abs(run.start - piece.start) < 4 && Math.abs(run.end - piece.end) < 4 && run.last < piece.outer);
    if (continued) {
      continued.last = piece.outer;
      continued.start = Math.min(continued.start, piece.start);
      continued.end = Math.max(continued.end, piece.end);
    } else recent.push({ start: piece.start, end: piece.end, first: piece.outer, last: piece.outer });
  }
  return [...finished, ...recent];
}

/** The horizontal and vertical strokes of a picture, in page units; at most 10,000. */
export function rasterStrokes(pixels: PixelSource, scale: number, offsetX: number, offsetY: number): PageLine[] {
  if (!(scale > 0) || pixels.width <= 0 || pixels.height <= 0) return [];
  const lines: PageLine[] = [];
  const at = (value: number, shift: number) => value / scale + shift;
  const dark = darkMaskAndRows(pixels, Math.max(60, 70 * scale));
  for (const run of joinPieces(dark.rows)) {
    if (run.last - run.first + 1 >= 10 * scale) continue;
    const row = (run.first + run.last) / 2;
    lines.push({ x: at(run.start, offsetX), y: at(row, offsetY), x2: at(run.end, offsetX), y2: at(row, offsetY) });
    if (lines.length >= MAX_RASTER_LINES) return lines;
  }
  for (const run of joinPieces(columnPieces(dark, pixels.width, pixels.height, 8 * scale, 60 * scale))) {
    if (run.last - run.first + 1 >= 6 * scale) continue;
    const column = (run.first + run.last) / 2;
    lines.push({ x: at(column, offsetX), y: at(run.start, offsetY), x2: at(column, offsetX), y2: at(run.end, offsetY) });
    if (lines.length >= MAX_RASTER_LINES) return lines;
  }
  return lines;
}

export type PdfTextItem = { width: number; height: number; transform: number[] };

/** The box of a PDF text item in viewport units, from its transformation with unit axes. */
export function textItemBox(item: PdfTextItem, viewport: readonly number[]): Box {
  const [a, b, c, d, e, f] = item.transform;
  const across = Math.hypot(a, b) || 1;
  const up = Math.hypot(c, d) || 1;
  const [ua, ub, uc, ud] = [a / across, b / across, c / up, d / up];
  const [va, vb, vc, vd, ve, vf] = viewport;
  const corners = [
    [0, 0],
    [item.width, 0],
    [0, item.height],
    [item.width, item.height],
  ].map(([u, v]) => {
    const [x, y] = [e + u * ua + v * uc, f + u * ub + v * ud];
    return [va * x + vc * y + ve, vb * x + vd * y + vf];
  });
  const xs = corners.map(([x]) => x);
  const ys = corners.map(([, y]) => y);
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}
