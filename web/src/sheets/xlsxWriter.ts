// A small OOXML workbook writer: worksheets of styled cells (values and
// formulas with their cached values), merged ranges, column widths and row
// heights, A4 page set-up, a picture and scatter charts, zipped at level 6.

import { strToU8, zipSync } from 'fflate';
import { columnLetters } from './cellNames';

export interface CellStyle {
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  strike?: boolean;
  size?: number;
  font?: string;
  color?: string;
  fill?: string;
  fmt?: string;
  border?: boolean;
  align?: 'left' | 'center' | 'right';
  wrap?: boolean;
}

export interface Cell {
  v?: string | number;
  /** A formula without "="; `v` is its cached value. */
  f?: string;
  s?: CellStyle;
}

export interface Picture {
  png: Uint8Array;
  col: number;
  row: number;
  offsetPx: number;
  widthPx: number;
  heightPx: number;
}

export interface ScatterChart {
  title: string;
  from: [number, number];
  to: [number, number];
  series: { name: string; sheet: string; x: string; y: string; color: string };
  x: { title: string; min: number; max: number; major: number; fmt: string };
  y: { title: string; min: number; max?: number; major?: number; fmt: string };
}

export interface Worksheet {
  name: string;
  widths: number[];
  /** Cells by row, then by column. */
  cells: Map<number, Map<number, Cell>>;
  heights: Map<number, number>;
  merges: string[];
  landscape: boolean;
  margin: number;
  picture?: Picture;
  charts: ScatterChart[];
}

export const ref = (col: number, row: number) => `${columnLetters(col)}${row}`;

export const cellAt = (ws: Worksheet, col: number, row: number): Cell | undefined => ws.cells.get(row)?.get(col);

export function worksheet(name: string, widths: number[], landscape = false, margin = 0.4): Worksheet {
  return { name: name.slice(0, 31), widths, cells: new Map(), heights: new Map(), merges: [], landscape, margin, charts: [] };
}

/** Puts a cell at column (1-based) and row, merging it over `span` columns when asked. */
export function put(ws: Worksheet, col: number, row: number, cell: Cell, span = 1) {
  let cells = ws.cells.get(row);
  if (!cells) ws.cells.set(row, (cells = new Map()));
  cells.set(col, cell);
  if (span > 1) ws.merges.push(`${ref(col, row)}:${ref(col + span - 1, row)}`);
}

// What `escape` changes: most texts hold none of it.
const ESCAPED = /[&<>"\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/;

const escape = (text: string) =>
  !ESCAPED.test(text)
    ? text
    : text
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;')
        // characters XML 1.0 cannot carry
        .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '');

class Styles {
  fonts = ['<font><sz val="10"/><name val="Calibri"/></font>'];
  fills = ['<fill><patternFill patternType="none"/></fill>', '<fill><patternFill patternType="gray125"/></fill>'];
  borders = ['<border><left/><right/><top/><bottom/><diagonal/></border>'];
  formats: string[] = [];
  xfs = ['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'];
  private index = new Map<string, number>();
  // Cells made together often share one style object.
  private byObject = new WeakMap<CellStyle, number>();

  private slot(list: string[], xml: string): number {
    const at = list.indexOf(xml);
    if (at >= 0) return at;
    list.push(xml);
    return list.length - 1;
  }

  id(style: CellStyle | undefined): number {
    if (!style) return 0;
    const seen = this.byObject.get(style);
    if (seen !== undefined) return seen;
    const id = this.keyed(style);
    this.byObject.set(style, id);
    return id;
  }

