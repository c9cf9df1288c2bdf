// The dialog that deletes a project for good: what will disappear, a copy of
// each notebook, then the project number typed as confirmation.

import { useEffect, useRef, useState } from 'react';
import { projectsClient, type Project } from '../../api/projects';
import { Button } from '../../components/Button';
import { errorText } from '../../api/errorText';
import { TrashIcon } from '../../components/icons';
import { confirmed, SUMMARY_FAILED, SUMMARY_LOADING, summaryLine } from './deletion';
import { KeepNotebooks } from './KeepNotebooks';
import { useModalFocus } from '../../components/modalFocus';

type Props = { project: Project; onDeleted: () => void };

export function DeleteProjectButton({ project, onDeleted }: Props) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button type="button" variant="outline" className="is-danger-outline" onClick={() => setOpen(true)}>
        <TrashIcon size={16} /> Supprimer le chantier
      </Button>
      {open ? (
        <DeleteProjectDialog
          project={project}
          onClose={() => setOpen(false)}
          onDeleted={() => {
            setOpen(false);
            onDeleted();
          }}
        />
      ) : null}
    </>
  );
}

function DeleteProjectDialog({ project, onClose, onDeleted }: Props & { onClose: () => void }) {
  const [typed, setTyped] = useState('');
  const [summary, setSummary] = useState(SUMMARY_LOADING);
  const [copied, setCopied] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const field = useRef<HTMLInputElement>(null);
  const matches = confirmed(typed, project.number);

  useEffect(() => {
    field.current?.focus();
    let current = true;
    projectsClient
      .deleteSummary(project.id)
      .then((answer) => current && setSummary(summaryLine(answer)))
      .catch(() => current && setSummary(SUMMARY_FAILED));
    return () => {
      current = false;
    };
  }, [project.id]);

  const dialog = useModalFocus({ onEscape: running ? null : onClose });

  const submit = async () => {
    if (running || !matches) return;
    setRunning(true);
    setError('');
    try {
      await projectsClient.delete(project.id, project.revision, typed);
    } catch (failure) {
      setError(errorText(failure));
      setRunning(false);
      return;
    }
    onDeleted();
  };

  const copy = () => {
    void navigator.clipboard
      ?.writeText(project.number)
      .then(() => setCopied(true))
      .catch(() => undefined);
  };

  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal delete-project-dialog" role="dialog" aria-modal="true" aria-labelledby="delete-project-title">
      <form
        className="dialog-form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <header>
          <h2 id="delete-project-title">Supprimer définitivement ce chantier ?</h2>
          <p className="muted">{[project.name, project.number].join(' · ')}</p>
        </header>
        <p className="notice is-error">
          Cette action est irréversible. Le chantier et toutes ses données associées seront supprimés de ce poste et du serveur : cahiers VT et de
          contrôles (clôturés compris), fiches d’anomalie, fiches, documents, plans, sources, historiques et brouillons de récupération.
        </p>
        <KeepNotebooks project={project} deleting={running} />
        <p className="field-hint">
          Les autres postes appliqueront la suppression à leur prochaine synchronisation. Les entreprises et référentiels partagés sont conservés. Les
          exports et sauvegardes déjà réalisés ne sont pas effacés.
        </p>
        <p className="field-hint">Une connexion au serveur est nécessaire pour un chantier synchronisé.</p>
        <p className="delete-summary" aria-live="polite">
          {summary}
        </p>
        <fieldset className="form-group" disabled={running}>
          <label htmlFor="delete-confirmation">Saisissez le numéro du chantier pour confirmer.</label>
          <div className="delete-number">
            <code>{project.number}</code>
            <Button type="button" variant="ghost" className="is-small" aria-label={`Copier le numéro ${project.number}`} onClick={copy}>
              {copied ? 'Copié' : 'Copier'}
            </Button>
          </div>
          <input
            ref={field}
            id="delete-confirmation"
            autoComplete="off"
            spellCheck={false}
            value={typed}
            onChange={(event) => setTyped(event.target.value)}
          />
          {matches ? (
            <span className="field-hint is-success" role="status">
              Numéro confirmé
            </span>
          ) : null}
        </fieldset>
        {error ? (
          <p className="notice is-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="modal-actions">
          <Button type="button" variant="ghost" disabled={running} onClick={onClose}>
            Annuler
          </Button>
          <Button type="submit" className="button-danger" disabled={!matches || running}>
            {running ? 'Suppression…' : 'Supprimer définitivement'}
          </Button>
        </div>
      </form>
      </div>
    </div>
  );
}
