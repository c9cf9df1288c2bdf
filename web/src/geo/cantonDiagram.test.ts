import { describe, expect, it } from 'vitest';
import { assembleCantonDiagram, interpolateKilometre, kilometreFromText, readCantonDiagramPage, splitBulletRuns, type CantonReading } from './cantonDiagram';
import type { Box, PageLine, PageToken } from './reconstruction';

const source = { id: 's1', name: 'telv.pdf', kind: 'pdf', size: 1, hash: 'h' };
const word = (text: string, box: Box): PageToken => ({ text, box, method: 'native', confidence: null });
const WIDTH = 1000;
// Posts on the row at y 200: 123 at x 100, hectometres every 50 points, 124 at x 600 (2 m per point), 125 at x 850;
// a row needs three kilometre posts.
const posts = (kilometre = 123) => [
  word(String(kilometre), [100, 200, 115, 208]),
  ...Array.from({ length: 9 }, (_, at) => word(String(at + 1), [150 + 50 * at, 200, 155 + 50 * at, 208])),
  word(String(kilometre + 1), [600, 200, 615, 208]),
  word(String(kilometre + 2), [850, 201, 865, 209]),
];
const tracks: PageLine[] = [
  { x: 50, y: 180, x2: 950, y2: 180 },
  { x: 50, y: 260, x2: 950, y2: 260 },
];
const reading = (extra: PageToken[], base = posts(), lines = tracks) => readCantonDiagramPage([...base, ...extra], lines, WIDTH);
/** A canton limit at x (centre 310 for x 300) with its short label and, optionally, its written kilometre. */
const limit = (x: number, short: string, written?: string, mark = 'V1T') => [
  word('Cm Pt', [x, 150, x + 20, 158]),
  word(mark, [x + 2, 159, x + 18, 165]),
  word(short, [x, 140, x + 20, 148]),
  ...(written ? [word(`Km ${written}`, [x - 5, 133, x + 25, 139])] : []),
];

describe('canton diagram helpers', () => {
  it('cuts bullet runs into their numbers and leaves other words', () => {
    const tokens = splitBulletRuns([word('•123 • 4', [0, 0, 80, 10]), word('123.4', [100, 0, 150, 10]), word('123', [200, 0, 230, 10]), word('z 1203', [300, 0, 360, 10])]);
    expect(tokens.map((token) => [token.text, token.box[0], token.box[2]])).toEqual([
      ['123', 10, 40],
      ['4', 70, 80],
      ['123', 100, 130],
      ['4', 140, 150],
      ['123', 200, 230],
      ['z 1203', 300, 360],
    ]);
  });

  it.each([
    [[], 50, 0],
    [[{ x: 10, pk: 5000 }], 50, 5000],
    [[{ x: 0, pk: 1000 }, { x: 100, pk: 1100 }, { x: 200, pk: 1300 }], 150, 1200],
    [[{ x: 0, pk: 1000 }, { x: 100, pk: 1100 }, { x: 200, pk: 1300 }], -50, 950],
    [[{ x: 0, pk: 1000 }, { x: 100, pk: 1100 }, { x: 200, pk: 1300 }], 250.3, 1401],
  ])('interpolates %j at %d to %d', (anchors, x, pk) => {
    expect(interpolateKilometre(anchors, x)).toBe(pk);
  });

  it.each([
    ['Km 123,456', 123_456],
    ['au 401.020 puis 402,000', 401_020],
    ['1234,567', null],
    ['12,345', null],
  ])('reads the kilometre of %s', (text, metres) => {
    expect(kilometreFromText(text)).toBe(metres);
  });
});

