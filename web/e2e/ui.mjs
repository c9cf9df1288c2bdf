// What the end-to-end runs of the screens share: still screenshots, calls
// through the page's bridge, and the first launch and sign-in forms.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { actUntil, eventually, waits } from './waits.mjs';
import { startUp } from './walk.mjs';

export const viewport = { width: 1280, height: 820 };
export const screenshots = join(import.meta.dirname, '..', 'test-output');

const pageOf = (target) => (typeof target.page === 'function' ? target.page() : target);

/** A still picture: the pointer out of the way (no hover state), animations at their end. */
export async function shoot(target, name, size = viewport) {
  await pageOf(target).mouse.move(size.width - 1, size.height - 1);
  await target.screenshot({ path: join(screenshots, `${name}.png`), animations: 'disabled' });
}

/**
 * The picture of `target` once it holds still, two in a row the same: for a
 * view that goes on drawing after the state it shows is there (a PDF page, a
 * map's tiles and moves, a canvas drawn again). An element's picture scrolls
 * it into view first.
 */
export async function stillPicture(target) {
  const picture = () => target.screenshot({ animations: 'disabled' });
  const until = Date.now() + waits.step;
  for (let last = await picture(); ; ) {
    const next = await picture();
    if (next.equals(last)) return next;
    if (Date.now() > until) throw new Error('the picture never held still');
    last = next;
  }
}

/** shoot() of the still picture. */
export async function shootSettled(target, name, size = viewport) {
  await pageOf(target).mouse.move(size.width - 1, size.height - 1);
  writeFileSync(join(screenshots, `${name}.png`), await stillPicture(target));
}

// A project created on a bound workstation is refused from the receipt that
// acknowledges its creation until the same run's access refresh stores its
// grant; runs start by themselves, so a call can land in that moment.
const ACCESS_BEING_REFRESHED = 'Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont conservées.';

/** A command through the page's bridge, asked once: [ok, answer]; for a call whose refusal is the point. */
export const callOnce = (target, command, args = {}) =>
  target.evaluate(
    async ([command, args]) => {
      const response = await window.__CORVANTILE_BRIDGE__.invoke(command, JSON.stringify(args), 'application/json');
      const type = response.headers.get('Content-Type') ?? '';
      return [response.ok, type.startsWith('application/json') ? await response.json() : await response.text()];
    },
    [command, args],
  );

/** A command through the page's bridge: [ok, answer]; asked again while a run refreshes the project's access. */
export async function call(target, command, args = {}) {
  const owner = pageOf(target);
  for (let attempt = 0; ; attempt += 1) {
    const [ok, answer] = await callOnce(target, command, args);
    if (ok || answer?.message !== ACCESS_BEING_REFRESHED || attempt === 40) return [ok, answer];
    await owner.waitForTimeout(250);
  }
}

/** The answer of a command through the page's bridge, which must succeed. */
export async function answered(target, command, args = {}) {
  const [ok, result] = await call(target, command, args);
  assert.equal(ok, true, `${command}: ${JSON.stringify(result)}`);
  return result;
}

/**
 * On a bound workstation, runs the synchronisation until the service has settled every operation of `projectId`
 * and the project is listed under its grant. Between the receipt that acknowledges a creation and the grant the
 * same run writes, the project is refused and left out of the lists: a screen opened then never shows it.
 */
export async function untilProjectGranted(target, projectId) {
  const granted = async () => {
    // The status first: once the creation is acknowledged, only a grant lists the project.
    const [statusOk, status] = await callOnce(target, 'business_sync_status', {});
    if (!statusOk || status.operations.some((operation) => operation.projectId === projectId)) return false;
    const [listOk, projects] = await callOnce(target, 'list_projects', {});
    return listOk && projects.some((project) => project.id === projectId);
  };
  const settled = await eventually(
    async () => (await granted()) || ((await callOnce(target, 'business_sync_run', {})), false),
    Boolean,
    { timeout: waits.long },
  );
  if (!settled) throw new Error(`project ${projectId}: no grant after its creation was acknowledged`);
}

