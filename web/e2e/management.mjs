// End-to-end run of the management folder screens on a bound workstation:
//   node e2e/management.mjs PROGRAM [PYTHON]
// starts PROGRAM --serve in central mode against the loopback doubles (PYTHON
// runs them), signs in through the central sign-in and, in headless Chromium
// at 1280×820: opens the project's "Management" card, imports a habilitation
// sheet for a person typed in the picker (a PDF python3 writes), which the
// documentary double reads by OCR into an expired and a soon habilitation; the
// card's pills and alert line count them; the sheet is previewed and saved
// through the scripted dialog; a NOG document is imported, read, corrected in
// the dialog and deleted once the box is ticked; on the input data page a PT
// is imported for a poste, read into its collection through the double's
// collection routes, and its inventory opened. Each bound change of a document
// reaches the service with no conflict and the header stays connected.
// sqlite3 reads what is stored.
// Screenshots go to test-output/management-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startBoundScreens, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, framesDrawn, navigate, screenshots, shoot, untilProjectGranted, viewport, databaseQuery } from './ui.mjs';
import { eventually, expectEventually, waits } from './waits.mjs';

const [program, python = '/usr/bin/python3'] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/management.mjs PROGRAM [PYTHON]');

const projectName = 'Poste SEI 13 Moussy';
let screens, local, page, files, projectId;
const consoleErrors = [];
const path = (name) => join(files, name);

const day = (offset) => {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};

// A PDF of text pages written by python3 with an exact cross-reference table.
const PDF_WRITER = String.raw`
import sys
out_path, *texts = sys.argv[1:]
count = len(texts)
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(count)), count),
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for i, text in enumerate(texts):
    stream = b"BT /F1 28 Tf 72 720 Td (" + text.encode("latin-1") + b") Tj ET"
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
    objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(out_path, "wb").write(bytes(out))
`;
const writePdf = (name, ...texts) => execFileSync(python, ['-c', PDF_WRITER, path(name), ...texts]);

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-management-files-');
  writePdf('habilitations-haddad.pdf', 'Fiche de suivi des habilitations');
  writePdf('NOG-SEI13-c.pdf', 'Notice d organisation generale');
  writePdf('PT_SEI13.pdf', 'Couverture', 'Liste des folios inseres', 'E12 FOLIO 1');
  // One answer a file dialog, in the walk's order.
  const answers = [path('habilitations-haddad.pdf'), path('copie-habilitations.pdf'), path('PT_SEI13.pdf')];
  writeFileSync(path('answers.jsonl'), answers.map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  screens = await startBoundScreens(program, scratch('corvantile-e2e-management-data-'), { python, viewport, errors: consoleErrors, env: { CORVANTILE_DIALOG_SCRIPT: path('answers.jsonl') } });
  ({ page } = screens);
});

after(async () => {
  await stopScreens(screens, local);
});

const main = () => page.locator('main.content');
const card = () => main().locator('section.management-card');
const control = (settings) => screens.doubles.control({ op: 'set', ...settings });
// The bound profile's database is encrypted: what it stores is read back through the native side.
async function storedDocument(section) {
  const [ok, listing] = await call(page, 'management_list', { projectId });
  assert.equal(ok, true, JSON.stringify(listing));
  const found = listing.items.filter((item) => item.document.section === section);
  assert.equal(found.length, 1, JSON.stringify(found));
  return found[0];
}

// Every change of a management document reaches the service in order: none comes back as a conflict, and the
// header's synchronisation state says so.
async function expectDocumentsSynchronised(what) {
  const documents = (status) => status.operations.filter((operation) => operation.kind === 'project_document');
  const settled = (status) => status.conflicts.length === 0 && documents(status).length === 0;
  const status = await eventually(async () => (await call(page, 'business_sync_status', {}))[1], settled, { timeout: waits.long });
  assert.deepEqual(documents(status).map((operation) => operation.status), [], `${what}: every document operation accepted`);
  assert.equal(status.conflicts.length, 0, `${what}: no conflict`);
  const pill = page.locator('header.topbar button.connection-pill');
  await expectEventually(() => pill.getAttribute('aria-label'), 'Compte central connecté', `${what}: the header's synchronisation state`);
}

