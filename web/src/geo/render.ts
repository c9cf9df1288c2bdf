// A geo plan as lists of vector primitives, one per visible object: the one
// drawing behind the editor, the symbol previews and the exports.

import { sharedKilometrePoints, objectBounds, projectOn, projectOnCarrier, type Bounds } from './geometry';
import { formatKilometrePoint } from './kilometrePoint';
import { boxSizeOf, breaksOf, colourOr, directionTextOf, finite, kindVisible, textScaleOf, visibleObjects, withFiniteCoordinates, type GeoObject, type GeoPlan } from './model';
import { mirrorPrimitives, Pen, textWidth, type Primitive, type RenderedObject } from './primitives';
import { classifySignalIcon, signalIconStrokes, type SignalIcon } from './signalIcon';
import { drawSymbol, NOT_MIRRORED } from './symbols';
import { trackYAt, type DrawContext } from './drawContext';

const KIND_RANK: Readonly<Record<string, number>> = { track: 0, zone: 1, connection: 2, annotation: 3, centre: 4, bsp: 4, signal: 4, dcv: 4, joint: 5 };

/** Pipelines of the two specialised plan-format readers; their signals carry no ⊗ lamp. */
const SPECIALISED_PIPELINES = new Set(['geo-telv-1', 'geo-qorn-1']);
const MAX_ICON_STROKES = 400;

const isCarrier = (object: GeoObject | undefined): object is GeoObject => object !== undefined && (object.kind === 'track' || object.kind === 'connection');

function defaultColour(object: GeoObject) {
  if (object.kind === 'bsp') return '#087eaa';
  if (object.kind === 'dcv') return '#cb740e';
  return '#253d48';
}

/** The kilometre point text of an object: its canonical value, else its trimmed text. */
export function kilometreText(object: GeoObject): string {
  const metres = object.pkMetres;
  if (typeof metres === 'number' && Number.isSafeInteger(metres) && metres >= 0) return formatKilometrePoint(metres);
  return typeof object.pk === 'string' ? object.pk.trim() : '';
}

/** The word JIC at the start of a label, in any case. */
const labelledJic = (object: GeoObject) => /^jic(?![\p{L}\p{N}_])/iu.test(object.label);
const readFromGeometry = (object: GeoObject) => object.kind === 'bsp' && object.evidence[0]?.method === 'geometry';

export function renderGeoPlan(plan: GeoPlan, mentions = false): RenderedObject[] {
  const objects = plan.objects.map(withFiniteCoordinates);
  const byId = new Map(objects.map((object) => [object.id, object]));
  const visible = visibleObjects({ ...plan, objects })
    .map((object, index) => ({ object, index }))
    .sort((a, b) => (KIND_RANK[a.object.kind] ?? 4) - (KIND_RANK[b.object.kind] ?? 4) || a.index - b.index)
    .map(({ object }) => object);
  const shared = sharedKilometrePoints(objects);
  const sharedByJoint = new Map([...shared].map(([connection, joint]) => [joint, connection]));
  return visible.map((object) => {
    const fromConnection = sharedByJoint.get(object.id);
    const kp = shared.has(object.id) ? '' : fromConnection ? kilometreText(byId.get(fromConnection)!) : kilometreText(object);
    const pen = new Pen(colourOr(object.color, defaultColour(object)));
    const carrier = byId.get(object.trackId ?? '');
    const context: DrawContext = { object, objects, layers: plan.layers, pen, scale: textScaleOf(object), ax: object.x + object.dx, ay: object.y + object.dy, kp, carrier: isCarrier(carrier) ? carrier : undefined, mentions };
    return { id: object.id, primitives: drawObject(context) };
  });
}

function drawObject(context: DrawContext): Primitive[] {
  const { object, pen } = context;
  if (object.kind === 'track' || object.kind === 'connection') drawLine(context);
  else if (object.kind === 'zone') pen.text((object.x + object.x2) / 2 - 30 + object.dx, object.y + object.dy - 14, object.label, 16, { bold: true });
  else if (object.kind === 'joint') drawJoint(context);
  else if (object.kind === 'annotation' && !object.shape) {
    pen.text(context.ax, context.ay, object.label, 16 * context.scale);
    pen.text(context.ax, context.ay + 16 * context.scale, context.kp, 12 * context.scale);
  } else if (readFromGeometry(object)) drawGeometryBsp(context);
  else if (object.shape) {
    drawSymbol(context);
    if (object.mirror === true && !NOT_MIRRORED.has(object.shape)) return mirrorPrimitives(pen.primitives, context.ax);
  } else if (object.kind === 'dcv' && object.symbol) drawRecognisedDcv(context);
  else if (object.kind === 'signal' && object.symbol?.type === 'datzd') drawRecognisedDatzd(context);
  else if (object.kind === 'signal' && object.symbol) drawRecognisedSignal(context);
  else drawBox(context);
  return pen.primitives;
}

