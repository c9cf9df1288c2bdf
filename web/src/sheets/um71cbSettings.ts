// The settings of a UM 71 CB track circuit, computed from its sheet's
// identification fields: compensation, emitter power and level (KEM), receiver
// level (KRV) with its raises, the connections of the emitter, of the CITs and
// of the receiver or its BRB, the calibration limits and the CV-SJB settings
// when a JESA is fitted, after IN 00657 annexe B2.
//
// The length tables of the KRV, of its cable raise and of the limits are
// carried by data/um71cb-tables.json with only their known entries: where none
// certainly applies, `krv` (and what depends on it) or `limites` stay null and
// an alert says what to read in the IN; the sheet leaves those cells blank.

import TABLES from './data/um71cb-tables.json';

export type Frequency = '1700' | '2300' | '2000' | '2600';
type Network = 'CA' | 'CIT1400' | 'CIT1000';
type Jesa = 'Sans JESA' | 'JESA – BIA série AB' | 'JESA – BIA série AC';

export interface Um71cbInput {
  freq: Frequency;
  elec: 'CA' | 'CC';
  montage: 'JES' | 'RecJI' | 'EmJI';
  cit: 'CIT1400' | 'CIT1000';
  longueur: number;
  cableEm: number;
  cableRec: number;
  jesa: Jesa;
  citZone: number;
  citZoneAuto: boolean;
  jesaMontage: 'tension' | 'courant';
  pi: boolean;
  piDistance: number;
  krvRetenu: number;
}

/** A connection "de à a". */
export interface Connection {
  de: string;
  a: string;
}

export interface CvSjb {
  freq: 8500 | 9500;
  montage: 'courant' | 'tension';
  emission: string | null;
  reception: string;
  kca: number | null;
  kce: number | null;
  ubiae: [number, number];
  irec: [number, number];
  urel: [number, number];
}

export interface Krv {
  base: number;
  majoration: number;
  total: number;
  /** The KRV after the raise for the CITs in the zone, when it applied. */
  citZone: number | null;
  /** The PI raise, when it applied. */
  pi: number | null;
  /** The retained KRV, when accepted. */
  retenu: number | null;
}

export type Range = [number, number];

export interface Limites {
  uve: Range;
  uvr: Range;
  ubia: Range;
  ur1r2: Range;
}

export interface Um71cbSettings {
  input: Um71cbInput;
  reseau: Network;
  compense: boolean;
  nc: number;
  demiPas: number | null;
  longueurCalcul: number | null;
  puissance: 'FP' | 'fP';
  kem: { base: number; majoration: number; total: number };
  /** Null when the known table entries do not give it (see above). */
  krv: Krv | null;
  ka: 10;
  kce: number | null;
  kca: number | null;
  kcr: number | null;
  emetteur: { liaisons: Connection[]; puissance: Connection[]; sortie: Connection[] };
  citEm: { liaisonsKce: Connection[]; condo: Connection | null; liaisonsKca: Connection[] } | null;
  citRec: { condo: Connection; liaisons: Connection[] } | null;
  /** `a`, `b` and `liaisons` are empty when the KRV is not known or outside the terminal table. */
  reception: { kind: 'Récepteur' | 'BRB'; a: Connection | null; b: Connection | null; liaisons: Connection[]; branchement: Connection[]; recepteur: Connection };
  /** Null when the known table entries do not give them (see above). */
  limites: Limites | null;
  cvSjb: CvSjb | null;
  alertes: string[];
}

export type Um71cbResult = Um71cbSettings | { erreur: string };

export const isSettings = (result: Um71cbResult | null | undefined): result is Um71cbSettings => !!result && !('erreur' in result);

/** A number typed in a field: the first "," as ".", white space removed; NaN when empty or unreadable. */
export function decimalOf(text: string | undefined): number {
  const compact = (text ?? '').trim().replace(',', '.').replace(/\s+/g, '');
  return compact ? Number(compact) : Number.NaN;
}

/** Three decimals at most, with a decimal comma; empty for none. */
export function fmtDecimal(n: number | null | undefined): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return '';
  return String(Math.round(n * 1000) / 1000).replace('.', ',');
}

const conn = (de: string, a: string): Connection => ({ de, a });
/** "AL" stands for the connection A à L. */
const code = (pair: string): Connection => conn(pair[0], pair.slice(1));

