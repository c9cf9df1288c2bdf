import { writeFileSync } from 'node:fs';
import { jsPDF } from 'jspdf';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CableEvent, FicheVieCable, Junction, Segment, TechnicalCheck } from '../api/cables';
import * as transport from '../api/transport';
import { pdfPageTexts } from '../sheets/pdfText';
import { buildCablePdf, CablePdfError, cablePdfFileName, cablePdfSignatures, type CablePdfKind } from './cablePdf';
import { fitText, substituteCharacters } from './cablePdfDrawing';
import { INSULATION_TEMPLATE, RECTO_TEMPLATE, VERSO_TEMPLATE } from './cablePdfTemplates';
import { defaultCableSettings, newCableSheet, withProjectStation } from './cableModel';

const settings = { ...defaultCableSettings(), lineFrom: 'Quimper', lineTo: 'Landerneau', station: 'Châteaulin', establishment: 'Infrapôle Bretagne' };
const segment = (n: number, added = false): Segment => ({ id: `s${n}`, lot: `LOT-${n}`, manufacturer: 'Nexans', lengthM: 100, connection: 'STI', added });
const junction = (n: number, added = false): Junction => ({ id: `j${n}`, pkKm: 12 + n / 10, manufacturer: '', lot: '', fitter: 'Paul Martin', entity: 'VELMOR', date: '2026-03-0' + ((n % 9) + 1), added });
const check = (n: number, date: string, extra: Partial<TechnicalCheck> = {}): TechnicalCheck => ({
  id: `c${n}`,
  kind: 'verification',
  date,
  temperature: 'Chaud',
  humidity: 'Sec',
  continuity: 'OK',
  witnessPair: 'Paire 1',
  insulationWiresMohm: 250,
  insulationEarthMohm: 300,
  agent: 'Lucie Garnier',
  entity: 'VELMOR',
  observations: `contrôle ${n}`,
  ...extra,
});
const event = (n: number, date: string): CableEvent => ({ id: `e${n}`, kind: 'reparation', date, description: `réparation ${n}`, agent: 'Paul Martin', entity: 'VELMOR' });

function sheetOf(change: Partial<FicheVieCable> = {}): FicheVieCable {
  return {
    ...newCableSheet(settings),
    name: 'C12',
    sheetNumber: '12',
    cableType: { id: 't', name: 'ZPAU 7P 1 mm²', kind: 'paire', count: 7, sectionMm2: 1, symbol: '7.843.4094' },
    lengthM: 1500,
    state: 'neuf',
    ...change,
  };
}

const pageSizes = (bytes: Uint8Array) => [...new TextDecoder('latin1').decode(bytes).matchAll(/\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/gu)].map((match) => `${Number(match[1]).toFixed(2)}×${Number(match[2]).toFixed(2)}`);

