// @vitest-environment node
// Benchmark of the work sheet PDF, against a baseline in the same run: the
// PDF of a DCV sheet whose document is 921,600 bytes (the bound of a sheet:
// many equipment with every value entered) against the PDF of an empty DCV
// sheet (one page: header, strip and footer).
//   cd web && WORKSHEET_BENCH=1 npx vitest run
// Goal: linear, at most the baseline's cost per equipment row. Prints the
// medians of the repetitions, their ratio and the ratio per row.
// Then the same sheet against the plain library writing the same texts (the
// sheet's text calls recorded once and played again on a new document,
// without its frames, lines and boxes; goal: at most 2×), and against a
// quarter of its equipment (goal: linear, at most 4.4×), the library writing
// the quarter's texts giving its own growth.

import { expect, it, vi } from 'vitest';
import { newSheet, type ReferenceRow, type WorkSheet } from '../web/src/worksheets/model';
import { sheetPdf, type SheetPdfContext } from '../web/src/worksheets/sheetPdf';

// The text calls of documents made while `recording.calls` is set; font and
// colour setters included, queries (text widths) not.
type Call = [string, unknown[]];
const TEXT_CALLS = new Set(['setFont', 'setFontSize', 'setTextColor', 'text', 'addPage']);
const recording = vi.hoisted(() => ({ calls: null as [string, unknown[]][] | null }));
vi.mock('../web/node_modules/jspdf', async (original) => {
  const library = await original<typeof import('../web/node_modules/jspdf')>();
  class Recorded extends library.jsPDF {
    constructor(...args: ConstructorParameters<typeof library.jsPDF>) {
      super(...args);
      const calls = recording.calls;
      if (!calls) return;
      return new Proxy(this, {
        get(target, name, receiver) {
          const value = Reflect.get(target, name, receiver);
          if (typeof name !== 'string' || !TEXT_CALLS.has(name) || typeof value !== 'function') return value;
          return (...callArgs: unknown[]) => {
            calls.push([name, callArgs]);
            return value.apply(target, callArgs);
          };
        },
      });
    }
  }
  return { ...library, jsPDF: Recorded };
});

const REPEAT = Number(process.env.WORKSHEET_BENCH_REPEAT ?? 9);
const BOUND = 921_600;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const context: SheetPdfContext = { logo: null, projectName: 'Ligne N – Versailles', projectNumber: 'CH-2026-07', after: {}, lf: {}, points: {} };
let counter = 0;
const uuid = () => `00000000-0000-4000-8000-${String((counter += 1)).padStart(12, '0')}`;

// Equipment rows are added, each with ranges and all its values, then the
// last ones taken off until the document is within the bound.
function fullSheet(keptShare = 1): WorkSheet {
  const empty = newSheet({ typeId: 'dcv', poste: 'SEI 76', centre: '', voie: '', rows: [], author: 'Lucie Garnier', uuid, date: '2026-05-14' });
  const sheet: WorkSheet = { ...empty, createdBy: 'Lucie GARNIER', createdAt: '2026-05-14T08:00:00Z', updatedBy: 'Lucie GARNIER', updatedAt: '2026-05-14T08:00:00Z' };
  const keys = (name: string) => ['dcvua', 'dcvu1', 'dcvu2', 'dcvir', 'iso', 'rst', 'coupure', 'terre'].flatMap((id) => ['DCV-1', 'DCV-2'].map((position) => [id, `${name}|${id}|${position}`]));
  const add = (k: number) => {
    const name = `DCV${String(k).padStart(4, '0')}`;
    sheet.cdvs.push(name);
    sheet.plages[name] = { dcvua: { min: '10', max: '12' }, dcvu1: { min: '1,5', max: '3' }, dcvu2: { min: '1,5', max: '3' }, dcvir: { min: '20', max: '40' }, iso: { min: '10' }, rst: { min: '0,1', max: '0,5' } };
    for (const [id, key] of keys(name)) sheet.valeurs[key] = id === 'coupure' || id === 'terre' ? (k % 7 ? 'OK' : 'NOK') : `${(k % 9) + 1},${k % 100}`;
  };
  const remove = () => {
    const name = sheet.cdvs.pop()!;
    delete sheet.plages[name];
    for (const [, key] of keys(name)) delete sheet.valeurs[key];
  };
  let k = 0;
  while (JSON.stringify(sheet).length <= BOUND) for (const end = k + 100; k < end; k += 1) add(k);
  while (JSON.stringify(sheet).length > BOUND) remove();
  for (const kept = Math.round(sheet.cdvs.length * keptShare); sheet.cdvs.length > kept; ) remove();
  return sheet;
}

