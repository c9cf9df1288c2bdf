// The rules of the management screens: the tiles and sections offered, the
// date levels and texts, the alerts of habilitations and tools, the person's
// status, the correction's save and the input data slots of each poste.

import type { ProjectRecord } from '../api/projects';
import { dateToValue, valueToDate, valueToDisplay } from '../components/dates';
import { readCentres, type Centre } from '../lib/centres';
import type { DocumentVersion, DocumentView, Extract, ManagementDocument, Person } from '../api/management';

export type SectionKind = 'document' | 'habilitation' | 'outillage' | 'accueil';
export type Section = { code: string; label: string; kind: SectionKind };
export type Tile = { code: string; label: string; hint: string; colour: string; sections: Section[] };

const WELCOME: Section = { code: '105.05', label: 'Accueil sécurité', kind: 'accueil' };
const plain = (code: string, label: string): Section => ({ code, label, kind: 'document' });

export const TILES: readonly Tile[] = [
  {
    code: '105',
    label: 'Qualité',
    hint: 'Habilitations, outillage, NOG, NOS, PAQ, accueil sécurité',
    colour: '#1f8a5b',
    sections: [
      { code: '105.00', label: 'Habilitations', kind: 'habilitation' },
      { code: '105.01', label: 'Outillage', kind: 'outillage' },
      plain('105.02', 'NOG'),
      plain('105.03', 'NOS'),
      plain('105.04', 'PAQ'),
      WELCOME,
    ],
  },
  {
    code: '106',
    label: 'Santé sécurité environnement',
    hint: 'PGC, PPSPS, SECUFER, ISF, briefings',
    colour: '#d9730d',
    sections: [plain('106.00', 'PGC - CSF - ISF'), plain('106.01', 'PPSPS'), plain('106.02', 'SECUFER'), plain('106.03', 'ISF'), plain('106.04', 'Briefing sécurité'), WELCOME],
  },
  { code: '108', label: 'Planning', hint: 'Interventions, réunions, congés de l’équipe', colour: '#2f6fd1', sections: [plain('108', 'Planning')] },
  { code: '110', label: 'DSQ', hint: 'Dossier de synthèse qualité', colour: '#7c4dcc', sections: [plain('110', 'DSQ')] },
];

export const INPUT_SECTIONS = [
  { code: '200.PT', label: 'PT', title: 'Plan technique' },
  { code: '200.DEX', label: 'DEX', title: 'Documents d’exécution' },
  { code: '200.PVI', label: 'PVI', title: 'Procès-verbaux d’implantation' },
] as const;
export type InputSection = (typeof INPUT_SECTIONS)[number];

export function sectionOf(code: string): Section | undefined {
  for (const tile of TILES) for (const section of tile.sections) if (section.code === code) return section;
  const input = INPUT_SECTIONS.find((entry) => entry.code === code);
  return input ? plain(input.code, input.label) : undefined;
}

export const lastVersion = (document: ManagementDocument): DocumentVersion | undefined => document.versions.at(-1);
export const extractOf = (document: ManagementDocument): Extract => {
  const extract = lastVersion(document)?.extract;
  return extract && typeof extract === 'object' && !Array.isArray(extract) ? extract : {};
};
export const text = (value: unknown): string => (typeof value === 'string' ? value : '');
export const rows = (value: unknown): Record<string, unknown>[] =>
  Array.isArray(value) ? value.filter((row): row is Record<string, unknown> => typeof row === 'object' && row !== null && !Array.isArray(row)) : [];

// Dates ---------------------------------------------------------------------

export type Level = 'expired' | 'soon' | 'unknown' | 'ok';
export const LEVEL_ORDER: Record<Level, number> = { expired: 0, soon: 1, unknown: 2, ok: 3 };
const DATE_FORM = /^\d{4}-\d{2}-\d{2}$/u;
const DAY = 86_400_000;

export function today(now = new Date()): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate());
}

/** Days from today to the date, rounded; none when the text is no date. */
export function daysLeft(date: string, now = new Date()): number | undefined {
  const day = DATE_FORM.test(date) ? valueToDate(date) : undefined;
  return day ? Math.round((day.getTime() - today(now).getTime()) / DAY) : undefined;
}

