// End-to-end run of the front-end shell against the real native side:
//   node e2e/shell.mjs PROGRAM
// starts PROGRAM --serve in local mode on a data directory that holds only
// old backups, and walks the shell in headless Chromium at 1280×820: first
// launch, sign-out and sign-in, a created user, the lockout after five wrong
// passwords, the password change, the storage panel, the header's local
// mode without the synchronisation control, field mode across
// reloads and the idle lock (on a page whose clock the test drives); then, on
// a second host in central mode, the exit that waits for the page to confirm.
// Screenshots of each screen go to test-output/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium, removeScratch, scratch, startHost, stopHost, watchConsole } from './host.mjs';
import { call, callOnce, databaseQuery, heading, navigate, screenshots, shoot, signIn, viewport } from './ui.mjs';
import { eventually, expectEventually } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/shell.mjs PROGRAM');

const admin = { firstName: 'Claire', lastName: 'Morel', username: 'cmorel', password: 'aiguillage nord 2026' };
const technician = { firstName: 'Hugo', lastName: 'Petit', username: 'hpetit', password: 'circuit de voie 12' };
const LOGIN_REFUSED = 'Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de réessayer.';

// The data directory before the first launch: two migration backups (the
// opening keeps both) and two complete update backups; the clean-up keeps the
// newest of each kind.
const backups = {
  oldMigration: 'migration-backups/before-v58-0f8e2a3c-5b1d-4c7e-9a6f-00000000003a.sqlite',
  newMigration: 'migration-backups/before-v59-0f8e2a3c-5b1d-4c7e-9a6f-00000000003b.sqlite',
  oldUpdate: 'updates/backups/00000000-0000-4000-8000-000000000001',
  newUpdate: 'updates/backups/00000000-0000-4000-8000-000000000002',
};

function prepareDataDirectory(folder) {
  const write = (path, content) => {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), content);
  };
  write(backups.oldMigration, Buffer.alloc(40_000, 1));
  write(backups.newMigration, Buffer.alloc(50_000, 2));
  for (const [path, createdAt, size] of [
    [backups.oldUpdate, '2026-10-01T08:00:00Z', 200_000],
    [backups.newUpdate, '2026-11-01T08:00:00Z', 300_000],
  ]) {
    write(`${path}/backup.json`, JSON.stringify({ complete: true, createdAt }));
    write(`${path}/data.bin`, Buffer.alloc(size, 3));
  }
}

let dataDir, stateDir, host, origin, address, browser, page;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-shell-data-');
  prepareDataDirectory(dataDir);
  stateDir = scratch('corvantile-e2e-shell-state-');
  ({ host, address, origin } = await startHost(program, dataDir, { env: { XDG_STATE_HOME: stateDir } }));
  browser = await launchChromium({ viewport });
  page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, consoleErrors);
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) host.kill('SIGKILL');
  removeScratch();
});

async function lockSession(target) {
  await target.getByRole('button', { name: 'Verrouiller la session' }).click();
  await heading(target, 'Heureux de vous retrouver.').waitFor();
}

test('the start-up screen shows while the native side prepares its answer', async () => {
  // The start-up question is held back long enough to see its screen.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route('**/__invoke/bootstrap', async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(address);
  await page.getByRole('status').filter({ hasText: 'Initialisation des services locaux…' }).waitFor();
  // The signal lamp, played from our own animation file.
  await page.locator('.startup-animation svg').waitFor();
  await shoot(page, 'startup');
  release();
  await heading(page, 'Bienvenue à bord.').waitFor();
  await page.unroute('**/__invoke/bootstrap');
});

