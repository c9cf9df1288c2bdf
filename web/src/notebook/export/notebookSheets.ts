// The sheets of a five-piece notebook's workbook: the cover page, one sheet
// per piece, per generic fiche and per fiche, each under the workbook's
// banner. Visas stay text; there is no photo annex.

import { operationsOf, type Fiche, type Notebook } from '../model';
import { cahierWords, displayDate, fullNumber, shownTemplateNumber, type KindWording } from '../words';
import {
  aideRows,
  byNumber,
  drawsPart,
  ficheFooterLines,
  ficheSections,
  fichesInScope,
  ficheSubtitle,
  genericCode,
  genericOf,
  genericRows,
  genericsTitle,
  groupCell,
  groupNote,
  liftFunction,
  MATERIAL_HEADS,
  PADDED_ROWS,
  materialKindLine,
  materialRows,
  parties,
  PIECE_TITLES,
  referenceRows,
  repertoryRows,
  repertoryTitle,
  reserveIdentification,
  siteLines,
  type ExportScope,
} from './content';
import { writeNotebookWorkbook, type SheetCell, type SheetDescription, type SheetPicture, type StyleName } from './workbook';

/** A logo ready for a sheet: its bytes and pixel size. */
export type SheetImage = { data: Uint8Array; ext: 'png' | 'jpeg'; width: number; height: number };
export type NotebookSheetsOptions = { scope?: ExportScope; logo?: SheetImage | null; footer?: string };

const cell = (v: string | number, s: StyleName = 'text', colSpan?: number, rowSpan?: number): SheetCell => ({ v, s, colSpan, rowSpan });
const pair = (label: string, value: string) => [
  { t: `${label} `, b: true },
  { t: value, b: false },
];

export function fitted(logo: SheetImage, col: number, row: number, boxWidth: number, boxHeight: number, margin: number, centred: boolean): SheetPicture {
  const scale = Math.min((boxWidth - 2 * margin) / logo.width, (boxHeight - 2 * margin) / logo.height);
  const width = Math.round(logo.width * scale);
  const height = Math.round(logo.height * scale);
  const dx = centred ? Math.round((boxWidth - width) / 2) : margin;
  const dy = centred ? Math.round((boxHeight - height) / 2) : margin;
  return { data: logo.data, ext: logo.ext, col, row, dx, dy, width, height };
}

class Sheets {
  readonly list: SheetDescription[] = [];
  readonly words: KindWording;

  constructor(
    readonly notebook: Notebook,
    readonly options: NotebookSheetsOptions,
  ) {
    this.words = cahierWords(notebook);
  }

  get footer() {
    return this.options.footer?.trim() ? this.options.footer : this.words.footer;
  }

  /** A piece or fiche sheet under the banner; `head` rows are frozen with it. */
  bannered(name: string, title: string, piece: string, widths: number[], body: SheetCell[][], head = 1, subtitle?: string, extra: Partial<SheetDescription> = {}) {
    const header = this.notebook.header;
    const n = widths.length;
    const c = n - 1;
    const l = Math.max(1, Math.round(0.45 * c));
    const bannerRows = subtitle ? 4 : 3;
    const rows: SheetCell[][] = [];
    const first: SheetCell[] = [this.options.logo ? cell('', 'logo', 1, bannerRows) : cell(header.establishment, 'logo', 1, bannerRows)];
    if (c === 1) first.push(cell(`${title}   ${piece}`, 'bannerRight'));
    else first.push(cell(title, 'bnTitle', c - 1), cell(piece, 'bannerRight'));
    rows.push(first);
    if (subtitle) rows.push([cell(subtitle, 'bnSub', c)]);
    rows.push([{ v: pair('Etablissement :', header.establishment), s: 'bnTop', colSpan: l }, { v: pair(`${this.words.cahierOf} n° :`, fullNumber(header)), s: 'bnTopRight', colSpan: Math.max(1, c - l) }]);
    rows.push([{ v: pair('UO :', header.uo), s: 'bnBottom', colSpan: l }, { v: pair('Edition du :', displayDate(header.editionDate)), s: 'bnBottomRight', colSpan: Math.max(1, c - l) }]);
    rows.push([]);
    // Rows after row 1 start in column B: column A is the spanning logo cell.
    const heights: Record<number, number> = { 0: 24 };
    for (let k = 1; k < bannerRows; k += 1) heights[k] = 17;
    heights[bannerRows] = 8;
    const pictures: SheetPicture[] = [];
    if (this.options.logo) {
      const boxWidth = Math.round(widths[0] * 7 + 5);
      const boxHeight = ((24 + 17 * (bannerRows - 1)) * 96) / 72;
      pictures.push(fitted(this.options.logo, 0, 0, boxWidth, boxHeight, 5, true));
    }
    this.list.push({
      name,
      rows: [...rows, ...body],
      widths,
      heights,
      rowHeight: 18,
      freeze: bannerRows + 1 + head,
      // A page that a long table runs onto starts with the banner and the head again.
      printTitles: bannerRows + 1 + head,
      footer: this.footer,
      pictures,
      ...extra,
    });
  }

