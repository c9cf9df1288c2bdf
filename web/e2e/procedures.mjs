// End-to-end run of the page "Modes opératoires" on a bound workstation:
//   node e2e/procedures.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode against the loopback doubles, the
// documentary double serving a signed manifest of three procedures (rich
// text with marks and links, a merged check sheet, a native image by digest,
// a source figure with annotations over a PDF that LibreOffice Calc makes),
// and walks the desk: the first synchronisation, the collections and the
// search, the opening with its download gauge (the progress event of the
// package, the image held meanwhile), the reader, the figure
// preview and its dialog, pinning, the palette, the source PDF, a procedure
// link, the two test trainers that stand in place of their images in that
// procedure, then a reopening while the double cuts every connection (the offline
// copy). The reading memory is read back from web storage. Screenshots go to
// test-output/procedures-*.png.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { deflateSync } from 'node:zlib';
import { openBound, scratch, startBoundScreens, stopScreens } from './host.mjs';
import { call, heading, navigate, nothingCut, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/procedures.mjs PROGRAM [PYTHON]');

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const FIGURE = 'https://documentation.corvantile.fr/figure/';
const PROCEDURE = 'https://documentation.corvantile.fr/mode-operatoire/';

/** A PNG of one colour, with a darker frame, `width` × `height`. */
function png(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    const row = [0];
    for (let x = 0; x < width; x += 1) {
      const edge = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
      row.push(...(edge ? [r / 2, g / 2, b / 2] : [r, g, b]));
    }
    rows.push(Buffer.from(row));
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** The source PDF: a small workbook of measurements printed by LibreOffice Calc. */
function sourcePdf(folder) {
  const sheet = join(folder, 'Relevé crocodiles.csv');
  writeFileSync(sheet, ['Poste;Borne;Résistance (ohm)', 'Poste 77;A;0,12', 'Poste 77;B;0,15', 'Poste 77;C;0,11'].join('\n'));
  execFileSync(
    'soffice',
    [`-env:UserInstallation=file://${folder}/profile`, '--headless', '--infilter=CSV:59,34,76', '--convert-to', 'pdf', '--outdir', folder, sheet],
    { stdio: 'ignore', timeout: waits.tool },
  );
  return join(folder, 'Relevé crocodiles.pdf');
}

const block = (id, kind, text, extra = {}) => ({ id, kind, text, review: 'verifie', rows: [], ...extra });
// A run as the strict reader wants it: its three styles always given.
const runs = (...parts) => parts.map((part) => ({ bold: false, italic: false, underline: false, ...(typeof part === 'string' ? { text: part } : part) }));
const richBlock = (id, kind, lines, extra = {}) =>
  block(id, kind, lines.map((line) => line.map((run) => run.text).join('')).join('\n'), { rich: lines, ...extra });

function documentOf({ procedureId, revisionId, reference, title, version, family, sections, source = null }) {
  return {
    schemaVersion: 1,
    procedureId,
    revisionId,
    reference,
    title,
    version,
    owner: 'Pôle maintenance signalisation',
    rightsVerified: true,
    distribution: 'global',
    family,
    effectiveAt: '2026-01-15T00:00:00Z',
    source,
    sections,
  };
}

let screens, page, doubles, origin, picture, pdfPath, pdfBytes;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  const files = scratch('corvantile-e2e-procedures-files-');
  pdfPath = sourcePdf(files);
  pdfBytes = readFileSync(pdfPath);
  picture = png(360, 220, [90, 160, 200]);
  screens = await startBoundScreens(program, scratch('corvantile-e2e-procedures-data-'), { python, viewport, errors: consoleErrors, procedureKey: true });
  ({ page, doubles } = screens);
  origin = new URL(screens.address).origin;
  await doubles.control({ op: 'set', principal: { revision: 5, libraryRights: { procedures: true, ns1: true, references: true, knowledge: true } } });
  const [checked] = await call(page, 'cloud_check');
  assert.equal(checked, true);
});

