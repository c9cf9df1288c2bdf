// The page templates of the printed cable sheet: the insulation form
// IG.SF 51119-2 (A3 landscape) and the recto and verso of the life sheet form
// 0.018.6760 (A4 landscape), as lists of positioned cells drawn in order.

export type TemplateCell = {
  x: number;
  y: number;
  w: number;
  h: number;
  /** Font size in points; without it the cell is drawn at 9 pt, centred both ways. */
  fs?: number;
  /** Style letters: b bold, i italic, u underlined. */
  s?: string;
  a?: 'c' | 'r';
  v?: 'c';
  /** Border bits: 1 left, 2 right, 4 top, 8 bottom. */
  b?: number;
  t?: string;
  k?: string;
  p?: string;
  u?: string;
};

export type PageTemplate = { w: number; h: number; cells: TemplateCell[] };

const BOX = 15;
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, index) => from + index);

// Insulation page.

export const GRID_POSITIONS = 56;
const GRID_LEFT = 18;
const GRID_STEP_X = (404 - GRID_LEFT) / (GRID_POSITIONS - 1);
const GRID_TOP = 33;
const GRID_STEP_Y = (268.29 - GRID_TOP) / (GRID_POSITIONS - 2);

const headingLabel = (x: number, y: number, w: number, t: string, k?: string): TemplateCell => ({ x, y, w, h: 7, fs: 14, v: 'c', t, k });
const headingValue = (x: number, y: number, w: number, k: string): TemplateCell => ({ x, y, w, h: 7, fs: 14, s: 'b', v: 'c', k });
const mark = (x: number, y: number): TemplateCell => ({ x, y, w: 7, h: 7, fs: 8, s: 'i', v: 'c', t: '(1)' });

const REFERENCE_LEFT = 249;
const REFERENCE_VALUES = 327;
const REFERENCE_VALUE_W = (410 - REFERENCE_VALUES) / 2;
const referenceRow = (row: number, label: string, neuf: TemplateCell, service: TemplateCell): TemplateCell[] => {
  const y = 50 + row * 12.2;
  return [
    { x: REFERENCE_LEFT, y, w: REFERENCE_VALUES - REFERENCE_LEFT, h: 12.2, fs: 10, a: 'c', v: 'c', b: BOX, t: label },
    { ...neuf, x: REFERENCE_VALUES, y, w: REFERENCE_VALUE_W, h: 12.2, fs: 10, a: 'c', v: 'c', b: BOX },
    { ...service, x: REFERENCE_VALUES + REFERENCE_VALUE_W, y, w: REFERENCE_VALUE_W, h: 12.2, fs: 10, a: 'c', v: 'c', b: BOX },
  ];
};

