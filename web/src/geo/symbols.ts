// The drawing of catalogue symbols, family by family.

import { chassisScreens, SCREEN_OUTLINES } from '../memos/chassisScreens';
import type { FrameId } from '../memos/signalsData';
import { familyOfShape, isFramedShape, isLineShape, isTrackSideShape, shapeOf } from './catalogue';
import { bridgeRoute } from './geometry';
import { boxSizeOf, optionalColour } from './model';
import type { Pen } from './primitives';
import { trackYAt, type DrawContext } from './drawContext';

/** Symbols drawn the same way when mirrored. */
export const NOT_MIRRORED: ReadonlySet<string> = new Set([
  'pont',
  'destination',
  'batiment-voyageurs',
  'quai',
  'poste',
  'centre-pk',
  'forme-rectangle',
  'forme-carre',
  'forme-cercle',
  'forme-ellipse',
  'forme-triangle',
  'forme-losange',
  'forme-ligne',
  'forme-fleche',
  'forme-texte',
]);

const SHAPE_COLOURS: Readonly<Record<string, string>> = { pancarte: '#f0a020', stm: '#e3170a', cpt: '#6b4fbb', pont: '#8e1b3a' };
const WHITE_INK = new Set(['stm', 'cpt', 'pont']);
const DARK = '#1b2b33';

type SymbolContext = DrawContext & { shape: string; ink: string };

/** The label split at "|" into trimmed, non-empty lines. */
const labelLines = (label: string) =>
  label
    .split('|')
    .map((line) => line.trim())
    .filter((line) => line !== '');

export function drawSymbol(context: DrawContext) {
  const shape = context.object.shape!;
  const colour = optionalColour(context.object.color) ?? SHAPE_COLOURS[shape] ?? (shape.startsWith('epi-') ? '#087eaa' : '#253d48');
  context.pen.color = colour;
  const symbol: SymbolContext = { ...context, shape, ink: WHITE_INK.has(shape) ? '#ffffff' : DARK };
  const family = familyOfShape(shape);
  if (shape === 'pont') drawBridge(symbol);
  else if (shape === 'signal' || shape === 'datzd') drawFramedSignal(symbol);
  else if (shape === 'datzd-dv' || shape === 'datzd-vu') drawDatzdColumns(symbol);
  else if (shape.startsWith('epi-')) drawEpi(symbol);
  else if (isTrackSideShape(shape)) drawTrackPictogram(symbol);
  else if (shape === 'pancarte') drawShield(symbol);
  else if (family === 'Formes') drawForm(symbol);
  else if (shape === 'poste' || shape === 'centre-pk') drawCentre(symbol);
  else if (shape === 'batiment-voyageurs' || shape === 'quai') drawBuilding(symbol);
  else if (PANELS.has(shape)) drawPanel(symbol);
  else if (TRACTION.has(shape)) drawTraction(symbol);
  else if (SCREENS.has(shape)) drawScreen(symbol);
  else if (LABELLED_BOXES[shape]) drawLabelledBox(symbol, LABELLED_BOXES[shape]);
  else if (shapeOf(shape)) drawSign(symbol);
  else drawLabelledBox(symbol, LABELLED_BOXES.box);
}

// Shared pieces --------------------------------------------------------------

type BoxStyle = { fill: string; ink: string; rx: number; size: number; wide?: boolean; dashedStem?: boolean };

/** A box of label lines with its top at `top`, centred on x; enlarged to the frame of framed symbols. */
function labelBox(context: SymbolContext, x: number, top: number, lines: readonly string[], style: BoxStyle) {
  const s = context.scale;
  const size = style.size * s;
  const longest = Math.max(0, ...lines.map((line) => [...line].length));
  let width = Math.max((style.wide ? 40 : 60) * s, longest * size * (style.wide ? 0.7 : 0.64) + 18 * s);
  let height = lines.length * (size + 4) + 12;
  const frame = isFramedShape(context.shape) ? boxSizeOf(context.object) : undefined;
  if (frame) [width, height] = [Math.max(width, frame[0]), Math.max(height, frame[1])];
  context.pen.rect(x - width / 2, top, width, height, style.fill, { rx: style.rx });
  const first = top + (height - lines.length * (size + 4)) / 2 + size;
  lines.forEach((line, index) => context.pen.text(x, first + index * (size + 4), line, size, { anchor: 'middle', bold: index === 0, color: style.ink }));
  return { width, height };
}

/** A line behind the symbol from its edge facing the track to the track, when it has one. */
function stem(context: SymbolContext, x: number, top: number, bottom: number, dash = false) {
  const trackY = trackYAt(context, x);
  if (trackY === undefined) return;
  const edge = trackY >= bottom ? bottom : trackY <= top ? top : undefined;
  if (edge !== undefined) context.pen.line(x, edge, x, trackY, { behind: true, dash, color: context.pen.color });
}

