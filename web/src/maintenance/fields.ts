// The model of a maintenance sheet type: its field definitions, the four
// field constructors and the appliance quadruple, and the natures of visit
// that several types share.

/** The dynamic limit rules a reading field may name. */
export type LimitRule = 'accu' | 'bspUA' | 'bspUAdc' | 'bspUBdc' | 'um71' | 'lampe' | 'dvlCharge';

export type FieldKind = 'text' | 'number' | 'date' | 'check' | 'select';

export interface FieldDef {
  key: string;
  label: string;
  unit?: string;
  kind?: FieldKind;
  min?: number;
  max?: number;
  group?: string;
  placeholder?: string;
  options?: string[];
  dyn?: LimitRule;
  optional?: boolean;
  suggest?: string[];
  minFromItem?: string;
  /** Why the field cannot be filled here (its choices are not given): shown in its place, not counted as missing. */
  unavailable?: string;
}

export type HeaderKey = 'ligne' | 'entete' | 'poste' | 'repere' | 'voie' | 'pk' | 'posteCentre' | 'emission' | 'posteCai' | 'centre';

export type Family = 'campagne' | 'poste';

export interface SheetType {
  id: string;
  famille: Family;
  label: string;
  titre: string;
  symbole?: string;
  referentiel?: string;
  repere?: { label: string; placeholder: string };
  sansEntete?: ('ligne' | 'voie' | 'pk')[];
  ordreEntete?: HeaderKey[];
  identification: FieldDef[];
  items?: { label: string; plural: string; placeholder: string; fields: FieldDef[]; defaults?: string[] };
  releve: { general: FieldDef[]; item?: FieldDef[]; natures: string[]; form?: boolean; observations?: string };
  notes?: string[];
  legacy?: boolean;
}

type Limits = { min?: number; max?: number };

export const numberField = (key: string, label: string, unit?: string, min?: number, max?: number, group?: string): FieldDef => ({
  key,
  label,
  kind: 'number',
  ...(unit ? { unit } : {}),
  ...(min !== undefined ? { min } : {}),
  ...(max !== undefined ? { max } : {}),
  ...(group ? { group } : {}),
});

export const checkField = (key: string, label: string, group?: string): FieldDef => ({ key, label, kind: 'check', ...(group ? { group } : {}) });

export const textField = (key: string, label: string, placeholder?: string): FieldDef => ({ key, label, kind: 'text', ...(placeholder ? { placeholder } : {}) });

export const dateField = (key: string, label: string): FieldDef => ({ key, label, kind: 'date' });

export const selectField = (key: string, label: string, options: string[]): FieldDef => ({ key, label, kind: 'select', options });

/** The same fields under one group. */
export const grouped = (group: string, fields: FieldDef[]): FieldDef[] => fields.map((field) => ({ ...field, group }));

/** A field with more attributes. */
export const withAttrs = (field: FieldDef, attrs: Partial<FieldDef> & Limits): FieldDef => ({ ...field, ...attrs });

/** Type, maker, serial number and commissioning date of one appliance. */
export const appliance = (key: string, label: string, group: string): FieldDef[] =>
  grouped(group, [
    textField(`${key}Type`, `${label} : type`),
    textField(`${key}Const`, `${label} : constructeur`),
    textField(`${key}Serie`, `${label} : n° de série`),
    dateField(`${key}Mes`, `${label} : mise en service`),
  ]);

export const GENERAL_NATURES = ['Maintenance préventive', 'Maintenance corrective', 'Contrôle', 'Visite de sécurité', 'Étalonnage', 'Mise en service'];

export const CODED_NATURES = ['MP – Maintenance préventive', 'MC – Maintenance corrective', 'KT – Contrôle', 'VS – Visite de sécurité', 'Étalonnage'];

/** Numbers 1 to n. */
export const upTo = (n: number) => Array.from({ length: n }, (_, i) => i + 1);
