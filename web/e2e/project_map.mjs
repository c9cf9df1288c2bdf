// End-to-end run of the project map page against the real native side:
//   node e2e/project_map.mjs PROGRAM PYTHON3 WEB_SETTINGS
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium with software WebGL (SwiftShader) at 1280×820: opens
// "Carte du chantier" from a project, whose IGN tiles come from the loopback
// WMTS double (testing/doubles/wmts_tile_double.py; the browser hands the
// double every request to the tile origin the program was built with, read
// from WEB_SETTINGS, so the
// page's policy is the program's own); adds a poste by typed coordinates and
// a zone by four clicks, changes and deletes features, imports a KML file and
// a KMZ (python3's zipfile) with the GPS position of an installation, purges
// an imported layer and asks for directions; sqlite3 reads the tables. Then
// once more without WebGL for the fallback notice. Screenshots at 1280 and
// 850 pixels go to test-output/map-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { chromiumFlags, fakeOpener, printed, scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, nothingCut, screenshots, shoot, shootSettled, stillPicture, viewport, databaseQuery } from './ui.mjs';
import { actUntil, eventually } from './waits.mjs';
import { spawnOwned } from './walk.mjs';

const [program, python, webSettings] = process.argv.slice(2);
if (!program || !python || !webSettings) throw new Error('usage: node e2e/project_map.mjs PROGRAM PYTHON3 WEB_SETTINGS');
const { tileServiceOrigin: tileOrigin, mapsWebOrigin } = JSON.parse(readFileSync(webSettings, 'utf8'));

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const narrow = { width: 850, height: 820 };
// SwiftShader's WebGL in place of the GPU the walk's machine lacks; the page is composited in software, as
// SwiftShader takes seconds a frame to composite a dialog's blurred backdrop over the map.
const softwareWebGl = [
  ...chromiumFlags.filter((flag) => flag !== '--disable-gpu'),
  '--use-gl=angle',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--disable-gpu-compositing',
];

const placemark = (name, lng, lat, extra = '') => `<Placemark><name>${name}</name>${extra}<Point><coordinates>${lng},${lat},0</coordinates></Point></Placemark>`;
// The typed poste sits at 48.85, 2.35: "Poste PRS 4" 5 m north of it is already on the map.
const KML = `<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>Ligne N – travaux</name>
<Folder><name>Postes</name>${placemark('Poste PRCI-12', 2.361, 48.853, '<description><![CDATA[Clé au <b>local</b><br>Accès <img src="x">côté voie 1]]></description>')}${placemark('Poste PRS 4', 2.35, 48.85 + 5 / 111320)}</Folder>
<Folder><name>Accès chantier</name>${placemark('Portail 3', 2.355, 48.848)}${placemark('Arbre', 2.357, 48.851)}</Folder>
<Folder><name>Itinéraire 1</name><Placemark><name>Trajet</name><LineString><coordinates>2.34,48.84 2.36,48.86</coordinates></LineString></Placemark></Folder>
</Document></kml>`;
const KMZ_KML = `<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>Signalisation</name>
<Folder><name>Signaux</name>${placemark('Carré C12', 2.352, 48.852)}${placemark('Sémaphore 5', 2.358, 48.849)}${placemark('Signal 7', 2.36, 48.847)}</Folder>
</Document></kml>`;
const MAKE_KMZ = String.raw`
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("images/icon.png", b"\x89PNG\r\n\x1a\n")
    archive.writestr("doc.kml", open(sys.argv[2], encoding="utf-8").read())
`;

let host, address, browser, page, dataDir, files, projectId, installationId, tiles, opened;
// The tile requests the route has not answered yet.
let tilesAsked = 0;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-map-files-');
  writeFileSync(join(files, 'travaux.kml'), KML);
  writeFileSync(join(files, 'signaux.kml'), KMZ_KML);
  execFileSync(python, ['-c', MAKE_KMZ, join(files, 'signaux.kmz'), join(files, 'signaux.kml')]);
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [join(files, 'travaux.kml'), join(files, 'signaux.kmz')].map((path) => JSON.stringify(path)).join('\n') + '\n');
  const opener = fakeOpener(files);
  opened = opener.opened;
  tiles = spawnOwned(python, [join(import.meta.dirname, '..', '..', 'testing', 'doubles', 'wmts_tile_double.py')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const { port } = JSON.parse(await printed(tiles, 'stdout', /^(\{.*\})$/m, 'the tile double'));
  dataDir = scratch('corvantile-e2e-map-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, {
    env: { CORVANTILE_DIALOG_SCRIPT: dialogScript, PATH: opener.path },
    viewport,
    errors: consoleErrors,
    context: { args: softwareWebGl },
  }));
  await page.route(`${tileOrigin}/**`, async (route) => {
    tilesAsked += 1;
    try {
      const asked = new URL(route.request().url());
      const answer = await fetch(`http://127.0.0.1:${port}${asked.pathname}${asked.search}`);
      await route.fulfill({ status: answer.status, contentType: answer.headers.get('content-type') ?? '', body: Buffer.from(await answer.arrayBuffer()) });
    } finally {
      tilesAsked -= 1;
    }
  });
  tiles.port = port;
});

