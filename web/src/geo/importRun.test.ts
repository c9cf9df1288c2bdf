import type { ProjectRecord } from '../api/projects';
import type { AnalysisCategory } from './catalogue';
import { GeoAnalysisInterruptedError } from './helpers';
import {
  analysisWork,
  documentTitle,
  INPUT_SECTIONS,
  offeredInputDocuments,
  runAnalysis,
  runStatus,
  searchedFamilies,
  type AnalysePlanPages,
  type ManagementItem,
  type RunContext,
} from './importRun';
import { newGeoObject, newGeoPlan, type GeoPlan } from './model';
import type { Inspection } from './planSources';

const inspection = (id: string, pages = 3): Inspection => ({
  source: { id, name: `${id}.pdf`, kind: 'pdf', size: 10, hash: id.padEnd(64, '0') },
  pages: Array.from({ length: pages }, (_, index) => ({ number: index + 1, width: 100, height: 100, rotation: 0, text: 0, hint: '' })),
  ocrPages: [],
});

describe('the input documents offered', () => {
  const centres = JSON.stringify([
    { id: 'c1', n: 'Centre Nord' },
    { id: 'c2', n: 'Centre Sud' },
  ]);
  const records = [
    { id: 'site-a', kind: 'installation', fields: { name: 'PRS Massy', centres } },
    { id: 'site-b', kind: 'installation', fields: { name: 'PRS Juvisy' } },
  ] as unknown as ProjectRecord[];
  const version = (name: string, kind = 'pdf', more: object = {}) => ({ id: `v-${name}`, name, kind, indice: 'B', date: '2026-03-07', hash: 'h'.repeat(64), ...more });
  const item = (id: string, section: string, group: string | null, more: Partial<ManagementItem['document']> = {}): ManagementItem => ({
    id,
    document: { section, group, centre: null, title: `PT — Plan ${id}`, archived: false, versions: [version('old.pdf'), version(`${id}.pdf`)], ...more },
  });

  it('groups by site with the situation’s site first, sections in order, and leaves out archived, empty and other centres’ documents', () => {
    const plan: GeoPlan = { ...newGeoPlan('p1', 'A'), siteId: 'site-a', centre: 'Centre Nord' };
    const groups = offeredInputDocuments(
      [
        item('juvisy', '200.PT', 'site-b', { centre: 'Centre Sud' }),
        item('dex', '200.DEX', 'site-a'),
        item('pt', '200.PT', 'site-a'),
        item('sud', '200.PT', 'site-a', { centre: 'Centre Sud' }),
        item('nord', '200.PVI', 'site-a', { centre: 'Centre Nord' }),
        item('archived', '200.PT', 'site-a', { archived: true }),
        item('empty', '200.PT', 'site-a', { versions: [] }),
        item('other', '300.X', 'site-a'),
        item('lost', '200.PT', 'site-z'),
        item('none', '200.DEX', null),
      ],
      plan,
      records,
    );
    expect(groups.map((group) => [group.name, group.count, group.own])).toEqual([
      ['PRS Massy', '3 documents', true],
      ['PRS Juvisy', '1 document', false],
      ['Poste', '1 document', false],
      ['Sans poste', '1 document', false],
    ]);
    expect(groups[0].documents.map((document) => document.id)).toEqual(['pt', 'dex', 'nord']);
    const [first] = groups[0].documents;
    expect([first.title, first.versionLine, first.reading, first.refusal]).toEqual(['Plan pt', 'pt.pdf · Indice B · 07/03/2026', 'Pas encore lu par l’OCR', null]);
  });

  it.each([
    [{ extract: { collection: { pages: [1, 2], zones: [{}] } } }, 'Lu par l’OCR · 2 page(s) avec zones'],
    [{ extract: { collection: { pages: [1], zones: [] } } }, 'Lu par l’OCR · 1 page(s), sans zones'],
    [{ textHash: 'abc' }, 'Texte lu par l’OCR, sans zones'],
  ])('says the reading state of %j', (more, text) => {
    const [group] = offeredInputDocuments([item('x', '200.PT', null, { versions: [version('x.pdf', 'pdf', more)] })], newGeoPlan('p1', 'A'), records);
    expect(group.documents[0].reading).toBe(text);
  });

  it('refuses a version that cannot be analysed, and cleans titles', () => {
    const [group] = offeredInputDocuments([item('x', '200.PT', null, { versions: [version('x.xlsx', 'xlsx')] })], newGeoPlan('p1', 'A'), records);
    expect(group.documents[0].refusal).toBe('Format non analysable (PDF ou image attendu)');
    expect(documentTitle('PT - ', INPUT_SECTIONS[0])).toBe('Plan technique');
    expect(documentTitle('PVI – Implantation', INPUT_SECTIONS[2])).toBe('Implantation');
    expect(documentTitle('Plan de voies - Massy', INPUT_SECTIONS[0])).toBe('Plan de voies - Massy');
  });
});

