import { jsPDF } from 'jspdf';
import { cellBoxes, cellRef, colIndex, drawPage, PAPER } from './draw';
import { formatNumber, shownValue } from './format';
import type { PageDescriptor, SheetModel, Style } from './model';
import { fontFetch } from './testFonts';

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

describe('references', () => {
  it('reads column letters and cell references', () => {
    expect([colIndex('A'), colIndex('Z'), colIndex('AA'), colIndex('DA'), colIndex('XFD')]).toEqual([1, 26, 27, 105, 16384]);
    expect(cellRef('$CP$49')).toEqual([49, 94]);
    for (const bad of ['a1', '12A', 'A', 'A1:B2', '', 'É3']) expect(() => cellRef(bad)).toThrow(`Référence invalide ${bad}`);
  });

  it('knows the paper sizes', () => {
    expect(PAPER[9]).toEqual([595.28, 841.89]);
    expect(PAPER[8]).toEqual([841.89, 1190.55]);
    expect(PAPER[1]).toEqual([612, 792]);
  });
});

describe('value display', () => {
  const cases: [string, unknown, Style, string | null][] = [
    ['percent with one decimal', 0.5, { fmt: '0.0%' }, '50,0 %'],
    ['quoted unit', 1234.5, { fmt: '0.00" m"' }, '1234,50 m'],
    ['escaped unit', 3, { fmt: '0.0\\V' }, '3,0V'],
    ['thousands commas divide', 1_500_000, { fmt: '0.0,,' }, '1,5'],
    ['grouping commas do not', 1234.5, { fmt: '#,##0.000' }, '1234,500'],
    ['general number in full', 1234.5, {}, '1234,5'],
    ['day number as date', 45000, { date: true, fmt: 'dd/mm/yyyy' }, '15/03/2023'],
    ['two-digit year', 45000, { date: true, fmt: 'dd/mm/yy' }, '15/03/23'],
    ['month and year', 45000, { date: true, fmt: 'mm/yyyy' }, '03/2023'],
    ['French short month', 45000, { date: true, fmt: 'mmm\\ yyyy;@' }, 'mars 2023'],
    ['text date in a date style', '05/01/2024', { date: true, fmt: 'd"-"m"-"yy' }, '05/01/24'],
    ['other text in a date style', '2024-01-05', { date: true, fmt: 'dd/mm/yyyy' }, '2024-01-05'],
    ['decimal text in a number format', '12,5', { fmt: '0.00' }, '12,50'],
    ['negative decimal text', '-0.25', { fmt: '0.0" V"' }, '-0,3 V'],
    ['leading zero is no number', '012', { fmt: '0.00' }, '012'],
    ['text in a format without decimals', '12.5', { fmt: '0' }, '12.5'],
    ['no value', undefined, {}, null],
  ];
  it.each(cases)('%s', (_, value, style, expected) => {
    const shown = shownValue(value as never, style);
    expect(shown === null ? null : shown.value).toBe(expected);
  });

  it('keeps runs as they are', () => {
    const runs = [{ t: 'a', b: true }];
    expect(shownValue(runs, { fmt: '0.00' })).toEqual({ value: runs, numeric: false });
    expect(formatNumber(2, '0.000')).toBe('2,000');
  });
});

