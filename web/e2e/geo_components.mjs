// The geo plan editor's components in headless Chromium, on the test page
// e2e/geo-components.html served by Vite:
//   node e2e/geo_components.mjs
// draws two tracks and a joint, adds "epi-k65" from the picker, drags a track
// until it snaps, resizes a quay, has a save refused then passed, goes in and
// out of full screen, and previews a three-page PDF made by python3 with two
// zones drawn on its first page. Screenshots go to web/test-output/geo-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { launchChromium, removeScratch, scratch, servePages, watchConsole } from './host.mjs';
import { screenshots, shoot, shootSettled, viewport } from './ui.mjs';
import { eventually, expectEventually } from './waits.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
let server, browser, page;
const errors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  let address;
  [{ server, address }, browser] = await Promise.all([servePages('e2e/geo-components.html'), launchChromium({ viewport })]);
  page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, errors);
  await page.goto(address);
  await page.getByRole('heading', { name: 'Composants du plan géographique' }).waitFor();
});

after(async () => {
  await browser?.close();
  await server?.close();
  removeScratch();
});

// The page hands out the plan of its last drawing: after an act it is read until the act shows.
const plan = () => page.evaluate(() => window.__geo.plan());
const objectSoon = async (find, accept) => {
  const object = await eventually(async () => find((await plan()).objects), (object) => object !== undefined && accept(object));
  assert.ok(object, 'the object is on the plan');
  return object;
};
const canvas = () => page.getByRole('img', { name: 'Situation géographique modifiable' });
const status = () => page.locator('.geo-message');

/** The screen point of a plan point, through the canvas's own transformation. */
const screenPoint = (x, y) =>
  page.evaluate(
    ([x, y]) => {
      const svg = document.querySelector('svg.geo-canvas');
      const point = new DOMPoint(x, y).matrixTransform(svg.getScreenCTM());
      return { x: point.x, y: point.y };
    },
    [x, y],
  );

/** A press, a move in steps and a release, each waiting for the page to draw. */
async function dragBetween(from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
}

async function pick(query, card) {
  await page.getByRole('button', { name: 'Ajouter un objet' }).click();
  const dialog = page.getByRole('dialog', { name: 'Ajouter un objet' });
  await dialog.getByRole('searchbox', { name: 'Rechercher un symbole' }).fill(query);
  await dialog.getByRole('button', { name: card }).first().click();
  await dialog.waitFor({ state: 'detached' });
}

test('draws two tracks and a joint, and adds "epi-k65" from the picker', async () => {
  await page.getByRole('button', { name: 'Ajouter une voie' }).click();
  await page.getByRole('button', { name: 'Ajouter une voie' }).click();
  await page.getByRole('button', { name: 'Cadrer le plan' }).click();
  await pick('joint', /^Joint JES/);
  await page.getByRole('button', { name: 'Ajouter un objet' }).click();
  await page.getByRole('searchbox', { name: 'Rechercher un symbole' }).fill('k65');
  await page.locator('.geo-picker-card').first().waitFor();
  await shoot(page, 'geo-picker');
  await page.getByRole('button', { name: /^EPI K65/ }).click();
  const kinds = async () => (await plan()).objects.map((object) => [object.kind, object.shape ?? null]);
  await expectEventually(kinds, [
    ['track', null],
    ['track', null],
    ['joint', null],
    ['bsp', 'epi-k65'],
  ]);
  const { objects } = await plan();
  assert.equal(objects[2].trackId, objects[0].id);
});

test('drags the second track until it snaps to the first one’s ends', async () => {
  const [, second] = (await plan()).objects;
  assert.equal(second.x, 160);
  const from = await screenPoint(600, second.y);
  const to = await screenPoint(600 - 57, second.y + 20);
  await dragBetween(from, to);
  await page.getByRole('button', { name: 'Cadrer le plan' }).click();
  const moved = await objectSoon((objects) => objects[1], (track) => track.x === 100);
  assert.equal(moved.x, 100, 'snapped to the first track’s start');
  assert.ok(Math.abs(moved.y - second.y - 20) < 2);
  await shoot(page, 'geo-tracks');
});

