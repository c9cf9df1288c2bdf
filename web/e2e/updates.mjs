// The update centre of the workspace against the update server double:
//   node e2e/updates.mjs PROGRAM PYTHON3
// starts the double (HTTPS on loopback, its own signing key) and PROGRAM
// --serve in local mode pointed at it (CORVANTILE_TEST_UPDATE_*), with a
// staged program folder that installations apply to. The first check at
// sign-in finds nothing, asking for this system's packages (linux, x86_64);
// a release published for another system only fails the check; an offered
// release, its check interval changed and deferred, then fails to download three times (a signature of another key,
// one naming another version, a refused transfer), each told in French
// with nothing installed and nothing lost; the next attempt backs the data
// directory up, writes the package over the staged program and restarts: the
// package is a script that writes down its arguments and starts PROGRAM
// again in the same process, which tells that the old version came back. A
// start on a journal left by an older version shows the update as installed;
// on a bound workstation (the central doubles) such a start prompts the
// release notes once, acknowledged on closing. Screenshots go to
// test-output/updates-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium, openBound, scratch, servedAddress, startBoundScreens, startDouble, startHost, stopHost, stopScreens, watchConsole } from './host.mjs';
import { call, createFirstAdministrator, screenshots, shoot, signIn, viewport } from './ui.mjs';
import { eventually, expectEventually } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!python) throw new Error('usage: node e2e/updates.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Claire', lastName: 'Dubois', username: 'cdubois', password: 'circuit de voie 2026' };
const NOTES = '## 1.0.4\n- Export des cahiers plus rapide\n- Correction du calcul ITE\n## 1.0.3\n- Ancienne note';
const PACKAGE_URL = 'https://127.0.0.1/artifacts/corvantile-studio-1.0.4';
const TRANSFER_REFUSED = 'Téléchargement ou signature/version invalide. Aucune installation effectuée.';
const CHECK_REFUSED = 'Impossible de consulter le catalogue des mises à jour. Le service peut être indisponible ou ne pas encore être opérationnel. Vous pouvez continuer à utiliser Corvantile et réessayer plus tard.';
// Where this program asks; every other path of the double answers 204.
const CHECK_PATH = '/stable/linux/x86_64/';

let server, host, browser, page, dataDir, staged, restartedWith, environment, bound;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  server = await startDouble(python, 'update_server_double.py', [scratch('corvantile-e2e-update-server-')]);
  dataDir = scratch('corvantile-e2e-updates-data-');
  staged = scratch('corvantile-e2e-updates-program-');
  restartedWith = join(scratch('corvantile-e2e-updates-restart-'), 'arguments.txt');
  environment = {
    CORVANTILE_TEST_UPDATE_SERVER: `https://127.0.0.1:${server.port}`,
    CORVANTILE_TEST_UPDATE_AUTHORITY: server.authority,
    CORVANTILE_TEST_UPDATE_KEY: server.public_key,
    CORVANTILE_TEST_UPDATE_INSTALL_DIR: staged,
  };
  let address;
  ({ host, address } = await startHost(program, dataDir, { env: environment }));
  browser = await launchChromium({ viewport, locale: 'fr-FR' });
  page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, consoleErrors);
  await page.goto(address);
  await createFirstAdministrator(page, admin);
});

after(async () => {
  await stopScreens(bound, { host, browser });
  if (server && server.process.exitCode === null) server.process.kill('SIGTERM');
});