describe('printed cable sheet', () => {
  it('keeps the templates of the paper forms', () => {
    expect([INSULATION_TEMPLATE.cells.length, RECTO_TEMPLATE.cells.length, VERSO_TEMPLATE.cells.length]).toEqual([224, 219, 171]);
    expect(INSULATION_TEMPLATE.cells.find((cell) => cell.k === 'x.neuf')).toMatchObject({ x: 249, y: 135, w: 24, h: 22, b: 15, fs: 30 });
    expect(RECTO_TEMPLATE.cells.find((cell) => cell.k === 'bj.1.sig')).toMatchObject({ x: 263, y: 67, w: 25, h: 6, b: 7 });
    expect(RECTO_TEMPLATE.cells.find((cell) => cell.k === 'count')).toMatchObject({ x: 79, y: 35, w: 111, h: 8, b: 10, fs: 10, v: 'c' });
    expect(VERSO_TEMPLATE.cells.find((cell) => cell.k === 'chk.1.0')).toMatchObject({ x: 10, y: 66, w: 44, h: 8, b: 3, fs: 10 });
  });

  it.each([
    [['garde', 'vie'], ['1190.55×841.89', '841.89×595.28', '841.89×595.28'], 'C/1:2', 'Page de garde + Fiche de vie - C_1_2.pdf'],
    [['garde', 'isolement', 'vie'], ['1190.55×841.89', '1190.55×841.89', '841.89×595.28', '841.89×595.28'], 'C12', 'Dossier de vie - C12.pdf'],
    [['isolement'], ['1190.55×841.89'], 'C12', "Fiche d'isolement - C12.pdf"],
  ] as [CablePdfKind[], string[], string, string][])('the kinds %j give their pages in order and their file name', (kinds, sizes, name, fileName) => {
    const bytes = buildCablePdf(sheetOf({ name }), settings, kinds);
    expect(pageSizes(bytes)).toEqual(sizes);
    expect(cablePdfFileName({ name }, kinds)).toBe(fileName);
  });

  it('splits parts and entries over recto and verso pairs, numbering what the template does not', async () => {
    const sheet = sheetOf({
      segments: [...Array.from({ length: 12 }, (_, n) => segment(n + 1)), segment(13, true), segment(14, true)],
      junctions: [junction(1), junction(2), junction(3)],
      checks: Array.from({ length: 10 }, (_, n) => check(n, `2026-04-${String(n + 10).padStart(2, '0')}`)),
      events: Array.from({ length: 10 }, (_, n) => event(n, `2026-04-${String(n + 10).padStart(2, '0')}`)),
    });
    const pages = await pdfPageTexts(buildCablePdf(sheet, settings, ['vie']));
    expect(pages).toHaveLength(4);
    const [recto1, verso1, recto2, verso2] = pages;
    expect(recto1).toContain('FICHE N° : 12 (1/2)');
    expect(recto1).toContain('LOT-10');
    expect(recto1).not.toContain('LOT-11');
    expect(recto1).toMatch(/\(13\) LOT-13/u);
    expect(recto2).toContain('12 (2/2)');
    expect(recto2).toMatch(/\(11\) LOT-11 .*\(12\) LOT-12/u);
    expect(recto2).not.toContain('LOT-13');
    // Equal dates: the check before the event; 17 entries on the first verso.
    expect(verso1).toMatch(/contrôle 0 .*réparation 0 .*contrôle 1/u);
    expect(verso1).toContain('Vérification - contrôle 8');
    expect(verso1).not.toContain('réparation 8');
    expect(verso2).toContain('réparation 8');
    expect(verso2).toContain('réparation 9');
    expect(verso2).toContain('FICHE N° 12 (2/2)');
  });

  it('gives a short sheet as many pairs as its entries need, without page numbers', async () => {
    const sheet = sheetOf({ segments: [segment(1), segment(2), segment(3)], checks: Array.from({ length: 40 }, (_, n) => check(n, '2026-05-01')) });
    const pages = await pdfPageTexts(buildCablePdf(sheet, settings, ['vie']));
    expect(pages).toHaveLength(6);
    expect(pages[2]).not.toContain('LOT-');
    expect(pages[2]).toContain('FICHE N° : 12 ');
    expect(pages[2]).not.toContain('(1/');
  });

  it.each([
    [1500, 'neuf', ['1,500', '66,7', 'X']],
    [null, 'neuf', []],
    [2000, 'en_service', ['2,000', '5,0']],
  ] as const)('a sheet of %s m, %s, prints its column', async (lengthM, state, column) => {
    const sheet = sheetOf({ lengthM, state, checks: [check(1, '2026-05-01')] });
    const [insulation] = await pdfPageTexts(buildCablePdf(sheet, settings, ['isolement']));
    for (const text of column) expect(insulation).toContain(text);
    expect(insulation).toContain('.......');
  });

  // 0,8 MΩ fails and 1 250 MΩ passes on a new cable of 245,5 m (admissible 407,3 MΩ); reduced to one kilometre
  // they would read 0,2 and 306,9, and the passing one would look failed beside the admissible value.
  it.each([
    [245.5, '407,3'],
    [null, undefined],
  ])('a sheet of %s m prints every reading in MΩ, the unit of its admissible value %s', async (lengthM, admissible) => {
    const sheet = sheetOf({ lengthM, checks: [check(1, '2026-05-01', { insulationWiresMohm: 0.8, insulationEarthMohm: 1250, matrix: { '2-1': '0.8', 'T-1': '1250' } })] });
    const [insulation, , verso] = await pdfPageTexts(buildCablePdf(sheet, settings, ['isolement', 'vie']));
    // Ω, drawn in the Symbol font, reads back apart from its M; the references in MΩ.km are left out.
    const unitM = /(?<![\d,])(\d{1,3}(?: \d{3})*(?:,\d+)?) M ?Ω(?! ?\.km)/gu;
    const readings = [...verso.matchAll(unitM)].map((match) => match[1]);
    expect(readings).toEqual(['0,8', '1 250,0']);
    expect(verso).toMatch(/Isolement entre conducteurs \(M ?Ω ?\)/u);
    expect(verso).not.toMatch(/\b(0,2|306,9)\b/u);
    expect(insulation).toMatch(/Valeurs en M ?Ω/u);
    expect(insulation).toMatch(/\b1250\b/u);
    expect(insulation).toMatch(/\b0,8\b/u);
    const printed = [...insulation.matchAll(unitM)].map((match) => match[1]);
    expect(printed).toEqual(admissible ? [admissible] : []);
    if (admissible) {
      const value = (text: string) => Number(text.replace(/ /gu, '').replace(',', '.'));
      expect(value(readings[1])).toBeGreaterThanOrEqual(value(admissible));
      expect(value(readings[0])).toBeLessThan(value(admissible));
    }
  });

  it('strikes the unused count label and greys the grid beyond the cable', async () => {
    const quarte = sheetOf({ cableType: { id: 'q', name: 'Quarte 4', kind: 'quarte', count: 4, sectionMm2: 0.9, symbol: '' } });
    const [page] = await pdfPageTexts(buildCablePdf(quarte, settings, ['isolement']));
    expect(page).toContain('Isolement des Câbles');
    expect(page).toMatch(/Paires \(1\) 8/u);
  });

  it('finds visas by name, then by default trigram, and prints other people by name', async () => {
    const notebook = { cahier: { cover: { signatories: [{ name: 'Lucie  Garnier', visa: ' LUG ' }] }, signatures: { LUG: 'data:image/png;lucie', PMA: 'data:image/png;paul', BAD: 'data:image/png;bad', XX: 'not-an-image' } } };
    vi.spyOn(transport, 'invoke').mockResolvedValue({ items: [notebook] });
    const decode = vi.fn(async (data: string) => (data.endsWith('bad') ? undefined : { data, width: 10, height: 5 }));
    const lookup = await cablePdfSignatures('p', decode);
    expect(lookup('lucie garnier')?.data).toBe('data:image/png;lucie');
    expect(lookup('Paul Martin')?.data).toBe('data:image/png;paul');
    expect(lookup('Martin')).toBeUndefined();
    expect(lookup('  ')).toBeUndefined();
    expect(decode).toHaveBeenCalledTimes(3);
  });

  it('prints on the cover the project’s poste, else its location, for a station the settings leave empty', async () => {
    const cover = async (station: string, details: { post?: string; location?: string }) =>
      (await pdfPageTexts(buildCablePdf(sheetOf(), withProjectStation({ ...settings, station }, details), ['garde'])))[0].replace(/\s+/g, ' ');
    // the labels are spaced out letter by letter
    expect(await cover('', { post: 'Poste 12 Arras', location: 'Arras' })).toContain('G A R E Poste 12 Arras C Â B L E');
    expect(await cover('', { location: 'Arras' })).toContain('G A R E Arras C Â B L E');
    expect(await cover('Châteaulin', { post: 'Poste 12 Arras' })).toContain('G A R E Châteaulin C Â B L E');
    expect(await cover('', {})).toContain('G A R E C Â B L E');
    // the line and the establishment are the settings' own
    expect(await cover('', { post: 'Poste 12 Arras' })).toContain('L I G N E Quimper Landerneau');
    expect(await cover('', { post: 'Poste 12 Arras' })).toContain('É T A B L I S S E M E N T Infrapôle Bretagne');
  });

  it('fails the build when the PDF library refuses a picture', () => {
    const broken = { data: 'data:image/png;base64,AAAA', width: 10, height: 10 };
    expect(() => buildCablePdf(sheetOf(), settings, ['isolement'], { logo: broken })).toThrow(CablePdfError);
    expect(() => buildCablePdf(sheetOf(), settings, ['isolement'], { logo: broken })).toThrow('Rien n’a été enregistré.');
  });

  it('writes the full dossier of a fixture sheet when asked', () => {
    const out = process.env.CABLE_PDF_OUT;
    if (!out) return;
    const sheet = sheetOf({
      segments: [segment(1), segment(2), segment(3, true)],
      junctions: [junction(1), junction(2, true)],
      checks: [check(1, '2026-05-01', { matrix: { '2-1': '2000', '3-1': '>2000', '7-6': '180', 'T-1': '950', 'T-7': '1200' } })],
      events: [event(1, '2026-05-02')],
    });
    writeFileSync(out, buildCablePdf(sheet, settings, ['garde', 'isolement', 'vie']));
  });
});

