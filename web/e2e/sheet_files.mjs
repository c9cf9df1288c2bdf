// End-to-end run of the sheet files against the real native side:
//   node e2e/sheet_files.mjs PROGRAM
// starts PROGRAM --serve in local mode with a scripted dialog and a fake
// xdg-open first on PATH (it writes down what it is asked to open), and from
// the page, through the browser host's bridge with binary call bodies (a
// file's bytes inside its object, as the screens send them): saves an
// anomaly sheet's PDF where the dialog chose, writes its e-mail draft and a
// batch of three, which the "mail program" opens in order, exports two
// maintenance PDFs into a chosen folder, exports the « Suivi FA » workbook
// and imports it into another project. A cancelled dialog answers null.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fakeOpener, launchChromium, removeScratch, scratch, startHost } from './host.mjs';
import { call, createFirstAdministrator } from './ui.mjs';
import { eventually } from './waits.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/sheet_files.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** A small PDF of one page whose text names `label`. */
function pdf(label) {
  return Buffer.from(
    `%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n` +
      `3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n% ${label}\ntrailer << /Root 1 0 R >>\n%%EOF\n`,
  );
}

let host, browser, page, files, opened;
const pdfPath = () => join(files, 'FA VT 12.pdf');
const exportFolder = () => join(files, 'export');
const workbookPath = () => join(files, 'Suivi FA.xlsx');

