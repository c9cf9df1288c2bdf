// End-to-end walk of the page "Situations géographiques" against the real
// native side:
//   node e2e/geo_page.mjs PROGRAM
// starts PROGRAM --serve in local mode with scripted save-dialog answers,
// makes a project with one installation through the command door, then, in
// headless Chromium at 1280×820: creates a situation (the installation
// preselected), adds a track, saves unchanged, renames, undoes and redoes,
// duplicates, archives the copy, is refused sharing on a workstation that
// works alone, exports PDF and SVG, and deletes the copy by its retyped name.
// sqlite3 reads geo_plans and the packed history (one row per save or
// deletion), qpdf, pdftotext and xmllint the exports. Screenshots go to
// test-output/geo-page-*.png, and a narrow one at 850 px.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, nothingCut, quickNavigation, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { expectEventually, expectValue } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/geo_page.mjs PROGRAM');

const admin = { firstName: 'Anne', lastName: 'Martin', username: 'amartin', password: 'joint isolant collé 2026' };

let host, address, browser, page, dataDir, files, projectId;
const consoleErrors = [];
const pdfPath = () => join(files, 'situation Massy.pdf');
const svgPath = () => join(files, 'situation Massy.svg');
const sql = (query) => databaseQuery(dataDir, query);

const answer = async (command, args) => {
  const [ok, value] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(value)}`);
  return value;
};

const geo = () => page.locator('section.geo-situations');
const feedback = () => geo().locator('.geo-situations-feedback');
// The label wraps the selector, so its accessible name also holds the chosen option.
const situationSelect = () => geo().locator('.geo-situations-choices select').nth(1);
const nameField = () => geo().getByLabel('Nom de la situation');
const button = (name) => geo().getByRole('button', { name, exact: true });
const saved = (revision) => feedback().filter({ hasText: `Enregistré localement · révision ${revision}` }).waitFor();

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-geo-page-files-');
  const dialogScript = join(files, 'answers.jsonl');
  // The first export's dialog is cancelled, then the PDF and the SVG are written.
  writeFileSync(dialogScript, [null, pdfPath(), svgPath()].map((path) => JSON.stringify(path)).join('\n') + '\n');
  dataDir = scratch('corvantile-e2e-geo-page-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors: consoleErrors }));
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  projectId = await answer('save_project', {
    input: { id: null, revision: null, name: 'Poste de Massy', number: 'CH-2026-12', companyId: null, status: 'active', details: {} },
  });
  await answer('save_project_record', {
    input: { id: null, projectId, kind: 'installation', parentId: null, equipmentId: null, revision: null, fields: { name: 'PRS Massy', commune: 'Massy' } },
  });
});

after(async () => {
  await stopScreens({ host, browser });
});

test('a situation is created, edited, undone, duplicated, archived, refused sharing, exported and deleted', async () => {
  await (await quickNavigation(page)).fill('situations');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Situations géographiques', exact: true }).click();
  await heading(page, 'Situations géographiques').waitFor();
  await geo().getByText('Un réseau lisible. Chaque donnée traçable.').waitFor();
  await geo().getByText('MODULE MÉTIER').waitFor();
  await shoot(page, 'geo-page-empty');

  await geo().getByLabel('Chantier').selectOption(projectId);
  await situationSelect().filter({ hasText: 'Ouvrir une situation' }).waitFor();
  await button('Nouvelle situation').click();
  const creation = page.getByRole('dialog', { name: 'Nouvelle situation' });
  // The project's only installation, once it has arrived, is preselected and names the situation.
  await expectValue(creation.getByLabel('Nom de la situation'), 'Situation PRS Massy');
  await expectEventually(() => creation.getByLabel('Poste').locator('option:checked').textContent(), 'PRS Massy · Massy');
  await shoot(page, 'geo-page-new');
  await creation.getByRole('button', { name: 'Créer la situation', exact: true }).click();
  await saved(1);
  assert.equal(await nameField().inputValue(), 'Situation PRS Massy');

  await button('Voie').click();
  await saved(2);
  await geo().getByText('1 visibles · 0 masqués · 0 sans PK').waitFor();

  await button('Enregistrer').click();
  await feedback().filter({ hasText: 'Déjà enregistré localement · révision 2' }).waitFor();

  await nameField().fill('Situation Massy — voies principales');
  await feedback().filter({ hasText: 'Modifications non enregistrées' }).waitFor();
  await page.keyboard.press('Control+s');
  await saved(3);
  await shoot(page, 'geo-page-edited');

  await button('Annuler').click();
  await saved(4);
  assert.equal(await nameField().inputValue(), 'Situation PRS Massy');
  await button('Rétablir').click();
  await saved(5);
  assert.equal(await nameField().inputValue(), 'Situation Massy — voies principales');

  await button('Dupliquer').click();
  await saved(1);
  assert.equal(await nameField().inputValue(), 'Situation Massy — voies principales — copie');

  await button('Archiver').click();
  const archiving = page.getByRole('dialog', { name: 'Archiver cette situation ?' });
  await archiving.getByRole('button', { name: 'Archiver', exact: true }).click();
  await saved(2);
  assert.equal(await geo().getByLabel('Inclure les archives').isChecked(), true);
  assert.equal(await nameField().isDisabled(), true);
  await situationSelect().locator('option', { hasText: '— copie · archivée' }).waitFor({ state: 'attached' });
  await shoot(page, 'geo-page-archived');

  // Back to the original, which a workstation working alone may not share.
  const original = await situationSelect().locator('option', { hasText: /^Situation Massy — voies principales$/ }).getAttribute('value');
  await situationSelect().selectOption(original);
  await feedback().filter({ hasText: 'révision 5' }).waitFor();
  await button('Partager avec le chantier').click();
  await page.getByRole('dialog', { name: 'Partager avec le chantier ?' }).getByRole('button', { name: 'Activer le partage', exact: true }).click();
  await geo().getByRole('alert').filter({ hasText: 'Le partage nécessite un profil Corvantile Cloud. Le plan reste local.' }).waitFor();
  await shoot(page, 'geo-page-share-refused');

  // The refused share stays as unsaved input; the export marks the working copy.
  await button('Exporter').click();
  const exporting = page.getByRole('dialog', { name: 'Exporter la situation' });
  await exporting.getByText('Instantané de la révision 5.', { exact: false }).waitFor();
  await exporting.getByText('L’export inclut la copie de travail non enregistrée', { exact: false }).waitFor();
  await shoot(page, 'geo-page-export');
  await exporting.getByRole('button', { name: 'Enregistrer l’export', exact: true }).click();
  await exporting.getByText('Export annulé : aucun fichier écrit.').waitFor();
  await exporting.getByRole('button', { name: 'Enregistrer l’export', exact: true }).click();
  // The feedback line speaks of the unsaved input; the dialog closes once the file is written.
  await exporting.waitFor({ state: 'detached' });
  assert.equal(existsSync(pdfPath()), true);
  await button('Exporter').click();
  await exporting.getByLabel('Format').selectOption('svg');
  await exporting.getByRole('button', { name: 'Enregistrer l’export', exact: true }).click();
  await exporting.waitFor({ state: 'detached' });

  // Leaving the refused input asks first; it is abandoned.
  const copy = await situationSelect().locator('option', { hasText: '— copie · archivée' }).getAttribute('value');
  await situationSelect().selectOption(copy);
  const guard = page.getByRole('dialog', { name: 'Modifications non enregistrées' });
  await guard.getByRole('button', { name: 'Abandonner les modifications', exact: true }).click();
  await expectValue(nameField(), 'Situation Massy — voies principales — copie');

  await button('Supprimer la situation').click();
  const deletion = page.getByRole('dialog', { name: 'Supprimer la situation' });
  const confirmField = deletion.getByLabel('Pour confirmer, collez ou recopiez le nom de la situation');
  await confirmField.fill('situation massy — voies principales — copie');
  assert.equal(await deletion.getByRole('button', { name: 'Supprimer la situation', exact: true }).isDisabled(), true);
  await confirmField.fill('Situation Massy — voies principales — copie');
  await shoot(page, 'geo-page-delete');
  await deletion.getByRole('button', { name: 'Supprimer la situation', exact: true }).click();
  await feedback().filter({ hasText: 'Situation supprimée. L’historique est conservé' }).waitFor();
  await deletion.waitFor({ state: 'detached' });
  await expectValue(nameField(), 'Situation Massy — voies principales');
  await nothingCut(page);
  await shoot(page, 'geo-page-after-delete');

  await page.setViewportSize({ width: 850, height: 820 });
  await nothingCut(page);
  await shoot(page, 'geo-page-narrow', { width: 850, height: 820 });
  await page.setViewportSize(viewport);

  assert.deepEqual(consoleErrors, []);
});

test('the database holds one history row per save and the exports open in their readers', async () => {
  const rows = sql("SELECT json_extract(document_json,'$.name')||'|'||revision||'|'||coalesce(json_extract(document_json,'$.deleted'),0)||'|'||coalesce(json_extract(document_json,'$.shared'),0) FROM geo_plans ORDER BY revision DESC");
  assert.deepEqual(rows.split('\n'), ['Situation Massy — voies principales|5|0|0', 'Situation Massy — voies principales — copie|3|1|0']);
  // Original: create, track, rename, undo, redo; copy: creation, archive, deletion. The refused share wrote nothing.
  assert.equal(sql('SELECT count(*) FROM geo_plan_history_packed'), '8');
  assert.equal(sql("SELECT count(*) FROM audit_events WHERE entity_type='geo_plan'"), '8');

  execFileSync('qpdf', ['--check', pdfPath()]);
  const text = execFileSync('pdftotext', [pdfPath(), '-'], { encoding: 'utf8' });
  // The PDF's title writes the dashes as hyphens.
  assert.match(text, /Situation Massy [-—] voies principales [-—] travail non enregistré/);
  assert.match(text, /Poste de Massy/);
  execFileSync('xmllint', ['--noout', svgPath()]);
  assert.match(readFileSync(svgPath(), 'utf8'), /V1/);
});
