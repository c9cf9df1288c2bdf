// The page "Référentiels": the local reference library for consultation. It
// lists the notices with their filters and pages, shows the details of one,
// opens its PDFs in the built-in reader or the system's, and keeps official
// PDFs on this workstation. It calls no editing command.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { authClient, type User } from '../api/authClient';
import { referenceLibraryClient } from '../api/references';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { ChevronLeftIcon, ChevronRightIcon, SearchIcon } from '../components/icons';
import { NoticeBanner } from '../components/NoticeBanner';
import { useScreenHeading } from '../components/screenFocus';
import { useReferencesRight } from '../platform/rights';
import { ReferenceDetails, type DetailTab } from './ReferenceDetails';
import { OfficialLibrarySection } from './OfficialLibrarySection';
import { ContentSearchPanel } from './pdfViewer/ContentSearchPanel';
import type { ReaderDocument } from './pdfViewer/PdfReader';
import { ReferenceViewer } from './ReferenceViewer';
import { SEARCH_FIELD, SearchTabs, type SearchTab } from './SearchTabs';
import {
  availabilityText,
  descriptor,
  draftOf,
  editions,
  findByCode,
  isOfficial,
  lastEdition,
  MAX_SEARCH,
  noticeList,
  PAGE_SIZES,
  pageSlice,
  rowFile,
  stateText,
  text,
  type LibraryDocument,
  type LibraryEdition,
  type LibraryFile,
  type LibraryView,
  type Scope,
} from '../api/libraryModel';

export const REFERENCES_REFUSED = 'Accès aux référentiels non autorisé : demandez-le à votre administrateur';

export type ReferenceLibraryPageProps = { user: User; initialReference?: string; onCatalogue?: () => void };

export function ReferenceLibraryPage(props: ReferenceLibraryPageProps) {
  const allowed = useReferencesRight();
  if (!allowed) {
    return (
      <div className="page reference-library">
        <Frame />
        <p className="notice is-error">{REFERENCES_REFUSED}</p>
      </div>
    );
  }
  return <Library {...props} />;
}

function Frame() {
  const screenHeading = useScreenHeading();
  return (
    <header className="page-title">
      <span className="eyebrow">BIBLIOTHÈQUE DOCUMENTAIRE</span>
      <h1 {...screenHeading}>Référentiels</h1>
      <p>Documents, éditions et sources conservés hors connexion.</p>
    </header>
  );
}

type Selection = { documentId?: string; editionId?: string; tab: DetailTab };

