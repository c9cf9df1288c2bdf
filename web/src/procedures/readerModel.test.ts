import { describe, expect, it } from 'vitest';
import type { Block, ProcedureDocument, Section } from '../api/procedures';
import {
  blockShape,
  figureIndex,
  figureKey,
  filteredSections,
  headingTargets,
  isCheckSheet,
  isFurniture,
  isReadingHeading,
  linkTarget,
  needsSource,
  numberedHeading,
  outline,
  rowLink,
  tableGrid,
  textPieces,
} from './readerModel';

const block = (id: string, text: string, extra: Partial<Block> = {}): Block => ({ id, kind: 'rich_text', text, ...extra });
const image = (sha: string) => ({ sha256: sha, mime: 'image/png' });
const documentOf = (sections: Section[], extra: Partial<ProcedureDocument> = {}): ProcedureDocument => ({
  procedureId: 'p',
  reference: 'INS-1',
  title: 'T',
  version: 'A',
  sections,
  ...extra,
});

describe('numbered paragraph headings', () => {
  it.each([
    ['12. Préparer le chantier', { index: '12', title: 'Préparer le chantier', keys: ['12'], control: false }],
    ['B à E – Contrôles des bornes', { index: 'B–E', title: 'Contrôles des bornes', keys: ['B', 'C', 'D', 'E'], control: true }],
    ['K1 - Relais', { index: 'K1', title: 'Relais', keys: ['K1'], control: true }],
    ['A – Bornes et B – Câbles', { index: 'A', title: 'Bornes et B – Câbles', keys: ['A', 'B'], control: true }],
  ])('"%s"', (text, heading) => {
    expect(numberedHeading(text)).toEqual(heading);
  });

  it.each(['Préparer le chantier', 'ABC – Trois lettres', '12 sans point'])('"%s" is no numbered heading', (text) => {
    expect(numberedHeading(text)).toBeUndefined();
  });

  it('answers check-sheet rows through the keys of headings of level 2 or more, the first block per key', () => {
    const doc = documentOf([
      {
        id: 's',
        title: 'S',
        blocks: [
          block('h1', 'B à D – Bornes', { format: { level: 3 } }),
          block('h0', 'C – Ignoré', { format: { level: 1 } }),
          block('h2', 'C – Second', { format: { level: 2 } }),
        ],
      },
    ]);
    const targets = headingTargets(doc);
    expect(rowLink(['C', 'x'], targets)).toBe('h1');
    expect(rowLink([' D ', 'x'], targets)).toBe('h1');
    expect(rowLink(['A', 'x'], targets)).toBeUndefined();
    expect(rowLink(['c', 'x'], targets)).toBeUndefined();
  });

  it('styles a table as a check sheet from a header among its first four rows', () => {
    expect(isCheckSheet(block('t', '', { rows: [[''], [''], [''], [' CONTRÔLES ']] }))).toBe(true);
    expect(isCheckSheet(block('t', '', { rows: [[''], [''], [''], [''], ['VÉRIFICATIONS']] }))).toBe(false);
  });
});

describe('figures', () => {
  it.each([
    ['**Figure 12 b** – Pince', '12b'],
    ['  figure 3A: schéma', '3a'],
    ['Figure 7', '7'],
    ['Figures 7', undefined],
    ['Figure 12bis', undefined],
    ['La figure 2', undefined],
  ])('"%s" has the key %s', (caption, key) => {
    expect(figureKey(caption)).toBe(key);
  });

  it('indexes image blocks, captions standing alone, captioned cells and the first entry per key', () => {
    const doc = documentOf([
      {
        id: 's',
        title: 'S',
        blocks: [
          block('pic', 'Figure 1 – Vue', { kind: 'image', image: image('1') }),
          block('alone-image', '', { kind: 'image', image: image('2') }),
          block('caption', 'Figure 2 – Seule'),
          block('orphan', 'Figure 3 – Sans image'),
          block('grid', 'Figure 4 – Planche', {
            rows: [['', ''], ['Figure 5 – Cellule', '']],
            tableRich: [
              { row: 0, column: 0, image: image('5') },
              { row: 1, column: 0, rich: [[{ text: 'Figure 5 – Cellule' }]] },
              { row: 0, column: 1, image: image('4') },
            ],
          }),
          block('again', 'Figure 1 – Doublon', { kind: 'image', image: image('9') }),
        ],
      },
    ]);
    const index = figureIndex(doc);
    expect(index.get('1')).toEqual({ blockId: 'pic', caption: 'Figure 1 – Vue', images: [image('1')] });
    expect(index.get('2')?.blockId).toBe('alone-image');
    expect(index.get('2')?.images).toEqual([image('2')]);
    expect(index.get('3')).toEqual({ blockId: 'orphan', caption: 'Figure 3 – Sans image', images: [] });
    expect(index.get('5')).toEqual({ blockId: 'grid', caption: 'Figure 5 – Cellule', images: [image('5')] });
    expect(index.get('4')?.images).toEqual([image('5'), image('4')]);
  });
});

