import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { calls, serve, type Handler } from '../api/nativeDouble.testing';
import type { Project, ProjectRecord } from '../api/projects';
import { invoke, listen } from '../api/transport';
import { dateToValue } from '../components/dates';
import { ManagementCard } from './ManagementCard';
import { RecordEditor } from '../pages/projects/RecordEditor';
import { emptyRecord } from '../pages/projects/projectArea';
import type { CollectionProgress, DocumentVersion, DocumentView, ManagementDocument, ManagementListing } from '../api/management';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn(), listen: vi.fn() }));

const user: User = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role: 'admin', libraryRights: null };
const project = { id: 'p1', name: 'Poste de Massy', number: 'CH-12', companyId: null, status: 'active', details: {} } as unknown as Project;
const inDays = (days: number) => {
  const day = new Date();
  day.setDate(day.getDate() + days);
  return dateToValue(day);
};

const version = (changes: Partial<DocumentVersion> = {}): DocumentVersion => ({
  id: 'v1', sourceId: 's1', hash: 'a'.repeat(64), name: 'fiche.pdf', kind: 'pdf', size: 10, indice: 'A', date: '2026-01-02',
  uploadedBy: 'u1', uploadedByName: 'Lucie Garnier', uploadedAt: '2026-01-02T08:00:00Z', ...changes,
});
const item = (id: string, changes: Partial<ManagementDocument>): DocumentView => ({
  id, revision: 4, sync: null,
  document: { section: '105.00', title: 'Habilitations — Karim Haddad', person: { accountId: 'a1', name: 'Karim Haddad' }, archived: false, createdBy: 'u1', createdAt: '', versions: [version()], ...changes },
});
const listing = (items: DocumentView[], changes: Partial<ManagementListing> = {}): ManagementListing => ({ items, me: 'u1', role: 'responsable', canManage: true, ocr: false, ...changes });

let events: ((payload: CollectionProgress) => void) | undefined;

function open(answer: () => ManagementListing, handlers: Record<string, Handler> = {}, records: ProjectRecord[] = []) {
  serve({ management_list: () => answer(), list_project_records: () => records, ...handlers });
  render(<ManagementCard user={user} project={project} onOpenFolder={() => undefined} />);
}

beforeEach(() => {
  vi.mocked(invoke).mockReset();
  vi.mocked(listen).mockImplementation(async (_event, listener) => {
    events = listener as (payload: CollectionProgress) => void;
    return () => undefined;
  });
});

