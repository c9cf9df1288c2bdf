// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import {
  advisedCalibre,
  atEarthNote,
  cableCheck,
  criterionThreshold,
  defaultInsulationInputs,
  gaugeAngle,
  gaugeState,
  INSULATION_STORAGE_KEY,
  insulationOutcome,
  insulationReport,
  NOTE_BOTH_ZERO,
  NOTE_CRITERION,
  NOTE_IMPRECISE,
  NOTE_INCOHERENT,
  NOTE_MINUS_NEGATIVE,
  NOTE_PLUS_NEGATIVE,
  NOTE_U_POSITIVE,
  overCalibreNote,
  storedInsulationInputs,
  verdictText,
  voltmeterInsulation,
  voltmeterResistance,
  voltmeterWarning,
  type InsulationInputs,
  type InsulationReadings,
} from './insulation';
import { insulationCriteria } from './insulationData';
import { formatMegohms, formatNumber, formatOhms, parseDecimal } from './numbers';

const N = '\u202f';

describe('typed and shown numbers', () => {
  it.each<[string, number | undefined]>([
    ['24', 24],
    ['  12,5 ', 12.5],
    [`1${N}250,75`, 1250.75],
    ['1 250,75', 1250.75],
    ['-11', -11],
    ['0,05', 0.05],
    ['1,2,3', undefined],
    ['12a', undefined],
    ['', undefined],
    ['   ', undefined],
    ['Infinity', undefined],
  ])('parseDecimal(%j) = %s', (text, value) => expect(parseDecimal(text)).toBe(value));

  it.each<[number, number | undefined, string]>([
    [26.087, undefined, '26,09'],
    [10000, undefined, `10${N}000`],
    [1234567.891, 3, `1${N}234${N}567,891`],
    [0.8, undefined, '0,8'],
    [2, undefined, '2'],
    [-0.001, 2, '0'],
  ])('formatNumber(%s, %s) = %s', (value, decimals, text) => expect(formatNumber(value, decimals)).toBe(text));

  it.each<[number | undefined, string]>([
    [undefined, '—'],
    [NaN, '—'],
    [Infinity, '∞'],
    [999, '999 Ω'],
    [1000, '1 kΩ'],
    [26087, '26,09 kΩ'],
    [999_999, `1${N}000 kΩ`],
    [1_800_000, '1,8 MΩ'],
    [2_500_000_000, '2,5 GΩ'],
  ])('formatOhms(%s) = %s', (value, text) => expect(formatOhms(value)).toBe(text));

  it.each<[number | undefined, string]>([
    [100_000, '0,1 MΩ'],
    [50_000, '0,05 MΩ'],
    [1234, '0,001 MΩ'],
    [Infinity, '—'],
    [undefined, '—'],
  ])('formatMegohms(%s) = %s', (value, text) => expect(formatMegohms(value)).toBe(text));
});

describe('the voltmeter and its resistance', () => {
  it.each<[string, Parameters<typeof voltmeterResistance>[1], number | undefined]>([
    ['ca5003', { calibre: 30 }, 600_000],
    ['ca5003', { calibre: 0 }, undefined],
    ['ca5003', {}, undefined],
    ['analog', { calibre: 10, sensitivity: 20_000 }, 200_000],
    ['analog', { calibre: 10 }, undefined],
    ['analog', { calibre: 0, sensitivity: 20_000 }, undefined],
    ['dmm', {}, 10_000_000],
    ['custom', { custom: 500_000 }, 500_000],
    ['custom', { custom: 0 }, undefined],
    ['other', { calibre: 30 }, undefined],
  ])('%s %j gives Rv %s', (kind, settings, rv) => expect(voltmeterResistance(kind, settings)).toBe(rv));

  it.each<[string, number | undefined, number | undefined, string | undefined]>([
    ['analog', 9_999, 300_000, 'forbidden'],
    ['analog', 10_000, 300_000, undefined],
    ['dmm', undefined, 10_000_000, 'warn'],
    ['custom', undefined, 10_000_000, undefined],
    ['custom', undefined, 10_000_001, 'forbidden'],
    ['ca5003', undefined, 600_000, undefined],
  ])('%s with sensitivity %s and Rv %s warns %s', (kind, sensitivity, rv, level) =>
    expect(voltmeterWarning(kind, sensitivity, rv)?.level).toBe(level),
  );

  it('words the warnings with the French figures', () => {
    expect(voltmeterWarning('analog', 5000, 1)?.text).toBe(`Voltmètre interdit : sensibilité inférieure à 10${N}000 Ω/V.`);
  });

  it.each<[number | undefined, number | undefined]>([
    [24, 30],
    [30, 30],
    [30.01, 100],
    [0.5, 1],
    [1000, 1000],
    [1000.5, undefined],
    [0, undefined],
    [undefined, undefined],
  ])('the advised calibre for U = %s is %s', (u, calibre) => expect(advisedCalibre(u)).toBe(calibre));
});

