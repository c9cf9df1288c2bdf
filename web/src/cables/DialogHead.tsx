// The head of the cable screens' dialogs: title, subtitle and a close button.

import { CloseIcon } from '../components/icons';

export function DialogHead({ id, title, subtitle, onClose }: { id: string; title: string; subtitle: string; onClose: () => void }) {
  return (
    <header className="fvc-dialog-head">
      <div>
        <h2 id={id}>{title}</h2>
        <p className="muted">{subtitle}</p>
      </div>
      <button type="button" className="icon-button" aria-label="Fermer" title="Fermer" onClick={onClose}>
        <CloseIcon size={18} />
      </button>
    </header>
  );
}
