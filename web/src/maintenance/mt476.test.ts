import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';
import { batterySample } from './batterySamples';
import { completeness, isOutOfLimits } from './checks';
import { maintenanceType } from './catalogue';
import {
  ageMois,
  batterie,
  batteryLimits,
  batteryOptional,
  dechargeSeries,
  densiteBornes,
  densiteNominale,
  elementVolts,
  hLabel,
  hours,
  lieu,
  plainDecimal,
  releveContext,
  techno,
  upgradeLegacy,
} from './mt476';

const reading = (values: Record<string, string>, items: Record<string, Record<string, string>>): SheetReading => ({
  id: 'r',
  date: '2024-05-06',
  nature: 'Contrôle de capacité',
  agent: 'A',
  observations: '',
  values,
  items,
});
const elements = (n: number) => Array.from({ length: n }, (_, k) => ({ id: `e${k + 1}`, label: String(k + 1), fields: {} }));

describe('plain decimals', () => {
  // As `Number` reads them after the comma becomes a point; anything else is not one.
  const asNumber = (text: string) => (/^\d+(?:[.,]\d+)?$/.test(text) ? Number(text.replace(',', '.')) : undefined);
  it.each([
    ['12', 12],
    ['12,5', 12.5],
    ['2.23', 2.23],
    ['0,1', 0.1],
    ['007', 7],
    ['0,000', 0],
    ['1234567890,1234', 1234567890.1234],
    ['99999999999999,9', 99999999999999.9],
    ['9007199254740993', 9007199254740992],
    ['1234567890123456,78', 1234567890123456.8],
    ['', undefined],
    [',5', undefined],
    ['5,', undefined],
    ['1,2,3', undefined],
    ['1.2,3', undefined],
    [' 1', undefined],
    ['-1', undefined],
    ['1e3', undefined],
    ['١٢', undefined],
  ])('%j reads as %s', (text, expected) => {
    expect(plainDecimal(text)).toBe(expected);
  });

  it('reads every short text of digits and separators as Number does', () => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    for (let run = 0; run < 20_000; run += 1) {
      const text = Array.from({ length: next() % 19 }, () => '0123456789012345678,.'[next() % 21]).join('');
      expect(plainDecimal(text), text).toBe(asNumber(text));
    }
  });
});

