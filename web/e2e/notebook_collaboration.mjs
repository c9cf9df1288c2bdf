// End-to-end run of "Mon travail", the shared pointing of a notebook,
// against the real native side:
//   node e2e/notebook_collaboration.mjs PROGRAM [PYTHON]
// First PROGRAM --serve in local mode on a fresh data directory: a notebook
// saved through `cahier_vt_create`, then sqlite3 inserts, as if received
// from the server, its activation and a colleague's statement. In headless
// Chromium at 1280×820 the notebook's "Données partagées conservées" tab
// opens, presence is unavailable (no central profile), the user signs a
// finding on the colleague's point (stored by `cahier_vt_act`, read back by
// sqlite3), the point waits for review, and the user withdraws his proposal
// with a reason; a work share handed to him (inserted as received) is
// measured and transmitted. Then PROGRAM in central mode, bound through the central
// sign-in against the loopback doubles (identity provider, central and
// documentary services, run by PYTHON): `cahier_vt_presence` tells the
// documentary double the notebook and the point and hands back its people.
// (A bound profile's database is sealed: no act can be inserted there from
// outside, and no synchronisation double brings one.) Screenshots go to
// test-output/collaboration-*.png.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { launchChromium, scratch, startBoundScreens, startHost, stopScreens, watchConsole } from './host.mjs';
import { call, createFirstAdministrator, heading, notebookRecord, quickNavigation, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { actUntil, eventually } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/notebook_collaboration.mjs PROGRAM [PYTHON]');

const COLLEAGUE = '5d0c8f2a-7b1e-4c3d-9a6f-2e8b4d1c7a90';
const ACTIVATION = '00000000-0000-4000-8000-0000000000a1';
const COLLEAGUE_STATEMENT = '00000000-0000-4000-8000-0000000000b2';
const FICHE = 'f-carre-c201-000001';

const admin = { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' };

let local, page, dataDir, projectId, notebookId, targets;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-collaboration-data-');
  const { host, address } = await startHost(program, dataDir);
  const browser = await launchChromium({ viewport, locale: 'fr-FR' });
  local = { host, browser };
  page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, consoleErrors);
  await page.goto(address);
  await createFirstAdministrator(page, admin);
});

after(() => (local ? stopScreens(local) : undefined));

const main = () => page.locator('main.content');
const panel = () => main().getByRole('region', { name: 'Travail partagé' });
const sql = (query) => databaseQuery(dataDir, query);
const quoted = (text) => `'${text.replaceAll("'", "''")}'`;
const rowOf = (label) => panel().getByRole('row').filter({ has: page.getByText(label, { exact: true }) });

/** An act as the central service hands it back: received, in the notebook's project. */
function insertReceived(event) {
  const payload = JSON.stringify({ event, receivedAt: '2026-05-04T07:00:00Z', late: false });
  sql(`INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(${quoted(event.id)},${quoted(projectId)},${quoted(notebookId)},${quoted(payload)},1)`);
}

async function until(read, what) {
  const value = await eventually(read);
  if (!value) assert.fail(what);
  return value;
}

// A project with a notebook of one unit fiche: its id and the view's targets.
async function notebookWithFiche(target) {
  const [projectOk, id] = await call(target, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-07', companyId: null, status: 'active', details: {} },
  });
  assert.equal(projectOk, true, JSON.stringify(id));
  const operations = [
    ['Serrage des connexions', false, ''],
    ['Éclairage des feux', false, ''],
    ['Tension récepteur', true, '≥ 10 V'],
  ].map(([label, value, tolerance], k) => ({ id: `${FICHE}-o${k}`, label, value, applicable: true, tolerance, added: false }));
  const cahier = notebookRecord('Poste 77', 'VT-77-012');
  cahier.fiches = [
    { id: FICHE, kind: 'unit', template: 12, templateTitle: 'Signal lumineux de manœuvre', identification: 'Carré C 201', genericId: null, sections: [{ title: 'Contrôles', operations }] },
  ];
  const [createdOk, created] = await call(target, 'cahier_vt_create', { projectId: id, cahier });
  assert.equal(createdOk, true, JSON.stringify(created));
  // Before any act: no shared pointing, yet the view lists the operations with their digests.
  const [viewOk, empty] = await call(target, 'cahier_vt_collaboration', { id: created.id });
  assert.equal(viewOk, true, JSON.stringify(empty));
  assert.equal(empty.enabled, false);
  assert.deepEqual(empty.targets.map((row) => row.sheet), ['F1 · Carré C 201', 'F1 · Carré C 201', 'F1 · Carré C 201']);
  return { projectId: id, notebookId: created.id, targets: empty.targets };
}

