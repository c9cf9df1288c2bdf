// End-to-end run of a few screens as a technician works them, against the real
// native side:
//   node e2e/trade.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: adds a company from the project form without
// the project's company changing (sqlite3 reads `projects`), comes back to the
// list through the sidebar from inside the project, opens the planning
// in month view on the whole month and again after "Aujourd’hui", saves a
// blocking anomaly sheet whose reference is long and whose description holds
// "500 MΩ" as typed, in the embedded font (pdftotext, pdffonts, qpdf, pdftoppm), prints the « Suivi FA » workbook
// through LibreOffice headless (pdfinfo: one landscape page), opens "Paramètres" without a library
// tile, scrolls the cable editor to its bottom without the shell moving, and
// checks that no screen called a command the program does not serve.
// A second host started on the same data without a dialog script says in French
// how files are saved, on standard error and in the page when a PDF is asked.
// Screenshots go to test-output/trade-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closedUpdateServer, printed, scratch, servedAddress, startScreens, stopHost, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, screenshots, shoot, signIn, viewport, databaseQuery } from './ui.mjs';
import { actUntil, eventually } from './waits.mjs';
import { spawnOwned } from './walk.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/trade.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const projectName = 'Poste d’aiguillage de Lyon Part-Dieu';
const projectNumber = 'CH-2026-31';

let host, address, browser, page, dataDir, files, projectId, companyId;
const consoleErrors = [];
const notServed = [];
const sheetPath = () => join(files, 'fa.pdf');
const workbookPath = () => join(files, 'suivi.xlsx');

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-trade-files-');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [sheetPath(), workbookPath()].map((path) => JSON.stringify(path)).join('\n') + '\n');
  dataDir = scratch('corvantile-e2e-trade-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors: consoleErrors }));
  // Every call the program answers "not found" is a screen calling a command that is not served.
  page.on('response', async (response) => {
    if (!response.url().includes('/__invoke/') || response.ok()) return;
    const text = await response.text().catch(() => '');
    if (/not found/.test(text)) notServed.push(new URL(response.url()).pathname);
  });
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const answer = async (command, args) => {
  const [ok, value] = await call(page, command, args);
  assert.equal(ok, true, JSON.stringify(value));
  return value;
};
const openProject = async () => {
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: projectName }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('heading', { name: projectName }).first().waitFor();
};

test('a company added from the project form becomes the project’s company', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  companyId = (await answer('save_company', { id: null, revision: null, name: 'Signaux du Rhône', logoHash: null })).id;
  projectId = await answer('save_project', { input: { id: null, revision: null, name: projectName, number: projectNumber, companyId, status: 'active', details: {} } });
  await answer('save_project_record', { input: { id: null, projectId, kind: 'installation', parentId: null, equipmentId: null, revision: null, fields: { name: 'PRS Part-Dieu' } } });
  await openProject();
  await main().getByRole('button', { name: 'Modifier le chantier' }).click();
  const select = main().getByLabel('Entreprise du chantier');
  // The form's companies are read as it opens: the project's one is chosen once they are there.
  assert.equal(await eventually(() => select.inputValue(), (id) => id === companyId), companyId);
  await main().getByRole('button', { name: 'Ajouter une entreprise' }).click();
  const editor = page.getByRole('dialog', { name: 'Ajouter une entreprise' });
  await editor.getByLabel('Nom de l’entreprise').fill('Voies Nord');
  await shoot(page, 'trade-company-editor');
  await editor.getByRole('button', { name: 'Enregistrer l’entreprise' }).click();
  await select.locator('option', { hasText: 'Voies Nord' }).waitFor({ state: 'attached' });
  const addedId = sql(`SELECT id FROM companies WHERE name='Voies Nord'`);
  assert.equal(await select.inputValue(), addedId, 'the company saved from the form is the project’s');
  await shoot(page, 'trade-company-added');
  await main().getByRole('button', { name: 'Enregistrer le chantier' }).click();
  await main().getByRole('button', { name: 'Modifier le chantier' }).waitFor();
  assert.equal(sql(`SELECT count(*) FROM companies WHERE name='Voies Nord'`), '1');
  assert.equal(sql(`SELECT company_id FROM projects WHERE id='${projectId}'`), addedId);
  await main().getByText('Voies Nord').first().waitFor();
  // « Chantiers » in the sidebar, from inside the project, comes back to the list.
  await openProject();
});

