import { describe, expect, it } from 'vitest';
import { counted, decimalComma, formatByteSize, plural, truncateUtf8 } from './text';

describe('truncateUtf8', () => {
  it.each([
    ['élan', 2, 'é'],
    ['élan', 1, ''],
    ['élan', 3, 'él'],
    ['élan', 100, 'élan'],
    ['abc', 0, ''],
    ['a😀b', 4, 'a'],
    ['a😀b', 5, 'a😀'],
    ['€uro', 3, '€'],
    ['€uro', 2, ''],
  ])('cuts %j to %d bytes as %j', (text, bytes, expected) => {
    expect(truncateUtf8(text, bytes)).toBe(expected);
    expect(new TextEncoder().encode(expected).length).toBeLessThanOrEqual(bytes);
  });
});

describe('formatByteSize', () => {
  it.each([
    [0, '1 Ko'],
    [400, '1 Ko'],
    [1536, '2 Ko'],
    [1_048_575, '1024 Ko'],
    [1_048_576, '1 Mo'],
    [5.4 * 1_048_576, '5 Mo'],
    [1_073_741_823, '1024 Mo'],
    [1_073_741_824, '1 Go'],
    [2.5 * 1_073_741_824, '2,5 Go'],
    [2.46 * 1_073_741_824, '2,5 Go'],
    [12.04 * 1_073_741_824, '12 Go'],
  ])('writes %d bytes as %j', (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });
});

describe('plural', () => {
  it.each<[number, string, string | undefined, string]>([
    [0, 'fiche', undefined, '0 fiche'],
    [1, 'guide', undefined, '1 guide'],
    [2, 'poste', undefined, '2 postes'],
    [1, 'document généré', 'documents générés', '1 document généré'],
    [12, 'document généré', 'documents générés', '12 documents générés'],
    [0, 'source de plans', 'sources de plans', '0 source de plans'],
  ])('%d with %j reads %j', (count, singular, pluralForm, text) => {
    expect(counted(count, singular, pluralForm)).toBe(text);
    expect(plural(count, singular, pluralForm)).toBe(text.slice(String(count).length + 1));
  });
});

describe('decimalComma', () => {
  it.each([
    ['2.28', '2,28'],
    ['54.6 V', '54,6 V'],
    ['2,26', '2,26'],
    ['-0.5', '-0,5'],
    ['12', '12'],
    ['fin.', 'fin.'],
    ['3. 4', '3. 4'],
    ['1.2 / 3.45', '1,2 / 3,45'],
  ])('writes %j as %j', (typed, printed) => {
    expect(decimalComma(typed)).toBe(printed);
  });
});
