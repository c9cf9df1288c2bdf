// The MT476 battery sheets: their five types, the battery computations
// (technology, element voltage, floating and charge voltages, life span,
// density window, element tolerance, discharge series) and the upgrade of
// the legacy battery sheet. Every reader takes a member that is not a text
// as empty, so a document from another workstation never makes it throw.

import { maintenanceClient, type MaintenanceListing } from '../api/maintenance';
import { isMt476, isScpSheet, MT476 } from '../sheets/sheetKinds';
import type { MaintenanceSheet, SheetItem, SheetReading } from '../api/sheetDocument';
import { dateField, grouped, numberField, selectField, textField, upTo, withAttrs, type FieldDef, type SheetType } from './fields';

export { isMt476, isScpSheet, MT476 };

// ------------------------------------------------------------ readers

/** A member as text: anything that is not a text reads as empty. */
export const str = (value: unknown): string => (typeof value === 'string' ? value : '');

/** An object member as a record of texts, empty when it is not an object. */
export function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export const ident = (sheet: MaintenanceSheet, key: string): string => str(record(sheet.identification)[key]);

export const itemsOf = (sheet: MaintenanceSheet): SheetItem[] =>
  (Array.isArray(sheet.items) ? sheet.items : []).filter((item): item is SheetItem => item !== null && typeof item === 'object');

export const readingsOf = (sheet: MaintenanceSheet): SheetReading[] =>
  (Array.isArray(sheet.releves) ? sheet.releves : []).filter((reading): reading is SheetReading => reading !== null && typeof reading === 'object');

/** A reading's per-item value. */
export const itemValue = (reading: SheetReading, itemId: string, key: string): string => str(record(record(reading.items)[itemId])[key]);

export const texts = (value: unknown): Record<string, string> => Object.fromEntries(Object.entries(record(value)).map(([key, v]) => [key, str(v)]));

/** A reading with its texts as texts; its values and per-item values stay as sent and are read with `str`. */
function cleanReading(reading: SheetReading): SheetReading {
  return {
    ...reading,
    id: str(reading.id),
    date: str(reading.date),
    nature: str(reading.nature),
    agent: str(reading.agent),
    observations: str(reading.observations),
    values: record(reading.values) as Record<string, string>,
    items: record(reading.items) as Record<string, Record<string, string>>,
  };
}

const cleaned = new WeakMap<object, MaintenanceSheet>();

/**
 * A stored document with every member in its form: texts as texts (anything
 * else empty), the identification and item fields as records of texts, lists
 * of items and readings (whose values are read with `str`). Documents are
 * replaced, never changed, so the copy is kept for the same object.
 */
export function cleanSheet(doc: unknown): MaintenanceSheet {
  const sheet = record(doc) as Partial<MaintenanceSheet>;
  const known = cleaned.get(sheet);
  if (known) return known;
  const out: MaintenanceSheet = {
    ...sheet,
    typeId: str(sheet.typeId),
    posteId: str(sheet.posteId),
    poste: str(sheet.poste),
    repere: str(sheet.repere),
    ligne: str(sheet.ligne),
    voie: str(sheet.voie),
    pk: str(sheet.pk),
    logoHash: typeof sheet.logoHash === 'string' ? sheet.logoHash : null,
    identification: texts(sheet.identification),
    items: itemsOf(sheet as MaintenanceSheet).map((item) => ({ ...item, id: str(item.id), label: str(item.label), fields: texts(item.fields) })),
    releves: readingsOf(sheet as MaintenanceSheet).map(cleanReading),
    observations: str(sheet.observations),
  };
  cleaned.set(sheet, out);
  cleaned.set(out, out);
  return out;
}

/** A text as a number: trimmed, first "," as ".", white space removed; blank or not finite gives none. */
// "12", "12,5" or "12.5": most typed values, read without the clean-up below.
const PLAIN_DECIMAL = /^\d+(?:[.,]\d+)?$/;