/** sqlite3's answer to one query on a workstation's database, waiting up to 5 s for the program's write lock. */
export const databaseQuery = (dataDir, query) =>
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(dataDir, 'corvantile.sqlite'), query], { encoding: 'utf8' }).trim();

export const heading = (target, name) => target.getByRole('heading', { name, exact: true });

export async function signIn(target, { username, password }) {
  await heading(target, 'Heureux de vous retrouver.').waitFor();
  await target.getByLabel('Identifiant').fill(username);
  await target.getByLabel('Mot de passe', { exact: true }).fill(password);
  await target.getByRole('button', { name: 'Se connecter' }).click();
}

/** The first launch's form, filled for `person`; the workspace opens. */
export const createFirstAdministrator = (target, person) => startUp('data', () => firstAdministrator(target, person));

async function firstAdministrator(target, person) {
  await heading(target, 'Bienvenue à bord.').waitFor();
  const form = target.locator('form.auth-form');
  await form.getByLabel('Prénom').fill(person.firstName);
  await form.getByLabel('Nom', { exact: true }).fill(person.lastName);
  await form.getByLabel('Identifiant').fill(person.username);
  await form.getByLabel('Mot de passe', { exact: true }).fill(person.password);
  await form.getByLabel('Confirmer le mot de passe').fill(person.password);
  await form.getByRole('button', { name: 'Créer mon espace' }).click();
  await target.locator('.app-frame').waitFor();
}

/**
 * The quick navigation's search field: Ctrl+K is pressed until it opens, as
 * the shell listens for the key only once its workspace is up.
 */
export async function quickNavigation(target) {
  const field = target.getByRole('textbox', { name: 'Rechercher une page' });
  await actUntil(() => target.keyboard.press('Control+k'), field);
  return field;
}

/** Resolves once the page has drawn two frames: what an answer it has received changes is on screen by then. */
export const framesDrawn = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

/** Resolves once the focus is inside `locator`'s element: keys pressed before that go elsewhere. */
export async function focusWithin(locator) {
  await locator.page().waitForFunction((element) => element.contains(document.activeElement), await locator.elementHandle());
}

/**
 * Fails when an element of the content passes the right edge of the screen or
 * cuts its own text; what a sideways scroller holds may pass its edge.
 */
export async function nothingCut(target) {
  const overflowing = await target.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const scrolls = (element) => ['auto', 'scroll'].includes(getComputedStyle(element).overflowX);
    const inScroller = (element) => {
      for (let up = element.parentElement; up && !up.matches('main.content'); up = up.parentElement) if (scrolls(up)) return true;
      return false;
    };
    return [...document.querySelectorAll('main.content *')]
      .filter((element) => {
        const box = element.getBoundingClientRect();
        return box.width > 0 && (box.right > width + 0.5 || element.scrollWidth > element.clientWidth + 1) && !scrolls(element) && !inScroller(element);
      })
      .map((element) => `${element.tagName}.${element.className}`);
  });
  if (overflowing.length > 0) throw new Error(`nothing passes the screen: ${overflowing.join(', ')}`);
}

/** A click on a sidebar entry. */
export const navigate = (target, label) =>
  target.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: label }).click();

const signatory = (name, fn) => ({ name, function: fn, date: '', visa: '' });

/** A notebook record in execution as `cahier_vt_create` takes it, for walks that start from one. */
export function notebookRecord(title, number) {
  const now = new Date().toISOString();
  return {
    state: 'execution',
    trashedAt: null,
    creator: '',
    creatorName: '',
    responsible: null,
    createdAt: now,
    updatedAt: now,
    previousEdition: null,
    header: {
      title,
      number,
      indice: '0',
      editionDate: now.slice(0, 10),
      establishmentId: null,
      establishment: 'Signaux du Nord',
      logoHash: null,
      uo: '',
      chantier: 'Poste 77 Lille-Flandres',
      line: 'Ligne 272000',
      location: 'Lille',
      centre: '',
      perimeter: '',
      externalControl: false,
      preparation: signatory('MARTIN', 'Responsable VT'),
      responsible: signatory('DUPONT', 'Responsable des VT'),
      moe: null,
    },
    references: [],
    aideMemoire: [],
    generics: [],
    fiches: [],
    reserves: [],
  };
}

