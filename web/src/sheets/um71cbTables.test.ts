// The length tables are replaceable data: a complete list answers every length and its end bounds the domain.
import { isSettings, um71cbCalc } from './um71cbSettings';

vi.mock('./data/um71cb-tables.json', async (original) => {
  const tables = structuredClone(((await original()) as { default: Record<string, Record<string, unknown>> }).default);
  tables.krvJes = { complete: true, steps: [], lists: { 1700: [[150, 18], [1000, 79], [2000, 81]] } };
  tables.limits = { complete: true, steps: [], lists: { 1700: [[150, 1, 2, 3, 4, 5, 6, 0.5], [2200, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 0.9]] } };
  return { default: tables };
});

const fields = (longueur: string) => ({
  frequence: '1700',
  electrification: '1500 V continu',
  montage: 'Émission et réception sur JES',
  longueur,
  cableRec: '0',
});

it('answers every length of a complete list, refuses past its end and checks the BRB table', () => {
  const mid = um71cbCalc(fields('620'));
  expect(isSettings(mid) && [mid.krv?.total, mid.limites?.uve]).toEqual([79, [1.5, 2.5]]);
  expect(isSettings(mid) && mid.alertes).toEqual([]);
  const far = um71cbCalc(fields('1800'));
  expect(isSettings(far) && far.reception).toMatchObject({ a: null, b: null, liaisons: [] });
  expect(isSettings(far) && far.alertes).toEqual(['KRV 81 hors du tableau général des KRV du BRB (IN 00657 annexe B2, planche 36 : 1 à 80).']);
  expect(um71cbCalc(fields('2100'))).toEqual({ erreur: 'Longueur hors des tableaux de réglage.' });
});
