// The work sheet's model: the measured quantities, families, sheet types and
// their layouts, the number rules of the inputs, the value states, the
// statistics and status of a sheet, and the sheet built from the reference.

export type QuantityId = string;
export type Quantity = { id: QuantityId; label: string; unit: string; ranged?: boolean; minOnly?: boolean; check?: boolean };

export const QUANTITIES: readonly Quantity[] = [
  { id: 'ualim', label: 'Alimentation du centre', unit: 'V=' },
  { id: 'ures', label: 'Urésiduelle', unit: 'V~' },
  { id: 'uv1v2', label: 'UV1/V2', unit: 'V~' },
  { id: 'uve', label: 'Uve', unit: 'V~', ranged: true },
  { id: 'uetad', label: 'Ue TAd', unit: 'V~' },
  { id: 'u0', label: 'U0', unit: 'V~' },
  { id: 'uvr', label: 'Uvr', unit: 'V~', ranged: true },
  { id: 'urtad', label: 'Ur TAd', unit: 'V~' },
  { id: 'icc', label: 'Icc', unit: 'A~', ranged: true, minOnly: true },
  { id: 'uem', label: 'UEM', unit: 'V~', ranged: true },
  { id: 'iem', label: 'IEM', unit: 'A~' },
  { id: 'uelf', label: 'UELF', unit: 'V~' },
  { id: 'urlf', label: 'URLF', unit: 'V~' },
  { id: 'ur1r2', label: 'UR1R2', unit: 'mV~', ranged: true },
  { id: 'ur1r2adj', label: 'UR1R2 adj.', unit: 'mV~' },
  { id: 'uadc', label: 'UA=', unit: 'V=', ranged: true },
  { id: 'uaac', label: 'UA~', unit: 'V~', ranged: true },
  { id: 'ua62', label: 'UA 62,5', unit: 'V~' },
  { id: 'ua125', label: 'UA 125', unit: 'V~' },
  { id: 'ubdc', label: 'UB=', unit: 'V=' },
  { id: 'ubac', label: 'UB~', unit: 'V~', ranged: true },
  { id: 'utb', label: 'UTB~', unit: 'V~', ranged: true },
  { id: 'dcvua', label: 'Ua', unit: 'V=', ranged: true },
  { id: 'dcvu1', label: 'U1', unit: 'V~', ranged: true },
  { id: 'dcvu2', label: 'U2', unit: 'V~', ranged: true },
  { id: 'dcvir', label: 'Ir', unit: 'mA=', ranged: true },
  { id: 'iso', label: 'Isolement ST/terre', unit: 'MΩ', ranged: true, minOnly: true },
  { id: 'rst', label: 'Résistance ST', unit: 'Ω', ranged: true },
  { id: 'coupure', label: 'Essai de coupure', unit: 'OK/NOK', check: true },
  { id: 'terre', label: 'Mise à la terre (STM)', unit: 'OK/NOK', check: true },
];

const byId = new Map(QUANTITIES.map((quantity) => [quantity.id, quantity]));
export const quantity = (id: QuantityId): Quantity => byId.get(id) ?? { id, label: id, unit: '' };

export type FamilyId = 'cdv' | 'bsp' | 'dcv';
export type Family = { id: FamilyId; label: string; ranged: QuantityId[]; column: string; rows: 'cdvs' | 'bsps' | 'dcvs' };

export const FAMILIES: Record<FamilyId, Family> = {
  cdv: { id: 'cdv', label: 'CDV', ranged: ['uem', 'uve', 'uvr', 'ur1r2', 'icc'], column: 'Zone', rows: 'cdvs' },
  bsp: { id: 'bsp', label: 'BSP', ranged: ['uadc', 'uaac', 'ubac', 'utb'], column: 'Nom', rows: 'bsps' },
  dcv: { id: 'dcv', label: 'DCV', ranged: ['dcvua', 'dcvu1', 'dcvu2', 'dcvir', 'iso', 'rst'], column: 'Nom', rows: 'dcvs' },
};

export type SheetTypeId = 'cdv-voie' | 'cdv-poste' | 'bsp' | 'dcv';
export type Position = { id: string; label: string };
export type Section = { title: string; positions: Position[]; quantities: QuantityId[] };
export type SheetType = { id: SheetTypeId; family: FamilyId; label: string; printedTitle: string; offered: boolean; description: string; sections: Section[] };

