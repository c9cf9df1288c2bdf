// End-to-end run of the notebook's fiche screens against the real native side:
//   node e2e/notebook_fiches.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory, creates a
// VT notebook through `cahier_vt_create`, and in headless Chromium at
// 1280×820: opens the directory, adds fiche 9 from the catalogue (the
// untranscribed entries are listed and cannot be picked, the search finds
// none, linked fiche 8 is proposed but not transcribed), points it C, NC, NA
// and R with a new reserve, types its two measures and points the rest "C"
// at once; adds a group fiche on a new generic fiche 200 with three
// installations, fills a row, a column and a cell by key. The saved payload
// is read back by sqlite3 after each step. Screenshots go to
// test-output/notebook-fiches-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, notebookRecord, quickNavigation, screenshots, shoot, signIn, viewport, databaseQuery } from './ui.mjs';
import { eventually } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/notebook_fiches.mjs PROGRAM');

const admin = { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' };

let host, address, browser, page, dataDir, projectId, notebookId;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-fiches-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const payload = (path) => {
  const length = /^json_array_length\((.*)\)$/.exec(path);
  const read = length ? `json_array_length(payload, '${length[1]}')` : `json_extract(payload, '${path}')`;
  return sql(`SELECT ${read} FROM cahiers_vt WHERE id = '${notebookId}'`);
};
const dialog = (name) => page.getByRole('dialog', { name });
const saved = () => main().locator('.cvt-save-status').filter({ hasText: /^Enregistré$/ }).waitFor();

/** Waits until the stored payload answers `expected` at `path`. */
async function stored(path, expected) {
  assert.equal(await eventually(() => payload(path), (value) => value === expected), expected, path);
}

async function openDirectory() {
  await (await quickNavigation(page)).fill('cahiers');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  await main().getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).click();
  await heading(main(), 'Cahier VT Poste 77').waitFor();
  await main().getByRole('button', { name: /Fiches de/ }).click();
}

test('a VT notebook made through the command opens on its empty directory', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const [ok, id] = await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-07', companyId: null, status: 'active', details: { line: 'Ligne 272000' } },
  });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  const cahier = notebookRecord('Poste 77', 'VT-77-012');
  const [created, answer] = await call(page, 'cahier_vt_create', { projectId, cahier });
  assert.equal(created, true, JSON.stringify(answer));
  notebookId = answer.id;

  await openDirectory();
  await main().getByText('Aucune fiche dans le répertoire.', { exact: false }).waitFor();
  await shoot(page, 'notebook-fiches-empty');
});

test('the add dialog lists the catalogue, refuses untranscribed entries and adds fiche 9', async () => {
  await main().getByRole('button', { name: 'Ajouter une fiche' }).click();
  const add = dialog('Ajouter une fiche');
  await add.waitFor();
  await add.getByText('F1–117 · F200').waitFor();
  const untranscribed = add.getByRole('button', { name: /^14 Châssis/ });
  assert.equal(await untranscribed.isDisabled(), true, 'an untranscribed entry cannot be drawn');
  await add.getByRole('button', { name: /^14 Châssis/ }).getByText('Fiche type non encore transcrite').waitFor();
  await shoot(page, 'notebook-fiches-catalogue');
  await add.getByRole('searchbox', { name: 'Rechercher une fiche' }).fill('zzz');
  await add.getByText('Aucune fiche ne correspond. La fiche 200 (vierge)', { exact: false }).waitFor();
  await add.getByRole('searchbox', { name: 'Rechercher une fiche' }).fill('9');
  await add.getByRole('radio', { name: 'Électrique' }).click();
  await add.getByRole('button', { name: /^9 Cadres Jeumont/ }).click();
  await add.getByText('Créer aussi les fiches liées').waitFor();
  await add.getByText('VT8 Câbles · Fiche type non encore transcrite').waitFor();
  await add.getByRole('textbox', { name: 'Équipement' }).fill('CdV 12');
  await shoot(page, 'notebook-fiches-add-unit');
  await add.getByRole('button', { name: 'Ajouter' }).click();
  await main().getByRole('heading', { name: 'VT9 Cadres Jeumont' }).waitFor();
  await saved();
  await stored('$.fiches[0].template', '9');
  assert.equal(payload('$.fiches[0].identification'), 'CdV 12');
  assert.equal(payload('$.fiches[0].createdBy') !== null, true, 'the adder is recorded');
  assert.equal(sql(`SELECT json_array_length(payload, '$.fiches') FROM cahiers_vt WHERE id = '${notebookId}'`), '1');
});