describe('readCantonDiagramPage', () => {
  it('reads eleven posts and skips a hectometre that does not increase', () => {
    const base = [...posts(), word('3', [430, 201, 435, 209])];
    const found = reading([], base)!;
    expect(found.anchors.map((anchor) => anchor.pk)).toEqual([123_000, 123_100, 123_200, 123_300, 123_400, 123_500, 123_600, 123_700, 123_800, 123_900, 124_000, 125_000]);
    expect(found.tracks.map((track) => [track.name, track.y])).toEqual([
      ['V1', 180],
      ['V2', 260],
    ]);
  });

  it.each([
    ['two kilometre posts only', posts().slice(0, 11), tracks],
    ['a single long stroke', posts(), tracks.slice(0, 1)],
    ['tracks 160 points apart', posts(), [tracks[0], { x: 50, y: 340, x2: 950, y2: 340 }]],
    ['strokes shorter than 40 % of the page', posts(), tracks.map((line) => ({ ...line, x2: 400 }))],
  ])('gives no reading with %s', (_case, base, lines) => {
    expect(reading([], base, lines)).toBeNull();
  });

  it('swaps the track names when the V1 label lies below the middle', () => {
    const found = reading([word('LG V1', [60, 262, 90, 270])])!;
    expect(found.tracks.map((track) => [track.name, track.y, track.token?.text])).toEqual([
      ['V2', 180, undefined],
      ['V1', 260, 'LG V1'],
    ]);
  });

  it.each([
    ['123,4', []],
    ['123,2', ['L\'étiquette « 123,2 » ne correspond pas au PK retenu.']],
  ])('checks the short label %s against the written kilometre', (short, warnings) => {
    const [item] = reading(limit(300, short, '123,512'))!.items;
    expect(item).toMatchObject({ kind: 'limit', label: 'Limite de canton', side: 'V1', pk: 123_512, written: true, x: 310, warnings });
    expect(item.tokens.map((token) => token.text)).toEqual(['Km 123,512', short, 'Cm Pt', 'V1T']);
  });

  it('interpolates an unwritten limit and skips one without a track mark', () => {
    const found = reading([...limit(300, '123,4', undefined, 'V2T'), word('Cm Pt', [700, 150, 720, 158])])!;
    expect(found.items).toHaveLength(1);
    expect(found.items[0]).toMatchObject({ side: 'V2', pk: 123_420, written: false, warnings: ['PK déduit des bornes et hectomètres du plan, à vérifier.'] });
  });

  it.each([
    ['402,480', undefined],
    ['402,470', 1500],
  ])('reads the written canton length between limits at 401,000 and %s', (end, warned) => {
    const found = reading([...limit(100, '401,0', '401,000'), ...limit(700, '402,4', end), word('Lcanton = 1500 m', [380, 165, 440, 172])], posts(401))!;
    const [canton] = found.cantons;
    expect(canton).toMatchObject({ side: 'V1', from: 401_000, written: 1500 });
    const objects = assembleCantonDiagram(source, [{ page: 2, reading: found }], 'A');
    const zone = objects.find((object) => object.label.startsWith('Canton'))!;
    expect(zone.warnings[0]).toBe(warned ? `Longueur écrite sur le plan : 1500 m ; entre les limites lues : ${canton.length} m.` : 'À vérifier : lu sur le plan technique (texte AutoCAD), page 2.');
    const joints = objects.filter((object) => object.kind === 'joint');
    expect([zone.from, zone.to]).toEqual(joints.map((joint) => joint.id));
    expect(zone.evidence[0].raw).toBe('Lcanton = 1500 m');
  });

  it('reads zones whole or after a lone z, between the tracks only', () => {
    const found = reading([word('z123456A', [300, 230, 340, 238]), word('z', [500, 230, 505, 238]), word('654321B', [506, 230, 540, 238]), word('z111111', [300, 320, 340, 328])])!;
    expect(found.items.map((item) => [item.label, item.side, item.pk, item.tokens.length])).toEqual([
      ['Zone 123456A', 'V2', 123_440, 1],
      ['Zone 654321B', 'V2', 123_846, 2],
    ]);
  });

  it('pairs action zones side by side', () => {
    const found = reading([word('Zone d’action du Centre-Poste 12', [300, 100, 400, 108]), word("zone d'action de LGV KM Centre 7", [410, 101, 500, 109])])!;
    expect(found.items.map((item) => [item.kind, item.label, item.side])).toEqual([['action', "Zone d'action Poste 12 | KM 7", 'both']]);
  });

  it.each([
    ['PRo (1234)', 300, { label: 'PRo 1234', written: false, warnings: ['PK déduit des bornes et hectomètres du plan, à vérifier.'] }],
    ['PRo (1234)', 500, { label: 'PRo 1234', warnings: ['Le code 1234 ne correspond pas au PK lu sur les bornes.', 'PK déduit des bornes et hectomètres du plan, à vérifier.'] }],
    ['123,456 (Routier)', 300, { label: 'Accès routier', pk: 123_456, written: true, warnings: [] }],
    ['Ag 123456', 300, { kind: 'installation', label: 'Aiguille 123456' }],
    ['Viaduc de la Vallée', 300, { kind: 'place', label: 'Viaduc de la Vallée' }],
    ['"Sectionnement à 300 m"', 300, { label: 'Annonce sectionnement 300 m', warnings: ["Position de l'étiquette (renvoi) : PK approché.", 'PK déduit des bornes et hectomètres du plan, à vérifier.'] }],
    ['Poste de séparation de phase Nord Pk 123,800', 300, { kind: 'place', label: 'Séparation de phase Nord', pk: 123_800 }],
  ])('reads %s at x %d', (text, x, expected) => {
    const items = reading([word(text, [x, 100, x + 20, 108])])!.items;
    expect(items).toHaveLength(1);
    expect(items[0]).toMatchObject({ side: 'V1', ...expected });
  });

  it('takes a kilometre written below a label, and needs it for an LGV centre', () => {
    const withMark = reading([word('Détecteur sismique 3', [300, 100, 360, 108]), word('Km 123,700', [310, 110, 350, 118]), word('LGV KM Centre 5', [700, 100, 760, 108])])!;
    expect(withMark.items.map((item) => [item.label, item.pk, item.written, item.tokens.length])).toEqual([['Détecteur sismique 3', 123_700, true, 2]]);
  });
});

