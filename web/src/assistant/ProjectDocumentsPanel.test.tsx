import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, serve, wait, type Handler } from '../api/nativeDouble.testing';
import { invoke, InvokeError, listen } from '../api/transport';
import { ProjectDocumentsPanel } from './ProjectDocumentsPanel';
import { ACCESS_WITHDRAWN, EXPIRED, EXPIRY_REACHED, INTERRUPTED, MANAGEMENT_LIMITATION, PAUSED, WATCH_FAILED } from './projectDocuments';

const events = vi.hoisted(() => new Map<string, (payload: unknown) => void>());
vi.mock('../api/transport', async (original) => ({
  ...(await original<typeof import('../api/transport')>()),
  invoke: vi.fn(),
  listen: vi.fn(async (event: string, listener: (payload: unknown) => void) => {
    events.set(event, listener);
    return () => events.delete(event);
  }),
}));

const pages = vi.hoisted(() => ({ prepare: vi.fn() }));
vi.mock('../projectKnowledge/pagePreparation', async (original) => ({
  ...(await original<typeof import('../projectKnowledge/pagePreparation')>()),
  preparePrivateDocumentPages: pages.prepare,
}));
// The views of other screens, standing for what they are given.
vi.mock('../geo/PlanProofView', () => ({
  PlanProofView: ({ source, evidence }: { source: { name: string } | null; evidence: { page?: number } }) => (
    <p data-testid="proof">
      {source?.name ?? 'aucune source'} / page {evidence.page}
    </p>
  ),
}));
vi.mock('../management/ManagementDialogs', () => ({
  VersionPreview: ({ title, version, page }: { title: string; version: { id: string }; page: number }) => (
    <div role="dialog" aria-label={`Aperçu ${title}`}>
      {version.id} page {page}
    </div>
  ),
}));
vi.mock('../components/InlinePdfViewer', () => ({ InlinePdfViewer: ({ bytes }: { bytes: Uint8Array }) => <p data-testid="pdf">{bytes.length} octets</p> }));

const refusal = (message: string) => new InvokeError(message, 'Validation');
const SHA = 'a'.repeat(64);
const projects = [
  { id: 'p1', number: 'CH-01', name: 'Poste de Moussy' },
  { id: 'p2', number: 'CH-02', name: 'Poste de Juilly' },
];
const recordItem = { id: 'r1', documentNumber: 'Fiche ITE', revision: 2, createdAt: '2026-03-04T10:00:00Z', text: 'CdV 12 : 4,2 V', locator: '/inputs/tension', sourceSha: SHA, extractionSha: 'b'.repeat(64), versionId: 'v1', sourceKind: 'localVersion' };
const planItem = { id: 'g1', documentNumber: 'Plan de Moussy', revision: 5, createdAt: '2026-03-01T08:00:00Z', text: 'CdV 12', locator: '/objects/o1/label', sourceSha: 'c'.repeat(64), extractionSha: 'd'.repeat(64), geoPlanId: 'plan-1', geoObjectId: 'o1', decision: 'accepted' };
const pageItem = { id: 'd1', documentNumber: 'schema.pdf', page: 3, blockIndex: 1, text: 'CdV 12 détecteur', locator: 'page 3 · bloc 2', sourceSha: 'e'.repeat(64), extractionSha: 'f'.repeat(64), privateSourceId: 'src-1', sourceKind: 'privateDocument' };
const passage = { id: 'm1', documentId: 'doc-1', versionId: 'ver-1', page: 2, title: 'Plan technique SEI 13', section: '200.PT', poste: 'Poste SEI 13', indice: 'B', revision: 1, uploadedAt: '2026-02-02T09:00:00Z', sourceSha: SHA, extractionSha: SHA, snippet: '', text: 'CdV 12 au folio 2' };

const found = (items: unknown[], extra: Record<string, unknown> = {}) => ({ items, totalArchives: 1, indexedArchives: 1, partial: false, limitations: [], ...extra });
const batch = (done: boolean, remaining = 0) => ({ done, remaining, prepared: 1, pipeline: 'x' });

