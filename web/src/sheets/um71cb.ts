// The UM 71 CB track-circuit sheet on its two-page form: the recto carries
// the identification, the computed settings with the options not used struck
// out and the areas that do not apply crossed out, the terminations' path and
// the marks of the outside connections; the verso carries the connections to
// make, the limits and the readings, fifteen a page. Every text is fitted
// into its cell's merged area. Cells and placeholders follow the field map of
// data/um71cb-layout.json, which the template's authoring script also reads.

import LAYOUT_DATA from './data/um71cb-layout.json';
import { columnLetters, columnNumber } from './cellNames';
import type { CellPoint, CellValue, Cross, DescriptorShape, PageDescriptor, Run, SheetModel, Trace } from './model';
import { displayDate, type MaintenanceSheet, type SheetReading } from '../api/sheetDocument';
import {
  absentEquipment,
  CV_SJB_EQUIPMENT,
  fmtDecimal,
  isSettings,
  UM71CB_EQUIPMENT,
  ubiarBounds,
  um71cbCalc,
  type Connection,
  type Range,
  type Um71cbSettings,
} from './um71cbSettings';

const RED = 'D7263D';
const ALERT = 'C0263A';
const FIRST_READING = 'FF0000';
const CROSS_FILL = 'E6E6E6';
const NBSP = '\u00a0';
const READINGS_PER_PAGE = 15;
/** A3 points per point of the A4 page grid. */
const A3 = 841.89 / 595;

type Face = 'Recto' | 'Verso';
/** First cell, end cell, font size, placeholder text, per-line sizes. */
type FieldEntry = [string, string, number, string, number[]?];
type Columns = Record<string, [string, string]>;
interface Layout {
  recto: {
    cols: number[];
    rows: number[];
    fields: Record<string, FieldEntry>;
    equipment: { size: number; rows: [number, number]; cols: Columns };
    sjbEquipment: { size: number; rows: [[number, number], [number, number]]; cols: Columns };
  };
  verso: {
    cols: number[];
    rows: number[];
    fields: Record<string, FieldEntry>;
    limits: { size: number; li: Columns; et: Columns };
    readings: { rows: [number, number]; cols: string[]; last: string };
  };
}
const LAYOUT = LAYOUT_DATA as unknown as Layout;
const FIELDS: Record<Face, Record<string, FieldEntry>> = { Recto: LAYOUT.recto.fields, Verso: LAYOUT.verso.fields };
const GRID: Record<Face, { cols: number[]; rows: number[] }> = { Recto: LAYOUT.recto, Verso: LAYOUT.verso };

// ---------------------------------------------------------------- grid

const parseCell = (ref: string): [number, number] => {
  const m = /^([A-Z]+)(\d+)$/.exec(ref)!;
  return [columnNumber(m[1]), Number(m[2])];
};

/** The index of the last boundary not beyond the point, clamped to the grid's cells. */
function slot(bounds: number[], at: number): number {
  let i = 0;
  while (i + 1 < bounds.length - 1 && bounds[i + 1] <= at) i += 1;
  return i;
}

/** A page point as the cell that holds it. */
export function pointCell(face: Face, x: number, y: number): string {
  const { cols, rows } = GRID[face];
  return `${columnLetters(slot(cols, x) + 1)}${slot(rows, y) + 1}`;
}

/** A page point as its cell and the fractions of the cell's width and height. */
export function pagePoint(face: Face, x: number, y: number): CellPoint {
  const { cols, rows } = GRID[face];
  const c = slot(cols, x);
  const r = slot(rows, y);
  return {
    ref: `${columnLetters(c + 1)}${r + 1}`,
    fx: (x - cols[c]) / (cols[c + 1] - cols[c]),
    fy: (y - rows[r]) / (rows[r + 1] - rows[r]),
  };
}

// ---------------------------------------------------------------- text widths

// Helvetica and Helvetica-Bold advance widths of the characters 32 to 126, per 1000 of the size.
const HELVETICA = [
  278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584,
  584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278,
  278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,
  500, 334, 260, 334, 584,
];
const HELVETICA_BOLD = [
  278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584,
  584, 611, 975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333,
  278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556,
  500, 389, 280, 389, 584,
];

/** The width of a text in units per 1000 of its size. */
export function textWidth(text: string, bold = false): number {
  const widths = bold ? HELVETICA_BOLD : HELVETICA;
  let w = 0;
  for (let k = 0; k < text.length; k += 1) {
    const code = text.charCodeAt(k);
    if (code < 32 || code > 126) return accentedWidth(text, widths);
    w += widths[code - 32];
  }
  return w;
}

const accented = new Map<string, number>();

/** The width of a text beyond ASCII: accents removed, no-break spaces as spaces, 556 for any other character. */
function accentedWidth(text: string, widths: number[]): number {
  const key = (widths === HELVETICA_BOLD ? 'b' : 'r') + text;
  const known = accented.get(key);
  if (known !== undefined) return known;
  let w = 0;
  for (const ch of text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[\u00a0\u202f]/g, ' ')) {
    const code = ch.codePointAt(0)!;
    w += code >= 32 && code <= 126 ? widths[code - 32] : 556;
  }
  if (accented.size > 20_000) accented.clear();
  accented.set(key, w);
  return w;
}

// ---------------------------------------------------------------- runs

// Bold marks inside a text being built.
const B = '\u0001';
const E = '\u0002';
const bold = (text: string) => (text ? `${B}${text}${E}` : '');

type Line = Run[];

interface RunOptions {
  strikes?: string[];
  /** Per-line sizes, the last repeating. */
  lineSizes?: number[];
  color?: string;
  /** Every character bold. */
  allBold?: boolean;
}

