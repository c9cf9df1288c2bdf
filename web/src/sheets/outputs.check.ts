// Writes the PDF of each of the fifteen models, as they print without a
// filled sheet, for the outside checks (qpdf, pdffonts, pdfinfo, pdftotext).

import { mkdirSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { folderModels } from '../../build-tools/sheetModels';
import { drawPage, PAPER, registerFonts } from './draw';
import { modelPages } from './modelPages';
import { addSheetPage, sheetDocument } from './pdfDocument';
import { sampleSheet } from './sampleSheet';
import { renderTemplatePdf } from './sheetPdf';
import { TEMPLATES } from './templates';
import { fontFetch } from './testFonts';

const OUT = process.env.SHEET_OUTPUTS!;

it('writes the PDF of every model', async () => {
  vi.stubGlobal('fetch', fontFetch());
  mkdirSync(OUT, { recursive: true });
  for (const [name, model] of folderModels(resolve(process.cwd(), 'templates/xlsx'))) {
    const pages = modelPages(model);
    const doc = sheetDocument(pages[0].size);
    const families = await registerFonts(doc);
    const slot = model.sheets.flatMap((s) => s.drawings).find((d) => d.k === 'img');
    pages.forEach((page, i) => {
      if (i > 0) addSheetPage(doc, page.size);
      drawPage(doc, families, model, { ...page.descriptor, logo: null, logoSlot: (p) => p.src === slot?.src });
    });
    writeFileSync(`${OUT}/${name}.pdf`, new Uint8Array(doc.output('arraybuffer')));
  }
}, 600_000);

it('writes the PDF of a filled sheet of every template', async () => {
  vi.stubGlobal('fetch', fontFetch());
  const models = folderModels(resolve(process.cwd(), 'templates/xlsx'));
  for (const type of [...Object.keys(TEMPLATES), 'lampes-datzd']) {
    const sheet = sampleSheet(type === 'lampes-datzd' ? 'lampes' : type, 5);
    if (type === 'lampes-datzd') sheet.identification!.typeFeu = 'DATZD';
    const filler = TEMPLATES[sheet.typeId];
    const own = models.get(typeof filler.file === 'string' ? filler.file : filler.file(sheet))!;
    const pages = filler.pages(sheet, own);
    let doc: ReturnType<typeof sheetDocument> | null = null;
    let families = new Set<string>();
    for (const page of pages) {
      const model = page.template ? models.get(page.template)! : own;
      const ws = model.sheets.find((s) => s.name === page.sheet)!;
      const [w, h] = PAPER[ws.page.paper] ?? PAPER[9];
      const size: [number, number] = ws.page.orientation === 'landscape' ? [h, w] : [w, h];
      if (!doc) {
        doc = sheetDocument(size);
        families = await registerFonts(doc);
      } else addSheetPage(doc, size);
      const slot = model.sheets.flatMap((s) => s.drawings).find((d) => d.k === 'img');
      drawPage(doc, families, model, { ...page, logo: null, logoSlot: (p) => p.src === slot?.src });
    }
    writeFileSync(`${OUT}/filled-${type}.pdf`, new Uint8Array(doc!.output('arraybuffer')));
  }
}, 600_000);

it('writes an earth-connection sheet then a BSP sheet with its footer as one document', async () => {
  const models = folderModels(resolve(process.cwd(), 'templates/xlsx'));
  const fonts = fontFetch();
  vi.stubGlobal('fetch', async (url: string) => {
    const m = /templates\/([a-z0-9-]+)\.json$/.exec(url);
    if (m) return models.has(m[1]) ? new Response(JSON.stringify(models.get(m[1]))) : new Response(null, { status: 404 });
    return fonts(url);
  });
  const bytes = await renderTemplatePdf(
    [{ sheet: sampleSheet('terre'), logo: null }, { sheet: sampleSheet('bsp'), logo: null }],
    { footers: { bsp: '  Projet Lyon–Marseille & cie  ', terre: '   ' } },
  );
  writeFileSync(`${OUT}/dispatch-terre-bsp.pdf`, bytes);
}, 600_000);

it('writes a DCV sheet on its own form', async () => {
  vi.stubGlobal('fetch', fontFetch());
  const sheet = sampleSheet('dcv', 5);
  sheet.identification = { ...sheet.identification, pkPoste: '121+956', dcv1Filet: '800', dcv1emConstructeur: 'Ansaldo' };
  writeFileSync(`${OUT}/filled-dcv.pdf`, await renderTemplatePdf([{ sheet, logo: null }]));
}, 600_000);

it('writes a sheet in the generic layout', async () => {
  const { MAINTENANCE_TYPES } = await import('../maintenance/catalogue');
  const { renderCataloguePdf } = await import('./cataloguePdf');
  MAINTENANCE_TYPES.push({
    id: 'essai-generique',
    famille: 'campagne',
    label: 'Essai générique',
    titre: 'Fiche d’essai générique',
    repere: { label: 'Appareil', placeholder: '' },
    identification: [{ key: 'serie', label: 'Série', unit: 'n°' }],
    items: { label: 'Circuit', plural: 'Circuits', placeholder: '', fields: [{ key: 'relais', label: 'Relais' }] },
    releve: { general: [{ key: 'ubat', label: 'U batterie', unit: 'V', kind: 'number', max: 50 }], item: [{ key: 'urelais', label: 'U relais', unit: 'V', kind: 'number', min: 10, max: 14, group: 'Relais' }], natures: ['Contrôle'] },
  });
  const sheet = { ...sampleSheet('essai-generique', 2), identification: { serie: 'XK-9' } };
  writeFileSync(`${OUT}/generic-layout.pdf`, await renderCataloguePdf([{ sheet, logo: null }], { chantier: 'C-12 Ligne nouvelle' }));
});

it('writes the workbooks of a filled sheet of every template', async () => {
  const { DOMParser, XMLSerializer } = await import('@xmldom/xmldom');
  const { readFileSync } = await import('node:fs');
  const { exportMaintenanceXlsx } = await import('./xlsxFiller');
  const folder = resolve(process.cwd(), 'templates/xlsx');
  const models = folderModels(folder);
  vi.stubGlobal('DOMParser', DOMParser);
  vi.stubGlobal('XMLSerializer', XMLSerializer);
  vi.stubGlobal('fetch', async (url: string) => {
    const json = /templates\/([a-z0-9-]+)\.json$/.exec(url);
    if (json) return models.has(json[1]) ? new Response(JSON.stringify(models.get(json[1]))) : new Response(null, { status: 404 });
    const book = /templates\/xlsx\/([a-z0-9-]+)\.xlsx$/.exec(url);
    if (book && models.has(book[1])) return new Response(readFileSync(`${folder}/${book[1]}.xlsx`));
    return new Response(null, { status: 404 });
  });
  for (const type of [...Object.keys(TEMPLATES), 'lampes-datzd']) {
    const sheet = sampleSheet(type === 'lampes-datzd' ? 'lampes' : type, type === 'bsp' ? 90 : 5);
    if (type === 'lampes-datzd') sheet.identification!.typeFeu = 'DATZD';
    const files = await exportMaintenanceXlsx(sheet, null, { [sheet.typeId]: 'Projet A & B' });
    for (const file of files) writeFileSync(`${OUT}/filled-${type}${file.suffix}.xlsx`, file.bytes);
  }
  // a red logo of 40 × 20 pixels in the logo slot
  const { encodePng } = await import('./png');
  const red = encodePng({ width: 40, height: 20, pixels: Uint8Array.from({ length: 3200 }, (_, i) => [200, 10, 20, 255][i % 4]) });
  const logo = { data: `data:image/png;base64,${Buffer.from(red).toString('base64')}`, width: 40, height: 20 };
  const [withLogo] = await exportMaintenanceXlsx(sampleSheet('dbc', 2), logo);
  writeFileSync(`${OUT}/logo-dbc.xlsx`, withLogo.bytes);
}, 600_000);

it('writes the PDFs and workbooks of the battery sheets', async () => {
  vi.stubGlobal('fetch', fontFetch());
  const { batterySample } = await import('../maintenance/batterySamples');
  const { exportMt476Xlsx } = await import('./mt476Xlsx');
  const { encodePng } = await import('./png');
  const blue = encodePng({ width: 60, height: 20, pixels: Uint8Array.from({ length: 4800 }, (_, i) => [24, 72, 168, 255][i % 4]) });
  const logo = { data: `data:image/png;base64,${Buffer.from(blue).toString('base64')}`, width: 60, height: 20 };
  // more readings than the first page holds, so that every layout pages on
  const samples: [string, number, number?][] = [['batterie-scp', 8], ['batterie-accu-in0476', 2], ['batterie-scp-scpe-scpeg', 8, 64], ['batterie-scpeg-24v', 3], ['decharges', 2]];
  for (const [typeId, readings, elements] of samples) {
    const sheet = batterySample(typeId, readings, elements);
    writeFileSync(`${OUT}/battery-${typeId}.pdf`, await renderTemplatePdf([{ sheet, logo }]));
    writeFileSync(`${OUT}/battery-${typeId}.xlsx`, await exportMt476Xlsx(sheet, logo));
  }
}, 600_000);