test('the project page shows the empty management card with its tiles', async () => {
  const [ok, id] = await call(page, 'save_project', { input: { id: null, revision: null, name: projectName, number: 'CH-2026-41', companyId: null, status: 'active', details: {} } });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  const record = (kind, parentId, fields) => call(page, 'save_project_record', { input: { id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields } });
  const [siteOk, siteId] = await record('site', null, { name: 'Base de Moussy', location: 'Moussy-le-Neuf' });
  assert.equal(siteOk, true, JSON.stringify(siteId));
  const [posteOk, posteId] = await record('installation', siteId, { name: 'Poste SEI 13', type: 'SEI', line: '830 000' });
  assert.equal(posteOk, true, JSON.stringify(posteId));
  // The project and its records settled with the service: from then on the project stays listed.
  await untilProjectGranted(page, projectId);
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: projectName }).getByRole('button', { name: 'Ouvrir' }).click();
  await card().getByRole('heading', { name: 'Management' }).waitFor();
  await card().getByText('0 périmé', { exact: true }).waitFor();
  const inputTile = card().getByRole('button', { name: 'Données d’entrée : 1 poste' });
  // Each count says what it counts.
  await inputTile.getByText('3 à importer', { exact: true }).waitFor();
  await inputTile.getByText('0 importé', { exact: true }).waitFor();
  await card().getByRole('button', { name: 'Qualité : 0 document' }).waitFor();
  // Bound: no note about the platform.
  assert.equal(await card().getByText(/Poste non relié/).count(), 0);
  await card().scrollIntoViewIfNeeded();
  await shoot(page, 'management-card-empty');
});

test('a habilitation sheet is imported for a typed person, read by OCR and alerted on the card', async () => {
  await control({
    management_annotation: {
      fonction: 'Technicien signalisation',
      dateDelivrance: '2025-01-10',
      habilitations: [
        { domaine: 'Sécurité ferroviaire', libelle: 'RIE', competences: 'Annonce', perimetre: 'Ligne 830 000', finValidite: day(-3), suspension: '' },
        { domaine: 'Sécurité ferroviaire', libelle: 'S1', finValidite: day(400) },
      ],
      electriques: [{ symbole: 'B1V', domaine: 'BT', finValidite: day(10) }],
    },
  });
  await card().getByRole('button', { name: /^Qualité : / }).click();
  await card().getByRole('tab', { name: /Habilitations/ }).waitFor();
  await card().getByText(/Aucune habilitation\. Importez la fiche de suivi/).waitFor();
  await card().getByRole('button', { name: 'Importer pour un agent' }).click();
  const picker = page.getByRole('dialog', { name: 'Habilitations : pour qui ?' });
  await picker.getByLabel('Autre personne (sous-traitant, intérimaire…)').fill('Karim Haddad  ');
  await shoot(page, 'management-person-picker');
  await picker.getByRole('button', { name: 'Choisir le fichier' }).click();
  const sheet = card().getByRole('article', { name: 'Karim Haddad' });
  await sheet.getByText('1 périmée · 1 à J-30').waitFor({ timeout: waits.long });
  await sheet.getByText('Technicien signalisation · délivrée le 10/01/2025').waitFor();
  await sheet.getByText('Hors équipe').waitFor();
  const { document } = await storedDocument('105.00');
  assert.equal(document.person.name, 'Karim Haddad', 'the typed name trimmed');
  assert.ok(!document.person.accountId, 'a typed person has no account');
  assert.equal(document.title, 'Habilitations — Karim Haddad');
  assert.equal(document.versions[0].kind, 'pdf');
  assert.equal(document.versions[0].date, '2025-01-10', 'dated by the delivery date read');
  assert.equal(document.versions[0].extract.habilitations.length, 2);
  assert.ok(document.versions[0].textSourceId, 'the OCR text is kept');
  await shoot(page, 'management-habilitations');
  // Back on the card: the pills and the alert line count the expired and the soon entry.
  await card().getByRole('button', { name: 'Management' }).click();
  await card().getByText('1 périmé', { exact: true }).waitFor();
  await card().getByText('1 à J-30', { exact: true }).waitFor();
  const alert = card().getByRole('list', { name: 'Alertes' }).getByRole('button');
  await alert.getByText('1 habilitation périmée · 1 à J-30').waitFor();
  await alert.getByText('Habilitations de Karim Haddad').waitFor();
  await card().getByRole('button', { name: 'Qualité : 1 document' }).waitFor();
  await shoot(page, 'management-alerts');
  await alert.click();
  await card().getByRole('tab', { name: /Habilitations/, selected: true }).waitFor();
  await expectDocumentsSynchronised('the sheet imported then read by OCR');
});

