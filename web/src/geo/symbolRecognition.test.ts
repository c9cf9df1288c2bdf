// The symbol recognisers on small drawn pages: the shape finders, the leader
// search, then signals, DCV, BSP, DATZD and branch BSP with the ambiguities
// that must drop a candidate.
import { describe, expect, it } from 'vitest';
import { newGeoObject, type GeoObject } from './model';
import { proofMaker, type PageLine, type PageReading, type PageToken } from './reconstruction';
import { closedLoops, closedOutlineAround, filledPointBeside, findDiamondOutlines, findTriangleOutlines, traceToRail } from './symbolGeometry';
import { recogniseDatzdAndBranchBsp, recogniseDcvAndBsp, recogniseOutlineSignals } from './symbolRecognition';

const SOURCE = { id: 'src-1', name: 'plan.pdf', kind: 'pdf', size: 10, hash: 'ab' };
const proof = proofMaker(SOURCE, 1);
const line = (x: number, y: number, x2: number, y2: number): PageLine => ({ x, y, x2, y2 });
const chain = (...points: [number, number][]) => points.slice(1).map(([x2, y2], index) => line(points[index][0], points[index][1], x2, y2));
const word = (text: string, box: [number, number, number, number], confidence: number | null = null): PageToken => ({ text, box, method: confidence === null ? 'native' : 'ocr', confidence });
const track = (label: string, y: number, planY: number, x0 = 50, x1 = 550): GeoObject =>
  newGeoObject('track', label, { y: planY, y2: planY, evidence: [proof.geometry([x0, y, x1, y], 'Ligne de voie candidate')] });
const page = (lines: PageLine[], tokens: PageToken[]): PageReading => ({ width: 600, height: 400, lines, tokens });
const polygon = (cx: number, cy: number, r: number, sides: number, phase = 0) =>
  chain(...Array.from({ length: sides + 1 }, (_, k): [number, number] => [cx + r * Math.cos(phase + (2 * Math.PI * k) / sides), cy + r * Math.sin(phase + (2 * Math.PI * k) / sides)]));

// A triangle whose base stands at x 100 (y 90 to 110) and points left to (85, 100).
const TRIANGLE = [line(100, 90, 100, 110), line(100, 90, 85, 100), line(85, 100, 100, 110)];

describe('closed shapes among strokes', () => {
  it('finds a triangle once, however often it is drawn, and not a small one', () => {
    expect(findTriangleOutlines([...TRIANGLE, ...TRIANGLE])).toEqual([[85, 90, 100, 110]]);
    expect(findTriangleOutlines([line(100, 95, 100, 105), line(100, 95, 85, 100), line(85, 100, 100, 105)])).toEqual([]);
  });

  it('finds a diamond drawn in order only', () => {
    const diamond = chain([200, 90], [190, 100], [200, 110], [210, 100], [200, 90]);
    expect(findDiamondOutlines(diamond)).toEqual([[190, 90, 210, 110]]);
    expect(findDiamondOutlines([diamond[0], diamond[2], diamond[1], diamond[3]])).toEqual([]);
  });

  it('finds closed loops of at least four strokes and not their repeats', () => {
    const square = chain([0, 0], [10, 0], [10, 10], [0, 10], [0, 0]);
    const loops = closedLoops([...square, ...square, line(50, 50, 60, 60), ...chain([100, 0], [110, 0], [100, 10], [100, 0])]);
    expect(loops.map((loop) => loop.box)).toEqual([[0, 0, 10, 10]]);
  });

  it('finds the outline around a label within its step budget', () => {
    const label = word('BSP 12', [200, 195, 230, 205]);
    const outline = chain([190, 188], [240, 188], [240, 212], [190, 212], [190, 188]);
    expect(closedOutlineAround(label, [outline[1], outline[3], outline[0], outline[2]])).toHaveLength(4);
    expect(closedOutlineAround(label, outline.slice(0, 3))).toBeNull();
    // A dense mesh of joined strokes that never closes around the label exhausts the budget and answers null.
    const mesh = Array.from({ length: 40 }, (_, k) => line(195 + (k % 5), 190, 195 + ((k + 1) % 5), 190));
    expect(closedOutlineAround(label, mesh)).toBeNull();
  });

  it('finds a single filled point left of a label', () => {
    const label = word('DCV 3', [300, 150, 325, 160]);
    const hatches = [151, 153, 155, 157, 159].map((y) => line(285, y, 293, y));
    expect(filledPointBeside(label, hatches)).toHaveLength(5);
    expect(filledPointBeside(label, hatches.slice(0, 4))).toBeNull();
    expect(filledPointBeside(label, [...hatches, ...hatches.map((hatch) => ({ ...hatch, x: hatch.x - 20, x2: hatch.x2 - 20 }))])).toBeNull();
  });
});

