// End-to-end run of the anomaly sheet screens against the real native side:
//   node e2e/anomaly.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory, with a fake
// xdg-open first on PATH that records the file it is asked to open, and in
// headless Chromium at 1280×820: opens "Fiches d’anomalie" from the project
// page, sets the MOE recipients, writes a sheet, saves its PDF (the scripted
// dialog answers its path; pdfinfo, pdftotext and qpdf read it), sends it
// from the editor and confirms, sends four sheets together with their
// dispatch note (python3 email reads the drafts), records the MOE's return,
// closes a sheet, cancels another, exports the « Suivi FA » workbook (read by
// LibreOffice headless) and takes it over into another project, and shows a
// completed project read-only.
// Screenshots of each screen go to test-output/anomaly-*.png, the PDFs and
// drafts beside them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fakeOpener, scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, screenshots, shoot, viewport, databaseQuery } from './ui.mjs';
import { actUntil, expectEventually, expectValue, waits } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/anomaly.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

// Reads the .eml drafts given as arguments and prints, for each, its
// recipients, subject, body and attachments (name, content type, size, and
// the attachment saved beside the draft as <draft>.<k>.pdf).
const READ_DRAFTS = String.raw`
import email, json, sys
from email import policy
out = []
for path in sys.argv[1:]:
    message = email.message_from_binary_file(open(path, "rb"), policy=policy.default)
    body = message.get_body(preferencelist=("plain",))
    attachments = []
    for k, part in enumerate(message.iter_attachments()):
        data = part.get_content()
        saved = f"{path}.{k}.pdf"
        open(saved, "wb").write(data)
        attachments.append({"name": part.get_filename(), "type": part.get_content_type(), "size": len(data), "saved": saved})
    out.append({"to": str(message["To"]), "subject": str(message["Subject"]), "body": body.get_content(), "attachments": attachments})
print(json.dumps(out))
`;