describe('headings, furniture and the outline', () => {
  it.each<[string, Block, boolean]>([
    ['a level', block('b', 'Titre', { format: { level: 1 } }), true],
    ['one bold line', block('b', 'Mise en service', { rich: [[{ text: 'Mise en service', bold: true }, { text: ' ' }]] }), true],
    ['a bold sentence', block('b', 'Fin.', { rich: [[{ text: 'Fin.', bold: true }]] }), false],
    ['a plain line', block('b', 'Texte', { rich: [[{ text: 'Texte' }]] }), false],
    ['a table', block('b', 'Titre', { format: { level: 1 }, rows: [['x']] }), false],
    ['furniture', block('b', 'En-tête', { format: { level: 1 }, layout: { topPt: 40 } }), false],
  ])('%s', (_, candidate, heading) => {
    expect(isReadingHeading(candidate)).toBe(heading);
  });

  it.each<[string, Block, boolean]>([
    ['an image behind the text', block('b', '', { image: { behindText: true } }), true],
    ['a footer by its layout', block('b', '', { layout: { topPt: 806 } }), true],
    ['a header by the image position', block('b', '', { image: { pagePosition: [10, 94] } }), true],
    ['the page body', block('b', '', { layout: { topPt: 400 } }), false],
  ])('%s is furniture: %s', (_, candidate, furniture) => {
    expect(isFurniture(candidate)).toBe(furniture);
  });

  it('lists the headings, else the section, leaving "Suite" out and naming source pages', () => {
    const doc = documentOf([
      { id: 'a', title: 'Préparation', blocks: [block('h', 'Outillage', { format: { level: 2 } }), block('t', 'Texte')] },
      { id: 'b', title: 'Page 4', blocks: [block('t2', 'Texte')] },
      { id: 'c', title: 'Suite', blocks: [block('t3', 'Texte')] },
      { id: 'd', title: 'Contrôles', blocks: [] },
    ]);
    expect(outline(doc)).toEqual([
      { target: 'block-h', title: 'Outillage' },
      { target: 'section-b', title: 'Suite · source page 4' },
      { target: 'section-d', title: 'Contrôles' },
    ]);
  });
});

describe('the search inside a document', () => {
  const doc = documentOf([
    { id: 'a', title: 'Pose du shunt', blocks: [block('w', 'Couper le courant', { kind: 'safety_notice' }), block('x', 'Serrer')] },
    { id: 'b', title: 'Câbles', blocks: [block('y', 'Le SHUNT reste posé'), block('z', 'Ranger')] },
    { id: 'c', title: 'Fin', blocks: [block('v', 'Rien')] },
  ]);

  it('keeps a section found by its title with its safety notices only', () => {
    expect(filteredSections(doc, 'shunt').map((section) => [section.id, section.blocks.map((entry) => entry.id)])).toEqual([
      ['a', ['w']],
      ['b', ['y']],
    ]);
  });

  it('shows everything without a text', () => {
    expect(filteredSections(doc, '')).toHaveLength(3);
  });
});

