// The voltmeter method on a floating battery: the voltmeter's resistance,
// the insulation of each pole from three readings, the verdict against an
// acceptance criterion, and the texts the insulation tools show of it.

import {
  CA5003_OHMS_PER_VOLT,
  CABLE_IN_SERVICE_MOHM_KM,
  CABLE_NEW_MOHM_KM,
  dcCalibres,
  DMM_OHMS,
  findCriterion,
  findVoltmeterKind,
  insulationCriteria,
  isAnalogKind,
  MAX_METER_OHMS,
  MIN_SENSITIVITY_OHMS_PER_VOLT,
} from './insulationData';
import { formatMegohms, formatNumber, formatOhms, parseDecimal } from './numbers';
import { overlayTexts, readStoredObject } from './storage';

const positive = (value: number | undefined): value is number => value !== undefined && value > 0;

/** The meter's own settings: calibre in V, sensitivity in Ω/V, resistance entered in Ω. */
export type MeterSettings = { calibre?: number; sensitivity?: number; custom?: number };

/** The internal resistance Rv a kind of voltmeter implies; none outside its conditions. */
export function voltmeterResistance(kind: string, settings: MeterSettings): number | undefined {
  switch (kind) {
    case 'ca5003':
      return positive(settings.calibre) ? CA5003_OHMS_PER_VOLT * settings.calibre : undefined;
    case 'analog':
      return positive(settings.sensitivity) && positive(settings.calibre) ? settings.sensitivity * settings.calibre : undefined;
    case 'dmm':
      return DMM_OHMS;
    case 'custom':
      return positive(settings.custom) ? settings.custom : undefined;
    default:
      return undefined;
  }
}

export type VoltmeterWarning = { level: 'forbidden' | 'warn'; text: string };

export function voltmeterWarning(kind: string, sensitivity: number | undefined, rv: number | undefined): VoltmeterWarning | undefined {
  if (kind === 'analog' && sensitivity !== undefined && sensitivity < MIN_SENSITIVITY_OHMS_PER_VOLT)
    return {
      level: 'forbidden',
      text: `Voltmètre interdit : sensibilité inférieure à ${formatNumber(MIN_SENSITIVITY_OHMS_PER_VOLT)} Ω/V.`,
    };
  if (kind === 'dmm')
    return {
      level: 'warn',
      text: 'Multimètre numérique à éviter : les appareils à haute impédance (FLUKE 187, 189, 287) sont interdits, le résultat est erroné.',
    };
  if (kind === 'custom' && rv !== undefined && rv > MAX_METER_OHMS)
    return { level: 'forbidden', text: 'Impédance supérieure à 10 MΩ : résultat erroné, appareil interdit pour cette méthode.' };
  return undefined;
}

/** The first calibre at least U; none for U ≤ 0 or above the last calibre. */
export function advisedCalibre(u: number | undefined): number | undefined {
  if (!positive(u)) return undefined;
  return dcCalibres.find((calibre) => calibre >= u);
}

export type CriterionThreshold = { threshold?: number; detail: string };

/** A criterion's threshold in ohms and its explanation; the custom one from its typed MΩ. */
export function criterionThreshold(criterionId: string, thresholdMohms: string): CriterionThreshold {
  const criterion = findCriterion(criterionId);
  if (criterion?.ohms !== undefined) return { threshold: criterion.ohms, detail: criterion.rule };
  const typed = parseDecimal(thresholdMohms);
  if (positive(typed)) return { threshold: typed * 1_000_000, detail: 'Seuil saisi manuellement.' };
  return { detail: 'Saisir le seuil en MΩ.' };
}

export type Verdict = 'incomplete' | 'invalid' | 'good' | 'fault';
export type FaultyPole = 'none' | 'plus' | 'minus' | 'both';

export type InsulationResult = {
  verdict: Verdict;
  rv?: number;
  global?: number;
  /** Absent on a fault when the readings cannot tell it (the other pole is at earth). */
  plus?: number;
  minus?: number;
  ohmsPerVolt?: number;
  pole: FaultyPole;
  notes: string[];
};