export const INSULATION_TEMPLATE: PageTemplate = {
  w: 420,
  h: 297,
  cells: [
    { x: 10, y: 9, w: 30, h: 20, k: 'logo' },
    { x: 300, y: 9, w: 109, h: 14, fs: 28, s: 'b', a: 'c', v: 'c', t: 'Isolement des Câbles' },
    headingLabel(60, 30, 22, 'Ligne de '),
    headingValue(82, 30, 40, 'lineFrom'),
    { ...headingLabel(122, 30, 6, 'à'), a: 'c' },
    headingValue(128, 30, 40, 'lineTo'),
    headingLabel(168, 30, 40, 'Gare, Poste, PN'),
    mark(208, 30),
    headingValue(215, 30, 42, 'station'),
    headingLabel(257, 30, 40, 'Panneau, Centre'),
    mark(297, 30),
    headingValue(304, 30, 40, 'origin'),
    headingLabel(344, 30, 13, 'Voie'),
    headingValue(357, 30, 18, 'track'),
    headingLabel(375, 30, 9, 'Km'),
    headingValue(384, 30, 26, 'pk'),
    headingLabel(60, 39, 16, 'Câble'),
    headingValue(76, 39, 50, 'name'),
    headingLabel(126, 39, 29, 'Conducteur', 'lbl.conducteur'),
    mark(155, 39),
    headingValue(162, 39, 14, 'nbConductors'),
    headingLabel(176, 39, 18, 'Paires', 'lbl.paire'),
    mark(194, 39),
    headingValue(201, 39, 14, 'nbPairs'),
    headingLabel(215, 39, 21, 'Schéma'),
    { x: 236, y: 39, w: 46, h: 7, fs: 9, v: 'c', t: ' (affectation des conducteurs)' },
    { ...headingValue(282, 39, 128, 'schema'), h: 6 },
    { x: 368, y: 45, w: 42, h: 4, fs: 8, s: 'i', t: '(1) Rayer les mentions inutiles' },
    {
      x: 97,
      y: 62,
      w: 146,
      h: 15,
      fs: 11,
      s: 'u',
      a: 'c',
      v: 'c',
      t: "Valeur de l'isolement entre le conducteur que l'on vérifie dans la dernière ligne\net\nLe conducteur repéré dans la dernière colonne",
    },
    // The grid's unit, above its heading where the triangle leaves the page empty.
    { x: 97, y: 56, w: 146, h: 6, fs: 10, s: 'i', a: 'c', v: 'c', t: 'Valeurs en MΩ' },
    { x: REFERENCE_VALUES, y: 50, w: REFERENCE_VALUE_W, h: 12.2, fs: 10, a: 'c', v: 'c', b: BOX, t: 'Câble \nen attente' },
    { x: REFERENCE_VALUES + REFERENCE_VALUE_W, y: 50, w: REFERENCE_VALUE_W, h: 12.2, fs: 10, a: 'c', v: 'c', b: BOX, t: 'Câble en \nService' },
    ...referenceRow(1, "Valeur limite de l'isolement kilométrique\nde référence (Ri ref)", { x: 0, y: 0, w: 0, h: 0, t: '100 \nMΩ.km' }, { x: 0, y: 0, w: 0, h: 0, t: '10\nMΩ.km' }),
    ...referenceRow(2, 'Longueur du câble (L) en kilomètre', { x: 0, y: 0, w: 0, h: 0, k: 'lenKm.neuf' }, { x: 0, y: 0, w: 0, h: 0, k: 'lenKm.en_service' }),
    ...referenceRow(3, "Valeur admissible de l'isolement\n(Ri)=Ri ref/L", { x: 0, y: 0, w: 0, h: 0, k: 'ri.neuf' }, { x: 0, y: 0, w: 0, h: 0, k: 'ri.en_service' }),
    { x: 249, y: 110, w: 48, h: 10, fs: 9, a: 'c', v: 'c', b: BOX, t: "Nature de l'opération (2)" },
    { x: 249, y: 120, w: 24, h: 15, fs: 9, a: 'c', v: 'c', b: BOX, t: 'Câble \nen attente' },
    { x: 273, y: 120, w: 24, h: 15, fs: 9, a: 'c', v: 'c', b: BOX, t: 'Câble \nen Service' },
    { x: 249, y: 135, w: 24, h: 22, fs: 30, a: 'c', v: 'c', b: BOX, k: 'x.neuf' },
    { x: 273, y: 135, w: 24, h: 22, fs: 30, a: 'c', v: 'c', b: BOX, k: 'x.en_service' },
    { x: 297, y: 110, w: 38, h: 15, fs: 10, a: 'c', v: 'c', b: BOX, t: 'État\natmosphérique' },
    { x: 297, y: 125, w: 38, h: 32, fs: 11, a: 'c', v: 'c', b: BOX, k: 'weather' },
    { x: 335, y: 110, w: 35, h: 15, fs: 10, a: 'c', v: 'c', b: BOX, t: 'Date\ndes mesures' },
    { x: 335, y: 125, w: 35, h: 32, fs: 11, a: 'c', v: 'c', b: BOX, k: 'measureDate' },
    { x: 370, y: 110, w: 40, h: 15, fs: 10, a: 'c', v: 'c', b: BOX, t: 'Nom et Visa' },
    { x: 370, y: 125, w: 40, h: 32, fs: 10, a: 'c', v: 'c', b: BOX, k: 'visa' },
    { x: 249, y: 158, w: 161, h: 5, fs: 8, t: "(2) mettre une croix selon la nature de l'opération" },
    ...range(1, GRID_POSITIONS).map((c): TemplateCell => ({ x: GRID_LEFT + (c - 1) * GRID_STEP_X, y: 277, w: 7, h: 4.34, fs: 10, a: 'c', v: 'c', b: BOX, t: String(c), k: `grid.h.${c}` })),
    ...range(2, GRID_POSITIONS).map((r): TemplateCell => ({ x: 11, y: GRID_TOP + (r - 2) * GRID_STEP_Y, w: 7, h: GRID_STEP_Y, fs: 10, a: 'c', v: 'c', b: BOX, t: String(r), k: `grid.v.${r}` })),
    { x: 11, y: 272.64, w: 7, h: 4.36, fs: 10, a: 'c', v: 'c', b: BOX, t: 'T', k: 'grid.tLabel' },
    ...range(1, GRID_POSITIONS).map((c): TemplateCell => ({ x: GRID_LEFT + (c - 1) * GRID_STEP_X, y: 272.6, w: 7, h: 4.4, fs: 8, a: 'c', v: 'c', b: BOX, k: `grid.t.${c}` })),
    { x: 11, y: 277, w: 7, h: 4.34, b: BOX, k: 'grid.corner' },
    { x: 10, y: 282, w: 80, h: 5, fs: 8, t: 'CTR00063134 - 12/6' },
    { x: 300, y: 282, w: 110, h: 5, fs: 8, a: 'r', t: 'IG.SF 51119-2 - Symbole : 0.018.6226' },
  ],
};

