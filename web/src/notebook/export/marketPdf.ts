// The printable PDF of a three-piece (market) notebook: cover page, piece 1
// reference documents, piece 2 repertory of fiches by centre, piece 3
// associated reserves, then the fiches, every page under the market frame
// (client logo, holders' logos, a piece row and label and value rows) and
// numbered at its foot. Tables, text cleaning, signatures and struck labels
// are the five-piece document's.

import type { RowInput } from 'jspdf-autotable';
import { ficheCode } from '../fiches/blocks';
import { operationsOf, type Fiche, type Notebook } from '../model';
import { cellImage, FOOTER_INK, HEADER_FILL, INK, LINES } from '../pdfFrame';
import { cahierWords, displayDate, fullNumber, shownTemplateNumber } from '../words';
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
import { Drawing, drawFitted, pdfText, SECTION, type PdfImage } from './notebookPdf';
import { nameDocument } from '../../print/pdfInfo';

/** The client's logo and the holders' logos that could be loaded. */
export type MarketParties = { client: PdfImage | null; holders: PdfImage[] };
export type MarketPdfOptions = { scope?: ExportScope; parties?: MarketParties };

type TopCell = { text: string; fraction: number; grey?: boolean; underline?: boolean; size?: number };
type Frame = {
  top: TopCell[];
  topHeight?: number;
  rows: [string, string][];
  piece?: string;
  boldLabels?: boolean;
  bottom?: { pair: [string, string] } | { text: string };
  logoWidth?: number;
  compact?: boolean;
};

const MARGIN = 12;
const LABEL_SHARE = 0.38;

class MarketDrawing extends Drawing {
  constructor(
    notebook: Notebook,
    readonly parties: MarketParties,
  ) {
    super(notebook, cahierWords(notebook), {});
  }

  private centredLines(lines: string[], x: number, middle: number, spacing: number) {
    lines.forEach((line, k) => this.doc.text(line, x, middle + (k - (lines.length - 1) / 2) * spacing, { align: 'center', baseline: 'middle' }));
  }

  private box(x: number, y: number, width: number, height: number, fill?: boolean) {
    this.doc.setDrawColor(...LINES).setLineWidth(0.2);
    if (fill) this.doc.setFillColor(...HEADER_FILL).rect(x, y, width, height, 'FD');
    else this.doc.rect(x, y, width, height);
  }

