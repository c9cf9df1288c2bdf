// End-to-end run of the NS1 catalogue page against the real native side:
//   node e2e/ns1.mjs PROGRAM PYTHON3
// starts PROGRAM --serve in local mode with a scripted save dialog; creates
// the administrator, a reference document IG 33302 holding a clean annex PDF
// and an MT02438 holding an identification sheet (e2e/ns1_annex.py) and, with
// sqlite3, the administrator's validation permission; then in headless
// Chromium at 1280×820: the empty page with its update panel, the analysis of
// the PDF into a draft, its review (a refused save and "Aller au repère") and
// publication, a manual repair into a new draft, the search, the detail with
// its source dialog, the way from the library's IG 33302 to the page, its
// symbol framed in MT02438, a request of three lines edited and saved
// automatically, a conflict from a second tab and its copy, the preview, the
// draft and final exports (qpdf, pdftotext), the archives and a deletion;
// sqlite3 reads the rows. Screenshots go to test-output/ns1-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, screenshots, shoot, shootSettled, signIn, viewport, databaseQuery } from './ui.mjs';
import { actUntil, eventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/ns1.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

let screens, page, dataDir, draftPath, finalPath, annex, sheets;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  const files = scratch('corvantile-e2e-ns1-');
  annex = join(files, 'ig33302.pdf');
  sheets = join(files, 'mt02438.pdf');
  execFileSync(python, [join(import.meta.dirname, 'ns1_annex.py'), annex, sheets], { stdio: 'inherit' });
  draftPath = join(files, 'brouillon.pdf');
  finalPath = join(files, 'final.pdf');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [draftPath, finalPath].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  dataDir = scratch('corvantile-e2e-ns1-data-');
  screens = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors: consoleErrors });
  page = screens.page;
});

after(() => stopScreens(screens));

