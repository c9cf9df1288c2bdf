// Turns a report template workbook (XLSX) into its sheet model, and the Vite
// plugin that generates every model of templates/xlsx/ at build time.

import { readdirSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { DOMParser, type Element } from '@xmldom/xmldom';
import { unzipSync } from 'fflate';
import type { Plugin } from 'vite';
import type {
  Alignment,
  Area,
  BorderSpec,
  CellEntry,
  CellValue,
  CustomPath,
  Drawing,
  Fill,
  FontSpec,
  ModelSheet,
  Outline,
  PageSetup,
  Paragraph,
  PathCommand,
  Run,
  ShapeDrawing,
  SheetModel,
  Style,
  TextBox,
} from '../src/sheets/model';

const EMU_PER_POINT = 12700;

type Parts = Record<string, Uint8Array>;

const decoder = new TextDecoder();

function xml(parts: Parts, path: string): Element | null {
  const bytes = parts[path];
  if (!bytes) return null;
  const doc = new DOMParser().parseFromString(decoder.decode(bytes), 'text/xml');
  return doc.documentElement as Element | null;
}

function kids(el: Element | null | undefined, name?: string): Element[] {
  const out: Element[] = [];
  if (!el) return out;
  for (let node = el.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === 1 && (!name || (node as Element).localName === name)) out.push(node as Element);
  }
  return out;
}

function kid(el: Element | null | undefined, name: string): Element | undefined {
  return kids(el, name)[0];
}

function path(el: Element | null | undefined, ...names: string[]): Element | undefined {
  let at: Element | undefined = el ?? undefined;
  for (const name of names) at = kid(at, name);
  return at;
}

function attr(el: Element | null | undefined, name: string): string | null {
  if (!el) return null;
  if (el.hasAttribute(name)) return el.getAttribute(name);
  // r:embed, r:id: match the local name whatever the prefix.
  for (let i = 0; i < el.attributes.length; i += 1) {
    const a = el.attributes.item(i);
    if (a && a.localName === name) return a.value;
  }
  return null;
}

