import { describe, expect, it } from 'vitest';
import {
  checkGeoRegions,
  clipReadingToRegion,
  kilometrePointAt,
  proofMaker,
  rasterStrokes,
  readPostSeries,
  readPostSeriesBetween,
  readTracksAndBoundaries,
  textItemBox,
  trackNameFromLabel,
  type Box,
  type KilometreMark,
  type PageLine,
  type PageReading,
  type PageToken,
} from './reconstruction';

const source = { id: 'src-1', name: 'plan.pdf', kind: 'pdf', size: 1000, hash: 'a'.repeat(64) };
const proof = proofMaker(source, 1);

/** A token centred at (x, y), 8 high and 6 per character wide. */
const token = (text: string, x: number, y: number, members: Partial<PageToken> = {}): PageToken => ({
  text,
  box: [x - text.length * 3, y - 4, x + text.length * 3, y + 4],
  method: 'native',
  confidence: null,
  ...members,
});
const line = (x: number, y: number, x2: number, y2: number): PageLine => ({ x, y, x2, y2 });
const page = (lines: PageLine[], tokens: PageToken[]): PageReading => ({ width: 1000, height: 700, lines, tokens });
const read = (reading: PageReading) => readTracksAndBoundaries(source, 1, reading, 'Ligne 1', undefined, undefined);
const planX = (x: number) => 100 + x * 1.4;
/** Two ticks crossing the height y at x and x + 6. */
const joint = (x: number, y: number) => [line(x, y - 10, x, y + 10), line(x + 6, y - 10, x + 6, y + 10)];
/** The scale 12, 1 … 9, 13 along the height y, read left to right or right to left. */
const scale = (y: number, reversed = false) => {
  const texts = ['12', '1', '2', '3', '4', '5', '6', '7', '8', '9', '13'];
  return (reversed ? [...texts].reverse() : texts).map((text, index) => token(text, 100 + 50 * index, y));
};

describe('track names', () => {
  it.each([
    ['Voie 1', 'V1'],
    ['V 2B', 'V2B'],
    ['lgv 2', 'LGV2'],
    ['  voie12  ', 'V12'],
    ['1', null],
    ['Voie', null],
    ['VB 1', null],
  ])('%s names %s', (text, name) => expect(trackNameFromLabel(text)).toBe(name));
});

describe('proofMaker', () => {
  it('copies the boxes it is lent, a token\'s or a geometry\'s, and keeps a box made for the evidence alone', () => {
    const named = token('z1303A', 100, 90);
    const lent: Box = [1, 2, 3, 4];
    const owned: Box = [5, 6, 7, 8];
    const evidence = [proof.token(named), proof.geometry(lent, 'prêtée'), proof.geometry(owned, 'propre', true)];
    named.box[0] = -1;
    lent[0] = -1;
    expect(evidence.map((entry) => entry.box)).toEqual([[82, 86, 118, 94], [1, 2, 3, 4], owned]);
    expect(evidence[2].box).toBe(owned);
  });
});