  /** Draws the frame at the top of the current page; the y under its bottom band. */
  frame(frame: Frame): number {
    const doc = this.doc;
    const header = this.notebook.header;
    const width = this.width - 2 * MARGIN;
    const logoWidth = frame.logoWidth ?? 46;
    const rowHeight = frame.compact ? 4.4 : 5.2;
    const topHeight = frame.topHeight ?? (frame.compact ? 7.5 : 9);
    doc.setTextColor(...INK);

    let x = MARGIN;
    for (const cell of frame.top) {
      const cellWidth = width * cell.fraction;
      this.box(x, MARGIN, cellWidth, topHeight, cell.grey);
      const size = cell.size ?? 10;
      doc.setFont('helvetica', 'bold').setFontSize(size);
      const lines = doc.splitTextToSize(pdfText(cell.text), Math.max(1, cellWidth - 3)) as string[];
      const spacing = 0.42 * size;
      const middle = MARGIN + topHeight / 2;
      this.centredLines(lines, x + cellWidth / 2, middle, spacing);
      if (cell.underline)
        lines.forEach((line, k) => {
          const lineWidth = doc.getTextWidth(line);
          const baseline = middle + (k - (lines.length - 1) / 2) * spacing + size * 0.12;
          doc.setLineWidth(0.2).setDrawColor(...INK).line(x + (cellWidth - lineWidth) / 2, baseline + 1.6, x + (cellWidth + lineWidth) / 2, baseline + 1.6);
        });
      x += cellWidth;
    }

    const count = frame.rows.length + (frame.piece ? 1 : 0);
    const blockTop = MARGIN + topHeight;
    const block = Math.max(frame.compact ? 17 : 22, count * rowHeight);
    const band = frame.compact ? 10 : 14;
    const bandTop = blockTop + block;

    this.box(MARGIN, blockTop, logoWidth, block);
    if (this.parties.client) drawFitted(doc, this.parties.client, MARGIN + 2.5, blockTop + 2.5, logoWidth - 5, block - 5);
    else {
      doc.setFont('helvetica', 'bold').setFontSize(10);
      const lines = (doc.splitTextToSize(pdfText(header.client?.name ?? ''), logoWidth - 4) as string[]).slice(0, 3);
      this.centredLines(lines, MARGIN + logoWidth / 2, blockTop + block / 2, 4.2);
    }
    this.box(MARGIN, bandTop, logoWidth, band);
    const holders = this.parties.holders;
    if (holders.length > 0) {
      const share = logoWidth / holders.length;
      holders.forEach((logo, k) => drawFitted(doc, logo, MARGIN + k * share + 1.5, bandTop + 1.5, share - 3, band - 3));
    } else {
      doc.setFont('helvetica', 'bold').setFontSize(8);
      const names = (header.holders ?? []).map((holder) => holder.name).join(' · ');
      const lines = (doc.splitTextToSize(pdfText(names), logoWidth - 4) as string[]).slice(0, 3);
      this.centredLines(lines, MARGIN + logoWidth / 2, bandTop + band / 2, 3.4);
    }

    const right = MARGIN + logoWidth;
    const rightWidth = width - logoWidth;
    const labelWidth = rightWidth * LABEL_SHARE;
    const slot = block / count;
    let y = blockTop;
    if (frame.piece) {
      this.box(right, y, rightWidth, slot);
      doc.setFont('helvetica', 'bold').setFontSize(11);
      doc.text(frame.piece, right + rightWidth / 2, y + slot / 2, { align: 'center', baseline: 'middle' });
      y += slot;
    }
    for (const [label, value] of frame.rows) {
      this.box(right, y, labelWidth, slot);
      this.box(right + labelWidth, y, rightWidth - labelWidth, slot);
      doc.setFont('helvetica', frame.boldLabels ? 'bold' : 'normal').setFontSize(8.5);
      doc.text(pdfText(label), right + labelWidth - 2, y + slot / 2, { align: 'right', baseline: 'middle' });
      doc.setFont('helvetica', 'bold').setFontSize(9.5);
      const line = (doc.splitTextToSize(pdfText(value), rightWidth - labelWidth - 3) as string[])[0] ?? '';
      doc.text(line, right + labelWidth + (rightWidth - labelWidth) / 2, y + slot / 2, { align: 'center', baseline: 'middle' });
      y += slot;
    }

    const bottom = frame.bottom;
    if (bottom && 'pair' in bottom) {
      this.box(right, bandTop, labelWidth, band);
      this.box(right + labelWidth, bandTop, rightWidth - labelWidth, band);
      doc.setFont('helvetica', 'normal').setFontSize(8.5);
      doc.text(pdfText(bottom.pair[0]), right + labelWidth / 2, bandTop + band / 2, { align: 'center', baseline: 'middle' });
      doc.setFont('helvetica', 'bold').setFontSize(9.5);
      const lines = (doc.splitTextToSize(pdfText(bottom.pair[1]), rightWidth - labelWidth - 3) as string[]).slice(0, 2);
      this.centredLines(lines, right + labelWidth + (rightWidth - labelWidth) / 2, bandTop + band / 2, 4);
    } else {
      this.box(right, bandTop, rightWidth, band);
      if (bottom) {
        doc.setFont('helvetica', 'bold').setFontSize(11);
        const lines = (doc.splitTextToSize(pdfText(bottom.text), rightWidth - 3) as string[]).slice(0, 2);
        this.centredLines(lines, right + rightWidth / 2, bandTop + band / 2, 4.6);
      }
    }
    doc.setDrawColor(...LINES).setLineWidth(0.3).rect(MARGIN, MARGIN, width, topHeight + block + band);
    doc.setFont('helvetica', 'normal');
    return bandTop + band;
  }

  private pieceFrame(top: string, piece: string, size?: number) {
    return this.frame({ top: [{ text: top, fraction: 1, grey: true, size }], rows: pieceFrameRows(this.notebook, this.words), piece, boldLabels: true }) + 7;
  }

