// End-to-end run of the document assistant "Z.O.R.V.I.N":
//   node e2e/assistant.mjs PROGRAM [PYTHON]
// on a workstation bound through the central sign-in (the doubles of
// testing/doubles), whose documentary double serves a signed official library
// of one notice (a three-page PDF drawn by jsPDF) and the assistant's routes.
// In headless Chromium at 1280×820: a cable-colour answer given locally, a
// sourced answer whose cited page opens in the PDF reader after the library is
// brought up to date, the conversation kept across a navigation, a stop
// mid-answer and its cancellation, a scope change that sends the opened
// notice and no earlier turn, a refusal told in French.
// Screenshots go to test-output/assistant-*.png.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, test } from 'node:test';
import { jsPDF } from 'jspdf';
import { openBound, scratch, startBoundScreens, stopScreens } from './host.mjs';
import { citedAnswer, keepObject, sha256, signedLibrary } from './library.mjs';
import { heading, navigate, nothingCut, screenshots, shoot, viewport } from './ui.mjs';
import { actUntil, eventually, expectEventually, expectValue, waits } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program) throw new Error('usage: node e2e/assistant.mjs PROGRAM [PYTHON]');

/** Three A4 pages; the second holds the cited sentence. */
function noticePdf(folder) {
  const document = new jsPDF({ unit: 'pt', format: 'a4' });
  const pages = ['IN 1234 — Protection des aiguilles', 'Le signal C123 protège l’aiguille 4.', 'Annexe'];
  pages.forEach((line, index) => {
    if (index > 0) document.addPage();
    document.setFontSize(16);
    document.text(line, 60, 120);
  });
  return keepObject(folder, Buffer.from(document.output('arraybuffer')));
}

/** A signed catalogue of one notice, IN 1234 edition 3, file f-1 of three pages. */
const catalogue = (bytes) =>
  signedLibrary(3, [{ key: 1, number: 'IN 1234', title: 'Protection des aiguilles', label: '3', pages: 3, bytes, originalName: 'in1234.pdf' }]);

const opened = [];
after(async () => {
  for (const screens of opened.reverse()) await stopScreens(screens);
});

/** The bodies of the documentary double's requests on `path`, oldest first. */
async function bodies(doubles, path) {
  const { requests } = await doubles.control({ op: 'requests' });
  return requests.filter((request) => request.server === 'documentary' && request.path === path).map((request) => JSON.parse(request.body));
}

