// End-to-end run of the cover page and pieces 1 and 2 against the real
// native side:
//   node e2e/cover_pieces.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: makes a project with two companies and an
// installation with its centres, creates a VT notebook through the wizard,
// fills its cover page (station chosen from the project's installations,
// centre, MOE countersignature), pastes reference documents "from Excel"
// (a date outside the calendar comes in empty), and puts back a removed base
// aide-mémoire text; sqlite3 reads what the autosave stored. Screenshots go
// to test-output/cover-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, quickNavigation, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { eventually } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/cover_pieces.mjs PROGRAM');

const admin = { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' };

let host, address, browser, page, dataDir, projectId, notebookId;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-cover-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const stored = (path) => sql(`SELECT json_extract(payload, '${path}') FROM cahiers_vt WHERE id = '${notebookId}'`);
const saved = () => main().locator('.cvt-save-status').filter({ hasText: /^Enregistré$/ }).waitFor();
// The autosave runs 800 ms after the last change: the stored value is read until it comes.
async function storedSoon(read, expected) {
  assert.equal(await eventually(read, (value) => value === expected), expected);
}
const tab = (name) => main().getByRole('button', { name: new RegExp(name) }).first();

test('a VT notebook is made on a project with an installation', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const [, company] = await call(page, 'save_company', { id: null, revision: null, name: 'Signaux du Nord', logoHash: null });
  await call(page, 'save_company', { id: null, revision: null, name: 'Caténaires de Flandre', logoHash: null });
  const details = { client: 'SNCF Réseau', line: 'Ligne 272000', location: 'Lille', post: 'PRCI 77', manager: 'Jean Dupont', country: 'FR' };
  const [ok, id] = await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-07', companyId: company.id, status: 'active', details },
  });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  const centres = JSON.stringify([{ id: 'c1', n: 'Centre Nord', pk: '', de: '12+300', a: '13+100' }]);
  const [siteOk, site] = await call(page, 'save_project_record', {
    input: { id: null, projectId, kind: 'site', parentId: null, equipmentId: null, revision: null, fields: { name: 'Lille' } },
  });
  assert.equal(siteOk, true, JSON.stringify(site));
  const [postOk, post] = await call(page, 'save_project_record', {
    input: { id: null, projectId, kind: 'installation', parentId: site, equipmentId: null, revision: null, fields: { name: 'PRCI 77', commune: 'Lille', centres } },
  });
  assert.equal(postOk, true, JSON.stringify(post));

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
  await saved();
  notebookId = sql(`SELECT id FROM cahiers_vt WHERE project_id = '${projectId}'`);
  assert.match(notebookId, /^[0-9a-f-]{36}$/);
});

test('the cover page takes the station from the installations, its centre and a countersignature', async () => {
  await tab('Page de garde').click();
  await heading(main(), 'Page de garde').waitFor();
  await main().getByText('Aperçu de l’export').first().waitFor();
  await shoot(page, 'cover-page');
  const form = main().getByRole('region', { name: 'Chantier et installations' });
  const station = form.getByRole('combobox', { name: 'Poste' });
  // Until the installations arrive the field is free text; once they are in, it is their list, or free text said to be outside them.
  await station.or(form.getByText('Saisie libre : hors des postes du chantier.')).waitFor();
  if ((await station.count()) === 0) {
    // The wizard's free text matches no installation: the list comes back once it is cleared.
    await form.getByRole('textbox', { name: 'Poste' }).fill('PRCI 77');
  }
  await form.getByRole('combobox', { name: 'Poste' }).selectOption({ label: 'PRCI 77 · Lille' });
  await form.getByRole('combobox', { name: 'Centre' }).selectOption({ label: 'Centre Nord · 12+300 → 13+100' });
  await form.getByLabel('Ligne').fill('Ligne 272000 Paris-Nord – Lille');
  await main().getByRole('complementary', { name: 'Aperçu de l’export' }).getByText('GARE - POSTE - CENTRE : PRCI 77 - Centre Nord').waitFor();
  await main().getByRole('complementary', { name: 'Aperçu de l’export' }).scrollIntoViewIfNeeded();
  await shoot(page, 'cover-preview');
  await main().getByRole('button', { name: /Contresignature MOE/ }).click();
  const moe = main().getByRole('group', { name: 'Contresignature MOE (externalisation)' });
  await moe.getByLabel('Nom').fill('Paul Leroy');
  await moe.getByLabel('Visa').fill('PLE');
  // Each change may be stored by an autosave of its own.
  await storedSoon(() => stored('$.header.location'), 'PRCI 77');
  await storedSoon(() => stored('$.header.centre'), 'Centre Nord');
  await storedSoon(() => stored('$.header.moe.name'), 'Paul Leroy');
  await moe.scrollIntoViewIfNeeded();
  await shoot(page, 'cover-signatories');
  await main().getByRole('region', { name: 'Droits sur ce cahier' }).scrollIntoViewIfNeeded();
  await shoot(page, 'cover-rights');
  await moe.getByRole('button', { name: 'Retirer la contresignature' }).click();
  await saved();
  await storedSoon(() => stored('$.header.moe'), '');
});

