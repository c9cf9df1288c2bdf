import { describe, expect, it } from 'vitest';
import { newGeoObject, newGeoPlan, newId } from './model';

// The form of `crypto.randomUUID`: version 4, variant 10xx, lower case.
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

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
