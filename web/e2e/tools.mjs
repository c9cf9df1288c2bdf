// End-to-end run of the field tools against the real native side:
//   node e2e/tools.mjs PROGRAM
// starts PROGRAM --serve in local mode, creates the administrator and opens
// "Outils" in headless Chromium at 1280×820: each tool is filled, left and
// opened again (the calculator and the fault search come back as they were,
// the lamp setting fresh), and the reports are copied and read back from
// the clipboard; then the same tools in field mode, on a desktop and on a
// phone. Screenshots go to test-output/tools-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { launchChromium, removeScratch, scratch, startHost, stopHost, watchConsole } from './host.mjs';
import { createFirstAdministrator, heading, navigate, screenshots, shoot, signIn, viewport } from './ui.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/tools.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const phone = { width: 390, height: 844 };

let host, address, origin, browser, page;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  ({ host, address, origin } = await startHost(program, scratch('corvantile-e2e-tools-data-')));
  browser = await launchChromium({ viewport, permissions: ['clipboard-read', 'clipboard-write'] });
  page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, consoleErrors);
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) host.kill('SIGKILL');
  removeScratch();
});

const clipboard = (target) => target.evaluate(() => navigator.clipboard.readText());
const main = (target) => target.locator('main.content');
const openTool = (target, title) => main(target).getByRole('button', { name: new RegExp(`^${title}`) }).click();
// Scrolls the content so that `locator` stands at its top.
const scrollTo = (locator) => locator.evaluate((element) => element.scrollIntoView({ block: 'start' }));
const breadcrumbBack = (target) => target.getByRole('navigation', { name: 'Fil d’Ariane' }).getByRole('button', { name: 'Outils' }).click();

test('"Outils" opens from the sidebar on the catalogue of three tools', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  assert.equal(await page.evaluate(() => window.isSecureContext && typeof crypto.randomUUID), 'function');
  const library = page.getByRole('group', { name: 'BIBLIOTHÈQUE' });
  await library.getByRole('button', { name: 'Outils' }).waitFor();
  await navigate(page, 'Outils');
  await heading(page, 'Outils').waitFor();
  assert.equal((await main(page).locator('.tools-count').innerText()).trim(), '3 outils');
  assert.equal(await main(page).locator('.tool-card[data-tool]').count(), 3);
  await main(page).getByText('D’autres outils arrivent').waitFor();
  await shoot(page, 'tools-catalogue');
});

