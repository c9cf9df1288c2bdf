// The NS1 catalogue page: the active catalogue's search and table, a
// material's detail, the open material request saved 700 ms after each
// change, its previews and exports, and the saved requests with their
// archived PDFs. In central mode the open request is also kept as a recovery
// draft. The shell mounts it once and keeps it hidden.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { User } from '../api/authClient';
import { companiesClient } from '../api/companies';
import { projectsClient, type Company, type Project } from '../api/projects';
import { referenceLibraryClient } from '../api/references';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { InlinePdfViewer } from '../components/InlinePdfViewer';
import { useModalFocus } from '../components/modalFocus';
import { useScreenHeading } from '../components/screenFocus';
import { consultationView, descriptor, editions, files, type LibraryDocument, type PdfDescriptor } from '../api/libraryModel';
import { printPdf } from '../platform/printing';
import type { PdfHighlight } from '../references/pdfViewer/frames';
import { ReferenceViewer } from '../references/ReferenceViewer';
import { useRecoveredState } from '../recovery/useRecoveredState';
import { useReferencesRight } from '../platform/rights';
import {
  addRow,
  clampQuantity,
  copyRequest,
  filterSymbolHits,
  increaseLine,
  newLine,
  newNs1Request,
  searchedSymbol,
  symbolCellText,
  symbolDetailText,
  symbolFacts,
  symbolQueryDigits,
} from './catalogue';
import { ns1Client, type ArchivedPdf, type CatalogueRow, type Ns1Overview, type Ns1Request } from '../api/ns1';
import { Ns1Detail, rowTitle, SOURCE_NOT_FOUND } from './Ns1Detail';
import { Ns1ImportsTab } from './Ns1Imports';
import { Ns1Review, type Review } from './Ns1Review';
import type { Extraction } from './board';
import { DeletionDialog, deletionTexts, Ns1RequestEditor, Ns1RequestsTab, type Deletion } from './Ns1Requests';
import { Ns1Table, type SymbolCell } from './Ns1Table';
import { canonicalText, RequestSaver, SAVE_FAILED } from './requestSaver';
import { Ns1UpdatePanel } from './Ns1UpdatePanel';
import { useNs1Installations } from './ns1Refresh';
import { useSymbolSending } from './symbolSending';
import type { SymbolSource } from './symbolIndex';
import { readManualSymbols, type SymbolsDocument } from './symbols';
import { useSymbolIndex } from './useSymbolIndex';
import './ns1.css';

export const ROW_CHANGED = 'Cette fiche a changé. Recherchez-la dans le catalogue actualisé.';
const SEARCH_DELAY_MS = 180;
const SAVE_DELAY_MS = 700;
const REFRESH_MS = 30_000;
const EMPTY_SYMBOLS: SymbolsDocument = { revision: '0', entries: [] };

type Tab = 'Catalogue' | 'Demandes de matériel' | 'Imports et versions';
/** The reference opened in the PDF viewer, at a page, with a highlight. */
type OpenedReference = { pdf: PdfDescriptor; page?: number; highlight?: PdfHighlight };
type Props = { user: User; active: boolean; focusRow?: { id: string; at: number }; onReferences: () => void };

/** The library's file of that id, as the PDF viewer describes it. */
function libraryFile(documents: readonly LibraryDocument[] | null, id: string): PdfDescriptor | undefined {
  for (const document of documents ?? [])
    for (const edition of editions(document)) {
      const file = files(edition).find((entry) => entry.id === id);
      if (file) return descriptor(file, document, edition);
    }
  return undefined;
}

const toBytes = (values: number[]) => Uint8Array.from(values);

