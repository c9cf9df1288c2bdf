// The banner of a form: its check message or the refusal of its command, shown
// inside the form until it is closed or the next submission.

import { AlertCircleIcon, CloseIcon } from './icons';

export function FormNotice({ message, onClose }: { message: string; onClose: () => void }) {
  if (!message) return null;
  return (
    <div className="notice is-error form-notice" role="alert">
      <AlertCircleIcon size={18} />
      <p>{message}</p>
      <button type="button" className="form-notice-close" aria-label="Fermer le message" onClick={onClose}>
        <CloseIcon size={16} />
      </button>
    </div>
  );
}