after(() => stopScreens(screens));

const main = () => page.locator('main.content');
const pages = () => Number(execFileSync('qpdf', ['--show-npages', pdfPath]).toString().trim());

function documents() {
  const imageDigest = sha256(picture);
  const crocodiles = documentOf({
    procedureId: 'proc-313',
    revisionId: 'rev-313-b',
    reference: 'INS-313',
    title: 'Vérifications techniques – Pose des crocodiles de shuntage',
    version: 'B',
    family: 'Circuits de voie',
    source: { sha256: sha256(pdfBytes), pages: pages(), name: 'Relevé crocodiles.pdf' },
    sections: [
      {
        id: 's1',
        title: 'Préparation',
        blocks: [
          richBlock('h1', 'rich_text', [runs({ text: '1. Préparer le chantier', bold: true })], { format: { level: 2, align: 'left', list: 'none' } }),
          richBlock('warn', 'safety_notice', [
            runs({ text: 'Couper l’alimentation ', fontFamily: 'Calibri', fontSize: 12 }, { text: '①', bold: true }, ' avant toute pose, feu ', '◉', ' en service.'),
            runs('Voir la ', { text: 'Figure 2', href: `${FIGURE}2`, underline: true }, ' pour la pince.'),
          ]),
          block('pic', 'image', 'Figure 2 – Pince crocodile homologuée', {
            image: { sha256: imageDigest, mime: 'image/png', name: 'figures/pince.png', provenance: 'Photothèque maintenance', widthPt: 270, heightPt: 165 },
          }),
          block('zone', 'diagram', 'Figure 3 – Relevé des résistances', {
            source: { page: 1, text: 'Relevé', bounds: [0, 0, 1, 0.3] },
            annotations: [{ id: 'n1', x: 0.2, y: 0.3, text: 'Borne A' }, { id: 'n2', x: 0.6, y: 0.5, text: 'Résistance mesurée' }],
          }),
        ],
      },
      {
        id: 's2',
        title: 'Contrôles',
        blocks: [
          richBlock('h2', 'rich_text', [runs({ text: 'A à C – Contrôles des bornes', bold: true })], { format: { level: 3, align: 'left', list: 'none' } }),
          block('sheet', 'structured_table', 'Fiche de contrôle', {
            rows: [
              ['VÉRIFICATIONS', 'Résultat attendu', ''],
              ['A', 'Serrage de la borne', 'Conforme'],
              ['B', 'Isolement des crocodiles', 'Conforme'],
              ['C', 'Continuité du shunt', 'Conforme'],
            ],
            spans: [{ row: 0, column: 1, rows: 1, columns: 2 }],
            columnWidths: [60, 240, 120],
          }),
          richBlock('links', 'document_reference', [
            runs('Mesure d’isolement : ', { text: 'INS-402', href: `${PROCEDURE}INS-402` }, '.'),
          ]),
        ],
      },
    ],
  });
  const isolement = documentOf({
    procedureId: 'proc-402',
    revisionId: 'rev-402-a',
    reference: 'INS-402',
    title: 'Contrôles - Mesure d’isolement des câbles',
    version: 'A',
    family: 'Câbles',
    sections: [
      { id: 's1', title: 'Mesure', blocks: [block('m1', 'check', 'Mesurer l’isolement entre conducteurs et terre.')] },
      {
        id: 's2',
        title: 'Essais des circuits de voie',
        blocks: [
          block('joint', 'image', 'Figure 5 – Essai de joint brûlé', { image: { sha256: imageDigest, mime: 'image/png', name: 'figures/interactif-joint-brule-ite.png', provenance: 'Formation maintenance' } }),
          block('rail', 'image', 'Figure 6 – Essai de rail cassé', { image: { sha256: imageDigest, mime: 'image/png', name: 'interactif-rail-casse-ite.png', provenance: 'Formation maintenance' } }),
        ],
      },
    ],
  });
  const signaux = documentOf({
    procedureId: 'proc-317',
    revisionId: 'rev-317-a',
    reference: 'INS-317',
    title: 'Vérifications techniques - Signaux lumineux',
    version: 'C',
    family: 'Signaux',
    sections: [{ id: 's1', title: 'Feux', blocks: [block('f1', 'check', 'Vérifier l’éclairage de chaque feu.')] }],
  });
  return [crocodiles, isolement, signaux];
}

