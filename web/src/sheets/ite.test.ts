import { describe, expect, it } from 'vitest';
import { iteFocusTarget, iteIdentification, iteOptional, iteReleves, iteTerminations } from './ite';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';

const reading = (id: string, date: string, nature: string, values: Record<string, string>, more: Partial<SheetReading> = {}) => ({
  id,
  date,
  nature,
  agent: ' A. M. ',
  observations: ' RAS ',
  values,
  items: {},
  ...more,
});

const sheet: MaintenanceSheet = {
  typeId: 'cdv-ite',
  ligne: ' 830000 ',
  poste: 'Poste 12',
  repere: 'Z12 ',
  voie: '1',
  identification: { centre: 'Centre Nord', region: 'Est', termination: ' CIT 1400CT1 ', frequency: '  ' },
  releves: [
    reading('b', '2025-06-01', 'Contrôle', { checkShunt: '1', checkBrokenRail: '0', measured_u1: ' 12 ' }),
    reading('a', '2024-01-02', 'Maintenance', { maintenanceType: '', controlType: 'K' }),
    reading('c', '2025-07-01', 'Visite de sécurité', { maintenanceType: 'MC' }),
  ],
};

describe('the ITE values of a maintenance sheet', () => {
  it('names the identification as the ITE inputs do', () => {
    expect(iteIdentification(sheet)).toEqual({
      termination: 'CIT 1400CT1',
      emission: 'Centre Nord',
      line: '830000',
      post: 'Poste 12',
      zone: 'Z12',
      track: '1',
    });
    expect(iteIdentification({ ...sheet, identification: { centre: 'C', emission: 'E' } }).emission).toBe('E');
  });

  it('gives the readings in date order with their nature codes, check boxes and fixed fields', () => {
    expect(iteReleves(sheet)).toEqual([
      { controlType: 'K', maintenanceType: 'MP', entryDate: '2024-01-02', visaAgent: 'A. M.', notes: 'RAS' },
      { checkShunt: 'X', measured_u1: '12', controlType: 'K', entryDate: '2025-06-01', visaAgent: 'A. M.', notes: 'RAS' },
      { safetyVisitType: 'VS', entryDate: '2025-07-01', visaAgent: 'A. M.', notes: 'RAS' },
    ]);
  });

  it.each([
    ['r:b:measured_u1', 'rk:1:measured_u1'],
    ['rf:a:nature', 'rk:0:nature'],
    ['rf:a:agent', 'rk:0:visaAgent'],
    ['rf:c:date', 'rk:2:entryDate'],
    ['rf:b:observations', 'rk:1:notes'],
    ['h:voie', 'h:voie'],
    ['h:pk', null],
    ['id:termination', 'id:termination'],
    ['r:gone:measured_u1', null],
    ['rf:a', null],
    ['x:a:agent', null],
  ])('frames %s as %s, a reading by its column in date order', (path, target) => expect(iteFocusTarget(sheet, path)).toBe(target));
});

describe('the questions of the ITE maintenance editor', () => {
  const all = ['CIT 1400CT1', 'CIT 1000CT3', 'CIT 180AT', 'CIT 430AT', 'TV-TH1', 'TV-THD2'];
  it.each([
    [{ electrification: '25KV', technology: 'Birail' }, ['CIT 180AT', 'CIT 430AT']],
    [{ electrification: '25KV', technology: 'Birail', termination: ' TV-TH1 ' }, ['CIT 180AT', 'CIT 430AT', 'TV-TH1']],
    [{ electrification: '25KV', technology: 'Birail', termination: 'CIT 430AT' }, ['CIT 180AT', 'CIT 430AT']],
    [{ electrification: '1,5KV', technology: 'Birail' }, ['CIT 1000CT3', 'CIT 1400CT1']],
    [{ electrification: '25KV', technology: 'Monorail' }, ['TV-TH1', 'TV-THD2']],
    [{ electrification: '1,5KV', technology: 'Monorail', termination: 'CIT 180AT' }, ['TV-TH1', 'CIT 180AT']],
    [{ electrification: 'Sans', technology: 'Birail', termination: 'CIT 180AT' }, all],
    [{}, all],
  ])('offers for %o the terminations %o', (identification, offered) => expect(iteTerminations(identification, all)).toEqual(offered));

  it('falls back on nothing by default', () => expect(iteTerminations({ technology: 'Birail' })).toEqual([]));

  it.each([
    ['antennas', {}, true],
    ['u0Minus', {}, true],
    ['receptionStabilisation', {}, true],
    ['monoEmitter', { technology: 'Birail' }, true],
    ['monoEmitter', { technology: 'Monorail' }, false],
    ['length', { kmStart: '12,000', kmEnd: '12,800' }, true],
    ['length', { kmStart: '12,000', kmEnd: ' ' }, false],
    ['kmStart', { length: '800' }, true],
    ['kmEnd', {}, false],
    ['frequency', { length: '800' }, false],
    ['posteCentre', {}, false],
  ])('%s with %o is optional: %s', (key, identification, optional) => expect(iteOptional(key, identification)).toBe(optional));
});
