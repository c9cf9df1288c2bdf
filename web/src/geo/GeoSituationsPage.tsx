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
import { recoveryDraftWriter, type RecoveryDraftWriter } from '../recovery/draftWriter';
import { geoClient, GEO_REFRESH } from './client';
import { GeoDialog as GeoDialogFrame } from './GeoDialog';
import { FULL_SCREEN_CONTROL, useGeoFullScreen } from './fullScreen';
import { GeoPlanDrawing } from './GeoPlanDrawing';
import { DeleteSituationDialog, ExportSituationDialog, NewSituationDialog, type ExportChoice } from './GeoSituationDialogs';
import { exportSituation } from './situationExport';
import { geoErrorText, newTrackY } from './helpers';
import { newGeoObject, newGeoPlan, type GeoPlan } from './model';
import { applyPendingEdits, checkGeoPlanBeforeSave, geoCopyName, geoPlansEqual, hasPendingEdits, listedGeoPlans, noPendingEdits, type PendingEdits } from './planChecks';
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
  /** Recovery drafts are written and listed (a workstation bound to a central account whose commands are served). */
  recovery?: boolean;
};

type SaveMode = 'edit' | 'undo' | 'redo';
type ConfirmAnswer = 'cancel' | 'discard' | 'save' | 'confirm';
type Confirmation = { title: string; text: string; unsaved: boolean; label?: string; answer: (choice: ConfirmAnswer) => void };
type Dialog = 'new' | 'delete' | 'export' | null;

const NOT_EDITABLE = 'Ce chantier n’est pas modifiable dans cette session.';
const REMOTE_BLOCKS_SAVE = 'Une autre version est disponible. Rechargez-la ou conservez votre travail en copie avant d’enregistrer.';
const ACCESS_WITHDRAWN = 'L’accès à ce chantier a été retiré ou doit être actualisé. Vos saisies enregistrées sont conservées.';
const RECOVERY_WRITE_FAILED = 'Sauvegarde du brouillon à réessayer ; les saisies restent en mémoire.';
const EXPORT_CANCELLED = 'Export annulé : aucun fichier écrit.';
const ERROR_CLEAR_MS = 4000;
const BLUR_SAVE_MS = 250;

/** A failure the page reports only by its error text, the action having said nothing more. */
class Stopped extends Error {}

export function GeoSituationsPage({ user, initialProjectId, onReferences, onExit, onOpenInputs, recovery = false }: Props) {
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

  // The values the asynchronous code reads at the moment it runs.
  const live = useRef({ projectId, shown, base, draft, restored, plans, busy, confirmation, remote, undoStack, redoStack, dirty: false, readOnly: false });
  const generation = useRef(0);
  const mounted = useRef(true);
  const refreshPending = useRef(false);
  const refreshNumber = useRef(0);
  const writer = useRef<{ projectId: string; openedAt: number; writer: Promise<RecoveryDraftWriter> } | null>(null);

  const project = projects.find((candidate) => candidate.id === projectId);
  const mayEdit = user.role !== 'reader' && project !== undefined && (project.status === 'preparation' || project.status === 'active');
  const dirty = hasPendingEdits(draft) || restored;
  const readOnly = !mayEdit || shown?.archived === true || shown?.deleted === true || (remote !== null && remote.plan === null);
  const editingLocked = readOnly || busy || remote !== null;
  live.current = { projectId, shown, base, draft, restored, plans, busy, confirmation, remote, undoStack, redoStack, dirty, readOnly };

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
      const opened = { projectId: id, openedAt: Date.now(), writer: recoveryDraftWriter(id, 'geo') };
      opened.writer.catch(() => undefined);
      writer.current = opened;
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
      live.current.confirmation?.answer('cancel');
    };
    // Mount only: the initial project is read once.
  }, []);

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
    [open],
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
      .catch(() => mounted.current && setRecoveryNotice(RECOVERY_WRITE_FAILED));
  }, [recovery, projectId, shown, draft, restored, dirty]);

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

  const addTrack = () => {
    if (!shown || editingLocked) return;
    const number = shown.objects.filter((object) => object.kind === 'track').length + 1;
    const y = newTrackY(shown.objects);
    const track = newGeoObject('track', `V${number}`, { x: 100, y, x2: 1100, y2: y });
    changePlan({ ...shown, objects: [...shown.objects, track] });
    setSelected([track.id]);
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
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's' && live.current.shown && !live.current.readOnly) {
        event.preventDefault();
        void saveShown();
      }
      // A dialog's Escape closes the dialog only.
      if (event.key === 'Escape' && leaveFullScreen && !live.current.confirmation && !event.defaultPrevented && !document.querySelector('.geo-dialog')) void leaveFullScreen();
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
            <button type="button" className="button" disabled={editingLocked} onClick={addTrack}>
              Ajouter une voie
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
          <div className="geo-situations-canvas">
          <GeoPlanDrawing
            key={shown.id}
            plan={shown}
            selected={selected}
            onSelect={setSelected}
            onChange={changePlan}
            readOnly={readOnly || busy || remote !== null}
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

