// The limits of a reading field by its rule, the out-of-limits test of a
// typed value, the limit text, and the completeness count of a sheet.

import { bspCalculation, bspInstallationKind, bspMessages, BSP_KIND_KEYS, cepSeriesRange } from '../sheets/templates';
import type { MaintenanceSheet, SheetItem, SheetReading } from '../api/sheetDocument';
import { iteOptional } from '../sheets/ite';
import { fieldOutsideCalc, measureApplies, measureLimits, UM71CB_TYPE } from '../sheets/um71cbSettings';
import { displayDate, fieldLabel, hiddenIdentification, typeForSheet } from './catalogue';
import type { FieldDef, SheetType } from './fields';
import { batteryLimits, batteryOptional, cleanSheet, ident, itemsOf, itemValue, plainDecimal, readingLimits, readingsOf, record, str, texts } from './mt476';
import { BSP_MESSAGE_KEYS, DVL_ARMOIRE_TYPE_2 } from './types';

export interface Limits {
  min?: number;
  max?: number;
}

const DVL_TYPE_1: Limits = { min: 25.1, max: 28.4 };
const DVL_TYPE_2: Limits = { min: 27, max: 27.6 };

const own = (field: FieldDef): Limits => ({ min: field.min, max: field.max });

/** The positive number of a text such as "6,8 V", or none. */
function voltsOf(text: string): number | undefined {
  const n = Number(text.replace(',', '.').replace(/[^0-9.]/g, ''));
  return Number.isFinite(n) && n > 0 ? n : undefined;
}

const identification = (sheet: MaintenanceSheet): Record<string, string> => sheet.identification ?? {};

/** What the limit rules read of one sheet, worked out once. */
interface SheetRules {
  ua?: Limits | null;
  cepMin?: number;
  lamp?: Limits;
  um71Readings?: { date: string; nature: string; values: Record<string, string> }[];
}

const rulesOf = new WeakMap<MaintenanceSheet, SheetRules>();

function sheetRules(sheet: MaintenanceSheet): SheetRules {
  let rules = rulesOf.get(sheet);
  if (!rules) rulesOf.set(sheet, (rules = {}));
  return rules;
}

/** The admissible limits of a reading field, by its rule when a sheet is given. */
export function fieldLimits(field: FieldDef, doc?: MaintenanceSheet, reading?: SheetReading): Limits | undefined {
  if (!field.dyn) return own(field);
  if (!doc) return field.dyn === 'accu' || field.dyn === 'um71' || field.dyn === 'lampe' ? undefined : field.dyn === 'dvlCharge' ? DVL_TYPE_1 : own(field);
  const sheet = doc ? cleanSheet(doc) : undefined;
  const rules = sheet ? sheetRules(sheet) : undefined;
  switch (field.dyn) {
    case 'accu':
      return reading ? readingLimits(sheet!, reading, field.key) : batteryLimits(field.key, sheet!, {});
    case 'bspUA': {
      if (rules!.ua === undefined) {
        const { uaMin, uaMax } = bspCalculation(sheet!);
        rules!.ua = uaMin !== null && uaMax !== null ? { min: uaMin, max: uaMax } : null;
      }
      return rules!.ua ?? own(field);
    }
    case 'bspUAdc':
    case 'bspUBdc': {
      rules!.cepMin ??= cepSeriesRange(ident(sheet!, 'cepSerie')).min;
      return field.dyn === 'bspUAdc' ? { min: rules!.cepMin, max: 40 } : { min: rules!.cepMin };
    }
    case 'um71':
      rules!.um71Readings ??= readingsOf(sheet!).map((r) => ({ date: r.date, nature: r.nature, values: texts(r.values) }));
      return measureLimits(field.key, identification(sheet!), rules!.um71Readings, reading ? str(reading.nature) : undefined);
    case 'lampe':
      rules!.lamp ??= { min: voltsOf(ident(sheet!, 'uMin')), max: voltsOf(ident(sheet!, 'uMax')) };
      return rules!.lamp;
    case 'dvlCharge':
      return ident(sheet!, 'armoire') === DVL_ARMOIRE_TYPE_2 ? DVL_TYPE_2 : DVL_TYPE_1;
    default:
      return own(field);
  }
}

/** A typed value below its minimum (the item's own when it has one) or above its maximum. */
export function isOutOfLimits(field: FieldDef, value: unknown, sheet?: MaintenanceSheet, reading?: SheetReading, item?: SheetItem): boolean {
  return outsideOf(field, value, () => fieldLimits(field, sheet, reading), item);
}

