// The editor of one battery test: five tabs, the logo, the documents, the
// live bench reading with its alerts, the saves (automatic 1.5 s after
// opening and after a reading, local only while a reading runs, manual, and
// before a synchronisation run), leaving and deletion.

import { useCallback, useEffect, useRef, useState } from 'react';
import { BATTERY_TESTS_CHANGED, batteryTestsClient, type BatteryTestDocument } from '../api/batteryTests';
import type { Company, Project } from '../api/projects';
import { DeleteConfirmation } from '../components/DeleteConfirmation';
import { DocumentHeading, DocumentTabs, removeDocument } from '../components/projectDocument/DocumentEditor';
import { ProjectDocumentToolbar, useLeaveGuard } from '../components/projectDocument/ProjectDocumentPages';
import { errorText } from '../api/errorText';
import { LogoPicker } from '../companies/LogoPicker';
import { PdfPreviewDialog } from '../references/pdfViewer/PdfPreviewDialog';
import type { Station } from '../platform/projectLoading';
import { useStoredDraft } from '../platform/useStoredDraft';
import { LogoImage } from '../companies/LogoImage';
import { BenchTab } from './BenchTab';
import { liveAlert, LiveAlertDialog, useClock } from './LiveAlerts';
import { CloseDuringReading, continuable, LivePanel, LiveStatusLine } from './LivePanel';
import { readingRuns, useLiveReading } from './liveReading';
import { consigne as mcaConsigne, mcaSettings } from './mca';
import { companyLogoHash, printDossier, testCurves, testDossier } from './documents';
import { AlarmsTab, BeforeTab, CartoucheTab, ElementsTab } from './FormTabs';
import { MAX_RECORDINGS, retained, type Recording } from './recording';
import { documentName, testTitle, valuesToCheck, type BatteryTest } from './testDocument';

export type OpenTest = { id: string | null; revision: number; doc: BatteryTest };

type Props = {
  project: Project;
  companies: Company[];
  editable: boolean;
  stations: Station[];
  opened: OpenTest;
  onClose: (notice?: string) => void;
};

type Tab = 'banc' | 'avant' | 'elements' | 'alarmes' | 'cartouche';

export const SAVE_UNDER_WAY = 'Attendez la fin de l’enregistrement de la décharge batterie.';
export const AUTOSAVE_DELAY_MS = 1500;
export const LIVE_SAVE_EVERY_MS = 120_000;
export const LOCAL_ONLY_SAVED = 'Essai enregistré sur ce poste — envoyé au serveur à la fin de la décharge.';

/** The test with a live recording's new version: replaced in place, else added at the end (the last 10 kept) and retained. */
export function withLiveRecording(test: BatteryTest, recording: Recording): BatteryTest {
  const list = test.enregistrements;
  if (list.some((entry) => entry.id === recording.id))
    return { ...test, enregistrements: list.map((entry) => (entry.id === recording.id ? recording : entry)) };
  return { ...test, enregistrements: [...list, recording].slice(-MAX_RECORDINGS), principal: recording.id };
}

const asDocument = (test: BatteryTest) => test as unknown as BatteryTestDocument;

