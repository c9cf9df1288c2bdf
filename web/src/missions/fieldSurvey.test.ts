// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { labelFromCodes } from '../notebook/labels/labelParsers';
import { newMaterialRow, type MaterialRow } from '../notebook/material/rows';
import { cardDetails, cardTitle, DESIGNATIONS_KEY, readIntoCard, rememberDesignation, storedDesignations, surveyHeading } from './fieldSurvey';

const card = (fields: Partial<MaterialRow> = {}): MaterialRow => ({ ...newMaterialRow(), ...fields });
const RELAY = '12345678 ABCD X12345';

describe('the cards of a field survey', () => {
  it.each([
    ['new', 2, 'Matériels nouveaux · 2'],
    ['removed', 1, 'Matériels déposés · 1'],
    [undefined, 0, 'Matériels · 0'],
  ])('heads a %s survey', (kind, count, heading) => expect(surveyHeading(kind, count)).toBe(heading));

  it.each([
    [{ function: ' Relais CV ', designation: 'NS1 - 12.5', symbol: '12345678', seriesLetter: 'X', seriesNumber: '12345', repere: 'Bâti 3' }, 'Relais CV', 'NS1 - 12.5 · 12345678 · X 12345 · Bâti 3'],
    [{ designation: 'NS1 - 12.5', maker: 'ABCD' }, 'NS1 - 12.5', 'ABCD'],
    [{ line: '830000' }, 'Matériel à renseigner', 'À compléter'],
  ])('shows %j as its title and details', (fields, title, details) => {
    expect(cardTitle(card(fields))).toBe(title);
    expect(cardDetails(card(fields))).toBe(details);
  });
});

describe('the remembered designations', () => {
  beforeEach(() => window.localStorage.clear());

  it('keeps a trimmed designation for an 8-digit symbol only', () => {
    rememberDesignation('12345678', '  NS1 - 12.5 ');
    rememberDesignation('1234567', 'Sept chiffres');
    rememberDesignation('87654321', '   ');
    expect(storedDesignations()).toEqual({ '12345678': 'NS1 - 12.5' });
  });

  it.each(['pas du json', '[1,2]', 'null'])('reads unreadable content %j as none, and writes over it', (stored) => {
    window.localStorage.setItem(DESIGNATIONS_KEY, stored);
    expect(storedDesignations()).toEqual({});
    rememberDesignation('12345678', 'NS1');
    expect(JSON.parse(window.localStorage.getItem(DESIGNATIONS_KEY)!)).toEqual({ '12345678': 'NS1' });
  });
});

