import { formatKilometrePoint, readKilometrePoint } from './kilometrePoint';

describe('readKilometrePoint', () => {
  it.each([
    ['26+657', 26657, 'exact'],
    ['PK 26+657', 26657, 'exact'],
    ['pk 12+345 KM', 12345, 'exact'],
    ['26,657 km', 26657, 'exact'],
    ['26,5', 26500, 'exact'],
    ['26.05', 26050, 'exact'],
    ['12', 12000, 'exact'],
    ['999999+999', 999999999, 'exact'],
    ['  ', null, 'absent'],
    ['PK', null, 'absent'],
    ['26+6O7', null, 'ambiguous'],
    ['I2+000', null, 'ambiguous'],
    ['1000000+000', null, 'invalid'],
    ['26+65', null, 'invalid'],
    ['26,6578', null, 'invalid'],
    ['12 + 345', null, 'invalid'],
    ['PKPK12', null, 'invalid'],
    ['26+657+1', null, 'invalid'],
  ])('%j reads as %j (%s)', (text, metres, state) => {
    expect(readKilometrePoint(text)).toEqual({ metres, state });
  });
});

describe('formatKilometrePoint', () => {
  it.each([
    [null, 'PK non établi'],
    [0, '0+000'],
    [50, '0+050'],
    [104000, '104+000'],
    [26657, '26+657'],
  ])('%j is written %j', (metres, text) => {
    expect(formatKilometrePoint(metres)).toBe(text);
  });

  it('writes what the reader reads back to the same value', () => {
    for (const metres of [0, 7, 999, 1000, 26657, 999999999]) expect(readKilometrePoint(formatKilometrePoint(metres))).toEqual({ metres, state: 'exact' });
  });
});
