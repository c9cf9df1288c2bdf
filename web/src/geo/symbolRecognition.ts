// Signals, DCV, BSP and DATZD recognised from the shapes drawn along the
// tracks already read: each demands one answer at every step and drops the
// candidate on any ambiguity.

import { formatKilometrePoint } from './kilometrePoint';
import { newGeoObject, type GeoEvidence, type GeoObject } from './model';
import { kilometrePointAt, readPostSeries, readPostSeriesBetween, type Box, type KilometreMark, type KilometrePointResult, type PageLine, type PageReading, type PageToken, type ProofMaker } from './reconstruction';
import { centreX, centreY, positionsWithin, sortedPositions, type SortedPositions } from './readingBoxes';
import { orderedBox } from './readingRecords';
import { classifySignalIcon, type Stroke } from './signalIcon';
import { boxOfLines, closedLoops, closedOutlineAround, filledPointBeside, findDiamondOutlines, findTriangleOutlines, linesStartingIn, trackLineOf, traceToRail, type Loop } from './symbolGeometry';

const SIGNAL_WARNING = 'Signal candidat : fonction et type à confirmer sur le document source.';
const INSTALLATION_WARNING = 'Installation candidate : identité et nature à confirmer sur le document source.';
const UNCERTAIN_LABEL_WARNING = 'Libellé OCR incertain.';
const NO_PK_WARNING = 'PK non établi : repère absent, lecture incertaine ou valeurs contradictoires.';
const DATZD_WARNING = 'DATZD candidat à vérifier. Couleurs de représentation demandées : V1 rouge/vert ; V2 vert/rouge, sans état opérationnel déduit.';
const BRANCH_BSP_WARNING = 'Identité OCR et BSP de branchement à confirmer ; PK non établi.';
const MAX_ICON_LINES = 400;

/** Written text, or recognised text at least 80 % sure (a missing score counts as sure). */
const legible = (token: PageToken) => token.method !== 'ocr' || (token.confidence ?? 100) >= 80;
const planX = (reading: PageReading, x: number) => 100 + (x * 1400) / reading.width;

type Rail = { track: GeoObject; line: Box };

function railsOf(tracks: readonly GeoObject[]): Rail[] {
  return tracks.flatMap((track) => {
    const line = trackLineOf(track);
    return track.kind === 'track' && line ? [{ track, line }] : [];
  });
}

/** The posts read per band between consecutive distinct levels, or over the whole page below two levels. */
function postSeries(tokens: readonly PageToken[], proof: ProofMaker, levels: readonly number[], wholePage = true): KilometreMark[] {
  const distinct = [...new Set(levels)].sort((a, b) => a - b);
  if (distinct.length < 2) return wholePage ? readPostSeries(tokens, proof) : [];
  return readPostSeriesBetween(tokens, proof, distinct);
}

/** min(30, 0.6 × the distance to each other track). */
function searchDistance(rail: Rail, rails: readonly Rail[]): number {
  return Math.min(30, ...rails.filter((other) => other !== rail).map((other) => 0.6 * Math.abs(other.line[1] - rail.line[1])));
}

/** Tokens or posts by their centre height, so that a reading near a rail looks only at the rows within reach. */
type Rows<Item extends { box: Box }> = { items: Item[]; heights: SortedPositions };

function rowsOf<Item extends { box: Box }>(items: readonly Item[]): Rows<Item> {
  const finite = items.filter((item) => Number.isFinite(centreY(item.box)));
  return { items: finite, heights: sortedPositions(finite.length, (at) => centreY(finite[at].box)) };
}

/** The items within `distance` of the height `y`, lowest first. */
const rowsWithin = <Item extends { box: Box }>(rows: Rows<Item>, y: number, distance: number): Item[] => positionsWithin(rows.heights, y - distance, y + distance).map((at) => rows.items[at]);

/** How far from the reading `kilometrePointAt` looks for a row of posts. */
const POST_ROW_REACH = 60;

/** The kilometre point at (x, y) on a rail from the tokens and posts within reach, less the excluded tokens. */
function readingAt(x: number, y: number, tokens: Rows<PageToken>, excluded: (token: PageToken) => boolean, posts: Rows<KilometreMark>, proof: ProofMaker, distance: number) {
  const near = rowsWithin(tokens, y, distance).filter((token) => !excluded(token));
  return kilometrePointAt([x - 0.5, y, x + 0.5, y], near, rowsWithin(posts, y, POST_ROW_REACH), proof, distance);
}

