// The sheets of a three-piece (market) notebook's workbook: the cover page,
// pieces 1 to 3 and one sheet per fiche, each under the market banner block
// (client logo, holders' logos, piece row, label and value rows). Visas stay
// text and there is no page footer.

import { ficheCode } from '../fiches/blocks';
import { operationsOf, type Fiche, type Notebook } from '../model';
import { cahierWords, displayDate, fullNumber, shownTemplateNumber, type KindWording } from '../words';
import { drawsPart, ficheSections, fichesInScope, genericOf, groupCell, type ExportScope } from './content';
import {
  APPROVAL_TITLE,
  approvalOf,
  coverLines,
  coverTitle,
  ficheFrameRows,
  MARKET_MATERIAL_HEADS,
  marketMaterialRows,
  marketObservations,
  marketParties,
  marketReferenceRows,
  marketRepertory,
  marketReserveRows,
  marketSummary,
  pieceFrameRows,
  VALIDATION,
} from './marketContent';
import { fitted, type SheetImage } from './notebookSheets';
import { writeNotebookWorkbook, type SheetCell, type SheetDescription, type SheetPicture, type StyleName } from './workbook';

export type MarketSheetParties = { client: SheetImage | null; holders: SheetImage[] };
export type MarketSheetsOptions = { scope?: ExportScope; parties?: MarketSheetParties };

type TopCell = { text: string; span: number; plain?: boolean };
type Banner = { widths: number[]; top: TopCell[]; topHeight?: number; piece?: string; rows: [string, string][]; bottom?: { pair: [string, string] } | { text: string } };

const cell = (v: string | number, s: StyleName = 'text', colSpan?: number, rowSpan?: number): SheetCell => ({ v, s, colSpan, rowSpan });
const pixels = (points: number) => (points * 96) / 72;

class MarketSheets {
  readonly list: SheetDescription[] = [];
  readonly words: KindWording;

  constructor(
    readonly notebook: Notebook,
    readonly parties: MarketSheetParties,
  ) {
    this.words = cahierWords(notebook);
  }

  /** A sheet under the banner block; `head` rows are frozen with it (none when `head` is null). */
  bannered(name: string, banner: Banner, body: SheetCell[][], head: number | null = 1, extra: Partial<SheetDescription> = {}) {
    const header = this.notebook.header;
    const { widths } = banner;
    const across = widths.length - 1;
    const labelSpan = Math.max(1, Math.round(0.4 * across));
    const valueSpan = Math.max(1, across - labelSpan);
    const count = banner.rows.length + (banner.piece ? 1 : 0);
    const single = banner.top.length === 1 && widths.length > 1;
    const rows: SheetCell[][] = [banner.top.map((top) => cell(top.text, top.plain ? 'mValue' : single ? 'mTitle' : 'mGrey', top.span))];
    const block: SheetCell[][] = [];
    if (banner.piece) block.push([cell(banner.piece, 'mBold', across)]);
    for (const [label, value] of banner.rows) block.push([cell(label, 'mLabel', labelSpan), cell(value, 'mValue', valueSpan)]);
    block[0] = [cell(this.parties.client ? '' : (header.client?.name ?? ''), 'logo', 1, count), ...block[0]];
    rows.push(...block);
    const bottom = banner.bottom;
    const holderNames = this.parties.holders.length ? '' : (header.holders ?? []).map((holder) => holder.name).join(' · ');
    const tail = bottom && 'pair' in bottom ? [cell(bottom.pair[0], 'center', labelSpan), cell(bottom.pair[1], 'mValue', valueSpan)] : [cell(bottom?.text ?? '', 'mValue', across)];
    rows.push([cell(holderNames, 'logo'), ...tail], []);

    const rowPoints = 16 * count < 48 ? 48 / count : 16;
    const heights: Record<number, number> = { 0: banner.topHeight ?? 22 };
    for (let k = 1; k <= count; k += 1) heights[k] = rowPoints;
    heights[count + 1] = 36;
    heights[count + 2] = 8;

    const columnA = Math.round(widths[0] * 7 + 5);
    const pictures: SheetPicture[] = [];
    if (this.parties.client) pictures.push(fitted(this.parties.client, 0, 1, columnA, pixels(rowPoints * count), 5, true));
    const share = columnA / Math.max(1, this.parties.holders.length);
    this.parties.holders.forEach((logo, k) => {
      const picture = fitted(logo, 0, count + 1, share, 48, 3, true);
      pictures.push({ ...picture, dx: picture.dx + Math.round(k * share) });
    });
    this.list.push({
      name,
      rows: [...rows, ...body],
      widths,
      heights,
      rowHeight: 16,
      freeze: head === null ? undefined : count + 3 + head,
      pictures,
      ...extra,
    });
  }

  private pieceBanner(widths: number[], top: string, piece: string): Banner {
    return { widths, top: [{ text: top, span: widths.length }], piece, rows: pieceFrameRows(this.notebook, this.words) };
  }