describe('the management card', () => {
  it('counts the alerts, shows a suspended habilitation as expired and opens the habilitations tab from its line', async () => {
    const sheet = item('d1', { versions: [version({ extract: { habilitations: [{ libelle: 'RIE', domaine: 'SF', suspension: inDays(-1), finValidite: inDays(900) }, { libelle: 'S1', finValidite: inDays(12) }] } })] });
    const archived = item('d2', { archived: true, person: { name: 'Paul Vidal' }, versions: [version({ extract: { habilitations: [{ finValidite: inDays(-30) }] } })] });
    open(() => listing([sheet, archived]));
    await screen.findByText('1 périmé');
    expect(screen.getByText('1 à J-30')).toBeTruthy();
    const alertsList = screen.getByRole('list', { name: 'Alertes' });
    expect(within(alertsList).getByText('1 habilitation périmée · 1 à J-30')).toBeTruthy();
    expect(within(alertsList).queryByText(/Paul Vidal/)).toBeNull();
    fireEvent.click(within(alertsList).getByRole('button'));
    expect(screen.getByRole('tab', { name: /Habilitations/ }).getAttribute('aria-selected')).toBe('true');
    const card = screen.getByRole('article', { name: 'Karim Haddad' });
    expect(within(card).getByText('suspendue')).toBeTruthy();
    expect(within(card).getByText('1 périmée · 1 à J-30')).toBeTruthy();
    // The archived sheet is hidden until the archives are shown.
    expect(screen.queryByRole('article', { name: 'Paul Vidal' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Afficher les archives (1)' }));
    expect(screen.getByRole('article', { name: 'Paul Vidal' })).toBeTruthy();
  });

  it('on a workstation that is not bound tells managers and offers no OCR', async () => {
    open(() => listing([item('d1', { section: '105.02', title: 'NOG du chantier', person: null })]));
    await screen.findByText(/Poste non relié à la plateforme/);
    fireEvent.click(screen.getByRole('button', { name: /^Qualité/ }));
    fireEvent.click(screen.getByRole('tab', { name: /NOG/ }));
    await screen.findByText('NOG du chantier');
    expect(screen.getByRole('button', { name: 'Corriger' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Lire par OCR (pas encore lu)' })).toBeNull();
  });

  it('an agent reads the folder without its changing actions or the platform note', async () => {
    open(() => listing([item('d1', { section: '105.02', title: 'NOG du chantier', person: null })], { canManage: false, role: 'agent' }));
    fireEvent.click(await screen.findByRole('button', { name: /^Qualité/ }));
    fireEvent.click(screen.getByRole('tab', { name: /NOG/ }));
    await screen.findByText('NOG du chantier');
    expect(screen.queryByText(/Poste non relié/)).toBeNull();
    for (const name of ['Corriger', 'Nouvelle version', 'Archiver', 'Supprimer définitivement', 'Importer un document']) expect(screen.queryByRole('button', { name })).toBeNull();
    expect(screen.getByRole('button', { name: 'Aperçu' })).toBeTruthy();
  });

  it('asks for whom before importing a habilitation, trims a typed name, then reads the new sheet when bound', async () => {
    const imported = item('new', { person: { name: 'Jean Sous-traitant' } });
    let items: DocumentView[] = [];
    let finish: (value: unknown) => void = () => undefined;
    open(() => listing(items, { ocr: true }), {
      'plugin:dialog|open': () => '/tmp/fiche.pdf',
      management_import: () => {
        items = [imported];
        return imported;
      },
      management_ocr: () => new Promise((resolve) => (finish = resolve)),
    });
    fireEvent.click(await screen.findByRole('button', { name: /^Qualité/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Importer pour un agent' }));
    const picker = screen.getByRole('dialog', { name: 'Habilitations : pour qui ?' });
    const field = within(picker).getByLabelText('Autre personne (sous-traitant, intérimaire…)');
    expect((within(picker).getByRole('button', { name: 'Choisir le fichier' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: '  Jean Sous-traitant   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(calls('management_ocr')).toEqual([{ id: 'new', versionId: 'v1' }]));
    const sheet = await screen.findByRole('article', { name: 'Jean Sous-traitant' });
    expect(within(sheet).getByText('Lecture OCR en cours…')).toBeTruthy();
    finish(imported);
    await within(sheet).findByText('Habilitations à lire par OCR ou à saisir (bouton Corriger).');
    // Nothing read, nothing judged: no overall badge.
    expect(within(sheet).queryByText('Toutes valides')).toBeNull();
    expect(calls('management_import')[0]).toMatchObject({ projectId: 'p1', sectionCode: '105.00', path: '/tmp/fiche.pdf', documentId: null, person: { name: 'Jean Sous-traitant' }, date: null });
  });

  it('imports a new version of a sheet without the picker, and a cancelled file dialog does nothing', async () => {
    let path: string | null = null;
    open(() => listing([item('d1', {})]), { 'plugin:dialog|open': () => path, management_import: () => item('d1', {}) });
    fireEvent.click(await screen.findByRole('button', { name: /^Qualité/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Nouvelle version' }));
    await waitFor(() => expect(calls('plugin:dialog|open')).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(calls('management_import')).toEqual([]);
    path = '/tmp/fiche-b.pdf';
    fireEvent.click(screen.getByRole('button', { name: 'Nouvelle version' }));
    await waitFor(() => expect(calls('management_import')).toHaveLength(1));
    expect(calls('management_import')[0]).toMatchObject({ documentId: 'd1', sectionCode: '105.00', person: null });
    expect(calls('management_ocr')).toEqual([]);
  });

  it('deletes only once the box is ticked, with the listed revision, then lists again', async () => {
    let items = [item('d1', { section: '110', title: 'DSQ lot 1', person: null, versions: [version(), version({ id: 'v2', name: 'dsq-b.pdf' })] })];
    open(() => listing(items), {
      management_delete: () => {
        items = [];
        return null;
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: /^DSQ/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Supprimer définitivement' }));
    const dialog = screen.getByRole('dialog', { name: 'Supprimer définitivement ce document ?' });
    expect(within(dialog).getByText(/ses 2 versions et les données lues par l’OCR sont effacés/)).toBeTruthy();
    const confirm = within(dialog).getByRole('button', { name: 'Supprimer définitivement' }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.click(confirm);
    await screen.findByText(/Aucun document dans « DSQ »/);
    expect(calls('management_delete')).toEqual([{ id: 'd1', expectedRevision: 4 }]);
  });

  it('previews an image version from the file the native side answers, with its name, indice and date', async () => {
    let answer: (value: unknown) => void = () => undefined;
    open(() => listing([item('d1', { section: '110', title: 'DSQ photo', person: null, versions: [version({ kind: 'png', name: 'scan.png', hash: 'b'.repeat(64) })] })]), {
      management_file: () => new Promise((resolve) => (answer = resolve)),
    });
    fireEvent.click(await screen.findByRole('button', { name: /^DSQ/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Aperçu' }));
    const dialog = screen.getByRole('dialog', { name: 'Aperçu DSQ photo' });
    expect(within(dialog).getByText('scan.png · indice A · 02/01/2026')).toBeTruthy();
    expect(within(dialog).getByText('Chargement du document…')).toBeTruthy();
    expect(calls('management_file')).toEqual([{ projectId: 'p1', hash: 'b'.repeat(64) }]);
    answer({ mime: 'image/png', data: 'iVBORw0KGgo=' });
    expect((await within(dialog).findByRole('img', { name: 'scan.png' })).getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
  });

  it('a refused correction keeps its message in the dialog and can be saved again', async () => {
    let refuse = true;
    open(() => listing([item('d1', { section: '105.01', title: 'Outillage — Karim Haddad', versions: [version({ extract: { appareils: [{ designation: 'Multimètre', dateValidite: inDays(-2) }] } })] })]), {
      management_save: () => {
        if (refuse) throw { code: 'validation', message: 'Le document a été modifié ailleurs : rechargez-le avant de continuer.' };
        return null;
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: /^Qualité/ }));
    fireEvent.click(screen.getByRole('tab', { name: /Outillage/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Corriger' }));
    const dialog = screen.getByRole('dialog', { name: 'Corriger « Outillage — Karim Haddad »' });
    expect(within(dialog).getByText('Périmée')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Retirer' }));
    expect(within(dialog).getByText('Aucune ligne — ajouter un appareil')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    await within(dialog).findByText('Le document a été modifié ailleurs : rechargez-le avant de continuer.');
    refuse = false;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const saved = calls('management_save');
    expect(saved).toHaveLength(2);
    expect(saved[1]).toMatchObject({ id: 'd1', expectedRevision: 4 });
    expect((saved[1].document as ManagementDocument).versions[0].extract).toEqual({ appareils: [] });
  });
});

describe('the input data page', () => {
  const site: ProjectRecord = { id: 'b1', projectId: 'p1', kind: 'site', parentId: null, equipmentId: null, revision: 1, fields: { name: 'Base de Moussy', location: 'Moussy-le-Neuf' } };
  const poste = (fields: Record<string, string>): ProjectRecord => ({ id: 'P1', projectId: 'p1', kind: 'installation', parentId: 'b1', equipmentId: null, revision: 1, fields: { name: 'Poste SEI 13', ...fields } });
  const centres = JSON.stringify([{ id: 'c1', n: 'Centre Nord', pk: '12+300' }, { id: 'c2', n: 'Centre Sud' }]);

  const openPage = async (answer: () => ManagementListing, handlers: Record<string, Handler>, records: ProjectRecord[]) => {
    open(answer, handlers, records);
    fireEvent.click(await screen.findByRole('button', { name: /^Données d’entrée/ }));
    await screen.findByRole('heading', { name: 'Données d’entrée' });
  };

  it('the tile follows the bases and postes saved on the project page at once: postes, slots to import, slots filled', async () => {
    let records: ProjectRecord[] = [site];
    const pt = item('pt', { section: '200.PT', title: 'PT — Poste SEI 13', person: null, group: 'P1' });
    serve({
      management_list: () => listing([pt]),
      list_project_records: () => records,
      save_project_record: ({ input }) => {
        const saved = input as ProjectRecord;
        records = [...records.filter((record) => record.id !== (saved.id ?? 'P1')), { ...saved, id: saved.id ?? 'P1', revision: (saved.revision ?? 0) + 1 }];
        return saved.id ?? 'P1';
      },
    });
    const tile = (text: string) => waitFor(() => expect(screen.getByRole('button', { name: /^Données d’entrée/ }).textContent).toBe(text));
    const edit = (record: ProjectRecord) =>
      render(<RecordEditor record={record} records={records} onClose={() => undefined} onSaved={() => undefined} />).unmount;
    render(<ManagementCard user={user} project={project} onOpenFolder={() => undefined} />);
    await tile('Données d’entrée0 poste0 à importer0 importé');

    // A poste added: its PT is the one already imported, its DEX and PVI are to import.
    let close = edit(emptyRecord('p1', 'installation'));
    fireEvent.change(screen.getByLabelText('Désignation *'), { target: { value: 'Poste SEI 13' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(calls('save_project_record')).toHaveLength(1));
    await tile('Données d’entrée1 poste2 à importer1 importé');
    close();

    // The same poste given two centres: one DEX and one PVI per centre.
    records = records.map((record) => (record.id === 'P1' ? { ...record, fields: { ...record.fields, centres } } : record));
    close = edit(records.find((record) => record.id === 'P1')!);
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(calls('save_project_record')).toHaveLength(2));
    await tile('Données d’entrée1 poste4 à importer1 importé');
    close();
  });

  it('a poste with two centres reads "Par centre" for DEX and PVI and has a row per centre; the PT stays single', async () => {
    await openPage(() => listing([]), { maps_open: () => null }, [site, poste({ centres, commune: 'Moussy' })]);
    const row = await screen.findByRole('row', { name: 'Poste SEI 13' });
    // The base's place opens its directions, the poste's commune its map.
    fireEvent.click(screen.getByRole('button', { name: 'Moussy-le-Neuf' }));
    fireEvent.click(within(row).getByRole('button', { name: 'Moussy' }));
    await waitFor(() => expect(calls('maps_open').map(({ url }) => String(url).replace(/^.*\/maps\//u, ''))).toEqual(['dir/?api=1&destination=Moussy-le-Neuf', 'search/?api=1&query=Moussy']));
    expect(within(row).getAllByText('Par centre')).toHaveLength(2);
    expect(within(row).getByRole('button', { name: 'Importer le PT' })).toBeTruthy();
    const north = screen.getByRole('row', { name: 'Poste SEI 13 · Centre Nord' });
    expect(within(north).getByText('PT commun')).toBeTruthy();
    expect(within(north).getByText('PK 12+300')).toBeTruthy();
    expect(within(screen.getByRole('row', { name: 'Poste SEI 13 · Centre Sud' })).getByText('PK à compléter')).toBeTruthy();
    expect(screen.getByText('CH-12 · 1 base · 1 poste · 5 documents à importer')).toBeTruthy();
  });

  it('a centre’s DEX is imported with its centre and title; a name without mark gives the indice "?", shown "…"; unbound, nothing is read', async () => {
    let items: DocumentView[] = [];
    await openPage(() => listing(items), {
      'plugin:dialog|open': () => '/tmp/dex nord.pdf',
      management_import: () => {
        items = [item('dex', { section: '200.DEX', title: 'DEX — Poste SEI 13 · Centre Nord', person: null, group: 'P1', centre: 'c1', versions: [version({ indice: '?', name: 'dex nord.pdf' })] })];
        return items[0];
      },
    }, [site, poste({ centres })]);
    const north = await screen.findByRole('row', { name: 'Poste SEI 13 · Centre Nord' });
    fireEvent.click(within(north).getByRole('button', { name: 'Importer le DEX' }));
    await within(screen.getByRole('row', { name: 'Poste SEI 13 · Centre Nord' })).findByText('Ind. …');
    expect(calls('management_import')[0]).toMatchObject({ sectionCode: '200.DEX', indice: '?', group: 'P1', centre: 'c1', title: 'DEX — Poste SEI 13 · Centre Nord', documentId: null });
    expect(calls('management_collection')).toEqual([]);
    // The new document's detail is open, without a reading button.
    const detail = screen.getByLabelText('Détail Documents d’exécution · Centre Nord');
    expect(within(detail).getByText('À renseigner')).toBeTruthy();
    expect(within(detail).queryByRole('button', { name: /Lire|Relancer/ })).toBeNull();
    // The unknown indice stays empty in the correction, not "?".
    fireEvent.click(within(detail).getByRole('button', { name: 'Corriger' }));
    const correction = screen.getByRole('dialog', { name: 'Corriger « DEX — Poste SEI 13 · Centre Nord »' });
    expect(within(correction).getByLabelText('Indice')).toHaveValue('');
  });

  it('bound, an imported PDF is read into its collection at once and its progress shown from the events', async () => {
    let items: DocumentView[] = [];
    let finish: (value: unknown) => void = () => undefined;
    await openPage(() => listing(items, { ocr: true }), {
      'plugin:dialog|open': () => '/tmp/PT-SEI-13-b.pdf',
      management_import: () => {
        items = [item('pt', { section: '200.PT', title: 'PT — Poste SEI 13', person: null, group: 'P1', versions: [version({ indice: 'B', name: 'PT-SEI-13-b.pdf' })] })];
        return items[0];
      },
      management_collection: () => new Promise((resolve) => (finish = resolve)),
      management_collection_cancel: () => Promise.reject({ code: 'Validation', message: 'Lecture déjà terminée.' }),
    }, [site, poste({})]);
    fireEvent.click(await screen.findByRole('button', { name: 'Importer le PT' }));
    await waitFor(() => expect(calls('management_collection')).toEqual([{ id: 'pt', versionId: 'v1' }]));
    expect(calls('management_import')[0]).toMatchObject({ indice: 'B', centre: null, title: null });
    await screen.findByText('Veuillez patienter : numéro, date et indice sont lus dans le cartouche.');
    events?.({ id: 'pt', phase: 'pages', done: 3, total: 8 });
    await screen.findByText('Lecture des pages… 3 / 8');
    expect(screen.getByText('3/8')).toBeTruthy();
    // A refused stop says why; the reading goes on.
    fireEvent.click(screen.getByRole('button', { name: 'Arrêter' }));
    expect(await screen.findByText('Lecture déjà terminée.')).toBeTruthy();
    events?.({ id: 'pt', phase: 'inventaire', done: 0, total: 1 });
    await screen.findByText('Inventaire de la collection…');
    expect(screen.queryByRole('button', { name: 'Arrêter' })).toBeNull();
    finish(null);
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
    // The last phase's event may arrive after the answer: the reading stays ended.
    events?.({ id: 'pt', phase: 'termine', done: 1, total: 1 });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByText('Enregistrement…')).toBeNull();
  });

  it('a PDF read by an older reading is flagged "À lire" and offers to read again', async () => {
    const read = item('pt', { section: '200.PT', title: 'PT', person: null, group: 'P1', versions: [version({ extract: { indice: ' c ', collection: { version: 11, anomalies: ['x'] } } })] });
    await openPage(() => listing([read], { ocr: true }), { management_collection: () => null }, [site, poste({})]);
    const row = await screen.findByRole('row', { name: 'Poste SEI 13' });
    expect(within(row).getByText('À lire')).toBeTruthy();
    expect(within(row).getByText('Indice ?')).toBeTruthy();
    fireEvent.click(within(row).getByRole('button', { name: /Ind\. A/ }));
    expect(screen.getByText('Indice lu sur le document : C')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Relancer la lecture (pages déjà lues gardées)' }));
    await waitFor(() => expect(calls('management_collection')).toEqual([{ id: 'pt', versionId: 'v1' }]));
  });

  it('moves a poste down by saving the orders that changed', async () => {
    const second: ProjectRecord = { ...poste({ order: '1' }), id: 'P2', fields: { name: 'Poste SEI 14', order: '1' } };
    await openPage(() => listing([]), { save_project_record: () => 'ok' }, [site, poste({ order: '0' }), second]);
    const first = await screen.findByRole('row', { name: 'Poste SEI 13' });
    expect((within(first).getByRole('button', { name: 'Monter le poste' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(first).getByRole('button', { name: 'Descendre le poste' }));
    await waitFor(() => expect(calls('save_project_record')).toHaveLength(2));
    expect(calls('save_project_record').map(({ input }) => [(input as ProjectRecord).id, (input as ProjectRecord).fields.order])).toEqual([
      ['P2', '0'],
      ['P1', '1'],
    ]);
  });
});
