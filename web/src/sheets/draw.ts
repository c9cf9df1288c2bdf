// Paints one page of a sheet model, as changed by a page descriptor, onto the
// current page of a jsPDF document (unit point), the way the workbook prints.

import type { jsPDF } from 'jspdf';
import carlitoBold from '@debian-fonts/crosextra/Carlito-Bold.ttf?url';
import carlitoBoldItalic from '@debian-fonts/crosextra/Carlito-BoldItalic.ttf?url';
import carlitoItalic from '@debian-fonts/crosextra/Carlito-Italic.ttf?url';
import carlitoRegular from '@debian-fonts/crosextra/Carlito-Regular.ttf?url';
import serifBold from '@debian-fonts/liberation2/LiberationSerif-Bold.ttf?url';
import serifBoldItalic from '@debian-fonts/liberation2/LiberationSerif-BoldItalic.ttf?url';
import serifItalic from '@debian-fonts/liberation2/LiberationSerif-Italic.ttf?url';
import serifRegular from '@debian-fonts/liberation2/LiberationSerif-Regular.ttf?url';
import { shownValue } from './format';
import type {
  Area,
  BorderSide,
  CellPoint,
  CellValue,
  ModelSheet,
  PageDescriptor,
  PictureDrawing,
  Run,
  ShapeDrawing,
  SheetModel,
  Style,
} from './model';

/** Excel paper code → portrait [width, height] in points. */
export const PAPER: Record<number, [number, number]> = {
  9: [595.28, 841.89],
  8: [841.89, 1190.55],
  1: [612, 792],
};

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

// ------------------------------------------------------------ references

export function colIndex(letters: string): number {
  let n = 0;
  for (const ch of letters) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n;
}

/** "$B$12" → [12, 2], both 1-based. */
export function cellRef(ref: string): [number, number] {
  const m = /^([A-Z]+)(\d+)$/.exec(String(ref).replace(/\$/g, ''));
  if (!m) throw new Error(`Référence invalide ${ref}`);
  return [Number(m[2]), colIndex(m[1])];
}

function rangeOf(range: string): Area {
  const [a, b = a] = range.split(':');
  const [r1, c1] = cellRef(a);
  const [r2, c2] = cellRef(b);
  return [Math.min(r1, r2), Math.min(c1, c2), Math.max(r1, r2), Math.max(c1, c2)];
}

// ------------------------------------------------------------------ fonts

const FONT_FILES: [string, string, string, string][] = [
  ['Carlito-Regular', 'Carlito', 'normal', carlitoRegular],
  ['Carlito-Bold', 'Carlito', 'bold', carlitoBold],
  ['Carlito-Italic', 'Carlito', 'italic', carlitoItalic],
  ['Carlito-BoldItalic', 'Carlito', 'bolditalic', carlitoBoldItalic],
  ['Liberation-Regular', 'Liberation', 'normal', '/pdfjs/standard_fonts/LiberationSans-Regular.ttf'],
  ['Liberation-Bold', 'Liberation', 'bold', '/pdfjs/standard_fonts/LiberationSans-Bold.ttf'],
  ['Liberation-Italic', 'Liberation', 'italic', '/pdfjs/standard_fonts/LiberationSans-Italic.ttf'],
  ['Liberation-BoldItalic', 'Liberation', 'bolditalic', '/pdfjs/standard_fonts/LiberationSans-BoldItalic.ttf'],
  // Times-like texts (Debian's fonts-liberation2), so that no drawn text is left to a font the PDF does not hold
  ['LiberationSerif-Regular', 'LiberationSerif', 'normal', serifRegular],
  ['LiberationSerif-Bold', 'LiberationSerif', 'bold', serifBold],
  ['LiberationSerif-Italic', 'LiberationSerif', 'italic', serifItalic],
  ['LiberationSerif-BoldItalic', 'LiberationSerif', 'bolditalic', serifBoldItalic],
];

/** A font file fetched from the assets, ready to add to a document. */
export interface FontFile {
  key: string;
  family: string;
  style: string;
  base64: string;
}

let loadedFontFiles: Promise<FontFile[]> | null = null;

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 32768) {
    binary += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + 32768)));
  }
  return btoa(binary);
}

async function fetchFonts(): Promise<FontFile[]> {
  const loaded = await Promise.all(
    FONT_FILES.map(async ([key, family, style, url]) => {
      try {
        const response = await fetch(url);
        if (!response.ok) return null;
        return { key, family, style, base64: toBase64(new Uint8Array(await response.arrayBuffer())) };
      } catch {
        return null;
      }
    }),
  );
  return loaded.filter((f): f is FontFile => f !== null);
}

/** The font files of Carlito, Liberation Sans and Liberation Serif, fetched once; a file that does not load is left out. */
export function fontFiles(): Promise<FontFile[]> {
  loadedFontFiles ??= fetchFonts();
  return loadedFontFiles;
}

/** Adds the font files to the document; the families added. */
export function addFonts(doc: jsPDF, files: readonly FontFile[]): Set<string> {
  const families = new Set<string>();
  for (const file of files) {
    const name = `${file.key}.ttf`;
    doc.addFileToVFS(name, file.base64);
    doc.addFont(name, file.family, file.style);
    families.add(file.family);
  }
  return families;
}

/** Embeds Carlito, Liberation Sans and Liberation Serif into the document; the families embedded. */
export async function registerFonts(doc: jsPDF): Promise<Set<string>> {
  return addFonts(doc, await fontFiles());
}

// Characters the standard (WinAnsi) fonts can show above code 255.
const WIN_ANSI_EXTRAS = '€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ';

interface Face {
  family: string;
  style: string;
  size: number; // drawn size, points
  color: [number, number, number];
  narrow: boolean;
  u: boolean;
  s: boolean;
  va?: 'sup' | 'sub';
}

interface Ctx {
  doc: jsPDF;
  families: Set<string>;
  scale: number;
  fontScale: number;
}

