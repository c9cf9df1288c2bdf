import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { newMaterialRow, type MaterialRow, type Ns1Match } from '../material/rows';
import {
  boundedField,
  cameraHelp,
  cartonDate,
  classifyCode,
  designationKey,
  labelFromCodes,
  labelFromOcr,
  mergeLabels,
  ns1DesignationFix,
  parseMainCode,
  plateDate,
  symbolCode,
  trackHits,
  type CodeHit,
  type LabelReading,
} from './labelParsers';
import { acceptReading, DUPLICATE_CODE, expectedEntry, mismatchReserve, OTHER_LABEL, RECEIVED, rowAfter, rowChecks, startingRow, supportOf } from './scanRules';

describe('relay barcode', () => {
  it.each([
    ['12345678 ABCD X12345', { symbol: '12345678', maker: 'ABCD', seriesLetter: 'X', seriesNumber: '12345' }],
    ['12345678ABCDX12345', { symbol: '12345678', maker: 'ABCD', seriesLetter: 'X', seriesNumber: '12345' }],
    ['12345678 AB X012345', { symbol: '12345678', maker: 'AB', seriesLetter: 'X', seriesNumber: '12345' }],
    [' 87654321 abc xy 123456 ', { symbol: '87654321', maker: 'ABC', seriesLetter: 'XY', seriesNumber: '123456' }],
    ['12345678 ABC X123', null],
    ['12345678 ABCDE X12345', null],
    ['1234567 ABCD X12345', null],
    ['12345678AB X12345', null],
  ])('%j', (text, expected) => expect(parseMainCode(text)).toEqual(expected));

  it('reads a symbol written with dots and spaces, nothing else', () => {
    expect(symbolCode(' 1.234 5678 ')).toBe('12345678');
    expect(symbolCode('1234567')).toBe('');
    expect(symbolCode('1234-5678')).toBe('');
  });
});

describe('dates', () => {
  it.each([
    ['300424', '2024-04-30'],
    ['310424', null],
    ['290223', null],
    ['290224', '2024-02-29'],
    [' 010125 ', '2025-01-01'],
    ['3004241', null],
  ])('carton %j', (text, expected) => expect(cartonDate(text)).toBe(expected));

  it.each([
    ['Fabriqué 03/2019', '2019-03-01'],
    ['date 5.7.19', '2019-07-05'],
    ['15-11-2021 lot 4', '2021-11-15'],
    ['31/02/2019', null],
    ['13/2019', null],
    ['sans date', null],
  ])('plate %j', (text, expected) => expect(plateDate(text)).toBe(expected));
});

describe('readings from codes and OCR', () => {
  it('takes the relay code and the carton date, each text once, trimmed', () => {
    expect(labelFromCodes([' 12345678 ABCD X12345 ', 'QR-inconnu', '300424', '12345678 ABCD X12345'])).toEqual({
      symbol: '12345678',
      maker: 'ABCD',
      seriesLetter: 'X',
      seriesNumber: '12345',
      manufactured: '2024-04-30',
      source: 'carton',
      raw: ['12345678 ABCD X12345', '300424'],
    });
  });

  it('reads the plate fields of the label kind, each only when a text', () => {
    const reading = labelFromOcr({
      codeBarres: 'illisible',
      symbole: '1.234.5678',
      constructeur: 'ansa',
      numeroSerie: 'b 012345',
      dateFabrication: '04/2020',
      designation: 'Relais  NS1 - 12.5 Ω',
      pages: [{ markdown: 'ignoré' }],
    });
    expect(reading).toEqual({
      symbol: '12345678',
      maker: 'ANSA',
      seriesLetter: 'B',
      seriesNumber: '12345',
      manufactured: '2020-04-01',
      designation: 'NS1 - 12.5 Ω',
      raw: ['OCR : illisible · 1.234.5678 · b 012345 · 04/2020'],
    });
    expect(labelFromOcr({ symbole: 12345678, constructeur: 'TOOLONG', codeBarres: '87654321 ABCD Z22222' })).toMatchObject({ symbol: '87654321', maker: 'ABCD' });
    expect(labelFromOcr(undefined)).toEqual({ raw: [] });
    expect(labelFromOcr(['codeBarres'])).toEqual({ raw: [] });
  });

  it('cuts outside texts to the field bound: 300 bytes, no NUL, whole characters', () => {
    const long = labelFromOcr({ designation: `a\0${'é'.repeat(400)}` });
    expect(new TextEncoder().encode(long.designation).length).toBeLessThanOrEqual(300);
    expect(long.designation).toMatch(/^aé+$/);
    expect(boundedField('😀'.repeat(100), 280)).toBe('😀'.repeat(75));
  });

  it('merges with the first reading winning', () => {
    const first: LabelReading = { symbol: '11111111', maker: '', raw: ['a'] };
    const second: LabelReading = { symbol: '22222222', maker: 'ABCD', manufactured: '2024-01-01', raw: ['b'] };
    expect(mergeLabels(first, second)).toEqual({ symbol: '11111111', maker: 'ABCD', manufactured: '2024-01-01', raw: ['a', 'b'] });
  });

  it('keys and fixes designations', () => {
    expect(designationKey('Relais NS1-12 . 5')).toBe('NS1125');
    expect(designationKey('RELAISNS1')).toBe('RELAISNS1');
    expect(ns1DesignationFix('N.S.1 - Relais - 12 : 5, 3')).toBe('N.S.1 - Relais - 12.5.3');
    expect(ns1DesignationFix('Transfo 12 5')).toBe('Transfo 12 5');
  });

  it('classifies codes for the overlay', () => {
    expect(classifyCode('12345678 ABCD X12345')).toEqual({ kind: 'main', title: 'Symbole 12345678 · ABCD · X 12345' });
    expect(classifyCode('300424')).toEqual({ kind: 'date', title: 'Date 30/04/2024' });
    expect(classifyCode('x'.repeat(30))).toEqual({ kind: 'other', title: `${'x'.repeat(24)}…` });
  });
});

