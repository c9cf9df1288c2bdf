// End-to-end run of the page "Référentiels" and the reference preview against
// the real native side:
//   node e2e/references.mjs PROGRAM
// starts PROGRAM --serve in local mode with a fake xdg-open, creates the
// administrator and, through change_reference and attach_reference_pdf, a
// library of qpdf-made PDFs; then in headless Chromium at 1280×820: the search
// "in00655", the details and their tabs, "Lire le PDF", "Lecteur externe",
// an altered object file refused, the category chips and pages, the preview
// of a code from a window event, and a reader without the references right.
// Screenshots go to test-output/references-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fakeOpener, removeScratch, scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, nothingCut, onePagePdf, screenshots, shoot, signIn, viewport } from './ui.mjs';
import { actUntil, eventually, waits } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/references.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const reader = { firstName: 'Paul', lastName: 'Roux', username: 'proux', password: 'feu rouge clignotant 2026' };
const refused = 'Accès aux référentiels non autorisé : demandez-le à votre administrateur';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** A one-page PDF whose text reads `lines`, rewritten by qpdf and checked by it. */
function qpdfMade(folder, name, lines) {
  const body = onePagePdf(lines);
  const draft = join(folder, `brouillon-${name}`);
  const made = join(folder, name);
  writeFileSync(draft, body, 'latin1');
  execFileSync('qpdf', ['--object-streams=generate', draft, made]);
  execFileSync('qpdf', ['--check', made]);
  return made;
}

let screens, page, dataDir, files, opened;
const consoleErrors = [];
const library = {};

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-references-');
  const opener = fakeOpener(files);
  opened = opener.opened;
  dataDir = scratch('corvantile-e2e-references-data-');
  screens = await startScreens(program, dataDir, { env: { PATH: opener.path }, viewport, errors: consoleErrors });
  page = screens.page;
});

after(async () => {
  await stopScreens(screens);
  removeScratch();
});

async function change(action, data, id = null, revision = null) {
  const [ok, answer] = await call(page, 'change_reference', { change: { action, id, revision, data } });
  assert.equal(ok, true, `${action}: ${JSON.stringify(answer)}`);
  return answer.id;
}

async function notice(number, title, { aliases = [], userIndex = '', edition, metadata = {}, pdf } = {}) {
  const id = await change('document', { number, title, aliases, userIndex });
  if (!edition) return { id };
  const editionId = await change('edition', { label: edition, documentId: id, metadata });
  if (!pdf) return { id, editionId };
  const [ok, file] = await call(page, 'attach_reference_pdf', { edition: editionId, revision: 1, path: pdf, reuse: false });
  assert.equal(ok, true, JSON.stringify(file));
  return { id, editionId, sha256: file.sha256 };
}

async function revisionOf(id) {
  const [ok, view] = await call(page, 'reference_library');
  assert.equal(ok, true, JSON.stringify(view));
  return view.documents.find((document) => document.id === id).revision;
}

const main = () => page.locator('main.content');
const search = () => main().getByRole('searchbox');
const rowOf = (number) => main().locator('tbody > tr').filter({ has: page.locator('strong', { hasText: new RegExp(`^${number}$`) }) });
const detailsOf = (number) => main().getByRole('region', { name: `Détails de ${number}` });
const viewer = (name) => page.getByRole('dialog', { name });
const scrollTo = (locator) => locator.evaluate((element) => element.scrollIntoView({ block: 'start' }));

test('a library made through the native commands is listed on "Référentiels"', async () => {
  await page.goto(screens.address);
  await createFirstAdministrator(page, admin);
  const signalling = await change('category', { name: 'Signalisation', kind: 'domain' });
  const circuits = await change('category', { name: 'Circuits de voie', kind: 'family', parentId: signalling });
  const lights = await change('category', { name: 'Signaux lumineux', kind: 'family', parentId: signalling });
  const pdfA = qpdfMade(files, 'IN00655.pdf', ['IN 00655', 'Entretien des circuits de voie', 'Edition 3 du 01/06/2025']);
  const pdfB = qpdfMade(files, 'MT01234.pdf', ['MT 01234', 'Signaux lumineux a DEL']);
  library.in655 = await notice('IN 00655', 'Entretien des circuits de voie', {
    aliases: ['IN 0655 (ancienne référence)'],
    userIndex: 'CDV-12',
    edition: '3',
    metadata: { versionDate: '2025-06-01', editionDate: '2025-05-20', sourceState: 'En vigueur', nature: 'Instruction', provenance: 'Saisie locale', transferable: false },
    pdf: pdfA,
  });
  library.mt1234 = await notice('MT 01234', 'Signaux lumineux à DEL : maintenance préventive', { edition: '1', metadata: { sourceState: 'En vigueur' }, pdf: pdfB });
  library.ng10 = await notice('NG 00010', 'Glossaire de la signalisation', { edition: '2', metadata: { coverVersion: '2' } });
  for (const [index, title] of ['Contrôle des joints isolants', 'Vérification des relais', 'Mesures d’isolement', 'Essais de shuntage', 'Réglage des détecteurs', 'Consignation des installations', 'Visites de postes'].entries())
    await notice(`IN 0${1000 + index}`, title);
  await change('classify', { categories: [circuits] }, library.in655.id, await revisionOf(library.in655.id));
  await change('classify', { categories: [lights] }, library.mt1234.id, await revisionOf(library.mt1234.id));
  await change('relation', { sourceId: library.in655.id, targetId: library.mt1234.id, kind: 'associated', provenance: 'Saisie locale', qualification: 'Document associé' });

  await actUntil(() => navigate(page, 'Référentiels'), heading(page, 'Référentiels'));
  await main().getByText('Documents, éditions et sources conservés hors connexion.').waitFor();
  await main().getByText('BIBLIOTHÈQUE DOCUMENTAIRE').waitFor();
  await rowOf('IN 00655').waitFor();
  assert.equal((await rowOf('IN 00655').innerText()).includes('Disponible hors ligne'), true);
  assert.equal(await main().getByText('1–8 sur 10').count(), 1);
  await nothingCut(page);
  await shoot(page, 'references-list');
});

