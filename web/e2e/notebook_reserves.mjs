// End-to-end run of the notebook's reserves screen against the real native side:
//   node e2e/notebook_reserves.mjs PROGRAM PYTHON3 (a Python with PIL)
// starts PROGRAM --serve in local mode on a fresh data directory, creates a
// VT notebook through `cahier_vt_create`, and in headless Chromium at
// 1280×820: creates two reserves, describes and qualifies them, searches and
// filters, adds a 4000×3000 photo drawn by PIL (compressed in the page and
// stored by `cahier_vt_photo_add`), views it zoomed, annotates it (the
// annotated copy replaces it and the original row is erased), lifts the reserve
// under the user's stamp, reopens it, removes the photo and deletes the
// other reserve, then drafts an anomaly sheet from the reserve, follows its
// link and lifts the reserve from the closed sheet. sqlite3 reads the stored payload and photo rows; PIL and
// hashlib check the stored JPEG. Screenshots go to
// test-output/notebook-reserves-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, focusWithin, heading, notebookRecord, quickNavigation, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { actUntil, eventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/notebook_reserves.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' };

let host, address, browser, page, dataDir, projectId, notebookId, photoFile;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-reserves-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const payload = (path) => sql(`SELECT json_extract(payload, '${path}') FROM cahiers_vt WHERE id = '${notebookId}'`);
const dialog = (name) => page.getByRole('dialog', { name });
const reserveRow = (number) => main().getByRole('button', { name: new RegExp(`^R${number} `) });

async function stored(read, expected, what) {
  assert.equal(await eventually(read, (value) => value === expected), expected, what);
}

// A photo of 4000×3000 pixels with enough detail to need compression.
const PHOTO = `
import random, sys
from PIL import Image, ImageDraw
random.seed(7)
image = Image.new('RGB', (4000, 3000), (90, 120, 150))
draw = ImageDraw.Draw(image)
for _ in range(4000):
    x, y = random.randrange(4000), random.randrange(3000)
    draw.rectangle([x, y, x + random.randrange(10, 120), y + random.randrange(10, 120)], fill=tuple(random.randrange(256) for _ in range(3)))
image.save(sys.argv[1], quality=95)
`;

// Checks the stored JPEG: its size, dimensions and digest.
const CHECK = `
import hashlib, json, sqlite3, sys, io
from PIL import Image
row = sqlite3.connect(sys.argv[1]).execute('SELECT bytes, sha256, mime FROM cahier_vt_photos WHERE id = ?', (sys.argv[2],)).fetchone()
data, digest, mime = row
image = Image.open(io.BytesIO(data))
print(json.dumps({'size': len(data), 'width': image.width, 'height': image.height, 'format': image.format, 'digest': hashlib.sha256(data).hexdigest() == digest, 'mime': mime}))
`;

test('a notebook without reserves shows its "Néant" piece', async () => {
  photoFile = join(scratch('corvantile-e2e-reserves-photo-'), 'IMG_0412.JPG');
  execFileSync(python, ['-c', PHOTO, photoFile]);
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const [ok, id] = await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-07', companyId: null, status: 'active', details: { line: 'Ligne 272000' } },
  });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  // A unit fiche whose operation will cite reserve 1.
  const fiche = {
    id: 'f1', kind: 'unit', template: 1, templateTitle: 'Signaux lumineux', identification: 'Carré 12', genericId: null,
    sections: [{ title: 'Contrôles', operations: [{ id: 'f1-o0', label: 'Allumage du feu rouge', value: false, applicable: true, tolerance: '', added: false }] }],
    records: {},
    installations: [], material: [], materialKind: '', observations: '', controlsCompany: false, controlsMoe: false, plannedDate: '', doneDate: '',
  };
  const [created, answer] = await call(page, 'cahier_vt_create', { projectId, cahier: { ...notebookRecord('Poste 77', 'VT-77-012'), fiches: [fiche] } });
  assert.equal(created, true, JSON.stringify(answer));
  notebookId = answer.id;

  await (await quickNavigation(page)).fill('cahiers');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  await main().getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).click();
  await heading(main(), 'Cahier VT Poste 77').waitFor();
  await main().getByRole('button', { name: /Réserves et écarts/ }).click();
  await heading(main(), 'Liste des réserves et écarts').waitFor();
  await main().getByText('Néant — aucune réserve ni écart. La pièce 5 sera imprimée avec la mention « Néant ».').waitFor();
  assert.equal(await main().getByRole('textbox', { name: 'Rechercher une réserve' }).count(), 0, 'no toolbar without reserves');
  await shoot(page, 'notebook-reserves-empty');
});

