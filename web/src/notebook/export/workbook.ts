// The notebook's workbook writer: sheet descriptions of styled cells with
// their spans, widths, heights, frozen rows, footers and pictures, written as
// the parts of an Office Open XML package with one fixed table of styles and
// inline strings, zipped with Deflate at level 6.

import { strToU8, zipSync, type Zippable } from 'fflate';
import { columnLetters } from '../../sheets/cellNames';

export type Run = { t: string; b?: boolean };
export type Value = string | number | Run[];
export type StyledCell = { v?: Value; s?: StyleName; colSpan?: number; rowSpan?: number };
export type SheetCell = StyledCell | Value | null | undefined;
export type SheetPicture = { data: Uint8Array; ext: 'png' | 'jpeg'; col: number; row: number; dx: number; dy: number; width: number; height: number };

export type SheetDescription = {
  name: string;
  rows: SheetCell[][];
  widths?: number[];
  heights?: Record<number, number>;
  rowHeight?: number;
  freeze?: number;
  /** The first rows, printed again at the top of every page. */
  printTitles?: number;
  footer?: string;
  landscape?: boolean;
  onePage?: boolean;
  pictures?: SheetPicture[];
};

// [name, font, fill, border, horizontal, wrap, vertical]
type StyleRow = [string, number, number, number, string, boolean, string];
const STYLE_ROWS: StyleRow[] = [
  ['plain', 0, 0, 0, '', false, ''],
  ['text', 0, 0, 1, '', true, 'center'],
  ['center', 0, 0, 1, 'center', true, 'center'],
  ['bold', 1, 0, 1, '', true, 'center'],
  ['head', 1, 2, 1, 'center', true, 'center'],
  ['section', 1, 3, 1, '', true, 'center'],
  ['coverTitle', 2, 0, 0, 'center', false, 'center'],
  ['coverSub', 3, 0, 0, 'center', false, 'center'],
  ['strike', 4, 0, 1, '', true, 'center'],
  ['bannerTitle', 5, 0, 1, '', false, 'center'],
  ['bannerRight', 1, 0, 1, 'right', false, 'center'],
  ['logo', 8, 0, 1, 'center', true, 'center'],
  ['boldCenter', 1, 0, 1, 'center', true, 'center'],
  ['sommaire', 6, 0, 0, 'center', false, 'center'],
  ['coverLabel', 3, 0, 0, '', true, 'top'],
  ['coverValue', 7, 0, 0, '', true, 'top'],
  ['coverCell', 7, 0, 1, 'center', true, 'center'],
  ['coverBold', 3, 0, 1, '', true, 'center'],
  ['coverText', 7, 0, 1, '', true, 'center'],
  ['note', 1, 0, 0, '', false, 'center'],
  ['bnTitle', 5, 0, 2, '', false, 'center'],
  ['bnRight', 1, 0, 3, 'right', false, 'center'],
  ['bnSub', 1, 0, 4, '', false, 'center'],
  ['bnTop', 0, 0, 2, '', false, 'center'],
  ['bnTopRight', 0, 0, 3, '', false, 'center'],
  ['bnBottom', 0, 0, 5, '', false, 'center'],
  ['bnBottomRight', 0, 0, 6, '', false, 'center'],
  ['mTitle', 9, 4, 1, 'center', true, 'center'],
  ['mGrey', 1, 4, 1, 'center', true, 'center'],
  ['mGreyLeft', 1, 4, 1, '', true, 'center'],
  ['mLabel', 0, 0, 1, 'right', true, 'center'],
  ['mValue', 1, 0, 1, 'center', true, 'center'],
  ['mBold', 1, 0, 1, 'center', true, 'center'],
  ['mPlainBold', 3, 0, 0, '', false, 'center'],
];
export type StyleName = (typeof STYLE_ROWS)[number][0];
const STYLE_INDEX = new Map(STYLE_ROWS.map((row, index) => [row[0], index]));

const COLOUR = 'FF203744';
const FONTS: [number, string][] = [
  [10, ''],
  [10, '<b/>'],
  [22, '<b/>'],
  [11, '<b/>'],
  [10, '<strike/>'],
  [12, '<b/>'],
  [13, '<b/>'],
  [11, ''],
  [9, '<b/>'],
  [14, '<b/>'],
];
const BORDER_SIDES = [[], ['left', 'right', 'top', 'bottom'], ['top'], ['right', 'top'], ['right'], ['bottom'], ['right', 'bottom']];