/** A PDF file's text (latin1) holding `objects` in order, object 1 its root, with their cross-reference table. */
export function pdfText(objects) {
  let body = '%PDF-1.4\n';
  const offsets = objects.map((object, index) => {
    const offset = Buffer.byteLength(body, 'latin1');
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = Buffer.byteLength(body, 'latin1');
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('')}`;
  return `${body}trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

/** A one-page PDF's text (latin1) whose lines read `lines`, the first as a title. */
export function onePagePdf(lines) {
  const text = lines.map((line, index) => `BT /F1 ${index === 0 ? 20 : 12} Tf 40 ${740 - index * 28} Td (${line}) Tj ET`).join('\n');
  return pdfText([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${Buffer.byteLength(text, 'latin1')} >>\nstream\n${text}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ]);
}

/** A document of the project's management folder (`section` "105.00" habilitations, "105.01" tools) for `person`,
 * of the poste `group` and at `indice` when given, imported from a small PDF at `path`, its fields as typed in a correction of its last version. */
export async function managementSheet(target, { projectId, section, path, person, group = null, indice = null, extract }) {
  writeFileSync(path, onePagePdf([section === '105.01' ? 'Fiche de suivi des outillages' : 'Fiche de suivi des habilitations']), 'latin1');
  const [importedOk, imported] = await call(target, 'management_import', { projectId, sectionCode: section, path, documentId: null, title: null, person, group, centre: null, indice, date: null });
  assert.equal(importedOk, true, JSON.stringify(imported));
  const versions = imported.document.versions.map((version, index, all) => (index === all.length - 1 ? { ...version, extract } : version));
  const [savedOk, saved] = await call(target, 'management_save', { id: imported.id, expectedRevision: imported.revision, document: { ...imported.document, versions } });
  assert.equal(savedOk, true, JSON.stringify(saved));
}

/** The "recovery-drafts" folder of the central profile under `dataDir` (once a draft was written). */
export function draftFolder(dataDir) {
  const profiles = join(dataDir, 'cloud-profiles');
  const found = readdirSync(profiles)
    .map((profile) => join(profiles, profile, 'recovery-drafts'))
    .filter((folder) => existsSync(folder));
  assert.equal(found.length, 1, `one profile with recovery drafts under ${profiles}`);
  return found[0];
}

/** Writes drafts of `scope` and `kind` through the commands, as forms would, until `folder` holds `total` entries. */
export async function fillDraftFolder(target, folder, scope, kind, total = 1000) {
  const missing = total - readdirSync(folder).length;
  const refusal = await target.evaluate(
    async ([scope, kind, missing]) => {
      const invoke = async (command, args) => {
        const response = await window.__CORVANTILE_BRIDGE__.invoke(command, JSON.stringify(args), 'application/json');
        const answer = await response.json();
        if (!response.ok) throw new Error(`${command}: ${JSON.stringify(answer)}`);
        return answer;
      };
      try {
        for (let index = 0; index < missing; index++) {
          const ticket = await invoke('cloud_recovery_begin', { projectId: scope, kind });
          await invoke('cloud_recovery_write', { ticket, sequence: 1, sheetId: null, revision: null, inputs: { projectId: scope, payload: '{}' } });
        }
        return null;
      } catch (failure) {
        return String(failure);
      }
    },
    [scope, kind, missing],
  );
  assert.equal(refusal, null);
  assert.equal(readdirSync(folder).length, total, 'the folder filled');
}

