// End-to-end run of the notebook export against the real native side:
//   node e2e/cahier_export.mjs PROGRAM
// starts PROGRAM --serve in local mode, creates a notebook through the
// wizard, draws a signature, gives it a reference document, two reserves and
// a preparation visa naming the signature through the command door, then, in headless Chromium at 1280×820, opens "Exporter":
// the scopes with their counts, the keyboard, and the three actions. The
// scripted save dialog answers the paths: the whole notebook's PDF (qpdf
// --check, pdfinfo, pdftotext), its workbook (unzip -t, python3-openpyxl,
// LibreOffice headless) and piece 5 alone; a path without ".pdf" is
// refused in the editor's banner. A market notebook with a client logo, a
// holder logo and three fiches is saved whole as PDF (pdfimages: the logos)
// and as a workbook (openpyxl: pictures at A2 and in the holders' cell, no
// footer; LibreOffice), one of its fiches is saved from its view, and the
// trash dialog keeps a PDF first. Screenshots go to test-output/cahier-export-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, notebookRecord, quickNavigation, screenshots, shoot, viewport } from './ui.mjs';
import { eventually, expectEventually, waits } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/cahier_export.mjs PROGRAM');

const admin = { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' };

let host, address, browser, page, dataDir, files, projectId;
const consoleErrors = [];
const wholePdf = () => join(files, 'Cahier VT Poste 77.pdf');
const workbook = () => join(files, 'Cahier VT Poste 77.xlsx');
const reservesPdf = () => join(files, 'réserves.pdf');
const wrongPath = () => join(files, 'réserves.txt');
const marketPdf = () => join(files, 'marché.pdf');
const marketWorkbook = () => join(files, 'marché.xlsx');
const fichePdf = () => join(files, 'fiche 1.pdf');
const ficheWorkbook = () => join(files, 'fiche 2.xlsx');
const keptPdf = () => join(files, 'avant corbeille.pdf');
const python = '/usr/bin/python3';

const LOGOS = `
import sys
from PIL import Image, ImageDraw
for name, colour in (("client", (29, 53, 87)), ("titulaire", (200, 80, 40))):
    logo = Image.new("RGB", (240, 90), colour)
    ImageDraw.Draw(logo).rectangle((10, 10, 230, 80), outline="white", width=4)
    logo.save(f"{sys.argv[1]}/{name}.png")
`;

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-export-files-');
  const dialogScript = join(files, 'answers.jsonl');
  const answers = [wholePdf(), workbook(), reservesPdf(), wrongPath(), marketPdf(), marketWorkbook(), fichePdf(), ficheWorkbook(), keptPdf()];
  writeFileSync(dialogScript, answers.map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  execFileSync(python, ['-c', LOGOS, files]);
  dataDir = scratch('corvantile-e2e-export-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const exportDialog = () => page.getByRole('dialog', { name: 'Exporter le cahier VT' });
const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });

async function waitForFile(path) {
  await eventually(() => existsSync(path));
  assert.ok(existsSync(path), `${path} was written`);
}

test('a notebook created through the wizard gets a reference and two reserves', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const [companyOk, company] = await call(page, 'save_company', { id: null, revision: null, name: 'Signaux du Nord', logoHash: null });
  assert.equal(companyOk, true, JSON.stringify(company));
  const details = { client: 'SNCF Réseau', line: 'Ligne 272000', location: 'Lille', post: 'PRCI 77', manager: 'Jean Dupont', country: 'FR' };
  const [ok, id] = await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-07', companyId: company.id, status: 'active', details },
  });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;

  await (await quickNavigation(page)).fill('cahiers');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  await main().getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click();
  await main().getByRole('button', { name: 'Créer le premier cahier' }).click();
  await page.getByRole('dialog', { name: 'Nouveau cahier' }).getByRole('button', { name: /Cahier de VT/ }).click();
  const wizard = main().getByRole('region', { name: 'Création du cahier' });
  await wizard.getByLabel('Nom du cahier dans le chantier *').fill('Poste 77');
  await wizard.getByLabel('Cahier de VT n° *').fill('VT-77-012');
  await wizard.getByRole('button', { name: 'Suivant' }).click();
  await wizard.getByRole('button', { name: 'Suivant' }).click();
  await wizard.getByRole('button', { name: 'Créer le cahier' }).click();
  await heading(main(), 'Cahier VT Poste 77').waitFor();
  await main().locator('.cvt-save-status').filter({ hasText: 'Enregistré' }).waitFor();

  // A signature drawn in its dialog; the preparation visa names it below.
  await main().getByRole('button', { name: 'Ajouter ma signature' }).click();
  const signature = page.getByRole('dialog', { name: 'Ma signature · visa EMA' });
  const box = await signature.getByRole('img', { name: 'Zone de signature : signez ici' }).boundingBox();
  await page.mouse.move(box.x + 60, box.y + 90);
  await page.mouse.down();
  for (const [x, y] of [[110, 50], [160, 110], [220, 45], [290, 100]]) await page.mouse.move(box.x + x, box.y + y, { steps: 6 });
  await page.mouse.up();
  await signature.getByRole('button', { name: 'Enregistrer' }).click();
  await main().getByRole('button', { name: 'Modifier ma signature' }).waitFor();
  await main().locator('.cvt-save-status').filter({ hasText: /^Enregistré$/ }).waitFor();

  const [listed, listing] = await call(page, 'cahier_vt_list', { projectId });
  assert.equal(listed, true, JSON.stringify(listing));
  const answer = listing.items[0];
  const cahier = structuredClone(answer.cahier);
  cahier.references = [{ id: 'ref1', document: 'IN 2964 – Vérifications techniques', editionDate: '2021-03-12', index: 'B', rectificatif: 'R2 du 04/05/2023' }];
  cahier.reserves = [
    { id: 'res1', number: 1, identification: 'Carré 203 : câble de terre abîmé', observations: 'Reprise avant MES', blocking: true, lift: null, photos: [] },
    { id: 'res2', number: 2, identification: 'Repère du signal S 210 manquant', observations: '', blocking: false, lift: null, photos: [] },
  ];
  cahier.header.preparation = { ...cahier.header.preparation, date: '2026-12-18', visa: 'EMA' };
  const [saved, result] = await call(page, 'cahier_vt_save', { id: answer.id, expectedRevision: answer.revision, cahier, seenActs: null });
  assert.equal(saved, true, JSON.stringify(result));
  await main().getByRole('button', { name: 'Cahiers du chantier' }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).click();
  await heading(main(), 'Cahier VT Poste 77').waitFor();
  await main().getByRole('button', { name: 'Exporter' }).waitFor();
});