describe('tracking of codes between frames', () => {
  const hit = (text: string): CodeHit => ({ text, points: [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }] });
  it('counts streaks, keeps a lost code under 1.2 s, then drops it', () => {
    let tracked = trackHits([], [hit('300424'), hit('300424')], 0);
    expect(tracked.map((code) => [code.text, code.streak])).toEqual([['300424', 1]]);
    tracked = trackHits(tracked, [hit('300424')], 450);
    expect(tracked[0]).toMatchObject({ streak: 2, kind: 'date', seen: 450 });
    tracked = trackHits(tracked, [], 1649);
    expect(tracked[0]).toMatchObject({ streak: 0, seen: 450 });
    expect(trackHits(tracked, [], 1650)).toEqual([]);
    expect(trackHits(tracked, [hit('300424')], 1600)[0].streak).toBe(1);
  });
});

const row = (id: string, patch: Partial<MaterialRow> = {}): MaterialRow => ({ ...newMaterialRow(), id, ...patch });
const match = (marker: string, symbol: string, designation = 'NS1 - 12'): Ns1Match => ({ marker, family: 'Relais', label: 'Relais', designation, symbol, symbolNote: '' });

describe('the dialog’s rules', () => {
  const relay = labelFromCodes(['12345678 ABCD X12345']);
  it('accepts, refuses another label and ignores a code already read', () => {
    const first = acceptReading({ raw: [] }, relay);
    expect(first).toMatchObject({ status: RECEIVED, accepted: true });
    expect(acceptReading(first.reading, labelFromCodes(['87654321 ABCD X12345']))).toMatchObject({ status: OTHER_LABEL, accepted: false, reading: first.reading });
    expect(acceptReading(first.reading, relay)).toMatchObject({ status: DUPLICATE_CODE, accepted: false });
    const dated = acceptReading(first.reading, labelFromCodes(['300424']));
    expect(dated).toMatchObject({ status: RECEIVED, accepted: true });
    expect(dated.reading).toMatchObject({ symbol: '12345678', manufactured: '2024-04-30', raw: ['12345678 ABCD X12345', '300424'] });
    expect(acceptReading(dated.reading, { raw: ['OCR : '] })).toMatchObject({ status: null, accepted: false });
  });

  it('chooses the support: by hand, else carton for a six-digit text, else relais', () => {
    const withCarton: LabelReading = { symbol: '12345678', raw: ['12345678 ABCD X12345', '300424'] };
    expect(supportOf(withCarton, null)).toBe('carton');
    expect(supportOf(withCarton, 'relais')).toBe('relais');
    expect(supportOf(relay, null)).toBe('relais');
  });

  it('targets rows and checks the reading against the target', () => {
    const rows = [
      row('a', { scan: 'lu', function: 'KA', seriesLetter: 'X', seriesNumber: '12345', symbol: '12345678' }),
      row('b', { function: 'KB', ns1Marker: '12', designation: 'NS1 - 12' }),
      row('c', { function: 'KC', symbol: '12345678' }),
      row('d', { function: 'KD', ns1Marker: '40' }),
    ];
    expect(startingRow(rows, 'next')).toBe('b');
    expect(startingRow(rows, 'zz')).toBeNull();
    expect(rowAfter(rows, 'b')).toBe('c');
    const entries = new Map([
      ['12', match('12', '11112222')],
      ['40', match('40', '12345678')],
    ]);
    const entry = expectedEntry(rows[1], entries, [match('99', '12345678')]);
    expect(entry?.marker).toBe('12');
    expect(expectedEntry(rows[2], entries, [match('99', '12345678')])?.marker).toBe('99');
    expect(expectedEntry(rows[2], entries, [match('98', '1'), match('99', '2')])).toBeUndefined();
    const checks = rowChecks({ ...relay, designation: 'Relais NS1-13' }, rows[1], rows, entry, entries);
    expect(checks).toMatchObject({ expectedSymbol: '11112222', symbolMismatch: true, designationMismatch: true });
    expect(checks.duplicate?.id).toBe('a');
    expect(checks.candidates.map((candidate) => candidate.id)).toEqual(['c', 'd']);
    expect(rowChecks({ ...relay, designation: 'relais ns1 - 12' }, rows[1], rows, undefined, entries)).toMatchObject({ symbolMismatch: false, designationMismatch: false });
    expect(mismatchReserve(rows[1], '12345678', '11112222')).toBe('Relevé matériel KB : symbole lu 12345678 ≠ symbole attendu 11112222');
    expect(mismatchReserve(row('e', { ns1Marker: '7' }), '1', '2')).toBe('Relevé matériel 7 : symbole lu 1 ≠ symbole attendu 2');
  });
});

