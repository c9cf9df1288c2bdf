// End-to-end run of the notebook screens against the real native side:
//   node e2e/notebooks.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: opens "Cahiers VT" by the quick navigation,
// picks a project, creates a notebook through the kind chooser and the
// three-step wizard, signs in "Mon pointage" (the change is saved on its
// own: revision 2 in `cahiers_vt`, read by sqlite3, and kept over a reload),
// meets a save made meanwhile through the command door (stale banner,
// "Annuler mes modifications"), walks the lifecycle (preparation, closure,
// back to preparation, next edition), trashes a notebook with its typed
// number and restores it, opens the notebooks from the project page, and
// deletes one for good: gone at once in local mode, with its purge row.
// Screenshots go to test-output/notebook-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { eventually } from './waits.mjs';
import { call, createFirstAdministrator, heading, navigate, quickNavigation, screenshots, shoot, signIn, viewport, databaseQuery } from './ui.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/notebooks.mjs PROGRAM');

const admin = { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' };

let host, address, browser, page, dataDir, projectId, notebookId;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-notebooks-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const dialog = (name) => page.getByRole('dialog', { name });
const saveStatus = () => main().locator('.cvt-save-status');

async function openNotebooksPage() {
  await (await quickNavigation(page)).fill('cahiers');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  await heading(main(), 'Cahiers VT et cahiers de contrôles').waitFor();
}

test('the quick navigation opens "Cahiers VT", whose chooser finds the project', async () => {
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
  await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Gare de Douai', number: 'CH-2026-09', companyId: null, status: 'active', details: {} },
  });

  await openNotebooksPage();
  await main().getByText('Gare de Douai').waitFor();
  await shoot(page, 'notebook-projects');
  await main().getByRole('textbox', { name: 'Rechercher un chantier' }).fill('272000');
  assert.equal(await main().getByText('Gare de Douai').count(), 0, 'the search keeps the projects of that line');
  await main().getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click();
  await heading(main(), 'Aucun cahier sur ce chantier').waitFor();
  await main().getByText('Ligne 272000 · Lille · PRCI 77').waitFor();
  await shoot(page, 'notebook-empty');
});

test('the kind chooser and the three steps of the wizard create a notebook that opens in the editor', async () => {
  await main().getByRole('button', { name: 'Créer le premier cahier' }).click();
  await dialog('Nouveau cahier').waitFor();
  await shoot(page, 'notebook-kind');
  await dialog('Nouveau cahier').getByRole('button', { name: /Cahier de VT/ }).click();

  const wizard = main().getByRole('region', { name: 'Création du cahier' });
  await wizard.getByText('NOUVEAU CAHIER VT').waitFor();
  const next = wizard.getByRole('button', { name: 'Suivant' });
  assert.equal(await next.isDisabled(), true, 'step 0 needs a title and a number');
  await wizard.getByLabel('Nom du cahier dans le chantier *').fill('Poste 77');
  await wizard.getByLabel('Cahier de VT n° *').fill('VT-77-012');
  assert.equal(await wizard.getByLabel('Établissement *').inputValue() !== '', true, 'the project company is the establishment');
  await heading(wizard, 'Cahier VT Poste 77').waitFor();
  await shoot(page, 'notebook-wizard-identity');
  await wizard.getByRole('button', { name: 'Créer le cahier' }).scrollIntoViewIfNeeded();
  await shoot(page, 'notebook-wizard-identity-end');
  await next.click();
  assert.equal(await wizard.getByLabel('Chantier *').inputValue(), 'Poste 77 Lille-Flandres');
  assert.equal(await wizard.getByRole('textbox', { name: 'Poste', exact: true }).inputValue(), 'Lille - PRCI 77');
  await wizard.getByLabel('Périmètre et limites d’intervention').fill('Du carré 201 au carré 214, voies 1 et 2.');
  await shoot(page, 'notebook-wizard-location');
  await next.click();
  assert.equal(await wizard.getByLabel('Préparation du cahier — Nom').inputValue(), 'ÉLODIE MARTIN');
  assert.equal(await wizard.getByLabel('Responsable des VT — Nom').inputValue(), 'JEAN DUPONT');
  await wizard.getByText('Poste 77 · VT-77-012-0 · Signaux du Nord').waitFor();
  await shoot(page, 'notebook-wizard-people');
  await wizard.getByRole('button', { name: 'Créer le cahier' }).click();

  await heading(main(), 'Cahier VT Poste 77').waitFor();
  await main().getByText('VT-77-012-0 · Poste 77 Lille-Flandres').waitFor();
  await saveStatus().filter({ hasText: 'Enregistré' }).waitFor();
  notebookId = sql(`SELECT id FROM cahiers_vt WHERE project_id = '${projectId}'`);
  assert.match(notebookId, /^[0-9a-f-]{36}$/);
  assert.equal(sql(`SELECT revision FROM cahiers_vt WHERE id = '${notebookId}'`), '1');
  assert.equal(sql(`SELECT json_array_length(payload, '$.aideMemoire') FROM cahiers_vt WHERE id = '${notebookId}'`), '23');
  assert.equal(sql(`SELECT json_extract(payload, '$.header.perimeter') FROM cahiers_vt WHERE id = '${notebookId}'`), 'Du carré 201 au carré 214, voies 1 et 2.');
  await shoot(page, 'notebook-editor');
});

