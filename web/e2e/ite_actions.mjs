// End-to-end run of the ITE workspace's actions against the real native side:
//   node e2e/ite_actions.mjs PROGRAM PYTHON3
// starts PROGRAM --serve in local mode with its save dialogs scripted
// (CORVANTILE_DIALOG_SCRIPT) and a fake xdg-open first on PATH; in headless
// Chromium at 1280×820 a person types the verified reference zone, checks it,
// completes it (one version kept), views that version read-only, reopens the
// zone, saves and deletes a version, previews and publishes the sheet ("ITE-…
// · R1") and saves it as a PDF, exports the project as a workbook through the
// export dialog (a cancelled file dialog keeps it open), opens the workbook
// copy, deletes the zone and resets the project. qpdf, pdftotext,
// python3-openpyxl and LibreOffice headless read the files. Screenshots go to
// test-output/ite-actions-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fakeOpener, scratch, startScreens, stopScreens } from './host.mjs';
import { typeReferenceZone } from './ite_reference_zone.mjs';
import { call, createFirstAdministrator, heading, navigate, nothingCut, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { actUntil, eventually, expectEventually, expectValue, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/ite_actions.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Hélène', lastName: 'Roussel', username: 'hroussel', password: 'circuit de voie 2026' };
const projectName = 'Poste 12 Massy';

let host, address, browser, page, dataDir, files, opened;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-ite-actions-data-');
  files = scratch('corvantile-e2e-ite-actions-');
  const opener = fakeOpener(files);
  opened = opener.opened;
  const script = join(files, 'dialogs.jsonl');
  // The published PDF, then the workbook export: once cancelled, then saved.
  writeFileSync(script, [join(files, 'published.pdf'), null, join(files, 'project.xlsx')].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  ({ host, address, browser, page } = await startScreens(program, dataDir, {
    env: { CORVANTILE_DIALOG_SCRIPT: script, PATH: opener.path },
    viewport,
    errors: consoleErrors,
  }));
});

after(async () => {
  await stopScreens({ host, browser });
});

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const statusLine = () => main().locator('.ite-status-line');
const feedback = () => main().locator('.ite-feedback');
const results = () => main().getByRole('complementary', { name: 'Résultats' });
const toolbar = () => main().getByRole('toolbar', { name: 'Actions de la zone' });
const tool = (name) => toolbar().getByRole('button', { name, exact: true });
const field = (key) => main().locator(`#ite-${key}`);
const panel = () => main().getByRole('region', { name: 'Aperçu fiche' });
// The panel's viewer has drawn the document it shows: its toolbar counts the
// pages and its first page is painted; then the panel is scrolled to the top,
// its viewer in sight.
async function viewerDrawn() {
  await panel().locator('.pdf-page').filter({ hasText: /^Page \d+ \/ \d+$/ }).waitFor({ timeout: waits.long });
  await panel().locator('.page[data-page-number="1"][data-loaded]:not(.loadingIcon)').waitFor({ timeout: waits.long });
  await panel().evaluate((region) => {
    const scroller = region.closest('main');
    scroller.scrollTo(0, region.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop - 12);
  });
}
const dialog = (name) => page.getByRole('alertdialog', { name });
// A dialog puts the focus on its button once it has opened.
const focusedSoon = (button) => expectEventually(() => button.evaluate((element) => element === document.activeElement), true, 'the focus is on the safe choice');

test('a verified zone is checked, completed with one version, viewed read-only and reopened', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const input = { id: null, revision: null, name: projectName, number: 'CH-2026-12', companyId: null, status: 'active', details: { line: 'Ligne 830000', post: 'Poste 12' } };
  const [ok, id] = await call(page, 'save_project', { input });
  assert.equal(ok, true, JSON.stringify(id));
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: projectName }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: /^CDV ITE : / }).click();
  await heading(page, 'Calcul ITE').waitFor();
  // Without a zone, neither completion nor deletion is offered and "Versions" waits for one.
  assert.equal(await tool('Versions').isDisabled(), true);
  assert.equal(await tool('Terminer la zone').count(), 0);
  assert.equal(await tool('Supprimer la zone').count(), 0);
  await shoot(page, 'ite-actions-toolbar');
  await nothingCut(page);

  await actUntil(() => field('zone').fill('Z12'), statusLine().getByText(/^Modifications en cours…/));
  for (const number of ['05', '06']) await main().getByRole('button', { name: new RegExp(`^${number}`) }).click();
  await typeReferenceZone(field);
  await statusLine().getByText('Brouillon enregistré · Sauvegarde automatique locale', { exact: true }).waitFor({ timeout: waits.step });
  await results().getByText('VÉRIFIÉ', { exact: true }).waitFor();

  await tool('Vérifier les saisies').click();
  await feedback().getByText('Vérification terminée : aucune anomalie détectée dans les saisies contrôlées.').waitFor();
  await feedback().getByText('État du contrôle : VÉRIFIÉ.').waitFor();
  await shoot(page, 'ite-actions-checked');

  await tool('Terminer la zone').click();
  await statusLine().getByText('Zone terminée · version conservée · Consultation seule', { exact: true }).waitFor();
  await main().getByText('Chantier actif · Zone terminée').waitFor();
  assert.equal(await field('zone').isDisabled(), true);
  assert.match(await toolbar().getByRole('combobox').locator('option:checked').textContent(), /^Z12 · Ligne 830000 · [0-9a-f-]{8} · \d\d\/\d\d\/\d{4} \d\d:\d\d · Terminée$/);
  await tool('Versions').click();
  const versions = main().getByRole('region', { name: 'Versions conservées' });
  const kept = versions.getByRole('button', { name: /^Version \d+ · / });
  await kept.first().waitFor();
  assert.equal(await kept.count(), 1);
  await kept.first().click();
  await main().getByText(/^Version \d+ en lecture seule · ite-/).waitFor();
  assert.equal(await tool('Vérifier les saisies').isDisabled(), true);
  await shoot(page, 'ite-actions-version');
  await nothingCut(page);
  await versions.getByRole('button', { name: 'Revenir au brouillon' }).click();
  await tool('Reprendre la zone').click();
  await statusLine().getByText('Zone reprise en brouillon · Sauvegarde automatique locale', { exact: true }).waitFor();
  assert.equal(sql('SELECT completed_at IS NULL FROM ite_sheets'), '1');
});

