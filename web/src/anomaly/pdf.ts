// The printable documents of anomaly sheets, drawn with jsPDF and its table
// plug-in: a sheet on one A4 page with its photo annex, which the MOE fills
// in and returns, and the dispatch note listing the sheets sent together.
// Both are drawn in Liberation Sans, embedded, when its files are loaded, and
// in Helvetica otherwise; every text taken from a sheet or a project goes
// through the drawing's filter of what its font draws.

import { jsPDF } from 'jspdf';
import { autoTable, type CellHookData, type RowInput, type Styles } from 'jspdf-autotable';
import type { AnomalySheet, FaSignature } from '../api/anomaly';
import { addFonts, fontFiles, type FontFile } from '../sheets/draw';
import { sheetDocumentOptions } from '../sheets/pdfDocument';
import { pdfSafeText } from './pdfText';
import { dateDisplay, faRegister, faTitle, isClosedReprise, registerLabels } from './rules';
import { titledPdfBytes } from '../print/pdfInfo';

/** An image ready to draw: its data URL and natural size. */
export type PdfImage = { data: string; width: number; height: number };

export type SheetDrawingData = {
  logo: PdfImage | null;
  photos: { name: string; image: PdfImage }[];
  chantier: string;
  sentVisa: { text: string; image: PdfImage | null } | null;
  /** The font files to embed (from `sheetFontFiles`); none draws in Helvetica. */
  fonts: readonly FontFile[];
};

export type DispatchOptions = { logo: PdfImage | null; chantier: string; signer: string; date: string; reminder: boolean; fonts: readonly FontFile[] };

const SANS = 'Liberation';
const SANS_STYLES = ['normal', 'bold'];

/** The font files the sheets embed: Liberation Sans, regular and bold, as far as they load. */
export async function sheetFontFiles(): Promise<FontFile[]> {
  return (await fontFiles()).filter((file) => file.family === SANS && SANS_STYLES.includes(file.style));
}

type TtfMetadata = { characterToGlyph: (code: number) => number };

/** A document, the family it draws its texts in, and the filter of what that family draws. */
type Drawing = { doc: jsPDF; sans: string; safe: (text: string | null | undefined) => string };

function newDrawing(orientation: 'portrait' | 'landscape', fonts: readonly FontFile[]): Drawing {
  const doc = new jsPDF({ ...sheetDocumentOptions(), unit: 'mm', format: 'a4', orientation });
  const files = fonts.filter((file) => file.family === SANS && SANS_STYLES.includes(file.style));
  if (SANS_STYLES.some((style) => !files.some((file) => file.style === style))) return { doc, sans: 'helvetica', safe: (text) => pdfSafeText(text) };
  addFonts(doc, files);
  const internal = doc.internal as unknown as { getFont: (family: string, style: string) => { metadata: TtfMetadata } };
  const faces = SANS_STYLES.map((style) => internal.getFont(SANS, style).metadata);
  // jsPDF encodes a text by UTF-16 units: a character beyond them is not drawn.
  const draws = (code: number) => code < 0x10000 && faces.every((face) => face.characterToGlyph(code) !== 0);
  return { doc, sans: SANS, safe: (text) => pdfSafeText(text, draws) };
}

type Rgb = [number, number, number];
const TEXT: Rgb = [32, 55, 68];
const FILL: Rgb = [236, 242, 245];
const LINE: Rgb = [120, 136, 146];
const ACCENT: Rgb = [192, 38, 58];
const FOOTER: Rgb = [120, 136, 146];

const MARGIN = 14;
const CONTENT_WIDTH = 182;
const LABEL_WIDTH = 52;

const formatOf = (image: PdfImage) => (image.data.startsWith('data:image/png') ? 'PNG' : 'JPEG');

/**
 * Draws the image scaled to fit w × h, centred on (cx, cy); says whether it
 * could: an image the PDF library cannot read is left out.
 */
function drawFitted(doc: jsPDF, image: PdfImage, cx: number, cy: number, w: number, h: number): boolean {
  const scale = Math.min(w / image.width, h / image.height);
  const dw = image.width * scale;
  const dh = image.height * scale;
  try {
    doc.addImage(image.data, formatOf(image), cx - dw / 2, cy - dh / 2, dw, dh);
    return true;
  } catch {
    return false;
  }
}

function finalY(doc: jsPDF): number {
  return (doc as unknown as { lastAutoTable: { finalY: number } }).lastAutoTable.finalY;
}