test('the export dialog offers the whole notebook and each piece with its counts', async () => {
  await main().getByRole('button', { name: 'Exporter' }).click();
  const dialog = exportDialog();
  await dialog.waitFor();
  await dialog.getByText('PDF A4 au format IG93223 · créé sur ce poste, même hors ligne').waitFor();
  const choices = dialog.getByRole('radiogroup', { name: 'Contenu du PDF' });
  await expectEventually(() => choices.getByRole('radio').count(), 8);
  const whole = choices.getByRole('radio', { name: /Cahier complet/ });
  await whole.getByText('0 fiche · 2 réserves').waitFor();
  await whole.getByText('· 2 ouvertes').waitFor();
  await expectEventually(() => choices.getByRole('radio', { name: /Pièce 2/ }).getByText('23').count(), 1, 'the aide-mémoire count');
  await dialog.getByText('Cahier complet · 0 fiche · 2 réserves', { exact: true }).waitFor();
  await shoot(page, 'cahier-export-dialog');
  await choices.getByRole('radio', { name: /Cahier complet/ }).focus();
  await page.keyboard.press('ArrowUp');
  const checked = (name) => choices.getByRole('radio', { name }).getAttribute('aria-checked');
  await expectEventually(() => checked(/^F ?Fiches/), 'true', 'Up from the whole notebook wraps to the fiches');
  await dialog.getByText('Fiches · 0 fiche', { exact: true }).waitFor();
  await page.keyboard.press('ArrowDown');
  await expectEventually(() => checked(/Cahier complet/), 'true');
});

