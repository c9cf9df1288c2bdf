// End-to-end run of the maintenance sheet screens against the real native side:
//   node e2e/maintenance.mjs PROGRAM PYTHON3
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: opens "Fiches de maintenance" from the
// project page, creates a BSP sheet on the project's poste through the
// new-sheet dialog, types an out-of-limits reading (shown red), saves, sets
// the footer of the BSP sheets, saves the PDF (pdfinfo, pdftotext, qpdf) and
// the workbook (PYTHON3 with openpyxl) through the scripted dialog, prints
// (the print request holds a PDF), deletes the sheet through its dialog and
// two more sheets through the selection; then, from a VT notebook's fiche of
// phase-jump loops, creates the loop's maintenance sheet through the FDM
// button, comes back to the fiche, opens the sheet again by its FDM button,
// and opens the material survey and the named fiche from their controls.
// Screenshots go to test-output/maintenance-*.png, the PDF and workbook beside them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, managementSheet, navigate, notebookRecord, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, expectEventually, expectValue, waits } from './waits.mjs';

const [program, python3] = process.argv.slice(2);
if (!program || !python3) throw new Error('usage: node e2e/maintenance.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

// The typed values of every worksheet of a workbook, one text per cell.
const READ_WORKBOOK = String.raw`
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], data_only=True)
print(json.dumps({ws.title: [str(c.value) for row in ws.iter_rows() for c in row if c.value is not None] for ws in book.worksheets}))
`;

let host, address, browser, page, files, stateDir;
const consoleErrors = [];
const printBodies = [];
const pdfPath = () => join(files, 'BSP NF1302.pdf');
const workbookPath = () => join(files, 'BSP NF1302.xlsx');

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-maintenance-files-');
  stateDir = scratch('corvantile-e2e-maintenance-state-');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [pdfPath(), workbookPath()].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  const dataDir = scratch('corvantile-e2e-maintenance-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, {
    env: { CORVANTILE_DIALOG_SCRIPT: dialogScript, XDG_STATE_HOME: stateDir },
    viewport,
    errors: consoleErrors,
  }));
  page.on('request', (request) => {
    if (request.url().includes('/__invoke/print_ite')) printBodies.push(request.postDataBuffer());
  });
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const answer = async (command, args) => {
  const [ok, value] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(value)}`);
  return value;
};
const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
const editor = () => page.locator('.maintenance-editor');
// The editor is taller than the window: a still of its top, then one from each of these parts.
const EDITOR_PARTS = [
  ['calculs', '.calc-panel'],
  ['limits', '.mt-notes'],
  ['reading', '.mt-reading'],
  ['outside', 'input.is-outside', 240],
];
// The live preview has drawn the sheet as it stands.
const previewDrawn = () => editor().locator('.live-sheet-state').filter({ hasText: /^À jour · / }).waitFor({ timeout: waits.long });
// After a change: the preview's next drawing, if one starts, has ended.
async function previewSettled() {
  await editor().locator('.live-sheet-rendering').waitFor({ timeout: 1_500 }).catch(() => undefined);
  await previewDrawn();
}
async function scrollTo(locator, above = 12) {
  await locator.evaluate((element, above) => {
    const scroller = element.closest('main');
    scroller.scrollTo(0, element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop - above);
  }, above);
}
async function shootEditor(name) {
  await previewSettled();
  await main().evaluate((element) => element.scrollTo(0, 0));
  await shoot(page, `${name}-top`);
  for (const [part, selector, above = 12] of EDITOR_PARTS) {
    const shown = editor().locator(selector).first();
    if (!(await shown.count())) continue;
    await scrollTo(shown, above);
    await previewDrawn();
    await shoot(page, `${name}-${part}`);
  }
  await main().evaluate((element) => element.scrollTo(0, 0));
}

let projectId, posteId;

test('the project page shows the maintenance tile and opens the empty list', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  projectId = await answer('save_project', { input: { id: null, revision: null, name: 'Poste de Massy', number: 'CH-2026-12', companyId: null, status: 'active', details: {} } });
  posteId = await answer('save_project_record', {
    input: { id: null, projectId, kind: 'installation', parentId: null, equipmentId: null, revision: null, fields: { name: 'PRS Massy', pk: '17+920', line: '750000', lineName: 'Paris à Bordeaux' } },
  });
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Poste de Massy' }).getByRole('button', { name: 'Ouvrir' }).click();
  const tile = main().getByRole('button', { name: 'Fiches de maintenance : 0 fiche' });
  await tile.waitFor();
  await tile.getByText('0 fiche · 0 poste').waitFor();
  await shoot(page, 'maintenance-folder-grid');
  await tile.click();
  await heading(page, 'Fiches de maintenance').waitFor();
  await main().getByText('CH-2026-12 · 0 fiche').waitFor();
  await main().getByText(/^Aucune fiche de campagne pour ce poste : BSP/).waitFor();
  await shoot(page, 'maintenance-list-empty');
});

test('a BSP sheet is created, gets an out-of-limits reading shown red, and is saved', async () => {
  await main().getByRole('button', { name: 'Nouvelle fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByText('PRS Massy · choisissez le type de fiche').waitFor();
  await dialog.getByLabel('Rechercher un type de fiche').fill('zzz');
  await dialog.getByText('Aucun type de fiche ne correspond à « zzz ».').waitFor();
  await dialog.getByLabel('Rechercher un type de fiche').fill('bsp');
  await dialog.getByRole('radio', { name: /Boucles à sauts de phase/ }).check();
  await dialog.getByText('BSP, voie et PK se renseignent dans la fiche après sa création.').waitFor();
  await shoot(page, 'maintenance-new-sheet');
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();

  await editor().getByText('Nouvelle fiche', { exact: true }).waitFor();
  assert.equal(await editor().getByLabel('Ligne de').inputValue(), 'Paris');
  assert.equal(await editor().getByLabel('à', { exact: true }).inputValue(), 'Bordeaux');
  assert.equal(await editor().getByLabel('PK PRCI/SEI/CAI').inputValue(), '17+920', 'the poste PK fills the PRCI PK');
  const save = editor().getByRole('button', { name: 'Enregistrer', exact: true });
  assert.equal(await save.isDisabled(), true, 'no save without a mark');
  await editor().getByLabel('BSP', { exact: true }).fill('NF1302');
  await editor().getByLabel('Voie').fill('1');
  await editor().getByLabel('PK', { exact: true }).fill('18+100 km');
  assert.equal(await editor().getByLabel('PK', { exact: true }).inputValue(), '18+100');
  await editor().getByRole('button', { name: 'Nouveau relevé' }).click();
  await editor().getByLabel('Nom et grade de l’agent').fill('J. Martin, technicien');
  const ua = editor().getByLabel(/^Message 1 : A · SG · UA= \(V\)/);
  await ua.fill('55 V');
  assert.equal(await ua.inputValue(), '55 ', 'a reading number keeps digits and spaces only');
  assert.equal(await ua.getAttribute('aria-invalid'), 'true');
  assert.match(await ua.getAttribute('title'), /^Hors limites \(/);
  await editor().getByLabel(/^Message 1 : B · SG · UB~ \(V\)/).fill('80');
  assert.equal(await editor().getByLabel(/^Message 1 : B · SG · UB~ \(V\)/).getAttribute('aria-invalid'), null);
  await editor().getByText('1 valeur hors limites dans les relevés (en rouge).').waitFor();
  await editor().getByLabel('Message commandé 1').selectOption({ label: '＋ Ajouter un message…' });
  await editor().getByLabel('Nom du message').fill('ecsv1-veille');
  await editor().getByRole('button', { name: 'Ajouter', exact: true }).click();
  assert.equal(await editor().getByLabel('Nom du message').getAttribute('title'), 'Ce message existe déjà dans la liste');
  await editor().getByLabel('Nom du message').fill('Message ligne nouvelle');
  await editor().getByLabel('N°', { exact: true }).fill('91');
  await editor().getByRole('button', { name: 'Ajouter', exact: true }).click();
  await editor().locator('.mt-added-messages').getByText('Message ligne nouvelle · n° 91').waitFor();
  assert.equal(await editor().getByLabel('Message commandé 1').inputValue(), 'Message ligne nouvelle');
  assert.equal(await editor().getByRole('button', { name: 'PDF', exact: true }).isDisabled(), true, 'no export while dirty');
  await editor().locator('.live-sheet img').first().waitFor({ timeout: waits.long });
  await shootEditor('maintenance-editor-new');
  await editor().locator('.mt-field .logo-chip').click();
  const sheetLogo = page.getByRole('dialog', { name: 'Logo de cette fiche' });
  await sheetLogo.getByText('Aperçu · Logo du chantier (aucun)').waitFor();
  await shoot(page, 'maintenance-sheet-logo');
  await sheetLogo.getByRole('button', { name: 'Fermer' }).click();

  await save.click();
  await editor().getByText('Fiche « BSP NF1302 » enregistrée.').waitFor();
  const listing = await answer('maintenance_list', { projectId });
  assert.equal(listing.items.length, 1);
  assert.equal(listing.items[0].sheet.repere, 'NF1302');
  assert.equal(listing.items[0].sheet.posteId, posteId);
  assert.equal(listing.items[0].sheet.releves[0].values.sgUAc, '55 ');
  assert.equal(listing.items[0].sheet.identification.msgAjouts, '[["Message ligne nouvelle","91"]]');
  assert.equal(await page.evaluate(() => localStorage.getItem('corvantile.maintenance.agent')), 'J. Martin, technicien');
  await shootEditor('maintenance-editor-saved');
  // The readings from their first column: the message rows under the three heading rows.
  const readings = editor().locator('.mt-bsp-readings');
  await readings.evaluate((table) => table.closest('.table-scroll').scrollTo(0, 0));
  await scrollTo(readings, 120);
  await shoot(page, 'maintenance-editor-bsp-readings');
});

test('leaving the changed sheet by the side navigation asks first: staying keeps « Voie », quitting drops the change', async () => {
  await editor().getByLabel('Voie').fill('2');
  await navigate(page, 'Tableau de bord');
  const leave = page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
  await leave.getByText('Les modifications de cette fiche seront perdues.').waitFor();
  await shoot(page, 'maintenance-leave-navigation');
  await leave.getByRole('button', { name: 'Continuer la saisie' }).click();
  assert.equal(await editor().getByLabel('Voie').inputValue(), '2');
  await navigate(page, 'Chantiers');
  await leave.getByRole('button', { name: 'Quitter', exact: true }).click();
  await heading(page, 'Chantiers').waitFor();
  assert.equal((await answer('maintenance_list', { projectId })).items[0].sheet.voie, '1');
  // Back on the stored sheet, as the next steps take it.
  await main().getByRole('article', { name: 'Poste de Massy' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: /^Fiches de maintenance : 1 fiche/ }).click();
  await main().getByRole('button', { name: /^NF1302/ }).click();
  assert.equal(await editor().getByLabel('Voie').inputValue(), '1');
});

test('a mark taken on the poste is refused before saving', async () => {
  await editor().getByRole('button', { name: 'Fiches de maintenance' }).click();
  await main().getByRole('button', { name: 'Nouvelle fiche Boucles à sauts de phase (BSP)' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await editor().getByLabel('BSP', { exact: true }).fill('nf1302 ');
  await editor().getByText('La fiche « nf1302 » existe déjà pour ce type sur ce poste.').waitFor();
  assert.equal(await editor().getByRole('button', { name: 'Enregistrer', exact: true }).isDisabled(), true);
  await editor().getByRole('button', { name: 'Fiches de maintenance' }).click();
  const leave = page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
  await leave.getByText('La fiche n’a pas encore été enregistrée : elle sera perdue.').waitFor();
  await shoot(page, 'maintenance-leave');
  await leave.getByRole('button', { name: 'Quitter', exact: true }).click();
  await main().getByText('CH-2026-12 · 1 fiche').waitFor();
});

const legend = (name) => editor().locator('fieldset').filter({ has: page.locator('legend', { hasText: new RegExp(`^${name}$`) }) });

// The UM 71 CB appliance table, by side; a maker typed from the suggestions.
async function appliances() {
  const table = legend('Éléments constitutifs du CdV');
  await table.getByText('Côté réception').waitFor();
  await table.getByLabel('Émetteur : constructeur').fill('CSEE');
  await previewSettled();
  await scrollTo(table);
  await shoot(page, 'maintenance-editor-um71cb-appliances');
}

// The DVL checklist of a new reading, as its three pages.
async function dvlPages() {
  await editor().getByRole('button', { name: 'Nouveau relevé' }).click();
  for (const title of ['page 1 / 3', 'page 2 / 3', 'page 3 / 3']) await editor().getByRole('region', { name: title }).waitFor();
  await previewDrawn();
  await scrollTo(editor().getByRole('region', { name: 'page 2 / 3' }));
  await shoot(page, 'maintenance-editor-dvl-pages');
}

test('new UM 71 CB, DCV and DVL sheets show their panels and layouts', async () => {
  for (const [search, choice, still, shown, more] of [
    ['UM 71 CB', /UM 71 CB/, 'maintenance-editor-um71cb', 'Réglage', appliances],
    ['DCV', /Détecteurs de chute de véhicule/, 'maintenance-editor-dcv', 'Ponts de réglage des émetteurs'],
    ['DVL', /DVL/, 'maintenance-editor-dvl', 'Identification', dvlPages],
  ]) {
    await main().getByRole('button', { name: 'Nouvelle fiche', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
    await dialog.getByLabel('Rechercher un type de fiche').fill(search);
    await dialog.getByRole('radio', { name: choice }).first().check();
    await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
    const group = shown === 'Identification' ? editor().getByRole('region', { name: shown }) : legend(shown);
    await group.waitFor();
    await previewDrawn();
    await scrollTo(group);
    await shoot(page, still);
    if (more) await more();
    await editor().getByRole('button', { name: 'Fiches de maintenance' }).click();
    await page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' }).getByRole('button', { name: 'Quitter', exact: true }).click();
    await main().getByText('CH-2026-12 · 1 fiche').waitFor();
  }
});

test('the footer of the BSP sheets is set, then the list shows it', async () => {
  await main().getByRole('button', { name: 'Bas de page des fiches Boucles à sauts de phase (BSP)' }).click();
  const dialog = page.getByRole('dialog', { name: 'Bas de page des fiches Boucles à sauts de phase (BSP)' });
  await dialog.getByText('Aucun bas de page').waitFor();
  await dialog.getByLabel('Texte du bas de page').fill('  Campagne   2026 · lot Massy  ');
  await dialog.getByText('Campagne   2026 · lot Massy', { exact: true }).waitFor();
  await shoot(page, 'maintenance-footer');
  await dialog.getByLabel('Texte du bas de page').press('Enter');
  await main().getByText('Bas de page des fiches Boucles à sauts de phase (BSP) enregistré : il est imprimé sur toutes ces fiches du chantier.').waitFor();
  await main().getByTitle('Bas de page imprimé sur toutes ces fiches').getByText('Campagne 2026 · lot Massy').waitFor();
  await main().getByRole('button', { name: 'Choisir le logo' }).click();
  const logos = page.getByRole('dialog', { name: 'Logo des fiches du chantier' });
  await logos.getByText('Imprimé en haut à gauche de toutes les fiches de maintenance du chantier. Une fiche peut porter son propre logo.').waitFor();
  await shoot(page, 'maintenance-logo');
  await logos.getByRole('button', { name: /Sans logo/ }).click();
  await main().getByText('Les fiches du chantier sont imprimées sans logo.').waitFor();
  await shoot(page, 'maintenance-list');
});

test('the saved sheet goes to PDF, workbook and printer', async () => {
  await main().getByRole('button', { name: /^NF1302/ }).click();
  const pdf = editor().getByRole('button', { name: 'PDF', exact: true });
  await pdf.click();
  await editor().getByText(`PDF enregistré : ${pdfPath()}`).waitFor({ timeout: waits.long });
  execFileSync('qpdf', ['--check', pdfPath()]);
  assert.match(execFileSync('pdfinfo', [pdfPath()], { encoding: 'utf8' }), /Pages:\s+\d+/);
  copyFileSync(pdfPath(), join(screenshots, 'maintenance-sheet.pdf'));
  const text = pdfText(pdfPath());
  for (const expected of ['BOUCLES DE SAUT DE PHASE (BSP) – FICHE DE MAINTENANCE', 'NF1302', 'Paris à Bordeaux', 'Campagne 2026 · lot Massy'])
    assert.ok(text.includes(expected), `the sheet's PDF holds ${expected}:\n${text}`);

  await editor().getByRole('button', { name: 'Excel' }).click();
  await editor().getByText(/^Classeur Excel enregistré : /).waitFor({ timeout: waits.long });
  const saved = readdirSync(files).filter((name) => name.endsWith('.xlsx'));
  assert.ok(saved.length >= 1, `a workbook was written: ${readdirSync(files)}`);
  const cells = JSON.parse(execFileSync(python3, ['-c', READ_WORKBOOK, join(files, saved[0])], { encoding: 'utf8' }));
  const all = Object.values(cells).flat().join('\n');
  for (const expected of ['NF1302', '55', 'J. Martin, technicien']) assert.ok(all.includes(expected), `the workbook holds ${expected}`);
  copyFileSync(join(files, saved[0]), join(screenshots, 'maintenance-sheet.xlsx'));

  await editor().getByRole('button', { name: 'Imprimer' }).click();
  await page.waitForFunction(() => !document.querySelector('.maintenance-editor button[disabled][aria-label="Supprimer la fiche"]'));
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  assert.equal(await eventually(() => printBodies.length, (count) => count > 0), 1, 'one print request');
  assert.ok(printBodies[0].includes(Buffer.from('%PDF-')), 'the print request holds a PDF');
  const logged = () =>
    readdirSync(stateDir, { recursive: true })
      .filter((name) => String(name).endsWith('.log'))
      .map((name) => readFileSync(join(stateDir, String(name)), 'utf8'))
      .join('\n');
  assert.match(await eventually(logged, (text) => /Print request of \d+ bytes/.test(text)), /Print request of \d+ bytes/);
});

