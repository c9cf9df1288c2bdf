import { describe, expect, it } from 'vitest';
import { assembleTickDiagram, cleanedText, compressedScale, findTrackPair, jointTicks, readPostsBetween, readTickDiagramPage, splitWords } from './tickDiagram';
import type { Box, PageLine, PageToken } from './reconstruction';

const source = { id: 's1', name: 'qorn.pdf', kind: 'pdf', size: 1, hash: 'h' };
const word = (text: string, x: number, y: number, width = 10): PageToken => ({ text, box: [x, y - 4, x + width, y + 4] as Box, method: 'ocr', confidence: 90 });
const [WIDTH, HEIGHT, UPPER, LOWER] = [1000, 400, 200, 230];
const tracks: PageLine[] = [
  { x: 50, y: UPPER, x2: 950, y2: UPPER },
  { x: 50, y: LOWER, x2: 950, y2: LOWER },
];
// Posts centred on y 215: 123 at centre x 105, hectometres every 50 points, 124 at 605 (2 m per point).
const posts = [word('•123', 100, 215), ...Array.from({ length: 9 }, (_, at) => word(String(at + 1), 150 + 50 * at, 215)), word('124 •', 600, 215)];
const tickPair = (x: number, y: number): PageLine[] => [
  { x: x - 1.5, y: y - 4, x2: x - 1.5, y2: y + 4 },
  { x: x + 1.5, y: y - 4, x2: x + 1.5, y2: y + 4 },
];
const page = (extra: PageToken[], lines: PageLine[] = []) => readTickDiagramPage([...posts, ...extra], [...tracks, ...lines], WIDTH, HEIGHT);

describe('tick diagram helpers', () => {
  it.each([
    ['• 123 •', '123'],
    ['=4', '4'],
    ['"z1203",', 'z1203'],
    ['1 2', '12'],
  ])('cleans %s to %s', (text, cleaned) => {
    expect(cleanedText(text)).toBe(cleaned);
  });

  it('finds a track pair by the posts between its strokes, and not by four digits alone', () => {
    expect(findTrackPair(tracks, [word('•123', 100, 215), word('1', 150, 215), word('2', 200, 215)], WIDTH, HEIGHT)).toEqual([UPPER, LOWER]);
    expect(findTrackPair(tracks, ['1', '2', '3', '4'].map((digit, at) => word(digit, 100 + 50 * at, 215)), WIDTH, HEIGHT)).toBeNull();
  });

  it.each([
    ['strokes 90 points apart', [tracks[0], { x: 50, y: 290, x2: 950, y2: 290 }]],
    ['strokes under 30 % of the width', tracks.map((line) => ({ ...line, x2: 300 }))],
    ['strokes near the page edge', tracks.map((line) => ({ ...line, y: line.y - 170, y2: line.y2 - 170 }))],
  ])('finds no pair with %s', (_case, lines) => {
    expect(findTrackPair(lines, posts, WIDTH, HEIGHT)).toBeNull();
  });

  it('leaves out a pair with another stroke between them, off its middle', () => {
    expect(findTrackPair([...tracks, { x: 50, y: 206, x2: 950, y2: 206 }], posts, WIDTH, HEIGHT)).toEqual([206, LOWER]);
  });

  it('counts hectometres after an unread post into the next kilometre', () => {
    // 10 points per 100 m, posts 123 and 124 unread.
    const at = (metres: number, text: string) => word(text, 100 + (metres - 122_000) / 10, 215, 4);
    const row = [at(122_000, '•122'), ...[5, 6, 7, 8, 9].map((digit) => at(122_000 + 100 * digit, String(digit))), at(123_100, '1'), at(123_200, '2'), at(124_000, '•124')];
    expect(readPostsBetween(row, UPPER, LOWER).map((anchor) => anchor.pk)).toEqual([122_000, 122_500, 122_600, 122_700, 122_800, 122_900, 123_100, 123_200, 124_000]);
  });

  it('reads posts decreasing to the right', () => {
    const row = [word('•124', 100, 215), word('5', 300, 215), word('3', 400, 215), word('•123', 600, 215), word('9', 650, 215)];
    expect(readPostsBetween(row, UPPER, LOWER).map((anchor) => [anchor.pk, anchor.x])).toEqual([
      [124_000, 105],
      [123_500, 305],
      [123_300, 405],
      [123_000, 605],
      [122_900, 655],
    ]);
  });

  it('pairs joint ticks of each family and keeps one joint per spot', () => {
    const long: PageLine[] = [
      { x: 500, y: UPPER, x2: 500, y2: UPPER + 30 },
      { x: 503, y: UPPER, x2: 503, y2: UPPER + 30 },
    ];
    const lone: PageLine[] = [{ x: 700, y: UPPER - 4, x2: 700, y2: UPPER + 4 }];
    expect(jointTicks([...tickPair(295, UPPER), ...tickPair(296, UPPER), ...long, ...lone], UPPER, 30)).toEqual([295, 501.5]);
  });

  it('splits words after commas and before a spaced digit, but not a z label', () => {
    const split = splitWords([word('45, 46', 0, 0, 60), word('Km 12', 100, 0, 50), word('z 1203', 200, 0, 60), word('45', 300, 0)]);
    expect(split.map((token) => [token.text, token.box[0], token.box[2]])).toEqual([
      ['45,', 0, 30],
      ['46', 40, 60],
      ['Km', 100, 120],
      ['12', 130, 150],
      ['z 1203', 200, 260],
      ['45', 300, 310],
    ]);
  });

  it.each([
    [[100_000, 100_100], 80],
    [[100_000, 101_000], 220],
    [[100_000, 100_300], 120],
    [[100_000, 100_010], 4],
  ])('spaces kilometre points %j by %d units', (points, apart) => {
    const scale = compressedScale(points);
    expect(scale(points[1]) - scale(points[0])).toBeCloseTo(apart);
    expect(scale(points[0])).toBe(150);
  });

  it('maps everything to 100 without points', () => {
    expect(compressedScale([])(123_456)).toBe(100);
  });
});

