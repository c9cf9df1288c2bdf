// End-to-end run of the header's synchronisation control on a bound
// workstation against the central service double:
//   node e2e/sync.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode, binds it through the central
// sign-in and walks: a saved planning event is sent by an automatic run; a
// 503 of the push shows "Synchronisation à reprendre" and the run resumes
// once the service answers; another account's newer version of the event
// makes a conflict that the dialog compares and settles with "Garder la
// version synchronisée"; a server restoration shows "Réconciliation
// nécessaire" until it is prepared, and an event another account made and
// this one edited, which the restoration lost whole, is shown against no
// version and kept with "Garder ma version". The double's log holds the
// push registration and knowledge bodies the commands sent. Screenshots at
// 1280×820 go to test-output/sync-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { randomUUID } from 'node:crypto';
import { scratch, startBoundScreens, stopScreens } from './host.mjs';
import { answered, screenshots, shoot, viewport } from './ui.mjs';
import { eventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/sync.mjs PROGRAM [PYTHON]');

let screens, page, doubles, projectId, eventId, me;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  screens = await startBoundScreens(program, scratch('corvantile-e2e-sync-data-'), { python, viewport, errors: consoleErrors });
  ({ page, doubles } = screens);
});

after(() => stopScreens(screens));

const answer = (command, args) => answered(page, command, args);

const trigger = () => page.getByRole('button', { name: 'Synchronisation projets et fiches' });
const dialog = () => page.locator('.business-sync-dialog');
const outbox = async (status) => (await answer('business_sync_status', {})).operations.filter((operation) => operation.status === status);

const event = (title) => ({
  kind: 'intervention', title, start: '2026-12-21T08:00', end: '2026-12-21T12:00', allDay: false, baseId: null, posteId: null, location: 'Poste 12 · Massy',
  assignees: [{ account: me, name: 'Anne MARTIN' }], cahierId: null, faIds: [], notes: '', equipment: '', authorization: '', contact: '', cancelled: false,
  cancelReason: '', deleted: false, createdBy: '', createdAt: '', updatedBy: '', updatedAt: '',
});

/** The event saved again under `title`, on its stored revision. */
async function edit(title) {
  const item = (await answer('planning_list', { projectId })).items.find((listed) => listed.id === eventId);
  await answer('planning_save', { projectId, id: eventId, expectedRevision: item.revision, event: { ...item.event, title } });
}

async function openDialog() {
  await trigger().click();
  await dialog().waitFor();
}
async function closeDialog() {
  await page.getByRole('button', { name: 'Fermer la synchronisation' }).click();
  await dialog().waitFor({ state: 'detached' });
}

test('the header shows the control, and a saved event is sent by an automatic run', async () => {
  await trigger().waitFor({ timeout: waits.long });
  await shoot(page, 'sync-header');
  projectId = await answer('save_project', { input: { id: null, revision: null, name: 'Poste 12 Massy', number: 'CH-2026-12', companyId: null, status: 'active', details: {} } });
  me = (await answer('planning_list', { projectId })).me;
  eventId = (await answer('planning_save', { projectId, id: null, expectedRevision: 0, event: event('Visite du poste') })).id;
  const left = await eventually(async () => (await outbox('pending')).length, (count) => count === 0, { timeout: waits.long });
  assert.equal(left, 0, 'the automatic run sent the event and the project');
  await openDialog();
  await dialog().getByText('Aucune opération locale en attente').waitFor();
  await shoot(page, 'sync-dialog-empty');
  await page.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  await dialog().getByText('Projets, fiches et plans synchronisés. Les versions historiques sont conservées.').waitFor({ timeout: waits.long });
  await shoot(page, 'sync-dialog-done');
  await closeDialog();
});

