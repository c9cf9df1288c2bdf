// The printed cable life sheet: a cover, the insulation form and pairs of
// recto and verso life sheet pages, built with jsPDF for one sheet and a
// chosen set of page kinds; its file name, and the logo and visas it shows.

import { jsPDF } from 'jspdf';
import type { CableSettings, FicheVieCable, Junction, Segment, TechnicalCheck, CableEvent } from '../api/cables';
import { cahierVtClient } from '../api/cahierVt';
import { companiesClient } from '../api/companies';
import { type Project } from '../api/projects';
import { errorText } from '../api/errorText';
import { trigram } from '../notebook/words';
import { decimalComma } from '../lib/text';
import { drawCoverPage, drawFormPage, type PageValues, type PdfImage } from './cablePdfDrawing';
import { INSULATION_TEMPLATE, RECTO_TEMPLATE, VERSO_ROWS, VERSO_TEMPLATE, type PageTemplate } from './cablePdfTemplates';
import { admissibleInsulation, cableKindLabels, checkKindLabels, eventKindLabels, formatKilometrePoint, matrixSize } from './cableModel';
import { nameDocument } from '../print/pdfInfo';

export type CablePdfKind = 'garde' | 'isolement' | 'vie';

export const cablePdfPageNames: readonly (readonly [CablePdfKind, string])[] = [
  ['garde', 'Page de garde'],
  ['isolement', 'Fiche d’isolement'],
  ['vie', 'Fiche de vie'],
];

export type SignatureLookup = (person: string) => PdfImage | undefined;
export type CablePdfAssets = { logo?: PdfImage; signatures?: SignatureLookup };

const RECTO_ROWS = 10;
const RECTO_ADDED_ROWS = 6;
const inOrder = (kinds: readonly CablePdfKind[]) => cablePdfPageNames.filter(([kind]) => kinds.includes(kind));

const numberFormats = new Map<number, Intl.NumberFormat>();
/** French display with exactly `decimals` decimals and plain spaces between thousands. */
export function formatFixed(value: number, decimals: number): string {
  let format = numberFormats.get(decimals);
  if (!format) {
    format = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
    numberFormats.set(decimals, format);
  }
  return format.format(value).replace(/[\u00a0\u202f]/gu, ' ');
}
const wholeOrOne = (value: number) => formatFixed(value, Number.isInteger(value) ? 0 : 1);
const positive = (value: number | null | undefined): value is number => typeof value === 'number' && value !== 0;

/** YYYY-MM-DD as DD/MM/YYYY; anything else empty. */
export const frenchDate = (text: string) => {
  const parts = /^(\d{4})-(\d{2})-(\d{2})$/u.exec(text);
  return parts ? `${parts[3]}/${parts[2]}/${parts[1]}` : '';
};

const kilometrePoint = (km: number | null | undefined) => (typeof km === 'number' ? formatKilometrePoint(km) : '');
const labelOrEmpty = (table: readonly [string, string][], key: string) => table.find(([entry]) => entry === key)?.[1] ?? '';

function commonValues(sheet: FicheVieCable, settings: CableSettings): Record<string, string> {
  const type = sheet.cableType;
  return {
    name: sheet.name,
    sheetNumber: sheet.sheetNumber,
    pk: kilometrePoint(sheet.pkKm),
    track: sheet.track,
    origin: sheet.origin.centre,
    destination: sheet.destination.centre,
    schema: sheet.schema,
    station: settings.station,
    lineFrom: settings.lineFrom,
    lineTo: settings.lineTo,
    line: [settings.lineFrom, settings.lineTo].filter(Boolean).join(' à '),
    establishment: settings.establishment,
    length: positive(sheet.lengthM) ? wholeOrOne(sheet.lengthM) : '',
    laidOn: frenchDate(sheet.laidOn),
    typeName: type?.name ?? '',
    count: type ? `${type.count} ${labelOrEmpty(cableKindLabels, type.kind).toLowerCase()}` : '',
    section: type && positive(type.sectionMm2) ? `${wholeOrOne(type.sectionMm2)} mm²` : '',
    symbol: type?.symbol ?? '',
  };
}

const emptyValues = (text: Record<string, string>): PageValues => ({ text, images: {}, strike: [], matrix: {} });

