// The page on which a notebook is read and filled in: its header bar and
// lifecycle, the banners, the pieces as tabs, "Mon pointage" with the
// signer's trigram, function and signature, and the automatic save of one
// working copy.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { cahierVtClient, collaborationClient, type CahierAnswer, type CollaborationView, type PurgeSummary } from '../api/cahierVt';
import { BUSINESS_CHANGED, BUSINESS_SYNCED, type Company, type Project } from '../api/projects';
import { errorText } from '../api/errorText';
import { AlertTriangleIcon, ArrowLeftIcon, CheckIcon, ChevronDownIcon, InfoIcon, LockIcon, PrinterIcon } from '../components/icons';
import { addFlushAction } from '../lib/flushActions';
import type { InstallationRow } from '../lib/pointing';
import { LogoImage } from '../companies/LogoImage';
import { hasOldVisas, renewVisas, TRIGRAM_TAKEN, trigramTaken } from './identityRules';
import { ClosureDialog, CahierTrashDialog, PreparationDialog } from './LifecycleDialogs';
import { notebookTabs, shownTabs, tabScreens, type EditorRights, type MissionFocus, type PlaceFocus, type ReserveFocus, type TabId } from './editorTabs';
import './fiches/mount';
import './material/mount';
import { useMissionTab } from '../missions/mount';
import './cover/mount';
import './reserves/mount';
import './collaboration/mount';
import { keepingPointings } from './collaboration/collaborationModel';
import { openReserves, type Notebook } from './model';
import { FUNCTION_LIMIT, oldTrigram, TRIGRAM_LIMIT, usePointerIdentity, type PointerUser } from './pointerIdentity';
import { NotebookSaver, type SaveStatus } from './saver';
import { SignatureDialog } from './SignatureDialog';
import { ExportDialog } from './export/ExportDialog';
import { exportNotebook } from './export/exportNotebook';
import { CahierConfirmDialog, CahierError, CahierStateChip, CahierSyncBadge } from './widgets';
import { cahierWords, fullNumber, kindOf, NotebookKindContext, pieceNumber, signatoryFunction, todayIso } from './words';
import { applyAutomaticLifts, automaticLifts } from './reserves/sheetLinks';
import { useFaListing } from '../anomaly/useFaListing';
import { useScreenHeading } from '../components/screenFocus';

export const COLLABORATION_POLL_MS = 4000;

type Dialog = 'trash' | 'purge' | 'prepare' | 'close' | 'back' | 'edition' | 'signature' | 'export' | null;

export type EditorUser = PointerUser & { role: string };

type Props = {
  user: EditorUser;
  actorId: string;
  project: Project;
  companies: Company[];
  people: { id: string; name: string }[];
  answer: CahierAnswer;
  firstTab?: TabId;
  onBack: () => void;
  onChanged: (answer: CahierAnswer) => void;
  onReplaced: (answer: CahierAnswer | null) => void;
};

const EDITABLE_STATES = new Set(['preparation', 'execution']);

export function editorRights(user: { role: string }, project: Pick<Project, 'status'>, answer: CahierAnswer, state: string): EditorRights {
  const permissions = answer.permissions;
  const manager = Boolean(permissions?.manager);
  const writable = user.role !== 'reader' && (project.status === 'preparation' || project.status === 'active');
  const editableState = EDITABLE_STATES.has(state);
  return {
    writable,
    editableState,
    configure: writable && manager && editableState,
    point: writable && editableState && !answer.collaboration,
    lift: writable && state !== 'archived',
    reopen: writable && manager && editableState,
    manage: writable && manager,
    creator: Boolean(permissions?.creator),
    addFiche: writable && editableState,
    export: permissions?.export ?? manager,
    purge: manager && writable && state !== 'closed' && state !== 'archived',
  };
}

/** The working copy with the pointings of the shared pointing's projection. */
export function displayedCopy(working: Notebook, view: CollaborationView | null): Notebook {
  if (!view) return working;
  const projected = view.projected as Notebook;
  return {
    ...working,
    fiches: working.fiches.map((fiche) => {
      const twin = projected.fiches?.find((candidate) => candidate.id === fiche.id);
      if (!twin) return fiche;
      const rows = (fiche.installations ?? []).map((row) => {
        const other = (twin.installations ?? []).find((candidate: InstallationRow) => candidate.id === row.id);
        return other ? { ...row, cells: other.cells, name: other.name, date: other.date, visa: other.visa, lifted: other.lifted } : row;
      });
      return { ...fiche, records: twin.records, installations: rows };
    }),
  };
}