/** The mounting of a pictogram signal: a mast, or a gantry ending 28 beyond the track with its black squares. */
function mount(context: SymbolContext, x: number, top: number, bottom: number) {
  const trackY = trackYAt(context, x) ?? bottom + 40;
  const s = context.scale;
  const below = trackY >= bottom;
  const edge = below ? bottom : top;
  const { mount: kind } = context.object;
  if (kind === 'potence' || kind === 'portique') {
    const end = trackY + (below ? 28 * s : -28 * s);
    context.pen.line(x, edge, x, end, { width: 3, behind: true });
    context.pen.rect(x - 5 * s, end - 5 * s, 10 * s, 10 * s, '#111111', { rx: 0, color: '#111111' });
    if (kind === 'portique') context.pen.rect(x - 5 * s, edge - (below ? 0 : 10 * s), 10 * s, 10 * s, '#111111', { rx: 0, color: '#111111' });
  } else context.pen.line(x, edge, x, trackY, { width: 1, behind: true });
}

/** The kilometre point written beside a pictogram, or nothing. */
const kilometreBelow = (context: SymbolContext, x: number, y: number) => context.pen.text(x, y, context.kp, 12 * context.scale, { anchor: 'middle', color: DARK });

// DCV ---------------------------------------------------------------------------

function drawBridge(context: SymbolContext) {
  const { object, pen } = context;
  const lines = labelLines(object.label);
  const style: BoxStyle = { fill: pen.color, ink: context.ink, rx: 4, size: 13 };
  const content = [lines.length ? lines.join(' ') : 'DCV', ...(context.kp ? [context.kp] : [])];
  const first = labelBox(context, object.x, object.y - 18, content, style);
  labelBox(context, object.x2, object.y2 - 18, content, style);
  const route = bridgeRoute(object);
  const points: [number, number][] = [[route[0], object.y - 18 + first.height]];
  for (let index = 1; index < route.length; index += 2) {
    points.push([route[index - 1], route[index]], [route[index + 1], route[index]]);
  }
  points.push([route[route.length - 1], object.y2 - 18]);
  for (let index = 1; index < points.length; index += 1) pen.line(...points[index - 1], ...points[index], { width: 1.6, dash: true });
}

// Framed signals ------------------------------------------------------------------

function drawFramedSignal(context: SymbolContext) {
  const { object, pen, ax, ay, shape } = context;
  const s = context.scale;
  const lines = labelLines(object.label);
  const name = labelBox(context, ax, ay - 25, lines.length ? lines : [shape === 'signal' ? 'Signal' : 'DATZD'], { fill: '#ffffff', ink: DARK, rx: 4, size: 14 });
  const kpTop = ay - 25 + name.height;
  const kp = labelBox({ ...context, shape: 'kp' }, ax, kpTop, [context.kp || 'PK ?'], { fill: '#ffffff', ink: DARK, rx: 4, size: 12 });
  const top = ay - 25;
  if (shape === 'signal') {
    const ly = top - 22 * s;
    pen.circle(ax, ly, 15 * s, '#ffffff');
    pen.line(ax - 10.6 * s, ly - 10.6 * s, ax + 10.6 * s, ly + 10.6 * s);
    pen.line(ax - 10.6 * s, ly + 10.6 * s, ax + 10.6 * s, ly - 10.6 * s);
  } else {
    pen.line(ax, top, ax, top - 8 * s);
    pen.circle(ax, top - 20 * s, 11 * s, '#d8402e');
    pen.circle(ax, top - 44 * s, 11 * s, '#3b9b35');
  }
  stem(context, ax, top, kpTop + kp.height);
}

function drawDatzdColumns(context: SymbolContext) {
  const { object, pen, ax, ay, shape } = context;
  const s = context.scale;
  const r = 7 * s;
  const sides = shape === 'datzd-dv' ? [['#d8402e', '#3b9b35'], ['#d8402e', '#3b9b35']] : [['#3b9b35'], ['#d8402e']];
  const trackY = trackYAt(context, ax) ?? ay + 40;
  const span = [trackY - 50 * s, trackY + 100 * s];
  sides.forEach((lamps, index) => {
    const y0 = span[index];
    lamps.forEach((colour, lamp) => pen.circle(ax, y0 - lamp * (2 * r + 2) * (index === 0 ? 1 : -1), r, colour));
    const towards = index === 0 ? 1 : -1;
    pen.line(ax, y0 + r * towards, ax, y0 + 24 * s * towards);
    pen.arrowHead(ax, y0 + r * towards, 0, -towards, 6 * s, 3 * s);
  });
  pen.text(ax + 14 * s, ay, object.label || 'DATZD', 13 * s, { bold: true, color: DARK });
  pen.text(ax + 14 * s, ay + 15 * s, context.kp, 12 * s, { color: DARK });
}

// EPI -----------------------------------------------------------------------------

function drawEpi(context: SymbolContext) {
  const { object, pen, shape } = context;
  const s = context.scale;
  const x = context.ax;
  const y = trackYAt(context, x) ?? object.y;
  const catalogueLabel = shapeOf(shape)?.label ?? '';
  const text = shape === 'epi-chv' ? catalogueLabel : object.label || catalogueLabel;
  const h = 14 * s;
  const w = Math.max(30 * s, [...text].length * 10 * s * 0.62 + 14 * s);
  const both = text.includes('/');
  const [left, right, point] = [x - w / 2, x + w / 2, h / 2];
  const points = [left + (both ? point : 0), y - h / 2, right - point, y - h / 2, right, y, right - point, y + h / 2, left + (both ? point : 0), y + h / 2, ...(both ? [left, y] : [])];
  pen.polygon(points, '#e1f5fc');
  pen.text(x - (both ? 0 : point / 2), y + 3.5 * s, text, 10 * s, { anchor: 'middle', bold: true, color: DARK });
  if (shape === 'epi-chv') {
    pen.line(x + w / 2 - 4 * s, y - h / 2, x + w / 2 - 4 * s, y + h / 2);
    pen.line(x, y - h / 2, x, y - 34 * s);
    pen.text(x, y - 38 * s, object.label || 'Ch.V ..., TVM ...', 11 * s, { anchor: 'middle', color: DARK });
  }
  kilometreBelow(context, x, y + h / 2 + 14 * s);
}