test('two reserves are created, described, qualified, searched and filtered', async () => {
  await main().getByRole('button', { name: 'Nouvelle réserve' }).click();
  const identification = main().getByRole('textbox', { name: 'Identification de la réserve ou de l’écart' });
  await identification.waitFor();
  // The new reserve's field takes the focus once it is drawn.
  assert.equal(await eventually(() => identification.evaluate((area) => document.activeElement === area)), true, 'the new reserve is focused');
  await identification.fill('Carré 12 : feu rouge non éclairé');
  await main().getByRole('textbox', { name: 'Observations', exact: true }).fill('Lampe grillée, remplacement à prévoir');
  await main().getByRole('group', { name: 'Qualification de la réserve' }).getByRole('checkbox', { name: 'Bloquant', exact: true }).check();
  await stored(() => payload('$.reserves[0].blocking'), '1', 'the qualification is saved');
  assert.equal(payload('$.reserves[0].number'), '1');
  assert.equal(payload('$.reserves[0].identification'), 'Carré 12 : feu rouge non éclairé');

  await main().getByRole('button', { name: 'Nouvelle réserve' }).click();
  await main().getByRole('textbox', { name: 'Identification de la réserve ou de l’écart' }).fill('Étiquette du relais 4 illisible');
  await stored(() => payload('$.reserves[1].identification'), 'Étiquette du relais 4 illisible', 'the second reserve is saved');
  assert.equal(payload('$.reserves[1].number'), '2');
  await main().getByText('0 / 2 levée').waitFor();
  await shoot(page, 'notebook-reserves-list');

  const search = main().getByRole('textbox', { name: 'Rechercher une réserve' });
  await search.fill('relais');
  await reserveRow(2).waitFor();
  assert.equal(await reserveRow(1).count(), 0, 'the search keeps reserve 2 only');
  await search.fill('');
  await main().getByRole('button', { name: 'Bloquantes 1' }).click();
  await reserveRow(1).waitFor();
  assert.equal(await reserveRow(2).count(), 0, 'the filter keeps the blocking reserve');
  await shoot(page, 'notebook-reserves-filter');
  await main().getByRole('button', { name: 'Bloquantes 1' }).click();
  await main().getByRole('button', { name: 'Ordre : R1 en premier. Afficher les plus récentes d’abord' }).click();
  assert.equal(await page.evaluate(() => localStorage.getItem('cahier-vt-reserves-order')), 'desc');
  const first = await main().locator('.cvr-number').first().textContent();
  assert.equal(first, 'R2', 'the newest comes first');
  await main().getByRole('button', { name: 'Ordre : plus récentes d’abord. Afficher R1 en premier' }).click();

  // The fiche's operation cites reserve 1.
  await main().getByRole('button', { name: /Fiches de VT/ }).click();
  await main().getByRole('group', { name: 'Pointage de l’opération 1' }).getByRole('button', { name: 'R', exact: true }).click();
  const choice = dialog('Réserve');
  await choice.getByRole('combobox', { name: 'Réserve citée' }).selectOption({ label: 'R1 · Carré 12 : feu rouge non éclairé' });
  await choice.getByRole('button', { name: 'Citer la réserve' }).click();
  await stored(() => payload(`$.fiches[0].records."f1-o0".value`), 'R1', 'the pointing cites reserve 1');
  await main().getByRole('button', { name: /Réserves et écarts/ }).click();
  await heading(main(), 'Liste des réserves et écarts').waitFor();
});