describe('text fitting on the form pages', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['Ω \u2126 α 😀 中 – € Œ', 'Ω Ω ? ? ? – € Œ'],
    ['a\u00a0b\u202fc\u2011d', 'a b c-d'],
  ])('substitutes %j', (text, shown) => expect(substituteCharacters(text)).toBe(shown));

  it.each([
    ['a text far too long for its narrow cell', 8, /…$/u],
    ['MMMM', 2.4, /^…$/u],
    ['court', 40, /^court$/u],
  ])('fits %j into %s mm', (text, width, shown) => {
    const doc = new jsPDF({ unit: 'mm', format: 'a4' });
    const drawn: string[] = [];
    vi.spyOn(doc, 'text').mockImplementation(((piece: string) => {
      drawn.push(piece);
      return doc;
    }) as never);
    fitText(doc, text, { x: 0, y: 0, w: width, h: 6 }, 'b', 10);
    expect(drawn.join('')).toMatch(shown);
  });

  it('draws Ω with the Symbol font', () => {
    const doc = new jsPDF({ unit: 'mm', format: 'a4' });
    const fonts: string[] = [];
    const setFont = doc.setFont.bind(doc);
    vi.spyOn(doc, 'setFont').mockImplementation(((name: string, style?: string) => {
      fonts.push(name);
      return setFont(name, style);
    }) as never);
    fitText(doc, '66,7 MΩ', { x: 0, y: 0, w: 40, h: 6 }, undefined, 10);
    expect(fonts).toContain('symbol');
  });
});