after(async () => {
  await stopScreens({ host, browser });
  tiles?.kill();
});

const main = () => page.locator('main.content');
const panel = () => page.locator('.project-map-panel');
const sql = (query) => databaseQuery(dataDir, query);
const listed = async () => {
  const [ok, answer] = await call(page, 'map_features_list', { projectId });
  assert.equal(ok, true, JSON.stringify(answer));
  return answer.items;
};
const tileRequests = async () => (await (await fetch(`http://127.0.0.1:${tiles.port}/requests`)).json()).length;
// A pixel's offset inside the map's canvas.
const canvasPoint = async (x, y) => {
  const box = await page.locator('.project-map-canvas canvas').boundingBox();
  return [box.x + x, box.y + y];
};

const tilesAnswered = async () => assert.equal(await eventually(() => tilesAsked, (count) => count === 0), 0, 'every tile asked is answered');

/** Waits until every tile asked is answered and the map holds still, its moves ended and its tiles drawn. */
async function mapAtRest() {
  await tilesAnswered();
  await stillPicture(page);
}

/** shoot() of the map at rest. */
async function shootMap(name, size) {
  await tilesAnswered();
  await shootSettled(page, name, size);
}

async function openMap() {
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: 'Ouvrir la carte' }).click();
  await heading(page, 'Carte du chantier').waitFor();
}

test('the project card opens the map over the IGN tiles of the double', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const [ok, id] = await call(page, 'save_project', { input: { id: null, revision: null, name: 'Ligne N – Versailles', number: 'CH-2026-08', companyId: null, status: 'active', details: {} } });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  const record = (kind, parentId, fields) => call(page, 'save_project_record', { input: { id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields } });
  const [, site] = await record('site', null, { name: 'Base de Vémars' });
  const [recordOk, installation] = await record('installation', site, { name: 'PRCI 12', position: '' });
  assert.equal(recordOk, true, JSON.stringify(installation));
  installationId = installation;
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
  const card = main().getByRole('region', { name: 'Carte du chantier' });
  await card.getByText('Repères, postes, signaux, accès et zones de travaux sur fond IGN.').waitFor();
  await card.scrollIntoViewIfNeeded();
  await shoot(page, 'map-project-card');
  await card.getByRole('button', { name: 'Ouvrir la carte' }).click();
  await heading(page, 'Carte du chantier').waitFor();
  await page.locator('.project-map-canvas canvas').waitFor();
  assert.ok((await eventually(tileRequests, (count) => count > 0)) > 0, 'the map asks the double for tiles');
  await page.getByText('0 élément').waitFor();
  assert.equal(await page.getByText('Fond IGN inaccessible.', { exact: false }).count(), 0, 'WebGL draws the map');
  await shootMap('map-empty');
});

