// The printable PDF of a five-piece notebook, drawn with jsPDF and its table
// plug-in on A4 pages in millimetres: cover page, pieces 1 to 5 with the
// generic fiches and the reserves' photo annex, then the fiches, and the
// footer on every page. Every value from the notebook goes through pdfText.

import { jsPDF } from 'jspdf';
import { autoTable, type CellHookData, type RowInput, type Styles, type UserOptions } from 'jspdf-autotable';
import type { Pointing } from '../../lib/pointing';
import { decimalComma } from '../../lib/text';
import { operationsOf, type Fiche, type Notebook } from '../model';
import { cellImage, cleanText, FOOTER_INK, HEADER_FILL, INK, LINES } from '../pdfFrame';
import { cahierWords, fullNumber, displayDate, shownTemplateNumber, type KindWording } from '../words';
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
  materialKindLine,
  materialRows,
  parties,
  PIECE_TITLES,
  reserveMark,
  referenceRows,
  repertoryRows,
  repertoryTitle,
  reserveIdentification,
  siteLines,
  type ExportScope,
} from './content';
import { nameDocument } from '../../print/pdfInfo';

/** An image ready to draw: its data URL and natural size in pixels. */
export type PdfImage = { data: string; width: number; height: number };

/** One retained pointing of shared work: where, what was recorded, and the signature it was made with. */
export type JournalEntry = { fiche: string; location: string; operation: string; operationId: string; record: Partial<Pointing>; signature: string | null; inherited: boolean };

export type NotebookPdfOptions = {
  scope?: ExportScope;
  logo?: PdfImage | null;
  photos?: Map<string, PdfImage>;
  footer?: string;
  /** Given for a notebook in shared pointing, even empty: the fiches' visas then come from it. */
  journal?: JournalEntry[];
};

/** A table of the notebook's style; `visa` gives the signature drawn in place of a body cell's text. */
export type NotebookTable = UserOptions & { visa?: (row: number, column: number, text: string) => PdfImage | null; struck?: Set<number>; strikeColumn?: number };

type Rgb = [number, number, number];
const TEXT = INK;
const HEAD = HEADER_FILL;
const LINE = LINES;
export const SECTION: Rgb = [247, 250, 251];
const FOOTER = FOOTER_INK;
const MARGIN = 12;

/** A notebook value as Helvetica can draw it: the notebook PDF frame's cleaning. */
export const pdfText = cleanText;

const formatOf = (image: PdfImage) => (image.data.startsWith('data:image/png') ? 'PNG' : 'JPEG');

export function drawFitted(doc: jsPDF, image: PdfImage, x: number, y: number, w: number, h: number, top = false) {
  const ratio = image.width > 0 && image.height > 0 ? image.width / image.height : 3;
  const scale = Math.min(w / ratio, h);
  const dw = scale * ratio;
  const dh = scale;
  try {
    doc.addImage(image.data, formatOf(image), x + (w - dw) / 2, top ? y : y + (h - dh) / 2, dw, dh);
  } catch {
    // An image the library cannot read is left out.
  }
}

const finalY = (doc: jsPDF) => (doc as unknown as { lastAutoTable: { finalY: number } }).lastAutoTable.finalY;

/** One PDF being drawn: its pages, tables of the notebook's style and signatures. */
export class Drawing {
  readonly doc = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4', compress: true });
  private used = false;

  constructor(
    readonly notebook: Notebook,
    readonly words: KindWording,
    readonly options: NotebookPdfOptions,
  ) {
    this.doc.setFont('helvetica', 'normal');
    this.doc.setTextColor(...TEXT);
  }

  get width() {
    return this.doc.internal.pageSize.getWidth();
  }

  /** A new page for the next part; the first part takes the first page. */
  page(orientation: 'portrait' | 'landscape' = 'portrait') {
    if (this.used) this.doc.addPage('a4', orientation);
    else if (orientation === 'landscape') {
      this.doc.addPage('a4', 'landscape');
      this.doc.deletePage(1);
    }
    this.used = true;
  }

  signature(visa: string): PdfImage | null {
    const data = this.notebook.signatures?.[visa.trim()];
    return data ? { data, width: 0, height: 0 } : null;
  }