test('a photo is compressed, stored and viewed', async () => {
  await reserveRow(1).click();
  await main().getByText('Photos 0/3').waitFor();
  await main().getByLabel('Choisir des photos').setInputFiles(photoFile);
  await main().getByRole('button', { name: 'Agrandir IMG_0412.jpg' }).waitFor();
  await stored(() => payload('$.reserves[0].photos[0].name'), 'IMG_0412.jpg', 'the reference is saved');
  const photoId = payload('$.reserves[0].photos[0].id');
  const check = JSON.parse(execFileSync(python, ['-c', CHECK, join(dataDir, 'corvantile.sqlite'), photoId], { encoding: 'utf8' }));
  // The detailed picture needs smaller sides: 2048, then 1638, 1310 or 1048 pixels, its 4:3 kept.
  assert.deepEqual(check, { size: check.size, width: check.width, height: Math.round(check.width * 0.75), format: 'JPEG', digest: true, mime: 'image/jpeg' });
  assert.ok([2048, 1638, 1310, 1048].includes(check.width), `the stored JPEG is ${check.width} pixels wide`);
  assert.ok(check.size <= 593_920, `the stored JPEG has ${check.size} bytes`);
  await main().getByText('Photos 1/3').waitFor();
  await shoot(page, 'notebook-reserves-photo');

  await main().getByRole('button', { name: 'Agrandir IMG_0412.jpg' }).click();
  const viewer = dialog('Photo « IMG_0412.jpg »');
  await viewer.waitFor();
  await viewer.getByRole('img', { name: 'IMG_0412.jpg' }).waitFor();
  await viewer.getByRole('button', { name: 'Taille réelle à l’écran' }).filter({ hasText: '100 %' }).waitFor();
  await focusWithin(viewer);
  await page.keyboard.press('+');
  await viewer.getByRole('button', { name: 'Taille réelle à l’écran' }).filter({ hasText: '150 %' }).waitFor();
  await viewer.getByRole('button', { name: 'Zoomer', exact: true }).click();
  await viewer.getByRole('button', { name: 'Taille réelle à l’écran' }).filter({ hasText: '225 %' }).waitFor();
  await shoot(page, 'notebook-reserves-viewer');
  await page.keyboard.press('0');
  await viewer.getByRole('button', { name: 'Taille réelle à l’écran' }).filter({ hasText: '100 %' }).waitFor();
  await page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });
});

// The colour of the stored JPEG at a point given as a fraction of its size.
const PIXEL = `
import io, json, sqlite3, sys
from PIL import Image
data = sqlite3.connect(sys.argv[1]).execute('SELECT bytes FROM cahier_vt_photos WHERE id = ?', (sys.argv[2],)).fetchone()[0]
image = Image.open(io.BytesIO(data)).convert('RGB')
print(json.dumps(image.getpixel((int(float(sys.argv[3]) * image.width), int(float(sys.argv[4]) * image.height)))))
`;

// A drag on the annotation canvas between two points given as fractions of its displayed size.
async function drag(canvas, from, to, steps = 8) {
  const box = await canvas.boundingBox();
  const at = ([x, y]) => [box.x + x * box.width, box.y + y * box.height];
  await page.mouse.move(...at(from));
  await page.mouse.down();
  for (let step = 1; step <= steps; step += 1) {
    await page.mouse.move(...at([from[0] + ((to[0] - from[0]) * step) / steps, from[1] + ((to[1] - from[1]) * step) / steps]));
  }
  await page.mouse.up();
}