describe('tables', () => {
  it('draws a 2 × 2 merge once with its spans and leaves three cells out', () => {
    const grid = tableGrid(
      block('t', '', {
        rows: [
          ['Fusion', '', 'c'],
          ['', '', 'f'],
          ['g', 'h', 'i'],
        ],
        spans: [{ row: 0, column: 0, rows: 2, columns: 2 }],
        tableRich: [{ row: 2, column: 0, header: true }, { row: 0, column: 2, header: false }],
      }),
    );
    expect(grid.map((cells) => cells.map((cell) => [cell.text, cell.rowSpan, cell.columnSpan, cell.header]))).toEqual([
      [
        ['Fusion', 2, 2, true],
        ['c', 1, 1, false],
      ],
      [['f', 1, 1, false]],
      [
        ['g', 1, 1, true],
        ['h', 1, 1, false],
        ['i', 1, 1, false],
      ],
    ]);
  });

  it.each<[string, Partial<Block>, ReturnType<typeof blockShape>]>([
    ['a callout', { rows: [['Attention']], tableRich: [{ row: 0, column: 0, background: '#ffeeaa' }] }, { shape: 'callout', background: '#ffeeaa' }],
    ['two figures', { rows: [['', '']], tableRich: [{ row: 0, column: 0, image: image('1') }, { row: 0, column: 1, image: image('2') }] }, { shape: 'columns', variant: 'figures' }],
    [
      'a panel',
      { rows: [['', 'Texte']], tableRich: [{ row: 0, column: 0, image: image('1'), background: '#eeeeee' }, { row: 0, column: 1, background: '#eeeeee' }] },
      { shape: 'columns', variant: 'panel', background: '#eeeeee' },
    ],
    ['a checklist', { rows: [['Points', ''], ['☐ Serrer', ''], ['☐ Ranger', '']] }, { shape: 'checklist' }],
    ['a plain table', { rows: [['a', 'b'], ['c', 'd']] }, {}],
  ])('%s', (_, table, shape) => {
    expect(blockShape(block('t', '', table))).toEqual(shape);
  });
});

describe('text and links', () => {
  it('sets marks apart and turns ◉ into a blinking light', () => {
    expect(textPieces('Feu ◉ puis ① et ❿.')).toEqual([
      { kind: 'text', text: 'Feu ' },
      { kind: 'blink', text: '●' },
      { kind: 'text', text: ' puis ' },
      { kind: 'mark', text: '①' },
      { kind: 'text', text: ' et ' },
      { kind: 'mark', text: '❿' },
      { kind: 'text', text: '.' },
    ]);
  });

  it.each([
    ['https://documentation.corvantile.fr/figure/12%20B', { kind: 'figure', key: '12 b' }],
    ['https://documentation.corvantile.fr/figure/%E0', { kind: 'outside', href: 'https://documentation.corvantile.fr/figure/%E0' }],
    ['https://documentation.corvantile.fr/mode-operatoire/INS%20313', { kind: 'procedure', reference: 'INS 313' }],
    ['https://documentation.corvantile.fr/referentiel/IN%202542', { kind: 'reference', code: 'IN 2542' }],
    ['MAILTO:poste@example.test', { kind: 'outside', href: 'MAILTO:poste@example.test' }],
    ['javascript:alert(1)', { kind: 'none' }],
    ['file:///etc/passwd', { kind: 'none' }],
  ])('%s', (href, target) => {
    expect(linkTarget(href)).toEqual(target);
  });

  it('needs the source PDF only for a figure without its own image', () => {
    const source = { sha256: 'a'.repeat(64), pages: 2 };
    const withFigure = (candidate: Block) => documentOf([{ id: 's', title: 'S', blocks: [candidate] }], { source });
    expect(needsSource(withFigure(block('f', '', { kind: 'diagram', source: { page: 1 } })))).toBe(true);
    expect(needsSource(withFigure(block('f', '', { kind: 'image', image: image('1') })))).toBe(false);
    expect(needsSource({ ...withFigure(block('f', '', { kind: 'diagram' })), source: null })).toBe(false);
  });
});
