// @vitest-environment node
// Benchmark of the search-table import: reading a workbook of 5,000 rows, its
// table sheet and the plan of its fiches, against inflating the same
// package with fflate alone, in the same run:
//   cd web && NOTEBOOK_BENCH=1 npx vitest run
// The workbook is written as openpyxl writes it (inline strings, one sheet,
// deflated parts): 5,000 rows over 40 centres and the fiche types VT9, VT39,
// VT14 (set aside) and K12 (set aside). Goal: at most 3×. The XML is parsed by
// jsdom's DOMParser, slower than a browser's. A second entry sets the import
// against reading the workbook's cells with the same parser (goal 5×), and
// its growth from 5,000 to 20,000 rows (goal 4.4×), then the floor of that
// growth: that of reading the cells and that of the parser alone, in the same run.

// fflate as the front end resolves it: bench/ has no node_modules of its own.
import { strToU8, unzipSync, zipSync } from '../web/node_modules/fflate/esm/browser.js';
import { vtCatalogue } from '../web/src/notebook/fiches/catalogue';
import { findTableSheets, planImport } from '../web/src/notebook/fiches/searchTable';
import { readWorkbook } from '../web/src/notebook/fiches/workbook';
import { measure } from './medians';
// jsdom as the front end's tests have it, its DOMParser for the workbook reader.
import { JSDOM } from '../web/node_modules/jsdom/lib/api.js';

globalThis.DOMParser = new JSDOM('').window.DOMParser;

const ROWS = Number(process.env.NOTEBOOK_IMPORT_ROWS ?? 5000);
const REPEAT = Number(process.env.NOTEBOOK_BENCH_REPEAT ?? 7);

const cell = (reference: string, text: string) => `<c r="${reference}" t="inlineStr"><is><t>${text}</t></is></c>`;

function workbook(rowCount = ROWS): Uint8Array {
  const rows = [`<row r="6">${cell('A6', 'Équipement')}${cell('B6', 'Centre')}${cell('C6', 'Type de fiche')}${cell('D6', 'Observations')}</row>`];
  const types = ['VT9', 'VT9', 'VT39', 'VT14', 'K12', 'VT 9 bis'];
  for (let index = 0; index < rowCount; index += 1) {
    const row = 7 + index;
    rows.push(
      `<row r="${row}">${cell(`A${row}`, `Équipement ${index}`)}${cell(`B${row}`, `Centre ${index % 40}`)}${cell(`C${row}`, types[index % types.length])}${index % 5 === 0 ? cell(`D${row}`, 'À reprendre') : ''}</row>`,
    );
  }
  return zipSync(
    {
      'xl/workbook.xml': strToU8('<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="VT" sheetId="1" r:id="rId1"/></sheets></workbook>'),
      'xl/_rels/workbook.xml.rels': strToU8('<Relationships><Relationship Id="rId1" Target="/xl/worksheets/sheet1.xml"/></Relationships>'),
      'xl/worksheets/sheet1.xml': strToU8(`<worksheet><sheetData>${rows.join('')}</sheetData></worksheet>`),
    },
    { level: 6 },
  );
}

test('the import of a 5,000-row search table against inflating it', () => {
  const bytes = workbook();
  let planned = 0;
  measure(
    `search table of ${ROWS} rows (${(bytes.length / 1024).toFixed(0)} KiB)`,
    () => (planned = planImport(findTableSheets(readWorkbook(bytes))[0], 'VT', vtCatalogue).planned.length),
    () => unzipSync(bytes),
    REPEAT,
  );
  expect(planned).toBeGreaterThan(0);
});

// The floor: the sheet inflated, parsed by the same DOMParser and every cell's reference and text read.
function readCells(bytes: Uint8Array): number {
  const sheet = new TextDecoder().decode(unzipSync(bytes)['xl/worksheets/sheet1.xml']);
  const document = new DOMParser().parseFromString(sheet, 'application/xml');
  let characters = 0;
  for (const cell of Array.from(document.querySelectorAll('c'))) characters += (cell.getAttribute('r') ?? '').length + (cell.textContent ?? '').length;
  return characters;
}

const importOf = (bytes: Uint8Array) => planImport(findTableSheets(readWorkbook(bytes))[0], 'VT', vtCatalogue).planned.length;

// The parser alone: the sheet inflated and parsed by the same DOMParser.
function parseSheet(bytes: Uint8Array): number {
  const sheet = new TextDecoder().decode(unzipSync(bytes)['xl/worksheets/sheet1.xml']);
  return new DOMParser().parseFromString(sheet, 'application/xml').documentElement.childElementCount;
}

test('the import against reading the same cells, and its growth to four times the rows', () => {
  const small = workbook();
  const [ours, cells] = measure(`search table of ${ROWS} rows against reading its cells`, () => importOf(small), () => readCells(small), REPEAT);
  const large = workbook(ROWS * 4);
  const [oursLarge, cellsLarge] = measure(`search table of ${ROWS * 4} rows against reading its cells`, () => importOf(large), () => readCells(large), Math.max(3, Math.floor(REPEAT / 2)));
  console.log(`search table growth ${ROWS} to ${ROWS * 4} rows: ${(oursLarge / ours).toFixed(2)}×`);
  const [parsedLarge, parsed] = measure(`floor: the parser alone, ${ROWS * 4} rows against ${ROWS}`, () => parseSheet(large), () => parseSheet(small), REPEAT);
  console.log(`floor growth ${ROWS} to ${ROWS * 4} rows: reading the cells ${(cellsLarge / cells).toFixed(2)}×, the parser alone ${(parsedLarge / parsed).toFixed(2)}×`);
  expect(ours).toBeGreaterThan(0);
}, 600_000);