test('reference documents pasted from a spreadsheet are added, a date outside the calendar left empty', async () => {
  await tab('Documents de référence').click();
  await heading(main(), 'Documents de référence').waitFor();
  await main().getByText('Aucun document. Ajoutez les documents de base et d’exécution « VT » du sous-chantier.').waitFor();
  await shoot(page, 'cover-references-empty');
  await main().getByRole('button', { name: 'Coller depuis Excel' }).click();
  const paste = page.getByRole('dialog', { name: 'Coller depuis Excel' });
  await paste.getByText('Ordre des colonnes : Document · Date d’édition · Indice · Rectificatif.').waitFor();
  await paste.getByRole('textbox', { name: 'Lignes copiées' }).fill('V23.33.226.026 E00\t15/03/2024\t2\tR1 du 02/04/2024\n\nV23.33.226.026 E02\t31/02/2025\tB');
  await paste.getByRole('button', { name: 'Ajouter 2 ligne(s)' }).waitFor();
  await shoot(page, 'cover-references-paste');
  await paste.getByRole('button', { name: 'Ajouter 2 ligne(s)' }).click();
  await storedSoon(() => stored('$.references[0].editionDate'), '2024-03-15');
  assert.equal(stored('$.references[0].rectificatif'), 'R1 du 02/04/2024');
  assert.equal(stored('$.references[1].editionDate'), '');
  assert.equal(stored('$.references[1].index'), 'B');
  await main().getByRole('button', { name: 'Monter' }).nth(1).click();
  await storedSoon(() => stored('$.references[0].document'), 'V23.33.226.026 E02');
  await page.mouse.move(0, 0);
  await shoot(page, 'cover-references');
});

test('a base aide-mémoire text removed is offered back by "Socle VT"', async () => {
  await tab('Documents aide-mémoire').click();
  await heading(main(), 'Documents aide-mémoire').waitFor();
  await main().getByRole('button', { name: 'Supprimer la ligne' }).first().waitFor();
  assert.equal(await main().getByRole('button', { name: /^Socle VT/ }).count(), 0, 'the wizard added the 23 base texts');
  await main().getByRole('button', { name: 'Supprimer la ligne' }).first().click();
  await main().getByRole('button', { name: 'Socle VT (1)' }).waitFor();
  const texts = () => sql(`SELECT json_array_length(payload, '$.aideMemoire') FROM cahiers_vt WHERE id = '${notebookId}'`);
  await storedSoon(texts, '22');
  await shoot(page, 'cover-aide');
  await main().getByRole('button', { name: 'Socle VT (1)' }).click();
  await storedSoon(texts, '23');
  assert.deepEqual(consoleErrors, []);
});
