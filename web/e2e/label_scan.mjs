// End-to-end run of the material survey and its label scanning against the
// real native side:
//   node e2e/label_scan.mjs PROGRAM PYTHON3
// draws a relay label with Debian's zint (label_camera.py: a Code 128 of the
// relay's symbol, maker and series, and its carton's date code; and the photo
// of another relay's label), starts
// PROGRAM --serve in local mode on a fresh data directory, and in headless
// Chromium at 1280×820 whose fake camera plays that label: adds a survey
// fiche, two rows (a marker the unserved NS1 catalogue leaves "Inconnu", a
// series of four digits), reads the first row's label with the camera (both
// codes, overlay, OCR refused without a central profile), saves it; sees the
// same label on the second row (duplicate series), reads another relay's
// photo, then saves a scanner code. sqlite3 reads what the autosave stored.
// Screenshots go to test-output/label-scan-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { chromiumFlags, scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, notebookRecord, quickNavigation, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { eventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/label_scan.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' };

let screens, address, page, dataDir, labels, notebookId;
const consoleErrors = [];
const requests = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  labels = scratch('corvantile-e2e-label-');
  execFileSync(python, [join(import.meta.dirname, 'label_camera.py'), labels], { stdio: 'inherit' });
  dataDir = scratch('corvantile-e2e-label-data-');
  const camera = ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-video-capture=${join(labels, 'label.y4m')}`];
  screens = await startScreens(program, dataDir, { viewport, errors: consoleErrors, context: { permissions: ['camera'], args: [...chromiumFlags, ...camera] } });
  ({ address, page } = screens);
  page.on('request', (request) => requests.push(request.url()));
});

after(() => stopScreens(screens));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const payload = (path) => sql(`SELECT json_extract(payload, '${path}') FROM cahiers_vt WHERE id = '${notebookId}'`);
const dialog = (name) => page.getByRole('dialog', { name });
const scanDialog = () => dialog('Scanner l’étiquette du relais');
const value = (name) => scanDialog().locator('.cvl-values div').filter({ has: page.locator('dt', { hasText: new RegExp(`^${name}$`) }) }).locator('dd');

/** The dialog shot twice: as it opens, and scrolled to its foot (values, warnings, actions). */
async function shootDialog(name) {
  await shoot(page, name);
  await scanDialog().evaluate((element) => (element.scrollTop = element.scrollHeight));
  await shoot(page, `${name}-foot`);
  await scanDialog().evaluate((element) => (element.scrollTop = 0));
}

async function stored(path, expected) {
  assert.equal(await eventually(() => payload(path), (value) => value === expected), expected, path);
}

test('a survey fiche is added to a VT notebook', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const [ok, projectId] = await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 12 Douai', number: 'CH-2026-12', companyId: null, status: 'active', details: { line: 'Ligne 272000' } },
  });
  assert.equal(ok, true, JSON.stringify(projectId));
  const [created, answer] = await call(page, 'cahier_vt_create', { projectId, cahier: notebookRecord('Poste 12', 'VT-12-001') });
  assert.equal(created, true, JSON.stringify(answer));
  notebookId = answer.id;

  await (await quickNavigation(page)).fill('cahiers');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  await main().getByRole('button', { name: /Poste 12 Douai/ }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 12' }).click();
  await heading(main(), 'Cahier VT Poste 12').waitFor();
  await main().getByRole('button', { name: /Fiches de/ }).click();
  await main().getByRole('button', { name: 'Ajouter une fiche' }).click();
  const add = dialog('Ajouter une fiche');
  await add.getByRole('radio', { name: /Relevé du matériel/ }).click();
  await add.getByRole('textbox', { name: 'Équipement' }).fill('Poste 12');
  await add.getByRole('button', { name: 'Ajouter' }).click();
  await main().getByText('Ajoutez une ligne et saisissez le repère NS1 : désignation et symbole viennent du catalogue.').waitFor();
  await stored('$.fiches[0].kind', 'releve');
  await shoot(page, 'label-scan-survey-empty');
});

test('rows take a function, a marker the catalogue cannot resolve and a series that is not five digits', async () => {
  const survey = main().locator('.cvm-survey');
  for (const fn of ['KA 12', 'KB 14']) {
    await survey.getByRole('button', { name: 'Ajouter un matériel' }).click();
    await survey.getByRole('textbox', { name: 'Fonction', exact: true }).last().fill(fn);
  }
  const marker = survey.getByRole('textbox', { name: 'Repère NS1 KA 12' });
  await marker.fill('290');
  await marker.blur();
  await survey.getByText('Inconnu').waitFor();
  await survey.getByRole('textbox', { name: 'Série n° KB 14' }).fill('1234');
  await survey.getByText('Série : 5 chiffres attendus').waitFor();
  await survey.getByRole('radio', { name: 'Changement de fonction' }).click();
  await stored('$.fiches[0].material[0].ns1Marker', '290');
  await stored('$.fiches[0].material[1].seriesNumber', '1234');
  await stored('$.fiches[0].materialKind', 'function');
  await survey.getByText('2 matériel(s) · 0 étiquette(s) relevée(s)').waitFor();
  await shoot(page, 'label-scan-survey-rows');
});

test('the camera reads the relay and its carton, OCR is refused without a central profile, and the reading is saved', async () => {
  await main().getByRole('button', { name: 'Scanner les étiquettes' }).click();
  const scan = scanDialog();
  await scan.waitFor();
  const target = scan.getByRole('combobox', { name: 'Relais concerné' });
  assert.notEqual(await eventually(() => target.inputValue(), (row) => row !== ''), '', 'the dialog targets a row');
  await scan.getByText(/^Caméra : /).waitFor();
  await value('Symbole').filter({ hasText: '12345678' }).waitFor();
  await value('Fabrication').filter({ hasText: '30/04/2024' }).waitFor();
  // The relay's code and its carton's come from two frames: each reading is waited for.
  assert.equal(await eventually(() => value('Constructeur').textContent(), (maker) => maker === 'ANSA'), 'ANSA');
  assert.equal(await eventually(() => value('Série').textContent(), (series) => series === 'B12345'), 'B12345');
  assert.equal(await eventually(() => scan.getByRole('combobox', { name: 'Support' }).inputValue(), (support) => support === 'carton'), 'carton');
  await scan.getByText('Aucune correspondance exacte dans le catalogue NS1. Le repère et la désignation restent à renseigner.').waitFor();
  await scan.locator('.cvl-overlay [data-state="ok"]').first().waitFor();
  await shootDialog('label-scan-camera');

  await scan.getByRole('button', { name: 'Lire par OCR' }).click();
  await scan.getByRole('alert').filter({ hasText: 'L’OCR Mistral passe par le serveur : connectez un profil synchronisé.' }).waitFor();
  await shoot(page, 'label-scan-ocr-refused');

  await scan.getByRole('button', { name: 'Enregistrer et relais suivant' }).click();
  await stored('$.fiches[0].material[0].symbol', '12345678');
  assert.equal(payload('$.fiches[0].material[0].maker'), 'ANSA');
  assert.equal(payload('$.fiches[0].material[0].seriesLetter'), 'B');
  assert.equal(payload('$.fiches[0].material[0].seriesNumber'), '12345');
  assert.equal(payload('$.fiches[0].material[0].manufactured'), '2024-04-30');
  assert.equal(payload('$.fiches[0].material[0].scanSource'), 'carton');
  assert.equal(payload('$.fiches[0].material[0].scan'), '12345678ANSAB12345 | 300424');
  assert.equal(await scan.getByRole('combobox', { name: 'Relais concerné' }).inputValue() !== '', true, 'the next row becomes the target');
});

test('the same label on the next row is a duplicate series; a photo and a scanner code are read instead', async () => {
  const scan = scanDialog();
  await scan.getByText('Série déjà relevée sur « KA 12 ».').waitFor();
  assert.equal(await scan.getByRole('button', { name: 'Enregistrer et relais suivant' }).isDisabled(), true);
  await shootDialog('label-scan-duplicate');

  // The camera would read its label again at once: the scanner mode stops it before the reading is cleared.
  await scan.getByRole('button', { name: 'Scannette USB / Bluetooth' }).click();
  await scan.getByRole('button', { name: 'Effacer la lecture' }).click();
  await scan.getByRole('button', { name: 'Caméra / photo' }).click();
  await scan.getByLabel('Photo de l’étiquette').setInputFiles(join(labels, 'other-label.png'));
  // The photo is read first, or after a frame of the camera's label, which it then contradicts.
  const photoFirst = value('Symbole').filter({ hasText: '87654321' });
  const afterFrame = scan.getByText(/^Autre étiquette ou valeur différente/);
  await photoFirst.or(afterFrame).first().waitFor();
  await shoot(page, 'label-scan-photo');

  await scan.getByRole('button', { name: 'Scannette USB / Bluetooth' }).click();
  await scan.getByRole('button', { name: 'Effacer la lecture' }).click();
  const field = scan.getByRole('textbox', { name: 'Code de la scannette' });
  await field.fill('87654321 SIEM C54321');
  await field.press('Enter');
  await scan.getByText('Lecture reçue — vérifiez puis enregistrez.').waitFor();
  await shoot(page, 'label-scan-scanner');
  await scan.getByRole('button', { name: 'Enregistrer (incomplet)' }).click();
  await stored('$.fiches[0].material[1].symbol', '87654321');
  assert.equal(payload('$.fiches[0].material[1].scanSource'), 'relais');
  assert.equal(payload('$.fiches[0].material[1].seriesNumber'), '54321');
  await scan.getByRole('button', { name: 'Fermer' }).click();
  await main().getByText('2 matériel(s) · 2 étiquette(s) relevée(s)').waitFor();
  await shoot(page, 'label-scan-survey-read');
  const next = main().getByRole('button', { name: 'Colonnes suivantes (Tableau du relevé)' });
  const table = main().getByRole('region', { name: 'Tableau du relevé' });
  const offset = () => table.evaluate((box) => box.scrollLeft);
  // Each click scrolls smoothly: the next one waits until the table has moved and stopped.
  while (await next.isEnabled()) {
    const from = await offset();
    await next.click();
    let last = from;
    const settled = await eventually(async () => {
      const now = await offset();
      const still = now > from && now === last;
      last = now;
      return still;
    });
    assert.ok(settled, `the table scrolled on from ${from}`);
  }
  await main().locator('.cvm-chip', { hasText: 'Carton' }).waitFor();
  await main().locator('.cvm-chip', { hasText: 'Matériel' }).waitFor();
  await shoot(page, 'label-scan-survey-labels');
  // ZXing's WebAssembly and the beep come from the program's own assets; nothing leaves the loopback host.
  const origin = new URL(address).origin;
  assert.deepEqual(requests.filter((url) => !url.startsWith(origin) && !/^(data|blob):/.test(url)), []);
  assert.equal(requests.some((url) => /\/assets\/zxing_reader-[\w-]+\.wasm$/.test(url)), true, 'ZXing from our assets');
  assert.equal(requests.some((url) => url === `${origin}/audio/scan-bip.wav`), true, 'the beep loaded');
  assert.deepEqual(consoleErrors, []);
});
