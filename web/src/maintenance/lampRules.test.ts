import { describe, expect, it } from 'vitest';
import { frameBEntries, frameBPosition, lookUpLamp, seiCaiChoice } from './lampRules';

const FILLED = ['uMin', 'uNominal', 'uMax', 'periodicite'] as const;
const filled = (identification: Record<string, string>) => FILLED.map((key) => identification[key] ?? '');

describe('the lamp fill of the replacement sheet', () => {
  const feuM = { typeFeu: 'Feu M', lampe: '7,2 V 15 W', kvb: 'Avec KVB' };
  it.each([
    ['a Feu M with KVB', feuM, ['6,5 V', '7,2 V', '7,2 V', '']],
    ['the same without KVB', { ...feuM, kvb: 'Sans KVB' }, ['6,8 V', '7,2 V', '7,2 V', '']],
    ['an N.S1 lamp without a KVB choice', { ...feuM, kvb: '' }, ['', '7,2 V', '7,2 V', '']],
    ['a lamp written loosely', { ...feuM, lampe: '7.2 v 15-W' }, ['6,5 V', '7,2 V', '7,2 V', '']],
    ['a DATZD 19,4 V 25 W', { typeFeu: 'DATZD', lampe: '19,4 V 25 W' }, ['17,5 V', '19,4 V', '21,3 V', '48 mois']],
    ['a DATZD 7,2 V 15 W', { typeFeu: 'Signal datzd', lampe: '7,2 V 15 W', kvb: 'Avec KVB' }, ['6,8 V', '7,2 V', '7,2 V', '48 mois']],
    ['a lamp of no row', { typeFeu: 'DATZD', lampe: '8 V 3 W', uMin: '5 V' }, ['5 V', '', '', '']],
    ['a typed minimum kept', { ...feuM, uMin: '6,7 V' }, ['6,7 V', '7,2 V', '7,2 V', '']],
    ['an automatic minimum written otherwise replaced', { ...feuM, uMin: '6.8 v' }, ['6,5 V', '7,2 V', '7,2 V', '']],
    ['an automatic value outside the rows replaced', { ...feuM, uNominal: '17,46 V' }, ['6,5 V', '7,2 V', '7,2 V', '']],
  ])('%s', (_, identification, expected) => expect(filled(lookUpLamp(identification))).toEqual(expected));

  it('follows a switch of the signal type to DATZD, the period with it', () => {
    const ns1 = lookUpLamp({ typeFeu: 'Feu MJ', lampe: '19,4 V 25 W', kvb: 'Sans KVB' });
    expect(filled(ns1)).toEqual(['', '', '', '']);
    expect(filled(lookUpLamp({ ...ns1, typeFeu: 'DATZD' }))).toEqual(['17,5 V', '19,4 V', '21,3 V', '48 mois']);
  });
});

describe('SEI or CAI', () => {
  it.each([
    ['CAI', 'SEI 13', 'CAI'],
    ['', 'Poste CAI Nord', 'CAI'],
    ['', 'SEI et CAI de Lyon', 'CAI'],
    ['', 'sei 13', 'SEI'],
    ['', 'CAIX Sud', ''],
    ['', 'Saint-Rambert', ''],
    ['autre', 'le SEI', 'SEI'],
  ])('the choice %j with the name %j gives %j', (seiCai, sei, choice) => expect(seiCaiChoice({ seiCai, sei })).toBe(choice));
});

describe('frame B of a DATZD sheet', () => {
  it.each([
    ['AN.V1, AN.V2', ['AN.V1', 'AN.V2']],
    [' , AN.V2', ['', 'AN.V2']],
    ['AN.V1 ;  ', ['AN.V1']],
    ['AN.V1 / AN.V2 / AN.V3', ['AN.V1', 'AN.V2']],
    ['', ['']],
  ])('the lights %j read %j', (text, lights) => expect(frameBEntries({ cadreBVoie1: ' V1 ', cadreBFeux1: text })[0]).toEqual({ voie: 'V1', feux: lights }));

  const frame = frameBEntries({ cadreBVoie1: 'V1', cadreBFeux1: 'AN.V1, AN.V2', cadreBVoie2: 'V2', cadreBFeux2: 'AN.V3' });
  it.each([
    ['V2 AN.V3', 2],
    ['AN.V2', 1],
    ['v.1 - an.v1', 0],
    ['AN.V4', null],
    ['', null],
  ])('the reading %j designates the position %j', (text, position) => expect(frameBPosition(frame, text)).toBe(position));

  it('keeps the second light of an entry whose first is empty in its own position', () => {
    const gap = frameBEntries({ cadreBVoie1: 'V1', cadreBFeux1: ', AN.V2' });
    expect(frameBPosition(gap, 'AN.V2')).toBe(1);
  });
});
