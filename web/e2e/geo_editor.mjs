// End-to-end walk of the geo page's editing panels against the real native side:
//   node e2e/geo_editor.mjs PROGRAM PYTHON
// starts PROGRAM --serve in local mode with scripted open-dialog answers, then,
// in headless Chromium at 1280×820: a situation with two tracks, the display
// presets, a hidden and a locked group, an inspector edit saved on blur, a
// track copied and pasted three times (offsets 40, 80, 120), a deletion undone,
// and a python3-written plan PDF imported through the generation dialog with
// its pages chosen; then a generation from an openpyxl workbook and the PDF,
// cancelled during the second source, then run whole. sqlite3 reads the plan's
// objects, revisions, sources and coverage and the stored sources.
// Screenshots go to test-output/geo-editor-*.png, and a narrow one at 850 px.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openNewSituation, startGeoProject } from './geoScreens.mjs';
import { scratch, stopScreens } from './host.mjs';
import { nothingCut, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/geo_editor.mjs PROGRAM PYTHON');

// A workbook whose sheet names track V1, two zones meeting at PK 401,250 and a BSP (openpyxl, Debian's interpreter).
const WORKBOOK = `
import sys
from openpyxl import Workbook
book = Workbook()
sheet = book.active
sheet.title = "Plan V1"
sheet["A1"] = "V1"
sheet["A3"] = "z1203 (V1) PK 401,250"
sheet["K3"] = "z1204 (V1) PK 401,250"
sheet["B6"] = "BSP 12"
book.save(sys.argv[1])
`;

let host, browser, page, dataDir, files, projectId;
const consoleErrors = [];
const sql = (query) => databaseQuery(dataDir, query);
const geo = () => page.locator('section.geo-situations');
const feedback = () => geo().locator('.geo-situations-feedback');
const button = (name, within = geo()) => within.getByRole('button', { name, exact: true });
const saved = (revision) => feedback().filter({ hasText: `Enregistré localement · révision ${revision}` }).waitFor();
const side = () => geo().getByRole('complementary', { name: 'Panneau du plan' });
const inspector = () => geo().getByRole('complementary', { name: 'Inspecteur' });
const lastObjects = () => JSON.parse(sql("SELECT json_extract(document_json,'$.objects') FROM geo_plans"));

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-geo-editor-files-');
  const planPdf = join(files, 'plan de voies Massy.pdf');
  execFileSync('python3', ['e2e/geo_pdf.py', planPdf]);
  const workbook = join(files, 'tableau des zones Massy.xlsx');
  execFileSync(python, ['-c', WORKBOOK, workbook]);
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, JSON.stringify([planPdf]) + '\n' + JSON.stringify([workbook, planPdf]) + '\n');
  dataDir = scratch('corvantile-e2e-geo-editor-data-');
  ({ host, browser, page, projectId } = await startGeoProject(program, dataDir, dialogScript, consoleErrors, 'CH-2026-12'));
});

after(async () => {
  await stopScreens({ host, browser });
});