export function dateLevel(date: string, now = new Date()): Level {
  const days = daysLeft(date, now);
  if (days === undefined) return 'unknown';
  if (days < 0) return 'expired';
  return days <= 30 ? 'soon' : 'ok';
}

export const dateText = (date: string): string => (date ? valueToDisplay(date) : '—');

export function remainingText(date: string, now = new Date()): string {
  const days = daysLeft(date, now);
  if (days === undefined) return 'date à vérifier';
  if (days < 0) return `périmée depuis ${-days} j`;
  if (days === 0) return 'expire aujourd’hui';
  if (days <= 30) return `J-${days}`;
  if (days < 60) return `dans ${days} j`;
  const months = Math.round(days / 30.4);
  if (months < 24) return `dans ${months} mois`;
  const years = Math.floor(months / 12);
  const rest = months % 12;
  return `dans ${years} ans${rest ? ` ${rest} mois` : ''}`;
}

/** The share of the validity left, 0..1; a start missing or invalid is taken 1095 days before the end. */
export function validityShare(end: string, start: string, now = new Date()): number {
  const endDay = DATE_FORM.test(end) ? valueToDate(end) : undefined;
  if (!endDay) return 0;
  const startDay = (DATE_FORM.test(start) ? valueToDate(start) : undefined) ?? new Date(endDay.getTime() - 1095 * DAY);
  const share = (endDay.getTime() - now.getTime()) / Math.max(DAY, endDay.getTime() - startDay.getTime());
  return Math.min(1, Math.max(0, share));
}

/** The effective date of a habilitation: its suspension once expired, else its end of validity. */
export function effectiveDate(row: Record<string, unknown>, now = new Date()): { date: string; suspended: boolean } {
  const suspension = text(row.suspension);
  if (suspension && dateLevel(suspension, now) === 'expired') return { date: suspension, suspended: true };
  return { date: text(row.finValidite), suspended: false };
}

/** Every date a habilitation sheet or tool certificate is judged by. */
export function judgedDates(document: ManagementDocument, now = new Date()): string[] {
  const extract = extractOf(document);
  if (document.section === '105.00') return [...rows(extract.habilitations).map((row) => effectiveDate(row, now).date), ...rows(extract.electriques).map((row) => text(row.finValidite))];
  if (document.section === '105.01') return rows(extract.appareils).map((row) => text(row.dateValidite));
  return [];
}

export const worstLevel = (dates: readonly string[], now = new Date()): Level =>
  dates.map((date) => dateLevel(date, now)).reduce<Level>((worst, level) => (LEVEL_ORDER[level] < LEVEL_ORDER[worst] ? level : worst), 'ok');

// Alerts --------------------------------------------------------------------

export type AlertKind = 'habilitation' | 'outillage';
export type Alert = { documentId: string; section: string; person: string; kind: AlertKind; label: string; date: string; level: 'expired' | 'soon' };

export function alerts(items: readonly DocumentView[], now = new Date()): Alert[] {
  const found: Alert[] = [];
  for (const { id, document } of items) {
    if (document.archived) continue;
    const person = document.person?.name || document.title;
    const extract = extractOf(document);
    const add = (kind: AlertKind, label: string, date: string) => {
      const level = dateLevel(date, now);
      if (level === 'expired' || level === 'soon') found.push({ documentId: id, section: document.section, person, kind, label, date, level });
    };
    if (document.section === '105.00') {
      for (const row of rows(extract.habilitations)) {
        const label = text(row.libelle) || 'Habilitation';
        const effective = effectiveDate(row, now);
        add('habilitation', effective.suspended ? `${label} (suspendue)` : label, effective.date);
      }
      for (const row of rows(extract.electriques)) add('habilitation', `Électrique ${text(row.symbole).trim()}`, text(row.finValidite));
    } else if (document.section === '105.01') {
      for (const row of rows(extract.appareils)) {
        const label = [text(row.designation), text(row.numeroInventaire) || text(row.numeroSerie)].filter(Boolean).join(' · ');
        add('outillage', label || 'Appareil', text(row.dateValidite));
      }
    }
  }
  return found.sort((left, right) => (left.date < right.date ? -1 : left.date > right.date ? 1 : 0));
}

export type AlertGroup = { person: string; kind: AlertKind; expired: number; soon: number; earliest: string };