// KEM base, [faible, forte puissance]
const KEM_BASE: Record<Frequency, [number, number]> = { 1700: [4, 5.5], 2300: [4.75, 6.5], 2000: [4.25, 5.75], 2600: [5, 7] };
// KEM with a long emission cable: [[fP, FP] above 450 m up to 900 m, [fP, FP] above 900 m]
const KEM_CABLE: Record<Frequency, [[number, number], [number, number]]> = {
  1700: [[4.25, 5.75], [4.5, 6]],
  2300: [[5, 6.75], [5.25, 7]],
  2000: [[4.25, 6], [4.5, 6.25]],
  2600: [[5.25, 7.25], [5.5, 7.5]],
};
// KEM for emission on an insulated joint, [cable ≤ 450, ≤ 900, above]
const KEM_JOINT: Record<'CA' | 'CC', Record<Frequency, [number, number, number]>> = {
  CA: { 1700: [3.5, 3.75, 4], 2300: [3.25, 3.5, 3.75], 2000: [3.5, 3.75, 4], 2600: [3.25, 3.5, 3.75] },
  CC: { 1700: [3.25, 3.5, 3.75], 2300: [3, 3.25, 3.5], 2000: [3.25, 3.5, 3.75], 2600: [3, 3.25, 3.5] },
};
const KEM_STEPS: [string, string, number][] = [['V8', 'V7', 4], ['V7', 'V6', 2], ['V5', 'V4', 1], ['V3', 'V2', 0.5], ['V2', 'V1', 0.25]];
// emission on a joint, per network
const JOINT_EMISSION: Record<Network, { kce: number; low: string; high: string; liaisons: string[] }> = {
  CA: { kce: 140, low: 'B', high: 'M', liaisons: ['DE', 'HI'] },
  CIT1000: { kce: 10, low: 'G', high: 'J', liaisons: ['IH'] },
  CIT1400: { kce: 60, low: 'K', high: 'H', liaisons: [] },
};
// auxiliary ratio of the emission CIT: [kca, capacitor, connections]
const EMISSION_CIT: Record<'CIT1000' | 'CIT1400', Record<Frequency, [number, string, string[]]>> = {
  CIT1000: { 1700: [22.75, 'AL', ['CG', 'IH', 'JK']], 2300: [16.25, 'AL', ['BD', 'EG', 'HK']], 2000: [19, 'IL', ['JK']], 2600: [14, 'EL', ['FK']] },
  CIT1400: { 1700: [68, 'HM', ['IL']], 2300: [52, 'BI', ['DE', 'GH']], 2000: [59, 'AD', []], 2600: [46, 'CM', ['BF', 'GL']] },
};
const KCR: Record<'CIT1000' | 'CIT1400', Record<Frequency, number>> = {
  CIT1400: { 1700: 72, 2300: 54, 2000: 62, 2600: 47 },
  CIT1000: { 1700: 23.5, 2300: 17, 2000: 19.75, 2600: 14.75 },
};
// reception CIT 1400: [capacitor, connection]
const RECEPTION_CIT: Record<Frequency, [string, string]> = { 1700: ['IM', 'KL'], 2300: ['EM', 'FL'], 2000: ['CK', 'DH'], 2600: ['FM', 'GL'] };

// KRV raise for a long reception cable (above 450 m), reception on a joint: per band of L, the columns
// [CIT1400 cable ≤ 900, > 900, CIT1000 ≤ 900, > 900, CA ≤ 900, > 900]
const JOINT_CABLE_RAISE: Record<Frequency, number[][]> = {
  1700: [[0, 0, 0, 0, 0, 0], [0, 1, 0, 1, 1, 1], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 1], [0, 0, 0, 0, 0, 1], [0, 1, 0, 0, 0, 1], [1, 2, 0, 1, 0, 1], [1, 2, 1, 2, 1, 2]],
  2300: [[0, 0, 0, 0, 0, 0], [0, 1, 0, 1, 0, 1], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 1, 0, 1, 0, 1], [0, 1, 1, 2, 1, 2]],
  2000: [[0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0], [0, 1, 1, 1, 0, 1], [0, 1, 1, 1, 0, 1], [0, 1, 1, 1, 0, 1], [1, 2, 1, 2, 1, 2]],
  2600: [[0, 0, 0, 0, 0, 0], [0, 1, 0, 1, 0, 1], [0, 0, 0, 0, 0, 1], [0, 1, 0, 1, 0, 1], [0, 1, 0, 1, 0, 1], [0, 1, 0, 1, 0, 1], [1, 2, 1, 2, 0, 1], [1, 2, 1, 2, 1, 2]],
};
const JOINT_CABLE_COLUMN: Record<Network, number> = { CIT1400: 0, CIT1000: 2, CA: 4 };

/** The band of table 8: L < 300, ≤ 500, ≤ 1200, ≤ 1400, ≤ 1500, ≤ 1600, < 2000, the rest. */
function jointCableBand(L: number): number {
  if (L < 300) return 0;
  const upTo = [500, 1200, 1400, 1500, 1600].findIndex((bound) => L <= bound);
  if (upTo >= 0) return upTo + 1;
  return L < 2000 ? 6 : 7;
}

// Terminal settings per KRV (entry n is KRV n): "a b" then the connections "x.y"; planche 37 for the receiver,
// planche 36 for the BRB.
const RECEIVER_KRV =
  '3 4|5 4|3 5|5 7 3.6|5 7 4.6|4 7 3.6|6 7|3 7 4.6|4 7 5.6|3 7 5.6|9 7 3.8 5.6|9 7 4.8 5.6|9 7 3.8 4.6|9 7 6.8|9 3 4.7 6.8|9 4 5.7 6.8|9 3 5.7 6.8|9 5 3.8|9 5 4.8|9 4 3.8|9 8|9 3 4.8|9 4 5.8|9 3 5.8|9 5 3.6 7.8|9 5 4.6 7.8|9 4 3.6 7.8|9 6 7.8|9 3 4.6 7.8|9 4 5.6 7.8|9 3 5.6 7.8|10 7 5.6 3.9|10 7 5.6 4.9|10 7 4.6 3.9|10 7 6.9|10 7 3.6 4.9|10 7 4.6 5.9|10 7 3.6 5.9|10 5 3.9|10 5 4.9|10 4 3.9|10 9|10 3 4.9|10 4 5.9|10 3 5.9|10 5 3.6 7.9|10 5 4.6 7.9|10 4 3.6 7.9|10 6 7.9|10 3 4.6 7.9|10 4 5.6 7.9|10 3 5.6 7.9|10 7 5.6 3.8|10 7 5.6 4.8|10 7 4.6 3.8|10 7 6.8|10 7 3.6 4.8|10 7 4.6 5.8|10 7 3.6 5.8|10 5 3.8|10 5 4.8|10 4 3.8|10 8|10 3 4.8|10 4 5.8|10 3 5.8|10 5 3.6 7.8|10 5 4.6 7.8|10 4 3.6 7.8|10 6 7.8|10 3 4.6 7.8|10 4 5.6 7.8|10 3 5.6 7.8';
