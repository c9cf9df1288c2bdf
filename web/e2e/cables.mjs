// End-to-end run of the cable life sheets against the real native side:
//   node e2e/cables.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: opens "Fiches de vie câbles" from a project
// whose poste has a centre, starts a cable on that centre, fills it with
// three segments, "Placer les BJ", a check whose matrix gets a 3×3 block
// pasted from a spreadsheet and an intervention, saves it, walks the leave
// dialog, finds it in the list, reads its row, revision and history with the
// sqlcipher CLI; keeps the type catalogue and the project's cable settings,
// reads the sheet's history, previews its "Dossier de vie", saves its PDF and
// exports every sheet into a folder (a scripted dialog answers the path and
// the folder; qpdf, pdfinfo, pdffonts and pdftotext read the files); and
// deletes it as manager. Screenshots go to test-output/cables-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, focusWithin, heading, navigate, screenshots, shoot, shootSettled, viewport } from './ui.mjs';
import { actUntil, expectValue } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/cables.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

let host, address, browser, page, dataDir, projectId, onePdfPath, exportFolder;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-cables-data-');
  const files = scratch('corvantile-e2e-cables-files-');
  onePdfPath = join(files, 'dossier.pdf');
  exportFolder = join(files, 'export');
  mkdirSync(exportFolder);
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [onePdfPath, exportFolder].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => execFileSync('sqlcipher', [join(dataDir, 'corvantile.sqlite'), query], { encoding: 'utf8' }).trim();
const invoked = async (command, args) => {
  const [ok, answer] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(answer)}`);
  return answer;
};
const record = (kind, parentId, fields) => ({ id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields });
/** The top of the page's scrolling area, so that a screenshot starts at a section. */
const scrollTo = (locator) =>
  locator.evaluate((element) => {
    const scroller = element.closest('main.content');
    scroller.scrollTop += element.getBoundingClientRect().top - scroller.getBoundingClientRect().top - 8;
  });
/** Waits for the success notice, or fails with the page's alert line. */
async function noticed(pattern) {
  const notice = main().locator('.fvc-alert[role=status] > span').filter({ hasText: pattern });
  const alert = main().locator('.fvc-alert[role=alert]');
  await notice.or(alert).first().waitFor();
  if (await alert.count()) assert.fail(await alert.innerText());
  return notice.innerText();
}

test('the project opens "Fiches de vie câbles" with its poste and centre', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const input = { id: null, revision: null, name: 'Ligne N – Versailles', number: 'CH-2026-07', companyId: null, status: 'active', details: {} };
  projectId = await invoked('save_project', { input });
  const base = await invoked('save_project_record', { input: record('site', null, { name: 'Base de Vémars', order: '1' }) });
  const centres = JSON.stringify([{ id: 'ce4', n: 'CE4', pk: '13+700', de: '12+000', a: '15+000' }]);
  await invoked('save_project_record', { input: record('installation', base, { name: 'P10', centres }) });
  await invoked('cable_type_save', { cableType: { id: '', name: 'SYT 4 paires 0,9', kind: 'paire', count: 4, sectionMm2: 0.9, symbol: 'P4' } });

  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
  const tile = main().getByRole('button', { name: 'Fiches de vie câbles : 0 câble(s), 0 à compléter' });
  await tile.waitFor();
  await shoot(page, 'cables-project-tile');
  await tile.click();
  await heading(page, 'Fiches de vie câbles').waitFor();
  await main().getByText('CH-2026-07 · 0 câble').waitFor();
  await main().getByRole('button', { name: 'Tout déplier' }).click();
  await main().getByText('Aucun câble pour ce centre.').waitFor();
  await shoot(page, 'cables-list-empty');
});

test('a cable of three segments gets its junction boxes and a check with a pasted matrix block', async () => {
  await main().getByRole('button', { name: 'Ajouter un câble à CE4' }).click();
  await main().getByRole('navigation', { name: 'Fil d’Ariane' }).getByText('Nouveau câble').waitFor();
  const field = (label) => main().getByLabel(label, { exact: true });
  await field('Identification du câble *').fill('P10-CE4.2');
  await field('Fiche n°').fill('12');
  await field('Type de câble').selectOption({ label: 'SYT 4 paires 0,9' });
  await main().getByText('4 paires · 8 conducteurs · 0,9 mm² · symbole P4').waitFor();
  await field('Longueur (m)').fill('750');
  await field('PK d’origine').fill('100+000');
  await field('Voie').fill('1');
  await field('Poste / centre de destination').fill('CE4.5');
  await field('Raccordement d’origine').fill('STI');
  await field('Raccordement de destination').fill('ES');
  await shoot(page, 'cables-identification');

  for (const [k, length] of ['250', '300', '200'].entries()) {
    await main().getByRole('button', { name: 'Tronçon', exact: true }).click();
    const n = k + 1;
    await field(`Longueur du tronçon ${n}`).fill(length);
    await field(`Lot du tronçon ${n}`).fill(`2026/0${n}`);
  }
  await main().getByText('750 m / 750 m').waitFor();
  await main().getByText('3 tronçons : 2 boîte(s) de jonction à saisir.').waitFor();
  await main().getByRole('button', { name: 'Placer les BJ' }).click();
  await expectValue(field('PK de la BJ 1'), '100+250');
  await expectValue(field('PK de la BJ 2'), '100+550');
  await field('Monteur de la BJ 1').fill('MARTIN');
  await main().getByRole('img', { name: 'Schéma du câble P10-CE4.2 : 3 tronçon(s), 2 boîte(s) de jonction' }).waitFor();
  await scrollTo(heading(page, 'Tronçons'));
  await shoot(page, 'cables-segments');

  await main().getByRole('button', { name: 'Vérification', exact: true }).click();
  await main().getByText('Admissible : 133,3 MΩ').waitFor();
  await main().getByText('4 paires : mesure élément par élément, et vers la terre').waitFor();
  await field('Continuité').fill('OK');
  await field('Paire témoin').fill('Paire 1');
  await field('Agent VT').fill('GARNIER');
  await main().getByRole('button', { name: 'Matrice d’isolement' }).click();

  const dialog = page.getByRole('dialog', { name: 'Matrice d’isolement — 4 paires' });
  await dialog.getByText('0 / 10 mesures · Admissible : 133,3 MΩ').waitFor();
  // A block of 3 × 3 copied from a spreadsheet, pasted into 2/1: the three
  // values above the diagonal fall outside the triangle.
  await dialog.getByLabel('Isolement 2/1').evaluate((cell) => {
    const data = new DataTransfer();
    data.setData('text/plain', '1500\t9\t9\r\n1 200\t>2000\t9\r\n120\t800\t950.5\r\n');
    cell.focus();
    cell.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await dialog.getByText(/^6 \/ 10 mesures · Mini entre paires : 120 MΩ · Admissible : 133,3 MΩ · 1 sous l’admissible$/).waitFor();
  assert.equal(await dialog.getByLabel('Isolement 3/2').inputValue(), '>2000');
  assert.equal(await dialog.getByLabel('Isolement 4/1').getAttribute('data-state'), 'low');
  // Typing travels with Enter from the last element cell to the earth row.
  await dialog.getByLabel('Isolement 4/3').focus();
  await page.keyboard.press('Enter');
  await focusWithin(dialog.getByLabel('Isolement 1/terre'));
  await page.keyboard.type('2000');
  await expectValue(dialog.getByLabel('Isolement 1/terre'), '2000');
  await dialog.getByLabel('Valeur des cases vides').fill('>2000');
  await dialog.getByRole('button', { name: 'Remplir' }).click();
  await dialog.getByText(/^10 \/ 10 mesures · Mini entre paires : 120 MΩ · Mini vers la terre : 2 000 MΩ/).waitFor();
  await shoot(page, 'cables-matrix');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await main().getByText('10 / 10 mesures saisies').waitFor();
  assert.equal(await field('Isolement entre conducteurs (MΩ)').isDisabled(), true);
  assert.equal(await field('Isolement entre conducteurs (MΩ)').inputValue(), '120');
  await main().getByText('Sous l’admissible').waitFor();

  await main().getByRole('button', { name: 'Intervention', exact: true }).click();
  await field('Description de l’intervention').fill('Pose du câble et raccordement au STI');
  await field('Agent de l’intervention').fill('GARNIER');
  await scrollTo(heading(page, 'Vérifications techniques'));
  await shootSettled(page, 'cables-checks');
});

test('the review speaks natively and the save tells what is left', async () => {
  // The reading below the admissible value is a native warning.
  await main().getByText("Isolement entre conducteurs de 120 MΩ inférieur à l'admissible 133,3 MΩ.").first().waitFor();
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  const said = await noticed(/^Câble « P10-CE4\.2 » enregistré(?: : fiche complète\.| — \d+ élément\(s\) encore à saisir\.)$/);
  await main().getByText('Enregistré', { exact: true }).waitFor();
  await scrollTo(main().locator('.fvc-page'));
  await shoot(page, 'cables-saved');

  const row = sql("SELECT name||'|'||revision FROM cable_lives");
  assert.equal(row, 'P10-CE4.2|1');
  const payload = JSON.parse(sql('SELECT payload FROM cable_lives'));
  assert.equal(payload.centreId, 'ce4');
  assert.equal(payload.centre, 'CE4');
  assert.equal(payload.poste, 'P10');
  assert.deepEqual(payload.junctions.map((box) => box.pkKm), [100.25, 100.55]);
  assert.deepEqual(payload.checks[0].matrix, { '2-1': '1500', '3-1': '1 200', '3-2': '>2000', '4-1': '120', '4-2': '800', '4-3': '950.5', 'T-1': '2000', 'T-2': '>2000', 'T-3': '>2000', 'T-4': '>2000' });
  assert.equal(payload.checks[0].insulationWiresMohm, 120);
  assert.equal(sql("SELECT revision||'|'||saved_by_name FROM cable_life_history"), '1|Lucie GARNIER');
  const missing = (await invoked('cable_list', { projectId })).items[0].missing;
  assert.equal(said.includes('fiche complète'), missing.length === 0);

  // A second save after a change raises the revision and adds a history row.
  await main().getByLabel('Voie', { exact: true }).fill('2');
  await main().getByText('Modifications non enregistrées').waitFor();
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Enregistré', { exact: true }).waitFor();
  assert.equal(sql('SELECT revision FROM cable_lives'), '2');
  assert.equal(sql('SELECT group_concat(revision) FROM (SELECT revision FROM cable_life_history ORDER BY revision)'), '1,2');
  const history = await invoked('cable_history', { projectId, id: (await invoked('cable_list', { projectId })).items[0].id });
  assert.deepEqual(history[0].changes.length > 0 && history[1].changes, ['Fiche créée']);
});

test('leaving with changes asks first, and the list and the tile show the cable', async () => {
  await main().getByLabel('Observations', { exact: true }).last().fill('Câble posé en caniveau');
  await main().getByRole('button', { name: 'Retour à la liste' }).click();
  const leave = page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
  await leave.getByText('a des modifications non enregistrées. Si vous quittez maintenant, elles seront perdues.', { exact: false }).waitFor();
  await shoot(page, 'cables-leave');
  await leave.getByRole('button', { name: 'Quitter', exact: true }).click();
  await main().getByRole('searchbox', { name: 'Rechercher un câble' }).waitFor();
  await main().getByText('P10-CE4.2', { exact: true }).waitFor();
  await main().getByText('SYT 4 paires 0,9').waitFor();
  await main().getByText('CE4 → CE4.5').waitFor();
  await shoot(page, 'cables-list');
  await main().getByRole('searchbox', { name: 'Rechercher un câble' }).fill('zz');
  await main().getByText('Aucun câble pour « zz ».').waitFor();
  await main().getByRole('searchbox', { name: 'Rechercher un câble' }).fill('');
  await main().getByRole('button', { name: 'Ligne N – Versailles' }).click();
  await main().getByRole('button', { name: 'Fiches de vie câbles : 1 câble(s), 1 à compléter' }).click();
  await heading(page, 'Fiches de vie câbles').waitFor();
});

const tool = (command, ...args) => execFileSync(command, args, { encoding: 'utf8' });

test('the catalogue and the project settings are kept from the page', async () => {
  await main().getByRole('button', { name: 'Types de câble' }).click();
  const types = page.getByRole('dialog', { name: 'Types de câble' });
  await types.getByRole('cell', { name: 'SYT 4 paires 0,9', exact: true }).waitFor();
  await types.getByRole('button', { name: 'Ajouter un type' }).click();
  await types.getByLabel('Nom', { exact: true }).fill('syt 4 PAIRES 0,9');
  await types.getByRole('button', { name: 'Ajouter', exact: true }).click();
  await types.getByRole('alert').getByText('Le type « syt 4 PAIRES 0,9 » existe déjà.').waitFor();
  await types.getByLabel('Nom', { exact: true }).fill('ZPAU 60 quartes');
  await types.getByLabel('Fils', { exact: true }).selectOption('quarte');
  await types.getByLabel('Nombre', { exact: true }).fill('60');
  await types.getByRole('button', { name: 'Ajouter', exact: true }).click();
  await types.getByRole('alert').getByText(/^Type de câble invalide : /).waitFor();
  await types.getByLabel('Nombre', { exact: true }).fill('7');
  await types.getByLabel('Section (mm²)').fill('1,5');
  await types.getByRole('button', { name: 'Ajouter', exact: true }).click();
  await types.getByRole('cell', { name: 'ZPAU 60 quartes', exact: true }).waitFor();
  await types.getByRole('cell', { name: '1,5 mm²', exact: true }).first().waitFor();
  await shoot(page, 'cables-types');
  await page.keyboard.press('Escape');
  await types.waitFor({ state: 'detached' });

  await main().getByRole('button', { name: 'Réglages du chantier' }).click();
  const settings = page.getByRole('dialog', { name: 'Réglages câbles du chantier' });
  await settings.getByLabel('Ligne de').fill('Quimper');
  await settings.getByLabel('à', { exact: true }).fill('Landerneau');
  await settings.getByLabel('Gare, poste ou PN').fill('Châteaulin');
  await settings.getByLabel('Établissement').fill('Infrapôle Bretagne');
  await settings.getByLabel('Entité').fill('VELMOR');
  await shoot(page, 'cables-settings');
  await settings.getByRole('button', { name: 'Enregistrer' }).click();
  await noticed('Réglages câbles du chantier enregistrés : ils s’appliquent aux nouveaux câbles.');
  await main().getByText('CH-2026-07 · Ligne de Quimper à Landerneau · 1 câble dont 1 à compléter').waitFor();
});

test('the sheet shows its history, previews its dossier and saves its PDF', async () => {
  await main().getByRole('button', { name: /P10-CE4\.2/ }).click();
  await main().getByRole('button', { name: 'Historique de la fiche' }).click();
  await main().getByText('Fiche créée').waitFor();
  await main().getByText(/· version 2$/).waitFor();
  await scrollTo(main().locator('.fvc-history'));
  await shoot(page, 'cables-history');

  await main().getByRole('button', { name: 'Aperçu' }).click();
  const viewer = page.getByRole('dialog', { name: 'P10-CE4.2' });
  await viewer.getByText('CH-2026-07 · aperçu avant impression').waitFor();
  await viewer.locator('.textLayer').getByText('Fiche 0.018.6760', { exact: true }).first().waitFor();
  await shoot(page, 'cables-preview');
  await page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });

  await main().getByRole('button', { name: 'Fiches PDF' }).click();
  const dialog = page.getByRole('dialog', { name: 'Fiches PDF' });
  await dialog.getByText('P10-CE4.2 — un PDF').waitFor();
  await shoot(page, 'cables-pdf-dialog');
  await dialog.getByRole('button', { name: 'Enregistrer le PDF' }).click();
  await noticed(`PDF enregistré : ${onePdfPath}`);
  assert.match(tool('qpdf', '--check', onePdfPath), /No syntax or stream encoding errors/);
  const info = tool('pdfinfo', '-f', '1', '-l', '9', onePdfPath);
  assert.match(info, /Title:\s+Page de garde, Fiche d’isolement, Fiche de vie - câble P10-CE4\.2/);
  assert.match(info, /Creator:\s+Corvantile Studio/);
  assert.match(info, /Page\s+1 size:\s+1190\.55 x 841\.89 pts/);
  assert.match(info, /Page\s+2 size:\s+1190\.55 x 841\.89 pts/);
  assert.match(info, /Page\s+3 size:\s+841\.89 x 595\.2\d* pts/);
  const fonts = tool('pdffonts', onePdfPath).split('\n').slice(2).filter(Boolean).map((line) => line.split(/\s+/)[0]);
  assert.deepEqual([...new Set(fonts)].filter((font) => !/^Helvetica(-Bold|-Oblique|-BoldOblique)?$|^Symbol$/.test(font)), []);
  const text = tool('pdftotext', '-layout', onePdfPath, '-');
  for (const wanted of ['FICHE DE VIE CÂBLE 0.018.6760', 'Isolement des Câbles', 'CONTINUITÉ ET ISOLEMENT CÂBLE', 'Quimper', 'P10-CE4.2', 'Pose du câble et raccordement au STI'])
    assert.ok(text.includes(wanted), wanted);
  // The reading typed with a point prints with a decimal comma.
  assert.ok(text.includes('950,5') && !text.includes('950.5'), 'the matrix prints 950,5');
  // The verso gives the reading in MΩ, as the admissible value beside it, never reduced to one kilometre (90,0).
  // pdftotext reads the Symbol font's Omega as the ohm sign.
  assert.match(text, /OK +Paire 1 +120,0 M\u2126 +2 000,0 M\u2126/u);
  assert.match(text, /133,3 M\u2126/u);
  assert.ok(!/\b90,0\b/.test(text), 'no reading reduced to one kilometre');
  tool('pdftoppm', '-r', '60', '-png', onePdfPath, join(screenshots, 'cables-pdf-page'));
});

test('every cable of the project is exported into the chosen folder', async () => {
  // A second cable, complete or not, so that the export counts two files.
  await main().getByRole('button', { name: 'Retour à la liste' }).click();
  await main().getByRole('button', { name: 'Ajouter un câble à CE4' }).click();
  await main().getByLabel('Identification du câble *', { exact: true }).fill('P10-CE4.3 : réserve');
  // A segment row left empty is no segment yet.
  await main().getByRole('button', { name: 'Tronçon', exact: true }).click();
  await main().getByLabel('Longueur du tronçon 1', { exact: true }).waitFor();
  await main().getByText(/^Reste à saisir :.*au moins un tronçon/).waitFor();
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await noticed(/^Câble « P10-CE4\.3 : réserve » enregistré/);
  const reserve = (await invoked('cable_list', { projectId })).items.find((item) => item.cable.name.startsWith('P10-CE4.3'));
  assert.equal(reserve.cable.segments.length, 1);
  assert.ok(reserve.missing.includes('au moins un tronçon'), 'an empty segment row counts for nothing');
  await main().getByRole('button', { name: 'Retour à la liste' }).click();
  await main().getByRole('button', { name: 'Fiches PDF' }).click();
  const dialog = page.getByRole('dialog', { name: 'Fiches PDF' });
  await dialog.getByText('Seulement les fiches complètes (2 câbles à compléter)').waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Enregistrer 0 PDF' }).isDisabled(), true);
  await dialog.getByLabel('Seulement les fiches complètes (2 câbles à compléter)').uncheck();
  await shoot(page, 'cables-export');
  await dialog.getByRole('button', { name: 'Enregistrer 2 PDF' }).click();
  await noticed(`2 PDF enregistrés dans ${exportFolder}`);
  assert.deepEqual(readdirSync(exportFolder).sort(), ['Dossier de vie - P10-CE4.2.pdf', 'Dossier de vie - P10-CE4.3 _ réserve.pdf']);
  for (const name of readdirSync(exportFolder)) assert.match(tool('qpdf', '--check', join(exportFolder, name)), /No syntax or stream encoding errors/);
  const sheet = await invoked('cable_list', { projectId });
  const extra = sheet.items.find((item) => item.cable.name.startsWith('P10-CE4.3'));
  await invoked('cable_delete', { projectId, id: extra.id, expectedRevision: extra.revision });
  await actUntil(
    () => page.evaluate(() => window.dispatchEvent(new Event('corvantile-cables-changed'))),
    main().getByText('CH-2026-07 · Ligne de Quimper à Landerneau · 1 câble dont 1 à compléter'),
  );
});

test('the manager deletes the cable through its dialog', async () => {
  await main().getByRole('button', { name: /P10-CE4\.2/ }).click();
  await main().getByRole('button', { name: 'Supprimer', exact: true }).click();
  const dialog = page.getByRole('alertdialog', { name: 'Supprimer le câble « P10-CE4.2 » ?' });
  await dialog.getByText('Ne supprimez qu’un câble saisi par erreur.', { exact: false }).waitFor();
  await shoot(page, 'cables-delete');
  await dialog.getByRole('button', { name: 'Supprimer' }).click();
  await noticed('Câble « P10-CE4.2 » supprimé.');
  await main().getByText('CH-2026-07 · Ligne de Quimper à Landerneau · 0 câble').waitFor();
  assert.equal(sql('SELECT count(*) FROM cable_lives'), '0');
  assert.equal(sql('SELECT count(*) FROM cable_life_history'), '0');
  assert.equal(sql("SELECT count(*) FROM audit_events WHERE action='cable.delete'"), '2'); // the second cable of the export walk, and this one
  await main().getByRole('button', { name: 'Ligne N – Versailles' }).click();
  await main().getByRole('button', { name: 'Fiches de vie câbles : 0 câble(s), 0 à compléter' }).waitFor();
  assert.deepEqual(consoleErrors, []);
});