describe('a label read into a card', () => {
  beforeEach(() => window.localStorage.clear());
  const complete = labelFromCodes([RELAY, '300424']);

  it('copies the designation of another card with the same symbol without asking the OCR, and remembers it', async () => {
    const ocr = vi.fn();
    const twin = card({ symbol: '12345678', designation: 'NS1 - 12.5' });
    const outcome = await readIntoCard(card({ id: 'new' }), [twin], { reading: complete }, true, ocr);
    expect(ocr).not.toHaveBeenCalled();
    expect(outcome.card).toMatchObject({ designation: 'NS1 - 12.5', symbol: '12345678', maker: 'ABCD', seriesLetter: 'X', seriesNumber: '12345', manufactured: '2024-04-30', scanSource: 'relais', scan: `${RELAY} | 300424` });
    expect(outcome.report).toBe('Lu : symbole 12345678 · ABCD · série X 12345 · fabrication 30/04/2024. Vérifiez, puis complétez la fonction et le repère.');
    expect(storedDesignations()).toEqual({ '12345678': 'NS1 - 12.5' });
  });

  it('offline, keeps the symbol only and asks for the date and the designation later', async () => {
    const ocr = vi.fn();
    const outcome = await readIntoCard(card(), [], { reading: labelFromCodes([RELAY]) }, false, ocr);
    expect(ocr).not.toHaveBeenCalled();
    expect(outcome.card).toMatchObject({ symbol: '12345678', manufactured: '', designation: '' });
    expect(outcome.report).toBe(
      'Lu : symbole 12345678 · ABCD · série X 12345. Vérifiez, puis complétez la fonction et le repère. La date de fabrication se lit avec du réseau : complétez-la à la main ou rescannez plus tard. La désignation se lit avec du réseau : complétez-la à la main. Désignation non trouvée : saisissez-la.',
    );
  });

  it('takes a stored designation, and online merges what the OCR reads of the plate', async () => {
    window.localStorage.setItem(DESIGNATIONS_KEY, JSON.stringify({ '12345678': 'NS1 - 24' }));
    const ocr = vi.fn().mockResolvedValue({ dateFabrication: '12/03/2021', designation: 'Relais NS1 - 99' });
    const outcome = await readIntoCard(card(), [], { reading: labelFromCodes([RELAY]) }, true, ocr);
    expect(ocr).toHaveBeenCalledOnce();
    expect(outcome.card).toMatchObject({ designation: 'NS1 - 24', manufactured: '2021-03-12' });
  });

  it('keeps a designation the card already has', async () => {
    const outcome = await readIntoCard(card({ designation: 'Tapée' }), [], { reading: complete }, true, async () => ({ designation: 'Lue' }));
    expect(outcome.card?.designation).toBe('Tapée');
  });

  it('reports an OCR failure next to what the barcodes gave', async () => {
    const outcome = await readIntoCard(card(), [], { reading: complete }, true, () => Promise.reject(new Error('Service OCR injoignable.')));
    expect(outcome.card?.symbol).toBe('12345678');
    expect(outcome.report).toContain(' Lecture du texte impossible : Service OCR injoignable.');
  });

  describe('with the NS1 library', () => {
    const entry = (designation: string, marker: string) => ({ marker, family: 'Relais', label: '', designation, symbol: '12345678', symbolNote: '' });
    const lookups = (bySymbol: ReturnType<typeof entry>[], byDesignation: ReturnType<typeof entry>[] = []) => ({
      bySymbol: vi.fn().mockResolvedValue(bySymbol),
      byDesignation: vi.fn().mockResolvedValue(byDesignation),
    });

    it.each([
      ['one designation with one marker', [entry('NS1 - 12.5', 'R-12'), entry('NS1 - 12.5', 'R-12')], 'NS1 - 12.5', 'R-12', { '12345678': 'NS1 - 12.5' }],
      ['one designation with two markers, without a marker', [entry('NS1 - 12.5', 'R-12'), entry('NS1 - 12.5', 'R-13')], 'NS1 - 12.5', undefined, { '12345678': 'NS1 - 12.5' }],
      ['two designations, the stored one instead, not remembered again', [entry('NS1 - 12.5', 'R-12'), entry('NS1 - 24', 'R-24')], 'NS1 - 7', undefined, { '12345678': 'NS1 - 7' }],
    ])('takes a symbol’s designation from %s', async (_, matches, designation, marker, stored) => {
      window.localStorage.setItem(DESIGNATIONS_KEY, JSON.stringify({ '12345678': 'NS1 - 7' }));
      const ns1 = lookups(matches);
      const outcome = await readIntoCard(card(), [], { reading: complete }, true, async () => ({}), ns1);
      expect(ns1.bySymbol).toHaveBeenCalledWith('12345678');
      expect(outcome.card?.designation).toBe(designation);
      expect(outcome.card?.ns1Marker).toBe(marker);
      expect(storedDesignations()).toEqual(stored);
    });

    it('asks nothing of the library offline or when another card has the symbol', async () => {
      const ns1 = lookups([entry('NS1 - 12.5', 'R-12')]);
      await readIntoCard(card(), [], { reading: complete }, false, async () => ({}), ns1);
      await readIntoCard(card({ id: 'new' }), [card({ symbol: '12345678', designation: 'NS1 - 3' })], { reading: complete }, true, async () => ({}), ns1);
      expect(ns1.bySymbol).not.toHaveBeenCalled();
    });

    it('replaces a designation read from the text by the library’s single one, else keeps it cleaned', async () => {
      const ocr = async () => ({ designation: 'Relais NS1 - 12 : 5' });
      const found = await readIntoCard(card(), [], { reading: complete }, true, ocr, lookups([], [entry('NS1-12.5 (C)', 'R-12')]));
      expect(found.card).toMatchObject({ designation: 'NS1-12.5 (C)', ns1Marker: 'R-12' });
      expect(storedDesignations()).toEqual({ '12345678': 'NS1-12.5 (C)' });
      window.localStorage.clear();
      const kept = await readIntoCard(card(), [], { reading: complete }, true, ocr, lookups([], []));
      expect(kept.card?.designation).toBe('NS1 - 12.5');
      expect(kept.card?.ns1Marker).toBeUndefined();
      expect(storedDesignations()).toEqual({});
    });
  });

  it.each([
    [true, 'Rien de lisible : rapprochez-vous de l’étiquette, bien à plat et sans reflet.'],
    [false, 'Aucun code-barres lisible. Sans réseau, seuls les codes-barres se lisent : rapprochez-vous, ou saisissez à la main.'],
  ])('leaves the card alone when nothing is read (online %s)', async (online, report) => {
    const outcome = await readIntoCard(card(), [], { reading: labelFromCodes(['QR-inconnu']) }, online, async () => ({}));
    expect(outcome).toEqual({ card: null, report });
  });
});
