// End-to-end run of the piece 1 import from the execution drawings against
// the real native side on a bound workstation:
//   node e2e/e00_import.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode against the loopback doubles (the
// documentary service's among them; PYTHON runs them), signs in, saves a
// project and a VT notebook whose piece 1 already holds one document, and
// makes a five-page PDF of drawing sheets with LibreOffice headless (Calc:
// one sheet a page, its code and date in the page footer at the bottom
// right). In headless Chromium at 1280×820: "Depuis le schéma (E00)", the
// PDF dropped, page 2 chosen among the thumbnails, the directory and the
// footers read through `cahier_vt_ocr` (the double answers the annotation
// set by "ocr_annotation"), the candidates reviewed and added; the double's
// records show what was sent (kinds, names, image sizes) and the notebook
// what was stored. A refused reading shows the native message. Screenshots
// go to test-output/e00-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startBoundScreens, stopScreens } from './host.mjs';
import { call, heading, notebookRecord, quickNavigation, screenshots, shoot, untilProjectGranted, viewport } from './ui.mjs';
import { eventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/e00_import.mjs PROGRAM [PYTHON]');

let screens, page, doubles, projectId, notebookId, pdfFile;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  screens = await startBoundScreens(program, scratch('corvantile-e2e-e00-data-'), { python, viewport, errors: consoleErrors });
  ({ page, doubles } = screens);
});

after(() => stopScreens(screens));

const main = () => page.locator('main.content');
const dialog = () => page.getByRole('dialog', { name: 'Import depuis le schéma (E00)' });
const number = 'V23.33.226.026';

// The drawing sheets: [what the page shows, its footer at the bottom right].
const sheets = [
  ['Dossier de schémas d’exécution — Poste 77 Lille-Flandres', ''],
  [`RÉPERTOIRE DES BORDEREAUX ${number} E00 — indice 02 — édité le 12/01/2024`, `${number} E00000-BORD 10/01/2024`],
  ['Plan de voies et signalisation', `${number} E00002-BORD 15/03/2024`],
  ['Schéma de câblage, feuille 1', `${number} E00121-BORD 29/02/2024`],
  ['Carnet de câbles', `${number} E00013-BORD 15/13/2024`],
];
const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');