/** The runs of a text: its lines, bold between the marks, the subscript words and footnote marks, the struck texts. */
function textLines(text: string, size: number, options: RunOptions = {}): Line[] {
  const chars: { ch: string; b: boolean; s: boolean }[] = [];
  let inBold = !!options.allBold;
  for (const ch of text) {
    if (ch === B) inBold = true;
    else if (ch === E) inBold = !!options.allBold;
    else chars.push({ ch, b: inBold, s: false });
  }
  const plain = chars.map((c) => c.ch).join('');
  for (const strike of options.strikes ?? []) {
    const at = strike ? plain.indexOf(strike) : -1;
    for (let k = at; at >= 0 && k < at + strike.length; k += 1) chars[k].s = true;
  }
  const lines: Line[] = [[]];
  let k = 0;
  while (k < chars.length) {
    if (chars[k].ch === '\n') {
      lines.push([]);
      k += 1;
      continue;
    }
    let end = k;
    while (end < chars.length && chars[end].ch !== '\n' && chars[end].b === chars[k].b && chars[end].s === chars[k].s) end += 1;
    const piece = chars.slice(k, end).map((c) => c.ch).join('');
    const lineNo = lines.length - 1;
    const sz = options.lineSizes?.[Math.min(lineNo, options.lineSizes.length - 1)] ?? size;
    const base: Run = { t: '', sz, n: 'Arial', ...(chars[k].b ? { b: true } : {}), ...(chars[k].s && piece.trim() ? { s: true } : {}), ...(options.color ? { c: options.color } : {}) };
    for (const part of piece.split(/(⁽¹⁾|\b[A-Za-z]_[A-Za-z0-9]+)/)) {
      if (!part) continue;
      if (part === '⁽¹⁾') lines[lineNo].push({ ...base, t: '(1)', va: 'sup' });
      else if (/^[A-Za-z]_[A-Za-z0-9]+$/.test(part)) lines[lineNo].push({ ...base, t: part[0] }, { ...base, t: part.slice(2), va: 'sub' });
      else lines[lineNo].push({ ...base, t: part });
    }
    k = end;
  }
  return lines;
}

const PLACEHOLDER = /\.(?: ?\.){2,}/g;

/** Each dotted placeholder replaced in turn by the next value, bold and padded to about the dots' width. */
export function fillPlaceholders(text: string, values: string[]): string {
  let next = 0;
  return text.replace(PLACEHOLDER, (dots) => {
    const value = values[next] ?? '';
    next += 1;
    if (!value) return dots;
    const n = Math.max(2, Math.floor((textWidth(dots) - textWidth(value, true)) / 278));
    return `${NBSP.repeat(Math.floor(n / 2))}${bold(value)}${NBSP.repeat(n - Math.floor(n / 2))}`;
  });
}

// ---------------------------------------------------------------- fitting

const runWidth = (run: Run) => (textWidth(run.t, run.b) * (run.sz ?? 10) * (run.va ? 0.65 : 1)) / 1000;
const lineWidth = (line: Line, scale: number) => line.reduce((w, run) => w + runWidth(run), 0) * scale;
const lineHeight = (line: Line, scale: number) => Math.max(4.5, ...line.map((r) => r.sz ?? 10)) * scale * 1.28;
const isEmpty = (line: Line) => line.every((run) => !run.t.trim());

/** Lines whose every non-empty line holds " à ", padded so that the " à " line up. */
function aligned(lines: Line[]): Line[] | null {
  const filled = lines.filter((line) => !isEmpty(line));
  if (filled.length < 2 || !filled.every((line) => line.map((r) => r.t).join('').includes(' à '))) return null;
  const split = lines.map((line) => {
    if (isEmpty(line)) return null;
    const left: Line = [];
    const right: Line = [];
    let found = false;
    for (const run of line) {
      const at = found ? -1 : run.t.indexOf(' à ');
      if (found) right.push(run);
      else if (at < 0) left.push(run);
      else {
        found = true;
        if (at > 0) left.push({ ...run, t: run.t.slice(0, at) });
        right.push({ ...run, t: run.t.slice(at) });
      }
    }
    return { left, right };
  });
  const nbsp = textWidth(' ');
  const units = (line: Line) => line.reduce((w, r) => w + textWidth(r.t, r.b), 0);
  const widest = (side: 'left' | 'right') => Math.max(...split.map((s) => (s ? units(s[side]) : 0)));
  const [maxLeft, maxRight] = [widest('left'), widest('right')];
  return lines.map((line, i) => {
    const s = split[i];
    if (!s) return line;
    const pad = (w: number) => NBSP.repeat(Math.max(0, Math.round(w / nbsp)));
    const style = { sz: line[0].sz, n: 'Arial' };
    return [{ ...style, t: pad(maxLeft - units(s.left)) }, ...s.left, ...s.right, { ...style, t: pad(maxRight - units(s.right)) }];
  });
}

interface Word {
  runs: Line;
  width: number;
}

/** A line's words (split at blanks) with their widths at scale 1, and the width of the blank between two words. */
function wordsOf(line: Line): { words: Word[]; blank: number } {
  const words: Word[] = [];
  let word: Line = [];
  const close = () => {
    if (word.length) words.push({ runs: word, width: lineWidth(word, 1) });
    word = [];
  };
  for (const run of line) {
    run.t.split(/( +)/).forEach((part, k) => {
      if (k % 2 === 1) close();
      else if (part) word.push({ ...run, t: part });
    });
  }
  close();
  const first = words[0]?.runs[0];
  return { words, blank: first ? runWidth({ ...first, t: ' ', va: undefined }) : 0 };
}

/** Words set in lines that fit the width at that scale, or null when a word does not. */
function wrapped({ words, blank }: { words: Word[]; blank: number }, width: number, scale: number): Line[] | null {
  const out: Line[] = [];
  let current: Line = [];
  let used = 0;
  for (const w of words) {
    if (w.width * scale > width) return null;
    if (current.length && (used + blank + w.width) * scale <= width) {
      current.push({ ...w.runs[0], t: ' ', va: undefined }, ...w.runs);
      used += blank + w.width;
    } else {
      if (current.length) out.push(current);
      current = [...w.runs];
      used = w.width;
    }
  }
  out.push(current);
  return out;
}

const lineWords = new WeakMap<Line, { words: Word[]; blank: number }>();
const lineWidths = new WeakMap<Line, number>();

/** A line's width at scale 1, measured once. */
function naturalWidth(line: Line): number {
  let width = lineWidths.get(line);
  if (width === undefined) {
    width = lineWidth(line, 1);
    lineWidths.set(line, width);
  }
  return width;
}

function cachedWords(line: Line) {
  let words = lineWords.get(line);
  if (!words) {
    words = wordsOf(line);
    lineWords.set(line, words);
  }
  return words;
}

export interface Box {
  width: number;
  height: number;
}

