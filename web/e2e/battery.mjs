// End-to-end run of the battery discharge tests against the real native side:
//   node e2e/battery.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: opens "Décharges batterie" from a project,
// creates a test from two bench files written by python3 (UTF-8 and
// Windows-1252), fills the five tabs, saves, previews and saves the dossier
// and the curve document (the scripted dialog answers their paths; qpdf,
// pdfinfo and pdftotext read them), checks the tables with sqlite3, and
// deletes the test through its dialog.
// Screenshots of each screen go to test-output/battery-*.png, the two PDFs
// beside them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, framesDrawn, heading, navigate, screenshots, shoot, shootSettled, viewport, databaseQuery } from './ui.mjs';
import { eventually, expectEventually, waits } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/battery.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

// Two discharges of the bench: 10 h at 100 A down to 42 V, written in UTF-8
// and in Windows-1252 with accents in the REM lines.
const BENCH = String.raw`
import sys
folder = sys.argv[1]
def measures(start_c):
    lines = []
    for k in range(0, 601):
        t = k * 60
        u = 52.3 - 10.27 * (k / 600) ** 1.6
        lines.append(f"{t} {u:.2f} 100.0 {start_c + 100 * t / 3600:.1f}")
    return lines
head = "BANC2 V3.1 48V 200A 52.30V 42.00V 100.0A 36000s 60s 14/05/2026_08:30:00"
text = "\r\n".join([head, "REM1 Courbe client: SNCF Réseau", "REM2 Testeur: Éloïse Brûlé", "REM3 Remarque: décharge complète"] + measures(0)) + "\r\n"
open(f"{folder}/decharge_utf8.txt", "wb").write(text.encode("utf-8"))
head2 = "BANC2 V3.1 48V 200A 52.10V 42.00V 100.0A 36000s 60s 15/05/2026_09:00:00"
text2 = "\n".join([head2, "REM1 Courbe client: Réseau Île-de-France", "REM2 Testeur: Jérôme", "REM3 Remarque: essai répété", "ligne abîmée"] + measures(0)[:300]) + "\n"
open(f"{folder}/decharge_cp1252.txt", "wb").write(text2.encode("cp1252"))
`;

let host, address, browser, page, dataDir, files;
const consoleErrors = [];
const dossierPath = () => join(files, 'dossier essai.pdf');
const curvePath = () => join(files, 'courbe essai.pdf');

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-battery-files-');
  execFileSync('python3', ['-c', BENCH, files]);
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [dossierPath(), curvePath(), null].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  dataDir = scratch('corvantile-e2e-battery-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const tests = async () => {
  const [[ok, answer]] = await Promise.all([call(page, 'battery_test_list', { projectId })]);
  assert.equal(ok, true, JSON.stringify(answer));
  return answer.items;
};
let projectId;

test('the project page opens "Décharges batterie", empty at first', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const input = { id: null, revision: null, name: 'Ligne N – Versailles', number: 'CH-2026-07', companyId: null, status: 'active', details: { post: 'P12' } };
  const [ok, id] = await call(page, 'save_project', { input });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: 'Décharges batterie : 0 essai(s)' }).click();
  await heading(page, 'Décharges batterie').waitFor();
  await main().getByText('Aucun essai de décharge : créez-en un, ou importez directement le fichier de mesure (.txt) du banc de décharge.').waitFor();
  await shoot(page, 'battery-list-empty');
});

test('two bench files open a new test, stored 1.5 s later without an edit', async () => {
  await main().locator('input[type=file]').setInputFiles([join(files, 'decharge_utf8.txt'), join(files, 'decharge_cp1252.txt')]);
  await heading(page, 'P12 – Test autonomie batterie Nouveau').or(heading(page, 'P12 – Test autonomie batterie')).waitFor();
  await main().getByText('decharge_cp1252.txt', { exact: true }).waitFor();
  await main().getByText('Client : Réseau Île-de-France · Testeur : Jérôme · Remarque : essai répété').waitFor();
  await main().getByText(/1 ligne illisible ignorée/).waitFor();
  await main().getByText('Saisissez la capacité de la batterie (onglet Avant la décharge) : le MCA rejouera alors les alarmes A, B et C à leur instant.').waitFor();
  const stored = await eventually(tests, (rows) => rows.length > 0);
  assert.equal(stored.length, 1);
  assert.equal(stored[0].revision, 1);
  assert.equal(stored[0].doc.date, '2026-05-14');
  assert.equal(stored[0].doc.enregistrements.length, 2);
  assert.equal(stored[0].doc.createdBy, 'Lucie GARNIER');
  await main().getByText('Décharge complète (tension min atteinte)').waitFor();
  await shoot(page, 'battery-bench');
});