async function publish(list) {
  const packages = Object.fromEntries(list.map((document) => [document.revisionId, { kind: 'corvantile.procedure', schemaVersion: 2, document }]));
  const served = await doubles.control({
    op: 'procedures',
    reset: true,
    documents: packages,
    images: { [sha256(picture)]: picture.toString('base64') },
    sources: { [sha256(pdfBytes)]: pdfBytes.toString('base64') },
  });
  const items = list.map((document) => ({
    id: document.revisionId,
    state: 'published',
    sha256: served.documents[document.revisionId].sha256,
    size: served.documents[document.revisionId].size,
    document: {
      schemaVersion: 1,
      procedureId: document.procedureId,
      revisionId: document.revisionId,
      reference: document.reference,
      title: document.title,
      version: document.version,
      family: document.family,
      effectiveAt: document.effectiveAt,
      sections: [],
    },
  }));
  await doubles.control({ op: 'procedures', manifest: { kind: 'corvantile.procedure-manifest', schemaVersion: 3, checkedAt: '2026-12-01T08:00:00Z', items } });
}

const row = (reference) => main().locator('.procedure-row', { hasText: reference });

test('the first visit synchronises the signed catalogue and sorts it by collection and family', async () => {
  await publish(documents());
  await openBound(page, `${origin}/`);
  await actUntil(() => navigate(page, 'Modes opératoires'), heading(page, 'Modes opératoires'));
  await main().getByText('Catalogue vérifié lors de cette actualisation.').waitFor({ timeout: waits.long });
  await main().getByText(/^Catalogue signé · dernière vérification serveur : 01\/12\/2026/).waitFor();
  assert.equal((await main().locator('.procedures-published').innerText()).replace(/\s+/g, ' ').trim(), '3 Publiés');
  assert.deepEqual(await main().locator('.procedure-row-reference').allInnerTexts(), ['INS-313', 'INS-317']);
  assert.equal(await row('INS-313').locator('.procedure-row-title').innerText(), 'Pose des crocodiles de shuntage');
  await main().getByRole('group', { name: 'Familles' }).getByRole('button', { name: /Signaux/ }).click();
  assert.deepEqual(await main().locator('.procedure-row-reference').allInnerTexts(), ['INS-317']);
  await main().getByRole('button', { name: /^Contrôles/ }).click();
  assert.deepEqual(await main().locator('.procedure-row-reference').allInnerTexts(), ['INS-402']);
  assert.equal(await main().getByRole('group', { name: 'Familles' }).count(), 0, 'one family: no family bar');
  await main().getByRole('searchbox', { name: 'Rechercher un mode opératoire' }).fill('crocodiles');
  await main().getByText('Aucun résultat ici : les tuiles indiquent où se trouvent les 1 résultats.').waitFor();
  await main().getByRole('button', { name: /^Vérifications techniques/ }).click();
  await main().getByText('1 résultat dans vérifications techniques — 1 au total').waitFor();
  await nothingCut(page);
  await shoot(page, 'procedures-catalogue');
  await main().getByRole('searchbox', { name: 'Rechercher un mode opératoire' }).fill('');
});