/** The value all readings that found one agree on, or null when they differ or one was left ambiguous with evidence. */
function agreedValue(readings: readonly KilometrePointResult[], ambiguityCounts: boolean): number | null {
  const values = [...new Set(readings.flatMap((reading) => (reading.metres === null ? [] : [reading.metres])))];
  if (values.length !== 1) return null;
  if (ambiguityCounts && readings.some((reading) => reading.metres === null && reading.evidence.length > 0)) return null;
  return values[0];
}

const pkMembers = (metres: number | null) => ({ pk: metres === null ? '' : formatKilometrePoint(metres), pkMetres: metres });

/** Signals drawn as closed triangles or diamonds, with one number beside them and a leader to one rail. */
export function recogniseOutlineSignals(reading: PageReading, tracks: readonly GeoObject[], axis: string, proof: ProofMaker): GeoObject[] {
  const rails = railsOf(tracks);
  if (rails.length === 0 || !(reading.width > 0)) return [];
  const posts = rowsOf(postSeries(reading.tokens, proof, rails.map((rail) => rail.line[1])));
  const numbers = rowsOf(reading.tokens.filter((token) => /^\d{3,6}(?:bis|ter)?$/i.test(token.text.trim()) && legible(token)));
  const shortNumbers = new Set(reading.tokens.filter((token) => /^\d{1,3}$/.test(token.text.trim())));
  const rows = rowsOf(reading.tokens);
  const signals: GeoObject[] = [];
  for (const box of [...findTriangleOutlines(reading.lines), ...findDiamondOutlines(reading.lines)]) {
    const h = box[3] - box[1];
    const c = centreY(box);
    const beside = rowsWithin(numbers, c, 0.4 * h).filter((token) => {
      const leftGap = box[0] - token.box[2];
      const rightGap = token.box[0] - box[2];
      return Math.abs(centreY(token.box) - c) <= 0.4 * h && ((leftGap >= 0 && leftGap < 2 * h) || (rightGap >= 0 && rightGap < 2 * h));
    });
    if (beside.length !== 1) continue;
    const [number] = beside;
    const edge = linesStartingIn(reading.lines, [box[0] - 1, box[1] - 1, box[2] + 1, box[3] + 1]).find((line) => {
      if (Math.abs(line.x - line.x2) >= 0.3) return false;
      const [top, bottom] = [Math.min(line.y, line.y2), Math.max(line.y, line.y2)];
      return (Math.abs(line.x - box[0]) <= 1 || Math.abs(line.x - box[2]) <= 1) && Math.abs(top - box[1]) <= 1 && Math.abs(bottom - box[3]) <= 1;
    });
    const starts: [number, number][] = edge ? [[edge.x, c]] : [[box[0], c], [box[2], c]];
    const found = starts.map((start) => traceToRail(start, reading.lines, tracks)).filter((finding) => finding !== null);
    if (found.length !== 1) continue;
    const [{ track, x: foot, path }] = found;
    const rail = rails.find((entry) => entry.track === track)!;
    const railTop = rail.line[1];
    const above = c < railTop;
    const farSide = (token: PageToken) => shortNumbers.has(token) && (above ? centreY(token.box) > railTop : centreY(token.box) < railTop);
    const pk = readingAt(foot, railTop, rows, (token) => token === number || farSide(token), posts, proof, searchDistance(rail, rails));
    const inside = linesStartingIn(reading.lines, [box[0] - 0.2, box[1] - 0.2, box[2] + 0.2, box[3] + 0.2])
      .filter((line) => [line.x, line.x2].every((x) => x >= box[0] - 0.2 && x <= box[2] + 0.2) && [line.y, line.y2].every((y) => y >= box[1] - 0.2 && y <= box[3] + 0.2))
      .slice(0, MAX_ICON_LINES)
      .map((line): Stroke => [(line.x - box[0]) / h, (line.y - box[1]) / h, (line.x2 - box[0]) / h, (line.y2 - box[1]) / h]);
    signals.push(
      newGeoObject('signal', `Signal ${number.text.trim()}`, {
        trackId: track.id,
        axis,
        symbol: { type: 'signal', offsetX: centreX(box) < foot ? -45 : 45, side: above ? -1 : 1, icon: classifySignalIcon(inside) },
        x: planX(reading, foot),
        y: track.y + (above ? -95 : 95),
        ...pkMembers(pk.metres),
        evidence: [
          proof.geometry(box, 'Contour fermé du signal : correspondance avec la bibliothèque graphique'),
          proof.token(number),
          ...path.map((line) => proof.geometry(orderedBox(line.x, line.y, line.x2, line.y2), 'Trait de repérage reliant le symbole à la voie')),
          ...pk.evidence,
        ],
        warnings: [SIGNAL_WARNING, ...pk.warnings],
      }),
    );
  }
  return signals;
}

