// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import type { CatalogueItem, ProcedureDocument } from '../api/procedures';
import {
  browserView,
  collectionOf,
  displayTitle,
  forgetDeskMemory,
  lastSync,
  paletteCandidates,
  readingKey,
  readReadingMemory,
  rememberCatalogue,
  rememberedCatalogue,
  rememberReading,
  resultLine,
  syncNeeded,
  updatedSinceRead,
} from './deskModel';

const doc = (reference: string, extra: Partial<ProcedureDocument> = {}): ProcedureDocument => ({
  procedureId: `p-${reference}`,
  reference,
  title: `Procédure ${reference}`,
  version: 'A',
  family: 'Signaux',
  ...extra,
});
const item = (reference: string, extra: Partial<ProcedureDocument> = {}, state = 'published'): CatalogueItem => ({
  id: `r-${reference}`,
  sha256: 'a'.repeat(64),
  state,
  available: false,
  pinned: false,
  document: doc(reference, extra),
});

describe('collections and titles', () => {
  it.each([
    ['INS-401', 'kl'],
    ['ins-4.2', 'kl'],
    ['INS-313', 'vt'],
    ['MO 4', 'vt'],
  ])('%s belongs to %s', (reference, collection) => {
    expect(collectionOf(doc(reference))).toBe(collection);
  });

  it.each([
    ['Vérifications techniques – Signaux', 'Signaux'],
    ['CONTRÔLES - Câbles', 'Câbles'],
    ['Contrôles du relais', 'Contrôles du relais'],
  ])('"%s" is shown as "%s"', (title, shown) => {
    expect(displayTitle(doc('X', { title }))).toBe(shown);
  });
});

describe('the catalogue browser', () => {
  const items = [
    item('INS-313-10', { family: 'Circuits de voie' }),
    item('INS-313-9', { family: 'Circuits de voie', sections: [{ id: 's', title: 'T', blocks: [{ id: 'b', kind: 'check', text: 'Poser le shunt' }] }] }),
    item('INS-317', { family: ' ' }),
    item('INS-402', { family: 'Câbles' }),
  ];

  it('sorts by reference with numbers by value and groups by family, "Autres" for a blank one', () => {
    const view = browserView(items, 'vt', undefined, '');
    expect(view.groups.map((group) => [group.family, group.items.map((entry) => entry.document.reference)])).toEqual([
      ['Autres', ['INS-317']],
      ['Circuits de voie', ['INS-313-9', 'INS-313-10']],
    ]);
    expect(view.tiles.map((tile) => tile.count)).toEqual([3, 1]);
    expect(resultLine(view, 'vt')).toBeUndefined();
  });

  it('keeps a chosen family only while it is one of the collection’s', () => {
    expect(browserView(items, 'vt', 'Circuits de voie', '').shownCount).toBe(2);
    const elsewhere = browserView(items, 'kl', 'Circuits de voie', '');
    expect(elsewhere.family).toBeUndefined();
    expect(elsewhere.shownCount).toBe(1);
    expect(elsewhere.families).toHaveLength(1);
  });

  it.each([
    ['shunt', 'vt', '1 résultat dans vérifications techniques — 1 au total'],
    ['INS', 'vt', '3 résultats dans vérifications techniques — 4 au total'],
    ['câble', 'vt', 'Aucun résultat ici : les tuiles indiquent où se trouvent les 1 résultats.'],
    ['  rien  ', 'vt', 'Aucun mode opératoire ne correspond à cette recherche.'],
  ] as const)('searching "%s" in %s says "%s"', (search, collection, line) => {
    expect(resultLine(browserView(items, collection, undefined, search), collection)).toBe(line);
  });

  it('names the selected family in the result line and counts matches per tile', () => {
    const view = browserView(items, 'vt', 'Circuits de voie', 'ins');
    expect(resultLine(view, 'vt')).toBe('2 résultats dans vérifications techniques · Circuits de voie — 4 au total');
    expect(view.tiles.map((tile) => [tile.matches, tile.count])).toEqual([
      [3, 3],
      [1, 1],
    ]);
  });

  it('says an empty collection has nothing published', () => {
    expect(resultLine(browserView([item('INS-313')], 'kl', undefined, ''), 'kl')).toBe('Aucun mode opératoire publié dans cette collection pour le moment.');
  });
});

describe('the quick-open palette', () => {
  const items = [item('INS-1313', { title: 'Contrôle INS-313 voisin' }), item('INS-313-2'), item('INS-313'), item('KVB-1', { title: 'Essais KVB' })];

  it.each([
    ['INS 313', ['INS-313', 'INS-313-2', 'INS-1313']],
    ['ins313', ['INS-313', 'INS-313-2', 'INS-1313']],
    ['kvb', ['KVB-1']],
    ['', ['INS-313', 'INS-313-2', 'INS-1313', 'KVB-1']],
  ])('"%s" lists %j', (text, references) => {
    expect(paletteCandidates(items, text).map((entry) => entry.document.reference)).toEqual(references);
  });

  it('lists at most eight candidates', () => {
    const many = Array.from({ length: 12 }, (_, k) => item(`INS-${k}`));
    expect(paletteCandidates(many, '')).toHaveLength(8);
  });
});

describe('what the desk remembers', () => {
  beforeEach(() => {
    forgetDeskMemory();
    localStorage.clear();
  });

  it('never hands one user’s remembered catalogue to another', () => {
    rememberCatalogue('u1', { checkedAt: '2026-01-01T00:00:00Z', items: [item('INS-1')] }, 1000);
    expect(rememberedCatalogue('u1').items).toHaveLength(1);
    expect(rememberedCatalogue('u2').items).toEqual([]);
    expect(lastSync('u2')).toBe(0);
    rememberCatalogue('u1', { checkedAt: null, items: [] });
    expect(lastSync('u1')).toBe(1000);
  });

  it.each([
    ['a recent synchronisation and no entry', undefined, 60_000, false],
    ['a recent synchronisation holding the entry', 'r-INS-1', 60_000, false],
    ['an entry the catalogue lacks', 'r-INS-9', 60_000, true],
    ['a synchronisation 15 minutes old', undefined, 900_000, true],
  ])('with %s the page synchronises: %s', (_, entry, age, expected) => {
    const now = 10_000_000;
    expect(syncNeeded({ checkedAt: null, items: [item('INS-1')] }, entry, now - age, now)).toBe(expected);
  });

  it('synchronises when this user never did', () => {
    expect(syncNeeded({ checkedAt: null, items: [] }, undefined, 0, 100)).toBe(true);
  });

  it('keeps the version last read per user and marks another version as updated', () => {
    rememberReading('u1', doc('INS-1', { version: 'A' }));
    expect(localStorage.getItem(readingKey('u1'))).toBe('{"p-INS-1":"A"}');
    const memory = readReadingMemory('u1');
    expect(updatedSinceRead(memory, doc('INS-1', { version: 'B' }))).toBe(true);
    expect(updatedSinceRead(memory, doc('INS-1', { version: 'A' }))).toBe(false);
    expect(updatedSinceRead(memory, doc('INS-2'))).toBe(false);
    expect(readReadingMemory('u2')).toEqual({});
  });

  it.each(['not json', '[1]', '"text"'])('reads unreadable storage %j as empty', (stored) => {
    localStorage.setItem(readingKey('u1'), stored);
    expect(readReadingMemory('u1')).toEqual({});
  });
});
