// End-to-end run of the "Sécurité" page against the real native side:
//   node e2e/safety.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: opens "Sécurité" from the project's folder
// tile, writes a briefing (defaults, typed points, ASP, rules, participants),
// saves it (sqlite3 reads `safety_documents`, nothing in `sync_outbox`), saves
// its PDF in French (the texts not given left out or as ruled lines; only FR
// offered), leaves with changes, writes the
// notice "Installation en service" and an A3 isolation sheet whose PDFs are
// saved through the scripted dialog (pdfinfo, pdftotext, qpdf), deletes the
// notice through its dialog, saves the rules poster alone in French and
// consults the page as a reader.
// Screenshots of each screen go to test-output/safety-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, screenshots, shoot, shootSettled, signIn, viewport, databaseQuery } from './ui.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/safety.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const projectName = 'Poste de Lyon Part-Dieu';

let host, address, browser, page, dataDir, files, projectId;
const consoleErrors = [];
const briefingPath = () => join(files, 'briefing.pdf');
const noticePath = () => join(files, 'affiche.pdf');
const isolationPath = () => join(files, 'isolement.pdf');
const posterPath = () => join(files, 'regles.pdf');

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-safety-files-');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [briefingPath(), noticePath(), isolationPath(), posterPath()].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  dataDir = scratch('corvantile-e2e-safety-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const sql = (query) => databaseQuery(dataDir, query);
const pdf = (tool, path, ...options) => execFileSync(tool, [...options, path, ...(tool === 'pdftotext' ? ['-'] : [])], { encoding: 'utf8' });
const banner = () => page.locator('#error-notifications');
const button = (name) => main().getByRole('button', { name, exact: true });

test('the project folder tile opens an empty "Sécurité" page', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const [company, answer] = await call(page, 'save_company', { id: null, revision: null, name: 'Signaux du Rhône', logoHash: null });
  assert.equal(company, true, JSON.stringify(answer));
  const input = { id: null, revision: null, name: projectName, number: 'CH-2026-31', companyId: answer.id, status: 'active', details: { line: '890 000', post: 'PRS Part-Dieu' } };
  const [ok, id] = await call(page, 'save_project', { input });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: projectName }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: 'Sécurité : 0 briefing, 0 fiche ou affiche' }).click();
  await heading(page, 'Sécurité').waitFor();
  await main().getByText('CH-2026-31 · 0 document').waitFor();
  await main().getByText('Aucun document de sécurité : créez le premier briefing du chantier.').waitFor();
  await shoot(page, 'safety-empty');
});

test('a briefing starts from its defaults, counts its points and is saved on this workstation only', async () => {
  await main().locator('.safety-kind').filter({ hasText: 'Briefing sécurité' }).getByRole('button', { name: 'Nouveau' }).click();
  await heading(page, /^Briefing sécurité du \d\d\/\d\d\/\d{4}/).waitFor();
  // Without a central profile the project team is empty: the user alone, with the company as entity.
  const participants = main().locator('.safety-rows li');
  assert.equal(await participants.count(), 1);
  assert.equal(await participants.getByLabel('Nom', { exact: true }).inputValue(), 'Lucie Garnier');
  assert.equal(await participants.getByLabel('Entité', { exact: true }).inputValue(), 'Signaux du Rhône');
  assert.equal(await main().getByRole('checkbox', { name: 'EPI', exact: true }).isChecked(), true);
  assert.equal(await main().getByRole('textbox', { name: 'Ligne', exact: true }).inputValue(), '890 000');
  await main().getByText('4 / 19').waitFor();
  await main().getByRole('textbox', { name: 'Nature des travaux' }).fill('Remplacement du coffret CDV 12');
  assert.equal(await main().getByRole('checkbox', { name: 'Nature des travaux' }).isChecked(), true);
  await main().getByRole('switch', { name: 'Chantier avec annonce (ASP)' }).check();
  await main().getByRole('radio', { name: 'Mobile' }).click();
  await main().getByText('6 / 26').waitFor();
  await main().locator('.safety-rules').getByRole('button', { name: /^7 ?Engins & outils/ }).click();
  await main().locator('.safety-rules').getByRole('button', { name: /^2 ?EPI/ }).click();
  await main().getByRole('button', { name: 'Ajouter un participant' }).click();
  await participants.nth(1).getByLabel('Nom', { exact: true }).fill('Karim Haddad');
  await main().getByLabel('Rôle', { exact: true }).fill('RIE');
  await shoot(page, 'safety-briefing');
  await main().getByRole('heading', { name: /Partie spécifique au briefing ASP/ }).scrollIntoViewIfNeeded();
  await shoot(page, 'safety-briefing-asp');
  await button('Enregistrer').click();
  await main().getByText('Briefing sécurité enregistré.').waitFor();
  const row = sql(`SELECT kind||'|'||revision||'|'||json_extract(payload,'$.asp')||'|'||json_extract(payload,'$.typeChantier')||'|'||json_extract(payload,'$.regles')||'|'||json_array_length(payload,'$.participants') FROM safety_documents`);
  assert.equal(row, 'briefing|1|1|mobile|[6,1]|2');
  assert.equal(sql(`SELECT json_extract(payload,'$.items.nature.value')||'|'||json_extract(payload,'$.createdBy') FROM safety_documents`), 'Remplacement du coffret CDV 12|Lucie GARNIER');
  assert.equal(sql(`SELECT count(*) FROM sync_outbox WHERE request_json LIKE '%safety%' OR entity_id IN (SELECT id FROM safety_documents)`), '0');
  assert.equal(await button('Enregistrer').isDisabled(), true);
});