test('the planning’s month view shows the whole month, opened and after « Aujourd’hui »', async () => {
  const now = new Date();
  const first = new Date(now.getFullYear(), now.getMonth(), 1);
  const monday = new Date(first.getFullYear(), first.getMonth(), first.getDate() - ((first.getDay() + 6) % 7));
  const dayNumbers = () => main().locator('.planning-month .planning-day-number').allTextContents();
  await main().getByRole('button', { name: /^Planning : \d+ événement/ }).click();
  await heading(page, 'Planning').waitFor();
  await main().getByRole('button', { name: 'Mois', exact: true, pressed: true }).waitFor();
  const opened = await dayNumbers();
  assert.equal(opened.length, 42);
  assert.equal(opened[0], String(monday.getDate()), 'the grid starts on the Monday of the month’s first week');
  assert.ok(opened.slice(0, 7).includes('1'));
  await shoot(page, 'trade-planning-month');
  await main().getByRole('button', { name: 'Mois suivant' }).click();
  await main().getByRole('button', { name: 'Aujourd’hui' }).click();
  assert.deepEqual(await dayNumbers(), opened);
  await main().getByRole('button', { name: projectName }).first().click();
});

test('a blocking anomaly sheet prints its whole reference beside or under the badge, and « 500 MΩ » without a lost character', async () => {
  await main().getByRole('button', { name: /^Fiches d’anomalie :/ }).click();
  await heading(page, 'Fiches d’anomalie').waitFor();
  await main().getByRole('button', { name: 'Nouvelle FA VT' }).click();
  const editor = page.locator('.anomaly-editor');
  await editor.getByText('FA VT n°1', { exact: true }).waitFor();
  await editor.getByLabel('Objet *').fill('Isolement du câble de terre insuffisant');
  await editor.getByLabel('Description').fill('Relevé à 500 MΩ ≥ 0,5 MΩ entre U+T et U−T, à 2 °C.');
  await editor.getByText('FA bloquante pour l’avancement des VT').click();
  await editor.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await editor.getByRole('button', { name: 'PDF' }).waitFor();
  // One click: the save takes the dialog script's one answer.
  await editor.getByRole('button', { name: 'PDF' }).click();
  await editor.getByText(`PDF enregistré : ${sheetPath()}`).waitFor({ timeout: 30000 });
  execFileSync('qpdf', ['--check', sheetPath()]);
  const text = execFileSync('pdftotext', ['-layout', sheetPath(), '-'], { encoding: 'utf8' });
  const head = text.split('\n').find((line) => line.includes(projectNumber));
  assert.ok(head?.includes(`${projectNumber} · ${projectName}`) || head?.includes(`${projectName} · ${projectNumber}`), `the reference prints whole: ${head}`);
  assert.ok(!head.includes('FA BLOQUANTE'), 'the badge is not on the reference’s line');
  assert.match(text, /FA BLOQUANTE/);
  assert.match(text, /Relevé à 500 MΩ ≥ 0,5 MΩ entre U\+T et U−T, à 2 °C\./);
  assert.match(execFileSync('pdffonts', [sheetPath()], { encoding: 'utf8' }), /\+Liberation-Regular\s+CID TrueType\s+Identity-H\s+yes\s+yes/);
  assert.doesNotMatch(text.replace(/FA bloquante \?|Accord études nécessaire \?/g, ''), /\?/);
  execFileSync('pdftoppm', ['-png', '-r', '70', '-f', '1', '-l', '1', sheetPath(), join(screenshots, 'trade-fa-pdf')]);
  copyFileSync(sheetPath(), join(screenshots, 'trade-fa.pdf'));
  await editor.getByRole('button', { name: 'Fermer' }).click();
});

