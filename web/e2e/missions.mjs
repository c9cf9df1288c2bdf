// End-to-end run of the mission screens against the real native side on a
// bound workstation:
//   node e2e/missions.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode against the loopback doubles of the
// identity provider and the central service (PYTHON runs them), signs in
// through the program's own central sign-in, which binds the workstation to
// the account's profile, then opens headless Chromium at a phone's 390×844
// with `?terrain=1`: the bottom navigation "Navigation terrain" and the empty
// "Mon travail". A project and a notebook of three fiches are saved through
// the commands, two missions entrusted to the user through `mission_save`,
// one of them placed in the planning, and "Mon travail" lists them, the
// planned one first, after "Actualiser". The desktop at 1280×820 without the
// parameter shows no field navigation, and the notebook page lists the
// missions in its "Missions" tab: the new-mission form (the agents of the
// project team the central double gives, not the one taken off the project),
// the agent's entry form saving an entry apart, the
// transmission with its reason (no review while it is unsent), the scheduling,
// withdrawal and cancel dialogs, the planning read back.
// Screenshots go to test-output/missions-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { openBound, scratch, startBoundScreens, stopScreens, watchConsole } from './host.mjs';
import { call, heading, nothingCut, quickNavigation, screenshots, shoot, untilProjectGranted, viewport } from './ui.mjs';
import { actUntil, eventually } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/missions.mjs PROGRAM [PYTHON]');

const phone = { width: 390, height: 844 };

let screens, address, browser, page, doubles, dataDir, projectId, notebookId, me;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  dataDir = scratch('corvantile-e2e-missions-data-');
  screens = await startBoundScreens(program, dataDir, { python, viewport: phone, errors: consoleErrors, context: { isMobile: true, hasTouch: true, locale: 'fr-FR' } });
  ({ address, browser, page, doubles } = screens);
});

after(() => stopScreens(screens));

const main = () => page.locator('main.content');
const fieldNavigation = () => page.getByRole('navigation', { name: 'Navigation terrain' });

/** Nothing on the page passes its right edge, and no text is cut. */
const unitFiche = (id, identification, template, title, operations) => ({
  id, kind: 'unit', template, templateTitle: title, identification, genericId: null,
  sections: [{ title: 'Contrôles', operations: operations.map((label, k) => ({ id: `${id}-o${k}`, label, value: false, applicable: true, tolerance: '', added: false })) }],
  records: k0(id), installations: [], material: [], materialKind: '', observations: '', controlsCompany: false, controlsMoe: false, plannedDate: '', doneDate: '',
});
// The first operation of a fiche already pointed "C".
const k0 = (id) => ({ [`${id}-o0`]: { value: 'C', name: 'MARTIN', date: '2026-05-04', visa: 'PMA' } });

