// End-to-end run of the ITE workspace ("CDV ITE") against the real native side:
//   node e2e/ite_workspace.mjs PROGRAM PYTHON3
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: opens the workspace from the project's folder
// tile, types the verified reference zone field by field and sees "VÉRIFIÉ",
// the turns and the voltage table as calculated by calculate_ite, the draft
// saved by itself (sqlite3 reads `ite_sheets`), kept while another page is
// shown; reloads the page, comes back
// through the quick navigation and the project choice and finds "Dernière zone
// rouverte"; then a reader consults the zone (" · Consultation seule", every
// field disabled, nothing saved). Last, on a host bound to the central
// doubles (PYTHON runs them), a typed zone is saved and the status line says
// once that the recovery drafts cannot be protected, their native commands not
// being served. A draft written through the commands for a second project is
// offered when that project's workspace opens, and recovered into a new zone
// that the automatic save stores. Then the draft folder is filled to its 1,000 entries through
// the commands: the form's next first draft is refused, its save deletes the
// project's drafts of kind none (the folder's file count) and then writes the
// refused draft; closing the host (SIGTERM) then confirms the exit. Screenshots
// go to test-output/ite-workspace-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startBoundScreens, startScreens, stopHost, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, draftFolder, fillDraftFolder, heading, navigate, nothingCut, quickNavigation, screenshots, shoot, signIn, untilProjectGranted, viewport, databaseQuery } from './ui.mjs';
import { typeReferenceZone } from './ite_reference_zone.mjs';
import { actUntil, expectEventually, expectValue } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/ite_workspace.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Hélène', lastName: 'Roussel', username: 'hroussel', password: 'circuit de voie 2026' };
const reader = { firstName: 'Paul', lastName: 'Martin', username: 'pmartin', password: 'lecture seule du chantier 2026' };
const projectName = 'Poste 12 Massy';

let host, address, browser, page, dataDir, central, centralData, projectId;
const FULL = 'Espace de récupération plein. Conservez les brouillons avant de poursuivre.';
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-ite-workspace-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { viewport, errors: consoleErrors }));
});

after(async () => {
  await stopScreens(central, { host, browser });
});

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const statusLine = () => main().locator('.ite-status-line');
const results = () => main().getByRole('complementary', { name: 'Résultats' });
const field = (key) => main().locator(`#ite-${key}`);
const section = (number) => main().getByRole('button', { name: new RegExp(`^${number}`) });

async function openFromProject(picture, name = projectName) {
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name }).getByRole('button', { name: 'Ouvrir' }).click();
  const tile = main().getByRole('button', { name: /^CDV ITE : / });
  if (picture) {
    await tile.scrollIntoViewIfNeeded();
    await shoot(page, picture);
  }
  await tile.click();
  await heading(page, 'Calcul ITE').waitFor();
}

test('the project tile opens a new zone of the project', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const input = { id: null, revision: null, name: projectName, number: 'CH-2026-12', companyId: null, status: 'active', details: { line: 'Ligne 830000', post: 'Poste 12' } };
  const [ok, id] = await call(page, 'save_project', { input });
  assert.equal(ok, true, JSON.stringify(id));
  await openFromProject('ite-workspace-tile');
  await statusLine().getByText('Nouvelle fiche · Sauvegarde automatique locale', { exact: true }).waitFor();
  assert.equal(await field('line').inputValue(), 'Ligne 830000');
  assert.equal(await field('post').inputValue(), 'Poste 12');
  await results().getByRole('heading', { name: 'Réglages de la zone' }).waitFor();
  await shoot(page, 'ite-workspace-new');
  await nothingCut(page);
});

