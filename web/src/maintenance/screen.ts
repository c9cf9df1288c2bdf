// What the maintenance screens work out from the project and the list
// answer: the postes and their centres, the shown sheets and their groups,
// the progress line of a row, a taken mark and the reference codes.

import type { MaintenanceItem } from '../api/maintenance';
import type { Project, ProjectRecord } from '../api/projects';
import { centreForKilometrePoint, readCentres, type Centre } from '../lib/centres';
import { plural } from '../lib/text';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { um71cbDefaults } from '../sheets/um71cbSettings';
import { cleanKilometrePoint, compareByMark, displayDate, latestReading, MAINTENANCE_TYPES, maintenanceType, newSheet, sheetTitle } from './catalogue';
import { completeness } from './checks';
import type { Family, SheetType } from './fields';
import { ident, str } from './mt476';

export interface MaintenancePoste {
  id: string;
  name: string;
  track: string;
  pk: string;
  line: string;
  lineName: string;
  centres: Centre[];
}

const NAME_ORDER = new Intl.Collator('fr', { numeric: true });

const wholeOrder = (value: unknown): number | undefined => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  return Number.isInteger(n) ? n : undefined;
};

/** The project's postes: installations with an id, by whole `order` (others last), then by name. */
export function postesOf(records: readonly ProjectRecord[]): MaintenancePoste[] {
  return records
    .filter((record) => record.kind === 'installation' && record.id)
    .map((record) => {
      const field = (key: string) => str(record.fields[key]);
      return {
        order: wholeOrder(record.fields.order),
        poste: {
          id: record.id as string,
          name: field('name').trim() || 'Poste sans nom',
          track: field('track'),
          pk: field('pk'),
          line: field('line'),
          lineName: field('lineName'),
          centres: readCentres(field('centres')),
        },
      };
    })
    .sort((a, b) => {
      if (a.order !== b.order) return a.order === undefined ? 1 : b.order === undefined ? -1 : a.order - b.order;
      return NAME_ORDER.compare(a.poste.name, b.poste.name);
    })
    .map(({ poste }) => poste);
}

export const siteCount = (records: readonly ProjectRecord[]) => records.filter((record) => record.kind === 'site').length;

export const editableProject = (canEdit: boolean | undefined, project: Project) =>
  Boolean(canEdit) && (project.status === 'preparation' || project.status === 'active');

/** "<n> fiche(s)". */
export const sheetsText = (n: number) => `${n} ${plural(n, 'fiche')}`;

/** The hint shown instead of the list while there is no poste, or none. */
export function postesHint(loading: boolean, postes: number, sites: number): string | null {
  if (loading) return 'Chargement des postes du chantier…';
  if (postes > 0) return null;
  return sites > 0
    ? 'Aucun poste sur ce chantier : créez d’abord un poste dans Données d’entrée.'
    : 'Aucune base sur ce chantier : créez d’abord une base, puis ses postes, dans Données d’entrée.';
}

/** The sheets of a poste, of one centre when one is chosen. */
export function shownItems(items: readonly MaintenanceItem[], posteId: string | undefined, centreId: string | null): MaintenanceItem[] {
  return items.filter((item) => item.sheet.posteId === posteId && (!centreId || ident(item.sheet, 'centreId') === centreId));
}

export interface TypeGroup {
  type: SheetType;
  items: MaintenanceItem[];
}

const byMark = (a: MaintenanceItem, b: MaintenanceItem) => compareByMark(a.sheet, b.sheet);

/** One group per type of the family that has sheets, in catalogue order, each by mark. */
export function typeGroups(items: readonly MaintenanceItem[], family: Family): TypeGroup[] {
  return MAINTENANCE_TYPES.filter((type) => type.famille === family)
    .map((type) => ({ type, items: items.filter((item) => item.sheet.typeId === type.id).sort(byMark) }))
    .filter((group) => group.items.length > 0);
}

/** Sheets in catalogue order then by mark, for the poste's PDF. */
export function catalogueOrder(items: readonly MaintenanceItem[]): MaintenanceItem[] {
  const rank = (item: MaintenanceItem) => {
    const index = MAINTENANCE_TYPES.findIndex((type) => type.id === item.sheet.typeId);
    return index < 0 ? MAINTENANCE_TYPES.length : index;
  };
  return [...items].sort((a, b) => rank(a) - rank(b) || byMark(a, b));
}

export const familyCount = (items: readonly MaintenanceItem[], family: Family) =>
  items.filter((item) => maintenanceType(item.sheet.typeId)?.famille === family).length;

