// End-to-end run of the dashboard and the project screens against the real
// native side:
//   node e2e/projects.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: creates a company with a logo (the scripted
// dialog answers the PNG's path), creates a project (its team offline without a
// central profile, with no proposal), edits it, adds a site and
// an installation (the input data tile counting the new poste at once), sees
// the counters on the list and on the dashboard, draws
// the screens again in the dark theme, and deletes the project through the
// dialog with its typed confirmation.
// Screenshots of each screen go to test-output/projects-*.png.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { deflateSync } from 'node:zlib';
import { launchChromium, removeScratch, scratch, startHost, watchConsole } from './host.mjs';
import { call, callOnce, createFirstAdministrator, heading, navigate, screenshots, shoot, viewport } from './ui.mjs';
import { eventually, expectEventually } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/projects.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A 48×48 RGB PNG: a teal square with a white bar, the company's logo. */
function logoPng() {
  const size = 48;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < size; y += 1) {
    const row = [0];
    for (let x = 0; x < size; x += 1) row.push(...(y > 20 && y < 28 && x > 8 && x < 40 ? [255, 255, 255] : [15, 138, 122]));
    rows.push(Buffer.from(row));
  }
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

let host, address, browser, page;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  const files = scratch('corvantile-e2e-projects-files-');
  const logo = join(files, 'logo voies nord.png');
  writeFileSync(logo, logoPng());
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, `${JSON.stringify(logo)}\n`);
  ({ host, address } = await startHost(program, scratch('corvantile-e2e-projects-data-'), { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript } }));
  browser = await launchChromium({ viewport });
  page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, consoleErrors);
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) host.kill('SIGKILL');
  removeScratch();
});

const main = () => page.locator('main.content');
const greeting = () => heading(page, `Bonjour ${admin.firstName}`).or(heading(page, `Bonsoir ${admin.firstName}`));
const projects = async () => {
  const [ok, list] = await call(page, 'list_projects');
  assert.equal(ok, true, JSON.stringify(list));
  return list;
};

test('the first sign-in lands on the dashboard, and "Chantiers" invites to the first project', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  await greeting().waitFor();
  await main().getByText('0 chantier en cours').waitFor();
  // No project: nothing planned, nothing waiting.
  const greetingLine = async () => (await main().locator('.dashboard-greeting p').innerText()).trim();
  assert.equal(await eventually(greetingLine, (line) => line === 'Rien d’urgent : bonne journée sur les voies.'), 'Rien d’urgent : bonne journée sur les voies.');
  await shoot(page, 'projects-dashboard-empty');

  await navigate(page, 'Chantiers');
  await heading(page, 'Chantiers').waitFor();
  await heading(page, 'Votre premier chantier').waitFor();
  await shoot(page, 'projects-list-empty');
});