test('a version saved without any edit, then deleted through its dialog', async () => {
  const before = Number(sql('SELECT count(*) FROM ite_versions'));
  await tool('Enregistrer une version').click();
  await feedback().getByText(/^Version enregistrée avec succès pour « Z12 · Ligne 830000 »\. Retrouvez-la dans Versions\.$/).waitFor();
  await statusLine().getByText('Version enregistrée · Sauvegarde automatique locale', { exact: true }).waitFor();
  assert.equal(Number(sql('SELECT count(*) FROM ite_versions')), before + 1);
  await tool('Versions').click();
  const versions = main().getByRole('region', { name: 'Versions conservées' });
  const last = before + 1;
  await versions.getByRole('button', { name: `Supprimer la version ${last}`, exact: true }).click();
  const confirm = dialog(`Supprimer la version ${last} ?`);
  await confirm.waitFor();
  await focusedSoon(confirm.getByRole('button', { name: 'Annuler' }));
  await shoot(page, 'ite-actions-version-delete');
  await confirm.getByRole('button', { name: 'Supprimer cette version' }).click();
  await feedback().getByText(`Version ${last} supprimée. Le brouillon et les autres versions sont conservés.`).waitFor();
  assert.equal(Number(sql('SELECT count(*) FROM ite_versions')), before);
  await versions.getByRole('button', { name: 'Revenir au brouillon' }).click();
});

