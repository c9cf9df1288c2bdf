// End-to-end run of the page "Glossaire" on a bound workstation:
//   node e2e/glossary.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode against the loopback doubles and
// walks the glossary: the built-in copy while the documentary double is out
// of reach, the shared glossary brought by "Actualiser", the search and its
// filters, an entry opened through the window event from another page, an
// edit saved by an administrator through the double, a save refused for a
// conflict and one refused offline, both told in French, and the copy kept
// in web storage read again by a new start of the front end while the
// double is still out of reach. Screenshots go to test-output/glossary-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { openBound, scratch, startBoundScreens, stopScreens } from './host.mjs';
import { call, heading, navigate, nothingCut, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, expectEventually, expectValue } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/glossary.mjs PROGRAM [PYTHON]');

const entry = (id, term, definition) => ({ id, term, definition });
const shared = {
  schema: 1,
  revision: '12',
  entries: [
    entry('g-008', 'A', 'Annulation'),
    entry('g-009', 'A', 'Autorisé'),
    entry('g-010', 'A', 'Avertissement'),
    entry('g-274', 'SJC', 'Sans joint, court (circuit de voie)\n\n- **joint** électrique\n- *sans* éclisse isolante'),
    entry('g-293', 'Sél', 'Sélection'),
    entry('g-350', 'ZEP', 'Zone élémentaire de protection'),
  ],
};

let screens, page, doubles, origin;
const consoleErrors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  screens = await startBoundScreens(program, scratch('corvantile-e2e-glossary-data-'), { python, viewport, errors: consoleErrors });
  ({ page, doubles } = screens);
  origin = new URL(screens.address).origin;
  // An administrator of the platform who may publish: the one who edits the glossary.
  await doubles.control({ op: 'set', principal: { revision: 5, role: 'PLATFORM_ADMIN', permissions: ['references.publish'] } });
  const [checked] = await call(page, 'cloud_check');
  assert.equal(checked, true);
});

after(() => stopScreens(screens));

const main = () => page.locator('main.content');
const glossaryPage = () => main().locator('.glossary-page');
const search = () => main().getByRole('searchbox', { name: 'Rechercher dans le glossaire' });
const results = () => main().getByRole('region', { name: 'Abréviations & désignations' });
const terms = () => results().locator('tbody th').allInnerTexts();
const detail = (term) => main().getByRole('region', { name: term });
const dialog = () => page.getByRole('dialog');
const definitionField = () => dialog().getByLabel('Définition', { exact: true });
const glossaryRequests = async () => (await doubles.control({ op: 'requests' })).requests.filter((request) => request.path === '/glossary');
/** The window event another screen sends, sent until the shell, listening once its workspace is up, opens the entry. */
const openEntry = (id, term) =>
  actUntil(() => page.evaluate((detail) => window.dispatchEvent(new CustomEvent('corvantile:glossary', { detail })), id), detail(term).getByText('À la loupe'));
/** Every glossary call of the program fails at the transport: the double is out of reach. */
const cutGlossary = () => doubles.control({ op: 'rule', path: '/glossary', times: 1000, cut: true });

test('out of reach of the documentary service, the page shows the built-in copy', async () => {
  await cutGlossary();
  // A new start of the front end without any kept copy: the shell's refresh fails in silence.
  await page.goto(`${origin}/`);
  await page.evaluate(() => window.localStorage.removeItem('corvantile-glossary-v2'));
  await openBound(page, `${origin}/`);
  await actUntil(() => navigate(page, 'Glossaire'), heading(page, 'Le langage du ferroviaire.'));
  await main().getByText('Disponible hors connexion').waitFor();
  await main().getByText('7 entrées à explorer').waitFor();
  await expectEventually(terms, ['(A)', 'A', 'A', 'A', 'ALIZET', 'SJC', 'ZEP'], 'the built-in entries that have a definition, in French order');
  assert.equal(await glossaryPage().getByRole('alert').count(), 0, 'the failed refreshes stay silent');
  await nothingCut(page);
  await shoot(page, 'glossary-builtin');
  await main().getByRole('button', { name: 'Actualiser' }).click();
  await glossaryPage().getByRole('alert').getByText('Glossaire central indisponible. Réessayez avec une connexion.').waitFor();
});