test('a signature drawn in "Mon pointage" is saved on its own as revision 2 and kept over a reload', async () => {
  const trigram = main().getByRole('textbox', { name: 'Mon trigramme' });
  assert.equal(await trigram.inputValue(), 'EMA');
  await main().getByRole('textbox', { name: 'Ma fonction' }).fill('Responsable VT');
  await main().getByRole('button', { name: 'Ajouter ma signature' }).click();
  const signature = dialog('Ma signature · visa EMA');
  await signature.waitFor();
  const pad = signature.getByRole('img', { name: 'Zone de signature : signez ici' });
  const box = await pad.boundingBox();
  await page.mouse.move(box.x + 60, box.y + 90);
  await page.mouse.down();
  for (const [x, y] of [[110, 50], [160, 110], [220, 45], [290, 100], [360, 60]]) await page.mouse.move(box.x + x, box.y + y, { steps: 6 });
  await page.mouse.up();
  await shoot(page, 'notebook-signature');
  await signature.getByRole('tab', { name: 'Paraphe EMA' }).click();
  // The script fallbacks are our own assets, loaded for the canvas.
  await page.waitForFunction(() => document.fonts.check("84px 'Dancing Script'") && document.fonts.check("84px 'Kaushan Script'"));
  assert.equal(await page.evaluate(() => [...document.fonts].filter((face) => /Dancing|Kaushan/.test(face.family) && face.status === 'loaded').length), 2);
  await shoot(page, 'notebook-signature-visa');
  await signature.getByRole('tab', { name: 'Dessiner' }).click();
  await page.mouse.move(box.x + 60, box.y + 90);
  await page.mouse.down();
  await page.mouse.move(box.x + 300, box.y + 80, { steps: 10 });
  await page.mouse.up();
  await signature.getByRole('button', { name: 'Enregistrer' }).click();

  await saveStatus().filter({ hasText: 'Modifications en cours…' }).waitFor();
  await saveStatus().filter({ hasText: /^Enregistré$/ }).waitFor();
  assert.equal(sql(`SELECT revision FROM cahiers_vt WHERE id = '${notebookId}'`), '2');
  assert.match(sql(`SELECT json_extract(payload, '$.signatures.EMA') FROM cahiers_vt WHERE id = '${notebookId}'`), /^data:image\/png;base64,/);
  await main().getByRole('button', { name: 'Modifier ma signature' }).waitFor();

  await page.reload();
  await signIn(page, admin);
  await page.locator('.app-frame').waitFor();
  await openNotebooksPage();
  await main().getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).waitFor();
  await shoot(page, 'notebook-listing');
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).click();
  await main().getByRole('button', { name: 'Modifier ma signature' }).waitFor();
  assert.equal(await main().getByRole('textbox', { name: 'Ma fonction' }).inputValue(), 'Responsable VT', 'the function is kept on this workstation');
});