/** Alerts by (person, kind): groups with an expired entry first, then by earliest date. */
export function alertGroups(entries: readonly Alert[]): AlertGroup[] {
  const groups = new Map<string, AlertGroup>();
  for (const entry of entries) {
    const key = `${entry.kind}\u0000${entry.person}`;
    const group = groups.get(key) ?? { person: entry.person, kind: entry.kind, expired: 0, soon: 0, earliest: entry.date };
    if (entry.level === 'expired') group.expired += 1;
    else group.soon += 1;
    if (entry.date < group.earliest) group.earliest = entry.date;
    groups.set(key, group);
  }
  return [...groups.values()].sort(byUrgency);
}

/** Groups with an expired entry first, then by earliest date. */
export const byUrgency = (left: Pick<AlertGroup, 'expired' | 'earliest'>, right: Pick<AlertGroup, 'expired' | 'earliest'>) =>
  Number(right.expired > 0) - Number(left.expired > 0) || left.earliest.localeCompare(right.earliest);

// People --------------------------------------------------------------------

export type TeamPerson = { id: string; name: string; role: string };

export function personStatus(person: Person | null | undefined, team: readonly TeamPerson[]): string {
  if (!person?.accountId) return 'Hors équipe';
  const member = team.find((entry) => entry.id === person.accountId);
  if (!member) return 'Ancien membre';
  return member.role === 'responsable' ? 'Responsable VT' : 'Agent VT';
}

/** The team members no non-archived welcome attestation names, by account or by upper-cased name. */
export function membersWithoutWelcome(items: readonly DocumentView[], team: readonly TeamPerson[]): TeamPerson[] {
  const welcomed = items.filter(({ document }) => document.section === WELCOME.code && !document.archived).map(({ document }) => document.person);
  return team.filter((member) => !welcomed.some((person) => person && (person.accountId === member.id || person.name.trim().toUpperCase() === member.name.trim().toUpperCase())));
}

// Import ---------------------------------------------------------------------

/** The revision mark a file name carries: the last "-" part of a name holding two, one to three letters or digits. */
export function indiceFromName(name: string): string {
  const stem = name.includes('.') ? name.slice(0, name.lastIndexOf('.')) : name;
  const dash = stem.lastIndexOf('-');
  if (dash < 0 || !stem.slice(0, dash).includes('-')) return '';
  const mark = stem.slice(dash + 1);
  return /^[A-Za-z0-9]{1,3}$/u.test(mark) ? mark.toUpperCase() : '';
}

export const FILE_FILTERS = [{ name: 'PDF ou image', extensions: ['pdf', 'png', 'jpg', 'jpeg'] }];

// Correction ---------------------------------------------------------------

export type Slip = { suffixe: string; date: string; indice: string };

/** A slip suffix as typed: leading "-", "–" and blanks dropped. */
export const slipSuffix = (typed: string) => typed.replace(/^[\s\-–]+/u, '');

function slipOrder(left: Slip, right: Slip): number {
  const number = (slip: Slip) => /^\d+/u.exec(slip.suffixe)?.[0];
  const a = number(left);
  const b = number(right);
  if (a !== undefined && b === undefined) return -1;
  if (a === undefined && b !== undefined) return 1;
  if (a !== undefined && b !== undefined && Number(a) !== Number(b)) return Number(a) - Number(b);
  const restA = a === undefined ? left.suffixe : left.suffixe.slice(a.length);
  const restB = b === undefined ? right.suffixe : right.suffixe.slice(b.length);
  return restA < restB ? -1 : restA > restB ? 1 : 0;
}

/** The slips as saved: trimmed, the empty suffixes dropped, by leading number then the rest. */
export function savedSlips(slips: readonly Slip[]): Slip[] {
  return slips
    .map((slip) => ({ suffixe: slipSuffix(slip.suffixe.trim()).trim(), date: slip.date, indice: slip.indice.trim() }))
    .filter((slip) => slip.suffixe !== '')
    .sort(slipOrder);
}

/** The indice of a version whose file name carried none, until it is read or typed. */
export const UNREAD_INDICE = '?';

/** The indice as a field holds it: empty while unread. */
export const typedIndice = (indice: string | undefined) => (indice === UNREAD_INDICE ? '' : (indice ?? ''));

export type Correction = { title: string; indice: string; date: string; extract: Extract };