const SENS: Position[] = [
  { id: 'impair', label: 'Sens impair' },
  { id: 'pair', label: 'Sens pair' },
];
const DCV_POSITIONS: Position[] = [
  { id: 'DCV-1', label: 'DCV-1' },
  { id: 'DCV-2', label: 'DCV-2' },
];
const STATION_EMISSION: Section = { title: 'Émission — au poste', positions: SENS, quantities: ['ures', 'uv1v2', 'uem', 'iem', 'uelf'] };
const STATION_RECEPTION: Section = { title: 'Réception — au poste', positions: SENS, quantities: ['urlf', 'ur1r2', 'ur1r2adj'] };

export const SHEET_TYPES: readonly SheetType[] = [
  {
    id: 'cdv-voie',
    family: 'cdv',
    label: 'Relevé CDV voie',
    printedTitle: 'Fiche de travail — relevé CDV en voie',
    offered: true,
    description: 'Fiche A3 aux joints, saisie au retour avec les valeurs du poste.',
    sections: [
      STATION_EMISSION,
      { title: 'Émission — en voie', positions: SENS, quantities: ['uve', 'uetad', 'u0'] },
      { title: 'Réception — en voie', positions: SENS, quantities: ['uvr', 'urtad', 'icc'] },
      STATION_RECEPTION,
    ],
  },
  {
    id: 'cdv-poste',
    family: 'cdv',
    label: 'Étalonnage CDV (poste)',
    printedTitle: 'Fiche de travail — étalonnage CDV au poste',
    offered: false,
    description: '',
    sections: [STATION_EMISSION, STATION_RECEPTION],
  },
  {
    id: 'bsp',
    family: 'bsp',
    label: 'Relevé BSP',
    printedTitle: 'Fiche de travail — relevé BSP',
    offered: true,
    description: 'UA, UB et UTB, côtés SG/SD et BG/BD.',
    sections: [
      { title: 'Côté A', positions: [{ id: 'A-SG', label: 'A SG' }, { id: 'A-SD', label: 'A SD' }], quantities: ['uadc', 'uaac', 'ua62', 'ua125'] },
      { title: 'Côté B', positions: [{ id: 'B-SG', label: 'B SG' }, { id: 'B-SD', label: 'B SD' }], quantities: ['ubdc', 'ubac'] },
      { title: 'Côté C', positions: [{ id: 'C-BG', label: 'C BG' }, { id: 'C-BD', label: 'C BD' }], quantities: ['utb'] },
    ],
  },
  {
    id: 'dcv',
    family: 'dcv',
    label: 'Relevé DCV',
    printedTitle: 'Fiche de travail — relevé DCV',
    offered: true,
    description: 'Mesures, isolement, essais de coupure et de terre.',
    sections: [
      { title: 'Mesures', positions: DCV_POSITIONS, quantities: ['dcvua', 'dcvu1', 'dcvu2', 'dcvir', 'iso', 'rst'] },
      { title: 'Essais', positions: DCV_POSITIONS, quantities: ['coupure', 'terre'] },
    ],
  },
];

/** The sheet type of `id`; an unknown type is read as `cdv-voie`. */
export const sheetType = (id: unknown): SheetType => SHEET_TYPES.find((type) => type.id === id) ?? SHEET_TYPES[0];
export const familyOf = (id: unknown): Family => FAMILIES[sheetType(id).family] ?? FAMILIES.cdv;

export type Range = { min?: string; max?: string };
export type Ranges = Record<QuantityId, Range>;

export type ReferenceRow = {
  id: string;
  zone: string;
  poste?: string;
  centre?: string;
  voie?: string;
  frequence?: string;
  lfEmission?: string;
  lfReception?: string;
  pkDebut?: string;
  pkFin?: string;
  message?: string;
  points?: Record<string, { plus?: string; moins?: string }>;
  plages?: Ranges;
};

export type Reference = { docType: 'consignes'; cdvs: ReferenceRow[]; bsps: ReferenceRow[]; dcvs: ReferenceRow[] } & Record<string, unknown>;
export const EMPTY_REFERENCE: Reference = { docType: 'consignes', cdvs: [], bsps: [], dcvs: [] };

export type Joint = { id: string; pk: string; gauche: string; droite: string };