/** The carrier's height under x (the anchor's own y without a carrier). */

// Tracks and connections --------------------------------------------------------

type Cut = { t: number; half: number; bars?: { along: number } };

function drawLine(context: DrawContext) {
  const { object, objects, layers, pen } = context;
  const width = object.kind === 'track' ? 2 : 1.4;
  const length = Math.hypot(object.x2 - object.x, object.y2 - object.y);
  const horizontal = object.y === object.y2;
  const tAtX = (x: number) => (object.x2 === object.x ? 0 : (x - object.x) / (object.x2 - object.x));
  const cutting = objects.filter(
    (joint) =>
      joint.kind === 'joint' &&
      joint.decision !== 'rejected' &&
      joint.trackId === object.id &&
      (labelledJic(joint) || joint.jointStyle === 'cut') &&
      (object.kind === 'connection' || (joint.x > Math.min(object.x, object.x2) && joint.x < Math.max(object.x, object.x2))),
  );
  const cuts: Cut[] = [];
  const jointCut = (joint: GeoObject): Cut => ({
    t: object.kind === 'track' ? tAtX(joint.x) : tOnLine(object, joint.x, joint.y),
    half: joint.jointStyle === 'cut' ? 3 : 5,
  });
  if (object.kind === 'connection') {
    const style = object.jointStyle ?? 'cut';
    const breaks = breaksOf(object);
    const loops = objects.filter((bsp) => readFromGeometry(bsp) && bsp.from === object.id && bsp.decision !== 'rejected');
    if (style === 'cross' && breaks.length > 0 && cutting.length === 0) {
      pen.line(object.x, object.y, object.x2, object.y2, { width });
      if (kindVisible(layers, 'joint')) for (const t of breaks) crossBars(context, t, 3, 20);
    } else if (breaks.length > 0 || loops.length > 0 || cutting.length > 0) {
      const barsVisible = kindVisible(layers, style === 'cross' ? 'joint' : 'zone');
      for (const t of breaks) cuts.push({ t, half: style === 'cross' ? 0 : 4, ...(barsVisible ? { bars: { along: style === 'cross' ? 3 : 4 } } : {}) });
      for (const loop of loops) cuts.push({ t: tOnLine(object, loop.x, loop.y), half: 3 });
      cuts.push(...cutting.map(jointCut));
    }
  } else if (horizontal && cutting.length > 0) cuts.push(...cutting.map(jointCut));

  if (cuts.length > 0 && length > 0) drawInPieces(context, cuts, width, length);
  else if (!(object.kind === 'connection' && (object.jointStyle ?? 'cut') === 'cross' && breaksOf(object).length > 0 && cutting.length === 0)) pen.line(object.x, object.y, object.x2, object.y2, { width });

  if (object.kind === 'track') {
    pen.text(object.x + object.dx, object.y + object.dy - 20, [object.label, context.kp].filter((part) => part !== '').join(' · '), 14, { bold: true });
    if (horizontal) drawDirection(context);
  } else pen.text((object.x + object.x2) / 2 + 12, (object.y + object.y2) / 2 + 4, context.kp, 12);
}

function tOnLine(line: GeoObject, x: number, y: number) {
  const dx = line.x2 - line.x;
  const dy = line.y2 - line.y;
  const squared = dx * dx + dy * dy;
  return squared === 0 ? 0 : Math.min(1, Math.max(0, ((x - line.x) * dx + (y - line.y) * dy) / squared));
}

