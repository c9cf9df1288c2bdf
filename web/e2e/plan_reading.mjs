// End-to-end walk of the plan reading against the real native side:
//   node e2e/plan_reading.mjs PROGRAM PYTHON
// starts PROGRAM --serve in local mode with a scripted open-dialog answer: a
// five-page plan PDF written by PYTHON (python3-pil, e2e/plan_reading_pdf.py).
// In headless Chromium at 1280×820 a situation is generated from its written
// page, its canton diagram in AutoCAD text and a drawn page read by
// tesseract.js; sqlite3 reads the proposals, their coverage and the cached
// tiles. A tile changed in the cache shows in a second run of the drawn page,
// which reads its tiles from there; the tick diagram of page 5 is read from
// its strokes and the device's words; a run cancelled during a recognition
// keeps the plan as it was. Screenshots go to test-output/plan-reading-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openNewSituation, startGeoProject } from './geoScreens.mjs';
import { scratch, stopScreens } from './host.mjs';
import { nothingCut, screenshots, shoot, databaseQuery } from './ui.mjs';
import { eventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/plan_reading.mjs PROGRAM PYTHON');

let host, browser, page, dataDir, projectId, tickWords;
const consoleErrors = [];
const sql = (query) => databaseQuery(dataDir, query);
const geo = () => page.locator('section.geo-situations');
const feedback = () => geo().locator('.geo-situations-feedback');
const button = (name, within = geo()) => within.getByRole('button', { name, exact: true });
const side = () => geo().getByRole('complementary', { name: 'Panneau du plan' });
const form = () => page.getByRole('dialog', { name: 'Générer depuis un document du chantier' });
const pagesDialog = () => page.getByRole('dialog', { name: 'Sélectionner les pages et les zones' });
const planValue = (path) => JSON.parse(sql(`SELECT json_extract(document_json,'${path}') FROM geo_plans`));
const revision = () => Number(sql('SELECT revision FROM geo_plans'));
const drawnTiles = () => Number(sql(`SELECT count(*) FROM geo_analysis_cache WHERE cache_key LIKE '["geo-5","%",3,"",%'`));

/** Ticks exactly the given pages in the page dialog, then goes back to the form. */
async function choosePages(wanted) {
  await pagesDialog().waitFor();
  for (const number of [1, 2, 3, 4, 5]) {
    const box = pagesDialog().getByRole('checkbox', { name: `Inclure la page ${number}` });
    await box.setChecked(wanted.includes(number));
  }
  await button('Valider la sélection', pagesDialog()).click();
  await form().getByText(`Pages sélectionnées : ${wanted.join(',')}`).waitFor();
}

/** Opens the stored source again from the Sources panel (its page dialog first) with the given pages chosen. */
async function reopenSource(wanted) {
  await side().getByRole('tab', { name: 'Sources' }).click();
  await button('Analyser / reprendre', side()).click();
  await choosePages(wanted);
}

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  const files = scratch('corvantile-e2e-plan-reading-files-');
  const planPdf = join(files, 'schéma de signalisation Massy.pdf');
  const wordsFile = join(files, 'tick-words.json');
  execFileSync(python, ['e2e/plan_reading_pdf.py', planPdf, wordsFile]);
  tickWords = readFileSync(wordsFile, 'utf8');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, JSON.stringify([planPdf]) + '\n');
  dataDir = scratch('corvantile-e2e-plan-reading-data-');
  ({ host, browser, page, projectId } = await startGeoProject(program, dataDir, dialogScript, consoleErrors, 'CH-2026-14'));
});

after(async () => {
  await stopScreens({ host, browser });
});

