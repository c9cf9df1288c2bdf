// The sheet model: a JSON description of one report template workbook,
// generated at build time (build-tools/sheetModels.ts) and painted by draw.ts.

export interface Run {
  t: string;
  sz?: number;
  n?: string;
  c?: string;
  b?: boolean;
  i?: boolean;
  u?: boolean;
  s?: boolean;
  va?: 'sup' | 'sub';
}

export type CellValue = string | number | Run[];

export interface FontSpec {
  sz?: number;
  n?: string;
  c?: string;
  b?: boolean;
  i?: boolean;
  u?: boolean;
  s?: boolean;
}

export type Fill = null | string | { g: [string, string]; deg: number };

export type BorderSide = [string, string];

export interface BorderSpec {
  l?: BorderSide;
  r?: BorderSide;
  t?: BorderSide;
  b?: BorderSide;
  d?: BorderSide;
  du?: boolean;
  dd?: boolean;
}

export interface Alignment {
  h?: 'left' | 'center' | 'right' | 'centerContinuous' | string;
  v?: 'top' | 'center' | 'bottom' | 'justify' | 'distributed' | string;
  wrap?: boolean;
  rot?: number;
  ind?: number;
  shrink?: boolean;
}

export interface Style {
  font?: FontSpec;
  fill?: Fill;
  border?: BorderSpec;
  al?: Alignment;
  date?: boolean;
  fmt?: string;
}

export type Area = [number, number, number, number];

/** [row, column, style] or [row, column, style, value], relative to the area. */
export type CellEntry = [number, number, number] | [number, number, number, CellValue];

export interface PageSetup {
  orientation: 'portrait' | 'landscape';
  paper: number;
  scale: number;
  fit?: [number, number];
  margins: [number, number, number, number];
}

export type PathCommand = [
  'moveTo' | 'lnTo' | 'cubicBezTo' | 'close',
  [number, number][],
];

export interface CustomPath {
  cmds: PathCommand[];
  fill: boolean;
  stroke: boolean;
}

export interface Outline {
  c?: string;
  w?: number;
  none?: boolean;
  dash?: boolean;
  head?: string;
  tail?: string;
}

export interface Paragraph {
  al: 'l' | 'ctr' | 'r';
  runs: Run[];
  sz?: number;
}

export interface TextBox {
  p: Paragraph[];
  anchor: 't' | 'ctr' | 'b';
  lIns?: number;
  tIns?: number;
  rIns?: number;
  bIns?: number;
  vert?: 'vert' | 'vert270';
}

interface DrawingBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PictureDrawing extends DrawingBox {
  k: 'img';
  src: string;
}

export interface ShapeDrawing extends DrawingBox {
  k: 'shape';
  prst?: string;
  cust?: CustomPath[];
  fill?: string;
  ln?: Outline;
  fh?: boolean;
  fv?: boolean;
  rot?: number;
  av?: Record<string, number>;
  tx?: TextBox;
}

export type Drawing = PictureDrawing | ShapeDrawing;

export interface ModelSheet {
  name: string;
  area: Area;
  cols: number[];
  rows: number[];
  merges: Area[];
  cells: CellEntry[];
  breaks: number[];
  page: PageSetup;
  drawings: Drawing[];
}

export interface SheetModel {
  source: string;
  sheets: ModelSheet[];
  media: Record<string, string>;
  styles: Style[];
}

/** A picture loaded for drawing: data URL and natural size in pixels (at least 1). */
export interface LoadedImage {
  data: string;
  width: number;
  height: number;
}

/** A point inside a cell: the cell and fractions of its width and height. */
export interface CellPoint {
  ref: string;
  fx?: number;
  fy?: number;
}

export interface Cross {
  from: string;
  to: string;
  both?: boolean;
  fill?: string;
}

export interface Trace {
  points: CellPoint[];
  color?: string;
  width?: number;
  opacity?: number;
}

export interface DescriptorShape {
  kind: string;
  from: CellPoint;
  to: CellPoint;
  color?: string;
  width?: number;
  fill?: string;
  text?: string;
  bold?: boolean;
  size?: number;
}

/** What a template filler asks for one printed page of a model. */
export interface PageDescriptor {
  sheet: string;
  template?: string;
  rows?: [number, number];
  clear?: string[];
  values?: Record<string, CellValue>;
  like?: Record<string, string | { from: string; keepFill?: boolean }>;
  colors?: Record<string, string>;
  crosses?: Cross[];
  traces?: Trace[];
  shapes?: DescriptorShape[];
  plainMerges?: string[];
  anchorBorderColor?: string;
  /** Drawing only: room kept under the area for a footer line, in points. */
  reserveBottom?: number;
  /** Drawing only: the logo put in the logo slot, or nothing. */
  logo?: LoadedImage | null;
  /** Drawing only: whether a picture of the model is the logo slot. */
  logoSlot?: (picture: PictureDrawing) => boolean;
}
