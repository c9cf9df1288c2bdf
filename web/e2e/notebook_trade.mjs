// End-to-end run of the notebook as a VT manager and a technician work it,
// against the real native side:
//   node e2e/notebook_trade.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory with a
// scripted save dialog; a technician measures a line of fiche 9 under his
// visa; the manager, in headless Chromium at 1280×820, types a measure and
// points it with one press (the field's blur first, then the press first),
// points the rest "C" at once around the technician's line, sees a refused
// save from the bottom of the fiche, follows each missing item of the
// closure to where it is, finds the cover's establishment chosen and its text
// on the list's empty choice, and saves the PDF (qpdf, pdftotext) and the
// workbook (LibreOffice headless), each confirmed with its path. The saved payload is read back by sqlite3.
// Screenshots go to test-output/notebook-trade-*.png.
//
// Every act that the walk only needs done is repeated until its effect shows;
// the one press of a pointing is the act under test and is made once.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, focusWithin, heading, notebookRecord, screenshots, shoot, signIn, viewport, databaseQuery } from './ui.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/notebook_trade.mjs PROGRAM');

const manager = { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' };
const technician = { firstName: 'Hugo', lastName: 'Petit', username: 'hpetit', password: 'circuit de voie 12 bis' };

let host, address, browser, page, dataDir, files, projectId, companyId, notebookId, technicianId;
const consoleErrors = [];
const wholePdf = () => join(files, 'Cahier VT Poste 77.pdf');
const workbook = () => join(files, 'Cahier VT Poste 77.xlsx');

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-trade-files-');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [wholePdf(), workbook()].map((path) => JSON.stringify(path)).join('\n') + '\n');
  dataDir = scratch('corvantile-e2e-trade-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const fiche = () => main().getByRole('article', { name: 'VT9 Cadres Jeumont' });
const codes = (n) => fiche().getByRole('group', { name: `Pointage de l’opération ${n}` });
const measure = (n) => fiche().getByRole('textbox', { name: `Mesure de l’opération ${n}` });
const line = (n) => fiche().getByRole('row').filter({ has: page.getByRole('group', { name: `Pointage de l’opération ${n}` }) });
const sql = (query) => databaseQuery(dataDir, query);
const payload = (path) => sql(`SELECT json_extract(payload, '${path}') FROM cahiers_vt WHERE id = '${notebookId}'`);
const operationIds = () => JSON.parse(payload('$.fiches[0].sections')).flatMap((section) => section.operations.map((operation) => operation.id));
const record = (n) => JSON.parse(payload(`$.fiches[0].records`) ?? '{}')[operationIds()[n - 1]];
const saved = () => main().locator('.cvt-save-status').filter({ hasText: /^Enregistré$/ }).waitFor();
const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });

/** Polls `check` until it holds (20 s); `act`, when given, is repeated before each look. */
async function until(check, act, what = 'the expected state') {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (act) await act().catch(() => {});
    if (await check()) return;
    await page.waitForTimeout(200);
  }
  const banners = await main().locator('.cvt-banner').allTextContents().catch(() => []);
  assert.fail(`never reached: ${what}; banners: ${JSON.stringify(banners)}`);
}

const shown = (locator) => () => locator.isVisible().catch(() => false);

/** Whether the element's box lies inside the window. */
const inView = (locator) => async () => {
  const box = await locator.boundingBox().catch(() => null);
  return box !== null && box.y >= 0 && box.y + box.height <= viewport.height;
};

async function openNotebook() {
  await until(shown(page.locator('.app-frame')));
  await until(shown(main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' })), async () => {
    if (await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).isVisible()) return;
    await page.keyboard.press('Control+k');
    await page.getByRole('textbox', { name: 'Rechercher une page' }).fill('cahiers');
    await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click({ timeout: 2000 });
    await main().getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click({ timeout: 2000 });
  });
  await until(shown(heading(main(), 'Cahier VT Poste 77')), () => main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).click({ timeout: 2000 }));
  await until(shown(main().getByRole('heading', { name: 'Fiches du cahier' })), () => main().getByRole('button', { name: /Fiches de/ }).click({ timeout: 2000 }));
}

async function lockSession() {
  await until(shown(heading(page, 'Heureux de vous retrouver.')), () => page.getByRole('button', { name: 'Verrouiller la session' }).click({ timeout: 2000 }));
}

