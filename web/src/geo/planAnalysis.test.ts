import { beforeEach, describe, expect, it, vi } from 'vitest';
import { newGeoObject } from './model';
import { cropCacheKey, markReusedDocumentaryText, readDrawnWords, tileCacheKey } from './planAnalysis';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../api/transport', () => ({ invoke }));

const source = { id: 's1', name: 'plan.pdf', kind: 'pdf', size: 1, hash: 'abc' };

beforeEach(() => invoke.mockReset());

describe('cache keys', () => {
  it.each([
    [tileCacheKey(source, 2, undefined, [0, 0, 680, 680], 2.5, false), '["geo-5","abc",2,"",[0,0,680,680],2.5]'],
    [tileCacheKey(source, 1, 'xl/media/image1.png', [0, 0, 10, 10], 1.5, true), '["geo-5-geometrie","abc",1,"xl/media/image1.png",[0,0,10,10],1.5]'],
    [cropCacheKey(source, 3, [1, 2, 3, 4], '11', false), '["geo-crop-3","abc",3,[1,2,3,4],"11",false]'],
    [cropCacheKey(source, 3, [1, 2, 3, 4], '8', true, 6), '["geo-crop-4","abc",3,[1,2,3,4],"8",true,6]'],
    [cropCacheKey(source, 3, [1, 2, 3, 4], '7', true), '["geo-crop-4","abc",3,[1,2,3,4],"7",true,null]'],
  ])('writes %s', (key, expected) => {
    expect(key).toBe(expected);
  });
});

describe('readDrawnWords', () => {
  it('asks the on-device reading with the source digest and keeps the well-formed words', async () => {
    invoke.mockResolvedValue({ engine: 'vision', words: [{ text: '123', box: [10, 20, 5, 30] }, { text: 'x', box: [0, 0, Number.NaN, 1] }, { box: [0, 0, 1, 1] }] });
    const progress = vi.fn();
    expect(await readDrawnWords('p1', source, 4, progress)).toEqual([{ text: '123', box: [5, 20, 10, 30] }]);
    expect(invoke).toHaveBeenCalledWith('geo_local_ocr', { projectId: 'p1', id: 's1', expectedSha: 'abc', page: 4 });
    expect(progress).toHaveBeenCalledWith('plan.pdf · page 4 · lecture du texte par l’OCR du poste', 0, 1);
  });

  it.each([
    ['no reply', null],
    ['words that are not a list', { words: 'x' }],
  ])('answers null on %s', async (_case, answer) => {
    invoke.mockResolvedValue(answer);
    expect(await readDrawnWords('p1', source, 1)).toBeNull();
  });
});

describe('markReusedDocumentaryText', () => {
  const reused = { sourceId: 's1', page: 2, box: [10.4, 20.6, 30, 40.5], raw: 'V1', method: 'ocr', confidence: null, pipeline: 'geo-5/ocr-donnees-entree' };

  it('names the reused word, its document and its zone, and leaves other objects alone', () => {
    const objects = [newGeoObject('track', 'V1', { decision: 'accepted', evidence: [{ ...reused, pipeline: 'geo-5' }, reused] }), newGeoObject('zone', 'z1', { evidence: [{ ...reused, pipeline: 'geo-5' }] })];
    const [marked, other] = markReusedDocumentaryText(objects, { title: 'Plan de voies', indice: 'B' });
    expect(marked.decision).toBe('pending');
    expect(marked.warnings).toEqual(['À vérifier : « V1 » repris de l’OCR des Données d’entrée (Plan de voies indice B, page 2, zone 10, 21, 30, 41).']);
    expect(other).toBe(objects[1]);
  });

  it('leaves the edition out when the document has none', () => {
    const [marked] = markReusedDocumentaryText([newGeoObject('track', 'V1', { evidence: [reused] })], { title: 'Plan', indice: null });
    expect(marked.warnings[0]).toContain('(Plan, page 2,');
  });
});