test('the sheet is previewed in the PDF reader and saved where the dialog says', async () => {
  const sheet = card().getByRole('article', { name: 'Karim Haddad' });
  await sheet.getByRole('button', { name: 'Aperçu' }).click();
  const reader = page.getByRole('dialog').filter({ hasText: 'habilitations-haddad.pdf' });
  await reader.locator('canvas').first().waitFor({ timeout: waits.long });
  await shoot(page, 'management-preview');
  await reader.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  assert.equal(await eventually(() => page.getByRole('dialog').count(), (count) => count === 0), 0, 'the reader closed');
  await sheet.getByRole('button', { name: 'Télécharger' }).click();
  const saved = await eventually(() => existsSync(path('copie-habilitations.pdf')));
  assert.ok(saved, 'the download wrote the chosen file');
  assert.deepEqual(readFileSync(path('copie-habilitations.pdf')), readFileSync(path('habilitations-haddad.pdf')));
});

test('on the input data page a PT is imported for the poste and read into its collection', async () => {
  await control({
    collection_markdown: { 'PT_SEI13.pdf p1-3': ['Couverture', 'Liste des folios insérés\n| Folio 1 | 1 | + |\n| Folio 2 | 2 | + |', 'E12 FOLIO 1'] },
    collection_annotations: {
      'PT_SEI13.pdf p1': { nature: 'couverture', indice: 'B', date: '2024-05-06' },
      'PT_SEI13.pdf p2': { nature: 'document', code: 'E12', titre: 'Schémas' },
    },
  });
  await card().getByRole('button', { name: 'Management' }).click();
  await card().getByRole('button', { name: 'Données d’entrée : 1 poste' }).click();
  const inputs = main().locator('section.input-data');
  await inputs.getByText('CH-2026-41 · 1 base · 1 poste · 3 documents à importer').waitFor();
  const row = inputs.getByRole('row', { name: 'Poste SEI 13' });
  await row.getByText('SEI · Ligne 830 000').waitFor();
  await shoot(page, 'management-inputs-empty');
  await row.getByRole('button', { name: 'Importer le PT' }).click();
  const detail = inputs.getByLabel('Détail Plan technique');
  // The reading ends with its inventory, or with a refusal on the page's error line.
  const ended = detail.getByRole('button', { name: /^Inventaire · 3 p\./ }).or(page.locator('#error-notifications').getByRole('alert'));
  await ended.first().waitFor({ timeout: waits.long });
  const refusal = page.locator('#error-notifications').getByRole('alert');
  assert.equal(await refusal.count(), 0, `the reading was refused: ${await refusal.allTextContents()}`);
  await inputs.getByText('CH-2026-41 · 1 base · 1 poste · 2 documents à importer').waitFor();
  // The reading wrote the indice read on the cover over the "?" the file name gave.
  await row.getByText('Ind. B').waitFor();
  const pt = await storedDocument('200.PT');
  const [, records] = await call(page, 'list_project_records', { projectId });
  assert.equal(pt.document.group, records.find((record) => record.kind === 'installation').id);
  const read = pt.document.versions[0];
  assert.deepEqual([read.indice, read.date, read.extract.collection.version, read.extract.collection.pages], ['B', '2024-05-06', 12, 3]);
  assert.deepEqual(read.extract.collection.anomalies, ['E12 : folio(s) 2 marqué(s) présent(s) mais introuvable(s) dans le PDF.']);
  await shoot(page, 'management-inputs-read');
  await detail.getByRole('button', { name: /^Inventaire · / }).click();
  const inventory = page.getByRole('dialog', { name: 'Inventaire de la collection' });
  await inventory.getByText('E12', { exact: true }).first().waitFor();
  await shoot(page, 'management-inventory');
  await inventory.getByRole('button', { name: 'Fermer' }).click();
  assert.equal(await eventually(() => page.getByRole('dialog').count(), (count) => count === 0), 0, 'the inventory closed');
  await expectDocumentsSynchronised('the PT imported then read into its collection');
});