const BRB_KRV =
  '1 2|3 2|1 3|3 5 1.4|3 5 2.4|2 5 1.4|4 5|1 5 2.4|2 5 3.4|1 5 3.4|7 5 1.6 3.4|7 5 2.6 3.4|7 5 1.6 2.4|7 5 4.6|7 1 2.5 4.6|7 2 3.5 4.6|7 1 3.5 4.6|7 3 1.6|7 3 2.6|7 2 1.6|7 6|7 1 2.6|7 2 3.6|7 1 3.6|7 3 1.4 5.6|7 3 2.4 5.6|7 2 1.4 5.6|7 4 5.6|7 1 2.4 5.6|7 2 3.4 5.6|7 1 3.4 5.6|8 5 3.4 1.7|8 5 3.4 2.7|8 5 2.4 1.7|8 5 4.7|8 5 1.4 2.7|8 5 2.4 3.7|8 5 1.4 3.7|8 3 1.7|8 3 2.7|8 2 1.7|8 7|8 1 2.7|8 2 3.7|8 1 3.7|8 3 1.4 5.7|8 3 2.4 5.7|8 2 1.4 5.7|8 4 5.7|8 1 2.4 5.7|8 2 3.4 5.7|8 1 3.4 5.7|8 5 3.4 1.6|8 5 3.4 2.6|8 5 2.4 1.6|8 5 4.6|8 5 1.4 2.6|8 5 2.4 3.6|8 5 1.4 3.6|8 3 1.6|8 3 2.6|8 2 1.6|8 6|8 1 2.6|8 2 3.6|8 1 3.6|8 3 1.4 5.6|8 3 2.4 5.6|8 2 1.4 5.6|8 4 5.6|10 3 2.9|10 2 1.9|10 9|10 1 2.9|10 2 3.9|10 1 3.9|10 3 1.4 5.9|10 3 2.4 5.9|10 2 1.4 5.9|10 4 5.9';

interface TerminalEntry {
  a: string;
  b: string;
  liaisons: [string, string][];
}

const terminalTable = (text: string): TerminalEntry[] =>
  text.split('|').map((entry) => {
    const [a, b, ...rest] = entry.split(' ');
    return { a, b, liaisons: rest.map((pair) => pair.split('.') as [string, string]) };
  });
const RECEIVER_TERMINALS = terminalTable(RECEIVER_KRV);
const BRB_TERMINALS = terminalTable(BRB_KRV);

// PI raise at 2300, 2000, 2600 Hz: rows L ≤ 450, ≤ 650, ≤ 850; columns emitter–PI distance ≤ 100, ≤ 200, ≤ 450,
// ≤ 550, ≤ 750 m; null outside the table.
const PI_RAISE: Record<Exclude<Frequency, '1700'>, { planche: number; cells: (number | null)[][] }> = {
  2300: { planche: 32, cells: [[1, 1, 1, null, null], [2, 3, 4, 3, 3], [3, 4, 5, 5, 4]] },
  2000: { planche: 33, cells: [[1, 1, 1, null, null], [1, 2, 3, 3, 3], [3, 4, 5, 5, 4]] },
  2600: { planche: 34, cells: [[1, 1, 1, null, null], [1, 2, 3, 3, 3], [3, 6, 7, 7, 7]] },
};
const PI_LENGTHS = [450, 650, 850];
const PI_DISTANCES = [100, 200, 450, 550, 750];

// ---------------------------------------------------------------- the length tables of the data file

interface LengthTable {
  complete: boolean;
  steps: number[][];
}

type Row = (number | null)[];

/**
 * The entry of a list of [bound, …] that answers L: its first entry whose bound is at least L; `missing` when the
 * known entries do not certainly give it, `none` when a complete list has no such entry.
 */
function lookup<T extends Row>(table: LengthTable, list: T[] | undefined, L: number): T | 'missing' | 'none' {
  if (!list) return 'missing';
  const i = list.findIndex((entry) => (entry[0] as number) >= L);
  if (i < 0) return table.complete ? 'none' : 'missing';
  const bound = list[i][0] as number;
  const step = table.steps.find(([upTo]) => bound <= upTo)?.[1];
  const certain = table.complete || i === 0 || L === bound || (step !== undefined && L > bound - step);
  return certain ? list[i] : 'missing';
}

const KRV_JES = TABLES.krvJes as LengthTable & { lists: Record<string, Row[]> };
const KRV_JOINT = TABLES.krvJoint as LengthTable & { lists: Record<string, Partial<Record<Network, Row[]>>> };
const KRV_CABLE_RAISE = TABLES.krvCableRaise as LengthTable & { lists: Record<string, { cols: number[]; rows: Row[] }> };
const LIMITS = TABLES.limits as LengthTable & { lists: Record<string, Row[]> };

const ELECTRIFICATION: Record<string, 'CA' | 'CC'> = { '25 kV ou non électrifiée': 'CA', '1500 V continu': 'CC' };
const MONTAGE: Record<string, Um71cbInput['montage']> = {
  'Émission et réception sur JES': 'JES',
  'Réception sur joint isolant': 'RecJI',
  'Émission sur joint isolant': 'EmJI',
};
const JESA: Jesa[] = ['Sans JESA', 'JESA – BIA série AB', 'JESA – BIA série AC'];