test('the photo is annotated from the viewer and replaced by its annotated copy', async () => {
  const originalId = payload('$.reserves[0].photos[0].id');
  await main().getByRole('button', { name: 'Agrandir IMG_0412.jpg' }).click();
  await dialog('Photo « IMG_0412.jpg »').getByRole('button', { name: 'Annoter cette photo' }).click();
  const editor = dialog('Annoter « IMG_0412.jpg »');
  const canvas = editor.getByRole('img', { name: 'Photo à annoter' }).or(editor.getByLabel('Photo à annoter'));
  await canvas.waitFor();
  const shapes = async () => Number(await canvas.getAttribute('data-shapes'));
  // A tool's key, then its button pressed: a drag before that would draw with the tool before.
  const tool = async (key, label) => {
    await page.keyboard.press(key);
    await editor.getByRole('button', { name: label, pressed: true }).waitFor();
  };
  assert.equal(await editor.getByRole('button', { name: 'Valider' }).isDisabled(), true, 'nothing to save yet');

  // An arrow (the default tool), a tap of the arrow that leaves nothing, then a frame.
  await drag(canvas, [0.15, 0.2], [0.45, 0.5]);
  assert.equal(await shapes(), 1);
  await drag(canvas, [0.7, 0.7], [0.7, 0.7], 1);
  assert.equal(await shapes(), 1, 'a tap of the arrow leaves nothing');
  await tool('c', 'Cadre');
  await editor.getByRole('button', { name: 'Couleur jaune' }).click();
  await drag(canvas, [0.6, 0.15], [0.85, 0.4]);
  assert.equal(await shapes(), 2);
  assert.notEqual(await canvas.getAttribute('data-selection'), '', 'the frame just drawn is selected');
  await editor.getByText('Glissez l’élément pour le déplacer, ses poignées pour l’ajuster · Suppr pour l’effacer').waitFor();

  // The selected frame is moved as one step, undone and redone.
  const before = await canvas.getAttribute('data-selection');
  await tool('v', 'Sélectionner : déplacer, redimensionner');
  await drag(canvas, [0.6, 0.275], [0.55, 0.3]);
  const moved = await canvas.getAttribute('data-selection');
  assert.notEqual(moved, before, 'the frame moved');
  await page.keyboard.press('Control+z');
  await page.keyboard.press('v');
  assert.equal(await shapes(), 2);
  await editor.getByRole('button', { name: 'Rétablir' }).click();

  // A text typed with Enter, then an eraser stroke across the frame removed in one step.
  await page.keyboard.press('t');
  await editor.getByRole('group', { name: 'Taille du texte' }).waitFor();
  const box = await canvas.boundingBox();
  await page.mouse.click(box.x + 0.1 * box.width, box.y + 0.7 * box.height);
  const text = editor.getByRole('textbox', { name: 'Texte de l’annotation' });
  await text.waitFor();
  await editor.getByRole('button', { name: 'Couleur blanc' }).click();
  await text.pressSequentially('Lampe grillée');
  await shoot(page, 'notebook-reserves-annotate-typing');
  await text.press('Enter');
  await text.waitFor({ state: 'detached' });
  assert.equal(await shapes(), 3);
  await tool('g', 'Gomme : touchez un élément pour le supprimer');
  await drag(canvas, [0.5, 0.1], [0.9, 0.45], 16);
  assert.equal(await shapes(), 2, 'the eraser removed the frame');
  await editor.getByRole('button', { name: 'Annuler la dernière action' }).click();
  assert.equal(await shapes(), 3, 'one undo brings the erased frame back');
  await shoot(page, 'notebook-reserves-annotate');

  // Escape asks before leaving; continuing keeps the shapes.
  await page.keyboard.press('Escape');
  const leave = page.getByRole('alertdialog', { name: 'Abandonner les annotations ?' });
  await leave.waitFor();
  await shoot(page, 'notebook-reserves-annotate-leave');
  await leave.getByRole('button', { name: 'Continuer l’annotation' }).click();
  assert.equal(await shapes(), 3);

  await editor.getByRole('button', { name: 'Valider' }).click();
  await editor.waitFor({ state: 'detached' });
  await stored(() => payload('$.reserves[0].photos[0].name'), 'IMG_0412 (annoté).jpg', 'the annotated copy replaces the reference');
  const annotatedId = payload('$.reserves[0].photos[0].id');
  assert.notEqual(annotatedId, originalId);
  assert.equal(payload('$.reserves[0].photos[1]'), '', 'the reserve keeps one photo');
  const check = JSON.parse(execFileSync(python, ['-c', CHECK, join(dataDir, 'corvantile.sqlite'), annotatedId], { encoding: 'utf8' }));
  assert.equal(check.format, 'JPEG');
  assert.equal(check.digest, true);
  assert.ok(check.size <= 593_920, `the annotated JPEG has ${check.size} bytes`);
  assert.ok(Math.max(check.width, check.height) <= 2048);
  // The red arrow is burnt in at a third of its length.
  const [r, g, b] = JSON.parse(execFileSync(python, ['-c', PIXEL, join(dataDir, 'corvantile.sqlite'), annotatedId, '0.25', '0.3'], { encoding: 'utf8' }));
  assert.ok(r > 170 && g < 110 && b < 110, `the arrow is red in the stored picture: ${[r, g, b]}`);
  await stored(() => sql(`SELECT count(*) FROM cahier_vt_photos WHERE id = '${originalId}'`), '0', 'the next save erases the annotated original');
  await main().getByRole('button', { name: 'Agrandir IMG_0412 (annoté).jpg' }).waitFor();
  await shoot(page, 'notebook-reserves-annotated');
});

