// End-to-end run of the maps and weather widgets against the real native side:
//   node e2e/maps_weather.mjs PROGRAM PYTHON WEB_SETTINGS
// starts PROGRAM --serve bound to the central doubles (their documentary maps
// proxy answers the suggestions, the place and the embed key), with the
// weather double in place of the public weather services and the GeoClue2
// double on a private bus taken for the system bus; the embedded Google Maps
// view is answered by a local page (Chromium's routing), so nothing leaves
// the machine. The dashboard's weather card and safety briefing are read for
// a stormy position, a freezing base and a calm post; a base's address is
// searched and chosen, a post placed from a pasted link and from "Ma
// position". A local workstation then saves a base and a post through the
// same fields and sqlite3 reads their `location` and `position` (a bound
// profile's database is sealed). Screenshots go to test-output/maps-*.png.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { openBound, scratch, startBoundScreens, startDouble, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, nothingCut, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { eventually } from './waits.mjs';

const [program, python, webSettings] = process.argv.slice(2);
if (!program || !python || !webSettings) throw new Error('usage: node e2e/maps_weather.mjs PROGRAM PYTHON WEB_SETTINGS');
const { mapsWebOrigin } = JSON.parse(readFileSync(webSettings, 'utf8'));

const pad = (n) => String(n).padStart(2, '0');
const day = (offset) => {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};
// Daylight all day today, up to midnight (a sunset at 23:59 made a run at
// 23:59 a night): no night card whatever the hour of the run; past midnight
// the day differs from the sunrise's and the flag is_day holds.
const forecast = (current, hourly) => ({
  current: { apparent_temperature: current.temperature_2m - 2, wind_speed_10m: 20, precipitation: 0, is_day: 1, ...current },
  hourly: { precipitation_probability: [10, 20, 30], ...hourly },
  daily: {
    time: [0, 1, 2, 3].map(day),
    weather_code: [current.weather_code, 3, 61, 0],
    temperature_2m_max: [current.temperature_2m + 3, 12, 10, 9],
    temperature_2m_min: [current.temperature_2m - 3, 4, 3, 1],
    precipitation_probability_max: [30, 20, 80, 0],
    wind_gusts_10m_max: [40, 30, 50, 20],
    sunrise: [`${day(0)}T00:00`],
    sunset: [`${day(1)}T00:00`],
  },
});
const STORMY = forecast({ temperature_2m: 19, weather_code: 95, wind_gusts_10m: 85 }, { weather_code: [95, 96], temperature_2m: [18, 17], wind_gusts_10m: [70] });
const FREEZING = forecast({ temperature_2m: -3, weather_code: 71, wind_gusts_10m: 25 }, { weather_code: [71, 73], temperature_2m: [-4, -2], wind_gusts_10m: [20] });
const CALM = forecast({ temperature_2m: 14, weather_code: 1, wind_gusts_10m: 15 }, { weather_code: [1, 2], temperature_2m: [15, 16], wind_gusts_10m: [12] });

// The place view Google would show, as a page of our own.
const EMBED_PAGE = '<!doctype html><html lang="fr"><body style="margin:0;display:grid;place-items:center;height:100vh;background:#dfe9e4;font:14px sans-serif;color:#234">Vue Google Maps (double)</body></html>';

let weather, geoclue, screens, page, embedded, weatherEnvironment;
const consoleErrors = [];

async function serveEmbed(target, asked) {
  await target.route(`${mapsWebOrigin}/maps/embed/**`, (route) => {
    asked.push(route.request().url());
    return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: EMBED_PAGE });
  });
}

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  weather = await startDouble(python, 'weather_double.py', [scratch('corvantile-e2e-weather-')]);
  geoclue = await startDouble(python, 'geoclue_double.py');
  await geoclue.control({ op: 'script', fix: [48.8566, 2.3522, 30.4, 1] });
  // The position's forecast is asked as soon as the dashboard opens, and kept 10 minutes.
  await weather.control({ op: 'answer', path: '/v1/forecast', status: 200, body: JSON.stringify(STORMY) });
  weatherEnvironment = {
    DBUS_SYSTEM_BUS_ADDRESS: geoclue.address,
    CORVANTILE_TEST_WEATHER: `https://127.0.0.1:${weather.port}`,
    CORVANTILE_TEST_WEATHER_AUTHORITY: weather.authority,
  };
  screens = await startBoundScreens(program, scratch('corvantile-e2e-maps-data-'), { python, viewport, errors: consoleErrors, env: weatherEnvironment, context: { locale: 'fr-FR' } });
  ({ page } = screens);
  embedded = [];
  await serveEmbed(page, embedded);
});