/** The text calls of the sheet's PDF. */
function textCalls(sheet: WorkSheet): Call[] {
  recording.calls = [];
  try {
    sheetPdf(sheet, context);
    return recording.calls;
  } finally {
    recording.calls = null;
  }
}

/** The recorded calls played on a new document like the sheet's; its size. */
async function replay(calls: Call[]): Promise<number> {
  const { jsPDF } = await import('jspdf');
  const doc = new jsPDF({ unit: 'mm', format: 'a3', orientation: 'landscape', compress: true });
  const target = doc as unknown as Record<string, (...args: unknown[]) => unknown>;
  for (const [name, args] of calls) target[name](...args);
  return doc.output('arraybuffer').byteLength;
}

it('draws the PDF of a sheet at the bound linearly against an empty sheet', async () => {
  const full = fullSheet();
  const empty = newSheet({ typeId: 'dcv', poste: 'SEI 76', centre: '', voie: '', rows: [], author: 'Lucie Garnier', uuid, date: '2026-05-14' });
  const rows = full.cdvs.length;
  const times: number[] = [];
  const bases: number[] = [];
  let pages = 0;
  for (let i = 0; i < REPEAT; i += 1) {
    let t = performance.now();
    sheetPdf(empty, context);
    bases.push(performance.now() - t);
    t = performance.now();
    pages = sheetPdf(full, context).byteLength;
    times.push(performance.now() - t);
  }
  const [a, b] = [median(times), median(bases)];
  console.log(
    `work sheet PDF of ${JSON.stringify(full).length} bytes (${rows} equipment, ${pages} PDF bytes): ${a.toFixed(1)} ms against ${b.toFixed(1)} ms for an empty sheet, ratio ${(a / b).toFixed(1)}, ${(a / b / rows).toFixed(3)} per row; median of ${REPEAT}`,
  );
  expect(rows).toBeGreaterThan(0);

  const calls = textCalls(full);
  const quarter = fullSheet(1 / 4);
  const quarterCalls = textCalls(quarter);
  const plain: number[] = [];
  const fulls: number[] = [];
  const quarters: number[] = [];
  const plainQuarters: number[] = [];
  // The growth's two sizes timed side by side in one loop, as the library's are.
  for (let i = 0; i < REPEAT; i += 1) {
    let t = performance.now();
    await replay(calls);
    plain.push(performance.now() - t);
    t = performance.now();
    sheetPdf(full, context);
    fulls.push(performance.now() - t);
    t = performance.now();
    sheetPdf(quarter, context);
    quarters.push(performance.now() - t);
    t = performance.now();
    await replay(quarterCalls);
    plainQuarters.push(performance.now() - t);
  }
  const [p, f, q, pq] = [median(plain), median(fulls), median(quarters), median(plainQuarters)];
  console.log(`work sheet PDF of ${rows} equipment against the library writing its ${calls.filter(([name]) => name === 'text').length} texts alone: ${a.toFixed(1)} ms against ${p.toFixed(1)} ms, ratio ${(a / p).toFixed(2)}; median of ${REPEAT}`);
  console.log(`work sheet PDF of ${rows} equipment against ${quarter.cdvs.length}: ${f.toFixed(1)} ms against ${q.toFixed(1)} ms, growth ${(f / q).toFixed(2)}; median of ${REPEAT}`);
  console.log(`the library writing the texts of ${rows} equipment against those of ${quarter.cdvs.length}: ${p.toFixed(1)} ms against ${pq.toFixed(1)} ms, growth ${(p / pq).toFixed(2)}; median of ${REPEAT}`);
}, 600_000);