function footers({ doc, sans }: Drawing, text: (page: number, total: number) => string, fromBottom: number) {
  const total = doc.getNumberOfPages();
  for (let page = 1; page <= total; page += 1) {
    doc.setPage(page);
    doc.setFont(sans, 'normal');
    doc.setFontSize(8);
    doc.setTextColor(...FOOTER);
    const { width, height } = { width: doc.internal.pageSize.getWidth(), height: doc.internal.pageSize.getHeight() };
    doc.text(text(page, total), width / 2, height - fromBottom, { align: 'center' });
  }
}

const gridStyles = (sans: string): Partial<Styles> => ({
  font: sans,
  fontSize: 9.5,
  textColor: TEXT,
  lineColor: LINE,
  lineWidth: 0.25,
  cellPadding: 2.2,
  valign: 'top',
});

const labelCell = (label: string) => ({ content: label, styles: { fontStyle: 'bold' as const, fillColor: FILL } });
const headCell = (title: string, colSpan: number) => ({
  content: title,
  colSpan,
  styles: { halign: 'center' as const, fontStyle: 'bold' as const, fillColor: FILL },
});
const joined = (parts: readonly string[], separator: string) => parts.filter((part) => part.trim()).join(separator);

/** A two-column grid of labelled rows from y, with an optional head over both columns. */
function labelledTable({ doc, sans }: Drawing, startY: number, rows: RowInput[], head?: string) {
  autoTable(doc, {
    startY,
    margin: { left: MARGIN, right: MARGIN },
    theme: 'grid',
    styles: gridStyles(sans),
    head: head ? [[headCell(head, 2)]] : undefined,
    headStyles: { textColor: TEXT },
    columnStyles: { 0: { cellWidth: LABEL_WIDTH } },
    body: rows,
  });
  return finalY(doc);
}

/** The table "Nom / Fonction / Date / Visa" of one signature, from y. */
function signatureTable({ doc, sans, safe }: Drawing, startY: number, title: string, signature: FaSignature | null, visa: SheetDrawingData['sentVisa']) {
  const widths = [0.38, 0.3, 0.16].map((share) => share * CONTENT_WIDTH);
  const shownVisa = signature && visa ? visa : null;
  autoTable(doc, {
    startY,
    margin: { left: MARGIN, right: MARGIN },
    theme: 'grid',
    styles: { ...gridStyles(sans), halign: 'center', valign: 'middle', minCellHeight: 11 },
    headStyles: { minCellHeight: 6, fillColor: FILL, textColor: TEXT, fontStyle: 'bold' },
    columnStyles: { 0: { cellWidth: widths[0] }, 1: { cellWidth: widths[1] }, 2: { cellWidth: widths[2] }, 3: { cellWidth: CONTENT_WIDTH - widths[0] - widths[1] - widths[2] } },
    head: [[headCell(title, 4)], ['Nom', 'Fonction', 'Date', 'Visa']],
    body: [
      [
        safe(signature?.name),
        safe(signature?.function),
        signature ? dateDisplay(signature.date) : '',
        { content: shownVisa && !shownVisa.image ? safe(shownVisa.text) : '', styles: { fontStyle: 'bold' } },
      ],
    ],
    didDrawCell: (data: CellHookData) => {
      if (data.section !== 'body' || data.column.index !== 3 || !shownVisa?.image) return;
      const { x, y, width, height } = data.cell;
      drawFitted(doc, shownVisa.image, x + width / 2, y + height / 2, width - 2.8, height - 2.8);
    },
  });
  return finalY(doc);
}

const studyAnswer = (answer: boolean | null | undefined) =>
  answer === true ? 'Oui [X]   Non [  ]' : answer === false ? 'Oui [  ]   Non [X]' : 'Oui [  ]   Non [  ]';

const BADGE_LEFT = 83;
const BADGE_WIDTH = 44;