test('the verified reference zone, typed field by field, is calculated and saved by itself', async () => {
  // The first key lands once the form listens: the status line then follows the typing.
  await actUntil(() => field('zone').fill('Z12'), statusLine().getByText(/^Modifications en cours…/));
  for (const number of ['05', '06']) await section(number).click();
  await typeReferenceZone(field);
  await expectValue(field('visaDate'), '17/12/2026');
  await results().getByText('VÉRIFIÉ', { exact: true }).waitFor();
  await results().getByText('Visa déclaré par J. Martin · 17/12/2026').waitFor();
  await results().getByText('Birail RE=10', { exact: true }).waitFor();
  const turns = async (label) => (await results().getByText(label, { exact: true }).locator('..').textContent()).replace(label, '');
  // A calculation of a pause in the typing may still be on screen: the results are read until the last one shows.
  await expectEventually(() => turns('Spires / pont émission'), '32');
  await expectEventually(() => turns('Spires / pont réception'), '40');
  const voltages = results().getByRole('table', { name: 'Plages en volts · bornes incluses' });
  const cells = () => voltages.locator('tr').evaluateAll((rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent).join(' | ')));
  await expectEventually(cells, [
    'Mesure | Mini | Maxi | Relevé | Conformité',
    'UVE+ | 65 | 108 | 108 | Conforme',
    'UVE− | 13 | 24 | 13 | Conforme',
    'UVR+ | 20 | 46 | 20 | Conforme',
    'UVR− | 5 | 12 | 12 | Conforme',
    'U1 | 8 | 18 | 8 | Conforme',
    'U2 | 19 | 41 | 41 | Conforme',
  ]);
  await statusLine().getByText('Brouillon enregistré · Sauvegarde automatique locale', { exact: true }).waitFor();
  assert.equal(sql(`SELECT title||'|'||json_extract(input_json,'$.technicalVisa')||'|'||json_extract(result_json,'$.status') FROM ite_sheets`), 'Z12 · Ligne 830000|Validé par agent qualifié|VÉRIFIÉ');
  await main().getByText('1 zone · 9 montages').waitFor();
  await results().getByText('FICHE DE RÉGLAGE').scrollIntoViewIfNeeded();
  await shoot(page, 'ite-workspace-verified');
  await nothingCut(page);
  await voltages.scrollIntoViewIfNeeded();
  await shoot(page, 'ite-workspace-voltages');
  await results().getByText('Empreinte du classeur').click();
  await results().getByText(/^[0-9a-f]{64}$/).waitFor();
  await results().getByRole('heading', { name: 'Origine du calcul' }).scrollIntoViewIfNeeded();
  await shoot(page, 'ite-workspace-origin');
});

test('the workspace stays as it was while another page is shown', async () => {
  await navigate(page, 'Outils');
  await heading(page, 'Calcul ITE').waitFor({ state: 'hidden' });
  await (await quickNavigation(page)).fill('cdv');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'CDV ITE' }).click();
  await statusLine().getByText('Brouillon enregistré · Sauvegarde automatique locale', { exact: true }).waitFor();
  assert.equal(await field('measured_cadence').inputValue(), '189');
  await results().getByText('VÉRIFIÉ', { exact: true }).waitFor();
});

test('after a reload the quick navigation, then the project choice, reopen the last zone', async () => {
  await page.reload();
  await signIn(page, admin);
  await page.locator('.app-frame').waitFor();
  await (await quickNavigation(page)).fill('cdv');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'CDV ITE' }).click();
  await main().getByText('Choisissez le chantier dont vous saisissez les zones.').waitFor();
  await shoot(page, 'ite-workspace-choice');
  await main().getByRole('group', { name: 'Chantiers' }).getByRole('button', { name: new RegExp(projectName) }).click();
  await statusLine().getByText('Dernière zone rouverte · Sauvegarde automatique locale', { exact: true }).waitFor();
  assert.equal(await field('zone').inputValue(), 'Z12');
  await results().getByText('VÉRIFIÉ', { exact: true }).waitFor();
  await shoot(page, 'ite-workspace-reopened');
  await nothingCut(page);
  // A print keeps the results and the summary of the filled fields, without the form and its controls.
  await page.emulateMedia({ media: 'print' });
  await main().getByText('Données de la fiche').waitFor();
  assert.equal(await field('zone').isVisible(), false);
  await shoot(page, 'ite-workspace-print');
  await page.emulateMedia({ media: 'screen' });
});

test('a reader consults the zone with every field disabled and nothing saved', async () => {
  const [created, answer] = await call(page, 'create_user', { input: { ...reader, role: 'reader', email: '', phone: '' } });
  assert.equal(created, true, JSON.stringify(answer));
  const revision = sql('SELECT revision FROM ite_sheets');
  await page.getByRole('button', { name: 'Verrouiller la session' }).click();
  await signIn(page, reader);
  await page.locator('.app-frame').waitFor();
  await openFromProject();
  await statusLine().getByText('Dernière zone rouverte · Consultation seule', { exact: true }).waitFor();
  for (const key of ['zone', 'electrification', 'kmStart', 'installationId']) assert.equal(await field(key).isDisabled(), true, key);
  await results().getByText('VÉRIFIÉ', { exact: true }).waitFor();
  await shoot(page, 'ite-workspace-reader');
  await nothingCut(page);
  assert.equal(sql('SELECT revision FROM ite_sheets'), revision);
  assert.deepEqual(consoleErrors, []);
});