describe('the acceptance criteria', () => {
  it('hold the thresholds of the signalling rules, in order', () => {
    expect(insulationCriteria.map(({ id, ohms }) => [id, ohms])).toEqual([
      ['service-int', 100_000],
      ['service-ext', 50_000],
      ['new-poste', 10_000_000],
      ['new-ligne', 2_500_000],
      ['temp-int', 1_000_000],
      ['temp-ext', 500_000],
      ['custom', undefined],
    ]);
  });

  it.each<[string, string, number | undefined, string]>([
    ['service-ext', '7', 50_000, 'Installation en service, circuits extérieurs (24 V ligne) : > 0,05 MΩ.'],
    ['custom', '2,5', 2_500_000, 'Seuil saisi manuellement.'],
    ['custom', '0', undefined, 'Saisir le seuil en MΩ.'],
    ['custom', '', undefined, 'Saisir le seuil en MΩ.'],
    ['custom', 'x', undefined, 'Saisir le seuil en MΩ.'],
  ])('%s with %j gives %s', (id, typed, threshold, detail) => expect(criterionThreshold(id, typed)).toEqual({ threshold, detail }));

  // Each threshold: a reading just above it is good, just below it a fault.
  // Riso = Rv × D / (P+ + P−) with Rv = 600 kΩ, U = 24 and P+ = P− = p.
  it.each(insulationCriteria.filter((criterion) => criterion.ohms !== undefined).map((criterion) => [criterion.id, criterion.ohms as number]))(
    '%s: exactly at the threshold is good, just below is a fault',
    (_, threshold) => {
      const rv = 600_000;
      const u = 24;
      // Solve Rv × (U − 2p) / 2p = R for p.
      const p = (rv * u) / (2 * (threshold + rv));
      const at = voltmeterInsulation({ u, pPlus: p, pMinus: p, rv, threshold: threshold * (1 - 1e-12) });
      expect(at.verdict).toBe('good');
      const below = voltmeterInsulation({ u, pPlus: p, pMinus: p, rv, threshold: threshold * 1.001 });
      expect(below.verdict).toBe('fault');
      expect(below.pole).toBe(below.plus! < threshold * 1.001 ? 'both' : 'none');
    },
  );
});

