// The browser host's byte round trip in headless Chromium, against a bare
// fetch of the same bytes in the same run:
//   cd web && node ../bench/browser_host_chromium.mjs ../build/src/app/tests/bridge/browser_bytes_host [repetitions]
// starts the harness of the bridge tests (the browser host over the test byte
// commands), opens its page in Chromium and, once the page's own checks are
// done, makes round trips of maintenance_merge_pdfs carrying 1 MiB and 40 MiB
// each way through the front end's transport, each followed by a bare fetch
// from a second page that posts the same bytes to an echo server of this
// script, the page's own origin, and reads them back. Chromium is driven
// through DevTools alone (devToolsChromium). Prints the median of the
// repetitions of each road.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { devToolsChromium, removeScratch, servedAddress, stopHost } from '../web/e2e/host.mjs';

const [harness, repetitions = '5'] = process.argv.slice(2);
if (!harness) throw new Error('usage: node ../bench/browser_host_chromium.mjs HARNESS [repetitions]');

// The bare road, on a page of its own origin (the host's pages may fetch
// nothing from another): a blank page, and every POST answered with its body.
const echo = createServer((request, response) => {
  if (request.method !== 'POST') {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>bare</title>');
    return;
  }
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const body = Buffer.concat(chunks);
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    response.end(body);
  });
});
await new Promise((resolve) => echo.listen(0, '127.0.0.1', resolve));
const barePage = `http://127.0.0.1:${echo.address().port}/`;

const host = spawn(harness, [], { stdio: ['ignore', 'pipe', 'inherit'] });
let chromium;
try {
  const address = await servedAddress(host);
  chromium = await devToolsChromium(address);
  const hostPage = await chromium.page(new URL(address).origin);
  // Headless Chromium opens one page from its command line; the second is asked of DevTools.
  const bareTab = await chromium.open(barePage);

  // The page's own checks first (40 MiB among them), so that they do not overlap the timings.
  while ((await hostPage.evaluate('window.bytesReport !== undefined')) !== true) {
    await new Promise((resolve) => setTimeout(resolve, 500));
  }

  // `window.trip(size)`: the milliseconds of one round trip of `size` bytes each way.
  const made = `const made = new Map();
    const bytes = (size) => made.get(size) ?? made.set(size, new Uint8Array(size).map((_, i) => (i * 31 + (i >> 11)) & 255)).get(size);`;
  await hostPage.evaluate(`(async () => {
    const { invoke } = await import('/transport.js');
    ${made}
    window.trip = async (size) => {
      const part = bytes(size);
      const started = performance.now();
      const answer = await invoke('maintenance_merge_pdfs', { parts: [part] });
      if (answer.byteLength !== size) throw new Error('the host answered ' + answer.byteLength + ' bytes');
      return performance.now() - started;
    };
  })()`);
  await bareTab.evaluate(`(() => {
    ${made}
    window.trip = async (size) => {
      const part = bytes(size);
      const started = performance.now();
      const echoed = await (await fetch('/echo', { method: 'POST', body: part })).arrayBuffer();
      if (echoed.byteLength !== size) throw new Error('the bare fetch answered ' + echoed.byteLength + ' bytes');
      return performance.now() - started;
    };
  })()`);

  const median = (times) => [...times].sort((a, b) => a - b)[times.length >> 1];
  const medians = {};
  for (const [name, size, count] of [['1 MiB', 1 << 20, Number(repetitions) * 4 + 1], ['40 MiB', 40 << 20, Number(repetitions)]]) {
    const through = [];
    const fetched = [];
    // Interleaved, so that a busy moment of the machine falls on both roads.
    for (let i = 0; i < count; i++) {
      await hostPage.inFront();
      through.push(await hostPage.evaluate(`window.trip(${size})`));
      await bareTab.inFront();
      fetched.push(await bareTab.evaluate(`window.trip(${size})`));
    }
    medians[name] = { host: median(through), bare: median(fetched), count };
  }

  console.log('Median of the repetitions, per round trip, through headless Chromium:');
  for (const [name, { host: through, bare: fetched, count }] of Object.entries(medians)) {
    console.log(
      `${name.padStart(6)} each way through the browser host: ${through.toFixed(1)} ms, ` +
        `${(through / fetched).toFixed(3)}x the bare fetch (${fetched.toFixed(1)} ms), ${count} repetitions`,
    );
  }
} finally {
  // Whatever happened: Chromium, the host and the echo server end, and the profile goes.
  await chromium?.close();
  await stopHost(host);
  echo.close();
  removeScratch();
}
