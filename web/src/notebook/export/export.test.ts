import { unzipSync, strFromU8 } from 'fflate';
import { describe, expect, it } from 'vitest';
import { pdfPageTexts } from '../../sheets/pdfText';
import type { Fiche, Notebook } from '../model';
import { newNotebook } from '../words';
import { aideRows, referenceRows } from './content';
import { exportFileName, exportFooter, inkedBox, traceabilityJournal } from './exportNotebook';
import { notebookPdf, pdfText } from './notebookPdf';
import { notebookWorkbook } from './notebookSheets';
import { escapeXml, sheetNames, writeNotebookWorkbook } from './workbook';

const operation = (id: string, label: string, extra: Partial<Fiche['sections'][number]['operations'][number]> = {}) => ({
  id,
  label,
  value: false,
  applicable: true,
  tolerance: '',
  added: false,
  ...extra,
});

function fixture(): Notebook {
  const base = newNotebook({ title: 'Poste A/B', number: '12', indice: 'B', establishment: 'Infrapôle Est', uo: 'UO 3', chantier: 'Remplacement PRS' });
  const generic: Fiche = { id: 'g1', kind: 'generic', template: 31, templateTitle: 'Signal', identification: 'FG (V31)', sections: [{ title: 'Feux', operations: [operation('o1', 'Allumage ≥ 50 Ω'), operation('o2', 'Cocarde', { applicable: false })] }] };
  const unit: Fiche = {
    id: 'f1',
    kind: 'unit',
    template: 12,
    templateTitle: 'Aiguille',
    identification: 'Aig 101',
    sections: [{ title: 'Contrôles', operations: [operation('u1', 'Manœuvre 中', { value: true }), operation('u2', 'Calage')] }],
    records: { u1: { value: 'r12 ', name: 'Jean Dupont', date: '2025-06-02', visa: 'JD', measure: '4,2' }, u2: { value: 'NA', name: '', date: '', visa: '' } },
  };
  const group: Fiche = {
    id: 'f2',
    kind: 'group',
    template: 100,
    templateTitle: 'Regroupement',
    identification: 'Signaux du poste',
    genericId: 'g1',
    sections: [],
    installations: Array.from({ length: 23 }, (_, k) => ({ id: `i${k}`, label: `S${k + 1}`, cells: { o1: 'C' }, name: 'JD', date: '2025-06-03', visa: 'JD' })),
  };
  return {
    ...base,
    kind: 'vt',
    template: 'ig',
    references: [{ id: 'r', document: 'IN 1234', editionDate: '01/01/2020', index: 'A', rectificatif: '' }],
    generics: [generic],
    fiches: [unit, group],
    reserves: [
      { id: 'x', number: 3, identification: 'Câble abîmé', observations: '', blocking: true, photos: [{ id: 'p1', name: 'a' }, { id: 'p2', name: 'b' }] },
      { id: 'y', number: 1, identification: 'Repère manquant', observations: 'à reprendre', photos: [] },
    ],
  } as unknown as Notebook;
}

