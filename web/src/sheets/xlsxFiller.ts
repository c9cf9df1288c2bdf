// Fills the report template workbooks with a sheet's page descriptors and
// packs them again: one workbook per template the pages use.

import { unzipSync, zipSync } from 'fflate';
import { cellRef } from './draw';
import type { CellPoint, CellValue, Cross, DescriptorShape, LoadedImage, ModelSheet, PageDescriptor, Run, SheetModel, Trace } from './model';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { dataUrlBytes, decodePng, encodePng, fitInto, pngSize } from './png';
import { isMt476, ITE_TYPE } from './sheetKinds';
import { loadTemplate, TEMPLATES } from './templates';

export interface XlsxFile {
  suffix: string;
  bytes: Uint8Array;
}

const MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships';
const CT = 'http://schemas.openxmlformats.org/package/2006/content-types';
const WORKSHEET_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml';
const DRAWING_TYPE = 'application/vnd.openxmlformats-officedocument.drawing+xml';

type Parts = Record<string, Uint8Array>;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function parse(parts: Parts, path: string): Document {
  const doc = new DOMParser().parseFromString(decoder.decode(parts[path]), 'application/xml');
  const error = doc.getElementsByTagName('parsererror')[0];
  if (error) throw new Error(error.textContent ?? `XML illisible : ${path}`);
  return doc;
}

function store(parts: Parts, path: string, doc: Document) {
  parts[path] = encoder.encode(new XMLSerializer().serializeToString(doc));
}

function children(el: Element, name: string): Element[] {
  return Array.from(el.childNodes).filter((n): n is Element => n.nodeType === 1 && (n as Element).localName === name);
}

function child(el: Element, name: string): Element | undefined {
  return children(el, name)[0];
}

function dirOf(path: string) {
  return path.slice(0, path.lastIndexOf('/'));
}

function relsPath(path: string) {
  return `${dirOf(path)}/_rels/${path.slice(path.lastIndexOf('/') + 1)}.rels`;
}

function resolveTarget(base: string, target: string): string {
  if (target.startsWith('/')) return target.slice(1);
  const stack = dirOf(base).split('/').filter(Boolean);
  for (const piece of target.split('/')) {
    if (piece === '..') stack.pop();
    else if (piece !== '.') stack.push(piece);
  }
  return stack.join('/');
}

function nextFree(parts: Parts, prefix: string, ext: string): string {
  for (let n = 1; ; n += 1) if (!parts[`${prefix}${n}${ext}`]) return `${prefix}${n}${ext}`;
}

function colLetters(n: number): string {
  let out = '';
  for (let v = n; v > 0; v = Math.floor((v - 1) / 26)) out = String.fromCharCode(65 + ((v - 1) % 26)) + out;
  return out;
}

// ------------------------------------------------------------------ styles

type Kind = 'date' | 'number' | 'text';

const BUILTIN_DATE = (id: number) => (id >= 14 && id <= 22) || (id >= 45 && id <= 47);

class Styles {
  readonly doc: Document | null;
  private readonly kinds: Kind[] = [];
  private readonly cache = new Map<string, number>();