test('a situation generated from written, AutoCAD and drawn pages, resumed from the cache and cancelled', async () => {
  await openNewSituation(page, projectId);

  // The first run: the written page, the canton diagram and the drawn page.
  await button('Générer depuis un document du chantier').click();
  await button('Importer un document du chantier', form()).click();
  await choosePages([1, 2, 3]);
  await shoot(page, 'plan-reading-form');
  await button('Analyser et générer la situation', form()).click();
  await feedback().filter({ hasText: '3 page(s)/feuille(s) analysée(s)' }).waitFor({ timeout: waits.tool });
  await shoot(page, 'plan-reading-generated');

  const objects = planValue('$.objects');
  const labels = objects.map((object) => object.label);
  for (const label of ['V1', 'V2', 'z1303A', 'z1204', 'z1206', 'Limite de canton']) assert.ok(labels.includes(label), `${label} in ${labels}`);
  assert.ok(objects.every((object) => object.decision === 'pending'));
  const limit = objects.find((object) => object.label === 'Limite de canton');
  assert.equal(limit.kind, 'joint');
  assert.equal(limit.pkMetres, 401_512);
  assert.ok(limit.evidence.every((proof) => proof.pipeline === 'geo-telv-1' && proof.page === 2));
  const drawn = objects.find((object) => object.label === 'z1206');
  assert.ok(drawn.evidence.some((proof) => proof.page === 3 && proof.method === 'ocr'));
  assert.deepEqual(
    planValue('$.coverage').map((entry) => [entry.page, entry.method]),
    [
      [1, 'texte natif + OCR local + géométrie'],
      [2, 'schéma TELV : texte AutoCAD + traits du PDF, sans OCR'],
      [3, 'texte natif + OCR local + géométrie'],
    ],
  );
  assert.equal(drawnTiles(), 2);

  // The drawn page again, after its first tile was changed in the cache: the run reads its tiles from there.
  const changed = sql(
    `UPDATE geo_analysis_cache SET result_json=json_insert(result_json,'$.tokens[#]',json('{"text":"z9999","box":[500,170,560,188],"method":"ocr","confidence":95}')) ` +
      `WHERE cache_key LIKE '["geo-5","%",3,"",[0,0,680,595],2.5]'; SELECT changes();`,
  );
  assert.equal(changed, '1');
  await reopenSource([3]);
  await button('Analyser et générer la situation', form()).click();
  await feedback().filter({ hasText: '1 page(s)/feuille(s) analysée(s)' }).waitFor({ timeout: waits.tool });
  assert.ok(planValue('$.objects').some((object) => object.label === 'z9999'));
  assert.equal(drawnTiles(), 2);

  // The tick diagram of page 5. This system's on-device recognition (Tesseract, French) has no "•" in its
  // alphabet and reads the drawn bullets as "°", so the page's device reading is stored as a recognition
  // that has the bullet gives it (the fixture's drawn words and boxes) under the key geo_local_ocr answers
  // from; the strokes, the readers, the assembly and the save are the run's own.
  const [sha] = sql('SELECT sha256 FROM geo_sources').split('\n');
  const reading = JSON.stringify({ engine: 'vision', words: JSON.parse(tickWords) }).replaceAll("'", "''");
  sql(`INSERT INTO geo_analysis_cache VALUES('${projectId}','${JSON.stringify(['geo-vision-1', sha, 5])}','${reading}')`);
  const beforeTicks = revision();
  await reopenSource([5]);
  await button('Analyser et générer la situation', form()).click();
  assert.ok((await eventually(revision, (value) => value > beforeTicks, { timeout: waits.tool })) > beforeTicks, 'the tick diagram saved');
  await shoot(page, 'plan-reading-ticks');
  const ticks = planValue('$.objects').filter((object) => object.evidence.some((proof) => proof.pipeline === 'geo-qorn-1'));
  assert.deepEqual(
    ticks.map((object) => [object.kind, object.label, object.pkMetres]),
    [
      ['track', 'V1', null],
      ['track', 'V2', null],
      ['joint', 'Joint', 401_538],
      ['joint', 'Joint', 402_500],
      ['joint', 'Joint', 402_047],
      ['annotation', 'z1203', 402_000],
      ['connection', 'Aiguilles 1205/1206', null],
      ['joint', 'Joint', 402_750],
      ['centre', 'PRS 3', 402_800],
      ['signal', 'Accès 12', 402_950],
    ],
  );
  assert.deepEqual(
    ticks.filter((object) => object.kind === 'joint').map((object) => [object.evidence.map((proof) => proof.raw), object.warnings[0] ?? null]),
    [
      [['38'], 'PK lu sur le plan.'],
      [['V1 402+500 · 5'], 'PK estimé entre les bornes : à contrôler.'],
      [['47'], 'PK lu sur le plan.'],
      [['joint 1 de Aiguilles 1205/1206 · 1205a', 'joint 1 de Aiguilles 1205/1206 · 1206a'], null],
    ],
  );
  assert.ok(ticks.every((object) => object.decision === 'pending' && object.evidence.every((proof) => proof.page === 5 && proof.method === 'ocr')));
  // The crossover's middle joint, saved as a joint on it, carries its kilometre point.
  const crossover = ticks.find((object) => object.kind === 'connection');
  assert.equal(ticks.find((object) => object.pkMetres === 402_750).trackId, crossover.id);
  assert.deepEqual(
    planValue('$.coverage').filter((entry) => entry.page === 5).map((entry) => entry.method),
    ['schéma QORN : traits du PDF + OCR du poste'],
  );
  // The line-diagram reader answered: the page was never tiled for recognition.
  assert.equal(Number(sql(`SELECT count(*) FROM geo_analysis_cache WHERE cache_key LIKE '["geo-5","%",5,%'`)), 0);

  // A run cancelled while its first tile is recognised keeps the plan as it was.
  const kept = revision();
  await reopenSource([4]);
  await button('Analyser et générer la situation', form()).click();
  await form().getByText(/page 4 · zone 1\/2/).waitFor({ timeout: waits.long });
  await button('Annuler l’analyse', form()).click();
  const alert = form().getByRole('alert');
  await alert.filter({ hasText: 'Analyse annulée.' }).waitFor();
  await alert.filter({ hasText: '0 document(s) entièrement analysé(s) et enregistré(s) avant l’arrêt' }).waitFor();
  await shoot(page, 'plan-reading-cancelled');
  assert.equal(revision(), kept);
  assert.ok(!planValue('$.objects').some((object) => object.label === 'z1301'));
  assert.equal(await eventually(() => form().getByRole('button', { name: 'Analyser et générer la situation', exact: true }).count(), (count) => count === 1), 1);

  await nothingCut(page);
  assert.deepEqual(consoleErrors, []);
});
