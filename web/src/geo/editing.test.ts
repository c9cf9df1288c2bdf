import {
  coverageText,
  evidenceText,
  groupLocked,
  groupShown,
  limitChoices,
  placedObject,
  placedShape,
  pastedCopies,
  pressedPreset,
  reviewText,
  searchObjects,
  steppedTextScale,
  trackChoices,
  withGroupLocked,
  withGroupShown,
} from './editing';
import { removeGeoObjects } from './geometry';
import { newGeoObject, newGeoPlan, type GeoObject, type GeoPlan } from './model';

const plan = (objects: GeoObject[], overrides: Partial<GeoPlan> = {}): GeoPlan => ({ ...newGeoPlan('p1', 'Anne Martin'), objects, ...overrides });
const track = (label: string, y: number, overrides: Partial<GeoObject> = {}) => newGeoObject('track', label, { x: 100, y, x2: 1100, y2: y, ...overrides });

describe('the object list', () => {
  it('keeps the objects whose label holds the typed text, in any case', () => {
    const objects = [newGeoObject('joint', 'JIC 12'), newGeoObject('signal', 'Carré C12'), newGeoObject('track', 'V1')];
    expect(searchObjects(objects, 'c12').map((object) => object.label)).toEqual(['Carré C12']);
    expect(searchObjects(objects, 'JIC').map((object) => object.label)).toEqual(['JIC 12']);
    expect(searchObjects(objects, '')).toHaveLength(3);
  });
});

describe('the display groups', () => {
  it.each([
    ['hiding zones hides joints too', ['track', 'zone', 'joint', 'bsp'], 'zone', false, ['track', 'bsp']],
    ['showing zones shows joints after the others', ['track', 'bsp'], 'zone', true, ['track', 'bsp', 'zone', 'joint']],
    ['track stays first without repeats', ['bsp', 'track', 'signal'], 'signal', true, ['track', 'bsp', 'signal']],
    ['a list without track gets it back', ['bsp'], 'bsp', false, ['track']],
  ])('%s', (_, layers, kind, shown, expected) => {
    expect(withGroupShown(layers, kind, shown)).toEqual(expected);
  });

  it('locks and unlocks zones and joints together, and counts a group locked only when all its kinds are', () => {
    const locked = withGroupLocked(['bsp'], 'zone', true);
    expect(locked).toEqual(['bsp', 'zone', 'joint']);
    expect(groupLocked({ locked }, 'zone')).toBe(true);
    expect(groupLocked({ locked: ['zone'] }, 'zone')).toBe(false);
    expect(withGroupLocked(locked, 'zone', false)).toEqual(['bsp']);
  });

  it('always shows tracks', () => {
    expect(groupShown({ layers: [] }, 'track')).toBe(true);
    expect(groupShown({ layers: ['joint'] }, 'zone')).toBe(true);
  });

  it.each([
    [['track', 'zone', 'joint', 'centre', 'connection', 'annotation'], 'cdv'],
    [['zone', 'joint', 'centre', 'connection', 'annotation'], 'cdv'],
    [['track', 'bsp', 'centre', 'connection', 'annotation'], 'bspOnly'],
    [['track', 'bsp', 'centre', 'connection'], 'custom'],
  ])('presses the preset of %j: %s', (layers, preset) => {
    expect(pressedPreset(layers)).toBe(preset);
  });
});