  private keyed(style: CellStyle): number {
    const key = [style.bold, style.italic, style.underline, style.strike, style.size, style.font, style.color, style.fill, style.fmt, style.border, style.align, style.wrap].join('|');
    const known = this.index.get(key);
    if (known !== undefined) return known;
    const font = this.slot(
      this.fonts,
      `<font>${style.bold ? '<b/>' : ''}${style.italic ? '<i/>' : ''}${style.strike ? '<strike/>' : ''}${style.underline ? '<u/>' : ''}<sz val="${style.size ?? 10}"/>${
        style.color ? `<color rgb="FF${style.color}"/>` : ''
      }<name val="${style.font ?? 'Calibri'}"/></font>`,
    );
    const fill = style.fill ? this.slot(this.fills, `<fill><patternFill patternType="solid"><fgColor rgb="FF${style.fill}"/><bgColor indexed="64"/></patternFill></fill>`) : 0;
    const thin = '<left style="thin"/><right style="thin"/><top style="thin"/><bottom style="thin"/><diagonal/>';
    const border = style.border ? this.slot(this.borders, `<border>${thin}</border>`) : 0;
    const fmt = style.fmt ? 164 + this.slot(this.formats, style.fmt) : 0;
    const align = style.align || style.wrap ? `<alignment${style.align ? ` horizontal="${style.align}"` : ''} vertical="center"${style.wrap ? ' wrapText="1"' : ''}/>` : '';
    this.xfs.push(
      `<xf numFmtId="${fmt}" fontId="${font}" fillId="${fill}" borderId="${border}" xfId="0"${fmt ? ' applyNumberFormat="1"' : ''} applyFont="1"${fill ? ' applyFill="1"' : ''}${
        border ? ' applyBorder="1"' : ''
      }${align ? ` applyAlignment="1">${align}</xf>` : '/>'}`,
    );
    const id = this.xfs.length - 1;
    this.index.set(key, id);
    return id;
  }

  xml(): string {
    const formats = this.formats.map((code, i) => `<numFmt numFmtId="${164 + i}" formatCode="${escape(code)}"/>`).join('');
    return (
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' +
      (formats ? `<numFmts count="${this.formats.length}">${formats}</numFmts>` : '') +
      `<fonts count="${this.fonts.length}">${this.fonts.join('')}</fonts><fills count="${this.fills.length}">${this.fills.join('')}</fills>` +
      `<borders count="${this.borders.length}">${this.borders.join('')}</borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>` +
      `<cellXfs count="${this.xfs.length}">${this.xfs.join('')}</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>`
    );
  }
}

function cellXml(at: string, cell: Cell, styles: Styles): string {
  const s = styles.id(cell.s);
  const style = s ? ` s="${s}"` : '';
  if (cell.f !== undefined) {
    const cached = cell.v === undefined ? '' : typeof cell.v === 'number' ? `<v>${cell.v}</v>` : `<v>${escape(cell.v)}</v>`;
    return `<c r="${at}"${style}${typeof cell.v === 'string' ? ' t="str"' : ''}><f>${escape(cell.f)}</f>${cached}</c>`;
  }
  if (typeof cell.v === 'number' && Number.isFinite(cell.v)) return `<c r="${at}"${style}><v>${cell.v}</v></c>`;
  if (typeof cell.v === 'string' && cell.v !== '') return `<c r="${at}"${style} t="inlineStr"><is><t xml:space="preserve">${escape(cell.v)}</t></is></c>`;
  return `<c r="${at}"${style}/>`;
}

function sheetXml(ws: Worksheet, styles: Styles, drawing: boolean): string {
  const rows = [...new Set([...ws.cells.keys(), ...ws.heights.keys()])].sort((a, b) => a - b);
  // Each column's letters worked out once for all its rows.
  const letters: string[] = [];
  let data = '';
  for (const row of rows) {
    const height = ws.heights.get(row);
    data += `<row r="${row}"${height ? ` ht="${height}" customHeight="1"` : ''}>`;
    const line = ws.cells.get(row);
    if (line) {
      // Cells are mostly put from left to right: sorted only when they were not.
      const cols = [...line.keys()];
      if (cols.some((col, at) => at > 0 && col < cols[at - 1])) cols.sort((a, b) => a - b);
      for (const col of cols) data += cellXml(`${(letters[col] ??= columnLetters(col))}${row}`, line.get(col)!, styles);
    }
    data += '</row>';
  }
  const cols = ws.widths.map((w, i) => `<col min="${i + 1}" max="${i + 1}" width="${w}" customWidth="1"/>`).join('');
  const merges = ws.merges.length ? `<mergeCells count="${ws.merges.length}">${ws.merges.map((m) => `<mergeCell ref="${m}"/>`).join('')}</mergeCells>` : '';
  const m = ws.margin;
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
    '<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr><sheetViews><sheetView showGridLines="0" zoomScale="100" workbookViewId="0"/></sheetViews>' +
    `<sheetFormatPr defaultRowHeight="13"/>${cols ? `<cols>${cols}</cols>` : ''}<sheetData>${data}</sheetData>${merges}` +
    `<printOptions horizontalCentered="1"/><pageMargins left="${m}" right="${m}" top="${m}" bottom="${m}" header="0.2" footer="0.2"/>` +
    `<pageSetup paperSize="9" orientation="${ws.landscape ? 'landscape' : 'portrait'}" fitToWidth="1" fitToHeight="1"/>${drawing ? '<drawing r:id="rId1"/>' : ''}</worksheet>`
  );
}

