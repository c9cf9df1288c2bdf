// "Exporter": the zone or every zone of the project as one PDF or one workbook.
// The format stays chosen between openings; a cancelled file dialog keeps the
// dialog open.

import { useId, useState } from 'react';
import type { IteExportFormat, IteExportScope } from '../api/ite';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { useModalFocus } from '../components/modalFocus';

export type IteExported = { path: string; zoneCount: number };

type Props = {
  disabled: boolean;
  projectName: string;
  zoneName: string;
  zoneCount: number;
  viewedVersion: number | null;
  onExport: (scope: IteExportScope, format: IteExportFormat) => Promise<IteExported | null>;
};

const FORMAT_NAME: Record<IteExportFormat, string> = { pdf: 'PDF', xlsx: 'Excel' };
const FORMAT_HINT: Record<IteExportFormat, string> = {
  pdf: 'Un seul PDF avec le recto et le verso de chaque zone. Le PDF est créé directement dans l’application, sans Microsoft Excel.',
  xlsx: 'Un classeur Excel, avec un onglet par zone. Les modifications de cette copie ne sont pas réimportées dans l’application.',
};

export function exportedText({ zoneCount, path }: IteExported): string {
  return `Export terminé : ${zoneCount} zone${zoneCount > 1 ? 's' : ''}. ${path}`;
}

type ChoiceProps = { name: string; checked: boolean; disabled?: boolean; onChoose: () => void; title: string; detail: string };

/** One radio of the dialog, its title over a line that says what it gives. */
function Choice({ name, checked, disabled, onChoose, title, detail }: ChoiceProps) {
  return (
    <label className="ite-choice">
      <input type="radio" name={name} checked={checked} disabled={disabled} onChange={onChoose} />
      <span>
        {title}
        <small>{detail}</small>
      </span>
    </label>
  );
}

export function IteExportDialog({ disabled, projectName, zoneName, zoneCount, viewedVersion, onExport }: Props) {
  const [open, setOpen] = useState(false);
  const [scope, setScope] = useState<IteExportScope>('zone');
  const [format, setFormat] = useState<IteExportFormat>('pdf');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [done, setDone] = useState<IteExported | null>(null);
  const titleId = useId();
  const dialog = useModalFocus({ onEscape: busy ? null : () => setOpen(false) });

  const start = () => {
    setError('');
    setScope('zone');
    setOpen(true);
  };
  const run = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      const reply = await onExport(scope, format);
      if (reply) {
        setDone(reply);
        setOpen(false);
      }
    } catch (failed) {
      setError(errorText(failed));
    } finally {
      setBusy(false);
    }
  };
  const zoneLine = `${zoneName.trim() || 'Zone en cours'}${viewedVersion !== null ? ` · version ${viewedVersion}` : ' · saisie en cours, même incomplète'}`;

  return (
    <>
      <Button type="button" variant="outline" disabled={disabled || busy} onClick={start}>
        Exporter
      </Button>
      {done ? <span className="ite-export-done">{exportedText(done)}</span> : null}
      {open ? (
        <div className="modal-overlay no-print">
          <div ref={dialog} className="modal ite-export-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
            <h2 id={titleId}>Exporter les fiches de maintenance</h2>
            <fieldset disabled={busy}>
              <legend>Quelles zones ?</legend>
              <Choice name="ite-export-scope" checked={scope === 'zone'} onChoose={() => setScope('zone')} title="Cette zone" detail={zoneLine} />
              <Choice
                name="ite-export-scope"
                checked={scope === 'project'}
                disabled={zoneCount === 0}
                onChoose={() => setScope('project')}
                title={`Toutes les zones du chantier (${zoneCount})`}
                detail={`${projectName} · dernière saisie de chaque zone, sans les anciennes versions`}
              />
            </fieldset>
            <fieldset disabled={busy}>
              <legend>Format du fichier</legend>
              <Choice name="ite-export-format" checked={format === 'pdf'} onChoose={() => setFormat('pdf')} title="PDF" detail="Pour partager et imprimer" />
              <Choice name="ite-export-format" checked={format === 'xlsx'} onChoose={() => setFormat('xlsx')} title="Excel" detail="Pour modifier la copie" />
              <p className="muted">{FORMAT_HINT[format]}</p>
            </fieldset>
            {busy ? <p role="status">{format === 'pdf' ? 'Préparation du PDF…' : 'Préparation du classeur Excel…'}</p> : null}
            {error ? (
              <p className="form-error" role="alert">
                {error}
              </p>
            ) : null}
            <div className="row is-end">
              <Button type="button" variant="outline" disabled={busy} onClick={() => setOpen(false)}>
                Annuler
              </Button>
              <Button type="button" disabled={busy || (scope === 'project' && zoneCount === 0)} onClick={() => void run()}>
                {busy ? 'Export en cours…' : `Exporter en ${FORMAT_NAME[format]}`}
              </Button>
            </div>
          </div>
        </div>
      ) : null}
    </>
  );
}