/** A person's visa picture under `key` when the lookup has one, else the person's text. */
function signOrName(values: PageValues, key: string, person: string, signatures: SignatureLookup | undefined) {
  if (!person.trim()) return;
  const picture = signatures?.(person);
  if (picture) values.images[key] = picture;
  else values.text[key] = person;
}

const byDate = <T extends { date: string }>(items: readonly T[]) => [...items].sort((left, right) => (left.date < right.date ? -1 : left.date > right.date ? 1 : 0));

function insulationValues(sheet: FicheVieCable, settings: CableSettings, signatures: SignatureLookup | undefined): PageValues {
  const values = emptyValues(commonValues(sheet, settings));
  const type = sheet.cableType;
  if (type) {
    values.gridSize = matrixSize(type);
    if (type.kind === 'conducteur') {
      values.text.nbConductors = String(type.count);
      values.strike.push('lbl.paire');
    } else {
      values.text.nbPairs = String(values.gridSize);
      values.strike.push('lbl.conducteur');
    }
  }
  const state = sheet.state === 'neuf' ? 'neuf' : 'en_service';
  if (positive(sheet.lengthM)) values.text[`lenKm.${state}`] = formatFixed(sheet.lengthM / 1000, 3);
  const admissible = admissibleInsulation(state, sheet.lengthM);
  if (admissible !== undefined) values.text[`ri.${state}`] = `${formatFixed(admissible, 1)} MΩ`;
  values.text[`x.${state}`] = 'X';
  const latest = byDate(sheet.checks).at(-1);
  if (latest) {
    values.text.weather = [latest.temperature, latest.humidity].filter(Boolean).join('\n');
    values.text.measureDate = frenchDate(latest.date);
    signOrName(values, 'visa', latest.agent, signatures);
    values.matrix = Object.fromEntries(Object.entries(latest.matrix ?? {}).map(([key, reading]) => [key, decimalComma(reading)]));
    for (const [key, reading] of Object.entries(values.matrix)) if (key.startsWith('T-')) values.text[`grid.t.${key.slice(2)}`] = reading;
  }
  return values;
}

type Entry = { check: TechnicalCheck } | { event: CableEvent };

/** A reading as typed, in MΩ like the form's heads and the admissible value: never reduced to one kilometre here. */
function readingText(reading: number | null) {
  return typeof reading === 'number' ? `${formatFixed(reading, 1)} MΩ` : '';
}

