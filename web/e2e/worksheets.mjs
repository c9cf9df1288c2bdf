// End-to-end run of the work sheets against the real native side:
//   node e2e/worksheets.mjs PROGRAM PYTHON3 (a Python with PIL)
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: stores a project's reference, opens
// "Fiches de travail" from the project, prepares a CDV track sheet through
// the new-sheet dialog, fills its identification (agents typed and pasted),
// saves its A3 PDF (the scripted dialog answers the path; pdfinfo, pdftotext
// and qpdf read it),
// enters readings in and out of range, joins a PNG then a PDF scan made by
// PIL and qpdf (sqlite3 and hashlib check the stored rows, base64 -d the read
// back), refuses a renamed text file, prints, filters the list, leaves with
// changes and deletes the sheet through its dialog; a CDV row without zone is
// refused by the reference editor and by `work_sheet_save`, one stored so
// (written by sqlite3) still opens and is left out of the new-sheet dialog,
// and the sheet made beside it prints its CDV and reading (pdftotext).
// Screenshots of each screen go to test-output/worksheets-*.png, the PDF
// beside them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, screenshots, shoot, shootSettled, signIn, viewport, databaseQuery } from './ui.mjs';
import { eventually, expectValue } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/worksheets.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

// The scans: a PNG and a JPEG drawn by PIL, a PDF written by qpdf, and a
// text file named as a PDF.
const SCANS = String.raw`
import sys
from PIL import Image, ImageDraw
folder = sys.argv[1]
image = Image.new("RGB", (620, 440), "white")
draw = ImageDraw.Draw(image)
draw.rectangle((20, 20, 600, 420), outline="black", width=4)
draw.text((40, 40), "Fiche signee - voie 1", fill="black")
image.save(f"{folder}/fiche signée.png")
image.save(f"{folder}/fiche.jpg", quality=85)
open(f"{folder}/notes.pdf", "w").write("ceci n'est pas un PDF\n")
logo = Image.new("RGB", (240, 80), (29, 53, 87))
ImageDraw.Draw(logo).rectangle((10, 10, 230, 70), outline="white", width=3)
logo.save(f"{folder}/logo.png")
`;

const range = (min, max) => ({ min, max });
const reference = {
  docType: 'consignes',
  cdvs: [
    { id: 'c1', zone: '7603', poste: 'SEI 76', voie: '1', frequence: '2300', lfEmission: 'Z0.R0.7/8', lfReception: 'Z0.R0.1/2', pkDebut: '20,856', pkFin: '19,437', plages: { uem: range('12', '12,5'), uve: range('2', '3'), uvr: range('1', '2'), ur1r2: range('200', '300'), icc: range('0,5', '') } },
    { id: 'c2', zone: '7605', poste: 'SEI 76', voie: '1', frequence: '1700', pkDebut: '19,437', pkFin: '18,102', plages: { uem: range('11', '12') } },
    { id: 'c3', zone: '7607', poste: 'SEI 76', voie: '2', frequence: '2000', pkDebut: '18,102', pkFin: '17,0' },
  ],
  bsps: [],
  dcvs: [{ id: 'd1', zone: 'DCV16,8', poste: 'SEI 76', plages: { iso: range('10', '') } }],
};

let host, address, browser, page, dataDir, files, projectId;
const consoleErrors = [];
const pdfPath = () => join(files, 'fiche voie 1.pdf');
const dcvPath = () => join(files, 'fiche dcv.pdf');
const namedPath = () => join(files, 'fiche voie 1 nommée.pdf');
const safetyPath = () => join(files, 'briefing.pdf');

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-worksheets-files-');
  execFileSync(python, ['-c', SCANS, files]);
  execFileSync('qpdf', ['--empty', '--pages', pdfPathFromFixture(), '1', '--', join(files, 'scan.pdf')]);
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [pdfPath(), dcvPath(), namedPath(), safetyPath()].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  dataDir = scratch('corvantile-e2e-worksheets-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors: consoleErrors }));
});

// A one-page PDF for qpdf to copy: the PNG scan through PIL.
function pdfPathFromFixture() {
  const source = join(files, 'source.pdf');
  execFileSync(python, ['-c', `from PIL import Image; Image.open(${JSON.stringify(join(files, 'fiche signée.png'))}).save(${JSON.stringify(source)})`]);
  return source;
}

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const sheets = async () => {
  const [ok, answer] = await call(page, 'work_sheet_list', { projectId });
  assert.equal(ok, true, JSON.stringify(answer));
  return answer.items;
};
const sha256 = (path) => execFileSync(python, ['-c', `import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())`, path], { encoding: 'utf8' }).trim();

