// What the battery sheet PDF and workbook print alike: the readings spread
// over pages, the texts of each layout, and each printed value with its
// marking (outside its limits, or a shaded density cell).

import { batterie, cleanSheet, isDensite, itemsOf, itemValue, lieu, outside, readingLimits, readingsOf, releveContext, sansDensite, str, type Battery } from '../maintenance/mt476';
import { MT476 } from './sheetKinds';
import { displayDate, type MaintenanceSheet, type SheetItem, type SheetReading } from '../api/sheetDocument';

export type Layout = 'scp' | 'scpe' | 'scpeg24' | 'decharges';

export function layoutOf(typeId: string): Layout {
  if (typeId === MT476.scpe) return 'scpe';
  if (typeId === MT476.scpeg24) return 'scpeg24';
  if (typeId === MT476.decharges) return 'decharges';
  return 'scp';
}

/** The readings in date order. */
export function byDate(sheet: MaintenanceSheet): SheetReading[] {
  return [...readingsOf(sheet)].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

const PER_PAGE: Record<Exclude<Layout, 'decharges'>, [number, number]> = { scpe: [6, 6], scpeg24: [2, 2], scp: [5, 6] };

/** The readings of each page: at least two pages; for discharge graphs one page a test (one empty page without test). */
export function readingPages(sheet: MaintenanceSheet): SheetReading[][] {
  const readings = byDate(sheet);
  const layout = layoutOf(sheet.typeId);
  if (layout === 'decharges') return readings.length ? readings.map((r) => [r]) : [[]];
  const [first, next] = PER_PAGE[layout];
  const pages = [readings.slice(0, first)];
  for (let at = first; at < readings.length; at += next) pages.push(readings.slice(at, at + next));
  while (pages.length < 2) pages.push([]);
  return pages;
}

/** The title lines of each layout (the SCP – SCPE – SCPEG technologies follow on a line of their own). */
export const TITLES: Record<Layout, string[]> = {
  scpe: ['FICHE DE MAINTENANCE', 'BATTERIE D’ACCUMULATEURS TYPE'],
  scpeg24: ['FICHE DE MAINTENANCE', 'BATTERIE D’ACCUMULATEURS TYPE SCPE(G) 24V'],
  scp: ['FICHE DE MAINTENANCE', 'BATTERIE D’ACCUMULATEURS AU PLOMB TYPE SCP ou SCPE PP'],
  decharges: ['FICHE DE MAINTENANCE', 'GRAPHIQUES DE DÉCHARGES'],
};

export const NOTA_TITLE = 'NOTA';
export const NOTA = [
  'À l’occasion du remplacement de la batterie d’accumulateur, la valeur de capacité est à mettre en conformité avec le schéma d’exécution.',
  'Reporter sur toute nouvelle fiche, maintenue à demeure dans le centre d’appareillage, les caractéristiques indiquées au recto, du redresseur et',
  'de la batterie, ainsi que les valeurs des mesures effectuées lors du dernier relevé. L’ancienne fiche sera adressée au chef d’entretien concerné.',
];

export const REFERENCE: Record<Layout, string> = {
  scpe: 'MT00476 – I&P SF 51710-3 – Sy : 0.018.6751-4',
  scpeg24: 'MT00476 – I&P SF 51710-4 – Sy : 0.018.9751',
  scp: 'MT00476 - IPSF 51710-2 - Sy : 0.018.6750-6',
  decharges: '',
};

export const SCPE_NOTES = [
  '(1) : Rayer la mention inutile',
  '(2) : Pas de mesure de densité effectuée avec cette technologie',
  '(3) : Exemples : 48V – 230V ASI',
  '(4) : Valeur inscrite sur le bac',
  '(5) : Valeurs déterminées par calcul',
  '(6) : Exemples : rajout d’eau distillée, température …',
  '(7) : Numéroter les éléments ou monoblocs en partant du pôle +',
];

export const SCPEG24_NOTES = [
  '(1) : Rayer la mention inutile',
  '(2) : Exemples : ALIZET avec MCA, ALIZET sans MCA, …',
  '(3) : Exemples : température …',
  '(4) : éléments numérotés en partant du pôle +',
];

export const SCP_NOTES = [
  '1) Pas de mesure de densité effectuée avec cette technologie',
  '2) Rayer la mention inutile.',
  '3) Exemple : alimentation des feux, contrôle, circuit de voie…',
  '4) Valeur inscrite sur le bac',
];

export const SCP_NOTA_IMPORTANT = ' : A l’occasion du remplacement de la batterie d’accumulateur, la valeur de capacité est à mettre en conformité avec le schéma d’exécution.';

/** The three technologies of the SCP – SCPE – SCPEG title, each struck unless it is the known one. */
export function titleTechnologies(battery: Battery): { text: string; struck: boolean }[] {
  const known = battery.techno === 'SCP' ? 'SCP' : battery.techno === 'SCPEG' ? 'SCPEG' : battery.techno ? 'SCPE' : undefined;
  return ['SCP', 'SCPE', 'SCPEG'].map((text) => ({ text, struck: known !== undefined && known !== text }));
}

export interface Printed {
  text: string;
  outside: boolean;
  shaded: boolean;
}

/** The printed form of a sheet's values. */
export class BatterySheet {
  readonly sheet: MaintenanceSheet;
  readonly battery: Battery;
  readonly layout: Layout;
  readonly items: SheetItem[];
  private contexts = new Map<SheetReading, Record<string, string>>();

  constructor(doc: MaintenanceSheet) {
    this.sheet = cleanSheet(doc);
    this.battery = batterie(this.sheet);
    this.layout = layoutOf(this.sheet.typeId);
    this.items = itemsOf(this.sheet);
  }

  get noDensity(): boolean {
    return sansDensite(this.battery.techno);
  }

  ident(key: string): string {
    return (this.sheet.identification ?? {})[key] ?? '';
  }

  get location() {
    return lieu(this.sheet);
  }

  context(reading: SheetReading): Record<string, string> {
    let context = this.contexts.get(reading);
    if (!context) this.contexts.set(reading, (context = releveContext(reading)));
    return context;
  }

  /** A per-item value of a reading with its marking. */
  item(reading: SheetReading | undefined, itemId: string | undefined, key: string): Printed {
    const shaded = isDensite(key) && this.noDensity;
    if (!reading || !itemId) return { text: '', outside: false, shaded };
    const text = itemValue(reading, itemId, key).trim();
    return { text, outside: outside(text, readingLimits(this.sheet, reading, key)), shaded };
  }

  general(reading: SheetReading | undefined, key: string): string {
    return reading ? str(reading.values[key]).trim() : '';
  }
}

/** "JJ/MM/AAAA" of a stored date, as three parts (empty when the date is not one). */
export function dateParts(text: string): [string, string, string] {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text.trim());
  return m ? [m[3], m[2], m[1]] : ['', '', ''];
}

export { displayDate };
