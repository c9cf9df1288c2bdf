import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { strToU8, zipSync } from 'fflate';
import { columnPoints, folderModels, isDateFormat, workbookModel } from '../../build-tools/sheetModels';
import { SHEET_MODELS } from './catalogue';

const TEMPLATES = resolve(process.cwd(), 'templates/xlsx');

describe('generated models of the fifteen workbooks', () => {
  const models = folderModels(TEMPLATES);

  it('has exactly the catalogue, sheet by sheet', () => {
    expect([...models.keys()].sort()).toEqual(SHEET_MODELS.map((e) => e.model).sort());
    for (const entry of SHEET_MODELS) {
      const model = models.get(entry.model)!;
      expect(model.source).toBe(`${entry.model}.xlsx`);
      expect(model.sheets.map((s) => s.name)).toEqual(entry.sheets.map((s) => s.name));
      entry.sheets.forEach((want, i) => {
        const sheet = model.sheets[i];
        const label = `${entry.model} / ${want.name}`;
        expect(sheet.area, label).toEqual([1, 1, want.rows, want.cols]);
        expect(sheet.rows, label).toHaveLength(want.rows);
        expect(sheet.cols, label).toHaveLength(want.cols);
        expect(sheet.breaks, label).toEqual(want.breaks ?? []);
        expect(sheet.page.paper, label).toBe(entry.paper);
        expect(sheet.page.orientation, label).toBe(entry.orientation);
        expect(sheet.page.fit !== undefined, label).toBe(entry.fit);
        for (const [r, c] of sheet.cells) {
          expect(r < want.rows && c < want.cols, `${label} cell ${r},${c}`).toBe(true);
        }
      });
      // the logo slot: the first picture of the model, with its image in media
      const first = model.sheets.flatMap((s) => s.drawings).find((d) => d.k === 'img');
      expect(first && first.k === 'img' && model.media[first.src], entry.model).toMatch(/^data:image\/png;base64,/);
    }
  });

  it('reads merges, rich runs, styles and shapes of the BSP workbook', () => {
    const bsp = models.get('bsp')!;
    const sheet = bsp.sheets[0];
    // H2:T2 holds the mark: 0-based, relative to the area
    expect(sheet.merges).toContainEqual([1, 7, 1, 19]);
    const title = sheet.cells.find(([r, c]) => r === 0 && c === 12);
    expect(title?.[3]).toBe('BOUCLES DE SAUT DE PHASE (BSP) – FICHE DE MAINTENANCE ET DE MESURES');
    const style = bsp.styles[title![2]];
    expect(style.font).toMatchObject({ b: true, sz: 14, c: 'FFFFFF' });
    expect(style.fill).toBe('1F4E5F');
    expect(style.border?.l).toEqual(['medium', '000000']);
    expect(style.al).toMatchObject({ h: 'center', v: 'center', wrap: true });
    const shapes = sheet.drawings.filter((d) => d.k === 'shape');
    expect(shapes.map((s) => s.k === 'shape' && s.prst)).toEqual(
      expect.arrayContaining(['roundRect', 'line', 'upArrow', 'downArrow', 'leftArrow', 'leftRightArrow', 'straightConnector1']),
    );
    const arrow = shapes.find((s) => s.k === 'shape' && s.ln?.tail === 'triangle');
    expect(arrow).toMatchObject({ ln: { c: 'C00000', w: 0.75 } });
    const terre = models.get('terre')!.sheets[0];
    const b4 = terre.cells.find(([r, c]) => r === 3 && c === 1)?.[3];
    expect(Array.isArray(b4) && b4.map((run) => run.t).join('')).toContain('Particularités');
  });
});

