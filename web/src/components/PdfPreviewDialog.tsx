// A PDF shown over the screen with its title and subtitle, loaded on demand.

import { useEffect, useState } from 'react';
import { Button } from './Button';
import { errorText } from './errorText';
import { InlinePdfViewer } from './InlinePdfViewer';
import { useModalFocus } from './modalFocus';

type Props = { title: string; subtitle: string; load: () => Promise<Uint8Array>; onClose: () => void };

export function PdfPreviewDialog({ title, subtitle, load, onClose }: Props) {
  const dialog = useModalFocus({ onEscape: onClose });
  const [bytes, setBytes] = useState<Uint8Array>();
  const [error, setError] = useState('');
  useEffect(() => {
    let current = true;
    load()
      .then((loaded) => current && setBytes(loaded))
      .catch((failure: unknown) => current && setError(errorText(failure)));
    return () => {
      current = false;
    };
  }, [load]);
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal pdf-preview-dialog" role="dialog" aria-modal="true" aria-labelledby="pdf-preview-title">
        <div className="row is-between">
          <div>
            <h2 id="pdf-preview-title">{title}</h2>
            <p className="muted">{subtitle}</p>
          </div>
          <Button type="button" variant="outline" onClick={onClose}>
            Fermer
          </Button>
        </div>
        {error ? (
          <p className="notice is-error" role="alert">
            {error}
          </p>
        ) : bytes ? (
          <InlinePdfViewer bytes={bytes} />
        ) : (
          <p className="muted">Préparation du document…</p>
        )}
      </div>
    </div>
  );
}
