// End-to-end run of the project team screen against the real native side on a
// bound workstation:
//   node e2e/team.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode against the loopback doubles of the
// identity provider and the central service (PYTHON runs them), signs in
// through the program's own central sign-in, then in headless Chromium at
// 1280×820: generates a project on "Chantiers", whose "Équipe VT" waits for
// its synchronisation and then shows the proposal form opened at once; the
// members the service gives, then one added, one deactivated and one taken
// off there; a technician found by search and one invited by e-mail proposed,
// a duplicate invitation refused in French, a pending request withdrawn and a
// handled one refused; the team seen as a VT agent, kept offline while the
// service is out of reach, refused by a service without team management; the
// team embedded as "Agents VT" in the edit form; and the briefing's
// participants and the planning's agents taken from the team, the member
// taken off left out.
// Screenshots go to test-output/team-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { openBound, scratch, startBoundScreens, stopScreens } from './host.mjs';
import { call, heading, navigate, nothingCut, screenshots, shoot, untilProjectGranted, viewport } from './ui.mjs';
import { isDeepStrictEqual } from 'node:util';
import { actUntil, eventually, expectEventually, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/team.mjs PROGRAM [PYTHON]');

const projectName = 'Poste 21 Creil';
let screens, page, doubles, projectId;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  screens = await startBoundScreens(program, scratch('corvantile-e2e-team-data-'), { python, viewport, errors: consoleErrors });
  ({ page, doubles } = screens);
});

after(() => stopScreens(screens));

const main = () => page.locator('main.content');
const panel = (name = 'Équipe VT') => main().getByRole('region', { name });
const form = () => panel().locator('.project-team-add');
/** The window regains the focus: the panel asks the native side for the team again. */
const refocus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));
// A refresh started supersedes the one still on its way: they are asked two seconds apart.
const REFRESH_EVERY = 2000;
/** Refreshes the team until `effect` shows. */
const refreshUntil = (effect) => actUntil(refocus, effect, { every: REFRESH_EVERY });
/** Refreshes the team until `read()` deep-equals `expected`, then asserts it does. */
async function refreshedUntil(read, expected, message) {
  const until = Date.now() + waits.step;
  let value;
  do {
    await refocus();
    value = await eventually(read, (shown) => isDeepStrictEqual(shown, expected), { timeout: REFRESH_EVERY });
  } while (!isDeepStrictEqual(value, expected) && Date.now() < until);
  assert.deepEqual(value, expected, message);
}
/** Each member shown: name (with "Compte désactivé"), role label and state. */
const members = (region = panel()) =>
  region.locator('.project-team-members > li:not(.project-team-empty)').evaluateAll((rows) =>
    rows.map((row) => [row.querySelector('.project-team-name').textContent, row.querySelector('.project-team-role').textContent, row.dataset.state]),
  );
const lines = (locator) => locator.evaluateAll((rows) => rows.map((row) => row.textContent.replace(/\s+/g, ' ').trim()));
const pendingLines = () => lines(panel().locator('.project-team-requests li'));
const historyLines = () => lines(panel().locator('.project-team-history li'));

const member = (id, name, role, state = 'active') => ({ id, name, role, state });
const setTeam = (team) => doubles.control({ op: 'set', teams: { [projectId]: { pendingSync: false, ...team } } });
/** The bodies the central service received on `path`, oldest first. */
async function posted(path) {
  const { requests } = await doubles.control({ op: 'requests' });
  return requests.filter((request) => request.path === path).map((request) => JSON.parse(request.body));
}

test('a project just generated opens its team with the proposal form, once the service has the project', async () => {
  await navigate(page, 'Chantiers');
  await main().getByRole('button', { name: /Créer (mon premier|un) chantier/ }).first().click();
  await main().getByLabel('Nom du projet *').fill(projectName);
  await main().getByLabel('Numéro / référence du projet *').fill('CH-2026-21');
  await main().getByText(/Une fois le chantier généré, vous proposerez vos agents VT/).waitFor();
  await main().getByRole('button', { name: 'Générer le chantier' }).click();
  await heading(main(), projectName).waitFor();
  const [, projects] = await call(page, 'list_projects');
  projectId = projects.find((project) => project.name === projectName).id;
  await untilProjectGranted(page, projectId);
  // Until a refresh finds the project accepted by the service, the note stands for the form; then the form shows.
  await refreshUntil(form());
  await form().getByRole('heading', { name: 'Proposer un agent VT' }).waitFor();
  assert.equal(await panel().getByText('Chantier en cours d’envoi à la plateforme', { exact: false }).count(), 0);
  await panel().getByText('Vous êtes responsable VT sur ce chantier.', { exact: true }).waitFor();
  await panel().getByText('Aucun membre synchronisé pour l’instant.').waitFor();
  await nothingCut(page);
  await shoot(page, 'team-generated');
  await form().getByRole('button', { name: 'Fermer' }).click();
  await panel().getByRole('button', { name: 'Ajouter un agent VT' }).waitFor();
  const asked = await posted('/v1/projects/team');
  assert.ok(asked.length > 0, 'the team was asked of the service');
  assert.deepEqual(Object.keys(asked.at(-1)).sort(), ['organizationId', 'projectId']);
  assert.equal(asked.at(-1).projectId, projectId);
});