// Balises, information points, detectors ------------------------------------------

function balise(pen: Pen, x: number, y: number, s: number, kind: 'fixed' | 'switchable' | 'weak') {
  const [w, h] = [6 * s, 14 * s];
  pen.rect(x - w / 2, y - h / 2, w, h, kind === 'fixed' ? pen.color : '#ffffff', { rx: 0 });
  if (kind === 'weak') for (let step = 1; step < 4; step += 1) pen.line(x - w / 2, y - h / 2 + (step * h) / 4, x + w / 2, y - h / 2 + ((step - 1) * h) / 4, { width: 0.8 });
}

function arrow(pen: Pen, x: number, y: number, direction: 1 | -1, s: number) {
  pen.line(x, y, x + 30 * s * direction, y, { width: 1.4 });
  pen.arrowHead(x + 30 * s * direction, y, direction, 0, 7 * s, 4 * s);
}

function drawTrackPictogram(context: SymbolContext) {
  const { object, pen, shape } = context;
  const s = context.scale;
  const x = context.ax;
  const y = trackYAt(context, x) ?? object.y;
  const above = y - 16 * s;
  if (shape.startsWith('balise')) {
    balise(pen, x, y, s, shape === 'balise-fixe' || shape.startsWith('balises') ? 'fixed' : shape === 'balise-commutable' ? 'switchable' : 'weak');
    if (shape.startsWith('balises')) {
      balise(pen, x + 10 * s, y, s, 'fixed');
      if (shape === 'balises-uni-d' || shape === 'balises-bi') arrow(pen, x + 18 * s, above, 1, s);
      if (shape === 'balises-uni-g' || shape === 'balises-bi') arrow(pen, x - 8 * s, above, -1, s);
      if (shape === 'balises-uni') {
        arrow(pen, x + 18 * s, above, 1, s);
        arrow(pen, x - 8 * s, above, -1, s);
        pen.text(x + 5 * s, above - 6 * s, 'ou', 9 * s, { anchor: 'middle', color: DARK });
      }
    }
    if (context.mentions && shape !== 'balises-uni') pen.text(x, y + 28 * s, shape === 'balise-fixe' ? 'fixe' : shape === 'balise-commutable' ? 'comm.' : '', 9 * s, { anchor: 'middle', color: DARK });
  } else if (shape.startsWith('point-info')) {
    const h = 12 * s;
    pen.polygon([x - h / 2, y - 2 * s, x + h / 2, y - 2 * s, x, y - 2 * s - h], shape === 'point-info-fixe' ? pen.color : '#ffffff');
  } else if (shape === 'point-comptage') {
    const [w, h] = [16 * s, 10 * s];
    pen.rect(x - w / 2, y - h / 2, w, h, '#ffffff', { rx: 0 });
    pen.line(x - w / 2, y - h / 2, x + w / 2, y + h / 2, { width: 1 });
    pen.line(x - w / 2, y + h / 2, x + w / 2, y - h / 2, { width: 1 });
  } else {
    const bars = shape === 'detecteur-double' ? [-4 * s, 4 * s] : [0];
    for (const offset of bars) {
      pen.line(x + offset, y - 10 * s, x + offset, y + 10 * s, { width: 3 });
      pen.circle(x + offset, y - 10 * s, 2 * s, pen.color);
      pen.circle(x + offset, y + 10 * s, 2 * s, pen.color);
    }
    if (shape === 'detecteur-gd' || shape === 'detecteur-oriente') arrow(pen, x + 6 * s, above, 1, s);
    if (shape === 'detecteur-dg') arrow(pen, x - 6 * s, above, -1, s);
    if (shape === 'detecteur-2s') {
      arrow(pen, x + 6 * s, above, 1, s);
      arrow(pen, x - 6 * s, above, -1, s);
    }
    if (shape === 'pedale-electronique') pen.text(x + 8 * s, y - 4 * s, 'E', 10 * s, { bold: true, color: DARK });
  }
  const defaultLabel = shapeOf(shape)?.label;
  if (shape === 'point-comptage' || (object.label !== defaultLabel && object.label !== '')) pen.text(x, y - 28 * s, object.label, 12 * s, { anchor: 'middle', bold: true, color: DARK });
  kilometreBelow(context, x, y + 20 * s + 12 * s);
}

// Orange ATC shield -------------------------------------------------------------------

