import { describe, expect, it } from 'vitest';
import { applyPendingEdits, checkGeoPlanBeforeSave, geoCopyName, geoPlansEqual, hasPendingEdits, listedGeoPlans, newGeoPlanName, noPendingEdits, type PendingEdits } from './planChecks';
import { byId, object, planOf } from './testPlans';
import type { GeoObject } from './model';

const track = object('track', 'V1', { label: 'V1' });
const plan = (objects: GeoObject[] = [track], members = {}) => planOf(objects, { name: ' Plan A ', centre: ' Centre Est ', ...members });
const edits = (objects: PendingEdits['objects'], metadata: PendingEdits['metadata'] = {}): PendingEdits => ({ metadata, objects });

describe('applyPendingEdits', () => {
  it('merges typed members; empty references become null; the object goes back to review', () => {
    const joint = object('joint', 'J', { trackId: 'V1', decision: 'accepted' });
    const applied = applyPendingEdits(plan([track, joint], { siteId: 'site-1' }), edits({ J: { label: 'JIC 2', pk: '12+000', trackId: '', x2: ' 42,5 ' } }, { name: 'Plan B', siteId: '' }));
    expect(byId(applied, 'J')).toMatchObject({ label: 'JIC 2', pk: '12+000', trackId: null, x2: 42.5, decision: 'pending' });
    expect(applied).toMatchObject({ name: 'Plan B', siteId: null, centre: ' Centre Est ' });
    expect(byId(applied, 'V1')).toBe(track);
  });

  it.each([
    [edits({ gone: { label: 'x' } }), 'Un objet modifié n’existe plus dans le plan. Conservez votre saisie avant de recharger.'],
    [edits({ V1: { x2: ' ' } }), 'L’extrémité X doit être renseignée.'],
    [edits({ V1: { y2: '' } }), 'L’extrémité Y doit être renseignée.'],
    [edits({ V1: { x2: 'abc' } }), 'L’extrémité X doit être un nombre compris entre −100 000 et 100 000.'],
    [edits({ V1: { y2: '100001' } }), 'L’extrémité Y doit être un nombre compris entre −100 000 et 100 000.'],
    [edits({ V1: { y2: 'Infinity' } }), 'L’extrémité Y doit être un nombre compris entre −100 000 et 100 000.'],
  ])('refuses %j', (typed, message) => {
    expect(() => applyPendingEdits(plan(), typed)).toThrow(message);
  });

  it('refuses an edit of a locked kind', () => {
    expect(() => applyPendingEdits(plan([track], { locked: ['track'] }), edits({ V1: { label: 'V9' } }))).toThrow('Le calque de « V1 » est verrouillé. Déverrouillez-le avant d’enregistrer sa saisie.');
  });

  it('tells pending edits apart from empty ones', () => {
    expect(hasPendingEdits(noPendingEdits())).toBe(false);
    expect(hasPendingEdits(edits({ V1: {} }))).toBe(false);
    expect(hasPendingEdits(edits({ V1: { label: '' } }))).toBe(true);
    expect(hasPendingEdits(edits({}, { centre: '' }))).toBe(true);
  });
});

