// End-to-end walk of the live bench reading against the real native side:
//   node e2e/battery_live.mjs PROGRAM
// python3 (e2e/bench_line.py) plays the bench on a pseudo-terminal behind a
// link that CORVANTILE_BENCH_PORTS gives the program as its one USB port;
// PROGRAM --serve runs in local mode on a fresh data directory, and headless
// Chromium at 1280×820 opens a new battery test on its bench tab. The walk:
// the port list; a port held by another program (the busy text); "Brancher"
// (python3 reads the slave's termios); waiting, unreadable and discharging
// frames building the recording with its autosave; a local-only save; the
// refused lock; 15 s without a frame (the alert, its beeps' attention
// request); the adapter pulled out (the link-loss alert); "Reprendre" on a new
// pseudo-terminal, the curve continued from the bench's elapsed time and the
// hourly alert; the end of the discharge and the normal save after it; the
// stop (the capture compared with cmp to the bytes sent); the Windows Update
// note on a Windows user agent; and the quit.
// Screenshots go to test-output/battery-live-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, navigate, screenshots, shoot, viewport } from './ui.mjs';
import { eventually, expectValue, waits } from './waits.mjs';
import { spawnOwned } from './walk.mjs';

const [program] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/battery_live.mjs PROGRAM');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

const two = (value, width) => String(value).padStart(width, '0');

/** A bench frame: state digit, current (A), voltage (V), bench elapsed time (s), capacity (Ah); 42.0 V minimum, 10 h maximum. */
function frame(state, amperes, volts, elapsed = 0, capacity = 0) {
  const h = Math.floor(elapsed / 3600);
  const m = Math.floor((elapsed % 3600) / 60);
  return `${state}000000${two(amperes, 3)}09590420000${two(Math.round(volts * 10), 4)}0${h}${two(m, 2)}${two(capacity, 4)}0X`;
}

let host, address, browser, page, dataDir, link, sentFolder, bench;
const consoleErrors = [];
const main = () => page.locator('main.content');
const dialog = (name) => page.getByRole('alertdialog', { name });
const decharges = () => join(dataDir, 'decharges');

// The bench helper: one command, one answer.
function startBench() {
  const child = spawnOwned('python3', [join(import.meta.dirname, 'bench_line.py'), link, sentFolder], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(line));
  return {
    child,
    ask: (command) =>
      new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`the bench helper did not answer ${command}`)), waits.step);
        waiting.push((line) => {
          clearTimeout(timer);
          resolve(line);
        });
        child.stdin.write(command + '\n');
      }),
  };
}

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  const folder = scratch('corvantile-e2e-bench-');
  link = join(folder, 'ttyBANC');
  sentFolder = folder;
  bench = startBench();
  assert.match(await bench.ask('open'), /^ready \/dev\/pts\/\d+$/);
  dataDir = scratch('corvantile-e2e-live-data-');
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_BENCH_PORTS: link }, viewport, errors: consoleErrors }));
});

after(async () => {
  bench?.child.kill();
  await stopScreens({ host, browser });
});

const saveRequests = [];

// The recording takes a frame's point only in a later second of its reception than the last point's, and no
// event marks that second: a frame goes a second after the page showed the one before received, and is then
// waited for, the page saying `received`.
let lastReceived = 0;
async function sendPaced(text, received) {
  await eventually(() => Date.now() - lastReceived >= 1000);
  await bench.ask(`send ${text}`);
  await main().getByText(received, { exact: true }).waitFor();
  lastReceived = Date.now();
}

test('a new test shows the live panel with the bench port', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const input = { id: null, revision: null, name: 'Ligne N – Versailles', number: 'CH-2026-07', companyId: null, status: 'active', details: { post: 'P12' } };
  const [ok, id] = await call(page, 'save_project', { input });
  assert.equal(ok, true, JSON.stringify(id));
  page.on('request', (request) => request.url().includes('/__invoke/battery_test_save') && saveRequests.push(JSON.parse(request.postData())));
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: 'Décharges batterie : 0 essai(s)' }).click();
  await main().getByRole('button', { name: 'Nouvel essai' }).click();
  await heading(page, 'Banc en direct').waitFor();
  await main().getByText('Brancher le banc au poste (câble RS232, adaptateur USB) pour suivre la décharge en direct.').waitFor();
  const port = main().getByLabel('Port série du banc');
  await port.locator('option', { hasText: `${link} (USB)` }).waitFor({ state: 'attached' });
  await expectValue(port, link);
  await main().getByText('Essai de décharge enregistré.').waitFor();
  await shoot(page, 'battery-live-ports');
});

