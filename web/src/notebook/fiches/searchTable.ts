// The search table of a works site: its sheets in the table's format, the
// plan of the fiches it asks for (companions, reference fiches and "fiches
// bis" of 28 equipments), and the fiches made from the plan.

import type { Fiche, Notebook } from '../model';
import { BIS_LIMIT } from './adding';
import { sortBlocksByCentre } from './blocks';
import { catalogueOf, entryByNumber, ficheFromEntry, groupFiche, isTranscribed, newInstallationRow, SURVEY_TEMPLATE, surveyFiche, type Catalogue } from './catalogue';
import type { WorkbookSheet } from './workbook';

export const NO_TABLE_SHEET = 'Aucun onglet au format du tableau de recherche (Équipement, Centre, Type de fiche en ligne 6).';
const HEADER_ROW = 6;
const FIRST_ROW = HEADER_ROW + 1;
const SCORE_BONUS = 10_000;
const COMPANIONS: ReadonlyMap<number, number> = new Map([
  [5, 15],
  [6, 15],
  [14, 15],
  [55, 15],
  [56, 15],
  [35, 45],
]);

export type TableRow = { row: number; equipment: string; centre: string; type: string; observations: string };
export type TableSheet = { name: string; header: { poste: string; type: string; zone: string; indice: string }; rows: TableRow[] };

export type Planned =
  | { kind: 'survey'; identification: string; centre: string; observations: string }
  | { kind: 'unit'; template: number; identification: string; centre: string; observations: string; reference: boolean }
  | { kind: 'bis'; template: number; identification: string; centre: string; equipments: string[]; observations: string };
export type SetAside = { row: number; text: string; reason: string };
export type ImportPlan = { planned: Planned[]; setAside: SetAside[] };

const plain = (text: string) =>
  text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();

/** The sheets in the table's format; none refuses with the French sentence. */
export function findTableSheets(sheets: readonly WorkbookSheet[]): TableSheet[] {
  const tables = sheets
    .filter((sheet) => plain(sheet.cells.get(`A${HEADER_ROW}`) ?? '') === 'equipement' && (sheet.cells.get(`C${HEADER_ROW}`) ?? '').toLowerCase() === 'type de fiche')
    .map((sheet) => {
      let last = 0;
      for (const reference of sheet.cells.keys()) {
        const match = /^([A-D])(\d+)$/.exec(reference);
        if (match) last = Math.max(last, Number(match[2]));
      }
      const cell = (column: string, row: number) => sheet.cells.get(`${column}${row}`) ?? '';
      const rows: TableRow[] = [];
      for (let row = FIRST_ROW; row <= last; row += 1) {
        const line = { row, equipment: cell('A', row), centre: cell('B', row), type: cell('C', row), observations: cell('D', row) };
        if (line.equipment || line.type) rows.push(line);
      }
      return { name: sheet.name, header: { poste: cell('B', 1), type: cell('B', 2), zone: cell('B', 3), indice: cell('B', 4) }, rows };
    });
  if (tables.length === 0) throw new Error(NO_TABLE_SHEET);
  return tables;
}

/** The sheet first shown: the one of the notebook's kind by its type (or name), then the most rows; the first of equal scores. */
export function bestSheet(tables: readonly TableSheet[], kind: Notebook['kind']): number {
  const score = (table: TableSheet) => {
    const type = (table.header.type || table.name).toLowerCase();
    const ours = kind === 'controles' ? type.includes('contr') : type.startsWith('vt');
    return (ours ? SCORE_BONUS : 0) + table.rows.length;
  };
  let best = 0;
  tables.forEach((table, index) => {
    if (score(table) > score(tables[best])) best = index;
  });
  return best;
}

export const prefixOfKind = (kind: Notebook['kind']) => (kind === 'controles' ? 'K' : 'VT');

const FICHE_TYPE = /^\s*(VT|K)\s*(\d+)\s*(?:bis)?\b/i;