function rgb(hex: string | undefined, fallback = '000000'): [number, number, number] {
  const h = /^[0-9a-fA-F]{6}$/.test(hex ?? '') ? hex! : fallback;
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

function fillColour(fill: Style['fill']): [number, number, number] | null {
  if (!fill) return null;
  if (typeof fill === 'string') return rgb(fill);
  const [a, b] = fill.g.map((c) => rgb(c));
  return [Math.round((a[0] + b[0]) / 2), Math.round((a[1] + b[1]) / 2), Math.round((a[2] + b[2]) / 2)];
}

function replaceChars(text: string): string {
  return text.replace(/☐/g, '□').replace(/[⮽☒☑]/g, 'X');
}

function faceOf(ctx: Ctx, style: Style | undefined, run: Partial<Run>, text: string): Face {
  const font = style?.font ?? {};
  const name = (run.n ?? font.n ?? 'calibri').toLowerCase();
  let family: string;
  if (/times|roman|cambria|georgia/.test(name)) family = ctx.families.has('LiberationSerif') ? 'LiberationSerif' : 'times';
  else if (/calibri|carlito/.test(name) && ctx.families.has('Carlito')) family = 'Carlito';
  else if (ctx.families.has('Liberation')) family = 'Liberation';
  else family = 'helvetica';
  if (family === 'times' && ctx.families.has('Liberation')) {
    for (const ch of text) {
      if (ch.charCodeAt(0) > 255 && !WIN_ANSI_EXTRAS.includes(ch)) {
        family = 'Liberation';
        break;
      }
    }
  }
  const b = run.b ?? font.b ?? false;
  const i = run.i ?? font.i ?? false;
  const va = run.va;
  const size = Math.max((run.sz ?? font.sz ?? 11) * (va ? 0.65 : 1) * ctx.scale * ctx.fontScale, 1);
  return {
    family,
    style: b && i ? 'bolditalic' : b ? 'bold' : i ? 'italic' : 'normal',
    size,
    color: rgb(run.c ?? font.c),
    narrow: /narrow|condensed/.test(name),
    u: run.u ?? font.u ?? false,
    s: run.s ?? font.s ?? false,
    va,
  };
}

function setFace(doc: jsPDF, face: Face, sizeFactor = 1) {
  doc.setFont(face.family, face.style);
  doc.setFontSize(face.size * sizeFactor * (face.narrow ? 0.82 : 1));
  doc.setTextColor(...face.color);
}

function measure(doc: jsPDF, face: Face, text: string): number {
  doc.setFont(face.family, face.style);
  doc.setFontSize(face.size);
  return doc.getTextWidth(text) * (face.narrow ? 0.82 : 1);
}

// ----------------------------------------------------------------- layout

interface Layout {
  sheet: ModelSheet;
  scale: number;
  first: number; // first printed row, 0-based in the area
  last: number;
  colX: number[]; // page x of each column's left edge (length cols + 1)
  rowY: Map<number, number>; // page y of each printed row's top edge, and of last + 1
  ox: number;
  oy: number;
  yOffset: number; // model points above the first printed row
  totalW: number;
  mergeAt: Map<string, Area>; // anchor "r,c" → merge (0-based)
  hidden: Set<string>;
  inMerge: Map<string, Area>;
}

const key = (r: number, c: number) => `${r},${c}`;

function layoutOf(model: SheetModel, desc: PageDescriptor, pageW: number, pageH: number): Layout {
  const sheet = model.sheets.find((s) => s.name === desc.sheet);
  if (!sheet) throw new Error(`Feuille ${desc.sheet} absente du gabarit ${model.source}`);
  const [ar1] = sheet.area;
  const rowsCount = sheet.rows.length;
  const first = Math.max(0, Math.min(rowsCount - 1, (desc.rows?.[0] ?? ar1) - ar1));
  const last = Math.max(first, Math.min(rowsCount - 1, (desc.rows?.[1] ?? ar1 + rowsCount - 1) - ar1));
  const margins = (sheet.page?.margins ?? [18, 18, 18, 18]).map((m) => Math.min(m, 30));
  const [left, top, right] = margins;
  const bottom = margins[3] + (desc.reserveBottom ?? 0);
  const totalW = sheet.cols.reduce((a, b) => a + b, 0);
  let totalH = 0;
  for (let r = first; r <= last; r += 1) totalH += sheet.rows[r];
  const scale = Math.min((pageW - left - right) / (totalW || 1), (pageH - top - bottom) / (totalH || 1));
  const ox = left + (pageW - left - right - totalW * scale) / 2;
  const oy = top;
  const colX = [ox];
  for (const w of sheet.cols) colX.push(colX[colX.length - 1] + w * scale);
  const rowY = new Map<number, number>();
  let y = oy;
  for (let r = first; r <= last; r += 1) {
    rowY.set(r, y);
    y += sheet.rows[r] * scale;
  }
  rowY.set(last + 1, y);
  let yOffset = 0;
  for (let r = 0; r < first; r += 1) yOffset += sheet.rows[r];
  return { sheet, scale, first, last, colX, rowY, ox, oy, yOffset, totalW, ...mergesOf(sheet) };
}

interface Merges {
  mergeAt: Map<string, Area>;
  hidden: Set<string>;
  inMerge: Map<string, Area>;
}

// A worksheet's merges by cell, found once for all its pages.
const sheetMerges = new WeakMap<ModelSheet, Merges>();

function mergesOf(sheet: ModelSheet): Merges {
  const known = sheetMerges.get(sheet);
  if (known) return known;
  const merges: Merges = { mergeAt: new Map(), hidden: new Set(), inMerge: new Map() };
  for (const m of sheet.merges) {
    merges.mergeAt.set(key(m[0], m[1]), m);
    for (let r = m[0]; r <= m[2]; r += 1) {
      for (let c = m[1]; c <= m[3]; c += 1) {
        merges.inMerge.set(key(r, c), m);
        if (r !== m[0] || c !== m[1]) merges.hidden.add(key(r, c));
      }
    }
  }
  sheetMerges.set(sheet, merges);
  return merges;
}

function cellBox(lay: Layout, r: number, c: number): Box | null {
  if (r < lay.first || r > lay.last || c < 0 || c >= lay.sheet.cols.length) return null;
  const y = lay.rowY.get(r)!;
  return { x: lay.colX[c], y, w: lay.colX[c + 1] - lay.colX[c], h: lay.rowY.get(r + 1)! - y };
}

/** The box of a merge, cut to the printed rows; null when it starts outside them. */
function mergeBox(lay: Layout, m: Area): Box | null {
  if (m[0] < lay.first || m[0] > lay.last) return null;
  const bottomRow = Math.min(m[2], lay.last);
  const y = lay.rowY.get(m[0])!;
  const lastCol = Math.min(m[3], lay.sheet.cols.length - 1);
  return { x: lay.colX[m[1]], y, w: lay.colX[lastCol + 1] - lay.colX[m[1]], h: lay.rowY.get(bottomRow + 1)! - y };
}

/** Page rectangles of cell references under the layout of a descriptor. */
export function cellBoxes(model: SheetModel, desc: PageDescriptor, pageW: number, pageH: number, refs: string[]): Box[] {
  const lay = layoutOf(model, desc, pageW, pageH);
  const [ar1, ac1] = lay.sheet.area;
  const out: Box[] = [];
  for (const ref of refs) {
    const [row, col] = cellRef(ref);
    const r = row - ar1;
    const c = col - ac1;
    const merge = lay.inMerge.get(key(r, c));
    const box = merge ? mergeBox(lay, merge) : cellBox(lay, r, c);
    if (box && r >= lay.first && r <= lay.last) out.push(box);
  }
  return out;
}

// ------------------------------------------------------------ descriptor

// a cell's style and value, with its row and column in the area (0-based)
type CellMap = Map<string, [number, CellValue | undefined, number, number]>;

// A worksheet's own cells by "r,c", found once for all its pages.
const sheetCells = new WeakMap<ModelSheet, CellMap>();

function ownCells(sheet: ModelSheet): CellMap {
  let cells = sheetCells.get(sheet);
  if (!cells) {
    cells = new Map();
    for (const entry of sheet.cells) cells.set(key(entry[0], entry[1]), [entry[2], entry[3], entry[0], entry[1]]);
    sheetCells.set(sheet, cells);
  }
  return cells;
}

const derivedStyles = new WeakMap<SheetModel, Map<string, number>>();

function derive(model: SheetModel, cacheKey: string, make: () => Style): number {
  let cache = derivedStyles.get(model);
  if (!cache) {
    cache = new Map();
    derivedStyles.set(model, cache);
  }
  const known = cache.get(cacheKey);
  if (known !== undefined) return known;
  model.styles.push(make());
  const index = model.styles.length - 1;
  cache.set(cacheKey, index);
  return index;
}

function hasBorder(style: Style | undefined): boolean {
  const b = style?.border;
  return !!b && !!(b.l || b.r || b.t || b.b || (b.d && (b.du || b.dd)));
}

function plainStyle(model: SheetModel): number {
  const index = model.styles.findIndex((s) => !hasBorder(s));
  return index < 0 ? 0 : index;
}

function cellsOf(model: SheetModel, lay: Layout, desc: PageDescriptor): CellMap {
  // entries are replaced, never changed, so the sheet's own stay as they are
  const map: CellMap = new Map(ownCells(lay.sheet));
  const [ar1, ac1] = lay.sheet.area;
  const rel = (ref: string): [number, number] => {
    const [r, c] = cellRef(ref);
    return [r - ar1, c - ac1];
  };
  for (const range of desc.clear ?? []) {
    const [r1, c1, r2, c2] = rangeOf(range);
    for (let r = r1; r <= r2; r += 1) {
      for (let c = c1; c <= c2; c += 1) {
        const k = key(r - ar1, c - ac1);
        const cell = map.get(k);
        if (cell) map.set(k, [cell[0], undefined, cell[2], cell[3]]);
      }
    }
  }
  for (const [target, source] of Object.entries(desc.like ?? {})) {
    const from = typeof source === 'string' ? source : source.from;
    const src = map.get(key(...rel(from)));
    if (!src) continue;
    const [tr, tc] = rel(target);
    const k = key(tr, tc);
    const own = map.get(k);
    let style = src[0];
    if (typeof source !== 'string') {
      const ownStyle = own ? model.styles[own[0]] : undefined;
      style = derive(model, `like:${src[0]}:${own?.[0] ?? -1}`, () => {
        const s = model.styles[src[0]];
        const made: Style = { ...s };
        delete made.fill;
        delete made.border;
        if (ownStyle?.fill) made.fill = ownStyle.fill;
        if (ownStyle?.border) made.border = ownStyle.border;
        return made;
      });
    }
    map.set(k, [style, own?.[1], tr, tc]);
  }
  for (const [ref, value] of Object.entries(desc.values ?? {})) {
    const [r, c] = rel(ref);
    const k = key(r, c);
    const own = map.get(k);
    let style = own?.[0];
    if (style === undefined) {
      const merge = lay.inMerge.get(k);
      if (merge) {
        outer: for (let mr = merge[0]; mr <= merge[2]; mr += 1) {
          for (let mc = merge[1]; mc <= merge[3]; mc += 1) {
            const cell = map.get(key(mr, mc));
            if (cell) {
              style = cell[0];
              break outer;
            }
          }
        }
      }
      style ??= plainStyle(model);
    }
    map.set(k, [style, value === '' ? undefined : value, r, c]);
  }
  for (const [ref, colour] of Object.entries(desc.colors ?? {})) {
    const k = key(...rel(ref));
    const cell = map.get(k);
    if (!cell) continue;
    const style = derive(model, `color:${cell[0]}:${colour}`, () => {
      const s = model.styles[cell[0]];
      return { ...s, font: { ...(s.font ?? {}), c: colour } };
    });
    map.set(k, [style, cell[1], cell[2], cell[3]]);
  }
  return map;
}

// ------------------------------------------------------------------ lines

const LINE_WIDTH: Record<string, number> = {
  hair: 0.4, thin: 0.6, dotted: 0.6, dashed: 0.6, dashDot: 0.6, dashDotDot: 0.6, medium: 1.3, mediumDashed: 1.3,
  mediumDashDot: 1.3, mediumDashDotDot: 1.3, slantDashDot: 1.3, thick: 2, double: 0.5,
};
const DASHES: Record<string, number[]> = {
  dotted: [0.6, 1.2], dashed: [3, 1.5], mediumDashed: [4, 2], dashDot: [3, 1.5, 0.6, 1.5], mediumDashDot: [4, 2, 1, 2],
};

// The line state last set by the border pass, so that runs of cells with the
// same sides write it once.
interface Pen {
  style: string;
  colour: string | undefined;
  width: number;
}
const penOf = new WeakMap<jsPDF, Pen>();

function setLine(doc: jsPDF, side: BorderSide, scale: number, colour?: string): number {
  const [style, c] = side;
  const width = (LINE_WIDTH[style] ?? 0.6) * Math.max(scale, 0.6);
  const pen = penOf.get(doc);
  if (pen && pen.style === style && pen.colour === (colour ?? c) && pen.width === width) return width;
  penOf.set(doc, { style, colour: colour ?? c, width });
  const dash = DASHES[style];
  doc.setLineWidth(width);
  doc.setDrawColor(...rgb(colour ?? c));
  doc.setLineDashPattern(dash ?? [], 0);
  doc.setLineCap(!dash && width >= 1 ? 'square' : 'butt');
  return width;
}

function forgetPen(doc: jsPDF) {
  penOf.delete(doc);
}

// Segments already drawn on the page by the border pass: a side shared by two
// cells, or a merge frame over its cells' own sides, is drawn once. Sides are
// told apart by their ends to the hundredth; the page's few coordinates keep
// their written form.
interface DrawnSides {
  seen: Set<string>;
  fixed: Map<number, string>;
}
const drawnSides = new WeakMap<jsPDF, DrawnSides>();

function hundredths(sides: DrawnSides, v: number): string {
  let text = sides.fixed.get(v);
  if (text === undefined) {
    text = v.toFixed(2);
    sides.fixed.set(v, text);
  }
  return text;
}

interface Inward {
  dx: number;
  dy: number;
  name: string;
}
const FROM_LEFT: Inward = { dx: 1, dy: 0, name: '1,0' };
const FROM_RIGHT: Inward = { dx: -1, dy: 0, name: '-1,0' };
const FROM_TOP: Inward = { dx: 0, dy: 1, name: '0,1' };
const FROM_BOTTOM: Inward = { dx: 0, dy: -1, name: '0,-1' };

function drawSide(doc: jsPDF, side: BorderSide, scale: number, x1: number, y1: number, x2: number, y2: number, inward: Inward, colour?: string) {
  const sides = drawnSides.get(doc);
  if (sides) {
    const id = `${side[0]}|${colour ?? side[1]}|${hundredths(sides, x1)},${hundredths(sides, y1)},${hundredths(sides, x2)},${hundredths(sides, y2)}|${inward.name}`;
    if (sides.seen.has(id)) return;
    sides.seen.add(id);
  }
  setLine(doc, side, scale, colour);
  doc.line(x1, y1, x2, y2);
  if (side[0] === 'double') {
    const d = 1.2 * scale;
    doc.line(x1 + inward.dx * d, y1 + inward.dy * d, x2 + inward.dx * d, y2 + inward.dy * d);
  }
}

function frame(doc: jsPDF, style: Style, box: Box, scale: number, sides: { l: boolean; r: boolean; t: boolean; b: boolean }, colour?: string) {
  const b = style.border;
  if (!b) return;
  const { x, y, w, h } = box;
  if (b.l && sides.l) drawSide(doc, b.l, scale, x, y, x, y + h, FROM_LEFT, colour);
  if (b.r && sides.r) drawSide(doc, b.r, scale, x + w, y, x + w, y + h, FROM_RIGHT, colour);
  if (b.t && sides.t) drawSide(doc, b.t, scale, x, y, x + w, y, FROM_TOP, colour);
  if (b.b && sides.b) drawSide(doc, b.b, scale, x, y + h, x + w, y + h, FROM_BOTTOM, colour);
}

// ------------------------------------------------------------------ texts

interface Piece {
  t: string;
  face: Face;
}

function runsOf(shown: string | Run[]): Partial<Run>[] {
  return typeof shown === 'string' ? [{ t: shown }] : shown;
}

function linesOf(ctx: Ctx, style: Style | undefined, runs: Partial<Run>[]): Piece[][] {
  const lines: Piece[][] = [[]];
  for (const run of runs) {
    const text = replaceChars(run.t ?? '');
    const parts = text.split(/\r?\n/);
    parts.forEach((part, i) => {
      if (i > 0) lines.push([]);
      if (part) lines[lines.length - 1].push({ t: part, face: faceOf(ctx, style, run, part) });
    });
  }
  return lines;
}

function sameFace(a: Face, b: Face): boolean {
  return a.family === b.family && a.style === b.style && a.size === b.size && a.color.join() === b.color.join() && a.u === b.u && a.s === b.s && a.va === b.va && a.narrow === b.narrow;
}

function wrapLines(doc: jsPDF, lines: Piece[][], width: number): Piece[][] {
  const out: Piece[][] = [];
  for (const line of lines) {
    let current: Piece[] = [];
    let used = 0;
    const words: Piece[] = [];
    for (const piece of line) {
      for (const word of piece.t.split(/(?<= )/)) if (word) words.push({ t: word, face: piece.face });
    }
    for (const word of words) {
      const w = measure(doc, word.face, word.t.trimEnd());
      if (current.length && used + w > width) {
        out.push(current);
        current = [];
        used = 0;
      }
      const t = current.length ? word.t : word.t.replace(/^ +/, '');
      if (!t) continue;
      const last = current[current.length - 1];
      if (last && sameFace(last.face, word.face)) last.t += t;
      else current.push({ t, face: word.face });
      used += measure(doc, word.face, t);
    }
    out.push(current);
  }
  return out;
}

function lineWidth(doc: jsPDF, line: Piece[]): number {
  return line.reduce((sum, p) => sum + measure(doc, p.face, p.t), 0);
}

function lineSize(line: Piece[], fallback: number): number {
  return line.reduce((max, p) => Math.max(max, p.face.size), 0) || fallback;
}

function drawRotated(ctx: Ctx, style: Style, shown: string | Run[], box: Box) {
  const { doc, scale } = ctx;
  const rot = style.al?.rot ?? 0;
  const angle = rot <= 90 ? rot : -(rot - 90);
  const runs = runsOf(shown);
  const text = replaceChars(runs.map((r) => r.t ?? '').join(''));
  const face = faceOf(ctx, style, runs[0] ?? {}, text);
  const m = 2 * scale;
  let lines = text.split(/\r?\n/);
  if (style.al?.wrap) {
    const limit = box.h - 2 * m;
    lines = lines.flatMap((line) => {
      const out: string[] = [];
      let current = '';
      for (const word of line.split(' ')) {
        const next = current ? `${current} ${word}` : word;
        if (current && measure(doc, face, next) > limit) {
          out.push(current);
          current = word;
        } else current = next;
      }
      out.push(current);
      return out;
    });
  }
  const rad = (angle * Math.PI) / 180;
  const d: [number, number] = [Math.cos(rad), -Math.sin(rad)];
  const n: [number, number] = [Math.sin(rad), Math.cos(rad)];
  const cx = box.x + box.w / 2;
  const cy = box.y + box.h / 2;
  const extent = (Math.abs(d[0]) * box.w) / 2 + (Math.abs(d[1]) * box.h) / 2;
  const pitch = face.size * 1.1;
  const v = style.al?.v ?? 'bottom';
  setFace(doc, face);
  lines.forEach((line, k) => {
    const width = measure(doc, face, line);
    let s = -width / 2;
    if (angle > 0 && v === 'bottom') s = -(extent - m);
    else if (angle > 0 && v === 'top') s = extent - m - width;
    else if (angle < 0 && v === 'top') s = -(extent - m);
    const across = (k - (lines.length - 1) / 2) * pitch + 0.35 * face.size;
    const x = cx + d[0] * s + n[0] * across;
    const y = cy + d[1] * s + n[1] * across;
    setFace(doc, face);
    doc.text(line, x, y, { angle });
  });
}

/** Draws inside the box only: what exceeds it is cut, as the workbook prints it. */
function clipped(doc: jsPDF, box: Box, draw: () => void) {
  doc.saveGraphicsState();
  doc.rect(box.x, box.y, box.w, box.h, null);
  doc.clip();
  doc.discardPath();
  draw();
  doc.restoreGraphicsState();
}

function drawText(ctx: Ctx, style: Style, shown: string | Run[], numeric: boolean, box: Box, spilled: boolean) {
  const al = style.al ?? {};
  if (al.rot && al.rot !== 255) clipped(ctx.doc, box, () => drawRotated(ctx, style, shown, box));
  else drawLines(ctx, style, shown, numeric, box, spilled);
}

function drawLines(ctx: Ctx, style: Style, shown: string | Run[], numeric: boolean, box: Box, spilled: boolean) {
  const { doc, scale } = ctx;
  const al = style.al ?? {};
  const m = 2 * scale;
  const h = al.h ?? (numeric ? 'right' : 'left');
  const centred = h === 'center' || h === 'centerContinuous';
  const g = centred ? Math.max(m, Math.min(4 * scale, 0.15 * box.w)) : Math.max(m, Math.min(6 * scale, 0.25 * box.w));
  let lines = linesOf(ctx, style, runsOf(shown));
  const baseSize = Math.max((style.font?.sz ?? 11) * scale * ctx.fontScale, 1);
  // refilled against the width the lines are placed in, so that no wrapped line is shrunk
  if (al.wrap) lines = wrapLines(doc, lines, box.w - 2 * g);
  const factors = lines.map((line) => {
    const natural = lineWidth(doc, line);
    return (al.shrink || !spilled) && natural > box.w - 2 * g && natural > 0 ? Math.max((box.w - 2 * g) / natural, 0.45) : 1;
  });
  // a wrapped text holding a word wider than its line shrinks as a whole, never line by line
  if (al.wrap) factors.fill(Math.min(...factors));
  const heights = lines.map((line, index) => lineSize(line, baseSize) * (al.wrap ? factors[index] : 1));
  const total = heights.reduce((a, b) => a + b, 0) * 1.18;
  const H = Math.max(...heights);
  const v = al.v ?? 'bottom';
  let ref: number;
  if (v === 'top') ref = box.y + 0.6 * m + 0.85 * H;
  else if (v === 'center' || v === 'justify' || v === 'distributed') ref = box.y + (box.h - total) / 2 + 0.88 * H;
  else ref = box.y + box.h - total + 0.88 * H - 0.5 * m;
  let pen = ref - 0.88 * H;
  const widths = lines.map((line, index) => lineWidth(doc, line) * factors[index]);
  // only a text that exceeds its box is drawn under a clip
  const overflows = total > box.h - m || widths.some((w) => w > box.w - 2 * m);
  const paint = () => lines.forEach((line, index) => {
    const lh = heights[index];
    pen += 0.98 * lh;
    const factor = factors[index];
    const width = widths[index];
    let x: number;
    if (centred) x = box.x + (box.w - width) / 2;
    else if (h === 'right') x = box.x + box.w - g - width;
    else x = box.x + g + (al.ind ?? 0) * 6 * scale;
    for (const piece of line) {
      const face = piece.face;
      const size = face.size * factor;
      const w = measure(doc, face, piece.t) * factor;
      let y = pen;
      if (face.va === 'sub') y += 0.18 * lh;
      else if (face.va === 'sup') y -= 0.33 * lh;
      setFace(doc, face, factor);
      doc.text(piece.t, x, y);
      if (face.s || face.u) {
        doc.setDrawColor(...face.color);
        doc.setLineWidth(Math.max(0.05 * size, 0.3));
        doc.setLineDashPattern([], 0);
        doc.setLineCap('butt');
        if (face.s) {
          const lead = measure(doc, face, piece.t.match(/^ */)![0]) * factor;
          const core = measure(doc, face, piece.t.trim()) * factor;
          if (core > 0) doc.line(x + lead, y - 0.3 * size, x + lead + core, y - 0.3 * size);
        }
        if (face.u) doc.line(x, y + 0.12 * size, x + w, y + 0.12 * size);
      }
      x += w;
    }
    pen += 0.2 * lh;
  });
  if (overflows) clipped(doc, box, paint);
  else paint();
}

function textWidth(ctx: Ctx, style: Style, shown: string | Run[]): number {
  return Math.max(...linesOf(ctx, style, runsOf(shown)).map((line) => lineWidth(ctx.doc, line)));
}

// ----------------------------------------------------------------- shapes

type Pt = [number, number];

function withRotation(doc: jsPDF, box: Box, rot: number | undefined, draw: () => void) {
  if (!rot) {
    draw();
    return;
  }
  const theta = (rot * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const pageH = doc.internal.pageSize.getHeight();
  const px = box.x + box.w / 2;
  const py = pageH - (box.y + box.h / 2);
  // Clockwise on the page: in PDF space (y up) a rotation by -theta about the centre.
  const a = cos;
  const b = -sin;
  const c = sin;
  const d = cos;
  const e = px - a * px - c * py;
  const f = py - b * px - d * py;
  doc.saveGraphicsState();
  const Matrix = (doc as unknown as { Matrix: new (...v: number[]) => unknown }).Matrix;
  doc.setCurrentTransformationMatrix(new Matrix(a, b, c, d, e, f) as never);
  draw();
  doc.restoreGraphicsState();
}

const PRESET_POLYGONS: Record<string, Pt[]> = {
  triangle: [[0.5, 0], [1, 1], [0, 1]],
  rightArrow: [[0, 0.25], [0.6, 0.25], [0.6, 0], [1, 0.5], [0.6, 1], [0.6, 0.75], [0, 0.75]],
  upArrow: [[0.25, 1], [0.25, 0.4], [0, 0.4], [0.5, 0], [1, 0.4], [0.75, 0.4], [0.75, 1]],
  leftRightArrow: [[0, 0.5], [0.15, 0], [0.15, 0.25], [0.85, 0.25], [0.85, 0], [1, 0.5], [0.85, 1], [0.85, 0.75], [0.15, 0.75], [0.15, 1]],
};
PRESET_POLYGONS.leftArrow = PRESET_POLYGONS.rightArrow.map(([x, y]) => [1 - x, y]);
PRESET_POLYGONS.downArrow = PRESET_POLYGONS.upArrow.map(([x, y]) => [x, 1 - y]);

function pathStyle(fill: boolean, stroke: boolean): string | null {
  if (fill && stroke) return 'FD';
  if (fill) return 'F';
  if (stroke) return 'S';
  return null;
}

function polygon(doc: jsPDF, points: Pt[], closed: boolean, style: string | null) {
  if (!style || points.length < 2) return;
  doc.moveTo(points[0][0], points[0][1]);
  for (const p of points.slice(1)) doc.lineTo(p[0], p[1]);
  if (closed) doc.close();
  if (style === 'FD') doc.fillStroke();
  else if (style === 'F') doc.fill();
  else doc.stroke();
}

function arrowHead(doc: jsPDF, tip: Pt, from: Pt, length: number) {
  const angle = Math.atan2(tip[1] - from[1], tip[0] - from[0]);
  const a = angle + Math.PI - 0.45;
  const b = angle + Math.PI + 0.45;
  doc.triangle(tip[0], tip[1], tip[0] + Math.cos(a) * length, tip[1] + Math.sin(a) * length, tip[0] + Math.cos(b) * length, tip[1] + Math.sin(b) * length, 'F');
}

function mixWhite(c: [number, number, number], strength: number): [number, number, number] {
  return c.map((v) => Math.round(v * strength + 255 * (1 - strength))) as [number, number, number];
}

function drawShape(ctx: Ctx, shape: ShapeDrawing, box: Box) {
  const { doc, scale } = ctx;
  const prst = shape.prst ?? 'rect';
  const isLine = prst === 'line' || prst.startsWith('straightConnector') || prst.startsWith('bentConnector') || prst.startsWith('curvedConnector');
  const ln = shape.ln ?? {};
  const outline = !ln.none && (!!ln.c || isLine || !shape.fill);
  const lineColour = rgb(ln.c);
  const width = Math.max((ln.w ?? 0.75) * scale, 0.2);
  const map = ([fx, fy]: Pt): Pt => [box.x + (shape.fh ? 1 - fx : fx) * box.w, box.y + (shape.fv ? 1 - fy : fy) * box.h];
  withRotation(doc, box, shape.rot, () => {
    if (shape.fill) doc.setFillColor(...rgb(shape.fill));
    doc.setDrawColor(...lineColour);
    doc.setLineWidth(width);
    doc.setLineDashPattern(ln.dash ? [3 * scale, 2 * scale] : [], 0);
    doc.setLineCap('butt');
    doc.setLineJoin('miter');
    const style = pathStyle(!!shape.fill && !isLine, outline);
    if (shape.cust) {
      for (const p of shape.cust) {
        const st = pathStyle(p.fill && !!shape.fill, p.stroke && outline);
        if (!st) continue;
        let started = false;
        for (const [cmd, pts] of p.cmds) {
          const q = pts.map(map);
          if (cmd === 'moveTo' && q[0]) {
            doc.moveTo(q[0][0], q[0][1]);
            started = true;
          } else if (cmd === 'lnTo' && q[0]) doc.lineTo(q[0][0], q[0][1]);
          else if (cmd === 'cubicBezTo' && q.length === 3) doc.curveTo(q[0][0], q[0][1], q[1][0], q[1][1], q[2][0], q[2][1]);
          else if (cmd === 'close') doc.close();
        }
        if (!started) continue;
        if (st === 'FD') doc.fillStroke();
        else if (st === 'F') doc.fill();
        else doc.stroke();
      }
    } else if (prst === 'ellipse' || prst === 'flowChartConnector') {
      if (style) doc.ellipse(box.x + box.w / 2, box.y + box.h / 2, box.w / 2, box.h / 2, style);
    } else if (prst === 'line' || prst.startsWith('straightConnector')) {
      const start = map([0, 0]);
      const end = map([1, 1]);
      if (outline) {
        doc.line(start[0], start[1], end[0], end[1]);
        doc.setFillColor(...lineColour);
        const length = Math.max((ln.w ?? 0.75) * 4, 3) * scale;
        if (ln.tail) arrowHead(doc, end, start, length);
        if (ln.head) arrowHead(doc, start, end, length);
      }
    } else if (prst.startsWith('bentConnector')) {
      if (outline) polygon(doc, ([[0, 0], [0.5, 0], [0.5, 1], [1, 1]] as Pt[]).map(map), false, 'S');
    } else if (prst === 'roundRect') {
      const r = 0.16 * Math.min(box.w, box.h);
      if (style) doc.roundedRect(box.x, box.y, box.w, box.h, r, r, style);
    } else if (PRESET_POLYGONS[prst]) {
      polygon(doc, PRESET_POLYGONS[prst].map(map), true, style);
    } else if (prst === 'arc') {
      const pts: Pt[] = [];
      for (let k = 0; k <= 16; k += 1) {
        const a = (k / 16) * (Math.PI / 2);
        pts.push(map([0.5 + 0.5 * Math.sin(a), 0.5 - 0.5 * Math.cos(a)]));
      }
      if (!ln.none) polygon(doc, pts, false, 'S');
    } else if (prst === 'curvedUpArrow' || prst === 'curvedDownArrow') {
      // A vector drawing of the curved arrow: a band along a half ellipse and its head.
      const base = rgb(shape.fill ?? '8064A2');
      doc.setFillColor(...mixWhite(base, 0.6));
      const up = prst === 'curvedUpArrow';
      const pts: Pt[] = [];
      const inner: Pt[] = [];
      const body = 0.2;
      for (let k = 0; k <= 40; k += 1) {
        const a = Math.PI * (k / 40) * 0.8;
        const yOuter = up ? 1 - Math.sin(a) * 0.7 : Math.sin(a) * 0.7;
        pts.push([0.05 + (0.75 * k) / 40, yOuter]);
        inner.push([0.05 + (0.75 * k) / 40, up ? Math.min(1, yOuter + body) : Math.max(0, yOuter - body)]);
      }
      const tip: Pt = [1, up ? 0.2 : 0.8];
      const last = pts[pts.length - 1];
      const head = 0.38 / 2;
      const outlinePts = [...pts, [last[0], last[1] + (up ? -head : head)] as Pt, tip, [last[0], inner[inner.length - 1][1] + (up ? head : -head)] as Pt, ...inner.reverse()];
      doc.setDrawColor(...base);
      polygon(doc, outlinePts.map(map), true, ln.none ? 'F' : 'FD');
    } else if (style) {
      doc.rect(box.x, box.y, box.w, box.h, style);
    }
    if (shape.tx) drawShapeText(ctx, shape, box);
  });
}

function drawShapeText(ctx: Ctx, shape: ShapeDrawing, box: Box) {
  const { doc, scale } = ctx;
  const tx = shape.tx!;
  const ix = 0.6 * (tx.lIns ?? 7.2) * scale;
  const iy = 0.4 * (tx.tIns ?? 3.6) * scale;
  const inner = { x: box.x + ix, y: box.y + iy, w: box.w - 2 * ix, h: box.h - 2 * iy };
  const paragraphs = tx.p.map((p) => {
    const first = p.runs[0];
    const size = (first?.sz ?? p.sz ?? 11) * scale;
    return { p, size, height: 1.2 * size };
  });
  if (tx.vert) {
    const text = tx.p.map((p) => p.runs.map((r) => r.t).join('')).join(' ');
    const first = tx.p[0]?.runs[0] ?? { t: '' };
    const face = faceOf(ctx, undefined, { ...first, sz: first.sz ?? tx.p[0]?.sz }, text);
    const angle = tx.vert === 'vert270' ? 90 : -90;
    const width = measure(doc, face, text);
    const cx = box.x + box.w / 2;
    const cy = box.y + box.h / 2;
    setFace(doc, face);
    if (angle === 90) doc.text(text, cx + 0.35 * face.size, cy + width / 2, { angle });
    else doc.text(text, cx - 0.35 * face.size, cy - width / 2, { angle });
    return;
  }
  const total = paragraphs.reduce((a, p) => a + p.height, 0);
  let y = tx.anchor === 'ctr' ? inner.y + (inner.h - total) / 2 : tx.anchor === 'b' ? inner.y + inner.h - total : inner.y;
  for (const { p, height } of paragraphs) {
    const pieces = p.runs.filter((r) => r.t).map((r) => ({ t: replaceChars(r.t), face: faceOf({ ...ctx, fontScale: 1 }, undefined, { ...r, sz: r.sz ?? p.sz }, r.t) }));
    const width = pieces.reduce((a, piece) => a + measure(doc, piece.face, piece.t), 0);
    let x = p.al === 'ctr' ? inner.x + (inner.w - width) / 2 : p.al === 'r' ? inner.x + inner.w - width : inner.x;
    const baseline = y + height * 0.8;
    for (const piece of pieces) {
      setFace(doc, piece.face);
      doc.text(piece.t, x, baseline);
      x += measure(doc, piece.face, piece.t);
    }
    y += height;
  }
}

// ------------------------------------------------------------------- page

function imageFormat(data: string): 'PNG' | 'JPEG' {
  return data.startsWith('data:image/png') ? 'PNG' : 'JPEG';
}

function pointOf(lay: Layout, point: CellPoint): [number, number] | null {
  const [ar1, ac1] = lay.sheet.area;
  const [row, col] = cellRef(point.ref);
  const r = row - ar1;
  const c = col - ac1;
  if (c < 0 || c >= lay.sheet.cols.length) return null;
  // rows outside the printed band still place points by the model's heights
  let y: number;
  if (lay.rowY.has(r)) y = lay.rowY.get(r)!;
  else {
    let acc = 0;
    for (let k = 0; k < r; k += 1) acc += lay.sheet.rows[k] ?? 0;
    y = lay.oy + (acc - lay.yOffset) * lay.scale;
  }
  const w = lay.colX[c + 1] - lay.colX[c];
  const h = (lay.sheet.rows[r] ?? 0) * lay.scale;
  return [lay.colX[c] + (point.fx ?? 0) * w, y + (point.fy ?? 0) * h];
}

/** Draws the descriptor's page of the model on the document's current page. */
export function drawPage(doc: jsPDF, families: Set<string>, model: SheetModel, desc: PageDescriptor) {
  const pageW = doc.internal.pageSize.getWidth();
  const pageH = doc.internal.pageSize.getHeight();
  const lay = layoutOf(model, desc, pageW, pageH);
  const { sheet, scale } = lay;
  const cells = cellsOf(model, lay, desc);
  const ctx: Ctx = { doc, families, scale, fontScale: 1 };
  const [ar1, ac1] = sheet.area;
  const printed: { r: number; c: number; k: string; style: number; value: CellValue | undefined }[] = [];
  for (const [k, [style, value, r, c]] of cells) {
    if (r >= lay.first && r <= lay.last && c < sheet.cols.length) printed.push({ r, c, k, style, value });
  }
  printed.sort((a, b) => a.r - b.r || a.c - b.c);
  const boxOf = (r: number, c: number): Box | null => {
    const merge = lay.mergeAt.get(key(r, c));
    return merge ? mergeBox(lay, merge) : cellBox(lay, r, c);
  };

  // fills
  for (const e of printed) {
    if (lay.hidden.has(e.k)) continue;
    const colour = fillColour(model.styles[e.style]?.fill);
    const box = colour && boxOf(e.r, e.c);
    if (!colour || !box) continue;
    doc.setFillColor(...colour);
    doc.rect(box.x, box.y, box.w, box.h, 'F');
  }
  const rangeBox = (from: string, to: string): Box | null => {
    const [r1, c1] = cellRef(from);
    const [r2, c2] = cellRef(to);
    const a = cellBox(lay, Math.max(Math.min(r1, r2) - ar1, lay.first), Math.min(c1, c2) - ac1);
    const b = cellBox(lay, Math.min(Math.max(r1, r2) - ar1, lay.last), Math.max(c1, c2) - ac1);
    if (!a || !b) return null;
    return { x: a.x, y: a.y, w: b.x + b.w - a.x, h: b.y + b.h - a.y };
  };
  for (const cross of desc.crosses ?? []) {
    if (!cross.fill) continue;
    const box = rangeBox(cross.from, cross.to);
    if (!box) continue;
    doc.setFillColor(...rgb(cross.fill));
    doc.rect(box.x, box.y, box.w, box.h, 'F');
  }

  // texts
  ctx.fontScale = 0.9;
  const hasValue = (r: number, c: number) => {
    const cell = cells.get(key(r, c));
    return !!cell && cell[1] !== undefined && cell[1] !== '';
  };
  const free = (r: number, c: number) => c >= 0 && c < sheet.cols.length && !hasValue(r, c) && !lay.inMerge.has(key(r, c));
  for (const e of printed) {
    if (lay.hidden.has(e.k) || e.value === undefined) continue;
    const style = model.styles[e.style] ?? {};
    const shown = shownValue(e.value, style);
    if (!shown) continue;
    const plain = typeof shown.value === 'string' ? shown.value : shown.value.map((r) => r.t).join('');
    if (!plain.trim()) continue;
    let box = boxOf(e.r, e.c);
    if (!box) continue;
    let spilled = false;
    const merged = lay.mergeAt.has(e.k);
    if (!merged && !style.al?.wrap && !(style.al?.rot && style.al.rot !== 255)) {
      const h = style.al?.h ?? (shown.numeric ? 'right' : 'left');
      const need = textWidth(ctx, style, shown.value) + 4 * scale;
      if (box.w < need) {
        if (h === 'center' || h === 'centerContinuous') {
          let lo = e.c;
          let hi = e.c;
          while (box.w < need && free(e.r, lo - 1) && free(e.r, hi + 1)) {
            lo -= 1;
            hi += 1;
            box = { ...box, x: lay.colX[lo], w: lay.colX[hi + 1] - lay.colX[lo] };
            spilled = true;
          }
        } else if (h === 'right') {
          let lo = e.c;
          while (box.w < need && free(e.r, lo - 1)) {
            lo -= 1;
            box = { ...box, x: lay.colX[lo], w: lay.colX[e.c + 1] - lay.colX[lo] };
            spilled = true;
          }
        } else {
          let hi = e.c;
          while (box.w < need && free(e.r, hi + 1)) {
            hi += 1;
            box = { ...box, w: lay.colX[hi + 1] - lay.colX[e.c] };
            spilled = true;
          }
        }
      }
    }
    drawText(ctx, style, shown.value, shown.numeric, box, spilled);
  }
  ctx.fontScale = 1;

  // borders
  forgetPen(doc);
  drawnSides.set(doc, { seen: new Set(), fixed: new Map() });
  const plainMerges = new Set((desc.plainMerges ?? []).map((ref) => {
    const [r, c] = cellRef(ref);
    return key(r - ar1, c - ac1);
  }));
  for (const e of printed) {
    const style = model.styles[e.style];
    if (!hasBorder(style)) continue;
    const merge = lay.inMerge.get(e.k);
    const own = cellBox(lay, e.r, e.c);
    if (!own) continue;
    if (merge) {
      frame(doc, style, own, scale, {
        l: e.c === merge[1],
        r: e.c === merge[3],
        t: e.r === merge[0],
        b: e.r === merge[2] || e.r === lay.last,
      });
      if (e.r === merge[0] && e.c === merge[1]) {
        const box = mergeBox(lay, merge);
        if (box && !plainMerges.has(e.k)) frame(doc, style, box, scale, { l: true, r: true, t: true, b: true }, desc.anchorBorderColor);
      }
    } else {
      frame(doc, style, own, scale, { l: true, r: true, t: true, b: true });
    }
    const b = style.border!;
    if (b.d && (b.dd || b.du) && !lay.hidden.has(e.k)) {
      const box = boxOf(e.r, e.c);
      if (box) {
        setLine(doc, b.d, scale);
        if (b.dd) doc.line(box.x, box.y, box.x + box.w, box.y + box.h);
        if (b.du) doc.line(box.x, box.y + box.h, box.x + box.w, box.y);
      }
    }
  }
  doc.setLineDashPattern([], 0);
  forgetPen(doc);
  drawnSides.delete(doc);

  // drawings
  const top = lay.yOffset;
  let bottom = top;
  for (let r = lay.first; r <= lay.last; r += 1) bottom += sheet.rows[r];
  for (const d of sheet.drawings) {
    const centre = d.y + d.h / 2;
    if (centre < top || centre > bottom || d.x >= lay.totalW) continue;
    const box = { x: lay.ox + d.x * scale, y: lay.oy + (d.y - top) * scale, w: d.w * scale, h: d.h * scale };
    if (d.k === 'img') {
      if (desc.logoSlot?.(d as PictureDrawing)) {
        const logo = desc.logo;
        if (!logo) continue;
        const fit = Math.min(box.w / logo.width, box.h / logo.height);
        const w = logo.width * fit;
        const h = logo.height * fit;
        doc.addImage(logo.data, imageFormat(logo.data), box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h, undefined, 'FAST');
        continue;
      }
      const data = model.media[d.src];
      if (data) doc.addImage(data, imageFormat(data), box.x, box.y, box.w, box.h, `${model.source}:${d.src}`, 'FAST');
    } else {
      drawShape(ctx, d, box);
    }
  }
  doc.setLineDashPattern([], 0);

  // crosses
  for (const cross of desc.crosses ?? []) {
    const box = rangeBox(cross.from, cross.to);
    if (!box) continue;
    doc.setDrawColor(0, 0, 0);
    doc.setLineWidth(0.7 * Math.max(scale, 0.6));
    doc.setLineCap('butt');
    doc.line(box.x, box.y + box.h, box.x + box.w, box.y);
    if (cross.both) doc.line(box.x, box.y, box.x + box.w, box.y + box.h);
  }

  // traces
  for (const trace of desc.traces ?? []) {
    const pts = trace.points.map((p) => pointOf(lay, p)).filter((p): p is [number, number] => p !== null);
    if (pts.length < 2) continue;
    if (trace.opacity !== undefined) {
      doc.saveGraphicsState();
      const GState = (doc as unknown as { GState: new (o: object) => unknown }).GState;
      doc.setGState(new GState({ opacity: trace.opacity, 'stroke-opacity': trace.opacity }) as never);
    }
    doc.setDrawColor(...rgb(trace.color));
    doc.setLineWidth((trace.width ?? 1) * scale);
    doc.setLineCap('round');
    doc.setLineJoin('round');
    polygon(doc, pts, false, 'S');
    if (trace.opacity !== undefined) doc.restoreGraphicsState();
  }

  // descriptor shapes
  for (const shape of desc.shapes ?? []) {
    const a = pointOf(lay, shape.from);
    const b = pointOf(lay, shape.to);
    if (!a || !b) continue;
    const box = { x: Math.min(a[0], b[0]), y: Math.min(a[1], b[1]), w: Math.abs(b[0] - a[0]), h: Math.abs(b[1] - a[1]) };
    if (shape.kind === 'ellipse') {
      doc.setDrawColor(...rgb(shape.color));
      doc.setLineWidth((shape.width ?? 1) * scale);
      doc.setLineDashPattern([], 0);
      if (shape.fill) doc.setFillColor(...rgb(shape.fill));
      doc.ellipse(box.x + box.w / 2, box.y + box.h / 2, box.w / 2, box.h / 2, shape.fill ? 'FD' : 'S');
    } else if (shape.text) {
      const face = faceOf(ctx, undefined, { n: 'Arial', b: !!shape.bold, sz: shape.size ?? 11, c: shape.color }, shape.text);
      const width = measure(doc, face, shape.text);
      setFace(doc, face);
      doc.text(shape.text, box.x + (box.w - width) / 2, box.y + box.h / 2 + 0.35 * face.size);
    }
  }
}
