// The ITE workspace of one project: the input form of one zone with the
// calculation results beside it. The results follow the typing (650 ms after
// the last change), the draft saves itself (800 ms after the last change),
// the most recently updated zone reopens on the first visit, and with a
// central account each edit is also written as a recovery draft. The shell
// keeps it mounted while another area is shown (`isActive` false) and asks it
// to `flush` before it leaves the session.

import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState } from 'react';
import type { User } from '../api/authClient';
import { iteClient, type IteExportFormat, type IteExportScope, type IteInputs, type IteSheet, type IteSummary, type IteVersion } from '../api/ite';
import type { IteCalculation } from '../api/iteCalculation';
import { BUSINESS_SYNCED, projectsClient, type Project, type ProjectRecord } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { useScreenHeading } from '../components/screenFocus';
import { InvokeError } from '../api/transport';
import { addFlushAction } from '../lib/flushActions';
import { recoveryClient, type RecoveryDraft } from '../api/recovery';
import { makeDraftWriter, recoveryDraftWriter, type RecoveryDraftWriter } from '../recovery/draftWriter';
import { flushRecoveryDrafts, pendingDraftIds } from '../platform/recoveryDrafts';
import { ITE_FIELD_MAX_LENGTH } from './formSections';
import { checkFeedbackText, IteCheckFeedback } from './IteCheckFeedback';
import { IteConfirm } from './IteConfirm';
import { IteDocumentPanel, type PreparedZone } from './IteDocumentPanel';
import { IteExportDialog } from './IteExportDialog';
import { frenchDateTime, IteVersions } from './IteVersions';
import { fieldId, FIRST_OPEN_SECTIONS, IteForm, sectionOf } from './IteForm';
import { IteResults, type ResultsState } from './IteResults';
import { PrintedSummary } from './PrintedSummary';
import { mayWriteIte } from './rights';
import './ite.css';

export const CALCULATION_DELAY_MS = 650;
export const AUTOSAVE_DELAY_MS = 800;

const VALIDATED = 'Validé par agent qualifié';
/** The fields whose change leaves the technical visa standing. */
const VISA_FIELDS: ReadonlySet<string> = new Set(['technicalVisa', 'visaAgent', 'visaDate', 'notes']);
const VISA_RESET = 'Saisie modifiée : le visa technique doit être confirmé à nouveau.';
/** A refusal of the workspace itself, shown as its words. */
const refusal = (message: string) => new InvokeError(message, 'Validation');
/** How long the feedback of a deletion stays. */
export const DELETION_FEEDBACK_MS = 10_000;
const EXCEL_OPENED = 'Copie de la fiche ouverte dans le tableur. Les modifications faites dans le tableur ne sont pas réimportées dans Corvantile Studio.';
const EXCEL_NOT_OPENED = 'La fiche a été créée, mais le tableur n’a pas pu s’ouvrir. Ouvrez ce fichier avec le tableur : ';

/** The inputs of a new zone: the project's identity and the place its details give. */
export function newZoneInputs(project: Project): IteInputs {
  const inputs: IteInputs = { projectId: project.id, projectName: project.name, projectNumber: project.number };
  for (const key of ['region', 'line', 'post']) {
    const value = project.details?.[key]?.trim();
    if (value) inputs[key] = value;
  }
  return inputs;
}

export function sameInputs(a: IteInputs, b: IteInputs): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => Object.hasOwn(b, key) && a[key] === b[key]);
}

const summaryOf = ({ completedAt, id, title, revision, updatedAt }: IteSheet): IteSummary => ({ completedAt, id, title, revision, updatedAt });

type Protection = 'none' | 'pending' | 'done' | 'failed' | 'unavailable';
const PROTECTION_TEXT: Record<Protection, string> = {
  none: '',
  pending: 'Protection de la saisie…',
  done: 'Saisie protégée sur cet appareil',
  failed: 'Protection échouée — ne fermez pas l’application',
  unavailable: 'Protection hors ligne indisponible',
};

type Failure = { message: string; retry: boolean };
export type IteViewMode = 'form' | 'split' | 'preview';
const VIEW_MODES: readonly [IteViewMode, string][] = [
  ['form', 'Formulaire'],
  ['split', 'Formulaire et aperçu'],
  ['preview', 'Aperçu fiche'],
];
/** The open confirmation: a version's deletion, the zone's deletion or the project's reset. */
type Confirmation = { kind: 'version'; version: number } | { kind: 'zone' } | { kind: 'reset' };
type Shown = { result: IteCalculation; inputs: IteInputs };

