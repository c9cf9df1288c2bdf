import { renderCataloguePdf } from './cataloguePdf';
import { MAINTENANCE_TYPES } from '../maintenance/catalogue';
import type { SheetType } from '../maintenance/fields';
import { sampleSheet } from './sampleSheet';
import { renderMaintenancePdf, renderTemplatePdf, templateFocus } from './sheetPdf';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { pdfPageTexts } from './pdfText';
import { serveTemplatesAndFonts } from './testFonts';
import { exportMaintenanceXlsx } from './xlsxFiller';

const native = vi.hoisted(() => ({
  render: vi.fn(async (_values: unknown, format: string, _logo: unknown) => new TextEncoder().encode(`ITE ${format}`)),
  focus: vi.fn(async () => [[1, 0.1, 0.2, 0.3, 0.05]]),
  merge: vi.fn(async (parts: Uint8Array[]) => parts[0]),
}));
vi.mock('../api/ite', () => ({ iteDocumentsClient: { maintenanceRender: native.render, maintenanceFocus: native.focus, mergePdfs: native.merge } }));

serveTemplatesAndFonts();
beforeEach(() => vi.clearAllMocks());

const latin1 = (bytes: Uint8Array) => new TextDecoder('latin1').decode(bytes);
const pageCount = (bytes: Uint8Array) => latin1(bytes).match(/\/Type \/Page\b/g)?.length ?? 0;
const mediaBoxes = (bytes: Uint8Array) => [...latin1(bytes).matchAll(/\/MediaBox \[([^\]]+)\]/g)].map((m) => m[1].trim().split(/\s+/).map(Number).slice(2).map(Math.round));

const ite: MaintenanceSheet = {
  typeId: 'cdv-ite',
  identification: { termination: 'CIR' },
  releves: [{ id: 'a', date: '2024-01-02', nature: 'Maintenance', agent: 'J. M.', observations: '', values: { uve: '3,4' }, items: {} }],
};

describe('renderMaintenancePdf', () => {
  it('renders the sheets around an ITE sheet apart and joins the three parts in order', async () => {
    const entries = [{ sheet: sampleSheet('terre'), logo: null }, { sheet: ite, logo: null }, { sheet: sampleSheet('bsp'), logo: null }];
    await renderMaintenancePdf(entries, { footers: { 'cdv-ite': 'Pied ITE', bsp: 'Pied BSP' } });
    expect(native.render).toHaveBeenCalledTimes(1);
    const [values, format, logo] = native.render.mock.calls[0];
    expect(format).toBe('pdf');
    expect(logo).toBeNull();
    expect(values).toEqual({
      identification: { termination: 'CIR', line: '', post: '', zone: '', track: '' },
      releves: [{ uve: '3,4', maintenanceType: 'MP', entryDate: '2024-01-02', visaAgent: 'J. M.', notes: '' }],
    });
    const [parts] = native.merge.mock.calls[0];
    expect(parts).toHaveLength(3);
    // the earth connection: one identification page, one maintenance page pair
    expect(pageCount(parts[0])).toBe(3);
    expect(latin1(parts[1])).toBe('ITE pdf');
    expect(pageCount(parts[2])).toBe(2);
  });

  it('leaves a list without ITE sheet to the template drawing, without the native side', async () => {
    const bytes = await renderMaintenancePdf([{ sheet: sampleSheet('dbc'), logo: null }]);
    expect(pageCount(bytes)).toBe(1);
    expect(native.merge).not.toHaveBeenCalled();
  });

  it('hands a list of one ITE sheet back as the ITE document itself', async () => {
    const bytes = await renderMaintenancePdf([{ sheet: ite, logo: null }]);
    expect(latin1(bytes)).toBe('ITE pdf');
  });
});

describe('renderTemplatePdf', () => {
  it('draws a battery sheet with its own drawer after a template sheet', async () => {
    const pages = await pdfPageTexts(await renderTemplatePdf([{ sheet: sampleSheet('dbc'), logo: null }, { sheet: { typeId: 'decharges' }, logo: null }]));
    expect(pages).toHaveLength(2);
    expect(pages[1]).toContain('GRAPHIQUES DE DÉCHARGES');
  });
});

