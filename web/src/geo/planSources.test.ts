// @vitest-environment jsdom
// Opening sources through the commands (answered here), the typed page list,
// workbook parts written by hand and their recognition into plan objects.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import { cellPosition, decodePicture, openPlanSource, parsePageList, readWorkbookSheets, recogniseWorkbookSheet, resolvePartName, type WorkbookSheet } from './planSources';
import { handWrittenPdf } from './testPdf';

vi.mock('../api/transport', async (original) => ({ ...(await original<object>()), invoke: vi.fn() }));
vi.mock('../components/pdfLibrary', () => ({
  loadPdfLibrary: async () => ({ pdfjs: await import('pdfjs-dist/legacy/build/pdf.mjs') }),
  PDF_RESOURCES: { standardFontDataUrl: `${process.cwd()}/node_modules/pdfjs-dist/standard_fonts/`, isEvalSupported: false },
}));
const invoked = vi.mocked(invoke);

describe('the typed page list', () => {
  it.each([
    ['1, 3-5', 40, [1, 3, 4, 5]],
    ['2-2', 40, [2]],
    [' 4 - 6 ,5,1', 40, [4, 5, 6, 1]],
  ])('%s of %i pages gives its numbers', (text, count, pages) => {
    expect(parsePageList(text, count)).toEqual(pages);
  });
  it.each([
    ['5-3', 40, 'Sélectionnez au maximum 30 pages existantes.'],
    ['0', 40, 'Sélectionnez au maximum 30 pages existantes.'],
    ['41', 40, 'Sélectionnez au maximum 30 pages existantes.'],
    ['1-32', 40, 'Sélectionnez au maximum 30 pages existantes.'],
    ['1-31', 40, '30 pages maximum par analyse.'],
    ['1-20, 21-31', 40, '30 pages maximum par analyse.'],
    ['a', 40, 'Pages : utilisez 1, 3-5.'],
    ['1,,2', 40, 'Pages : utilisez 1, 3-5.'],
    ['1-2-3', 40, 'Pages : utilisez 1, 3-5.'],
  ])('%s of %i pages is refused', (text, count, message) => {
    expect(() => parsePageList(text, count)).toThrow(message);
  });
});

const WORKBOOK = `<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
  <sheets><sheet name="Plan V1" sheetId="1" r:id="rId1"/><sheet sheetId="2" r:id="rId2"/></sheets>
</workbook>`;
const WORKBOOK_RELS = `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/>
  <Relationship Id="rId2" Type="worksheet" Target="/xl/worksheets/../worksheets/./sheet2.xml"/>
  <Relationship Id="rId9" Type="hyperlink" Target="https://exemple.fr" TargetMode="External"/>
</Relationships>`;
const SHARED = `<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>V1</t></si><si><r><t>z1203 (gauche) </t></r><r><t>PK 12,345</t></r></si></sst>`;
const SHEET1 = `<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetData>
  <row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>Poste </t><t>SEI Nord</t></is></c></row>
  <row r="3"><c r="A3" t="s"><v>1</v></c><c r="J3" t="inlineStr"><is><t>z1204 (droite) PK 12,345</t></is></c><c r="K3"><v>42</v></c><c r="L3" t="s"><v>7</v></c></row>
  <row r="7"><c r="AA7" t="inlineStr"><is><t>BSP 12</t></is></c><c r="AB7" t="inlineStr"><is><t>DCV 3</t></is></c><c r="AC7" t="inlineStr"><is><t>  </t></is></c></row>
</sheetData><drawing r:id="rId1"/><drawing r:id="rIdMissing"/></worksheet>`;
const SHEET1_RELS = `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="../drawings/drawing1.xml"/></Relationships>`;
const DRAWING = `<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
  <xdr:twoCellAnchor><xdr:from><xdr:col>2</xdr:col><xdr:row>4</xdr:row></xdr:from><xdr:pic><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill></xdr:pic></xdr:twoCellAnchor>
  <xdr:oneCellAnchor><xdr:from><xdr:col>5</xdr:col></xdr:from><xdr:pic><xdr:blipFill><a:blip r:embed="rId2"/><a:blip r:embed="rId3"/></xdr:blipFill></xdr:pic></xdr:oneCellAnchor>
</xdr:wsDr>`;
const DRAWING_RELS = `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="rId1" Target="../media/image1.PNG"/><Relationship Id="rId2" Target="../media/chart.emf"/><Relationship Id="rId3" Target="../media/photo.jpg"/>
</Relationships>`;
const SHEET2 = `<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="2"><c r="B2"><v>7</v></c></row></sheetData></worksheet>`;

