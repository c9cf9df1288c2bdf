// End-to-end run of the page "Entreprises" against the real native side:
//   node e2e/companies.mjs PROGRAM [PYTHON]
// In local mode, in headless Chromium at 1280×820: the administrator finds the
// page in the side bar and the quick navigation, adds a company with its logo
// (the scripted dialog answers the PNG's path), renames it, sees a
// technician's company in the shared directory only, filters, and deletes a
// company once confirmed; sqlite3 reads the rows. A technician is offered no
// such page. Then on a workstation bound through the central sign-in (the
// doubles of testing/doubles, run by PYTHON): a central technician is offered
// no page either, and a central administrator receives the service's company,
// sends a new one with its logo, and settles a company changed on both sides
// by keeping the workstation's version; the company editor's typing is kept
// as a recovery draft that the editor, opened again, resumes. Last, with the
// draft folder filled to its 1,000 entries through the commands, the editor's
// first draft is refused, a window close (SIGTERM) is held with the reason
// while the editor's card still lists its older drafts, and once the user
// deletes them the next close is confirmed. Screenshots go to
// test-output/companies-*.png.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openBound, scratch, startBoundScreens, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, draftFolder, fillDraftFolder, heading, navigate, quickNavigation, screenshots, shoot, signIn, viewport, databaseQuery } from './ui.mjs';
import { actUntil, eventually, expectEventually } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/companies.mjs PROGRAM [PYTHON]');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const technician = { firstName: 'Karim', lastName: 'Benali', username: 'kbenali', password: 'aiguillage nord 2026' };

// A 16×16 PNG: an orange square with a white bar, the company's logo.
const LOGO = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAHUlEQVR42mM4ECVHEmIY1UCShv94wYBoGI043AgAp59tJjIxEloAAAAASUVORK5CYII=',
  'base64',
);

/** A scripted file dialog answering the logo's path once: the environment of a host that reads it. */
function logoDialog(name) {
  const files = scratch(`corvantile-e2e-companies-${name}-`);
  const logo = join(files, 'logo signalis.png');
  writeFileSync(logo, LOGO);
  const script = join(files, 'answers.jsonl');
  writeFileSync(script, `${JSON.stringify(logo)}\n`);
  return { CORVANTILE_DIALOG_SCRIPT: script };
}

let local, bound, dataDir, boundData;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-companies-data-');
  local = await startScreens(program, dataDir, { env: logoDialog('local'), viewport, errors: consoleErrors });
});

after(() => stopScreens(local, bound));