test('a phone in field mode opens "Mon travail", empty, with the field navigation', async () => {
  // The printed address set the cookie and dropped its query; the field address comes after.
  await openBound(page, `${new URL(address).origin}/?terrain=1`);
  await heading(main(), 'Mon travail').waitFor();
  await main().getByText('Aucune mission en cours').waitFor();
  await main().getByText('Le responsable ne vous a pas encore confié de fiche.').waitFor();
  await main().getByText('Les missions arrivent à la prochaine synchronisation, dès que l’appareil a du réseau.').waitFor();
  await main().getByText('À jour').waitFor();
  const buttons = await fieldNavigation().getByRole('button').allTextContents();
  assert.deepEqual(buttons.map((text) => text.trim()), ['Mon travail', 'Mode OP', 'Outils', 'Mémos']);
  assert.equal(await page.getByRole('navigation', { name: 'Navigation principale' }).count(), 0, 'no sidebar in field mode');
  await nothingCut(page);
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
      { ...unitFiche('f-releve', 'Relais du poste 77', 39, 'Relevé du matériel · Relais NS1', []), kind: 'releve', sections: [], records: {}, materialKind: 'new' },
    ],
  };
  const [createdOk, created] = await call(page, 'cahier_vt_create', { projectId, cahier });
  assert.equal(createdOk, true, JSON.stringify(created));
  notebookId = created.id;
  const [listOk, listing] = await call(page, 'mission_list', { projectId });
  assert.equal(listOk, true, JSON.stringify(listing));
  assert.equal(listing.bound, true, 'the central sign-in bound the workstation');
  assert.equal(listing.manager, true);
  me = listing.me;
  // The project team of the central service: the user, an agent, and one taken off the project.
  const member = (id, name, role, state = 'active') => ({ id, name, role, state });
  await doubles.control({
    op: 'set',
    teams: { [projectId]: { role: 'responsable', pendingSync: false, members: [member(me, 'Anne Martin', 'responsable'), member('acc-karim', 'Karim Haddad', 'agent'), member('acc-marc', 'Marc Petit', 'agent', 'removed')] } },
  });

  // Two missions entrusted to the user: one untouched, one planned.
  const mission = (fiches, instructions) => ({
    number: 1, assignee: me, assigneeName: 'Anne MARTIN', ...(instructions ? { instructions } : {}),
    targets: fiches.map((fiche) => ({ cahierId: notebookId, fiche })), state: 'attribuee',
    createdBy: me, createdByName: 'Anne MARTIN', createdAt: new Date().toISOString(), updatedAt: new Date().toISOString(),
  });
  const missions = [];
  for (const payload of [mission(['f-cdv']), mission(['f-carre', 'f-aig'], 'Commencer par le carré C 201, consignation à 8 h avec le chef de poste.')]) {
    const [savedOk, saved] = await call(page, 'mission_save', { projectId, id: null, mission: payload });
    assert.equal(savedOk, true, JSON.stringify(saved));
    missions.push([saved.id, saved.mission]);
  }
  assert.deepEqual(missions.map(([, saved]) => saved.number), [1, 2], 'the native side numbers the missions');
  const day = new Date();
  const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
  const event = {
    kind: 'intervention', title: 'Mission n° 2', start: `${date}T22:00`, end: `${date}T23:30`, allDay: false, baseId: null, posteId: null, location: '',
    assignees: [{ account: me, name: 'Anne MARTIN' }], cahierId: notebookId, faIds: [], notes: '', equipment: '', authorization: '', contact: '', cancelled: false, cancelReason: '', deleted: false, createdBy: '', createdAt: '', updatedBy: '', updatedAt: '',
  };
  const [plannedOk, planned] = await call(page, 'planning_save', { projectId, id: null, expectedRevision: 0, event, missionId: missions[1][0] });
  assert.equal(plannedOk, true, JSON.stringify(planned));
  await untilProjectGranted(page, projectId);

  await main().getByRole('button', { name: 'Actualiser' }).click();
  await main().getByText('2 missions en cours').waitFor();
  const cards = main().getByRole('article');
  assert.deepEqual(await cards.evaluateAll((found) => found.map((card) => card.getAttribute('aria-label'))), ['Mission n° 2', 'Mission n° 1']);
  const second = main().getByRole('article', { name: 'Mission n° 2' });
  await second.getByText('Poste 77 — voies 1 et 2 · mission n° 2').waitFor();
  await second.getByText('2 fiches · 2/6 points').waitFor();
  await second.getByText('Aiguille 12a').waitFor();
  await second.getByText('F12 · Signal lumineux de manœuvre').waitFor();
  await second.getByText('22:00 – 23:30').waitFor();
  await second.getByText('Commencer par le carré C 201', { exact: false }).waitFor();
  await second.getByText('À faire').waitFor();
  const unplanned = main().getByRole('article', { name: 'Mission n° 1' });
  await unplanned.getByText('1 fiche · 1/2 points').waitFor();
  await unplanned.getByText('Sans identification').waitFor();
  await nothingCut(page);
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