export type SignedScan = { sourceId: string; hash: string; name: string; mime: string; size: number; addedBy?: string; addedAt?: string };

export type WorkSheet = {
  docType: 'fiche';
  type: SheetTypeId;
  date: string;
  nuit: string;
  poste: string;
  centre: string;
  voie: string;
  titre: string;
  reference: string;
  indice: string;
  logoHash: string | null;
  etabliPar: string;
  agents: string;
  appareil: string;
  cdvs: string[];
  joints: Joint[];
  plages: Record<string, Ranges>;
  valeurs: Record<string, string>;
  meteo: string;
  shunt: string;
  observations: string;
  imprimeeLe: string | null;
  scan?: SignedScan | null;
  anomalies?: Record<string, number | string>;
} & Record<string, unknown>;

export const CENTRE_ZONE = 'centre';
export const CENTRE_POSITION = 'poste';
export const valueKey = (zone: string, quantityId: QuantityId, position: string) => `${zone}|${quantityId}|${position}`;
export const CENTRE_KEY = valueKey(CENTRE_ZONE, 'ualim', CENTRE_POSITION);

// ---- Numbers ----

/** The first number of `text` in French or English form, or null. */
export function readNumber(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const run = /-?\d[\d\s\u00A0\u202F]*(?:[.,]\d+)?/.exec(text);
  if (!run) return null;
  const value = Number(run[0].replace(/[\s\u00A0\u202F]/g, '').replace(',', '.'));
  return Number.isFinite(value) ? value : null;
}

/** A typed number as the inputs keep it: comma decimal, one leading minus, digits only. */
export function normaliseNumber(text: string): string {
  const negative = text.trimStart().startsWith('-');
  const kept = text.replace(/\./g, ',').replace(/[^\d,-]/g, '').replace(/-/g, '');
  const comma = kept.indexOf(',');
  const digits = comma < 0 ? kept : kept.slice(0, comma + 1) + kept.slice(comma + 1).replace(/,/g, '');
  return (negative ? '-' : '') + digits;
}

const french = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 3 });
export const showNumber = (value: number) => french.format(value);

export type ShownRange = { min: string; max: string; minValue: number | null; maxValue: number | null };

/** The range of quantity `id` as shown on a sheet. */
export function shownRange(id: QuantityId, range: Range | undefined): ShownRange {
  const minValue = readNumber(range?.min);
  const maxValue = quantity(id).minOnly ? null : readNumber(range?.max);
  return { min: minValue === null ? '' : showNumber(minValue), max: maxValue === null ? '' : showNumber(maxValue), minValue, maxValue };
}

export function rangeText(id: QuantityId, range: Range | undefined): string {
  if (quantity(id).check) return 'OK';
  const { min, max } = shownRange(id, range);
  if (!max) return min ? `≥ ${min}` : '';
  if (!min) return `≤ ${max}`;
  return `${min} – ${max}`;
}

export type ValueState = 'empty' | 'free' | 'ok' | 'out';

export function valueState(id: QuantityId, value: string | undefined, range: Range | undefined): ValueState {
  const q = quantity(id);
  if (q.check) {
    const word = (value ?? '').trim().toUpperCase();
    return word === 'OK' ? 'ok' : word === 'NOK' || word === 'KO' ? 'out' : 'empty';
  }
  const number = readNumber(value);
  if (number === null) return 'empty';
  const { minValue, maxValue } = shownRange(id, range);
  if (!q.ranged || (minValue === null && maxValue === null)) return 'free';
  if (minValue !== null && number < minValue) return 'out';
  if (maxValue !== null && number > maxValue) return 'out';
  return 'ok';
}

/** Relative gap of two readings in percent, or null when one is missing. */
export function deviation(a: string | undefined, b: string | undefined): number | null {
  const x = readNumber(a);
  const y = readNumber(b);
  if (x === null || y === null) return null;
  const larger = Math.max(Math.abs(x), Math.abs(y));
  return larger === 0 ? 0 : (Math.abs(x - y) / larger) * 100;
}
export const DEVIATION_LIMIT = 10;

// ---- Sheets ----

const isName = (name: unknown): name is string => typeof name === 'string' && name.trim() !== '';

/** The equipment of a sheet: the names of its `cdvs` (a nameless entry, left by an older reference, is none). */
export const sheetEquipment = (sheet: WorkSheet): string[] => (sheet.cdvs ?? []).filter(isName);