test('a save made meanwhile through the door shows the stale banner, and "Annuler mes modifications" goes back', async () => {
  const [, listing] = await call(page, 'cahier_vt_list', { projectId });
  const stored = listing.items[0];
  const cahier = { ...stored.cahier, header: { ...stored.cahier.header, uo: 'SNCF Réseau — DT Hauts-de-France' } };
  const [ok, saved] = await call(page, 'cahier_vt_save', { id: notebookId, expectedRevision: 2, cahier, seenActs: null });
  assert.equal(ok, true, JSON.stringify(saved));
  assert.equal(sql(`SELECT revision FROM cahiers_vt WHERE id = '${notebookId}'`), '3');

  await main().getByRole('button', { name: 'Valider la préparation' }).click();
  await dialog('Valider la préparation').getByRole('button', { name: 'Valider et passer au pointage' }).click();
  const banner = main().locator('.cvt-banner[data-tone="bad"]');
  await banner.waitFor();
  await saveStatus().filter({ hasText: 'Non enregistré' }).waitFor();
  await shoot(page, 'notebook-stale');
  await banner.getByRole('button', { name: 'Annuler mes modifications' }).click();
  await saveStatus().filter({ hasText: /^Enregistré$/ }).waitFor();
  await main().locator('.cvt-state').filter({ hasText: 'En préparation' }).waitFor();
  assert.equal(sql(`SELECT json_extract(payload, '$.state') FROM cahiers_vt WHERE id = '${notebookId}'`), 'preparation');

  await main().getByRole('button', { name: 'Cahiers du chantier' }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).click();
  await heading(main(), 'Cahier VT Poste 77').waitFor();
});

test('the lifecycle: preparation, closure, back to preparation and the next edition', async () => {
  await main().getByRole('button', { name: 'Valider la préparation' }).click();
  const preparation = dialog('Valider la préparation');
  await preparation.getByText('Votre visa et la date seront inscrits dans cette case.').waitFor();
  await shoot(page, 'notebook-preparation');
  await preparation.getByRole('button', { name: 'Valider et passer au pointage' }).click();
  await main().locator('.cvt-state').filter({ hasText: 'En exécution' }).waitFor();
  await saveStatus().filter({ hasText: /^Enregistré$/ }).waitFor();
  assert.equal(sql(`SELECT json_extract(payload, '$.state') || ' ' || json_extract(payload, '$.header.preparation.visa') FROM cahiers_vt WHERE id = '${notebookId}'`), 'execution EMA');

  await main().getByRole('button', { name: 'Clôturer le cahier' }).click();
  const closure = page.getByRole('dialog').filter({ has: page.getByRole('heading', { name: /Clôture/ }) });
  await closure.waitFor();
  await shoot(page, 'notebook-closure');
  await closure.getByRole('button', { name: /Fermer|Annuler/ }).first().click();

  await main().getByRole('button', { name: 'Autres actions' }).click();
  await shoot(page, 'notebook-menu');
  await page.getByRole('menuitem', { name: /Revenir en préparation/ }).click();
  await dialog('Revenir en préparation ?').waitFor();
  await shoot(page, 'notebook-back-to-preparation');
  await dialog('Revenir en préparation ?').getByRole('button', { name: 'Revenir en préparation' }).click();
  await main().locator('.cvt-state').filter({ hasText: 'En préparation' }).waitFor();
  await saveStatus().filter({ hasText: /^Enregistré$/ }).waitFor();

  await main().getByRole('button', { name: 'Autres actions' }).click();
  await page.getByRole('menuitem', { name: /Créer l’édition suivante/ }).click();
  await dialog('Créer l’édition suivante ?').waitFor();
  await shoot(page, 'notebook-next-edition');
  await dialog('Créer l’édition suivante ?').getByRole('button', { name: 'Créer l’édition' }).click();
  await main().getByText('VT-77-012-1 · Poste 77 Lille-Flandres').waitFor();
  assert.equal(sql(`SELECT count(*) FROM cahiers_vt WHERE project_id = '${projectId}'`), '2');
  await shoot(page, 'notebook-edition');
});