before(async () => {
  files = scratch('corvantile-e2e-sheet-files-');
  mkdirSync(exportFolder());
  const opener = fakeOpener(files);
  opened = opener.opened;
  // The dialogs in the order the run opens them; null cancels.
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [pdfPath(), exportFolder(), workbookPath(), null].map((answer) => JSON.stringify(answer)).join('\n'));
  let address;
  ({ host, address } = await startHost(program, scratch('corvantile-e2e-sheet-files-data-'), {
    env: { CORVANTILE_DIALOG_SCRIPT: dialogScript, PATH: opener.path },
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

/**
 * A call with bytes through the page's bridge, its body binary as the
 * front end's transport writes it: `bytes` the top-level byte members,
 * `files` a list of {name, bytes} whose bytes travel as "files[].bytes".
 */
const binaryCall = (command, args, bytes = {}, files = null) =>
  page.evaluate(
    async ([command, args, bytes, files]) => {
      const encoder = new TextEncoder();
      const members = Object.entries(bytes).map(([name, value]) => ({ name, list: false, values: [Uint8Array.from(value)] }));
      const text = { ...args };
      if (files) {
        text.files = files.map(({ name }) => ({ name }));
        members.push({ name: 'files[].bytes', list: true, values: files.map((file) => Uint8Array.from(file.bytes)) });
      }
      const parts = [];
      const number = (value) => {
        const field = new Uint8Array(4);
        new DataView(field.buffer).setUint32(0, value, true);
        parts.push(field);
      };
      const json = encoder.encode(JSON.stringify(text));
      number(json.length);
      parts.push(json);
      number(members.length);
      for (const member of members) {
        const name = encoder.encode(member.name);
        number(name.length);
        parts.push(name);
        number((member.list ? 0x8000_0000 : 0) + member.values.length);
        for (const value of member.values) number(value.length);
      }
      for (const member of members) parts.push(...member.values);
      const body = new Uint8Array(parts.reduce((size, part) => size + part.length, 0));
      let at = 0;
      for (const part of parts) {
        body.set(part, at);
        at += part.length;
      }
      const response = await window.__CORVANTILE_BRIDGE__.invoke(command, body, 'application/vnd.corvantile.call');
      const type = response.headers.get('Content-Type') ?? '';
      return [response.ok, type.startsWith('application/json') ? await response.json() : await response.text()];
    },
    [command, args, bytes, files],
  );

const expectOk = ([ok, answer]) => {
  assert.equal(ok, true, JSON.stringify(answer));
  return answer;
};
const openedPaths = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

let project, sheet;

test('an anomaly sheet is recorded on a project with its MOE recipients', async () => {
  project = expectOk(await call(page, 'save_project', { input: { name: 'Voies Nord', number: '12/34 A', status: 'active', details: {} } }));
  expectOk(await call(page, 'fa_settings_save', { projectId: project, recipients: 'moe@exemple.fr; etudes@exemple.fr', orderNumber: 'CMD-7' }));
  const fa = { number: 12, status: 'a_envoyer', origin: 'VT', poste: 'SEI 13', installationName: 'Rack', subject: 'Signal éteint',
               description: 'Lampe & câble', blocking: true, createdBy: 'x', createdAt: '2026-01-01T00:00:00Z' };
  sheet = expectOk(await call(page, 'fa_save', { projectId: project, id: null, expectedRevision: 0, fa })).id;
});

test("the sheet's PDF is written where the dialog chose, bit for bit", async () => {
  const bytes = pdf('FA 12');
  const saved = expectOk(await binaryCall('fa_save_pdf', { id: sheet, fileName: 'FA VT n°12' }, { pdf: [...bytes] }));
  assert.equal(saved, pdfPath());
  assert.equal(sha256(readFileSync(saved)), sha256(bytes));
});

test('the drafts are written and opened in the mail program, in order', async () => {
  const draft = expectOk(await binaryCall('fa_mail_draft', { id: sheet, fileName: 'FA 12.pdf', signer: null }, { pdf: [...pdf('draft')] }));
  assert.match(draft, /FA-VT-12-12_34 A-\d{8}-\d{6}\.eml$/);
  const message = readFileSync(draft, 'latin1');
  assert.match(message, /\r\nTo: moe@exemple\.fr, etudes@exemple\.fr\r\n/);
  assert.match(message, /X-Unsent: 1\r\n/);
  const sent = [1, 2, 3].map((n) => ({ name: `FA ${n}.pdf`, bytes: [...pdf(`batch ${n}`)] }));
  const batch = expectOk(await binaryCall('fa_mail_batch', { projectId: project, subject: 'Envoi des FA', body: 'Bonjour' }, {}, sent));
  assert.equal(batch.length, 1);
  assert.match(readFileSync(batch[0], 'latin1'), /filename="FA 3\.pdf"/);
  // The mail program is started apart: its log line may follow the answer.
  const expected = [draft, ...batch];
  assert.deepEqual(await eventually(openedPaths, (paths) => paths.length >= expected.length), expected);
});

test('maintenance PDFs go into the chosen folder under their file names', async () => {
  const sent = [{ name: 'Fiche BSP / 1', bytes: [...pdf('m1')] }, { name: '  .Fiche 2', bytes: [...pdf('m2')] }];
  const answer = expectOk(await binaryCall('maintenance_export_pdfs', { projectId: project }, {}, sent));
  assert.deepEqual(answer, { count: 2, folder: exportFolder() });
  assert.equal(sha256(readFileSync(join(exportFolder(), 'Fiche BSP _ 1.pdf'))), sha256(Buffer.from(sent[0].bytes)));
  assert.equal(sha256(readFileSync(join(exportFolder(), 'Fiche 2.pdf'))), sha256(Buffer.from(sent[1].bytes)));
});

test('the « Suivi FA » workbook is exported and taken into another project', async () => {
  const exported = expectOk(await call(page, 'fa_export_excel', { projectId: project }));
  assert.equal(exported, workbookPath());
  assert.equal(readFileSync(exported).subarray(0, 4).toString('latin1'), 'PK\x03\x04');
  const other = expectOk(await call(page, 'save_project', { input: { name: 'Voies Sud', number: 'S-1', status: 'active', details: {} } }));
  assert.deepEqual(expectOk(await call(page, 'fa_import_excel', { projectId: other, path: exported })), { imported: 1, skipped: 0, invalid: 0 });
  assert.deepEqual(expectOk(await call(page, 'fa_import_excel', { projectId: other, path: exported })), { imported: 0, skipped: 1, invalid: 0 });
  const [ok, refusal] = await call(page, 'fa_import_excel', { projectId: other, path: join(files, 'absent.xlsx') });
  assert.deepEqual([ok, refusal.message], [false, 'Fichier illisible.']);
});

test('a cancelled dialog answers null and writes nothing', async () => {
  const before = openedPaths().length;
  assert.equal(expectOk(await binaryCall('fa_save_pdf', { id: sheet, fileName: 'x' }, { pdf: [...pdf('x')] })), null);
  assert.equal(openedPaths().length, before);
});
