import { createRef } from 'react';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { User } from '../api/authClient';
import type { IteSheet } from '../api/ite';
import type { IteCalculation } from '../api/iteCalculation';
import { BUSINESS_SYNCED, type Project } from '../api/projects';
import { calls, serve, wait, type Handler } from '../api/nativeDouble.testing';
import { invoke } from '../api/transport';
import { IteWorkspace, type IteWorkspaceHandle } from './IteWorkspace';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const technician = { id: 'u1', firstName: 'Hélène', lastName: 'Roussel', username: 'hroussel', role: 'technician' } as User;
const reader = { ...technician, id: 'u2', role: 'reader' } as User;
const project = { id: 'p1', name: 'Poste de Massy', number: 'CH-12', status: 'active', details: { line: 'Ligne 830000', post: 'Poste 12', region: ' ' } } as unknown as Project;

const calculation = (status: string, issues: IteCalculation['issues'] = []): IteCalculation => ({
  ruleVersion: 'ITE-2026.1',
  workbookHash: 'ccce5100',
  status,
  issues,
  table: 'Birail RE=10',
  source: 'IN03630',
  values: {},
});
const stored = (inputs: Record<string, string>, revision = 1, id = 's1'): IteSheet => ({
  projectId: 'p1',
  completedAt: null,
  id,
  title: inputs.zone ?? 'Zone',
  inputs,
  result: calculation('À VÉRIFIER'),
  revision,
  updatedAt: '2026-12-18T10:00:00Z',
});

const field = (key: string) => document.getElementById(`ite-${key}`) as HTMLInputElement;
const type = (key: string, value: string) => fireEvent.change(field(key), { target: { value } });
const statusLine = () => document.querySelector('.ite-status-line')!.textContent;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  native.mockReset();
});

const empty = { list_ite_sheets: () => [], list_project_records: () => [] };