test('the sheet is deleted through its dialog, two more through the selection', async () => {
  await editor().getByRole('button', { name: 'Supprimer la fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Supprimer la fiche « BSP NF1302 » ?' });
  await dialog.getByText('1 relevé · dernier le').waitFor();
  const confirm = dialog.getByRole('button', { name: 'Supprimer définitivement' });
  assert.equal(await confirm.isDisabled(), true);
  await dialog.getByLabel('Repère à saisir pour confirmer').fill(' nf1302');
  await shoot(page, 'maintenance-delete');
  await confirm.click();
  await main().getByText('Fiche « BSP NF1302 » supprimée définitivement.').waitFor();
  await main().getByText('CH-2026-12 · 0 fiche').waitFor();

  for (const mark of ['V1', 'V2', 'V3']) {
    const sheet = { typeId: 'lampes', posteId, poste: 'PRS Massy', repere: mark, ligne: '', voie: '', pk: '', logoHash: null, identification: {}, items: [], releves: [], observations: '' };
    await answer('maintenance_save', { projectId, id: null, expectedRevision: 0, sheet });
  }
  await actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('corvantile-maintenance-changed'))), main().getByText('CH-2026-12 · 3 fiches'));
  await main().getByTitle('Sélectionner plusieurs fiches Remplacement de lampes (feux)').click();
  await main().getByText('Cochez les fiches').waitFor();
  await main().getByRole('button', { name: 'V1 : Ajouter à la sélection' }).click();
  await main().getByRole('button', { name: 'V3 : Ajouter à la sélection' }).click();
  await main().getByText('2 fiches sélectionnées').waitFor();
  await shoot(page, 'maintenance-selection');
  await main().getByRole('button', { name: 'Supprimer', exact: true }).click();
  const many = page.getByRole('dialog', { name: 'Supprimer 2 fiches ?' });
  await many.getByText('Je supprime ces 2 fiches, sur ce poste et pour toute l’équipe du chantier.').click();
  await many.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await main().getByText('2 fiches supprimées définitivement.').waitFor();
  const left = await answer('maintenance_list', { projectId });
  assert.deepEqual(left.items.map((item) => item.sheet.repere), ['V2']);
  await shoot(page, 'maintenance-after-deletion');
});