test('the insulation calculator computes, copies its result and comes back as it was left', async () => {
  await openTool(page, 'Calcul d’isolement');
  await page.getByRole('navigation', { name: 'Fil d’Ariane' }).getByText('Calcul d’isolement').waitFor();
  await page.getByLabel('Tension batterie U').fill('24');
  await page.getByLabel('U+T', { exact: true }).fill('12');
  await page.getByLabel('U−T', { exact: true }).fill('11');
  const result = page.locator('.insulation-result');
  await result.getByText('Défaut d’isolement · 26,09 kΩ').waitFor();
  await result.getByText('Les deux pôles fuient vers la terre.').waitFor();
  await result.getByRole('img', { name: 'Isolement 26,09 kΩ' }).waitFor();
  await scrollTo(page.getByRole('navigation', { name: 'Fil d’Ariane' }));
  await shoot(page, 'tools-insulation');
  await scrollTo(page.locator('.tool-references'));
  await shoot(page, 'tools-insulation-references');

  await result.getByRole('button', { name: 'Copier le résultat' }).click();
  await result.getByRole('button', { name: 'Copié' }).waitFor();
  assert.equal(
    await clipboard(page),
    [
      'Calcul d’isolement — méthode du voltmètre',
      'Appareil : CA 5003 S (calibre 30 V) · Rv = 600 kΩ',
      'U = 24 V · U+T = 12 V · U−T = 11 V',
      'Riso = 26,09 kΩ · R+ = 54,55 kΩ · R− = 50 kΩ',
      'Critère : Installation en service · 24 V poste (> 0,1 MΩ)',
      'Verdict : Défaut d’isolement · 26,09 kΩ',
    ].join('\n'),
  );
  await result.getByRole('button', { name: 'Copier le résultat' }).waitFor();

  // The walkthrough shares the readings: a new U+T there changes the verdict.
  await page.getByRole('tab', { name: 'Méthode du voltmètre' }).click();
  await page.getByRole('tab', { name: /U\+T/ }).click();
  const field = page.getByLabel('U+T lue sur le CA 5003 S');
  assert.equal(await field.inputValue(), '12');
  await field.fill('20');
  await page.getByRole('tab', { name: /U−T/ }).click();
  await page.getByLabel('U−T lue sur le CA 5003 S · valeur absolue ou avec le signe −').fill('2');
  await page.getByRole('group', { name: 'Relevé en cours' }).getByText('Défaut d’isolement · 54,55 kΩ').waitFor();
  await page.getByRole('tab', { name: /^2\s*U$/ }).click();
  await shoot(page, 'tools-walkthrough');
  await page.getByRole('tab', { name: /DDI marche/ }).click();
  await page.getByText('Fuite côté pôle − : R− est sous le seuil.').waitFor();
  await page.getByRole('button', { name: 'Voir le détail du calcul' }).click();
  assert.equal(await page.getByLabel('U+T', { exact: true }).inputValue(), '20');

  // Leaving the page shows the catalogue on return; the calculator keeps its inputs.
  await navigate(page, 'Aide');
  await heading(page, 'Le centre d’aide Corvantile.').waitFor();
  await navigate(page, 'Outils');
  await heading(page, 'Outils').waitFor();
  await openTool(page, 'Calcul d’isolement');
  assert.deepEqual(
    [await page.getByLabel('Tension batterie U').inputValue(), await page.getByLabel('U+T', { exact: true }).inputValue(), await page.getByLabel('U−T', { exact: true }).inputValue()],
    ['24', '20', '2'],
  );
  await page.locator('.insulation-result').getByText('Défaut d’isolement · 54,55 kΩ').waitFor();
  await breadcrumbBack(page);
  await heading(page, 'Outils').waitFor();
});

test('the gauge and the diagram read a pole at earth, a floating battery and no reading apart', async () => {
  await openTool(page, 'Calcul d’isolement');
  const result = page.locator('.insulation-result');
  const gauge = result.locator('.insulation-gauge');
  const diagram = page.locator('.insulation-diagram');
  await result.getByText('Défaut d’isolement · 54,55 kΩ').waitFor();
  await scrollTo(diagram);
  await shoot(diagram, 'tools-insulation-diagram');

  // The + pole at earth: U+T reads nothing and U−T the whole battery.
  await page.getByLabel('U+T', { exact: true }).fill('0');
  await page.getByLabel('U−T', { exact: true }).fill('24');
  await result.getByText('Défaut d’isolement · 0 Ω', { exact: true }).waitFor();
  await result.getByText('Fuite côté pôle + : R+ est sous le seuil.').waitFor();
  await result.getByRole('img', { name: 'Isolement 0 Ω' }).waitFor();
  assert.equal(await gauge.getAttribute('data-state'), 'bad');
  await diagram.getByText('R+ = 0 Ω').waitFor();
  await diagram.getByText('R− = —').waitFor();
  await scrollTo(result);
  await shoot(page, 'tools-insulation-earth');
  await page.getByRole('tab', { name: 'Méthode du voltmètre' }).click();
  await page.getByRole('tab', { name: /DDI marche/ }).click();
  await page.getByText(/^U\+T \+ U−T ≈ U : le pôle \+ est à la terre/).waitFor();
  await shoot(page, 'tools-walkthrough-earth');
  await page.getByRole('button', { name: 'Voir le détail du calcul' }).click();

  // A floating battery: both readings nearly nothing, the needle at its right end.
  await page.getByLabel('U+T', { exact: true }).fill('0,01');
  await page.getByLabel('U−T', { exact: true }).fill('0,01');
  await result.getByText('Isolement bon · 719,4 MΩ').waitFor();
  assert.equal(await gauge.getAttribute('data-state'), 'good');
  await shoot(gauge, 'tools-insulation-gauge-high');
  await page.getByLabel('Tension batterie U').fill('');
  await result.getByRole('img', { name: 'Jauge en attente' }).waitFor();
  await shoot(gauge, 'tools-insulation-gauge-rest');
  await page.getByRole('button', { name: 'Réinitialiser' }).click();
  await breadcrumbBack(page);
  await heading(page, 'Outils').waitFor();
});

