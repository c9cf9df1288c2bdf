// The catalogue of the twenty maintenance sheet types in their order, and
// the routines the screens share on a sheet document: new sheets, readings
// and items, titles and file names, ordering by mark, latest reading.

import { displayDate, type MaintenanceSheet, type SheetItem, type SheetReading } from '../api/sheetDocument';
import type { Family, FieldDef, SheetType } from './fields';
import { BATTERY_TYPES, ident, readingsOf, str, todayUtc } from './mt476';
import { CAMPAIGN_TYPES, STATION_TYPES } from './types';

export { displayDate };

/** Every sheet type, in the order of the list screen's groups and of a poste's PDF. */
export const MAINTENANCE_TYPES: SheetType[] = [
  CAMPAIGN_TYPES.bsp,
  CAMPAIGN_TYPES.cdvUm71,
  CAMPAIGN_TYPES.cdvUm71Cb,
  CAMPAIGN_TYPES.cdvIte,
  CAMPAIGN_TYPES.lampes,
  CAMPAIGN_TYPES.annonce,
  CAMPAIGN_TYPES.dbc,
  CAMPAIGN_TYPES.dcv,
  CAMPAIGN_TYPES.cmpt,
  CAMPAIGN_TYPES.vcm,
  CAMPAIGN_TYPES.dvlPm,
  STATION_TYPES.alimentations,
  STATION_TYPES.alizetMca,
  BATTERY_TYPES.scp,
  BATTERY_TYPES.scpe,
  BATTERY_TYPES.scpeg24,
  BATTERY_TYPES.decharges,
  BATTERY_TYPES.legacy,
  STATION_TYPES.isolement,
  STATION_TYPES.terre,
];

export const FAMILIES: { id: Family; label: string }[] = [
  { id: 'campagne', label: 'Campagne' },
  { id: 'poste', label: 'Poste' },
];

export function maintenanceType(id: unknown): SheetType | undefined {
  return MAINTENANCE_TYPES.find((type) => type.id === id);
}

/** The types offered for a new sheet: all but the legacy one. */
export const offeredTypes = (): SheetType[] => MAINTENANCE_TYPES.filter((type) => !type.legacy);

const DATZD = /datzd/i;
const DATZD_REMOVED_READINGS = new Set(['feux', 'operation', 'uLampe', 'obsBaf']);
const LAMP_FRAME_B = 'Cadre B (DATZD)';

export const isDatzd = (sheet: MaintenanceSheet) => sheet.typeId === CAMPAIGN_TYPES.lampes.id && DATZD.test(ident(sheet, 'typeFeu'));

/** The sheet's type as it applies to this sheet: a DATZD lamp sheet loses four reading fields. */
export function typeForSheet(sheet: MaintenanceSheet): SheetType | undefined {
  const type = maintenanceType(sheet.typeId);
  if (!type || !isDatzd(sheet)) return type;
  return {
    ...type,
    releve: { ...type.releve, general: type.releve.general.filter((field) => !DATZD_REMOVED_READINGS.has(field.key)), observations: 'Observations' },
  };
}

/** Identification fields hidden for the sheet: on a lamp sheet, those of the other kind of signal. */
export function hiddenIdentification(sheet: MaintenanceSheet): Set<string> {
  const type = maintenanceType(sheet.typeId);
  if (type?.id !== CAMPAIGN_TYPES.lampes.id) return new Set();
  if (isDatzd(sheet)) return new Set(['itineraire', 'kvb']);
  return new Set(type.identification.filter((field) => field.group === LAMP_FRAME_B).map((field) => field.key));
}

const newId = () => crypto.randomUUID();

export interface Poste {
  id: string;
  name: string;
}

export function newSheet(type: SheetType, poste: Poste, header: { ligne?: string; voie?: string; pk?: string } = {}): MaintenanceSheet {
  return {
    typeId: type.id,
    posteId: poste.id,
    poste: poste.name,
    repere: '',
    ligne: header.ligne ?? '',
    voie: header.voie ?? '',
    pk: header.pk ?? '',
    logoHash: null,
    identification: {},
    items: (type.items?.defaults ?? []).map(newItem),
    releves: [],
    observations: '',
  };
}

/** A reading dated today (UTC) with the type's first nature. */
export function newReading(type: SheetType | undefined, agent: string, now = new Date()): SheetReading {
  return { id: newId(), date: todayUtc(now), nature: type?.releve.natures[0] ?? '', agent, observations: '', values: {}, items: {} };
}

export function newItem(label: string): SheetItem {
  return { id: newId(), label, fields: {} };
}

/** "<mark label> <mark>" for a type with a mark, the type's label without, the mark or "Fiche" for an unknown type. */
export function sheetTitle(sheet: MaintenanceSheet): string {
  const type = maintenanceType(sheet.typeId);
  if (!type) return str(sheet.repere).trim() || 'Fiche';
  if (type.repere) return `${type.repere.label} ${str(sheet.repere)}`.trim();
  return type.label;
}

/** The title a document of these sheets carries: one sheet's form title, its mark and its poste; else how many sheets. */
export function sheetsDocumentTitle(sheets: readonly MaintenanceSheet[]): string {
  if (sheets.length !== 1) return `Fiches de maintenance (${sheets.length})`;
  const [sheet] = sheets;
  const parts = [maintenanceType(sheet.typeId)?.titre ?? 'Fiche de maintenance', sheetTitle(sheet), str(sheet.poste)].map((part) => part.trim());
  return parts.filter((part, index) => part && parts.indexOf(part) === index).join(' · ');
}

export const fileBaseName = (sheet: MaintenanceSheet) => `${str(sheet.poste)} - ${sheetTitle(sheet)}`;

const MARK_ORDER = new Intl.Collator('fr', { numeric: true, sensitivity: 'base' });

/** Sheets of one type by mark: French order, numbers by value, case and accents ignored. */
export const compareByMark = (a: MaintenanceSheet, b: MaintenanceSheet) => MARK_ORDER.compare(str(a.repere), str(b.repere));

/** The reading of the greatest date, the first met among equal dates. */
export function latestReading(sheet: MaintenanceSheet): SheetReading | undefined {
  let latest: SheetReading | undefined;
  for (const reading of readingsOf(sheet)) if (!latest || str(reading.date) > str(latest.date)) latest = reading;
  return latest;
}

/** A kilometre point as typed: digits, "+", "," and "." only. */
export const cleanKilometrePoint = (text: string) => text.replace(/[^0-9+,.]/g, '');

/** The label a field is counted or shown by, without a trailing " :". */
export const fieldLabel = (field: FieldDef) => field.label.replace(/ :$/, '');
