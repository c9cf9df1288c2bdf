import { describe, expect, it } from 'vitest';
import { consigne, counted, cpAh, displayLines, keyScreen, mcaEvents, mcaSettings, mcaState, theoretical, thresholdB, twoPart, type McaSettings } from './mca';
import type { Point, Recording } from './recording';

const constant = (seconds: number, current = 100, step = 60): Point[] =>
  Array.from({ length: Math.floor(seconds / step) + 1 }, (_, k) => [k * step, 50, current, Math.round(((current * k * step) / 3600) * 10) / 10]);

const recordingOf = (points: Point[]): Recording => ({
  id: 'r', fichier: 'f.txt', banc: 'BANC', version: '', gammeV: 48, gammeI: 100, vDebut: 52, vMin: 42, iDecharge: 100,
  dureeMax: null, pas: 60, debut: '2026-05-14T08:30:00', client: '', testeur: '', remarque: '', points, ignorees: 0,
});

describe('charger settings', () => {
  it('reads Cn from the charger, CP by default and the total current', () => {
    const settings = mcaSettings({ cnMca: '200 Ah', capacite: '3600', cpPct: '', iMca: '25', iBanc: '300' });
    expect(settings).toMatchObject({ cn: 200, cp: 30, mode: 'coupure', utilisation: 25, total: 325 });
    expect(cpAh(settings!)).toBe(60);
    expect(thresholdB(settings!)).toBe(6);
    expect(theoretical(settings!, 60)).toBeCloseTo(844.6, 1);
    expect(mcaSettings({ capacite: '0' })).toBeNull();
    expect(mcaSettings({ capacite: '3 600,5' })?.cn).toBe(3);
    expect(thresholdB(mcaSettings({ capacite: '1000', seuilB: '6cp' })!)).toBeCloseTo(18);
  });
});

describe('counter and events', () => {
  const points = constant(7200);
  const coupure: McaSettings = { mode: 'coupure', cn: 200, cp: 30, seuilB: '3cn', utilisation: 25, total: 125 };

  it('counts nothing before the confirmation, then bench plus utilisation', () => {
    expect(counted(points, 25, 180)).toBe(0);
    expect(counted(points, 25, 180 + 3600)).toBeCloseTo(125, 0);
  });

  it('raises A, confirms, and raises C in the mains-cut test', () => {
    const events = mcaEvents(points, coupure);
    expect(events.map((event) => event.id)).toEqual(['A', 'decharge', 'C']);
    expect(events[0].t).toBe(20);
    expect(events[2].t).toBeCloseTo(180 + (60 / 125) * 3600, -1);
    expect(consigne(recordingOf(points), coupure)).toBeNull();
    expect(mcaEvents(constant(120), coupure)[2].t).toBeNull();
  });

  it('raises B then the cut-off alarm A in the modules test, and tells when to cut the mains', () => {
    // 6 Ah at 125 A: reached 172.8 s after the confirmation.
    const modules: McaSettings = { ...coupure, mode: 'modules' };
    const events = mcaEvents(points, modules);
    expect(events.map((event) => event.id)).toEqual(['decharge', 'B', 'A', 'C']);
    const b = events[1].t!;
    expect(b).toBeCloseTo(352.8, 0);
    expect(events[2].t).toBeCloseTo(b + 20);
    expect(events[2].label).toBe('Coupure INTS à 97 % de Cn – alarme A');
    expect(mcaState(points, modules, events, b + 10).active.map((event) => event.id)).toEqual(['B']);
    expect(mcaState(points, modules, events, b + 25).active.map((event) => event.id)).toEqual(['A']);
    expect(consigne(recordingOf(constant(300)), modules)).toBe('À 97 % de Cn (alarme B), coupez le secteur : ouvrez l’INTS · dans 1 min environ.');
    expect(consigne(recordingOf(constant(720)), modules)).toContain('maintenant');
    expect(consigne(recordingOf(constant(1020)), modules)).toBeNull();
  });
});

