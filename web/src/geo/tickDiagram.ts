// Tick line diagrams: two close parallel track strokes with the posts written
// between them, insulated joints drawn as tick pairs with their metre value
// beside them, zone labels, crossover points and installations, read from the
// on-device words of one page, then assembled over all pages on a compressed
// kilometre scale.

import { MAX_DIAGRAM_LINES, MAX_DIAGRAM_TOKENS, diagramProof, horizontalExtents, interpolateKilometre, labelRows, placedOnce, surveyStrokes, type Anchor, type VerticalStroke } from './cantonDiagram';
import { formatKilometrePoint } from './kilometrePoint';
import { newGeoObject, type GeoObject } from './model';
import { PIPELINES } from './readingRecords';
import { centreX, centreY, cutBox, finiteContent } from './readingBoxes';
import type { Box, GeoSourceDescriptor, PageLine, PageToken } from './reconstruction';

export type TickSide = 'V1' | 'V2';
export type TickPoint = { x: number; pk: number; token: PageToken };
export type TickJoint = { side: TickSide; x: number; pk: number; written: boolean; tokens: PageToken[] };
export type TickZone = { side: TickSide; name: string; x: number; pk: number; token: PageToken };
export type TickCrossover = { label: string; v1: TickPoint; v2: TickPoint };
export type TickItem = { kind: 'poste' | 'installation'; label: string; pk: number; x: number; side: TickSide; tokens: PageToken[] };
export type TickReading = {
  tracks: [{ name: 'V1'; y: number }, { name: 'V2'; y: number }];
  anchors: Anchor[];
  joints: TickJoint[];
  zones: TickZone[];
  crossovers: TickCrossover[];
  items: TickItem[];
  telv?: boolean;
};

