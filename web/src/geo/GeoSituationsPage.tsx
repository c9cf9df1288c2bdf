// The screen "Situations géographiques": a project's situations chosen,
// edited and saved revision after revision, undone and redone, created,
// duplicated, archived, shared, deleted and exported, with the guard of
// unsaved input, the refresh after synchronisation, the access reset and the
// recovery drafts. This component owns the page's state and every call.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { User } from '../api/authClient';
import { projectsClient, BUSINESS_SYNCED, type Project, type ProjectRecord } from '../api/projects';
import { listen } from '../api/transport';
import { useScreenHeading } from '../components/screenFocus';
import { PlusIcon } from '../components/icons';
import { dialogClient } from '../api/dialog';
import { recoveryDraftWriter, type RecoveryDraftWriter } from '../recovery/draftWriter';
import { geoClient, GEO_REFRESH } from '../api/geo';
import { managementClient } from '../api/management';
import { GeoDialog as GeoDialogFrame } from './GeoDialog';
import { FULL_SCREEN_CONTROL, useGeoFullScreen } from './fullScreen';
import { GeoPlanDrawing, type GeoView } from './GeoPlanDrawing';
import { GeoInspector, GeoSidePanel, type PanelTab } from './GeoEditorPanels';
import { GeoImportDialog, InputDocumentsDialog, PageChoiceDialog, type Progress } from './GeoImportDialog';
import { GeoObjectPicker } from './GeoObjectPicker';
import { placedObject, placedShape, placementCentre, pastedCopies } from './editing';
import { removeGeoObjects } from './geometry';
import {
  ALL_FAMILIES,
  alreadyListedText,
  analysisWork,
  documentTakenText,
  NOTHING_RECOGNISED,
  offeredInputDocuments,
  planReading,
  runAnalysis,
  runStatus,
  searchedFamilies,
  type AnalysePlanPages,
  type OfferedDocument,
  type OfferedGroup,
} from './importRun';
import { openPlanSource, parsePageList, type Inspection } from './planSources';
import { spreadGeoLabels } from './proposals';
import type { GeoSourceDescriptor, Region } from './reconstruction';
import type { AnalysisCategory, GeoKind } from './catalogue';
import { DeleteSituationDialog, ExportSituationDialog, NewSituationDialog, type ExportChoice } from './GeoSituationDialogs';
import { exportSituation } from './situationExport';
import { geoErrorText, releaseInspections } from './helpers';
import { newGeoPlan, type GeoObject, type GeoPlan } from './model';
import { applyPendingEdits, checkGeoPlanBeforeSave, geoCopyName, geoPlansEqual, hasPendingEdits, listedGeoPlans, noPendingEdits, type EditedMember, type PendingEdits } from './planChecks';
import {
  centreLabel,
  centresOf,
  examineRecoveryDraft,
  draftsToClean,
  geoDraftInputs,
  listedVersionDiffers,
  posteChoices,
  pushBounded,
  recoveryName,
  situationCounts,
  situationGroups,
  withMetadataTyped,
  withObjectTyped,
  type RecoveryEntry,
} from './situations';
import './geo.css';
import './situations.css';

type Props = {
  user: User;
  initialProjectId?: string;
  onReferences?: () => void;
  onExit?: () => void;
  onOpenInputs?: (projectId: string) => void;
  /** Recovery drafts are written and listed (a workstation bound to a central account). */
  recovery?: boolean;
  /** The plan reading of one source; without it the analysis is not offered. */
  analysePages?: AnalysePlanPages | null;
};

type SaveMode = 'edit' | 'undo' | 'redo';
type ConfirmAnswer = 'cancel' | 'discard' | 'save' | 'confirm';
type Confirmation = { title: string; text: string; unsaved: boolean; label?: string; answer: (choice: ConfirmAnswer) => void };
type Dialog = 'new' | 'delete' | 'export' | null;
type ImportView = 'form' | 'inputs' | { pages: string } | null;
type ImportState = { owner: string; sources: Inspection[]; choices: Record<string, string>; zones: Record<string, Record<number, Region[]>> };

const NOT_EDITABLE = 'Ce chantier n’est pas modifiable dans cette session.';
const REMOTE_BLOCKS_SAVE = 'Une autre version est disponible. Rechargez-la ou conservez votre travail en copie avant d’enregistrer.';
const ACCESS_WITHDRAWN = 'L’accès à ce chantier a été retiré ou doit être actualisé. Vos saisies enregistrées sont conservées.';
const RECOVERY_WRITE_FAILED = 'Sauvegarde du brouillon à réessayer ; les saisies restent en mémoire.';

/** The recovery writer of one project's page; `refused` once its ticket was refused. */
interface OpenedWriter {
  projectId: string;
  openedAt: number;
  writer: Promise<RecoveryDraftWriter>;
  refused: boolean;
}

function openWriter(projectId: string, openedAt: number): OpenedWriter {
  const opened: OpenedWriter = { projectId, openedAt, writer: recoveryDraftWriter(projectId, 'geo'), refused: false };
  opened.writer.catch(() => {
    opened.refused = true;
  });
  return opened;
}
const EXPORT_CANCELLED = 'Export annulé : aucun fichier écrit.';
const ERROR_CLEAR_MS = 4000;
const BLUR_SAVE_MS = 250;
const FLASH_MS = 4000;
const SOURCE_FILTER = { name: 'PT, plans de pose et schémas EXE', extensions: ['pdf', 'xlsx', 'png', 'jpg', 'jpeg'] };
const noImports = (owner = ''): ImportState => ({ owner, sources: [], choices: {}, zones: {} });
const editableField = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));

/** A failure the page reports only by its error text, the action having said nothing more. */
class Stopped extends Error {}