describe('leaders to rails', () => {
  const v1 = track('V1', 200, 220);
  const v2 = track('V2', 230, 480);
  it.each([
    ['a straight leader', [line(100, 100, 100, 200)], 'V1'],
    ['a leader turning twice', [line(100, 100, 100, 150), line(100, 150, 140, 150), line(140, 150, 140, 200)], 'V1'],
    ['a leader branching to two tracks', [line(100, 100, 100, 150), line(60, 150, 160, 150), line(60, 150, 60, 200), line(160, 150, 160, 230)], null],
    ['a leader ending in the void', [line(100, 100, 100, 180)], null],
    ['a leader of more than 80 strokes', [...Array.from({ length: 90 }, (_, k) => line(100, 100 + k, 100, 101 + k)).map((stroke) => ({ ...stroke, y2: stroke.y + 5 })), line(100, 190, 100, 200)], null],
  ])('%s', (_, lines, expected) => {
    expect(traceToRail([100, 100], lines, [v1, v2])?.track.label ?? null).toBe(expected);
  });
});

describe('signals drawn as outlines', () => {
  const v1 = track('V1', 200, 220);
  const leader = line(100, 110, 100, 200);
  const number = word('123', [60, 95, 78, 105]);
  const pk = word('12+345', [85, 205, 115, 213]);

  it('proposes a signal with its number, leader, icon and kilometre point', () => {
    const [signal, ...others] = recogniseOutlineSignals(page([...TRIANGLE, leader], [number, pk]), [v1], 'Ligne 1', proof);
    expect(others).toEqual([]);
    expect(signal).toMatchObject({
      kind: 'signal',
      label: 'Signal 123',
      trackId: v1.id,
      axis: 'Ligne 1',
      decision: 'pending',
      symbol: { type: 'signal', offsetX: -45, side: -1, icon: { shape: 'triangle', direction: 'left', mark: 'unknown' } },
      x: 100 + (100 * 1400) / 600,
      y: 220 - 95,
      pk: '12+345',
      pkMetres: 12345,
      warnings: ['Signal candidat : fonction et type à confirmer sur le document source.'],
    });
    expect(signal.evidence.map((entry) => entry.raw)).toEqual([
      'Contour fermé du signal : correspondance avec la bibliothèque graphique',
      '123',
      'Trait de repérage reliant le symbole à la voie',
      'Trait de repérage reliant le symbole à la voie',
      '12+345',
    ]);
  });

  it.each([
    ['no track', [...TRIANGLE, leader], [number], []],
    ['two numbers beside the symbol', [...TRIANGLE, leader], [number, word('456', [104, 95, 120, 105])], [v1]],
    ['a number read with 79 % confidence', [...TRIANGLE, leader], [word('123', [60, 95, 78, 105], 79)], [v1]],
    ['a leader branching to two tracks', [...TRIANGLE, line(100, 110, 100, 150), line(60, 150, 160, 150), line(60, 150, 60, 200), line(160, 150, 160, 230)], [number], [v1, track('V2', 230, 480)]],
  ])('proposes nothing with %s', (_, lines, tokens, tracks) => {
    expect(recogniseOutlineSignals(page(lines, tokens), tracks, '', proof)).toEqual([]);
  });
});

