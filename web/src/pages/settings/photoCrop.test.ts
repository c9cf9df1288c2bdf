import { describe, expect, it } from 'vitest';
import { cropSquare, draggedCrop, fileRefusal, positionText, sourceScale, validCrop, zoomText } from './photoCrop';

const TOO_BIG = 'Cette photo dépasse 8 Mo (8,6 Mo). Exportez une version plus légère.';
const HEIF = 'Cette photo est au format HEIC/HEIF. Dans votre logiciel de photos, choisissez Fichier → Exporter, puis JPEG.';
const FORMAT = 'Ce format n’est pas pris en charge. Choisissez un fichier JPG, PNG ou WebP.';

describe('the files a profile photo is taken from', () => {
  it.each([
    ['9,000,000 bytes, before anything else', { size: 9_000_000, name: 'portrait.heic', type: 'image/heic' }, TOO_BIG],
    ['exactly 8 MiB', { size: 8_388_608, name: 'portrait.jpg', type: 'image/jpeg' }, null],
    ['one byte over 8 MiB', { size: 8_388_609, name: 'portrait.jpg', type: 'image/jpeg' }, 'Cette photo dépasse 8 Mo (8 Mo). Exportez une version plus légère.'],
    ['a HEIC name in capitals, whatever its type', { size: 10, name: 'IMG_0001.HEIC', type: 'image/jpeg' }, HEIF],
    ['a HEIF type without a telling name', { size: 10, name: 'photo', type: 'image/heif' }, HEIF],
    ['a GIF', { size: 10, name: 'anim.gif', type: 'image/gif' }, FORMAT],
    ['no type and a GIF name', { size: 10, name: 'anim.gif', type: '' }, FORMAT],
    ['no type and a WebP name', { size: 10, name: 'face.WEBP', type: '' }, null],
    ['a PNG', { size: 10, name: 'face.png', type: 'image/png' }, null],
    ['a JPEG named .jpeg', { size: 10, name: 'face.jpeg', type: 'image/jpeg' }, null],
  ])('%s', (_, file, refusal) => {
    expect(fileRefusal(file)).toBe(refusal);
  });
});

describe('the crop square', () => {
  it.each([
    ['a square at zoom 1', 400, 400, { zoom: 1, x: 0, y: 0 }, { side: 400, left: 0, top: 0 }],
    ['a landscape picture, centred', 1000, 600, { zoom: 1, x: 0, y: 0 }, { side: 600, left: 200, top: 0 }],
    ['a landscape picture, at its left edge', 1000, 600, { zoom: 1, x: -1, y: 1 }, { side: 600, left: 0, top: 0 }],
    ['a portrait picture zoomed twice, bottom right', 600, 1000, { zoom: 2, x: 1, y: 1 }, { side: 300, left: 300, top: 700 }],
  ])('of %s', (_, width, height, settings, square) => {
    expect(cropSquare(width, height, settings)).toEqual(square);
  });

  it('a square picture at zoom 1 has no margin: dragging leaves x and y at 0', () => {
    expect(draggedCrop({ zoom: 1, x: 0, y: 0 }, 500, 500, 340, 120, -80)).toEqual({ zoom: 1, x: 0, y: 0 });
  });

  it('dragging moves the picture with the pointer, in picture pixels scaled to the stage', () => {
    // 1000 × 600 at zoom 1: side 600, horizontal margin 400, stage 300 px wide so r = 0.5.
    // Dragging 50 px right shows 100 picture pixels further left: x − 2·50/(400·0.5) = −0.5.
    expect(draggedCrop({ zoom: 1, x: 0, y: 0 }, 1000, 600, 300, 50, 40)).toEqual({ zoom: 1, x: -0.5, y: 0 });
    // At zoom 2 the square has margin both ways: side 300, margins 700 and 300, r = 1.
    const moved = draggedCrop({ zoom: 2, x: 0, y: 0 }, 1000, 600, 300, -70, 30);
    expect(moved.x).toBeCloseTo(0.2);
    expect(moved.y).toBeCloseTo(-0.2);
  });

  it('stops at the edges of the picture', () => {
    expect(draggedCrop({ zoom: 1, x: 0.8, y: 0 }, 1000, 600, 300, -500, 0).x).toBe(1);
    expect(draggedCrop({ zoom: 2, x: 0, y: -0.9 }, 1000, 600, 300, 0, 900).y).toBe(-1);
  });

  it.each([
    ['bounds included', { zoom: 4, x: -1, y: 1 }, { zoom: 4, x: -1, y: 1 }],
    ['a zoom under 1', { zoom: 0.5, x: 0, y: 0 }, null],
    ['a position beyond 1', { zoom: 1, x: 1.01, y: 0 }, null],
    ['a value that is no finite number', { zoom: 1, x: Number.NaN, y: 0 }, null],
    ['a value given as text', { zoom: '2', x: 0, y: 0 }, null],
    ['nothing', null, null],
  ])('kept settings with %s', (_, value, settings) => {
    expect(validCrop(value)).toEqual(settings);
  });

  it.each([
    [4000, 3000, 0.4],
    [1600, 900, 1],
    [300, 200, 1],
    [900, 3200, 0.5],
  ])('the kept source of %d × %d is scaled by %d', (width, height, scale) => {
    expect(sourceScale(width, height)).toBe(scale);
  });

  it.each([
    [zoomText(1), '100 %'],
    [zoomText(2.345), '235 %'],
    [positionText(0), 'Centré'],
    [positionText(-0.004), 'Centré'],
    [positionText(-0.42), '-42 %'],
    [positionText(1), '100 %'],
  ])('shows a slider value as %s', (text, expected) => {
    expect(text).toBe(expected);
  });
});
