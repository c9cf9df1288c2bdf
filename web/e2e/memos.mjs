// End-to-end run of the page "Mémos" against the real native side, with the
// network cut once the workspace is up:
//   node e2e/memos.mjs PROGRAM
// starts PROGRAM --serve in local mode, creates the administrator and opens
// "Mémos" in headless Chromium at 1280×820: the list and its search, each
// memo and each tab of "Signaux" with the automatic block played, paused and
// its train moved, a memo opened by its identifier from another page, and the
// page in field mode on a phone. Screenshots go to test-output/memos-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { launchChromium, removeScratch, scratch, startHost, stopHost, watchConsole } from './host.mjs';
import { createFirstAdministrator, heading, navigate, nothingCut, screenshots, shoot, signIn, viewport } from './ui.mjs';
import { actUntil, eventually } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/memos.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const phone = { width: 390, height: 844 };

let host, address, origin, browser, page;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  ({ host, address, origin } = await startHost(program, scratch('corvantile-e2e-memos-data-')));
  browser = await launchChromium({ viewport });
  page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, consoleErrors);
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) host.kill('SIGKILL');
  removeScratch();
});

const main = (target) => target.locator('main.content');
const cards = (target) => main(target).locator('.memo-card');
const cardTitles = async (target) => (await cards(target).locator('.tool-card-title').allInnerTexts()).map((text) => text.trim());
const openMemo = (target, title) => main(target).getByRole('button', { name: new RegExp(`^${title}`) }).click();
const back = (target) => target.getByRole('navigation', { name: 'Fil d’Ariane' }).getByRole('button', { name: 'Mémos' }).click();
const scrollTo = (locator) => locator.evaluate((element) => element.scrollIntoView({ block: 'start' }));
const tab = (name) => page.getByRole('tab', { name, exact: true });
/** The aspects of the five block signals, read from the drawing. */
const blockAspects = () => page.locator('.bal-drawing [data-aspect]').evaluateAll((signals) => signals.map((signal) => signal.getAttribute('data-aspect')));
const trainPosition = async () => Number(await page.locator('.bal-range output').innerText());

test('"Mémos" opens from the library group and works with the network cut', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const library = page.getByRole('group', { name: 'BIBLIOTHÈQUE' });
  await actUntil(() => library.getByRole('button', { name: 'Mémos' }).click(), heading(page, 'Mémos'));
  await browser.setOffline(true);
  assert.equal(await page.evaluate(() => navigator.onLine), false);
  await main(page).getByText('Vos aide-mémoire techniques, consultables à tout moment, même sans réseau.').waitFor();
  assert.equal((await main(page).locator('.tools-count').innerText()).trim(), '4 mémos');
  assert.deepEqual(await cardTitles(page), ['Épanouissement câbles', 'Signaux', 'Lampes de signalisation', 'Coupures bipolaires']);
  await nothingCut(page);
  await shoot(page, 'memos-list');
  await scrollTo(cards(page).nth(3));
  await shoot(page, 'memos-list-end');
});

test('the list search folds accents and case, and says when nothing matches', async () => {
  const search = main(page).getByRole('searchbox', { name: 'Rechercher un mémo' });
  for (const [query, titles] of [
    ['datzd', ['Lampes de signalisation']],
    ['ZPFU', ['Épanouissement câbles']],
    ['epanouissement', ['Épanouissement câbles']],
    ['demi-tension', ['Coupures bipolaires']],
    ['11 matériels', ['Coupures bipolaires']],
  ]) {
    await search.fill(query);
    assert.deepEqual(await eventually(() => cardTitles(page), (shown) => shown.length === titles.length), titles, query);
  }
  await search.fill('datzd');
  await shoot(page, 'memos-list-search');
  await search.fill('caténaire');
  await main(page).getByText('Aucun mémo ne correspond à « caténaire ».').waitFor();
  await search.fill('');
  await cards(page).nth(3).waitFor();
});