describe('battery computations', () => {
  it.each([
    ['2 SCP 150', 'SCP', 2],
    ['12 scpe pp 100', 'SCPE PP', 12],
    ['Plomb pur', 'SCPE PP', 12],
    ['6 SCPE (CF) 80', 'SCPE CF', 6],
    ['2 SCPEG 600', 'SCPEG', 2],
    ['gel 8 scp', 'SCPEG', 8],
    ['4  SCPE  étanche', 'SCPE', 4],
    ['3 SCP', 'SCP', undefined],
    ['Ni-Cd', undefined, undefined],
  ])('%s: technology %s, elements of %s V', (type, technology, volts) => {
    expect(techno(type)).toBe(technology);
    expect(elementVolts(type)).toBe(volts);
  });

  it('summarises a 2 SCP 150 battery of 12 elements and a 12 SCPE PP 100 one of 2', () => {
    const scp = batterie({ typeId: 'batterie-scp', identification: { type: '2 SCP 150', nbElements: '12', batterieMes: '2015-06-30', densite: '240' }, items: [] });
    expect(scp).toMatchObject({ techno: 'SCP', n: 12, volts: 2, cells: 12, nominal: 24, floating: 27, charge: 28.8, vie: 10, mes: '2015-06-30', rebutCalcule: '2025-06-30', rebut: '2025-06-30', densite: { min: 1.22, max: 1.26 } });
    const pp = batterie({ typeId: 'batterie-scp', identification: { type: '12 SCPE PP 100', nbElements: '2', rebut: '2030-01-01' }, items: [] });
    expect(pp).toMatchObject({ techno: 'SCPE PP', volts: 12, cells: 12, floating: 27.48, vie: 8, rebut: '2030-01-01' });
    expect(pp.rebutCalcule).toBeUndefined();
    const g24 = batterie({ typeId: 'batterie-scpeg-24v', identification: {}, items: [] });
    expect(g24).toMatchObject({ techno: 'SCPEG', n: 12, volts: 2, cells: 12, floating: 26.76, vie: 13 });
    expect(batterie({ typeId: 'batterie-scp-scpe-scpeg', identification: {}, items: elements(24) })).toMatchObject({ techno: undefined, n: 24, volts: undefined });
  });

  it('reads densities after "1,": 240 is 1.240, 1,25 is 1.25, 400 is refused', () => {
    expect(densiteNominale('240')).toBe(1.24);
    expect(densiteBornes('240')).toEqual({ min: 1.22, max: 1.26 });
    expect(densiteNominale('1,25')).toBe(1.25);
    expect(densiteNominale(',28')).toBe(1.28);
    for (const refused of ['400', '', '  ', 'abc', '0']) expect(densiteNominale(refused)).toBeUndefined();
  });

  it('counts whole months of age', () => {
    expect(ageMois('2024-01-31', '2024-02-29')).toBe(0);
    expect(ageMois('2024-01-15', '2025-03-15')).toBe(14);
    expect(ageMois('2024-01-15', '2025-03-14')).toBe(13);
    expect(ageMois('n/a', '2025-03-14')).toBeUndefined();
  });

  it('checks elements around Ubat / n, discharge readings around their mean, densities around the measured mean', () => {
    const sheet: MaintenanceSheet = { typeId: 'batterie-scp', identification: { type: '2 SCP 150', nbElements: '12', densite: '240' }, items: elements(12) };
    const r = reading({ ubat: '27' }, { e1: { u0: '2,31', u15: '2,00', d0: '1,25' }, e2: { u15: '2,10', d0: '1,27' } });
    const context = releveContext(r);
    expect([context['@u15'], context['#u15']]).toEqual(['2.05', '2']);
    expect(batteryLimits('u0', sheet, context)).toEqual({ min: 2.2, max: 2.3 });
    expect(batteryLimits('u15', sheet, context)).toEqual({ min: 2, max: 2.1 });
    expect(batteryLimits('d0', sheet, context)).toEqual({ min: 1.24, max: 1.28 });
    expect(batteryLimits('d30', sheet, context)).toEqual({ min: 1.22, max: 1.26 });
    expect(batteryLimits('umin', sheet, context)).toEqual({ min: 1.875 });
    expect(batteryLimits('u30', sheet, context)).toBeUndefined();
    // a 24 V branch: Ubatt / 12 ± 0.05 V
    const branch = { typeId: 'batterie-scpeg-24v', identification: {}, items: elements(12) };
    expect(batteryLimits('b3', branch, { ubatt: '26,76' })).toEqual({ min: 2.18, max: 2.28 });
    // no element voltage in the type: the tolerance of the nearest nominal voltage
    expect(batteryLimits('u', { typeId: 'batterie-scp-scpe-scpeg', identification: {}, items: elements(4) }, { ubatt: '27' })).toEqual({ min: 6.65, max: 6.85 });
  });

  it('reads instants in hours and writes durations', () => {
    expect([hours('0 h 15'), hours('1h30'), hours('45 min'), hours('45’'), hours('2,5 h'), hours('3'), hours('25'), hours('midi')]).toEqual([0.25, 1.5, 0.75, 0.75, 2.5, 3, undefined, undefined]);
    expect([hLabel(0), hLabel(1.5), hLabel(2.999)]).toEqual(['0 h 00', '1 h 30', '3 h 00']);
  });

  it('runs the discharge ampere-hours from the currents, a typed value resetting the total', () => {
    // d continues from the typed 100 Ah with the current of b, the last instant that had one
    const sheet: MaintenanceSheet = {
      typeId: 'decharges',
      identification: { capacite: '400' },
      items: [{ id: 'c', label: '0 h 30', fields: {} }, { id: 'a', label: '0 h 00', fields: {} }, { id: 'b', label: '0 h 15', fields: {} }, { id: 'd', label: '1 h 00', fields: {} }, { id: 'x', label: 'fin', fields: {} }],
    };
    const r = reading({}, { a: { i: '200', ubat: '25' }, b: { i: '200', umin: '1,9' }, c: { ah: '100' }, d: { i: '100', umin: '1,85' }, x: { i: '5' } });
    const series = dechargeSeries(sheet, r);
    expect(series.points.map((p) => [p.id, p.t, p.ah, p.ahCalc])).toEqual([['a', 0, 0, true], ['b', 0.25, 50, true], ['c', 0.5, 100, false], ['d', 1, 212.5, true]]);
    expect([series.iMin, series.iMax, series.duree, series.ahTotal, series.part]).toEqual([100, 200, 1, 212.5, 0.53125]);
    expect([series.stop?.id, series.seuil30?.id]).toEqual(['d', 'd']);
  });

  it('names the location from the list, the poste, the PK, or nothing for a station', () => {
    expect(lieu({ typeId: 'batterie-scp', poste: 'SEI 13', identification: {} })).toEqual({ list: ['Gare', 'Poste', 'Centre', 'N° de cote de PN'], chosen: 'Poste', index: 1, name: 'SEI 13' });
    expect(lieu({ typeId: 'decharges', pk: '12+300', identification: { lieu: 'Pk' } }).name).toBe('12+300');
    expect(lieu({ typeId: 'decharges', poste: 'X', identification: { lieu: 'Gare' } }).name).toBe('');
    expect(lieu({ typeId: 'decharges', identification: { lieu: 'Gare', lieuNom: ' Lyon ' } }).name).toBe('Lyon');
  });

  it('upgrades a legacy sheet once, moving u and d to u0 and d0', () => {
    const legacy: MaintenanceSheet = {
      typeId: 'batterie-accu-in0476',
      repere: 'Feux',
      identification: { installation: 'PN', installationNom: 'PN 41', gare: 'Lyon' },
      releves: [reading({}, { e1: { u: '2,2', d: '1,24', d0: '1,25' } })],
    };
    const once = upgradeLegacy(legacy);
    expect(once.identification).toMatchObject({ mt476: '1', affectation: 'Feux', lieu: 'N° de cote de PN', lieuNom: 'PN 41' });
    expect(once.releves![0].items.e1).toEqual({ u0: '2,2', d0: '1,25' });
    expect(upgradeLegacy(once)).toBe(once);
    expect(upgradeLegacy({ ...legacy, identification: { lieu: 'Gare', gare: 'Lyon' } }).identification).toMatchObject({ lieu: 'Gare', lieuNom: 'Lyon' });
    expect(upgradeLegacy({ ...legacy, identification: {} }).identification!.lieu).toBe('Poste');
    const other = { typeId: 'batterie-scp' };
    expect(upgradeLegacy(other)).toBe(other);
  });

  it('leaves out the optional battery fields: density without density measure, computed scrap dates, branch notes, every discharge reading', () => {
    const sealed = { typeId: 'batterie-scp-scpe-scpeg', identification: { type: '2 SCPEG 600' } };
    expect(['densite', '@d', 'lieuNom', '@obs2', 'rebut', '@u'].map((key) => batteryOptional(sealed, key))).toEqual([true, true, true, true, false, false]);
    expect(batteryOptional({ typeId: 'batterie-scp-scpe-scpeg', identification: {} }, 'densite')).toBe(true);
    expect(batteryOptional({ typeId: 'batterie-scp', identification: { batterieMes: '2020-01-01' } }, 'rebut')).toBe(true);
    expect(batteryOptional({ typeId: 'batterie-scp', identification: {} }, 'densite')).toBe(false);
    expect(batteryOptional({ typeId: 'decharges' }, '@ubat')).toBe(true);
    expect(batteryOptional({ typeId: 'dbc' }, 'lieuNom')).toBe(false);
  });

  it('flags element readings outside their window in the catalogue’s checks, never letters', () => {
    const sheet = batterySample('batterie-scp', 1);
    const u0 = maintenanceType('batterie-scp')!.releve.item!.find((f) => f.key === 'u0')!;
    const [r] = sheet.releves!;
    expect(isOutOfLimits(u0, '2,35', sheet, r)).toBe(true);
    expect(isOutOfLimits(u0, '2,26', sheet, r)).toBe(false);
    expect(isOutOfLimits(u0, 'HS', sheet, r)).toBe(false);
    expect(completeness(sheet).percent).toBeGreaterThan(80);
  });
});
