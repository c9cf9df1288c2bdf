// @vitest-environment node
// Benchmarks of the procedure desk and reader, each against a baseline in the same run:
//   cd web && PROCEDURES_BENCH=1 npx vitest run
// - the reader's first render of a 2,000-block document holding 200 merged
//   tables, to markup, against as many plain elements as it draws, holding as
//   much text (goal: at most 2×);
// - one search keystroke over a catalogue of 5,000 items (tiles, families,
//   groups) against a plain filter of their search texts (goal: at most 2×).
// Prints the medians of the repetitions and their ratios.

import { createElement as h } from '../web/node_modules/react';
import { renderToStaticMarkup } from '../web/node_modules/react-dom/server';
import { it } from 'vitest';
import type { Block, CatalogueItem, ProcedureDocument } from '../web/src/procedures/api';
import { browserView } from '../web/src/procedures/deskModel';
import { ProcedureReader } from '../web/src/procedures/ProcedureReader';
import { measure } from './medians';

const REPEAT = Number(process.env.PROCEDURES_BENCH_REPEAT ?? 9);
const BLOCKS = 2_000;
const TABLES = 200;
const ITEMS = 5_000;

const table = (k: number): Block => ({
  id: `t${k}`,
  kind: 'structured_table',
  text: '',
  rows: [
    ['VÉRIFICATIONS', 'Résultat', ''],
    ['A', 'Serrage de la borne', 'Conforme'],
    ['B', 'Isolement', 'Conforme'],
    ['', '', 'Conforme'],
  ],
  spans: [
    { row: 0, column: 1, rows: 1, columns: 2 },
    { row: 2, column: 0, rows: 2, columns: 2 },
  ],
  columnWidths: [60, 240, 120],
});
const text = (k: number): Block => ({
  id: `b${k}`,
  kind: k % 7 === 0 ? 'safety_notice' : 'technical_step',
  text: `Étape ${k} : vérifier le serrage ① puis le feu ◉ du poste.`,
  rich: [[{ text: `Étape ${k} : vérifier le serrage `, bold: k % 3 === 0 }, { text: '① puis le feu ◉ du poste.', fontFamily: 'Calibri' }]],
});
const blocks = Array.from({ length: BLOCKS }, (_, k) => (k % (BLOCKS / TABLES) === 0 ? table(k) : text(k)));
const document: ProcedureDocument = {
  procedureId: 'p',
  reference: 'INS-313',
  title: 'Crocodiles',
  version: 'B',
  owner: 'Maintenance',
  effectiveAt: '2026-01-01T00:00:00Z',
  rightsVerified: true,
  sections: Array.from({ length: 20 }, (_, s) => ({ id: `s${s}`, title: `Section ${s}`, blocks: blocks.slice(s * 100, s * 100 + 100) })),
};

const reader = () => renderToStaticMarkup(h(ProcedureReader, { document, revisionId: 'r', search: '', status: 'published', pdf: {} }));
// As many plain elements as the reader draws, each holding an equal share of its text.
const drawn = reader();
const elementCount = (drawn.match(/<[a-z]/g) ?? []).length;
const share = 'x'.repeat(Math.ceil(drawn.replace(/<[^>]*>/g, '').length / elementCount));

function plainElements() {
  return h('article', null, Array.from({ length: elementCount }, (_, k) => h('span', { key: k, className: 'plain' }, share)));
}

const items: CatalogueItem[] = Array.from({ length: ITEMS }, (_, k) => ({
  id: `r${k}`,
  sha256: 'a'.repeat(64),
  state: 'published',
  available: k % 2 === 0,
  pinned: false,
  document: {
    procedureId: `p${k}`,
    reference: `INS-${k % 2 === 0 ? 3 : 4}${String(k).padStart(4, '0')}`,
    title: `Vérifications techniques – Procédure ${k} des circuits`,
    version: 'A',
    family: ['Signaux', 'Câbles', 'Circuits de voie', 'Énergie'][k % 4],
    sections: [],
  },
}));

it('renders a large document and searches a large catalogue', () => {
  measure(
    `reader of ${BLOCKS} blocks with ${TABLES} merged tables / plain elements`,
    () => reader().length,
    () => renderToStaticMarkup(plainElements()).length,
    REPEAT,
  );
  measure(
    `one search keystroke over ${ITEMS} items / a plain filter`,
    () => browserView(items, 'vt', undefined, 'circuits 4').shownCount,
    () => items.filter((item) => `${item.document.reference} ${item.document.title} ${item.document.family}`.toLowerCase().includes('circuits 4')).length,
    REPEAT,
  );
});
