// The request editor, and the tab of saved requests and archived PDFs with
// their deletion dialogs.

import { useState } from 'react';
import type { Company, Project } from '../api/projects';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { useModalFocus } from '../components/modalFocus';
import { clampQuantity, MAX_QUANTITY } from './catalogue';
import { ChoiceField, ErrorNotice } from './fields';
import type { ArchivedPdf, CatalogueRow, Ns1Line, Ns1Request } from '../api/ns1';

const USAGE_CONTEXTS: readonly [string, string][] = [
  ['unknown', 'À préciser'],
  ['talv', 'Réseau national'],
  ['kemo_rer', 'RER d’un opérateur urbain, interconnecté hors réseau national'],
];

const PDF_COLUMNS: readonly [number, string][] = [
  [0, 'Désignation NS1'],
  [1, 'Repère'],
  [2, 'Code NS1'],
  [3, 'Quantité'],
];

export const requestLabel = (request: Ns1Request) => request.reference || 'Demande sans référence';

export const frenchTime = (value: string) => {
  const time = new Date(value);
  return Number.isNaN(time.getTime())
    ? value
    : time.toLocaleString('fr-FR', { day: '2-digit', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit' });
};

type EditorProps = {
  request: Ns1Request;
  rows: ReadonlyMap<string, CatalogueRow>;
  activeVersion: string | null;
  projects: readonly Project[];
  companies: readonly Company[];
  status: string;
  saveFailed: boolean;
  replacing: number | null;
  busy: boolean;
  onChange: (request: Ns1Request) => void;
  onSaveAndClose: () => void;
  onCopy: () => void;
  onPreview: () => void;
  onExport: (draft: boolean) => void;
  onReplace: (lineIndex: number | null) => void;
};

export function Ns1RequestEditor(props: EditorProps) {
  const { request, rows, onChange } = props;
  const set = <K extends keyof Ns1Request>(key: K, value: Ns1Request[K]) => onChange({ ...request, [key]: value });
  const setLine = (index: number, line: Partial<Ns1Line>) =>
    onChange({ ...request, lines: request.lines.map((entry, at) => (at === index ? { ...entry, ...line } : entry)) });
  const openProjects = props.projects.filter((project) => project.status === 'preparation' || project.status === 'active');
  const liveCompanies = props.companies.filter((company) => !company.deletedAt);
  const toggleColumn = (column: number) =>
    set('columns', request.columns.includes(column) ? request.columns.filter((entry) => entry !== column) : [...request.columns, column].sort());
  return (
    <section className="card ns1-editor" aria-label="Demande de matériel">
      <div className="row ns1-editor-actions">
        <Button type="button" disabled={props.busy} onClick={props.onSaveAndClose}>
          Enregistrer et fermer
        </Button>
        <span className="ns1-save-status" role="status">
          {props.status}
        </span>
        {props.saveFailed ? (
          <Button type="button" variant="outline" onClick={props.onCopy}>
            Conserver mes modifications dans une nouvelle demande
          </Button>
        ) : null}
        <Button type="button" variant="outline" disabled={props.busy} onClick={props.onPreview}>
          Aperçu PDF
        </Button>
        <Button type="button" variant="outline" disabled={props.busy} onClick={() => props.onExport(true)}>
          Exporter le brouillon
        </Button>
        <Button type="button" variant="outline" disabled={props.busy} onClick={() => props.onExport(false)}>
          Export final interne
        </Button>
      </div>
      <div className="ns1-editor-fields">
        <label className="field">
          <span>Référence</span>
          <input value={request.reference} onChange={(event) => set('reference', event.target.value)} />
        </label>
        <label className="field">
          <span>Demandeur</span>
          <input value={request.author} onChange={(event) => set('author', event.target.value)} />
        </label>
        <label className="field">
          <span>Poste / SEI</span>
          <input value={request.post} onChange={(event) => set('post', event.target.value)} />
        </label>
      </div>
      <details>
        <summary>Chantier et informations complémentaires</summary>
        <div className="ns1-editor-fields">
          <ChoiceField label="Contexte d’utilisation" value={request.usage_context} choices={USAGE_CONTEXTS} onChange={(value) => set('usage_context', value)} />
          <label className="field">
            <span>Chantier existant</span>
            <select
              value={request.project_id ?? ''}
              onChange={(event) => {
                const project = openProjects.find((entry) => entry.id === event.target.value);
                onChange({ ...request, project_id: project?.id ?? null, project: project ? project.name : request.project });
              }}
            >
              <option value="">Sans rattachement</option>
              {openProjects.map((project) => (
                <option key={project.id} value={project.id}>
                  {project.number} · {project.name}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>Chantier / projet</span>
            <input value={request.project} onChange={(event) => set('project', event.target.value)} />
          </label>
          <label className="field">
            <span>Entreprise existante</span>
            <select
              value={request.company_id ?? ''}
              onChange={(event) => {
                const company = liveCompanies.find((entry) => entry.id === event.target.value);
                onChange({ ...request, company_id: company?.id ?? null, company: company ? company.name : request.company });
              }}
            >
              <option value="">Sans rattachement</option>
              {liveCompanies.map((company) => (
                <option key={company.id} value={company.id}>
                  {company.name}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>Entreprise demandeuse</span>
            <input value={request.company} onChange={(event) => set('company', event.target.value)} />
          </label>
          <label className="field ns1-wide">
            <span>Commentaire</span>
            <textarea value={request.comment} onChange={(event) => set('comment', event.target.value)} />
          </label>
        </div>
      </details>
      <p>{request.lines.length} ligne(s) sélectionnée(s)</p>
      {props.replacing !== null ? (
        <p className="notice is-info">
          Sélectionnez explicitement dans le catalogue la nouvelle référence de la ligne {props.replacing + 1}.{' '}
          <Button type="button" variant="ghost" className="is-small" onClick={() => props.onReplace(null)}>
            Annuler le remplacement
          </Button>
        </p>
      ) : null}
      <ol className="ns1-lines">
        {request.lines.map((line, index) => {
          const row = rows.get(line.row_id);
          const older = row !== undefined && row.version !== props.activeVersion;
          return (
            <li key={`${index}:${line.row_id}`} className="ns1-line">
              <strong>{row ? `${row.row.cells[1] ?? ''} · repère ${row.row.cells[2] ?? ''} · code ${row.row.cells[4] ?? ''}` : line.row_id}</strong>
              <label className="field">
                <span>Quantité (pièces)</span>
                <input
                  type="number"
                  min={1}
                  max={MAX_QUANTITY}
                  step={1}
                  value={line.quantity === 0 ? '' : line.quantity}
                  onChange={(event) => setLine(index, { quantity: event.target.value === '' ? 0 : clampQuantity(event.target.value) })}
                />
              </label>
              <label className="field">
                <span>Note</span>
                <input value={line.note} onChange={(event) => setLine(index, { note: event.target.value })} />
              </label>
              <Button type="button" variant="ghost" onClick={() => onChange({ ...request, lines: request.lines.filter((_entry, at) => at !== index) })}>
                Retirer
              </Button>
              {older ? (
                <p className="notice is-warning">
                  Ancienne publication : réexamen requis avant export final.{' '}
                  <Button type="button" variant="ghost" className="is-small" onClick={() => props.onReplace(index)}>
                    Remplacer par une référence actuelle
                  </Button>
                </p>
              ) : null}
            </li>
          );
        })}
      </ol>
      <details>
        <summary>Colonnes du PDF et orientation</summary>
        <div className="row">
          {PDF_COLUMNS.map(([column, label]) => (
            <label key={column} className="checkbox-row">
              <input type="checkbox" checked={request.columns.includes(column)} onChange={() => toggleColumn(column)} />
              {label}
            </label>
          ))}
          <label className="checkbox-row">
            <input type="checkbox" checked={request.landscape} onChange={(event) => set('landscape', event.target.checked)} />
            Paysage
          </label>
        </div>
      </details>
    </section>
  );
}

export type Deletion = { kind: 'request'; request: Ns1Request } | { kind: 'export'; archive: ArchivedPdf };

type ConfirmProps = { title: string; subject?: string; message: string; onCancel: () => void; onConfirm: () => Promise<void> };

/** A deletion's confirmation: "Conserver" or "Confirmer la suppression", its refusal shown inside. */
export function DeletionDialog({ title, subject, message, onCancel, onConfirm }: ConfirmProps) {
  const dialog = useModalFocus({ onEscape: onCancel });
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const confirm = async () => {
    setError('');
    setStatus('Suppression…');
    try {
      await onConfirm();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setStatus('');
    }
  };
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="alertdialog" aria-modal="true" aria-labelledby="ns1-delete-title">
        <h2 id="ns1-delete-title">{title}</h2>
        {subject ? (
          <p>
            <strong>{subject}</strong>
          </p>
        ) : null}
        <p>{message}</p>
        <ErrorNotice message={error} />
        {status ? <p role="status">{status}</p> : null}
        <div className="row">
          <Button type="button" variant="outline" onClick={onCancel}>
            Conserver
          </Button>
          <Button type="button" disabled={status !== ''} onClick={() => void confirm()}>
            Confirmer la suppression
          </Button>
        </div>
      </div>
    </div>
  );
}

export const deletionTexts = (deletion: Deletion) =>
  deletion.kind === 'request'
    ? { title: 'Supprimer cette demande ?', subject: requestLabel(deletion.request), message: 'Elle sera retirée des demandes enregistrées. Les PDF déjà archivés resteront accessibles.' }
    : { title: 'Supprimer ce PDF archivé ?', subject: `PDF archivé · Version ${deletion.archive.revision}`, message: 'Ce PDF sera supprimé des archives. La demande de matériel est conservée.' };

type TabProps = {
  requests: readonly Ns1Request[];
  archives: readonly ArchivedPdf[];
  reader: boolean;
  onOpen: (request: Ns1Request) => void;
  onDuplicate: (request: Ns1Request) => void;
  onDownload: (archive: ArchivedPdf) => void;
  onDelete: (deletion: Deletion) => void;
};

export function Ns1RequestsTab({ requests, archives, reader, onOpen, onDuplicate, onDownload, onDelete }: TabProps) {
  return (
    <div className="ns1-requests">
      <h2>Demandes enregistrées</h2>
      <div className="ns1-cards">
        {requests.map((request) => (
          <article key={request.id} className="card ns1-card">
            <h3>{[requestLabel(request), request.post].filter(Boolean).join(' · ')}</h3>
            <p className="muted">
              {request.project ? `${request.project} · ` : ''}
              {request.lines.length} lignes · version enregistrée {request.revision}
            </p>
            <div className="row">
              <Button type="button" variant="outline" onClick={() => onOpen(request)}>
                Ouvrir / Modifier
              </Button>
              <Button type="button" variant="outline" onClick={() => onDuplicate(request)}>
                Dupliquer
              </Button>
              {reader ? null : (
                <Button type="button" variant="ghost" onClick={() => onDelete({ kind: 'request', request })}>
                  Supprimer
                </Button>
              )}
            </div>
          </article>
        ))}
      </div>
      <h2>PDF archivés</h2>
      {archives.length === 0 ? <p className="muted">Aucun PDF archivé pour le moment.</p> : null}
      <div className="ns1-cards">
        {archives.map((archive) => (
          <article key={archive.id} className="card ns1-card">
            <h3>PDF archivé</h3>
            <p className="muted">
              Version {archive.revision} · {frenchTime(archive.created)}
            </p>
            <div className="row">
              <Button type="button" variant="outline" onClick={() => onDownload(archive)}>
                Télécharger le PDF archivé
              </Button>
              {reader ? null : (
                <Button type="button" variant="ghost" onClick={() => onDelete({ kind: 'export', archive })}>
                  Supprimer
                </Button>
              )}
            </div>
          </article>
        ))}
      </div>
    </div>
  );
}
