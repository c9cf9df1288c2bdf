import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { AnomalySheet } from '../api/anomaly';
import type { CahierAnswer } from '../api/cahierVt';
import type { FontFile } from '../sheets/draw';
import { pdfPageTexts } from '../sheets/pdfText';
import { fontFetch } from '../sheets/testFonts';
import { visaCode, visaSignature } from './documents';
import { anomalySheetPdf, dispatchNotePdf, sheetFontFiles, type DispatchOptions, type PdfImage, type SheetDrawingData } from './pdf';
import { newAnomalySheet } from './rules';
import { pdfInformation } from '../print/testPdfInfo';

// A JPEG as jsPDF reads it: its frame header; the picture itself is not decoded.
const jpeg: PdfImage = (() => {
  const bytes = [0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xff, 0xc0, 0, 17, 8, 0, 30, 0, 40, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9];
  return { data: `data:image/jpeg;base64,${btoa(String.fromCharCode(...bytes))}`, width: 40, height: 30 };
})();

const signature = { name: 'Lucie GARNIER', function: 'Responsable VT', date: '2026-05-04' };
const sheet = (changes: Partial<AnomalySheet> = {}): AnomalySheet => ({ ...newAnomalySheet('LC-41', 'vt'), number: 7, poste: 'SEI 13', subject: 'Rack batteries', ...changes });
// Liberation Sans, as the program loads it from its assets.
let fonts: FontFile[] = [];
beforeAll(async () => {
  vi.stubGlobal('fetch', fontFetch());
  fonts = await sheetFontFiles();
  vi.unstubAllGlobals();
  expect(fonts.map((file) => file.style).sort()).toEqual(['bold', 'normal']);
});
const data = (changes: Partial<SheetDrawingData> = {}): SheetDrawingData => ({ logo: null, photos: [], chantier: 'CH-12 · Massy', sentVisa: null, fonts, ...changes });
const noteOptions = (changes: Partial<DispatchOptions> = {}): DispatchOptions => ({ logo: null, chantier: 'CH-12 · Massy', signer: 'Lucie GARNIER (Responsable VT)', date: '2026-05-20', reminder: false, fonts, ...changes });
const texts = async (bytes: Uint8Array) => pdfPageTexts(bytes);

describe('the sheet’s PDF', () => {
  it('draws the sheet, then an annex of two photos a row and two rows a page', async () => {
    const photos = Array.from({ length: 5 }, (_, k) => ({ name: `Photo ${k + 1} — réserve R4`, image: jpeg }));
    const pages = await texts(anomalySheetPdf(sheet({ blocking: true, centre: 'SEI 13', installation: 'Châssis' }), data({ photos })));
    expect(pages).toHaveLength(3);
    expect(pages[0]).toContain('Fiche d’anomalie');
    expect(pages[0]).toContain('FA BLOQUANTE');
    expect(pages[0]).toContain('SEI 13 · Châssis');
    expect(pages[0]).not.toContain('SEI 13 · SEI 13');
    expect(pages[0]).toContain('OUI [X] NON [ ]');
    expect(pages[1]).toContain('FA VT n°7 — annexe photos');
    expect(pages[1]).toContain('Photo 4 — réserve R4');
    expect(pages[2]).toContain('Photo 5 — réserve R4');
    pages.forEach((page, k) => expect(page).toContain(`FA VT n°7 — page ${k + 1}/3`));
  });

  it('leaves out a photo the PDF library cannot read, the next one taking its place', async () => {
    const broken: PdfImage = { data: 'data:image/png;base64,iVBORw0KGgoAAAA=', width: 40, height: 30 };
    const photos = [broken, jpeg, broken, jpeg].map((image, k) => ({ name: `Photo ${k + 1}`, image }));
    const pages = await texts(anomalySheetPdf(sheet(), data({ photos })));
    expect(pages).toHaveLength(2);
    expect(pages[1]).toContain('Photo 2');
    expect(pages[1]).toContain('Photo 4');
    expect(pages[1]).not.toContain('Photo 1');
    expect(pages[1]).not.toContain('Photo 3');
  });

  it('passes every text of the sheet through the font filter', async () => {
    const [page] = await texts(anomalySheetPdf(sheet({ subject: 'Rack 😀\u00a0ouvert\u2011A ✔', poste: '', installation: '' }), data()));
    expect(page).toContain('Rack ? ouvert\u2011A ?');
    expect(page).toMatch(/Lieux et installation\(s\) concernée\(s\) —/);
    expect(page).toContain('Propositions éventuelles —');
  });

  it('draws the visa code when the sender has no signature, and an empty row without sending', async () => {
    const [sent] = await texts(anomalySheetPdf(sheet({ status: 'envoyee', sent: signature }), data({ sentVisa: { text: 'LGA', image: null } })));
    expect(sent).toContain('Lucie GARNIER Responsable VT 04/05/2026 LGA');
    const [unsent] = await texts(anomalySheetPdf(sheet(), data({ sentVisa: { text: 'LGA', image: null } })));
    expect(unsent).not.toContain('LGA');
  });

  it('states a lifted reserve sent for information, its decision and its closure', async () => {
    const closure = { observation: 'FAIT, repris VT', signature };
    const reserve = { cahierId: 'c', reserveId: 'r', reserveNumber: 4, cahierTitle: 'Cahier SEI 13' };
    const decision = { studyRequired: true, studyDate: '2026-05-06', studyBy: 'M. Roy', observations: '', decision: 'Mise à jour des DEX' };
    const [page] = await texts(anomalySheetPdf(sheet({ reprise: true, reserve, closure, decision }), data()));
    expect(page).toContain('Reprise déjà réalisée par nos équipes VT — transmise pour information, aucune décision attendue. FAIT, repris VT');
    expect(page).toContain('VT — réserve R4 (Cahier SEI 13)');
    expect(page).toContain('Oui [X] Non [ ]');
    expect(page).toContain('06/05/2026 — M. Roy');
    expect(page).toContain('Lucie GARNIER — Responsable VT — 04/05/2026');
  });
});