/** The out-of-limits test with the limits asked only once the value reads as a number. */
function outsideOf(field: FieldDef, value: unknown, limitsOf: (field: FieldDef) => Limits | undefined, item?: SheetItem): boolean {
  const typed = str(value);
  if (!typed || (field.kind !== 'number' && !field.minFromItem)) return false;
  const text = () => typed.trim().replace(',', '.').replace(/\s+/g, '').replace(/^>/, '');
  const n = plainDecimal(typed) ?? (text() ? Number(text()) : NaN);
  if (!Number.isFinite(n)) return false;
  const limits = limitsOf(field) ?? {};
  const fromItem = field.minFromItem && item ? Number(str(record(item.fields)[field.minFromItem]).replace(',', '.')) : NaN;
  const min = Number.isFinite(fromItem) && fromItem > 0 ? fromItem : limits.min;
  return (min !== undefined && n < min) || (limits.max !== undefined && n > limits.max);
}

const comma = (n: number) => String(n).replace('.', ',');

/** "min à max", "≤ max" or "≥ min", decimal commas; empty without limits. */
export function limitText(limits: Limits | undefined): string {
  const { min, max } = limits ?? {};
  if (min !== undefined && max !== undefined) return `${comma(min)} à ${comma(max)}`;
  if (max !== undefined) return `≤ ${comma(max)}`;
  if (min !== undefined) return `≥ ${comma(min)}`;
  return '';
}

// ------------------------------------------------------------ completeness

export interface Completeness {
  done: number;
  total: number;
  missing: string[];
  percent: number;
}

const NOT_BLANK = /\S/;
const filled = (value: unknown) => typeof value === 'string' && NOT_BLANK.test(value);

const BSP_NOT_COUNTED = new Set([
  ...BSP_MESSAGE_KEYS,
  'filtre1', 'filtre2', 'filtre3', 'systeme', 'pose', 'sgPlusBorne', 'sgMoinsBorne', 'sdPlusBorne', 'sdMoinsBorne',
]);

/** Whether an identification field is left out of the count. */
function identificationSkipped(sheet: MaintenanceSheet, field: FieldDef, hidden: Set<string>): boolean {
  const { key } = field;
  if (batteryOptional(sheet, key)) return true;
  switch (sheet.typeId) {
    case 'bsp': {
      const other = bspInstallationKind(sheet) === 'SEI' ? BSP_KIND_KEYS.PRCI : BSP_KIND_KEYS.SEI;
      return BSP_NOT_COUNTED.has(key) || (other as readonly string[]).includes(key);
    }
    case UM71CB_TYPE:
      return fieldOutsideCalc(key, identification(sheet));
    case 'lampes':
      return hidden.has(key) || key.startsWith('cadreB');
    case 'vcm':
      return key.startsWith('interv');
    case 'cdv-ite':
      return iteOptional(key, identification(sheet));
    default:
      return false;
  }
}

const bspValueKey = (key: string, message: number) => (message === 1 ? key : `${key}@${message}`);