test('the sheet previewed, published as R1 and saved as a PDF', async () => {
  await main().getByRole('button', { name: 'Formulaire et aperçu', exact: true }).click();
  await panel().getByText('Aperçu du brouillon actualisé').waitFor({ timeout: waits.long });
  await panel().getByText('Brouillon · non validé').waitFor();
  await panel().locator('canvas, .page').first().waitFor({ timeout: waits.step });
  await viewerDrawn();
  await shoot(page, 'ite-actions-preview');
  await nothingCut(page);
  await panel().getByRole('button', { name: 'Publier la révision validée' }).click();
  const confirm = dialog('Publier cette révision ?');
  await confirm.waitFor();
  await shoot(page, 'ite-actions-publish');
  await confirm.getByRole('button', { name: 'Publier le PDF' }).click();
  await panel().getByText('Révision publiée et archivée.').waitFor({ timeout: waits.long });
  // The panel then shows the published revision, in place of the draft.
  const chosen = panel().getByRole('combobox', { name: 'Document' }).locator('option:checked');
  const published = /^ITE-.* · R1 · \d\d\/\d\d\/\d{4} \d\d:\d\d$/;
  assert.match(await eventually(() => chosen.textContent(), (text) => published.test(text)), published);
  await expectEventually(() => panel().getByText('Brouillon · non validé').count(), 0);
  await expectEventually(() => panel().getByRole('button', { name: 'Publier la révision validée' }).count(), 0);
  await panel().getByText('Traçabilité de la révision 1').click();
  await panel().getByText(/^SHA-256 : [0-9a-f]{64}$/).waitFor();
  await viewerDrawn();
  await shoot(page, 'ite-actions-published');
  await nothingCut(page);

  await panel().getByRole('button', { name: 'Exporter PDF' }).click();
  const saved = join(files, 'published.pdf');
  await panel().getByText(saved).waitFor({ timeout: waits.step });
  assert.match(execFileSync('qpdf', ['--check', saved], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
  assert.match(execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' }), /Z12/);
  await shoot(page, 'ite-actions-pdf-saved');
});

test('the project exported as a workbook through the export dialog, and the workbook copy opened', async () => {
  await main().getByRole('button', { name: 'Formulaire', exact: true }).click();
  await tool('Exporter').click();
  const exporting = page.getByRole('dialog', { name: 'Exporter les fiches de maintenance' });
  await exporting.waitFor();
  await exporting.getByRole('radio', { name: /^Toutes les zones du chantier \(1\)/ }).check();
  await exporting.getByRole('radio', { name: /^Excel/ }).check();
  await exporting.getByText('Un classeur Excel, avec un onglet par zone.', { exact: false }).waitFor();
  await shoot(page, 'ite-actions-export');
  await nothingCut(page);
  // The first file dialog is cancelled: the dialog stays open.
  await exporting.getByRole('button', { name: 'Exporter en Excel' }).click();
  await exporting.getByRole('button', { name: 'Exporter en Excel' }).waitFor();
  await exporting.getByRole('button', { name: 'Exporter en Excel' }).click();
  const workbook = join(files, 'project.xlsx');
  await main().getByText(`Export terminé : 1 zone. ${workbook}`).waitFor({ timeout: waits.long });
  await exporting.waitFor({ state: 'detached' });
  const sheets = JSON.parse(execFileSync(python, ['-c', 'import json, sys, openpyxl; print(json.dumps(openpyxl.load_workbook(sys.argv[1]).sheetnames))', workbook], { encoding: 'utf8' }));
  assert.equal(sheets.length, 1);
  const converted = join(files, 'converted');
  execFileSync('soffice', ['--headless', `-env:UserInstallation=file://${join(files, 'lo-profile')}`, '--convert-to', 'csv', '--outdir', converted, workbook], { stdio: 'ignore', timeout: waits.tool });
  assert.match(readFileSync(join(converted, 'project.csv'), 'utf8'), /Z12/);
  await shoot(page, 'ite-actions-exported');
  // The format stays chosen between openings.
  await tool('Exporter').click();
  await exporting.getByRole('button', { name: 'Exporter en Excel' }).waitFor();
  await exporting.getByRole('button', { name: 'Annuler' }).click();

  await tool('Ouvrir la fiche Excel').click();
  await main().getByText('Copie de la fiche ouverte dans le tableur. Les modifications faites dans le tableur ne sont pas réimportées dans Corvantile Studio.').waitFor();
  assert.match(readFileSync(opened, 'utf8'), /\.xlsx\n$/);
});

test('the zone deleted, then the project reset, each through its dialog', async () => {
  await tool('Supprimer la zone').click();
  const deleting = dialog('Supprimer cette zone ?');
  await deleting.waitFor();
  await deleting.getByText('La zone « Z12 · Ligne 830000 » sera définitivement supprimée, avec son brouillon et toutes ses versions enregistrées.', { exact: false }).waitFor();
  await focusedSoon(deleting.getByRole('button', { name: 'Annuler' }));
  await shoot(page, 'ite-actions-delete');
  await nothingCut(page);
  await deleting.getByRole('button', { name: 'Supprimer cette zone et ses versions' }).click();
  await feedback().getByText('Zone supprimée avec ses versions. Les autres zones sont conservées.').waitFor();
  await statusLine().getByText('Nouvelle fiche · Sauvegarde automatique locale', { exact: true }).waitFor();
  await main().getByText('0 zones · 9 montages').waitFor();
  assert.equal(sql('SELECT count(*) FROM ite_sheets'), '0');

  await actUntil(() => field('zone').fill('Z13'), statusLine().getByText(/^Modifications en cours…/));
  await statusLine().getByText('Brouillon enregistré · Sauvegarde automatique locale', { exact: true }).waitFor({ timeout: waits.step });
  await main().getByRole('button', { name: 'Remise à zéro', exact: true }).click();
  const reset = dialog('Remettre les fiches ITE à zéro ?');
  await reset.waitFor();
  await shoot(page, 'ite-actions-reset');
  await reset.getByRole('button', { name: 'Supprimer toutes les fiches ITE' }).click();
  await feedback().getByText('Toutes les fiches ITE de ce chantier ont été supprimées.').waitFor();
  await main().getByText('0 zones · 9 montages').waitFor();
  assert.equal(sql('SELECT count(*) FROM ite_sheets'), '0');
  await expectValue(field('zone'), '');
  await shoot(page, 'ite-actions-after-reset');
  assert.deepEqual(consoleErrors, []);
});