const EMU_PX = 9525;

function anchorXml(from: [number, number], to: [number, number], inner: string): string {
  const mark = ([col, row]: [number, number]) => `<xdr:col>${col}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>${row}</xdr:row><xdr:rowOff>0</xdr:rowOff>`;
  return `<xdr:twoCellAnchor><xdr:from>${mark(from)}</xdr:from><xdr:to>${mark(to)}</xdr:to>${inner}<xdr:clientData/></xdr:twoCellAnchor>`;
}

function drawingXml(ws: Worksheet): string {
  const parts: string[] = [];
  let rid = 1;
  if (ws.picture) {
    const p = ws.picture;
    const off = p.offsetPx * EMU_PX;
    parts.push(
      `<xdr:oneCellAnchor><xdr:from><xdr:col>${p.col}</xdr:col><xdr:colOff>${off}</xdr:colOff><xdr:row>${p.row}</xdr:row><xdr:rowOff>${off}</xdr:rowOff></xdr:from>` +
        `<xdr:ext cx="${p.widthPx * EMU_PX}" cy="${p.heightPx * EMU_PX}"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="1" name="Logo"/><xdr:cNvPicPr><a:picLocks noChangeAspect="1"/></xdr:cNvPicPr></xdr:nvPicPr>` +
        `<xdr:blipFill><a:blip r:embed="rId${rid++}"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>`,
    );
  }
  ws.charts.forEach((chart, i) => {
    parts.push(
      anchorXml(
        chart.from,
        chart.to,
        `<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="${i + 2}" name="Graphique ${i + 1}"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>` +
          '<xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">' +
          `<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rId${rid++}"/></a:graphicData></a:graphic></xdr:graphicFrame>`,
      ),
    );
  });
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
    `${parts.join('')}</xdr:wsDr>`
  );
}

const quotedSheet = (name: string) => `'${name.replace(/'/g, "''")}'`;

function title(text: string): string {
  return `<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr sz="1000" b="1"/></a:pPr><a:r><a:rPr lang="fr-FR" sz="1000" b="1"/><a:t>${escape(text)}</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/></c:title>`;
}

function axisXml(id: number, cross: number, position: 'b' | 'l', axis: { title: string; min: number; max?: number; major?: number; fmt: string }): string {
  return (
    `<c:valAx><c:axId val="${id}"/><c:scaling><c:orientation val="minMax"/>${axis.max !== undefined ? `<c:max val="${axis.max}"/>` : ''}<c:min val="${axis.min}"/></c:scaling>` +
    `<c:delete val="0"/><c:axPos val="${position}"/><c:majorGridlines/>${title(axis.title)}<c:numFmt formatCode="${escape(axis.fmt)}" sourceLinked="0"/>` +
    `<c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="${cross}"/><c:crosses val="autoZero"/><c:crossBetween val="midCat"/>` +
    `${axis.major !== undefined ? `<c:majorUnit val="${axis.major}"/>` : ''}</c:valAx>`
  );
}

