import { describe, expect, it } from 'vitest';
import type { Notebook, Reserve } from '../model';
import { annotatedName, photoName } from './photoPreparation';
import { addReserve, liftReserve, listedReserves, reopenReserve, reserveTally } from './reserveList';
import { clampView, fittedSize, zoomAbout } from './viewerView';

const reserve = (number: number, texts: Partial<Reserve> = {}): Reserve => ({
  id: `r${number}`,
  number,
  identification: `Réserve ${number}`,
  observations: '',
  blocking: null,
  lift: null,
  photos: [],
  ...texts,
});

const lift = { date: '2026-12-01', name: 'MARTIN', function: 'Agent VT', visa: 'EMA', observations: 'Clé posée', signedBy: 'u', signedName: 'Élodie MARTIN', signedAt: '2026-12-01T08:00:00Z' };
const stamp = { name: 'MARTIN', date: '2026-12-18', visa: 'EMA', signedBy: 'u1', signedName: 'Élodie MARTIN', signedAt: '2026-12-18T10:00:00Z' };

describe('the listed reserves', () => {
  const reserves = [reserve(12), reserve(3, { blocking: true }), reserve(120), reserve(5, { lift, blocking: true }), reserve(7, { observations: 'voir R12 du plan' })];
  it.each([
    ['', 'none', 'asc', [3, 7, 12, 120], [5]],
    ['r12', 'none', 'asc', [7, 12, 120], []],
    ['  CLÉ ', 'none', 'asc', [], []],
    ['', 'blocking', 'desc', [3], []],
    ['', 'none', 'desc', [120, 12, 7, 3], [5]],
  ] as const)('search %j, filter %s, order %s', (search, filter, order, open, lifted) => {
    const listed = listedReserves(reserves, search, filter, order);
    expect(listed.open.map((item) => item.number)).toEqual(open);
    expect(listed.lifted.map((item) => item.number)).toEqual(lifted);
  });

  it('finds a lifted reserve by its identification and counts the lifts', () => {
    expect(listedReserves(reserves, 'réserve 5', 'none', 'asc').lifted.map((item) => item.number)).toEqual([5]);
    expect(reserveTally([reserve(1, { lift }), reserve(2), reserve(3), reserve(4)])).toMatchObject({ percent: 25, text: '1 / 4 levée' });
    expect(reserveTally([reserve(1, { lift }), reserve(2, { lift }), reserve(3)])).toMatchObject({ percent: 67, text: '2 / 3 levées' });
  });
});

describe('the changes of the reserves screen', () => {
  const notebook = (reserves: Reserve[]) =>
    ({
      reserves,
      fiches: [
        { id: 'f1', kind: 'unit', records: { a: { value: 'R2' }, b: { value: 'C' } }, installations: [] },
        { id: 'f2', kind: 'group', records: {}, installations: [{ id: 'i1', label: 'CdV 1', cells: { x: ' r2 ', y: 'R3' } }] },
      ],
    }) as unknown as Notebook;

  it('numbers a new reserve after the highest one', () => {
    const copy = notebook([reserve(1), reserve(2), reserve(4), reserve(5)].filter((item) => item.number !== 3));
    expect(addReserve(copy, 'x').number).toBe(6);
    expect(addReserve(notebook([]), 'y')).toMatchObject({ number: 1, identification: 'Nouvelle réserve', blocking: null, lift: null });
  });

  it('lifts under the stamp, settling every citing cell, and reopening cites again', () => {
    const copy = notebook([reserve(2)]);
    liftReserve(copy, 'r2', stamp, ' Agent VT ', ' OK ');
    expect(copy.reserves[0].lift).toEqual({ ...stamp, function: 'Agent VT', observations: 'OK' });
    expect(copy.fiches[0].records!.a.value).toBe('C');
    expect(copy.fiches[1].installations![0].cells).toEqual({ x: 'C', y: 'R3' });
    reopenReserve(copy, 'r2');
    expect(copy.reserves[0].lift).toBeNull();
    expect(copy.fiches[0].records!.a.value).toBe('R2');
    expect(copy.fiches[1].installations![0].cells).toEqual({ x: 'R2', y: 'R3' });
  });
});

describe('photo names', () => {
  it.each([
    ['plan.v2.png', 'plan.v2.jpg', 'plan.v2 (annoté).jpg'],
    ['photo', 'photo.jpg', 'photo (annoté).jpg'],
    ['IMG_12.JPG', 'IMG_12.jpg', 'IMG_12 (annoté).jpg'],
    ['IMG_12 (annoté).jpg', 'IMG_12 (annoté).jpg', 'IMG_12 (annoté).jpg'],
  ])('%s', (file, stored, annotated) => {
    expect(photoName(file)).toBe(stored);
    expect(annotatedName(file)).toBe(annotated);
  });
});

describe('the viewer geometry', () => {
  const stage = { width: 1032, height: 632 };
  it('fits a large photo to the stage and a small one to 1.5 times its size', () => {
    expect(fittedSize(stage, { width: 4000, height: 3000 })).toEqual({ width: 800, height: 600 });
    expect(fittedSize(stage, { width: 400, height: 300 })).toEqual({ width: 600, height: 450 });
  });

  it('keeps a small image centred and the point under the zoom centre in place', () => {
    const fitted = { width: 800, height: 600 };
    expect(clampView({ k: 1, x: 300, y: -50 }, stage, fitted)).toEqual({ k: 1, x: 116, y: 16 });
    const zoomed = zoomAbout({ k: 1, x: 116, y: 16 }, 2.5, { x: 516, y: 316 }, stage, fitted);
    expect(zoomed).toEqual({ k: 2.5, x: 516 - 400 * 2.5, y: 316 - 300 * 2.5 });
    expect(zoomAbout(zoomed, 9, { x: 516, y: 316 }, stage, fitted).k).toBe(6);
  });
});