test('on the phone, the agent opens a mission, points a fiche and records a reserve: the entry is saved apart', async () => {
  await main().getByRole('article', { name: 'Mission n° 2' }).click();
  const mission = main().getByRole('region', { name: 'Mission n° 2' });
  await mission.getByText('Poste 77 Lille-Flandres · Poste 77 — voies 1 et 2').waitFor();
  await mission.getByText('Commencer par le carré C 201', { exact: false }).waitFor();
  await mission.getByRole('button', { name: 'Terminer et transmettre' }).waitFor();
  await nothingCut(page);
  await shoot(page, 'missions-field-mission', phone);
  await mission.getByRole('button', { name: /Carré C 201/ }).click();

  const fiche = main().getByRole('region', { name: 'Fiche Carré C 201' });
  await fiche.getByText('1/4').waitFor();
  const point = (n) => fiche.getByRole('group', { name: `Pointage ${n}` });
  await point(2).getByRole('button', { name: 'C', exact: true }).click();
  await point(3).getByRole('button', { name: 'R', exact: true }).click();
  const sheet = page.getByRole('dialog', { name: 'Réserve' });
  await sheet.getByText('Éclairage des feux').waitFor();
  await sheet.getByPlaceholder('Ex. : fil dénudé au bornier 12').fill('Feu rouge terni, verre fêlé');
  await sheet.getByLabel('Bloquant', { exact: true }).check();
  await shoot(page, 'missions-field-reserve-sheet', phone);
  await sheet.getByRole('button', { name: 'Créer la réserve' }).click();
  await point(3).getByRole('button', { name: 'R ?' }).waitFor();
  await fiche.getByText('R ? · Feu rouge terni, verre fêlé · Bloquant').waitFor();
  await fiche.getByText('3/4').waitFor();
  await fiche.getByText('Enregistré', { exact: true }).waitFor();
  await nothingCut(page);
  await shoot(page, 'missions-field-fiche', phone);

  const [listed, listing] = await call(page, 'mission_list', { projectId });
  assert.equal(listed, true, JSON.stringify(listing));
  const [entry] = listing.saisies.map(({ saisie }) => saisie);
  assert.equal(entry.fiche.id, 'f-carre');
  assert.deepEqual(Object.fromEntries(Object.entries(entry.fiche.records).map(([key, record]) => [key, record.value])), { 'f-carre-o0': 'C', 'f-carre-o1': 'C', 'f-carre-o2': 'R9001' });
  assert.equal(entry.fiche.records['f-carre-o1'].signedBy, me, 'the point is signed by the bound account');
  assert.deepEqual(entry.reserves.map(({ number, identification, blocking }) => [number, identification, blocking]), [[9001, 'Feu rouge terni, verre fêlé', true]]);

  // Taking the reserve's point back drops the provisional reserve from the entry.
  await point(3).getByRole('button', { name: 'R ?' }).click();
  await page.getByRole('dialog', { name: 'Réserve R ?' }).getByRole('button', { name: 'Retirer la réserve de ce point' }).click();
  await fiche.getByText('2/4').waitFor();
  await point(3).getByRole('button', { name: 'R', exact: true }).click();
  await page.getByRole('dialog', { name: 'Réserve' }).getByPlaceholder('Ex. : fil dénudé au bornier 12').fill('Feu rouge terni, verre fêlé');
  await page.getByRole('dialog', { name: 'Réserve' }).getByRole('button', { name: 'Créer la réserve' }).click();
  await fiche.getByText('3/4').waitFor();
  // A save refused meanwhile (the project's access being refreshed) asks before leaving without the entry: the walk
  // stays, and presses again until the save goes through.
  const unsaved = page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
  const saveAndBack = async () => {
    if (await unsaved.isVisible()) await unsaved.getByRole('button', { name: 'Annuler' }).click();
    await fiche.getByRole('button', { name: 'Enregistrer et revenir' }).click({ timeout: 2000 }).catch(() => undefined);
  };
  await actUntil(saveAndBack, mission.getByText('Signal lumineux de manœuvre · 3/4 points', { exact: false }), { every: 2000 });
  const [, again] = await call(page, 'mission_list', { projectId });
  assert.deepEqual(again.saisies[0].saisie.reserves.map(({ number, blocking }) => [number, blocking ?? null]), [[9001, null]], 'the first reserve went with its point');
  await mission.getByRole('button', { name: 'Retour à mon travail' }).click();
  await main().getByText('2 missions en cours').waitFor();
});