const TENS = [1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14];

/** A plain decimal text as its number, else undefined. */
export function plainDecimal(text: string): number | undefined {
  // Up to 15 characters the digits make an exact integer and one division by
  // an exact power of ten rounds as `Number` does.
  if (text.length <= 15) {
    let digits = 0;
    let decimals = -1;
    for (let i = 0; i < text.length; i += 1) {
      const code = text.charCodeAt(i);
      if (code >= 48 && code <= 57) {
        digits = digits * 10 + (code - 48);
        if (decimals >= 0) decimals += 1;
      } else if ((code === 44 || code === 46) && decimals < 0 && i > 0 && i < text.length - 1) decimals = 0;
      else return undefined;
    }
    return text.length === 0 ? undefined : decimals > 0 ? digits / TENS[decimals] : digits;
  }
  if (!PLAIN_DECIMAL.test(text)) return undefined;
  const n = Number(text.replace(',', '.'));
  return Number.isFinite(n) ? n : undefined;
}

export function num(value: unknown): number | undefined {
  const plain = plainDecimal(str(value));
  if (plain !== undefined) return plain;
  const text = str(value).trim().replace(',', '.').replace(/\s+/g, '');
  if (!text) return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
}

/** A number with a fixed number of decimals and a decimal comma. */
export const fr = (n: number, decimals = 2): string => n.toFixed(decimals).replace('.', ',');

const round3 = (n: number) => Math.round(n * 1000) / 1000;

// ------------------------------------------------------------ tables

export type Technology = 'SCP' | 'SCPE PP' | 'SCPE CF' | 'SCPE' | 'SCPEG';

export const FLOATING: Record<Technology, number> = { SCP: 2.25, 'SCPE PP': 2.29, 'SCPE CF': 2.27, SCPE: 2.27, SCPEG: 2.23 };
export const CHARGE: Record<Technology, number> = { SCP: 2.4, 'SCPE PP': 2.4, 'SCPE CF': 2.35, SCPE: 2.35, SCPEG: 2.35 };
export const DUREE_VIE: Record<Technology, number> = { SCP: 10, 'SCPE PP': 8, 'SCPE CF': 7, SCPE: 7, SCPEG: 13 };
export const TOLERANCE: Record<number, number> = { 2: 0.05, 4: 0.07, 6: 0.1, 8: 0.13, 12: 0.15 };

export const LIEUX = ['Gare', 'Poste n°', 'Centre n°', 'Pk'];
export const LIEUX_SCP = ['Gare', 'Poste', 'Centre', 'N° de cote de PN'];

export const STOP_VOLTS = 1.875;

// ------------------------------------------------------------ battery

/** The technology a battery type text names, or none. */
export function techno(type: unknown): Technology | undefined {
  const text = str(type).toUpperCase().replace(/ +/g, ' ');
  const has = (...words: string[]) => words.some((word) => text.includes(word));
  if (has('SCPE PP', 'SCPEPP', 'PLOMB PUR')) return 'SCPE PP';
  if (has('SCPE CF', 'SCPECF', 'SCPE (CF)')) return 'SCPE CF';
  if (has('SCPE G', 'SCPEG', 'SCPE (G)', 'GEL')) return 'SCPEG';
  if (has('SCPE', 'ETANCHE', 'ÉTANCHE')) return 'SCPE';
  if (has('SCP')) return 'SCP';
  return undefined;
}

/** A known technology without density measure. */
export const sansDensite = (technology: Technology | undefined) => technology !== undefined && technology !== 'SCP';

/** The element voltage written before "SCP" (2, 4, 6, 8 or 12), else 12 for SCPE PP. */
export function elementVolts(type: unknown): number | undefined {
  const m = /(\d+)\s*SCP/i.exec(str(type));
  const volts = m ? Number(m[1]) : NaN;
  if ([2, 4, 6, 8, 12].includes(volts)) return volts;
  return techno(type) === 'SCPE PP' ? 12 : undefined;
}