test('a port held by another program is refused with the busy text', async () => {
  assert.equal(await bench.ask('lock'), 'locked');
  await main().getByRole('button', { name: 'Brancher', exact: true }).click();
  await main().getByText(`Le port ${link} est déjà utilisé par un autre logiciel : fermez-le, puis réessayez.`).waitFor();
  await shoot(page, 'battery-live-busy');
  assert.equal(await bench.ask('unlock'), 'unlocked');
});

test('"Brancher" opens the port at 2400 bauds 8N1 without flow control, and frames build the recording', async () => {
  await main().getByRole('button', { name: 'Brancher', exact: true }).click();
  await main().getByText(`Liaison série ${link} · 2400 bauds`).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('corvantile-banc-port')), link);
  const settings = JSON.parse(await bench.ask('termios'));
  assert.deepEqual(settings, { ispeed: true, ospeed: true, cs8: true, parenb: false, cstopb: false, crtscts: false, ixon: false, ixoff: false, icanon: false });
  await main().getByText('En attente des mesures du banc…').waitFor();

  await bench.ask(`send ${frame('0', 0, 52.3)}`);
  await main().getByText('Banc en attente', { exact: true }).waitFor();
  await bench.ask('send 2000');
  await main().getByText('2 trames reçues · 1 illisible').waitFor();
  for (let k = 0; k < 5; k += 1) await sendPaced(frame('2', 100, 52.1 - k * 0.1, k * 60, k), `${3 + k} trames reçues · 1 illisible`);
  await main().getByText('Décharge en cours', { exact: true }).waitFor();
  await main().getByText(/^Enregistrement « decharge_\d{8}_\d{2}h\d{2}m\d{2}s\.txt » : 5 mesures$/).waitFor();
  const saved = await main().getByText(/^Sauvegarde continue : /).textContent();
  const autosave = saved.replace('Sauvegarde continue : ', '');
  assert.ok(autosave.startsWith(decharges() + '/decharge_'), autosave);
  assert.equal(statSync(autosave).mode & 0o777, 0o600);
  // The first version is saved at once, the next ones 30 s after it.
  const text = readFileSync(autosave, 'utf8');
  assert.match(text, /^BANC  48V 100A 52\.10V 42\.00V 100\.0A 35940s  \d{2}\/\d{2}\/\d{4}_\d{2}:\d{2}:\d{2}\r\nREM1 Courbe client: \r\n/);
  assert.match(text, /\r\n0 52\.10 100\.0 0\.0\r\n$/);
  await main().getByText('Durée', { exact: true }).waitFor();
  await main().getByText('51,7 V').waitFor();
  await main().getByText('Banc : 0h04').waitFor();
  await main().getByText('Dernière trame reçue (contrôle du décodage)').click();
  await main().getByText(frame('2', 100, 51.7, 240, 4), { exact: true }).waitFor();
  await main().getByText(/^Capture brute de la liaison : .*capture_banc_\d{8}_\d{2}h\d{2}m\d{2}s\.bin · journal horodaté à envoyer par mail : .*\.txt$/).waitFor();
  // The summary panel follows the recording being read.
  await main().getByRole('region', { name: 'Synthèse de l’enregistrement lu en direct' }).getByText('Décharge en cours · lecture en direct', { exact: true }).waitFor();
  await shoot(page, 'battery-live-reading');
});

