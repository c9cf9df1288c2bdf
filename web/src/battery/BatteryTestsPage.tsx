// The page "Décharges batterie" of a project: its tests, created empty or
// from the bench's measurement files, with their documents, and the editor
// of one test.

import { useCallback, useRef, useState } from 'react';
import { BATTERY_TESTS_CHANGED, batteryTestsClient, type BatteryTestItem } from '../api/batteryTests';
import type { User } from '../api/authClient';
import { BUSINESS_SYNCED, type Company, type Project } from '../api/projects';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { PlusIcon } from '../components/icons';
import { PdfPreviewDialog } from '../references/pdfViewer/PdfPreviewDialog';
import { editorClosed, removeDocument } from '../components/projectDocument/DocumentEditor';
import { LogoImage } from '../companies/LogoImage';
import { isOpen } from '../pages/projects/projectRules';
import { useProjectStations, useReloadOn } from '../platform/projectLoading';
import { readBenchFiles } from './benchFile';
import { BatteryEditor, DeleteDialog, type OpenTest } from './BatteryEditor';
import { frNumber, shortDuration } from './displays';
import { companyLogoHash, printDossier, testDossier } from './documents';
import { BenchFileInput } from './fields';
import { MAX_RECORDINGS, retained, summarize } from './recording';
import { documentName, newTest, stationLine, testTitle, type BatteryTest } from './testDocument';
import { ProjectDocumentList, ProjectDocumentListItem, ProjectDocumentListPage, ProjectDocumentListSection, ProjectDocumentStart, useListPageMessages } from '../components/projectDocument/ProjectDocumentPages';

type Props = { user: User; project: Project; companies: Company[]; onBack: () => void };

const userName = (user: User) => `${user.firstName} ${user.lastName}`.trim();

