// The calculator against a model of the circuit: a battery U whose poles leak
// to earth through R+ and R−, read to earth by a voltmeter of resistance Rv.
// With S = R+·R− + R+·Rv + R−·Rv the voltmeter reads U+T = U·R+·Rv / S and
// U−T = U·R−·Rv / S, so that D = U − U+T − U−T = U·R+·R− / S.

import { describe, expect, it } from 'vitest';
import { NOTE_IMPRECISE, voltmeterInsulation, type FaultyPole } from './insulation';
import { insulationCriteria } from './insulationData';

type Readings = { pPlus: number; pMinus: number };

function modelReadings(u: number, plus: number, minus: number, rv: number): Readings {
  const s = plus * minus + plus * rv + minus * rv;
  return { pPlus: (u * plus * rv) / s, pMinus: (u * minus * rv) / s };
}

const roundTo = (value: number, step: number) => Math.round(value / step) * step;

// From a dead short to 500 MΩ, with values a percent either side of every threshold.
const thresholds = insulationCriteria.flatMap((criterion) => (criterion.ohms === undefined ? [] : [criterion.ohms]));
const resistances = [0, 10, 1_000, 10_000, 26_000, ...thresholds.flatMap((ohms) => [ohms * 0.99, ohms * 1.01]), 100e6, 500e6];

// A battery of 24 V on the CA 5003 S at 30 V and on a digital meter, and of 8 V on the 10 V calibre.
const setups = [
  { u: 24, rv: 600_000 },
  { u: 24, rv: 10_000_000 },
  { u: 8, rv: 200_000 },
];

type Case = { u: number; rv: number; plus: number; minus: number; threshold: number };

const cases: Case[] = setups.flatMap(({ u, rv }) =>
  thresholds.flatMap((threshold) =>
    resistances.flatMap((plus) =>
      // Both poles dead on earth short the battery: no reading exists.
      resistances.filter((minus) => plus > 0 || minus > 0).map((minus) => ({ u, rv, plus, minus, threshold })),
    ),
  ),
);

const names = (pole: FaultyPole) => ({ plus: pole === 'plus' || pole === 'both', minus: pole === 'minus' || pole === 'both' });

function describeCase({ u, rv, plus, minus, threshold }: Case, readings: Readings): string {
  return `U ${u} V, Rv ${rv} Ω, R+ ${plus} Ω, R− ${minus} Ω, threshold ${threshold} Ω, readings ${readings.pPlus} / ${readings.pMinus} V`;
}

describe('the calculator on readings of a modelled circuit', () => {
  it('judges exact readings as the circuit is, never good while a pole is under the threshold', () => {
    const wrong: string[] = [];
    for (const entry of cases) {
      const readings = modelReadings(entry.u, entry.plus, entry.minus, entry.rv);
      const result = voltmeterInsulation({ u: entry.u, ...readings, rv: entry.rv, threshold: entry.threshold });
      const low = { plus: entry.plus < entry.threshold, minus: entry.minus < entry.threshold };
      const named = names(result.pole);
      // Riso is the two poles in parallel, so it is under the threshold whenever either pole is.
      const global = entry.plus === 0 || entry.minus === 0 ? 0 : 1 / (1 / entry.plus + 1 / entry.minus);
      const good = global >= entry.threshold;
      // 101 kΩ beside 10.1 MΩ is 100 kΩ to the last digit: a tie either answer may take.
      if (Math.abs(global / entry.threshold - 1) < 1e-9) continue;
      if ((result.verdict === 'good') !== good || (!good && result.verdict !== 'fault') || (result.verdict === 'good' && (low.plus || low.minus)))
        wrong.push(`${result.verdict}: ${describeCase(entry, readings)}`);
      // A named pole is a low one; a low pole the readings can tell is named.
      else if ((named.plus && !low.plus) || (named.minus && !low.minus)) wrong.push(`names ${result.pole}: ${describeCase(entry, readings)}`);
      else if (result.pole !== 'none' && ((low.plus && !named.plus && readings.pMinus > 0) || (low.minus && !named.minus && readings.pPlus > 0)))
        wrong.push(`misses a pole in ${result.pole}: ${describeCase(entry, readings)}`);
    }
    expect(wrong).toEqual([]);
  });

  it('never answers good on readings typed to the hundredth while a pole is under the threshold, unless it warns that the real value may be lower', () => {
    const wrong: string[] = [];
    for (const entry of cases) {
      const exact = modelReadings(entry.u, entry.plus, entry.minus, entry.rv);
      const readings = { pPlus: roundTo(exact.pPlus, 0.01), pMinus: roundTo(exact.pMinus, 0.01) };
      const result = voltmeterInsulation({ u: entry.u, ...readings, rv: entry.rv, threshold: entry.threshold });
      const low = Math.min(entry.plus, entry.minus) < entry.threshold;
      if (low && result.verdict === 'good' && !result.notes.includes(NOTE_IMPRECISE)) wrong.push(describeCase(entry, readings));
      if (low && result.verdict === 'invalid' && readings.pPlus + readings.pMinus > 0) wrong.push(`invalid: ${describeCase(entry, readings)}`);
    }
    expect(wrong).toEqual([]);
  });

  it('finds a pole on earth through a few ohms whatever the meter', () => {
    for (const { u, rv } of setups) {
      for (const [plus, minus, pole] of [
        [5, 500e6, 'plus'],
        [500e6, 5, 'minus'],
        [5, 5, 'both'],
      ] as const) {
        const exact = modelReadings(u, plus, minus, rv);
        const result = voltmeterInsulation({ u, pPlus: roundTo(exact.pPlus, 0.01), pMinus: roundTo(exact.pMinus, 0.01), rv, threshold: 100_000 });
        expect([result.verdict, result.pole]).toEqual(['fault', pole]);
        expect(result.global).toBeLessThan(100);
      }
    }
  });
});
