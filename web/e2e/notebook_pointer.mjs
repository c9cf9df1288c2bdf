// End-to-end run of the notebook pointer's identity across restarts of the
// browser host:
//   node e2e/notebook_pointer.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820, types the trigram and the function in « Mon
// pointage » of a notebook whose cover page does not name the user, opens a
// reserve's lift form, then stops the host and starts it again on the same
// data directory: it comes back on the address it had, so the page's web
// storage still holds the trigram and the function, and the reserve is lifted
// under them. A third start, while another program listens on that port,
// takes a free one. sqlite3 reads the stored lift. Screenshots go to
// test-output/notebook-pointer-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { after, before, test } from 'node:test';
import { scratch, startHost, startScreens, stopHost, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, databaseQuery, heading, notebookRecord, quickNavigation, screenshots, shoot, signIn, viewport } from './ui.mjs';
import { eventually } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/notebook_pointer.mjs PROGRAM');

// Not a signatory of the notebook's cover page: no function comes from it.
const admin = { firstName: 'Hugo', lastName: 'Petit', username: 'hpetit', password: 'signal carré fermé 2026' };

let host, address, browser, page, dataDir, notebookId;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-pointer-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const payload = (path) => databaseQuery(dataDir, `SELECT json_extract(payload, '${path}') FROM cahiers_vt WHERE id = '${notebookId}'`);
const liftForm = () => main().getByRole('group', { name: 'Levée de la réserve R1' });

async function openNotebook() {
  await (await quickNavigation(page)).fill('cahiers');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  await main().getByRole('button', { name: /Poste 12 Douai/ }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 12' }).click();
  await heading(main(), 'Cahier VT Poste 12').waitFor();
  await main().getByRole('button', { name: /Réserves et écarts/ }).click();
  await heading(main(), 'Liste des réserves et écarts').waitFor();
}

async function restart() {
  assert.deepEqual(await stopHost(host), { code: 0, signal: null });
  ({ host, address } = await startHost(program, dataDir));
}

test('the trigram and function typed in « Mon pointage » enable the lift', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const [ok, projectId] = await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 12 Douai', number: 'CH-2026-12', companyId: null, status: 'active', details: {} },
  });
  assert.equal(ok, true, JSON.stringify(projectId));
  const [created, answer] = await call(page, 'cahier_vt_create', { projectId, cahier: notebookRecord('Poste 12', 'VT-12-001') });
  assert.equal(created, true, JSON.stringify(answer));
  notebookId = answer.id;

  await openNotebook();
  await main().getByRole('button', { name: 'Nouvelle réserve' }).click();
  await main().getByRole('textbox', { name: 'Identification de la réserve ou de l’écart' }).fill('Carré 7 : plaque illisible');
  assert.equal(await eventually(() => payload('$.reserves[0].identification'), (value) => value === 'Carré 7 : plaque illisible'), 'Carré 7 : plaque illisible');

  await main().getByRole('button', { name: 'Suivi de levée' }).click();
  await liftForm().getByText('à renseigner dans « Mon pointage »').waitFor();
  assert.equal(await liftForm().getByRole('button', { name: 'Lever la réserve' }).isDisabled(), true, 'no function yet');
  await main().getByRole('textbox', { name: 'Mon trigramme' }).fill('HPT');
  await main().getByRole('textbox', { name: 'Ma fonction' }).fill('Chef de chantier');
  await liftForm().getByText('Chef de chantier').waitFor();
  assert.equal(await liftForm().getByRole('button', { name: 'Lever la réserve' }).isEnabled(), true);
  await shoot(page, 'notebook-pointer-typed');
  await liftForm().getByRole('button', { name: 'Annuler' }).click();
});

test('the host started again on the data folder comes back on its address: both are kept and the reserve is lifted', async () => {
  const earlier = new URL(address).origin;
  await restart();
  assert.equal(new URL(address).origin, earlier, 'the same address as the last start on this folder');
  await page.goto(address);
  await signIn(page, admin);
  await openNotebook();
  assert.equal(await main().getByRole('textbox', { name: 'Mon trigramme' }).inputValue(), 'HPT');
  assert.equal(await main().getByRole('textbox', { name: 'Ma fonction' }).inputValue(), 'Chef de chantier');

  await main().getByRole('button', { name: /^R1 / }).click();
  await main().getByRole('button', { name: 'Suivi de levée' }).click();
  await liftForm().getByText('Chef de chantier').waitFor();
  const lift = liftForm().getByRole('button', { name: 'Lever la réserve' });
  assert.equal(await lift.isEnabled(), true, 'the function is still known');
  await liftForm().getByRole('textbox', { name: 'Observations' }).fill('Plaque remplacée');
  await shoot(page, 'notebook-pointer-after-restart');
  await lift.click();
  assert.equal(await eventually(() => payload('$.reserves[0].lift.function'), (value) => value === 'Chef de chantier'), 'Chef de chantier');
  assert.equal(payload('$.reserves[0].lift.visa'), 'HPT');
  await main().getByText('1 / 1 levée').waitFor();
  await shoot(page, 'notebook-pointer-lifted');
});

test('while another program listens on that port, the host takes a free one', async () => {
  const kept = Number(new URL(address).port);
  assert.equal(await stopHost(host).then((exit) => exit.code), 0);
  const squatter = createServer();
  await new Promise((resolve, reject) => squatter.once('error', reject).listen(kept, '127.0.0.1', resolve));
  try {
    ({ host, address } = await startHost(program, dataDir));
    assert.notEqual(Number(new URL(address).port), kept);
  } finally {
    await new Promise((resolve) => squatter.close(resolve));
  }
  assert.deepEqual(consoleErrors, []);
});
