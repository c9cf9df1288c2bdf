// What the end-to-end runs share: scratch folders, the browser host started
// on a data directory, and Debian's Chromium on a fresh profile.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const chromiumFlags = [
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
  const address = await new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error('the host printed no address')), 20000);
    host.stdout.on('data', (chunk) => {
      output += chunk;
      const line = output.match(/^(http:\/\/127\.0\.0\.1:\d+\/\?secret=[0-9a-f]{64})$/m);
      if (line) {
        clearTimeout(timer);
        resolve(line[1]);
      }
    });
    host.on('exit', (code) => reject(new Error(`the host exited early with ${code}`)));
  });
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

/** Collects the page's console errors and uncaught exceptions, leaving out refused invokes (answers the screens show). */
export function watchConsole(page, errors = []) {
  const refusedInvoke = (message) => message.location().url.includes('/__invoke/');
  page.on('console', (message) => message.type() === 'error' && !refusedInvoke(message) && errors.push(message.text()));
  page.on('pageerror', (error) => errors.push(String(error)));
  return errors;
}