test('on a tablet at least 800 px wide, field mode shows the list beside the mission, then the mission beside the fiche', async () => {
  const tablet = { width: 1024, height: 768 };
  await page.setViewportSize(tablet);
  await main().getByText('Choisissez une mission à gauche.').waitFor();
  await main().getByRole('article', { name: 'Mission n° 1' }).click();
  const mission = main().getByRole('region', { name: 'Mission n° 1' });
  await mission.getByRole('button', { name: /Sans identification/ }).waitFor();
  assert.equal(await main().getByRole('article').count(), 2, 'the list stays beside the mission');
  await mission.getByRole('button', { name: /Sans identification/ }).click();
  await main().getByRole('region', { name: 'Fiche Sans identification' }).getByText('1/2').waitFor();
  assert.equal(await main().getByRole('article').count(), 0, 'the mission takes the list’s place');
  await shoot(page, 'missions-field-tablet', tablet);
  await main().getByRole('button', { name: 'Revenir' }).or(main().getByRole('button', { name: 'Enregistrer et revenir' })).click();
  await mission.getByRole('button', { name: 'Retour à mon travail' }).click();
  await main().getByText('Choisissez une mission à gauche.').waitFor();
  await page.setViewportSize(phone);
});

test('on the desktop, without the parameter, the notebook page lists its missions in the "Missions" tab', async () => {
  const desktop = await browser.newPage();
  watchConsole(desktop, consoleErrors);
  await desktop.setViewportSize(viewport);
  await openBound(desktop, new URL(address).origin);
  assert.equal(await desktop.getByRole('navigation', { name: 'Navigation terrain' }).count(), 0, 'no field navigation on the desktop');
  await (await quickNavigation(desktop)).fill('cahiers');
  await desktop.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Cahiers VT / Contrôles' }).click();
  const content = desktop.locator('main.content');
  await content.getByRole('button', { name: /Poste 77 Lille-Flandres/ }).click();
  const summary = content.getByRole('region', { name: 'Missions en cours' });
  // The lines take their titles from the notebooks, listed apart from the missions.
  const lines = ['n° 2Anne MARTINPoste 77 — voies 1 et 2 · 2 fiches · Commencer par le carré C 201, consignation à 8 h avec le chef de poste.4/6En cours', 'n° 1Anne MARTINPoste 77 — voies 1 et 2 · 1 fiche1/2Attribuée'];
  const shownLines = async () => (await summary.getByRole('listitem').allTextContents()).map((text) => text.replace(/\s+/g, ' ').trim());
  assert.deepEqual(await eventually(shownLines, (shown) => isDeepStrictEqual(shown, lines)), lines);
  await shoot(desktop, 'missions-project-summary');
  await summary.getByRole('button', { name: /n° 1/ }).click();
  await content.getByRole('button', { name: 'Cahiers du chantier' }).click();
  await content.getByRole('button', { name: 'Ouvrir le cahier Poste 77 — voies 1 et 2' }).click();
  const toc = content.getByRole('navigation', { name: 'Pièces du cahier' });
  await toc.getByRole('button', { name: /Missions/ }).click();
  const tab = content.getByRole('region', { name: 'Missions' });
  await heading(tab, 'Missions').waitFor();
  assert.equal(await tab.getByText('Les missions demandent un poste relié au serveur et une équipe de chantier.').count(), 0, 'the workstation is bound');
  const cards = tab.getByRole('article');
  assert.deepEqual(await cards.evaluateAll((found) => found.map((card) => card.getAttribute('aria-label'))), ['Mission n° 2', 'Mission n° 1']);
  const second = tab.getByRole('article', { name: 'Mission n° 2' });
  await second.getByText('Mission n° 2 · Anne MARTIN').waitFor();
  await second.getByText('2 fiches · 4/6').waitFor();
  await second.getByText('Confiée par Anne MARTIN le', { exact: false }).waitFor();
  await second.getByText('Consigne : Commencer par le carré C 201', { exact: false }).waitFor();
  await second.getByText('Aiguille 12a').waitFor();
  await second.getByText('Signal lumineux de manœuvre · 3/4 points').waitFor();
  assert.equal(await second.getByText('Confiée', { exact: true }).count(), 2);
  await second.getByText('22:00 – 23:30', { exact: false }).waitFor();
  await second.getByText('En cours').waitFor();
  await shoot(desktop, 'missions-notebook-tab');
  await second.getByRole('button', { expanded: true }).click();
  await second.getByRole('button', { expanded: false }).waitFor();
  assert.equal(await second.getByText('Aiguille 12a').count(), 0, 'the card closes on the user’s choice');
  desktopPage = desktop;
});