function Library({ user, initialReference, onCatalogue }: ReferenceLibraryPageProps) {
  const [view, setView] = useState<LibraryView>();
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [selection, setSelection] = useState<Selection>({ tab: 'Informations' });
  const [search, setSearch] = useState('');
  const [scope, setScope] = useState<Scope>('all');
  const [categoryId, setCategoryId] = useState<string>();
  const [offline, setOffline] = useState(false);
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState<number>(PAGE_SIZES[0]);
  const [searchTab, setSearchTab] = useState<SearchTab>('notices');
  const [reading, setReading] = useState<ReaderDocument & { page?: number; query?: string }>();
  const rows = useRef(new Map<string, HTMLTableRowElement>());
  const keptRow = useRef<{ id: string; top: number } | undefined>(undefined);

  const chooseDocument = useCallback((document: LibraryDocument, editionId?: string) => {
    setSelection({ documentId: document.id, editionId: editionId ?? lastEdition(document)?.id, tab: 'Informations' });
  }, []);

  // Shows `document` where the list can hold it, then selects it.
  const bringForward = useCallback(
    (document: LibraryDocument) => {
      setSearch(document.number);
      setOffline(false);
      setCategoryId(undefined);
      setScope(document.withdrawn === true ? 'withdrawn' : 'all');
      setPage(1);
      chooseDocument(document);
    },
    [chooseDocument],
  );

  // The first load, again when the initial code changes; a late answer for a code left behind is dropped.
  useEffect(() => {
    let current = true;
    setLoading(true);
    referenceLibraryClient
      .list()
      .then((loaded) => {
        if (!current) return;
        setView(loaded);
        if (!initialReference) return;
        const found = findByCode(loaded.documents, initialReference);
        if (found) bringForward(found);
        else setNotice(`Le référentiel ${initialReference} n’est pas dans la bibliothèque.`);
      })
      .catch((failure: unknown) => current && setError(errorText(failure)))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [initialReference, bringForward]);

  const reload = useCallback(async () => {
    try {
      setView(await referenceLibraryClient.list());
    } catch (failure) {
      setError(errorText(failure));
    }
  }, []);

  const retry = () => {
    setError('');
    setLoading(true);
    void reload().finally(() => setLoading(false));
  };

  const run = async (operation: () => Promise<unknown>, done?: string) => {
    setError('');
    setBusy(true);
    try {
      await operation();
      await reload();
      if (done) setNotice(done);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const keepOffline = (file: LibraryFile, done: string) => void run(() => referenceLibraryClient.keepOffline(file.id), done);
  const openExternally = (file: LibraryFile) => void run(() => authClient.openReference(file.id));
  const read = (file: LibraryFile, document?: LibraryDocument, edition?: LibraryEdition) => setReading(descriptor(file, document, edition));

  const listed = useMemo(
    () => (view ? noticeList(view, { scope, search, offline, categoryId, selectedId: selection.documentId }) : undefined),
    [view, scope, search, offline, categoryId, selection.documentId],
  );
  const shown = listed ? pageSlice(listed.documents, page, pageSize) : undefined;
  const selected = view?.documents.find((document) => document.id === selection.documentId);
  const selectedOnPage = Boolean(shown?.items.some((document) => document.id === selection.documentId));

  // A selection the page does not show is cleared.
  useEffect(() => {
    if (shown && selection.documentId && !selectedOnPage) setSelection((before) => ({ ...before, documentId: undefined, editionId: undefined }));
  }, [shown, selection.documentId, selectedOnPage]);

  // Opening or closing details keeps the toggled row where it was on the screen.
  useLayoutEffect(() => {
    const kept = keptRow.current;
    if (!kept) return;
    keptRow.current = undefined;
    const row = rows.current.get(kept.id);
    const scroller = row?.closest('main.content');
    if (row && scroller) scroller.scrollTop += row.getBoundingClientRect().top - kept.top;
  });

  const select = (document: LibraryDocument) => {
    if (shown?.items.some((candidate) => candidate.id === document.id)) chooseDocument(document);
    else bringForward(document);
  };

  const toggleDetails = (document: LibraryDocument) => {
    const row = rows.current.get(document.id);
    if (row) keptRow.current = { id: document.id, top: row.getBoundingClientRect().top };
    if (selection.documentId === document.id) setSelection({ tab: 'Informations' });
    else chooseDocument(document);
  };

  const closeDetails = (document: LibraryDocument) => {
    setSelection({ tab: 'Informations' });
    rows.current.get(document.id)?.querySelector<HTMLButtonElement>('button[data-details]')?.focus();
  };

  const filtersChanged = (change: () => void) => {
    change();
    setPage(1);
  };

  const selectedEdition = selected ? (editions(selected).find((edition) => edition.id === selection.editionId) ?? lastEdition(selected)) : undefined;

  return (
    <div className="page reference-library">
      <Frame />
      <NoticeBanner message={notice} onDone={() => setNotice('')} />
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      <p className="muted">L’approbation d’un document et la validation de ses relations techniques font l’objet de revues distinctes.</p>
      {!view && !loading && user.role === 'admin' ? (
        <p className="notice is-warning">Le catalogue doit être chargé avant d’afficher les actions d’administration.</p>
      ) : null}
      <OfficialLibrarySection admin={false} onChanged={() => void reload()} />
      <section className="card reference-results" aria-label="Notices">
        <div className="reference-filters">
          <SearchTabs tab={searchTab} onTab={setSearchTab} />
          <label className="reference-search">
            <span className="field-label">{SEARCH_FIELD[searchTab].label}</span>
            <span className="reference-search-field">
              <SearchIcon size={16} />
              <input
                type="search"
                value={search}
                maxLength={MAX_SEARCH}
                placeholder={SEARCH_FIELD[searchTab].hint}
                onChange={(event) => filtersChanged(() => setSearch(event.target.value.slice(0, MAX_SEARCH)))}
              />
            </span>
          </label>
          <div className="segmented" role="group" aria-label="Portée">
            <button type="button" className={scope === 'all' ? 'is-active' : ''} aria-pressed={scope === 'all'} onClick={() => filtersChanged(() => setScope('all'))}>
              Catalogue courant
            </button>
            <button
              type="button"
              className={scope === 'withdrawn' ? 'is-active' : ''}
              aria-pressed={scope === 'withdrawn'}
              onClick={() => filtersChanged(() => setScope('withdrawn'))}
            >
              Retirés du catalogue
            </button>
          </div>
          {searchTab === 'notices' ? (
            <label className="reference-offline">
              <input type="checkbox" checked={offline} onChange={(event) => filtersChanged(() => setOffline(event.target.checked))} />
              Disponibles hors ligne
            </label>
          ) : null}
        </div>
        {loading && !view ? <p className="muted" role="status">Chargement de la bibliothèque…</p> : null}
        {!loading && !view ? (
          <div className="row">
            <Button type="button" onClick={retry}>
              Réessayer
            </Button>
          </div>
        ) : null}
        {searchTab === 'content' ? (
          <ContentSearchPanel query={search} onOpen={(reference, page, query) => setReading({ ...reference, page, query })} />
        ) : view && listed && shown ? (
          <>
            <div className="chips" role="group" aria-label="Classements">
              <button type="button" className="chip" aria-pressed={!categoryId} onClick={() => filtersChanged(() => setCategoryId(undefined))}>
                Tous <span className="badge">{listed.searched.length}</span>
              </button>
              {listed.chips.map((chip) => (
                <button
                  key={chip.id}
                  type="button"
                  className="chip"
                  title={chip.path}
                  aria-pressed={chip.id === categoryId}
                  onClick={() => filtersChanged(() => setCategoryId(chip.id))}
                >
                  {chip.name} <span className="badge">{chip.count}</span>
                </button>
              ))}
            </div>
            {shown.items.length === 0 ? (
              <p className="muted" role="status">
                Aucun document ne correspond à votre recherche.
              </p>
            ) : (
              <div className="reference-table-wrap">
                <table className="table reference-table">
                  <thead>
                    <tr>
                      <th>Référence et titre</th>
                      <th>Éditions</th>
                      <th>Disponibilité</th>
                      <th>Actions</th>
                    </tr>
                  </thead>
                  {shown.items.map((document) => {
                    const open = document.id === selection.documentId && selected;
                    return (
                      <tbody key={document.id}>
                        <NoticeRow
                          view={view}
                          document={document}
                          open={Boolean(open)}
                          busy={busy}
                          rowRef={(element) => {
                            if (element) rows.current.set(document.id, element);
                            else rows.current.delete(document.id);
                          }}
                          onSelect={select}
                          onOfficial={(official) => {
                            setScope('all');
                            select(official);
                          }}
                          onKeepOffline={(file) => keepOffline(file, `${document.number} est disponible hors ligne sur ce poste.`)}
                          onRead={read}
                          onToggle={() => toggleDetails(document)}
                        />
                        {open ? (
                          <tr className="reference-details-row">
                            <td colSpan={4}>
                              <ReferenceDetails
                                view={view}
                                document={selected}
                                edition={selectedEdition}
                                tab={selection.tab}
                                busy={busy}
                                onEdition={(editionId) => setSelection((before) => ({ ...before, editionId }))}
                                onTab={(tab) => setSelection((before) => ({ ...before, tab }))}
                                onSelect={select}
                                onRead={read}
                                onExternal={openExternally}
                                onKeepOffline={(file) => keepOffline(file, 'PDF disponible hors ligne sur ce poste.')}
                                onClose={() => closeDetails(selected)}
                                onCatalogue={onCatalogue}
                              />
                            </td>
                          </tr>
                        ) : null}
                      </tbody>
                    );
                  })}
                </table>
              </div>
            )}
            {view.documents.length > PAGE_SIZES[0] ? (
              <nav className="reference-pagination" aria-label="Pagination des notices">
                <label className="field-inline">
                  <span>Par page</span>
                  <select value={pageSize} onChange={(event) => filtersChanged(() => setPageSize(Number(event.target.value)))}>
                    {PAGE_SIZES.map((size) => (
                      <option key={size} value={size}>
                        {size}
                      </option>
                    ))}
                  </select>
                </label>
                <span>
                  {shown.first}–{shown.last} sur {listed.documents.length}
                </span>
                <div className="row">
                  <button type="button" className="icon-button" aria-label="Page précédente" disabled={shown.page <= 1} onClick={() => setPage(shown.page - 1)}>
                    <ChevronLeftIcon size={16} />
                  </button>
                  <span>
                    Page {shown.page}/{shown.pages}
                  </span>
                  <button
                    type="button"
                    className="icon-button"
                    aria-label="Page suivante"
                    disabled={shown.page >= shown.pages}
                    onClick={() => setPage(shown.page + 1)}
                  >
                    <ChevronRightIcon size={16} />
                  </button>
                </div>
              </nav>
            ) : null}
          </>
        ) : null}
      </section>
      {reading ? (
        <ReferenceViewer
          pdf={reading}
          initialPage={reading.page}
          initialQuery={reading.query}
          waiting="Ouverture du lecteur PDF…"
          onClose={() => {
            setReading(undefined);
            void reload();
          }}
        />
      ) : null}
    </div>
  );
}

type RowProps = {
  view: LibraryView;
  document: LibraryDocument;
  open: boolean;
  busy: boolean;
  rowRef: (element: HTMLTableRowElement | null) => void;
  onSelect: (document: LibraryDocument) => void;
  onOfficial: (document: LibraryDocument) => void;
  onKeepOffline: (file: LibraryFile) => void;
  onRead: (file: LibraryFile, document: LibraryDocument, edition: LibraryEdition | undefined) => void;
  onToggle: () => void;
};

function NoticeRow({ view, document, open, busy, rowRef, onSelect, onOfficial, onKeepOffline, onRead, onToggle }: RowProps) {
  const categories = (document.categories ?? []).map((category) => text(category.name)).join(' · ');
  const labels = editions(document)
    .map((edition) => text(edition.label))
    .filter(Boolean)
    .join(' · ');
  const draft = draftOf(view.documents, document);
  const openDraft = draft && draft.publicationState !== 'published' ? draft : undefined;
  const official = document.officialId ? view.documents.find((candidate) => candidate.id === document.officialId) : undefined;
  const file = rowFile(document);
  const fileEdition = file ? editions(document).find((edition) => (edition.files ?? []).some((candidate) => candidate.id === file.id)) : undefined;
  return (
    <tr ref={rowRef} className={open ? 'is-open' : undefined}>
      <td>
        <strong>{document.number}</strong>
        <div>{text(document.title)}</div>
        <div className="muted">{categories || 'Non classé'}</div>
      </td>
      <td>{labels || 'Édition non renseignée'}</td>
      <td>
        <div>{stateText(document)}</div>
        {openDraft ? <div className="muted">Un brouillon local est aussi disponible.</div> : null}
        <div className="muted">{availabilityText(document)}</div>
      </td>
      <td>
        <div className="reference-actions">
          {openDraft ? (
            <Button type="button" variant="ghost" className="is-small" onClick={() => onSelect(openDraft)}>
              Voir le brouillon local
            </Button>
          ) : null}
          {official ? (
            <Button type="button" variant="ghost" className="is-small" onClick={() => onOfficial(official)}>
              Voir la version officielle
            </Button>
          ) : null}
          {file && isOfficial(document) && file.available !== true ? (
            <Button type="button" variant="outline" className="is-small" disabled={busy} aria-label={`Garder ${document.number} hors ligne`} onClick={() => onKeepOffline(file)}>
              Garder hors ligne
            </Button>
          ) : null}
          {file ? (
            <Button type="button" variant="outline" className="is-small" aria-label={`Ouvrir le PDF ${document.number}`} onClick={() => onRead(file, document, fileEdition)}>
              {' PDF'}
            </Button>
          ) : null}
          <Button type="button" className="is-small" data-details="" aria-expanded={open} aria-label={`${open ? 'Masquer' : 'Détails'} ${document.number}`} onClick={onToggle}>
            {open ? 'Masquer' : 'Détails'}
          </Button>
        </div>
      </td>
    </tr>
  );
}
