import { dcvFocus, longueurs, pkKm, pontsCalcules, pontsFor, printedBridges } from './dcv';
import { pdfPageImages, pdfPageTexts } from './pdfText';
import { sampleSheet } from './sampleSheet';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';
import { renderTemplatePdf, templateFocus } from './sheetPdf';
import { serveTemplatesAndFonts } from './testFonts';

serveTemplatesAndFonts();

const reading = (k: number): SheetReading => ({
  id: `r${k}`,
  date: `2024-${String(1 + Math.floor(k / 28)).padStart(2, '0')}-${String(1 + (k % 28)).padStart(2, '0')}`,
  nature: k === 0 ? 'Visite de sécurité' : 'Maintenance',
  agent: `Agent ${k}`,
  observations: '',
  values: { u11: `${40 + k}`, coupure1: '1', coupure2: '0' },
  items: {},
});

const dcv = (readings: number): MaintenanceSheet => ({
  typeId: 'dcv',
  ligne: 'Lyon à Marseille',
  poste: 'Saint-Rambert',
  repere: 'DCV 4',
  pk: '19+420',
  identification: { pkPoste: '17+920', dcv1Filet: '800', dcv2Filet: '', centre: 'CAI Nord', posteCai: 'Poste', dcv2relSerie: 'RX 9', ponts2Val1: '1-4, 5-10' },
  releves: Array.from({ length: readings }, (_, k) => reading(readings - 1 - k)),
});

describe('DCV bridges', () => {
  it.each([
    [0, '1-2, 3-4, 5-6, 7-8, 9-10'],
    [1.99, '1-4, 5-6, 7-8, 9-10'],
    [2, '1-2, 3-6, 7-8, 9-10'],
    [3.4, '1-2, 3-6, 7-8, 9-10'],
    [29.9, '1-10'],
    [30, '1-10'],
    [30.001, null],
  ])('a transmission of %s km', (km, bridges) => expect(pontsFor(km)).toBe(bridges));

  it('takes the transmission from the kilometre points and the net: L1 + L2 / 2 + L3', () => {
    const sheet = dcv(0);
    expect(longueurs(sheet, 1)).toEqual({ l1: expect.closeTo(1.5, 9), l2: 0.8, total: expect.closeTo(3.4, 9) });
    expect(printedBridges(pontsCalcules(sheet, 1)!)).toBe('1 - 2 / 3 - 6 / 7 - 8 / 9 - 10');
    expect(pontsCalcules(sheet, 2)).toBeNull();
    expect([pkKm('17+920'), pkKm(' 12,5 '), pkKm('-3'), pkKm('voie'), pkKm('')]).toEqual([17.92, 12.5, null, null, null]);
  });
});

describe('drawDcv', () => {
  it('prints the settings page and a readings page with "Étalonnage" for a sheet without reading', async () => {
    const bytes = await renderTemplatePdf([{ sheet: dcv(0), logo: null }]);
    const pages = await pdfPageTexts(bytes);
    expect(pages).toHaveLength(2);
    for (const text of ['Lyon', 'Marseille', 'Saint-Rambert', 'DCV 4', 'CAI Nord', '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10', '1-4, 5-10', 'RX 9']) expect(pages[0]).toContain(text);
    expect(pages[1]).toContain('Étalonnage');
  });

  // A PNG of 100 × 50 pixels: a company logo.
  const companyLogo = {
    data: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAGQAAAAyCAIAAAAlV+npAAAAa0lEQVR4nO3QUQkAIBTAwBfFKEY1qhX8G8LBAoybtY8em/zgo2DBgpUHCxasPFiwYOXBggUrDxYsWHmwYMHKgwULVh4sWLDyYMGClQcLFqw8WLBg5cGCBSsPFixYebBgwcqDBQtWHixYsPIuw9aJHo/eA8gAAAAASUVORK5CYII=',
    width: 100,
    height: 50,
  };
  it.each([
    // The form's own logo, 57 × 41, scaled by min(70.5 / 57, 47 / 41) into the logo box.
    { shown: 'the form’s own logo', logo: null, logoBox: [61, 93.9, 65.3, 47] },
    { shown: 'the company logo', logo: companyLogo, logoBox: [58.4, 99.8, 70.5, 35.3] },
  ])('draws the form’s drawing in its box and $shown centred in the logo box', async ({ logo, logoBox }) => {
    const bytes = await renderTemplatePdf([{ sheet: dcv(0), logo }]);
    const [logoShown, drawing] = (await pdfPageImages(bytes, 1)).sort((a, b) => a[1] - b[1]);
    expect(drawing).toEqual([52.8, 156.8, 374.6, 225.2]);
    logoShown.forEach((value, k) => expect(value).toBeCloseTo(logoBox[k], 0));
    expect(await pdfPageImages(bytes, 2)).toEqual([]);
  });

  it('spreads readings eighteen a page by date, after the sheets before it', async () => {
    const bytes = await renderTemplatePdf([{ sheet: sampleSheet('dbc', 1), logo: null }, { sheet: dcv(19), logo: null }], { footers: { dcv: 'Pied DCV' } });
    const pages = await pdfPageTexts(bytes);
    expect(pages).toHaveLength(4);
    expect(pages[2]).toMatch(/01\/01\/2024 .*X .*VS .*Agent 0/);
    expect(pages[2]).not.toContain('Étalonnage');
    expect(pages[3]).toContain('Agent 18');
    expect(pages.map((text) => text.includes('Pied DCV'))).toEqual([false, true, true, true]);
  });

  it('frames header, settings, equipment and reading fields where they print', async () => {
    const sheet = dcv(19);
    expect(dcvFocus(sheet, 'h:ligne')).toHaveLength(2);
    const [net] = dcvFocus(sheet, 'id:dcv1Filet');
    expect(net).toMatchObject({ page: 0, x: expect.closeTo(591.3 / 1190.52, 6), y: expect.closeTo(212.7 / 841.92, 6) });
    expect(dcvFocus(sheet, 'id:ponts2Date3')[0].y).toBeCloseTo(354.5 / 841.92, 6);
    expect(dcvFocus(sheet, 'id:dcv2relSerie')[0]).toMatchObject({ x: expect.closeTo(720.2 / 1190.52, 6), y: expect.closeTo(672.2 / 841.92, 6) });
    // the 19th reading by date opens the second readings page
    expect(await templateFocus(sheet, 'r:r18:u11')).toEqual([expect.objectContaining({ page: 2, y: expect.closeTo(170.1 / 841.92, 6) })]);
    expect(dcvFocus(sheet, 'rf:r17:agent')[0]).toMatchObject({ page: 1, y: expect.closeTo(564.4 / 841.92, 6) });
    for (const path of ['r:nope:u11', 'id:inconnu', 'h:voie', 'rf:r1:observations']) expect(dcvFocus(sheet, path)).toEqual([]);
  });
});