test('the members the service gives are listed; one added, one deactivated and one taken off there show at the next refresh', async () => {
  await setTeam({ role: 'responsable', members: [member('acc-anne', 'Anne Martin', 'responsable'), member('acc-karim', 'Karim Haddad', 'agent')] });
  await refreshUntil(panel().getByText('Karim Haddad'));
  await expectEventually(members, [
    ['Anne Martin', 'Responsable VT', 'active'],
    ['Karim Haddad', 'Agent VT', 'active'],
  ]);
  assert.equal(await panel().getByText('Aucun membre synchronisé pour l’instant.').count(), 0);
  await shoot(page, 'team-members');

  await setTeam({
    role: 'responsable',
    members: [member('acc-anne', 'Anne Martin', 'responsable'), member('acc-karim', 'Karim Haddad', 'agent', 'disabled'), member('acc-sofia', 'Sofia Benali', 'agent'), member('acc-admin', 'Paul Roche', 'admin')],
  });
  await refreshUntil(panel().getByText('Sofia Benali'));
  await expectEventually(members, [
    ['Anne Martin', 'Responsable VT', 'active'],
    ['Karim HaddadCompte désactivé', 'Agent VT', 'disabled'],
    ['Sofia Benali', 'Agent VT', 'active'],
    ['Paul Roche', 'Administrateur', 'active'],
  ]);
  await shoot(page, 'team-members-changed');

  await setTeam({ role: 'responsable', members: [member('acc-anne', 'Anne Martin', 'responsable'), member('acc-sofia', 'Sofia Benali', 'agent'), member('acc-admin', 'Paul Roche', 'admin')] });
  await refreshedUntil(members, [
    ['Anne Martin', 'Responsable VT', 'active'],
    ['Sofia Benali', 'Agent VT', 'active'],
    ['Paul Roche', 'Administrateur', 'active'],
  ]);
});

test('a VT manager proposes a technician found by search and one invited by e-mail; a duplicate is refused in French', async () => {
  await doubles.control({ op: 'set', team_candidates: [{ id: 'acc-ines', name: 'Inès Moreau' }, { id: 'acc-luc', name: 'Luc Morel' }] });
  await panel().getByRole('button', { name: 'Ajouter un agent VT' }).click();
  const search = form().getByRole('textbox', { name: 'Rechercher un technicien' });
  await search.fill('  mor ');
  const results = form().locator('.project-team-results');
  await results.getByText('Luc Morel').waitFor();
  await expectEventually(() => lines(results.locator('li')), ['IMInès MoreauProposer', 'LMLuc MorelProposer']);
  await form().getByRole('textbox', { name: 'Message pour l’administrateur (facultatif)' }).fill('  Agent VT poste 21, à partir du 03/11 ');
  await shoot(page, 'team-search');
  await results.getByRole('listitem').filter({ hasText: 'Inès Moreau' }).getByRole('button', { name: 'Proposer' }).click();
  await panel().getByRole('heading', { name: 'Demandes en attente' }).waitFor();
  assert.equal(await form().count(), 0, 'the form closes on a proposal sent');
  await expectEventually(pendingLines, ['IMInès Moreau En attente de l’administrateur']);
  const [searched] = (await posted('/v1/projects/team/candidates')).slice(-1);
  assert.equal(searched.query, 'mor', 'the search is sent trimmed');
  const [proposed] = (await posted('/v1/projects/team/request')).slice(-1);
  assert.deepEqual(
    { accountId: proposed.accountId, email: proposed.email, displayName: proposed.displayName, note: proposed.note },
    { accountId: 'acc-ines', email: null, displayName: '', note: 'Agent VT poste 21, à partir du 03/11' },
  );

  // Searched again, the technician proposed is marked as waiting.
  await panel().getByRole('button', { name: 'Ajouter un agent VT' }).click();
  await form().getByRole('textbox', { name: 'Rechercher un technicien' }).fill('Inès');
  await form().locator('.project-team-results').getByText('Demande en attente').waitFor();

  await form().getByRole('tab', { name: 'Pas encore de compte' }).click();
  const send = form().getByRole('button', { name: 'Envoyer la demande' });
  await form().getByLabel('Nom et prénom').fill(' Théo Vasseur ');
  await form().getByLabel('Adresse e-mail').fill('theo.vasseur');
  assert.equal(await send.isDisabled(), true, 'an address without an at sign is not sent');
  await form().getByLabel('Adresse e-mail').fill(' theo.vasseur@voies-nord.fr ');
  await shoot(page, 'team-invite');
  await form().getByLabel('Adresse e-mail').press('Enter');
  await expectEventually(pendingLines, ['IMInès Moreau En attente de l’administrateur', 'Théo Vasseur En attente de l’administrateur · invitation par e-mail']);
  const [invited] = (await posted('/v1/projects/team/request')).slice(-1);
  assert.deepEqual({ accountId: invited.accountId, email: invited.email, displayName: invited.displayName }, { accountId: null, email: 'theo.vasseur@voies-nord.fr', displayName: 'Théo Vasseur' });

  // The same address again: the service refuses the duplicate, the form stays with its fields.
  await panel().getByRole('button', { name: 'Ajouter un agent VT' }).click();
  await form().getByRole('tab', { name: 'Pas encore de compte' }).click();
  await form().getByLabel('Adresse e-mail').fill('theo.vasseur@voies-nord.fr');
  await form().getByRole('button', { name: 'Envoyer la demande' }).click();
  await form().getByRole('alert').getByText('Une demande est déjà en attente pour cette personne.').waitFor();
  assert.equal(await form().getByLabel('Adresse e-mail').inputValue(), 'theo.vasseur@voies-nord.fr');
  await nothingCut(page);
  await shoot(page, 'team-duplicate');
  await form().getByRole('button', { name: 'Fermer' }).click();
  await expectEventually(pendingLines, ['IMInès Moreau En attente de l’administrateur', 'Théo Vasseur En attente de l’administrateur · invitation par e-mail']);
});

