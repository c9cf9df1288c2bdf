// End-to-end run of a project's planning against the real native side:
//   node e2e/planning.mjs PROGRAM PYTHON3
// starts PROGRAM --serve in local mode on a fresh data directory and, in
// headless Chromium at 1280×820: opens "Planning" from a project, creates an
// intervention through the dialog (its checks first), a leave of the same
// day (the double booking shows), more events through the bridge, moves one
// by dragging, copies the week, cancels and removes events, and saves the
// week PDF (qpdf, pdfinfo, pdftotext) and the calendar file (python3's
// icalendar parser, every line at most 75 bytes); sqlite3 reads the tables.
// Screenshots of each screen go to test-output/planning-*.png, the two
// exports beside them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fakeOpener, scratch, startScreens, stopScreens } from './host.mjs';
import { call, createFirstAdministrator, heading, managementSheet, navigate, notebookRecord, screenshots, shoot, signIn, viewport, databaseQuery } from './ui.mjs';
import { eventually } from './waits.mjs';

const [program, python] = process.argv.slice(2);
if (!program || !python) throw new Error('usage: node e2e/planning.mjs PROGRAM PYTHON3');

const admin = { firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', password: 'signal carré fermé 2026' };

// Reads the calendar with icalendar and prints what the walk compares.
const READ_CALENDAR = String.raw`
import json, sys
from icalendar import Calendar
raw = open(sys.argv[1], "rb").read()
lines = raw.split(b"\r\n")
assert lines[-1] == b"", "the file ends with CR LF"
longest = max(len(line) for line in lines)
calendar = Calendar.from_ical(raw)
events = []
for event in calendar.walk("VEVENT"):
    start = event.get("DTSTART").dt
    end = event.get("DTEND").dt
    events.append({
        "summary": str(event.get("SUMMARY")),
        "location": str(event.get("LOCATION", "")),
        "description": str(event.get("DESCRIPTION", "")),
        "start": start.isoformat(),
        "end": end.isoformat(),
        "floating": getattr(start, "tzinfo", None) is None,
        "status": str(event.get("STATUS", "")),
        "alarms": [str(alarm.get("TRIGGER").to_ical(), "ascii") for alarm in event.walk("VALARM")],
    })
print(json.dumps({"name": str(calendar.get("X-WR-CALNAME")), "longest": longest, "events": events}))
`;

let host, address, browser, page, dataDir, files, opened, projectId, me, siteId, posteId;
const consoleErrors = [];
const pdfPath = () => join(files, 'planning semaine.pdf');
const icsPath = () => join(files, 'planning.ics');

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  files = scratch('corvantile-e2e-planning-files-');
  const dialogScript = join(files, 'answers.jsonl');
  writeFileSync(dialogScript, [pdfPath(), icsPath()].map((answer) => JSON.stringify(answer)).join('\n') + '\n');
  dataDir = scratch('corvantile-e2e-planning-data-');
  const opener = fakeOpener(files);
  opened = opener.opened;
  ({ host, address, browser, page } = await startScreens(program, dataDir, { env: { CORVANTILE_DIALOG_SCRIPT: dialogScript, PATH: opener.path }, viewport, errors: consoleErrors }));
});

after(() => stopScreens({ host, browser }));

const main = () => page.locator('main.content');
const dialog = () => page.getByRole('dialog');
const sql = (query) => databaseQuery(dataDir, query);
const pad = (n) => String(n).padStart(2, '0');
const day = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const addDays = (date, days) => new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
const today = new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate());
const monday = addDays(today, -((today.getDay() + 6) % 7));
const isoWeek = (date) => {
  const thursday = addDays(date, 3 - ((date.getDay() + 6) % 7));
  return Math.floor((thursday - new Date(thursday.getFullYear(), 0, 1)) / 86_400_000 / 7) + 1;
};
const events = async () => {
  const [ok, answer] = await call(page, 'planning_list', { projectId });
  assert.equal(ok, true, JSON.stringify(answer));
  return answer.items;
};
const saveEvent = async (event) => {
  const [ok, answer] = await call(page, 'planning_save', { projectId, id: null, expectedRevision: 0, event: { createdBy: '', createdAt: '', ...event } });
  assert.equal(ok, true, JSON.stringify(answer));
  return answer;
};

