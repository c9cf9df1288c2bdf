// @vitest-environment node
// Benchmark of the UM 71 CB sheet model: the pages of a sheet with 1,000
// readings (67 versos, every text fitted to its cell) against a baseline in
// the same run, the readings sorted by date and their cell texts formatted
// alone. Goal: at most 3 times the baseline.
//   cd web && SHEET_BENCH=1 npx vitest run
// Prints the medians of the repetitions.

import { resolve } from 'node:path';
import { folderModels } from '../web/build-tools/sheetModels';
import type { MaintenanceSheet, SheetReading } from '../web/src/sheets/sheetDocument';
import { um71cbPages } from '../web/src/sheets/um71cb';

const REPEAT = Number(process.env.SHEET_BENCH_REPEAT ?? 15);
const MEASURED = ['ibe', 'ube', 'uem', 'uve', 'uvr', 'ubia', 'ur1r2', 'ibr', 'ubr', 'uber', 'iber', 'ir', 'ubiae', 'ubiar'];
const NATURES = ['Étalonnage', 'Maintenance', 'Contrôle EF 5 A n° 7', 'Visite de sécurité'];

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function sheetWith(count: number): MaintenanceSheet {
  const releves: SheetReading[] = Array.from({ length: count }, (_, k) => ({
    id: `r${k}`,
    date: `${2000 + (k % 24)}-${String(1 + (k % 12)).padStart(2, '0')}-${String(1 + (k % 28)).padStart(2, '0')}`,
    nature: NATURES[k % 4],
    agent: 'Jean-Philippe Lefèvre-Dumas',
    observations: k % 3 ? '' : `Serrage des connexions, contrôle visuel des joints (intervention ${k})`,
    values: { tempsT: 'T', tempsH: 'S', shunt: '1', connexions: '1', surface: '0', urel: '25', ...Object.fromEntries(MEASURED.map((key, i) => [key, ((k + i) % 50 / 10 + 1).toFixed(2).replace('.', ',')])) },
    items: {},
  }));
  return {
    typeId: 'cdv-um71-cb',
    repere: 'Z 12',
    ligne: 'Lyon à Marseille',
    voie: 'V1',
    identification: { frequence: '1700', electrification: '1500 V continu', montage: 'Émission et réception sur JES', longueur: '800', cableEm: '300', cableRec: '300', jesa: 'Sans JESA' },
    releves,
  };
}

/** The baseline: the readings sorted by date and each cell's text written, without runs or fitting. */
function sortedAndFormatted(sheet: MaintenanceSheet): number {
  const readings = [...(sheet.releves ?? [])].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  let chars = 0;
  for (const r of readings) {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(r.date)!;
    const cells = [
      `${m[3]}/${m[2]}/${m[1].slice(2)}`,
      r.values.tempsT ?? '',
      r.values.tempsH ?? '',
      ...MEASURED.map((key) => (r.values[key] ?? '').trim()),
      ...['shunt', 'connexions', 'surface'].map((key) => (r.values[key] === '1' ? 'X' : '')),
      [r.values.urel ? `URel ${r.values.urel} V` : '', r.observations.trim()].filter(Boolean).join(' – '),
      NATURES.includes(r.nature) ? 'X' : '',
      r.agent.trim(),
    ];
    for (const cell of cells) chars += cell.length;
  }
  return chars;
}

it('pages a UM 71 CB sheet of 1,000 readings', () => {
  const model = folderModels(resolve(process.cwd(), 'templates/xlsx')).get('cdv-um71-cb')!;
  const sheet = sheetWith(1000);
  const times: number[] = [];
  const baseline: number[] = [];
  let pages = 0;
  for (let i = 0; i < REPEAT; i += 1) {
    let t = performance.now();
    sortedAndFormatted(sheet);
    baseline.push(performance.now() - t);
    t = performance.now();
    pages = um71cbPages(sheet, model).length;
    times.push(performance.now() - t);
  }
  const paged = median(times);
  const base = median(baseline);
  console.log(`UM 71 CB pages, 1,000 readings: ${pages} pages, ${paged.toFixed(1)} ms (baseline ${base.toFixed(1)} ms, ratio ${(paged / base).toFixed(2)}); median of ${REPEAT}`);
});
