import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { User } from '../api/authClient';
import { calls, serve, wait, type Handler } from '../api/nativeDouble.testing';
import { BUSINESS_SYNCED, type Project } from '../api/projects';
import { invoke } from '../api/transport';
import { GeoSituationsPage } from './GeoSituationsPage';
import type { AnalysePlanPages } from './importRun';
import { newGeoObject, newGeoPlan, type GeoPlan } from './model';

const events = vi.hoisted(() => new Map<string, (payload: unknown) => void>());
vi.mock('../api/transport', async (original) => ({
  ...(await original<typeof import('../api/transport')>()),
  invoke: vi.fn(),
  listen: vi.fn(async (event: string, listener: (payload: unknown) => void) => {
    events.set(event, listener);
    return () => events.delete(event);
  }),
}));
const native = vi.mocked(invoke);

// The recovery writer stands in for the native drafts: each write is recorded.
const writes = vi.hoisted(() => ({
  list: [] as { inputs: Record<string, string>; sheetId: string | null; revision: number | null }[],
  fail: false,
  ticketRefused: false,
  opened: 0,
}));
vi.mock('../recovery/draftWriter', () => ({
  recoveryDraftWriter: async () => {
    writes.opened += 1;
    if (writes.ticketRefused) throw new Error('Chantier non autorisé ou habilitation locale à synchroniser.');
    return {
    write: async (inputs: Record<string, string>, sheetId: string | null, revision: number | null) => {
      if (writes.fail) throw new Error('refused');
      writes.list.push({ inputs, sheetId, revision });
    },
    flush: async () => undefined,
    };
  },
}));

const technician = { id: 'u1', firstName: 'Anne', lastName: 'Martin', username: 'amartin', role: 'technician' } as User;
const projects = [
  { id: 'p1', number: 'CH-1', name: 'Massy', status: 'active', companyId: null },
  { id: 'p2', number: 'CH-2', name: 'Juvisy', status: 'active', companyId: null },
] as unknown as Project[];

function situation(name: string, revision: number, projectId = 'p1'): GeoPlan {
  const track = newGeoObject('track', 'V1', { x: 0, y: 100, x2: 1000, y2: 100 });
  return { ...newGeoPlan(projectId, 'Anne Martin'), name, revision, objects: [track] };
}

/** A native side holding the situations of each project, saving as geo_save does. */
function workstation(stored: Record<string, GeoPlan[]>, extra: Record<string, Handler> = {}) {
  const handlers: Record<string, Handler> = {
    list_projects: () => projects,
    list_project_records: () => [],
    geo_list: ({ projectId }) => structuredClone(stored[projectId as string] ?? []),
    geo_save: ({ plan }) => {
      const document = plan as GeoPlan;
      const saved = { ...structuredClone(document), revision: document.revision + 1 };
      const list = (stored[document.projectId] ??= []);
      stored[document.projectId] = [saved, ...list.filter((candidate) => candidate.id !== saved.id)];
      return saved;
    },
    project_knowledge_access: () => ({ expiresAt: null }),
    cloud_recovery_list: () => [],
    cloud_recovery_delete: () => null,
    ...extra,
  };
  serve(handlers);
  return handlers;
}

const settle = () => wait(0);
const choose = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const feedback = () => document.querySelector('.geo-situations-feedback')!.textContent;
const nameField = () => screen.getByLabelText('Nom de la situation') as HTMLInputElement;

async function openPage(stored: Record<string, GeoPlan[]>, extra: Record<string, Handler> = {}, recovery = false) {
  const handlers = workstation(stored, extra);
  render(<GeoSituationsPage user={technician} initialProjectId="p1" recovery={recovery} />);
  await settle();
  return handlers;
}

async function openSituation(id: string) {
  choose('Situation', id);
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  writes.list = [];
  writes.fail = false;
  writes.ticketRefused = false;
  writes.opened = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  native.mockReset();
  events.clear();
});