function crossBars(context: DrawContext, t: number, along: number, length: number) {
  const { object, pen } = context;
  const total = Math.hypot(object.x2 - object.x, object.y2 - object.y) || 1;
  const [ux, uy] = [(object.x2 - object.x) / total, (object.y2 - object.y) / total];
  const [cx, cy] = [object.x + (object.x2 - object.x) * t, object.y + (object.y2 - object.y) * t];
  for (const side of [-along, along]) {
    const [px, py] = [cx + ux * side, cy + uy * side];
    pen.line(px - uy * (length / 2), py + ux * (length / 2), px + uy * (length / 2), py - ux * (length / 2), { width: 1.4 });
  }
}

function drawInPieces(context: DrawContext, cuts: Cut[], width: number, length: number) {
  const { object, pen } = context;
  const sorted = [...cuts].sort((a, b) => a.t - b.t);
  const point = (distance: number) => {
    const t = Math.min(1, Math.max(0, distance / length));
    return [object.x + (object.x2 - object.x) * t, object.y + (object.y2 - object.y) * t] as const;
  };
  let from = 0;
  for (const cut of sorted) {
    const at = cut.t * length;
    if (at - cut.half > from) pen.line(...point(from), ...point(at - cut.half), { width });
    from = Math.max(from, at + cut.half);
    if (cut.bars) crossBars(context, cut.t, cut.bars.along, 20);
  }
  if (from < length) pen.line(...point(from), ...point(length), { width });
}

function drawDirection(context: DrawContext) {
  const { object, pen } = context;
  const [left, right] = [Math.min(object.x, object.x2), Math.max(object.x, object.x2)];
  const y = object.y;
  if (object.direction === 'right' || object.direction === 'left') {
    const u = object.direction === 'right' ? 1 : -1;
    for (const x of [left + 40, right - 40]) pen.arrowHead(x, y, u, 0);
  } else if (object.direction === 'banalisee' || object.direction === 'unique') {
    const text = directionTextOf(object);
    const spacing = Math.min((right - left) / 3, Math.max(70, 9 * [...text].length + 50));
    for (const start of [left + 24, right - 24 - spacing]) {
      pen.arrowHead(start, y, -1, 0);
      pen.arrowHead(start + spacing, y, 1, 0);
      pen.text(start + spacing / 2, y - 10, text, 14, { anchor: 'middle' });
    }
  }
}

// Joints ---------------------------------------------------------------------

const EMISSION_COLOURS = {
  impair: { fill: '#f5a623', ink: '#412402' },
  pair: { fill: '#57a639', ink: '#173404' },
  grey: { fill: '#a7a9ac', ink: '#2c2c2a' },
} as const;

function drawJoint(context: DrawContext) {
  const { object, objects, pen, scale } = context;
  const foot = projectOnCarrier(objects, object);
  const [nx, ny] = [-foot.uy, foot.ux];
  const along = object.jointStyle === 'cut' ? 3 : 2;
  for (const side of [-along, along]) {
    const [px, py] = [foot.x + foot.ux * side, foot.y + foot.uy * side];
    pen.line(px - nx * 11, py - ny * 11, px + nx * 11, py + ny * 11, { width: 1.4 });
  }
  if ((object.emission === 'impair' || object.emission === 'pair') && !labelledJic(object)) {
    const side = 17 * scale;
    const top = foot.y - 14 * scale - side;
    const letters = object.emission === 'impair' ? ['R', 'E'] : ['E', 'R'];
    if (object.emissionSwap === true) letters.reverse();
    const grey = Array.isArray(object.emissionGrey) ? object.emissionGrey : [];
    letters.forEach((letter, index) => {
      const colours = grey[index] === true ? EMISSION_COLOURS.grey : EMISSION_COLOURS[object.emission!];
      const x = index === 0 ? foot.x - side - 2 : foot.x + 2;
      pen.rect(x, top, side, side, colours.fill, { rx: 2, color: colours.ink, width: 1 });
      pen.text(x + side / 2, top + side * 0.72, letter, 12 * scale, { bold: true, anchor: 'middle', color: colours.ink });
    });
  }
  if (Math.abs(foot.uy) < 0.2) pen.text(foot.x, foot.y + 31, context.kp, 13 * scale, { anchor: 'middle' });
  else pen.text(foot.x + 14, foot.y, context.kp, 13 * scale);
}

// Objects read from geometry or with a recognised symbol ---------------------------

