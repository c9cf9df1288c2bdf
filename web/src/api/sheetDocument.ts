// The maintenance sheet document that the maintenance form builds, as the
// template fillers read it, and its display helpers.

export interface SheetItem {
  id: string;
  label: string;
  fields: Record<string, string>;
}

export interface SheetReading {
  id: string;
  date: string;
  nature: string;
  agent: string;
  observations: string;
  values: Record<string, string>;
  items: Record<string, Record<string, string>>;
}

export interface MaintenanceSheet {
  typeId: string;
  posteId?: string;
  poste?: string;
  repere?: string;
  ligne?: string;
  voie?: string;
  pk?: string;
  logoHash?: string | null;
  identification?: Record<string, string>;
  items?: SheetItem[];
  releves?: SheetReading[];
  observations?: string;
  createdBy?: string;
  createdAt?: string;
  updatedBy?: string | null;
  updatedAt?: string | null;
}

/** A text beginning with a year-month-day date has it written day/month/year. */
export function displayDate(text: string | undefined | null): string {
  const value = text ?? '';
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  return m ? `${m[3]}/${m[2]}/${m[1]}${value.slice(10)}` : value;
}

/** A kilometre point in metres: "K+M", kilometres with a decimal point below 1000, or metres. */
export function kilometrePointMetres(text: string | undefined | null): number | null {
  const compact = (text ?? '').replace(/\s+/g, '').replace(/,/g, '.');
  const plus = /^(\d+)\+(\d{1,3})$/.exec(compact);
  if (plus) return Number(plus[1]) * 1000 + Number(plus[2].padEnd(3, '0'));
  if (/^\d+(\.\d+)?$/.test(compact)) {
    const n = Number(compact);
    return compact.includes('.') && n < 1000 ? n * 1000 : n;
  }
  return null;
}

/** A kilometre point as kilometres "+" three digits of metres; other texts unchanged. */
export function displayKilometrePoint(text: string | undefined | null): string {
  const value = text ?? '';
  if (!value.replace(/\s+/g, '')) return '';
  const metres = kilometrePointMetres(value);
  if (metres === null || !Number.isFinite(metres)) return value;
  const rounded = Math.round(metres);
  return `${Math.floor(rounded / 1000)}+${String(rounded % 1000).padStart(3, '0')}`;
}

/** The two ends of a line "start à end" (split at the first spaced "à"). */
export function lineEnds(line: string | undefined | null, spaced = true): [string, string] {
  const value = line ?? '';
  const m = (spaced ? /\s+à\s+/ : /\s*à\s*/).exec(value);
  if (!m) return [value.trim(), ''];
  return [value.slice(0, m.index).trim(), value.slice(m.index + m[0].length).trim()];
}

/** The forms' pair: a line split at its first spaced "à", and two ends joined back (the start alone without an end). */
export const lineFromTo = {
  split: (line: string | undefined | null): [string, string] => lineEnds(line),
  join: (start: string, end: string): string => (end.trim() ? `${start.trim()} à ${end.trim()}` : start.trim()),
};
