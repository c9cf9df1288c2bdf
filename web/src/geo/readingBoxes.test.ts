import { describe, expect, it } from 'vitest';
import { addToCell, finiteBox, itemsNear, itemsWithin, newCells, positionsWithin, reversedOrder, sortedPositions } from './readingBoxes';

/** A small deterministic generator, so that a failing case can be replayed. */
function random(seed: number) {
  let state = seed;
  return () => ((state = (state * 1103515245 + 12345) % 2147483648) / 2147483648);
}

/** The positions as a stable sort by measure orders them. */
const reference = (measures: readonly number[]) =>
  measures
    .map((_, position) => position)
    .sort((a, b) => measures[a] - measures[b]);

describe('finiteBox', () => {
  const holed = [1, , 3, 4];
  it.each([
    ['four finite numbers', [1, -2, 3.5, 0], true],
    ['three numbers', [1, 2, 3], false],
    ['five numbers', [1, 2, 3, 4, 5], false],
    ['an infinite coordinate', [1, 2, 3, Infinity], false],
    ['a coordinate not a number', [1, NaN, 3, 4], false],
    ['a coordinate written as text', ['1', 2, 3, 4], false],
    ['an undefined coordinate', [1, undefined, 3, 4], false],
    ['a hole, passed over as before', holed, true],
    ['an object with four numbered members', { 0: 1, 1: 2, 2: 3, 3: 4, length: 4 }, false],
    ['nothing', null, false],
  ])('takes %s as %s', (_case, box, finite) => expect(finiteBox(box)).toBe(finite));
});

describe('sortedPositions', () => {
  const next = random(7);
  it.each([
    ['no item', []],
    ['one item', [4]],
    ['ties kept in order', [2, 1, 2, 1, 2, 1, 0]],
    ['signed zeros as ties', [0, -0, 0, -0, -1]],
    ['descending, odd count', [9, 8, 7, 6, 5, 4, 3, 2, 1]],
    ['already sorted', [1, 2, 3, 4, 5, 6, 7, 8]],
    ['infinite centres beside finite ones', [Infinity, 3, -Infinity, Infinity, 3]],
    ['128 values descending with ties, the most sorted by insertion', Array.from({ length: 128 }, (_, at) => Math.floor((128 - at) / 3))],
    ['129 values descending with ties, one past them', Array.from({ length: 129 }, (_, at) => Math.floor((129 - at) / 3))],
    ['127 values nearly in order, infinities and signed zeros among them', Array.from({ length: 127 }, (_, at) => [at, -0, Infinity, at - 0.5, 0, -Infinity][at % 6])],
    ['1,000 values with many ties', Array.from({ length: 1000 }, () => Math.floor(next() * 40) / 4)],
    ['1,025 distinct values', Array.from({ length: 1025 }, () => next() * 1e6 - 5e5)],
    [
      '2,400 values of both signs among signed zeros, infinities, tiny and huge values',
      Array.from({ length: 2400 }, (_, at) => [0, -0, Infinity, -Infinity, 5e-324, -5e-324, 1e308, -1e308, Math.round(next() * 200 - 100), next() - 0.5][at % 10]),
    ],
    ['2,400 values of both signs differing in their lowest bytes alone', Array.from({ length: 2400 }, () => (next() < 0.5 ? -1 : 1) * (1000 + Math.floor(next() * 64) / 65536))],
  ])('orders %s as a stable sort does', (_case, measures) => {
    const sorted = sortedPositions(measures.length, (position) => measures[position]);
    expect(Array.from(sorted.positions)).toEqual(reference(measures));
    expect(Array.from(sorted.keys)).toEqual(reference(measures).map((position) => measures[position]));
  });

  it('orders a few measures around one not a number as the merge sort always has', () => {
    const measures = [3, Number.NaN, 1, 2];
    const sorted = sortedPositions(measures.length, (position) => measures[position]);
    expect(Array.from(sorted.positions)).toEqual([2, 3, 0, 1]);
    expect(Array.from(sorted.keys)).toEqual([1, 2, 3, Number.NaN]);
  });

  it('answers the positions and items of a range, items in their own order', () => {
    const measures = [5, 1, 3, 3, 9, 1, 4];
    const sorted = sortedPositions(measures.length, (position) => measures[position]);
    expect(positionsWithin(sorted, 1, 3)).toEqual([1, 5, 2, 3]);
    expect(positionsWithin(sorted, 10, 20)).toEqual([]);
    expect(itemsWithin(['a', 'b', 'c', 'd', 'e', 'f', 'g'], sorted, 1, 4)).toEqual(['b', 'c', 'd', 'f', 'g']);
    expect(itemsWithin(['a', 'b', 'c', 'd', 'e', 'f', 'g'], sorted, 3, 3)).toEqual(['c', 'd']);
    expect(itemsWithin(['a', 'b', 'c', 'd', 'e', 'f', 'g'], sorted, 6, 8)).toEqual([]);
  });
});

describe('reversedOrder', () => {
  const next = random(5);
  it.each([
    ['ties among distinct values', 500, [3, 1, 3, 2, 1, 3, 0]],
    ['values apart that the subtraction rounds to one', 1e16, [1, 2, 0.5, 3, 1.5, 2, 0, 4]],
    ['signed zeros and infinities', 0, [0, -0, Infinity, -Infinity, 0, Infinity, -0]],
    ['300 values with many ties, some rounded together', 2 ** 53, Array.from({ length: 300 }, () => Math.floor(next() * 12))],
    ['3,000 values of both signs', 7.5, Array.from({ length: 3000 }, () => Math.round(next() * 400 - 200) / 8)],
  ])('orders the measures of %s subtracted from a constant as a stable sort of them does', (_case, constant, measures) => {
    const mirrored = (position: number) => constant - measures[position];
    const order = sortedPositions(measures.length, (position) => measures[position]).positions;
    expect(Array.from(reversedOrder(order, mirrored))).toEqual(Array.from(sortedPositions(measures.length, mirrored).positions));
  });
});

describe('itemsNear', () => {
  it('finds every point within reach on both axes, across negative and far cells, as a full scan does', () => {
    const next = random(11);
    const points = Array.from({ length: 400 }, (_, index) => ({ index, x: next() * 200 - 100, y: next() * 200 - 100 }));
    points.push({ index: 400, x: 1e300, y: -1e300 }, { index: 401, x: -0, y: 0 }, { index: 402, x: Infinity, y: 5 });
    const cells = newCells<(typeof points)[number]>(14);
    for (const point of points) addToCell(cells, point.x, point.y, point);
    for (const [x, y, reach] of [
      [0, 0, 14],
      [-99, 99, 3],
      [13.999, -14, 14],
      [1e300, -1e300, 1],
      [Infinity, 5, 14],
    ]) {
      const near = itemsNear(cells, x, y, reach).filter((point) => Math.abs(point.x - x) <= reach && Math.abs(point.y - y) <= reach);
      const expected = points.filter((point) => Math.abs(point.x - x) <= reach && Math.abs(point.y - y) <= reach);
      expect(near.map((point) => point.index).sort((a, b) => a - b)).toEqual(expected.map((point) => point.index));
      expect(new Set(near).size).toBe(near.length);
    }
  });
});