test('working alone with no keychain, « Mettre à jour le catalogue » says the native vault cannot be read', async () => {
  const section = main().getByRole('region', { name: 'Bibliothèque officielle distante' });
  await section.getByRole('button', { name: 'Mettre à jour le catalogue' }).click();
  const refusal = section.getByRole('alert');
  await refusal.getByText('Le coffre natif est verrouillé ou indisponible.', { exact: true }).waitFor();
  assert.equal(await refusal.getByText(/Session centrale/).count(), 0, 'no central sign-in asked of a workstation without a central account');
  await refusal.scrollIntoViewIfNeeded();
  await shoot(page, 'references-update-local');
});

test('the search finds IN 00655 from "in00655", and the details show its edition, files, links and journal', async () => {
  await search().fill('in00655');
  await eventually(() => main().locator('tbody > tr').count(), (count) => count === 1);
  await rowOf('IN 00655').getByRole('button', { name: 'Détails IN 00655' }).click();
  const details = detailsOf('IN 00655');
  await details.getByText('01/06/2025').waitFor();
  await details.getByText('IN 0655 (ancienne référence)').waitFor();
  await details.getByText('Document associé · Signaux lumineux à DEL : maintenance préventive').waitFor();
  await scrollTo(details);
  await nothingCut(page);
  await shoot(page, 'references-details');

  await details.getByRole('tab', { name: 'Documents et liens' }).click();
  await details.getByText('1 pages · Disponible hors ligne sur ce poste').waitFor();
  await details.getByText('Informations techniques').click();
  await details.getByText(library.in655.sha256).waitFor();
  await scrollTo(details);
  await nothingCut(page);
  await shoot(page, 'references-files');

  await details.getByRole('tab', { name: 'Versions' }).click();
  await details.getByText('Validé par l’administrateur · 1 fichier(s)').waitFor();
  await details.getByRole('tab', { name: 'Historique' }).click();
  const folds = details.locator('details');
  await eventually(() => folds.count(), (count) => count >= 3);
  await folds.first().locator('summary').click();
  await folds.first().getByText('Après').waitFor();
  const summaries = await folds.locator('summary').allInnerTexts();
  assert.ok(summaries.some((summary) => summary.endsWith('Lucie Garnier · Rattachements modifiés')), summaries.join('\n'));
  assert.ok(summaries.some((summary) => summary.endsWith('Lucie Garnier · Notice enregistrée')), summaries.join('\n'));
  await scrollTo(details);
  await nothingCut(page);
  await shoot(page, 'references-journal');
});

test('"Lire le PDF" opens the kept copy in the built-in reader, "Lecteur externe" in the system’s', async () => {
  const details = detailsOf('IN 00655');
  await details.getByRole('tab', { name: 'Documents et liens' }).click();
  await details.getByRole('button', { name: 'Lire le PDF' }).click();
  const reader = viewer('Lecteur PDF IN 00655');
  await reader.getByText('IN 00655 · version 3').waitFor();
  await reader.locator('.pdf-reader-pages canvas').first().waitFor({ timeout: waits.long });
  await reader.locator('.textLayer').getByText('Entretien des circuits de voie').waitFor({ timeout: waits.long });
  await shoot(page, 'references-reader');
  await reader.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await reader.waitFor({ state: 'detached' });

  await details.getByRole('button', { name: 'Lecteur externe' }).click();
  const object = await eventually(() => readFileSync(opened, 'utf8').trim(), Boolean);
  assert.match(object, new RegExp(`${library.in655.sha256}\\.pdf$`));
  assert.deepEqual(readFileSync(object), readFileSync(join(files, 'IN00655.pdf')));
});