function drawShield(context: SymbolContext) {
  const { object, pen, ax, ay } = context;
  const s = context.scale;
  const lines = [...labelLines(object.label), ...(context.kp ? [context.kp] : [])];
  const size = 13 * s;
  const width = Math.max(60 * s, Math.max(0, ...lines.map((line) => [...line].length)) * size * 0.64 + 18 * s);
  const height = lines.length * (size + 4) + 12;
  const top = ay - 25;
  const [left, right, bottom] = [ax - width / 2, ax + width / 2, top + height];
  pen.polygon([left, top, right, top, right, bottom, ax, bottom + 14 * s, left, bottom], pen.color);
  lines.forEach((line, index) => pen.text(ax, top + 6 + size + index * (size + 4), line, size, { anchor: 'middle', bold: index === 0, color: '#3a2400' }));
  stem(context, ax, top, bottom + 14 * s);
}

// Forms --------------------------------------------------------------------------------

function drawForm(context: SymbolContext) {
  const { object, pen, shape } = context;
  const s = context.scale;
  const strokeWidth = [1, 3, 5].includes(object.strokeWidth as number) ? (object.strokeWidth as number) : 1.6;
  const fill = optionalColour(object.fill) ?? 'none';
  const showLabel = shape === 'forme-texte' || object.label !== shapeOf(shape)?.label;
  if (isLineShape(shape)) {
    pen.line(object.x, object.y, object.x2, object.y2, { width: strokeWidth, dash: object.dash === true });
    if (shape === 'forme-fleche') {
      const length = Math.hypot(object.x2 - object.x, object.y2 - object.y) || 1;
      const head = 10 + 2 * strokeWidth;
      pen.arrowHead(object.x2, object.y2, (object.x2 - object.x) / length, (object.y2 - object.y) / length, head, head / 2, { width: strokeWidth });
    }
    if (showLabel) writeLines(context, (object.x + object.x2) / 2, (object.y + object.y2) / 2 - 8, 13 * s);
    return;
  }
  if (shape === 'forme-texte') {
    writeLines(context, context.ax, context.ay, 13 * s, object.label.trim() === '' ? ['Texte'] : undefined);
    return;
  }
  const wide = shape === 'forme-rectangle' || shape === 'forme-ellipse';
  let [w, h] = boxSizeOf(object) ?? (wide ? [160, 100] : [100, 100]);
  if (shape === 'forme-carre' || shape === 'forme-cercle') w = h = Math.max(w, h);
  const [cx, cy] = [context.ax, context.ay];
  const options = { width: strokeWidth };
  if (shape === 'forme-rectangle' || shape === 'forme-carre') pen.rect(cx - w / 2, cy - h / 2, w, h, fill, { ...options, rx: 0, dash: object.dash === true });
  else if (shape === 'forme-cercle' || shape === 'forme-ellipse')
    pen.polygon(
      Array.from({ length: 48 }, (_, index) => [cx + (w / 2) * Math.cos((index * Math.PI) / 24), cy + (h / 2) * Math.sin((index * Math.PI) / 24)]).flat(),
      fill,
      options,
    );
  else if (shape === 'forme-triangle') pen.polygon([cx, cy - h / 2, cx + w / 2, cy + h / 2, cx - w / 2, cy + h / 2], fill, options);
  else pen.polygon([cx, cy - h / 2, cx + w / 2, cy, cx, cy + h / 2, cx - w / 2, cy], fill, options);
  if (showLabel) writeLines(context, cx, cy, 13 * s);
}

function writeLines(context: SymbolContext, x: number, y: number, size: number, lines = labelLines(context.object.label)) {
  const first = y - ((lines.length - 1) * (size + 4)) / 2 + size / 3;
  lines.forEach((line, index) => context.pen.text(x, first + index * (size + 4), line, size, { anchor: 'middle', color: optionalColour(context.object.color) ?? DARK }));
}

// Signal boxes and centres -------------------------------------------------------------

function drawCentre(context: SymbolContext) {
  const { object, pen, ax, ay, shape } = context;
  const s = context.scale;
  const poste = shape === 'poste';
  const [main, light, dark] = poste ? ['#0f6e56', '#e1f5ee', '#04342c'] : ['#ba7517', '#faeeda', '#412402'];
  const name = object.label || (shapeOf(shape)?.label ?? '');
  const frame = boxSizeOf(object);
  const width = Math.max(frame?.[0] ?? 0, 150 * s, 11 * s * [...name].length + 40 * s);
  const height = Math.max(frame?.[1] ?? 0, 70 * s);
  const header = 18 * s;
  const [left, top] = [ax - width / 2, ay - height / 2];
  if (poste) pen.rect(left, top, width, height, '#ffffff', { rx: 4, color: main, width: 1.6 });
  else pen.polygon([left, top + header, ax, top - 14 * s, left + width, top + header, left + width, top + height, left, top + height], '#ffffff', { color: main, width: 1.6 });
  pen.rect(left, top, width, header, main, { rx: poste ? 4 : 0, color: main });
  pen.text(left + 8 * s, top + 13 * s, poste ? 'POSTE' : 'CENTRE', 11 * s, { bold: true, color: '#ffffff' });
  if (poste) {
    const badge = ['PRS', 'PAI', 'SEI', 'CAI'].includes(object.posteType as string) ? (object.posteType as string) : 'SEI';
    pen.rect(left + width - 44 * s, top + 3 * s, 38 * s, header - 6 * s, light, { rx: 3, color: light });
    pen.text(left + width - 25 * s, top + 12.5 * s, badge, 9 * s, { bold: true, anchor: 'middle', color: dark });
  }
  pen.text(ax, top + header + 20 * s, name, 14 * s, { bold: true, anchor: 'middle', color: dark });
  pen.text(ax, top + header + 38 * s, context.kp ? `PK ${context.kp}` : 'PK à renseigner', 11 * s, { anchor: 'middle', color: dark });
}