  /** The signature of a fiche row's visa: the notebook's, or with a journal only that of the retained pointing. */
  ficheSignature(fiche: Fiche, operationId: string | undefined, visa: string): PdfImage | null {
    const journal = this.options.journal;
    if (!journal) return this.signature(visa);
    if (operationId === undefined) return null;
    const signature = journal.find((entry) => entry.fiche === fiche.id && entry.operationId === operationId)?.signature;
    return signature ? { data: signature, width: 0, height: 0 } : null;
  }

  banner(title: string, piece: string, subtitle?: string): number {
    const doc = this.doc;
    const header = this.notebook.header;
    const right = this.width - MARGIN;
    const height = subtitle ? 30 : 24;
    doc.setDrawColor(...LINE);
    doc.setLineWidth(0.3);
    doc.rect(MARGIN, MARGIN, this.width - 24, height);
    if (this.options.logo) drawFitted(doc, this.options.logo, MARGIN + 3, MARGIN + 3, 24, height - 6);
    else {
      doc.setFont('helvetica', 'bold').setFontSize(9);
      const lines = (doc.splitTextToSize(pdfText(header.establishment), 26) as string[]).slice(0, 3);
      const top = MARGIN + height / 2 - ((lines.length - 1) * 3.6) / 2 + 1;
      lines.forEach((line, k) => doc.text(line, 27, top + k * 3.6, { align: 'center' }));
    }
    doc.line(42, MARGIN, 42, MARGIN + height);
    doc.setFont('helvetica', 'bold').setFontSize(12);
    doc.text(title, 45, 18.5);
    doc.setFontSize(10).text(piece, right - 3, 18.5, { align: 'right' });
    if (subtitle) doc.setFontSize(8.5).text(subtitle, 45, 24.5);
    const h = subtitle ? 24.5 : 18.5;
    doc.setLineWidth(0.2).line(42, h + 3, right, h + 3);
    const second = 42 + 0.45 * (this.width - 54);
    const pair = (label: string, value: string, x: number, y: number, limit: number) => {
      doc.setFont('helvetica', 'bold').setFontSize(8.5).text(label, x, y);
      const at = x + doc.getTextWidth(label) + 1.5;
      doc.setFont('helvetica', 'normal');
      const line = (doc.splitTextToSize(pdfText(value), Math.max(10, limit - at - 2)) as string[])[0] ?? '';
      doc.text(line, at, y);
    };
    pair('Etablissement :', header.establishment, 45, h + 8.5, second);
    pair(`${this.words.cahierOf} n° :`, fullNumber(header), second, h + 8.5, right);
    pair('UO :', header.uo, 45, h + 14, second);
    pair('Edition du :', displayDate(header.editionDate), second, h + 14, right);
    return MARGIN + height + 5;
  }

  /** The notebook's table style, with signatures drawn in the visa columns and struck labels. */
  table(startY: number, options: NotebookTable) {
    const { visa: signatureAt, struck, strikeColumn = 1, ...rest } = options;
    const signed = new Map<string, PdfImage>();
    const styles: Partial<Styles> = {
      font: 'helvetica',
      fontSize: 8,
      cellPadding: 1.4,
      lineWidth: 0.2,
      lineColor: LINE,
      textColor: TEXT,
      valign: 'middle',
      overflow: 'linebreak',
      ...(rest.styles ?? {}),
    };
    autoTable(this.doc, {
      theme: 'grid',
      startY,
      margin: { left: MARGIN, right: MARGIN, bottom: 14 },
      ...rest,
      headStyles: { fontStyle: 'bold', halign: 'center', fillColor: HEAD, textColor: TEXT, lineWidth: 0.2, lineColor: LINE, ...(rest.headStyles ?? {}) },
      styles,
      didParseCell: (data: CellHookData) => {
        if (data.section === 'body' && signatureAt) {
          const raw = data.cell.raw;
          const visa = String(raw && typeof raw === 'object' && 'content' in raw ? raw.content : (raw ?? '')).trim();
          const image = visa ? signatureAt(data.row.index, data.column.index, visa) : null;
          if (image) {
            signed.set(`${data.row.index}:${data.column.index}`, image);
            data.cell.text = [];
            data.cell.styles.minCellHeight = Math.max(Number(data.cell.styles.minCellHeight) || 0, 10.5);
          }
        }
        rest.didParseCell?.(data);
      },
      didDrawCell: (data: CellHookData) => {
        const image = data.section === 'body' ? signed.get(`${data.row.index}:${data.column.index}`) : undefined;
        if (image) cellImage(data, image.data, 0.8, 9);
        if (data.section === 'body' && struck?.has(data.row.index) && data.column.index === strikeColumn) this.strike(data);
        rest.didDrawCell?.(data);
      },
    });
    return finalY(this.doc);
  }

