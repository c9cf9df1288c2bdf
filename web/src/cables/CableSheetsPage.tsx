// The page "Fiches de vie câbles" of a project: its sheets grouped by base,
// poste and centre with their status, search, filter and folding; and one
// open sheet in the editor, reviewed natively after each pause, saved,
// cancelled or deleted, with the leave guard.

import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { CABLES_CHANGED, cableClient, type CableItem, type CableReview, type FicheVieCable } from '../api/cables';
import { BUSINESS_SYNCED, projectsClient, type Project } from '../api/projects';
import type { CableSettings } from '../api/cables';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { AlertTriangleIcon, ArrowLeftIcon, CheckIcon, ChevronDownIcon, ChevronRightIcon, PlusIcon, SearchIcon } from '../components/icons';
import type { Centre } from '../lib/centres';
import { isOpen } from '../pages/projects/projectRules';
import { CableDiagram } from './CableDiagram';
import { CableHistoryPanel } from './CableHistoryPanel';
import { CablePdfDialog } from './CablePdfDialog';
import { CablePreview, type CablePreviewDocument } from './CablePreview';
import { buildCablePdf, cablePdfFailureText, cablePdfLogo, cablePdfPageNames, cablePdfSignatures } from './cablePdf';
import { CableSettingsDialog } from './CableSettingsDialog';
import { CableTypesDialog } from './CableTypesDialog';
import { CableSheetEditor } from './CableSheetEditor';
import {
  BADGE_ORDER,
  cableStateText,
  centreKey,
  emptyResultText,
  FILTERS,
  groupSheets,
  isVisible,
  postesByBase,
  posteKey,
  readFolds,
  sectionKeys,
  sheetStatus,
  STATUS_TEXTS,
  statusCounts,
  writeFolds,
  type CableFolds,
  type PostesByBase,
  type Poste,
  type SheetStatus,
  type StatusFilter,
} from './cableList';
import { cableStateLabels, defaultCableSettings, labelOf, newCableSheet, withProjectStation } from './cableModel';
import { PageAlert, SuccessNotice } from './notices';
import { useDialogFrame } from './dialogFrame';
import { useEditorGuard } from '../components/leaveGuard';
import { useCableListing } from './useCableListing';
import { useScreenHeading } from '../components/screenFocus';

type Props = {
  project: Pick<Project, 'id' | 'number' | 'name' | 'status' | 'details' | 'companyId'>;
  onBack: () => void;
  onOpenInputData: () => void;
};

type Base = { id: string | null; revision: number; text: string };

const HIGHLIGHT_MS = 1600;
const REVIEW_PAUSE_MS = 250;

/** The nearest enclosing element that scrolls vertically and overflows, else the document. */
function scrollerOf(element: HTMLElement | null): Element {
  for (let node = element?.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if ((overflowY === 'auto' || overflowY === 'scroll') && node.scrollHeight > node.clientHeight) return node;
  }
  return document.scrollingElement ?? document.documentElement;
}

const countText = (count: number, one: string, several: string) => `${count} ${count > 1 ? several : one}`;

function StatusBadges({ items }: { items: readonly CableItem[] }) {
  const counts = statusCounts(items);
  return (
    <>
      {BADGE_ORDER.filter((status) => counts[status] > 0).map((status) => (
        <span key={status} className={`badge fvc-badge is-${status}`}>
          {counts[status]} {counts[status] > 1 ? STATUS_TEXTS[status].badges : STATUS_TEXTS[status].badge}
        </span>
      ))}
    </>
  );
}

function StatusMark({ status }: { status: SheetStatus }) {
  const label = STATUS_TEXTS[status].one;
  return (
    <span className={`fvc-mark is-${status}`} role="img" aria-label={label} title={label}>
      {status === 'ok' ? <CheckIcon size={16} /> : <AlertTriangleIcon size={16} />}
    </span>
  );
}

