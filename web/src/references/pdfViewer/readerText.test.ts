import { describe, expect, it } from 'vitest';
import { findStatus, parseZoom, zoomIn, zoomOut } from './controls';
import { buildExtract, foldForSearch } from './extract';
import { comparable, locatePassage, type SearchBlock } from './searchIndex';

const render = (pieces: ReturnType<typeof buildExtract>) => pieces.map((piece) => (piece.marked ? `[${piece.text}]` : piece.text)).join('');

// A small pseudo-random source, so a failing run can be replayed.
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

describe('extract of a content-search hit', () => {
  it.each([
    ['a match 50 characters in: no leading ellipsis', `${'x'.repeat(50)} signal ${'y'.repeat(20)}`, 'signal', `${'x'.repeat(50)} [signal] ${'y'.repeat(20)}`],
    ['a term typed without accents marks the accented text', 'La pédale électrique est posée.', 'PEDALE electrique', 'La [pédale] [électrique] est posée.'],
    ['overlapping matches of two terms make one piece', 'Le carré fermé reste fermé.', 'carré carré fer', 'Le [carré] [fer]mé reste [fer]mé.'],
    ['terms that overlap inside one word merge', 'abcdef', 'abcd cdef', '[abcdef]'],
    ['no match: the start of the text', 'Rien à signaler ici.', 'absent', 'Rien à signaler ici.'],
    ['a blank query marks nothing', 'Texte', '   ', 'Texte'],
    ['a decomposed accent in the text is matched and kept whole', 'Cre\u0301teil gare', 'creteil', '[Cre\u0301teil] gare'],
  ])('%s', (_, text, query, expected) => {
    expect(render(buildExtract(text, query))).toBe(expected);
  });

  it('opens 70 characters before the first match, 260 long, with ellipses at both cut ends', () => {
    const text = `${'a'.repeat(100)}cible${'b'.repeat(400)}`;
    const pieces = buildExtract(text, 'cible');
    expect(pieces[0]).toEqual({ text: '…', marked: false });
    expect(pieces.at(-1)).toEqual({ text: '…', marked: false });
    const shown = pieces.slice(1, -1).map((piece) => piece.text).join('');
    expect(shown).toBe(text.slice(30, 290));
    expect(pieces[2]).toEqual({ text: 'cible', marked: true });
  });

  it('clips a match cut by the end of the window', () => {
    const text = `${'a'.repeat(10)}x${'a'.repeat(258)}cible`;
    expect(render(buildExtract(text, 'x ci'))).toBe(`${'a'.repeat(10)}[x]${'a'.repeat(249)}…`);
  });

  it('keeps the displayed text and marks only folded matches over random texts (property run)', () => {
    const next = random(122);
    const alphabet = ['a', 'é', 'E', 'ç', ' ', 'œ', 'ǅ', 'x', '\u0301', '😀', 'ß', 'İ'];
    for (let run = 0; run < 2000; run += 1) {
      const length = Math.floor(next() * 400);
      const text = Array.from({ length }, () => alphabet[Math.floor(next() * alphabet.length)]).join('');
      const query = Array.from({ length: 1 + Math.floor(next() * 6) }, () => alphabet[Math.floor(next() * alphabet.length)]).join('');
      const pieces = buildExtract(text, query);
      const inner = pieces.filter((piece, index) => !(piece.text === '…' && (index === 0 || index === pieces.length - 1) && !piece.marked));
      const shown = inner.map((piece) => piece.text).join('');
      expect(text.includes(shown)).toBe(true);
      expect(shown.length).toBeLessThanOrEqual(260);
      const terms = query.trim().split(/\s+/u).map(foldForSearch).filter(Boolean);
      for (const piece of inner.filter((each) => each.marked)) {
        expect(piece.text.length).toBeGreaterThan(0);
        expect(terms.some((term) => foldForSearch(piece.text).includes(term) || term.includes(foldForSearch(piece.text)))).toBe(true);
      }
      inner.forEach((piece, index) => index > 0 && expect(piece.marked && inner[index - 1].marked).toBe(false));
    }
  });
});

const block = (text: string, bounds: [number, number, number, number], extra: Partial<SearchBlock> = {}): SearchBlock => ({
  page: 2,
  text,
  bounds,
  width: 1000,
  height: 1400,
  method: 'native',
  ...extra,
});