test('the panels edit, copy, paste, delete and import in the window', async () => {
  await openNewSituation(page, projectId);
  await inspector().getByText('Aucun objet sélectionné').waitFor();
  await geo().getByText('Ajoutez d’abord une voie : les objets se posent sur une voie.').waitFor();

  await button('Voie').click();
  await saved(2);
  await button('Voie').click();
  await saved(3);
  await side().getByText('Objets du plan 2').waitFor();
  await shoot(page, 'geo-editor-objects');

  // Display: a preset, then zones and joints hidden together, tracks locked and unlocked.
  await side().getByRole('tab', { name: 'Affichage' }).click();
  await button('BSP seuls', side()).click();
  await saved(4);
  assert.equal(await button('BSP seuls', side()).getAttribute('aria-pressed'), 'true');
  await button('Tout', side()).click();
  await saved(5);
  await button('Masquer Joints et PK', side()).click();
  await saved(6);
  assert.equal(await button('Tout', side()).getAttribute('aria-pressed'), 'false');
  assert.deepEqual(JSON.parse(sql("SELECT json_extract(document_json,'$.layers') FROM geo_plans")).includes('joint'), false);
  await button('Verrouiller Voies', side()).click();
  await saved(7);
  await shoot(page, 'geo-editor-display');
  await button('Déverrouiller Voies', side()).click();
  await saved(8);

  // Inspector: the label typed goes into the draft and is saved on leaving the field.
  await side().getByRole('tab', { name: 'Objets' }).click();
  await side().getByRole('button', { name: /^V2/ }).click();
  await inspector().getByRole('heading', { name: 'Propriétés et revue' }).waitFor();
  await inspector().getByLabel('Libellé').fill('V2 bis');
  await inspector().getByLabel('Libellé').blur();
  await saved(9);
  await button('Sens 1 →', inspector()).click();
  await saved(10);
  await shoot(page, 'geo-editor-inspector');

  // Copy and paste three times from the object list.
  await side().getByRole('button', { name: /^V2 bis/ }).click();
  await page.keyboard.press('Control+c');
  await feedback().filter({ hasText: '1 objet(s) copié(s). Cmd+V (Ctrl+V) pour coller.' }).waitFor();
  for (const revision of [11, 12, 13]) {
    await page.keyboard.press('Control+v');
    await feedback().filter({ hasText: '1 objet(s) collé(s).' }).waitFor();
    await page.waitForFunction((count) => document.querySelectorAll('.geo-object-list li').length === count, revision - 8);
  }
  const objects = lastObjects();
  const original = objects.find((object) => object.label === 'V2 bis' && object.warnings.length === 1 && object.warnings[0] !== 'Copie à vérifier.');
  const copies = objects.filter((object) => object.warnings.includes('Copie à vérifier.'));
  assert.deepEqual(copies.map((copy) => copy.y - original.y), [40, 80, 120]);
  assert.ok(copies.every((copy) => copy.decision === 'pending' && copy.evidence.length === 0 && copy.id !== original.id));
  await shoot(page, 'geo-editor-pasted');

  // Deletion from the keyboard, then undone.
  await side().getByRole('button', { name: /^V1/ }).click();
  await page.keyboard.press('Delete');
  await feedback().filter({ hasText: '1 objet(s) supprimé(s). Annuler (Cmd+Z) le rétablit.' }).waitFor();
  assert.equal(lastObjects().length, 4);
  await page.keyboard.press('Control+z');
  await saved(15);
  assert.equal(lastObjects().length, 5);

  // Generation: a plan PDF from disk, its pages chosen.
  await button('Générer depuis un document du chantier').click();
  const form = page.getByRole('dialog', { name: 'Générer depuis un document du chantier' });
  await form.getByText('Aucun document du chantier sélectionné').waitFor();
  await shoot(page, 'geo-editor-import');
  await button('Importer un document du chantier', form).click();
  const pages = page.getByRole('dialog', { name: 'Sélectionner les pages et les zones' });
  await pages.waitFor();
  await shoot(page, 'geo-editor-pages');
  await button('Valider la sélection', pages).click();
  await form.getByText('Pages sélectionnées : 1').waitFor();
  await feedback().filter({ hasText: 'Document ajouté. Sélectionnez les pages ou les feuilles à analyser.' }).waitFor();
  await shoot(page, 'geo-editor-import-sources');
  await button('Annuler', form).click();
  await form.waitFor({ state: 'detached' });
  assert.equal(sql("SELECT count(*) FROM geo_sources WHERE kind='pdf'"), '1');

  // Generation from the workbook and the PDF: cancelled while the PDF is read, the workbook's revision kept; then run whole.
  const before = Number(sql('SELECT revision FROM geo_plans'));
  // The PDF still listed leaves the list, then comes back after the workbook.
  await button('Générer depuis un document du chantier').click();
  await button('Choisir les pages et les zones', form).click();
  await button('Retirer de l’analyse', pages).click();
  await form.getByText('Aucun document du chantier sélectionné').waitFor();
  await button('Importer un document du chantier', form).click();
  await button('Valider la sélection', pages).click();
  await form.getByText('tableau des zones Massy.xlsx').waitFor();
  await form.getByText('plan de voies Massy.pdf').waitFor();
  await button('Analyser et générer la situation', form).click();
  await form.getByText('plan de voies Massy.pdf · page 1 · zone 2/2').waitFor({ timeout: waits.long });
  await button('Annuler l’analyse', form).click();
  await form.getByRole('alert').filter({ hasText: '1 document(s) entièrement analysé(s) et enregistré(s) avant l’arrêt' }).waitFor();
  await shoot(page, 'geo-editor-cancelled');
  assert.equal(Number(sql('SELECT revision FROM geo_plans')), before + 1);
  const sourceKinds = () => JSON.parse(sql("SELECT json_extract(document_json,'$.sources') FROM geo_plans")).map((source) => source.kind);
  assert.deepEqual(sourceKinds(), ['xlsx']);
  const cells = lastObjects().find((object) => object.kind === 'joint' && object.pkMetres === 401_250);
  assert.ok(cells && cells.decision === 'pending' && cells.evidence.every((proof) => proof.pipeline === 'geo-3'));

  await button('Analyser et générer la situation', form).click();
  await feedback().filter({ hasText: '2 page(s)/feuille(s) analysée(s)' }).waitFor({ timeout: waits.long });
  await shoot(page, 'geo-editor-generated');
  assert.equal(Number(sql('SELECT revision FROM geo_plans')), before + 3);
  assert.deepEqual(sourceKinds().sort(), ['pdf', 'xlsx']);
  const methods = JSON.parse(sql("SELECT json_extract(document_json,'$.coverage') FROM geo_plans")).map((entry) => entry.method);
  assert.deepEqual(methods, ['cellules', 'cellules', 'texte natif + OCR local + géométrie']);
  assert.ok(lastObjects().some((object) => object.label === 'z1303A' && object.evidence.some((proof) => proof.page === 1)));

  await nothingCut(page);
  await page.setViewportSize({ width: 850, height: 820 });
  await nothingCut(page);
  await shoot(page, 'geo-editor-narrow', { width: 850, height: 820 });
  await page.setViewportSize(viewport);
  assert.deepEqual(consoleErrors, []);
});
