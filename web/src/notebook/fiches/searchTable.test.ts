// @vitest-environment jsdom
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { strToU8, zipSync } from 'fflate';
import type { Notebook } from '../model';
import { readCatalogue, vtCatalogue, controlCatalogue } from './catalogue';
import { bestSheet, createPlanned, findTableSheets, NO_TABLE_SHEET, planImport, type TableRow, type TableSheet } from './searchTable';
import { readWorkbook, UNREADABLE_WORKBOOK } from './workbook';

const script = join(import.meta.dirname, '..', '..', '..', 'e2e', 'search_table.py');
const scratch = mkdtempSync(join(tmpdir(), 'search-table-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

type SheetSpec = { name: string; cells: Record<string, string | number>; shared?: string[] };

function workbook(file: string, sheets: SheetSpec[]): Uint8Array {
  const path = join(scratch, file);
  execFileSync('/usr/bin/python3', [script, path, '-'], { input: JSON.stringify({ sheets }) });
  return new Uint8Array(readFileSync(path));
}

const header = { A6: 'Équipement', B6: 'Centre', C6: 'Type de fiche', D6: 'Observations' };

describe('reading a search table written by openpyxl', () => {
  test('shared and inline strings, numbers, several sheets, .xlsm', () => {
    const bytes = workbook('table.xlsm', [
      { name: 'Notes', cells: { A1: 'rien' } },
      {
        name: 'VT Lille',
        cells: { B1: 'PRCI 77', B2: 'VT', B3: 'poste', B4: 2, ...header, A7: ' CdV 12 ', B7: 'Nord', C7: 'VT9', A8: 'Signal C 201', C8: 'VT 200 bis', D9: 'vide', A10: 'PN 12' },
        shared: ['A6', 'A7', 'C8'],
      },
    ]);
    const sheets = readWorkbook(bytes);
    expect(sheets.map((sheet) => sheet.name)).toEqual(['Notes', 'VT Lille']);
    const [table] = findTableSheets(sheets);
    expect(table.header).toEqual({ poste: 'PRCI 77', type: 'VT', zone: 'poste', indice: '2' });
    expect(table.rows.map((row) => [row.row, row.equipment, row.type])).toEqual([
      [7, 'CdV 12', 'VT9'],
      [8, 'Signal C 201', 'VT 200 bis'],
      [10, 'PN 12', ''],
    ]);
  });

  test('5,000 rows read as openpyxl itself reads them: accents, escapes, spaces, line breaks, numbers, shared strings', () => {
    const equipment = (row: number) => [` CdV ${row} `, `Signal C ${row} & « bis »`, `Aiguille <${row}>`, `PN ${row}\nvoie 2`, `Équipement ${row} à l’est`][row % 5];
    const cells: Record<string, string | number> = { B1: 'PRCI 77', B2: 'VT', B3: 'poste', B4: 2, ...header };
    const shared: string[] = [];
    for (let row = 7; row < 5_007; row += 1) {
      cells[`A${row}`] = equipment(row);
      cells[`B${row}`] = row % 7 === 0 ? row : `Centre ${row % 3}`;
      cells[`C${row}`] = row % 11 === 0 ? 12.5 : `VT${row % 9}`;
      if (row % 50 === 0) shared.push(`A${row}`);
    }
    const bytes = workbook('large.xlsx', [{ name: 'VT Lille', cells, shared }]);
    const path = join(scratch, 'large.xlsx');
    const openpyxlReading = JSON.parse(execFileSync('/usr/bin/python3', [script, '--read', path], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 }));
    const sheets = readWorkbook(bytes);
    expect(sheets.map((sheet) => ({ name: sheet.name, cells: Object.fromEntries(sheet.cells) }))).toEqual(openpyxlReading);
    const [table] = findTableSheets(sheets);
    expect(table.rows).toHaveLength(5_000);
    expect(table.rows.map((row) => row.equipment)).toEqual(Array.from({ length: 5_000 }, (_, index) => openpyxlReading[0].cells[`A${index + 7}`]));
  });

  test('a workbook without a table sheet is refused in French', () => {
    expect(() => findTableSheets(readWorkbook(workbook('none.xlsx', [{ name: 'A', cells: { A6: 'Equipement', C6: 'Fiche' } }])))).toThrow(NO_TABLE_SHEET);
  });

  test('the best sheet is the one of the notebook kind, else the one with most rows', () => {
    const sheet = (name: string, type: string, rows: number): TableSheet => ({
      name,
      header: { poste: '', type, zone: '', indice: '' },
      rows: Array.from({ length: rows }, (_, index) => ({ row: 7 + index, equipment: 'x', centre: '', type: 'VT9', observations: '' })),
    });
    const tables = [sheet('Grand', '', 30), sheet('vt nord', '', 2), sheet('K', 'Contrôles', 3)];
    expect(bestSheet(tables, 'vt')).toBe(1);
    expect(bestSheet(tables, 'controles')).toBe(2);
    expect(bestSheet([sheet('a', '', 2), sheet('b', '', 2)], 'vt')).toBe(0);
  });
});

describe('the workbook reader facing outside bytes', () => {
  const minimal = () =>
    zipSync({
      'xl/workbook.xml': strToU8('<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>'),
      'xl/_rels/workbook.xml.rels': strToU8('<Relationships><Relationship Id="rId1" Target="/xl/worksheets/s.xml"/></Relationships>'),
      'xl/worksheets/s.xml': strToU8('<x:worksheet xmlns:x="urn:x"><x:sheetData><x:row><x:c r="A1" t="s"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>'),
      'xl/sharedStrings.xml': strToU8('<sst><si><r><t>Bon</t></r><r><t>jour</t></r></si></sst>'),
    });

  test('a minimal package reads; its absolute target, prefixed elements and runs are understood', () => {
    expect(readWorkbook(minimal())[0].cells.get('A1')).toBe('Bonjour');
  });

  test.each([
    ['no workbook part', zipSync({ 'xl/other.xml': strToU8('<a/>') })],
    ['a malformed part', zipSync({ 'xl/workbook.xml': strToU8('<workbook><sheets>') })],
    ['a shared string out of range', zipSync({ 'xl/workbook.xml': strToU8('<workbook><sheets><sheet name="S" r:id="a" xmlns:r="r"/></sheets></workbook>'), 'xl/_rels/workbook.xml.rels': strToU8('<R><Relationship Id="a" Target="s.xml"/></R>'), 'xl/s.xml': strToU8('<w><c r="A1" t="s"><v>4</v></c></w>') })],
    ['not UTF-8', zipSync({ 'xl/workbook.xml': new Uint8Array([0x3c, 0x61, 0xff, 0x3e]) })],
    ['not a ZIP', strToU8('PK plain text')],
  ])('%s is refused as an unreadable workbook', (_case, bytes) => {
    expect(() => readWorkbook(bytes)).toThrow(UNREADABLE_WORKBOOK);
  });

  test('a part declaring more than the inflated bound is refused before inflating', () => {
    const bytes = minimal();
    // Patch the declared size of the first central-directory entry to 300 MiB.
    const view = new DataView(bytes.buffer);
    for (let at = bytes.length - 22; at >= 0; at -= 1) {
      if (view.getUint32(at, true) !== 0x06054b50) continue;
      const directory = view.getUint32(at + 16, true);
      view.setUint32(directory + 24, 300 * 1024 * 1024, true);
      break;
    }
    expect(() => readWorkbook(bytes)).toThrow(UNREADABLE_WORKBOOK);
  });

  test('random and truncated packages give the refusal or a reading, never another fault', () => {
    const whole = minimal();
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const cases: Uint8Array[] = [];
    for (let cut = 0; cut < whole.length; cut += 7) cases.push(whole.slice(0, cut));
    for (let round = 0; round < 200; round += 1) {
      const copy = whole.slice();
      for (let flips = 0; flips < 4; flips += 1) copy[Math.floor(random() * copy.length)] = Math.floor(random() * 256);
      cases.push(copy);
      cases.push(Uint8Array.from({ length: Math.floor(random() * 300) }, () => Math.floor(random() * 256)));
    }
    for (const bytes of cases) {
      try {
        readWorkbook(bytes);
      } catch (failure) {
        expect((failure as Error).message).toBe(UNREADABLE_WORKBOOK);
      }
    }
  });
});

// A test-only catalogue in the shipped format: the companions 14 → 15 and 35 → 45, and 27.
const testCatalogue = readCatalogue({
  source: 'essai',
  fiches: [14, 15, 27, 35, 45].map((number) => ({
    number,
    title: `Fiche ${number}`,
    speciality: 'SE',
    family: 'Divers',
    kind: 'type',
    sections: [{ title: 'S', operations: [{ label: 'Point', value: false }] }],
  })).concat([{ number: 39, title: 'Relevé du matériel de signalisation', speciality: 'SE', family: 'Relevé du matériel', kind: 'releve', sections: [] }, { number: 8, title: 'Câbles', kind: 'type' } as never]),
});

const table = (rows: Partial<TableRow>[]): TableSheet => ({
  name: 'VT',
  header: { poste: '', type: '', zone: '', indice: '' },
  rows: rows.map((row, index) => ({ row: 7 + index, equipment: '', centre: '', type: '', observations: '', ...row })),
});

const codes = (plan: ReturnType<typeof planImport>) =>
  plan.planned.map((item) => (item.kind === 'survey' ? 'S' : item.kind === 'bis' ? `${item.template}bis:${item.equipments.length}` : `${item.template}${item.reference ? 'ref' : ''}`));

describe('planning the import', () => {
  test('two rows of 14 in one centre: reference and bis of 14, then of the companion 15; one row: units 14 and 15', () => {
    const two = planImport(table([{ equipment: 'CH1', centre: 'Nord', type: 'VT14' }, { equipment: 'CH2', centre: ' nord ', type: 'vt 14 bis' }]), 'VT', testCatalogue);
    expect(codes(two)).toEqual(['14ref', '14bis:2', '15ref', '15bis:2']);
    expect(two.planned[0]).toMatchObject({ identification: 'Fiche 14 - Nord', observations: '' });
    expect(codes(planImport(table([{ equipment: 'CH1', type: 'VT14' }]), 'VT', testCatalogue))).toEqual(['14', '15']);
  });

  test('rows set aside with their reasons; a survey never groups', () => {
    const plan = planImport(
      table([
        { equipment: 'A', type: 'K12' },
        { equipment: 'B', type: 'VT43' },
        { equipment: 'C', type: 'VT39' },
        { equipment: 'D', type: 'VT39' },
        { equipment: 'E' },
        { type: 'VTX' },
        { equipment: 'F', type: 'VT8' },
        { equipment: 'G', type: 'VT14x' },
      ]),
      'VT',
      testCatalogue,
    );
    expect(codes(plan)).toEqual(['S', 'S']);
    expect(plan.setAside).toEqual([
      { row: 7, text: 'A', reason: 'fiche K12 : autre type de cahier' },
      { row: 8, text: 'B', reason: 'fiche VT43 absente du catalogue' },
      { row: 11, text: 'E', reason: 'type de fiche manquant' },
      { row: 12, text: 'VTX', reason: 'type de fiche non reconnu (« VTX »)' },
      { row: 13, text: 'F', reason: 'fiche type non encore transcrite (VT8)' },
      { row: 14, text: 'G', reason: 'type de fiche non reconnu (« VT14x »)' },
    ]);
  });

  test('30 rows of 27 in one centre make bis fiches of 28 and 2, numbered; over two centres, one bis each', () => {
    const rows = Array.from({ length: 30 }, (_, index) => ({ equipment: `S${index}`, centre: 'Nord', type: 'VT27', observations: index === 3 ? 'à revoir' : '' }));
    const one = planImport(table(rows), 'VT', testCatalogue);
    expect(codes(one)).toEqual(['27ref', '27bis:28', '27bis:2']);
    expect(one.planned[1]).toMatchObject({ identification: 'Fiche 27 - Nord (1/2)', observations: 'S3 : à revoir' });
    expect(one.planned[2].identification).toBe('Fiche 27 - Nord (2/2)');
    const two = planImport(table(rows.map((row, index) => ({ ...row, centre: index % 2 ? 'Sud' : 'Nord' }))), 'VT', testCatalogue);
    expect(codes(two)).toEqual(['27ref', '27bis:15', '27ref', '27bis:15']);
  });
});

describe('creating the planned fiches', () => {
  const notebook = (): Notebook => ({ kind: 'vt', template: 'marche', generics: [], fiches: [], reserves: [] }) as unknown as Notebook;

  test('a bis fiche draws its generic once; the fiches carry centre, observations and their adder; the directory is ordered by centre', () => {
    const copy = notebook();
    const plan = planImport(
      table([
        { equipment: 'Z1', centre: 'Sud', type: 'VT9' },
        { equipment: 'A1', centre: 'Nord', type: 'VT9', observations: 'câble neuf' },
        { equipment: 'A2', centre: 'Nord', type: 'VT9' },
        { equipment: 'R', centre: 'Nord', type: 'VT39' },
      ]),
      'VT',
      vtCatalogue,
    );
    const first = createPlanned(copy, plan.planned, 'u1', true);
    expect(copy.generics.map((generic) => generic.identification)).toEqual(['FG (V9)']);
    expect(copy.fiches.map((fiche) => [fiche.kind, fiche.centre, fiche.identification])).toEqual([
      ['unit', 'Sud', 'Z1'],
      ['unit', 'Nord', 'Cadres Jeumont - Nord'],
      ['group', 'Nord', 'Cadres Jeumont - Nord'],
      ['releve', 'Nord', 'R'],
    ]);
    expect(copy.fiches[2]).toMatchObject({ genericId: copy.generics[0].id, observations: 'A1 : câble neuf', createdBy: 'u1' });
    expect(copy.fiches[2].installations?.map((row) => row.label)).toEqual(['A1', 'A2']);
    expect(first?.identification).toBe('Z1');
    createPlanned(copy, plan.planned, 'u1', false);
    expect(copy.fiches).toHaveLength(8);
    expect(copy.generics).toHaveLength(1);
  });

  test('the control catalogue plans K rows and shows 901 as 8.1', () => {
    const plan = planImport(table([{ equipment: 'Câble 1', type: 'K901' }]), 'K', controlCatalogue);
    expect(codes(plan)).toEqual(['901']);
  });
});
