// End-to-end run of the screens with the keyboard alone:
//   node e2e/keyboard.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory with a
// project, an installation and a VT notebook made through the commands, and
// in headless Chromium at 1280×820: signs in, reaches the notebook through
// the side bar and points a line of a new fiche with Tab, Shift+Tab, Enter
// and Space, counting the presses and checking that each screen change puts
// the focus on the new screen's heading, never on the page's body; walks
// each dialog (opens on Enter, 30 Tab and 30 Shift+Tab stay inside, Escape
// closes it, the focus back on its opener); and runs axe-core's landmark,
// list, scroll-area and role rules on each screen, the reference library's
// notice tabs with the arrow, Home and End keys. Screenshots go to
// test-output/keyboard-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, notebookRecord, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { eventually, expectEventually } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/keyboard.mjs PROGRAM');

const admin = { firstName: 'Élodie', lastName: 'Martin', username: 'emartin', password: 'signal carré fermé 2026' };
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
// The rules of whole landmarks, lists, focusable scroll areas and allowed roles.
const AXE_RULES = ['landmark-no-duplicate-main', 'landmark-main-is-top-level', 'landmark-unique', 'landmark-one-main', 'listitem', 'list', 'scrollable-region-focusable', 'aria-allowed-role'];
// The walk from sign-in to a pointed line took 62 presses before the screens held the focus.
const WALK_PRESSES = 62;