describe('the voltmeter-method calculation', () => {
  const base: InsulationReadings = { u: 24, rv: 600_000, threshold: 100_000 };

  it.each<[string, InsulationReadings, string, string[]]>([
    ['a missing reading', { ...base, pPlus: 12 }, 'incomplete', []],
    ['no Rv', { u: 24, pPlus: 12, pMinus: 11, threshold: 100_000 }, 'incomplete', []],
    ['no threshold', { ...base, pPlus: 12, pMinus: 11, threshold: undefined }, 'incomplete', [NOTE_CRITERION]],
    ['U of zero', { ...base, u: 0, pPlus: 1, pMinus: 1 }, 'invalid', [NOTE_U_POSITIVE]],
    ['a negative U+T', { ...base, pPlus: -3, pMinus: 11 }, 'invalid', [NOTE_PLUS_NEGATIVE]],
    ['a negative U−T', { ...base, pPlus: 3, pMinus: -11 }, 'invalid', [NOTE_MINUS_NEGATIVE]],
    ['both zero', { ...base, pPlus: 0, pMinus: 0 }, 'invalid', [NOTE_BOTH_ZERO]],
    ['D = 0', { ...base, pPlus: 12.1, pMinus: 11.9 }, 'fault', [atEarthNote('both')]],
    ['D of −0.4, within 2 %', { ...base, pPlus: 12.2, pMinus: 12.2 }, 'fault', [atEarthNote('both')]],
    ['the + pole at earth', { ...base, pPlus: 0, pMinus: 24 }, 'fault', [atEarthNote('plus')]],
    ['the − pole at earth, read a little high', { ...base, pPlus: 24.3, pMinus: 0 }, 'fault', [atEarthNote('minus')]],
    ['D of −0.5, beyond 2 %', { ...base, pPlus: 12.25, pMinus: 12.25 }, 'invalid', [NOTE_INCOHERENT]],
    ['D = −1, beyond 2 %', { ...base, pPlus: 13, pMinus: 12 }, 'invalid', [NOTE_INCOHERENT]],
    ['D of 0.7, below 3 % of U', { ...base, pPlus: 11.7, pMinus: 11.6 }, 'fault', [NOTE_IMPRECISE]],
    ['D of 0.75, above 3 % of U', { ...base, pPlus: 11.625, pMinus: 11.625 }, 'fault', []],
    ['24 V on the 10 V calibre', { ...base, pPlus: 12, pMinus: 11, calibre: 10 }, 'fault', [overCalibreNote(10)]],
    ['24 V on the 30 V calibre', { ...base, pPlus: 12, pMinus: 11, calibre: 30 }, 'fault', []],
    ['D = 0 on a calibre too low', { ...base, pPlus: 12, pMinus: 12, calibre: 10 }, 'fault', [overCalibreNote(10), atEarthNote('both')]],
    ['incoherent on a calibre too low', { ...base, pPlus: 13, pMinus: 12, calibre: 10 }, 'invalid', [overCalibreNote(10), NOTE_INCOHERENT]],
  ])('%s', (_, readings, verdict, notes) => {
    const result = voltmeterInsulation(readings);
    expect(result.verdict).toBe(verdict);
    expect(result.notes).toEqual(notes);
    if (verdict !== 'good' && verdict !== 'fault') expect([result.global, result.plus, result.minus, result.ohmsPerVolt]).toEqual([undefined, undefined, undefined, undefined]);
  });

  it.each<[number, number, number, number, number, string]>([
    // U+T, U−T, R+, R−, Riso, pole
    [12, 11, 54_545.45, 50_000, 26_086.96, 'both'],
    [20, 2, 600_000, 60_000, 54_545.45, 'minus'],
    [2, 20, 60_000, 600_000, 54_545.45, 'plus'],
    [5, 5, 1_680_000, 1_680_000, 840_000, 'none'],
  ])('U = 24, U+T = %s, U−T = %s: R+ %s, R− %s, Riso %s, faulty %s', (pPlus, pMinus, plus, minus, global, pole) => {
    const result = voltmeterInsulation({ ...base, pPlus, pMinus });
    expect(result.plus).toBeCloseTo(plus, 1);
    expect(result.minus).toBeCloseTo(minus, 1);
    expect(result.global).toBeCloseTo(global, 1);
    expect(result.ohmsPerVolt).toBeCloseTo(global / 24, 3);
    expect(result.pole).toBe(pole);
    expect(result.verdict).toBe(global >= 100_000 ? 'good' : 'fault');
  });

  it.each<[string, number, number, number | undefined, number | undefined, string]>([
    // U+T, U−T, R+, R−, faulty pole: a pole whose partner reads zero cannot be told.
    ['both poles', 12.1, 11.9, 0, 0, 'both'],
    ['the + pole', 0, 24, 0, undefined, 'plus'],
    ['the − pole', 24, 0, undefined, 0, 'minus'],
  ])('D ≈ 0 puts %s at earth', (_, pPlus, pMinus, plus, minus, pole) => {
    const result = voltmeterInsulation({ ...base, pPlus, pMinus });
    expect(result).toMatchObject({ verdict: 'fault', global: 0, ohmsPerVolt: 0, pole });
    expect([result.plus, result.minus]).toEqual([plus, minus]);
  });

  it('gives an infinite pole resistance when its opposite reading is zero', () => {
    const result = voltmeterInsulation({ ...base, pPlus: 0, pMinus: 2 });
    expect(result.minus).toBe(Infinity);
    expect(result.plus).toBeCloseTo(6_600_000);
    expect(result.pole).toBe('none');
    expect(result.verdict).toBe('good');
  });

  it('a fault below the threshold while neither pole is', () => {
    // R+ = R− = 171,429 Ω, Riso = 85,714 Ω.
    const result = voltmeterInsulation({ ...base, pPlus: 10.5, pMinus: 10.5 });
    expect([result.verdict, result.pole]).toEqual(['fault', 'none']);
    expect(verdictText(result).text).toBe('L’isolement global est sous le seuil (fuites réparties sur les deux pôles).');
  });
});

