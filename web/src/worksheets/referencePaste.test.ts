import { describe, expect, it } from 'vitest';
import { EMPTY_REFERENCE, type Reference } from './model';
import { mergePasted, parsePaste, PASTE_MAX_CELL, PASTE_MAX_CHARS, PASTE_MAX_LINES, shownAt } from './referencePaste';

const lines = (...rows: string[][]) => rows.map((cells) => cells.join('\t')).join('\n');

describe('parsePaste', () => {
  it('reads a header over a sub-header, empty header cells continuing the quantity before', () => {
    const result = parsePaste(lines(['Zone', 'UEM', '', 'Uve'], ['', 'MIN', 'MAX', 'MIN'], ['z7603', '1,5', '2.5', '3']), 'cdv');
    expect(result.rows).toEqual([{ zone: 'z7603', fields: {}, plages: { uem: { min: '1,5', max: '2,5' }, uve: { min: '3' } } }]);
  });

  it.each([
    ['header fields', lines(['CDV', 'Voie', 'Fréquence', 'LF émission', 'LF réception', 'PK début', 'PK fin', 'Icc', 'Icc max']), ['7603', '1 bis', '2300 Hz', 'Z0.R0.7/8', 'Z0.R0.1/2', '20,856', '19,437', '0,4', '9'], {
      zone: '7603',
      fields: { voie: '1 bis', frequence: '2300 Hz', lfEmission: 'Z0.R0.7/8', lfReception: 'Z0.R0.1/2', pkDebut: '20,856', pkFin: '19,437' },
      plages: { icc: { min: '0,4' } },
    }],
    ['min and max columns after a quantity', lines(['Nom', 'N° message', 'UA=', 'max']), ['BSP.NF7603', '11', '12', 'x'], { zone: 'BSP.NF7603', fields: { message: '11' }, plages: { uadc: { min: '12' } } }],
  ])('%s', (_case, header, cells, row) => {
    expect(parsePaste(`${header}\n${cells.join('\t')}`, header.startsWith('CDV') ? 'cdv' : 'bsp').rows).toEqual([row]);
  });

  it('reads lines without header as name and bounds, or in the full column order', () => {
    const result = parsePaste(lines(['7603', '1', '2', '3', '4'], ['7605', 'SEI 13', '2', '2300', 'E', 'R', '20', '19', '1', '2'], ['0', '1'], ['', '5']), 'cdv');
    expect(result.rows).toEqual([
      { zone: '7603', fields: {}, plages: { uem: { min: '1', max: '2' }, uve: { min: '3', max: '4' } } },
      { zone: '7605', fields: { poste: 'SEI 13', voie: '2', frequence: '2300', lfEmission: 'E', lfReception: 'R', pkDebut: '20', pkFin: '19' }, plages: { uem: { min: '1', max: '2' } } },
    ]);
  });

  it.each([
    ['nothing', ' \n\t\n', 'Rien à coller.'],
    ['a header without name', 'Uve\tUvr\n1\t2', 'Colonne « Zone » introuvable dans l’en-tête collé.'],
    ['only names 0', '0\t1\n0\t2', 'Aucune ligne reconnue (première colonne : zone).'],
    ['too long a text', 'x'.repeat(PASTE_MAX_CHARS + 1), `Texte collé trop volumineux : au plus 921 600 caractères à la fois.`],
    ['too many lines', '1\n'.repeat(PASTE_MAX_LINES + 1), 'Trop de lignes collées : au plus 20 000 à la fois.'],
  ])('refuses %s', (_case, text, error) => {
    expect(parsePaste(text, 'cdv').error?.replace(/\u202F/g, ' ')).toBe(error);
  });
});

describe('mergePasted', () => {
  const reference: Reference = {
    ...EMPTY_REFERENCE,
    cdvs: [
      { id: 'a', zone: '7603', poste: 'SEI 13', voie: '1', frequence: '2300', plages: { uem: { min: '1', max: '2' } } },
      { id: 'b', zone: '7603', poste: 'PRS 2', voie: '4', plages: {} },
    ],
  };

  it('completes the row of the place, adds the others, and leaves other installations alone', () => {
    const pasted = parsePaste(lines(['Zone', 'UEM max', 'Fréquence', 'Poste'], ['z7603', '3', '', 'ailleurs'], ['7604', '4', '1700', '']), 'cdv').rows!;
    const merged = mergePasted(reference, 'cdv', pasted, { poste: 'sei13', centre: '' }, () => 'new');
    expect(merged.reference.cdvs).toEqual([
      { id: 'a', zone: '7603', poste: 'SEI 13', voie: '1', frequence: '2300', plages: { uem: { min: '1', max: '3' } } },
      reference.cdvs[1],
      { id: 'new', zone: '7604', poste: 'sei13', centre: '', voie: '1', frequence: '1700', plages: { uem: { max: '4' } } },
    ]);
    expect(merged.notice).toBe('1 CDV ajouté(s), 1 complété(s) sur sei13 — vérifiez puis enregistrez.');
    expect(shownAt(merged.reference.cdvs, { poste: 'PRS 2', centre: '' })).toEqual([reference.cdvs[1]]);
  });
});

// Property run of the parser over random spreadsheet-like texts: it never
// throws, answers rows or a French error, and keeps every cell bounded.
describe('fuzz_reference_paste', () => {
  const pieces = ['Zone', 'UEM', 'min', 'MAX', 'Icc', 'PK fin', 'LF réc', 'BSP', 'z12', '0', '1,5', '-3.2', 'é', ' ', '\t', '\n', '\r\n', 'x'.repeat(300), '', 'Nom', 'UA~'];
  let seed = 84;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  it('holds for 2,000 random pastes in each family', () => {
    for (const family of ['cdv', 'bsp', 'dcv'] as const)
      for (let run = 0; run < 2000; run += 1) {
        const text = Array.from({ length: Math.floor(next() * 40) }, () => pieces[Math.floor(next() * pieces.length)]).join(next() < 0.5 ? '\t' : '');
        const result = parsePaste(text, family);
        if (result.error !== undefined) expect(result.error).toMatch(/^[A-ZÀ-Ý]/);
        else
          for (const row of result.rows) {
            expect(row.zone).not.toBe('');
            expect(row.zone.length).toBeLessThanOrEqual(PASTE_MAX_CELL);
            for (const range of Object.values(row.plages)) for (const bound of Object.values(range)) expect(bound).toMatch(/^-?\d+(,\d*)?$/);
          }
      }
  });
});