/** The nominal density from the digits after "1,": "240" is 1.240, "1,25" 1.25; only strictly between 1 and 1.4. */
export function densiteNominale(text: unknown): number | undefined {
  const value = str(text).trim().replace(/,/g, '.');
  if (!value) return undefined;
  const n = Number(value.startsWith('1.') ? value : `1.${value.replace(/^\./, '')}`);
  return Number.isFinite(n) && n > 1 && n < 1.4 ? n : undefined;
}

export interface Window {
  min: number;
  max: number;
}

export function densiteBornes(text: unknown): Window | undefined {
  const nominal = densiteNominale(text);
  return nominal === undefined ? undefined : { min: round3(nominal - 0.02), max: round3(nominal + 0.02) };
}

export const nbElements = (sheet: MaintenanceSheet): number => num(ident(sheet, 'nbElements')) ?? itemsOf(sheet).length;

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

export interface Battery {
  techno?: Technology;
  n: number;
  volts?: number;
  cells?: number;
  nominal?: number;
  floating?: number;
  charge?: number;
  vie?: number;
  mes?: string;
  rebutCalcule?: string;
  rebut?: string;
  densite?: Window;
}

export function batterie(sheet: MaintenanceSheet): Battery {
  const type = ident(sheet, 'type');
  const scpeg24 = sheet.typeId === MT476.scpeg24;
  const technology = techno(type) ?? (scpeg24 ? 'SCPEG' : isScpSheet(sheet.typeId) ? 'SCP' : undefined);
  const n = scpeg24 ? 12 : nbElements(sheet);
  const volts = elementVolts(type) ?? (scpeg24 ? 2 : undefined);
  const cells = volts !== undefined ? (n * volts) / 2 : undefined;
  const out: Battery = { techno: technology, n, volts, cells, nominal: cells !== undefined ? cells * 2 : undefined };
  if (technology && cells !== undefined) {
    out.floating = Math.round(FLOATING[technology] * cells * 1e6) / 1e6;
    out.charge = Math.round(CHARGE[technology] * cells * 1e6) / 1e6;
  }
  out.vie = technology ? DUREE_VIE[technology] : undefined;
  const mes = ident(sheet, 'batterieMes');
  const m = ISO_DATE.exec(mes);
  if (m) {
    out.mes = mes;
    if (out.vie !== undefined) out.rebutCalcule = `${String(Number(m[1]) + out.vie).padStart(4, '0')}-${m[2]}-${m[3]}`;
  }
  out.rebut = ident(sheet, 'rebut').trim() || out.rebutCalcule;
  out.densite = densiteBornes(ident(sheet, 'densite'));
  return out;
}

/** Today's date (UTC) as "AAAA-MM-JJ". */
export const todayUtc = (now = new Date()) => now.toISOString().slice(0, 10);

/** Whole months from a date to today. */
export function ageMois(date: string, today = todayUtc()): number | undefined {
  const from = ISO_DATE.exec(date);
  const to = ISO_DATE.exec(today);
  if (!from || !to) return undefined;
  const months = (Number(to[1]) - Number(from[1])) * 12 + (Number(to[2]) - Number(from[2]));
  return Number(to[3]) < Number(from[3]) ? months - 1 : months;
}

/** A reading's general values, with "@key" the mean and "#key" the count of each per-item key's numbers. */
export function releveContext(reading: SheetReading): Record<string, string> {
  const context: Record<string, string> = {};
  const general = record(reading.values);
  for (const key in general) context[key] = str(general[key]);
  const sums = new Map<string, { sum: number; count: number }>();
  const items = record(reading.items);
  for (const item in items) {
    const values = record(items[item]);
    for (const key in values) {
      const n = num(values[key]);
      if (n === undefined) continue;
      const entry = sums.get(key);
      if (entry) {
        entry.sum += n;
        entry.count += 1;
      } else sums.set(key, { sum: n, count: 1 });
    }
  }
  for (const [key, { sum, count }] of sums) {
    context[`@${key}`] = String(sum / count);
    context[`#${key}`] = String(count);
  }
  return context;
}