/** A connection type that is a CIT 1000 CD, 1000 CE or 1400 CT1. */
const isCit = (type: string) => /1000[\s-]*(CD|CE)\b/i.test(type) || /\b1400\b/.test(type) || /\bCT\s*1\b/i.test(type);

const LINK_TYPES = ['liaison1Type', 'liaison2Type', 'liaison3Type'];

/** The calculation's input from the identification fields, or null when frequency, electrification, mounting or length is missing. */
export function um71cbInput(fields: Record<string, string>): Um71cbInput | null {
  const v = (key: string) => (fields[key] ?? '').trim();
  const freq = v('frequence');
  const elec = ELECTRIFICATION[v('electrification')];
  const montage = MONTAGE[v('montage')];
  const longueur = decimalOf(fields.longueur);
  if (!['1700', '2300', '2000', '2600'].includes(freq) || !elec || !montage || Number.isNaN(longueur)) return null;
  const orZero = (n: number) => (Number.isNaN(n) ? 0 : n);
  const counted = elec === 'CC' && v('liaisonSur') === 'CIT' ? LINK_TYPES.filter((key) => isCit(v(key))).length : 0;
  const entered = v('citZone') !== '';
  const citZone = Math.min(2, Math.max(0, Math.trunc(entered ? orZero(decimalOf(fields.citZone)) : counted)));
  return {
    freq: freq as Frequency,
    elec,
    montage,
    cit: v('cit') === 'CIT-1000 CD CSEE' ? 'CIT1000' : 'CIT1400',
    longueur,
    cableEm: orZero(decimalOf(fields.cableEm)),
    cableRec: orZero(decimalOf(fields.cableRec)),
    jesa: JESA.find((j) => j === v('jesa')) ?? 'Sans JESA',
    citZone,
    citZoneAuto: !entered && citZone > 0,
    jesaMontage: v('jesaMontage') === 'JESA en tension' ? 'tension' : 'courant',
    pi: v('pi') === 'avec PI',
    piDistance: decimalOf(fields.piDistance),
    krvRetenu: decimalOf(fields.krvRetenu),
  };
}

/** Number of capacitors and half-step of a circuit longer than 500 m. */
function compensation(input: Um71cbInput): { nc: number; demiPas: number | null; longueurCalcul: number | null } {
  const L = input.longueur;
  if (L <= 500) return { nc: 0, demiPas: null, longueurCalcul: null };
  const n = input.montage === 'JES' ? L - 26 : L - 13;
  const half = (nc: number) => (n - (nc - 1) * 100) / 2;
  let nc = Math.floor(L / 100);
  while (half(nc) > 85) nc += 1;
  while (nc > 1 && half(nc) < 35) nc -= 1;
  return { nc, demiPas: half(nc), longueurCalcul: n };
}

/** The KEM's steps: the connections between them, the highest and the lowest tap; null when the total has no decomposition. */
export function kemConnections(total: number): { liaisons: Connection[]; high: string; low: string } | null {
  let left = Math.round(total * 4);
  const kept = KEM_STEPS.filter(([, , weight]) => {
    if (weight * 4 > left) return false;
    left -= weight * 4;
    return true;
  });
  if (left !== 0 || kept.length === 0) return null;
  const liaisons: Connection[] = [];
  for (let k = 0; k + 1 < kept.length; k += 1) if (kept[k][1] !== kept[k + 1][0]) liaisons.push(conn(kept[k][1], kept[k + 1][0]));
  return { liaisons, high: kept[0][0], low: kept[kept.length - 1][1] };
}

function cvSjbOf(freq: Frequency, montage: 'tension' | 'courant'): CvSjb {
  const v1 = freq === '1700' || freq === '2300';
  const shared = { freq: v1 ? 8500 : 9500, reception: v1 ? 'C+C1+C2' : 'C+C1', irec: [4, 9], urel: [20, 32] } satisfies Partial<CvSjb>;
  return montage === 'courant'
    ? { ...shared, montage, emission: v1 ? 'C+C1' : 'C', kca: null, kce: null, ubiae: [18, 33] }
    : { ...shared, montage, emission: null, kca: 10, kce: v1 ? 9 : 10, ubiae: v1 ? [1, 1.9] : [1, 1.8] };
}

const incompleteTables = (L: number, freq: Frequency) =>
  `Tables de KRV et de limites UM 71 CB incomplètes dans cette version pour ${fmtDecimal(L)} m à ${freq} Hz : à relever dans l’IN 00657 annexe B2.`;

/** KRV base and cable raise of steps 7 and 8: a number pair, `missing` (unknown entries) or `none` (outside the tables). */
function krvBase(input: Um71cbInput, reseau: Network): { base: number; majoration: number } | 'missing' | 'none' {
  const { freq, longueur: L, cableRec: Cr } = input;
  if (input.montage === 'RecJI') {
    const entry = lookup(KRV_JOINT, KRV_JOINT.lists[freq]?.[reseau], L);
    if (typeof entry === 'string') return entry;
    const column = JOINT_CABLE_COLUMN[reseau] + (Cr > 900 ? 1 : 0);
    return { base: entry[1] as number, majoration: Cr > 450 ? JOINT_CABLE_RAISE[freq][jointCableBand(L)][column] : 0 };
  }
  const entry = lookup(KRV_JES, KRV_JES.lists[freq], L);
  if (typeof entry === 'string') return entry;
  if (Cr <= 0) return { base: entry[1] as number, majoration: 0 };
  const raise = KRV_CABLE_RAISE.lists[freq];
  const column = raise.cols.findIndex((bound) => bound >= L);
  const row = lookup(KRV_CABLE_RAISE, raise.rows, Cr);
  if (row === 'none' || column < 0) return { base: entry[1] as number, majoration: 0 };
  const cell = row === 'missing' ? null : row[column + 1];
  return cell === null ? 'missing' : { base: entry[1] as number, majoration: cell };
}

