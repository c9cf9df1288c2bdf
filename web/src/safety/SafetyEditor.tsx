// The editor of one safety document: its form by kind, the logo, the PDF
// (preview, save, print), the save, leaving with changes and deletion.

import { useCallback, useState } from 'react';
import type { Company, Project } from '../api/projects';
import { DeleteConfirmation } from '../components/DeleteConfirmation';
import { DocumentHeading, removeDocument } from '../components/projectDocument/DocumentEditor';
import { ProjectDocumentToolbar, useLeaveGuard } from '../components/projectDocument/ProjectDocumentPages';
import { errorText } from '../api/errorText';
import { LogoPicker } from '../companies/LogoPicker';
import { PdfPreviewDialog } from '../references/pdfViewer/PdfPreviewDialog';
import { useStoredDraft } from '../platform/useStoredDraft';
import { LogoImage } from '../companies/LogoImage';
import { BriefingForm } from './BriefingForm';
import { SAFETY_CHANGED, safetyClient } from '../api/safety';
import { defaultLogo, documentFileName, documentPdf, offeredLogos, outputPdf } from './documents';
import { IsolationForm, NoticeForm } from './SheetForms';
import { documentTitle, kindOf, type SafetyDocument } from './model';

export type OpenDocument = { id: string | null; revision: number; doc: SafetyDocument };

type Props = { project: Project; companies: Company[]; editable: boolean; opened: OpenDocument; onClose: (notice?: string) => void };

export const SAVE_UNDER_WAY = 'Attendez la fin de l’enregistrement du document de sécurité.';

export function SafetyEditor({ project, companies, editable, opened, onClose }: Props) {
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [picking, setPicking] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [preview, setPreview] = useState(false);
  const [outputting, setOutputting] = useState(false);
  const kind = kindOf(opened.doc.kind);
  const { draft, setDraft, saved, busy, modified, save } = useStoredDraft<SafetyDocument>({
    opened,
    editable,
    store: (id, revision, doc) => safetyClient.save(project.id, id, revision, doc),
    stored: () => safetyClient.list(project.id).then(({ items }) => items),
    savedNotice: `${kind.label} enregistré.`,
    changedEvent: SAFETY_CHANGED,
    underWay: SAVE_UNDER_WAY,
    setError,
    setNotice,
    onGone: onClose,
    // Safety documents never leave the workstation: a synchronisation run does not wait for them.
    flushBeforeSync: false,
  });
  const readOnly = !editable || busy;
  const change = useCallback((update: (doc: SafetyDocument) => SafetyDocument) => setDraft((current) => update(current)), [setDraft]);
  const title = documentTitle(draft);
  const inherited = defaultLogo(project, companies);
  const make = () => documentPdf(draft, { project, companies });

  const output = async (action: 'save' | 'print') => {
    setOutputting(true);
    try {
      const said = await outputPdf(action, project.id, make, documentFileName(draft, project));
      if (said) setNotice(said);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setOutputting(false);
    }
  };
  const remove = () =>
    removeDocument({
      saved,
      remove: (id, revision) => safetyClient.remove(project.id, id, revision),
      changedEvent: SAFETY_CHANGED,
      removedNotice: `${title} supprimé définitivement.`,
      onClose,
      onRefused: (failure) => {
        setDeleting(false);
        setError(errorText(failure));
      },
    });
  const { leave } = useLeaveGuard({ guarded: editable && modified, message: 'Les modifications de ce document seront perdues.', save, onClose: () => onClose() });
  const formProps = { readOnly, onError: setError };

  return (
    <div className="safety-editor stack">
      <ProjectDocumentToolbar
        back="Sécurité"
        onBack={leave}
        logo={{ image: <LogoImage hash={draft.logoHash ?? inherited?.hash ?? null} label="Logo du document" size={28} />, label: 'Logo', disabled: readOnly, onPick: () => setPicking(true) }}
        onPreview={() => setPreview(true)}
        pdf={{ label: 'PDF', disabled: outputting, onClick: () => void output('save') }}
        print={{ disabled: outputting, onClick: () => void output('print') }}
        save={{ editable, stored: saved.id !== null, modified, busy, onDelete: () => setDeleting(true), onSave: () => void save().catch(() => undefined) }}
      />
      <DocumentHeading
        eyebrow={kind.short}
        eyebrowStyle={{ color: kind.tone }}
        title={title}
        tag={editable && modified ? (saved.id ? 'Modifié' : 'Nouveau') : null}
        project={project}
        editable={editable}
        error={error}
        onErrorClose={() => setError('')}
        notice={notice}
        onNoticeDone={() => setNotice('')}
      />
      {draft.kind === 'briefing' ? <BriefingForm doc={draft} companyName={companies.find((company) => company.id === project.companyId)?.name ?? ''} onChange={(doc) => change(() => doc)} {...formProps} /> : null}
      {draft.kind === 'ies' ? <NoticeForm doc={draft} onChange={(doc) => change(() => doc)} {...formProps} /> : null}
      {draft.kind === 'isolement' ? <IsolationForm doc={draft} onChange={(doc) => change(() => doc)} {...formProps} /> : null}

      {picking ? (
        <LogoPicker
          title="Logo du document"
          intro="Logo imprimé en haut du document de sécurité."
          current={draft.logoHash}
          logos={offeredLogos(project, companies)}
          inheritLabel="Comme le chantier"
          inheritedHash={inherited?.hash ?? null}
          sampleTitle={kind.label.toUpperCase()}
          onChoose={(hash) => {
            change((doc) => ({ ...doc, logoHash: hash }));
            setPicking(false);
          }}
          onClose={() => setPicking(false)}
        />
      ) : null}
      {preview ? <PdfPreviewDialog title={title} subtitle={`${project.number} · aperçu avant impression`} load={make} onClose={() => setPreview(false)} /> : null}
      {deleting ? (
        <DeleteConfirmation
          title="Supprimer ce document ?"
          message={`${title} — suppression définitive : elle ne peut pas être annulée.`}
          tick="Je supprime définitivement ce document de sécurité."
          confirm="Supprimer définitivement"
          onCancel={() => setDeleting(false)}
          onConfirm={() => void remove()}
        />
      ) : null}
    </div>
  );
}
