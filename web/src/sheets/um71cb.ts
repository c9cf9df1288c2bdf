// The UM 71 CB track-circuit sheet on its report template: the heading of
// the settings page ("Recto"), the computed settings with the rows that do
// not apply crossed out, the terminations' path and the connection marks on
// the synoptic picture, and the readings on measurement pages ("Verso"),
// twenty a page. A sheet whose settings cannot be computed prints its
// heading and readings only; the KRV is always left to be filled by hand.

import type { CellValue, Cross, DescriptorShape, PageDescriptor, SheetModel, Trace } from './model';
import { displayDate, displayKilometrePoint, type MaintenanceSheet } from './sheetDocument';
import { fmtDecimal, isSettings, showConnection, um71cbCalc, type Connection, type Um71cbSettings } from './um71cbSettings';

const RED = 'D7263D';
const FIRST_READING = 'FF0000';
const READING_ROWS = 20;

const ident = (sheet: MaintenanceSheet, key: string) => (sheet.identification?.[key] ?? '').trim();

/** The line "from à to": the identification's ends when either is set, else the sheet's line. */
function lineOf(sheet: MaintenanceSheet): string {
  const from = ident(sheet, 'ligneDe');
  const to = ident(sheet, 'ligneA');
  if (!from && !to) return sheet.ligne ?? '';
  return to ? `${from} à ${to}` : from;
}

const HEADING: [string, (sheet: MaintenanceSheet) => string][] = [
  ['I4', lineOf],
  ['AH4', (s) => s.voie ?? ''],
  ['I5', (s) => s.poste ?? ''],
  ['AH5', (s) => displayKilometrePoint(s.pk)],
  ['I6', (s) => s.repere ?? ''],
  ['AH6', (s) => ident(s, 'frequence')],
  ['I7', (s) => ident(s, 'longueur')],
  ['AH7', (s) => ident(s, 'montage')],
];

// The settings rows of the Recto: label A:L, then the computed, set, measured and observation columns.
const SETTING_ROWS = ['Puissance', 'KEM', 'Liaisons de l’émetteur', 'Sortie de l’émetteur', 'Condensateurs', 'KCE · KCA · KCR', 'KRV', 'Réception'] as const;
type SettingRow = (typeof SETTING_ROWS)[number];
const settingRow = (label: SettingRow) => 27 + 2 * SETTING_ROWS.indexOf(label);
const computed = (label: SettingRow) => `M${settingRow(label)}`;

/** Identification keys → the cells of the Recto (page 0) that print them. */
const FOCUS: Record<string, string[]> = {
  ligneDe: ['I4'],
  ligneA: ['I4'],
  frequence: ['AH6', computed('KEM'), computed('KCE · KCA · KCR')],
  longueur: ['I7', computed('Puissance'), computed('Condensateurs')],
  montage: ['AH7', computed('Sortie de l’émetteur'), computed('Réception')],
  electrification: [computed('KCE · KCA · KCR'), computed('KEM')],
  cit: [computed('KCE · KCA · KCR')],
  cableEm: [computed('KEM'), computed('Liaisons de l’émetteur')],
};

export function um71FocusCells(key: string): { page: number; refs: string[] }[] {
  const refs = FOCUS[key];
  return refs ? [{ page: 0, refs }] : [];
}

const decimal = (text: string) => Number(text.replace(/\s+/g, '').replace(',', '.'));

/** The synoptic picture of the Recto, in points from the worksheet's top-left corner. */
function synoptic(model: SheetModel) {
  const recto = model.sheets.find((s) => s.name === 'Recto');
  const pictures = (recto?.drawings ?? []).filter((d) => d.k === 'img');
  return pictures.length > 1 ? pictures[1] : undefined;
}

/** A point of the Recto given in points, as a cell and the fractions of it. */
function cellPoint(model: SheetModel, x: number, y: number) {
  const recto = model.sheets.find((s) => s.name === 'Recto')!;
  const locate = (sizes: number[], at: number) => {
    let start = 0;
    for (let k = 0; k < sizes.length; k += 1) {
      if (at < start + sizes[k] || k === sizes.length - 1) return { index: k, fraction: sizes[k] ? (at - start) / sizes[k] : 0 };
      start += sizes[k];
    }
    return { index: 0, fraction: 0 };
  };
  const c = locate(recto.cols, x);
  const r = locate(recto.rows, y);
  let letters = '';
  for (let v = recto.area[1] + c.index; v > 0; v = Math.floor((v - 1) / 26)) letters = String.fromCharCode(65 + ((v - 1) % 26)) + letters;
  return { ref: `${letters}${recto.area[0] + r.index}`, fx: c.fraction, fy: r.fraction };
}

/** Marks of the outside connections on the synoptic's upper rail: a red stem, a ring and "LT" with the kilometre. */
function connectionMarks(sheet: MaintenanceSheet, model: SheetModel): { traces: Trace[]; shapes: DescriptorShape[] } {
  const picture = synoptic(model);
  const kms = ['liaison1Km', 'liaison2Km', 'liaison3Km'].map((key) => ident(sheet, key)).filter(Boolean);
  if (!picture || ident(sheet, 'repereLiaisons') === '0' || kms.length === 0) return { traces: [], shapes: [] };
  const rail = picture.y + picture.h / 3;
  const top = rail - 8.5;
  const traces: Trace[] = [];
  const shapes: DescriptorShape[] = [];
  kms.forEach((km, i) => {
    const x = picture.x + ((i + 1) / (kms.length + 1)) * picture.w;
    const at = (dx: number, dy: number) => cellPoint(model, x + dx, dy);
    traces.push({ points: [at(0, rail), at(0, top + 2.4)], color: RED, width: 0.9 });
    shapes.push({ kind: 'ellipse', from: at(-2.4, top - 2.4), to: at(2.4, top + 2.4), color: RED, width: 0.9, fill: 'FFFFFF' });
    shapes.push({ kind: 'text', from: at(-26, top - 10.4), to: at(26, top - 3.4), text: `LT ${km.replace(/\+/g, ',')}`, color: RED, size: 7.5, bold: true });
  });
  return { traces, shapes };
}

