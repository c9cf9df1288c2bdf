// End-to-end run of the PDF reader on an official notice whose search index
// the documentary service publishes:
//   node e2e/reference_citations.mjs PROGRAM [PYTHON]
// On a workstation bound through the central sign-in (the doubles of
// testing/doubles), the documentary double serves a signed library of one
// notice, IN 1234 edition 3: two scanned pages (images of text drawn by
// python3-pil in Liberation Sans, no text of their own) and the server's
// index of their lines. In headless Chromium at 1280×820: the assistant's
// sourced answer opens the cited page in the reader, which frames the cited
// line where the index puts it and finds words in the index's text without
// any local recognition; then the tab "Contenu des PDF" finds a line of the
// index and opens the notice at its page. Screenshots go to
// test-output/reference-citations-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openBound, scratch, startBoundScreens, stopScreens } from './host.mjs';
import { citedAnswer, keepObject, sha256, signedLibrary } from './library.mjs';
import { heading, navigate, nothingCut, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, expectValue, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/reference_citations.mjs PROGRAM [PYTHON]');

const CITED = 'Le signal C123 protège l’aiguille 4.';
const LINES = [
  ['IN 1234 — Protection des aiguilles', 'Sommaire des consignes'],
  ['Consignes de protection', CITED],
];
// The scanned page's pixels, as a server's recognition measures its blocks.
const WIDTH = 1240;
const HEIGHT = 1754;

/**
 * The notice's two scanned pages at 150 dpi in `folder`, and one index block
 * per line: its text and its box as Pillow draws it, in the image's pixels.
 */
function scannedNotice(folder) {
  const script = `
import json, sys
from PIL import Image, ImageDraw, ImageFont
font = ImageFont.truetype('/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf', 44)
pages, blocks = [], []
for number, lines in enumerate(json.loads(sys.argv[2]), start=1):
    page = Image.new('RGB', (${WIDTH}, ${HEIGHT}), 'white')
    draw = ImageDraw.Draw(page)
    for at, line in enumerate(lines):
        origin = (120, 200 + 90 * at)
        draw.text(origin, line, font=font, fill='black')
        blocks.append({'page': number, 'text': line, 'bounds': list(draw.textbbox(origin, line, font=font)),
                       'width': ${WIDTH}, 'height': ${HEIGHT}, 'method': 'ocr', 'confidence': 96})
    pages.append(page)
pages[0].save(sys.argv[1], 'PDF', resolution=150.0, save_all=True, append_images=pages[1:])
print(json.dumps(blocks, ensure_ascii=False))
`;
  const path = join(folder, 'in1234.pdf');
  // Debian's interpreter, where python3-pil is installed.
  const blocks = JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path, JSON.stringify(LINES)], { encoding: 'utf8' }));
  assert.equal(execFileSync('pdftotext', [path, '-'], { encoding: 'utf8' }).trim(), '', 'the scanned pages hold no text of their own');
  return { bytes: readFileSync(path), blocks };
}

/** The server's search index of `bytes`, and its descriptor as the edition's metadata names it. */
function searchIndex(bytes, blocks) {
  const covered = { pipeline: 'search-1', pages: [1, 2], totalPages: 2 };
  const blob = JSON.stringify({ schema: 1, fileId: 'f-1', sourceSha: sha256(bytes), ...covered, blocks });
  const descriptor = { fileId: 'f-1', sourceSha: sha256(bytes), sha256: sha256(Buffer.from(blob)), size: Buffer.byteLength(blob), ...covered };
  return { blob, metadata: { searchIndexes: JSON.stringify([descriptor]) } };
}

let screens, page, doubles, address, bytes, blocks;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  screens = await startBoundScreens(program, scratch('corvantile-e2e-citations-'), { python, viewport, errors: consoleErrors, procedureKey: true });
  ({ page, doubles, address } = screens);
  const objects = scratch('corvantile-e2e-citations-objects-');
  ({ bytes, blocks } = scannedNotice(scratch('corvantile-e2e-citations-files-')));
  keepObject(objects, bytes);
  const { blob, metadata } = searchIndex(bytes, blocks);
  await doubles.control({ op: 'set', objects });
  await doubles.control({ op: 'indexes', reset: true, blobs: { [sha256(Buffer.from(blob))]: blob } });
  const library = signedLibrary(3, [{ key: 1, number: 'IN 1234', title: 'Protection des aiguilles', label: '3', pages: 2, bytes, originalName: 'in1234.pdf', metadata }]);
  await doubles.control({ op: 'library', payload_text: JSON.stringify(library) });
  const cited = { citation: 1, number: 'IN 1234', version: '3', page: 2, text: CITED, fileId: 'f-1', sourceHash: sha256(bytes), bounds: blocks[3].bounds, method: 'ocr' };
  await citedAnswer(doubles, page, cited, 'Le signal C123 protège l’aiguille 4');
});

after(() => stopScreens(screens));

const reader = () => page.getByRole('dialog', { name: 'Lecteur PDF IN 1234' });
const findStatus = () => reader().getByRole('status', { name: 'Résultats de recherche' }).innerText();
/** The names of the page's IndexedDB databases: the recognition cache is opened only to recognise a page. */
const databases = () => page.evaluate(async () => (await indexedDB.databases()).map((database) => database.name));