  cover() {
    const header = this.notebook.header;
    const rows: SheetCell[][] = [
      [],
      [cell(this.words.CAHIER_OF, 'coverTitle', 4)],
      [cell(header.title, 'coverSub', 4)],
      [],
      [cell('Etablissement :', 'coverBold'), cell(header.establishment, 'coverText'), cell(`${this.words.cahierOf} n° :`, 'coverBold'), cell(fullNumber(header), 'coverText')],
      [cell('UO :', 'coverBold'), cell(header.uo, 'coverText'), cell('Edition du :', 'coverBold'), cell(displayDate(header.editionDate), 'coverText')],
      [],
    ];
    const heights: Record<number, number> = { 0: this.options.logo ? 44 : 30, 1: 34, 2: 20, 4: 26, 5: 26 };
    for (const [label, value] of siteLines(this.notebook)) {
      heights[rows.length] = 21;
      rows.push([cell(label, 'coverLabel'), cell(value, 'coverValue', 3)]);
    }
    rows.push([], [cell('SOMMAIRE', 'sommaire', 4)]);
    for (const line of PIECE_TITLES(this.words)) {
      heights[rows.length] = 26;
      rows.push([cell(line, 'text', 4)]);
    }
    rows.push([]);
    for (const party of parties(this.notebook, this.words)) {
      const { name, function: role, date, visa } = party.signatory;
      heights[rows.length] = 26;
      rows.push([cell(party.title, 'head', 4)]);
      heights[rows.length] = 30;
      rows.push([cell(`Nom : ${name}`, 'coverText'), cell(`Fonction : ${role}`, 'coverText'), cell(`Date : ${displayDate(date)}`, 'coverText'), cell(`Visa : ${visa}`, 'coverCell')]);
      rows.push([]);
    }
    const pictures = this.options.logo ? [fitted(this.options.logo, 0, 0, 150 + 4, 78 + 4, 2, false)] : [];
    this.list.push({ name: 'Page de garde', rows, widths: [30, 28, 24, 30], heights, rowHeight: 17, footer: this.footer, pictures });
  }

  ficheRows(fiche: Fiche, withRecords: boolean): SheetCell[][] {
    const rows: SheetCell[][] = [['N°', 'VÉRIFICATIONS', 'Enregistrements', 'NOM', 'DATE', 'VISA'].map((head) => cell(head, 'head'))];
    for (const section of ficheSections(fiche, withRecords)) {
      rows.push([cell(section.title, 'section', 6)]);
      for (const row of section.rows) {
        const label = row.tolerance ? `${row.label}\n${row.tolerance}` : row.label;
        if (row.notApplicable) rows.push([cell(row.number, 'center'), cell(label, 'strike'), cell('NA', 'center'), cell('/', 'center'), cell('/', 'center'), cell('/', 'center')]);
        else rows.push([cell(row.number, 'center'), cell(label), cell(row.value, 'center'), cell(row.name, 'center'), cell(row.date, 'center'), cell(row.visa, 'center')]);
      }
    }
    for (const line of ficheFooterLines(fiche)) rows.push([cell(line, 'bold', 6)]);
    return rows;
  }