test('a unit fiche is pointed C, NC, NA, R with a reserve, measured, then pointed C at once', async () => {
  const fiche = main().getByRole('article', { name: 'VT9 Cadres Jeumont' });
  const codes = (n) => fiche.getByRole('group', { name: `Pointage de l’opération ${n}` });
  await fiche.getByText('Fiche 8 : Fiche type non encore transcrite').waitFor();
  await codes(3).getByRole('button', { name: 'C', exact: true }).click();
  await codes(4).getByRole('button', { name: 'NC', exact: true }).click();
  await codes(5).getByRole('button', { name: 'NA', exact: true }).click();
  await codes(6).getByRole('button', { name: 'R', exact: true }).click();
  const reserve = dialog('Réserve');
  await reserve.waitFor();
  await shoot(page, 'notebook-fiches-reserve');
  await reserve.getByRole('button', { name: 'Déclarer R1' }).click();
  await codes(6).getByRole('button', { name: 'R1' }).waitFor();
  await fiche.getByRole('textbox', { name: 'Mesure de l’opération 1' }).fill('12,5 m');
  await fiche.getByRole('textbox', { name: 'Mesure de l’opération 2' }).fill('300 m');
  await fiche.getByRole('textbox', { name: 'Mesure de l’opération 2' }).blur();
  await fiche.getByRole('button', { name: 'Pointer C les opérations restantes' }).click();
  await fiche.getByText('9 / 9 opérations pointées').waitFor();
  await saved();
  const ops = JSON.parse(payload('$.fiches[0].sections')).flatMap((section) => section.operations.map((operation) => operation.id));
  const records = async () => JSON.parse(payload('$.fiches[0].records'));
  await stored(`$.fiches[0].records."${ops[8]}".value`, 'C');
  const pointed = await records();
  assert.deepEqual(
    ops.map((id) => pointed[id]?.value),
    ['C', 'C', 'C', 'NC', 'NA', 'R1', 'C', 'C', 'C'],
  );
  assert.equal(pointed[ops[0]].measure, '12,5 m');
  assert.equal(pointed[ops[4]].visa, '', 'NA leaves the visa empty');
  assert.equal(pointed[ops[3]].visa, 'EMA');
  assert.equal(payload('$.reserves[0].number'), '1');
  await codes(3).getByRole('button', { name: 'C', exact: true }).focus();
  await page.getByRole('tooltip').getByText('Signé par Élodie MARTIN', { exact: false }).waitFor();
  await shoot(page, 'notebook-fiches-unit');
  // Pressing the code given takes it back.
  await codes(4).getByRole('button', { name: 'NC', exact: true }).click();
  await saved();
  await stored(`$.fiches[0].records."${ops[3]}"`, '');
});

test('a group fiche on a new generic fiche 200 is filled by row, column and key', async () => {
  await main().getByRole('button', { name: 'Ajouter une fiche' }).click();
  const add = dialog('Ajouter une fiche');
  await add.getByRole('radio', { name: /Regroupement/ }).click();
  await add.getByRole('button', { name: /^200 Fiche vierge/ }).click();
  await add.getByRole('textbox', { name: 'Nom du regroupement' }).fill('Signaux du faisceau');
  await add.getByRole('textbox', { name: 'Installations' }).fill('C 201\nC 203; C 205');
  await shoot(page, 'notebook-fiches-add-group');
  await add.getByRole('button', { name: 'Ajouter' }).click();
  const fiche = main().getByRole('article', { name: 'VT200bis Fiche vierge' });
  await fiche.waitFor();
  await saved();
  await stored('$.generics[0].identification', 'FG (V200)');
  assert.equal(payload('$.fiches[1].kind'), 'group');
  assert.equal(payload('$.fiches[1].genericId'), payload('$.generics[0].id'));
  assert.equal(sql(`SELECT json_array_length(payload, '$.fiches[1].installations') FROM cahiers_vt WHERE id = '${notebookId}'`), '3');

  await fiche.getByRole('row', { name: /C 201/ }).getByRole('button', { name: 'Remplir la ligne' }).click();
  await fiche.getByRole('button', { name: 'Remplir la colonne 1' }).click();
  await saved();
  const operation = payload('$.generics[0].sections[7].operations[0].id');
  await stored(`$.fiches[1].installations[2].cells."${operation}"`, 'C');
  const cell = fiche.getByRole('button', { name: 'C 203, opération 1' });
  await cell.focus();
  await page.keyboard.press('n');
  await saved();
  await stored(`$.fiches[1].installations[1].cells."${operation}"`, 'NC');
  await cell.click();
  await page.getByRole('menu', { name: 'Pointage de C 203' }).waitFor();
  await shoot(page, 'notebook-fiches-group-menu');
  await page.getByRole('menuitem', { name: /Non applicable/ }).click();
  await saved();
  await stored(`$.fiches[1].installations[1].cells."${operation}"`, 'NA');
  assert.equal(payload('$.fiches[1].installations[1].visa'), 'EMA', 'the row takes the stamp, NA included');
  const date = fiche.getByRole('textbox', { name: 'Date de C 205' });
  await date.fill('31/02/2026');
  await date.blur();
  assert.equal(await date.getAttribute('aria-invalid'), 'true', 'an impossible date is refused');
  await date.fill('03/03/2026');
  await date.blur();
  await saved();
  await stored('$.fiches[1].installations[2].date', '2026-03-03');
  await shoot(page, 'notebook-fiches-group');
});

