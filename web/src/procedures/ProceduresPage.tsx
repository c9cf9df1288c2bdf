// The page "Modes opératoires": the cached signed catalogue by collection and
// family, its search and quick-open palette, the opening of a procedure with
// its download gauge, pinning, the source PDF, and the reader.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../api/errorText';
import { ArrowLeftIcon, BookIcon, RefreshIcon, SearchIcon, ShieldIcon, WifiOffIcon } from '../components/icons';
import { useScreenHeading } from '../components/screenFocus';
import { useReferencesRight } from '../platform/rights';
import { procedureClient, type Catalogue, type CatalogueItem, type DownloadProgress, type OpenedEntry } from '../api/procedures';
import {
  browserView,
  browsing,
  collectionOf,
  collectionTitle,
  displayTitle,
  lastSync,
  paletteCandidates,
  publishedCount,
  readReadingMemory,
  rememberCatalogue,
  rememberedCatalogue,
  rememberReading,
  resultLine,
  stateLabel,
  syncNeeded,
  updatedSinceRead,
  type CollectionId,
  type ReadingMemory,
} from './deskModel';
import { frenchDay, needsSource, outline } from './readerModel';
import { ProcedureReader } from './ProcedureReader';
import { SourcePdfViewer, useSourcePdf } from './sourcePdf';
import './procedures.css';

export type ProcedureEntry = { revisionId: string; blockId?: string };

type Props = {
  userId: string;
  entry?: ProcedureEntry;
  /** The shell's flag of procedure inputs not saved, and its setter: while it is set, leaving the page asks first. */
  unsaved?: boolean;
  onUnsavedChange?: (unsaved: boolean) => void;
};

const frenchDateTime = (text: string) => {
  const time = Date.parse(text);
  return Number.isNaN(time) ? text : new Date(time).toLocaleString('fr-FR');
};