export type IteWorkspaceHandle = { flush: () => Promise<void> };

type Props = {
  user: User;
  project: Project;
  onChooseProject: () => void;
  isActive?: boolean;
  cloud?: boolean;
};

export const IteWorkspace = forwardRef<IteWorkspaceHandle, Props>(function IteWorkspace({ user, project, onChooseProject, isActive = true, cloud = false }, ref) {
  const mayWrite = mayWriteIte(user, project);
  const screenHeading = useScreenHeading(isActive);
  const [start] = useState(() => newZoneInputs(project));
  // The latest values also live outside the rendering cycle, for the timers and the saves.
  const [inputs, setInputsState] = useState(start);
  const inputsRef = useRef(start);
  const [saved, setSavedState] = useState(start);
  const savedRef = useRef(start);
  const [sheet, setSheetState] = useState<IteSheet | null>(null);
  const sheetRef = useRef<IteSheet | null>(null);
  const [summaries, setSummaries] = useState<IteSummary[]>([]);
  const [records, setRecords] = useState<ProjectRecord[]>([]);
  const [shown, setShown] = useState<Shown | null>(null);
  const [stale, setStale] = useState(false);
  const [recalculating, setRecalculating] = useState(false);
  const [visited, setVisited] = useState<ReadonlySet<string>>(() => new Set());
  const [open, setOpen] = useState<ReadonlySet<number>>(FIRST_OPEN_SECTIONS);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [saveStatus, setSaveStatus] = useState('Nouvelle fiche');
  const [feedback, setFeedback] = useState('');
  const [protection, setProtection] = useState<Protection>('none');
  const [busy, setBusyState] = useState(false);
  const busyRef = useRef(false);
  const [showAllIssues, setShowAllIssues] = useState(false);
  const [lastCheck, setLastCheck] = useState<IteCalculation | null>(null);
  const [excelNotice, setExcelNotice] = useState('');
  const [versions, setVersions] = useState<IteVersion[] | null>(null);
  const [viewed, setViewed] = useState<IteVersion | null>(null);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [confirmRunning, setConfirmRunning] = useState(false);
  const [confirmError, setConfirmError] = useState('');
  const feedbackTimer = useRef<number | undefined>(undefined);
  const [viewMode, setViewMode] = useState<IteViewMode>('form');
  const pendingSave = useRef<Promise<void> | null>(null);
  // Set while a zone's deletion or the project's reset runs: no draft save may bring the zone back.
  const deleting = useRef(false);
  const firstLoadDone = useRef(false);
  const typed = useRef(false);
  // Grows with each edit: a calculation made for older inputs is dropped.
  const edits = useRef(0);
  const writer = useRef<RecoveryDraftWriter | null>(null);
  const protections = useRef(0);
  // The drafts of earlier sessions that the status line offers to recover, newest first.
  const [recoverable, setRecoverable] = useState<RecoveryDraft[]>([]);

  const editable = mayWrite && !sheet?.completedAt;
  const editableRef = useRef(editable);
  editableRef.current = editable;

  const setInputs = (next: IteInputs) => {
    inputsRef.current = next;
    setInputsState(next);
  };
  const setSaved = (next: IteInputs) => {
    savedRef.current = next;
    setSavedState(next);
  };
  const setSheet = (next: IteSheet | null) => {
    sheetRef.current = next;
    setSheetState(next);
  };
  /** A zone read from the store, shown as it stands. */
  const showStored = (stored: IteSheet) => {
    setSheet(stored);
    setInputs(stored.inputs);
    setSaved(stored.inputs);
    setShown({ result: stored.result, inputs: stored.inputs });
    setStale(false);
  };
  /** A feedback text; a lasting one goes after ten seconds unless replaced. */
  const showFeedback = (text: string, lasting = false) => {
    window.clearTimeout(feedbackTimer.current);
    setFeedback(text);
    if (lasting) feedbackTimer.current = window.setTimeout(() => setFeedback(''), DELETION_FEEDBACK_MS);
  };
  const nothingUnsaved = () => pendingSave.current === null && sameInputs(inputsRef.current, savedRef.current);
  const fail = (failed: unknown, retry = false) => setFailure({ message: errorText(failed), retry });

  // Once a save has reached the database, the form's drafts (kind none) serve no more: the older ones go, and
  // this writer's own unless it holds typing the save did not carry; never the draft of a write still pending.
  // Its own draft gone, the form writes under a new ticket; its own write refused for a full folder is sent again.
  const pruneDrafts = async () => {
    if (!writer.current) return;
    const listed = await recoveryClient.list(project.id);
    const pending = await pendingDraftIds();
    const current = writer.current;
    if (!current) return;
    const own = current.ticketId();
    const ownSaved = sameInputs(inputsRef.current, savedRef.current);
    const ids = listed.map((draft) => draft.id).filter((id) => !pending.has(id) && (id !== own || ownSaved));
    if (ids.length === 0) return;
    if (own !== null && ids.includes(own)) writer.current = makeDraftWriter(project.id);
    await recoveryClient.delete(project.id, '', ids);
    setRecoverable((drafts) => drafts.filter((draft) => !ids.includes(draft.id)));
    if (own === null || !pending.has(own)) return;
    const attempt = protections.current;
    await current.flush();
    if (attempt === protections.current) setProtection('done');
  };

  const saveDraft = useCallback((snapshot = false): Promise<void> => {
    const previous = pendingSave.current;
    const run = async () => {
      if (previous) await previous.catch(() => undefined);
      const sending = inputsRef.current;
      if (deleting.current || !editableRef.current || (!snapshot && sameInputs(sending, savedRef.current))) return;
      setSaveStatus('Enregistrement…');
      const current = sheetRef.current;
      try {
        const reply = await iteClient.save(current?.id ?? null, current?.revision ?? null, sending, snapshot);
        setSheet(reply);
        if (inputsRef.current === sending) {
          // Nothing typed meanwhile: the reply's inputs carry what the save wrote.
          setInputs(reply.inputs);
          setSaved(reply.inputs);
          setShown({ result: reply.result, inputs: reply.inputs });
          setStale(false);
        } else {
          setSaved(sending);
        }
        setSaveStatus(snapshot ? 'Version enregistrée' : 'Brouillon enregistré');
        setFailure(null);
        setSummaries((list) => [summaryOf(reply), ...list.filter((entry) => entry.id !== reply.id)]);
        pruneDrafts().catch((failed: unknown) => fail(failed));
      } catch (failed) {
        setSaveStatus('Échec d’enregistrement');
        fail(failed, editableRef.current);
        throw failed;
      }
    };
    const tracked: Promise<void> = run().finally(() => {
      if (pendingSave.current === tracked) pendingSave.current = null;
    });
    pendingSave.current = tracked;
    return tracked;
  }, []);

  const flush = useCallback(() => saveDraft(), [saveDraft]);
  useImperativeHandle(ref, () => ({ flush }), [flush]);
  useEffect(() => addFlushAction(flush), [flush]);
  useEffect(() => () => window.clearTimeout(feedbackTimer.current), []);

  // The recovery drafts, for a user who may write with a central account. A refused ticket is
  // asked again after the next synchronisation run: a project created on this workstation is
  // refused for a moment, until that run stores its grant.
  const [ticketRound, setTicketRound] = useState(0);
  useEffect(() => {
    if (!cloud || !mayWrite) return;
    let live = true;
    const askAgain = () => live && setTicketRound((round) => round + 1);
    recoveryDraftWriter(project.id).then(
      (opened) => {
        if (!live) return;
        writer.current = opened;
        if (nothingUnsaved()) setProtection('none');
        else protect(inputsRef.current);
      },
      () => {
        if (!live) return;
        setProtection('unavailable');
        window.addEventListener(BUSINESS_SYNCED, askAgain, { once: true });
      },
    );
    return () => {
      live = false;
      writer.current = null;
      window.removeEventListener(BUSINESS_SYNCED, askAgain);
    };
    // The helpers it calls only touch refs and state setters.
  }, [cloud, mayWrite, project.id, ticketRound]);

  // The drafts an earlier session left, offered once at the start; this session's own is not one of them.
  useEffect(() => {
    if (!cloud || !mayWrite) return;
    let live = true;
    recoveryClient.list(project.id).then(
      (drafts) => live && setRecoverable(drafts.filter((draft) => draft.id !== writer.current?.ticketId())),
      (failed: unknown) => live && fail(failed),
    );
    return () => {
      live = false;
      setRecoverable([]);
    };
    // The helpers it calls only touch refs and state setters.
  }, [cloud, mayWrite, project.id]);

  // Each activation reads the zone list and the records; the first one reopens the latest zone.
  useEffect(() => {
    if (!isActive) return;
    let live = true;
    Promise.all([iteClient.list(project.id), projectsClient.records(project.id)])
      .then(async ([listed, read]) => {
        if (!live) return;
        setSummaries(listed);
        setRecords(read);
        if (firstLoadDone.current) return;
        firstLoadDone.current = true;
        if (listed.length === 0 || typed.current) return;
        const latest = await iteClient.get(listed[0].id);
        if (typed.current || !nothingUnsaved()) return;
        showStored(latest);
        setSaveStatus('Dernière zone rouverte');
      })
      .catch((failed: unknown) => live && fail(failed));
    return () => {
      live = false;
    };
    // The helpers it calls only touch refs and state setters.
  }, [isActive, project.id]);

  // Another workstation's changes: the list, then the current zone unless something is unsaved.
  useEffect(() => {
    const onSynced = async () => {
      try {
        const listed = await iteClient.list(project.id);
        setSummaries(listed);
        const current = sheetRef.current;
        if (!current || !nothingUnsaved()) return;
        if (!listed.some((entry) => entry.id === current.id)) {
          const fresh = newZoneInputs(project);
          setSheet(null);
          setInputs(fresh);
          setSaved(fresh);
          setShown(null);
          setStale(false);
          setVisited(new Set());
          setSaveStatus('Nouvelle fiche');
          showFeedback('Cette zone a été supprimée sur un autre poste.');
          return;
        }
        const reread = await iteClient.get(current.id);
        if (!nothingUnsaved()) return;
        showStored(reread);
        setSaveStatus('Version locale actualisée après synchronisation');
      } catch (failed) {
        fail(failed);
      }
    };
    const listener = () => void onSynced();
    window.addEventListener(BUSINESS_SYNCED, listener);
    return () => window.removeEventListener(BUSINESS_SYNCED, listener);
    // The helpers it calls only touch refs and state setters.
  }, [project]);

  // The calculation of the inputs shown, once the typing pauses; a stored zone shows its stored result.
  useEffect(() => {
    if (sameInputs(inputs, saved)) return;
    const edit = edits.current;
    const timer = window.setTimeout(() => {
      setRecalculating(true);
      iteClient.calculate(inputs).then(
        (result) => {
          if (edits.current !== edit) return;
          setShown({ result, inputs });
          setStale(false);
          setRecalculating(false);
        },
        (failed: unknown) => {
          setRecalculating(false);
          fail(failed);
        },
      );
    }, CALCULATION_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [inputs, saved]);

  // The automatic save, once the typing pauses; the sheet's revision restarts it too.
  const revision = sheet?.revision;
  useEffect(() => {
    if (!editable || sameInputs(inputs, saved)) return;
    const timer = window.setTimeout(() => void saveDraft().catch(() => undefined), AUTOSAVE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [inputs, saved, revision, editable, saveDraft]);

  const protect = (next: IteInputs) => {
    const drafts = writer.current;
    if (!drafts) return;
    const attempt = (protections.current += 1);
    setProtection('pending');
    drafts.write(next, sheetRef.current?.id ?? null, sheetRef.current?.revision ?? null).then(
      () => attempt === protections.current && setProtection('done'),
      (failed: unknown) => {
        setProtection('failed');
        fail(failed);
      },
    );
  };

  const edit = (key: string, typedValue: string) => {
    const value = typedValue.slice(0, ITE_FIELD_MAX_LENGTH);
    const current = inputsRef.current;
    const next = { ...current, [key]: value };
    if (!VISA_FIELDS.has(key) && (current[key] ?? '') !== value && current.technicalVisa === VALIDATED) {
      next.technicalVisa = 'À vérifier';
      showFeedback(VISA_RESET);
    } else {
      showFeedback('');
    }
    typed.current = true;
    edits.current += 1;
    setLastCheck(null);
    setInputs(next);
    protect(next);
    setStale(true);
    setSaveStatus('Modifications en cours…');
  };

  const leave = (key: string) => setVisited((keys) => (keys.has(key) ? keys : new Set(keys).add(key)));

  const focusField = (key: string) => {
    const section = sectionOf(key);
    if (section >= 0) setOpen((sections) => new Set(sections).add(section));
    window.requestAnimationFrame(() => {
      const field = document.getElementById(fieldId(key));
      field?.scrollIntoView({ behavior: 'smooth', block: 'center' });
      field?.focus({ preventScroll: true });
    });
  };

  const chooseProject = () =>
    saveDraft().then(onChooseProject, () => undefined);

  /** One toolbar action at a time; its failure goes to the alert banner. */
  const run = async (action: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusyState(true);
    try {
      await action();
    } catch (failed) {
      fail(failed);
    } finally {
      busyRef.current = false;
      setBusyState(false);
    }
  };
  /** Saves the draft; a failure is already shown by the save. */
  const draftSaved = (snapshot = false) => saveDraft(snapshot).then(() => true, () => false);

  /** Shows a stored zone, or a new one, as the start of a fresh visit. */
  const showZone = (zone: IteSheet | null) => {
    const shownInputs = zone ? { ...zone.inputs, projectId: project.id } : newZoneInputs(project);
    edits.current += 1;
    setSheet(zone);
    setInputs(shownInputs);
    setSaved(shownInputs);
    setShown(zone ? { result: zone.result, inputs: shownInputs } : null);
    setStale(false);
    setRecalculating(false);
    setVisited(new Set());
    setShowAllIssues(false);
    setVersions(null);
    setViewed(null);
  };

  const openZone = (id: string | null) =>
    run(async () => {
      firstLoadDone.current = true;
      setFailure(null);
      showFeedback('');
      setLastCheck(null);
      setExcelNotice('');
      if (!(await draftSaved())) return;
      showZone(id ? await iteClient.get(id) : null);
      setSaveStatus(id ? 'Brouillon chargé' : 'Nouvelle fiche');
    });

  /** A new zone typed with the inputs of the newest draft: the automatic save makes it a new sheet. */
  const recoverDraft = () =>
    run(async () => {
      const draft = recoverable[0];
      if (!draft) return;
      await flushRecoveryDrafts();
      if (!(await draftSaved())) return;
      firstLoadDone.current = true;
      typed.current = true;
      showZone(null);
      setInputs({ ...draft.inputs, projectId: project.id });
      setStale(true);
      setRecoverable([]);
      setSaveStatus('Copie récupérée — à enregistrer sur cet appareil');
    });

  const check = () =>
    run(async () => {
      setShowAllIssues(true);
      const checked = inputsRef.current;
      const result = await iteClient.calculate(checked);
      setShown({ result, inputs: checked });
      setLastCheck(result);
      setStale(false);
      showFeedback(checkFeedbackText(result));
    });

  const saveVersion = () =>
    run(async () => {
      setShowAllIssues(true);
      if (!(await draftSaved(true))) return;
      const title = sheetRef.current?.title.trim();
      showFeedback(`Version enregistrée avec succès pour « ${title || 'cette zone'} ». Retrouvez-la dans Versions.`);
      setExcelNotice('');
      setVersions(null);
    });

  const setCompleted = (completed: boolean) =>
    run(async () => {
      setShowAllIssues(true);
      if (!(await draftSaved())) return;
      const current = sheetRef.current;
      if (!current) return;
      setSheet(await iteClient.complete(current.id, current.revision, completed));
      setSummaries(await iteClient.list(project.id));
      setSaveStatus(completed ? 'Zone terminée · version conservée' : 'Zone reprise en brouillon');
      setFailure(null);
    });

  const showVersions = () =>
    run(async () => {
      const current = sheetRef.current;
      if (current) setVersions(await iteClient.versions(current.id));
    });

  const leaveVersion = () => {
    setViewed(null);
    setVersions(null);
  };

  const openExcel = () =>
    run(async () => {
      setExcelNotice('');
      setFailure(null);
      const reply = await iteClient.openMaintenance({ ...(viewed?.inputs ?? inputsRef.current) }, sheetRef.current?.id ?? null, viewed?.version ?? null);
      if (reply.opened) setExcelNotice(EXCEL_OPENED);
      else setFailure({ message: `${EXCEL_NOT_OPENED}${reply.path}`, retry: false });
    });

  const exportFile = async (scope: IteExportScope, format: IteExportFormat) => {
    if (scope === 'project') await saveDraft();
    return iteClient.exportFile(
      project.id,
      scope,
      format,
      { ...(viewed?.inputs ?? inputsRef.current) },
      sheetRef.current?.id ?? null,
      scope === 'zone' ? (viewed?.version ?? null) : null,
    );
  };

  /** The zone the document panel shows, its draft saved unless a version is viewed. */
  const prepareDocument = async (): Promise<PreparedZone> => {
    if (!viewed) await saveDraft();
    const current = sheetRef.current;
    if (!current) throw refusal('Renseignez et enregistrez une zone pour afficher sa fiche.');
    return { sheetId: current.id, revision: current.revision };
  };

  const openConfirmation = (next: Confirmation) => {
    setConfirmError('');
    setConfirmation(next);
  };
  const closeConfirmation = () => {
    setConfirmation(null);
    setConfirmError('');
  };

  const deleteVersion = async (version: number) => {
    const current = sheetRef.current;
    if (!current || confirmRunning) return;
    setConfirmRunning(true);
    try {
      await iteClient.deleteVersion(project.id, current.id, version);
      setVersions(await iteClient.versions(current.id));
      if (viewed?.version === version) setViewed(null);
      showFeedback(`Version ${version} supprimée. Le brouillon et les autres versions sont conservés.`, true);
      closeConfirmation();
    } catch (failed) {
      setConfirmError(errorText(failed));
    } finally {
      setConfirmRunning(false);
    }
  };

  const removeZones = async (kind: 'zone' | 'reset') => {
    if (confirmRunning) return;
    setConfirmRunning(true);
    deleting.current = true;
    try {
      await pendingSave.current?.catch(() => undefined);
      const current = sheetRef.current;
      if (kind === 'zone') {
        if (!current) throw refusal('Aucune zone sélectionnée.');
        await iteClient.delete(project.id, current.id, current.revision);
      } else {
        await iteClient.reset(project.id);
      }
      typed.current = false;
      showZone(null);
      setSummaries((list) => (kind === 'zone' ? list.filter((entry) => entry.id !== current?.id) : []));
      setSaveStatus('Nouvelle fiche');
      showFeedback(
        kind === 'reset'
          ? 'Toutes les fiches ITE de ce chantier ont été supprimées.'
          : cloud
            ? 'Zone supprimée sur ce poste. La suppression sera transmise aux autres postes à la synchronisation ; une trace est conservée dans l’historique central.'
            : 'Zone supprimée avec ses versions. Les autres zones sont conservées.',
        true,
      );
    } catch (failed) {
      fail(failed);
    } finally {
      deleting.current = false;
      setConfirmRunning(false);
      closeConfirmation();
    }
  };

  const calculation = viewed?.result ?? shown?.result ?? null;
  const shownInputs = viewed?.inputs ?? shown?.inputs ?? inputs;
  const shownIssues = (calculation?.issues ?? []).filter((issue) => showAllIssues || visited.has(issue.field));
  const fieldIssues = new Map<string, string>();
  for (const issue of shownIssues) if (!fieldIssues.has(issue.field)) fieldIssues.set(issue.field, issue.message);
  const resultsState: ResultsState = viewed ? 'current' : recalculating ? 'recalculating' : stale ? 'stale' : 'current';
  const zoneCount = summaries.length + (!sheet && (inputs.zone ?? '').trim() ? 1 : 0);
  const alone = !cloud;
  const confirmProject = (
    <p>
      <strong>
        {project.number} · {project.name}
      </strong>
    </p>
  );
  const zoneTitle = sheet?.title.trim() || (inputs.zone ?? '').trim() || 'cette zone';
  const statusLine = [saveStatus, editable ? 'Sauvegarde automatique locale' : 'Consultation seule', PROTECTION_TEXT[protection]].filter(Boolean).join(' · ');

  return (
    <section className="ite-workspace">
      {failure ? (
        <AlertBanner
          message={failure.message}
          onClose={() => setFailure(null)}
          content={
            failure.retry && editable ? (
              <Button type="button" variant="outline" onClick={() => void saveDraft().catch(() => undefined)}>
                Réessayer l’enregistrement
              </Button>
            ) : undefined
          }
        />
      ) : null}
      <div className="ite-context no-print">
        <span>
          <strong>
            {project.number} · {project.name}
          </strong>
          <span className="muted">
            {' '}
            {mayWrite ? 'Chantier actif' : 'Chantier en consultation seule'}
            {sheet?.completedAt ? ' · Zone terminée' : ''}
          </span>
        </span>
        <span className="row">
          <Button type="button" variant="outline" disabled={busy} onClick={() => void chooseProject()}>
            Changer de chantier
          </Button>
          {mayWrite && alone ? (
            <Button type="button" variant="outline" className="is-danger" disabled={busy} onClick={() => openConfirmation({ kind: 'reset' })}>
              Remise à zéro
            </Button>
          ) : null}
        </span>
      </div>
      <header className="ite-head no-print">
        <p className="eyebrow">CIRCUITS DE VOIE</p>
        <h1 {...screenHeading}>Calcul ITE</h1>
        <p className="muted">Saisissez la zone, retrouvez ses réglages et conservez vos versions.</p>
        <p className="ite-count">
          {summaries.length} zone{summaries.length === 1 ? '' : 's'} · 9 montages
        </p>
      </header>
      <div className="ite-toolbar no-print" role="toolbar" aria-label="Actions de la zone">
        <label className="ite-zone-choice">
          <span>Fiche de travail</span>
          <select value={sheet?.id ?? ''} disabled={busy} onChange={(event) => void openZone(event.target.value)}>
            <option value="" disabled>
              Nouvelle zone non enregistrée
            </option>
            {summaries.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.title} · {entry.id.slice(0, 8)} · {frenchDateTime(entry.updatedAt)}
                {entry.completedAt ? ' · Terminée' : ''}
              </option>
            ))}
          </select>
        </label>
        {mayWrite ? (
          <Button type="button" variant="outline" disabled={busy} onClick={() => void openZone(null)}>
            Nouvelle zone
          </Button>
        ) : null}
        {mayWrite && sheet ? (
          <Button type="button" variant="outline" disabled={busy || viewed !== null} onClick={() => void setCompleted(!sheet.completedAt)}>
            {sheet.completedAt ? 'Reprendre la zone' : 'Terminer la zone'}
          </Button>
        ) : null}
        <Button type="button" variant="outline" disabled={busy || viewed !== null} onClick={() => void check()}>
          Vérifier les saisies
        </Button>
        <Button type="button" variant="outline" disabled={busy || !sheet} onClick={() => void showVersions()}>
          Versions
        </Button>
        {editable ? (
          <Button type="button" variant="outline" disabled={busy || viewed !== null} onClick={() => void saveVersion()}>
            Enregistrer une version
          </Button>
        ) : null}
        {mayWrite && sheet ? (
          <Button type="button" variant="outline" className="is-danger" disabled={busy || viewed !== null} onClick={() => openConfirmation({ kind: 'zone' })}>
            Supprimer la zone
          </Button>
        ) : null}
        <Button type="button" variant="outline" disabled={busy} onClick={() => void openExcel()}>
          Ouvrir la fiche Excel
        </Button>
        <Button
          type="button"
          variant="outline"
          disabled={!calculation || (!viewed && (stale || recalculating))}
          onClick={() => setViewMode('preview')}
        >
          Imprimer
        </Button>
        <IteExportDialog
          disabled={busy}
          projectName={project.name}
          zoneName={(viewed?.inputs ?? inputs).zone ?? ''}
          zoneCount={zoneCount}
          viewedVersion={viewed?.version ?? null}
          onExport={exportFile}
        />
      </div>
      <div className="ite-views no-print" role="group" aria-label="Affichage">
        {VIEW_MODES.map(([mode, label]) => (
          <Button key={mode} type="button" variant={viewMode === mode ? 'default' : 'outline'} aria-pressed={viewMode === mode} onClick={() => setViewMode(mode)}>
            {label}
          </Button>
        ))}
      </div>
      <div className="ite-status-bar no-print">
        <p className="ite-status-line" role="status">
          {statusLine}
        </p>
        {recoverable.length > 0 ? (
          <button type="button" className="ite-link" disabled={busy} onClick={() => void recoverDraft()}>
            Récupérer la saisie du {frenchDateTime(recoverable[0].recordedAt)} dans une nouvelle fiche
          </button>
        ) : null}
      </div>
      {feedback || lastCheck ? (
        <div className="ite-feedback no-print" role="status">
          {feedback ? <p>{feedback}</p> : null}
          {lastCheck ? <IteCheckFeedback check={lastCheck} inputs={inputsRef.current} onField={focusField} /> : null}
        </div>
      ) : null}
      {excelNotice ? (
        <p className="ite-notice no-print" role="status">
          {excelNotice}
        </p>
      ) : null}
      {versions ? (
        <IteVersions
          versions={versions}
          viewed={viewed?.version ?? null}
          cloud={cloud}
          mayDelete={mayWrite && alone}
          onView={setViewed}
          onDelete={(entry) => openConfirmation({ kind: 'version', version: entry.version })}
          onBack={leaveVersion}
        />
      ) : null}
      {viewed ? (
        <p className="ite-notice no-print" role="status">
          Version {viewed.version} en lecture seule · {viewed.result.ruleVersion}
        </p>
      ) : null}
      <div className={`ite-layout is-${viewMode}`}>
        {viewMode === 'preview' ? null : (
          <IteForm
            inputs={viewed?.inputs ?? inputs}
            disabled={!editable || viewed !== null}
            issues={fieldIssues}
            installations={records.filter((record) => record.kind === 'installation')}
            open={open}
            onToggle={(section) =>
              setOpen((sections) => {
                const next = new Set(sections);
                if (!next.delete(section)) next.add(section);
                return next;
              })
            }
            onEdit={edit}
            onLeave={leave}
          />
        )}
        {viewMode === 'form' ? null : (
          <IteDocumentPanel
            key={`${project.id}/${sheet?.id ?? ''}/${viewed?.version ?? ''}`}
            projectId={project.id}
            sheetId={sheet?.id ?? null}
            version={viewed?.version ?? null}
            changeKey={JSON.stringify(viewed?.inputs ?? inputs)}
            mayPublish={mayWrite && calculation?.status === 'VÉRIFIÉ' && !stale}
            prepare={prepareDocument}
          />
        )}
        {viewMode === 'preview' ? null : (
          <IteResults calculation={calculation} inputs={shownInputs} issues={shownIssues} state={resultsState} onField={focusField} />
        )}
      </div>
      <PrintedSummary inputs={shownInputs} version={viewed} user={`${user.firstName} ${user.lastName}`} />
      {confirmation?.kind === 'version' ? (
        <IteConfirm
          title={`Supprimer la version ${confirmation.version} ?`}
          confirm="Supprimer cette version"
          running={confirmRunning}
          runningLabel="Suppression…"
          error={confirmError}
          onCancel={closeConfirmation}
          onConfirm={() => void deleteVersion(confirmation.version)}
        >
          <p>Cette suppression est définitive. Le brouillon de la zone et les autres versions seront conservés.</p>
        </IteConfirm>
      ) : confirmation ? (
        <IteConfirm
          title={confirmation.kind === 'zone' ? 'Supprimer cette zone ?' : 'Remettre les fiches ITE à zéro ?'}
          confirm={confirmation.kind === 'reset' ? 'Supprimer toutes les fiches ITE' : cloud ? 'Supprimer cette zone sur tous les postes' : 'Supprimer cette zone et ses versions'}
          running={confirmRunning}
          runningLabel="Suppression…"
          onCancel={closeConfirmation}
          onConfirm={() => void removeZones(confirmation.kind)}
        >
          {confirmProject}
          <p>
            {confirmation.kind === 'zone' && cloud
              ? `La zone « ${zoneTitle} » sera retirée de ce chantier sur tous les postes après synchronisation. Elle ne pourra plus être modifiée. Ses versions et la trace de suppression sont conservées dans l’historique central. Cette action est irréversible.`
              : `${confirmation.kind === 'zone' ? `La zone « ${zoneTitle} » sera définitivement supprimée` : 'Toutes les fiches ITE de ce chantier seront définitivement supprimées'}, avec ${
                  confirmation.kind === 'zone' ? 'son brouillon et toutes ses versions enregistrées' : 'les zones terminées, les brouillons et toutes leurs versions enregistrées'
                }. La saisie en cours sera également effacée. Cette action est irréversible.`}
          </p>
          <p>Les autres chantiers et les informations de ce chantier seront conservés.</p>
        </IteConfirm>
      ) : null}
    </section>
  );
});