/** Every source of the family local answering, the access without expiry. */
const local: Record<string, Handler> = {
  list_projects: () => projects,
  project_knowledge_access: () => ({ expiresAt: null }),
  project_knowledge_records: (args) =>
    args.action === 'search' ? found([recordItem], { limitations: ['Versions figées locales.', 'Versions figées locales.'] }) : batch(true),
  project_knowledge_search: () => found([], { totalArchives: 0, indexedArchives: 0, limitations: ['Jamais montrée : aucune archive.'] }),
  project_knowledge_prepare: () => batch(true),
  project_knowledge_geo: () => found([planItem], { totalArchives: 3, indexedArchives: 2, partial: true, limitations: ['Repères enregistrés.', 'Versions figées locales.'] }),
  project_knowledge_documents: () => ({ items: [pageItem], examinedPages: 4, knownPages: 6, unpreparedSources: 1, partial: false, limitations: [] }),
  management_search: () => ({ items: [passage] }),
};

function Host() {
  const [projectId, setProjectId] = useState('');
  const [query, setQuery] = useState('');
  return <ProjectDocumentsPanel active projectId={projectId} onProject={setProjectId} query={query} onQuery={setQuery} />;
}

async function show(handlers: Record<string, Handler>, projectId = 'p1') {
  serve(handlers);
  await act(async () => {
    render(<Host />);
  });
  if (projectId) await act(async () => fireEvent.change(await screen.findByLabelText('Chantier à consulter'), { target: { value: projectId } }));
}

