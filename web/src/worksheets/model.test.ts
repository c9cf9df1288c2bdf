import { describe, expect, it } from 'vitest';
import {
  CENTRE_KEY,
  CENTRE_ZONE,
  cdvZone,
  changedRanges,
  deviation,
  equipmentTitle,
  expectedValues,
  jointsOf,
  namelessRow,
  newSheet,
  normaliseNumber,
  pdfFileName,
  rangeText,
  readNumber,
  refreshFromReference,
  scanSize,
  sheetEquipment,
  sheetStatus,
  sheetTitle,
  statistics,
  takeRanges,
  valueState,
  withAgents,
  zoneLabel,
  type Reference,
  type ReferenceRow,
} from './model';

let counter = 0;
const uuid = () => `id-${(counter += 1)}`;

const cdv = (zone: string, extra: Partial<ReferenceRow> = {}): ReferenceRow => ({ id: `row-${zone}`, zone, poste: 'SEI 76', voie: '1', ...extra });
const reference = (rows: ReferenceRow[], bsps: ReferenceRow[] = []): Reference => ({ docType: 'consignes', cdvs: rows, bsps, dcvs: [] });

describe('numbers typed in the inputs', () => {
  it.each([
    ['1.5', '1,5'],
    ['-2,5,1', '-2,51'],
    ['12 V', '12'],
    ['4-5', '45'],
    ['', ''],
  ])('%s is kept as %s', (typed, kept) => expect(normaliseNumber(typed)).toBe(kept));

  it.each([
    ['1 234,5 V', 1234.5],
    ['12\u202F000', 12000],
    ['-0.25', -0.25],
    ['env. 3', 3],
    ['à saisir', null],
  ])('%s reads as %s', (text, value) => expect(readNumber(text)).toBe(value));
});

describe('ranges and value states', () => {
  it.each([
    ['uem', '13', { min: '12', max: '12,5' }, 'out'],
    ['uem', '12,2', { min: '12', max: '12,5' }, 'ok'],
    ['ures', '13', { min: '12', max: '12,5' }, 'free'],
    ['uem', '13', {}, 'free'],
    ['icc', '900', { min: '0,5', max: '2' }, 'ok'],
    ['icc', '0,2', { min: '0,5' }, 'out'],
    ['coupure', 'ko', undefined, 'out'],
    ['coupure', ' ok ', undefined, 'ok'],
    ['coupure', 'peut-être', undefined, 'empty'],
    ['uem', '', { min: '1' }, 'empty'],
  ])('%s = %s against %j is %s', (id, value, range, state) => expect(valueState(id, value, range)).toBe(state));

  it.each([
    ['coupure', undefined, 'OK'],
    ['icc', { min: '0,5', max: '9' }, '≥ 0,5'],
    ['uem', { max: '12.5' }, '≤ 12,5'],
    ['uem', { min: '12', max: '12,5' }, '12 – 12,5'],
    ['uem', {}, ''],
  ])('range text of %s %j is %s', (id, range, text) => expect(rangeText(id, range)).toBe(text));

  it('compares the two positions', () => {
    expect(Math.round(deviation('10', '11')!)).toBe(9);
    expect(Math.round(deviation('10', '12')!)).toBe(17);
    expect(deviation('0', '0')).toBe(0);
    expect(deviation('10', '')).toBeNull();
  });
});

