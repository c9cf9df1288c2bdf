// Canton line diagrams of a double-track line: the posts, the two track
// strokes, canton limits and lengths, zones, action zones and installations
// read from one page, then assembled over all pages on a linear kilometre
// scale (1 m is half a drawing unit, 400+000 at 0).

import { formatKilometrePoint } from './kilometrePoint';
import { newGeoObject, type GeoEvidence, type GeoObject } from './model';
import { PIPELINES } from './readingRecords';
import { centreX, centreY, cutBox, finiteContent, roundedBox } from './readingBoxes';
import type { GeoSourceDescriptor, PageLine, PageToken } from './reconstruction';

export type Anchor = { x: number; pk: number; token: PageToken };
export type CantonSide = 'V1' | 'V2' | 'both';
export type CantonItem = {
  kind: 'limit' | 'zone' | 'action' | 'installation' | 'place';
  label: string;
  side: CantonSide;
  pk: number;
  written: boolean;
  x: number;
  tokens: PageToken[];
  warnings: string[];
};
export type Canton = { side: 'V1' | 'V2'; from: number; to: number; length: number; written?: number; token?: PageToken };
export type CantonTrack = { name: 'V1' | 'V2'; y: number; token?: PageToken };
export type CantonReading = { tracks: CantonTrack[]; anchors: Anchor[]; items: CantonItem[]; cantons: Canton[]; ocr?: boolean };

/** The line-diagram readers read at most this many words and stroke segments of a page. */
export const MAX_DIAGRAM_TOKENS = 20_000;
export const MAX_DIAGRAM_LINES = 600_000;
export const DEDUCED_KILOMETRE = 'PK déduit des bornes et hectomètres du plan, à vérifier.';
const KILOMETRE = String.raw`\d{3}[,.]\d{3}`;
const BULLETS = /[•·●]/;

/** On-device words whose bullets and digits run together, cut into one token per run of digits. */
export function splitBulletRuns(tokens: readonly PageToken[]): PageToken[] {
  return tokens.flatMap((token) => {
    const trimmed = token.text.trim();
    if (!/^[•·●\s\d.]+$/.test(trimmed) || !(BULLETS.test(trimmed) || /^\d{3}\.\d$/.test(trimmed))) return [token];
    const length = [...token.text].length;
    return [...token.text.matchAll(/\d+/g)].map((run): PageToken => ({
      text: run[0],
      box: cutBox(token, run.index, run.index + run[0].length, length),
      method: token.method,
      confidence: null,
    }));
  });
}

/** The kilometre point at x, linear between the anchors around it (the end pairs beyond them), in whole metres. */
export function interpolateKilometre(anchors: readonly { x: number; pk: number }[], x: number): number {
  if (anchors.length < 2) return anchors[0]?.pk ?? 0;
  let at = anchors.findIndex((anchor) => anchor.x >= x);
  if (at < 0) at = anchors.length - 1;
  if (at === 0) at = 1;
  const [a, b] = [anchors[at - 1], anchors[at]];
  if (b.x === a.x) return Math.round(a.pk);
  return Math.round(a.pk + ((x - a.x) * (b.pk - a.pk)) / (b.x - a.x));
}

/** The first kilometre value of a text ("123,456" or "123.456") in metres, or null. */
export function kilometreFromText(text: string): number | null {
  const match = /(?<!\d)(\d{3})[,.](\d{3})(?!\d)/.exec(text);
  return match ? Number(match[1]) * 1000 + Number(match[2]) : null;
}

const trimmedText = (token: PageToken) => token.text.trim();
const spaced = (token: PageToken) => token.text.replace(/\s+/g, ' ').trim();

// Posts and tracks -------------------------------------------------------------------------

function postRow(tokens: readonly PageToken[]): number | null {
  const counts = new Map<number, number>();
  for (const token of tokens) if (/^\d{3}$/.test(trimmedText(token))) counts.set(Math.round(token.box[1]), (counts.get(Math.round(token.box[1])) ?? 0) + 1);
  let best: { y: number; score: number } | null = null;
  for (const y of [...counts.keys()].sort((a, b) => a - b)) {
    let score = 0;
    for (let near = y - 2; near <= y + 2; near++) score += counts.get(near) ?? 0;
    if (!best || score > best.score) best = { y, score };
  }
  return best && best.score >= 3 ? best.y : null;
}

