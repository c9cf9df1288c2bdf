import {
  catalogueOf,
  controlCatalogue,
  EMPTY_PICK,
  entryByNumber,
  ficheFromEntry,
  genericLabel,
  isTranscribed,
  linkedEntries,
  NOT_TRANSCRIBED,
  pickerGroups,
  readCatalogue,
  shownNumber,
  surveyFiche,
  vtCatalogue,
  type Catalogue,
} from './catalogue';
import { blockHeads, blockMembers, dropPositions, ficheCode, insertionIndex, moveFiche, moveToPosition, nextReserveNumber, sortBlocksByCentre } from './blocks';
import type { Fiche, Notebook } from '../model';

// A test-only catalogue in the shipped format, for the rules that need checklists not transcribed yet.
const testCatalogue: Catalogue = readCatalogue({
  source: 'essai',
  fiches: [
    { number: 8, title: 'Câbles', speciality: 'SE', family: 'Câbles', kind: 'type', sections: [{ title: 'Pose', operations: [{ label: 'Pose', value: false }] }] },
    {
      number: 14,
      title: 'Châssis',
      speciality: 'SE',
      family: 'Châssis',
      kind: 'type',
      sections: [
        {
          title: 'Conformité',
          operations: ['Câblage (voir fiche 15)', 'Câbles voir fiche 8', 'Codeurs (Voir Fiche 21)', 'Relevé (voir fiche 39)', 'LEU voir fiche 55 et 56', 'SIAM voir fiche 56', 'Encore voir fiche 15'].map((label) => ({ label, value: false })),
        },
      ],
    },
    ...[15, 21, 55, 56].map((number) => ({ number, title: `F${number}`, speciality: 'SE', family: 'Divers', kind: 'type', sections: [] })),
  ],
});

describe('the shipped catalogues', () => {
  test('hold every entry by number and title, and the checklists given in full', () => {
    expect(vtCatalogue.fiches).toHaveLength(74);
    expect(controlCatalogue.fiches).toHaveLength(57);
    const transcribed = [...vtCatalogue.fiches, ...controlCatalogue.fiches].filter(isTranscribed).map((entry) => entry.number);
    expect(transcribed).toEqual([9, 39, 100, 200, 901, 39, 100, 200]);
    expect(catalogueOf({ kind: 'controles' })).toBe(controlCatalogue);
    expect(catalogueOf({ kind: 'vt' })).toBe(vtCatalogue);
  });

  test('shown numbers come from the control catalogue', () => {
    expect([901, 902, 903, 931, 9].map(shownNumber)).toEqual(['8.1', '8.2', '8.3', '13.1', '9']);
    expect(genericLabel(901)).toBe('FG (V8.1)');
  });

  test.each([
    ['not an object', 3],
    ['an unknown member', { source: 's', fiches: [{ number: 1, title: 't', kind: 'type', steps: [] }] }],
    ['a repeated number', { source: 's', fiches: [{ number: 1, title: 'a', kind: 'type' }, { number: 1, title: 'b', kind: 'type' }] }],
    ['a wrong speciality', { source: 's', fiches: [{ number: 1, title: 'a', kind: 'type', speciality: 'SX' }] }],
    ['an operation without flag', { source: 's', fiches: [{ number: 1, title: 'a', kind: 'type', sections: [{ title: 'x', operations: [{ label: 'y' }] }] }] }],
  ])('a replaced file with %s is refused whole', (_case, data) => {
    expect(() => readCatalogue(data)).toThrow();
  });
});