describe('verdict texts', () => {
  it.each<[Parameters<typeof verdictText>[0], string, string]>([
    [{ verdict: 'incomplete', pole: 'none', notes: [] }, 'En attente des mesures', 'Renseignez U, U+T et U−T pour obtenir l’isolement.'],
    [{ verdict: 'invalid', pole: 'none', notes: ['Première.', 'Seconde.'] }, 'Mesures à vérifier', 'Première.'],
    [{ verdict: 'invalid', pole: 'none', notes: [] }, 'Mesures à vérifier', 'Les valeurs saisies ne permettent pas de calculer.'],
    [{ verdict: 'good', global: 840_000, pole: 'none', notes: [] }, 'Isolement bon · 840 kΩ', 'Aucun pôle ne descend sous le seuil d’acceptation.'],
    [{ verdict: 'fault', global: 26_087, pole: 'both', notes: [] }, 'Défaut d’isolement · 26,09 kΩ', 'Les deux pôles fuient vers la terre.'],
    [{ verdict: 'fault', global: 1, pole: 'plus', notes: [] }, 'Défaut d’isolement · 1 Ω', 'Fuite côté pôle + : R+ est sous le seuil.'],
    [{ verdict: 'fault', global: 1, pole: 'minus', notes: [] }, 'Défaut d’isolement · 1 Ω', 'Fuite côté pôle − : R− est sous le seuil.'],
  ])('%j', (result, title, text) => expect(verdictText(result)).toEqual({ title, text }));
});

describe('the gauge', () => {
  it.each<[number | undefined, number]>([
    [undefined, -90],
    [0, -90],
    [10_000, -90],
    [5_000, -90],
    [500_000_000, 90],
    [Infinity, 90],
    [Math.sqrt(1e4 * 5e8), 0],
  ])('%s Ω stands at %s°', (value, angle) => expect(gaugeAngle(value)).toBeCloseTo(angle, 9));

  it.each<[number | undefined, number, string]>([
    [undefined, 100_000, 'idle'],
    [Number.NaN, 100_000, 'idle'],
    [0, 100_000, 'bad'],
    [100_000, 100_000, 'good'],
    [99_999, 100_000, 'bad'],
    [Infinity, 100_000, 'good'],
  ])('%s against %s is %s', (value, threshold, state) => expect(gaugeState(value, threshold)).toBe(state));
});

describe('the cable check', () => {
  it('judges a reading against the new and in-service minima over the length', () => {
    expect(cableCheck('20', '0,5')).toEqual([
      { text: 'Câble neuf · 100 MΩ·km ÷ 0,5 km = 200 MΩ', limit: 200, conforme: false },
      { text: 'Câble en service · 10 MΩ·km ÷ 0,5 km = 20 MΩ', limit: 20, conforme: true },
    ]);
  });

  it.each([
    ['', '1'],
    ['20', ''],
    ['20', '0'],
    ['x', '1'],
  ])('shows nothing for %j over %j', (reading, length) => expect(cableCheck(reading, length)).toBeUndefined());
});