test('the cable memo shows the colours of a variant and keeps the choice for the session', async () => {
  await openMemo(page, 'Épanouissement câbles');
  await heading(page, 'Épanouissement câbles').waitFor();
  await page.getByText('ZUG-S · 12p').waitFor();
  await page.getByText('24 conducteurs affichés').waitFor();
  await page.getByRole('radio', { name: 'ZUT-S' }).click();
  await page.getByText('ZUT-S · 12p').waitFor();
  await page.getByRole('radio', { name: '2p', exact: true }).click();
  const table = page.getByRole('table', { name: 'Épanouissement ZUT-S 2p' });
  await table.waitFor();
  assert.deepEqual(await table.locator('tbody tr').allInnerTexts(), ['1\tIncolore', '2\tNoir', '3\tJaune', '4\tBleu']);
  await shoot(page, 'memos-cables');
  await page.getByRole('radio', { name: 'ZPAU' }).click();
  await page.getByRole('radio', { name: '56p', exact: true }).click();
  await page.getByText('112 conducteurs affichés').waitFor();
  await back(page);
  await openMemo(page, 'Épanouissement câbles');
  await page.getByText('ZPAU · 56p').waitFor();
  await back(page);
});

test('the lamp memo filters its tables and leads to each from its contents', async () => {
  await openMemo(page, 'Lampes de signalisation');
  await heading(page, 'Lampes de signalisation').waitFor();
  const region = (name) => page.getByRole('region', { name });
  await region('Lampes des feux (400 Hz, technologie N.S1)').getByRole('cell', { name: '150 mA (135 à 165)' }).waitFor();
  await shoot(page, 'memos-lamps');
  const search = page.getByRole('searchbox', { name: 'Rechercher dans les lampes' });
  await search.fill('datzd');
  await eventually(() => page.locator('.memo-lamp-table').count(), (count) => count === 1);
  await region('Lampes des feux DATZD').getByRole('cell', { name: 'tous les 48 mois' }).first().waitFor();
  await shoot(page, 'memos-lamps-datzd');
  await search.fill('25 W');
  await eventually(() => page.locator('.memo-lamp-table').count(), (count) => count > 1);
  await shoot(page, 'memos-lamps-25w');
  await search.fill('hélicoptère');
  await page.getByText('Rien ne correspond à « hélicoptère ».').waitFor();
  await search.fill('');
  await page.getByRole('navigation', { name: 'Sommaire des tableaux' }).getByRole('link', { name: 'Intensité contrôlée' }).click();
  const currents = region('Intensité contrôlée (mA)');
  await eventually(() => currents.evaluate((element) => Math.round(element.getBoundingClientRect().top)), (top) => top < 200);
  assert.deepEqual(await currents.locator('tbody tr td:last-child').allInnerTexts(), ['134 (121 à 147)', '237 (213 à 261)', '—', '—', '—', '—']);
  await shoot(page, 'memos-lamps-currents');
  for (const id of ['types', 'emploi', 'tolerances', 'pn']) {
    await scrollTo(page.locator(`#lampes-${id}`));
    await shoot(page, `memos-lamps-${id}`);
  }
  await back(page);
});