describe('generic layout', () => {
  const type: SheetType = {
    id: 'essai-generique',
    famille: 'campagne',
    label: 'Essai générique',
    titre: 'Fiche d’essai générique',
    symbole: 'S1',
    referentiel: 'IN 1234',
    repere: { label: 'Appareil', placeholder: '' },
    identification: [{ key: 'serie', label: 'Série', unit: 'n°' }, { key: 'mes', label: 'Mise en service', kind: 'date' }],
    releve: { general: [{ key: 'u', label: 'Tension', unit: 'V', kind: 'number', min: 10, max: 14 }, { key: 'ok', label: 'Essai', kind: 'check' }], natures: ['Contrôle'] },
    notes: ['Note de la fiche'],
  };
  const sheet: MaintenanceSheet = {
    typeId: type.id,
    repere: 'A7',
    ligne: 'Lyon à Dijon',
    identification: { serie: 'XK-9', mes: '2019-04-01' },
    releves: [{ id: 'r', date: '2024-05-06', nature: 'Contrôle', agent: 'P. D.', observations: 'RAS', values: { u: '15,2', ok: '1' }, items: {} }],
  };
  beforeAll(() => MAINTENANCE_TYPES.push(type));
  afterAll(() => MAINTENANCE_TYPES.splice(MAINTENANCE_TYPES.indexOf(type), 1));

  it('draws every sheet in the generic layout as soon as one sheet has no model', async () => {
    const bytes = await renderTemplatePdf([{ sheet: sampleSheet('bsp'), logo: null }, { sheet, logo: null }], { chantier: 'C-12 Ligne nouvelle' });
    // A4 landscape, the BSP sheet in the generic layout of its type too
    const boxes = mediaBoxes(bytes);
    expect(boxes.every(([w, h]) => w === 842 && h === 595)).toBe(true);
    const text = (await pdfPageTexts(bytes)).at(-1)!;
    for (const shown of ['FICHE D’ESSAI GÉNÉRIQUE', 'Sy : S1', 'IN 1234', 'Appareil A7', 'Lyon à Dijon', 'Série (n°)', 'XK-9', '01/04/2019', 'Tension (V)', 'Limites', '10 à 14', '06/05/2024', '15,2', 'RAS', 'Note de la fiche', 'Corvantile Studio · C-12 Ligne nouvelle', 'Page 3 / 3']) {
      expect(text).toContain(shown);
    }
  });

  it('leaves out the page of a sheet of an unknown type; alone, it gives one empty page with the footer line', async () => {
    expect(await pdfPageTexts(await renderCataloguePdf([{ sheet: { typeId: 'inconnu' }, logo: null }], { chantier: 'C-12' }))).toEqual(['Corvantile Studio · C-12 Page 1 / 1']);
    const three = await pdfPageTexts(await renderCataloguePdf([{ sheet, logo: null }, { sheet: { typeId: 'inconnu' }, logo: null }, { sheet, logo: null }]));
    expect(three.map((page) => /Page \d \/ \d/.exec(page)?.[0])).toEqual(['Page 1 / 2', 'Page 2 / 2']);
  });
});

describe('templateFocus of sheets drawn without a filler', () => {
  it('asks the native ITE renderer with the reading’s column, and gives nothing for other paths', async () => {
    expect(await templateFocus(ite, 'r:a:uve')).toEqual([{ page: 1, x: 0.1, y: 0.2, w: 0.3, h: 0.05 }]);
    expect(native.focus).toHaveBeenLastCalledWith(expect.anything(), 'rk:0:uve');
    await templateFocus(ite, 'rf:a:nature');
    expect(native.focus).toHaveBeenLastCalledWith(expect.anything(), 'rk:0:nature');
    await templateFocus(ite, 'rf:a:agent');
    expect(native.focus).toHaveBeenLastCalledWith(expect.anything(), 'rk:0:visaAgent');
    native.focus.mockClear();
    for (const path of ['it:x:label', 'r:absent:uve', 'h:pk']) expect(await templateFocus(ite, path)).toEqual([]);
    expect(native.focus).not.toHaveBeenCalled();
  });
});

describe('exportMaintenanceXlsx of sheets with writers of their own', () => {
  it('has the native ITE renderer write the workbook, and refuses a type with no writer', async () => {
    const files = await exportMaintenanceXlsx(ite, null);
    expect(files.map((f) => [f.suffix, latin1(f.bytes)])).toEqual([['', 'ITE xlsx']]);
    const [battery] = await exportMaintenanceXlsx({ typeId: 'batterie-scp' }, null);
    expect([battery.suffix, latin1(battery.bytes.slice(0, 2))]).toEqual(['', 'PK']);
    await expect(exportMaintenanceXlsx({ typeId: 'inconnu' }, null)).rejects.toThrow('Pas de modèle Excel pour ce type de fiche.');
  });
});