function drawGeometryBsp(context: DrawContext) {
  const { object, objects, pen, ax, ay } = context;
  const connection = objects.find((candidate) => candidate.id === object.from && candidate.kind === 'connection');
  if (connection) {
    const foot = projectOn(connection, object.x, object.y);
    const [ux, uy] = [foot.ux, foot.uy];
    const at = (a: number, b: number) => [foot.x + ux * a - uy * b, foot.y + uy * a + ux * b];
    pen.polygon([[-18, 0], [-10, -9], [10, -9], [18, 0], [10, 9], [-10, 9]].flatMap(([a, b]) => at(a, b)), 'none');
    for (const a of [-4, 4]) pen.line(...(at(a, -13) as [number, number]), ...(at(a, 13) as [number, number]));
  } else {
    const boxes = object.evidence.map((entry) => entry.box);
    const higher = Array.isArray(boxes[1]) && Array.isArray(boxes[0]) && finite(boxes[1][1], 0) < finite(boxes[0][1], 0);
    const trackY = trackYAt(context, object.x) ?? object.y;
    const cy = trackY + (higher ? 70 : -70);
    pen.rect(object.x - 20, cy - 10, 40, 20, '#e1f5fc');
    pen.text(object.x, cy + 4, object.label, 10, { bold: true, anchor: 'middle' });
  }
  pen.text(ax + 36, ay - 30, object.label, 13, { bold: true });
  pen.text(ax + 36, ay - 12, context.kp, 12);
}

function drawRecognisedDcv(context: DrawContext) {
  const { object, pen, ax, ay } = context;
  const trackY = trackYAt(context, object.x);
  if (trackY !== undefined) pen.line(object.x, object.y, object.x, trackY, { dash: true, behind: true });
  pen.circle(object.x, object.y, 7, '#253d48', { color: '#253d48' });
  pen.text(ax + 14, ay - 2, object.label, 13, { bold: true });
  pen.text(ax + 14, ay + 15, context.kp, 12);
}

function drawRecognisedDatzd(context: DrawContext) {
  const { object, pen } = context;
  const trackY = trackYAt(context, object.x) ?? object.y + 60;
  const towardTrack = trackY >= object.y ? 1 : -1;
  const label = context.carrier?.label.trim().toUpperCase();
  const [upper, lower] = label === 'V1' ? ['#dc2626', '#16a34a'] : label === 'V2' ? ['#16a34a', '#dc2626'] : ['#ffffff', '#ffffff'];
  pen.line(object.x - 8, object.y - 34, object.x + 8, object.y - 34);
  pen.circle(object.x, object.y - 22, 11, upper);
  pen.circle(object.x, object.y, 11, lower);
  pen.line(object.x, object.y + 11 * towardTrack, object.x, trackY, { behind: true });
  pen.arrowHead(object.x, trackY, 0, towardTrack, 8, 4);
  pen.text(object.x + 18, object.y - 8, 'DATZD', 13, { bold: true });
  pen.text(object.x + 18, object.y + 8, context.kp, 12);
}

function iconOf(value: unknown): SignalIcon | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const icon = value as Record<string, unknown>;
  if ((icon.shape === 'triangle' || icon.shape === 'diamond') && (icon.direction === 'left' || icon.direction === 'right') && ['F', 'M', 'M-Nf', 'unknown'].includes(icon.mark as string))
    return { shape: icon.shape, direction: icon.direction, mark: icon.mark as SignalIcon['mark'] };
  return undefined;
}

/** The strokes of a recognised signal: those of its icon, or of the icon its drawn strokes show. */
function recognisedStrokes(symbol: NonNullable<GeoObject['symbol']>) {
  const icon = iconOf(symbol.icon) ?? (Array.isArray(symbol.strokes) ? classifySignalIcon(symbol.strokes.slice(0, MAX_ICON_STROKES)) : undefined);
  return icon ? signalIconStrokes(icon) : [];
}

function drawRecognisedSignal(context: DrawContext) {
  const { object, pen } = context;
  const symbol = object.symbol!;
  const offset = symbol.offsetX === 45 ? 45 : -45;
  const [cx, cy] = [object.x + offset, object.y];
  for (const [x0, y0, x1, y1] of recognisedStrokes(symbol)) pen.line(cx - 22 + x0 * 44, cy - 22 + y0 * 44, cx - 22 + x1 * 44, cy - 22 + y1 * 44, { width: 1.6 });
  pen.line(cx - 22 * Math.sign(offset), cy, object.x, object.y);
  const trackY = trackYAt(context, object.x);
  if (trackY !== undefined) pen.line(object.x, object.y, object.x, trackY, { behind: true });
  const textX = offset > 0 ? object.x + 81 : object.x + 36;
  pen.text(textX + object.dx, object.y + object.dy - 2, object.label.replace(/^Signal /, ''), 15, { bold: true });
  pen.text(textX + object.dx, object.y + object.dy + 14, context.kp, 12);
}