  private strike(data: CellHookData) {
    const doc = this.doc;
    const lines = data.cell.text;
    const size = data.cell.styles.fontSize;
    const lineHeight = (size / doc.internal.scaleFactor) * 1.15;
    const padding = data.cell.padding('left');
    const inner = data.cell.width - padding - data.cell.padding('right');
    const top = data.cell.y + (data.cell.height - lines.length * lineHeight) / 2;
    doc.setLineWidth(0.25).setDrawColor(...TEXT);
    lines.forEach((line, k) => {
      const y = top + k * lineHeight + 0.44 * lineHeight;
      const length = Math.min(doc.setFontSize(size).getTextWidth(line), inner);
      doc.line(data.cell.x + padding, y, data.cell.x + padding + length, y);
    });
    doc.setDrawColor(...LINE);
  }

  cover() {
    const doc = this.doc;
    const header = this.notebook.header;
    const center = this.width / 2;
    if (this.options.logo) drawFitted(doc, this.options.logo, 14, 14, 40, 22);
    doc.setFont('helvetica', 'bold').setFontSize(22).text(this.words.CAHIER_OF, center, 28, { align: 'center' });
    doc.setFont('helvetica', 'normal').setFontSize(11).text(pdfText(header.title), center, 36, { align: 'center' });
    const bold = { fontStyle: 'bold' as const };
    let y = this.table(44, {
      body: [
        [{ content: 'Etablissement :', styles: bold }, pdfText(header.establishment), { content: `${this.words.cahierOf} n° :`, styles: bold }, pdfText(fullNumber(header))],
        [{ content: 'UO :', styles: bold }, pdfText(header.uo), { content: 'Edition du :', styles: bold }, pdfText(displayDate(header.editionDate))],
      ],
      styles: { fontSize: 10, cellPadding: 2.5 },
      columnStyles: { 0: { cellWidth: 32 }, 2: { cellWidth: 36 } },
    });
    y += 8;
    for (const [label, value] of siteLines(this.notebook)) {
      doc.setFont('helvetica', 'bold').setFontSize(11).text(label, 16, y);
      const lines = doc.setFont('helvetica', 'normal').splitTextToSize(pdfText(value), this.width - 86) as string[];
      lines.forEach((line, k) => doc.text(line, 70, y + k * 7));
      y += 7 * Math.max(1, lines.length);
    }
    y += 4;
    doc.setFont('helvetica', 'bold').setFontSize(13).text('SOMMAIRE', center, y, { align: 'center' });
    y = this.table(y + 3, { body: PIECE_TITLES(this.words).map((line) => [line]), styles: { fontSize: 10.5, cellPadding: 3 } }) + 8;
    for (const party of parties(this.notebook, this.words)) {
      const { name, function: role, date, visa } = party.signatory;
      const image = this.signature(visa);
      y =
        autoTableParty(this, y, party.title, [`Nom : ${pdfText(name)}`, `Fonction : ${pdfText(role)}`, `Date : ${pdfText(displayDate(date))}`, image ? '' : `Visa : ${pdfText(visa)}`], image) + 5;
    }
  }

  pieceTable(title: string, piece: string, head: string[], rows: string[][], columns: UserOptions['columnStyles']) {
    const y = this.banner(title, piece);
    this.table(y, { head: [head], body: rows.map((row) => row.map(pdfText)), columnStyles: columns });
  }

