import { describe, expect, it } from 'vitest';
import { couplingOf, formatVolts, readVoltage, toggleTerminal, transformerForecast, type ForecastInputs } from './lampTransformer';
import type { CouplingId, PrimaryTerminal } from './lampTransformerData';

const states = (inputs: ForecastInputs) =>
  Object.fromEntries(transformerForecast(inputs).previsions.map((row) => [row.couplage, [Number(row.tension.toFixed(2)), row.etat]]));

describe('the forecast of every coupling', () => {
  it('one 15 W lamp without KVB, line on I, 6.0 V at the lamp: advice C', () => {
    const inputs: ForecastInputs = { load: 'lampe15', kvb: false, measured: 6, mode: 'charge', current: 'I' };
    const forecast = transformerForecast(inputs);
    expect(forecast.arrivee).toBeCloseTo(91.25, 9);
    expect(states(inputs)).toEqual({
      A: [7.55, 'haut'],
      B: [7.26, 'haut'],
      C: [7.03, 'ok'],
      D: [6.92, 'ok'],
      E: [6.74, 'bas'],
      F: [6.54, 'bas'],
      G: [6.44, 'bas'],
      H: [6.26, 'bas'],
      I: [6, 'bas'],
    });
    expect(forecast.conseil?.couplage).toBe('C');
    expect(formatVolts(forecast.conseil!.tension)).toBe('7,03 V');
    expect(forecast.previsions.filter((row) => row.actuel).map((row) => row.couplage)).toEqual(['I']);
  });

  it('diode modules, line on I, 14.2 V: advice G, the lowest in range', () => {
    const inputs: ForecastInputs = { load: 'diodes', kvb: false, measured: 14.2, mode: 'charge', current: 'I' };
    const forecast = transformerForecast(inputs);
    expect(forecast.arrivee).toBeCloseTo(105.35, 2);
    const rows = states(inputs);
    expect([rows.E, rows.F, rows.G]).toEqual([
      [15.78, 'ok'],
      [15.26, 'ok'],
      [15.12, 'ok'],
    ]);
    expect([rows.D[1], rows.H[1]]).toEqual(['haut', 'bas']);
    expect(forecast.conseil?.couplage).toBe('G');
  });

  it.each<[string, ForecastInputs, CouplingId | undefined, [CouplingId, number, string] | undefined]>([
    ['arrival 80 V without KVB: all too low', { load: 'lampe15', kvb: false, measured: 80, mode: 'arrivee' }, undefined, ['A', 6.62, 'trop-bas']],
    ['arrival 80 V with KVB: A in range', { load: 'lampe15', kvb: true, measured: 80, mode: 'arrivee' }, 'A', undefined],
    ['arrival 120 V: all too high', { load: 'lampe15', kvb: false, measured: 120, mode: 'arrivee' }, undefined, ['I', 7.89, 'trop-haut']],
    ['25 W with KVB at 98 V: H, the higher of H and I', { load: 'lampe25', kvb: true, measured: 98, mode: 'arrivee' }, 'H', undefined],
    ['25 W without KVB at 98 V: only H', { load: 'lampe25', kvb: false, measured: 98, mode: 'arrivee' }, 'H', undefined],
    ['two 25 W lamps use the 25 W column', { load: '2lampes25', kvb: false, measured: 98, mode: 'arrivee' }, 'H', undefined],
  ])('%s', (_, inputs, advice, nearest) => {
    const forecast = transformerForecast(inputs);
    expect(forecast.conseil?.couplage).toBe(advice);
    expect(forecast.previsions.some((row) => row.actuel)).toBe(false);
    if (nearest) {
      expect(forecast.approche?.prevision.couplage).toBe(nearest[0]);
      expect(forecast.approche?.prevision.tension).toBeCloseTo(nearest[1], 2);
      expect(forecast.approche?.raison).toBe(nearest[2]);
    } else {
      expect(forecast.approche).toBeUndefined();
    }
  });

  it('25 W lamp at 98 V: H at 6.34 V and I at 6.13 V in range with KVB, I too low without', () => {
    const withKvb = states({ load: 'lampe25', kvb: true, measured: 98, mode: 'arrivee' });
    expect([withKvb.H, withKvb.I]).toEqual([
      [6.34, 'ok'],
      [6.13, 'ok'],
    ]);
    expect(states({ load: 'lampe25', kvb: false, measured: 98, mode: 'arrivee' }).I[1]).toBe('bas');
  });

  it.each<[string, number, string]>([
    // 15 W without KVB: 6.8 to 7.2 V; the arrival that puts A exactly on a bound
    ['the top bound is in range', (7.2 * 87) / 7.2, 'ok'],
    ['just above the top', 87.01, 'haut'],
    ['the bottom bound is in range', (6.8 * 87) / 7.2, 'ok'],
    ['just below the bottom', (6.79 * 87) / 7.2, 'bas'],
  ])('%s', (_, arrival, state) => expect(states({ load: 'lampe15', kvb: false, measured: arrival, mode: 'arrivee' }).A[1]).toBe(state));

  it('measured at the lamp on the advised coupling: the current row is the advice', () => {
    const forecast = transformerForecast({ load: 'lampe15', kvb: false, measured: 7.03, mode: 'charge', current: 'C' });
    expect(forecast.conseil).toMatchObject({ couplage: 'C', actuel: true });
  });

  it('without a known current coupling, takes I as the reference', () => {
    expect(transformerForecast({ load: 'lampe15', kvb: false, measured: 6, mode: 'charge' }).arrivee).toBeCloseTo(91.25, 9);
  });
});

describe('the terminals of the line', () => {
  it.each<[PrimaryTerminal[], CouplingId | undefined]>([
    [['1P5', '1P10'], 'I'],
    [['P2', 'P1'], 'A'],
    [['P1', 'P5'], undefined],
    [['P2', 'P10'], undefined],
    [['P1'], undefined],
  ])('%j form %s', (terminals, id) => expect(couplingOf(terminals)?.id).toBe(id));

  it('a click adds a terminal, a third drops the oldest, a click on a chosen one removes it', () => {
    expect(toggleTerminal(['1P5', '1P10'], 'P1')).toEqual(['1P10', 'P1']);
    expect(toggleTerminal(['1P5', '1P10'], '1P5')).toEqual(['1P10']);
    expect(toggleTerminal(['1P10'], 'P2')).toEqual(['1P10', 'P2']);
  });
});

describe('the typed voltage', () => {
  it.each<[string, number | undefined]>([
    ['6,0 V', 6],
    ['6.0v', 6],
    [' 98 ', 98],
    ['14, 2', 14.2],
    ['0', undefined],
    ['-6', undefined],
    ['six', undefined],
    ['V', undefined],
    ['', undefined],
    ['6,0,1', undefined],
  ])('%j reads %s', (text, value) => expect(readVoltage(text)).toBe(value));
});
