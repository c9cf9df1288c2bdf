// The ITE workspace of one project: the input form of one zone with the
// calculation results beside it. The results follow the typing (650 ms after
// the last change), the draft saves itself (800 ms after the last change),
// the most recently updated zone reopens on the first visit, and with a
// central account each edit is also written as a recovery draft. The shell
// keeps it mounted while another area is shown (`isActive` false) and asks it
// to `flush` before it leaves the session.

import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState } from 'react';
import type { User } from '../api/authClient';
import { iteClient, type IteInputs, type IteSheet, type IteSummary } from '../api/ite';
import type { IteCalculation } from '../api/iteCalculation';
import { BUSINESS_SYNCED, projectsClient, type Project, type ProjectRecord } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../components/errorText';
import { addFlushAction } from '../lib/flushActions';
import { recoveryDraftWriter, recoveryServed, type RecoveryDraftWriter } from '../recovery/draftWriter';
import { ITE_FIELD_MAX_LENGTH } from './formSections';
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
  const pendingSave = useRef<Promise<void> | null>(null);
  const firstLoadDone = useRef(false);
  const typed = useRef(false);
  // Grows with each edit: a calculation made for older inputs is dropped.
  const edits = useRef(0);
  const writer = useRef<RecoveryDraftWriter | null>(null);
  const protections = useRef(0);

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
  const nothingUnsaved = () => pendingSave.current === null && sameInputs(inputsRef.current, savedRef.current);
  const fail = (failed: unknown, retry = false) => setFailure({ message: errorText(failed), retry });

  const saveDraft = useCallback((): Promise<void> => {
    const previous = pendingSave.current;
    const run = async () => {
      if (previous) await previous.catch(() => undefined);
      const sending = inputsRef.current;
      if (!editableRef.current || sameInputs(sending, savedRef.current)) return;
      setSaveStatus('Enregistrement…');
      const current = sheetRef.current;
      try {
        const reply = await iteClient.save(current?.id ?? null, current?.revision ?? null, sending, false);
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
        setSaveStatus('Brouillon enregistré');
        setFailure(null);
        setSummaries((list) => [summaryOf(reply), ...list.filter((entry) => entry.id !== reply.id)]);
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

  useImperativeHandle(ref, () => ({ flush: saveDraft }), [saveDraft]);
  useEffect(() => addFlushAction(saveDraft), [saveDraft]);

  // The recovery drafts, for a user who may write with a central account.
  useEffect(() => {
    if (!cloud || !mayWrite) return;
    if (!recoveryServed()) {
      setProtection('unavailable');
      return;
    }
    let live = true;
    recoveryDraftWriter(project.id).then(
      (opened) => {
        if (live) writer.current = opened;
      },
      () => live && setProtection('unavailable'),
    );
    return () => {
      live = false;
      writer.current = null;
    };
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
          setFeedback('Cette zone a été supprimée sur un autre poste.');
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
      setFeedback(VISA_RESET);
    } else {
      setFeedback('');
    }
    typed.current = true;
    edits.current += 1;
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

  const calculation = shown?.result ?? null;
  const shownIssues = (calculation?.issues ?? []).filter((issue) => visited.has(issue.field));
  const fieldIssues = new Map<string, string>();
  for (const issue of shownIssues) if (!fieldIssues.has(issue.field)) fieldIssues.set(issue.field, issue.message);
  const resultsState: ResultsState = recalculating ? 'recalculating' : stale ? 'stale' : 'current';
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
        <Button type="button" variant="outline" onClick={() => void chooseProject()}>
          Changer de chantier
        </Button>
      </div>
      <header className="ite-head no-print">
        <p className="eyebrow">CIRCUITS DE VOIE</p>
        <h1>Calcul ITE</h1>
        <p className="muted">Saisissez la zone, retrouvez ses réglages et conservez vos versions.</p>
        <p className="ite-count">
          {summaries.length} zone{summaries.length === 1 ? '' : 's'} · 9 montages
        </p>
      </header>
      <p className="ite-status-line no-print" role="status">
        {statusLine}
      </p>
      {feedback ? (
        <p className="ite-feedback no-print" role="status">
          {feedback}
        </p>
      ) : null}
      <div className="ite-layout">
        <IteForm
          inputs={inputs}
          disabled={!editable}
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
        <IteResults calculation={calculation} inputs={shown?.inputs ?? inputs} issues={shownIssues} state={resultsState} onField={focusField} />
      </div>
      <PrintedSummary inputs={shown?.inputs ?? inputs} author={`${user.firstName} ${user.lastName}`} />
    </section>
  );
});