/** A flat OpenDocument spreadsheet of one sheet a page, A4 landscape, each with its own footer. */
function drawingsWorkbook() {
  const masters = sheets
    .map(([, footer], k) => `<style:master-page style:name="S${k}" style:page-layout-name="PM1"><style:header style:display="false"/><style:footer><style:region-right><text:p>${escape(footer)}</text:p></style:region-right></style:footer></style:master-page>`)
    .join('');
  const tableStyles = sheets.map((_, k) => `<style:style style:name="ta${k}" style:family="table" style:master-page-name="S${k}"><style:table-properties table:display="true"/></style:style>`).join('');
  const tables = sheets
    .map(([title], k) => `<table:table table:name="F${k + 1}" table:style-name="ta${k}"><table:table-row><table:table-cell office:value-type="string"><text:p>${escape(title)}</text:p></table:table-cell></table:table-row></table:table>`)
    .join('');
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="29.7cm" fo:page-height="21cm" style:print-orientation="landscape" fo:margin-top="1.5cm" fo:margin-bottom="0.15cm" fo:margin-left="1.5cm" fo:margin-right="0.4cm"/><style:footer-style><style:header-footer-properties fo:min-height="0.5cm" fo:margin-top="0cm"/></style:footer-style></style:page-layout>${tableStyles}</office:automatic-styles>
<office:master-styles>${masters}</office:master-styles>
<office:body><office:spreadsheet>${tables}</office:spreadsheet></office:body>
</office:document>`;
}

// What the double answers for both readings: the directory's fields and the footers' lines.
const annotation = {
  numero: `${number}  E00`,
  indice: '02',
  date: '12/01/2024',
  lines: [
    { numero: `${number} E00`, designation: 'Répertoire des bordereaux' },
    { numero: `${number} E02`, designation: 'Plan de voies et signalisation' },
    { numero: `${number} E12-1`, designation: 'Schéma de câblage, feuille 1' },
    { numero: `${number} E13`, designation: 'Carnet de câbles' },
    { numero: 'Note de calcul', designation: 'Sans numéro de dossier' },
  ],
  lignes: [
    { page: 'p2', code: 'E00000-BORD', date: '10/01/2024' },
    { page: 'p3', code: 'E00002-BORD', date: '15/03/2024' },
    { page: 'p4', code: 'E00121-BORD', date: '29/02/2024' },
    { page: 'p5', code: 'E00013-BORD', date: '15/13/2024' },
  ],
};

/** Width and height of a JPEG, from its first frame header. */
function jpegSize(bytes) {
  for (let at = 2; at + 9 < bytes.length; ) {
    if (bytes[at] !== 0xff) throw new Error('not a JPEG segment');
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    at += 2 + length;
  }
  throw new Error('no frame header');
}

async function dropPdf() {
  const zone = dialog().getByRole('button', { name: 'Déposez le dossier de schémas d’exécution : choisir un fichier PDF' });
  const chooser = page.waitForEvent('filechooser');
  await zone.click();
  await (await chooser).setFiles(pdfFile);
}

async function openPieceOne() {
  await (await quickNavigation(page)).fill('cahiers');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  await main().getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).click();
  await heading(main(), 'Cahier VT Poste 77').waitFor();
  await main().getByRole('button', { name: /Documents de référence/ }).first().click();
  await heading(main(), 'Documents de référence').waitFor();
}

const storedReferences = async () => {
  const [ok, listing] = await call(page, 'cahier_vt_list', { projectId });
  assert.equal(ok, true, JSON.stringify(listing));
  return listing.items.find((item) => item.id === notebookId).cahier.references;
};

test('a bound workstation with a notebook whose piece 1 holds one document, and a PDF of drawing sheets', async () => {
  const [projectOk, id] = await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-07', companyId: null, status: 'active', details: {} },
  });
  assert.equal(projectOk, true, JSON.stringify(id));
  projectId = id;
  const cahier = notebookRecord('Poste 77', 'VT-77-012');
  cahier.references = [{ id: 'ref-e13', document: `${number}  e13`, editionDate: '', index: '', rectificatif: '' }];
  const [createdOk, created] = await call(page, 'cahier_vt_create', { projectId, cahier });
  assert.equal(createdOk, true, JSON.stringify(created));
  notebookId = created.id;
  await untilProjectGranted(page, projectId);

  const folder = scratch('corvantile-e2e-e00-pdf-');
  writeFileSync(join(folder, 'Dossier schémas Poste 77.fods'), drawingsWorkbook());
  execFileSync('soffice', [`-env:UserInstallation=file://${folder}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', folder, join(folder, 'Dossier schémas Poste 77.fods')], {
    stdio: 'ignore',
    timeout: waits.tool,
  });
  pdfFile = join(folder, 'Dossier schémas Poste 77.pdf');
  assert.match(execFileSync('pdfinfo', [pdfFile], { encoding: 'utf8' }), /Pages:\s+5\n/);
  const footer = execFileSync('pdftotext', ['-f', '3', '-l', '3', '-layout', pdfFile, '-'], { encoding: 'utf8' });
  assert.match(footer, /E00002-BORD 15\/03\/2024/);
});

test('a reading refused by the service shows its message and changes nothing', async () => {
  await openPieceOne();
  await main().getByRole('button', { name: 'Depuis le schéma (E00)' }).click();
  await dialog().getByText('Pas de version dématérialisée ? Saisissez les documents de référence à la main ou collez-les depuis Excel.').waitFor();
  await shoot(page, 'e00-drop');
  await doubles.control({ op: 'clear' });
  await doubles.control({ op: 'rule', path: '/v1/cahier-vt/ocr', times: 1, status: 404 });
  await dropPdf();
  await dialog().getByText('Dossier schémas Poste 77.pdf · 5 pages. Sélectionnez la page du répertoire des bordereaux (E00).').waitFor();
  await dialog().getByRole('button', { name: 'Page 5', exact: true }).waitFor();
  await dialog().getByRole('button', { name: 'Lire le E00 (page 2) et les dates' }).click();
  await dialog()
    .getByRole('alert')
    .filter({ hasText: 'OCR (HTTP 404) : La route OCR est indisponible sur le serveur. Contactez l’administrateur.' })
    .waitFor({ timeout: waits.long });
  await shoot(page, 'e00-refused');
  assert.deepEqual((await storedReferences()).map((row) => row.id), ['ref-e13']);
});