const page = () => (bound ?? local).page;
const main = () => page().locator('main.content');
const sidebarEntries = () => page().getByRole('navigation', { name: 'Navigation principale' }).getByRole('button').allInnerTexts();
const card = (name) => main().getByRole('listitem').filter({ has: page().getByRole('heading', { level: 3, name, exact: true }) });
const cardNames = () => main().locator('.company-card h3').allInnerTexts();
const notice = (text) => main().getByRole('status').filter({ hasText: 'Opération réussie' }).getByText(text, { exact: true });
const sql = (query) => databaseQuery(dataDir, query);
const answer = async (command, args) => {
  const [ok, value] = await call(page(), command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(value)}`);
  return value;
};

async function openCompanies() {
  await actUntil(() => navigate(page(), 'Entreprises'), heading(main(), 'Entreprises'));
  await main().getByText('Chargement des entreprises…').waitFor({ state: 'detached' });
}

/** The editor opened by `opener`, its name filled, saved; the editor closes. */
async function saveInEditor(opener, title, name, { logo = false } = {}) {
  await opener.click();
  const editor = page().getByRole('dialog', { name: title });
  if (logo) {
    await editor.getByRole('button', { name: 'Importer un logo' }).click();
    await editor.getByText('Logo importé').waitFor();
    await editor.locator('.logo-image img').waitFor();
  }
  await editor.getByLabel('Nom de l’entreprise').fill(name);
  return editor;
}

async function lockSession() {
  await page().getByRole('button', { name: 'Verrouiller la session' }).click();
  await heading(page(), 'Heureux de vous retrouver.').waitFor();
}

test('a local administrator finds "Entreprises" after "Chantiers", in the side bar and the quick navigation', async () => {
  await page().goto(local.address);
  await createFirstAdministrator(page(), admin);
  const workspace = page().getByRole('group', { name: 'ESPACE DE TRAVAIL' });
  await workspace.getByRole('button', { name: 'Entreprises' }).waitFor();
  assert.deepEqual(await workspace.getByRole('button').allInnerTexts(), ['Tableau de bord', 'Chantiers', 'Entreprises']);
  const entries = await sidebarEntries();
  for (const page of ['Utilisateurs', 'Historique', 'Sauvegardes', 'Entreprises']) assert.ok(entries.includes(page), `${page} in ${entries}`);

  const search = await quickNavigation(page());
  await search.fill('entre');
  const dialog = page().getByRole('dialog', { name: 'Navigation rapide' });
  await expectEventually(() => dialog.getByRole('button', { name: /Entreprises/ }).allInnerTexts(), ['Entreprises'], 'the quick navigation finds the page');
  await dialog.getByRole('button', { name: 'Entreprises' }).click();
  await heading(main(), 'Entreprises').waitFor();
  await main().getByText('RÉPERTOIRE PARTAGÉ', { exact: true }).waitFor();
  await main().getByText('Gérez le répertoire partagé pour tous les techniciens.').waitFor();
  await heading(main(), 'Votre répertoire est vide').waitFor();
  // Local mode: no import of a former installation, no synchronisation.
  assert.equal(await main().getByText('Importer une ancienne installation').count(), 0);
  await shoot(page(), 'companies-empty');
});

test('a company is added with its logo, then renamed; the rows and the logo file hold what the page shows', async () => {
  await saveInEditor(main().getByRole('button', { name: 'Ajouter une entreprise' }).first(), 'Ajouter une entreprise', 'Signalis Nord', { logo: true });
  await shoot(page(), 'companies-editor');
  const editor = page().getByRole('dialog', { name: 'Ajouter une entreprise' });
  await editor.getByRole('button', { name: 'Enregistrer l’entreprise' }).click();
  await editor.waitFor({ state: 'detached' });
  await notice('« Signalis Nord » est disponible dans vos chantiers.').waitFor();
  const added = card('Signalis Nord');
  await added.locator('.logo-image img').waitFor();
  await added.getByText('Ajoutée par vous').waitFor();
  await added.getByText('0 chantier', { exact: true }).waitFor();
  await shoot(page(), 'companies-added');

  const [id, hash, revision, creator] = sql("SELECT id, logo_hash, revision, created_by FROM companies WHERE name = 'Signalis Nord'").split('|');
  assert.match(hash, /^[0-9a-f]{64}$/);
  assert.equal(revision, '1');
  assert.equal(creator, sql(`SELECT id FROM users WHERE username = '${admin.username}'`), 'created by the administrator');
  const logoFile = join(dataDir, 'company-logos', `${hash}.png`);
  assert.ok(existsSync(logoFile), `the logo kept as ${logoFile}`);
  assert.deepEqual(readFileSync(logoFile), LOGO, 'the logo kept byte for byte');

  const renamed = await saveInEditor(added.getByRole('button', { name: 'Modifier' }), 'Modifier l’entreprise', 'Signalis Nord-Est');
  await renamed.getByText('Logo importé').waitFor();
  await renamed.getByRole('button', { name: 'Enregistrer l’entreprise' }).click();
  await renamed.waitFor({ state: 'detached' });
  await notice('« Signalis Nord-Est » est disponible dans vos chantiers.').waitFor();
  await expectEventually(cardNames, ['Signalis Nord-Est'], 'the renamed company replaces its card');
  assert.equal(sql(`SELECT name || '|' || logo_hash || '|' || revision FROM companies WHERE id = '${id}'`), `Signalis Nord-Est|${hash}|2`);
});

test('a technician is offered no "Entreprises"; the company it adds is shared in the directory', async () => {
  await answer('create_user', { input: { ...technician, role: 'technician', email: '', phone: '' } });
  await lockSession();
  await signIn(page(), technician);
  await page().locator('.app-frame').waitFor();
  const sidebar = page().getByRole('navigation', { name: 'Navigation principale' });
  await sidebar.getByRole('button', { name: 'Chantiers' }).waitFor();
  assert.equal(await sidebar.getByRole('button', { name: 'Entreprises' }).count(), 0, 'no side bar entry');
  const search = await quickNavigation(page());
  await search.fill('entre');
  await page().getByText('Navigation rapide · La recherche métier sera ajoutée avec les données.').waitFor();
  assert.equal(await page().getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Entreprises' }).count(), 0, 'no quick navigation row');
  await page().keyboard.press('Escape');
  // The project form is where a technician adds a company: the same command.
  await answer('save_company', { id: null, revision: null, name: 'Caténaires Lyon', logoHash: null });

  await lockSession();
  await signIn(page(), admin);
  await openCompanies();
  const shared = card('Caténaires Lyon');
  await shared.getByText('Répertoire partagé').waitFor();
  // An administrator manages every company.
  await shared.getByRole('button', { name: 'Modifier' }).waitFor();
});

test('the filters narrow the directory by name and by creator', async () => {
  const field = main().getByLabel('Rechercher une entreprise');
  assert.equal(await field.getAttribute('placeholder'), 'Rechercher par nom…');
  await field.fill('  CATÉ ');
  await expectEventually(cardNames, ['Caténaires Lyon'], 'the trimmed search in French lower case');
  await main().getByLabel('Afficher').selectOption({ label: 'Mes entreprises' });
  await heading(main(), 'Aucun résultat').waitFor();
  await main().getByText('Modifiez votre recherche ou le filtre.').waitFor();
  await shoot(page(), 'companies-no-result');
  await field.fill('');
  await expectEventually(cardNames, ['Signalis Nord-Est'], 'only the administrator’s own company');
  await main().getByLabel('Afficher').selectOption({ label: 'Toutes les entreprises' });
  await expectEventually(async () => (await cardNames()).sort(), ['Caténaires Lyon', 'Signalis Nord-Est'], 'every live company');
  await shoot(page(), 'companies-list');
});

test('a company leaves the directory only once its deletion is confirmed', async () => {
  const confirmation = main().locator('.company-deletion');
  await card('Caténaires Lyon').getByRole('button', { name: 'Supprimer' }).click();
  await heading(confirmation, 'Retirer « Caténaires Lyon » du répertoire ?').waitFor();
  await confirmation.getByText('Aucun chantier ne lui est associé.', { exact: false }).waitFor();
  // The destructive actions are never drawn as the page's main button.
  const look = (button) => button.evaluate((element) => [...element.classList].filter((name) => name.startsWith('button-')).join(' '));
  assert.equal(await look(card('Signalis Nord-Est').getByRole('button', { name: 'Supprimer' })), 'button-ghost');
  assert.equal(await look(confirmation.getByRole('button', { name: 'Confirmer la suppression' })), 'button-primary button-danger');
  await expectEventually(() => main().getByRole('button', { name: 'Ajouter une entreprise' }).count(), 0, 'no addition while a deletion is asked');
  assert.equal(await card('Signalis Nord-Est').getByRole('button', { name: 'Modifier' }).isDisabled(), true, 'the cards wait for the answer');
  await shoot(page(), 'companies-deletion');
  await confirmation.getByRole('button', { name: 'Annuler' }).click();
  await confirmation.waitFor({ state: 'detached' });
  assert.equal(sql("SELECT count(*) FROM companies WHERE name = 'Caténaires Lyon' AND deleted_at IS NULL"), '1', 'cancelled: nothing removed');

  await card('Caténaires Lyon').getByRole('button', { name: 'Supprimer' }).click();
  await confirmation.getByRole('button', { name: 'Confirmer la suppression' }).click();
  await notice('« Caténaires Lyon » a été retirée du répertoire. Les chantiers existants sont conservés.').waitFor();
  await expectEventually(cardNames, ['Signalis Nord-Est'], 'the deleted company leaves the list');
  assert.match(sql("SELECT deleted_at FROM companies WHERE name = 'Caténaires Lyon'"), /^\d{4}-\d\d-\d\d/, 'kept with its deletion date');
  await main().getByRole('button', { name: 'Ajouter une entreprise' }).waitFor();
  await shoot(page(), 'companies-deleted');
  assert.deepEqual(consoleErrors, []);
});

// The service's company, as another workstation left it.
const REMOTE_ID = '5b0c7e2a-3d41-4f7e-9a8b-1c2d3e4f5a6b';

test('on a bound workstation a central technician is offered no "Entreprises"', async () => {
  await stopScreens(local);
  local = undefined;
  boundData = scratch('corvantile-e2e-companies-bound-');
  bound = await startBoundScreens(program, boundData, { env: logoDialog('bound'), python, viewport, errors: consoleErrors });
  await bound.doubles.control({ op: 'companies', reset: true, set: { [REMOTE_ID]: { name: 'Caténaires Est', revision: 3 } } });
  const sidebar = page().getByRole('navigation', { name: 'Navigation principale' });
  await sidebar.getByRole('button', { name: 'Chantiers' }).waitFor();
  assert.equal(await sidebar.getByRole('button', { name: 'Entreprises' }).count(), 0);
  assert.equal(await sidebar.getByRole('button', { name: 'Utilisateurs' }).count(), 0);
});

test('a central administrator receives the service’s company and sends a new one with its logo', async () => {
  await bound.doubles.control({ op: 'set', principal: { revision: 5, role: 'PLATFORM_ADMIN' } });
  await answer('cloud_check');
  await openBound(page(), bound.address);
  const sidebar = page().getByRole('navigation', { name: 'Navigation principale' });
  await sidebar.getByRole('button', { name: 'Entreprises' }).waitFor();
  const entries = await sidebarEntries();
  for (const absent of ['Utilisateurs', 'Historique', 'Sauvegardes']) assert.ok(!entries.includes(absent), `${absent} not in ${entries}`);

  await openCompanies();
  await card('Caténaires Est').getByText('Répertoire partagé').waitFor();
  await main().getByText('Importer une ancienne installation').waitFor();
  await shoot(page(), 'companies-central');

  const editor = await saveInEditor(main().getByRole('button', { name: 'Ajouter une entreprise' }).first(), 'Ajouter une entreprise', 'Voies Ouest', { logo: true });
  await editor.getByRole('button', { name: 'Enregistrer l’entreprise' }).click();
  await editor.waitFor({ state: 'detached' });
  await card('Voies Ouest').locator('.logo-image img').waitFor();
  const [kept] = (await answer('list_companies')).filter((company) => company.name === 'Voies Ouest');
  const sent = await eventually(async () => (await bound.doubles.control({ op: 'companies' })).companies[kept.id]);
  assert.equal(sent?.name, 'Voies Ouest', 'the service holds the new company');
  assert.equal(sent.logoHash, kept.logoHash, 'with its logo');
  assert.deepEqual(Buffer.from(sent.logo, 'base64'), LOGO);
});

test('a company changed on both sides is settled by keeping the workstation’s version', async () => {
  // A run still going after the last test could read the service's change between the list and the save, which
  // would then be refused as out of date: the service's next companies request waits until the save is made.
  await bound.doubles.control({ op: 'rule', path: '/v1/companies', times: 1, hold: 'companies-changed-here' });
  await bound.doubles.control({ op: 'companies', set: { [REMOTE_ID]: { name: 'Caténaires Est SA', revision: 4 } } });
  const [received] = (await answer('list_companies')).filter((company) => company.id === REMOTE_ID);
  await answer('save_company', { id: REMOTE_ID, revision: received.revision, name: 'Caténaires de l’Est', logoHash: null });
  await bound.doubles.control({ op: 'release', name: 'companies-changed-here' });
  // Opened again, the page synchronises and meets both changes.
  await navigate(page(), 'Tableau de bord');
  await main().locator('.companies-page').waitFor({ state: 'detached' });
  await openCompanies();
  const banner = main().locator('.company-conflict').filter({ hasText: '« Caténaires de l’Est » a changé sur cet ordinateur et sur le serveur' });
  // The refused upload names the company: the run's notice, which closes itself after 10 s, says it is not synchronised.
  const failure = page().getByRole('region', { name: 'Notifications' }).getByRole('alert').filter({ hasText: 'Entreprise non synchronisée : « Caténaires de l’Est »' });
  await failure.getByRole('button', { name: 'Actualiser' }).waitFor();
  await banner.getByText('Sur le serveur, elle s’appelle « Caténaires Est SA ». Choisissez la version à garder ; les autres entreprises sont à jour.').waitFor();
  await shoot(page(), 'companies-conflict');

  await banner.getByRole('button', { name: 'Garder la mienne' }).click();
  await banner.waitFor({ state: 'detached' });
  await failure.waitFor({ state: 'detached' });
  const settled = await eventually(async () => (await bound.doubles.control({ op: 'companies' })).companies[REMOTE_ID], (company) => company?.name === 'Caténaires de l’Est');
  assert.equal(settled?.name, 'Caténaires de l’Est', 'the service holds the workstation’s version');
  assert.equal(settled.revision, 5);
  await expectEventually(async () => (await answer('cloud_company_conflicts')).length, 0, 'no conflict left');
  await card('Caténaires de l’Est').waitFor();
  await shoot(page(), 'companies-settled');
  assert.deepEqual(consoleErrors, []);
});

test('the company editor keeps what was typed as a recovery draft, which a reopened editor resumes', async () => {
  const addButton = main().getByRole('button', { name: 'Ajouter une entreprise' }).first();
  const editor = await saveInEditor(addButton, 'Ajouter une entreprise', 'Signaux Nord');
  await editor.getByText('Saisie protégée sur cet appareil', { exact: true }).waitFor();
  const typed = (draft) => JSON.parse(draft.inputs.payload).name === 'Signaux Nord';
  const drafts = await eventually(() => answer('cloud_recovery_list', { projectId: 'new-company', kind: 'company' }), (found) => found.some(typed));
  const kept = drafts.find(typed);
  assert.equal(kept?.kind, 'company', 'the native side holds the typed name as a company draft');
  assert.equal(kept.inputs.projectId, 'new-company');
  await editor.getByRole('button', { name: 'Annuler' }).click();
  await editor.waitFor({ state: 'detached' });

  await addButton.click();
  const reopened = page().getByRole('dialog', { name: 'Ajouter une entreprise' });
  const recovery = reopened.locator('.form-recovery-card').filter({ hasText: 'Saisie protégée disponible' });
  await recovery.waitFor();
  await shoot(page(), 'companies-recovery');
  await recovery.getByRole('button', { name: /^Reprendre la dernière saisie protégée/ }).click();
  await reopened.getByText('Saisie restaurée ; saisie précédente conservée sur cet appareil').waitFor();
  await expectEventually(() => reopened.getByLabel('Nom de l’entreprise').inputValue(), 'Signaux Nord', 'the typed name is back');
  await shoot(page(), 'companies-resumed');
  await reopened.getByRole('button', { name: 'Annuler' }).click();
  await reopened.waitFor({ state: 'detached' });
  assert.deepEqual(consoleErrors, []);
});

test('with a full draft folder a close is held with the reason; the card’s deletion frees the folder and the next close goes through', async () => {
  const full = 'Espace de récupération plein. Conservez les brouillons avant de poursuivre.';
  const folder = draftFolder(boundData);
  await fillDraftFolder(page(), folder, 'new-company', 'company');
  const addButton = main().getByRole('button', { name: 'Ajouter une entreprise' }).first();
  await addButton.click();
  const editor = page().getByRole('dialog', { name: 'Ajouter une entreprise' });
  const recovery = editor.locator('.form-recovery-card').filter({ hasText: 'Saisie protégée disponible' });
  await recovery.getByText(/ · \d+ saisies conservées$/).waitFor();
  await editor.getByLabel('Nom de l’entreprise').fill('Signaux Sud');
  await editor.getByRole('alert').getByText(`Protection échouée — ne fermez pas l’application : ${full}`, { exact: true }).waitFor();
  await shoot(page(), 'companies-recovery-full');

  // The host has five seconds from the first signal before it ends without the page: the user acts at once.
  const held = `Fermeture suspendue : la saisie reste en mémoire. Réessayez après avoir rétabli le stockage. ${full}`;
  bound.host.kill('SIGTERM');
  await page().getByText(held, { exact: true }).waitFor();
  assert.equal(bound.host.exitCode, null, 'the window stays open');
  await recovery.getByRole('button', { name: 'Supprimer les saisies protégées' }).click();
  await editor.getByRole('alertdialog', { name: 'Supprimer les saisies protégées ?' }).getByRole('button', { name: 'Supprimer définitivement' }).click();
  await editor.getByText('Anciennes saisies protégées supprimées de cet appareil.', { exact: true }).waitFor();
  await editor.getByText('Saisie protégée sur cet appareil', { exact: true }).waitFor();

  const confirmation = page().waitForRequest((request) => request.url().endsWith('/__invoke/cloud_recovery_confirm_exit'));
  const exited = new Promise((resolve) => bound.host.once('exit', (code, signal) => resolve({ code, signal })));
  bound.host.kill('SIGTERM');
  assert.equal((await (await confirmation).response()).status(), 200, 'the page confirmed the exit');
  assert.deepEqual(await exited, { code: 0, signal: null });
  const kept = readdirSync(folder).length;
  assert.ok(kept >= 1 && kept < 1000, `the typed name kept as a draft, the older ones deleted: ${kept} entries`);
});

