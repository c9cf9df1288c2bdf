// What the controls at the end of a notebook fiche's operation line read:
// which control a line gets, the maintenance sheet linked to a fiche, the
// equipment families a line cites, the fiche number a line names, and the
// per-project cache of the maintenance list they share.

import type { MaintenanceItem, MaintenanceListing } from '../api/maintenance';
import type { Project } from '../api/projects';
import { citedNumber, materialFamilies, SURVEY_TEMPLATE, surveyFiche } from '../notebook/fiches/catalogue';
import { insertionIndex } from '../notebook/fiches/blocks';
import type { Fiche, Notebook } from '../notebook/model';
import { surveyFamily } from '../notebook/material/materialRules';
import { materialOf, newMaterialRow } from '../notebook/material/rows';
import { cleanKilometrePoint, maintenanceType, newSheet } from './catalogue';
import type { SheetType } from './fields';
import { maintenanceListing, str } from './mt476';
import type { MaintenancePoste } from './screen';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { um71cbDefaults } from '../sheets/um71cbSettings';

/** Notebook checklist templates linked to maintenance sheet types, the first proposed first. */
export const LINKED_TYPES: Readonly<Record<number, readonly string[]>> = {
  12: ['cdv-ite'],
  13: ['cdv-um71', 'cdv-um71-cb'],
  18: ['dcv'],
  31: ['bsp'],
  48: ['alimentations'],
  49: ['dbc'],
};

export const linkedTypes = (template: number): SheetType[] => (LINKED_TYPES[template] ?? []).map((id) => maintenanceType(id)).filter((type): type is SheetType => Boolean(type));

const listings = new Map<string, Promise<MaintenanceListing>>();

/** The project's maintenance list: one call per project, reused until a refresh is asked. */
export function cachedListing(projectId: string, refresh = false): Promise<MaintenanceListing> {
  let listing = listings.get(projectId);
  if (!listing || refresh) {
    listing = maintenanceListing(projectId);
    listings.set(projectId, listing);
  }
  return listing;
}

const sameText = (a: unknown, b: unknown) => str(a).trim().toLocaleLowerCase('fr') === str(b).trim().toLocaleLowerCase('fr');

/** The first sheet of one of the template's types whose mark equals the fiche's identification. */
export function linkedSheet(items: readonly MaintenanceItem[], template: number, identification: string): MaintenanceItem | undefined {
  const types = LINKED_TYPES[template] ?? [];
  return items.find((item) => types.includes(item.sheet.typeId) && sameText(item.sheet.repere, identification));
}

/** The sheet the creation dialog opens instead of creating one: same poste and type, same mark for a type with a mark. */
export function existingSheet(items: readonly MaintenanceItem[], type: SheetType, posteId: string, mark: string): MaintenanceItem | undefined {
  return items.find((item) => item.sheet.posteId === posteId && item.sheet.typeId === type.id && (!type.repere || sameText(item.sheet.repere, mark)));
}

/** The sheet created from a notebook fiche for a poste. */
export function sheetForFiche(type: SheetType, poste: MaintenancePoste, mark: string, project: Project): MaintenanceSheet {
  const projectLine = str((project.details as Record<string, unknown>).line);
  const sheet = newSheet(type, poste, { ligne: poste.lineName || poste.line || projectLine, voie: '', pk: '' });
  const identification = { ...(sheet.identification ?? {}) };
  if (type.id === 'dcv' && poste.pk) identification.pkPoste = cleanKilometrePoint(poste.pk);
  return um71cbDefaults({ ...sheet, identification, repere: type.repere ? mark.trim() : '' });
}

/** The first poste whose name occurs in the cover's location and centre, else the first. */
export function preselectedPoste(postes: readonly MaintenancePoste[], place: string): MaintenancePoste | undefined {
  const text = place.toLocaleLowerCase('fr');
  return postes.find((poste) => text.includes(poste.name.toLocaleLowerCase('fr'))) ?? postes[0];
}

const SURVEY_WORDS = /^relev[ée] du mat[ée]riel\b/i;

/** The controls of a line, by its label: the FDM control, the Relevés control; every line may get a fiche link. */
export function lineControls(label: string): { fdm: boolean; releves: boolean } {
  const text = label.trim();
  return { fdm: /^fiche de maintenance/i.test(text), releves: SURVEY_WORDS.test(text) };
}

export const MATERIAL_FAMILIES = materialFamilies;

export type MaterialFamily = (typeof MATERIAL_FAMILIES)[number];

const CITED: [MaterialFamily, RegExp][] = [
  ['Relais NS1', /relais/],
  ['Transformateurs', /(^|[^\p{L}\p{N}])tr\.|transfo/u],
  ['Redresseurs', /redresseur/],
  ['DDI', /(^|[^\p{L}\p{N}])ddi($|[^\p{L}\p{N}])/u],
  ['Blocs et cartes électroniques', /carte|bloc/],
  ['Platines et châssis', /platine|châssis|chassis/],
  ['Armoires, coffrets et racks', /armoire|coffret|rack/],
];

/** The families a line label cites, each once, in the families' order. */
export function citedFamilies(label: string): MaterialFamily[] {
  const text = label.toLocaleLowerCase('fr');
  return CITED.filter(([, pattern]) => pattern.test(text)).map(([family]) => family);
}

/** The fiche number the label's first "voir fiche N" names, unless it is 39. */
export function linkedFicheNumber(label: string): string | null {
  const cited = citedNumber(label);
  return cited === String(SURVEY_TEMPLATE) ? null : cited;
}

/** The identification a survey fiche of an installation carries: the installation's, else the family. */
const surveyIdentification = (identification: string, family: MaterialFamily) => identification.trim() || family;

/** The notebook's survey fiche of a family for an installation. */
export function surveyOf(notebook: Pick<Notebook, 'fiches'>, family: MaterialFamily, identification: string): Fiche | undefined {
  const wanted = surveyIdentification(identification, family);
  return notebook.fiches.find((fiche) => fiche.kind === 'releve' && surveyFamily(fiche) === family && sameText(fiche.identification, wanted));
}

/** The material lines of a survey fiche that stand in the installation. */
export const surveyLines = (survey: Fiche, identification: string) => materialOf(survey).filter((row) => sameText(row.repere, identification)).length;

/**
 * Opens a family's survey for the installation fiche, in one change of the
 * notebook copy: the survey fiche created after the installation's block
 * when missing, a material line of the installation added when the user may
 * point and the survey holds none. Answers the survey fiche's id.
 */
export function chooseSurvey(copy: Notebook, installation: Fiche, family: MaterialFamily, point: { canPoint: boolean; createdBy: string }): string {
  let survey = surveyOf(copy, family, installation.identification);
  if (!survey) {
    survey = { ...surveyFiche(surveyIdentification(installation.identification, family), 'new', family), createdBy: point.createdBy };
    if (installation.centre) survey.centre = installation.centre;
    copy.fiches.splice(insertionIndex(copy.fiches, installation.id), 0, survey);
  }
  if (point.canPoint && surveyLines(survey, installation.identification) === 0) survey.material = [...materialOf(survey), { ...newMaterialRow(), repere: installation.identification.trim() }];
  return survey.id;
}