/** The raise for the CITs in the zone (step 9): its factor, or nothing, with the alert that needs no KRV. */
function citZoneRaise(input: Um71cbInput, alertes: string[]): boolean {
  if (input.elec !== 'CC' || input.citZone <= 0) return false;
  if (input.longueur > 1650) {
    alertes.push('CIT dans la zone : CdV de plus de 1 650 m, hors du domaine des planches 38 et 39 de l’IN 00657 annexe B2 — majoration du KRV à déterminer (non appliquée).');
    return false;
  }
  return true;
}

/** The PI raise (step 10), or nothing, with its alerts. */
function piMajoration(input: Um71cbInput, alertes: string[]): number | null {
  if (!input.pi) return null;
  if (input.freq === '1700') return 3;
  const { planche, cells } = PI_RAISE[input.freq];
  const d = input.piDistance;
  if (!Number.isFinite(d) || d <= 0) {
    alertes.push(`PI : distance émetteur – PI à saisir pour la majoration du KRV (IN 00657 annexe C2, planche ${planche}).`);
    return null;
  }
  if (input.longueur > 850) {
    alertes.push(`PI : CdV de plus de 850 m, hors du tableau de majoration du KRV (IN 00657 annexe C2, planche ${planche}) : majoration à déterminer.`);
    return null;
  }
  const row = PI_LENGTHS.findIndex((bound) => input.longueur <= bound);
  const column = PI_DISTANCES.findIndex((bound) => d <= bound);
  const cell = column < 0 ? null : cells[row][column];
  if (cell === null) alertes.push(`PI : distance émetteur – PI hors du tableau de majoration du KRV pour cette longueur (IN 00657 annexe C2, planche ${planche}).`);
  return cell;
}

/** Steps 8 to 11: the KRV total with its raises and the retained KRV. */
function krvOf(input: Um71cbInput, base: number, majoration: number, alertes: string[]): Krv {
  let g = base + majoration;
  let citZone: number | null = null;
  if (citZoneRaise(input, alertes)) {
    if (g < 7 || g > 80) alertes.push('CIT dans la zone : KRV hors des planches 38 et 39 de l’IN 00657 annexe B2 (7 à 80).');
    else {
      g = Math.round((g * (100 + 10 * input.citZone)) / 100);
      citZone = g;
      if (input.citZoneAuto) {
        const n = input.citZone;
        alertes.push(
          `CIT dans la zone : ${n} CIT de liaison extérieure prise${n > 1 ? 's' : ''} en compte (KRV +${10 * n} %, IN 00657 annexe B2, planches 38 et 39) — à corriger dans « CIT dans la zone » si elle n'est pas dans la zone.`,
        );
      }
    }
  }
  const pi = piMajoration(input, alertes);
  if (pi !== null) g += pi;
  let retenu: number | null = null;
  const v = input.krvRetenu;
  if (Number.isFinite(v)) {
    if (Number.isInteger(v) && v >= 1 && v <= g - 1) retenu = v;
    else alertes.push(`KRV retenu ${fmtDecimal(v)} ignoré : le réglage particulier réduit le KRV calculé (${g}) à un entier de 1 à ${g - 1} (IN 00657 annexe B2 § 3.2.3 C).`);
  }
  return { base, majoration, total: g, citZone, pi, retenu };
}

/** Step 14 without the ratios: the receiver's or the BRB's terminals for the KRV used, b. */
function receptionOf(montage: Um71cbInput['montage'], b: number | null, alertes: string[]): Um71cbSettings['reception'] {
  const joint = montage === 'RecJI';
  const table = joint ? RECEIVER_TERMINALS : BRB_TERMINALS;
  const entry = b === null ? undefined : table[b - 1];
  if (b !== null && !entry) {
    alertes.push(
      joint
        ? `KRV ${b} hors du tableau général des KRV du récepteur (IN 00657 annexe B2, planche 37 : 1 à 73).`
        : `KRV ${b} hors du tableau général des KRV du BRB (IN 00657 annexe B2, planche 36 : 1 à 80).`,
    );
  }
  const pin = (x: string) => (joint ? `R${x}` : x);
  return {
    kind: joint ? 'Récepteur' : 'BRB',
    a: entry ? conn(pin(entry.a), joint ? 'R1' : 'F1') : null,
    b: entry ? conn(pin(entry.b), joint ? 'R2' : 'F2') : null,
    liaisons: entry ? entry.liaisons.map(([x, y]) => conn(pin(x), pin(y))) : [],
    branchement: joint ? [conn('8', 'V2'), conn('9', 'V3'), conn('R1', 'R2')] : [conn('S1', 'R1'), conn('S2', 'R2')],
    recepteur: conn('C', 'C2'),
  };
}

