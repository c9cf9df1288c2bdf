// The tab "Imports et versions": the analysis of an IG 33302 PDF of the
// reference library into a draft version, and the versions' cards with their
// deletion and reactivation.

import { useRef, useState } from 'react';
import { authClient } from '../api/authClient';
import { InvokeError } from '../api/transport';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { loadPdfLibrary, PDF_RESOURCES } from '../components/pdfLibrary';
import type { LibraryDocument } from '../api/libraryModel';
import { CANCELLED, extractNs1Catalogue } from './board';
import { importTokenFor, policyFromNotes, UNKNOWN_SCOPE, type ImportToken } from './importPolicy';
import { ns1Client, type Ns1Overview, type Ns1Version } from '../api/ns1';
import { DeletionDialog, frenchTime } from './Ns1Requests';
import { choiceKey, choiceLabel, editionsToAnalyse, sourceChoices, VERSION_STATES } from './review';

const OWN_REFUSALS = new Set([CANCELLED, UNKNOWN_SCOPE]);

/** The reader's and the policy's own refusals as they are worded; anything else through the shared wording. */
export const failureText = (failure: unknown) =>
  failure instanceof Error && !(failure instanceof InvokeError) && OWN_REFUSALS.has(failure.message) ? failure.message : errorText(failure);

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new Uint8Array(bytes));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

type Props = {
  documents: readonly LibraryDocument[];
  overview: Ns1Overview;
  referencesRight: boolean;
  onReferences: () => void;
  onReview: (version: Ns1Version) => void;
  onReload: () => Promise<void>;
  onAlert: (message: string) => void;
};

export function Ns1ImportsTab({ documents, overview, referencesRight, onReferences, onReview, onReload, onAlert }: Props) {
  const [choice, setChoice] = useState('');
  const [organization, setOrganization] = useState('');
  const [provenance, setProvenance] = useState('');
  const [status, setStatus] = useState('');
  const [busy, setBusy] = useState(false);
  const [deleting, setDeleting] = useState<Ns1Version | null>(null);
  const token = useRef<ImportToken>(null);
  const cancel = useRef<AbortController | null>(null);
  const choices = sourceChoices(documents).filter((entry) => entry.file.id);

  const analyse = async () => {
    onAlert('');
    setBusy(true);
    let opened: { destroy(): Promise<void> } | undefined;
    try {
      const chosen = choices.find((entry) => choiceKey(entry) === choice);
      if (!chosen) throw { message: 'Sélectionnez une édition avec PDF' };
      setStatus('Lecture locale du PDF…');
      const bytes = await authClient.referencePdf<Uint8Array>(chosen.file.id);
      const sha = await sha256Hex(bytes);
      if (sha !== chosen.file.sha256) throw { message: 'Empreinte PDF incohérente' };
      const { pdfjs } = await loadPdfLibrary();
      const document = await pdfjs.getDocument({ data: bytes.slice(), ...PDF_RESOURCES }).promise;
      opened = document;
      cancel.current = new AbortController();
      const extraction = await extractNs1Catalogue(document, (page) => setStatus(`Analyse locale : page ${page}/${document.numPages}`), cancel.current.signal);
      const policy = policyFromNotes(extraction.notes, { organization, provenance });
      token.current = importTokenFor(token.current, chosen.file.id);
      await ns1Client.change('import', { token: token.current.token, edition: chosen.edition.id, file: chosen.file.id, sha, extraction, policy });
      token.current = null;
      await onReload();
    } catch (failure) {
      onAlert(failureText(failure));
    } finally {
      await opened?.destroy();
      cancel.current = null;
      setStatus('');
      setBusy(false);
    }
  };

  const rollback = async (version: Ns1Version) => {
    onAlert('');
    try {
      await ns1Client.change('rollback', { id: version.id });
      await onReload();
    } catch (failure) {
      onAlert(errorText(failure));
    }
  };

  return (
    <div className="ns1-imports">
      <h2>Import local depuis Référentiels</h2>
      {editionsToAnalyse(documents, overview.versions).map((edition) => (
        <p key={edition.id} className="notice is-info">
          Édition / copie {edition.label ?? ''} disponible pour analyse. La publication actuelle reste active.
        </p>
      ))}
      <p>L’édition publiée reste active pendant l’analyse et le contrôle. La qualification exige l’habilitation documentaire.</p>
      <details>
        <summary>Périmètre documentaire à saisir si la copie est scannée</summary>
        <p className="muted">Reprendre exactement les mentions de la copie.</p>
        <div className="ns1-editor-fields">
          <label className="field">
            <span>Organisation autorisée</span>
            <input value={organization} onChange={(event) => setOrganization(event.target.value)} />
          </label>
          <label className="field">
            <span>Provenance de ces mentions</span>
            <input value={provenance} onChange={(event) => setProvenance(event.target.value)} />
          </label>
        </div>
      </details>
      <div className="row ns1-search">
        <label className="field ns1-wide">
          <span>Édition source</span>
          <select value={choice} onChange={(event) => setChoice(event.target.value)}>
            <option value="">Choisir une édition</option>
            {choices.map((entry) => (
              <option key={choiceKey(entry)} value={choiceKey(entry)}>
                {choiceLabel(entry)}
              </option>
            ))}
          </select>
        </label>
        <Button type="button" disabled={busy || !choice} onClick={() => void analyse()}>
          Analyser le PDF
        </Button>
        {referencesRight ? (
          <Button type="button" variant="outline" onClick={onReferences}>
            Importer une édition dans Référentiels
          </Button>
        ) : null}
      </div>
      {status ? (
        <p role="status" className="row">
          {status}
          {cancel.current ? (
            <Button type="button" variant="ghost" className="is-small" onClick={() => cancel.current?.abort()}>
              Annuler
            </Button>
          ) : null}
        </p>
      ) : null}
      <div className="ns1-cards">
        {overview.versions.map((version) => {
          const source = version.source ?? {};
          const isActive = version.id === overview.active;
          return (
            <article key={version.id} className="card ns1-card">
              <h3>
                {String(source.number ?? '')} · {String(source.edition ?? '')} · extraction {version.extractionRevision}
              </h3>
              <p className="muted">
                {VERSION_STATES[version.status] ?? version.status} · {frenchTime(version.created)}
                {isActive ? ' · active' : ''}
              </p>
              <div className="row">
                <Button type="button" variant="outline" onClick={() => onReview(version)}>
                  Contrôler / comparer
                </Button>
                {version.status === 'draft' || version.status === 'cancelled' ? (
                  <Button type="button" variant="ghost" onClick={() => setDeleting(version)}>
                    Supprimer l’import
                  </Button>
                ) : null}
                {version.status === 'published' && !isActive ? (
                  <Button type="button" variant="outline" onClick={() => void rollback(version)}>
                    Réactiver cette publication
                  </Button>
                ) : null}
              </div>
            </article>
          );
        })}
      </div>
      {deleting ? <VersionDeletion version={deleting} onClose={() => setDeleting(null)} onReload={onReload} /> : null}
    </div>
  );
}

function VersionDeletion({ version, onClose, onReload }: { version: Ns1Version; onClose: () => void; onReload: () => Promise<void> }) {
  return (
    <DeletionDialog
      title={`Supprimer l’import ${version.extractionRevision} ?`}
      message="Le contrôle de cet import sera supprimé. Le PDF source reste dans Référentiels."
      onCancel={onClose}
      onConfirm={async () => {
        await ns1Client.change('delete', { id: version.id });
        onClose();
        await onReload();
      }}
    />
  );
}
