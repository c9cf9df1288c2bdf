// What the add dialog appends to a notebook: a unit fiche with the linked
// fiches left ticked, group fiches split into "fiches bis" of 28 rows in the
// "marche" layout, or a material survey. Pure: each answers the fiches made.

import type { Fiche, Notebook } from '../model';
import { modelOf } from '../words';
import {
  catalogueOf,
  ficheFromEntry,
  groupFiche,
  linkedEntries,
  newInstallationRow,
  surveyFiche,
  type CatalogueEntry,
  type SurveyKind,
} from './catalogue';

export const BIS_LIMIT = 28;

type Context = { notebook: Pick<Notebook, 'kind' | 'template' | 'fiches'>; centre: string; createdBy: string };

function stamped(fiches: Fiche[], { notebook, centre, createdBy }: Context): Fiche[] {
  const trimmed = centre.trim();
  return fiches.map((fiche) => ({ ...fiche, createdBy, ...(modelOf(notebook) === 'marche' && trimmed ? { centre: trimmed } : {}) }));
}

const sameIdentity = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** The unit fiche of an entry, then one per ticked linked entry the directory does not already hold for that equipment. */
export function unitFiches(entry: CatalogueEntry, typed: string, ticked: ReadonlySet<number>, context: Context, catalogue = catalogueOf(context.notebook)): Fiche[] {
  const identification = typed.trim() || entry.title;
  const made = [ficheFromEntry(entry, 'unit', identification)];
  for (const linked of linkedEntries(entry, catalogue)) {
    if (!ticked.has(linked.number)) continue;
    const present = context.notebook.fiches.some((fiche) => fiche.kind === 'unit' && fiche.template === linked.number && sameIdentity(fiche.identification, identification));
    if (!present) made.push(ficheFromEntry(linked, 'unit', identification));
  }
  return stamped(made, context);
}

/** The typed installations: split at line breaks, ";" and ",", trimmed, empty pieces dropped. */
export const splitInstallations = (typed: string) =>
  typed
    .split(/[\n;,]/)
    .map((piece) => piece.trim())
    .filter(Boolean);

/** The group fiches of a generic fiche: one in the "ig" layout, fiches of 28 rows at most in the "marche" layout. */
export function groupFiches(generic: Fiche, typed: string, installations: string, context: Context): Fiche[] {
  const identification = typed.trim() || generic.templateTitle;
  const rows = splitInstallations(installations).map(newInstallationRow);
  if (modelOf(context.notebook) !== 'marche' || rows.length <= BIS_LIMIT) {
    return stamped([{ ...groupFiche(generic, identification), installations: rows }], context);
  }
  const count = Math.ceil(rows.length / BIS_LIMIT);
  const made = Array.from({ length: count }, (_, rank) => ({
    ...groupFiche(generic, `${identification} (${rank + 1}/${count})`),
    installations: rows.slice(rank * BIS_LIMIT, (rank + 1) * BIS_LIMIT),
  }));
  return stamped(made, context);
}

export function surveyFiches(typed: string, kind: SurveyKind, family: string, context: Context): Fiche[] {
  return stamped([surveyFiche(typed.trim() || family, kind, family)], context);
}