  generics() {
    this.page();
    this.pieceTable(genericsTitle(this.words), 'Pièce n° : 3', ['Fiche N°', `Identification des ${this.words.fiches}`, 'Observations'], genericRows(this.notebook), {
      0: { cellWidth: 24, halign: 'center' },
    });
    for (const generic of this.notebook.generics ?? []) {
      this.page();
      const y = this.banner(pdfText(`${this.words.fiche} · ${generic.templateTitle}`), `Fiche : ${shownTemplateNumber(generic.template)}`, ficheSubtitle(genericCode(generic), 'Fiche générique'));
      this.ficheTable(generic, y, false);
    }
  }

  repertory() {
    const y = this.banner(repertoryTitle(this.words), 'Pièce n° : 4');
    const moe = this.notebook.header.externalControl ? 'MOE\nFiches reçues' : 'MOE (échantillonnage)\nFiches reçues';
    const span2 = (content: string) => ({ content, rowSpan: 2 });
    this.table(y, {
      head: [
        [span2('Fiche N°'), span2('Identification des fiches'), { content: 'Fiches de contrôles associées', colSpan: 2 }, { content: `Date de remise ${this.words.ofWork}`, colSpan: 2 }, span2('Observations')],
        // 7 pt: "(échantillonnage)" fits its 24 mm column whole instead of breaking mid-word.
        ['Entreprise\nFiches reçues', { content: moe, styles: { fontSize: 7 } }, 'Prévue', 'Réalisée'],
      ],
      body: repertoryRows(this.notebook).map((row) => row.map(pdfText)),
      columnStyles: { 0: { cellWidth: 12, halign: 'center' }, 2: { cellWidth: 22, halign: 'center' }, 3: { cellWidth: 24, halign: 'center' }, 4: { cellWidth: 19, halign: 'center' }, 5: { cellWidth: 19, halign: 'center' }, 6: { cellWidth: 26 } },
    });
  }

  reserves() {
    const y = this.banner('LISTE DES RÉSERVES ET ÉCARTS', 'Pièce n° : 5');
    const reserves = byNumber(this.notebook);
    const body: RowInput[] = reserves.length
      ? reserves.map((reserve) => [
          String(reserve.number),
          pdfText(reserveIdentification(reserve, 'en annexe')),
          pdfText(reserve.observations),
          pdfText(displayDate(reserve.lift?.date ?? '')),
          pdfText(reserve.lift?.name ?? ''),
          pdfText(liftFunction(this.notebook, reserve)),
          pdfText(reserve.lift?.visa ?? ''),
          pdfText(reserve.lift?.observations ?? ''),
        ])
      : [['/', 'Néant', '', '', '', '', '', '']];
    const span2 = (content: string) => ({ content, rowSpan: 2 });
    this.table(y, {
      head: [[span2('N°'), span2('Identification des réserves et écarts'), span2('Observations'), { content: 'Suivi levée', colSpan: 5 }], ['Date', 'Nom', 'Fonction', 'Visa', 'Observations']],
      body,
      visa: (_, column, text) => (column === 6 ? this.signature(text) : null),
      columnStyles: { 0: { cellWidth: 9, halign: 'center' }, 1: { cellWidth: 44 }, 2: { cellWidth: 30 }, 3: { cellWidth: 18, halign: 'center' }, 4: { cellWidth: 21, halign: 'center' }, 5: { cellWidth: 20, halign: 'center' }, 6: { cellWidth: 13, halign: 'center' } },
    });
    this.photoAnnex(reserves);
  }