/** The record a correction saves: only the last version changes; an extract without keys becomes null. */
export function correctedDocument(document: ManagementDocument, correction: Correction): ManagementDocument {
  const versions = document.versions.slice();
  const last = versions.at(-1);
  const extract: Extract = { ...correction.extract };
  if (Array.isArray(extract.bordereaux)) extract.bordereaux = savedSlips(extract.bordereaux as Slip[]);
  // An unread indice left empty stays unread.
  const indice = correction.indice.trim() || (last?.indice === UNREAD_INDICE ? UNREAD_INDICE : '');
  if (last) versions[versions.length - 1] = { ...last, indice, date: correction.date, extract: Object.keys(extract).length > 0 ? extract : null };
  return { ...document, title: correction.title.trim() || document.title, versions };
}

/** The status of a date in the correction's rows: the text and its hint. */
export function rowDateStatus(date: string, now = new Date()): { text: string; hint: string } {
  const days = DATE_FORM.test(date) ? daysLeft(date, now) : undefined;
  if (days === undefined) return { text: '—', hint: '' };
  if (days < 0) return { text: 'Périmée', hint: `Périmée depuis ${-days} j` };
  if (days <= 60) return { text: `${days} j`, hint: `Encore ${days} j` };
  return { text: 'Valide', hint: '' };
}

// Input data ----------------------------------------------------------------

export type Slot = { section: InputSection; centre?: Centre; view?: DocumentView };

export const isInputMode = (section: string, kind: SectionKind) => kind === 'document' && section.startsWith('200.');

function slotDocument(items: readonly DocumentView[], poste: string, section: string, centre: string | undefined): DocumentView | undefined {
  return items.find(({ document }) => !document.archived && document.group === poste && document.section === section && (document.centre ?? undefined) === centre);
}

export const centresOf = (poste: ProjectRecord): Centre[] => readCentres(poste.fields.centres);

/** The poste's slots: its PT, then its DEX and PVI at poste level, then once per centre. */
export function slotsOf(poste: ProjectRecord, items: readonly DocumentView[]): { poste: Slot[]; centres: { centre: Centre; slots: Slot[] }[] } {
  const id = poste.id ?? '';
  const centres = centresOf(poste);
  const [pt, dex, pvi] = INPUT_SECTIONS;
  const at = (section: InputSection, centre?: Centre): Slot => ({ section, centre, view: slotDocument(items, id, section.code, centre?.id) });
  return {
    poste: [at(pt), at(dex), at(pvi)],
    centres: centres.map((centre) => ({ centre, slots: [at(dex, centre), at(pvi, centre)] })),
  };
}

/** The slots that count: PT, then DEX and PVI once per centre, or once for a poste without centre. */
export function countedSlots(poste: ProjectRecord, items: readonly DocumentView[]): Slot[] {
  const { poste: own, centres } = slotsOf(poste, items);
  return centres.length === 0 ? own : [own[0], ...centres.flatMap((entry) => entry.slots)];
}

export type CollectionResult = { version: number; anomalies: string[]; raw: Record<string, unknown> };

export function collectionOf(version: DocumentVersion | undefined): CollectionResult | undefined {
  const collection = version?.extract?.collection;
  if (!collection || typeof collection !== 'object' || Array.isArray(collection)) return undefined;
  const raw = collection as Record<string, unknown>;
  const number = typeof raw.version === 'number' ? raw.version : 0;
  if (number < 1) return undefined;
  const anomalies = Array.isArray(raw.anomalies) ? raw.anomalies.map((entry) => (typeof entry === 'string' ? entry : JSON.stringify(entry))) : [];
  return { version: number, anomalies, raw };
}

export const isPdf = (version: DocumentVersion | undefined) => version?.kind === 'pdf';

export function needsReading(version: DocumentVersion | undefined): boolean {
  if (!version) return false;
  if (!isPdf(version)) return !version.textSourceId;
  const result = collectionOf(version);
  return !result || result.version < 12 || result.anomalies.some((entry) => entry.includes('relancez'));
}

export const PHASE_TEXTS: Record<string, string> = {
  pages: 'Lecture des pages',
  gardes: 'Lecture des cartouches et des tableaux',
  schemas: 'Lecture des schémas BSP (OCR du poste)',
  inventaire: 'Inventaire de la collection',
  termine: 'Enregistrement',
};

export const todayValue = () => dateToValue(new Date());