const panel = () => screen.getByRole('region', { name: 'Documents du chantier' });
const family = (label: string) => act(async () => fireEvent.click(screen.getByRole('radio', { name: new RegExp(label) })));
async function search(text = 'CdV 12') {
  fireEvent.change(screen.getByPlaceholderText('Repère, mesure ou terme de la fiche'), { target: { value: text } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Rechercher dans ce chantier' })));
}
const results = () => screen.queryByRole('region', { name: 'Résultats du chantier' });
const item = (heading: string) => screen.getByText(heading).closest('li') as HTMLElement;
const status = () => screen.queryByRole('status')?.textContent ?? '';
const alertText = () => screen.queryByRole('alert')?.textContent ?? '';

describe('project documents panel', () => {
  beforeEach(() => {
    vi.mocked(invoke).mockReset();
    vi.mocked(listen).mockClear();
    events.clear();
    pages.prepare.mockReset();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('merges every local source, management passages included, with their counts, limitations and kinds', async () => {
    await show(local);
    await search();
    const shown = within(results()!);
    expect(shown.getByText('3 / 4 dernières sources locales (fiches, archives et plans comptés séparément) indexées · Résultats ou index partiels')).toBeTruthy();
    expect(shown.getByText('Pages privées examinées : 4 / 6 pages connues · 1 document(s) dont le nombre de pages reste à préparer.')).toBeTruthy();
    // Kept once each, only from the sources with archives or partial; the management note once there are passages.
    expect(within(shown.getByText('Périmètre et limites de cette recherche').closest('details')!).getAllByRole('listitem').map((entry) => entry.textContent)).toEqual([
      'Versions figées locales.',
      'Repères enregistrés.',
      MANAGEMENT_LIMITATION,
    ]);
    const rows: [string, string, string, string][] = [
      ['Fiche ITE · révision 2', 'Données de fiche · PDF non fourni par cette source · Version conservée localement', 'Empreinte des données de la version : ', 'Consulter la version et ses liaisons'],
      ['Plan de Moussy · révision 5', 'Repère de plan géographique · Version conservée localement', 'Empreinte du plan géographique : ', 'Consulter le repère et ses preuves'],
      ['schema.pdf · page 3', 'Page privée · extraction à vérifier · Version conservée localement', 'Empreinte PDF : ', 'Ouvrir la page et le passage'],
      ['Plan technique SEI 13 · indice B · page 2', 'Document du chantier · Poste SEI 13 · texte OCR à vérifier · Version conservée localement', 'Empreinte PDF : ', 'Ouvrir le document à cette page'],
    ];
    for (const [heading, kind, hash, button] of rows) {
      const row = within(item(heading));
      expect(row.getByText(kind)).toBeTruthy();
      expect(row.getByText(new RegExp(`^${hash}`))).toBeTruthy();
      expect(row.getByRole('button', { name: button })).toBeTruthy();
    }
    // The private page shows no version time; the others do.
    expect(within(item('schema.pdf · page 3')).getByText('Disponible sur ce poste')).toBeTruthy();
    expect(within(item('Fiche ITE · révision 2')).getByText(/^Version enregistrée le .+ · Disponible sur ce poste$/)).toBeTruthy();
    expect(within(item('Plan de Moussy · révision 5')).getByText('Revue du repère : Accepté dans le plan. Implantation à vérifier sur le plan source.')).toBeTruthy();
    expect(calls('project_knowledge_records')).toEqual([{ projectId: 'p1', action: 'search', query: 'CdV 12', versionId: null }]);
    expect(calls('project_knowledge_geo')).toEqual([{ projectId: 'p1', action: 'search', query: 'CdV 12', planId: null, expectedSha: null }]);
    expect(calls('project_knowledge_documents')).toEqual([{ projectId: 'p1', action: 'search', input: { query: 'CdV 12' } }]);
    expect(calls('management_search')).toEqual([{ projectId: 'p1', query: 'CdV 12' }]);
  });

  it('drops only the management documents when their search fails, and says when nothing is found', async () => {
    await show({
      ...local,
      management_search: () => {
        throw refusal('Index indisponible');
      },
    });
    await search();
    expect(screen.queryByText(/Plan technique SEI 13/)).toBeNull();
    expect(screen.queryByText(MANAGEMENT_LIMITATION)).toBeNull();
    expect(item('Fiche ITE · révision 2')).toBeTruthy();
    expect(alertText()).toBe('');

    await family('Fiches enregistrées sur ce poste');
    serve({ ...local, project_knowledge_records: () => found([]) });
    await search();
    expect(screen.getByText('Aucun passage trouvé dans ce périmètre. Cela ne prouve pas l’absence d’information dans les autres documents.')).toBeTruthy();
    expect(screen.getByText('1 / 1 dernières versions figées locales indexées · Index disponible pour ce périmètre')).toBeTruthy();
  });

  it('asks the server in the family remote: items online, a plan mark opened through the remote plan', async () => {
    const plan = {
      id: 'plan-1',
      name: 'Plan partagé',
      revision: 5,
      sources: [{ id: 's1', name: 'releve.pdf', kind: 'pdf', size: 10, hash: SHA }],
      objects: [
        {
          id: 'o1',
          label: 'CdV 12',
          axis: 'V1',
          pk: '12+300',
          decision: 'deferred',
          warnings: ['Position estimée.'],
          evidence: [
            { sourceId: 's1', page: 2, method: 'ocr' },
            { sourceId: 'gone', sheet: 'Feuil1', cell: 'B4', method: 'cell' },
          ],
        },
      ],
    };
    await show({
      ...local,
      project_knowledge_remote: (args) => (args.action === 'search' ? found([recordItem]) : args.action === 'geo_search' ? found([planItem]) : plan),
    });
    await family('Fiches et plans partagés sur le serveur');
    await search();
    for (const heading of ['Fiche ITE · révision 2', 'Plan de Moussy · révision 5']) {
      expect(within(item(heading)).getByText(/· Version partagée sur le serveur$/)).toBeTruthy();
      expect(within(item(heading)).getByText(/ · En ligne$/)).toBeTruthy();
    }
    expect(calls('project_knowledge_geo')).toEqual([]);
    expect(calls('management_search')).toEqual([]);
    await act(async () => fireEvent.click(within(item('Plan de Moussy · révision 5')).getByRole('button', { name: 'Consulter le repère et ses preuves' })));
    expect(calls('project_knowledge_remote').at(-1)).toEqual({ projectId: 'p1', action: 'geo_plan', query: null, planId: 'plan-1', expectedSha: planItem.sourceSha });
    const opened = within(screen.getByRole('region', { name: 'Repère de plan' }));
    expect(opened.getByText('Plan partagé · révision 5')).toBeTruthy();
    expect(opened.getByText('CdV 12 · V1 · 12+300')).toBeTruthy();
    expect(opened.getByText('État du repère dans le plan : Différé. Ce statut porte sur le repère et son implantation géographique.')).toBeTruthy();
    expect(opened.getByText('Position estimée.')).toBeTruthy();
    const proofs = opened.getByLabelText('Preuve du repère') as HTMLSelectElement;
    expect([...proofs.options].map((option) => option.textContent)).toEqual(['releve.pdf · page 2 · OCR', 'Source indisponible · Feuil1 · B4 · cellule du classeur']);
    expect(opened.getByTestId('proof').textContent).toBe('releve.pdf / page 2');
    fireEvent.change(proofs, { target: { value: '1' } });
    expect(opened.getByTestId('proof').textContent).toBe('aucune source / page ');
  });

  it('refuses an opening whose source is gone and clears the result', async () => {
    const cases: [string, string, Record<string, Handler>, string][] = [
      ['Plan de Moussy · révision 5', 'Consulter le repère et ses preuves', { project_knowledge_geo: (args) => (args.action === 'plan' ? { id: 'plan-1', objects: [], sources: [] } : found([planItem])) }, 'Objet absent du plan courant. Relancez la recherche.'],
      ['Plan technique SEI 13 · indice B · page 2', 'Ouvrir le document à cette page', { management_list: () => ({ items: [] }) }, 'Document retiré du chantier. Relancez la recherche.'],
    ];
    for (const [heading, button, handlers, message] of cases) {
      await show({ ...local, ...handlers });
      await search();
      await act(async () => fireEvent.click(within(item(heading)).getByRole('button', { name: button })));
      expect(alertText()).toBe(message);
      expect(results()).toBeNull();
      cleanup();
    }
  });

  it('opens a management document, a private page, a frozen version and an archived sheet', async () => {
    const archived = { id: 'a1', documentNumber: 'Fiche archivée 7', revision: 3, createdAt: '2026-01-01T00:00:00Z', text: 'CdV 12', locator: 'champ', sourceSha: SHA, extractionSha: SHA, artifactId: 'art-1' };
    await show({
      ...local,
      project_knowledge_search: () => found([archived, { ...archived, id: 'a2', documentNumber: 'Fiche sans PDF', artifactId: undefined }]),
      project_knowledge_records: (args) =>
        args.action === 'search'
          ? found([recordItem])
          : {
              versionId: 'v1',
              sourceSha: SHA,
              pipeline: 'ite-records-v1',
              limitations: ['Liaisons documentaires explicites.'],
              links: [{ id: 'inst-1', kind: 'installation', locator: '/inputs/installationId', record: { fields: { name: 'Poste SEI 13' } } }],
              state: { authorName: 'Nadia', revision: 2, payload: { data: { title: 'Fiche ITE', inputs: { tension: '4,2' }, result: { ok: true }, version: { createdAt: '2026-03-04T10:00:00Z', id: 'v1' } } } },
            },
      project_knowledge_documents: (args) =>
        args.action === 'search'
          ? local.project_knowledge_documents(args)
          : { evidence: { box: [1, 2, 3, 4], page: 3, method: 'ocr', raw: 'CdV', pipeline: 'p', sourceId: 'src-1', confidence: null }, partial: true, source: { id: 'src-1', name: 'schema.pdf', hash: SHA, kind: 'pdf', size: 9 } },
      management_list: () => ({ items: [{ id: 'doc-1', revision: 1, sync: null, document: { title: 'Plan technique SEI 13', versions: [{ id: 'ver-1', kind: 'pdf' }] } }] }),
      read_ite_document: () => new Uint8Array(5),
    });
    await search();
    const openItem = (heading: string, button: string) => act(async () => fireEvent.click(within(item(heading)).getByRole('button', { name: button })));

    await openItem('Plan technique SEI 13 · indice B · page 2', 'Ouvrir le document à cette page');
    expect(screen.getByRole('dialog', { name: 'Aperçu Plan technique SEI 13' }).textContent).toBe('ver-1 page 2');

    await openItem('schema.pdf · page 3', 'Ouvrir la page et le passage');
    expect(screen.queryByRole('dialog')).toBeNull();
    const page = within(screen.getByRole('region', { name: 'Page privée' }));
    expect(page.getByText('schema.pdf · page 3')).toBeTruthy();
    expect(page.getByText('Extraction partielle : vérifiez le document original.')).toBeTruthy();
    expect(calls('project_knowledge_documents').at(-1)).toEqual({
      projectId: 'p1',
      action: 'proof',
      input: { sourceId: 'src-1', sourceSha: pageItem.sourceSha, extractionSha: pageItem.extractionSha, page: 3, blockIndex: 1 },
    });

    await openItem('Fiche ITE · révision 2', 'Consulter la version et ses liaisons');
    const version = within(screen.getByRole('region', { name: 'Version figée' }));
    expect(version.getByText(/^Version historique figée le .+ · révision 2 · Nadia$/)).toBeTruthy();
    expect(version.getByText('Fiche → installation : Poste SEI 13')).toBeTruthy();
    expect(version.getByText(/Identité : inst-1 · preuve : \/inputs\/installationId · relation documentaire/)).toBeTruthy();
    expect(version.getByText('tension').nextSibling?.textContent).toBe('4,2');
    expect(calls('project_knowledge_records').at(-1)).toEqual({ projectId: 'p1', action: 'version', query: null, versionId: 'v1' });

    await openItem('Fiche archivée 7 · révision 3', 'Ouvrir la fiche archivée');
    expect(within(screen.getByRole('region', { name: 'Fiche archivée' })).getByTestId('pdf').textContent).toBe('5 octets');
    expect(calls('read_ite_document')).toEqual([{ id: 'art-1' }]);
    fireEvent.click(screen.getByRole('button', { name: 'Fermer la fiche' }));
    expect(screen.queryByRole('region', { name: 'Fiche archivée' })).toBeNull();

    await openItem('Fiche sans PDF · révision 3', 'Ouvrir la fiche archivée');
    expect(alertText()).toBe('Source indisponible');
    // Every shown opening ran the access check.
    expect(calls('project_knowledge_access').length).toBe(5);
  });

  it('shows a result while the access lasts and clears it when the access expires', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.setSystemTime(new Date('2026-12-20T10:00:00Z'));
    const now = Date.parse('2026-12-20T10:00:00Z') / 1000;
    // The clock also moves with real time: margins of seconds keep a loaded machine's delays out of the verdict.
    await show({ ...local, project_knowledge_access: () => ({ expiresAt: now + 60 }) });
    await search();
    expect(results()).toBeTruthy();
    await wait(50_000);
    expect(results()).toBeTruthy();
    await wait(15_000);
    expect(results()).toBeNull();
    expect(status()).toBe(EXPIRY_REACHED);
  });

  it('refuses a result when the access already expired', async () => {
    await show({ ...local, project_knowledge_access: () => ({ expiresAt: Math.floor(Date.now() / 1000) - 1 }) });
    await search();
    expect(alertText()).toBe(EXPIRED);
    expect(results()).toBeNull();
  });

  it('withdraws the project on an access event that denies it or whose check fails, and keeps it otherwise', async () => {
    const cases: [string, unknown, boolean, boolean][] = [
      ['denied', { deniedProjectIds: ['p1'] }, true, false],
      ['refresh asked', { refreshRequired: true, deniedProjectIds: [] }, true, false],
      ['access refused on check', { deniedProjectIds: [] }, true, true],
      ['another project denied', { deniedProjectIds: ['p2'] }, false, true],
      ['access still granted', { deniedProjectIds: [] }, false, false],
    ];
    for (const [name, payload, withdrawn, refuseCheck] of cases) {
      let refuse = false;
      await show({
        ...local,
        project_knowledge_access: () => {
          if (refuse) throw refusal('Chantier non autorisé');
          return { expiresAt: null };
        },
      });
      await search();
      refuse = refuseCheck;
      await act(async () => events.get('project-access-changed')!(payload));
      expect((screen.getByLabelText('Chantier à consulter') as HTMLSelectElement).value, name).toBe(withdrawn ? '' : 'p1');
      expect(results() === null, name).toBe(withdrawn);
      expect(status(), name).toBe(withdrawn ? ACCESS_WITHDRAWN : '');
      // The projects are read again after every event.
      expect(calls('list_projects').length, name).toBe(2);
      cleanup();
      vi.mocked(invoke).mockReset();
    }
  });

  it('keeps every action off when the access cannot be watched', async () => {
    vi.mocked(listen).mockRejectedValueOnce(new Error('no events'));
    serve(local);
    await act(async () => {
      render(<Host />);
    });
    expect(alertText()).toBe(WATCH_FAILED);
    expect(calls('list_projects')).toEqual([]);
    expect(within(panel()).getByText('Chargement des chantiers autorisés…')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Actualiser les chantiers' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('prepares each source of the family local in order, then the private pages, checking the access', async () => {
    const order: string[] = [];
    let archives = 0;
    pages.prepare.mockImplementation(async (_projectId: string, _signal: AbortSignal, progress: (text: string) => void) => {
      order.push('pages');
      progress('schema.pdf · page 1/2 · lecture locale');
      return { partial: false, message: 'Pages privées préparées sur ce poste.' };
    });
    await show({
      ...local,
      project_knowledge_records: () => (order.push('records'), batch(true)),
      project_knowledge_prepare: () => (order.push('archives'), (archives += 1), batch(archives === 3, 3 - archives)),
      project_knowledge_access: () => (order.push('access'), { expiresAt: null }),
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Préparer la recherche' })));
    expect(order).toEqual(['records', 'archives', 'archives', 'archives', 'pages', 'access']);
    expect(status()).toBe('Pages privées préparées sur ce poste.');
    expect(calls('project_knowledge_records')).toEqual([{ projectId: 'p1', action: 'prepare', query: null, versionId: null }]);
  });

  it('pauses a preparation still not done after 100 batches', async () => {
    await show({ ...local, project_knowledge_prepare: () => batch(false, 12) });
    await family('PDF archivés présents sur ce poste');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Préparer la recherche' })));
    expect(calls('project_knowledge_prepare').length).toBe(100);
    expect(status()).toBe(PAUSED);
    expect(pages.prepare).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Préparer la recherche' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('cancels a running search: its late answer is dropped and the pause is told', async () => {
    let answer: (value: unknown) => void = () => undefined;
    await show({ ...local, project_knowledge_records: () => new Promise((resolve) => (answer = resolve)) });
    await search();
    expect((screen.getByRole('button', { name: 'Rechercher dans ce chantier' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Annuler / mettre en pause' })));
    expect(status()).toBe(INTERRUPTED);
    await act(async () => answer(found([recordItem])));
    expect(results()).toBeNull();
    expect(calls('project_knowledge_search')).toEqual([]);
  });

  it('clears the result and goes back to the family local when another project is chosen, and lets go of an unlisted one', async () => {
    await show(local);
    await family('Fiches enregistrées sur ce poste');
    await search();
    expect(results()).toBeTruthy();
    await act(async () => fireEvent.change(screen.getByLabelText('Chantier à consulter'), { target: { value: 'p2' } }));
    expect(results()).toBeNull();
    expect((screen.getByRole('radio', { name: /Documents disponibles sur ce poste/ }) as HTMLInputElement).checked).toBe(true);
    // The query is kept by the page.
    expect((screen.getByPlaceholderText('Repère, mesure ou terme de la fiche') as HTMLInputElement).value).toBe('CdV 12');

    // A project no longer listed is let go, with what it showed.
    await search();
    expect(results()).toBeTruthy();
    serve({ ...local, list_projects: () => projects.slice(0, 1) });
    await act(async () => events.get('project-access-changed')!({ deniedProjectIds: [] }));
    expect((screen.getByLabelText('Chantier à consulter') as HTMLSelectElement).value).toBe('');
    expect(results()).toBeNull();
    expect(screen.getByText('Sélectionnez le chantier à consulter avant de rechercher.')).toBeTruthy();
  });
});
