import { describe, expect, it } from 'vitest';
import { iteFocusTarget, iteIdentification, iteReleves } from './ite';
import type { MaintenanceSheet, SheetReading } from './sheetDocument';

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

  it('frames a reading in its column of that order', () => {
    expect(iteFocusTarget(sheet, 'r:b:measured_u1')).toBe('rk:1:measured_u1');
    expect(iteFocusTarget(sheet, 'rf:a:nature')).toBe('rk:0:nature');
  });
});
