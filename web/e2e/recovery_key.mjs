// End-to-end run of the profile's recovery key on a bound workstation:
//   node e2e/recovery_key.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode against the loopback doubles with a
// keychain of its own and a scripted file dialog, exports the key from the
// top bar (a file without the .cvkey extension is refused, then a .cvkey
// file is written 0600), removes the profile key from the keychain as a lost
// keychain would, locks, signs in again and finds the profile refused
// without its key, restores the key from the sign-in screen with the same
// phrase, is refused a second restore, and opens the profile again.
// Screenshots go to test-output/recovery-key-*.png.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startBoundScreens, stopScreens } from './host.mjs';
import { navigate, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/recovery_key.mjs PROGRAM [PYTHON]');

const PHRASE = 'sept chevaux bleus sous la pluie';
let screens, page, keyFile, wrongExtension;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  const files = scratch('corvantile-e2e-recovery-key-files-');
  keyFile = join(files, 'corvantile-profile.cvkey');
  wrongExtension = join(files, 'corvantile-profile.txt');
  // The answers, in the order the dialogs open: the refused export, the export, the restore.
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [wrongExtension, keyFile, keyFile].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  screens = await startBoundScreens(program, scratch('corvantile-e2e-recovery-key-data-'), { python, viewport, errors: consoleErrors, env: { CORVANTILE_DIALOG_SCRIPT: dialogScript } });
  ({ page } = screens);
});

after(() => stopScreens(screens));

// The keychain the host uses: its own session bus and folders.
function keychainEnv() {
  const environ = readFileSync(`/proc/${screens.host.pid}/environ`, 'utf8').split('\0').filter(Boolean);
  return { ...process.env, ...Object.fromEntries(environ.map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)])) };
}
const keychainService = `com.corvantile.studio.cloud.v2.${createHash('sha256').update('com.corvantile.studio').digest('hex')}`;
function profileKeyAccounts() {
  // secret-tool prints the attributes of what it finds on its error stream.
  const found = spawnSync('secret-tool', ['search', '--all', 'service', keychainService], { env: keychainEnv(), encoding: 'utf8' });
  const listed = `${found.stdout}\n${found.stderr}`;
  return [...listed.matchAll(/^attribute\.account = (profile-key:[0-9a-f]{64})$/gm)].map((match) => match[1]);
}

const dialog = () => page.getByRole('dialog', { name: /votre clé/ });
const feedback = (text) => dialog().getByText(text, { exact: true });

// The dialog lies whole inside the window, its heading included.
async function assertDialogInWindow() {
  const inside = (box) => box !== null && box.y >= 0 && box.y + box.height <= viewport.height;
  const box = await eventually(() => dialog().boundingBox(), inside);
  assert.ok(inside(box), `the dialog leaves the window: ${JSON.stringify(box)}`);
}

async function fillPhrase({ confirm }) {
  await dialog().getByLabel('Phrase de récupération').fill(PHRASE);
  if (confirm) await dialog().getByLabel('Confirmer la phrase').fill(PHRASE);
}

test('the key exported from the top bar restores a lost keychain entry from the sign-in screen', async () => {
  // Export: refused without the .cvkey extension, then written.
  const trigger = page.locator('.topbar').getByRole('button', { name: 'Sauvegarder ma clé de profil' });
  await trigger.click();
  await dialog().getByText('RÉCUPÉRATION DU PROFIL').waitFor();
  await fillPhrase({ confirm: true });
  await dialog().getByText('Robustesse Robuste').waitFor();
  await dialog().getByRole('button', { name: 'Enregistrer la clé chiffrée' }).click();
  await dialog().getByRole('alert').filter({ hasText: 'Conservez le fichier .cvkey hors du profil à protéger' }).waitFor({ timeout: waits.long });
  await fillPhrase({ confirm: true });
  await dialog().getByRole('button', { name: 'Enregistrer la clé chiffrée' }).click();
  await feedback('Clé sauvegardée. Conservez le fichier et sa phrase séparément, hors de cet appareil.').waitFor({ timeout: waits.long });
  await assertDialogInWindow();
  await shoot(page, 'recovery-key-exported');
  assert.equal(existsSync(wrongExtension), false);
  assert.equal(statSync(keyFile).mode & 0o777, 0o600);
  await page.keyboard.press('Escape');
  await dialog().waitFor({ state: 'detached' });
  assert.equal(await eventually(() => trigger.evaluate((element) => element === document.activeElement)), true, 'the focus is back on the trigger');

  // The keychain loses the profile key; the workstation locks.
  const accounts = profileKeyAccounts();
  assert.equal(accounts.length, 1);
  execFileSync('secret-tool', ['clear', 'service', keychainService, 'account', accounts[0]], { env: keychainEnv() });
  assert.deepEqual(await eventually(profileKeyAccounts, (listed) => listed.length === 0), []);
  await navigate(page, 'Sécurité');
  await page.getByRole('button', { name: 'Verrouiller maintenant' }).click();

  // Signed in again, the profile does not open without its key. The known
  // account's sign-in reads "Se connecter avec un autre compte".
  await page.getByRole('heading', { name: 'Connexion à Corvantile Studio' }).waitFor({ timeout: waits.long });
  // Pressed again while the screen still offers it: a press before the screen listens starts nothing.
  const signIn = page.getByRole('button', { name: /^Se connecter/ });
  await actUntil(
    async () => {
      if ((await signIn.count()) === 1 && (await signIn.isEnabled({ timeout: 1_000 }).catch(() => false))) await signIn.click({ timeout: 2_000 }).catch(() => {});
    },
    page.getByText('Choisissez votre espace'),
    { timeout: waits.long, every: 3_000 },
  );
  await page.getByRole('button', { name: 'Ouvrir mon espace' }).click();
  const missingKey = page.getByText('Clé du profil absente. Récupération requise ; aucun remplacement automatique.');
  await missingKey.first().waitFor({ timeout: waits.long });

  // Restore from the sign-in screen with the same phrase.
  const restore = page.getByRole('button', { name: 'Restaurer une clé de profil' });
  await restore.click();
  await dialog().getByText('Utilisez exactement la phrase choisie lors de la sauvegarde.').waitFor();
  await fillPhrase({ confirm: false });
  await dialog().getByRole('button', { name: 'Choisir le fichier .cvkey' }).click();
  await feedback('Clé restaurée. Fermez cette fenêtre puis ouvrez votre espace.').waitFor({ timeout: waits.long });
  await missingKey.first().waitFor({ state: 'detached', timeout: waits.long });
  await assertDialogInWindow();
  await shoot(page, 'recovery-key-restored');
  assert.deepEqual(await eventually(profileKeyAccounts, (listed) => listed.length === 1), accounts);

  // A key present is never replaced: refused before any file dialog.
  await fillPhrase({ confirm: false });
  await dialog().getByRole('button', { name: 'Choisir le fichier .cvkey' }).click();
  await dialog().getByRole('alert').filter({ hasText: 'La clé existe déjà : aucun remplacement automatique' }).waitFor({ timeout: waits.long });
  await dialog().getByRole('button', { name: 'Fermer', exact: true }).click();
  await dialog().waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Ouvrir mon espace' }).click();
  await page.getByText('Compte central connecté').filter({ visible: true }).first().waitFor({ timeout: waits.long });
  assert.deepEqual(consoleErrors, []);
});