export type InsulationReadings = {
  u?: number;
  pPlus?: number;
  pMinus?: number;
  rv?: number;
  threshold?: number;
  /** Only for the analog kinds. */
  calibre?: number;
};

export const NOTE_CRITERION = 'Compléter le critère d’acceptation pour conclure.';
export const NOTE_U_POSITIVE = 'La tension totale U doit être positive.';
export const NOTE_PLUS_NEGATIVE =
  'U+T négative : la polarité + doit être positive par rapport à la terre. Possible mélange avec une autre batterie.';
export const NOTE_MINUS_NEGATIVE = 'Saisir U−T en valeur absolue.';
export const NOTE_BOTH_ZERO = 'U+T et U−T sont nuls : vérifier le raccordement à la terre (résistance de sécurité 5 kΩ).';
export const NOTE_INCOHERENT = 'U+T + U−T dépasse U de plus de 2 % : refaire les mesures, elles ne sont pas cohérentes.';
export const NOTE_IMPRECISE = 'U+T + U−T est très proche de U : résultat peu précis, l’isolement réel peut être plus faible que calculé.';

const AT_EARTH: Record<'plus' | 'minus' | 'both', string> = {
  plus: 'le pôle + est',
  minus: 'le pôle − est',
  both: 'les deux pôles sont',
};

export function atEarthNote(pole: 'plus' | 'minus' | 'both'): string {
  return `U+T + U−T ≈ U : ${AT_EARTH[pole]} à la terre (isolement nul). Vérifier les branchements et refaire les trois mesures ; si cela se confirme, rechercher le défaut.`;
}

export function overCalibreNote(calibre: number): string {
  return `Une lecture dépasse le calibre ${formatNumber(calibre)} V : U, U+T et U−T se mesurent au même calibre, passer au calibre supérieur et refaire les trois mesures.`;
}

/** Insulation from U, U+T and U−T read through a voltmeter of resistance Rv. */
export function voltmeterInsulation({ u, pPlus, pMinus, rv, threshold, calibre }: InsulationReadings): InsulationResult {
  const stop = (verdict: Verdict, notes: string[]): InsulationResult => ({ verdict, rv, pole: 'none', notes });
  if (u === undefined || pPlus === undefined || pMinus === undefined || rv === undefined) return stop('incomplete', []);
  if (threshold === undefined) return stop('incomplete', [NOTE_CRITERION]);
  if (u <= 0) return stop('invalid', [NOTE_U_POSITIVE]);
  if (pPlus < 0) return stop('invalid', [NOTE_PLUS_NEGATIVE]);
  if (pMinus < 0) return stop('invalid', [NOTE_MINUS_NEGATIVE]);
  if (pPlus + pMinus === 0) return stop('invalid', [NOTE_BOTH_ZERO]);

  const notes: string[] = [];
  if (calibre !== undefined && (u > calibre || pPlus > calibre || pMinus > calibre)) notes.push(overCalibreNote(calibre));

  const d = u - pPlus - pMinus;
  if (d < -0.02 * u) return stop('invalid', [...notes, NOTE_INCOHERENT]);
  if (d <= 0) {
    // D = U·R+·R− / S vanishes when a pole is at earth. R+ = Rv·D / U−T is
    // then zero wherever U−T is not, and R− likewise over U+T; a pole whose
    // partner reads zero cannot be told.
    const plus = pMinus > 0 ? 0 : undefined;
    const minus = pPlus > 0 ? 0 : undefined;
    const pole = plus === 0 && minus === 0 ? 'both' : plus === 0 ? 'plus' : 'minus';
    return { verdict: 'fault', rv, global: 0, plus, minus, ohmsPerVolt: 0, pole, notes: [...notes, atEarthNote(pole)] };
  }

  const plus = pMinus === 0 ? Infinity : (rv * d) / pMinus;
  const minus = pPlus === 0 ? Infinity : (rv * d) / pPlus;
  const global = (rv * d) / (pPlus + pMinus);
  const plusLow = plus < threshold;
  const minusLow = minus < threshold;
  const pole: FaultyPole = plusLow && minusLow ? 'both' : plusLow ? 'plus' : minusLow ? 'minus' : 'none';
  if (d < 0.03 * u) notes.push(NOTE_IMPRECISE);
  return { verdict: global >= threshold ? 'good' : 'fault', rv, global, plus, minus, ohmsPerVolt: global / u, pole, notes };
}