test('the first launch creates the administrator, who lands in the workspace', async () => {
  await shoot(page, 'first-launch');
  const form = page.locator('form.auth-form');
  await form.getByLabel('Prénom').fill(admin.firstName);
  await form.getByLabel('Nom', { exact: true }).fill(admin.lastName);
  await form.getByLabel('Identifiant').fill(admin.username);
  await form.getByLabel('Mot de passe', { exact: true }).fill(admin.password);
  await form.getByLabel('Confirmer le mot de passe').fill('autre phrase de passe');
  await form.getByRole('button', { name: 'Créer mon espace' }).click();
  await form.getByText('Les mots de passe ne correspondent pas.').waitFor();
  assert.equal((await call(page, 'bootstrap'))[1].needsSetup, true, 'nothing is created while the form refuses');

  await form.getByLabel('Confirmer le mot de passe').fill(admin.password);
  await form.getByRole('button', { name: 'Créer mon espace' }).click();
  await page.locator('.app-frame').waitFor();
  await heading(page, `Bonjour ${admin.firstName}`).or(heading(page, `Bonsoir ${admin.firstName}`)).waitFor();
  await navigate(page, 'Paramètres');
  await page.getByRole('heading', { name: 'Paramètres' }).first().waitFor();
  const [, current] = await call(page, 'current_user');
  assert.deepEqual([current.username, current.role], [admin.username, 'admin']);
  await shoot(page, 'settings');
});

test('locking signs out on both sides, and the administrator signs in again', async () => {
  await lockSession(page);
  const [ok, answer] = await call(page, 'current_user');
  assert.equal(ok, false, 'the native session is closed too');
  assert.match(JSON.stringify(answer), /Session verrouillée\. Connectez-vous pour continuer\./);
  await shoot(page, 'sign-in');
  await signIn(page, admin);
  await page.locator('.app-frame').waitFor();
  assert.equal((await call(page, 'current_user'))[1].username, admin.username);
});

test('the administrator creates a user, who signs in without the administration pages', async () => {
  await navigate(page, 'Utilisateurs');
  await page.getByRole('button', { name: 'Créer un utilisateur' }).click();
  const form = page.locator('form.users-form');
  // The page's own French checks, never the browser's: the missing fields are marked, the first one focused.
  await form.getByRole('button', { name: 'Créer le compte' }).click();
  await page.getByRole('alert').filter({ hasText: 'Veuillez renseigner « Prénom * ».' }).waitFor();
  assert.equal(await form.getByLabel('Prénom *', { exact: true }).evaluate((field) => field === document.activeElement), true);
  assert.deepEqual(
    await form.locator('input').evaluateAll((fields) => fields.filter((field) => field.getAttribute('aria-invalid') === 'true').map((field) => field.name)),
    ['firstName', 'lastName', 'username', 'password', 'confirm'],
  );
  await form.getByText('Lettres sans accent, chiffres, point, tiret et tiret bas ; de 3 à 64 caractères.').waitFor();
  await shoot(page, 'users-refused');
  await form.getByLabel('Prénom *', { exact: true }).fill(technician.firstName);
  await form.getByLabel('Nom *', { exact: true }).fill(technician.lastName);
  await form.getByLabel('Identifiant *', { exact: true }).fill('hugo.pétit');
  await form.getByLabel('Mot de passe *', { exact: true }).fill(technician.password);
  await form.getByLabel('Confirmer le mot de passe *').fill(technician.password);
  await form.getByRole('button', { name: 'Créer le compte' }).click();
  await page
    .getByRole('alert')
    .filter({ hasText: 'L’identifiant ne peut contenir que des lettres sans accent, des chiffres, le point (.), le tiret (-) et le tiret bas (_).' })
    .waitFor();
  assert.equal((await call(page, 'list_users'))[1].length, 1, 'nothing is sent while the form refuses');
  await form.getByLabel('Prénom *', { exact: true }).fill(technician.firstName);
  await form.getByLabel('Nom *', { exact: true }).fill(technician.lastName);
  await form.getByLabel('Identifiant *', { exact: true }).fill(technician.username);
  await form.getByLabel('Rôle *').selectOption('technician');
  await form.getByLabel('E-mail').fill('hugo.petit@example.fr');
  await form.getByLabel('Mot de passe *', { exact: true }).fill(technician.password);
  await form.getByLabel('Confirmer le mot de passe *').fill(technician.password);
  await shoot(page, 'users-new');
  await form.getByRole('button', { name: 'Créer le compte' }).click();
  await page.getByText(`Compte « ${technician.username} » créé.`, { exact: false }).waitFor();
  const row = page.getByRole('row').filter({ hasText: technician.username });
  await row.getByText('Technicien').waitFor();
  await shoot(page, 'users');

  await lockSession(page);
  await signIn(page, technician);
  await page.locator('.app-frame').waitFor();
  const sidebar = page.getByRole('navigation', { name: 'Navigation principale' });
  await sidebar.getByRole('button', { name: 'Paramètres' }).waitFor();
  assert.equal(await sidebar.getByRole('button', { name: 'Utilisateurs' }).count(), 0);
  assert.equal(await sidebar.getByRole('button', { name: 'Historique' }).count(), 0);
  await lockSession(page);
});

