// End-to-end run of the section "Bibliothèque officielle" of the page
// "Référentiels":
//   node e2e/remote_library.mjs PROGRAM [PYTHON]
// First in local mode against the documentary double, with a keyring of the
// run: the fresh state, an update whose NS1 source arrives slowly (the bar and
// its Mio figures), "Annuler le transfert" and the cancel message in the
// refusal help, the update again up to the installed version, then a token
// saved in the native keychain and read back by secret-tool, and forgotten.
// Then on a bound workstation (central mode), its account an administrator
// who may publish: the "Catalogue NS1" page downloads the signed NS1 catalogue
// from its update panel and reads it again by itself, sends to the phones the
// two symbols that MT02438's identification sheet gives (the double's log of
// changes), then installs a newer version in force and sends its symbols; a
// material request typed there is kept as a recovery draft that the page,
// opened again, resumes; and no "Autorisation distante". Screenshots go to test-output/remote-library-*.png.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { launchChromium, openBound, scratch, startBoundScreens, startCentralDoubles, startHost, startKeyring, stopScreens, watchConsole } from './host.mjs';
import { keepObject, sha256, signedLibrary } from './library.mjs';
import { call, createFirstAdministrator, heading, navigate, nothingCut, pdfText, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, expectEventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/remote_library.mjs PROGRAM [PYTHON]');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const CANCELLED = 'Opération annulée — données validées conservées.';
const TOKEN = 'c0ffee'.repeat(10) + 'beef';
const mebibytes = (bytes) => `${new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 }).format(bytes / 1_048_576)} Mio`;

/** A PDF of `pages` blank pages padded by a stream of `padding` bytes, kept for the double. */
function paddedPdf(folder, pages, padding) {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${Array.from({ length: pages }, (_, index) => `${index + 3} 0 R`).join(' ')}] /Count ${pages} >>`,
    ...Array.from({ length: pages }, () => '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>'),
    `<< /Length ${padding} >>\nstream\n${'p'.repeat(padding)}\nendstream`,
  ];
  return keepObject(folder, Buffer.from(pdfText(objects), 'latin1'));
}

/** A signed catalogue of version 7 naming MT 2438 (the NS1 source, fetched by the update) and IN 100. */
const catalogue = (files) =>
  signedLibrary(
    7,
    Object.entries(files).map(([number, bytes], index) => ({
      key: index,
      number,
      title: number === 'MT 2438' ? 'Catalogue des relais NS1' : 'Entretien des circuits de voie',
      label: 'A',
      pages: 2,
      bytes,
      originalName: `f-${index}.pdf`,
    })),
  );

const opened = [];
after(async () => {
  await stopScreens(...opened.reverse());
});

/** The stored secrets of the references service, as secret-tool lists them under `env`. */
function storedTokens(env) {
  // secret-tool writes the secret on its standard output and the item's attributes on its error output.
  const found = spawnSync('secret-tool', ['search', '--all', '--unlock', 'service', 'com.corvantile.studio.references'], { env, encoding: 'utf8' });
  const listed = `${found.stdout}\n${found.stderr}`;
  const secrets = [...listed.matchAll(/^secret = (.*)$/gm)].map((found) => found[1]);
  const accounts = [...listed.matchAll(/^attribute\.account = (.*)$/gm)].map((found) => found[1]);
  return accounts.map((account, index) => [account, secrets[index]]);
}

test('local mode: the official library updated, a transfer cancelled, a token kept in the keychain', async () => {
  mkdirSync(screenshots, { recursive: true });
  const doubles = await startCentralDoubles(python);
  const keyring = await startKeyring();
  const folder = scratch('corvantile-e2e-remote-library-');
  const objects = join(folder, 'objects');
  mkdirSync(objects);
  const files = { 'MT 2438': paddedPdf(objects, 2, 4_000_000), 'IN 100': paddedPdf(objects, 2, 20_000) };
  const key = join(folder, 'documentary-key.pem');
  writeFileSync(key, doubles.procedure_key);
  const permit = join(folder, 'permit-key.pem');
  writeFileSync(permit, doubles.permit_key);
  await doubles.control({ op: 'set', objects });
  await doubles.control({ op: 'library', payload_text: JSON.stringify(catalogue(files)) });
  const served = await startHost(program, scratch('corvantile-e2e-remote-library-data-'), {
    env: {
      ...keyring.env,
      CORVANTILE_TEST_CENTRAL_API: doubles.api,
      CORVANTILE_TEST_CENTRAL_ISSUER: doubles.issuer,
      CORVANTILE_TEST_AUTHORITY: doubles.authority,
      CORVANTILE_TEST_PERMIT_KEY: permit,
      CORVANTILE_TEST_DOCUMENTARY: doubles.documentary,
      CORVANTILE_TEST_DOCUMENTARY_KEY: key,
    },
  });
  const browser = await launchChromium({ viewport });
  const screens = { ...served, browser, bound: { stop: async () => (doubles.process.kill('SIGTERM'), keyring.stop()) } };
  opened.push(screens);
  const page = browser.pages()[0] ?? (await browser.newPage());
  const errors = watchConsole(page);
  await page.goto(served.address);
  await createFirstAdministrator(page, admin);
  await actUntil(() => navigate(page, 'Référentiels'), heading(page, 'Référentiels'));
  const section = page.getByRole('region', { name: 'Bibliothèque officielle distante' });
  await section.getByText('Version installée : aucune').waitFor();
  await section.getByText('Aucun référentiel téléchargé').waitFor();
  await section.getByText('Une première connexion et une autorisation de lecture sont nécessaires. Les PDF ne sont pas téléchargés en bloc.').waitFor();
  assert.equal(await section.getByRole('progressbar').count(), 0);
  await nothingCut(page);
  await shoot(page, 'remote-library-fresh');

  // The NS1 source comes slowly: the bar shows its figures, then the transfer is cancelled.
  await doubles.control({ op: 'rule', path: '/objects/', times: 1, object: { pace_ms: 120 } });
  const total = files['MT 2438'].length;
  await section.getByRole('button', { name: 'Mettre à jour le catalogue' }).click();
  const bar = section.getByRole('progressbar', { name: 'Transfert documentaire' });
  await bar.waitFor();
  assert.equal(await bar.getAttribute('max'), String(total));
  const figures = section.getByText(new RegExp(`^ ?[\\d,]+ Mio / ${mebibytes(total)} · reste [\\d,]+ Mio$`));
  await eventually(async () => (await bar.getAttribute('value')) !== '0');
  const line = await figures.textContent();
  const [done, , left] = line.trim().split(/ Mio(?: \/ | · reste )?/);
  const number = (text) => Number(text.replace(',', '.'));
  assert.ok(Math.abs(number(done) + number(left) - total / 1_048_576) < 0.15, `done and rest add up to the total: ${line}`);
  await section.getByRole('status').getByText(/^Préparation hors ligne de MT 2438/).waitFor();
  assert.equal(await section.getByRole('button', { name: 'Mettre à jour le catalogue' }).isDisabled(), true);
  await nothingCut(page);
  await shoot(page, 'remote-library-transfer');
  const help = section.getByRole('alert').filter({ hasText: 'Opération non terminée' });
  await actUntil(() => section.getByRole('button', { name: 'Annuler le transfert' }).click({ timeout: 2_000 }).catch(() => undefined), help);
  await help.getByText(CANCELLED).waitFor();
  // The next status shows the slot released, the bar gone with the failed run's label.
  await eventually(() => section.getByRole('button', { name: 'Mettre à jour le catalogue' }).isEnabled());
  assert.equal(await section.getByRole('progressbar').count(), 0);
  assert.equal(await section.getByRole('status').count(), 0, 'the status line gives way to the refusal help');
  await shoot(page, 'remote-library-cancelled');

  // Again, without the pace: the version is installed and the list shows the official notices.
  await section.getByRole('button', { name: 'Mettre à jour le catalogue' }).click();
  await section.getByText(/^Version installée : 7 · Dernière synchronisation : \d\d\/\d\d\/\d{4} \d\d:\d\d$/).waitFor({ timeout: waits.long });
  await section.getByText('Catalogue à jour — sources NS1 disponibles hors ligne').waitFor();
  await page.getByRole('region', { name: 'Notices' }).getByText('MT 2438', { exact: true }).waitFor();
  await nothingCut(page);
  await shoot(page, 'remote-library-installed');

  // A token kept in the keychain, read back by secret-tool, then forgotten.
  await section.getByText('Autorisation distante').click();
  const field = section.getByLabel('Jeton');
  await field.fill(TOKEN);
  await section.getByRole('button', { name: 'Enregistrer dans le coffre' }).click();
  assert.equal(await field.inputValue(), '');
  const [, user] = await call(page, 'current_user');
  const saved = await eventually(() => storedTokens(keyring.env).find(([account]) => account.endsWith(':read')));
  assert.ok(saved, 'secret-tool finds the read token');
  assert.equal(saved[1], TOKEN);
  assert.equal(saved[0], `${user.id}:read`);
  await nothingCut(page);
  await shoot(page, 'remote-library-token');
  await section.getByRole('button', { name: 'Oublier ce jeton' }).click();
  assert.ok(await eventually(() => storedTokens(keyring.env).length === 0), 'the token is gone from the keychain');
  await section.getByText('Maintenance et accès hors ligne').click();
  await section.getByText(/^Compatibilité historique : les copies locales restent disponibles après révocation du jeton documentaire\. L’horloge/).waitFor();
  assert.equal(await section.getByText('Nettoyer les anciens transferts').count(), 0);
  await shoot(page, 'remote-library-maintenance');
  assert.deepEqual(errors, []);
});

/** An NS1 version `id` of the signed library, read from `sheets`: three relays, the last one without a sheet. */
function ns1Version(id, extraction, sheets, first) {
  const rows = [
    [first, 'NS1-C 12'],
    ['Relais auxiliaire', 'NS1-R 40'],
    ['Relais temporisé', 'NS1-T 7'],
  ].map(([designation, code], index) => {
    const key = `2:${index + 1}`;
    const cells = [designation, code, String(index + 1), ...Array.from({ length: 10 }, () => '')];
    const row = {
      key, page: 2, board: 2, box: null, cells, states: cells.map((cell) => (cell ? 'value' : 'empty')), raw: cells,
      marks: [], anomalies: [], kind: 'material', qualified: true, review_note: '', family: 'Relais', identity: null,
    };
    return {
      id: `${id}-r${index + 1}`, materialId: `m-${index + 1}`, sourceKey: key, designation, ns1: code, marker: String(index + 1),
      code, family: 'Relais', searchText: `${designation} ${code}`.toLowerCase(), payload: row,
    };
  });
  return {
    id, editionId: 'e-mt', fileId: 'f-mt', sourceSha: sha256(sheets), sourceSnapshot: { pages: 2 }, extractionRevision: extraction,
    revision: 1, payload: {}, policy: { rule: 'strict' }, author: { id: 'a-1', displayName: 'Anne Roy' }, createdAt: '2024-02-01T12:00:00Z', rows,
  };
}

/** Version `version` of a signed library holding MT 2438 (its identification sheets) and the NS1 `versions`, `active` in force. */
const ns1Library = (version, sheets, versions, active) =>
  signedLibrary(
    version,
    [{ key: 'mt', number: 'MT 2438', title: 'Identification des appareils', label: 'B', pages: 2, bytes: sheets, originalName: 'MT02438.pdf' }],
    { activeVersion: active, versions },
  );

test('central mode: the NS1 catalogue downloaded from its page, which follows it, and its symbols sent to the phones', async () => {
  const folder = scratch('corvantile-e2e-remote-ns1-');
  const objects = join(folder, 'objects');
  mkdirSync(objects);
  execFileSync(python, [join(import.meta.dirname, 'ns1_annex.py'), join(folder, 'annex.pdf'), join(folder, 'sheets.pdf')], { stdio: 'inherit' });
  const sheets = readFileSync(join(folder, 'sheets.pdf'));
  keepObject(objects, sheets);
  const errors = [];
  const screens = await startBoundScreens(program, scratch('corvantile-e2e-remote-ns1-data-'), { python, viewport, errors, procedureKey: true });
  opened.push(screens);
  const { page, doubles, address } = screens;
  await doubles.control({ op: 'set', objects });
  await doubles.control({ op: 'library', payload_text: JSON.stringify(ns1Library(7, sheets, [ns1Version('n-1', 1, sheets, 'Relais de voie')], 'n-1')) });
  // An administrator who may publish: the symbols set by hand are theirs to send.
  await doubles.control({
    op: 'set',
    principal: { revision: 5, role: 'PLATFORM_ADMIN', permissions: ['references.publish'], libraryRights: { procedures: true, ns1: true, references: true, knowledge: true } },
  });
  const [checked, answer] = await call(page, 'cloud_check');
  assert.equal(checked, true, JSON.stringify(answer));
  await openBound(page, address);
  await actUntil(() => navigate(page, 'Catalogue NS1'), heading(page, 'Catalogue NS1'));
  const ns1 = page.locator('main.content').getByRole('region', { name: 'Catalogue NS1', exact: true });
  const panel = ns1.getByRole('region', { name: 'Mise à jour du catalogue NS1' });
  const rows = () => ns1.locator('tbody tr');
  const sentSymbols = async () =>
    (await doubles.control({ op: 'requests' })).requests
      .filter((request) => request.method === 'POST' && request.path.endsWith('/ns1-symbols'))
      .map((request) => JSON.parse(request.body))
      .map(({ version, rowId, symbol, previousSymbol }) => [version, rowId, symbol, previousSymbol]);

  // Nothing installed: the check finds the signed catalogue, the page offers its download.
  await ns1.getByText('Aucun catalogue installé sur cet ordinateur').waitFor();
  await panel.getByRole('heading', { name: 'Téléchargez votre catalogue NS1' }).waitFor();
  await panel.getByText('Le téléchargement prépare le catalogue et ses référentiels MT02438 et IG33302 pour une utilisation hors connexion.').waitFor();
  assert.equal(await panel.getByRole('alert').count(), 0, 'the check answered');
  await nothingCut(page);
  await shoot(page, 'remote-library-ns1-offered');

  // Installed from the panel: the page reads the catalogue again by itself, then sends the two symbols MT02438 gives.
  await panel.getByRole('button', { name: 'Télécharger le catalogue NS1' }).click();
  await panel.getByRole('heading', { name: 'Catalogue disponible hors connexion' }).waitFor({ timeout: waits.long });
  await rows().filter({ hasText: 'Relais de voie' }).first().waitFor();
  await ns1.getByText('Symboles MT02438 · 2 désignations · édition B').waitFor({ timeout: waits.long });
  const sent = ns1.getByRole('status').filter({ hasText: '2 symboles envoyés aux téléphones (2 matériels du catalogue au total).' });
  await sent.waitFor({ timeout: waits.long });
  assert.deepEqual(await sentSymbols(), [
    ['n-1', 'n-1-r1', '7.954.0230', null],
    ['n-1', 'n-1-r2', '7.954.0410', null],
  ], 'one change a symbol, the identifiers without "official-"');
  await nothingCut(page);
  await shoot(page, 'remote-library-ns1-installed');

  // A newer catalogue in force: the check on focus offers it, the page follows its installation and sends its symbols.
  await doubles.control({ op: 'library', payload_text: JSON.stringify(ns1Library(8, sheets, [ns1Version('n-1', 1, sheets, 'Relais de voie'), ns1Version('n-2', 2, sheets, 'Relais de voie renforcé')], 'n-2')) });
  const newer = panel.getByRole('heading', { name: 'Une nouvelle version du catalogue NS1 est disponible' });
  await actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('focus'))), newer, { every: 2000 });
  await panel.getByText('Installez la nouvelle version. Votre catalogue actuel reste consultable pendant la mise à jour.').waitFor();
  assert.ok((await rows().filter({ hasText: 'Relais de voie' }).count()) > 0, 'the installed catalogue stays readable');
  await shoot(page, 'remote-library-ns1-newer');
  await panel.getByRole('button', { name: 'Mettre à jour le catalogue NS1' }).click();
  await rows().filter({ hasText: 'Relais de voie renforcé' }).first().waitFor({ timeout: waits.long });
  await panel.getByRole('heading', { name: 'Catalogue disponible hors connexion' }).waitFor();
  const both = await eventually(sentSymbols, (changes) => changes.length === 4, { timeout: waits.long });
  assert.deepEqual(both.slice(2), [
    ['n-2', 'n-2-r1', '7.954.0230', null],
    ['n-2', 'n-2-r2', '7.954.0410', null],
  ], 'the new version\'s rows, the earlier ones not sent again');
  await sent.waitFor();
  await nothingCut(page);
  await shoot(page, 'remote-library-ns1-updated');

  // The material request: no recovery draft before it opens, then each change kept; opened again, the page resumes it.
  const requestDrafts = async () => {
    const [listed, drafts] = await call(page, 'cloud_recovery_list', { projectId: 'material-request', kind: 'ns1' });
    assert.equal(listed, true, JSON.stringify(drafts));
    return drafts;
  };
  assert.deepEqual(await requestDrafts(), [], 'no draft before a request is open');
  await ns1.getByRole('button', { name: 'Commande de relais' }).click();
  const editor = ns1.getByRole('region', { name: 'Demande de matériel' });
  await editor.getByLabel('Poste / SEI').fill('PRS Nord');
  await ns1.locator('.form-recovery').getByText('Saisie protégée sur cet appareil', { exact: true }).waitFor();
  await editor.getByText('Enregistré localement', { exact: true }).waitFor();
  const typed = (draft) => JSON.parse(draft.inputs.payload).post === 'PRS Nord';
  const kept = (await eventually(requestDrafts, (drafts) => drafts.some(typed))).find(typed);
  assert.equal(kept?.inputs.projectId, 'material-request', 'the typed post is kept as the request\'s draft');
  await openBound(page, address);
  await actUntil(() => navigate(page, 'Catalogue NS1'), heading(page, 'Catalogue NS1'));
  const resume = ns1.locator('.form-recovery-card').getByRole('button', { name: /^Reprendre la dernière saisie protégée/ });
  await resume.waitFor();
  await shoot(page, 'remote-library-ns1-recovery');
  await resume.click();
  await ns1.getByText('Saisie restaurée ; saisie précédente conservée sur cet appareil').waitFor();
  await expectEventually(() => editor.getByLabel('Poste / SEI').inputValue(), 'PRS Nord', 'the resumed request holds the typed post');
  await shoot(page, 'remote-library-ns1-resumed');
  assert.deepEqual(errors, []);
});

test('central mode: the section offers no remote authorisation', async () => {
  const screens = await startBoundScreens(program, scratch('corvantile-e2e-remote-library-bound-'), { python, viewport });
  opened.push(screens);
  const { page, doubles, address } = screens;
  await doubles.control({ op: 'set', principal: { revision: 5, libraryRights: { procedures: true, ns1: true, references: true, knowledge: true } } });
  const [checked, answer] = await call(page, 'cloud_check');
  assert.equal(checked, true, JSON.stringify(answer));
  await openBound(page, address);
  await actUntil(() => navigate(page, 'Référentiels'), heading(page, 'Référentiels'));
  const section = page.getByRole('region', { name: 'Bibliothèque officielle distante' });
  await section.getByText('Version installée : aucune').waitFor();
  await section.getByText('Maintenance et accès hors ligne').click();
  await section.getByText(/^L’accès hors ligne dépend de votre autorisation signée\./).waitFor();
  assert.equal(await section.getByText('Autorisation distante').count(), 0);
  await nothingCut(page);
  await shoot(page, 'remote-library-central');
});
