// The root of the front end. It asks the native side for the start-up facts,
// then shows the start-up screen, a sign-in screen or the workspace, and holds
// what lives across them: the signed-in user, the shell message, the current
// page, the display preferences and the session clocks.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { authClient, type Bootstrap, type User } from '../api/authClient';
import type { CentralStatus } from '../api/cloud';
import type { Project } from '../api/projects';
import { projectKnowledgeClient } from '../api/projectKnowledge';
import { referenceLibraryClient } from '../api/references';
import { listen } from '../api/transport';
import { AlertBanner } from '../components/AlertBanner';
import { errorText } from '../api/errorText';
import { ArrowLeftIcon, CloseIcon, RefreshIcon } from '../components/icons';
import { DashboardPage } from '../pages/dashboard/DashboardPage';
import { HelpPage } from '../pages/help/HelpPage';
import { HistoryScreen } from '../pages/history/HistoryScreen';
import { IteArea, IteOpenerContext } from '../ite/IteArea';
import { Ns1CataloguePage } from '../ns1/Ns1CataloguePage';
import type { IteWorkspaceHandle } from '../ite/IteWorkspace';
import { ProjectsPage } from '../pages/projects/ProjectsPage';
import { CompaniesPage } from '../companies/CompaniesPage';
import { CahierWorkspace } from '../notebook/CahierWorkspace';
import { saveWholeNotebook } from '../notebook/export/wholeNotebook';
import { NotebookExportContext } from '../pages/projects/notebookExport';
import { SecurityPage } from '../pages/security/SecurityPage';
import { RecoveryKeyTrigger } from '../recovery/RecoveryKeyDialog';
import { UpdateCenter } from '../updates/UpdateCenter';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { ToolsPage } from '../pages/tools/ToolsPage';
import { MemosPage } from '../memos/MemosPage';
import { AssistantPage } from '../assistant/AssistantPage';
import { procedureClient } from '../api/procedures';
import { ProceduresPage, type ProcedureEntry } from '../procedures/ProceduresPage';
import { confirmDialog } from '../components/confirmDialog';
import { leaveEditors } from '../components/leaveGuard';
import { ReferenceLibraryPage } from '../references/ReferenceLibraryPage';
import { ReferencePreviewDialog } from '../references/ReferencePreviewDialog';
import { clearCurrentReference } from '../references/currentReference';
import { MEMO_EVENT } from '../memos/memoLinks';
import { GlossaryPage } from '../glossary/GlossaryPage';
import { GLOSSARY_EVENT, useGlossaryRefresh } from '../glossary/glossaryStore';
import { FieldWorkPage } from '../missions/FieldWorkPage';
import { GeoSituationsPage } from '../geo/GeoSituationsPage';
import { MissionNotices } from '../missions/MissionNotices';
import { UsersPage } from '../pages/users/UsersPage';
import { confirmRecoveryExit, flushRecoveryDrafts } from '../platform/recoveryDrafts';
import { CentralModeContext } from '../recovery/useRecoveredState';
import { connectionStatus, useConnectionCheck, type SyncStatus } from '../platform/connection';
import { BusinessSyncControl } from '../sync/BusinessSyncControl';
import { startPushRegistration } from '../sync/pushRegistration';
import { ConnectionNotices } from './ConnectionNotices';
import { LocalSignInForm } from './LocalSignInForm';
import { usePhotoSync } from '../platform/photoSync';
import { landingPage, roleAdmits, shownPage, type NotebookFocus, type Page, type ProjectFocus, type Viewer } from '../platform/navigation';
import { PlaceholderPage } from './PlaceholderPage';
import {
  applyReducedMotion,
  applyTheme,
  detectFieldMode,
  nextTheme,
  storedReducedMotion,
  storedTheme,
  type Theme,
} from '../platform/preferences';
import {
  documentaryRights,
  pageAllowed,
  pickFieldProcedure,
  PROCEDURES_REFUSED,
  publishRights,
  REFERENCE_EVENT,
  referenceVersions,
  setReferenceVersionSource,
  useProcedureLinks,
} from '../platform/rights';
import { longActivity, useSessionClock } from '../platform/sessionClock';
import { storedPhoto } from '../platform/profilePhoto';
import { StartupScreen } from './StartupScreen';
import { Workspace } from './Workspace';