function drawBuilding(context: SymbolContext) {
  const { object, pen, ax, ay, shape } = context;
  const s = context.scale;
  if (shape === 'batiment-voyageurs') {
    const [w, h] = boxSizeOf(object) ?? [140 * s, 60 * s];
    const [left, top] = [ax - w / 2, ay - h / 2];
    pen.rect(left, top, w, h, '#ffffff', { rx: 0 });
    for (let offset = 6; offset < w + h; offset += 6) {
      const [x0, y0] = offset <= h ? [left, top + offset] : [left + offset - h, top + h];
      const [x1, y1] = offset <= w ? [left + offset, top] : [left + w, top + offset - w];
      pen.line(x0, y0, x1, y1, { width: 0.5, color: '#9aa8ae' });
    }
    labelBox(context, ax, ay - 12 * s, labelLines(object.label).length ? labelLines(object.label) : ['BV'], { fill: '#ffffff', ink: DARK, rx: 2, size: 12 });
    return;
  }
  const [w, h] = boxSizeOf(object) ?? [220, 16];
  const [left, top] = [ax - w / 2, ay - h / 2];
  pen.rect(left, top, w, h, '#ffffff', { rx: 0 });
  const dots = Math.min(900, Math.floor((w * h) / 45));
  for (let index = 0; index < dots; index += 1) pen.circle(left + ((index * 0.618034) % 1) * w, top + ((index * 0.754877) % 1) * h, 0.8, pen.color);
  pen.text(ax, top - 6, object.label, 12 * s, { anchor: 'middle', bold: true, color: DARK });
}

// Signs on a mast ---------------------------------------------------------------------------

/** The pictogram of a speed, works, panel, LGV or ERTMS sign: outline and what it carries. */
const SIGN_OUTLINES: Readonly<Record<string, 'square' | 'diamond' | 'circle' | 'panel' | 'triangle'>> = {
  'tivd-fixe': 'panel',
  'tivd-refl': 'panel',
  'tivd-2': 'panel',
  'tivd-croco-fixe': 'panel',
  'tivd-croco-refl': 'panel',
  'tivd-mobile-elec': 'diamond',
  'tivd-mobile-elec-v': 'diamond',
  'tivd-mobile-meca': 'diamond',
  'tivd-mobile-meca-v': 'diamond',
  'tivd-lumineux': 'square',
  'tiv-rappel-plan': 'square',
  chevron: 'triangle',
  'pancarte-z': 'square',
  'pancarte-r': 'square',
  'tiv-special': 'panel',
  'vitesse-deux-sens': 'panel',
  'ltv-distance': 'diamond',
  'ltv-execution': 'square',
  'ltv-disque-jaune': 'circle',
  'ltv-fin': 'square',
  'ltv-p': 'square',
  'ltv-proximite': 'square',
  'ltv-approche': 'square',
  'ltv-fleche': 'panel',
  'repere-f': 'square',
  'repere-nf': 'square',
  'repere-nf-m': 'square',
  'repere-f-jaune': 'square',
  'jalon-manoeuvre': 'panel',
  'jalon-bleu': 'panel',
  'cab-distance': 'panel',
  'cab-rappel': 'panel',
  'cab-sortie': 'panel',
  'transition-tvm': 'panel',
  'transition-cabine': 'panel',
  'pancarte-tgv': 'panel',
  'repere-etcs': 'square',
  'groupement-reperes': 'panel',
  'groupement-etcs-cible': 'panel',
  'pancarte-c': 'square',
  'tableau-texte': 'panel',
  'groupement-tableau-c': 'panel',
  'bimode-vers': 'panel',
  bimode: 'panel',
  tension: 'panel',
  rev: 'square',
  'gabarit-reduit': 'panel',
  'pancarte-chantier': 'panel',
  tidd: 'panel',
  'tableau-g': 'square',
  'tableau-d': 'square',
  'tableau-givre': 'panel',
  'avis-nouveau': 'panel',
  'avis-hors-service': 'panel',
  'avis-suppression': 'panel',
};
const SIGN_FILLS: Readonly<Record<string, string>> = { 'ltv-disque-jaune': '#f2c230', 'repere-f-jaune': '#f2c230', 'jalon-bleu': '#2f6fd0', 'ltv-fin': '#ffffff' };
const TURNED = new Set(['avis-nouveau', 'tableau-texte', 'groupement-tableau-c']);
const MENTIONS: Readonly<Record<string, string>> = { 'tivd-fixe': 'fixe', 'tivd-refl': 'réfl.', 'tivd-croco-fixe': 'fixe', 'tivd-croco-refl': 'réfl.', 'tivd-mobile-elec': 'élec.', 'tivd-mobile-meca': 'méca.' };

