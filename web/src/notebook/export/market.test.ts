import { strFromU8, unzipSync } from 'fflate';
import { writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { pdfPageTexts } from '../../sheets/pdfText';
import type { Fiche, Notebook } from '../model';
import { newNotebook } from '../words';
import { coverLines, marketRepertory, marketReserveRows } from './marketContent';
import { marketPdf } from './marketPdf';
import { marketWorkbook } from './marketSheets';

const operation = (id: string, label: string, extra: Record<string, unknown> = {}) => ({ id, label, value: false, applicable: true, tolerance: '', added: false, ...extra });
const ops = (count: number, prefix: string) => Array.from({ length: count }, (_, k) => operation(`${prefix}${k + 1}`, `Opération ${prefix}${k + 1}`));

// Fiches with the centres "A", "A", "B", "A"; reserve 4 raised in operation 7 of fiche 3 and lifted.
function marketFixture(): Notebook {
  const base = newNotebook({ title: 'Poste de Kénitra', number: '7', indice: '', market: 'M-2024/18', zone: 'campagne', phase: 'x', location: 'Kénitra', client: { name: 'ONCF', logoHash: null }, holders: [{ name: 'Signalis' }, { name: 'Voies SA' }] });
  const unit = (id: string, centre: string, records: Fiche['records'] = {}): Fiche => ({
    id,
    kind: 'unit',
    template: 12,
    templateTitle: 'Aiguille',
    identification: `Aig ${id}`,
    centre,
    sections: [{ title: 'Manœuvre', operations: [...ops(6, id), operation(`${id}7`, 'Mesure effort', { value: true }), operation(`${id}8`, 'Calage', { applicable: false })] }],
    records,
    approval: { name: 'A. Benali', date: '2024-05-03', visa: 'AB' },
  });
  const generic: Fiche = { id: 'g', kind: 'generic', template: 31, templateTitle: 'Signal lumineux', identification: '', sections: [{ title: 'Feux', operations: ops(4, 'g') }, { title: 'Vide', operations: [] }, { title: 'Câbles', operations: ops(2, 'h') }] };
  const group: Fiche = {
    id: 'grp',
    kind: 'group',
    template: 100,
    templateTitle: 'Regroupement',
    identification: 'Signaux',
    centre: 'A',
    genericId: 'g',
    sections: [],
    installations: Array.from({ length: 40 }, (_, k) => ({ id: `i${k}`, label: `S${k + 1}`, cells: { g1: 'C', g2: k === 0 ? 'R2' : 'C' }, name: 'JD', date: '2024-05-01', visa: 'JD' })),
  };
  return {
    ...base,
    kind: 'vt',
    template: 'marche',
    references: [{ id: 'r', label: 'Plan', document: 'V23.33', editionDate: '01/01/2020', index: 'A', rectificatif: '' }],
    generics: [generic],
    fiches: [
      unit('a', 'A'),
      group,
      unit('c', 'B', { c7: { value: 'R4', name: 'K. Idrissi', date: '2024-04-20', visa: 'KI', measure: '12' }, c8: { value: '', name: '', date: '', visa: '' } }),
      { ...unit('d', ' A '), kind: 'releve', material: [{ designation: 'Relais', symbol: '12345678', maker: 'ABCD' }] } as Fiche,
    ],
    reserves: [
      { id: 'r4', number: 4, identification: 'Effort trop élevé', observations: '', lift: { date: '2024-05-02', name: 'M. Alaoui', function: '', visa: '', observations: '', signedBy: '', signedName: '', signedAt: '' }, photos: [] },
      { id: 'r2', number: 2, identification: 'Feu éteint', observations: '', photos: [] },
      { id: 'r9', number: 9, identification: 'Sans origine', observations: '', photos: [] },
    ],
  } as unknown as Notebook;
}

describe('market notebook content', () => {
  it('lists the centres in notebook order, the reserves by origin and the phase wording', () => {
    const notebook = marketFixture();
    const centres = marketRepertory(notebook).flatMap((line) => ('centre' in line ? [line.centre] : []));
    expect(centres).toEqual(['CENTRE : A', 'CENTRE : B', 'CENTRE : A']);
    expect(marketRepertory(notebook)).toContainEqual({ cells: ['3', 'VT12 Aiguille - Aig c', 'R4'] });
    expect(marketRepertory(notebook)).toContainEqual({ cells: ['2', 'VT31bis Signal lumineux - Signaux', 'R2'] });
    const rows = marketReserveRows(notebook);
    expect(rows.slice(0, 3)).toEqual([
      ['2', '2', 'R2', 'S1', 'JD', '01/05/2024', '', ''],
      ['3', '7', 'R4', 'Aig c', 'K. Idrissi', '20/04/2024', 'M. Alaoui', '02/05/2024'],
      ['', '', 'R9', 'Sans origine', '', '', '', ''],
    ]);
    expect(rows).toHaveLength(30);
    const zone = (phase: string) => coverLines({ ...notebook, header: { ...notebook.header, phase } })[1][1];
    expect([zone('2.1'), zone('x'), zone(''), zone('2.2')]).toEqual(['Campagne · phase 2.1 (hors tension)', 'Campagne · phase 2.1 (hors tension)', 'Campagne', 'Campagne · phase 2.2 (sous tension)']);
  });
});

describe('market notebook documents', () => {
  it('draws the three pieces and the fiches under the market frame, numbered at the foot', async () => {
    const notebook = marketFixture();
    const bytes = marketPdf(notebook);
    if (process.env.MARKET_PDF_OUT) writeFileSync(process.env.MARKET_PDF_OUT, bytes);
    const pages = await pdfPageTexts(bytes);
    const all = pages.join('\n');
    expect(pages[0]).toContain('CAHIER DE VÉRIFICATIONS TECHNIQUES');
    expect(pages[0]).toContain('Campagne · phase 2.1 (hors tension)');
    expect(pages[0]).toContain('Réserves associées VT');
    expect(all).toContain('Références documents d\'étude');
    expect(all).toContain('CENTRE : B');
    expect(all).toContain('Fiche de Regroupement');
    expect(all).toContain('Fiche : VT31bis (Fiche de référence : 31)');
    expect(all).toContain('APPROBATION RESPONSABLE DOCUMENTAIRE');
    expect(all).toContain('Relevé du matériel de signalisation');
    expect(all).not.toContain('Conformément');
    expect(pages.at(-1)).toContain(`Page ${pages.length} / ${pages.length}`);
    // 40 installations: no padding rows, all on the group page(s).
    expect(all).toContain('S40');
    const aide = await pdfPageTexts(marketPdf(notebook, { scope: 'aide' }));
    expect(aide).toHaveLength(1);
    expect(aide[0].trim()).toBe('Page 1 / 1');
    const fiche = await pdfPageTexts(marketPdf(notebook, { scope: { fiche: 'c' } }));
    expect(fiche[0]).toContain('Fiche de VT N° : 3');
    // The PDF draws no fiche of another kind; the workbook writes it as a unit fiche.
    const odd = { ...notebook, fiches: [{ ...notebook.fiches[0], kind: 'generic' as const }] };
    expect(await pdfPageTexts(marketPdf(odd, { scope: 'fiches' }))).toEqual(['Page 1 / 1']);
    expect(strFromU8(unzipSync(marketWorkbook(odd, { scope: 'fiches' }))['xl/worksheets/sheet1.xml'])).toContain('APPROBATION RESPONSABLE DOCUMENTAIRE');
  });

  it('writes the market sheets with the frame, the logos and no footer', () => {
    const notebook = marketFixture();
    const logo = { data: new Uint8Array([1]), ext: 'png' as const, width: 200, height: 100 };
    const bytes = marketWorkbook(notebook, { parties: { client: logo, holders: [logo, logo] } });
    if (process.env.MARKET_XLSX_OUT) writeFileSync(process.env.MARKET_XLSX_OUT, bytes);
    const files = unzipSync(bytes);
    const names = [...strFromU8(files['xl/workbook.xml']).matchAll(/name="([^"]+)"/g)].map((m) => m[1]);
    expect(names).toEqual(['Page de garde', 'Pièce 1 - Références', 'Pièce 2 - Répertoire', 'Pièce 3 - Réserves', '1 Aig a', '2 Signaux', '3 Aig c', '4 Aig d']);
    names.forEach((_, k) => {
      const drawing = strFromU8(files[`xl/drawings/drawing${k + 1}.xml`]);
      expect(drawing.match(/<xdr:oneCellAnchor>/g)).toHaveLength(3);
      expect(drawing).toContain('<xdr:col>0</xdr:col><xdr:colOff>');
      expect(strFromU8(files[`xl/worksheets/sheet${k + 1}.xml`])).not.toContain('<headerFooter>');
    });
    // The group fiche with its 6 operations: 10 columns, top cells over 1, 3, 3 and 3.
    const group = strFromU8(files['xl/worksheets/sheet6.xml']);
    expect(group).toContain('<col min="10" max="10" width="10" customWidth="1"/>');
    expect(group).toContain('<mergeCell ref="B1:D1"/>');
    expect(group).toContain('<mergeCell ref="H1:J1"/>');
    expect(group).toContain('orientation="landscape"');
    const empty = unzipSync(marketWorkbook(notebook, { scope: 'generics' }));
    expect(strFromU8(empty['xl/workbook.xml'])).toContain('name="Cahier"');
  });
});