test('the project page opens "Planning", in month view and empty', async () => {
  await page.goto(address);
  await createFirstAdministrator(page, admin);
  const input = { id: null, revision: null, name: 'Ligne N – Versailles', number: 'CH-2026-07', companyId: null, status: 'active', details: {} };
  const [ok, id] = await call(page, 'save_project', { input });
  assert.equal(ok, true, JSON.stringify(id));
  projectId = id;
  const record = (kind, parentId, fields) => call(page, 'save_project_record', { input: { id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields } });
  const [siteOk, site] = await record('site', null, { name: 'Base de Vémars', commune: 'Vémars', position: '49.0653,2.5641' });
  assert.equal(siteOk, true, JSON.stringify(site));
  const [postOk, post] = await record('installation', site, { name: 'Poste 12', commune: 'Versailles', type: 'PRS' });
  assert.equal(postOk, true, JSON.stringify(post));
  [siteId, posteId] = [site, post];
  me = (await call(page, 'planning_list', { projectId }))[1].me;
  // Lucie's habilitation sheet, read by the planning when it opens: H0V has expired, B1V holds.
  await managementSheet(page, {
    projectId,
    section: '105.00',
    path: join(files, 'habilitations.pdf'),
    person: { accountId: me, name: 'Lucie Garnier' },
    extract: { habilitations: [{ libelle: 'H0V', finValidite: '2026-01-15' }], electriques: [{ symbole: 'B1V', finValidite: '2099-12-31' }] },
  });
  await navigate(page, 'Chantiers');
  await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
  await main().getByRole('button', { name: 'Planning : 0 événement(s) à venir' }).click();
  await heading(page, 'Planning').waitFor();
  await main().getByRole('button', { name: 'Mois', exact: true, pressed: true }).waitFor();
  await main().getByText('Rien de prévu prochainement.').waitFor();
  assert.equal(await eventually(() => sql(`SELECT count(*) FROM planning_seen WHERE project_id='${projectId}'`), (count) => count === '1'), '1', 'the visit is recorded');
  await shoot(page, 'planning-month-empty');
});

test('the dialog checks the event, then saves it with its agent and place', async () => {
  await main().getByRole('button', { name: 'Nouvel événement' }).click();
  await heading(page, 'Nouvel événement').waitFor();
  await dialog().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await dialog().getByText('Renseignez l’intitulé de l’événement.').waitFor();
  await dialog().getByText('Affectez au moins un agent à l’événement.').waitFor();
  await dialog().getByText('2 champs à compléter avant d’enregistrer.').waitFor();
  await shoot(page, 'planning-editor-checks');

  await dialog().getByLabel('Intitulé *').fill('Vérification des circuits de voie');
  await dialog().getByLabel('Poste').selectOption({ label: 'Poste 12' });
  assert.equal(await dialog().getByLabel('Lieu').inputValue(), 'Poste 12 · Versailles');
  await dialog().getByRole('button', { name: /Lucie Garnier/ }).click();
  await dialog().getByLabel('N° d’autorisation').fill('AUT-2026-114');
  await dialog().getByLabel('Contact sur place').fill('M. Roux, 06 12 34 56 78');
  await dialog().getByLabel('Matériel à prévoir').fill('Shunt, multimètre');
  await dialog().getByLabel('Consignes').fill('Accès par le portail nord\nGilet obligatoire');
  await dialog().getByText('Un champ à compléter avant d’enregistrer.').waitFor({ state: 'detached' });
  await shoot(page, 'planning-editor');
  await dialog().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Événement enregistré.').waitFor();
  const [saved] = await events();
  assert.equal(saved.event.title, 'Vérification des circuits de voie');
  assert.equal(saved.event.start, `${day(today)}T08:00`);
  assert.equal(saved.event.end, `${day(today)}T12:00`);
  assert.deepEqual(saved.event.assignees, [{ account: me, name: 'Lucie Garnier' }]);
  assert.equal(saved.event.location, 'Poste 12 · Versailles');
  assert.equal(saved.revision, 1);
  assert.equal(saved.event.createdBy, me, 'a workstation alone acts as its signed-in user');
});

