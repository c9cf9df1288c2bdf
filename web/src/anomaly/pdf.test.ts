import { describe, expect, it } from 'vitest';
import type { AnomalySheet } from '../api/anomaly';
import type { CahierAnswer } from '../api/cahierVt';
import { pdfPageTexts } from '../sheets/pdfText';
import { visaCode, visaSignature } from './documents';
import { anomalySheetPdf, dispatchNotePdf, type PdfImage, type SheetDrawingData } from './pdf';
import { newAnomalySheet } from './rules';

// A JPEG as jsPDF reads it: its frame header; the picture itself is not decoded.
const jpeg: PdfImage = (() => {
  const bytes = [0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xff, 0xc0, 0, 17, 8, 0, 30, 0, 40, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9];
  return { data: `data:image/jpeg;base64,${btoa(String.fromCharCode(...bytes))}`, width: 40, height: 30 };
})();

const signature = { name: 'Lucie GARNIER', function: 'Responsable VT', date: '2026-05-04' };
const sheet = (changes: Partial<AnomalySheet> = {}): AnomalySheet => ({ ...newAnomalySheet('LC-41', 'vt'), number: 7, poste: 'SEI 13', subject: 'Rack batteries', ...changes });
const data = (changes: Partial<SheetDrawingData> = {}): SheetDrawingData => ({ logo: null, photos: [], chantier: 'CH-12 · Massy', sentVisa: null, ...changes });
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
    const [page] = await texts(anomalySheetPdf(sheet({ subject: 'Rack 😀\u00a0ouvert\u2011A', poste: '', installation: '' }), data()));
    expect(page).toContain('Rack ?? ouvert-A');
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

describe('the dispatch note', () => {
  it('lists the sheets of a first sending, or their sending dates in a reminder', async () => {
    const sheets = [sheet({ number: 3, referenceDocs: 'E268', indice: 'B', blocking: true }), sheet({ number: 4, status: 'envoyee', sent: signature })];
    const options = { logo: null, chantier: 'CH-12 · Massy', signer: 'Lucie GARNIER (Responsable VT)', date: '2026-05-20', reminder: false };
    const [first] = await texts(dispatchNotePdf(sheets, options));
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
