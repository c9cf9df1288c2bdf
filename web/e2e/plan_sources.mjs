// The plan sources' proof view and canvas passes in headless Chromium, on the
// test page e2e/plan-sources.html served by Vite:
//   node e2e/plan_sources.mjs
// python3 writes a plan PDF and a spreadsheet (src/geo/fixtures), LibreOffice
// turns the spreadsheet into a workbook; the page's bridge serves them. The
// walk shows a PDF proof, an OCR proof, a workbook cell and a workbook picture
// with their spot of the source, a refusal in place, and runs the oblique
// stroke search and the second-pass cleaning on real canvases.
// Screenshots go to web/test-output/plan-proof-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { launchChromium, removeScratch, scratch, servePages, watchConsole } from './host.mjs';
import { screenshots, shoot, viewport } from './ui.mjs';
import { eventually } from './waits.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const fixtures = join(root, 'src', 'geo', 'fixtures');
let server, browser, page, folder;
const errors = [];

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  folder = scratch('corvantile-e2e-plan-sources-');
  execFileSync('python3', [join(fixtures, 'make_plan_sources.py'), folder]);
  execFileSync('soffice', [`-env:UserInstallation=file://${folder}/profile`, '--headless', '--convert-to', 'xlsx', '--outdir', folder, join(folder, 'plan.fods')], { stdio: 'ignore', timeout: 120_000 });
  let address;
  [{ server, address }, browser] = await Promise.all([servePages('e2e/plan-sources.html'), launchChromium({ viewport })]);
  page = browser.pages()[0] ?? (await browser.newPage());
  watchConsole(page, errors);
  await page.goto(address);
  await page.getByRole('heading', { name: 'Sources de plan' }).waitFor();
  const pdf = readFileSync(join(folder, 'plan.pdf'));
  const parts = JSON.parse(execFileSync('python3', [join(fixtures, 'workbook_parts.py'), join(folder, 'plan.xlsx')], { encoding: 'utf8' }));
  await page.evaluate(
    ([pdf, parts]) => {
      window.__plan.serve('pdf', { bytes: pdf });
      window.__plan.serve('wb', { parts });
      window.__plan.serve('abimee', { refusal: 'L’intégrité de la source ne peut pas être confirmée.' });
    },
    [pdf.toString('base64'), parts],
  );
});

after(async () => {
  await browser?.close();
  await server?.close();
  removeScratch();
});

const panel = () => page.getByRole('region', { name: 'Preuve documentaire' });
const pdfSource = { id: 'pdf', name: 'plan.pdf', kind: 'pdf', size: 1, hash: 'h' };
const workbook = { id: 'wb', name: 'plan.xlsx', kind: 'xlsx', size: 1, hash: 'h' };
const show = (source, evidence) => page.evaluate(([source, evidence]) => window.__plan.show({ source, evidence }), [source, evidence]);
/** The proof's place line once it reads `expected`: a proof shown after another replaces its line when drawn. */
const place = (expected) => eventually(() => panel().locator('.plan-proof-place').textContent(), (text) => text === expected);

/** Waits until the proof's canvas shows the outline colour. */
async function outlined() {
  await page.waitForFunction(() => {
    const canvas = document.querySelector('.plan-proof-canvas');
    if (!canvas || canvas.width < 2) return false;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    for (let at = 0; at < data.length; at += 4) if (data[at] === 0xf3 && data[at + 1] === 0x97 && data[at + 2] === 0x21) return true;
    return false;
  });
}

test('asks for a generated object before anything is chosen', async () => {
  await panel().getByText('Sélectionnez un objet généré pour retrouver sa preuve documentaire.').waitFor();
});

test('draws the spot of a PDF proof with its box outlined', async () => {
  await show(pdfSource, { sourceId: 'pdf', page: 1, box: [215, 114, 232, 124], raw: '123', method: 'native', confidence: null, pipeline: 'geo-5' });
  await outlined();
  assert.equal(await panel().locator('.plan-proof-place').textContent(), 'plan.pdf · Page physique 1 · texte natif');
  await panel().getByText('Le score OCR concerne les caractères, pas la validité du raccordement.').waitFor();
  const size = await panel().locator('canvas').evaluate((canvas) => [canvas.width, canvas.height]);
  assert.deepEqual(size, [900, 600]); // 450 × 300 points at zoom 2
  await shoot(page, 'plan-proof-pdf');
});

test('shows the OCR score of a recognised word', async () => {
  await show(pdfSource, { sourceId: 'pdf', page: 1, box: [100, 340, 112, 352], raw: 'V1', method: 'ocr', confidence: 91.4, pipeline: 'geo-5' });
  await outlined();
  assert.equal(await place('plan.pdf · Page physique 1 · OCR · score OCR 91 %'), 'plan.pdf · Page physique 1 · OCR · score OCR 91 %');
});

test('lists the cells around a workbook cell proof', async () => {
  await show(workbook, { sourceId: 'wb', page: 1, sheet: 'Plan V1', cell: 'A3', box: [1, 3, 2, 4], raw: 'z1203 (gauche) PK 12,345', method: 'cell', confidence: null, pipeline: 'geo-3' });
  const cells = panel().locator('pre');
  await cells.getByText(/A5 {2}BSP 12/).waitFor();
  assert.equal(await cells.textContent(), ['A1  V1', 'A3  z1203 (gauche) PK 12,345', 'J3  z1204 (droite) PK 12,345', 'A5  BSP 12', 'B5  Poste SEI Nord'].join('\n'));
  assert.equal(await panel().locator('.plan-proof-place').textContent(), 'plan.xlsx · Plan V1 · A3 · cellule du classeur');
  await shoot(page, 'plan-proof-cells');
});

test('draws a workbook picture proof', async () => {
  await show(workbook, { sourceId: 'wb', page: 1, sheet: 'Plan V1', image: 'xl/media/image1.png', box: [1, 1, 3, 3], raw: 'Image', method: 'ocr', confidence: 70, pipeline: 'geo-5' });
  await outlined();
  assert.equal(await place('plan.xlsx · Plan V1 · image intégrée · OCR · score OCR 70 %'), 'plan.xlsx · Plan V1 · image intégrée · OCR · score OCR 70 %');
});

test('shows a refusal in place', async () => {
  await show({ ...pdfSource, id: 'abimee' }, { sourceId: 'abimee', page: 1, box: [0, 0, 10, 10], raw: 'V1', method: 'native', confidence: null });
  await panel().getByRole('alert').getByText('L’intégrité de la source ne peut pas être confirmée.').waitFor();
  await shoot(page, 'plan-proof-refused');
});

test('finds an oblique stroke and cleans a tile on real canvases', async () => {
  const { lines, text, band, rule } = await page.evaluate(() => window.__plan.canvasPasses());
  assert.equal(lines.length, 1);
  const [line] = lines;
  assert.ok(Math.abs((line.y2 - line.y) / (line.x2 - line.x) - 1.5) < 0.1, JSON.stringify(line));
  assert.ok(line.x > 10 + 20 && line.x2 > 10 + 120, JSON.stringify(line));
  assert.deepEqual([text, band, rule], [0, 255, 255]);
});

test('logs no error in the console', () => {
  assert.deepEqual(errors, []);
});