/** Drops each inner anchor lying `tolerance` metres or more off the straight line between its neighbours. */
export function withoutOutliers(anchors: readonly Anchor[], tolerance: number): Anchor[] {
  return anchors.filter((anchor, at) => {
    if (at === 0 || at === anchors.length - 1) return true;
    const [before, after] = [anchors[at - 1], anchors[at + 1]];
    const expected = after.x === before.x ? before.pk : before.pk + ((anchor.x - before.x) * (after.pk - before.pk)) / (after.x - before.x);
    return Math.abs(anchor.pk - expected) < tolerance;
  });
}

function readAnchors(tokens: readonly PageToken[], rowY: number): Anchor[] {
  const row = tokens.filter((token) => Math.abs(token.box[1] - rowY) <= 3 && /^\d{1,3}$/.test(trimmedText(token))).sort((a, b) => a.box[0] - b.box[0]);
  const anchors: Anchor[] = [];
  let kilometre: number | null = null;
  let hectometre = 0;
  for (const token of row) {
    const text = trimmedText(token);
    const value = Number(text);
    if (text.length === 3) {
      if (kilometre !== null && value <= kilometre) continue;
      anchors.push({ x: token.box[0], pk: value * 1000, token });
      [kilometre, hectometre] = [value, 0];
    } else if (text.length === 1 && value >= 1 && kilometre !== null && value > hectometre) {
      const pk = kilometre * 1000 + value * 100;
      if (anchors.length > 0 && pk <= anchors[anchors.length - 1].pk) continue;
      anchors.push({ x: token.box[0], pk, token });
      hectometre = value;
    }
  }
  return withoutOutliers(anchors, 400);
}

/** A vertical stroke (|x − x2| < 0.6): its middle x, top, middle y and length. */
export type VerticalStroke = { x: number; top: number; middle: number; length: number };
/** The summed horizontal extent of the horizontal lines per rounded height, and the vertical strokes when asked for. */
export type StrokeSurvey = { extents: Map<number, number>; verticals: VerticalStroke[] };

const finiteLine = (line: PageLine) => Number.isFinite(line.x) && Number.isFinite(line.y) && Number.isFinite(line.x2) && Number.isFinite(line.y2);

/** One pass over the lines whose ends are finite: outside readings may hold anything. */
export function surveyStrokes(lines: readonly PageLine[], withVerticals = false): StrokeSurvey {
  const extents = new Map<number, number>();
  const verticals: VerticalStroke[] = [];
  for (const line of lines) {
    if (Math.abs(line.y - line.y2) < 0.5 && finiteLine(line)) {
      const y = Math.round((line.y + line.y2) / 2);
      extents.set(y, (extents.get(y) ?? 0) + Math.abs(line.x2 - line.x));
    }
    if (withVerticals && Math.abs(line.x - line.x2) < 0.6 && finiteLine(line))
      verticals.push({ x: (line.x + line.x2) / 2, top: Math.min(line.y, line.y2), middle: (line.y + line.y2) / 2, length: Math.abs(line.y2 - line.y) });
  }
  return { extents, verticals };
}

/** The summed horizontal extent of the horizontal lines per rounded height. */
export const horizontalExtents = (lines: readonly PageLine[]) => surveyStrokes(lines).extents;

// The page -------------------------------------------------------------------------------

type Page = {
  tokens: readonly PageToken[];
  anchors: Anchor[];
  upper: number;
  lower: number;
  names: ['V1' | 'V2', 'V1' | 'V2'];
  items: CantonItem[];
};

const middleOf = (page: Page) => (page.upper + page.lower) / 2;
const halfSide = (page: Page, token: PageToken) => (centreY(token.box) < middleOf(page) ? page.names[0] : page.names[1]);
const at = (page: Page, x: number) => interpolateKilometre(page.anchors, x);

function addItem(page: Page, item: CantonItem): void {
  const near = (other: CantonItem) => other.kind === item.kind && other.label === item.label && Math.abs(other.pk - item.pk) <= 50;
  if (item.kind === 'limit' || item.kind === 'zone') {
    if (page.items.some((other) => near(other) && other.side === item.side)) return;
    page.items.push(item);
    return;
  }
  const existing = page.items.find(near);
  if (!existing) page.items.push(item);
  else {
    if (existing.side !== item.side) existing.side = 'both';
    existing.tokens.push(...item.tokens.filter((token) => !existing.tokens.includes(token)));
  }
}

