import { describe, expect, it } from 'vitest';
import {
  admissibleInsulation,
  conductorCount,
  formatDecimal,
  formatKilometrePoint,
  matrixCellLabel,
  matrixCells,
  matrixMinima,
  matrixSize,
  moveItem,
  newCableSheet,
  defaultCableSettings,
  parseDecimal,
  parseKilometrePoint,
  parseReading,
  placeJunctions,
} from './cableModel';
import type { Segment } from '../api/cables';

describe('readings', () => {
  it.each([
    ['1 250,5', { value: 1250.5, over: false }],
    ['>2000', { value: 2000, over: true }],
    ['>2 000', { value: 2000, over: true }],
    [' 12 ', { value: 12, over: false }],
    ['', undefined],
    ['>', undefined],
    [' > ', undefined],
    ['1,2,3', undefined],
    ['abc', undefined],
    ['.5', undefined],
  ])('%j reads %j', (text, expected) => expect(parseReading(text)).toEqual(expected));

  it('takes the lowest wire and earth readings, over-range by value, unreadable cells skipped', () => {
    expect(matrixMinima({ '2-1': '120', 'T-1': '>2000', 'T-2': '85', '3-1': 'x' })).toEqual({ wires: 120, earth: 85 });
    expect(matrixMinima({})).toEqual({ wires: undefined, earth: undefined });
  });

  // The native check reads matrix cells its own way (every comma, spaces
  // only, ".5" accepted, at most 10⁹). On random texts both readers agree
  // wherever none of those differences is involved.
  const nativeReading = (typed: string) => {
    const text = [...typed.trim()].filter((c) => c !== ' ').map((c) => (c === ',' ? '.' : c)).join('');
    const over = text.startsWith('>');
    const rest = over ? text.slice(1) : text;
    if (!/^[0-9.]+$/.test(rest) || !/\d/.test(rest) || rest.split('.').length > 2) return undefined;
    const value = Number(rest);
    return Number.isFinite(value) && value <= 1e9 ? { value, over } : undefined;
  };
  it('agrees with the native reading of matrix cells outside their known differences', () => {
    const alphabet = ['1', '2', '0', '9', ',', '.', ' ', '>', 'a', '\t'];
    let seed = 76;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    for (let round = 0; round < 5000; round++) {
      const text = Array.from({ length: 1 + Math.floor(random() * 7) }, () => alphabet[Math.floor(random() * alphabet.length)]).join('');
      const inner = text.trim();
      const pointed = inner.replace(/\s/g, '').replace(/,/g, '.');
      const differs =
        (inner.match(/,/g)?.length ?? 0) > 1 || /[^\S ]/.test(inner) || (inner.includes('.') && inner.includes(',')) || /(^|[^\d])\.|\.($|[^\d])/.test(pointed);
      if (differs) continue;
      expect(parseReading(text), JSON.stringify(text)).toEqual(nativeReading(text));
    }
  });
});

describe('sizes and admissible insulation', () => {
  it.each([
    ['quarte', 4, 8, 16],
    ['paire', 7, 7, 14],
    ['conducteur', 12, 12, 12],
  ])('%s × %i: matrix %i, conductors %i', (kind, count, size, conductors) => {
    expect(matrixSize({ kind, count })).toBe(size);
    expect(conductorCount({ kind, count })).toBe(conductors);
  });

  it('divides the reference by the length in km', () => {
    expect(admissibleInsulation('neuf', 153)).toBeCloseTo(653.59, 2);
    expect(admissibleInsulation('en_service', 2000)).toBe(5);
    expect(admissibleInsulation('en_service', 500)).toBe(20);
    expect(admissibleInsulation('neuf', 0)).toBeUndefined();
    expect(admissibleInsulation('neuf', null)).toBeUndefined();
  });
});