export function um71cbSettings(input: Um71cbInput): Um71cbResult {
  const { freq, longueur: L, cableEm: Ce, cableRec: Cr } = input;
  const alertes: string[] = [];
  if (!Number.isFinite(L) || L < 140 || L > 2200) return { erreur: 'Longueur du CdV hors du domaine UM 71 CB (140 à 2 200 m).' };
  if (Ce > 1000 || Cr > 1000) return { erreur: 'Longueur de câble supérieure à 1 000 m (maximum de l’IN 00657, annexe B2 § 3.2.2).' };
  const reseau: Network = input.elec === 'CA' ? 'CA' : input.cit;
  const jesa = input.montage !== 'RecJI' && input.jesa !== 'Sans JESA';
  if (jesa && Cr > 200) alertes.push('Câble de réception > 200 m : maximum 200 m avec un JESA (IN 00657 annexe B1 § 5.4).');
  const { nc, demiPas, longueurCalcul } = compensation(input);
  if (jesa && input.jesaMontage === 'tension') {
    alertes.push(
      L > 500
        ? 'JESA en tension : le TAd ne doit pas être installé dans un demi-pas extrême (entre un bloc d’accord et le premier condensateur de compensation) — IN 00657 annexe B1 § 4.2.2.'
        : 'JESA en tension interdit : le TAd compense la voie et ne doit en aucun cas être installé sur un CdV non compensé (≤ 500 m) — IN 00657 annexe B1 § 4.2.2.',
    );
  }

  let puissance: 'FP' | 'fP';
  let kem: { base: number; majoration: number; total: number };
  if (input.montage === 'EmJI') {
    puissance = 'fP';
    const [short, middle, long] = KEM_JOINT[input.elec][freq];
    const total = Ce <= 450 ? short : Ce <= 900 ? middle : long;
    kem = { base: short, majoration: total - short, total };
  } else {
    puissance = L > 500 ? 'FP' : 'fP';
    const power = puissance === 'FP' ? 1 : 0;
    const base = KEM_BASE[freq][power];
    const total = Ce > 900 ? KEM_CABLE[freq][1][power] : Ce > 450 ? KEM_CABLE[freq][0][power] : base;
    kem = { base, majoration: total - base, total };
  }

  const found = krvBase(input, reseau);
  if (found === 'none') return { erreur: 'Longueur hors des tableaux de réglage.' };
  let krv: Krv | null = null;
  if (found === 'missing') {
    alertes.push(incompleteTables(L, freq));
    // the alerts that need no KRV still stand
    citZoneRaise(input, alertes);
    piMajoration(input, alertes);
  } else krv = krvOf(input, found.base, found.majoration, alertes);

  const steps = kemConnections(kem.total);
  const emetteur: Um71cbSettings['emetteur'] = {
    liaisons: steps?.liaisons ?? [],
    puissance: puissance === 'FP' ? [conn('M1', 'M3'), conn('M2', 'M4'), conn('M4', 'M5')] : [conn('M1', 'M3')],
    sortie: [],
  };
  let kce: number | null = null;
  let kca: number | null = null;
  let citEm: Um71cbSettings['citEm'] = null;
  if (input.montage === 'EmJI') {
    const joint = JOINT_EMISSION[reseau];
    kce = joint.kce;
    if (steps) emetteur.sortie = [conn(steps.low, joint.low), conn(steps.high, joint.high)];
    const aux = reseau === 'CA' ? null : EMISSION_CIT[reseau][freq];
    kca = aux ? aux[0] : null;
    citEm = { liaisonsKce: joint.liaisons.map(code), condo: aux ? code(aux[1]) : null, liaisonsKca: aux ? aux[2].map(code) : [] };
  } else if (steps) {
    emetteur.sortie = [conn(steps.low, 'E1'), conn(steps.high, 'E2')];
  }

  const reception = receptionOf(input.montage, krv ? (krv.retenu ?? krv.total) : null, alertes);
  let kcr: number | null = null;
  let citRec: Um71cbSettings['citRec'] = null;
  if (input.montage === 'RecJI' && reseau !== 'CA') {
    kcr = KCR[reseau][freq];
    if (reseau === 'CIT1400') citRec = { condo: code(RECEPTION_CIT[freq][0]), liaisons: [code(RECEPTION_CIT[freq][1])] };
    else alertes.push('CIT-1000 CD : branchements de la CIT à réaliser pour le KCR indiqué (repérage IN 00657 annexe B2, planche 40), non détaillés par l’IN.');
  }

  const row = lookup(LIMITS, LIMITS.lists[freq], L);
  const limites: Limites | null =
    typeof row === 'string' ? null : { uve: [row[1]!, row[2]!], uvr: [row[3]!, row[4]!], ubia: [row[5]!, row[6]!], ur1r2: [0.22, row[7]!] };
  if (!limites && krv) alertes.push(incompleteTables(L, freq));

  return {
    input,
    reseau,
    compense: L > 500,
    nc,
    demiPas,
    longueurCalcul,
    puissance,
    kem,
    krv,
    ka: 10,
    kce,
    kca,
    kcr,
    emetteur,
    citEm,
    citRec,
    reception,
    limites,
    cvSjb: jesa ? cvSjbOf(freq, input.jesaMontage) : null,
    alertes,
  };
}

/** The settings of a sheet's identification: null when not yet computable, an error, or the settings with the outside-CIT alert. */
export function um71cbCalc(fields: Record<string, string>): Um71cbResult | null {
  const input = um71cbInput(fields);
  if (!input) return null;
  const result = um71cbSettings(input);
  const v = (key: string) => (fields[key] ?? '').trim();
  if (isSettings(result) && input.elec === 'CC' && v('liaisonSur') === 'CIT' && v('citZone') === '') {
    const outside = LINK_TYPES.map(v).filter((type) => type && !isCit(type));
    if (outside.length) {
      result.alertes.push(
        `CIT de liaison extérieure ${outside.join(', ')} : type hors des planches 38 et 39 de l’IN 00657 annexe B2 (CIT 1000 CD, 1000 CE, 1400 CT1), majoration du KRV non déterminée — indiquer « CIT dans la zone » si elle s'applique.`,
      );
    }
  }
  return result;
}

