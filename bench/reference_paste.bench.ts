// @vitest-environment node
// Benchmark of the reference paste, against a baseline in the same run:
// 5,000 spreadsheet rows (header, sub-header, every CDV range) read and
// merged into a reference that already holds half of them, against
// splitting the same text into trimmed cells alone (with its bounds).
//   cd web && REFERENCE_PASTE_BENCH=1 npx vitest run
// Goal: at most 3 times the baseline.

import { expect, it } from 'vitest';
import { EMPTY_REFERENCE, type Reference } from '../web/src/worksheets/model';
import { mergePasted, parsePaste, pastedCells } from '../web/src/worksheets/referencePaste';
import { measure } from './medians';

const REPEAT = Number(process.env.REFERENCE_PASTE_BENCH_REPEAT ?? 9);
const ROWS = 5000;

const header = 'Zone\tFréquence\tVoie\tPK\tUEM\t\tUve\t\tUvr\t\tUR1R2\t\tIcc\n\t\t\t\tMIN\tMAX\tMIN\tMAX\tMIN\tMAX\tMIN\tMAX\tMIN\n';
const text =
  header +
  Array.from({ length: ROWS }, (_, k) => [`z${7000 + k}`, '2300', '1', `${20 + k},856`, '1,2', '2,4', '0,5', '1', '0,3', '0,8', '40', '120', '0,4'].join('\t')).join('\n');
const reference: Reference = {
  ...EMPTY_REFERENCE,
  cdvs: Array.from({ length: ROWS / 2 }, (_, k) => ({ id: `r${k}`, zone: String(7000 + 2 * k), poste: 'SEI 76', voie: '1', plages: {} })),
};
let counter = 0;
const uuid = () => `id-${(counter += 1)}`;

// The baseline: the same bounded split into trimmed cells that the paste starts with.
const split = () => pastedCells(text);
const paste = () => {
  const parsed = parsePaste(text, 'cdv');
  return mergePasted(reference, 'cdv', parsed.rows!, { poste: 'SEI 76', centre: '' }, uuid);
};

it('pastes 5,000 rows within three times the cost of splitting them', () => {
  const merged = paste();
  expect([merged.added, merged.completed]).toEqual([2500, 2500]);
  measure('paste of 5,000 CDV rows vs splitting into cells', paste, split, REPEAT);
});