/** XML text: the five entities, and the control characters XML forbids removed. */
const NEEDS_ESCAPE = /[&<>"\u0000-\u0008\u000b\u000c\u000e-\u001f]/;

export function escapeXml(text: string): string {
  if (!NEEDS_ESCAPE.test(text)) return text;
  return text
    .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

/** The sheet names as written: forbidden characters spaced out, trimmed, cut to 31, unique without regard to case. */
export function sheetNames(wished: string[]): string[] {
  const used = new Set<string>();
  return wished.map((name) => {
    let base = name.replace(/[:\\/?*[\]]/g, ' ').replace(/\s+/g, ' ').trim().replace(/^'+|'+$/g, '');
    base = Array.from(base).slice(0, 31).join('');
    if (!base) base = 'Onglet';
    let chosen = base;
    for (let n = 2; used.has(chosen.toLowerCase()); n += 1) {
      const suffix = ` ${n}`;
      chosen = Array.from(base).slice(0, 31 - suffix.length).join('') + suffix;
    }
    used.add(chosen.toLowerCase());
    return chosen;
  });
}

const letters: string[] = [];
const ref = (col: number, row: number) => `${(letters[col] ??= columnLetters(col + 1))}${row + 1}`;

function styledOf(cell: SheetCell): StyledCell | null {
  if (cell === null || cell === undefined) return null;
  if (typeof cell === 'object' && !Array.isArray(cell)) return cell;
  return { v: cell, s: 'text' };
}

const runText = (value: Value | undefined) => (Array.isArray(value) ? value.map((run) => run.t).join('') : value === undefined ? '' : String(value));

// The lines a text takes in a cell of `summed` character widths (10 when the columns have none).
function linesOf(text: string, summed: number): number {
  const room = Math.max(1, (summed === 0 ? 10 : summed) - 0.5);
  // Most cells hold one short line: no split, no division.
  if (text.length * 0.82 <= room && !text.includes('\n')) return 1;
  let count = 0;
  for (const line of text.split('\n')) count += Math.max(1, Math.ceil((line.length * 0.82) / room));
  return count;
}

// The estimated height of a row from the most lines one of its cells takes.
const estimatedHeight = (most: number, rowHeight: number) => (most === 1 ? rowHeight : Math.max(rowHeight, most * 12.5 + 7));

function cellXml(at: string, cell: StyledCell): string {
  const style = STYLE_INDEX.get(cell.s ?? 'text') ?? 1;
  const value = cell.v;
  if (typeof value === 'number') return `<c r="${at}" s="${style}"><v>${value}</v></c>`;
  if (Array.isArray(value)) {
    const size = (cell.s ?? '').startsWith('cover') ? 11 : 10;
    const runs = value
      .map((run) => `<r><rPr>${run.b ? '<b/>' : ''}<sz val="${size}"/><color rgb="${COLOUR}"/><rFont val="Arial"/></rPr><t xml:space="preserve">${escapeXml(run.t)}</t></r>`)
      .join('');
    return `<c r="${at}" s="${style}" t="inlineStr"><is>${runs}</is></c>`;
  }
  if (value === undefined || value === '') return `<c r="${at}" s="${style}"/>`;
  return `<c r="${at}" s="${style}" t="inlineStr"><is><t xml:space="preserve">${escapeXml(value)}</t></is></c>`;
}

function sheetXml(sheet: SheetDescription, pictures: boolean): string {
  const widths = sheet.widths ?? [];
  const merges: string[] = [];
  const covered = new Map<number, Map<number, number>>(); // row -> column -> style
  // Built by concatenation: one rope per sheet, flattened once when encoded.
  let rowsXml = '';
  const column = (col: number) => (letters[col] ??= columnLetters(col + 1));
  sheet.rows.forEach((row, r) => {
    const number = r + 1;
    let cells = '';
    let most = 1;
    const explicitHeight = sheet.heights?.[r];
    const estimating = sheet.rowHeight !== undefined && explicitHeight === undefined;
    const spans = covered.get(r);
    let col = 0;
    const fillCovered = () => {
      while (spans?.has(col)) {
        cells += `<c r="${column(col)}${number}" s="${spans.get(col)}"/>`;
        col += 1;
      }
    };
    for (const raw of row) {
      fillCovered();
      const cell = styledOf(raw) ?? { s: 'plain' as StyleName };
      const colSpan = Math.max(1, cell.colSpan ?? 1);
      const rowSpan = Math.max(1, cell.rowSpan ?? 1);
      const style = STYLE_INDEX.get(cell.s ?? 'text') ?? 1;
      cells += cellXml(`${column(col)}${number}`, cell);
      if (rowSpan === 1 && estimating) {
        let summed = 0;
        for (let k = col; k < col + colSpan; k += 1) summed += widths[k] ?? 0;
        most = Math.max(most, linesOf(runText(cell.v), summed));
      }
      if (colSpan > 1 || rowSpan > 1) {
        merges.push(`${ref(col, r)}:${ref(col + colSpan - 1, r + rowSpan - 1)}`);
        for (let k = 1; k < colSpan; k += 1) cells += `<c r="${column(col + k)}${number}" s="${style}"/>`;
        for (let down = 1; down < rowSpan; down += 1) {
          let below = covered.get(r + down);
          if (!below) covered.set(r + down, (below = new Map()));
          for (let k = 0; k < colSpan; k += 1) below.set(col + k, style);
        }
      }
      col += colSpan;
    }
    fillCovered();
    const height = explicitHeight ?? (sheet.rowHeight ? estimatedHeight(most, sheet.rowHeight) : undefined);
    rowsXml += `<row r="${number}"${height !== undefined ? ` ht="${height}" customHeight="1"` : ''}>${cells}</row>`;
  });
  // Rows that only hold cells covered by a span from above.
  for (const [r, spans] of covered) {
    if (r < sheet.rows.length) continue;
    const cells = [...spans].map(([col, style]) => `<c r="${ref(col, r)}" s="${style}"/>`).join('');
    rowsXml += `<row r="${r + 1}">${cells}</row>`;
  }
  const freeze = sheet.freeze
    ? `<pane ySplit="${sheet.freeze}" topLeftCell="A${sheet.freeze + 1}" activePane="bottomLeft" state="frozen"/><selection pane="bottomLeft"/>`
    : '';
  const cols = widths.length ? `<cols>${widths.map((width, k) => `<col min="${k + 1}" max="${k + 1}" width="${width}" customWidth="1"/>`).join('')}</cols>` : '';
  const fit = sheet.onePage ? 1 : 0;
  const footer = sheet.footer ? `<headerFooter><oddFooter>&amp;L&amp;8${escapeXml(sheet.footer.replaceAll('&', '&&'))}&amp;R&amp;8Page &amp;P / &amp;N</oddFooter></headerFooter>` : '';
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' +
    '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
    '<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>' +
    `<sheetViews><sheetView showGridLines="0" workbookViewId="0">${freeze}</sheetView></sheetViews>` +
    `<sheetFormatPr defaultRowHeight="${sheet.rowHeight ?? 15}"/>` +
    cols +
    `<sheetData>${rowsXml}</sheetData>` +
    (merges.length ? `<mergeCells count="${merges.length}">${merges.map((range) => `<mergeCell ref="${range}"/>`).join('')}</mergeCells>` : '') +
    '<printOptions horizontalCentered="1"/>' +
    '<pageMargins left="0.47" right="0.47" top="0.47" bottom="0.6" header="0.3" footer="0.25"/>' +
    `<pageSetup paperSize="9" orientation="${sheet.landscape ? 'landscape' : 'portrait'}" fitToWidth="1" fitToHeight="${fit}"/>` +
    footer +
    (pictures ? '<drawing r:id="rId1"/>' : '') +
    '</worksheet>'
  );
}

const EMU = 9525;

function drawingXml(pictures: SheetPicture[]): string {
  const anchors = pictures.map((picture, k) => {
    const i = k + 1;
    return (
      `<xdr:oneCellAnchor><xdr:from><xdr:col>${picture.col}</xdr:col><xdr:colOff>${Math.round(picture.dx * EMU)}</xdr:colOff><xdr:row>${picture.row}</xdr:row><xdr:rowOff>${Math.round(picture.dy * EMU)}</xdr:rowOff></xdr:from>` +
      `<xdr:ext cx="${Math.round(picture.width * EMU)}" cy="${Math.round(picture.height * EMU)}"/>` +
      `<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="${i + 1}" name="Logo ${i}"/><xdr:cNvPicPr><a:picLocks noChangeAspect="1"/></xdr:cNvPicPr></xdr:nvPicPr>` +
      `<xdr:blipFill><a:blip r:embed="rId${i}"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>` +
      `<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${Math.round(picture.width * EMU)}" cy="${Math.round(picture.height * EMU)}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>`
    );
  });
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' +
    '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
    anchors.join('') +
    '</xdr:wsDr>'
  );
}