let host, address, browser, page, dataDir, files, opened;
const consoleErrors = [];
const sheetPdfPath = () => join(files, 'fiche FA VT 1.pdf');
const annexPdfPath = () => join(files, 'fiche FA VT 2.pdf');
const workbookPath = () => join(files, 'Suivi FA Massy.xlsx');

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-anomaly-files-');
  const opener = fakeOpener(files);
  opened = opener.opened;
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [sheetPdfPath(), annexPdfPath(), workbookPath(), workbookPath(), workbookPath()].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  dataDir = scratch('corvantile-e2e-anomaly-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript, PATH: opener.path }, viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const answer = async (command, args) => {
  const [ok, value] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(value)}`);
  return value;
};
const openedFiles = () => readFileSync(opened, 'utf8').trim().split('\n');
const readDrafts = (paths) => JSON.parse(execFileSync('python3', ['-c', READ_DRAFTS, ...paths], { encoding: 'utf8' }));
const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
// The pictures drawn in a PDF (their soft masks left aside).
const images = (path) =>
  execFileSync('pdfimages', ['-list', path], { encoding: 'utf8' }).trim().split('\n').slice(2).filter((line) => line.trim().split(/\s+/)[2] === 'image').length;
const pdfInfo = (path) => execFileSync('pdfinfo', [path], { encoding: 'utf8' });
const daysAgo = (days) => {
  const date = new Date();
  date.setDate(date.getDate() - days);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};
const todayDisplay = () => daysAgo(0).split('-').reverse().join('/');
const listing = () => answer('fa_list', { projectId });
// Sheets saved by calls reach the open list as a save of the screens would, the event sent until
// `shown` shows (a list that has just opened listens a moment later).
const changed = (shown) => actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('corvantile-fa-changed'))), shown);
const synced = (shown) => actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('corvantile-business-synced'))), shown);
const blank = (number, subject) => ({
  number, status: 'a_envoyer', origin: 'VT', orderNumber: 'LC-2026-041', poste: 'SEI 13', centre: '', installation: 'Châssis',
  installationName: `Baie ${number}`, referenceDocs: 'E268', indice: '', subject, description: '', proposals: '', blocking: number === 4,
  reprise: false, photos: [], createdBy: '', createdAt: '', cancelReason: '',
});

let projectId, reserveSheetId;

// The editor and a full list are taller than the window: their stills are taken in a taller one, from their top.
const tall = { width: viewport.width, height: 1900 };
async function shootTall(name, top = '.anomaly-page') {
  await page.setViewportSize(tall);
  await page.locator(top).evaluate((element) => element.scrollIntoView({ block: 'start' }));
  await shoot(page, name, tall);
  await page.setViewportSize(viewport);
}
const shootEditor = (name) => shootTall(name, '.anomaly-editor');

// A small picture drawn by the page itself, as a JPEG data URL.
const picture = (hue) =>
  page.evaluate((hue) => {
    const canvas = document.createElement('canvas');
    canvas.width = 640;
    canvas.height = 480;
    const context = canvas.getContext('2d');
    context.fillStyle = `hsl(${hue} 60% 55%)`;
    context.fillRect(0, 0, 640, 480);
    context.fillStyle = '#fff';
    context.fillRect(80, 80, 240, 160);
    return canvas.toDataURL('image/jpeg', 0.85);
  }, hue);
const bytesOf = (dataUrl) => Array.from(Buffer.from(dataUrl.split(',')[1], 'base64'));

test('the project page opens "Fiches d’anomalie", empty at first', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  projectId = await answer('save_project', { input: { id: null, revision: null, name: 'Poste de Massy', number: 'CH-2026-12', companyId: null, status: 'active', details: {} } });
  await answer('save_project_record', { input: { id: null, projectId, kind: 'installation', parentId: null, equipmentId: null, revision: null, fields: { name: 'SEI 13', centres: '[{"id":"c1","n":"CENTRE A"},{"id":"c2","n":"CENTRE B"}]' } } });
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Poste de Massy' }).getByRole('button', { name: 'Ouvrir' }).click();
  const tile = main().getByRole('button', { name: 'Fiches d’anomalie : 0 en cours' });
  await tile.waitFor();
  await shoot(page, 'anomaly-folder-grid');
  await tile.click();
  await heading(page, 'Fiches d’anomalie').waitFor();
  await main().getByText('CH-2026-12 · destinataires MOE à renseigner').waitFor();
  await main().getByText(/^Aucune FA VT sur ce chantier\./).waitFor();
  await shoot(page, 'anomaly-list-empty');
});

test('the MOE recipients are set through their dialog', async () => {
  await main().getByRole('button', { name: 'Destinataires MOE' }).click();
  const dialog = page.getByRole('dialog', { name: 'Envoi des FA du chantier' });
  await dialog.getByLabel('Destinataires MOE (séparés par ;)').fill('moe.travaux@exemple.fr; Chef.Projet@Exemple.fr');
  await dialog.getByLabel('Lettre de commande n°').fill('LC-2026-041');
  await shoot(page, 'anomaly-settings');
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await main().getByText('CH-2026-12 · MOE : moe.travaux@exemple.fr; chef.projet@exemple.fr').waitFor();
});

test('a new sheet is written, saved and printed', async () => {
  await main().getByRole('button', { name: 'Nouvelle FA VT' }).click();
  const editor = page.locator('.anomaly-editor');
  await editor.getByText('FA VT n°1', { exact: true }).waitFor();
  // The postes arrive after the editor opens.
  const poste = editor.getByLabel('Poste *');
  await expectValue(poste, 'SEI 13', 'the single poste is filled in');
  assert.equal(await editor.getByRole('button', { name: 'Enregistrer', exact: true }).isDisabled(), true);
  await editor.getByLabel('Objet *').fill('Rack batteries non-raccordé à la terre');
  await editor.getByLabel('Description').fill('Constat lors des VT du 12/05 : la tresse de masse du rack 2 est absente 😀.\nÀ reprendre avant la mise en service.');
  await editor.getByLabel('Propositions éventuelles').fill('Procéder au raccordement des racks batteries à la terre');
  await editor.getByText('FA bloquante pour l’avancement des VT').click();
  await editor.getByLabel('Centre').locator('xpath=..').getByRole('button', { name: 'Afficher la liste' }).click();
  await editor.getByRole('option', { name: 'CENTRE B' }).click();
  await editor.getByLabel('Installation concernée').fill('baies');
  await editor.getByLabel('Installation concernée').press('ArrowDown');
  await shootEditor('anomaly-editor-combobox');
  await editor.getByLabel('Installation concernée').press('Enter');
  await expectValue(editor.getByLabel('Installation concernée'), 'Baies informatiques');
  await editor.getByLabel('Nom de l’installation').fill('Baie énergie A0/A2');
  await editor.getByLabel('Documents de référence').fill('E268 Folio 05');
  await editor.getByLabel('Indice').fill('B');
  await shootEditor('anomaly-editor-new');
  await editor.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  const saved = page.locator('.anomaly-editor');
  await saved.getByRole('button', { name: 'PDF' }).waitFor();
  const [stored] = (await listing()).items;
  assert.equal(stored.fa.number, 1);
  assert.equal(stored.fa.orderNumber, 'LC-2026-041');
  assert.equal(stored.fa.centre, 'CENTRE B');
  assert.equal(sql("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.save'"), '1');

  await saved.getByRole('button', { name: 'PDF' }).click();
  await saved.getByText(`PDF enregistré : ${sheetPdfPath()}`).waitFor();
  execFileSync('qpdf', ['--check', sheetPdfPath()]);
  assert.match(pdfInfo(sheetPdfPath()), /Page size:\s+595\.2\d? x 841\.8\d? pts \(A4\)/);
  const text = pdfText(sheetPdfPath());
  for (const expected of ['Fiche d’anomalie', 'FA BLOQUANTE', 'FA VT n°1 — page 1/1', 'Lettre de commande n° : LC-2026-041', 'CH-2026-12 · Poste de Massy', 'SEI 13 · CENTRE B · Baies informatiques · Baie énergie A0/A2', 'E268 Folio 05 — indice B', 'Adressée à la MOE par', 'Retour à l’émetteur par', 'absente ?.'])
    assert.ok(text.includes(expected), `the sheet's PDF holds ${expected}`);
  copyFileSync(sheetPdfPath(), join(screenshots, 'anomaly-sheet.pdf'));
  await shootEditor('anomaly-editor-saved');
});