  cover() {
    const doc = this.doc;
    const header = this.notebook.header;
    let y =
      this.frame({
        top: [{ text: coverTitle(this.words), fraction: 1, grey: true, size: 13 }],
        topHeight: 15,
        rows: [
          [`${this.words.cahierOf} N° :`, fullNumber(header)],
          ['Edition du :', displayDate(header.editionDate)],
        ],
        bottom: { text: header.title },
      }) + 10;
    for (const [label, value] of coverLines(this.notebook)) {
      doc.setFont('helvetica', 'bold').setFontSize(11).text(label, 60, y, { align: 'right' });
      doc.setFontSize(12).text(pdfText(value), 63, y);
      y += 6.5;
    }
    y += 6;
    doc.setFontSize(13).text('SOMMAIRE', this.width / 2, y, { align: 'center' });
    y += 9;
    for (const [label, line] of marketSummary(this.words)) {
      doc.setFont('helvetica', 'bold').setFontSize(9.5).text(label, 14, y);
      doc.setFont('helvetica', 'normal').text(line, 36, y);
      y += 5.2;
    }
    y += 6;
    for (const party of marketParties(this.notebook, this.words)) {
      const { name, function: role, date, visa } = party.signatory;
      const image = this.signature(visa);
      const label = (content: string) => ({ content, styles: { fontSize: 7.5 } });
      y =
        this.table(y, {
          head: [[{ content: pdfText(party.title), colSpan: 8, styles: { fontSize: 10 } }]],
          body: [[label('Nom :'), pdfText(name), label('Fonction :'), pdfText(role), label('Date :'), pdfText(displayDate(date)), label('Visa :'), image ? '' : pdfText(visa)]],
          styles: { fontSize: 8.5, halign: 'center', minCellHeight: image ? 13 : 9 },
          columnStyles: { 0: { cellWidth: 14 }, 2: { cellWidth: 18 }, 4: { cellWidth: 13 }, 6: { cellWidth: 13 } },
          didDrawCell: (data) => {
            if (image && data.section === 'body' && data.column.index === 7)
              cellImage(data, image.data, 1, 11);
          },
        }) + 8;
    }
  }

  references() {
    const y = this.pieceFrame('DOCUMENTS DE RÉFÉRENCE', 'PIÈCE 1', 15);
    const span2 = (content: string) => ({ content, rowSpan: 2 });
    this.table(y, {
      head: [
        [span2('N°'), span2('Libellé'), { content: "Références documents d'étude", colSpan: 4 }],
        ['Documents', 'Indice de modification', "Date d'édition", 'N° et date du dernier rectificatif'],
      ],
      body: marketReferenceRows(this.notebook).map(([rank, ...rest]) => [{ content: rank, styles: { fontStyle: 'bold' } }, ...rest.map(pdfText)]),
      columnStyles: { 0: { cellWidth: 16, halign: 'center' }, 1: { cellWidth: 32 }, 3: { cellWidth: 22, halign: 'center' }, 4: { cellWidth: 20, halign: 'center' }, 5: { cellWidth: 36 } },
    });
  }

  repertory() {
    const y = this.pieceFrame(`RÉPERTOIRE DES FICHES ${this.words.kind === 'controles' ? 'CONTRÔLES' : 'VT'}`, 'PIÈCE 2');
    const body: RowInput[] = marketRepertory(this.notebook).map((line) =>
      'centre' in line
        ? [{ content: pdfText(line.centre), colSpan: 3, styles: { fontStyle: 'bold', halign: 'center', fillColor: SECTION } }]
        : [{ content: line.cells[0], styles: { fontStyle: 'bold', halign: 'center' } }, pdfText(line.cells[1]), pdfText(line.cells[2])],
    );
    this.table(y, { head: [['N° de la fiche', 'Fiche - Équipement', 'Observations / Réserves']], body, columnStyles: { 0: { cellWidth: 22 }, 2: { cellWidth: 62 } } });
  }

  reserves() {
    const y = this.pieceFrame('RÉSERVES ASSOCIÉES', 'PIÈCE 3');
    const span2 = (content: string) => ({ content, rowSpan: 2 });
    this.table(y, {
      head: [
        [span2('N° de la fiche'), span2('Case\n( R )'), span2('N° de la réserve\n(Fichier général)'), span2('Équipement'), { content: 'Création de la réserve', colSpan: 2 }, { content: 'Clôture de la réserve', colSpan: 2 }],
        ['Nom', 'Date de création', 'Nom', 'Date de clôture'],
      ],
      body: marketReserveRows(this.notebook).map((row) => row.map(pdfText)),
      styles: { fontSize: 7.5, halign: 'center' },
      headStyles: { fontSize: 7.5 },
    });
  }

