// The editor of one work sheet: four tabs, the logo, the PDF, the signed
// scan, the saves (manual, by the scan actions and before a synchronisation
// run), leaving and deletion.

import { useCallback, useState } from 'react';
import type { Company, Project } from '../api/projects';
import type { Station } from '../platform/projectLoading';
import { errorText } from '../api/errorText';
import { LogoPicker } from '../companies/LogoPicker';
import { PdfPreviewDialog } from '../references/pdfViewer/PdfPreviewDialog';
import { useStoredDraft } from '../platform/useStoredDraft';
import { LogoImage } from '../companies/LogoImage';
import { WORK_SHEETS_CHANGED, workSheetsClient } from '../api/worksheets';
import { defaultLogo, offeredLogos, workSheetPdf } from './documents';
import { sheetStatus, sheetTitle, sheetType, statistics, familyOf, type Reference, type WorkSheet } from './model';
import { outputSheet, type OpenSheet } from './sheetActions';
import { EquipmentTab, IdentificationTab, ReadingsTab, ReturnTab } from './SheetTabs';
import { StatusBadge } from './widgets';
import { DeleteConfirmation } from '../components/DeleteConfirmation';
import { DocumentHeading, DocumentTabs, removeDocument } from '../components/projectDocument/DocumentEditor';
import { ProjectDocumentToolbar, useLeaveGuard } from '../components/projectDocument/ProjectDocumentPages';

type Props = {
  project: Project;
  companies: Company[];
  editable: boolean;
  stations: Station[];
  reference: Reference | null;
  agentsKnown: string[];
  opened: OpenSheet;
  onClose: (notice?: string) => void;
};

type Tab = 'identification' | 'equipements' | 'releves' | 'retour';

export const SAVE_UNDER_WAY = 'Attendez la fin de l’enregistrement de la fiche de travail.';

export function SheetEditor({ project, companies, editable, stations, reference, agentsKnown, opened, onClose }: Props) {
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [tab, setTab] = useState<Tab>(opened.id ? 'releves' : 'identification');
  const [picking, setPicking] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [preview, setPreview] = useState<{ title: string; subtitle: string; load: () => Promise<Uint8Array> } | null>(null);
  const { draft, setDraft, saved, busy, modified, save, take } = useStoredDraft<WorkSheet>({
    opened,
    editable,
    store: (id, revision, doc) => workSheetsClient.save(project.id, id, revision, doc),
    stored: () => workSheetsClient.list(project.id).then(({ items }) => items),
    savedNotice: 'Fiche de travail enregistrée.',
    changedEvent: WORK_SHEETS_CHANGED,
    underWay: SAVE_UNDER_WAY,
    setError,
    setNotice,
    onGone: onClose,
  });
  const [outputting, setOutputting] = useState(false);
  const readOnly = !editable || busy || outputting;

  const change = useCallback((update: (sheet: WorkSheet) => WorkSheet) => setDraft((current) => update(current)), []);
  const title = sheetTitle(draft);
  const stats = statistics(draft);
  const status = sheetStatus(draft, stats);
  const inherited = defaultLogo(project, companies);
  const pdf = () => workSheetPdf(draft, reference, project, companies);
  const output = async (action: 'save' | 'print') => {
    setOutputting(true);
    try {
      const { notice: said, marked } = await outputSheet({ action, sheet: { id: saved.id, revision: saved.revision, doc: draft }, project, companies, reference, editable });
      if (marked) take(marked);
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
      remove: (id, revision) => workSheetsClient.remove(project.id, id, revision),
      changedEvent: WORK_SHEETS_CHANGED,
      removedNotice: `${title} supprimée définitivement.`,
      onClose,
      onRefused: (failure) => {
        setDeleting(false);
        setError(errorText(failure));
      },
    });
  const { leave } = useLeaveGuard({ guarded: editable && modified, message: 'Les modifications de cette fiche seront perdues.', save, onClose: () => onClose() });
  const cdvVoie = sheetType(draft.type).id === 'cdv-voie';
  const family = familyOf(draft.type);
  const tabs: Array<[Tab, string]> = [
    ['identification', 'Identification'],
    ['equipements', cdvVoie ? 'CDV et joints' : family.label],
    ['releves', `Relevés${stats.out.length ? ` (${stats.out.length})` : ''}`],
    ['retour', 'Retour et scan'],
  ];
  const tabProps = { sheet: draft, readOnly, onChange: change };

  return (
    <div className="worksheet-editor stack">
      <ProjectDocumentToolbar
        back="Fiches de travail"
        onBack={leave}
        logo={{ image: <LogoImage hash={draft.logoHash ?? inherited?.hash ?? null} label="Logo de la fiche" size={28} />, label: 'Logo', disabled: readOnly, onPick: () => setPicking(true) }}
        onPreview={() => setPreview({ title, subtitle: `${project.number} · aperçu avant impression`, load: pdf })}
        pdf={{ label: 'Fiche PDF', disabled: busy || outputting, onClick: () => void output('save') }}
        print={{ disabled: busy || outputting, onClick: () => void output('print') }}
        save={{ editable, stored: saved.id !== null, modified, busy, onDelete: () => setDeleting(true), onSave: () => void save().catch(() => undefined) }}
      />
      <DocumentHeading
        eyebrow="Fiche de travail"
        title={title}
        tag={editable && modified ? (saved.id ? 'Modifiée' : 'Nouvelle') : null}
        badge={<StatusBadge status={status} />}
        project={project}
        editable={editable}
        error={error}
        onErrorClose={() => setError('')}
        notice={notice}
        onNoticeDone={() => setNotice('')}
      />
      <DocumentTabs label="Onglets de la fiche" tabs={tabs} current={tab} onSelect={setTab} />
      <div role="tabpanel">
        {tab === 'identification' ? <IdentificationTab {...tabProps} stations={stations} reference={reference} agentsKnown={agentsKnown} /> : null}
        {tab === 'equipements' ? <EquipmentTab {...tabProps} reference={reference} /> : null}
        {tab === 'releves' ? <ReadingsTab {...tabProps} reference={reference} /> : null}
        {tab === 'retour' ? (
          <ReturnTab
            {...tabProps}
            projectId={project.id}
            projectNumber={project.number}
            onError={setError}
            onPreview={(name, load) => setPreview({ title: name, subtitle: 'Fiche signée', load })}
            onSaveWith={(doc) => save(doc)}
          />
        ) : null}
      </div>

      {picking ? (
        <LogoPicker
          title="Logo de la fiche"
          intro="Logo imprimé en haut de la fiche de travail."
          current={draft.logoHash}
          logos={offeredLogos(project, companies)}
          inheritLabel="Comme le chantier"
          inheritedHash={inherited?.hash ?? null}
          sampleTitle="FICHE DE TRAVAIL"
          onChoose={(hash) => {
            change((sheet) => ({ ...sheet, logoHash: hash }));
            setPicking(false);
          }}
          onClose={() => setPicking(false)}
        />
      ) : null}
      {preview ? <PdfPreviewDialog title={preview.title} subtitle={preview.subtitle} load={preview.load} onClose={() => setPreview(null)} /> : null}
      {deleting ? (
        <DeleteConfirmation
          title="Supprimer cette fiche ?"
          message={`${title} et ses valeurs saisies — suppression définitive : elle ne peut pas être annulée.`}
          tick="Je supprime définitivement cette fiche de travail."
          confirm="Supprimer définitivement"
          onCancel={() => setDeleting(false)}
          onConfirm={() => void remove()}
        />
      ) : null}
    </div>
  );
}