const joined = (connections: Connection[]) => connections.map(showConnection).join(' · ');

/** The computed column of the settings rows. */
function settingValues(c: Um71cbSettings): Record<string, string> {
  const raise = c.kem.majoration ? ` (${fmtDecimal(c.kem.base)} ${c.kem.majoration > 0 ? '+' : ''}${fmtDecimal(c.kem.majoration)})` : '';
  const ratios = [['KCE', c.kce], ['KCA', c.kca], ['KCR', c.kcr]].filter(([, v]) => v !== null).map(([k, v]) => `${k} ${fmtDecimal(v as number)}`);
  const r = c.reception;
  return {
    [computed('Puissance')]: c.puissance === 'FP' ? 'FP (forte puissance)' : 'fP (faible puissance)',
    [computed('KEM')]: `${fmtDecimal(c.kem.total)}${raise}`,
    [computed('Liaisons de l’émetteur')]: joined([...c.emetteur.puissance, ...c.emetteur.liaisons]),
    [computed('Sortie de l’émetteur')]: joined(c.emetteur.sortie),
    [computed('Condensateurs')]: c.compense ? `Nc = ${c.nc} · demi-pas ${fmtDecimal(c.demiPas)} m` : '',
    [computed('KCE · KCA · KCR')]: ratios.join(' · '),
    [computed('Réception')]: `${r.kind} : ${joined([...r.branchement, r.recepteur])}`,
  };
}

/** The terminations' path along the synoptic's upper rail, dropping to the lower rail at a JES end. */
function montagePath(c: Um71cbSettings, model: SheetModel): Trace[] {
  const picture = synoptic(model);
  if (!picture) return [];
  const upper = picture.y + picture.h / 3 - 3;
  const lower = picture.y + (2 * picture.h) / 3 - 3;
  const left = picture.x + (60 / 640) * picture.w;
  const right = picture.x + (580 / 640) * picture.w;
  const at = (x: number, y: number) => cellPoint(model, x, y);
  const receptionJes = c.input.montage !== 'RecJI';
  const emissionJes = c.input.montage !== 'EmJI';
  const points = [
    ...(receptionJes ? [at(left, lower)] : []),
    at(left, upper),
    at(right, upper),
    ...(emissionJes ? [at(right, lower)] : []),
  ];
  return [{ points, color: RED, width: 2.6, opacity: 0.85 }];
}

const VERSO_COLUMNS: [string, string][] = [['G', 'uem'], ['M', 'ibe'], ['S', 'uvr'], ['Y', 'ibr'], ['AE', 'shunt'], ['AK', 'ur1r2']];

export function um71cbPages(sheet: MaintenanceSheet, model: SheetModel): PageDescriptor[] {
  const values: Record<string, CellValue> = {};
  for (const [ref, read] of HEADING) values[ref] = read(sheet);
  const crosses: Cross[] = [];
  const crossRow = (label: SettingRow) => crosses.push({ from: computed(label), to: `AX${settingRow(label) + 1}`, fill: 'E6E6E6' });
  // no compensation capacitors on a circuit of 500 m or less
  const length = decimal(ident(sheet, 'longueur'));
  if (Number.isFinite(length) && ident(sheet, 'longueur') && length <= 500) crossRow('Condensateurs');
  const calc = um71cbCalc(sheet.identification ?? {});
  const marks = connectionMarks(sheet, model);
  if (isSettings(calc)) {
    Object.assign(values, settingValues(calc));
    if (calc.kce === null && calc.kca === null && calc.kcr === null) crossRow('KCE · KCA · KCR');
    if (ident(sheet, 'traceMontage') !== '0') marks.traces.unshift(...montagePath(calc, model));
  }
  const clear = [...HEADING.map(([ref]) => ref), ...SETTING_ROWS.map(computed)];
  const recto: PageDescriptor = { sheet: 'Recto', clear, values, crosses, ...marks };
  const readings = [...(sheet.releves ?? [])].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const groups: (typeof readings)[] = [];
  for (let k = 0; k < Math.max(readings.length, 1); k += READING_ROWS) groups.push(readings.slice(k, k + READING_ROWS));
  const versos = groups.map((group, page): PageDescriptor => {
    const cells: Record<string, CellValue> = {};
    const colors: Record<string, string> = {};
    group.forEach((r, i) => {
      const row = 6 + 2 * i;
      const line: Record<string, string> = { A: displayDate(r.date), AQ: r.nature ?? '', AW: r.observations ?? '', BP: r.agent ?? '' };
      for (const [c, key] of VERSO_COLUMNS) line[c] = r.values?.[key] ?? '';
      for (const [c, text] of Object.entries(line)) {
        cells[`${c}${row}`] = text;
        if (page === 0 && i === 0) colors[`${c}${row}`] = FIRST_READING;
      }
    });
    return { sheet: 'Verso', clear: ['A6:BX45'], values: cells, colors };
  });
  return [recto, ...versos];
}