function lifePages(sheet: FicheVieCable, settings: CableSettings, signatures: SignatureLookup | undefined): PageValues[] {
  const common = commonValues(sheet, settings);
  const initialSegments = sheet.segments.filter((segment) => !segment.added);
  const addedSegments = sheet.segments.filter((segment) => segment.added);
  const initialJunctions = sheet.junctions.filter((junction) => !junction.added);
  const addedJunctions = sheet.junctions.filter((junction) => junction.added);
  // A stable sort on dates, checks first on equal dates.
  const entries: Entry[] = byDate([
    ...sheet.checks.map((check) => ({ date: check.date, entry: { check } as Entry })),
    ...sheet.events.map((event) => ({ date: event.date, entry: { event } as Entry })),
  ]).map(({ entry }) => entry);
  const rectos = Math.max(
    1,
    Math.ceil(initialSegments.length / RECTO_ROWS),
    Math.ceil(addedSegments.length / RECTO_ADDED_ROWS),
    Math.ceil(initialJunctions.length / RECTO_ROWS),
    Math.ceil(addedJunctions.length / RECTO_ADDED_ROWS),
  );
  const versos = Math.max(1, Math.ceil(entries.length / VERSO_ROWS));
  const sheetNumber = (pair: number) => (rectos > 1 ? `${sheet.sheetNumber ? `${sheet.sheetNumber} ` : ''}(${pair + 1}/${rectos})` : sheet.sheetNumber);
  const pages: PageValues[] = [];
  for (let pair = 0; pair < Math.max(rectos, versos); pair++) {
    const recto = emptyValues({ ...common, sheetNumber: sheetNumber(pair) });
    recto.band = { junctions: sheet.junctions.length };
    if (pair < rectos) {
      const place = <T>(parts: T[], all: T[], perPage: number, firstRow: number, fill: (row: number, part: T) => void, prefix: string, numbered: (n: number) => string) =>
        parts.slice(pair * perPage, (pair + 1) * perPage).forEach((part, index) => {
          const row = firstRow + index;
          fill(row, part);
          if (pair > 0 || row > RECTO_ROWS) recto.text[`${prefix}.${row}.num`] = numbered(all.indexOf(part) + 1);
        });
      const segment = (row: number, part: Segment) => {
        recto.text[`seg.${row}.lot`] = part.lot;
        recto.text[`seg.${row}.fab`] = part.manufacturer;
        recto.text[`seg.${row}.long`] = positive(part.lengthM) ? `${wholeOrOne(part.lengthM)} m` : '';
        if (row <= RECTO_ROWS) recto.text[`seg.${row}.rac`] = part.connection;
      };
      const junction = (row: number, part: Junction) => {
        recto.text[`bj.${row}.km`] = kilometrePoint(part.pkKm);
        recto.text[`bj.${row}.date`] = frenchDate(part.date);
        recto.text[`bj.${row}.nom`] = part.fitter;
        recto.text[`bj.${row}.entite`] = part.entity;
        signOrName(recto, `bj.${row}.sig`, part.fitter, signatures);
      };
      place(initialSegments, sheet.segments, RECTO_ROWS, 1, segment, 'seg', (n) => `(${n})`);
      place(addedSegments, sheet.segments, RECTO_ADDED_ROWS, RECTO_ROWS + 1, segment, 'seg', (n) => `(${n})`);
      place(initialJunctions, sheet.junctions, RECTO_ROWS, 1, junction, 'bj', String);
      place(addedJunctions, sheet.junctions, RECTO_ADDED_ROWS, RECTO_ROWS + 1, junction, 'bj', String);
    }
    const verso = emptyValues({ name: sheet.name, sheetNumber: sheetNumber(pair) });
    entries.slice(pair * VERSO_ROWS, (pair + 1) * VERSO_ROWS).forEach((entry, index) => {
      const cell = (column: number, text: string) => (verso.text[`chk.${index + 1}.${column}`] = text);
      const person = 'check' in entry ? entry.check : entry.event;
      if ('check' in entry) {
        const check = entry.check;
        cell(0, check.continuity);
        cell(1, check.witnessPair);
        cell(2, readingText(check.insulationWiresMohm));
        cell(3, readingText(check.insulationEarthMohm));
        cell(4, [labelOrEmpty(checkKindLabels, check.kind), check.observations].filter(Boolean).join(' - '));
      } else {
        cell(4, [labelOrEmpty(eventKindLabels, entry.event.kind), entry.event.description].filter(Boolean).join(' - '));
      }
      cell(5, frenchDate(person.date));
      cell(6, person.agent);
      cell(7, person.entity);
      signOrName(verso, `chk.${index + 1}.8`, person.agent, signatures);
    });
    pages.push(recto, verso);
  }
  return pages;
}

/** The PDF library refused the document, most often a logo or visa picture it cannot read. */
export class CablePdfError extends Error {}

export const CABLE_PDF_FAILED = 'Le PDF n’a pas pu être construit : une image (logo ou visa) est illisible. Rien n’a été enregistré.';

/** The text a screen shows for a failed build or save. */
export const cablePdfFailureText = (failure: unknown) => (failure instanceof CablePdfError ? failure.message : errorText(failure));

type Page = { template: PageTemplate | 'cover'; values: PageValues };

