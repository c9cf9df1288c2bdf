// The notice that tells the user an action failed. Every notice of every
// screen is drawn into one shared container at the top right of the window, so
// that notices stack; each closes itself ten seconds after its message appears
// or changes.

import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { AlertCircleIcon, CloseIcon } from './icons';
import { ABOVE_MODALS } from './modalFocus';

export const NOTICE_DELAY_MS = 10_000;
const CONTAINER_ID = 'error-notifications';

function notificationContainer(): HTMLElement {
  const existing = document.getElementById(CONTAINER_ID);
  if (existing) return existing;
  const container = document.createElement('div');
  container.id = CONTAINER_ID;
  container.setAttribute('role', 'region');
  container.setAttribute('aria-label', 'Notifications');
  // A refusal shown while a dialog is open stays readable and closable.
  container.setAttribute(ABOVE_MODALS, '');
  document.body.appendChild(container);
  return container;
}

export type AlertBannerProps = { message: string; onClose: () => void; content?: ReactNode };

export function AlertBanner({ message, onClose, content }: AlertBannerProps) {
  const latestOnClose = useRef(onClose);
  useEffect(() => {
    latestOnClose.current = onClose;
  });

  useEffect(() => {
    const timer = window.setTimeout(() => latestOnClose.current(), NOTICE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [message]);

  return createPortal(
    <section className="error-toast" role="alert" aria-atomic="true">
      <AlertCircleIcon size={21} className="error-toast-icon" />
      <div className="error-toast-body">
        <strong className="error-toast-title">Action non effectuée</strong>
        <p>{message}</p>
        {content}
      </div>
      <button type="button" className="error-toast-close" aria-label="Fermer la notification" onClick={onClose}>
        <CloseIcon size={18} />
      </button>
    </section>,
    notificationContainer(),
  );
}