test('the project page opens "Fiches de travail" with its reference and no sheet', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const [imported, logoHash] = await call(page, 'import_company_logo', { path: join(files, 'logo.png') });
  assert.equal(imported, true, JSON.stringify(logoHash));
  const input = { id: null, revision: null, name: 'Ligne N – Versailles', number: 'CH-2026-07', companyId: null, status: 'active', details: { post: 'SEI 76', logoHash } };
  const [ok, id] = await call(page, 'save_project', { input });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  const [stored, answer] = await call(page, 'work_sheet_save', { projectId, id: null, expectedRevision: 0, doc: reference });
  assert.equal(stored, true, JSON.stringify(answer));
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: 'Fiches de travail : 0 fiche' }).click();
  await heading(page, 'Fiches de travail').waitFor();
  await main().getByText('Aucune fiche de travail : créez-en une pour la prochaine intervention.').waitFor();
  await main().getByTitle('Logo imprimé par défaut').getByText('Logo du chantier').waitFor();
  await shoot(page, 'worksheets-empty');
});

test('the new-sheet dialog prepares a track sheet from the reference', async () => {
  await main().getByRole('button', { name: 'Nouvelle fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await dialog.getByText('3 / 3 CDV · ordre du référentiel').waitFor();
  await dialog.getByLabel('Voie', { exact: true }).fill('1');
  await dialog.getByText('2 / 2 CDV · ordre du référentiel').waitFor();
  await dialog.getByText('2300 Hz · PK 20,856 → 19,437').waitFor();
  await shoot(page, 'worksheets-new');
  await dialog.getByRole('radio', { name: /Relevé DCV/ }).check();
  await dialog.getByText('1 / 1 DCV · ordre du référentiel').waitFor();
  await dialog.getByRole('radio', { name: /Relevé CDV voie/ }).check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await heading(page, 'Voie 1 — Relevé CDV voie Nouvelle À imprimer').waitFor();
  await shoot(page, 'worksheets-identification');
});

test('the identification is filled and the sheet saved', async () => {
  const field = (label) => main().getByLabel(label, { exact: true });
  await field('Référence').fill('FT-12');
  await field('Indice').fill('02');
  await field('Créneau').fill('Nuit 2');
  await field('Appareil de mesure').fill('Fluke 87V');
  const agents = field('Agent(s)');
  await agents.fill('dupont');
  await agents.press('Enter');
  await agents.fill('martin,');
  await agents.fill('Dupont');
  await agents.press('Enter');
  await main().locator('.worksheet-chips .tag').filter({ hasText: 'DUPONT' }).waitFor();
  assert.equal(await main().locator('.worksheet-chips .tag').count(), 2);
  // A pasted list split by line breaks, which the single-line field would drop, gives one chip a name.
  await agents.evaluate((input) => {
    const clipboardData = new DataTransfer();
    clipboardData.setData('text/plain', 'martin\nPetit\n');
    input.dispatchEvent(new ClipboardEvent('paste', { clipboardData, bubbles: true, cancelable: true }));
  });
  await main().locator('.worksheet-chips .tag').filter({ hasText: 'PETIT' }).waitFor();
  assert.deepEqual(await main().locator('.worksheet-chips .tag').allTextContents(), ['DUPONT', 'MARTIN', 'PETIT']);
  await shoot(page, 'worksheets-identification-filled');
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Fiche de travail enregistrée.').waitFor();
  const [sheet] = await sheets();
  assert.equal(sheet.revision, 1);
  assert.equal(sheet.doc.agents, 'DUPONT, MARTIN, PETIT');
  assert.equal(sheet.doc.createdBy, 'Lucie GARNIER');
  assert.deepEqual(sheet.doc.cdvs, ['7603', '7605']);
  assert.equal(sql("SELECT doc_type||' '||sheet_date||' '||revision FROM fiches_travail WHERE doc_type='fiche'"), `fiche ${sheet.doc.date} 1`);
  assert.equal(sql("SELECT count(*) FROM audit_events WHERE action LIKE 'work_sheet.%'"), '2');

  await main().getByRole('tab', { name: 'CDV et joints' }).click();
  await heading(page, 'Joints du parcours').waitFor();
  assert.equal(await main().getByRole('button', { name: 'Retirer le joint' }).count(), 3);
  await shoot(page, 'worksheets-joints');
});

test('leaving the changed sheet by the side navigation asks first: staying keeps « Créneau », quitting drops the change', async () => {
  const field = (label) => main().getByLabel(label, { exact: true });
  await main().getByRole('tab', { name: 'Identification' }).click();
  await field('Créneau').fill('Nuit 3');
  await main().getByText('Modifiée', { exact: true }).waitFor();
  await navigate(page, 'Tableau de bord');
  const leave = page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
  await leave.getByText('Les modifications de cette fiche seront perdues.').waitFor();
  await shoot(page, 'worksheets-leave-navigation');
  await leave.getByRole('button', { name: 'Continuer la saisie' }).click();
  await expectValue(field('Créneau'), 'Nuit 3');
  await navigate(page, 'Chantiers');
  await leave.getByRole('button', { name: 'Quitter', exact: true }).click();
  await heading(page, 'Chantiers').waitFor();
  assert.equal((await sheets())[0].doc.nuit, 'Nuit 2');
  // Back on the stored sheet, as the next steps take it.
  await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: /^Fiches de travail : 1 fiche/ }).click();
  await main().locator('.battery-row', { hasText: 'Voie 1 — Relevé CDV voie' }).click();
  await main().getByRole('tab', { name: 'Identification' }).click();
  await expectValue(field('Créneau'), 'Nuit 2');
});

