import { chassisScreens } from '../memos/chassisScreens';
import { GeoShapeCatalogue } from './catalogue';
import type { GeoObject } from './model';
import type { LinePrimitive, Primitive, TextPrimitive } from './primitives';
import { primitiveExtent, renderBounds, renderGeoPlan } from './render';
import { object, planOf } from './testPlans';

const render = (objects: GeoObject[], layers?: string[]) => renderGeoPlan(planOf(objects, layers ? { layers } : {}));
const primitivesOf = (objects: GeoObject[], id: string, layers?: string[]) => render(objects, layers).find((rendered) => rendered.id === id)?.primitives ?? [];
const lines = (primitives: Primitive[]) => primitives.filter((p): p is LinePrimitive => p.type === 'line');
const texts = (primitives: Primitive[]) => primitives.filter((p): p is TextPrimitive => p.type === 'text').map((p) => p.text);
const track = (members: Partial<GeoObject> = {}) => object('track', 't', { label: 'V1', x: 0, y: 300, x2: 1000, y2: 300, ...members });

describe('renderGeoPlan', () => {
  it('draws visible objects by kind rank, keeping plan order within a rank', () => {
    const rendered = render([
      object('joint', 'j', { trackId: 't' }),
      object('signal', 's1'),
      track(),
      object('dcv', 'd'),
      object('signal', 'hidden', { hidden: true }),
      object('signal', 'rejected', { decision: 'rejected' }),
      object('zone', 'z'),
      object('signal', 's2'),
    ]);
    expect(rendered.map((r) => r.id)).toEqual(['t', 'z', 's1', 'd', 's2', 'j']);
  });

  it.each([
    ['a cut joint', { jointStyle: 'cut' as const }, [0, 497, 503, 1000]],
    ['a joint labelled JIC', { label: 'jic 4' }, [0, 495, 505, 1000]],
  ])('cuts a horizontal track at %s', (_, members, ends) => {
    const primitives = primitivesOf([track(), object('joint', 'j', { trackId: 't', x: 500, y: 300, ...members })], 't');
    expect(lines(primitives).flatMap((line) => [line.x, line.x2])).toEqual(ends);
  });

  it('draws a track whole when its joint is only a crossing one, or sits on its end', () => {
    expect(lines(primitivesOf([track(), object('joint', 'j', { trackId: 't', x: 500, y: 300 })], 't'))).toHaveLength(1);
    expect(lines(primitivesOf([track(), object('joint', 'j', { trackId: 't', x: 1000, y: 300, jointStyle: 'cut' })], 't'))).toHaveLength(1);
  });

  it.each([
    ['cut', 6],
    ['cross', 4],
  ] as const)('draws a joint of style %s with its strokes %i apart', (jointStyle, apart) => {
    const strokes = lines(primitivesOf([track(), object('joint', 'j', { trackId: 't', x: 500, y: 300, jointStyle })], 'j'));
    expect(strokes.map((line) => [line.x, line.x2])).toEqual([
      [500 - apart / 2, 500 - apart / 2],
      [500 + apart / 2, 500 + apart / 2],
    ]);
    expect(Math.abs(strokes[0].y2 - strokes[0].y)).toBe(22);
  });

  it.each([
    ['impair', false, ['R', 'E']],
    ['impair', true, ['E', 'R']],
    ['pair', false, ['E', 'R']],
  ] as const)('writes emission marks %s (swapped: %s) as %j', (emission, emissionSwap, letters) => {
    const primitives = primitivesOf([track(), object('joint', 'j', { trackId: 't', x: 500, y: 300, emission, emissionSwap })], 'j');
    expect(texts(primitives).slice(0, 2)).toEqual(letters);
  });

  it('writes no emission marks on a JIC', () => {
    expect(texts(primitivesOf([track(), object('joint', 'j', { label: 'JIC', trackId: 't', x: 500, y: 300, emission: 'pair' })], 'j'))).toEqual([]);
  });

  it('writes a connection’s kilometre point at its only joint, not on the connection', () => {
    const objects = [track(), object('connection', 'c', { x: 100, y: 300, x2: 300, y2: 500, pk: '12+400', pkMetres: 12400 }), object('joint', 'j', { trackId: 'c', x: 200, y: 400 })];
    expect(texts(primitivesOf(objects, 'c'))).toEqual([]);
    expect(texts(primitivesOf(objects, 'j'))).toEqual(['12+400']);
  });

  it('writes the canonical kilometre point, or the trimmed text without a value', () => {
    expect(texts(primitivesOf([track({ pk: 'pk 12,5', pkMetres: 12500 })], 't'))).toEqual(['V1 · 12+500']);
    expect(texts(primitivesOf([track({ pk: '  12+5?  ' })], 't'))).toEqual(['V1 · 12+5?']);
  });

  it('draws the break bars of a crossing connection only with the joint layer', () => {
    const connection = object('connection', 'c', { x: 0, y: 0, x2: 0, y2: 200, jointStyle: 'cross', breaks: [0.5] });
    expect(lines(primitivesOf([connection], 'c'))).toHaveLength(3);
    expect(lines(primitivesOf([connection], 'c', ['track', 'connection']))).toHaveLength(1);
  });

  it('cuts a connection at its breaks with gaps of 4', () => {
    const connection = object('connection', 'c', { x: 0, y: 0, x2: 0, y2: 200, breaks: [0.5] });
    const pieces = lines(primitivesOf([connection], 'c')).filter((line) => line.x === line.x2);
    expect(pieces.map((line) => [line.y, line.y2])).toEqual([
      [0, 96],
      [104, 200],
    ]);
  });

  it('draws direction arrows and the banalised text cut to 40 characters', () => {
    expect(lines(primitivesOf([track({ direction: 'right' })], 't'))).toHaveLength(5);
    const text = 'X'.repeat(60);
    const written = texts(primitivesOf([track({ direction: 'banalisee', directionText: text })], 't'));
    expect(written.filter((t) => t.startsWith('X'))).toEqual(['X'.repeat(40), 'X'.repeat(40)]);
  });

  it('draws the ⊗ lamp above a signal box except for the specialised readers’ signals', () => {
    const lamp = (pipeline?: string) =>
      primitivesOf([object('signal', 's', { x: 500, y: 200, evidence: pipeline ? [{ sourceId: 'x', pipeline }] : [] })], 's').filter((p) => p.type === 'circle');
    expect(lamp()).toHaveLength(1);
    expect(lamp('geo-5')).toHaveLength(1);
    expect(lamp('geo-telv-1')).toHaveLength(0);
    expect(lamp('geo-qorn-1')).toHaveLength(0);
  });

  it('lays the chassis lamps in the first colour of each position', () => {
    const primitives = primitivesOf([track(), object('signal', 's', { shape: 'chassis-C', trackId: 't', x: 500, y: 200 })], 's');
    const lamps = primitives.filter((p) => p.type === 'circle');
    expect(lamps.map((lamp) => lamp.fill)).toEqual(chassisScreens.C.map((position) => ({ violet: '#8e5bd8', white: '#f4f6f7', green: '#2fa84f', red: '#e53b2c', yellow: '#f2c230' })[position.options[0] as string]));
  });

  it('mirrors symbols about their anchor, but not a "pont"', () => {
    const signal = (mirror: boolean) => primitivesOf([object('signal', 's', { shape: 'tivd-fixe', x: 500, y: 200, pk: '1+000', pkMetres: 1000, mirror })], 's');
    const bridge = (mirror: boolean) => primitivesOf([object('dcv', 'd', { shape: 'pont', x: 500, y: 200, x2: 700, y2: 400, mirror })], 'd');
    expect(bridge(true)).toEqual(bridge(false));
    const plain = signal(false).find((p) => p.type === 'text' && !('anchor' in p && p.anchor)) as TextPrimitive;
    const mirrored = signal(true).find((p) => p.type === 'text' && p.text === plain.text && p.y === plain.y) as TextPrimitive;
    expect(mirrored.x).toBeCloseTo(1000 - plain.x - plain.text.length * plain.size * 0.56);
  });

  it.each(['avis-nouveau', 'tableau-texte', 'groupement-tableau-c'])('keeps the turned letters of %s inside its frame', (shape) => {
    const drawn = primitivesOf([track(), object('signal', 's', { shape, label: 'VL | R | A | S', trackId: 't', x: 400, y: 200 })], 's');
    const frame = primitiveExtent(drawn.find((primitive) => primitive.type === 'rect')!);
    const letters = drawn.filter((primitive): primitive is TextPrimitive => primitive.type === 'text' && primitive.rotate === 90);
    expect(letters).toHaveLength(4);
    for (const letter of letters) {
      const [left, top, right, bottom] = primitiveExtent(letter);
      expect(left).toBeGreaterThanOrEqual(frame[0]);
      expect(right).toBeLessThanOrEqual(frame[2]);
      expect(top).toBeGreaterThanOrEqual(frame[1]);
      expect(bottom).toBeLessThanOrEqual(frame[3]);
    }
  });

  it('draws every catalogue symbol with primitives inside sane bounds', () => {
    const objects = [track({ x: 0, x2: 40000 }), ...[...GeoShapeCatalogue.values()].map((shape, index) => object(shape.kind, shape.id, { label: shape.label, shape: shape.id, trackId: 't', x: 100 + index * 250, y: 220 }))];
    for (const { id, primitives } of render(objects)) {
      expect(primitives.length, id).toBeGreaterThan(0);
      for (const primitive of primitives) for (const value of Object.values(primitive)) if (typeof value === 'number') expect(Number.isFinite(value), id).toBe(true);
    }
  });
});

