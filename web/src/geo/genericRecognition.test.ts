import { describe, expect, it } from 'vitest';
import { DENSE_SELECTION, normaliseZoneTokens, recognisePlanPage } from './genericRecognition';
import type { GeoObject } from './model';
import type { Box, PageLine, PageReading, PageToken } from './reconstruction';

const source = { id: 's1', name: 'plan.pdf', kind: 'pdf', size: 1, hash: 'h' };
const word = (text: string, box: Box, extra: Partial<PageToken> = {}): PageToken => ({ text, box, method: 'native', confidence: null, ...extra });
const page = (tokens: PageToken[], lines: PageLine[] = [], width = 1000, height = 700): PageReading => ({ width, height, tokens, lines });
const read = (reading: PageReading) => recognisePlanPage(source, 1, reading, 'Axe A');
const labels = (objects: GeoObject[], kind: string) => objects.filter((object) => object.kind === kind).map((object) => object.label);

describe('normaliseZoneTokens', () => {
  it('joins a z to the number beside it and keeps both parts', () => {
    const tokens = normaliseZoneTokens([word('z', [100, 50, 106, 60], { method: 'ocr', confidence: 90 }), word('1203', [107, 50, 130, 60], { method: 'ocr', confidence: 70 })]);
    expect(tokens.map((token) => token.text)).toEqual(['z', '1203', 'z1203']);
    expect(tokens[2]).toMatchObject({ raw: 'z 1203', box: [100, 50, 130, 60], confidence: 70, method: 'ocr' });
  });

  it.each([
    ['two numbers after the z', [word('z', [100, 50, 106, 60]), word('1203', [107, 50, 130, 60]), word('1204', [108, 52, 131, 62])]],
    ['a number too far away', [word('z', [100, 50, 106, 60]), word('1203', [130, 50, 150, 60])]],
    ['a number on another line', [word('z', [100, 50, 106, 60]), word('1203', [107, 70, 130, 80])]],
  ])('does not join with %s', (_case, tokens) => {
    expect(normaliseZoneTokens(tokens).some((token) => /^z\d/.test(token.text))).toBe(false);
  });

  it('trims brackets and bars, restores a z read as 2 beside two zone labels and drops repeats', () => {
    const tokens = normaliseZoneTokens([
      word('[z1201|', [100, 50, 130, 60]),
      word('21202', [200, 50, 230, 60]),
      word('|z1203]', [300, 50, 330, 60]),
      word('|', [400, 50, 402, 60]),
      word('Z1201', [104, 51, 134, 61]),
    ]);
    expect(tokens.map((token) => token.text)).toEqual(['z1201', 'z1202', 'z1203', '|']);
    expect(tokens[1].raw).toBe('21202');
  });

  it('leaves a 2 and four digits alone beside a single zone label', () => {
    expect(normaliseZoneTokens([word('z1201', [100, 50, 130, 60]), word('21202', [200, 50, 230, 60])]).map((token) => token.text)).toEqual(['z1201', '21202']);
  });
});