test('a cited passage opens at its page, framed where the server index puts it, and its text is the index', async () => {
  await openBound(page, address);
  await actUntil(() => navigate(page, 'Z.O.R.V.I.N'), heading(page, 'Z.O.R.V.I.N'));
  const assistant = page.getByRole('region', { name: 'Z.O.R.V.I.N' });
  await assistant.getByLabel('Votre question').fill('Que protège le signal C123 ?');
  await assistant.getByRole('button', { name: 'Envoyer' }).click();
  const turn = assistant.getByRole('list', { name: 'Conversation' }).getByRole('listitem').first();
  await turn.getByText('Le signal C123 protège l’aiguille 4 [1].').waitFor({ timeout: waits.long });

  // The notice is not installed yet: the opening brings the library and its index first.
  await turn.getByRole('button', { name: 'IN 1234 · édition 3 · page 2' }).click();
  await reader().waitFor({ timeout: waits.long });
  await expectValue(reader().getByLabel('Page du PDF'), '2', 'the reader opens at the cited page', { timeout: waits.long });
  await reader().getByText('Page 2 sur 2 · Défilement vertical · Copie locale vérifiée').waitFor({ timeout: waits.long });
  const frame = reader().getByRole('note', { name: 'Zone du passage cité' });
  await frame.waitFor({ timeout: waits.long });
  // The frame covers the cited line's box, in the page's proportions at whatever scale the page is drawn.
  const placed = await frame.evaluate((element) => {
    const shown = element.closest('.page');
    return {
      page: Number(shown.dataset.pageNumber),
      box: [element.offsetLeft / shown.clientWidth, element.offsetTop / shown.clientHeight, (element.offsetLeft + element.offsetWidth) / shown.clientWidth, (element.offsetTop + element.offsetHeight) / shown.clientHeight],
    };
  });
  assert.equal(placed.page, 2);
  const expected = blocks[3].bounds.map((value, at) => value / (at % 2 === 0 ? WIDTH : HEIGHT));
  placed.box.forEach((value, at) => assert.ok(Math.abs(value - expected[at]) < 0.004, `frame side ${at}: ${placed.box} against ${expected}`));
  assert.equal(await reader().getByText(/^Localisation précise indisponible/).count(), 0, 'no location notice');
  await reader().getByText('Index serveur · 2/2 pages couvertes').waitFor({ timeout: waits.long });
  await nothingCut(page);
  await shoot(page, 'reference-citations-framed');

  // Find reads the index's lines on the scanned pages: accent- and case-blind, over both pages.
  const find = reader().getByRole('searchbox', { name: 'Rechercher dans le PDF' });
  // The find starts from the page shown: which of the two comes first is PDF.js's to say.
  await find.fill('AIGUILLE');
  assert.match(await eventually(findStatus, (text) => /^[12] \/ 2 occurrence\(s\)$/.test(text)), /^[12] \/ 2 occurrence\(s\)$/);
  await find.fill('signal c123 protege');
  assert.equal(await eventually(findStatus, (text) => text === '1 / 1 occurrence(s)'), '1 / 1 occurrence(s)');
  await reader().locator('.page[data-page-number="2"] .textLayer .highlight.selected').waitFor();
  await shoot(page, 'reference-citations-found');
  assert.equal(await reader().getByText(/Reconnaissance locale du texte/).count(), 0);
  assert.ok(!(await databases()).includes('corvantile-pdf-ocr'), 'no page was recognised locally');
  await reader().getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await reader().waitFor({ state: 'detached' });
});

test('the content search finds a line of the server index and opens the notice at its page', async () => {
  await actUntil(() => navigate(page, 'Référentiels'), heading(page, 'Référentiels'));
  const main = page.locator('main.content');
  await main.getByRole('tab', { name: 'Contenu des PDF' }).click();
  await main.getByText('Rechercher dans le contenu des PDF').waitFor();
  await main.getByRole('searchbox').fill('consignes de protection');
  const hit = main.getByRole('button', { name: /^IN 1234 · Protection des aiguilles/ });
  await hit.waitFor({ timeout: waits.long });
  assert.equal(await eventually(() => hit.count(), (count) => count === 1), 1, 'one page holds the phrase');
  await hit.getByText('Édition 3 · Page 2 · OCR').waitFor();
  assert.deepEqual(await hit.locator('mark').allInnerTexts(), ['Consignes', 'de', 'protection'], 'each word of the query marked in the extract');
  await main.getByText('1 fichier(s) indexé(s) · 2 / 2 pages couvertes. Les pages non indexées ne sont pas recherchées.').waitFor();
  await hit.scrollIntoViewIfNeeded();
  await nothingCut(page);
  await shoot(page, 'reference-citations-content-search');
  await hit.click();
  await reader().waitFor({ timeout: waits.long });
  await expectValue(reader().getByLabel('Page du PDF'), '2', 'the reader opens at the hit’s page', { timeout: waits.long });
  assert.equal(await eventually(findStatus, (text) => text === '1 / 1 occurrence(s)', { timeout: waits.long }), '1 / 1 occurrence(s)');
  await expectValue(reader().getByRole('searchbox', { name: 'Rechercher dans le PDF' }), 'consignes de protection', 'the query goes to the reader');
  await reader().locator('.page[data-page-number="2"] .textLayer .highlight.selected').waitFor();
  assert.equal(await reader().getByRole('note').count(), 0, 'a content hit frames nothing');
  await shoot(page, 'reference-citations-content-opened');
  await reader().getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await reader().waitFor({ state: 'detached' });
  assert.deepEqual(consoleErrors, []);
});