function readLimits(page: Page): void {
  const marks = page.tokens.filter((token) => /^V\s*[12I]\s*T/i.test(trimmedText(token)));
  const shortLabels = page.tokens.filter((token) => /^\d{3},\d$/.test(trimmedText(token)));
  const written = page.tokens.filter((token) => new RegExp(`^km\\s*${KILOMETRE}$`, 'i').test(trimmedText(token)));
  const near = (a: PageToken, b: PageToken, distance: number) => Math.abs(centreX(a.box) - centreX(b.box)) <= distance;
  for (const limit of page.tokens) {
    if (!/^cm\s*pt$/i.test(trimmedText(limit))) continue;
    const mark = marks.find((token) => token.box[1] >= limit.box[1] && token.box[1] - limit.box[3] < 6 && near(token, limit, 15));
    if (!mark) continue;
    const side = /^V\s*2/i.test(trimmedText(mark)) ? 'V2' : 'V1';
    const label = shortLabels.find((token) => token.box[3] <= limit.box[1] + 4 && token.box[3] > limit.box[1] - 22 && near(token, limit, 15));
    const kilometre = written.find(
      (token) =>
        near(token, label ?? limit, 25) &&
        ((label !== undefined && token.box[3] <= label.box[1] + 4 && token.box[3] > label.box[1] - 8) || (token.box[1] >= mark.box[1] && token.box[1] - mark.box[3] < 16)),
    );
    const x = centreX(limit.box);
    const pk = kilometre ? kilometreFromText(kilometre.text)! : at(page, x);
    const warnings = kilometre ? [] : [DEDUCED_KILOMETRE];
    if (label && Math.abs(Number(trimmedText(label).replace(',', '.')) * 1000 - pk) > 150) warnings.push(`L'étiquette « ${trimmedText(label)} » ne correspond pas au PK retenu.`);
    addItem(page, {
      kind: 'limit',
      label: 'Limite de canton',
      side,
      pk,
      written: kilometre !== undefined,
      x,
      tokens: [kilometre, label, limit, mark].filter((token): token is PageToken => token !== undefined),
      warnings,
    });
  }
}

function readCantons(page: Page): Canton[] {
  const cantons: Canton[] = [];
  const lengths = page.tokens.filter((token) => /^lcanton\s*=/i.test(trimmedText(token)));
  for (const side of ['V1', 'V2'] as const) {
    const limits = page.items.filter((item) => item.kind === 'limit' && item.side === side).sort((a, b) => a.pk - b.pk);
    for (let index = 1; index < limits.length; index++) {
      const [first, second] = [limits[index - 1], limits[index]];
      const [left, right] = [Math.min(first.x, second.x), Math.max(first.x, second.x)];
      const token = lengths.find((candidate) => halfSide(page, candidate) === side && centreX(candidate.box) > left && centreX(candidate.box) < right);
      const digits = token ? /^(\d+)m/i.exec(token.text.slice(token.text.indexOf('=') + 1).replace(/\s/g, '')) : null;
      cantons.push({ side, from: first.pk, to: second.pk, length: second.pk - first.pk, ...(digits ? { written: Number(digits[1]) } : {}), ...(token ? { token } : {}) });
    }
  }
  return cantons;
}

function readZones(page: Page): void {
  const singles = page.tokens.filter((token) => /^z$/i.test(trimmedText(token)));
  for (const token of page.tokens) {
    const text = trimmedText(token);
    const whole = /^z ?(\d{6}[A-Z]?)$/i.exec(text);
    const number = whole ? null : /^(\d{6}[A-Z])$/.exec(text);
    const z = number ? singles.find((single) => token.box[0] - single.box[2] < 12 && token.box[0] - single.box[2] >= -2 && Math.abs(centreY(single.box) - centreY(token.box)) <= 4) : undefined;
    const digits = whole?.[1] ?? (z ? number![1] : null);
    if (digits === null) continue;
    const cy = centreY(token.box);
    if (cy < page.upper - 20 || cy > page.lower + 20) continue;
    addItem(page, {
      kind: 'zone',
      label: `Zone ${digits}`,
      side: Math.abs(cy - page.upper) <= Math.abs(cy - page.lower) ? page.names[0] : page.names[1],
      pk: at(page, centreX(token.box)),
      written: false,
      x: centreX(token.box),
      tokens: z ? [z, token] : [token],
      warnings: ['Étiquette de zone lue sur la voie ; ses limites restent à confirmer sur le plan.', DEDUCED_KILOMETRE],
    });
  }
}

