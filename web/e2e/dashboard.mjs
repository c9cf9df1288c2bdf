// End-to-end run of the dashboard against the real native side on a bound
// workstation:
//   node e2e/dashboard.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode against the loopback doubles, saves
// through the commands a project with two planning events this week, a
// mission waiting for the user, two open anomaly sheets and a notebook half
// pointed, and another project with an expired habilitation and a tool soon
// due, and walks from the dashboard: the deadlines card and the project
// card's expired line, an event's directions (the bound host's opener stands
// for the browser), each card's action lands on its screen with its focus
// (the planning on the event's week, the notebook, the anomaly sheets, the
// project's notebooks with their way back), then the
// deletion dialog saves the notebook's PDF (the scripted save dialog answers
// its path; qpdf --check and pdftotext read it); the deletion of that
// synchronised project waits for the synchronisation run and leaves it intact,
// and on a local workstation the same dialog saves the PDF, then deletes.
// Screenshots of every step go to test-output/dashboard-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { openBound, scratch, startBoundScreens, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, managementSheet, navigate, notebookRecord, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/dashboard.mjs PROGRAM [PYTHON]');

let screens, address, page, files, opened, pdfPath, projectId, notebookId, me;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-dashboard-files-');
  pdfPath = join(files, 'cahier VT-DB-077.pdf');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, `${JSON.stringify(pdfPath)}\n`);
  screens = await startBoundScreens(program, scratch('corvantile-e2e-dashboard-data-'), { python, viewport, errors: consoleErrors, env: { CORVANTILE_DIALOG_SCRIPT: dialogScript } });
  ({ address, page, opened } = screens);
});

after(() => stopScreens(screens));

const main = () => page.locator('main.content');
const pad = (n) => String(n).padStart(2, '0');
const day = (offset) => {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};

