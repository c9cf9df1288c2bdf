import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { GeoObjectPicker, PICKER_ITEMS, previewPlan, previewViewBox, searchPickerItems } from './GeoObjectPicker';
import { renderGeoPlan } from './render';

const open = () => {
  const onPick = vi.fn();
  const onClose = vi.fn();
  render(
    <>
      <button type="button">Ajouter</button>
      <GeoObjectPicker onPick={onPick} onClose={onClose} />
    </>,
  );
  return { onPick, onClose };
};

describe('picker items', () => {
  it('holds kinds by name and shapes by key, with hints only where they have one', () => {
    const byKey = new Map(PICKER_ITEMS.map((item) => [item.key, item]));
    expect(byKey.get('joint')).toEqual({ key: 'joint', family: 'Voies et zones', name: 'Joint', note: 'JES (le trait traverse) ou JIC (joint isolant collé) ; PK sous le joint.' });
    expect(byKey.get('connection')?.name).toBe('Aiguille');
    expect(byKey.get('shape:epi-k65')?.note).toMatch(/^La flèche indique le sens/);
    for (const key of ['shape:tableau-P', 'shape:tableau-ZR', 'shape:tiv-distance', 'shape:tiv-rappel', 'shape:poste', 'shape:centre-pk', 'shape:forme-cercle', 'shape:epi-k22'])
      expect(byKey.get(key)?.note, key).toBeUndefined();
    expect(new Set(PICKER_ITEMS.map((item) => item.key)).size).toBe(PICKER_ITEMS.length);
  });

  it.each([
    ['pedale', 'shape:pedale-electronique'],
    ['PANTO', 'shape:bp-distance'],
    ['eurobalises', 'shape:balise-fixe'],
    ['z1303', 'annotation'],
  ])('finds %s without regard to accents or case', (query, key) => {
    expect(searchPickerItems(PICKER_ITEMS, query).map((item) => item.key)).toContain(key);
  });

  it('draws a preview of every item within a box of at least 90 × 52', () => {
    for (const { key } of PICKER_ITEMS) {
      const plan = previewPlan(key);
      expect(renderGeoPlan(plan, true).find((object) => object.id === 'preview')?.primitives.length, key).toBeGreaterThan(0);
      const [, , width, height] = previewViewBox(key, plan);
      expect(width, key).toBeGreaterThanOrEqual(106);
      expect(height, key).toBeGreaterThanOrEqual(68);
    }
  });

  it('places the bridge across two tracks and hangs a shape on the track', () => {
    expect(previewPlan('shape:pont').objects.map((object) => object.kind)).toEqual(['track', 'track', 'dcv']);
    expect(previewPlan('shape:tivd-fixe').objects[1]).toMatchObject({ trackId: 'preview-track', x: 130, y: 70 });
    expect(previewPlan('shape:quai').objects[1]).toMatchObject({ trackId: null, boxSize: [200, 14] });
  });
});

describe('GeoObjectPicker', () => {
  it('answers the key of the picked card', () => {
    const { onPick } = open();
    fireEvent.click(screen.getByRole('button', { name: /^EPI K65/ }));
    expect(onPick).toHaveBeenCalledWith('shape:epi-k65');
  });

  it('filters by family, releases a pressed family, and sorts names in French order', () => {
    open();
    const family = screen.getByRole('button', { name: /^Bâtiments \d+$/ });
    expect(family.textContent).toBe('Bâtiments 4');
    fireEvent.click(family);
    expect(family.getAttribute('aria-pressed')).toBe('true');
    const names = within(screen.getByRole('region', { name: 'Bâtiments' }))
      .getAllByRole('button')
      .map((card) => card.querySelector('.geo-picker-name')!.textContent);
    expect(names).toEqual(['Bâtiment voyageurs (BV)', 'Centre', 'Poste (PRS, PAI, SEI, CAI)', 'Quai voyageurs']);
    expect(screen.queryByRole('region', { name: 'Formes' })).toBeNull();
    fireEvent.click(family);
    expect(screen.getByRole('region', { name: 'Formes' })).toBeTruthy();
  });

  it('counts the families among the search results and says when nothing matches', () => {
    open();
    const search = screen.getByRole('searchbox', { name: 'Rechercher un symbole' });
    fireEvent.change(search, { target: { value: 'quai' } });
    expect(screen.getByRole('button', { name: /^Bâtiments/ }).textContent).toBe('Bâtiments 1');
    fireEvent.change(search, { target: { value: 'xyzzy' } });
    expect(screen.getByText('Aucun symbole ne correspond à « xyzzy ».')).toBeTruthy();
  });

  it('closes on its button and on Escape', () => {
    const { onClose } = open();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Fermer : Ajouter un objet' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
