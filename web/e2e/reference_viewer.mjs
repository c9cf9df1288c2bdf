// End-to-end run of the modal PDF reader against the real native side:
//   node e2e/reference_viewer.mjs PROGRAM
// starts PROGRAM --serve in local mode, creates the administrator and two
// notices through change_reference and attach_reference_pdf: a three-page text
// PDF drawn by jsPDF, and an image-only page drawn by python3-pil in Liberation
// Sans (Debian's tesseract reads it first, as a legibility check). Then in
// headless Chromium at 1280×820: the reader's status, thumbnails, find, zoom
// refusal, rotation, keyboard; the local recognition of the scanned page, a
// word found on it, and its reopening from the recognition cache; the content
// search tab. Screenshots go to test-output/reference-viewer-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { jsPDF } from 'jspdf';
import { removeScratch, scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, nothingCut, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, waits } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/reference_viewer.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const SCANNED_WORDS = ['Consignation', 'du', 'poste', 'Aiguillage', 'numéro', '12'];

/** Three A4 pages of text; "aiguillage" appears on pages 1 and 3, "contrôle" once. */
function textPdf(folder) {
  const document = new jsPDF({ unit: 'pt', format: 'a4' });
  const pages = [
    ['IN 00700 — Entretien des aiguillages', 'Contrôle de l’aiguillage 12 avant remise en service.'],
    ['Page de mesures', 'Relevés des cotes et des efforts de manœuvre.'],
    ['Annexe', 'Schéma de l’aiguillage et des appareils de voie.'],
  ];
  pages.forEach(([title, line], index) => {
    if (index > 0) document.addPage();
    document.setFontSize(20);
    document.text(title, 60, 90);
    document.setFontSize(13);
    document.text(line, 60, 130);
  });
  const path = join(folder, 'IN00700.pdf');
  writeFileSync(path, Buffer.from(document.output('arraybuffer')));
  execFileSync('qpdf', ['--check', path]);
  return path;
}

/** One page that is only an image of text, at 150 dpi. */
function scannedPdf(folder) {
  const image = join(folder, 'scan.png');
  const path = join(folder, 'IN00800.pdf');
  const script = `
import sys
from PIL import Image, ImageDraw, ImageFont
font = ImageFont.truetype('/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf', 44)
page = Image.new('RGB', (1240, 1754), 'white')
draw = ImageDraw.Draw(page)
draw.text((120, 200), 'Consignation du poste', font=font, fill='black')
draw.text((120, 290), 'Aiguillage numéro 12', font=font, fill='black')
page.save(sys.argv[1])
page.save(sys.argv[2], 'PDF', resolution=150.0)
`;
  // Debian's interpreter, where python3-pil is installed.
  execFileSync('/usr/bin/python3', ['-c', script, image, path]);
  const read = execFileSync('tesseract', [image, '-', '-l', 'fra'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  for (const word of SCANNED_WORDS) assert.ok(read.includes(word), `tesseract reads "${word}" in: ${read}`);
  execFileSync('qpdf', ['--check', path]);
  assert.equal(execFileSync('pdftotext', [path, '-'], { encoding: 'utf8' }).trim(), '', 'the scanned page holds no text of its own');
  return path;
}

let screens, page, files;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-reader-');
  const dataDir = scratch('corvantile-e2e-reader-data-');
  screens = await startScreens(program, dataDir, { viewport, errors: consoleErrors });
  page = screens.page;
});

after(async () => {
  await stopScreens(screens);
  removeScratch();
});

async function change(action, data) {
  const [ok, answer] = await call(page, 'change_reference', { change: { action, id: null, revision: null, data } });
  assert.equal(ok, true, `${action}: ${JSON.stringify(answer)}`);
  return answer.id;
}

async function notice(number, title, pdf) {
  const id = await change('document', { number, title, aliases: [], userIndex: '' });
  const editionId = await change('edition', { label: '2', documentId: id, metadata: { sourceState: 'En vigueur' } });
  const [ok, file] = await call(page, 'attach_reference_pdf', { edition: editionId, revision: 1, path: pdf, reuse: false });
  assert.equal(ok, true, JSON.stringify(file));
}

const main = () => page.locator('main.content');
const reader = (number) => page.getByRole('dialog', { name: `Lecteur PDF ${number}` });
const status = (dialog) => dialog.getByRole('status', { name: 'Résultats de recherche' });

async function openReader(number) {
  await main().getByRole('tab', { name: 'Notices' }).click();
  await main().getByRole('searchbox').fill(number);
  const details = main().getByRole('region', { name: `Détails de ${number}` });
  // The details stay open across a reopening of the same notice.
  const row = main().locator('tbody > tr').filter({ hasText: number }).first();
  await actUntil(() => row.getByRole('button', { name: `Détails ${number}` }).click({ timeout: 2_000 }).catch(() => undefined), details);
  await details.getByRole('tab', { name: 'Documents et liens' }).click();
  const read = details.getByRole('button', { name: 'Lire le PDF' });
  const dialog = reader(number);
  // Once a click lands the reader holds the page (inert behind it) while its module loads: a later click only waits.
  await actUntil(() => read.click({ timeout: 2_000 }).catch(() => undefined), dialog);
  return { dialog, read };
}