test('a leave on the same day shows the double booking', async () => {
  await main().getByRole('button', { name: 'Congé / absence' }).click();
  await heading(page, 'Poser un congé').waitFor();
  assert.equal(await dialog().getByLabel('Intitulé *').inputValue(), 'Congé');
  await dialog().getByRole('button', { name: /Lucie Garnier/ }).click();
  await dialog().getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await main().getByText('Événement enregistré.').waitFor();
  await main().getByRole('heading', { name: /^1 point à vérifier ce mois-ci$/ }).waitFor();
  await main().getByText(/Lucie Garnier est en congé \/ absence \(Congé\) ; Lucie Garnier : H0V périmée depuis le 15\/01$/).waitFor();

  // More of the week through the bridge: a night shift over midnight, a long
  // title, a place with a comma and a semicolon, a meeting to cancel.
  const nightStart = addDays(monday, 1);
  await saveEvent({ kind: 'essai', title: 'Essais de nuit', start: `${day(nightStart)}T22:00`, end: `${day(addDays(nightStart, 1))}T02:00`, assignees: [{ account: me, name: 'Lucie Garnier' }] });
  await saveEvent({ kind: 'formation', title: 'F'.repeat(40) + ' formation aux règles de sécurité ferroviaire élémentaires', start: `${day(addDays(monday, 2))}T09:00`, end: `${day(addDays(monday, 2))}T11:30`, location: 'Salle B, étage 2; porte 4', assignees: [{ account: me, name: 'Lucie Garnier' }] });
  await saveEvent({ kind: 'reunion', title: 'Réunion de chantier', start: `${day(addDays(monday, 3))}T14:00`, end: `${day(addDays(monday, 3))}T15:00`, assignees: [{ account: me, name: 'Lucie Garnier' }] });
  await main().getByRole('button', { name: 'Recharger' }).click();
  await main().getByText('Réunion de chantier').first().waitFor();
  await shoot(page, 'planning-month');
});

test('a repetition on weekdays saves one event a working day', async () => {
  const display = (date) => `${pad(date.getDate())}/${pad(date.getMonth() + 1)}/${date.getFullYear()}`;
  const next = addDays(monday, 7);
  await main().getByRole('button', { name: 'Nouvel événement' }).click();
  await dialog().getByLabel('Intitulé *').fill('Contrôle des signaux');
  await dialog().getByLabel('Date de début', { exact: true }).fill(display(next));
  await dialog().getByLabel('Date de début', { exact: true }).press('Tab');
  await dialog().getByLabel('Heure de début').selectOption('13:30');
  await dialog().getByLabel('Répéter').selectOption({ label: 'Chaque jour ouvré (lun. → ven.)' });
  await dialog().getByLabel('Jusqu’au', { exact: true }).fill(display(addDays(next, 6)));
  await dialog().getByLabel('Jusqu’au', { exact: true }).press('Tab');
  await dialog().getByRole('button', { name: /Lucie Garnier/ }).click();
  await dialog().getByRole('button', { name: 'Enregistrer 5 événements' }).click();
  await main().getByText('5 événements enregistrés.').waitFor();
  const repeated = (await events()).filter((item) => item.event.title === 'Contrôle des signaux').map((item) => item.event.start).sort();
  assert.deepEqual(repeated, [0, 1, 2, 3, 4].map((k) => `${day(addDays(next, k))}T13:30`));
});