function drawSign(context: SymbolContext) {
  const { object, pen, ax, ay, shape } = context;
  const s = context.scale;
  const size = 26 * s;
  const lines = labelLines(object.label);
  const text = lines.length ? lines : [shapeOf(shape)?.label ?? ''];
  const outline = SIGN_OUTLINES[shape] ?? 'square';
  const turned = TURNED.has(shape);
  const longest = Math.max(...text.map((line) => [...line].length));
  const stretches = outline === 'panel' || outline === 'square';
  // Diamonds, discs and triangles keep their size: their text shrinks to fit.
  const textSize = stretches ? (text.length > 1 ? 10 : 12) * s : Math.min(12 * s, (size * 0.7) / Math.max(1, longest * 0.62));
  const along = longest * textSize * 0.62 + 10 * s;
  const across = text.length * (textSize + 2) + 6 * s;
  const [width, height] = !stretches ? [size, size] : turned ? [Math.max(size, across), Math.max(size, along)] : [Math.max(size, along), Math.max(size, across)];
  const [left, top] = [ax - width / 2, ay - height / 2];
  const fill = SIGN_FILLS[shape] ?? '#ffffff';
  if (outline === 'diamond') pen.polygon([ax, top, ax + width / 2, ay, ax, top + height, ax - width / 2, ay], fill);
  else if (outline === 'circle') pen.circle(ax, ay, size / 2, fill);
  else if (outline === 'triangle') pen.polygon([left, top, left + width, top, ax, top + height], fill);
  else pen.rect(left, top, width, height, fill, { rx: outline === 'panel' ? 2 : 0 });
  if (object.lit === true) pen.rect(left - 4 * s, top - 4 * s, width + 8 * s, height + 8 * s, 'none', { rx: 0, color: '#111111', width: 3 });
  text.forEach((line, index) => {
    const offset = (index - (text.length - 1) / 2) * (textSize + 2);
    // Turned a quarter clockwise the glyphs stand to the right of the baseline: it goes left of the line's middle.
    if (turned) pen.text(ax + offset - textSize / 3, ay, line, textSize, { anchor: 'middle', bold: true, rotate: 90, color: DARK });
    else pen.text(ax, ay + offset + textSize / 3, line, textSize, { anchor: 'middle', bold: true, color: DARK });
  });
  if (context.mentions && MENTIONS[shape]) pen.text(ax + width / 2 + 4 * s, ay, MENTIONS[shape], 9 * s, { color: DARK });
  pen.text(ax + width / 2 + 6 * s, ay + height / 2 + 12 * s, context.kp, 11 * s, { color: DARK });
  mount(context, ax, top, top + height);
}

// Panels ------------------------------------------------------------------------------------

const PANELS = new Set(['panneau-signal', 'panneau-bas', 'panneau-plaque', 'guidon']);
const PANEL_ORDER = ['SLD', 'C', 'Cv', 'S', '(S)', '(M)', 'M', 'RR', '(RR)', 'A', 'R', '(A)', '(R)', '(V)', 'VL', 'D'];

/** Abbreviations sorted in panel order, unknown ones last; on a plate "D" comes first. */
export function panelAbbreviations(label: string, plate = false): string[] {
  const rank = (abbreviation: string) => (plate && abbreviation === 'D' ? -1 : PANEL_ORDER.includes(abbreviation) ? PANEL_ORDER.indexOf(abbreviation) : PANEL_ORDER.length);
  return labelLines(label)
    .flatMap((line) => line.split(/\s+/))
    .filter((part) => part !== '')
    .map((part, index) => ({ part, index }))
    .sort((a, b) => rank(a.part) - rank(b.part) || a.index - b.index)
    .map(({ part }) => part);
}

function drawPanel(context: SymbolContext) {
  const { object, pen, ax, ay, shape } = context;
  const s = context.scale;
  if (shape === 'guidon') {
    pen.rect(ax - 13 * s, ay - 3 * s, 26 * s, 6 * s, '#111111', { rx: 0, color: '#111111' });
    pen.text(ax, ay - 8 * s, object.label, 12 * s, { anchor: 'middle', bold: true, color: DARK });
    mount(context, ax, ay - 3 * s, ay + 3 * s);
    return;
  }
  const cells = panelAbbreviations(object.label, shape === 'panneau-plaque');
  const cell = 18 * s;
  if (shape === 'panneau-plaque' && cells.length <= 3) {
    const r = Math.max(16 * s, cells.length * 8 * s);
    pen.circle(ax, ay, r, '#ffffff');
    cells.forEach((text, index) => pen.text(ax + (index - (cells.length - 1) / 2) * 12 * s + 4 * s, ay, text, 10 * s, { anchor: 'middle', bold: true, rotate: 90, color: DARK }));
    mount(context, ax, ay - r, ay + r);
  } else if (shape === 'panneau-plaque') {
    const height = cells.length * 12 * s + 8 * s;
    pen.rect(ax - 16 * s, ay - height / 2, 32 * s, height, '#ffffff', { rx: 2 });
    cells.forEach((text, index) => pen.text(ax, ay - height / 2 + 14 * s + index * 12 * s, text, 10 * s, { anchor: 'middle', bold: true, color: DARK }));
    pen.arrowHead(ax + 28 * s, ay, 1, 0, 8 * s, 4 * s);
    pen.line(ax + 18 * s, ay, ax + 28 * s, ay);
    mount(context, ax, ay - height / 2, ay + height / 2);
  } else {
    const width = Math.max(1, cells.length) * cell;
    const [left, top] = [ax - width / 2, ay - cell];
    pen.rect(left, top, width, 2 * cell, '#111111', { rx: 2, color: '#111111' });
    cells.forEach((text, index) => {
      const cx = left + cell / 2 + index * cell;
      if (shape === 'panneau-bas' && index > 0) pen.line(left + index * cell, top, left + index * cell, top + 2 * cell, { color: '#ffffff', width: 1 });
      if (text === 'SLD') pen.rect(cx - 3 * s, top + 4 * s, 6 * s, 2 * cell - 8 * s, '#ffffff', { rx: 0, color: '#ffffff' });
      else {
        if (text.startsWith('(')) pen.circle(cx, ay, cell / 2 - 1, 'none', { color: '#ffffff', width: 1 });
        pen.text(cx + 3.5 * s, ay, text.replace(/[()]/g, ''), 10 * s, { anchor: 'middle', bold: true, rotate: 90, color: '#ffffff' });
      }
    });
    mount(context, ax, top, top + 2 * cell);
  }
}