/** The zones whose values a sheet expects. */
export function sheetZones(sheet: WorkSheet): string[] {
  if (sheetType(sheet.type).id !== 'cdv-voie') return sheetEquipment(sheet);
  const zones: string[] = [];
  for (const joint of sheet.joints ?? [])
    for (const side of [joint.gauche, joint.droite]) if (side && !zones.includes(side)) zones.push(side);
  return zones;
}

export type Expected = { zone: string; quantity: QuantityId; position: string; key: string };

export function expectedValues(sheet: WorkSheet): Expected[] {
  const type = sheetType(sheet.type);
  const expected: Expected[] = type.id === 'cdv-voie' ? [{ zone: CENTRE_ZONE, quantity: 'ualim', position: CENTRE_POSITION, key: CENTRE_KEY }] : [];
  for (const zone of sheetZones(sheet))
    for (const section of type.sections)
      for (const id of section.quantities)
        for (const position of section.positions) expected.push({ zone, quantity: id, position: position.id, key: valueKey(zone, id, position.id) });
  return expected;
}

export const rangeOf = (sheet: WorkSheet, zone: string, id: QuantityId): Range | undefined => sheet.plages?.[zone]?.[id];

export type OutOfRange = Expected & { value: string };
export type Statistics = { total: number; entered: number; out: OutOfRange[]; outZones: string[]; completeZones: string[] };

export function statistics(sheet: WorkSheet): Statistics {
  const expected = expectedValues(sheet);
  const out: OutOfRange[] = [];
  const missing = new Set<string>();
  let entered = 0;
  for (const item of expected) {
    const value = sheet.valeurs?.[item.key];
    const state = valueState(item.quantity, value, rangeOf(sheet, item.zone, item.quantity));
    if (state === 'empty') missing.add(item.zone);
    else entered += 1;
    if (state === 'out') out.push({ ...item, value: value ?? '' });
  }
  const outZones = [...new Set(out.map((item) => item.zone))];
  const completeZones = sheetZones(sheet).filter((zone) => !missing.has(zone));
  return { total: expected.length, entered, out, outZones, completeZones };
}

export type Status = 'preparee' | 'terrain' | 'saisie' | 'conforme' | 'hors';
export const STATUS_LABELS: Record<Status, string> = {
  preparee: 'À imprimer',
  terrain: 'Au terrain',
  saisie: 'Saisie en cours',
  conforme: 'Conforme',
  hors: 'Hors tolérance',
};

export function sheetStatus(sheet: WorkSheet, stats = statistics(sheet)): Status {
  if (stats.out.length > 0) return 'hors';
  if (stats.entered > 0 && stats.entered === stats.total) return 'conforme';
  if (stats.entered > 0) return 'saisie';
  if (sheet.imprimeeLe) return 'terrain';
  return 'preparee';
}

export const sheetTitle = (sheet: WorkSheet) => (typeof sheet.titre === 'string' && sheet.titre.trim()) || sheetType(sheet.type).label;

/** "DD/MM/YYYY" for a stored "YYYY-MM-DD"; other texts unchanged. */
export function showDate(text: string | null | undefined): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? '');
  return match ? `${match[3]}/${match[2]}/${match[1]}` : (text ?? '');
}

/** The file name proposed for the sheet's PDF. */
export function pdfFileName(sheet: WorkSheet, projectName: string): string {
  const reference = (sheet.reference ?? '').trim();
  if (reference) return sheet.indice ? `${reference}-${sheet.indice}` : reference;
  const [year, month, day] = (sheet.date ?? '').split('-');
  return `${projectName} - ${sheetTitle(sheet)} ${day}-${month}-${year}`;
}

// A CDV named by its zone ("z1302A", "Z 1302", "Zone 4") or as a CDV ("CdV 12") already says what it is.
const NAMED_AS_ZONE = /^(z\s*\d|zone\b)/i;
const NAMED_AS_CDV = /^cdv\b/i;

