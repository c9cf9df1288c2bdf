// The cable screens' label tables and pure computations: insulation
// readings, the admissible insulation, kilometre points, French decimals,
// the cells of an insulation matrix, the placing of junction boxes, and the
// contents of new sheets and parts.

import type { CableEvent, CableSettings, CableType, FicheVieCable, InsulationMatrix, Junction, Segment, TechnicalCheck } from '../api/cables';
import type { Details } from '../api/projects';
import type { Centre } from '../lib/centres';

export const cableStateLabels: readonly [string, string][] = [
  ['neuf', 'Câble en attente'],
  ['en_service', 'Câble en service'],
];
export const cableKindLabels: readonly [string, string][] = [
  ['paire', 'Paires'],
  ['quarte', 'Quartes'],
  ['conducteur', 'Conducteurs'],
];
export const checkKindLabels: readonly [string, string][] = [
  ['pose', 'Pose'],
  ['mise_en_service', 'Mise en service'],
  ['verification', 'Vérification'],
  ['intervention', 'Intervention'],
];
export const eventKindLabels: readonly [string, string][] = [
  ['pose', 'Pose'],
  ['raccordement', 'Raccordement'],
  ['reparation', 'Réparation'],
  ['modification', 'Modification'],
  ['depose', 'Dépose'],
  ['autre', 'Autre'],
];

/** The label of a key in one of the tables; the key itself when unknown. */
/** The settings with an empty station taken from the project's poste, else its location: as "Réglages du chantier" opens them and as the sheets print. */
export const withProjectStation = (settings: CableSettings, details: Details): CableSettings => ({
  ...settings,
  station: settings.station || details.post || details.location || '',
});

export const labelOf = (table: readonly [string, string][], key: string) => table.find(([entry]) => entry === key)?.[1] ?? key;

/** Reference insulation by state, in MΩ·km. */
export const referenceInsulation: Record<string, number> = { neuf: 100, en_service: 10 };

const referenceOf = (state: string) => (state === 'neuf' ? referenceInsulation.neuf : referenceInsulation.en_service);

export type Reading = { value: number; over: boolean };

const UNSIGNED_DECIMAL = /^\d+(?:\.\d+)?$/;

/** An insulation reading typed in MΩ, ">" before an over-range value. */
export function parseReading(text: string): Reading | undefined {
  let compact = text.trim().replace(',', '.').replace(/\s/gu, '');
  const over = compact.startsWith('>');
  if (over) compact = compact.slice(1);
  if (!UNSIGNED_DECIMAL.test(compact)) return undefined;
  return { value: Number(compact), over };
}

export type MatrixMinima = { wires: number | undefined; earth: number | undefined };

/** The lowest readings between elements and towards earth. */
export function matrixMinima(matrix: InsulationMatrix | undefined): MatrixMinima {
  const minima: MatrixMinima = { wires: undefined, earth: undefined };
  for (const [key, text] of Object.entries(matrix ?? {})) {
    const reading = parseReading(text);
    if (!reading) continue;
    const side = key.startsWith('T-') ? 'earth' : 'wires';
    const lowest = minima[side];
    if (lowest === undefined || reading.value < lowest) minima[side] = reading.value;
  }
  return minima;
}

/** The elements of the matrix: pairs (a quarte being two pairs), or conductors. */
export const matrixSize = (type: Pick<CableType, 'kind' | 'count'>) => (type.kind === 'quarte' ? type.count * 2 : type.count);

export const conductorCount = (type: Pick<CableType, 'kind' | 'count'>) =>
  type.count * (type.kind === 'paire' ? 2 : type.kind === 'quarte' ? 4 : 1);

/** Ri = Ri ref ÷ L, in MΩ; none without a positive length. */
export function admissibleInsulation(state: string, lengthM: number | null | undefined): number | undefined {
  if (typeof lengthM !== 'number' || !(lengthM > 0)) return undefined;
  return referenceOf(state) / (lengthM / 1000);
}

/** The reference insulation used in the hint of the admissible value. */
export const referenceFor = referenceOf;

export function formatKilometrePoint(km: number | null | undefined): string {
  if (typeof km !== 'number' || !Number.isFinite(km)) return '';
  const metres = Math.round(km * 1000);
  const sign = metres < 0 ? '-' : '';
  const whole = Math.abs(metres);
  return `${sign}${Math.floor(whole / 1000)}+${String(whole % 1000).padStart(3, '0')}`;
}

const KM_PLUS = /^(\d+)\+(\d{1,3})$/;

export function parseKilometrePoint(text: string): number | undefined {
  const typed = text.trim().replace(',', '.');
  const split = KM_PLUS.exec(typed);
  // Summed in metres so that 123+567 is the double nearest 123.567.
  if (split) return (Number(split[1]) * 1000 + Number(split[2].padEnd(3, '0'))) / 1000;
  return UNSIGNED_DECIMAL.test(typed) ? Number(typed) : undefined;
}

