// The broken-rail trainer: its settings, example cuts, the receiver's V diagram and how a reading is judged.

export type Mounting = 'cit' | 'tv' | 'vne';
export type Electrification = '25kV' | '1500V';
export type Outcome = 'concluant' | 'non concluant';
export type Settings = { mounting: Mounting; electrification: Electrification; outcome: Outcome };
export type Relay = 'haut' | 'bas';
export type Cut = { id: number; label: string; where: string; u1: number; u2: number; relay: Relay; shuntTest: boolean };
export type Zone = 'zone1' | 'zone2' | 'zone3' | 'excitation';

export const TITLE = 'Détection du rail cassé — N.S1-RUTA';
export const DEFAULT_SETTINGS: Settings = { mounting: 'cit', electrification: '25kV', outcome: 'concluant' };
export const MOUNTINGS: ReadonlyArray<readonly [Mounting, string]> = [
  ['cit', 'Avec CIT'],
  ['tv', 'Sans CIT (TV)'],
  ['vne', 'Voie non électrifiée'],
];
export const ELECTRIFICATIONS: ReadonlyArray<readonly [Electrification, string]> = [
  ['25kV', '25 kV'],
  ['1500V', '1 500 V'],
];
export const OUTCOMES: ReadonlyArray<readonly [Outcome, string]> = [
  ['concluant', 'Essai concluant'],
  ['non concluant', 'Essai non concluant'],
];
export const MOUNTING_DESCRIPTIONS: Record<Mounting, string> = {
  cit: 'Voie électrifiée, CdV équipé de CIT : 4 débranchements successifs.',
  tv: 'Voie électrifiée, CdV équipé de TV (montage monorail) : une liaison à la voie.',
  vne: 'CdV birail sur voie non électrifiée : une liaison à la voie.',
};
export const ZONE_LABELS: Record<Zone, string> = { zone1: 'Zone 1', zone2: 'Zone 2', zone3: 'Zone 3', excitation: 'Excitation' };

type CutRow = Omit<Cut, 'shuntTest' | 'relay' | 'u1' | 'u2'> & { concluant: [number, number]; nonConcluant?: [number, number] };
const CIT_CUTS: CutRow[] = [
  { id: 1, label: 'Débranchement 1', where: 'CIT réception — connexion file 1 (+)', concluant: [22, 21] },
  { id: 2, label: 'Débranchement 2', where: 'CIT réception — connexion file 2 (−)', concluant: [23, 19.5] },
  { id: 3, label: 'Débranchement 3', where: 'CIT émission — connexion file 1 (+)', concluant: [39, 30], nonConcluant: [36, 47.5] },
  { id: 4, label: 'Débranchement 4', where: 'CIT émission — connexion file 2 (−)', concluant: [37.5, 32] },
];
const SINGLE_CUT: CutRow[] = [{ id: 1, label: 'Discontinuité', where: 'Une liaison à la voie, à la boîte de desserte', concluant: [30, 27], nonConcluant: [36, 47.5] }];

/** The example cuts of a setting: a cut that differs in the inconclusive example keeps the relay up and asks for the shunt test. */
export function cutsOf({ mounting, outcome }: Settings): Cut[] {
  return (mounting === 'cit' ? CIT_CUTS : SINGLE_CUT).map(({ concluant, nonConcluant, ...cut }) => {
    const failing = outcome === 'non concluant' && nonConcluant !== undefined;
    const [u1, u2] = failing ? nonConcluant : concluant;
    return { ...cut, u1, u2, relay: failing ? 'haut' : 'bas', shuntTest: failing };
  });
}

export const FREE_TRACK = { u1: 22, u2: 46 };

export const excitationThreshold = (u1: number) => 16 + (u1 - 5.5) * 0.991;
export const releaseThreshold = (u1: number) => 13.3 + (u1 - 4) * 0.977;
export const zone1Line = (u1: number) => 18 + (u1 - 5.5) * 1.01;
export const zone3Line = (u1: number) => 12 + (u1 - 4) * 0.982;

export function zoneOf(u1: number, u2: number): Zone {
  if (u1 < 4 || u2 <= zone3Line(u1)) return 'zone3';
  if (u1 >= 5.5 && u2 > zone1Line(u1)) return 'excitation';
  if (u1 >= 5.5 && u2 > excitationThreshold(u1)) return 'zone1';
  return 'zone2';
}

/** The test is invalid when any cut leaves the relay up or reads outside zone 3, whatever the progress. */
export const isValid = (cuts: Cut[]) => cuts.every((cut) => cut.relay === 'bas' && zoneOf(cut.u1, cut.u2) === 'zone3');