function num(el: Element | null | undefined, name: string, fallback: number): number {
  const value = attr(el, name);
  if (value === null || value === '') return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

function flag(el: Element | null | undefined, name: string): boolean {
  const value = attr(el, name);
  return value === '1' || value === 'true';
}

function textOf(el: Element): string {
  return el.textContent ?? '';
}

// ----------------------------------------------------------------- references

export function colNumber(letters: string): number {
  let n = 0;
  for (const ch of letters) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n;
}

function parseRef(ref: string): [number, number] {
  const m = /^\$?([A-Z]+)\$?(\d+)$/.exec(ref.trim());
  if (!m) throw new Error(`Bad cell reference ${ref}`);
  return [Number(m[2]), colNumber(m[1])];
}

function parseRange(range: string): Area {
  const [a, b = a] = range.split(':');
  const [r1, c1] = parseRef(a);
  const [r2, c2] = parseRef(b);
  return [Math.min(r1, r2), Math.min(c1, c2), Math.max(r1, r2), Math.max(c1, c2)];
}

// ------------------------------------------------------------------- colours

const THEME_ORDER = ['lt1', 'dk1', 'lt2', 'dk2', 'accent1', 'accent2', 'accent3', 'accent4', 'accent5', 'accent6', 'hlink', 'folHlink'];
const INDEXED: Record<number, string> = { 8: '000000', 9: 'FFFFFF', 10: 'FF0000', 11: '00FF00', 12: '0000FF', 64: '000000', 65: 'FFFFFF' };

function themeColours(parts: Parts): Record<string, string> {
  const theme = xml(parts, 'xl/theme/theme1.xml');
  const scheme = path(theme, 'themeElements', 'clrScheme');
  const out: Record<string, string> = {};
  for (const entry of kids(scheme)) {
    const srgb = kid(entry, 'srgbClr');
    const sys = kid(entry, 'sysClr');
    const value = attr(srgb, 'val') ?? attr(sys, 'lastClr');
    if (value) out[entry.localName ?? ''] = value.toUpperCase();
  }
  return out;
}

function tint(hex: string, amount: number): string {
  if (!amount) return hex;
  const parts = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const mixed = parts.map((v) => Math.round(amount < 0 ? v * (1 + amount) : v + (255 - v) * amount));
  return mixed.map((v) => Math.max(0, Math.min(255, v)).toString(16).padStart(2, '0')).join('').toUpperCase();
}

function sheetColour(el: Element | null | undefined, theme: Record<string, string>): string | undefined {
  if (!el) return undefined;
  const rgb = attr(el, 'rgb');
  if (rgb) return rgb.slice(-6).toUpperCase();
  const themeIndex = attr(el, 'theme');
  if (themeIndex !== null) {
    const colour = theme[THEME_ORDER[Number(themeIndex)] ?? ''];
    return colour ? tint(colour, num(el, 'tint', 0)) : undefined;
  }
  const indexed = attr(el, 'indexed');
  if (indexed !== null) return INDEXED[Number(indexed)];
  return undefined;
}

function drawingColour(el: Element | null | undefined, theme: Record<string, string>): string | undefined {
  if (!el) return undefined;
  const srgb = kid(el, 'srgbClr');
  if (srgb) return attr(srgb, 'val')?.toUpperCase() ?? undefined;
  const scheme = kid(el, 'schemeClr');
  if (scheme) {
    const name = attr(scheme, 'val') ?? '';
    const alias: Record<string, string> = { tx1: 'dk1', bg1: 'lt1', tx2: 'dk2', bg2: 'lt2' };
    return theme[alias[name] ?? name];
  }
  const sys = kid(el, 'sysClr');
  if (sys) return attr(sys, 'lastClr')?.toUpperCase() ?? undefined;
  return undefined;
}

// -------------------------------------------------------------------- styles

const BUILTIN_FORMATS: Record<number, string> = {
  0: '', 1: '0', 2: '0.00', 3: '#,##0', 4: '#,##0.00', 9: '0%', 10: '0.00%', 11: '0.00E+00', 12: '# ?/?', 13: '# ??/??',
  14: 'dd/mm/yyyy', 15: 'd-mmm-yy', 16: 'd-mmm', 17: 'mmm-yy', 18: 'h:mm AM/PM', 19: 'h:mm:ss AM/PM', 20: 'h:mm',
  21: 'h:mm:ss', 22: 'dd/mm/yyyy h:mm', 37: '#,##0 ;(#,##0)', 38: '#,##0 ;[Red](#,##0)', 39: '#,##0.00;(#,##0.00)',
  40: '#,##0.00;[Red](#,##0.00)', 45: 'mm:ss', 46: '[h]:mm:ss', 47: 'mmss.0', 48: '##0.0E+0', 49: '@',
};

export function isDateFormat(id: number, code: string): boolean {
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
  if (id < 164 && BUILTIN_FORMATS[id] !== undefined) return false;
  const first = code.split(';')[0].replace(/"[^"]*"/g, '').replace(/\\./g, '').replace(/\[[^\]]*\]/g, '');
  return /[dmyj]/i.test(first) && !/0[.,]0/.test(first);
}

function fontOf(el: Element | undefined, theme: Record<string, string>): FontSpec {
  const font: FontSpec = {};
  if (!el) return font;
  const sz = kid(el, 'sz');
  if (sz) font.sz = num(sz, 'val', 11);
  const name = kid(el, 'name') ?? kid(el, 'rFont');
  if (name) font.n = attr(name, 'val') ?? 'Calibri';
  const colour = sheetColour(kid(el, 'color'), theme);
  if (colour && colour !== '000000') font.c = colour;
  const on = (tag: string) => {
    const e = kid(el, tag);
    return !!e && attr(e, 'val') !== '0' && attr(e, 'val') !== 'false';
  };
  if (on('b')) font.b = true;
  if (on('i')) font.i = true;
  const u = kid(el, 'u');
  if (u && attr(u, 'val') !== 'none') font.u = true;
  if (on('strike')) font.s = true;
  return font;
}

function fillOf(el: Element | undefined, theme: Record<string, string>): Fill {
  if (!el) return null;
  const pattern = kid(el, 'patternFill');
  if (pattern) {
    const type = attr(pattern, 'patternType') ?? 'none';
    if (type === 'none' || type === 'gray125') return null;
    const fg = sheetColour(kid(pattern, 'fgColor'), theme);
    const bg = sheetColour(kid(pattern, 'bgColor'), theme);
    return (type === 'solid' ? fg : fg ?? bg) ?? null;
  }
  const gradient = kid(el, 'gradientFill');
  if (gradient) {
    const stops = kids(gradient, 'stop').map((s) => sheetColour(kid(s, 'color'), theme) ?? 'FFFFFF');
    if (stops.length === 0) return null;
    return { g: [stops[0], stops[stops.length - 1]], deg: num(gradient, 'degree', 0) };
  }
  return null;
}

function borderOf(el: Element | undefined, theme: Record<string, string>): BorderSpec | undefined {
  if (!el) return undefined;
  const out: BorderSpec = {};
  const sides: [keyof BorderSpec, string][] = [['l', 'left'], ['r', 'right'], ['t', 'top'], ['b', 'bottom'], ['d', 'diagonal']];
  for (const [key, tag] of sides) {
    const side = kid(el, tag) ?? (key === 'l' ? kid(el, 'start') : key === 'r' ? kid(el, 'end') : undefined);
    const style = attr(side, 'style');
    if (side && style && style !== 'none') {
      (out as Record<string, unknown>)[key] = [style, sheetColour(kid(side, 'color'), theme) ?? '000000'];
    }
  }
  if (out.d) {
    if (flag(el, 'diagonalUp')) out.du = true;
    if (flag(el, 'diagonalDown')) out.dd = true;
    if (!out.du && !out.dd) delete out.d;
  }
  return Object.keys(out).length ? out : undefined;
}

function alignmentOf(el: Element | undefined): Alignment | undefined {
  if (!el) return undefined;
  const al: Alignment = {};
  const h = attr(el, 'horizontal');
  if (h && h !== 'general') al.h = h;
  const v = attr(el, 'vertical');
  if (v) al.v = v;
  if (flag(el, 'wrapText')) al.wrap = true;
  const rot = num(el, 'textRotation', 0);
  if (rot) al.rot = rot;
  const ind = num(el, 'indent', 0);
  if (ind) al.ind = ind;
  if (flag(el, 'shrinkToFit')) al.shrink = true;
  return Object.keys(al).length ? al : undefined;
}

function readStyles(parts: Parts, theme: Record<string, string>): Style[] {
  const root = xml(parts, 'xl/styles.xml');
  if (!root) return [{}];
  const formats: Record<number, string> = { ...BUILTIN_FORMATS };
  for (const f of kids(kid(root, 'numFmts'), 'numFmt')) formats[num(f, 'numFmtId', 0)] = attr(f, 'formatCode') ?? '';
  const fonts = kids(kid(root, 'fonts'), 'font').map((f) => fontOf(f, theme));
  const fills = kids(kid(root, 'fills'), 'fill').map((f) => fillOf(f, theme));
  const borders = kids(kid(root, 'borders'), 'border').map((b) => borderOf(b, theme));
  const xfs = kids(kid(root, 'cellXfs'), 'xf');
  const styles = xfs.map((xf): Style => {
    const style: Style = {};
    const font = fonts[num(xf, 'fontId', 0)];
    if (font && Object.keys(font).length) style.font = font;
    const fill = fills[num(xf, 'fillId', 0)];
    if (fill) style.fill = fill;
    const border = borders[num(xf, 'borderId', 0)];
    if (border) style.border = border;
    const al = alignmentOf(kid(xf, 'alignment'));
    if (al) style.al = al;
    const id = num(xf, 'numFmtId', 0);
    const code = formats[id] ?? '';
    if (isDateFormat(id, code)) style.date = true;
    if (code && code !== 'General') style.fmt = code;
    return style;
  });
  return styles.length ? styles : [{}];
}

// --------------------------------------------------------------------- texts

function runsOf(si: Element, theme: Record<string, string>): CellValue {
  const runs = kids(si, 'r');
  if (runs.length === 0) return kids(si, 't').map(textOf).join('');
  return runs.map((r): Run => {
    const run: Run = { t: kids(r, 't').map(textOf).join('') };
    const pr = kid(r, 'rPr');
    if (pr) {
      const font = fontOf(pr, theme);
      Object.assign(run, font);
      const va = attr(kid(pr, 'vertAlign'), 'val');
      if (va === 'superscript') run.va = 'sup';
      else if (va === 'subscript') run.va = 'sub';
    }
    return run;
  });
}

function sharedStrings(parts: Parts, theme: Record<string, string>): CellValue[] {
  const root = xml(parts, 'xl/sharedStrings.xml');
  return kids(root, 'si').map((si) => runsOf(si, theme));
}

// ---------------------------------------------------------------- relations

function relsOf(parts: Parts, partPath: string): Record<string, string> {
  const dir = partPath.slice(0, partPath.lastIndexOf('/'));
  const name = partPath.slice(partPath.lastIndexOf('/') + 1);
  const root = xml(parts, `${dir}/_rels/${name}.rels`);
  const out: Record<string, string> = {};
  for (const rel of kids(root, 'Relationship')) {
    const target = attr(rel, 'Target') ?? '';
    out[attr(rel, 'Id') ?? ''] = resolvePart(dir, target);
  }
  return out;
}

function resolvePart(dir: string, target: string): string {
  if (target.startsWith('/')) return target.slice(1);
  const stack = dir.split('/').filter(Boolean);
  for (const piece of target.split('/')) {
    if (piece === '..') stack.pop();
    else if (piece !== '.') stack.push(piece);
  }
  return stack.join('/');
}

// ------------------------------------------------------------------ geometry

/** Excel column width (characters of the default font) to points. */
export function columnPoints(width: number): number {
  const pixels = Math.trunc(((256 * width + Math.trunc(128 / 7)) / 256) * 7);
  return pixels * 0.75;
}

interface Grid {
  colStart: (col: number) => number; // points from the left of column 1 (1-based col)
  rowStart: (row: number) => number;
}

function makeGrid(colWidth: (c: number) => number, rowHeight: (r: number) => number, maxCol: number, maxRow: number): Grid {
  const colPos = [0];
  for (let c = 1; c <= maxCol + 1; c += 1) colPos.push(colPos[c - 1] + colWidth(c));
  const rowPos = [0];
  for (let r = 1; r <= maxRow + 1; r += 1) rowPos.push(rowPos[r - 1] + rowHeight(r));
  const at = (pos: number[], width: (i: number) => number, i: number) => {
    if (i < pos.length) return pos[i - 1];
    let v = pos[pos.length - 1];
    for (let k = pos.length; k < i; k += 1) v += width(k);
    return v;
  };
  return { colStart: (c) => at(colPos, colWidth, c), rowStart: (r) => at(rowPos, rowHeight, r) };
}

// ------------------------------------------------------------------ drawings

function anchorBox(anchor: Element, grid: Grid): { x: number; y: number; w: number; h: number } | null {
  const point = (el: Element | undefined) => {
    const col = Number(textOf(kid(el, 'col')!)) + 1;
    const row = Number(textOf(kid(el, 'row')!)) + 1;
    const dx = Number(textOf(kid(el, 'colOff')!)) / EMU_PER_POINT;
    const dy = Number(textOf(kid(el, 'rowOff')!)) / EMU_PER_POINT;
    return [grid.colStart(col) + dx, grid.rowStart(row) + dy];
  };
  const ext = (el: Element | undefined) => [num(el, 'cx', 0) / EMU_PER_POINT, num(el, 'cy', 0) / EMU_PER_POINT];
  switch (anchor.localName) {
    case 'twoCellAnchor': {
      const [x1, y1] = point(kid(anchor, 'from'));
      const [x2, y2] = point(kid(anchor, 'to'));
      return { x: x1, y: y1, w: x2 - x1, h: y2 - y1 };
    }
    case 'oneCellAnchor': {
      const [x, y] = point(kid(anchor, 'from'));
      const [w, h] = ext(kid(anchor, 'ext'));
      return { x, y, w, h };
    }
    case 'absoluteAnchor': {
      const pos = kid(anchor, 'pos');
      const [w, h] = ext(kid(anchor, 'ext'));
      return { x: num(pos, 'x', 0) / EMU_PER_POINT, y: num(pos, 'y', 0) / EMU_PER_POINT, w, h };
    }
    default:
      return null;
  }
}

function outlineOf(ln: Element | undefined, theme: Record<string, string>): Outline | undefined {
  if (!ln) return undefined;
  const out: Outline = {};
  if (kid(ln, 'noFill')) out.none = true;
  const colour = drawingColour(kid(ln, 'solidFill'), theme);
  if (colour) out.c = colour;
  if (attr(ln, 'w') !== null) out.w = num(ln, 'w', 9525) / EMU_PER_POINT;
  const dash = attr(kid(ln, 'prstDash'), 'val');
  if (dash && dash !== 'solid') out.dash = true;
  const head = attr(kid(ln, 'headEnd'), 'type');
  if (head && head !== 'none') out.head = head;
  const tail = attr(kid(ln, 'tailEnd'), 'type');
  if (tail && tail !== 'none') out.tail = tail;
  return out;
}

function customGeometry(geom: Element): CustomPath[] {
  return kids(kid(geom, 'pathLst'), 'path').map((p) => {
    const w = num(p, 'w', 0) || 1;
    const h = num(p, 'h', 0) || 1;
    const pt = (e: Element): [number, number] => [num(e, 'x', 0) / w, num(e, 'y', 0) / h];
    const cmds: PathCommand[] = [];
    for (const c of kids(p)) {
      const name = c.localName;
      if (name === 'moveTo' || name === 'lnTo' || name === 'cubicBezTo') cmds.push([name, kids(c, 'pt').map(pt)]);
      else if (name === 'close') cmds.push(['close', []]);
    }
    return { cmds, fill: attr(p, 'fill') !== 'none', stroke: attr(p, 'stroke') !== '0' && attr(p, 'stroke') !== 'false' };
  });
}

function textBoxOf(body: Element | undefined, theme: Record<string, string>): TextBox | undefined {
  if (!body) return undefined;
  const pr = kid(body, 'bodyPr');
  const paragraphs: Paragraph[] = kids(body, 'p').map((p) => {
    const algn = attr(kid(p, 'pPr'), 'algn');
    const runs: Run[] = [];
    for (const r of kids(p)) {
      if (r.localName === 'br') {
        runs.push({ t: '\n' });
        continue;
      }
      if (r.localName !== 'r' && r.localName !== 'fld') continue;
      const rpr = kid(r, 'rPr');
      const run: Run = { t: kids(r, 't').map(textOf).join('') };
      if (attr(rpr, 'sz') !== null) run.sz = num(rpr, 'sz', 1100) / 100;
      if (flag(rpr, 'b')) run.b = true;
      if (flag(rpr, 'i')) run.i = true;
      const u = attr(rpr, 'u');
      if (u && u !== 'none') run.u = true;
      if (attr(rpr, 'strike') && attr(rpr, 'strike') !== 'noStrike') run.s = true;
      const colour = drawingColour(kid(rpr, 'solidFill'), theme);
      if (colour) run.c = colour;
      const face = attr(kid(rpr, 'latin'), 'typeface');
      if (face && !face.startsWith('+')) run.n = face;
      runs.push(run);
    }
    const endSize = attr(kid(p, 'endParaRPr'), 'sz');
    const sz = runs.find((r) => r.sz)?.sz ?? (endSize ? Number(endSize) / 100 : undefined);
    const para: Paragraph = { al: algn === 'ctr' ? 'ctr' : algn === 'r' ? 'r' : 'l', runs };
    if (sz) para.sz = sz;
    return para;
  });
  if (!paragraphs.some((p) => p.runs.some((r) => r.t.trim()))) return undefined;
  const anchor = attr(pr, 'anchor');
  const box: TextBox = { p: paragraphs, anchor: anchor === 'ctr' ? 'ctr' : anchor === 'b' ? 'b' : 't' };
  for (const side of ['lIns', 'tIns', 'rIns', 'bIns'] as const) {
    if (attr(pr, side) !== null) box[side] = num(pr, side, 0) / EMU_PER_POINT;
  }
  const vert = attr(pr, 'vert');
  if (vert === 'vert' || vert === 'vert270') box.vert = vert;
  return box;
}

function shapeOf(el: Element, box: { x: number; y: number; w: number; h: number }, theme: Record<string, string>): ShapeDrawing {
  const sp = kid(el, 'spPr');
  const shape: ShapeDrawing = { k: 'shape', ...box };
  const preset = kid(sp, 'prstGeom');
  const custom = kid(sp, 'custGeom');
  if (custom) shape.cust = customGeometry(custom);
  else shape.prst = attr(preset, 'prst') ?? 'rect';
  const gd = kids(kid(preset, 'avLst'), 'gd');
  if (gd.length) {
    shape.av = Object.fromEntries(gd.map((g) => [attr(g, 'name') ?? '', Number((attr(g, 'fmla') ?? '').replace(/^val\s+/, '')) || 0]));
  }
  const style = kid(el, 'style');
  const fill = kid(sp, 'noFill') ? undefined : drawingColour(kid(sp, 'solidFill'), theme) ?? (kid(sp, 'solidFill') ? undefined : styleColour(style, 'fillRef', theme));
  if (fill) shape.fill = fill;
  const ln = outlineOf(kid(sp, 'ln'), theme);
  const styleLine = styleColour(style, 'lnRef', theme);
  if (ln || styleLine) shape.ln = { ...(styleLine && !ln?.c && !ln?.none ? { c: styleLine } : {}), ...(ln ?? {}) };
  const xfrm = kid(sp, 'xfrm');
  if (flag(xfrm, 'flipH')) shape.fh = true;
  if (flag(xfrm, 'flipV')) shape.fv = true;
  const rot = num(xfrm, 'rot', 0) / 60000;
  if (rot) shape.rot = rot;
  const tx = textBoxOf(kid(el, 'txBody'), theme);
  if (tx) shape.tx = tx;
  return shape;
}

function styleColour(style: Element | undefined, ref: string, theme: Record<string, string>): string | undefined {
  const el = kid(style, ref);
  if (!el || num(el, 'idx', 0) === 0) return undefined;
  return drawingColour(el, theme);
}

function readDrawings(parts: Parts, drawingPath: string, grid: Grid, origin: [number, number], theme: Record<string, string>): Drawing[] {
  const root = xml(parts, drawingPath);
  if (!root) return [];
  const rels = relsOf(parts, drawingPath);
  const out: Drawing[] = [];
  const visit = (el: Element, box: { x: number; y: number; w: number; h: number }) => {
    const rel = { ...box, x: box.x - origin[0], y: box.y - origin[1] };
    switch (el.localName) {
      case 'pic': {
        const embed = attr(path(el, 'blipFill', 'blip'), 'embed');
        const src = embed ? rels[embed] : undefined;
        if (src) out.push({ k: 'img', src, ...rel });
        break;
      }
      case 'sp':
      case 'cxnSp':
        out.push(shapeOf(el, rel, theme));
        break;
      case 'grpSp': {
        const xfrm = path(el, 'grpSpPr', 'xfrm');
        const ch = { x: num(kid(xfrm, 'chOff'), 'x', 0), y: num(kid(xfrm, 'chOff'), 'y', 0), w: num(kid(xfrm, 'chExt'), 'cx', 0), h: num(kid(xfrm, 'chExt'), 'cy', 0) };
        for (const child of kids(el)) {
          if (!['pic', 'sp', 'cxnSp', 'grpSp'].includes(child.localName ?? '')) continue;
          const cx = child.localName === 'grpSp' ? path(child, 'grpSpPr', 'xfrm') : path(child, child.localName === 'pic' ? 'spPr' : 'spPr', 'xfrm');
          const off = kid(cx, 'off');
          const ext = kid(cx, 'ext');
          const sx = ch.w ? box.w / ch.w : 0;
          const sy = ch.h ? box.h / ch.h : 0;
          visit(child, {
            x: box.x + (num(off, 'x', 0) - ch.x) * sx,
            y: box.y + (num(off, 'y', 0) - ch.y) * sy,
            w: num(ext, 'cx', 0) * sx,
            h: num(ext, 'cy', 0) * sy,
          });
        }
        break;
      }
      default:
        break;
    }
  };
  for (const anchor of kids(root)) {
    const box = anchorBox(anchor, grid);
    if (!box) continue;
    for (const child of kids(anchor)) visit(child, box);
  }
  return out;
}

// ---------------------------------------------------------------- worksheets

function cellValue(c: Element, strings: CellValue[], theme: Record<string, string>): CellValue | undefined {
  const type = attr(c, 't') ?? 'n';
  if (type === 'inlineStr') {
    const is = kid(c, 'is');
    return is ? runsOf(is, theme) : undefined;
  }
  const v = kid(c, 'v');
  if (!v) return undefined;
  const raw = textOf(v);
  if (type === 's') return strings[Number(raw)];
  if (type === 'n') {
    const n = Number(raw);
    return Number.isFinite(n) ? n : raw;
  }
  if (type === 'b') return raw === '1' ? 'VRAI' : 'FAUX';
  return raw;
}

function readSheet(parts: Parts, name: string, partPath: string, printArea: string | undefined, strings: CellValue[], theme: Record<string, string>): ModelSheet {
  const root = xml(parts, partPath);
  if (!root) throw new Error(`Missing worksheet part ${partPath}`);
  const format = kid(root, 'sheetFormatPr');
  const defaultRow = num(format, 'defaultRowHeight', 15);
  const defaultCol = attr(format, 'defaultColWidth') !== null ? num(format, 'defaultColWidth', 8.43) : num(format, 'baseColWidth', 8) + 0.43;
  const colWidths = new Map<number, number>();
  for (const c of kids(kid(root, 'cols'), 'col')) {
    const width = flag(c, 'hidden') ? 0 : columnPoints(num(c, 'width', defaultCol));
    for (let i = num(c, 'min', 1); i <= Math.min(num(c, 'max', 1), 16384); i += 1) colWidths.set(i, width);
  }
  const rowHeights = new Map<number, number>();
  const rowsEl = kids(kid(root, 'sheetData'), 'row');
  const cells: { r: number; c: number; s: number; value?: CellValue }[] = [];
  let nextRow = 1;
  for (const row of rowsEl) {
    const r = attr(row, 'r') ? num(row, 'r', nextRow) : nextRow;
    nextRow = r + 1;
    if (flag(row, 'hidden')) rowHeights.set(r, 0);
    else if (attr(row, 'ht') !== null) rowHeights.set(r, num(row, 'ht', defaultRow));
    let nextCol = 1;
    for (const c of kids(row, 'c')) {
      const ref = attr(c, 'r');
      const [, col] = ref ? parseRef(ref) : [r, nextCol];
      nextCol = col + 1;
      const s = num(c, 's', 0);
      const value = cellValue(c, strings, theme);
      if (s !== 0 || value !== undefined) cells.push({ r, c: col, s, value });
    }
  }
  const colPoints = (c: number) => colWidths.get(c) ?? columnPoints(defaultCol);
  const rowPoints = (r: number) => rowHeights.get(r) ?? defaultRow;

  const dimension = attr(kid(root, 'dimension'), 'ref');
  const area = parseRange(printArea ?? dimension ?? 'A1');
  const [r1, c1, r2, c2] = area;
  const grid = makeGrid(colPoints, rowPoints, c2, r2);

  const merges: ModelSheet['merges'] = [];
  for (const m of kids(kid(root, 'mergeCells'), 'mergeCell')) {
    const [a, b, c, d] = parseRange(attr(m, 'ref') ?? 'A1');
    if (c < r1 || a > r2 || d < c1 || b > c2) continue;
    merges.push([a - r1, b - c1, c - r1, d - c1]);
  }
  const entries: CellEntry[] = [];
  for (const cell of cells) {
    if (cell.r < r1 || cell.r > r2 || cell.c < c1 || cell.c > c2) continue;
    entries.push(cell.value === undefined ? [cell.r - r1, cell.c - c1, cell.s] : [cell.r - r1, cell.c - c1, cell.s, cell.value]);
  }
  const breaks = kids(kid(root, 'rowBreaks'), 'brk').map((b) => num(b, 'id', 0)).filter((n) => n > 0);
  const setup = kid(root, 'pageSetup');
  const margins = kid(root, 'pageMargins');
  const inch = (side: string, fallback: number) => Math.round(num(margins, side, fallback) * 72 * 100) / 100;
  const page: PageSetup = {
    orientation: attr(setup, 'orientation') === 'landscape' ? 'landscape' : 'portrait',
    paper: num(setup, 'paperSize', 1),
    scale: num(setup, 'scale', 100),
    margins: [inch('left', 0.7), inch('top', 0.75), inch('right', 0.7), inch('bottom', 0.75)],
  };
  if (flag(path(root, 'sheetPr', 'pageSetUpPr'), 'fitToPage')) page.fit = [num(setup, 'fitToWidth', 1), num(setup, 'fitToHeight', 1)];

  const rels = relsOf(parts, partPath);
  const drawingId = attr(kid(root, 'drawing'), 'id');
  const origin: [number, number] = [grid.colStart(c1), grid.rowStart(r1)];
  const drawings = drawingId && rels[drawingId] ? readDrawings(parts, rels[drawingId], grid, origin, theme) : [];

  const round = (v: number) => Math.round(v * 100) / 100;
  const cols: number[] = [];
  for (let c = c1; c <= c2; c += 1) cols.push(round(colPoints(c)));
  const rows: number[] = [];
  for (let r = r1; r <= r2; r += 1) rows.push(round(rowPoints(r)));
  for (const d of drawings) {
    d.x = round(d.x);
    d.y = round(d.y);
    d.w = round(d.w);
    d.h = round(d.h);
  }
  return { name, area, cols, rows, merges, cells: entries, breaks, page, drawings };
}

function mediaOf(parts: Parts): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, bytes] of Object.entries(parts)) {
    if (!name.startsWith('xl/media/')) continue;
    const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
    const mime = ext === 'png' ? 'image/png' : ext === 'jpg' || ext === 'jpeg' ? 'image/jpeg' : null;
    if (!mime) continue;
    out[name] = `data:${mime};base64,${Buffer.from(bytes).toString('base64')}`;
  }
  return out;
}