describe('assembleCantonDiagram', () => {
  const found = (extra: PageToken[], kilometre = 401) => reading(extra, posts(kilometre))!;

  it('draws the two tracks over the posts read on a half-metre scale', () => {
    const objects = assembleCantonDiagram(source, [{ page: 3, reading: found([]) }], 'A');
    expect(objects.map((object) => [object.kind, object.label, object.x, object.x2, object.y])).toEqual([
      ['track', 'V1', 500, 1500, 300],
      ['track', 'V2', 500, 1500, 420],
    ]);
    expect(objects[0].warnings).toEqual(['Voie principale lue de 401+000 à 403+000 ; voies de service non représentées.', 'À vérifier : lu sur le plan technique (texte AutoCAD), page 3.']);
    expect(objects[0].evidence[0]).toMatchObject({ raw: 'V1 · 401', method: 'native', pipeline: 'geo-telv-1', page: 3 });
  });

  it('gives nothing for posts more than 198 km from 400+000', () => {
    expect(assembleCantonDiagram(source, [{ page: 1, reading: found([], 650) }], 'A')).toEqual([]);
    expect(assembleCantonDiagram(source, [], 'A')).toEqual([]);
  });

  it('places a zone read on two pages within 30 m once', () => {
    const first = found([word('z123456A', [300, 230, 340, 238])]);
    const second = found([word('z123456A', [310, 230, 350, 238])]);
    const zones = assembleCantonDiagram(source, [{ page: 1, reading: first }, { page: 2, reading: second }], 'A').filter((object) => object.kind === 'zone');
    expect(zones).toHaveLength(1);
    expect(zones[0]).toMatchObject({ label: 'Zone 123456A', y: 400, pkMetres: 401_440, pk: '401+440' });
  });

  it('spreads labels over rows and gives places, actions and installations their kinds', () => {
    const reading: CantonReading = {
      ...found([]),
      items: [
        { kind: 'installation', label: 'PCV', side: 'V1', pk: 401_100, written: true, x: 0, tokens: [word('PCV au Km 123,100', [0, 0, 10, 10])], warnings: [] },
        { kind: 'installation', label: 'Aiguille 123456', side: 'both', pk: 401_120, written: false, x: 0, tokens: [word('Ag 123456', [0, 0, 10, 10])], warnings: ['w'] },
        { kind: 'place', label: 'Base travaux Est', side: 'V2', pk: 401_130, written: false, x: 0, tokens: [word('Base travaux Est', [0, 0, 10, 10])], warnings: [] },
        { kind: 'action', label: "Zone d'action A | B", side: 'both', pk: 401_140, written: false, x: 0, tokens: [word('z', [0, 0, 10, 10])], warnings: [] },
      ],
    };
    const objects = assembleCantonDiagram(source, [{ page: 1, reading }], 'A').slice(2);
    expect(objects.map((object) => [object.kind, object.y, object.trackId === null])).toEqual([
      ['signal', 190, false],
      ['signal', 120, false],
      ['annotation', 530, true],
      ['centre', -180, false],
    ]);
    expect(objects[0].warnings).toEqual(['PK écrit sur le plan.', 'À vérifier : lu sur le plan technique (texte AutoCAD), page 1.']);
    expect(objects[1].warnings).toEqual(['Concerne les deux voies.', 'w', 'À vérifier : lu sur le plan technique (texte AutoCAD), page 1.']);
  });
});