test('during the reading a save is local only and the lock is refused', async () => {
  await main().getByRole('tab', { name: 'Cartouche' }).click();
  await main().getByLabel('Référence du document', { exact: true }).fill('DVT-051');
  await main().getByText(/^Banc lu en direct sur .* · 5 mesures enregistrées$/).waitFor();
  await shoot(page, 'battery-live-status');
  await main().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Essai enregistré sur ce poste — envoyé au serveur à la fin de la décharge.').waitFor();
  assert.equal(saveRequests.at(-1).localOnly, true);
  await page.getByRole('button', { name: 'Verrouiller la session' }).click();
  await page.getByText("Lecture du banc en cours : arrêtez-la avant de verrouiller ou de vous reconnecter. L'application reste utilisable hors ligne.").waitFor();
  await shoot(page, 'battery-live-lock-refused');
  await main().getByRole('tab', { name: /Courbe du banc/ }).click();
});

test('15 s without a frame call the operator', async () => {
  const attention = page.waitForRequest((request) => request.url().includes('request_user_attention'));
  const alert = dialog('Le banc ne répond plus');
  await alert.waitFor();
  await attention;
  await alert.getByText(/^Aucune mesure depuis 00h00mn1\ds\. Câble RS232 débranché ou banc éteint/).waitFor();
  await main().getByText(/^Le banc n’envoie plus de mesure depuis 00h00mn1\ds\. Le poste rouvre la liaison toutes les 20 s/).waitFor();
  await shoot(page, 'battery-live-silent');
  await alert.getByRole('button', { name: 'Compris' }).click();
  await alert.waitFor({ state: 'detached' });
});

test('a pulled adapter ends the reading, and "Reprendre" continues the curve from the bench time', async () => {
  // The port reopens after 20 s of silence: the journal says so, and the next frame comes through the reopened port.
  const capture = (await main().getByText(/^Capture brute de la liaison : /).textContent()).match(/: (\S+\.bin) ·/)[1];
  const journal = () => readFileSync(capture.replace(/\.bin$/, '.txt'), 'latin1');
  assert.match(await eventually(journal, (text) => text.includes(' : port rouvert\r\n')), /-- aucun octet depuis 20 s : port rouvert\r\n/);
  await bench.ask(`send ${frame('2', 100, 51.6, 300, 5)}`);
  await main().getByText('8 trames reçues · 1 illisible').waitFor();
  assert.equal(execFileSync('cmp', [capture, join(sentFolder, '1.bin')], { encoding: 'utf8' }), '');

  assert.equal(await bench.ask('close'), 'closed');
  const broken = dialog('Lecture du banc interrompue');
  await broken.waitFor();
  await broken.getByText(/^Liaison avec le banc interrompue \(.+\) : câble ou adaptateur débranché \? Rebranchez l’adaptateur USB du câble, puis cliquez sur « Reprendre »/).waitFor();
  await shoot(page, 'battery-live-broken');
  await broken.getByRole('button', { name: 'Aller à la courbe du banc' }).click();

  assert.match(await bench.ask('open'), /^ready /);
  await main().getByText(/^Reprendre la courbe « decharge_.*\.txt » arrêtée à 00h00mn\d\ds \(5,0 Ah\)$/).waitFor();
  await main().getByText('Les nouvelles mesures continuent cette courbe.', { exact: false }).waitFor();
  await shoot(page, 'battery-live-resume');
  await main().getByRole('button', { name: 'Reprendre', exact: true }).click();
  await main().getByText(`Liaison série ${link} · 2400 bauds`).waitFor();
  await sendPaced(frame('2', 100, 50.2, 3900, 108), '1 trame reçue');
  await sendPaced(frame('2', 100, 50.1, 3900, 108), '2 trames reçues');
  const hourly = dialog('1 h de décharge : relevé des éléments');
  await hourly.waitFor();
  await hourly.getByText('Relevez la tension de chaque élément et la tension batterie (palier « Après 1 heure de décharge »).').waitFor();
  await main().getByText(/^Enregistrement « decharge_.* » : 7 mesures$/).waitFor();
  await shoot(page, 'battery-live-hourly');
  await hourly.getByRole('button', { name: 'Ouvrir les tensions des éléments' }).click();
  await main().getByRole('tab', { name: /Tensions des éléments/, selected: true }).waitFor();
  await main().getByText(/^Banc lu en direct sur .* · 7 mesures enregistrées$/).waitFor();
  await main().getByRole('tab', { name: /Courbe du banc/ }).click();
});