// Two loops as the execution diagram's reading gives them: one found and agreeing, one whose PK was not read.
const diagramLoop = (bsp, km, numero) => ({
  bsp,
  km,
  cep: { baie: 'Baie 2', panier: 'PEU 3', numero, position: 'CGLQU'[numero - 1], pip: '1-L2', adresse: ['A12 à C12', 'A6 à C6', 'A4 à C4'], bornes: [4 * numero, 4 * numero - 1, 4 * numero - 2, 4 * numero - 3] },
  schema: { concorde: true, bornes: [4 * numero, 4 * numero - 1, 4 * numero - 2, 4 * numero - 3], points: ['Z0.R5.8', 'Z0.R5.7', 'Z0.R5.6', 'Z0.R5.5'], suite: true },
  nomDouteux: false,
  nomTableau: null,
});

test('the poste’s execution diagram generates its BSP sheets, and then has none left to create', async () => {
  const collection = { version: 6, dossier: 'DEX PRS Massy 2026', ligne: '570000', familles: { releves: [diagramLoop('BSP NF1321', '18+240', 2), diagramLoop('BSP. NF1322', null, 3)] } };
  await managementSheet(page, { projectId, section: '200.DEX', path: join(files, 'DEX Massy.pdf'), person: null, group: posteId, indice: 'A', extract: { collection } });
  const section = main().getByRole('region', { name: 'Schéma d’exécution' });
  await actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('corvantile-business-synced'))), section.getByText('2 BSP repérées · 2 fiches à créer'));
  await section.getByText('Schéma d’exécution lu · DEX PRS Massy 2026').waitFor();
  await shoot(page, 'maintenance-diagram-section');
  await section.getByRole('button', { name: 'Générer les fiches' }).click();

  const dialog = page.getByRole('dialog', { name: 'Générer depuis le schéma d’exécution' });
  await dialog.getByText('2 repérées · 2 sélectionnées').waitFor();
  await dialog.getByText('Baie 2 · PEU 3 · CEP2 (G) · PIP 1-L2').waitFor();
  const second = dialog.getByLabel('Repère de BSP. NF1322');
  await expectValue(second, 'NF1322');
  await second.fill('nf-1321');
  const generate = dialog.getByRole('button', { name: 'Générer 2 fiches' });
  await expectEventually(() => generate.getAttribute('title'), 'Deux fiches choisies ont le même repère : corrigez-en un.');
  assert.equal(await generate.isDisabled(), true);
  await second.fill('NF1322');
  await shoot(page, 'maintenance-diagram-dialog');
  await generate.click();
  await main().getByText('2 fiches BSP générées depuis le schéma d’exécution · 1 à vérifier (repères ou localisation). Relevés, messages et filtres restent à saisir.').waitFor();
  await section.getByText('2 BSP repérées · toutes leurs fiches existent').waitFor();
  await main().getByRole('button', { name: /^NF1321/ }).waitFor();

  const generated = (await answer('maintenance_list', { projectId })).items.filter((item) => ['NF1321', 'NF1322'].includes(item.sheet.repere));
  assert.deepEqual(generated.map((item) => [item.sheet.typeId, item.sheet.repere, item.sheet.pk, item.sheet.ligne, item.revision]).sort(), [
    ['bsp', 'NF1321', '18+240', '570000', 1],
    ['bsp', 'NF1322', '', '570000', 1],
  ]);
  const first = generated.find((item) => item.sheet.repere === 'NF1321').sheet.identification;
  assert.deepEqual([first.systeme, first.bes, first.peu, first.cep, first.adresse1, first.sgPlusBorne, first.sdMoinsBorne, first.sgPlusRep, first.pkPrci], [
    'PEU (TVM 430, baie BES)', '2', '3', '2', 'A12 à C12', '8', '5', '(Z0.R5.8)', '17+920',
  ]);
  await shoot(page, 'maintenance-diagram-generated');
  await section.getByRole('button', { name: 'Voir le relevé' }).click();
  await dialog.getByText('2 repérées · 0 sélectionnée').waitFor();
  await dialog.getByRole('button', { name: 'Fermer' }).click();
  await dialog.waitFor({ state: 'detached' });
});