const APT = /^A\.?Pt\.?$/i;
const DCV_LABEL = /^(?:A\.?Pt\.?\s*)?DCV(?:[\s.:/_-]*\d+)?$/i;
const BSP_LABEL = /^(?:ACCT|ECCT|BSP)(?:[\s.:/_-]*\d+)?$/i;
const lineEvidence = (proof: ProofMaker, lines: readonly PageLine[], description: string) => proof.geometry(boxOfLines(lines), description);

/** DCV points (a filled point beside the label, transverse marks on the rail) and BSP boxes (a closed outline on the rail). */
export function recogniseDcvAndBsp(reading: PageReading, tracks: readonly GeoObject[], axis: string, proof: ProofMaker): GeoObject[] {
  const rails = railsOf(tracks);
  if (rails.length === 0 || !(reading.width > 0)) return [];
  const centre = (rail: Rail) => centreY(rail.line);
  const posts = rowsOf(postSeries(reading.tokens, proof, rails.map(centre)));
  const spans = (rail: Rail, x: number) => rail.line[0] <= x && rail.line[2] >= x;
  const rows = rowsOf(reading.tokens);
  const objects: GeoObject[] = [];
  for (const token of reading.tokens) {
    let label = token.text.replace(/^[<>|]+/, '').trim();
    const apt = /^DCV/i.test(label)
      ? reading.tokens.find((other) => APT.test(other.text.trim()) && other.box[2] <= token.box[0] && token.box[0] - other.box[2] <= 12 && Math.abs(centreY(other.box) - centreY(token.box)) <= 3)
      : undefined;
    if (apt) label = `A.Pt. ${label}`;
    const isDcv = DCV_LABEL.test(label);
    if (!isDcv && !BSP_LABEL.test(label)) continue;
    const uncertain = token.method === 'ocr' && token.confidence !== null && token.confidence < 80;
    let rail: Rail | undefined;
    let railsConcerned: Rail[];
    let x: number;
    let shapeProofs: GeoEvidence[];
    if (!isDcv) {
      const outline = closedOutlineAround(token, reading.lines);
      if (!outline) continue;
      const box = boxOfLines(outline);
      const inside = rails.filter((candidate) => centre(candidate) > box[1] && centre(candidate) < box[3] && candidate.line[0] <= box[0] && candidate.line[2] >= box[2]);
      if (inside.length !== 1) continue;
      [rail] = inside;
      railsConcerned = inside;
      x = centreX(box);
      shapeProofs = [lineEvidence(proof, outline, 'Contour fermé du BSP sur la voie')];
    } else {
      if (uncertain) continue;
      const point = filledPointBeside(token, reading.lines);
      if (!point) continue;
      const pointBox = boxOfLines(point);
      x = centreX(pointBox);
      const p = centreY(pointBox);
      const h = token.box[3] - token.box[1];
      const transverse = reading.lines
        .filter((line) => Math.abs(line.x - line.x2) < 0.2 && Math.abs(line.x - x) <= 0.7 && Math.abs(line.y2 - line.y) >= 2 * h && Math.abs((line.y + line.y2) / 2 - p) <= 28 * h)
        .map((line) => ({ line, top: Math.min(line.y, line.y2), bottom: Math.max(line.y, line.y2) }))
        .sort((a, b) => a.top - b.top);
      const groups: (typeof transverse)[] = [];
      for (const mark of transverse) {
        const group = groups[groups.length - 1];
        if (group && mark.top <= Math.max(...group.map((member) => member.bottom)) + 3 * h) group.push(mark);
        else groups.push([mark]);
      }
      const holding = groups.filter((group) => group.length >= 3 && group[0].top <= p && Math.max(...group.map((member) => member.bottom)) >= p);
      if (holding.length !== 1) continue;
      const [group] = holding;
      const [top, bottom] = [group[0].top, Math.max(...group.map((member) => member.bottom))];
      railsConcerned = rails.filter((candidate) => spans(candidate, x) && centre(candidate) > top && centre(candidate) < bottom);
      if (railsConcerned.length === 0 || (railsConcerned.some((candidate) => centre(candidate) < p) && railsConcerned.some((candidate) => centre(candidate) > p))) continue;
      rail = railsConcerned.reduce((best, candidate) => (Math.abs(centre(candidate) - p) <= Math.abs(centre(best) - p) ? candidate : best));
      shapeProofs = [lineEvidence(proof, point, 'Point rempli associé au libellé DCV'), ...group.map(({ line }) => proof.geometry(orderedBox(line.x, line.y, line.x2, line.y2), 'Repère transversal colinéaire discontinu'))];
    }
    const readings = railsConcerned.map((concerned) => readingAt(x, centre(concerned), rows, (other) => other === token, posts, proof, searchDistance(concerned, rails)));
    const metres = agreedValue(readings, true);
    const above = centreY(token.box) < centre(rail);
    const [outlineProof, ...markProofs] = shapeProofs;
    objects.push(
      newGeoObject(isDcv ? 'dcv' : 'bsp', label, {
        trackId: rail.track.id,
        axis,
        ...(isDcv ? { symbol: { type: 'dcv' as const, side: above ? -1 : 1 } } : {}),
        x: planX(reading, x),
        y: rail.track.y + (above ? -70 : 70),
        ...pkMembers(metres),
        evidence: [outlineProof, proof.token(token), ...(apt ? [proof.token(apt)] : []), ...markProofs, ...readings.flatMap((entry) => entry.evidence)],
        warnings: [INSTALLATION_WARNING, ...(uncertain ? [UNCERTAIN_LABEL_WARNING] : []), ...(metres === null ? [NO_PK_WARNING] : [])],
      }),
    );
  }
  return objects;
}