export function BatteryEditor({ project, companies, editable, stations, opened, onClose }: Props) {
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [tab, setTab] = useState<Tab>(opened.doc.enregistrements.length || !opened.id ? 'banc' : 'avant');
  const [picking, setPicking] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [preview, setPreview] = useState<{ title: string; load: () => Promise<Uint8Array> } | null>(null);
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  // The recording the bench is building, whose points that came during a save stay in the draft.
  const readingId = useRef<string | undefined>(undefined);
  const { draft, setDraft, saved, busy, modified, save, live, heldLocally } = useStoredDraft<BatteryTest>({
    opened,
    editable,
    store: (id, revision, doc, localOnly) =>
      batteryTestsClient.save(project.id, id, revision, asDocument(doc), localOnly).then((result) => ({ ...result, doc: result.doc as unknown as BatteryTest })),
    adopt: (doc, current) => {
      const reading = current.enregistrements.find((entry) => entry.id === readingId.current);
      const stored = doc.enregistrements.find((entry) => entry.id === reading?.id);
      return reading && stored?.points.length !== reading.points.length ? withLiveRecording(doc, reading) : doc;
    },
    stored: () => batteryTestsClient.list(project.id).then(({ items }) => items.map((item) => ({ ...item, doc: item.doc as unknown as BatteryTest }))),
    savedNotice: 'Essai de décharge enregistré.',
    localNotice: LOCAL_ONLY_SAVED,
    changedEvent: BATTERY_TESTS_CHANGED,
    underWay: SAVE_UNDER_WAY,
    setError,
    setNotice,
    onGone: onClose,
  });
  const bench = useLiveReading(useCallback((recording: Recording) => setDraft((current) => withLiveRecording(current, recording)), [setDraft]));
  readingId.current = bench.reading.rec?.id;
  const running = readingRuns(bench);
  const readOnly = !editable || busy;

  // Outside a running reading (at the opening, and each time a reading stops
  // running) the test is stored 1.5 s later when it changed or was last
  // saved local only; during a reading, every 120 s, local only.
  useEffect(() => {
    if (!editable) return;
    if (running) {
      const timer = window.setInterval(() => {
        const { busy: working, modified: changed } = live.current;
        if (!working && changed && bench.reading.rec) save(undefined, true).catch(() => undefined);
      }, LIVE_SAVE_EVERY_MS);
      return () => window.clearInterval(timer);
    }
    const timer = window.setTimeout(() => {
      if (!live.current.busy && (live.current.modified || heldLocally.current)) save().catch(() => undefined);
    }, AUTOSAVE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [editable, save, running, bench.reading, live, heldLocally]);

  const change = useCallback((update: (test: BatteryTest) => BatteryTest) => setDraft((current) => update(current)), []);
  const title = testTitle(draft);
  const toCheck = valuesToCheck(draft);
  const inherited = companyLogoHash(project, companies);
  const name = documentName(draft, project.name);
  const saveDossier = async () => {
    try {
      const path = await batteryTestsClient.saveFile(project.id, await testDossier(draft, project, companies), name);
      if (path) setNotice(`Dossier PDF enregistré : ${path}`);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const curveAction = async (action: 'save' | 'preview', shown: Recording[]) => {
    if (shown.length === 0) return setError('Importez d’abord un fichier de mesure du banc de décharge.');
    if (action === 'preview') return setPreview({ title: `Courbe – ${title}`, load: () => testCurves(draft, shown, project, companies) });
    try {
      const path = await batteryTestsClient.saveFile(project.id, await testCurves(draft, shown, project, companies), `${name} - Courbe de décharge`);
      if (path) setNotice(`PDF enregistré : ${path}`);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const remove = () =>
    removeDocument({
      saved,
      remove: (id, revision) => batteryTestsClient.remove(project.id, id, revision),
      changedEvent: BATTERY_TESTS_CHANGED,
      removedNotice: `${title} supprimé définitivement.`,
      onClose,
      onRefused: (failure) => {
        setDeleting(false);
        setError(errorText(failure));
      },
    });
  const tabs: Array<[Tab, string]> = [
    ['banc', `Courbe du banc (${draft.enregistrements.length})`],
    ['avant', 'Avant la décharge'],
    ['elements', `Tensions des éléments${toCheck ? ` (${toCheck})` : ''}`],
    ['alarmes', 'Alarmes et recharge'],
    ['cartouche', 'Cartouche'],
  ];
  const tabProps = { test: draft, readOnly, onChange: change };
  const count = draft.enregistrements.length;
  const connected = bench.connecte !== null;
  const { leave } = useLeaveGuard({
    guarded: editable && modified,
    message: `Les modifications de cet essai seront perdues.${connected ? ' La lecture du banc en direct sera arrêtée.' : ''}`,
    save: () => save(undefined, running),
    onClose: () => onClose(),
  });
  const now = useClock(connected);
  const consigne = mcaConsigne(bench.reading.rec, mcaSettings(draft));
  const alert = liveAlert(
    { connected, fini: bench.reading.fini, recuAt: bench.reading.recuAt, now, erreur: bench.erreur, recording: bench.reading.rec, consigne },
    dismissed,
  );
  const principal = retained(draft.enregistrements, draft.principal);

  return (
    <div className="battery-editor stack">
      <ProjectDocumentToolbar
        back="Décharges batterie"
        onBack={leave}
        logo={{
          image: <LogoImage hash={draft.logoHash ?? inherited} label="Logo du dossier" size={28} />,
          label: draft.logoHash ? 'Logo du dossier' : inherited ? 'Logo de l’entreprise' : 'Choisir le logo',
          disabled: readOnly,
          onPick: () => setPicking(true),
        }}
        onPreview={() => setPreview({ title, load: () => testDossier(draft, project, companies) })}
        pdf={{
          label: <>Dossier PDF{toCheck ? ` (${toCheck})` : ''}</>,
          title: toCheck ? `${toCheck} valeur(s) d’élément à vérifier avant l’export` : undefined,
          onClick: () => void saveDossier(),
        }}
        print={{ onClick: () => void printDossier(draft, project, companies, setError) }}
        save={{ editable, stored: saved.id !== null, modified, busy, onDelete: () => setDeleting(true), onSave: () => void save(undefined, running).catch(() => undefined) }}
      />
      <DocumentHeading
        eyebrow="Test autonomie batterie"
        title={title}
        tag={editable && modified ? (saved.id ? 'Modifié' : 'Nouveau') : null}
        project={project}
        editable={editable}
        error={error}
        onErrorClose={() => setError('')}
        notice={notice}
        onNoticeDone={() => setNotice('')}
      />
      <DocumentTabs label="Onglets de l’essai" tabs={tabs} current={tab} onSelect={setTab} />
      {tab !== 'banc' && bench.fermetureDemandee ? (
        <LivePanel live={bench} readOnly={readOnly} consigne={consigne} continuable={continuable(principal)} now={now} />
      ) : null}
      {tab !== 'banc' && !bench.fermetureDemandee ? <LiveStatusLine live={bench} /> : null}
      <div role="tabpanel">
        {tab === 'banc' ? (
          <BenchTab {...tabProps} onError={setError} onCurvePdf={(action, shown) => void curveAction(action, shown)} live={bench} consigne={consigne} now={now} />
        ) : null}
        {tab === 'avant' ? <BeforeTab {...tabProps} stations={stations} /> : null}
        {tab === 'elements' ? <ElementsTab {...tabProps} /> : null}
        {tab === 'alarmes' ? <AlarmsTab {...tabProps} /> : null}
        {tab === 'cartouche' ? <CartoucheTab {...tabProps} /> : null}
      </div>

      {picking ? (
        <LogoPicker
          title="Logo du dossier"
          intro="Imprimé dans le cartouche du dossier et en tête du PDF de la courbe. Par défaut : le logo de l’entreprise du chantier."
          current={draft.logoHash}
          logos={companies.filter((company) => company.logoHash && !company.deletedAt).map((company) => ({ hash: company.logoHash as string, name: company.name }))}
          inheritLabel="Logo de l’entreprise du chantier"
          inheritedHash={inherited}
          sampleTitle="TEST AUTONOMIE BATTERIE"
          onChoose={(hash) => {
            change((test) => ({ ...test, logoHash: hash }));
            setPicking(false);
          }}
          onClose={() => setPicking(false)}
        />
      ) : null}
      {preview ? <PdfPreviewDialog title={preview.title} subtitle={`${project.number} · aperçu avant impression`} load={preview.load} onClose={() => setPreview(null)} /> : null}
      {bench.fermetureDemandee ? (
        <CloseDuringReading live={bench} />
      ) : alert ? (
        <LiveAlertDialog alert={alert} onDismiss={(key) => setDismissed((keys) => new Set(keys).add(key))} onAction={setTab} />
      ) : null}
      {deleting ? <DeleteDialog title={title} count={count} onCancel={() => setDeleting(false)} onConfirm={() => void remove()} /> : null}
    </div>
  );
}

export function DeleteDialog({ title, count, onCancel, onConfirm }: { title: string; count: number; onCancel: () => void; onConfirm: () => void }) {
  const recordings = count === 0 ? '' : count === 1 ? ' et son enregistrement du banc' : ` et ses ${count} enregistrements du banc`;
  return (
    <DeleteConfirmation
      title="Supprimer cet essai ?"
      message={`${title}${recordings} — suppression définitive : elle ne peut pas être annulée.`}
      tick="Je supprime définitivement cet essai de décharge."
      confirm="Supprimer définitivement"
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}