const FAULT_TEXTS: Record<FaultyPole, string> = {
  both: 'Les deux pôles fuient vers la terre.',
  plus: 'Fuite côté pôle + : R+ est sous le seuil.',
  minus: 'Fuite côté pôle − : R− est sous le seuil.',
  none: 'L’isolement global est sous le seuil (fuites réparties sur les deux pôles).',
};

/** The title and text shown for a result; an invalid one shows its first note. */
export function verdictText(result: InsulationResult): { title: string; text: string } {
  switch (result.verdict) {
    case 'incomplete':
      return { title: 'En attente des mesures', text: 'Renseignez U, U+T et U−T pour obtenir l’isolement.' };
    case 'invalid':
      return { title: 'Mesures à vérifier', text: result.notes[0] ?? 'Les valeurs saisies ne permettent pas de calculer.' };
    case 'good':
      return { title: `Isolement bon · ${formatOhms(result.global)}`, text: 'Aucun pôle ne descend sous le seuil d’acceptation.' };
    case 'fault':
      return { title: `Défaut d’isolement · ${formatOhms(result.global)}`, text: FAULT_TEXTS[result.pole] };
  }
}

// The gauge: a half-dial on a logarithmic scale from 10 kΩ to 500 MΩ.
const GAUGE_LOW = 4;
const GAUGE_HIGH = Math.log10(500_000_000);

export const gaugeTicks: readonly { ohms: number; label: string }[] = [
  { ohms: 1e4, label: '10 kΩ' },
  { ohms: 1e5, label: '100 kΩ' },
  { ohms: 1e6, label: '1 MΩ' },
  { ohms: 1e7, label: '10 MΩ' },
  { ohms: 1e8, label: '100 MΩ' },
  { ohms: 5e8, label: '500 MΩ' },
];

/** The angle in degrees, −90 (left) to +90 (right), of a value on the gauge; −90 without a value. */
export function gaugeAngle(value: number | undefined): number {
  if (value === undefined || Number.isNaN(value)) return -90;
  const position = Math.min(Math.max(Math.log10(Math.max(value, 1)), GAUGE_LOW), GAUGE_HIGH);
  return -90 + ((position - GAUGE_LOW) / (GAUGE_HIGH - GAUGE_LOW)) * 180;
}

export type GaugeState = 'good' | 'bad' | 'idle';

/** Idle without a value; a pole at earth (0 Ω) is bad like any value below the threshold. */
export function gaugeState(value: number | undefined, threshold: number): GaugeState {
  if (value === undefined || Number.isNaN(value) || value < 0) return 'idle';
  return value >= threshold ? 'good' : 'bad';
}

export type CableLine = { text: string; limit: number; conforme: boolean };

/** The megohmmeter check of a cable: the new and in-service limits over its length; none without both values. */
export function cableCheck(readingMohms: string, lengthKm: string): CableLine[] | undefined {
  const reading = parseDecimal(readingMohms);
  const length = parseDecimal(lengthKm);
  if (!positive(reading) || !positive(length)) return undefined;
  const line = (name: string, perKm: number): CableLine => {
    const limit = perKm / length;
    return {
      text: `${name} · ${formatNumber(perKm)} MΩ·km ÷ ${formatNumber(length)} km = ${formatNumber(limit)} MΩ`,
      limit,
      conforme: reading >= limit,
    };
  };
  return [line('Câble neuf', CABLE_NEW_MOHM_KM), line('Câble en service', CABLE_IN_SERVICE_MOHM_KM)];
}

// The calculator's inputs, kept as typed.
export type InsulationInputs = {
  meter: string;
  calibre: string;
  sensitivity: string;
  customKohms: string;
  u: string;
  pPlus: string;
  pMinus: string;
  criterion: string;
  thresholdMohms: string;
  cableReading: string;
  cableKm: string;
};

export const INSULATION_STORAGE_KEY = 'cvs.tools.insulation';

