// The geometric readers on PDFs written here (fixtures/make_pdfs.py): the annex
// boards read through pdf.js's text content and operator lists, the
// identification sheets of MT02438, then random items and segments.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { COLUMN_ANOMALY, extractNs1Catalogue, mergeNearValues, NS1_COLUMNS, readNs1Board, type Ns1PdfDocument } from './board';
import { multiply, segmentsOf, textItemsOf, type Segment, type TextItem } from './pdfPage';
import { buildSymbolIndex, joinTextItems, readIdentificationSheet } from './symbolIndex';

async function openFixture(name: string) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const data = new Uint8Array(readFileSync(`src/ns1/fixtures/${name}`));
  return pdfjs.getDocument({ data, standardFontDataUrl: `${process.cwd()}/node_modules/pdfjs-dist/standard_fonts/`, isEvalSupported: false }).promise;
}

async function pageOf(name: string, page: number) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const document = await openFixture(name);
  const pdfPage = await document.getPage(page);
  const items = textItemsOf(await pdfPage.getTextContent());
  const segments = segmentsOf(await pdfPage.getOperatorList(), pdfjs.OPS);
  await document.destroy();
  return { items, segments };
}

describe('the annex boards of a PDF', () => {
  it('reads every row kind, mark and anomaly of a board', async () => {
    const { items, segments } = await pageOf('annex.pdf', 3);
    const reading = readNs1Board(items, segments, 3)!;
    expect(reading.board).toEqual({ board: 2, page: 3, columns: 13, rows: 10, materials: 7, excluded: 2, anomalies: [] });
    const byMarker = Object.fromEntries(reading.rows.map((row) => [row.cells[2], row]));
    expect(Object.keys(byMarker)).toEqual(['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);
    expect(byMarker['1']).toMatchObject({
      key: '2:1',
      board: 2,
      kind: 'material',
      family: 'Relais',
      marks: [],
      anomalies: [],
      cells: ['Relais de voie', 'NS1-C 12', '1', '2', '1.234.5678', '0', '', '', '', '', '', '', ''],
      states: ['value', 'value', 'value', 'value', 'value', 'zero', 'empty', 'empty', 'empty', 'empty', 'empty', 'empty', 'empty'],
      qualified: false,
      review_note: '',
      identity: null,
    });
    expect(byMarker['1'].raw).toEqual(byMarker['1'].cells);
    expect(byMarker['1'].box).toEqual([30, 480, 810, 500]);
    const cases: [string, string, string[], string[]][] = [
      ['2', 'empty', [], []],
      ['3', 'reserved', [], []],
      ['4', 'incomplete', [], ['Valeurs isolées sans désignation']],
      ['5', 'material', [], ['Code imprimé sous forme de date : anomalie source à qualifier']],
      ['6', 'material', ['plus_utilise'], []],
      ['7', 'material', ['hors_talv'], []],
      ['8', 'material', ['absent_bornage'], []],
      ['9', 'material', ['annule'], []],
      ['10', 'material', ['npa'], []],
    ];
    for (const [marker, kind, marks, anomalies] of cases) expect(byMarker[marker], marker).toMatchObject({ kind, marks, anomalies });
    expect(byMarker['10'].family).toBe('À classer');
  });

  it('counts doubled lines drawn under a scaling matrix once and sees an open cell as possibly merged', async () => {
    const { items, segments } = await pageOf('annex.pdf', 6);
    const reading = readNs1Board(items, segments, 6)!;
    expect(reading.board).toMatchObject({ board: 5, columns: 13, rows: 3, anomalies: [] });
    expect(reading.rows.map((row) => row.anomalies)).toEqual([[], [`Cellule fusionnée possible : ${NS1_COLUMNS[0]}`], []]);
    expect(reading.rows[1].box).toEqual([30, 460, 810, 480]);
  });

  it.each([
    [7, 12],
    [8, 14],
  ])('refuses the rows of a board with page %i and %i columns', async (page, columns) => {
    const { items, segments } = await pageOf('annex.pdf', page);
    expect(readNs1Board(items, segments, page)).toMatchObject({ rows: [], notes: '', board: { columns, anomalies: [COLUMN_ANOMALY] } });
  });

  it('reads the whole document: the legend as notes, every board once, pages that are no board skipped', async () => {
    const document = await openFixture('annex.pdf');
    const seen: number[] = [];
    const extraction = await extractNs1Catalogue(document, (page) => seen.push(page));
    await document.destroy();
    expect(seen).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(extraction.boards.map((board) => [board.board, board.page])).toEqual([
      [1, 2],
      [2, 3],
      [3, 4],
      [4, 5],
      [5, 6],
      [6, 7],
      [7, 8],
    ]);
    expect(extraction.expected).toBe(7);
    expect(extraction.notes).toContain("Copie remise à l'entreprise ACME jusqu'à 31/12/2027");
    expect(extraction.errors).toEqual(['Structure de tableau à contrôler']);
    expect(extraction.extractor).toBe('ns1-geometry-1');
    expect(new Set(extraction.rows.map((row) => row.key)).size).toBe(extraction.rows.length);
  });

  it('stops before a page once cancelled and lists the boards the legend announces but the document lacks', async () => {
    const controller = new AbortController();
    const document = await openFixture('annex.pdf');
    await expect(extractNs1Catalogue(document, (page) => page === 3 && controller.abort(), controller.signal)).rejects.toThrow(
      'Analyse annulée. Le catalogue publié est inchangé.',
    );
    await document.destroy();

    const legend = (text: string) => ({ getTextContent: async () => ({ items: [{ str: text, transform: [1, 0, 0, 1, 0, 0], width: 10, height: 5 }] }), getOperatorList: async () => ({ fnArray: [], argsArray: [] }) });
    const pages = ['Annexe 1 Planche 1 Code NS1 planches 1 à 3', 'Annexe 1 Planche 1 Code NS1 suite'];
    const twoLegends: Ns1PdfDocument = { numPages: 2, getPage: async (page) => legend(pages[page - 1]) };
    const extraction = await extractNs1Catalogue(twoLegends, () => undefined);
    expect(extraction.notes).toBe(pages.join(''));
    expect(extraction.errors).toEqual(['Planche 1 absente ou dupliquée', 'Planche 2 absente ou dupliquée', 'Planche 3 absente ou dupliquée']);

    const silent: Ns1PdfDocument = { numPages: 1, getPage: async () => legend('Planche 4 sans annexe') };
    expect((await extractNs1Catalogue(silent, () => undefined)).errors).toEqual(['Nombre de planches attendu non établi depuis la légende.', 'Légende non détectée']);
  });

  it('reads a board printed by LibreOffice Calc, a text touching the next column filed under the left cell', async () => {
    const { items, segments } = await pageOf('calc_board.pdf', 1);
    const reading = readNs1Board(items, segments, 1)!;
    expect(reading.board).toMatchObject({ board: 2, columns: 13, rows: 4, materials: 2, excluded: 2, anomalies: [] });
    expect(reading.rows.map((row) => [row.cells[2], row.kind])).toEqual([
      ['1', 'material'],
      ['2', 'empty'],
      ['3', 'material'],
      ['4', 'reserved'],
    ]);
    expect(reading.rows[0].cells.slice(0, 5)).toEqual(['Relais de voie', 'NS1-C 12', '1', '2', '1.234.5678']);
    // Calc clips the long designation at its border and pdf.js joins it with the next cell's run:
    // the item starts in the designation column, so the NS1 designation reads empty.
    expect(reading.rows[2].cells.slice(0, 2)).toEqual(['Relais de signalisa NS1-C 14', '']);

    // The positions agree with poppler's: each code's left edge and baseline band.
    const document = await openFixture('calc_board.pdf');
    const height = (await document.getPage(1)).view[3];
    await document.destroy();
    let boxes: string;
    try {
      boxes = execFileSync('pdftotext', ['-bbox', 'src/ns1/fixtures/calc_board.pdf', '-'], { encoding: 'utf8' });
    } catch {
      return; // poppler is not installed here
    }
    for (const code of ['1.234.5678', '1.234.5680']) {
      const word = new RegExp(`xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="[\\d.]+" yMax="([\\d.]+)">${code.replace(/\./g, '\\.')}<`).exec(boxes)!;
      const item = items.find((candidate) => candidate.text === code)!;
      expect(item.x).toBeCloseTo(Number(word[1]), 0);
      expect(height - item.y).toBeGreaterThan(Number(word[2]));
      expect(height - item.y).toBeLessThanOrEqual(Number(word[3]));
    }
  });

  it('merges near values and composes matrices as the cm operator does', () => {
    expect(mergeNearValues([10, 3, 10.4, 11.6, 3.2, 20])).toEqual([3, 10, 11.6, 20]);
    expect(multiply([2, 0, 0, 2, 10, 20], [1, 0, 0, 1, 5, 5])).toEqual([2, 0, 0, 2, 20, 30]);
  });

  it('walks path commands: curves leave the current point, close-path returns to the start, clips make nothing', () => {
    const ops = { save: 10, restore: 11, transform: 12, constructPath: 91, clip: 34, eoClip: 35, endPath: 28 };
    const stroke = 20;
    const list = {
      fnArray: [ops.constructPath, ops.save, ops.transform, ops.constructPath, ops.restore, ops.restore, ops.constructPath, ops.constructPath],
      argsArray: [
        [ops.clip, [new Float32Array([0, 0, 0, 1, 100, 0])]],
        null,
        [2, 0, 0, 2, 0, 0],
        [stroke, [new Float32Array([0, 1, 1, 1, 2, 1, 2, 5, 5, 6, 6, 7, 7, 1, 3, 1, 3, 8, 8, 9, 9, 4])]],
        null,
        null,
        [stroke, [[0, 0, 0, 1, 10, 0, 9, 1, 50, 50]]],
        [ops.endPath, [[0, 0, 0, 1, 10, 10]]],
      ],
    };
    expect(segmentsOf(list, ops)).toEqual([
      [2, 2, 4, 2],
      [4, 2, 6, 2],
      [6, 2, 2, 2],
      [0, 0, 10, 0],
    ]);
  });
});

describe('the identification sheets of MT02438', () => {
  it('reads designations, symbols and makers, and a symbol written with spaces for dots is not taken', async () => {
    const first = await pageOf('sheets.pdf', 1);
    const entries = readIdentificationSheet(first.items, 1);
    expect(entries.map(({ designation, symbol, manufacturer, page }) => ({ designation, symbol, manufacturer, page }))).toEqual([
      { designation: 'NS1-C 12', symbol: '1.234.5678', manufacturer: 'ACME Signal', page: 1 },
      { designation: 'N.S.1-C12', symbol: '2.000.0001', manufacturer: '', page: 1 },
    ]);
    const [left, bottom, right, top] = entries[0].bounds;
    expect(left).toBeCloseTo(157);
    expect(bottom).toBeCloseTo(490 - 0.25 * 9 - 2, 0);
    expect(right).toBeGreaterThan(190 + 3);
    expect(top).toBeCloseTo(490 + 9 + 2, 0);
    expect(readIdentificationSheet((await pageOf('sheets.pdf', 2)).items, 2)).toEqual([]);
    const third = readIdentificationSheet((await pageOf('sheets.pdf', 3)).items, 3);
    expect(third.map((entry) => [entry.designation, entry.symbol])).toEqual([['NCO-7 relais', '3.000.0002']]);
  });

  it('indexes by designation key: disagreeing sheets leave no symbol, agreeing ones share a record', () => {
    const entry = (designation: string, symbol: string) => ({ designation, symbol, page: 1, manufacturer: '', bounds: [0, 0, 1, 1] as [number, number, number, number] });
    const index = buildSymbolIndex([
      { file: 'f1', sha256: 'a1', edition: 'A', entries: [entry('NS1-C 12', '1.234.5678'), entry('NCO 7', '3.000.0002')] },
      { file: 'f2', sha256: 'b2', edition: 'B', entries: [entry('N.S.1–C12', '2.000.0001'), entry('N.CO. 7', '3.000.0002')] },
    ]);
    expect(index.get('NS1-C12')).toMatchObject({ symbol: null, conflict: true });
    expect(index.get('NS1-C12')!.sources.map((source) => [source.file, source.sha256, source.edition])).toEqual([
      ['f1', 'a1', 'A'],
      ['f2', 'b2', 'B'],
    ]);
    expect(index.get('NCO7')).toMatchObject({ symbol: '3.000.0002', conflict: false });
    expect(index.get('NCO7')!.sources).toHaveLength(2);
  });

  it('keeps labels and values on one line, drops "(n)" and information signs, joins runs by their gaps', () => {
    const item = (text: string, x: number, y: number, width = 20, height = 9): TextItem => ({ text, x, y, width, height });
    expect(joinTextItems([item('B', 21.5, 0, 5), item('A', 0, 0), item('C', 30, 0, 5)])).toBe('AB C');
    const sheet = [
      item('Identification des  appareils', 0, 800),
      item('Désignation', 0, 700, 50),
      item('NS1-C 12', 60, 701),
      item('(2) \u24d8', 90, 700),
      item('SYMBOLE', 0, 630, 40),
      item('1.234.5678', 50, 630),
      item('SYMBOLE', 0, 610, 40),
      item('9.999.9999', 50, 610),
      item('Désignation NS1-X', 0, 500, 80),
      item('NS1-X 1', 90, 500),
      item('SYMBOLE', 0, 410, 40),
      item('1.111.1111', 50, 410),
    ];
    expect(readIdentificationSheet(sheet, 4).map((entry) => [entry.designation, entry.symbol])).toEqual([['NS1-C 12', '1.234.5678']]);
  });
});

// Random items and segments: the readers never throw and what they give holds together.
describe('random pages', () => {
  let seed = 129;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const pick = <T>(values: readonly T[]) => values[Math.floor(random() * values.length)];
  const words = ['Annexe 1', 'Planche 2', 'Planche 1', 'Code NS1', '12', '0', 'Relais', 'NPA', 'repère annulé', 'réservé', '12/03/2015', 'IDENTIFICATION DES APPAREILS', 'Désignation', 'SYMBOLE', 'CONSTRUCTEUR', 'NS1-C 1', '1.234.5678', '', ' ', '\u0000', 'x'.repeat(300)];
  const coordinate = () => pick([random() * 900 - 50, Math.round(random() * 20) * 60 + 30, NaN, Infinity, -0, 1e300]);
  const items = (): TextItem[] => Array.from({ length: Math.floor(random() * 60) }, () => ({ text: pick(words), x: coordinate(), y: coordinate(), width: random() * 80, height: pick([0, 7, random() * 30]) }));
  const segments = (): Segment[] => Array.from({ length: Math.floor(random() * 80) }, () => [coordinate(), coordinate(), coordinate(), coordinate()]);

  it('reads 2,000 random boards without throwing, every row with thirteen cells and a numeric marker', () => {
    for (let run = 0; run < 2000; run++) {
      const page = items();
      const reading = readNs1Board(page, segments(), run + 1);
      if (!reading) continue;
      expect(reading.board.rows).toBe(reading.rows.length);
      for (const row of reading.rows) {
        expect(row.cells).toHaveLength(13);
        expect(row.cells[2]).toMatch(/^\d+$/);
        expect(row.key).toBe(`${reading.board.board}:${row.cells[2]}`);
      }
    }
  });

  it('reads 2,000 random sheets without throwing, every entry with a symbol of the right form', () => {
    for (let run = 0; run < 2000; run++)
      for (const entry of readIdentificationSheet(items(), run + 1)) {
        expect(entry.symbol).toMatch(/^\d\.\d{3}\.\d{4}$/);
        expect(entry.bounds.every((value) => !Number.isNaN(value))).toBe(true);
      }
  });
});