describe('the calculator outcome and its report', () => {
  const inputs = (changes: Partial<InsulationInputs>): InsulationInputs => ({ ...defaultInsulationInputs, ...changes });

  it('computes the defaults with U = 24, U+T = 12, U−T = 11 as a fault on both poles', () => {
    const outcome = insulationOutcome(inputs({ u: '24', pPlus: '12', pMinus: '11' }));
    expect(outcome.rv).toBe(600_000);
    expect(outcome.title).toBe('Défaut d’isolement · 26,09 kΩ');
    expect(outcome.text).toBe('Les deux pôles fuient vers la terre.');
    expect(insulationReport(inputs({ u: '24', pPlus: '12', pMinus: '11' }), outcome)).toBe(
      [
        'Calcul d’isolement — méthode du voltmètre',
        'Appareil : CA 5003 S (calibre 30 V) · Rv = 600 kΩ',
        'U = 24 V · U+T = 12 V · U−T = 11 V',
        'Riso = 26,09 kΩ · R+ = 54,55 kΩ · R− = 50 kΩ',
        'Critère : Installation en service · 24 V poste (> 0,1 MΩ)',
        'Verdict : Défaut d’isolement · 26,09 kΩ',
      ].join('\n'),
    );
  });

  it('uses U−T typed negative as its absolute value, and refuses a negative U+T', () => {
    expect(insulationOutcome(inputs({ u: '24', pPlus: '12', pMinus: '-11' })).title).toBe('Défaut d’isolement · 26,09 kΩ');
    const refused = insulationOutcome(inputs({ u: '24', pPlus: '-3', pMinus: '11' }));
    expect([refused.result.verdict, refused.text]).toEqual(['invalid', NOTE_PLUS_NEGATIVE]);
  });

  it('adds the over-calibre note on an analog calibre only', () => {
    const analog = insulationOutcome(inputs({ calibre: '10', u: '24', pPlus: '12', pMinus: '11' }));
    expect(analog.result.notes).toContain(overCalibreNote(10));
    const digital = insulationOutcome(inputs({ meter: 'dmm', calibre: '10', u: '24', pPlus: '12', pMinus: '11' }));
    expect(digital.result.notes.some((note) => note.startsWith('Une lecture dépasse'))).toBe(false);
    expect(digital.calibre).toBeUndefined();
  });

  it('puts the voltmeter warning first, and an invalid result shows it as its text', () => {
    const outcome = insulationOutcome(inputs({ meter: 'analog', sensitivity: '5', u: '24', pPlus: '-1', pMinus: '11' }));
    expect(outcome.result.notes).toEqual([`Voltmètre interdit : sensibilité inférieure à 10${N}000 Ω/V.`, NOTE_PLUS_NEGATIVE]);
    expect(outcome.text).toBe(outcome.result.notes[0]);
  });

  it('waits for a custom minimum with complete readings, and says nothing with incomplete ones', () => {
    const waiting = insulationOutcome(inputs({ criterion: 'custom', thresholdMohms: '', u: '24', pPlus: '12', pMinus: '11' }));
    expect([waiting.result.verdict, waiting.result.notes, waiting.threshold]).toEqual(['incomplete', [NOTE_CRITERION], undefined]);
    const incomplete = insulationOutcome(inputs({ criterion: 'custom', thresholdMohms: '0', u: '24' }));
    expect([incomplete.result.verdict, incomplete.result.notes]).toEqual(['incomplete', []]);
  });

  it('reports a digital meter without calibre, and a pole at earth with the other pole unknown', () => {
    const typed = inputs({ meter: 'dmm', u: '24', pPlus: '0', pMinus: '24' });
    const outcome = insulationOutcome(typed);
    const lines = insulationReport(typed, outcome).split('\n');
    expect(lines[1]).toBe('Appareil : Multimètre numérique · Rv = 10 MΩ');
    expect(lines[3]).toBe('Riso = 0 Ω · R+ = 0 Ω · R− = —');
    expect(lines[5]).toBe('Verdict : Défaut d’isolement · 0 Ω');
    expect(outcome.result.notes).toEqual([expect.stringMatching(/^Multimètre numérique/), atEarthNote('plus')]);
  });
});

describe('stored inputs', () => {
  beforeEach(() => localStorage.clear());

  it('are the defaults when absent or unreadable', () => {
    expect(storedInsulationInputs()).toEqual(defaultInsulationInputs);
    localStorage.setItem(INSULATION_STORAGE_KEY, '{not json');
    expect(storedInsulationInputs()).toEqual(defaultInsulationInputs);
    localStorage.setItem(INSULATION_STORAGE_KEY, '[1,2]');
    expect(storedInsulationInputs()).toEqual(defaultInsulationInputs);
  });

  it('lay the stored texts over the defaults, a vanished criterion falling back', () => {
    localStorage.setItem(INSULATION_STORAGE_KEY, JSON.stringify({ u: '24', calibre: 10, criterion: 'ancien-critere' }));
    expect(storedInsulationInputs()).toEqual({ ...defaultInsulationInputs, u: '24' });
    localStorage.setItem(INSULATION_STORAGE_KEY, JSON.stringify({ criterion: 'new-ligne', pMinus: '-11' }));
    expect(storedInsulationInputs()).toEqual({ ...defaultInsulationInputs, criterion: 'new-ligne', pMinus: '-11' });
  });
});
