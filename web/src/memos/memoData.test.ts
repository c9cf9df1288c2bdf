import { describe, expect, it } from 'vitest';
import { searchFolded } from '../lib/text';
import { CABLE_VARIANTS, conductorColour, conductors, findVariant } from './cableData';
import { DEVICES, PRINCIPLE, storedCoupureChoice } from './coupuresData';
import { LAMP_TABLES, lampCurrentText, type LampTable } from './lampData';
import { filterLampTables, lampTableLabel } from './lampSearch';
import { MEMOS, searchMemos } from './memoCatalogue';
import { balAspects, balOccupied, eyeletLit, frameById, frameForSignal, framesShowing, hierarchyIndication, identifyPanel, relayResult, SIGNALS } from './signalsData';

describe('search normalisation', () => {
  it.each([
    ['  Épanouissement ', 'epanouissement'],
    ['MANŒUVRE', 'manœuvre'],
    ['Arrêt', 'arret'],
    ['e\u0301te\u0301', 'ete'],
    ['\tDATZD\n', 'datzd'],
  ])('%j folds to %j', (text, folded) => expect(searchFolded(text)).toBe(folded));
});

describe('the memo list', () => {
  it('computes each memo’s counted keywords from its data', () => {
    const keywords = Object.fromEntries(MEMOS.map((memo) => [memo.id, memo.keywords]));
    expect(keywords['cable-expansion'].slice(0, 2)).toEqual(['5 familles', 'jusqu’à 56 paires']);
    expect(keywords.signals.slice(0, 2)).toEqual(['23 signaux', 'Châssis C · F · H']);
    expect(keywords.signals).toHaveLength(2 + 7);
    expect(keywords.lampes[0]).toBe('4 lampes');
    expect(keywords.coupures[0]).toBe('11 matériels');
    expect(keywords.coupures).toContain('Contrôleur Paulvé');
  });

  it.each([
    ['zpfu', ['cable-expansion']],
    ['épanouissement', ['cable-expansion']],
    ['EPANOUISSEMENT', ['cable-expansion']],
    ['demi-tension', ['coupures']],
    ['  datzd ', ['lampes']],
    ['marche a vue', ['signals']],
    ['signalisation', ['signals', 'lampes']],
    ['', ['cable-expansion', 'signals', 'lampes', 'coupures']],
    ['télévision', []],
  ])('the query %j lists %j', (query, ids) => expect(searchMemos(query).map((memo) => memo.id)).toEqual(ids));
});

describe('the cable colours', () => {
  const colours = (family: string, pairs: number) => conductors(findVariant(family, pairs)!).map((conductor) => conductor.colour);

  it.each([
    ['ZUT-S', 2, ['Incolore', 'Noir', 'Jaune', 'Bleu']],
    ['ZPGU', 2, ['Incolore', 'Noir', 'Jaune', 'Bleu']],
    ['ZPAU', 4, ['Incolore', 'Noir', 'Incolore', 'Bleu', 'Incolore', 'Jaune', 'Incolore', 'Rouge']],
    ['ZUG-S', 3, ['Blanc', 'Noir', 'Blanc', 'Bleu', 'Blanc', 'Jaune']],
    ['ZUG-S', 1, ['Blanc', 'Noir']],
  ])('%s %ip reads %j', (family, pairs, expected) => expect(colours(family, pairs)).toEqual(expected));

  it('gives every conductor of every variant a colour: a list of one colour per pair', () => {
    for (const variant of CABLE_VARIANTS) expect([variant.family, variant.pairs, variant.list.length]).toEqual([variant.family, variant.pairs, variant.pairs]);
    expect(colours('ZUG-S', 12)).toHaveLength(24);
    expect(colours('ZPFU', 56)).toHaveLength(112);
  });

  it('has no conductor outside 1 to twice the pair count', () => {
    const variant = findVariant('ZUT-S', 2)!;
    expect([0, 5, 2.5].map((n) => conductorColour(variant, n))).toEqual([undefined, undefined, undefined]);
  });
});

