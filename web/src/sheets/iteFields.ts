// The ITE fields of a "cdv-ite" maintenance sheet: its identification and its
// readings mapped to the inputs of the ITE calculation, and the label of each
// field of the ITE input form.

import type { MaintenanceSheet } from './sheetDocument';

/** The label of each ITE field key, as the ITE input form shows it. */
export const iteFieldLabels: Readonly<Record<string, string>> = {
  region: 'Région', line: 'Ligne', post: 'Poste', centre: 'Centre', zone: 'Zone', track: 'Voie',
  electrification: 'Électrification', mounting: 'Montage', technology: 'Technologie', monoEmitter: 'Émetteur monorail',
  termination: 'Matériel de terminaison', betType: 'Type BET', frequency: 'Fréquence', shunt: 'Shunt',
  kmStart: 'Point kilométrique début', kmEnd: 'Point kilométrique fin', length: 'Longueur CDV', antennas: 'Antennes en série',
  resistanceEmission: 'Résistance du câblage émission', resistanceReception: 'Résistance du câblage réception',
  emission: 'Repère émission', reception: 'Repère réception', receiverSeries: 'Série CIR / TVR', receiverSerial: 'Numéro CIR / TVR',
  emitterSeries: 'Série CIE / TVE', emitterSerial: 'Numéro CIE / TVE', betSerial: 'Numéro BET', betChassis: 'Châssis BET',
  betPlate: 'Platine BET', rutaSerial: 'Numéro RUTA', rutaChassis: 'Châssis RUTA', rutaPlate: 'Platine RUTA', rvType: 'Type RV',
  rvSerial: 'Numéro RV', rutaMinus: 'Sectionneur RUTA C−', rutaPlus: 'Sectionneur RUTA C+', betMinus: 'Sectionneur BET C−',
  betPlus: 'Sectionneur BET C+', emitterL1: 'Appareillage émission L1', emitterL2: 'Appareillage émission L2',
  emitterL3: 'Appareillage émission L3', receiverL1: 'Appareillage réception L1', receiverL2: 'Appareillage réception L2',
  receiverL3: 'Appareillage réception L3', receptionStabilisation: 'Stabilisation réception relevée',
  entryDate: 'Date du relevé', weatherTemperature: 'Température', weatherHumidity: 'État du temps', ual: 'UAI — alimentation',
  uem: 'UEM (*)', measured_uvePlus: 'UVE+', measured_uveMinus: 'UVE−', measured_uvrPlus: 'UVR+', measured_uvrMinus: 'UVR−',
  measured_u1: 'U1', measured_u2: 'U2', measured_cadence: 'Nombre d’impulsions par minute', maintenanceType: 'Maintenance (2)',
  controlType: 'Contrôle (2)', safetyVisitType: 'Visite de sécurité (2)', checkShunt: 'Essai de shunt (7)',
  checkConnections: 'Vérification des liaisons et des connexions à la voie (7)', checkRailSurface: 'État de surface du rail',
  checkBrokenRail: 'Détection du rail cassé (3)', checkBurntJoint: 'Détection du joint brûlé', u0Plus: 'U0+ (relevé complémentaire)',
  u0Minus: 'U0− (relevé complémentaire)', technicalVisa: 'État du visa', visaAgent: 'Agent / visa', visaDate: 'Date du visa',
  notes: 'Observations',
};

const trimmedValues = (values: Record<string, string | undefined> | undefined) =>
  Object.fromEntries(Object.entries(values ?? {}).flatMap(([key, value]) => (value?.trim() ? [[key, value.trim()]] : [])));

/** The identification of an ITE sheet as ITE inputs: with the header's line, post, zone and track. */
export function iteIdentification(sheet: MaintenanceSheet): Record<string, string> {
  const inputs = trimmedValues(sheet.identification);
  if (!inputs.emission && inputs.centre) inputs.emission = inputs.centre;
  delete inputs.region;
  delete inputs.centre;
  const header = { line: sheet.ligne, post: sheet.poste, zone: sheet.repere, track: sheet.voie };
  for (const [key, value] of Object.entries(header)) if (value?.trim()) inputs[key] = value.trim();
  return inputs;
}

/** The readings of an ITE sheet by date, each as ITE inputs. */
export function iteReleves(sheet: MaintenanceSheet): Record<string, string>[] {
  const readings = [...(sheet.releves ?? [])].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  return readings.map((reading) => {
    const inputs: Record<string, string> = {};
    for (const [key, value] of Object.entries(trimmedValues(reading.values))) {
      if (!key.startsWith('check')) inputs[key] = value;
      else if (value === '1') inputs[key] = 'X';
    }
    if (reading.nature === 'Maintenance') inputs.maintenanceType ||= 'MP';
    else delete inputs.maintenanceType;
    if (reading.nature === 'Contrôle') inputs.controlType = 'K';
    if (reading.nature === 'Visite de sécurité') inputs.safetyVisitType = 'VS';
    inputs.entryDate = reading.date ?? '';
    inputs.visaAgent = (reading.agent ?? '').trim();
    inputs.notes = (reading.observations ?? '').trim();
    return inputs;
  });
}
