// The boxes and tokens of a page reading, and their measures shared by the
// plan readers.

export type Box = [number, number, number, number];
export type PageToken = { text: string; box: Box; method: 'native' | 'ocr' | 'cell'; confidence: number | null; raw?: string; reused?: boolean };

export const centreX = (box: Box) => (box[0] + box[2]) / 2;
export const centreY = (box: Box) => (box[1] + box[3]) / 2;
export const boxWidth = (box: Box) => box[2] - box[0];
export const boxHeight = (box: Box) => box[3] - box[1];

/** A box whose coordinates are all finite numbers. */
export function finiteBox(box: unknown): box is Box {
  if (!Array.isArray(box) || box.length !== 4) return false;
  // Each coordinate as `every` would read it, holes passed over, without a call per coordinate: pages hold thousands.
  for (let at = 0; at < 4; at++) if (!Number.isFinite(box[at]) && at in box) return false;
  return true;
}

/** A token's box cut to the characters from `start` to `end` of its text, in proportion to their positions. */
export function cutBox(token: PageToken, start: number, end: number, length: number): Box {
  const unit = boxWidth(token.box) / Math.max(1, length);
  return [token.box[0] + start * unit, token.box[1], token.box[0] + end * unit, token.box[3]];
}

/** The box rounded to 0.1. */
export const roundedBox = (box: Box): Box => box.map((value) => Math.round(value * 10) / 10) as Box;

/** A line whose four ends are finite numbers. */
export const finiteLine = (line: unknown): line is { x: number; y: number; x2: number; y2: number } => {
  const { x, y, x2, y2 } = (line ?? {}) as Record<string, unknown>;
  return Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(x2) && Number.isFinite(y2);
};

const finiteToken = (token: { box: unknown }) => finiteBox(token.box) && typeof (token as { text?: unknown }).text === 'string';

/** The items that pass, the list itself where all do (most readings): its readers never change it. */
export const passing = <Item>(items: readonly Item[], keep: (item: Item) => boolean): Item[] => (items.every(keep) ? (items as Item[]) : items.filter(keep));

/** The tokens whose boxes are finite and the lines whose ends are: outside readings may hold anything. */
export function finiteContent<Token extends { box: unknown }, Line extends { x: number; y: number; x2: number; y2: number }>(tokens: readonly Token[], lines: readonly Line[]): { tokens: Token[]; lines: Line[] } {
  return { tokens: passing(tokens, finiteToken), lines: passing(lines, finiteLine) };
}

/** Positions 0 … count − 1 sorted by a finite measure (ties in order), with their measures, for the lookups of one range. */
export type SortedPositions = { positions: Int32Array; keys: Float64Array };

export function sortedPositions(count: number, measure: (position: number) => number): SortedPositions {
  const inserted = count <= INSERTION_MAXIMUM ? insertionOrder(count, measure) : null;
  if (inserted) return inserted;
  const measures = new Float64Array(count);
  for (let position = 0; position < count; position++) measures[position] = measure(position);
  if (count >= RADIX_MINIMUM) {
    const positions = radixOrder(measures);
    if (positions) {
      const keys = new Float64Array(count);
      for (let at = 0; at < count; at++) keys[at] = measures[positions[at]];
      return { positions, keys };
    }
  }
  return mergeOrder(measures);
}

/**
 * The positions in order of measures that run against those `order` sorts (each at most the measure of any position
 * earlier in `order`, as a value subtracted from one constant is), ties in their order: `order` reversed, each run of
 * equal measures put back in order. No sort again for a reading mirrored.
 */
export function reversedOrder(order: Int32Array, measure: (position: number) => number): Int32Array {
  const count = order.length;
  const positions = new Int32Array(count);
  for (let at = 0, start = 0, previous = 0; at < count; at++) {
    const position = order[count - 1 - at];
    const value = measure(position);
    // Measures apart in the first order may be equal here (rounded alike): runs are told by these measures.
    if (at > 0 && value !== previous) start = at;
    previous = value;
    let place = at;
    for (; place > start && positions[place - 1] > position; place--) positions[place] = positions[place - 1];
    positions[place] = position;
  }
  return positions;
}