describe('the lamp tables', () => {
  it('gives every row one cell per column', () => {
    for (const table of LAMP_TABLES) for (const row of table.rows) expect([table.id, row.length]).toEqual([table.id, table.columns.length]);
  });

  it.each([
    ['7,2 V 15 W', '150 mA (135 à 165)'],
    ['6,5 V 25 W', '267 mA (240 à 294)'],
    ['6,5 V 12,5 + 12,5 W', '—'],
    ['8 V 3 W', '—'],
    ['lampe', '—'],
  ])('the controlled current of %s reads %s', (lamp, text) => expect(lampCurrentText(lamp)).toBe(text));

  it('computes the N.S1, DATZD and current rows', () => {
    const rows = (id: string) => LAMP_TABLES.find((table) => table.id === id)!.rows;
    expect(rows('feux').at(-1)).toEqual(['8 V 3 W', '8 V', '8 V', '7,6 V', '7,6 V', '—']);
    expect(rows('datzd')[1]).toEqual(['19,4 V 25 W', '24 V continu', '17,5 V', '19,4 V', '21,3 V', 'tous les 48 mois']);
    expect(rows('intensites').map((row) => row[2])).toEqual(['134 (121 à 147)', '237 (213 à 261)', '—', '—', '—', '—']);
    expect(rows('intensites')[0].slice(0, 2)).toEqual(['15 W', '150 (135 à 165)']);
  });

  it('keeps " ; " inside a cell', () => {
    const carres = LAMP_TABLES.find((table) => table.id === 'carres')!;
    expect(carres.rows[0][2]).toBe('7,2 V 15 W (4°, 10°) ; 6,5 V 25 W (20°)');
  });

  const fixture: LampTable[] = [
    { id: 'one', title: 'Lampes des feux (400 Hz)', tone: 'amber', columns: ['a', 'b'], rows: [['7,2 V', 'avec KVB'], ['7,2 V', 'sans'], ['6,5 V', 'KVB']], intro: 'Réglage N.S1.' },
    { id: 'two', title: 'Feux DATZD', tone: 'teal', columns: ['a'], rows: [['7,2 V']] },
  ];
  it.each([
    ['', { one: 3, two: 1 }],
    ['7,2 kvb', { one: 1 }],
    ['  7,2   KVB ', { one: 1 }],
    ['datzd', { two: 1 }],
    ['n.s1 feux', { one: 3 }],
    ['7,2', { one: 2, two: 1 }],
    ['12 V', {}],
  ])('the lamp search %j keeps %j rows', (query, kept) =>
    expect(Object.fromEntries(filterLampTables(query, fixture).map((table) => [table.id, table.rows.length]))).toEqual(kept),
  );

  it('labels a table by its title without its final parenthesis', () => {
    expect(LAMP_TABLES.slice(0, 2).map(lampTableLabel)).toEqual(['Lampes des feux', 'Lampes des feux DATZD']);
  });
});