test('an activated notebook shows "Mon travail", presence unavailable without a central profile', async () => {
  ({ projectId, notebookId, targets } = await notebookWithFiche(page));

  const snapshot = JSON.parse(sql(`SELECT payload FROM cahiers_vt WHERE id = ${quoted(notebookId)}`));
  insertReceived({ id: ACTIVATION, cahierId: notebookId, actor: COLLEAGUE, actorName: 'Paul DURAND', at: '2026-05-04T06:00:00Z', action: { type: 'start', data: { snapshot } } });
  insertReceived({
    id: COLLEAGUE_STATEMENT,
    cahierId: notebookId,
    actor: COLLEAGUE,
    actorName: 'Paul DURAND',
    at: '2026-05-04T06:30:00Z',
    action: {
      type: 'statement',
      data: {
        target: targets[0].target,
        definition: targets[0].definition,
        record: { value: 'NC', name: 'Paul DURAND', date: '2026-05-04', visa: 'PDU', signedBy: COLLEAGUE, signedName: 'Paul DURAND', signedAt: '2026-05-04T06:30:00Z' },
        signature: null,
        reserveId: null,
        supersedes: [],
        inheritedColumnSignature: false,
      },
    },
  });
  await (await quickNavigation(page)).fill('cahiers');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  await main().getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click();
  await main().getByRole('button', { name: 'Ouvrir le cahier Poste 77' }).click();
  await heading(main(), 'Cahier VT Poste 77').waitFor();
  await main().getByRole('navigation', { name: 'Pièces du cahier' }).getByRole('button', { name: /Données partagées conservées/ }).click();
  await panel().getByText('CAHIER VT · MON TRAVAIL').waitFor();
  await panel().getByText('Saisies reçues par le serveur').waitFor();
  await panel().getByText('Présence indisponible · vos saisies restent enregistrées sur cet appareil').waitFor();
  await panel().getByText('3 opération(s)').waitFor();
  await rowOf('Serrage des connexions').getByRole('cell').nth(2).getByText(/^NC/).waitFor();
  await rowOf('Tension récepteur').getByText('Tolérance : ≥ 10 V').waitFor();
  await panel().getByText('Aucun point en désaccord.').waitFor();
  // Without a central profile the project team is empty: no assignment card for the manager.
  assert.equal(await panel().getByText('Attribuer le travail').count(), 0);
  const [presenceOk, refusal] = await call(page, 'cahier_vt_presence', { id: notebookId, target: null, reserve: false });
  assert.equal(presenceOk, false, 'a workstation working alone has no presence');
  assert.equal(refusal.code, 'Storage');
  await shoot(page, 'collaboration-opened');
});

