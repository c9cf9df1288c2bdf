// The signal-lamp transformer N.S1-T1-1/10/20-P: its terminals, the couplings
// of its tapped primary with the arrival voltage that gives each load its
// nominal voltage, and the loads with their target ranges.

export type PrimaryTerminal = '1P10' | 'P10' | 'P2' | 'P1' | 'P5' | '1P5';
export type SecondaryTerminal = 'S3' | 'S2' | 'S1';

/** In the order they are drawn. */
export const primaryTerminals: readonly PrimaryTerminal[] = ['1P10', 'P10', 'P2', 'P1', 'P5', '1P5'];
export const secondaryTerminals: readonly SecondaryTerminal[] = ['S3', 'S2', 'S1'];

export type LoadColumn = 'l15' | 'l25' | 'diodes';
export type CouplingId = 'A' | 'B' | 'C' | 'D' | 'E' | 'F' | 'G' | 'H' | 'I';

export type Coupling = {
  id: CouplingId;
  bornes: readonly [PrimaryTerminal, PrimaryTerminal];
  /** The arrival voltage on the primary, in V, that gives the load its nominal voltage. */
  v: Readonly<Record<LoadColumn, number>>;
};

export const transformerCouplings: readonly Coupling[] = [
  { id: 'A', bornes: ['P1', 'P2'], v: { l15: 87, l25: 83, diodes: 92 } },
  { id: 'B', bornes: ['P5', 'P2'], v: { l15: 90.5, l25: 86.5, diodes: 95.5 } },
  { id: 'C', bornes: ['1P5', 'P2'], v: { l15: 93.5, l25: 89, diodes: 98.5 } },
  { id: 'D', bornes: ['P1', 'P10'], v: { l15: 95, l25: 90.5, diodes: 100 } },
  { id: 'E', bornes: ['P5', 'P10'], v: { l15: 97.5, l25: 93.5, diodes: 103.5 } },
  { id: 'F', bornes: ['1P5', 'P10'], v: { l15: 100.5, l25: 96.5, diodes: 107 } },
  { id: 'G', bornes: ['P1', '1P10'], v: { l15: 102, l25: 97.5, diodes: 108 } },
  { id: 'H', bornes: ['P5', '1P10'], v: { l15: 105, l25: 100.5, diodes: 112 } },
  { id: 'I', bornes: ['1P5', '1P10'], v: { l15: 109.5, l25: 104, diodes: 115 } },
];

export type LoadId = 'lampe15' | 'lampe25' | '2lampes15' | '2lampes25' | 'diodes';

export type VoltageRange = { bas: number; haut: number };

export type LampLoad = {
  id: LoadId;
  label: string;
  detail: string;
  secondaire: string;
  /** The two secondary terminals the load uses. */
  secondaryUsed: readonly [SecondaryTerminal, SecondaryTerminal];
  colonne: LoadColumn;
  nominal: number;
  withKvb: VoltageRange;
  withoutKvb: VoltageRange;
  mesure: string;
};

const lampRanges15 = { withKvb: { bas: 6.5, haut: 7.2 }, withoutKvb: { bas: 6.8, haut: 7.2 } };
const lampRanges25 = { withKvb: { bas: 5.9, haut: 6.5 }, withoutKvb: { bas: 6.2, haut: 6.5 } };

export const lampLoads: readonly LampLoad[] = [
  {
    id: 'lampe15',
    label: '1 lampe 7,2 V 15 W',
    detail: 'Feu à une lampe',
    secondaire: 'S1 – S2',
    secondaryUsed: ['S1', 'S2'],
    colonne: 'l15',
    nominal: 7.2,
    ...lampRanges15,
    mesure: 'Tension aux bornes de la lampe',
  },
  {
    id: 'lampe25',
    label: '1 lampe 6,5 V 25 W',
    detail: 'Divergence 20°',
    secondaire: 'S1 – S2',
    secondaryUsed: ['S1', 'S2'],
    colonne: 'l25',
    nominal: 6.5,
    ...lampRanges25,
    mesure: 'Tension aux bornes de la lampe',
  },
  {
    id: '2lampes15',
    label: '2 lampes 7,2 V 15 W en série',
    detail: 'Mesure sur une des lampes',
    secondaire: 'S1 – S3',
    secondaryUsed: ['S1', 'S3'],
    colonne: 'l15',
    nominal: 7.2,
    ...lampRanges15,
    mesure: 'Tension aux bornes d’une des deux lampes',
  },
  {
    id: '2lampes25',
    label: '2 lampes 6,5 V 25 W en série',
    detail: 'Mesure sur une des lampes',
    secondaire: 'S1 – S3',
    secondaryUsed: ['S1', 'S3'],
    colonne: 'l25',
    nominal: 6.5,
    ...lampRanges25,
    mesure: 'Tension aux bornes d’une des deux lampes',
  },
  {
    id: 'diodes',
    label: '1 ou 2 modules à diodes 8 W',
    detail: 'En parallèle',
    secondaire: 'S1 – S3',
    secondaryUsed: ['S1', 'S3'],
    colonne: 'diodes',
    nominal: 15.5,
    withKvb: { bas: 15, haut: 16 },
    withoutKvb: { bas: 15, haut: 16 },
    mesure: 'Tension aux bornes des modules à diodes',
  },
];

export function findLoad(id: LoadId): LampLoad {
  return lampLoads.find((load) => load.id === id) as LampLoad;
}