// What a technician types on a sheet besides letters: units, signs, quotes.
const TRADE_TEXT = 'Isolement 500 MΩ ≥ 0,5 MΩ → U−T ‑ 12 µA ± 2 °C « Œuvre » œ € … ’ “ ” ² 12\u202f345 ΔU 5 % ≤ 1 kΩ';
// What Helvetica draws (WinAnsi): Latin-1 and these.
const HELVETICA = /^[\u0020-\u007e\u00a0-\u00ff€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ]*$/u;

async function textItems(bytes: Uint8Array) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const doc = await pdfjs.getDocument({ data: bytes.slice(), standardFontDataUrl: `${process.cwd()}/node_modules/pdfjs-dist/standard_fonts/`, isEvalSupported: false }).promise;
  const content = await (await doc.getPage(1)).getTextContent();
  const items = content.items.flatMap((item) => ('str' in item && item.str.trim() ? [{ text: item.str, left: item.transform[4], bottom: item.transform[5], width: item.width, height: item.height }] : []));
  await doc.destroy();
  return items;
}

describe('the characters of the sheet and of the dispatch note', () => {
  const filled = (text: string) => sheet({ blocking: true, orderNumber: text, poste: text, installation: text, referenceDocs: text, subject: text, description: text, proposals: text });
  const drawers: [string, (text: string, fonts: FontFile[]) => Uint8Array][] = [
    ['the sheet', (text, fonts) => anomalySheetPdf(filled(text), data({ chantier: text, fonts }))],
    ['the dispatch note', (text, fonts) => dispatchNotePdf([filled(text)], noteOptions({ chantier: text, signer: text, fonts }))],
  ];
  // PDF.js reads the micro sign as the Greek mu.
  const pageTexts = async (bytes: Uint8Array) => (await texts(bytes)).map((page) => page.replace(/μ/g, 'µ'));
  const questions = (list: string[]) => list.join(' ').split('?').length;

  it.each(drawers)('of %s are drawn as typed by the embedded font', async (_, draw) => {
    const pages = await pageTexts(draw(TRADE_TEXT, fonts));
    // The form's own questions only ("FA bloquante ?"): no character lost as "?".
    expect(questions(pages)).toBe(questions(await pageTexts(draw('Isolement', fonts))));
    for (const page of pages) expect(page).toContain(TRADE_TEXT.replace('\u202f', ' '));
  });

  it.each(drawers)('of %s fall back on Helvetica’s own characters when the font files are missing', async (_, draw) => {
    const pages = await pageTexts(draw(TRADE_TEXT, []));
    for (const page of pages) expect([...page].filter((ch) => !HELVETICA.test(ch))).toEqual([]);
    expect(pages[0]).toContain('Isolement 500 MOhm >= 0,5 MOhm -> U-T - 12 µA ± 2 °C « Œuvre » œ € … ’ “ ” ² 12 345 ?U 5 % <= 1 kOhm');
  });

  it('embed the font as a subset, only in the PDFs that draw with it', async () => {
    const embedded = new TextDecoder('latin1').decode(anomalySheetPdf(sheet(), data()));
    expect(embedded).toMatch(/\/BaseFont \/[A-Z]{6}\+Liberation-Regular/);
    expect(embedded).not.toMatch(/\/BaseFont \/Helvetica/);
    const standard = new TextDecoder('latin1').decode(anomalySheetPdf(sheet(), data({ fonts: [] })));
    expect(standard).not.toMatch(/Liberation/);
  });
});