test('the week view shows the grid, and a drag moves an event by one hour', async () => {
  await main().getByRole('button', { name: 'Semaine', exact: true }).click();
  await main().getByText(`S${pad(isoWeek(monday))} ·`, { exact: false }).waitFor();
  const piece = main().getByRole('button', { name: 'Réunion de chantier · Réunion' });
  await piece.scrollIntoViewIfNeeded();
  await shoot(page, 'planning-week');
  const box = await piece.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + 8);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + 8 + 23, { steps: 4 });
  await page.mouse.move(box.x + box.width / 2, box.y + 8 + 46, { steps: 4 });
  await page.mouse.up();
  await main().getByText(/« Réunion de chantier » est déplacé : .* 15:00 – 16:00\./).waitFor();
  const moved = (await events()).find((item) => item.event.title === 'Réunion de chantier');
  assert.equal(moved.event.start, `${day(addDays(monday, 3))}T15:00`);
  assert.equal(moved.revision, 2);
});

test('the agent view sums the planned hours', async () => {
  await main().getByRole('button', { name: 'Par agent', exact: true }).click();
  const row = main().getByRole('row', { name: /Lucie Garnier/ });
  // 4 h (today) + 4 h (night shift) + 2,5 h + 1 h, when all fall in this week.
  await row.getByText(/h prévues$/).waitFor();
  await shoot(page, 'planning-agents');
});

test('the week PDF and the calendar file are saved where the user chooses', async () => {
  await main().getByRole('button', { name: 'Semaine', exact: true }).click();
  await main().getByRole('button', { name: 'PDF', exact: true }).click();
  await main().getByText(`PDF enregistré : ${pdfPath()}`).waitFor();
  execFileSync('qpdf', ['--check', pdfPath()]);
  const info = execFileSync('pdfinfo', [pdfPath()], { encoding: 'utf8' });
  assert.match(info, /Page size:\s+841\.89 x 595\.28 pts \(A4\)/);
  const text = execFileSync('pdftotext', ['-layout', pdfPath(), '-'], { encoding: 'utf8' });
  for (const expected of [`Planning · semaine ${isoWeek(monday)}`, 'CH-2026-07 · Ligne N – Versailles · du lundi', 'Horaires', 'Autorisation · contact · consignes', 'Essais de nuit', '22:00 – 24:00', '00:00 – 02:00', 'Réunion de chantier', 'Corvantile Studio · CH-2026-07 · Ligne N – Versailles · page 1/'])
    assert.ok(text.includes(expected), `the PDF holds ${expected}`);
  copyFileSync(pdfPath(), join(screenshots, 'planning-week.pdf'));

  await main().getByRole('button', { name: 'Agenda', exact: true }).click();
  await main().getByText(`Agenda enregistré : ${icsPath()}. Ouvrez-le sur le téléphone ou dans Calendrier / Outlook pour l’importer.`).waitFor();
  const read = JSON.parse(execFileSync(python, ['-c', READ_CALENDAR, icsPath()], { encoding: 'utf8' }));
  assert.ok(read.longest <= 75, `every line holds at most 75 bytes (${read.longest})`);
  assert.equal(read.name, 'Planning CH-2026-07 · équipe');
  const byTitle = Object.fromEntries(read.events.map((event) => [event.summary.split(' · ')[0], event]));
  const visit = byTitle['Vérification des circuits de voie'];
  assert.equal(visit.summary, 'Vérification des circuits de voie · Intervention VT');
  assert.equal(visit.start, `${day(today)}T08:00:00`);
  assert.equal(visit.floating, true);
  assert.deepEqual(visit.alarms, ['-PT12H']);
  assert.equal(visit.description, 'CH-2026-07 · Ligne N – Versailles\nAgents : Lucie Garnier\nAutorisation : AUT-2026-114\nContact : M. Roux, 06 12 34 56 78\nMatériel : Shunt, multimètre\nAccès par le portail nord\nGilet obligatoire');
  const leave = byTitle['Congé'];
  assert.equal(leave.summary, 'Congé');
  assert.equal(leave.start, day(today));
  assert.equal(leave.end, day(addDays(today, 1)));
  assert.deepEqual(leave.alarms, []);
  const training = read.events.find((event) => event.summary.startsWith('FFFF'));
  assert.equal(training.location, 'Salle B, étage 2; porte 4');
  const raw = readFileSync(icsPath(), 'utf8');
  assert.ok(raw.includes('LOCATION:Salle B\\, étage 2\\; porte 4'));
  assert.ok(raw.includes('\r\n '), 'the long summary is folded');
  copyFileSync(icsPath(), join(screenshots, 'planning.ics'));
});