export type Step = { kind: 'checks' | 'bridging' | 'free' | 'validation'; title: string } | { kind: 'cut'; title: string; cut: Cut };

export function stepsOf(settings: Settings): Step[] {
  return [
    { kind: 'checks', title: 'Vérifications préalables' },
    ...(settings.mounting === 'vne' ? [] : [{ kind: 'bridging', title: 'Pontage des liaisons isolées' } as const]),
    { kind: 'free', title: 'Relevé à voie libre' },
    ...cutsOf(settings).map((cut) => ({ kind: 'cut', title: cut.label, cut }) as const),
    { kind: 'validation', title: 'Validation' },
  ];
}

export type Reading = { key: string; name: string; label: string; u1: number; u2: number; relay: Relay; zone: Zone; correct: boolean; free: boolean };

/** The readings plotted up to a step: the free-track reading once reached, then every cut reached so far. */
export function readingsUpTo(steps: Step[], current: number, mounting: Mounting): Reading[] {
  const readings: Reading[] = [];
  steps.slice(0, current + 1).forEach((step) => {
    if (step.kind === 'free') {
      const zone = zoneOf(FREE_TRACK.u1, FREE_TRACK.u2);
      readings.push({ key: 'VL', name: 'Voie libre', label: 'VL', ...FREE_TRACK, relay: 'haut', zone, correct: zone === 'excitation', free: true });
    } else if (step.kind === 'cut') {
      const { cut } = step;
      const zone = zoneOf(cut.u1, cut.u2);
      const cit = mounting === 'cit';
      readings.push({ key: `cut-${cut.id}`, name: cit ? `Déb. ${cut.id}` : 'Rail cassé', label: cit ? String(cut.id) : 'RC', u1: cut.u1, u2: cut.u2, relay: cut.relay, zone, correct: zone === 'zone3' && cut.relay === 'bas', free: false });
    }
  });
  return readings;
}

const oneDecimal = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 });
export const frenchNumber = (value: number) => oneDecimal.format(value);

const gap = (a: number, b: number) => (Math.abs(a - b) / Math.max(a, b)) * 100;

/** The line comparing the two rails on cuts 2 and 4 of the CIT setting (against cuts 1 and 3), else undefined. */
export function deviationLine(settings: Settings, cut: Cut): string | undefined {
  if (settings.mounting !== 'cit' || (cut.id !== 2 && cut.id !== 4)) return undefined;
  const previous = cutsOf(settings).find((other) => other.id === cut.id - 1);
  if (!previous) return undefined;
  const u1 = gap(previous.u1, cut.u1);
  const u2 = gap(previous.u2, cut.u2);
  const verdict = u1 > 15 || u2 > 15 ? 'supérieur à 15 % : déséquilibre à rechercher' : 'inférieur à 15 % ✓';
  return `Écart entre les deux files : U1 ${frenchNumber(u1)} %, U2 ${frenchNumber(u2)} % — ${verdict}`;
}

// The V diagram: U1 0–60 V across, U2 0–70 V up, in a 310 × 334 drawing.
export const DIAGRAM = { width: 310, height: 334, u1Max: 60, u2Max: 70 };
export const diagramX = (u1: number) => 40 + 4.3 * u1;
export const diagramY = (u2: number) => 300 - 4.1 * u2;
type Point = [number, number];
const END = DIAGRAM.u1Max;
export const DIAGRAM_AREAS: Record<'zone3' | 'zone2' | 'zone1', Point[]> = {
  zone3: [[0, 0], [0, 70], [4, 70], [4, 12], [END, zone3Line(END)], [END, 0]],
  zone2: [[4, 70], [5.5, 70], [5.5, 16], [END, excitationThreshold(END)], [END, zone3Line(END)], [4, 12]],
  zone1: [[5.5, 16], [5.5, 18], [57, 70], [END, 70], [END, excitationThreshold(END)]],
};
export const DIAGRAM_LINES: Record<'release' | 'excitation' | 'zone1' | 'zone3', Point[]> = {
  release: [[4, 70], [4, 13.3], [END, releaseThreshold(END)]],
  excitation: [[5.5, 70], [5.5, 16], [END, excitationThreshold(END)]],
  zone1: [[5.5, 18], [57, 70]],
  zone3: [[4, 12], [END, zone3Line(END)]],
};
export const toDiagram = (points: Point[]) => points.map(([u1, u2]) => `${diagramX(u1).toFixed(1)},${diagramY(u2).toFixed(1)}`).join(' ');
