// The page "Sécurité" of a project: the documents of the project by kind,
// the cards that create them, the rules poster printed alone, and the editor
// of one document.

import { useCallback, useEffect, useState } from 'react';
import type { User } from '../api/authClient';
import type { Company, Project } from '../api/projects';
import { Button } from '../components/Button';
import { DeleteConfirmation } from '../components/DeleteConfirmation';
import { errorText } from '../api/errorText';
import { PlusIcon } from '../components/icons';
import { PdfPreviewDialog } from '../references/pdfViewer/PdfPreviewDialog';
import { editorClosed, removeDocument } from '../components/projectDocument/DocumentEditor';
import { useReloadOn } from '../platform/projectLoading';
import { LogoImage } from '../companies/LogoImage';
import { isOpen } from '../pages/projects/projectRules';
import { SAFETY_CHANGED, safetyClient, type SafetyItem, type SafetyList } from '../api/safety';
import { defaultLogo, documentFileName, documentPdf, outputPdf, rulesPdf, rulesPdfName } from './documents';
import { documentTitle, KINDS, listDetail, listTitle, newBriefing, newIsolation, newNotice, type Kind, type Lang, type SafetyDocument } from './model';
import { LanguageSelect } from './fields';
import { offeredLangs } from './labels';
import { SafetyEditor, type OpenDocument } from './SafetyEditor';
import './safety.css';
import { DefaultLogoChip, ProjectDocumentList, ProjectDocumentListItem, ProjectDocumentListPage, ProjectDocumentListSection, useListPageMessages } from '../components/projectDocument/ProjectDocumentPages';

type Props = { user: User; project: Project; companies: Company[]; onBack: () => void };

export const RULES_LANG_KEY = 'corvantile-regles-lang';
const POSTER_LANGS = offeredLangs('poster');

function storedRulesLang(): Lang {
  try {
    const stored = window.localStorage.getItem(RULES_LANG_KEY);
    return POSTER_LANGS.includes(stored as Lang) ? (stored as Lang) : 'fr';
  } catch {
    return 'fr';
  }
}