test('opening a procedure shows its download gauge, then the reader with its figures, tables and links', async () => {
  // The image is held until the page shows the package's progress event: one step of two.
  await doubles.control({ op: 'rule', path: '/procedures/images/', method: 'GET', times: 1, hold: 'image' });
  await row('INS-313').click();
  const gauge = row('INS-313').locator('.procedure-gauge');
  await gauge.getByText('Téléchargement · 50 %').waitFor({ timeout: waits.long });
  assert.equal(await gauge.getAttribute('aria-valuenow'), '50');
  await shoot(page, 'procedures-gauge');
  await doubles.control({ op: 'release', name: 'image' });
  await main().getByRole('heading', { name: 'Vérifications techniques – Pose des crocodiles de shuntage' }).waitFor({ timeout: waits.long });
  await main().getByText('INS-313 · VERSION B').waitFor();
  await main().getByText('Publié · Toute copie imprimée exige un contrôle de validité.').waitFor();
  await main().getByText('Pôle maintenance signalisation · Prise d\'effet : 15/01/2026').waitFor();
  const reader = main().locator('.procedure-reader');
  // The numbered heading and the control heading as pills; marks and the blinking light.
  assert.deepEqual(await reader.locator('.procedure-numbered-index').allInnerTexts(), ['1', 'A–C']);
  assert.equal(await reader.locator('.procedure-mark').innerText(), '①');
  assert.equal(await reader.getByRole('img', { name: 'feu clignotant' }).count(), 1);
  assert.match(await reader.locator('#block-warn .procedure-line span').first().evaluate((element) => getComputedStyle(element).fontFamily), /Corvantile Carlito/);
  // The merged header: one cell over two columns; the check-sheet rows link to the control heading.
  const header = reader.locator('#block-sheet tr').first().locator('th');
  assert.equal(await header.count(), 2);
  assert.equal(await header.nth(1).getAttribute('colspan'), '2');
  assert.equal(await reader.locator('#block-sheet tr[title="Aller au paragraphe"]').count(), 3);
  // The native image comes by its digest; the outline lists the headings.
  await eventually(() => reader.locator('#block-pic img').evaluate((image) => image.complete && image.naturalWidth), (width) => width === 360);
  assert.deepEqual(await main().getByRole('navigation', { name: 'Sommaire' }).getByRole('link').allInnerTexts(), ['1. Préparer le chantier', 'A à C – Contrôles des bornes']);
  await nothingCut(page);
  await shoot(page, 'procedures-reader');
});

test('a figure link previews its figure, the image opens enlarged, the source figure draws from the PDF', async () => {
  const reader = main().locator('.procedure-reader');
  const link = reader.getByRole('link', { name: 'Figure 2' });
  await link.hover();
  const preview = page.getByRole('tooltip');
  await preview.getByText('Figure 2 – Pince crocodile homologuée').waitFor();
  await eventually(() => preview.locator('img').evaluate((image) => image.complete && image.naturalWidth), (width) => width === 360);
  await page.screenshot({ path: join(screenshots, 'procedures-figure-preview.png'), animations: 'disabled' });
  await link.click();
  await eventually(() => reader.locator('#block-pic').getAttribute('class'), (classes) => classes.includes('is-highlighted'));
  await reader.locator('#block-pic').getByRole('button', { name: 'Agrandir l’image' }).click();
  const dialog = page.getByRole('dialog', { name: 'Image agrandie' });
  await dialog.getByRole('button', { name: '+' }).click();
  await dialog.getByText('125 %').waitFor();
  await shoot(page, 'procedures-image-dialog');
  // Escape closes it, once the dialog holds the focus.
  const closed = await eventually(async () => {
    await page.keyboard.press('Escape');
    return (await dialog.count()) === 0;
  });
  assert.equal(closed, true);
  // The references right loads the source by itself: the figure is cut from the PDF's first page.
  const figure = reader.locator('#block-zone');
  await figure.getByText('Source originale · page 1').waitFor({ timeout: waits.long });
  await eventually(() => figure.locator('canvas').evaluate((canvas) => canvas.width), (width) => width > 100);
  assert.deepEqual(await figure.locator('.procedure-annotation-list li').allInnerTexts(), ['Borne A', 'Résistance mesurée']);
  await figure.scrollIntoViewIfNeeded();
  await shoot(page, 'procedures-source-figure');
});