// Life sheet recto.

/** One identification cell: rows are boxed by right and bottom edges, the first cell of a row adds its left edge, the first row its top. */
const identification = (row: number, x: number, w: number, cell: Partial<TemplateCell>, first = false): TemplateCell => ({
  x,
  y: 19 + row * 8,
  w,
  h: 8,
  fs: 10,
  v: 'c',
  b: 2 + 8 + (first ? 1 : 0) + (row === 0 ? 4 : 0),
  ...cell,
});

const ROW_PITCH = 5.994;
type Column = { x: number; w: number; head: string; key: string };
const SEGMENT_COLUMNS: Column[] = [
  { x: 10, w: 10, head: 'N°', key: 'num' },
  { x: 20, w: 40, head: 'N° lot de fabrication câble (1)', key: 'lot' },
  { x: 60, w: 32, head: 'Fabricant', key: 'fab' },
  { x: 92, w: 22, head: 'Longueur', key: 'long' },
  { x: 114, w: 36, head: 'Raccordement (2)\norigine / extrémité', key: 'rac' },
];
const ADDED_SEGMENT_COLUMNS: Column[] = [
  { x: 10, w: 10, head: 'N°', key: 'num' },
  { x: 20, w: 50, head: 'N° lot de fabrication câble (1)', key: 'lot' },
  { x: 70, w: 50, head: 'Fabricant', key: 'fab' },
  { x: 120, w: 30, head: 'Longueur', key: 'long' },
];
const JUNCTION_COLUMNS: Column[] = [
  { x: 158, w: 8, head: 'N°', key: 'num' },
  { x: 166, w: 26, head: 'PK + Dm', key: 'km' },
  { x: 192, w: 20, head: 'Date', key: 'date' },
  { x: 212, w: 28, head: 'Nom', key: 'nom' },
  { x: 240, w: 23, head: 'Entité', key: 'entite' },
  { x: 263, w: 25, head: 'Signature', key: 'sig' },
];

/** A table: its title, its heads and its rows of keyed cells; the fixed numbers of the first rows as given. */
function partsTable(prefix: string, columns: Column[], titleY: number, title: string, headY: number, firstRow: number, rows: number, rowsY: number, numbers: (n: number) => string | undefined): TemplateCell[] {
  const left = columns[0].x;
  const right = columns[columns.length - 1].x + columns[columns.length - 1].w;
  return [
    { x: left, y: titleY, w: right - left, h: headY - titleY, fs: 10, s: 'b', v: 'c', t: title },
    ...columns.map((column): TemplateCell => ({ x: column.x, y: headY, w: column.w, h: rowsY - headY, fs: 8, s: 'b', a: 'c', v: 'c', b: BOX, t: column.head })),
    ...range(firstRow, firstRow + rows - 1).flatMap((n) =>
      columns.map((column): TemplateCell => {
        // Rows are ruled by their top edges; the last one closes the table.
        const b = 1 + 2 + 4 + (n === firstRow + rows - 1 ? 8 : 0);
        const cell: TemplateCell = { x: column.x, y: rowsY + (n - firstRow) * ROW_PITCH, w: column.w, h: 6, b, k: `${prefix}.${n}.${column.key}` };
        if (column.key === 'num') return { ...cell, fs: 8, s: 'b', a: 'c', v: 'c', t: numbers(n) };
        if (column.key === 'sig') return cell;
        return { ...cell, fs: 8, a: 'c', v: 'c' };
      }),
    ),
  ];
}

