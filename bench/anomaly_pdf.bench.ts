// @vitest-environment node
// Benchmarks of the anomaly sheet PDFs, each against jsPDF drawing the same
// images and texts without tables, in the same run:
//   cd web && ANOMALY_BENCH=1 npx vitest run
// - a sheet with 12 photos of 12 MP (JPEG, 4000 × 3000) and 8,000-character
//   texts (goal: at most 1.5×);
// - a dispatch note of 200 sheets, against the same texts wrapped to the same
//   column widths (goal: at most 1.5×).
// Both sides draw in Liberation Sans, embedded, as the program does.
// Prints the medians of the repetitions and their ratios.

import { jsPDF } from 'jspdf';
import { beforeAll, vi } from 'vitest';
import type { AnomalySheet } from '../web/src/api/anomaly';
import { anomalySheetPdf, dispatchNotePdf, sheetFontFiles, type PdfImage } from '../web/src/anomaly/pdf';
import { newAnomalySheet } from '../web/src/anomaly/rules';
import { addFonts, type FontFile } from '../web/src/sheets/draw';
import { sheetDocumentOptions } from '../web/src/sheets/pdfDocument';
import { fontFetch } from '../web/src/sheets/testFonts';
import { measure } from './medians';

const REPEAT = Number(process.env.ANOMALY_BENCH_REPEAT ?? 7);

let fonts: FontFile[] = [];
beforeAll(async () => {
  vi.stubGlobal('fetch', fontFetch());
  fonts = await sheetFontFiles();
  vi.unstubAllGlobals();
});

/** The baseline's document: the same options and font as the sheets'. */
function plainDocument(orientation: 'portrait' | 'landscape') {
  const doc = new jsPDF({ ...sheetDocumentOptions(), unit: 'mm', format: 'a4', orientation });
  addFonts(doc, fonts);
  doc.setFont('Liberation', 'normal');
  return doc;
}

// A JPEG of 4000 × 3000 as jsPDF reads it (its frame header), with 3.5 MB of
// entropy-coded bytes, the size of a camera's 12 MP photo; `seed` makes each distinct.
function photo(seed: number): PdfImage {
  const head = [0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0];
  const frame = [0xff, 0xc0, 0, 17, 8, 3000 >> 8, 3000 & 255, 4000 >> 8, 4000 & 255, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1];
  const body = new Uint8Array(3_500_000);
  let state = seed + 1;
  for (let k = 0; k < body.length; k += 1) {
    state = (state * 1103515245 + 12345) >>> 0;
    body[k] = (state >>> 24) % 0xff;
  }
  const bytes = new Uint8Array([...head, ...frame, ...body, 0xff, 0xd9]);
  return { data: `data:image/jpeg;base64,${Buffer.from(bytes).toString('base64')}`, width: 4000, height: 3000 };
}

// The dispatch note's columns, in millimetres.
const COLUMNS = [
  { x: 14, width: 16 },
  { x: 30, width: 26 },
  { x: 56, width: 52 },
  { x: 108, width: 113 },
  { x: 221, width: 22 },
  { x: 243, width: 40 },
];

const longText = (word: string) => `${word} `.repeat(Math.ceil(8000 / (word.length + 1))).slice(0, 8000);

const sheet = (number: number): AnomalySheet => ({
  ...newAnomalySheet('LC-2026-041', 'vt'),
  number,
  poste: 'SEI 13',
  centre: 'CENTRE B',
  installation: 'Baies alimentations',
  installationName: `Baie ${number}`,
  referenceDocs: 'E268 Folio 05',
  indice: 'B',
  subject: `Rack batteries non-raccordé à la terre ${number}`,
  blocking: number % 3 === 0,
});

it('draws a sheet with its photos and a dispatch note', () => {
  const photos = Array.from({ length: 12 }, (_, k) => ({ name: `Photo ${k + 1} — réserve R4`, image: photo(k) }));
  const big: AnomalySheet = {
    ...sheet(12),
    subject: longText('objet').slice(0, 600),
    description: longText('constat'),
    proposals: longText('proposition'),
    decision: { studyRequired: true, studyDate: '2026-05-02', studyBy: 'MOE', observations: longText('observation'), decision: longText('décision') },
  };
  const texts = [big.subject, big.description, big.proposals, big.decision!.observations, big.decision!.decision];
  measure(
    'sheet with 12 photos of 12 MP and 8,000-character texts / jsPDF, same images and texts without tables',
    () => anomalySheetPdf(big, { logo: null, photos, chantier: 'CH-2026-12 · Poste de Massy', sentVisa: null, fonts }),
    () => {
      const doc = plainDocument('portrait');
      let y = 20;
      for (const text of texts)
        for (const line of doc.splitTextToSize(text, 182) as string[]) {
          if (y > 280) {
            doc.addPage();
            y = 20;
          }
          doc.text(line, 14, y);
          y += 4.5;
        }
      photos.forEach(({ name, image }, k) => {
        if (k % 4 === 0) doc.addPage();
        const x = k % 2 === 0 ? 14 : 108;
        const top = Math.floor(k / 2) % 2 === 0 ? 24 : 133;
        doc.addImage(image.data, 'JPEG', x, top, 88, 66);
        doc.text(name, x + 44, top + 100, { align: 'center' });
      });
      return doc.output('arraybuffer');
    },
    REPEAT,
  );

  const sheets = Array.from({ length: 200 }, (_, k) => sheet(k + 1));
  measure(
    'dispatch note of 200 sheets / jsPDF, same texts wrapped to the same columns without tables',
    () => dispatchNotePdf(sheets, { logo: null, chantier: 'CH-2026-12 · Poste de Massy', signer: 'Lucie GARNIER (Responsable VT)', date: '2026-05-20', reminder: false, fonts }),
    () => {
      const doc = plainDocument('landscape');
      let y = 36;
      for (const entry of sheets) {
        if (y > 195) {
          doc.addPage();
          y = 20;
        }
        const cells = [String(entry.number), entry.poste, `${entry.installation} · ${entry.installationName}`, entry.subject, entry.blocking ? 'OUI' : 'NON', `${entry.referenceDocs} ind. ${entry.indice}`];
        // Each text wrapped to its column, as the table's cells are.
        const lines = cells.map((cell, k) => doc.splitTextToSize(cell, COLUMNS[k].width - 4) as string[]);
        lines.forEach((cellLines, k) => doc.text(cellLines, COLUMNS[k].x + 2, y));
        y += 4 + 4 * Math.max(...lines.map((cellLines) => cellLines.length));
      }
      return doc.output('arraybuffer');
    },
    REPEAT,
  );
});