const ACTION = /zone d['’]action/i;

function actionPart(text: string): string {
  const match = /zone d['’]action\s*(?:(?:de|du)\s+)?(.*)$/i.exec(text);
  const rest = (match?.[1] ?? '').trim();
  const poste = /Centre-Poste\s+(\d+)/i.exec(rest);
  if (poste) return `Poste ${poste[1]}`;
  const centre = /KM Centre (\d+)/i.exec(rest);
  return centre ? `KM ${centre[1]}` : rest;
}

function readActions(page: Page): void {
  const actions = page.tokens.filter((token) => ACTION.test(token.text)).sort((a, b) => a.box[0] - b.box[0]);
  for (const first of actions) {
    const second = actions.find((other) => other !== first && Math.abs(other.box[0] - first.box[2]) <= 15 && Math.abs(other.box[1] - first.box[1]) <= 4);
    if (!second) continue;
    const x = (centreX(first.box) + centreX(second.box)) / 2;
    addItem(page, {
      kind: 'action',
      label: `Zone d'action ${actionPart(spaced(first))} | ${actionPart(spaced(second))}`,
      side: 'both',
      pk: at(page, x),
      written: false,
      x,
      tokens: [first, second],
      warnings: [DEDUCED_KILOMETRE],
    });
  }
}

type Found = { kind: 'installation' | 'place'; label: string; pk?: number | null; kilometreBelow?: 'optional' | 'required'; warnings?: (pk: number) => string[] };

/** The item a label's text names, in the order of the table; `pk` given means written there. */
function matchInstallation(text: string, token: PageToken, tokens: readonly PageToken[]): Found | null {
  let match: RegExpExecArray | null;
  if ((match = /^PR[oO0] ?\((\d{4})\)$/.exec(text))) {
    const code = match[1];
    return { kind: 'installation', label: `PRo ${code}`, warnings: (pk) => (Math.abs(Number(code) * 100 - pk) > 150 ? [`Le code ${code} ne correspond pas au PK lu sur les bornes.`] : []) };
  }
  if ((match = new RegExp(`^(${KILOMETRE}) ?\\((Routier|Piéton|RESERVE)\\)$`, 'iu').exec(text)))
    return { kind: 'installation', label: /^reserve$/i.test(match[2]) ? 'Accès réservé' : `Accès ${match[2].toLowerCase()}`, pk: kilometreFromText(match[1]) };
  if (new RegExp(`^${KILOMETRE}$`).test(text)) {
    const reserved = tokens.some(
      (other) => /^\(RESERVE\)$/i.test(trimmedText(other)) && other.box[0] >= token.box[0] && other.box[0] - token.box[2] < 8 && Math.abs(centreY(other.box) - centreY(token.box)) <= 10,
    );
    return reserved ? { kind: 'installation', label: 'Accès réservé', pk: kilometreFromText(text) } : null;
  }
  if ((match = new RegExp(`^Détecteur sismique (\\d+)(?: Km (${KILOMETRE}))?$`, 'iu').exec(text)))
    return { kind: 'installation', label: `Détecteur sismique ${match[1]}`, ...(match[2] ? { pk: kilometreFromText(match[2]) } : { kilometreBelow: 'optional' as const }) };
  if ((match = /^Station n° ?(\d+) de Détection des Vents Latéraux$/iu.exec(text))) return { kind: 'installation', label: `Détection des vents latéraux n°${match[1]}`, kilometreBelow: 'optional' };
  if ((match = new RegExp(`^Poste de séparation de phase (.+) Pk (${KILOMETRE})$`, 'iu').exec(text))) return { kind: 'place', label: `Séparation de phase ${match[1]}`, pk: kilometreFromText(match[2]) };
  if ((match = /^LGV KM Centre (\d+)$/i.exec(text))) return { kind: 'place', label: `Centre LGV KM ${match[1]}`, kilometreBelow: 'required' };
  if ((match = new RegExp(`Poste \\d+.*LGV KM Centre (\\d+) Km (${KILOMETRE})$`, 'i').exec(text))) return { kind: 'place', label: `Centre LGV KM ${match[1]}`, pk: kilometreFromText(match[2]) };
  if ((match = new RegExp(`^(VILLE VERTE) Km (${KILOMETRE})$`, 'i').exec(text))) return { kind: 'place', label: `Poste ${match[1]}`, pk: kilometreFromText(match[2]) };
  if ((match = new RegExp(`^PCV au Km (${KILOMETRE})$`, 'i').exec(text))) return { kind: 'installation', label: 'PCV', pk: kilometreFromText(match[1]) };
  if ((match = /^Ag ?(\d{6})$/i.exec(text))) return { kind: 'installation', label: `Aiguille ${match[1]}` };
  if ((match = /^"?Sectionnement à (\d+) ?m"?$/iu.exec(text)))
    return { kind: 'installation', label: `Annonce sectionnement ${match[1]} m`, warnings: () => ["Position de l'étiquette (renvoi) : PK approché."] };
  if (/^(?:Viaduc |Base travaux)/i.test(text)) return { kind: 'place', label: text };
  return null;
}

function readInstallations(page: Page): void {
  const kilometreMarks = page.tokens.filter((token) => new RegExp(`^(?:km|pk)\\s*:?\\s*${KILOMETRE}$`, 'i').test(trimmedText(token)));
  for (const token of page.tokens) {
    const found = matchInstallation(spaced(token), token, page.tokens);
    if (!found) continue;
    const below =
      found.kilometreBelow === undefined
        ? undefined
        : kilometreMarks.find((mark) => mark.box[1] >= token.box[1] - 2 && mark.box[1] - token.box[3] < 14 && Math.abs(centreX(mark.box) - centreX(token.box)) <= 60);
    if (found.kilometreBelow === 'required' && !below) continue;
    const writtenPk = found.pk ?? (below ? kilometreFromText(below.text) : null);
    const x = centreX(token.box);
    const cy = centreY(token.box);
    const pk = writtenPk ?? at(page, x);
    addItem(page, {
      kind: found.kind,
      label: found.label,
      side: cy < page.upper ? page.names[0] : cy > page.lower ? page.names[1] : halfSide(page, token),
      pk,
      written: writtenPk !== null,
      x,
      tokens: below ? [token, below] : [token],
      warnings: writtenPk !== null ? [] : [...(found.warnings?.(pk) ?? []), DEDUCED_KILOMETRE],
    });
  }
}

/** The canton diagram of one page, or null when its posts or two tracks are not found. */
export function readCantonDiagramPage(pageTokens: readonly PageToken[], pageLines: readonly PageLine[], width: number): CantonReading | null {
  if (pageTokens.length > MAX_DIAGRAM_TOKENS || pageLines.length > MAX_DIAGRAM_LINES || !(width > 0 && Number.isFinite(width))) return null;
  // The lines are checked by the stroke survey, their only reader here.
  const { tokens } = finiteContent(pageTokens, []);
  const rowY = postRow(tokens);
  if (rowY === null) return null;
  const anchors = readAnchors(tokens, rowY);
  if (anchors.length < 3) return null;
  const strong = [...horizontalExtents(pageLines)].filter(([, sum]) => sum > 0.4 * width).map(([y]) => y);
  const above = strong.filter((y) => y < rowY);
  const below = strong.filter((y) => y > rowY + 5);
  if (above.length === 0 || below.length === 0) return null;
  const [upper, lower] = [Math.max(...above), Math.min(...below)];
  if (lower - upper > 150) return null;
  const middle = (upper + lower) / 2;
  const labelOf = (name: string) => tokens.filter((token) => new RegExp(`^LG\\s*${name}$`).test(trimmedText(token).toUpperCase()));
  const swapped = labelOf('V1').some((token) => centreY(token.box) > middle) || labelOf('V2').some((token) => centreY(token.box) < middle);
  const page: Page = { tokens, anchors, upper, lower, names: swapped ? ['V2', 'V1'] : ['V1', 'V2'], items: [] };
  const trackToken = (name: 'V1' | 'V2', y: number) => labelOf(name).find((token) => (centreY(token.box) < middle) === (y === upper));
  const tracks: CantonTrack[] = ([upper, lower] as const).map((y, index) => {
    const name = page.names[index];
    const token = trackToken(name, y);
    return { name, y, ...(token ? { token } : {}) };
  });
  readLimits(page);
  const cantons = readCantons(page);
  readZones(page);
  readActions(page);
  readInstallations(page);
  return { tracks, anchors, items: page.items, cantons };
}

// Assembly -------------------------------------------------------------------------------

const TRACK_Y = { V1: 300, V2: 420 } as const;
const SIGNAL_ROWS = { V1: [190, 120, 50, -20, -90], V2: [530, 600, 670, 740, 810] } as const;
const CENTRE_ROWS = [-180, -250, -320, -390];
const drawingX = (pk: number) => (pk - 400_000) * 0.5;
const frenchNumber = new Intl.NumberFormat('fr-FR');

/** Label rows that take labels left to right: the first row free 10 units before the label, else the one that ends furthest left (or the last row). */
export function labelRows(levels: readonly number[], crowded: 'furthestLeft' | 'last' = 'furthestLeft'): (x: number, label: string) => number {
  const ends = levels.map(() => -Infinity);
  return (x, label) => {
    const width = Math.max(98, Math.min(260, 8 * [...label].length + 20));
    let row = ends.findIndex((end) => end < x - width / 2 - 10);
    if (row < 0) row = crowded === 'last' ? levels.length - 1 : ends.indexOf(Math.min(...ends));
    ends[row] = x + width / 2;
    return levels[row];
  };
}

/** Each item placed once: a second one of the same kind, label and side within `metres` is refused. */
export function placedOnce(metres: number): (kind: string, label: string, side: string, pk: number) => boolean {
  const placed: { kind: string; label: string; side: string; pk: number }[] = [];
  return (kind, label, side, pk) => {
    if (placed.some((other) => other.kind === kind && other.label === label && other.side === side && Math.abs(other.pk - pk) <= metres)) return false;
    placed.push({ kind, label, side, pk });
    return true;
  };
}

/** The proof of a token of a line diagram: box rounded to 0.1, the token's text behind an optional prefix. */
export function diagramProof(source: GeoSourceDescriptor, method: 'native' | 'ocr', pipeline: string): (token: PageToken, page: number, prefix?: string) => GeoEvidence {
  return (token, page, prefix = '') => ({ sourceId: source.id, page, box: roundedBox(token.box), raw: prefix + token.text, method, confidence: null, pipeline });
}

/** The plan objects of the canton diagrams of all analysed pages; none when no post was read or the posts lie beyond 198 km of 400+000. */
export function assembleCantonDiagram(source: GeoSourceDescriptor, readings: readonly { page: number; reading: CantonReading }[], axis: string): GeoObject[] {
  const proof = diagramProof(source, 'native', PIPELINES.cantonDiagram);
  const pageWarning = (page: number) => `À vérifier : lu sur le plan technique (texte AutoCAD), page ${page}.`;
  const kilometres = readings.flatMap(({ reading }) => reading.anchors.map((anchor) => anchor.pk));
  if (kilometres.length === 0) return [];
  const [s, c] = [Math.min(...kilometres), Math.max(...kilometres)];
  if (Math.abs(drawingX(s)) > 99_000 || Math.abs(drawingX(c)) > 99_000) return [];
  const first = readings[0];
  const tracks = { V1: null as unknown as GeoObject, V2: null as unknown as GeoObject };
  for (const name of ['V1', 'V2'] as const) {
    const label = readings.flatMap(({ reading }) => reading.tracks).find((track) => track.name === name && track.token)?.token;
    const evidence = label ? proof(label, first.page) : proof(first.reading.anchors[0].token, first.page, `${name} · `);
    tracks[name] = newGeoObject('track', name, {
      axis,
      x: drawingX(s),
      x2: drawingX(c),
      y: TRACK_Y[name],
      y2: TRACK_Y[name],
      evidence: [evidence],
      warnings: [`Voie principale lue de ${formatKilometrePoint(s)} à ${formatKilometrePoint(c)} ; voies de service non représentées.`, pageWarning(first.page)],
    });
  }
  const objects: GeoObject[] = [tracks.V1, tracks.V2];
  const once = placedOnce(30);
  const sideTrack = (side: CantonSide) => (side === 'V2' ? tracks.V2 : tracks.V1);
  const limits = new Map<string, GeoObject>();
  const point = (item: CantonItem, page: number) => ({
    axis,
    x: drawingX(item.pk),
    x2: drawingX(item.pk),
    pk: formatKilometrePoint(item.pk),
    pkMetres: item.pk,
    evidence: item.tokens.map((token) => proof(token, page)),
  });
  for (const { page, reading } of readings)
    for (const item of reading.items) {
      if (item.kind !== 'limit' || !once(item.kind, item.label, item.side, item.pk)) continue;
      const track = sideTrack(item.side);
      const joint = newGeoObject('joint', 'Limite de canton', { ...point(item, page), trackId: track.id, y: track.y, y2: track.y, warnings: [...item.warnings, pageWarning(page)] });
      limits.set(`${item.side === 'V2' ? 'V2' : 'V1'}:${item.pk}`, joint);
      objects.push(joint);
    }
  for (const { page, reading } of readings)
    for (const canton of reading.cantons) {
      if (!once('canton', '', canton.side, canton.from)) continue;
      const track = tracks[canton.side];
      const y = canton.side === 'V1' ? track.y : track.y + 75;
      const [start, end] = [limits.get(`${canton.side}:${canton.from}`), limits.get(`${canton.side}:${canton.to}`)];
      objects.push(
        newGeoObject('zone', `Canton ${frenchNumber.format(canton.length)} m`, {
          axis,
          trackId: track.id,
          x: drawingX(canton.from),
          x2: drawingX(canton.to),
          y,
          y2: y,
          from: start?.id ?? null,
          to: end?.id ?? null,
          evidence: [...(canton.token ? [proof(canton.token, page)] : []), ...(start?.evidence ?? []), ...(end?.evidence ?? [])],
          warnings: [
            ...(canton.written !== undefined && Math.abs(canton.written - canton.length) > 20 ? [`Longueur écrite sur le plan : ${canton.written} m ; entre les limites lues : ${canton.length} m.`] : []),
            pageWarning(page),
          ],
        }),
      );
    }
  for (const { page, reading } of readings)
    for (const item of reading.items) {
      if (item.kind !== 'zone' || !once(item.kind, item.label, item.side, item.pk)) continue;
      const track = sideTrack(item.side);
      const y = item.side === 'V2' ? track.y - 20 : track.y + 65;
      objects.push(newGeoObject('zone', item.label, { ...point(item, page), trackId: track.id, y, y2: y, warnings: [...item.warnings, pageWarning(page)] }));
    }
  const others = readings.flatMap(({ page, reading }) => reading.items.filter((item) => item.kind !== 'limit' && item.kind !== 'zone').map((item) => ({ page, item }))).sort((a, b) => a.item.pk - b.item.pk);
  const rows = { V1: labelRows(SIGNAL_ROWS.V1), V2: labelRows(SIGNAL_ROWS.V2), centre: labelRows(CENTRE_ROWS) };
  for (const { page, item } of others) {
    if (!once(item.kind, item.label, item.side, item.pk)) continue;
    const kind = item.kind === 'installation' ? 'signal' : item.kind === 'place' && /^(?:Viaduc|Base)/.test(item.label) ? 'annotation' : 'centre';
    const x = drawingX(item.pk);
    const y = kind === 'centre' ? rows.centre(x, item.label) : rows[item.side === 'V2' ? 'V2' : 'V1'](x, item.label);
    objects.push(
      newGeoObject(kind, item.label, {
        ...point(item, page),
        trackId: kind === 'annotation' ? null : sideTrack(item.side).id,
        y,
        y2: y,
        warnings: [...(item.side === 'both' ? ['Concerne les deux voies.'] : []), ...(item.written ? ['PK écrit sur le plan.'] : []), ...item.warnings, pageWarning(page)],
      }),
    );
  }
  return objects;
}