/** The lines placed at their scales: each line too wide is scaled to fit, or wrapped where allowed. */
function layout(lines: Line[], box: Box, caps: number[], wrap: boolean): { lines: Line[]; scales: number[] } {
  const out: Line[] = [];
  const scales: number[] = [];
  let previous = 1;
  lines.forEach((line, i) => {
    const natural = naturalWidth(line);
    let scale = caps[i];
    let pieces: Line[] = [line];
    if (i > 0 && isEmpty(line)) scale = 0.6 * previous;
    else if (natural * caps[i] > box.width) {
      const floor = Math.max(0, Math.min(caps[i], Math.max(0.5, box.width / natural)));
      const words = wrap && !line.some((run) => run.t.includes(NBSP)) ? cachedWords(line) : null;
      scale = floor;
      for (let s = caps[i]; s > floor + 1e-9; s = Math.round((s - 0.05) * 100) / 100) {
        const broken = words ? wrapped(words, box.width, s) : natural * s <= box.width ? [line] : null;
        if (broken) {
          scale = s;
          pieces = broken;
          break;
        }
      }
    }
    previous = scale;
    for (const piece of pieces) {
      out.push(piece);
      scales.push(scale);
    }
  });
  return { lines: out, scales };
}

/** A value fitted into its cell's area, as the runs to write. */
function fitted(lines: Line[], box: Box): Run[] {
  const lined = aligned(lines);
  const source = lined ?? lines;
  const wrap = !lined;
  const tooWide = source.map((line) => naturalWidth(line) > box.width);
  const height = (placed: { lines: Line[]; scales: number[] }) => placed.lines.reduce((h, line, i) => h + lineHeight(line, placed.scales[i]), 0);
  let caps = source.map(() => 1);
  let placed = tooWide.some(Boolean) ? layout(source, box, caps, wrap) : { lines: source, scales: caps };
  for (let cap = 0.95; height(placed) > box.height && cap >= 0.6 - 1e-9; cap = Math.round((cap - 0.05) * 100) / 100) {
    caps = source.map((_, i) => (tooWide[i] ? cap : 1));
    placed = layout(source, box, caps, wrap);
  }
  for (let cap = 0.95; height(placed) > box.height && cap >= 0.5 - 1e-9; cap = Math.round((cap - 0.05) * 100) / 100) {
    caps = source.map((_, i) => Math.min(cap, tooWide[i] ? 0.6 : 1));
    placed = layout(source, box, caps, wrap);
  }
  const runs: Run[] = [];
  placed.lines.forEach((line, i) => {
    const scale = placed.scales[i];
    const sized = line.map((run) => ({ ...run, sz: Math.max(4, Math.floor((run.sz ?? 10) * scale * 2) / 2) }));
    if (i > 0) runs.push({ t: '\n', sz: sized[0]?.sz ?? 4, n: 'Arial' });
    runs.push(...(sized.length ? sized : [{ t: '', sz: 4, n: 'Arial' }]));
  });
  return merged(runs.filter((run, i) => run.t || i === 0));
}

/** The runs of a text fitted into a box by the general way; for the tests of the one-line way. */
export function fittedText(text: string, size: number, box: Box, color?: string): Run[] {
  return fitted(textLines(text, size, { allBold: true, ...(color ? { color } : {}) }), box);
}

const ONE_LINE = /^[^\n_⁽\u0001\u0002]*$/;

/**
 * A one-line bold text fitted into a box as `fitted` does, on numbers: the same
 * scales, the same breaks, the same runs; null for a text it does not take.
 */
export function fittedLine(text: string, size: number, box: Box, color?: string): Run[] | null {
  if (!ONE_LINE.test(text) || !text.trim()) return null;
  const natural = (textWidth(text, true) * size) / 1000;
  const tooWide = natural > box.width;
  const words = text.includes(NBSP) ? null : text.split(/ +/).filter(Boolean);
  const widths = words?.map((w) => (textWidth(w, true) * size) / 1000) ?? [];
  const blank = (textWidth(' ', true) * size) / 1000;
  const tallest = Math.max(4.5, size);
  // the pieces of the line at a scale, or null when a word does not fit; each scale once
  const tried = new Map<number, string[] | null>();
  const wrap = (scale: number): string[] | null => {
    let known = tried.get(scale);
    if (known === undefined) tried.set(scale, (known = wrapAt(scale)));
    return known;
  };
  const wrapAt = (scale: number): string[] | null => {
    const out: string[] = [];
    let current = '';
    let used = 0;
    for (let k = 0; k < widths.length; k += 1) {
      const w = widths[k];
      if (w * scale > box.width) return null;
      if (current && (used + blank + w) * scale <= box.width) {
        current += ` ${words![k]}`;
        used += blank + w;
      } else {
        if (current) out.push(current);
        current = words![k];
        used = w;
      }
    }
    out.push(current);
    return out;
  };
  const place = (cap: number): { pieces: string[]; scale: number } => {
    if (natural * cap <= box.width) return { pieces: [text], scale: cap };
    const floor = Math.max(0, Math.min(cap, Math.max(0.5, box.width / natural)));
    for (let s = cap; s > floor + 1e-9; s = Math.round((s - 0.05) * 100) / 100) {
      const broken = words ? wrap(s) : natural * s <= box.width ? [text] : null;
      if (broken) return { pieces: broken, scale: s };
    }
    return { pieces: [text], scale: floor };
  };
  const height = ({ pieces, scale }: { pieces: string[]; scale: number }) => {
    let h = 0;
    for (let k = 0; k < pieces.length; k += 1) h += tallest * scale * 1.28;
    return h;
  };
  let placed = tooWide ? place(1) : { pieces: [text], scale: 1 };
  for (let cap = 0.95; height(placed) > box.height && cap >= 0.6 - 1e-9; cap = Math.round((cap - 0.05) * 100) / 100) placed = place(tooWide ? cap : 1);
  for (let cap = 0.95; height(placed) > box.height && cap >= 0.5 - 1e-9; cap = Math.round((cap - 0.05) * 100) / 100) placed = place(Math.min(cap, tooWide ? 0.6 : 1));
  const sz = Math.max(4, Math.floor(size * placed.scale * 2) / 2);
  const runs: Run[] = [];
  placed.pieces.forEach((t, k) => {
    if (k > 0) runs.push({ t: '\n', sz, n: 'Arial' });
    runs.push(color ? { t, sz, n: 'Arial', b: true, c: color } : { t, sz, n: 'Arial', b: true });
  });
  return runs;
}

