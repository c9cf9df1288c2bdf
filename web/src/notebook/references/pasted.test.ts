import { describe, expect, it } from 'vitest';
import { findFooter, footerCode, normaliseIndex, parseE00Lines, parsePastedRows, parseSlashDate, pastedDate } from './pasted';

describe('pasted rows and dates', () => {
  it('reads the cells of the lines with content', () => {
    expect(parsePastedRows('a\tb \t c\r\n\t \n\nd\te')).toEqual([
      ['a', 'b', 'c'],
      ['d', 'e'],
    ]);
  });
  it.each([
    ['5/3/24', '2024-03-05'],
    ['05.03.2024', '2024-03-05'],
    ['2024-03-05', '2024-03-05'],
    ['29/02/2024', '2024-02-29'],
    // Not calendar dates: empty, so that the notebook check never refuses the autosave.
    ['31/02/2025', ''],
    ['2025-02-31', ''],
    ['2024/03/05', ''],
    ['mars 2024', ''],
  ])('%s gives "%s"', (text, date) => expect(pastedDate(text)).toBe(date));
});

describe('the E00 import parsers', () => {
  it('keeps the directory lines with a folio, each folio once', () => {
    expect(
      parseE00Lines([
        { numero: ' V23.33.226.026   e02 ', designation: ' Plan de voies ' },
        { numero: 'V23.33.226.026 E02', designation: 'Doublon' },
        { numero: 'V23.33.226.026 E12-1', designation: 'Suite' },
        { numero: 'V23.33.226 E03', designation: 'Sans numéro complet' },
        'texte',
      ]),
    ).toEqual([
      { designation: 'Plan de voies', document: 'V23.33.226.026 E02', folio: 'E02' },
      { designation: 'Suite', document: 'V23.33.226.026 E12-1', folio: 'E12-1' },
    ]);
    expect(parseE00Lines({ lines: [] })).toEqual([]);
  });
  it('matches footers to folios', () => {
    expect(footerCode('E 00002-BORD')).toBe('E00002');
    expect(footerCode('E00002')).toBe('');
    const footer = (code: string) => ({ page: 3, code, date: '15/03/2024' });
    expect(findFooter('E02', [footer('E00003-BORD'), footer('E00002-BORD')])?.code).toBe('E00002-BORD');
    for (const code of ['E00012-1-BORD', 'E00121BORD', 'E000121-BORD', 'E12-1-BORD']) expect(findFooter('E12-1', [footer(code)])).toBeDefined();
    expect(findFooter('e02', [footer('E00002-BORD')])).toBeUndefined();
  });
  it('reads footer dates and indexes', () => {
    expect(parseSlashDate('Le 15/13/2024')).toBe('');
    expect(parseSlashDate('édité le 29/02/2024 à Lyon')).toBe('2024-02-29');
    expect(normaliseIndex(' 007 ')).toBe('7');
    expect(normaliseIndex(' B ')).toBe('B');
  });
});