test('its A3 PDF is saved, read by consumer tools, and marks the sheet printed', async () => {
  await main().getByRole('button', { name: 'Fiche PDF' }).click();
  await main().getByText(`PDF enregistré : ${pdfPath()}`).waitFor();
  execFileSync('qpdf', ['--check', pdfPath()]);
  const info = execFileSync('pdfinfo', [pdfPath()], { encoding: 'utf8' });
  assert.match(info, /Page size:\s+1190\.55 x 841\.89 pts \(A3\)/);
  assert.match(info, /Pages:\s+1/);
  const text = execFileSync('pdftotext', ['-layout', pdfPath(), '-'], { encoding: 'utf8' });
  for (const expected of ['FICHE DE TRAVAIL — RELEVÉ CDV EN VOIE', 'SEI 76 · Voie 1 · Nuit 2', 'Ligne N - Versailles', 'FT-12', 'Joint PK 20,856', 'z7603 (2300)', 'Côté hors relevé', 'ÉMISSION', 'DUPONT, MARTIN, PETIT', 'Page 1 / 1'])
    assert.ok(text.includes(expected), `the PDF holds ${expected}`);
  const images = execFileSync('pdfimages', ['-list', pdfPath()], { encoding: 'utf8' }).trim().split('\n').slice(2);
  assert.equal(images.length, 1, 'the logo is printed in the header');
  assert.match(images[0], /\s240\s+80\s/);
  copyFileSync(pdfPath(), join(screenshots, 'worksheets-sheet.pdf'));
  await main().locator('.worksheet-status', { hasText: 'Au terrain' }).waitFor();
  const [sheet] = await eventually(sheets, ([printed]) => printed?.revision === 2);
  assert.equal(sheet.revision, 2);
  assert.match(sheet.doc.imprimeeLe, /^\d{4}-\d{2}-\d{2}$/);
});

test('readings are entered and judged against their frozen ranges', async () => {
  await main().getByRole('tab', { name: /^Relevés/ }).click();
  await main().getByLabel('Alimentation du centre', { exact: true }).fill('48');
  await main().getByLabel('UEM, Sens impair').fill('12.2');
  assert.equal(await main().getByLabel('UEM, Sens impair').inputValue(), '12,2');
  await main().getByLabel('UEM, Sens pair').fill('13');
  await main().getByLabel('Uve, Sens impair').fill('2,5 V');
  await main().getByRole('tab', { name: 'Relevés (1)' }).waitFor();
  await main().getByText('(plage 12 – 12,5)').first().waitFor();
  assert.equal(await main().getByLabel('UEM, Sens pair').getAttribute('data-state'), 'out');
  assert.equal(await main().getByLabel('UEM, Sens impair').getAttribute('data-state'), 'ok');
  await main().getByText('6 %', { exact: true }).waitFor();
  await shoot(page, 'worksheets-readings');
  await main().getByRole('tab', { name: 'z7605' }).click();
  await heading(page, 'CDV 7605').waitFor();
  await shoot(page, 'worksheets-readings-second');
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Fiche de travail enregistrée.').waitFor();
  await main().locator('.worksheet-status', { hasText: 'Hors tolérance' }).waitFor();
});

