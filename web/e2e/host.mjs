// What the end-to-end runs share: scratch folders, the browser host started
// on a data directory, and Debian's Chromium on a fresh profile, through
// Playwright or through DevTools alone.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const { ws: WebSocket } = createRequire(import.meta.url)('playwright-core/lib/utilsBundle');

export const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

const temporary = [];

/** A fresh folder, removed by removeScratch(). */
export function scratch(name) {
  const folder = mkdtempSync(join(tmpdir(), name));
  temporary.push(folder);
  return folder;
}

export function removeScratch() {
  for (const folder of temporary.splice(0)) rmSync(folder, { recursive: true, force: true });
}

/** Resolves to the first match of `pattern` in what `child` prints on `stream` (its first group). */
export function printed(child, stream, pattern, what) {
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`${what} printed nothing that matched ${pattern}`)), 30000);
    child[stream].on('data', (chunk) => {
      output += chunk;
      const found = output.match(pattern);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`${what} exited early with ${code}`)));
  });
}

const addressLine = /^(http:\/\/127\.0\.0\.1:\d+\/\?secret=[0-9a-f]{64})$/m;

/** The address with its secret that a browser host prints when it serves. */
export const servedAddress = (host) => printed(host, 'stdout', addressLine, 'the host');

/**
 * Starts `program --serve --data-dir dataDir`, in local mode unless `central`,
 * with its log in a scratch state folder; answers the process and the printed
 * address.
 */
export async function startHost(program, dataDir, { env = {}, central = false } = {}) {
  const mode = central ? [] : ['--legacy-migration'];
  const host = spawn(program, ['--serve', ...mode, '--data-dir', dataDir], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, XDG_STATE_HOME: scratch('corvantile-e2e-state-'), ...env },
  });
  const address = await servedAddress(host);
  return { host, address, origin: new URL(address).origin };
}

/** Stops the host with SIGTERM; answers how it exited. */
export function stopHost(host) {
  const exited = new Promise((resolve) => host.once('exit', (code, signal) => resolve({ code, signal })));
  host.kill('SIGTERM');
  return exited;
}

/** Chromium on a fresh profile, with the options of a browser context. */
export function launchChromium(options = {}) {
  return chromium.launchPersistentContext(scratch('corvantile-e2e-profile-'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    ...options,
  });
}

/**
 * Chromium on a fresh profile opened at `address`, driven through DevTools
 * alone: Playwright tracks every request of its pages and copies each body,
 * which makes a 40 MiB call ten times slower and, on a busy machine, long
 * enough for the host to give up on a stalled transfer. `page(url)` reaches
 * the open page whose address starts with `url`; `open(url)` opens another.
 */
export async function devToolsChromium(address) {
  const browser = spawn('/usr/bin/chromium', [
    ...chromiumFlags, `--user-data-dir=${scratch('corvantile-e2e-profile-')}`, '--remote-debugging-port=0', address,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  const devtools = new URL(await printed(browser, 'stderr', /DevTools listening on (ws:\/\/\S+)/, 'Chromium'));
  const endpoint = (path) => `http://${devtools.host}/json/${path}`;

  async function page(url) {
    let target;
    while (!target) {
      const targets = await (await fetch(endpoint('list'))).json();
      target = targets.find((t) => t.type === 'page' && t.url.startsWith(url));
      if (!target) await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const socket = new WebSocket(target.webSocketDebuggerUrl, { maxPayload: 1 << 30 });
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    });
    let lastId = 0;
    const waiting = new Map();
    socket.on('message', (data) => {
      const message = JSON.parse(data);
      waiting.get(message.id)?.(message);
      waiting.delete(message.id);
    });
    return {
      /** The value of `expression` in the page, its promise awaited. */
      async evaluate(expression) {
        const id = ++lastId;
        const answered = new Promise((resolve) => waiting.set(id, resolve));
        const params = { expression, awaitPromise: true, returnByValue: true };
        socket.send(JSON.stringify({ id, method: 'Runtime.evaluate', params }));
        const message = await answered;
        if (message.error) throw new Error(message.error.message);
        if (message.result?.exceptionDetails) throw new Error(JSON.stringify(message.result.exceptionDetails));
        return message.result?.result?.value;
      },
      /** Brings the page in front: one in the background runs at a lower priority. */
      inFront: () => fetch(endpoint(`activate/${target.id}`)),
    };
  }

  return {
    page,
    async open(url) {
      await fetch(endpoint(`new?${url}`), { method: 'PUT' });
      return page(url);
    },
    async close() {
      if (browser.exitCode !== null || browser.signalCode !== null) return;
      const closed = new Promise((resolve) => browser.once('exit', resolve));
      browser.kill();
      await closed;
    },
  };
}

/** Collects the page's console errors and uncaught exceptions, leaving out refused invokes (answers the screens show). */
export function watchConsole(page, errors = []) {
  const refusedInvoke = (message) => message.location().url.includes('/__invoke/');
  page.on('console', (message) => message.type() === 'error' && !refusedInvoke(message) && errors.push(message.text()));
  page.on('pageerror', (error) => errors.push(String(error)));
  return errors;
}

/**
 * The host on `dataDir` (startHost's options) and Chromium at `viewport` on
 * its first page, whose console errors go to `errors`; `context` adds options
 * of the browser context (a phone's touch, say).
 */
export async function startScreens(program, dataDir, { env = {}, viewport, errors = [], context = {} } = {}) {
  const { host, address } = await startHost(program, dataDir, { env });
  const browser = await launchChromium({ viewport, ...context });
  const page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, errors);
  return { host, address, browser, page };
}

/** Ends what startScreens started, then removes the scratch folders. */
export async function stopScreens({ host, browser } = {}) {
  await browser?.close();
  if (host && host.exitCode === null) host.kill('SIGKILL');
  removeScratch();
}
