// What the geo walks share: the host with scripted open-dialog answers, the
// first administrator and a project, and a new situation opened on the geo page.
import assert from 'node:assert/strict';
import { startScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, quickNavigation, viewport } from './ui.mjs';

const admin = { firstName: 'Anne', lastName: 'Martin', username: 'amartin', password: 'joint isolant collé 2026' };

/** startScreens answering open dialogs from `dialogScript`, signed in as a first administrator with the project `number`. */
export async function startGeoProject(program, dataDir, dialogScript, errors, number) {
  const screens = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript }, viewport, errors });
  await screens.page.goto(screens.address);
  await createFirstAdministrator(screens.page, admin);
  const [ok, value] = await call(screens.page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Massy', number, companyId: null, status: 'active', details: {} },
  });
  assert.equal(ok, true, JSON.stringify(value));
  return { ...screens, projectId: value };
}

/** The geo page of the project with a new situation "Situation Massy", saved at revision 1. */
export async function openNewSituation(page, projectId) {
  const geo = page.locator('section.geo-situations');
  await (await quickNavigation(page)).fill('situations');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('button', { name: 'Situations géographiques', exact: true }).click();
  await heading(page, 'Situations géographiques').waitFor();
  await geo.getByLabel('Chantier').selectOption(projectId);
  await geo.getByRole('button', { name: 'Nouvelle situation', exact: true }).click();
  const creation = page.getByRole('dialog', { name: 'Nouvelle situation' });
  await creation.getByLabel('Nom de la situation').fill('Situation Massy');
  await creation.getByRole('button', { name: 'Créer la situation', exact: true }).click();
  await geo.locator('.geo-situations-feedback').filter({ hasText: 'Enregistré localement · révision 1' }).waitFor();
}