describe('a sheet made from the reference', () => {
  const rows = [cdv('7603', { pkDebut: '20,856', pkFin: '19,437', plages: { uem: { min: '12', max: '12,5' } } }), cdv('7605', { pkDebut: '19,437' }), cdv('7607', { pkDebut: '18,1' })];

  it('builds the joints along the chosen CDVs', () => {
    const joints = jointsOf(rows, uuid).map(({ pk, gauche, droite }) => [pk, gauche, droite]);
    expect(joints).toEqual([
      ['20,856', '', '7603'],
      ['19,437', '7603', '7605'],
      ['18,1', '7605', '7607'],
      ['', '7607', ''],
    ]);
  });

  it('freezes a copy of the ranges and names the sheet after the track', () => {
    const sheet = newSheet({ typeId: 'cdv-voie', poste: 'SEI 76', centre: '', voie: '1', rows, author: ' Lucie Garnier ', uuid, date: '2026-05-14' });
    expect(sheet.titre).toBe('Voie 1 — Relevé CDV voie');
    expect(sheet.etabliPar).toBe('Lucie Garnier');
    expect(sheet.cdvs).toEqual(['7603', '7605', '7607']);
    rows[0].plages!.uem.min = '11';
    expect(sheet.plages['7603'].uem.min).toBe('12');
    rows[0].plages!.uem.min = '12';
    expect(newSheet({ typeId: 'bsp', poste: '', centre: '', voie: '2', rows: [], author: '', uuid }).titre).toBe('Poste — Relevé BSP');
    expect(newSheet({ typeId: 'cdv-voie', poste: 'SEI 76', centre: '', voie: '  ', rows, author: '', uuid }).titre).toBe('Relevé CDV voie');
  });

  it('counts the expected values and passes through the statuses', () => {
    const sheet = newSheet({ typeId: 'cdv-voie', poste: 'SEI 76', centre: '', voie: '1', rows: rows.slice(0, 1), author: '', uuid, date: '2026-05-14' });
    const stats = statistics(sheet);
    expect(stats.total).toBe(1 + 14 * 2);
    expect(sheetStatus(sheet)).toBe('preparee');
    expect(sheetStatus({ ...sheet, imprimeeLe: '2026-05-14' })).toBe('terrain');
    const entered = { ...sheet, valeurs: { '7603|uem|impair': '12,2' } };
    expect(sheetStatus(entered)).toBe('saisie');
    const out = { ...sheet, valeurs: { '7603|uem|impair': '13' } };
    expect(statistics(out).out.map((item) => item.key)).toEqual(['7603|uem|impair']);
    expect(sheetStatus(out)).toBe('hors');
  });

  it('a track sheet whose joints name no CDV expects only the supply of the centre', () => {
    const sheet = { ...newSheet({ typeId: 'cdv-voie', poste: 'SEI 76', centre: '', voie: '', rows, author: '', uuid }), joints: [{ id: 'j', pk: '1', gauche: '', droite: '' }] };
    expect(statistics(sheet).total).toBe(1);
    expect(sheetStatus({ ...sheet, valeurs: { [CENTRE_KEY]: '48' } })).toBe('conforme');
  });

  it('a sheet of an older reference whose equipment has no name expects nothing of it', () => {
    const sheet = newSheet({ typeId: 'dcv', poste: 'SEI 76', centre: '', voie: '', rows: [cdv(''), cdv('DCV1')], author: '', uuid });
    expect(sheetEquipment(sheet)).toEqual(['DCV1']);
    expect([...new Set(expectedValues(sheet).map((item) => item.zone))]).toEqual(['DCV1']);
  });

  it('takes the reference again, values kept', () => {
    const sheet = { ...newSheet({ typeId: 'cdv-voie', poste: 'SEI 76', centre: '', voie: '1', rows, author: '', uuid }), valeurs: { '7605|uve|pair': '3' } };
    const changed = reference([cdv('7603', { plages: { uem: { min: '11', max: '12,5' } }, pkDebut: '30' }), cdv('7605')]);
    expect(changedRanges(sheet, changed)).toEqual(['7603']);
    expect(takeRanges(sheet, changed, ['7603']).plages['7603'].uem.min).toBe('11');
    const refreshed = refreshFromReference(sheet, changed, uuid);
    expect(Object.keys(refreshed.plages)).toEqual(['7603', '7605']);
    expect(refreshed.joints.map((joint) => joint.pk)).toEqual(['30', '', '']);
    expect(refreshed.valeurs).toEqual({ '7605|uve|pair': '3' });
  });
});