const main = () => page.locator('main.content');
const ns1 = () => main().getByRole('region', { name: 'Catalogue NS1', exact: true });
const sql = (query) => databaseQuery(dataDir, query);
const invoked = async (command, args) => {
  const [ok, answer] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(answer)}`);
  return answer;
};
const change = async (action, data, id = null, revision = null) => (await invoked('change_reference', { change: { action, id, revision, data } })).id;
const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
/** The top of the page's scrolling area at that element, so that a screenshot starts there. */
const top = (locator) =>
  locator.evaluate((element) => {
    const scroller = element.closest('main.content');
    scroller.scrollTop += element.getBoundingClientRect().top - scroller.getBoundingClientRect().top - 8;
  });
/** No alert on the page, else the test fails with its text. */
async function noAlert() {
  const alert = ns1().locator('.ns1-alert');
  if (await alert.count()) assert.fail(await alert.innerText());
}

test('the page opens empty, then an IG 33302 PDF is analysed into a draft', async () => {
  await page.goto(screens.address);
  await createFirstAdministrator(page, admin);
  const user = await invoked('current_user');
  const documentId = await change('document', { number: 'IG 33302', title: 'Catalogue NS1 des relais', aliases: [], userIndex: '' });
  const editionId = await change('edition', { label: '2025', documentId, metadata: {} });
  await invoked('attach_reference_pdf', { edition: editionId, revision: 1, path: annex, reuse: false });
  const sheetsId = await change('document', { number: 'MT02438', title: 'Identification des appareils', aliases: [], userIndex: '' });
  const sheetsEdition = await change('edition', { label: 'B', documentId: sheetsId, metadata: {} });
  await invoked('attach_reference_pdf', { edition: sheetsEdition, revision: 1, path: sheets, reuse: false });
  sql(`INSERT INTO reference_validation_permissions VALUES('${user.id}','${user.id}','2026-01-01T00:00:00Z')`);

  await navigate(page, 'Catalogue NS1');
  await heading(page, 'Catalogue NS1').waitFor();
  await ns1().getByText('Aucun catalogue installé sur cet ordinateur').waitFor();
  await ns1().getByText('Téléchargez le catalogue publié à l’aide du bouton ci-dessus pour consulter les matériels.').waitFor();
  // Working alone, without a keychain to hold a token, the check fails on the vault that cannot be read:
  // the panel says so and still offers the download.
  const panel = ns1().getByRole('region', { name: 'Mise à jour du catalogue NS1' });
  await panel.getByRole('heading', { name: 'Téléchargez votre catalogue NS1' }).waitFor();
  await panel.getByRole('alert').getByText('Vérification ou téléchargement impossible : Le coffre natif est verrouillé ou indisponible.', { exact: true }).waitFor();
  await panel.getByRole('button', { name: 'Télécharger le catalogue NS1' }).waitFor();
  await ns1().getByText('Symboles MT02438 · 2 désignations · édition B').waitFor({ timeout: waits.long });
  await shoot(page, 'ns1-empty');

  await ns1().getByRole('tab', { name: 'Imports et versions' }).click();
  await ns1().getByText('Édition / copie 2025 disponible pour analyse. La publication actuelle reste active.').waitFor();
  const source = ns1().getByLabel('Édition source');
  await eventually(async () => (await source.locator('option').count()) > 1);
  await source.selectOption({ index: 1 });
  await shoot(page, 'ns1-imports');
  await ns1().getByRole('button', { name: 'Analyser le PDF' }).click();
  await ns1().getByText(/^Brouillon · /).waitFor({ timeout: waits.long });
  await noAlert();
  await shoot(page, 'ns1-imports-draft');
  assert.equal(sql("SELECT status || ' ' || json_extract(policy,'$.organization') FROM ns1_versions"), 'draft ACME');
});

test('the draft is reviewed board by board and published', async () => {
  await ns1().getByRole('button', { name: 'Contrôler / comparer' }).click();
  const review = ns1().getByRole('region', { name: 'Contrôle de l’extraction' });
  await review.getByText('3/3 planches').waitFor();
  await review.getByText('0/5 lignes qualifiées').waitFor();
  await review.locator('canvas[data-page="2"]').waitFor();
  await shoot(page, 'ns1-review');
  // A cell corrected without its note is refused on saving; the alert leads back to the row.
  const editor = review.locator('.ns1-row-editor');
  await editor.getByLabel('Ligne à contrôler').selectOption({ label: 'P2 · 3 · Matériel' });
  await editor.getByLabel('Observations', { exact: true }).fill('Contact repris sur le PDF');
  await editor.getByRole('button', { name: 'Page suivante' }).click();
  await editor.getByText('Page PDF 3 · Planche 3').waitFor();
  await review.getByRole('button', { name: 'Enregistrer le contrôle' }).click();
  const jump = review.getByRole('alert').getByRole('button', { name: /^Planche 2, repère 3 : justifiez la correction .* — Aller au repère 3 \(page 2\) →$/ });
  await jump.waitFor();
  await top(review.getByRole('alert'));
  await shoot(page, 'ns1-review-refused');
  await jump.click();
  await editor.getByText('Page PDF 2 · Planche 2').waitFor();
  assert.equal(await editor.getByLabel('Ligne à contrôler').inputValue(), '2');
  assert.equal(await editor.getByLabel('Observations', { exact: true }).inputValue(), 'Contact repris sur le PDF');
  await editor.getByLabel('Note de contrôle interne / justification de correction').fill('Observation lue sur le PDF original');
  await review.getByRole('button', { name: /^Confirmer les lignes sans anomalie/ }).click();
  await review.getByRole('button', { name: 'Page suivante' }).click();
  await review.getByText('Page PDF 3 · Planche 3').waitFor();
  await review.getByRole('button', { name: /^Confirmer les lignes sans anomalie/ }).click();
  await review.getByText('5/5 lignes qualifiées').waitFor();
  await review.getByText('Modifications à enregistrer.').waitFor();
  await top(review);
  await shoot(page, 'ns1-review-qualified');
  await review.getByRole('button', { name: 'Enregistrer et publier' }).click();
  await review.getByText('Publication réussie. Le catalogue est maintenant consultable.').waitFor();
  await review.getByText(/^Import déjà publié/).waitFor();
  await shoot(page, 'ns1-review-published');
  assert.equal(sql("SELECT status FROM ns1_versions"), 'published');
  assert.equal(sql("SELECT count(*) FROM ns1_rows WHERE version_id=(SELECT active_version FROM ns1_catalogs WHERE id='ns1')"), '5');
  assert.equal(sql("SELECT json_extract(payload,'$.cells[12]') || ' / ' || json_extract(payload,'$.review_note') FROM ns1_rows WHERE marker='3' AND ns1='NS1-T 7'"), 'Contact repris sur le PDF / Observation lue sur le PDF original');
  await review.getByRole('button', { name: 'Fermer' }).click();
  await ns1().getByText(/^Publié · .* · active$/).waitFor();
});

test('a manual repair of the published reading becomes a new draft; the publication stays active', async () => {
  await ns1().getByRole('button', { name: 'Contrôler / comparer' }).click();
  const review = ns1().getByRole('region', { name: 'Contrôle de l’extraction' });
  await review.getByText('Reprise manuelle des tableaux / document scanné').click();
  const repair = review.locator('details.ns1-repair');
  const send = repair.getByRole('button', { name: 'Enregistrer une nouvelle extraction manuelle en brouillon' });
  assert.equal(await send.isDisabled(), true, 'no repair without its justification');
  await repair.getByLabel('Justification et méthode de contrôle').fill('Ligne 4 de la planche 3 transcrite depuis le PDF original');
  await repair.getByRole('button', { name: 'Ajouter une ligne à transcrire' }).click();
  await repair.getByLabel('Planche', { exact: true }).fill('3');
  await repair.getByLabel('Page PDF', { exact: true }).last().fill('3');
  await repair.getByLabel('Désignation', { exact: true }).fill('Relais de secours');
  await repair.getByLabel('Désignation NS1 ou autres ou ensemble de repères').fill('NS1-S 5');
  await repair.getByLabel('Repère', { exact: true }).fill('3');
  await repair.getByLabel('Code NS1', { exact: true }).fill('NS1-S5');
  await repair.getByLabel('Nature').selectOption({ label: 'Matériel' });
  await top(repair.getByRole('heading', { name: 'Transcription de lignes manquantes' }));
  await shoot(page, 'ns1-repair');
  await send.click();
  await review.waitFor({ state: 'detached' });
  await ns1().getByText(/^Brouillon · /).waitFor();
  await noAlert();
  await shoot(page, 'ns1-repair-draft');
  const draft = JSON.parse(sql("SELECT payload FROM ns1_versions WHERE status='draft'"));
  assert.match(draft.extractor, /^manual-layout-1; parent=.*; Ligne 4 de la planche 3 transcrite depuis le PDF original$/);
  const added = draft.rows.find((row) => row.key.startsWith('manual-'));
  assert.deepEqual([added.board, added.page, added.kind, added.cells.slice(0, 3), added.qualified], [3, 3, 'material', ['Relais de secours', 'NS1-S 5', '3'], false]);
  assert.deepEqual(added.raw, added.cells);
  assert.equal(draft.rows.length, 6);
  assert.equal(sql("SELECT count(*) FROM ns1_rows WHERE version_id=(SELECT active_version FROM ns1_catalogs WHERE id='ns1')"), '5');
});

test('the catalogue is searched, a material opened and its source shown', async () => {
  await ns1().getByRole('tab', { name: 'Catalogue' }).click();
  await ns1().getByText('5 résultats').waitFor();
  await ns1().getByLabel('Rechercher un matériel').fill('relais');
  await ns1().getByText('3 résultats').waitFor();
  await ns1().getByRole('button', { name: /^Désignation NS1/ }).click();
  await eventually(async () => (await ns1().locator('tbody tr').first().locator('td').nth(2).innerText()) === 'NS1-C 12');
  await shoot(page, 'ns1-search');
  await ns1().locator('tbody tr').filter({ hasText: 'NS1-R 40' }).getByRole('button', { name: 'Détail' }).click();
  const detail = page.getByRole('dialog', { name: 'NS1-R 40' });
  await detail.getByText('Annexe 1 · Planche 2 · page PDF 2 · Extraction qualifiée').waitFor();
  await shoot(page, 'ns1-detail');
  await detail.getByRole('button', { name: 'Voir le relais dans la source' }).click();
  const sourceDialog = page.getByRole('dialog', { name: 'Repère 2 · NS1-R 40' });
  await sourceDialog.locator('canvas[aria-label="Source du repère 2"]').waitFor();
  // A press may be lost while the view is set up again around its document (a run under load once stayed at
  // 100 %): pressed until the view has zoomed in.
  const zoomed = sourceDialog.getByText(/^(?!100 )\d+ %$/);
  await actUntil(() => sourceDialog.getByRole('button', { name: 'Agrandir' }).click(), zoomed, { every: 2000 });
  await sourceDrawn(sourceDialog.locator('canvas'), parseInt(await zoomed.textContent(), 10));
  await shootSettled(page, 'ns1-source');
  await sourceDialog.getByRole('button', { name: 'Fermer la source' }).click();
  await detail.getByRole('button', { name: 'Fermer le détail' }).click();

  // A material MT02438 does not name: the table's short text, the detail's whole one.
  const unnamed = ns1().locator('tbody tr').filter({ hasText: 'NS1-T 7' });
  assert.match(await unnamed.innerText(), /\tNon renseigné(Renseigner)?\t/);
  await unnamed.getByRole('button', { name: 'Détail' }).click();
  const unnamedDetail = page.getByRole('dialog', { name: 'NS1-T 7' });
  const symbolLine = unnamedDetail.locator('dt', { hasText: /^Symbole$/ }).locator('xpath=following-sibling::dd');
  assert.equal(await symbolLine.textContent(), 'Aucune correspondance trouvée dans MT02438');
  await shoot(page, 'ns1-detail-without-symbol');
  await unnamedDetail.getByRole('button', { name: 'Fermer le détail' }).click();
  await noAlert();
});

test('the library page\'s IG 33302 leads to the catalogue it feeds', async () => {
  await navigate(page, 'Référentiels');
  const row = main().locator('tbody > tr').filter({ has: page.locator('strong', { hasText: /^IG 33302$/ }) });
  await row.getByRole('button', { name: 'Détails IG 33302' }).click();
  const details = main().getByRole('region', { name: 'Détails de IG 33302' });
  const link = details.getByRole('button', { name: 'Consulter le catalogue associé' });
  await link.waitFor();
  await top(details);
  await shoot(page, 'ns1-from-library');
  await link.click();
  await ns1().getByRole('tab', { name: 'Catalogue', selected: true }).waitFor();
  await ns1().getByText('3 résultats').waitFor();
  assert.equal(await main().getByRole('region', { name: 'Détails de IG 33302' }).count(), 0);
});

test('a material\'s symbol read in MT02438 opens there, framed on its sheet', async () => {
  await ns1().locator('tbody tr').filter({ hasText: 'NS1-C 12' }).getByRole('button', { name: 'Détail' }).click();
  const detail = page.getByRole('dialog', { name: 'NS1-C 12' });
  await detail.getByText('7.954.0230 — MT02438 · édition B · page PDF 1').waitFor();
  await detail.getByRole('button', { name: 'Voir le symbole du relais dans la source' }).click();
  const reader = page.getByRole('dialog', { name: 'Lecteur PDF MT02438' });
  const frame = reader.getByRole('note', { name: 'Symbole du relais sélectionné' });
  await frame.waitFor({ timeout: waits.long });
  // The frame and the text layer settle as the page renders: both read again until the frame holds the symbol.
  const holds = ({ box, symbol }) => box && symbol && symbol.x >= box.x && symbol.x + symbol.width <= box.x + box.width + 1;
  const { box, symbol } = await eventually(async () => ({
    box: await frame.boundingBox(),
    symbol: await reader.getByText('7.954.', { exact: true }).first().boundingBox(),
  }), holds);
  assert.ok(holds({ box, symbol }), `the frame ${JSON.stringify(box)} holds the symbol ${JSON.stringify(symbol)}`);
  await shootSettled(page, 'ns1-symbol-source');
  assert.equal(await detail.count(), 0, 'the reader takes the detail\'s place');
  await reader.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await noAlert();
});

let requestId;

test('a request of three lines is composed and saved as it changes', async () => {
  const table = ns1().locator('tbody');
  for (const [index, designation] of ['NS1-C 12', 'NS1-R 40', 'NS1-T 7'].entries()) {
    await table.locator('tr').filter({ hasText: designation }).getByRole('button', { name: 'Ajouter' }).click();
    await ns1().getByText(`${index + 1} ligne(s) sélectionnée(s)`).waitFor();
  }
  await heading(page, 'Demande de matériel NS1').waitFor();
  await ns1().getByText('3 ligne(s) sélectionnée(s)').waitFor();
  await ns1().getByLabel('Référence', { exact: true }).fill('NS1-E2E-VERSAILLES');
  await ns1().getByLabel('Poste / SEI').fill('PRS Versailles');
  await ns1().getByLabel('Quantité (pièces)').nth(1).fill('4');
  await ns1().getByLabel('Note', { exact: true }).first().fill('Rechange du relais de voie');
  // The status still tells the previous save until the next one starts: the stored request is waited for.
  const storedRequest = () => JSON.parse(sql('SELECT payload FROM ns1_requests') || 'null');
  const stored = await eventually(storedRequest, (request) => request?.lines?.[0]?.note === 'Rechange du relais de voie');
  await ns1().getByText('Enregistré localement').waitFor();
  await top(ns1().locator('.ns1-editor'));
  await shoot(page, 'ns1-request-saved');
  assert.equal(stored.reference, 'NS1-E2E-VERSAILLES');
  assert.deepEqual(stored.lines.map((line) => line.quantity), [1, 4, 1]);
  assert.equal(stored.lines[0].note, 'Rechange du relais de voie');
  requestId = stored.id;
});

test('a save of the same request from a second tab makes the next save fail; the copy keeps the edits', async () => {
  const other = await screens.browser.newPage();
  await other.goto(screens.address);
  await signIn(other, admin);
  await other.locator('.app-frame').waitFor();
  const [ok, saved] = await call(other, 'ns1_read', { action: 'requests', data: {} });
  assert.equal(ok, true);
  const [written] = await call(other, 'ns1_change', { action: 'save_request', data: { ...saved[0], post: 'PRS Chantiers' } });
  assert.equal(written, true);
  await other.close();

  await ns1().getByLabel('Poste / SEI').fill('PRS Versailles-Chantiers');
  await ns1().getByText('Échec : brouillon conservé à l’écran').waitFor();
  await ns1().getByText('Conflit de demande : données conservées, rechargez avant d’enregistrer').waitFor();
  await top(ns1());
  await shoot(page, 'ns1-request-conflict');
  await ns1().getByRole('button', { name: 'Conserver mes modifications dans une nouvelle demande' }).click();
  await eventually(async () => (await ns1().getByLabel('Référence', { exact: true }).inputValue()) === 'NS1-E2E-VERSAILLES-copie');
  await ns1().getByText('Enregistré localement').waitFor();
  await noAlertAfterClose();
  await top(ns1().locator('.ns1-editor'));
  await shoot(page, 'ns1-request-copy');
  assert.equal(sql("SELECT count(*) FROM ns1_requests"), '2');
  assert.equal(sql("SELECT json_extract(payload,'$.post') FROM ns1_requests WHERE json_extract(payload,'$.reference')='NS1-E2E-VERSAILLES-copie'"), 'PRS Versailles-Chantiers');
});

/**
 * Waits until the source's canvas is drawn at `zoom` % of its view's width and shows the row's box, which the view
 * draws once the page is rendered: a canvas drawn again is blank until then.
 */
async function sourceDrawn(canvas, zoom) {
  const drawn = ([element, zoom]) => {
    if (element.style.width !== `${(element.parentElement.clientWidth * zoom) / 100}px`) return false;
    const { data } = element.getContext('2d').getImageData(0, 0, element.width, element.height);
    // The box's edge, #de8a00.
    for (let index = 0; index < data.length; index += 4) if (data[index] > 200 && data[index + 1] > 115 && data[index + 1] < 160 && data[index + 2] < 40) return true;
    return false;
  };
  await page.waitForFunction(drawn, [await canvas.elementHandle(), zoom], { polling: 100 });
}

async function noAlertAfterClose() {
  const alert = ns1().locator('.ns1-alert');
  if (await alert.count()) await alert.getByRole('button', { name: 'Fermer' }).click();
}

test('the request is previewed, exported as a draft and as final, and its archives listed', async () => {
  await ns1().getByRole('button', { name: 'Aperçu PDF' }).click();
  await ns1().getByRole('region', { name: 'Aperçu du PDF' }).locator('canvas, .page').first().waitFor({ timeout: waits.long });
  await shootSettled(page, 'ns1-preview');
  await ns1().getByRole('button', { name: 'Fermer l’aperçu' }).click();

  await ns1().getByRole('button', { name: 'Exporter le brouillon' }).click();
  await eventually(() => existsSync(draftPath), Boolean, { timeout: waits.long });
  await ns1().getByRole('button', { name: 'Export final interne' }).click();
  await eventually(() => existsSync(finalPath), Boolean, { timeout: waits.long });
  await noAlert();
  for (const path of [draftPath, finalPath]) execFileSync('qpdf', ['--check', path]);
  const draft = pdfText(draftPath);
  const final = pdfText(finalPath);
  for (const text of [draft, final]) {
    assert.match(text, /NS1-E2E-VERSAILLES-copie/);
    for (const designation of ['NS1-C 12', 'NS1-R 40', 'NS1-T 7']) assert.match(text, new RegExp(designation));
  }
  assert.match(draft, /BROUILLON/);
  assert.doesNotMatch(final, /BROUILLON/);
  assert.equal(sql("SELECT group_concat(status, ',') FROM (SELECT status FROM ns1_exports ORDER BY status)"), 'draft,final');
  await ns1().getByRole('button', { name: 'Fermer l’aperçu' }).click();

  await ns1().getByRole('button', { name: 'Enregistrer et fermer' }).click();
  await heading(page, 'Catalogue NS1').waitFor();
  await ns1().getByRole('tab', { name: 'Demandes de matériel' }).click();
  await ns1().getByText('NS1-E2E-VERSAILLES-copie · PRS Versailles-Chantiers').waitFor();
  await ns1().getByText('PDF archivé').first().waitFor();
  assert.equal(await ns1().getByRole('button', { name: 'Télécharger le PDF archivé' }).count(), 2);
  await top(ns1());
  await shoot(page, 'ns1-requests');
  await ns1().getByRole('button', { name: 'Télécharger le PDF archivé' }).first().click();
  await ns1().getByRole('region', { name: 'Aperçu du PDF' }).waitFor();
  await ns1().getByRole('button', { name: 'Fermer l’aperçu' }).click();

  const archive = ns1().locator('.ns1-card').filter({ hasText: 'PDF archivé' }).first();
  await archive.getByRole('button', { name: 'Supprimer' }).click();
  const confirm = page.getByRole('alertdialog', { name: 'Supprimer ce PDF archivé ?' });
  await confirm.getByText('Ce PDF sera supprimé des archives. La demande de matériel est conservée.').waitFor();
  await shoot(page, 'ns1-archive-delete');
  await confirm.getByRole('button', { name: 'Confirmer la suppression' }).click();
  await eventually(async () => (await ns1().getByRole('button', { name: 'Télécharger le PDF archivé' }).count()) === 1);
  assert.equal(sql('SELECT count(*) FROM ns1_exports'), '1');
  assert.equal(sql('SELECT count(*) FROM ns1_requests'), '2');
  assert.ok(requestId);
  assert.deepEqual(consoleErrors, []);
});