// A unit fiche of the loops' template, its operation lines ending with the three controls.
function loopFiche() {
  const operation = (id, label) => ({ id, label, value: false, applicable: true, tolerance: '', added: false });
  return {
    id: 'fichebsp1', kind: 'unit', template: 31, templateTitle: 'Boucles à sauts de phase', identification: 'NF1310', genericId: null,
    sections: [{ title: 'Contrôles', operations: [operation('op1', 'Fiche de maintenance à jour'), operation('op2', 'Relevé du matériel : relais et transformateurs'), operation('op3', 'Cadres et câblage (voir fiche 9)')] }],
    records: {}, installations: [], material: [], materialKind: '', observations: '', controlsCompany: false, controlsMoe: false, plannedDate: '', doneDate: '',
  };
}

test('a notebook fiche creates its maintenance sheet, comes back, and opens it again', async () => {
  const cahier = { ...notebookRecord('Poste de Massy', 'VT-12-001'), fiches: [loopFiche()] };
  cahier.header.location = 'PRS Massy';
  await answer('cahier_vt_create', { projectId, cahier });
  await main().getByRole('button', { name: 'Poste de Massy', exact: true }).click();
  await main().getByRole('button', { name: /^Cahiers VT \/ Contrôles/ }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste de Massy' }).click();
  await main().getByRole('button', { name: /Fiches de/ }).click();
  const fiche = main().getByRole('article', { name: /Boucles à sauts de phase/ });
  const create = fiche.getByTitle('Créer la fiche de maintenance de cette installation');
  await create.waitFor();
  await shoot(page, 'maintenance-notebook-fiche');
  await create.click();
  const dialog = page.getByRole('dialog', { name: 'Fiche de maintenance' });
  await dialog.getByText('Créée pour l’installation de la fiche 31 « NF1310 », puis ouverte pour la remplir.').waitFor();
  assert.equal(await dialog.getByLabel('BSP').inputValue(), 'NF1310');
  assert.equal(await dialog.getByLabel('Poste').inputValue(), posteId);
  await shoot(page, 'maintenance-notebook-fdm-dialog');
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();

  await heading(editor(), 'BSP NF1310').waitFor();
  assert.equal(await editor().getByLabel('BSP', { exact: true }).inputValue(), 'NF1310');
  const stored = (await answer('maintenance_list', { projectId })).items.filter((item) => item.sheet.repere === 'NF1310');
  assert.equal(stored.length, 1, 'the sheet is saved once');
  assert.equal(stored[0].sheet.ligne, 'Paris à Bordeaux');
  await previewDrawn();
  await shoot(page, 'maintenance-notebook-sheet');
  await editor().getByRole('button', { name: 'Fiches de maintenance' }).click();
  await main().getByRole('button', { name: 'Poste de Massy', exact: true }).click();

  const linked = fiche.getByRole('button', { name: 'FDM NF1310' });
  assert.equal(await linked.getAttribute('title'), 'Ouvrir la fiche de maintenance');
  await linked.click();
  await heading(editor(), 'BSP NF1310').waitFor();
  await editor().getByRole('button', { name: 'Fiches de maintenance' }).click();
  await main().getByRole('button', { name: 'Poste de Massy', exact: true }).click();
  await fiche.getByText('0 / 3 opérations pointées').waitFor();
  assert.equal((await answer('maintenance_list', { projectId })).items.filter((item) => item.sheet.repere === 'NF1310').length, 1, 'opening creates nothing');
});

test('the fiche opens its material survey and the fiche its line names', async () => {
  const fiche = main().getByRole('article', { name: /Boucles à sauts de phase/ });
  await fiche.getByTitle('Relever le matériel de cette installation (fiche 39)').click();
  const menu = page.getByRole('menu');
  await menu.getByText('Relevé du matériel (fiche 39) de NF1310').waitFor();
  await menu.getByRole('menuitem', { name: /Transformateurs\s*Créer la fiche 39/ }).waitFor();
  await shoot(page, 'maintenance-notebook-releves');
  await menu.getByRole('menuitem', { name: /Relais NS1/ }).click();
  await main().getByRole('article', { name: /Relevé du matériel de signalisation/ }).getByText(/^1 matériel\(s\)/).waitFor();
  await main().getByRole('list', { name: 'Fiches' }).getByRole('button', { name: /Boucles à sauts de phase/ }).click();
  await fiche.getByTitle('Relever le matériel de cette installation (fiche 39)').click();
  await page.getByRole('menu').getByRole('menuitem', { name: /Relais NS1\s*1 ligne · ouvrir/ }).waitFor();
  await fiche.getByText('0 / 3 opérations pointées').click();
  await page.getByRole('menu').waitFor({ state: 'detached' });

  const named = fiche.getByTitle('Créer la fiche 9 · Cadres Jeumont « NF1310 »');
  await named.click();
  await main().getByRole('heading', { name: 'VT9 Cadres Jeumont' }).waitFor();
  await main().getByRole('list', { name: 'Fiches' }).getByRole('button', { name: /Boucles à sauts de phase/ }).click();
  assert.equal(await fiche.getByRole('button', { name: 'Fiche 9 NF1310' }).getAttribute('title'), 'Ouvrir la fiche 9 · Cadres Jeumont');
  await main().locator('.cvt-save-status').filter({ hasText: /^Enregistré$/ }).waitFor();
  const notebooks = await answer('cahier_vt_list', { projectId });
  const kept = notebooks.items[0].cahier.fiches;
  assert.deepEqual(kept.map((item) => [item.template, item.identification]), [[31, 'NF1310'], [39, 'NF1310'], [9, 'NF1310']]);
  assert.deepEqual(kept[1].material.map((row) => row.repere), ['NF1310']);
  await shoot(page, 'maintenance-notebook-links');
  assert.deepEqual(consoleErrors, []);
});