test('the five tabs are filled and saved', async () => {
  await main().getByRole('tab', { name: 'Avant la décharge' }).click();
  const field = (label) => main().getByLabel(label, { exact: true });
  await field('Capacité batterie (Ah)').fill('1000');
  await field('Intensité d’utilisation au MCA (A)').fill('25');
  await field('Intensité programmée au banc (A)').fill('100');
  await field('Tension floating au MCA (V)').fill('26,75');
  await field('T° batterie (°C)').fill('25');
  await field('État de charge au MCA (% de Cn)').fill('100');
  await field('Capacité programmée au MCA (Ah)').fill('200');
  await main().getByText('Calculée : MCA + banc').waitFor();
  await main().getByText('C/10 = 100 A · essai à C/8,0').waitFor();
  // The bench's 48 V gives two branches of 24 elements of 2 V; this walk's battery has 12 a branch.
  const counts = main().locator('.branch-list').getByLabel('Éléments', { exact: true });
  assert.deepEqual(await counts.evaluateAll((inputs) => inputs.map((input) => input.value)), ['24', '24']);
  for (const count of await counts.all()) await count.fill('12');
  assert.deepEqual(await counts.evaluateAll((inputs) => inputs.map((input) => input.value)), ['12', '12']);
  await shoot(page, 'battery-before');

  await main().getByRole('tab', { name: /Tensions des éléments/ }).click();
  const values = ['2.23', '2.22', '2.24', '2.23', '2.21', '2.22', '2.23', '2.25', '2.22', '2.23', '2.24', '2.48'];
  for (const [k, value] of values.entries()) await main().getByLabel(`Branche 1, élément ${k + 1}`, { exact: true }).fill(value);
  await main().getByText('à vérifier', { exact: true }).first().waitFor();
  await main().getByRole('tab', { name: 'Tensions des éléments (1)' }).waitFor();
  await shoot(page, 'battery-elements');

  await main().getByRole('tab', { name: 'Alarmes et recharge' }).click();
  await main().getByText('Contrôles automatiques').waitFor();
  await main().getByText('Tension de floating selon la température').waitFor();
  await main().getByText('26,75 V (+0,17 V)').waitFor();
  await main().getByRole('group', { name: 'Conformité' }).first().getByRole('button', { name: 'Conforme', exact: true }).click();
  await shoot(page, 'battery-alarms');

  await main().getByRole('tab', { name: 'Cartouche' }).click();
  await field('Référence du document').fill('DVT-042');
  await field('Maîtrise d’ouvrage').fill('SNCF Réseau\nDirection territoriale');
  await shoot(page, 'battery-cartouche');

  await main().getByRole('tab', { name: /Courbe du banc/ }).click();
  await main().getByText('Chronologie des alarmes du MCA').waitFor();
  await main().getByRole('button', { name: 'F2 : alarmes' }).click();
  await main().getByText('Écran des alarmes · F1 mesures', { exact: false }).waitFor();
  await main().getByRole('img', { name: /^Écran du MCA : Ala : A B C/ }).waitFor();
  // The key shows itself pressed for a moment after the click.
  await main().locator('.mca-key.is-pressed').waitFor({ state: 'detached' });
  await heading(page, 'MCA – rejeu de l’essai').evaluate((title) => title.scrollIntoView({ block: 'start' }));
  await shoot(page, 'battery-replay');

  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Essai de décharge enregistré.').waitFor();
  const [saved] = await tests();
  assert.equal(saved.revision, 2);
  assert.equal(saved.doc.reference, 'DVT-042');
  assert.equal(saved.doc.capacite, '1000');
  assert.equal(saved.doc.createdBy, 'Lucie GARNIER');
  assert.equal(sql("SELECT count(*) FROM audit_events WHERE action='battery_test.save'"), '2');
  assert.equal(sql("SELECT test_date||' '||revision FROM battery_tests"), '2026-05-14 2');
  assert.equal(sql('SELECT count(*) FROM sync_outbox'), '0', 'a workstation working alone journals nothing');
});