test('the whole notebook saved as PDF opens in qpdf, pdfinfo and pdftotext', async () => {
  await exportDialog().getByRole('button', { name: 'Enregistrer le PDF' }).click();
  await exportDialog().waitFor({ state: 'detached' });
  await waitForFile(wholePdf());
  execFileSync('qpdf', ['--check', wholePdf()]);
  const info = execFileSync('pdfinfo', [wholePdf()], { encoding: 'utf8' });
  assert.match(info, /Page size:\s+595\.28 x 841\.89 pts \(A4\)/);
  const pages = Number(/Pages:\s+(\d+)/.exec(info)[1]);
  assert.ok(pages >= 6, `cover and five pieces, ${pages} pages`);
  assert.match(info, /Title:\s+Cahier de VT VT-77-012-0/);
  const text = pdfText(wholePdf());
  for (const expected of [
    'CAHIER DE VT',
    'Pièce 2 : Liste des documents aide-mémoire',
    'DOCUMENTS DE RÉFÉRENCE',
    'IN 2964 – Vérifications techniques',
    'LISTE DES RÉSERVES ET ÉCARTS',
    'Carré 203 : câble de terre abîmé',
    'Non bloquant',
    'Conformément à l’IG93223 du 22/02/2022 version N°01',
    `Page ${pages} / ${pages}`,
  ])
    assert.ok(text.includes(expected), `the PDF reads "${expected}"`);
  const images = execFileSync('pdfimages', ['-list', '-f', '1', '-l', '1', wholePdf()], { encoding: 'utf8' }).trim().split('\n').slice(2);
  assert.equal(images.length >= 1, true, 'the preparation visa is drawn as its signature on the cover page');
  assert.ok(!/Visa : EMA/.test(text.split('\f')[0]), 'a visa that names a signature prints no text');
  await shoot(page, 'cahier-export-saved');
});