  private photoAnnex(reserves: ReturnType<typeof byNumber>) {
    const photos = this.options.photos ?? new Map<string, PdfImage>();
    const cells = reserves.flatMap((reserve) =>
      (reserve.photos ?? []).flatMap((photo, k) => {
        const image = photos.get(photo.id);
        const caption = `R${reserve.number}${reserve.lift ? ' (levée)' : ''} — photo ${k + 1} : ${reserve.identification}`;
        return image ? [{ image, caption }] : [];
      }),
    );
    const doc = this.doc;
    const width = (this.width - 30) / 2;
    cells.forEach((cell, k) => {
      if (k % 4 === 0) {
        this.page();
        this.banner('PHOTOS DES RÉSERVES ET ÉCARTS', 'Pièce n° : 5 (annexe)');
      }
      const x = MARGIN + (k % 2) * (width + 6);
      const y = 41 + Math.floor((k % 4) / 2) * 118;
      doc.setDrawColor(...LINE).setLineWidth(0.2).rect(x, y, width, 108);
      drawFitted(doc, cell.image, x + 2, y + 2, width - 4, 96, true);
      doc.setFont('helvetica', 'bold').setFontSize(8.5);
      const lines = (doc.splitTextToSize(pdfText(cell.caption), width - 4) as string[]).slice(0, 2);
      lines.forEach((line, n) => doc.text(line, x + 2, y + 108 - 7 + n * 3.6));
    });
  }

  ficheTable(fiche: Fiche, startY: number, withRecords: boolean) {
    const body: RowInput[] = [];
    const struck = new Set<number>();
    const operationAt = new Map<number, string>();
    for (const section of ficheSections(fiche, withRecords)) {
      body.push([{ content: pdfText(section.title), colSpan: 6, styles: { fontStyle: 'bold', halign: 'left', fillColor: SECTION } }]);
      for (const row of section.rows) {
        if (row.notApplicable) struck.add(body.length);
        else operationAt.set(body.length, row.operationId);
        const label = row.tolerance ? `${row.label}\n${row.tolerance}` : row.label;
        body.push([String(row.number), pdfText(label), pdfText(row.value), pdfText(row.name), pdfText(row.date), pdfText(row.visa)]);
      }
    }
    const y = this.table(startY, {
      head: [['N°', 'VÉRIFICATIONS', 'Enregistrements', 'NOM', 'DATE', 'VISA']],
      body,
      struck,
      visa: (row, column, text) => (column === 5 ? this.ficheSignature(fiche, operationAt.get(row), text) : null),
      columnStyles: { 0: { cellWidth: 9, halign: 'center' }, 2: { cellWidth: 30, halign: 'center' }, 3: { cellWidth: 26, halign: 'center' }, 4: { cellWidth: 19, halign: 'center' }, 5: { cellWidth: 24, halign: 'center' } },
    });
    this.table(y, {
      body: ficheFooterLines(fiche).map((line) => [pdfText(line)]),
      styles: { fontStyle: 'bold', minCellHeight: 6 },
    });
  }

  fiche(fiche: Fiche, position: number) {
    if (fiche.kind === 'group') return this.groupFiche(fiche, position);
    if (fiche.kind === 'releve') return this.materialRecord(fiche, position);
    this.page();
    const y = this.banner(
      pdfText(`${this.words.fiche} · ${fiche.templateTitle}`),
      `Fiche : ${shownTemplateNumber(fiche.template)}`,
      pdfText(ficheSubtitle(position, fiche.identification)),
    );
    this.ficheTable(fiche, y, true);
  }