test('the directory and the footers are read, reviewed and added to piece 1', async () => {
  await doubles.control({ op: 'clear' });
  await doubles.control({ op: 'set', ocr_annotation: annotation });
  assert.equal(await dialog().getByRole('button', { name: 'Page 2', exact: true }).getAttribute('aria-pressed'), 'true');
  await shoot(page, 'e00-pages');
  // The directory's answer comes after 2 s: the dialog shows its progress meanwhile and cannot be closed.
  await doubles.control({ op: 'rule', path: '/v1/cahier-vt/ocr', times: 1, delay_ms: 2000 });
  await dialog().getByRole('button', { name: 'Lire le E00 (page 2) et les dates' }).click();
  await dialog().getByRole('status').filter({ hasText: 'Lecture du répertoire des bordereaux (E00)…' }).waitFor();
  assert.equal(await dialog().getByRole('button', { name: 'Lecture en cours…' }).isDisabled(), true);
  assert.equal(await dialog().getByRole('button', { name: 'Fermer' }).isDisabled(), true);
  await shoot(page, 'e00-reading');
  const review = dialog().getByRole('table', { name: 'Documents lus' });
  await review.waitFor({ timeout: waits.long });

  const requests = (await doubles.control({ op: 'requests' })).requests.filter((request) => request.path === '/v1/cahier-vt/ocr');
  const checks = requests.map((request) => request.ocr);
  assert.deepEqual(
    checks.map((check) => [check.kind, check.name, check.mime, check.projectId, check.error]),
    [
      ['bordereau', 'Dossier schémas Poste 77.pdf p2', 'image/jpeg', projectId, undefined],
      ['footers', 'Dossier schémas Poste 77.pdf pieds 1-5', 'image/jpeg', projectId, undefined],
    ],
  );
  for (const request of requests) assert.ok(request.headers.authorization.startsWith('Bearer '));
  // The images themselves, when the double kept the body (under 1 MiB): the directory at 5200 pixels, the mosaic of 5 strips.
  const images = requests.map((request) => (request.body ? Buffer.from(JSON.parse(request.body).images[0].data, 'base64') : null));
  assert.ok(images.every(Boolean), 'both images are small enough for the double to keep');
  assert.deepEqual(jpegSize(images[0]), { width: 5200, height: Math.round((5200 * 595.304) / 841.89) });
  assert.deepEqual(jpegSize(images[1]), { width: 1220, height: 5 * 52 });
  // The mosaic as the service received it, to be looked at.
  const viewer = await page.context().newPage();
  await viewer.setContent(`<body style="margin:0"><img alt="" src="data:image/jpeg;base64,${images[1].toString('base64')}"></body>`);
  await viewer.locator('img').screenshot({ path: join(screenshots, 'e00-mosaic-sent.png') });
  await viewer.close();

  const rows = await review.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((cell) => cell.querySelector('input:not([type=checkbox])')?.value ?? cell.textContent.trim())));
  assert.deepEqual(
    rows.map((cells) => cells.slice(1)),
    [
      [`${number} E00`, 'Répertoire des bordereaux', '10/01/2024', '2', 'p. 2'],
      [`${number} E02`, 'Plan de voies et signalisation', '15/03/2024', '2', 'p. 3'],
      [`${number} E12-1`, 'Schéma de câblage, feuille 1', '29/02/2024', '2', 'p. 4'],
      [`${number} E13`, 'Carnet de câbles', '', '2', 'p. 5'],
    ],
  );
  assert.equal(await review.getByRole('checkbox', { name: `Garder ${number} E13` }).isChecked(), false, 'already in piece 1');
  await dialog().getByText('Date à saisir').waitFor();
  await shoot(page, 'e00-review');

  await review.getByRole('checkbox', { name: `Garder ${number} E02` }).uncheck();
  await review.getByRole('textbox', { name: `Indice de ${number} E12-1` }).fill('3');
  await dialog().getByRole('button', { name: 'Ajouter 2 document(s) à la pièce 1' }).click();
  await dialog().waitFor({ state: 'detached' });
  await main().getByRole('textbox', { name: 'Documents (ligne 3)' }).waitFor();
  await shoot(page, 'e00-added');
  const stored = await eventually(storedReferences, (references) => references.length >= 3);
  assert.deepEqual(
    stored.map(({ document, editionDate, index, rectificatif }) => [document, editionDate, index, rectificatif]),
    [
      [`${number}  e13`, '', '', ''],
      [`${number} E00`, '2024-01-10', '2', ''],
      [`${number} E12-1`, '2024-02-29', '3', ''],
    ],
  );
  assert.deepEqual(consoleErrors, []);
});
