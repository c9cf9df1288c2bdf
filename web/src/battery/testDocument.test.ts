import { describe, expect, it } from 'vitest';
import { automaticChecks, documentName, elementCheck, expectedFloating, newTest, totalCurrent, typedDuration } from './testDocument';
import { addFlushAction, runFlushActions } from '../lib/flushActions';
import type { Recording } from './recording';

let counter = 0;
const newId = () => `id-${(counter += 1)}`;
const test = (changes: Record<string, unknown> = {}) => ({ ...newTest({ station: 'P12', userName: ' Anne Martin ' }, newId), ...changes });

describe('battery test document', () => {
  it('starts with the station in its title, two branches of 12 and four steps', () => {
    const fresh = newTest({ station: 'P12', userName: ' Anne Martin ' }, newId);
    expect(fresh.titre).toBe('P12 – Test autonomie batterie');
    expect(fresh.etabliPar).toBe('Anne Martin');
    expect(fresh.batteries.map((branch) => [branch.label, branch.elements])).toEqual([['Branche 1', 12], ['Branche 2', 12]]);
    expect(fresh.paliers.map((step) => step.valeurs[fresh.batteries[0].id].length)).toEqual([12, 12, 12, 12]);
    expect(newTest({ station: '', userName: '' }, newId).titre).toBe('Test autonomie batterie');
  });

  it.each([
    [48, 24],
    [24, 12],
    [12, 6],
    [127, 12],
    [null, 12],
  ])('on a bench of %s V, starts its branches with %s elements of 2 V', (gammeV, elements) => {
    const recording = { gammeV } as Recording;
    const fresh = newTest({ station: 'P12', userName: 'Anne Martin', recordings: [recording] }, newId);
    expect(fresh.batteries.map((branch) => branch.elements)).toEqual([elements, elements]);
    expect(fresh.paliers.map((step) => step.valeurs[fresh.batteries[1].id].length)).toEqual([elements, elements, elements, elements]);
  });

  it('names the document after its reference, else the project, title and date', () => {
    expect(documentName(test({ reference: 'DVT-042', indice: '01a' }), 'Ligne N')).toBe('DVT-042-01a');
    expect(documentName(test({ titre: '', date: '2026-05-14' }), 'Ligne N')).toBe('Ligne N - Test autonomie batterie 14-05-2026');
    expect(totalCurrent({ iTotal: '', iMca: '25', iBanc: '300' })).toBe(325);
  });

  it('marks the element values far from the branch median', () => {
    expect(elementCheck(['2.04', '2.05', '2.06', '2.48'])).toEqual({ median: 2.06, toCheck: [false, false, false, true] });
    expect(elementCheck(['2.04', '', '2.48']).toCheck).toEqual([false, false, false]);
  });

  it('reads typed durations', () => {
    expect(['1h05', '1 h 5 mn 7 s', '1:05:07', "65 min", '12,5 mn', '2H', 'bientôt'].map(typedDuration)).toEqual([3900, 3907, 3907, 3900, 750, 7200, null]);
  });

  it('runs the automatic checks', () => {
    const statuses = (changes: Record<string, unknown>) => automaticChecks(test(changes));
    expect([statuses({ etatInitial: '99,6' })[0].status, statuses({ etatInitial: '99' })[0].status, statuses({})[0].status]).toEqual(['ok', 'ecart', 'manque']);
    const floating = { temperature: '25', uFloatElt: '2.23', coefT: '-3' };
    expect(expectedFloating(test(floating))).toBeCloseTo(26.58);
    expect(statuses({ ...floating, floating: '26.75' })[1]).toMatchObject({ status: 'ok', measured: '26,75 V (+0,17 V)' });
    expect(statuses({ ...floating, floating: '26.85' })[1].status).toBe('ecart');
    const recharge = (value: string) => {
      const checks = automaticChecks({ ...test({ capacite: '3600' }), recharge: [{ id: 'r', label: 'Courant', valeur: value, etat: '' }] });
      return checks[checks.length - 1];
    };
    expect(recharge('370')).toMatchObject({ status: 'ok', expected: '≤ 360 A (tolérance 5 %)' });
    expect(recharge('380').status).toBe('ecart');
    expect(statuses({ capacite: '200' }).map((check) => check.label)).toContain('Temps d’apparition de l’alarme C');
  });
});

describe('flush actions', () => {
  it('awaits every action and stops at the first failure', async () => {
    const done: string[] = [];
    const removeFirst = addFlushAction(async () => {
      done.push('a');
    });
    const removeSecond = addFlushAction(async () => {
      throw new Error('Attendez la fin de l’enregistrement de la décharge batterie.');
    });
    await expect(runFlushActions()).rejects.toThrow('Attendez la fin');
    removeSecond();
    await runFlushActions();
    expect(done).toEqual(['a', 'a']);
    removeFirst();
  });
});