describe('display', () => {
  const settings: McaSettings = { mode: 'coupure', cn: 200, cp: 30, seuilB: '3cn', utilisation: 25, total: 125 };
  const recording = recordingOf(constant(7200));
  const context = { recording, settings, events: mcaEvents(recording.points, settings), centre: 'Ménétreux', elements: 12, uFloat: 2.23, coefT: -3 };

  it('writes four lines of twenty characters', () => {
    for (const screen of ['accueil', 'mesures', 'etat', 'param', 'alarmes', 'compteur', 'fichier'] as const) {
      const lines = displayLines(screen, context, 4000);
      expect(lines).toHaveLength(4);
      for (const line of lines) expect(line).toHaveLength(20);
    }
    expect(displayLines('accueil', context, 60)).toEqual(['Centre  : Menetreux  ', 'Mode    : FLOATING  ', 'Alarme  : 2         ', '  08:31     14/05/26'].map((line) => line.slice(0, 20)));
    expect(twoPart('U Batt:', '50.0 V')).toBe('U Batt:       50.0 V');
  });

  it('lists the letters of the active alarms', () => {
    expect(displayLines('alarmes', context, 4000)[0]).toBe('Ala     : A B C     ');
    expect(displayLines('alarmes', context, 10)).toEqual(['Ala     : -         ', "Pas d'alarme        ", ' '.repeat(20), ' '.repeat(20)]);
  });

  it('moves between screens with the keys', () => {
    expect(keyScreen('f1', 'accueil')).toBe('mesures');
    expect(keyScreen('f1', 'mesures')).toBe('etat');
    expect(keyScreen('haut', 'accueil')).toBe('compteur');
    expect(keyScreen('bas', 'fichier')).toBe('accueil');
  });
});

describe('against a second-by-second charger', () => {
  // The bench's current steps down during the discharge; its capacity column is
  // the integral of that current, rounded as the bench writes it.
  const stepped = (seconds: number, step: number, current: (t: number) => number): Point[] => {
    const points: Point[] = [];
    let ah = 0;
    for (let t = 0; t <= seconds; t += step) {
      if (t > 0) ah += ((current(t - step) + current(t)) / 2) * (step / 3600);
      points.push([t, 50, current(t), Math.round(ah * 10) / 10]);
    }
    return points;
  };

  // The charger itself: it counts bench and utilisation current each second once
  // the discharge mode is confirmed, and raises an alarm when its count first
  // reaches the alarm's threshold.
  const firstReach = (current: (t: number) => number, utilisation: number, target: number): number | null => {
    let ah = 0;
    for (let t = 181; t <= 12 * 3600; t += 1) {
      ah += (current(t) + utilisation) / 3600;
      if (ah >= target) return t;
    }
    return null;
  };

  const cases: { name: string; current: (t: number) => number; step: number; settings: McaSettings }[] = [
    { name: 'steady current, 60 s steps', current: () => 100, step: 60, settings: { mode: 'modules', cn: 200, cp: 30, seuilB: '3cn', utilisation: 25, total: 125 } },
    { name: 'current falling at half an hour, 30 s steps', current: (t) => (t < 1800 ? 120 : 80), step: 30, settings: { mode: 'modules', cn: 400, cp: 20, seuilB: '6cp', utilisation: 10, total: 130 } },
    { name: 'slowly decreasing current, 10 s steps', current: (t) => 150 - t / 120, step: 10, settings: { mode: 'modules', cn: 300, cp: 40, seuilB: '3cn', utilisation: 0, total: 150 } },
  ];

  it.each(cases)('raises B, the cut-off A and C when the charger does: $name', ({ current, step, settings }) => {
    const points = stepped(6 * 3600, step, current);
    const events = mcaEvents(points, settings);
    const byId = (id: string) => events.filter((event) => event.id === id);
    const b = firstReach(current, settings.utilisation, thresholdB(settings))!;
    const c = firstReach(current, settings.utilisation, cpAh(settings))!;
    // The model reads the bench's rounded capacity between samples: a step's worth of time at most.
    expect(Math.abs(byId('B')[0].t! - b)).toBeLessThanOrEqual(step);
    expect(Math.abs(byId('A')[0].t! - (b + 20))).toBeLessThanOrEqual(step);
    expect(Math.abs(byId('C')[0].t! - c)).toBeLessThanOrEqual(step);
    expect(mcaState(points, settings, events, c).stateOfCharge).toBeCloseTo(100 - settings.cp, 0);
  });
});