  private groupFiche(fiche: Fiche, position: number) {
    const generic = genericOf(this.notebook, fiche);
    const operations = generic ? operationsOf(generic) : [];
    const installations = fiche.installations ?? [];
    const slices: (typeof installations)[] = [];
    for (let k = 0; k < installations.length; k += 10) slices.push(installations.slice(k, k + 10));
    if (slices.length === 0) slices.push([]);
    const columnWidth = (this.width - 36) / 10;
    slices.forEach((slice, index) => {
      this.page();
      const part = slices.length > 1 ? ` (${index + 1}/${slices.length})` : '';
      let y = this.banner(`${this.words.fiche} · Regroupements`, 'Fiche : 100', pdfText(ficheSubtitle(position, fiche.identification)) + part);
      this.doc.setFont('helvetica', 'bold').setFontSize(9).text(pdfText(groupNote(generic)), MARGIN, y);
      const body: RowInput[] = operations.map((operation, k) => [String(k + 1), ...slice.map((row) => pdfText(groupCell(row.cells, operation)))]);
      body.push([{ content: 'Date', styles: { fontStyle: 'bold' } }, ...slice.map((row) => pdfText(displayDate(row.date)))]);
      body.push([{ content: 'Nom', styles: { fontStyle: 'bold' } }, ...slice.map((row) => pdfText(row.name))]);
      body.push([{ content: 'Visa', styles: { fontStyle: 'bold' } }, ...slice.map((row) => pdfText(row.visa))]);
      const columns: UserOptions['columnStyles'] = { 0: { cellWidth: 12 } };
      if (slices.length > 1) slice.forEach((_, k) => (columns[k + 1] = { cellWidth: columnWidth }));
      y = this.table(y + 4, {
        head: [['N°', ...slice.map((row) => pdfText(row.label))]],
        body,
        visa: (row, column, text) => (row === body.length - 1 && column > 0 && !this.options.journal ? this.signature(text) : null),
        styles: { fontSize: 7.5, halign: 'center' },
        headStyles: { fontSize: 7, fontStyle: 'bold', halign: 'center', fillColor: HEAD, textColor: TEXT },
        columnStyles: columns,
        tableWidth: slices.length > 1 ? 12 + slice.length * columnWidth : 'auto',
      });
      y = this.table(y, { body: [[pdfText(`Observations : ${String(fiche.observations ?? '')}`)]], styles: { fontStyle: 'bold', minCellHeight: 10 } });
      if (operations.length > 0) {
        const struck = new Set<number>();
        operations.forEach((operation, k) => operation.applicable === false && struck.add(k));
        this.table(y + 4, {
          head: [['N°', `Libellés des opérations (${genericCode(generic!)})`]],
          body: operations.map((operation, k) => [String(k + 1), pdfText(operation.applicable === false ? `${operation.label} (NA)` : operation.label)]),
          struck,
          styles: { fontSize: 7, cellPadding: 0.9 },
          columnStyles: { 0: { cellWidth: 10, halign: 'center' } },
        });
      }
    });
  }

  private materialRecord(fiche: Fiche, position: number) {
    this.page('landscape');
    const y = this.banner(`${this.words.fiche} · Relevé du matériel de signalisation`, 'Fiche : 39', pdfText(ficheSubtitle(position, fiche.identification)));
    this.doc.setFont('helvetica', 'normal').setFontSize(8.5).text(materialKindLine(fiche), MARGIN, y);
    this.table(y + 4, {
      head: [
        [{ content: 'Identification du matériel', colSpan: 6 }, { content: 'Mise en place', colSpan: 2 }, { content: 'Point géographique', colSpan: 3 }],
        MATERIAL_HEADS,
      ],
      body: materialRows(fiche).map((row) => row.map(pdfText)),
      styles: { fontSize: 7.5, halign: 'center' },
      headStyles: { fontSize: 7, fontStyle: 'bold', halign: 'center', fillColor: HEAD, textColor: TEXT },
    });
  }

  /** The retained pointings of shared work, one row each, with their signatures. */
  traceability(entries: JournalEntry[]) {
    this.page();
    this.banner('Traçabilité des pointages retenus', 'Annexe');
    const text = (value: unknown) => (typeof value === 'string' ? value : '');
    const rows = entries.map((entry) => {
      const record = entry.record;
      const author = (text(record.signedName).trim() ? text(record.signedName) : text(record.name)) + (entry.inherited ? ' (signature de colonne héritée)' : '');
      const value = [reserveMark(text(record.value)), decimalComma(text(record.measure))].filter((part) => part.trim()).join(' ');
      return [entry.location, entry.operation, value, author, displayDate(text(record.date)), entry.signature ? '' : text(record.visa)].map(pdfText);
    });
    autoTable(this.doc, {
      startY: 40,
      head: [['Fiche / installation', 'Opération', 'Constat / mesure', 'Auteur', 'Date', 'Visa']],
      body: rows,
      styles: { font: 'helvetica', fontSize: 8, cellPadding: 2 },
      margin: { left: MARGIN, right: MARGIN },
      didParseCell: (data) => {
        if (data.section === 'body' && data.column.index === 5 && entries[data.row.index].signature) data.cell.styles.minCellHeight = 10.5;
      },
      didDrawCell: (data) => {
        const signature = data.section === 'body' && data.column.index === 5 ? entries[data.row.index].signature : null;
        if (signature) cellImage(data, signature, 0.8, 9);
      },
    });
  }

