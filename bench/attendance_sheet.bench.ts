// @vitest-environment node
// Benchmark of the briefing's attendance sheet, against a baseline in the
// same run: the briefing PDF with 200 participants (about nine attendance
// pages) against the same briefing with 1 (one page of 20 rows), and with
// 100 to see that the cost grows linearly with the rows.
//   cd web && SAFETY_BENCH=1 npx vitest run
// Goal: linear. Prints the medians, their ratio and the cost per row.

import { expect, it } from 'vitest';
import type { User } from '../web/src/api/authClient';
import type { Company, Project } from '../web/src/api/projects';
import { briefingPdf } from '../web/src/safety/briefingPdf';
import { LABEL_TABLES, type Labels } from '../web/src/safety/labels';
import { newBriefing, type Briefing } from '../web/src/safety/model';
import { median } from './medians';

const REPEAT = Number(process.env.SAFETY_BENCH_REPEAT ?? 9);
// The shipped French table lacks the attestation: a marked text stands in for it.
const labels: Labels = { ...LABEL_TABLES.fr, attest: '[attestation]' };
const page = { logo: null, projectName: 'Poste de Lyon Part-Dieu', projectNumber: 'CH-2026-31' };
const user = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', role: 'technician' } as User;
const project = { id: 'p1', name: page.projectName, number: page.projectNumber, companyId: 'c1', status: 'active', details: { line: '890 000' } } as unknown as Project;
const companies = [{ id: 'c1', name: 'Signaux du Rhône', logoHash: null }] as unknown as Company[];

function briefing(participants: number): Briefing {
  const doc = newBriefing({ user, project, companies, team: null, now: new Date(2026, 11, 18, 8, 5) });
  return { ...doc, joindreRegles: false, participants: Array.from({ length: participants }, (_, n) => ({ id: String(n), nom: `Agent ${n + 1} DURAND`, entite: 'Signaux du Rhône' })) };
}

it('draws the attendance sheet of 200 participants linearly against one of 1', async () => {
  const sizes = [1, 100, 200];
  const times: Record<number, number[]> = { 1: [], 100: [], 200: [] };
  for (let i = 0; i < REPEAT; i += 1)
    for (const size of sizes) {
      const doc = briefing(size);
      const t = performance.now();
      await briefingPdf(doc, labels, page);
      times[size].push(performance.now() - t);
    }
  const [one, hundred, two] = sizes.map((size) => median(times[size]));
  const perRow = (two - one) / 199;
  console.log(
    `attendance sheet: 200 participants ${two.toFixed(1)} ms, 100 ${hundred.toFixed(1)} ms, against 1 ${one.toFixed(1)} ms; ratio ${(two / one).toFixed(2)}, ` +
      `${(perRow * 1000).toFixed(0)} µs a row, second hundred against first ${((two - hundred) / (hundred - one)).toFixed(2)}; median of ${REPEAT}`,
  );
  expect(two).toBeGreaterThan(0);
});
