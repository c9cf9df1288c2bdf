import { createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import { pdfPageTexts } from '../sheets/pdfText';
import { newSheet, sheetType, type ReferenceRow, type SheetTypeId, type WorkSheet } from './model';
import { sheetPdf, type SheetPdfContext } from './sheetPdf';
import { pdfInformation } from '../print/testPdfInfo';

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

  // Filled sheets of every type: each value kind, texts cut at several fonts
  // and widths, a BSP's points; the digests pin every byte the drawing writes.
  const filled = (typeId: SheetTypeId): [WorkSheet, SheetPdfContext] => {
    const long = 'Relevé complémentaire demandé par le responsable VT du secteur';
    const named: ReferenceRow[] = Array.from({ length: 17 }, (_, k) => ({
      id: `f${k}`,
      zone: k % 4 ? `${7600 + k}` : `${long.slice(0, 8 + k)}`,
      plages: { uem: { min: '12', max: '12,5' }, uve: { min: '1', max: '2,5' }, dcvua: { min: '10', max: '12' }, iso: { min: '10' }, uadc: { min: String(k), max: '99' } },
    }));
    const sheet = newSheet({ typeId, poste: long, centre: 'Centre 2', voie: '1', rows: named, author: 'Lucie Garnier', uuid, date: '2026-05-14' });
    const valeurs: Record<string, string> = {};
    sheet.cdvs.forEach((name, k) => {
      for (const id of ['uem', 'uve', 'uvr', 'icc', 'ur1r2', 'uetad', 'urtad', 'u0', 'dcvua', 'dcvu1', 'dcvir', 'iso', 'rst', 'coupure', 'terre', 'uadc', 'uaac', 'ubac', 'utb'])
        for (const position of ['impair', 'pair', 'DCV-1', 'DCV-2', 'A-SG', 'A-SD', 'B-SG', 'B-SD', 'centre'])
          if ((k + id.length + position.length) % 3) valeurs[`${name}|${id}|${position}`] = k % 5 ? `${k % 17},${k}${k % 7 ? '' : '123456789'}` : k % 2 ? 'OK' : 'NOK';
    });
    const first = sheet.cdvs[1];
    return [
      { ...sheet, valeurs, meteo: 'Sec', agents: `${long} et Paul Durand`, observations: `${long}. `.repeat(8) },
      { ...context, after: { [first]: '1700 Hz', [sheet.cdvs[2]]: long }, lf: { [first]: 'E Z0.R0.7/8 · R Z0.R0.1/2' }, points: { [first]: { 'A-SG': { plus: 'Z0.R0.12', moins: long } } } },
    ];
  };
  it.each([
    ['cdv-voie', '717cfd1dfd21b9f4f00b3c9cf8e71bebda1d8fadfdb5bc7aa73431c6da851b5e'],
    ['cdv-poste', '10f1720f8315906085617d7aa961de7554f0d50863e419495fd838fd1bbd7d6c'],
    ['bsp', 'e51894519f1498034f197e85c0addee2a01ac5fddf52bb98bc582b53f528a58c'],
    ['dcv', '7a35846566bb6544806cba723ab4ee728ffa8f2b7d3107f94d0c1cdcf7fa27aa'],
  ] as const)('a filled %s sheet keeps its bytes', (typeId, digest) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-05-14T08:30:00Z'));
    try {
      const bytes = sheetPdf(...filled(typeId));
      expect(pdfInformation(bytes)).toEqual({ title: `${sheetType(typeId).printedTitle} ${filled(typeId)[0].reference}`.trim(), creator: 'Corvantile Studio' });
      // the file identifier is random
      const fixed = Buffer.from(bytes).toString('latin1').replace(/\/ID \[ <[0-9A-F]{32}> <[0-9A-F]{32}> \]/, '/ID []');
      expect(createHash('sha256').update(fixed, 'latin1').digest('hex')).toBe(digest);
    } finally {
      vi.useRealTimers();
    }
  });
});
