// End-to-end run of the entries a technician types as the trade writes them,
// against the real native side:
//   node e2e/trade_entry.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: fills an ITE track-circuit sheet with the
// rule set's own choices and the kilometre point « 192+350 » and reads the
// calculation panel (then a kilometre point it refuses), saves the sheet's
// PDF (qpdf, pdftotext); opens a sheet stored with « 1,5 kV », « ligne » and
// « CIT 1400 CT1 » typed before the choice lists and sees it computed;
// opens a work sheet whose CDV are named « CdV 12 » and « z1302A » and reads
// their tabs, cards and joint choices; opens a reprise closed before it is
// sent and reads its steps. Screenshots go to
// test-output/trade-entry-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, notebookRecord, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, waits } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/trade_entry.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };
const projectName = 'Ligne N – Versailles';

let host, address, browser, page, files, projectId;
const consoleErrors = [];
const itePdf = () => join(files, 'ite.pdf');
const iteTypedBeforePdf = () => join(files, 'ite-typed-before.pdf');

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-trade-entry-files-');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [itePdf(), iteTypedBeforePdf()].map((path) => JSON.stringify(path) + '\n').join(''));
  ({ host, address, browser, page } = await startScreens(program, scratch('corvantile-e2e-trade-entry-data-'), {
    env: { CORVANTILE_DIALOG_SCRIPT: dialogScript },
    viewport,
    errors: consoleErrors,
  }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const answer = async (command, args) => {
  const [ok, value] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(value)}`);
  return value;
};
const openProject = async () => {
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: projectName }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('heading', { name: projectName }).first().waitFor();
};
// The editor's live sheet has drawn the sheet as it stands.
const previewDrawn = () =>
  page.locator('.maintenance-editor .live-sheet-state').filter({ hasText: /^À jour · / }).waitFor({ timeout: waits.long });
const field = (label) => page.locator('.maintenance-editor').getByLabel(label, { exact: true });
// A select: its label's text holds its options too, so it goes by its name.
const choice = (label) => page.locator('.maintenance-editor').getByRole('combobox', { name: label, exact: true });
// The options of a select, its empty choice left out.
const offered = (label) => choice(label).evaluate((select) => [...select.options].map((option) => option.value).filter(Boolean));
// The open sheet's PDF, saved through the scripted dialog, holds each of `expected`.
async function savePdf(path, expected) {
  await page.locator('.maintenance-editor').getByRole('button', { name: 'PDF', exact: true }).click();
  await page.getByText(`PDF enregistré : ${path}`, { exact: false }).waitFor({ timeout: waits.long });
  execFileSync('qpdf', ['--check', path]);
  const text = execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
  for (const shown of expected) assert.ok(text.includes(shown), `${shown} in the sheet`);
}
async function scrollTo(locator, above = 12) {
  await locator.evaluate((element, above) => {
    const scroller = element.closest('main');
    scroller.scrollTo(0, element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop - above);
  }, above);
}

test('the ITE form computes a zone chosen from the rule set and typed « 192+350 », and names a point it cannot read', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  projectId = await answer('save_project', { input: { id: null, revision: null, name: projectName, number: 'CH-2026-07', companyId: null, status: 'active', details: { post: 'SEI 76' } } });
  await answer('save_project_record', {
    input: { id: null, projectId, kind: 'installation', parentId: null, equipmentId: null, revision: null, fields: { name: 'SEI 76', line: '420000', lineName: 'Paris à Brest' } },
  });
  await openProject();
  await main().getByRole('button', { name: /^Fiches de maintenance :/ }).click();
  await heading(page, 'Fiches de maintenance').waitFor();
  await main().getByRole('button', { name: 'Nouvelle fiche', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByLabel('Rechercher un type de fiche').fill('ITE');
  await dialog.getByRole('radio', { name: /Circuits de voie ITE/ }).check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();

  const editor = page.locator('.maintenance-editor');
  await field('Zone').fill('Z1302A');
  // The fields that choose the table offer the calculation's own spellings.
  assert.deepEqual(await offered('Électrification'), ['Sans', '1,5KV', '25KV']);
  const chosen = [
    ['Électrification', '1,5KV'],
    ['Montage', 'Ligne'],
    ['Technologie', 'Birail'],
    ['Matériel de terminaison', 'CIT 1400CT1'],
    ['Type BET', 'N.S1-BET-24-CC-4F'],
    ['Fréquence', 'F2'],
    ['Shunt', '0,15 Ω'],
  ];
  for (const [label, option] of chosen) {
    // The terminations offered follow the electrification and technology chosen.
    if (label === 'Matériel de terminaison') assert.deepEqual(await offered(label), ['CIT 1000CT3', 'CIT 1400CT1']);
    await choice(label).selectOption(option);
  }
  // Kilometre points are texts as the trade writes them; the resistances are numbers.
  const typed = [
    ['Point kilométrique début', '192+350'],
    ['Point kilométrique fin', '193+150'],
    ['Résistance du câblage émission (Ω)', '4'],
    ['Résistance du câblage réception (Ω)', '5'],
  ];
  for (const [label, text] of typed) await field(label).fill(text);
  const panel = editor.locator('.calc-panel').first();
  await panel.getByText('Birail RE=10 · À VÉRIFIER').waitFor({ timeout: waits.step });
  await panel.getByText('Calculée depuis les PK : 800 m · palier 800 m').waitFor();
  assert.doesNotMatch(await panel.innerText(), /Nombre invalide|non couverte/);
  await previewDrawn();
  await scrollTo(editor.locator('fieldset', { has: page.locator('legend', { hasText: 'Montage et matériel' }) }));
  await shoot(page, 'trade-entry-ite-typed');
  await scrollTo(panel);
  await shoot(page, 'trade-entry-ite-computed');

  await field('Point kilométrique fin').fill('193 + 150');
  await panel.getByText('Point kilométrique fin : Point kilométrique invalide : écrivez-le 192+350 ou 192,350.', { exact: false }).waitFor({ timeout: waits.step });
  await previewDrawn();
  await scrollTo(panel);
  await shoot(page, 'trade-entry-ite-refused');
  await field('Point kilométrique fin').fill('193+150');
  await panel.getByText('Birail RE=10 · À VÉRIFIER').waitFor({ timeout: waits.step });

  await editor.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  // The PDF button stands before the save too: the stored sheet is waited for.
  const listed = async () => (await answer('maintenance_list', { projectId })).items.find((item) => item.sheet.repere === 'Z1302A');
  const saved = (await eventually(listed, (item) => item?.sheet.identification.kmEnd === '193+150')).sheet.identification;
  assert.deepEqual(
    Object.fromEntries(['electrification', 'mounting', 'termination', 'shunt', 'kmStart', 'kmEnd', 'resistanceEmission'].map((key) => [key, saved[key]])),
    { electrification: '1,5KV', mounting: 'Ligne', termination: 'CIT 1400CT1', shunt: '0,15 Ω', kmStart: '192+350', kmEnd: '193+150', resistanceEmission: '4' },
  );
  await savePdf(itePdf(), ['192+350', '193+150', '1,5KV', 'CIT 1400CT1']);
  execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', itePdf(), join(screenshots, 'trade-entry-ite-pdf')]);
});

test('an ITE sheet typed « 1,5 kV », « ligne », « CIT 1400 CT1 » before the choice lists reads and computes unchanged', async () => {
  const { items } = await answer('maintenance_list', { projectId });
  const typedBefore = structuredClone(items.find((item) => item.sheet.repere === 'Z1302A').sheet);
  typedBefore.repere = 'Z1302B';
  Object.assign(typedBefore.identification, { electrification: '1,5 kV', mounting: 'ligne', termination: 'CIT 1400 CT1' });
  await answer('maintenance_save', { projectId, id: null, expectedRevision: 0, sheet: typedBefore });
  const editor = page.locator('.maintenance-editor');
  await editor.getByRole('button', { name: 'Fiches de maintenance', exact: true }).click();
  const row = main().getByRole('button', { name: /^Z1302B/ });
  await actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('corvantile-maintenance-changed'))), row);
  await row.click();
  for (const [label, value] of [['Électrification', '1,5 kV'], ['Montage', 'ligne'], ['Matériel de terminaison', 'CIT 1400 CT1']]) assert.equal(await choice(label).inputValue(), value, label);
  assert.equal(await field('Point kilométrique début').inputValue(), '192+350');
  const panel = editor.locator('.calc-panel').first();
  await panel.getByText('Birail RE=10 · À VÉRIFIER').waitFor({ timeout: waits.step });
  assert.doesNotMatch(await panel.innerText(), /Nombre invalide|non couverte/);
  await previewDrawn();
  await scrollTo(editor.locator('fieldset', { has: page.locator('legend', { hasText: 'Montage et matériel' }) }));
  await shoot(page, 'trade-entry-ite-typed-before');
  await savePdf(iteTypedBeforePdf(), ['192+350', '193+150', '1,5 kV', 'CIT 1400 CT1']);
});

test('a work sheet writes CDV named « CdV 12 » and « z1302A » as they are named', async () => {
  const range = (min, max) => ({ min, max });
  const reference = {
    docType: 'consignes',
    cdvs: [
      { id: 'c1', zone: 'CdV 12', poste: 'SEI 76', voie: '1', frequence: '2300', pkDebut: '20,856', pkFin: '19,437', plages: { uem: range('12', '12,5') } },
      { id: 'c2', zone: 'z1302A', poste: 'SEI 76', voie: '1', frequence: '1700', pkDebut: '19,437', pkFin: '18,102', plages: { uem: range('11', '12') } },
    ],
    bsps: [],
    dcvs: [],
  };
  await answer('work_sheet_save', { projectId, id: null, expectedRevision: 0, doc: reference });
  await openProject();
  await main().getByRole('button', { name: /^Fiches de travail :/ }).click();
  await heading(page, 'Fiches de travail').waitFor();
  await main().getByRole('button', { name: 'Nouvelle fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await dialog.getByLabel('Voie', { exact: true }).fill('1');
  await dialog.getByText('2 / 2 CDV · ordre du référentiel').waitFor();
  await dialog.getByRole('radio', { name: /Relevé CDV voie/ }).check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await heading(page, 'Voie 1 — Relevé CDV voie Nouvelle À imprimer').waitFor();

  await main().getByRole('tab', { name: 'CDV et joints' }).click();
  const side = main().locator('select').filter({ has: page.locator('option', { hasText: 'Hors relevé' }) }).first();
  await side.waitFor();
  assert.deepEqual(await side.locator('option').allInnerTexts(), ['Hors relevé', 'CdV 12', 'z1302A']);
  await shoot(page, 'trade-entry-worksheet-joints');

  await main().getByRole('tab', { name: /^Relevés/ }).click();
  assert.deepEqual(await main().getByRole('tablist', { name: 'Équipements de la fiche' }).getByRole('tab').allInnerTexts(), ['CdV 12', 'z1302A']);
  await heading(page, 'CdV 12').waitFor();
  await shoot(page, 'trade-entry-worksheet-cdv');
  await main().getByRole('tab', { name: 'z1302A' }).click();
  await heading(page, 'CDV z1302A').waitFor();
  await shoot(page, 'trade-entry-worksheet-zone');
  await main().getByRole('button', { name: 'Fiches de travail' }).click();
  await page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' }).getByRole('button', { name: 'Quitter' }).click();
  await heading(page, 'Fiches de travail').waitFor();
});

test('a reprise closed before it is sent shows « À envoyer » as its step, and its closure date on the closure step', async () => {
  const created = await answer('cahier_vt_create', { projectId, cahier: notebookRecord('Cahier VT SEI 76', 'VT-1') });
  const reserve = { id: 'r1', number: 3, identification: 'Câble de terre desserré', observations: '', lift: null };
  await answer('cahier_vt_save', { id: created.id, expectedRevision: created.revision, cahier: { ...created.cahier, reserves: [reserve] }, seenActs: null });
  const signature = { name: 'Lucie GARNIER', function: 'Responsable VT', date: '2026-04-20' };
  await answer('fa_save', {
    projectId, id: null, expectedRevision: 0,
    fa: {
      number: 0, status: 'a_envoyer', origin: 'VT', orderNumber: '', poste: 'SEI 76', centre: '', installation: 'Châssis', installationName: 'Baie 2',
      referenceDocs: '', indice: '', subject: 'Câble de terre resserré', description: '', proposals: '', blocking: false, reprise: true,
      reserve: { cahierId: created.id, reserveId: 'r1', reserveNumber: 3, cahierTitle: 'Cahier VT SEI 76' }, photos: [], createdBy: '', createdAt: '',
      cancelReason: '', closure: { observation: 'Repris VT', signature },
    },
  });
  await openProject();
  await main().getByRole('button', { name: /^Fiches d’anomalie :/ }).click();
  await heading(page, 'Fiches d’anomalie').waitFor();
  const row = main().getByRole('row', { name: /Câble de terre resserré/ });
  await actUntil(() => page.evaluate(() => window.dispatchEvent(new Event('corvantile-fa-changed'))), row);
  await row.click();
  const editor = page.locator('.anomaly-editor');
  const steps = editor.locator('.fa-steps li');
  await steps.first().waitFor();
  assert.equal(await editor.locator('.fa-status').innerText(), 'À envoyer');
  assert.equal(await editor.locator('.fa-steps [aria-current="step"] strong').innerText(), 'À envoyer');
  assert.deepEqual(await steps.evaluateAll((items) => items.map((item) => item.querySelector('.muted')?.textContent.trim() ?? '')).then((dates) => dates.slice(1)), ['', '', '20/04/2026']);
  await shoot(page, 'trade-entry-fa-reprise');
  await editor.getByRole('button', { name: 'Fermer' }).click();
  assert.deepEqual(consoleErrors, []);
});
