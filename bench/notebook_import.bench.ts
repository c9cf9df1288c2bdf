// @vitest-environment node
// Benchmark of the search-table import: reading a workbook of 5,000 rows, its
// table sheet and the plan of its fiches, against inflating the same
// package with fflate alone, in the same run:
//   cd web && NOTEBOOK_BENCH=1 npx vitest run
// The workbook is written as openpyxl writes it (inline strings, one sheet,
// deflated parts): 5,000 rows over 40 centres and the fiche types VT9, VT39,
// VT14 (set aside) and K12 (set aside). Goal: at most 3×. The XML is parsed by
// jsdom's DOMParser, slower than a browser's.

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

function workbook(): Uint8Array {
  const rows = [`<row r="6">${cell('A6', 'Équipement')}${cell('B6', 'Centre')}${cell('C6', 'Type de fiche')}${cell('D6', 'Observations')}</row>`];
  const types = ['VT9', 'VT9', 'VT39', 'VT14', 'K12', 'VT 9 bis'];
  for (let index = 0; index < ROWS; index += 1) {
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