describe('recognisePlanPage', () => {
  it.each([
    ['20,001 tokens', page(Array.from({ length: 20_001 }, (_, at) => word('x', [at % 900, Math.floor(at / 900), (at % 900) + 1, Math.floor(at / 900) + 1])))],
    ['100,001 lines', page([], Array.from({ length: 100_001 }, (_, at) => ({ x: 0, y: at / 200, x2: 1, y2: at / 200 })))],
  ])('refuses %s', (_case, reading) => {
    expect(() => read(reading)).toThrow(DENSE_SELECTION);
  });

  it('rebuilds a track and its zones from a row of labels when no track line exists', () => {
    const objects = read(page([word('V1', [20, 48, 35, 60]), word('z1201', [100, 50, 130, 60]), word('21202', [300, 50, 330, 60]), word('z1203', [500, 50, 530, 60])]));
    const [track] = objects.filter((object) => object.kind === 'track');
    expect(track).toMatchObject({ label: 'V1', x: 90, x2: 1500, y: 220, warnings: ['Attribution géométrique à confirmer.'], decision: 'pending', axis: 'Axe A' });
    const zones = objects.filter((object) => object.kind === 'zone');
    expect(zones.map((zone) => [zone.label, zone.trackId, zone.x, zone.x2])).toEqual([
      ['z1201', track.id, 240, 520],
      ['z1202', track.id, 520, 800],
      ['z1203', track.id, 800, 900],
    ]);
    expect(zones[1].evidence[0]).toMatchObject({ raw: '21202', pipeline: 'geo-5' });
  });

  it('names an unnamed row track and proposes a point between two rows', () => {
    const rows = [word('z1201', [100, 50, 130, 60]), word('z1202', [300, 50, 330, 60]), word('z2201', [100, 400, 130, 410]), word('z2202', [300, 400, 330, 410])];
    const objects = read(page(rows, [{ x: 200, y: 65, x2: 260, y2: 405 }]));
    const tracks = objects.filter((object) => object.kind === 'track');
    expect(tracks.map((track) => [track.label, track.y, track.warnings[0]])).toEqual([
      ['Voie à identifier 1', 220, 'Libellé de voie non reconnu.'],
      ['Voie à identifier 2', 500, 'Libellé de voie non reconnu.'],
    ]);
    const [point] = objects.filter((object) => object.kind === 'connection');
    expect(point).toMatchObject({ label: 'Aiguille proposée', from: tracks[0].id, to: tracks[1].id, x: 380, x2: 464, y: 220, y2: 500 });
    expect(point.evidence[0]).toMatchObject({ raw: 'Trait oblique entre deux voies candidates', method: 'geometry', confidence: null, box: [200, 65, 260, 405] });
  });

  it('reads a kilometre table into a joint on an axis to identify with its two zones', () => {
    const objects = read(page([word('PK', [600, 100, 620, 110]), word('1203', [400, 130, 425, 140]), word('/', [428, 130, 432, 140]), word('1204', [435, 130, 460, 140]), word('12,345', [590, 130, 630, 140])]));
    const [track] = objects.filter((object) => object.kind === 'track');
    const [joint] = objects.filter((object) => object.kind === 'joint');
    expect(track).toMatchObject({ label: 'Axe à identifier 1', y: 240, x2: 1500 });
    expect(joint).toMatchObject({ label: '1203 / 1204', pk: '12,345', pkMetres: 12_345, trackId: track.id, x: 180 });
    expect(joint.evidence.map((entry) => entry.raw)).toEqual(['1203', '1204', '12,345', 'PK']);
    const zones = objects.filter((object) => object.kind === 'zone');
    expect(zones.map((zone) => [zone.label, zone.x, zone.x2, zone.from])).toEqual([
      ['z1203', 80, 280, null],
      ['z1204', 80, 280, null],
    ]);
  });

  it('chains table joints sharing a zone and sorts them by kilometre point', () => {
    const objects = read(
      page([
        word('PK', [600, 100, 620, 110]),
        word('1204/1205', [400, 130, 460, 140]),
        word('12,600', [590, 130, 630, 140]),
        word('1203/1204', [400, 150, 460, 160]),
        word('12,345', [590, 150, 630, 160]),
        word('1301/1302', [400, 170, 460, 180]),
        word('13,000', [590, 170, 630, 180]),
      ]),
    );
    expect(labels(objects, 'track')).toEqual(['Axe à identifier 1', 'Axe à identifier 2']);
    const joints = objects.filter((object) => object.kind === 'joint');
    expect(joints.map((joint) => [joint.label, joint.x])).toEqual([
      ['1203/1204', 180],
      ['1204/1205', 330],
      ['1301/1302', 180],
    ]);
    const shared = objects.find((object) => object.label === 'z1204')!;
    expect([shared.x, shared.x2, shared.from, shared.to]).toEqual([180, 330, joints[0].id, joints[1].id]);
  });

  it('proposes a centre only with its poste number and kilometre point', () => {
    expect(labels(read(page([word('SEI', [500, 100, 520, 110])])), 'centre')).toEqual([]);
    const objects = read(
      page([word('poste', [420, 100, 450, 110]), word('12', [460, 100, 472, 110]), word('SEI', [500, 100, 520, 110]), word('km', [430, 130, 445, 140]), word('12,345', [450, 130, 490, 140])]),
    );
    const [centre] = objects.filter((object) => object.kind === 'centre');
    expect(centre).toMatchObject({ label: 'SEI 12', pk: '12,345', pkMetres: 12_345, y: 90, trackId: null, warnings: ['Symbole générique ; identité, voie et PK à confirmer.'] });
    expect(centre.evidence.map((entry) => entry.raw)).toEqual(['SEI', 'poste', 'km', '12', '12,345']);
  });

  it('merges two readings of one label and names the other reading', () => {
    const objects = read(page([word('BSP 12', [500, 100, 540, 110], { method: 'ocr', confidence: 90 }), word('BSP 1Z', [503, 101, 543, 111], { method: 'ocr', confidence: 60 })]));
    const bsp = objects.filter((object) => object.kind === 'bsp');
    expect(bsp).toHaveLength(1);
    expect(bsp[0].label).toBe('BSP 12');
    expect(bsp[0].warnings).toContain('Autre lecture OCR : BSP 1Z.');
    expect(bsp[0].evidence).toHaveLength(2);
  });

  it.each([
    ['DCV 3', 'dcv'],
    ['M123', 'signal'],
    ['M NF', 'signal'],
    ['DATZD 4', 'signal'],
    ['SECTIONNEMENT', 'signal'],
    ['ACCT 1', 'bsp'],
    ['MAISON', null],
  ])('reads the generic label %s as %s', (text, kind) => {
    const objects = read(page([word(text, [500, 100, 540, 110])]));
    expect(objects.map((object) => object.kind)).toEqual(kind ? [kind] : []);
  });

  it('takes a kilometre point below a label only when one value with its km mark is there', () => {
    const one = read(page([word('DCV 3', [500, 100, 540, 110]), word('PK:', [490, 130, 505, 140]), word('12+345', [510, 130, 550, 140])]));
    expect(one[0]).toMatchObject({ pk: '12+345', pkMetres: 12_345 });
    const two = read(page([word('DCV 3', [500, 100, 540, 110]), word('km', [470, 130, 485, 140]), word('12+345', [490, 130, 530, 140]), word('km', [470, 160, 485, 170]), word('12+400', [490, 160, 530, 170])]));
    expect(two[0]).toMatchObject({ pk: '', pkMetres: null });
  });
});