/** The button of one row; its row only shows or hides it while the search is typed. */
const SheetRow = memo(function SheetRow({ item, onOpen }: { item: CableItem; onOpen: (item: CableItem) => void }) {
  const status = sheetStatus(item);
  const { cable } = item;
  const from = cable.origin.centre.trim();
  const to = cable.destination.centre.trim();
  return (
    <button type="button" className="fvc-row" onClick={() => onOpen(item)}>
        <StatusMark status={status} />
        <span className="fvc-row-name">
          <strong>{cable.name}</strong>
          <span className="muted">{cable.cableType?.name ?? 'Type à choisir'}</span>
        </span>
        <span className="fvc-row-route">{from || to ? `${from || '?'} → ${to || '?'}` : '—'}</span>
        <span className="muted">{cableStateText(cable.state)}</span>
      <span className={`fvc-row-status is-${status}`}>{STATUS_TEXTS[status].one}</span>
    </button>
  );
});

function DeleteDialog({ name, saving, onKeep, onDelete }: { name: string; saving: boolean; onKeep: () => void; onDelete: () => void }) {
  const keepRef = useRef<HTMLButtonElement>(null);
  const dialog = useDialogFrame(onKeep, keepRef);
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="alertdialog" aria-modal="true" aria-labelledby="fvc-delete-title" aria-describedby="fvc-delete-text">
        <div>
          <h2 id="fvc-delete-title">Supprimer le câble « {name} » ?</h2>
          <p className="muted">Fiche de vie, tronçons, BJ et vérifications.</p>
        </div>
        <p id="fvc-delete-text">La fiche de vie d’un câble se conserve pendant toute la vie de l’installation. Ne supprimez qu’un câble saisi par erreur.</p>
        <div className="form-actions is-end fvc-dialog-actions">
          <Button ref={keepRef} type="button" variant="outline" onClick={onKeep}>
            Conserver
          </Button>
          <Button type="button" className="button-danger" disabled={saving} onClick={onDelete}>
            Supprimer
          </Button>
        </div>
      </div>
    </div>
  );
}

