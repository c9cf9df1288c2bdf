import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import type { MaintenanceItem } from '../api/maintenance';
import type { Project, ProjectRecord } from '../api/projects';
import { InvokeError, invoke } from '../api/transport';
import type { DocumentView } from '../api/management';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { newSheet } from './catalogue';
import { bspMarks, diagramOf, generateSheets, GenerationError, generationText, loopSheet, loopViews, marksClash, proposedMark, type DiagramLoop } from './executionDiagram';
import { MaintenancePage } from './MaintenancePage';
import { CAMPAIGN_TYPES } from './types';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
vi.mock('../sheets/LiveSheetPreview', () => ({ LiveSheetPreview: () => null }));
const native = vi.mocked(invoke);

const project = { id: 'p1', name: 'Massy', number: 'CH-12', companyId: null, status: 'active', details: { line: 'Ligne du projet' }, revision: 1 } as unknown as Project;
const poste = { id: 'i1', name: 'SEI 13 Massy', track: '', pk: '17+920 km', line: '750000', lineName: 'Paris à Bordeaux', centres: [] };

// One loop as the collection reads it: found on the fronts, agreeing with the diagram, its PK read.
const readLoop = (changes: Record<string, unknown> = {}) => ({
  bsp: 'BSP NF1302',
  km: '18+100',
  cep: { baie: 'Baie 2', panier: 'PEP 3', numero: 2, position: 'E', pip: '1-L2', adresse: ['A12 à C12', 'A6 à C6', 'A4 à C4'], bornes: [8, 7, 6, 5] },
  schema: { concorde: true, bornes: [8, 7, 6, 5], points: ['Z0.R5.8', 'Z0.R5.7', 'Z0.R5.6', 'Z0.R5.5'] },
  nomDouteux: false,
  nomTableau: null,
  ...changes,
});

const dex = (collection: unknown, changes: Partial<DocumentView['document']> = {}, id = 'd1'): DocumentView => ({
  id,
  revision: 2,
  sync: null,
  document: {
    section: '200.DEX',
    title: 'DEX Massy',
    archived: false,
    group: 'i1',
    createdBy: 'u1',
    createdAt: '2026-12-01T08:00:00Z',
    versions: [{ id: 'v1', sourceId: 's', hash: 'h', name: 'DEX-Massy.pdf', kind: 'pdf', size: 10, indice: 'A', date: '', uploadedBy: 'u1', uploadedByName: 'L', uploadedAt: '', extract: { collection } }],
    ...changes,
  },
});
const collection = (releves: unknown[], version = 6) => ({ version, dossier: 'Dossier 42', ligne: '570000', familles: { releves } });

const bspItem = (id: string, mark: string, posteId = 'i1'): MaintenanceItem => ({ id, revision: 1, sheet: { ...newSheet(CAMPAIGN_TYPES.bsp, { id: posteId, name: 'P' }), repere: mark } });

const loopsOf = (releves: unknown[]): DiagramLoop[] => {
  const diagram = diagramOf([dex(collection(releves))], 'i1');
  if (diagram?.kind !== 'read') throw new Error('unread');
  return diagram.loops;
};