test('the dossier and the curve document are previewed and saved, and consumer tools read them', async () => {
  await main().getByRole('button', { name: 'Aperçu', exact: true }).first().click();
  const preview = page.getByRole('dialog', { name: 'P12 – Test autonomie batterie' });
  await preview.getByText('CH-2026-07 · aperçu avant impression').waitFor();
  await preview.getByRole('img', { name: /^Page 1 du document / }).waitFor();
  await shootSettled(page, 'battery-dossier-preview');
  await preview.getByRole('button', { name: 'Fermer' }).click();

  await main().getByRole('button', { name: /^Dossier PDF/ }).click();
  await main().getByText(`Dossier PDF enregistré : ${dossierPath()}`).waitFor();
  execFileSync('qpdf', ['--check', dossierPath()]);
  const info = execFileSync('pdfinfo', [dossierPath()], { encoding: 'utf8' });
  assert.match(info, /Page size:\s+595\.2\d? x 841\.8\d? pts \(A4\)/);
  const text = execFileSync('pdftotext', ['-layout', dossierPath(), '-'], { encoding: 'utf8' });
  for (const expected of ['Dossier de Vérifications Techniques', 'TABLE DES MATIÈRES', 'ÉLÉMENTS RELEVÉS AVANT LA DÉCHARGE BATTERIE', 'CONTRÔLES AUTOMATIQUES', 'Décharge complète', 'DVT-042 - 01a', 'SNCF Réseau'])
    assert.ok(text.toLocaleUpperCase('fr').includes(expected.toLocaleUpperCase('fr')), `the dossier holds ${expected}`);
  assert.match(text, /Page 1 \/ \d+/);
  // Voltages typed with a point print with the decimal comma of the rest of the page.
  for (const [shown, typed] of [['2,23', '2.23'], ['2,48', '2.48'], ['26,75 V', '26.75']])
    assert.ok(text.includes(shown) && !text.includes(typed), `the dossier prints ${shown}`);
  copyFileSync(dossierPath(), join(screenshots, 'battery-dossier.pdf'));

  // The notice sits above the buttons: a click sent while it goes away can land where the button was.
  await main().getByText(`Dossier PDF enregistré : ${dossierPath()}`).waitFor({ state: 'hidden' });
  await main().getByRole('button', { name: 'PDF', exact: true }).click();
  await main().getByText(`PDF enregistré : ${curvePath()}`).waitFor();
  execFileSync('qpdf', ['--check', curvePath()]);
  const curve = execFileSync('pdftotext', ['-layout', curvePath(), '-'], { encoding: 'utf8' });
  for (const expected of ['Courbe de décharge batterie', 'Capacité recalculée (intégrale de I)', 'Éloïse Brûlé', 'Ligne N - Versailles · decharge_utf8.txt'])
    assert.ok(curve.includes(expected), `the curve document holds ${expected}`);
  copyFileSync(curvePath(), join(screenshots, 'battery-curve.pdf'));

  // The third answer of the script is a cancelled dialog: nothing is said. The curve's notice may have gone by
  // itself meanwhile, so what is checked is that no dossier notice comes back once the page has the save's answer.
  const cancelled = page.waitForResponse((response) => response.url().includes('/__invoke/battery_test_save_file'));
  await main().getByRole('button', { name: /^Dossier PDF/ }).click();
  assert.equal(await (await cancelled).json(), null, 'the cancelled dialog saves nothing');
  await framesDrawn(page);
  assert.equal(await main().getByText(/^Dossier PDF enregistré : /).count(), 0);
});

test('the list shows the test, and its deletion leaves a purge row', async () => {
  await main().getByRole('button', { name: 'Décharges batterie' }).first().click();
  await main().getByText('CH-2026-07 · 1 essai d’autonomie').waitFor();
  await main().getByText('P12 · 1000 Ah · 2 enregistrements').waitFor();
  await shoot(page, 'battery-list');
  // Printing hands the dossier to print_ite (the browser host records the
  // request) and lays its pages out for the web view's own printing.
  const printed = page.waitForResponse((response) => response.url().includes('/__invoke/print_ite'));
  await main().getByRole('button', { name: 'Imprimer le dossier' }).click();
  assert.equal((await printed).status(), 200);
  // The pages are laid out once the host has answered.
  await expectEventually(() => page.locator('#document-print-pages img').count(), 6, 'one laid-out page a dossier page');
  const id = (await tests())[0].id;
  const local = await call(page, 'battery_test_save', { projectId, id, expectedRevision: 2, doc: (await tests())[0].doc, localOnly: true });
  assert.equal(local[0], true, JSON.stringify(local[1]));
  assert.equal(sql('SELECT revision FROM battery_tests'), '3');
  await main().getByRole('button', { name: 'Ligne N – Versailles' }).click();
  await main().getByRole('button', { name: 'Décharges batterie : 1 essai(s)' }).click();
  await main().getByText('CH-2026-07 · 1 essai d’autonomie').waitFor();
  await main().getByRole('button', { name: 'Supprimer' }).click();
  const dialog = page.getByRole('alertdialog', { name: 'Supprimer cet essai ?' });
  await dialog.getByText('P12 – Test autonomie batterie et ses 2 enregistrements du banc — suppression définitive : elle ne peut pas être annulée.').waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Supprimer définitivement' }).isDisabled(), true);
  await dialog.getByLabel('Je supprime définitivement cet essai de décharge.').check();
  await shoot(page, 'battery-delete');
  await dialog.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await main().getByText('P12 – Test autonomie batterie supprimé définitivement.').waitFor();
  assert.equal(sql('SELECT count(*) FROM battery_tests'), '0');
  assert.equal(sql(`SELECT count(*) FROM battery_test_purges WHERE id='${id}'`), '1');
  assert.equal(sql("SELECT count(*) FROM audit_events WHERE action='battery_test.delete'"), '1');
  assert.deepEqual(consoleErrors, []);
});
