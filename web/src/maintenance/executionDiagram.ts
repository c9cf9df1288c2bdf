// The BSP sheets a poste's execution diagram can fill: the diagram document
// and its read collection, one loop per BSP found with its proposed mark,
// state and warnings, the sheet made from a loop, and the generation that
// saves the chosen loops as new sheets, never touching an existing one.

import type { MaintenanceItem } from '../api/maintenance';
import type { Project } from '../api/projects';
import type { DocumentView } from '../api/management';
import { collectionOf, lastVersion, rows, text } from '../management/model';
import { counted, plural } from '../lib/text';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { maintenanceType } from './catalogue';
import { createdSheet, type MaintenancePoste } from './screen';

export const DIAGRAM_SECTION = '200.DEX';
const MIN_COLLECTION_VERSION = 6;

export type LoopState = 'Déjà créée' | 'Nouvelle' | 'À vérifier';

export interface DiagramCep {
  baie: string;
  panier: string;
  numero: string;
  position: string;
  pip: string;
  adresses: string[];
  bornes: string[];
}

export interface DiagramLoop {
  name: string;
  km: string;
  cep: DiagramCep | null;
  schema: { concorde: boolean; bornes: string[]; points: string[] } | null;
  nomDouteux: boolean;
  nomTableau: string;
}

export interface DiagramLoopView {
  loop: DiagramLoop;
  mark: string;
  state: LoopState;
  warnings: string[];
}

export type Diagram =
  | { kind: 'read'; document: DocumentView; dossier: string; ligne: string; loops: DiagramLoop[] }
  | { kind: 'unread'; document: DocumentView; file: string };

const object = (value: unknown): Record<string, unknown> | null =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;

/** A text or a number as text; anything else is "". */
const word = (value: unknown): string => (typeof value === 'number' && Number.isFinite(value) ? String(value) : text(value).trim());
const words = (value: unknown, length: number): string[] => {
  const list = Array.isArray(value) ? value : [];
  return Array.from({ length }, (_, index) => word(list[index]));
};

function loopOf(row: Record<string, unknown>): DiagramLoop {
  const cep = object(row.cep);
  const schema = object(row.schema);
  return {
    name: text(row.bsp).trim(),
    km: word(row.km),
    cep: cep
      ? {
          baie: word(cep.baie),
          panier: word(cep.panier),
          numero: word(cep.numero),
          position: word(cep.position),
          pip: word(cep.pip),
          adresses: words(cep.adresse, 3),
          bornes: words(cep.bornes, 4),
        }
      : null,
    schema: schema ? { concorde: schema.concorde === true, bornes: words(schema.bornes, 4), points: words(schema.points, 4) } : null,
    nomDouteux: row.nomDouteux === true,
    nomTableau: word(row.nomTableau),
  };
}

/** The poste's execution diagram: the first live "200.DEX" document of its group, read or not. */
export function diagramOf(documents: readonly DocumentView[], posteId: string | undefined): Diagram | null {
  if (!posteId) return null;
  const document = documents.find((view) => view.document.section === DIAGRAM_SECTION && view.document.group === posteId && !view.document.archived && !view.document.deleted);
  if (!document) return null;
  const version = lastVersion(document.document);
  const collection = collectionOf(version);
  if (!collection || collection.version < MIN_COLLECTION_VERSION) return { kind: 'unread', document, file: version?.name ?? document.document.title };
  const familles = object(collection.raw.familles);
  return {
    kind: 'read',
    document,
    dossier: word(collection.raw.dossier),
    ligne: word(collection.raw.ligne),
    loops: rows(familles?.releves).map(loopOf),
  };
}

/** The loop name without a leading "BSP" and the dots or spaces after it. */
export const proposedMark = (name: string) => name.trim().replace(/^BSP[.\s]*/iu, '');

/** A mark compared: letters and digits only, upper case. */
export const markKey = (mark: string) => mark.replace(/[^\p{L}\p{N}]/gu, '').toLocaleUpperCase('fr');

/** The normalised marks of the poste's BSP sheets. */
export const bspMarks = (items: readonly MaintenanceItem[], posteId: string | undefined): Set<string> =>
  new Set(items.filter((item) => item.sheet.typeId === 'bsp' && item.sheet.posteId === posteId).map((item) => markKey(text(item.sheet.repere))).filter(Boolean));

export function loopWarnings(loop: DiagramLoop): string[] {
  const warnings: string[] = [];
  if (!loop.cep) warnings.push('CEP non trouvée sur les façades : localisation, adresse et bornes à saisir');
  if (!loop.schema) warnings.push('schéma non lu : points de mesure à saisir');
  else if (!loop.schema.concorde) warnings.push('points de mesure à contrôler sur le folio (bornes du schéma différentes de la façade ou fil manquant)');
  if (!loop.km) warnings.push('PK non lu sur le schéma');
  if (loop.nomDouteux) warnings.push(`nom repris du schéma, différent du tableau des folios (« ${loop.nomTableau} »)`);
  return warnings;
}

