// @vitest-environment node
// Benchmark of the maintenance sheet rules and of the battery workbook, each
// against a baseline in the same run:
// - completeness and out-of-limits counting of a BSP sheet of 200 readings by
//   6 commanded messages, and of a battery sheet of 64 elements by 100
//   readings, against reading the same values as numbers without the rules
//   (goal: at most 3 times);
// - the workbook of that battery sheet against zipping the same parts with
//   fflate at the same level (goal: at most 2 times).
//   cd web && MAINTENANCE_BENCH=1 npx vitest run
// Prints the medians of the repetitions.

import { unzipSync, zipSync } from 'fflate';
import { batterySample } from '../web/src/maintenance/batterySamples';
import { completeness, outOfLimitsCount } from '../web/src/maintenance/checks';
import type { MaintenanceSheet, SheetReading } from '../web/src/sheets/sheetDocument';
import { exportMt476Xlsx } from '../web/src/sheets/mt476Xlsx';

const REPEAT = Number(process.env.MAINTENANCE_BENCH_REPEAT ?? 15);
const BSP_FIELDS = ['sgUAc', 'sgUAa', 'sgUA62', 'sgUA125', 'sdUAc', 'sdUAa', 'sdUA62', 'sdUA125', 'sgUBc', 'sgUBa', 'sdUBc', 'sdUBa', 'utbg', 'utbd'];

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function bspSheet(): MaintenanceSheet {
  const releves: SheetReading[] = Array.from({ length: 200 }, (_, k) => ({
    id: `r${k}`,
    date: `${2000 + (k % 24)}-${String(1 + (k % 12)).padStart(2, '0')}-${String(1 + (k % 28)).padStart(2, '0')}`,
    nature: 'Maintenance',
    agent: 'Jean-Philippe Lefèvre-Dumas',
    observations: '',
    values: Object.fromEntries(
      [1, 2, 3, 4, 5, 6].flatMap((n) => BSP_FIELDS.map((key, i) => [n === 1 ? key : `${key}@${n}`, String(((k + i + n) % 90) + 20).replace(/(\d)$/, ',$1')])),
    ),
    items: {},
  }));
  return {
    typeId: 'bsp',
    repere: 'NF1302',
    ligne: 'Lyon à Marseille',
    voie: 'V1',
    pk: '17+920',
    identification: { pkPrci: '16+100', cepSerie: 'AB12', msg1: 'ABP', msg2: 'K22', msg3: 'ELGV', msg4: 'EODJ', msg5: 'AODJ', msg6: 'C300-C430' },
    releves,
  };
}

/** The baseline: every typed value of the sheet read as a number, without rules. */
function readValues(sheet: MaintenanceSheet): number {
  let sum = 0;
  const read = (text: string) => {
    const n = Number(text.trim().replace(',', '.').replace(/\s+/g, ''));
    if (Number.isFinite(n)) sum += n;
  };
  for (const reading of sheet.releves ?? []) {
    for (const value of Object.values(reading.values)) read(value);
    for (const values of Object.values(reading.items)) for (const value of Object.values(values)) read(value);
  }
  return sum;
}

function measure(label: string, sheet: MaintenanceSheet) {
  const rules: number[] = [];
  const baseline: number[] = [];
  let result = '';
  for (let i = 0; i < REPEAT; i += 1) {
    // a fresh document each time, as the screens hand over a new copy after each edit
    const copy: MaintenanceSheet = JSON.parse(JSON.stringify(sheet));
    let t = performance.now();
    readValues(copy);
    baseline.push(performance.now() - t);
    t = performance.now();
    const { percent } = completeness(copy);
    const out = outOfLimitsCount(copy);
    rules.push(performance.now() - t);
    result = `${percent} %, ${out} hors limites`;
  }
  const [ruled, base] = [median(rules), median(baseline)];
  console.log(`${label} (${JSON.stringify(sheet).length} bytes; ${result}): ${ruled.toFixed(2)} ms (baseline ${base.toFixed(2)} ms, ratio ${(ruled / base).toFixed(2)}, goal 3); median of ${REPEAT}`);
}

it('counts completeness and values outside their limits', () => {
  measure('BSP, 200 readings × 6 messages', bspSheet());
  measure('Battery, 64 elements × 100 readings', batterySample('batterie-scp-scpe-scpeg', 100, 64));
});

it('writes the battery workbook', async () => {
  const sheet = batterySample('batterie-scp-scpe-scpeg', 100, 64);
  const parts = unzipSync(await exportMt476Xlsx(sheet, null));
  const written: number[] = [];
  const zipped: number[] = [];
  let size = 0;
  for (let i = 0; i < REPEAT; i += 1) {
    let t = performance.now();
    zipSync(parts, { level: 6 });
    zipped.push(performance.now() - t);
    // a fresh document each time, as the screens hand over a new copy after each edit; the copy is not the export's
    const copy: MaintenanceSheet = JSON.parse(JSON.stringify(sheet));
    t = performance.now();
    size = (await exportMt476Xlsx(copy, null)).length;
    written.push(performance.now() - t);
  }
  const [ours, base] = [median(written), median(zipped)];
  console.log(`Battery workbook, 64 elements × 100 readings (${size} bytes, ${Object.keys(parts).length} parts): ${ours.toFixed(1)} ms (zipping the same parts ${base.toFixed(1)} ms, ratio ${(ours / base).toFixed(2)}, goal 2); median of ${REPEAT}`);
});