  cover() {
    const header = this.notebook.header;
    const body: SheetCell[][] = coverLines(this.notebook).map(([label, value]) => [cell(label, 'mPlainBold'), cell(value, 'mPlainBold', 8)]);
    body.push([], [cell('SOMMAIRE', 'sommaire', 9)]);
    for (const [label, line] of marketSummary(this.words)) body.push([cell(label, 'mPlainBold'), cell(line, 'plain', 8)]);
    body.push([]);
    for (const party of marketParties(this.notebook, this.words)) {
      const { name, function: role, date, visa } = party.signatory;
      body.push([cell(party.title, 'head', 9)]);
      body.push([cell('Nom :'), cell(name, 'center', 2), cell('Fonction :'), cell(role, 'center'), cell('Date :'), cell(displayDate(date), 'center'), cell('Visa :'), cell(visa, 'center')]);
      body.push([]);
    }
    this.bannered(
      'Page de garde',
      {
        widths: [18, 10, 16, 10, 16, 8, 14, 8, 14],
        top: [{ text: coverTitle(this.words), span: 9 }],
        topHeight: 40,
        rows: [
          [`${this.words.cahierOf} N° :`, fullNumber(header)],
          ['Edition du :', displayDate(header.editionDate)],
        ],
        bottom: { text: header.title },
      },
      body,
      null,
    );
  }

  references() {
    const rows = marketReferenceRows(this.notebook).map(([rank, label, document, index, date, rectificatif]) => [
      cell(Number(rank), 'mBold'),
      cell(label),
      cell(document),
      cell(index, 'center'),
      cell(date, 'center'),
      cell(rectificatif),
    ]);
    this.bannered(
      'Pièce 1 - Références',
      this.pieceBanner([18, 18, 34, 12, 12, 20], 'DOCUMENTS DE RÉFÉRENCE', 'PIÈCE 1'),
      [
        [cell('N°', 'mGrey', 1, 2), cell('Libellé', 'mGrey', 1, 2), cell("Références documents d'étude", 'mGrey', 4)],
        ['Documents', 'Indice de modification', "Date d'édition", 'N° et date du dernier rectificatif'].map((head) => cell(head, 'mGrey')),
        ...rows,
      ],
      2,
    );
  }

  repertory() {
    const body: SheetCell[][] = [['N° de la fiche', 'Fiche - Équipement', 'Observations / Réserves'].map((head) => cell(head, 'mGrey'))];
    for (const line of marketRepertory(this.notebook))
      body.push('centre' in line ? [cell(line.centre, 'section', 3)] : [line.cells[0] ? cell(Number(line.cells[0]), 'mBold') : cell('', 'mBold'), cell(line.cells[1]), cell(line.cells[2])]);
    this.bannered('Pièce 2 - Répertoire', this.pieceBanner([18, 52, 30], `RÉPERTOIRE DES FICHES ${this.words.kind === 'controles' ? 'CONTRÔLES' : 'VT'}`, 'PIÈCE 2'), body);
  }

  reserves() {
    const rows = marketReserveRows(this.notebook).map((row) => row.map((value, k) => cell(k < 2 && value ? Number(value) : value, 'center')));
    this.bannered(
      'Pièce 3 - Réserves',
      this.pieceBanner([18, 7, 14, 18, 12, 12, 12, 12], 'RÉSERVES ASSOCIÉES', 'PIÈCE 3'),
      [
        [
          ...['N° de la fiche', 'Case (R)', 'N° de la réserve (Fichier général)', 'Équipement'].map((head) => cell(head, 'mGrey', 1, 2)),
          cell('Création de la réserve', 'mGrey', 2),
          cell('Clôture de la réserve', 'mGrey', 2),
        ],
        ['Nom', 'Date de création', 'Nom', 'Date de clôture'].map((head) => cell(head, 'mGrey')),
        ...rows,
      ],
      2,
    );
  }