// A small model: 4 rows × 4 columns of 50 × 20 points.
function model(): SheetModel {
  const thin: Style['border'] = { l: ['thin', '000000'], r: ['thin', '000000'], t: ['thin', '000000'], b: ['thin', '000000'] };
  return {
    source: 'essai.xlsx',
    media: { 'xl/media/image1.png': PNG },
    styles: [
      { border: thin },
      {},
      { fill: 'FF0000', border: { b: ['double', '0000FF'], l: ['dashed', '000000'] } },
      { al: { h: 'center', v: 'center' }, font: { sz: 10, b: true, c: '112233' }, border: thin },
      { fill: { g: ['000000', 'FFFFFF'], deg: 90 }, al: { shrink: true } },
    ],
    sheets: [
      {
        name: 'Essai',
        area: [1, 1, 4, 4],
        cols: [50, 50, 50, 50],
        rows: [20, 20, 20, 20],
        merges: [[1, 0, 3, 1]],
        cells: [
          [0, 0, 1, 'Un texte bien trop long pour sa cellule'],
          [1, 0, 3, 'Un texte bien trop long pour sa cellule, et plus long encore que toute la fusion'],
          [0, 3, 2],
          [2, 2, 4, '☑'],
          [3, 3, 1, 7],
        ],
        breaks: [],
        page: { orientation: 'portrait', paper: 9, scale: 100, margins: [18, 18, 18, 18] },
        drawings: [
          { k: 'img', src: 'xl/media/image1.png', x: 100, y: 0, w: 50, h: 20 },
          { k: 'shape', prst: 'rightArrow', x: 0, y: 60, w: 40, h: 20, fill: '00FF00', rot: 30 },
          { k: 'shape', prst: 'straightConnector1', x: 0, y: 40, w: 100, h: 0, ln: { c: 'FF0000', tail: 'triangle', head: 'arrow' } },
        ],
      },
    ],
  };
}

interface Recorded {
  doc: jsPDF;
  texts: { text: string; x: number; y: number; size: number }[];
  calls: (name: string) => unknown[][];
}

function recorder(format: [number, number] = [400, 200]): Recorded {
  const doc = new jsPDF({ unit: 'pt', format, orientation: format[0] > format[1] ? 'landscape' : 'portrait' });
  const texts: Recorded['texts'] = [];
  const text = doc.text.bind(doc);
  vi.spyOn(doc, 'text').mockImplementation(((value: string, x: number, y: number, options?: object) => {
    texts.push({ text: value, x, y, size: doc.getFontSize() });
    return text(value, x, y, options as never);
  }) as never);
  const spies = new Map<string, ReturnType<typeof vi.spyOn>>();
  for (const name of ['rect', 'line', 'addImage', 'setLineDashPattern', 'triangle', 'setCurrentTransformationMatrix', 'setTextColor', 'setFillColor', 'ellipse', 'lineTo']) {
    spies.set(name, vi.spyOn(doc as never, name as never));
  }
  return { doc, texts, calls: (name) => spies.get(name)!.mock.calls as unknown[][] };
}

const draw = (r: Recorded, m: SheetModel, desc: Partial<PageDescriptor> = {}) =>
  drawPage(r.doc, new Set(), m, { sheet: 'Essai', logoSlot: () => false, ...desc });