describe('the sources and the inspector texts', () => {
  it.each([
    [{ sourceId: 's', page: 3, method: 'texte du PDF', milliseconds: 412 }, 'Page 3 · texte du PDF · 0,4 s'],
    [{ sourceId: 's', sheet: 'Feuil1', method: 'cellules', milliseconds: 1250 }, 'Feuil1 · cellules · 1,3 s'],
    [{ sourceId: 's', page: 1, method: 'OCR', milliseconds: 'x' }, 'Page 1 · OCR · 0,0 s'],
  ])('coverage %j reads %s', (entry, text) => {
    expect(coverageText(entry)).toBe(text);
  });

  it('names a proof by number, place, cell and the first 35 characters of its text', () => {
    expect(evidenceText({ sourceId: 's', page: 2, raw: 'PK 18+733 JIC' }, 0)).toBe('1. Page 2 · PK 18+733 JIC');
    expect(evidenceText({ sourceId: 's', sheet: 'Voies', cell: 'B4', raw: 'x'.repeat(50) }, 2)).toBe(`3. Voies B4 · ${'x'.repeat(35)}`);
  });

  it('says where an object was read and its first warning worth saying', () => {
    const read = newGeoObject('joint', 'J1', {
      evidence: [{ sourceId: 's', page: 4 }],
      warnings: ['À vérifier : lu sur la page 4', 'Saisie manuelle à vérifier.', 'PK à confirmer.'],
    });
    expect(reviewText(read)).toBe('Lu page 4 · PK à confirmer.');
    expect(reviewText({ ...read, evidence: [{ sourceId: 's', sheet: 'F1' }], warnings: [] })).toBe('Lu feuille F1');
    expect(reviewText(newGeoObject('joint', 'J2'))).toBeNull();
  });

  it('steps the text size by 0.1 within 0.7 and 2.5', () => {
    expect(steppedTextScale(undefined, 1)).toBe(1.1);
    expect(steppedTextScale(0.7, -1)).toBe(0.7);
    expect(steppedTextScale(2.5, 1)).toBe(2.5);
    expect(steppedTextScale(0.30000000000000004 + 0.5, 1)).toBe(0.9);
  });

  it('offers tracks, connections on the rail, and never the object itself', () => {
    const v1 = track('V1', 100);
    const connection = newGeoObject('connection', 'Aiguille');
    const other = newGeoObject('connection', '12a');
    const joint = newGeoObject('joint', 'J1', { trackId: v1.id, pk: '18+733' });
    const situation = plan([v1, connection, other, joint]);
    expect(trackChoices(situation, joint, true).map((choice) => choice.text)).toEqual(['Non établie / sans objet', 'V1', 'Aiguille', 'Aiguille 12a']);
    expect(trackChoices(situation, v1, false).map((choice) => choice.text)).toEqual(['Non établie / sans objet']);
    const zone = newGeoObject('zone', 'Z1', { trackId: v1.id });
    expect(limitChoices(plan([v1, joint, zone]), zone, v1.id).map((choice) => choice.text)).toEqual(['À confirmer', 'J1 · 18+733']);
    expect(limitChoices(plan([v1, joint, zone]), zone, '').map((choice) => choice.text)).toEqual(['À confirmer']);
    expect(limitChoices(plan([v1, joint, other]), other, '').map((choice) => choice.text)).toEqual(['À confirmer', 'V1', 'J1 · 18+733']);
  });
});