const BOX_FILLS: Readonly<Record<string, string>> = { bsp: '#e1f5fc', dcv: '#fff1dd', centre: '#ffdf9a' };

function drawBox(context: DrawContext) {
  const { object, pen, scale: s, ax, ay, kp } = context;
  const frame = boxSizeOf(object) ?? [0, 0];
  const width = Math.max(98, [...object.label].length * 14 * s * 0.64 + 24, [...kp].length * 12 * s * 0.6 + 24, frame[0]);
  const height = Math.max(kp ? 14 * s + 12 * s + 26 : 14 * s + 24, frame[1]);
  const top = ay - 25;
  const trackY = trackYAt(context, object.x);
  if (trackY !== undefined) pen.line(ax, top + height, ax, trackY, { behind: true, dash: object.kind === 'dcv' });
  pen.rect(ax - width / 2, top, width, height, BOX_FILLS[object.kind] ?? '#f4f7f8');
  pen.text(ax, top + 12 + 14 * s, object.label, 14 * s, { bold: true, anchor: 'middle' });
  pen.text(ax, top + 18 + 26 * s, kp, 12 * s, { anchor: 'middle' });
  if (object.kind === 'signal' && !SPECIALISED_PIPELINES.has(object.evidence[0]?.pipeline ?? '')) {
    const [lx, ly] = [ax, ay - 47];
    pen.circle(lx, ly, 15, '#ffffff');
    pen.line(lx - 10.6, ly - 10.6, lx + 10.6, ly + 10.6);
    pen.line(lx - 10.6, ly + 10.6, lx + 10.6, ly - 10.6);
  }
}

// Bounds -------------------------------------------------------------------------

/** The box a primitive covers, [left, top, right, bottom]; text by its estimated extent. */
export function primitiveExtent(primitive: Primitive): Bounds {
  switch (primitive.type) {
    case 'line':
      return [Math.min(primitive.x, primitive.x2), Math.min(primitive.y, primitive.y2), Math.max(primitive.x, primitive.x2), Math.max(primitive.y, primitive.y2)];
    case 'rect':
      return [primitive.x, primitive.y, primitive.x + primitive.w, primitive.y + primitive.h];
    case 'polygon': {
      const xs = primitive.points.filter((_, index) => index % 2 === 0);
      const ys = primitive.points.filter((_, index) => index % 2 === 1);
      return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
    }
    case 'circle':
      return [primitive.x - primitive.r, primitive.y - primitive.r, primitive.x + primitive.r, primitive.y + primitive.r];
    case 'text': {
      const long = textWidth(primitive.text, primitive.size);
      const start = primitive.anchor === 'middle' ? -long / 2 : 0;
      // Turned a quarter clockwise (90) the text runs down with its glyphs to the right; the other way (−90) up, glyphs to the left.
      if (primitive.rotate === 90) return [primitive.x, primitive.y + start, primitive.x + primitive.size, primitive.y + start + long];
      if (primitive.rotate === -90) return [primitive.x - primitive.size, primitive.y - start - long, primitive.x, primitive.y - start];
      return [primitive.x + start, primitive.y - primitive.size, primitive.x + start + long, primitive.y];
    }
  }
}

/** The extent of all primitives plus 20, or the plan's object bounds when nothing is drawn. */
export function renderBounds(plan: GeoPlan, rendered: readonly RenderedObject[] = renderGeoPlan(plan)): Bounds {
  let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const { primitives } of rendered)
    for (const primitive of primitives) {
      const extent = primitiveExtent(primitive);
      if (extent.some((value) => !Number.isFinite(value))) continue;
      [left, top, right, bottom] = [Math.min(left, extent[0]), Math.min(top, extent[1]), Math.max(right, extent[2]), Math.max(bottom, extent[3])];
    }
  if (left === Infinity) return objectBounds(visibleObjects(plan).map(withFiniteCoordinates));
  return [left - 20, top - 20, right + 20, bottom + 20];
}