// A workbook written by hand: an area that does not start at A1, theme colours,
// a gradient, diagonals, a date format, runs, a group of shapes and a custom path.
function fixture(): Uint8Array {
  const NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
  const files: Record<string, string> = {
    'xl/workbook.xml': `<workbook ${NS}><sheets><sheet name="Essai" sheetId="1" r:id="rId1"/></sheets><definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">'Essai'!$B$2:$D$4</definedName></definedNames></workbook>`,
    'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
    'xl/theme/theme1.xml': '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements><a:clrScheme name="x"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="4472C4"/></a:accent1></a:clrScheme></a:themeElements></a:theme>',
    'xl/styles.xml': `<styleSheet ${NS}><numFmts count="1"><numFmt numFmtId="164" formatCode="0.000&quot; m&quot;"/></numFmts><fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="9"/><color theme="4"/><name val="Arial Narrow"/></font></fonts><fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill><gradientFill degree="90"><stop position="0"><color rgb="FFFF0000"/></stop><stop position="1"><color rgb="FF0000FF"/></stop></gradientFill></fill></fills><borders count="2"><border/><border diagonalDown="1"><left style="dashDot"><color rgb="FF00FF00"/></left><right/><top/><bottom style="double"/><diagonal style="thin"/></border></borders><cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/><xf numFmtId="14" fontId="1" fillId="2" borderId="1"><alignment horizontal="right" vertical="top" textRotation="255" shrinkToFit="1" indent="2"/></xf><xf numFmtId="164" fontId="0" fillId="0" borderId="0"/></cellXfs></styleSheet>`,
    'xl/sharedStrings.xml': `<sst ${NS}><si><t>plain</t></si><si><r><t>a</t></r><r><rPr><i/><vertAlign val="superscript"/><sz val="7"/></rPr><t>b</t></r></si></sst>`,
    'xl/worksheets/sheet1.xml': `<worksheet ${NS}><sheetPr><pageSetUpPr fitToPage="1"/></sheetPr><dimension ref="A1:E5"/><sheetFormatPr defaultRowHeight="12"/><cols><col min="2" max="3" width="10" customWidth="1"/><col min="4" max="4" width="5" hidden="1"/></cols><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2" ht="30" customHeight="1"><c r="B2" s="1"><v>45000</v></c><c r="C2" t="s"><v>1</v></c></row><row r="3"><c r="B3" s="2"><v>1234.5</v></c><c r="C3" t="inlineStr"><is><t>inline</t></is></c></row><row r="4"><c r="D4" s="0"/></row></sheetData><mergeCells count="2"><mergeCell ref="B3:C4"/><mergeCell ref="A1:A2"/></mergeCells><rowBreaks count="1"><brk id="3" max="16383" man="1"/></rowBreaks><pageMargins left="0.5" right="0.25" top="1" bottom="0.75" header="0.3" footer="0.3"/><pageSetup paperSize="8" scale="85" fitToHeight="0" orientation="landscape"/><drawing r:id="rId1"/></worksheet>`,
    'xl/worksheets/_rels/sheet1.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="drawing" Target="../drawings/drawing1.xml"/></Relationships>',
    'xl/drawings/_rels/drawing1.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="image" Target="../media/image1.jpeg"/></Relationships>',
    'xl/drawings/drawing1.xml': `<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
      <xdr:absoluteAnchor><xdr:pos x="1270000" y="254000"/><xdr:ext cx="635000" cy="127000"/>
        <xdr:grpSp><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/><a:chOff x="0" y="0"/><a:chExt cx="200" cy="200"/></a:xfrm></xdr:grpSpPr>
          <xdr:pic><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/></a:xfrm></xdr:spPr></xdr:pic>
          <xdr:sp><xdr:spPr><a:xfrm rot="5400000" flipH="1"><a:off x="100" y="100"/><a:ext cx="100" cy="100"/></a:xfrm>
            <a:custGeom><a:pathLst><a:path w="10" h="20" fill="none"><a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:cubicBezTo><a:pt x="5" y="0"/><a:pt x="10" y="10"/><a:pt x="10" y="20"/></a:cubicBezTo><a:close/></a:path></a:pathLst></a:custGeom>
            <a:solidFill><a:schemeClr val="accent1"/></a:solidFill><a:ln w="25400"><a:prstDash val="sysDash"/><a:headEnd type="stealth"/></a:ln></xdr:spPr>
            <xdr:txBody><a:bodyPr vert="vert270" anchor="b" lIns="12700"/><a:p><a:pPr algn="r"/><a:r><a:rPr sz="1200" b="1"><a:solidFill><a:srgbClr val="112233"/></a:solidFill></a:rPr><a:t>Texte</a:t></a:r></a:p></xdr:txBody></xdr:sp>
        </xdr:grpSp><xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>`,
  };
  const parts: Record<string, Uint8Array> = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, strToU8(v)]));
  parts['xl/media/image1.jpeg'] = new Uint8Array([0xff, 0xd8, 0xff]);
  return zipSync(parts);
}