describe('the unsaved-changes guard', () => {
  const cases = [
    { answer: 'Rester ici', shownAfter: 'Nord', typedKept: 'Nord renommé', saves: 0 },
    { answer: 'Abandonner les modifications', shownAfter: 'Sud', typedKept: null, saves: 0 },
    { answer: 'Enregistrer et continuer', shownAfter: 'Sud', typedKept: null, saves: 1 },
  ];
  it.each(cases)('answering "$answer" while leaving typed input', async ({ answer, shownAfter, typedKept, saves }) => {
    const north = situation('Nord', 1);
    const south = situation('Sud', 1);
    const stored = { p1: [north, south] };
    await openPage(stored);
    await openSituation(north.id);
    fireEvent.change(nameField(), { target: { value: 'Nord renommé' } });
    expect(feedback()).toContain('Modifications non enregistrées');

    choose('Situation', south.id);
    await settle();
    const dialog = screen.getByRole('dialog', { name: 'Modifications non enregistrées' });
    fireEvent.click(within(dialog).getByRole('button', { name: answer }));
    await settle();

    expect(screen.queryByRole('dialog')).toBeNull();
    expect(nameField().value).toBe(typedKept ?? shownAfter);
    expect(calls('geo_save')).toHaveLength(saves);
    if (saves) expect(stored.p1.find((plan) => plan.id === north.id)).toMatchObject({ name: 'Nord renommé', revision: 2 });
  });
});