  private ficheTop(position: number, middle: string, fiche: Fiche): TopCell[] {
    return [
      { text: `Fiche de ${this.words.work} N° : ${position}`, fraction: 0.31 },
      { text: middle, fraction: 0.45, grey: true, underline: true },
      { text: `Fiche : ${ficheCode(fiche, this.notebook)}`, fraction: 0.24, grey: true },
    ];
  }

  /** A unit fiche, a group fiche or a material record; fiches of other kinds are not drawn. */
  fiche(fiche: Fiche, position: number) {
    if (fiche.kind === 'group') return this.marketGroup(fiche, position);
    if (fiche.kind !== 'unit' && fiche.kind !== 'releve') return;
    const survey = fiche.kind === 'releve';
    this.page();
    const y = this.frame({
      top: this.ficheTop(position, survey ? 'Relevé du matériel de signalisation' : fiche.templateTitle, fiche),
      rows: ficheFrameRows(this.notebook, fiche),
      bottom: { pair: ['Identification :', fiche.identification] },
    });
    if (survey) this.materialTable(fiche, y);
    else this.unitTable(fiche, y);
  }

  private unitTable(fiche: Fiche, startY: number) {
    const body: RowInput[] = [];
    const struck = new Set<number>();
    const section = (content: string) => [{ content: pdfText(content), colSpan: 6, styles: { fontStyle: 'bold' as const, halign: 'left' as const, fillColor: SECTION } }];
    for (const part of ficheSections(fiche, true)) {
      body.push(section(part.title));
      for (const row of part.rows) {
        if (row.notApplicable) struck.add(body.length);
        body.push([{ content: String(row.number), styles: { fontStyle: 'bold' } }, pdfText(row.label), pdfText(row.value), pdfText(row.name), pdfText(row.date), pdfText(row.visa)]);
      }
    }
    body.push(section(APPROVAL_TITLE));
    const [name, date, visa] = approvalOf(fiche);
    body.push(['', VALIDATION, '', pdfText(name), pdfText(date), pdfText(visa)]);
    body.push([{ content: pdfText(marketObservations(fiche)), colSpan: 6, styles: { fontStyle: 'bold', halign: 'left', valign: 'top', minCellHeight: 16 } }]);
    this.table(startY, {
      head: [['N°', 'VÉRIFICATIONS', 'Enregistrements', 'NOM', 'DATE', 'VISA']],
      body,
      struck,
      visa: (_, column, text) => (column === 5 ? this.signature(text) : null),
      styles: { fontSize: 8 },
      columnStyles: { 0: { cellWidth: 9, halign: 'center' }, 2: { cellWidth: 30, halign: 'center' }, 3: { cellWidth: 22, halign: 'center' }, 4: { cellWidth: 19, halign: 'center' }, 5: { cellWidth: 22, halign: 'center' } },
    });
  }

  private materialTable(fiche: Fiche, startY: number) {
    const span2 = (content: string) => ({ content, rowSpan: 2 });
    const { first, series, last } = MARKET_MATERIAL_HEADS;
    this.table(startY, {
      head: [[{ content: "A saisir par l'agent chargé du relevé", colSpan: 8, styles: { fontStyle: 'normal' } }], [...first.map(span2), { content: 'Série', colSpan: 2 }, ...last.map(span2)], series],
      body: marketMaterialRows(fiche).map((row) => row.map(pdfText)),
      styles: { fontSize: 7.5, halign: 'center' },
      headStyles: { fontSize: 7 },
      columnStyles: { 0: { cellWidth: 40, halign: 'left' } },
    });
  }

