import { describe, expect, it } from 'vitest';
import { knobAngle, needle, scaleRead, stepWarnings, walkthroughSteps, WARNING_OVER_RANGE, WARNING_PLUS_NEGATIVE } from './walkthrough';

describe('the voltmeter of the walkthrough', () => {
  it.each<[number | undefined, number | undefined, number, boolean]>([
    [24, 30, 19.2, false],
    [24, 10, 32, true],
    [-11, 30, -32 + (11 / 30) * 64, false],
    [0, 30, -32, false],
    [24, undefined, -32, false],
    [undefined, 30, -32, false],
    [30, 30, 32, false],
  ])('reading %s on %s V: needle at %s°, over range %s', (reading, calibre, angle, overRange) => {
    const shown = needle(reading, calibre);
    expect(shown.angle).toBeCloseTo(angle, 9);
    expect(shown.overRange).toBe(overRange);
  });

  it.each<[number | undefined, number, '30' | '100']>([
    [1000, -24, '100'],
    [300, -40, '30'],
    [100, -56, '100'],
    [30, -72, '30'],
    [10, -88, '100'],
    [3, -104, '30'],
    [1, -120, '100'],
    [undefined, -72, '100'],
    [20, -72, '100'],
  ])('calibre %s: knob at %s°, scale 0–%s read', (calibre, angle, scale) => {
    expect(knobAngle(calibre)).toBe(angle);
    expect(scaleRead(calibre)).toBe(scale);
  });

  it.each<[number, number | undefined, number | undefined, string[]]>([
    [1, 24, 10, [WARNING_OVER_RANGE]],
    [1, 24, undefined, []],
    [2, -3, 30, [WARNING_PLUS_NEGATIVE]],
    [3, -3, 30, []],
    [2, -40, 30, [WARNING_OVER_RANGE, WARNING_PLUS_NEGATIVE]],
  ])('step %s with %s on %s V warns %j', (step, reading, calibre, warnings) => expect(stepWarnings(step, reading, calibre)).toEqual(warnings));

  it('words each step for the chosen network', () => {
    expect(walkthroughSteps.map((step) => step.code)).toEqual(['DDI arrêt', 'U', 'U+T', 'U−T', 'DDI marche']);
    expect(walkthroughSteps[1].text('P')).toBe(
      'Au bas du châssis N.S1 : cordon rouge (V) sur le bornier S (24 P+), cordon noir (COM) sur la barre des moins P−.',
    );
    expect(walkthroughSteps[3].text('L')).toBe(
      'Cordon noir sur la barre des moins L−, cordon rouge dans la douille 5 kΩ : la tension est négative par rapport à la terre, on la lit en valeur absolue.',
    );
  });
});