test('an altered object file is refused when read', async () => {
  const objects = readdirSync(dataDir, { recursive: true }).filter((name) => name.endsWith(`${library.mt1234.sha256}.pdf`));
  assert.equal(objects.length, 1, objects.join(', '));
  const object = join(dataDir, objects[0]);
  const bytes = readFileSync(object);
  bytes[bytes.length - 20] ^= 0x20;
  writeFileSync(object, bytes);
  assert.notEqual(sha256(bytes), library.mt1234.sha256);

  // The linked notice's "Détails" brings it forward: the search becomes its number.
  const links = detailsOf('IN 00655');
  await links.getByRole('tab', { name: 'Documents et liens' }).click();
  await links.locator('article', { hasText: 'Document associé' }).getByRole('button', { name: 'Détails' }).click();
  const details = detailsOf('MT 01234');
  await details.waitFor();
  assert.equal(await search().inputValue(), 'MT 01234');
  await details.getByRole('tab', { name: 'Documents et liens' }).click();
  await details.getByRole('button', { name: 'Lire le PDF' }).click();
  const reader = viewer('Lecteur PDF MT 01234');
  // The copy no longer checks, so the PDF would be fetched again from the signed catalogue, which this
  // workstation has never installed.
  await page.getByRole('alert').getByText('Mettez à jour le catalogue avant de télécharger ce PDF.').waitFor();
  await reader.getByText('Prévisualisation indisponible. Le lecteur externe reste accessible.').waitFor();
  await shoot(page, 'references-altered');
  await reader.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await reader.waitFor({ state: 'detached' });
});

test('the category chips count descendants, the offline filter and the pages narrow the list', async () => {
  await search().fill('');
  const chips = main().getByRole('group', { name: 'Classements' });
  await chips.getByRole('button', { name: 'Signalisation 2' }).click();
  await eventually(() => main().locator('tbody > tr:not(.reference-details-row)').count(), (count) => count === 2);
  assert.equal(await chips.getByRole('button', { name: 'Circuits de voie 1' }).getAttribute('title'), 'Signalisation › Circuits de voie');
  await shoot(page, 'references-category');
  await chips.getByRole('button', { name: 'Tous 10' }).click();
  await main().getByLabel('Disponibles hors ligne').check();
  await eventually(() => main().locator('tbody > tr').count(), (count) => count === 2);
  await main().getByLabel('Disponibles hors ligne').uncheck();
  const pages = main().getByRole('navigation', { name: 'Pagination des notices' });
  await pages.getByRole('button', { name: 'Page suivante' }).click();
  await pages.getByText('9–10 sur 10').waitFor();
  await pages.getByText('Page 2/2').waitFor();
  assert.equal((await rowOf('NG 00010').innerText()).includes('PDF manquant'), true);
  await scrollTo(pages);
  await nothingCut(page);
  await shoot(page, 'references-page-2');
  await search().fill('caténaire');
  await main().getByText('Aucun document ne correspond à votre recherche.').waitFor();
  await search().fill('');
});

test('a code from a window event opens its PDF at once, an unknown one opens the page on it', async () => {
  const send = (code) => page.evaluate((detail) => window.dispatchEvent(new CustomEvent('corvantile:reference', { detail })), code);
  await actUntil(() => navigate(page, 'Tableau de bord'), heading(page, /^(Bonjour|Bonsoir)/));
  const reader = viewer('Lecteur PDF IN 00655');
  await actUntil(() => send('in-00655'), reader);
  await reader.locator('.textLayer').getByText('Entretien des circuits de voie').waitFor({ timeout: waits.long });
  await shoot(page, 'references-preview');
  await reader.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await reader.waitFor({ state: 'detached' });

  await actUntil(() => send('NG 99999'), heading(page, 'Référentiels'));
  await main().getByText('Le référentiel NG 99999 n’est pas dans la bibliothèque.').waitFor();
  await nothingCut(page);
  await shoot(page, 'references-unknown-code');
});

test('a reader without the references right is offered neither the page nor the preview, and is refused its PDFs', async () => {
  const [created, answer] = await call(page, 'create_user', { input: { ...reader, role: 'reader', email: '', phone: '' } });
  assert.equal(created, true, JSON.stringify(answer));
  await page.getByRole('button', { name: 'Verrouiller la session' }).click();
  await signIn(page, reader);
  await heading(page, /^(Bonjour|Bonsoir)/).waitFor();
  const library = page.getByRole('group', { name: 'BIBLIOTHÈQUE' });
  await library.getByRole('button', { name: 'Mémos' }).waitFor();
  assert.equal(await library.getByRole('button', { name: 'Référentiels' }).count(), 0);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('corvantile:reference', { detail: 'IN 00655' })));
  assert.equal(await page.getByRole('dialog').count(), 0);
  const [files] = await call(page, 'reference_library');
  assert.equal(files, true);
  for (const command of ['read_reference_pdf', 'open_reference', 'reference_cache_pdf']) {
    const [ok, refusal] = await call(page, command, { id: 'anything' });
    assert.deepEqual([ok, refusal.message], [false, refused], command);
  }
  await shoot(page, 'references-reader-refused');
  assert.deepEqual(consoleErrors, []);
});