test('pièce 3 configures the generic fiche: a point added and struck NA, which the group then fills NA', async () => {
  await main().getByRole('button', { name: /Fiches types génériques/ }).click();
  const card = main().getByRole('article', { name: 'FG (V200) Fiche vierge' });
  await card.getByText('1 regroupement').waitFor();
  await card.getByRole('button', { name: 'Ajouter un point dans « Pose »' }).click();
  await card.getByRole('textbox', { name: 'Libellé de l’opération 1' }).fill('Serrage des bornes');
  await card.getByRole('radiogroup', { name: 'Applicabilité de l’opération 1' }).getByRole('radio', { name: 'NA' }).click();
  await card.getByRole('textbox', { name: 'Tolérance de l’opération 2' }).fill('Sous 8 jours');
  await card.getByText('1 NA').waitFor();
  assert.equal(await card.getByRole('button', { name: 'Retirer cette fiche générique' }).isDisabled(), true, 'a used generic fiche stays');
  await saved();
  await stored('$.generics[0].sections[1].operations[0].applicable', '0');
  assert.equal(payload('$.generics[0].sections[1].operations[0].added'), '1');
  await shoot(page, 'notebook-fiches-generic');

  await main().getByRole('button', { name: 'Ajouter une fiche générique' }).click();
  const picker = dialog('Ajouter une fiche type générique');
  // The list is drawn before what it leaves out is looked for.
  await picker.getByRole('button', { name: /^9 Cadres Jeumont/ }).waitFor();
  assert.equal(await picker.getByRole('button', { name: /^200 Fiche vierge/ }).count(), 0, 'a template already generic is not offered');
  await picker.getByRole('button', { name: /^9 Cadres Jeumont/ }).click();
  const second = main().getByRole('article', { name: 'FG (V9) Cadres Jeumont' });
  await second.getByText('0 regroupement').waitFor();
  await second.getByRole('button', { name: 'Retirer cette fiche générique' }).click();
  await dialog('Retirer cette fiche générique ?').getByRole('button', { name: 'Retirer' }).click();
  await saved();
  await stored('json_array_length($.generics)', '1');

  await main().getByRole('button', { name: /Fiches de/ }).click();
  await main().getByRole('list', { name: 'Fiches' }).getByRole('button', { name: /Signaux du faisceau/ }).click();
  const group = main().getByRole('article', { name: 'VT200bis Fiche vierge' });
  await group.getByRole('row', { name: /C 201/ }).getByRole('button', { name: 'Remplir la ligne' }).click();
  await saved();
  const added = payload('$.generics[0].sections[1].operations[0].id');
  await stored(`$.fiches[1].installations[0].cells."${added}"`, 'NA');
});

test('a fiche is placed at a chosen position in the directory, then back at its end', async () => {
  await main().getByRole('list', { name: 'Fiches' }).getByRole('button', { name: /Signaux du faisceau/ }).click();
  const place = main().getByRole('combobox', { name: 'Placer la fiche' });
  await place.selectOption('0');
  await saved();
  await stored('$.fiches[0].kind', 'group');
  await main().getByRole('list', { name: 'Fiches' }).getByRole('button').first().filter({ hasText: 'Signaux du faisceau' }).waitFor();
  await shoot(page, 'notebook-fiches-placed');
  await place.selectOption({ label: 'En fin de répertoire' });
  await saved();
  await stored('$.fiches[1].kind', 'group');
});

