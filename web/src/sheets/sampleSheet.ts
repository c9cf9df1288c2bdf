// Test support: a maintenance sheet with readings, items and identification
// values for every template.

import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';

const reading = (id: string, date: string, nature: string, extra: Record<string, string>, items: Record<string, Record<string, string>> = {}): SheetReading => ({
  id,
  date,
  nature,
  agent: 'Jean-Philippe Lefèvre-Dumas',
  observations: `Observation ${id} : serrage des bornes et contrôle visuel effectués ;\nremplacement du fusible F3 à prévoir à la prochaine visite.`,
  values: { visuel: '1', ubat: '48,2', p5: '5,02', floating: '54,1', operation: 'P', uLampe: '11,8', feux: 'V1 C', uBaf: '12,1', appareil: 'Chauvin Arnoux C.A 6541 n° 118452', cdte: '1', rEtablie: '4,2', rGlobale: '2,1', meteo: 'Sec – beau', matEtat: 'Moyen', envOa: '1', ubatChA: '27,2', msParafB: 'Non conforme', paraDate: '2023-09-14', s12UEM: '3,4', ...extra },
  items,
});

// The reference circuit of the UM 71 CB settings.
export const UM71CB_REFERENCE: Record<string, string> = {
  frequence: '1700', electrification: '1500 V continu', montage: 'Émission et réception sur JES', cit: 'CIT-1400 CT1 Jeumont', longueur: '800',
  cableEm: '300', cableRec: '300', jesa: 'Sans JESA',
};

// The UM 71 CB sheet: the reference circuit, with outside connections and equipment.
const UM71CB_IDENTIFICATION: Record<string, string> = {
  ...UM71CB_REFERENCE, pi: 'sans PI', shunt: '0,25 Ω', centreEm: 'SEI 12', centreRec: 'SEI 12', typeRail: '60 E1',
  kmEm: '12,345', kmRec: '13,145', isolement: '2,5', liaisonEm: 'Non', liaisonRec: 'Oui', liaisonSur: 'CIT', liaison1Km: '12+345',
  liaison1Type: 'CIT 1400 CT1', liaison2Km: '12+950', liaison2Type: 'Self', citZone: '0', emetteurType: 'UM 71 CB', emetteurMes: '2019-04-01',
  brbSerie: 'BRB 1700 n° 4412', particularites: 'Voie en courbe, accès par le PN 12',
};

export function sampleSheet(typeId: string, readings = 3): MaintenanceSheet {
  const items = ['CPT 1', 'CPT 2', 'CPT 3'].map((label, k) => ({ id: `i${k + 1}`, label, fields: { relais: `R${k + 1}`, case: `C${k + 1}`, minimum: '0,1', periodicite: 'An', bornes: '1-2', localisation: 'Quai', type: 'VCM', appellation: `CM ${k + 1}` } }));
  const itemValues = Object.fromEntries(items.map((item) => [item.id, { urelais: '12', uplus: '6', umoins: '-6', isolement: '25', u24: '24,1', u220: '229', essai: '1', eN: '1', eR: '0' }]));
  const dates = ['2024-03-05', '2024-06-12', '2023-11-20', '2022-01-10', '2021-05-05'];
  return {
    typeId,
    posteId: 'p1',
    poste: 'Saint-Rambert',
    repere: 'R 12',
    ligne: 'Lyon à Marseille',
    voie: 'V1',
    pk: '123+456',
    identification: { systeme: 'PRCI', liaison1Km: '12+345', armoire: 'A1', typeFeu: typeId === 'lampes-datzd' ? 'DATZD' : '', sei: '', dbcV1: '17', dbcV2: '18', frequence: '1700', longueur: '850', electrification: '1500 V continu', montage: 'Émission et réception sur JES', maxi: '10 ohms', constitution: 'verticale + cdte + piquet', dateMes: '2019-04-01', cadreBVoie1: 'V1', cadreBFeux1: 'C, S', interv1Date: '2024-01-02', interv1Objet: 'Réglage', cecS11: '1 à 2', ...(typeId === 'cdv-um71-cb' ? UM71CB_IDENTIFICATION : {}) },
    items,
    releves: Array.from({ length: readings }, (_, k) => reading(`r${k + 1}`, dates[k % dates.length], k === 0 ? 'Maintenance préventive' : 'Contrôle', {}, itemValues)),
    observations: '',
    createdBy: 'jmartin',
    createdAt: '2020-02-01T10:00:00Z',
  };
}