test('a notebook with fiche 9 and thirty aide-mémoire texts; a technician measures line 2 under his visa', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, manager);
  const [companyOk, company] = await call(page, 'save_company', { id: null, revision: null, name: 'Signaux du Nord', logoHash: null });
  assert.equal(companyOk, true, JSON.stringify(company));
  const [projectOk, project] = await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-07', companyId: company.id, status: 'active', details: { line: 'Ligne 272000', country: 'FR' } },
  });
  assert.equal(projectOk, true, JSON.stringify(project));
  projectId = project;
  companyId = company.id;
  const cahier = notebookRecord('Poste 77', 'VT-77-012');
  cahier.header.establishmentId = company.id;
  cahier.references = [{ id: 'ref1', document: 'IN 2964 – Vérifications techniques', editionDate: '2021-03-12', index: 'B', rectificatif: '' }];
  cahier.aideMemoire = Array.from({ length: 30 }, (_, k) => ({
    id: `aide${k}`,
    identifier: `DTS ${k + 1}`,
    version: '2',
    versionDate: '2019-11-04',
    title: `Vérification des circuits de voie et des installations de sécurité du poste, partie ${k + 1} : essais, réglages et mesures`,
  }));
  const [created, answer] = await call(page, 'cahier_vt_create', { projectId, cahier });
  assert.equal(created, true, JSON.stringify(answer));
  notebookId = answer.id;
  const [userOk, user] = await call(page, 'create_user', { input: { ...technician, role: 'technician', email: '', phone: '' } });
  assert.equal(userOk, true, JSON.stringify(user));
  technicianId = sql(`SELECT id FROM users WHERE username = '${technician.username}'`);

  await openNotebook();
  const add = page.getByRole('dialog', { name: 'Ajouter une fiche' });
  await until(shown(add), () => main().getByRole('button', { name: 'Ajouter une fiche' }).click({ timeout: 2000 }));
  await add.getByRole('searchbox', { name: 'Rechercher une fiche' }).fill('9');
  await add.getByRole('radio', { name: 'Électrique' }).click();
  const equipment = add.getByRole('textbox', { name: 'Équipement' });
  await until(shown(equipment), () => add.getByRole('button', { name: /^9 Cadres Jeumont/ }).click({ timeout: 2000 }));
  await equipment.fill('CdV 12');
  await until(async () => !(await add.isVisible()), () => add.getByRole('button', { name: 'Ajouter' }).click({ timeout: 2000 }));
  await fiche().waitFor();
  await until(() => payload('$.fiches[0].identification') === 'CdV 12');
  await lockSession();

  await signIn(page, technician);
  await openNotebook();
  await until(async () => record(2)?.measure === '300 m', async () => {
    await measure(2).fill('300 m');
    await measure(2).blur();
  }, 'the technician’s measure stored');
  assert.equal(record(2).value, '', 'a measure alone gives no code');
  assert.equal(record(2).signedName, 'Hugo PETIT');
  await shoot(page, 'notebook-trade-technician');
  await lockSession();
  await signIn(page, manager);
  await openNotebook();
  await until(async () => (await line(2).locator('.cvf-visa').textContent()) === 'Signé', null, 'the technician’s line locked');
  assert.equal(await measure(2).isDisabled(), true);
});

test('one press of C right after typing a measure stores the code and the measure, whichever comes first of blur and press', async () => {
  // The press lands right after typing, the focus still in the field: its blur comes first.
  await measure(1).fill('12,5 m');
  await focusWithin(measure(1));
  await codes(1).getByRole('button', { name: 'C', exact: true }).click();
  await until(async () => (await codes(1).getByRole('button', { name: 'C', exact: true }).getAttribute('aria-pressed')) === 'true', null, 'C pressed');
  await until(async () => record(1)?.value === 'C');
  assert.equal(record(1).measure, '12,5 m');
  assert.equal(record(1).visa, 'EMA');
  await fiche().getByText('1 / 9 opérations pointées').waitFor();
  await shoot(page, 'notebook-trade-measure-pointed');

  // Pressing the code given takes it back, measure included.
  await codes(1).getByRole('button', { name: 'C', exact: true }).click();
  await until(async () => record(1) === undefined);
  await until(async () => (await line(1).locator('.cvf-visa').textContent()) === '', null, 'no visa on a line without code');

  // The press first: a click that moves no focus, then the field is left.
  await measure(1).fill('13 m');
  await codes(1).getByRole('button', { name: 'NC', exact: true }).dispatchEvent('click');
  await until(async () => record(1)?.value === 'NC');
  assert.equal(record(1).measure, '13 m');
  await measure(1).blur();
  await saved();
  assert.deepEqual([record(1).value, record(1).measure], ['NC', '13 m']);
});