describe('the poste’s execution diagram', () => {
  it('takes the first live 200.DEX document of the poste’s group, and a collection of version 6 or more', () => {
    const archived = dex(collection([readLoop()]), { archived: true }, 'old');
    const other = dex(collection([readLoop()]), { group: 'i2' }, 'other');
    const pt = dex(collection([readLoop()]), { section: '200.PT' }, 'pt');
    const read = diagramOf([archived, other, pt, dex(collection([readLoop()]), {}, 'live'), dex(collection([]), {}, 'later')], 'i1');
    expect(read).toMatchObject({ kind: 'read', dossier: 'Dossier 42', ligne: '570000' });
    expect(read?.document.id).toBe('live');
    expect(diagramOf([archived, other], 'i1')).toBeNull();
    expect(diagramOf([dex(collection([readLoop()], 5))], 'i1')).toMatchObject({ kind: 'unread', file: 'DEX-Massy.pdf' });
    expect(diagramOf([dex(null)], 'i1')).toMatchObject({ kind: 'unread' });
  });

  it('reads a loop with missing or malformed members as unread parts', () => {
    const [loop] = loopsOf([{ bsp: 'BSP 7', km: 12, cep: 'x', schema: { points: ['A', 3] } }, 'not a row']);
    expect(loop).toMatchObject({ name: 'BSP 7', km: '12', cep: null, schema: { concorde: false, points: ['A', '3', '', ''] } });
    expect(loopsOf([{ bsp: 'BSP 7' }, 'not a row'])).toHaveLength(1);
  });

  it.each([
    ['BSP NF1302', 'NF1302'],
    ['BSP. . 12', '12'],
    ['bsp 4a', '4a'],
    ['NF 12', 'NF 12'],
  ])('proposes the mark of %j as %j', (name, mark) => expect(proposedMark(name)).toBe(mark));
});

describe('the state of each loop', () => {
  it('is "Déjà créée" when a BSP sheet of the poste has the same mark once normalised, whatever its warnings', () => {
    const marks = bspMarks([bspItem('a', 'nf-13 02'), bspItem('b', 'NF9', 'i2'), { ...bspItem('c', 'NF8'), sheet: { ...bspItem('c', 'NF8').sheet, typeId: 'lampes' } }], 'i1');
    const views = loopViews(loopsOf([readLoop(), readLoop({ bsp: 'BSP NF9', cep: null }), readLoop({ bsp: 'BSP NF8' })]), marks);
    expect(views.map((view) => view.state)).toEqual(['Déjà créée', 'À vérifier', 'Nouvelle']);
  });

  it.each([
    ['no CEP on the fronts (so no agreement)', { cep: null, schema: { concorde: false, bornes: [8, 7, 6, 5], points: [] } }, ['CEP non trouvée sur les façades : localisation, adresse et bornes à saisir', 'points de mesure à contrôler sur le folio (bornes du schéma différentes de la façade ou fil manquant)']],
    ['no diagram reading', { schema: null }, ['schéma non lu : points de mesure à saisir']],
    ['a diagram that disagrees', { schema: { concorde: false, bornes: [8, 7, null, 5], points: ['A'] } }, ['points de mesure à contrôler sur le folio (bornes du schéma différentes de la façade ou fil manquant)']],
    ['no PK', { km: null }, ['PK non lu sur le schéma']],
    ['a doubtful name', { nomDouteux: true, nomTableau: 'BSP NF1320' }, ['nom repris du schéma, différent du tableau des folios (« BSP NF1320 »)']],
  ])('is "À vérifier" with %s', (_, changes, warnings) => {
    const [view] = loopViews(loopsOf([readLoop(changes)]), new Set());
    expect(view).toMatchObject({ state: 'À vérifier', warnings });
  });

  it.each([
    [['NF1', 'NF2'], false],
    [['NF1', ' nf-1'], true],
    [['NF1', '  '], true],
    [[], false],
  ])('chosen marks %j clash: %s', (marks, clash) => expect(marksClash(marks)).toBe(clash));
});