describe('checkGeoPlanBeforeSave', () => {
  it('trims the name, centre and labels and writes kilometre points canonically', () => {
    const checked = checkGeoPlanBeforeSave(plan([track, object('joint', 'J', { label: ' J1 ', trackId: 'V1', pk: 'PK 26,5' }), object('joint', 'K', { pk: '' })]));
    expect(checked).toMatchObject({ name: 'Plan A', centre: 'Centre Est' });
    expect(byId(checked, 'J')).toMatchObject({ label: 'J1', pk: '26+500', pkMetres: 26500 });
    expect(byId(checked, 'K')).toMatchObject({ pk: '', pkMetres: null });
  });

  it('lets a joint or a track-side symbol sit on a connection, not another symbol', () => {
    const connection = object('connection', 'A', { from: 'V1', to: 'V1' });
    expect(() => checkGeoPlanBeforeSave(plan([track, connection, object('joint', 'J', { trackId: 'A' }), object('bsp', 'E', { shape: 'epi-k65', trackId: 'A' })]))).not.toThrow();
    expect(() => checkGeoPlanBeforeSave(plan([track, connection, object('signal', 'S', { shape: 'signal', trackId: 'A' })]))).toThrow('La voie de « S » n’est pas une voie du plan.');
  });

  const many = Array.from({ length: 10_001 }, (_, index) => object('annotation', `a${index}`));
  it.each([
    ['a deleted plan', plan([track], { deleted: true }), 'Cette situation a été supprimée et ne peut plus être modifiée.'],
    ['an empty name', plan([track], { name: '   ' }), 'Le nom du plan ne peut pas être vide.'],
    ['a long name', plan([track], { name: 'é'.repeat(101) }), 'Le nom du plan est trop long (200 octets UTF-8 maximum).'],
    ['too many objects', plan(many), 'Un plan est limité à 10 000 objets.'],
    ['a repeated id', plan([track, track]), 'Identité d’objet absente ou dupliquée.'],
    ['a missing id', plan([{ ...track, id: '' }]), 'Identité d’objet absente ou dupliquée.'],
    ['a blank label', plan([{ ...track, label: '  ' }]), 'Le libellé de l’objet ne peut pas être vide.'],
    ['a long label', plan([{ ...track, label: 'x'.repeat(301) }]), 'Le libellé de l’objet est trop long (300 octets UTF-8 maximum).'],
    ['an ambiguous kilometre point', plan([{ ...track, pk: '26+6O7' }]), 'PK invalide ou ambigu pour « V1 ». Exemple : 26+657. Un PK absent doit rester vide.'],
    ['an invalid kilometre point', plan([{ ...track, pk: '26+65' }]), 'PK invalide ou ambigu pour « V1 ». Exemple : 26+657. Un PK absent doit rester vide.'],
    ['a coordinate out of range', plan([{ ...track, dy: -100_001 }]), 'Coordonnée dy invalide pour « V1 ».'],
    ['a coordinate that is not a number', plan([{ ...track, x2: Number.NaN }]), 'Coordonnée x2 invalide pour « V1 ».'],
    ['a lost reference', plan([track, object('zone', 'Z', { from: 'nowhere' })]), 'Rattachement from introuvable pour « Z ».'],
    ['a carrier that is not a track', plan([track, object('annotation', 'N'), object('joint', 'J', { trackId: 'N' })]), 'La voie de « J » n’est pas une voie du plan.'],
    ['an accepted connection with one port', plan([track, object('connection', 'A', { from: 'V1', decision: 'accepted' })]), 'Confirmez les deux ports du raccordement avant de l’accepter.'],
  ])('refuses %s', (_case, tested, message) => {
    expect(() => checkGeoPlanBeforeSave(tested)).toThrow(message);
  });
});

describe('plan names', () => {
  const named = (...names: string[]) => names.map((name) => ({ name }));

  it('numbers a new plan after the names in use, in any case', () => {
    expect(newGeoPlanName(named('Autre'))).toBe('Nouvelle situation géographique');
    expect(newGeoPlanName(named(' NOUVELLE situation GÉOGRAPHIQUE ', 'Nouvelle situation géographique (2)'))).toBe('Nouvelle situation géographique (3)');
  });

  it.each([
    ['Plan A', ['Plan A', 'Plan A — copie'], 'Plan A — copie 2'],
    ['Plan A — copie 2', ['Plan A', 'Plan A — copie', 'Plan A — copie 2'], 'Plan A — copie 3'],
    ['Plan A - Copie 4 – copie', [], 'Plan A — copie'],
    [' — copie', [], 'Situation géographique — copie'],
    ['Ville', ['VILLE — COPIE'], 'Ville — copie 2'],
  ])('copies %s', (name, taken, copy) => {
    expect(geoCopyName(name, named(...taken))).toBe(copy);
  });

  it('cuts a long base to whole characters within 200 bytes', () => {
    const copy = geoCopyName(`${'é'.repeat(95)} x${'é'.repeat(10)}`, []);
    expect(new TextEncoder().encode(copy).length).toBeLessThanOrEqual(200);
    expect(copy).toBe(`${'é'.repeat(95)} — copie`);
  });
});

describe('plans equal and lists', () => {
  it('ignores revision, time, author, member order and an absent shared flag', () => {
    const base = plan();
    const reordered = Object.fromEntries(Object.entries({ ...base, revision: 9, updatedAt: 'later', author: 'Autre', shared: false }).reverse()) as typeof base;
    expect(geoPlansEqual(base, reordered)).toBe(true);
    expect(geoPlansEqual(base, { ...base, shared: true })).toBe(false);
    expect(geoPlansEqual(base, { ...base, objects: [{ ...track, label: 'V2' }] })).toBe(false);
  });

  it('lists plans neither deleted nor, unless asked, archived', () => {
    const plans = [{ id: 'a', deleted: false, archived: false }, { id: 'b', deleted: true, archived: false }, { id: 'c', archived: true }];
    expect(listedGeoPlans(plans, false).map((entry) => entry.id)).toEqual(['a']);
    expect(listedGeoPlans(plans, true).map((entry) => entry.id)).toEqual(['a', 'c']);
  });
});