/** A CDV's zone as the sheet writes it: "z" and its name, unless the name already reads so. */
export const cdvZone = (name: string) => (NAMED_AS_ZONE.test(name) || NAMED_AS_CDV.test(name) ? name : `z${name}`);
export const zoneLabel = (zone: string, family: FamilyId) => (zone === CENTRE_ZONE ? 'Centre' : family === 'cdv' ? cdvZone(zone) : zone);
/** The title of one equipment's card: "CDV " and the name for a CDV that its name does not call so. */
export const equipmentTitle = (name: string, family: FamilyId) => (family === 'cdv' && !NAMED_AS_CDV.test(name) ? `CDV ${name}` : name);
export function positionLabel(type: SheetType, position: string): string {
  if (position === CENTRE_POSITION) return 'au poste';
  const label = type.sections.flatMap((section) => section.positions).find((entry) => entry.id === position)?.label ?? position;
  return label.replace(/^Sens /, 'sens ');
}

/** Today in local time as YYYY-MM-DD. */
export function today(now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// ---- Installations and the reference ----

const bare = (text: string | undefined) => (text ?? '').replace(/\s+/g, '').toLowerCase();
export const sameInstallation = (a: string | undefined, b: string | undefined) => bare(a) === bare(b);

export const referenceRows = (reference: Reference | null | undefined, family: FamilyId): ReferenceRow[] => {
  const rows = reference?.[FAMILIES[family].rows];
  return Array.isArray(rows) ? rows : [];
};
export const referenceSize = (reference: Reference | null | undefined) =>
  referenceRows(reference, 'cdv').length + referenceRows(reference, 'bsp').length + referenceRows(reference, 'dcv').length;

/** A reference row that names its equipment; a nameless one can be neither saved nor read on a sheet. */
export const isNamedRow = (row: ReferenceRow) => isName(row.zone);

export type NamelessRow = { family: FamilyId; row: ReferenceRow; message: string };

/**
 * The first CDV, BSP or DCV row without a name, with the text that refuses the
 * reference: its family, its poste and its line among the rows the editor
 * shows for that poste (those of the poste and those without one), or among
 * the rows without a poste.
 */
export function namelessRow(reference: Reference | null | undefined): NamelessRow | null {
  for (const id of ['cdv', 'bsp', 'dcv'] as const) {
    const rows = referenceRows(reference, id);
    const index = rows.findIndex((row) => !isNamedRow(row));
    if (index < 0) continue;
    const row = rows[index];
    const poste = typeof row.poste === 'string' ? row.poste.trim() : '';
    const withoutPoste = (entry: ReferenceRow) => typeof entry.poste !== 'string' || !entry.poste.trim();
    const line = rows.slice(0, index + 1).filter((entry) => withoutPoste(entry) || (poste !== '' && sameInstallation(entry.poste, poste))).length;
    const place = poste ? `du poste ${poste}` : 'sans poste';
    const what = id === 'cdv' ? 'sa zone' : 'son nom';
    return { family: id, row, message: `${FAMILIES[id].label} ${place}, ligne ${line} : renseignez ${what} avant d’enregistrer le référentiel.` };
  }
  return null;
}

export type Candidates = { poste: string; centre: string; voie: string };

/** The reference rows a new sheet of `typeId` may take at the chosen place. */
export function candidateRows(reference: Reference | null | undefined, typeId: SheetTypeId, place: Candidates): ReferenceRow[] {
  return referenceRows(reference, sheetType(typeId).family).filter(
    (row) =>
      (!row.poste?.trim() || sameInstallation(row.poste, place.poste)) &&
      (!place.centre || !row.centre?.trim() || row.centre.trim() === place.centre) &&
      (typeId !== 'cdv-voie' || !place.voie.trim() || (row.voie ?? '').trim() === place.voie.trim()),
  );
}

const copyRanges = (row: ReferenceRow | undefined): Ranges => JSON.parse(JSON.stringify(row?.plages ?? {})) as Ranges;

/** The joints along the chosen CDVs, first one before the first CDV. */
export function jointsOf(rows: readonly ReferenceRow[], uuid: () => string): Joint[] {
  if (rows.length === 0) return [];
  const joints: Joint[] = [{ id: uuid(), pk: rows[0].pkDebut ?? '', gauche: '', droite: rows[0].zone }];
  rows.forEach((row, index) => {
    const next = rows[index + 1];
    joints.push({ id: uuid(), pk: row.pkFin || next?.pkDebut || '', gauche: row.zone, droite: next?.zone ?? '' });
  });
  return joints;
}

export type NewSheet = { typeId: SheetTypeId; poste: string; centre: string; voie: string; rows: ReferenceRow[]; author: string; uuid: () => string; date?: string };

export function newSheet({ typeId, poste, centre, voie, rows, author, uuid, date }: NewSheet): WorkSheet {
  const type = sheetType(typeId);
  const track = type.id === 'cdv-voie' ? voie.trim() : '';
  // Without a track the title is the type alone: no empty "Voie" segment.
  const place = type.id === 'cdv-voie' ? (track ? `Voie ${track}` : '') : poste.trim() || 'Poste';
  return {
    docType: 'fiche',
    type: type.id,
    date: date ?? today(),
    nuit: '',
    poste: poste.trim(),
    centre,
    voie: track,
    titre: place ? `${place} — ${type.label}` : type.label,
    reference: '',
    indice: '01',
    logoHash: null,
    etabliPar: author.trim(),
    agents: '',
    appareil: '',
    cdvs: rows.map((row) => row.zone),
    joints: type.id === 'cdv-voie' ? jointsOf(rows, uuid) : [],
    plages: Object.fromEntries(rows.map((row) => [row.zone, copyRanges(row)])),
    valeurs: {},
    meteo: '',
    shunt: '',
    observations: '',
    imprimeeLe: null,
  };
}

/** "Reprendre le référentiel": ranges (and joints on a track sheet) taken again, values kept. */
export function refreshFromReference(sheet: WorkSheet, reference: Reference | null | undefined, uuid: () => string): WorkSheet {
  const rows = referenceRows(reference, sheetType(sheet.type).family);
  const found = (sheet.cdvs ?? []).map((name) => rows.find((row) => row.zone === name)).filter((row): row is ReferenceRow => Boolean(row));
  const plages = Object.fromEntries(found.map((row) => [row.zone, copyRanges(row)]));
  return { ...sheet, plages, ...(sheetType(sheet.type).id === 'cdv-voie' ? { joints: jointsOf(found, uuid) } : {}) };
}

/** The sheet's equipment whose ranges differ from the reference rows of its installation. */
export function changedRanges(sheet: WorkSheet, reference: Reference | null | undefined): string[] {
  const family = familyOf(sheet.type);
  const rows = referenceRows(reference, family.id).filter((row) => !row.poste?.trim() || sameInstallation(row.poste, sheet.poste));
  return (sheet.cdvs ?? []).filter((name) => {
    const row = rows.find((entry) => entry.zone === name);
    return row ? family.ranged.some((id) => rangeText(id, row.plages?.[id]) !== rangeText(id, rangeOf(sheet, name, id))) : false;
  });
}

/** "Reprendre les plages": the reference ranges of `names` only. */
export function takeRanges(sheet: WorkSheet, reference: Reference | null | undefined, names: readonly string[]): WorkSheet {
  const rows = referenceRows(reference, familyOf(sheet.type).id).filter((row) => !row.poste?.trim() || sameInstallation(row.poste, sheet.poste));
  const plages = { ...sheet.plages };
  for (const name of names) {
    const row = rows.find((entry) => entry.zone === name);
    if (row) plages[name] = copyRanges(row);
  }
  return { ...sheet, plages };
}

/** Agents typed as chips: trimmed, upper case, without trailing separators. */
const agentChip = (text: string) => text.trim().replace(/[,;\s]+$/, '').trim().toUpperCase();
export const agentList = (text: string | undefined) =>
  (text ?? '')
    .split(',')
    .map((name) => name.trim())
    .filter(Boolean);

/** What separates the names typed or pasted into the agents' field. */
export const AGENT_SEPARATORS = /[,;\r\n]/;

/** The stored agents with each name of `typed` added as a chip; empty names and names already there (case ignored) add nothing. */
export function withAgents(stored: string | undefined, typed: string): string {
  const chips = agentList(stored);
  for (const part of typed.split(AGENT_SEPARATORS)) {
    const name = agentChip(part);
    if (name && !chips.some((chip) => chip.toLowerCase() === name.toLowerCase())) chips.push(name);
  }
  return chips.join(', ');
}

/** Scan size as shown: Mo with one decimal above 1 MiB, else ko (at least 1). */
export function scanSize(bytes: number): string {
  if (bytes > 1048576) return `${(bytes / 1048576).toLocaleString('fr-FR', { minimumFractionDigits: 1, maximumFractionDigits: 1 })} Mo`;
  return `${Math.max(1, Math.round(bytes / 1024))} ko`;
}
