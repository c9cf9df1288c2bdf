// The limits of a reading field by its rule, the out-of-limits test of a
// typed value, the limit text, and the completeness count of a sheet.

import { bspCalculation, bspInstallationKind, bspMessages, BSP_KIND_KEYS, cepSeriesRange } from '../sheets/templates';
import type { MaintenanceSheet, SheetItem, SheetReading } from '../sheets/sheetDocument';
import { fieldOutsideCalc, measureApplies, measureLimits, UM71CB_TYPE } from '../sheets/um71cbSettings';
import { displayDate, fieldLabel, hiddenIdentification, typeForSheet } from './catalogue';
import type { FieldDef } from './fields';
import { batteryLimits, batteryOptional, cleanSheet, ident, itemsOf, itemValue, readingsOf, record, releveContext, str } from './mt476';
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
  contexts: WeakMap<SheetReading, Record<string, string>>;
}

const rulesOf = new WeakMap<MaintenanceSheet, SheetRules>();

function sheetRules(sheet: MaintenanceSheet): SheetRules {
  let rules = rulesOf.get(sheet);
  if (!rules) rulesOf.set(sheet, (rules = { contexts: new WeakMap() }));
  return rules;
}

function readingContext(rules: SheetRules, reading: SheetReading | undefined): Record<string, string> {
  if (!reading) return {};
  let context = rules.contexts.get(reading);
  if (!context) rules.contexts.set(reading, (context = releveContext(reading)));
  return context;
}

/** The admissible limits of a reading field, by its rule when a sheet is given. */
export function fieldLimits(field: FieldDef, doc?: MaintenanceSheet, reading?: SheetReading): Limits | undefined {
  if (!field.dyn) return own(field);
  if (!doc) return field.dyn === 'accu' || field.dyn === 'um71' || field.dyn === 'lampe' ? undefined : field.dyn === 'dvlCharge' ? DVL_TYPE_1 : own(field);
  const sheet = doc ? cleanSheet(doc) : undefined;
  const rules = sheet ? sheetRules(sheet) : undefined;
  switch (field.dyn) {
    case 'accu':
      return batteryLimits(field.key, sheet!, readingContext(rules!, reading));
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
      rules!.um71Readings ??= readingsOf(sheet!).map((r) => ({ date: r.date, nature: r.nature, values: r.values }));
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
  const typed = str(value);
  if (!typed || (field.kind !== 'number' && !field.minFromItem)) return false;
  const text = typed.trim().replace(',', '.').replace(/\s+/g, '').replace(/^>/, '');
  const n = text ? Number(text) : NaN;
  if (!Number.isFinite(n)) return false;
  const limits = fieldLimits(field, sheet, reading) ?? {};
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

const filled = (value: unknown) => str(value).trim() !== '';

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
    default:
      return false;
  }
}

const bspValueKey = (key: string, message: number) => (message === 1 ? key : `${key}@${message}`);

/** The filled and missing entries of a sheet, and its floored percentage. */
export function completeness(doc: MaintenanceSheet): Completeness {
  const sheet = cleanSheet(doc);
  const pairs: [boolean, string][] = [];
  const type = typeForSheet(sheet);
  const hiddenHeader = new Set(type?.sansEntete ?? []);
  if (!hiddenHeader.has('ligne')) pairs.push([filled(sheet.ligne), 'Ligne']);
  if (type?.repere) {
    pairs.push([filled(sheet.repere), type.repere.label]);
    if (!hiddenHeader.has('voie')) pairs.push([filled(sheet.voie), 'Voie']);
    if (!hiddenHeader.has('pk')) pairs.push([filled(sheet.pk), 'PK']);
  }
  const hidden = hiddenIdentification(sheet);
  for (const field of type?.identification ?? []) {
    if (!identificationSkipped(sheet, field, hidden)) pairs.push([filled(ident(sheet, field.key)), fieldLabel(field)]);
  }
  if (sheet.typeId === 'bsp') {
    const chosen = BSP_MESSAGE_KEYS.some((key) => filled(ident(sheet, key)) && ident(sheet, key).trim().toLowerCase() !== 'pas de message');
    pairs.push([chosen, 'Au moins un message commandé']);
  }
  const items = itemsOf(sheet);
  for (const item of items) {
    for (const field of type?.items?.fields ?? []) {
      pairs.push([filled(record(item.fields)[field.key]), `${str(item.label) || type!.items!.label} : ${field.label}`]);
    }
  }
  const readings = readingsOf(sheet);
  pairs.push([readings.length > 0, 'Au moins un relevé']);
  const earliest = readings.reduce<SheetReading | undefined>((first, r) => (!first || str(r.date) < str(first.date) ? r : first), undefined);
  for (const reading of readings) {
    const title = `Relevé du ${displayDate(str(reading.date)) || '?'}`;
    pairs.push([filled(reading.date), `${title} : date`], [filled(reading.nature), `${title} : nature`], [filled(reading.agent), `${title} : agent`]);
    const entries = type ? measurementEntries(sheet, type, reading, reading === earliest, items) : [];
    const empty = entries.filter((entry) => !entry).length;
    const label = `${title} : ${empty} mesure${empty > 1 ? 's' : ''} à saisir`;
    for (const entry of entries) pairs.push([entry, label]);
  }
  const done = pairs.filter(([ok]) => ok).length;
  const missing = [...new Set(pairs.filter(([ok]) => !ok).map(([, label]) => label))];
  return { done, total: pairs.length, missing, percent: pairs.length ? Math.floor((done / pairs.length) * 100) : 0 };
}

/** Whether each measurement of a reading is filled. */
function measurementEntries(sheet: MaintenanceSheet, type: NonNullable<ReturnType<typeof typeForSheet>>, reading: SheetReading, earliest: boolean, items: SheetItem[]): boolean[] {
  const values = record(reading.values);
  const measured = (field: FieldDef) => field.kind !== 'check';
  if (sheet.typeId === 'bsp') {
    const fields = type.releve.general.filter(measured);
    const messages = bspMessages(sheet);
    const withValues = messages.filter(({ n }) => fields.some((field) => filled(values[bspValueKey(field.key, n)])));
    const counted = earliest ? messages : withValues.length ? withValues : messages.slice(0, 1);
    return counted.flatMap(({ n }) => fields.map((field) => filled(values[bspValueKey(field.key, n)])));
  }
  const fields = identification(sheet);
  const general = type.releve.general.filter(
    (field) =>
      measured(field) &&
      !field.optional &&
      !batteryOptional(sheet, `@${field.key}`) &&
      !(sheet.typeId === UM71CB_TYPE && field.dyn === 'um71' && !measureApplies(field.key, fields)) &&
      !(sheet.typeId === 'cdv-ite' && field.key === 'maintenanceType'),
  );
  const entries = general.map((field) => filled(values[field.key]));
  const perItem = (type.releve.item ?? []).filter(measured);
  for (const item of items) {
    const id = str(item.id);
    if (sheet.typeId === 'vcm') entries.push(perItem.some((field) => filled(itemValue(reading, id, field.key))));
    else for (const field of perItem) if (!field.optional && !batteryOptional(sheet, `@${field.key}`)) entries.push(filled(itemValue(reading, id, field.key)));
  }
  return entries;
}