test('the briefing prints in French, the texts not given left out or ruled for the hand, and no other language offered', async () => {
  const languages = main().getByRole('radiogroup', { name: 'Langue d’impression du briefing' });
  assert.deepEqual(await languages.getByRole('radio').allTextContents(), ['FR']);
  // One click a save: each takes the next answer of the dialog script.
  await button('PDF').click();
  await main().getByText(`PDF enregistré : ${briefingPath()}`).waitFor({ timeout: 30000 });
  pdf('qpdf', briefingPath(), '--check');
  const text = pdf('pdftotext', briefingPath());
  for (const words of ['BRIEFING SÉCURITÉ', 'PARTIE SPÉCIFIQUE AU BRIEFING ASP', 'Remplacement du coffret CDV 12', 'NOM ET SIGNATURE DES PARTICIPANTS', 'Karim Haddad', 'LES 10 RÈGLES', 'QUI SAUVENT', 'APPLIQUONS-LES !', 'Je respecte les consignes']) assert.match(text, new RegExp(words));
  assert.doesNotMatch(text, /undefined|attest|rulesPill|rulesSlogan|ruleAnnonce|ruleOrdre|textes absents/);
  assert.match(pdf('pdfinfo', briefingPath()), /Pages:\s+3/);
  execFileSync('pdftoppm', ['-png', '-r', '60', briefingPath(), join(screenshots, 'safety-briefing-pdf')]);
  copyFileSync(briefingPath(), join(screenshots, 'safety-briefing.pdf'));
  assert.equal(await banner().count(), 0);
  await shoot(page, 'safety-briefing-saved-pdf');
  await button('Aperçu').click();
  await page.getByRole('dialog').getByRole('img', { name: /^Page 1 du document / }).waitFor({ timeout: 20000 });
  await shootSettled(page, 'safety-briefing-preview');
  await page.getByRole('dialog').getByRole('button', { name: 'Fermer' }).click();
});

test('leaving a changed briefing asks first, and saving from the question keeps the change', async () => {
  await main().locator('.safety-rules').getByRole('button', { name: /^9 ?Électricité/ }).click();
  await main().getByRole('button', { name: 'Sécurité' }).first().click();
  await page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' }).getByText('Les modifications de ce document seront perdues.').waitFor();
  await shoot(page, 'safety-leave');
  await page.getByRole('alertdialog').getByRole('button', { name: 'Enregistrer' }).click();
  await heading(page, 'Sécurité').waitFor();
  assert.equal(sql(`SELECT revision||'|'||json_extract(payload,'$.regles') FROM safety_documents`), '2|[6,1,8]');
  await main().getByText('Remplacement du coffret CDV 12').waitFor();
  await main().getByText('Lucie Garnier (RIE) · 2 participants · ASP').waitFor();
});