describe('the ITE workspace', () => {
  it('starts a new zone from the project, calculates 650 ms and saves 800 ms after the last change, once', async () => {
    let revision = 0;
    serve({
      ...empty,
      calculate_ite: () => calculation('INCOMPLET'),
      save_ite_sheet: ({ inputs }) => stored({ ...(inputs as Record<string, string>), companyName: 'Rail Sud' }, (revision += 1)),
    });
    render(<IteWorkspace user={technician} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    expect(statusLine()).toBe('Nouvelle fiche · Sauvegarde automatique locale');
    expect(field('line').value).toBe('Ligne 830000');
    expect(field('region').value).toBe('');
    for (const zone of ['Z', 'Z1', 'Z12']) {
      type('zone', zone);
      await wait(300);
    }
    expect(statusLine()).toBe('Modifications en cours… · Sauvegarde automatique locale');
    expect(screen.getByText('Résultats à actualiser après la saisie…')).toBeInTheDocument();
    await wait(349);
    expect(calls('calculate_ite')).toEqual([]);
    await wait(1);
    expect(calls('calculate_ite')).toEqual([{ inputs: { projectId: 'p1', projectName: 'Poste de Massy', projectNumber: 'CH-12', line: 'Ligne 830000', post: 'Poste 12', zone: 'Z12' } }]);
    await wait(149);
    expect(calls('save_ite_sheet')).toEqual([]);
    await wait(1);
    expect(calls('save_ite_sheet')).toEqual([{ id: null, revision: null, inputs: expect.objectContaining({ zone: 'Z12' }), snapshot: false }]);
    expect(statusLine()).toBe('Brouillon enregistré · Sauvegarde automatique locale');
    // The reply's inputs are shown and count as saved: nothing more is sent.
    await wait(2000);
    expect(calls('save_ite_sheet')).toHaveLength(1);
    expect(screen.getByText('1 zone · 9 montages')).toBeInTheDocument();
  });

  it('saves a change typed during a save after it, with the revision of its reply', async () => {
    let finish!: () => void;
    serve({
      ...empty,
      calculate_ite: () => calculation('INCOMPLET'),
      save_ite_sheet: ({ inputs, revision }) =>
        revision === null ? new Promise((resolve) => (finish = () => resolve(stored(inputs as Record<string, string>, 4)))) : stored(inputs as Record<string, string>, 5),
    });
    render(<IteWorkspace user={technician} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    type('zone', 'Z1');
    await wait(800);
    expect(statusLine()).toMatch(/^Enregistrement…/);
    type('track', 'V1');
    await wait(800);
    expect(calls('save_ite_sheet')).toHaveLength(1);
    await act(async () => finish());
    // The typed track stays on screen while the first reply lands.
    expect(field('track').value).toBe('V1');
    await wait(800);
    expect(calls('save_ite_sheet')[1]).toEqual({ id: 's1', revision: 4, inputs: expect.objectContaining({ zone: 'Z1', track: 'V1' }), snapshot: false });
  });

  it('drops a calculation answered after a newer change', async () => {
    const answers: ((result: IteCalculation) => void)[] = [];
    serve({ ...empty, calculate_ite: () => new Promise((resolve) => answers.push(resolve)), save_ite_sheet: ({ inputs }) => stored(inputs as Record<string, string>) });
    render(<IteWorkspace user={technician} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    type('zone', 'Z1');
    await wait(650);
    expect(screen.getByText('Mise à jour des résultats…')).toBeInTheDocument();
    type('zone', 'Z2');
    await act(async () => answers[0](calculation('NON CONFORME')));
    expect(screen.queryByText('NON CONFORME')).toBeNull();
    await wait(650);
    await act(async () => answers[1](calculation('INCOMPLET')));
    expect(screen.getByText('INCOMPLET')).toBeInTheDocument();
  });

  it.each([
    ['length', '800', 'À vérifier', 'Saisie modifiée : le visa technique doit être confirmé à nouveau.'],
    ['notes', 'RAS', 'Validé par agent qualifié', null],
    ['visaAgent', 'J. Martin', 'Validé par agent qualifié', null],
  ])('a change of %s to %s leaves the visa as %s', async (key, value, visa, feedback) => {
    serve({
      list_ite_sheets: () => [{ id: 's1', title: 'Z12', revision: 2, updatedAt: '2026-12-18T10:00:00Z' }],
      list_project_records: () => [],
      get_ite_sheet: () => stored({ projectId: 'p1', zone: 'Z12', technicalVisa: 'Validé par agent qualifié' }, 2),
      calculate_ite: () => calculation('À VÉRIFIER'),
      save_ite_sheet: ({ inputs }) => stored(inputs as Record<string, string>, 3),
    });
    render(<IteWorkspace user={technician} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    expect(statusLine()).toBe('Dernière zone rouverte · Sauvegarde automatique locale');
    fireEvent.click(screen.getByRole('button', { name: /^06/ }));
    type(key, value);
    expect(field('technicalVisa').value).toBe(visa);
    if (feedback) expect(screen.getByText(feedback)).toBeInTheDocument();
    else expect(document.querySelector('.ite-feedback')).toBeNull();
  });

  it('stores a ticked check box as "X", unticked as the empty text, and bounds a field to 4,000 characters', async () => {
    serve({ ...empty, calculate_ite: () => calculation('INCOMPLET'), save_ite_sheet: ({ inputs }) => stored(inputs as Record<string, string>) });
    render(<IteWorkspace user={technician} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    fireEvent.click(screen.getByRole('button', { name: /^05/ }));
    fireEvent.click(field('checkShunt'));
    await wait(650);
    expect(calls('calculate_ite').at(-1)!.inputs).toMatchObject({ checkShunt: 'X' });
    fireEvent.click(field('checkShunt'));
    type('uem', '1'.repeat(4100));
    await wait(650);
    const sent = calls('calculate_ite').at(-1)!.inputs as Record<string, string>;
    expect([sent.checkShunt, sent.uem.length]).toEqual(['', 4000]);
  });

  it('lets a reader consult the latest zone without any save or calculation', async () => {
    serve({
      list_ite_sheets: () => [{ id: 's1', title: 'Z12', revision: 2, updatedAt: '2026-12-18T10:00:00Z' }],
      list_project_records: () => [],
      get_ite_sheet: () => stored({ projectId: 'p1', zone: 'Z12' }, 2),
    });
    render(<IteWorkspace user={reader} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    expect(statusLine()).toBe('Dernière zone rouverte · Consultation seule');
    expect(field('zone')).toBeDisabled();
    expect(field('installationId')).toBeDisabled();
    await wait(2000);
    expect(native.mock.calls.map(([name]) => name).sort()).toEqual(['get_ite_sheet', 'list_ite_sheets', 'list_project_records']);
  });

  it('does not reopen the latest zone over what the user already typed', async () => {
    let answer!: (sheet: IteSheet) => void;
    serve({
      list_ite_sheets: () => [{ id: 's1', title: 'Z12', revision: 2, updatedAt: '2026-12-18T10:00:00Z' }],
      list_project_records: () => [],
      get_ite_sheet: () => new Promise((resolve) => (answer = resolve)),
      calculate_ite: () => calculation('INCOMPLET'),
      save_ite_sheet: ({ inputs }) => stored(inputs as Record<string, string>, 1, 's2'),
    });
    render(<IteWorkspace user={technician} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    type('zone', 'Z99');
    await act(async () => answer(stored({ projectId: 'p1', zone: 'Z12' }, 2)));
    expect(field('zone').value).toBe('Z99');
    expect(statusLine()).toMatch(/^Modifications en cours…/);
  });

  it('keeps the typed inputs when a save fails, says so and offers to try again', async () => {
    let refuse = true;
    serve({
      ...empty,
      calculate_ite: () => calculation('INCOMPLET'),
      save_ite_sheet: ({ inputs }) => {
        if (refuse) throw { code: 'Validation', message: 'Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.' };
        return stored(inputs as Record<string, string>);
      },
    });
    render(<IteWorkspace user={technician} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    type('zone', 'Z1');
    await wait(800);
    expect(statusLine()).toBe('Échec d’enregistrement · Sauvegarde automatique locale');
    const alert = screen.getByRole('alert');
    expect(alert).toHaveTextContent('Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.');
    expect(field('zone').value).toBe('Z1');
    refuse = false;
    fireEvent.click(within(alert).getByRole('button', { name: 'Réessayer l’enregistrement' }));
    await wait(0);
    expect(statusLine()).toBe('Brouillon enregistré · Sauvegarde automatique locale');
  });

  it('follows a synchronisation: a zone deleted elsewhere gives way to a new zone, unsaved input never', async () => {
    let listed = [{ id: 's1', title: 'Z12', revision: 2, updatedAt: '2026-12-18T10:00:00Z' }];
    serve({
      list_ite_sheets: () => listed,
      list_project_records: () => [],
      get_ite_sheet: () => stored({ projectId: 'p1', zone: 'Z12', notes: 'relu' }, 3),
      calculate_ite: () => calculation('INCOMPLET'),
      save_ite_sheet: ({ inputs }) => stored(inputs as Record<string, string>, 4),
    });
    render(<IteWorkspace user={technician} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
    await wait(0);
    expect(statusLine()).toBe('Version locale actualisée après synchronisation · Sauvegarde automatique locale');
    type('zone', 'Z13');
    listed = [];
    act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
    await wait(0);
    expect(field('zone').value).toBe('Z13');
    await wait(800);
    listed = [];
    act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
    await wait(0);
    expect(screen.getByText('Cette zone a été supprimée sur un autre poste.')).toBeInTheDocument();
    expect(field('zone').value).toBe('');
    expect(field('line').value).toBe('Ligne 830000');
    expect(statusLine()).toBe('Nouvelle fiche · Sauvegarde automatique locale');
  });

  it('shows issues only under the fields left, linked to them in the results', async () => {
    serve({
      ...empty,
      calculate_ite: () => calculation('INCOMPLET', [
        { field: 'zone', message: 'Champ nécessaire au calcul.' },
        { field: 'frequency', message: 'Champ nécessaire au calcul.' },
      ]),
    });
    render(<IteWorkspace user={technician} project={project} onChooseProject={() => undefined} />);
    await wait(0);
    type('track', 'V1');
    fireEvent.blur(field('zone'));
    await wait(650);
    expect(document.getElementById('ite-help-zone')).toHaveTextContent('Champ nécessaire au calcul.');
    expect(document.getElementById('ite-help-frequency')).toBeNull();
    const issues = screen.getByRole('list', { name: 'Points à reprendre' });
    expect(within(issues).getAllByRole('listitem').map((item) => item.textContent)).toEqual(['Zone : Champ nécessaire au calcul.']);
  });

  describe('with a central account', () => {
    it('writes a numbered draft per edit and says whether it is protected', async () => {
      let refuse = false;
      serve({
        ...empty,
        cloud_recovery_begin: () => 'ticket-1',
        cloud_recovery_write: () => {
          if (refuse) throw { code: 'Storage', message: 'Stockage chiffré inaccessible ou altéré. Données conservées ; récupération requise.' };
          return null;
        },
        calculate_ite: () => calculation('INCOMPLET'),
        save_ite_sheet: ({ inputs }) => stored(inputs as Record<string, string>),
      });
      render(<IteWorkspace user={technician} project={project} cloud onChooseProject={() => undefined} />);
      await wait(0);
      type('zone', 'Z1');
      expect(statusLine()).toMatch(/ · Protection de la saisie…$/);
      await wait(0);
      expect(statusLine()).toMatch(/ · Saisie protégée sur cet appareil$/);
      refuse = true;
      type('zone', 'Z12');
      await wait(0);
      expect(statusLine()).toMatch(/ · Protection échouée — ne fermez pas l’application$/);
      expect(screen.getByRole('alert')).toHaveTextContent('Stockage chiffré inaccessible ou altéré.');
      expect(calls('cloud_recovery_begin')).toEqual([{ projectId: 'p1', kind: null }]);
      expect(calls('cloud_recovery_write').map(({ sequence, sheetId, inputs }) => [sequence, sheetId, (inputs as Record<string, string>).zone])).toEqual([
        [1, null, 'Z1'],
        [2, null, 'Z12'],
      ]);
    });

    describe('once a save has reached the database, deletes the drafts of kind none', () => {
      const draftOf = (id: string) => ({ id, projectId: 'p1', kind: null, sheetId: null, revision: null, sequence: 1, inputs: { projectId: 'p1' }, recordedAt: '2026-12-18T10:00:00+00:00' });
      /**
       * The form with drafts "old-1" and its own listed, the folder `full` until a deletion; `list` may hold the
       * listing back. Its tickets are named apart from the other cases', whose failed writes stay in the shared
       * table of pending writes.
       */
      function central({ full = false, list = async () => [draftOf('old-1'), draftOf('form-1')] } = {}) {
        let tickets = 0;
        serve({
          ...empty,
          cloud_recovery_begin: () => `form-${(tickets += 1)}`,
          cloud_recovery_write: () => {
            if (full) throw { code: 'Session', message: 'Espace de récupération plein. Conservez les brouillons avant de poursuivre.' };
            return null;
          },
          cloud_recovery_list: list,
          cloud_recovery_delete: () => void (full = false),
          calculate_ite: () => calculation('INCOMPLET'),
          save_ite_sheet: ({ inputs }) => stored(inputs as Record<string, string>),
        });
        render(<IteWorkspace user={technician} project={project} cloud onChooseProject={() => undefined} />);
      }
      const deleted = () => calls('cloud_recovery_delete');
      const writesUnder = () => calls('cloud_recovery_write').map(({ ticket, sequence }) => `${ticket}#${sequence}`);

      it('its own included when it holds what was saved, then writes under a new ticket', async () => {
        central();
        await wait(0);
        type('zone', 'Z1');
        await wait(800);
        await wait(0);
        expect(deleted()).toEqual([{ projectId: 'p1', kind: '', ids: ['old-1', 'form-1'] }]);
        type('zone', 'Z12');
        await wait(0);
        expect(writesUnder()).toEqual(['form-1#1', 'form-2#1']);
        expect(statusLine()).toMatch(/ · Saisie protégée sur cet appareil$/);
      });

      it('never the draft of a write still pending, which is sent again once the others are gone', async () => {
        central({ full: true });
        await wait(0);
        type('zone', 'Z1');
        await wait(0);
        expect(statusLine()).toMatch(/ · Protection échouée — ne fermez pas l’application$/);
        await wait(800);
        await wait(0);
        expect(deleted()).toEqual([{ projectId: 'p1', kind: '', ids: ['old-1'] }]);
        expect(writesUnder()).toEqual(['form-1#1', 'form-1#1']);
        expect(statusLine()).toMatch(/ · Saisie protégée sur cet appareil$/);
      });

      it('nor its own once it holds typing the save did not carry', async () => {
        let listed!: () => void;
        central({ list: () => new Promise((resolve) => (listed = () => resolve([draftOf('old-1'), draftOf('form-1')]))) });
        await wait(0);
        type('zone', 'Z1');
        await wait(800);
        type('zone', 'Z14');
        await wait(0);
        listed();
        await wait(0);
        expect(deleted()).toEqual([{ projectId: 'p1', kind: '', ids: ['old-1'] }]);
        expect(writesUnder()).toEqual(['form-1#1', 'form-1#2']);
      });
    });

    describe('offers the typing an earlier session left', () => {
      const draft = (id: string, recordedAt: string, zone: string) => ({ id, projectId: 'p1', kind: null, sheetId: 's1', revision: 3, sequence: 4, inputs: { projectId: 'p1', zone, track: 'V2' }, recordedAt });
      const offer = () => screen.queryByRole('button', { name: /^Récupérer la saisie du / });

      it('the newest draft, recovered into a new zone that the automatic save creates', async () => {
        serve({
          list_ite_sheets: () => [{ id: 's1', title: 'Z12', revision: 3, updatedAt: '2026-12-18T10:00:00Z', completedAt: null }],
          list_project_records: () => [],
          get_ite_sheet: () => stored({ projectId: 'p1', zone: 'Z12' }, 3),
          cloud_recovery_begin: () => 'ticket-1',
          cloud_recovery_write: () => null,
          cloud_recovery_list: () => [draft('new-1', '2026-12-18T10:05:00+00:00', 'Z9'), draft('old-1', '2026-12-17T08:00:00+00:00', 'Z8')],
          cloud_recovery_delete: () => null,
          calculate_ite: () => calculation('INCOMPLET'),
          save_ite_sheet: ({ inputs }) => stored(inputs as Record<string, string>, 1, 's2'),
        });
        render(<IteWorkspace user={technician} project={project} cloud onChooseProject={() => undefined} />);
        await wait(0);
        expect(field('zone').value).toBe('Z12');
        fireEvent.click(screen.getByRole('button', { name: 'Récupérer la saisie du 18/12/2026 11:05 dans une nouvelle fiche' }));
        await wait(0);
        expect(field('zone').value).toBe('Z9');
        expect(field('track').value).toBe('V2');
        expect(statusLine()).toMatch(/^Copie récupérée — à enregistrer sur cet appareil · /);
        expect(screen.getByText('Résultats à actualiser après la saisie…')).toBeInTheDocument();
        expect(offer()).toBeNull();
        await wait(800);
        expect(calls('save_ite_sheet')).toEqual([{ id: null, revision: null, inputs: { projectId: 'p1', zone: 'Z9', track: 'V2' }, snapshot: false }]);
      });

      it.each([
        ['to a reader', reader, true],
        ['on a workstation alone', technician, false],
      ])('never %s', async (_, user, cloud) => {
        serve({ ...empty, cloud_recovery_begin: () => 'ticket-1', cloud_recovery_list: () => [draft('old-1', '2026-12-17T08:00:00+00:00', 'Z8')] });
        render(<IteWorkspace user={user} project={project} cloud={cloud} onChooseProject={() => undefined} />);
        await wait(0);
        expect(calls('cloud_recovery_list')).toEqual([]);
        expect(offer()).toBeNull();
      });
    });

    it('asks its ticket again after the synchronisation run that stores a new project’s grant, and protects what was typed meanwhile', async () => {
      let grantStored = false;
      serve({
        ...empty,
        cloud_recovery_begin: () => {
          if (!grantStored) throw { code: 'Forbidden', message: 'Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont conservées.' };
          return 'ticket-2';
        },
        cloud_recovery_write: () => null,
        calculate_ite: () => calculation('INCOMPLET'),
      });
      render(<IteWorkspace user={technician} project={project} cloud onChooseProject={() => undefined} />);
      await wait(0);
      expect(statusLine()).toBe('Nouvelle fiche · Sauvegarde automatique locale · Protection hors ligne indisponible');
      type('zone', 'Z1');
      await wait(0);
      expect(calls('cloud_recovery_write')).toEqual([]);

      grantStored = true;
      act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
      await wait(0);
      expect(statusLine()).toBe('Modifications en cours… · Sauvegarde automatique locale · Saisie protégée sur cet appareil');
      expect(calls('cloud_recovery_write').map(({ sequence, inputs }) => [sequence, (inputs as Record<string, string>).zone])).toEqual([[1, 'Z1']]);
      // Once given, the ticket is not asked for again.
      act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
      await wait(0);
      expect(calls('cloud_recovery_begin')).toHaveLength(2);
    });
  });
  describe('its actions', () => {
    const z12 = { projectId: 'p1', zone: 'Z12' };
    const listed = [{ id: 's1', title: 'Z12', revision: 3, updatedAt: '2026-12-18T10:00:00Z', completedAt: null }];
    const version = (number: number, zone: string) => ({ version: number, inputs: { ...z12, zone }, result: calculation('VÉRIFIÉ'), createdAt: '2026-12-18T10:00:00Z', author: 'H. Roussel' });
    const button = (name: string) => screen.getByRole('button', { name });
    /** A workspace alone that reopened zone s1 (revision 3). */
    async function reopened(handlers: Record<string, Handler> = {}, user = technician, handle = createRef<IteWorkspaceHandle>()) {
      serve({
        ...empty,
        list_ite_sheets: () => listed,
        get_ite_sheet: () => stored(z12, 3),
        calculate_ite: () => calculation('À VÉRIFIER'),
        save_ite_sheet: ({ inputs, revision }) => stored(inputs as Record<string, string>, ((revision as number | null) ?? 0) + 1),
        ...handlers,
      });
      render(<IteWorkspace ref={handle} user={user} project={project} onChooseProject={() => undefined} />);
      await wait(0);
      await wait(0);
      expect(statusLine()).toMatch(/^Dernière zone rouverte/);
    }

    it('saves a version twice without any edit, each time as a snapshot', async () => {
      await reopened();
      for (const expected of [3, 4]) {
        fireEvent.click(button('Enregistrer une version'));
        await wait(0);
        expect(calls('save_ite_sheet').at(-1)).toEqual({ id: 's1', revision: expected, inputs: z12, snapshot: true });
      }
      expect(calls('save_ite_sheet')).toHaveLength(2);
      expect(screen.getByText('Version enregistrée avec succès pour « Z12 ». Retrouvez-la dans Versions.')).toBeInTheDocument();
      expect(statusLine()).toBe('Version enregistrée · Sauvegarde automatique locale');
    });

    it('prints a viewed version under its number, date and author', async () => {
      await reopened({ ite_versions: () => [version(2, 'Z12 v2')] });
      const printed = () => document.querySelector('.ite-print')!;
      expect(printed()).toHaveTextContent('Brouillon · Hélène Roussel');
      fireEvent.click(button('Versions'));
      await wait(0);
      fireEvent.click(button('Version 2 · 18/12/2026 11:00 · H. Roussel'));
      expect(printed()).toHaveTextContent('Version 2 · 18/12/2026 11:00 · H. Roussel');
      expect(printed()).toHaveTextContent('Z12 v2');
      expect(printed()).not.toHaveTextContent('Brouillon');
    });

    it('saves no draft while the zone is being deleted, neither automatically nor on flush', async () => {
      let finish!: () => void;
      const handle = createRef<IteWorkspaceHandle>();
      await reopened({ delete_ite_sheet: () => new Promise((resolve) => (finish = () => resolve(null))) }, technician, handle);
      fireEvent.click(button('Supprimer la zone'));
      fireEvent.click(button('Supprimer cette zone et ses versions'));
      await wait(0);
      type('track', 'V1');
      await wait(800);
      await act(() => handle.current!.flush());
      expect(calls('save_ite_sheet')).toEqual([]);
      await act(async () => finish());
      expect(calls('delete_ite_sheet')).toEqual([{ projectId: 'p1', id: 's1', revision: 3 }]);
      expect(field('track').value).toBe('');
      await wait(2000);
      expect(calls('save_ite_sheet')).toEqual([]);
    });

    it('deletes the zone through its dialog: Annuler focused, a second click ignored, the feedback gone after 10 s', async () => {
      let finish!: () => void;
      await reopened({ delete_ite_sheet: () => new Promise((resolve) => (finish = () => resolve(null))) });
      fireEvent.click(button('Supprimer la zone'));
      const dialog = screen.getByRole('alertdialog', { name: 'Supprimer cette zone ?' });
      expect(within(dialog).getByRole('button', { name: 'Annuler' })).toHaveFocus();
      expect(dialog).toHaveTextContent('CH-12 · Poste de Massy');
      expect(dialog).toHaveTextContent('La zone « Z12 » sera définitivement supprimée, avec son brouillon et toutes ses versions enregistrées. La saisie en cours sera également effacée.');
      fireEvent.click(within(dialog).getByRole('button', { name: 'Supprimer cette zone et ses versions' }));
      await wait(0);
      const running = within(dialog).getByRole('button', { name: 'Suppression…' });
      fireEvent.click(running);
      fireEvent.keyDown(dialog, { key: 'Escape' });
      expect(screen.getByRole('alertdialog')).toBeInTheDocument();
      await act(async () => finish());
      expect(calls('delete_ite_sheet')).toEqual([{ projectId: 'p1', id: 's1', revision: 3 }]);
      expect(screen.queryByRole('alertdialog')).toBeNull();
      expect(statusLine()).toBe('Nouvelle fiche · Sauvegarde automatique locale');
      expect(screen.getByText('0 zones · 9 montages')).toBeInTheDocument();
      expect(field('zone').value).toBe('');
      await wait(9_999);
      expect(screen.getByText('Zone supprimée avec ses versions. Les autres zones sont conservées.')).toBeInTheDocument();
      await wait(1);
      expect(screen.queryByText('Zone supprimée avec ses versions. Les autres zones sont conservées.')).toBeNull();
    });

    it('resets the project while a draft is being typed: an empty list and a new zone', async () => {
      await reopened({ reset_ite_project: () => 1 });
      type('zone', 'Z99');
      fireEvent.click(button('Remise à zéro'));
      fireEvent.click(button('Supprimer toutes les fiches ITE'));
      await wait(0);
      await wait(0);
      expect(calls('reset_ite_project')).toEqual([{ projectId: 'p1' }]);
      expect(field('zone').value).toBe('');
      expect(screen.getByText('0 zones · 9 montages')).toBeInTheDocument();
      expect(screen.getByText('Toutes les fiches ITE de ce chantier ont été supprimées.')).toBeInTheDocument();
      // The typed zone is gone with the rest: nothing saves it afterwards.
      await wait(2000);
      expect(calls('save_ite_sheet').filter(({ inputs }) => (inputs as Record<string, string>).zone === 'Z99').length).toBeLessThanOrEqual(1);
      expect(field('zone').value).toBe('');
    });

    it('deleting the viewed version returns the screen to the draft; a refusal keeps the dialog open', async () => {
      let refuse = true;
      await reopened({
        ite_versions: () => (refuse ? [version(1, 'Z12 v1'), version(2, 'Z12 v2')] : [version(1, 'Z12 v1')]),
        delete_ite_version: () => {
          if (refuse) throw { code: 'NotFound', message: 'Version introuvable.' };
          return null;
        },
      });
      fireEvent.click(button('Versions'));
      await wait(0);
      fireEvent.click(button('Version 2 · 18/12/2026 11:00 · H. Roussel'));
      expect(field('zone').value).toBe('Z12 v2');
      expect(field('zone')).toBeDisabled();
      expect(screen.getByText('Version 2 en lecture seule · ITE-2026.1')).toBeInTheDocument();
      fireEvent.click(button('Supprimer la version 2'));
      fireEvent.click(button('Supprimer cette version'));
      await wait(0);
      expect(within(screen.getByRole('alertdialog', { name: 'Supprimer la version 2 ?' })).getByRole('alert')).toHaveTextContent('Version introuvable.');
      refuse = false;
      fireEvent.click(button('Supprimer cette version'));
      await wait(0);
      expect(calls('delete_ite_version').at(-1)).toEqual({ projectId: 'p1', id: 's1', version: 2 });
      expect(screen.queryByRole('alertdialog')).toBeNull();
      expect(field('zone').value).toBe('Z12');
      expect(field('zone')).not.toBeDisabled();
      expect(screen.getByText('Version 2 supprimée. Le brouillon et les autres versions sont conservés.')).toBeInTheDocument();
      expect(screen.queryByRole('button', { name: /^Version 2 · / })).toBeNull();
    });

    it('completes the zone after saving the typed draft, then reopens it', async () => {
      await reopened({ set_ite_completed: ({ revision, completed }) => ({ ...stored(z12, (revision as number) + 1), completedAt: completed ? '2026-12-18T11:00:00Z' : null }) });
      type('track', 'V1');
      fireEvent.click(button('Terminer la zone'));
      await wait(0);
      await wait(0);
      expect(calls('save_ite_sheet')).toEqual([{ id: 's1', revision: 3, inputs: { ...z12, track: 'V1' }, snapshot: false }]);
      expect(calls('set_ite_completed')).toEqual([{ id: 's1', revision: 4, completed: true }]);
      expect(statusLine()).toBe('Zone terminée · version conservée · Consultation seule');
      expect(screen.getByText(/Chantier actif · Zone terminée/)).toBeInTheDocument();
      fireEvent.click(button('Reprendre la zone'));
      await wait(0);
      expect(calls('set_ite_completed').at(-1)).toEqual({ id: 's1', revision: 5, completed: false });
      expect(statusLine()).toBe('Zone reprise en brouillon · Sauvegarde automatique locale');
    });

    it('"Imprimer" waits for the recalculation unless a version is viewed', async () => {
      await reopened({ calculate_ite: () => new Promise(() => undefined), ite_versions: () => [version(1, 'Z12 v1')] });
      expect(button('Imprimer')).not.toBeDisabled();
      type('track', 'V1');
      await wait(650);
      expect(button('Imprimer')).toBeDisabled();
      fireEvent.click(button('Versions'));
      await wait(0);
      fireEvent.click(button('Version 1 · 18/12/2026 11:00 · H. Roussel'));
      expect(button('Imprimer')).not.toBeDisabled();
    });

    it('tells where the workbook copy is when the spreadsheet did not open', async () => {
      await reopened({ open_ite_maintenance: () => ({ path: '/data/exports/ite/Z12.xlsx', opened: false }) });
      fireEvent.click(button('Ouvrir la fiche Excel'));
      await wait(0);
      expect(calls('open_ite_maintenance')).toEqual([{ inputs: z12, sheetId: 's1', version: null }]);
      expect(screen.getByRole('alert')).toHaveTextContent('La fiche a été créée, mais le tableur n’a pas pu s’ouvrir. Ouvrez ce fichier avec le tableur : /data/exports/ite/Z12.xlsx');
    });

    it('exports through its dialog: a cancelled file dialog keeps it open, the format stays chosen', async () => {
      let answer: unknown = null;
      await reopened({ export_ite: () => answer });
      fireEvent.click(button('Exporter'));
      const dialog = () => screen.getByRole('dialog', { name: 'Exporter les fiches de maintenance' });
      expect(dialog()).toHaveTextContent('Z12 · saisie en cours, même incomplète');
      fireEvent.click(within(dialog()).getByLabelText(/^Toutes les zones du chantier \(1\)/));
      fireEvent.click(within(dialog()).getByLabelText(/^Excel/));
      fireEvent.click(button('Exporter en Excel'));
      await wait(0);
      expect(calls('export_ite')).toEqual([{ projectId: 'p1', scope: 'project', format: 'xlsx', inputs: z12, sheetId: 's1', version: null }]);
      expect(dialog()).toBeInTheDocument();
      answer = { path: '/tmp/chantier.xlsx', zoneCount: 2 };
      fireEvent.click(button('Exporter en Excel'));
      await wait(0);
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(screen.getByText('Export terminé : 2 zones. /tmp/chantier.xlsx')).toBeInTheDocument();
      fireEvent.click(button('Exporter'));
      expect(button('Exporter en Excel')).toBeInTheDocument();
      expect(within(dialog()).getByLabelText(/^Cette zone/)).toBeChecked();
    });
  });
});