test('a pending request is withdrawn into the history; one the administrator handled meanwhile is refused', async () => {
  await panel().getByRole('button', { name: 'Annuler la demande pour Inès Moreau' }).click();
  await expectEventually(pendingLines, ['Théo Vasseur En attente de l’administrateur · invitation par e-mail']);
  await expectEventually(historyLines, ['Inès Moreau · Annulée']);
  assert.equal((await posted('/v1/projects/team/cancel')).length, 1);

  await doubles.control({ op: 'rule', path: '/v1/projects/team/cancel', method: 'POST', times: 1, status: 409, body: '{}' });
  await panel().getByRole('button', { name: 'Annuler la demande pour Théo Vasseur' }).click();
  await panel().getByRole('alert').getByText('Cette demande a déjà été traitée. Actualisez l’équipe.').waitFor();
  await expectEventually(members, [
    ['Anne Martin', 'Responsable VT', 'active'],
    ['Sofia Benali', 'Agent VT', 'active'],
    ['Paul Roche', 'Administrateur', 'active'],
  ], 'the team stays shown');
  await shoot(page, 'team-requests');
  // The next refresh clears the refusal.
  await refreshUntil(panel().getByRole('heading', { name: 'Demandes en attente' }));
  await expectEventually(() => panel().getByRole('alert').count(), 0);
});

test('a VT agent sees the members and how agents are added, nothing of the requests', async () => {
  await setTeam({ role: 'agent', members: [member('acc-anne', 'Anne Martin', 'responsable'), member('acc-sofia', 'Sofia Benali', 'agent')] });
  await refreshUntil(panel().getByText('Vous êtes agent VT sur ce chantier.', { exact: true }));
  await panel().getByText('Les ajouts d’agents sont proposés par le responsable VT puis validés par l’administrateur.').waitFor();
  await expectEventually(members, [
    ['Anne Martin', 'Responsable VT', 'active'],
    ['Sofia Benali', 'Agent VT', 'active'],
  ]);
  for (const absent of [panel().getByRole('button', { name: 'Ajouter un agent VT' }), panel().getByText('Demandes en attente'), panel().locator('.project-team-history')])
    assert.equal(await absent.count(), 0);
  await shoot(page, 'team-agent');
});