describe('kilometre points and decimals', () => {
  it.each([
    [123.567, '123+567'],
    [12.5, '12+500'],
    [7, '7+000'],
    [12.9996, '13+000'],
    [0, '0+000'],
    [null, ''],
  ])('%j is shown %j', (km, text) => expect(formatKilometrePoint(km)).toBe(text));

  it.each([
    ['123+567', 123.567],
    ['12+5', 12.5],
    ['12+05', 12.05],
    ['123.5', 123.5],
    ['123,5', 123.5],
    ['  45+050 ', 45.05],
    ['', undefined],
    ['12+', undefined],
    ['12+3456', undefined],
    ['+500', undefined],
    ['PK12+500', undefined],
    ['-3', undefined],
    ['12 +500', undefined],
  ])('%j reads %j', (text, km) => expect(parseKilometrePoint(text)).toBe(km));

  it('reads and writes French decimals', () => {
    expect(parseDecimal('1 500,25')).toBe(1500.25);
    expect(parseDecimal('')).toBeUndefined();
    expect(parseDecimal('1,2,3')).toBeUndefined();
    expect(formatDecimal(1234.56)).toBe('1 234,6');
    expect(formatDecimal(3)).toBe('3');
    expect(formatDecimal(null)).toBe('');
  });
});

describe('matrix cells', () => {
  it('orders element cells row by row, then the earth row', () => {
    expect(matrixCells(3).map((cell) => cell.key)).toEqual(['2-1', '3-1', '3-2', 'T-1', 'T-2', 'T-3']);
    expect(matrixCells(1).map((cell) => cell.key)).toEqual(['T-1']);
    expect(matrixCells(8)).toHaveLength(36);
    expect(matrixCells(224)).toHaveLength(25_200);
  });
  it('labels cells', () => {
    expect(matrixCellLabel('T-2')).toBe('2/terre');
    expect(matrixCellLabel('3-1')).toBe('3/1');
  });
});

describe('junction boxes and moves', () => {
  const segments = (...lengths: (number | null)[]): Segment[] =>
    lengths.map((lengthM, index) => ({ id: `s${index}`, lot: '', manufacturer: '', lengthM, connection: '', added: false }));

  it('places one box per gap with kilometre points from the origin', () => {
    expect(placeJunctions({ pkKm: 100, segments: segments(250, 300, 200), junctions: [] }).map((box) => box.pkKm)).toEqual([100.25, 100.55]);
    expect(placeJunctions({ pkKm: 100, segments: segments(null, 300, 200), junctions: [] }).map((box) => box.pkKm)).toEqual([null, null]);
    const kept = { ...placeJunctions({ pkKm: 1, segments: segments(10, 10), junctions: [] })[0], id: 'kept', fitter: 'NOM', pkKm: 7 };
    const placed = placeJunctions({ pkKm: 100, segments: segments(250, 300, 200), junctions: [kept] });
    expect(placed[0]).toBe(kept);
    expect(placed[1].pkKm).toBe(100.55);
  });

  it('moves within bounds', () => {
    expect(moveItem(['a', 'b', 'c'], 0, -1)).toEqual(['a', 'b', 'c']);
    expect(moveItem(['a', 'b', 'c'], 0, 1)).toEqual(['b', 'a', 'c']);
    expect(moveItem(['a', 'b', 'c'], 2, 1)).toEqual(['a', 'b', 'c']);
  });
});

it('starts a sheet on a centre of a poste with the settings', () => {
  const settings = { ...defaultCableSettings(), schema: 'S1', originConnection: 'STI', destinationConnection: 'ES' };
  const sheet = newCableSheet(settings, { id: 'p', name: 'P10' }, { id: 'c', name: 'CE4' });
  expect(sheet).toMatchObject({ posteId: 'p', poste: 'P10', centreId: 'c', centre: 'CE4', state: 'neuf', schema: 'S1' });
  expect(sheet.origin).toEqual({ centre: 'CE4', connection: 'STI' });
  expect(sheet.destination).toEqual({ centre: '', connection: 'ES' });
  expect(newCableSheet(settings, undefined, { id: 'c', name: 'CE4' })).not.toHaveProperty('centreId');
});