  constructor(private readonly parts: Parts) {
    this.doc = parts['xl/styles.xml'] ? parse(parts, 'xl/styles.xml') : null;
    if (!this.doc) return;
    const root = this.doc.documentElement;
    const formats = new Map<number, string>();
    const numFmts = child(root, 'numFmts');
    if (numFmts) for (const f of children(numFmts, 'numFmt')) formats.set(Number(f.getAttribute('numFmtId')), f.getAttribute('formatCode') ?? '');
    for (const xf of this.xfs()) {
      const id = Number(xf.getAttribute('numFmtId') ?? 0);
      const code = formats.get(id);
      let kind: Kind = 'text';
      if (BUILTIN_DATE(id)) kind = 'date';
      else if (code !== undefined) {
        const first = code.split(';')[0].replace(/"[^"]*"/g, '').replace(/\\./g, '');
        if (/[dmyj]/i.test(first) && !/0[.,]0/.test(first)) kind = 'date';
        else if (/[0#]/.test(code)) kind = 'number';
      } else if (id >= 1 && id <= 13) kind = 'number';
      this.kinds.push(kind);
    }
  }

  private section(name: string): Element {
    const root = this.doc!.documentElement;
    let el = child(root, name);
    if (!el) {
      el = this.doc!.createElementNS(MAIN, name);
      root.appendChild(el);
    }
    return el;
  }

  private xfs(): Element[] {
    return children(this.section('cellXfs'), 'xf');
  }

  kind(style: number): Kind {
    return this.doc ? this.kinds[style] ?? 'text' : 'text';
  }

  private addXf(from: number, change: (xf: Element) => void): number {
    const xfs = this.section('cellXfs');
    const source = this.xfs()[from] ?? this.xfs()[0];
    const copy = (source ? source.cloneNode(true) : this.doc!.createElementNS(MAIN, 'xf')) as Element;
    change(copy);
    xfs.appendChild(copy);
    xfs.setAttribute('count', String(children(xfs, 'xf').length));
    this.kinds.push(this.kinds[from] ?? 'text');
    return children(xfs, 'xf').length - 1;
  }

  withColour(style: number, colour: string): number {
    if (!this.doc) return style;
    const key = `c:${style}:${colour}`;
    const known = this.cache.get(key);
    if (known !== undefined) return known;
    const fonts = this.section('fonts');
    const list = children(fonts, 'font');
    const fontId = Number(this.xfs()[style]?.getAttribute('fontId') ?? 0);
    const font = ((list[fontId] ?? list[0])?.cloneNode(true) as Element | undefined) ?? this.doc.createElementNS(MAIN, 'font');
    for (const c of children(font, 'color')) font.removeChild(c);
    const colourEl = this.doc.createElementNS(MAIN, 'color');
    colourEl.setAttribute('rgb', `FF${colour}`);
    const before = Array.from(font.childNodes).find((n) => n.nodeType === 1 && ['name', 'family', 'charset', 'scheme'].includes((n as Element).localName));
    font.insertBefore(colourEl, before ?? null);
    fonts.appendChild(font);
    fonts.setAttribute('count', String(children(fonts, 'font').length));
    const id = children(fonts, 'font').length - 1;
    const index = this.addXf(style, (xf) => {
      xf.setAttribute('fontId', String(id));
      xf.setAttribute('applyFont', '1');
    });
    this.cache.set(key, index);
    return index;
  }

  withFill(style: number, colour: string): number {
    if (!this.doc) return style;
    const key = `f:${style}:${colour}`;
    const known = this.cache.get(key);
    if (known !== undefined) return known;
    let fillId = this.cache.get(`fill:${colour}`);
    if (fillId === undefined) {
      const fills = this.section('fills');
      const fill = this.doc.createElementNS(MAIN, 'fill');
      const pattern = this.doc.createElementNS(MAIN, 'patternFill');
      pattern.setAttribute('patternType', 'solid');
      const fg = this.doc.createElementNS(MAIN, 'fgColor');
      fg.setAttribute('rgb', `FF${colour}`);
      const bg = this.doc.createElementNS(MAIN, 'bgColor');
      bg.setAttribute('indexed', '64');
      pattern.appendChild(fg);
      pattern.appendChild(bg);
      fill.appendChild(pattern);
      fills.appendChild(fill);
      fills.setAttribute('count', String(children(fills, 'fill').length));
      fillId = children(fills, 'fill').length - 1;
      this.cache.set(`fill:${colour}`, fillId);
    }
    const index = this.addXf(style, (xf) => {
      xf.setAttribute('fillId', String(fillId));
      xf.setAttribute('applyFill', '1');
    });
    this.cache.set(key, index);
    return index;
  }

  save() {
    if (this.doc) store(this.parts, 'xl/styles.xml', this.doc);
  }
}

// ------------------------------------------------------------------- cells

const DAY_MONTH_YEAR = /^(\d{2})\/(\d{2})\/(\d{4})$/;
const DECIMAL = /^-?\d+([.,]\d+)?$/;

function excelDayNumber(text: string): number | null {
  const m = DAY_MONTH_YEAR.exec(text);
  if (!m) return null;
  return (Date.UTC(Number(m[3]), Number(m[2]) - 1, Number(m[1])) - Date.UTC(1899, 11, 30)) / 86_400_000;
}

class Worksheet {
  readonly doc: Document;
  private readonly data: Element;

  constructor(readonly path: string, parts: Parts) {
    this.doc = parse(parts, path);
    let data = child(this.doc.documentElement, 'sheetData');
    if (!data) {
      data = this.doc.createElementNS(MAIN, 'sheetData');
      this.doc.documentElement.appendChild(data);
    }
    this.data = data;
  }

  private row(r: number, create: boolean): Element | undefined {
    const rows = children(this.data, 'row');
    for (const row of rows) {
      const n = Number(row.getAttribute('r'));
      if (n === r) return row;
      if (n > r) {
        if (!create) return undefined;
        const made = this.doc.createElementNS(MAIN, 'row');
        made.setAttribute('r', String(r));
        this.data.insertBefore(made, row);
        return made;
      }
    }
    if (!create) return undefined;
    const made = this.doc.createElementNS(MAIN, 'row');
    made.setAttribute('r', String(r));
    this.data.appendChild(made);
    return made;
  }

  cell(ref: string, create: boolean): Element | undefined {
    const [r, c] = cellRef(ref);
    const row = this.row(r, create);
    if (!row) return undefined;
    for (const cell of children(row, 'c')) {
      const [, cc] = cellRef(cell.getAttribute('r') ?? '');
      if (cc === c) return cell;
      if (cc > c) {
        if (!create) return undefined;
        const made = this.doc.createElementNS(MAIN, 'c');
        made.setAttribute('r', `${colLetters(c)}${r}`);
        row.insertBefore(made, cell);
        return made;
      }
    }
    if (!create) return undefined;
    const made = this.doc.createElementNS(MAIN, 'c');
    made.setAttribute('r', `${colLetters(c)}${r}`);
    row.appendChild(made);
    return made;
  }

  cellsIn(range: string): Element[] {
    const [a, b = a] = range.split(':');
    const [r1, c1] = cellRef(a);
    const [r2, c2] = cellRef(b);
    const out: Element[] = [];
    for (const row of children(this.data, 'row')) {
      const r = Number(row.getAttribute('r'));
      if (r < Math.min(r1, r2) || r > Math.max(r1, r2)) continue;
      for (const cell of children(row, 'c')) {
        const [, c] = cellRef(cell.getAttribute('r') ?? '');
        if (c >= Math.min(c1, c2) && c <= Math.max(c1, c2)) out.push(cell);
      }
    }
    return out;
  }

  static emptyCell(cell: Element) {
    while (cell.firstChild) cell.removeChild(cell.firstChild);
    cell.removeAttribute('t');
  }

  write(cell: Element, value: CellValue, kind: Kind) {
    Worksheet.emptyCell(cell);
    const el = (name: string, attrs: Record<string, string> = {}, text?: string) => {
      const e = this.doc.createElementNS(MAIN, name);
      for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
      if (text !== undefined) e.textContent = text;
      return e;
    };
    const number = (n: number) => cell.appendChild(el('v', {}, String(n)));
    if (typeof value === 'number') {
      number(value);
      return;
    }
    if (typeof value === 'string') {
      const day = kind === 'date' ? excelDayNumber(value) : null;
      if (day !== null) return void number(day);
      if (kind === 'number' && DECIMAL.test(value)) return void number(Number(value.replace(',', '.')));
    }
    const runs: Run[] = typeof value === 'string' ? [{ t: value }] : value;
    cell.setAttribute('t', 'inlineStr');
    const is = el('is');
    const plain = runs.length === 1 && Object.keys(runs[0]).length === 1;
    if (plain) {
      is.appendChild(el('t', { 'xml:space': 'preserve' }, runs[0].t));
    } else {
      for (const run of runs) {
        const r = el('r');
        const pr = el('rPr');
        if (run.n) pr.appendChild(el('rFont', { val: run.n }));
        if (run.b) pr.appendChild(el('b'));
        if (run.i) pr.appendChild(el('i'));
        if (run.s) pr.appendChild(el('strike'));
        if (run.c) pr.appendChild(el('color', { rgb: `FF${run.c}` }));
        if (run.sz) pr.appendChild(el('sz', { val: String(run.sz) }));
        if (run.u) pr.appendChild(el('u'));
        if (run.va) pr.appendChild(el('vertAlign', { val: run.va === 'sup' ? 'superscript' : 'subscript' }));
        if (pr.firstChild) r.appendChild(pr);
        r.appendChild(el('t', { 'xml:space': 'preserve' }, run.t));
        is.appendChild(r);
      }
    }
    cell.appendChild(is);
  }

  footer(text: string) {
    const root = this.doc.documentElement;
    let hf = child(root, 'headerFooter');
    if (!hf) {
      hf = this.doc.createElementNS(MAIN, 'headerFooter');
      const after = ['rowBreaks', 'colBreaks', 'customProperties', 'cellWatches', 'ignoredErrors', 'smartTags', 'drawing', 'legacyDrawing', 'legacyDrawingHF', 'drawingHF', 'picture', 'oleObjects', 'controls', 'webPublishItems', 'tableParts', 'extLst'];
      const before = Array.from(root.childNodes).find((n) => n.nodeType === 1 && after.includes((n as Element).localName));
      root.insertBefore(hf, before ?? null);
    }
    let odd = child(hf, 'oddFooter');
    if (!odd) {
      odd = this.doc.createElementNS(MAIN, 'oddFooter');
      const evenHeader = child(hf, 'evenHeader') ?? child(hf, 'evenFooter') ?? child(hf, 'firstHeader') ?? child(hf, 'firstFooter');
      hf.insertBefore(odd, evenHeader ?? null);
    }
    odd.textContent = `&L&"Calibri,Regular"&11&K38761D${text.replace(/&/g, '&&')}`;
  }

  crop(area: [number, number, number, number]) {
    const [r1, c1, r2, c2] = area;
    const root = this.doc.documentElement;
    for (const row of children(this.data, 'row')) {
      const r = Number(row.getAttribute('r'));
      if (r < r1 || r > r2) {
        this.data.removeChild(row);
        continue;
      }
      row.removeAttribute('spans');
      for (const cell of children(row, 'c')) {
        const [, c] = cellRef(cell.getAttribute('r') ?? '');
        if (c < c1 || c > c2) row.removeChild(cell);
      }
    }
    const cols = child(root, 'cols');
    if (cols) {
      for (const def of children(cols, 'col')) {
        const min = Math.max(Number(def.getAttribute('min')), c1);
        const max = Math.min(Number(def.getAttribute('max')), c2);
        if (min > max) cols.removeChild(def);
        else {
          def.setAttribute('min', String(min));
          def.setAttribute('max', String(max));
        }
      }
      if (c2 < 16383) {
        const next = this.doc.createElementNS(MAIN, 'col');
        next.setAttribute('min', String(c2 + 1));
        next.setAttribute('max', String(c2 + 1));
        next.setAttribute('width', '2');
        next.setAttribute('customWidth', '1');
        const rest = this.doc.createElementNS(MAIN, 'col');
        rest.setAttribute('min', String(c2 + 2));
        rest.setAttribute('max', '16384');
        rest.setAttribute('width', '9.140625');
        rest.setAttribute('hidden', '1');
        cols.appendChild(next);
        cols.appendChild(rest);
      }
    }
    const merges = child(root, 'mergeCells');
    if (merges) {
      for (const m of children(merges, 'mergeCell')) {
        const [a, b = a] = (m.getAttribute('ref') ?? '').split(':');
        const [mr1, mc1] = cellRef(a);
        const [mr2, mc2] = cellRef(b);
        if (mr1 < r1 || mr2 > r2 || mc1 < c1 || mc2 > c2) merges.removeChild(m);
      }
      const left = children(merges, 'mergeCell').length;
      if (left === 0) root.removeChild(merges);
      else merges.setAttribute('count', String(left));
    }
    for (const name of ['dataValidations', 'conditionalFormatting', 'hyperlinks', 'extLst']) for (const el of children(root, name)) root.removeChild(el);
    const ref = `${colLetters(c1)}${r1}:${colLetters(c2)}${r2}`;
    for (const el of children(root, 'ignoredErrors')) root.removeChild(el);
    const ignored = this.doc.createElementNS(MAIN, 'ignoredErrors');
    const entry = this.doc.createElementNS(MAIN, 'ignoredError');
    entry.setAttribute('sqref', ref);
    entry.setAttribute('numberStoredAsText', '1');
    ignored.appendChild(entry);
    const after = ['smartTags', 'drawing', 'legacyDrawing', 'legacyDrawingHF', 'drawingHF', 'picture', 'oleObjects', 'controls', 'webPublishItems', 'tableParts', 'extLst'];
    root.insertBefore(ignored, Array.from(root.childNodes).find((n) => n.nodeType === 1 && after.includes((n as Element).localName)) ?? null);
    const dimension = child(root, 'dimension');
    if (dimension) dimension.setAttribute('ref', ref);
    const views = child(root, 'sheetViews');
    if (views) {
      for (const view of children(views, 'sheetView')) {
        for (const name of ['selection', 'pane']) for (const el of children(view, name)) view.removeChild(el);
      }
    }
  }
}


// ---------------------------------------------------------------- drawings

const XDR = 'http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing';
const A = 'http://schemas.openxmlformats.org/drawingml/2006/main';
const EMU = 12700;
const CROSS_WIDTH = 9525;
const FIRST_ADDED_ID = 1001;

interface Marker {
  col: number;
  colOff: number;
  row: number;
  rowOff: number;
}

/** Positions in points over a model worksheet, from its column widths and row heights. */
class Grid {
  constructor(private readonly ws: ModelSheet) {}

  private size(list: number[], first: number, index: number): number {
    return list[index - first] ?? 0;
  }

  colWidth(c: number) {
    return this.size(this.ws.cols, this.ws.area[1], c);
  }

  rowHeight(r: number) {
    return this.size(this.ws.rows, this.ws.area[0], r);
  }

  colStart(c: number) {
    let x = 0;
    for (let k = this.ws.area[1]; k < c; k += 1) x += this.colWidth(k);
    return x;
  }

  rowStart(r: number) {
    let y = 0;
    for (let k = this.ws.area[0]; k < r; k += 1) y += this.rowHeight(k);
    return y;
  }

  /** A cell point as a marker (offsets in EMU) and as a position in points. */
  point(p: CellPoint): { marker: Marker; x: number; y: number } {
    const [r, c] = cellRef(p.ref);
    const dx = (p.fx ?? 0) * this.colWidth(c);
    const dy = (p.fy ?? 0) * this.rowHeight(r);
    return { marker: { col: c - 1, colOff: Math.round(dx * EMU), row: r - 1, rowOff: Math.round(dy * EMU) }, x: this.colStart(c) + dx, y: this.rowStart(r) + dy };
  }

  /** A marker (0-based, EMU offsets) as a position in points. */
  at(m: Marker): [number, number] {
    return [this.colStart(m.col + 1) + m.colOff / EMU, this.rowStart(m.row + 1) + m.rowOff / EMU];
  }
}

interface Placed {
  x: number;
  y: number;
}

interface Picture {
  anchor: Element;
  pic: Element;
  x: number;
  y: number;
  w: number;
  h: number;
  added: Element[];
}

class Drawing {
  private nextId = FIRST_ADDED_ID;
  private readonly pictures: Picture[] = [];

  constructor(readonly doc: Document, private readonly grid: Grid) {
    const root = doc.documentElement;
    // objects of an earlier run: a group around a picture gives the picture back, added shapes go
    for (const anchor of Array.from(root.childNodes).filter((n): n is Element => n.nodeType === 1)) {
      const group = child(anchor, 'grpSp');
      const pic = group && Array.from(group.getElementsByTagNameNS(XDR, 'pic'))[0];
      if (group && pic) anchor.replaceChild(pic, group);
      const named = Array.from(anchor.getElementsByTagNameNS(XDR, 'cNvPr')).some((pr) => (pr.getAttribute('name') ?? '').startsWith('Barre '));
      if (named && !child(anchor, 'pic')) root.removeChild(anchor);
    }
    for (const anchor of Array.from(root.childNodes).filter((n): n is Element => n.nodeType === 1)) {
      const pic = child(anchor, 'pic');
      const box = pic && this.boxOf(anchor);
      if (pic && box) this.pictures.push({ anchor, pic, ...box, added: [] });
    }
  }

  private boxOf(anchor: Element): { x: number; y: number; w: number; h: number } | null {
    const marker = (el: Element | undefined): Marker | null =>
      el ? { col: Number(child(el, 'col')?.textContent), colOff: Number(child(el, 'colOff')?.textContent), row: Number(child(el, 'row')?.textContent), rowOff: Number(child(el, 'rowOff')?.textContent) } : null;
    const from = marker(child(anchor, 'from'));
    if (anchor.localName === 'absoluteAnchor') {
      const pos = child(anchor, 'pos');
      const ext = child(anchor, 'ext');
      if (!pos || !ext) return null;
      return { x: Number(pos.getAttribute('x')) / EMU, y: Number(pos.getAttribute('y')) / EMU, w: Number(ext.getAttribute('cx')) / EMU, h: Number(ext.getAttribute('cy')) / EMU };
    }
    if (!from) return null;
    const [x, y] = this.grid.at(from);
    if (anchor.localName === 'oneCellAnchor') {
      const ext = child(anchor, 'ext');
      return { x, y, w: Number(ext?.getAttribute('cx') ?? 0) / EMU, h: Number(ext?.getAttribute('cy') ?? 0) / EMU };
    }
    const to = marker(child(anchor, 'to'));
    if (!to) return null;
    const [x2, y2] = this.grid.at(to);
    return { x, y, w: x2 - x, h: y2 - y };
  }

  private el(ns: string, name: string, attrs: Record<string, string | number> = {}, kids: (Element | string)[] = []): Element {
    const prefix = ns === A ? 'a:' : 'xdr:';
    const e = this.doc.createElementNS(ns, `${prefix}${name}`);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
    for (const kid of kids) e.appendChild(typeof kid === 'string' ? this.doc.createTextNode(kid) : kid);
    return e;
  }

  private markerEl(name: 'from' | 'to', m: Marker): Element {
    return this.el(XDR, name, {}, [
      this.el(XDR, 'col', {}, [String(m.col)]),
      this.el(XDR, 'colOff', {}, [String(m.colOff)]),
      this.el(XDR, 'row', {}, [String(m.row)]),
      this.el(XDR, 'rowOff', {}, [String(m.rowOff)]),
    ]);
  }

  private xfrm(x: number, y: number, w: number, h: number, flipH = false, flipV = false): Element {
    const attrs: Record<string, string> = {};
    if (flipH) attrs.flipH = '1';
    if (flipV) attrs.flipV = '1';
    return this.el(A, 'xfrm', attrs, [this.el(A, 'off', { x: Math.round(x * EMU), y: Math.round(y * EMU) }), this.el(A, 'ext', { cx: Math.round(w * EMU), cy: Math.round(h * EMU) })]);
  }

  private colour(hex: string | undefined, opacity?: number): Element {
    const clr = this.el(A, 'srgbClr', { val: (hex ?? '000000').replace(/^#/, '').toUpperCase() });
    if (opacity !== undefined) clr.appendChild(this.el(A, 'alpha', { val: Math.round(100000 * opacity) }));
    return this.el(A, 'solidFill', {}, [clr]);
  }

  private connector(x: number, y: number, w: number, h: number, flipH: boolean, flipV: boolean, line: Element): Element {
    const id = this.nextId++;
    return this.el(XDR, 'cxnSp', { macro: '' }, [
      this.el(XDR, 'nvCxnSpPr', {}, [this.el(XDR, 'cNvPr', { id, name: `Barre ${id}` }), this.el(XDR, 'cNvCxnSpPr')]),
      this.el(XDR, 'spPr', {}, [this.xfrm(x, y, w, h, flipH, flipV), this.el(A, 'prstGeom', { prst: 'line' }, [this.el(A, 'avLst')]), line]),
    ]);
  }

  private anchorCells(from: Marker, to: Marker, object: Element) {
    this.doc.documentElement.appendChild(this.el(XDR, 'twoCellAnchor', { editAs: 'oneCell' }, [this.markerEl('from', from), this.markerEl('to', to), object, this.el(XDR, 'clientData')]));
  }

  /** The picture that holds both ends (half a point of tolerance), if any. */
  private pictureHolding(a: Placed, b: Placed): Picture | undefined {
    const inside = (p: Placed, pic: Picture) => p.x >= pic.x - 0.5 && p.x <= pic.x + pic.w + 0.5 && p.y >= pic.y - 0.5 && p.y <= pic.y + pic.h + 0.5;
    return this.pictures.find((pic) => inside(a, pic) && inside(b, pic));
  }

  /** An object between two points: kept with the picture that holds them, else anchored to the cells. */
  private place(a: { marker: Marker; x: number; y: number }, b: { marker: Marker; x: number; y: number }, make: (x: number, y: number, w: number, h: number) => Element) {
    const picture = this.pictureHolding(a, b);
    const x = Math.min(a.x, b.x);
    const y = Math.min(a.y, b.y);
    const w = Math.abs(b.x - a.x);
    const h = Math.abs(b.y - a.y);
    if (picture) {
      picture.added.push(make(x - picture.x, y - picture.y, w, h));
      return;
    }
    const from = { ...(a.x <= b.x ? a.marker : b.marker) };
    const to = { ...(a.x <= b.x ? b.marker : a.marker) };
    const [top, bottom] = a.y <= b.y ? [a.marker, b.marker] : [b.marker, a.marker];
    from.row = top.row;
    from.rowOff = top.rowOff;
    to.row = bottom.row;
    to.rowOff = bottom.rowOff;
    this.anchorCells(from, to, make(x, y, w, h));
  }

  cross(cross: Cross) {
    const [r1, c1] = cellRef(cross.from);
    const [r2, c2] = cellRef(cross.to);
    const from: Marker = { col: Math.min(c1, c2) - 1, colOff: 0, row: Math.min(r1, r2) - 1, rowOff: 0 };
    const to: Marker = { col: Math.max(c1, c2), colOff: 0, row: Math.max(r1, r2), rowOff: 0 };
    const [x, y] = this.grid.at(from);
    const [x2, y2] = this.grid.at(to);
    const line = () => this.el(A, 'ln', { w: CROSS_WIDTH }, [this.colour('000000')]);
    // bottom-left to top-right, then with both the other diagonal
    this.anchorCells(from, to, this.connector(x, y, x2 - x, y2 - y, false, true, line()));
    if (cross.both) this.anchorCells(from, to, this.connector(x, y, x2 - x, y2 - y, false, false, line()));
  }

  trace(trace: Trace) {
    const points = trace.points.map((p) => this.grid.point(p));
    for (let k = 1; k < points.length; k += 1) {
      const a = points[k - 1];
      const b = points[k];
      const line = () =>
        this.el(A, 'ln', { w: Math.round((trace.width ?? 1) * EMU), cap: 'rnd' }, [this.colour(trace.color, trace.opacity), this.el(A, 'round')]);
      this.place(a, b, (x, y, w, h) => this.connector(x, y, w, h, b.x < a.x, b.y < a.y, line()));
    }
  }

  shape(shape: DescriptorShape) {
    const a = this.grid.point(shape.from);
    const b = this.grid.point(shape.to);
    this.place(a, b, (x, y, w, h) => {
      const id = this.nextId++;
      const name = this.el(XDR, 'cNvPr', { id, name: `Barre ${id}` });
      if (shape.kind === 'ellipse') {
        return this.el(XDR, 'sp', { macro: '', textlink: '' }, [
          this.el(XDR, 'nvSpPr', {}, [name, this.el(XDR, 'cNvSpPr')]),
          this.el(XDR, 'spPr', {}, [
            this.xfrm(x, y, w, h),
            this.el(A, 'prstGeom', { prst: 'ellipse' }, [this.el(A, 'avLst')]),
            shape.fill ? this.colour(shape.fill) : this.el(A, 'noFill'),
            this.el(A, 'ln', { w: Math.round((shape.width ?? 1) * EMU) }, [this.colour(shape.color)]),
          ]),
        ]);
      }
      const run = this.el(A, 'rPr', { lang: 'fr-FR', sz: Math.round((shape.size ?? 11) * 100), b: shape.bold ? 1 : 0 }, [this.colour(shape.color), this.el(A, 'latin', { typeface: 'Arial' })]);
      return this.el(XDR, 'sp', { macro: '', textlink: '' }, [
        this.el(XDR, 'nvSpPr', {}, [name, this.el(XDR, 'cNvSpPr', { txBox: 1 })]),
        this.el(XDR, 'spPr', {}, [this.xfrm(x, y, w, h), this.el(A, 'prstGeom', { prst: 'rect' }, [this.el(A, 'avLst')]), this.el(A, 'noFill'), this.el(A, 'ln', {}, [this.el(A, 'noFill')])]),
        this.el(XDR, 'txBody', {}, [
          this.el(A, 'bodyPr', { wrap: 'none', lIns: 0, tIns: 0, rIns: 0, bIns: 0, anchor: 'ctr' }),
          this.el(A, 'lstStyle'),
          this.el(A, 'p', {}, [this.el(A, 'pPr', { algn: 'ctr' }), this.el(A, 'r', {}, [run, this.el(A, 't', {}, [shape.text ?? ''])])]),
        ]),
      ]);
    });
  }

  /** Each picture that received objects becomes a group holding it at the origin and them, so they scale with it. */
  finish() {
    for (const picture of this.pictures) {
      if (!picture.added.length) continue;
      const id = this.nextId++;
      const { x, y, w, h } = picture;
      const spPr = child(picture.pic, 'spPr') ?? picture.pic.appendChild(this.el(XDR, 'spPr'));
      for (const old of children(spPr, 'xfrm')) spPr.removeChild(old);
      spPr.insertBefore(this.xfrm(0, 0, w, h), spPr.firstChild);
      const groupXfrm = this.el(A, 'xfrm', {}, [
        this.el(A, 'off', { x: Math.round(x * EMU), y: Math.round(y * EMU) }),
        this.el(A, 'ext', { cx: Math.round(w * EMU), cy: Math.round(h * EMU) }),
        this.el(A, 'chOff', { x: 0, y: 0 }),
        this.el(A, 'chExt', { cx: Math.round(w * EMU), cy: Math.round(h * EMU) }),
      ]);
      const group = this.el(XDR, 'grpSp', {}, [
        this.el(XDR, 'nvGrpSpPr', {}, [this.el(XDR, 'cNvPr', { id, name: `Synoptique ${id}` }), this.el(XDR, 'cNvGrpSpPr')]),
        this.el(XDR, 'grpSpPr', {}, [groupXfrm]),
      ]);
      picture.anchor.replaceChild(group, picture.pic);
      group.appendChild(picture.pic);
      for (const object of picture.added) group.appendChild(object);
      picture.added = [];
    }
  }

  /** Anchors that begin beyond the area's last column or row go. */
  crop(area: [number, number, number, number]) {
    for (const anchor of Array.from(this.doc.documentElement.childNodes).filter((n): n is Element => n.nodeType === 1)) {
      const from = child(anchor, 'from');
      if (!from) continue;
      if (Number(child(from, 'col')?.textContent) + 1 > area[3] || Number(child(from, 'row')?.textContent) + 1 > area[2]) this.doc.documentElement.removeChild(anchor);
    }
  }
}

// ----------------------------------------------------------------- workbook

class Workbook {
  readonly parts: Parts;
  private readonly original: Parts;
  readonly styles: Styles;
  private readonly workbook: Document;
  private readonly rels: Document;
  private readonly types: Document;
  private readonly sheets = new Map<string, Worksheet>();
  private readonly copies = new Map<string, number>();
  private readonly drawings = new Map<string, Drawing>();

  constructor(bytes: Uint8Array) {
    this.parts = unzipSync(bytes);
    this.original = { ...this.parts };
    this.styles = new Styles(this.parts);
    this.workbook = parse(this.parts, 'xl/workbook.xml');
    this.rels = parse(this.parts, 'xl/_rels/workbook.xml.rels');
    this.types = parse(this.parts, '[Content_Types].xml');
  }

  private sheetEntries(): Element[] {
    return children(child(this.workbook.documentElement, 'sheets')!, 'sheet');
  }

  private relTarget(id: string): string | undefined {
    const rel = children(this.rels.documentElement, 'Relationship').find((r) => r.getAttribute('Id') === id);
    return rel ? resolveTarget('xl/workbook.xml', rel.getAttribute('Target') ?? '') : undefined;
  }

  private rid(entry: Element): string {
    return entry.getAttributeNS(REL, 'id') ?? entry.getAttribute('r:id') ?? '';
  }

  sheet(name: string): Worksheet {
    const known = this.sheets.get(name);
    if (known) return known;
    const entry = this.sheetEntries().find((e) => e.getAttribute('name') === name);
    const path = entry && this.relTarget(this.rid(entry));
    if (!path || !this.parts[path]) throw new Error(`Feuille ${name} absente du classeur`);
    const ws = new Worksheet(path, this.parts);
    this.sheets.set(name, ws);
    return ws;
  }

  private declare(path: string, type: string) {
    const o = this.types.createElementNS(CT, 'Override');
    o.setAttribute('PartName', `/${path}`);
    o.setAttribute('ContentType', type);
    this.types.documentElement.appendChild(o);
  }

  /** A copy of a worksheet under "name (n)", with its drawings and print names. */
  duplicate(name: string): string {
    const n = (this.copies.get(name) ?? 1) + 1;
    this.copies.set(name, n);
    const copyName = `${name} (${n})`.slice(0, 31);
    const source = this.sheet(name);
    const path = nextFree(this.parts, 'xl/worksheets/sheet', '.xml');
    // the copy holds the template as it came, whatever was written on the source
    const doc = new DOMParser().parseFromString(decoder.decode(this.original[source.path]), 'application/xml');
    for (const view of Array.from(doc.getElementsByTagNameNS(MAIN, 'sheetView'))) view.removeAttribute('tabSelected');
    this.parts[path] = encoder.encode(new XMLSerializer().serializeToString(doc));
    this.declare(path, WORKSHEET_TYPE);
    const sourceRels = relsPath(source.path);
    if (this.parts[sourceRels]) {
      const rels = parse(this.parts, sourceRels);
      for (const rel of children(rels.documentElement, 'Relationship')) {
        const type = rel.getAttribute('Type') ?? '';
        if (/comments|vmlDrawing|printerSettings/.test(type)) {
          rels.documentElement.removeChild(rel);
          continue;
        }
        if (type.endsWith('/drawing')) {
          const from = resolveTarget(source.path, rel.getAttribute('Target') ?? '');
          const to = nextFree(this.parts, 'xl/drawings/drawing', '.xml');
          this.parts[to] = this.parts[from];
          if (this.parts[relsPath(from)]) this.parts[relsPath(to)] = this.parts[relsPath(from)];
          this.declare(to, DRAWING_TYPE);
          rel.setAttribute('Target', `../drawings/${to.slice(to.lastIndexOf('/') + 1)}`);
        }
      }
      store(this.parts, relsPath(path), rels);
    }
    const ids = new Set(children(this.rels.documentElement, 'Relationship').map((r) => r.getAttribute('Id')));
    let k = 1;
    while (ids.has(`rId${k}`)) k += 1;
    const rel = this.rels.createElementNS(PKG_REL, 'Relationship');
    rel.setAttribute('Id', `rId${k}`);
    rel.setAttribute('Type', `${REL}/worksheet`);
    rel.setAttribute('Target', `worksheets/${path.slice(path.lastIndexOf('/') + 1)}`);
    this.rels.documentElement.appendChild(rel);
    const sheets = child(this.workbook.documentElement, 'sheets')!;
    const entries = this.sheetEntries();
    const sourceIndex = entries.findIndex((e) => e.getAttribute('name') === name);
    const entry = this.workbook.createElementNS(MAIN, 'sheet');
    entry.setAttribute('name', copyName);
    entry.setAttribute('sheetId', String(Math.max(...entries.map((e) => Number(e.getAttribute('sheetId')))) + 1));
    entry.setAttributeNS(REL, 'r:id', `rId${k}`);
    sheets.appendChild(entry);
    const names = child(this.workbook.documentElement, 'definedNames');
    if (names) {
      for (const dn of children(names, 'definedName')) {
        if (!dn.getAttribute('name')?.startsWith('_xlnm.') || dn.getAttribute('localSheetId') !== String(sourceIndex)) continue;
        const copy = dn.cloneNode(true) as Element;
        copy.setAttribute('localSheetId', String(entries.length));
        const quoted = `'${copyName.replace(/'/g, "''")}'`;
        copy.textContent = (dn.textContent ?? '').replace(/('(?:[^']|'')+'|[^!,]+)!/g, `${quoted}!`);
        names.appendChild(copy);
      }
    }
    const ws = new Worksheet(path, this.parts);
    this.sheets.set(copyName, ws);
    return copyName;
  }

  /** Drops every worksheet not kept, with its parts and names. */
  keepOnly(kept: Set<string>) {
    const root = this.workbook.documentElement;
    const names = child(root, 'definedNames');
    if (names) {
      for (const dn of children(names, 'definedName')) {
        const name = dn.getAttribute('name');
        if (name !== '_xlnm.Print_Area' && name !== '_xlnm.Print_Titles') names.removeChild(dn);
      }
    }
    const sheets = child(root, 'sheets')!;
    let index = 0;
    for (const entry of this.sheetEntries()) {
      if (kept.has(entry.getAttribute('name') ?? '')) {
        index += 1;
        continue;
      }
      const id = this.rid(entry);
      const path = this.relTarget(id);
      sheets.removeChild(entry);
      for (const rel of children(this.rels.documentElement, 'Relationship')) if (rel.getAttribute('Id') === id) this.rels.documentElement.removeChild(rel);
      if (path) {
        delete this.parts[path];
        delete this.parts[relsPath(path)];
        for (const o of children(this.types.documentElement, 'Override')) if (o.getAttribute('PartName') === `/${path}`) this.types.documentElement.removeChild(o);
      }
      if (names) {
        for (const dn of children(names, 'definedName')) {
          const local = dn.getAttribute('localSheetId');
          if (local === null) continue;
          if (Number(local) === index) names.removeChild(dn);
          else if (Number(local) > index) dn.setAttribute('localSheetId', String(Number(local) - 1));
        }
      }
    }
    if (names && children(names, 'definedName').length === 0) root.removeChild(names);
    for (const el of children(root, 'externalReferences')) root.removeChild(el);
    for (const name of Object.keys(this.parts)) if (name.startsWith('xl/externalLinks/')) delete this.parts[name];
    const views = child(root, 'bookViews');
    if (views) for (const view of children(views, 'workbookView')) {
      view.removeAttribute('activeTab');
      view.removeAttribute('firstSheet');
    }
  }

  /** The drawing of a worksheet, made (related, declared and referred to) when it has none. */
  drawing(name: string, model: ModelSheet, create: boolean): Drawing | undefined {
    const ws = this.sheet(name);
    const rels = relsPath(ws.path);
    const relsDoc = this.parts[rels] ? parse(this.parts, rels) : null;
    const drawingRef = child(ws.doc.documentElement, 'drawing');
    const rid = drawingRef ? drawingRef.getAttributeNS(REL, 'id') ?? drawingRef.getAttribute('r:id') : null;
    const rel = relsDoc && rid ? children(relsDoc.documentElement, 'Relationship').find((r) => r.getAttribute('Id') === rid) : undefined;
    let path = rel ? resolveTarget(ws.path, rel.getAttribute('Target') ?? '') : null;
    if (path && this.drawings.has(path)) return this.drawings.get(path);
    if (!path || !this.parts[path]) {
      if (!create) return undefined;
      path = nextFree(this.parts, 'xl/drawings/drawing', '.xml');
      this.parts[path] = encoder.encode(`<xdr:wsDr xmlns:xdr="${XDR}" xmlns:a="${A}"/>`);
      this.declare(path, DRAWING_TYPE);
      const doc = relsDoc ?? new DOMParser().parseFromString(`<Relationships xmlns="${PKG_REL}"/>`, 'application/xml');
      const ids = new Set(children(doc.documentElement, 'Relationship').map((r) => r.getAttribute('Id')));
      let k = 1;
      while (ids.has(`rId${k}`)) k += 1;
      const made = doc.createElementNS(PKG_REL, 'Relationship');
      made.setAttribute('Id', `rId${k}`);
      made.setAttribute('Type', `${REL}/drawing`);
      made.setAttribute('Target', `../drawings/${path.slice(path.lastIndexOf('/') + 1)}`);
      doc.documentElement.appendChild(made);
      store(this.parts, rels, doc);
      const root = ws.doc.documentElement;
      const element = ws.doc.createElementNS(MAIN, 'drawing');
      element.setAttributeNS(REL, 'r:id', `rId${k}`);
      const after = ['legacyDrawing', 'legacyDrawingHF', 'drawingHF', 'picture', 'oleObjects', 'controls', 'webPublishItems', 'tableParts', 'extLst'];
      root.insertBefore(element, Array.from(root.childNodes).find((n) => n.nodeType === 1 && after.includes((n as Element).localName)) ?? null);
    }
    const drawing = new Drawing(parse(this.parts, path), new Grid(model));
    this.drawings.set(path, drawing);
    return drawing;
  }

  pack(): Uint8Array {
    for (const [path, drawing] of this.drawings) {
      drawing.finish();
      store(this.parts, path, drawing.doc);
    }
    for (const ws of this.sheets.values()) if (this.parts[ws.path]) store(this.parts, ws.path, ws.doc);
    this.styles.save();
    store(this.parts, 'xl/workbook.xml', this.workbook);
    store(this.parts, 'xl/_rels/workbook.xml.rels', this.rels);
    store(this.parts, '[Content_Types].xml', this.types);
    return zipSync(this.parts, { level: 6 });
  }
}

// ---------------------------------------------------------------- the fill

function apply(book: Workbook, target: string, model: SheetModel, desc: PageDescriptor, footer: string) {
  const ws = book.sheet(target);
  const styleOf = (cell: Element | undefined) => Number(cell?.getAttribute('s') ?? 0);
  for (const range of desc.clear ?? []) for (const cell of ws.cellsIn(range)) Worksheet.emptyCell(cell);
  for (const [to, source] of Object.entries(desc.like ?? {})) {
    const from = typeof source === 'string' ? source : source.from;
    const src = ws.cell(from, false);
    if (!src?.getAttribute('s')) continue;
    ws.cell(to, true)!.setAttribute('s', src.getAttribute('s')!);
  }
  for (const [ref, value] of Object.entries(desc.values ?? {})) {
    if (value === '' || (Array.isArray(value) && value.length === 0)) {
      const cell = ws.cell(ref, false);
      if (cell) Worksheet.emptyCell(cell);
      continue;
    }
    const cell = ws.cell(ref, true)!;
    ws.write(cell, value, book.styles.kind(styleOf(cell)));
  }
  for (const [ref, colour] of Object.entries(desc.colors ?? {})) {
    const cell = ws.cell(ref, false);
    if (cell) cell.setAttribute('s', String(book.styles.withColour(styleOf(cell), colour)));
  }
  for (const cross of desc.crosses ?? []) {
    if (!cross.fill) continue;
    const [r1, c1] = cellRef(cross.from);
    const [r2, c2] = cellRef(cross.to);
    for (let r = Math.min(r1, r2); r <= Math.max(r1, r2); r += 1) {
      for (let c = Math.min(c1, c2); c <= Math.max(c1, c2); c += 1) {
        const cell = ws.cell(`${colLetters(c)}${r}`, true)!;
        cell.setAttribute('s', String(book.styles.withFill(styleOf(cell), cross.fill)));
      }
    }
  }
  if (footer) ws.footer(footer);
  const sheet = model.sheets.find((s) => s.name === desc.sheet);
  if (!sheet) return;
  const drawn = (desc.crosses?.length ?? 0) + (desc.traces?.length ?? 0) + (desc.shapes?.length ?? 0) > 0;
  const drawing = book.drawing(target, sheet, drawn);
  if (drawing) {
    for (const cross of desc.crosses ?? []) drawing.cross(cross);
    for (const trace of desc.traces ?? []) drawing.trace(trace);
    for (const shape of desc.shapes ?? []) drawing.shape(shape);
  }
  ws.crop(sheet.area);
  drawing?.crop(sheet.area);
}

function overlaps(a: [number, number], b: [number, number]) {
  return a[0] <= b[1] && b[0] <= a[1];
}

/** A PNG slot of the same pixel size, transparent, with a PNG logo fitted in; null when the logo is no PNG this reads. */
function pngSlot(original: Uint8Array, logo: LoadedImage | null): Uint8Array | null {
  const size = pngSize(original);
  if (!size) return null;
  const bytes = logo ? dataUrlBytes(logo.data) : null;
  const picture = bytes ? decodePng(bytes) : null;
  if (logo && !picture) return null;
  return encodePng(fitInto(size.width, size.height, picture));
}

/** The slot drawn again on a canvas: white under JPEG, transparent under PNG, the logo fitted in. */
async function canvasSlot(original: Uint8Array, png: boolean, logo: LoadedImage | null): Promise<Uint8Array | null> {
  if (typeof document === 'undefined') return null;
  const type = png ? 'image/png' : 'image/jpeg';
  const load = (src: string) =>
    new Promise<HTMLImageElement | null>((resolve) => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => resolve(null);
      image.src = src;
    });
  const bitmap = await load(URL.createObjectURL(new Blob([original as BlobPart], { type })));
  if (!bitmap) return null;
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.naturalWidth || 1;
  canvas.height = bitmap.naturalHeight || 1;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  if (!png) {
    ctx.fillStyle = '#FFFFFF';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
  }
  const image = logo ? await load(logo.data) : null;
  if (logo && image) {
    const fit = Math.min(canvas.width / logo.width, canvas.height / logo.height);
    const w = logo.width * fit;
    const h = logo.height * fit;
    ctx.drawImage(image, (canvas.width - w) / 2, (canvas.height - h) / 2, w, h);
  }
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, 0.95));
  return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

/**
 * The logo picture, and every media part with the same bytes, replaced by a
 * picture of the same pixel size holding the logo (blank without one). A PNG
 * slot with a PNG logo needs no canvas; a JPEG slot, or a logo in another
 * format, is drawn on a canvas when the page has one, else the slot is left
 * blank (PNG) or as it is (JPEG).
 */
async function replaceLogo(parts: Parts, src: string | undefined, logo: LoadedImage | null) {
  if (!src || !parts[src]) return;
  const original = parts[src];
  const png = src.toLowerCase().endsWith('.png');
  const bytes = (png ? pngSlot(original, logo) : null) ?? (await canvasSlot(original, png, logo)) ?? (png ? pngSlot(original, null) : null);
  if (!bytes) return;
  const same = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);
  for (const name of Object.keys(parts)) if (name.startsWith('xl/media/') && same(parts[name], original)) parts[name] = bytes;
}

/** The workbooks of a maintenance sheet: its type's template, then any further template its pages use. */
export async function exportMaintenanceXlsx(sheet: MaintenanceSheet, logo: LoadedImage | null, footers: Record<string, string> = {}): Promise<XlsxFile[]> {
  if (sheet.typeId === ITE_TYPE) return [{ suffix: '', bytes: await (await import('./ite')).iteRender(sheet, 'xlsx', logo) }];
  if (isMt476(sheet.typeId)) return [{ suffix: '', bytes: await (await import('./mt476Xlsx')).exportMt476Xlsx(sheet, logo) }];
  const filler = TEMPLATES[sheet.typeId];
  if (!filler) throw new Error('Pas de modèle Excel pour ce type de fiche.');
  const own = typeof filler.file === 'string' ? filler.file : filler.file(sheet);
  const model = await loadTemplate(own);
  const descriptors = filler.pages(sheet, model);
  const groups = new Map<string, PageDescriptor[]>();
  for (const d of descriptors) {
    const name = d.template ?? own;
    groups.set(name, [...(groups.get(name) ?? []), d]);
  }
  const footer = (footers[sheet.typeId] ?? '').trim();
  const files: XlsxFile[] = [];
  for (const [name, pages] of groups) {
    const response = await fetch(`./templates/xlsx/${name}.xlsx`).catch(() => null);
    if (!response?.ok) throw new Error(`Modèle Excel « ${name} » introuvable.`);
    const book = new Workbook(new Uint8Array(await response.arrayBuffer()));
    const pageModel = name === own ? model : await loadTemplate(name);
    const written = new Map<string, [number, number][]>();
    const kept = new Set<string>();
    for (const desc of pages) {
      const ws = pageModel.sheets.find((s) => s.name === desc.sheet);
      if (!ws) throw new Error(`Feuille ${desc.sheet} absente du gabarit ${pageModel.source}`);
      const rows: [number, number] = desc.rows ?? [ws.area[0], ws.area[2]];
      const before = written.get(desc.sheet) ?? [];
      let target = desc.sheet;
      if (before.some((r) => overlaps(r, rows))) target = book.duplicate(desc.sheet);
      else written.set(desc.sheet, [...before, rows]);
      apply(book, target, pageModel, desc, footer);
      kept.add(target);
    }
    book.keepOnly(kept);
    const slot = name === own && filler.logoSrc ? filler.logoSrc : pageModel.sheets.flatMap((s) => s.drawings).find((d) => d.k === 'img')?.src;
    await replaceLogo(book.parts, slot, logo);
    files.push({ suffix: name === own ? '' : ` - ${name}`, bytes: book.pack() });
  }
  return files;
}