describe('drawing fiches', () => {
  test('an untranscribed entry is refused in French instead of giving an empty checklist', () => {
    expect(() => ficheFromEntry(entryByNumber(vtCatalogue, 14)!, 'unit', 'CH 1')).toThrow(NOT_TRANSCRIBED);
  });

  test('entry 9 gives its two measures, fresh identifiers on every draw', () => {
    const entry = entryByNumber(vtCatalogue, 9)!;
    const [one, two] = [ficheFromEntry(entry, 'unit', 'CdV 12'), ficheFromEntry(entry, 'unit', 'CdV 12')];
    const flags = one.sections.flatMap((section) => section.operations.map((operation) => operation.value));
    expect(flags).toEqual([true, true, false, false, false, false, false, false, false]);
    const ids = [one, two].flatMap((fiche) => [fiche.id, ...fiche.sections.flatMap((section) => section.operations.map((operation) => operation.id))]);
    expect(new Set(ids).size).toBe(ids.length);
    expect(one.sections.flatMap((section) => section.operations).every((operation) => operation.applicable && operation.tolerance === '' && !operation.added)).toBe(true);
    expect(one).toMatchObject({ kind: 'unit', template: 9, templateTitle: 'Cadres Jeumont', identification: 'CdV 12', genericId: null });
  });

  test('the blank fiche has eight sections, seven empty; a generic of 901 is FG (V8.1)', () => {
    const blank = ficheFromEntry(entryByNumber(vtCatalogue, 200)!, 'unit', 'x');
    expect(blank.sections).toHaveLength(8);
    expect(blank.sections.filter((section) => section.operations.length === 0)).toHaveLength(7);
    const generic = ficheFromEntry(entryByNumber(controlCatalogue, 901)!, 'generic', 'ignored');
    expect(generic).toMatchObject({ identification: 'FG (V8.1)', template: 901, kind: 'generic' });
  });

  test('a survey of another family carries it in its title', () => {
    expect(surveyFiche('Poste', 'removed', 'DDI')).toMatchObject({ templateTitle: 'Relevé du matériel de signalisation · DDI', template: 39, materialKind: 'removed' });
    expect(surveyFiche('Poste').templateTitle).toBe('Relevé du matériel de signalisation');
  });

  test('linked entries follow the citations in order, 39 ignored, repeats skipped', () => {
    expect(linkedEntries(entryByNumber(testCatalogue, 14)!, testCatalogue).map((entry) => entry.number)).toEqual([15, 8, 21, 55, 56]);
    expect(linkedEntries(entryByNumber(vtCatalogue, 9)!, vtCatalogue).map((entry) => entry.number)).toEqual([8]);
  });
});

describe('the picker', () => {
  const numbers = (groups: ReturnType<typeof pickerGroups>) => groups.flatMap((group) => group.entries.map((entry) => entry.number));

  test('offers the type and local entries, never 39 or 100', () => {
    expect(numbers(pickerGroups(vtCatalogue, new Set(), 'all', ''))).toHaveLength(72);
    expect(numbers(pickerGroups(controlCatalogue, new Set(), 'all', ''))).toHaveLength(55);
  });

  test('specialities, search by shown number and exclusions', () => {
    expect(numbers(pickerGroups(vtCatalogue, new Set(), 'SE', ''))).toEqual([9]);
    expect(pickerGroups(controlCatalogue, new Set(), 'SM', '')).toEqual([]);
    expect(EMPTY_PICK).toContain('fiche 200');
    expect(numbers(pickerGroups(controlCatalogue, new Set(), 'all', '8.1'))).toEqual([901]);
    expect(numbers(pickerGroups(vtCatalogue, new Set(), 'all', 'aiguille'))).toEqual([1, 47, 106]);
    expect(numbers(pickerGroups(vtCatalogue, new Set([9]), 'all', 'cadres'))).toEqual([]);
    const groups = pickerGroups(vtCatalogue, new Set(), 'all', '');
    expect(groups.map((group) => group.family)).toEqual(['Circuits de voie', 'Fiches locales', null]);
  });
});