test('the editor sends the sheet as a draft, and the confirmation marks it sent', async () => {
  const editor = page.locator('.anomaly-editor');
  // Not sent yet: nothing is saved, the sheet stays to be sent.
  await editor.getByRole('button', { name: 'Envoyer à la MOE' }).click();
  const confirmation = page.getByRole('alertdialog', { name: 'Brouillon ouvert dans ta messagerie' });
  await confirmation.getByRole('button', { name: 'Pas encore envoyé' }).click();
  await confirmation.waitFor({ state: 'detached' });
  assert.equal((await listing()).items[0].fa.status, 'a_envoyer');
  assert.equal((await listing()).items[0].fa.sent, undefined, 'no sending signature is stored');
  assert.equal(openedFiles().length, 1);

  await editor.getByRole('button', { name: 'Envoyer à la MOE' }).click();
  await confirmation.getByText('Destinataires MOE et PDF de la FA VT n°1.').waitFor();
  await confirmation.getByText(`Relis le mail et envoie-le depuis ta messagerie, puis confirme ici : la FA passera « Envoyée » le ${todayDisplay()}, au nom de Lucie GARNIER.`).waitFor();
  await shoot(page, 'anomaly-editor-draft');
  assert.equal(openedFiles().length, 2, 'each preparation opens its draft');
  const draft = openedFiles().at(-1);
  assert.match(draft, /fa-mail\/FA-VT-1-CH-2026-12-.*\.eml$/);
  const [mail] = readDrafts([draft]);
  assert.equal(mail.to, 'moe.travaux@exemple.fr, chef.projet@exemple.fr');
  assert.deepEqual(mail.attachments.map(({ name, type }) => [name, type]), [['FA VT n°1 CH-2026-12 SEI 13 Rack batteries non-raccordé à la terre.pdf', 'application/pdf']]);
  assert.match(pdfText(mail.attachments[0].saved), /Lucie GARNIER/);
  assert.equal((await listing()).items[0].fa.status, 'a_envoyer', 'nothing is saved before the confirmation');

  await confirmation.getByRole('button', { name: 'Le mail est parti' }).click();
  await confirmation.waitFor({ state: 'detached' });
  await editor.getByRole('heading', { name: 'Retour MOE' }).waitFor();
  await editor.getByText(`Adressée à la MOE par Lucie GARNIER (Responsable VT) le ${todayDisplay()}.`).waitFor();
  const [sent] = (await listing()).items;
  assert.equal(sent.fa.status, 'envoyee');
  assert.equal(sent.fa.sent.date, daysAgo(0));
  await shootEditor('anomaly-editor-sent');
});