after(async () => {
  await stopScreens(screens);
  // The GeoClue double ends with its input, after its bus and service; SIGTERM does not cut that short.
  for (const double of [weather, geoclue])
    if (double && double.process.exitCode === null) {
      double.process.stdin.end();
      double.process.kill('SIGTERM');
    }
});

const main = () => page.locator('main.content');
const answer = async (command, args) => {
  const [ok, value] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(value)}`);
  return value;
};
const weatherCard = () => main().getByRole('region', { name: 'Météo' });
const briefing = () => main().getByRole('region', { name: 'Briefing sécurité' });
const forecastPositions = async () => (await weather.control({ op: 'requests' })).requests.filter((request) => request.path === '/v1/forecast').map((request) => {
  const query = new URLSearchParams(request.query);
  return `${query.get('latitude')},${query.get('longitude')}`;
});
const cardTitles = () => briefing().locator('.briefing-card strong').allTextContents();
const alerts = () => weatherCard().locator('.weather-alert').allTextContents();

let projectId;

/** The page at 1280 px, then at 850 px wide (the narrow layout), each looked at. */
async function shootBoth(name, shown) {
  await nothingCut(page);
  await shoot(page, name);
  await page.setViewportSize({ width: 850, height: viewport.height });
  await shown?.scrollIntoViewIfNeeded();
  await nothingCut(page);
  await shoot(page, `${name}-850`, { width: 850, height: viewport.height });
  await page.setViewportSize(viewport);
}

/**
 * Saves a record editor and waits until it closes, clicking again while it
 * stays open with its button ready: a click landing as the window is resized
 * back after a screenshot can be lost.
 */
async function saveAndClose(editor) {
  const save = editor.getByRole('button', { name: 'Enregistrer', exact: true });
  const closed = await eventually(async () => {
    if (await save.isEnabled({ timeout: 500 }).catch(() => false)) await save.click({ timeout: 1_000 }).catch(() => {});
    return editor.waitFor({ state: 'detached', timeout: 1_000 }).then(() => true, () => false);
  });
  assert.ok(closed, 'the record editor closes once saved');
}

/** The weather and briefing cards whole, in a window tall enough to hold them. */
async function shootCards(name) {
  const tall = { width: viewport.width, height: 1600 };
  await page.setViewportSize(tall);
  await shoot(page.locator('.dashboard-side'), name, tall);
  await page.setViewportSize(viewport);
}

/** A project's detail, through its card on the dashboard. */
async function openProject(name) {
  // the dashboard reads the projects again when it opens
  await navigate(page, 'Chantiers');
  await heading(main(), 'Chantiers').waitFor();
  await navigate(page, 'Tableau de bord');
  await main().getByRole('article', { name }).getByRole('button', { name: /Ouvrir/ }).click();
  await heading(main(), name).waitFor();
}

test('the dashboard shows the stormy weather of the workstation’s position with its briefing', async () => {
  await navigate(page, 'Tableau de bord');
  await weatherCard().getByText('19 °C').waitFor();
  await weatherCard().getByText('Paris').waitFor();
  assert.deepEqual([...new Set(await forecastPositions())], ['48.86,2.35']);
  assert.equal(await weatherCard().getByRole('combobox', { name: 'Lieu de la météo' }).inputValue(), 'me');
  assert.deepEqual(await alerts(), ['Orage annoncé : travaux extérieurs à reporter', 'Rafales 85 km/h : vent violent']);
  await briefing().getByText('Météo · Paris').waitFor();
  assert.deepEqual(await cardTitles(), ['Orage annoncé', 'Vent fort (rafales 85 km/h)']);
  await briefing().getByText('À compléter lors du briefing sécurité, avant l’intervention, avec les consignes propres au chantier.').waitFor();
  await weatherCard().getByText('Ressenti').waitFor();
  await weatherCard().getByText('pluie 3 h', { exact: false }).waitFor();
  await shootBoth('maps-dashboard-stormy', weatherCard());
  await shootCards('maps-dashboard-stormy-cards');
});

test('a base’s address is searched, chosen among the suggestions and placed on the map', async () => {
  projectId = await answer('save_project', { input: { id: null, revision: null, name: 'Rivoli – PRS', number: 'CH-2026-21', companyId: null, status: 'active', details: { country: 'FR' } } });
  await openProject('Rivoli – PRS');
  await main().getByRole('button', { name: 'Ajouter une base' }).click();
  const editor = page.getByRole('dialog', { name: 'Ajouter · Base' });
  await editor.getByLabel('Désignation *').fill('Base de Rivoli');
  // the area's map while the address is blank
  await editor.getByText('Recherchez l’adresse de la base').waitFor();
  const box = editor.getByRole('combobox', { name: 'Adresse' });
  await box.pressSequentially('Rivoli');
  const option = editor.getByRole('option', { name: /Rivoli/ });
  await option.waitFor();
  await editor.getByText('Suggestions Google').waitFor();
  await shoot(page, 'maps-address-suggestions');
  await option.click();
  await editor.getByText('localisée').waitFor();
  assert.equal(await box.inputValue(), '1 rue de Rivoli, 75001 Paris');
  const frame = editor.locator('iframe[title="Carte — 1 rue de Rivoli, 75001 Paris"]');
  await frame.waitFor();
  const source = new URL(await frame.getAttribute('src'));
  assert.equal(`${source.origin}${source.pathname}`, `${mapsWebOrigin}/maps/embed/v1/place`);
  assert.deepEqual([...source.searchParams], [['key', 'cle-integration-double'], ['q', '48.8606,2.3376'], ['zoom', '16'], ['language', 'fr'], ['region', 'FR']]);
  await eventually(() => embedded.some((url) => url.includes('q=48.8606%2C2.3376')));
  await frame.contentFrame().getByText('Vue Google Maps (double)').waitFor();
  await shootBoth('maps-address-chosen');
  await saveAndClose(editor);
  const [site] = await answer('list_project_records', { projectId });
  assert.deepEqual([site.fields.location, site.fields.position], ['1 rue de Rivoli, 75001 Paris', '48.860600,2.337600']);
});

test('a post is placed from a pasted Google Maps link, another from the workstation', async () => {
  await main().getByRole('button', { name: 'Ajouter un poste' }).click();
  let editor = page.getByRole('dialog', { name: 'Nouveau poste' });
  await editor.getByLabel('Désignation *').fill('Poste de Lyon');
  const position = editor.getByRole('textbox', { name: 'Position GPS' });
  await position.fill('quelque part');
  await position.press('Enter');
  await editor.getByText('Lien ou coordonnées illisibles : dans Google Maps, clic droit sur le poste puis copiez les coordonnées.').waitFor();
  await editor.getByText('Poste non placé : collez un lien Google Maps ou « Ma position »').scrollIntoViewIfNeeded();
  await shoot(page, 'maps-position-invalid');
  await position.fill('');
  await position.focus();
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, 'https://www.google.com/maps/place/Gare+de+Lyon-Perrache/@45.7488,4.8258,17z/data=!3m1!4b1');
  await eventually(() => position.inputValue(), (value) => value === '45.748800,4.825800');
  assert.equal(await position.inputValue(), '45.748800,4.825800');
  await editor.locator('iframe[title="Carte — 45.7488,4.8258"]').scrollIntoViewIfNeeded();
  await shoot(page, 'maps-position-link');
  await saveAndClose(editor);

  await main().getByRole('button', { name: 'Ajouter un poste' }).click();
  editor = page.getByRole('dialog', { name: 'Nouveau poste' });
  await editor.getByLabel('Désignation *').fill('Poste de Paris');
  await editor.getByLabel('Base de rattachement').selectOption({ label: 'Base de Rivoli' });
  await editor.getByText('Position approchée : collez un lien Google Maps ou « Ma position »').waitFor();
  await editor.getByRole('button', { name: 'Ma position' }).click();
  await editor.getByText('Position de l’ordinateur, précise à 30 m près. Vérifiez sur la carte.').waitFor();
  assert.equal(await editor.getByRole('textbox', { name: 'Position GPS' }).inputValue(), '48.856600,2.352200');
  await shootBoth('maps-position-locate');
  await saveAndClose(editor);
  const records = await answer('list_project_records', { projectId });
  assert.deepEqual(
    records.filter((record) => record.kind === 'installation').map((record) => [record.fields.name, record.fields.position]),
    [['Poste de Lyon', '45.748800,4.825800'], ['Poste de Paris', '48.856600,2.352200']],
  );
});

test('the dashboard’s weather follows a chosen base: freezing at the base, calm at the post, kept after a reload', async () => {
  await weather.control({ op: 'answer', path: '/v1/forecast', status: 200, body: JSON.stringify(FREEZING) });
  await navigate(page, 'Tableau de bord');
  const place = weatherCard().getByRole('combobox', { name: 'Lieu de la météo' });
  await place.locator('option', { hasText: 'Base de Rivoli · CH-2026-21' }).waitFor({ state: 'attached' });
  await place.selectOption({ label: 'Base de Rivoli · CH-2026-21' });
  await weatherCard().getByText('-3 °C').waitFor();
  assert.deepEqual(await alerts(), ['Gel : rails et passerelles glissants']);
  await briefing().getByText('Météo · Base de Rivoli · CH-2026-21').waitFor();
  assert.deepEqual(await cardTitles(), ['Neige', 'Gel / risque de verglas (-4 °C)']);
  await shootBoth('maps-dashboard-freezing', weatherCard());
  await shootCards('maps-dashboard-freezing-cards');

  await weather.control({ op: 'answer', path: '/v1/forecast', status: 200, body: JSON.stringify(CALM) });
  await place.selectOption({ label: 'Poste de Lyon · CH-2026-21' });
  await weatherCard().getByText('14 °C').waitFor();
  await briefing().getByText('Pas de vigilance météo particulière aujourd’hui.').waitFor();
  assert.deepEqual(await alerts(), []);
  assert.deepEqual(await cardTitles(), []);
  assert.deepEqual((await forecastPositions()).slice(-2), ['48.86,2.34', '45.75,4.83']);
  await shootBoth('maps-dashboard-calm', weatherCard());
  await shootCards('maps-dashboard-calm-cards');

  await openBound(page, page.url());
  await weatherCard().getByText('14 °C').waitFor();
  assert.equal(await weatherCard().getByRole('combobox', { name: 'Lieu de la météo' }).locator('option:checked').textContent(), 'Poste de Lyon · CH-2026-21');
  assert.deepEqual(consoleErrors, []);
});

test('a local workstation stores the base’s address and the post’s position as typed, pasted or located', async () => {
  // the bound host goes; the doubles and scratch folders stay for the local one
  await screens.browser.close();
  screens.host.kill('SIGKILL');
  await screens.bound.stop();
  const dataDir = scratch('corvantile-e2e-maps-local-');
  const local = await startScreens(program, dataDir, { viewport, errors: consoleErrors, env: weatherEnvironment, context: { locale: 'fr-FR' } });
  screens = local;
  page = local.page;
  await serveEmbed(page, []);
  await page.goto(local.address);
  await createFirstAdministrator(page, { firstName: 'Anne', lastName: 'Martin', username: 'amartin', password: 'Voie-Ferree-2026!' });
  const sql = (query) => databaseQuery(dataDir, query);
  projectId = await answer('save_project', { input: { id: null, revision: null, name: 'Vémars – SEI', number: 'CH-2026-22', companyId: null, status: 'active', details: { country: 'FR' } } });
  await openProject('Vémars – SEI');
  await main().getByRole('button', { name: 'Ajouter une base' }).click();
  let editor = page.getByRole('dialog', { name: 'Ajouter · Base' });
  await editor.getByLabel('Désignation *').fill('Base de Vémars');
  await editor.getByRole('combobox', { name: 'Adresse' }).pressSequentially('Rue de la Gare, 95470 Vémars');
  // without a central account there is no suggestion, and no map key
  await editor.locator('.maps-error').waitFor();
  await editor.getByText('Carte indisponible hors ligne ou non configurée.').waitFor();
  await shoot(page, 'maps-address-local');
  await saveAndClose(editor);

  await main().getByRole('button', { name: 'Ajouter un poste' }).click();
  editor = page.getByRole('dialog', { name: 'Nouveau poste' });
  await editor.getByLabel('Désignation *').fill('Poste SEI 13');
  await editor.getByRole('button', { name: 'Ma position' }).click();
  await editor.getByText('Position de l’ordinateur, précise à 30 m près. Vérifiez sur la carte.').waitFor();
  await shoot(page, 'maps-position-local');
  await saveAndClose(editor);
  assert.equal(sql("SELECT json_extract(fields_json,'$.location')||'|'||json_extract(fields_json,'$.position') FROM sites"), 'Rue de la Gare, 95470 Vémars|');
  assert.equal(sql("SELECT json_extract(fields_json,'$.name')||'|'||json_extract(fields_json,'$.position') FROM installations"), 'Poste SEI 13|48.856600,2.352200');
});
