import { describe, expect, it } from 'vitest';
import { InvokeError } from '../api/transport';
import { GeoShapeCatalogue, LINESIDE_SIGNS, MOBILE_LIT_SHAPES, offersReverse } from './catalogue';
import { GeoAnalysisInterruptedError, geoDateText, geoErrorText, geoOcrStatus, layerPresetOf, logoSize, newTrackY, releaseInspections } from './helpers';
import { GeoRefusal } from './planChecks';
import { object } from './testPlans';

describe('geo helpers', () => {
  it.each([
    [['track', 'zone', 'joint', 'bsp', 'signal', 'dcv', 'centre', 'connection', 'annotation'], 'all'],
    [['annotation', 'connection', 'centre', 'joint', 'zone', 'track'], 'cdv'],
    [['track', 'zone', 'joint', 'centre', 'connection', 'annotation', 'bsp'], 'bsp'],
    [['track', 'bsp', 'centre', 'connection', 'annotation'], 'bspOnly'],
    [['track', 'zone', 'joint', 'signal', 'dcv', 'centre', 'connection', 'annotation'], 'safety'],
    [['track', 'zone'], 'custom'],
  ])('names the preset of %j', (layers, preset) => expect(layerPresetOf(layers)).toBe(preset));

  it.each([
    [{ batchPages: 3, withZones: true, hasText: true }, 'Lu par l’OCR · 3 page(s) avec zones', 'zones'],
    [{ batchPages: 2, withZones: false, hasText: true }, 'Lu par l’OCR · 2 page(s), sans zones', 'text'],
    [{ batchPages: null, withZones: false, hasText: true }, 'Texte lu par l’OCR, sans zones', 'text'],
    [{ batchPages: null, withZones: false, hasText: false }, 'Pas encore lu par l’OCR', 'none'],
  ])('words the OCR status %j', (reading, text, level) => expect(geoOcrStatus(reading)).toEqual({ text, level }));

  it.each([
    ['2026-03-07', '07/03/2026'],
    ['2026-3-7', '2026-3-7'],
    [' 2026-03-07', ' 2026-03-07'],
  ])('shows the date %s as %s', (text, shown) => expect(geoDateText(text)).toBe(shown));

  it.each([
    [1200, 300, [600, 150]],
    [300, 1800, [100, 600]],
    [400, 200, [400, 200]],
  ])('scales a %s × %s logo', (width, height, size) => expect(logoSize(width, height)).toEqual(size));

  it('places a new track 160 below the lowest track or connection', () => {
    expect(newTrackY([])).toBe(180);
    expect(newTrackY([object('track', 'a', { y: 200, y2: 200 }), object('connection', 'c', { y: 200, y2: 460 }), object('annotation', 'n', { y: 900 })])).toBe(620);
  });

  it('words an interrupted analysis after its cause, native or ours', () => {
    const native = new GeoAnalysisInterruptedError(new InvokeError('Source introuvable.', 'Validation'), 2);
    expect(native.message).toBe('Source introuvable. 2 document(s) entièrement analysé(s) et enregistré(s) avant l’arrêt ; les autres restent disponibles pour reprise.');
    expect(geoErrorText(native)).toBe(native.message);
    expect(geoErrorText(new GeoRefusal('Zone invalide.'))).toBe('Zone invalide.');
    expect(geoErrorText(new TypeError('Failed to fetch'))).not.toMatch(/fetch/);
  });

  it('releases every source even when one fails', async () => {
    const released: string[] = [];
    await releaseInspections([{ dispose: () => released.push('a') }, { dispose: () => Promise.reject(new Error('déjà libéré')) }, {}, { dispose: () => released.push('d') }]);
    expect(released).toEqual(['a', 'd']);
  });
});

describe('symbol options', () => {
  it('names only catalogue shapes', () => {
    expect([...LINESIDE_SIGNS, ...MOBILE_LIT_SHAPES].filter((id) => !GeoShapeCatalogue.has(id))).toEqual([]);
  });

  it.each([
    ['tivd-fixe', true],
    ['guidon', true],
    ['signal', true],
    ['chassis-A', true],
    ['detecteur-gd', true],
    ['epi-k65', true],
    ['balises-uni-g', true],
    ['vitesse-deux-sens', false],
    ['balise-fixe', false],
    ['pont', false],
    ['forme-fleche', false],
  ])('%s offers "Sens inverse": %s', (shape, offered) => expect(offersReverse(shape)).toBe(offered));
});