describe('camera help', () => {
  it('speaks of each system in its own terms', () => {
    expect(cameraHelp('MacIntel', '')).toMatch(/^iPhone comme caméra \(Continuity Camera\)/);
    expect(cameraHelp('Win32', '')).toMatch(/^Windows 11 : /);
    expect(cameraHelp('Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64)')).toMatch(/^Linux \(GNOME\) : autorisez la caméra dans Paramètres › Confidentialité › Caméra/);
  });
});

describe('the beep asset', () => {
  it('is 0.2 s of mono 16-bit PCM at 48 kHz: 0.1 s of silence, then 0.1 s of a near full-scale 857 Hz square wave', () => {
    const file = readFileSync(join(process.cwd(), 'public/audio/scan-bip.wav'));
    expect(file.toString('ascii', 0, 4) + file.toString('ascii', 8, 16)).toBe('RIFFWAVEfmt ');
    expect([file.readUInt16LE(20), file.readUInt16LE(22), file.readUInt32LE(24), file.readUInt16LE(34)]).toEqual([1, 1, 48000, 16]);
    const samples = new Int16Array(file.buffer.slice(file.byteOffset + 44, file.byteOffset + 44 + file.readUInt32LE(40)));
    expect(samples.length).toBe(9600);
    expect(samples.slice(0, 4800).every((sample) => sample === 0)).toBe(true);
    const tone = samples.slice(4800);
    expect(tone.every((sample) => Math.abs(sample) > 0.95 * 32767)).toBe(true);
    const rises = tone.filter((sample, i) => i > 0 && sample > 0 && tone[i - 1] < 0).length + 1;
    expect(Math.abs(rises / 0.1 - 857)).toBeLessThan(12);
  });
});

// Property run over random scanner and OCR texts: the parsers never throw,
// and whatever they keep is well formed and within the row's bounds.
describe('fuzz_label_parsers', () => {
  const pieces = ['12345678', '1234567', ' ', '\t', 'ABCD', 'ab', 'X', '012345', '12345', '300424', '310424', '/', '.', '-', '03', '2019', 'é', '\0', '😀', 'RELAIS ', 'x'.repeat(400)];
  let seed = 66;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const text = () => Array.from({ length: Math.floor(next() * 12) }, () => pieces[Math.floor(next() * pieces.length)]).join(next() < 0.5 ? ' ' : '');
  const bytes = (value: string) => new TextEncoder().encode(value).length;
  it('holds for 3,000 random inputs', () => {
    for (let run = 0; run < 3000; run += 1) {
      const codes = labelFromCodes([text(), text()]);
      const ocr = labelFromOcr({ codeBarres: text(), symbole: text(), constructeur: text(), numeroSerie: text(), dateFabrication: text(), designation: text() });
      for (const reading of [codes, ocr, mergeLabels(codes, ocr)]) {
        if (reading.symbol !== undefined) expect(reading.symbol).toMatch(/^\d{8}$/);
        if (reading.maker !== undefined) expect(reading.maker).toMatch(/^[A-Z]{2,4}$/);
        if (reading.seriesNumber !== undefined) expect(reading.seriesNumber).toMatch(/^\d{4,6}$/);
        if (reading.manufactured !== undefined) expect(reading.manufactured).toMatch(/^\d{4}-\d{2}-\d{2}$/);
        for (const kept of [reading.designation ?? '', ...reading.raw]) {
          expect(bytes(kept)).toBeLessThanOrEqual(300);
          expect(kept).not.toContain('\0');
        }
      }
      expect(classifyCode(text()).title.length).toBeLessThanOrEqual(400);
    }
  });
});