test('the fifth wrong password locks the account, and then the right one is refused too', async () => {
  const notice = page.locator('form.auth-form [role="alert"]');
  for (let attempt = 1; attempt <= 5; attempt += 1) {
    await signIn(page, { ...technician, password: `faux mot de passe ${attempt}` });
    await notice.filter({ hasText: LOGIN_REFUSED }).waitFor();
    assert.equal(await page.locator('.app-frame').count(), 0, `attempt ${attempt} stays on the sign-in screen`);
  }
  await signIn(page, technician);
  await notice.filter({ hasText: LOGIN_REFUSED }).waitFor();
  assert.equal(await page.locator('.app-frame').count(), 0, 'the locked account stays refused');
  await shoot(page, 'sign-in-refused');

  // Another account is not touched by the lock, and the history shows the failures.
  await signIn(page, admin);
  await navigate(page, 'Historique');
  await page.getByRole('heading', { name: 'Historique' }).first().waitFor();
  const [, events] = await call(page, 'audit_history');
  assert.equal(events.filter(({ action }) => action === 'login_failed').length, 5, 'the sixth try on a locked account writes nothing');
  await shoot(page, 'history');
});

test('the password change takes effect at the next sign-in', async () => {
  const newPassword = 'poste de signalisation 7';
  await navigate(page, 'Paramètres');
  const form = page.locator('section.settings-password');
  const change = async (current, next, confirmation = next) => {
    await form.getByLabel('Mot de passe actuel').fill(current);
    await form.getByLabel('Nouveau mot de passe', { exact: true }).fill(next);
    await form.getByLabel('Confirmer le nouveau mot de passe').fill(confirmation);
    await form.getByRole('button', { name: 'Modifier mon mot de passe' }).click();
  };
  await change('pas le bon mot de passe', newPassword);
  await form.getByText('Mot de passe actuel incorrect. Après cinq échecs, attendez cinq minutes.').waitFor();
  await change(admin.password, newPassword);
  await form.getByText('Mot de passe modifié. Utilisez le nouveau à la prochaine connexion.').waitFor();
  assert.equal((await call(page, 'current_user'))[1].username, admin.username, 'the session stays open');

  await lockSession(page);
  await signIn(page, admin);
  await page.locator('form.auth-form [role="alert"]').filter({ hasText: LOGIN_REFUSED }).waitFor();
  admin.password = newPassword;
  await signIn(page, admin);
  await page.locator('.app-frame').waitFor();
});

