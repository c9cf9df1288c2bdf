// The ITE maintenance PDF, its frames, merging and printing through the
// browser host, from the page's own bridge in headless Chromium:
//   node e2e/ite_pdf.mjs PROGRAM
// starts PROGRAM --serve in local mode on a fresh data directory, signs the
// first administrator in through the form, then asks maintenance_ite_render
// for a sheet with two readings, maintenance_ite_focus for its frames,
// maintenance_merge_pdfs for two sheets and print_ite for the result; then
// publishes a verified zone, lists it, reads its stored PDF on the byte road
// and previews it twice through the render cache. The PDFs are read by
// qpdf --check and pdfinfo, the readings page by pdftotext.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium, removeScratch, scratch, startHost } from './host.mjs';
import { createFirstAdministrator } from './ui.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/ite_pdf.mjs PROGRAM');

const admin = { firstName: 'Hélène', lastName: 'Roussel', username: 'hroussel', password: 'circuit de voie 2026' };
const identification = {
  line: 'Ligne 830000', post: 'Poste 12', zone: 'Z12', electrification: '1,5KV', mounting: 'Ligne', technology: 'Birail',
  termination: 'CIT 1400CT1', betType: 'N.S1-BET-24-CC-4F', frequency: 'F2', kmStart: '12,000', kmEnd: '12,800',
  resistanceEmission: '4', resistanceReception: '5', shunt: '0,15 Ω',
};
const releves = [
  { entryDate: '2026-03-05', visaAgent: 'H. R.', measured_u1: '12', checkShunt: 'X' },
  { entryDate: '2026-09-01', visaAgent: 'B. N.', measured_u1: '13.5' },
];

let host, browser, page;

before(async () => {
  let address;
  ({ host, address } = await startHost(program, scratch('corvantile-e2e-ite-pdf-data-')));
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

/** A command through the bridge: its status, type, and its bytes or its text. */
const call = (name, args) =>
  page.evaluate(
    async ({ name, args }) => {
      const response = await window.__CORVANTILE_BRIDGE__.invoke(name, JSON.stringify(args), 'application/json');
      const type = response.headers.get('Content-Type') ?? '';
      if (type.startsWith('application/octet-stream'))
        return { ok: response.ok, type, bytes: Array.from(new Uint8Array(await response.arrayBuffer())) };
      return { ok: response.ok, type, text: await response.text() };
    },
    { name, args },
  );

const pdfinfo = (bytes, name) => {
  const path = join(scratch('corvantile-e2e-ite-pdf-'), name);
  writeFileSync(path, Uint8Array.from(bytes));
  assert.match(execFileSync('qpdf', ['--check', path], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
  return Object.fromEntries(
    execFileSync('pdfinfo', [path], { encoding: 'utf8' })
      .split('\n')
      .filter((line) => line.includes(':'))
      .map((line) => [line.slice(0, line.indexOf(':')), line.slice(line.indexOf(':') + 1).trim()]),
  );
};

test('the sheet, its frames, the merge and the print answer as bytes the consumer tools read', async () => {
  const sheet = await call('maintenance_ite_render', { identification, releves, format: 'pdf', logo: null });
  assert.equal(sheet.ok, true, sheet.text);
  const info = pdfinfo(sheet.bytes, 'sheet.pdf');
  assert.equal(info.Pages, '2');
  assert.match(info['Page size'], /\(A4\)/);
  // The reading typed with a point prints with a decimal comma.
  const path = join(scratch('corvantile-e2e-ite-pdf-'), 'readings.pdf');
  writeFileSync(path, Uint8Array.from(sheet.bytes));
  const text = execFileSync('pdftotext', ['-f', '2', '-l', '2', path, '-'], { encoding: 'utf8' });
  assert.ok(text.includes('13,5') && !text.includes('13.5'), 'the reading prints 13,5');

  const frames = await call('maintenance_ite_focus', { identification, releves, focus: 'rk:1:measured_u1' });
  const boxes = JSON.parse(frames.text);
  assert.equal(boxes.length, 1);
  assert.equal(boxes[0][0], 1, 'the reading table is the second page');

  const merged = await call('maintenance_merge_pdfs', { parts: [sheet.bytes, sheet.bytes] });
  assert.equal(merged.ok, true, merged.text);
  const both = pdfinfo(merged.bytes, 'merged.pdf');
  assert.equal(both.Pages, '4');
  assert.equal(both['PDF version'], '1.5');

  const printed = await call('print_ite', { bytes: merged.bytes });
  assert.deepEqual([printed.ok, printed.text], [true, 'null']);
  const refused = await call('print_ite', { bytes: [37, 80, 68, 70] });
  assert.deepEqual(JSON.parse(refused.text), { code: 'Storage', message: 'PDF d’impression invalide.' });
  const unreadable = await call('maintenance_merge_pdfs', { parts: [[1, 2, 3]] });
  assert.deepEqual(JSON.parse(unreadable.text), { code: 'Storage', message: 'Impossible de préparer le PDF de maintenance.' });
});

test('a verified zone is published, listed, read as its stored bytes and previewed from the cache', async () => {
  const json = async (name, args) => {
    const answer = await call(name, args);
    assert.equal(answer.ok, true, `${name}: ${answer.text}`);
    return JSON.parse(answer.text);
  };
  const projectId = await json('save_project', {
    input: { id: null, revision: null, name: 'Poste de Massy', number: 'CH-2026-12', companyId: null, status: 'active', details: {} },
  });
  const measured = {
    measured_uvePlus: '108', measured_uveMinus: '13', measured_uvrPlus: '20,0', measured_uvrMinus: '12', measured_u1: '8',
    measured_u2: '41', measured_cadence: '189', technicalVisa: 'Validé par agent qualifié', visaAgent: 'J. Martin',
    visaDate: '2026-12-17',
  };
  const sheet = await json('save_ite_sheet', {
    id: null, revision: null, inputs: { ...identification, ...measured, projectId }, snapshot: false,
  });
  const published = await json('publish_ite_document', { sheetId: sheet.id, revision: sheet.revision });
  assert.equal(published.revision, 1);
  assert.deepEqual(await json('list_ite_documents', { projectId, sheetId: null }), [published]);

  const stored = await call('read_ite_document', { id: published.id });
  assert.equal(stored.type, 'application/octet-stream');
  assert.equal(createHash('sha256').update(Uint8Array.from(stored.bytes)).digest('hex'), published.sha256);
  assert.equal(pdfinfo(stored.bytes, 'published.pdf').Pages, '2');

  const first = await json('preview_ite_document', { sheetId: sheet.id, version: null });
  const second = await json('preview_ite_document', { sheetId: sheet.id, version: null });
  assert.deepEqual([first.cached, second.cached, second.key], [false, true, first.key]);
  assert.equal(pdfinfo(second.bytes, 'preview.pdf').Pages, '2');
});