test('the « Suivi FA » workbook prints in LibreOffice on landscape pages as wide as its 27 columns', async () => {
  await main().getByRole('button', { name: 'Exporter Excel' }).click();
  await main().getByText(`Suivi exporté : ${workbookPath()}`).waitFor({ timeout: 30000 });
  const converted = scratch('corvantile-e2e-trade-calc-');
  execFileSync('soffice', [`-env:UserInstallation=file://${converted}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', converted, workbookPath()], { stdio: 'ignore', timeout: 120_000 });
  const suiviPdf = join(converted, 'suivi.pdf');
  const info = execFileSync('pdfinfo', [suiviPdf], { encoding: 'utf8' });
  assert.match(info, /Pages:\s+1\n/, info);
  const [, width, height] = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info);
  assert.ok(Number(width) > Number(height), `landscape: ${width} × ${height}`);
  const text = execFileSync('pdftotext', ['-layout', suiviPdf, '-'], { encoding: 'utf8' });
  assert.match(text, /Isolement du câble de terre insuffisant/);
  execFileSync('pdftoppm', ['-png', '-r', '60', suiviPdf, join(screenshots, 'trade-suivi-fa-print')]);
});

test('no screen called a command that is not served, and « Paramètres » shows the library state it reads', async () => {
  await main().getByRole('button', { name: projectName }).first().click();
  await main().getByRole('button', { name: /^Sécurité :/ }).click();
  await main().locator('.safety-kind').filter({ hasText: 'Briefing sécurité' }).getByRole('button', { name: 'Nouveau' }).click();
  await heading(page, /^Briefing sécurité du/).waitFor();
  await main().getByRole('button', { name: 'Sécurité' }).first().click();
  await page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' }).getByRole('button', { name: 'Quitter' }).click();
  await heading(page, 'Sécurité').waitFor();
  await navigate(page, 'Paramètres');
  await page.getByRole('heading', { name: 'À propos' }).scrollIntoViewIfNeeded();
  await main().locator('.about-tiles').getByText('Aucune version installée').waitFor();
  await main().getByText('Visible sur votre tableau de bord, enregistrée sur cet ordinateur.').waitFor();
  await shoot(page, 'trade-settings-about');
  await navigate(page, 'Historique');
  await main().getByText('Enregistrement d’une fiche d’anomalie').first().waitFor();
  assert.doesNotMatch(await main().innerText(), /\b[a-z_]+\.[a-z_]+\b|\b[a-z]+_[a-z_]+\b/, 'no raw action code');
  await shoot(page, 'trade-history');
  assert.deepEqual(notServed, []);
  assert.deepEqual(consoleErrors, []);
});

test('the cable editor scrolled to its bottom never scrolls the shell', async () => {
  const base = await answer('save_project_record', { input: { id: null, projectId, kind: 'site', parentId: null, equipmentId: null, revision: null, fields: { name: 'Base de Vénissieux', order: '1' } } });
  const centres = JSON.stringify([{ id: 'ce4', n: 'CE4', pk: '193+120', de: '190+000', a: '195+000' }]);
  await answer('save_project_record', { input: { id: null, projectId, kind: 'installation', parentId: base, equipmentId: null, revision: null, fields: { name: 'P10', centres } } });
  await openProject();
  await main().getByRole('button', { name: /^Fiches de vie câbles :/ }).click();
  await heading(page, 'Fiches de vie câbles').waitFor();
  await main().getByRole('button', { name: 'Tout déplier' }).click();
  await main().getByRole('button', { name: 'Ajouter un câble à CE4' }).click();
  await main().getByRole('navigation', { name: 'Fil d’Ariane' }).getByText('Nouveau câble').waitFor();
  await main().getByLabel('Identification du câble *', { exact: true }).fill('P10-CE4.2');
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Enregistré', { exact: true }).waitFor();
  // A journal row brings its table, whose hidden « Actions » head once stood below the shell.
  await main().getByRole('button', { name: 'Intervention', exact: true }).click();
  await main().locator('.fvc-table-wrap').last().waitFor();
  const shellScroll = () => page.evaluate(() => ({ top: document.scrollingElement.scrollTop, height: document.scrollingElement.scrollHeight, view: window.innerHeight }));
  const box = await main().boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  // Wheel until the editor's own scroller is at its bottom.
  for (let turn = 0; turn < 40; turn += 1) {
    await page.mouse.wheel(0, 800);
    const atBottom = await main().evaluate((element) => element.scrollTop + element.clientHeight >= element.scrollHeight - 2);
    if (atBottom) break;
  }
  await page.keyboard.press('End');
  const shell = await shellScroll();
  assert.equal(shell.top, 0, 'the shell did not scroll');
  assert.ok(shell.height <= shell.view, `nothing stands below the shell: ${JSON.stringify(shell)}`);
  await shoot(page, 'trade-cable-editor-bottom');
  await main().getByRole('button', { name: 'Annuler' }).first().click().catch(() => undefined);
});

test('a browser host started without a dialog script says in French how files are saved, at start-up and in the page', async () => {
  // The same data, served by a host that no script answers.
  await stopHost(host);
  const env = { ...process.env, XDG_STATE_HOME: scratch('corvantile-e2e-state-'), ...closedUpdateServer() };
  delete env.CORVANTILE_DIALOG_SCRIPT;
  const bare = spawnOwned(program, ['--serve', '--legacy-migration', '--data-dir', dataDir], { stdio: ['ignore', 'pipe', 'pipe'], env });
  try {
    const [said, bareAddress] = await Promise.all([printed(bare, 'stderr', /^(Hôte navigateur : .*)$/m, 'the bare host'), servedAddress(bare)]);
    assert.match(said, /chaque enregistrement de fichier .* est donc refusé/);
    assert.match(said, /CORVANTILE_DIALOG_SCRIPT=FICHIER/);
    await page.goto(bareAddress);
    await signIn(page, admin);
    await openProject();
    await main().getByRole('button', { name: /^Fiches d’anomalie :/ }).click();
    await main().getByRole('row', { name: /Isolement du câble de terre insuffisant/ }).click();
    const editor = page.locator('.anomaly-editor');
    const refusal = editor.getByText(/^Fichier non enregistré : l’hôte navigateur n’a pas de fenêtre de choix de fichier\. Enregistrez depuis la fenêtre du programme/);
    // Pressed until the refusal shows; the file is never written.
    await actUntil(() => editor.getByRole('button', { name: 'PDF' }).click(), refusal, { every: 5000 });
    assert.match(await refusal.textContent(), /CORVANTILE_DIALOG_SCRIPT, voir le README/);
    await shoot(page, 'trade-save-refused');
  } finally {
    bare.kill('SIGTERM');
  }
});
