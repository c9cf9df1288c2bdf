// @vitest-environment node
// Benchmark of the notebook's documents for the maximal notebook of
// bench/notebook_generator.hpp (bench/maximal_notebook.ts), in the same run:
//   cd web && NOTEBOOK_EXPORT_BENCH=1 npx vitest run
// - the PDF against drawing as many plain autotable cells (one table of six
//   columns, as many rows as the document's tables hold) on A4 pages; goal 2×;
// - the workbook against fflate zipping the same XML parts; goal 1.5×.

import { jsPDF } from 'jspdf';
import { autoTable } from 'jspdf-autotable';
import { unzipSync, zipSync } from 'fflate';
import { notebookPdf } from '../web/src/notebook/export/notebookPdf';
import { notebookWorkbook } from '../web/src/notebook/export/notebookSheets';
import { operationsOf } from '../web/src/notebook/model';
import { measure } from './medians';
import { maximalNotebook } from './maximal_notebook';

const REPEAT = Number(process.env.NOTEBOOK_EXPORT_BENCH_REPEAT ?? 3);

// Each measure keeps its baseline's data to itself, so the other's garbage is not left in the heap it runs in.
function measurePdf(notebook: ReturnType<typeof maximalNotebook>) {
  // Rows of the fiche tables, the generic fiches, the group slices and the pieces.
  const generics = notebook.generics.reduce((sum, fiche) => sum + operationsOf(fiche).length + fiche.sections.length + 3, 0);
  const fiches = notebook.fiches.reduce((sum, fiche) => {
    if (fiche.kind === 'group') return sum + Math.ceil((fiche.installations?.length ?? 0) / 10) * (120 + 4 + 120);
    if (fiche.kind === 'releve') return sum + ((fiche.material as unknown[] | undefined)?.length ?? 0);
    return sum + operationsOf(fiche).length + fiche.sections.length + 3;
  }, 0);
  const rows = generics + fiches + notebook.references.length + notebook.aideMemoire.length + notebook.reserves.length + notebook.fiches.length;
  const body = Array.from({ length: rows }, (_, k) => [String(k), 'Vérifier le serrage des connexions', 'C', 'DUPONT', '05/03/2024', 'JDU']);
  let pages = 0;
  measure(
    `notebook PDF (${rows} rows)`,
    () => (pages = new Uint8Array(notebookPdf(notebook, { footer: '' })).length),
    () => {
      const doc = new jsPDF({ unit: 'mm', format: 'a4', compress: true });
      autoTable(doc, { theme: 'grid', body, styles: { fontSize: 8, cellPadding: 1.4 } });
      return doc.output('arraybuffer');
    },
    REPEAT,
  );
  expect(pages).toBeGreaterThan(0);
}

function measureWorkbook(notebook: ReturnType<typeof maximalNotebook>) {
  const workbook = notebookWorkbook(notebook, { footer: '' });
  const parts = unzipSync(workbook);
  measure(`notebook workbook (${(workbook.length / 1e6).toFixed(1)} MB)`, () => notebookWorkbook(notebook, { footer: '' }), () => zipSync(parts, { level: 6 }), REPEAT);
}

test('the maximal notebook as PDF and as workbook, against plain autotable cells and fflate', () => {
  const notebook = maximalNotebook();
  measureWorkbook(notebook);
  measurePdf(notebook);
}, 1_800_000);
