// The editor of one work sheet: four tabs, the logo, the PDF, the signed
// scan, the saves (manual, by the scan actions and before a synchronisation
// run), leaving and deletion.

import { useCallback, useEffect, useRef, useState } from 'react';
import { BUSINESS_SYNCED, type Company, type Project } from '../api/projects';
import type { Station } from '../battery/FormTabs';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../components/errorText';
import { ArrowLeftIcon } from '../components/icons';
import { LeaveDialog } from '../components/LeaveDialog';
import { LogoPicker } from '../components/LogoPicker';
import { NoticeBanner } from '../components/NoticeBanner';
import { PdfPreviewDialog } from '../components/PdfPreviewDialog';
import { addFlushAction } from '../lib/flushActions';
import { LogoImage } from '../pages/projects/LogoImage';
import { WORK_SHEETS_CHANGED, workSheetsClient } from './client';
import { defaultLogo, offeredLogos, workSheetPdf } from './documents';
import { sheetStatus, sheetTitle, sheetType, statistics, familyOf, type Reference, type WorkSheet } from './model';
import { outputSheet, type OpenSheet } from './sheetActions';
import { EquipmentTab, IdentificationTab, ReadingsTab, ReturnTab } from './SheetTabs';
import { StatusBadge } from './widgets';
import { DeleteConfirmation } from '../components/DeleteConfirmation';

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
  const [draft, setDraft] = useState<WorkSheet>(opened.doc);
  const [saved, setSaved] = useState({ id: opened.id, revision: opened.revision, text: opened.id ? JSON.stringify(opened.doc) : '' });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [tab, setTab] = useState<Tab>(opened.id ? 'releves' : 'identification');
  const [picking, setPicking] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [preview, setPreview] = useState<{ title: string; subtitle: string; load: () => Promise<Uint8Array> } | null>(null);
  const readOnly = !editable || busy;
  const modified = saved.id === null || JSON.stringify(draft) !== saved.text;
  const live = useRef({ draft, saved, busy, modified });
  live.current = { draft, saved, busy, modified };

  const take = useCallback((result: { id: string; revision: number; doc: WorkSheet }) => {
    setDraft(result.doc);
    setSaved({ id: result.id, revision: result.revision, text: JSON.stringify(result.doc) });
  }, []);

  /** Saves `doc` (the draft by default) and continues from the stored version. */
  const save = useCallback(
    async (doc?: WorkSheet) => {
      const { draft: current, saved: base } = live.current;
      setBusy(true);
      live.current.busy = true;
      try {
        const result = await workSheetsClient.save(project.id, base.id, base.revision, doc ?? current);
        take(result);
        setError('');
        setNotice('Fiche de travail enregistrée.');
        window.dispatchEvent(new Event(WORK_SHEETS_CHANGED));
      } catch (failure) {
        setError(errorText(failure));
        throw failure;
      } finally {
        setBusy(false);
      }
    },
    [project.id, take],
  );

  // Before a synchronisation run: the unsaved changes are saved first.
  useEffect(
    () =>
      addFlushAction(async () => {
        if (live.current.busy) throw new Error(SAVE_UNDER_WAY);
        if (editable && live.current.modified) await save();
      }),
    [editable, save],
  );

  // After a synchronisation, an unchanged idle editor takes the stored version.
  useEffect(() => {
    const reload = () => {
      const { saved: base, busy: working, modified: changed } = live.current;
      if (working || changed || !base.id) return;
      workSheetsClient
        .list(project.id)
        .then(({ items }) => {
          if (live.current.modified) return;
          const found = items.find((entry) => entry.id === base.id);
          if (!found) return onClose();
          take(found);
        })
        .catch((failure: unknown) => setError(errorText(failure)));
    };
    window.addEventListener(BUSINESS_SYNCED, reload);
    return () => window.removeEventListener(BUSINESS_SYNCED, reload);
  }, [project.id, onClose, take]);

  const change = useCallback((update: (sheet: WorkSheet) => WorkSheet) => setDraft((current) => update(current)), []);
  const title = sheetTitle(draft);
  const stats = statistics(draft);
  const status = sheetStatus(draft, stats);
  const inherited = defaultLogo(project, companies);
  const pdf = () => workSheetPdf(draft, reference, project, companies);
  const output = async (action: 'save' | 'print') => {
    setBusy(true);
    try {
      const { notice: said, marked } = await outputSheet({ action, sheet: { id: saved.id, revision: saved.revision, doc: draft }, project, companies, reference, editable });
      if (marked) take(marked);
      if (said) setNotice(said);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    if (!saved.id) return onClose();
    try {
      await workSheetsClient.remove(project.id, saved.id, saved.revision);
      window.dispatchEvent(new Event(WORK_SHEETS_CHANGED));
      onClose(`${title} supprimée définitivement.`);
    } catch (failure) {
      setDeleting(false);
      setError(errorText(failure));
    }
  };
  const leave = () => (editable && modified ? setLeaving(true) : onClose());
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
      <div className="detail-toolbar">
        <Button type="button" variant="ghost" onClick={leave}>
          <ArrowLeftIcon size={16} /> Fiches de travail
        </Button>
        <div className="row">
          <button type="button" className="logo-chip" disabled={readOnly} onClick={() => setPicking(true)}>
            <LogoImage hash={draft.logoHash ?? inherited?.hash ?? null} label="Logo de la fiche" size={28} />
            Logo
          </button>
          <Button type="button" variant="outline" onClick={() => setPreview({ title, subtitle: `${project.number} · aperçu avant impression`, load: pdf })}>
            Aperçu
          </Button>
          <Button type="button" variant="outline" disabled={busy} onClick={() => void output('save')}>
            Fiche PDF
          </Button>
          <Button type="button" variant="outline" disabled={busy} onClick={() => void output('print')}>
            Imprimer
          </Button>
          {editable && saved.id ? (
            <Button type="button" variant="ghost" onClick={() => setDeleting(true)}>
              Supprimer
            </Button>
          ) : null}
          {editable ? (
            <Button type="button" disabled={!modified || busy} onClick={() => void save().catch(() => undefined)}>
              Enregistrer
            </Button>
          ) : null}
        </div>
      </div>
      <header className="battery-title">
        <span className="eyebrow">Fiche de travail</span>
        <h1>
          {title} {editable && modified ? <span className="tag">{saved.id ? 'Modifiée' : 'Nouvelle'}</span> : null} <StatusBadge status={status} />
        </h1>
        <p className="muted">
          {project.number} · {project.name}
        </p>
      </header>
      {!editable ? <p className="notice is-info">Consultation seule : le chantier n’est pas modifiable avec ce compte.</p> : null}
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      <NoticeBanner message={notice} onDone={() => setNotice('')} />
      <div className="battery-tabs" role="tablist" aria-label="Onglets de la fiche">
        {tabs.map(([key, label]) => (
          <button key={key} type="button" role="tab" aria-selected={tab === key} onClick={() => setTab(key)}>
            {label}
          </button>
        ))}
      </div>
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
      {leaving ? (
        <LeaveDialog
          message="Les modifications de cette fiche seront perdues."
          onQuit={() => onClose()}
          onContinue={() => setLeaving(false)}
          onSave={() =>
            void save()
              .then(() => onClose())
              .catch(() => setLeaving(false))
          }
        />
      ) : null}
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