test('the MOE return is recorded, then the sheet is closed', async () => {
  const editor = page.locator('.anomaly-editor');
  await editor.getByLabel('A/R MOE — nom').fill('Marc Roy');
  await editor.getByLabel('Fonction').fill('MOE signalisation');
  await editor.getByRole('textbox', { name: 'Date de l’accusé de réception' }).fill(todayDisplay());
  await editor.getByRole('group', { name: 'Accord études nécessaire ?' }).getByRole('button', { name: 'Non' }).click();
  await editor.getByLabel('Décision MOE').fill('Faire la mise à jour des DEX comme proposé');
  await editor.getByRole('button', { name: 'Enregistrer le retour MOE' }).click();
  await editor.locator('.fa-status', { hasText: 'A/R MOE' }).waitFor();
  let [stored] = (await listing()).items;
  assert.equal(stored.fa.status, 'ar_moe');
  assert.equal(stored.fa.acknowledged.name, 'Marc Roy');
  assert.equal(stored.fa.decision.studyRequired, false);
  await shootEditor('anomaly-editor-return');

  await editor.getByLabel('Observation', { exact: true }).fill('FAIT, tresse posée');
  await editor.getByRole('button', { name: 'Clôturer' }).click();
  await editor.getByText('Pour clôturer : observation et date de clôture.').waitFor();
  await editor.getByRole('textbox', { name: 'Date de clôture' }).fill(todayDisplay());
  await editor.getByRole('button', { name: 'Clôturer' }).click();
  const closing = page.getByRole('alertdialog', { name: 'Clôturer la FA VT n°1 ?' });
  await closing.getByText('La clôture est définitive : la FA ne pourra plus être rouverte ni modifiée.').waitFor();
  await shoot(page, 'anomaly-editor-closing');
  await closing.getByRole('button', { name: 'Clôturer définitivement' }).click();
  await editor.locator('.fa-status', { hasText: 'Clôturée' }).waitFor();
  [stored] = (await listing()).items;
  assert.equal(stored.fa.status, 'cloturee');
  assert.equal(stored.fa.closure.signature.name, 'Lucie GARNIER');
  assert.equal(await editor.getByRole('button', { name: 'Annuler la FA' }).count(), 0, 'a closed sheet offers only its PDF');
  await editor.getByRole('button', { name: 'PDF' }).waitFor();
  await shootEditor('anomaly-editor-closed');
  await editor.getByRole('button', { name: 'Fermer' }).click();
});