test('a poste by typed coordinates, then a zone by four clicks', async () => {
  await main().getByRole('button', { name: '+ Poste' }).click();
  const form = page.getByRole('form', { name: 'Ajouter · Poste' });
  await form.getByRole('textbox', { name: 'Nom' }).fill('Poste PRS 4');
  await form.getByRole('button', { name: 'Saisir des coordonnées' }).click();
  await form.getByRole('spinbutton', { name: 'Latitude 1' }).fill('48.85');
  await form.getByRole('spinbutton', { name: 'Longitude 1' }).fill('2.35');
  assert.equal(await form.getByRole('button', { name: 'Saisir des coordonnées' }).isDisabled(), true);
  await form.getByRole('button', { name: 'Enregistrer' }).click();
  await panel().getByRole('region', { name: 'Fiche : Poste PRS 4' }).waitFor();
  await panel().getByText('Poste · À synchroniser').waitFor();

  await main().getByRole('button', { name: '+ Zone de travaux' }).click();
  const zone = page.getByRole('form', { name: 'Ajouter · Zone de travaux' });
  await zone.getByRole('textbox', { name: 'Nom' }).fill('Zone de travaux voie 1');
  const corners = [
    [200, 90],
    [420, 100],
    [440, 300],
    [210, 280],
  ];
  const placed = async () => parseInt((await zone.locator('.project-map-points').textContent()) ?? '0', 10);
  const height = async () => (await page.locator('.project-map-canvas canvas').boundingBox()).height;
  let firstHeight;
  for (const [index, [x, y]] of corners.entries()) {
    // A click lands where the map shows once it holds still: moved to the poste just saved, resized as the form grows.
    // A taller map keeps its centre: each corner is clicked where the first view's point now shows.
    await mapAtRest();
    firstHeight ??= await height();
    const [left, top] = await canvasPoint(x, y + ((await height()) - firstHeight) / 2);
    // Clicked again only while the point is not placed: a second click once it is would add another point.
    await actUntil(
      async () => {
        if ((await placed()) === index) await page.mouse.click(left, top);
      },
      zone.getByText(`${index + 1} point${index ? 's' : ''}`, { exact: true }),
      { every: 3000 },
    );
    if (index === 1) assert.equal(await zone.getByRole('button', { name: 'Enregistrer' }).isDisabled(), true, 'a zone needs 3 points');
  }
  await page.locator('.project-map-vertex', { hasText: '4' }).waitFor();
  await shootMap('map-zone-draft');
  await zone.getByRole('button', { name: 'Enregistrer' }).click();
  await panel().getByRole('region', { name: 'Fiche : Zone de travaux voie 1' }).waitFor();
  await panel().getByRole('button', { name: 'Itinéraire Google Maps (premier sommet)' }).waitFor();
  const items = await listed();
  assert.deepEqual(items.map(({ event }) => [event.kind, event.coordinates.length]), [['poste', 1], ['zone', 4]]);
  assert.deepEqual(items[0].event.coordinates, [[2.35, 48.85]]);
});

test('a feature changed, another deleted, directions opened', async () => {
  await panel().getByRole('button', { name: /^Poste PRS 4/ }).click();
  await panel().getByRole('button', { name: 'Modifier' }).click();
  const form = page.getByRole('form', { name: 'Modifier · Poste' });
  await form.getByRole('textbox', { name: 'Notes' }).fill('Clé au bureau de la base');
  await form.getByRole('button', { name: 'Enregistrer' }).click();
  const card = panel().getByRole('region', { name: 'Fiche : Poste PRS 4' });
  await card.getByText('Clé au bureau de la base').waitFor();
  await card.getByRole('button', { name: 'Itinéraire Google Maps' }).click();
  assert.deepEqual(await eventually(() => readFileSync(opened, 'utf8').trim().split('\n').filter(Boolean), (lines) => lines.length === 1), [
    `${mapsWebOrigin}/maps/dir/?api=1&destination=48.85,2.35`,
  ]);

  await panel().getByRole('button', { name: /^Zone de travaux voie 1/ }).click();
  await panel().getByRole('button', { name: 'Supprimer' }).click();
  await panel().getByText('Supprimer cet élément de la carte et des postes après synchronisation ?').waitFor();
  await shoot(page, 'map-delete-confirmation');
  await panel().getByRole('button', { name: 'Confirmer la suppression' }).click();
  await panel().getByText('1 élément', { exact: true }).waitFor();
  assert.equal(await panel().getByRole('region', { name: /Fiche/ }).count(), 0);
});

test('a KML file and a KMZ imported, with the position of an installation', async () => {
  await main().getByRole('button', { name: 'Importer une carte My Maps / KML' }).click();
  const dialog = page.getByRole('dialog', { name: 'Importer une carte Google My Maps' });
  await shoot(page, 'map-import-source');
  await dialog.getByRole('button', { name: 'Choisir un fichier KML / KMZ' }).click();
  await dialog.getByText('Ligne N – travaux').waitFor();
  assert.equal(await dialog.getByRole('checkbox', { name: 'Importer le calque Itinéraire 1' }).isDisabled(), true);
  await dialog.getByText('1 tracé non importé').waitFor();
  await dialog.getByText('1 déjà sur la carte').waitFor();
  await dialog.getByText('Renseigner la position GPS de 1 poste de Données d’entrée').waitFor();
  await dialog.getByText('PRCI 12 ← Poste PRCI-12').waitFor();
  assert.deepEqual(await dialog.locator('.project-map-chip').allTextContents(), ['1 poste', '2 accès', '1 déjà sur la carte']);
  await shoot(page, 'map-import-review');
  await dialog.getByRole('button', { name: 'Importer 3 éléments' }).click();
  await dialog.waitFor({ state: 'detached' });
  await panel().getByText('4 éléments', { exact: true }).waitFor();

  await main().getByRole('button', { name: 'Importer une carte My Maps / KML' }).click();
  await dialog.getByRole('button', { name: 'Choisir un fichier KML / KMZ' }).click();
  await dialog.getByText('Signalisation').first().waitFor();
  assert.deepEqual(await dialog.locator('.project-map-chip').allTextContents(), ['3 signals']);
  await dialog.getByRole('button', { name: 'Importer 3 éléments' }).click();
  await dialog.waitFor({ state: 'detached' });
  await panel().getByText('7 éléments', { exact: true }).waitFor();
  await shootMap('map-imported-all');

  await panel().getByRole('button', { name: /^Poste PRCI-12/ }).click();
  const card = panel().getByRole('region', { name: 'Fiche : Poste PRCI-12' });
  await card.getByText('Poste · Postes').waitFor();
  assert.equal(await card.locator('.project-map-notes').textContent(), 'Clé au local\nAccès côté voie 1');
  await shootMap('map-imported');
  const [ok, records] = await call(page, 'list_project_records', { projectId });
  assert.equal(ok, true);
  assert.equal(records.find((record) => record.id === installationId).fields.position, '48.853000, 2.361000');
});

