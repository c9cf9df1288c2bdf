// The voltmeter method step by step: the five steps on either network, the
// CA 5003 S's knob positions and needle, and the warnings of a step.

export type WalkNetwork = 'P' | 'L';
export type LeadPoint = 'plus' | 'minus' | 'socket';

export type WalkStep = {
  code: string;
  title: string;
  /** The reading taken at this step: 0 for U, 1 for U+T, 2 for U−T; none on the detector steps. */
  reading?: 0 | 1 | 2;
  red?: LeadPoint;
  black?: LeadPoint;
  text: (network: WalkNetwork) => string;
};

export function plusStrip(network: WalkNetwork): string {
  return network === 'P' ? 'bornier S (24 P+)' : 'bornier X (24 L+)';
}

export function minusBar(network: WalkNetwork): string {
  return network === 'P' ? 'barre des moins P−' : 'barre des moins L−';
}

export const walkthroughSteps: readonly WalkStep[] = [
  {
    code: 'DDI arrêt',
    title: 'Couper le DDI',
    text: () =>
      'Avant toute mesure d’isolement, basculer le détecteur de défaut d’isolement (ME.DET.T24) sur ARRÊT : en service, il fausserait la mesure.',
  },
  {
    code: 'U',
    title: 'Tension de la batterie',
    reading: 0,
    red: 'plus',
    black: 'minus',
    text: (network) => `Au bas du châssis N.S1 : cordon rouge (V) sur le ${plusStrip(network)}, cordon noir (COM) sur la ${minusBar(network)}.`,
  },
  {
    code: 'U+T',
    title: 'Polarité + / terre',
    reading: 1,
    red: 'plus',
    black: 'socket',
    text: (network) =>
      `Cordon rouge sur le ${plusStrip(network)}, cordon noir dans la douille 5 kΩ de la boîte de résistances, dont la douille 0 est reliée à la terre. La lecture doit être positive.`,
  },
  {
    code: 'U−T',
    title: 'Polarité − / terre',
    reading: 2,
    red: 'socket',
    black: 'minus',
    text: (network) =>
      `Cordon noir sur la ${minusBar(network)}, cordon rouge dans la douille 5 kΩ : la tension est négative par rapport à la terre, on la lit en valeur absolue.`,
  },
  {
    code: 'DDI marche',
    title: 'Remettre le DDI en service',
    text: () => 'Mesure terminée : débrancher les cordons, remettre le DDI sur MARCHE et vérifier que les voyants NORMAL sont allumés.',
  },
];

/** The DC positions of the calibre knob, in degrees. */
export const knobPositions: readonly { calibre: number; angle: number }[] = [
  { calibre: 1000, angle: -24 },
  { calibre: 300, angle: -40 },
  { calibre: 100, angle: -56 },
  { calibre: 30, angle: -72 },
  { calibre: 10, angle: -88 },
  { calibre: 3, angle: -104 },
  { calibre: 1, angle: -120 },
];

/** The AC positions and the ohm position, drawn but never selected. */
export const knobOtherPositions: readonly { label: string; angle: number }[] = [
  { label: '1000', angle: 24 },
  { label: '300', angle: 40 },
  { label: '100', angle: 56 },
  { label: '30', angle: 72 },
  { label: '10', angle: 88 },
  { label: 'Ω', angle: 120 },
];

export function knobAngle(calibre: number | undefined): number {
  return knobPositions.find((position) => position.calibre === calibre)?.angle ?? -72;
}

export type Needle = { angle: number; overRange: boolean };

/** The needle for a reading on a calibre: its absolute value over the calibre, over 64 degrees centred on the vertical. */
export function needle(reading: number | undefined, calibre: number | undefined): Needle {
  if (reading === undefined || calibre === undefined || !(calibre > 0)) return { angle: -32, overRange: false };
  const magnitude = Math.abs(reading);
  const fraction = Math.min(Math.max(magnitude / calibre, 0), 1);
  return { angle: -32 + fraction * 64, overRange: magnitude > calibre };
}

/** The scale read on the dial: 0–30 on the 3, 30 and 300 V calibres, else 0–100. */
export function scaleRead(calibre: number | undefined): '30' | '100' {
  return calibre === 3 || calibre === 30 || calibre === 300 ? '30' : '100';
}

export const WARNING_OVER_RANGE = 'Lecture au-delà du calibre : passer au calibre supérieur et refaire les trois mesures.';
export const WARNING_PLUS_NEGATIVE = 'U+T négative : possible mélange avec une autre batterie.';

/** The warnings of a step (0 to 4) for its reading. */
export function stepWarnings(step: number, reading: number | undefined, calibre: number | undefined): string[] {
  const warnings: string[] = [];
  if (needle(reading, calibre).overRange) warnings.push(WARNING_OVER_RANGE);
  if (step === 2 && reading !== undefined && reading < 0) warnings.push(WARNING_PLUS_NEGATIVE);
  return warnings;
}

/** The animation's period between steps, in milliseconds. */
export const WALK_STEP_MS = 4200;