test('the signed scan is joined, read back, replaced, and a renamed text is refused', async () => {
  await main().getByRole('tab', { name: 'Retour et scan' }).click();
  await main().getByLabel('Météo').fill('Sec');
  await main().getByLabel('Observations').fill('Joint 19,437 à resserrer.');
  const picker = main().locator('input[type=file]');
  await picker.setInputFiles(join(files, 'fiche signée.png'));
  await main().getByText('fiche signée.png', { exact: true }).waitFor();
  await main().getByText(/ko · ajouté par Lucie GARNIER le \d\d\/\d\d\/\d{4}/).waitFor();
  // The scan shows as the form takes it; the sheet's save may still be under way.
  let [sheet] = await eventually(sheets, ([joined]) => Boolean(joined?.doc.scan));
  assert.equal(sheet.doc.meteo, 'Sec', 'the scan save carries the draft');
  const png = sheet.doc.scan;
  assert.equal(png.mime, 'image/png');
  assert.equal(sql(`SELECT kind||' '||sha256 FROM geo_sources WHERE id='${png.sourceId}'`), `png ${sha256(join(files, 'fiche signée.png'))}`);
  const [read, back] = await call(page, 'work_sheet_scan_file', { projectId, sourceId: png.sourceId });
  assert.equal(read, true, JSON.stringify(back));
  const decoded = execFileSync('base64', ['-d'], { input: back.data });
  assert.ok(decoded.equals(readFileSync(join(files, 'fiche signée.png'))), 'base64 -d gives the file back');
  await shoot(page, 'worksheets-scan');
  await main().getByRole('button', { name: 'Voir' }).click();
  const viewer = page.getByRole('dialog', { name: 'fiche signée.png' });
  await viewer.getByRole('img', { name: 'fiche signée.png' }).waitFor();
  await shoot(page, 'worksheets-scan-view');
  await viewer.getByRole('button', { name: 'Fermer' }).click();

  await picker.setInputFiles(join(files, 'notes.pdf'));
  await page.getByText('Scan au format PDF, PNG ou JPEG uniquement.').waitFor();
  await shoot(page, 'worksheets-scan-refused');

  await main().getByRole('button', { name: 'Remplacer' }).click();
  await picker.setInputFiles(join(files, 'scan.pdf'));
  await main().getByText('scan.pdf', { exact: true }).waitFor();
  [sheet] = await eventually(sheets, ([replaced]) => replaced?.doc.scan?.mime === 'application/pdf');
  assert.equal(sheet.doc.scan.mime, 'application/pdf');
  assert.equal(await eventually(() => sql(`SELECT count(*) FROM geo_sources WHERE id='${png.sourceId}'`), (count) => count === '0'), '0', 'the replaced scan is erased');
  assert.equal(sql(`SELECT sha256 FROM geo_sources WHERE id='${sheet.doc.scan.sourceId}'`), sha256(join(files, 'scan.pdf')));
  await main().getByRole('button', { name: 'Voir' }).click();
  const preview = page.getByRole('dialog', { name: 'scan.pdf' });
  await preview.getByText('Fiche signée').waitFor();
  await preview.locator('canvas').first().waitFor();
  await preview.getByRole('button', { name: 'Fermer' }).click();

  const pdfScan = sheet.doc.scan.sourceId;
  await main().getByRole('button', { name: 'Supprimer', exact: true }).last().click();
  const drop = page.getByRole('alertdialog', { name: 'Supprimer définitivement le scan ?' });
  await drop.getByText('scan.pdf — effacé de ce poste, du serveur et de l’historique : il ne peut pas être restauré.').waitFor();
  await shoot(page, 'worksheets-scan-delete');
  await drop.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await main().getByRole('button', { name: 'Joindre le scan de la fiche signée' }).waitFor();
  await main().getByText('PDF ou photo, 30 Mo au plus').waitFor();
  [sheet] = await eventually(sheets, ([dropped]) => dropped?.doc.scan === null);
  assert.equal(sheet.doc.scan, null);
  assert.equal(await eventually(() => sql(`SELECT count(*) FROM geo_sources WHERE id='${pdfScan}'`), (count) => count === '0'), '0', 'the dropped scan is erased');
  await picker.setInputFiles(join(files, 'scan.pdf'));
  await main().getByText('scan.pdf', { exact: true }).waitFor();

  const jpeg = readFileSync(join(files, 'fiche.jpg'));
  const [imported, scan] = await call(page, 'work_sheet_scan_import', { projectId, name: 'fiche.jpg', bytes: [...jpeg] });
  assert.equal(imported, true, JSON.stringify(scan));
  assert.equal(scan.mime, 'image/jpeg');
  assert.equal(sql(`SELECT kind FROM geo_sources WHERE id='${scan.sourceId}'`), 'jpg', 'a scan never saved into a sheet stays');
  await shoot(page, 'worksheets-return');
  const summary = main().getByText(/^4 \/ 57 valeurs saisies · 1 hors plage · imprimée le \d\d\/\d\d\/\d{4}$/);
  await summary.scrollIntoViewIfNeeded();
  await shoot(page, 'worksheets-summary');
});

test('the sheet is previewed, printed, and the list filters it', async () => {
  await main().getByRole('button', { name: 'Aperçu', exact: true }).click();
  const preview = page.getByRole('dialog', { name: 'Voie 1 — Relevé CDV voie' });
  await preview.getByText('CH-2026-07 · aperçu avant impression').waitFor();
  await preview.getByRole('img', { name: /^Page 1 du document / }).waitFor();
  await shootSettled(page, 'worksheets-preview');
  await preview.getByRole('button', { name: 'Fermer' }).click();
  const printed = page.waitForResponse((response) => response.url().includes('/__invoke/print_ite'));
  await main().getByRole('button', { name: 'Imprimer', exact: true }).click();
  assert.equal((await printed).status(), 200);

  await main().getByLabel('Observations').fill('Changement non enregistré');
  await main().getByRole('button', { name: 'Fiches de travail' }).click();
  const leave = page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
  await leave.getByText('Les modifications de cette fiche seront perdues.').waitFor();
  await shoot(page, 'worksheets-leave');
  await leave.getByRole('button', { name: 'Quitter' }).click();

  await main().getByText('CH-2026-07').or(heading(page, 'Fiches de travail')).first().waitFor();
  await main().getByText('SEI 76 · 2 CDV · 3 joints · Agents : DUPONT, MARTIN, PETIT · imprimée le', { exact: false }).waitFor();
  await main().getByText(/conformes · 1 hors plage/).waitFor();
  await shoot(page, 'worksheets-list');
  await main().getByRole('tab', { name: 'À imprimer' }).click();
  await main().getByText('Aucune fiche pour ce filtre.').waitFor();
  await main().getByRole('tab', { name: 'Hors tolérance' }).click();
  await main().getByText('Voie 1 — Relevé CDV voie').waitFor();
  await shoot(page, 'worksheets-list-out');
});

