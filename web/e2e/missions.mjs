// End-to-end run of field mode's "Mon travail" against the real native side:
//   node e2e/missions.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory, opens it in
// headless Chromium at a phone's 390×844 with `?terrain=1`: the bottom
// navigation "Navigation terrain" and the empty "Mon travail"; then a project
// and a notebook of three fiches are saved through the commands, two missions
// entrusted to the user are written into `missions` as the receiving side
// writes them (sqlite3), one of them placed in the planning, and "Mon travail"
// lists them, the planned one first, after "Actualiser". The desktop at
// 1280×820 without the parameter shows no field navigation, and the notebook
// page lists the missions in its "Missions" tab. Screenshots go to
// test-output/missions-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens, watchConsole } from './host.mjs';
import { call, createFirstAdministrator, heading, screenshots, shoot, signIn, viewport } from './ui.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/missions.mjs PROGRAM');

const phone = { width: 390, height: 844 };
const admin = { firstName: 'Paul', lastName: 'Martin', username: 'pmartin', password: 'signal carré fermé 2026' };

let screens, address, browser, page, dataDir, projectId, notebookId, me;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-missions-data-');
  screens = await startScreens(program, dataDir, { viewport: phone, errors: consoleErrors, context: { isMobile: true, hasTouch: true, locale: 'fr-FR' } });
  ({ address, browser, page } = screens);
});

after(() => stopScreens(screens));

const main = () => page.locator('main.content');
const fieldNavigation = () => page.getByRole('navigation', { name: 'Navigation terrain' });
const sql = (query) => execFileSync('sqlite3', [join(dataDir, 'corvantile.sqlite'), query], { encoding: 'utf8' }).trim();
const quoted = (text) => `'${text.replaceAll("'", "''")}'`;

/** Nothing on the page passes its right edge, and no text is cut. */
async function nothingCut() {
  const overflowing = await page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    return [...document.querySelectorAll('main.content *')]
      .filter((element) => {
        const box = element.getBoundingClientRect();
        return box.width > 0 && (box.right > width + 0.5 || element.scrollWidth > element.clientWidth + 1) && getComputedStyle(element).overflowX !== 'auto';
      })
      .map((element) => `${element.tagName}.${element.className}`);
  });
  assert.deepEqual(overflowing, [], 'nothing passes the screen');
}

const unitFiche = (id, identification, template, title, operations) => ({
  id, kind: 'unit', template, templateTitle: title, identification, genericId: null,
  sections: [{ title: 'Contrôles', operations: operations.map((label, k) => ({ id: `${id}-o${k}`, label, value: false, applicable: true, tolerance: '', added: false })) }],
  records: k0(id), installations: [], material: [], materialKind: '', observations: '', controlsCompany: false, controlsMoe: false, plannedDate: '', doneDate: '',
});
// The first operation of a fiche already pointed "C".
const k0 = (id) => ({ [`${id}-o0`]: { value: 'C', name: 'MARTIN', date: '2026-05-04', visa: 'PMA' } });

test('a phone in field mode opens "Mon travail", empty, with the field navigation', async () => {
  // The printed address sets the cookie and drops its query; the field address comes after.
  await page.goto(address);
  await page.goto(`${new URL(address).origin}/?terrain=1`);
  await createFirstAdministrator(page, admin);
  await heading(main(), 'Mon travail').waitFor();
  await main().getByText('Aucune mission en cours').waitFor();
  await main().getByText('Le responsable ne vous a pas encore confié de fiche.').waitFor();
  await main().getByText('Les missions arrivent à la prochaine synchronisation, dès que l’appareil a du réseau.').waitFor();
  await main().getByText('À jour').waitFor();
  const buttons = await fieldNavigation().getByRole('button').allTextContents();
  // "Mode OP" and "Mémos" come with their pages' screens.
  assert.deepEqual(buttons.map((text) => text.trim()), ['Mon travail', 'Outils']);
  assert.equal(await page.getByRole('navigation', { name: 'Navigation principale' }).count(), 0, 'no sidebar in field mode');
  await nothingCut();
  await shoot(page, 'missions-field-empty', phone);
});