// On a workstation that is not bound the database is SQLite's own file, which sqlite3 reads.
let localDir;
const sql = (query) => databaseQuery(localDir, query);
const documentRow = (section, query) => sql(`SELECT ${query} FROM project_documents WHERE json_extract(payload,'$.section')='${section}'`);

test('not bound, the card tells the manager; a NOG document is imported without OCR and corrected in the dialog', async () => {
  writeFileSync(path('local-answers.jsonl'), [path('NOG-SEI13-c.pdf'), path('habilitations-haddad.pdf')].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  localDir = scratch('corvantile-e2e-management-local-');
  local = await startScreens(program, localDir, { env: { CORVANTILE_DIALOG_SCRIPT: path('local-answers.jsonl') }, viewport, errors: consoleErrors });
  page = local.page;
  await page.goto(local.address);
  await createFirstAdministrator(page, { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' });
  const [ok, id] = await call(page, 'save_project', { input: { id: null, revision: null, name: projectName, number: 'CH-2026-42', companyId: null, status: 'active', details: {} } });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: projectName }).getByRole('button', { name: 'Ouvrir' }).click();
  await card().getByText('Poste non relié à la plateforme : les documents restent sur ce poste et l’OCR Mistral n’est pas disponible.').waitFor();
  await card().getByRole('button', { name: /^Qualité : / }).click();
  await card().getByRole('tab', { name: /NOG/ }).click();
  await card().getByRole('button', { name: 'Importer un document' }).click();
  const row = card().getByRole('listitem', { name: 'NOG-SEI13-c' });
  await row.getByText(/^date \? · 1 version · Lucie Garnier/).waitFor();
  await row.locator('.management-indice').getByText('C', { exact: true }).waitFor();
  assert.equal(await row.getByRole('button', { name: 'Lire par OCR (pas encore lu)' }).count(), 0);
  assert.equal(documentRow('105.02', "revision||'|'||json_extract(payload,'$.versions[0].indice')||'|'||json_extract(payload,'$.versions[0].kind')"), '1|C|pdf');
  await shoot(page, 'management-local-list');
  await row.getByRole('button', { name: 'Corriger' }).click();
  const dialog = page.getByRole('dialog', { name: 'Corriger « NOG-SEI13-c »' });
  await dialog.getByText('Corriger les données lues').waitFor();
  await dialog.getByLabel('Titre').fill('NOG du poste SEI 13');
  await dialog.getByLabel('Date du document').fill('2026-02-03');
  await dialog.getByLabel('Indice').fill(' D ');
  await dialog.getByLabel('Référence').fill('NOG-SEI13-005');
  await shoot(page, 'management-correction');
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  const corrected = card().getByRole('listitem', { name: 'NOG du poste SEI 13' });
  await corrected.getByText(/^NOG-SEI13-005 · 03\/02\/2026 · 1 version/).waitFor();
  assert.equal(
    documentRow('105.02', "revision||'|'||json_extract(payload,'$.versions[0].indice')||'|'||json_extract(payload,'$.versions[0].extract.reference')||'|'||json_extract(payload,'$.versions[0].date')"),
    '2|D|NOG-SEI13-005|2026-02-03',
  );
  assert.equal(sql("SELECT count(*) FROM sync_outbox"), '0', 'a workstation that is not bound queues nothing');
});

test('the document is deleted only once the box is ticked, its file purged', async () => {
  const hash = documentRow('105.02', "json_extract(payload,'$.versions[0].hash')");
  const id = documentRow('105.02', 'id');
  assert.equal(sql(`SELECT count(*) FROM geo_sources WHERE sha256='${hash}'`), '1');
  await card().getByRole('listitem', { name: 'NOG du poste SEI 13' }).getByRole('button', { name: 'Supprimer définitivement' }).click();
  const dialog = page.getByRole('dialog', { name: 'Supprimer définitivement ce document ?' });
  await dialog.getByText('Le fichier, sa version et les données lues par l’OCR sont effacés, ainsi que son texte indexé pour Z.O.R.V.I.N.').waitFor();
  const confirm = dialog.getByRole('button', { name: 'Supprimer définitivement' });
  assert.equal(await confirm.isDisabled(), true);
  await dialog.getByRole('checkbox', { name: 'Je comprends que ce document ne pourra pas être récupéré.' }).check();
  await shoot(page, 'management-delete');
  await confirm.click();
  await card().getByText('Aucun document dans « NOG ». Importez un PDF : son indice et sa date sont lus automatiquement.').waitFor();
  assert.equal(sql(`SELECT json_extract(payload,'$.deleted')||'|'||json_array_length(payload,'$.versions') FROM project_documents WHERE id='${id}'`), '1|0');
  assert.equal(sql(`SELECT count(*) FROM geo_sources WHERE sha256='${hash}'`), '0');
  assert.equal(sql(`SELECT count(*) FROM audit_events WHERE action='project_document.delete' AND entity_id='${id}'`), '1');
});

test('a habilitation typed in the correction of an unread sheet raises its alert', async () => {
  await card().getByRole('tab', { name: /Habilitations/ }).click();
  await card().getByRole('button', { name: 'Importer pour un agent' }).click();
  const picker = page.getByRole('dialog', { name: 'Habilitations : pour qui ?' });
  await picker.getByLabel('Autre personne (sous-traitant, intérimaire…)').fill('Paul Vidal');
  await picker.getByLabel('Autre personne (sous-traitant, intérimaire…)').press('Enter');
  const sheet = card().getByRole('article', { name: 'Paul Vidal' });
  await sheet.getByText('Habilitations à lire par OCR ou à saisir (bouton Corriger).').waitFor();
  assert.equal(await sheet.getByText('Toutes valides').count(), 0, 'an unread sheet carries no verdict');
  await shoot(page, 'management-unread-sheet');
  await sheet.getByRole('button', { name: 'Corriger' }).click();
  const dialog = page.getByRole('dialog', { name: 'Corriger « Habilitations — Paul Vidal »' });
  await dialog.getByText('Aucune ligne — ajouter une habilitation', { exact: true }).waitFor();
  // Control-K over an open dialog stacks no second one: two frames drawn, still one dialog.
  await page.keyboard.press('Control+K');
  await framesDrawn(page);
  assert.equal(await page.getByRole('dialog', { name: 'Navigation rapide' }).count(), 0, 'no quick navigation over « Corriger »');
  await dialog.getByRole('button', { name: 'Ajouter une habilitation', exact: true }).click();
  const added = dialog.getByRole('group', { name: 'Habilitations (hors électrique) 1' });
  await added.getByLabel('Libellé').fill('RIE');
  await added.getByLabel('Fin de validité').fill(day(-2));
  await added.getByText('Périmée', { exact: true }).waitFor();
  await dialog.getByText('1 habilitation · 0 électrique').waitFor();
  await dialog.getByRole('button', { name: 'Enregistrer' }).click();
  await sheet.getByText('1 périmée', { exact: true }).waitFor();
  assert.equal(documentRow('105.00', "json_extract(payload,'$.versions[0].extract.habilitations[0].libelle')||'|'||json_extract(payload,'$.versions[0].extract.habilitations[0].finValidite')"), `RIE|${day(-2)}`);
  await card().getByRole('button', { name: 'Management' }).click();
  await card().getByText('1 périmé', { exact: true }).waitFor();
  await card().getByRole('list', { name: 'Alertes' }).getByText('Habilitations de Paul Vidal').waitFor();
  await shoot(page, 'management-local-alerts');
  assert.deepEqual(consoleErrors, []);
});