const RELATIONSHIPS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const OFFICE = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const rels = (entries: [string, string, string][]) =>
  `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="${RELATIONSHIPS}">${entries
    .map(([id, type, target]) => `<Relationship Id="${id}" Type="${type}" Target="${target}"/>`)
    .join('')}</Relationships>`;

function stylesXml(): string {
  const fonts = FONTS.map(([size, extra]) => `<font>${extra}<sz val="${size}"/><color rgb="${COLOUR}"/><name val="Arial"/></font>`).join('');
  const solid = (rgb: string) => `<fill><patternFill patternType="solid"><fgColor rgb="${rgb}"/><bgColor indexed="64"/></patternFill></fill>`;
  const fills = ['<fill><patternFill patternType="none"/></fill>', '<fill><patternFill patternType="gray125"/></fill>', solid('FFECF2F5'), solid('FFF7FAFB'), solid('FFECF2F5')].join('');
  const borders = BORDER_SIDES.map(
    (sides) =>
      `<border>${['left', 'right', 'top', 'bottom'].map((side) => (sides.includes(side) ? `<${side} style="thin"><color rgb="FF788892"/></${side}>` : `<${side}/>`)).join('')}<diagonal/></border>`,
  ).join('');
  const xfs = STYLE_ROWS.map(([, font, fill, border, horizontal, wrap, vertical], index) => {
    if (index === 0) return '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>';
    const alignment = `<alignment${horizontal ? ` horizontal="${horizontal}"` : ''} vertical="${vertical}"${wrap ? ' wrapText="1"' : ''}/>`;
    return `<xf numFmtId="0" fontId="${font}" fillId="${fill}" borderId="${border}" xfId="0" applyFont="1" applyFill="1" applyBorder="1" applyAlignment="1">${alignment}</xf>`;
  }).join('');
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' +
    '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' +
    `<fonts count="${FONTS.length}">${fonts}</fonts><fills count="5">${fills}</fills><borders count="${BORDER_SIDES.length}">${borders}</borders>` +
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
    `<cellXfs count="${STYLE_ROWS.length}">${xfs}</cellXfs>` +
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
    '</styleSheet>'
  );
}