test('the reserve is lifted under the stamp, reopened, and its photo and the other reserve removed', async () => {
  await main().getByRole('button', { name: 'Suivi de levée' }).click();
  const form = main().getByRole('group', { name: 'Levée de la réserve R1' });
  await form.getByText('Responsable VT').waitFor();
  await form.getByText('1 case(s) citée(s) passeront de R1 à C sous votre signature.', { exact: false }).waitFor();
  await form.getByRole('textbox', { name: 'Observations' }).fill('Lampe remplacée, contrôle OK');
  await shoot(page, 'notebook-reserves-lift-form');
  await form.getByRole('button', { name: 'Lever la réserve' }).click();
  await stored(() => payload('$.reserves[0].lift.observations'), 'Lampe remplacée, contrôle OK', 'the lift is saved');
  assert.equal(payload('$.reserves[0].lift.name'), 'MARTIN');
  assert.equal(payload('$.reserves[0].lift.function'), 'Responsable VT');
  assert.ok(payload('$.reserves[0].lift.signedAt').length > 0, 'the lift is signed');
  await main().getByText('1 / 2 levée').waitFor();
  await main().getByRole('button', { name: 'Levées 1' }).click();
  await main().getByText(/^Levée : .* · MARTIN \(Responsable VT\) · visa .* — Lampe remplacée, contrôle OK\. Les cases citées sont passées en C\.$/).waitFor();
  await shoot(page, 'notebook-reserves-lifted');
  assert.equal(payload(`$.fiches[0].records."f1-o0".value`), 'C', 'the citing pointing is settled');
  assert.equal(payload(`$.fiches[0].records."f1-o0".liftedReserve`), '1');

  // The settled pointing of the fiche opens the reserve, lifted and unfolded.
  await main().getByRole('button', { name: /Fiches de VT/ }).click();
  await main().getByRole('group', { name: 'Pointage de l’opération 1' }).hover();
  const card = page.getByRole('tooltip');
  await card.getByText('Réserve R1 levée le', { exact: false }).waitFor();
  await card.getByRole('img', { name: /./ }).first().waitFor();
  await shoot(page, 'notebook-reserves-fiche-tip');
  // The still moved the pointer away, and the card closed: it is opened again before its button is pressed.
  await main().getByRole('group', { name: 'Pointage de l’opération 1' }).hover();
  await card.getByRole('button', { name: 'Voir la réserve R1 →' }).click();
  await heading(main(), 'Liste des réserves et écarts').waitFor();
  await main().getByRole('button', { name: /^R1 / }).and(main().locator('[aria-expanded="true"]')).waitFor();
  await main().getByRole('button', { name: 'Levées 1' }).and(main().locator('[aria-expanded="true"]')).waitFor();

  await main().getByRole('button', { name: 'Rouvrir' }).click();
  await stored(() => payload('$.reserves[0].lift'), '', 'the lift is removed');
  await main().getByText('0 / 2 levée').waitFor();
  assert.equal(payload(`$.fiches[0].records."f1-o0".value`), 'R1', 'reopening cites the reserve again');

  const photoId = payload('$.reserves[0].photos[0].id');
  await main().getByRole('button', { name: 'Supprimer IMG_0412 (annoté).jpg' }).click();
  const confirm = dialog('Supprimer cette photo ?');
  await confirm.getByText('« IMG_0412 (annoté).jpg » sera effacée de ce poste et du serveur, historique compris. Cette action est irréversible.').waitFor();
  await shoot(page, 'notebook-reserves-photo-remove');
  await confirm.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await stored(() => sql(`SELECT count(*) FROM cahier_vt_photos WHERE id = '${photoId}'`), '0', 'the save erases the photo');
  assert.equal(payload('$.reserves[0].photos[0]'), '');

  await reserveRow(2).click();
  await main().getByRole('button', { name: 'Supprimer', exact: true }).click();
  await stored(() => sql(`SELECT json_array_length(payload, '$.reserves') FROM cahiers_vt WHERE id = '${notebookId}'`), '1', 'the reserve is deleted');
  await shoot(page, 'notebook-reserves-final');
});

