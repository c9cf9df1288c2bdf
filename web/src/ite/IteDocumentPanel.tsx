// "Aperçu fiche": the zone's maintenance sheet as a PDF, previewed 650 ms
// after the last change of the shown inputs (at once for a published
// revision), the published revisions of the zone or of the whole project,
// publishing the validated revision and saving any of them as a PDF file.

import { useEffect, useRef, useState } from 'react';
import { iteDocumentsClient, type IteArtifact } from '../api/ite';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { InlinePdfViewer } from '../components/InlinePdfViewer';
import { printPdf } from '../platform/printing';
import { IteConfirm } from './IteConfirm';
import { frenchDateTime } from './IteVersions';

export const PREVIEW_DELAY_MS = 650;
const SAVED_PREFIX = 'PDF enregistré : ';

/** The zone a document is made for, once its draft is saved. */
export type PreparedZone = { sheetId: string; revision: number };

type Props = {
  projectId: string;
  sheetId: string | null;
  version: number | null;
  changeKey: string;
  mayPublish: boolean;
  prepare: () => Promise<PreparedZone>;
};

/** The bytes shown, the change they preview and the document they are of ('' for the draft). */
type ShownPdf = { bytes: Uint8Array | readonly number[]; key: string; of: string };

export function IteDocumentPanel({ projectId, sheetId, version, changeKey, mayPublish, prepare }: Props) {
  const [documents, setDocuments] = useState<IteArtifact[]>([]);
  const [selected, setSelected] = useState('');
  const [pdf, setPdf] = useState<ShownPdf | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [allZones, setAllZones] = useState(false);
  const [openAfter, setOpenAfter] = useState(false);
  const [busy, setBusy] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [asking, setAsking] = useState(false);
  const [publishing, setPublishing] = useState(false);
  // The preparation follows the workspace's latest state; a new function alone is no change.
  const prepareRef = useRef(prepare);
  prepareRef.current = prepare;
  // The publication's own status, kept over the status of the reading that follows it.
  const justPublished = useRef(false);

  useEffect(() => {
    let live = true;
    iteDocumentsClient.list(projectId, allZones ? null : sheetId).then(
      (listed) => live && setDocuments(listed),
      (failed: unknown) => live && setError(errorText(failed)),
    );
    return () => {
      live = false;
    };
  }, [projectId, sheetId, refresh, allZones]);

  // The preview; a newer change cancels the wait and drops a late answer.
  useEffect(() => {
    let live = true;
    const make = async () => {
      setGenerating(true);
      setError('');
      try {
        let bytes: ShownPdf['bytes'];
        if (selected) {
          bytes = await iteDocumentsClient.read(selected);
        } else {
          const zone = await prepareRef.current();
          bytes = (await iteDocumentsClient.preview(zone.sheetId, version)).bytes;
        }
        if (!live) return;
        setPdf({ bytes, key: changeKey, of: selected });
        if (!justPublished.current) setStatus(selected ? 'Révision publiée — document conservé à l’identique' : 'Aperçu du brouillon actualisé');
      } catch (failed) {
        if (!live) return;
        setError(errorText(failed));
        setStatus('Aperçu non actualisé');
      } finally {
        if (live) {
          justPublished.current = false;
          setGenerating(false);
        }
      }
    };
    const timer = window.setTimeout(() => void make(), selected ? 0 : PREVIEW_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
      setGenerating(false);
    };
  }, [changeKey, sheetId, version, selected, refresh]);

  const publish = async () => {
    if (publishing) return;
    setPublishing(true);
    try {
      const zone = await prepareRef.current();
      const published = await iteDocumentsClient.publish(zone.sheetId, zone.revision);
      setDocuments((listed) => [published, ...listed.filter((entry) => entry.id !== published.id)]);
      justPublished.current = true;
      setSelected(published.id);
      setRefresh((count) => count + 1);
      setStatus('Révision publiée et archivée.');
    } catch (failed) {
      setError(errorText(failed));
    } finally {
      setPublishing(false);
      setAsking(false);
    }
  };

  const exportPdf = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      const zoneId = selected ? null : (await prepareRef.current()).sheetId;
      const path = await iteDocumentsClient.exportPdf(zoneId, version, selected || null, openAfter);
      if (path !== null) setStatus(`${SAVED_PREFIX}${path}`);
    } catch (failed) {
      setError(errorText(failed));
    } finally {
      setBusy(false);
    }
  };

  const chosen = documents.find((entry) => entry.id === selected);
  const statusText = generating
    ? 'Génération de l’aperçu…'
    : !selected && pdf && pdf.key !== changeKey
      ? 'Modifications en attente de l’aperçu…'
      : status;

  return (
    <section className="ite-documents" aria-label="Aperçu fiche">
      <h2>Aperçu fiche</h2>
      <div className="ite-documents-bar no-print">
        <label>
          <span>Document</span>
          <select value={selected} onChange={(event) => setSelected(event.target.value)}>
            <option value="">{version !== null ? `Version enregistrée ${version} — non publiée` : 'Brouillon en cours'}</option>
            {documents.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.documentNumber} · R{entry.revision} · {frenchDateTime(entry.createdAt)}
              </option>
            ))}
          </select>
        </label>
        <Button type="button" variant="outline" onClick={() => setRefresh((count) => count + 1)}>
          Actualiser l’aperçu
        </Button>
        <Button type="button" variant="outline" disabled={busy} onClick={() => void exportPdf()}>
          Exporter PDF
        </Button>
        {!selected && mayPublish && version === null ? (
          <Button type="button" disabled={busy || generating} onClick={() => setAsking(true)}>
            Publier la révision validée
          </Button>
        ) : null}
        <label className="toggle-chip">
          <input type="checkbox" checked={openAfter} onChange={(event) => setOpenAfter(event.target.checked)} />
          Ouvrir après export
        </label>
      </div>
      <details className="ite-archives no-print">
        <summary>Archives du chantier</summary>
        <p className="muted">Consulter les PDF déjà publiés des autres zones, sans modifier la fiche en cours.</p>
        <label className="toggle-chip">
          <input type="checkbox" checked={allZones} onChange={(event) => setAllZones(event.target.checked)} />
          Afficher les révisions publiées de toutes les zones du chantier
        </label>
      </details>
      <p className="ite-documents-status no-print" role="status">
        {statusText.startsWith(SAVED_PREFIX) ? (
          <span>
            <strong>PDF enregistré</strong> : {statusText.slice(SAVED_PREFIX.length)}
          </span>
        ) : (
          statusText
        )}
        {!selected ? <span className="ite-draft-badge">Brouillon · non validé</span> : null}
      </p>
      {error ? (
        <p className="form-error ite-documents-error no-print" role="alert">
          Impossible d’actualiser le document. {error}{' '}
          <Button type="button" variant="outline" onClick={() => setRefresh((count) => count + 1)}>
            Réessayer
          </Button>
        </p>
      ) : null}
      {chosen ? (
        <details className="ite-trace no-print">
          <summary>Traçabilité de la révision {chosen.revision}</summary>
          <p>Template ITE_MAINTENANCE {chosen.templateVersion}</p>
          <p className="ite-hash">SHA-256 : {chosen.sha256}</p>
          <p className="muted">Empreinte d’intégrité, sans signature numérique.</p>
        </details>
      ) : null}
      {pdf && pdf.of === selected ? <InlinePdfViewer key={selected || 'draft'} bytes={pdf.bytes} print={printPdf} /> : null}
      {asking ? (
        <IteConfirm
          title="Publier cette révision ?"
          confirm="Publier le PDF"
          running={publishing}
          runningLabel="Publication…"
          danger={false}
          onCancel={() => setAsking(false)}
          onConfirm={() => void publish()}
        >
          <p>Le PDF et son empreinte seront conservés définitivement. Votre compte sera enregistré comme validateur. Les modifications suivantes nécessiteront une nouvelle révision.</p>
        </IteConfirm>
      ) : null}
    </section>
  );
}
