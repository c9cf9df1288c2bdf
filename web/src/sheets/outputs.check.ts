// @vitest-environment node
// Writes the PDF of each of the fifteen models, as they print without a
// filled sheet, for the outside checks (qpdf, pdffonts, pdfinfo, pdftotext).

import { mkdirSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { folderModels } from '../../build-tools/sheetModels';
import { drawPage, registerFonts } from './draw';
import { modelPages } from './modelPages';
import { addSheetPage, sheetDocument } from './pdfDocument';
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
