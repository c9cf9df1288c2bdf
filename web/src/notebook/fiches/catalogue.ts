// The checklist catalogues from which a notebook's fiches are drawn, and the
// fiches drawn from their entries. The catalogues are the data files beside
// this module; an entry whose checklist is not transcribed there yet carries
// its number and title only and can be listed but not drawn.

import { counted, type Fiche, type Notebook, type Section } from '../model';
import { newShortId } from '../words';
import controlData from './catalogues/controles.json';
import vtData from './catalogues/vt.json';

export type Speciality = 'SE' | 'SM' | 'SE/SM';
export type EntryKind = 'type' | 'releve' | 'regroupement' | 'local';
export type CatalogueOperation = { label: string; value: boolean };
export type CatalogueSection = { title: string; operations: CatalogueOperation[] };

export type CatalogueEntry = {
  number: number;
  shown?: string;
  title: string;
  kind: EntryKind;
  speciality?: Speciality;
  family?: string;
  procedure?: string;
  sections?: CatalogueSection[];
};

export type Catalogue = { source: string; fiches: CatalogueEntry[] };

export const NOT_TRANSCRIBED = 'Fiche type non encore transcrite';
export const SURVEY_TITLE = 'Relevé du matériel de signalisation';
export const SURVEY_TEMPLATE = 39;
export const GROUP_TEMPLATE = 100;
export const GROUP_TITLE = 'Regroupements';
export const BLANK_TEMPLATE = 200;

export const materialFamilies = [
  'Relais NS1',
  'Transformateurs',
  'Redresseurs',
  'DDI',
  'Blocs et cartes électroniques',
  'Platines et châssis',
  'Armoires, coffrets et racks',
  'Autre matériel',
] as const;

const SPECIALITIES: readonly string[] = ['SE', 'SM', 'SE/SM'];
const KINDS: readonly string[] = ['type', 'releve', 'regroupement', 'local'];
const MEMBERS = new Set(['number', 'shown', 'title', 'kind', 'speciality', 'family', 'procedure', 'sections']);

const isText = (value: unknown): value is string => typeof value === 'string';
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function readSection(value: unknown, where: string): CatalogueSection {
  if (!isObject(value) || !isText(value.title) || !Array.isArray(value.operations)) throw new Error(`${where} : rubrique invalide`);
  return {
    title: value.title,
    operations: value.operations.map((operation) => {
      if (!isObject(operation) || !isText(operation.label) || typeof operation.value !== 'boolean') throw new Error(`${where} : opération invalide`);
      return { label: operation.label, value: operation.value };
    }),
  };
}

function readEntry(value: unknown, index: number): CatalogueEntry {
  const where = `fiche ${index + 1}`;
  if (!isObject(value)) throw new Error(`${where} : entrée invalide`);
  for (const name of Object.keys(value)) if (!MEMBERS.has(name)) throw new Error(`${where} : membre inconnu « ${name} »`);
  const { number, title, kind, shown, speciality, family, procedure, sections } = value;
  if (typeof number !== 'number' || !Number.isInteger(number) || number <= 0) throw new Error(`${where} : numéro invalide`);
  if (!isText(title) || !isText(kind) || !KINDS.includes(kind)) throw new Error(`${where} : titre ou type invalide`);
  const entry: CatalogueEntry = { number, title, kind: kind as EntryKind };
  if (shown !== undefined) {
    if (!isText(shown)) throw new Error(`${where} : numéro affiché invalide`);
    entry.shown = shown;
  }
  if (speciality !== undefined) {
    if (!isText(speciality) || !SPECIALITIES.includes(speciality)) throw new Error(`${where} : spécialité invalide`);
    entry.speciality = speciality as Speciality;
  }
  if (family !== undefined) {
    if (!isText(family)) throw new Error(`${where} : famille invalide`);
    entry.family = family;
  }
  if (procedure !== undefined) {
    if (!isText(procedure)) throw new Error(`${where} : procédure invalide`);
    entry.procedure = procedure;
  }
  if (sections !== undefined) {
    if (!Array.isArray(sections)) throw new Error(`${where} : rubriques invalides`);
    entry.sections = sections.map((section) => readSection(section, where));
  }
  return entry;
}

/** Reads a catalogue file; a malformed one is refused whole, naming the faulty entry. */
export function readCatalogue(data: unknown): Catalogue {
  if (!isObject(data) || !isText(data.source) || !Array.isArray(data.fiches)) throw new Error('Catalogue de fiches types illisible.');
  const fiches = data.fiches.map(readEntry);
  const numbers = new Set<number>();
  for (const entry of fiches) {
    if (numbers.has(entry.number)) throw new Error(`Catalogue de fiches types : fiche ${entry.number} en double.`);
    numbers.add(entry.number);
  }
  return { source: data.source, fiches };
}

export const vtCatalogue = readCatalogue(vtData);
export const controlCatalogue = readCatalogue(controlData);

export const catalogueOf = (notebook: Pick<Notebook, 'kind'>): Catalogue => (notebook.kind === 'controles' ? controlCatalogue : vtCatalogue);

/** The number shown for a template, taken from the control catalogue in both kinds of notebooks. */
export function shownNumber(template: number): string {
  return controlCatalogue.fiches.find((entry) => entry.number === template)?.shown ?? String(template);
}

export const entryShown = (entry: CatalogueEntry) => entry.shown ?? String(entry.number);

/** An entry can be drawn once its checklist is transcribed: speciality, family and sections. */
export const isTranscribed = (entry: CatalogueEntry): entry is CatalogueEntry & Required<Pick<CatalogueEntry, 'speciality' | 'family' | 'sections'>> =>
  entry.speciality !== undefined && entry.family !== undefined && entry.sections !== undefined;