test('the reader shows a text PDF with its thumbnails, finds, zooms, turns and keeps the keyboard', async () => {
  await page.goto(screens.address);
  await createFirstAdministrator(page, admin);
  await notice('IN 00700', 'Entretien des aiguillages', textPdf(files));
  await notice('IN 00800', 'Consignation des postes (scan)', scannedPdf(files));
  await actUntil(() => navigate(page, 'Référentiels'), heading(page, 'Référentiels'));

  const { dialog, read } = await openReader('IN 00700');
  await dialog.getByText('IN 00700 · version 2').waitFor();
  await dialog.getByText('Page 1 sur 3 · Défilement vertical · Copie locale vérifiée').waitFor({ timeout: waits.long });
  assert.match(await dialog.locator('.pdf-reader-page').innerText(), /sur 3$/);
  const thumbnails = dialog.getByRole('region', { name: 'Vignettes des pages' });
  assert.equal(await eventually(() => thumbnails.getByRole('button', { name: /^Afficher la page / }).count(), (count) => count === 3), 3);
  await eventually(() => thumbnails.locator('canvas').first().evaluate((canvas) => canvas.width), (width) => width === 220);
  await dialog.getByRole('region', { name: 'Document PDF' }).getByRole('img', { name: 'Page 1 du document IN 00700' }).waitFor({ timeout: waits.long });
  assert.equal(await dialog.getByRole('button', { name: 'Fermer le lecteur PDF' }).evaluate((button) => button === document.activeElement), true);
  assert.equal(await page.evaluate(() => document.body.style.overflow), 'hidden');
  await shoot(page, 'reference-viewer-open');

  // Find: phrase, case- and accent-blind, over every page.
  const find = dialog.getByRole('searchbox', { name: 'Rechercher dans le PDF' });
  assert.equal(await status(dialog).innerText(), '⌘ / Ctrl + F');
  await find.fill('AIGUILLAGE');
  await eventually(() => status(dialog).innerText(), (text) => text === '1 / 3 occurrence(s)');
  await dialog.getByRole('button', { name: 'Occurrence suivante' }).click();
  await eventually(() => status(dialog).innerText(), (text) => text === '2 / 3 occurrence(s)');
  await find.fill('controle de l’aiguillage');
  await eventually(() => status(dialog).innerText(), (text) => text === '1 / 1 occurrence(s)');
  await dialog.locator('.textLayer .highlight.selected').first().waitFor();
  await shoot(page, 'reference-viewer-find');
  await find.fill('caténaire');
  await eventually(() => status(dialog).innerText(), (text) => text === 'Aucun résultat');
  assert.equal(await dialog.getByRole('button', { name: 'Occurrence suivante' }).isDisabled(), true);
  await dialog.getByRole('button', { name: 'Effacer la recherche' }).click();
  assert.equal(await eventually(() => status(dialog).innerText(), (text) => text === '⌘ / Ctrl + F'), '⌘ / Ctrl + F');

  // Zoom: strict field, steps of 25.
  const zoom = dialog.getByRole('textbox', { name: 'Zoom du PDF (%)' });
  await zoom.fill('400');
  await zoom.press('Enter');
  await page.getByRole('alert').getByText('Saisissez un zoom compris entre 25 et 300 %.').waitFor();
  assert.equal(await zoom.inputValue(), '100');
  await shoot(page, 'reference-viewer-zoom-refused');
  await page.getByRole('button', { name: 'Fermer la notification' }).click();
  await zoom.fill('87,5 %');
  await zoom.press('Enter');
  await eventually(() => zoom.inputValue(), (value) => value === '88');
  await dialog.getByRole('button', { name: 'Agrandir le zoom' }).click();
  await eventually(() => zoom.inputValue(), (value) => value === '100');
  for (let step = 0; step < 3; step += 1) await dialog.getByRole('button', { name: 'Réduire le zoom' }).click();
  await eventually(() => zoom.inputValue(), (value) => value === '25');
  assert.equal(await dialog.getByRole('button', { name: 'Réduire le zoom' }).isDisabled(), true);
  await dialog.getByRole('button', { name: 'Adapter à la largeur' }).click();
  await eventually(() => zoom.inputValue(), (value) => Number(value) > 100);

  // Pages, thumbnails, rotation.
  await thumbnails.getByRole('button', { name: 'Afficher la page 3' }).click();
  await dialog.getByText('Page 3 sur 3 · Défilement vertical · Copie locale vérifiée').waitFor();
  assert.equal(await thumbnails.getByRole('button', { name: 'Afficher la page 3' }).getAttribute('aria-current'), 'page');
  assert.equal(await dialog.getByRole('button', { name: 'Page suivante' }).isDisabled(), true);
  const pageBox = () => dialog.locator('.pdfViewer .page').first().evaluate((element) => element.getBoundingClientRect().toJSON());
  const upright = await pageBox();
  assert.ok(upright.height > upright.width);
  await dialog.getByRole('button', { name: 'Tourner le PDF de 90 degrés' }).click();
  await eventually(pageBox, (box) => box.width > box.height);
  await dialog.getByText('Page 3 sur 3 · Défilement vertical · Copie locale vérifiée').waitFor();
  await eventually(() => thumbnails.locator('canvas').first().evaluate((canvas) => canvas.width > canvas.height), Boolean);
  await shoot(page, 'reference-viewer-rotated');
  const pageField = dialog.getByRole('textbox', { name: 'Page du PDF' });
  await pageField.fill('2');
  await pageField.press('Enter');
  await dialog.getByText('Page 2 sur 3 · Défilement vertical · Copie locale vérifiée').waitFor();

  // Keyboard: Ctrl+F, Tab kept inside, Escape, focus back on the opener.
  await dialog.getByRole('region', { name: 'Document PDF' }).focus();
  await page.keyboard.press('Control+f');
  assert.equal(await find.evaluate((field) => field === document.activeElement), true);
  for (let step = 0; step < 25; step += 1) {
    await page.keyboard.press('Tab');
    assert.equal(await dialog.evaluate((element) => element.contains(document.activeElement)), true, `Tab ${step} stays in the reader`);
  }
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  // The closed reader gives the focus and the page's scrolling back as it goes.
  assert.equal(await eventually(() => read.evaluate((button) => button === document.activeElement)), true);
  assert.equal(await eventually(() => page.evaluate(() => document.body.style.overflow), (overflow) => overflow === ''), '');
});

