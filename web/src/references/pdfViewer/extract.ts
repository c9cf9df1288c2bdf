// The extract shown under a content-search hit: a window of the hit's text
// around the first match, with every match of the search terms marked. The
// comparison ignores case and accents; the marks fall on the text as shown.

export type ExtractPiece = { text: string; marked: boolean };

const EXTRACT_WIDTH = 260;
const LEAD = 70;
const ELLIPSIS = '…';

/** Decomposed, without combining marks, in French lower case. */
export function foldForSearch(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('fr');
}

type Folded = { text: string; starts: number[]; ends: number[] };

/** The folded text, each of its units knowing the displayed code point it came from. */
function fold(text: string): Folded {
  let folded = '';
  const starts: number[] = [];
  const ends: number[] = [];
  let offset = 0;
  for (const codePoint of text) {
    const piece = foldForSearch(codePoint);
    for (let unit = 0; unit < piece.length; unit += 1) {
      starts.push(offset);
      ends.push(offset + codePoint.length);
    }
    folded += piece;
    offset += codePoint.length;
  }
  return { text: folded, starts, ends };
}

type Range = { start: number; end: number };

function matchRanges(folded: Folded, query: string): Range[] {
  const terms = new Set(
    query
      .trim()
      .split(/\s+/u)
      .map(foldForSearch)
      .filter((term) => term !== ''),
  );
  const ranges: Range[] = [];
  for (const term of terms) {
    for (let at = folded.text.indexOf(term); at >= 0; at = folded.text.indexOf(term, at + term.length)) {
      ranges.push({ start: folded.starts[at], end: folded.ends[at + term.length - 1] });
    }
  }
  return ranges.sort((left, right) => left.start - right.start);
}

export function buildExtract(text: string, query: string, width = EXTRACT_WIDTH): ExtractPiece[] {
  const ranges = matchRanges(fold(text), query);
  const start = ranges.length > 0 ? Math.max(0, ranges[0].start - LEAD) : 0;
  const end = Math.min(text.length, start + width);
  const kept: Range[] = [];
  for (const range of ranges) {
    if (range.end <= start || range.start >= end) continue;
    const clipped = { start: Math.max(range.start, start), end: Math.min(range.end, end) };
    const previous = kept.at(-1);
    if (previous && clipped.start <= previous.end) previous.end = Math.max(previous.end, clipped.end);
    else kept.push(clipped);
  }
  const pieces: ExtractPiece[] = [];
  if (start > 0) pieces.push({ text: ELLIPSIS, marked: false });
  let at = start;
  for (const range of kept) {
    if (range.start > at) pieces.push({ text: text.slice(at, range.start), marked: false });
    pieces.push({ text: text.slice(range.start, range.end), marked: true });
    at = range.end;
  }
  if (end > at) pieces.push({ text: text.slice(at, end), marked: false });
  if (end < text.length) pieces.push({ text: ELLIPSIS, marked: false });
  return pieces;
}