test('the workbook saved through "Excel" reads in openpyxl and LibreOffice', async () => {
  await main().getByRole('button', { name: 'Exporter' }).click();
  await exportDialog().getByRole('button', { name: 'Excel' }).click();
  await exportDialog().waitFor({ state: 'detached' });
  await waitForFile(workbook());
  execFileSync('unzip', ['-tq', workbook()]);
  const read = JSON.parse(
    execFileSync(
      '/usr/bin/python3',
      [
        '-c',
        `import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
reserves = book["Pièce 5 - Réserves"]
print(json.dumps({"names": book.sheetnames, "title": book.properties.title, "merged": [str(r) for r in reserves.merged_cells.ranges],
  "a1": book["Pièce 1 - Références"]["A1"].value, "row": [c.value for c in reserves[7]], "fill": reserves["A5"].fill.fgColor.rgb,
  "footer": reserves.oddFooter.left.text, "frozen": reserves.freeze_panes}))`,
        workbook(),
      ],
      { encoding: 'utf8' },
    ),
  );
  assert.deepEqual(read.names, ['Page de garde', 'Pièce 1 - Références', 'Pièce 2 - Aide-mémoire', 'Pièce 3 - Génériques', 'Pièce 4 - Répertoire', 'Pièce 5 - Réserves']);
  assert.equal(read.title, 'Cahier de VT VT-77-012-0');
  assert.equal(read.a1, 'Signaux du Nord');
  assert.ok(read.merged.includes('A1:A3') && read.merged.includes('D5:H5'), JSON.stringify(read.merged));
  assert.equal(read.row[0], 1);
  assert.match(read.row[1], /^Carré 203 : câble de terre abîmé\nBloquant$/);
  assert.equal(read.fill, 'FFECF2F5');
  assert.equal(read.footer, 'Conformément à l’IG93223 du 22/02/2022 version N°01');
  assert.equal(read.frozen, 'A7');
  const converted = join(files, 'converted');
  mkdirSync(converted, { recursive: true });
  execFileSync('soffice', [`-env:UserInstallation=file://${converted}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', converted, workbook()], { stdio: 'ignore', timeout: waits.tool });
  const printed = pdfText(join(converted, 'Cahier VT Poste 77.pdf'));
  for (const expected of ['CAHIER DE VT', 'LISTE DES RÉSERVES ET ÉCARTS', 'Repère du signal']) assert.ok(printed.includes(expected), `LibreOffice prints "${expected}"`);
});

test('piece 5 alone is saved, and a path without ".pdf" is refused in the banner', async () => {
  await main().getByRole('button', { name: 'Exporter' }).click();
  await exportDialog().getByRole('radio', { name: /Pièce 5/ }).click();
  await exportDialog().getByText('Pièce 5 · 2 réserves', { exact: true }).waitFor();
  await shoot(page, 'cahier-export-piece');
  await exportDialog().getByRole('button', { name: 'Enregistrer le PDF' }).click();
  await exportDialog().waitFor({ state: 'detached' });
  await waitForFile(reservesPdf());
  execFileSync('qpdf', ['--check', reservesPdf()]);
  const text = pdfText(reservesPdf());
  assert.ok(text.includes('LISTE DES RÉSERVES ET ÉCARTS') && !text.includes('SOMMAIRE'), 'only piece 5');
  assert.ok(text.includes('Page 1 / 1'));

  await main().getByRole('button', { name: 'Exporter' }).click();
  await exportDialog().getByRole('button', { name: 'Enregistrer le PDF' }).click();
  await main().getByRole('alert').filter({ hasText: 'Le fichier doit se terminer par .pdf.' }).waitFor();
  await shoot(page, 'cahier-export-refused');
  assert.deepEqual(
    readdirSync(files).filter((name) => !['answers.jsonl', 'converted', 'client.png', 'titulaire.png'].includes(name)).sort(),
    ['Cahier VT Poste 77.pdf', 'Cahier VT Poste 77.xlsx', 'réserves.pdf'],
    'no temporary file is left',
  );
  assert.deepEqual(consoleErrors, []);
});

const operations = (prefix, labels) => labels.map((label, k) => ({ id: `${prefix}${k + 1}`, label, value: k === 1, applicable: true, tolerance: '', added: false }));
const fiche = (id, kind, template, templateTitle, identification, extra) => ({
  id, kind, template, templateTitle, identification, genericId: null, sections: [], records: {}, installations: [], material: [], materialKind: '', observations: '',
  controlsCompany: false, controlsMoe: false, plannedDate: '', doneDate: '', ...extra,
});

test('a market notebook saved whole as PDF and workbook carries its frame and its logos', async () => {
  const logo = async (name) => {
    const [ok, hash] = await call(page, 'import_company_logo', { path: join(files, `${name}.png`) });
    assert.equal(ok, true, JSON.stringify(hash));
    return hash;
  };
  const cahier = { ...notebookRecord('Poste de Kénitra', 'VT-88-003'), template: 'marche' };
  Object.assign(cahier.header, {
    location: 'Kénitra',
    client: { companyId: null, name: 'ONCF', logoHash: await logo('client') },
    holders: [{ companyId: null, name: 'Signalis', logoHash: await logo('titulaire') }, { companyId: null, name: 'Voies SA', logoHash: null }],
    market: 'M-2024/18',
    zone: 'campagne',
    phase: '2.2',
  });
  const generic = fiche('g1', 'generic', 31, 'Signal lumineux', '', { sections: [{ title: 'Feux', operations: operations('g', ['Allumage', 'Intensité', 'Cocarde']) }] });
  cahier.generics = [generic];
  cahier.fiches = [
    fiche('f1', 'unit', 12, 'Aiguille', 'Aig 101', {
      centre: 'Nord',
      sections: [{ title: 'Manœuvre', operations: operations('u', ['Contrôle du verrou', 'Effort de manœuvre']) }],
      records: { u1: { value: 'C', name: 'K. Idrissi', date: '2026-04-20', visa: 'KI' }, u2: { value: 'R1', name: 'K. Idrissi', date: '2026-04-20', visa: 'KI', measure: '410.5' } },
    }),
    fiche('f2', 'group', 100, 'Regroupement', 'Signaux du poste', {
      centre: 'Nord',
      genericId: 'g1',
      installations: [1, 2, 3].map((k) => ({ id: `i${k}`, label: `S ${200 + k}`, cells: { g1: 'C', g2: 'C' }, name: 'K. Idrissi', date: '2026-04-21', visa: 'KI' })),
    }),
    fiche('f3', 'releve', 39, 'Relevé', 'Relais du poste', { centre: 'Sud', material: [{ id: 'mat1', designation: 'Relais Q', symbol: '12345678', maker: 'ABCD', seriesLetter: 'AZE', seriesNumber: '12345', manufactured: '2019-01-01', functionDate: '', function: 'KAG', line: '', pk: '', repere: '' }] }),
  ];
  cahier.reserves = [{ id: 'm1', number: 1, identification: 'Effort trop élevé', observations: '', blocking: true, lift: null, photos: [] }];
  // A new notebook starts without reserves: they and the pointing that cites one come with a save.
  const reserves = cahier.reserves;
  const records = cahier.fiches[0].records;
  const [created, answer] = await call(page, 'cahier_vt_create', { projectId, cahier: { ...cahier, reserves: [], fiches: [{ ...cahier.fiches[0], records: {} }, ...cahier.fiches.slice(1)] } });
  assert.equal(created, true, JSON.stringify(answer));
  const stored = structuredClone(answer.cahier);
  stored.reserves = reserves;
  // Pointings saved on this workstation are signed by its account, the notebook's creator here.
  stored.fiches[0].records = Object.fromEntries(Object.entries(records).map(([key, record]) => [key, { ...record, signedBy: stored.creator, signedName: 'Élodie Martin', signedAt: '2026-04-20T08:00:00Z' }]));
  const [saved, result] = await call(page, 'cahier_vt_save', { id: answer.id, expectedRevision: answer.revision, cahier: stored, seenActs: null });
  assert.equal(saved, true, JSON.stringify(result));

  await main().getByRole('button', { name: 'Cahiers du chantier' }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste de Kénitra' }).click();
  await heading(main(), 'Cahier VT Poste de Kénitra').waitFor();
  await main().getByRole('button', { name: 'Exporter' }).click();
  const choices = exportDialog().getByRole('radiogroup', { name: 'Contenu du PDF' });
  await expectEventually(() => choices.getByRole('radio').count(), 6, 'the whole notebook, the cover, three pieces and the fiches');
  await choices.getByRole('radio', { name: /Cahier complet/ }).getByText('3 fiches · 1 réserve').waitFor();
  await shoot(page, 'cahier-export-market-dialog');
  await exportDialog().getByRole('button', { name: 'Enregistrer le PDF' }).click();
  await exportDialog().waitFor({ state: 'detached' });
  await waitForFile(marketPdf());
  execFileSync('qpdf', ['--check', marketPdf()]);
  const info = execFileSync('pdfinfo', [marketPdf()], { encoding: 'utf8' });
  assert.match(info, /Title:\s+Cahier de VT VT-88-003-0/);
  const pages = Number(/Pages:\s+(\d+)/.exec(info)[1]);
  assert.equal(pages, 7, 'cover, three pieces and three fiches');
  const sizes = execFileSync('pdfinfo', ['-f', '1', '-l', String(pages), marketPdf()], { encoding: 'utf8' });
  assert.match(sizes, /Page\s+6 size:\s+841\.89 x 595\.28 pts/, 'the group fiche is landscape');
  const text = pdfText(marketPdf());
  for (const expected of [
    'CAHIER DE VÉRIFICATIONS TECHNIQUES',
    'Campagne · phase 2.2 (sous tension)',
    'Répertoire des fiches de VT',
    'RÉPERTOIRE DES FICHES VT',
    'CENTRE : Nord',
    'CENTRE : Sud',
    'VT12 Aiguille - Aig 101',
    'RÉSERVES ASSOCIÉES',
    'APPROBATION RESPONSABLE DOCUMENTAIRE',
    'Fiche : VT31bis (Fiche de référence : 31)',
    'A saisir par l\'agent chargé du relevé',
    `Page ${pages} / ${pages}`,
  ])
    assert.ok(text.includes(expected), `the market PDF reads "${expected}"`);
  assert.ok(!text.includes('Conformément'), 'no footer text');
  assert.match(text, /Effort de manœuvre\s+Valeur : 410,5/);
  assert.match(text, /1\s+2\s+R1\s+Aig 101\s+K\. Idrissi\s+20\/04\/2026/, 'reserve 1 raised in operation 2 of fiche 1');
  const images = execFileSync('pdfimages', ['-list', '-f', '1', '-l', '1', marketPdf()], { encoding: 'utf8' }).trim().split('\n').slice(2);
  assert.equal(images.length, 2, 'the client logo and the one holder logo that loads');

  await main().getByRole('button', { name: 'Exporter' }).click();
  await exportDialog().getByRole('button', { name: 'Excel' }).click();
  await exportDialog().waitFor({ state: 'detached' });
  await waitForFile(marketWorkbook());
  execFileSync('unzip', ['-tq', marketWorkbook()]);
  const read = JSON.parse(
    execFileSync(
      python,
      [
        '-c',
        `import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
def pictures(sheet): return sorted([i.anchor._from.col, i.anchor._from.row] for i in sheet._images)
reserves = book["Pièce 3 - Réserves"]
print(json.dumps({"names": book.sheetnames, "title": book.properties.title, "pictures": [pictures(s) for s in book.worksheets],
  "footers": [s.oddFooter.left.text for s in book.worksheets], "row": [c.value for c in reserves[12]], "merged": [str(r) for r in reserves.merged_cells.ranges],
  "frozen": reserves.freeze_panes, "b2": book["Pièce 2 - Répertoire"]["B2"].value, "group": book["2 Signaux du poste"].page_setup.orientation}))`,
        marketWorkbook(),
      ],
      { encoding: 'utf8' },
    ),
  );
  assert.deepEqual(read.names, ['Page de garde', 'Pièce 1 - Références', 'Pièce 2 - Répertoire', 'Pièce 3 - Réserves', '1 Aig 101', '2 Signaux du poste', '3 Relais du poste']);
  assert.equal(read.title, 'Cahier de VT VT-88-003-0');
  // The client logo at A2; the holder logo in the bottom row's column A (row 4 on the cover, 8 under a piece's six rows).
  assert.deepEqual(read.pictures[0], [[0, 1], [0, 3]]);
  assert.deepEqual(read.pictures[3], [[0, 1], [0, 7]]);
  assert.deepEqual(read.footers, read.names.map(() => null), 'no page footer');
  assert.deepEqual(read.row, [1, 2, 'R1', 'Aig 101', 'K. Idrissi', '20/04/2026', null, null]);
  assert.ok(read.merged.includes('A2:A7') && read.merged.includes('E10:F10'), JSON.stringify(read.merged));
  assert.equal(read.frozen, 'A12');
  assert.equal(read.b2, 'PIÈCE 2');
  assert.equal(read.group, 'landscape');
  const converted = join(files, 'converted');
  execFileSync('soffice', [`-env:UserInstallation=file://${converted}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', converted, marketWorkbook()], { stdio: 'ignore', timeout: waits.tool });
  const printed = pdfText(join(converted, 'marché.pdf'));
  for (const expected of ['DOMAINE SIGNALISATION', 'RÉSERVES ASSOCIÉES', 'CENTRE : Sud', 'Relevé du matériel de signalisation']) assert.ok(printed.includes(expected), `LibreOffice prints "${expected}"`);
});

test('one fiche is saved from its view as PDF and as a workbook', async () => {
  await main().getByRole('button', { name: /Répertoire des fiches/ }).click();
  const exports = (position) => main().getByRole('group', { name: `Exporter la fiche ${position}` });
  await exports(1).waitFor();
  await shoot(page, 'cahier-export-fiche');
  await exports(1).getByRole('button', { name: 'PDF' }).click();
  await waitForFile(fichePdf());
  execFileSync('qpdf', ['--check', fichePdf()]);
  const text = pdfText(fichePdf());
  assert.ok(text.includes('Fiche de VT N° : 1') && text.includes('Page 1 / 1') && !text.includes('SOMMAIRE'), 'the first fiche alone');
  await main().getByRole('button', { name: /Signaux du poste/ }).click();
  await exports(2).getByRole('button', { name: 'Excel' }).click();
  await waitForFile(ficheWorkbook());
  const names = execFileSync(python, ['-c', 'import sys, openpyxl; print(openpyxl.load_workbook(sys.argv[1]).sheetnames)', ficheWorkbook()], { encoding: 'utf8' }).trim();
  assert.equal(names, "['2 Signaux du poste']");
  assert.equal(await exports(2).getByRole('alert').count(), 0);
});

test('the trash dialog keeps a PDF of the whole notebook before anything is put away', async () => {
  await main().getByRole('button', { name: 'Autres actions' }).click();
  await page.getByRole('menuitem', { name: /Mettre à la corbeille/ }).click();
  const trash = page.getByRole('dialog', { name: 'Mettre ce cahier VT à la corbeille ?' });
  await trash.waitFor();
  const keep = trash.getByRole('region', { name: 'Conserver une trace' });
  await keep.getByText('Avant de le supprimer, enregistrez le cahier complet : page de garde, pièces et fiches pointées.').waitFor();
  await shoot(page, 'cahier-export-trash');
  await keep.getByRole('button', { name: 'PDF' }).click();
  await waitForFile(keptPdf());
  await keep.getByRole('button', { name: 'PDF' }).waitFor();
  execFileSync('qpdf', ['--check', keptPdf()]);
  assert.equal(Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [keptPdf()], { encoding: 'utf8' }))[1]), 7);
  await trash.getByRole('button', { name: 'Annuler' }).click();
  await trash.waitFor({ state: 'detached' });
  await heading(main(), 'Cahier VT Poste de Kénitra').waitFor();
  assert.deepEqual(consoleErrors, []);
});