const PARTS: Record<string, string> = {
  'xl/workbook.xml': WORKBOOK,
  'xl/_rels/workbook.xml.rels': WORKBOOK_RELS,
  'xl/sharedStrings.xml': SHARED,
  'xl/worksheets/sheet1.xml': SHEET1,
  'xl/worksheets/_rels/sheet1.xml.rels': SHEET1_RELS,
  'xl/drawings/drawing1.xml': DRAWING,
  'xl/drawings/_rels/drawing1.xml.rels': DRAWING_RELS,
  'xl/media/image1.PNG': 'iVBORw0KGgo=',
  'xl/media/chart.emf': 'AAAA',
  'xl/media/photo.jpg': '/9j/4AAQ',
  'xl/worksheets/sheet2.xml': SHEET2,
};

describe('workbook sheets', () => {
  it('reads cells through shared and inline strings and pictures through the drawings', () => {
    const [plan, second] = readWorkbookSheets(PARTS);
    expect(plan.name).toBe('Plan V1');
    expect(plan.cells.map(({ cell, text, row, column }) => [cell, text, row, column])).toEqual([
      ['A1', 'V1', 1, 1],
      ['B1', 'Poste SEI Nord', 1, 2],
      ['A3', 'z1203 (gauche) PK 12,345', 3, 1],
      ['J3', 'z1204 (droite) PK 12,345', 3, 10],
      ['K3', '42', 3, 11],
      ['AA7', 'BSP 12', 7, 27],
      ['AB7', 'DCV 3', 7, 28],
    ]);
    expect(plan.images).toEqual([
      { path: 'xl/media/image1.PNG', data: 'data:image/png;base64,iVBORw0KGgo=', anchor: '24' },
      { path: 'xl/media/photo.jpg', data: 'data:image/jpeg;base64,/9j/4AAQ', anchor: '5' },
    ]);
    expect(second).toEqual({ name: 'Feuille', cells: [{ sheet: 'Feuille', cell: 'B2', text: '7', row: 2, column: 2 }], images: [] });
  });

  it.each([
    ['a DOCTYPE in any case', { 'xl/sharedStrings.xml': '<!doctype sst [<!entity x "y">]><sst/>' }, 'Entités XML interdites.'],
    ['an ENTITY in a relationships part', { 'xl/_rels/workbook.xml.rels': `<!ENTITY a "b">${WORKBOOK_RELS}` }, 'Entités XML interdites.'],
    ['a sheet that is not XML', { 'xl/worksheets/sheet1.xml': '<worksheet><sheetData>' }, 'XML du classeur invalide.'],
    ['a missing workbook', { 'xl/workbook.xml': undefined }, 'XML du classeur invalide.'],
    ['a sheet part missing', { 'xl/worksheets/sheet2.xml': undefined }, 'Feuille du classeur introuvable.'],
  ])('refuses %s', (_, change, message) => {
    const parts = { ...PARTS, ...change } as Record<string, string>;
    for (const [name, value] of Object.entries(change)) if (value === undefined) delete parts[name];
    expect(() => readWorkbookSheets(parts)).toThrow(message);
  });

  it.each([
    ['xl', 'worksheets/sheet1.xml', 'xl/worksheets/sheet1.xml'],
    ['xl/worksheets', '../drawings/./d.xml', 'xl/drawings/d.xml'],
    ['xl', '/xl/media/a.png', 'xl/media/a.png'],
    ['', '../../a.xml', 'a.xml'],
  ])('resolves %s + %s', (folder, target, expected) => {
    expect(resolvePartName(folder, target)).toBe(expected);
  });

  it.each([
    ['AA7', { row: 7, column: 27 }],
    ['Z1', { row: 1, column: 26 }],
    ['a1', null],
    ['7', null],
  ])('places the reference %s', (reference, position) => {
    expect(cellPosition(reference)).toEqual(position);
  });
});