test('a project is created with a company and its logo; the page checks before the browser', async () => {
  await main().getByRole('button', { name: 'Créer mon premier chantier' }).click();
  await heading(page, 'Créer un chantier').waitFor();
  await page.getByLabel('Numéro / référence du projet *').fill('CH-2026-04');
  await page.getByRole('button', { name: 'Générer le chantier' }).click();
  await page.getByRole('alert').filter({ hasText: 'Renseignez le nom et le numéro du projet.' }).waitFor();
  assert.deepEqual(await projects(), [], 'nothing is sent while the form refuses');
  await shoot(page, 'projects-form-refused');

  await page.getByRole('button', { name: 'Ajouter une entreprise' }).click();
  const editor = page.getByRole('dialog', { name: 'Ajouter une entreprise' });
  await editor.getByText('Aucun logo').waitFor();
  await editor.getByRole('button', { name: 'Importer un logo' }).click();
  await editor.getByText('Logo importé').waitFor();
  await editor.locator('.logo-image img').waitFor();
  await editor.getByLabel('Nom de l’entreprise').fill('  Voies Nord  ');
  await shoot(page, 'projects-company-editor');
  await editor.getByRole('button', { name: 'Enregistrer l’entreprise' }).click();
  await editor.waitFor({ state: 'detached' });
  const [, companies] = await call(page, 'list_companies');
  assert.equal(companies.length, 1);
  assert.equal(companies[0].name, 'Voies Nord', 'the command trims the name');
  assert.match(companies[0].logoHash, /^[0-9a-f]{64}$/);
  assert.equal(await eventually(() => page.getByLabel('Entreprise du chantier').inputValue(), (id) => id === companies[0].id), companies[0].id, 'the new company is chosen');

  // 200 characters, twelve accented: 212 bytes, over the native bound, refused by the form with its length.
  const longName = `Rénové${'é'.repeat(11)}${'a'.repeat(183)}`;
  await page.getByLabel('Nom du projet *').fill(longName);
  assert.equal(await page.getByLabel('Nom du projet *').inputValue(), longName, 'the field takes 200 characters');
  await page.getByRole('button', { name: 'Générer le chantier' }).click();
  await page.getByRole('alert').filter({ hasText: 'Le nom du projet est trop long (200 caractères maximum, une lettre accentuée en compte deux).' }).waitFor();
  assert.equal(await page.getByLabel('Nom du projet *').getAttribute('aria-invalid'), 'true');
  assert.equal(await page.getByRole('alert').filter({ hasText: 'Renseignez le nom et le numéro du projet.' }).count(), 0);
  assert.deepEqual(await projects(), [], 'nothing is sent while the form refuses');
  await shoot(page, 'projects-form-too-long');
  await page.getByLabel('Nom du projet *').fill('Gonesse – renouvellement PRS');
  await page.getByLabel('Pays').selectOption({ label: 'France' });
  await page.getByLabel('Type de ligne').selectOption({ label: 'Ligne à grande vitesse (LGV)' });
  await page.getByLabel('Ligne', { exact: true }).fill('Gonesse à Lille-Frontière');
  // In the middle of the window the calendar fits neither below nor above its field: it stays inside the window.
  await page.getByRole('textbox', { name: 'Date de début' }).evaluate((field) => field.scrollIntoView({ block: 'center' }));
  await page.getByRole('button', { name: 'Calendrier — Date de début' }).click();
  const calendar = page.locator('.date-panel');
  await calendar.getByRole('button', { name: 'Aujourd’hui' }).waitFor();
  const box = await calendar.boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= viewport.height, `the calendar spans ${box.y} to ${box.y + box.height}`);
  await shoot(page, 'projects-date-picker');
  await page.keyboard.press('Escape');
  await calendar.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: /^Voies Nord/ }).click();
  await page.getByText('Titulaire / groupement').waitFor();
  await shoot(page, 'projects-form');
  await page.getByRole('button', { name: 'Générer le chantier' }).click();

  await heading(page, 'Gonesse – renouvellement PRS').waitFor();
  // The generated project opens at its top, its name whole below the header, however far the form was scrolled.
  await expectEventually(() => main().evaluate((content) => content.scrollTop), 0, 'the project opens at its top');
  const title = await heading(page, 'Gonesse – renouvellement PRS').boundingBox();
  const header = await page.locator('.topbar').boundingBox();
  assert.ok(title.y >= header.y + header.height, `the name starts at ${title.y}, under the header ending at ${header.y + header.height}`);
  const [created] = await projects();
  assert.deepEqual(
    [created.number, created.status, created.companyId, created.revision, created.details.country, created.details.lineType, created.details.holderCompanyIds],
    ['CH-2026-04', 'preparation', companies[0].id, 1, 'FR', 'high_speed', companies[0].id],
  );
  await main().getByText('Voies Nord · Gonesse à Lille-Frontière').waitFor();
  await main().locator('.project-overview .logo-image img').waitFor();
  // Without a central profile the team is offline and empty: no proposal, not even right after the generation.
  const team = main().getByRole('region', { name: 'Équipe VT' });
  await team.getByText('Vous êtes administrateur sur ce chantier.').waitFor();
  for (const absent of [team.getByRole('button', { name: 'Ajouter un agent VT' }), team.getByText('Proposer un agent VT'), team.getByText('Aucun membre synchronisé pour l’instant.'), team.getByRole('alert')])
    assert.equal(await absent.count(), 0);
  await shoot(page, 'projects-detail');
});

test('the project is edited, and its information panel shows what was entered', async () => {
  await main().getByRole('button', { name: 'Modifier le chantier' }).click();
  await heading(page, 'Modifier le chantier').waitFor();
  await main().getByRole('region', { name: 'Agents VT' }).getByText('Vous êtes administrateur sur ce chantier.').waitFor();
  await page.getByLabel('Nom du projet *').fill('Gonesse – PRS');
  await page.getByLabel('Statut du chantier').selectOption('active');
  await page.getByLabel('Chef de projet', { exact: true }).fill('Marc Lefèvre');
  await page.getByRole('button', { name: 'Enregistrer le chantier' }).click();
  await heading(page, 'Gonesse – PRS').waitFor();
  const [edited] = await projects();
  assert.deepEqual([edited.name, edited.status, edited.revision, edited.details.projectManager], ['Gonesse – PRS', 'active', 2, 'Marc Lefèvre']);

  await main().getByRole('button', { name: /Informations du chantier/ }).click();
  await main().getByText('Marc Lefèvre').waitFor();
  await main().getByText('France', { exact: true }).waitFor();
  await main().getByText('Ligne à grande vitesse (LGV)').waitFor();
  await shoot(page, 'projects-detail-information');
});