test('the notice "Installation en service" is written, previewed and saved as an A4 landscape PDF', async () => {
  await main().locator('.safety-kind').filter({ hasText: 'Installation en service' }).getByRole('button', { name: 'Nouveau' }).click();
  await heading(page, /^Installation en service · PRS Part-Dieu/).waitFor();
  const persons = main().locator('.safety-rows li');
  await persons.nth(0).getByLabel('Nom', { exact: true }).fill('Claire Morel');
  await persons.nth(0).getByLabel('Fonction', { exact: true }).fill('Responsable VT');
  await persons.nth(0).getByLabel('Téléphone', { exact: true }).fill('06 12 34 56 78');
  await persons.nth(1).getByRole('button', { name: /^Retirer/ }).click();
  assert.equal(await persons.nth(0).getByRole('button', { name: /^Retirer/ }).isDisabled(), true);
  await main().getByRole('textbox', { name: 'Mention en bas d’affiche' }).fill('Installation mise en service le 18 décembre');
  await main().getByLabel('Miniature de l’affiche').getByText('Claire Morel').waitFor();
  await button('Enregistrer').click();
  await main().getByText('Installation en service enregistré.').waitFor();
  await button('Aperçu').click();
  await page.getByRole('dialog').getByText('CH-2026-31 · aperçu avant impression').waitFor();
  await page.getByRole('dialog').getByRole('img', { name: /^Page 1 du document / }).waitFor();
  await shootSettled(page, 'safety-notice-preview');
  await page.getByRole('dialog').getByRole('button', { name: 'Fermer' }).click();
  await shoot(page, 'safety-notice');
  const printed = page.waitForResponse((response) => response.url().includes('/__invoke/print_ite'));
  await button('Imprimer').click();
  assert.equal((await printed).status(), 200);
  await button('PDF').click();
  await main().getByText(`PDF enregistré : ${noticePath()}`).waitFor();
  pdf('qpdf', noticePath(), '--check');
  assert.match(pdf('pdfinfo', noticePath()), /Page size:\s+841\.89 x 595\.28 pts \(A4\)/);
  const text = pdf('pdftotext', noticePath());
  for (const words of ['INSTALLATION', 'EN SERVICE', 'PRS Part-Dieu', 'Claire Morel', '06 12 34 56 78', 'Installation mise en service le 18 décembre', 'Généré avec Corvantile Studio']) assert.match(text, new RegExp(words));
  copyFileSync(noticePath(), join(screenshots, 'safety-notice.pdf'));
  await button('Sécurité').click();
  await heading(page, 'Sécurité').waitFor();
});

test('the isolation sheet prints in A3 landscape with its batteries and provisional columns', async () => {
  await main().locator('.safety-kind').filter({ hasText: 'Suivi de l’isolement' }).getByRole('button', { name: 'Nouveau' }).click();
  await heading(page, /^Suivi de l’isolement · PRS Part-Dieu/).waitFor();
  await main().getByRole('radio', { name: 'A3 paysage' }).click();
  const batteries = main().locator('.safety-card').filter({ hasText: 'Batteries' }).locator('.safety-rows li');
  assert.equal(await batteries.count(), 4);
  await batteries.nth(0).getByLabel('Moyenne (MΩ)', { exact: true }).fill('12,5');
  await batteries.nth(0).getByLabel('Emplacement', { exact: true }).fill('Salle relais');
  await batteries.nth(3).getByLabel('Batterie', { exact: true }).fill('48 V');
  await main().getByLabel('Miniature de la feuille').getByText('12,5 MΩ').waitFor();
  await shoot(page, 'safety-isolation');
  await button('Enregistrer').click();
  await main().getByText('Suivi de l’isolement enregistré.').waitFor();
  await button('PDF').click();
  await main().getByText(`PDF enregistré : ${isolationPath()}`).waitFor();
  pdf('qpdf', isolationPath(), '--check');
  assert.match(pdf('pdfinfo', isolationPath()), /Page size:\s+1190\.55 x 841\.89 pts \(A3\)/);
  const text = pdf('pdftotext', isolationPath());
  for (const words of ['FEUILLE DE SUIVI DE L’ISOLEMENT', 'PROV POSE', '24V P', '48 V', 'Salle relais', '12,5', 'Relevé avant travaux', 'A3 paysage']) assert.match(text, new RegExp(words));
  copyFileSync(isolationPath(), join(screenshots, 'safety-isolation.pdf'));
  await button('Sécurité').click();
  await heading(page, 'Sécurité').waitFor();
  await main().getByText('A3 paysage · 24V P, 24V L, 230 V, 48 V').waitFor();
  await main().getByRole('heading', { name: 'Documents du chantier' }).scrollIntoViewIfNeeded();
  await shoot(page, 'safety-list');
});