const STATUS_TEXT: Record<SaveStatus, string> = {
  saving: 'Enregistrement…',
  dirty: 'Modifications en cours…',
  error: 'Non enregistré',
  idle: 'Enregistré',
};

/** The outcome of an export under the bar: its failure, or the file it wrote. */
function ExportBanner({ failed = false, text, onClose }: { failed?: boolean; text: string; onClose: () => void }) {
  return (
    <div className="cvt-banner" data-tone={failed ? 'bad' : 'ok'} role={failed ? 'alert' : 'status'}>
      {failed ? <AlertTriangleIcon size={18} /> : <CheckIcon size={18} />}
      <p>{text}</p>
      <button type="button" className="button button-ghost is-small" onClick={onClose}>
        Fermer
      </button>
    </div>
  );
}

export function CahierEditorPage({ user, actorId, project, companies, people, answer, firstTab, onBack, onChanged, onReplaced }: Props) {
  const screenHeading = useScreenHeading();
  const changedRef = useRef(onChanged);
  changedRef.current = onChanged;
  const [saver] = useState(() => new NotebookSaver(answer, cahierVtClient.save, (saved) => changedRef.current(saved)));
  const snapshot = useSyncExternalStore(saver.subscribe, saver.current);
  const { working, status } = snapshot;
  const last = snapshot.answer;
  const words = cahierWords(working);
  const identity = usePointerIdentity(user, actorId, working.header);
  const rights = editorRights(user, project, last, working.state);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [view, setView] = useState<CollaborationView | null>(null);
  const [trigramError, setTrigramError] = useState('');
  const [exportError, setExportError] = useState('');
  const [exportNotice, setExportNotice] = useState('');
  const [typedTrigram, setTypedTrigram] = useState<string | null>(null);
  const [tab, setTab] = useState<TabId>(firstTab ?? ((answer.cahier as Notebook).fiches?.length ? 'fiches' : 'cover'));
  const [reserveFocus, setReserveFocus] = useState<ReserveFocus | null>(null);
  const [missionFocus, setMissionFocus] = useState<MissionFocus | null>(null);
  const [placeFocus, setPlaceFocus] = useState<PlaceFocus | null>(null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => saver.adopt(answer), [saver, answer]);

  useEffect(() => {
    saver.open();
    const remove = addFlushAction(() => saver.flush());
    return () => {
      remove();
      // Leaving by the navigation: what is pending is still saved.
      saver.close();
      saver.flush().catch(() => undefined);
    };
  }, [saver]);

  // The shared pointing's projection, read again every four seconds.
  const shared = Boolean(last.collaboration);
  useEffect(() => {
    if (!shared) return;
    let live = true;
    const read = () =>
      collaborationClient.get(last.id).then(
        (next) => live && setView(next),
        () => undefined,
      );
    void read();
    const timer = window.setInterval(read, COLLABORATION_POLL_MS);
    window.addEventListener(BUSINESS_SYNCED, read);
    window.addEventListener(BUSINESS_CHANGED, read);
    return () => {
      live = false;
      window.clearInterval(timer);
      window.removeEventListener(BUSINESS_SYNCED, read);
      window.removeEventListener(BUSINESS_CHANGED, read);
    };
  }, [shared, last.id]);

  // Closed anomaly sheets lift their open reserves, again only when the set of such sheets changes.
  const { listing: faListing } = useFaListing(project.id);
  const liftedSheets = useRef('');
  const liftsAllowed = rights.writable && rights.editableState;
  useEffect(() => {
    if (!liftsAllowed || !faListing) return;
    const copy = saver.current().working;
    const sheets = automaticLifts(last.id, copy, faListing);
    const key = sheets.map((view) => view.id).join(' ');
    if (key === liftedSheets.current) return;
    liftedSheets.current = key;
    if (sheets.length === 0) return;
    const role = identity.role.trim() || signatoryFunction(copy.header, identity.name);
    saver.change((draft) => applyAutomaticLifts(draft, sheets, identity.stamp(), role));
  }, [liftsAllowed, faListing, last.id, saver, identity]);

  // Visas of the old "J-D" form take the current trigram.
  const visa = identity.visa;
  useEffect(() => {
    if (!rights.point || visa.trim() === '' || oldTrigram(visa)) return;
    if (hasOldVisas(saver.current().working, actorId)) saver.change((copy) => renewVisas(copy, actorId, visa));
  }, [rights.point, visa, actorId, saver, working]);

  useEffect(() => {
    if (!menuOpen) return;
    const away = (event: PointerEvent) => {
      if (!menu.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      setMenuOpen(false);
      menuButton.current?.focus();
    };
    document.addEventListener('pointerdown', away);
    document.addEventListener('keydown', escape);
    return () => {
      document.removeEventListener('pointerdown', away);
      document.removeEventListener('keydown', escape);
    };
  }, [menuOpen]);

  const displayed = useMemo(() => displayedCopy(working, shared ? view : null), [working, shared, view]);
  const missionTab = useMissionTab(project.id, last.id);
  const tabs = shownTabs(
    notebookTabs(working, words, { collaboration: shared, ...missionTab }),
  );
  const current = tabs.find((entry) => entry.id === tab);
  const Screen = current ? tabScreens[current.id] : undefined;

  const flush = () => saver.flush();
  // An act accepted from the work tab: the answer is in shared pointing, on this page and in the listing.
  const markShared = () => {
    const current = saver.current().answer;
    if (current.collaboration) return;
    const marked = { ...current, collaboration: true };
    saver.markAnswer(marked);
    changedRef.current(marked);
  };
  const flushThen = async (next: () => void | Promise<void>) => {
    try {
      await saver.flush();
    } catch (failure) {
      saver.fail(errorText(failure));
      return;
    }
    await next();
  };

  const immediate = (apply: (copy: Notebook) => void) => {
    setDialog(null);
    void saver.changeNow(apply);
  };

  const title = `${words.cahier} ${working.header.title}`;
  const number = fullNumber(working.header);
  const trashOffered = Boolean(last.permissions?.trash) && rights.writable;
  const purgeOffered = Boolean(last.permissions?.manager) && rights.writable && working.state !== 'closed' && working.state !== 'archived';
  const signature = working.signatures?.[visa] ?? null;

  const lifecycleButton = () => {
    if (!rights.manage) return null;
    switch (working.state) {
      case 'preparation':
        return (
          <button type="button" className="button button-primary" disabled={status === 'saving'} onClick={() => setDialog('prepare')}>
            <CheckIcon size={16} /> Valider la préparation
          </button>
        );
      case 'execution':
        return (
          <button type="button" className="button button-primary" disabled={status === 'saving'} onClick={() => void flushThen(() => setDialog('close'))}>
            <LockIcon size={16} /> Clôturer le cahier
          </button>
        );
      case 'closed':
        return (
          <button type="button" className="button button-outline" onClick={() => immediate((copy) => void (copy.state = 'archived'))}>
            Archiver
          </button>
        );
      case 'archived':
        return (
          <button type="button" className="button button-outline" onClick={() => immediate((copy) => void (copy.state = 'closed'))}>
            Désarchiver
          </button>
        );
      default:
        return null;
    }
  };

  const menuNote = () => {
    if (trashOffered || purgeOffered) return null;
    if (last.permissions?.manager) {
      return last.permissions.creator ? `Cahier clôturé : conservation obligatoire (${words.ig}), archivage possible.` : 'Seul le créateur du cahier peut le supprimer.';
    }
    return `${words.agent} : suppression, clôture, édition suivante et export sont réservés au ${words.responsibleOf}.`;
  };

  // What a purge erases, read when its dialog opens; the working copy's reserves when the count fails.
  const [purgeSummary, setPurgeSummary] = useState<PurgeSummary | null>(null);
  const openPurge = () => {
    setPurgeSummary(null);
    setDialog('purge');
    const id = last.id;
    cahierVtClient.purgeSummary(id).then(
      (summary) => setPurgeSummary(summary),
      () => setPurgeSummary({ reserves: (working.reserves ?? []).length, photos: 0, fiches: 0 }),
    );
  };

  const menuItems: { label: string; detail: string; run: () => void }[] = [];
  if (rights.manage && working.state === 'execution') {
    menuItems.push({ label: 'Revenir en préparation', detail: 'Rouvre la configuration du cahier', run: () => setDialog('back') });
  }
  if (rights.manage && last.permissions?.edition !== false) {
    menuItems.push({ label: 'Créer l’édition suivante', detail: 'Nouvel indice, structure conservée', run: () => setDialog('edition') });
  }
  if (trashOffered) menuItems.push({ label: 'Mettre à la corbeille', detail: 'Récupérable pendant 30 jours', run: () => setDialog('trash') });
  if (purgeOffered) menuItems.push({ label: 'Supprimer définitivement', detail: 'Avec ses FA · aucune restauration', run: openPurge });

  const newEdition = () => {
    setDialog(null);
    void flushThen(async () => {
      try {
        onReplaced(await cahierVtClient.newEdition(last.id));
      } catch (failure) {
        saver.fail(errorText(failure));
      }
    });
  };

  const purge = async (typed: string) => {
    try {
      await cahierVtClient.purge(last.id, typed);
    } catch (failure) {
      throw new Error(errorText(failure));
    }
    saver.close();
    setDialog(null);
    onReplaced(null);
  };

  const trash = async (typed: string) => {
    try {
      await saver.flush();
      await cahierVtClient.trash(last.id, saver.current().revision, typed);
    } catch (failure) {
      throw new Error(errorText(failure));
    }
    saver.close();
    setDialog(null);
    onReplaced(null);
  };

  const changeTrigram = (typed: string) => {
    const next = typed.toUpperCase().slice(0, TRIGRAM_LIMIT);
    setTypedTrigram(next);
    if (trigramTaken(working, next, actorId)) {
      setTrigramError(TRIGRAM_TAKEN);
      return;
    }
    setTrigramError('');
    identity.setVisa(next);
  };

  return (
    <NotebookKindContext.Provider value={kindOf(working)}>
      <div className="cvt-editor">
        <header className="cvt-editor-bar">
          <button type="button" className="cvt-back" onClick={() => void flushThen(onBack)}>
            <ArrowLeftIcon size={16} /> Cahiers du chantier
          </button>
          <div className="cvt-editor-title">
            {working.header.logoHash ? <LogoImage hash={working.header.logoHash} label="Logo de l’entreprise" size={40} /> : null}
            <div>
              <h1 {...screenHeading}>{title}</h1>
              <p>
                {number} · {project.name}
              </p>
            </div>
          </div>
          <div className="cvt-editor-status">
            <CahierStateChip state={working.state} />
            <CahierSyncBadge sync={last.sync} />
            <span className="cvt-save-status" data-status={status} role="status">
              {STATUS_TEXT[status]}
            </span>
          </div>
          <div className="cvt-editor-actions">
            {rights.export ? (
              <button type="button" className="button button-outline" onClick={() => void flushThen(() => setDialog('export'))}>
                <PrinterIcon size={16} /> Exporter
              </button>
            ) : null}
            {lifecycleButton()}
            <div className="cvt-menu" ref={menu}>
              <button
                ref={menuButton}
                type="button"
                className="button button-outline"
                aria-haspopup="menu"
                aria-expanded={menuOpen}
                onClick={() => setMenuOpen((open) => !open)}
              >
                Autres actions <ChevronDownIcon size={16} />
              </button>
              {menuOpen ? (
                <div className="cvt-menu-list" role="menu" aria-label="Autres actions">
                  {menuItems.map((item) => (
                    <button
                      key={item.label}
                      type="button"
                      role="menuitem"
                      onClick={() => {
                        setMenuOpen(false);
                        item.run();
                      }}
                    >
                      <strong>{item.label}</strong>
                      <small>{item.detail}</small>
                    </button>
                  ))}
                  {menuNote() ? <p className="cvt-menu-note">{menuNote()}</p> : null}
                </div>
              ) : null}
            </div>
          </div>
        </header>

        {status === 'error' ? (
          // Stays in view over a long fiche: an unsaved change is seen where the user works.
          <div className="cvt-banner cvt-banner-sticky" data-tone="bad" role="alert">
            <AlertTriangleIcon size={18} />
            <strong>Non enregistré</strong>
            <p>{snapshot.error || 'La dernière modification n’a pas été enregistrée.'}</p>
            <button type="button" className="button button-outline is-small" onClick={() => void saver.save()}>
              Réessayer
            </button>
            <button type="button" className="button button-ghost is-small" onClick={() => saver.cancelChanges()}>
              Annuler mes modifications
            </button>
          </div>
        ) : null}
        {exportError ? <ExportBanner failed text={exportError} onClose={() => setExportError('')} /> : null}
        {exportNotice ? <ExportBanner text={exportNotice} onClose={() => setExportNotice('')} /> : null}
        {working.state === 'closed' ? (
          <div className="cvt-banner" data-tone="info">
            <InfoIcon size={18} />
            <p>
              Cahier clôturé : le contenu est figé. Seul le suivi de levée des réserves (pièce {pieceNumber(working, 'reserves')}) reste modifiable par le créateur et le{' '}
              {words.responsibleOf}.
            </p>
          </div>
        ) : null}
        {working.state === 'archived' ? (
          <div className="cvt-banner" data-tone="info">
            <InfoIcon size={18} />
            <p>Cahier archivé : consultation et export uniquement.</p>
          </div>
        ) : null}
        {rights.editableState && rights.writable && !rights.configure ? (
          <div className="cvt-banner" data-tone="info">
            <InfoIcon size={18} />
            <p>
              {words.agent} : vous ajoutez et remplissez vos fiches (C, NC, NA, R) sous votre signature, déclarez et levez des réserves. Page de garde, documents
              de référence et aide-mémoire sont en lecture seule ; la configuration revient au responsable VT.
            </p>
          </div>
        ) : null}

        <div className="cvt-editor-body" data-tabs={tabs.length > 0 ? '' : undefined}>
          <aside className="cvt-side" aria-label="Volet du cahier">
            {tabs.length > 0 ? (
              <nav className="cvt-toc" aria-label="Pièces du cahier">
                <h2>Sommaire</h2>
                {tabs.map((entry) => (
                  <button
                    key={entry.id}
                    type="button"
                    aria-current={entry.id === tab ? 'page' : undefined}
                    data-tone={entry.tone}
                    onClick={() => {
                      setPlaceFocus(null);
                      setTab(entry.id);
                    }}
                  >
                    <span className="cvt-toc-piece">{entry.piece ? `Pièce ${entry.piece}` : ''}</span>
                    <span className="cvt-toc-label">{entry.label}</span>
                    {entry.counter !== null ? <span className="cvt-toc-counter">{entry.counter}</span> : null}
                  </button>
                ))}
              </nav>
            ) : null}
            <section className="cvt-pointer" aria-labelledby="cvt-pointer-title">
              <h2 id="cvt-pointer-title">Mon pointage</h2>
              <div className="cvt-pointer-who">
                <span className="cvt-pointer-mark">{[...visa].slice(0, 3).join('') || '?'}</span>
                <div>
                  <strong>{identity.fullName || identity.name}</strong>
                  <small>{identity.role || 'Fonction à renseigner'}</small>
                </div>
              </div>
              <label className="cvt-field">
                <span className="cvt-field-label">Trigramme</span>
                <input
                  className="cvt-input"
                  aria-label="Mon trigramme"
                  maxLength={TRIGRAM_LIMIT}
                  value={typedTrigram ?? visa}
                  aria-invalid={trigramError ? true : undefined}
                  onChange={(event) => changeTrigram(event.target.value)}
                />
              </label>
              <CahierError message={trigramError} />
              <label className="cvt-field">
                <span className="cvt-field-label">Fonction</span>
                <input
                  className="cvt-input"
                  aria-label="Ma fonction"
                  maxLength={FUNCTION_LIMIT}
                  placeholder={words.technician}
                  value={identity.role}
                  onChange={(event) => identity.setRole(event.target.value.slice(0, FUNCTION_LIMIT))}
                />
              </label>
              <button type="button" className="cvt-signature-button" disabled={!rights.point} onClick={() => setDialog('signature')}>
                {signature ? <img src={signature} alt={`Ma signature, visa ${visa}`} /> : null}
                <span>{signature ? 'Modifier ma signature' : 'Ajouter ma signature'}</span>
              </button>
            </section>
          </aside>
          {Screen && current ? (
            <div className="cvt-tab-screen">
              {shared && current.id === 'fiches' ? (
                <p className="cvt-banner" data-tone="info">
                  Les pointages sont saisis et consultés dans{' '}
                  <button type="button" className="cvt-link" onClick={() => setTab('work')}>
                    Mon travail
                  </button>
                  . Cette page permet de préparer la structure des fiches.
                </p>
              ) : null}
              <Screen
                key={current.id === 'reserves' ? reserveFocus?.serial : current.id === 'missions' ? missionFocus?.serial : placeFocus?.tab === current.id ? placeFocus.serial : undefined}
                notebook={displayed}
                notebookId={last.id}
                answer={last}
                change={(apply) => saver.change(shared && current.id === 'reserves' ? keepingPointings(apply) : apply)}
                flush={flush}
                markShared={markShared}
                rights={rights}
                identity={identity}
                project={project}
                companies={companies}
                people={people}
                openTab={setTab}
                openReserve={(number) => {
                  setReserveFocus((known) => ({ number, serial: (known?.serial ?? 0) + 1 }));
                  setTab('reserves');
                }}
                reserveFocus={current.id === 'reserves' ? reserveFocus : null}
                entrustFiche={
                  missionTab.mayEntrust && rights.writable && rights.editableState
                    ? (ficheId) => {
                        setMissionFocus((known) => ({ ficheId, serial: (known?.serial ?? 0) + 1 }));
                        setTab('missions');
                      }
                    : undefined
                }
                missionFocus={current.id === 'missions' ? missionFocus : null}
                placeFocus={placeFocus?.tab === current.id ? placeFocus : null}
              />
            </div>
          ) : null}
        </div>

        {dialog === 'prepare' ? (
          <PreparationDialog
            notebook={working}
            signerName={identity.name}
            signerVisa={visa}
            onClose={() => setDialog(null)}
            onConfirm={() =>
              immediate((copy) => {
                copy.state = 'execution';
                const box = copy.header.preparation;
                if (!box.date.trim()) box.date = todayIso();
                if (!box.visa.trim()) box.visa = visa;
              })
            }
          />
        ) : null}
        {dialog === 'close' ? (
          <ClosureDialog
            issues={last.issues ?? []}
            openReserves={openReserves(working).length}
            managerName={working.header.responsible.name.trim() || identity.name}
            onClose={() => setDialog(null)}
            onGo={(place) => {
              if (!tabScreens[place.tab]) return;
              setDialog(null);
              const ficheId = place.tab === 'fiches' && place.position ? working.fiches[place.position - 1]?.id : undefined;
              setPlaceFocus((known) => ({ tab: place.tab, ficheId, serial: (known?.serial ?? 0) + 1 }));
              setTab(place.tab);
            }}
            onConfirm={() =>
              immediate((copy) => {
                copy.state = 'closed';
                const box = copy.header.responsible;
                if (!box.date.trim()) box.date = todayIso();
                if (!box.visa.trim()) box.visa = visa;
              })
            }
          />
        ) : null}
        {dialog === 'back' ? (
          <CahierConfirmDialog
            title="Revenir en préparation ?"
            confirmLabel="Revenir en préparation"
            onClose={() => setDialog(null)}
            onConfirm={() => immediate((copy) => void (copy.state = 'preparation'))}
          >
            <p>Les pointages déjà saisis sont conservés.</p>
          </CahierConfirmDialog>
        ) : null}
        {dialog === 'edition' ? (
          <CahierConfirmDialog title="Créer l’édition suivante ?" confirmLabel="Créer l’édition" onClose={() => setDialog(null)} onConfirm={newEdition}>
            <p>
              Un nouveau cahier est créé avec l’indice suivant. Il reprend la page de garde, les pièces 1, 2 et 3 et la liste des fiches, sans les pointages ni
              les réserves.
            </p>
            <p className="cvt-muted">Cette édition reste inchangée et consultable.</p>
          </CahierConfirmDialog>
        ) : null}
        {dialog === 'trash' || dialog === 'purge' ? (
          <CahierTrashDialog
            number={number}
            title={title}
            purge={dialog === 'purge' ? { summary: purgeSummary } : undefined}
            onConfirm={dialog === 'purge' ? purge : trash}
            onExport={rights.export ? (mode) => exportNotebook(last, working, project, { scope: 'all' }, mode) : undefined}
            onClose={() => setDialog(null)}
          />
        ) : null}
        {dialog === 'export' ? (
          <ExportDialog
            notebook={working}
            export={async (options, mode) => {
              setExportError('');
              setExportNotice('');
              try {
                setExportNotice((await exportNotebook(last, working, project, options, mode)) ?? '');
              } catch (failure) {
                setExportError(errorText(failure));
              }
            }}
            onClose={() => setDialog(null)}
          />
        ) : null}
        {dialog === 'signature' ? (
          <SignatureDialog
            trigram={visa}
            current={signature}
            onClose={() => setDialog(null)}
            onSave={(image) => {
              setDialog(null);
              saver.change((copy) => {
                const signatures = { ...copy.signatures };
                if (image === null) delete signatures[visa];
                else signatures[visa] = image;
                if (Object.keys(signatures).length > 0) copy.signatures = signatures;
                else delete copy.signatures;
              });
            }}
          />
        ) : null}
      </div>
    </NotebookKindContext.Provider>
  );
}
