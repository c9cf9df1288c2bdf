// The search index of one official PDF as `reference_search_blocks` answers it
// (already validated by the native side), and the rectangle of a cited passage
// located among its blocks.

export type Bounds = readonly [number, number, number, number];

export type SearchBlock = {
  page: number;
  text: string;
  bounds: Bounds;
  width: number;
  height: number;
  method: string;
};

export type SearchIndex = {
  sourceSha: string;
  pages: number[];
  totalPages: number;
  blocks: SearchBlock[];
};

/** A rectangle in the coordinate space (`width` × `height`, y downwards) it belongs to. */
export type LocatedPassage = { width: number; height: number; bounds: Bounds };

const TOLERANCE = 0.01;

export const finiteBounds = (bounds: readonly number[]) => bounds.length === 4 && bounds.every(Number.isFinite);

const usable = ([x0, y0, x1, y1]: Bounds) => x0 >= 0 && y0 >= 0 && x1 > x0 && y1 > y0;

/** Texts as compared: entity spaces and bars as spaces, white space collapsed, trimmed. */
export function comparable(text: string): string {
  return text
    .replace(/&#x20;|&nbsp;/giu, ' ')
    .replace(/\|/gu, ' ')
    .replace(/\s+/gu, ' ')
    .trim();
}

const sameSpace = (left: { width: number; height: number }, right: { width: number; height: number }) =>
  left.width === right.width && left.height === right.height;

function directMatch(blocks: SearchBlock[], bounds: Bounds, cited: string | undefined): LocatedPassage | undefined {
  if (!usable(bounds)) return undefined;
  const [x0, y0, x1, y1] = bounds;
  const inside = blocks.filter((block) => {
    if (!Number.isFinite(block.width) || !Number.isFinite(block.height) || block.width < x1 || block.height < y1) return false;
    const [bx0, by0, bx1, by1] = block.bounds;
    if (bx0 < x0 - TOLERANCE || by0 < y0 - TOLERANCE || bx1 > x1 + TOLERANCE || by1 > y1 + TOLERANCE) return false;
    if (cited === undefined) return true;
    const own = comparable(block.text);
    return own.includes(cited) || cited.includes(own);
  });
  if (inside.length === 0 || !inside.every((block) => sameSpace(block, inside[0]))) return undefined;
  return { width: inside[0].width, height: inside[0].height, bounds };
}

type Comparable = { block: SearchBlock; text: string };

/**
 * The runs of consecutive blocks of one space and method whose texts, joined by
 * spaces, hold the cited text starting inside the run's first block: for each
 * first block, its first such occurrence. Each run of alike blocks is joined
 * once and scanned for every occurrence.
 */
function textMatches(blocks: Comparable[], cited: string): LocatedPassage[] {
  const candidates: LocatedPassage[] = [];
  for (let first = 0; first < blocks.length; ) {
    let last = first + 1;
    const alike = (other: SearchBlock) => sameSpace(other, blocks[first].block) && other.method === blocks[first].block.method;
    while (last < blocks.length && alike(blocks[last].block)) last += 1;
    const run = blocks.slice(first, last);
    const starts: number[] = [];
    let joined = '';
    for (const { text } of run) {
      if (starts.length > 0) joined += ' ';
      starts.push(joined.length);
      joined += text;
    }
    // The block holding `offset` of the joined text (a separator counts with the block before it).
    const blockAt = (offset: number, from: number) => {
      let at = from;
      while (at + 1 < starts.length && starts[at + 1] <= offset) at += 1;
      return at;
    };
    let previousStart = -1;
    let from = 0;
    for (let at = joined.indexOf(cited); at >= 0; at = joined.indexOf(cited, at + 1)) {
      from = blockAt(at, from);
      if (from === previousStart || at >= starts[from] + run[from].text.length) continue;
      previousStart = from;
      const end = blockAt(at + cited.length - 1, from);
      const space = run[from].block;
      let [x0, y0, x1, y1] = space.bounds;
      for (let index = from + 1; index <= end; index += 1) {
        const [bx0, by0, bx1, by1] = run[index].block.bounds;
        x0 = Math.min(x0, bx0);
        y0 = Math.min(y0, by0);
        x1 = Math.max(x1, bx1);
        y1 = Math.max(y1, by1);
      }
      const union: Bounds = [x0, y0, x1, y1];
      if (finiteBounds(union) && usable(union) && x1 <= space.width && y1 <= space.height) {
        candidates.push({ width: space.width, height: space.height, bounds: union });
      }
    }
    first = last;
  }
  return candidates;
}

/** The rectangle of a cited passage on `page`, or nothing when it cannot be told for sure. */
export function locatePassage(
  blocks: SearchBlock[],
  page: number,
  bounds: readonly number[],
  citedText?: string,
  citedMethod?: string,
): LocatedPassage | undefined {
  if (!finiteBounds(bounds)) return undefined;
  const citation = bounds as unknown as Bounds;
  const cited = citedText === undefined ? undefined : comparable(citedText);
  const onPage = blocks.filter((block) => block.page === page);
  const direct = directMatch(
    onPage.filter((block) => !citedMethod || block.method === citedMethod),
    citation,
    cited,
  );
  if (direct) return direct;
  if (!cited) return undefined;
  const found = textMatches(
    onPage.map((block) => ({ block, text: comparable(block.text) })).filter(({ text }) => text !== ''),
    cited,
  );
  const distinct = found.filter(
    (candidate, index) => found.findIndex((other) => sameSpace(other, candidate) && other.bounds.every((value, at) => value === candidate.bounds[at])) === index,
  );
  return distinct.length === 1 ? distinct[0] : undefined;
}