test('a site and an installation are added through the editor', async () => {
  await main().getByRole('button', { name: 'Ajouter une base' }).click();
  let editor = page.getByRole('dialog', { name: 'Ajouter · Base' });
  await editor.getByRole('button', { name: 'Enregistrer' }).click();
  await editor.getByRole('alert').filter({ hasText: 'Renseignez la désignation.' }).waitFor();
  await editor.getByLabel('Désignation *').fill('Base de Vémars');
  await editor.getByLabel('Adresse').fill('Rue de la Gare, 95470 Vémars');
  await shoot(page, 'projects-site-editor');
  await editor.getByRole('button', { name: 'Enregistrer' }).click();
  await editor.waitFor({ state: 'detached' });
  await main().getByText('Base de Vémars').waitFor();

  const inputData = (postes) => main().getByRole('button', { name: `Données d’entrée : ${postes}` });
  await inputData('0 poste').waitFor();
  await main().getByRole('button', { name: 'Ajouter un poste' }).click();
  editor = page.getByRole('dialog', { name: 'Nouveau poste' });
  await editor.getByLabel('Désignation *').fill('Poste SEI 13');
  await editor.getByRole('button', { name: 'SEI', exact: true }).click();
  await editor.getByLabel('Base de rattachement').selectOption({ label: 'Base de Vémars' });
  await editor.getByText('Poste SEI 13 · Base de Vémars').waitFor();
  await editor.getByLabel('PK', { exact: true }).pressSequentially('13 + 700 km');
  assert.equal(await editor.getByLabel('PK', { exact: true }).inputValue(), '13+700');
  await editor.getByRole('button', { name: 'Ajouter un centre' }).click();
  await editor.getByLabel('Nom du centre').fill('LGV KM Centre 456');
  await editor.getByRole('heading', { name: 'Implantation ferroviaire du SEI' }).waitFor();
  await shoot(page, 'projects-installation-editor');
  await editor.getByRole('button', { name: 'Enregistrer' }).click();
  await editor.waitFor({ state: 'detached' });
  await main().getByText('1 base · 1 poste').waitFor();
  // The input data tile follows at once: its PT, and the DEX and PVI of its one centre, to import.
  await inputData('1 poste').getByText('3 à importer').waitFor();
  await shoot(page, 'projects-detail-records');
  await shoot(inputData('1 poste'), 'projects-input-data-tile');

  const [{ id }] = await projects();
  const [ok, records] = await call(page, 'list_project_records', { projectId: id });
  assert.equal(ok, true);
  const [site, post] = records;
  assert.deepEqual([site.kind, site.fields.name, post.kind, post.parentId, post.fields.type, post.fields.pk], ['site', 'Base de Vémars', 'installation', site.id, 'SEI', '13+700']);
  assert.deepEqual(JSON.parse(post.fields.centres).map((centre) => centre.n), ['LGV KM Centre 456']);
});

test('the list and the dashboard show the project with its counters', async () => {
  await main().getByRole('button', { name: 'Tous les chantiers' }).click();
  const card = main().getByRole('article', { name: 'Gonesse – PRS' });
  await card.getByText('Voies Nord').waitFor();
  await card.getByText('Aucune réserve').waitFor();
  assert.deepEqual(await card.locator('.project-counters dd').allInnerTexts(), ['0', '0', '0']);
  await main().getByLabel('Rechercher un chantier').fill('voies');
  await card.waitFor();
  await main().getByLabel('Rechercher un chantier').fill('inconnu');
  await main().getByText('Aucun chantier ne correspond à la recherche.').waitFor();
  await main().getByLabel('Rechercher un chantier').fill('');
  await shoot(page, 'projects-list');

  await navigate(page, 'Tableau de bord');
  await greeting().waitFor();
  await main().getByText('1 chantier en cours').waitFor();
  const tile = main().getByRole('article', { name: 'Gonesse – PRS' });
  await tile.getByText('En cours', { exact: true }).waitFor();
  assert.equal(await tile.locator('.project-badge').innerText(), 'GO');
  // In local mode the tile shows the account's own role, not a project standing it does not have.
  assert.equal(await tile.locator('header p').innerText(), 'CH-2026-04 · Administrateur');
  await shoot(page, 'projects-dashboard');
  await tile.getByRole('button', { name: 'Ouvrir' }).click();
  await heading(page, 'Gonesse – PRS').waitFor();
});