describe('a reference row without a name', () => {
  // The same cases and texts as the native refusal's (WorkSheetCommands).
  const row = (fields: Record<string, unknown>) => ({ id: `row-${(counter += 1)}`, ...fields }) as ReferenceRow;
  it.each<[string, Partial<Reference>, string | null]>([
    [
      'a CDV without zone after one of its poste, written otherwise',
      { cdvs: [row({ zone: '7603', poste: 'SEI 13' }), row({ zone: '  ', poste: ' sei13 ' })] },
      'CDV du poste sei13, ligne 2 : renseignez sa zone avant d’enregistrer le référentiel.',
    ],
    [
      'a BSP counted with the rows without a poste, not with another poste’s',
      { bsps: [row({ zone: 'BSP.1', poste: 'SEI 14' }), row({ zone: 'BSP.2' }), row({ poste: 'SEI 13' })] },
      'BSP du poste SEI 13, ligne 2 : renseignez son nom avant d’enregistrer le référentiel.',
    ],
    ['a DCV without a poste whose zone is no text', { dcvs: [row({ zone: 'DCV1', poste: 'SEI 13' }), row({ zone: 12 })] }, 'DCV sans poste, ligne 1 : renseignez son nom avant d’enregistrer le référentiel.'],
    ['every row named', { cdvs: [row({ zone: '7603', poste: 'SEI 13' })] }, null],
  ])('%s', (_case, rows, message) => {
    expect(namelessRow({ docType: 'consignes', cdvs: [], bsps: [], dcvs: [], ...rows })?.message ?? null).toBe(message);
  });
});

describe('names and sizes', () => {
  const sheet = newSheet({ typeId: 'dcv', poste: 'PRS', centre: '', voie: '', rows: [], author: '', uuid, date: '2026-05-14' });
  it('proposes the PDF name from the reference, else from the project, title and date', () => {
    expect(pdfFileName({ ...sheet, reference: ' FT-12 ', indice: '02' }, 'Ligne N')).toBe('FT-12-02');
    expect(pdfFileName({ ...sheet, titre: '  ' }, 'Ligne N')).toBe('Ligne N - Relevé DCV 14-05-2026');
    expect(sheetTitle({ ...sheet, titre: '' })).toBe('Relevé DCV');
  });
  it.each([
    ['1302A', 'cdv', 'z1302A', 'CDV 1302A'],
    ['CdV 12', 'cdv', 'CdV 12', 'CdV 12'],
    ['CDV-7', 'cdv', 'CDV-7', 'CDV-7'],
    ['z1302', 'cdv', 'z1302', 'CDV z1302'],
    ['Z 1302B', 'cdv', 'Z 1302B', 'CDV Z 1302B'],
    ['Zone nord', 'cdv', 'Zone nord', 'CDV Zone nord'],
    ['Zonel', 'cdv', 'zZonel', 'CDV Zonel'],
    ['CdVille', 'cdv', 'zCdVille', 'CDV CdVille'],
    ['BSP 4', 'bsp', 'BSP 4', 'BSP 4'],
  ] as const)('the CDV named %s, of the %s family, shows as %s on its tab and %s on its card', (name, family, tab, card) => {
    expect(zoneLabel(name, family)).toBe(tab);
    expect(equipmentTitle(name, family)).toBe(card);
    if (family === 'cdv') expect(cdvZone(name)).toBe(tab);
  });
  it('shows the centre supply as the centre', () => expect(zoneLabel(CENTRE_ZONE, 'cdv')).toBe('Centre'));
  it.each([
    [500, '1 ko'],
    [1048576, '1024 ko'],
    [31457280, '30,0 Mo'],
  ])('a scan of %i bytes shows %s', (bytes, text) => expect(scanSize(bytes)).toBe(text));
});

describe('the agents typed or pasted as chips', () => {
  it.each([
    ['', 'DUPONT, MARTIN', 'DUPONT, MARTIN'],
    ['DUPONT', 'martin;durand', 'DUPONT, MARTIN, DURAND'],
    ['', 'Dupont\nMartin\r\nLe Gall', 'DUPONT, MARTIN, LE GALL'],
    ['', ' roy ,', 'ROY'],
    ['DUPONT', 'dupont, , ;\n', 'DUPONT'],
    ['', ' , ;\n', ''],
    ['', 'Roy; ROY, roy', 'ROY'],
    ['DUPONT,MARTIN', 'Petit', 'DUPONT, MARTIN, PETIT'],
  ])('%j with %j stores %j', (stored, typed, expected) => expect(withAgents(stored, typed)).toBe(expected));
});