/** Up to this many numbers, most often met nearly in order, an insertion sort beats the merge sort. */
const INSERTION_MAXIMUM = 128;

/** The positions and measures in measure order by a stable insertion sort, or null where a measure is not a number. */
function insertionOrder(count: number, measure: (position: number) => number): SortedPositions | null {
  const positions = new Int32Array(count);
  const keys = new Float64Array(count);
  for (let position = 0; position < count; position++) {
    const key = measure(position);
    if (key !== key) return null;
    let at = position;
    for (; at > 0 && keys[at - 1] > key; at--) {
      keys[at] = keys[at - 1];
      positions[at] = positions[at - 1];
    }
    keys[at] = key;
    positions[at] = position;
  }
  return { positions, keys };
}

/** The items in order of a finite measure, ties in their order, with no comparison called back. */
export function sortedBy<Item>(items: readonly Item[], measure: (item: Item) => number): Item[] {
  const order = sortedPositions(items.length, (at) => measure(items[at]));
  const sorted = new Array<Item>(items.length);
  for (let at = 0; at < items.length; at++) sorted[at] = items[order.positions[at]];
  return sorted;
}

/** From this many items a radix sort beats the merge sort. */
const RADIX_MINIMUM = 2048;
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/** The positions in measure order by a stable radix sort over the bytes of the measures, or null where one is not a number. */
function radixOrder(measures: Float64Array): Int32Array | null {
  const count = measures.length;
  // Each measure as an unsigned 64-bit number of the same order, in two words: the sign bit set for positives, every
  // bit flipped for negatives; −0 is taken as 0, as a comparison takes them.
  const words = new Int32Array(measures.buffer, measures.byteOffset, 2 * count);
  const [lowWord, highWord] = LITTLE_ENDIAN ? [0, 1] : [1, 0];
  // Held as signed words (the same bits): an unsigned word past 2³¹ would be read as a double.
  const [low, high] = [new Int32Array(count), new Int32Array(count)];
  const counts = new Int32Array(8 * 256);
  for (let position = 0; position < count; position++) {
    const measure = measures[position];
    if (measure !== measure) return null;
    let lower = measure === 0 ? 0 : words[2 * position + lowWord];
    let upper = measure === 0 ? 0 : words[2 * position + highWord];
    if (upper < 0) {
      lower = ~lower;
      upper = ~upper;
    } else upper |= 0x80000000;
    low[position] = lower;
    high[position] = upper;
    for (let byte = 0; byte < 4; byte++) {
      counts[256 * byte + ((lower >>> (8 * byte)) & 255)]++;
      counts[1024 + 256 * byte + ((upper >>> (8 * byte)) & 255)]++;
    }
  }
  let [from, to] = [new Int32Array(count), new Int32Array(count)];
  for (let position = 0; position < count; position++) from[position] = position;
  for (let pass = 0; pass < 8; pass++) {
    const [base, word, shift] = [256 * pass, pass < 4 ? low : high, 8 * (pass & 3)];
    // A byte all measures share leaves the order as it is.
    if (counts[base + ((word[0] >>> shift) & 255)] === count) continue;
    for (let value = 0, start = 0; value < 256; value++) {
      const next = start + counts[base + value];
      counts[base + value] = start;
      start = next;
    }
    for (let at = 0; at < count; at++) {
      const position = from[at];
      to[counts[base + ((word[position] >>> shift) & 255)]++] = position;
    }
    [from, to] = [to, from];
  }
  return from;
}