describe('the signals', () => {
  it('holds 23 signals whose related ones exist', () => {
    expect(SIGNALS).toHaveLength(23);
    const ids = new Set(SIGNALS.map((signal) => signal.id));
    for (const signal of SIGNALS) for (const related of signal.related) expect([signal.id, ids.has(related)]).toEqual([signal.id, true]);
  });

  it.each([
    ['rr30', ['H'], 'H'],
    ['c', ['A', 'C', 'F', 'H'], 'C'],
    ['r30', ['F', 'H'], 'F'],
    ['d', [], undefined],
  ])('the signal %s shows on the frames %j, first on %s', (id, frames, shown) => {
    expect(framesShowing(id).map((frame) => frame.id)).toEqual(frames);
    expect(frameForSignal(id)?.id).toBe(shown);
  });

  it('lights frame C for the square and the block signal, the eyelet following the aspect and the Nf plate', () => {
    const c = frameById('C');
    expect(c.aspects.find((aspect) => aspect.id === 'c')!.lit.map((lit) => [lit.position, lit.colour])).toEqual([
      ['c1', 'red'],
      ['c4', 'red'],
    ]);
    expect(c.aspects.find((aspect) => aspect.id === 's')!.lit.map((lit) => lit.position)).toEqual(['c4']);
    expect([eyeletLit(c, 'c', true), eyeletLit(c, 's', true), eyeletLit(c, 's', false), eyeletLit(frameById('A'), 's', true)]).toEqual([false, true, false, false]);
  });

  it.each([
    [['s'], 'S'],
    [['s', 'a'], 'S'],
    [['a'], 'A'],
    [['r60', 'a-cl'], '(A)'],
    [['c', 's'], 'C'],
    [[], 'VL'],
  ])('the hierarchy with %j pressed shows %s', (pressed, code) => expect(hierarchyIndication(new Set(pressed)).code).toBe(code));

  it.each([
    // the head inside block 3 only (504 to 704, the train's tail after 504)
    [650, 3, ['VL', 'A', 'S', 'VL', 'VL']],
    [650, 4, ['(A)', 'A', 'S', 'VL', 'VL']],
    // straddling blocks 2 and 3
    [560, 3, ['A', 'S', 'S', 'VL', 'VL']],
    // before the first joint: nothing occupied
    [40, 3, ['VL', 'VL', 'VL', 'VL', 'VL']],
    // in the last block: the first signals announce it from afar with 4 indications
    [1050, 4, ['VL', 'VL', '(A)', 'A', 'S']],
  ] as const)('the BAL with the head at %i and %i indications reads %j', (x, indications, aspects) => expect(balAspects(x, indications)).toEqual(aspects));

  it('frees a block once the tail has passed its end', () => {
    expect(balOccupied(304 + 119)).toEqual([true, true, false, false, false]);
    expect(balOccupied(304 + 120)).toEqual([false, true, false, false, false]);
  });

  it.each([
    ['désexcité', 'excité', 'S', true],
    ['excité', 'excité', 'Toutes indications sauf C, Cv et S', true],
    ['désexcité', 'désexcité', 'C (ou Cv)', false],
  ] as const)('CFR %s and BS %s show %s', (cfr, bs, shown, eyelet) => expect(relayResult(cfr, bs)).toMatchObject({ shown, eyelet }));

  it.each([
    ['Nf', true, 'Sans', 'Sémaphore de BAL'],
    ['Nf', true, 'PR', 'Sémaphore de BAPR'],
    ['Nf', false, 'BM', 'Carré'],
    ['PR', false, 'Sans', 'Sémaphore de BAPR'],
  ] as const)('a panel with plate %s, eyelet %s and block plate %s is a « %s »', (plate, eyelet, block, name) => expect(identifyPanel(plate, eyelet, block).name).toBe(name));
});

describe('the bipolar cuts', () => {
  const storage = (value: string | null) => ({ getItem: () => value });
  it.each([
    [storage('vcc'), 'vcc'],
    [storage('inconnu'), 'principe'],
    [storage(null), 'principe'],
    [{ getItem: () => { throw new Error('refused'); } }, 'principe'],
    [undefined, 'principe'],
  ])('reads the stored choice %#', (store, choice) => expect(storedCoupureChoice(store)).toBe(choice));

  it('gives the devices their steps and readings', () => {
    const device = (id: string) => DEVICES.find((entry) => entry.id === id)!;
    expect(DEVICES).toHaveLength(11);
    expect(device('vcc').lectures).toBeUndefined();
    expect(device('commutateur-blocage').etapes).toEqual(PRINCIPLE.generale);
    expect(device('annulation-transit').etapes.slice(0, 4)).toEqual(PRINCIPLE.generale.slice(0, 4));
    expect(device('annulation-transit').etapes[4]).toMatch(/^Brancher les deux voltmètres, un sur chaque polarité/);
    expect(device('serrure').lectures).toEqual([
      { etat: 'État initial', v1: 'Pleine tension', v2: 'Pleine tension' },
      { etat: 'Clé manœuvrée', v1: 'Demi-tension', v2: 'Demi-tension' },
      { etat: 'Clé remise', v1: 'Pleine tension', v2: 'Pleine tension, en même temps' },
    ]);
  });
});