describe('drawPage', () => {
  it('fails on a worksheet the model does not have, and on a bad reference', () => {
    const r = recorder();
    expect(() => draw(r, model(), { sheet: 'Verso' })).toThrow('Feuille Verso absente du gabarit essai.xlsx');
    expect(() => draw(r, model(), { values: { a1: 'x' } })).toThrow('Référence invalide a1');
  });

  it('spills a left-aligned text over empty neighbours unshrunk, and shrinks it in a merge to 0.45 at most', () => {
    const r = recorder();
    draw(r, model());
    const [spilled, merged] = r.texts.filter((t) => t.text.startsWith('Un texte'));
    const scale = r.texts.length && 364 / 200; // (400 - 36) / 200 points of columns
    expect(spilled.size).toBeCloseTo(11 * scale * 0.9, 5);
    expect(merged.size).toBeCloseTo(10 * scale * 0.9 * 0.45, 5);
    // a ticked box prints as X, centred by nothing: left
    expect(r.texts.map((t) => t.text)).toContain('X');
    // the number 7 is right-aligned in its cell
    const seven = r.texts.find((t) => t.text === '7')!;
    expect(seven.x).toBeGreaterThan(18 + 3 * 50 * scale);
  });

  it('wraps a long observation at one size and cuts what exceeds its cell at the cell', () => {
    const m = model();
    m.styles.push({ al: { h: 'left', v: 'center', wrap: true }, font: { sz: 9 }, border: { b: ['thin', '000000'] } });
    const observation = 'Maintenance – Piquet de terre remplacé côté voie 2, serrage des connexions et contrôle de la barrette effectués';
    m.sheets[0].cells = [[2, 3, m.styles.length - 1, observation], [3, 3, 1, 'Voisin']];
    const r = recorder();
    const clip = vi.spyOn(r.doc, 'clip');
    draw(r, m);
    const lines = r.texts.filter((t) => observation.includes(t.text.trim()) && t.text !== 'Voisin');
    expect(lines.length).toBeGreaterThan(3);
    expect(new Set(lines.map((t) => t.size.toFixed(4))).size).toBe(1);
    // the overflowing text was drawn under a clip to its own cell; the neighbour, which fits, under none
    const [box] = cellBoxes(m, { sheet: 'Essai' }, 400, 200, ['D3']);
    const clips = r.calls('rect').filter((c) => c[4] === null);
    expect(clips).toContainEqual([box.x, box.y, box.w, box.h, null]);
    expect(clip).toHaveBeenCalledTimes(1);
  });

  it('paints fills of styled empty cells and merges, the gradient as the mean of its stops', () => {
    const r = recorder();
    draw(r, model());
    expect(r.calls('setFillColor')).toContainEqual([255, 0, 0]);
    expect(r.calls('setFillColor')).toContainEqual([128, 128, 128]);
    expect(r.calls('setLineDashPattern')).toContainEqual([[3, 1.5], 0]);
  });

  it('applies clear, like, values and colours, deriving each style once', () => {
    const m = model();
    const count = m.styles.length;
    const desc: Partial<PageDescriptor> = {
      clear: ['A2:B4'],
      like: { D4: 'B2', C1: { from: 'A2', keepFill: true } },
      values: { C1: 'Valeur', B3: 'dans la fusion', D1: '' },
      colors: { C1: 'ABCDEF' },
    };
    for (let page = 0; page < 2; page += 1) {
      const r = recorder();
      draw(r, m, desc);
      const texts = r.texts.map((t) => t.text);
      expect(texts).toContain('Valeur');
      expect(texts).not.toContain('dans la fusion'); // hidden under the merge A2:B4
      expect(texts.filter((t) => t.startsWith('Un texte'))).toHaveLength(1);
      expect(r.calls('setTextColor')).toContainEqual([171, 205, 239]);
    }
    // one style for the object form of like, one for the colour
    expect(m.styles.length).toBe(count + 2);
    expect(m.styles[count]).toMatchObject({ font: { b: true, c: '112233' } });
    expect(m.styles[count].fill).toBeUndefined();
  });

  it('puts the logo in its slot, fitted and centred, or leaves the slot empty', () => {
    const logo = { data: PNG, width: 200, height: 200 };
    const r = recorder();
    draw(r, model(), { logo, logoSlot: (p) => p.src === 'xl/media/image1.png' });
    const [[data, format, x, y, w, h]] = r.calls('addImage') as [string, string, number, number, number, number][];
    const scale = 364 / 200;
    expect([data, format]).toEqual([logo.data, 'PNG']);
    expect(w).toBeCloseTo(20 * scale);
    expect(h).toBeCloseTo(20 * scale);
    expect(x).toBeCloseTo(18 + 100 * scale + 15 * scale);
    expect(y).toBeCloseTo(18);
    const empty = recorder();
    draw(empty, model(), { logo: null, logoSlot: () => true });
    expect(empty.calls('addImage')).toHaveLength(0);
  });

  it('draws shapes: rotated polygons, arrow heads on connectors', () => {
    const r = recorder();
    draw(r, model());
    expect(r.calls('setCurrentTransformationMatrix')).toHaveLength(1);
    expect(r.calls('triangle')).toHaveLength(2);
    expect(r.calls('lineTo').length).toBeGreaterThanOrEqual(6);
  });

  it('draws crosses, traces and descriptor shapes', () => {
    const r = recorder();
    draw(r, model(), {
      crosses: [{ from: 'C1', to: 'D2', both: true, fill: 'EEEEEE' }],
      traces: [{ points: [{ ref: 'A1', fx: 0.5, fy: 0.5 }, { ref: 'D4', fx: 1, fy: 1 }], color: '0000FF', width: 2, opacity: 0.5 }],
      shapes: [
        { kind: 'ellipse', from: { ref: 'A1' }, to: { ref: 'B2' }, color: 'FF0000', width: 1 },
        { kind: 'text', from: { ref: 'C3' }, to: { ref: 'D4' }, text: 'Noté', bold: true, size: 9, color: '00AA00' },
      ],
    });
    expect(r.calls('setFillColor')).toContainEqual([238, 238, 238]);
    expect(r.calls('ellipse')).toHaveLength(1);
    expect(r.texts.map((t) => t.text)).toContain('Noté');
    const scale = 364 / 200;
    const crossLines = (r.calls('line') as number[][]).filter(([x1, y1, x2, y2]) => Math.abs(x1 - (18 + 100 * scale)) < 0.01 && Math.abs(x2 - (18 + 200 * scale)) < 0.01 && y1 !== y2);
    expect(crossLines).toHaveLength(2);
  });

  it('prints only the rows of the descriptor, with a footer reserve making the scale smaller', () => {
    const tall = recorder([400, 100]);
    const page = (reserveBottom?: number) => cellBoxes(model(), { sheet: 'Essai', rows: [1, 3], reserveBottom }, 400, 100, ['A1']);
    const [free] = page();
    const [reserved] = page(24);
    expect(free.h).toBeCloseTo((100 - 36) / 3);
    expect(reserved.h).toBeCloseTo((100 - 36 - 24) / 3);
    draw(tall, model(), { rows: [1, 1] });
    expect(tall.texts.map((t) => t.text)).toEqual(['Un texte bien trop long pour sa cellule']);
  });
});

