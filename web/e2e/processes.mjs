// End-to-end check that the processes of a walk end with it:
//   node e2e/processes.mjs PROGRAM
// runs a small walk, this file again with `--scenario NAME`, that starts the
// browser host, Chromium, a keyring's session bus and a shell whose
// background child stands for a process a host leaves behind, then ends: at
// its normal end, by an uncaught error, by SIGTERM, SIGINT or SIGHUP, once
// the test has counted its processes. Once it has exited, no process carrying
// its mark (walk.mjs) may be left. Chromium, launched through e2e/chromium,
// holds the walks' disabled features and Playwright's in one switch.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { chromiumFlags, launchChromium, scratch, startKeyring, startScreens, stopScreens } from './host.mjs';
import { eventually, waits } from './waits.mjs';
import { mark, markedProcesses, spawnOwned } from './walk.mjs';

const [program, option, scenario] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/processes.mjs PROGRAM');

// The small walk: everything started, its mark and "ready" printed, then its end.
if (option === '--scenario') {
  const screens = await startScreens(program, scratch('corvantile-e2e-processes-data-'));
  const keyring = await startKeyring();
  const shell = spawnOwned('sh', ['-c', 'sleep 300 & wait'], { stdio: 'ignore' });
  console.log(`mark ${mark}`);
  console.log('ready');
  // The test counts the walk's processes, then ends it by a signal or by a line on its input.
  if (scenario === 'end' || scenario === 'error') await once(createInterface({ input: process.stdin }), 'line');
  if (scenario === 'error') throw new Error('the walk fails');
  if (scenario === 'end') {
    // The walk ends what it started; the shell's background child is left behind.
    await stopScreens(screens);
    await keyring.stop();
    const shellExited = once(shell, 'exit');
    shell.kill('SIGKILL');
    await shellExited;
  }
} else {
  const scenarios = [
    { scenario: 'end', exit: { code: 0, signal: null } },
    { scenario: 'error', exit: { code: 1, signal: null } },
    { scenario: 'SIGTERM', signal: 'SIGTERM', exit: { code: 143, signal: null } },
    { scenario: 'SIGINT', signal: 'SIGINT', exit: { code: 130, signal: null } },
    { scenario: 'SIGHUP', signal: 'SIGHUP', exit: { code: 129, signal: null } },
  ];
  for (const { scenario, signal, exit } of scenarios)
    test(`a walk that ends by ${scenario} leaves no process behind`, async () => {
      const walk = spawn(process.execPath, [import.meta.filename, program, '--scenario', scenario], { stdio: ['pipe', 'pipe', 'inherit'] });
      const exited = new Promise((resolve) => walk.once('exit', (code, signal) => resolve({ code, signal })));
      const printed = [];
      let walkMark;
      const ready = new Promise((resolve) =>
        createInterface({ input: walk.stdout }).on('line', (line) => {
          printed.push(line);
          walkMark ??= line.match(/^mark (\S+)$/)?.[1];
          if (line === 'ready') resolve();
        }),
      );
      await Promise.race([ready, exited]);
      assert.ok(walkMark, `the walk printed its mark: ${printed.join('\n')}`);
      assert.ok(markedProcesses(walkMark).length >= 5, 'the host, Chromium, the bus, the keyring and the shell run');
      if (signal) walk.kill(signal);
      else walk.stdin.end('end\n');
      assert.deepEqual(await exited, exit);
      const left = await eventually(() => markedProcesses(walkMark), (processes) => processes.length === 0, { timeout: waits.step });
      assert.deepEqual(left, [], 'no process of the walk is left');
      if (scenario === 'end') assert.ok(printed.some((line) => /^e2e processes: none left \(1 killed at the end: sleep\)$/.test(line)), printed.join('\n'));
    });

  // Chromium keeps only its last --disable-features: the walks' would replace Playwright's.
  test("Chromium runs with Playwright's disabled features and the walks' in one switch", async () => {
    const features = (flag) => flag.slice('--disable-features='.length).split(',');
    const walks = features(chromiumFlags.find((flag) => flag.startsWith('--disable-features=')));
    const context = await launchChromium();
    try {
      const browser = markedProcesses().find(({ command }) => command.startsWith('/usr/lib/chromium/chromium ') && !command.includes('--type='));
      assert.ok(browser, 'Chromium runs');
      const switches = browser.command.split(' ').filter((arg) => arg.startsWith('--disable-features='));
      assert.equal(switches.length, 1, browser.command);
      const disabled = features(switches[0]);
      assert.deepEqual(walks.filter((feature) => !disabled.includes(feature)), [], switches[0]);
      assert.ok(disabled.length > walks.length, `Playwright's own are kept: ${switches[0]}`);
    } finally {
      await context.close();
    }
  });
}