/** The sheet's PDF: one A4 portrait page, then the photo annex. */
export function anomalySheetPdf(sheet: AnomalySheet, data: SheetDrawingData): Uint8Array {
  const drawing = newDrawing('portrait', data.fonts);
  const { doc, sans, safe } = drawing;
  const title = faTitle(sheet);
  doc.setTextColor(...TEXT);
  doc.setDrawColor(...LINE);

  // Header frame: logo, name of the document, sheet title, page.
  doc.setLineWidth(0.3);
  doc.rect(MARGIN, 14, CONTENT_WIDTH, 22);
  for (const x of [56, 126, 172]) doc.line(x, 14, x, 36);
  if (data.logo) drawFitted(doc, data.logo, 35, 25, 34, 14);
  doc.setFont(sans, 'bold');
  doc.setFontSize(19);
  doc.text('Fiche d’anomalie', 91, 25, { align: 'center', baseline: 'middle' });
  doc.setFontSize(12.5);
  doc.text(safe(title), 149, 25, { align: 'center', baseline: 'middle' });
  doc.setFont(sans, 'normal');
  doc.setFontSize(9);
  doc.text('Page 1', 184, 25, { align: 'center', baseline: 'middle' });

  doc.setFontSize(10);
  const order = safe(`Lettre de commande n° : ${sheet.orderNumber || '—'}`);
  const chantier = safe(data.chantier);
  doc.text(order, MARGIN, 43);
  doc.text(chantier, 196, 43, { align: 'right' });
  let tableTop = 47;
  if (sheet.blocking) {
    // The badge sits between the two texts, or on a line of its own when they leave it no room.
    const besideTexts = MARGIN + doc.getTextWidth(order) + 2 <= BADGE_LEFT && 196 - doc.getTextWidth(chantier) - 2 >= BADGE_LEFT + BADGE_WIDTH;
    const top = besideTexts ? 38.8 : 45.5;
    if (!besideTexts) tableTop = 53.5;
    doc.setFillColor(...ACCENT);
    doc.roundedRect(BADGE_LEFT, top, BADGE_WIDTH, 6, 1.5, 1.5, 'F');
    doc.setTextColor(255, 255, 255);
    doc.setFont(sans, 'bold');
    doc.setFontSize(9);
    doc.text('FA BLOQUANTE', BADGE_LEFT + BADGE_WIDTH / 2, top + 4, { align: 'center' });
    doc.setTextColor(...TEXT);
    doc.setFont(sans, 'normal');
  }

  const register = registerLabels[faRegister(sheet)];
  const place = joined([sheet.poste, sheet.centre !== sheet.poste ? sheet.centre : '', sheet.installation, sheet.installationName], ' · ');
  const documents = joined([sheet.referenceDocs, sheet.indice ? `indice ${sheet.indice}` : ''], ' — ');
  const rows: RowInput[] = [
    [labelCell('Lieux et installation(s) concernée(s)'), safe(place || '—')],
    [labelCell('Documents de référence'), safe(documents || '—')],
    [labelCell('Objet'), { content: safe(sheet.subject), styles: { fontStyle: 'bold' } }],
  ];
  if (sheet.description.trim()) rows.push([labelCell('Description de l’anomalie'), safe(sheet.description)]);
  rows.push([
    labelCell('FA bloquante ?'),
    sheet.blocking
      ? { content: 'OUI [X]      NON [  ]', styles: { fontStyle: 'bold', textColor: ACCENT } }
      : { content: 'OUI [  ]      NON [X]', styles: { fontStyle: 'bold' } },
  ]);
  if (sheet.reprise && sheet.closure)
    rows.push([
      labelCell('Reprise'),
      {
        content: safe(`Reprise déjà réalisée par nos équipes ${register} — transmise pour information, aucune décision attendue. ${sheet.closure.observation}`),
        styles: { fontStyle: 'bold' },
      },
    ]);
  else rows.push([labelCell('Propositions éventuelles'), safe(sheet.proposals || '—')]);
  rows.push([
    labelCell('Origine'),
    safe(sheet.origin + (sheet.reserve ? ` — réserve R${sheet.reserve.reserveNumber} (${sheet.reserve.cahierTitle ?? ''})` : '')),
  ]);
  let y = labelledTable(drawing, tableTop, rows);

  y = signatureTable(drawing, y, 'Adressée à la MOE par', sheet.sent, data.sentVisa) + 8;
  const decision = sheet.decision;
  y = labelledTable(
    drawing,
    y,
    [
      [labelCell('Accord études nécessaire ?'), studyAnswer(decision?.studyRequired)],
      [labelCell('Date de l’accord / par'), safe(joined([dateDisplay(decision?.studyDate), decision?.studyBy ?? ''], ' — '))],
      [labelCell('Observations'), { content: safe(decision?.observations), styles: { minCellHeight: 16 } }],
      [labelCell('Décision MOE'), { content: safe(decision?.decision), styles: { minCellHeight: 22 } }],
    ],
    'Décision MOE',
  );
  y = signatureTable(drawing, y, 'Retour à l’émetteur par', sheet.acknowledged, null);
  if (sheet.closure) {
    const { observation, signature } = sheet.closure;
    labelledTable(
      drawing,
      y + 8,
      [
        [labelCell('Observation'), safe(observation)],
        [labelCell('Par / le'), safe(`${signature.name} — ${signature.function} — ${dateDisplay(signature.date)}`)],
      ],
      'Clôture',
    );
  }

  // Annex: two photos a row, two rows a page; a photo the library cannot
  // read is left out and the next one takes its place.
  let slot = 0;
  let pageOf = -1; // the slot whose annex page is open
  for (const { name, image } of data.photos) {
    if (slot % 4 === 0 && pageOf !== slot) {
      doc.addPage();
      pageOf = slot;
      if (slot === 0) {
        doc.setFont(sans, 'bold');
        doc.setFontSize(12);
        doc.setTextColor(...TEXT);
        doc.text(safe(`${title} — annexe photos`), MARGIN, 18);
      }
    }
    const x = slot % 2 === 0 ? 14 : 108;
    const top = Math.floor(slot / 2) % 2 === 0 ? 24 : 133;
    if (!drawFitted(doc, image, x + 44, top + 47.5, 88, 95)) continue;
    doc.setFont(sans, 'normal');
    doc.setFontSize(8.5);
    doc.setTextColor(...TEXT);
    doc.text(safe(name), x + 44, top + 95 + 5, { align: 'center' });
    slot += 1;
  }

  footers(drawing, (page, total) => safe(`${title} — page ${page}/${total}`), 8);
  return titledPdfBytes(doc, title);
}