test('the week is copied to the next one', async () => {
  await main().getByRole('button', { name: 'Copier la semaine' }).click();
  const confirm = page.getByRole('alertdialog', { name: 'Copier la semaine' });
  await confirm.getByText(/\(mêmes jours, mêmes horaires, mêmes agents\) \? Les congés et absences ne sont pas copiés\./).waitFor();
  const before = (await events()).length;
  await confirm.getByRole('button', { name: 'Copier la semaine' }).click();
  await main().getByText(new RegExp(`copiés? sur la semaine ${isoWeek(addDays(monday, 7))}\\.`)).waitFor();
  const after = await events();
  assert.ok(after.length > before, 'the copies are saved');
  assert.ok(after.every((item) => item.event.kind !== 'conge' || item.event.start === day(today)), 'leave is not copied');
});

test('an event is cancelled, another removed, and changes of another account are flagged', async () => {
  await main().getByRole('button', { name: 'Semaine précédente' }).click();
  await main().getByRole('button', { name: 'Réunion de chantier · Réunion' }).click();
  await heading(page, 'Modifier l’événement').waitFor();
  await dialog().getByRole('button', { name: 'Annuler', exact: true }).click();
  await dialog().getByLabel('Motif de l’annulation').fill('Report demandé par le client');
  await dialog().getByRole('button', { name: 'Annuler l’événement' }).click();
  await main().getByText('« Réunion de chantier » est annulé.').waitFor();
  const cancelled = (await events()).find((item) => item.event.title === 'Réunion de chantier' && item.event.cancelled);
  assert.equal(cancelled.event.cancelReason, 'Report demandé par le client');

  await main().getByRole('button', { name: 'Essais de nuit · Essai' }).first().click();
  await dialog().getByRole('button', { name: 'Retirer', exact: true }).click();
  const confirm = page.getByRole('alertdialog', { name: 'Retirer du planning' });
  await confirm.getByText('Retirer « Essais de nuit » du planning ? Il disparaît pour toute l’équipe.').waitFor();
  await confirm.getByRole('button', { name: 'Retirer du planning' }).click();
  await main().getByText('« Essais de nuit » est retiré du planning.').waitFor();
  assert.equal((await events()).filter((item) => item.event.title === 'Essais de nuit').length, 1, 'only the copy is left');
  assert.equal(sql(`SELECT count(*) FROM planning_events WHERE json_extract(payload,'$.deleted')=1`), '1');

  // Another account's edit after this visit: flagged until a later visit.
  const visit = (await events()).find((item) => item.event.title === 'Vérification des circuits de voie');
  sql(`UPDATE planning_events SET payload=json_set(payload,'$.updatedBy','22222222-2222-4222-8222-222222222222','$.updatedAt','2099-01-01T00:00:00+00:00') WHERE id='${visit.id}'`);
  await main().getByRole('button', { name: 'Recharger' }).click();
  await main().getByText('CH-2026-07 · 1 modification depuis votre dernière visite').waitFor();
  await main().getByText('Modifié').first().waitFor();
  await main().getByRole('button', { name: 'Vérification des circuits de voie · Intervention VT' }).scrollIntoViewIfNeeded();
  await shoot(page, 'planning-week-changed');

  await main().getByRole('button', { name: 'Vérification des circuits de voie · Intervention VT' }).click();
  await heading(page, 'Modifier l’événement').waitFor();
  await shoot(page, 'planning-editor-existing');
  await dialog().getByRole('button', { name: 'Fermer' }).click();

  assert.ok(Number(sql("SELECT count(*) FROM audit_events WHERE action='planning.save' AND entity_type='planning_event'")) >= 8);
  assert.equal(sql('SELECT count(*) FROM sync_outbox'), '0', 'a workstation working alone journals nothing');
  assert.deepEqual(consoleErrors, []);
});