test('out of reach, the service leaves the last team shown offline; one without team management is refused in French', async () => {
  await setTeam({ role: 'responsable', members: [member('acc-anne', 'Anne Martin', 'responsable'), member('acc-sofia', 'Sofia Benali', 'agent')] });
  await refreshUntil(panel().getByRole('button', { name: 'Ajouter un agent VT' }));
  await panel().getByRole('heading', { name: 'Demandes en attente' }).waitFor();

  await doubles.control({ op: 'rule', path: '/v1/projects/team', method: 'POST', times: 1000, status: 500, body: '{}' });
  await refreshedUntil(() => panel().getByRole('button', { name: 'Ajouter un agent VT' }).count(), 0, 'no proposal while offline');
  await expectEventually(members, [
    ['Anne Martin', 'Responsable VT', 'active'],
    ['Sofia Benali', 'Agent VT', 'active'],
  ], 'the cached team');
  assert.equal(await panel().getByText('Demandes en attente').count(), 0, 'the offline team has no request');
  assert.equal(await panel().getByRole('alert').count(), 0);
  await shoot(page, 'team-offline');

  await doubles.control({ op: 'clear' });
  await doubles.control({ op: 'rule', path: '/v1/projects/team', method: 'POST', times: 1000, status: 404, body: '{}' });
  const refused = panel().getByRole('alert').getByText('La plateforme n’est pas encore à jour pour la gestion d’équipe. Réessayez après sa mise à jour.');
  await refreshUntil(refused);
  await expectEventually(() => panel().locator('.project-team-members').count(), 0, 'no team is shown with the refusal');
  await shoot(page, 'team-refused');

  await doubles.control({ op: 'clear' });
  await refreshUntil(panel().getByRole('button', { name: 'Ajouter un agent VT' }));
  await expectEventually(() => panel().getByRole('alert').count(), 0);
});

test('the edit form shows the team as "Agents VT"', async () => {
  await main().getByRole('button', { name: 'Modifier le chantier' }).click();
  const embedded = panel('Agents VT');
  await embedded.getByText('Sofia Benali').waitFor();
  await expectEventually(() => members(embedded), [
    ['Anne Martin', 'Responsable VT', 'active'],
    ['Sofia Benali', 'Agent VT', 'active'],
  ]);
  await embedded.scrollIntoViewIfNeeded();
  await nothingCut(page);
  await shoot(page, 'team-edit-form');
  await main().getByRole('button', { name: 'Annuler', exact: true }).click();
  await heading(main(), projectName).waitFor();
});

test('a new briefing takes its participants from the team, without the member taken off', async () => {
  await setTeam({
    role: 'responsable',
    members: [member('acc-anne', 'Anne Martin', 'responsable'), member('acc-sofia', 'Sofia Benali', 'agent'), member('acc-marc', 'Marc Petit', 'agent', 'removed')],
  });
  await refreshUntil(panel().getByText('Marc Petit'));
  await main().getByRole('button', { name: /^Sécurité/ }).click();
  await heading(page, 'Sécurité').waitFor();
  await main().locator('.safety-kind').filter({ hasText: 'Briefing sécurité' }).getByRole('button', { name: 'Nouveau' }).click();
  await heading(page, /^Briefing sécurité du \d\d\/\d\d\/\d{4}/).waitFor();
  const names = () => main().locator('.safety-rows li').getByLabel('Nom', { exact: true }).evaluateAll((fields) => fields.map((field) => field.value));
  await expectEventually(names, ['Anne Martin', 'Sofia Benali']);
  await main().locator('.safety-rows').scrollIntoViewIfNeeded();
  await shoot(page, 'team-briefing');
});

test('the planning offers the team as its agents, without the member taken off', async () => {
  const [listed, listing] = await call(page, 'planning_list', { projectId });
  assert.equal(listed, true, JSON.stringify(listing));
  await setTeam({
    role: 'responsable',
    members: [member(listing.me, 'Anne Martin', 'responsable'), member('acc-sofia', 'Sofia Benali', 'agent'), member('acc-marc', 'Marc Petit', 'agent', 'removed')],
  });
  await openBound(page, screens.origin);
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: projectName }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: /^Planning : \d+ événement/ }).click();
  await heading(main(), 'Planning').waitFor();
  const filter = main().getByRole('combobox', { name: 'Agent' });
  await expectEventually(() => filter.locator('option').allTextContents(), ['Toute l’équipe', 'Mon planning', 'Sofia Benali']);
  await main().getByRole('button', { name: 'Nouvel événement' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvel événement' });
  await expectEventually(() => lines(dialog.locator('.planning-member')), ['AMAnne MartinResponsable', 'SBSofia BenaliAgent VT']);
  await dialog.getByLabel('Intitulé *').fill('Visite du poste 21');
  await dialog.locator('.planning-member').filter({ hasText: 'Sofia Benali' }).click();
  await dialog.locator('.planning-team').scrollIntoViewIfNeeded();
  await shoot(page, 'team-planning');
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await dialog.waitFor({ state: 'detached' });
  const assigned = async () => {
    const [, planned] = await call(page, 'planning_list', { projectId });
    return planned.items.filter((item) => item.event.title === 'Visite du poste 21').map((item) => item.event.assignees);
  };
  await expectEventually(assigned, [[{ account: 'acc-sofia', name: 'Sofia Benali' }]], 'the event is saved for the agent chosen');
  assert.deepEqual(consoleErrors, []);
});