export const isDensite = (key: string) => key === 'd' || key === 'd0' || key === 'd30';

const BRANCH_KEY = /^b[1-5]$/;

/** The expected window of a per-item battery reading (or of the lowest element voltage), or none. */
export function batteryLimits(key: string, sheet: MaintenanceSheet, context: Record<string, string>): { min?: number; max?: number } | undefined {
  if (key === 'umin') return { min: STOP_VOLTS };
  if (isDensite(key)) {
    const measured = (num(context[`#${key}`]) ?? 0) >= 2 ? num(context[`@${key}`]) : undefined;
    const base = measured ?? densiteNominale(ident(sheet, 'densite'));
    return base === undefined ? undefined : { min: round3(base - 0.02), max: round3(base + 0.02) };
  }
  const items = itemsOf(sheet).length;
  const scpeg24 = sheet.typeId === MT476.scpeg24;
  const s = scpeg24 ? items || 12 : num(ident(sheet, 'nbElements')) ?? items;
  const reference = key === 'u0' ? 'ubat' : key === 'u' || BRANCH_KEY.test(key) ? 'ubatt' : undefined;
  const total = reference ? num(context[reference]) : undefined;
  const expected = total !== undefined && s ? total / s : num(context[`@${key}`]);
  if (expected === undefined) return undefined;
  const tolerance = TOLERANCE[elementVolts(ident(sheet, 'type')) ?? NaN] ?? (scpeg24 ? TOLERANCE[2] : closestTolerance(expected));
  return { min: round3(expected - tolerance), max: round3(expected + tolerance) };
}

const limitMemo = new WeakMap<MaintenanceSheet, WeakMap<SheetReading, { context: Record<string, string>; limits: Map<string, { min?: number; max?: number } | undefined> }>>();

/** `batteryLimits` of a reading's key, worked out once per sheet, reading and key. */
export function readingLimits(sheet: MaintenanceSheet, reading: SheetReading, key: string): { min?: number; max?: number } | undefined {
  let readings = limitMemo.get(sheet);
  if (!readings) limitMemo.set(sheet, (readings = new WeakMap()));
  let entry = readings.get(reading);
  if (!entry) readings.set(reading, (entry = { context: releveContext(reading), limits: new Map() }));
  if (!entry.limits.has(key)) entry.limits.set(key, batteryLimits(key, sheet, entry.context));
  return entry.limits.get(key);
}

function closestTolerance(expected: number): number {
  let best = 2;
  for (const volts of [6, 8, 12]) if (Math.abs(volts * 1.125 - expected) < Math.abs(best * 1.125 - expected)) best = volts;
  return TOLERANCE[best] ?? 0.05;
}

/** A value that reads as a number below the min or above the max. */
export function outside(value: unknown, limits: { min?: number; max?: number } | undefined): boolean {
  const n = num(value);
  if (n === undefined || !limits) return false;
  return (limits.min !== undefined && n < limits.min) || (limits.max !== undefined && n > limits.max);
}

// ------------------------------------------------------------ discharge

