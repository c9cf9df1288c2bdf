import { describe, expect, it } from 'vitest';
import { pdfPageTexts } from '../sheets/pdfText';
import { newSheet, type ReferenceRow, type SheetTypeId, type WorkSheet } from './model';
import { sheetPdf, type SheetPdfContext } from './sheetPdf';

let counter = 0;
const uuid = () => `id-${(counter += 1)}`;
const context: SheetPdfContext = { logo: null, projectName: 'Ligne N', projectNumber: 'CH-7', after: {}, lf: {}, points: {} };
const rows = (count: number): ReferenceRow[] => Array.from({ length: count }, (_, k) => ({ id: `r${k}`, zone: `${7600 + k}`, plages: { uem: { min: '12', max: '12,5' } } }));
const sheetOf = (typeId: SheetTypeId, count: number): WorkSheet => newSheet({ typeId, poste: 'SEI 76', centre: '', voie: '1', rows: rows(count), author: 'Lucie Garnier', uuid, date: '2026-05-14' });
const texts = (sheet: WorkSheet, extra: Partial<SheetPdfContext> = {}) => pdfPageTexts(sheetPdf(sheet, { ...context, ...extra }));

describe('work sheet PDF', () => {
  it.each([
    ['bsp', 15, 2],
    ['dcv', 14, 1],
    ['dcv', 0, 1],
    ['cdv-voie', 6, 2], // seven joints
    ['cdv-voie', 5, 1],
    ['cdv-voie', 0, 1],
  ] as const)('a %s sheet of %i equipment prints on %i page(s)', async (type, count, pages) => {
    const printed = await texts(sheetOf(type, count));
    expect(printed).toHaveLength(pages);
    expect(printed.at(-1)).toContain(`Page ${pages} / ${pages}`);
  });

  it('prints the blanks to fill, and the observations on the first page only', async () => {
    const sheet = { ...sheetOf('cdv-voie', 6), date: '', observations: 'Joint 3 à resserrer' };
    const [first, second] = await texts(sheet);
    expect(first).toContain('FICHE DE TRAVAIL — RELEVÉ CDV EN VOIE');
    expect(first).toContain('____ / ____ / ________');
    expect(first).toContain('Humide');
    expect(first).toContain('0,25 ohm');
    expect(first).toContain('Joint 3 à resserrer');
    expect(second).not.toContain('Joint 3 à resserrer');
  });

  it('greys a joint side without CDV and shows the values entered', async () => {
    const sheet = { ...sheetOf('cdv-voie', 1), valeurs: { '7600|uve|impair': '13,4' }, shunt: '0,15 Ω', meteo: 'Sec' };
    const [page] = await texts(sheet, { after: { '7600': '2300 Hz' } });
    expect(page).toContain('Côté hors relevé');
    expect(page).toContain('Côté z7600');
    expect(page).toContain('z7600 (2300 Hz)');
    expect(page).toContain('13,4');
    expect(page).toContain('0,15 ohm');
    expect(page).not.toContain('Humide');
  });

  it.each(['cdv-voie', 'cdv-poste'] as const)('a %s sheet prints a CDV named as a CDV or a zone as named', async (type) => {
    const named: ReferenceRow[] = ['CdV 12', 'z1302A'].map((zone, k) => ({ id: `n${k}`, zone }));
    const sheet = newSheet({ typeId: type, poste: 'SEI 76', centre: '', voie: '1', rows: named, author: '', uuid, date: '2026-05-14' });
    const [page] = await texts(sheet);
    expect(page).toContain('CdV 12');
    expect(page).toContain('z1302A');
    expect(page).not.toMatch(/zCdV|zz1302/);
  });

  it('prints each table row with its range and the empty checks to tick', async () => {
    const [page] = await texts(sheetOf('dcv', 2));
    expect(page).toContain('Visa équipe');
    expect(page).toContain('Essai de coupure');
    expect(page).toContain('NOK');
    // A label too long for its column keeps its first line that fits.
    expect(page).toContain('Ua (V=) U1 (V~)');
    expect(page).toMatch(/Isolement Résistance ST/);
  });

  it('prints the measuring points of a BSP and the frequency and LF points of a station sheet', async () => {
    const bsp = sheetOf('bsp', 1);
    const [bspPage] = await texts(bsp, { after: { '7600': 'message 11' }, points: { '7600': { 'A-SG': { plus: 'Z0.R0.12', moins: 'Z0.R0.11' } } } });
    expect(bspPage).toContain('N° message');
    expect(bspPage).toContain('message 11');
    expect(bspPage).toContain('Z0.R0.12');
    expect(bspPage).toContain('Z0.R0.11');
    const [station] = await texts(sheetOf('cdv-poste', 1), { after: { '7600': '2300' }, lf: { '7600': 'E Z0.R0.7/8 · R Z0.R0.1/2' } });
    expect(station).toContain('FICHE DE TRAVAIL — ÉTALONNAGE CDV AU POSTE');
    expect(station).toContain('Fréquence · LF');
    expect(station).toContain('z7600');
    expect(station).toContain('E Z0.R0.7/8 · R Z0.R0.1/2');
    expect(station).toContain('min 12');
  });
});