/** Neighbouring runs of the same face joined into one. */
function merged(runs: Run[]): Run[] {
  const same = (a: Run, b: Run) => a.sz === b.sz && a.b === b.b && a.s === b.s && a.va === b.va && a.c === b.c;
  const out: Run[] = [];
  for (const run of runs) {
    const last = out[out.length - 1];
    if (last && same(last, run)) out[out.length - 1] = { ...last, t: last.t + run.t };
    else out.push(run);
  }
  return out;
}

const mergeEnds = new WeakMap<SheetModel, Map<string, string>>();

/** The end cell of each merged area of the model's two sheets, by face and first cell. */
function mergesOf(model: SheetModel): Map<string, string> {
  let ends = mergeEnds.get(model);
  if (!ends) {
    ends = new Map();
    for (const sheet of model.sheets) {
      for (const [r1, c1, r2, c2] of sheet.merges) ends.set(`${sheet.name}|${columnLetters(c1 + 1)}${r1 + 1}`, `${columnLetters(c2 + 1)}${r2 + 1}`);
    }
    mergeEnds.set(model, ends);
  }
  return ends;
}

const boxes = new Map<string, Box>();

/** The box of the merged area that starts at a cell: the template's merge, else the field's end cell, else the cell alone. */
function areaBox(model: SheetModel, face: Face, ref: string, end?: string): Box {
  const to = mergesOf(model).get(`${face}|${ref}`) ?? end ?? ref;
  const key = `${face}|${ref}|${to}`;
  let box = boxes.get(key);
  if (!box) {
    const { cols, rows } = GRID[face];
    const [c1, r1] = parseCell(ref);
    const [c2, r2] = parseCell(to);
    box = {
      width: (cols[Math.min(c2, cols.length - 1)] - cols[c1 - 1]) * A3 - 6,
      height: (rows[Math.min(r2, rows.length - 1)] - rows[r1 - 1]) * A3 - 2,
    };
    boxes.set(key, box);
  }
  return box;
}

// ---------------------------------------------------------------- page building

class Page {
  values: Record<string, CellValue> = {};
  crosses: Cross[] = [];

  constructor(readonly face: Face, readonly model: SheetModel) {}

  field(key: string): FieldEntry {
    return FIELDS[this.face][key];
  }

  /** Writes lines into a cell, fitted to its area. */
  write(ref: string, lines: Line[], end?: string) {
    this.values[ref] = fitted(lines, areaBox(this.model, this.face, ref, end));
  }

  /** Writes a text (with its bold marks) into a field. */
  put(key: string, text: string, options: RunOptions = {}) {
    const [first, end, size, , lineSizes] = this.field(key);
    this.write(first, textLines(text, size, { lineSizes, ...options }), end);
  }

  /** The field's placeholder text filled with the values, with its strikes. */
  fill(key: string, values: string[], strikes?: string[]) {
    this.put(key, fillPlaceholders(this.field(key)[3], values), { strikes });
  }

  /** The field's template text with texts struck out. */
  strike(key: string, strikes: string[]) {
    this.put(key, this.field(key)[3], { strikes });
  }

  /** The field's whole template text struck out, line by line. */
  strikeAll(key: string) {
    this.strike(key, this.field(key)[3].split('\n'));
  }

  cross(from: string, to: string, both = false) {
    this.crosses.push({ from, to, ...(both ? { both: true } : {}), fill: CROSS_FILL });
  }

  crossField(key: string, untilKey = key, both = false) {
    this.cross(this.field(key)[0], this.field(untilKey)[1], both);
  }

  /** A page rectangle crossed out as the cells its corners, moved 0.6 inwards, fall in. */
  crossRect(x1: number, y1: number, x2: number, y2: number, both = false) {
    this.cross(pointCell(this.face, x1 + 0.6, y1 + 0.6), pointCell(this.face, x2 - 0.6, y2 - 0.6), both);
  }
}

const v = (sheet: MaintenanceSheet, key: string) => (sheet.identification?.[key] ?? '').trim();
const dec = (n: number | null | undefined) => fmtDecimal(n);
const link = (c: Connection | null | undefined) => (c ? `${c.de} à ${c.a}` : '');
const isoDate = (text: string) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : text;
};

/** The KRV as printed: the total in bold, or the total struck through and the retained KRV. */
function krvText(c: Um71cbSettings): { text: string; strikes: string[] } {
  if (!c.krv) return { text: '', strikes: [] };
  const total = String(c.krv.total);
  if (c.krv.retenu === null) return { text: bold(total), strikes: [] };
  return { text: bold(`${total} ${c.krv.retenu}`), strikes: [total] };
}

function lineEndsOf(sheet: MaintenanceSheet): [string, string] {
  const from = v(sheet, 'ligneDe');
  const to = v(sheet, 'ligneA');
  if (from || to) return [from, to];
  const line = sheet.ligne ?? '';
  const at = line.indexOf(' à ');
  return at < 0 ? [line.trim(), ''] : [line.slice(0, at).trim(), line.slice(at + 3).trim()];
}

// Montage path points (recto page coordinates).
const PATH = {
  receptionJes: [[59.7, 565.1], [236.5, 565.1], [265.3, 514.4]],
  receptionJoint: [[114, 491.5], [195.6, 491.5], [264.8, 514.4]],
  middle: [[265, 514.4], [365.4, 514.4]],
  emissionJes: [[365.4, 514.4], [376, 537.1], [522.6, 537.1]],
  emissionJoint: [[365.4, 514.4], [376.7, 491.8], [413.5, 491.8]],
};

function montagePath(c: Um71cbSettings): Trace {
  const { montage } = c.input;
  const points = [
    ...(montage === 'RecJI' ? PATH.receptionJoint : PATH.receptionJes),
    PATH.middle[1],
    ...(montage === 'EmJI' ? PATH.emissionJoint : PATH.emissionJes).slice(1),
  ];
  return { points: points.map(([x, y]) => pagePoint('Recto', x, y)), color: RED, width: 2.6, opacity: 0.85 };
}