/** The rows each sheet prints at the top of every page, as the workbook's defined names. */
function printTitlesXml(sheets: SheetDescription[], names: string[]): string {
  const titles = sheets.flatMap((sheet, index) =>
    sheet.printTitles ? [`<definedName name="_xlnm.Print_Titles" localSheetId="${index}">${escapeXml(`'${names[index].replaceAll("'", "''")}'`)}!$1:$${sheet.printTitles}</definedName>`] : [],
  );
  return titles.length ? `<definedNames>${titles.join('')}</definedNames>` : '';
}

/** The XLSX bytes of the sheets, titled `title` in the core properties. */
export function writeNotebookWorkbook(sheets: SheetDescription[], title: string): Uint8Array {
  const names = sheetNames(sheets.map((sheet) => sheet.name));
  const files: Zippable = {};
  const overrides: string[] = [];
  let image = 0;
  sheets.forEach((sheet, index) => {
    const k = index + 1;
    const pictures = sheet.pictures ?? [];
    files[`xl/worksheets/sheet${k}.xml`] = strToU8(sheetXml(sheet, pictures.length > 0));
    overrides.push(`<Override PartName="/xl/worksheets/sheet${k}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`);
    if (pictures.length === 0) return;
    const targets = pictures.map((picture) => {
      image += 1;
      return { picture, media: `image${image}.${picture.ext}` };
    });
    files[`xl/drawings/drawing${k}.xml`] = strToU8(drawingXml(pictures));
    files[`xl/drawings/_rels/drawing${k}.xml.rels`] = strToU8(rels(targets.map(({ media }, i) => [`rId${i + 1}`, `${OFFICE}/image`, `../media/${media}`])));
    files[`xl/worksheets/_rels/sheet${k}.xml.rels`] = strToU8(rels([['rId1', `${OFFICE}/drawing`, `../drawings/drawing${k}.xml`]]));
    for (const { picture, media } of targets) files[`xl/media/${media}`] = picture.data;
    overrides.push(`<Override PartName="/xl/drawings/drawing${k}.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>`);
  });
  files['[Content_Types].xml'] = strToU8(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
      '<Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/>' +
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
      '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>' +
      '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>' +
      overrides.join('') +
      '</Types>',
  );
  files['_rels/.rels'] = strToU8(
    rels([
      ['rId1', `${OFFICE}/officeDocument`, 'xl/workbook.xml'],
      ['rId2', 'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties', 'docProps/core.xml'],
    ]),
  );
  files['docProps/core.xml'] = strToU8(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">' +
      `<dc:title>${escapeXml(title)}</dc:title><dc:creator>Corvantile Studio</dc:creator></cp:coreProperties>`,
  );
  files['xl/workbook.xml'] = strToU8(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>' +
      names.map((name, index) => `<sheet name="${escapeXml(name)}" sheetId="${index + 1}" r:id="rId${index + 1}"/>`).join('') +
      '</sheets>' +
      printTitlesXml(sheets, names) +
      '</workbook>',
  );
  files['xl/_rels/workbook.xml.rels'] = strToU8(
    rels([
      ...names.map((_, index): [string, string, string] => [`rId${index + 1}`, `${OFFICE}/worksheet`, `worksheets/sheet${index + 1}.xml`]),
      [`rId${names.length + 1}`, `${OFFICE}/styles`, 'styles.xml'],
    ]),
  );
  files['xl/styles.xml'] = strToU8(stylesXml());
  return zipSync(files, { level: 6 });
}
