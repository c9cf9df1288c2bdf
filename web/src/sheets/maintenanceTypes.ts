// The maintenance sheet type catalogue as the sheet engine reads it, and the
// display helpers of a sheet's title and of a measure's limits. The entries
// themselves are declared with the maintenance screens; until they are,
// the catalogue knows no type and the generic layout draws no sheet.

import type { MaintenanceSheet } from './sheetDocument';

export interface TypeField {
  key: string;
  label: string;
  unit?: string;
  kind?: string;
}

export interface Measure {
  key: string;
  label: string;
  unit?: string;
  kind: 'check' | 'number' | string;
  group?: string;
  min?: number;
  max?: number;
}

export interface MaintenanceType {
  id: string;
  label: string;
  titre?: string;
  symbole?: string;
  referentiel?: string;
  repere?: { label: string };
  identification: TypeField[];
  items?: { label: string; fields: TypeField[] };
  releve: { general: Measure[]; item?: Measure[] };
  notes?: string[];
}

export const MAINTENANCE_TYPES: MaintenanceType[] = [];

export function maintenanceType(id: string): MaintenanceType | undefined {
  return MAINTENANCE_TYPES.find((type) => type.id === id);
}

/** The type's mark label and the sheet's mark; the type's label without mark; the mark or "Fiche" for an unknown type. */
export function sheetTitle(sheet: MaintenanceSheet): string {
  const type = maintenanceType(sheet.typeId);
  if (!type) return (sheet.repere ?? '').trim() || 'Fiche';
  if (type.repere) return `${type.repere.label} ${sheet.repere ?? ''}`.trim();
  return type.label;
}

const comma = (n: number) => String(n).replace('.', ',');

/** "min à max", "≤ max" or "≥ min", decimal commas; empty without bounds. */
export function limitsText(measure: Measure): string {
  const { min, max } = measure;
  if (min !== undefined && max !== undefined) return `${comma(min)} à ${comma(max)}`;
  if (max !== undefined) return `≤ ${comma(max)}`;
  if (min !== undefined) return `≥ ${comma(min)}`;
  return '';
}

/** A number measure's value below its lower or above its upper bound. */
export function outOfLimits(measure: Measure, value: string | undefined): boolean {
  if (measure.kind !== 'number') return false;
  const text = (value ?? '').replace(/\s+/g, '').replace(',', '.').replace(/^>/, '');
  if (!text) return false;
  const n = Number(text);
  if (!Number.isFinite(n)) return false;
  return (measure.min !== undefined && n < measure.min) || (measure.max !== undefined && n > measure.max);
}