describe('readTracksAndBoundaries', () => {
  it('finds nothing without a horizontal stroke, or with one that no name sits near', () => {
    expect(read(page([], [token('z1303A', 200, 90)]))).toEqual([]);
    expect(read(page([line(0, 100, 400, 100)], [token('z1303A', 200, 300)]))).toEqual([]);
  });

  it.each([
    [25, planX(425)],
    [35, planX(200)],
  ])('joins horizontal pieces %s units apart into one track only under 30', (gap, right) => {
    const [track] = read(page([line(0, 100, 200, 100), line(200 + gap, 100.4, 425 + gap - 25, 100.4)], [token('z1303A', 100, 90)]));
    expect(track).toMatchObject({ kind: 'track', label: 'Voie à identifier 1', y: 220, decision: 'pending', warnings: ['Voie et sens de circulation à confirmer sur la source.'] });
    expect(track.x2).toBeCloseTo(right);
    expect(track.evidence[0]).toMatchObject({ sourceId: 'src-1', page: 1, method: 'geometry', raw: 'Ligne de voie candidate', pipeline: 'geo-5' });
  });

  it.each([
    ['a zone name within twice its height', 30, 55, 1],
    ['a zone name beyond twice its height', 30, 65, 0],
    ['a short zone name within 20', 8, 19, 1],
  ])('ties a stroke to %s', (_case, height, distance, tracks) => {
    const tall = { ...token('z1303A', 200, 100 - distance), box: [180, 100 - distance - height / 2, 220, 100 - distance + height / 2] as Box };
    expect(read(page([line(0, 100, 400, 100)], [token('z1304A', 200, 500), tall])).filter((object) => object.kind === 'track')).toHaveLength(tracks);
  });

  it.each([
    ['level with both, to the first', 100, 180, 140, [2, 1]],
    ['nearer the second, to it', 100, 180, 145, [1, 2]],
    ['45 from the nearest, to it', 100, 300, 145, [2, 1]],
    ['46 from the nearest, to none', 100, 300, 146, [1, 1]],
  ])('gives a zone name between two tracks %s', (_case, first, second, y, zones) => {
    const objects = read(page([line(0, first, 400, first), line(0, second, 400, second)], [token('z1301A', 100, first - 5), token('z1302A', 100, second + 5), token('z1303A', 300, y)]));
    const tracks = objects.filter((object) => object.kind === 'track');
    expect(tracks.map((track) => objects.filter((object) => object.kind === 'zone' && object.trackId === track.id).length)).toEqual(zones);
  });

  it('labels a track with its one name, and leaves two names to be identified', () => {
    const named = read(page([line(100, 100, 500, 100)], [token('Voie 1', 60, 100)]));
    expect(named.map((object) => object.label)).toEqual(['V1']);
    const twice = read(page([line(100, 100, 500, 100)], [token('Voie 1', 60, 100), token('V2', 540, 100)]));
    expect(twice.map((object) => object.label)).toEqual(['Voie à identifier 1']);
  });

  it('takes a lone number as a track name only beside an arrow head', () => {
    const arrow = [line(60, 100, 70, 94), line(60, 100, 70, 106)];
    const bare = read(page([line(100, 100, 500, 100)], [token('1', 50, 100)]));
    expect(bare).toEqual([]);
    const [track] = read(page([line(100, 100, 500, 100), ...arrow], [token('I', 50, 100)]));
    expect(track.label).toBe('V1');
    expect(track.evidence.at(-1)).toMatchObject({ method: 'geometry', raw: 'Nom numérique associé à une pointe de flèche observée', box: [5, 70, 95, 130] });
  });

  it('reads a joint with its kilometre point from the scale, and a zone between two joints', () => {
    const reading = page(
      [line(0, 100, 800, 100), ...joint(200, 100), ...joint(400, 100)],
      [...scale(150), token('657', 403, 120), token('JIC', 203, 80), token('z1303A', 300, 90), token('reused', 0, 600, { reused: true })],
    );
    const objects = read(reading);
    expect(objects.map((object) => object.kind)).toEqual(['track', 'joint', 'joint', 'zone']);
    const [track, first, second, zone] = objects;
    expect(first).toMatchObject({ label: 'JIC candidat', trackId: track.id, y: 220, pk: '', pkMetres: null });
    expect(first.warnings).toEqual(['JES/JIC : nature à vérifier dans le référentiel applicable.', 'PK à confirmer : repères ou complément métrique ambigus/incomplets.']);
    expect(second).toMatchObject({ label: 'Frontière à confirmer', pk: '12+657', pkMetres: 12657 });
    expect(second.x).toBeCloseTo(planX(403));
    expect(second.warnings).toEqual(['JES/JIC : nature à vérifier dans le référentiel applicable.']);
    expect(second.evidence.map((entry) => entry.raw)).toEqual(['Deux traits traversant la voie : JES candidat', '6', '7', '657']);
    expect(zone).toMatchObject({ label: 'z1303A', from: first.id, to: second.id, x: first.x, x2: second.x, warnings: ['Proposition de zone : revue humaine obligatoire.'] });
  });

  describe('reads the joints whatever the order the page gives its ticks in', () => {
    // Three joints, the middle one's first tick drawn twice (one copy 1.5 apart and a little shorter) and a lone tick.
    const ticks = [...joint(200, 100), ...joint(400, 100), line(401.5, 91, 401.5, 109), ...joint(600, 100), line(700, 90, 700, 110)];
    const joints = (lines: PageLine[]) =>
      read(page([line(0, 100, 800, 100), ...lines], [token('z1303A', 300, 90)]))
        .filter((object) => object.kind === 'joint')
        .map((object) => [object.x, object.evidence[0].box]);
    const expected = joints(ticks);
    it.each([
      ['right to left', [...ticks].reverse()],
      ['the repeated tick first', [ticks[4], ...ticks.slice(0, 4), ...ticks.slice(5)]],
      ['interleaved', ticks.filter((_, at) => at % 2 === 1).concat(ticks.filter((_, at) => at % 2 === 0))],
    ])('%s', (_case, lines) => {
      expect(expected.map(([x]) => x)).toEqual([planX(203), planX(403), planX(603)]);
      expect(joints(lines)).toEqual(expected);
    });
  });

  it.each([
    ['the right one first', [token('658', 210, 118), token('657', 198, 122)], ['658', '657']],
    ['the left one first', [token('657', 198, 122), token('658', 210, 118)], ['657', '658']],
  ])('gives the numbers of a joint with two, %s, as evidence in the page order, before its name', (_case, numbers, raws) => {
    const [, found] = read(page([line(0, 100, 800, 100), ...joint(200, 100)], [...scale(150), ...numbers, token('JES', 203, 80), token('z1303A', 300, 90)]));
    expect(found).toMatchObject({ label: 'JES candidat', pkMetres: null });
    expect(found.evidence.map((entry) => entry.raw)).toEqual(['Deux traits traversant la voie : JES candidat', ...raws, 'JES']);
    expect(found.warnings).toEqual(['JES/JIC : nature à vérifier dans le référentiel applicable.', 'PK à confirmer : repères ou complément métrique ambigus/incomplets.']);
  });

  it('takes a "12+657" token directly and frees the limits of two zones between the same joints', () => {
    const reading = page([line(0, 100, 800, 100), ...joint(200, 100), ...joint(600, 100)], [token('12+657', 203, 125), token('z1303A', 300, 90), token('z1304', 450, 90)]);
    const [, first, , zoneA, zoneB] = read(reading);
    expect(first).toMatchObject({ pk: '12+657', pkMetres: 12657 });
    for (const zone of [zoneA, zoneB]) {
      expect(zone).toMatchObject({ from: null, to: null });
      expect(zone.warnings).toContain('Limites non démontrées : ne pas déduire une continuité ou une branche d’aiguillage.');
    }
  });

  it('keeps a zone name without joints 65 plan units either side, within its track', () => {
    const [track, zone] = read(page([line(100, 100, 600, 100)], [token('z1303', 110, 90)]));
    expect(zone.x).toBe(track.x);
    expect(zone.x2).toBeCloseTo(planX(110) + 65);
    expect(zone.warnings).toHaveLength(2);
  });

  it('joins two tracks by an oblique stroke with a break, and not by one touching one track', () => {
    const ticks = [line(245, 205, 255, 195), line(247, 207, 257, 197)];
    const reading = page(
      [line(0, 100, 800, 100), line(0, 300, 800, 300), line(150, 100, 245, 195), line(255, 205, 350, 300), ...ticks, line(500, 100, 560, 160)],
      [token('V1', 20, 90), token('V2', 20, 290)],
    );
    const objects = read(reading);
    const connections = objects.filter((object) => object.kind === 'connection');
    expect(connections).toHaveLength(1);
    const [v1, v2] = objects.filter((object) => object.kind === 'track');
    expect(connections[0]).toMatchObject({ label: 'Branchement à vérifier', from: v1.id, to: v2.id, y: 220, y2: 480 });
    expect(connections[0].breaks).toHaveLength(1);
    expect(connections[0].breaks![0]).toBeCloseTo(0.5);
    expect(objects.at(-1)!.kind).toBe('connection');
  });

  it('joins two tracks by an oblique drawn in four pieces whose slope drifts, each measured against the line as continued so far', () => {
    const pieces = [line(150, 100, 207, 154), line(207, 156, 282, 225), line(283, 227, 347, 283), line(349, 284, 369, 300)];
    const objects = read(page([line(0, 100, 800, 100), line(0, 300, 800, 300), ...pieces], [token('V1', 20, 90), token('V2', 20, 290)]));
    const connections = objects.filter((object) => object.kind === 'connection');
    expect(connections.map((connection) => [connection.x, connection.x2, connection.breaks])).toEqual([[planX(150), planX(369), []]]);
  });

  it('draws nothing from lines and tokens that are not finite numbers', () => {
    const clean = page([line(100, 100, 500, 100)], [token('Voie 1', 60, 100)]);
    const dirty = page([...clean.lines, line(Number.NaN, 100, 500, 100), line(100, 300, Infinity, 300)], [...clean.tokens, token('Voie 2', 60, 300), { ...token('z1303A', 300, 90), box: [290, Number.NaN, Infinity, 95] }]);
    const labels = (objects: ReturnType<typeof read>) => objects.map((object) => [object.kind, object.label, object.x, object.x2]);
    expect(labels(read(dirty))).toEqual(labels(read(clean)));
    expect(read({ ...clean, width: Infinity })).toEqual([]);
  });

  it('writes the pipeline of words reused from the documentary OCR', () => {
    const [track] = read(page([line(100, 100, 500, 100)], [token('Voie 1', 60, 100, { reused: true, method: 'ocr', confidence: 96, raw: 'Voie l' })]));
    expect(track.evidence[1]).toMatchObject({ pipeline: 'geo-5/ocr-donnees-entree', raw: 'Voie l', method: 'ocr', confidence: 96 });
  });
});