/** The PDF of one sheet with the chosen page kinds, in their fixed order. A failure of the PDF library throws a `CablePdfError`. */
export function buildCablePdf(sheet: FicheVieCable, settings: CableSettings, kinds: readonly CablePdfKind[], assets: CablePdfAssets = {}): Uint8Array {
  const pages: Page[] = [];
  if (kinds.includes('garde')) pages.push({ template: 'cover', values: emptyValues(commonValues(sheet, settings)) });
  if (kinds.includes('isolement')) pages.push({ template: INSULATION_TEMPLATE, values: insulationValues(sheet, settings, assets.signatures) });
  if (kinds.includes('vie'))
    lifePages(sheet, settings, assets.signatures).forEach((values, index) => pages.push({ template: index % 2 === 0 ? RECTO_TEMPLATE : VERSO_TEMPLATE, values }));
  const size = (page: Page) => (page.template === 'cover' ? INSULATION_TEMPLATE : page.template);
  const first = size(pages[0]);
  const doc = new jsPDF({ unit: 'mm', format: [first.w, first.h], orientation: 'landscape', compress: true, putOnlyUsedFonts: true });
  nameDocument(doc, `${inOrder(kinds).map(([, name]) => name).join(', ')} - câble ${sheet.name}`);
  try {
    pages.forEach((page, index) => {
      if (index > 0) doc.addPage([size(page).w, size(page).h], 'landscape');
      if (page.template === 'cover') drawCoverPage(doc, page.values.text, assets.logo);
      else drawFormPage(doc, page.template, page.values, assets.logo);
    });
    return new Uint8Array(doc.output('arraybuffer'));
  } catch (failure) {
    throw new CablePdfError(CABLE_PDF_FAILED, { cause: failure });
  }
}

/** "Dossier de vie - C12.pdf", or the names of the chosen kinds; characters that no file name holds become "_". */
export function cablePdfFileName(sheet: Pick<FicheVieCable, 'name'>, kinds: readonly CablePdfKind[]): string {
  const chosen = inOrder(kinds);
  const documents = chosen.length === cablePdfPageNames.length ? 'Dossier de vie' : chosen.map(([, name]) => name).join(' + ');
  return `${documents} - ${sheet.name}.pdf`.replace(/[\\/:*?"<>|]/gu, '_').replace(/\u2019/gu, "'");
}

/** The pixel size of a picture given as a data URL; none when it does not decode. */
function decodeImage(data: string): Promise<PdfImage | undefined> {
  return new Promise((resolve) => {
    const picture = new Image();
    picture.onload = () => resolve({ data, width: Math.max(1, picture.naturalWidth), height: Math.max(1, picture.naturalHeight) });
    picture.onerror = () => resolve(undefined);
    picture.src = data;
  });
}

/** The project company's logo, else the project's own; none when it cannot be loaded. */
export async function cablePdfLogo(project: Pick<Project, 'companyId' | 'details'>, decode = decodeImage): Promise<PdfImage | undefined> {
  try {
    const companies = await companiesClient.list().catch(() => []);
    const company = companies.find((entry) => entry.id === project.companyId && !entry.deletedAt);
    const hash = company?.logoHash || project.details.logoHash;
    if (!hash) return undefined;
    return await decode(await companiesClient.logo(hash));
  } catch {
    return undefined;
  }
}

/** Decomposed, without accents, single-spaced, trimmed and upper-cased. */
const normalisedName = (text: string) =>
  text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/gu, '')
    .replace(/\s+/gu, ' ')
    .trim()
    .toUpperCase();

function collectVisas(node: unknown, names: Map<string, string>) {
  if (Array.isArray(node)) {
    for (const item of node) collectVisas(item, names);
    return;
  }
  if (!node || typeof node !== 'object') return;
  const { name, visa } = node as { name?: unknown; visa?: unknown };
  if (typeof name === 'string' && typeof visa === 'string' && name.trim() && visa.trim()) names.set(normalisedName(name), visa.trim());
  for (const value of Object.values(node)) collectVisas(value, names);
}

/** The visa pictures of the project's notebooks, found by a person's name or default trigram. */
export async function cablePdfSignatures(projectId: string, decode = decodeImage): Promise<SignatureLookup> {
  const pictures = new Map<string, PdfImage>();
  const names = new Map<string, string>();
  try {
    const listing = await cahierVtClient.list(projectId);
    for (const item of listing.items) {
      const record = item.cahier as { signatures?: Record<string, string> };
      collectVisas(record, names);
      for (const [visa, data] of Object.entries(record.signatures ?? {})) {
        if (pictures.has(visa) || typeof data !== 'string' || !data.startsWith('data:image/')) continue;
        const picture = await decode(data);
        if (picture) pictures.set(visa, picture);
      }
    }
  } catch {
    // What was collected stays.
  }
  return (person) => {
    const name = normalisedName(person);
    if (!name) return undefined;
    const words = name.split(' ');
    const visa = names.get(name) ?? (words.length >= 2 ? trigram(words[0], words.slice(1).join(' ')) : undefined);
    return visa ? pictures.get(visa) : undefined;
  };
}
