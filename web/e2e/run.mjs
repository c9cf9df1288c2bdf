// End-to-end run of the browser host in headless Chromium:
//   node e2e/run.mjs PROGRAM DIST_FOLDER
// starts PROGRAM --serve on a fresh data directory, opens its printed address
// in Debian's Chromium (fresh profile) and checks the page, every asset of
// DIST_FOLDER, the gate (secret and Origin), the admission of calls (the
// bridge's key, the access table, sub-frames and pages of other origins) and
// the scripted dialogs, then stops the host with SIGTERM and expects a clean
// exit.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, relative, sep } from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium, removeScratch, scratch, startHost, stopHost, watchConsole } from './host.mjs';

const [program, distFolder] = process.argv.slice(2);
if (!program || !distFolder) throw new Error('usage: node e2e/run.mjs PROGRAM DIST_FOLDER');

// What each kind of file of the front end must be served as.
const expectedTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.gif': 'image/gif',
  '.jpg': 'image/jpeg',
  '.webp': 'image/webp',
  '.ttf': 'font/ttf',
  '.otf': 'font/otf',
  '.wasm': 'application/wasm',
  '.wav': 'audio/wav',
  '.gz': 'application/gzip',
  '.xlsx': 'application/zip',
  '.txt': 'text/plain',
  // No known signature and no listed extension: the rule's default. The PDF
  // library fetches these as bytes, whatever their type.
  '': 'text/html',
  '.bcmap': 'text/html',
  '.pfb': 'text/html',
  '.icc': 'text/html',
};

function distFiles(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => {
      const path = join(entry.parentPath ?? entry.path, entry.name);
      return { key: '/' + relative(folder, path).split(sep).join('/'), bytes: readFileSync(path) };
    });
}

const hashSource = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;

function directive(policy, name) {
  const found = policy.split('; ').find((part) => part.startsWith(name + ' '));
  return found ? found.slice(name.length + 1).split(' ') : null;
}

let host, address, origin, browser, page;
const consoleErrors = [];

// The browser host's dialogs answer from this script, one answer per dialog.
const dialogAnswers = ['"/srv/plans/voie 1.pdf"', 'null', '["/srv/a.kml","/srv/b.kml"]'];

before(async () => {
  const dialogScript = join(scratch('corvantile-e2e-dialogs-'), 'answers.jsonl');
  writeFileSync(dialogScript, dialogAnswers.join('\n') + '\n');
  ({ host, address, origin } = await startHost(program, scratch('corvantile-e2e-data-'), {
    env: { CORVANTILE_DIALOG_SCRIPT: dialogScript },
  }));
  browser = await launchChromium();
  page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, consoleErrors);
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) host.kill('SIGKILL');
  removeScratch();
});

test('the entry page loads under the policy with no console error', async () => {
  const response = await page.goto(address);
  assert.equal(response.status(), 200);
  assert.equal(page.url(), origin + '/', 'the secret leaves the address bar');
  await page.locator('#root main').first().waitFor();
  assert.match(await page.locator('#root').innerText(), /Corvantile Studio/);
  assert.equal(await page.evaluate(() => document.cookie), '', 'the secret cookie is out of reach of scripts');

  // The bridge is the page's first inline script, allowed by its own hash.
  const bridge = (await response.text()).match(/<script>(.*?)<\/script>/s)[1];
  assert.match(bridge, /__CORVANTILE_BRIDGE__/);
  const policy = response.headers()['content-security-policy'];
  const scripts = distFiles(distFolder).filter(({ key }) => /\.m?js$/.test(key));
  assert.deepEqual(
    directive(policy, 'script-src').sort(),
    ["'self'", "'wasm-unsafe-eval'", hashSource(bridge), ...scripts.map(({ bytes }) => hashSource(bytes))].sort(),
  );
  assert.deepEqual(directive(policy, 'style-src'), ["'self'", "'unsafe-inline'"]);
  assert.equal(response.headers()['access-control-allow-origin'], origin);
  assert.deepEqual(consoleErrors, []);
});

test('every asset is served whole with its content type', async () => {
  for (const { key, bytes } of distFiles(distFolder)) {
    const type = expectedTypes[extname(key)];
    assert.ok(type, `no expected content type for ${key}: add its kind to expectedTypes`);
    const response = await page.request.get(origin + key);
    assert.equal(response.status(), 200, key);
    assert.equal(response.headers()['content-type'], type, key);
    assert.equal(response.headers()['access-control-allow-origin'], origin, key);
    assert.ok(Buffer.from(await response.body()).equals(bytes), `${key} is served as built`);
  }
});

test('a request without the secret or from another origin is refused', async () => {
  const cookie = (await browser.cookies(origin)).find(({ name }) => name === 'corvantile_secret');
  assert.ok(cookie?.httpOnly && cookie.sameSite === 'Strict', 'the secret cookie is HttpOnly and SameSite=Strict');
  const withCookie = { Cookie: `corvantile_secret=${cookie.value}` };

  for (const [path, init] of [
    ['/', {}],
    ['/index.html', { headers: { Cookie: 'corvantile_secret=' + '0'.repeat(64) } }],
    ['/__invoke/x', { method: 'POST', body: '{}' }],
    ['/__events', {}],
    ['/', { headers: { ...withCookie, Origin: 'http://evil.example' } }],
    ['/__invoke/x', { method: 'POST', body: '{}', headers: { ...withCookie, Origin: 'http://localhost:1' } }],
  ]) {
    const response = await fetch(origin + path, { ...init, redirect: 'manual' });
    assert.equal(response.status, 403, `${path} ${JSON.stringify(init.headers ?? {})}`);
  }
});