/** The "LT" marks of the outside connections along the rail. */
function connectionMarks(sheet: MaintenanceSheet): { traces: Trace[]; shapes: DescriptorShape[] } {
  const kms = ['liaison1Km', 'liaison2Km', 'liaison3Km'].map((key) => v(sheet, key)).filter(Boolean);
  const traces: Trace[] = [];
  const shapes: DescriptorShape[] = [];
  if (v(sheet, 'repereLiaisons') === '0') return { traces, shapes };
  const at = (x: number, y: number) => pagePoint('Recto', x, y);
  kms.forEach((km, i) => {
    const x = 265 + ((i + 1) / (kms.length + 1)) * 100.4;
    const y = 514.4;
    const s = 505.9;
    traces.push({ points: [at(x, y), at(x, s + 2.4)], color: RED, width: 0.9 });
    shapes.push({ kind: 'ellipse', from: at(x - 2.4, s - 2.4), to: at(x + 2.4, s + 2.4), color: RED, width: 0.9, fill: 'FFFFFF' });
    shapes.push({ kind: 'text', from: at(x - 26, s - 10.4), to: at(x + 26, s - 3.4), text: `LT ${km.replace(/\+/g, ',')}`, color: RED, size: 7.5, bold: true });
  });
  return { traces, shapes };
}

const COMPENSATION_LABELS = ['Nombre de condensateurs : Nc =', 'Longueur du pas de compensation :', 'Longueur du demi-pas côté émission :', 'Longueur du demi-pas côté réception :'];

/** The four compensation lines, their values aligned. */
function compensationText(c: Um71cbSettings | null): string {
  const half = c?.demiPas ?? null;
  const lines: [string, string, boolean, string][] = [
    [COMPENSATION_LABELS[0], c ? String(c.nc) : '', true, ''],
    [COMPENSATION_LABELS[1], 'P=100', false, ' m'],
    [COMPENSATION_LABELS[2], half === null ? '' : dec(half), true, ' m'],
    [COMPENSATION_LABELS[3], half === null ? '' : dec(half), true, ' m'],
  ];
  const shown = lines.map(([label, value, strong, unit]) => ({ label, value: value || '.......', strong: strong && !!value, unit }));
  const width = (l: (typeof shown)[number]) => textWidth(l.label) + textWidth(l.value, l.strong) + textWidth(l.unit || ' m');
  const widest = Math.max(...shown.map(width));
  return shown
    .map((l) => {
      const gap = NBSP.repeat(Math.max(1, Math.round((widest + 556 - width(l)) / 278)));
      const unit = l.unit || NBSP.repeat(Math.round(textWidth(' m') / 278));
      return `${l.label}${gap}${l.strong ? bold(l.value) : l.value}${unit}`;
    })
    .join('\n');
}

function recto(sheet: MaintenanceSheet, model: SheetModel, c: Um71cbSettings | null): PageDescriptor {
  const p = new Page('Recto', model);
  // heading
  p.fill('zone', [(sheet.repere ?? '').trim()]);
  p.fill('longueur', [v(sheet, 'longueur')]);
  const [from, to] = lineEndsOf(sheet);
  const elec = v(sheet, 'electrification');
  p.fill('ligne', [from, to, (sheet.voie ?? '').trim(), elec.startsWith('1500') ? '1500 V' : elec ? '25 kV' : '']);
  const pi = v(sheet, 'pi');
  p.strike('pi', pi === 'avec PI' ? ['sans'] : pi === 'sans PI' ? ['avec'] : []);
  const centre = (key: string) => `n° ${v(sheet, key) ? bold(v(sheet, key)) : '...........'}`;
  p.put('centres', `${centre('centreEm')}\n${centre('centreRec')}`);
  p.fill('freq', [v(sheet, 'frequence'), c?.cvSjb ? String(c.cvSjb.freq) : '', v(sheet, 'typeRail')]);
  // particularities, with the reception cable too long for a JESA
  const particularites = textLines(bold(v(sheet, 'particularites')), p.field('particularites')[2]);
  const [partFirst, partEnd, partSize] = p.field('particularites');
  if (c?.cvSjb && c.input.cableRec > 200) {
    const line = `Câble réception ${dec(c.input.cableRec)} m > 200 m avec JESA : non conforme (IN 00657 B1 § 5.4)`;
    const alert = textLines(bold(line), partSize, { color: ALERT });
    p.write(partFirst, v(sheet, 'particularites') ? [...particularites, ...alert] : alert, partEnd);
  } else if (v(sheet, 'particularites')) p.write(partFirst, particularites, partEnd);
  // outside connections
  const links = [1, 2, 3].flatMap((n) => [`liaison${n}Km`, `liaison${n}Type`, `liaison${n}Kca`]);
  const sur = v(sheet, 'liaisonSur');
  if (v(sheet, 'liaisonEm') !== 'Oui' && v(sheet, 'liaisonRec') !== 'Oui' && !sur && links.every((key) => !v(sheet, key))) {
    p.cross(`X${parseCell(p.field('horsJes')[0])[1]}`, p.field('liaison3Kca')[1], true);
  } else {
    const options = ['SV-PMM', 'CIT', 'Self (ancienne CI 50Hz)'];
    p.strike('horsJes', sur ? options.filter((option) => !sur.startsWith(option.split(' ')[0])) : []);
    const yesNo = (key: string) => (v(sheet, key) === 'Oui' ? ['Non'] : v(sheet, key) === 'Non' ? ['Oui'] : []);
    p.strike('em', yesNo('liaisonEm'));
    p.strike('rec', yesNo('liaisonRec'));
    for (const n of [1, 2, 3]) {
      p.fill(`liaison${n}Km`, [v(sheet, `liaison${n}Km`)]);
      p.put(`liaison${n}Type`, bold(v(sheet, `liaison${n}Type`)));
      p.put(`liaison${n}Kca`, bold(v(sheet, `liaison${n}Kca`)));
    }
  }
  // terminations
  p.fill('kmEm', [v(sheet, 'kmEm')]);
  p.fill('kmRec', [v(sheet, 'kmRec')]);
  if (c) {
    p.crossField(c.input.montage === 'EmJI' ? 'tEmJes' : 'tEmJi');
    p.crossField(c.input.montage === 'RecJI' ? 'tRecJes' : 'tRecJi');
  }
  if (c?.cvSjb?.montage !== 'tension') p.crossField('jesaT');
  if (c?.cvSjb?.montage !== 'courant') p.crossField('jesaC');
  p.fill('isolement', [v(sheet, 'isolement')]);
  if (!v(sheet, 'ag1') && !v(sheet, 'ag2')) p.crossField('ag1', 'ag2Km', true);
  for (const key of ['ag1', 'ag1Long', 'ag1Km', 'ag2', 'ag2Long', 'ag2Km']) p.put(key, bold(v(sheet, key)));
  p.put('compensation', compensationText(c));
  p.fill('cables', [v(sheet, 'cableEm'), v(sheet, 'cableRec')]);
  const shunt = v(sheet, 'shunt');
  p.strike('shunt', shunt === '0,15 Ω' ? ['0,25 Ω'] : shunt ? ['0,15 Ω'] : []);
  // equipment
  const absent = absentEquipment(sheet.identification ?? {});
  const equipmentCell = (key: string, type: [string, string], mes: [string, string], size: number) => {
    if (absent.has(key)) {
      p.cross(...type);
      p.cross(...mes);
      return;
    }
    const lines = ['Type', 'Const', 'Serie'].map((suffix) => v(sheet, key + suffix)).filter(Boolean);
    if (lines.length) p.write(type[0], textLines(lines.join('\n'), 8.5, { allBold: true }), type[1]);
    if (v(sheet, `${key}Mes`)) p.write(mes[0], textLines(bold(isoDate(v(sheet, `${key}Mes`))), size), mes[1]);
  };
  const { equipment, sjbEquipment } = LAYOUT.recto;
  const [typeRow, mesRow] = equipment.rows;
  for (const { key } of UM71CB_EQUIPMENT) {
    const [a, b] = equipment.cols[key];
    equipmentCell(key, [`${a}${typeRow}`, `${b}${typeRow}`], [`${a}${mesRow}`, `${b}${mesRow}`], equipment.size);
  }
  const [[type1, type2], [mes1, mes2]] = sjbEquipment.rows;
  const sjbCols = sjbEquipment.cols;
  if (c && !c.cvSjb) p.cross(p.field('sjbLabel')[0], `${sjbCols.sjbRk[1]}${mes2}`, true);
  else {
    for (const { key } of CV_SJB_EQUIPMENT) {
      const [a, b] = sjbCols[key];
      equipmentCell(key, [`${a}${type1}`, `${b}${type2}`], [`${a}${mes1}`, `${b}${mes2}`], sjbEquipment.size);
    }
  }
  // settings
  let traces: Trace[] = [];
  if (c) {
    p.crossField(c.puissance === 'FP' ? 'fP' : 'FP');
    p.put('kemBase', dec(c.kem.base));
    p.put('kemMaj', c.kem.majoration > 0 ? `+${dec(c.kem.majoration)}` : c.kem.majoration < 0 ? dec(c.kem.majoration) : '');
    p.put('kemTotal', dec(c.kem.total));
    if (c.krv) {
      p.put('krvBase', String(c.krv.base));
      const raises = [
        c.krv.majoration ? `+${c.krv.majoration}` : '',
        c.krv.citZone !== null ? `+${10 * c.input.citZone} %` : '',
        c.krv.pi !== null ? `+${c.krv.pi} PI` : '',
      ];
      p.put('krvMaj', raises.filter(Boolean).join(' '));
      const krv = krvText(c);
      p.put('krvTotal', krv.text, { strikes: krv.strikes });
    }
    p.fill('kca', [dec(c.kca)]);
    p.fill('kcr', [dec(c.kcr)]);
    p.fill('kce', [dec(c.kce)]);
    if (v(sheet, 'traceMontage') !== '0') traces = [montagePath(c)];
  }
  if (v(sheet, 'kcAutre')) p.fill('kcAutre', [v(sheet, 'kcAutre')]);
  const marks = connectionMarks(sheet);
  return { sheet: 'Recto', values: p.values, crosses: p.crosses, traces: [...traces, ...marks.traces], shapes: marks.shapes };
}