test('"Actualiser" brings the shared glossary; the search and the filters narrow it', async () => {
  await doubles.control({ op: 'clear' });
  await doubles.control({ op: 'set', glossary: shared });
  await main().getByRole('button', { name: 'Actualiser' }).click();
  await glossaryPage().getByRole('status').getByText('Glossaire actualisé.').waitFor();
  await main().getByText('6 entrées à explorer').waitFor();
  await search().fill('sel');
  await expectEventually(terms, ['Sél'], 'an accented term found without its accent');
  await results().getByText('1 entrée sur 6').waitFor();
  await search().fill('');
  await main().getByRole('button', { name: 'Plusieurs sens' }).click();
  await expectEventually(terms, ['A', 'A', 'A'], 'only the term of several meanings');
  await main().getByRole('group', { name: 'Initiale' }).getByRole('button', { name: 'Z', exact: true }).click();
  await main().getByText('Aucune entrée trouvée').waitFor();
  await shoot(page, 'glossary-empty');
  await main().getByRole('button', { name: 'Réinitialiser la recherche' }).click();
  await expectEventually(terms, ['A', 'A', 'A', 'Sél', 'SJC', 'ZEP'], 'every entry again, in French order');
  await results().getByText('1–6 / 6').waitFor();
  await results().getByText('Page 1 sur 1').waitFor();
});

test('the window event opens the page on an entry from another page', async () => {
  await navigate(page, 'Tableau de bord');
  await glossaryPage().waitFor({ state: 'detached' });
  await openEntry('g-274', 'SJC');
  await expectValue(search(), 'SJC', 'the search holds the term of the entry');
  const panel = detail('SJC');
  await panel.getByText('À la loupe').waitFor();
  assert.equal(await panel.locator('strong', { hasText: 'joint' }).count(), 1, 'the bold mark drawn');
  assert.deepEqual(await panel.getByRole('listitem').allInnerTexts(), ['joint électrique', 'sans éclisse isolante']);
  await nothingCut(page);
  await shoot(page, 'glossary-detail');
  // A narrow window: the panel goes under the table and nothing passes the edge.
  const narrow = { width: 760, height: 820 };
  await page.setViewportSize(narrow);
  await nothingCut(page);
  await shoot(page, 'glossary-narrow', narrow);
  await page.setViewportSize(viewport);
});

test('an administrator saves an edited definition through the documentary service', async () => {
  // The editor's rights come with the central status of a new start.
  await openBound(page, `${origin}/`);
  await openEntry('g-350', 'ZEP');
  await detail('ZEP').getByRole('button', { name: 'Modifier' }).click();
  const definition = definitionField();
  await expectValue(definition, 'Zone élémentaire de protection');
  // "élémentaire" made bold from the toolbar.
  await definition.evaluate((field) => field.setSelectionRange(5, 16));
  await dialog().getByRole('button', { name: 'Gras' }).click();
  await expectValue(definition, 'Zone **élémentaire** de protection');
  await dialog().locator('summary', { hasText: 'Aperçu du rendu' }).click();
  await dialog().locator('.glossary-preview strong', { hasText: 'élémentaire' }).waitFor();
  await shoot(page, 'glossary-editor');
  await doubles.control({ op: 'clear' });
  await dialog().getByRole('button', { name: 'Enregistrer' }).click();
  await glossaryPage().getByRole('status').getByText('Définition enregistrée. Le glossaire est à jour.').waitFor();
  await detail('ZEP').locator('strong', { hasText: 'élémentaire' }).waitFor();
  const posted = (await glossaryRequests()).filter((request) => request.method === 'POST');
  assert.equal(posted.length, 1);
  assert.deepEqual(JSON.parse(posted[0].body), {
    action: 'save',
    baseRevision: '12',
    entry: { definition: 'Zone **élémentaire** de protection', id: 'g-350', term: 'ZEP' },
  });
  await shoot(page, 'glossary-saved');
});