test('a 5xx of the service shows "Synchronisation à reprendre" and the next run sends the edit', async () => {
  await doubles.control({ op: 'rule', path: '/v1/sync/push', status: 503, body: '{}', times: 1 });
  await edit('Visite du poste (report)');
  await trigger().filter({ hasText: 'Synchronisation à reprendre' }).waitFor({ timeout: waits.long });
  await shoot(page, 'sync-header-failed');
  // Opening clears the error text; a manual run refused again shows it in the dialog.
  await openDialog();
  await doubles.control({ op: 'rule', path: '/v1/sync/push', status: 502, body: '{}', times: 1 });
  await page.getByRole('button', { name: 'Synchroniser maintenant' }).click();
  await dialog().locator('.cloud-feedback--error').waitFor({ timeout: waits.long });
  await shoot(page, 'sync-dialog-failed');
  await closeDialog();
  // The back-off waits 20 s after two failures, then the push goes through.
  const left = await eventually(async () => (await outbox('pending')).length, (count) => count === 0, { timeout: waits.long });
  assert.equal(left, 0);
  await trigger().filter({ hasText: /^Synchronisation$/ }).waitFor({ timeout: waits.long });
});

test('another account’s newer version is compared and settled with "Garder la version synchronisée"', async () => {
  const entities = await doubles.control({ op: 'entities' });
  const key = Object.keys(entities.entities ?? entities).find((name) => name.endsWith(eventId));
  const held = (entities.entities ?? entities)[key];
  assert.ok(held, `the double holds the event: ${JSON.stringify(Object.keys(entities))}`);
  const theirs = structuredClone(held);
  theirs.revision += 1;
  theirs.operationId = randomUUID();
  theirs.authorName = 'Bruno Lefèvre';
  theirs.authorId = randomUUID();
  theirs.payload.data.title = 'Visite du poste <b>avancée</b>';
  theirs.payload.data.notes = 'Accès par le portail nord';
  // The local edit is based on the event as it was; the other account's state comes first.
  await doubles.control({ op: 'place', states: [theirs] });
  await edit('Visite du poste (mon compte rendu)');
  const conflicts = await eventually(async () => (await answer('business_sync_status', {})).conflicts.length, (count) => count > 0, { timeout: waits.long });
  assert.ok(conflicts > 0, 'the push answered a conflict');
  await openDialog();
  const section = dialog().locator('.business-sync-conflict');
  await section.getByText('La version synchronisée a été enregistrée par Bruno Lefèvre', { exact: false }).waitFor();
  await section.getByText('Visite du poste <b>avancée</b>').waitFor();
  assert.equal(await section.locator('b').count(), 0, 'server text is never markup');
  await section.locator('button:not([disabled])', { hasText: 'Garder la version synchronisée' }).waitFor({ timeout: waits.long });
  await shoot(page, 'sync-dialog-conflict');
  await section.getByRole('button', { name: 'Garder la version synchronisée' }).click();
  await dialog().getByText('Votre choix est enregistré.', { exact: false }).waitFor({ timeout: waits.long });
  await shoot(page, 'sync-dialog-resolved');
  await closeDialog();
  const settled = await eventually(async () => (await answer('business_sync_status', {})).conflicts.length, (count) => count === 0, { timeout: waits.long });
  assert.equal(settled, 0);
});

let lostId;

