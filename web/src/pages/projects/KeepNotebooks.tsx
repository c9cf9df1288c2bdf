// "Conserver une trace": each notebook of the project, in use or in the
// trash, can be saved whole as a PDF or a workbook before the deletion.

import { useContext, useEffect, useState } from 'react';
import { cahierVtClient } from '../../api/cahierVt';
import type { Project } from '../../api/projects';
import { Button } from '../../components/Button';
import { errorText } from '../../api/errorText';
import { keptNotebooks, notebookClosed, notebookKindLabel, notebookReference, type KeptNotebook } from './deletion';
import { NotebookExportContext, type NotebookFormat } from './notebookExport';

type Running = { id: string; format: NotebookFormat };

export function KeepNotebooks({ project, deleting }: { project: Project; deleting: boolean }) {
  const exportNotebook = useContext(NotebookExportContext);
  const [notebooks, setNotebooks] = useState<KeptNotebook[]>([]);
  const [running, setRunning] = useState<Running | null>(null);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');

  useEffect(() => {
    if (!exportNotebook) return;
    let current = true;
    cahierVtClient
      .list(project.id)
      .then((listing) => current && setNotebooks(keptNotebooks(listing)))
      // Without the list there is nothing to offer: the section stays away.
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [project.id, exportNotebook]);

  if (!exportNotebook || notebooks.length === 0) return null;

  const save = async (kept: KeptNotebook, format: NotebookFormat) => {
    if (running || deleting) return;
    setRunning({ id: kept.notebook.id, format });
    setError('');
    setNotice('');
    try {
      setNotice((await exportNotebook(kept.notebook, project, 'all', format)) ?? '');
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(null);
    }
  };

  const button = (kept: KeptNotebook, format: NotebookFormat, label: string) => {
    const busy = running?.id === kept.notebook.id && running.format === format;
    return (
      <Button
        type="button"
        variant="outline"
        className="is-small"
        disabled={running !== null || deleting}
        aria-label={`${label} : ${notebookKindLabel(kept.notebook.cahier)} ${kept.notebook.cahier.header.title}`.trim()}
        onClick={() => void save(kept, format)}
      >
        {busy ? '…' : label}
      </Button>
    );
  };

  return (
    <section className="keep-notebooks" aria-labelledby="keep-notebooks-title">
      <h3 id="keep-notebooks-title">Conserver une trace</h3>
      <p className="field-hint">Enregistrez chaque cahier complet avant la suppression : il ne pourra plus être récupéré ensuite.</p>
      <ul>
        {notebooks.map((kept) => (
          <li key={kept.notebook.id}>
            <span className="keep-notebook-name">
              <strong>
                {notebookKindLabel(kept.notebook.cahier)} {kept.notebook.cahier.header.title}
              </strong>
              <span className="muted">{notebookReference(kept)}</span>
            </span>
            {notebookClosed(kept.notebook.cahier) ? <span className="tag">Clôturé</span> : null}
            {button(kept, 'save', 'PDF')}
            {button(kept, 'excel', 'Excel')}
          </li>
        ))}
      </ul>
      {error ? (
        <p className="notice is-error" role="alert">
          {error}
        </p>
      ) : null}
      {notice ? (
        <p className="notice is-success" role="status">
          {notice}
        </p>
      ) : null}
    </section>
  );
}