test('a sheet of a reserve gets its new photos, and its PDF an annex', async () => {
  const notebook = {
    state: 'preparation', trashedAt: null, creator: '', creatorName: '', responsible: null, createdAt: '', updatedAt: '', previousEdition: null,
    header: {
      title: 'Cahier VT SEI 13', number: 'VT-1', indice: '0', editionDate: '2026-05-01', establishmentId: null, establishment: '', logoHash: null, uo: '',
      chantier: '', line: '', location: '', centre: '', perimeter: '', externalControl: false,
      preparation: { name: '', function: '', date: '', visa: '' }, responsible: { name: '', function: '', date: '', visa: '' }, moe: null,
    },
    references: [], aideMemoire: [], generics: [], fiches: [],
    reserves: [{ id: 'r1', number: 4, identification: 'Câble mal serré', observations: '', lift: null }],
  };
  const { reserves, ...empty } = notebook;
  const created = await answer('cahier_vt_create', { projectId, cahier: { ...empty, reserves: [] } });
  const withReserve = await answer('cahier_vt_save', { id: created.id, expectedRevision: created.revision, cahier: { ...created.cahier, reserves }, seenActs: null });
  const photos = [];
  for (const hue of [10, 130, 250]) photos.push(await answer('cahier_vt_photo_add', { cahierId: created.id, reserveId: 'r1', name: `photo-${hue}.jpg`, mime: 'image/jpeg', bytes: bytesOf(await picture(hue)) }));
  const current = (await answer('cahier_vt_list', { projectId })).items[0];
  const withPhotos = { ...current.cahier, reserves: [{ ...current.cahier.reserves[0], photos: photos.map(({ id, name }) => ({ id, name })) }], signatures: { LGA: await picture(200).then(() => page.evaluate(() => { const canvas = document.createElement('canvas'); canvas.width = 200; canvas.height = 80; const context = canvas.getContext('2d'); context.strokeStyle = '#1d4f91'; context.lineWidth = 4; context.beginPath(); context.moveTo(10, 60); context.bezierCurveTo(60, 0, 120, 90, 190, 20); context.stroke(); return canvas.toDataURL('image/png'); })) } };
  await answer('cahier_vt_save', { id: current.id, expectedRevision: current.revision, cahier: withPhotos, seenActs: null });
  assert.ok(withReserve.revision >= 2);
  const sheet = { ...blank(0, 'Câble mal serré'), reserve: { cahierId: created.id, reserveId: 'r1', reserveNumber: 4, cahierTitle: 'Cahier VT SEI 13' }, photos: [photos[0].id, 'photo-disparue'] };
  reserveSheetId = (await answer('fa_save', { projectId, id: null, expectedRevision: 0, fa: sheet })).id;

  await changed(main().getByRole('row', { name: /Câble mal serré/ }));
  await main().getByRole('row', { name: /Câble mal serré/ }).click();
  const editor = page.locator('.anomaly-editor');
  await editor.getByText('2 nouvelle(s) photo(s) de la réserve ajoutée(s) à la FA.').waitFor();
  // A photo the notebook no longer has keeps its place on screen, and is left out of the PDF.
  await editor.getByText('Photos de la réserve · 4').waitFor();
  await editor.locator('.fa-photo-missing', { hasText: 'Photo 2' }).waitFor();
  await editor.getByText('CH-2026-12 · SEI 13 · Baie 0 · réserve R4').waitFor();
  await editor.locator('.fa-photos img').nth(2).waitFor();
  assert.equal(await editor.locator('.fa-photos img').count(), 3);
  await shootEditor('anomaly-editor-photos');
  await editor.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  // The photos the reserve brought are stored with the sheet, after the one its notebook lost.
  const storedPhotos = async () => (await listing()).items.find((item) => item.id === reserveSheetId).fa.photos;
  await expectEventually(storedPhotos, [photos[0].id, 'photo-disparue', photos[1].id, photos[2].id]);
  await page.waitForFunction(() => !document.querySelector('.anomaly-editor button[disabled]'));
  await editor.getByRole('button', { name: 'PDF' }).click();
  await editor.getByText(`PDF enregistré : ${annexPdfPath()}`).waitFor();
  execFileSync('qpdf', ['--check', annexPdfPath()]);
  assert.match(pdfInfo(annexPdfPath()), /Pages:\s+2\n/);
  const text = pdfText(annexPdfPath());
  for (const expected of ['FA VT n°2 — page 1/2', 'FA VT n°2 — page 2/2', 'FA VT n°2 — annexe photos', 'Photo 1 — réserve R4', 'Photo 3 — réserve R4', 'Photo 4 — réserve R4', 'VT — réserve R4 (Cahier VT SEI 13)'])
    assert.ok(text.includes(expected), `the sheet's PDF holds ${expected}`);
  assert.ok(!text.includes('Photo 2 — réserve R4'), 'the photo that failed to load is skipped, the others keep their numbers');
  assert.equal(images(annexPdfPath()), 3, 'the three photos are drawn in the annex');
  copyFileSync(annexPdfPath(), join(screenshots, 'anomaly-sheet-annex.pdf'));
  await editor.getByRole('button', { name: 'Fermer' }).click();
});