// Traction signs ------------------------------------------------------------------------------

const TRACTION = new Set(['cc-execution', 'cc-fin', 'bp-distance', 'bp-execution', 'bp-fin', 'fin-catenaire']);

function drawTraction(context: SymbolContext) {
  const { object, pen, ax, ay, shape } = context;
  const s = context.scale;
  const h = 26 * s;
  const w = shape === 'bp-distance' || shape === 'bp-fin' ? h * 1.3 : h;
  const top = ay - h / 2;
  labelBox(context, ax, top - 6 * s - (labelLines(object.label).length * (14 * s + 4) + 12), labelLines(object.label).length ? labelLines(object.label) : [shapeOf(shape)?.label ?? ''], { fill: '#ffffff', ink: DARK, rx: 2, size: 12 });
  pen.rect(ax - w / 2, top, w, h, '#111111', { rx: 0, color: '#111111' });
  if (shape.startsWith('cc')) {
    pen.rect(ax - w / 2 + 4 * s, top + 4 * s, w - 8 * s, h - 8 * s, '#ffffff', { rx: 0, color: '#ffffff' });
    pen.line(ax - w / 2 + 6 * s, top + h - 6 * s, ax + w / 2 - 6 * s, top + 6 * s, { color: '#111111', width: 2.5 });
  } else if (shape.startsWith('bp')) {
    pen.line(ax - w / 2 + 5 * s, ay + 4 * s, ax + w / 2 - 5 * s, ay + 4 * s, { color: '#ffffff', width: 3 });
    if (shape !== 'bp-fin') pen.line(ax - w / 2 + 5 * s, ay - 5 * s, ax + w / 2 - 5 * s, ay - 5 * s, { color: '#ffffff', width: 3 });
  } else {
    pen.line(ax - w / 2 + 5 * s, ay, ax + w / 2 - 5 * s, ay, { color: '#ffffff', width: 3 });
    pen.line(ax, top + 5 * s, ax, top + h - 5 * s, { color: '#ffffff', width: 3 });
  }
  if (object.lit === true) pen.rect(ax - w / 2 - 4 * s, top - 4 * s, w + 8 * s, h + 8 * s, 'none', { rx: 0, color: '#111111', width: 3 });
  pen.text(ax + w / 2 + 6 * s, ay + h / 2 + 12 * s, context.kp, 11 * s, { color: DARK });
  if (shape === 'fin-catenaire') stem(context, ax, top, top + h);
  else mount(context, ax, top, top + h);
}

// Light-signal screens, disc, boards and TIV --------------------------------------------------------

const SCREENS = new Set(['chassis-A', 'chassis-C', 'chassis-F', 'chassis-H', 'chassis-ID', 'chassis-R', 'chassis-K', 'disque', 'tableau-P', 'tableau-ZR', 'tableau-km', 'tiv-distance', 'tiv-rappel']);
const LAMP_COLOURS: Readonly<Record<string, string>> = { red: '#e53b2c', yellow: '#f2c230', green: '#2fa84f', white: '#f4f6f7', violet: '#8e5bd8', cache: '#4b5a61' };
const SCREEN_DARK = '#22313a';

function screenExtent(frame: FrameId): [number, number, number, number] {
  let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const outline of SCREEN_OUTLINES[frame]) {
    const [x0, y0, x1, y1] = outline.length === 3 ? [outline[0] - outline[2], outline[1] - outline[2], outline[0] + outline[2], outline[1] + outline[2]] : [outline[0], outline[1], outline[0] + outline[2], outline[1] + outline[3]];
    [left, top, right, bottom] = [Math.min(left, x0), Math.min(top, y0), Math.max(right, x1), Math.max(bottom, y1)];
  }
  return [left, top, right, bottom];
}