  fiche(fiche: Fiche, position: number) {
    const name = `${position} ${fiche.identification}`;
    const frame = { rows: ficheFrameRows(this.notebook, fiche), bottom: { pair: ['Identification :', fiche.identification] as [string, string] } };
    const first = { text: `Fiche de ${this.words.work} N° : ${position}`, span: 2, plain: true };
    const code = `Fiche : ${ficheCode(fiche, this.notebook)}`;
    if (fiche.kind === 'group') return this.groupFiche(fiche, position, name, frame);
    if (fiche.kind === 'releve') {
      const { first: heads, series, last } = MARKET_MATERIAL_HEADS;
      const body: SheetCell[][] = [
        [cell("A saisir par l'agent chargé du relevé", 'center', 8)],
        [...heads.map((head) => cell(head, 'head', 1, 2)), cell('Série', 'head', 2), ...last.map((head) => cell(head, 'head', 1, 2))],
        series.map((head) => cell(head, 'head')),
        ...marketMaterialRows(fiche).map(([designation, ...rest]) => [cell(designation), ...rest.map((value) => cell(value, 'center'))]),
      ];
      return this.bannered(name, { widths: [22, 11, 12, 11, 11, 13, 14, 13], top: [first, { text: 'Relevé du matériel de signalisation', span: 4 }, { text: code, span: 2 }], ...frame }, body, 3);
    }
    const body: SheetCell[][] = [['N°', 'VÉRIFICATIONS', 'Enregistrements', 'NOM', 'DATE', 'VISA'].map((head) => cell(head, 'head'))];
    for (const section of ficheSections(fiche, true)) {
      body.push([cell(section.title, 'section', 6)]);
      for (const row of section.rows) {
        if (row.notApplicable) body.push([cell(row.number, 'mBold'), cell(row.label, 'strike'), ...['NA', '/', '/', '/'].map((value) => cell(value, 'center'))]);
        else body.push([cell(row.number, 'mBold'), cell(row.label), ...[row.value, row.name, row.date, row.visa].map((value) => cell(value, 'center'))]);
      }
    }
    body.push([cell(APPROVAL_TITLE, 'section', 6)]);
    body.push([cell(''), cell(VALIDATION), cell(''), ...approvalOf(fiche).map((value) => cell(value, 'center'))]);
    body.push([cell(marketObservations(fiche), 'bold', 6)]);
    this.bannered(name, { widths: [18, 44, 15, 14, 11, 12], top: [first, { text: fiche.templateTitle, span: 2 }, { text: code, span: 2 }], ...frame }, body);
  }

  private groupFiche(fiche: Fiche, position: number, name: string, frame: Pick<Banner, 'rows' | 'bottom'>) {
    const generic = genericOf(this.notebook, fiche);
    const operations = generic ? operationsOf(generic) : [];
    const columns = Math.max(1, operations.length);
    const all = columns + 4;
    const third = Math.max(1, Math.floor((all - 1) / 3));
    const reference = generic ? shownTemplateNumber(generic.template) : '?';
    const top: TopCell[] = [
      { text: `Fiche de ${this.words.work} N° : ${position}`, span: 1, plain: true },
      { text: 'Fiche de Regroupement', span: third },
      { text: generic?.templateTitle ?? '', span: third },
      { text: `Fiche : ${ficheCode(fiche, this.notebook)} (Fiche de référence : ${reference})`, span: Math.max(1, all - 1 - 2 * third) },
    ];
    const sections = (generic?.sections ?? []).filter((section) => section.operations.length > 0);
    const body: SheetCell[][] = [
      [cell("Nom de l'équipement", 'mGrey', 1, 3), cell(`${this.words.work} Enregistrements`, 'mGrey', columns), ...['Nom', 'DATE', 'VISA'].map((head) => cell(head, 'mGrey', 1, 3))],
      sections.length ? sections.map((section) => cell(section.title, 'mGrey', section.operations.length)) : [cell('', 'mGrey')],
      operations.length ? operations.map((_, k) => cell(k + 1, 'mGrey')) : [cell('', 'mGrey')],
    ];
    const installations = fiche.installations ?? [];
    for (const row of installations)
      body.push([cell(row.label), ...operations.map((operation) => cell(groupCell(row.cells, operation), 'center')), ...[row.name, displayDate(row.date), row.visa].map((value) => cell(value, 'center'))]);
    for (let k = installations.length; k < 28; k += 1) body.push(Array.from({ length: all }, () => cell('')));
    body.push([cell(VALIDATION, 'center', columns + 1), ...approvalOf(fiche).map((value) => cell(value, 'center'))]);
    body.push([cell(marketObservations(fiche), 'bold', all)]);
    this.bannered(name, { widths: [26, ...Array<number>(columns).fill(5), 14, 11, 10], top, topHeight: 30, ...frame }, body, 3, { landscape: true, onePage: true, rowHeight: 13 });
  }
}

/** The workbook of a market notebook for the options' scope, as XLSX bytes. */
export function marketWorkbook(notebook: Notebook, options: MarketSheetsOptions = {}): Uint8Array {
  const scope = options.scope ?? 'all';
  const sheets = new MarketSheets(notebook, options.parties ?? { client: null, holders: [] });
  if (drawsPart(scope, 'cover')) sheets.cover();
  if (drawsPart(scope, 'references')) sheets.references();
  if (drawsPart(scope, 'repertoire')) sheets.repertory();
  if (drawsPart(scope, 'reserves')) sheets.reserves();
  for (const { fiche, position } of fichesInScope(notebook, scope)) sheets.fiche(fiche, position);
  if (sheets.list.length === 0) sheets.list.push({ name: 'Cahier', rows: [['Aucun contenu à exporter.']] });
  return writeNotebookWorkbook(sheets.list, `${sheets.words.cahierOf} ${fullNumber(notebook.header)}`);
}