/** The positions and measures in measure order by a bottom-up merge sort carrying the measures along, stable; `measures` serves as one of its two buffers, and may come back as the keys. */
function mergeOrder(measures: Float64Array<ArrayBuffer>): SortedPositions {
  const count = measures.length;
  let [from, to] = [new Int32Array(count), new Int32Array(count)];
  let [fromKeys, toKeys] = [measures, new Float64Array(count)];
  for (let position = 0; position < count; position++) from[position] = position;
  // Pages give thousands of items, and a sort calling back for each comparison is several times slower.
  for (let width = 1; width < count; width *= 2) {
    for (let start = 0; start < count; start += 2 * width) {
      const middle = Math.min(start + width, count);
      const end = Math.min(start + 2 * width, count);
      let [left, right, out] = [start, middle, start];
      for (; left < middle && right < end; out++) {
        const next = fromKeys[right] < fromKeys[left] ? right++ : left++;
        to[out] = from[next];
        toKeys[out] = fromKeys[next];
      }
      for (; left < middle; out++, left++) {
        to[out] = from[left];
        toKeys[out] = fromKeys[left];
      }
      for (; right < end; out++, right++) {
        to[out] = from[right];
        toKeys[out] = fromKeys[right];
      }
    }
    [from, to, fromKeys, toKeys] = [to, from, toKeys, fromKeys];
  }
  return { positions: from, keys: fromKeys };
}

/** The place in measure order of the first measure not under `low`. */
export function firstAtLeast(sorted: SortedPositions, low: number): number {
  let [first, last] = [0, sorted.keys.length];
  while (first < last) {
    const middle = (first + last) >> 1;
    if (sorted.keys[middle] < low) first = middle + 1;
    else last = middle;
  }
  return first;
}

/** The positions whose measure lies from `low` to `high`, in measure order. */
export function positionsWithin(sorted: SortedPositions, low: number, high: number): number[] {
  const found: number[] = [];
  for (let at = firstAtLeast(sorted, low); at < sorted.keys.length && sorted.keys[at] <= high; at++) found.push(sorted.positions[at]);
  return found;
}

/** The items at the positions whose measure lies from `low` to `high`, in their own order. */
export function itemsWithin<Item>(items: readonly Item[], sorted: SortedPositions, low: number, high: number): Item[] {
  const first = firstAtLeast(sorted, low);
  let end = first;
  while (end < sorted.keys.length && sorted.keys[end] <= high) end++;
  // Made at its length: a list pushed onto reserves room for many more, and a page looks up thousands of ranges.
  const found = new Array<Item>(end - first);
  // Items often come in measure order already: they are then taken as met, their positions needing no sort.
  let ordered = true;
  for (let at = first; at < end; at++) {
    if (at > first && sorted.positions[at] < sorted.positions[at - 1]) ordered = false;
    found[at - first] = items[sorted.positions[at]];
  }
  if (ordered) return found;
  // A typed array sorts its numbers without a comparison called back.
  const positions = sorted.positions.slice(first, end).sort();
  for (let at = 0; at < positions.length; at++) found[at] = items[positions[at]];
  return found;
}

/** Items by the square cell of side `size` holding a point of each (by column, then row), for the lookups of a neighbourhood. */
export type Cells<Item> = { size: number; items: Map<number, Map<number, Item[]>> };

export const newCells = <Item>(size: number): Cells<Item> => ({ size, items: new Map() });

export function addToCell<Item>(cells: Cells<Item>, x: number, y: number, item: Item) {
  const [column, row] = [Math.floor(x / cells.size), Math.floor(y / cells.size)];
  let rows = cells.items.get(column);
  if (!rows) cells.items.set(column, (rows = new Map()));
  const items = rows.get(row);
  if (items) items.push(item);
  else rows.set(row, [item]);
}

/** Every item whose point may lie within `reach` of (x, y) on both axes, each once: the cells covering that square. */
export function itemsNear<Item>(cells: Cells<Item>, x: number, y: number, reach: number): Item[] {
  const found: Item[] = [];
  const [lastColumn, lastRow] = [Math.floor((x + reach) / cells.size), Math.floor((y + reach) / cells.size)];
  // Past 2⁵³ (or at an infinite point) a cell number plus one is the same number: that cell is the last.
  for (let column = Math.floor((x - reach) / cells.size); column <= lastColumn; column++) {
    const rows = cells.items.get(column);
    if (rows)
      for (let row = Math.floor((y - reach) / cells.size); row <= lastRow; row++) {
        const items = rows.get(row);
        if (items) for (let at = 0; at < items.length; at++) found.push(items[at]);
        if (row + 1 === row) break;
      }
    if (column + 1 === column) break;
  }
  return found;
}