describe('readTickDiagramPage', () => {
  it.each([
    ['45', 123_345, true],
    ['4', 123_380, false],
    ['95', 123_395, true],
  ])('reads a joint labelled %s at the estimate 123,380 as %d', (label, pk, written) => {
    const reading = page([word(label, 290, 192)], tickPair(295, UPPER))!;
    expect(reading.joints).toEqual([{ side: 'V1', x: 295, pk, written, tokens: written ? [expect.objectContaining({ text: label })] : [] }]);
  });

  it('reads zones, crossovers and installations of the page', () => {
    const reading = page([
      word('z1203', 300, 222, 30),
      word('z1203', 320, 223, 30),
      word('12a', 400, 195),
      word('13a', 400, 236),
      word('1203a', 500, 195, 30),
      word('1204aV', 520, 236, 30),
      word('Acs 12 Km : 123,456', 700, 260, 90),
      word('Poste 3 - type PRS', 100, 290, 80),
      word('Km : 123,150', 100, 300, 60),
    ])!;
    expect(reading.zones.map((zone) => [zone.side, zone.name, zone.pk])).toEqual([['V2', 'z1203', 123_420]]);
    expect(reading.crossovers.map((crossover) => [crossover.label, crossover.v1.pk, crossover.v2.pk])).toEqual([['Aiguilles 1203/1204', 123_820, 123_860]]);
    expect(reading.items.map((item) => [item.kind, item.label, item.pk, item.side])).toEqual([
      ['installation', 'Accès 12', 123_456, 'V2'],
      ['poste', 'PRS 3', 123_150, 'V2'],
    ]);
  });

  it('completes an empty or vague installation label from the word above', () => {
    const reading = page([word('Détecteur', 700, 270, 40), word('Près du PN : km 123,500', 700, 280, 90), word('Ligne', 300, 290, 30), word('km 123,200', 300, 300, 40)])!;
    expect(reading.items.map((item) => item.label)).toEqual(['Détecteur (PN)', 'Ligne']);
  });

  it('gives null without posts between the strokes', () => {
    expect(readTickDiagramPage(posts.slice(0, 2), tracks, WIDTH, HEIGHT)).toBeNull();
    expect(readTickDiagramPage(posts, [], WIDTH, HEIGHT)).toBeNull();
  });
});

describe('assembleTickDiagram', () => {
  it('draws both tracks, joints, zones between them, crossovers and items', () => {
    const reading = page(
      [word('45', 290, 192), word('z1203', 400, 195, 30), word('1203a', 500, 195, 30), word('1204aV', 520, 236, 30), word('Acs 12 Km : 123,456', 700, 260, 90)],
      [...tickPair(295, UPPER), ...tickPair(345, UPPER)],
    )!;
    const objects = assembleTickDiagram(source, [{ page: 4, reading }], 'A');
    const [v1, v2] = objects;
    expect([v1.label, v1.y, v2.label, v2.y, v1.dx, v1.dy]).toEqual(['V1', 250, 'V2', 500, -45, 26]);
    expect(v1.warnings).toEqual(["Voie lue de 123+345 à 123+860 ; dessin dégrossi, pas à l'échelle.", "À vérifier : lu sur le plan technique par l'OCR du poste, page 4."]);
    expect(v1.evidence[0]).toMatchObject({ raw: 'V1 · •123', method: 'ocr', pipeline: 'geo-qorn-1' });
    const joints = objects.filter((object) => object.kind === 'joint');
    expect(joints.map((joint) => [joint.pk, joint.warnings[0], joint.evidence[0].raw])).toEqual([
      ['123+345', 'PK lu sur le plan.', '45'],
      ['123+480', 'PK estimé entre les bornes : à contrôler.', 'V1 123+480 · 5'],
    ]);
    const [zone] = objects.filter((object) => object.kind === 'zone');
    expect([zone.from, zone.to, zone.warnings[0]]).toEqual([joints[1].id, null, 'Zone en bout de lecture : limite non lue.']);
    const [crossover] = objects.filter((object) => object.kind === 'connection');
    expect(crossover).toMatchObject({ label: 'Aiguilles 1203/1204', from: v2.id, to: v1.id, y: 500, y2: 250, breaks: [0.5], pk: '123+820', dy: -105 });
    expect(crossover.dx).toBeCloseTo((crossover.x2 - crossover.x) / 2 + 14);
    const [item] = objects.filter((object) => object.kind === 'signal');
    expect(item).toMatchObject({ label: 'Accès 12', trackId: v2.id, y: 610, pkMetres: 123_456 });
  });

  it('gives nothing without joints, crossovers or postes', () => {
    const reading = page([])!;
    expect(assembleTickDiagram(source, [{ page: 1, reading }], 'A')).toEqual([]);
  });
});
