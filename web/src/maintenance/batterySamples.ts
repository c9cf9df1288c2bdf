// Filled battery sheets of the four layouts, for the tests, the outside
// checks of their PDFs and workbooks, and the benchmark.

import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';
import { BATTERY_TYPES, MT476 } from './mt476';

const items = (labels: string[]) => labels.map((label, k) => ({ id: `e${k + 1}`, label, fields: {} }));

function reading(id: string, date: string, values: Record<string, string>, perItem: (k: number) => Record<string, string>, count: number): SheetReading {
  return {
    id,
    date,
    nature: 'Maintenance préventive',
    agent: 'J. Martin',
    observations: 'Niveaux complétés à l’eau distillée',
    values,
    items: Object.fromEntries(Array.from({ length: count }, (_, k) => [`e${k + 1}`, perItem(k)])),
  };
}

const location = { lieu: 'Poste', lieuNom: '', affectation: 'Alimentation des feux', codeUp: '123', cote: 'A12', redresseur: 'R12-10', redresseurMes: '2016-03-01' };

const dates = ['2021-03-02', '2022-03-08', '2023-03-14', '2024-03-05', '2024-09-12', '2025-03-03', '2025-09-09'];

/** A sheet of one of the battery types, with `readings` readings of `elements` elements. */
export function batterySample(typeId: string, readings = 3, elements?: number): MaintenanceSheet {
  const base = { posteId: 'p1', poste: 'Poste 12 Saint-Rambert', repere: '', ligne: 'Lyon à Marseille', voie: '', pk: '', logoHash: null, observations: '' };
  if (typeId === MT476.decharges) {
    const instants = BATTERY_TYPES.decharges.items!.defaults!;
    return {
      ...base,
      typeId,
      identification: { ...location, capacite: '400' },
      items: items(instants),
      releves: Array.from({ length: readings }, (_, r) =>
        reading(`r${r + 1}`, dates[r % dates.length], {}, (k) => ({ ubat: (25.6 - k * 0.35 - r * 0.2).toFixed(2).replace('.', ','), i: '40', ...(k % 4 === 0 ? { umin: (2.1 - k * 0.03 - r * 0.1).toFixed(3) } : {}) }), instants.length),
      ),
    };
  }
  const scpeg24 = typeId === MT476.scpeg24;
  const n = elements ?? (typeId === MT476.scpe ? 24 : 12);
  const type = typeId === MT476.scpe ? '2 SCP 500' : scpeg24 ? '2 SCPEG 600' : '2 SCP 150';
  const identification = { ...location, region: 'Sud-Est', nbElements: scpeg24 ? '60' : String(n), type, capacite: '500', densite: '240', batterieMes: '2015-06-30', floating: '54,0' };
  const perItem = (k: number): Record<string, string> =>
    scpeg24
      ? Object.fromEntries([1, 2, 3, 4, 5].map((b) => [`b${b}`, (2.23 + ((k + b) % 3) * 0.01 + (k === 4 && b === 2 ? 0.2 : 0)).toFixed(2)]))
      : typeId === MT476.scpe
        ? { u: (2.25 + (k % 3) * 0.01 + (k === 5 ? 0.12 : 0)).toFixed(2).replace('.', ','), d: k === 7 ? '1,290' : '1,24' }
        : { u0: (2.25 + (k % 3) * 0.01 + (k === 3 ? 0.1 : 0)).toFixed(2), d0: '1,240', u15: '2,05', u30: k === 2 ? '1,7' : '1,98', d30: '1,235' };
  const general: Record<string, string> = scpeg24 ? { usecteur: '230', ubatt: '26,8', iutil: '12', obs1: '20 °C' } : typeId === MT476.scpe ? { usecteur: '231', ubatt: (2.25 * n).toFixed(1).replace('.', ','), iutil: '8' } : { ubat: '27', usecteur: '229', iutil: '6,5' };
  return {
    ...base,
    typeId,
    identification,
    items: items(Array.from({ length: scpeg24 ? 12 : n }, (_, k) => String(k + 1))),
    releves: Array.from({ length: readings }, (_, r) => reading(`r${r + 1}`, dates[r % dates.length], general, perItem, scpeg24 ? 12 : n)),
  };
}