/** The sheet model of one workbook. */
export function workbookModel(source: string, bytes: Uint8Array): SheetModel {
  const parts = unzipSync(bytes);
  const theme = themeColours(parts);
  const workbook = xml(parts, 'xl/workbook.xml');
  if (!workbook) throw new Error(`${source}: no workbook part`);
  const rels = relsOf(parts, 'xl/workbook.xml');
  const sheetEls = kids(kid(workbook, 'sheets'), 'sheet');
  const printAreas = new Map<number, string>();
  for (const dn of kids(kid(workbook, 'definedNames'), 'definedName')) {
    if (attr(dn, 'name') !== '_xlnm.Print_Area' || attr(dn, 'localSheetId') === null) continue;
    const first = textOf(dn).split(',')[0];
    printAreas.set(num(dn, 'localSheetId', 0), first.slice(first.lastIndexOf('!') + 1).replace(/\$/g, ''));
  }
  const strings = sharedStrings(parts, theme);
  const styles = readStyles(parts, theme);
  const sheets = sheetEls.map((el, index) => {
    const target = rels[attr(el, 'id') ?? ''];
    return readSheet(parts, attr(el, 'name') ?? `Feuille ${index + 1}`, target, printAreas.get(index), strings, theme);
  });
  return { source, sheets, media: mediaOf(parts), styles };
}