test('a finding signed on a colleague’s point is stored as an act and waits for review', async () => {
  await rowOf('Serrage des connexions').getByRole('button', { name: 'C', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Signer mon constat' });
  await dialog.getByText('F1 · Carré C 201 · Serrage des connexions').waitFor();
  await dialog.getByText(/^Code : C · signé par /).waitFor();
  await shoot(page, 'collaboration-finding');
  await dialog.getByRole('button', { name: 'Signer et enregistrer sur cet appareil' }).click();
  await dialog.waitFor({ state: 'detached' });

  const stored = await until(() => sql(`SELECT id || '|' || received || '|' || payload FROM cahier_vt_acts WHERE cahier_id = ${quoted(notebookId)} AND id NOT IN (${quoted(ACTIVATION)}, ${quoted(COLLEAGUE_STATEMENT)})`), 'the act is stored');
  const [actId, received, payload] = stored.split('|');
  const act = JSON.parse(payload);
  assert.equal(received, '0');
  assert.equal(act.receivedAt, '');
  assert.equal(act.event.action.type, 'statement');
  assert.deepEqual(act.event.action.data.target, targets[0].target);
  assert.equal(act.event.action.data.record.value, 'C');
  assert.equal(act.event.action.data.record.signedBy, act.event.actor, 'the workstation signs under the bound account');
  assert.equal(act.event.actorName, 'Élodie Martin');
  assert.equal(sql(`SELECT count(*) FROM sync_outbox WHERE entity_id = ${quoted(actId)}`), '0', 'a workstation working alone queues no operation');

  await panel().getByText('1 saisie(s) enregistrée(s) sur cet appareil · envoi en attente').waitFor();
  await rowOf('Serrage des connexions').getByText('À vérifier').waitFor();
  const review = panel().locator('.cvc-review-card');
  await review.getByText('Serrage des connexions', { exact: true }).waitFor();
  await review.getByText(/^Paul DURAND · NC/).waitFor();
  await shoot(page, 'collaboration-review');
  await page.setViewportSize({ width: 1280, height: 1500 });
  await shoot(page, 'collaboration-review-long', { width: 1280, height: 1500 });
  await page.setViewportSize(viewport);
});

test('the user withdraws his proposal with a reason, and the colleague’s finding stands', async () => {
  const withdraw = panel().getByRole('button', { name: 'Retirer ma proposition' });
  assert.equal(await withdraw.isDisabled(), true, 'no withdrawal without a reason');
  await panel().getByRole('textbox', { name: 'Motif de la décision ou du retrait' }).fill('Serrage repris par Paul, son constat fait foi.');
  await withdraw.click();
  const withdrawal = await until(
    () => sql(`SELECT payload FROM cahier_vt_acts WHERE cahier_id = ${quoted(notebookId)} AND json_extract(payload, '$.event.action.type') = 'withdraw'`),
    'the withdrawal is stored',
  );
  assert.equal(JSON.parse(withdrawal).event.action.data.reason, 'Serrage repris par Paul, son constat fait foi.');
  await panel().getByText('Aucun point en désaccord.').waitFor();
  await panel().getByText('2 saisie(s) enregistrée(s) sur cet appareil · envoi en attente').waitFor();
  await rowOf('Serrage des connexions').getByRole('cell').nth(2).getByText(/^NC/).waitFor();
  await panel().getByText('Historique conservé (4 actes)').click();
  await panel().getByText(/ · Retrait$/).waitFor();
  await shoot(page, 'collaboration-withdrawn');
  assert.deepEqual(consoleErrors, []);
});

test('a work share handed to the user is measured and transmitted', async () => {
  const [listed, listing] = await call(page, 'cahier_vt_list', { projectId });
  assert.equal(listed, true, JSON.stringify(listing));
  const assignment = '00000000-0000-4000-8000-0000000000c3';
  insertReceived({
    id: assignment,
    cahierId: notebookId,
    actor: COLLEAGUE,
    actorName: 'Paul DURAND',
    at: '2026-05-04T06:45:00Z',
    action: { type: 'assign', data: { lot: { fiche: FICHE, installation: null, assignee: listing.me, assigneeName: 'Élodie Martin' }, replaces: [] } },
  });
  const share = panel().locator('.cvc-share');
  await actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('corvantile-business-synced'))), share.getByText('Carré C 201 · 1/3 · À transmettre'));
  await rowOf('Tension récepteur').getByRole('button', { name: 'C', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Signer mon constat' });
  await dialog.getByRole('textbox', { name: 'Valeur relevée' }).fill('12,4 V');
  await dialog.getByRole('button', { name: 'Signer et enregistrer sur cet appareil' }).click();
  await dialog.waitFor({ state: 'detached' });
  await rowOf('Tension récepteur').getByRole('cell').nth(2).getByText('C 12,4 V').waitFor();
  await share.getByText('Carré C 201 · 2/3 · À transmettre').waitFor();
  await shoot(page, 'collaboration-share');

  await share.getByRole('button', { name: 'Terminer et transmettre' }).click();
  await share.getByText('Carré C 201 · 2/3 · Transmission enregistrée · envoi au retour du réseau').waitFor();
  assert.equal(await share.getByRole('button', { name: 'Terminer et transmettre' }).isDisabled(), true);
  const transmitted = JSON.parse(
    await until(() => sql(`SELECT payload FROM cahier_vt_acts WHERE cahier_id = ${quoted(notebookId)} AND json_extract(payload, '$.event.action.type') = 'transmit'`), 'the transmission is stored'),
  );
  const mine = sql(
    `SELECT id FROM cahier_vt_acts WHERE cahier_id = ${quoted(notebookId)} AND received = 0 AND json_extract(payload, '$.event.action.type') = 'statement' ORDER BY id`,
  ).split('\n');
  assert.equal(mine.length, 2, 'both of the user’s statements, the withdrawn one included');
  assert.deepEqual(transmitted.event.action.data, { assignment, statements: mine });
  const measured = sql(`SELECT payload FROM cahier_vt_acts WHERE json_extract(payload, '$.event.action.data.record.measure') = '12,4 V'`);
  assert.equal(JSON.parse(measured).event.action.data.target.operation, `${FICHE}-o2`);
  await shoot(page, 'collaboration-transmitted');
  assert.deepEqual(consoleErrors, []);
});

test('on a bound workstation, presence tells the documentary double the notebook and the point', async () => {
  await stopScreens(local);
  local = null;
  const bound = await startBoundScreens(program, scratch('corvantile-e2e-collaboration-bound-'), { python, viewport, errors: consoleErrors, context: { locale: 'fr-FR' } });
  try {
    const { page: boundPage, doubles } = bound;
    const placed = await notebookWithFiche(boundPage);
    const people = [
      { accountId: COLLEAGUE, name: 'Paul DURAND', target: placed.targets[0].target, reserved: true },
      { accountId: randomUUID(), name: 'Léa ROUX', target: null, reserved: false },
    ];
    await doubles.control({ op: 'set', presence_people: people });
    await doubles.control({ op: 'clear' });
    const [ok, answer] = await call(boundPage, 'cahier_vt_presence', { id: placed.notebookId, target: placed.targets[2].target, reserve: true });
    assert.equal(ok, true, JSON.stringify(answer));
    assert.deepEqual(answer, { people });
    const told = (await doubles.control({ op: 'requests' })).requests.filter((request) => request.path === '/v1/cahier-vt/presence');
    assert.equal(told.length, 1);
    const body = JSON.parse(told[0].body);
    assert.deepEqual(Object.keys(body), ['cahierId', 'organizationId', 'projectId', 'reserve', 'target']);
    assert.deepEqual(body, { cahierId: placed.notebookId, organizationId: body.organizationId, projectId: placed.projectId, reserve: true, target: placed.targets[2].target });
    assert.match(told[0].headers.authorization, /^Bearer /);
    // A service that answers nothing readable: the presence is unreadable, nothing else.
    await doubles.control({ op: 'rule', path: '/v1/cahier-vt/presence', times: 1, status: 200, type: 'text/html', body: '<html>Portail</html>' });
    const [unreadOk, unread] = await call(boundPage, 'cahier_vt_presence', { id: placed.notebookId, target: null, reserve: false });
    assert.equal(unreadOk, false);
    assert.equal(unread.message, 'Présence illisible');
    assert.deepEqual(consoleErrors, []);
  } finally {
    await stopScreens(bound);
  }
});