test('the signals memo: signals, search, day and night', async () => {
  await openMemo(page, 'Signaux');
  await heading(page, 'Signaux').waitFor();
  await page.getByRole('article', { name: 'Signal Carré' }).waitFor();
  await page.getByText('Aide-mémoire qui ne remplace pas les textes réglementaires en vigueur.').waitFor();
  await shoot(page, 'memos-signals');
  const tiles = page.getByRole('list', { name: 'Signaux' });
  await page.getByRole('searchbox', { name: 'Rechercher un signal' }).fill('VL');
  await eventually(() => tiles.getByRole('listitem').count(), (count) => count === 2);
  assert.deepEqual((await tiles.locator('.signal-tile-code').allInnerTexts()).map((code) => code.trim()), ['VL', '(VL)']);
  await tiles.getByRole('button', { name: /^Feu vert clignotant/ }).click();
  await page.getByRole('article', { name: 'Signal Feu vert clignotant' }).getByText('Clignotant', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Nuit' }).click();
  await page.locator('.signal-stage[data-night="true"]').waitFor();
  await shoot(page, 'memos-signals-search-night');
  await page.getByRole('button', { name: 'Jour', exact: true }).click();
  await page.getByRole('searchbox', { name: 'Rechercher un signal' }).fill('');
  await page.getByRole('group', { name: 'Familles de signaux' }).getByRole('button', { name: /^Vitesse/ }).click();
  await eventually(() => tiles.getByRole('listitem').count(), (count) => count === 4);
  await tiles.getByRole('button', { name: /^Rappel 30/ }).click();
  await page.getByText('Affichable sur les châssis H.').waitFor();
  await scrollTo(page.getByRole('article', { name: 'Signal Rappel 30' }));
  await shoot(page, 'memos-signals-rappel');
  await page.getByRole('button', { name: 'Voir sur le châssis H' }).click();
  await page.getByRole('img', { name: 'Châssis-écran H : RR · Rappel 30' }).waitFor();
  assert.equal(await tab('Châssis').getAttribute('aria-selected'), 'true');
});

test('the frames: aspects, combinations, the eyelet and its plate', async () => {
  await page.getByRole('button', { name: /^RR \+ A Rappel 30 et avertissement/ }).click();
  await page.getByText('Confirme les 30 km/h sur les aiguilles ; le mécanicien doit être en mesure de s\'arrêter au signal suivant.').waitFor();
  await shoot(page, 'memos-chassis-h');
  await page.getByRole('radio', { name: /^C/ }).click();
  await page.getByRole('button', { name: /^C Carré$/ }).click();
  await page.getByText("Œilleton éteint : il s'éteint avec C, Cv, M et (M).").waitFor();
  await page.getByRole('button', { name: /^S Sémaphore$/ }).click();
  await page.getByText('Œilleton allumé', { exact: true }).waitFor();
  await page.getByRole('switch', { name: 'Panneau à plaque Nf avec œilleton' }).click();
  await page.getByText('Œilleton éteint : panneau sans plaque Nf.').waitFor();
  await shoot(page, 'memos-chassis-c');
  await scrollTo(page.getByRole('table', { name: /^Positions du châssis-écran c/ }));
  await shoot(page, 'memos-chassis-positions');
  await page.getByRole('radio', { name: /^R/ }).click();
  await page.getByText("Ce châssis est présenté avec ses positions et les couleurs qu'elles peuvent recevoir.").waitFor();
  await shoot(page, 'memos-chassis-r');
});

test('the priority wiring shows the most imperative pressed command', async () => {
  await scrollTo(page.getByRole('tablist', { name: 'Parties du mémo' }));
  await tab('Hiérarchie').click();
  const shown = page.locator('.hierarchy-text h2');
  await shown.getByText('S · Sémaphore').waitFor();
  await page.getByRole('button', { name: /^A Avertissement$/ }).click();
  await page.getByRole('button', { name: /^S Sémaphore$/ }).click();
  await shown.getByText('A · Avertissement').waitFor();
  await page.getByText('La commande A coupe l\'alimentation des indications moins impératives.').waitFor();
  await shoot(page, 'memos-hierarchy');
  await page.getByRole('button', { name: 'Tout ouvrir' }).click();
  await shown.getByText('VL · Voie libre').waitFor();
});

test('the automatic block plays, pauses and follows the train moved by hand', async () => {
  await tab('BAL').click();
  const pause = page.getByRole('button', { name: 'Pause' });
  await pause.waitFor();
  const start = await trainPosition();
  await eventually(trainPosition, (x) => x > start + 20);
  await pause.click();
  await page.getByRole('button', { name: 'Lecture' }).waitFor();
  const paused = await trainPosition();
  // The train moves on each animation frame while it plays: forty frames later it stands still.
  await page.evaluate(() => new Promise((resolve) => {
    let left = 40;
    const frame = () => (--left > 0 ? requestAnimationFrame(frame) : resolve());
    requestAnimationFrame(frame);
  }));
  assert.equal(await trainPosition(), paused);

  const range = page.getByRole('slider', { name: 'Position du train' });
  assert.deepEqual([await range.getAttribute('min'), await range.getAttribute('max')], ['0', '1210']);
  await range.fill('650');
  await eventually(trainPosition, (x) => x === 650);
  assert.deepEqual(await blockAspects(), ['VL', 'A', 'S', 'VL', 'VL']);
  await page.locator('.bal-drawing').getByText('Canton 3 · occupé').waitFor();
  await page.getByRole('button', { name: 'BAL à 4 indications' }).click();
  assert.deepEqual(await eventually(blockAspects, (aspects) => aspects[0] === '(A)'), ['(A)', 'A', 'S', 'VL', 'VL']);
  await nothingCut(page);
  await shoot(page, 'memos-bal');
  await range.fill('1210');
  await eventually(trainPosition, (x) => x === 1210);
  assert.deepEqual(await blockAspects(), ['VL', 'VL', '(A)', 'A', 'S']);
  // Played again, the train runs on past the end and starts over from 0.
  await page.getByRole('button', { name: 'Lecture' }).click();
  await eventually(trainPosition, (x) => x < 200);
  await page.getByRole('button', { name: 'Pause' }).click();

  const relays = page.locator('.bal-card').filter({ has: page.getByRole('heading', { name: 'Relais CFR et BS' }) });
  await relays.getByRole('group', { name: 'CFR' }).getByRole('radio', { name: '↓ désexcité' }).check();
  await relays.getByRole('status').getByText('S · Œilleton allumé').waitFor();
  const panel = page.locator('.bal-card').filter({ has: page.getByRole('heading', { name: 'Identifier un panneau éteint ou à feu rouge' }) });
  await panel.getByRole('radiogroup', { name: 'Plaque de cantonnement' }).getByRole('radio', { name: 'PR' }).click();
  await panel.getByRole('status').getByText('Sémaphore de BAPR · Œilleton allumé et plaque de cantonnement PR.').waitFor();
  await scrollTo(relays);
  await shoot(page, 'memos-bal-cards');
});

test('the equipment tab', async () => {
  await scrollTo(page.getByRole('tablist', { name: 'Parties du mémo' }));
  await tab('Matériel').click();
  await page.getByText('Délivre 127 V à 400 Hz, 85 W : jusqu\'à 4 panneaux, 5 lampes allumées au plus.').waitFor();
  await shoot(page, 'memos-equipment');
  await scrollTo(page.locator('.installation-figures'));
  await shoot(page, 'memos-equipment-figures');
  await back(page);
});

test('the bipolar cut memo: the principle, the devices, and the device kept across launches', async () => {
  await openMemo(page, 'Coupures bipolaires');
  await heading(page, 'Coupures bipolaires').waitFor();
  await page.getByRole('heading', { name: 'Où brancher les deux voltmètres' }).waitFor();
  await shoot(page, 'memos-coupures');
  await scrollTo(page.getByRole('heading', { name: 'Schémas de principe' }));
  await shoot(page, 'memos-coupures-figures');
  await page.getByRole('button', { name: 'Commutateurs du boîtier de commande (PN)' }).click();
  const procedure = page.getByRole('button', { name: 'INS-337, § 27' });
  await procedure.click();
  // The shell takes the request; with the browser offline it cannot read the procedure library, says so, and the
  // memo stays.
  await page.getByRole('alert').getByText('Impossible de consulter votre bibliothèque de modes opératoires. Réessayez.').waitFor();
  await procedure.waitFor();
  await heading(page, 'Coupures bipolaires').waitFor();
  await scrollTo(page.locator('.memo-device-intro'));
  await shoot(page, 'memos-coupures-bc-pn');
  await page.getByRole('button', { name: 'Mécanisme d’aiguille (commutateurs du moteur)' }).click();
  await page.getByRole('heading', { name: 'Lectures attendues' }).waitFor();
  await scrollTo(page.locator('.memo-device-intro'));
  await shoot(page, 'memos-coupures-aiguille');
  await page.getByRole('button', { name: 'Contrôleur VCC' }).click();
  await page.getByRole('heading', { name: 'Sans tension (deux Testofon)' }).waitFor();
  assert.equal(await page.getByRole('heading', { name: 'Lectures attendues' }).count(), 0);
  await back(page);
  await openMemo(page, 'Coupures bipolaires');
  await page.getByRole('heading', { name: 'Contrôleur VCC' }).waitFor();
});

test('another page opens one memo by its identifier; an unknown one opens the list', async () => {
  await navigate(page, 'Aide');
  await heading(page, 'Le centre d’aide Corvantile.').waitFor();
  const ask = (id) => page.evaluate((memo) => window.dispatchEvent(new CustomEvent('corvantile:memo', { detail: memo })), id);
  await actUntil(() => ask('lampes'), heading(page, 'Lampes de signalisation'));
  await actUntil(() => ask('signals'), heading(page, 'Signaux'));
  await actUntil(() => ask('inconnu'), heading(page, 'Mémos'));
  await browser.setOffline(false);
});

test('in field mode "Mémos" is in the bottom navigation, on a phone too', async () => {
  const context = await launchChromium({ viewport: phone });
  const target = context.pages()[0] ?? (await context.newPage());
  watchConsole(target, consoleErrors);
  try {
    await target.goto(address);
    await target.goto(origin + '/?terrain=1');
    await signIn(target, admin);
    await target.locator('.app-frame[data-terrain="true"]').waitFor();
    await context.setOffline(true);
    const bar = target.getByRole('navigation', { name: 'Navigation terrain' });
    await actUntil(() => bar.getByRole('button', { name: 'Mémos' }).click(), heading(target, 'Mémos'));
    await nothingCut(target);
    await shoot(target, 'memos-phone-list', phone);
    await openMemo(target, 'Signaux');
    await target.getByRole('tab', { name: 'BAL', exact: true }).click();
    await target.getByRole('button', { name: 'Pause' }).click();
    await target.getByRole('slider', { name: 'Position du train' }).fill('560');
    await nothingCut(target);
    await shoot(target, 'memos-phone-bal', phone);
    for (const name of ['Signaux', 'Châssis', 'Hiérarchie', 'Matériel']) {
      await target.getByRole('tab', { name, exact: true }).click();
      await target.getByRole('tab', { name, exact: true, selected: true }).waitFor();
      await nothingCut(target);
    }
    await target.getByRole('tab', { name: 'Châssis', exact: true }).click();
    await shoot(target, 'memos-phone-chassis', phone);
    await back(target);
    await openMemo(target, 'Coupures bipolaires');
    await heading(target, 'Coupures bipolaires').waitFor();
    // The memo opens at its top, though its card was at the foot of the list.
    const scrolled = () => target.evaluate(() => Math.round(document.scrollingElement.scrollTop + document.querySelector('main.content').scrollTop));
    assert.equal(await eventually(scrolled, (top) => top === 0), 0);
    await nothingCut(target);
    await shoot(target, 'memos-phone-coupures', phone);
    for (const title of ['Épanouissement câbles', 'Lampes de signalisation']) {
      await back(target);
      await openMemo(target, title);
      await heading(target, title).waitFor();
      await nothingCut(target);
    }
    await shoot(target, 'memos-phone-lamps', phone);
  } finally {
    await context.close();
  }
});

test('no screen wrote to the console, and the host stops cleanly', async () => {
  assert.deepEqual(consoleErrors, []);
  await browser.close();
  browser = null;
  assert.deepEqual(await stopHost(host), { code: 0, signal: null });
});