export function CableSheetsPage({ project, onBack, onOpenInputData }: Props) {
  const screenHeading = useScreenHeading();
  const { listing, setListing, reload, error: loadError, clearError } = useCableListing(project.id);
  const [pageError, setPageError] = useState('');
  const [notice, setNotice] = useState({ text: '', at: 0 });
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<StatusFilter>('all');
  const [folds, setFolds] = useState<CableFolds>(() => readFolds(project.id));
  const [postes, setPostes] = useState<PostesByBase>();
  const [base, setBase] = useState<Base | null>(null);
  const [draft, setDraft] = useState<FicheVieCable | null>(null);
  const [review, setReview] = useState<CableReview | null>(null);
  const [saving, setSaving] = useState(false);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [deleteAsked, setDeleteAsked] = useState(false);
  const [settingsDraftShown, setSettingsDraft] = useState<CableSettings | null>(null);
  const [settingsSaving, setSettingsSaving] = useState(false);
  const [typesOpen, setTypesOpen] = useState(false);
  const [preview, setPreview] = useState<CablePreviewDocument | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const scrollMemory = useRef(0);
  const reviewRound = useRef(0);

  const shownError = pageError || loadError;
  const say = (text: string) => setNotice({ text, at: Date.now() });
  const changeable = isOpen(project.status);
  const canEdit = Boolean(listing?.canEdit) && changeable;
  const canManage = Boolean(listing?.canManage) && changeable;
  const settings = listing?.settings ?? defaultCableSettings();

  useEffect(() => {
    let current = true;
    const load = () =>
      projectsClient.records(project.id).then(
        (records) => current && setPostes(postesByBase(records)),
        () => current && setPostes((known) => known ?? postesByBase([])),
      );
    void load();
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => {
      current = false;
      window.removeEventListener(BUSINESS_SYNCED, load);
    };
  }, [project.id]);

  const draftText = draft ? JSON.stringify(draft) : '';
  const dirty = Boolean(draft && base && draftText !== base.text);
  const complete = Boolean(draft) && (!review || review.missing.length === 0) && !review?.issue;
  const nameBlank = !draft?.name.trim();
  const blocker = review?.issue ? review.issue : nameBlank ? 'identification du câble à renseigner' : undefined;

  // Live review: a pause of 250 ms after the last change; a later change drops an earlier answer.
  useEffect(() => {
    if (!draft) return;
    const round = ++reviewRound.current;
    const timer = window.setTimeout(() => {
      cableClient.review(draft).then(
        (answer) => {
          if (round === reviewRound.current) setReview({ missing: answer.missing, warnings: answer.warnings, issue: answer.issue });
        },
        () => undefined,
      );
    }, REVIEW_PAUSE_MS);
    return () => window.clearTimeout(timer);
    // The text stands for the draft: equal texts need no new review.
  }, [draftText]);

  // Refs and state setters only: stable, so that the list's rows are drawn once.
  const rememberScroll = useCallback(() => {
    scrollMemory.current = scrollerOf(rootRef.current).scrollTop;
  }, []);
  const toTop = useCallback(() => {
    setNotice({ text: '', at: Date.now() });
    requestAnimationFrame(() => {
      scrollerOf(rootRef.current).scrollTop = 0;
    });
  }, []);

  const openItem = useCallback(
    (item: CableItem) => {
      rememberScroll();
      setBase({ id: item.id, revision: item.revision, text: JSON.stringify(item.cable) });
      setDraft(item.cable);
      setReview({ missing: item.missing, warnings: item.warnings, issue: null });
      toTop();
    },
    [rememberScroll, toTop],
  );
  const startSheet = (poste: Poste, centre?: Centre) => {
    rememberScroll();
    const sheet = newCableSheet(settings, poste, centre);
    setBase({ id: null, revision: 0, text: JSON.stringify(sheet) });
    setDraft(sheet);
    setReview(null);
    toTop();
  };
  const closeSheet = useCallback(() => {
    setBase(null);
    setDraft(null);
    setReview(null);
    const remembered = scrollMemory.current;
    requestAnimationFrame(() => {
      scrollerOf(rootRef.current).scrollTop = remembered;
    });
  }, []);
  const leaveSheet = useEditorGuard({
    unsaved: dirty,
    message: `Le câble « ${draft?.name.trim() || 'Nouveau câble'} » a des modifications non enregistrées. Si vous quittez maintenant, elles seront perdues.`,
    save: canEdit ? () => save() : undefined,
    blocker,
  });
  const guard = (action: () => void) => leaveSheet(action);

  const save = async (): Promise<boolean> => {
    if (!draft || !base) return false;
    setSaving(true);
    setPageError('');
    try {
      const saved = await cableClient.save(project.id, base.id, base.revision, draft);
      setBase({ id: saved.id, revision: saved.revision, text: JSON.stringify(saved.cable) });
      setDraft(saved.cable);
      const name = saved.cable.name;
      say(
        saved.missing.length > 0
          ? `Câble « ${name} » enregistré — ${saved.missing.length} élément(s) encore à saisir.`
          : `Câble « ${name} » enregistré : fiche complète.`,
      );
      await reload();
      window.dispatchEvent(new Event(CABLES_CHANGED));
      return true;
    } catch (failure) {
      setPageError(errorText(failure));
      return false;
    } finally {
      setSaving(false);
    }
  };
  const cancel = () => {
    if (!base) return;
    if (base.id === null) closeSheet();
    else setDraft(JSON.parse(base.text) as FicheVieCable);
  };
  const remove = async () => {
    if (!base?.id || !draft) return;
    setSaving(true);
    try {
      await cableClient.remove(project.id, base.id, base.revision);
      setDeleteAsked(false);
      say(`Câble « ${draft.name} » supprimé.`);
      closeSheet();
      await reload();
      window.dispatchEvent(new Event(CABLES_CHANGED));
    } catch (failure) {
      setPageError(errorText(failure));
      setDeleteAsked(false);
    } finally {
      setSaving(false);
    }
  };
  const showPreview = async () => {
    if (!draft) return;
    setPreparing(true);
    try {
      const [logo, signatures] = await Promise.all([cablePdfLogo(project), cablePdfSignatures(project.id)]);
      const bytes = buildCablePdf(draft, withProjectStation(settings, project.details), cablePdfPageNames.map(([kind]) => kind), { logo, signatures });
      setPreview({ key: `fvc:${Date.now()}`, title: draft.name.trim() || 'Nouveau câble', subtitle: `${project.number} · aperçu avant impression`, bytes });
    } catch (failure) {
      setPageError(cablePdfFailureText(failure));
    } finally {
      setPreparing(false);
    }
  };
  const saveSettings = async (next: CableSettings) => {
    setSettingsSaving(true);
    try {
      const saved = await cableClient.saveSettings(project.id, next);
      setListing((known) => (known ? { ...known, settings: saved } : known));
      setSettingsDraft(null);
      say('Réglages câbles du chantier enregistrés : ils s’appliquent aux nouveaux câbles.');
    } catch (failure) {
      setPageError(errorText(failure));
    } finally {
      setSettingsSaving(false);
    }
  };
  const pick = (id: string) => {
    setHighlight(id);
    document.querySelector(`[data-item="${CSS.escape(id)}"]`)?.scrollIntoView({ behavior: 'smooth', block: 'center' });
  };
  useEffect(() => {
    if (!highlight) return;
    const timer = window.setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
    return () => window.clearTimeout(timer);
  }, [highlight]);

  const items = listing?.items ?? [];
  const todoCount = items.filter((item) => item.missing.length > 0).length;
  const header = (
    <>
      <div className="detail-toolbar">
        <Button type="button" variant="ghost" onClick={() => guard(onBack)}>
          <ArrowLeftIcon size={16} /> {project.name}
        </Button>
      </div>
      <header className="page-header">
        <div>
          <h1 {...screenHeading}>Fiches de vie câbles</h1>
          <p className="muted">
            {project.number}
            {settings.lineFrom ? ` · Ligne de ${settings.lineFrom}${settings.lineTo ? ` à ${settings.lineTo}` : ''}` : ''}
            {` · ${items.length} câble${items.length > 1 ? 's' : ''}`}
            {todoCount > 0 ? ` dont ${todoCount} à compléter` : ''}
          </p>
        </div>
        <div className="fvc-tools">
          {items.length > 0 ? (
            <Button type="button" variant="outline" onClick={() => setExportOpen(true)}>
              Fiches PDF
            </Button>
          ) : null}
          <Button type="button" variant="outline" onClick={() => setTypesOpen(true)}>
            Types de câble
          </Button>
          {canManage ? (
            <Button type="button" variant="outline" onClick={() => setSettingsDraft(withProjectStation(settings, project.details))}>
              Réglages du chantier
            </Button>
          ) : null}
        </div>
      </header>
      <PageAlert
        message={shownError}
        onClose={() => {
          setPageError('');
          clearError();
        }}
      />
      <SuccessNotice key={notice.at} message={notice.text} onClose={() => setNotice({ text: '', at: 0 })} />
      {settingsDraftShown ? (
        <CableSettingsDialog
          draft={settingsDraftShown}
          onChange={setSettingsDraft}
          onClose={() => setSettingsDraft(null)}
          saving={settingsSaving}
          onSave={() => void saveSettings(settingsDraftShown)}
        />
      ) : null}
      {exportOpen ? (
        <CablePdfDialog
          project={project}
          settings={settings}
          items={items}
          current={draft && base?.id && !dirty ? draft : null}
          onClose={() => setExportOpen(false)}
          onDone={(text) => {
            setExportOpen(false);
            say(text);
          }}
        />
      ) : null}
      {preview ? <CablePreview preview={preview} onClose={() => setPreview(null)} /> : null}
      {typesOpen ? (
        <CableTypesDialog
          types={listing?.types ?? []}
          editable={Boolean(listing?.canEdit)}
          onTypes={(types) => setListing((known) => (known ? { ...known, types } : known))}
          onClose={() => setTypesOpen(false)}
        />
      ) : null}
    </>
  );

  if (draft && base) {
    const poste = postes?.postes.find((entry) => entry.id === draft.posteId);
    const posteLabel = poste?.name ?? (draft.poste || 'Sans poste');
    const centreLabel = draft.centreId ? (poste?.centres.find((centre) => centre.id === draft.centreId)?.name ?? draft.centre ?? '') : undefined;
    const title = draft.name.trim() || 'Nouveau câble';
    const missing = review?.missing ?? [];
    const warnings = review?.warnings ?? [];
    const issue = review?.issue ?? null;
    return (
      <div ref={rootRef} className="fvc-page stack">
        {header}
        <nav className="fvc-breadcrumbs" aria-label="Fil d’Ariane">
          <Button type="button" variant="ghost" className="is-small" onClick={() => guard(closeSheet)}>
            <ArrowLeftIcon size={16} /> Retour à la liste
          </Button>
          <span className="fvc-trail">
            <button type="button" className="link-button" onClick={() => guard(closeSheet)}>
              Fiches de vie câbles
            </button>
            <ChevronRightIcon size={14} />
            <span>{posteLabel}</span>
            {centreLabel !== undefined ? (
              <>
                <ChevronRightIcon size={14} />
                <span>{centreLabel}</span>
              </>
            ) : null}
            <ChevronRightIcon size={14} />
            <strong>
              {title}
              {dirty ? ' •' : ''}
            </strong>
          </span>
          <Button type="button" variant="outline" className="is-small fvc-preview" disabled={preparing || !listing} onClick={() => void showPreview()}>
            {preparing ? 'Préparation…' : 'Aperçu'}
          </Button>
        </nav>
        <section className="card fvc-summary">
          <div className="fvc-summary-head">
            <h2>{title}</h2>
            {complete ? (
              <span className="badge is-success">
                <CheckIcon size={14} /> Fiche complète
              </span>
            ) : (
              <span className="badge is-warning">
                <AlertTriangleIcon size={14} /> {missing.length} à saisir
              </span>
            )}
            <span className="badge">{labelOf(cableStateLabels, draft.state)}</span>
          </div>
          <CableDiagram sheet={draft} complete={complete} onPick={pick} />
          {missing.length > 0 || warnings.length > 0 || issue ? (
            <div className="fvc-review">
              {issue ? <p className="fvc-issue">{issue.charAt(0).toUpperCase() + issue.slice(1)}.</p> : null}
              {missing.length > 0 ? (
                <p>
                  <strong>Reste à saisir :</strong> {missing.join(', ')}.
                </p>
              ) : null}
              {warnings.map((warning) => (
                <p key={warning} className="fvc-warning">
                  <AlertTriangleIcon size={14} /> {warning}
                </p>
              ))}
            </div>
          ) : null}
        </section>
        <CableSheetEditor
          sheet={draft}
          onChange={setDraft}
          types={listing?.types ?? []}
          settings={settings}
          readOnly={!canEdit}
          marked={highlight}
          centres={poste?.centres ?? []}
        />
        {base.id ? <CableHistoryPanel key={`${base.id}:${base.revision}`} projectId={project.id} sheetId={base.id} /> : null}
        {canEdit ? (
          <div className="fvc-save-bar">
            {canManage && base.id ? (
              <Button type="button" variant="ghost" className="fvc-delete" onClick={() => setDeleteAsked(true)}>
                Supprimer
              </Button>
            ) : null}
            <span className="muted fvc-save-state">{dirty ? 'Modifications non enregistrées' : base.id ? 'Enregistré' : ''}</span>
            {dirty || !base.id ? (
              <Button type="button" variant="outline" onClick={cancel}>
                Annuler
              </Button>
            ) : null}
            <Button type="button" disabled={saving || nameBlank || Boolean(issue) || (Boolean(base.id) && !dirty)} onClick={() => void save()}>
              {saving ? 'Enregistrement…' : 'Enregistrer'}
            </Button>
          </div>
        ) : null}
        {deleteAsked ? <DeleteDialog name={draft.name} saving={saving} onKeep={() => setDeleteAsked(false)} onDelete={() => void remove()} /> : null}
      </div>
    );
  }

  return (
    <div ref={rootRef} className="fvc-page stack">
      {header}
      <SheetList
        items={items}
        postes={postes}
        search={search}
        onSearch={setSearch}
        filter={filter}
        onFilter={setFilter}
        folds={folds}
        onFolds={(next) => {
          setFolds(next);
          writeFolds(project.id, next);
        }}
        canEdit={canEdit}
        onOpen={openItem}
        onStart={startSheet}
        onOpenInputData={onOpenInputData}
      />
    </div>
  );
}

