// The ITE input form: six sections of fields, each field named by its key in
// the zone's inputs map. The ITE workspace draws its form from it and the
// "cdv-ite" maintenance sheets build their fields from the same definitions,
// by key; the labels map serves every screen that names an ITE field.

export type IteFieldType = 'date' | 'checkbox' | 'textarea';

export interface IteField {
  key: string;
  label: string;
  /** A choice list. */
  options?: readonly string[];
  unit?: string;
  hint?: string;
  /** Text otherwise. */
  type?: IteFieldType;
}

export interface IteSection {
  title: string;
  description: string;
  fields: readonly IteField[];
}

const text = (key: string, label: string, hint?: string): IteField => ({ key, label, ...(hint ? { hint } : {}) });
const choice = (key: string, label: string, options: readonly string[], hint?: string): IteField => ({ key, label, options, ...(hint ? { hint } : {}) });
const measure = (key: string, label: string, unit: string, hint?: string): IteField => ({ key, label, unit, ...(hint ? { hint } : {}) });
const typed = (key: string, label: string, type: IteFieldType, hint?: string): IteField => ({ key, label, type, ...(hint ? { hint } : {}) });

export const iteFormSections: readonly IteSection[] = [
  {
    title: 'Contexte du dossier',
    description: 'Une fiche par zone de circuit de voie.',
    fields: [text('region', 'Région'), text('line', 'Ligne'), text('post', 'Poste'), text('centre', 'Centre'), text('zone', 'Zone'), text('track', 'Voie')],
  },
  {
    title: 'Montage et matériel',
    description: 'Les combinaisons non couvertes sont signalées sans produire de réglage.',
    fields: [
      choice('electrification', 'Électrification', ['Sans', '1,5KV', '25KV']),
      choice('mounting', 'Montage', ['Ligne', 'Poste']),
      choice('technology', 'Technologie', ['Birail', 'Monorail']),
      choice('monoEmitter', 'Émetteur monorail', ['Individuel', 'Commun']),
      choice('termination', 'Matériel de terminaison', ['CIT 1400CT1', 'CIT 1000CT3', 'CIT 180AT', 'CIT 430AT', 'TV-TH1', 'TV-THD2']),
      choice('betType', 'Type BET', ['N.S1-BET-24-CC-4F', 'Autre BET : étude requise']),
      choice('frequency', 'Fréquence', ['F1', 'F2', 'F3', 'F4']),
      choice('shunt', 'Shunt', ['0,15 Ω', '0,25 Ω', '0,50 Ω'], 'Valeur portée sur la fiche ; elle ne change pas la table du classeur.'),
    ],
  },
  {
    title: 'Longueurs et résistances',
    description: 'Virgule ou point acceptés. Saisissez les valeurs sans leur unité.',
    fields: [
      measure('kmStart', 'Point kilométrique début', 'km', 'Ex. 12,000'),
      measure('kmEnd', 'Point kilométrique fin', 'km', 'Ex. 12,800'),
      measure('length', 'Longueur CDV', 'm', 'Sinon calculée par les PK'),
      measure('antennas', 'Antennes en série', 'm', 'Vide = 0 m'),
      measure('resistanceEmission', 'Résistance du câblage émission', 'Ω'),
      measure('resistanceReception', 'Résistance du câblage réception', 'Ω'),
    ],
  },
  {
    title: 'Relevé matériel',
    description: 'Repérages conservés avec la fiche, sans modifier les calculs.',
    fields: [
      text('emission', 'Repère émission'),
      text('reception', 'Repère réception'),
      text('receiverSeries', 'Série CIR / TVR'),
      text('receiverSerial', 'Numéro CIR / TVR'),
      text('emitterSeries', 'Série CIE / TVE'),
      text('emitterSerial', 'Numéro CIE / TVE'),
      text('betSerial', 'Numéro BET'),
      text('betChassis', 'Châssis BET'),
      text('betPlate', 'Platine BET'),
      text('rutaSerial', 'Numéro RUTA'),
      text('rutaChassis', 'Châssis RUTA'),
      text('rutaPlate', 'Platine RUTA'),
      text('rvType', 'Type RV'),
      text('rvSerial', 'Numéro RV'),
      text('rutaMinus', 'Sectionneur RUTA C−'),
      text('rutaPlus', 'Sectionneur RUTA C+'),
      text('betMinus', 'Sectionneur BET C−'),
      text('betPlus', 'Sectionneur BET C+'),
      text('emitterL1', 'Appareillage émission L1'),
      text('emitterL2', 'Appareillage émission L2'),
      text('emitterL3', 'Appareillage émission L3'),
      text('receiverL1', 'Appareillage réception L1'),
      text('receiverL2', 'Appareillage réception L2'),
      text('receiverL3', 'Appareillage réception L3'),
      text('receptionStabilisation', 'Stabilisation réception relevée'),
    ],
  },
  {
    title: 'Mesures terrain',
    description: 'Saisissez les relevés dans l’ordre de la fiche. Les contrôles cochés sont reportés par une croix rouge.',
    fields: [
      typed('entryDate', 'Date du relevé', 'date'),
      choice('weatherTemperature', 'Température', ['Chaud (C)', 'Tempéré (T)', 'Froid (F)']),
      choice('weatherHumidity', 'État du temps', ['Sec (S)', 'Normal (N)', 'Humide (H)']),
      measure('ual', 'UAI — alimentation', 'V'),
      measure('uem', 'UEM (*)', 'V', '(*) Cette mesure nécessite obligatoirement l’utilisation d’un intégrateur de série CA ou postérieur.'),
      measure('measured_uvePlus', 'UVE+', 'V'),
      measure('measured_uveMinus', 'UVE−', 'V'),
      measure('measured_uvrPlus', 'UVR+', 'V'),
      measure('measured_uvrMinus', 'UVR−', 'V'),
      measure('measured_u1', 'U1', 'V'),
      measure('measured_u2', 'U2', 'V'),
      measure('measured_cadence', 'Nombre d’impulsions par minute', 'imp/min'),
      choice('maintenanceType', 'Maintenance (2)', ['MP', 'MC'], 'MP : maintenance préventive ; MC : remplacement de matériel.'),
      choice('controlType', 'Contrôle (2)', ['K'], 'Mention de contrôle \'K\' portée sur la fiche, si applicable.'),
      choice('safetyVisitType', 'Visite de sécurité (2)', ['VS'], 'Mention \'VS\' portée sur la fiche, si applicable.'),
      typed('checkShunt', 'Essai de shunt (7)', 'checkbox'),
      typed('checkConnections', 'Vérification des liaisons et des connexions à la voie (7)', 'checkbox'),
      typed('checkRailSurface', 'État de surface du rail', 'checkbox'),
      typed('checkBrokenRail', 'Détection du rail cassé (3)', 'checkbox'),
      typed('checkBurntJoint', 'Détection du joint brûlé', 'checkbox'),
      measure('u0Plus', 'U0+ (relevé complémentaire)', 'V'),
      measure('u0Minus', 'U0− (relevé complémentaire)', 'V'),
    ],
  },
  {
    title: 'Observations et visa relevé',
    description: 'Le visa saisi est une information de la fiche. Enregistrer une version ne constitue pas une validation technique.',
    fields: [
      choice('technicalVisa', 'État du visa', ['À vérifier', 'Validé par agent qualifié']),
      text('visaAgent', 'Agent / visa'),
      typed('visaDate', 'Date du visa', 'date', 'Obligatoire pour le statut Vérifié. Sélectionnez une date : l’indication grisée n’est pas une valeur enregistrée.'),
      typed('notes', 'Observations', 'textarea'),
    ],
  },
];

const FIELDS = new Map(iteFormSections.flatMap((section) => section.fields.map((field) => [field.key, field] as const)));

/** The label of every field of the form, by key. */
export const iteFieldLabels: Readonly<Record<string, string>> = Object.fromEntries([...FIELDS].map(([key, field]) => [key, field.label]));

/** The form's definition of one field; a key the form does not hold is a fault of the caller. */
export function iteField(key: string): IteField {
  const field = FIELDS.get(key);
  if (!field) throw new Error(`unknown ITE field ${key}`);
  return field;
}

/** The longest text of any field, as the calculation accepts it. */
export const ITE_FIELD_MAX_LENGTH = 4000;