test('four sheets are sent together with their dispatch note, and confirmed', async () => {
  for (const number of [3, 4, 5, 6, 7]) await answer('fa_save', { projectId, id: null, expectedRevision: 0, fa: blank(number, `Objet de la FA ${number}`) });
  const old = await answer('fa_save', { projectId, id: null, expectedRevision: 0, fa: { ...blank(8, 'Sans réponse de la MOE'), status: 'envoyee', sent: { name: 'Lucie GARNIER', function: 'Responsable VT', date: daysAgo(16) } } });
  assert.equal(old.fa.number, 8);
  await changed(main().getByText('1 à relancer'));
  await main().getByText('1 bloquante').waitFor();
  await main().getByRole('row', { name: /Sans réponse de la MOE/ }).getByText('à relancer').waitFor();
  await shootTall('anomaly-list');

  for (const number of [7, 3, 4, 5]) await main().getByRole('checkbox', { name: `Sélectionner la FA VT n°${number}` }).check();
  await main().getByRole('button', { name: 'Envoyer à la MOE (4)' }).click();
  const confirmation = page.getByRole('dialog', { name: 'Brouillon ouvert dans ta messagerie' });
  await confirmation.getByText('Bordereau et 4 PDF de FA joints.').waitFor();
  await confirmation.getByText(`Relis et envoie le mail depuis ta messagerie, puis confirme : les FA VT n°3 à 5, 7 passeront « Envoyée » le ${todayDisplay()}.`).waitFor();
  await shoot(page, 'anomaly-batch-confirmation');
  const draft = openedFiles().at(-1);
  assert.match(draft, /fa-mail\/FA-envoi-.*\.eml$/);
  const [mail] = readDrafts([draft]);
  assert.equal(mail.subject, 'FA VT n°3 à 5, 7 – CH-2026-12 – 4 fiches d’anomalie');
  assert.match(mail.body, /^Bonjour,\n\nVeuillez trouver ci-joint 4 fiches d’anomalie VT du chantier Poste de Massy \(CH-2026-12\), avec le bordereau d’envoi :\n\n- FA VT n°3 – SEI 13 – Baie 3 – Objet de la FA 3\n- FA VT n°4 – SEI 13 – Baie 4 – Objet de la FA 4 \(BLOQUANTE\)\n/);
  assert.match(mail.body, /Attention : FA bloquante pour l’avancement des VT : n°4\./);
  const names = mail.attachments.map(({ name }) => name);
  assert.equal(names[0], `Bordereau FA VT CH-2026-12 ${daysAgo(0)}.pdf`, 'the dispatch note comes first');
  assert.deepEqual(names.slice(1), [3, 4, 5, 7].map((number) => `FA VT n°${number} CH-2026-12 SEI 13 Objet de la FA ${number}.pdf`));
  const note = mail.attachments[0].saved;
  execFileSync('qpdf', ['--check', note]);
  assert.match(pdfInfo(note), /Page size:\s+841\.8\d? x 595\.2\d? pts \(A4\)/);
  const noteText = pdfText(note);
  for (const expected of ['Bordereau d’envoi de fiches d’anomalie VT', 'CH-2026-12 · Poste de Massy — 4 FA — Lucie GARNIER (Responsable VT)', 'Bordereau — page 1/1', 'Objet de la FA 7'])
    assert.ok(noteText.includes(expected), `the dispatch note holds ${expected}`);
  copyFileSync(note, join(screenshots, 'anomaly-dispatch-note.pdf'));
  for (const { saved } of mail.attachments) execFileSync('qpdf', ['--check', saved]);
  // The sender's visa signature, found in the notebook, is drawn on every sheet of the batch.
  for (const { saved } of mail.attachments.slice(1)) assert.equal(images(saved), 1, `${saved} carries the visa`);
  copyFileSync(mail.attachments[1].saved, join(screenshots, 'anomaly-batch-sheet.pdf'));

  await confirmation.getByRole('button', { name: 'Le mail est parti' }).click();
  await main().getByText(`4 FA passées « Envoyée » le ${todayDisplay()}.`).waitFor();
  const statuses = Object.fromEntries((await listing()).items.map(({ fa }) => [fa.number, fa.status]));
  assert.deepEqual([3, 4, 5, 6, 7].map((number) => statuses[number]), ['envoyee', 'envoyee', 'envoyee', 'a_envoyer', 'envoyee']);
  await shootTall('anomaly-list-sent');
});