export const entryByNumber = (catalogue: Catalogue, number: number) => catalogue.fiches.find((entry) => entry.number === number);

export const operationCount = (entry: CatalogueEntry) => (entry.sections ?? []).reduce((sum, section) => sum + section.operations.length, 0);

/** Every member of a fiche that no builder sets: empty or false. */
function blankFiche(kind: Fiche['kind'], template: number, templateTitle: string, identification: string): Fiche {
  return {
    id: newShortId(),
    kind,
    template,
    templateTitle,
    identification,
    genericId: null,
    sections: [],
    records: {},
    installations: [],
    material: [],
    materialKind: '',
    observations: '',
    controlsCompany: false,
    controlsMoe: false,
    plannedDate: '',
    doneDate: '',
  };
}

const copySections = (sections: readonly CatalogueSection[]): Section[] =>
  sections.map((section) => ({
    title: section.title,
    operations: section.operations.map((operation) => ({
      id: newShortId(),
      label: operation.label,
      value: operation.value,
      applicable: true,
      tolerance: '',
      added: false,
    })),
  }));

/** The label of a generic fiche: "FG (V" with the shown number. */
export const genericLabel = (template: number) => `FG (V${shownNumber(template)})`;

/** A unit or generic fiche copied from an entry; refused in French when its checklist is not transcribed. */
export function ficheFromEntry(entry: CatalogueEntry, kind: 'unit' | 'generic', identification: string): Fiche {
  if (!isTranscribed(entry)) throw new Error(`${NOT_TRANSCRIBED} : la fiche ${entryShown(entry)} « ${entry.title} » ne peut pas être créée.`);
  const fiche = blankFiche(kind, entry.number, entry.title, kind === 'generic' ? genericLabel(entry.number) : identification);
  fiche.sections = copySections(entry.sections);
  return fiche;
}

export function groupFiche(generic: Pick<Fiche, 'id'>, identification: string): Fiche {
  const fiche = blankFiche('group', GROUP_TEMPLATE, GROUP_TITLE, identification);
  fiche.genericId = generic.id;
  return fiche;
}

export type SurveyKind = 'new' | 'function' | 'removed';

export function surveyFiche(identification: string, surveyKind: SurveyKind = 'new', family: string = materialFamilies[0]): Fiche {
  const title = family === materialFamilies[0] ? SURVEY_TITLE : `${SURVEY_TITLE} · ${family}`;
  const fiche = blankFiche('releve', SURVEY_TEMPLATE, title, identification);
  fiche.materialKind = surveyKind;
  return fiche;
}

export const newInstallationRow = (label: string) => ({ id: newShortId(), label, cells: {}, name: '', date: '', visa: '' });

/** The first citation "voir fiche N" (or N.M) of a label. */
export function citedNumber(label: string): string | null {
  return /voir\s+fiche\s*(\d+(?:\.\d+)?)/i.exec(label)?.[1] ?? null;
}

/** The entries that the operations of an entry cite, in order, 39 ignored, itself and repeats skipped. */
export function linkedEntries(entry: CatalogueEntry, catalogue: Catalogue): CatalogueEntry[] {
  const linked: CatalogueEntry[] = [];
  for (const section of entry.sections ?? []) {
    for (const operation of section.operations) {
      const cited = citedNumber(operation.label);
      if (cited === null || cited === String(SURVEY_TEMPLATE)) continue;
      const target = catalogue.fiches.find((candidate) => entryShown(candidate) === cited);
      if (!target || target.number === entry.number || linked.includes(target)) continue;
      linked.push(target);
    }
  }
  return linked;
}

export type SpecialityFilter = 'all' | 'SE' | 'SM';
export const specialityFilters: readonly { id: SpecialityFilter; label: string }[] = [
  { id: 'all', label: 'Toutes' },
  { id: 'SE', label: 'Électrique' },
  { id: 'SM', label: 'Mécanique' },
];

export const EMPTY_PICK =
  'Aucune fiche ne correspond. La fiche 200 (vierge) permet de créer une fiche locale à soumettre à l’accord de l’ingénierie.';

export type EntryGroup = { family: string | null; entries: CatalogueEntry[] };

/**
 * The entries the picker offers, grouped under their family in order of first
 * appearance; the untranscribed entries, with no family, come last in a group
 * of their own (family null) and only under "Toutes".
 */
export function pickerGroups(catalogue: Catalogue, excluded: ReadonlySet<number>, speciality: SpecialityFilter, query: string): EntryGroup[] {
  const typed = query.trim().toLowerCase();
  const groups: EntryGroup[] = [];
  const untranscribed: CatalogueEntry[] = [];
  for (const entry of catalogue.fiches) {
    if ((entry.kind !== 'type' && entry.kind !== 'local') || excluded.has(entry.number)) continue;
    if (speciality !== 'all' && entry.speciality !== speciality) continue;
    const shown = entryShown(entry);
    const text = `${shown} ${entry.title} ${entry.family ?? ''}`.toLowerCase();
    if (typed && !text.includes(typed) && shown !== typed) continue;
    if (entry.family === undefined) {
      untranscribed.push(entry);
      continue;
    }
    const group = groups.find((candidate) => candidate.family === entry.family);
    if (group) group.entries.push(entry);
    else groups.push({ family: entry.family, entries: [entry] });
  }
  if (untranscribed.length > 0) groups.push({ family: null, entries: untranscribed });
  return groups;
}

/** "{n} opérations · {section titles}" of an entry, or the untranscribed mark. */
export function entrySummary(entry: CatalogueEntry): string {
  if (!isTranscribed(entry)) return NOT_TRANSCRIBED;
  const titles = entry.sections.map((section) => section.title).filter((title) => title.trim() !== '');
  return [counted(operationCount(entry), 'opération', 'opérations'), ...titles].join(' · ');
}
