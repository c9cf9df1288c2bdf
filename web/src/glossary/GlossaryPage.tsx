// The page "Glossaire": the railway glossary with its search, letter and
// "Plusieurs sens" filters, a paged table, the detail panel of one entry and,
// for editors, the editor that saves or deletes an entry through the
// documentary service.

import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { ChevronLeftIcon, ChevronRightIcon, CopyIcon, PlusIcon, RefreshIcon, SearchIcon, WifiOffIcon } from '../components/icons';
import { useModalFocus } from '../components/modalFocus';
import { useScreenHeading } from '../components/screenFocus';
import { DefinitionEditor } from './DefinitionEditor';
import { filteredEntries, NO_FILTER, type GlossaryFilter } from './glossaryFilter';
import type { Glossary, GlossaryEntry } from './glossaryModel';
import { glossaryFailureText, glossaryStore, useGlossary } from './glossaryStore';
import { hasSeveralMeanings } from './lookup';
import { plainDefinition } from './richText';
import { RichDefinition } from './RichDefinition';
import './glossary.css';

export const PAGE_SIZE = 30;
export const MAX_TERM_LENGTH = 160;
export const COPIED_MS = 1800;
const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('');

type Feedback = { tone: 'success' | 'error'; text: string };
type Draft = { entry: GlossaryEntry; isNew: boolean; deleting: boolean; baseRevision: string };

const entriesWord = (count: number) => (count === 1 ? 'entrée' : 'entrées');

function EntryDetail({ entry, canEdit, busy, onEdit, onDelete }: { entry: GlossaryEntry; canEdit: boolean; busy: boolean; onEdit: () => void; onDelete: () => void }) {
  const [copy, setCopy] = useState<'idle' | 'copied' | 'refused'>('idle');
  useEffect(() => {
    if (copy !== 'copied') return;
    const timer = window.setTimeout(() => setCopy('idle'), COPIED_MS);
    return () => window.clearTimeout(timer);
  }, [copy]);
  const copyDefinition = async () => {
    try {
      await navigator.clipboard.writeText(`${entry.term} — ${plainDefinition(entry.definition)}`);
      setCopy('copied');
    } catch {
      setCopy('refused');
    }
  };
  return (
    <section className="card glossary-detail" aria-labelledby="glossary-detail-term">
      <span className="eyebrow">À la loupe</span>
      <h2 id="glossary-detail-term">{entry.term}</h2>
      <RichDefinition text={entry.definition} />
      <div className="row glossary-detail-actions">
        <Button type="button" variant="outline" className="is-small" onClick={() => void copyDefinition()}>
          <CopyIcon size={16} />
          {copy === 'copied' ? 'Copié' : 'Copier la définition'}
        </Button>
        {canEdit ? (
          <>
            <Button type="button" variant="outline" className="is-small" disabled={busy} onClick={onEdit}>
              Modifier
            </Button>
            <Button type="button" variant="outline" className="is-small is-danger" disabled={busy} onClick={onDelete}>
              Supprimer
            </Button>
          </>
        ) : null}
      </div>
      {copy === 'refused' ? <p className="field-hint">Copie indisponible. Vous pouvez sélectionner le texte.</p> : null}
    </section>
  );
}

type EditorProps = { draft: Draft; busy: boolean; error?: string; onChange: (entry: GlossaryEntry) => void; onCancel: () => void; onSubmit: () => void };