/** An instant label in hours: "1 h 30", "1h30", "45 min", "45’", or a plain number of hours up to 24. */
export function hours(label: unknown): number | undefined {
  const text = str(label).trim();
  const hm = /^(\d+(?:[.,]\d+)?)\s*h\s*(\d+)?$/i.exec(text);
  if (hm) return Number(hm[1].replace(',', '.')) + (hm[2] ? Number(hm[2]) / 60 : 0);
  const minutes = /^(\d+(?:[.,]\d+)?)\s*(?:min|mn|’|')$/i.exec(text);
  if (minutes) return Number(minutes[1].replace(',', '.')) / 60;
  const plain = num(text);
  return plain !== undefined && plain >= 0 && plain <= 24 ? plain : undefined;
}

/** A duration in hours written "<h> h <mm>". */
export function hLabel(h: number): string {
  const minutes = Math.round(h * 60);
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, '0')}`;
}

export interface DischargePoint {
  id: string;
  t: number;
  u?: number;
  i?: number;
  ah?: number;
  ahCalc: boolean;
  umin?: number;
}

export interface DischargeSeries {
  points: DischargePoint[];
  capacite?: number;
  iMin?: number;
  iMax?: number;
  duree: number;
  ahTotal?: number;
  part?: number;
  stop?: DischargePoint;
  seuil30?: DischargePoint;
}

/** The instants of one test in time order with their running ampere-hours. */
export function dechargeSeries(sheet: MaintenanceSheet, reading: SheetReading): DischargeSeries {
  const timed = itemsOf(sheet)
    .map((item) => ({ item, t: hours(item.label) }))
    .filter((entry): entry is { item: SheetItem; t: number } => entry.t !== undefined)
    .sort((a, b) => a.t - b.t);
  const points: DischargePoint[] = [];
  let total = 0;
  let previous: { t: number; i: number } | null = null;
  for (const { item, t } of timed) {
    const value = (key: string) => num(itemValue(reading, str(item.id), key));
    const [u, i, typed, umin] = [value('ubat'), value('i'), value('ah'), value('umin')];
    if (i !== undefined) {
      if (previous) total += ((previous.i + i) / 2) * (t - previous.t);
      previous = { t, i };
    }
    if (typed !== undefined) total = typed;
    if (u === undefined && i === undefined && typed === undefined && umin === undefined) continue;
    const ah = typed ?? (previous ? Math.round(total * 1e6) / 1e6 : undefined);
    points.push({ id: str(item.id), t, u, i, ah, ahCalc: typed === undefined && ah !== undefined, umin });
  }
  const capacite = num(ident(sheet, 'capacite'));
  const currents = points.flatMap((p) => (p.i !== undefined ? [p.i] : []));
  const withAh = points.filter((p) => p.ah !== undefined);
  const ahTotal = withAh.length ? withAh[withAh.length - 1].ah : undefined;
  return {
    points,
    capacite,
    iMin: currents.length ? Math.min(...currents) : undefined,
    iMax: currents.length ? Math.max(...currents) : undefined,
    duree: points.length ? points[points.length - 1].t : 0,
    ahTotal,
    part: ahTotal !== undefined && capacite ? ahTotal / capacite : undefined,
    stop: points.find((p) => p.umin !== undefined && p.umin < STOP_VOLTS),
    seuil30: capacite !== undefined ? points.find((p) => p.ah !== undefined && p.ah >= 0.3 * capacite) : undefined,
  };
}

// ------------------------------------------------------------ location

export interface Location {
  list: string[];
  chosen: string;
  index: number;
  name: string;
}

export function lieu(sheet: MaintenanceSheet): Location {
  const list = isScpSheet(sheet.typeId) ? LIEUX_SCP : LIEUX;
  const typed = ident(sheet, 'lieu');
  const chosen = list.includes(typed) ? typed : list[1];
  const own = ident(sheet, 'lieuNom').trim();
  const name = own || (chosen === 'Pk' ? str(sheet.pk) : chosen.startsWith('Gare') ? '' : str(sheet.poste));
  return { list, chosen, index: list.indexOf(chosen), name };
}

// ------------------------------------------------------------ legacy

/** A legacy battery sheet in the MT476 form; any other sheet, or one upgraded already, unchanged. */
export function upgradeLegacy(sheet: MaintenanceSheet): MaintenanceSheet {
  if (sheet === null || typeof sheet !== 'object' || sheet.typeId !== MT476.legacy || ident(sheet, 'mt476') === '1') return sheet;
  const old = record(sheet.identification);
  const identification: Record<string, string> = {};
  for (const [key, value] of Object.entries(old)) identification[key] = str(value);
  const atStation = str(old.lieu) === 'Gare';
  const installation = str(old.installation);
  identification.mt476 = '1';
  if (!identification.affectation?.trim()) identification.affectation = str(sheet.repere);
  identification.lieu = atStation ? 'Gare' : installation === 'Centre' ? 'Centre' : installation === 'PN' ? 'N° de cote de PN' : 'Poste';
  identification.lieuNom = (atStation ? str(old.gare) : str(old.installationNom)) || '';
  const releves = readingsOf(sheet).map((reading) => {
    const items: Record<string, Record<string, string>> = {};
    for (const [itemId, raw] of Object.entries(record(reading.items))) {
      const values: Record<string, string> = {};
      for (const [key, value] of Object.entries(record(raw))) values[key] = str(value);
      for (const [from, to] of [['u', 'u0'], ['d', 'd0']] as const) {
        if (from in values) {
          if (!values[to]) values[to] = values[from];
          delete values[from];
        }
      }
      items[itemId] = values;
    }
    return { ...reading, items };
  });
  return { ...sheet, identification, releves };
}

/** The project's maintenance list, its legacy battery sheets upgraded. */
export async function maintenanceListing(projectId: string): Promise<MaintenanceListing> {
  const listing = await maintenanceClient.list(projectId);
  return { ...listing, items: listing.items.map((item) => ({ ...item, sheet: upgradeLegacy(item.sheet) })) };
}

// ------------------------------------------------------------ optional fields

/** Fields of a battery sheet that completeness does not count; reading fields are named with a leading "@". */
export function batteryOptional(sheet: MaintenanceSheet, key: string): boolean {
  if (!isMt476(sheet.typeId)) return false;
  if (key === 'lieuNom') return true;
  const battery = batterie(sheet);
  if (key === 'rebut') return battery.rebutCalcule !== undefined;
  const bare = key.replace(/^@/, '');
  if (key === 'densite' || (key.startsWith('@') && isDensite(bare))) {
    if (sansDensite(battery.techno)) return true;
    if (sheet.typeId === MT476.scpe && battery.techno === undefined) return true;
  }
  if (/^@obs[1-5]$/.test(key)) return true;
  return sheet.typeId === MT476.decharges && key.startsWith('@');
}

// ------------------------------------------------------------ types

const BATTERY_NATURES = ['Maintenance préventive', 'Maintenance corrective', 'Contrôle de capacité', 'Mise en service'];

const accu = (field: FieldDef): FieldDef => withAttrs(field, { dyn: 'accu' });

const volts = (key: string, label: string, group?: string) => numberField(key, label, 'V', undefined, undefined, group);

function location(typeId: string, redresseurExample: string | null): FieldDef[] {
  const scp = isScpSheet(typeId);
  return [
    ...grouped('Localisation', [
      ...(scp ? [textField('region', 'Région de')] : []),
      selectField('lieu', 'Mention retenue (les autres sont rayées)', scp ? LIEUX_SCP : LIEUX),
      textField('lieuNom', 'Nom ou numéro', 'nom du poste par défaut'),
      textField('affectation', 'Affectation', 'Alimentation des feux, contrôle, CdV, ALIZET avec MCA…'),
      textField('codeUp', 'Code UP'),
      textField('cote', 'Classement géographique (3 cases)', 'A12'),
    ]),
    ...(redresseurExample === null
      ? []
      : grouped('Redresseur', [textField('redresseur', 'Redresseur', redresseurExample), dateField('redresseurMes', 'Redresseur mis en service le')])),
  ];
}

const BATTERY = 'Batterie d’accumulateurs';
const SCRAP = 'Date prévisionnelle de mise au rebut (revalorisation)';
const elementNumbers = (n: number) => upTo(n).map(String);

const scpType = (id: string, label: string, legacy: boolean): SheetType => ({
  id,
  famille: 'poste',
  label,
  titre: 'Fiche de maintenance batterie d’accumulateurs au plomb type SCP ou SCPE PP',
  symbole: '0.018.6750-6',
  referentiel: 'MT00476 · IPSF 51710-2',
  sansEntete: ['ligne', 'voie', 'pk'],
  identification: [
    ...location(id, 'R12-10, 24 HF 60…'),
    ...grouped(BATTERY, [
      textField('nbElements', 'Nombre d’éléments', '12'),
      textField('type', 'Type', '2 SCP 150, 12 SCPE PP 100'),
      textField('capacite', 'Capacité (Ah)', '150'),
      textField('densite', 'Densité nominale constructeur : 1,…', '240 (valeur inscrite sur le bac)'),
      dateField('batterieMes', 'Mise en service le'),
      dateField('rebut', SCRAP),
    ]),
  ],
  items: { label: 'Élément ou monobloc', plural: 'Éléments ou monoblocs (en partant du pôle +)', placeholder: '1', fields: [], defaults: elementNumbers(12) },
  releve: {
    general: [volts('ubat', 'Tension aux bornes de la batterie'), volts('usecteur', 'Tension du secteur'), numberField('iutil', 'Intensité normale dans l’utilisation', 'A')],
    item: [
      accu(volts('u0', 'U 0’', 'Floating')),
      accu(numberField('d0', 'D 0’', undefined, undefined, undefined, 'Floating')),
      accu(volts('u15', 'U 15’', 'Décharge sur l’utilisation')),
      accu(volts('u30', 'U 30’', 'Décharge sur l’utilisation')),
      accu(numberField('d30', 'D 30’', undefined, undefined, undefined, 'Décharge sur l’utilisation')),
    ],
    natures: BATTERY_NATURES,
  },
  notes: [
    'U de chaque élément ou monobloc : Ubat / nombre ± 0,05 V (2 V), ± 0,10 V (6 V), ± 0,13 V (8 V), ± 0,15 V (12 V) ; en décharge (15’ et 30’), autour de la moyenne des éléments à cet instant (MT00476 § 15.1).',
    'D : Dmoy ± 0,02, corrigée à 20 °C (annexe H). Pas de mesure de densité sur les SCPE PP.',
  ],
  ...(legacy ? { legacy: true } : {}),
});

const scpeGeneral = [volts('usecteur', 'U secteur'), volts('ubatt', 'U batt'), numberField('iutil', 'I util', 'A')];

export const BATTERY_TYPES: Record<keyof typeof MT476, SheetType> = {
  scp: scpType(MT476.scp, 'Batterie SCP ou SCPE PP', false),
  scpe: {
    id: MT476.scpe,
    famille: 'poste',
    label: 'Batterie SCP – SCPE – SCPEG',
    titre: 'Fiche de maintenance batterie d’accumulateurs type SCP – SCPE – SCPEG',
    symbole: '0.018.6751-4',
    referentiel: 'MT00476 · I&P SF 51710-3',
    sansEntete: ['voie', 'pk'],
    identification: [
      ...location(MT476.scpe, 'R12-10, 24 HF 60…'),
      ...grouped(BATTERY, [
        textField('nbElements', 'Nombre d’éléments', '24'),
        textField('type', 'Type', '2 SCP 500, 2 SCPEG 600'),
        textField('capacite', 'Capacité (Ah)', '500'),
        dateField('batterieMes', 'Mise en service le'),
        textField('floating', 'Valeur pratique de la tension de floating (V)', '54,0'),
        dateField('rebut', SCRAP),
        textField('densite', 'Densité nominale constructeur : 1,…', '240 (SCP seulement)'),
      ]),
    ],
    items: { label: 'Élément', plural: 'Éléments ou monoblocs (en partant du pôle +)', placeholder: '1', fields: [], defaults: elementNumbers(24) },
    releve: { general: scpeGeneral, item: [accu(volts('u', 'U')), accu(numberField('d', 'd'))], natures: BATTERY_NATURES },
    notes: [
      'U de chaque élément : Ubat / nombre d’éléments ± 0,05 V (2 V), ± 0,10 V (6 V), ± 0,15 V (12 V) (MT00476 § 15.2 et § 18).',
      'd : Dmoy ± 0,02, corrigée à 20 °C (annexe H) ; pas de mesure de densité sur les SCPE et SCPEG.',
    ],
  },
  scpeg24: {
    id: MT476.scpeg24,
    famille: 'poste',
    label: 'Batterie SCPE(G) 24 V',
    titre: 'Fiche de maintenance batterie d’accumulateurs type SCPE(G) 24 V',
    symbole: '0.018.9751',
    referentiel: 'MT00476 · I&P SF 51710-4',
    sansEntete: ['voie', 'pk'],
    identification: [
      ...location(MT476.scpeg24, '24 HF 60'),
      ...grouped(BATTERY, [
        textField('nbElements', 'Nombre d’éléments', '60 (5 branches de 12)'),
        textField('type', 'Type', '2 SCPEG 600'),
        textField('capacite', 'Capacité (Ah)', '3000'),
        dateField('batterieMes', 'Mise en service le'),
        textField('floating', 'Valeur pratique de la tension de floating (V)', '26,76'),
        dateField('rebut', 'Date de mise au rebut (revalorisation)'),
      ]),
    ],
    items: { label: 'Élément', plural: 'Éléments de chaque branche (en partant du pôle +)', placeholder: '1', fields: [], defaults: elementNumbers(12) },
    releve: {
      general: [...scpeGeneral, ...grouped('Observations (température…)', upTo(5).map((n) => textField(`obs${n}`, `Observation branche ${n}`)))],
      item: upTo(5).map((n) => accu(volts(`b${n}`, `Branche ${n}`))),
      natures: BATTERY_NATURES,
    },
    notes: ['Tension de chaque élément : Ubat / 12 ± 0,05 V (MT00476 § 18.1). Moyenne de chaque branche calculée sur la fiche.'],
  },
  decharges: {
    id: MT476.decharges,
    famille: 'poste',
    label: 'Graphiques de décharges',
    titre: 'Fiche de maintenance – graphiques de décharges',
    referentiel: 'MT00476 annexes A et B',
    sansEntete: ['voie', 'pk'],
    identification: [...location(MT476.decharges, null), withAttrs(textField('capacite', 'Capacité « C » totale de la batterie (Ah)', '1800'), { group: 'Essai de décharge' })],
    items: {
      label: 'Instant',
      plural: 'Relevés toutes les 15 minutes',
      placeholder: '0 h 15',
      fields: [],
      defaults: upTo(9).map((k) => hLabel((k - 1) / 4)),
    },
    releve: {
      general: [],
      item: [
        accu(volts('ubat', 'U batterie')),
        accu(numberField('i', 'Courant d’utilisation', 'A')),
        accu(numberField('ah', 'Ah cumulés (calculés si vide)', 'Ah')),
        accu(volts('umin', 'U élément le plus bas (toutes les heures)')),
      ],
      natures: ['Contrôle de capacité', 'Mise en service (référence)', 'Alarme maintenance batterie'],
    },
    notes: [
      'Arrêter la décharge au niveau programmé par la carte CDB ou le MCA (30 %) ou dès qu’un élément descend sous 1,875 V. Batterie apte si la capacité vérifiée est comprise entre 0,8 Cn et Cn (MT00476 annexe A).',
    ],
  },
  legacy: scpType(MT476.legacy, 'Batterie SCP ou SCPE PP (ancienne fiche IN 0476)', true),
};