async function answer(command, args) {
  const [ok, result] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(result)}`);
  return result;
}

/** Back to the dashboard through the sidebar, until its header shows. */
async function toDashboard() {
  await navigate(page, 'Tableau de bord');
  await main().getByText(/^(Bonjour|Bonsoir)/).first().waitFor();
}

const anomaly = (number, subject, blocking) => ({
  number, status: 'a_envoyer', origin: 'VT', orderNumber: '', poste: 'Poste 77', centre: '', installation: '', installationName: '', referenceDocs: '',
  indice: '', subject, description: '', proposals: '', blocking, reprise: false, photos: [], createdBy: '', createdAt: '', cancelReason: '',
});
const event = (title, start, end) => ({
  kind: 'intervention', title, start, end, allDay: false, baseId: null, posteId: null, location: 'Poste 77 · Lille', assignees: [{ account: me, name: 'Anne MARTIN' }],
  cahierId: null, faIds: [], notes: '', equipment: '', authorization: '', contact: '', cancelled: false, cancelReason: '', deleted: false, createdBy: '', createdAt: '', updatedBy: '', updatedAt: '',
});

test('the dashboard draws the week, the mission waiting, the open sheets and the notebook’s pointing', async () => {
  await openBound(page, `${new URL(address).origin}/`);
  await main().getByText(/^(Bonjour|Bonsoir)/).first().waitFor();
  projectId = await answer('save_project', { input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-77', companyId: null, status: 'active', details: {} } });
  const operations = ['Serrage des connexions', 'État des câbles', 'Éclairage des feux', 'Plaque d’identification'];
  const fiche = {
    id: 'f-carre', kind: 'unit', template: 12, templateTitle: 'Signal lumineux de manœuvre', identification: 'Carré C 201', genericId: null,
    sections: [{ title: 'Contrôles', operations: operations.map((label, k) => ({ id: `o${k}`, label, value: false, applicable: true, tolerance: '', added: false })) }],
    records: { o0: { value: 'C', name: 'MARTIN', date: day(0), visa: 'AMA' }, o1: { value: 'C', name: 'MARTIN', date: day(0), visa: 'AMA' } },
    installations: [], material: [], materialKind: '', observations: '', controlsCompany: false, controlsMoe: false, plannedDate: '', doneDate: '',
  };
  const created = await answer('cahier_vt_create', { projectId, cahier: { ...notebookRecord('Poste 77 — voies 1 et 2', 'VT-DB-077'), kind: 'vt', template: 'ig', fiches: [fiche] } });
  notebookId = created.id;
  me = (await answer('mission_list', { projectId })).me;
  const now = new Date().toISOString();
  await answer('mission_save', {
    projectId, id: null,
    mission: { number: 1, assignee: me, assigneeName: 'Anne MARTIN', targets: [{ cahierId: notebookId, fiche: 'f-carre' }], state: 'attribuee', createdBy: me, createdByName: 'Anne MARTIN', createdAt: now, updatedAt: now },
  });
  await answer('planning_save', { projectId, id: null, expectedRevision: 0, event: event('Visite du poste', `${day(0)}T23:00`, `${day(0)}T23:45`) });
  await answer('planning_save', { projectId, id: null, expectedRevision: 0, event: event('Essais du carré C 201', `${day(2)}T08:00`, `${day(2)}T12:00`) });
  await answer('fa_save', { projectId, id: null, expectedRevision: 0, fa: anomaly(1, 'Câble mal serré', true) });
  await answer('fa_save', { projectId, id: null, expectedRevision: 0, fa: anomaly(2, 'Plaque illisible', false) });
  // The qualifications and tools of another project, so that their synchronisation leaves this one's revision alone.
  const toolsProject = await answer('save_project', { input: { id: null, revision: null, name: 'Poste 78 Roubaix', number: 'CH-2026-78', companyId: null, status: 'active', details: {} } });
  const person = { accountId: me, name: 'Anne MARTIN' };
  await managementSheet(page, { projectId: toolsProject, section: '105.00', path: join(files, 'habilitations.pdf'), person, extract: { habilitations: [{ libelle: 'H0V', finValidite: day(-10) }] } });
  await managementSheet(page, { projectId: toolsProject, section: '105.01', path: join(files, 'outillage.pdf'), person, extract: { appareils: [{ designation: 'Clé dynamométrique', dateValidite: day(12) }] } });

  // The dashboard reads everything again when it opens.
  await navigate(page, 'Chantiers');
  await heading(main(), 'Chantiers').waitFor();
  await toDashboard();
  await main().getByText('1 événement aujourd’hui · 1 échéance dépassée · 2 FA à envoyer · 1 mission à traiter').waitFor();
  const week = main().getByRole('region', { name: 'À venir' });
  await week.getByText('7 prochains jours · 2 événements').waitFor();
  assert.deepEqual(await week.locator('.dashboard-event strong:not(:first-child)').allTextContents().then((texts) => texts.filter((text) => /Visite|Essais/.test(text))), ['Visite du poste', 'Essais du carré C 201']);
  const card = main().getByRole('article', { name: 'Poste 77 Lille-Flandres' });
  await card.getByText('Avancement VT').waitFor();
  await card.getByText('50 %').waitFor();
  const toolsCard = main().getByRole('article', { name: 'Poste 78 Roubaix' });
  await toolsCard.getByText('Habilitation périmée', { exact: true }).waitFor();
  await toolsCard.getByText('1 habilitation périmée · Anne MARTIN').waitFor();
  const deadlines = main().getByRole('region', { name: 'Échéances' });
  await deadlines.getByText('Habilitations et outillage').waitFor();
  const display = (offset) => day(offset).split('-').reverse().join('/');
  await deadlines.getByText('1 habilitation périmée', { exact: true }).waitFor();
  await deadlines.getByText(`Anne MARTIN · CH-2026-78 · depuis le ${display(-10)}`).waitFor();
  await deadlines.getByText('1 outillage à renouveler', { exact: true }).waitFor();
  await deadlines.getByText(`Anne MARTIN · CH-2026-78 · le ${display(12)}`).waitFor();
  await shoot(toolsCard, 'dashboard-project-card');
  await shoot(deadlines, 'dashboard-deadlines');
  const missions = main().getByRole('region', { name: 'Missions' });
  await missions.getByText('Mission n° 1 · moi').waitFor();
  await missions.getByText('Attribuée').waitFor();
  const sheets = main().getByRole('region', { name: 'Fiches d’anomalie' });
  await sheets.getByText('2 FA en cours').waitFor();
  await sheets.getByText('2 à envoyer').waitFor();
  await sheets.getByText('1 bloquante').waitFor();
  await shoot(page, 'dashboard-cards');

  // An administrator holds the knowledge right: the assistant comes first among the quick access tiles.
  const quick = main().getByRole('region', { name: 'Accès rapides' });
  await quick.getByRole('button', { name: /Reprendre un cahier/ }).waitFor();
  assert.deepEqual(await quick.locator('.quick-tile strong').allTextContents(), ['Z.O.R.V.I.N', 'Cahiers', 'Chantiers', 'Mémos']);
  await shoot(quick, 'dashboard-quick-access');
  await quick.getByRole('button', { name: /Mémos techniques/ }).click();
  await heading(main(), 'Mémos').waitFor();
  await toDashboard();
  await main().getByRole('region', { name: 'Accès rapides' }).getByRole('button', { name: /Poser une question/ }).click();
  await heading(page, 'Z.O.R.V.I.N').waitFor();
  await toDashboard();
});

test('an event’s directions open Google Maps towards its place', async () => {
  const row = main().getByRole('region', { name: 'À venir' }).getByRole('listitem').filter({ hasText: 'Essais du carré C 201' });
  await row.getByRole('button', { name: 'Itinéraire' }).click();
  // The sign-in's links come first in the opener's file.
  const directions = () => readFileSync(opened, 'utf8').split('\n').filter((line) => line.includes('/maps/dir/'));
  const links = await eventually(directions, (found) => found.length > 0);
  assert.equal(links.length, 1);
  assert.match(links[0], /\/maps\/dir\/\?api=1&destination=Poste%2077%20%C2%B7%20Lille$/);
  // The dashboard stays where it was.
  await main().getByRole('region', { name: 'Échéances' }).waitFor();
  await shoot(page, 'dashboard-directions');

  // With no browser to open it, the refusal is shown with the link to open by hand.
  const opener = join(dirname(opened), 'xdg-open');
  const working = readFileSync(opener, 'utf8');
  writeFileSync(opener, '#!/bin/sh\nexit 3\n');
  try {
    await row.getByRole('button', { name: 'Itinéraire' }).click();
    const refusal = page.getByRole('region', { name: 'Notifications' }).getByText('Ouverture de Google Maps impossible. Aucun navigateur n’a pu être ouvert', { exact: false });
    await refusal.waitFor();
    assert.match(await refusal.textContent(), /copiez ce lien dans votre navigateur : \S+\/maps\/dir\/\?api=1&destination=Poste%2077%20%C2%B7%20Lille$/);
    await shoot(page, 'dashboard-directions-refused');
  } finally {
    writeFileSync(opener, working);
  }
});

test('each card opens its screen with its focus, and leads back', async () => {
  // The dashboard draws its cards again after each synchronisation run: a click is repeated until its screen
  // opens, and a repeat that finds the card gone (the screen is opening) is let go.
  const open = (target, screen) => actUntil(() => target.click({ timeout: 2_000 }).catch(() => undefined), screen, { every: 2_000 });
  const week = main().getByRole('region', { name: 'À venir' });
  await open(week.getByText('Essais du carré C 201'), heading(main(), 'Planning'));
  await main().getByText('Essais du carré C 201').first().waitFor();
  await shoot(page, 'dashboard-planning');

  await toDashboard();
  await open(main().getByRole('region', { name: 'Missions' }).getByText('Mission n° 1 · moi'), main().getByText('VT-DB-077', { exact: false }).first());
  await shoot(page, 'dashboard-mission-notebook');

  await toDashboard();
  await open(main().getByRole('region', { name: 'Fiches d’anomalie' }).getByText('Poste 77 Lille-Flandres'), main().getByText('Câble mal serré').first());
  await shoot(page, 'dashboard-anomalies');

  await toDashboard();
  await open(main().getByRole('article', { name: 'Poste 77 Lille-Flandres' }).getByRole('button', { name: 'Cahiers VT' }), main().getByText('CAHIERS VT / CONTRÔLES · CH-2026-77'));
  await shoot(page, 'dashboard-notebooks');
  await main().getByRole('button', { name: 'Retour au chantier' }).click();
  await main().getByRole('button', { name: 'Tous les chantiers' }).waitFor();
  await heading(main(), 'Poste 77 Lille-Flandres').waitFor();
  // The project's team comes from the service after the page.
  await main().getByText('Vous êtes responsable VT sur ce chantier.', { exact: true }).waitFor();
  await shoot(page, 'dashboard-back-to-project');
});

/** The deletion dialog's "Conserver une trace" saves the notebook's PDF at `path`; qpdf and pdftotext read it. */
async function keepPdf(target, path, name) {
  await target.locator('main.content').getByRole('button', { name: 'Supprimer le chantier' }).click();
  const dialog = target.getByRole('dialog', { name: 'Supprimer définitivement ce chantier ?' });
  const keep = dialog.getByRole('region', { name: 'Conserver une trace' });
  await keep.getByText('Cahier VT Poste 77 — voies 1 et 2').waitFor();
  await keep.getByText('VT-DB-077-0').waitFor();
  await shoot(target, `${name}-keep`);
  await keep.getByRole('button', { name: /^PDF/ }).click();
  await eventually(() => existsSync(path));
  await keep.getByRole('button', { name: /^PDF/ }).and(target.locator(':enabled')).waitFor();
  assert.equal(await keep.getByRole('alert').count(), 0, 'the export did not fail');
  execFileSync('qpdf', ['--check', path]);
  assert.match(execFileSync('pdftotext', [path, '-'], { encoding: 'utf8' }), /VT-DB-077/);
  await dialog.getByLabel('Saisissez le numéro du chantier pour confirmer.').fill('CH-2026-77');
  await dialog.getByText('Numéro confirmé').waitFor();
  await dialog.getByRole('button', { name: 'Supprimer définitivement' }).click();
  // The dialog closes, or says why it stays; a wait left running on the other would fail once the page closes.
  await eventually(async () => (await dialog.count()) === 0 || (await dialog.getByRole('alert').count()) > 0);
  return dialog;
}

/** Waits until the service has settled every operation of the project and the header's synchronisation rests: a
 * run that lands while the dialog is open may bring the project's accepted revision, and the deletion then asks,
 * rightly, for the list to be refreshed. */
async function synchronisationAtRest(target) {
  const trigger = target.locator('.business-sync-trigger');
  const atRest = async () => {
    const { operations } = await answer('business_sync_status', {});
    return !operations.some((operation) => operation.projectId === projectId) && (await trigger.getAttribute('aria-busy')) === 'false';
  };
  assert.ok(await eventually(atRest, Boolean, { timeout: waits.long }), 'the synchronisation comes to rest');
}

test('on the bound workstation the dialog keeps the notebook’s PDF; the deletion, which needs the synchronisation run, leaves the project intact', async () => {
  await synchronisationAtRest(page);
  const dialog = await keepPdf(page, pdfPath, 'dashboard-bound-delete');
  // A run that starts after the rest holds the deletion back ("Synchronisation en cours"): the user tries again, as
  // the alert asks, until the service's own answer shows.
  const held = dialog.getByRole('alert').getByText('Synchronisation en cours. Réessayez dans quelques instants.');
  const retry = async () => {
    if ((await held.count()) > 0) await dialog.getByRole('button', { name: 'Supprimer définitivement' }).click();
  };
  await actUntil(retry, dialog.getByRole('alert').getByText('Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.'), { every: 1_000 });
  await shoot(page, 'dashboard-bound-delete-refused');
  assert.ok((await answer('list_projects', {})).some((project) => project.id === projectId), 'the project is intact');
  await dialog.getByRole('button', { name: 'Annuler' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(consoleErrors, []);
});

test('on a local workstation the dialog keeps the notebook’s PDF, then deletes the project', async () => {
  const files = scratch('corvantile-e2e-dashboard-local-files-');
  const localPdf = join(files, 'cahier local.pdf');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, `${JSON.stringify(localPdf)}\n`);
  const errors = [];
  const local = await startScreens(program, scratch('corvantile-e2e-dashboard-local-data-'), { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors });
  try {
    const target = local.page;
    await target.goto(local.address);
    await createFirstAdministrator(target, { firstName: 'Anne', lastName: 'Martin', username: 'amartin', password: 'signal carré fermé 2026' });
    const [savedOk, id] = await call(target, 'save_project', { input: { id: null, revision: null, name: 'Poste 77 Lille-Flandres', number: 'CH-2026-77', companyId: null, status: 'active', details: {} } });
    assert.equal(savedOk, true, JSON.stringify(id));
    const [createdOk, created] = await call(target, 'cahier_vt_create', { projectId: id, cahier: { ...notebookRecord('Poste 77 — voies 1 et 2', 'VT-DB-077'), kind: 'vt', template: 'ig' } });
    assert.equal(createdOk, true, JSON.stringify(created));
    await navigate(target, 'Chantiers');
    await target.locator('main.content').getByRole('article', { name: 'Poste 77 Lille-Flandres' }).getByRole('button', { name: /Ouvrir le dossier/ }).click();
    const dialog = await keepPdf(target, localPdf, 'dashboard-local-delete');
    // The dialog's alert, if any, read without waiting for one: a locator's textContent() waits for its element.
    assert.equal(await dialog.count(), 0, (await dialog.getByRole('alert').allTextContents()).join(' '));
    await navigate(target, 'Tableau de bord');
    await target.locator('main.content').getByText('Aucun chantier en cours').waitFor();
    await shoot(target, 'dashboard-local-after-deletion');
    // A local administrator finds "Sauvegardes" in the side bar, on its placeholder page.
    await navigate(target, 'Sauvegardes');
    await heading(target.locator('main.content'), 'Sauvegardes').waitFor();
    await target.getByText('Fonctionnalité en préparation').waitFor();
    await shoot(target, 'dashboard-local-backups');
    await target.getByRole('button', { name: 'Retour au tableau de bord' }).click();
    await target.locator('main.content').getByText('Aucun chantier en cours').waitFor();
    assert.deepEqual(errors, []);
  } finally {
    await local.browser.close();
    local.host.kill('SIGKILL');
  }
});