// ---------------------------------------------------------------- verso

const LOOP_SVM: Record<string, string[]> = { C: [], 'C+C1': ['B2 – C1'], 'C+C1+C2': ['B2 – C1', 'C1 – C2'] };
const LOOP_SDCP: Record<string, string[]> = { C: [], 'C+C1': ['2 – 3'], 'C+C1+C2': ['2 – 3', '3 – 4'] };

function versoCommon(sheet: MaintenanceSheet, model: SheetModel, c: Um71cbSettings | null): Page {
  const p = new Page('Verso', model);
  p.fill('zone', [(sheet.repere ?? '').trim()]);
  if (c) {
    p.fill('kem', [dec(c.kem.total)]);
    p.fill('kce', [dec(c.kce)]);
    p.fill('kca', [dec(c.kca)]);
    p.fill('kcr', [dec(c.kcr)]);
    const krv = krvText(c);
    p.put('krv', `KRV\n${krv.text || p.field('krv')[3].split('\n')[1]}`, { strikes: krv.strikes });
    const [l1, l2] = c.emetteur.liaisons;
    p.fill('emLiaisons', [l1?.de ?? '', l1?.a ?? '', l2?.de ?? '', l2?.a ?? '']);
    if (c.puissance === 'fP') p.strikeAll('fortePuissance');
    const [low, high] = c.emetteur.sortie;
    if (c.input.montage === 'EmJI') {
      p.put('ciE1', bold(link(low)));
      p.put('ciE2', bold(link(high)));
      const cit = c.citEm!;
      (['kceL1', 'kceL2'] as const).forEach((key, i) => p.fill(key, [cit.liaisonsKce[i]?.de ?? '', cit.liaisonsKce[i]?.a ?? '']));
      p.fill('condoTop', [cit.condo?.de ?? '', cit.condo?.a ?? '']);
      (['kcaL1', 'kcaL2', 'kcaL3'] as const).forEach((key, i) => p.fill(key, [cit.liaisonsKca[i]?.de ?? '', cit.liaisonsKca[i]?.a ?? '']));
    } else {
      (['tadE1', 'tadE2'] as const).forEach((key, i) => {
        const start = [low, high][i]?.de ?? '';
        if (start) p.put(key, p.field(key)[3].replace('V..', bold(start)));
      });
    }
    const r = c.reception;
    const [t1, t2] = r.liaisons;
    const pair = [t1?.de ?? '', t1?.a ?? '', t2?.de ?? '', t2?.a ?? ''];
    p.fill('recepteur', r.kind === 'BRB' ? [r.a?.de ?? '', r.b?.de ?? '', ...pair] : ['', '', ...pair, r.a?.de ?? '', r.b?.de ?? '']);
    p.strikeAll(r.kind === 'BRB' ? 'tadRec' : 'brbRec');
    if (c.citRec) {
      p.fill('citRecL', [c.citRec.liaisons[0]?.de ?? '', c.citRec.liaisons[0]?.a ?? '']);
      p.fill('citRecC', [c.citRec.condo.de, c.citRec.condo.a]);
    } else if (c.input.montage === 'RecJI' && c.reseau === 'CIT1000') p.put('citRecL', 'Suivant\nplanche 40');
    const svm = LOOP_SVM[c.cvSjb?.reception ?? 'C'];
    const sdcp = LOOP_SDCP[c.cvSjb?.emission ?? 'C'];
    if (!svm.includes('B2 – C1')) p.strikeAll('b2c1');
    if (!svm.includes('C1 – C2')) p.strikeAll('c1c2');
    if (!sdcp.includes('2 – 3')) p.strikeAll('s23');
    if (!sdcp.includes('3 – 4')) p.strikeAll('s34');
    if (c.input.montage === 'EmJI') p.crossRect(57.2, 70.3, 91.1, 225.2);
    else p.crossRect(91.1, 70.3, 211, 225.2);
  }
  if (v(sheet, 'liaisonSur') !== 'CIT') p.crossRect(211, 70.3, 240.9, 225.2);
  else {
    if (v(sheet, 'liaison1Kca')) p.fill('kcaAutre', [v(sheet, 'liaison1Kca')]);
    if (v(sheet, 'extL1') || v(sheet, 'extL2')) p.put('extL', [v(sheet, 'extL1'), v(sheet, 'extL2')].map(bold).join('\n'));
    p.fill('extCondo', [v(sheet, 'extCondo1'), v(sheet, 'extCondo2')]);
  }
  if (c) {
    if (c.input.montage !== 'RecJI' || c.reseau === 'CA') p.crossRect(331, 70.3, 357.7, 225.2);
    if (c.cvSjb?.montage === 'courant') p.crossRect(546.2, 70.3, 575.5, 225.2);
    if (!c.cvSjb) p.crossRect(358, 70.3, 575.5, 225.2, true);
  }
  limitCells(p, sheet, c);
  return p;
}

