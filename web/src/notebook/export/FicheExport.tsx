// The export of one fiche from its view: its PDF or its workbook, saved
// where the user chooses. A failure is shown beside the buttons.

import { useState } from 'react';
import { errorText } from '../../api/errorText';
import { ClipboardCheckIcon, FileIcon } from '../../components/icons';
import type { TabScreenProps } from '../editorTabs';
import { exportNotebook } from './exportNotebook';
import './export.css';

type Props = Pick<TabScreenProps, 'notebook' | 'answer' | 'project' | 'flush'> & { ficheId: string; position: number };

export function FicheExport({ notebook, answer, project, flush, ficheId, position }: Props) {
  const [running, setRunning] = useState<'save' | 'excel' | null>(null);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const run = async (mode: 'save' | 'excel') => {
    setError('');
    setNotice('');
    setRunning(mode);
    try {
      await flush();
      setNotice((await exportNotebook(answer, notebook, project, { scope: { fiche: ficheId } }, mode)) ?? '');
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(null);
    }
  };
  return (
    <div className="cvt-fiche-export" role="group" aria-label={`Exporter la fiche ${position}`}>
      <button type="button" className="button button-outline is-small" disabled={running !== null} title="Enregistrer cette fiche en PDF" onClick={() => void run('save')}>
        <FileIcon size={14} /> {running === 'save' ? 'Préparation…' : 'PDF'}
      </button>
      <button type="button" className="button button-outline is-small" disabled={running !== null} title="Classeur Excel de cette fiche" onClick={() => void run('excel')}>
        <ClipboardCheckIcon size={14} /> {running === 'excel' ? 'Préparation…' : 'Excel'}
      </button>
      {error ? (
        <p className="cvt-fiche-export-error" role="alert">
          {error}
        </p>
      ) : null}
      {notice ? (
        <p className="cvt-fiche-export-notice" role="status">
          {notice}
        </p>
      ) : null}
    </div>
  );
}