test('the dark theme draws the same screens', async () => {
  const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
  await page.getByRole('button', { name: 'Changer de thème' }).click();
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  await heading(page, 'Gonesse – PRS').waitFor();
  await shoot(page, 'projects-dark-detail');
  await main().getByRole('button', { name: 'Modifier le chantier' }).click();
  await heading(page, 'Modifier le chantier').waitFor();
  await shoot(page, 'projects-dark-form');
  await page.getByRole('button', { name: 'Annuler' }).click();
  await main().getByRole('button', { name: 'Supprimer le chantier' }).click();
  const dialog = page.getByRole('dialog', { name: 'Supprimer définitivement ce chantier ?' });
  await dialog.getByText(/^Sur ce poste : /).waitFor();
  await shoot(page, 'projects-dark-delete-dialog');
  await dialog.getByRole('button', { name: 'Annuler' }).click();
  await dialog.waitFor({ state: 'detached' });
  await main().getByRole('button', { name: 'Tous les chantiers' }).click();
  await main().getByRole('article', { name: 'Gonesse – PRS' }).waitFor();
  await shoot(page, 'projects-dark-list');
  await navigate(page, 'Tableau de bord');
  await greeting().waitFor();
  await main().getByText('1 chantier en cours').waitFor();
  await shoot(page, 'projects-dark-dashboard');
  assert.equal(await theme(), 'dark');

  await page.getByRole('button', { name: 'Changer de thème' }).click();
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  await main().getByRole('article', { name: 'Gonesse – PRS' }).getByRole('button', { name: 'Ouvrir' }).click();
  await heading(page, 'Gonesse – PRS').waitFor();
});

test('the project is deleted through the dialog once its number is typed exactly', async () => {
  const [{ id }] = await projects();
  await main().getByRole('button', { name: 'Supprimer le chantier' }).click();
  const dialog = page.getByRole('dialog', { name: 'Supprimer définitivement ce chantier ?' });
  await dialog.getByText('Gonesse – PRS · CH-2026-04').waitFor();
  await dialog.getByText(/^Sur ce poste : 0 fiche · 0 document généré · 0 plan · 0 source de plans\./).waitFor();
  // A project without notebooks: the dialog offers no copy rather than an empty list.
  assert.equal(await dialog.getByText('Conserver une trace').count(), 0);
  const field = dialog.getByLabel('Saisissez le numéro du chantier pour confirmer.');
  const confirm = dialog.getByRole('button', { name: 'Supprimer définitivement' });
  await field.fill('CH-2026-04 ');
  assert.equal(await confirm.isDisabled(), true, 'a trailing space does not confirm');
  await field.fill('ch-2026-04');
  assert.equal(await confirm.isDisabled(), true, 'another letter case does not confirm');
  await field.fill('CH-2026-04');
  await dialog.getByText('Numéro confirmé').waitFor();
  await shoot(page, 'projects-delete-dialog');
  await confirm.click();
  await dialog.waitFor({ state: 'detached' });
  await heading(page, 'Votre premier chantier').waitFor();
  assert.deepEqual(await projects(), []);
  // Asked once: the refusal of a project out of reach reads as one whose access is being refreshed, which call() asks again for 10 s.
  const [ok] = await callOnce(page, 'project_delete_summary', { id });
  assert.equal(ok, false, 'the deleted project is out of reach');
  const [, companies] = await call(page, 'list_companies');
  assert.deepEqual(companies.map((company) => [company.name, company.deletedAt]), [['Voies Nord', null]], 'the company stays');
});

test('a long name without spaces stays inside the dashboard tile and the detail title', async () => {
  const name = 'Renouvellement_de_la_signalisation_du_poste_de_Gonesse_et_de_ses_abords_LGV_Nord_phase_2';
  const [ok] = await call(page, 'save_project', { input: { id: null, revision: null, name, number: 'CH-LONG', companyId: null, status: 'active', details: {} } });
  assert.equal(ok, true);
  await navigate(page, 'Tableau de bord');
  const tile = main().getByRole('article', { name });
  await tile.waitFor();
  const inside = (outer, inner) => inner.x >= outer.x - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5;
  assert.ok(inside(await tile.boundingBox(), await tile.locator('h3').boundingBox()), 'the name stays in its tile');
  assert.equal(await tile.locator('h3').evaluate((title) => title.scrollWidth <= title.clientWidth), true);
  await shoot(page, 'projects-dashboard-long-name');
  await tile.getByRole('button', { name: 'Ouvrir' }).click();
  const title = heading(page, name);
  await title.waitFor();
  assert.ok(inside(await main().locator('.project-overview').boundingBox(), await title.boundingBox()), 'the title stays in its card');
  await shoot(page, 'projects-detail-long-name');
});

test('no console error along the way', () => {
  assert.deepEqual(consoleErrors, []);
});