/**
 * A group split by centre when the poste has centres and none is chosen, then "Sans centre". A sheet without a
 * centre of the poste goes to the centre whose kilometre range holds its PK.
 */
export function centreSections(items: readonly MaintenanceItem[], centres: readonly Centre[], centreId: string | null): { title: string | null; items: MaintenanceItem[] }[] {
  if (!centres.length || centreId) return [{ title: null, items: [...items] }];
  const known = new Set(centres.map((centre) => centre.id));
  const centreOf = (item: MaintenanceItem) => {
    const chosen = ident(item.sheet, 'centreId');
    return known.has(chosen) ? chosen : centreForKilometrePoint(centres, item.sheet.pk)?.id;
  };
  const sections = centres
    .map((centre) => ({ title: centre.name, items: items.filter((item) => centreOf(item) === centre.id) }))
    .concat([{ title: 'Sans centre', items: items.filter((item) => centreOf(item) === undefined) }]);
  return sections.filter((section) => section.items.length > 0);
}

export const markOrLabel = (sheet: MaintenanceSheet) => {
  const type = maintenanceType(sheet.typeId);
  return type?.repere ? str(sheet.repere).trim() || sheetTitle(sheet) : (type?.label ?? sheetTitle(sheet));
};

export interface RowProgress {
  complete: boolean;
  line: string;
  percent: number;
  title: string;
}

export function rowProgress(sheet: MaintenanceSheet): RowProgress {
  const count = completeness(sheet);
  const latest = latestReading(sheet);
  const complete = count.percent >= 100;
  const reading = latest ? `Dernier relevé ${displayDate(latest.date)}` : 'Aucun relevé';
  const missing = count.missing.slice(0, 6).join(', ') + (count.missing.length > 6 ? '…' : '');
  return {
    complete,
    percent: count.percent,
    line: `${reading}${complete ? ' · terminée' : ` · ${count.percent} %`}`,
    title: complete ? 'Fiche remplie à 100 %' : `Fiche remplie à ${count.percent} % · reste : ${missing}`,
  };
}

/** Another sheet of the same poste and type with the same trimmed mark, case ignored. */
export function markTaken(sheet: MaintenanceSheet, id: string | null, items: readonly MaintenanceItem[]): boolean {
  const mark = str(sheet.repere).trim().toLocaleLowerCase('fr');
  if (!mark) return false;
  return items.some(
    (item) =>
      item.id !== id && item.sheet.posteId === sheet.posteId && item.sheet.typeId === sheet.typeId && str(item.sheet.repere).trim().toLocaleLowerCase('fr') === mark,
  );
}

const REFERENCE_CODE = /^(?:IN|MT|NG) ?\d{3,5}/;

/** The type's references, each with its code when it begins with IN, MT or NG and 3 to 5 digits. */
export function referenceParts(referentiel: string | undefined): { text: string; code: string | null }[] {
  return (referentiel ?? '')
    .split(' · ')
    .filter((text) => text.trim())
    .map((text) => ({ text, code: REFERENCE_CODE.exec(text)?.[0] ?? null }));
}

/** "<from> à <to>", or "<from>" alone when the second is empty. */
export const joinLine = (from: string, to: string) => (to ? `${from} à ${to}` : from);

export function splitLine(line: string): [string, string] {
  const at = line.indexOf(' à ');
  return at < 0 ? [line, ''] : [line.slice(0, at), line.slice(at + 3)];
}

/** A sheet created from the dialog for a poste, with its header filled as the poste gives it. */
export function createdSheet(type: SheetType, poste: MaintenancePoste, centre: Centre | undefined, project: Project): MaintenanceSheet {
  const projectLine = str((project.details as Record<string, unknown>).line);
  const sheet: MaintenanceSheet = newSheet(type, poste, {
    ligne: poste.lineName || poste.line || projectLine,
    voie: '',
    pk: type.famille === 'poste' ? poste.pk : '',
  });
  const identification = { ...(sheet.identification ?? {}) };
  if (centre) identification.centreId = centre.id;
  if (type.id === 'bsp' && !identification.pkPrci) identification.pkPrci = cleanKilometrePoint(poste.pk);
  if (type.id === 'dcv') {
    identification.pkPoste = cleanKilometrePoint(centre?.pk || poste.pk);
    if (!identification.centre) identification.centre = centre?.name ?? '';
  }
  return um71cbDefaults({ ...sheet, identification });
}

/** "<number> <name>" trimmed: the project title printed on the sheets. */
export const projectTitle = (project: Project) => `${project.number ?? ''} ${project.name ?? ''}`.trim();