test('the storage panel measures the data directory and cleans its old backups', async () => {
  await navigate(page, 'Paramètres');
  const panel = page.locator('section.settings-storage');
  const [, measured] = await call(page, 'storage_usage');
  assert.equal(measured.backups, 2, 'one old backup of each kind');
  for (const item of measured.items.filter(({ bytes }) => bytes > 0)) await panel.getByText(item.label, { exact: true }).waitFor();
  await panel.getByRole('button', { name: /^Libérer / }).click();
  await panel.getByText('2 anciennes sauvegardes vont être supprimées définitivement.', { exact: false }).waitFor();
  await shoot(panel, 'storage-confirm');
  await panel.getByRole('button', { name: /^Supprimer / }).click();
  await panel.getByText('libérés.', { exact: false }).waitFor();
  await shoot(panel, 'storage-cleaned');

  assert.deepEqual(
    Object.fromEntries(Object.entries(backups).map(([name, path]) => [name, existsSync(join(dataDir, path))])),
    { oldMigration: false, newMigration: true, oldUpdate: false, newUpdate: true },
  );
  const [, after] = await call(page, 'storage_usage');
  assert.equal(after.cleanable, 0);
  // The databases and the display cache change as the page runs: only the backup items count.
  const backupBytes = (usage) => usage.items.filter(({ id }) => id === 'migration' || id === 'updates').reduce((sum, { bytes }) => sum + bytes, 0);
  assert.equal(backupBytes(measured) - backupBytes(after), measured.cleanable, 'the panel freed what it announced');
  assert.ok(statSync(join(dataDir, 'corvantile.sqlite')).size > 0, 'the database is untouched');
});

test('the help page opens from the navigation at its top', async () => {
  await navigate(page, 'Aide');
  await heading(page, 'Le centre d’aide Corvantile.').waitFor();
  const top = () => page.locator('main.content').evaluate((main) => main.scrollTop);
  assert.equal(await eventually(top, (scrolled) => scrolled === 0), 0, 'the page opens at its top');
  await shoot(page, 'help');
});

test('outside central mode the security page offers only the local protection, whose button locks', async () => {
  await navigate(page, 'Sécurité');
  await heading(page, 'Sécurité').waitFor();
  await page.getByText('Compte central indisponible').waitFor();
  await page.getByText('Hors connexion').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Actualiser' }).isDisabled(), true);
  await shoot(page, 'security-local');
  await page.getByRole('button', { name: 'Verrouiller maintenant' }).click();
  await heading(page, 'Heureux de vous retrouver.').waitFor();
  assert.equal((await call(page, 'current_user'))[0], false, 'the native session is closed too');
  await signIn(page, admin);
  await page.locator('.app-frame').waitFor();
});

test('outside central mode the header shows the local mode and no synchronisation control, over an empty journal', async () => {
  const pill = page.locator('.topbar .connection-pill');
  await pill.waitFor();
  await expectEventually(
    async () => [await pill.getAttribute('aria-label'), await pill.getAttribute('data-tone'), await pill.getAttribute('title')],
    ['Mode local historique', 'orange', 'Mode local historique · Données disponibles sur cet ordinateur · Cliquer pour vérifier la connexion'],
    'the pill names the local mode',
  );
  await page.locator('.sidebar-connection').getByText('Mode local historique', { exact: true }).waitFor();
  await page.locator('.app-footer').getByText('Mode local historique', { exact: true }).waitFor();
  // The control would be drawn with the pill, among the same top actions.
  await expectEventually(() => page.getByRole('button', { name: 'Synchronisation projets et fiches' }).count(), 0, 'no control outside central mode');
  assert.deepEqual(
    await call(page, 'business_sync_status'),
    [true, { operations: [], conflicts: [], reconciliationRequired: 0 }],
    'the status read answers the empty journal, its restorations as a count',
  );
  await shoot(page, 'header-local');
});

// The roots drawn in the content area, the shared notices left aside.
const drawnRoots = () =>
  page.locator('main.content').evaluate((main) =>
    [...main.children]
      .filter((child) => child.checkVisibility() && !child.matches('.connection-feedback, .mission-notices, [role="alert"], [role="status"]'))
      .map((child) => child.getAttribute('aria-label') || child.querySelector('h1')?.textContent || child.className),
  );