test('a reminder goes without changing a status, and a sheet is cancelled', async () => {
  await main().getByRole('checkbox', { name: 'Sélectionner la FA VT n°8' }).check();
  await main().getByRole('button', { name: 'Relancer (1)' }).click();
  const reminder = page.getByRole('dialog', { name: 'Brouillon ouvert dans ta messagerie' });
  await reminder.getByText('Relis et envoie la relance depuis ta messagerie. Le statut des FA ne change pas.').waitFor();
  const [mail] = readDrafts([openedFiles().at(-1)]);
  assert.equal(mail.subject, 'Relance – FA VT n°8 – CH-2026-12 – 1 fiche d’anomalie');
  assert.equal(mail.attachments[0].name, `Relance FA VT CH-2026-12 ${daysAgo(0)}.pdf`);
  assert.ok(pdfText(mail.attachments[0].saved).includes('Envoyée le'));
  await reminder.getByRole('button', { name: 'Fermer' }).click();

  await main().getByRole('row', { name: /Objet de la FA 6/ }).click();
  const editor = page.locator('.anomaly-editor');
  await editor.getByRole('button', { name: 'Annuler la FA' }).click();
  await editor.getByRole('button', { name: 'Confirmer l’annulation' }).click();
  await editor.getByText('Indiquez le motif d’annulation.').waitFor();
  await editor.getByLabel('Motif *').fill('Doublon de la FA n°5');
  await editor.getByRole('button', { name: 'Confirmer l’annulation' }).click();
  await editor.getByText('FA annulée : Doublon de la FA n°5').waitFor();
  await shootEditor('anomaly-editor-cancelled');
  await editor.getByRole('button', { name: 'Fermer' }).click();
  const statuses = Object.fromEntries((await listing()).items.map(({ fa }) => [fa.number, fa.status]));
  assert.equal(statuses[6], 'annulee');
  assert.equal(statuses[8], 'envoyee');
});