function drawScreen(context: SymbolContext) {
  const { object, pen, ax, ay, shape } = context;
  const s = context.scale;
  const withName = shape.startsWith('chassis') || shape === 'disque';
  const lines = labelLines(object.label);
  const style: BoxStyle = { fill: '#ffffff', ink: DARK, rx: 3, size: 12 };
  let top = ay - 25;
  const boxTop = top;
  if (withName) top += labelBox(context, ax, top, lines.length ? lines : [shapeOf(shape)?.label ?? ''], style).height;
  const kp = labelBox({ ...context, shape: 'kp' }, ax, top, [context.kp || 'PK ?'], { ...style, size: 11 });
  const bottom = top + kp.height;
  let pictogramTop: number;
  if (shape.startsWith('chassis')) {
    const frame = shape.slice('chassis-'.length) as FrameId;
    const k = 0.32 * s;
    const [left, extentTop, right, extentBottom] = screenExtent(frame);
    const ox = ax - ((left + right) / 2) * k;
    const oy = boxTop - 6 - extentBottom * k;
    for (const outline of SCREEN_OUTLINES[frame]) {
      if (outline.length === 3) pen.circle(ox + outline[0] * k, oy + outline[1] * k, outline[2] * k, SCREEN_DARK, { color: SCREEN_DARK });
      else pen.rect(ox + outline[0] * k, oy + outline[1] * k, outline[2] * k, outline[3] * k, SCREEN_DARK, { rx: outline[4] * k, color: SCREEN_DARK });
    }
    for (const lamp of chassisScreens[frame]) pen.circle(ox + lamp.x * k, oy + lamp.y * k, 14 * k, LAMP_COLOURS[lamp.options[0]] ?? LAMP_COLOURS.cache, { color: SCREEN_DARK, width: 0.6 });
    pictogramTop = oy + extentTop * k;
  } else {
    const size = 34 * s;
    const cy = boxTop - 6 - size / 2;
    pictogramTop = cy - size / 2;
    const letters = lines.length ? lines : labelLines(shapeOf(shape)?.label ?? '');
    if (shape === 'disque') {
      pen.circle(ax, cy, size / 2, SCREEN_DARK, { color: SCREEN_DARK });
      pen.circle(ax - 7 * s, cy, 5 * s, LAMP_COLOURS.red, { color: SCREEN_DARK });
      pen.circle(ax + 7 * s, cy, 5 * s, LAMP_COLOURS.red, { color: SCREEN_DARK });
    } else if (shape === 'tableau-P' || shape === 'tableau-km') {
      pen.rect(ax - size / 2, cy - size / 2, size, size, '#ffffff', { rx: 0 });
      pen.text(ax, cy + 5 * s, shape === 'tableau-P' ? 'P' : 'Km', 14 * s, { anchor: 'middle', bold: true, color: DARK });
    } else if (shape === 'tableau-ZR') {
      const pair = letters.length ? letters : ['Z', 'R'];
      pair.forEach((letter, index) => {
        const y = cy - size / 2 + index * (size / 2 + 2) - (pair.length - 2) * 6;
        pen.rect(ax - size / 4, y, size / 2, size / 2, '#111111', { rx: 0, color: '#111111' });
        pen.text(ax, y + size / 3, letter, 11 * s, { anchor: 'middle', bold: true, color: '#ffffff' });
      });
    } else if (shape === 'tiv-rappel') {
      pen.rect(ax - size / 2, cy - size / 2, size, size, '#111111', { rx: 0, color: '#111111' });
      pen.text(ax, cy + 5 * s, letters[0] ?? '90', 13 * s, { anchor: 'middle', bold: true, color: '#ffffff' });
    } else {
      pen.polygon([ax, cy - size / 2, ax + size / 2, cy, ax, cy + size / 2, ax - size / 2, cy], '#ffffff');
      pen.text(ax, cy + 4.5 * s, letters[0] ?? '90', 12 * s, { anchor: 'middle', bold: true, color: DARK });
    }
  }
  stem(context, ax, Math.min(pictogramTop, boxTop), bottom);
}

// Labelled boxes ------------------------------------------------------------------------------------

const LABELLED_BOXES: Readonly<Record<string, BoxStyle & { colourFill?: boolean }>> = {
  stm: { fill: '', colourFill: true, ink: '#ffffff', rx: 2, size: 14, dashedStem: true },
  cpt: { fill: '', colourFill: true, ink: '#ffffff', rx: 2, size: 14 },
  panneau: { fill: '#ffffff', ink: DARK, rx: 0, size: 12, dashedStem: true },
  atr: { fill: '#ffffff', ink: DARK, rx: 18, size: 15 },
  box: { fill: '#f4f7f8', ink: DARK, rx: 5, size: 14 },
  destination: { fill: '#ececec', ink: '#111111', rx: 0, size: 17, wide: true },
};

function drawLabelledBox(context: SymbolContext, style: BoxStyle & { colourFill?: boolean }) {
  const { object, pen, ax, ay } = context;
  const lines = [...labelLines(object.label), ...(context.kp ? [context.kp] : [])];
  const top = ay - 25;
  const { height } = labelBox(context, ax, top, lines.length ? lines : [shapeOf(context.shape)?.label ?? ''], { ...style, fill: style.colourFill ? pen.color : style.fill });
  if (context.shape !== 'destination') stem(context, ax, top, top + height, style.dashedStem === true);
}
