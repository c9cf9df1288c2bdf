// What the end-to-end runs share: scratch folders, the browser host started
// on a data directory, and Debian's Chromium, a fresh profile for each of its
// contexts, through Playwright or through DevTools alone.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { call } from './ui.mjs';
import { eventually, waits } from './waits.mjs';
import { endGroup, spawnOwned, startUp } from './walk.mjs';

const { ws: WebSocket } = createRequire(import.meta.url)('playwright-core/lib/utilsBundle');

// Debian's Chromium through e2e/chromium, which merges the walk's disabled
// features with Playwright's.
const chromiumProgram = join(import.meta.dirname, 'chromium');

export const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  // The address bar's pop-up pages, which a headless window never shows: made
  // at each launch, their renderer more than doubled the launch's CPU seconds.
  '--disable-features=PreloadTopChromeWebUI,WebUIOmniboxPopup,WebUIOmniboxAimPopup',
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

// A walk that fails or is signalled leaves none either; its processes are killed before (walk.mjs).
process.on('exit', removeScratch);

/**
 * A fake xdg-open in `folder`/bin that writes down each path it is asked to
 * open in `opened` (one a line); `path` is PATH with it first.
 */
export function fakeOpener(folder) {
  const bin = join(folder, 'bin');
  mkdirSync(bin);
  const opened = join(folder, 'opened.txt');
  writeFileSync(opened, '');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  return { opened, path: `${bin}:${process.env.PATH}` };
}

/** Resolves to the first match of `pattern` in what `child` prints on `stream` (its first group). */
export function printed(child, stream, pattern, what) {
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`${what} printed nothing that matched ${pattern}`)), waits.step);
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
 * The environment that points the update centre, which checks at sign-in, at
 * a loopback port nothing serves: its checks are refused at once and no walk
 * reaches the built-in update server. The update walk gives its double instead.
 */
export function closedUpdateServer() {
  const authority = join(scratch('corvantile-e2e-no-updates-'), 'authority.pem');
  writeFileSync(authority, '');
  return { CORVANTILE_TEST_UPDATE_SERVER: 'https://127.0.0.1:1', CORVANTILE_TEST_UPDATE_AUTHORITY: authority, CORVANTILE_TEST_UPDATE_KEY: 'none' };
}

/**
 * Starts `program --serve --data-dir dataDir`, in local mode unless `central`,
 * on `port` when given, with its log in a scratch state folder; answers the
 * process and the printed address.
 */
export async function startHost(program, dataDir, { env = {}, central = false, port } = {}) {
  const mode = central ? [] : ['--legacy-migration'];
  const on = port === undefined ? [] : ['--port', String(port)];
  return startUp('host', async () => {
    const host = spawnOwned(program, ['--serve', ...mode, ...on, '--data-dir', dataDir], {
      stdio: ['ignore', 'pipe', 'inherit'],
      env: { ...process.env, XDG_STATE_HOME: scratch('corvantile-e2e-state-'), ...closedUpdateServer(), ...env },
    });
    const address = await servedAddress(host);
    return { host, address, origin: new URL(address).origin };
  });
}

/** Stops the host with SIGTERM; answers how it exited. */
export function stopHost(host) {
  const exited = new Promise((resolve) => host.once('exit', (code, signal) => resolve({ code, signal })));
  host.kill('SIGTERM');
  return exited;
}

// The walk's Chromium for each set of command-line flags, launched at its first context and closed with its last.
const browsers = new Map();

/**
 * A browser context on a fresh profile of its own, with the options of a
 * browser context and `args`, Chromium's flags; its pages wait `waits.step`
 * by default. The contexts of a walk open in one Chromium while one of them
 * is open, instead of a Chromium each.
 */
