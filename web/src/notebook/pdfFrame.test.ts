import { jsPDF } from 'jspdf';
import { autoTable, type CellHookData } from 'jspdf-autotable';
import { describe, expect, it, vi } from 'vitest';
import { reserveLabel } from '../missions/reserveMarks';
import { pdfPageTexts } from '../sheets/pdfText';
import { cellImage, cleanText, pageFooter, pageHeader, tableMark, tableStyle, type FrameNotebook } from './pdfFrame';

// A 40 × 20 JPEG as jsPDF reads it: its frame header; the picture itself is not decoded.
const jpeg = (() => {
  const bytes = [0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xff, 0xc0, 0, 17, 8, 0, 20, 0, 40, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9];
  return `data:image/jpeg;base64,${btoa(String.fromCharCode(...bytes))}`;
})();

const notebook = (header: Partial<FrameNotebook['header']> = {}, kind = 'vt'): FrameNotebook => ({
  kind,
  header: { establishment: '', number: '2041', indice: '', uo: 'UO Paris Rive Gauche', editionDate: '2026-05-12', ...header },
});
const a4 = () => new jsPDF({ unit: 'mm', format: 'a4', orientation: 'portrait' });
const bytesOf = (doc: jsPDF) => new Uint8Array(doc.output('arraybuffer'));

describe('the text cleaning for the standard font', () => {
  it.each([
    ['R ≤ 5 Ω et U ≥ 48 V', 'R <= 5 Ohm et U >= 48 V'],
    ['Relais 😀 posé', 'Relais ? posé'],
    ['Œuvre – Škoda — 5 € ™ … « ok »', 'Œuvre – Škoda — 5 € ™ … « ok »'],
    ['PK\u00a012\u202f300 voie\u20111', 'PK 12 300 voie-1'],
    ['ligne 1\n\tligne 2', 'ligne 1\n\tligne 2'],
    ['Ā → ✓', '? ? ?'],
  ])('%j reads %j', (given, expected) => expect(cleanText(given)).toBe(expected));

  it('reads nothing for a missing text', () => expect(cleanText(undefined)).toBe(''));
});

describe('the page header', () => {
  it('writes the title, the right-hand text and the four pairs, cleaned, and starts the content under the box', async () => {
    const doc = a4();
    const start = pageHeader(doc, notebook({ establishment: 'Infrapôle Paris Sud-Est', indice: 'B' }, 'controles'), 'Mesures ≤ 5 Ω', 'Fiche 3/12');
    expect(start).toBe(12 + 24 + 5);
    const [page] = await pdfPageTexts(bytesOf(doc));
    for (const text of ['Mesures <= 5 Ohm', 'Fiche 3/12', 'Etablissement :', 'Cahier de contrôles n° :', '2041-B', 'UO :', 'UO Paris Rive Gauche', 'Edition du :', '12/05/2026'])
      expect(page).toContain(text);
  });

  it('grows with a subtitle, written in bold under the title', async () => {
    const doc = a4();
    const rect = vi.spyOn(doc, 'rect');
    expect(pageHeader(doc, notebook(), 'Réserves', '', {}, 'Poste 77 · centre A')).toBe(12 + 30 + 5);
    expect(rect).toHaveBeenCalledWith(12, 12, doc.internal.pageSize.getWidth() - 24, 30);
    const [page] = await pdfPageTexts(bytesOf(doc));
    expect(page).toContain('Cahier de VT n° : 2041');
    expect(page).toContain('Poste 77 · centre A');
  });

  it('fills the left cell with the establishment, at most three lines around x 27, or leaves it empty', () => {
    const written = (header: Partial<FrameNotebook['header']>) => {
      const doc = a4();
      const text = vi.spyOn(doc, 'text');
      pageHeader(doc, notebook(header), 'Titre', 'Droite');
      return text.mock.calls.filter(([, x]) => typeof x === 'number' && x < 42);
    };
    expect(written({ establishment: '' })).toEqual([]);
    const lines = written({ establishment: 'Établissement Infra Signalisation Paris Sud-Est et Rive Gauche et banlieue' });
    expect(lines).toHaveLength(3);
    lines.forEach(([, x]) => expect(x).toBe(27));
    const ys = lines.map(([, , y]) => y as number);
    expect(ys[1] - ys[0]).toBeCloseTo(3.6);
    expect(ys[1]).toBeCloseTo(12 + 12);
  });

  it('draws a logo fitted into the left cell instead of the establishment', () => {
    const doc = a4();
    const image = vi.spyOn(doc, 'addImage');
    const text = vi.spyOn(doc, 'text');
    pageHeader(doc, notebook({ establishment: 'Infrapôle' }), 'Titre', '', { logo: { data: jpeg, width: 40, height: 20 } });
    // 24 / 40 = 0.6 is smaller than 18 / 20: 24 × 12 mm, centred in the 30 × 24 cell.
    const [, x, y, w, h] = image.mock.calls[0] as unknown as [string, number, number, number, number];
    expect([x, y, w, h].map((v) => Number(v.toFixed(3)))).toEqual([15, 18, 24, 12]);
    expect(text.mock.calls.some(([value]) => value === 'Infrapôle')).toBe(false);
  });
});