describe('blocks of the directory', () => {
  const fiche = (id: string, kind: Fiche['kind'], template: number, identification: string, labels: string[] = [], centre = ''): Fiche => ({
    id,
    kind,
    template,
    templateTitle: '',
    identification,
    centre,
    sections: [{ title: 's', operations: labels.map((label, index) => ({ id: `${id}${index}`, label, value: false, applicable: true, tolerance: '', added: false })) }],
  });

  test('a cited fiche or a survey with the same equipment joins the head', () => {
    const fiches = [fiche('a', 'unit', 14, 'CH 1', ['voir fiche 12']), fiche('b', 'unit', 12, ' ch 1 '), fiche('c', 'releve', 39, 'CH 1'), fiche('d', 'unit', 12, 'CH 2')];
    expect(blockHeads(fiches)).toEqual([null, 0, 0, null]);
    expect(insertionIndex(fiches, 'b')).toBe(3);
    expect(moveFiche(fiches, 0, 1)?.map((f) => f.id)).toEqual(['d', 'a', 'b', 'c']);
    expect(moveFiche(fiches, 2, 1)).toBeNull();
    expect(moveFiche(fiches, 2, -1)?.map((f) => f.id)).toEqual(['a', 'c', 'b', 'd']);
  });

  describe('placing at a chosen position', () => {
    // Two blocks, a (with b and c) and d (with e), then f alone.
    const fiches = [
      fiche('a', 'unit', 14, 'CH 1', ['voir fiche 12']),
      fiche('b', 'unit', 12, 'CH 1'),
      fiche('c', 'releve', 39, 'CH 1'),
      fiche('d', 'unit', 9, 'CH 2'),
      fiche('e', 'releve', 39, 'CH 2'),
      fiche('f', 'unit', 9, 'CH 3'),
    ];
    const ids = (list: Fiche[] | null) => list?.map((f) => f.id).join('') ?? null;

    test('a block’s members, and where a member or a head may go', () => {
      expect(blockMembers(fiches, 0).map((f) => f.id)).toEqual(['b', 'c']);
      expect(blockMembers(fiches, 5)).toEqual([]);
      expect(dropPositions(fiches, 1)).toEqual([1, 2, 3]);
      expect(dropPositions(fiches, 4)).toEqual([4, 5]);
      expect(dropPositions(fiches, 3)).toEqual([0, 3, 5, 6]);
      expect(dropPositions(fiches, 6)).toEqual([]);
      expect(dropPositions(fiches, -1)).toEqual([]);
    });

    test.each([
      { index: 1, position: 3, placed: 'acbdef' },
      { index: 2, position: 1, placed: 'acbdef' },
      { index: 0, position: 6, placed: 'defabc' },
      { index: 0, position: 5, placed: 'deabcf' },
      { index: 5, position: 0, placed: 'fabcde' },
      { index: 3, position: 0, placed: 'deabcf' },
      // A member outside its block, a position inside or at an edge of the moved part, a position that is no block start.
      { index: 1, position: 4, placed: null },
      { index: 1, position: 1, placed: null },
      { index: 1, position: 2, placed: null },
      { index: 0, position: 0, placed: null },
      { index: 0, position: 3, placed: null },
      { index: 3, position: 4, placed: null },
      { index: 9, position: 0, placed: null },
    ])('fiche $index at position $position gives $placed', ({ index, position, placed }) => {
      expect(ids(moveToPosition(fiches, index, position))).toBe(placed);
    });

    test('a move that would attach a fiche to another head is refused', () => {
      // h (CH 1, template 12) would join a's block if it went just after b.
      const loose = [fiches[0], fiches[1], fiche('g', 'unit', 9, 'CH 9'), fiche('h', 'unit', 12, 'CH 1')];
      expect(ids(moveToPosition(loose, 3, 2))).toBeNull();
      expect(ids(moveToPosition(loose, 3, 0))).toBe('habg');
    });
  });

  test('ordering by centre keeps blocks whole, centres in order of appearance, none last', () => {
    const fiches = [fiche('a', 'unit', 9, 'x', [], ''), fiche('b', 'unit', 9, 'y', [], 'Nord'), fiche('c', 'unit', 9, 'z', [], 'Sud'), fiche('d', 'unit', 9, 'w', [], ' nord ')];
    expect(sortBlocksByCentre(fiches)?.map((f) => f.id)).toEqual(['b', 'd', 'c', 'a']);
  });

  test('codes and reserve numbers', () => {
    const notebook = { kind: 'controles', template: 'ig', generics: [fiche('g', 'generic', 903, 'FG')], reserves: [1, 2, 5].map((number) => ({ number })) } as unknown as Notebook;
    expect(ficheCode({ ...fiche('h', 'group', 100, 'x'), genericId: 'g' }, notebook)).toBe('K8.3bis');
    expect(ficheCode({ ...fiche('h', 'group', 100, 'x'), genericId: 'none' }, notebook)).toBe('K?bis');
    expect(nextReserveNumber(notebook)).toBe(6);
    expect(nextReserveNumber({ reserves: [] })).toBe(1);
  });
});