type Circle = { loop: Loop; x: number; y: number; d: number };

function circlesOf(loops: readonly Loop[]): Circle[] {
  return loops.flatMap((loop) => {
    const [x0, y0, x1, y1] = loop.box;
    const r = (x1 - x0) / 2;
    const [cx, cy] = [(x0 + x1) / 2, (y0 + y1) / 2];
    const round = loop.lines.length >= 12 && r >= 2 && r <= 10 && Math.abs((y1 - y0) / 2 - r) <= 0.5 && loop.lines.every((line) => Math.abs(Math.hypot(line.x - cx, line.y - cy) - r) <= 0.15 * r);
    return round ? [{ loop, x: cx, y: cy, d: 2 * r }] : [];
  });
}

/** DATZD masts (two stacked circles on a stem to one rail, named nearby) and BSP drawn on branch connections. */
export function recogniseDatzdAndBranchBsp(reading: PageReading, objects: readonly GeoObject[], axis: string, proof: ProofMaker): GeoObject[] {
  if (!(reading.width > 0)) return [];
  const rails = railsOf(objects);
  const posts = rowsOf(postSeries(reading.tokens, proof, rails.map((rail) => rail.line[1]), false));
  const loops = closedLoops(reading.lines);
  const circles = circlesOf(loops);
  const datzdTokens = reading.tokens.filter((token) => /^DATZD$/i.test(token.text.trim()) && legible(token));
  const verticals = reading.lines.filter((line) => Math.abs(line.x - line.x2) < 0.2 && Math.abs(line.y2 - line.y) > 3);
  const rows = rowsOf(reading.tokens);
  const found: GeoObject[] = [];
  for (const upper of circles) {
    const lowers = circles.filter((other) => other !== upper && Math.abs(other.x - upper.x) <= 0.6 && other.y >= upper.y + upper.d && other.y <= upper.y + 2 * upper.d);
    if (lowers.length !== 1) continue;
    const [lower] = lowers;
    const near = rails.filter((rail) => rail.line[0] <= upper.x && rail.line[2] >= upper.x && ((rail.line[1] >= lower.y && rail.line[1] - lower.y < 40) || (rail.line[1] <= upper.y && upper.y - rail.line[1] < 40)));
    if (near.length !== 1) continue;
    const [rail] = near;
    const railY = rail.line[1];
    const [top, bottom] = [Math.min(upper.y, railY) - 1, Math.max(lower.y, railY) + 1];
    const stem = verticals.filter((line) => Math.abs(line.x - upper.x) <= 0.6 && Math.min(line.y, line.y2) >= top && Math.max(line.y, line.y2) <= bottom);
    const names = datzdTokens.filter((token) => Math.abs(centreX(token.box) - upper.x) <= 250 && Math.abs(centreY(token.box) - railY) <= 200);
    if (stem.length < 2 || names.length === 0) continue;
    const readings = rails.map((other) => readingAt(upper.x, other.line[1], rows, () => false, posts, proof, 16));
    const metres = agreedValue(readings, false);
    const below = railY > lower.y;
    found.push(
      newGeoObject('signal', 'DATZD', {
        trackId: rail.track.id,
        axis,
        symbol: { type: 'datzd', side: below ? -1 : 1 },
        x: planX(reading, upper.x),
        y: rail.track.y + (below ? -90 : 90),
        ...pkMembers(metres),
        evidence: [
          proof.geometry(boxOfLines([...upper.loop.lines, ...lower.loop.lines]), 'Deux cercles superposés et tige vers la voie : DATZD candidat'),
          ...names.map(proof.token),
          ...readings.flatMap((entry) => entry.evidence),
        ],
        warnings: [DATZD_WARNING],
      }),
    );
  }
  return [...found, ...branchBsp(reading, objects, axis, proof, loops)];
}