describe('the checks before an analysis', () => {
  const zones = new Set<AnalysisCategory>(['zone']);
  it.each([
    ['no page chosen', ' ', {}, zones, 'Sélectionnez au moins une page ou une feuille à analyser.'],
    ['a page list that cannot be read', '1;2', {}, zones, 'Pages : utilisez 1, 3-5.'],
    ['a page beyond the document', '4', {}, zones, 'Sélectionnez au maximum 30 pages existantes.'],
    ['a zone outside the page', '1', { 1: [[0, 0, 2, 1]] }, zones, 'Zone invalide : tracez un rectangle à l’intérieur de la page.'],
    ['no family ticked', '1', {}, new Set<AnalysisCategory>(), 'Sélectionnez au moins une catégorie d’objets à rechercher.'],
  ])('refuses %s', (_, pages, regions, families, message) => {
    expect(() => analysisWork([{ inspection: inspection('a'), pages, zones: regions as never }], families)).toThrow(message);
  });

  it('reads the chosen pages, gives whole pages without zones, and searches joints with zone names', () => {
    const [work, ...rest] = analysisWork([{ inspection: inspection('a'), pages: '1, 2-3', zones: { 2: [[0.1, 0.1, 0.5, 0.5]] } }, { inspection: inspection('b'), pages: '', zones: {} }], zones);
    expect(rest).toEqual([]);
    expect(work.pages).toEqual([1, 2, 3]);
    expect(work.zones).toEqual({ 1: [[0, 0, 1, 1]], 2: [[0.1, 0.1, 0.5, 0.5]], 3: [[0, 0, 1, 1]] });
    expect([...searchedFamilies(new Set(['zone']))].sort()).toEqual(['joint', 'zone']);
  });
});

describe('the analysis run', () => {
  const proof = (sourceId: string) => [{ sourceId, page: 1, raw: 'x' }];
  const found = (sourceId: string) => [
    newGeoObject('track', 'V1', { evidence: proof(sourceId), y: 100, y2: 100 }),
    newGeoObject('bsp', `BSP ${sourceId}`, { evidence: proof(sourceId) }),
    newGeoObject('zone', `Z ${sourceId}`, { evidence: proof(sourceId), x: 100, x2: 300, y: 100, y2: 100 }),
  ];

  function context(analyse: AnalysePlanPages, families: AnalysisCategory[] = ['zone', 'joint', 'bsp']) {
    const saved: GeoPlan[] = [];
    const controller = new AbortController();
    let revision = 0;
    const run: RunContext = {
      projectId: 'p1',
      plan: { ...newGeoPlan('p1', 'A'), warnings: ['déjà là'] },
      axis: 'Axe 1',
      families: new Set(families),
      signal: controller.signal,
      analyse,
      save: async (plan) => {
        const stored = { ...structuredClone(plan), revision: ++revision };
        saved.push(stored);
        return stored;
      },
      progress: () => undefined,
      alive: () => true,
    };
    return { run, saved, controller };
  }
  const work = () => analysisWork([{ inspection: inspection('a'), pages: '1-2', zones: {} }, { inspection: inspection('b'), pages: '1', zones: {} }], new Set(['zone']));

  it('saves one revision per source with its sources, coverage and warnings, keeping only the ticked families', async () => {
    const { run, saved } = context(
      async (_, opened, pages, axis) => ({
        objects: found(opened.source.id),
        coverage: pages.map((page) => ({ sourceId: opened.source.id, page, region: [0, 0, 1, 1], method: axis, count: 1, milliseconds: 5 })),
        warnings: ['déjà là', `lu ${opened.source.id}`],
      }),
      ['zone', 'joint'],
    );
    const { plan, counts } = await runAnalysis(work(), run);
    expect(saved).toHaveLength(2);
    expect(saved[0].sources.map((source) => source.id)).toEqual(['a']);
    expect(plan.sources.map((source) => source.id)).toEqual(['a', 'b']);
    expect(plan.coverage).toHaveLength(3);
    expect(plan.warnings).toEqual(['déjà là', 'lu a', 'lu b']);
    // The BSP is not ticked; each zone became its name.
    expect(plan.objects.some((object) => object.kind === 'bsp')).toBe(false);
    expect(plan.objects.filter((object) => object.kind === 'annotation').map((object) => object.label)).toEqual(['Z a', 'Z b']);
    expect([counts.documents, counts.pages, counts.proposals, counts.added]).toEqual([2, 3, 4, plan.objects.length]);
    expect(runStatus(counts)).toMatch(/^3 page\(s\)\/feuille\(s\) analysée\(s\) · 4 proposition\(s\) reconnue\(s\) · \d+ nouvel\(aux\) objet\(s\) enregistré\(s\)\. /);
  });

  it('stops at a cancellation during the second source, the first one saved, and says how many were done', async () => {
    let cancel = () => undefined as void;
    const { run, saved, controller } = context(async (_, opened) => {
      if (opened.source.id === 'b') cancel();
      return { objects: found(opened.source.id), coverage: [], warnings: [] };
    });
    cancel = () => controller.abort();
    const failure = await runAnalysis(work(), run).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(GeoAnalysisInterruptedError);
    expect((failure as Error).message).toBe('Analyse annulée. 1 document(s) entièrement analysé(s) et enregistré(s) avant l’arrêt ; les autres restent disponibles pour reprise.');
    expect(saved).toHaveLength(1);
    expect(saved[0].sources.map((source) => source.id)).toEqual(['a']);
  });

  it('reports a failing reading with the documents done before it', async () => {
    const { run } = context(async () => {
      throw new Error('Lecture impossible.');
    });
    await expect(runAnalysis(work(), run)).rejects.toThrow(/ 0 document\(s\) entièrement analysé\(s\)/);
  });

  it('recognising nothing adds no object and still says the counts', async () => {
    const { run } = context(async () => ({ objects: [], coverage: [], warnings: [] }));
    const { plan, counts } = await runAnalysis(work(), run);
    expect(plan.objects).toEqual([]);
    expect(runStatus(counts)).toBe(
      '3 page(s)/feuille(s) analysée(s) · 0 proposition(s) reconnue(s) · 0 nouvel(aux) objet(s) enregistré(s). Aucun objet reconnu dans cette sélection.',
    );
  });
});
