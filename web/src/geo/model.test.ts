import { describe, expect, it } from 'vitest';
import { newGeoObject, newGeoPlan, newId, readGeoObject, type ReadPlacing } from './model';

// The form of `crypto.randomUUID`: version 4, variant 10xx, lower case.
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('readGeoObject', () => {
  const evidence = [{ sourceId: 's', page: 1, box: [1, 2, 3, 4], raw: 'z1303A', method: 'native', confidence: null, pipeline: 'geo-5' }];
  it.each<[string, ReadPlacing]>([
    ['a track', { trackId: null, axis: 'Ligne', pk: '', pkMetres: null, x: 100, y: 220, x2: 1500, y2: 220, from: null, to: null }],
    ['a joint with its point', { trackId: 't', axis: 'Ligne', pk: '12+657', pkMetres: 12657, x: 109.275, y: 480, x2: 109.275, y2: 480, from: null, to: null }],
    ['a zone between joints', { trackId: 't', axis: '', pk: '', pkMetres: null, x: -3, y: 0, x2: 0, y2: 0, from: 'a', to: 'b' }],
  ])('makes %s as newGeoObject does, member for member and in its order', (_case, placing) => {
    const read = readGeoObject('zone', 'z1303A', placing, evidence, ['Proposition']);
    const made = newGeoObject('zone', 'z1303A', { ...placing, evidence, warnings: ['Proposition'] });
    expect(JSON.stringify({ ...read, id: '' })).toBe(JSON.stringify({ ...made, id: '' }));
    expect(read.evidence).toBe(evidence);
  });
});

describe('newId', () => {
  it('writes distinct version 4 UUIDs across several batches, as crypto.randomUUID does', () => {
    const ids = Array.from({ length: 1000 }, newId);
    expect(ids.filter((id) => !UUID_V4.test(id))).toEqual([]);
    expect(new Set(ids).size).toBe(ids.length);
    expect(UUID_V4.test(crypto.randomUUID())).toBe(true);
    // Every hexadecimal digit appears in every free place: no place is stuck.
    for (const place of [0, 9, 15, 20, 24, 35]) expect(new Set(ids.map((id) => id[place])).size).toBe(16);
  });

  it('gives new objects and plans such identifiers', () => {
    expect(newGeoObject('joint', 'J').id).toMatch(UUID_V4);
    expect(newGeoPlan('p', 'a').id).toMatch(UUID_V4);
  });
});