export function ProceduresPage({ userId, entry }: Props) {
  const screenHeading = useScreenHeading();
  const references = useReferencesRight();
  const [catalogue, setCatalogue] = useState<Catalogue>(() => rememberedCatalogue(userId));
  const [busy, setBusy] = useState(false);
  const [verified, setVerified] = useState(false);
  const [message, setMessage] = useState('');
  const [collection, setCollection] = useState<CollectionId>(browsing.collection);
  const [family, setFamily] = useState<string | undefined>(browsing.family);
  const [search, setSearch] = useState(browsing.search);
  const [selected, setSelected] = useState<string | undefined>(entry?.revisionId);
  const [opened, setOpened] = useState<OpenedEntry>();
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress>();
  const [documentSearch, setDocumentSearch] = useState('');
  const [source, setSource] = useState<{ revisionId: string; bytes: Uint8Array }>();
  const [sourcePage, setSourcePage] = useState(1);
  const [memory, setMemory] = useState<ReadingMemory>(() => readReadingMemory(userId));
  const [palette, setPalette] = useState(false);

  useEffect(() => {
    browsing.collection = collection;
    browsing.family = family;
    browsing.search = search;
  }, [collection, family, search]);

  const show = useCallback(
    (next: Catalogue, syncedAt?: number) => {
      rememberCatalogue(userId, next, syncedAt);
      setCatalogue(next);
    },
    [userId],
  );

  // Page shown: the cached catalogue, then a synchronisation unless it is recent and holds the entry.
  useEffect(() => {
    let live = true;
    void (async () => {
      let listed: Catalogue;
      try {
        listed = await procedureClient.catalogue();
      } catch (failure) {
        if (live) setMessage(errorText(failure));
        return;
      }
      if (!live) return;
      show(listed);
      if (!syncNeeded(listed, entry?.revisionId, lastSync(userId), Date.now())) return;
      setBusy(true);
      try {
        const synced = await procedureClient.sync();
        if (!live) return;
        show(synced, Date.now());
        setVerified(true);
      } catch (failure) {
        if (live && entry && !listed.items.some((item) => item.id === entry.revisionId)) setMessage(errorText(failure));
      } finally {
        if (live) setBusy(false);
      }
    })();
    return () => {
      live = false;
    };
    // The page is shown afresh (a new key) for another user or entry.
  }, []);

  const refresh = async () => {
    setBusy(true);
    setMessage('');
    setVerified(false);
    try {
      const synced = await procedureClient.sync();
      show(synced, Date.now());
      if (synced.warning) setMessage(synced.warning);
      setVerified(true);
    } catch (failure) {
      setMessage(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const updateItem = (id: string, pinned: boolean) =>
    setCatalogue((current) => {
      const next = { ...current, items: current.items.map((item) => (item.id === id ? { ...item, available: true, pinned } : item)) };
      rememberCatalogue(userId, next);
      return next;
    });

  const selectedItem = catalogue.items.find((item) => item.id === selected);
  const selectedSha = selectedItem?.sha256;

  // Download progress, kept for the revision being opened.
  useEffect(() => {
    let stop: (() => void) | undefined;
    let live = true;
    procedureClient.onProgress((payload) => setProgress(payload)).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => undefined,
    );
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  // Opening the selected revision, as soon as it is in the catalogue and again when its digest changes.
  useEffect(() => {
    if (!selected || !selectedSha) return;
    let live = true;
    setOpened(undefined);
    setProgress(undefined);
    setDownloading(true);
    setMessage('');
    procedureClient
      .open(selected)
      .then(
        (answer) => {
          if (!live) return;
          setOpened(answer);
          updateItem(answer.id, answer.pinned);
          setMemory(rememberReading(userId, answer.document));
        },
        (failure: unknown) => {
          if (live) setMessage(errorText(failure));
        },
      )
      .finally(() => {
        if (live) setDownloading(false);
      });
    return () => {
      live = false;
    };
  }, [selected, selectedSha]);

  const open = (revisionId: string) => {
    if (revisionId === selected) return;
    setSelected(revisionId);
    setDocumentSearch('');
    setSource(undefined);
  };

  const back = () => {
    setSelected(undefined);
    setOpened(undefined);
    setDocumentSearch('');
    setSource(undefined);
    setSourcePage(1);
  };

  const pin = async () => {
    if (!opened) return;
    setBusy(true);
    try {
      const answer = await procedureClient.pin(opened.id, !opened.pinned);
      setOpened(answer);
      updateItem(answer.id, answer.pinned);
    } catch (failure) {
      setMessage(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const entryDocument = opened && opened.id === selected ? opened : undefined;
  const declaresSource = Boolean(entryDocument?.document.source) && !entryDocument?.sourceDeleted;
  const sourceNeeded = entryDocument ? needsSource(entryDocument.document) && !entryDocument.sourceDeleted : false;

  // The source PDF comes by itself for a holder of the references right when figures need it.
  useEffect(() => {
    if (!entryDocument || !references || !declaresSource || !sourceNeeded) return;
    let live = true;
    procedureClient.source(entryDocument.id).then(
      (bytes) => live && setSource({ revisionId: entryDocument.id, bytes }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [entryDocument, references, declaresSource, sourceNeeded]);

  const showSource = async (page: number) => {
    if (!entryDocument) return;
    try {
      const bytes = await procedureClient.source(entryDocument.id);
      setSource({ revisionId: entryDocument.id, bytes });
      setSourcePage(page);
    } catch (failure) {
      setMessage(errorText(failure));
    }
  };

  const loadedSource = source && entryDocument && source.revisionId === entryDocument.id ? source.bytes : undefined;
  const pdf = useSourcePdf(loadedSource);

  // Ctrl/Cmd K toggles the palette, before the shell's quick navigation sees the key; Ctrl/Cmd P never starts the browser's print.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      const key = event.key.toLowerCase();
      if (key === 'p') event.preventDefault();
      if (key === 'k' && catalogue.items.length > 0) {
        event.preventDefault();
        event.stopPropagation();
        setPalette((shown) => !shown);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [catalogue.items.length]);

  const items = catalogue.items;
  const hero = (
    <header className="procedures-hero">
      <div className="page-title">
        <span className="eyebrow">Bibliothèque technique</span>
        <h1 {...screenHeading}>Modes opératoires</h1>
        <p>Procédures contrôlées, versions et sources documentaires.</p>
      </div>
      <div className="procedures-hero-meta">
        {items.length > 0 ? (
          <span className="procedures-published">
            <strong>{publishedCount(items)}</strong> Publiés
          </span>
        ) : null}
        <button type="button" className="button button-secondary" disabled={busy} onClick={() => void refresh()}>
          <RefreshIcon size={16} />
          {busy ? 'Vérification…' : 'Actualiser les versions'}
        </button>
      </div>
    </header>
  );
  const trust = (
    <div className="procedures-trust" role="status">
      <ShieldIcon size={16} />
      <span>{catalogue.checkedAt ? `Catalogue signé · dernière vérification serveur : ${frenchDateTime(catalogue.checkedAt)}` : 'Aucun catalogue signé disponible sur ce poste.'}</span>
      <span className="procedures-trust-state">{verified ? 'Catalogue vérifié lors de cette actualisation.' : 'Validité actuelle inconnue : copie locale uniquement.'}</span>
    </div>
  );
  const messageLine = message ? (
    <p className="procedures-message" role="alert">
      {message}
    </p>
  ) : null;
  const paletteView = palette && items.length > 0 ? <QuickOpen items={items} onOpen={(id) => (setPalette(false), open(id))} onClose={() => setPalette(false)} /> : null;

  if (entryDocument && selectedItem) {
    const procedure = entryDocument.document;
    return (
      <div className="page procedures-page is-reading">
        <ReadingBanner
          entry={entryDocument}
          busy={busy}
          onBack={back}
          onPin={() => void pin()}
        />
        {messageLine}
        {sourceNeeded && !references ? (
          <p className="procedures-note">PDF source réservé : les figures qui dépendent de ce PDF nécessitent l’accès aux référentiels.</p>
        ) : null}
        <div className="procedure-search">
          <SearchIcon size={16} />
          <input
            type="search"
            aria-label="Rechercher dans ce mode opératoire"
            placeholder="Rechercher dans ce mode opératoire…"
            value={documentSearch}
            onChange={(event) => setDocumentSearch(event.target.value)}
          />
        </div>
        <div className="procedure-layout">
          <Outline document={procedure} />
          <div className="procedure-main">
            <ProcedureReader
              key={entryDocument.id}
              document={procedure}
              revisionId={entryDocument.id}
              search={documentSearch}
              status={entryDocument.state}
              pdf={pdf}
              onSource={references && declaresSource ? (page) => void showSource(page) : undefined}
              showBlock={entry?.revisionId === entryDocument.id ? entry.blockId : undefined}
            />
            {loadedSource && declaresSource ? <SourcePdfViewer pdf={pdf} page={sourcePage} onPage={setSourcePage} pageCount={procedure.source?.pages} /> : null}
          </div>
        </div>
        {paletteView}
      </div>
    );
  }

  if (items.length === 0 && !busy) {
    return (
      <div className="page procedures-page">
        {hero}
        {trust}
        {messageLine}
        <section className="procedures-empty">
          <h2>Aucun mode opératoire dans le catalogue</h2>
          <p>Les versions approuvées sont préparées dans l’administration web puis distribuées sous signature. Actualisez pour récupérer le catalogue autorisé.</p>
          <ol className="procedures-steps">
            <li>
              <strong>Rédigé</strong> <span>dans l’administration web</span>
            </li>
            <li>
              <strong>Approuvé et signé</strong> <span>par un validateur habilité</span>
            </li>
            <li>
              <strong>Distribué</strong> <span>sur ce poste, consultable hors ligne</span>
            </li>
          </ol>
          <button type="button" className="button" onClick={() => void refresh()}>
            Actualiser les versions
          </button>
        </section>
      </div>
    );
  }

  return (
    <div className="page procedures-page">
      {hero}
      {trust}
      {messageLine}
      {items.length > 0 ? (
        <Browser
          items={items}
          collection={collection}
          family={family}
          search={search}
          memory={memory}
          selected={selected}
          downloading={downloading}
          progress={progress}
          onCollection={(id) => {
            setCollection(id);
            setFamily(undefined);
          }}
          onFamily={setFamily}
          onSearch={setSearch}
          onOpen={open}
        />
      ) : null}
      {paletteView}
    </div>
  );
}

function ReadingBanner({ entry, busy, onBack, onPin }: { entry: OpenedEntry; busy: boolean; onBack: () => void; onPin: () => void }) {
  const banner = useRef<HTMLDivElement>(null);
  // Its height, published so that the layout keeps it in view.
  useLayoutEffect(() => {
    const element = banner.current;
    if (!element) return;
    const publish = () => element.closest('.procedures-page')?.setAttribute('style', `--procedure-banner-height: ${element.offsetHeight}px`);
    publish();
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(publish);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);
  const procedure = entry.document;
  const effective = frenchDay(procedure.effectiveAt);
  return (
    <div className="procedure-banner" ref={banner}>
      <button type="button" className="button button-ghost is-small" onClick={onBack}>
        <ArrowLeftIcon size={16} /> Catalogue
      </button>
      <strong className="procedure-banner-reference">{procedure.reference}</strong>
      <span>Version {procedure.version}</span>
      <span className="procedure-state">{stateLabel(entry.state)}</span>
      <span>Date d’effet : {effective ?? 'Non renseignée'}</span>
      <button type="button" className="button button-secondary is-small" disabled={busy} onClick={onPin}>
        {entry.pinned ? 'Retirer l’épingle hors ligne' : 'Garder hors ligne'}
      </button>
      <span className="procedure-banner-hint">{entry.pinned ? 'Conservé hors ligne' : 'Disponible hors ligne pendant 3 jours après la dernière ouverture'}</span>
      {entry.state === 'withdrawn' ? <span className="procedure-banner-withdrawn">Cette version est retirée.</span> : null}
    </div>
  );
}

function Outline({ document: procedure }: { document: OpenedEntry['document'] }) {
  const entries = useMemo(() => outline(procedure), [procedure]);
  return (
    <nav className="procedure-outline" aria-label="Sommaire">
      <h2>Sommaire</h2>
      <ol>
        {entries.map((entry) => (
          <li key={entry.target}>
            <a
              href={`#${entry.target}`}
              onClick={(event) => {
                event.preventDefault();
                document.getElementById(entry.target)?.scrollIntoView({ block: 'start', behavior: 'smooth' });
              }}
            >
              {entry.title}
            </a>
          </li>
        ))}
      </ol>
    </nav>
  );
}

type BrowserProps = {
  items: CatalogueItem[];
  collection: CollectionId;
  family?: string;
  search: string;
  memory: ReadingMemory;
  selected?: string;
  downloading: boolean;
  progress?: DownloadProgress;
  onCollection: (id: CollectionId) => void;
  onFamily: (family: string | undefined) => void;
  onSearch: (text: string) => void;
  onOpen: (id: string) => void;
};

function Browser({ items, collection, family, search, memory, selected, downloading, progress, onCollection, onFamily, onSearch, onOpen }: BrowserProps) {
  const view = browserView(items, collection, family, search);
  const line = resultLine(view, collection);
  const own = view.tiles.find((tile) => tile.collection.id === collection)!;
  return (
    <section className="procedures-browser">
      <div className="procedure-search">
        <SearchIcon size={16} />
        <input type="search" aria-label="Rechercher un mode opératoire" placeholder="Rechercher un mode opératoire…" value={search} onChange={(event) => onSearch(event.target.value)} />
      </div>
      <div className="procedures-tiles">
        {view.tiles.map((tile) => (
          <button
            key={tile.collection.id}
            type="button"
            className={['procedures-tile', tile.collection.id === collection ? 'is-current' : '', view.searching && tile.matches === 0 ? 'is-empty' : ''].join(' ')}
            aria-pressed={tile.collection.id === collection}
            onClick={() => onCollection(tile.collection.id)}
          >
            <BookIcon size={20} />
            <span className="procedures-tile-title">{tile.collection.title}</span>
            <span className="procedures-tile-hint">{tile.collection.hint}</span>
            <span className="procedures-tile-count">{view.searching ? `${tile.matches} / ${tile.count}` : tile.count}</span>
          </button>
        ))}
      </div>
      {view.families.length > 1 ? (
        <div className="procedures-families" role="group" aria-label="Familles">
          <button type="button" className={view.family === undefined ? 'is-current' : ''} onClick={() => onFamily(undefined)}>
            Tout <span>{view.searching ? own.matches : own.count}</span>
          </button>
          {view.families.map((entry) => (
            <button
              key={entry.family}
              type="button"
              className={view.family === entry.family ? 'is-current' : ''}
              onClick={() => onFamily(view.family === entry.family ? undefined : entry.family)}
            >
              <FamilyIcon family={entry.family} /> {entry.family} <span>{entry.count}</span>
            </button>
          ))}
        </div>
      ) : null}
      {line ? (
        <p className="procedures-result" role="status">
          {line}
        </p>
      ) : null}
      {view.groups.map((group) => (
        <section key={group.family} className="procedures-group">
          <h2>
            {group.family} <span>{group.items.length}</span>
          </h2>
          <ul className="procedures-rows">
            {group.items.map((item) => (
              <li key={item.id}>
                <ProcedureRow
                  item={item}
                  current={item.id === selected}
                  updated={updatedSinceRead(memory, item.document)}
                  gauge={item.id === selected && downloading ? (progress?.revisionId === item.id ? progress : null) : undefined}
                  onOpen={() => onOpen(item.id)}
                />
              </li>
            ))}
          </ul>
        </section>
      ))}
    </section>
  );
}

const FAMILY_ICONS = new Set(['Appareils de voie', 'Câbles', 'Centres et postes', 'Circuits de voie', 'Contrôle de vitesse', 'Détection', 'Énergie', 'Passages à niveau', 'Signaux']);

function FamilyIcon({ family }: { family: string }) {
  return <span className="procedures-family-icon" data-family={FAMILY_ICONS.has(family) ? family : 'autre'} aria-hidden="true" />;
}

/** `gauge`: undefined when not downloading, null before the first progress of this revision. */
function ProcedureRow({ item, current, updated, gauge, onOpen }: { item: CatalogueItem; current: boolean; updated: boolean; gauge?: DownloadProgress | null; onOpen: () => void }) {
  const percent = gauge && gauge.total > 0 ? Math.round((gauge.done / gauge.total) * 100) : undefined;
  return (
    <button type="button" className={current ? 'procedure-row is-current' : 'procedure-row'} aria-current={current ? 'true' : undefined} onClick={onOpen}>
      <span className="procedure-row-reference">{item.document.reference}</span>
      <span className="procedure-row-title">{displayTitle(item.document)}</span>
      <span className="procedure-row-badges">
        {gauge !== undefined ? (
          <span className="procedure-gauge" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
            <span className={percent === undefined ? 'procedure-gauge-bar is-indeterminate' : 'procedure-gauge-bar'} style={percent === undefined ? undefined : { width: `${percent}%` }} />
            <span className="procedure-gauge-label">{percent === undefined ? 'Téléchargement…' : `Téléchargement · ${percent} %`}</span>
          </span>
        ) : item.pinned ? (
          <span className="procedure-badge is-pinned">
            <WifiOffIcon size={14} /> Épinglé hors ligne
          </span>
        ) : item.available ? (
          <span className="procedure-badge">
            <WifiOffIcon size={14} /> Disponible hors ligne
          </span>
        ) : null}
        {updated ? <span className="procedure-badge is-updated">Mis à jour</span> : null}
        <span className="procedure-badge is-state">{stateLabel(item.state)}</span>
        <span className="procedure-row-version">v{item.document.version}</span>
      </span>
    </button>
  );
}

function QuickOpen({ items, onOpen, onClose }: { items: CatalogueItem[]; onOpen: (id: string) => void; onClose: () => void }) {
  const [text, setText] = useState('');
  const [index, setIndex] = useState(0);
  const candidates = paletteCandidates(items, text);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const chosen = Math.min(index, Math.max(0, candidates.length - 1));
  return (
    <div className="procedures-palette-backdrop" onMouseDown={onClose}>
      <div className="procedures-palette" role="dialog" aria-label="Ouvrir un mode opératoire" onMouseDown={(event) => event.stopPropagation()}>
        <div className="procedures-palette-field">
          <SearchIcon size={16} />
          <input
            ref={input}
            value={text}
            placeholder="Aller à… INS-313, crocodiles, KVB"
            aria-label="Aller à un mode opératoire"
            onChange={(event) => {
              setText(event.target.value);
              setIndex(0);
            }}
            onKeyDown={(event) => {
              if (event.key === 'Escape') {
                event.preventDefault();
                onClose();
              } else if (event.key === 'ArrowDown') {
                event.preventDefault();
                setIndex(Math.min(chosen + 1, candidates.length - 1));
              } else if (event.key === 'ArrowUp') {
                event.preventDefault();
                setIndex(Math.max(chosen - 1, 0));
              } else if (event.key === 'Enter' && candidates[chosen]) {
                event.preventDefault();
                onOpen(candidates[chosen].id);
              }
            }}
          />
          <kbd>Échap</kbd>
        </div>
        {candidates.length === 0 ? (
          <p className="procedures-palette-empty">Aucun mode opératoire pour « {text} ».</p>
        ) : (
          <ul role="listbox" aria-label="Modes opératoires">
            {candidates.map((item, position) => (
              <li
                key={item.id}
                role="option"
                aria-selected={position === chosen}
                className={position === chosen ? 'is-selected' : undefined}
                onMouseEnter={() => setIndex(position)}
                onClick={() => onOpen(item.id)}
              >
                <strong>{item.document.reference}</strong>
                <span>{displayTitle(item.document)}</span>
                {item.pinned || item.available ? <span className="procedure-badge">{item.pinned ? 'Épinglé hors ligne' : 'Disponible hors ligne'}</span> : null}
                <span className="procedures-palette-collection">{collectionTitle(collectionOf(item.document))}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}

