// @vitest-environment node
// Benchmark of the printed cable life sheet, against jsPDF drawing as many
// plain text cells (a box and a short text each) on as many pages of the same
// sizes, in the same run:
// - the "Dossier de vie" of a 224-conductor cable with a full matrix and 200
//   entries (cover, insulation form, 12 recto and verso pairs);
// - the export of 500 ordinary cables (3 segments, 2 boxes, 6 entries, 8 pairs).
//   cd web && CABLE_PDF_BENCH=1 npx vitest run
// Goal: at most 2× the baseline. Prints the medians and their ratio.

import { jsPDF } from 'jspdf';
import { it } from 'vitest';
import type { FicheVieCable, TechnicalCheck } from '../web/src/api/cables';
import { buildCablePdf, type CablePdfKind } from '../web/src/cables/cablePdf';
import { INSULATION_TEMPLATE, RECTO_TEMPLATE, VERSO_TEMPLATE } from '../web/src/cables/cablePdfTemplates';
import { defaultCableSettings, matrixCells, newCableSheet } from '../web/src/cables/cableModel';
import { measure } from './medians';

const REPEAT = Number(process.env.CABLE_PDF_BENCH_REPEAT ?? 5);
const KINDS: CablePdfKind[] = ['garde', 'isolement', 'vie'];
const settings = { ...defaultCableSettings(), lineFrom: 'Quimper', lineTo: 'Landerneau', station: 'Châteaulin', establishment: 'Infrapôle Bretagne' };
const COVER_CELLS = 40;

function sheet(conductors: number, kind: string, entries: number, segments: number): FicheVieCable {
  const size = kind === 'paire' ? conductors / 2 : conductors;
  const matrix = Object.fromEntries(matrixCells(size).map((cell, index) => [cell.key, String(1000 + (index % 900))]));
  const check = (n: number): TechnicalCheck => ({
    id: `c${n}`,
    kind: 'verification',
    date: `2026-${String((n % 12) + 1).padStart(2, '0')}-10`,
    temperature: 'Chaud',
    humidity: 'Sec',
    continuity: 'OK',
    witnessPair: 'Paire 1',
    insulationWiresMohm: 1200,
    insulationEarthMohm: 900,
    agent: 'Lucie Garnier',
    entity: 'VELMOR',
    observations: `Contrôle périodique ${n}`,
    matrix,
  });
  return {
    ...newCableSheet(settings),
    name: `C${conductors}-${entries}`,
    sheetNumber: '12',
    cableType: { id: 't', name: `Câble ${conductors}`, kind, count: size, sectionMm2: 0.9, symbol: '7.843.4094' },
    lengthM: 1500,
    segments: Array.from({ length: segments }, (_, n) => ({ id: `s${n}`, lot: `2026/${n}`, manufacturer: 'Nexans', lengthM: 500, connection: 'STI', added: false })),
    junctions: Array.from({ length: Math.max(0, segments - 1) }, (_, n) => ({ id: `j${n}`, pkKm: 12 + n / 2, manufacturer: '', lot: '', fitter: 'Paul Martin', entity: 'VELMOR', date: '2026-03-01', added: false })),
    checks: Array.from({ length: Math.ceil(entries / 2) }, (_, n) => check(n)),
    events: Array.from({ length: Math.floor(entries / 2) }, (_, n) => ({ id: `e${n}`, kind: 'reparation', date: '2026-06-01', description: `Réparation ${n}`, agent: 'Paul Martin', entity: 'VELMOR' })),
  };
}

/** jsPDF drawing a document of the same pages with as many boxed text cells. */
function plainCells(pairs: number, gridPositions: number) {
  const doc = new jsPDF({ unit: 'mm', format: [420, 297], orientation: 'landscape', compress: true, putOnlyUsedFonts: true });
  const page = (cells: number) => {
    for (let i = 0; i < cells; i++) {
      const x = 10 + (i % 40) * 9;
      const y = 10 + Math.floor(i / 40) * 4;
      doc.rect(x, y, 8, 4);
      doc.text(`cell ${i}`, x + 0.5, y + 3);
    }
  };
  page(COVER_CELLS);
  doc.addPage([420, 297], 'landscape');
  page(INSULATION_TEMPLATE.cells.length + gridPositions);
  for (let pair = 0; pair < pairs; pair++) {
    doc.addPage([297, 210], 'landscape');
    page(RECTO_TEMPLATE.cells.length);
    doc.addPage([297, 210], 'landscape');
    page(VERSO_TEMPLATE.cells.length);
  }
  return doc.output('arraybuffer');
}

const GRID_POSITIONS = (56 * 55) / 2;

it('draws the dossier of a 224-conductor cable with 200 entries', () => {
  const big = sheet(224, 'conducteur', 200, 10);
  measure('Dossier de vie, 224 conducteurs, 200 entrées', () => buildCablePdf(big, settings, KINDS), () => plainCells(Math.ceil(200 / 17), GRID_POSITIONS), REPEAT);
});

it('draws the export of 500 cables', () => {
  const cables = Array.from({ length: 500 }, () => sheet(16, 'paire', 6, 3));
  measure(
    'Export de 500 câbles',
    () => cables.map((cable) => buildCablePdf(cable, settings, KINDS)),
    () => cables.map(() => plainCells(1, GRID_POSITIONS)),
    Math.max(1, Math.floor(REPEAT / 2)),
  );
}, 900_000);