let host, address, browser, page, dataDir, projectId, posteId, notebookId;
const consoleErrors = [];
let presses = 0;

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-keyboard-data-');
  // axe-core is injected as a script of the page: the program's content policy admits none.
  ({ host, address, browser, page } = await startScreens(program, dataDir, { viewport, errors: consoleErrors, context: { bypassCSP: true } }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const answer = async (command, args) => {
  const [ok, value] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(value)}`);
  return value;
};

/** What has the focus: its tag, its name, whether it is the body or a screen heading. */
const focused = () =>
  page.evaluate(() => {
    const active = document.activeElement;
    return {
      body: !active || active === document.body,
      tag: active?.tagName ?? '',
      name: (active?.getAttribute('aria-label') || active?.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 80),
      heading: Boolean(active?.hasAttribute('data-screen-heading')),
    };
  });

async function press(key) {
  presses += 1;
  await page.keyboard.press(key);
}

/** Waits until the screen heading `name` has the focus: a screen change gave it to the new screen. */
async function screenTakesFocus(name) {
  await heading(page, name).waitFor();
  const state = await eventually(focused, (now) => now.heading && now.name === name);
  assert.deepEqual({ heading: state.heading, name: state.name }, { heading: true, name }, `the focus after opening « ${name} »: ${JSON.stringify(state)}`);
}

const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);

/** Presses Tab (Shift+Tab when `backwards`) until `target` has the focus, never leaving it on the body. */
async function tabTo(target, { backwards = false, most = 40 } = {}) {
  await target.waitFor();
  for (let count = 0; count < most; count += 1) {
    await press(backwards ? 'Shift+Tab' : 'Tab');
    if (await hasFocus(target)) {
      console.log(`${count + 1} to ${target}`); // where the presses of the count go
      return;
    }
    assert.equal((await focused()).body, false, 'Tab never leaves the focus on the body');
  }
  assert.fail(`${most} presses did not reach ${target}: the focus is on ${JSON.stringify(await focused())}`);
}

/** axe-core's rules of AXE_RULES on the page as it stands: no violation. */
async function axeClean(what) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axeScript });
  const violations = await page.evaluate(async (rules) => {
    const result = await window.axe.run(document, { runOnly: { type: 'rule', values: rules } });
    return result.violations.map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  }, AXE_RULES);
  assert.deepEqual(violations, [], `axe on ${what}`);
}

/**
 * A dialog walked with the keyboard: `opener` focused, Enter opens `dialog`
 * with the focus inside, 30 Tab and 30 Shift+Tab never leave it, Escape
 * closes it and gives the focus back to `opener`.
 */
async function walkDialog(opener, dialog, still) {
  await opener.focus();
  assert.equal(await hasFocus(opener), true);
  await page.keyboard.press('Enter');
  await dialog.waitFor();
  await page.waitForFunction((element) => element.contains(document.activeElement), await dialog.elementHandle());
  if (still) await shoot(page, still);
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let count = 0; count < 30; count += 1) {
      await page.keyboard.press(key);
      const inside = await dialog.evaluate((element) => element.contains(document.activeElement));
      assert.equal(inside, true, `${key} ${count + 1} stays in the dialog, not on ${JSON.stringify(await focused())}`);
    }
  }
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await eventually(() => hasFocus(opener));
  assert.equal(await hasFocus(opener), true, `the focus back on the opener, not on ${JSON.stringify(await focused())}`);
}

test('a signed-in user reaches a notebook and points a line with the keyboard, the focus on each new screen', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  projectId = await answer('save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-07', companyId: null, status: 'active', details: { line: 'Ligne 272000' } },
  });
  posteId = await answer('save_project_record', {
    input: { id: null, projectId, kind: 'installation', parentId: null, equipmentId: null, revision: null, fields: { name: 'PRS Lille', pk: '1+200', line: '272000', lineName: 'Lille' } },
  });
  const sheet = { typeId: 'lampes', posteId, poste: 'PRS Lille', repere: 'C12', ligne: '', voie: '', pk: '', logoHash: null, identification: {}, items: [], releves: [], observations: '' };
  await answer('maintenance_save', { projectId, id: null, expectedRevision: 0, sheet });
  notebookId = (await answer('cahier_vt_create', { projectId, cahier: notebookRecord('Poste 77', 'VT-77-012') })).id;

  // Sign-in again, from the keyboard: the dashboard takes the focus.
  await page.goto(address);
  await heading(page, 'Heureux de vous retrouver.').waitFor();
  await page.getByLabel('Identifiant').focus();
  await page.keyboard.type(admin.username);
  await press('Tab');
  await page.keyboard.type(admin.password);
  await press('Enter');
  await page.locator('.app-frame').waitFor();
  // The greeting names the user once the account has been read.
  const greeting = await main().getByRole('heading', { level: 1, name: new RegExp(`^(Bonjour|Bonsoir) ${admin.firstName}$`) }).textContent();
  await screenTakesFocus(greeting);
  await axeClean('the dashboard');

  // The dashboard's quick access « Cahiers » reopens the one notebook in progress.
  await tabTo(main().getByRole('button', { name: /^Cahiers Reprendre un cahier · 1 en cours/ }));
  await press('Enter');
  await screenTakesFocus('Cahier VT Poste 77');
  await axeClean('the notebook editor');
  await tabTo(main().getByRole('button', { name: /Fiches de/ }));
  await press('Enter');
  const add = main().getByRole('button', { name: 'Ajouter une fiche' });
  await tabTo(add);
  await press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Ajouter une fiche' });
  await dialog.waitFor();
  await page.waitForFunction((element) => element.contains(document.activeElement), await dialog.elementHandle());
  await page.keyboard.type('9');
  await tabTo(dialog.getByRole('button', { name: /^9 Cadres Jeumont/ }));
  await press('Enter');
  await tabTo(dialog.getByRole('textbox', { name: 'Équipement' }));
  await page.keyboard.type('CdV 12');
  await tabTo(dialog.getByRole('button', { name: 'Ajouter', exact: true }));
  await press('Enter');
  const fiche = main().getByRole('article', { name: 'VT9 Cadres Jeumont' });
  await fiche.waitFor();
  // The closing dialog hands the focus back to the page, not to its body.
  const afterAdding = await eventually(focused, (now) => !now.body);
  assert.equal(afterAdding.body, false, 'the new fiche leaves the focus on the page');
  const pointC = fiche.getByRole('group', { name: 'Pointage de l’opération 1' }).getByRole('button', { name: 'C', exact: true });
  await tabTo(pointC, { most: 60 });
  await press('Space');
  await eventually(() => pointC.getAttribute('aria-pressed'), (value) => value === 'true');
  await shoot(page, 'keyboard-pointed');
  const sections = await eventually(() => sql(`SELECT json_extract(payload, '$.fiches[0].sections') FROM cahiers_vt WHERE id = '${notebookId}'`));
  const ops = JSON.parse(sections).flatMap((section) => section.operations.map((operation) => operation.id));
  const pointed = await eventually(() => sql(`SELECT json_extract(payload, '$.fiches[0].records."${ops[0]}".value') FROM cahiers_vt WHERE id = '${notebookId}'`), (value) => value === 'C');
  assert.equal(pointed, 'C');
  console.log(`from sign-in to a pointed line: ${presses} presses`);
  assert.ok(presses <= WALK_PRESSES, `${presses} presses, at most ${WALK_PRESSES}`);
});

test('the notebook dialog « Ajouter une fiche » holds the focus and gives it back', async () => {
  await walkDialog(main().getByRole('button', { name: 'Ajouter une fiche' }), page.getByRole('dialog', { name: 'Ajouter une fiche' }), 'keyboard-add-fiche');
});

test('the project deletion holds the focus and gives it back; the project screen takes it', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await screenTakesFocus('Chantiers');
  await axeClean('the project list');
  await main().getByRole('article', { name: 'Poste 77 Lille-Flandres' }).getByRole('button', { name: 'Ouvrir' }).focus();
  await press('Enter');
  await screenTakesFocus('Poste 77 Lille-Flandres');
  await axeClean('the project');
  await walkDialog(main().getByRole('button', { name: 'Supprimer le chantier' }), page.getByRole('dialog', { name: 'Supprimer définitivement ce chantier ?' }), 'keyboard-delete-project');
});

test('the maintenance dialogs hold the focus, the sheet deletion included; the type choices are a proper group', async () => {
  const tile = main().getByRole('button', { name: /^Fiches de maintenance : 1 fiche/ });
  await tile.focus();
  await press('Enter');
  await screenTakesFocus('Fiches de maintenance');
  const create = main().getByRole('button', { name: 'Nouvelle fiche', exact: true });
  await walkDialog(create, page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' }), 'keyboard-maintenance-new');
  await create.focus();
  await press('Enter');
  await page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' }).waitFor();
  await axeClean('the maintenance sheet dialog');
  await press('Escape');

  await main().getByRole('button', { name: /C12/ }).focus();
  await press('Enter');
  const editorHeading = page.locator('.maintenance-editor h1');
  await editorHeading.waitFor();
  await screenTakesFocus((await editorHeading.textContent()).trim());
  const remove = page.locator('.maintenance-editor').getByRole('button', { name: 'Supprimer la fiche' });
  await page.waitForFunction(() => !document.querySelector('.maintenance-editor button[disabled][aria-label="Supprimer la fiche"]'));
  await walkDialog(remove, page.getByRole('dialog', { name: /^Supprimer la fiche « .*C12.* » \?$/ }), 'keyboard-maintenance-delete');
});

test('the planning dialog « Nouvel événement » holds the focus and gives it back', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await main().getByRole('article', { name: 'Poste 77 Lille-Flandres' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: /^Planning : \d+ événement/ }).click();
  await screenTakesFocus('Planning');
  await walkDialog(main().getByRole('button', { name: 'Nouvel événement' }), page.getByRole('dialog', { name: 'Nouvel événement' }), 'keyboard-planning-event');
});

test('the history screen passes axe with its table focusable', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Historique' }).click();
  await screenTakesFocus('Historique');
  await main().getByRole('region', { name: 'Événements du journal de sécurité' }).waitFor();
  await axeClean('the history');
  await shoot(page, 'keyboard-history');
  assert.deepEqual(consoleErrors, []);
});

test('the reference library passes axe, its notice tabs follow the arrow, Home and End keys', async () => {
  const change = (action, data) => answer('change_reference', { change: { action, id: null, revision: null, data } });
  const { id } = await change('document', { number: 'IN 00655', title: 'Entretien des circuits de voie', aliases: [] });
  await change('edition', { label: '3', documentId: id, metadata: { sourceState: 'En vigueur' } });
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Référentiels' }).click();
  await screenTakesFocus('Référentiels');
  await main().getByRole('button', { name: 'Détails IN 00655' }).press('Enter');
  const tab = (name) => main().getByRole('tab', { name, exact: true });
  await tab('Informations').focus();
  for (const [key, name] of [['ArrowRight', 'Documents et liens'], ['End', 'Historique'], ['ArrowRight', 'Informations'], ['ArrowLeft', 'Historique'], ['Home', 'Informations'], ['End', 'Historique']]) {
    await page.keyboard.press(key);
    await expectEventually(() => tab(name).getAttribute('aria-selected'), 'true', key);
    await expectEventually(() => tab(name).evaluate((element) => element === document.activeElement), true, key);
  }
  const history = main().getByRole('tabpanel');
  await history.locator('details summary').first().press('Enter');
  await history.getByText('Après').first().waitFor();
  await axeClean('the reference library');
  await shoot(page, 'keyboard-references');
  assert.deepEqual(consoleErrors, []);
});