test('« Pointer C les opérations restantes » points what the manager may and names the technician’s line it left', async () => {
  const bulk = fiche().getByRole('button', { name: 'Pointer C les opérations restantes' });
  const notice = fiche().getByRole('status').filter({ hasText: 'Laissée sans code' });
  await until(shown(notice), () => bulk.click({ timeout: 2000 }));
  assert.equal(await notice.textContent(), 'Laissée sans code : opération 2 (pointée par Hugo PETIT).');
  await until(inView(notice), null, 'the notice is where the user works');
  await saved();
  await until(async () => record(9)?.value === 'C');
  const values = operationIds().map((id) => JSON.parse(payload('$.fiches[0].records'))[id]?.value);
  assert.deepEqual(values, ['NC', '', 'C', 'C', 'C', 'C', 'C', 'C', 'C']);
  assert.equal(record(2).signedBy, technicianId, 'the technician’s line is his');
  await fiche().getByText('8 / 9 opérations pointées').waitFor();
  await shoot(page, 'notebook-trade-bulk');
});

test('a refused save shows « Non enregistré » and its refusal from the bottom of the fiche', async () => {
  // Observations longer than a fiche holds: the native check refuses the save.
  const observations = fiche().getByRole('textbox', { name: 'Observations' });
  const banner = main().locator('.cvt-banner-sticky');
  await until(shown(banner), () => observations.fill('Serrage repris. '.repeat(260)), 'the refusal banner');
  await banner.getByText('Non enregistré', { exact: true }).waitFor();
  await banner.getByText(/observations trop longues/).waitFor();
  await until(inView(banner), () => observations.scrollIntoViewIfNeeded(), 'the banner in view at the bottom of the fiche');
  assert.equal(await inView(observations)(), true, 'the user is at the bottom of the fiche');
  await shoot(page, 'notebook-trade-refused-in-view');
  await until(async () => !(await banner.isVisible()), () => banner.getByRole('button', { name: 'Annuler mes modifications' }).click({ timeout: 2000 }));
  await saved();
  assert.equal(payload('$.fiches[0].observations'), '', 'nothing of the refused change is stored');
  assert.equal(record(3).value, 'C', 'what was saved before stays');
});

test('the closure dialog leads each missing item to where it is: the cover, then the fiche', async () => {
  const closure = page.getByRole('dialog', { name: 'Clôture impossible pour l’instant' });
  // The notebook starts in preparation: the pointing is opened first.
  const prepare = page.getByRole('dialog', { name: 'Valider la préparation' });
  const closeButton = main().getByRole('button', { name: 'Clôturer le cahier' });
  await until(shown(prepare), () => main().getByRole('button', { name: 'Valider la préparation' }).click({ timeout: 2000 }));
  await until(shown(closeButton), () => prepare.getByRole('button', { name: 'Valider et passer au pointage' }).click({ timeout: 2000 }));
  await saved();
  const openClosure = () => until(shown(closure), () => closeButton.click({ timeout: 2000 }), 'the closure dialog');
  await openClosure();
  await closure.getByText('2 points à compléter sur la page de garde et dans 1 fiche.').waitFor();
  await shoot(page, 'notebook-trade-closure');
  await until(async () => !(await closure.isVisible()), () => closure.getByRole('button', { name: 'Ouvrir la page de garde' }).click({ timeout: 2000 }));
  const box = main().getByRole('group', { name: 'Responsable des VT' });
  await until(inView(box), null, 'the responsible box in view');
  await until(async () => box.getByRole('textbox').first().evaluate((input) => input === document.activeElement), null, 'its first field focused');
  await shoot(page, 'notebook-trade-closure-cover');

  // The establishment's company is chosen, and the empty choice reads the cover's text.
  const establishment = main().getByRole('combobox', { name: 'Établissement' });
  // The companies are read apart from the notebook.
  await until(async () => (await establishment.inputValue()) === companyId, null, 'the establishment chosen');
  assert.equal(await establishment.locator('option:checked').textContent(), 'Signaux du Nord');
  assert.equal(await establishment.locator('option[value=""]').textContent(), 'Signaux du Nord');

  await openClosure();
  await until(async () => !(await closure.isVisible()), () => closure.getByRole('button', { name: 'Ouvrir la fiche 1' }).click({ timeout: 2000 }));
  await until(shown(fiche()), null, 'fiche 1 open');
  assert.equal(await main().getByRole('list', { name: 'Fiches' }).getByRole('button', { name: /CdV 12/ }).getAttribute('aria-current'), 'true');
  await shoot(page, 'notebook-trade-closure-fiche');
});