test('resizes a quay by its corner handle', async () => {
  await pick('quai', /^Quai voyageurs/);
  const handle = canvas().locator('[aria-label="Agrandir ou réduire le cadre"]');
  const box = await handle.boundingBox();
  await dragBetween({ x: box.x + box.width / 2, y: box.y + box.height / 2 }, { x: box.x + box.width / 2 + 60, y: box.y + box.height / 2 + 10 });
  const quay = await objectSoon((objects) => objects.find((object) => object.shape === 'quai'), (quay) => quay.boxSize?.[0] > 250);
  assert.ok(quay.boxSize && quay.boxSize[0] > 250, `the quay grew: ${JSON.stringify(quay.boxSize)}`);
  await shoot(page, 'geo-quay');
});

test('refuses a save with a blank label, then passes it', async () => {
  const joint = (await plan()).objects.find((object) => object.kind === 'joint');
  const at = await screenPoint(joint.x, joint.y);
  await page.mouse.click(at.x, at.y);
  await page.getByRole('textbox', { name: 'Libellé' }).fill('   ');
  await page.getByRole('button', { name: 'Enregistrer' }).click();
  await status().getByText('Le libellé de l’objet ne peut pas être vide.').waitFor();
  await shoot(page, 'geo-save-refused');
  await page.getByRole('textbox', { name: 'Libellé' }).fill(' JIC 1 ');
  await page.getByRole('button', { name: 'Enregistrer' }).click();
  await status().getByText('Plan vérifié : 5 objets prêts à enregistrer.').waitFor();
  assert.equal((await plan()).objects.find((object) => object.kind === 'joint').label, 'JIC 1');
});

test('goes in and out of full screen', async () => {
  await page.getByRole('button', { name: 'Plein écran' }).click();
  await page.getByRole('button', { name: 'Quitter le plein écran' }).waitFor();
  assert.equal(await page.evaluate(() => document.fullscreenElement?.getAttribute('aria-label')), 'Éditeur');
  assert.equal(await page.evaluate(() => document.querySelector('h1').hasAttribute('inert')), true);
  await shoot(page, 'geo-fullscreen');
  await page.getByRole('button', { name: 'Quitter le plein écran' }).click();
  await page.getByRole('button', { name: 'Plein écran' }).waitFor();
  assert.equal(await page.evaluate(() => document.fullscreenElement), null);
  assert.equal(await page.evaluate(() => document.querySelector('h1').hasAttribute('inert')), false);
});

test('previews a three-page PDF and draws two zones on its first page', async () => {
  const pdf = scratch('corvantile-e2e-geo-pdf-');
  execFileSync('python3', [join(root, 'e2e', 'geo_pdf.py'), join(pdf, 'plan-voies.pdf')]);
  const base64 = readFileSync(join(pdf, 'plan-voies.pdf')).toString('base64');
  await page.evaluate(([base64]) => window.__geo.openPdf(base64, 'plan-voies.pdf'), [base64]);
  const preview = page.getByRole('region', { name: 'Aperçu de plan-voies.pdf' });
  await preview.getByText(/^3 pages · /).waitFor();
  await preview.getByRole('button', { name: 'Sélectionner des zones' }).click();
  const sheet = preview.locator('.geo-page-sheet');
  await sheet.scrollIntoViewIfNeeded();
  const box = await sheet.boundingBox();
  const point = (fx, fy) => ({ x: box.x + fx * box.width, y: box.y + fy * box.height });
  await dragBetween(point(0.05, 0.2), point(0.45, 0.6));
  await dragBetween(point(0.55, 0.25), point(0.95, 0.75));
  await preview.getByText('2 zone(s) incluse(s) · le reste de la page est exclu · Tracez vos rectangles sur le document.').waitFor();
  const zones = (await page.evaluate(() => window.__geo.zones()))[1];
  assert.equal(zones.length, 2);
  await preview.scrollIntoViewIfNeeded();
  await shootSettled(page, 'geo-preview');
  assert.deepEqual(errors, []);
});