describe('readPostSeries', () => {
  // A token whose box is not finite (e.g. from a damaged reading) must not blind the right-to-left reading.
  const stray: PageToken = { ...token('z1303A', 0, 0), box: [Infinity, 46, Infinity, 54] };
  it.each([
    [false, 'alone', []],
    [true, 'alone', []],
    [false, 'beside a token of infinite box', [stray]],
    [true, 'beside a token of infinite box', [stray]],
  ])('reads the scale 12 … 13 (right to left: %s) %s', (reversed, _case, others) => {
    const marks = readPostSeries([...scale(150, reversed), ...others], proof);
    const values = marks.map((mark) => [mark.kind, mark.metres]).sort((a, b) => (a[1] as number) - (b[1] as number));
    expect(values).toEqual([['kilometre', 12000], ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map((step) => ['hectometre', 12000 + 100 * step]), ['kilometre', 13000]]);
    const thirteen = marks.find((mark) => mark.metres === 13000)!;
    expect(thirteen.box[0]).toBe(reversed ? 100 - 6 : 600 - 6);
  });

  it('refuses a scale whose gaps are uneven', () => {
    const tokens = scale(150).map((item, index) => (index === 10 ? token('13', 1000, 150) : item));
    expect(readPostSeries(tokens, proof)).toEqual([]);
  });

  it.each([
    ['e12', '#2', '4'],
    ['E12', '=2', '•4'],
    [' 12', '▪2', '■4'],
  ])('reads kilometre triples inside a band and the hectometre digits between them (%s, %s, %s)', (first, second, fourth) => {
    const tokens = [token(first, 100, 150), token('13', 500, 150), token('14', 900, 150), token(second, 200, 150), token(fourth, 300, 150), token('7', 420, 150)];
    expect(readPostSeries(tokens, proof)).toEqual([]);
    const metres = readPostSeries(tokens, proof, [100, 200]).map((mark) => mark.metres);
    expect(metres.sort()).toEqual([12000, 12200, 12400, 12700, 13000, 14000]);
  });

  it.each([
    ['as drawn', (x: number) => x],
    ['right to left', (x: number) => 1000 - x],
    ['right to left, far from the origin', (x: number) => 1e6 + 0.1 - x],
  ])('reads the same triples and digits laid %s, two digits sharing a centre', (_case, at) => {
    // Between 13 and 14 the digits read 3, 5, 6, 8 only with the two at 700 taken in their order.
    const laid = [['e12', 100], ['13', 500], ['14', 900], ['#2', 200], ['4', 300], ['7', 420], ['3', 600], ['5', 700], ['6', 700], ['8', 800]] as const;
    const tokens = laid.map(([text, x]) => token(text, at(x), 150));
    const marks = readPostSeries(tokens, proof, [100, 200]);
    expect(marks.map((mark) => mark.metres).sort()).toEqual([12000, 12200, 12400, 12700, 13000, 13300, 13500, 13600, 13800, 14000]);
    expect(marks.find((mark) => mark.metres === 13600)!.box[0]).toBe(at(700) - 3);
  });

  it.each([
    ['a number out of step within the scale', scale(150).map((item, index) => (index === 4 ? token('7', item.box[0] + 6, 150) : item)), 0],
    ['a twelfth number on its line after the scale', [...scale(150), token('77', 660, 150)], 11],
    ['a number of another line between its steps', [...scale(150), token('5', 175, 170)], 11],
  ])('reads the scale with %s', (_case, tokens, count) => {
    expect(readPostSeries(tokens, proof)).toHaveLength(count);
  });

  // Texts near a post's forms: only 2 to 4 digits (after an optional "e") make a triple's number, only a digit 1 to 9
  // (after one bullet) a hectometre; the fourth token lies where a misread digit would continue 2 … 7.
  const all = [12000, 12200, 12400, 12700, 13000, 14000];
  const kilometresOnly = [12000, 13000, 14000];
  it.each([
    ['013', '4', 300, all],
    ['e013', '4', 300, all],
    [' 13 ', '#4', 300, all],
    ['00013', '4', 300, []],
    ['E 13', '4', 300, []],
    ['13e', '4', 300, []],
    ['ee13', '4', 300, []],
    ['e1', '4', 300, []],
    ['13', '0', 150, kilometresOnly],
    ['13', '#0', 150, kilometresOnly],
    ['13', '##4', 300, kilometresOnly],
    ['13', '•44', 300, kilometresOnly],
    ['13', 'e4', 300, kilometresOnly],
    ['13', '4a', 300, kilometresOnly],
    ['13', '4•', 300, kilometresOnly],
  ])('reads the triple with %j as its second number and %j at %d as a digit', (second, fourth, at, expected) => {
    const tokens = [token('12', 100, 150), token(second, 500, 150), token('14', 900, 150), token('2', 200, 150), token(fourth, at, 150), token('7', 420, 150)];
    expect(readPostSeries(tokens, proof, [100, 200]).map((mark) => mark.metres).sort()).toEqual(expected);
  });

  it('reads no triple where a kilometre number appears twice on its line', () => {
    const tokens = [token('e12', 100, 150), token('13', 500, 150), token('13', 700, 150), token('14', 900, 150), token('#2', 200, 150), token('4', 300, 150), token('7', 420, 150)];
    expect(readPostSeries(tokens, proof, [100, 200])).toEqual([]);
  });

  it('reads a scale lying on the boundary of two bands once', () => {
    const marks = (read: KilometreMark[]) => read.map((mark) => [mark.kind, mark.metres, mark.box]);
    expect(marks(readPostSeriesBetween(scale(150), proof, [100, 150, 200]))).toEqual(marks(readPostSeries(scale(150), proof)));
  });
});