test('the follow-up workbook is exported, opens in LibreOffice and is taken over by another project', async () => {
  await main().getByRole('button', { name: 'Exporter Excel' }).click();
  await main().getByText(`Suivi exporté : ${workbookPath()}`).waitFor();
  const converted = scratch('corvantile-e2e-anomaly-calc-');
  execFileSync('soffice', [`-env:UserInstallation=file://${converted}/profile`, '--headless', '--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76', '--outdir', converted, workbookPath()], { stdio: 'ignore', timeout: waits.tool });
  const table = readFileSync(join(converted, 'Suivi FA Massy.csv'), 'utf8');
  for (const expected of ['Objet de la FA 3', '1,Clotur', 'Rack batteries non-raccordé à la terre', 'Sans réponse de la MOE']) assert.ok(table.includes(expected), `the workbook holds ${expected}`);
  assert.ok(!table.includes('Objet de la FA 6'), 'a cancelled sheet is not exported');
  await shoot(page, 'anomaly-list-exported');

  const other = await answer('save_project', { input: { id: null, revision: null, name: 'Poste de Juvisy', number: 'CH-2026-13', companyId: null, status: 'active', details: {} } });
  await main().getByRole('button', { name: 'Poste de Massy' }).click();
  await main().getByRole('button', { name: 'Tous les chantiers' }).click();
  await synced(main().getByRole('article', { name: 'Poste de Juvisy' }));
  await main().getByRole('article', { name: 'Poste de Juvisy' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: 'Fiches d’anomalie : 0 en cours' }).click();
  await main().getByRole('button', { name: 'Importer le suivi' }).click();
  const notice = main().getByText(/^\d+ FA reprises? du suivi Excel/);
  await notice.waitFor();
  const taken = (await answer('fa_list', { projectId: other })).items;
  assert.ok(taken.length >= 5, `${taken.length} sheets taken over`);
  assert.match(await notice.innerText(), new RegExp(`^${taken.length} FA reprises? du suivi Excel[.,]`));
  await main().getByRole('row', { name: /Objet de la FA 3/ }).waitFor();
  await shootTall('anomaly-list-imported');
  await main().getByRole('button', { name: 'Importer le suivi' }).click();
  await main().getByText(new RegExp(`^0 FA reprise du suivi Excel, ${taken.length} déjà présentes`)).waitFor();
  await main().getByRole('button', { name: 'Poste de Juvisy' }).click();
  await main().getByRole('button', { name: 'Tous les chantiers' }).click();
  await main().getByRole('article', { name: 'Poste de Massy' }).getByRole('button', { name: 'Ouvrir' }).click();
});

test('a completed project shows its sheets read-only', async () => {
  const [project] = (await answer('list_projects')).filter((entry) => entry.id === projectId);
  await answer('save_project', { input: { id: projectId, revision: project.revision, name: project.name, number: project.number, companyId: null, status: 'completed', details: project.details } });
  await synced(main().getByText('Terminé', { exact: true }).first());
  await main().getByRole('button', { name: /^Fiches d’anomalie : \d+ en cours$/ }).click();
  await main().getByRole('tab', { name: /FA VT/ }).waitFor();
  // The list's tools are up: what a read-only project leaves out is left out, not on its way.
  await main().getByRole('button', { name: 'Exporter Excel' }).waitFor();
  assert.equal(await main().getByRole('button', { name: 'Destinataires MOE' }).count(), 0);
  assert.equal(await main().getByRole('button', { name: 'Nouvelle FA VT' }).count(), 0);
  assert.equal(await main().getByRole('checkbox', { name: /Sélectionner/ }).count(), 0);
  assert.equal(await main().getByRole('button', { name: 'Importer le suivi' }).count(), 0);
  await shoot(page, 'anomaly-list-completed-vt');
  await main().getByRole('tab', { name: /FA Contrôles/ }).click();
  await main().getByText(/^Aucune FA contrôles sur ce chantier\./).waitFor();
  await shoot(page, 'anomaly-list-completed');
  assert.deepEqual(consoleErrors, []);
});