export function GeoSituationsPage({ user, initialProjectId, onReferences, onExit, onOpenInputs, recovery = false, analysePages = planReading }: Props) {
  const heading = useScreenHeading();
  const [projects, setProjects] = useState<Project[]>([]);
  const [projectId, setProjectId] = useState(initialProjectId ?? '');
  const [records, setRecords] = useState<ProjectRecord[]>([]);
  const [plans, setPlans] = useState<GeoPlan[]>([]);
  const [shown, setShown] = useState<GeoPlan | null>(null);
  const [base, setBase] = useState<GeoPlan | null>(null);
  const [draft, setDraft] = useState<PendingEdits>(noPendingEdits());
  const [restored, setRestored] = useState(false);
  const [undoStack, setUndoStack] = useState<GeoPlan[]>([]);
  const [redoStack, setRedoStack] = useState<GeoPlan[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [loading, setLoading] = useState(Boolean(initialProjectId));
  const [error, setError] = useState('');
  const [remote, setRemote] = useState<{ plan: GeoPlan | null } | null>(null);
  const [drafts, setDrafts] = useState<RecoveryEntry[]>([]);
  const [recoveryNotice, setRecoveryNotice] = useState('');
  const [includeArchived, setIncludeArchived] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [deleteError, setDeleteError] = useState('');
  const [exportNotice, setExportNotice] = useState('');
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [page, setPage] = useState<HTMLElement | null>(null);
  const [tab, setTab] = useState<PanelTab>('objects');
  const [search, setSearch] = useState('');
  const [flashing, setFlashing] = useState<string[]>([]);
  const [focusRequest, setFocusRequest] = useState<{ id: string; counter: number } | null>(null);
  const [frameRequest, setFrameRequest] = useState(0);
  const [picker, setPicker] = useState(false);
  const [imports, setImports] = useState<ImportState>(noImports);
  const [importView, setImportView] = useState<ImportView>(null);
  const [inputGroups, setInputGroups] = useState<OfferedGroup[]>([]);
  const [axis, setAxis] = useState('');
  const [families, setFamilies] = useState<Set<AnalysisCategory>>(ALL_FAMILIES);
  const [progress, setProgress] = useState<Progress | null>(null);
  const view = useRef<GeoView | null>(null);
  const copied = useRef<{ objects: GeoObject[]; counter: number } | null>(null);
  const importsNow = useRef(imports);
  importsNow.current = imports;
  const running = useRef<AbortController | null>(null);
  const flashTimer = useRef<number | undefined>(undefined);
  const releaseImports = useCallback(() => {
    const held = importsNow.current;
    importsNow.current = noImports();
    setImports(noImports());
    void releaseInspections(held.sources);
  }, []);


  // The values the asynchronous code reads at the moment it runs.
  const live = useRef({ projectId, shown, base, draft, restored, plans, busy, confirmation, remote, undoStack, redoStack, dirty: false, readOnly: false });
  const generation = useRef(0);
  const mounted = useRef(true);
  const refreshPending = useRef(false);
  const refreshNumber = useRef(0);
  const writer = useRef<OpenedWriter | null>(null);
  // Bumped when a writer refused at first opens after a synchronisation run, so what was typed meanwhile is written.
  const [writerRound, setWriterRound] = useState(0);

  const project = projects.find((candidate) => candidate.id === projectId);
  const mayEdit = user.role !== 'reader' && project !== undefined && (project.status === 'preparation' || project.status === 'active');
  const dirty = hasPendingEdits(draft) || restored;
  const readOnly = !mayEdit || shown?.archived === true || shown?.deleted === true || (remote !== null && remote.plan === null);
  const editingLocked = readOnly || busy || remote !== null;
  live.current = { projectId, shown, base, draft, restored, plans, busy, confirmation, remote, undoStack, redoStack, dirty, readOnly };
  const selectedNow = useRef(selected);
  selectedNow.current = selected;

  const fullScreen = useGeoFullScreen(page, setError);

  const errorAlert = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!error) return;
    // The alert sits above the plan: a refusal of an action below it is brought into view.
    errorAlert.current?.scrollIntoView?.({ block: 'nearest' });
    const timer = window.setTimeout(() => setError(''), ERROR_CLEAR_MS);
    return () => window.clearTimeout(timer);
  }, [error]);

  // Confirmation ---------------------------------------------------------------------

  const ask = useCallback(
    (request: Omit<Confirmation, 'answer'>) =>
      new Promise<ConfirmAnswer>((resolve) => {
        if (live.current.confirmation) return resolve('cancel');
        const answer = (choice: ConfirmAnswer) => {
          setConfirmation(null);
          live.current.confirmation = null;
          resolve(choice);
        };
        const open = { ...request, answer };
        live.current.confirmation = open;
        setConfirmation(open);
      }),
    [],
  );

  // Busy operation -------------------------------------------------------------------------

  const runBusy = useCallback(async <Result,>(text: string, work: () => Promise<Result>): Promise<Result | undefined> => {
    if (live.current.busy || !mounted.current) return undefined;
    live.current.busy = true;
    setBusy(true);
    generation.current += 1;
    setError('');
    setStatus(text);
    try {
      return await work();
    } catch (failure) {
      if (mounted.current) {
        setError(geoErrorText(failure));
        setStatus('');
      }
      return undefined;
    } finally {
      live.current.busy = false;
      generation.current += 1;
      if (mounted.current) setBusy(false);
      if (refreshPending.current) {
        refreshPending.current = false;
        window.dispatchEvent(new Event(GEO_REFRESH));
      }
    }
  }, []);

  // Opening -----------------------------------------------------------------------------------

  const open = useCallback((plan: GeoPlan | null) => {
    generation.current += 1;
    setBase(plan);
    setShown(plan);
    setDraft(noPendingEdits());
    setRestored(false);
    setSelected([]);
    setUndoStack([]);
    setRedoStack([]);
    setRemote(null);
    setError('');
  }, []);

  // Save ---------------------------------------------------------------------------------------

  const cleanRecovery = useCallback(async (situationId: string) => {
    const opened = writer.current;
    if (!opened) return;
    try {
      await (await opened.writer).flush();
      const listed = await geoClient.recoveryList(opened.projectId);
      const stale = draftsToClean(listed, situationId, opened.openedAt);
      if (stale.length === 0) return;
      await geoClient.recoveryDelete(opened.projectId, stale.map((entry) => entry.id));
      const removed = new Set(stale.map((entry) => entry.id));
      if (mounted.current && live.current.projectId === opened.projectId) setDrafts((current) => current.filter((entry) => !removed.has(entry.id)));
    } catch {
      // The clean-up is best effort: the drafts stay listed.
    }
  }, []);

  /** The page's one writer; throws the refusal, answers the saved situation or null when nothing needed saving. */
  const save = useCallback(
    async (plan: GeoPlan, mode: SaveMode = 'edit'): Promise<GeoPlan | null> => {
      const now = live.current;
      const isShown = now.shown !== null && plan.id === now.shown.id;
      if (!mayEdit || plan.projectId !== now.projectId) throw new Stopped(NOT_EDITABLE);
      if (now.remote && isShown) throw new Stopped(REMOTE_BLOCKS_SAVE);
      const applied = applyPendingEdits(plan, isShown ? now.draft : noPendingEdits());
      const checkedPlan = checkGeoPlanBeforeSave(applied);
      const sameBase = now.base !== null && now.base.id === checkedPlan.id;
      const checked = { ...checkedPlan, shared: plan.shared === true || (sameBase && now.base!.shared === true) };
      if (sameBase && geoPlansEqual(now.base!, checked)) {
        setShown(now.base);
        setDraft(noPendingEdits());
        setRestored(false);
        setStatus(`Déjà enregistré localement · révision ${now.base!.revision}`);
        return null;
      }
      const projectAtStart = now.projectId;
      let saved: GeoPlan;
      try {
        saved = await geoClient.save(checked);
      } catch (failure) {
        if (isShown && mounted.current && live.current.projectId === projectAtStart) {
          setShown(checked);
          setRestored(true);
        }
        throw failure;
      }
      if (!mounted.current || live.current.projectId !== projectAtStart) return saved;
      const previousBase = live.current.base;
      if (mode === 'edit' && previousBase && previousBase.id === saved.id) {
        setUndoStack((stack) => pushBounded(stack, previousBase));
        setRedoStack([]);
      } else if (!previousBase || previousBase.id !== saved.id) {
        setUndoStack([]);
        setRedoStack([]);
        setSelected([]);
        setRemote(null);
      }
      setBase(saved);
      setShown(saved);
      live.current.base = saved;
      live.current.shown = saved;
      setDraft(noPendingEdits());
      setRestored(false);
      setPlans((list) => [saved, ...list.filter((candidate) => candidate.id !== saved.id)]);
      setStatus(`Enregistré localement · révision ${saved.revision}`);
      void cleanRecovery(saved.id);
      return saved;
    },
    [mayEdit, cleanRecovery],
  );

  const saveShown = useCallback(async () => {
    const plan = live.current.shown;
    if (!plan) return false;
    const outcome = await runBusy('Enregistrement…', async () => {
      await save(plan);
      return true;
    });
    return outcome === true;
  }, [runBusy, save]);

  // Guard ------------------------------------------------------------------------------------------

  const guard = useCallback(
    async (action: () => void | Promise<void>) => {
      if (live.current.busy || live.current.confirmation) return;
      if (live.current.dirty) {
        const choice = await ask({
          title: 'Modifications non enregistrées',
          text: 'Votre saisie est conservée. Enregistrez-la avant de continuer, ou abandonnez explicitement les modifications.',
          unsaved: true,
        });
        if (choice === 'cancel') return;
        if (choice === 'save' && !(await saveShown())) return;
        if (choice === 'discard') {
          setDraft(noPendingEdits());
          setRestored(false);
          setShown(live.current.base);
          live.current.dirty = false;
        }
      }
      try {
        await action();
      } catch (failure) {
        setError(geoErrorText(failure));
      }
    },
    [ask, saveShown],
  );

  // Project ------------------------------------------------------------------------------------------

  const loadProjects = useCallback(async () => {
    try {
      const list = await projectsClient.list();
      if (mounted.current) setProjects(list);
    } catch (failure) {
      if (mounted.current) setError(geoErrorText(failure));
    }
  }, []);

  const loadProject = useCallback(
    async (id: string) => {
      const asked = generation.current;
      setLoading(true);
      try {
        const [listed, projectRecords] = await Promise.all([geoClient.list(id), projectsClient.records(id)]);
        if (!mounted.current || live.current.projectId !== id || generation.current !== asked) return;
        setPlans(listed.filter((plan) => plan.deleted !== true));
        setRecords(projectRecords);
      } catch (failure) {
        if (mounted.current && live.current.projectId === id) setError(geoErrorText(failure));
      } finally {
        if (mounted.current && live.current.projectId === id) setLoading(false);
      }
      if (!recovery || !id) return;
      writer.current = openWriter(id, Date.now());
      geoClient.recoveryList(id).then(
        (list) => mounted.current && live.current.projectId === id && setDrafts(list),
        () => undefined,
      );
    },
    [recovery],
  );

  const selectProject = (id: string) => {
    if (id === live.current.projectId) return;
    void guard(() => {
      setSelected([]);
      setAxis('');
      setRecords([]);
      setPlans([]);
      setDrafts([]);
      setStatus('');
      setRecoveryNotice('');
      open(null);
      writer.current = null;
      live.current.projectId = id;
      setProjectId(id);
      if (id) void loadProject(id);
      else setLoading(false);
    });
  };

  useEffect(() => {
    mounted.current = true;
    void loadProjects();
    if (initialProjectId) void loadProject(initialProjectId);
    return () => {
      mounted.current = false;
      generation.current += 1;
      running.current?.abort();
      void releaseInspections(importsNow.current.sources);
      live.current.confirmation?.answer('cancel');
    };
    // Mount only: the initial project is read once.
  }, []);

  // Import sources belong to one project and situation.
  useEffect(() => {
    const held = importsNow.current.owner;
    if (held !== '' && held !== `${projectId}:${shown?.id ?? ''}`) {
      releaseImports();
      setImportView(null);
    }
  }, [projectId, shown?.id, releaseImports]);

  // Refresh after synchronisation ------------------------------------------------------------------------

  const refresh = useCallback(async () => {
    const id = live.current.projectId;
    if (!id) return;
    if (live.current.busy) {
      refreshPending.current = true;
      return;
    }
    const number = (refreshNumber.current += 1);
    const asked = generation.current;
    let listed: GeoPlan[];
    try {
      listed = await geoClient.list(id);
    } catch {
      return;
    }
    if (!mounted.current || number !== refreshNumber.current || live.current.projectId !== id) return;
    if (generation.current !== asked) {
      if (live.current.busy) refreshPending.current = true;
      else window.dispatchEvent(new Event(GEO_REFRESH));
      return;
    }
    const alive = listed.filter((plan) => plan.deleted !== true);
    setPlans(alive);
    const held = live.current.base;
    if (!held || !live.current.shown) return;
    const version = alive.find((plan) => plan.id === held.id);
    if (listedVersionDiffers(version, held)) setRemote({ plan: version ?? null });
  }, []);

  // A project created on this workstation is refused for a moment, until the synchronisation run
  // stores its grant: a refused ticket is asked again after each run.
  useEffect(() => {
    if (!recovery) return;
    const askAgain = () => {
      const held = writer.current;
      if (!held?.refused || held.projectId !== live.current.projectId) return;
      const reopened = openWriter(held.projectId, held.openedAt);
      writer.current = reopened;
      reopened.writer.then(
        () => mounted.current && writer.current === reopened && setWriterRound((round) => round + 1),
        () => undefined,
      );
    };
    window.addEventListener(BUSINESS_SYNCED, askAgain);
    return () => window.removeEventListener(BUSINESS_SYNCED, askAgain);
  }, [recovery]);

  useEffect(() => {
    const onRefresh = () => void refresh();
    window.addEventListener(BUSINESS_SYNCED, onRefresh);
    window.addEventListener(GEO_REFRESH, onRefresh);
    return () => {
      window.removeEventListener(BUSINESS_SYNCED, onRefresh);
      window.removeEventListener(GEO_REFRESH, onRefresh);
    };
  }, [refresh]);

  // Access change -------------------------------------------------------------------------------------------

  const resetForAccess = useCallback(
    (id: string) => {
      if (live.current.projectId !== id) return;
      generation.current += 1;
      running.current?.abort(ACCESS_WITHDRAWN);
      releaseImports();
      setImportView(null);
      setDialog(null);
      live.current.confirmation?.answer('cancel');
      open(null);
      setPlans([]);
      setRecords([]);
      setDrafts([]);
      writer.current = null;
      live.current.projectId = '';
      setProjectId('');
      setStatus(ACCESS_WITHDRAWN);
    },
    [open, releaseImports],
  );

  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    listen<{ refreshRequired?: boolean; deniedProjectIds?: string[] } | null>('project-access-changed', (payload) => {
      void loadProjects();
      const id = live.current.projectId;
      if (!id) return;
      const denied = payload?.deniedProjectIds ?? [];
      if (payload?.refreshRequired === true || denied.includes(id)) return resetForAccess(id);
      if (denied.length === 0) geoClient.access(id).catch(() => resetForAccess(id));
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      () => undefined,
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [loadProjects, resetForAccess]);

  // Leave prompt ----------------------------------------------------------------------------------------------

  useEffect(() => {
    const hold = (event: BeforeUnloadEvent) => {
      if (!live.current.dirty && !live.current.busy) return;
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', hold);
    return () => window.removeEventListener('beforeunload', hold);
  }, []);

  // Recovery writing ---------------------------------------------------------------------------------------------

  useEffect(() => {
    const opened = writer.current;
    if (!recovery || !opened || !shown || !dirty || opened.projectId !== projectId) return;
    opened.writer
      .then((open) => open.write(geoDraftInputs(projectId, shown, draft), shown.id, shown.revision))
      .then(
        () => mounted.current && setRecoveryNotice((notice) => (notice === RECOVERY_WRITE_FAILED ? '' : notice)),
        () => mounted.current && setRecoveryNotice(RECOVERY_WRITE_FAILED),
      );
  }, [recovery, projectId, shown, draft, restored, dirty, writerRound]);

  // Blur save ----------------------------------------------------------------------------------------------------

  const blurSave = () => {
    window.setTimeout(() => {
      const now = live.current;
      if (!mounted.current || now.readOnly || now.busy || now.confirmation || !hasPendingEdits(now.draft)) return;
      void saveShown();
    }, BLUR_SAVE_MS);
  };

  // Actions ----------------------------------------------------------------------------------------------------

  const canStep = (stack: GeoPlan[]) => shown !== null && stack.length > 0 && !readOnly && !dirty && remote === null && !busy;
  const step = (mode: 'undo' | 'redo') => {
    const now = live.current;
    const [from, setFrom, setTo] = mode === 'undo' ? [now.undoStack, setUndoStack, setRedoStack] : [now.redoStack, setRedoStack, setUndoStack];
    const target = from[from.length - 1];
    const before = now.base;
    if (!target || !before || now.dirty || now.readOnly || now.remote) return;
    void runBusy(mode === 'undo' ? 'Annulation…' : 'Rétablissement…', async () => {
      const saved = await save({ ...target, revision: before.revision }, mode);
      if (!saved) return;
      setFrom((stack) => stack.slice(0, -1));
      setTo((stack) => pushBounded(stack, before));
    });
  };

  const changePlan = (changed: GeoPlan) => {
    void runBusy('Enregistrement…', () => save(changed));
  };

  const contextKey = () => `${live.current.projectId}:${live.current.shown?.id ?? ''}`;

  const flash = (ids: string[]) => {
    setFlashing(ids);
    window.clearTimeout(flashTimer.current);
    flashTimer.current = window.setTimeout(() => mounted.current && setFlashing([]), FLASH_MS);
  };

  const pickObject = (id: string) => {
    setSelected([id]);
    flash([id]);
    setFocusRequest((current) => ({ id, counter: (current?.counter ?? 0) + 1 }));
  };

  const typeObject = (id: string, member: EditedMember, value: string) => {
    const now = live.current;
    const object = now.shown?.objects.find((candidate) => candidate.id === id);
    if (!now.shown || now.readOnly || now.busy || !object || now.shown.locked.includes(object.kind)) return;
    setDraft((current) => withObjectTyped(current, now.shown!, id, member, value));
  };

  /** An immediate change: saved at once as one revision. */
  const patchPlan = (plan: GeoPlan) => {
    const now = live.current;
    if (now.readOnly || now.busy || now.confirmation || now.remote) return;
    changePlan(plan);
  };

  const changeLayers = (change: Pick<GeoPlan, 'layers'> | Pick<GeoPlan, 'locked'>) =>
    void guard(async () => {
      const now = live.current;
      if (!now.shown || now.readOnly) return;
      await runBusy('Enregistrement…', () => save({ ...now.shown!, ...change }));
    });

  /** Saves a plan with new objects; on success selects them, flashes them and says `done`. */
  const addObjects = (plan: GeoPlan, added: GeoObject[], done?: string) =>
    void runBusy('Enregistrement…', async () => {
      await save({ ...plan, objects: [...plan.objects, ...added] });
      const ids = added.map((object) => object.id);
      setSelected(ids);
      flash(ids);
      if (done) setStatus(done);
    });

  const addKind = (kind: GeoKind) => {
    const shown = live.current.shown;
    if (!shown || editingLocked) return;
    addObjects(shown, [placedObject(shown, kind, placementCentre(view.current), axis)]);
  };

  const addPicked = (key: string) => {
    setPicker(false);
    const shown = live.current.shown;
    if (!shown || editingLocked) return;
    const object = key.startsWith('shape:') ? placedShape(shown, key.slice('shape:'.length), placementCentre(view.current), axis) : placedObject(shown, key as GeoKind, placementCentre(view.current), axis);
    if (object) addObjects(shown, [object]);
  };

  const spreadLabels = () =>
    void guard(async () => {
      const now = live.current;
      if (!now.shown || now.readOnly) return;
      await runBusy('Enregistrement…', () => save(spreadGeoLabels(now.shown!)));
    });

  const copySelection = () => {
    const now = live.current;
    const chosen = now.shown?.objects.filter((object) => selectedNow.current.includes(object.id)) ?? [];
    if (chosen.length === 0) return;
    copied.current = { objects: structuredClone(chosen), counter: 0 };
    setStatus(`${chosen.length} objet(s) copié(s). Cmd+V (Ctrl+V) pour coller.`);
  };

  const paste = () => {
    const now = live.current;
    const held = copied.current;
    if (!held || !now.shown || now.readOnly || now.busy || now.remote) return;
    held.counter += 1;
    const copies = pastedCopies(now.shown, held.objects, held.counter);
    addObjects(now.shown, copies, `${copies.length} objet(s) collé(s).`);
  };

  const deleteSelection = () =>
    void guard(async () => {
      const now = live.current;
      if (!now.shown || now.readOnly) return;
      const remaining = removeGeoObjects(now.shown, selectedNow.current);
      const removed = now.shown.objects.length - remaining.objects.length;
      if (removed === 0) return;
      await runBusy('Suppression…', async () => {
        await save(remaining);
        setSelected([]);
        setStatus(`${removed} objet(s) supprimé(s). Annuler (Cmd+Z) le rétablit.`);
      });
    });

  // Import sources -----------------------------------------------------------------------------------------

  /** Appends opened sources; those already listed, or opened for another context, are released. */
  const addInspections = (opened: Inspection[], asked: string): Inspection[] => {
    const held = importsNow.current;
    const listed = new Set(held.sources.map((entry) => entry.source.id));
    const fresh: Inspection[] = [];
    const surplus: Inspection[] = [];
    for (const inspection of opened) {
      if (listed.has(inspection.source.id)) surplus.push(inspection);
      else {
        listed.add(inspection.source.id);
        fresh.push(inspection);
      }
    }
    if (!mounted.current || contextKey() !== asked) {
      void releaseInspections(opened);
      return [];
    }
    void releaseInspections(surplus);
    if (fresh.length === 0) return [];
    const choices = { ...held.choices };
    for (const inspection of fresh) choices[inspection.source.id] ??= '1';
    const next = { owner: asked, sources: [...(held.owner === asked ? held.sources : []), ...fresh], choices, zones: held.zones };
    importsNow.current = next;
    setImports(next);
    setImportView({ pages: fresh[0].source.id });
    return fresh;
  };

  const importFiles = () =>
    void runBusy('Choix des fichiers…', async () => {
      const asked = contextKey();
      const paths = await dialogClient.openFile({ multiple: true, filters: [SOURCE_FILTER] });
      if (!paths || paths.length === 0 || contextKey() !== asked) {
        setStatus('');
        return;
      }
      const opened: Inspection[] = [];
      try {
        for (const path of paths) {
          if (contextKey() !== asked) break;
          const source = await geoClient.importFile(live.current.projectId, path);
          opened.push(await openPlanSource(live.current.projectId, source));
        }
      } catch (failure) {
        await releaseInspections(opened);
        throw failure;
      }
      if (addInspections(opened, asked).length === 0) setImportView('form');
      if (contextKey() === asked) setStatus('Document ajouté. Sélectionnez les pages ou les feuilles à analyser.');
    });

  const chooseInputs = () =>
    void runBusy('Lecture des Données d’entrée…', async () => {
      const now = live.current;
      if (!now.shown) return;
      const listed = await managementClient.list(now.projectId);
      setInputGroups(offeredInputDocuments(listed.items ?? [], now.shown, records));
      setImportView('inputs');
      setStatus('');
    });

  const chooseInput = (document: OfferedDocument) => {
    const present = importsNow.current.sources.find((entry) => entry.source.hash === document.version.hash);
    if (present) {
      setImportView({ pages: present.source.id });
      setStatus(alreadyListedText);
      return;
    }
    void runBusy('Ouverture du document des Données d’entrée…', async () => {
      const asked = contextKey();
      const source = await geoClient.importDocument(live.current.projectId, document.id, document.version.id);
      const inspection = await openPlanSource(live.current.projectId, source);
      if (addInspections([inspection], asked).length === 0) setImportView('form');
      setStatus(documentTakenText(inspection.ocrPages.length));
    });
  };

  const analyseSource = (source: GeoPlan['sources'][number]) =>
    void guard(() =>
      runBusy('Ouverture de la source…', async () => {
        const asked = contextKey();
        const inspection = await openPlanSource(live.current.projectId, source as GeoSourceDescriptor);
        if (addInspections([inspection], asked).length === 0 && contextKey() === asked) setImportView('form');
        setStatus('');
      }),
    );

  const removeSource = (id: string) => {
    const held = importsNow.current;
    const gone = held.sources.filter((entry) => entry.source.id === id);
    const { [id]: _choice, ...choices } = held.choices;
    const { [id]: _zones, ...zones } = held.zones;
    const next = { ...held, sources: held.sources.filter((entry) => entry.source.id !== id), choices, zones };
    importsNow.current = next;
    setImports(next);
    setImportView('form');
    void releaseInspections(gone);
  };

  const setChoice = (id: string, pages: number[]) => setImports((held) => (importsNow.current = { ...held, choices: { ...held.choices, [id]: pages.join(',') } }));
  const setZones = (id: string, pageNumber: number, zones: Region[]) =>
    setImports((held) => (importsNow.current = { ...held, zones: { ...held.zones, [id]: { ...held.zones[id], [pageNumber]: zones } } }));

  const analyse = () => {
    const now = live.current;
    const reading = analysePages;
    if (!now.shown || now.readOnly || now.busy || !reading) return;
    const held = importsNow.current;
    let work;
    try {
      work = analysisWork(
        held.sources.map((inspection) => ({ inspection, pages: held.choices[inspection.source.id] ?? '', zones: held.zones[inspection.source.id] ?? {} })),
        families,
      );
      checkGeoPlanBeforeSave(applyPendingEdits(now.shown, now.draft));
    } catch (failure) {
      setError(geoErrorText(failure));
      return;
    }
    const start = now.shown;
    void runBusy('Analyse des documents…', async () => {
      const controller = new AbortController();
      running.current = controller;
      try {
        const analysed = await runAnalysis(work, {
          projectId: now.projectId,
          plan: start,
          axis,
          families: searchedFamilies(families),
          signal: controller.signal,
          analyse: reading,
          save: (next) => save(next),
          progress: (text, done, total) => mounted.current && setProgress({ text, done, total }),
          alive: () => mounted.current,
        }).catch((failure: unknown) => {
          // Stopped by an access withdrawal: the page already says why.
          if (controller.signal.reason === ACCESS_WITHDRAWN) return null;
          throw failure;
        });
        if (!mounted.current || !analysed) return;
        const { plan, counts } = analysed;
        if (counts.proposals > 0) {
          setImportView(null);
          releaseImports();
          setTab('objects');
          setSearch('');
          setFrameRequest((count) => count + 1);
          const first = plan.objects.find((object) => object.decision === 'pending');
          setSelected(first ? [first.id] : []);
        } else setError(NOTHING_RECOGNISED);
        setStatus(runStatus(counts));
      } finally {
        running.current = null;
        if (mounted.current) setProgress(null);
      }
    });
  };

  const createSituation = (name: string, siteId: string | null) =>
    guard(async () => {
      const fresh: GeoPlan = { ...newGeoPlan(projectId, `${user.firstName} ${user.lastName}`), name, siteId };
      const saved = await runBusy('Enregistrement…', () => save(fresh));
      if (saved) setDialog(null);
    });

  const duplicate = () =>
    void runBusy('Duplication…', async () => {
      const now = live.current;
      if (!now.shown) return;
      const checked = checkGeoPlanBeforeSave(applyPendingEdits(now.shown, now.draft));
      const { deleted: _deleted, deletedAt: _deletedAt, deletedBy: _deletedBy, ...rest } = checked;
      const copy: GeoPlan = { ...rest, id: crypto.randomUUID(), revision: 0, shared: false, archived: false, name: geoCopyName(checked.name, now.plans) };
      await save(copy);
    });

  const toggleArchive = () =>
    guard(async () => {
      const now = live.current;
      if (!now.shown) return;
      const archiving = now.shown.archived !== true;
      if (archiving) {
        const choice = await ask({ title: 'Archiver cette situation ?', text: `« ${now.shown.name} » restera consultable en lecture seule. Vous pourrez la restaurer.`, unsaved: false, label: 'Archiver' });
        if (choice !== 'confirm') return;
      }
      const target = { ...live.current.shown!, archived: archiving };
      await runBusy(archiving ? 'Archivage…' : 'Restauration…', async () => {
        const saved = await save(target);
        if (saved?.archived) setIncludeArchived(true);
      });
    });

  const share = () =>
    guard(async () => {
      if (!live.current.shown || live.current.readOnly) return;
      const choice = await ask({
        title: 'Partager avec le chantier ?',
        text: 'Le plan et ses fichiers sources privés seront envoyés au serveur lors de la prochaine synchronisation et accessibles aux membres autorisés du chantier. L’enregistrement local seul ne confirme pas cet envoi.',
        unsaved: false,
        label: 'Activer le partage',
      });
      if (choice !== 'confirm') return;
      const target = { ...live.current.shown!, shared: true };
      await runBusy('Enregistrement…', () => save(target));
    });

  const openDelete = () =>
    guard(() => {
      setDeleteError('');
      setDialog('delete');
    });

  const confirmDelete = async () => {
    const plan = live.current.base;
    if (!plan) return;
    setDeleteError('');
    await runBusy('Suppression…', async () => {
      try {
        await geoClient.delete(plan);
      } catch (failure) {
        setDeleteError(geoErrorText(failure));
        throw failure;
      }
      const remaining = live.current.plans.filter((candidate) => candidate.id !== plan.id);
      setPlans(remaining);
      open(listedGeoPlans(remaining, includeArchived)[0] ?? null);
      setDialog(null);
      setStatus(
        plan.shared === true
          ? 'Situation supprimée localement. La suppression partagée attend la synchronisation ; les éventuels conflits restent à résoudre.'
          : 'Situation supprimée. L’historique est conservé ; les sources utilisées ailleurs ne sont pas effacées.',
      );
    });
  };

  const openExport = () => {
    setExportNotice('');
    setDialog('export');
  };

  const runExport = (choice: ExportChoice) =>
    runBusy('Préparation de l’export…', async () => {
      setExportNotice('');
      const now = live.current;
      if (!now.shown || !project) return;
      const written = await exportSituation(now.shown, now.draft, now.dirty, project, choice);
      if (!written) {
        setStatus(EXPORT_CANCELLED);
        setExportNotice(EXPORT_CANCELLED);
        return;
      }
      setStatus('Export enregistré dans le fichier choisi.');
      setDialog(null);
    });

  const reload = async () => {
    if (live.current.busy || live.current.confirmation) return;
    if (live.current.dirty) {
      const choice = await ask({
        title: 'Recharger la version enregistrée ?',
        text: 'Les saisies non enregistrées de cette situation seront abandonnées. Exportez une copie de travail avant de continuer si vous devez les conserver.',
        unsaved: false,
        label: 'Abandonner et recharger',
      });
      if (choice !== 'confirm') return;
    }
    const id = live.current.shown?.id;
    await runBusy('Rechargement…', async () => {
      const listed = (await geoClient.list(projectId)).filter((plan) => plan.deleted !== true);
      setPlans(listed);
      const again = listed.find((plan) => plan.id === id) ?? null;
      if (again?.archived) setIncludeArchived(true);
      open(again);
      setStatus(again ? 'Version enregistrée rechargée.' : 'La situation n’est plus disponible : elle a été supprimée ou retirée de ce chantier.');
    });
  };

  const examineDraft = (entry: RecoveryEntry) =>
    guard(() =>
      runBusy('Récupération du brouillon…', async () => {
        const listed = await geoClient.list(projectId);
        const outcome = examineRecoveryDraft(entry, listed, projectId);
        if ('notice' in outcome) {
          setRecoveryNotice(outcome.notice);
          setStatus('');
          return;
        }
        open(outcome.base);
        setShown(outcome.content.plan);
        setDraft(outcome.content.drafts);
        setRestored(true);
        setStatus('Brouillon récupéré pour revue. Enregistrez explicitement pour créer une nouvelle révision locale.');
      }),
    );

  const deleteDraft = async (entry: RecoveryEntry) => {
    if (live.current.busy || live.current.confirmation) return;
    const asked = projectId;
    const choice = await ask({
      title: 'Supprimer cette copie de secours ?',
      text: `Plan : ${recoveryName(entry)}. Le plan enregistré, ses fichiers et les données synchronisées ne seront pas modifiés. Seules les saisies conservées dans ce brouillon seront définitivement supprimées. Si vous ne les avez jamais enregistrées ailleurs, elles ne pourront plus être récupérées.`,
      unsaved: false,
      label: 'Supprimer le brouillon',
    });
    if (choice !== 'confirm' || live.current.projectId !== asked) return;
    await runBusy('Suppression de la copie de secours…', async () => {
      await geoClient.recoveryDelete(asked, [entry.id]);
      setDrafts((list) => list.filter((candidate) => candidate.id !== entry.id));
      setRecoveryNotice('Copie de secours supprimée. Le plan enregistré et ses fichiers sont conservés.');
      setStatus('');
    });
  };

  // Keys ---------------------------------------------------------------------------------------------------------------

  const leaveFullScreen = fullScreen.fullscreen ? fullScreen.exit : null;
  const keyActions = useRef({ step, copy: copySelection, paste, remove: deleteSelection });
  keyActions.current = { step, copy: copySelection, paste, remove: deleteSelection };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const command = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      const saving = command && !event.altKey && key === 's';
      if (live.current.confirmation || document.querySelector('.geo-dialog')) {
        if (saving) event.preventDefault();
        return;
      }
      if (event.key === 'Escape') {
        if (leaveFullScreen) void leaveFullScreen();
        else setSelected([]);
        return;
      }
      if (saving) {
        event.preventDefault();
        if (live.current.shown && !live.current.readOnly) void saveShown();
        return;
      }
      if (live.current.readOnly || editableField(event.target) || editableField(document.activeElement)) return;
      const act = keyActions.current;
      if (command && key === 'z') {
        event.preventDefault();
        act.step(event.shiftKey ? 'redo' : 'undo');
      } else if (command && !event.altKey && key === 'c') {
        if (selectedNow.current.length > 0) act.copy();
      } else if (command && !event.altKey && key === 'v') {
        if (copied.current) {
          event.preventDefault();
          act.paste();
        }
      } else if ((event.key === 'Delete' || event.key === 'Backspace') && selectedNow.current.length > 0) {
        event.preventDefault();
        act.remove();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [saveShown, leaveFullScreen]);

  // Derived views -------------------------------------------------------------------------------------------------------

  const groups = useMemo(() => situationGroups(plans, shown, records, includeArchived), [plans, shown, records, includeArchived]);
  const titleValues = shown
    ? { name: draft.metadata.name ?? shown.name, siteId: draft.metadata.siteId ?? shown.siteId ?? '', centre: draft.metadata.centre ?? shown.centre }
    : null;
  const centres = titleValues ? centresOf(records, titleValues.siteId || null) : [];
  const counts = shown ? situationCounts(shown) : null;
  const hasTrack = shown?.objects.some((object) => object.kind === 'track' && object.decision !== 'rejected') === true;
  const pagesOpen = importView !== null && typeof importView === 'object' ? imports.sources.find((entry) => entry.source.id === importView.pages) : undefined;
  const choicePages = (inspection: Inspection) => {
    try {
      return parsePageList(imports.choices[inspection.source.id] ?? '', inspection.pages.length);
    } catch {
      return [];
    }
  };
  const feedback = busy
    ? status || 'Opération en cours…'
    : dirty
      ? 'Modifications non enregistrées. Le bouton Enregistrer sauvegarde les informations et les propriétés en cours.'
      : status || (shown ? `Enregistré localement · révision ${shown.revision}` : 'Choisissez un chantier et une situation pour commencer.');
  const barState = error ? 'Opération refusée · voir le message' : dirty ? 'Modifications non enregistrées' : status || (shown ? `Révision ${shown.revision} · Enregistré localement` : '');
  const typed = (member: 'name' | 'siteId' | 'centre', value: string) => shown && setDraft((current) => withMetadataTyped(current, shown, member, value));

  const toggleArchives = (on: boolean) => {
    if (!on && live.current.shown?.archived) void guard(() => {
      setIncludeArchived(false);
      open(null);
    });
    else setIncludeArchived(on);
  };

  return (
    <section className="geo-situations" ref={setPage} aria-labelledby="geo-situations-title">
      <header className="geo-situations-head">
        <div>
          <span className="eyebrow">MODULE MÉTIER</span>
          <h1 id="geo-situations-title" {...heading}>
            Situations géographiques
          </h1>
          <p>Voies, PK et implantation des équipements, avec leurs sources.</p>
        </div>
        <div className="geo-situations-head-actions">
          {onExit && initialProjectId && projectId === initialProjectId ? (
            <button type="button" className="button" onClick={() => void guard(onExit)}>
              ← {project?.name ?? 'Chantier'}
            </button>
          ) : null}
          {onReferences ? (
            <button type="button" className="button" onClick={() => void guard(onReferences)}>
              Référentiels
            </button>
          ) : null}
          {onOpenInputs && projectId ? (
            <button type="button" className="button" onClick={() => void guard(() => onOpenInputs(projectId))}>
              Documents d’entrée
            </button>
          ) : null}
        </div>
      </header>

      <div className="geo-situations-choices">
        <label>
          Chantier
          <select value={projectId} disabled={busy || loading} onChange={(event) => selectProject(event.target.value)}>
            <option value="">Sélectionner un chantier</option>
            {projects.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {candidate.number} · {candidate.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Situation
          <select
            value={shown?.id ?? ''}
            disabled={busy || loading || !projectId}
            onChange={(event) => {
              const chosen = live.current.plans.find((plan) => plan.id === event.target.value) ?? null;
              // The status of another situation would be read as this one's.
              void guard(() => {
                setStatus('');
                open(chosen);
              });
            }}
          >
            <option value="">{loading ? 'Chargement des situations…' : 'Ouvrir une situation'}</option>
            {groups.map((group) => (
              <optgroup key={group.label} label={group.label}>
                {group.options.map((option) => (
                  <option key={option.id} value={option.id}>
                    {option.label}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </label>
        <label className="geo-situations-archives">
          <input type="checkbox" checked={includeArchived} onChange={(event) => toggleArchives(event.target.checked)} />
          Inclure les archives
        </label>
        <button type="button" className="button button-primary" disabled={!mayEdit || busy || loading} onClick={() => void guard(() => setDialog('new'))}>
          Nouvelle situation
        </button>
      </div>
      <p className="geo-situations-archives-help">Affiche aussi les situations archivées dans la liste. Elles restent consultables mais doivent être restaurées pour être modifiées. Cette option n’archive aucune situation.</p>

      <p className="geo-situations-feedback" role="status">
        {feedback}
      </p>
      {error ? (
        <div className="geo-situations-error" role="alert" ref={errorAlert}>
          <span>{error}</span>
          <button type="button" aria-label="Fermer l’erreur" onClick={() => setError('')}>
            ×
          </button>
        </div>
      ) : null}
      {recoveryNotice ? <p className="geo-situations-notice">{recoveryNotice}</p> : null}

      {drafts.length > 0 ? (
        <details className="geo-situations-recovery">
          <summary>Saisies à récupérer ({drafts.length})</summary>
          <p>Copies de secours de saisies non enregistrées. Reprenez-les pour les vérifier avant d’enregistrer ; aucun envoi automatique n’est effectué.</p>
          <ul>
            {drafts.map((entry) => (
              <li key={entry.id}>
                <strong>{recoveryName(entry)}</strong>
                <span>Copie du {new Date(entry.recordedAt).toLocaleString('fr-FR')}</span>
                {mayEdit && !busy ? (
                  <button type="button" className="button" onClick={() => void examineDraft(entry)}>
                    Examiner les saisies
                  </button>
                ) : null}
                <button type="button" className="button" onClick={() => void deleteDraft(entry)}>
                  Supprimer le brouillon
                </button>
              </li>
            ))}
          </ul>
        </details>
      ) : null}

      {remote ? (
        <div className="geo-situations-remote" role="status">
          <span>
            {remote.plan
              ? 'Une autre version est disponible. Votre vue et votre saisie ont été conservées.'
              : 'Cette situation a été supprimée ou retirée du chantier. Votre vue est conservée pour consultation et export.'}
          </span>
          <button type="button" className="button" onClick={() => void reload()}>
            Recharger
          </button>
          <button type="button" className="button" onClick={() => openExport()}>
            Exporter ma copie de travail
          </button>
        </div>
      ) : null}

      {shown && titleValues ? (
        <>
          <form
            className="geo-situations-title-form"
            onSubmit={(event) => {
              event.preventDefault();
              void saveShown();
            }}
          >
            <label>
              Nom de la situation
              <input value={titleValues.name} maxLength={200} required disabled={editingLocked} onChange={(event) => typed('name', event.target.value)} onBlur={blurSave} />
            </label>
            <label>
              Poste
              <select value={titleValues.siteId} disabled={editingLocked} onChange={(event) => typed('siteId', event.target.value)} onBlur={blurSave}>
                <option value="">Non rattaché</option>
                {posteChoices(records, shown.siteId).map((choice) => (
                  <option key={choice.id} value={choice.id}>
                    {choice.label}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Centre / périmètre
              {centres.length > 0 ? (
                <select value={titleValues.centre} disabled={editingLocked} onChange={(event) => typed('centre', event.target.value)} onBlur={blurSave}>
                  <option value="">Tout le poste</option>
                  {centres.map((centre) => (
                    <option key={centre.id} value={centre.name}>
                      {centreLabel(centre)}
                    </option>
                  ))}
                  {titleValues.centre && !centres.some((centre) => centre.name === titleValues.centre) ? <option value={titleValues.centre}>{titleValues.centre}</option> : null}
                </select>
              ) : (
                <input value={titleValues.centre} placeholder="Centre ou zone du plan" disabled={editingLocked} onChange={(event) => typed('centre', event.target.value)} onBlur={blurSave} />
              )}
            </label>
            <button type="submit" className="button button-primary" disabled={editingLocked} title="Enregistrer toutes les saisies en cours · ⌘/Ctrl + S">
              {busy ? 'Patientez…' : 'Enregistrer'}
            </button>
          </form>

          <div className="geo-situations-actions" role="toolbar" aria-label="Actions de la situation">
            <button type="button" className="button" disabled={editingLocked} onClick={() => addKind('track')}>
              <PlusIcon size={14} /> Voie
            </button>
            {hasTrack ? (
              <button type="button" className="button" disabled={editingLocked} onClick={() => setPicker(true)}>
                <PlusIcon size={14} /> Ajouter un objet
              </button>
            ) : (
              <span className="geo-situations-hint">Ajoutez d’abord une voie : les objets se posent sur une voie.</span>
            )}
            <button type="button" className="button" disabled={editingLocked} onClick={spreadLabels}>
              Espacer les étiquettes
            </button>
            <button type="button" className="button" disabled={editingLocked} onClick={() => void guard(() => setImportView('form'))}>
              Générer depuis un document du chantier
            </button>
            <button type="button" className="button" disabled={!canStep(undoStack)} onClick={() => step('undo')}>
              Annuler
            </button>
            <button type="button" className="button" disabled={!canStep(redoStack)} onClick={() => step('redo')}>
              Rétablir
            </button>
            <button type="button" className="button" disabled={!mayEdit || busy} onClick={duplicate}>
              Dupliquer
            </button>
            <button type="button" className="button" disabled={!mayEdit || busy || shown.deleted === true || remote !== null} onClick={() => void toggleArchive()}>
              {shown.archived ? 'Restaurer' : 'Archiver'}
            </button>
            <button type="button" className="button" disabled={busy} onClick={() => openExport()}>
              Exporter
            </button>
            <button type="button" className="button button-danger" disabled={!mayEdit || busy || remote !== null} onClick={() => void openDelete()}>
              Supprimer la situation
            </button>
            <button type="button" className="button" {...{ [FULL_SCREEN_CONTROL]: '' }} aria-pressed={fullScreen.fullscreen} onClick={() => void fullScreen.toggle()}>
              {fullScreen.fullscreen ? 'Quitter le plein écran' : 'Plein écran'}
            </button>
          </div>

          {/* The plan may reach beyond the canvas's view; the canvas clips it and pans to it. */}
          <div className="geo-editor">
            <GeoSidePanel
              plan={shown}
              tab={tab}
              onTab={setTab}
              search={search}
              onSearch={setSearch}
              disabled={readOnly || busy}
              onPickObject={pickObject}
              onLayers={changeLayers}
              onAnalyseSource={analyseSource}
            />
            <div className="geo-situations-canvas">
              <GeoPlanDrawing
                key={shown.id}
                plan={shown}
                selected={selected}
                onSelect={setSelected}
                onChange={changePlan}
                readOnly={readOnly || busy || remote !== null}
                frameRequest={frameRequest}
                focusRequest={focusRequest}
                flashing={flashing}
                onView={(visible) => {
                  view.current = visible;
                }}
              />
            </div>
            <GeoInspector
              plan={shown}
              projectId={projectId}
              draft={draft}
              selected={selected}
              disabled={readOnly || busy}
              remoteNotice={remote !== null}
              onType={typeObject}
              onBlur={blurSave}
              onPatch={patchPlan}
              onSaveProperties={() => void saveShown()}
              onDelete={deleteSelection}
            />
          </div>

          <footer className="geo-situations-status">
            <span className="geo-situations-dot" data-state={error ? 'error' : dirty ? 'dirty' : 'saved'} aria-hidden="true" />
            <span>{barState}</span>
            {counts ? (
              <span>
                {counts.visible} visibles · {counts.hidden} masqués · {counts.withoutPk} sans PK
              </span>
            ) : null}
            <span>BROUILLON · {shown.shared ? 'Partage chantier activé' : 'Local uniquement'}</span>
            {!shown.shared ? (
              <button type="button" className="button" disabled={readOnly || busy} onClick={() => void share()}>
                Partager avec le chantier
              </button>
            ) : null}
          </footer>
        </>
      ) : (
        <EmptyPage />
      )}

      {dialog === 'new' ? <NewSituationDialog records={records} plans={plans} busy={busy} onClose={() => setDialog(null)} onCreate={(name, siteId) => void createSituation(name, siteId)} /> : null}
      {dialog === 'delete' && base ? (
        <DeleteSituationDialog plan={base} busy={busy} error={deleteError} onClose={() => setDialog(null)} onDelete={() => void confirmDelete()} onRefused={setDeleteError} />
      ) : null}
      {dialog === 'export' && shown ? <ExportSituationDialog plan={shown} dirty={dirty} busy={busy} notice={exportNotice} onClose={() => setDialog(null)} onExport={(choice) => void runExport(choice)} /> : null}
      {picker ? <GeoObjectPicker onPick={addPicked} onClose={() => setPicker(false)} /> : null}
      {shown && importView === 'form' ? (
        <GeoImportDialog
          plan={shown}
          error={error}
          busy={busy}
          sources={imports.sources}
          choices={imports.choices}
          zones={imports.zones}
          axis={axis}
          onAxis={setAxis}
          families={families}
          onFamilies={setFamilies}
          progress={progress}
          canAnalyse={analysePages !== null}
          onImportFiles={importFiles}
          onChooseInputs={chooseInputs}
          onOpenPages={(id) => setImportView({ pages: id })}
          onAnalyse={analyse}
          onCancelAnalysis={() => running.current?.abort()}
          onClose={() => setImportView(null)}
        />
      ) : null}
      {shown && importView === 'inputs' ? (
        <InputDocumentsDialog
          groups={inputGroups}
          busy={busy}
          onChoose={chooseInput}
          onOpenInputs={onOpenInputs ? () => void guard(() => onOpenInputs(projectId)) : undefined}
          onClose={() => setImportView('form')}
        />
      ) : null}
      {shown && pagesOpen ? (
        <PageChoiceDialog
          inspection={pagesOpen}
          choice={imports.choices[pagesOpen.source.id] ?? ''}
          pages={choicePages(pagesOpen)}
          zones={imports.zones[pagesOpen.source.id] ?? {}}
          busy={busy}
          onPages={(pages) => setChoice(pagesOpen.source.id, pages)}
          onZones={(pageNumber, zones) => setZones(pagesOpen.source.id, pageNumber, zones)}
          onRemove={() => removeSource(pagesOpen.source.id)}
          onClose={() => setImportView('form')}
        />
      ) : null}
      {confirmation ? <ConfirmationDialog confirmation={confirmation} /> : null}
    </section>
  );
}

function EmptyPage() {
  const steps: [string, string][] = [
    ['01', 'Importer le document du chantier'],
    ['02', 'Revoir les propositions'],
    ['03', 'Éditer et exporter'],
  ];
  return (
    <div className="geo-situations-empty">
      <h2>Un réseau lisible. Chaque donnée traçable.</h2>
      <p>Choisissez un chantier, puis créez une situation. Importez un Plan Technique (PT), un plan de pose ou un plan d’implantation EXE pour générer une proposition à vérifier.</p>
      <ol>
        {steps.map(([number, text]) => (
          <li key={number}>
            <span>{number}</span>
            {text}
          </li>
        ))}
      </ol>
    </div>
  );
}

function ConfirmationDialog({ confirmation }: { confirmation: Confirmation }): ReactNode {
  const { title, text, unsaved, label, answer } = confirmation;
  return (
    <GeoDialogFrame title={title} onClose={() => answer('cancel')}>
      <p>{text}</p>
      <div className="geo-dialog-actions">
        <button type="button" className="button" autoFocus onClick={() => answer('cancel')}>
          Rester ici
        </button>
        {unsaved ? (
          <>
            <button type="button" className="button button-danger" onClick={() => answer('discard')}>
              Abandonner les modifications
            </button>
            <button type="button" className="button button-primary" onClick={() => answer('save')}>
              Enregistrer et continuer
            </button>
          </>
        ) : (
          <button type="button" className="button button-primary" onClick={() => answer('confirm')}>
            {label ?? 'Confirmer'}
          </button>
        )}
      </div>
    </GeoDialogFrame>
  );
}