describe('the sheet made from a loop', () => {
  it('fills a PEP loop with the SEI localisation, addresses, terminals and measuring points', () => {
    const [loop] = loopsOf([readLoop()]);
    const sheet = loopSheet(loop, ' NF1302 ', '570000', poste, project);
    expect(sheet).toMatchObject({ typeId: 'bsp', posteId: 'i1', repere: 'NF1302', pk: '18+100', ligne: '570000' });
    expect(sheet.identification).toMatchObject({
      pkPrci: '17+920',
      systeme: 'PEP (SEI, baie BIV)',
      sei: '13',
      biv: '2',
      pep: '3',
      pip: '1-L2',
      cep: '2',
      adresse1: 'A12 à C12',
      adresse2: 'A6 à C6',
      adresse3: 'A4 à C4',
      sgPlusBorne: '8',
      sdMoinsBorne: '5',
      sgPlusRep: '(Z0.R5.8)',
      sdMoinsRep: '(Z0.R5.5)',
    });
  });

  it('fills a PEU loop with the BES and PEU digits and no SEI fields, and falls back to the poste’s line', () => {
    const [loop] = loopsOf([readLoop({ cep: { baie: 'B12', panier: 'PEU 4', numero: 1, position: 'C', pip: 'L1', adresse: ['A12 à C12'], bornes: [4, 3, 2, 1] } })]);
    const sheet = loopSheet(loop, 'NF1', '', poste, project);
    expect(sheet.ligne).toBe('Paris à Bordeaux');
    expect(sheet.identification).toMatchObject({ systeme: 'PEU (TVM 430, baie BES)', bes: '12', peu: '4', cep: '1', adresse1: 'A12 à C12', sgPlusBorne: '4' });
    expect(sheet.identification).not.toHaveProperty('sei');
    expect(sheet.identification).not.toHaveProperty('pip');
    expect(sheet.identification).not.toHaveProperty('adresse2');
  });

  it('takes the terminals from the diagram only when the CEP is missing and all four were read', () => {
    const [whole, partial] = loopsOf([readLoop({ cep: null, schema: { concorde: false, bornes: [12, 11, 10, 9], points: [] } }), readLoop({ cep: null, schema: { concorde: false, bornes: [12, null, 10, 9], points: ['P1'] } })]);
    expect(loopSheet(whole, 'A', '', poste, project).identification).toMatchObject({ sgPlusBorne: '12', sgMoinsBorne: '11', sdPlusBorne: '10', sdMoinsBorne: '9' });
    const fromPartial = loopSheet(partial, 'B', '', poste, project).identification ?? {};
    expect(fromPartial).not.toHaveProperty('sgPlusBorne');
    expect(fromPartial).not.toHaveProperty('systeme');
    expect(fromPartial).toMatchObject({ sgPlusRep: '(P1)' });
  });
});

