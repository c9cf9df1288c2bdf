import { describe, expect, it } from 'vitest';
import { cutsOf, DEFAULT_SETTINGS, deviationLine, FREE_TRACK, isValid, readingsUpTo, stepsOf, zoneOf, type Settings, type Zone } from './brokenRail';

const settings = (next: Partial<Settings>): Settings => ({ ...DEFAULT_SETTINGS, ...next });

describe('zone of a reading', () => {
  it.each<[number, number, Zone]>([
    [FREE_TRACK.u1, FREE_TRACK.u2, 'excitation'],
    [36, 47.5, 'zone1'],
    [22, 21, 'zone3'],
    [3.9, 60, 'zone3'], // below 4 V on U1 always zone 3
    [30, 12 + 26 * 0.982, 'zone3'], // on the zone 3 line itself
    [5, 30, 'zone2'], // between release and excitation verticals
    [30, 40, 'zone2'], // above zone 3, under the excitation threshold
    [5.5, 17, 'zone1'], // at the excitation vertical, between threshold and zone 1 line
  ])('(%s, %s) is %s', (u1, u2, zone) => expect(zoneOf(u1, u2)).toBe(zone));
});

describe('cuts and validity', () => {
  it('the inconclusive CIT example keeps the relay up on cut 3 only and invalidates the test', () => {
    const cuts = cutsOf(settings({ outcome: 'non concluant' }));
    expect(cuts.map((cut) => [cut.id, cut.u1, cut.u2, cut.relay, cut.shuntTest])).toEqual([
      [1, 22, 21, 'bas', false],
      [2, 23, 19.5, 'bas', false],
      [3, 36, 47.5, 'haut', true],
      [4, 37.5, 32, 'bas', false],
    ]);
    expect(isValid(cuts)).toBe(false);
  });
  it.each<[Partial<Settings>, boolean]>([
    [{}, true],
    [{ mounting: 'tv' }, true],
    [{ mounting: 'vne', outcome: 'non concluant' }, false],
  ])('%o valid: %s', (next, valid) => expect(isValid(cutsOf(settings(next)))).toBe(valid));
  it('a relay left up invalidates even a reading in zone 3', () => {
    const [cut] = cutsOf(settings({ mounting: 'tv' }));
    expect(isValid([{ ...cut, relay: 'haut' }])).toBe(false);
  });
});

describe('steps', () => {
  it.each<[Partial<Settings>, string[]]>([
    [{}, ['Vérifications préalables', 'Pontage des liaisons isolées', 'Relevé à voie libre', 'Débranchement 1', 'Débranchement 2', 'Débranchement 3', 'Débranchement 4', 'Validation']],
    [{ mounting: 'tv' }, ['Vérifications préalables', 'Pontage des liaisons isolées', 'Relevé à voie libre', 'Discontinuité', 'Validation']],
    [{ mounting: 'vne' }, ['Vérifications préalables', 'Relevé à voie libre', 'Discontinuité', 'Validation']],
  ])('%o', (next, titles) => expect(stepsOf(settings(next)).map((step) => step.title)).toEqual(titles));
});

describe('plotted readings', () => {
  it('start at the free-track step and grow with each cut reached', () => {
    const steps = stepsOf(settings({ outcome: 'non concluant' }));
    expect(readingsUpTo(steps, 1, 'cit')).toEqual([]);
    const readings = readingsUpTo(steps, 5, 'cit');
    expect(readings.map(({ name, label, relay, zone, correct }) => [name, label, relay, zone, correct])).toEqual([
      ['Voie libre', 'VL', 'haut', 'excitation', true],
      ['Déb. 1', '1', 'bas', 'zone3', true],
      ['Déb. 2', '2', 'bas', 'zone3', true],
      ['Déb. 3', '3', 'haut', 'zone1', false],
    ]);
  });
  it('name the single cut "Rail cassé" and label it RC without CIT', () => {
    const steps = stepsOf(settings({ mounting: 'vne' }));
    expect(readingsUpTo(steps, 2, 'vne').at(-1)).toMatchObject({ name: 'Rail cassé', label: 'RC', zone: 'zone3', correct: true });
  });
});

describe('deviation between the rails', () => {
  const line = (next: Partial<Settings>, id: number) => {
    const all = settings(next);
    return deviationLine(all, cutsOf(all).find((cut) => cut.id === id)!);
  };
  it.each<[Partial<Settings>, number, string | undefined]>([
    [{}, 2, 'Écart entre les deux files : U1 4,3 %, U2 7,1 % — inférieur à 15 % ✓'],
    [{ outcome: 'non concluant' }, 4, 'Écart entre les deux files : U1 4 %, U2 32,6 % — supérieur à 15 % : déséquilibre à rechercher'],
    [{}, 3, undefined],
    [{ mounting: 'tv' }, 1, undefined],
  ])('%o cut %s', (next, id, expected) => expect(line(next, id)).toBe(expected));
});