const answer = async (command, args) => {
  const [ok, value] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(value)}`);
  return value;
};
const trigger = () => page.locator('.update-trigger');
const dialog = () => page.getByRole('dialog');
const stateTitle = () => dialog().locator('.update-state-title strong').textContent();
const alertText = () => dialog().getByRole('alert').locator('p').textContent();
const projectNames = async () => (await answer('list_projects', {})).map((project) => project.name);
const backups = () => (existsSync(join(dataDir, 'updates', 'backups')) ? readdirSync(join(dataDir, 'updates', 'backups')) : []);
const downloads = async () => (await server.control({ op: 'requests' })).requests.filter((request) => request.path.startsWith('/artifacts/')).length;
const journal = () => JSON.parse(readFileSync(join(dataDir, 'updates', 'state.json'), 'utf8'));

/** The check answers 1.0.4 with the packages of `platforms`. */
const publish = (platforms) =>
  server.control({ op: 'route', path: CHECK_PATH, status: 200, body: JSON.stringify({ version: '1.0.4', notes: NOTES, pub_date: '2026-12-20T08:00:00Z', platforms }) });

/** Offers 1.0.4 whose package is `body`, signed with `key` naming `version`, served with `status`. */
async function offer(body, { key = 'update', version = '1.0.4', status = 200 } = {}) {
  const { signature } = await server.control({ op: 'sign', text: body, trusted_comment: `timestamp:1\tfile:corvantile-studio\tversion:${version}`, key });
  await publish({ 'linux-x86_64': { url: PACKAGE_URL, signature } });
  await server.control({ op: 'route', path: '/artifacts/', status, body });
}

async function openCentre() {
  await trigger().click();
  await dialog().waitFor();
}

test('the first check at sign-in finds the program up to date, asking with the installation header', async () => {
  await openCentre();
  await expectEventually(stateTitle, 'Votre application est à jour');
  await expectEventually(() => dialog().locator('.update-state .badge').textContent(), 'À JOUR');
  // The program's name as every other screen spells it, the brand line drawn in capitals.
  assert.equal(await dialog().locator('.eyebrow').first().textContent(), 'Corvantile Studio');
  const { requests } = await server.control({ op: 'requests' });
  const checks = requests.filter((request) => request.path.startsWith('/stable/'));
  assert.ok(checks.length >= 1, 'the automatic check reached the double');
  assert.equal(checks[0].path, `${CHECK_PATH}${journal().runningVersion}`);
  assert.equal(checks[0].headers['X-Corvantile-Installation'], journal().installationId);
  await shoot(page, 'updates-up-to-date');
});

test('an offered release whose download is refused is told in French; nothing is installed or lost', async () => {
  await answer('save_project', { input: { id: null, revision: null, name: 'Poste de Massy', number: 'CH-2026-12', companyId: null, status: 'active', details: {} } });
  // A release published for another system only is no release for this one.
  const elsewhere = { url: PACKAGE_URL, signature: 'c2ln' };
  await publish({ 'darwin-x86_64-app': elsewhere, 'darwin-x86_64': elsewhere });
  await dialog().getByRole('button', { name: 'Vérifier' }).click();
  await expectEventually(stateTitle, 'Mise à jour à réessayer');
  assert.equal(await alertText(), CHECK_REFUSED);
  await shoot(page, 'updates-other-system');

  await offer('#!/bin/sh\nexit 0\n', { key: 'other' });
  await dialog().getByRole('button', { name: 'Vérifier' }).click();
  await expectEventually(stateTitle, 'Nouvelle version disponible');
  await expectEventually(() => trigger().getAttribute('aria-label'), 'Mises à jour : 1 nouvelle version disponible');
  assert.deepEqual(await dialog().locator('.update-notes li').allTextContents(), ['Export des cahiers plus rapide', 'Correction du calcul ITE'], 'the section of the first heading');
  assert.match(await dialog().locator('.update-versions').textContent(), /Nouvelle version\s*1\.0\.4/);
  await shoot(page, 'updates-offered');

  // The two preferences and the deferral are kept in the journal.
  await dialog().getByRole('combobox', { name: /Fréquence de vérification/ }).selectOption({ label: '1 jour' });
  await expectEventually(() => journal().preferences, { automaticCheck: true, automaticDownload: false, installWhenIdle: false, intervalMinutes: 1440 });
  const deferredFrom = Math.floor(Date.now() / 1000);
  await dialog().getByRole('button', { name: 'Reporter 24 h' }).click();
  const deferred = await eventually(() => journal().deferredUntil, (until) => typeof until === 'number');
  assert.ok(deferred >= deferredFrom + 86_400 - 1 && deferred <= Math.floor(Date.now() / 1000) + 86_400, `deferred 24 h: ${deferred}`);
  assert.equal(await stateTitle(), 'Nouvelle version disponible', 'still offered');

  // A signature of another key, a signature naming another version, then a transfer the server refuses.
  const faults = [{ key: 'other' }, { version: '1.0.5' }, { status: 503 }];
  const install = () => dialog().getByRole('button', { name: 'Installer la mise à jour' });
  for (const fault of faults) {
    await offer('#!/bin/sh\nexit 0\n', fault);
    const before = await downloads();
    await install().click();
    // The attempt has reached the server, then ended: the button is offered again.
    await expectEventually(async () => (await downloads()) > before, true, JSON.stringify(fault));
    await expectEventually(() => install().isEnabled(), true, `offered again after ${JSON.stringify(fault)}`);
    assert.equal(await alertText(), TRANSFER_REFUSED, JSON.stringify(fault));
    assert.equal(await stateTitle(), 'Mise à jour à réessayer', JSON.stringify(fault));
  }
  await shoot(page, 'updates-refused');
  assert.deepEqual(readdirSync(staged), [], 'nothing applied to the program');
  assert.deepEqual(backups(), [], 'no backup before a verified package');
  assert.deepEqual(await projectNames(), ['Poste de Massy']);
});

test('the installation backs the data up, applies the package to the program folder and restarts it', async () => {
  const script = `#!/bin/sh\nprintf '%s\\n' "$@" > '${restartedWith}'\nexec '${program}' "$@"\n`;
  await offer(script);
  // Every state title the dialog shows from here, in order.
  await page.evaluate(() => {
    window.__updateTitles = [];
    const note = () => {
      const title = document.querySelector('.update-state-title strong')?.textContent;
      if (title && window.__updateTitles.at(-1) !== title) window.__updateTitles.push(title);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const restarted = servedAddress(host);
  await dialog().getByRole('button', { name: 'Installer la mise à jour' }).click();
  const address = await restarted;

  const titles = await page.evaluate(() => window.__updateTitles);
  const order = ['Téléchargement en cours…', 'Vérification de la signature…', 'Prête à installer', 'Sauvegarde de vos données…', 'Installation en cours…', 'Redémarrage de l’application…'];
  const shown = titles.filter((title) => order.includes(title));
  assert.deepEqual(shown, [...shown].sort((a, b) => order.indexOf(a) - order.indexOf(b)), `in order: ${titles}`);
  assert.ok(shown.includes('Sauvegarde de vos données…'), `the backup was shown: ${titles}`);
  assert.equal(readFileSync(join(staged, 'corvantile-studio'), 'utf8'), script, 'the package written whole over the program');
  assert.deepEqual(readFileSync(restartedWith, 'utf8').trim().split('\n'), ['--serve', '--legacy-migration', '--data-dir', dataDir], 'started again with its arguments');
  const [backup] = backups();
  assert.ok(backup, 'a pre-update backup');
  const folder = join(dataDir, 'updates', 'backups', backup);
  const inventory = JSON.parse(readFileSync(join(folder, 'backup.json'), 'utf8'));
  assert.equal(inventory.complete, true);
  assert.ok(inventory.files.some((file) => file.path === 'corvantile.sqlite'), 'the database listed');
  const kept = execFileSync(python, ['-c', 'import sqlite3, sys; print(*[row[0] for row in sqlite3.connect(sys.argv[1]).execute("SELECT name FROM projects")], sep="\\n")', join(folder, 'corvantile.sqlite')], { encoding: 'utf8' });
  assert.equal(kept.trim(), 'Poste de Massy', 'the project in the backed-up database');

  // The same program came back: its start says the installation is not confirmed, before anything checks again.
  const restartedJournal = journal();
  assert.equal(restartedJournal.phase, 'recoverable_error');
  assert.equal(restartedJournal.message, 'L’ancienne version a redémarré. L’installation n’est pas confirmée.');
  assert.equal(restartedJournal.backup, folder);
  assert.equal(restartedJournal.targetVersion, '1.0.4');
  // Its centre checks at once and offers the release again; the data is there.
  await page.goto(address);
  await signIn(page, admin);
  await page.locator('.app-frame').waitFor();
  await openCentre();
  await expectEventually(stateTitle, 'Nouvelle version disponible');
  assert.deepEqual(await projectNames(), ['Poste de Massy']);
  await shoot(page, 'updates-old-version-restarted');
});

test('a start after an upgrade shows the update installed with its notes', async () => {
  await stopHost(host);
  const left = journal();
  // Automatic checks off: the first poll would replace the phase with its check's.
  const older = { ...left, runningVersion: '1.0.2', phase: 'idle', preferences: { ...left.preferences, automaticCheck: false } };
  delete older.message;
  writeFileSync(join(dataDir, 'updates', 'state.json'), JSON.stringify(older));
  let address;
  ({ host, address } = await startHost(program, dataDir, { env: environment }));
  await page.goto(address);
  await signIn(page, admin);
  await page.locator('.app-frame').waitFor();
  await openCentre();
  await expectEventually(stateTitle, 'Mise à jour installée');
  assert.equal(await dialog().getByRole('switch', { name: /Vérifier automatiquement/ }).isChecked(), false);
  await expectEventually(alertText, 'Nouveau binaire démarré. Les profils verrouillés seront vérifiés à leur ouverture.');
  const version = left.runningVersion;
  await expectEventually(() => dialog().locator('.update-versions strong').first().textContent(), version);
  await expectEventually(async () => (await dialog().locator('.update-notes li').allTextContents()).includes(`Corvantile Studio ${version}`), true, 'the built-in notes');
  assert.deepEqual(await projectNames(), ['Poste de Massy']);
  await shoot(page, 'updates-installed');
  await dialog().getByRole('button', { name: 'Fermer', exact: true }).first().click();
  await dialog().waitFor({ state: 'detached' });
  assert.deepEqual(consoleErrors.filter((error) => !/Failed to load resource|ERR_CONNECTION_REFUSED|Failed to fetch/.test(error)), []);
});

test('after an upgrade a central account is shown the release notes once, acknowledged on closing', async () => {
  // A journal left by 1.0.2: this start is the first of the new version.
  const data = scratch('corvantile-e2e-updates-central-');
  mkdirSync(join(data, 'updates'), { mode: 0o700 });
  const preferences = { automaticCheck: false, automaticDownload: false, installWhenIdle: false, intervalMinutes: 60 };
  const older = { schemaVersion: 1, installationId: randomUUID(), runningVersion: '1.0.2', phase: 'idle', notes: '', downloaded: 0, preferences, notified: [], seen: {}, startupValidated: false };
  writeFileSync(join(data, 'updates', 'state.json'), JSON.stringify(older), { mode: 0o600 });
  const errors = [];
  bound = await startBoundScreens(program, data, { python, viewport, errors, env: environment });
  const central = bound.page;
  const centralJournal = () => JSON.parse(readFileSync(join(data, 'updates', 'state.json'), 'utf8'));
  const version = centralJournal().runningVersion;
  assert.notEqual(version, '1.0.2');

  const prompt = central.getByRole('dialog', { name: `Nouveautés ${version}` });
  await prompt.waitFor();
  await expectEventually(() => prompt.locator('.update-state-title strong').textContent(), 'Mise à jour installée');
  assert.ok((await prompt.locator('.update-notes li').allTextContents()).includes(`Corvantile Studio ${version}`), 'the built-in notes');
  await shoot(central, 'updates-central-notes');
  await prompt.getByRole('button', { name: 'Fermer', exact: true }).first().click();
  await prompt.waitFor({ state: 'detached' });
  const seen = Object.values(centralJournal().seen);
  assert.deepEqual(seen, [version], 'acknowledged for this data profile');

  // Opened again, the workspace does not prompt for the same version.
  await openBound(central, bound.address);
  const [ok, again] = await call(central, 'updates_profile_ready', { seen: false });
  assert.equal(ok, true, JSON.stringify(again));
  assert.equal(again.show, false);
  await central.locator('.update-trigger').click();
  const centre = central.getByRole('dialog', { name: 'Centre de mise à jour' });
  await centre.waitFor();
  await expectEventually(() => centre.locator('.update-state-title strong').textContent(), 'Mise à jour installée');
  assert.deepEqual(errors, []);
});