describe('passage locator', () => {
  const blocks = [
    block('Article 3 — contrôle des', [100, 100, 500, 120]),
    block('signaux carrés avant mise', [100, 122, 500, 142]),
    block('en service.', [100, 144, 300, 164]),
    block('Article 3 — contrôle des', [100, 100, 500, 120], { page: 3 }),
  ];

  it.each<[string, SearchBlock[], number[], string | undefined, string | undefined, number[] | undefined]>([
    ['direct: the blocks inside the bounds', blocks, [99, 99, 501, 143], undefined, undefined, [99, 99, 501, 143]],
    ['direct within the 0.01 tolerance', blocks, [100.005, 100.005, 499.995, 119.995], undefined, undefined, [100.005, 100.005, 499.995, 119.995]],
    ['direct with a cited text contained in a block', blocks, [90, 90, 510, 170], 'signaux carrés', undefined, [90, 90, 510, 170]],
    ['a non-finite bound gives nothing', blocks, [Number.NaN, 0, 10, 10], 'signaux', undefined, undefined],
    ['no direct match and no cited text: nothing', blocks, [0, 0, 5, 5], undefined, undefined, undefined],
    ['negative bounds: the text match still finds it across blocks', blocks, [-5, 0, 10, 10], 'contrôle des signaux  carrés', undefined, [100, 100, 500, 142]],
    ['a cited method filters the direct match', blocks, [99, 99, 501, 143], undefined, 'ocr', undefined],
    ['entities and bars count as spaces', blocks, [-1, 0, 1, 1], 'carrés&nbsp;avant|mise', undefined, [100, 122, 500, 142]],
  ])('%s', (_, given, bounds, text, method, expected) => {
    const found = locatePassage(given, 2, bounds, text, method);
    expect(found?.bounds).toEqual(expected);
  });

  it('refuses a direct match over blocks of different page spaces, and two text candidates', () => {
    const mixed = [block('Voie 1', [10, 10, 50, 20]), block('Voie 1', [10, 30, 50, 40], { width: 2000, height: 2800 })];
    expect(locatePassage(mixed, 2, [0, 0, 60, 60])).toBeUndefined();
    expect(locatePassage(mixed, 2, [0, 0, 60, 60], 'Voie 1')).toBeUndefined();
    expect(locatePassage([mixed[0], block('Voie 1', [10, 30, 50, 40])], 2, [-1, 0, 1, 1], 'Voie 1')).toBeUndefined();
    expect(locatePassage([mixed[0], block('Voie 1', [10, 10, 50, 20])], 2, [-1, 0, 1, 1], 'Voie 1')?.bounds).toEqual([10, 10, 50, 20]);
  });

  it('stops a run at a block of another method and outside the block space', () => {
    const runs = [block('début du', [10, 10, 50, 20]), block('passage', [10, 22, 50, 30], { method: 'ocr' })];
    expect(locatePassage(runs, 2, [-1, 0, 1, 1], 'du passage')).toBeUndefined();
    const outside = [block('hors page', [10, 10, 1200, 20])];
    expect(locatePassage(outside, 2, [-1, 0, 1, 1], 'hors page')).toBeUndefined();
  });

  // The text match as its rule reads, block by block, for the property run to compare.
  function naiveTextMatch(given: SearchBlock[], page: number, citedText: string) {
    const cited = comparable(citedText);
    const blocksOf = given.filter((each) => each.page === page && comparable(each.text) !== '');
    const found: { width: number; height: number; bounds: number[] }[] = [];
    blocksOf.forEach((start, first) => {
      let text = comparable(start.text);
      const own = text.length;
      let union = [...start.bounds];
      for (let next = first; ; ) {
        const at = text.indexOf(cited);
        if (at >= 0 && at < own) {
          const [x0, y0, x1, y1] = union;
          if (union.every(Number.isFinite) && x0 >= 0 && y0 >= 0 && x1 > x0 && y1 > y0 && x1 <= start.width && y1 <= start.height) {
            found.push({ width: start.width, height: start.height, bounds: union });
          }
          break;
        }
        if (text.length > cited.length + own) break;
        next += 1;
        const following = blocksOf[next];
        if (!following || following.width !== start.width || following.height !== start.height || following.method !== start.method) break;
        text += ` ${comparable(following.text)}`;
        union = [Math.min(union[0], following.bounds[0]), Math.min(union[1], following.bounds[1]), Math.max(union[2], following.bounds[2]), Math.max(union[3], following.bounds[3])];
      }
    });
    const distinct = found.filter((one, index) => found.findIndex((other) => JSON.stringify(other) === JSON.stringify(one)) === index);
    return distinct.length === 1 ? distinct[0].bounds : undefined;
  }

  it('finds by text what the block-by-block rule finds, over random blocks (property run)', () => {
    const next = random(71);
    const words = ['voie', 'signal', 'carré', 'voie signal', 'al ca', 'a', ''];
    for (let run = 0; run < 3000; run += 1) {
      const made = Array.from({ length: Math.floor(next() * 10) }, () => {
        const x0 = next() * 900;
        const y0 = next() * 1300;
        const text = Array.from({ length: 1 + Math.floor(next() * 3) }, () => words[Math.floor(next() * words.length)]).join(' ');
        return block(text, [x0, y0, x0 + next() * 300, y0 + next() * 40], { method: next() < 0.3 ? 'ocr' : 'native', width: next() < 0.2 ? 500 : 1000 });
      });
      const cited = Array.from({ length: 1 + Math.floor(next() * 3) }, () => words[Math.floor(next() * words.length)]).join(' ');
      if (comparable(cited) === '') continue;
      // Bounds that never match directly, so the text match decides.
      expect(locatePassage(made, 2, [-1, -1, 0, 0], cited)?.bounds).toEqual(naiveTextMatch(made, 2, cited));
    }
  });

  it('answers nothing or a rectangle inside the block space over random blocks (property run)', () => {
    const next = random(33);
    const words = ['voie', 'signal', 'carré', '|', '&nbsp;', 'PK 12', ''];
    for (let run = 0; run < 2000; run += 1) {
      const made = Array.from({ length: Math.floor(next() * 8) }, () => {
        const x0 = next() * 1100 - 50;
        const y0 = next() * 1500 - 50;
        const text = Array.from({ length: 1 + Math.floor(next() * 3) }, () => words[Math.floor(next() * words.length)]).join(' ');
        return block(text, [x0, y0, x0 + next() * 300, y0 + next() * 40], { method: next() < 0.5 ? 'ocr' : 'native', page: next() < 0.8 ? 2 : 1 });
      });
      const bounds = [next() * 800 - 100, next() * 800 - 100, next() * 1100, next() * 1500];
      const cited = next() < 0.3 ? undefined : words[Math.floor(next() * words.length)];
      const found = locatePassage(made, 2, bounds, cited);
      if (!found) continue;
      expect(found.bounds.every(Number.isFinite)).toBe(true);
      expect(found.bounds[2]).toBeLessThanOrEqual(found.width);
      expect(found.bounds[3]).toBeLessThanOrEqual(found.height);
    }
  });
});