export function loopViews(loops: readonly DiagramLoop[], marks: ReadonlySet<string>): DiagramLoopView[] {
  return loops.map((loop) => {
    const mark = proposedMark(loop.name);
    const warnings = loopWarnings(loop);
    const created = markKey(mark) !== '' && marks.has(markKey(mark));
    return { loop, mark, warnings, state: created ? 'Déjà créée' : warnings.length === 0 ? 'Nouvelle' : 'À vérifier' };
  });
}

export const locationText = (cep: DiagramCep | null) =>
  cep ? `${cep.baie} · ${cep.panier} · CEP${cep.numero} (${cep.position}) · PIP ${cep.pip}` : 'Localisation non lue';

export const pointsText = (loop: DiagramLoop) => {
  const points = loop.schema?.points.filter(Boolean) ?? [];
  return points.length ? points.join(' · ') : 'Points à saisir';
};

/** True when a chosen mark is empty or the same, normalised, as another chosen one. */
export function marksClash(marks: readonly string[]): boolean {
  const keys = marks.map(markKey);
  return keys.some((key, index) => key === '' || keys.indexOf(key) !== index);
}

const digits = (value: string) => value.replace(/\D/gu, '');
const TERMINAL_KEYS = ['sgPlus', 'sgMoins', 'sdPlus', 'sdMoins'] as const;

/** The new BSP sheet of a loop, under the chosen mark. */
export function loopSheet(loop: DiagramLoop, mark: string, ligne: string, poste: MaintenancePoste, project: Project): MaintenanceSheet {
  const type = maintenanceType('bsp');
  if (!type) throw new Error('Le type de fiche BSP est introuvable.');
  const sheet = createdSheet(type, poste, undefined, project);
  const identification: Record<string, string> = { ...(sheet.identification ?? {}) };
  const cep = loop.cep;
  if (cep) {
    if (cep.panier.toUpperCase().startsWith('PEU')) {
      Object.assign(identification, { systeme: 'PEU (TVM 430, baie BES)', bes: digits(cep.baie), peu: digits(cep.panier) });
    } else {
      Object.assign(identification, { systeme: 'PEP (SEI, baie BIV)', sei: digits(poste.name), biv: digits(cep.baie), pep: digits(cep.panier), pip: cep.pip });
    }
    identification.cep = cep.numero;
    cep.adresses.forEach((address, index) => {
      if (address) identification[`adresse${index + 1}`] = address;
    });
  }
  const terminals = cep && cep.bornes.every(Boolean) ? cep.bornes : loop.schema && loop.schema.bornes.every(Boolean) ? loop.schema.bornes : null;
  TERMINAL_KEYS.forEach((key, index) => {
    if (terminals) identification[`${key}Borne`] = terminals[index];
    const point = loop.schema?.points[index];
    if (point) identification[`${key}Rep`] = `(${point})`;
  });
  return { ...sheet, repere: mark.trim(), pk: loop.km, ligne: ligne || sheet.ligne, identification };
}

export interface Generation {
  created: number;
  skipped: number;
}

/**
 * Saves each chosen sheet in turn, skipping one without a mark or whose mark is
 * already on the poste, marks created earlier in this run included.
 * A failure stops the run; the error carries the number created before it.
 */
export async function generateSheets(
  chosen: readonly MaintenanceSheet[],
  marks: ReadonlySet<string>,
  save: (sheet: MaintenanceSheet) => Promise<unknown>,
): Promise<Generation> {
  const taken = new Set(marks);
  let created = 0;
  let skipped = 0;
  for (const sheet of chosen) {
    const key = markKey(text(sheet.repere));
    if (!key || taken.has(key)) {
      skipped += 1;
      continue;
    }
    try {
      await save(sheet);
    } catch (failure) {
      throw new GenerationError(created, failure);
    }
    taken.add(key);
    created += 1;
  }
  return { created, skipped };
}

export class GenerationError extends Error {
  constructor(
    readonly created: number,
    readonly failure: unknown,
  ) {
    super('generation stopped');
  }
}

/** The dialog's result line. */
export function generationText(created: number, toCheck: number): string {
  const checked = toCheck > 0 ? ` · ${toCheck} à vérifier (repères ou localisation)` : '';
  return `${counted(created, 'fiche')} BSP ${plural(created, 'générée')} depuis le schéma d’exécution${checked}. Relevés, messages et filtres restent à saisir.`;
}
