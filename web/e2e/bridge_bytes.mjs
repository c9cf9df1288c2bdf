// Bytes across the browser host's bridge in headless Chromium:
//   node e2e/bridge_bytes.mjs HARNESS
// starts HARNESS (the browser host over the byte test page and the test byte
// commands), opens its address and reads the page's report: byte strings of
// 0, 1, 65,536 and 40 MiB bytes round-trip bit for bit through the front
// end's transport, the protocol's refusals hold on the binary road, and a
// call without the key is refused before admission. A binary call with the
// key but from another Origin is refused too.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, test } from 'node:test';
import { devToolsChromium, removeScratch, servedAddress, stopHost } from './host.mjs';
import { eventually, waits } from './waits.mjs';
import { spawnOwned, startUp } from './walk.mjs';

const [harness] = process.argv.slice(2);
if (!harness) throw new Error('usage: node e2e/bridge_bytes.mjs HARNESS');

let host;
let address;
let browser;
let page;

before(async () => {
  host = spawnOwned(harness, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  address = await startUp('host', () => servedAddress(host));
  browser = await devToolsChromium(address);
  page = await browser.page(new URL(address).origin);
});

after(async () => {
  await browser?.close();
  if (host) assert.deepEqual(await stopHost(host), { code: 0, signal: null });
  removeScratch();
});

const refusals = [
  'invalid args `pdf` for command `fa_save_pdf`: element 2: expected a byte value 0..255, found the integer 256',
  'invalid args `parts` for command `maintenance_merge_pdfs`: element 0: expected an array of byte values, found the integer 1',
  'invalid args `id` for command `fa_save_pdf`: expected a string, found an array',
  'invalid args `pdf` for command `fa_save_pdf`: command fa_save_pdf missing required key pdf',
];

test('bytes round-trip bit for bit, refusals stand, and a call without the key is refused', async () => {
  assert.equal(await eventually(() => page.evaluate('window.bytesReport !== undefined'), (value) => value === true, { timeout: waits.long }), true, 'the page reported');
  const report = await page.evaluate('window.bytesReport');
  assert.equal(report.failed, undefined, report.failed);
  assert.equal(report.host, 'browser');
  const whole = { hash: true, back: true, merged: true, answerIsBytes: true };
  assert.deepEqual(report.sizes, { 0: whole, 1: whole, 65536: whole, [40 << 20]: whole });
  assert.equal(report.parts, true);
  assert.deepEqual(report.nested, { many: true, large: true });
  assert.equal(report.numbers, true);
  assert.equal(report.shortNumbers, createHash('sha256').update(Buffer.from([1, 2, 255])).digest('hex'));
  assert.deepEqual(report.refusals, refusals);
  assert.deepEqual(report.keyless, ['answered 403', 'answered 403', 'answered 403']);
  assert.equal(report.keptNothing, true);
});

test('a binary call with the key from another Origin is refused before admission', async () => {
  // The key as the page's bridge holds it, read from the page the host served.
  // The printed address trades its secret for the cookie every later request shows.
  const moved = await fetch(address, { redirect: 'manual' });
  const cookie = moved.headers.get('Set-Cookie')?.split(';')[0];
  assert.ok(cookie, 'the printed address gives the cookie');
  const served = await fetch(new URL('/', address), { headers: { Cookie: cookie, 'Sec-Fetch-Dest': 'document' } });
  const html = await served.text();
  const key = html.match(/const key = "([0-9a-f]{64})"/)?.[1];
  assert.ok(key, 'the served page holds the key');
  const binary = Buffer.from([2, 0, 0, 0, 123, 125, 1, 0, 0, 0, 3, 0, 0, 0, 112, 100, 102, 1, 0, 0, 0, 1, 0, 0, 0, 9]);
  const target = new URL('/__invoke/maintenance_merge_pdfs', address).href;
  const headers = { Cookie: cookie, 'Content-Type': 'application/vnd.corvantile.call', 'X-Corvantile-Key': key };
  const post = (origin) => fetch(target, { method: 'POST', headers: { ...headers, Origin: origin }, body: binary });
  const foreign = await post('http://127.0.0.1:1');
  assert.equal(foreign.status, 403);
  // The same call from the host's own Origin goes through: the key was right.
  const own = await post(new URL(address).origin);
  assert.equal(own.status, 400);
  assert.match(await own.text(), /invalid args `parts` for command `maintenance_merge_pdfs`: command maintenance_merge_pdfs missing required key parts/);
});