test('a server restoration asks for the reconciliation, which the dialog prepares', async () => {
  await doubles.control({ op: 'snapshot' });
  // Another account's event, edited here: the restoration will lose it whole.
  const held = Object.values((await doubles.control({ op: 'entities' })).entities).find((state) => state.entityId === eventId);
  const theirs = structuredClone(held);
  lostId = randomUUID();
  Object.assign(theirs, { entityId: lostId, revision: 1, operationId: randomUUID(), authorId: randomUUID(), authorName: 'Bruno Lefèvre' });
  theirs.payload.data.title = 'Relevé des circuits de voie';
  await doubles.control({ op: 'place', states: [theirs] });
  await answer('planning_save', { projectId, id: null, expectedRevision: 0, event: event('Essais du carré C 201') });
  await eventually(async () => (await outbox('pending')).length, (count) => count === 0, { timeout: waits.long });
  const placed = await eventually(
    async () => (await answer('planning_list', { projectId })).items.find((listed) => listed.id === lostId),
    (item) => item !== undefined,
    { timeout: waits.long },
  );
  await answer('planning_save', { projectId, id: lostId, expectedRevision: placed.revision, event: { ...placed.event, title: 'Relevé des circuits de voie (repris ici)' } });
  await eventually(async () => (await outbox('pending')).length, (count) => count === 0, { timeout: waits.long });
  await doubles.control({ op: 'restore' });
  await page.evaluate(() => window.dispatchEvent(new Event('corvantile-sync-now')));
  await openDialog();
  await dialog().getByText('Réconciliation nécessaire').waitFor({ timeout: waits.long });
  await shoot(page, 'sync-dialog-restoration');
  await dialog().getByRole('button', { name: 'Préparer la réconciliation après restauration' }).click();
  await dialog().getByText('Réconciliation préparée', { exact: false }).waitFor({ timeout: waits.long });
  await shoot(page, 'sync-dialog-reconciled');
  await dialog().getByText('État des opérations conservées').click();
  await dialog().getByText('Événement du planning : En attente').first().waitFor();
  await dialog().getByText('Référence technique').first().click();
  await dialog().locator('.business-sync-operations code').filter({ hasText: /^[0-9a-f-]{36}$/ }).first().waitFor();
  await shoot(page, 'sync-dialog-operations');
  await closeDialog();
});

test('an event the restoration lost whole is shown against no version and kept with "Garder ma version"', async () => {
  await page.evaluate(() => window.dispatchEvent(new Event('corvantile-sync-now')));
  const absent = await eventually(
    async () => (await answer('business_sync_status', {})).conflicts.filter((conflict) => conflict.reason === 'remote_absent').length,
    (count) => count > 0,
    { timeout: waits.long },
  );
  assert.equal(absent, 1, 'the re-sent edit was answered without a state');
  await openDialog();
  const section = dialog().locator('.business-sync-conflict');
  await section.getByText('Le serveur ne détient plus aucune version de ce document', { exact: false }).waitFor();
  await section.getByRole('cell', { name: 'Relevé des circuits de voie (repris ici)' }).waitFor();
  await section.locator('button:not([disabled])', { hasText: 'Garder ma version' }).waitFor({ timeout: waits.long });
  await shoot(page, 'sync-dialog-absent');
  await section.getByRole('button', { name: 'Garder ma version' }).click();
  await dialog().getByText('Votre choix est enregistré.', { exact: false }).waitFor({ timeout: waits.long });
  await closeDialog();
  const held = await eventually(
    async () => Object.values((await doubles.control({ op: 'entities' })).entities).find((state) => state.entityId === lostId),
    (state) => state !== undefined,
    { timeout: waits.long },
  );
  assert.equal(held.payload.data.title, 'Relevé des circuits de voie (repris ici)');
  assert.equal(held.revision, 1, 'sent again on revision 0');
  const settled = await eventually(async () => (await answer('business_sync_status', {})).conflicts.length, (count) => count === 0, { timeout: waits.long });
  assert.equal(settled, 0);
});

test('push registration and knowledge requests reach the service with their bodies', async () => {
  await doubles.control({ op: 'clear' });
  const token = 'f'.repeat(64);
  await answer('push_register', { platform: 'android', token });
  const found = await answer('project_knowledge_remote', { projectId, action: 'geo_plan', planId: 'plan-1' });
  assert.ok(Array.isArray(found.objects));
  const requests = (await doubles.control({ op: 'requests' })).requests;
  const body = (path) => JSON.parse(requests.find((request) => request.path === path).body);
  assert.deepEqual(Object.keys(body('/v1/push/register')), ['organizationId', 'platform', 'token']);
  assert.equal(body('/v1/push/register').token, token);
  assert.deepEqual(body('/v1/business/knowledge/geo/plan'), {
    expectedSha: null, organizationId: body('/v1/push/register').organizationId, planId: 'plan-1', projectId, query: null,
  });
  assert.deepEqual(consoleErrors, []);
});
