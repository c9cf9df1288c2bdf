// The ITE files through the browser host, from the page's own bridge in
// headless Chromium:
//   node e2e/ite_files.mjs PROGRAM PYTHON3
// starts PROGRAM --serve in local mode with its save dialogs scripted
// (CORVANTILE_DIALOG_SCRIPT) and a fake xdg-open first on PATH that records
// what it opens; exports a project of two zones as a workbook and as a PDF,
// writes the workbook copy of a zone under the data folder and saves a
// published document and a draft as PDFs. python3-openpyxl, qpdf and pdfinfo
// read the files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fakeOpener, launchChromium, removeScratch, scratch, startHost } from './host.mjs';
import { createFirstAdministrator } from './ui.mjs';

const [program, python] = process.argv.slice(2);
if (!python) throw new Error('usage: node e2e/ite_files.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Claire', lastName: 'Dubois', username: 'cdubois', password: 'circuit de voie 2026' };
const zone = {
  line: 'Ligne 830000', post: 'Poste 12', electrification: '1,5KV', mounting: 'Ligne', technology: 'Birail',
  termination: 'CIT 1400CT1', betType: 'N.S1-BET-24-CC-4F', frequency: 'F2', kmStart: '12,000', kmEnd: '12,800',
  resistanceEmission: '4', resistanceReception: '5', shunt: '0,15 Ω', measured_uvePlus: '108', measured_uveMinus: '13',
  measured_uvrPlus: '20,0', measured_uvrMinus: '12', measured_u1: '8', measured_u2: '41', measured_cadence: '189',
  technicalVisa: 'Validé par agent qualifié', visaAgent: 'J. Martin', visaDate: '2026-12-17',
};

let host, browser, page, dataDir, files, opened;

before(async () => {
  dataDir = scratch('corvantile-e2e-ite-files-data-');
  files = scratch('corvantile-e2e-ite-files-');
  const opener = fakeOpener(files);
  opened = opener.opened;
  const script = join(files, 'dialogs.jsonl');
  const answers = ['project.xlsx', 'project.pdf', 'published.PDF', 'draft.pdf'].map((name) => JSON.stringify(join(files, name)));
  writeFileSync(script, [...answers, 'null'].join('\n') + '\n');
  let address;
  ({ host, address } = await startHost(program, dataDir, {
    env: { CORVANTILE_DIALOG_SCRIPT: script, PATH: opener.path },
  }));
  browser = await launchChromium();
  page = browser.pages()[0] ?? (await browser.newPage());
  await page.goto(address);
  await createFirstAdministrator(page, admin);
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) host.kill('SIGKILL');
  removeScratch();
});

/** A command's JSON answer through the bridge; a refusal fails the test. */
const answer = async (name, args) => {
  const { ok, text } = await page.evaluate(
    async ({ name, args }) => {
      const response = await window.__CORVANTILE_BRIDGE__.invoke(name, JSON.stringify(args), 'application/json');
      return { ok: response.ok, text: await response.text() };
    },
    { name, args },
  );
  assert.equal(ok, true, `${name}: ${text}`);
  return JSON.parse(text);
};

const pages = (path) => {
  assert.match(execFileSync('qpdf', ['--check', path], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
  return execFileSync('pdfinfo', [path], { encoding: 'utf8' }).match(/^Pages:\s*(\d+)$/m)[1];
};
const worksheets = (path) =>
  JSON.parse(execFileSync(python, ['-c', 'import json, sys, openpyxl; print(json.dumps(openpyxl.load_workbook(sys.argv[1]).sheetnames))', path], { encoding: 'utf8' }));

test('a project exported, a workbook copy opened, a published document and a draft saved as PDF', async () => {
  const projectId = await answer('save_project', {
    input: { id: null, revision: null, name: 'Poste de Massy', number: 'CH-2026-12', companyId: null, status: 'active', details: {} },
  });
  const sheets = [];
  for (const name of ['Z2', 'Z1'])
    sheets.push(await answer('save_ite_sheet', { id: null, revision: null, inputs: { ...zone, zone: name, projectId }, snapshot: false }));

  const exported = { projectId, scope: 'project', inputs: {}, sheetId: null, version: null };
  assert.deepEqual(await answer('export_ite', { ...exported, format: 'xlsx' }), { path: join(files, 'project.xlsx'), zoneCount: 2 });
  assert.equal(worksheets(join(files, 'project.xlsx')).length, 2);
  assert.deepEqual(await answer('export_ite', { ...exported, format: 'pdf' }), { path: join(files, 'project.pdf'), zoneCount: 2 });
  assert.equal(pages(join(files, 'project.pdf')), '4');

  const copy = await answer('open_ite_maintenance', { inputs: { ...zone, zone: 'Z1', projectId }, sheetId: null, version: null });
  assert.equal(copy.opened, true);
  assert.deepEqual(readdirSync(join(dataDir, 'exports', 'ite')).length, 1);
  assert.equal(statSync(copy.path).mode & 0o777, 0o600);
  assert.equal(worksheets(copy.path).length, 1);

  const [sheet] = sheets;
  const published = await answer('publish_ite_document', { sheetId: sheet.id, revision: sheet.revision });
  const saved = await answer('export_ite_document', { sheetId: null, version: null, artifactId: published.id, openAfter: false });
  assert.equal(saved, join(files, 'published.PDF'));
  assert.equal(pages(saved), '2');
  const draft = await answer('export_ite_document', { sheetId: sheet.id, version: null, artifactId: null, openAfter: true });
  assert.equal(pages(draft), '2');
  assert.equal(await answer('export_ite_document', { sheetId: sheet.id, version: null, artifactId: null, openAfter: false }), null);
  assert.deepEqual(readFileSync(opened, 'utf8').trim().split('\n'), [copy.path, draft]);
});