test('the fault search diagnoses, journals a cut, copies its report and keeps the search', async () => {
  await openTool(page, 'Recherche de défaut d’isolement');
  await page.getByLabel('Poste ou lieu').fill('Poste 2 – local relais');
  const poste = page.locator('.fault-network').filter({ hasText: '24 V Poste' });
  await poste.getByLabel('U (24+ P / 24− P)').fill('24');
  await poste.getByLabel('24+ P / terre').fill('0,5');
  await poste.getByLabel('24− P / terre').fill('22');
  await poste.getByText('Défaut sur 24+ P').waitFor();
  await poste.getByText('Défaut franc').waitFor();
  const ligne = page.locator('.fault-network').filter({ hasText: '24 V Ligne' });
  await ligne.getByRole('group', { name: 'Détecteur 24 V Ligne' }).getByRole('button', { name: 'Vert' }).click();
  await page.getByRole('group', { name: 'Lecture entre Poste et Ligne' }).getByRole('button', { name: 'Flottante' }).click();
  await page.getByText('Accord avant de couper').waitFor();

  await page.getByRole('button', { name: 'Ajouter une coupure' }).click();
  assert.equal(await page.getByLabel('Réseau de la coupure 1').inputValue(), 'poste', 'a new cut goes on the network in fault');
  await page.getByLabel('Départ coupé 1').fill('Fusible F12');
  await page.getByRole('group', { name: 'Résultat de la coupure 1' }).getByRole('button', { name: 'Défaut disparaît' }).click();
  await page.getByText('Défaut sur : Fusible F12 (Poste)').waitFor();
  await page.getByRole('button', { name: 'Ajouter une lecture' }).click();
  await page.getByLabel('Repère de la lecture 1').fill('Câble 3 – conducteur 7');
  await page.getByLabel('Lecture 1 en MΩ').fill('0,05');
  await page.locator('.fault-verdict').getByText('Insuffisant').waitFor();
  await page.getByLabel('Fil pincé ou dénudé contre un châssis ou une porte').check();
  await scrollTo(page.locator('.fault-networks'));
  await shoot(page, 'tools-fault-search');
  await scrollTo(page.locator('.fault-plan'));
  await shoot(page, 'tools-fault-search-plan');

  await page.getByRole('button', { name: 'Copier le compte rendu' }).click();
  await page.getByRole('button', { name: 'Copié' }).waitFor();
  assert.equal(
    await clipboard(page),
    [
      'Recherche de défaut d’isolement – Poste 2 – local relais',
      'Installation : En service',
      '',
      '24 V Poste : défaut sur 24+ P (franc)',
      '  U = 24 V ; 24+ P / terre = 0,5 V ; 24− P / terre = 22 V',
      '  R+ = 40,91 kΩ ; R− = 1,8 MΩ ; isolement = 40 kΩ (seuil 100 kΩ)',
      '24 V Ligne : sain',
      '',
      'Séparation Poste / Ligne : Réseaux séparés',
      '',
      'Sectionnement :',
      '  24 V Poste – Fusible F12 : Défaut disparaît',
      '',
      'Mégohmmètre :',
      '  Câble 3 – conducteur 7 (24 V Poste) : 0,05 MΩ – insuffisant',
      '',
      'Points vérifiés :',
      '  Fil pincé ou dénudé contre un châssis ou une porte',
    ].join('\n'),
  );

  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('cvs.tools.defaut-isolement')));
  assert.match(stored.journal[0].id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

  await navigate(page, 'Paramètres');
  await navigate(page, 'Outils');
  await openTool(page, 'Recherche de défaut d’isolement');
  assert.equal(await page.getByLabel('Départ coupé 1').inputValue(), 'Fusible F12');
  await page.locator('.fault-network').filter({ hasText: '24 V Poste' }).getByText('Défaut sur 24+ P').waitFor();
  await breadcrumbBack(page);
});