describe('kilometrePointAt', () => {
  const mark = (kind: KilometreMark['kind'], metres: number, x: number, y = 160): KilometreMark => ({ kind, metres, box: [x - 6, y - 4, x + 6, y + 4], evidence: proof.token(token(String(metres), x, y)) });
  const kilometres = [mark('kilometre', 12000, 100), mark('kilometre', 13000, 600)];
  const hectometres = [mark('hectometre', 12600, 380), mark('hectometre', 12700, 440)];
  const box: Box = [400, 90, 406, 110];
  const at = (tokens: PageToken[], marks: KilometreMark[]) => kilometrePointAt(box, tokens, marks, proof);

  it.each([
    ['657 between kilometre posts', [token('657', 403, 120)], kilometres, 12657],
    ['57 between hectometre posts', [token('57', 403, 120)], hectometres, 12657],
    ['57 between kilometre posts', [token('57', 403, 120)], kilometres, null],
    ['two candidates', [token('657', 403, 120), token('658', 410, 80)], kilometres, null],
    ['an OCR number at 80', [token('657', 403, 120, { method: 'ocr', confidence: 80 })], kilometres, null],
    ['an OCR number at 90', [token('657', 403, 120, { method: 'ocr', confidence: 90 })], kilometres, 12657],
    ['a written point', [token('12,5', 403, 120)], [], null],
    ['a written point with three decimals', [token('12,657', 403, 120)], [], 12657],
    ['a written point in kilometre 0', [token('0+657', 403, 120)], [], 657],
    ['057 between kilometre posts', [token('057', 403, 120)], kilometres, 12057],
    ['no post row', [token('657', 403, 120)], [], null],
    ['two rows at the same distance', [token('657', 403, 120)], [...kilometres, mark('kilometre', 12000, 100, 40), mark('kilometre', 13000, 600, 40)], null],
    ['a row nearer by 5 taken', [token('657', 403, 120)], [...kilometres, mark('kilometre', 22000, 100, 45), mark('kilometre', 23000, 600, 45)], 22657],
    ['a row nearer by under 5 not trusted', [token('657', 403, 120)], [...kilometres, mark('kilometre', 22000, 100, 43), mark('kilometre', 23000, 600, 43)], null],
    ['a row nearer by 5 after a farther one taken', [token('657', 403, 120)], [mark('kilometre', 22000, 100, 45), mark('kilometre', 23000, 600, 45), mark('kilometre', 12000, 100, 150), mark('kilometre', 13000, 600, 150)], 12657],
    ['a row nearer by under 5 after a farther one not trusted', [token('657', 403, 120)], [mark('kilometre', 22000, 100, 45), mark('kilometre', 23000, 600, 45), mark('kilometre', 12000, 100, 152), mark('kilometre', 13000, 600, 152)], null],
    ['a row with posts on one side only passed over', [token('657', 403, 120)], [...kilometres, mark('kilometre', 22000, 100, 100), mark('kilometre', 23000, 300, 100)], 12657],
  ])('%s', (_case, tokens, marks, metres) => {
    const result = at(tokens, marks);
    expect(result.metres).toBe(metres);
    expect(result.warnings).toEqual(metres === null ? ['PK à confirmer : repères ou complément métrique ambigus/incomplets.'] : []);
  });

  it('gives the posts and the number as evidence', () => {
    expect(at([token('57', 403, 120)], hectometres).evidence.map((entry) => entry.raw)).toEqual(['12600', '12700', '57']);
  });

  it('gives the numbers near a point read from none of them as evidence, those farther left out', () => {
    const tokens = [token('657', 403, 120), token('abc', 403, 110), token('659', 403, 200), token('658', 410, 80)];
    expect(at(tokens, kilometres).evidence.map((entry) => entry.raw)).toEqual(['657', '658']);
  });
});