  fiche(fiche: Fiche, position: number) {
    const name = `${position} ${fiche.identification}`;
    const subtitle = ficheSubtitle(position, fiche.identification);
    if (fiche.kind === 'group') return this.groupFiche(fiche, name, subtitle);
    if (fiche.kind === 'releve') {
      const body: SheetCell[][] = [
        [cell(materialKindLine(fiche), 'plain', 11)],
        [cell('Identification du matériel', 'head', 6), cell('Mise en place', 'head', 2), cell('Point géographique', 'head', 3)],
        MATERIAL_HEADS.map((head) => cell(head, 'head')),
        ...materialRows(fiche).map((row) => row.map((value) => cell(value, 'center'))),
      ];
      return this.bannered(name, `${this.words.fiche} · Relevé du matériel de signalisation`, 'Fiche : 39', [13, 11, 12, 11, 11, 11, 11, 24, 9, 11, 9], body, 3, subtitle, { landscape: true });
    }
    this.bannered(name, `${this.words.fiche} · ${fiche.templateTitle}`, `Fiche : ${shownTemplateNumber(fiche.template)}`, [13, 48, 15, 13, 11, 12], this.ficheRows(fiche, true), 1, subtitle);
  }

  private groupFiche(fiche: Fiche, name: string, subtitle: string) {
    const generic = genericOf(this.notebook, fiche);
    const operations = generic ? operationsOf(generic) : [];
    const installations = fiche.installations ?? [];
    const count = Math.max(1, installations.length);
    const width = Math.max(10, Math.ceil(78 / count));
    const all = count + 1;
    const body: SheetCell[][] = [[cell(groupNote(generic), 'note', all)]];
    body.push([cell('N°', 'head'), ...(installations.length ? installations.map((row) => cell(row.label, 'head')) : [cell('', 'head')])]);
    operations.forEach((operation, k) => body.push([cell(k + 1, 'center'), ...installations.map((row) => cell(groupCell(row.cells, operation), 'center'))]));
    body.push([cell('Date', 'boldCenter'), ...installations.map((row) => cell(displayDate(row.date), 'center'))]);
    body.push([cell('Nom', 'boldCenter'), ...installations.map((row) => cell(row.name, 'center'))]);
    body.push([cell('Visa', 'boldCenter'), ...installations.map((row) => cell(row.visa, 'center'))]);
    body.push([cell(`Observations : ${String(fiche.observations ?? '')}\n`, 'bold', all)], []);
    if (operations.length > 0) {
      body.push([cell('N°', 'head'), cell(`Libellés des opérations (${genericCode(generic!)})`, 'head', count)]);
      operations.forEach((operation, k) => {
        const na = operation.applicable === false;
        body.push([cell(k + 1, 'center'), cell(na ? `${operation.label} (NA)` : operation.label, na ? 'strike' : 'text', count)]);
      });
    }
    this.bannered(name, `${this.words.fiche} · Regroupements`, 'Fiche : 100', [13, ...Array<number>(count).fill(width)], body, 2, subtitle);
  }
}