test('the PDF and the workbook are confirmed with their paths and print pieces 2 and 4 whole', async () => {
  const exportDialog = page.getByRole('dialog', { name: 'Exporter le cahier VT' });
  const notice = main().getByRole('status').filter({ hasText: 'enregistré : ' }).locator('p');
  await until(shown(exportDialog), () => main().getByRole('button', { name: 'Exporter' }).click({ timeout: 2000 }));
  await exportDialog.getByRole('button', { name: 'Enregistrer le PDF' }).click();
  await until(async () => (await notice.textContent().catch(() => '')) === `PDF enregistré : ${wholePdf()}`, null, 'the PDF notice');
  await shoot(page, 'notebook-trade-pdf-saved');
  assert.ok(existsSync(wholePdf()));
  execFileSync('qpdf', ['--check', wholePdf()]);
  const text = pdfText(wholePdf());
  for (const expected of ['04/11/2019', '12/03/2021', '(échantillonnage)']) assert.ok(text.includes(expected), `the PDF reads "${expected}"`);
  for (const unexpected of ['2019-11-04', '2021-03-12']) assert.ok(!text.includes(unexpected), `the PDF has no "${unexpected}"`);

  await until(shown(exportDialog), () => main().getByRole('button', { name: 'Exporter' }).click({ timeout: 2000 }));
  await exportDialog.getByRole('button', { name: 'Excel' }).click();
  await until(async () => (await notice.textContent().catch(() => '')) === `Classeur Excel enregistré : ${workbook()}`, null, 'the workbook notice');
  const converted = join(files, 'converted');
  mkdirSync(converted, { recursive: true });
  execFileSync('soffice', [`-env:UserInstallation=file://${converted}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', converted, workbook()], { stdio: 'ignore', timeout: 180_000 });
  const printed = pdfText(join(converted, 'Cahier VT Poste 77.pdf'));
  const pages = printed.split('\f').filter((sheet) => sheet.trim() !== '');
  const sheets = ['Page de garde', 'Pièce 1', 'Pièce 2', 'Pièce 3', 'Pièce 4', 'Pièce 5', 'fiche 1'];
  assert.equal(pages.length, sheets.length, `one printed page per sheet, ${pages.length} pages`);
  const aide = pages.filter((sheet) => sheet.includes('DTS 30') || sheet.includes('DTS 1 '));
  assert.ok(aide.every((sheet) => sheet.includes('DOCUMENTS AIDE-MÉMOIRE')), 'every page of piece 2 has its banner');
  for (const expected of ['04/11/2019', '12/03/2021', '(échantillonnage)']) assert.ok(printed.includes(expected), `LibreOffice prints "${expected}"`);
  assert.ok(!printed.includes('2019-11-04'));
  // Pictures of the printed pieces 2 and 4, to be looked at.
  for (const [name, banner] of [['piece2', 'DOCUMENTS AIDE-MÉMOIRE'], ['piece4', 'Pièce n° : 4']]) {
    const number = String(pages.findIndex((sheet) => sheet.includes(banner)) + 1);
    execFileSync('pdftoppm', ['-f', number, '-l', number, '-r', '70', '-png', '-singlefile', join(converted, 'Cahier VT Poste 77.pdf'), join(screenshots, `notebook-trade-workbook-${name}`)]);
  }
  await shoot(page, 'notebook-trade-workbook-saved');
  assert.deepEqual(consoleErrors, []);
});