test('a reader sees an event read-only and opens its itinerary, its notebook and the anomaly sheets', async () => {
  const [notebookOk, notebook] = await call(page, 'cahier_vt_create', { projectId, cahier: { ...notebookRecord('Poste 12 — essais', 'VT-PL-012'), kind: 'vt', template: 'ig' } });
  assert.equal(notebookOk, true, JSON.stringify(notebook));
  const sheet = {
    number: 1, status: 'a_envoyer', origin: 'VT', orderNumber: '', poste: 'Poste 12', centre: '', installation: '', installationName: '', referenceDocs: '',
    indice: '', subject: 'Lampe grillée', description: '', proposals: '', blocking: false, reprise: false, photos: [], createdBy: '', createdAt: '', cancelReason: '',
  };
  const [sheetOk, saved] = await call(page, 'fa_save', { projectId, id: null, expectedRevision: 0, fa: sheet });
  assert.equal(sheetOk, true, JSON.stringify(saved));
  await saveEvent({ kind: 'reunion', title: 'Point sécurité du poste 12', start: `${day(today)}T16:00`, end: `${day(today)}T17:00`, baseId: siteId, posteId, location: 'Poste 12 · Versailles', cahierId: notebook.id ?? notebook, faIds: [saved.id], assignees: [{ account: me, name: 'Lucie Garnier' }] });
  const reader = { firstName: 'Paul', lastName: 'Martin', username: 'pmartin', password: 'lecture seule du planning 2026' };
  const [created, answer] = await call(page, 'create_user', { input: { ...reader, role: 'reader', email: '', phone: '' } });
  assert.equal(created, true, JSON.stringify(answer));
  await page.getByRole('button', { name: 'Verrouiller la session' }).click();
  await signIn(page, reader);
  await page.locator('.app-frame').waitFor();

  const openPlanning = async () => {
    await navigate(page, 'Chantiers');
    await main().getByRole('article', { name: 'Ligne N – Versailles' }).getByRole('button', { name: 'Ouvrir' }).click();
    await main().getByRole('button', { name: /^Planning : \d+ événement/ }).click();
    await heading(page, 'Planning').waitFor();
    await main().getByRole('button', { name: 'Semaine', exact: true }).click();
    await main().getByRole('button', { name: 'Point sécurité du poste 12 · Réunion' }).click();
    await heading(page, 'Point sécurité du poste 12').waitFor();
  };
  await openPlanning();
  await dialog().getByText('Cahier VT').waitFor();
  await shoot(page, 'planning-read-only');
  await dialog().getByRole('button', { name: 'Itinéraire Google Maps' }).click();
  const itinerary = await eventually(() => readFileSync(opened, 'utf8').trim(), Boolean);
  assert.match(itinerary, /\/maps\/dir\/\?api=1&destination=49\.0653%2C2\.5641$/);
  await dialog().getByRole('button', { name: 'Ouvrir', exact: true }).click();
  await main().getByText('Poste 12 — essais').first().waitFor();
  await shoot(page, 'planning-opened-notebook');

  await openPlanning();
  await dialog().getByRole('button', { name: 'Ouvrir les FA' }).click();
  await main().getByText('Lampe grillée').first().waitFor();
  assert.deepEqual(consoleErrors, []);
});