describe('notebook export rules', () => {
  it('prints the dates of pieces 1 and 2 in French form, a text that is no date as typed', () => {
    const notebook = {
      ...fixture(),
      references: [{ id: 'r', document: 'IN 2964', editionDate: '2021-03-12', index: 'B', rectificatif: '' }, { id: 's', document: 'IN 1234', editionDate: 'mars 2020', index: '', rectificatif: '' }],
      aideMemoire: [{ id: 'a', identifier: 'DTS 1', version: '2', versionDate: '2019-11-04', title: 'Circuits de voie' }],
    } as unknown as Notebook;
    expect(referenceRows(notebook).slice(0, 2).map((row) => row[2])).toEqual(['12/03/2021', 'mars 2020']);
    expect(aideRows(notebook)[0][3]).toBe('04/11/2019');
  });

  it('cleans text for Helvetica and names files as the user expects', () => {
    expect(pdfText('≥ 50 Ω ≤ 2 ‐ a\u00a0b 中 “Œ€”')).toBe('>= 50 Ohm <= 2 - a b ? “Œ€”');
    const notebook = fixture();
    expect(exportFileName(notebook, 'reserves', 'pdf')).toBe('Cahier VT Poste A_B - 12-B - reserves.pdf');
    expect(exportFileName(notebook, { fiche: 'f2' }, 'xlsx')).toBe('Cahier VT Poste A_B - 12-B - fiche 2.xlsx');
    expect(exportFileName(notebook, 'all', 'pdf')).toBe('Cahier VT Poste A_B - 12-B.pdf');
    expect(exportFooter(notebook, { name: 'Ligne 5', details: { country: 'fr ' } } as never)).toBe('Conformément à l’IG93223 du 22/02/2022 version N°01');
    expect(exportFooter(notebook, { name: 'Ligne 5', details: { country: 'MA' } } as never)).toBe('Ligne 5 · 12-B');
  });

  it('writes sheet names, escaping, merges and pictures as spreadsheets read them', () => {
    const forty = 'F'.repeat(40);
    expect(sheetNames(['Pièce 1 - Références', 'pièce 1 - références', forty, forty + 'x', " 'a/b' ", ''])).toEqual([
      'Pièce 1 - Références',
      'pièce 1 - références 2',
      'F'.repeat(31),
      `${'F'.repeat(29)} 2`,
      'a b',
      'Onglet',
    ]);
    expect(escapeXml('R&D <"x">\u000b\u0000')).toBe('R&amp;D &lt;&quot;x&quot;&gt;');
    const bytes = writeNotebookWorkbook(
      [
        { name: 'A', rows: [[], [null, { v: 'x', s: 'head', colSpan: 2, rowSpan: 3 }]], footer: 'R&D', pictures: [{ data: new Uint8Array([1]), ext: 'png', col: 0, row: 1, dx: 0, dy: 0, width: 160, height: 88 }] },
        { name: 'B', rows: [['y']] },
      ],
      'Titre',
    );
    const files = unzipSync(bytes);
    const sheet = strFromU8(files['xl/worksheets/sheet1.xml']);
    expect(sheet).toContain('<mergeCell ref="B2:C4"/>');
    expect(sheet).toContain('<c r="C2" s="4"/>');
    for (const at of ['B3', 'C3', 'B4', 'C4']) expect(sheet).toContain(`<c r="${at}" s="4"/>`);
    expect(sheet).toContain('R&amp;&amp;D');
    expect(strFromU8(files['xl/drawings/drawing1.xml'])).toContain('<xdr:ext cx="1524000" cy="838200"/>');
    expect(Object.keys(files)).not.toContain('xl/worksheets/_rels/sheet2.xml.rels');
    expect(strFromU8(files['[Content_Types].xml'])).not.toContain('drawing2');
  });
});