function chartXml(chart: ScatterChart): string {
  const { series } = chart;
  const range = (cells: string) => `${quotedSheet(series.sheet)}!${cells}`;
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
    `<c:roundedCorners val="0"/><c:chart>${title(chart.title)}<c:autoTitleDeleted val="0"/><c:plotArea><c:layout/><c:scatterChart><c:scatterStyle val="lineMarker"/><c:varyColors val="0"/>` +
    `<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:v>${escape(series.name)}</c:v></c:tx><c:spPr><a:ln w="22225"><a:solidFill><a:srgbClr val="${series.color}"/></a:solidFill></a:ln></c:spPr>` +
    `<c:marker><c:symbol val="circle"/><c:size val="4"/></c:marker><c:xVal><c:numRef><c:f>${escape(range(series.x))}</c:f></c:numRef></c:xVal>` +
    `<c:yVal><c:numRef><c:f>${escape(range(series.y))}</c:f></c:numRef></c:yVal><c:smooth val="0"/></c:ser><c:axId val="1"/><c:axId val="2"/></c:scatterChart>` +
    `${axisXml(1, 2, 'b', chart.x)}${axisXml(2, 1, 'l', chart.y)}</c:plotArea><c:plotVisOnly val="1"/></c:chart></c:chartSpace>`
  );
}

const rels = (entries: [string, string, string][]) =>
  '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
  entries.map(([id, type, target]) => `<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/${type}" Target="${target}"/>`).join('') +
  '</Relationships>';

/** The workbook's bytes, its formulas computed again when it is opened. */
export function writeWorkbook(sheets: Worksheet[]): Uint8Array {
  const styles = new Styles();
  const files: Record<string, Uint8Array> = {};
  const overrides: string[] = [];
  let chartCount = 0;
  let pictureCount = 0;
  sheets.forEach((ws, i) => {
    const n = i + 1;
    const hasDrawing = !!ws.picture || ws.charts.length > 0;
    files[`xl/worksheets/sheet${n}.xml`] = strToU8(sheetXml(ws, styles, hasDrawing));
    overrides.push(`<Override PartName="/xl/worksheets/sheet${n}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`);
    if (!hasDrawing) return;
    files[`xl/worksheets/_rels/sheet${n}.xml.rels`] = strToU8(rels([['rId1', 'drawing', `../drawings/drawing${n}.xml`]]));
    files[`xl/drawings/drawing${n}.xml`] = strToU8(drawingXml(ws));
    overrides.push(`<Override PartName="/xl/drawings/drawing${n}.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>`);
    const drawingRels: [string, string, string][] = [];
    if (ws.picture) {
      pictureCount += 1;
      files[`xl/media/image${pictureCount}.png`] = ws.picture.png;
      drawingRels.push([`rId${drawingRels.length + 1}`, 'image', `../media/image${pictureCount}.png`]);
    }
    for (const chart of ws.charts) {
      chartCount += 1;
      files[`xl/charts/chart${chartCount}.xml`] = strToU8(chartXml(chart));
      overrides.push(`<Override PartName="/xl/charts/chart${chartCount}.xml" ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>`);
      drawingRels.push([`rId${drawingRels.length + 1}`, 'chart', `../charts/chart${chartCount}.xml`]);
    }
    files[`xl/drawings/_rels/drawing${n}.xml.rels`] = strToU8(rels(drawingRels));
  });
  const sheetList = sheets.map((ws, i) => `<sheet name="${escape(ws.name)}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join('');
  files['xl/workbook.xml'] = strToU8(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
      `<bookViews><workbookView/></bookViews><sheets>${sheetList}</sheets><calcPr calcId="191029" fullCalcOnLoad="1"/></workbook>`,
  );
  files['xl/_rels/workbook.xml.rels'] = strToU8(
    rels([...sheets.map((_, i): [string, string, string] => [`rId${i + 1}`, 'worksheet', `worksheets/sheet${i + 1}.xml`]), [`rId${sheets.length + 1}`, 'styles', 'styles.xml']]),
  );
  files['xl/styles.xml'] = strToU8(styles.xml());
  files['_rels/.rels'] = strToU8(rels([['rId1', 'officeDocument', 'xl/workbook.xml']]));
  files['[Content_Types].xml'] = strToU8(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>' +
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
      '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>' +
      `${overrides.join('')}</Types>`,
  );
  return zipSync(files, { level: 6 });
}