/** Every workbook of a folder, by model name. */
export function folderModels(folder: string): Map<string, SheetModel> {
  const out = new Map<string, SheetModel>();
  for (const file of readdirSync(folder).sort()) {
    if (!file.endsWith('.xlsx')) continue;
    out.set(basename(file, '.xlsx'), workbookModel(file, readFileSync(join(folder, file))));
  }
  return out;
}

/**
 * Emits templates/<name>.json (the model) and templates/xlsx/<name>.xlsx (the
 * workbook) for each workbook of the folder, and serves them in development.
 */
export function sheetModels(folder: string): Plugin {
  let models: Map<string, SheetModel> | null = null;
  const load = () => (models ??= folderModels(folder));
  return {
    name: 'sheet-models',
    configureServer(server) {
      server.middlewares.use('/templates/', (request, response, next) => {
        const wanted = decodeURIComponent((request.url ?? '').split('?')[0]).replace(/^\/+/, '');
        const json = /^([a-z0-9-]+)\.json$/.exec(wanted);
        const book = /^xlsx\/([a-z0-9-]+)\.xlsx$/.exec(wanted);
        if (json && load().has(json[1])) {
          response.setHeader('Content-Type', 'application/json');
          response.end(JSON.stringify(load().get(json[1])));
          return;
        }
        if (book && load().has(book[1])) {
          response.end(readFileSync(join(folder, `${book[1]}.xlsx`)));
          return;
        }
        next();
      });
    },
    buildStart() {
      models = null;
      for (const file of readdirSync(folder)) if (file.endsWith('.xlsx')) this.addWatchFile(join(folder, file));
    },
    generateBundle() {
      for (const [name, model] of load()) {
        this.emitFile({ type: 'asset', fileName: `templates/${name}.json`, source: JSON.stringify(model) });
        this.emitFile({ type: 'asset', fileName: `templates/xlsx/${name}.xlsx`, source: readFileSync(join(folder, `${name}.xlsx`)) });
      }
    },
  };
}
