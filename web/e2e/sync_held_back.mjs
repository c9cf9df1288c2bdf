// End-to-end count of the automatic runs that an operation the push batch
// holds back starts, on a bound workstation against the central double:
//   node e2e/sync_held_back.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode and binds it; a management document
// is imported whose file the service refuses, so the document stays
// "pending" and is never sent. The header's control then starts a run at
// each check, every 5 s: a minute's worth of runs is timed as they reach the
// double's log of requests (each run pulls twice) and the rate is printed.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startBoundScreens, stopScreens } from './host.mjs';
import { answered, pdfText, untilProjectGranted, viewport } from './ui.mjs';
import { eventually, slowness, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/sync_held_back.mjs PROGRAM [PYTHON]');

// The runs of a minute at one a 5 s check.
const RUNS = 12;

let screens, page, doubles;
const consoleErrors = [];

before(async () => {
  screens = await startBoundScreens(program, scratch('corvantile-e2e-sync-held-data-'), { python, viewport, errors: consoleErrors });
  ({ page, doubles } = screens);
});

after(() => stopScreens(screens));

const answer = (command, args) => answered(page, command, args);

const operations = async () => (await answer('business_sync_status', {})).operations;
const count = (requests, path) => requests.filter((request) => request.path === path).length;

test('a document whose file the service refused stays pending and starts a run every 5 s', async () => {
  await page.getByRole('button', { name: 'Synchronisation projets et fiches' }).waitFor({ timeout: waits.long });
  const projectId = await answer('save_project', { input: { id: null, revision: null, name: 'Poste 7 Juvisy', number: 'CH-2026-07', companyId: null, status: 'active', details: {} } });
  await untilProjectGranted(page, projectId);

  // The next push fails: the control waits 10 s, time to name the file's chunk to refuse.
  await doubles.control({ op: 'rule', path: '/v1/sync/push', status: 503, body: '{}', times: 1 });
  const file = join(scratch('corvantile-e2e-sync-held-file-'), 'nog.pdf');
  writeFileSync(file, pdfText(['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [] /Count 0 >>']), 'latin1');
  const document = await answer('management_import', {
    projectId, sectionCode: '105.02', path: file, documentId: null, title: null, person: null, group: null, centre: null, indice: null, date: null,
  });
  const chunk = (await operations()).find((operation) => operation.kind === 'geo_source');
  assert.ok(chunk, 'the imported file is journalled as a chunk');
  await doubles.control({ op: 'set', reject_codes: { [chunk.entityId]: 'file_refused' } });

  const held = (listed) =>
    listed.some((operation) => operation.entityId === chunk.entityId && operation.status === 'rejected') &&
    listed.some((operation) => operation.entityId === document.id && operation.status === 'pending');
  assert.ok(held(await eventually(operations, held, { timeout: waits.long })), 'the file refused, the document kept pending');

  await doubles.control({ op: 'clear' });
  // The measure itself: the control's own schedule, each run's first pull timed as the double's log shows it.
  const runStarts = [];
  const runsSeen = async () => {
    const pulls = count((await doubles.control({ op: 'requests' })).requests, '/v1/sync/pull');
    while (runStarts.length < Math.ceil(pulls / 2)) runStarts.push(Date.now());
    return runStarts.length;
  };
  // At 6 runs a minute, the slowest pace accepted, the minute's runs take two.
  assert.ok((await eventually(runsSeen, (runs) => runs >= RUNS, { timeout: 2 * 60_000 * slowness })) >= RUNS, `${runStarts.length} runs seen`);
  const requests = (await doubles.control({ op: 'requests' })).requests;
  const seconds = (runStarts.at(-1) - runStarts[0]) / 1000;
  const perMinute = ((runStarts.length - 1) * 60) / seconds;
  console.log(`held-back operation: ${runStarts.length} runs in ${seconds.toFixed(1)} s (${perMinute.toFixed(1)} a minute); pulls ${count(requests, '/v1/sync/pull')}, pushes ${count(requests, '/v1/sync/push')}`);

  // One run per 5 s check at most; a check that finds the last run still going starts none.
  assert.ok(perMinute >= 6 && perMinute <= 13, `${runStarts.length} runs in ${seconds.toFixed(1)} s`);
  assert.equal(count(requests, '/v1/sync/push'), 0, 'the held-back document is never sent');
  const left = await operations();
  assert.ok(held(left), `the document still pending: ${JSON.stringify(left)}`);
  assert.deepEqual(consoleErrors, []);
});