type ListProps = {
  items: readonly CableItem[];
  postes: PostesByBase | undefined;
  search: string;
  onSearch: (search: string) => void;
  filter: StatusFilter;
  onFilter: (filter: StatusFilter) => void;
  folds: CableFolds;
  onFolds: (folds: CableFolds) => void;
  canEdit: boolean;
  onOpen: (item: CableItem) => void;
  onStart: (poste: Poste, centre?: Centre) => void;
  onOpenInputData: () => void;
};

function FoldButton({ open, disabled, label, onToggle }: { open: boolean; disabled: boolean; label: string; onToggle: () => void }) {
  return (
    <button type="button" className="fvc-fold" aria-expanded={open} disabled={disabled} onClick={onToggle}>
      {open ? <ChevronDownIcon size={16} /> : <ChevronRightIcon size={16} />}
      <strong>{label}</strong>
    </button>
  );
}

export function SheetList({ items, postes, search, onSearch, filter, onFilter, folds, onFolds, canEdit, onOpen, onStart, onOpenInputData }: ListProps) {
  const groups = useMemo(() => (postes ? groupSheets(items, postes) : []), [items, postes]);
  const counts = useMemo(() => statusCounts(items), [items]);
  const visible = useMemo(() => new Set(items.filter((item) => isVisible(item, search, filter))), [items, search, filter]);
  const filtering = search.trim() !== '' || filter !== 'all';
  const keys = useMemo(() => sectionKeys(groups), [groups]);

  if (!postes) return <p className="muted fvc-note">Chargement des postes du chantier…</p>;
  if (postes.postes.length === 0)
    return (
      <div className="card fvc-note">
        <p>
          {postes.baseCount === 0
            ? 'Aucune base sur ce chantier : créez d’abord une base, puis ses postes, dans Données d’entrée.'
            : 'Aucun poste sur ce chantier : créez d’abord un poste dans Données d’entrée.'}
        </p>
        <Button type="button" variant="outline" onClick={onOpenInputData}>
          Ouvrir les Données d’entrée
        </Button>
      </div>
    );

  const isOpenSection = (key: string) => filtering || folds[key] === true;
  const toggle = (key: string) => onFolds({ ...folds, [key]: !isOpenSection(key) });
  const allOpen = keys.every((key) => folds[key] === true);
  // While filtering, what does not match is hidden rather than removed: a
  // keystroke then changes attributes, not the rows.
  const shown = (list: readonly CableItem[]) => !filtering || list.some((item) => visible.has(item));
  const rows = (list: readonly CableItem[]) => (
    <ul className="fvc-rows" hidden={!shown(list)}>
      {list.map((item) => (
        <li key={item.id} hidden={filtering && !visible.has(item)}>
          <SheetRow item={item} onOpen={onOpen} />
        </li>
      ))}
    </ul>
  );

  return (
    <>
      <div className="fvc-list-tools">
        <span className="input-with-icon fvc-search">
          <SearchIcon size={16} />
          <input type="search" placeholder="Rechercher un câble, un poste, un type…" aria-label="Rechercher un câble" value={search} onChange={(event) => onSearch(event.target.value)} />
        </span>
        {items.length > 0 ? (
          <div className="segmented fvc-filters" role="group" aria-label="Filtrer par état">
            {FILTERS.map((entry) => (
              <button
                key={entry}
                type="button"
                aria-pressed={filter === entry}
                className={filter === entry ? 'is-active' : ''}
                disabled={entry !== 'all' && counts[entry] === 0 && filter !== entry}
                onClick={() => onFilter(entry)}
              >
                {entry === 'all' ? 'Tous' : STATUS_TEXTS[entry].filter} <span className="fvc-count">{counts[entry]}</span>
              </button>
            ))}
          </div>
        ) : null}
        {!filtering && keys.length > 1 ? (
          <Button type="button" variant="ghost" className="is-small" onClick={() => onFolds(Object.fromEntries(keys.map((key) => [key, !allOpen])))}>
            {allOpen ? 'Tout replier' : 'Tout déplier'}
          </Button>
        ) : null}
      </div>
      {filtering && visible.size === 0 ? <p className="muted">{emptyResultText(search, filter)}</p> : null}
      {groups.map((group) => (
        <section key={group.label} className="fvc-group" aria-label={group.label} hidden={!shown(group.blocks.flatMap((block) => block.all))}>
          {groups.length > 1 ? <h2 className="fvc-group-title">{group.label}</h2> : null}
          {group.blocks.map((block) => {
            const key = posteKey(block.poste.id);
            const open = isOpenSection(key);
            return (
              <article key={key} className="card fvc-poste" hidden={!shown(block.all)}>
                <header className="fvc-block-head">
                  <FoldButton open={open} disabled={filtering} label={block.poste.name} onToggle={() => toggle(key)} />
                  <span className="muted">
                    {countText(block.all.length, 'câble', 'câbles')}
                    {block.poste.centres.length > 0 ? ` · ${countText(block.poste.centres.length, 'centre', 'centres')}` : ''}
                  </span>
                  <StatusBadges items={block.all} />
                  {canEdit && block.real ? (
                    <Button type="button" variant="outline" className="is-small fvc-add" aria-label={`Ajouter un câble à ${block.poste.name}`} onClick={() => onStart(block.poste)}>
                      <PlusIcon size={16} /> Câble
                    </Button>
                  ) : null}
                </header>
                {open ? (
                  block.poste.centres.length > 0 ? (
                    <>
                      {block.loose.length > 0 ? rows(block.loose) : null}
                      {block.centres.map(({ centre, items: centreItems }) => {
                        const ckey = centreKey(block.poste.id, centre.id);
                        const centreOpen = isOpenSection(ckey);
                        return (
                          <div key={ckey} className="fvc-centre" hidden={!shown(centreItems)}>
                            <header className="fvc-block-head">
                              <FoldButton open={centreOpen} disabled={filtering} label={centre.name} onToggle={() => toggle(ckey)} />
                              {centre.pk ? <span className="muted">PK {centre.pk}</span> : null}
                              <span className="muted">{countText(centreItems.length, 'câble', 'câbles')}</span>
                              <StatusBadges items={centreItems} />
                              {canEdit ? (
                                <Button type="button" variant="outline" className="is-small fvc-add" aria-label={`Ajouter un câble à ${centre.name}`} onClick={() => onStart(block.poste, centre)}>
                                  <PlusIcon size={16} /> Câble
                                </Button>
                              ) : null}
                            </header>
                            {centreOpen ? centreItems.length > 0 ? rows(centreItems) : <p className="muted fvc-empty">Aucun câble pour ce centre.</p> : null}
                          </div>
                        );
                      })}
                    </>
                  ) : block.loose.length > 0 ? (
                    rows(block.loose)
                  ) : (
                    <p className="muted fvc-empty">Aucun câble pour ce poste.</p>
                  )
                ) : null}
              </article>
            );
          })}
        </section>
      ))}
    </>
  );
}