describe('checkGeoRegions', () => {
  it('gives the whole page where no zone is drawn', () => {
    expect(checkGeoRegions([1, 3], { 3: [[0.1, 0.2, 0.5, 0.6]] })).toEqual({ 1: [[0, 0, 1, 1]], 3: [[0.1, 0.2, 0.5, 0.6]] });
  });

  it.each([
    [[], {}, 'Sélectionnez entre 1 et 30 pages.'],
    [Array.from({ length: 31 }, (_, index) => index + 1), {}, 'Sélectionnez entre 1 et 30 pages.'],
    [[0], {}, 'Sélectionnez entre 1 et 30 pages.'],
    [[1.5], {}, 'Sélectionnez entre 1 et 30 pages.'],
    [[1], { 1: Array.from({ length: 13 }, () => [0, 0, 1, 1]) }, 'Sélectionnez de 1 à 12 zones par page.'],
    [[1], { 1: [[0, 0, 0.0005, 1]] }, 'Zone invalide : tracez un rectangle à l’intérieur de la page.'],
    [[1], { 1: [[0, 0, 1.2, 1]] }, 'Zone invalide : tracez un rectangle à l’intérieur de la page.'],
    [[1], { 1: [[0, 0, Number.NaN, 1]] }, 'Zone invalide : tracez un rectangle à l’intérieur de la page.'],
  ])('refuses %j %j', (pages, regions, message) => {
    expect(() => checkGeoRegions(pages, regions as never)).toThrow(message);
  });
});