test('the rules poster alone prints in French, its pill and slogan left out, and a notice is deleted for good', async () => {
  const rulesCard = main().locator('.safety-kind.is-rules');
  assert.deepEqual(await rulesCard.getByRole('radio').allTextContents(), ['FR']);
  await rulesCard.getByRole('button', { name: 'PDF' }).click();
  await main().getByText(`PDF enregistré : ${posterPath()}`).waitFor({ timeout: 30000 });
  pdf('qpdf', posterPath(), '--check');
  const poster = pdf('pdftotext', posterPath());
  for (const words of ['LES 10 RÈGLES', 'QUI SAUVENT', 'HABILITATION', 'Je ne circule jamais dans la zone', 'APPLIQUONS-LES !', 'Généré avec Corvantile Studio']) assert.match(poster, new RegExp(words));
  assert.doesNotMatch(poster, /undefined|rulesPill|rulesSlogan/);
  execFileSync('pdftoppm', ['-png', '-r', '60', posterPath(), join(screenshots, 'safety-poster-pdf')]);
  const notice = main().locator('li').filter({ hasText: 'Claire Morel' });
  await notice.getByRole('button', { name: 'Supprimer' }).click();
  const dialog = page.getByRole('alertdialog', { name: 'Supprimer ce document ?' });
  await dialog.getByText('Installation en service · PRS Part-Dieu — suppression définitive : elle ne peut pas être annulée.').waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Supprimer définitivement' }).isDisabled(), true);
  await dialog.getByText('Je supprime définitivement ce document de sécurité.').click();
  await shoot(page, 'safety-delete');
  await dialog.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await main().getByText('Installation en service · PRS Part-Dieu supprimé définitivement.').waitFor();
  assert.equal(sql(`SELECT group_concat(kind, ',') FROM (SELECT kind FROM safety_documents ORDER BY kind)`), 'briefing,isolement');
  assert.equal(sql(`SELECT count(*) FROM audit_events WHERE entity_type='safety_document' AND action='safety.delete'`), '1');
  assert.equal(sql(`SELECT count(*) FROM sync_outbox WHERE request_json LIKE '%safety%'`), '0');
  await main().getByRole('button', { name: projectName }).click();
  await main().getByRole('button', { name: 'Sécurité : 1 briefing, 1 fiche ou affiche' }).waitFor();
});

test('a reader opens and previews the documents but cannot create, save or delete them', async () => {
  const reader = { firstName: 'Paul', lastName: 'Martin', username: 'pmartin', password: 'lecture seule du chantier 2026' };
  const [created, answer] = await call(page, 'create_user', { input: { ...reader, role: 'reader', email: '', phone: '' } });
  assert.equal(created, true, JSON.stringify(answer));
  await page.getByRole('button', { name: 'Verrouiller la session' }).click();
  await signIn(page, reader);
  await page.locator('.app-frame').waitFor();
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: projectName }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: /^Sécurité :/ }).click();
  await heading(page, 'Sécurité').waitFor();
  for (const card of await main().locator('.safety-kind:not(.is-rules)').all()) assert.equal(await card.getByRole('button', { name: 'Nouveau' }).isDisabled(), true);
  assert.equal(await main().getByRole('button', { name: 'Supprimer' }).count(), 0);
  await main().getByRole('button', { name: /Centre ou poste PRS Part-Dieu/ }).click();
  await main().getByText('Consultation seule : le chantier n’est pas modifiable avec ce compte.').waitFor();
  assert.equal(await button('Enregistrer').count(), 0);
  assert.equal(await main().getByRole('textbox', { name: 'Centre ou poste' }).isDisabled(), true);
  await shoot(page, 'safety-reader');
  await button('Aperçu').click();
  await page.getByRole('dialog').locator('canvas').first().waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Fermer' }).click();
  assert.deepEqual(consoleErrors, []);
});
