// The proof panel against sources answered here: its empty state, workbook
// cells around a cell proof, refusals shown in place, release of an opened
// PDF, and the window drawn around a box.
import { render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import { PlanProofView, proofWindow } from './PlanProofView';
import { handWrittenPdf } from './testPdf';

vi.mock('../api/transport', async (original) => ({ ...(await original<object>()), invoke: vi.fn() }));
vi.mock('../components/pdfLibrary', () => ({
  loadPdfLibrary: async () => ({ pdfjs: await import('pdfjs-dist/legacy/build/pdf.mjs') }),
  PDF_RESOURCES: { standardFontDataUrl: `${process.cwd()}/node_modules/pdfjs-dist/standard_fonts/`, isEvalSupported: false },
}));
const invoked = vi.mocked(invoke);
afterEach(() => invoked.mockReset());

const WORKBOOK_PARTS = {
  'xl/workbook.xml': '<workbook xmlns:r="r"><sheets><sheet name="Plan" r:id="rId1"/></sheets></workbook>',
  'xl/_rels/workbook.xml.rels': '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>',
  'xl/worksheets/sheet1.xml': `<worksheet><sheetData>${[1, 2, 3, 4, 5, 6, 7, 8]
    .map((row) => `<row r="${row}"><c r="B${row}" t="inlineStr"><is><t>ligne ${row}</t></is></c></row>`)
    .join('')}</sheetData></worksheet>`,
};
const workbook = { id: 'wb', name: 'tableau.xlsx', kind: 'xlsx', size: 10, hash: 'aa' };
const pdfSource = { id: 'pdf', name: 'plan.pdf', kind: 'pdf', size: 10, hash: 'bb' };
const cellProof = { sourceId: 'wb', page: 1, sheet: 'Plan', cell: 'B5', box: [2, 5, 3, 6], raw: 'ligne 5', method: 'cell', confidence: null, pipeline: 'geo-3' };

describe('the proof panel', () => {
  it('asks for a generated object without a source or a proof', () => {
    const { rerender } = render(<PlanProofView projectId="p1" source={null} evidence={cellProof} />);
    expect(screen.getByText('Sélectionnez un objet généré pour retrouver sa preuve documentaire.')).toBeTruthy();
    rerender(<PlanProofView projectId="p1" source={workbook} evidence={null} />);
    expect(screen.getByText('Sélectionnez un objet généré pour retrouver sa preuve documentaire.')).toBeTruthy();
    expect(invoked).not.toHaveBeenCalled();
  });

  it('shows the cells within two rows of a cell proof', async () => {
    invoked.mockResolvedValue(WORKBOOK_PARTS);
    const { container } = render(<PlanProofView projectId="p1" source={workbook} evidence={cellProof} />);
    await waitFor(() => expect(container.querySelector('pre')?.textContent).toBe(['B3  ligne 3', 'B4  ligne 4', 'B5  ligne 5', 'B6  ligne 6', 'B7  ligne 7'].join('\n')));
    expect(container.querySelector('.plan-proof-place')?.textContent).toBe('tableau.xlsx · Plan · B5 · cellule du classeur');
    expect(screen.getByText('Le score OCR concerne les caractères, pas la validité du raccordement.')).toBeTruthy();
    expect(invoked).toHaveBeenCalledWith('geo_xlsx', { projectId: 'p1', id: 'wb', expectedSha: 'aa' });
  });

  it('shows a refusal in place and the place, method and score of a recognised word', async () => {
    invoked.mockRejectedValue({ code: 'Validation', message: 'L’intégrité de la source ne peut pas être confirmée.' });
    const proof = { sourceId: 'pdf', page: 3, box: [1, 2, 3, 4], raw: 'V1', method: 'ocr', confidence: 87.6, pipeline: 'geo-5' };
    const { container } = render(<PlanProofView projectId="p1" source={pdfSource} evidence={proof} />);
    expect((await screen.findByRole('alert')).textContent).toBe('L’intégrité de la source ne peut pas être confirmée.');
    expect(container.querySelector('.plan-proof-place')?.textContent).toBe('plan.pdf · Page physique 3 · OCR · score OCR 88 %');
  });

  it('shows a workbook refusal of malformed XML without throwing', async () => {
    invoked.mockResolvedValue({ ...WORKBOOK_PARTS, 'xl/worksheets/sheet1.xml': '<!DOCTYPE x><worksheet/>' });
    render(<PlanProofView projectId="p1" source={workbook} evidence={{ ...cellProof, box: ['x'] as unknown as number[] }} />);
    expect((await screen.findByRole('alert')).textContent).toBe('Entités XML interdites.');
  });

  it('does not open a source whose identity is incomplete, and releases an opened PDF when the proof changes', async () => {
    const { rerender } = render(<PlanProofView projectId="p1" source={{ ...pdfSource, hash: '' }} evidence={cellProof} />);
    expect(invoked).not.toHaveBeenCalled();
    invoked.mockImplementation(async () => handWrittenPdf(''));
    const proof = { sourceId: 'pdf', page: 1, box: [10, 10, 40, 20], raw: 'V1', method: 'native', confidence: null };
    rerender(<PlanProofView projectId="p1" source={pdfSource} evidence={proof} />);
    await waitFor(() => expect(invoked).toHaveBeenCalledTimes(1));
    rerender(<PlanProofView projectId="p1" source={pdfSource} evidence={{ ...proof, page: 2 }} />);
    await waitFor(() => expect(invoked).toHaveBeenCalledTimes(2));
  });
});

describe('the window around a proof', () => {
  it.each([
    ['a small box in the middle of a large page', 2000, 1000, [990, 495, 1010, 505], { x: 775, y: 350, width: 450, height: 300, zoom: 2 }],
    ['a box at the top-left corner', 2000, 1000, [0, 0, 10, 10], { x: 0, y: 0, width: 450, height: 300, zoom: 2 }],
    ['a box at the bottom-right corner', 2000, 1000, [1990, 990, 2000, 1000], { x: 1550, y: 700, width: 450, height: 300, zoom: 2 }],
    ['a wide box', 4000, 1000, [0, 100, 1000, 200], { x: 0, y: 0, width: 2500, height: 300, zoom: 0.44 }],
    ['a page smaller than the window', 300, 200, [10, 10, 20, 20], { x: 0, y: 0, width: 300, height: 200, zoom: 2 }],
  ])('%s', (_, width, height, box, expected) => {
    expect(proofWindow(width, height, box as [number, number, number, number])).toEqual(expected);
  });
});