const SOURCE = { id: 'wb', name: 'plan.xlsx', kind: 'xlsx', size: 100, hash: 'cd' };

describe('recognition of workbook sheets', () => {
  it('reads a track, a joint in each half, their zones and the installations', () => {
    const objects = recogniseWorkbookSheet(SOURCE, readWorkbookSheets(PARTS), 'Ligne 1');
    const summary = objects.map(({ kind, label, x, x2, y, pk, pkMetres }) => ({ kind, label, x, ...(kind === 'track' || kind === 'zone' ? { x2 } : {}), y, pk, pkMetres }));
    expect(summary).toEqual([
      { kind: 'track', label: 'V1', x: 100, x2: 1500, y: 220, pk: '', pkMetres: null },
      { kind: 'joint', label: 'z1203', x: 180, y: 220, pk: '12,345', pkMetres: 12345 },
      { kind: 'joint', label: 'z1204', x: 330, y: 220, pk: '12,345', pkMetres: 12345 },
      { kind: 'zone', label: 'z1203', x: 70, x2: 180, y: 220, pk: '', pkMetres: null },
      { kind: 'zone', label: 'z1204', x: 220, x2: 330, y: 220, pk: '', pkMetres: null },
      { kind: 'bsp', label: 'BSP 12', x: 160, y: 100, pk: '', pkMetres: null },
      { kind: 'dcv', label: 'DCV 3', x: 325, y: 100, pk: '', pkMetres: null },
    ]);
    const [track, left, , zone, , bsp] = objects;
    expect(track.evidence).toEqual([{ sourceId: 'wb', page: 1, sheet: 'Plan V1', cell: 'A1', box: [1, 1, 2, 2], raw: 'V1', method: 'cell', confidence: null, pipeline: 'geo-3' }]);
    expect(left.warnings).toEqual(['Une seule zone identifiée à cette limite.']);
    expect([left.trackId, zone.trackId]).toEqual([track.id, track.id]);
    expect(zone.warnings).toEqual(['Limite extérieure non établie.']);
    expect(bsp.warnings).toEqual(['PK et voie non établis par cette cellule.', 'Périmètre de feuille : Poste SEI Nord']);
    expect(objects.every((object) => object.decision === 'pending')).toBe(true);
  });

  it('joins mentions of one row and half into one limit shared by two zones', () => {
    const cell = (reference: string, text: string) => ({ sheet: 'S', cell: reference, text, ...cellPosition(reference)! });
    const sheet: WorkbookSheet = {
      name: 'S',
      cells: [cell('B2', 'z1 (a) PK 1+100'), cell('C2', 'z2 (b) PK 1+100'), cell('B4', 'z2 (c) PK 1.500'), cell('M2', 'bsp 4')],
      images: [],
    };
    const objects = recogniseWorkbookSheet(SOURCE, [sheet, { ...sheet, name: 'T', cells: sheet.cells.slice(0, 1) }], '');
    const [track, shared, lower, z1, z2] = objects;
    expect(track.label).toBe('S');
    expect(shared).toMatchObject({ label: 'z1 / z2', pkMetres: 1100, warnings: ['Limite commune proposée depuis les cellules adjacentes.'] });
    expect(lower.pkMetres).toBe(1500);
    expect(z1).toMatchObject({ x: 180, x2: 290 });
    expect(z2).toMatchObject({ x: 180, x2: 330, from: shared.id, to: lower.id, warnings: [] });
    expect(objects.find((object) => object.kind === 'bsp')?.label).toBe('bsp 4');
    expect(objects.filter((object) => object.kind === 'track').map((object) => object.y)).toEqual([220, 490]);
  });
});