test('missions entrusted to the user appear in "Mon travail", the planned one first', async () => {
  const [projectOk, id] = await call(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-07', companyId: null, status: 'active', details: {} },
  });
  assert.equal(projectOk, true, JSON.stringify(id));
  projectId = id;
  const cahier = {
    kind: 'vt', template: 'ig', state: 'execution', trashedAt: null, creator: '', creatorName: '', responsible: null, createdAt: '', updatedAt: '', previousEdition: null,
    header: {
      title: 'Poste 77 — voies 1 et 2', number: 'VT-77-012', indice: '0', editionDate: '2026-05-04', establishmentId: null, establishment: 'Infrapôle Nord', logoHash: null, uo: '', chantier: '', line: '', location: 'Lille', centre: '', perimeter: '', externalControl: false,
      preparation: { name: '', function: '', date: '', visa: '' }, responsible: { name: '', function: '', date: '', visa: '' }, moe: null,
    },
    references: [], aideMemoire: [], generics: [], reserves: [],
    fiches: [
      unitFiche('f-carre', 'Carré C 201', 12, 'Signal lumineux de manœuvre', ['Serrage des connexions', 'État des câbles', 'Éclairage des feux', 'Plaque d’identification']),
      unitFiche('f-aig', 'Aiguille 12a', 21, 'Aiguillage électrique', ['Contrôleur d’aiguille', 'Graissage']),
      unitFiche('f-cdv', '', 30, 'Circuit de voie', ['Shuntage', 'Tension récepteur']),
    ],
  };
  const [createdOk, created] = await call(page, 'cahier_vt_create', { projectId, cahier });
  assert.equal(createdOk, true, JSON.stringify(created));
  notebookId = created.id;
  const [listOk, listing] = await call(page, 'mission_list', { projectId });
  assert.equal(listOk, true, JSON.stringify(listing));
  assert.equal(listing.bound, false);
  me = listing.me;

  // Two missions as the receiving side writes them: one untouched, one planned.
  const mission = (number, fiches, instructions) => ({
    number, assignee: me, assigneeName: 'Paul MARTIN', ...(instructions ? { instructions } : {}),
    targets: fiches.map((fiche) => ({ cahierId: notebookId, fiche })), state: 'attribuee',
    createdBy: '7d2c4a1e-3b5f-4c6d-8e9f-0a1b2c3d4e5f', createdByName: 'Lucie GARNIER', createdAt: '2026-05-04T07:00:00+00:00', updatedAt: '2026-05-04T07:00:00+00:00',
  });
  const missions = [
    ['3f1e2d4c-5b6a-4789-8abc-def012345671', mission(4, ['f-aig'])],
    ['3f1e2d4c-5b6a-4789-8abc-def012345672', mission(7, ['f-carre', 'f-aig', 'f-cdv'], 'Commencer par le carré C 201, consignation à 8 h avec le chef de poste.')],
  ];
  for (const [missionId, payload] of missions) {
    sql(`INSERT INTO missions (id, project_id, payload, sync_error, updated_at) VALUES (${quoted(missionId)}, ${quoted(projectId)}, ${quoted(JSON.stringify(payload))}, NULL, '2026-05-04T07:00:00+00:00')`);
  }
  const day = new Date();
  const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
  const event = {
    kind: 'intervention', title: 'Mission n° 7', start: `${date}T22:00`, end: `${date}T23:30`, allDay: false, baseId: null, posteId: null, location: '',
    assignees: [{ account: me, name: 'Paul MARTIN' }], cahierId: notebookId, faIds: [], notes: '', equipment: '', authorization: '', contact: '', cancelled: false, cancelReason: '', deleted: false, createdBy: '', createdAt: '', updatedBy: '', updatedAt: '',
  };
  const [plannedOk, planned] = await call(page, 'planning_save', { projectId, id: null, expectedRevision: 0, event, missionId: missions[1][0] });
  assert.equal(plannedOk, true, JSON.stringify(planned));

  await main().getByRole('button', { name: 'Actualiser' }).click();
  await main().getByText('2 missions en cours').waitFor();
  const cards = main().getByRole('article');
  assert.deepEqual(await cards.evaluateAll((found) => found.map((card) => card.getAttribute('aria-label'))), ['Mission n° 7', 'Mission n° 4']);
  const planned7 = main().getByRole('article', { name: 'Mission n° 7' });
  await planned7.getByText('Poste 77 — voies 1 et 2 · mission n° 7').waitFor();
  await planned7.getByText('3 fiches · 3/8 points').waitFor();
  await planned7.getByText('Sans identification').waitFor();
  await planned7.getByText('F12 · Signal lumineux de manœuvre').waitFor();
  await planned7.getByText('22:00 – 23:30').waitFor();
  await planned7.getByText('Commencer par le carré C 201', { exact: false }).waitFor();
  await planned7.getByText('À faire').waitFor();
  await main().getByRole('article', { name: 'Mission n° 4' }).getByText('1 fiche · 1/2 points').waitFor();
  await nothingCut();
  await shoot(page, 'missions-field-list', phone);
  await page.setViewportSize({ width: 390, height: 1400 });
  await shoot(page, 'missions-field-list-long', { width: 390, height: 1400 });
  await page.setViewportSize(phone);
});