test('an administrator adds a term: the glossary is read again first, and its revision is the base of the addition', async () => {
  await doubles.control({ op: 'clear' });
  await glossaryPage().getByRole('button', { name: 'Ajouter un terme' }).click();
  await dialog().getByLabel('Sigle ou terme').fill('BAL');
  await definitionField().fill('Block automatique lumineux\nvoie banalisée\nvoie unique');
  // The two last lines made items of a bulleted list from the toolbar.
  await definitionField().evaluate((field) => field.setSelectionRange(field.value.indexOf('voie'), field.value.length));
  await dialog().getByRole('button', { name: 'Liste à puces' }).click();
  await expectValue(definitionField(), 'Block automatique lumineux\n- voie banalisée\n- voie unique');
  await dialog().getByRole('button', { name: 'Enregistrer' }).click();
  await glossaryPage().getByRole('status').getByText('Définition enregistrée. Le glossaire est à jour.').waitFor();
  assert.deepEqual(await detail('BAL').getByRole('listitem').allInnerTexts(), ['voie banalisée', 'voie unique']);
  await main().getByText('7 entrées à explorer').waitFor();
  const sent = (await glossaryRequests()).map((request) => [request.method, request.body === '' ? null : JSON.parse(request.body)]);
  const posted = sent.findIndex(([method]) => method === 'POST');
  assert.equal(sent.filter(([method]) => method === 'POST').length, 1, 'one addition');
  assert.equal(sent[posted - 1]?.[0], 'GET', 'the glossary read just before the addition');
  const [, addition] = sent[posted];
  assert.equal(addition.baseRevision, '13', 'the revision the read answered');
  assert.equal(addition.action, 'save');
  assert.match(addition.entry.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/u, 'a random UUID');
  await openEntry('g-350', 'ZEP');
});

test('a save on a glossary changed elsewhere, and one without a connection, are refused in French and keep the edit', async () => {
  // Another workstation's edit came first: the service refuses this one.
  await doubles.control({ op: 'rule', path: '/glossary', method: 'POST', times: 1, status: 409, body: '{"error": "conflict"}' });
  await detail('ZEP').getByRole('button', { name: 'Modifier' }).click();
  await definitionField().fill('Zone élémentaire de protection (ZEP)');
  await dialog().getByRole('button', { name: 'Enregistrer' }).click();
  await dialog().getByRole('alert').getByText('Le glossaire a changé. Actualisez puis reprenez votre modification.').waitFor();
  await expectValue(definitionField(), 'Zone élémentaire de protection (ZEP)');
  await shoot(page, 'glossary-conflict');
  await cutGlossary();
  await dialog().getByRole('button', { name: 'Enregistrer' }).click();
  await dialog().getByRole('alert').getByText('Glossaire central indisponible. Réessayez avec une connexion.').waitFor();
  await expectValue(definitionField(), 'Zone élémentaire de protection (ZEP)');
  await dialog().getByRole('button', { name: 'Annuler' }).click();
  await detail('ZEP').locator('strong', { hasText: 'élémentaire' }).waitFor();
});

test('a new start of the front end, still out of reach, shows the copy kept in web storage', async () => {
  await openBound(page, `${origin}/`);
  await actUntil(() => navigate(page, 'Glossaire'), heading(page, 'Le langage du ferroviaire.'));
  await main().getByText('7 entrées à explorer').waitFor();
  await search().fill('zep');
  await results().getByText('Zone élémentaire de protection').waitFor();
  const kept = await eventually(() => page.evaluate(() => JSON.parse(window.localStorage.getItem('corvantile-glossary-v2') ?? 'null')));
  assert.equal(kept.revision, '14', 'the glossary the last save answered');
  assert.equal(kept.entries.find((item) => item.id === 'g-350').definition, 'Zone **élémentaire** de protection');
  await shoot(page, 'glossary-restarted');
  assert.deepEqual(consoleErrors, []);
});