test('with a central account each change is protected on this device as a recovery draft', async () => {
  await browser.close();
  centralData = scratch('corvantile-e2e-ite-workspace-central-');
  central = await startBoundScreens(program, centralData, { python, viewport, errors: consoleErrors });
  page = central.page;
  const input = { id: null, revision: null, name: projectName, number: 'CH-2026-12', companyId: null, status: 'active', details: { line: 'Ligne 830000', post: 'Poste 12' } };
  const [ok, id] = await call(page, 'save_project', { input });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  // Opened once the service has granted the new project: its recovery ticket is given at once.
  await untilProjectGranted(page, id);
  await openFromProject();
  await statusLine().getByText('Nouvelle fiche · Sauvegarde automatique locale', { exact: true }).waitFor();
  await actUntil(() => field('zone').fill('Z14'), statusLine().getByText(/^Modifications en cours…/));
  await statusLine().getByText('Brouillon enregistré · Sauvegarde automatique locale · Saisie protégée sur cet appareil', { exact: true }).waitFor();
  assert.equal(await page.locator('#error-notifications [role="alert"]').count(), 0);
  await shoot(page, 'ite-workspace-central');
  await nothingCut(page);
  assert.deepEqual(consoleErrors, []);
});

test('the typing an earlier session left on another project is offered there, and recovered into a new zone', async () => {
  const name = 'Poste 13 Juvisy';
  const input = { id: null, revision: null, name, number: 'CH-2026-13', companyId: null, status: 'active', details: { line: 'Ligne 830000', post: 'Poste 13' } };
  const [ok, id] = await call(page, 'save_project', { input });
  assert.equal(ok, true, JSON.stringify(id));
  await untilProjectGranted(page, id);
  // The draft as an earlier session wrote it, through the commands.
  const [, ticket] = await call(page, 'cloud_recovery_begin', { projectId: id, kind: null });
  const [written] = await call(page, 'cloud_recovery_write', { ticket, sequence: 1, sheetId: null, revision: null, inputs: { projectId: id, projectName: name, line: 'Ligne 830000', zone: 'Z30' } });
  assert.equal(written, true);
  await openFromProject(undefined, name);
  const offer = main().getByRole('button', { name: /^Récupérer la saisie du \d{2}\/\d{2}\/\d{4} \d{2}:\d{2} dans une nouvelle fiche$/ });
  await offer.waitFor();
  await shoot(page, 'ite-workspace-draft-offered');
  await offer.click();
  await statusLine().getByText(/^Copie récupérée — à enregistrer sur cet appareil · /).waitFor();
  assert.equal(await field('zone').inputValue(), 'Z30');
  assert.equal(await offer.count(), 0, 'the offer is gone');
  // The automatic save makes the copy a new zone of that project.
  await statusLine().getByText(/^Brouillon enregistré · /).waitFor();
  await shoot(page, 'ite-workspace-draft-recovered');
  await openFromProject();
  await statusLine().getByText(/^Dernière zone rouverte · /).waitFor();
  assert.deepEqual(consoleErrors, []);
});

test('with a full draft folder the first draft is refused; the saved zone frees the folder and the window closes', async () => {
  const folder = draftFolder(centralData);
  // Counted by python3, outside the program.
  const files = () => Number(execFileSync(python, ['-c', 'import os, sys; print(len(os.listdir(sys.argv[1])))', folder], { encoding: 'utf8' }));
  await fillDraftFolder(page, folder, projectId, null);
  // A form's first draft is refused, as the command says.
  const [, ticket] = await call(page, 'cloud_recovery_begin', { projectId, kind: null });
  const [written, refusal] = await call(page, 'cloud_recovery_write', { ticket, sequence: 1, sheetId: null, revision: null, inputs: { projectId } });
  assert.deepEqual([written, refusal.message], [false, FULL]);

  // The workspace writes under a fresh ticket since its last save: refused too, kept in memory.
  await actUntil(() => field('zone').fill('Z15'), statusLine().getByText(/ · Protection échouée — ne fermez pas l’application$/));
  // Saved in the database, the project's drafts of kind none are deleted; the refused draft is then written.
  await statusLine().getByText('Brouillon enregistré · Sauvegarde automatique locale · Saisie protégée sur cet appareil', { exact: true }).waitFor();
  await expectEventually(files, 1, 'the 1,000 drafts deleted after the save, the form’s own written');
  await shoot(page, 'ite-workspace-drafts-freed');

  // The window closes: the page confirms.
  const confirmation = page.waitForRequest((request) => request.url().endsWith('/__invoke/cloud_recovery_confirm_exit'));
  const exited = stopHost(central.host);
  assert.equal((await (await confirmation).response()).status(), 200, 'the page confirmed the exit');
  // Once the host is gone, the event stream's reconnection fails: no fault of the page.
  assert.deepEqual([...consoleErrors], []);
  assert.deepEqual(await exited, { code: 0, signal: null });
});