export function SafetyPage({ user, project, companies, onBack }: Props) {
  const [list, setList] = useState<SafetyList>();
  const { error, setError, setNotice, messages } = useListPageMessages();
  const [opened, setOpened] = useState<OpenDocument | null>(null);
  const [deleting, setDeleting] = useState<SafetyItem | null>(null);
  const [preview, setPreview] = useState<{ title: string; load: () => Promise<Uint8Array> } | null>(null);
  const [busy, setBusy] = useState(false);
  const [rulesLang, setRulesLang] = useState<Lang>(storedRulesLang);
  const editable = Boolean(list?.canEdit) && isOpen(project.status);
  const logo = defaultLogo(project, companies);
  const context = { project, companies };

  const load = useCallback(() => {
    safetyClient
      .list(project.id)
      .then(setList)
      .catch((failure: unknown) => setError(errorText(failure)));
  }, [project.id]);
  useReloadOn(load, [SAFETY_CHANGED]);
  useEffect(() => {
    try {
      window.localStorage.setItem(RULES_LANG_KEY, rulesLang);
    } catch {
      // the choice lasts this session only
    }
  }, [rulesLang]);

  const run = async (work: () => Promise<string | undefined>) => {
    setBusy(true);
    try {
      const said = await work();
      if (said) setNotice(said);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const create = async (kind: Kind) => {
    let doc: SafetyDocument;
    if (kind === 'briefing') doc = newBriefing({ user, project, companies, team: await safetyClient.teamMembers(project.id) });
    else doc = kind === 'ies' ? newNotice({ project }) : newIsolation({ project });
    setOpened({ id: null, revision: 0, doc });
  };

  if (opened)
    return (
      <SafetyEditor
        project={project}
        companies={companies}
        editable={editable}
        opened={opened}
        onClose={editorClosed(setOpened, setNotice, load)}
      />
    );

  const items = list?.items ?? [];
  const rulesFile = rulesPdfName(rulesLang, project);
  const documentActions = (item: SafetyItem) => {
    const title = documentTitle(item.doc);
    const make = () => documentPdf(item.doc, context);
    return {
      preview: { onClick: () => setPreview({ title, load: make }) },
      pdf: { label: 'PDF', disabled: busy, onClick: () => void run(() => outputPdf('save', project.id, make, documentFileName(item.doc, project))) },
      print: { disabled: busy, onClick: () => void run(() => outputPdf('print', project.id, make, '')) },
      onDelete: editable ? () => setDeleting(item) : undefined,
    };
  };

  return (
    <ProjectDocumentListPage
      className="safety-page"
      back={project.name}
      onBack={onBack}
      title="Sécurité"
      subtitle={
        <>
          {project.number} · {items.length} {items.length > 1 ? 'documents' : 'document'}
        </>
      }
      logo={logo ? <DefaultLogoChip image={<LogoImage hash={logo.hash} label={logo.label} size={28} />} label={logo.label} /> : null}
      {...messages}
    >
      <section className="card" aria-labelledby="safety-create-title">
        <h2 id="safety-create-title">Créer un document</h2>
        <div className="safety-kinds">
          {KINDS.map(({ kind, label }) => (
            <div key={kind} className="safety-kind" style={{ borderTopColor: KINDS.find((entry) => entry.kind === kind)!.tone }}>
              <strong>{label}</strong>
              <Button type="button" disabled={!editable} onClick={() => void create(kind).catch((failure: unknown) => setError(errorText(failure)))}>
                <PlusIcon size={16} /> Nouveau
              </Button>
            </div>
          ))}
          <div className="safety-kind is-rules">
            <strong>Les 10 règles qui sauvent</strong>
            <LanguageSelect label="Langue de l’affiche" value={rulesLang} offered={POSTER_LANGS} onChange={setRulesLang} />
            <span className="row">
              <Button type="button" variant="outline" className="is-small" disabled={busy} onClick={() => void run(() => outputPdf('save', project.id, () => rulesPdf(rulesLang, context), rulesFile))}>
                PDF
              </Button>
              <Button type="button" variant="outline" className="is-small" onClick={() => setPreview({ title: 'Les 10 règles qui sauvent', load: () => rulesPdf(rulesLang, context) })}>
                Aperçu
              </Button>
              <Button type="button" variant="outline" className="is-small" disabled={busy} onClick={() => void run(() => outputPdf('print', project.id, () => rulesPdf(rulesLang, context), ''))}>
                Imprimer
              </Button>
            </span>
          </div>
        </div>
      </section>
      <ProjectDocumentListSection
        titleId="safety-list-title"
        title="Documents du chantier"
        loading={list === undefined && !error}
        empty={list && items.length === 0 ? 'Aucun document de sécurité : créez le premier briefing du chantier.' : null}
      >
        {KINDS.map(({ kind, label, tone }) => {
          const ofKind = items.filter((item) => item.doc.kind === kind);
          if (!ofKind.length) return null;
          return (
            <div key={kind} className="safety-group">
              <h3 style={{ color: tone }}>{label}</h3>
              <ProjectDocumentList>
                {ofKind.map((item) => (
                  <ProjectDocumentListItem
                    key={item.id}
                    date={item.doc.date}
                    title={listTitle(item.doc)}
                    detail={listDetail(item.doc)}
                    onOpen={() => setOpened(item)}
                    actions={documentActions(item)}
                  />
                ))}
              </ProjectDocumentList>
            </div>
          );
        })}
      </ProjectDocumentListSection>
      {preview ? <PdfPreviewDialog title={preview.title} subtitle={`${project.number} · aperçu avant impression`} load={preview.load} onClose={() => setPreview(null)} /> : null}
      {deleting ? (
        <DeleteConfirmation
          title="Supprimer ce document ?"
          message={`${documentTitle(deleting.doc)} — suppression définitive : elle ne peut pas être annulée.`}
          tick="Je supprime définitivement ce document de sécurité."
          confirm="Supprimer définitivement"
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            const target = deleting;
            setDeleting(null);
            void removeDocument({
              saved: target,
              remove: (id, revision) => safetyClient.remove(project.id, id, revision),
              changedEvent: SAFETY_CHANGED,
              removedNotice: `${documentTitle(target.doc)} supprimé définitivement.`,
              onClose: (message = '') => setNotice(message),
              onRefused: (failure) => setError(errorText(failure)),
            });
          }}
        />
      ) : null}
    </ProjectDocumentListPage>
  );
}