export const RECTO_TEMPLATE: PageTemplate = {
  w: 297,
  h: 210,
  cells: [
    { x: 10, y: 11, w: 278, h: 8, fs: 20, s: 'b', a: 'c', v: 'c', t: 'FICHE DE VIE CÂBLE 0.018.6760' },
    identification(0, 10, 55, { t: 'IDENTIFICATION DU CÂBLE :' }, true),
    identification(0, 65, 90, { k: 'name' }),
    identification(0, 155, 38, { t: 'Longueur du câble :' }),
    identification(0, 193, 35, { k: 'length', u: ' m' }),
    identification(0, 228, 60, { p: 'FICHE N° : ', k: 'sheetNumber' }),
    identification(1, 10, 35, { t: 'ETABLISSEMENT :' }, true),
    identification(1, 45, 110, { k: 'establishment' }),
    identification(1, 155, 18, { t: 'LIGNE :' }),
    identification(1, 173, 115, { k: 'line' }),
    identification(2, 10, 69, { p: 'Type de câble : ', k: 'typeName' }, true),
    identification(2, 79, 111, { p: 'Nombre de conducteurs, paires ou quartes : ', k: 'count' }),
    identification(2, 190, 45, { p: 'Section : ', k: 'section' }),
    identification(2, 235, 53, { p: 'Symbole : ', k: 'symbol' }),
    identification(3, 10, 42, { t: 'Date de pose du câble :' }, true),
    identification(3, 52, 26, { k: 'laidOn' }),
    identification(3, 78, 13, { t: 'Gare :' }),
    identification(3, 91, 55, { k: 'station' }),
    identification(3, 146, 28, { t: 'Poste / Centre :' }),
    identification(3, 174, 43, { k: 'origin' }),
    identification(3, 217, 28, { t: 'Poste / Centre :' }),
    identification(3, 245, 43, { k: 'destination' }),
    ...partsTable('seg', SEGMENT_COLUMNS, 51, 'Câbles', 59, 1, 10, 67, (n) => `(${n})`),
    ...partsTable('bj', JUNCTION_COLUMNS, 51, 'Boîtes de jonction (BJ)', 59, 1, 10, 67, String),
    { x: 150, y: 51.21, w: 8, h: 127, b: BOX },
    ...partsTable('seg', ADDED_SEGMENT_COLUMNS, 126.94, 'Ajout baguette', 132.94, 11, 6, 140.94, () => undefined),
    ...partsTable('bj', JUNCTION_COLUMNS, 126.94, 'Ajout boîtes de jonction', 132.94, 11, 6, 141.04, () => undefined),
    { x: 10, y: 179, w: 279, h: 29, k: 'band' },
  ],
};

// Life sheet verso.

export const VERSO_ROWS = 17;
const VERSO_COLUMNS = [
  { x: 10, w: 44 },
  { x: 54, w: 22 },
  { x: 76, w: 30 },
  { x: 106, w: 30 },
  { x: 136, w: 62 },
  { x: 198, w: 22 },
  { x: 220, w: 24 },
  { x: 244, w: 20 },
  { x: 264, w: 24 },
];
const versoHead = (column: number, y: number, h: number, t: string, fs = 10, s = 'b'): TemplateCell => ({ ...VERSO_COLUMNS[column], y, h, fs, s, a: 'c', v: 'c', b: BOX, t });

export const VERSO_TEMPLATE: PageTemplate = {
  w: 297,
  h: 210,
  cells: [
    { x: 10, y: 10, w: 278, h: 9, fs: 20, s: 'b', a: 'c', v: 'c', b: BOX, t: 'CONTINUITÉ ET ISOLEMENT CÂBLE' },
    { x: 10, y: 19, w: 278, h: 7, b: 1 + 2 + 8 },
    { x: 11, y: 19, w: 72, h: 7, fs: 14, s: 'b', v: 'c', t: 'IDENTIFICATION DU CÂBLE :' },
    { x: 83, y: 19, w: 130, h: 7, fs: 12, s: 'b', v: 'c', k: 'name' },
    { x: 213, y: 19, w: 74, h: 7, fs: 12, v: 'c', p: 'FICHE N° ', k: 'sheetNumber' },
    versoHead(0, 26, 10, 'VÉRIFICATIONS', 11),
    { x: 54, y: 26, w: 82, h: 5, fs: 11, s: 'b', a: 'c', v: 'c', b: 1 + 2 + 4, t: 'MESURES' },
    { x: 54, y: 31, w: 82, h: 5, fs: 8, s: 'bi', a: 'c', v: 'c', b: 1 + 2 + 8, t: '(indiquer la valeur la plus basse)' },
    { x: 136, y: 26, w: 152, h: 10, b: BOX },
    versoHead(0, 36, 30, 'Continuité\nde chaque\nconducteur'),
    versoHead(1, 36, 30, 'Paire\ntémoin'),
    versoHead(2, 36, 30, 'Isolement\nentre\nconducteurs\n(MΩ)'),
    versoHead(3, 36, 30, 'Isolement\nconducteurs\n/ terre\n(MΩ)'),
    versoHead(4, 36, 30, 'Observations', 11),
    versoHead(5, 36, 30, 'Date', 11),
    versoHead(6, 36, 30, 'Nom', 11),
    versoHead(7, 36, 30, 'Entité', 11),
    versoHead(8, 36, 30, 'Signature', 11),
    ...range(1, VERSO_ROWS).flatMap((row) =>
      // Columns are ruled by their sides; the last row closes the table.
      VERSO_COLUMNS.map((column, index): TemplateCell => ({ ...column, y: 66 + (row - 1) * 8, h: 8, fs: 10, a: 'c', v: 'c', b: 3 + (row === VERSO_ROWS ? 8 : 0), k: `chk.${row}.${index}` })),
    ),
  ],
};