describe('saving', () => {
  it('saves revision after revision with a new operation each time, skips an unchanged save, and undoes and redoes as new revisions', async () => {
    const north = situation('Nord', 1);
    await openPage({ p1: [north] });
    await openSituation(north.id);

    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await settle();
    expect(feedback()).toBe('Déjà enregistré localement · révision 1');
    expect(calls('geo_save')).toHaveLength(0);

    for (const name of ['Nord 2', 'Nord 3']) {
      fireEvent.change(nameField(), { target: { value: name } });
      fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
      await settle();
    }
    expect(feedback()).toBe('Enregistré localement · révision 3');
    const operations = calls('geo_save').map((args) => args.operationId);
    expect(new Set(operations).size).toBe(2);

    fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    await settle();
    expect(nameField().value).toBe('Nord 2');
    expect(feedback()).toBe('Enregistré localement · révision 4');
    fireEvent.click(screen.getByRole('button', { name: 'Rétablir' }));
    await settle();
    expect(nameField().value).toBe('Nord 3');
    expect(calls('geo_save').map((args) => (args.plan as GeoPlan).revision)).toEqual([1, 2, 3, 4]);

    // Typed input blocks undo until it is saved or abandoned.
    fireEvent.change(nameField(), { target: { value: 'Nord 4' } });
    expect(screen.getByRole('button', { name: 'Annuler' })).toBeDisabled();
  });

  it('keeps the refused input on screen and dirty, then asks before reloading it away', async () => {
    const north = situation('Nord', 1);
    await openPage({ p1: [north] }, { geo_save: () => Promise.reject({ code: 'Validation', message: 'Révision périmée.' }) });
    await openSituation(north.id);
    fireEvent.change(nameField(), { target: { value: 'Nord refusé' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('Révision périmée.');
    expect(nameField().value).toBe('Nord refusé');
    expect(feedback()).toContain('Modifications non enregistrées');

    // The restored flag keeps the page dirty: leaving asks.
    choose('Situation', '');
    await settle();
    expect(screen.getByRole('dialog', { name: 'Modifications non enregistrées' })).toBeTruthy();
  });

  it('refuses a check failure in French without calling the native side', async () => {
    const north = situation('Nord', 1);
    await openPage({ p1: [north] });
    await openSituation(north.id);
    fireEvent.change(nameField(), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('Le nom du plan ne peut pas être vide.');
    expect(calls('geo_save')).toHaveLength(0);
  });

  it('saves 250 ms after a title field loses focus', async () => {
    const north = situation('Nord', 1);
    await openPage({ p1: [north] });
    await openSituation(north.id);
    fireEvent.change(nameField(), { target: { value: 'Nord flou' } });
    fireEvent.blur(nameField());
    await wait(200);
    expect(calls('geo_save')).toHaveLength(0);
    await wait(60);
    expect(calls('geo_save')).toHaveLength(1);
  });
});

describe('who may edit', () => {
  it.each([
    { label: 'a reader', user: { ...technician, role: 'reader' } as User, status: 'active' },
    { label: 'a completed project', user: technician, status: 'completed' },
  ])('$label sees the situation read-only and may still export it', async ({ user, status }) => {
    const north = situation('Nord', 1);
    workstation({ p1: [north] }, { list_projects: () => projects.map((project) => ({ ...project, status })) });
    render(<GeoSituationsPage user={user} initialProjectId="p1" />);
    await settle();
    expect(screen.getByRole('button', { name: 'Nouvelle situation' })).toBeDisabled();
    await openSituation(north.id);
    for (const name of ['Enregistrer', 'Voie', 'Dupliquer', 'Archiver', 'Supprimer la situation']) expect(screen.getByRole('button', { name })).toBeDisabled();
    expect(nameField()).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Exporter' }));
    expect(screen.getByRole('dialog', { name: 'Exporter la situation' })).toBeTruthy();
  });
});

describe('refresh after synchronisation', () => {
  it('sets the remote-change notice for a newer revision and blocks saving until reloaded', async () => {
    const north = situation('Nord', 1);
    const stored = { p1: [north] };
    await openPage(stored);
    await openSituation(north.id);
    stored.p1 = [{ ...north, name: 'Nord distant', revision: 2 }];
    act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
    await settle();
    expect(screen.getByText('Une autre version est disponible. Votre vue et votre saisie ont été conservées.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Enregistrer' })).toBeDisabled();

    fireEvent.click(screen.getByRole('button', { name: 'Recharger' }));
    await settle();
    expect(feedback()).toBe('Version enregistrée rechargée.');
    expect(nameField().value).toBe('Nord distant');
  });

  it('drops a refresh answer that arrives after the project changed', async () => {
    const north = situation('Nord', 1);
    let answerLate: (plans: GeoPlan[]) => void = () => undefined;
    let lists = 0;
    await openPage(
      { p1: [north], p2: [situation('Juvisy A', 1, 'p2')] },
      {
        geo_list: ({ projectId }) => {
          lists += 1;
          if (projectId === 'p1' && lists === 2) return new Promise<GeoPlan[]>((resolve) => (answerLate = resolve));
          return projectId === 'p1' ? [north] : [situation('Juvisy A', 1, 'p2')];
        },
      },
    );
    act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
    await settle();
    choose('Chantier', 'p2');
    await settle();
    answerLate([situation('Fantôme', 1)]);
    await settle();
    const options = [...(screen.getByLabelText('Situation') as HTMLSelectElement).options].map((option) => option.textContent);
    expect(options).toEqual(['Ouvrir une situation', 'Juvisy A']);
  });
});

describe('access changes', () => {
  it.each([
    { payload: { deniedProjectIds: ['p1'] }, accessRefused: false },
    { payload: { refreshRequired: true }, accessRefused: false },
    { payload: {}, accessRefused: true },
  ])('resets the page for $payload', async ({ payload, accessRefused }) => {
    const north = situation('Nord', 1);
    await openPage({ p1: [north] }, accessRefused ? { project_knowledge_access: () => Promise.reject({ code: 'Forbidden', message: 'Chantier non autorisé' }) } : {});
    await openSituation(north.id);
    act(() => events.get('project-access-changed')!(payload));
    await settle();
    expect(feedback()).toBe('L’accès à ce chantier a été retiré ou doit être actualisé. Vos saisies enregistrées sont conservées.');
    expect((screen.getByLabelText('Chantier') as HTMLSelectElement).value).toBe('');
    expect(screen.getByText('Un réseau lisible. Chaque donnée traçable.')).toBeTruthy();
  });

  const oneSheetWorkbook = {
    'xl/workbook.xml': '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Voies" r:id="rId1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>',
    'xl/worksheets/sheet1.xml': '<worksheet><sheetData/></worksheet>',
  };
  it('stops a running analysis, closes the import dialog for good and clears the axis', async () => {
    const north = situation('Nord', 1);
    const source = { id: 'src1', name: 'plan.xlsx', kind: 'xlsx', size: 10, hash: 'b'.repeat(64) };
    let reading: AbortSignal | undefined;
    const analysePages = vi.fn((_project: string, _inspection: unknown, _pages: number[], _axis: string, _whole: unknown, signal: AbortSignal) => {
      reading = signal;
      return new Promise<never>((_resolve, reject) => signal.addEventListener('abort', () => reject(new Error('lecture interrompue'))));
    });
    workstation(
      { p1: [north] },
      { 'plugin:dialog|open': () => ['/chantier/plan.xlsx'], geo_import: () => source, geo_xlsx: () => oneSheetWorkbook },
    );
    render(<GeoSituationsPage user={technician} initialProjectId="p1" analysePages={analysePages as unknown as AnalysePlanPages} />);
    await settle();
    await openSituation(north.id);
    fireEvent.click(screen.getByRole('button', { name: 'Générer depuis un document du chantier' }));
    fireEvent.change(screen.getByLabelText(/^Axe de référence des PK/), { target: { value: '830000' } });
    fireEvent.click(screen.getByRole('button', { name: 'Importer un document du chantier' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Valider la sélection' }));
    fireEvent.click(screen.getByRole('button', { name: 'Analyser et générer la situation' }));
    await settle();
    expect(analysePages.mock.calls[0][3]).toBe('830000');

    act(() => events.get('project-access-changed')!({ deniedProjectIds: ['p1'] }));
    await settle();
    expect(reading?.aborted).toBe(true);
    expect(feedback()).toBe('L’accès à ce chantier a été retiré ou doit être actualisé. Vos saisies enregistrées sont conservées.');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();

    // Back on the project, the import dialog does not come back by itself and the axis is blank.
    choose('Chantier', 'p1');
    await settle();
    await openSituation(north.id);
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Générer depuis un document du chantier' }));
    expect(screen.getByLabelText(/^Axe de référence des PK/)).toHaveValue('');
  });

  it('keeps the page when the access check passes', async () => {
    const north = situation('Nord', 1);
    await openPage({ p1: [north] });
    await openSituation(north.id);
    act(() => events.get('project-access-changed')!({ deniedProjectIds: ['p2'] }));
    await settle();
    act(() => events.get('project-access-changed')!({}));
    await settle();
    expect(calls('project_knowledge_access')).toEqual([{ projectId: 'p1' }]);
    expect(nameField().value).toBe('Nord');
  });
});

describe('recovery drafts', () => {
  const draftOf = (plan: GeoPlan, revision: number, typedName: string, id = 'd1') => ({
    id,
    inputs: { projectId: 'p1', geoDraft: JSON.stringify({ plan, drafts: { metadata: { name: typedName }, objects: {} } }) },
    sheetId: plan.id,
    revision,
    recordedAt: '2026-12-20T08:00:00Z',
  });

  it('writes the typed input with the situation and its revision, and says when a write fails', async () => {
    const north = situation('Nord', 3);
    await openPage({ p1: [north] }, {}, true);
    await openSituation(north.id);
    fireEvent.change(nameField(), { target: { value: 'Nord saisi' } });
    await settle();
    expect(writes.list.at(-1)).toMatchObject({ sheetId: north.id, revision: 3 });
    expect(JSON.parse(writes.list.at(-1)!.inputs.geoDraft)).toMatchObject({ plan: { id: north.id }, drafts: { metadata: { name: 'Nord saisi' } } });
    writes.fail = true;
    fireEvent.change(nameField(), { target: { value: 'Nord saisi encore' } });
    await settle();
    expect(screen.getByText('Sauvegarde du brouillon à réessayer ; les saisies restent en mémoire.')).toBeTruthy();
  });

  it('asks its ticket again after the synchronisation run that stores a new project’s grant, and writes what was typed meanwhile', async () => {
    const north = situation('Nord', 3);
    writes.ticketRefused = true;
    await openPage({ p1: [north] }, {}, true);
    await openSituation(north.id);
    fireEvent.change(nameField(), { target: { value: 'Nord saisi' } });
    await settle();
    expect(writes.list).toEqual([]);
    expect(screen.getByText('Sauvegarde du brouillon à réessayer ; les saisies restent en mémoire.')).toBeTruthy();

    writes.ticketRefused = false;
    act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
    await settle();
    await settle();
    expect(writes.list.map(({ inputs }) => JSON.parse(inputs.geoDraft).drafts.metadata.name)).toEqual(['Nord saisi']);
    expect(screen.queryByText('Sauvegarde du brouillon à réessayer ; les saisies restent en mémoire.')).toBeNull();
    // Once given, the ticket is not asked for again.
    act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
    await settle();
    expect(writes.opened).toBe(2);
  });

  it.each([
    { label: 'the same revision', listedRevision: 3, notice: null },
    { label: 'a newer revision', listedRevision: 4, notice: 'Ce plan a été modifié depuis cette copie de secours.' },
    { label: 'an unreadable text', listedRevision: 3, notice: 'Cette ancienne copie ne peut pas être relue.', unreadable: true },
  ])('examining a draft of revision 3 against $label', async ({ listedRevision, notice, unreadable }) => {
    const north = situation('Nord', 3);
    const draft = draftOf(north, 3, 'Nord repris');
    if (unreadable) draft.inputs.geoDraft = '{"plan":';
    await openPage({ p1: [{ ...north, revision: listedRevision }] }, { cloud_recovery_list: () => [draft] }, true);
    expect(screen.getByText('Saisies à récupérer (1)')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Examiner les saisies' }));
    await settle();
    if (notice) {
      expect(document.querySelector('.geo-situations-notice')!.textContent).toContain(notice);
      expect(screen.queryByLabelText('Nom de la situation')).toBeNull();
    } else {
      expect(nameField().value).toBe('Nord repris');
      expect(feedback()).toContain('Modifications non enregistrées');
    }
    expect(calls('geo_save')).toHaveLength(0);
    expect(screen.getByText('Saisies à récupérer (1)')).toBeTruthy();
  });

  it('cleans up after a save the saved situation’s drafts written since 2 s before the writer opened', async () => {
    const north = situation('Nord', 3);
    const recent = draftOf(north, 3, 'Nord repris', 'recent');
    // Written before this writer opened: another session's copy, kept.
    const older = { ...draftOf(north, 3, 'Nord ancien', 'older'), recordedAt: '2020-01-01T00:00:00Z' };
    const other = draftOf(situation('Autre', 1), 1, 'x', 'other');
    vi.setSystemTime(new Date('2026-12-20T08:00:01Z'));
    await openPage({ p1: [north] }, { cloud_recovery_list: () => [recent, older, other] }, true);
    await openSituation(north.id);
    fireEvent.change(nameField(), { target: { value: 'Nord enregistré' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await settle();
    await settle();
    expect(calls('cloud_recovery_delete')).toEqual([{ projectId: 'p1', kind: 'geo', ids: ['recent'] }]);
  });
});

describe('the editing panels', () => {
  const withJoint = () => {
    const plan = situation('Nord', 1);
    const joint = newGeoObject('joint', 'J1', { trackId: plan.objects[0].id, x: 300, y: 100, x2: 300, y2: 100 });
    return { ...plan, objects: [...plan.objects, joint] };
  };
  const objectRow = (label: string) => within(document.querySelector('.geo-object-list') as HTMLElement).getByRole('button', { name: new RegExp(`^${label}`) });
  const savedPlans = () => calls('geo_save').map((args) => args.plan as GeoPlan);

  it('pastes a copy three times 40 further each time, then deletes from the keyboard with its status', async () => {
    const plan = withJoint();
    await openPage({ p1: [plan] });
    await openSituation(plan.id);
    fireEvent.click(objectRow('J1'));
    fireEvent.keyDown(window, { key: 'c', ctrlKey: true });
    expect(feedback()).toBe('1 objet(s) copié(s). Cmd+V (Ctrl+V) pour coller.');
    for (let paste = 0; paste < 3; paste++) {
      fireEvent.keyDown(window, { key: 'v', ctrlKey: true });
      await settle();
    }
    expect(feedback()).toBe('1 objet(s) collé(s).');
    const last = savedPlans().at(-1)!;
    expect(last.objects.slice(2).map((copy) => [copy.x - 300, copy.trackId, copy.warnings])).toEqual([
      [40, plan.objects[0].id, ['Copie à vérifier.']],
      [80, plan.objects[0].id, ['Copie à vérifier.']],
      [120, plan.objects[0].id, ['Copie à vérifier.']],
    ]);

    fireEvent.click(objectRow('V1'));
    fireEvent.keyDown(window, { key: 'Delete' });
    await settle();
    expect(feedback()).toBe('1 objet(s) supprimé(s). Annuler (Cmd+Z) le rétablit.');
    const after = savedPlans().at(-1)!;
    expect(after.objects.map((object) => [object.label, object.trackId])).toEqual([
      ['J1', null],
      ['J1', null],
      ['J1', null],
      ['J1', null],
    ]);
  });

  it('keeps a locked group’s objects viewable but leaves their fields, controls and deletion inert', async () => {
    const plan = { ...withJoint(), locked: ['zone', 'joint'] };
    await openPage({ p1: [plan] });
    await openSituation(plan.id);
    fireEvent.click(objectRow('J1'));
    screen.getByRole('heading', { name: 'Propriétés et revue' });
    expect(screen.getByLabelText('Libellé')).toBeDisabled();
    fireEvent.keyDown(window, { key: 'Delete' });
    await settle();
    expect(calls('geo_save')).toHaveLength(0);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByText('Aucun objet sélectionné')).toBeTruthy();
  });

  it('hides zones and joints together from the display tab, as one saved revision', async () => {
    const plan = withJoint();
    await openPage({ p1: [plan] });
    await openSituation(plan.id);
    fireEvent.click(screen.getByRole('tab', { name: /Affichage/ }));
    expect(screen.queryByRole('button', { name: 'Masquer Joints' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Masquer Joints et PK' }));
    await settle();
    expect(savedPlans().map((saved) => saved.layers.includes('joint') || saved.layers.includes('zone'))).toEqual([false]);
    expect(screen.getByRole('button', { name: 'Afficher Joints et PK' })).toBeTruthy();
  });
});