test('an anomaly sheet is drafted from a reserve, followed from its link, and its closure lifts the reserve', async () => {
  // Listing the sheets took the lift of reserve 1 over onto a sheet of its own.
  await main().getByRole('button', { name: 'FA n°1 · À envoyer' }).waitFor();
  await main().getByRole('button', { name: 'Nouvelle réserve' }).click();
  await main().getByRole('textbox', { name: 'Identification de la réserve ou de l’écart' }).fill('Câble du relais 9 dénudé');
  await stored(() => payload('$.reserves[1].identification'), 'Câble du relais 9 dénudé', 'the new reserve is saved');
  // The highest number was deleted: the new reserve takes it again.
  assert.equal(payload('$.reserves[1].number'), '2');
  const reserveId = payload('$.reserves[1].id');
  await main().getByRole('button', { name: 'Créer une FA' }).click();
  const editor = page.getByRole('dialog', { name: 'Câble du relais 9 dénudé' });
  await editor.waitFor();
  await editor.getByText('CH-2026-07 · Poste 77 · réserve R2').waitFor();
  await shoot(page, 'notebook-reserves-fa-draft');
  await editor.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await editor.getByText('FA VT n°2').waitFor();
  const [listed, listing] = await call(page, 'fa_list', { projectId });
  assert.equal(listed, true, JSON.stringify(listing));
  const view = listing.items.find((item) => item.fa.reserve?.reserveNumber === 2);
  assert.deepEqual(
    { number: view.fa.number, subject: view.fa.subject, blocking: view.fa.blocking, poste: view.fa.poste, centre: view.fa.centre, reserve: view.fa.reserve },
    {
      number: 2,
      subject: 'Câble du relais 9 dénudé',
      blocking: false,
      poste: 'Poste 77',
      centre: 'Lille',
      reserve: { cahierId: notebookId, reserveId, reserveNumber: 2, cahierTitle: 'Cahier VT Poste 77' },
    },
  );
  await editor.getByRole('button', { name: 'Fermer' }).first().click();

  // The link on the reserve, the quick filter, and no deletion of a reserve carrying a sheet.
  await main().getByRole('button', { name: 'FA n°2 · À envoyer' }).waitFor();
  await main().getByRole('button', { name: 'FA à envoyer 2' }).click();
  await reserveRow(2).waitFor();
  await main().getByRole('button', { name: 'FA à envoyer 2' }).click();
  // The new reserve is still the expanded one.
  await main().getByText('Réserve liée à la FA n°2').waitFor();
  assert.equal(await main().getByRole('button', { name: 'Supprimer', exact: true }).count(), 0, 'a reserve carrying a sheet is kept');
  await shoot(page, 'notebook-reserves-fa-link');
  await main().getByRole('button', { name: 'FA n°2 · À envoyer' }).click();
  await page.getByRole('dialog', { name: 'Câble du relais 9 dénudé' }).getByText('FA VT n°2').waitFor();
  await page.getByRole('dialog', { name: 'Câble du relais 9 dénudé' }).getByRole('button', { name: 'Fermer' }).first().click();

  // The sheet closed elsewhere: the page lifts the reserve by itself, under the closure's date and observation.
  const note = 'Levée suite à la clôture de la FA n°2 : Câble remplacé par l’entreprise';
  const closure = { observation: 'Câble remplacé par l’entreprise', signature: { name: 'Élodie MARTIN', function: 'Responsable VT', date: '2026-12-18' } };
  const [saved, answer] = await call(page, 'fa_save', { projectId, id: view.id, expectedRevision: view.revision, fa: { ...view.fa, status: 'cloturee', closure } });
  assert.equal(saved, true, JSON.stringify(answer));
  const liftedGroup = main().getByRole('button', { name: 'Levées 1' });
  await actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('corvantile-fa-changed'))), liftedGroup);
  await stored(() => payload('$.reserves[1].lift.observations'), note, 'the lift is saved');
  assert.equal(payload('$.reserves[1].lift.date'), '2026-12-18');

  // Reopening under a closed sheet leaves the marker that stops the page lifting it again; the lift is then offered.
  if ((await liftedGroup.getAttribute('aria-expanded')) !== 'true') await liftedGroup.click();
  await main().getByRole('button', { name: 'Rouvrir' }).click();
  await stored(() => payload('$.reserves[1].lift'), '', 'the lift is removed');
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), `cahier-vt-fa-autolift-skip:${notebookId}:${reserveId}`), '1');
  await actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('corvantile-fa-changed'))), main().getByRole('button', { name: 'FA clôturée · lever la réserve' }));
  assert.equal(payload('$.reserves[1].lift'), '', 'not lifted again');
  await main().getByRole('button', { name: 'FA clôturée · lever la réserve' }).click();
  const form = main().getByRole('group', { name: 'Levée de la réserve R2' });
  assert.equal(await eventually(() => form.getByRole('textbox', { name: 'Observations' }).inputValue(), (value) => value === note), note);
  await shoot(page, 'notebook-reserves-fa-lift');
  await form.getByRole('button', { name: 'Lever la réserve' }).click();
  await stored(() => payload('$.reserves[1].lift.observations'), note, 'the lift is saved by hand');
  assert.deepEqual(consoleErrors, []);
});