test('an imported layer purged', async () => {
  await main().getByRole('button', { name: 'Supprimer un import' }).click();
  const dialog = page.getByRole('dialog', { name: 'Supprimer un import' });
  await dialog.getByRole('checkbox').first().waitFor();
  assert.deepEqual(await dialog.getByRole('checkbox').evaluateAll((boxes) => boxes.map((box) => box.getAttribute('aria-label'))), [
    'Supprimer le calque Accès chantier',
    'Supprimer le calque Postes',
    'Supprimer le calque Signaux',
  ]);
  await dialog.getByRole('checkbox', { name: 'Supprimer le calque Signaux' }).check();
  await dialog.getByRole('button', { name: 'Supprimer 3 éléments' }).click();
  await dialog.getByText('3 éléments seront retirés de la carte pour toute l’équipe après synchronisation.', { exact: false }).waitFor();
  await shoot(page, 'map-purge-confirmation');
  await dialog.getByRole('button', { name: 'Confirmer la suppression' }).click();
  await dialog.waitFor({ state: 'detached' });
  await panel().getByText('4 éléments', { exact: true }).waitFor();
});

test('the tables hold the revisions and the withdrawn rows, and nothing is journalled unbound', async () => {
  const rows = sql("SELECT json_extract(payload,'$.title'), revision, json_extract(payload,'$.deleted') FROM map_features ORDER BY json_extract(payload,'$.title')");
  assert.deepEqual(rows.split('\n'), [
    'Arbre|1|0',
    'Carré C12|2|1',
    'Portail 3|1|0',
    'Poste PRCI-12|1|0',
    'Poste PRS 4|2|0',
    'Signal 7|2|1',
    'Sémaphore 5|2|1',
    'Zone de travaux voie 1|2|1',
  ]);
  assert.equal(sql("SELECT json_extract(payload,'$.kind') FROM map_features WHERE json_extract(payload,'$.title')='Arbre'"), 'acces');
  assert.equal(sql("SELECT count(*) FROM sync_outbox WHERE kind='map_feature'"), '0');
  assert.equal(sql(`SELECT json_extract(fields_json,'$.position') FROM installations WHERE id='${installationId}'`), '48.853000, 2.361000');
});

test('the page at 850 pixels, then without WebGL', async () => {
  await page.setViewportSize(narrow);
  await panel().getByRole('button', { name: /^Poste PRCI-12/ }).click();
  await shootMap('map-narrow', narrow);
  await nothingCut(page);
  await heading(page, 'Carte du chantier').scrollIntoViewIfNeeded();
  await shoot(page, 'map-narrow-top', narrow);
  await page.setViewportSize(viewport);

  // No WebGL from here on: the page's next load finds no context to draw in.
  await page.addInitScript(() => {
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return String(kind).startsWith('webgl') ? null : original.call(this, kind, ...rest);
    };
  });
  await page.reload();
  const signInHeading = heading(page, 'Heureux de vous retrouver.');
  await Promise.race([signInHeading.waitFor(), page.locator('.app-frame').waitFor()]);
  if (await signInHeading.isVisible()) {
    await page.getByLabel('Identifiant').fill(admin.username);
    await page.getByLabel('Mot de passe', { exact: true }).fill(admin.password);
    await page.getByRole('button', { name: 'Se connecter' }).click();
    await page.locator('.app-frame').waitFor();
  }
  await openMap();
  await page.getByText('Fond IGN inaccessible. Les éléments enregistrés restent disponibles dans la liste.').waitFor();
  await panel().getByText('4 éléments', { exact: true }).waitFor();
  await panel().getByRole('button', { name: /^Portail 3/ }).click();
  await panel().getByRole('region', { name: 'Fiche : Portail 3' }).waitFor();
  await shoot(page, 'map-fallback');
  const unexpected = consoleErrors.filter((text) => !/WebGL/i.test(text));
  assert.deepEqual(unexpected, []);
});
