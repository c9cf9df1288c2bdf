import { bridgeRoute, dragEnd, geoBridgeRoute, moveRouteValue, moveSelection, moveTrackSnapped, objectBounds, projectOnCarrier, removeGeoObjects, resizeObject, sharedKilometrePoints, snapTrack } from './geometry';
import { objectVisible, toggleLayer } from './model';
import { byId, object, planOf } from './testPlans';

describe('layers and visibility', () => {
  it('toggles zones and joints together and always keeps tracks', () => {
    expect(toggleLayer(['track', 'zone', 'joint', 'signal'], 'joint', false)).toEqual(['track', 'signal']);
    expect(toggleLayer(['track', 'signal'], 'zone', true)).toEqual(['track', 'signal', 'zone', 'joint']);
    expect(toggleLayer(['signal'], 'track', false)).toEqual(['track', 'signal']);
  });

  it.each([
    ['hidden, keepVisible', { hidden: true, keepVisible: true }, ['track', 'signal'], false],
    ['rejected, keepVisible', { decision: 'rejected' as const, keepVisible: true }, ['track', 'signal'], false],
    ['hidden layer, keepVisible', { keepVisible: true }, ['track'], true],
    ['hidden layer', {}, ['track'], false],
    ['shown layer', {}, ['track', 'signal'], true],
  ])('a signal %s is visible: %s', (_, members, layers, visible) => {
    expect(objectVisible({ layers }, object('signal', 's', members))).toBe(visible);
  });
});

describe('objectBounds', () => {
  it('is the default view when empty and grows around far objects', () => {
    expect(objectBounds([])).toEqual([0, 0, 1400, 700]);
    expect(objectBounds([object('signal', 's', { x: 500, y: 300 })])).toEqual([0, 0, 1400, 650]);
    expect(objectBounds([object('track', 't', { x: -200, y: -100, x2: 3000, y2: 900 })])).toEqual([-310, -240, 3160, 1050]);
  });
});

describe('kilometre point shared by a connection', () => {
  it('is shown at the only joint without one, and nowhere else', () => {
    const connection = object('connection', 'c', { pk: '12+400', pkMetres: 12400 });
    expect([...sharedKilometrePoints([connection, object('joint', 'j', { trackId: 'c' })])]).toEqual([['c', 'j']]);
    expect(sharedKilometrePoints([connection, object('joint', 'j', { trackId: 'c', pk: '12+401' })]).size).toBe(0);
    expect(sharedKilometrePoints([connection, object('joint', 'j1', { trackId: 'c' }), object('joint', 'j2', { trackId: 'c' })]).size).toBe(0);
  });
});

describe('projectOnCarrier', () => {
  it('keeps x on a horizontal track, clamps to its ends, and projects on a slanted connection', () => {
    const objects = [object('track', 't', { x: 0, y: 100, x2: 1000, y2: 100 }), object('connection', 'c', { x: 0, y: 0, x2: 100, y2: 100 })];
    expect(projectOnCarrier(objects, object('joint', 'j', { trackId: 't', x: 400, y: 130 }))).toEqual({ x: 400, y: 100, ux: 1, uy: 0 });
    expect(projectOnCarrier(objects, object('joint', 'j', { trackId: 't', x: 1400, y: 130 }))).toMatchObject({ x: 1000, y: 100 });
    const slanted = projectOnCarrier(objects, object('joint', 'j', { trackId: 'c', x: 100, y: 0 }));
    expect([slanted.x, slanted.y]).toEqual([50, 50]);
    expect(projectOnCarrier(objects, object('joint', 'j', { trackId: 'missing', x: 7, y: 8 }))).toEqual({ x: 7, y: 8, ux: 1, uy: 0 });
  });
});

describe('snapping and moving', () => {
  const plan = () =>
    planOf([
      object('track', 'a', { x: 0, y: 100, x2: 1000, y2: 100 }),
      object('track', 'b', { x: 1005, y: 300, x2: 2000, y2: 300 }),
      object('joint', 'j', { trackId: 'b', x: 1500, y: 300, x2: 1500, y2: 300 }),
      object('signal', 'pinned', { trackId: 'b', x: 1600, y: 250, pinned: true }),
      object('connection', 'c', { from: 'a', to: 'b', x: 900, y: 100, x2: 1100, y2: 300 }),
    ]);

  it('lines a dragged track end up with another end within the tolerance and shows one guide', () => {
    const snap = snapTrack(plan().objects, byId(plan(), 'b'), 'start', 8);
    expect(snap).toEqual({ shift: -5, guides: [1000] });
    expect(snapTrack(plan().objects, byId(plan(), 'b'), 'start', 4)).toEqual({ shift: 0, guides: [] });
  });

  it('carries a moved track’s joints and connection end, but not its pinned objects', () => {
    const moved = moveTrackSnapped(plan(), new Set(['b']), byId(plan(), 'b'), 2, 50, 8);
    expect(moved.guides).toEqual([1000]);
    expect(byId(moved.plan, 'b')).toMatchObject({ x: 1000, y: 350, x2: 1995 });
    expect(byId(moved.plan, 'j')).toMatchObject({ x: 1495, y: 350 });
    expect(byId(moved.plan, 'c')).toMatchObject({ x: 900, y: 100, x2: 1095, y2: 350 });
    expect(byId(moved.plan, 'pinned')).toMatchObject({ x: 1600, y: 250 });
  });

  it('leaves locked kinds in place and moves only label offsets in label mode', () => {
    const locked = moveSelection({ ...plan(), locked: ['track'] }, new Set(['b']), 10, 10);
    expect(byId(locked, 'b').x).toBe(1005);
    const labels = moveSelection(plan(), new Set(['b', 'j']), 10, -5, true);
    expect(byId(labels, 'b')).toMatchObject({ x: 1005, dx: 10, dy: -5 });
    expect(byId(labels, 'j')).toMatchObject({ x: 1500, dx: 10, dy: -5 });
  });

  it('re-attaches a moved joint to the nearest carrier, a connection when it is nearer than every track', () => {
    const moved = moveSelection(plan(), new Set(['j']), -500, -100);
    expect(byId(moved, 'j')).toMatchObject({ trackId: 'c', x: 1000, y: 200, x2: 1000, y2: 200 });
  });

  it('re-attaches a track-side symbol vertically to the line under it', () => {
    const base = planOf([...plan().objects, object('signal', 'balise', { shape: 'balise-fixe', trackId: 'a', x: 400, y: 100 })]);
    const moved = moveSelection(base, new Set(['balise']), 1100, 180);
    expect(byId(moved, 'balise')).toMatchObject({ trackId: 'b', x: 1500, y: 300, y2: 300 });
  });
});

