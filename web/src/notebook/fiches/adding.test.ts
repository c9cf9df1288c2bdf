import type { Fiche, Notebook } from '../model';
import { groupFiches, splitInstallations, unitFiches } from './adding';
import { reserveCitations } from './blocks';
import { entryByNumber, ficheFromEntry, readCatalogue, vtCatalogue } from './catalogue';
import { scrollStep } from './HScroll';
import { signatureLabel, tipPlace } from './PointingTip';

const notebook = (template: string, fiches: Fiche[] = []) => ({ kind: 'vt', template, fiches }) as unknown as Notebook;
const generic = () => ficheFromEntry(entryByNumber(vtCatalogue, 9)!, 'generic', '');

describe('the add dialog', () => {
  test('60 installations: three fiches bis of 28, 28 and 4 in a "marche" notebook, one fiche in an "ig" one', () => {
    const typed = Array.from({ length: 60 }, (_, index) => `S${index}`).join('\n');
    const market = groupFiches(generic(), 'Signaux', typed, { notebook: notebook('marche'), centre: ' Nord ', createdBy: 'u1' });
    expect(market.map((fiche) => [fiche.identification, fiche.installations?.length, fiche.centre, fiche.createdBy])).toEqual([
      ['Signaux (1/3)', 28, 'Nord', 'u1'],
      ['Signaux (2/3)', 28, 'Nord', 'u1'],
      ['Signaux (3/3)', 4, 'Nord', 'u1'],
    ]);
    const ig = groupFiches(generic(), '', typed, { notebook: notebook('ig'), centre: 'Nord', createdBy: 'u1' });
    expect(ig.map((fiche) => [fiche.identification, fiche.installations?.length, fiche.centre])).toEqual([['Cadres Jeumont', 60, undefined]]);
  });

  test('installations split at line breaks, semicolons and commas, blanks dropped', () => {
    expect(splitInstallations(' C 1 ;C 2,\n\n C 3 ,, ')).toEqual(['C 1', 'C 2', 'C 3']);
  });

  test('a linked fiche already held for the same equipment, in another case, is not made again', () => {
    const catalogue = readCatalogue({
      source: 'essai',
      fiches: [
        { number: 9, title: 'Cadres', speciality: 'SE', family: 'F', kind: 'type', sections: [{ title: 'S', operations: [{ label: 'Câbles (voir fiche 8)', value: false }] }] },
        { number: 8, title: 'Câbles', speciality: 'SE', family: 'F', kind: 'type', sections: [] },
      ],
    });
    const held = { ...ficheFromEntry(entryByNumber(catalogue, 8)!, 'unit', 'cdv 12'), kind: 'unit' as const };
    const context = { notebook: notebook('ig', [held]), centre: '', createdBy: 'u1' };
    const cadres = entryByNumber(catalogue, 9)!;
    expect(unitFiches(cadres, ' CdV 12 ', new Set([8]), context, catalogue).map((fiche) => fiche.template)).toEqual([9]);
    const made = unitFiches(cadres, 'CdV 14', new Set([8]), context, catalogue);
    expect(made.map((fiche) => [fiche.template, fiche.identification, fiche.createdBy])).toEqual([
      [9, 'CdV 14', 'u1'],
      [8, 'CdV 14', 'u1'],
    ]);
    expect(unitFiches(cadres, '', new Set(), context, catalogue).map((fiche) => [fiche.template, fiche.identification])).toEqual([[9, 'Cadres']]);
  });
});

describe('the views', () => {
  test('the signer line and the card place', () => {
    expect(signatureLabel({ signedBy: 'u1' })).toBe('Agent');
    expect(signatureLabel({})).toBe('');
    const box = { top: 20, bottom: 40, left: 1200, width: 40 } as DOMRect;
    expect(tipPlace(box, { width: 200, height: 60 }, 1280)).toEqual({ top: 50, left: 1072, below: true, arrow: 148 });
    expect(tipPlace({ ...box, top: 400, bottom: 420 } as DOMRect, { width: 200, height: 60 }, 1280).top).toBe(330);
    expect([scrollStep(600), scrollStep(300)]).toEqual([420, 240]);
  });

  test('a reserve cited in two installations of a group and in a unit fiche gives three citations', () => {
    const row = (label: string, value: string) => ({ id: label, label, cells: { a: value }, name: '', date: '', visa: '' });
    const fiches = [
      { kind: 'group', installations: [row('C 1', 'R4'), row('C 2', ' r4 '), row('C 3', 'R40')] },
      { kind: 'unit', identification: 'CdV 12', records: { a: { value: 'R4' }, b: { value: 'R4' } } },
    ] as unknown as Fiche[];
    expect(reserveCitations({ fiches }, 4)).toEqual(['Fiche 1 · C 1', 'Fiche 1 · C 2', 'Fiche 2 · CdV 12']);
  });
});