test('the source button shows the source PDF, and pinning keeps the procedure offline', async () => {
  const reader = main().locator('.procedure-reader');
  await reader.locator('#block-zone').getByRole('button', { name: 'PDF source · page 1' }).click();
  const viewer = main().getByRole('region', { name: 'PDF source' });
  await viewer.getByText(`Page 1 / ${pages()}`).waitFor({ timeout: waits.long });
  await eventually(() => viewer.locator('canvas').evaluate((canvas) => canvas.width), (width) => width > 300);
  await viewer.scrollIntoViewIfNeeded();
  await shoot(page, 'procedures-source-pdf');
  await main().getByRole('button', { name: 'Garder hors ligne' }).click();
  await main().getByText('Conservé hors ligne').waitFor();
  await main().getByRole('button', { name: 'Retirer l’épingle hors ligne' }).waitFor();
  await main().getByRole('button', { name: 'Catalogue' }).click();
  await row('INS-313').getByText('Épinglé hors ligne').waitFor();
  const memory = await page.evaluate(() => Object.entries(localStorage).filter(([key]) => key.startsWith('cvs.procedures.read.')));
  assert.equal(memory.length, 1);
  assert.deepEqual(JSON.parse(memory[0][1]), { 'proc-313': 'B' });
});

test('the palette finds a procedure by "ins 402" and a procedure link opens the other procedure', async () => {
  const field = page.getByRole('textbox', { name: 'Aller à un mode opératoire' });
  await actUntil(() => page.keyboard.press('Control+k'), field);
  await field.fill('ins 31');
  assert.deepEqual(await page.getByRole('listbox', { name: 'Modes opératoires' }).locator('strong').allInnerTexts(), ['INS-313', 'INS-317']);
  await shoot(page, 'procedures-palette');
  await field.fill('ins 402');
  await page.keyboard.press('Enter');
  await main().getByRole('heading', { name: 'Contrôles - Mesure d’isolement des câbles' }).waitFor({ timeout: waits.long });
  await main().getByRole('button', { name: 'Catalogue' }).click();
  await main().getByRole('button', { name: /^Vérifications techniques/ }).click();
  await row('INS-313').click();
  await main().locator('.procedure-reader').getByRole('link', { name: 'INS-402' }).click();
  await main().getByRole('heading', { name: 'Contrôles - Mesure d’isolement des câbles' }).waitFor({ timeout: waits.long });
});