  private marketGroup(fiche: Fiche, position: number) {
    this.page('landscape');
    const generic = genericOf(this.notebook, fiche);
    const operations = generic ? operationsOf(generic) : [];
    const sections = (generic?.sections ?? []).filter((section) => section.operations.length > 0);
    const reference = generic ? shownTemplateNumber(generic.template) : '?';
    const y = this.frame({
      top: [
        { text: `Fiche de ${this.words.work} N° : ${position}`, fraction: 0.2 },
        { text: 'Fiche de Regroupement', fraction: 0.2, grey: true },
        { text: generic?.templateTitle ?? '', fraction: 0.27, grey: true },
        { text: `Fiche : ${ficheCode(fiche, this.notebook)} (Fiche de référence : ${reference})`, fraction: 0.33, grey: true },
      ],
      rows: ficheFrameRows(this.notebook, fiche),
      bottom: { pair: ['Identification :', fiche.identification] },
      logoWidth: 62,
      compact: true,
    });
    const n = operations.length;
    const span3 = (content: string) => ({ content, rowSpan: 3 });
    const installations = fiche.installations ?? [];
    const visaColumn = n + 3;
    const body: RowInput[] = installations.map((row) => [
      { content: pdfText(row.label), styles: { halign: 'left' } },
      ...operations.map((operation) => pdfText(groupCell(row.cells, operation))),
      pdfText(row.name),
      pdfText(displayDate(row.date)),
      pdfText(row.visa),
    ]);
    for (let k = installations.length; k < 28; k += 1) body.push(Array<string>(n + 4).fill(''));
    const [name, date, visa] = approvalOf(fiche);
    body.push([{ content: VALIDATION, colSpan: n + 1 }, pdfText(name), pdfText(date), pdfText(visa)]);
    body.push([{ content: pdfText(marketObservations(fiche)), colSpan: n + 4, styles: { fontStyle: 'bold', halign: 'left', valign: 'top', minCellHeight: 9 } }]);
    const columns: Record<number, { cellWidth: number }> = { 0: { cellWidth: 62 } };
    operations.forEach((_, k) => (columns[k + 1] = { cellWidth: (this.width - 152) / Math.max(1, n) }));
    Object.assign(columns, { [n + 1]: { cellWidth: 24 }, [n + 2]: { cellWidth: 20 }, [n + 3]: { cellWidth: 22 } });
    this.table(y, {
      head: [
        [span3("Nom de l'équipement"), { content: `${this.words.work} Enregistrements`, colSpan: Math.max(1, n) }, span3('Nom'), span3('DATE'), span3('VISA')],
        sections.map((section) => ({ content: pdfText(section.title), colSpan: section.operations.length })),
        operations.map((_, k) => String(k + 1)),
      ],
      body,
      visa: (_, column, text) => (column === visaColumn ? this.signature(text) : null),
      margin: { left: MARGIN, right: MARGIN, top: MARGIN, bottom: 8 },
      styles: { fontSize: 6.8, halign: 'center', cellPadding: 0.5, minCellHeight: 3.7 },
      headStyles: { fontSize: 6.5, cellPadding: 0.6 },
      columnStyles: columns,
    });
  }

  pageNumbers() {
    const doc = this.doc;
    const total = doc.getNumberOfPages();
    for (let page = 1; page <= total; page += 1) {
      doc.setPage(page);
      const width = doc.internal.pageSize.getWidth();
      const height = doc.internal.pageSize.getHeight();
      doc.setFont('helvetica', 'normal').setFontSize(7.5).setTextColor(...FOOTER_INK);
      doc.text(`Page ${page} / ${total}`, width - MARGIN, height - 6, { align: 'right' });
    }
    doc.setTextColor(...INK);
  }
}

/** The PDF of a market notebook for the options' scope, as bytes. */
export function marketPdf(notebook: Notebook, options: MarketPdfOptions = {}): Uint8Array {
  const scope = options.scope ?? 'all';
  const drawing = new MarketDrawing(notebook, options.parties ?? { client: null, holders: [] });
  const doc = drawing.doc;
  nameDocument(doc, `${drawing.words.cahierOf} ${fullNumber(notebook.header)}`, pdfText(notebook.header.title));
  const parts: ['cover' | 'references' | 'repertoire' | 'reserves', () => void][] = [
    ['cover', () => drawing.cover()],
    ['references', () => drawing.references()],
    ['repertoire', () => drawing.repertory()],
    ['reserves', () => drawing.reserves()],
  ];
  for (const [part, draw] of parts)
    if (drawsPart(scope, part)) {
      drawing.page();
      draw();
    }
  for (const { fiche, position } of fichesInScope(notebook, scope)) drawing.fiche(fiche, position);
  if (doc.getNumberOfPages() === 0) doc.addPage();
  drawing.pageNumbers();
  return new Uint8Array(doc.output('arraybuffer'));
}
