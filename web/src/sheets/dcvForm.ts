// The printed form of a DCV (vehicle fall detector) sheet, A3 landscape in
// points from the top-left corner: a settings page and a readings page, as
// filled rectangles and texts. This is our own drawing of the form's boxes,
// laid on the places where the sheet's values are written; the settings page
// also holds the form's drawing and its own logo, two replaceable pictures of
// data/ (see the README).

import FORM_DRAWING from './data/dcv-mt07999-drawing.jpg?inline';
import FORM_LOGO from './data/dcv-mt07999-logo.png?inline';
import type { LoadedImage } from './model';

/** [x, y, width, height, grey from 0 black to 1 white] */
export type FormRect = [number, number, number, number, number];
/** [x, y (baseline), size, face "t" serif or "s" sans, bold 0 or 1, text, angle] */
export type FormText = [number, number, number, 't' | 's', 0 | 1, string, number?];

/** A JPEG picture (a data URL) drawn in its box. */
export interface FormImage {
  data: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface DcvFormPage {
  rects: FormRect[];
  texts: FormText[];
  /** The settings page's drawing of what the form records. */
  image?: FormImage;
  /** The form's own logo, drawn when the sheet has no company logo. */
  logo?: LoadedImage;
}

export interface DcvForm {
  source: string;
  pages: [DcvFormPage, DcvFormPage];
}

export const DCV_SIZE: [number, number] = [1190.52, 841.92];

// where the values go
export const HEADER = {
  y: [92.5, 108.5] as [number, number],
  ligne: [332.3, 472.1] as [number, number],
  ligneA: [499.6, 642.3] as [number, number],
  poste: [745.5, 819] as [number, number],
  repere: [880.2, 942.2] as [number, number],
  centre: [1008, 1134] as [number, number],
  posteWord: [655.3, 691.1] as [number, number],
  caiWord: [714.4, 737.7] as [number, number],
};
export const LOGO_BOX = { x: 53.4, y: 88.9, w: 80.5, h: 57 };
export const DRAWING_BOX = { x: 52.8, y: 156.8, w: 374.6, h: 225.2 };
export const BRIDGE_ROWS = [212.7, 241.1, 269.5, 297.8, 326.1, 354.5, 382.8];
export const BRIDGE_DATE: [number, number] = [527.6, 591.3];
export const BRIDGE_TEXT: [number, number] = [591.3, 857.2];
export const EQUIPMENT_COLUMNS: [number, number][] = [[175.5, 244.9], [720.2, 789.2]];
export const EQUIPMENT_PARTS = ['em', 'rec', 'rel'] as const;
export const EQUIPMENT_ITEMS = ['Constructeur', 'Serie', 'Fab', 'Mes'] as const;
export const EQUIPMENT_ROWS: Record<(typeof EQUIPMENT_PARTS)[number], number[]> = {
  em: [450.3, 470.9, 490.9, 510.7, 531.3],
  rec: [552.1, 572.7, 592.5, 612.5, 632.4],
  rel: [652.3, 672.2, 692.1, 711.9, 731.7],
};
export const READING_ROWS = [170.1, 193.2, 216.4, 239.7, 262.8, 286, 309.3, 332.4, 355.6, 378.9, 402, 425.2, 448.5, 471.7, 494.8, 518.1, 541.3, 564.4, 587.7];
export const READING_COLUMNS: [string, number, number, string][] = [
  ['date', 19.1, 72, 'Date'], ['meteoT', 72, 92.4, 'C / T / F'], ['meteoH', 92.4, 113.5, 'S / N / H'],
  ['ua1', 113.5, 140.8, 'U a'], ['u11', 140.8, 168.1, 'U 1'], ['u21', 168.1, 195.4, 'U 2'], ['ir1', 195.4, 230.2, 'I r'],
  ['iso1', 230.2, 286.6, 'Isolement ST1-ST2'], ['res1', 286.6, 343.2, 'Résistance ST1-ST2'],
  ['ua2', 343.2, 371.5, 'U a'], ['u12', 371.5, 399.6, 'U 1'], ['u22', 399.6, 427.9, 'U 2'], ['ir2', 427.9, 463, 'I r'],
  ['iso2', 463, 519.4, 'Isolement ST3-ST4'], ['res2', 519.4, 576, 'Résistance ST3-ST4'],
  ['coupure1', 576, 611.2, 'Coupure 1'], ['coupure2', 611.2, 646.6, 'Coupure 2'],
  ['terre1', 646.6, 681.8, 'STM-PM 1'], ['terre2', 681.8, 717.2, 'STM-PM 2'],
  ['tempo', 717.2, 759.3, 'Temporisation'], ['boutons', 759.3, 808.8, 'Essai boutons'],
  ['nature', 808.8, 1069.7, 'Nature de l’intervention'], ['agent', 1069.7, 1170.7, 'Nom et visa'],
];

const LINE = 0.75;
const BLACK = 0;
const HEAD = 0.851;
const SHADE = 0.949;

function frame(x1: number, y1: number, x2: number, y2: number, fill?: number): FormRect[] {
  return [
    ...(fill === undefined ? [] : [[x1, y1, x2 - x1, y2 - y1, fill] as FormRect]),
    [x1, y1, x2 - x1, LINE, BLACK],
    [x1, y2 - LINE, x2 - x1, LINE, BLACK],
    [x1, y1, LINE, y2 - y1, BLACK],
    [x2 - LINE, y1, LINE, y2 - y1, BLACK],
  ];
}

const hLine = (x1: number, x2: number, y: number): FormRect => [x1, y, x2 - x1, LINE, BLACK];
const vLine = (x: number, y1: number, y2: number): FormRect => [x, y1, LINE, y2 - y1, BLACK];

function settingsPage(): DcvFormPage {
  const rects: FormRect[] = [];
  const texts: FormText[] = [
    [300, 52, 16, 't', 1, 'FICHE DE REGLAGE ET MAINTENANCE DETECTEUR DE CHUTE DE VEHICULE'],
    [960, 30, 8, 's', 0, 'MT07999 V02 du 03/07/2024, annexe 4'],
    [280, 104, 11, 's', 1, 'Ligne de'],
    [480, 104, 11, 's', 1, 'à'],
    [655.3, 104, 11, 's', 1, 'Poste'],
    [696, 104, 11, 's', 1, 'ou'],
    [714.4, 104, 11, 's', 1, 'CAI'],
    [836, 104, 11, 's', 1, 'DCV n :'],
    [958, 104, 11, 's', 1, 'Centre :'],
  ];
  rects.push(...frame(LOGO_BOX.x, LOGO_BOX.y, LOGO_BOX.x + LOGO_BOX.w, LOGO_BOX.y + LOGO_BOX.h));
  for (const [x1, x2] of [HEADER.ligne, HEADER.ligneA, HEADER.poste, HEADER.repere, HEADER.centre]) rects.push(hLine(x1, x2, HEADER.y[1] + 2));

  // the emitters' bridges
  const left = 440;
  const top = 184.3;
  rects.push(...frame(left, top, BRIDGE_TEXT[1], BRIDGE_ROWS[0], HEAD));
  rects.push(...frame(left, top, BRIDGE_TEXT[1], BRIDGE_ROWS[BRIDGE_ROWS.length - 1]));
  for (const x of [BRIDGE_DATE[0], BRIDGE_TEXT[0]]) rects.push(vLine(x, top, BRIDGE_ROWS[BRIDGE_ROWS.length - 1]));
  for (const y of BRIDGE_ROWS.slice(1, -1)) rects.push(hLine(y === BRIDGE_ROWS[3] ? left : BRIDGE_DATE[0], BRIDGE_TEXT[1], y));
  texts.push(
    [440, 178, 10, 's', 1, 'Ponts de réglage'],
    [527.6, 178, 10, 's', 1, 'des émetteurs (1)'],
    [470, 202, 9, 's', 1, 'Bloc'],
    [545, 202, 9, 's', 1, 'Date'],
    [690, 202, 9, 's', 1, 'Ponts réalisés'],
    [455, 250, 9, 's', 1, 'Émetteur'],
    [460, 262, 9, 's', 1, 'DCV-1'],
    [455, 335, 9, 's', 1, 'Émetteur'],
    [460, 347, 9, 's', 1, 'DCV-2'],
    [440, 396, 7, 's', 0, '(1) Ponts déterminés par la longueur de transmission : L1 + L2 / 2 + L3.'],
  );

  // the limits
  const limits: [string, string][] = [['U a', '22,5 à 28,8 V='], ['U 1', '25 à 75 V~'], ['U 2', '25 à 35 V~'], ['I r min', '11 (2) mA='], ['Isolement ST1/T et ST3/T min', '0,01 MΩ']];
  rects.push(...frame(900, 184.3, 1170, 212.7, HEAD), ...frame(900, 184.3, 1170, 212.7 + 28.4 * limits.length));
  texts.push([990, 202, 10, 's', 1, 'Valeurs limites']);
  limits.forEach(([label, value], k) => {
    const y = 212.7 + 28.4 * k;
    if (k) rects.push(hLine(900, 1170, y));
    texts.push([910, y + 18, 9, 's', 0, label], [1060, y + 18, 9, 's', 1, value]);
  });
  rects.push(vLine(1050, 212.7, 212.7 + 28.4 * limits.length));

  // the equipment of the two detectors
  const parts: [(typeof EQUIPMENT_PARTS)[number], string][] = [['em', 'Émetteur'], ['rec', 'Récepteur'], ['rel', 'Relais']];
  const lines = ['Constructeur', 'Lettre et n° de série', 'Date de fabrication', 'Date de mise en fonction'];
  EQUIPMENT_COLUMNS.forEach(([x1, x2], n) => {
    const labelLeft = x1 - 110;
    const partLeft = labelLeft - 55;
    rects.push(...frame(partLeft, 425, x2, 450.3, HEAD));
    texts.push([partLeft + 6, 441, 10, 's', 1, `DCV ${n + 1}`]);
    for (const [part, label] of parts) {
      const rows = EQUIPMENT_ROWS[part];
      rects.push(...frame(partLeft, rows[0], x2, rows[rows.length - 1]), ...frame(partLeft, rows[0], labelLeft, rows[rows.length - 1], SHADE));
      rects.push(vLine(x1, rows[0], rows[rows.length - 1]));
      texts.push([partLeft + 6, (rows[0] + rows[rows.length - 1]) / 2 + 3, 9, 's', 1, label]);
      lines.forEach((text, k) => {
        if (k) rects.push(hLine(labelLeft, x2, rows[k]));
        texts.push([labelLeft + 4, rows[k] + 13.5, 7.5, 's', 0, text]);
      });
    }
  });
  return { rects, texts, image: { data: FORM_DRAWING, ...DRAWING_BOX }, logo: { data: FORM_LOGO, width: 57, height: 41 } };
}

function readingsPage(): DcvFormPage {
  const first = READING_COLUMNS[0][1];
  const last = READING_COLUMNS[READING_COLUMNS.length - 1][2];
  const top = 90;
  const bottom = READING_ROWS[READING_ROWS.length - 1];
  const rects: FormRect[] = [...frame(first, top, last, READING_ROWS[0], HEAD), ...frame(first, top, last, bottom)];
  for (const y of READING_ROWS.slice(1, -1)) rects.push(hLine(first, last, y));
  const texts: FormText[] = [
    [first, 60, 14, 't', 1, 'FICHE DE MAINTENANCE DETECTEUR DE CHUTE DE VEHICULE – RELEVÉS'],
    [960, 30, 8, 's', 0, 'MT07999 V02 du 03/07/2024, annexe 4'],
    [230, 84, 9, 's', 1, 'DCV-1'],
    [460, 84, 9, 's', 1, 'DCV-2'],
    [600, 84, 9, 's', 1, 'DCV-1 / DCV-2'],
  ];
  READING_COLUMNS.forEach(([, x1, x2, label], k) => {
    if (k) rects.push(vLine(x1, top, bottom));
    const wide = x2 - x1 > 90;
    // narrow heads are written upwards
    texts.push(wide ? [x1 + 6, 135, 8, 's', 1, label] : [(x1 + x2) / 2 + 3, READING_ROWS[0] - 5, 7, 's', 1, label, 90]);
  });
  return { rects, texts };
}

export const DCV_FORM: DcvForm = { source: 'MT07999 V02 du 03/07/2024, annexe 4', pages: [settingsPage(), readingsPage()] };