// A call through the page's bridge: [status, content type, body text].
const bridgeCall = (frame, command, args = {}) =>
  frame.evaluate(
    async ([command, args]) => {
      const response = await window.__CORVANTILE_BRIDGE__.invoke(command, JSON.stringify(args), 'application/json');
      return [response.status, response.headers.get('Content-Type'), await response.text()];
    },
    [command, args],
  );

test('the page calls through its bridge, and the access table decides', async () => {
  const text = 'text/plain; charset=utf-8';
  for (const [command, expected] of [
    ['x', [400, text, 'Command x not found']],
    ['cloud_login_resume', [200, 'application/json', 'null']],
    ['plugin:opener|open_url', [400, text, 'Command plugin:opener|open_url not allowed by ACL']],
    ['plugin:notification|notify', [400, text, 'Command plugin:notification|notify not allowed by ACL']],
    ['plugin:window|set_size', [400, text, 'Command plugin:window|set_size not allowed by ACL']],
    ['plugin:Window|is_fullscreen', [400, text, 'Command plugin:Window|is_fullscreen not allowed by ACL']],
    ['plugin:dialog|message', [400, text, 'Command message not found']],
    ['plugin:window|is_fullscreen', [200, 'application/json', 'false']],
  ]) {
    assert.deepEqual(await bridgeCall(page, command), expected, command);
  }
});

test('a call without the bridge key is refused before admission', async () => {
  const statuses = await page.evaluate(async () => {
    const post = (headers) =>
      fetch('/__invoke/plugin%3Aevent%7Clisten', { method: 'POST', headers, body: '{"event":"e"}' }).then((r) => r.status);
    return [await post({}), await post({ 'X-Corvantile-Key': '0'.repeat(64) })];
  });
  assert.deepEqual(statuses, [403, 403]);
  const events = await page.evaluate(() => fetch('/__events').then((r) => r.status));
  assert.equal(events, 403, 'the event stream needs the key too');
});

test('a page of another origin, and the sub-frames it holds, cannot call', async () => {
  // A page of another origin on this machine, holding the host's page in a sub-frame.
  const foreign = createServer((_, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end(`<!doctype html><title>other</title><iframe src="${origin}/"></iframe>`);
  });
  await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  try {
    const other = await browser.newPage();
    const framing = other.waitForResponse((response) => response.url() === origin + '/');
    await other.goto(`http://127.0.0.1:${foreign.address().port}/`);
    // The page itself: whatever cookie the browser sends along, the host refuses its Origin.
    const refused = other.waitForResponse(origin + '/__invoke/x');
    await other.evaluate(
      (target) => fetch(target, { method: 'POST', mode: 'no-cors', credentials: 'include', body: '{}' }),
      origin + '/__invoke/x',
    );
    assert.equal((await refused).status(), 403);

    // The host's page asked for by the sub-frame carries no bridge, and may be
    // framed by nobody: the browser never runs it there.
    const framed = await framing;
    assert.equal((await framed.request().allHeaders())['sec-fetch-dest'], 'iframe');
    assert.match(framed.headers()['content-security-policy'] ?? '', /frame-ancestors 'none'/);
    assert.equal((await framed.text()).includes('__CORVANTILE_BRIDGE__'), false);
    const sub = other.frames().find((frame) => frame !== other.mainFrame());
    assert.ok(sub, 'the sub-frame is there');
    const shown = await sub.evaluate(() => document.querySelector('#root') !== null).catch(() => false);
    assert.equal(shown, false, 'the host page does not run in the sub-frame');
    await other.close();
  } finally {
    foreign.close();
  }
});

test('the dialogs answer from the script the host was given', async () => {
  const answers = [];
  for (const [command, options] of [
    ['plugin:dialog|open', { filters: [{ name: 'PDF', extensions: ['pdf'] }] }],
    ['plugin:dialog|save', { defaultPath: 'suivi.xlsx' }],
    ['plugin:dialog|open', { multiple: true }],
    ['plugin:dialog|open', {}],
  ]) {
    answers.push(await bridgeCall(page, command, { options }));
  }
  assert.deepEqual(
    answers.map(([status, , body]) => [status, JSON.parse(body)]),
    [
      [200, '/srv/plans/voie 1.pdf'],
      [200, null],
      [200, ['/srv/a.kml', '/srv/b.kml']],
      [200, null],
    ],
  );
});

test('the event stream opens with the key', async () => {
  const opened = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const source = window.__CORVANTILE_BRIDGE__.events();
        source.onopen = () => {
          source.close();
          resolve(true);
        };
        source.onerror = () => resolve(false);
      }),
  );
  assert.equal(opened, true);
});

test('the host stops cleanly on SIGTERM', async () => {
  await browser.close();
  browser = null;
  assert.deepEqual(await stopHost(host), { code: 0, signal: null });
});
