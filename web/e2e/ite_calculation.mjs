// The ITE calculation through the browser host, its replies read by python3:
//   node e2e/ite_calculation.mjs PROGRAM PYTHON3
// starts PROGRAM --serve in local mode on a fresh data directory, opens it in
// headless Chromium, calls calculate_ite through the page's bridge before
// anyone has signed in, then, once the first administrator's form has
// signed one in, for each case of e2e/ite_replies.py; the reply texts, as
// the host sent them, are checked by `ite_replies.py check` with python3's
// json module.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium, removeScratch, scratch, startHost } from './host.mjs';
import { createFirstAdministrator } from './ui.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/ite_calculation.mjs PROGRAM PYTHON3');

const replies = join(import.meta.dirname, 'ite_replies.py');
const admin = { firstName: 'Hélène', lastName: 'Roussel', username: 'hroussel', password: 'circuit de voie 2026' };

let host, browser, page;

before(async () => {
  let address;
  ({ host, address } = await startHost(program, scratch('corvantile-e2e-ite-data-')));
  browser = await launchChromium();
  page = browser.pages()[0] ?? (await browser.newPage());
  await page.goto(address);
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) host.kill('SIGKILL');
  removeScratch();
});

/** calculate_ite through the bridge: whether the reply was a success, its type and its text as sent. */
const calculate = (inputs) =>
  page.evaluate(async (inputs) => {
    const response = await window.__CORVANTILE_BRIDGE__.invoke('calculate_ite', JSON.stringify({ inputs }), 'application/json');
    return { ok: response.ok, type: response.headers.get('Content-Type'), text: await response.text() };
  }, inputs);

test('calculate_ite answers every case as its table says', async () => {
  const cases = JSON.parse(execFileSync(python, [replies, 'cases'], { encoding: 'utf8' }));
  const answered = [];
  for (const c of cases.filter((c) => c.beforeSignIn)) answered.push({ name: c.name, ...(await calculate(c.inputs)) });
  await createFirstAdministrator(page, admin);
  for (const c of cases.filter((c) => !c.beforeSignIn)) answered.push({ name: c.name, ...(await calculate(c.inputs)) });
  const file = join(scratch('corvantile-e2e-ite-replies-'), 'replies.json');
  writeFileSync(file, JSON.stringify(answered));
  execFileSync(python, [replies, 'check', file], { stdio: 'inherit' });
});