export type SignInIntent = 'resume' | 'reconnect';

/** What the central sign-in screen is given. */
export type CentralSignInProps = { intent: SignInIntent; reason: string; onReady: (status: CentralStatus) => void };

export const EXIT_EVENT = 'cloud-recovery-before-exit';
const EXIT_HELD = 'Fermeture suspendue : la saisie reste en mémoire. Réessayez après avoir rétabli le stockage. ';
const EXIT_UNPROTECTED = 'Protection de fermeture indisponible : ';
export const ACCESS_EVENT = 'project-access-changed';
const ACCESS_FLUSH_FAILED = 'Sauvegarde des saisies à réessayer : ';
/** A project-access change that withdraws a project (which may be open in a screen). */
const withdraws = (payload: { refreshRequired?: boolean; deniedProjectIds?: string[] } | null) =>
  payload?.refreshRequired === true || (payload?.deniedProjectIds?.length ?? 0) > 0;

export const BENCH_LOCK_MESSAGE =
  "Lecture du banc en cours : arrêtez-la avant de verrouiller ou de vous reconnecter. L'application reste utilisable hors ligne.";

function browserOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

type Props = { centralSignIn?: (props: CentralSignInProps) => ReactNode };

export function AppShell({ centralSignIn }: Props) {
  const [facts, setFacts] = useState<Bootstrap>();
  const [user, setUser] = useState<User | null>(null);
  const [centralStatus, setCentralStatus] = useState<CentralStatus | null>(null);
  const [message, setMessage] = useState('');
  const [intent, setIntent] = useState<SignInIntent>('resume');
  // Each choice of a page in the navigation, so that choosing the page shown opens it afresh.
  const [visit, setVisit] = useState(0);
  // The entry points of "Chantiers" and "Cahiers VT"; every navigation clears them.
  const [projectFocus, setProjectFocus] = useState<ProjectFocus>();
  const [notebookFocus, setNotebookFocus] = useState<NotebookFocus>();
  // The memo another screen asked "Mémos" to open.
  const [memoFocus, setMemoFocus] = useState<string>();
  // The glossary entry another screen asked "Glossaire" to open.
  const [glossaryFocus, setGlossaryFocus] = useState<string>();
  // The procedure "Modes opératoires" opens at once.
  const [procedureEntry, setProcedureEntry] = useState<ProcedureEntry>();
  // A procedure opened from a field fiche offers the way back to it.
  const [ficheReturn, setFicheReturn] = useState(false);
  // Procedure inputs not saved, kept up to date by "Modes opératoires": leaving the page asks first.
  const [proceduresUnsaved, setProceduresUnsaved] = useState(false);
  // The reference code whose preview is open, and the last code handed to "Référentiels".
  const [previewCode, setPreviewCode] = useState<string>();
  const [referenceRequest, setReferenceRequest] = useState<{ code: string; at: number }>();
  // The project of "CDV ITE", for the user who chose it; its workspace stays mounted.
  const [iteChoice, setIteChoice] = useState<{ userId: string; project: Project }>();
  const iteWorkspace = useRef<IteWorkspaceHandle>(null);
  // The user for whom "Catalogue NS1" was opened: its page stays mounted from then on.
  const [ns1Visited, setNs1Visited] = useState<string>();
  // The NS1 row another screen asked "Catalogue NS1" to show.
  const [ns1Focus, setNs1Focus] = useState<{ id: string; at: number }>();
  // The user for whom "Z.O.R.V.I.N" was opened: its page stays mounted from then on.
  const [assistantVisited, setAssistantVisited] = useState<string>();
  const [fieldMode] = useState(detectFieldMode);
  const [page, setPage] = useState<Page>(() => landingPage(fieldMode));
  const [theme, setTheme] = useState<Theme>(storedTheme);
  const [reducedMotion, setReducedMotion] = useState(storedReducedMotion);
  const [online, setOnline] = useState(browserOnline);
  const [syncStatus, setSyncStatus] = useState<SyncStatus | null>(null);
  const [syncFailed, setSyncFailed] = useState(false);
  // The photo the settings page last set, for that user only.
  const [cardPhoto, setCardPhoto] = useState<{ id: string; photo: string } | null>(null);

  const central = facts?.mode === 'cloud';
  const photo = !user ? '' : cardPhoto?.id === user.id ? cardPhoto.photo : storedPhoto(user.id);
  const photoStatus = usePhotoSync(central && user ? user.id : undefined, photo);

  useEffect(() => {
    let live = true;
    authClient
      .bootstrap()
      .then((answer) => {
        if (live) setFacts(answer);
      })
      .catch((failure: unknown) => {
        if (live) setMessage(errorText(failure));
      });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => applyTheme(theme), [theme]);
  useEffect(() => applyReducedMotion(reducedMotion), [reducedMotion]);

  // Before the first paint with a new user, so that no screen sees stale rights.
  useLayoutEffect(() => publishRights(user), [user]);
  // The reference read by one user is never the next one's assistant scope.
  const userId = user?.id;
  useLayoutEffect(() => clearCurrentReference(), [userId]);

  const referencesRight = documentaryRights(user).references;
  useEffect(() => {
    setReferenceVersionSource(
      referencesRight ? () => referenceLibraryClient.library().then((library) => referenceVersions(library.documents)) : () => Promise.resolve(new Map()),
    );
  }, [referencesRight]);

  // A code recognised elsewhere opens its preview, for a holder of the right only.
  // Listening from the commit that publishes the rights: a code sent as soon as
  // they admit it is served, even before the page's own effects have run.
  useLayoutEffect(() => {
    if (!referencesRight) {
      setPreviewCode(undefined);
      return;
    }
    const onReference = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail === 'string' && detail.trim() !== '') setPreviewCode(detail);
    };
    window.addEventListener(REFERENCE_EVENT, onReference);
    return () => window.removeEventListener(REFERENCE_EVENT, onReference);
  }, [referencesRight]);

  // The kept NS1 page and the row it was asked to show go with the session.
  const dropNs1 = useCallback(() => {
    setNs1Visited(undefined);
    setNs1Focus(undefined);
  }, []);

  const signIn = useCallback(
    (signedIn: User) => {
      dropNs1();
      setUser(signedIn);
      setPage(landingPage(fieldMode));
      setFacts((current) => (current ? { ...current, needsSetup: false } : current));
    },
    [fieldMode, dropNs1],
  );

  const onCentralReady = (status: CentralStatus) => {
    setIntent('resume');
    setMessage('');
    setCentralStatus(status);
    dropNs1();
    if (status.user) setUser(status.user);
    setPage(landingPage(fieldMode));
  };

  const signOutLocally = useCallback(() => setUser(null), []);

  // Before a synchronisation: the open ITE sheet saved, then the recovery drafts written.
  const prepareSync = useCallback(async () => {
    await iteWorkspace.current?.flush();
    await flushRecoveryDrafts();
  }, []);
  // Field mode hands the push token over once per signed-in user.
  useEffect(() => (fieldMode && user ? startPushRegistration() : undefined), [fieldMode, user]);

  useSessionClock(user, { signOut: signOutLocally, locked: signOutLocally, report: setMessage });

  const connectionCheck = useConnectionCheck(central, user, {
    status: setCentralStatus,
    replaceUser: setUser,
    signOut: (reason) => {
      setMessage(reason);
      setUser(null);
      setCentralStatus(null);
      dropNs1();
    },
    report: setMessage,
  });

  // The project open in "Cahiers VT", as the access listener reads it when an event comes.
  const notebookProject = useRef<string>(undefined);
  useEffect(() => {
    notebookProject.current = notebookFocus?.projectId;
  }, [notebookFocus]);

  // In central mode the native side holds a close or quit back until the
  // drafts are on disk: flush them, then confirm. A withdrawn project access
  // flushes them too, before the screens that showed the project let it go;
  // the notebooks project is closed when withdrawn, or probed when the
  // change names no project.
  useEffect(() => {
    if (!central) return;
    let live = true;
    const stops: (() => void)[] = [];
    const follow = <T,>(event: string, handler: (payload: T) => void, unavailable: (failure: unknown) => void) =>
      listen<T>(event, handler).then(
        (unlisten) => (live ? stops.push(unlisten) : unlisten()),
        (failure: unknown) => live && unavailable(failure),
      );
    const beforeExit = () =>
      confirmRecoveryExit().catch((failure: unknown) => {
        if (live) setMessage(EXIT_HELD + errorText(failure));
      });
    const flush = () =>
      flushRecoveryDrafts().catch((failure: unknown) => {
        if (live) setMessage(ACCESS_FLUSH_FAILED + errorText(failure));
      });
    const closeNotebookProject = (projectId: string) => setNotebookFocus((focus) => (focus?.projectId === projectId ? undefined : focus));
    const accessChanged = (payload: Parameters<typeof withdraws>[0]) => {
      if (withdraws(payload)) void flush();
      const open = notebookProject.current;
      if (!open) return;
      if (payload?.refreshRequired === true || payload?.deniedProjectIds?.includes(open)) closeNotebookProject(open);
      else if (!payload?.deniedProjectIds)
        projectKnowledgeClient.access(open).catch(() => {
          if (!live) return;
          void flush();
          closeNotebookProject(open);
        });
    };
    void follow(EXIT_EVENT, beforeExit, (failure) => setMessage(EXIT_UNPROTECTED + errorText(failure)));
    // As for the screens that follow this event, a listener that cannot be registered only loses this flush.
    void follow(ACCESS_EVENT, accessChanged, () => undefined);
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
  }, [central]);

  const { check } = connectionCheck;

  useEffect(() => {
    const follow = () => {
      setOnline(browserOnline());
      check(false);
    };
    window.addEventListener('online', follow);
    window.addEventListener('offline', follow);
    return () => {
      window.removeEventListener('online', follow);
      window.removeEventListener('offline', follow);
    };
  }, [check]);

  // Another screen opens "Mémos" on one memo by its identifier.
  useEffect(() => {
    const onMemo = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail !== 'string') return;
      leaveEditors(() => {
        setProjectFocus(undefined);
        setNotebookFocus(undefined);
        setMemoFocus(detail);
        setPage('Mémos');
        setVisit((count) => count + 1);
      });
    };
    window.addEventListener(MEMO_EVENT, onMemo);
    return () => window.removeEventListener(MEMO_EVENT, onMemo);
  }, []);

  // Another screen opens "Glossaire" on one entry by its identifier.
  useEffect(() => {
    const onGlossary = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail !== 'string') return;
      leaveEditors(() => {
        setProjectFocus(undefined);
        setNotebookFocus(undefined);
        setGlossaryFocus(detail);
        setPage('Glossaire');
        setVisit((count) => count + 1);
      });
    };
    window.addEventListener(GLOSSARY_EVENT, onGlossary);
    return () => window.removeEventListener(GLOSSARY_EVENT, onGlossary);
  }, []);

  useGlossaryRefresh(user?.id);

  // A procedure link anywhere opens the newest published item of its reference.
  useProcedureLinks(procedureClient.catalogue, proceduresUnsaved, (revisionId) =>
    leaveEditors(() => {
      setProceduresUnsaved(false);
      setFicheReturn(false);
      setProjectFocus(undefined);
      setNotebookFocus(undefined);
      setMemoFocus(undefined);
      setProcedureEntry({ revisionId });
      setPage('Modes opératoires');
      setVisit((count) => count + 1);
    }), setMessage);

  const leaveSession = async (nextIntent: SignInIntent) => {
    if (longActivity.running()) {
      setMessage(BENCH_LOCK_MESSAGE);
      return;
    }
    try {
      await iteWorkspace.current?.flush();
      await flushRecoveryDrafts();
      await authClient.lock();
    } catch (failure) {
      setMessage(errorText(failure));
      return;
    }
    setIntent(nextIntent);
    setUser(null);
  };
  // The update centre's last step before installing from the workspace.
  const beforeWorkspaceInstall = async () => {
    if (longActivity.running()) throw { code: 'Validation', message: 'Lecture du banc en cours : installez la mise à jour une fois la lecture arrêtée.' };
    await iteWorkspace.current?.flush();
    await flushRecoveryDrafts();
  };
  const lock = () => void leaveSession('resume');
  const reconnect = () => void leaveSession('reconnect');

  if (!facts) return <StartupScreen error={message} />;

  if (!user) {
    if (central) {
      return (
        <div className="central-sign-in-layout">
          {centralSignIn?.({ intent, reason: message, onReady: onCentralReady })}
          {!fieldMode ? (
            <div className="login-update">
              <UpdateCenter beforeInstall={flushRecoveryDrafts} />
            </div>
          ) : null}
        </div>
      );
    }
    return <LocalSignInForm firstLaunch={facts.needsSetup} onSignedIn={signIn} />;
  }

  const viewer: Viewer = { user, central, rights: documentaryRights(user) };
  const shown = shownPage(page, viewer, fieldMode);
  // The procedure inputs go with the page: once it is left, or refused, nothing is unsaved.
  if (proceduresUnsaved && shown !== 'Modes opératoires') setProceduresUnsaved(false);
  if (shown === 'Catalogue NS1' && ns1Visited !== user.id) setNs1Visited(user.id);
  if (shown === 'Z.O.R.V.I.N' && assistantVisited !== user.id) setAssistantVisited(user.id);
  // The last answer of the central service counts as much as the browser's own report.
  const reachable = online || centralStatus?.offline === false;
  const connection = connectionStatus(central, centralStatus, syncStatus, reachable, syncFailed);
  const reauthenticationRequired = central && Boolean(centralStatus?.reauthenticationRequired);
  const syncControl = central ? (
    <BusinessSyncControl
      key={user.id}
      automatic={!reauthenticationRequired}
      online={reachable}
      prepare={prepareSync}
      onStatus={setSyncStatus}
      onFailure={setSyncFailed}
    />
  ) : null;

  // The navigation rule; `then` sets the entry point of the page once it is opened, after the open editor was asked.
  const navigate = (target: Page, then?: () => void, force = false) => {
    if (!pageAllowed(target, viewer.rights)) return;
    if (shown === 'Modes opératoires' && target !== shown && proceduresUnsaved && !force) {
      void confirmDialog({
        title: 'Abandonner les saisies non enregistrées ?',
        message: 'Des saisies du mode opératoire ne sont pas enregistrées. Elles seront perdues en quittant cette page.',
        confirm: 'Abandonner',
        danger: true,
      }).then((confirmed) => confirmed && navigate(target, then, true));
      return;
    }
    if (!roleAdmits(target, viewer)) return;
    leaveEditors(() => {
      setProjectFocus(undefined);
      setNotebookFocus(undefined);
      setMemoFocus(undefined);
      setGlossaryFocus(undefined);
      setProcedureEntry(undefined);
      setReferenceRequest(undefined);
      setFicheReturn(false);
      setPage(target);
      setVisit((count) => count + 1);
      then?.();
    });
  };
  const goTo = (target: Page) => navigate(target);
  const openFicheProcedure = async (code: string) => {
    let chosen;
    try {
      chosen = pickFieldProcedure(await procedureClient.catalogue(), code);
    } catch {
      setMessage('Impossible de consulter votre bibliothèque de modes opératoires. Réessayez.');
      return;
    }
    if (!chosen) {
      setMessage(`Aucun mode opératoire publié pour cette fiche (${code}).`);
      return;
    }
    const revisionId = chosen.id;
    navigate('Modes opératoires', () => {
      setProceduresUnsaved(false);
      setProcedureEntry({ revisionId });
      setFicheReturn(true);
    });
  };
  // Shown without the navigation rule, so that the entry point just set survives.
  const focusProject = (focus: ProjectFocus) =>
    leaveEditors(() => {
      setNotebookFocus(undefined);
      setProjectFocus(focus);
      setPage('Chantiers');
    });
  const focusNotebooks = (focus: NotebookFocus) =>
    leaveEditors(() => {
      setProjectFocus(undefined);
      setNotebookFocus(focus);
      setPage('Cahiers VT');
    });
  const fromProject = notebookFocus?.fromProject ? notebookFocus.projectId : undefined;
  const iteProject = iteChoice?.userId === user.id ? iteChoice.project : undefined;
  // Another project's workspace replaces this one once its draft is saved.
  const openIte = async (project: Project) => {
    if (iteProject && iteProject.id !== project.id) {
      try {
        await iteWorkspace.current?.flush();
      } catch (failure) {
        setMessage(errorText(failure));
        return;
      }
    }
    navigate('CDV ITE', () => setIteChoice({ userId: user.id, project }));
  };

  const screens: Partial<Record<Page, () => ReactNode>> = {
    'Tableau de bord': () => (
      <DashboardPage
        user={user}
        central={central}
        connection={connection}
        onConnection={() => (reauthenticationRequired ? reconnect() : check(true))}
        onNavigate={goTo}
        onOpenProject={(projectId, panel) => focusProject({ projectId, panel })}
        onOpenPlanning={(projectId, date) => focusProject({ projectId, panel: 'planning', date })}
        onOpenNotebook={(projectId, notebookId) => focusNotebooks({ projectId, notebookId, fromProject: true })}
      />
    ),
    // A new visit, even from inside a project, opens the list afresh.
    Chantiers: () => <ProjectsPage key={`${JSON.stringify(projectFocus ?? null)}:${visit}`} user={user} focus={projectFocus} />,
    Entreprises: () => (user.role === 'admin' ? <CompaniesPage key={`${user.id}:${visit}`} user={user} central={central} /> : null),
    Outils: () => <ToolsPage />,
    Mémos: () => <MemosPage key={`${memoFocus ?? ''}:${visit}`} memoId={memoFocus} />,
    Glossaire: () => (
      <GlossaryPage key={`${user.id}:${glossaryFocus ?? ''}:${visit}`} initialId={glossaryFocus} canEdit={centralStatus?.principal?.role === 'PLATFORM_ADMIN'} />
    ),
    'Modes opératoires': () =>
      viewer.rights.procedures ? (
        <ProceduresPage
          key={`${user.id}:${procedureEntry?.revisionId ?? ''}:${procedureEntry?.blockId ?? ''}:${visit}`}
          userId={user.id}
          entry={procedureEntry}
          unsaved={proceduresUnsaved}
          onUnsavedChange={setProceduresUnsaved}
        />
      ) : (
        <p className="page-refusal">{PROCEDURES_REFUSED}</p>
      ),
    'Mon travail': () => (
      <FieldWorkPage
        key={user.id}
        user={user}
        online={reachable}
        pullIncomplete={syncStatus?.pullIncomplete === true}
        openProcedure={viewer.rights.procedures ? (code) => void openFicheProcedure(code) : undefined}
      />
    ),
    'Cahiers VT': () => (
      <CahierWorkspace
        key={`${user.id}/${notebookFocus?.notebookId ?? ''}`}
        user={user}
        initialProjectId={notebookFocus?.projectId}
        initialNotebookId={notebookFocus?.notebookId}
        exit={fromProject ? { label: 'Retour au chantier', go: () => focusProject({ projectId: fromProject }) } : undefined}
        onOpenMaintenance={(projectId, sheet) => focusProject({ projectId, panel: 'maintenance', sheet })}
      />
    ),
    // Remounted at each reference request, and at each visit.
    Référentiels: () => (
      <ReferenceLibraryPage
        key={`${referenceRequest?.at ?? 0}:${visit}`}
        user={user}
        initialReference={referenceRequest?.code}
        onCatalogue={viewer.rights.ns1 ? () => navigate('Catalogue NS1') : undefined}
      />
    ),
    'Situations géographiques': () => (
      <GeoSituationsPage key={`${user.id}:${visit}`} user={user} onReferences={() => navigate('Référentiels')} recovery={central} />
    ),
    Sauvegardes: () => <PlaceholderPage title="Sauvegardes" onHome={() => navigate('Tableau de bord')} />,
    Utilisateurs: () => (user.role === 'admin' ? <UsersPage /> : null),
    Historique: () => (user.role === 'admin' ? <HistoryScreen /> : null),
    Aide: () => <HelpPage />,
    Sécurité: () => <SecurityPage central={central} onLock={lock} />,
    Paramètres: () => (
      <SettingsPage
        user={user}
        photo={photo}
        photoStatus={photoStatus}
        onPhoto={(changed) => setCardPhoto({ id: user.id, photo: changed })}
        central={central}
        centralStatus={centralStatus}
        connection={connection}
        version={facts.version}
        fieldMode={fieldMode}
        theme={theme}
        onTheme={setTheme}
        reducedMotion={reducedMotion}
        onReducedMotion={setReducedMotion}
      />
    ),
  };

  return (
    <Workspace
      page={shown}
      viewer={viewer}
      fieldMode={fieldMode}
      version={facts.version}
      connection={connection}
      checking={connectionCheck.running}
      reauthenticationRequired={reauthenticationRequired}
      theme={theme}
      onNavigate={goTo}
      onPill={() => (reauthenticationRequired ? reconnect() : check(true))}
      onTheme={() => setTheme(nextTheme)}
      onLock={lock}
      topActions={
        <>
          {syncControl}
          {central && !fieldMode ? <RecoveryKeyTrigger mode="export" className="topbar-recovery-key" compact /> : null}
          {!fieldMode ? <UpdateCenter profileReady={central} beforeInstall={beforeWorkspaceInstall} /> : null}
        </>
      }
    >
      {connectionCheck.feedback ? (
        <div className="connection-feedback" role="status" data-tone={feedbackTone(connectionCheck.running, connectionCheck.feedback)}>
          <RefreshIcon size={16} />
          <span>{connectionCheck.feedback}</span>
          <button type="button" aria-label="Fermer le résultat de connexion" onClick={connectionCheck.dismissFeedback}>
            <CloseIcon size={14} />
          </button>
        </div>
      ) : null}
      {central ? <ConnectionNotices status={centralStatus} online={reachable} tone={connection.tone} onReconnect={reconnect} /> : null}
      {message ? <AlertBanner message={message} onClose={() => setMessage('')} /> : null}
      <CentralModeContext.Provider value={central}>
        <IteOpenerContext.Provider value={(project) => void openIte(project)}>
          <NotebookExportContext.Provider value={saveWholeNotebook}>{screens[shown]?.()}</NotebookExportContext.Provider>
        </IteOpenerContext.Provider>
      </CentralModeContext.Provider>
      <IteArea
        ref={iteWorkspace}
        user={user}
        central={central}
        active={shown === 'CDV ITE'}
        project={iteProject}
        onProject={(project) => setIteChoice(project ? { userId: user.id, project } : undefined)}
      />
      {/* Mounted at its first visit, then kept hidden so that the conversation survives the navigation. */}
      {assistantVisited === user.id && viewer.rights.knowledge ? (
        <AssistantPage
          key={user.id}
          active={shown === 'Z.O.R.V.I.N'}
          onOpenProcedure={(source) => {
            const { revisionId, blockId } = source;
            if (!revisionId) return;
            navigate('Modes opératoires', () => setProcedureEntry({ revisionId, blockId }));
          }}
          onOpenNs1={(id) => {
            navigate('Catalogue NS1', () => setNs1Focus({ id, at: Date.now() }));
          }}
        />
      ) : null}
      {/* Mounted at its first visit, then kept hidden so that an open request survives the navigation. */}
      {ns1Visited === user.id && viewer.rights.ns1 ? (
        <CentralModeContext.Provider value={central}>
          <Ns1CataloguePage key={user.id} user={user} active={shown === 'Catalogue NS1'} focusRow={ns1Focus} onReferences={() => navigate('Référentiels')} />
        </CentralModeContext.Provider>
      ) : null}
      {ficheReturn && shown === 'Modes opératoires' ? (
        <button type="button" className="button field-fiche-return" onClick={() => navigate('Mon travail')}>
          <ArrowLeftIcon size={16} /> Retour à la fiche
        </button>
      ) : null}
      <MissionNotices onOpen={() => navigate(fieldMode ? 'Mon travail' : 'Tableau de bord')} />
      {previewCode && referencesRight ? (
        <ReferencePreviewDialog
          key={previewCode}
          code={previewCode}
          onClose={() => setPreviewCode(undefined)}
          onLibrary={(code) => {
            setPreviewCode(undefined);
            leaveEditors(() => {
              setProjectFocus(undefined);
              setNotebookFocus(undefined);
              setMemoFocus(undefined);
              setReferenceRequest({ code, at: Date.now() });
              setPage('Référentiels');
            });
          }}
        />
      ) : null}
    </Workspace>
  );
}

function feedbackTone(running: boolean, feedback: string): string {
  if (running) return 'pending';
  return feedback.startsWith('Connexion vérifiée') ? 'success' : 'warning';
}
