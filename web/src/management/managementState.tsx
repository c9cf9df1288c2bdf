// The state a management screen shares with its dialogs: the project's
// listing and team, the document being worked on or read by OCR, the dialog
// open and the last error, with the dialogs drawn over the screen.

import { useCallback, useEffect, useRef, useState } from 'react';
import { BUSINESS_SYNCED, projectsClient, type Project } from '../api/projects';
import { errorText } from '../api/errorText';
import { CorrectionDialog, DeleteDocumentDialog, VersionPreview } from './ManagementDialogs';
import { managementClient, type DocumentVersion, type DocumentView, type ManagementListing } from '../api/management';
import type { Section, TeamPerson } from './model';

export type Dialog =
  | { kind: 'person'; section: Section }
  | { kind: 'correct'; view: DocumentView; section: Section }
  | { kind: 'delete'; view: DocumentView; sectionLabel: string }
  | { kind: 'preview'; title: string; version: DocumentVersion; page?: number };

const OPEN_STATUSES = new Set(['preparation', 'active']);

/** The management folder of a project: its listing, the team, what is running and the dialogs. */
export function useManagement(project: Project) {
  const [listing, setListing] = useState<ManagementListing>();
  const [team, setTeam] = useState<TeamPerson[]>([]);
  const [busy, setBusy] = useState<string>();
  // The document whose OCR reading this card started and still waits for.
  const [reading, setReading] = useState<string>();
  const [dialog, setDialog] = useState<Dialog>();
  const [error, setError] = useState('');
  const shown = useRef(true);

  const reload = useCallback(async () => {
    try {
      const answer = await managementClient.list(project.id);
      if (shown.current) setListing(answer);
      return answer;
    } catch (failure) {
      if (shown.current) setError(errorText(failure));
      return undefined;
    }
  }, [project.id]);

  useEffect(() => {
    shown.current = true;
    void reload();
    projectsClient
      .team(project.id)
      .then((answer) => shown.current && setTeam(answer.members.map((member) => ({ id: member.id, name: member.name, role: member.role }))))
      .catch(() => shown.current && setTeam([]));
    const onSynced = () => void reload();
    window.addEventListener(BUSINESS_SYNCED, onSynced);
    return () => {
      shown.current = false;
      window.removeEventListener(BUSINESS_SYNCED, onSynced);
    };
  }, [project.id, reload]);

  /** Runs an action on a document: busy meanwhile, its error shown, the list reloaded whatever the outcome. */
  const run = useCallback(
    async (id: string, action: () => Promise<unknown>) => {
      setBusy(id);
      setError('');
      try {
        await action();
      } catch (failure) {
        if (shown.current) setError(errorText(failure));
      } finally {
        await reload();
        if (shown.current) setBusy(undefined);
      }
    },
    [reload],
  );

  /** Reads a version by OCR, the document shown as being read meanwhile. */
  const readByOcr = useCallback(async (id: string, versionId: string) => {
    setReading(id);
    try {
      await managementClient.ocr(id, versionId);
    } finally {
      if (shown.current) setReading(undefined);
    }
  }, []);

  const manager = Boolean(listing?.canManage) && OPEN_STATUSES.has(project.status);
  return { listing, team, busy, reading, readByOcr, dialog, setDialog, error, setError, reload, run, manager };
}

export type Management = ReturnType<typeof useManagement>;

/** The dialogs a management screen opens, drawn over it. */
export function ManagementDialogs({ project, management }: { project: Project; management: Management }) {
  const { dialog, setDialog, reload } = management;
  if (!dialog) return null;
  const close = () => setDialog(undefined);
  const done = () => {
    close();
    void reload();
  };
  if (dialog.kind === 'correct') return <CorrectionDialog view={dialog.view} section={dialog.section} onSaved={done} onCancel={close} />;
  if (dialog.kind === 'delete') return <DeleteDocumentDialog view={dialog.view} sectionLabel={dialog.sectionLabel} onDeleted={done} onCancel={close} />;
  if (dialog.kind === 'preview') return <VersionPreview projectId={project.id} title={dialog.title} version={dialog.version} page={dialog.page} onClose={close} />;
  return null;
}