function limitCells(p: Page, sheet: MaintenanceSheet, c: Um71cbSettings | null) {
  const { li, et, size } = LAYOUT.verso.limits;
  const write = (cols: [string, string], maxiRow: [number, number], miniRow: [number, number], maxi: string, mini: string) => {
    if (maxi) p.write(`${cols[0]}${maxiRow[0]}`, textLines(bold(maxi), size), `${cols[1]}${maxiRow[1]}`);
    if (mini) p.write(`${cols[0]}${miniRow[0]}`, textLines(bold(mini), size), `${cols[1]}${miniRow[1]}`);
  };
  const entered = (prefix: string, key: string): [string, string] => [v(sheet, `${prefix}${key}_maxi`), v(sheet, `${prefix}${key}_mini`)];
  for (const [key, cols] of Object.entries(li)) write(cols, [19, 19], [20, 21], ...entered('li_', key));
  const computed: Record<string, Range | undefined> = {};
  if (c) {
    Object.assign(computed, c.limites ?? {});
    if (c.reception.kind !== 'BRB') delete computed.ubia;
    if (c.cvSjb) {
      computed.ir = c.cvSjb.irec;
      computed.ubiae = c.cvSjb.ubiae;
      const ubiar = ubiarBounds(sheet.releves);
      if (ubiar.min !== undefined && ubiar.max !== undefined) computed.ubiar = [ubiar.min, ubiar.max];
    }
  }
  for (const [key, cols] of Object.entries(et)) {
    const range = computed[key];
    write(cols, [22, 22], [23, 23], ...(range ? [dec(range[1]), dec(range[0])] as [string, string] : entered('et_', key)));
  }
  p.put('u0', bold(v(sheet, 'u0')));
}

const READING_ENDS = LAYOUT.verso.readings.cols.slice(1).map((col) => columnLetters(columnNumber(col) - 1));
const MEASURED = ['ibe', 'ube', 'uem', 'uve', 'uvr', 'ubia', 'ur1r2', 'ibr', 'ubr', 'uber', 'iber', 'ir', 'ubiae', 'ubiar'];
const CHECKS = ['shunt', 'connexions', 'surface'];
const NATURES = ['Étalonnage', 'Maintenance', 'Contrôle EF 5 A n° 7', 'Visite de sécurité'];

/** The readings table's cells (reference and box), by row and position. */
const readingBoxes = new WeakMap<SheetModel, { ref: string; box: Box }[][]>();

function readingRows(model: SheetModel): { ref: string; box: Box }[][] {
  let table = readingBoxes.get(model);
  if (!table) {
    const { cols, rows, last } = LAYOUT.verso.readings;
    table = [];
    for (let r = rows[0]; r <= rows[1]; r += 1) {
      table.push(cols.map((col, k) => ({ ref: `${col}${r}`, box: areaBox(model, 'Verso', `${col}${r}`, `${k + 1 < cols.length ? READING_ENDS[k] : last}${r}`) })));
    }
    readingBoxes.set(model, table);
  }
  return table;
}

/**
 * The cell values of one sheet's readings, kept for the texts that repeat: those
 * that had to be fitted by cell and text (agents repeat), and the one-line
 * texts with their widths by size and text (measured values repeat).
 */
interface CellMemo {
  fitted: Map<object, Map<string, Run[]>>;
  plain: Map<number, Map<string, { width: number; runs: Run[] | null }>>;
}