function branchBsp(reading: PageReading, objects: readonly GeoObject[], axis: string, proof: ProofMaker, loops: readonly Loop[]): GeoObject[] {
  const hexagons = loops.filter((loop) => loop.lines.length === 6 && loop.box[2] - loop.box[0] >= 10 && loop.box[2] - loop.box[0] <= 50);
  const connections = objects.filter((object) => object.kind === 'connection' && Array.isArray(object.evidence[0]?.box) && object.evidence[0].box.length === 4);
  const found: GeoObject[] = [];
  for (const token of reading.tokens) {
    if (!/^Ch\.?V$/i.test(token.text.trim())) continue;
    const numbers = reading.tokens.filter(
      (other) => /^\d{3,5}-\d{3,5}$/.test(other.text.trim()) && other.box[0] - token.box[2] >= 0 && other.box[0] - token.box[2] < 15 && Math.abs(centreY(other.box) - centreY(token.box)) <= 5,
    );
    const corner: [number, number] = [token.box[0], token.box[3] + 3];
    const pairs: { hexagon: Loop; connection: GeoObject; f: number }[] = [];
    for (const hexagon of hexagons) {
      const [hx, hy] = [centreX(hexagon.box), centreY(hexagon.box)];
      const rise = centreY(token.box) - hy;
      if (Math.abs(hx - centreX(token.box)) > 100 || rise < 0 || rise > 100) continue;
      const designated = reading.lines.some(
        (line) =>
          (Math.hypot(line.x - corner[0], line.y - corner[1]) <= 12 && Math.hypot(line.x2 - hx, line.y2 - hy) <= 20) ||
          (Math.hypot(line.x2 - corner[0], line.y2 - corner[1]) <= 12 && Math.hypot(line.x - hx, line.y - hy) <= 20),
      );
      if (!designated) continue;
      for (const connection of connections) {
        const [bx0, by0, bx1, by1] = orderedBox(...(connection.evidence[0].box as [number, number, number, number]));
        const width = bx1 - bx0;
        if (!(width > 0)) continue;
        const slope = ((connection.y2 > connection.y ? 1 : -1) * (by1 - by0)) / width;
        const f = (hx - bx0) / width;
        const lineY = (slope > 0 ? by0 : by1) + slope * (hx - bx0);
        if (f > 0 && f < 1 && Math.abs(hy - lineY) <= 4) pairs.push({ hexagon, connection, f });
      }
    }
    if (pairs.length !== 1) continue;
    const [{ hexagon, connection, f }] = pairs;
    connection.breaks = (connection.breaks ?? []).filter((fraction) => Math.abs(fraction - f) > 0.05);
    found.push(
      newGeoObject('bsp', numbers.length === 1 ? `Ch.V ${numbers[0].text.trim()}` : 'Ch.V à identifier', {
        axis,
        from: connection.id,
        x: connection.x + (connection.x2 - connection.x) * f,
        y: connection.y + (connection.y2 - connection.y) * f,
        evidence: [proof.geometry(hexagon.box, 'BSP sur branchement : contour hexagonal et trait de désignation'), proof.token(token), ...(numbers.length === 1 ? [proof.token(numbers[0])] : [])],
        warnings: [BRANCH_BSP_WARNING],
      }),
    );
  }
  return found;
}