export function Ns1CataloguePage({ user, active, focusRow, onReferences }: Props) {
  const heading = useScreenHeading(active);
  const referencesRight = useReferencesRight();
  const reader = user.role === 'reader';
  const admin = user.role === 'admin';
  const [overview, setOverview] = useState<Ns1Overview>({ versions: [], active: null, canValidate: false, families: [] });
  const [documents, setDocuments] = useState<LibraryDocument[] | null>(null);
  const [libraryManaged, setLibraryManaged] = useState(false);
  const [review, setReview] = useState<Review | null>(null);
  const [activeRows, setActiveRows] = useState<CatalogueRow[]>([]);
  const [projects, setProjects] = useState<Project[]>([]);
  const [companies, setCompanies] = useState<Company[]>([]);
  const [requests, setRequests] = useState<Ns1Request[]>([]);
  const [archives, setArchives] = useState<ArchivedPdf[]>([]);
  const [manual, setManual] = useState<{ document: SymbolsDocument; read: boolean }>({ document: EMPTY_SYMBOLS, read: false });
  const symbolSaves = useRef(0);
  const [alert, setAlert] = useState('');
  const [status, setStatus] = useState('');
  const [tab, setTab] = useState<Tab>('Catalogue');
  const [query, setQuery] = useState('');
  const [field, setField] = useState('');
  const [family, setFamily] = useState('');
  const [hits, setHits] = useState<CatalogueRow[]>([]);
  const [known, setKnown] = useState<ReadonlyMap<string, CatalogueRow>>(new Map());
  // No request open is the undefined state, which writes no recovery draft.
  const [openedRequest, setRecoveredRequest, recoveryCard] = useRecoveredState<Ns1Request | undefined>(undefined, 'ns1', 'material-request');
  const request = openedRequest ?? null;
  const requestRef = useRef<Ns1Request | null>(null);
  const [saveStatus, setSaveStatus] = useState('');
  const [quantityText, setQuantityText] = useState('1');
  const [question, setQuestion] = useState<{ row: CatalogueRow; lineIndex: number; quantity: number } | null>(null);
  const [replacing, setReplacing] = useState<number | null>(null);
  const [detail, setDetail] = useState<{ row: CatalogueRow; opener: HTMLElement | null; symbolForm: boolean } | null>(null);
  const [preview, setPreview] = useState<Uint8Array | null>(null);
  const [deletion, setDeletion] = useState<Deletion | null>(null);
  const [busy, setBusy] = useState(false);
  const [reference, setReference] = useState<OpenedReference | null>(null);
  const symbolIndex = useSymbolIndex(documents);
  const installations = useNs1Installations();

  const setRequest = useCallback(
    (next: Ns1Request | null) => {
      requestRef.current = next;
      setRecoveredRequest(next ?? undefined);
    },
    [setRecoveredRequest],
  );
  // A resumed draft opens through the recovery card, not through setRequest.
  useLayoutEffect(() => {
    requestRef.current = request;
  }, [request]);
  const saver = useMemo(
    () =>
      new RequestSaver({
        open: () => requestRef.current,
        replace: (next) => setRequest(next),
        status: setSaveStatus,
        send: (sent) => ns1Client.change<Ns1Request>('save_request', sent),
      }),
    [setRequest],
  );

  const remember = useCallback((rows: readonly CatalogueRow[]) => {
    if (rows.length === 0) return;
    setKnown((before) => {
      const after = new Map(before);
      for (const row of rows) after.set(row.id, row);
      return after;
    });
  }, []);

  // A failed read is no alert: the central read's failure shows as the symbols' state.
  const readManual = useCallback(async (cached: boolean) => {
    const saves = symbolSaves.current;
    try {
      const document = await readManualSymbols(cached);
      if (saves === symbolSaves.current) setManual({ document, read: true });
    } catch {
      if (!cached && saves === symbolSaves.current) setManual((before) => ({ ...before, read: false }));
    }
  }, []);

  const readLibrary = useCallback(async () => {
    if (!referencesRight) return;
    try {
      const answer = await referenceLibraryClient.library();
      setDocuments(consultationView(answer).documents);
      setLibraryManaged(typeof answer === 'object' && answer !== null && (answer as { canManage?: unknown }).canManage === true);
    } catch (failure) {
      setDocuments(null);
      setLibraryManaged(false);
      throw failure;
    }
  }, [referencesRight]);

  const reload = useCallback(async () => {
    const failures: unknown[] = [];
    const attempt = (run: () => Promise<void>) => run().catch((failure: unknown) => void failures.push(failure));
    await Promise.all([
      attempt(() => readManual(false)),
      attempt(readLibrary),
      attempt(async () => setOverview(await ns1Client.read<Ns1Overview>('overview'))),
      attempt(async () => setRequests(await ns1Client.read<Ns1Request[]>('requests'))),
      attempt(async () => setArchives(await ns1Client.read<ArchivedPdf[]>('exports'))),
    ]);
    if (failures.length > 0) setAlert(errorText(failures[0]));
  }, [readManual, readLibrary]);

  // Opening: everything once, the manual symbols first from the cache.
  useEffect(() => {
    void readManual(true);
    void reload();
    projectsClient.list().then(setProjects, (failure: unknown) => setAlert(errorText(failure)));
    companiesClient.list().then(setCompanies, (failure: unknown) => setAlert(errorText(failure)));
  }, [reload, readManual]);

  // A catalogue installed here or by another screen: everything again.
  const followed = useRef(installations);
  useEffect(() => {
    if (installations === followed.current) return;
    followed.current = installations;
    void reload();
  }, [installations, reload]);

  // Every 30 s and on focus, one at a time: the library and the manual symbols.
  useEffect(() => {
    let running = false;
    const refresh = () => {
      if (running) return;
      running = true;
      void Promise.allSettled([readLibrary(), readManual(false)]).finally(() => {
        running = false;
      });
    };
    const timer = window.setInterval(refresh, REFRESH_MS);
    window.addEventListener('focus', refresh);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener('focus', refresh);
    };
  }, [readLibrary, readManual]);

  // An unsaved request is never dropped without the browser's confirmation.
  useEffect(() => {
    const hold = (event: BeforeUnloadEvent) => {
      if (!saver.unsaved()) return;
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', hold);
    return () => window.removeEventListener('beforeunload', hold);
  }, [saver]);

  // Automatic saving, 700 ms after each change of the open request.
  useEffect(() => {
    if (!request) return undefined;
    const timer = window.setTimeout(() => {
      saver.save().catch((failure: unknown) => setAlert(errorText(failure)));
    }, SAVE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [request, saver]);

  const sendingStatus = useSymbolSending({
    enabled: admin && symbolIndex.ready && manual.read,
    version: overview.active,
    index: symbolIndex.index,
    snapshot: manual.read ? manual.document : null,
    onSnapshot: (document) => {
      symbolSaves.current += 1;
      setManual({ document, read: true });
    },
  });

  const facts = useCallback((row: CatalogueRow) => symbolFacts(row, symbolIndex.index, manual.document), [symbolIndex.index, manual.document]);

  // The search, 180 ms after the last change; an older answer is ignored.
  const searches = useRef(0);
  useEffect(() => {
    const number = (searches.current += 1);
    const timer = window.setTimeout(() => {
      void (async () => {
        try {
          const found = field === 'symbol' ? [] : await ns1Client.read<CatalogueRow[]>('search', { query, field, family });
          const wantAll = field !== 'code' && (field === 'symbol' || symbolQueryDigits(query) !== undefined);
          const all = wantAll ? await ns1Client.read<CatalogueRow[]>('search', { query: '', field: '', family }) : [];
          if (number !== searches.current) return;
          const shown = filterSymbolHits(query, field, found, all, (row) => searchedSymbol(facts(row)));
          setHits(shown);
          remember(shown);
          if (shown[0] && shown[0].version !== overview.active) setOverview(await ns1Client.read<Ns1Overview>('overview'));
        } catch (failure) {
          if (number === searches.current) setAlert(errorText(failure));
        }
      })();
    }, SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [query, field, family, overview.active, facts, remember]);

  // The rows of the open request's lines that the page does not know yet.
  const lineIds = request ? request.lines.map((line) => line.row_id) : [];
  const missing = lineIds.filter((id) => !known.has(id));
  const missingKey = [...new Set(missing)].join(',');
  useEffect(() => {
    if (!missingKey) return;
    ns1Client.read<CatalogueRow[]>('rows', { ids: missingKey.split(',') }).then(remember, (failure: unknown) => setAlert(errorText(failure)));
  }, [missingKey, remember]);

  // Opened on one row from another screen.
  useEffect(() => {
    if (!focusRow) return;
    void (async () => {
      try {
        const [rows, read] = await Promise.all([ns1Client.read<CatalogueRow[]>('rows', { ids: [focusRow.id] }), ns1Client.read<Ns1Overview>('overview')]);
        setOverview(read);
        const row = rows[0];
        if (!row || row.version !== read.active) {
          setAlert(ROW_CHANGED);
          return;
        }
        remember([row]);
        setTab('Catalogue');
        setQuery(row.row.cells[1] ?? '');
        setField('');
        setFamily('');
        setDetail({ row, opener: null, symbolForm: false });
      } catch (failure) {
        setAlert(errorText(failure));
      }
    })();
  }, [focusRow, remember]);

  const act = async (run: () => Promise<void>) => {
    setAlert('');
    setBusy(true);
    try {
      await run();
    } catch (failure) {
      setAlert(errorText(failure));
    } finally {
      setBusy(false);
      setStatus('');
    }
  };

  const quantity = clampQuantity(quantityText);
  const fresh = () => newNs1Request(user);

  const add = (row: CatalogueRow) => {
    setAlert('');
    const outcome = addRow(requestRef.current, row.id, quantity, replacing, fresh);
    if (outcome.kind === 'refused') setAlert(outcome.message);
    else if (outcome.kind === 'ask') setQuestion({ row, lineIndex: outcome.lineIndex, quantity });
    else {
      remember([row]);
      setRequest(outcome.request);
      setReplacing(null);
      setDetail(null);
    }
  };

  const answerQuestion = (choice: 'increase' | 'separate' | 'cancel') => {
    const asked = question;
    setQuestion(null);
    const open = requestRef.current;
    if (!asked || !open || choice === 'cancel') return;
    if (choice === 'increase') {
      const outcome = increaseLine(open, asked.lineIndex, asked.quantity);
      if (outcome.kind === 'refused') {
        setAlert(outcome.message);
        return;
      }
      if (outcome.kind === 'done') setRequest(outcome.request);
    } else {
      setRequest({ ...open, lines: [...open.lines, newLine(asked.row.id, asked.quantity)] });
    }
    setDetail(null);
  };

  const openRequest = (opened: Ns1Request, saved: boolean) => {
    saver.lastSavedText = saved ? canonicalText(opened) : '';
    setRequest(opened);
    setSaveStatus('');
    setFamily('');
    setTab('Catalogue');
    ns1Client.read<CatalogueRow[]>('search', { query: '', field: '', family: '' }).then(remember, (failure: unknown) => setAlert(errorText(failure)));
  };

  const closeRequest = () =>
    act(async () => {
      await saver.save();
      setRequest(null);
      saver.lastSavedText = '';
      setSaveStatus('');
      setReplacing(null);
      await reload();
    });

  const keepAsCopy = async () => {
    await saver.settle();
    const open = requestRef.current;
    if (open) setRequest(copyRequest(open));
  };

  const showPreview = () =>
    act(async () => {
      const saved = await saver.save();
      setPreview(toBytes(await ns1Client.read<number[]>('preview', { request: saved })));
    });

  const exportRequest = (draft: boolean) =>
    act(async () => {
      const saved = await saver.save();
      const answer = await ns1Client.export(saved.id, draft);
      setPreview(toBytes(answer.bytes));
      await reload();
    });

  const download = (archive: ArchivedPdf) =>
    act(async () => {
      const answer = await ns1Client.export(archive.request, false, archive.id);
      setPreview(toBytes(answer.bytes));
    });

  const confirmDeletion = async () => {
    if (!deletion) return;
    if (deletion.kind === 'request') await ns1Client.change('delete_request', { id: deletion.request.id });
    else await ns1Client.change('delete_export', { id: deletion.archive.id });
    setDeletion(null);
    await reload();
  };

  const relayOrder = () => {
    const open = requestRef.current ?? fresh();
    setRequest(open);
    setFamily('Relais');
    setField('');
    setQuery('');
    setTab('Catalogue');
  };

  const symbolCell = useCallback(
    (row: CatalogueRow): SymbolCell => {
      const known = facts(row);
      const cell = symbolCellText(known, { ready: symbolIndex.ready, referencesRight });
      const formOffered = admin && symbolIndex.ready && !known.record;
      return formOffered ? { ...cell, action: known.manual ? 'Modifier' : 'Renseigner', actionEnabled: manual.read } : cell;
    },
    [facts, symbolIndex.ready, referencesRight, admin, manual.read],
  );

  const shownVersion = overview.versions.find((version) => version.id === overview.active);
  const importsOffered = admin && libraryManaged;
  const tabs: Tab[] = importsOffered ? ['Catalogue', 'Demandes de matériel', 'Imports et versions'] : ['Catalogue', 'Demandes de matériel'];
  const shownTab: Tab = tabs.includes(tab) ? tab : 'Catalogue';
  const openReview = (version: Review['version']) =>
    act(async () => {
      const read = await ns1Client.version(version.id);
      const activeVersion = overview.versions.find((entry) => entry.id === overview.active);
      const activeRead = activeVersion ? await ns1Client.version(activeVersion.id) : null;
      const rows = await ns1Client.read<CatalogueRow[]>('search', { query: '', field: '', family: '' });
      setActiveRows(rows);
      setReview({
        version,
        extraction: read.extraction as Extraction,
        revision: read.revision,
        activeExtraction: activeRead ? (activeRead.extraction as Extraction) : null,
        activePolicy: activeVersion?.policy ?? null,
      });
    });
  const openReference = () => {
    const pdf = shownVersion ? libraryFile(documents, shownVersion.file) : undefined;
    if (pdf) setReference({ pdf });
    else onReferences();
  };
  const openSymbolSource = (source: SymbolSource) => {
    const pdf = libraryFile(documents, source.file);
    if (!pdf) {
      setAlert(SOURCE_NOT_FOUND);
      return;
    }
    // The reader takes the detail's place: drawn beneath it, the framed symbol would be hidden.
    setDetail(null);
    setReference({ pdf, page: source.page, highlight: { sha256: source.sha256, bounds: source.bounds } });
  };
  const families = [...new Set(['Relais', 'À classer', ...overview.families])];
  const detailFacts = detail ? facts(detail.row) : null;
  const versionFile = (row: CatalogueRow) => overview.versions.find((version) => version.id === row.version)?.file;

  return (
    <section className="ns1-page" hidden={!active} aria-label="Catalogue NS1">
      <header className="ns1-heading row is-between">
        <div>
          <span className="eyebrow">BIBLIOTHÈQUE · HORS CONNEXION</span>
          <h1 {...(active ? heading : {})}>{request ? 'Demande de matériel NS1' : 'Catalogue NS1'}</h1>
          {shownVersion ? null : <p className="muted">Aucun catalogue installé sur cet ordinateur</p>}
        </div>
        <div className="row">
          {referencesRight ? (
            <Button type="button" variant="outline" onClick={openReference}>
              Ouvrir le référentiel
            </Button>
          ) : (
            <Button type="button" variant="outline" disabled>
              Référentiel réservé
            </Button>
          )}
          {!request && !reader ? (
            <Button type="button" onClick={relayOrder}>
              Commande de relais
            </Button>
          ) : null}
        </div>
      </header>
      {sendingStatus ? (
        <p role="status" className="muted ns1-sending">
          {sendingStatus}
        </p>
      ) : null}
      {alert ? (
        <div className="notice is-error ns1-alert" role="alert">
          <span>{alert}</span>
          <Button type="button" variant="ghost" className="is-small" onClick={() => setAlert('')}>
            Fermer
          </Button>
        </div>
      ) : null}
      {status ? <p role="status">{status}</p> : null}
      {preview ? (
        <section className="card ns1-preview" aria-label="Aperçu du PDF">
          <div className="row is-between">
            <h2>Aperçu du PDF</h2>
            <Button type="button" variant="outline" onClick={() => setPreview(null)}>
              Fermer l’aperçu
            </Button>
          </div>
          <InlinePdfViewer bytes={preview} print={printPdf} initialScale={1} />
        </section>
      ) : null}
      {request ? null : (
        // Installs here; the page follows every installation (useNs1Installations).
        <Ns1UpdatePanel installed={shownVersion !== undefined} onInstalled={() => undefined} />
      )}
      {recoveryCard}
      {request ? (
        <Ns1RequestEditor
          request={request}
          rows={known}
          activeVersion={overview.active}
          projects={projects}
          companies={companies}
          status={saveStatus}
          saveFailed={saveStatus === SAVE_FAILED}
          replacing={replacing}
          busy={busy}
          onChange={setRequest}
          onSaveAndClose={() => void closeRequest()}
          onCopy={() => void keepAsCopy()}
          onPreview={() => void showPreview()}
          onExport={(draft) => void exportRequest(draft)}
          onReplace={(index) => {
            setReplacing(index);
            if (index !== null) {
              const row = known.get(request.lines[index]?.row_id ?? '');
              setQuery(row?.row.cells[2] ?? '');
              setFamily('');
            }
          }}
        />
      ) : (
        <div className="battery-tabs" role="tablist" aria-label="Rubriques du catalogue">
          {tabs.map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={name === shownTab}
              onClick={() => {
                setTab(name);
                if (name === 'Imports et versions') void readLibrary().catch((failure: unknown) => setAlert(errorText(failure)));
              }}
            >
              {name}
            </button>
          ))}
        </div>
      )}
      {!request && shownTab === 'Imports et versions' ? (
        <div role="tabpanel" aria-label="Imports et versions">
          {review ? (
            <Ns1Review
              key={`${review.version.id}:${review.revision}`}
              review={review}
              known={activeRows}
              canValidate={overview.canValidate}
              onClose={() => setReview(null)}
              onReload={reload}
              onRepaired={() => {
                setReview(null);
                void reload();
              }}
            />
          ) : (
            <Ns1ImportsTab
              documents={documents ?? []}
              overview={overview}
              referencesRight={referencesRight}
              onReferences={onReferences}
              onReview={(version) => void openReview(version)}
              onReload={reload}
              onAlert={setAlert}
            />
          )}
        </div>
      ) : request || shownTab === 'Catalogue' ? (
        <div role="tabpanel" aria-label="Catalogue" className="ns1-catalogue">
          <div className="ns1-search row">
            <label className="field ns1-wide">
              <span>Rechercher un matériel</span>
              <input
                type="search"
                value={query}
                placeholder="Désignation, symbole, code NS1, repère, observation…"
                onChange={(event) => setQuery(event.target.value)}
              />
            </label>
            <label className="field">
              <span>Rechercher dans</span>
              <select value={field} onChange={(event) => setField(event.target.value)}>
                <option value="">Tous les champs</option>
                <option value="code">Code exact</option>
                <option value="symbol">Symbole</option>
              </select>
            </label>
            <label className="field">
              <span>Famille</span>
              <select value={family} onChange={(event) => setFamily(event.target.value)}>
                <option value="">Toutes les familles</option>
                {families.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
            {request ? (
              <label className="field">
                <span>Quantité à ajouter</span>
                <input
                  type="number"
                  min={1}
                  max={100000}
                  step={1}
                  value={quantityText}
                  onChange={(event) => setQuantityText(event.target.value)}
                  onBlur={() => setQuantityText(String(clampQuantity(quantityText)))}
                />
              </label>
            ) : null}
          </div>
          <p className="ns1-result-count">{hits.length} résultats</p>
          {!manual.read ? (
            <p className="notice is-warning">
              Compléments administrateur : synchronisation indisponible. Les valeurs déjà enregistrées restent consultables.{' '}
              <Button type="button" variant="ghost" className="is-small" onClick={() => void readManual(false)}>
                Actualiser les symboles
              </Button>
            </p>
          ) : null}
          <p className="muted">
            {symbolIndex.status}{' '}
            {referencesRight ? (
              <Button type="button" variant="ghost" className="is-small" onClick={symbolIndex.retry}>
                Relire MT02438
              </Button>
            ) : null}
          </p>
          {hits.length === 0 ? (
            <p className="muted">
              {shownVersion ? 'Aucun résultat pour cette recherche.' : 'Téléchargez le catalogue publié à l’aide du bouton ci-dessus pour consulter les matériels.'}
            </p>
          ) : (
            <Ns1Table
              rows={hits}
              symbolCell={symbolCell}
              mayAdd={!reader}
              onDetail={(row, opener, symbolForm = false) => setDetail({ row, opener, symbolForm })}
              onAdd={add}
            />
          )}
        </div>
      ) : (
        <div role="tabpanel" aria-label="Demandes de matériel">
          <Ns1RequestsTab
            requests={requests}
            archives={archives}
            reader={reader}
            onOpen={(opened) => openRequest(opened, true)}
            onDuplicate={(opened) => openRequest(copyRequest(opened), false)}
            onDownload={(archive) => void download(archive)}
            onDelete={setDeletion}
          />
        </div>
      )}
      {detail && detailFacts ? (
        <Ns1Detail
          row={detail.row}
          opener={detail.opener}
          facts={detailFacts}
          symbolText={symbolDetailText(detailFacts, { ready: symbolIndex.ready, referencesRight, status: symbolIndex.status })}
          sourceFile={versionFile(detail.row)}
          referencesRight={referencesRight}
          mayAdd={!reader}
          symbolForm={admin && symbolIndex.ready && !detailFacts.record && manual.read ? { snapshot: manual.document, open: detail.symbolForm } : null}
          onSymbolForm={(open) => setDetail({ ...detail, symbolForm: open })}
          onSymbolSaved={(document) => {
            symbolSaves.current += 1;
            setManual({ document, read: true });
            setDetail({ ...detail, symbolForm: false });
          }}
          onAdd={() => add(detail.row)}
          onSymbolSource={openSymbolSource}
          onAlert={setAlert}
          onClose={() => setDetail(null)}
        />
      ) : null}
      {question ? <DuplicateQuestion question={question} onAnswer={answerQuestion} /> : null}
      {reference ? (
        <ReferenceViewer
          pdf={reference.pdf}
          initialPage={reference.page}
          initialPdfHighlight={reference.highlight}
          waiting="Ouverture du référentiel…"
          onClose={() => setReference(null)}
        />
      ) : null}
      {deletion ? <DeletionDialog {...deletionTexts(deletion)} onCancel={() => setDeletion(null)} onConfirm={confirmDeletion} /> : null}
    </section>
  );
}

function DuplicateQuestion({ question, onAnswer }: { question: { row: CatalogueRow; quantity: number }; onAnswer: (choice: 'increase' | 'separate' | 'cancel') => void }) {
  const dialog = useModalFocus({ onEscape: () => onAnswer('cancel') });
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="alertdialog" aria-modal="true" aria-label={rowTitle(question.row)}>
        <p>
          Le repère {question.row.row.cells[2]} figure déjà dans cette édition, sans affectation. Ajouter {question.quantity} pièce(s) à sa quantité ?
        </p>
        <div className="row">
          <Button type="button" onClick={() => onAnswer('increase')}>
            Augmenter la quantité
          </Button>
          <Button type="button" variant="outline" onClick={() => onAnswer('separate')}>
            Garder une ligne séparée
          </Button>
          <Button type="button" variant="ghost" onClick={() => onAnswer('cancel')}>
            Annuler
          </Button>
        </div>
      </div>
    </div>
  );
}
