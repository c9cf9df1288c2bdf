import { geoProposalSummary, mergeGeoProposals, spreadGeoLabels, spreadJointsApart, stackBelowObjects, zonesToLabels } from './proposals';
import type { GeoEvidence } from './model';
import { byId, object, planOf } from './testPlans';

const proof = (sourceId: string, raw: string, page = 1): GeoEvidence => ({ sourceId, page, raw, box: [1, 2, 3, 4], pipeline: 'geo-5' });

describe('mergeGeoProposals', () => {
  const analysis = () => [
    object('track', 'V1', { x: 0, y: 100, x2: 1000, y2: 100, evidence: [proof('s1', 'V1')] }),
    object('connection', 'B1', { label: 'Branchement', from: 'V1', breaks: [0.5, 1.2], pk: '12+400', pkMetres: 12400, x: 200, y: 100, x2: 400, y2: 300, evidence: [proof('s1', 'diagonale')] }),
    object('joint', 'J1', { trackId: 'V1', x: 600, y: 100, evidence: [proof('s1', 'JES 12+600')] }),
  ];

  it('turns a connection’s breaks into joints, moving its kilometre point to its only joint, and adds nothing the second time', () => {
    const once = mergeGeoProposals(planOf([]), analysis());
    const connection = byId(once, 'B1');
    expect(connection).toMatchObject({ pk: '', pkMetres: null });
    expect(connection.breaks).toBeUndefined();
    const joints = once.objects.filter((candidate) => candidate.kind === 'joint' && candidate.trackId === 'B1');
    expect(joints).toHaveLength(1);
    expect(joints[0]).toMatchObject({ label: 'Joint', x: 300, y: 200, pk: '12+400', pkMetres: 12400, jointStyle: 'cut', decision: 'pending' });
    expect(joints[0].evidence[0].raw).toBe('joint 1 de Branchement · diagonale');

    const twice = mergeGeoProposals(once, analysis());
    expect(twice.objects).toHaveLength(once.objects.length);
  });

  it('redirects references to an object already present', () => {
    const first = mergeGeoProposals(planOf([]), analysis().slice(0, 1));
    const again = analysis().map((candidate) => (candidate.id === 'V1' ? { ...candidate, id: 'V1-again' } : candidate.trackId === 'V1' ? { ...candidate, trackId: 'V1-again' } : candidate));
    const merged = mergeGeoProposals(first, again);
    expect(merged.objects.filter((candidate) => candidate.kind === 'track')).toHaveLength(1);
    expect(byId(merged, 'J1').trackId).toBe('V1');
  });

  it('moves a new analysis with its own tracks below the plan’s tracks', () => {
    const existing = planOf([object('track', 'old', { y: 400, y2: 420 })]);
    const merged = mergeGeoProposals(existing, [object('track', 'new', { y: 80, y2: 80, evidence: [proof('s2', 'V2')] }), object('dcv', 'd', { shape: 'pont', y: 100, y2: 200, route: [0, 150, 10] })]);
    expect(byId(merged, 'new')).toMatchObject({ y: 690, y2: 690 });
    expect(byId(merged, 'd')).toMatchObject({ y: 710, y2: 810, route: [0, 760, 10] });
  });

  it('warns once about another observation of the same object from another source', () => {
    const merged = mergeGeoProposals(planOf([object('joint', 'a', { label: 'Z 1303', pk: '12+345', pkMetres: 12345, evidence: [proof('s1', 'a')] })]), [
      object('joint', 'b', { label: '1303', pk: '12+360', pkMetres: 12360, evidence: [proof('s2', 'b')] }),
      object('joint', 'c', { label: '1303', pk: '12+360', pkMetres: 12360, evidence: [proof('s1', 'c')] }),
    ]);
    expect(byId(merged, 'a').warnings).toEqual(['Autre observation de 1303 : 12+360. Identité et valeur à rapprocher.']);
    expect(byId(merged, 'b').warnings).toEqual(['Autre observation de Z 1303 : 12+345. Identité et valeur à rapprocher.']);
    expect(byId(merged, 'c').warnings).toEqual([]);
  });
});

