// A geo plan built by the front end's plan operations, saved and read back
// through the browser host, from the page's own bridge in headless Chromium:
//   node e2e/geo_plans.mjs PROGRAM
// starts PROGRAM --serve in local mode, creates a project, builds a plan
// with the operations of src/geo (tracks, a connection merged with its
// break turned into a joint, a DCV route, a move, a deletion,
// joints spread apart), saves it with geo_save, reads it back with geo_list
// and saves it again from what was read.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { createServer } from 'vite';
import { launchChromium, removeScratch, scratch, startHost } from './host.mjs';
import { createFirstAdministrator } from './ui.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/geo_plans.mjs PROGRAM');

const admin = { firstName: 'Anne', lastName: 'Martin', username: 'amartin', password: 'joint isolant collé 2026' };

let host, browser, page, modules, geo;

before(async () => {
  // The plan operations are the front end's own TypeScript, loaded as they are.
  modules = await createServer({ root: fileURLToPath(new URL('..', import.meta.url)), configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
  const load = (path) => modules.ssrLoadModule(path);
  geo = { ...(await load('/src/geo/model.ts')), ...(await load('/src/geo/geometry.ts')), ...(await load('/src/geo/proposals.ts')), ...(await load('/src/geo/kilometrePoint.ts')) };
  let address;
  ({ host, address } = await startHost(program, scratch('corvantile-e2e-geo-data-')));
  browser = await launchChromium();
  page = browser.pages()[0] ?? (await browser.newPage());
  await page.goto(address);
  await createFirstAdministrator(page, admin);
});

after(async () => {
  await browser?.close();
  await modules?.close();
  if (host && host.exitCode === null) host.kill('SIGKILL');
  removeScratch();
});

/** A command's answer through the bridge: {ok, value or text}. */
const call = async (name, args) => {
  const { ok, text } = await page.evaluate(
    async ({ name, args }) => {
      const response = await window.__CORVANTILE_BRIDGE__.invoke(name, JSON.stringify(args), 'application/json');
      return { ok: response.ok, text: await response.text() };
    },
    { name, args },
  );
  return ok ? { ok, value: JSON.parse(text) } : { ok, text };
};
const answer = async (name, args) => {
  const reply = await call(name, args);
  assert.equal(reply.ok, true, `${name}: ${reply.text}`);
  return reply.value;
};

function buildPlan(projectId) {
  const { newGeoPlan, newGeoObject, mergeGeoProposals, moveSelection, removeGeoObjects, spreadJointsApart, geoBridgeRoute, readKilometrePoint, formatKilometrePoint } = geo;
  const kp = (text) => {
    const { metres } = readKilometrePoint(text);
    return { pk: formatKilometrePoint(metres), pkMetres: metres };
  };
  let plan = { ...newGeoPlan(projectId, 'Anne Martin'), name: 'Situation « Massy » œuvre €' };
  const v1 = newGeoObject('track', 'V1', { x: 0, y: 200, x2: 2400, y2: 200, direction: 'right' });
  const v2 = newGeoObject('track', 'V2', { x: 0, y: 320, x2: 2400, y2: 320, direction: 'banalisee', directionText: 'IPCS' });
  const stray = newGeoObject('signal', 'À supprimer', { trackId: v1.id, x: 900, y: 140 });
  plan = { ...plan, objects: [v1, v2, stray] };
  const connection = newGeoObject('connection', 'Branchement 12', { from: v1.id, to: v2.id, x: 600, y: 200, x2: 800, y2: 320, breaks: [0.5], ...kp('PK 12,4 km') });
  const joints = [640, 660, 1500].map((x, index) => newGeoObject('joint', `J${index + 1}`, { trackId: v2.id, x, y: 320, x2: x, y2: 320, jointStyle: 'cut', ...kp(`12+${String(400 + x / 10).padStart(3, '0')}`) }));
  plan = mergeGeoProposals(plan, [connection]);
  plan = { ...plan, objects: [...plan.objects, ...joints] };
  const bridge = newGeoObject('dcv', 'DCV 12,4', { shape: 'pont', x: 1200, y: 120, x2: 1300, y2: 420 });
  plan = { ...plan, objects: [...plan.objects, { ...bridge, route: geoBridgeRoute(bridge, 1) }] };
  plan = moveSelection(plan, new Set([v2.id]), 0, 20);
  plan = removeGeoObjects(plan, [stray.id]);
  plan = { ...plan, objects: spreadJointsApart(plan.objects), shared: false };
  return plan;
}

test('a plan built by the operations is saved by geo_save and read back whole by geo_list', async () => {
  const projectId = await answer('save_project', {
    input: { id: null, revision: null, name: 'Poste de Massy', number: 'CH-2026-14', companyId: null, status: 'active', details: {} },
  });
  const plan = buildPlan(projectId);
  assert.equal(plan.objects.filter((object) => object.kind === 'joint').length, 4, 'the break became a joint');
  assert.equal(plan.objects.some((object) => object.label === 'À supprimer'), false);

  const saved = await answer('geo_save', { plan, operationId: crypto.randomUUID() });
  assert.equal(saved.revision, 1);
  const listed = await answer('geo_list', { projectId });
  assert.equal(listed.length, 1);
  const [read] = listed;
  assert.equal(read.id, plan.id);
  assert.equal(read.name, 'Situation « Massy » œuvre €');
  assert.deepEqual(read.objects, plan.objects);
  assert.deepEqual(read.layers, plan.layers);

  const moved = geo.moveSelection(read, new Set([read.objects.find((object) => object.label === 'V1').id]), 30, 0);
  const second = await answer('geo_save', { plan: moved, operationId: crypto.randomUUID() });
  assert.equal(second.revision, 2);
  const [again] = await answer('geo_list', { projectId });
  assert.deepEqual(again.objects, moved.objects);
  const stale = await call('geo_save', { plan: moved, operationId: crypto.randomUUID() });
  assert.equal(stale.ok, false, 'a save from a stale revision is refused');
});