/** The plan of one table sheet for the catalogue of the notebook's kind. */
export function planImport(table: TableSheet, prefix: 'VT' | 'K', catalogue: Catalogue): ImportPlan {
  const setAside: SetAside[] = [];
  const kept: (TableRow & { number: number })[] = [];
  for (const row of table.rows) {
    const match = FICHE_TYPE.exec(row.type);
    if (!match) {
      const reason = row.type ? `type de fiche non reconnu (« ${row.type} »)` : 'type de fiche manquant';
      setAside.push({ row: row.row, text: row.equipment || row.type, reason });
      continue;
    }
    const [, rowPrefix, digits] = match;
    const number = Number(digits);
    const entry = entryByNumber(catalogue, number);
    if (rowPrefix.toUpperCase() !== prefix) setAside.push({ row: row.row, text: row.equipment, reason: `fiche ${rowPrefix.toUpperCase()}${digits} : autre type de cahier` });
    else if (!entry) setAside.push({ row: row.row, text: row.equipment, reason: `fiche ${prefix}${number} absente du catalogue` });
    else kept.push({ ...row, number });
  }
  const companions = kept.flatMap((row) => {
    const companion = COMPANIONS.get(row.number);
    return companion !== undefined && entryByNumber(catalogue, companion) ? [{ ...row, number: companion }] : [];
  });
  const drawable: (TableRow & { number: number })[] = [];
  for (const row of [...kept, ...companions]) {
    const entry = entryByNumber(catalogue, row.number)!;
    if (row.number !== SURVEY_TEMPLATE && !isTranscribed(entry)) setAside.push({ row: row.row, text: row.equipment, reason: `fiche type non encore transcrite (${prefix}${row.number})` });
    else drawable.push(row);
  }

  const keyOf = (row: { centre: string; number: number }) => `${row.centre.trim().toLowerCase()}\u0000${row.number}`;
  const byKey = new Map<string, (TableRow & { number: number })[]>();
  for (const row of drawable) {
    const key = keyOf(row);
    const group = byKey.get(key);
    if (group) group.push(row);
    else byKey.set(key, [row]);
  }

  const planned: Planned[] = [];
  for (const row of drawable) {
    const title = entryByNumber(catalogue, row.number)!.title;
    if (row.number === SURVEY_TEMPLATE) {
      planned.push({ kind: 'survey', identification: row.equipment || row.centre || 'Relevé', centre: row.centre, observations: row.observations });
      continue;
    }
    const group = byKey.get(keyOf(row))!;
    if (group.length < 2) {
      planned.push({ kind: 'unit', template: row.number, identification: row.equipment || `${title} - ${row.centre}`, centre: row.centre, observations: row.observations, reference: false });
      continue;
    }
    if (group[0] !== row) continue;
    const identification = `${title} - ${row.centre}`;
    planned.push({ kind: 'unit', template: row.number, identification, centre: row.centre, observations: '', reference: true });
    const count = Math.ceil(group.length / BIS_LIMIT);
    for (let rank = 0; rank < count; rank += 1) {
      const members = group.slice(rank * BIS_LIMIT, (rank + 1) * BIS_LIMIT);
      planned.push({
        kind: 'bis',
        template: row.number,
        identification: group.length > BIS_LIMIT ? `${identification} (${rank + 1}/${count})` : identification,
        centre: row.centre,
        equipments: members.map((member) => member.equipment || `Ligne ${member.row}`),
        observations: members
          .filter((member) => member.observations)
          .map((member) => `${member.equipment} : ${member.observations}`)
          .join('\n'),
      });
    }
  }
  return { planned, setAside: setAside.sort((a, b) => a.row - b.row) };
}

/**
 * Appends the planned fiches to the notebook copy, drawing the generic fiche
 * of a "bis" fiche when the notebook has none of that number; orders the
 * directory by centre when asked. Answers the first fiche made.
 */
export function createPlanned(copy: Notebook, plan: readonly Planned[], createdBy: string, orderByCentre: boolean): Fiche | null {
  const catalogue = catalogueOf(copy);
  const made: Fiche[] = [];
  for (const item of plan) {
    let fiche: Fiche | null = null;
    if (item.kind === 'survey') fiche = surveyFiche(item.identification);
    else {
      const entry = entryByNumber(catalogue, item.template);
      if (!entry || !isTranscribed(entry)) continue;
      if (item.kind === 'unit') fiche = ficheFromEntry(entry, 'unit', item.identification);
      else {
        let generic = copy.generics.find((candidate) => candidate.template === item.template);
        if (!generic) {
          generic = ficheFromEntry(entry, 'generic', '');
          copy.generics.push(generic);
        }
        fiche = { ...groupFiche(generic, item.identification), installations: item.equipments.map(newInstallationRow) };
      }
    }
    made.push({ ...fiche, centre: item.centre, observations: item.observations, createdBy });
  }
  copy.fiches.push(...made);
  if (orderByCentre) copy.fiches = sortBlocksByCentre(copy.fiches) ?? copy.fiches;
  return made[0] ?? null;
}

/** The code of a planned fiche: the prefix and 39, the number and "bis", or the number. */
export function plannedCode(item: Planned, prefix: string, shown: (template: number) => string): string {
  if (item.kind === 'survey') return `${prefix}${SURVEY_TEMPLATE}`;
  return `${prefix}${shown(item.template)}${item.kind === 'bis' ? 'bis' : ''}`;
}