test('a scanned page is recognised locally, a word is found on it, and a reopening reads it from the cache', async () => {
  const { dialog } = await openReader('IN 00800');
  await dialog.getByText('Page 1 sur 1 · Défilement vertical · Copie locale vérifiée').waitFor({ timeout: waits.long });
  await dialog.getByText('Reconnaissance locale du texte · page 1 sur 1…').waitFor({ timeout: waits.long });
  await shoot(page, 'reference-viewer-ocr-running');
  await dialog.getByText('Reconnaissance locale du texte · page 1 sur 1…').waitFor({ state: 'detached', timeout: waits.tool });
  const find = dialog.getByRole('searchbox', { name: 'Rechercher dans le PDF' });
  await find.fill('consignation');
  await eventually(() => status(dialog).innerText(), (text) => text === '1 / 1 occurrence(s)');
  await dialog.locator('.textLayer .highlight.selected').first().waitFor();
  await shoot(page, 'reference-viewer-ocr-found');
  const recognised = () => page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const opening = indexedDB.open('corvantile-pdf-ocr', 1);
        opening.onerror = () => reject(opening.error);
        opening.onsuccess = () => {
          const keys = opening.result.transaction('pages').objectStore('pages').getAllKeys();
          keys.onsuccess = () => {
            resolve(keys.result);
            opening.result.close();
          };
        };
      }),
  );
  // The text PDF's pages hold fewer than 350 characters each: they were recognised too. A page's text is
  // kept once it is read, which may come after the search found it.
  const stored = await eventually(recognised, (keys) => keys.length === 4);
  assert.equal(stored.length, 4, stored.join(', '));
  for (const key of stored) assert.match(key, /^fra-v1:[0-9a-f]+:[1-3]$/);
  await dialog.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await dialog.waitFor({ state: 'detached' });

  const again = (await openReader('IN 00800')).dialog;
  await again.getByText('Page 1 sur 1 · Défilement vertical · Copie locale vérifiée').waitFor({ timeout: waits.long });
  const findAgain = again.getByRole('searchbox', { name: 'Rechercher dans le PDF' });
  await findAgain.fill('aiguillage numero');
  await eventually(() => status(again).innerText(), (text) => text === '1 / 1 occurrence(s)');
  assert.equal(await again.getByText(/Reconnaissance locale du texte/).count(), 0);
  await again.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await again.waitFor({ state: 'detached' });
});

test('the content search tab says what the local index covers', async () => {
  await main().getByRole('tab', { name: 'Contenu des PDF' }).click();
  await main().getByText('Rechercher dans le contenu des PDF').waitFor();
  await main().getByRole('searchbox').fill('   ');
  await main().getByText('Saisissez un terme pour rechercher dans les pages PDF indexées.').waitFor();
  await main().getByRole('searchbox').fill('aiguillage');
  await main().getByText('Aucun résultat dans les pages indexées disponibles.').waitFor();
  await main().getByText('0 fichier(s) indexé(s) · 0 / 0 pages couvertes. Les pages non indexées ne sont pas recherchées.').waitFor();
  await nothingCut(page);
  await shoot(page, 'reference-viewer-content-search');
  assert.deepEqual(consoleErrors, []);
});