let desktopPage;
const tabOf = () => desktopPage.locator('main.content').getByRole('region', { name: 'Missions' });

test('the new-mission form shows its steps and the team’s agents, without the one taken off the project', async () => {
  const tab = tabOf();
  await tab.getByRole('button', { name: 'Nouvelle mission' }).click();
  const form = tab.getByRole('region', { name: 'Nouvelle mission' });
  const agents = form.getByRole('radiogroup', { name: 'Agent' });
  const offered = () => agents.locator('label strong').allTextContents();
  assert.deepEqual(await eventually(offered, (names) => names.length === 2), ['Anne Martin', 'Karim Haddad']);
  // The team read, the user is in it: none of his missions is to reassign.
  assert.equal(await tab.getByText('À réattribuer').count(), 0);
  await agents.getByText('Karim Haddad').click();
  await agents.getByRole('radio', { checked: true }).waitFor();
  // The three fiches are held by the two missions.
  assert.equal(await form.getByText('Déjà confiée à Anne MARTIN').count(), 3);
  assert.equal(await form.getByRole('button', { name: /^Confier/ }).isDisabled(), true, 'every fiche is entrusted already');
  await shoot(desktopPage, 'missions-new-form');
  await form.getByRole('button', { name: 'Fermer' }).click();
});

test('the agent fills a fiche in the entry form: the entry is saved apart, then transmitted with a reason', async () => {
  const tab = tabOf();
  const second = tab.getByRole('article', { name: 'Mission n° 2' });
  await second.getByRole('button', { expanded: false }).click();
  await second.getByRole('listitem').filter({ hasText: 'Aiguille 12a' }).getByRole('button', { name: 'Remplir' }).click();
  const entry = desktopPage.getByRole('region', { name: 'Saisie Aiguille 12a' });
  await entry.getByText('Votre saisie est enregistrée à part : elle entrera dans le cahier quand le responsable validera la fiche.').waitFor();
  await entry.getByText('Consigne : Commencer par le carré C 201', { exact: false }).waitFor();
  const line = entry.getByRole('row').filter({ hasText: 'Graissage' });
  await line.getByRole('button', { name: 'C', exact: true }).click();
  await entry.getByText('Enregistré sur ce poste').waitFor();
  await shoot(desktopPage, 'missions-entry-form');
  const [listed, listing] = await call(desktopPage, 'mission_list', { projectId });
  assert.equal(listed, true, JSON.stringify(listing));
  const saved = listing.saisies.map(({ saisie }) => [saisie.fiche.id, Object.values(saisie.fiche.records).map((record) => record.value)]);
  assert.deepEqual(saved.sort(), [['f-aig', ['C', 'C']], ['f-carre', ['C', 'C', 'R9001']]], 'the entry holds the fiche with the new pointing');
  await entry.getByRole('button', { name: 'Missions' }).click();

  await second.getByText('Aiguillage électrique · 2/2 points').waitFor();
  await second.getByRole('button', { name: 'Terminer et transmettre' }).click();
  const dialog = desktopPage.getByRole('dialog', { name: 'Terminer et transmettre' });
  await dialog.getByText('Complète').waitFor();
  await dialog.getByText('1 point(s) non rempli(s)').waitFor();
  const transmit = dialog.getByRole('button', { name: 'Transmettre' });
  assert.equal(await transmit.isDisabled(), true, 'an incomplete target asks why');
  await dialog.getByPlaceholder('Ex. : armoire consignée, accès impossible').fill('Armoire du carré consignée');
  await shoot(desktopPage, 'missions-transmit');
  await transmit.click();
  await second.getByText('Transmise · envoi en attente').waitFor();
  await second.getByText('Motif de l’agent : Armoire du carré consignée').waitFor();
  assert.equal(await second.getByRole('button', { name: 'Valider ou renvoyer' }).count(), 0, 'no review while the transmission is unsent');
  assert.equal(await second.getByRole('button', { name: 'Remplir' }).count(), 0, 'a transmitted mission is not filled any more');
  await second.getByRole('listitem').filter({ hasText: 'Aiguille 12a' }).getByRole('button', { name: 'Voir la saisie' }).click();
  await entry.getByText('Saisie de Anne MARTIN — lecture seule.').waitFor();
  assert.equal(await entry.getByRole('row').filter({ hasText: 'Graissage' }).getByRole('button', { name: 'C', exact: true }).isDisabled(), true, 'read-only once transmitted');
  await entry.getByRole('button', { name: 'Missions' }).click();
});