  footers() {
    const doc = this.doc;
    const total = doc.getNumberOfPages();
    const footer = pdfText(this.options.footer?.trim() ? this.options.footer : this.words.footer);
    for (let page = 1; page <= total; page += 1) {
      doc.setPage(page);
      const width = doc.internal.pageSize.getWidth();
      const height = doc.internal.pageSize.getHeight();
      doc.setFont('helvetica', 'normal').setFontSize(7.5).setTextColor(...FOOTER);
      doc.text(footer, MARGIN, height - 6);
      doc.text(`Page ${page} / ${total}`, width - MARGIN, height - 6, { align: 'right' });
    }
    doc.setTextColor(...TEXT);
  }
}

function autoTableParty(drawing: Drawing, y: number, title: string, cells: string[], image: PdfImage | null): number {
  return drawing.table(y, {
    head: [[{ content: pdfText(title), colSpan: 4 }]],
    body: [cells],
    styles: { fontSize: 9.5, cellPadding: 3, minCellHeight: image ? 17 : 12 },
    columnStyles: { 0: { cellWidth: 62 }, 1: { cellWidth: 50 }, 2: { cellWidth: 38 }, 3: { halign: 'center' } },
    didDrawCell: (data) => {
      if (image && data.section === 'body' && data.column.index === 3)
        cellImage(data, image.data, 1.5, 14);
    },
  });
}

/** The PDF of a five-piece notebook for the options' scope, as bytes. */
export function notebookPdf(notebook: Notebook, options: NotebookPdfOptions = {}): Uint8Array {
  const words = cahierWords(notebook);
  const scope = options.scope ?? 'all';
  const drawing = new Drawing(notebook, words, options);
  const doc = drawing.doc;
  nameDocument(doc, `${words.cahierOf} ${fullNumber(notebook.header)}`, pdfText(notebook.header.title));
  if (drawsPart(scope, 'cover')) {
    drawing.page();
    drawing.cover();
  }
  const piece = (part: 'references' | 'aide', draw: () => void) => {
    if (!drawsPart(scope, part)) return;
    drawing.page();
    draw();
  };
  piece('references', () =>
    drawing.pieceTable('DOCUMENTS DE RÉFÉRENCE', 'Pièce n° : 1', ['N°', 'Documents', 'Date d’édition', 'Indice de modification', 'N° et date du dernier rectificatif'], referenceRows(notebook), {
      0: { cellWidth: 10, halign: 'center' },
      2: { cellWidth: 26, halign: 'center' },
      3: { cellWidth: 26, halign: 'center' },
      4: { cellWidth: 40 },
    }),
  );
  piece('aide', () =>
    drawing.pieceTable('DOCUMENTS AIDE-MÉMOIRE', 'Pièce n° : 2', ['N°', 'N° d’identification', 'Version en cours', 'Date de version', 'Titre'], aideRows(notebook), {
      0: { cellWidth: 10, halign: 'center' },
      1: { cellWidth: 28 },
      2: { cellWidth: 20, halign: 'center' },
      3: { cellWidth: 22, halign: 'center' },
    }),
  );
  if (drawsPart(scope, 'generics')) drawing.generics();
  if (drawsPart(scope, 'repertoire')) {
    drawing.page();
    drawing.repertory();
  }
  if (drawsPart(scope, 'reserves')) {
    drawing.page();
    drawing.reserves();
  }
  for (const { fiche, position } of fichesInScope(notebook, scope)) drawing.fiche(fiche, position);
  const journal = (options.journal ?? []).filter((entry) => typeof scope !== 'object' || entry.fiche === scope.fiche);
  if (journal.length > 0 && drawsPart(scope, 'fiches')) drawing.traceability(journal);
  if (doc.getNumberOfPages() === 0) doc.addPage();
  drawing.footers();
  return new Uint8Array(doc.output('arraybuffer'));
}