function EntryEditor({ draft, busy, error, onChange, onCancel, onSubmit }: EditorProps) {
  const dialog = useModalFocus({ onEscape: busy ? null : onCancel });
  const titleId = useId();
  const termId = useId();
  const definitionId = useId();
  const { entry, deleting } = draft;
  const ready = entry.term.trim() !== '' && entry.definition.trim() !== '';
  return (
    <div className="modal-overlay">
      <form
        ref={dialog}
        className="modal glossary-editor"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onSubmit={(event) => {
          event.preventDefault();
          if (!busy && (deleting || ready)) onSubmit();
        }}
      >
        {deleting ? (
          <>
            <h2 id={titleId}>Supprimer « {entry.term} » ?</h2>
            <p>Cette entrée sera retirée du glossaire partagé.</p>
          </>
        ) : (
          <>
            <h2 id={titleId}>{draft.isNew ? 'Ajouter un terme' : 'Modifier la définition'}</h2>
            <div className="field">
              <label htmlFor={termId}>Sigle ou terme</label>
              <input
                id={termId}
                required
                maxLength={MAX_TERM_LENGTH}
                value={entry.term}
                disabled={busy}
                onChange={(event) => onChange({ ...entry, term: event.target.value })}
              />
            </div>
            <div className="field">
              <label htmlFor={definitionId}>Définition</label>
              <DefinitionEditor id={definitionId} value={entry.definition} disabled={busy} onChange={(definition) => onChange({ ...entry, definition })} />
            </div>
          </>
        )}
        {error ? (
          <p className="notice is-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="row is-end">
          <Button type="button" variant="outline" disabled={busy} onClick={onCancel}>
            Annuler
          </Button>
          <Button type="submit" className={deleting ? 'is-danger' : undefined} disabled={busy || (!deleting && !ready)}>
            {busy ? 'Enregistrement…' : deleting ? 'Confirmer la suppression' : 'Enregistrer'}
          </Button>
        </div>
      </form>
    </div>
  );
}

function entryFor(glossary: Glossary, id: string | undefined) {
  return id === undefined ? undefined : glossary.entries.find((entry) => entry.id === id);
}

export function GlossaryPage({ initialId, canEdit }: { initialId?: string; canEdit: boolean }) {
  const screenHeading = useScreenHeading();
  const glossary = useGlossary();
  const [filter, setFilter] = useState<GlossaryFilter>(() => ({ ...NO_FILTER, search: entryFor(glossary, initialId)?.term ?? '' }));
  const [pageIndex, setPageIndex] = useState(0);
  const [selectedId, setSelectedId] = useState(() => entryFor(glossary, initialId)?.id);
  const [draft, setDraft] = useState<Draft>();
  const [busy, setBusy] = useState(false);
  const [feedback, setFeedback] = useState<Feedback>();
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const matching = useMemo(() => filteredEntries(glossary, filter), [glossary, filter]);
  const total = glossary.entries.length;
  const pages = Math.max(1, Math.ceil(matching.length / PAGE_SIZE));
  const shownPage = Math.min(pageIndex, pages - 1);
  const rows = matching.slice(shownPage * PAGE_SIZE, (shownPage + 1) * PAGE_SIZE);
  const selected = entryFor(glossary, selectedId);

  const changeFilter = (change: Partial<GlossaryFilter>) => {
    setFilter((current) => ({ ...current, ...change }));
    setPageIndex(0);
  };

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setFeedback(undefined);
    try {
      await work();
    } catch (failure) {
      if (live.current) setFeedback({ tone: 'error', text: glossaryFailureText(failure) });
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const refresh = () =>
    run(async () => {
      await glossaryStore.refresh();
      if (live.current) setFeedback({ tone: 'success', text: 'Glossaire actualisé.' });
    });

  const startDraft = (entry: GlossaryEntry, isNew: boolean, deleting: boolean) =>
    setDraft({ entry: { ...entry }, isNew, deleting, baseRevision: glossary.revision });

  const submit = (current: Draft) =>
    run(async () => {
      const entry = current.deleting ? current.entry : { ...current.entry, term: current.entry.term.trim() };
      await glossaryStore.submit({ action: current.deleting ? 'delete' : 'save', entry, baseRevision: current.baseRevision, isNew: current.isNew });
      if (!live.current) return;
      setDraft(undefined);
      if (current.deleting) {
        setSelectedId(undefined);
        setFeedback({ tone: 'success', text: 'Entrée supprimée du glossaire.' });
      } else {
        setSelectedId(entry.id);
        setFilter({ ...NO_FILTER, search: entry.term });
        setPageIndex(0);
        setFeedback({ tone: 'success', text: 'Définition enregistrée. Le glossaire est à jour.' });
      }
    });

  return (
    <div className="page glossary-page">
      <header className="tools-header glossary-header">
        <div className="page-title">
          <span className="eyebrow">Bibliothèque métier</span>
          <h1 {...screenHeading}>Le langage du ferroviaire.</h1>
          <p>Un sigle, une désignation, un terme. Retrouvez les mots de vos plans et de vos référentiels au même endroit.</p>
        </div>
        <div className="tools-header-meta">
          <span className="tools-pill">
            <WifiOffIcon size={16} />
            <span>Disponible hors connexion</span>
          </span>
          <span className="tools-count">Définitions ferroviaires</span>
          <span className="tools-count">{total} entrées à explorer</span>
        </div>
      </header>

      <div className="card glossary-controls">
        <label className="glossary-search">
          <SearchIcon size={18} />
          <input
            type="search"
            aria-label="Rechercher dans le glossaire"
            placeholder="Un sigle ou un mot… SJC, joint, signal"
            value={filter.search}
            onChange={(event) => changeFilter({ search: event.target.value })}
          />
        </label>
        <div className="row glossary-actions">
          <button type="button" className="glossary-toggle" aria-pressed={filter.several} onClick={() => changeFilter({ several: !filter.several })}>
            Plusieurs sens
          </button>
          <Button type="button" variant="outline" disabled={busy} onClick={() => void refresh()}>
            <RefreshIcon size={16} />
            Actualiser
          </Button>
          {canEdit ? (
            <Button type="button" disabled={busy} onClick={() => startDraft({ id: crypto.randomUUID(), term: '', definition: '' }, true, false)}>
              <PlusIcon size={16} />
              Ajouter un terme
            </Button>
          ) : null}
        </div>
        <div className="glossary-letters" role="group" aria-label="Initiale">
          {[null, ...LETTERS].map((letter) => (
            <button key={letter ?? 'all'} type="button" aria-pressed={filter.letter === letter} onClick={() => changeFilter({ letter })}>
              {letter ?? 'Tous'}
            </button>
          ))}
        </div>
      </div>

      {feedback && !draft ? (
        <p className={`notice ${feedback.tone === 'success' ? 'is-success' : 'is-error'}`} role={feedback.tone === 'success' ? 'status' : 'alert'}>
          {feedback.text}
        </p>
      ) : null}

      <div className="glossary-body">
        <section className="card is-flush glossary-results" aria-label="Abréviations & désignations">
          <div className="glossary-result-bar">
            <strong>Abréviations & désignations</strong>
            <span>
              {matching.length} {entriesWord(matching.length)}
              {matching.length !== total ? ` sur ${total}` : ''}
            </span>
          </div>
          {matching.length === 0 ? (
            <div className="glossary-empty">
              <p>
                <strong>Aucune entrée trouvée</strong>
              </p>
              <p>Essayez un autre mot ou retirez les filtres.</p>
              <Button type="button" variant="outline" onClick={() => changeFilter(NO_FILTER)}>
                Réinitialiser la recherche
              </Button>
            </div>
          ) : (
            <table className="glossary-table">
              <thead>
                <tr>
                  <th scope="col">Abréviation</th>
                  <th scope="col">Désignation</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((entry) => (
                  <tr key={entry.id} aria-selected={entry.id === selectedId}>
                    <th scope="row">
                      <button type="button" className="glossary-term" onClick={() => setSelectedId(entry.id)}>
                        {entry.term}
                      </button>
                    </th>
                    <td>
                      <span className="glossary-plain">{plainDefinition(entry.definition)}</span>
                      {hasSeveralMeanings(glossary, entry) ? <span className="glossary-several">Plusieurs sens</span> : null}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <footer className="glossary-pager">
            <span>
              {matching.length === 0 ? '0' : `${shownPage * PAGE_SIZE + 1}–${shownPage * PAGE_SIZE + rows.length}`} / {matching.length}
            </span>
            <span className="row">
              <button type="button" className="icon-button" aria-label="Page précédente" disabled={shownPage === 0} onClick={() => setPageIndex(shownPage - 1)}>
                <ChevronLeftIcon size={16} />
              </button>
              <span>
                Page {shownPage + 1} sur {pages}
              </span>
              <button type="button" className="icon-button" aria-label="Page suivante" disabled={shownPage >= pages - 1} onClick={() => setPageIndex(shownPage + 1)}>
                <ChevronRightIcon size={16} />
              </button>
            </span>
          </footer>
        </section>
        {selected ? (
          <EntryDetail
            key={selected.id}
            entry={selected}
            canEdit={canEdit}
            busy={busy}
            onEdit={() => startDraft(selected, false, false)}
            onDelete={() => startDraft(selected, false, true)}
          />
        ) : null}
      </div>

      {draft && canEdit ? (
        <EntryEditor
          draft={draft}
          busy={busy}
          error={feedback?.tone === 'error' ? feedback.text : undefined}
          onChange={(entry) => setDraft({ ...draft, entry })}
          onCancel={() => {
            setDraft(undefined);
            setFeedback(undefined);
          }}
          onSubmit={() => void submit(draft)}
        />
      ) : null}
    </div>
  );
}