test('a "marche" notebook imports a search table: plan, rows set aside, "Créer", order by centre', async () => {
  const [created, answer] = await call(page, 'cahier_vt_create', { projectId, cahier: { ...notebookRecord('Poste 78', 'VT-78-001'), template: 'marche' } });
  assert.equal(created, true, JSON.stringify(answer));
  const marketId = answer.id;
  const table = join(dataDir, 'tableau.xlsx');
  const cells = { B1: 'PRCI 78', B2: 'VT', B3: 'poste', B4: 'A', A6: 'Équipement', B6: 'Centre', C6: 'Type de fiche', D6: 'Observations' };
  const rows = [
    ['CdV 1', 'Sud', 'VT9', ''],
    ['CdV 2', 'Nord', 'VT9', 'Cadre à reprendre'],
    ['CdV 3', 'nord ', 'VT 9 bis', ''],
    ['CdV 4', 'Nord', 'VT9', ''],
    ['Relais', 'Nord', 'VT39', ''],
    ['Châssis 1', 'Nord', 'VT14', ''],
    ['Borne', 'Nord', 'K12', ''],
    ['Sans type', 'Nord', '', ''],
  ];
  rows.forEach((row, index) => row.forEach((value, column) => value && (cells[`${'ABCD'[column]}${7 + index}`] = value)));
  execFileSync('/usr/bin/python3', [join(import.meta.dirname, 'search_table.py'), table, JSON.stringify({ sheets: [{ name: 'VT Poste 78', cells, shared: ['A6', 'C7', 'A8'] }] })]);

  await main().getByRole('button', { name: 'Cahiers du chantier' }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 78' }).click();
  await main().getByRole('button', { name: /Répertoire des fiches/ }).click();
  await main().getByRole('button', { name: 'Importer le tableau de recherche' }).click();
  const importer = dialog('Importer le tableau de recherche');
  await importer.getByText('Choisir le fichier Excel').waitFor();
  await shoot(page, 'notebook-fiches-import-empty');
  await importer.getByLabel('Fichier du tableau de recherche').setInputFiles(table);
  await importer.getByText('Poste PRCI 78 · VT · zone poste · indice A').waitFor();
  await importer.getByText('4 lignes écartées').waitFor();
  await importer.getByText('Ligne 12 (Châssis 1) : fiche type non encore transcrite (VT14)').waitFor();
  await importer.getByText('Ligne 12 (Châssis 1) : fiche type non encore transcrite (VT15)').waitFor();
  await importer.getByText('Ligne 13 (Borne) : fiche K12 : autre type de cahier').waitFor();
  await importer.getByText('Ligne 14 (Sans type) : type de fiche manquant').waitFor();
  assert.equal(payload('json_array_length($.fiches)'), '2', 'nothing reaches the notebook before "Créer"');
  await shoot(page, 'notebook-fiches-import-plan');
  await importer.getByRole('button', { name: 'Créer 4 fiches' }).click();
  const marketPayload = (path) => sql(`SELECT json_extract(payload, '${path}') FROM cahiers_vt WHERE id = '${marketId}'`);
  await eventually(() => marketPayload('$.fiches[3].kind'), (kind) => kind === 'releve');
  const fiches = JSON.parse(marketPayload('$.fiches'));
  assert.deepEqual(
    fiches.map((fiche) => [fiche.kind, fiche.centre, fiche.identification]),
    [
      ['unit', 'Sud', 'CdV 1'],
      ['unit', 'Nord', 'Cadres Jeumont - Nord'],
      ['group', 'Nord', 'Cadres Jeumont - Nord'],
      ['releve', 'Nord', 'Relais'],
    ],
  );
  assert.deepEqual(fiches[2].installations.map((row) => row.label), ['CdV 2', 'CdV 3', 'CdV 4']);
  assert.equal(fiches[2].observations, 'CdV 2 : Cadre à reprendre');
  assert.equal(marketPayload('$.generics[0].identification'), 'FG (V9)');
  await main().getByRole('heading', { name: 'VT9 Cadres Jeumont' }).waitFor();
  await shoot(page, 'notebook-fiches-imported');
  await main().getByRole('button', { name: 'Cahiers du chantier' }).click();
});

test('the directory keeps its fiches over a reload, and the page spoke French without console errors', async () => {
  await page.reload();
  await signIn(page, admin);
  await page.locator('.app-frame').waitFor();
  await openDirectory();
  await main().getByRole('list', { name: 'Fiches' }).getByRole('button', { name: /CdV 12/ }).waitFor();
  await main().getByRole('list', { name: 'Fiches' }).getByRole('button', { name: /Signaux du faisceau/ }).waitFor();
  await shoot(page, 'notebook-fiches-reloaded');
  assert.deepEqual(consoleErrors, []);
});