describe('placing new objects', () => {
  const centre = { x: 600, y: 220 };

  it('puts a first track around the centre and the next 160 below the lowest line', () => {
    const first = placedObject(plan([]), 'track', centre, 'Paris – Lyon');
    expect([first.x, first.y, first.x2, first.y2, first.label, first.axis, first.trackId]).toEqual([0, 220, 1200, 220, 'V1', 'Paris – Lyon', null]);
    expect(first.warnings).toEqual(['Saisie manuelle à vérifier.']);
    const low = track('V2', 300, { x: 50, x2: 900, y2: 320 });
    const next = placedObject(plan([track('V1', 100), low, newGeoObject('connection', 'A', { y: 100, y2: 400 })]), 'track', centre, '');
    expect([next.x, next.y, next.x2, next.y2, next.label]).toEqual([50, 560, 900, 560, 'V3']);
  });

  it('hangs a joint on the nearest prolonged track, at its height', () => {
    const slanted = track('V1', 100, { x: 100, x2: 100, y2: 300 });
    const flat = track('V2', 400);
    const joint = placedObject(plan([slanted, flat]), 'joint', { x: 600, y: 380 }, '');
    expect(joint.trackId).toBe(flat.id);
    expect([joint.x, joint.y]).toEqual([600, 400]);
    const connection = placedObject(plan([flat]), 'connection', centre, '');
    expect([connection.x, connection.y, connection.x2, connection.y2, connection.label, connection.trackId]).toEqual([400, 75, 800, 365, 'Aiguille', null]);
  });

  it.each([
    ['a sign near the track goes 90 above it', 'tivd-fixe', { x: 600, y: 240 }, [600, 110, 600, 110], true],
    ['a sign far from the track stays at the centre', 'tivd-fixe', { x: 600, y: 320 }, [600, 320, 600, 320], true],
    ['an information point goes 20 below the track', 'point-info-fixe', { x: 600, y: 240 }, [600, 220, 600, 220], true],
    ['a line shape runs 160 to the right, placed freely', 'forme-ligne', { x: 600, y: 240 }, [600, 240, 760, 240], false],
    ['a bridge spans the tracks with 120 of margin', 'pont', { x: 600, y: 240 }, [600, 80, 760, 320], false],
  ])('%s', (_, shape, at, expected, onTrack) => {
    const v1 = track('V1', 200);
    const placed = placedShape(plan([v1, track('V2', 200)]), shape, at, '')!;
    expect([placed.x, placed.y, placed.x2, placed.y2]).toEqual(expected);
    expect(placed.trackId !== null).toBe(onTrack);
    expect(placed.shape).toBe(shape);
  });

  it('places nothing for a shape outside the catalogue', () => {
    expect(placedShape(plan([]), 'inconnu', centre, '')).toBeUndefined();
  });
});

describe('copy, paste and deletion', () => {
  const v1 = track('V1', 100);
  const v2 = track('V2', 300);
  const joint = newGeoObject('joint', 'J1', {
    trackId: v1.id,
    x: 500,
    y: 100,
    x2: 500,
    y2: 100,
    pinned: true,
    decision: 'accepted',
    evidence: [{ sourceId: 's', page: 1 }],
    route: [1, 2, 3],
  });
  const zone = newGeoObject('zone', 'Z1', { trackId: v2.id, from: joint.id, to: 'gone' });

  it('shifts each paste by 40 more, drops proofs and pins, and keeps pending copies to check', () => {
    const situation = plan([v1, v2, joint, zone]);
    const offsets = [1, 2, 3].map((counter) => pastedCopies(situation, [joint], counter)[0]).map((copy) => copy.x - joint.x);
    expect(offsets).toEqual([40, 80, 120]);
    const [copy] = pastedCopies(situation, [joint], 2);
    expect(copy.id).not.toBe(joint.id);
    expect([copy.y, copy.x2, copy.y2, copy.route]).toEqual([180, 580, 180, [81, 82, 83]]);
    expect([copy.evidence, copy.decision, copy.pinned, copy.warnings]).toEqual([[], 'pending', undefined, ['Copie à vérifier.']]);
    expect(joint.evidence).toHaveLength(1);
  });

  it('points references to the copied objects, keeps those still present, and clears the others', () => {
    const situation = plan([v1, v2, joint, zone]);
    const [trackCopy, jointCopy, zoneCopy] = pastedCopies(situation, [v1, joint, zone], 1);
    expect(jointCopy.trackId).toBe(trackCopy.id);
    expect(zoneCopy.trackId).toBe(v2.id);
    expect(zoneCopy.from).toBe(jointCopy.id);
    expect(zoneCopy.to).toBeNull();
  });

  it('deleting a track leaves what hung on it unattached; a locked kind is not deleted', () => {
    const situation = plan([v1, v2, joint, zone]);
    const after = removeGeoObjects(situation, [v1.id]);
    expect(after.objects.find((object) => object.id === joint.id)?.trackId).toBeNull();
    const locked = { ...situation, locked: ['track'] };
    expect(removeGeoObjects(locked, [v1.id])).toBe(locked);
  });
});