function readingCells(p: Page, reading: SheetReading, row: number, first: boolean, memo: CellMemo) {
  const cells = readingRows(p.model)[row - LAYOUT.verso.readings.rows[0]];
  const value = (key: string) => (reading.values?.[key] ?? '').trim();
  const cell = (position: number, text: string, size: number) => {
    if (!text) return;
    const { ref, box } = cells[position];
    let bySize = memo.plain.get(size);
    if (!bySize) memo.plain.set(size, (bySize = new Map()));
    let plain = bySize.get(text);
    if (!plain) {
      plain = { width: (textWidth(text, true) * size) / 1000, runs: ONE_LINE.test(text) ? [{ t: text, sz: size, n: 'Arial', b: true }] : null };
      bySize.set(text, plain);
    }
    // a one-line value that fits as it is stays one run
    if (plain.runs && plain.width <= box.width && Math.max(4.5, size) * 1.28 <= box.height) {
      p.values[ref] = first ? [{ t: text, sz: size, n: 'Arial', b: true, c: FIRST_READING }] : plain.runs;
      return;
    }
    if (first) {
      p.values[ref] = fittedLine(text, size, box, FIRST_READING) ?? fittedText(text, size, box, FIRST_READING);
      return;
    }
    let byText = memo.fitted.get(cells[position]);
    if (!byText) memo.fitted.set(cells[position], (byText = new Map()));
    let runs = byText.get(text);
    if (!runs) {
      runs = fittedLine(text, size, box) ?? fittedText(text, size, box);
      byText.set(text, runs);
    }
    p.values[ref] = runs;
  };
  const date = /^(\d{4})-(\d{2})-(\d{2})/.exec(reading.date ?? '');
  cell(0, date ? `${date[3]}/${date[2]}/${date[1].slice(2)}` : displayDate(reading.date), 6.5);
  cell(1, value('tempsT'), 7.5);
  cell(2, value('tempsH'), 7.5);
  MEASURED.forEach((key, k) => cell(3 + k, value(key), 7.5));
  CHECKS.forEach((key, k) => cell(17 + k, value(key) === '1' ? 'X' : value(key) === '0' ? '' : value(key), 8));
  const remarks = [value('urel') ? `URel ${value('urel')} V` : '', (reading.observations ?? '').trim()].filter(Boolean).join(' – ');
  cell(20, remarks, 6);
  const nature = NATURES.indexOf(reading.nature);
  if (nature >= 0) cell(21 + nature, 'X', 8);
  cell(25, (reading.agent ?? '').trim(), 7);
}

/** Every cell of the readings table. */
function readingsArea(): string {
  const { cols, rows, last } = LAYOUT.verso.readings;
  return `${cols[0]}${rows[0]}:${last}${rows[1]}`;
}

export function um71cbPages(sheet: MaintenanceSheet, model: SheetModel): PageDescriptor[] {
  const calc = um71cbCalc(sheet.identification ?? {});
  const c = isSettings(calc) ? calc : null;
  const readings = [...(sheet.releves ?? [])].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const versos: PageDescriptor[] = [];
  const common = versoCommon(sheet, model, c);
  const memo: CellMemo = { fitted: new Map(), plain: new Map() };
  for (let start = 0; start === 0 || start < readings.length; start += READINGS_PER_PAGE) {
    const p = new Page('Verso', model);
    p.values = { ...common.values };
    readings.slice(start, start + READINGS_PER_PAGE).forEach((reading, i) => readingCells(p, reading, LAYOUT.verso.readings.rows[0] + i, start + i === 0, memo));
    versos.push({ sheet: 'Verso', clear: [readingsArea()], values: p.values, crosses: [...common.crosses] });
  }
  return [recto(sheet, model, c), ...versos];
}

// ---------------------------------------------------------------- focus

const FOCUS: Record<string, [Face, string[]][]> = {
  frequence: [['Recto', ['freq']]],
  typeRail: [['Recto', ['freq']]],
  electrification: [['Recto', ['ligne']]],
  ligneDe: [['Recto', ['ligne']]],
  ligneA: [['Recto', ['ligne']]],
  montage: [['Recto', ['tEmJes', 'tEmJi', 'tRecJes', 'tRecJi']]],
  cit: [['Recto', ['kca', 'kcr', 'kce']], ['Verso', ['kca', 'kcr', 'kce']]],
  longueur: [['Recto', ['longueur', 'compensation']]],
  cableEm: [['Recto', ['cables', 'kemBase', 'kemMaj', 'kemTotal']], ['Verso', ['kem']]],
  cableRec: [['Recto', ['cables', 'krvBase', 'krvMaj', 'krvTotal']], ['Verso', ['krv']]],
  jesa: [['Recto', ['jesaT', 'jesaC', 'freq']]],
  jesaMontage: [['Recto', ['jesaT', 'jesaC']]],
  citZone: [['Recto', ['krvMaj', 'krvTotal']]],
  pi: [['Recto', ['pi', 'krvMaj']]],
  piDistance: [['Recto', ['krvMaj', 'krvTotal']]],
  shunt: [['Recto', ['shunt']]],
  krvRetenu: [['Recto', ['krvTotal']], ['Verso', ['krv']]],
  kcAutre: [['Recto', ['kcAutre']]],
  centreEm: [['Recto', ['centres']]],
  centreRec: [['Recto', ['centres']]],
  liaisonEm: [['Recto', ['em']]],
  liaisonRec: [['Recto', ['rec']]],
  liaisonSur: [['Recto', ['horsJes']]],
  extL1: [['Verso', ['extL']]],
  extL2: [['Verso', ['extL']]],
  extCondo1: [['Verso', ['extCondo']]],
  extCondo2: [['Verso', ['extCondo']]],
};

/** The cells a printed field fills: its field-map area, or an equipment cell. */
function fieldCells(face: Face, key: string): string[] {
  const entry = FIELDS[face][key];
  if (entry) return [entry[0]];
  if (face !== 'Recto') return [];
  const { equipment, sjbEquipment } = LAYOUT.recto;
  const m = /^(.*)(Type|Mes)$/.exec(key);
  if (!m) return [];
  const main = equipment.cols[m[1]];
  if (main) return [`${main[0]}${m[2] === 'Type' ? equipment.rows[0] : equipment.rows[1]}`];
  const sjb = sjbEquipment.cols[m[1]];
  return sjb ? [`${sjb[0]}${sjbEquipment.rows[m[2] === 'Type' ? 0 : 1][0]}`] : [];
}

/** The cells of the recto (page 0) and the verso (page 1) that show an identification field. */
export function um71FocusCells(key: string): { page: number; refs: string[] }[] {
  const pageOf = (face: Face) => (face === 'Recto' ? 0 : 1);
  if (key === 'traceMontage' || key === 'repereLiaisons') return [{ page: 0, refs: ['A35'] }];
  const mapped = FOCUS[key];
  if (mapped) return mapped.map(([face, keys]) => ({ page: pageOf(face), refs: keys.flatMap((k) => fieldCells(face, k)) }));
  const stem = /^(.*)(Type|Const|Serie)$/.exec(key);
  if (stem) {
    const refs = fieldCells('Recto', `${stem[1]}Type`);
    return refs.length ? [{ page: 0, refs }] : [];
  }
  return (['Recto', 'Verso'] as Face[]).map((face) => ({ page: pageOf(face), refs: fieldCells(face, key) })).filter((f) => f.refs.length);
}