/** The filled and missing entries of a sheet, and its floored percentage. */
export function completeness(doc: MaintenanceSheet): Completeness {
  const sheet = cleanSheet(doc);
  let done = 0;
  let total = 0;
  const missing = new Set<string>();
  const add = (ok: boolean, label: string) => {
    total += 1;
    if (ok) done += 1;
    else missing.add(label);
  };
  const type = typeForSheet(sheet);
  const hiddenHeader = new Set(type?.sansEntete ?? []);
  if (!hiddenHeader.has('ligne')) add(filled(sheet.ligne), 'Ligne');
  if (type?.repere) {
    add(filled(sheet.repere), type.repere.label);
    if (!hiddenHeader.has('voie')) add(filled(sheet.voie), 'Voie');
    if (!hiddenHeader.has('pk')) add(filled(sheet.pk), 'PK');
  }
  const hidden = hiddenIdentification(sheet);
  for (const field of type?.identification ?? []) {
    if (!identificationSkipped(sheet, field, hidden)) add(filled(ident(sheet, field.key)), fieldLabel(field));
  }
  if (sheet.typeId === 'bsp') {
    const chosen = BSP_MESSAGE_KEYS.some((key) => filled(ident(sheet, key)) && ident(sheet, key).trim().toLowerCase() !== 'pas de message');
    add(chosen, 'Au moins un message commandé');
  }
  const items = itemsOf(sheet);
  for (const item of items) {
    for (const field of type?.items?.fields ?? []) {
      add(filled(record(item.fields)[field.key]), `${str(item.label) || type!.items!.label} : ${field.label}`);
    }
  }
  const readings = readingsOf(sheet);
  add(readings.length > 0, 'Au moins un relevé');
  const earliest = readings.reduce<SheetReading | undefined>((first, r) => (!first || r.date < first.date ? r : first), undefined);
  const entriesOf = type ? measurements(sheet, type, items) : () => [];
  for (const reading of readings) {
    const title = `Relevé du ${displayDate(reading.date) || '?'}`;
    add(filled(reading.date), `${title} : date`);
    add(filled(reading.nature), `${title} : nature`);
    add(filled(reading.agent), `${title} : agent`);
    const entries = entriesOf(reading, reading === earliest);
    const empty = entries.filter((entry) => !entry).length;
    const label = `${title} : ${empty} mesure${empty > 1 ? 's' : ''} à saisir`;
    for (const entry of entries) add(entry, label);
  }
  return { done, total, missing: [...missing], percent: total ? Math.floor((done / total) * 100) : 0 };
}

/** For a reading, whether each of its measurements is filled; what is counted is worked out once for the sheet. */
function measurements(sheet: MaintenanceSheet, type: SheetType, items: SheetItem[]): (reading: SheetReading, earliest: boolean) => boolean[] {
  const measured = (field: FieldDef) => field.kind !== 'check';
  if (sheet.typeId === 'bsp') {
    const fields = type.releve.general.filter(measured);
    const keysOf = bspMessages(sheet).map(({ n }) => fields.map((field) => bspValueKey(field.key, n)));
    return (reading, earliest) => {
      const values = reading.values;
      const measuredKeys = keysOf.filter((keys) => keys.some((key) => filled(values[key])));
      const counted = earliest ? keysOf : measuredKeys.length ? measuredKeys : keysOf.slice(0, 1);
      return counted.flatMap((keys) => keys.map((key) => filled(values[key])));
    };
  }
  const fields = identification(sheet);
  const general = type.releve.general.filter(
    (field) =>
      measured(field) &&
      !field.optional &&
      !field.unavailable &&
      !batteryOptional(sheet, `@${field.key}`) &&
      !(sheet.typeId === UM71CB_TYPE && field.dyn === 'um71' && !measureApplies(field.key, fields)) &&
      !(sheet.typeId === 'cdv-ite' && field.key === 'maintenanceType'),
  );
  const perItem = (type.releve.item ?? []).filter(measured);
  const counted = perItem.filter((field) => !field.optional && !batteryOptional(sheet, `@${field.key}`));
  return (reading) => {
    const entries = general.map((field) => filled(reading.values[field.key]));
    for (const item of items) {
      if (sheet.typeId === 'vcm') entries.push(perItem.some((field) => filled(itemValue(reading, item.id, field.key))));
      else for (const field of counted) entries.push(filled(itemValue(reading, item.id, field.key)));
    }
    return entries;
  };
}

/** How many typed values of the sheet's readings are outside their limits. */
export function outOfLimitsCount(doc: MaintenanceSheet): number {
  const sheet = cleanSheet(doc);
  const type = typeForSheet(sheet);
  if (!type) return 0;
  const general = new Map(type.releve.general.map((field) => [field.key, field]));
  const perItem = type.releve.item ?? [];
  const items = itemsOf(sheet);
  let count = 0;
  for (const reading of readingsOf(sheet)) {
    // the limits of a field hold for the whole reading
    const known = new Map<FieldDef, Limits | undefined>();
    const limitsOf = (field: FieldDef) => {
      if (!known.has(field)) known.set(field, fieldLimits(field, sheet, reading));
      return known.get(field);
    };
    // a BSP value of message n is stored under its key followed by "@n"
    for (const key in reading.values) {
      const at = key.indexOf('@');
      const field = general.get(at < 0 ? key : key.slice(0, at));
      if (field && outsideOf(field, reading.values[key], limitsOf)) count += 1;
    }
    for (const field of perItem) for (const item of items) if (outsideOf(field, itemValue(reading, item.id, field.key), limitsOf, item)) count += 1;
  }
  return count;
}