export const showConnection = (c: Connection) => `${c.de} à ${c.a}`;

// ---------------------------------------------------------------- what the sheet and the editor ask

const field = (fields: Record<string, string>, key: string) => (fields[key] ?? '').trim();
const number = (text: string | undefined) => {
  const n = decimalOf(text);
  return Number.isFinite(n) ? n : undefined;
};

export interface ReadingValues {
  date: string;
  nature: string;
  values: Record<string, string>;
}

/** The UBIAR of the latest calibration reading that has a numeric one. */
export function lastCalibrationUbiar(readings: ReadingValues[] | undefined): number | undefined {
  const calibrations = (readings ?? []).filter((r) => r.nature === 'Étalonnage' && number(r.values?.ubiar) !== undefined);
  calibrations.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  return calibrations.length ? number(calibrations[0].values.ubiar) : undefined;
}

export interface Bounds {
  min?: number;
  max?: number;
}

const entered = (fields: Record<string, string>, prefix: string, key: string): Bounds | null => {
  const min = number(fields[`${prefix}${key}_mini`]);
  const max = number(fields[`${prefix}${key}_maxi`]);
  return min === undefined && max === undefined ? null : { min, max };
};
const fromRange = (range: Range): Bounds => ({ min: range[0], max: range[1] });

/** ±20 % of the latest calibration UBIAR, or nothing. */
export function ubiarBounds(readings: ReadingValues[] | undefined): Bounds {
  const u = lastCalibrationUbiar(readings);
  return u === undefined ? {} : { min: Math.round(u * 80) / 100, max: Math.round(u * 120) / 100 };
}

/** The limits of a measured quantity for a reading of that nature (or for the calibration when none is given). */
export function measureLimits(key: string, fields: Record<string, string>, readings: ReadingValues[] | undefined, nature?: string): Bounds {
  const calc = um71cbCalc(fields);
  const settings = isSettings(calc) ? calc : null;
  if (key === 'ubia' && settings?.reception.kind === 'Récepteur') return {};
  if (nature && nature !== 'Étalonnage') {
    const limits = entered(fields, 'li_', key);
    if (limits) return limits;
  }
  if (key === 'ubiar' && settings?.cvSjb) return ubiarBounds(readings);
  if (settings) {
    const computed: Record<string, Range | undefined> = {
      ...(settings.limites ?? {}),
      ...(settings.cvSjb ? { ir: settings.cvSjb.irec, ubiae: settings.cvSjb.ubiae, urel: settings.cvSjb.urel } : {}),
    };
    const range = computed[key];
    if (range) return fromRange(range);
  }
  return entered(fields, 'et_', key) ?? {};
}

const ALWAYS_MEASURED = new Set(['ube', 'ibe', 'uem', 'uve', 'uvr', 'ubr', 'ibr', 'ur1r2']);
const CV_SJB_MEASURED = new Set(['uber', 'iber', 'ir', 'ubiae', 'ubiar', 'urel']);

/** Whether the quantity is read on this circuit. */
export function measureApplies(key: string, fields: Record<string, string>): boolean {
  if (ALWAYS_MEASURED.has(key)) return true;
  const calc = um71cbCalc(fields);
  const settings = isSettings(calc) ? calc : null;
  if (key === 'ubia') return !settings || settings.reception.kind === 'BRB';
  return CV_SJB_MEASURED.has(key) && !!settings?.cvSjb;
}

const DC = '1500 V continu';
const ON_JES = 'Émission et réception sur JES';
const RECEPTION_ON_JOINT = 'Réception sur joint isolant';

/** Why a field does not apply to this circuit, or nothing. */
export function notApplicableReason(key: string, fields: Record<string, string>): string | undefined {
  const dc = field(fields, 'electrification') === DC;
  const montage = field(fields, 'montage');
  switch (key) {
    case 'cit':
      if (dc && montage === ON_JES) return 'Sans objet : CdV sans extrémité sur joint isolant';
      return dc ? undefined : 'Sans objet en 25 kV ou voie non électrifiée';
    case 'citZone':
      return dc ? undefined : 'IN 00657 annexe B2, planches 38 et 39 : lignes électrifiées en 1500 V';
    case 'jesa':
      return montage === RECEPTION_ON_JOINT
        ? 'Pas de JESA en réception sur joint isolant : le JESA complète une réception sur boucle dans un JES (IN 00657 annexe B1 § 5.2.2)'
        : undefined;
    case 'jesaMontage': {
      const jesa = field(fields, 'jesa');
      return montage === RECEPTION_ON_JOINT || jesa === '' || jesa === 'Sans JESA' ? 'Sans JESA' : undefined;
    }
    case 'piDistance':
      if (field(fields, 'pi') !== 'avec PI') return 'Sans PI';
      return field(fields, 'frequence') === '1700' ? '1 700 Hz : majoration de 3 quelle que soit la position de la PI (IN 00657 annexe C2, planche 31)' : undefined;
    default:
      return undefined;
  }
}

const CALCULATION_FIELDS = new Set([
  'frequence', 'electrification', 'montage', 'cit', 'longueur', 'cableEm', 'cableRec', 'jesa', 'jesaMontage', 'piDistance', 'shunt', 'ligneDe',
  'ligneA', 'pi', 'centreEm', 'centreRec', 'typeRail', 'kmEm', 'kmRec', 'isolement', 'emetteurType', 'emetteurMes', 'recepteurType', 'recepteurMes',
]);