describe('the generation', () => {
  const sheet = (mark: string): MaintenanceSheet => ({ ...newSheet(CAMPAIGN_TYPES.bsp, { id: 'i1', name: 'P' }), repere: mark });

  it('saves new marks once, skipping empty ones, marks on the poste and marks made earlier in the run', async () => {
    const saved: string[] = [];
    const result = await generateSheets([sheet('NF1'), sheet(' '), sheet('nf 1'), sheet('NF2'), sheet('NF-3')], new Set(['NF3']), async (s) => {
      saved.push(s.repere ?? '');
    });
    expect(saved).toEqual(['NF1', 'NF2']);
    expect(result).toEqual({ created: 2, skipped: 3 });
  });

  it('stops at a failure and tells how many were created before it', async () => {
    let calls = 0;
    const failure = await generateSheets([sheet('A'), sheet('B'), sheet('C')], new Set(), async () => {
      calls += 1;
      if (calls === 2) throw new InvokeError('Le poste a été supprimé.', 'NotFound');
    }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(GenerationError);
    expect((failure as GenerationError).created).toBe(1);
    expect(calls).toBe(2);
  });

  it.each([
    [1, 0, '1 fiche BSP générée depuis le schéma d’exécution. Relevés, messages et filtres restent à saisir.'],
    [3, 2, '3 fiches BSP générées depuis le schéma d’exécution · 2 à vérifier (repères ou localisation). Relevés, messages et filtres restent à saisir.'],
  ])('reports %i created, %i to check', (created, toCheck, expected) => expect(generationText(created, toCheck)).toBe(expected));
});

describe('the execution diagram section of the list', () => {
  const user: User = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role: 'admin', libraryRights: null };
  const records: ProjectRecord[] = [{ id: 'i1', projectId: 'p1', kind: 'installation', parentId: null, equipmentId: null, revision: 1, fields: { name: 'SEI 13 Massy', pk: '17+920' } }];

  function serve(documents: DocumentView[], items: MaintenanceItem[], saved: MaintenanceSheet[] = []) {
    native.mockImplementation(async (command, args = {}) => {
      if (command === 'maintenance_list') return { items: [...items], settings: { logoHash: null }, me: 'u1', role: 'admin', canEdit: true };
      if (command === 'list_project_records') return records;
      if (command === 'management_list') return { items: documents, me: 'u1', role: 'admin', canManage: true, ocr: false };
      if (command === 'maintenance_save') {
        const { id, expectedRevision, sheet } = args as { id: string | null; expectedRevision: number; sheet: MaintenanceSheet };
        expect([id, expectedRevision]).toEqual([null, 0]);
        saved.push(sheet);
        items.push({ id: `n${saved.length}`, revision: 1, sheet });
        return items.at(-1);
      }
      throw new InvokeError(`unexpected ${command}`, 'Validation');
    });
  }

  it('generates the chosen loops, blocks two equal marks, and then shows nothing left to create', async () => {
    const saved: MaintenanceSheet[] = [];
    serve([dex(collection([readLoop(), readLoop({ bsp: 'BSP NF1303', km: null }), readLoop({ bsp: 'BSP NF1304' })]))], [bspItem('a', 'NF1304')], saved);
    render(<MaintenancePage user={user} project={project} companies={[]} onBack={() => undefined} />);
    const section = await screen.findByRole('region', { name: 'Schéma d’exécution' });
    await within(section).findByText('3 BSP repérées · 2 fiches à créer');
    within(section).getByText('Schéma d’exécution lu · Dossier 42');
    fireEvent.click(within(section).getByRole('button', { name: 'Générer les fiches' }));
    const dialog = screen.getByRole('dialog', { name: 'Générer depuis le schéma d’exécution' });
    within(dialog).getByText('3 repérées · 2 sélectionnées');
    expect((within(dialog).getByLabelText('Créer la fiche BSP NF1304') as HTMLInputElement).disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText('Repère de BSP NF1303'), { target: { value: 'nf-1302' } });
    const generate = within(dialog).getByRole('button', { name: 'Générer 2 fiches' }) as HTMLButtonElement;
    expect(generate.disabled).toBe(true);
    expect(generate.title).toBe('Deux fiches choisies ont le même repère : corrigez-en un.');
    fireEvent.change(within(dialog).getByLabelText('Repère de BSP NF1303'), { target: { value: 'NF1303' } });
    fireEvent.click(generate);
    await screen.findByText('2 fiches BSP générées depuis le schéma d’exécution · 1 à vérifier (repères ou localisation). Relevés, messages et filtres restent à saisir.');
    expect(saved.map((s) => [s.repere, s.pk])).toEqual([
      ['NF1302', '18+100'],
      ['NF1303', ''],
    ]);
    await waitFor(() => within(screen.getByRole('region', { name: 'Schéma d’exécution' })).getByText('3 BSP repérées · toutes leurs fiches existent'));
    expect(screen.getByRole('button', { name: 'Voir le relevé' })).toBeTruthy();
  });

  it('points to the input data when the diagram was not fully read', async () => {
    const back = vi.fn();
    serve([dex(collection([readLoop()], 3))], []);
    render(<MaintenancePage user={user} project={project} companies={[]} onBack={back} />);
    await screen.findByText('Le DEX de SEI 13 Massy (DEX-Massy.pdf) peut préremplir ses fiches : lancez sa lecture complète dans Données d’entrée.');
    fireEvent.click(screen.getByRole('button', { name: 'Ouvrir' }));
    expect(back).toHaveBeenCalled();
  });
});