export async function launchChromium({ args = chromiumFlags, ...options } = {}) {
  const flags = JSON.stringify(args);
  if (!browsers.has(flags)) browsers.set(flags, startUp('chromium', () => chromium.launch({ executablePath: chromiumProgram, headless: true, args })));
  const browser = await browsers.get(flags);
  const context = await startUp('context', () => browser.newContext(options));
  context.setDefaultTimeout(waits.step);
  const close = context.close.bind(context);
  context.close = async (...closing) => {
    await close(...closing);
    if (browser.contexts().length > 0 || browsers.get(flags) === undefined) return;
    browsers.delete(flags);
    await browser.close();
  };
  return context;
}

/**
 * Chromium on a fresh profile opened at `address`, driven through DevTools
 * alone: Playwright tracks every request of its pages and copies each body,
 * which makes a 40 MiB call ten times slower and, on a busy machine, long
 * enough for the host to give up on a stalled transfer. `page(url)` reaches
 * the open page whose address starts with `url`; `open(url)` opens another.
 */
export async function devToolsChromium(address) {
  const browser = spawnOwned(chromiumProgram, [
    ...chromiumFlags, `--user-data-dir=${scratch('corvantile-e2e-profile-')}`, '--remote-debugging-port=0', address,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  const devtools = new URL(await startUp('chromium', () => printed(browser, 'stderr', /DevTools listening on (ws:\/\/\S+)/, 'Chromium')));
  const endpoint = (path) => `http://${devtools.host}/json/${path}`;

  async function page(url) {
    const target = await eventually(async () => (await (await fetch(endpoint('list'))).json()).find((t) => t.type === 'page' && t.url.startsWith(url)));
    if (!target) throw new Error(`Chromium opened no page at ${url}`);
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
    /** Ends Chromium and the processes it started, which write into its profile until they go. */
    close: () => endGroup(browser),
  };
}

/**
 * A Vite server of the front end's sources, for the walks of a test page (e2e/*.html, not shipped), its start
 * timed as `pages`: the server and the address of `page` (a path below web/) on it. Vite is loaded only here.
 * Each server bundles the pages' dependencies into a scratch folder of its own: in the shared
 * node_modules/.vite, a second walk's server replaced them under the first one's page, whose next import then got
 * "504 (Outdated Optimize Dep)" and never loaded.
 */
export async function servePages(page) {
  const root = join(import.meta.dirname, '..');
  const { createServer } = await import('vite');
  const server = await startUp('pages', async () => {
    const started = await createServer({
      root,
      configFile: join(root, 'vite.config.ts'),
      cacheDir: scratch('corvantile-e2e-vite-'),
      logLevel: 'error',
      server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
    });
    await started.listen();
    return started;
  });
  return { server, address: `${server.resolvedUrls.local[0]}${page}` };
}

/**
 * Collects the page's console errors and uncaught exceptions, leaving out refused invokes (answers the screens show)
 * and the host's event stream failing to reconnect while a walk has cut the network.
 */
export function watchConsole(page, errors = []) {
  const refusedInvoke = (message) => message.location().url.includes('/__invoke/');
  const eventsCutOff = (message) =>
    message.location().url.includes('/__events?') && message.text().includes('net::ERR_INTERNET_DISCONNECTED');
  const expected = (message) => refusedInvoke(message) || eventsCutOff(message);
  page.on('console', (message) => message.type() === 'error' && !expected(message) && errors.push(message.text()));
  page.on('pageerror', (error) => errors.push(String(error)));
  return errors;
}

/**
 * The host on `dataDir` (startHost's options) and Chromium at `viewport` on
 * its first page, whose console errors go to `errors`; `context` adds options
 * of the browser context (a phone's touch, say).
 */
export async function startScreens(program, dataDir, { env = {}, viewport, errors = [], context = {} } = {}) {
  // Chromium is launched while the host starts: neither needs the other until the page opens.
  const [{ host, address }, browser] = await Promise.all([startHost(program, dataDir, { env }), launchChromium({ viewport, ...context })]);
  const page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, errors);
  return { host, address, browser, page };
}

/**
 * Ends what startScreens (or startBoundScreens) started, every set of them
 * given, then removes the scratch folders: a browser still open would be
 * writing into its profile while it goes.
 */
export async function stopScreens(...sets) {
  for (const { host, browser, bound } of sets.filter(Boolean)) {
    await browser?.close();
    if (host) await endGroup(host, 'SIGKILL');
    await bound?.stop();
  }
  removeScratch();
}

const repository = join(import.meta.dirname, '..', '..');

/**
 * A double of testing/doubles/ speaking one JSON line a command on its pipe
 * (run by `python` with `args`): what it printed when ready and
 * `control(command)`, one command answered; `process` is the child.
 */
export async function startDouble(python, script, args = []) {
  const double = spawnOwned(python, [join(repository, 'testing', 'doubles', script), ...args], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = [];
  const waiting = [];
  let pending = '';
  double.stdout.on('data', (chunk) => {
    pending += chunk;
    for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      const line = JSON.parse(pending.slice(0, end));
      pending = pending.slice(end + 1);
      const next = waiting.shift();
      if (next) next(line);
      else lines.push(line);
    }
  });
  const nextLine = () => (lines.length ? Promise.resolve(lines.shift()) : new Promise((resolve) => waiting.push(resolve)));
  const ready = await startUp('doubles', nextLine);
  return {
    ...ready,
    process: double,
    async control(command) {
      double.stdin.write(`${JSON.stringify(command)}\n`);
      const reply = await nextLine();
      if (reply.error) throw new Error(`${script}: ${reply.error}`);
      return reply;
    },
  };
}

/**
 * The loopback doubles of the identity provider and the central service
 * (testing/doubles/central_doubles.py, run by `python`): what they printed
 * when ready (`issuer`, `api`, `authority`, `permit_key`…) and
 * `control(command)`, one command of their pipe answered.
 */
export const startCentralDoubles = (python = '/usr/bin/python3') => startDouble(python, 'central_doubles.py', [scratch('corvantile-e2e-doubles-')]);

/**
 * A session bus of this run with gnome-keyring unlocked on it, for the
 * program's keychain: the environment that reaches them (bus, home and XDG
 * folders of this run only) and `stop()`.
 */
export const startKeyring = () => startUp('doubles', sessionKeyring);

async function sessionKeyring() {
  const home = scratch('corvantile-e2e-keyring-');
  const folders = Object.fromEntries(['data', 'run', 'home'].map((name) => [name, join(home, name)]));
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    HOME: folders.home,
    XDG_DATA_HOME: folders.data,
    XDG_RUNTIME_DIR: folders.run,
    XDG_CONFIG_HOME: folders.home,
    XDG_CACHE_HOME: folders.home,
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const busAddress = `unix:path=${join(folders.run, 'bus')}`;
  const bus = spawnOwned('dbus-daemon', ['--session', '--nofork', `--address=${busAddress}`, '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  await printed(bus, 'stdout', /^(unix:\S+)$/m, 'the session bus');
  env.DBUS_SESSION_BUS_ADDRESS = busAddress;
  const keyring = spawnOwned('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  keyring.stdin.end('keyring password');
  const owned = () =>
    execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], {
      env,
      encoding: 'utf8',
    }).includes('boolean true');
  if (!(await eventually(owned))) throw new Error('gnome-keyring did not take the Secret Service');
  const stop = async () => {
    for (const child of [keyring, bus]) await endGroup(child);
  };
  return { env, stop };
}

/**
 * The browser host in central mode against the doubles, with a keychain of
 * its own and an opener that plays the system browser for the sign-in: it
 * loads the provider's page (which approves at once) and follows its
 * redirect to the program's loopback listener. Nothing is bound yet: call
 * bindWorkstation with a page and this answer. Answers startHost's
 * result plus `doubles` and `bound` (stopped by stopScreens).
 */
export async function startBoundHost(program, dataDir, { env = {}, python, procedureKey = false } = {}) {
  const doubles = await startCentralDoubles(python);
  const keyring = await startKeyring();
  const bin = scratch('corvantile-e2e-opener-');
  const permitKey = join(bin, 'permit-key.pem');
  writeFileSync(permitKey, doubles.permit_key);
  // With procedureKey, the program verifies what the documentary double signs.
  const documentaryKey = join(bin, 'documentary-key.pem');
  if (procedureKey) writeFileSync(documentaryKey, doubles.procedure_key);
  writeFileSync(
    join(bin, 'xdg-open'),
    [
      '#!/bin/sh',
      `printf '%s\\n' "$1" >> '${join(bin, 'opened')}'`,
      // The provider answers in HTTP/1.0, after which curl's -L would stay in 1.0: the callback is asked apart.
      // Both are on this machine: never through a proxy of the environment.
      `(back=$(curl -sS --noproxy '*' --cacert '${doubles.authority}' -o /dev/null -w '%{redirect_url}' "$1") && curl -sS --noproxy '*' --http1.1 -o /dev/null "$back") >> '${join(bin, 'followed')}' 2>&1 &`,
      '',
    ].join('\n'),
  );
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const served = await startHost(program, dataDir, {
    central: true,
    env: {
      ...keyring.env,
      PATH: `${bin}:${process.env.PATH}`,
      CORVANTILE_TEST_CENTRAL_API: doubles.api,
      CORVANTILE_TEST_CENTRAL_ISSUER: doubles.issuer,
      CORVANTILE_TEST_AUTHORITY: doubles.authority,
      CORVANTILE_TEST_PERMIT_KEY: permitKey,
      CORVANTILE_TEST_DOCUMENTARY: doubles.documentary,
      ...(procedureKey ? { CORVANTILE_TEST_DOCUMENTARY_KEY: documentaryKey } : {}),
      ...env,
    },
  });
  const stop = async () => {
    if (doubles.process.exitCode === null) doubles.process.kill('SIGTERM');
    await keyring.stop();
  };
  // `opened`: the file where the opener writes each link it is given, one a line.
  return { ...served, doubles, bound: { stop }, opened: join(bin, 'opened') };
}

/**
 * The central sign-in on `page` (Playwright) for the host startBoundHost
 * answered: at the printed address, "Se connecter", the organisation of the
 * doubles, up to the workspace. The workstation is then bound to that
 * account's profile. Then the central service raises the account's
 * authorisation revision, as it does when rights are granted, and the
 * account's check (`cloud_check`) brings the project creation rights down.
 */
export const bindWorkstation = (page, served) => startUp('data', () => signInCentrally(page, served));

async function signInCentrally(page, { address, doubles }) {
  await page.goto(address);
  await page.getByRole('button', { name: 'Se connecter', exact: true }).click();
  await page.getByText('Choisissez votre espace').waitFor({ timeout: waits.long });
  await page.getByRole('button', { name: 'Ouvrir mon espace' }).click();
  // The bar's label is hidden in a narrow window; the header's status stays.
  await page.getByText('Compte central connecté').filter({ visible: true }).first().waitFor({ timeout: waits.long });
  await doubles.control({ op: 'set', principal: { revision: 4 } });
  const [checked, answer] = await call(page, 'cloud_check');
  if (!checked) throw new Error(`the account check failed: ${JSON.stringify(answer)}`);
}

/**
 * Opens `url` of a bound host on `page`: a page load shows the account known
 * on the workstation, and "Continuer avec ce compte" restores its session.
 */
export async function openBound(page, url) {
  await page.goto(url);
  await page.getByRole('button', { name: 'Continuer avec ce compte' }).click();
  await page.locator('.app-frame').waitFor({ timeout: waits.long });
}

/** startScreens on a bound host: startBoundHost and Chromium at once, then the sign-in through bindWorkstation. */
export async function startBoundScreens(program, dataDir, { env = {}, python, viewport, errors = [], context = {}, procedureKey = false } = {}) {
  const [served, browser] = await Promise.all([startBoundHost(program, dataDir, { env, python, procedureKey }), launchChromium({ viewport, ...context })]);
  const page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, errors);
  await bindWorkstation(page, served);
  return { ...served, browser, page };
}