test('each page of the quick navigation, opened with the keyboard, is the only one drawn', async () => {
  const quick = page.getByRole('dialog', { name: 'Navigation rapide' });
  await page.keyboard.press('Control+K');
  const labels = await quick.locator('.quick-navigation-rows button').allTextContents();
  assert.ok(labels.includes('Z.O.R.V.I.N') && labels.includes('Catalogue NS1'), labels.join(', '));
  await page.keyboard.press('Escape');
  await quick.waitFor({ state: 'detached' });
  // The kept pages first, so that they stay mounted behind every other page.
  const order = ['Z.O.R.V.I.N', 'Catalogue NS1', ...labels.filter((label) => label !== 'Z.O.R.V.I.N' && label !== 'Catalogue NS1')];
  for (const label of order) {
    await page.keyboard.press('Control+K');
    await quick.getByLabel('Rechercher une page').fill(label);
    const row = quick.getByRole('button', { name: label, exact: true });
    // Tab from the search field to the row, then Enter opens it.
    for (let presses = 0; !(await row.evaluate((button) => button === document.activeElement)); presses += 1) {
      assert.ok(presses < labels.length + 2, `Tab reaches the row ${label}`);
      await page.keyboard.press('Tab');
    }
    await page.keyboard.press('Enter');
    await quick.waitFor({ state: 'detached' });
    await expectEventually(() => page.locator('.topbar-trail strong').textContent(), label, `the trail names ${label}`);
    await expectEventually(async () => (await drawnRoots()).length, 1, `only the page ${label} is drawn: ${(await drawnRoots()).join(' | ')}`);
    if (label !== 'Z.O.R.V.I.N') assert.equal(await page.getByText('Comment puis-je vous aider ?').isVisible(), false, `no assistant under ${label}`);
  }
  await navigate(page, 'Catalogue NS1');
  await shoot(page, 'shell-ns1-after-assistant');
  // Working alone, no page asked for what only a central account answers.
  const log = readFileSync(join(stateDir, 'com.corvantile.studio', 'corvantile-studio.log'), 'utf8');
  assert.deepEqual(log.split('\n').filter((line) => line.includes('SQLite operation failed')), [], 'no storage failure in the log');
});

test('field mode holds across reloads, from the address or the stored key, and goes off with the key', async () => {
  const fieldFrame = page.locator('.app-frame[data-terrain="true"]');
  const desktopFrame = page.locator('.app-frame:not([data-terrain])');
  const signedInAfter = async (url) => {
    await page.goto(url);
    await signIn(page, admin);
    await page.locator('.app-frame').waitFor();
  };

  await signedInAfter(origin + '/?terrain=1');
  await fieldFrame.waitFor();
  assert.equal(await page.getByRole('navigation', { name: 'Navigation principale' }).count(), 0);
  await shoot(page, 'field-mode');
  await page.reload();
  await signIn(page, admin);
  await fieldFrame.waitFor();

  await page.evaluate(() => localStorage.setItem('corvantile-terrain', '1'));
  await signedInAfter(origin + '/');
  await fieldFrame.waitFor();

  await page.evaluate(() => localStorage.removeItem('corvantile-terrain'));
  await signedInAfter(origin + '/');
  await desktopFrame.waitFor();
});

test('thirty minutes without input lock the session on both sides; input before that keeps it', async () => {
  // A second browser whose clock the test drives; the rule itself is unchanged.
  const timed = await launchChromium({ viewport });
  try {
    await timed.clock.install();
    const idle = timed.pages()[0] ?? (await timed.newPage());
    watchConsole(idle, consoleErrors);
    await idle.goto(address);
    await signIn(idle, admin);
    await idle.locator('.app-frame').waitFor();

    await idle.clock.runFor('29:00');
    await idle.keyboard.press('Shift');
    await idle.clock.runFor('29:00');
    assert.equal(await idle.locator('.app-frame').count(), 1, 'input restarted the count');
    assert.equal((await call(idle, 'current_user'))[0], true);

    await idle.clock.runFor('01:10');
    await heading(idle, 'Heureux de vous retrouver.').waitFor();
    const [ok, answer] = await call(idle, 'current_user');
    assert.equal(ok, false, 'the native session is locked too');
    assert.match(JSON.stringify(answer), /Session verrouillée/);
    await shoot(idle, 'idle-locked');
  } finally {
    await timed.close();
  }
});

