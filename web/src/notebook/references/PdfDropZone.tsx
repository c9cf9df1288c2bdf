// The zone where a user drops or chooses one PDF file: a PDF by its type or
// its name, 200 MB at most; any other file is refused with its reason.

import { useRef, useState, type DragEvent } from 'react';
import { FileIcon } from '../../components/icons';

export const PDF_LIMIT = 200 * 1024 * 1024;

export type DropStep = { title: string; text: string };

const megabytes = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 });

/** Why the file is refused, or null when it is taken. */
export function pdfRefusal(file: { name: string; type: string; size: number }): string | null {
  if (file.type !== 'application/pdf' && !file.name.toLowerCase().endsWith('.pdf'))
    return `« ${file.name} » n’est pas un PDF. Seuls les fichiers .pdf sont acceptés.`;
  if (file.size > PDF_LIMIT) return `« ${file.name} » pèse ${megabytes.format(file.size / 1024 / 1024)} Mo : 200 Mo maximum.`;
  return null;
}

export function PdfDropZone({
  title,
  steps,
  note,
  loading,
  onFile,
}: {
  title: string;
  steps: DropStep[];
  note?: string;
  loading?: string;
  onFile: (file: File) => void;
}) {
  const picker = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const take = (file: File | undefined) => {
    if (!file || loading) return;
    const reason = pdfRefusal(file);
    setRefusal(reason);
    if (!reason) onFile(file);
  };
  const drop = (event: DragEvent) => {
    event.preventDefault();
    setOver(false);
    take(event.dataTransfer.files[0]);
  };
  return (
    <div className="cvt-drop">
      <div
        role="button"
        tabIndex={0}
        aria-label={`${title} : choisir un fichier PDF`}
        aria-busy={Boolean(loading)}
        className="cvt-drop-zone"
        data-over={over || undefined}
        onClick={() => !loading && picker.current?.click()}
        onKeyDown={(event) => {
          if (event.key !== 'Enter' && event.key !== ' ') return;
          event.preventDefault();
          if (!loading) picker.current?.click();
        }}
        onDragOver={(event) => {
          event.preventDefault();
          if (!loading) setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={drop}
      >
        {loading ? (
          <>
            <span className="central-spinner" aria-hidden="true" />
            <strong>{loading}</strong>
          </>
        ) : (
          <>
            <FileIcon size={28} />
            <strong>{title}</strong>
            <span className="cvt-muted">Glissez-déposez le fichier ici, ou</span>
            <span className="button button-outline">Parcourir les fichiers</span>
          </>
        )}
        <input
          ref={picker}
          type="file"
          accept="application/pdf,.pdf"
          hidden
          tabIndex={-1}
          // Its own click, sent by the zone, goes no further than the picker.
          onClick={(event) => event.stopPropagation()}
          onChange={(event) => {
            take(event.target.files?.[0]);
            event.target.value = '';
          }}
        />
      </div>
      <p className="cvt-muted cvt-drop-limits"> PDF uniquement · 200 Mo maximum · version dématérialisée du dossier</p>
      {refusal ? (
        <p className="cvt-error" role="alert">
          {refusal}
        </p>
      ) : null}
      <ol className="cvt-drop-steps">
        {steps.map((step, index) => (
          <li key={step.title}>
            <span className="cvt-drop-step-number">{index + 1}</span>
            <div>
              <strong>{step.title}</strong>
              <p className="cvt-muted">{step.text}</p>
            </div>
          </li>
        ))}
      </ol>
      {note ? <p className="cvt-muted cvt-drop-note">{note}</p> : null}
    </div>
  );
}