test('the two trainers stand in place of their images and step through their tests and settings', async () => {
  // A tall window, so each screenshot holds a whole trainer.
  const tall = { width: viewport.width, height: 2600 };
  await page.setViewportSize(tall);
  const reader = main().locator('.procedure-reader');
  const joint = reader.getByRole('region', { name: 'Essai de joint brûlé' });
  const action = (trainer) => trainer.getByRole('heading', { level: 4 });
  await joint.waitFor();
  assert.equal(await reader.locator('#block-joint img, #block-rail img').count(), 0, 'no picture in place of a trainer');
  assert.equal(await reader.locator('#block-joint figcaption').last().innerText(), 'Figure 5 – Essai de joint brûlé');
  // The arrow keys move once the trainer holds the focus.
  await joint.focus();
  await eventually(() => joint.evaluate((element) => document.activeElement === element));
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await action(joint).filter({ hasText: 'Étape 3 / 7 · Occupation de zX' }).waitFor();
  await joint.getByRole('img', { name: 'Occupation de zX : relais zX Bas, relais zY Haut ou chute' }).waitFor();
  await joint.scrollIntoViewIfNeeded();
  await nothingCut(page);
  await shoot(joint, 'procedures-trainer-joint-voie-libre', tall);
  for (const [selector, count, steps] of [['Voie occupée', 5, 2], ['Simultané', 7, 2]]) {
    await joint.getByRole('button', { name: selector, exact: true }).click();
    await action(joint).filter({ hasText: `Étape 1 / ${count} · État initial` }).waitFor();
    for (let step = 0; step < steps; step += 1) await joint.getByRole('button', { name: 'Étape suivante' }).click();
    await action(joint).filter({ hasText: `Étape ${steps + 1} / ${count}` }).waitFor();
    await nothingCut(page);
    await shoot(joint, `procedures-trainer-joint-${selector === 'Simultané' ? 'simultane' : 'voie-occupee'}`, tall);
  }

  const rail = reader.getByRole('region', { name: 'Essai de rail cassé' });
  const choose = (name) => rail.getByRole('button', { name, exact: true }).click();
  const goTo = async (title, position) => {
    await rail.getByRole('list', { name: 'Étapes' }).getByRole('button', { name: title }).click();
    await action(rail).filter({ hasText: `Étape ${position} · ${title}` }).waitFor();
    await rail.scrollIntoViewIfNeeded();
    await nothingCut(page);
  };
  await rail.scrollIntoViewIfNeeded();
  await rail.getByText('Aucun relevé').waitFor();
  await goTo('Débranchement 2', '5 / 8');
  await rail.getByText('Écart entre les deux files : U1 4,3 %, U2 7,1 % — inférieur à 15 % ✓').waitFor();
  assert.equal(await rail.locator('.trainer-dot').count(), 3);
  await shoot(rail, 'procedures-trainer-rail-cit-cut2', tall);
  await choose('Essai non concluant');
  await action(rail).filter({ hasText: 'Étape 1 / 8 · Vérifications préalables' }).waitFor();
  await goTo('Débranchement 3', '6 / 8');
  await rail.getByText('Toujours excité').waitFor();
  assert.equal(await rail.locator('tbody tr').last().innerText().then((text) => text.replace(/\s+/g, ' ').trim()), 'Déb. 3 36 47,5 Haut Zone 1 ✗');
  await shoot(rail, 'procedures-trainer-rail-cit-cut3', tall);
  await goTo('Validation', '8 / 8');
  await rail.locator('.trainer-action.is-failure').getByText('Essai non valide', { exact: false }).first().waitFor();
  await shoot(rail, 'procedures-trainer-rail-cit-invalid', tall);
  await choose('1 500 V');
  await goTo('Pontage des liaisons isolées', '2 / 8');
  await rail.getByRole('img', { name: 'Où ponter ?' }).getByText('Ponter tous les ID et DPPo situés entre les deux LT encadrantes').waitFor();
  await shoot(rail, 'procedures-trainer-rail-bridging-1500', tall);
  await choose('Sans CIT (TV)');
  await goTo('Pontage des liaisons isolées', '2 / 5');
  await rail.getByText('Ne pas ponter l’ID CLS', { exact: false }).waitFor();
  await shoot(rail, 'procedures-trainer-rail-tv-bridging', tall);
  await choose('Voie non électrifiée');
  assert.equal(await rail.getByRole('group', { name: 'Électrification' }).count(), 0);
  await choose('Essai concluant');
  await goTo('Validation', '4 / 4');
  await rail.locator('.trainer-action.is-success').waitFor();
  await shoot(rail, 'procedures-trainer-rail-vne-valid', tall);
  await page.setViewportSize(viewport);
  assert.deepEqual(consoleErrors, []);
});

test('with every connection cut, the pinned procedure opens from its offline copy', async () => {
  await doubles.control({ op: 'rule', path: '/procedures/', times: 1000, cut: true });
  await openBound(page, `${origin}/`);
  await actUntil(() => navigate(page, 'Modes opératoires'), heading(page, 'Modes opératoires'));
  await main().getByText('Validité actuelle inconnue : copie locale uniquement.').waitFor();
  await row('INS-313').getByText('Épinglé hors ligne').waitFor({ timeout: waits.long });
  await row('INS-313').click();
  await main().getByRole('heading', { name: 'Vérifications techniques – Pose des crocodiles de shuntage' }).waitFor({ timeout: waits.long });
  await main().getByText('Conservé hors ligne').waitFor();
  await shoot(page, 'procedures-offline');
  assert.deepEqual(consoleErrors, []);
});