describe('dragEnd', () => {
  const plan = planOf([object('track', 'a', { x: 0, y: 100, x2: 1000, y2: 100 }), object('track', 'b', { x: 0, y: 300, x2: 1000, y2: 300 }), object('connection', 'c', { x: 200, y: 100, x2: 400, y2: 250 })]);

  it('moves a track end horizontally only', () => {
    expect(byId(dragEnd(plan, 'a', 'end', 50, 70, 14), 'a')).toMatchObject({ x2: 1050, y2: 100 });
  });

  it('snaps a connection end onto a track line within the tolerance and attaches it', () => {
    expect(byId(dragEnd(plan, 'c', 'end', 0, 40, 14), 'c')).toMatchObject({ x2: 400, y2: 300, to: 'b' });
    expect(byId(dragEnd(plan, 'c', 'end', 0, 20, 14), 'c')).toMatchObject({ x2: 400, y2: 270, to: null });
  });

  it('snaps to another track’s end point', () => {
    expect(byId(dragEnd(plan, 'c', 'start', -195, 5, 14), 'c')).toMatchObject({ x: 0, y: 100, from: 'a' });
  });
});

describe('resizeObject', () => {
  it.each([
    ['a pictogram twice as wide', { shape: 'tivd-fixe' }, [80, 40, 40, 40], { textScale: 2 }],
    ['a pictogram beyond three times', { shape: 'tivd-fixe', textScale: 2 }, [80, 40, 40, 40], { textScale: 3 }],
    ['a pictogram made tiny', { shape: 'tivd-fixe' }, [4, 4, 40, 40], { textScale: 0.6 }],
    ['a framed symbol', { shape: 'box' }, [10.4, 5000, 98, 40], { boxSize: [20, 1200] }],
  ])('%s', (_, members, [w, h, w0, h0], expected) => {
    const plan = planOf([object('signal', 's', { ...members, boxSize: members.shape === 'tivd-fixe' ? [40, 40] : undefined })]);
    const resized = byId(resizeObject(plan, 's', w, h, w0, h0), 's');
    expect(resized).toMatchObject(expected);
    if ('textScale' in expected) expect(resized.boxSize).toBeUndefined();
  });

  it('does not resize a locked kind', () => {
    const plan = planOf([object('signal', 's', { shape: 'box' })], { locked: ['signal'] });
    expect(resizeObject(plan, 's', 300, 300, 98, 40)).toEqual(plan);
  });
});

describe('removeGeoObjects', () => {
  it('clears the references to removed objects and keeps locked kinds', () => {
    const plan = planOf([object('track', 't'), object('joint', 'j', { trackId: 't' }), object('connection', 'c', { from: 't', to: 'u' }), object('track', 'u'), object('signal', 's')], { locked: ['signal'] });
    const after = removeGeoObjects(plan, ['t', 's']);
    expect(after.objects.map((o) => o.id)).toEqual(['j', 'c', 'u', 's']);
    expect(byId(after, 'j').trackId).toBeNull();
    expect(byId(after, 'c')).toMatchObject({ from: null, to: 'u' });
    expect(removeGeoObjects(plan, ['s'])).toBe(plan);
  });
});

describe('DCV route', () => {
  it('takes a stored route only when it is an odd list of at least three finite numbers', () => {
    const dcv = (route: unknown) => object('dcv', 'd', { shape: 'pont', x: 100, y: 100, x2: 300, y2: 300, route: route as number[] });
    expect(bridgeRoute(dcv([100, 150, 300]))).toEqual([100, 150, 300]);
    for (const bad of [[1, 2], [1, 2, 3, 4], [1, Number.NaN, 3], [1, '2', 3], 'route', null]) expect(bridgeRoute(dcv(bad))).toEqual([100, 200, 300]);
  });

  it('adds and removes steps and moves one value', () => {
    const dcv = object('dcv', 'd', { shape: 'pont', x: 100, y: 100, x2: 300, y2: 300 });
    const longer = geoBridgeRoute(dcv, 1);
    expect(longer).toEqual([100, 200, 300, 250, 360]);
    expect(geoBridgeRoute({ ...dcv, route: longer }, -1)).toEqual([100, 200, 300]);
    expect(geoBridgeRoute(dcv, -1)).toEqual([100, 200, 300]);
    const plan = planOf([{ ...dcv, route: longer }]);
    expect(byId(moveRouteValue(plan, 'd', 1, 5, 7), 'd').route).toEqual([100, 207, 300, 250, 360]);
    expect(byId(moveRouteValue(plan, 'd', 2, 5, 7), 'd').route).toEqual([100, 200, 305, 250, 360]);
    expect(moveRouteValue(plan, 'd', 9, 5, 7).objects[0].route).toEqual(longer);
  });
});
