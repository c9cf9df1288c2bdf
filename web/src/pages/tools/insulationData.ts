// The tables of the insulation tools: acceptance criteria, voltmeter kinds,
// the DC calibres of the analog meters and the instruments named on screen.
// Shared by the calculator, the fault search and the voltmeter walkthrough.

export type CriterionId = 'service-int' | 'service-ext' | 'new-poste' | 'new-ligne' | 'temp-int' | 'temp-ext' | 'custom';

export type InsulationCriterion = {
  id: CriterionId;
  group: string;
  label: string;
  /** The threshold in ohms; none for the criterion entered by hand. */
  ohms?: number;
  rule: string;
};

export const insulationCriteria: readonly InsulationCriterion[] = [
  {
    id: 'service-int',
    group: 'Installation en service',
    label: '24 V poste',
    ohms: 100_000,
    rule: 'Installation en service, circuits intérieurs (24 V poste) : > 0,1 MΩ.',
  },
  {
    id: 'service-ext',
    group: 'Installation en service',
    label: '24 V ligne',
    ohms: 50_000,
    rule: 'Installation en service, circuits extérieurs (24 V ligne) : > 0,05 MΩ.',
  },
  {
    id: 'new-poste',
    group: 'Installation neuve',
    label: '24 ou 8 V poste',
    ohms: 10_000_000,
    rule: 'Installation nouvelle, alimentation 24 ou 8 V poste : > 10 MΩ (la plus élevée possible).',
  },
  {
    id: 'new-ligne',
    group: 'Installation neuve',
    label: '24 ou 8 V ligne',
    ohms: 2_500_000,
    rule: 'Installation nouvelle, alimentation 24 ou 8 V ligne : > 2,5 MΩ (la plus élevée possible).',
  },
  {
    id: 'temp-int',
    group: 'Installation provisoire',
    label: '24 V poste',
    ohms: 1_000_000,
    rule: 'Installation provisoire : au moins 10 × la valeur de maintenance (10 × 0,1 MΩ).',
  },
  {
    id: 'temp-ext',
    group: 'Installation provisoire',
    label: '24 V ligne',
    ohms: 500_000,
    rule: 'Installation provisoire : au moins 10 × la valeur de maintenance (10 × 0,05 MΩ).',
  },
  { id: 'custom', group: 'Autre', label: 'Seuil personnalisé', rule: 'Seuil saisi manuellement.' },
];

/** The groups of the criteria, in order of first appearance. */
export const criterionGroups: readonly string[] = [...new Set(insulationCriteria.map((criterion) => criterion.group))];

export function findCriterion(id: string): InsulationCriterion | undefined {
  return insulationCriteria.find((criterion) => criterion.id === id);
}

export type VoltmeterKindId = 'ca5003' | 'analog' | 'dmm' | 'custom';

export type VoltmeterKind = { id: VoltmeterKindId; label: string; detail: string };

export const voltmeterKinds: readonly VoltmeterKind[] = [
  { id: 'ca5003', label: 'CA 5003 S', detail: 'Analogique · 20 kΩ/V' },
  { id: 'analog', label: 'Autre voltmètre analogique', detail: 'Sensibilité en kΩ/V × calibre' },
  { id: 'dmm', label: 'Multimètre numérique', detail: 'Impédance d’entrée 10 MΩ' },
  { id: 'custom', label: 'Autre appareil', detail: 'Résistance interne saisie' },
];

export function findVoltmeterKind(id: string): VoltmeterKind | undefined {
  return voltmeterKinds.find((kind) => kind.id === id);
}

/** The kinds read on a calibre, whose calibre enters the calculation. */
export function isAnalogKind(id: string): boolean {
  return id === 'ca5003' || id === 'analog';
}

/** The CA 5003 S's sensitivity, in ohms per volt. */
export const CA5003_OHMS_PER_VOLT = 20_000;
/** The input impedance of a digital multimeter, in ohms. */
export const DMM_OHMS = 10_000_000;
/** Below this an analog voltmeter is refused for the method, in ohms per volt. */
export const MIN_SENSITIVITY_OHMS_PER_VOLT = 10_000;
/** Above this a meter's own resistance spoils the method, in ohms. */
export const MAX_METER_OHMS = 10_000_000;

/** The DC calibres of the analog meters, in volts. */
export const dcCalibres: readonly number[] = [1, 3, 10, 30, 100, 300, 1000];

export const allowedMegohmmeters: readonly string[] = ['METRIX MX 070', 'CHAUVIN ARNOUX ISOCA'];
export const refusedMultimeters: readonly string[] = ['FLUKE 187', 'FLUKE 189', 'FLUKE 287'];

/** Megohmmeter minima of a cable, in MΩ·km. */
export const CABLE_NEW_MOHM_KM = 100;
export const CABLE_IN_SERVICE_MOHM_KM = 10;