export function BatteryTestsPage({ user, project, companies, onBack }: Props) {
  const [items, setItems] = useState<BatteryTestItem[]>();
  const [canEdit, setCanEdit] = useState(false);
  const { error, setError, setNotice, messages } = useListPageMessages();
  const [opened, setOpened] = useState<OpenTest | null>(null);
  const [deleting, setDeleting] = useState<BatteryTestItem | null>(null);
  const [preview, setPreview] = useState<{ title: string; load: () => Promise<Uint8Array> } | null>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const editable = canEdit && isOpen(project.status);
  const company = companies.find((entry) => entry.id === project.companyId);
  const logoHash = companyLogoHash(project, companies);

  const load = useCallback(() => {
    batteryTestsClient
      .list(project.id)
      .then((answer) => {
        setItems(answer.items);
        setCanEdit(answer.canEdit);
      })
      .catch((failure: unknown) => setError(errorText(failure)));
  }, [project.id]);
  useReloadOn(load, [BATTERY_TESTS_CHANGED, BUSINESS_SYNCED]);
  const stations = useProjectStations(project.id);

  const station = project.details.post?.trim() ?? '';
  const create = () => setOpened({ id: null, revision: 0, doc: newTest({ station, userName: userName(user) }) });
  const fromFiles = async (files: File[]) => {
    const { recordings, error: failures } = await readBenchFiles(files);
    setError(failures);
    const kept = recordings.slice(0, MAX_RECORDINGS);
    if (kept.length === 0) return;
    const date = /^\d{4}-\d{2}-\d{2}/.exec(kept[0].debut)?.[0];
    setOpened({ id: null, revision: 0, doc: newTest({ station, userName: userName(user), date, recordings: kept }) });
  };
  const saveDossier = async (test: BatteryTest) => {
    try {
      const path = await batteryTestsClient.saveFile(project.id, await testDossier(test, project, companies), documentName(test, project.name));
      if (path) setNotice(`Dossier PDF enregistré : ${path}`);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  if (opened)
    return (
      <BatteryEditor
        project={project}
        companies={companies}
        editable={editable}
        stations={stations}
        opened={opened}
        onClose={editorClosed(setOpened, setNotice, load)}
      />
    );

  const count = items?.length ?? 0;
  return (
    <ProjectDocumentListPage
      className="battery-page"
      back={project.name}
      onBack={onBack}
      title="Décharges batterie"
      subtitle={
        <>
          {project.number} · {count} {count > 1 ? 'essais' : 'essai'} d’autonomie
        </>
      }
      logo={
        logoHash ? (
          <span className="row">
            <LogoImage hash={logoHash} label={company?.name ?? project.name} size={40} />
            <span>
              <strong>{company?.name ?? project.name}</strong>
              <span className="muted"> Logo imprimé par défaut</span>
            </span>
          </span>
        ) : null
      }
      {...messages}
    >
      <ProjectDocumentStart
        title="Test autonomie batterie"
        text="Dossier VT : relevés avant décharge, tensions des éléments au floating, à 1 h, 2 h et 69,9 %, alarmes au MCA, courbe du banc. Dossier PDF au format du dossier VT."
      >
        <Button type="button" disabled={!editable} onClick={create}>
          <PlusIcon size={16} /> Nouvel essai
        </Button>
        <BenchFileInput inputRef={fileRef} onFiles={(files) => void fromFiles(files)} />
        <Button type="button" variant="outline" disabled={!editable} onClick={() => fileRef.current?.click()}>
          Depuis un fichier du banc
        </Button>
      </ProjectDocumentStart>
      <ProjectDocumentListSection
        titleId="battery-list-title"
        title="Essais du chantier"
        loading={items === undefined && !error}
        empty={items && items.length === 0 ? 'Aucun essai de décharge : créez-en un, ou importez directement le fichier de mesure (.txt) du banc de décharge.' : null}
      >
        <ProjectDocumentList>
          {(items ?? []).map((item) => {
            const test = item.doc as unknown as BatteryTest;
            const recordings = test.enregistrements ?? [];
            const kept = retained(recordings, test.principal);
            const summary = kept ? summarize(kept) : null;
            const facts = [
              stationLine(test),
              test.capacite?.trim() ? `${test.capacite.trim()} Ah` : '',
              `${recordings.length} ${recordings.length > 1 ? 'enregistrements' : 'enregistrement'}`,
            ].filter(Boolean);
            return (
              <ProjectDocumentListItem
                key={item.id}
                date={test.date}
                title={testTitle(test)}
                detail={facts.join(' · ')}
                extra={
                  summary ? (
                    <span>
                      {frNumber(summary.capacite, 1)} Ah · {shortDuration(summary.duree ?? 0)} · {frNumber(summary.vAtteinte, 2)} V
                    </span>
                  ) : null
                }
                onOpen={() => setOpened({ id: item.id, revision: item.revision, doc: test })}
                actions={{
                  preview: { label: 'Aperçu du dossier', onClick: () => setPreview({ title: testTitle(test), load: () => testDossier(test, project, companies) }) },
                  pdf: { label: 'Dossier PDF', onClick: () => void saveDossier(test) },
                  print: { label: 'Imprimer le dossier', onClick: () => void printDossier(test, project, companies, setError) },
                  onDelete: editable ? () => setDeleting(item) : undefined,
                }}
              />
            );
          })}
        </ProjectDocumentList>
      </ProjectDocumentListSection>
      {preview ? <PdfPreviewDialog title={preview.title} subtitle={`${project.number} · aperçu avant impression`} load={preview.load} onClose={() => setPreview(null)} /> : null}
      {deleting ? (
        <DeleteDialog
          title={testTitle(deleting.doc as unknown as BatteryTest)}
          count={((deleting.doc as unknown as BatteryTest).enregistrements ?? []).length}
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            const target = deleting;
            setDeleting(null);
            void removeDocument({
              saved: target,
              remove: (id, revision) => batteryTestsClient.remove(project.id, id, revision),
              changedEvent: BATTERY_TESTS_CHANGED,
              removedNotice: `${testTitle(target.doc as unknown as BatteryTest)} supprimé définitivement.`,
              onClose: (message = '') => setNotice(message),
              onRefused: (failure) => setError(errorText(failure)),
            });
          }}
        />
      ) : null}
    </ProjectDocumentListPage>
  );
}
