// The page "Fiches de travail" of a project: its sheets with their progress
// and status, filtered, with their PDF, the new-sheet dialog and the editor
// of one sheet.

import { useCallback, useState } from 'react';
import type { User } from '../api/authClient';
import { BUSINESS_SYNCED, type Company, type Project } from '../api/projects';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { PlusIcon } from '../components/icons';
import { PdfPreviewDialog } from '../references/pdfViewer/PdfPreviewDialog';
import { LogoImage } from '../companies/LogoImage';
import { isOpen } from '../pages/projects/projectRules';
import { useProjectStations, useReloadOn } from '../platform/projectLoading';
import { WORK_SHEETS_CHANGED, workSheetsClient, type WorkSheetItem, type WorkSheetList } from '../api/worksheets';
import { defaultLogo, workSheetPdf } from './documents';
import { familyOf, referenceSize, sheetEquipment, showDate, sheetStatus, sheetTitle, sheetType, statistics, type Status, type WorkSheet } from './model';
import { NewSheetDialog } from './NewSheetDialog';
import { outputSheet, type OpenSheet } from './sheetActions';
import { ReferenceEditor } from './ReferenceEditor';
import { SheetEditor } from './SheetEditor';
import { ReadingsProgress, StatusBadge } from './widgets';
import { DeleteConfirmation } from '../components/DeleteConfirmation';
import { editorClosed, removeDocument } from '../components/projectDocument/DocumentEditor';
import './worksheets.css';
import { DefaultLogoChip, ProjectDocumentList, ProjectDocumentListItem, ProjectDocumentListPage, ProjectDocumentListSection, ProjectDocumentStart, useListPageMessages } from '../components/projectDocument/ProjectDocumentPages';

type Props = { user: User; project: Project; companies: Company[]; onBack: () => void };

type Filter = 'toutes' | 'preparee' | 'terrain' | 'hors';
const FILTERS: Array<[Filter, string, (status: Status) => boolean]> = [
  ['toutes', 'Toutes', () => true],
  ['preparee', 'À imprimer', (status) => status === 'preparee'],
  ['terrain', 'Au terrain', (status) => status === 'terrain' || status === 'saisie'],
  ['hors', 'Hors tolérance', (status) => status === 'hors'],
];

/** The second line of a listed sheet. */
function sheetFacts(sheet: WorkSheet): string {
  const type = sheetType(sheet.type);
  const count = sheetEquipment(sheet).length;
  const equipment = type.id === 'cdv-voie' ? `${count} CDV · ${(sheet.joints ?? []).length} joints` : `${count} ${familyOf(sheet.type).label}`;
  return [sheet.poste?.trim(), equipment, sheet.agents?.trim() ? `Agents : ${sheet.agents.trim()}` : '', sheet.imprimeeLe ? `imprimée le ${showDate(sheet.imprimeeLe)}` : '']
    .filter(Boolean)
    .join(' · ');
}

export const authorName = (user: User) => `${user.firstName} ${user.lastName}`.trim();