/** The dispatch note of several sheets sent together, or reminded: A4 landscape. */
export function dispatchNotePdf(sheets: readonly AnomalySheet[], options: DispatchOptions): Uint8Array {
  const drawing = newDrawing('landscape', options.fonts);
  const { doc, sans, safe } = drawing;
  const width = doc.internal.pageSize.getWidth();
  const label = sheets.length ? registerLabels[faRegister(sheets[0])] : 'VT';
  doc.setTextColor(...TEXT);
  if (options.logo) {
    const scale = Math.min(40 / options.logo.width, 16 / options.logo.height);
    doc.addImage(options.logo.data, formatOf(options.logo), MARGIN, 14, options.logo.width * scale, options.logo.height * scale);
  }
  doc.setFont(sans, 'bold');
  doc.setFontSize(17);
  const title = options.reminder ? `Relance — fiches d’anomalie ${label} sans réponse` : `Bordereau d’envoi de fiches d’anomalie ${label}`;
  doc.text(
    title,
    width / 2,
    21,
    { align: 'center' },
  );
  doc.setFont(sans, 'normal');
  doc.setFontSize(10);
  doc.text(safe(`${options.chantier} — ${sheets.length} FA — ${options.signer} — ${dateDisplay(options.date)}`), width / 2, 28, { align: 'center' });

  const objectWidth = width - 2 * MARGIN - (16 + 26 + 52 + 22 + 40);
  autoTable(doc, {
    startY: 36,
    margin: { left: MARGIN, right: MARGIN, bottom: 14 },
    theme: 'grid',
    styles: { font: sans, fontSize: 9, cellPadding: 2, valign: 'top', textColor: TEXT, lineColor: LINE, lineWidth: 0.25 },
    headStyles: { fontStyle: 'bold', fillColor: FILL, textColor: TEXT },
    columnStyles: {
      0: { cellWidth: 16, halign: 'center', fontStyle: 'bold' },
      1: { cellWidth: 26 },
      2: { cellWidth: 52 },
      3: { cellWidth: objectWidth },
      4: { cellWidth: 22, halign: 'center' },
      5: { cellWidth: 40 },
    },
    head: [[`FA ${label} n°`, 'Poste', 'Installation', 'Objet', 'Bloquante', options.reminder ? 'Envoyée le' : 'Document de réf.']],
    body: sheets.map((sheet) => [
      String(sheet.number),
      safe(sheet.poste),
      safe(joined([sheet.installation, sheet.installationName], ' · ')),
      safe(sheet.subject + (isClosedReprise(sheet) ? ' (reprise réalisée — pour information)' : '')),
      sheet.blocking ? { content: 'OUI', styles: { textColor: ACCENT, fontStyle: 'bold' } } : 'NON',
      options.reminder ? dateDisplay(sheet.sent?.date) : safe(joined([sheet.referenceDocs, sheet.indice ? `ind. ${sheet.indice}` : ''], ' ')),
    ]),
  });
  let y = finalY(doc) + 8;
  if (y > doc.internal.pageSize.getHeight() - 16) {
    doc.addPage();
    y = 20;
  }
  doc.setFont(sans, 'normal');
  doc.setFontSize(9.5);
  doc.setTextColor(...TEXT);
  doc.text(
    options.reminder
      ? 'Merci de nous retourner l’accusé de réception et la décision MOE de chacune de ces fiches (partie « Décision MOE »).'
      : 'Chaque fiche est jointe en PDF. Merci de compléter la partie « Décision MOE » de chacune et de nous la retourner.',
    MARGIN,
    y,
  );
  footers(drawing, (page, total) => `Bordereau — page ${page}/${total}`, 7);
  return titledPdfBytes(doc, title);
}