test('no screen wrote to the console, and the host stops cleanly', async () => {
  assert.deepEqual(consoleErrors, []);
  await browser.close();
  browser = null;
  assert.deepEqual(await stopHost(host), { code: 0, signal: null });
});

test('a tab left open while the program restarts on its port says so at its next action, and stores nothing', async () => {
  const first = await startHost(program, dataDir, { env: { XDG_STATE_HOME: stateDir } });
  const viewer = await launchChromium({ viewport });
  let second;
  try {
    const tab = viewer.pages()[0] ?? (await viewer.newPage());
    await tab.goto(first.address);
    await signIn(tab, admin);
    await navigate(tab, 'Chantiers');
    await heading(tab, 'Chantiers').waitFor();
    assert.deepEqual(await stopHost(first.host), { code: 0, signal: null });
    second = await startHost(program, dataDir, { env: { XDG_STATE_HOME: stateDir }, port: Number(new URL(first.address).port) });
    assert.equal(second.origin, first.origin, 'the program came back on the same port');
    assert.notEqual(second.address, first.address, 'with a new secret');

    await navigate(tab, 'Tableau de bord');
    const notice = tab.getByRole('alertdialog', { name: 'Corvantile Studio a été redémarré' });
    await notice.getByText('Ouvrez de nouveau le lien affiché à son lancement', { exact: false }).waitFor();
    assert.equal(await tab.getByText('Impossible de joindre le service local', { exact: false }).count(), 0);
    await shoot(tab, 'host-restarted');

    const [written] = await callOnce(tab, 'create_user', { input: { ...technician, username: 'apres-redemarrage', role: 'technician', email: '', phone: '' } });
    assert.equal(written, false, 'the old tab cannot write');
    assert.equal(databaseQuery(dataDir, "SELECT count(*) FROM users WHERE username = 'apres-redemarrage'"), '0');

    await tab.goto(second.address);
    await signIn(tab, admin);
    await tab.locator('.app-frame').waitFor();
    assert.equal(await notice.count(), 0);
  } finally {
    await viewer.close();
    for (const started of [first, second]) if (started && started.host.exitCode === null) started.host.kill('SIGKILL');
  }
});

test('in central mode the exit waits for the page, which confirms it', async () => {
  const central = await startHost(program, scratch('corvantile-e2e-central-data-'), { central: true });
  const viewer = await launchChromium({ viewport });
  try {
    const open = viewer.pages()[0] ?? (await viewer.newPage());
    const errors = watchConsole(open);
    // The page listens to several events; the exit's own registration must be answered before the signal.
    const listening = open.waitForResponse(
      (response) =>
        response.url().endsWith('/__invoke/plugin%3Aevent%7Clisten') && response.request().postData()?.includes('"cloud-recovery-before-exit"'),
    );
    await open.goto(central.address);
    assert.equal((await listening).status(), 200);
    const confirmation = open.waitForRequest((request) => request.url().endsWith('/__invoke/cloud_recovery_confirm_exit'));
    const exited = stopHost(central.host);
    const request = await confirmation;
    // Once the host is gone, the event stream's reconnection fails: no fault of the page.
    assert.deepEqual([...errors], []);
    assert.equal((await request.response()).status(), 200, 'the page confirmed the exit');
    assert.deepEqual(await exited, { code: 0, signal: null });
  } finally {
    await viewer.close();
    if (central.host.exitCode === null) central.host.kill('SIGKILL');
  }
});