test('the folder card counts the sheet, and its deletion erases it with its scan', async () => {
  await main().getByRole('button', { name: 'Ligne N – Versailles' }).click();
  await main().getByRole('button', { name: 'Fiches de travail : 1 fiche, 1 hors tolérance' }).waitFor();
  await shoot(page, 'worksheets-folder-card');
  await main().getByRole('button', { name: /^Fiches de travail/ }).click();
  const [sheet] = await sheets();
  await main().getByRole('button', { name: 'Supprimer' }).click();
  const dialog = page.getByRole('alertdialog', { name: 'Supprimer cette fiche ?' });
  await dialog.getByText('Voie 1 — Relevé CDV voie et ses valeurs saisies — suppression définitive : elle ne peut pas être annulée.').waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Supprimer définitivement' }).isDisabled(), true);
  await dialog.getByLabel('Je supprime définitivement cette fiche de travail.').check();
  await shoot(page, 'worksheets-delete');
  await dialog.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await main().getByText('Voie 1 — Relevé CDV voie supprimée définitivement.').waitFor();
  assert.equal(sql("SELECT count(*) FROM fiches_travail WHERE doc_type='fiche'"), '0');
  assert.equal(sql(`SELECT count(*) FROM geo_sources WHERE id='${sheet.doc.scan.sourceId}'`), '0');
  assert.equal(sql("SELECT count(*) FROM audit_events WHERE action='work_sheet.delete'"), '1');
  await main().getByText('Aucune fiche de travail : créez-en une pour la prochaine intervention.').waitFor();
});