describe('the page footer', () => {
  it('numbers every page of a 3-page export against the total', async () => {
    const doc = a4();
    doc.addPage();
    doc.addPage();
    pageFooter(doc, 'Cahier de VT 2041 · PRS Massy');
    const pages = await pdfPageTexts(bytesOf(doc));
    expect(pages).toHaveLength(3);
    pages.forEach((page, k) => {
      expect(page).toContain('Cahier de VT 2041 · PRS Massy');
      expect(page).toContain(`Page ${k + 1} / 3`);
    });
  });
});

describe('tables', () => {
  it.each([
    ['R12', 'R'],
    [' r3 ', 'R'],
    ['C', 'C'],
    ['R', 'R'],
    ['R12 bis', 'R12 bis'],
    ['', ''],
  ])('marks %j as %j', (value, expected) => expect(tableMark(value)).toBe(expected));

  it.each([
    [12, 'R12'],
    [9000, 'R9000'],
    [9001, 'R ?'],
    [9003, 'R ?3'],
  ])('shows reserve %i as %j', (number, label) => expect(reserveLabel(number)).toBe(label));

  const hookOn = (doc: jsPDF, cell: { x: number; y: number; width: number; height: number }) => ({ doc, cell }) as unknown as CellHookData;

  it.each([
    // cell 40 × 20, padding 2, at most 10 high: 36 × 10 available, a 2:1 image is 20 × 10
    [jpeg, { x: 10, y: 50, width: 40, height: 20 }, 10, [20, 55, 20, 10]],
    // a narrow cell limits the width: 6 wide gives 6 × 3
    [jpeg, { x: 0, y: 0, width: 10, height: 30 }, 50, [2, 13.5, 6, 3]],
  ])('fits the image centred in the cell', (image, cell, maxHeight, expected) => {
    const doc = a4();
    const addImage = vi.spyOn(doc, 'addImage');
    cellImage(hookOn(doc, cell), image, 2, maxHeight);
    const [, x, y, w, h] = addImage.mock.calls[0] as unknown as [string, number, number, number, number];
    expect([x, y, w, h].map((v) => Number(v.toFixed(3)))).toEqual(expected);
  });

  it('takes a ratio of 3 for an image it cannot read, and draws nothing rather than failing', () => {
    const doc = a4();
    const addImage = vi.spyOn(doc, 'addImage').mockImplementation(() => doc);
    vi.spyOn(doc, 'getImageProperties').mockImplementation(() => {
      throw new Error('unreadable');
    });
    cellImage(hookOn(doc, { x: 0, y: 0, width: 40, height: 20 }), 'data:image/png;base64,AAAA', 2, 10);
    expect((addImage.mock.calls[0] as unknown as number[]).slice(3)).toEqual([30, 10]);
    addImage.mockRestore();
    expect(() => cellImage(hookOn(a4(), { x: 0, y: 0, width: 40, height: 20 }), 'data:image/png;base64,AAAA', 2, 10)).not.toThrow();
  });

  it('styles a table in the frame’s colours, its header filled and bold', async () => {
    const doc = a4();
    autoTable(doc, { ...tableStyle(), startY: 41, head: [['Opération', 'Pointage']], body: [['Contrôle du relais', tableMark('R4')]] });
    const [page] = await pdfPageTexts(bytesOf(doc));
    expect(page).toContain('Opération Pointage Contrôle du relais R');
  });
});