describe('notebook documents', () => {
  it('prints the pieces whole: the MOE head of piece 4 unbroken, pieces 1 and 2 on one page, the banner and head on every page', async () => {
    const notebook = fixture();
    const [repertory] = await pdfPageTexts(notebookPdf(notebook, { scope: 'repertoire' }));
    expect(repertory).toContain('(échantillonnage)');
    const files = unzipSync(notebookWorkbook(notebook, { scope: 'all' }));
    const book = strFromU8(files['xl/workbook.xml']);
    const sheetOf = (name: string) => {
      const names = [...book.matchAll(/<sheet name="([^"]+)"/g)].map((match) => match[1]);
      return strFromU8(files[`xl/worksheets/sheet${names.indexOf(name) + 1}.xml`]);
    };
    expect(sheetOf('Pièce 2 - Aide-mémoire')).toContain('fitToHeight="1"');
    expect(sheetOf('Pièce 1 - Références')).toContain('fitToHeight="1"');
    expect(sheetOf('Pièce 4 - Répertoire')).toContain('fitToHeight="0"');
    expect(book).toContain(`<definedName name="_xlnm.Print_Titles" localSheetId="2">'Pièce 2 - Aide-mémoire'!$1:$5</definedName>`);
    expect(book).toContain(`'Pièce 4 - Répertoire'!$1:$6</definedName>`);
  });


  it('draws the five pieces, the fiches in slices and the footer', async () => {
    const notebook = fixture();
    const pages = await pdfPageTexts(notebookPdf(notebook, { footer: '' }));
    const all = pages.join('\n');
    expect(pages[0]).toContain('CAHIER DE VT');
    expect(all).toContain('Pièce 2 : Liste des documents aide-mémoire');
    expect(all).toContain('Allumage >= 50 Ohm');
    expect(all).toContain('Manœuvre ?');
    expect(all).toContain('1 Repère manquant');
    expect(all).toContain('2 photo(s) en annexe');
    expect(all).toContain('Bloquant');
    expect(all).toContain(' (3/3)');
    expect(pages.at(-1)).toContain(`Page ${pages.length} / ${pages.length}`);
    expect(pages.at(-1)).toContain('Conformément à l’IG93223');
    const fiches = await pdfPageTexts(notebookPdf(notebook, { scope: 'fiches' }));
    expect(fiches[0]).toContain('Fiche de VT · Aiguille');
    expect(fiches).toHaveLength(4); // the unit fiche, then three slices of the group fiche
  });

  it('keeps the retained statements of shared pointing and prints them in the annex', async () => {
    const statement = (id: string, operation: string, value: string, extra: Record<string, unknown> = {}) => ({
      event: { id, action: { type: 'statement', data: { target: { fiche: 'f1', installation: '', operation }, record: { value, name: 'Jean Dupont', date: '2025-06-02', visa: 'JD', measure: '4,2', signedName: 'J. Dupont' }, ...extra } } },
    });
    const view = {
      targets: [{ target: { fiche: 'f1', installation: '', operation: 'u1' }, sheet: 'F1 · Aig 101', label: 'Manœuvre' }],
      events: [statement('e0', 'u1', 'NC'), statement('e1', 'u1', 'r12', { inheritedColumnSignature: true }), { event: { id: 'e2', action: { type: 'assignment', data: {} } } }, statement('e3', 'u9', 'C')],
    };
    const journal = traceabilityJournal(view, [{ retained: 'e1' }, { retained: 'e2' }, { retained: 'e3' }, { retained: null }]);
    expect(journal.map((entry) => [entry.location, entry.operation, entry.inherited])).toEqual([
      ['F1 · Aig 101', 'Manœuvre', true],
      ['f1', 'u9', false],
    ]);
    const notebook = fixture();
    const pages = await pdfPageTexts(notebookPdf(notebook, { scope: 'fiches', journal }));
    const annex = pages.at(-2) ?? '';
    expect(pages.at(-1)).toContain('Traçabilité des pointages retenus');
    expect(pages.at(-1)).toContain('J. Dupont (signature de colonne héritée)');
    expect(pages.at(-1)).toContain('R 4,2');
    expect(annex).not.toContain('Traçabilité');
    // A visa naming a signature is drawn; with a journal only the retained pointing's signature is.
    const signed = { ...notebook, signatures: { JD: 'data:image/png;base64,iVBORw0KGgo=' } };
    expect((await pdfPageTexts(notebookPdf(signed, { scope: { fiche: 'f1' } })))[0]).not.toContain('JD');
    expect((await pdfPageTexts(notebookPdf(signed, { scope: { fiche: 'f1' }, journal: [] })))[0]).toContain('JD');
    // Another fiche's journal prints no annex; the cover scope never does.
    expect((await pdfPageTexts(notebookPdf(notebook, { scope: { fiche: 'f2' }, journal }))).join('\n')).not.toContain('Traçabilité');
    expect((await pdfPageTexts(notebookPdf(notebook, { scope: 'cover', journal }))).join('\n')).not.toContain('Traçabilité');
  });

  it('writes one sheet per piece and per fiche, and the single sheet of an empty scope', () => {
    const notebook = fixture();
    const names = (bytes: Uint8Array) => [...strFromU8(unzipSync(bytes)['xl/workbook.xml']).matchAll(/<sheet name="([^"]+)"/g)].map((m) => m[1]);
    expect(names(notebookWorkbook(notebook))).toEqual([
      'Page de garde',
      'Pièce 1 - Références',
      'Pièce 2 - Aide-mémoire',
      'Pièce 3 - Génériques',
      'FG (V31) Signal',
      'Pièce 4 - Répertoire',
      'Pièce 5 - Réserves',
      '1 Aig 101',
      '2 Signaux du poste',
    ]);
    expect(names(notebookWorkbook(notebook, { scope: 'aide' }))).toEqual(['Pièce 2 - Aide-mémoire']);
    expect(names(notebookWorkbook(notebook, { scope: { fiche: 'none' } }))).toEqual(['Cahier']);
  });
});

describe('signature trimming', () => {
  const image = (width: number, height: number, inked: [number, number, number, number][]) => {
    const pixels = new Uint8ClampedArray(width * height * 4);
    for (const [x, y, grey, alpha] of inked) pixels.set([grey, grey, grey, alpha], (y * width + x) * 4);
    return pixels;
  };
  it('keeps the inked stroke and its margin, inside the image', () => {
    expect(inkedBox(image(200, 100, [[50, 40, 120, 255], [149, 59, 200, 90]]), 200, 100)).toEqual({ x: 44, y: 34, width: 112, height: 32 });
    expect(inkedBox(image(20, 10, [[0, 0, 0, 255], [19, 9, 0, 255]]), 20, 10)).toEqual({ x: 0, y: 0, width: 20, height: 10 });
    // Transparent ink, white pixels and a near-white stroke do not count.
    expect(inkedBox(image(10, 10, [[1, 1, 0, 24], [2, 2, 240, 255]]), 10, 10)).toBeNull();
  });
});