test('the assistant answers locally and from sources, opens a cited page, stops, changes scope and tells a refusal', async () => {
  mkdirSync(screenshots, { recursive: true });
  const screens = await startBoundScreens(program, scratch('corvantile-e2e-assistant-'), { python, viewport, procedureKey: true });
  opened.push(screens);
  const { page, doubles, address } = screens;
  const objects = scratch('corvantile-e2e-assistant-objects-');
  const bytes = noticePdf(objects);
  const hash = sha256(bytes);
  await doubles.control({ op: 'set', objects });
  await doubles.control({ op: 'library', payload_text: JSON.stringify(catalogue(bytes)) });
  const cited = { citation: 1, number: 'IN 1234', version: '3', page: 2, text: 'Le signal C123 protège l’aiguille 4.', fileId: 'f-1', sourceHash: hash, bounds: [60, 100, 330, 130], method: 'native' };
  await citedAnswer(doubles, page, cited, 'Le signal C123 protège l’aiguille 4');
  await openBound(page, address);

  await actUntil(() => navigate(page, 'Z.O.R.V.I.N'), heading(page, 'Z.O.R.V.I.N'));
  const assistant = page.getByRole('region', { name: 'Z.O.R.V.I.N' });
  await assistant.getByText('Comment puis-je vous aider ?').waitFor();
  await assistant.getByText('À votre écoute').waitFor();
  await nothingCut(page);
  await shoot(page, 'assistant-welcome');

  const question = assistant.getByLabel('Votre question');
  const send = assistant.getByRole('button', { name: 'Envoyer' });
  const turns = assistant.getByRole('list', { name: 'Conversation' }).getByRole('listitem');

  // A suggestion answered from the cable memo, without the documentary service.
  await assistant.getByRole('button', { name: 'ZUG-S 12p : couleur du conducteur 10 ?' }).click();
  await expectValue(question, 'ZUG-S 12p : couleur du conducteur 10 ?');
  await send.click();
  await turns.first().getByText('Paire 5 · Conducteur 10 : Bleu').waitFor();
  await turns.first().getByRole('button', { name: 'Ouvrir le mémo' }).waitFor();
  assert.deepEqual(await bodies(doubles, '/zorvin/explain'), [], 'the memo answer asks nothing of the service');
  await shoot(page, 'assistant-memo');

  // A sourced answer: the passages first, then the synthesis, under one request identifier.
  await question.fill('Que protège le signal C123 ?');
  await send.click();
  await turns.nth(1).getByText('Le signal C123 protège l’aiguille 4 [1].').waitFor({ timeout: waits.long });
  await turns.nth(1).getByText('Preuves documentaires : Fortes. Un passage exact. Ceci ne constitue pas une validation ferroviaire.').waitFor();
  const explained = await eventually(() => bodies(doubles, '/zorvin/explain'), (sent) => sent.length === 2);
  assert.deepEqual(
    explained.map((body) => [body.query, body.sourcesOnly, body.discussion.documents]),
    [
      ['Que protège le signal C123 ?', true, []],
      ['Que protège le signal C123 ?', false, []],
    ],
  );
  assert.equal(explained[0].requestId, explained[1].requestId);
  assert.deepEqual(
    explained[0].discussion.turns,
    [{ question: 'ZUG-S 12p : couleur du conducteur 10 ?', answer: 'ZUG-S 12p — Épanouissement câbles\nPaire 5 · Conducteur 10 : Bleu' }],
    'the memo exchange goes with the next question',
  );
  await assistant.getByText('Réponse disponible').waitFor();
  await nothingCut(page);
  await shoot(page, 'assistant-sourced');

  // The cited page: the notice is not installed yet, so the library is brought up to date first.
  await turns.nth(1).getByRole('button', { name: 'IN 1234 · édition 3 · page 2' }).click();
  const reader = page.getByRole('dialog', { name: 'Lecteur PDF IN 1234' });
  await reader.waitFor({ timeout: waits.long });
  await expectValue(reader.getByLabel('Page du PDF'), '2', 'the reader opens at the cited page', { timeout: waits.long });
  await shoot(page, 'assistant-cited-page');
  await reader.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await reader.waitFor({ state: 'detached' });

  // The conversation survives a navigation.
  await actUntil(() => navigate(page, 'Mémos'), heading(page, 'Mémos'));
  await actUntil(() => navigate(page, 'Z.O.R.V.I.N'), assistant.getByText('Le signal C123 protège l’aiguille 4 [1].'));
  await expectEventually(() => turns.count(), 2, 'both turns are still there');

  // A stop mid-answer: the service is slow, the turn is interrupted and the service told.
  await doubles.control({ op: 'rule', path: '/zorvin/explain', method: 'POST', times: 1, delay_ms: 15_000 });
  const explainedBefore = (await bodies(doubles, '/zorvin/explain')).length;
  await question.fill('Quelle aiguille protège le signal C124 ?');
  await send.click();
  await turns.nth(2).getByText('Zorvin prépare la réponse…').waitFor();
  await assistant.getByText('Je réfléchis…').waitFor();
  // Stopped once the service holds the request: a stop before it is sent cancels it on this side only.
  const asked = await eventually(() => bodies(doubles, '/zorvin/explain'), (sent) => sent.length > explainedBefore);
  assert.equal(asked.length, explainedBefore + 1, 'the slow question reached the service');
  await assistant.getByRole('button', { name: 'Arrêter' }).click();
  await turns.nth(2).getByRole('alert').getByText('Réponse interrompue.').waitFor();
  await assistant.getByText('Réponse interrompue', { exact: true }).waitFor();
  await turns.nth(2).getByRole('button', { name: 'Réessayer' }).waitFor();
  const cancelled = await eventually(() => bodies(doubles, '/zorvin/cancel'), (sent) => sent.length === 1);
  const stopped = (await bodies(doubles, '/zorvin/explain')).at(-1);
  assert.deepEqual(cancelled, [{ requestId: stopped.requestId }]);
  await nothingCut(page);
  await shoot(page, 'assistant-stopped');

  // The scope of the notice last opened: earlier turns leave the context, the notice goes with the question.
  await assistant.getByLabel(/^Périmètre/).selectOption('opened');
  await assistant.getByText('Périmètre modifié ; contexte précédent effacé.').waitFor();
  await assistant.getByText('Référentiel ouvert (dernier consulté)', { exact: true }).first().waitFor();
  const before = (await bodies(doubles, '/zorvin/explain')).length;
  await question.fill('Que dit la page 2 ?');
  await send.click();
  await turns.nth(3).getByText('Le signal C123 protège l’aiguille 4 [1].').waitFor({ timeout: waits.long });
  const scoped = (await eventually(() => bodies(doubles, '/zorvin/explain'), (sent) => sent.length >= before + 2)).slice(before);
  assert.deepEqual(scoped[0].discussion, { documents: [{ fileId: 'f-1', sourceHash: hash, version: '3' }], turns: [] });
  await shoot(page, 'assistant-scope');

  // A refusal of the service, told in French in the turn.
  await doubles.control({ op: 'rule', path: '/zorvin/explain', method: 'POST', times: 1, status: 429, body: '{}' });
  await question.fill('Quel signal protège l’aiguille 5 ?');
  await send.click();
  await turns.nth(4).getByRole('alert').getByText('Zorvin est occupé. Réessayez dans quelques instants.').waitFor({ timeout: waits.long });
  await assistant.getByText('Un point à vérifier').waitFor();
  await turns.nth(4).getByRole('button', { name: 'Réessayer' }).waitFor();
  await nothingCut(page);
  await shoot(page, 'assistant-refusal');
});