test('a track sheet started without a track is titled by its type alone', async () => {
  await main().getByRole('button', { name: 'Nouvelle fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await dialog.getByRole('radio', { name: /Relevé CDV voie/ }).check();
  await expectValue(dialog.getByLabel('Voie', { exact: true }), '');
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await heading(page, 'Relevé CDV voie Nouvelle À imprimer').waitFor();
  await shoot(page, 'worksheets-no-track');
  // Left unsaved: the list stays empty.
  await main().getByRole('button', { name: 'Fiches de travail' }).click();
  await page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' }).getByRole('button', { name: 'Quitter', exact: true }).click();
  await main().getByText('Aucune fiche de travail : créez-en une pour la prochaine intervention.').waitFor();
});

test('a DCV sheet takes the changed ranges of the reference and prints its table', async () => {
  await main().getByRole('button', { name: 'Nouvelle fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await dialog.getByRole('radio', { name: /Relevé DCV/ }).check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await heading(page, 'SEI 76 — Relevé DCV Nouvelle À imprimer').waitFor();
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Fiche de travail enregistrée.').waitFor();
  await main().getByRole('tab', { name: /^Relevés/ }).click();
  await main().getByLabel('Isolement ST/terre, DCV-1').fill('8');
  await main().getByLabel('Essai de coupure, DCV-2').selectOption('NOK');
  await main().getByRole('tab', { name: 'Relevés (2)' }).waitFor();
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Fiche de travail enregistrée.').waitFor();

  const [, list] = await call(page, 'work_sheet_list', { projectId });
  const changed = { ...list.consignes.doc, dcvs: [{ ...reference.dcvs[0], plages: { iso: range('5', '') } }] };
  const [ok, answer] = await call(page, 'work_sheet_save', { projectId, id: list.consignes.id, expectedRevision: list.consignes.revision, doc: changed });
  assert.equal(ok, true, JSON.stringify(answer));
  await main().getByRole('button', { name: 'Fiches de travail' }).click();
  await page.evaluate(() => window.dispatchEvent(new Event('corvantile-work-sheets-changed')));
  await main().getByRole('button', { name: /SEI 76 — Relevé DCV/ }).click();
  await main().getByText('Les plages du référentiel ont changé depuis la création de la fiche (DCV16,8).').waitFor();
  await shoot(page, 'worksheets-dcv-readings');
  await main().getByRole('button', { name: 'Reprendre les plages' }).click();
  await main().getByRole('tab', { name: 'Relevés (1)' }).waitFor();
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Fiche de travail enregistrée.').waitFor();

  await main().getByRole('button', { name: 'Fiche PDF' }).click();
  await main().getByText(`PDF enregistré : ${dcvPath()}`).waitFor();
  execFileSync('qpdf', ['--check', dcvPath()]);
  assert.match(execFileSync('pdfinfo', [dcvPath()], { encoding: 'utf8' }), /Page size:\s+1190\.55 x 841\.89 pts \(A3\)/);
  const text = execFileSync('pdftotext', ['-layout', dcvPath(), '-'], { encoding: 'utf8' });
  for (const expected of ['FICHE DE TRAVAIL — RELEVÉ DCV', 'DCV16,8', 'min 5', 'NOK', 'Visa équipe', 'Page 1 / 1'])
    assert.ok(text.includes(expected), `the DCV PDF holds ${expected}`);
  copyFileSync(dcvPath(), join(screenshots, 'worksheets-dcv.pdf'));
});

test('the reference editor types, reorders, pastes and saves the reference', async () => {
  await main().getByRole('button', { name: 'Fiches de travail' }).click();
  await heading(page, 'Fiches de travail').waitFor();
  await main().getByRole('button', { name: 'Nouvelle fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await dialog.getByRole('radio', { name: /Relevé BSP/ }).check();
  await dialog.getByText('Aucun BSP dans le référentiel.').waitFor();
  await dialog.getByRole('button', { name: 'Le compléter' }).click();
  await heading(page, 'Référentiel').waitFor();
  await main().getByRole('tab', { name: 'CDV 3' }).waitFor();
  await main().getByText('3 CDV affiché(s)').waitFor();
  await shoot(page, 'worksheets-reference');

  const cell = (label, zone) => main().getByLabel(`${label}, ${zone}`, { exact: true });
  await cell('Fréquence', '7605').fill('1800');
  await main().getByRole('button', { name: 'Ajouter un CDV' }).click();
  assert.equal(await cell('Début', 'nouvelle ligne').inputValue(), '17,0');
  assert.equal(await cell('Voie', 'nouvelle ligne').inputValue(), '2');
  await cell('Zone', 'nouvelle ligne').fill('7609');
  await cell('UEM min', '7609').fill('5');
  await cell('UEM max', '7609').fill('3.5');
  assert.equal(await cell('UEM max', '7609').inputValue(), '3,5');
  await main().getByTitle('Le min est supérieur au max').first().waitFor();
  await main().getByRole('row').filter({ has: page.getByLabel('Zone, 7607', { exact: true }) }).getByRole('button', { name: 'Retirer' }).click();
  await main().getByRole('row').filter({ has: page.getByLabel('Zone, 7609', { exact: true }) }).getByRole('button', { name: 'Monter' }).click();
  const zones = async () => main().locator('.worksheet-reference-table tbody tr').evaluateAll((rows) => rows.map((row) => row.querySelector('input').value));
  assert.deepEqual(await zones(), ['7603', '7609', '7605']);
  await shoot(page, 'worksheets-reference-typed');

  await main().getByRole('button', { name: 'Coller depuis un tableur' }).click();
  const paste = page.getByRole('dialog', { name: 'Coller depuis un tableur' });
  await paste.getByLabel('Lignes collées').fill('Uve\tUvr\n1\t2');
  await paste.getByText('Colonne « Zone » introuvable dans l’en-tête collé.').waitFor();
  await shoot(page, 'worksheets-reference-paste-error');
  await paste.getByLabel('Lignes collées').fill('Zone\tUEM\t\tUve\n\tMIN\tMAX\tMIN\nz7603\t1,5\t2.5\t3\n0\t1\t2\t3\n7611\t4\tx\t6\n');
  await paste.getByText('2 reconnu(s)').waitFor();
  await shoot(page, 'worksheets-reference-paste');
  await paste.getByRole('button', { name: 'Ajouter au référentiel' }).click();
  await main().getByText('1 CDV ajouté(s), 1 complété(s) sur SEI 76 — vérifiez puis enregistrez.').waitFor();
  assert.equal(await cell('UEM max', '7603').inputValue(), '2,5');
  assert.equal(await cell('Uve min', '7611').inputValue(), '6');

  await main().getByRole('tab', { name: 'BSP 0' }).click();
  await main().getByRole('button', { name: 'Ajouter une BSP' }).click();
  await cell('Nom', 'nouvelle ligne').fill('BSP.NF7603');
  await cell('N° message', 'BSP.NF7603').fill('11');
  await main().getByRole('button', { name: 'Renseigner' }).click();
  await cell('A SG +', 'BSP.NF7603').fill('Z0.R0.12');
  await main().getByRole('button', { name: '1 / 2 côtés' }).waitFor();
  await shoot(page, 'worksheets-reference-bsp');
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Référentiel enregistré.').waitFor();
  await main().getByRole('button', { name: 'Référentiel 6' }).waitFor();

  const stored = JSON.parse(sql("SELECT payload FROM fiches_travail WHERE doc_type='consignes'"));
  assert.deepEqual(stored.cdvs.map((row) => [row.zone, row.frequence ?? '', row.plages?.uem ?? {}]), [
    ['7603', '2300', { min: '1,5', max: '2,5' }],
    ['7609', '', { min: '5', max: '3,5' }],
    ['7605', '1800', { min: '11', max: '12' }],
    ['7611', '', { min: '4' }],
  ]);
  assert.deepEqual(stored.bsps.map((row) => [row.zone, row.message, row.points]), [['BSP.NF7603', '11', { 'A-SG': { plus: 'Z0.R0.12' } }]]);
  assert.equal(stored.dcvs.length, 1);

  await main().getByRole('button', { name: 'Référentiel 6' }).click();
  await cell('Fréquence', '7605').fill('1900');
  await main().getByRole('button', { name: 'Fiches de travail' }).click();
  await page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' }).getByText('Les modifications du référentiel seront perdues.').waitFor();
  await shoot(page, 'worksheets-reference-leave');
  await page.getByRole('button', { name: 'Quitter', exact: true }).click();
  await heading(page, 'Fiches de travail').waitFor();
  assert.match(sql("SELECT payload FROM fiches_travail WHERE doc_type='consignes'"), /"frequence":"1800"/);
});

test('a CDV without zone: the editor and the command refuse it, a stored one opens, the dialog leaves it out', async () => {
  const refusal = 'CDV du poste SEI 76, ligne 5 : renseignez sa zone avant d’enregistrer le référentiel.';
  const revision = () => sql("SELECT revision FROM fiches_travail WHERE doc_type='consignes'");
  const storedRevision = revision();
  await main().getByRole('button', { name: 'Référentiel 6' }).click();
  await heading(page, 'Référentiel').waitFor();
  await main().getByRole('button', { name: 'Ajouter un CDV' }).click();
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await page.getByRole('alert').getByText(refusal).waitFor();
  const zone = main().getByLabel('Zone, nouvelle ligne', { exact: true });
  assert.equal(await zone.getAttribute('aria-invalid'), 'true');
  assert.equal(await eventually(() => zone.evaluate((input) => document.activeElement === input)), true, 'the row to name has the focus');
  await shoot(page, 'worksheets-reference-nameless');
  assert.equal(revision(), storedRevision, 'nothing stored');

  // The command door refuses the same document with the same text.
  const [, list] = await call(page, 'work_sheet_list', { projectId });
  const nameless = { id: 'c9', zone: '', poste: 'SEI 76', voie: '1', pkDebut: '17,0', plages: {} };
  const [saved, answer] = await call(page, 'work_sheet_save', { projectId, id: list.consignes.id, expectedRevision: list.consignes.revision, doc: { ...list.consignes.doc, cdvs: [...list.consignes.doc.cdvs, nameless] } });
  assert.equal(saved, false);
  assert.equal(answer.message, refusal);
  assert.equal(revision(), storedRevision, 'nothing stored');
  await main().getByRole('button', { name: 'Fiches de travail' }).click();
  await page.getByRole('button', { name: 'Quitter', exact: true }).click();

  // One stored so by a workstation of an older version still opens, its row shown to be named.
  const before = sql("SELECT payload FROM fiches_travail WHERE doc_type='consignes'");
  sql(`UPDATE fiches_travail SET payload=json_insert(payload,'$.cdvs[#]',json('${JSON.stringify(nameless)}')) WHERE doc_type='consignes'`);
  await page.evaluate(() => window.dispatchEvent(new Event('corvantile-work-sheets-changed')));
  await main().getByRole('button', { name: 'Référentiel 7' }).click();
  await main().getByText('5 CDV affiché(s)').waitFor();
  await main().getByRole('button', { name: 'Fiches de travail' }).click();

  await main().getByRole('button', { name: 'Nouvelle fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await dialog.getByLabel('Voie', { exact: true }).fill('1');
  const hint = dialog.getByText('Sans zone : nommez ce CDV dans le référentiel pour le relever.');
  await hint.waitFor();
  const box = dialog.getByRole('checkbox', { description: 'Sans zone : nommez ce CDV dans le référentiel pour le relever.' });
  assert.equal(await box.isChecked(), false);
  assert.equal(await box.isDisabled(), true);
  const ticked = await dialog.getByRole('checkbox', { checked: true }).count();
  await dialog.getByText(`${ticked} / ${ticked} CDV · ordre du référentiel`).waitFor();
  await dialog.getByText(`Relevé CDV voie · SEI 76 · ${ticked} CDV`).waitFor();
  // The dialog scrolls: its footer, with the count and « Créer la fiche », in view for the picture.
  await dialog.evaluate((element) => { element.scrollTop = element.scrollHeight; });
  await shoot(page, 'worksheets-new-nameless');
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await main().getByRole('tab', { name: /^Relevés/ }).click();
  await main().getByLabel('Uve, Sens impair').fill('2,6');
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Fiche de travail enregistrée.').waitFor();
  const [sheet] = (await sheets()).filter((item) => item.doc.valeurs['7603|uve|impair'] === '2,6');
  assert.equal(sheet.doc.cdvs.length, ticked);
  assert.ok(sheet.doc.cdvs.every((name) => name.trim() !== ''), 'no nameless equipment on the sheet');

  await main().getByRole('button', { name: 'Fiche PDF' }).click();
  await main().getByText(`PDF enregistré : ${namedPath()}`).waitFor();
  execFileSync('qpdf', ['--check', namedPath()]);
  const text = execFileSync('pdftotext', ['-layout', namedPath(), '-'], { encoding: 'utf8' });
  for (const expected of ['FICHE DE TRAVAIL — RELEVÉ CDV EN VOIE', 'z7603 (2300)', '2,6', 'Joint PK 20,856'])
    assert.ok(text.includes(expected), `the PDF holds ${expected}`);
  copyFileSync(namedPath(), join(screenshots, 'worksheets-sheet-named.pdf'));
  await main().getByRole('button', { name: 'Fiches de travail' }).click();
  await main().getByText(`SEI 76 · ${ticked} CDV · ${sheet.doc.joints.length} joints`).waitFor();
  await shoot(page, 'worksheets-list-named');
  sql(`UPDATE fiches_travail SET payload=json('${before.replaceAll("'", "''")}') WHERE doc_type='consignes'`);
  await page.evaluate(() => window.dispatchEvent(new Event('corvantile-work-sheets-changed')));
  await main().getByRole('button', { name: 'Référentiel 6' }).waitFor();
});

// The safety documents' commands through the same bridge (their screens are not built yet): a briefing kept on this
// workstation only, its kind fixed, its PDF saved where the dialog answers, and its deletion final.
test('safety documents stay on the workstation, keep their kind and save their PDF', async () => {
  const doc = { kind: 'briefing', date: '2026-05-14', realisePar: 'Lucie Garnier', logoHash: null };
  const [saved, first] = await call(page, 'safety_save', { projectId, id: null, expectedRevision: 0, doc });
  assert.equal(saved, true, JSON.stringify(first));
  assert.equal(first.doc.createdBy, 'Lucie GARNIER');
  const [refused, answer] = await call(page, 'safety_save', { projectId, id: first.id, expectedRevision: 1, doc: { ...first.doc, kind: 'ies' } });
  assert.equal(refused, false);
  assert.match(JSON.stringify(answer), /Document incohérent : rechargez les documents du chantier\./);
  assert.equal(sql(`SELECT kind||'|'||doc_date||'|'||revision FROM safety_documents WHERE id='${first.id}'`), 'briefing|2026-05-14|1');
  assert.equal(sql(`SELECT count(*) FROM sync_outbox WHERE entity_id='${first.id}' OR request_json LIKE '%safety%'`), '0');
  const pdf = [...readFileSync(dcvPath())];
  const [written, path] = await call(page, 'safety_save_pdf', { projectId, pdf, fileName: 'Ligne N – Versailles - Briefing sécurité 14-05-2026' });
  assert.equal(written, true, JSON.stringify(path));
  assert.equal(path, safetyPath());
  execFileSync('qpdf', ['--check', safetyPath()]);
  const [removed] = await call(page, 'safety_delete', { projectId, id: first.id, expectedRevision: 1 });
  assert.equal(removed, true);
  assert.equal(sql('SELECT count(*) FROM safety_documents'), '0');
  assert.equal(sql(`SELECT count(*) FROM audit_events WHERE entity_type='safety_document'`), '2');
});

test('a reader consults the sheets without changing them', async () => {
  const reader = { firstName: 'Paul', lastName: 'Martin', username: 'pmartin', password: 'lecture seule du chantier 2026' };
  const [created, answer] = await call(page, 'create_user', { input: { ...reader, role: 'reader', email: '', phone: '' } });
  assert.equal(created, true, JSON.stringify(answer));
  await page.getByRole('button', { name: 'Verrouiller la session' }).click();
  await signIn(page, reader);
  await page.locator('.app-frame').waitFor();
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: /^Fiches de travail/ }).click();
  await heading(page, 'Fiches de travail').waitFor();
  assert.equal(await main().getByRole('button', { name: 'Nouvelle fiche' }).count(), 0);
  assert.equal(await main().getByRole('button', { name: 'Supprimer' }).count(), 0);
  await main().getByRole('button', { name: /SEI 76 — Relevé DCV/ }).click();
  await main().getByText('Consultation seule : le chantier n’est pas modifiable avec ce compte.').waitFor();
  assert.equal(await main().getByRole('button', { name: 'Enregistrer', exact: true }).count(), 0);
  assert.equal(await main().getByLabel('Isolement ST/terre, DCV-1').isDisabled(), true);
  await shoot(page, 'worksheets-reader');
  await main().getByRole('tab', { name: 'Retour et scan' }).click();
  await main().getByText('Aucun scan joint.').waitFor();
  await main().getByRole('button', { name: 'Fiches de travail' }).click();
  await main().getByRole('button', { name: 'Référentiel 6' }).click();
  assert.equal(await main().getByRole('button', { name: 'Coller depuis un tableur' }).count(), 0);
  assert.equal(await main().getByLabel('Fréquence, 7605', { exact: true }).isDisabled(), true);
  await shoot(page, 'worksheets-reference-reader');
  assert.deepEqual(consoleErrors, []);
});
