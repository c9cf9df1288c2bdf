// The page's alert line and its success notice, which closes itself 10 s
// after its text was last set.

import { useEffect, useRef } from 'react';
import { AlertCircleIcon, CheckIcon, CloseIcon } from '../components/icons';

export const SUCCESS_NOTICE_MS = 10_000;

export function PageAlert({ message, onClose }: { message: string; onClose: () => void }) {
  if (!message) return null;
  return (
    <p className="notice is-error fvc-alert" role="alert">
      <AlertCircleIcon size={18} />
      <span>{message}</span>
      <button type="button" className="icon-button" aria-label="Fermer" onClick={onClose}>
        <CloseIcon size={16} />
      </button>
    </p>
  );
}

export function SuccessNotice({ message, onClose }: { message: string; onClose: () => void }) {
  const close = useRef(onClose);
  close.current = onClose;
  // Only a new text restarts the delay.
  useEffect(() => {
    if (!message) return;
    const timer = window.setTimeout(() => close.current(), SUCCESS_NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [message]);
  if (!message) return null;
  return (
    <p className="notice is-success fvc-alert" role="status">
      <CheckIcon size={18} />
      <span>{message}</span>
      <button type="button" className="fvc-notice-close" aria-label="Fermer" onClick={onClose}>
        ×
      </button>
    </p>
  );
}
