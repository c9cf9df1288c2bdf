// What the notebook's PDF and workbook print, piece by piece, as plain
// texts: the scope rule, the labels, and the rows of every piece and fiche.
// The PDF and the workbook lay these rows out each in its own way.

import type { Pointing } from '../../lib/pointing';
import type { Fiche, Notebook, Operation, Reserve } from '../model';
import { displayDate, lowerFirst, materialKindLabels, partyFunction, shownTemplateNumber, type KindWording, type Signatory } from '../words';
import { decimalComma } from '../../lib/text';

export type ExportScope = 'all' | 'cover' | 'references' | 'aide' | 'generics' | 'repertoire' | 'reserves' | 'fiches' | { fiche: string };
export type ExportPart = Exclude<ExportScope, 'all' | { fiche: string }>;

/** Whether the scope draws `part`; the fiches also for a one-fiche scope. */
export function drawsPart(scope: ExportScope, part: ExportPart): boolean {
  if (scope === 'all' || scope === part) return true;
  return part === 'fiches' && typeof scope === 'object';
}

/** The fiches a scope draws, with their 1-based positions. */
export function fichesInScope(notebook: Notebook, scope: ExportScope): { fiche: Fiche; position: number }[] {
  const all = (notebook.fiches ?? []).map((fiche, index) => ({ fiche, position: index + 1 }));
  if (typeof scope === 'object') return all.filter((entry) => entry.fiche.id === scope.fiche);
  return drawsPart(scope, 'fiches') ? all : [];
}

type Reference = { document?: string; editionDate?: string; index?: string; rectificatif?: string };
type Material = Record<'designation' | 'symbol' | 'maker' | 'seriesLetter' | 'seriesNumber' | 'manufactured' | 'functionDate' | 'function' | 'line' | 'pk' | 'repere', string>;

const text = (value: unknown) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

export const genericCode = (fiche: Pick<Fiche, 'template'>) => `FG (V${shownTemplateNumber(fiche.template)})`;

export function repertoryLabel(notebook: Notebook, fiche: Fiche): string {
  if (fiche.kind === 'group') {
    const generic = (notebook.generics ?? []).find((candidate) => candidate.id === fiche.genericId);
    return `${fiche.identification} / (Regroupements-F100${generic ? ` · ${genericCode(generic)}` : ''})`;
  }
  return `${fiche.identification} / (${fiche.templateTitle}-F${shownTemplateNumber(fiche.template)})`;
}

/** A recorded "R" and digits prints "R"; the reserve's number is in piece 5. */
export function reserveMark(value: string): string {
  return /^\s*[Rr]\d+\s*$/.test(value) ? 'R' : value;
}

export const PIECE_TITLES = (words: KindWording) => [
  'Pièce 1 : Liste des documents de référence',
  'Pièce 2 : Liste des documents aide-mémoire',
  'Pièce 3 : Répertoire et fiches types génériques',
  `Pièce 4 : Répertoire et ${words.fiches}`,
  'Pièce 5 : Liste des réserves et écarts',
];

export function siteLines(notebook: Notebook): [string, string][] {
  const header = notebook.header;
  const centre = header.centre.trim();
  const location = centre && !header.location.includes(centre) ? `${header.location.trim()} - ${centre}` : header.location;
  const lines: [string, string][] = [
    ['CHANTIER :', header.chantier],
    ['LIGNE :', header.line],
    ['GARE - POSTE - CENTRE :', location],
  ];
  if (header.perimeter.trim()) lines.push(['PÉRIMÈTRE :', header.perimeter]);
  return lines.map(([label, value]) => [label, value.trim() ? value : '—']);
}

export function parties(notebook: Notebook, words: KindWording): { title: string; signatory: Signatory }[] {
  const header = notebook.header;
  const list = [
    { title: `Préparation du ${lowerFirst(words.cahierOf)}`, signatory: header.preparation },
    { title: `Responsable ${words.ofWork}`, signatory: header.responsible },
  ];
  if (header.moe) list.push({ title: `Contresignature du responsable ${words.ofWork} de la MOE`, signatory: header.moe });
  return list;
}

export const PADDED_ROWS = 30;

export function referenceRows(notebook: Notebook): string[][] {
  const rows = (notebook.references as Reference[]).map((item, k) => [String(k + 1), text(item.document), displayDate(text(item.editionDate)), text(item.index), text(item.rectificatif)]);
  for (let k = rows.length; k < PADDED_ROWS; k += 1) rows.push([String(k + 1), '', '', '', '']);
  return rows;
}

export function aideRows(notebook: Notebook): string[][] {
  const rows = (notebook.aideMemoire ?? []).map((item, k) => [String(k + 1), item.identifier, item.version, displayDate(item.versionDate), item.title]);
  for (let k = rows.length; k < PADDED_ROWS; k += 1) rows.push([String(k + 1), '', '', '', '']);
  return rows;
}

export function genericRows(notebook: Notebook): string[][] {
  const generics = notebook.generics ?? [];
  if (generics.length === 0) return [['', 'Néant', '']];
  return generics.map((fiche) => {
    const code = genericCode(fiche);
    const identification = fiche.identification.trim() && fiche.identification !== code ? ` — ${fiche.identification}` : '';
    return [code, `${fiche.templateTitle}${identification}`, text(fiche.observations)];
  });
}

