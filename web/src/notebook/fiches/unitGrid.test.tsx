import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import type { Stamp } from '../../lib/pointing';
import type { Fiche, Notebook } from '../model';
import type { PointerIdentity } from '../pointerIdentity';
import { newNotebook } from '../words';
import { UnitGrid } from './UnitGrid';

const stamp: Stamp = { name: 'MARTIN', date: '2026-12-19', visa: 'EMA', signedBy: 'u1', signedName: 'Élodie MARTIN', signedAt: '2026-12-19T10:00:00.000Z' };
const identity = { actorId: 'u1', visa: 'EMA', role: '', name: 'MARTIN', fullName: 'Élodie MARTIN', setVisa: () => {}, setRole: () => {}, stamp: () => stamp } as PointerIdentity;

const fiche = (records: Fiche['records'] = {}): Fiche =>
  ({
    id: 'f1',
    kind: 'unit',
    template: 9,
    templateTitle: 'Cadres',
    identification: 'CdV 12',
    sections: [{ title: 'Implantation', operations: [{ id: 'o1', label: 'Longueur du cadre', value: true, applicable: true }, { id: 'o2', label: 'Support', value: true, applicable: true }, { id: 'o3', label: 'Réglages', applicable: true }] }],
    records,
  }) as unknown as Fiche;

/** The grid over a notebook held in state, as the editor holds its working copy. */
function Harness({ start, seen }: { start: Fiche; seen: (fiche: Fiche) => void }) {
  const [notebook, setNotebook] = useState(() => ({ ...newNotebook({ title: 'Poste 77', number: 'VT-1' }), fiches: [start] }) as unknown as Notebook);
  const change = (apply: (copy: Notebook, fiche: Fiche) => void) =>
    setNotebook((current) => {
      const copy = structuredClone(current);
      apply(copy, copy.fiches[0]);
      seen(copy.fiches[0]);
      return copy;
    });
  return <UnitGrid fiche={notebook.fiches[0]} notebook={notebook} mayPoint mayAdd={false} identity={identity} change={change} onOpenFiche={() => {}} />;
}

function setUp(start = fiche()) {
  let last = start;
  render(<Harness start={start} seen={(next) => (last = next)} />);
  return { stored: () => last.records ?? {} };
}

const codeButton = (n: number, code: string) => screen.getByRole('group', { name: `Pointage de l’opération ${n}` }).querySelector<HTMLButtonElement>(`[data-code="${code}"]`)!;

describe('UnitGrid', () => {
  // The button pressed is the one the mousedown found: the blur that comes between must not replace it.
  it.each([
    ['the blur first', true],
    ['the press first', false],
  ])('stores a typed measure and the code of one press, %s', (_, blurFirst) => {
    const { stored } = setUp();
    const input = screen.getByRole('textbox', { name: 'Mesure de l’opération 1' });
    fireEvent.change(input, { target: { value: '12,5 m' } });
    const pressed = codeButton(1, 'C');
    if (blurFirst) fireEvent.blur(input);
    fireEvent.click(pressed);
    if (!blurFirst) fireEvent.blur(input);
    expect(stored().o1).toMatchObject({ value: 'C', measure: '12,5 m', visa: 'EMA' });
    expect(codeButton(1, 'C').getAttribute('aria-pressed')).toBe('true');
    expect(pressed.isConnected).toBe(true);
  });

  it('points the rest "C" around a line another agent measured, and says which lines it left and why', () => {
    const theirs = { value: '', name: 'PETIT', date: '2026-12-19', visa: 'HPE', measure: '300 m', signedBy: 'u2', signedName: 'Hugo PETIT', signedAt: '2026-12-19T09:00:00.000Z' };
    const { stored } = setUp(fiche({ o2: theirs }));
    fireEvent.click(screen.getByRole('button', { name: 'Pointer C les opérations restantes' }));
    expect(stored().o2).toEqual(theirs);
    expect(stored().o3).toMatchObject({ value: 'C', visa: 'EMA' });
    expect(stored().o1).toBeUndefined();
    expect(screen.getByRole('status')).toHaveTextContent('Laissées sans code : opération 1 (mesure à saisir), opération 2 (pointée par Hugo PETIT).');
    expect(screen.getAllByText('Signé')).toHaveLength(1);
  });
});