test('the lamp transformer advises a coupling and starts afresh each time', async () => {
  await openTool(page, 'Réglage transfo de feux');
  await page.getByText('Tape la tension mesurée pour voir le réglage.').waitFor();
  await page.getByLabel('Tension aux bornes de la lampe').fill('6,0 V');
  await page.getByText('Mets la ligne sur 1P5 et P2 (C)').waitFor();
  await page.getByText('Arrivée estimée au primaire :').waitFor();
  assert.equal(await page.locator('.lamp-forecast strong', { hasText: '91,3 V' }).count(), 1);
  await scrollTo(page.locator('.lamp-layout'));
  await shoot(page, 'tools-lamp');

  const strip = page.getByRole('group', { name: 'Bornes actuelles de la ligne au primaire' });
  await strip.getByRole('button', { name: 'Borne P1', exact: true }).click();
  await strip.getByRole('button', { name: 'Borne P5' }).click();
  await page.getByText('couplage impossible').waitFor();
  await page.getByText('Indique les deux bornes actuelles de la ligne, puis la tension mesurée.').waitFor();

  await navigate(page, 'Aide');
  await navigate(page, 'Outils');
  await openTool(page, 'Réglage transfo de feux');
  assert.equal(await page.getByLabel('Tension aux bornes de la lampe').inputValue(), '');
});

async function fieldSession(size) {
  const context = await launchChromium({ viewport: size, permissions: ['clipboard-read', 'clipboard-write'] });
  const target = context.pages()[0] ?? (await context.newPage());
  watchConsole(target, consoleErrors);
  await target.goto(address);
  await target.goto(origin + '/?terrain=1');
  await signIn(target, admin);
  await target.locator('.app-frame[data-terrain="true"]').waitFor();
  return { context, target };
}

test('in field mode "Outils" is in the bottom navigation and its tools keep working', async () => {
  for (const [size, suffix] of [
    [viewport, 'field'],
    [phone, 'phone'],
  ]) {
    const { context, target } = await fieldSession(size);
    try {
      await target.getByRole('navigation', { name: 'Navigation terrain' }).getByRole('button', { name: 'Outils' }).click();
      await heading(target, 'Outils').waitFor();
      await shoot(target, `tools-${suffix}-catalogue`, size);
      await openTool(target, 'Calcul d’isolement');
      // The inputs left on the desktop live in this profile's storage only: a fresh start here.
      await target.getByLabel('Tension batterie U').fill('24');
      await target.getByLabel('U+T', { exact: true }).fill('12,1');
      await target.getByLabel('U−T', { exact: true }).fill('11,9');
      // The readings add up to U: both poles are at earth, never "Isolement bon".
      await target.locator('.insulation-result').getByText('Défaut d’isolement · 0 Ω', { exact: true }).waitFor();
      await target.locator('.insulation-result').getByText(/^U\+T \+ U−T ≈ U : les deux pôles sont à la terre/).waitFor();
      await scrollTo(target.locator('.insulation-result'));
      await shoot(target, `tools-${suffix}-insulation`, size);
      await target.locator('.insulation-result').getByRole('button', { name: 'Copier le résultat' }).click();
      // The copy is written once the button says so.
      await target.locator('.insulation-result').getByRole('button', { name: 'Copié' }).waitFor();
      assert.match(await clipboard(target), /^Riso = 0 Ω · R\+ = 0 Ω · R− = 0 Ω$/m);
      assert.match(await clipboard(target), /^Verdict : Défaut d’isolement · 0 Ω$/m);
      await breadcrumbBack(target);
      await openTool(target, 'Réglage transfo de feux');
      await target.getByLabel('Tension aux bornes des modules à diodes').waitFor({ state: 'detached' });
      await target.getByRole('radio', { name: /1 ou 2 modules à diodes 8 W/ }).check();
      await target.getByLabel('Tension aux bornes des modules à diodes').fill('14,2');
      await target.getByText('Mets la ligne sur P1 et 1P10 (G)').waitFor();
      await scrollTo(target.locator('.lamp-forecast'));
      await shoot(target, `tools-${suffix}-lamp`, size);
    } finally {
      await context.close();
    }
  }
});

test('no screen wrote to the console, and the host stops cleanly', async () => {
  assert.deepEqual(consoleErrors, []);
  await browser.close();
  browser = null;
  assert.deepEqual(await stopHost(host), { code: 0, signal: null });
});