/** A token's text without white space and without the bullets, dashes and marks around it. */
export const cleanedText = (text: string) => text.replace(/\s+/g, '').replace(/^[•·=\-–~'"+,.|:]+|[•·=\-–~'"+,.|:]+$/g, '');

const wholePage = (width: number, height: number): Box => [0, 0, width, height];

/** The upper and lower stroke of the track pair in the region, or null. */
export function findTrackPair(lines: readonly PageLine[], tokens: readonly PageToken[], width: number, height: number, region: Box = wholePage(width, height)): [number, number] | null {
  return trackPairOf(horizontalExtents(lines), tokens, width, height, region);
}

function trackPairOf(extents: Map<number, number>, tokens: readonly PageToken[], width: number, height: number, region: Box): [number, number] | null {
  const taken: number[] = [];
  for (const [y] of [...extents].filter(([y, sum]) => sum > 0.3 * width && y > 40 && y < height - 40).sort((a, b) => b[1] - a[1]))
    if (!taken.some((other) => Math.abs(other - y) <= 3)) taken.push(y);
  const candidates = taken.sort((a, b) => a - b);
  const considered = tokens.filter((token) => {
    const [cx, cy] = [centreX(token.box), centreY(token.box)];
    return cx >= region[0] && cx <= region[2] && cy >= region[1] - 40 && cy <= region[3] + 40;
  });
  const posts = considered.filter((token) => token.text.includes('•') && /^\d{2,3}$/.test(cleanedText(token.text))).map((token) => centreY(token.box));
  const digits = considered.filter((token) => /^\d$/.test(cleanedText(token.text))).map((token) => centreY(token.box));
  let best: { pair: [number, number]; score: number } | null = null;
  for (const e of candidates)
    for (const t of candidates) {
      if (t - e < 12 || t - e > 80) continue;
      const middle = (e + t) / 2;
      if (candidates.some((other) => other > e + 3 && other < t - 3 && Math.abs(other - middle) > 4)) continue;
      const inside = (y: number) => y > e + 3 && y < t - 3;
      const score = 10 * posts.filter(inside).length + digits.filter(inside).length;
      if (!best || score > best.score) best = { pair: [e, t], score };
    }
  return best && best.score >= 5 ? best.pair : null;
}

/** The longest chain of increasing values, each extending the longest earlier chain ending lower (the first on a tie). */
function longestIncreasing<Item>(items: readonly Item[], value: (item: Item) => number): Item[] {
  const lengths: number[] = [];
  const previous: number[] = [];
  let end = -1;
  items.forEach((item, at) => {
    lengths[at] = 1;
    previous[at] = -1;
    for (let before = 0; before < at; before++)
      if (value(items[before]) < value(item) && lengths[before] + 1 > lengths[at]) {
        lengths[at] = lengths[before] + 1;
        previous[at] = before;
      }
    if (end < 0 || lengths[at] > lengths[end]) end = at;
  });
  const chain: Item[] = [];
  for (let at = end; at >= 0; at = previous[at]) chain.unshift(items[at]);
  return chain;
}

/** The kilometre and hectometre posts written between the two tracks. */
export function readPostsBetween(tokens: readonly PageToken[], upper: number, lower: number, region?: Box): Anchor[] {
  const between = tokens.filter((token) => {
    const [cx, cy] = [centreX(token.box), centreY(token.box)];
    return cy > upper + 3 && cy < lower - 3 && (!region || (cx >= region[0] - 300 && cx <= region[2] + 300));
  });
  const singles = between.filter((token) => /^[1-9]$/.test(cleanedText(token.text))).map((token) => centreY(token.box)).sort((a, b) => a - b);
  if (singles.length < 3) return [];
  const rowY = singles[Math.floor(singles.length / 2)];
  const row = between.filter((token) => Math.abs(centreY(token.box) - rowY) <= 3 && /^\d{1,3}$/.test(cleanedText(token.text))).sort((a, b) => a.box[0] - b.box[0]);
  const posts = row.filter((token) => cleanedText(token.text).length >= 2 && token.text.includes('•'));
  const value = (token: PageToken) => Number(cleanedText(token.text));
  const rightwards = longestIncreasing(posts, value);
  const leftwards = longestIncreasing([...posts].reverse(), value);
  const decreasing = leftwards.length > rightwards.length;
  const chain = decreasing ? leftwards : rightwards;
  if (chain.length === 0) return [];
  const walk = decreasing ? [...row].reverse() : row;
  const inChain = new Set(chain);
  const walked: (Anchor & { post: boolean })[] = [];
  let kilometre = value(chain[0]) - 1;
  let hectometre = 0;
  let nextPost = 0;
  for (const token of walk) {
    const x = centreX(token.box);
    if (inChain.has(token)) {
      kilometre = value(token);
      hectometre = 0;
      nextPost++;
      walked.push({ x, pk: kilometre * 1000, token, post: true });
      continue;
    }
    const text = cleanedText(token.text);
    if (text.length !== 1) continue;
    const digit = Number(text);
    if (digit > hectometre) {
      walked.push({ x, pk: kilometre * 1000 + digit * 100, token, post: false });
      hectometre = digit;
    } else if (digit <= 3 && hectometre >= 7 && (nextPost >= chain.length || value(chain[nextPost]) !== kilometre + 1)) {
      kilometre++;
      walked.push({ x, pk: kilometre * 1000 + digit * 100, token, post: false });
      hectometre = digit;
    }
  }
  const kept = walked.filter((anchor, at) => {
    if (anchor.post || at === 0 || at === walked.length - 1) return true;
    const [before, after] = [walked[at - 1], walked[at + 1]];
    if (!(anchor.pk > Math.min(before.pk, after.pk) && anchor.pk < Math.max(before.pk, after.pk))) return false;
    const expected = after.x === before.x ? before.pk : before.pk + ((anchor.x - before.x) * (after.pk - before.pk)) / (after.x - before.x);
    return Math.abs(anchor.pk - expected) < 150;
  });
  return kept.map(({ x, pk, token }) => ({ x, pk, token })).sort((a, b) => a.x - b.x);
}

type TickFamily = { long: [number, number]; near: (line: { top: number; middle: number }) => boolean; apart: [number, number] };

/** The x of the insulated joints drawn as pairs of parallel ticks across a track. */
export function jointTicks(lines: readonly PageLine[], trackY: number, spacing = 26): number[] {
  return ticksAcross(surveyStrokes(lines, true).verticals, trackY, spacing);
}

function ticksAcross(verticals: readonly VerticalStroke[], trackY: number, s: number): number[] {
  const families: TickFamily[] = [
    { long: [0.22 * s, 0.42 * s], near: (line) => Math.abs(line.middle - trackY) <= 0.5 + 0.04 * s, apart: [0.17 * s, 0.31 * s] },
    { long: [0.6 * s, 1.6 * s], near: (line) => Math.abs(line.top - trackY) <= 1.5, apart: [0.07 * s, 0.16 * s] },
    { long: [6, 12], near: (line) => Math.abs(line.middle - trackY) <= 1.5, apart: [1.8, 4.5] },
  ];
  const joints: number[] = [];
  for (const family of families) {
    const xs = [...new Set(verticals.filter((line) => line.length >= family.long[0] && line.length <= family.long[1] && family.near(line)).map((line) => Math.round(line.x * 10) / 10))].sort((a, b) => a - b);
    const found: number[] = [];
    xs.forEach((x, at) => {
      for (let later = at + 1; later < xs.length && xs[later] - x <= family.apart[1]; later++) {
        if (xs[later] - x < family.apart[0]) continue;
        const middle = (x + xs[later]) / 2;
        if (!found.some((other) => Math.abs(other - middle) <= 0.23 * s)) found.push(middle);
        break;
      }
    });
    joints.push(...found);
  }
  const kept: number[] = [];
  for (const x of joints.sort((a, b) => a - b)) if (kept.length === 0 || x - kept[kept.length - 1] > 3) kept.push(x);
  return kept;
}

/** Words read together cut apart after each comma and before a digit that follows a space. */
export function splitWords(tokens: readonly PageToken[]): PageToken[] {
  return tokens.flatMap((token) => {
    const text = token.text;
    const cuts = [0];
    for (let at = 1; at < text.length; at++) if (text[at - 1] === ',' || (/\d/.test(text[at]) && /\s/.test(text[at - 1]))) cuts.push(at);
    cuts.push(text.length);
    const parts = cuts.slice(1).flatMap((end, index) => {
      const piece = text.slice(cuts[index], end);
      const start = cuts[index] + (piece.length - piece.trimStart().length);
      const trimmed = piece.trim();
      return trimmed ? [{ text: trimmed, start }] : [];
    });
    if (parts.length < 2 || parts[0].text.toLowerCase() === 'z') return [token];
    return parts.map((part): PageToken => ({ text: part.text, box: cutBox(token, part.start, part.start + part.text.length, text.length), method: token.method, confidence: null }));
  });
}

// The page -------------------------------------------------------------------------------------

function metreLabelValue(label: string, estimate: number): number | null {
  const digits = Number(label);
  const [base, step, reach] = label.length === 2 ? [Math.floor(estimate / 100) * 100, 100, 120] : [Math.floor(estimate / 1000) * 1000, 1000, 400];
  const accepted = [base - step, base, base + step].map((start) => start + digits).filter((value) => Math.abs(value - estimate) <= reach);
  return accepted.length === 0 ? null : accepted.reduce((best, value) => (Math.abs(value - estimate) < Math.abs(best - estimate) ? value : best));
}

const CROSSOVER = /^\|?\s*(\d{3,6})a[VW]?[r'*]?$/;
const TICK_KILOMETRE = /km\s*:?\s*(\d{1,3})[,.](\d{3})/i;

function readItems(tokens: readonly PageToken[], lower: number): TickItem[] {
  const items: TickItem[] = [];
  const above = (token: PageToken, pattern: RegExp, distance: number) =>
    tokens
      .filter((other) => other !== token && other.box[3] <= token.box[1] + 2 && token.box[1] - other.box[3] < distance && Math.abs(centreX(other.box) - centreX(token.box)) <= 80 && pattern.test(other.text.trim()))
      .reduce<PageToken | undefined>((lowest, other) => (!lowest || other.box[3] > lowest.box[3] ? other : lowest), undefined);
  for (const token of tokens) {
    const text = token.text.replace(/\s+/g, ' ').trim();
    const match = TICK_KILOMETRE.exec(text);
    if (!match) continue;
    const pk = Number(match[1]) * 1000 + Number(match[2]);
    const side: TickSide = centreY(token.box) > lower ? 'V2' : 'V1';
    const x = centreX(token.box);
    const poste = /^km\s*:/i.test(text) ? above(token, /^Poste \d+ - type \S+/i, 90) : undefined;
    if (poste) {
      const [, number, type] = /^Poste (\d+) - type (\S+)/i.exec(poste.text.trim())!;
      items.push({ kind: 'poste', label: `${type.toUpperCase()} ${number}`, pk, x, side, tokens: [poste, token] });
      continue;
    }
    let label = text.slice(0, match.index).replace(/[\s:]+$/, '');
    let completing: PageToken | undefined;
    if (label === '' || /^(?:Capteur|Au|Près du)/i.test(label)) {
      completing = above(token, /^[a-zA-Zé]{4,}$/, 14);
      if (completing) label = completing.text.trim() + (label ? ` (${label.replace(/^Près du /i, '')})` : '');
    }
    const access = /^A?c?c?[èe]?s\s*(\d+)$/i.exec(label);
    if (access && !/^Accès/.test(label)) label = `Accès ${access[1]}`;
    if ([...label].length < 3 || items.some((item) => item.label === label && Math.abs(item.pk - pk) <= 30)) continue;
    items.push({ kind: 'installation', label, pk, x, side, tokens: completing ? [completing, token] : [token] });
  }
  return items;
}

/** The tick diagram of the region of one page, or null when no track pair or fewer than three posts are found. */
export function readTickDiagramPage(pageTokens: readonly PageToken[], pageLines: readonly PageLine[], width: number, height: number, region: Box = wholePage(width, height)): TickReading | null {
  if (pageTokens.length > MAX_DIAGRAM_TOKENS || pageLines.length > MAX_DIAGRAM_LINES || !(width > 0 && height > 0 && Number.isFinite(width) && Number.isFinite(height))) return null;
  // The lines are checked by the stroke survey, read once for the track pair and the joint ticks.
  const { tokens } = finiteContent(pageTokens, []);
  const strokes = surveyStrokes(pageLines, true);
  const pair = trackPairOf(strokes.extents, tokens, width, height, region);
  if (!pair) return null;
  const [upper, lower] = pair;
  const anchors = readPostsBetween(tokens, upper, lower, region);
  if (anchors.length < 3) return null;
  const estimate = (x: number) => interpolateKilometre(anchors, x);
  const words = splitWords(tokens);
  const sideOf = (token: PageToken): TickSide => (Math.abs(centreY(token.box) - upper) <= Math.abs(centreY(token.box) - lower) ? 'V1' : 'V2');
  const anchorTokens = new Set(anchors.map((anchor) => anchor.token));

  const joints: TickJoint[] = [];
  for (const [side, trackY] of [['V1', upper], ['V2', lower]] as const) {
    const labels = words.filter((word) => !anchorTokens.has(word) && /^\d{2,3}$/.test(cleanedText(word.text)) && Math.abs(centreY(word.box) - trackY) <= 14 && sideOf(word) === side);
    for (const x of ticksAcross(strokes.verticals, trackY, lower - upper)) {
      const value = estimate(x);
      let best: { pk: number; token: PageToken } | null = null;
      for (const label of labels) {
        if (label.box[2] < x - 22 || label.box[0] > x + 22) continue;
        const read = metreLabelValue(cleanedText(label.text), value);
        if (read !== null && (!best || Math.abs(read - value) < Math.abs(best.pk - value))) best = { pk: read, token: label };
      }
      joints.push(best ? { side, x, pk: best.pk, written: true, tokens: [best.token] } : { side, x, pk: value, written: false, tokens: [] });
    }
  }

  const zones: TickZone[] = [];
  for (const token of tokens) {
    const text = token.text.replace(/\s+/g, '');
    const match = /^[zZ](\d{3,6}[A-Z]?)$/.exec(text) ?? /^2(\d{4}[A-Z])$/.exec(text);
    const cy = centreY(token.box);
    if (!match || cy < upper - 20 || cy > lower + 20) continue;
    const [name, side, x] = [`z${match[1]}`, sideOf(token), centreX(token.box)];
    if (zones.some((zone) => zone.name === name && zone.side === side && Math.abs(zone.x - x) <= 60)) continue;
    zones.push({ side, name, x, pk: estimate(x), token });
  }

  const crossoverLabels = words.flatMap((word) => {
    const match = CROSSOVER.exec(word.text.trim().replace(/[\s,;.]+$/, ''));
    const cy = centreY(word.box);
    return match && cy >= upper - 30 && cy <= lower + 30 ? [{ word, number: Number(match[1]), side: sideOf(word), x: centreX(word.box) }] : [];
  });
  const crossovers: TickCrossover[] = [];
  for (const v1 of crossoverLabels.filter((label) => label.side === 'V1')) {
    const v2 = crossoverLabels
      .filter((label) => label.side === 'V2' && Math.abs(label.number - v1.number) === 1 && Math.abs(label.x - v1.x) < 600)
      .reduce<(typeof crossoverLabels)[number] | undefined>((nearest, label) => (!nearest || Math.abs(label.x - v1.x) < Math.abs(nearest.x - v1.x) ? label : nearest), undefined);
    if (!v2) continue;
    crossovers.push({
      label: `Aiguilles ${Math.min(v1.number, v2.number)}/${Math.max(v1.number, v2.number)}`,
      v1: { x: v1.x, pk: estimate(v1.x), token: v1.word },
      v2: { x: v2.x, pk: estimate(v2.x), token: v2.word },
    });
  }

  return { tracks: [{ name: 'V1', y: upper }, { name: 'V2', y: lower }], anchors, joints, zones, crossovers, items: readItems(tokens, lower) };
}

// Assembly ----------------------------------------------------------------------------------------

/** Drawing x of kilometre points: 0.4 units per metre between points, each step kept within 80 to 220 units. */
export function compressedScale(kilometres: readonly number[]): (metres: number) => number {
  const kept: number[] = [];
  for (const value of [...new Set(kilometres.filter(Number.isFinite).map((value) => Math.round(value)))].sort((a, b) => a - b))
    if (kept.length === 0 || value - kept[kept.length - 1] >= 15) kept.push(value);
  if (kept.length === 0) return () => 100;
  const positions = [150];
  for (let at = 1; at < kept.length; at++) positions.push(positions[at - 1] + Math.min(220, Math.max(80, 0.4 * (kept[at] - kept[at - 1]))));
  const last = kept.length - 1;
  return (metres) => {
    if (metres <= kept[0]) return 150 - 0.4 * (kept[0] - metres);
    if (metres >= kept[last]) return positions[last] + 0.4 * (metres - kept[last]);
    let at = 1;
    while (kept[at] < metres) at++;
    return positions[at - 1] + ((metres - kept[at - 1]) * (positions[at] - positions[at - 1])) / (kept[at] - kept[at - 1]);
  };
}

const TRACK_Y = { V1: 250, V2: 500 } as const;
const ROWS = { V1: [30, -40, -110], V2: [610, 680, 750] } as const;

/** The plan objects of the tick diagrams of all analysed pages on one two-track drawing. */
export function assembleTickDiagram(source: GeoSourceDescriptor, readings: readonly { page: number; reading: TickReading }[], axis: string): GeoObject[] {
  const proof = diagramProof(source, 'ocr', PIPELINES.tickDiagram);
  const pageWarning = (page: number) => `À vérifier : lu sur le plan technique par l'OCR du poste, page ${page}.`;
  const points = readings.flatMap(({ reading }) => [
    ...reading.joints.map((joint) => joint.pk),
    ...reading.crossovers.flatMap((crossover) => [crossover.v1.pk, crossover.v2.pk]),
    ...reading.items.filter((item) => item.kind === 'poste').map((item) => item.pk),
  ]);
  if (points.length === 0 || readings[0].reading.anchors.length === 0) return [];
  const scale = compressedScale(points);
  const [smallest, largest] = [Math.min(...points), Math.max(...points)];
  const firstAnchors = readings[0].reading.anchors;
  const mirrored = firstAnchors[firstAnchors.length - 1].pk < firstAnchors[0].pk;
  const X = (metres: number) => (mirrored ? 2 * scale(smallest) + 1000 - scale(metres) : scale(metres));
  const { page: firstPage } = readings[0];

  const zoneXs = readings.flatMap(({ reading }) => reading.zones.flatMap((zone) => [X(zone.pk) - 60, X(zone.pk) + 60]));
  const extent = [X(smallest), X(largest), ...zoneXs];
  const [left, right] = [Math.min(...extent) - 60, Math.max(...extent) + 60];
  const tracks = {} as Record<TickSide, GeoObject>;
  for (const name of ['V1', 'V2'] as const)
    tracks[name] = newGeoObject('track', name, {
      axis,
      x: left,
      x2: right,
      y: TRACK_Y[name],
      y2: TRACK_Y[name],
      dx: -45,
      dy: 26,
      evidence: [proof(firstAnchors[0].token, firstPage, `${name} · `)],
      warnings: [`Voie lue de ${formatKilometrePoint(smallest)} à ${formatKilometrePoint(largest)} ; dessin dégrossi, pas à l'échelle.`, pageWarning(firstPage)],
    });
  const objects: GeoObject[] = [tracks.V1, tracks.V2];

  const joints: GeoObject[] = [];
  const jointOnce = placedOnce(10);
  for (const { page, reading } of readings)
    for (const joint of reading.joints) {
      if (!jointOnce('joint', '', joint.side, joint.pk)) continue;
      const track = tracks[joint.side];
      const nearest = reading.anchors.reduce((best, anchor) => (Math.abs(anchor.x - joint.x) < Math.abs(best.x - joint.x) ? anchor : best));
      const x = X(joint.pk);
      const object = newGeoObject('joint', 'Joint', {
        axis,
        trackId: track.id,
        x,
        x2: x,
        y: track.y,
        y2: track.y,
        pk: formatKilometrePoint(joint.pk),
        pkMetres: joint.pk,
        evidence: joint.tokens.length > 0 ? joint.tokens.map((token) => proof(token, page)) : [proof(nearest.token, page, `${joint.side} ${formatKilometrePoint(joint.pk)} · `)],
        warnings: [joint.written ? 'PK lu sur le plan.' : 'PK estimé entre les bornes : à contrôler.', pageWarning(page)],
      });
      joints.push(object);
      objects.push(object);
    }

  const zoneOnce = placedOnce(Infinity);
  for (const { page, reading } of readings)
    for (const zone of reading.zones) {
      if (!zoneOnce('zone', zone.name, zone.side, zone.pk)) continue;
      const track = tracks[zone.side];
      const own = joints.filter((joint) => joint.trackId === track.id);
      const before = own.filter((joint) => joint.pkMetres! <= zone.pk).reduce<GeoObject | undefined>((best, joint) => (!best || joint.pkMetres! > best.pkMetres! ? joint : best), undefined);
      const after = own.filter((joint) => joint.pkMetres! > zone.pk).reduce<GeoObject | undefined>((best, joint) => (!best || joint.pkMetres! < best.pkMetres! ? joint : best), undefined);
      objects.push(
        newGeoObject('zone', zone.name, {
          axis,
          trackId: track.id,
          x: before?.x ?? X(zone.pk) - 60,
          x2: after?.x ?? X(zone.pk) + 60,
          y: track.y,
          y2: track.y,
          from: before?.id ?? null,
          to: after?.id ?? null,
          pk: formatKilometrePoint(zone.pk),
          pkMetres: zone.pk,
          evidence: [proof(zone.token, page)],
          warnings: [...(before && after ? [] : ['Zone en bout de lecture : limite non lue.']), pageWarning(page)],
        }),
      );
    }

  const crossoverOnce = placedOnce(Infinity);
  for (const { page, reading } of readings)
    for (const crossover of reading.crossovers) {
      if (!crossoverOnce('connection', crossover.label, '', 0)) continue;
      const [x, x2] = [X(crossover.v2.pk), X(crossover.v1.pk)];
      const pk = Math.min(crossover.v1.pk, crossover.v2.pk);
      objects.push(
        newGeoObject('connection', crossover.label, {
          axis,
          from: tracks.V2.id,
          to: tracks.V1.id,
          x,
          y: TRACK_Y.V2,
          x2,
          y2: TRACK_Y.V1,
          breaks: [0.5],
          dx: (x2 - x) / 2 + 14,
          dy: (TRACK_Y.V1 - TRACK_Y.V2) / 2 + 20,
          pk: formatKilometrePoint(pk),
          pkMetres: pk,
          evidence: [proof(crossover.v1.token, page), proof(crossover.v2.token, page)],
          warnings: [`Pointes lues : V2 ${formatKilometrePoint(crossover.v2.pk)}, V1 ${formatKilometrePoint(crossover.v1.pk)} (placées entre les bornes).`, pageWarning(page)],
        }),
      );
    }

  const rows = { V1: labelRows(ROWS.V1, 'last'), V2: labelRows(ROWS.V2, 'last') };
  for (const { page, reading } of readings)
    for (const item of [...reading.items].sort((a, b) => X(a.pk) - X(b.pk))) {
      if (objects.some((object) => object.label === item.label && object.pkMetres === item.pk)) continue;
      const x = X(item.pk);
      const poste = item.kind === 'poste';
      const y = poste ? 110 : rows[item.side](x, item.label);
      objects.push(
        newGeoObject(poste ? 'centre' : 'signal', item.label, {
          axis,
          trackId: tracks[poste ? 'V1' : item.side].id,
          x,
          x2: x,
          y,
          y2: y,
          pk: formatKilometrePoint(item.pk),
          pkMetres: item.pk,
          evidence: item.tokens.map((token) => proof(token, page)),
          warnings: ['PK écrit sur le plan.', pageWarning(page)],
        }),
      );
    }
  return objects;
}
