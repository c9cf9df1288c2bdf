import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import type { TabScreenProps } from '../editorTabs';
import { notebookProgress, type Fiche, type Notebook } from '../model';
import { FichesTab } from './FichesTab';

const fiche = (id: string, kind: Fiche['kind'], template: number, identification: string, more: Partial<Fiche> = {}): Fiche => ({
  id,
  kind,
  template,
  templateTitle: kind === 'releve' ? 'Relevé du matériel de signalisation' : `Fiche ${template}`,
  identification,
  sections: [{ title: 's', operations: [{ id: `${id}-op`, label: kind === 'unit' && template === 14 ? 'voir fiche 12' : 'Contrôle', value: false, applicable: true, tolerance: '', added: false }] }],
  records: {},
  ...more,
});

const start = {
  kind: 'vt',
  template: 'ig',
  generics: [],
  reserves: [],
  fiches: [
    fiche('a', 'unit', 14, 'CH 1', { records: { 'a-op': { value: 'C', name: '', date: '', visa: '' } } }),
    fiche('b', 'unit', 12, 'CH 1'),
    fiche('s', 'releve', 39, 'CH 2', { sections: [], material: [{ id: 'm1', designation: 'NS1' }] }),
    fiche('t', 'releve', 39, 'CH 3', { sections: [], material: [] }),
  ],
} as unknown as Notebook;

function Directory() {
  const [notebook, setNotebook] = useState(start);
  const change = (apply: (copy: Notebook) => void) =>
    setNotebook((current) => {
      const copy = structuredClone(current);
      apply(copy);
      return copy;
    });
  const props = { notebook, change, rights: { configure: true, point: false, addFiche: false, export: false }, project: { id: 'p1' }, openReserve: () => undefined, identity: { actorId: 'u1', name: 'Anne Martin' } } as unknown as TabScreenProps;
  return <FichesTab {...props} />;
}

const listed = () => within(screen.getByRole('list', { name: 'Fiches' })).getAllByRole('button').map((entry) => entry.textContent);

describe('the directory of fiches', () => {
  it('counts a survey fiche by its material and places a block at a chosen position', () => {
    render(<Directory />);
    expect(listed()).toEqual(['CH 1 / (Fiche 14-F14)1 / 1', 'CH 1 / (Fiche 12-F12)0 / 1', 'CH 2 / (Relevé du matériel de signalisation-F39)1 / 1', 'CH 3 / (Relevé du matériel de signalisation-F39)0 / 1']);
    expect(notebookProgress(start)).toEqual({ pointed: 2, total: 4, percent: 50 });

    // The head a carries b with it; it may go before t or at the end, never inside its own block.
    const place = screen.getByRole('combobox', { name: 'Placer la fiche' });
    expect(within(place).getAllByRole('option').map((option) => option.textContent)).toEqual([
      'Placer…',
      'Avant CH 3 / (Relevé du matériel de signalisation-F39)',
      'En fin de répertoire',
    ]);
    fireEvent.change(place, { target: { value: '4' } });
    expect(listed().map((entry) => entry?.slice(0, 4))).toEqual(['CH 2', 'CH 3', 'CH 1', 'CH 1']);
  });
});