describe('presentation members from other workstations', () => {
  const hostile = {
    color: '"/><script>alert(1)</script>',
    fill: 'url(javascript:1)',
    route: [1, Number.NaN, 3] as number[],
    boxSize: [Number.POSITIVE_INFINITY, 'x'] as unknown as [number, number],
    textScale: 1e9,
    strokeWidth: Number.NaN,
    directionText: 42 as unknown as string,
  };

  it('draws an object whose shape or symbol is no text or object as a plain box', () => {
    const odd = [object('signal', 'n', { label: 'S', shape: 12 as unknown as string }), object('signal', 'a', { label: 'S', symbol: [1] as unknown as GeoObject['symbol'] }), object('signal', 'plain', { label: 'S' })];
    const [n, a, plain] = render(odd).map((rendered) => rendered.primitives);
    expect(n).toEqual(plain);
    expect(a).toEqual(plain);
  });

  it('writes only "#" and six hexadecimal digits as colours and keeps every number finite', () => {
    const objects = [track(hostile), ...['pont', 'box', 'forme-rectangle', 'forme-ligne', 'signal', 'chassis-H'].map((shape) => object('signal', shape, { ...hostile, shape, trackId: 't', x: 500, y: 200 }))];
    for (const { primitives } of render(objects))
      for (const primitive of primitives) {
        expect(primitive.color).toMatch(/^#[0-9a-f]{6}$/i);
        if ('fill' in primitive) expect(primitive.fill).toMatch(/^(#[0-9a-f]{6}|none)$/i);
        for (const value of Object.values(primitive)) if (typeof value === 'number') expect(Number.isFinite(value)).toBe(true);
      }
  });

  it('clamps the text scale to 3', () => {
    const sizes = primitivesOf([object('annotation', 'a', { textScale: 50 })], 'a').map((p) => (p.type === 'text' ? p.size : 0));
    expect(sizes[0]).toBe(48);
  });

  it('reads at most 400 drawn strokes of a recognised symbol, and ignores an icon that is no icon', () => {
    const base: number[][] = [[1, 0, 1, 1]];
    const signal = (strokes: number[][]) => lines(primitivesOf([object('signal', 's', { x: 500, y: 200, symbol: { type: 'signal', offsetX: 45, icon: '<b>', strokes } })], 's'));
    expect(signal(base)).toHaveLength(3 + 1);
    expect(signal([...Array.from({ length: 400 }, () => [0.4, 0.4, 0.6, 0.6]), ...base])).toHaveLength(4 + 1);
  });

  it('draws a recognised signal’s icon in a 44-unit square beside its point', () => {
    const primitives = primitivesOf([object('signal', 's', { label: 'Signal 123', x: 500, y: 200, symbol: { type: 'signal', offsetX: -45, icon: { shape: 'triangle', direction: 'left', mark: 'unknown' } } })], 's');
    const outline = lines(primitives).slice(0, 3);
    expect(outline.map((l) => [l.x, l.y, l.x2, l.y2])).toEqual([
      [477, 178, 433, 200],
      [433, 200, 477, 222],
      [477, 222, 477, 178],
    ]);
    expect(texts(primitives)[0]).toBe('123');
  });
});

describe('renderBounds', () => {
  it('spans every primitive plus 20, and falls back to the object bounds without any', () => {
    const plan = planOf([track({ label: '' })]);
    expect(renderBounds(plan)).toEqual([-20, 280, 1020, 320]);
    expect(renderBounds(planOf([object('zone', 'z', { label: '', hidden: true })]))).toEqual([0, 0, 1400, 700]);
  });
});