describe('opening sources', () => {
  beforeEach(() => invoked.mockReset());
  afterEach(() => vi.unstubAllGlobals());

  it('opens a workbook through its parts, one page per sheet', async () => {
    invoked.mockResolvedValueOnce(PARTS);
    const inspection = await openPlanSource('p1', SOURCE);
    expect(invoked).toHaveBeenCalledWith('geo_xlsx', { projectId: 'p1', id: 'wb', expectedSha: 'cd' });
    expect(inspection.pages).toEqual([
      { number: 1, width: 0, height: 0, rotation: 0, text: 7, hint: 'Plan V1 · 7 cellules · 2 image(s)' },
      { number: 2, width: 0, height: 0, rotation: 0, text: 1, hint: 'Feuille · 1 cellules · 0 image(s)' },
    ]);
  });

  it('lists the pages of a PDF with their hints and the documentary readings', async () => {
    const pdf = handWrittenPdf('0 0 m 10 10 l S', { width: 2000, height: 400, pages: 3 });
    invoked.mockImplementation(async (command) => (command === 'geo_source' ? pdf : { pages: {}, read: [2, 'x'] }));
    const source = { id: 's', name: 'plan.pdf', kind: 'pdf', size: pdf.length, hash: 'ef', document: { id: 'd1', versionId: 'v1' } };
    const inspection = await openPlanSource('p1', source);
    expect(invoked).toHaveBeenCalledWith('geo_source', { projectId: 'p1', id: 's', expectedSha: 'ef' });
    expect(invoked).toHaveBeenCalledWith('geo_document_ocr', { projectId: 'p1', documentId: 'd1', versionId: 'v1', pages: null });
    expect(inspection.ocrPages).toEqual([2]);
    expect(inspection.pages.map((page) => [page.width, page.height, page.text, page.hint])).toEqual([
      [2000, 400, -1, 'Schéma panoramique — OCR par tuiles'],
      [2000, 400, -1, 'Paysage · déjà lue par l’OCR des Données d’entrée'],
      [2000, 400, -1, 'Schéma panoramique — OCR par tuiles'],
    ]);
    await inspection.dispose!();

    invoked.mockImplementation(async (command) => {
      if (command === 'geo_source') return handWrittenPdf('', { width: 300, height: 400 });
      throw { code: 'Storage', message: 'indisponible' };
    });
    const portrait = await openPlanSource('p1', source);
    expect([portrait.ocrPages, portrait.pages[0].hint]).toEqual([[], 'Page portrait']);
    invoked.mockImplementation(async () => handWrittenPdf(''));
    invoked.mockClear();
    const unlisted = await openPlanSource('p1', source, false);
    expect([unlisted.pages, invoked.mock.calls.map(([command]) => command)]).toEqual([[], ['geo_source']]);
  });

  it('refuses a PDF of more than 2,000 pages, and passes command refusals on', async () => {
    invoked.mockResolvedValueOnce(handWrittenPdf('', { pages: 2001 }));
    await expect(openPlanSource('p1', { ...SOURCE, kind: 'pdf' })).rejects.toThrow('Document limité à 2 000 pages.');
    const refusal = { code: 'Validation', message: 'L’intégrité de la source ne peut pas être confirmée.' };
    invoked.mockRejectedValueOnce(refusal);
    await expect(openPlanSource('p1', { ...SOURCE, kind: 'png' })).rejects.toBe(refusal);
  });

  it('measures a picture before it is drawn', async () => {
    let size = [0, 0];
    let fails = false;
    class MeasuredImage {
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      naturalWidth = 0;
      naturalHeight = 0;
      set src(_: string) {
        [this.naturalWidth, this.naturalHeight] = size;
        queueMicrotask(() => (fails ? this.onerror?.() : this.onload?.()));
      }
    }
    vi.stubGlobal('Image', MeasuredImage);
    for (const [width, height, refused] of [
      [9000, 9000, true],
      [40_000, 1000, false],
      [40_001, 10, true],
      [10, 40_001, true],
    ] as const) {
      size = [width, height];
      const decoded = decodePicture('data:image/png;base64,');
      if (refused) await expect(decoded).rejects.toThrow('Image trop grande (80 millions de pixels maximum).');
      else await expect(decoded).resolves.toMatchObject({ naturalWidth: width });
    }
    fails = true;
    await expect(decodePicture('data:image/png;base64,')).rejects.toThrow('Image illisible.');
    fails = false;
    size = [3, 2];
    invoked.mockResolvedValueOnce(new Uint8Array([137, 80, 78, 71]));
    const picture = await openPlanSource('p1', { ...SOURCE, kind: 'png' });
    expect([picture.image?.src, picture.pages]).toEqual([undefined, [{ number: 1, width: 3, height: 2, rotation: 0, text: 0, hint: 'Image — reconnaissance locale' }]]);
  });
});