describe('geoProposalSummary', () => {
  it.each([
    [[], 'Aucun objet reconnu dans cette sélection.'],
    [[object('signal', 's')], 'Aucune voie reconstruite : les objets isolés ne constituent pas un schéma.'],
    [
      [object('track', 't'), object('joint', 'j1', { pkMetres: 1000, pk: '1+000' }), object('joint', 'j2'), object('zone', 'z', { from: 'j1', to: 'j2' }), object('zone', 'z2', { from: 'j1' })],
      '1 voie(s) proposée(s) · 1/2 PK de frontière établis · 1/2 CDV reliés à deux limites observées. Revue technique nécessaire.',
    ],
  ])('%#', (proposals, sentence) => {
    expect(geoProposalSummary(proposals)).toBe(sentence);
  });
});

describe('zonesToLabels, stackBelowObjects and spreadJointsApart', () => {
  it('turns zones into labels at their middle, without limits', () => {
    const [label, track] = zonesToLabels([object('zone', 'z', { x: 100, x2: 300, y: 200, from: 'a', to: 'b' }), object('track', 't')]);
    expect(label).toMatchObject({ kind: 'annotation', x: 170, x2: 170, y: 186, y2: 186, from: null, to: null });
    expect(track.kind).toBe('track');
  });

  it('stacks new objects 120 below the lowest existing one', () => {
    const stacked = stackBelowObjects([object('track', 'a', { y: 100, y2: 300 })], [object('track', 'b', { y: 50, y2: 60 }), object('signal', 's', { y: 80, y2: 80 })]);
    expect(stacked.map((o) => o.y)).toEqual([420, 450]);
  });

  it('stretches x so that joints stand at least 110 apart, values before the first joint unchanged', () => {
    const spread = spreadJointsApart([object('track', 't', { x: 0, x2: 1000 }), object('joint', 'a', { x: 100, x2: 100 }), object('joint', 'b', { x: 150, x2: 150 }), object('signal', 's', { x: 125, x2: 400 }), object('joint', 'c', { x: 400, x2: 400 })]);
    expect(spread.map((o) => [o.x, o.x2])).toEqual([
      [0, 1060],
      [100, 100],
      [210, 210],
      [155, 460],
      [460, 460],
    ]);
    const alone = [object('joint', 'a', { x: 100 }), object('joint', 'b', { x: 120 })];
    expect(spreadJointsApart(alone)).toEqual(alone);
  });
});

describe('spreadGeoLabels', () => {
  it('moves overlapping recognised symbols away from their track until their glyphs are apart', () => {
    const plan = planOf([
      object('track', 't', { y: 300, y2: 300 }),
      object('signal', 'a', { trackId: 't', x: 500, y: 205, symbol: { type: 'signal', side: -1, offsetX: -45 } }),
      object('signal', 'b', { trackId: 't', x: 520, y: 205, symbol: { type: 'signal', side: -1, offsetX: -45 } }),
      object('signal', 'c', { trackId: 't', x: 900, y: 395, symbol: { type: 'signal', side: 1, offsetX: 45 } }),
    ]);
    const spread = spreadGeoLabels(plan);
    expect(byId(spread, 'a').y).toBe(205);
    expect(byId(spread, 'b').y).toBe(125);
    expect(byId(spread, 'c').y).toBe(395);
  });

  it('pushes a joint’s label down and a box label up out of a locked object’s label', () => {
    const plan = planOf(
      [
        object('signal', 'fixed', { x: 500, y: 300 }),
        object('signal', 'box', { x: 520, y: 310, dx: 40, dy: 40 }),
        object('joint', 'j', { x: 500, y: 240, pk: '1+000', pkMetres: 1000 }),
        object('annotation', 'note', { x: 480, y: 262 }),
      ],
      { locked: ['signal'] },
    );
    const spread = spreadGeoLabels(plan);
    expect(byId(spread, 'box')).toMatchObject({ dx: 40, dy: 40 });
    expect(byId(spread, 'j').dy).toBeGreaterThan(0);
    expect(byId(spread, 'note')).toMatchObject({ dx: 0 });
    expect(byId(spread, 'note').dy).toBeLessThan(0);
  });
});