describe('DCV and BSP', () => {
  const v1 = track('V1', 200, 220);
  const outline = chain([190, 188], [240, 188], [240, 212], [190, 212], [190, 188]);
  const hatches = [151, 153, 155, 157, 159].map((y) => line(285, y, 293, y));
  const marks = [line(289, 150, 289, 172), line(289, 180, 289, 202), line(289, 210, 289, 232)];

  it('proposes a BSP in its outline on the rail, flagged when its label is uncertain', () => {
    const [sure] = recogniseDcvAndBsp(page(outline, [word('BSP 12', [200, 195, 230, 205])]), [v1], '', proof);
    expect(sure).toMatchObject({ kind: 'bsp', label: 'BSP 12', trackId: v1.id, x: 100 + (215 * 1400) / 600, pk: '', pkMetres: null });
    expect(sure.warnings).toEqual(['Installation candidate : identité et nature à confirmer sur le document source.', 'PK non établi : repère absent, lecture incertaine ou valeurs contradictoires.']);
    const [uncertain] = recogniseDcvAndBsp(page(outline, [word('|BSP 12', [200, 195, 230, 205], 79)]), [v1], '', proof);
    expect(uncertain.warnings).toContain('Libellé OCR incertain.');
  });

  it('proposes a DCV from its filled point and transverse marks, with the A.Pt. label', () => {
    const tokens = [word('DCV 3', [300, 150, 325, 160]), word('A.Pt.', [262, 150, 290, 160])];
    const [dcv, ...others] = recogniseDcvAndBsp(page([...hatches, ...marks], tokens), [v1], '', proof);
    expect(others).toEqual([]);
    expect(dcv).toMatchObject({ kind: 'dcv', label: 'A.Pt. DCV 3', symbol: { type: 'dcv', side: -1 }, x: 100 + (289 * 1400) / 600, y: 220 - 70 });
    expect(dcv.evidence.map((entry) => entry.raw)).toEqual(['Point rempli associé au libellé DCV', 'DCV 3', 'A.Pt.', ...marks.map(() => 'Repère transversal colinéaire discontinu')]);
  });

  it.each([
    ['a DCV label read with 79 % confidence', [...hatches, ...marks], [word('DCV 3', [300, 150, 325, 160], 79)]],
    ['fewer than three marks', [...hatches, ...marks.slice(0, 2)], [word('DCV 3', [300, 150, 325, 160])]],
    ['a BSP label without outline', hatches, [word('BSP 12', [200, 195, 230, 205])]],
    ['another label', outline, [word('XYZ 12', [200, 195, 230, 205])]],
  ])('proposes nothing for %s', (_, lines, tokens) => {
    expect(recogniseDcvAndBsp(page(lines, tokens), [v1], '', proof)).toEqual([]);
  });
});

describe('DATZD and branch BSP', () => {
  const v1 = track('V1', 200, 220);
  const mast = [...polygon(400, 150, 5, 12), ...polygon(400, 165, 5, 12), line(400, 170, 400, 185), line(400, 185, 400, 200)];
  const name = word('DATZD', [380, 120, 410, 130]);

  it('proposes a DATZD from two stacked circles and a stem, named nearby', () => {
    const [datzd] = recogniseDatzdAndBranchBsp(page(mast, [name]), [v1], '', proof);
    expect(datzd).toMatchObject({ kind: 'signal', label: 'DATZD', trackId: v1.id, symbol: { type: 'datzd', side: -1 }, y: 220 - 90 });
    expect(datzd.evidence[0].raw).toBe('Deux cercles superposés et tige vers la voie : DATZD candidat');
    expect(datzd.warnings).toEqual(['DATZD candidat à vérifier. Couleurs de représentation demandées : V1 rouge/vert ; V2 vert/rouge, sans état opérationnel déduit.']);
  });

  it.each([
    ['no DATZD text within reach', [word('DATZD', [100, 120, 130, 130])]],
    ['a DATZD read with 79 % confidence', [word('DATZD', [380, 120, 410, 130], 79)]],
  ])('proposes nothing with %s', (_, tokens) => {
    expect(recogniseDatzdAndBranchBsp(page(mast, tokens), [v1], '', proof)).toEqual([]);
  });

  it('proposes a BSP on a branch and removes the break it explains', () => {
    const connection = newGeoObject('connection', 'Branchement à vérifier', { x: 240, y: 220, x2: 567, y2: 480, breaks: [0.52, 0.8], evidence: [proof.geometry([100, 200, 300, 300], 'Trait oblique')] });
    const hexagon = polygon(200, 250, 10, 6);
    const tokens = [word('ChV', [190, 290, 205, 300]), word('1234-5678', [210, 290, 250, 300])];
    const [bsp] = recogniseDatzdAndBranchBsp(page([...hexagon, line(190, 303, 200, 252)], tokens), [v1, connection], '', proof);
    expect(bsp).toMatchObject({ kind: 'bsp', label: 'Ch.V 1234-5678', from: connection.id, x: 240 + 327 * 0.5, y: 220 + 260 * 0.5, warnings: ['Identité OCR et BSP de branchement à confirmer ; PK non établi.'] });
    expect(connection.breaks).toEqual([0.8]);
    expect(recogniseDatzdAndBranchBsp(page(hexagon, tokens), [v1, connection], '', proof)).toEqual([]);
  });
});