export function repertoryRows(notebook: Notebook): string[][] {
  const fiches = notebook.fiches ?? [];
  if (fiches.length === 0) return [['', 'Aucune fiche', '', '', '', '', '']];
  return fiches.map((fiche, k) => [
    String(k + 1),
    repertoryLabel(notebook, fiche),
    fiche.controlsCompany ? 'X' : '',
    fiche.controlsMoe ? 'X' : '',
    displayDate(text(fiche.plannedDate)),
    displayDate(text(fiche.doneDate)),
    '',
  ]);
}

export const byNumber = (notebook: Notebook): Reserve[] => [...(notebook.reserves ?? [])].sort((a, b) => a.number - b.number);

/** The lift's own function, else the function of the party it names. */
export function liftFunction(notebook: Notebook, reserve: Reserve): string {
  const lift = reserve.lift;
  if (!lift) return '';
  return lift.function.trim() ? lift.function : partyFunction(notebook.header, lift.name);
}

/** The identification cell of a reserve: its blocking line and its photo count. */
export function reserveIdentification(reserve: Reserve, photoWords: string): string {
  const lines = [reserve.identification];
  if (reserve.blocking === true) lines.push('Bloquant');
  if (reserve.blocking === false) lines.push('Non bloquant');
  if (reserve.photos?.length) lines.push(`${reserve.photos.length} photo(s) ${photoWords}`);
  return lines.join('\n');
}

export const repertoryTitle = (words: KindWording) => `RÉPERTOIRE DES ${words.fiches.toUpperCase()}`;
export const genericsTitle = (words: KindWording) => `RÉPERTOIRE DES FICHES TYPES GÉNÉRIQUES de ${words.kind === 'controles' ? 'contrôles' : 'VT'}`;

/** One operation row of a fiche table. */
export type OperationRow = { number: number; operationId: string; label: string; tolerance: string; notApplicable: boolean; value: string; name: string; date: string; visa: string };
export type SectionRows = { title: string; rows: OperationRow[] };

/** The sections of a fiche with their operation rows; a generic fiche has no records. */
export function ficheSections(fiche: Fiche, withRecords: boolean): SectionRows[] {
  let number = 0;
  return (fiche.sections ?? []).map((section) => ({
    title: section.title,
    rows: section.operations.map((operation) => {
      number += 1;
      const record: Partial<Pointing> = (withRecords ? fiche.records?.[operation.id] : undefined) ?? {};
      const value = text(record.value);
      const notApplicable = value.trim() === 'NA' || (!value && operation.applicable === false);
      const measure = decimalComma(text(record.measure));
      const label = operation.value && !notApplicable && measure ? `${operation.label}   Valeur : ${measure}` : operation.label;
      return {
        number,
        operationId: operation.id,
        label,
        tolerance: text(operation.tolerance).trim(),
        notApplicable,
        value: notApplicable ? 'NA' : reserveMark(value),
        name: notApplicable ? '/' : text(record.name),
        date: notApplicable ? '/' : displayDate(text(record.date)),
        visa: notApplicable ? '/' : text(record.visa),
      };
    }),
  }));
}

export const ficheFooterLines = (fiche: Fiche) => [
  `OBSERVATIONS : ${text(fiche.observations)}`,
  'DOCUMENTS DE RÉFÉRENCE : voir pièce n°1',
  'AIDE MÉMOIRE : voir pièce n°2',
];

export function genericOf(notebook: Notebook, fiche: Fiche): Fiche | undefined {
  return (notebook.generics ?? []).find((candidate) => candidate.id === fiche.genericId);
}

/** A group fiche's cell of one installation for one operation. */
export function groupCell(cells: Record<string, string>, operation: Operation): string {
  const value = cells[operation.id] ?? '';
  if (!value.trim() && operation.applicable === false) return 'NA';
  return reserveMark(value);
}

export const groupNote = (generic: Fiche | undefined) =>
  `Opérations de vérifications suivant fiche générique N° ${generic ? `${genericCode(generic)} — ${generic.templateTitle}` : '?'}`;

export const materialKindLine = (fiche: Fiche) =>
  materialKindLabels.map((entry) => `${fiche.materialKind === entry.kind ? '[X]' : '[  ]'} ${entry.label}`).join('    ');

export const MATERIAL_HEADS = [
  'Désignation / Type',
  'Symbole\n(8 car. num)',
  'Constructeur\n(4 car. alpha)',
  'Série lettre\n(3 car. alpha)',
  'Série numéro\n(5 car. num)',
  'Date de\nfabrication',
  'Date de\nfonction',
  'Fonction\n(50 car. maxi)',
  'Ligne\n(6 car. num)',
  'PK + Dm\n(9 car. num)',
  'Repère\n(5 car. num)',
];

export function materialRows(fiche: Fiche): string[][] {
  const list = (fiche.material ?? []) as Partial<Material>[];
  return list.map((item) =>
    [item.designation, item.symbol, item.maker, item.seriesLetter, item.seriesNumber, item.manufactured, item.functionDate, item.function, item.line, item.pk, item.repere].map(text),
  );
}

export const ficheSubtitle = (position: number | string, identification: string) => `N° : ${position}   Identification : ${identification}`;