test('a notebook goes to the trash with its typed number and comes back from it', async () => {
  await main().getByRole('button', { name: 'Autres actions' }).click();
  await page.getByRole('menuitem', { name: /Mettre à la corbeille/ }).click();
  const trash = dialog('Mettre ce cahier VT à la corbeille ?');
  await trash.waitFor();
  const action = trash.getByRole('button', { name: 'Mettre à la corbeille' });
  await trash.getByRole('textbox', { name: 'Numéro du cahier' }).fill('VT-77-012-1 ');
  assert.equal(await action.isDisabled(), true, 'a trailing space keeps the action disabled');
  await trash.getByRole('textbox', { name: 'Numéro du cahier' }).fill('VT-77-012-1');
  await shoot(page, 'notebook-trash');
  await action.click();
  await main().getByRole('button', { name: /Corbeille \(1\)/ }).click();
  await main().getByText('VT-77-012-1 · encore 30 jours pour restaurer').waitFor();
  assert.notEqual(sql(`SELECT json_extract(payload, '$.trashedAt') FROM cahiers_vt WHERE json_extract(payload, '$.header.indice') = '1'`), '');
  await shoot(page, 'notebook-trash-list');
  await main().getByRole('button', { name: 'Restaurer' }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).nth(1).waitFor();
  assert.equal(await main().getByRole('button', { name: /Corbeille/ }).count(), 0);
  assert.equal(sql(`SELECT count(*) FROM cahiers_vt WHERE json_extract(payload, '$.trashedAt') IS NOT NULL`), '0');
  await main().getByRole('group', { name: 'Type de cahier' }).getByRole('button', { name: /VT/ }).waitFor();
  await shoot(page, 'notebook-restored');
});

test('the project page opens its notebooks, whose back link returns to it', async () => {
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Poste 77 Lille-Flandres' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: 'Cahiers VT / Contrôles : 2 cahiers' }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).nth(1).waitFor();
  await shoot(page, 'notebook-from-project');
  await main().getByRole('button', { name: 'Retour au chantier' }).click();
  await main().getByRole('group', { name: 'Dossiers du chantier' }).scrollIntoViewIfNeeded();
  await shoot(page, 'notebook-project-tile');
  assert.deepEqual(consoleErrors, []);
});

test('a notebook deleted for good goes at once in local mode, leaving its purge row', async () => {
  await main().getByRole('button', { name: 'Cahiers VT / Contrôles : 2 cahiers' }).click();
  const edition = sql(`SELECT id FROM cahiers_vt WHERE json_extract(payload, '$.header.indice') = '1'`);
  await main().locator('.cvt-card').filter({ hasText: 'VT-77-012-1' }).getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).click();
  await main().getByRole('button', { name: 'Autres actions' }).click();
  await page.getByRole('menuitem', { name: /Supprimer définitivement/ }).click();
  const purge = dialog('Supprimer définitivement ce cahier VT ?');
  const summary = purge.getByRole('region', { name: 'Ce qui sera supprimé' });
  assert.deepEqual(await eventually(() => summary.getByRole('listitem').allTextContents(), (items) => items.length === 3), ['0 réserve', '0 photo', '0 FA supprimée']);
  await purge.getByRole('textbox', { name: 'Numéro du cahier' }).fill('VT-77-012-1');
  await shoot(page, 'notebook-purge');
  await purge.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await purge.waitFor({ state: 'detached' });
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).first().waitFor();
  assert.equal(await eventually(() => main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).count(), (count) => count === 1), 1);
  assert.equal(sql(`SELECT count(*) FROM cahiers_vt WHERE id = '${edition}'`), '0');
  assert.equal(sql(`SELECT count(*) FROM cahier_vt_purges WHERE id = '${edition}' AND project_id = '${projectId}'`), '1');
  assert.equal(sql(`SELECT count(*) FROM audit_events WHERE action = 'cahier_vt.purged_now' AND entity_id = '${edition}'`), '1');
  await shoot(page, 'notebook-purged');
  assert.deepEqual(consoleErrors, []);
});