describe('clipReadingToRegion', () => {
  it('keeps tokens wholly inside and clips lines to the region', () => {
    const reading = page([line(0, 350, 1000, 350), line(0, 0, 100, 0), line(100, 100, 600, 600)], [token('in', 300, 300), token('edge', 495, 300)]);
    const clipped = clipReadingToRegion(reading, [0.2, 0.2, 0.5, 0.8]);
    expect(clipped.tokens.map((item) => item.text)).toEqual(['in']);
    expect(clipped.lines).toEqual([line(200, 350, 500, 350), line(200, 200, 500, 500)]);
  });
});

describe('rasterStrokes', () => {
  const canvas = (width: number, height: number, darkPixels: (x: number, y: number) => boolean) => {
    const data = new Uint8ClampedArray(width * height * 4).fill(255);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++)
        if (darkPixels(x, y)) data.set([10, 10, 10, 255], 4 * (y * width + x));
    return { width, height, data };
  };

  it('finds a thick horizontal stroke once and a short vertical tick, in page units', () => {
    const pixels = canvas(200, 100, (x, y) => (y >= 40 && y <= 43 && x >= 20 && x <= 179) || (x >= 100 && x <= 101 && y >= 60 && y <= 79));
    const lines = rasterStrokes(pixels, 1, 10, 5);
    expect(lines).toEqual([line(30, 46.5, 189, 46.5), line(110.5, 65, 110.5, 84)]);
  });

  it('ignores light, transparent and too thick marks', () => {
    const pale = canvas(200, 40, (x, y) => y === 10 && x < 150);
    pale.data.forEach((_, at) => at % 4 !== 3 && pale.data[at] === 10 && (pale.data[at] = 200));
    expect(rasterStrokes(pale, 1, 0, 0)).toEqual([]);
    expect(rasterStrokes(canvas(200, 40, (_x, y) => y < 20), 1, 0, 0)).toEqual([]);
  });
});

describe('textItemBox', () => {
  // An item at (100, 700) on a page of height 800, viewport scale 1 with y turned down.
  it.each([
    [[12, 0, 0, 12, 100, 700], [1, 0, 0, -1, 0, 800], [100, 88, 140, 100]],
    [[10, 0, 0, 20, 100, 700], [1, 0, 0, -1, 0, 800], [100, 88, 140, 100]],
    [[0, 12, -12, 0, 100, 700], [2, 0, 0, -2, 0, 1600], [176, 120, 200, 200]],
  ])('maps the item %j through the viewport %j', (transform, viewport, box) => {
    expect(textItemBox({ width: 40, height: 12, transform }, viewport)).toEqual(box);
  });
});