describe('cellBoxes', () => {
  it('gives merges cut at the last printed row, and nothing outside the printed rows', () => {
    const m = model();
    const boxes = cellBoxes(m, { sheet: 'Essai', rows: [1, 3] }, 400, 200, ['B3', 'A1', 'D4', '$A$2']);
    const scale = Math.min(364 / 200, 164 / 60);
    expect(boxes).toHaveLength(3);
    expect(boxes[0]).toEqual({ x: 18, y: expect.closeTo(18 + 20 * scale), w: expect.closeTo(100 * scale), h: expect.closeTo(40 * scale) });
    expect(boxes[1]).toMatchObject({ x: 18, y: 18 });
    expect(boxes[2]).toEqual(boxes[0]);
  });
});

describe('registerFonts', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('embeds Carlito, Liberation Sans and Serif, fetching the files once', async () => {
    vi.resetModules();
    const fetcher = vi.fn(fontFetch());
    vi.stubGlobal('fetch', fetcher);
    const { registerFonts } = await import('./draw');
    const doc = new jsPDF({ unit: 'pt' });
    expect(await registerFonts(doc)).toEqual(new Set(['Carlito', 'Liberation', 'LiberationSerif']));
    expect(await registerFonts(new jsPDF({ unit: 'pt' }))).toEqual(new Set(['Carlito', 'Liberation', 'LiberationSerif']));
    expect(fetcher).toHaveBeenCalledTimes(12);
    expect(doc.getFontList().Carlito).toEqual(expect.arrayContaining(['normal', 'bold', 'italic', 'bolditalic']));
  });

  it('leaves out a file that cannot be fetched', async () => {
    vi.resetModules();
    const serve = fontFetch();
    vi.stubGlobal('fetch', (url: string) => (url.includes('Liberation') ? Promise.reject(new Error('absent')) : serve(url)));
    const { registerFonts } = await import('./draw');
    expect(await registerFonts(new jsPDF({ unit: 'pt' }))).toEqual(new Set(['Carlito']));
  });
});