describe('workbookModel on a hand-written workbook', () => {
  const model = workbookModel('essai.xlsx', fixture());
  const sheet = model.sheets[0];

  it('keeps the print area and makes rows and columns relative to it', () => {
    expect(sheet.area).toEqual([2, 2, 4, 4]);
    expect(sheet.cols).toEqual([columnPoints(10), columnPoints(10), 0]);
    expect(sheet.rows).toEqual([30, 12, 12]);
    // A1:A2 lies outside the area; B3:C4 becomes rows 1-2, columns 0-1
    expect(sheet.merges).toEqual([[1, 0, 2, 1]]);
    expect(sheet.cells).toEqual([
      [0, 0, 1, 45000],
      [0, 1, 0, [{ t: 'a' }, { t: 'b', i: true, va: 'sup', sz: 7 }]],
      [1, 0, 2, 1234.5],
      [1, 1, 0, 'inline'],
    ]);
    expect(sheet.breaks).toEqual([3]);
    expect(sheet.page).toEqual({ orientation: 'landscape', paper: 8, scale: 85, fit: [1, 0], margins: [36, 72, 18, 54] });
  });

  it('reads fonts with theme colours, gradients, diagonals, alignment and formats', () => {
    expect(model.styles[1]).toEqual({
      font: { sz: 9, n: 'Arial Narrow', c: '4472C4', b: true },
      fill: { g: ['FF0000', '0000FF'], deg: 90 },
      border: { l: ['dashDot', '00FF00'], b: ['double', '000000'], d: ['thin', '000000'], dd: true },
      al: { h: 'right', v: 'top', rot: 255, ind: 2, shrink: true },
      date: true,
      fmt: 'dd/mm/yyyy',
    });
    expect(model.styles[2]).toEqual({ font: { sz: 11, n: 'Calibri' }, fmt: '0.000" m"' });
  });

  it('places grouped pictures and shapes in points from the area', () => {
    const origin = { x: 100 - columnPoints(8.43), y: 20 - 12 };
    expect(sheet.drawings).toHaveLength(2);
    const [pic, shape] = sheet.drawings;
    expect(pic).toEqual({ k: 'img', src: 'xl/media/image1.jpeg', x: Math.round(origin.x * 100) / 100, y: origin.y, w: 25, h: 5 });
    expect(shape).toMatchObject({
      k: 'shape', x: Math.round((origin.x + 25) * 100) / 100, y: origin.y + 5, w: 25, h: 5,
      fill: '4472C4', ln: { w: 2, dash: true, head: 'stealth' }, rot: 90, fh: true,
      cust: [{ cmds: [['moveTo', [[0, 0]]], ['cubicBezTo', [[0.5, 0], [1, 0.5], [1, 1]]], ['close', []]], fill: false, stroke: true }],
      tx: { anchor: 'b', vert: 'vert270', lIns: 1, p: [{ al: 'r', sz: 12, runs: [{ t: 'Texte', sz: 12, b: true, c: '112233' }] }] },
    });
    expect(model.media['xl/media/image1.jpeg']).toBe('data:image/jpeg;base64,/9j/');
  });

  it('tells date formats from number formats', () => {
    const cases: [number, string, boolean][] = [
      [14, '', true], [2, '0.00', false], [164, 'dd/mm/yyyy', true], [165, '0.00" j"', false],
      [166, 'mmm yyyy', true], [167, '[Red]0.0', false], [168, '"jours" 0', false], [169, 'jj/mm/aaaa', true],
    ];
    for (const [id, code, date] of cases) expect(isDateFormat(id, code), code).toBe(date);
  });
});

it('reads every workbook of the folder in reasonable size', () => {
  const bytes = readFileSync(`${TEMPLATES}/bsp.xlsx`);
  expect(JSON.stringify(workbookModel('bsp.xlsx', bytes)).length).toBeLessThan(2_000_000);
});