/** The workbook of a five-piece notebook for the options' scope, as XLSX bytes. */
export function notebookWorkbook(notebook: Notebook, options: NotebookSheetsOptions = {}): Uint8Array {
  const scope = options.scope ?? 'all';
  const sheets = new Sheets(notebook, options);
  const words = sheets.words;
  const rowsOf = (rows: string[][], styles: StyleName[]) => rows.map((row) => row.map((value, k) => cell(value, styles[k] ?? 'text')));
  const heads = (names: string[]) => [names.map((name) => cell(name, 'head'))];
  if (drawsPart(scope, 'cover')) sheets.cover();
  // A list of pieces 1 and 2 no longer than its padded length is one printed page, as in the PDF.
  const onePage = (rows: string[][]) => ({ onePage: rows.length <= PADDED_ROWS });
  if (drawsPart(scope, 'references')) {
    const rows = referenceRows(notebook);
    sheets.bannered('Pièce 1 - Références', 'DOCUMENTS DE RÉFÉRENCE', 'Pièce n° : 1', [13, 46, 14, 14, 22], [
      ...heads(['N°', 'Documents', 'Date d’édition', 'Indice de modification', 'N° et date du dernier rectificatif']),
      ...rowsOf(rows, ['center', 'text', 'center', 'center', 'text']),
    ], 1, undefined, onePage(rows));
  }
  if (drawsPart(scope, 'aide')) {
    const rows = aideRows(notebook);
    sheets.bannered('Pièce 2 - Aide-mémoire', 'DOCUMENTS AIDE-MÉMOIRE', 'Pièce n° : 2', [13, 16, 12, 13, 50], [
      ...heads(['N°', 'N° d’identification', 'Version en cours', 'Date de version', 'Titre']),
      ...rowsOf(rows, ['center', 'text', 'center', 'center', 'text']),
    ], 1, undefined, onePage(rows));
  }
  if (drawsPart(scope, 'generics')) {
    sheets.bannered('Pièce 3 - Génériques', genericsTitle(words), 'Pièce n° : 3', [13, 62, 32], [
      ...heads(['Fiche N°', `Identification des ${words.fiches}`, 'Observations']),
      ...rowsOf(genericRows(notebook), ['center']),
    ]);
    for (const generic of notebook.generics ?? [])
      sheets.bannered(
        `${genericCode(generic)} ${generic.templateTitle}`,
        `${words.fiche} · ${generic.templateTitle}`,
        `Fiche : ${shownTemplateNumber(generic.template)}`,
        [13, 48, 15, 13, 11, 12],
        sheets.ficheRows(generic, false),
        1,
        ficheSubtitle(genericCode(generic), 'Fiche générique'),
      );
  }
  if (drawsPart(scope, 'repertoire')) {
    const moe = notebook.header.externalControl ? 'MOE\nFiches reçues' : 'MOE (échantillonnage)\nFiches reçues';
    // The MOE column is 18 wide (3 taken from the labels) so that "(échantillonnage)" holds on one line.
    sheets.bannered('Pièce 4 - Répertoire', repertoryTitle(words), 'Pièce n° : 4', [13, 45, 13, 18, 11, 11, 15], [
      [cell('Fiche N°', 'head', 1, 2), cell('Identification des fiches', 'head', 1, 2), cell('Fiches de contrôles associées', 'head', 2), cell(`Date de remise ${words.ofWork}`, 'head', 2), cell('Observations', 'head', 1, 2)],
      [cell('Entreprise\nFiches reçues', 'head'), cell(moe, 'head'), cell('Prévue', 'head'), cell('Réalisée', 'head')],
      ...rowsOf(repertoryRows(notebook), ['center', 'text', 'center', 'center', 'center', 'center', 'text']),
    ], 2);
  }
  if (drawsPart(scope, 'reserves')) {
    const reserves = byNumber(notebook);
    const body = reserves.length
      ? reserves.map((reserve) => [
          cell(reserve.number, 'center'),
          cell(reserveIdentification(reserve, 'en annexe du PDF')),
          cell(reserve.observations),
          cell(displayDate(reserve.lift?.date ?? ''), 'center'),
          cell(reserve.lift?.name ?? '', 'center'),
          cell(liftFunction(notebook, reserve), 'center'),
          cell(reserve.lift?.visa ?? '', 'center'),
          cell(reserve.lift?.observations ?? ''),
        ])
      : [[cell('/', 'center'), cell('Néant'), cell(''), cell(''), cell(''), cell(''), cell(''), cell('')]];
    sheets.bannered('Pièce 5 - Réserves', 'LISTE DES RÉSERVES ET ÉCARTS', 'Pièce n° : 5', [13, 26, 18, 11, 12, 12, 8, 16], [
      [cell('N°', 'head', 1, 2), cell('Identification des réserves et écarts', 'head', 1, 2), cell('Observations', 'head', 1, 2), cell('Suivi levée', 'head', 5)],
      [cell('Date', 'head'), cell('Nom', 'head'), cell('Fonction', 'head'), cell('Visa', 'head'), cell('Observations', 'head')],
      ...body,
    ], 2);
  }
  for (const { fiche, position } of fichesInScope(notebook, scope)) sheets.fiche(fiche, position);
  if (sheets.list.length === 0) sheets.list.push({ name: 'Cahier', rows: [['Aucun contenu à exporter.']] });
  return writeNotebookWorkbook(sheets.list, `${words.cahierOf} ${fullNumber(notebook.header)}`);
}
