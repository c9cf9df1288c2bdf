import type { jsPDF } from 'jspdf';
import { pdfPageTexts } from './pdfText';
import { sampleSheet } from './sampleSheet';
import { renderTemplatePdf } from './sheetPdf';
import { serveTemplatesAndFonts } from './testFonts';

// Drawers of their own, as the DCV and battery writers are: each adds its page when asked, else draws on the current one.
const drawn = vi.hoisted(() => [] as { kind: string; addPage: boolean; page: number; size: [number, number] }[]);
vi.mock('./dcv', () => ({
  drawDcv: (doc: jsPDF, _families: Set<string>, _sheet: unknown, _logo: unknown, addPage: boolean) => {
    if (addPage) doc.addPage([1190.55, 841.89], 'landscape');
    const size: [number, number] = [doc.internal.pageSize.getWidth(), doc.internal.pageSize.getHeight()];
    drawn.push({ kind: 'dcv', addPage, page: doc.getNumberOfPages(), size });
    doc.text('Fiche DCV', 40, 40);
  },
  dcvFocus: () => [],
}));
vi.mock('./mt476Pdf', () => ({
  drawMt476: (doc: jsPDF, _families: Set<string>, _sheet: unknown, _logo: unknown, addPage: boolean) => {
    for (let k = 0; k < 2; k += 1) {
      if (addPage || k > 0) doc.addPage([595.28, 841.89], 'portrait');
      drawn.push({ kind: 'battery', addPage, page: doc.getNumberOfPages(), size: [doc.internal.pageSize.getWidth(), doc.internal.pageSize.getHeight()] });
      doc.text(`Batterie ${k + 1}`, 40, 40);
    }
  },
  mt476Focus: () => [],
}));

serveTemplatesAndFonts();
beforeEach(() => void (drawn.length = 0));

describe('sheets drawn by drawers of their own', () => {
  it('draws a first DCV sheet on the document’s own A3 page and lets later ones add theirs, footers on each sheet’s pages', async () => {
    const bytes = await renderTemplatePdf(
      [{ sheet: { typeId: 'dcv' }, logo: null }, { sheet: sampleSheet('dbc', 1), logo: null }, { sheet: { typeId: 'batterie-scp-scpe-scpeg' }, logo: null }, { sheet: { typeId: 'dcv' }, logo: null }],
      { footers: { dcv: 'Pied DCV', 'batterie-scp-scpe-scpeg': 'Pied batterie' } },
    );
    expect(drawn.map((d) => [d.kind, d.addPage, d.page, d.size.map(Math.round)])).toEqual([
      ['dcv', false, 1, [1191, 842]],
      ['battery', true, 3, [595, 842]],
      ['battery', true, 4, [595, 842]],
      ['dcv', true, 5, [1191, 842]],
    ]);
    const pages = await pdfPageTexts(bytes);
    expect(pages).toHaveLength(5);
    expect(pages.map((text) => (text.includes('Pied DCV') ? 'dcv' : text.includes('Pied batterie') ? 'battery' : ''))).toEqual(['dcv', '', 'battery', 'battery', 'dcv']);
  });
});
