// The settings of a UM 71 CB track circuit, computed from its sheet's
// identification fields: compensation, emitter power and level (KEM) with the
// emitter's connections, the CIT ratios, the reception side's fixed
// connections and the CV-SJB settings when a JESA is fitted.
//
// The receiver level (KRV), the receiver's terminal connections and the
// calibration limits come from length tables of IN 00657 annexe B2 that this
// build does not carry: they stay null, and the sheet leaves their cells to
// be filled by hand.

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

export interface Um71cbSettings {
  input: Um71cbInput;
  reseau: Network;
  compense: boolean;
  nc: number;
  demiPas: number | null;
  longueurCalcul: number | null;
  puissance: 'FP' | 'fP';
  kem: { base: number; majoration: number; total: number };
  /** Not carried by this build (see above). */
  krv: null;
  ka: 10;
  kce: number | null;
  kca: number | null;
  kcr: number | null;
  emetteur: { liaisons: Connection[]; puissance: Connection[]; sortie: Connection[] };
  citEm: { liaisonsKce: Connection[]; condo: Connection | null; liaisonsKca: Connection[] } | null;
  citRec: { condo: Connection; liaisons: Connection[] } | null;
  reception: { kind: 'Récepteur' | 'BRB'; branchement: Connection[]; recepteur: Connection };
  /** Not carried by this build (see above). */
  limites: null;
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

  let kcr: number | null = null;
  let citRec: Um71cbSettings['citRec'] = null;
  let reception: Um71cbSettings['reception'];
  if (input.montage === 'RecJI') {
    reception = { kind: 'Récepteur', branchement: [conn('8', 'V2'), conn('9', 'V3'), conn('R1', 'R2')], recepteur: conn('C', 'C2') };
    if (reseau !== 'CA') {
      kcr = KCR[reseau][freq];
      if (reseau === 'CIT1400') citRec = { condo: code(RECEPTION_CIT[freq][0]), liaisons: [code(RECEPTION_CIT[freq][1])] };
      else alertes.push('CIT-1000 CD : branchements de la CIT à réaliser pour le KCR indiqué (repérage IN 00657 annexe B2, planche 40), non détaillés par l’IN.');
    }
  } else {
    reception = { kind: 'BRB', branchement: [conn('S1', 'R1'), conn('S2', 'R2')], recepteur: conn('C', 'C2') };
  }

  return {
    input,
    reseau,
    compense: L > 500,
    nc,
    demiPas,
    longueurCalcul,
    puissance,
    kem,
    krv: null,
    ka: 10,
    kce,
    kca,
    kcr,
    emetteur,
    citEm,
    citRec,
    reception,
    limites: null,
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