export function parseDecimal(text: string): number | undefined {
  const compact = text.trim().replace(/\s/gu, '').replace(',', '.');
  return UNSIGNED_DECIMAL.test(compact) ? Number(compact) : undefined;
}

const decimalFormats = new Map<number, Intl.NumberFormat>();

/** The French form: groups of three digits, a decimal comma, no trailing zeros. */
export function formatDecimal(value: number | null | undefined, decimals = 1): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  let format = decimalFormats.get(decimals);
  if (!format) {
    format = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: decimals, useGrouping: true });
    decimalFormats.set(decimals, format);
  }
  return format.format(value).replace(/[\u202f\u00a0]/gu, ' ');
}

export type MatrixCell = { key: string; row: number; column: number };

const cellsBySize = new Map<number, MatrixCell[]>();

/** Element cells row by row, then the earth row: the order of travel and pasting. */
export function matrixCells(size: number): MatrixCell[] {
  const known = cellsBySize.get(size);
  if (known) return known;
  const cells: MatrixCell[] = [];
  for (let row = 2; row <= size; row++) for (let column = 1; column < row; column++) cells.push({ key: `${row}-${column}`, row, column });
  for (let column = 1; column <= size; column++) cells.push({ key: `T-${column}`, row: size + 1, column });
  cellsBySize.set(size, cells);
  return cells;
}

export const matrixCellLabel = (key: string) => (key.startsWith('T-') ? `${key.slice(2)}/terre` : key.replace('-', '/'));

export const newIdentifier = () => crypto.randomUUID();

export const newSegment = (connection = ''): Segment => ({ id: newIdentifier(), lot: '', manufacturer: '', lengthM: null, connection, added: false });

export const newJunction = (): Junction => ({
  id: newIdentifier(),
  pkKm: null,
  manufacturer: '',
  lot: '',
  fitter: '',
  entity: '',
  date: '',
  added: false,
});

export const newCheck = (settings: CableSettings, kind = 'pose'): TechnicalCheck => ({
  id: newIdentifier(),
  kind,
  date: '',
  temperature: settings.temperature,
  humidity: settings.humidity,
  continuity: settings.continuity,
  witnessPair: settings.witnessPair,
  insulationWiresMohm: null,
  insulationEarthMohm: null,
  agent: settings.agent,
  entity: settings.entity,
  observations: '',
});

export const newEvent = (settings: CableSettings, kind = 'reparation'): CableEvent => ({
  id: newIdentifier(),
  kind,
  date: '',
  description: '',
  agent: settings.agent,
  entity: settings.entity,
});

export type PosteChoice = { id: string; name: string };

export function newCableSheet(settings: CableSettings, poste?: PosteChoice, centre?: Pick<Centre, 'id' | 'name'>): FicheVieCable {
  const inCentre = poste && centre ? centre : undefined;
  return {
    name: '',
    ...(poste ? { posteId: poste.id, poste: poste.name } : {}),
    ...(inCentre ? { centreId: inCentre.id, centre: inCentre.name } : {}),
    sheetNumber: '',
    cableType: null,
    lengthM: null,
    track: '',
    pkKm: null,
    state: 'neuf',
    laidOn: '',
    schema: settings.schema,
    origin: { centre: inCentre?.name ?? poste?.name ?? '', connection: settings.originConnection },
    destination: { centre: '', connection: settings.destinationConnection },
    segments: [],
    junctions: [],
    checks: [],
    events: [],
    observations: '',
    createdBy: '',
    createdAt: '',
    updatedBy: '',
    updatedAt: '',
  };
}

export const defaultCableSettings = (): CableSettings => ({
  lineFrom: '',
  lineTo: '',
  station: '',
  establishment: '',
  schema: '',
  originConnection: '',
  destinationConnection: '',
  temperature: '',
  humidity: '',
  continuity: '',
  witnessPair: '',
  agent: '',
  entity: '',
});

/** One box per gap between segments; existing boxes are kept as they are. */
export function placeJunctions(sheet: Pick<FicheVieCable, 'pkKm' | 'segments' | 'junctions'>): Junction[] {
  const boxes: Junction[] = [];
  let running: number | undefined = sheet.pkKm ?? undefined;
  for (let index = 0; index < sheet.segments.length - 1; index++) {
    const length = sheet.segments[index].lengthM;
    running = running !== undefined && typeof length === 'number' ? running + length / 1000 : undefined;
    const existing = sheet.junctions[index];
    if (existing) boxes.push(existing);
    else boxes.push({ ...newJunction(), pkKm: running === undefined ? null : Math.round(running * 1000) / 1000 });
  }
  return boxes;
}

export function moveItem<T>(items: readonly T[], index: number, step: -1 | 1): T[] {
  const moved = [...items];
  const [item] = moved.splice(index, 1);
  const target = Math.min(Math.max(index + step, 0), moved.length);
  moved.splice(target, 0, item);
  return moved;
}