test('the manager schedules, withdraws and cancels through the dialogs, then entrusts a fiche from its view', async () => {
  const tab = tabOf();
  const first = tab.getByRole('article', { name: 'Mission n° 1' });
  await first.getByTitle('Ajouter cette mission au planning').click();
  const schedule = desktopPage.getByRole('dialog', { name: 'Planifier · mission n° 1' });
  await schedule.getByText('Choisissez un jour.').waitFor();
  const day = schedule.getByRole('textbox', { name: 'Jour de la mission' });
  await day.fill(tomorrow());
  await day.press('Enter');
  await schedule.getByText(' Journée entière').click();
  await shoot(desktopPage, 'missions-schedule');
  await schedule.getByRole('button', { name: 'Ajouter au planning' }).click();
  await first.getByTitle('Modifier le créneau au planning').waitFor();
  await first.getByText('· journée', { exact: false }).waitFor();

  await first.getByRole('button', { name: 'Retirer' }).click();
  const withdraw = desktopPage.getByRole('dialog', { name: 'Retirer « Sans identification » à Anne MARTIN ?' });
  await withdraw.getByText('Aucune saisie reçue de Anne MARTIN pour cette fiche.', { exact: false }).waitFor();
  await withdraw.getByPlaceholder('Ex. : agent absent, fiche reprise par le responsable').fill('Fiche reprise par le responsable');
  await shoot(desktopPage, 'missions-withdraw');
  await withdraw.getByRole('button', { name: 'Retirer la fiche' }).click();
  // Its only target withdrawn, the mission is over: its card closes.
  await first.getByText('Validée').waitFor();
  await first.getByRole('button', { expanded: false }).click();
  await first.getByText('Retirée par Anne Martin — Fiche reprise par le responsable').waitFor();
  await first.getByText('Retirée', { exact: true }).waitFor();

  const second = tab.getByRole('article', { name: 'Mission n° 2' });
  await second.getByRole('button', { name: 'Annuler la mission' }).click();
  const cancel = desktopPage.getByRole('dialog', { name: 'Annuler la mission n° 2 ?' });
  await cancel.getByRole('button', { name: 'Annuler la mission' }).click();
  await second.getByText('Annulée').waitFor();
  // The mission is saved cancelled first, then its slot taken out of the planning.
  const plannedSlot = async () => (await call(desktopPage, 'planning_list', { projectId }))[1].items.find((item) => item.event.title === 'Mission n° 2');
  const planned = await eventually(plannedSlot, (item) => item?.event.cancelled === true);
  assert.equal(planned.event.cancelled, true, 'the cancelled mission left the planning');
  assert.equal(planned.event.cancelReason, 'Mission annulée');
  await shoot(desktopPage, 'missions-after-dialogs');

  // The fiche view's action opens the Missions tab on a new mission.
  const content = desktopPage.locator('main.content');
  const toc = content.getByRole('navigation', { name: 'Pièces du cahier' });
  await toc.getByRole('button', { name: /Fiches de/ }).click();
  const fiche = content.locator('article.cvf-fiche');
  await fiche.getByRole('button', { name: 'Confier à un agent' }).waitFor();
  await shoot(desktopPage, 'missions-fiche-entrust');
  await fiche.getByRole('button', { name: 'Confier à un agent' }).click();
  const form = tabOf().getByRole('region', { name: 'Nouvelle mission' });
  await form.getByText('Choisissez un agent.').waitFor();
  await form.getByRole('button', { name: 'Fermer' }).click();
  await desktopPage.close();
  assert.deepEqual(consoleErrors, []);
});