export function WorkSheetsPage({ user, project, companies, onBack }: Props) {
  const [list, setList] = useState<WorkSheetList>();
  const { error, setError, setNotice, messages } = useListPageMessages();
  const [filter, setFilter] = useState<Filter>('toutes');
  const [creating, setCreating] = useState(false);
  const [opened, setOpened] = useState<OpenSheet | null>(null);
  const [deleting, setDeleting] = useState<WorkSheetItem | null>(null);
  const [preview, setPreview] = useState<{ title: string; load: () => Promise<Uint8Array> } | null>(null);
  const [busy, setBusy] = useState(false);
  const [editingReference, setEditingReference] = useState(false);
  const editable = Boolean(list?.canEdit) && isOpen(project.status);
  const reference = list?.consignes?.doc ?? null;
  const logo = defaultLogo(project, companies);

  const load = useCallback(() => {
    workSheetsClient
      .list(project.id)
      .then(setList)
      .catch((failure: unknown) => setError(errorText(failure)));
  }, [project.id]);
  useReloadOn(load, [WORK_SHEETS_CHANGED, BUSINESS_SYNCED]);
  const stations = useProjectStations(project.id);

  const output = async (action: 'save' | 'print', item: WorkSheetItem) => {
    setBusy(true);
    try {
      const { notice: said } = await outputSheet({ action, sheet: item, project, companies, reference, editable });
      if (said) setNotice(said);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  if (editingReference)
    return (
      <ReferenceEditor
        project={project}
        stations={stations}
        stored={list?.consignes ?? null}
        editable={editable}
        onClose={(message) => {
          setEditingReference(false);
          if (message) setNotice(message);
          load();
        }}
      />
    );

  if (opened)
    return (
      <SheetEditor
        project={project}
        companies={companies}
        editable={editable}
        stations={stations}
        reference={reference}
        agentsKnown={[...new Set((list?.items ?? []).flatMap((item) => (item.doc.agents ?? '').split(',').map((name) => name.trim()).filter(Boolean)))]}
        opened={opened}
        onClose={editorClosed(setOpened, setNotice, load)}
      />
    );

  const items = list?.items ?? [];
  const rows = items.map((item) => {
    const stats = statistics(item.doc);
    return { item, stats, status: sheetStatus(item.doc, stats) };
  });
  const shown = rows.filter((row) => FILTERS.find(([key]) => key === filter)![2](row.status));

  return (
    <ProjectDocumentListPage
      className="worksheets-page"
      back={project.name}
      onBack={onBack}
      title="Fiches de travail"
      subtitle="Relevés à imprimer pour les agents, contrôle des valeurs au retour du terrain."
      logo={logo ? <DefaultLogoChip image={<LogoImage hash={logo.hash} label={logo.label} size={28} />} label={logo.label} /> : null}
      {...messages}
    >
      <ProjectDocumentStart
        title="Préparer une intervention de relevés"
        text="Choisissez le type de fiche (CDV en voie ou au poste, BSP, DCV), le poste et les équipements : fréquences, PK des joints et plages min/max sont repris du référentiel. Imprimez en PDF A3, puis saisissez les valeurs au retour."
      >
        {editable ? (
          <Button type="button" onClick={() => setCreating(true)}>
            <PlusIcon size={16} /> Nouvelle fiche
          </Button>
        ) : null}
        <Button type="button" variant="outline" disabled={list === undefined} onClick={() => setEditingReference(true)}>
          Référentiel <span className="tag">{referenceSize(reference)}</span>
        </Button>
      </ProjectDocumentStart>
      <ProjectDocumentListSection
        titleId="worksheets-list-title"
        title="Fiches du chantier"
        aside={
          <div className="worksheet-filters" role="tablist" aria-label="Filtre des fiches">
            {FILTERS.map(([key, label]) => (
              <button key={key} type="button" role="tab" aria-selected={filter === key} onClick={() => setFilter(key)}>
                {label}
              </button>
            ))}
          </div>
        }
        loading={list === undefined && !error}
        empty={
          list && shown.length === 0
            ? items.length > 0
              ? 'Aucune fiche pour ce filtre.'
              : list.consignes
                ? 'Aucune fiche de travail : créez-en une pour la prochaine intervention.'
                : 'Commencez par le référentiel (CDV, BSP, DCV : repères, fréquences, PK, plages min/max), puis créez une fiche.'
            : null
        }
      >
        <ProjectDocumentList>
          {shown.map(({ item, stats, status }) => {
            const sheet = item.doc;
            const title = sheetTitle(sheet);
            return (
              <ProjectDocumentListItem
                key={item.id}
                date={sheet.date}
                under={sheet.nuit?.trim()}
                title={title}
                detail={sheetFacts(sheet)}
                extra={<ReadingsProgress stats={stats} />}
                onOpen={() => setOpened(item)}
                actions={{
                  before: <StatusBadge status={status} />,
                  preview: { onClick: () => setPreview({ title, load: () => workSheetPdf(sheet, reference, project, companies) }) },
                  pdf: { label: 'Fiche PDF', disabled: busy, onClick: () => void output('save', item) },
                  print: { disabled: busy, onClick: () => void output('print', item) },
                  onDelete: editable ? () => setDeleting(item) : undefined,
                }}
              />
            );
          })}
        </ProjectDocumentList>
      </ProjectDocumentListSection>
      {creating ? (
        <NewSheetDialog
          reference={reference}
          stations={stations}
          defaultPoste={project.details.post?.trim() ?? ''}
          author={authorName(user)}
          onCancel={() => setCreating(false)}
          onEditReference={() => {
            setCreating(false);
            setEditingReference(true);
          }}
          onCreate={(doc) => {
            setCreating(false);
            setOpened({ id: null, revision: 0, doc });
          }}
        />
      ) : null}
      {preview ? <PdfPreviewDialog title={preview.title} subtitle={`${project.number} · aperçu avant impression`} load={preview.load} onClose={() => setPreview(null)} /> : null}
      {deleting ? (
        <DeleteConfirmation
          title="Supprimer cette fiche ?"
          message={`${sheetTitle(deleting.doc)} et ses valeurs saisies — suppression définitive : elle ne peut pas être annulée.`}
          tick="Je supprime définitivement cette fiche de travail."
          confirm="Supprimer définitivement"
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            const target = deleting;
            setDeleting(null);
            void removeDocument({
              saved: target,
              remove: (id, revision) => workSheetsClient.remove(project.id, id, revision),
              changedEvent: WORK_SHEETS_CHANGED,
              removedNotice: `${sheetTitle(target.doc)} supprimée définitivement.`,
              onClose: (message = '') => setNotice(message),
              onRefused: (failure) => setError(errorText(failure)),
            });
          }}
        />
      ) : null}
    </ProjectDocumentListPage>
  );
}
