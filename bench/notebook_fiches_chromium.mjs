// The group grid of a notebook fiche in headless Chromium against a plain
// table of the same cells, in the same page and run:
//   cd web && node ../bench/notebook_fiches_chromium.mjs ../build/src/corvantile-studio [repetitions]
// starts the program --serve on a fresh data directory, stores through
// `cahier_vt_create` a notebook whose group fiche points 200 installations
// against a generic fiche of 120 operations (every cell filled), opens its
// directory and, repetition after repetition, shows the group fiche (from the
// click on its line to the laid-out grid of 200 rows) and then builds, lays
// out and drops a plain DOM table of the same 200 × 120 texts. Prints the
// medians and their ratio. Goal: at most 3×. Then the grid against its floor:
// a copy of the grid's own table (the same elements under the same styles)
// added beside it and laid out, without React.
import { launchChromium, removeScratch, scratch, startHost } from '../web/e2e/host.mjs';
import { call, createFirstAdministrator, heading, viewport } from '../web/e2e/ui.mjs';

const [program, repetitions = '7'] = process.argv.slice(2);
if (!program) throw new Error('usage: node ../bench/notebook_fiches_chromium.mjs PROGRAM [repetitions]');

const ROWS = 200;
const OPERATIONS = 120;
const hex = (n) => n.toString(16).padStart(20, '0');
const codes = ['C', 'NA', 'NC', 'C'];

function notebook() {
  const now = new Date().toISOString();
  const signatory = { name: 'MARTIN', function: 'Responsable VT', date: '', visa: '' };
  const sections = Array.from({ length: 4 }, (_, s) => ({
    title: `Rubrique ${s + 1}`,
    operations: Array.from({ length: OPERATIONS / 4 }, (_, o) => ({ id: hex(1000 + s * 100 + o), label: `Opération ${s * 30 + o + 1}`, value: false, applicable: true, tolerance: '', added: false })),
  }));
  const operations = sections.flatMap((section) => section.operations);
  const fiche = (id, kind, template, templateTitle, identification, extra) => ({
    id, kind, template, templateTitle, identification, genericId: null, sections: [], records: {}, installations: [], material: [],
    materialKind: '', observations: '', controlsCompany: false, controlsMoe: false, plannedDate: '', doneDate: '', ...extra,
  });
  const installations = Array.from({ length: ROWS }, (_, r) => ({
    id: hex(50_000 + r), label: `Signal ${r + 1}`, name: 'MARTIN', date: '2026-03-05', visa: 'EMA',
    cells: Object.fromEntries(operations.map((operation, o) => [operation.id, codes[(r + o) % codes.length]])),
  }));
  return {
    state: 'execution', trashedAt: null, creator: '', creatorName: '', responsible: null, createdAt: now, updatedAt: now, previousEdition: null,
    header: {
      title: 'Banc', number: 'VT-1', indice: '0', editionDate: now.slice(0, 10), establishmentId: null, establishment: 'Signaux du Nord', logoHash: null,
      uo: '', chantier: 'Banc', line: '', location: 'Lille', centre: '', perimeter: '', externalControl: false, preparation: signatory, responsible: signatory, moe: null,
    },
    references: [], aideMemoire: [],
    generics: [fiche(hex(1), 'generic', 200, 'Fiche vierge', 'FG (V200)', { sections })],
    fiches: [fiche(hex(2), 'unit', 200, 'Fiche vierge', 'Petite fiche', {}), fiche(hex(3), 'group', 100, 'Regroupements', 'Grand regroupement', { genericId: hex(1), installations })],
    reserves: [],
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const dataDir = scratch('corvantile-bench-fiches-');
const { host, address } = await startHost(program, dataDir);
const browser = await launchChromium({ viewport });
try {
  const page = browser.pages()[0] ?? (await browser.newPage());
  await page.goto(address);
  await createFirstAdministrator(page, { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' });
  const [, projectId] = await call(page, 'save_project', { input: { id: null, revision: null, name: 'Banc', number: 'B-1', companyId: null, status: 'active', details: {} } });
  const [created, answer] = await call(page, 'cahier_vt_create', { projectId, cahier: notebook() });
  if (!created) throw new Error(JSON.stringify(answer));
  await page.keyboard.press('Control+k');
  await page.getByRole('textbox', { name: 'Rechercher une page' }).fill('cahiers');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  await page.getByRole('button', { name: /Banc/ }).first().click();
  await page.getByRole('button', { name: 'Ouvrir le cahier Banc' }).click();
  await heading(page.locator('main.content'), 'Cahier VT Banc').waitFor();
  await page.getByRole('button', { name: /Fiches de/ }).click();

  const ours = [];
  const bases = [];
  const floors = [];
  for (let i = 0; i < Number(repetitions); i += 1) {
    await page.getByRole('list', { name: 'Fiches' }).getByRole('button', { name: /Petite fiche/ }).click();
    await page.locator('.cvf-unit').waitFor();
    ours.push(
      await page.evaluate(async (rows) => {
        const line = [...document.querySelectorAll('.cvf-list button')].find((button) => button.textContent.includes('Grand regroupement'));
        const started = performance.now();
        line.click();
        while (document.querySelectorAll('.cvf-group-table tbody tr').length !== rows) await new Promise((resolve) => setTimeout(resolve, 0));
        void document.querySelector('.cvf-group-table').offsetHeight;
        return performance.now() - started;
      }, ROWS),
    );
    floors.push(
      await page.evaluate(() => {
        const table = document.querySelector('.cvf-group-table');
        const started = performance.now();
        const copy = table.cloneNode(true);
        table.after(copy);
        void copy.offsetHeight;
        const elapsed = performance.now() - started;
        copy.remove();
        return elapsed;
      }),
    );
    bases.push(
      await page.evaluate(
        ([rows, operations, codes]) => {
          const started = performance.now();
          const table = document.createElement('table');
          const head = table.createTHead().insertRow();
          for (let o = 0; o < operations; o += 1) head.insertCell().textContent = `Opération ${o + 1}`;
          const body = table.createTBody();
          for (let r = 0; r < rows; r += 1) {
            const row = body.insertRow();
            row.insertCell().textContent = `Signal ${r + 1}`;
            for (let o = 0; o < operations; o += 1) row.insertCell().textContent = codes[(r + o) % codes.length];
          }
          document.querySelector('.cvf-fiche').append(table);
          void table.offsetHeight;
          const elapsed = performance.now() - started;
          table.remove();
          return elapsed;
        },
        [ROWS, OPERATIONS, codes],
      ),
    );
  }
  const [a, b] = [median(ours), median(bases)];
  console.log(`group grid ${ROWS} × ${OPERATIONS}: ${a.toFixed(1)} ms against a plain table ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}; median of ${repetitions}`);
  const floor = median(floors);
  console.log(`group grid ${ROWS} × ${OPERATIONS}: ${a.toFixed(1)} ms against a copy of its table laid out ${floor.toFixed(1)} ms, ratio ${(a / floor).toFixed(2)}; median of ${repetitions}`);
} finally {
  await browser.close();
  host.kill('SIGKILL');
  removeScratch();
}