test('on the phone, the agent surveys the material of a survey fiche: a card typed in the editor, saved, then deleted', async () => {
  const now = new Date().toISOString();
  const [savedOk, saved] = await call(page, 'mission_save', {
    projectId, id: null,
    mission: { number: 1, assignee: me, assigneeName: 'Anne MARTIN', targets: [{ cahierId: notebookId, fiche: 'f-releve' }], state: 'attribuee', createdBy: me, createdByName: 'Anne MARTIN', createdAt: now, updatedAt: now },
  });
  assert.equal(savedOk, true, JSON.stringify(saved));
  await main().getByRole('button', { name: 'Actualiser' }).click();
  await main().getByRole('article', { name: `Mission n° ${saved.mission.number}` }).click();
  await main().getByRole('region', { name: `Mission n° ${saved.mission.number}` }).getByRole('button', { name: /Relais du poste 77/ }).click();
  const fiche = main().getByRole('region', { name: 'Fiche Relais du poste 77' });
  await fiche.getByRole('heading', { name: 'Matériels nouveaux · 0' }).waitFor();
  await fiche.getByText('Relevé vide').waitFor();
  await fiche.getByRole('button', { name: 'Scanner', exact: true }).waitFor();
  await nothingCut(page);
  await shoot(page, 'missions-field-survey-empty', phone);

  await fiche.getByRole('button', { name: 'Ajouter à la main' }).click();
  const sheet = page.getByRole('dialog', { name: 'Matériel 1 sur 1' });
  await sheet.getByRole('textbox', { name: 'Désignation / type' }).fill('NS1 - 12.5');
  await sheet.getByRole('textbox', { name: /^Symbole/ }).fill('12345678');
  await sheet.getByRole('textbox', { name: /^Fonction/ }).fill('Relais CV 12');
  await sheet.getByRole('textbox', { name: 'Fabrication' }).fill('30/04/2024');
  await sheet.getByRole('textbox', { name: 'Fabrication' }).press('Tab');
  await sheet.getByRole('textbox', { name: /^Repère/ }).fill('Bâti 3');
  await shoot(page, 'missions-field-survey-editor', phone);
  await sheet.getByRole('button', { name: 'Terminé' }).click();
  await fiche.getByText('NS1 - 12.5 · 12345678 · Bâti 3').waitFor();
  await fiche.getByText('Enregistré', { exact: true }).waitFor();
  await nothingCut(page);
  await shoot(page, 'missions-field-survey', phone);
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('terrain.designations'))), { 12345678: 'NS1 - 12.5' }, 'the typed designation is remembered');
  const surveyed = async () => {
    const [, listing] = await call(page, 'mission_list', { projectId });
    return listing.saisies.map(({ saisie }) => saisie).find((entry) => entry.fiche.id === 'f-releve').fiche.material.map((row) => [row.function, row.designation, row.symbol, row.manufactured, row.repere]);
  };
  assert.deepEqual(await surveyed(), [['Relais CV 12', 'NS1 - 12.5', '12345678', '2024-04-30', 'Bâti 3']]);

  await fiche.getByRole('button', { name: /Relais CV 12/ }).click();
  await sheet.getByRole('button', { name: 'Supprimer' }).click();
  const question = page.getByRole('alertdialog', { name: 'Supprimer ce matériel du relevé ?' });
  await question.getByText('Relais CV 12 sera retiré du relevé.').waitFor();
  await shoot(page, 'missions-field-survey-delete', phone);
  await question.getByRole('button', { name: 'Supprimer' }).click();
  await fiche.getByText('Relevé vide').waitFor();
  await fiche.getByText('Enregistré', { exact: true }).waitFor();
  assert.deepEqual(await surveyed(), []);
  await fiche.getByRole('button', { name: 'Enregistrer et revenir' }).click();
  assert.deepEqual(consoleErrors, []);
});

function tomorrow() {
  const day = new Date(Date.now() + 86400000);
  return `${String(day.getDate()).padStart(2, '0')}/${String(day.getMonth() + 1).padStart(2, '0')}/${day.getFullYear()}`;
}
