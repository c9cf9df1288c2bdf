// End-to-end run of the assistant's tab "Documents du chantier":
//   node e2e/assistant_documents.mjs PROGRAM [PYTHON]
// on a workstation bound through the central sign-in (the doubles of
// testing/doubles). A project holds a NOG document read by OCR through the
// documentary double and a geo plan whose signal "CdV 12" is proven on page 1
// of an imported PDF drawn by jsPDF. In headless Chromium at 1280×820: the
// project chosen in the tab, its sources prepared (the PDF page read on this
// workstation), a search that finds the plan mark, the prepared page and the
// management document with their provenance, each opened with its proof, and
// the project and query kept across a change of tab.
// Screenshots go to test-output/assistant-documents-*.png.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { jsPDF } from 'jspdf';
import { scratch, startBoundScreens, stopScreens } from './host.mjs';
import { call, heading, navigate, nothingCut, screenshots, shoot, untilProjectGranted, viewport } from './ui.mjs';
import { actUntil, eventually, expectValue, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/assistant_documents.mjs PROGRAM [PYTHON]');

/** An A4 PDF of one line per page. */
function writePdf(file, lines) {
  const document = new jsPDF({ unit: 'pt', format: 'a4' });
  lines.forEach((line, index) => {
    if (index > 0) document.addPage();
    document.setFontSize(28);
    document.text(line, 72, 140);
  });
  writeFileSync(file, Buffer.from(document.output('arraybuffer')));
  return file;
}

let screens;
after(async () => {
  await stopScreens(screens);
});

async function answer(page, command, args) {
  const [ok, value] = await call(page, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(value)}`);
  return value;
}

/** Waits until the proof canvas of `view` shows the proof's outline colour: the spot is drawn. */
const drawn = (view) =>
  eventually(
    () =>
      view.locator('canvas.plan-proof-canvas').evaluate((canvas) => {
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        return pixels.some((value, at) => at % 4 === 0 && value === 0xf3 && pixels[at + 1] === 0x97 && pixels[at + 2] === 0x21);
      }),
    Boolean,
    { timeout: waits.long },
  );

/** A signal of the plan proven by a box of page 1 of `source`. */
const signal = (source) => ({
  id: crypto.randomUUID(),
  kind: 'signal',
  label: 'CdV 12',
  trackId: null,
  axis: 'V1',
  pk: '12+300',
  pkMetres: 12300,
  x: 400,
  y: 180,
  x2: 400,
  y2: 180,
  dx: 0,
  dy: 0,
  hidden: false,
  decision: 'accepted',
  evidence: [{ sourceId: source.id, page: 1, box: [72, 110, 260, 150], raw: 'CdV 12', method: 'native', confidence: null }],
  warnings: [],
  from: null,
  to: null,
  installationId: null,
});

test('the project documents tab prepares, searches and opens a project’s plan mark, prepared page and management document', async () => {
  mkdirSync(screenshots, { recursive: true });
  const files = scratch('corvantile-e2e-assistant-documents-files-');
  const planPdf = writePdf(join(files, 'releve-moussy.pdf'), ['Releve voie CdV 12 detecteur']);
  const nogPdf = writePdf(join(files, 'NOG-SEI13.pdf'), ['Notice d organisation generale']);
  screens = await startBoundScreens(program, scratch('corvantile-e2e-assistant-documents-'), { python, viewport });
  const { page, doubles } = screens;
  // The archived sheets' index needs the documentary right "references".
  await doubles.control({ op: 'set', principal: { revision: 5, libraryRights: { procedures: true, ns1: true, references: true, knowledge: true } } });
  await answer(page, 'cloud_check', {});

  const projectId = await answer(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste SEI 13 Moussy', number: 'CH-2026-52', companyId: null, status: 'active', details: {} },
  });
  await untilProjectGranted(page, projectId);

  // A management document read by OCR: the double's text mentions the signal.
  await doubles.control({ op: 'set', management_pages: ['# Notice d’organisation\nLe CdV 12 est protégé par le poste SEI 13.'] });
  const imported = await answer(page, 'management_import', {
    projectId,
    sectionCode: '105.02',
    path: nogPdf,
    documentId: null,
    title: null,
    person: null,
    group: null,
    centre: null,
    indice: null,
    date: null,
  });
  const read = await answer(page, 'management_ocr', { id: imported.id, versionId: imported.document.versions[0].id });
  assert.ok(read.document.versions[0].textSourceId, 'the OCR text is kept');

  // A plan whose signal is proven on the imported PDF.
  const source = await answer(page, 'geo_import', { projectId, path: planPdf });
  const mark = signal(source);
  const plan = {
    schema: 1,
    id: crypto.randomUUID(),
    projectId,
    siteId: null,
    centre: '',
    name: 'Plan de Moussy',
    revision: 0,
    archived: false,
    objects: [mark],
    sources: [source],
    coverage: [],
    warnings: [],
    layers: ['track', 'signal'],
    locked: [],
    author: 'Anne Martin',
    updatedAt: new Date().toISOString(),
  };
  await answer(page, 'geo_save', { plan, operationId: crypto.randomUUID() });

  await actUntil(() => navigate(page, 'Z.O.R.V.I.N'), heading(page, 'Z.O.R.V.I.N'));
  const assistant = page.getByRole('region', { name: 'Z.O.R.V.I.N' });
  const panel = assistant.getByRole('region', { name: 'Documents du chantier' });
  await actUntil(() => assistant.getByRole('tab', { name: 'Documents du chantier' }).click(), panel.getByRole('heading', { name: 'Retrouver un document du chantier' }));
  const choice = panel.getByLabel('Chantier à consulter');
  // The choice is offered once the access watcher holds.
  await actUntil(() => choice.selectOption(projectId), panel.getByRole('group', { name: 'Sources du chantier' }));
  await nothingCut(page);
  await shoot(page, 'assistant-documents-project');

  // Preparation: the sheets and archives first, then the PDF page read on this workstation.
  const status = panel.getByRole('status');
  await panel.getByRole('button', { name: 'Préparer la recherche' }).click();
  await status.getByText('Pages privées préparées sur ce poste. Les pages sans texte restent à contrôler ; aucun document téléversé.').waitFor({ timeout: waits.long });
  const inventory = await answer(page, 'project_knowledge_documents', { projectId, action: 'inventory', input: null });
  assert.deepEqual(
    inventory.sources.map((entry) => [entry.name, entry.preparedPages, entry.totalPages]),
    [['releve-moussy.pdf', [1], 1]],
    'the page of the plan’s source is kept',
  );
  await status.scrollIntoViewIfNeeded();
  await shoot(page, 'assistant-documents-prepared');

  // The search: the plan mark, the prepared page and the management document, each with its provenance.
  await panel.getByPlaceholder('Repère, mesure ou terme de la fiche').fill('CdV 12');
  await panel.getByRole('button', { name: 'Rechercher dans ce chantier' }).click();
  const result = panel.getByRole('region', { name: 'Résultats du chantier' });
  await result.waitFor({ timeout: waits.long });
  const item = (name) => result.getByRole('listitem').filter({ has: page.getByText(name, { exact: true }) });
  const planItem = item('Plan de Moussy · révision 1');
  // The page's native text and its OCR reading are two blocks.
  const pageItem = item('releve-moussy.pdf · page 1').first();
  const documentItem = item('NOG-SEI13 · page 1');
  await planItem.getByText('Revue du repère : Accepté dans le plan. Implantation à vérifier sur le plan source.').waitFor();
  await pageItem.getByText('Page privée · extraction à vérifier · Version conservée localement').waitFor();
  await documentItem.getByText('Document du chantier · texte OCR à vérifier · Version conservée localement').waitFor();
  await result.getByText(/^Pages privées examinées : 1 \/ 1 pages connues · 0 document\(s\)/).waitFor();
  await result.getByText('Périmètre et limites de cette recherche').click();
  await result.getByText('Documents du chantier : texte lu par OCR Mistral, à vérifier sur le PDF d’origine.').waitFor();
  await planItem.getByText('Provenance du passage').click();
  await planItem.getByText(/^Empreinte du plan géographique : [0-9a-f]{64}$/).waitFor();
  await nothingCut(page);
  await shoot(page, 'assistant-documents-result');

  // The prepared page opens on its block.
  await pageItem.getByRole('button', { name: 'Ouvrir la page et le passage' }).click();
  const pageView = panel.getByRole('region', { name: 'Page privée' });
  await pageView.getByText('releve-moussy.pdf · page 1').waitFor({ timeout: waits.long });
  assert.equal(await drawn(pageView), true, 'the page’s spot is drawn with its block outlined');
  await nothingCut(page);
  await shoot(page, 'assistant-documents-page');
  await pageView.getByRole('button', { name: 'Fermer la page' }).click();

  // The plan mark opens with its proof on the source PDF.
  await planItem.getByRole('button', { name: 'Consulter le repère et ses preuves' }).click();
  const markView = panel.getByRole('region', { name: 'Repère de plan' });
  await markView.getByText('CdV 12 · V1 · 12+300').waitFor({ timeout: waits.long });
  await markView.getByText('État du repère dans le plan : Accepté. Ce statut porte sur le repère et son implantation géographique.').waitFor();
  await expectValue(markView.getByLabel('Preuve du repère'), '0', 'the first proof is chosen');
  await markView.getByRole('option', { name: 'releve-moussy.pdf · page 1 · texte natif' }).waitFor({ state: 'attached' });
  assert.equal(await drawn(markView), true, 'the mark’s proof is drawn with its box outlined');
  await nothingCut(page);
  await shoot(page, 'assistant-documents-mark');
  await markView.getByRole('button', { name: 'Fermer le repère' }).click();

  // The management document opens in the PDF reader at the page of its passage.
  await documentItem.getByRole('button', { name: 'Ouvrir le document à cette page' }).click();
  const reader = page.getByRole('dialog').filter({ hasText: 'NOG-SEI13.pdf' });
  await reader.locator('canvas').first().waitFor({ timeout: waits.long });
  await expectValue(reader.getByLabel('Page du PDF'), '1', 'the reader opens at the passage’s page', { timeout: waits.long });
  await shoot(page, 'assistant-documents-management');
  await reader.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  assert.equal(await eventually(() => page.getByRole('dialog').count(), (count) => count === 0), 0, 'the reader closed');

  // A change of tab keeps the project and the query.
  await assistant.getByRole('tab', { name: 'Discussion' }).click();
  await assistant.getByLabel('Votre question').waitFor();
  await assistant.getByRole('tab', { name: 'Documents du chantier' }).click();
  await expectValue(choice, projectId, 'the project is kept');
  await expectValue(panel.getByPlaceholder('Repère, mesure ou terme de la fiche'), 'CdV 12', 'the query is kept');
});