describe('the blocking badge', () => {
  it.each([
    ['short texts, beside them', 'CH-12 · Massy', ''],
    ['a long reference, under it', 'Poste d’aiguillage de Lyon Part-Dieu · CH-2026-31', ''],
    ['a long order number, under it', 'CH-12', 'LC-2026-000-458-SNCF-RESEAU'],
  ])('covers no text: %s', async (_, chantier, orderNumber) => {
    const items = await textItems(anomalySheetPdf(sheet({ blocking: true, orderNumber }), data({ chantier })));
    const badge = items.find((item) => item.text === 'FA BLOQUANTE')!;
    expect(items.map((item) => item.text)).toContain(chantier);
    const overlaps = (a: typeof badge, b: typeof badge) => a.left < b.left + b.width && b.left < a.left + a.width && a.bottom < b.bottom + b.height && b.bottom < a.bottom + a.height;
    // The badge's box: 44 × 6 mm around its text.
    const box = { ...badge, left: 83 * 72 / 25.4, width: 44 * 72 / 25.4, bottom: badge.bottom - 1.2 * 72 / 25.4, height: 6 * 72 / 25.4 };
    expect(items.filter((item) => item !== badge && overlaps(box, item)).map((item) => item.text)).toEqual([]);
  });
});

describe('the dispatch note', () => {
  it('lists the sheets of a first sending, or their sending dates in a reminder', async () => {
    const sheets = [sheet({ number: 3, referenceDocs: 'E268', indice: 'B', blocking: true }), sheet({ number: 4, status: 'envoyee', sent: signature })];
    const options = noteOptions();
    const [first] = await texts(dispatchNotePdf(sheets, options));
    expect(pdfInformation(dispatchNotePdf(sheets, options))).toEqual({ title: 'Bordereau d’envoi de fiches d’anomalie VT', creator: 'Corvantile Studio' });
    expect(pdfInformation(anomalySheetPdf(sheets[0], data()))).toEqual({ title: 'FA VT n°3', creator: 'Corvantile Studio' });
    expect(first).toContain('Bordereau d’envoi de fiches d’anomalie VT');
    expect(first).toContain('CH-12 · Massy — 2 FA — Lucie GARNIER (Responsable VT) — 20/05/2026');
    expect(first).toContain('Document de réf.');
    expect(first).toContain('E268 ind. B');
    expect(first).toContain('Bordereau — page 1/1');
    const [reminder] = await texts(dispatchNotePdf(sheets, { ...options, reminder: true }));
    expect(reminder).toContain('Relance — fiches d’anomalie VT sans réponse');
    expect(reminder).toContain('Envoyée le');
    expect(reminder).toContain('04/05/2026');
    expect(reminder).toContain('Bordereau — page 1/1');
  });
});

describe('the sender’s visa', () => {
  it('is coded from the name as the notebooks code it', () => {
    const table: [string, string][] = [
      ['Lucie GARNIER', 'LGA'],
      ['  Éloïse   de Brûlé ', 'EDE'],
      ['Jean', 'J'],
      ['😀 Ørjan', 'RJ'],
      ['   ', ''],
    ];
    for (const [name, code] of table) expect(visaCode(name)).toBe(code);
  });

  it('is looked for in the sheet’s own notebook first', () => {
    const notebook = (id: string, signatures: Record<string, unknown>) => ({ id, revision: 1, cahier: { signatures } }) as unknown as CahierAnswer;
    const notebooks = [notebook('a', { LGA: 'data:image/png;base64,AA' }), notebook('b', { LGA: 'data:image/png;base64,BB' }), notebook('c', { LGA: 'https://x' })];
    expect(visaSignature(notebooks, 'LGA', 'b')).toBe('data:image/png;base64,BB');
    expect(visaSignature(notebooks, 'LGA', undefined)).toBe('data:image/png;base64,AA');
    expect(visaSignature([notebooks[2]], 'LGA', 'c')).toBeNull();
  });
});
