// Benchmark of the dashboard: loading it over 50 projects, 2,000 planning
// events of the seven days, 500 missions and 200 notebooks, until its cards
// are drawn, against reading the same answers and building the same card
// lists without drawing, in the same run:
//   cd web && DASHBOARD_BENCH=1 npx vitest run
// Goal: at most 3×.

// bench/ has no packages of its own: the front end's, by path (the same modules its sources load).
import { cleanup, render, waitFor } from '../web/node_modules/@testing-library/react';
import { createElement as h } from '../web/node_modules/react';
import { it, vi } from 'vitest';
import type { User } from '../web/src/api/authClient';
import { invoke } from '../web/src/api/transport';
import { buildDashboard, readDashboard } from '../web/src/pages/dashboard/dashboardData';
import { DashboardPage } from '../web/src/pages/dashboard/DashboardPage';
import { median } from './medians';

vi.mock('../web/src/api/transport', async (original) => ({ ...(await original<typeof import('../web/src/api/transport')>()), invoke: vi.fn() }));

const REPEAT = Number(process.env.DASHBOARD_BENCH_REPEAT ?? 7);
const PROJECTS = 50;
const pad = (n: number) => String(n).padStart(2, '0');
const day = (offset: number) => {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};

const projects = Array.from({ length: PROJECTS }, (_, p) => ({
  id: `p${p}`,
  name: `Chantier ${p}`,
  number: `CH-${p}`,
  status: p % 3 === 0 ? 'preparation' : 'active',
  role: 'responsable',
  cahierCount: 4,
  faOpen: 3,
  reserveOpen: 2,
  reserveLifted: 1,
  alertsExpired: p % 7 === 0 ? 1 : 0,
  alertsSoon: 0,
  details: {},
}));
const people = [
  { account: 'me', name: 'Lucie Garnier' },
  { account: 'a2', name: 'Hugo Roy' },
];
// 40 events a project over the next seven days, half of them the user's.
const planning = (p: number) => ({
  me: 'me',
  canManage: true,
  role: 'responsable',
  seenAt: null,
  items: Array.from({ length: 40 }, (_, k) => ({
    id: `e${p}-${k}`,
    revision: 1,
    changed: false,
    sync: null,
    event: { kind: k % 10 === 0 ? 'reunion' : 'intervention', title: `Intervention ${k}`, start: `${day(k % 7)}T${pad(6 + (k % 10))}:00`, end: `${day(k % 7)}T${pad(7 + (k % 10))}:00`, posteId: 'i1', assignees: [people[k % 2]] },
  })),
});
const records = [
  { id: 's1', kind: 'site', parentId: null, fields: { name: 'Base nord' } },
  { id: 'i1', kind: 'installation', parentId: 's1', fields: { name: 'PRS 12', commune: 'Massy' } },
];
const unit = (k: number) => ({ id: `f${k}`, kind: 'unit', sections: [{ title: '', operations: Array.from({ length: 20 }, (_, o) => ({ id: `o${o}` })) }], records: Object.fromEntries(Array.from({ length: k % 20 }, (_, o) => [`o${o}`, { value: 'OK' }])) });
const notebooks = (p: number) => ({
  canCreate: true,
  me: 'me',
  people: [],
  role: 'responsable',
  trash: [],
  items: Array.from({ length: 4 }, (_, n) => ({
    id: `c${p}-${n}`,
    revision: 1,
    cahier: { kind: n % 2 ? 'controles' : 'vt', template: 'ig', state: 'execution', header: { title: `Poste ${n}`, number: `${p}-${n}`, indice: '' }, updatedAt: `2026-03-${pad(1 + ((p + n) % 28))}T08:00:00Z`, generics: [], fiches: Array.from({ length: 30 }, (_, k) => unit(k)) },
  })),
});
// 10 missions a project.
const missions = (p: number) => ({
  bound: true,
  manager: true,
  me: 'me',
  saisies: [],
  missions: Array.from({ length: 10 }, (_, m) => ({
    id: `0000000${m}-0000-4000-8000-${String(p).padStart(12, '0')}`,
    active: true,
    heldElsewhere: false,
    syncError: null,
    unsent: false,
    mission: { number: m + 1, assignee: m % 2 ? 'me' : 'a2', assigneeName: m % 2 ? 'Lucie Garnier' : 'Hugo Roy', state: m % 3 ? 'attribuee' : 'transmise', targets: [{ cahierId: `c${p}-0`, fiche: 'f1' }], createdAt: '', updatedAt: `2026-03-${pad(1 + m)}T08:00:00Z` },
  })),
});
const sheets = { items: Array.from({ length: 4 }, (_, k) => ({ id: `fa${k}`, revision: 1, sync: null, fa: { status: k % 2 ? 'envoyee' : 'a_envoyer', blocking: k === 0, sent: k % 2 ? { name: '', function: '', date: '2026-01-02' } : null } })), reprises: [] };

const index = (args: unknown) => Number(String((args as { projectId: string }).projectId).slice(1));
vi.mocked(invoke).mockImplementation(async (command, args) => {
  if (command === 'list_projects') return projects;
  if (command === 'planning_list') return planning(index(args));
  if (command === 'list_project_records') return records;
  if (command === 'cahier_vt_list') return notebooks(index(args));
  if (command === 'mission_list') return missions(index(args));
  if (command === 'fa_list') return sheets;
  throw new Error(`${command} indisponible`);
});

const user: User = { id: 'me', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role: 'technician', libraryRights: null };
const connection = { tone: 'orange' as const, label: 'Mode local historique', detail: '', footer: '' };
const noop = () => undefined;

async function timed(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

it('loads the dashboard of 50 projects', { timeout: 600_000 }, async () => {
  const times: number[] = [];
  const bases: number[] = [];
  let counts = '';
  for (let i = 0; i < REPEAT; i += 1) {
    bases.push(
      await timed(async () => {
        const data = buildDashboard(await readDashboard(), new Date());
        counts = `${data.upcoming.length} events, ${data.missions.length} missions, ${data.cahiers.length} notebooks`;
      }),
    );
    times.push(
      await timed(async () => {
        render(h(DashboardPage, { user, central: false, connection, onConnection: noop, onNavigate: noop, onOpenProject: noop, onOpenPlanning: noop, onOpenNotebook: noop }));
        await waitFor(
          () => {
            if (!document.querySelector('.dashboard-events') || document.querySelectorAll('.dashboard-project').length < PROJECTS) throw new Error('not yet');
          },
          { timeout: 60_000, interval: 5 },
        );
      }),
    );
    cleanup();
  }
  const [a, b] = [median(times), median(bases)];
  console.log(`dashboard of ${PROJECTS} projects (${counts}): ${a.toFixed(1)} ms against building its lists ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}; median of ${REPEAT}`);
});