/** A field that does not apply, or takes no part in the calculation. */
export function fieldOutsideCalc(key: string, fields: Record<string, string>): boolean {
  return notApplicableReason(key, fields) !== undefined || !CALCULATION_FIELDS.has(key);
}

/** The equipment of the circuit, in their order on the sheet. */
export const UM71CB_EQUIPMENT: readonly { key: string; label: string }[] = [
  { key: 'emetteur', label: 'Émetteur' },
  { key: 'tadEm', label: 'TAd' },
  { key: 'svaEm', label: 'SVa' },
  { key: 'baEm', label: 'BA' },
  { key: 'citEm', label: 'Terminaison sur JI : CIT' },
  { key: 'bia', label: 'BIA' },
  { key: 'baJi', label: 'Terminaison sur JI : BA' },
  { key: 'svaRec', label: 'SVa (réception)' },
  { key: 'tadJi', label: 'Terminaison sur JI : TAd' },
  { key: 'brb', label: 'BRB' },
  { key: 'recepteur', label: 'Récepteur' },
  { key: 'citRec', label: 'Terminaison sur JI : CIT (réception)' },
];

export const CV_SJB_EQUIPMENT: readonly { key: string; label: string }[] = [
  { key: 'sjbBia', label: 'BIA' },
  { key: 'sjbBer', label: 'BER' },
  { key: 'sjbShr', label: 'ShR' },
  { key: 'sjbTad', label: 'TAd' },
  { key: 'sjbRk', label: 'RK' },
];

/** The equipment keys the circuit does not have; none when the settings fail. */
export function absentEquipment(fields: Record<string, string>): Set<string> {
  const calc = um71cbCalc(fields);
  if (!isSettings(calc)) return new Set();
  const { montage } = calc.input;
  const absent = montage === 'EmJI' ? ['tadEm', 'svaEm', 'baEm'] : ['citEm'];
  if (montage === 'RecJI') absent.push('bia', 'brb', ...(calc.reseau === 'CA' ? ['citRec'] : []));
  else absent.push('baJi', 'tadJi', 'citRec');
  if (!calc.cvSjb) absent.push(...CV_SJB_EQUIPMENT.map((e) => e.key));
  return new Set(absent);
}

export interface MeasuredQuantity {
  key: string;
  label: string;
  unit: string;
  group?: string;
}

const quantity = (key: string, label: string, unit: string, group?: string): MeasuredQuantity => ({ key, label, unit, ...(group ? { group } : {}) });

/** The quantities of the calibration readings. */
export const CALIBRATION_QUANTITIES: readonly MeasuredQuantity[] = [
  quantity('ube', 'UBE', 'V=', 'Émission'),
  quantity('ibe', 'IBE', 'mA=', 'Émission'),
  quantity('uem', 'UEM', 'V~', 'Émission'),
  quantity('uve', 'UVE', 'V~', 'Émission'),
  quantity('uvr', 'UVR', 'V~', 'Réception'),
  quantity('ubia', 'UBIA', 'V~', 'Réception'),
  quantity('ubr', 'UBR', 'V=', 'Réception'),
  quantity('ibr', 'IBR', 'mA=', 'Réception'),
  quantity('ur1r2', 'UR1R2', 'V~', 'Réception'),
  quantity('uber', 'UBER', 'V=', 'CV-SJB'),
  quantity('iber', 'IBER', 'mA=', 'CV-SJB'),
  quantity('ir', 'IRec', 'mA~', 'CV-SJB'),
  quantity('ubiae', 'UBIAE ou UTAd', 'V~', 'CV-SJB'),
  quantity('ubiar', 'UBIAR', 'V~', 'CV-SJB'),
  quantity('urel', 'URel', 'V', 'CV-SJB'),
];

/** The quantities whose limits the sheet sets for the other readings. */
export const LIMIT_QUANTITIES: readonly MeasuredQuantity[] = [quantity('ibe', 'IBE', 'mA='), quantity('ur1r2', 'UR1R2', 'V~'), quantity('ibr', 'IBR', 'mA='), quantity('ir', 'IR', 'mA~')];

/** The quantities of the maintenance readings. */
export const MAINTENANCE_QUANTITIES: readonly MeasuredQuantity[] = [
  ...['ibe', 'ube', 'uem', 'ibr', 'ubr'].map((key) => CALIBRATION_QUANTITIES.find((q) => q.key === key)!),
  quantity('uber', 'UBER', 'V='),
  quantity('iber', 'IBER', 'mA='),
];

export const UM71CB_TYPE = 'cdv-um71-cb';

interface DefaultsSheet {
  typeId: string;
  ligne?: string;
  identification?: Record<string, string>;
}

/** A UM 71 CB sheet with its switches shown and its line ends split from the line when they are blank. */
export function um71cbDefaults<S extends DefaultsSheet>(sheet: S): S {
  if (sheet.typeId !== UM71CB_TYPE) return sheet;
  const identification = { ...(sheet.identification ?? {}) };
  identification.traceMontage ??= '1';
  identification.repereLiaisons ??= '1';
  const line = sheet.ligne ?? '';
  if (!field(identification, 'ligneDe') && !field(identification, 'ligneA') && line.trim()) {
    const at = line.indexOf(' à ');
    identification.ligneDe = at < 0 ? line : line.slice(0, at);
    identification.ligneA = at < 0 ? '' : line.slice(at + 3);
  }
  return { ...sheet, identification };
}