test('the end of the discharge is saved once more and sent, and the stop shows the capture', async () => {
  const sent = () => saveRequests.filter((request) => !request.localOnly).length;
  const sentBefore = sent();
  await bench.ask(`send ${frame('3', 0, 42, 3960, 110)}`);
  await main().getByText(/ : 7 mesures — décharge terminée$/).waitFor();
  await main().getByText('Fin de décharge', { exact: true }).waitFor();
  // The last frame is written to the file after the screen shows it.
  const autosave = (await main().getByText(/^Sauvegarde continue : /).textContent()).replace('Sauvegarde continue : ', '');
  const lines = await eventually(() => readFileSync(autosave, 'utf8').trimEnd().split('\r\n'), (lines) => lines.length === 4 + 7);
  assert.equal(lines.length, 4 + 7);
  assert.match(lines.at(-1), /^39\d\d 50\.10 100\.0 108\.0$/);
  // The reading no longer runs: 1.5 s later the test is sent normally, once.
  // The notice may still stand from the earlier save: the request itself is waited for.
  await main().getByText('Essai de décharge enregistré.').waitFor();
  assert.equal(await eventually(sent, (count) => count > sentBefore), sentBefore + 1);
  assert.equal(saveRequests.at(-1).localOnly, false);
  const capture = (await main().getByText(/^Capture brute de la liaison : /).textContent()).match(/: (\S+\.bin) ·/)[1];
  await shoot(page, 'battery-live-finished');

  await main().getByRole('button', { name: 'Arrêter la lecture' }).click();
  await main().getByText(`Dernière capture : ${capture.replace(/\.bin$/, '.txt')} (journal horodaté, à envoyer par mail pour contrôler le décodage)`).waitFor();
  assert.equal(execFileSync('cmp', [capture, join(sentFolder, '2.bin')], { encoding: 'utf8' }), '');
  const [, listed] = await call(page, 'battery_test_list', { projectId: saveRequests.at(-1).projectId });
  const [test] = listed.items;
  assert.equal(test.doc.reference, 'DVT-051');
  assert.equal(test.doc.enregistrements.length, 1);
  assert.equal(test.doc.enregistrements[0].points.length, 7);
  assert.equal(test.doc.principal, test.doc.enregistrements[0].id);
  await shoot(page, 'battery-live-stopped');
  assert.deepEqual(consoleErrors, []);
});

test('on Windows the start waits for Windows Update to be paused', async () => {
  const devtools = await page.context().newCDPSession(page);
  await devtools.send('Emulation.setUserAgentOverride', { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36' });
  await main().getByRole('button', { name: 'Rechercher les ports' }).click();
  await main().getByText('Avant de lancer la décharge : suspendre Windows Update').waitFor();
  await main().getByText('Paramètres › Windows Update › Suspendre les mises à jour pendant 1 semaine.').waitFor();
  const start = main().getByRole('button', { name: 'Reprendre', exact: true });
  assert.equal(await start.isDisabled(), true);
  await main().getByLabel('Les mises à jour Windows sont suspendues').check();
  assert.equal(await start.isDisabled(), false);
  await main().getByText('Avant de lancer la décharge : suspendre Windows Update').scrollIntoViewIfNeeded();
  await shoot(page, 'battery-live-windows');
  await devtools.send('Emulation.setUserAgentOverride', { userAgent: '' });
  await devtools.detach();
});

test('"battery_live_quit" ends a reading and the program', async () => {
  assert.match(await bench.ask('open'), /^ready /);
  await main().getByRole('button', { name: 'Reprendre', exact: true }).click();
  await main().getByText(`Liaison série ${link} · 2400 bauds`).waitFor();
  const exited = new Promise((resolve, reject) => {
    host.once('exit', (code, signal) => resolve({ code, signal }));
    setTimeout(() => reject(new Error('the program did not exit')), waits.step).unref();
  });
  await call(page, 'battery_live_quit').catch(() => undefined);
  assert.deepEqual(await exited, { code: 0, signal: null });
  assert.ok(existsSync(decharges()));
  assert.equal(statSync(decharges()).mode & 0o777, 0o700);
});