describe('zoom field and find status', () => {
  it.each([
    ['150', 150],
    ['87,5', 87.5],
    ['87.5 %', 87.5],
    ['25%', 25],
    ['300', 300],
    ['24,9', undefined],
    ['301', undefined],
    ['', undefined],
    ['1e2', undefined],
    ['12,5,0', undefined],
    ['cent', undefined],
    ['-50', undefined],
    ['0x64', undefined],
  ])('"%s" reads as %s', (text, expected) => {
    expect(parseZoom(text)).toBe(expected);
  });

  it('steps to the neighbouring multiples of 25 within 25–300', () => {
    expect([100, 110, 124.6, 290, 300].map(zoomIn)).toEqual([125, 125, 150, 300, 300]);
    expect([100, 110, 26, 25].map(zoomOut)).toEqual([75, 100, 25, 25]);
  });

  it.each([
    ['', false, 0, 0, false, '⌘ / Ctrl + F'],
    ['signal', true, 0, 0, false, 'Recherche…'],
    ['signal', false, 2, 5, false, '2 / 5 occurrence(s)'],
    ['signal', false, 0, 0, true, 'Recherche incomplète'],
    ['signal', false, 0, 0, false, 'Aucun résultat'],
  ])('find status of "%s"', (text, pending, current, total, incomplete, expected) => {
    expect(findStatus(text, pending, { current, total }, incomplete)).toBe(expected);
  });
});