test('field mode keeps its pages: "Outils" opens, then back to "Mon travail"', async () => {
  await fieldNavigation().getByRole('button', { name: 'Outils' }).click();
  await heading(main(), 'Outils').waitFor();
  await fieldNavigation().getByRole('button', { name: 'Mon travail' }).click();
  await main().getByText('2 missions en cours').waitFor();
});

test('on the desktop, without the parameter, the notebook page lists its missions in the "Missions" tab', async () => {
  const desktop = await browser.newPage();
  watchConsole(desktop, consoleErrors);
  await desktop.setViewportSize(viewport);
  await desktop.goto(address);
  await signIn(desktop, admin);
  await desktop.locator('.app-frame').waitFor();
  assert.equal(await desktop.getByRole('navigation', { name: 'Navigation terrain' }).count(), 0, 'no field navigation on the desktop');
  await desktop.keyboard.press('Control+k');
  await desktop.getByRole('textbox', { name: 'Rechercher une page' }).fill('cahiers');
  await desktop.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  const content = desktop.locator('main.content');
  await content.getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click();
  await content.getByRole('button', { name: 'Ouvrir le cahier Poste 77 — voies 1 et 2' }).click();
  const toc = content.getByRole('navigation', { name: 'Pièces du cahier' });
  await toc.getByRole('button', { name: /Missions/ }).click();
  const tab = content.getByRole('region', { name: 'Missions' });
  await heading(tab, 'Missions').waitFor();
  await tab.getByText('Les missions demandent un poste relié au serveur et une équipe de chantier.').waitFor();
  const cards = tab.getByRole('article');
  assert.deepEqual(await cards.evaluateAll((found) => found.map((card) => card.getAttribute('aria-label'))), ['Mission n° 7', 'Mission n° 4']);
  const seventh = tab.getByRole('article', { name: 'Mission n° 7' });
  await seventh.getByText('Mission n° 7 · Paul MARTIN').waitFor();
  await seventh.getByText('3 fiches · 3/8').waitFor();
  await seventh.getByText('Confiée par Lucie GARNIER le', { exact: false }).waitFor();
  await seventh.getByText('Consigne : Commencer par le carré C 201', { exact: false }).waitFor();
  await seventh.getByText('Sans identification').waitFor();
  await seventh.getByText('Signal lumineux de manœuvre · 1/4 points').waitFor();
  assert.equal(await seventh.getByText('Confiée', { exact: true }).count(), 3);
  await seventh.getByText('22:00 – 23:30', { exact: false }).waitFor();
  await seventh.getByText('Attribuée').waitFor();
  await shoot(desktop, 'missions-notebook-tab');
  await seventh.getByRole('button', { expanded: true }).click();
  await seventh.getByRole('button', { expanded: false }).waitFor();
  assert.equal(await seventh.getByText('Sans identification').count(), 0, 'the card closes on the user’s choice');
  await desktop.close();
  assert.deepEqual(consoleErrors, []);
});