export const defaultInsulationInputs: InsulationInputs = {
  meter: 'ca5003',
  calibre: '30',
  sensitivity: '20',
  customKohms: '',
  u: '',
  pPlus: '',
  pMinus: '',
  criterion: 'service-int',
  thresholdMohms: '1',
  cableReading: '',
  cableKm: '',
};

/** The stored inputs laid over the defaults; a criterion no longer in the table falls back to the default. */
export function storedInsulationInputs(): InsulationInputs {
  const inputs = overlayTexts(defaultInsulationInputs, readStoredObject(INSULATION_STORAGE_KEY));
  if (!findCriterion(inputs.criterion)) inputs.criterion = defaultInsulationInputs.criterion;
  return inputs;
}

/** The meter settings of typed texts: sensitivity typed in kΩ/V, resistance in kΩ. */
export function meterSettings(calibre: string, sensitivityKohms: string, customKohms: string): MeterSettings {
  const sensitivity = parseDecimal(sensitivityKohms);
  const custom = parseDecimal(customKohms);
  return {
    calibre: parseDecimal(calibre),
    sensitivity: sensitivity === undefined ? undefined : sensitivity * 1000,
    custom: custom === undefined ? undefined : custom * 1000,
  };
}

export type InsulationOutcome = {
  settings: MeterSettings;
  rv?: number;
  calibre?: number;
  threshold?: number;
  criterionDetail: string;
  warning?: VoltmeterWarning;
  /** The calculation's result, the voltmeter warning put in front of its notes. */
  result: InsulationResult;
  title: string;
  text: string;
};

/** Everything the calculator shows of its inputs. */
export function insulationOutcome(inputs: InsulationInputs): InsulationOutcome {
  const settings = meterSettings(inputs.calibre, inputs.sensitivity, inputs.customKohms);
  const rv = voltmeterResistance(inputs.meter, settings);
  const calibre = isAnalogKind(inputs.meter) ? settings.calibre : undefined;
  const { threshold, detail } = criterionThreshold(inputs.criterion, inputs.thresholdMohms);
  const minus = parseDecimal(inputs.pMinus);
  const calculated = voltmeterInsulation({
    u: parseDecimal(inputs.u),
    pPlus: parseDecimal(inputs.pPlus),
    pMinus: minus === undefined ? undefined : Math.abs(minus),
    rv,
    threshold,
    calibre,
  });
  const warning = voltmeterWarning(inputs.meter, settings.sensitivity, rv);
  const result = warning ? { ...calculated, notes: [warning.text, ...calculated.notes] } : calculated;
  return { settings, rv, calibre, threshold, criterionDetail: detail, warning, result, ...verdictText(result) };
}

/** What the method walkthrough shows of the result: its first note, else the verdict text. */
export function walkthroughOutcome(outcome: InsulationOutcome): { verdict: Verdict; title: string; text: string } {
  return { verdict: outcome.result.verdict, title: outcome.title, text: outcome.result.notes[0] ?? outcome.text };
}

export function canCopyResult(result: InsulationResult): boolean {
  return result.verdict === 'good' || result.verdict === 'fault';
}

/** The six lines copied to the clipboard. */
export function insulationReport(inputs: InsulationInputs, outcome: InsulationOutcome): string {
  const kind = findVoltmeterKind(inputs.meter);
  const criterion = findCriterion(inputs.criterion) ?? insulationCriteria[0];
  const { result } = outcome;
  const calibre = isAnalogKind(inputs.meter) ? ` (calibre ${inputs.calibre} V)` : '';
  return [
    'Calcul d’isolement — méthode du voltmètre',
    `Appareil : ${kind?.label ?? inputs.meter}${calibre} · Rv = ${formatOhms(outcome.rv)}`,
    `U = ${inputs.u} V · U+T = ${inputs.pPlus} V · U−T = ${inputs.pMinus} V`,
    `Riso = ${formatOhms(result.global)} · R+ = ${formatOhms(result.plus)} · R− = ${formatOhms(result.minus)}`,
    `Critère : ${criterion.group} · ${criterion.label} (> ${formatMegohms(outcome.threshold)})`,
    `Verdict : ${outcome.title}`,
  ].join('\n');
}
